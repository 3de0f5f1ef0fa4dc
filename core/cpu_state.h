// The guest CPU state of compiled code and the memory bus through which
// compiled code, the interpreter bridge and the frame drivers reach guest
// memory, with its access-time table and the diagnostic write logs.
#pragma once

#include <cstddef>

#include "base/types.h"

struct CpuState {
  u16 A, X, Y, S, D;
  u8 DB, PB;
  u8 host_return_valid;  // 0 none, 2 JSR frame, 3 JSL frame, 1 legacy "unknown"
  u8 P;
  u8 m_flag, x_flag, emulation;
  u8 flag_n, flag_v, flag_z, flag_c, flag_i, flag_d;
  u8 open_bus;
  u8 *ram;  // 128 KiB work RAM: $7E:0000 at 0, $7F:0000 at $10000
  u64 cpu_cycles;
  u64 master_cycles;
  u64 sync_master;
};
// The first 56 bytes are copied whole into the execution-state record.
constexpr size_t CPU_STATE_SNAPSHOT_SIZE = 56;
static_assert(offsetof(CpuState, open_bus) == 23);
static_assert(offsetof(CpuState, ram) == 24);
static_assert(offsetof(CpuState, sync_master) == 48);
static_assert(sizeof(CpuState) == CPU_STATE_SNAPSHOT_SIZE);

constexpr u32 WRAM_SIZE = 0x20000;
constexpr u32 CPU_SRAM_NONE = 0xFFFFFFFFu;

extern CpuState g_cpu;
extern u8 g_ram[WRAM_SIZE];

// I/O touch counters (256 per access), read by the APU catch-up.
extern u64 g_main_cpu_cycles_estimate;
extern u64 g_apu_pace_cycles_estimate;
// FastROM bit of the last MEMSEL ($420D) write.
extern u8 g_memsel;
// Cartridge RAM of the loaded cartridge.
extern u8 *g_sram;
extern u32 g_sram_size;

void cpu_state_init(CpuState *s, u8 *wram);

u8 cpu_read8(CpuState *s, u8 bank, u16 offset);
u16 cpu_read16(CpuState *s, u8 bank, u16 offset);
void cpu_write8(CpuState *s, u8 bank, u16 offset, u8 value);
void cpu_write16(CpuState *s, u8 bank, u16 offset, u16 value);

u8 cpu_read8_paced(CpuState *s, u8 bank, u16 offset);
u16 cpu_read16_paced(CpuState *s, u8 bank, u16 offset);
void cpu_write8_paced(CpuState *s, u8 bank, u16 offset, u8 value);
void cpu_write16_paced(CpuState *s, u8 bank, u16 offset, u16 value);

// Master cycles of one bus access at a 24-bit address: 6, 8 or 12.
u32 cpu_region_speed(u32 addr24);
// Cartridge-RAM offset of an address, or CPU_SRAM_NONE.
u32 cpu_sram_offset(u8 bank, u16 offset);

using CpuStageWindowStoreHook = void (*)(u32 wram_offset, u32 interp_pc);
void cpu_set_stage_window_store_hook(CpuStageWindowStoreHook hook);
void cpu_dbg_funcname(const char *name);

// Function-scope write log (KORVANE_WLOG).
bool wlog_scope_available();
void wlog_scope_enter(const char *name);
void wlog_scope_exit();
// Address watch for work-RAM writes that bypass this bus.
void wlog_addr_note_direct(u32 wram_offset, u8 value, const char *tag);

// Game-layer debug hooks on work-RAM stores; empty in this system.
void debug_on_wram_write_byte(u32 offset, u8 old_value, u8 new_value);
void debug_on_wram_write_word(u32 offset, u16 old_value, u16 new_value);
