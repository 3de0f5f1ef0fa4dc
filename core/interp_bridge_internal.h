// State shared by the interpreter bridge's run core and its bus.
#pragma once

#include "base/types.h"

struct CpuState;

namespace bridge {

// Bus timing of the instruction being executed.
extern i32 bus_timing_active;
extern u32 bus_cycles;
extern u64 bus_master;

// Progress epochs.
extern u64 volatile_read_epoch;
extern u64 continuous_read_epoch;
extern u64 idle_live_epoch;
extern u64 dynamic_progress_epoch;
// Volatile reads are counted only while something can use them (idle polls or
// a yield-point run); the epoch feeds nothing else.
extern bool volatile_tracking;
extern bool idle_poll_now;
// The idle-poll replay's view of volatile reads: byte reads of the APU ports
// made by a registered idle poll are polls it can make again at their time;
// every other volatile read counts in unpolled_volatile_epoch, and every one
// but an APU-port byte read in nonport_volatile_epoch (the automatic
// registration looks for loops whose volatile reads are all port reads).
extern u64 unpolled_volatile_epoch;
extern u64 nonport_volatile_epoch;
struct PolledPortRead {
  u32 addr;
  u8 value;
  u32 bus_cycles;  // the instruction's bus counters at the read
  u64 bus_master;
};
constexpr u32 POLLED_PORT_READS_MAX = 2;
extern PolledPortRead polled_port_reads[POLLED_PORT_READS_MAX];
extern u32 polled_port_read_count;  // of the instruction being executed

struct DynamicValue {
  u32 addr;
  u8 value;
  u8 valid;
};
extern DynamicValue dynamic_values[64];

extern u64 apu_pending_master;

// Host pointer of a ROM byte on a board whose ROM mapping never changes
// (LoROM, HiROM), from a page cache; null for anything else. Reading it is
// what the compiled-code bus does for that address.
struct RomPage {
  u32 tag;  // page + 1; 0 = empty
  const u8 *base;
  u8 speed[2];  // master clocks of an access with MEMSEL clear / set
};
constexpr u32 ROM_PAGE_SLOTS = 1024;
extern RomPage rom_pages[ROM_PAGE_SLOTS];
// The ROM image the cache was filled from; null while the board is not plain.
// Entries are filled only while it is set and all emptied whenever it
// changes, so an entry whose tag matches belongs to the ROM now loaded.
extern const u8 *rom_pages_owner;
// Counts the times the cache was emptied.
extern u32 rom_pages_generation;
const u8 *rom_page_fill(u32 addr);
// Empties the cache unless it was filled for the cartridge now loaded; every
// run calls it first.
void rom_pages_validate();

inline const RomPage *rom_page_entry(u32 addr) {
  u32 page = (addr >> 8) & 0xFFFF;
  const RomPage &e = rom_pages[page & (ROM_PAGE_SLOTS - 1)];
  if (e.tag == page + 1) return e.base ? &e : nullptr;
  return rom_page_fill(addr) ? &e : nullptr;
}

inline const u8 *rom_byte_ptr(u32 addr) {
  const RomPage *e = rom_page_entry(addr);
  return e ? e->base + (addr & 0xFF) : nullptr;
}
// The beam may lag the CPU's clock while no timer IRQ is enabled: nothing
// but a register access, a hook, a bounce or the end of the run can observe
// it then, and each of those brings it up first (beam_catch_up). Stepping the
// beam in one piece or instruction by instruction ends in the same state when
// no IRQ point can stop it.
extern bool beam_deferred;
// The clock up to which the step loop's current stretch of plain steps may
// run; the deferred beam's catch-up (every access to a register or the
// cartridge's I/O makes one) ends the stretch by setting it to 0.
extern u64 stretch_limit;
void beam_catch_up_slow(CpuState *cpu);
inline void beam_catch_up(CpuState *cpu) {
  if (beam_deferred) beam_catch_up_slow(cpu);
}

// Whether the cartridge carries a coprocessor that must be caught up.
bool cart_has_coprocessor();

u64 apu_flush_threshold();
// The step loop's periodic settling of the APU debt: counted for the APU to
// run when something looks at it (rtl_apu_count_catchup), or run now as
// bridge_apu_flush does when it cannot wait.
void apu_flush_counted(CpuState *cpu);

}  // namespace bridge
