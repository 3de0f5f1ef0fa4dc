// Compiled entries of guest bank $87.
#include "game/entries_v2.h"
#include "game/gen_macros.h"

// $87:803B: LDX #$0000; LDA #$FFFF, to $8041.
int bank_87_803B_M0X0(CpuState *cpu) {
  gen::Activation g(cpu, 0x87, "bank_87_803B_M0X0");
  int r;
  if (g.prologue(0x803B, false, false, &r)) return r;
  if (g.load_imm(0x803B, 'X', 0x0000, true, &r) || g.sync(0x803E, false, &r)) return r;
  if (g.load_imm(0x803E, 'A', 0xFFFF, true, &r) || g.sync(0x8041, false, &r)) return r;
  return g.handover(0x8041);
}

GEN_PROLOGUE_ONLY(bank_87_98C9_M0X0, 0x87, 0x98C9, false, false)
GEN_PROLOGUE_ONLY(bank_87_99DE_M0X0, 0x87, 0x99DE, false, false)

GEN_VOID_ALIAS(bank_87_803B, bank_87_803B_M0X0, 0, 0, 0x87803B)
GEN_VOID_ALIAS(bank_87_98C9, bank_87_98C9_M0X0, 0, 0, 0x8798C9)
GEN_VOID_ALIAS(bank_87_99DE, bank_87_99DE_M0X0, 0, 0, 0x8799DE)
