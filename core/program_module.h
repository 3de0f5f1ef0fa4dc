// Registry of compiled program modules, as machine creation uses it.
#pragma once

#include "core/types.h"

struct CpuDispatchEntry;
struct RamRoutineGuard;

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

int snes_program_module_register(const SnesProgramModule *module);
u32 snes_program_module_count();
const SnesProgramModule *snes_program_module_at(u32 index);
const SnesProgramModule *snes_program_module_find(const char *id);
void snes_program_module_select(const SnesProgramModule *module);
const SnesProgramModule *snes_program_module_active();

// Reason text for a hand-over to compiled code at an address and width variant.
const char *cpu_dispatch_entry_reason(u32 pc24, u8 variant);
