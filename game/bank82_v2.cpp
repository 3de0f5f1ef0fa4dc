// Compiled entries of guest bank $82.
#include "game/entries_v2.h"
#include "game/gen_macros.h"

GEN_PROLOGUE_ONLY(bank_82_F8AF_M0X0, 0x82, 0xF8AF, false, false)

// $82:F8E4: LDA #$0000, to $F8E7.
int bank_82_F8E4_M0X0(CpuState *cpu) {
  gen::Activation g(cpu, 0x82, "bank_82_F8E4_M0X0");
  int r;
  if (g.prologue(0xF8E4, false, false, &r)) return r;
  if (g.load_imm(0xF8E4, 'A', 0x0000, true, &r) || g.sync(0xF8E7, false, &r)) return r;
  return g.handover(0xF8E7);
}

GEN_VOID_ALIAS(bank_82_F8AF, bank_82_F8AF_M0X0, 0, 0, 0x82F8AF)
GEN_VOID_ALIAS(bank_82_F8E4, bank_82_F8E4_M0X0, 0, 0, 0x82F8E4)
