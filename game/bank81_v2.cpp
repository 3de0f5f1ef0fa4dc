// Compiled entry functions of guest bank $81 and their void aliases.
#include "game/compiled_steps.h"

AOT_PROLOGUE_ONLY(bank_81_A08A_M0X0, 0x81A08A, ORDINARY, false)
AOT_PROLOGUE_ONLY(bank_81_A095_M0X0, 0x81A095, ORDINARY, false)
AOT_PROLOGUE_ONLY(bank_81_A0C7_M0X0, 0x81A0C7, ORDINARY, false)

// $81:9FC3: LDA $ED07; BEQ $A005. Not taken: LDA $D8AA, then $9FCB. Taken:
// LDA $17FF; BEQ $A045 (then $A045); not taken: LDA $D96A, then $A00D.
int bank_81_9FC3_M0X0(CpuState *c) {
  aot::Act a{c, "bank_81_9FC3_M0X0", 0x819FC3};
  int r;
  AOT_RETURN_IF(aot::prologue(a, aot::ORDINARY, false, false, &r));
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0x9FC3);
  aot::lda_abs(c, 0x9FC3, 0xED07, true);
  AOT_SYNC(0x9FC6);
  AOT_NEED(aot::native(c), 0x9FC6);
  if (!aot::branch(c, 0x9FC6, c->flag_z != 0)) {
    AOT_SYNC(0x9FC8);
    AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0x9FC8);
    aot::lda_abs(c, 0x9FC8, 0xD8AA, true);
    AOT_SYNC(0x9FCB);
    return aot::hand_over(a, 0x9FCB);
  }
  AOT_SYNC(0xA005);
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0xA005);
  aot::lda_abs(c, 0xA005, 0x17FF, true);
  AOT_SYNC(0xA008);
  AOT_NEED(aot::native(c), 0xA008);
  if (aot::branch(c, 0xA008, c->flag_z != 0)) {
    AOT_SYNC(0xA045);
    return aot::hand_over(a, 0xA045);
  }
  AOT_SYNC(0xA00A);
  AOT_NEED(aot::native(c) && aot::data_bank_in_wram(c), 0xA00A);
  aot::lda_abs(c, 0xA00A, 0xD96A, true);
  AOT_SYNC(0xA00D);
  return aot::hand_over(a, 0xA00D);
}

// $81:A0A0: LDA #$FFFF, then $A0A3.
int bank_81_A0A0_M0X0(CpuState *c) {
  aot::Act a{c, "bank_81_A0A0_M0X0", 0x81A0A0};
  int r;
  AOT_RETURN_IF(aot::prologue(a, aot::ORDINARY, false, false, &r));
  AOT_NEED(aot::native(c), 0xA0A0);
  aot::lda_imm(c, 0xA0A0, 0xFFFF, true);
  AOT_SYNC(0xA0A3);
  return aot::hand_over(a, 0xA0A3);
}

AOT_VOID_ALIAS(bank_81_9FC3, bank_81_9FC3_M0X0, false, false, 0x819FC3)
AOT_VOID_ALIAS(bank_81_A08A, bank_81_A08A_M0X0, false, false, 0x81A08A)
AOT_VOID_ALIAS(bank_81_A095, bank_81_A095_M0X0, false, false, 0x81A095)
AOT_VOID_ALIAS(bank_81_A0A0, bank_81_A0A0_M0X0, false, false, 0x81A0A0)
AOT_VOID_ALIAS(bank_81_A0C7, bank_81_A0C7_M0X0, false, false, 0x81A0C7)
