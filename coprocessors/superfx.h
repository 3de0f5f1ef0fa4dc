// Super FX (GSU) coprocessor as the cartridge sees it. A null record turns
// every call into a no-op.
#pragma once

#include "core/state_stream.h"
#include "core/types.h"

struct SuperFx;

SuperFx *superfx_create(const u8 *rom, u32 rom_size, u8 *ram, u32 ram_size);
void superfx_destroy(SuperFx *sfx);
void superfx_reset(SuperFx *sfx);
void superfx_sync(SuperFx *sfx, u64 master);
u8 superfx_cpu_read_io(SuperFx *sfx, u16 adr);
void superfx_cpu_write_io(SuperFx *sfx, u16 adr, u8 value);
u8 superfx_cpu_read_ram(SuperFx *sfx, u32 offset);
void superfx_cpu_write_ram(SuperFx *sfx, u32 offset, u8 value);
u8 superfx_cpu_read_rom(SuperFx *sfx, u32 adr);
void superfx_saveload(SuperFx *sfx, StateStream *s);
// Whether the coprocessor holds its IRQ line to the CPU.
bool superfx_irq_pending(SuperFx *sfx);
