// Cx4: the Hitachi HG51B S169 of Cx4 boards, with 3 KiB of its own RAM, a
// 1,024-word data ROM (computed at start from closed forms) and a two-page
// instruction cache filled from the cartridge ROM. It runs at 20 MHz against
// the master clock. The cartridge owns the one record; a null record turns
// every call into a no-op that returns 0 or null.
#pragma once

#include "base/state_stream.h"
#include "base/types.h"

constexpr u32 CX4_DATA_ROM_ENTRIES = 1024;
constexpr u32 CX4_DATA_ROM_FILE_BYTES = 3072;
constexpr u32 CX4_RAM_BYTES = 3072;
constexpr u32 CX4_SNAPSHOT_SIZE = 4337;
constexpr u32 CX4_RUN_RING_SIZE = 4096;
constexpr u32 CX4_CLOCK_HZ = 20000000;
constexpr u32 CX4_MASTER_HZ = 21477272;

// One start of the chip through $7F4F, in the 12-byte form of
// cx4_run_ring_copy.
struct Cx4RunEntry {
  u32 sequence;
  u16 pb;
  u8 pc;
  u8 zero;
  u32 cache_base;
};
static_assert(sizeof(Cx4RunEntry) == 12);

struct Cx4 {
  u16 cache[2][256];
  u32 data_rom[CX4_DATA_ROM_ENTRIES];
  u8 ram[CX4_RAM_BYTES];
  // Registers.
  u16 pb;  // 15 bits
  u8 pc;
  u8 n, z, c, v, i;
  u32 a;
  u16 p;        // 15 bits
  u64 product;  // 48 bits
  u32 mdr, rom_latch, ram_latch, mar, dpr;
  u32 gpr[16];
  // I/O.
  u8 lock, halt, irq_disable, rom_count;
  u8 vectors[32];
  u8 rom_wait, ram_wait;
  u8 suspend_enable, suspend_duration;
  u8 cache_enable, cache_page;
  u8 page_lock[2];
  u32 page_address[2];
  u32 cache_base;
  u16 cache_pb;
  u8 cache_pc;
  u8 dma_enable;
  u32 dma_source, dma_target;
  u16 dma_length;
  u8 bus_enable, bus_reading, bus_writing, bus_pending;
  u32 bus_address;
  u32 stack[8];  // PB << 8 | PC; entry 0 is the top
  // Cartridge bindings (borrowed).
  const u8 *rom;
  u32 rom_size;
  u8 *cart_ram;
  u32 cart_ram_size;
  u8 board_mapping;
  u8 irq_line;
  u32 data_rom_ready;
  u64 last_sync;
  i64 debt;
  u32 remainder;
  u32 in_sync;
  Cx4RunEntry run_ring[CX4_RUN_RING_SIZE];
  u32 run_ring_count;
  // Statistics.
  u64 instructions;
  u32 rdrom_reads;
  u32 rdrom_warned;
  u8 rdrom_map[CX4_DATA_ROM_ENTRIES / 8];
  u32 rdrom_blocks[4];
  u32 rdrom_low, rdrom_high, rdrom_range_valid;
};

Cx4 *cx4_create(const u8 *rom, u32 rom_size, u8 *ram, u32 ram_size);
void cx4_destroy(Cx4 *c);
void cx4_reset(Cx4 *c);
void cx4_sync(Cx4 *c, u64 master);
// The S-CPU's window $6000-$7FFF: data RAM at $6000-$6BFF and $7000-$7BFF,
// the I/O block at $6C00-$6FFF and $7C00-$7FFF.
u8 cx4_read(Cx4 *c, u16 address);
void cx4_write(Cx4 *c, u16 address, u8 value);
u8 *cx4_ram_ptr(Cx4 *c, u16 address);
bool cx4_owns_bus(const Cx4 *c);
u8 cx4_read_vector_override(Cx4 *c, u16 address);
bool cx4_irq_pending(const Cx4 *c);
void cx4_irq_acknowledge(Cx4 *c);
// The 4,337-byte snapshot part. A load takes its values as saved, but for the
// cache page, which a damaged part could carry out of range and is brought
// back into it.
void cx4_saveload(Cx4 *c, StateStream *s);
void cx4_saveload_clock(Cx4 *c, StateStream *s);
// Whether a 4,337-byte snapshot part holds a cache page the chip has and a
// debt the catch-up can pay; the snapshot loader's dry run refuses any other.
bool cx4_snapshot_block_valid(const u8 *block);

// Data ROM: computed from its closed forms, then cross-checked against an
// optional 3,072-byte dump (KORVANE_CX4_ROM, the usual names in the working
// folder, or beside the hint); a differing dump wins. Always leaves a data ROM; 1.
int cx4_load_firmware(Cx4 *c, const char *hint);
void cx4_synthesize_data_rom(Cx4 *c);
int cx4_verify_against_file(Cx4 *c, const char *path);
// The computed table, for checks.
void cx4_compute_data_rom(u32 *out);

u32 cx4_firmware_loaded(const Cx4 *c);
u32 cx4_locked(const Cx4 *c);
u64 cx4_instructions_executed(const Cx4 *c);
u32 cx4_rdrom_hits(const Cx4 *c);
u32 cx4_rdrom_block_hits(const Cx4 *c, int block);
u32 cx4_rdrom_distinct(const Cx4 *c);
void cx4_rdrom_index_range(const Cx4 *c, u32 *lowest, u32 *highest);
u32 cx4_run_ring_count(const Cx4 *c);
u32 cx4_run_ring_copy(const Cx4 *c, Cx4RunEntry *out, u32 capacity);

// Instruction set and the chip's own bus (shared by the chip's modules and
// used by tests that run word programs).
void cx4_execute(Cx4 *c, u16 word);
u32 cx4_read_register(Cx4 *c, int number);
void cx4_write_register(Cx4 *c, int number, u32 value);
void cx4_step(Cx4 *c, u32 cycles);
u8 cx4_bus_read(Cx4 *c, u32 address);
void cx4_bus_write(Cx4 *c, u32 address, u8 value);
u32 cx4_wait(const Cx4 *c, u32 address);
void cx4_advance_pc(Cx4 *c);
void cx4_halt(Cx4 *c);
