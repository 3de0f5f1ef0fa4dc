// What the SA-1's three source files share: the memory map helpers, the
// register units and the interrupt and timer bookkeeping.
#pragma once

#include "coprocessors/sa1.h"

// sa1.cpp
bool sa1_nmi_condition(const Sa1 *sa1);
// Raises or withdraws the core's NMI request after a change of the NMI
// condition; `held_before` is the condition before the change.
void sa1_nmi_update(Sa1 *sa1, bool held_before);
void sa1_timer_advance(Sa1 *sa1, u64 ticks);

// sa1_bus.cpp
// The ROM mapping shared by both processors and DMA; `vectors` applies the
// S-CPU's NMI/IRQ vector replacement in banks $00 and $80.
u8 sa1_rom_read(const Sa1 *sa1, u8 bank, u16 addr, u8 open_bus, bool vectors);
// ROM offset a bank:address maps to (before the reduction to the ROM size), or
// -1 where the mapping gives no ROM.
i64 sa1_rom_offset(const Sa1 *sa1, u8 bank, u16 addr);
u8 sa1_bwram_byte(const Sa1 *sa1, u32 x, u8 open_bus);
bool sa1_bwram_write_allowed(const Sa1 *sa1, u32 x);
void sa1_bwram_write_protected(Sa1 *sa1, u32 x, u8 value);
void sa1_bwram_write_bitmap(Sa1 *sa1, u32 pixel, u8 value);
u8 sa1_bitmap_read(const Sa1 *sa1, u32 pixel, u8 open_bus);
bool sa1_cpu_in_rom(const Sa1 *sa1);

// sa1_io.cpp
u8 sa1_cpu_io_read(Sa1 *sa1, u16 addr, u8 open_bus);
void sa1_cpu_io_write(Sa1 *sa1, u16 addr, u8 value);
u8 sa1_io_read(Sa1 *sa1, u16 addr);
void sa1_io_write(Sa1 *sa1, u16 addr, u8 value);
void sa1_io_write_shared(Sa1 *sa1, u16 addr, u8 value);
void sa1_dma_normal(Sa1 *sa1);
u8 sa1_variable_read(const Sa1 *sa1, u32 addr24);
// Type-1 character conversion: an S-CPU read of BW-RAM byte x while it runs.
u8 sa1_chr_type1_read(Sa1 *sa1, u32 x, u8 open_bus);
