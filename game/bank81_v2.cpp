// Compiled entries of guest bank $81.
#include "game/entries_v2.h"
#include "game/gen_macros.h"

// $81:9FC3: LDA $ED07; BEQ $A005. Not taken: LDA $D8AA, to $9FCB. Taken:
// LDA $17FF; BEQ $A045 (taken: to $A045); not taken: LDA $D96A, to $A00D.
int bank_81_9FC3_M0X0(CpuState *cpu) {
  gen::Activation g(cpu, 0x81, "bank_81_9FC3_M0X0");
  int r;
  if (g.prologue(0x9FC3, false, false, &r)) return r;
  if (g.load_a_abs(0x9FC3, 0xED07, true, &r) || g.sync(0x9FC6, false, &r)) return r;
  if (!g.native()) return g.handover(0x9FC6);
  if (!g.branch(0x9FC6, cpu->flag_z != 0)) {
    if (g.sync(0x9FC8, false, &r)) return r;
    if (g.load_a_abs(0x9FC8, 0xD8AA, true, &r) || g.sync(0x9FCB, false, &r)) return r;
    return g.handover(0x9FCB);
  }
  if (g.sync(0xA005, false, &r)) return r;
  if (g.load_a_abs(0xA005, 0x17FF, true, &r) || g.sync(0xA008, false, &r)) return r;
  if (!g.native()) return g.handover(0xA008);
  if (g.branch(0xA008, cpu->flag_z != 0)) {
    if (g.sync(0xA045, false, &r)) return r;
    return g.handover(0xA045);
  }
  if (g.sync(0xA00A, false, &r)) return r;
  if (g.load_a_abs(0xA00A, 0xD96A, true, &r) || g.sync(0xA00D, false, &r)) return r;
  return g.handover(0xA00D);
}

GEN_PROLOGUE_ONLY(bank_81_A08A_M0X0, 0x81, 0xA08A, false, false)
GEN_PROLOGUE_ONLY(bank_81_A095_M0X0, 0x81, 0xA095, false, false)

// $81:A0A0: LDA #$FFFF, to $A0A3.
int bank_81_A0A0_M0X0(CpuState *cpu) {
  gen::Activation g(cpu, 0x81, "bank_81_A0A0_M0X0");
  int r;
  if (g.prologue(0xA0A0, false, false, &r)) return r;
  if (g.load_imm(0xA0A0, 'A', 0xFFFF, true, &r) || g.sync(0xA0A3, false, &r)) return r;
  return g.handover(0xA0A3);
}

GEN_PROLOGUE_ONLY(bank_81_A0C7_M0X0, 0x81, 0xA0C7, false, false)

GEN_VOID_ALIAS(bank_81_9FC3, bank_81_9FC3_M0X0, 0, 0, 0x819FC3)
GEN_VOID_ALIAS(bank_81_A08A, bank_81_A08A_M0X0, 0, 0, 0x81A08A)
GEN_VOID_ALIAS(bank_81_A095, bank_81_A095_M0X0, 0, 0, 0x81A095)
GEN_VOID_ALIAS(bank_81_A0A0, bank_81_A0A0_M0X0, 0, 0, 0x81A0A0)
GEN_VOID_ALIAS(bank_81_A0C7, bank_81_A0C7_M0X0, 0, 0, 0x81A0C7)
