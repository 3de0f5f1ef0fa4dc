// Compiled entry points by guest address: the sorted dispatch table of a
// generated program, its work-RAM routine guards, the registry of program
// modules, and the transfers into compiled code.
#pragma once

#include <cstdio>

#include "base/types.h"

struct CpuState;

using CpuEntryFn = int (*)(CpuState *cpu);

struct CpuDispatchEntry {
  u32 pc24;
  CpuEntryFn fn[4];  // M0X0, M0X1, M1X0, M1X1: index m_flag * 2 + x_flag
  u8 inline_arg_bytes;
};

struct RamRoutineGuard {
  u32 addr24;
  u32 len;
  u32 fnv1a;
};

struct SnesProgramModule {
  const char *id;
  const char *label;
  const CpuDispatchEntry *dispatch;
  u32 dispatch_count;
  const RamRoutineGuard *guards;
  u32 guard_count;
  u32 rom_size;
  u8 rom_sha256[32];
  const char *program_digest;
  const char *build_digest;
};

constexpr int SNES_PROGRAM_MODULE_MAX = 16;

int snes_program_module_register(const SnesProgramModule *m);
u32 snes_program_module_count();
const SnesProgramModule *snes_program_module_at(u32 index);
const SnesProgramModule *snes_program_module_find(const char *id);
int snes_program_module_rom_matches(const SnesProgramModule *m, const u8 *image, size_t size);
void snes_program_module_select(const SnesProgramModule *m);
const SnesProgramModule *snes_program_module_active();
void cpu_select_program(const CpuDispatchEntry *dispatch, u32 count, const RamRoutineGuard *guards,
                        u32 guard_count);
void cpu_select_interpreted_program();
// The tables the machine runs on while no program is selected: those of the
// generated program a game executable carries, which it installs at start-up.
// Without them (tools, tests) every lookup misses and the interpreter runs all.
void cpu_set_builtin_program(const CpuDispatchEntry *dispatch, u32 count,
                             const RamRoutineGuard *guards, u32 guard_count);

int cpu_dispatch_has_entry(CpuState *cpu, u32 addr);
u8 cpu_dispatch_inline_arg_bytes(u32 addr);
const char *cpu_dispatch_entry_reason(u32 addr, u8 variant);
int cpu_dispatch_pc_from(CpuState *cpu, u32 target, u16 s_after_return, u32 source);
int cpu_dispatch_pc(CpuState *cpu, u32 target, u16 s_after_return);
int cpu_dispatch_pc_paired(CpuState *cpu, u32 target, u8 frame_size);
int cpu_dispatch_call_pc(CpuState *cpu, u32 target, u16 return_addr);
int cpu_dispatch_call_pc_pushed(CpuState *cpu, u32 target, u16 return_addr, u8 frame_size,
                                void *frame_record);
void cpu_dispatch_found_totals(u64 *hits, u64 *misses);
int cpu_dispatch_log_count();
const void *cpu_dispatch_log_at(int i);
void CpuDispatchLogDumpJson(FILE *f);
int cpu_aot_rom_mapping_matches(u32 addr, u32 rom_offset, u32 len);

// FNV-1a-32 of a byte range.
u32 program_module_fnv1a(const u8 *bytes, size_t len);
