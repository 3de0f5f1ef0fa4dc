// Compiled entry of guest bank $86.
#include "game/entries_v2.h"
#include "game/gen_macros.h"

// $86:8000: LDA #$0001, to $8003.
int bank_86_8000_M0X0(CpuState *cpu) {
  gen::Activation g(cpu, 0x86, "bank_86_8000_M0X0");
  int r;
  if (g.prologue(0x8000, false, false, &r)) return r;
  if (g.load_imm(0x8000, 'A', 0x0001, true, &r) || g.sync(0x8003, false, &r)) return r;
  return g.handover(0x8003);
}

GEN_VOID_ALIAS(bank_86_8000, bank_86_8000_M0X0, 0, 0, 0x868000)
