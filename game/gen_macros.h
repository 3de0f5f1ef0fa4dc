// Shorthands for the generated units: entries that compile no instruction,
// and void aliases.
#pragma once

#include "game/gen_runtime.h"

// An entry that compiles none of its routine: prologue, then hand-over at
// its own entry.
#define GEN_PROLOGUE_ONLY(NAME, BANK, OFFSET, SCHEDULER_YIELDING, OBSERVE) \
  int NAME(CpuState *cpu) {                                                \
    gen::Activation g(cpu, BANK, #NAME);                                   \
    int r;                                                                 \
    if (g.prologue(OFFSET, SCHEDULER_YIELDING, OBSERVE, &r)) return r;     \
    return g.handover(OFFSET);                                             \
  }

#define GEN_VOID_ALIAS(ALIAS, VARIANT, M, X, ADDR)                                         \
  void ALIAS(CpuState *cpu) {                                                              \
    gen::void_alias(cpu, VARIANT, cpu->m_flag == (M) && cpu->x_flag == (X), ADDR, #ALIAS); \
  }
