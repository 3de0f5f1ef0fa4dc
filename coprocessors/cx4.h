// Cx4 coprocessor as the cartridge sees it. A null record turns every call
// into a no-op.
#pragma once

#include "core/state_stream.h"
#include "core/types.h"

struct Cx4;

Cx4 *cx4_create(const u8 *rom, u32 rom_size, u8 *ram, u32 ram_size);
void cx4_load_firmware(Cx4 *cx4, const char *path);
void cx4_destroy(Cx4 *cx4);
void cx4_reset(Cx4 *cx4);
void cx4_sync(Cx4 *cx4, u64 master);
u8 cx4_read(Cx4 *cx4, u16 adr);
void cx4_write(Cx4 *cx4, u16 adr, u8 value);
bool cx4_owns_bus(Cx4 *cx4);
u8 cx4_read_vector_override(Cx4 *cx4, u16 adr);
u8 *cx4_ram_ptr(Cx4 *cx4, u16 offset);
bool cx4_irq_pending(Cx4 *cx4);
void cx4_saveload(Cx4 *cx4, StateStream *s);
void cx4_saveload_clock(Cx4 *cx4, StateStream *s);
