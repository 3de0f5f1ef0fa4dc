// Compiled entries of guest bank $84.
#include "game/entries_v2.h"
#include "game/gen_macros.h"

// $84:8000 and $84:8031: LDA #$0001, then hand-over.
int bank_84_8000_M0X0(CpuState *cpu) {
  gen::Activation g(cpu, 0x84, "bank_84_8000_M0X0");
  int r;
  if (g.prologue(0x8000, false, false, &r)) return r;
  if (g.load_imm(0x8000, 'A', 0x0001, true, &r) || g.sync(0x8003, false, &r)) return r;
  return g.handover(0x8003);
}

int bank_84_8031_M0X0(CpuState *cpu) {
  gen::Activation g(cpu, 0x84, "bank_84_8031_M0X0");
  int r;
  if (g.prologue(0x8031, false, false, &r)) return r;
  if (g.load_imm(0x8031, 'A', 0x0001, true, &r) || g.sync(0x8034, false, &r)) return r;
  return g.handover(0x8034);
}

GEN_VOID_ALIAS(bank_84_8000, bank_84_8000_M0X0, 0, 0, 0x848000)
GEN_VOID_ALIAS(bank_84_8031, bank_84_8031_M0X0, 0, 0, 0x848031)
