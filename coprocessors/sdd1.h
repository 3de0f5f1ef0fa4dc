// S-DD1 decompression chip as the cartridge and the DMA engine see it. A null
// record turns every call into a no-op.
#pragma once

#include "core/state_stream.h"
#include "core/types.h"

struct Sdd1;

Sdd1 *sdd1_create(const u8 *rom, u32 rom_size, u8 *ram, u32 ram_size);
void sdd1_destroy(Sdd1 *sdd1);
void sdd1_reset(Sdd1 *sdd1);
void sdd1_sync(Sdd1 *sdd1, u64 master);
u8 sdd1_read(Sdd1 *sdd1, u8 reg);
void sdd1_write(Sdd1 *sdd1, u16 adr, u8 value);
u8 sdd1_mmc_read(Sdd1 *sdd1, u32 addr24);
i64 sdd1_mmc_offset(Sdd1 *sdd1, u32 addr24);
i64 sdd1_lorom_window_offset(Sdd1 *sdd1, u8 bank, u16 offset);
bool sdd1_cpu_read(Sdd1 *sdd1, u32 addr24, u8 *out);
void sdd1_dma_init(Sdd1 *sdd1, u8 channel, u32 source24, u16 count);
bool sdd1_dma_active(Sdd1 *sdd1, u8 channel);
u8 sdd1_dma_get_byte(Sdd1 *sdd1, u8 channel);
void sdd1_dma_channel_write(Sdd1 *sdd1, u16 adr, u8 value);
void sdd1_saveload(Sdd1 *sdd1, StateStream *s);
