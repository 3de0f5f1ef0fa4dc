// SA-1 coprocessor as the cartridge sees it. A null record turns every call
// into a no-op.
#pragma once

#include "core/state_stream.h"
#include "core/types.h"

struct Sa1;

Sa1 *sa1_create(const u8 *rom, u32 rom_size, u8 *ram, u32 ram_size);
void sa1_destroy(Sa1 *sa1);
void sa1_reset(Sa1 *sa1);
void sa1_set_cpu_bus_address(Sa1 *sa1, u32 addr24);
void sa1_sync(Sa1 *sa1, u64 master);
u8 sa1_cpu_read(Sa1 *sa1, u8 bank, u16 offset, u8 open_bus);
void sa1_cpu_write(Sa1 *sa1, u8 bank, u16 offset, u8 value);
u8 *sa1_cpu_memory_ptr(Sa1 *sa1, u8 bank, u16 offset);
bool sa1_cpu_irq_pending(Sa1 *sa1);
void sa1_saveload(Sa1 *sa1, StateStream *s);
