// The CPU register record of the system: set at reset and at the native-mode
// entry, saved first in every snapshot. The running CPU is CpuState.
#pragma once

#include "base/state_stream.h"
#include "base/types.h"

struct Cpu {
  u16 a, x, y, sp, pc, dp;  // A, X, Y, S, PC, D
  u8 k;                     // PB
  u8 db;                    // DB
  u8 c, z, v, n, i, d, xf, mf, e;
  u8 pad;
};
static_assert(sizeof(Cpu) == 24);

constexpr size_t CPU_SNAPSHOT_SIZE = 24;

Cpu *cpu_init();
void cpu_free(Cpu *cpu);
void cpu_reset(Cpu *cpu);
void cpu_saveload(Cpu *cpu, StateStream *s);
u8 cpu_getFlags(const Cpu *cpu);
void cpu_setFlags(Cpu *cpu, u8 p);
