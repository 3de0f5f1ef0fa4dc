// Compiled entry functions of guest bank $82 and their void aliases.
#include "game/compiled_steps.h"

AOT_PROLOGUE_ONLY(bank_82_F8AF_M0X0, 0x82F8AF, ORDINARY, false)

// $82:F8E4: LDA #$0000, then $F8E7.
int bank_82_F8E4_M0X0(CpuState *c) {
  aot::Act a{c, "bank_82_F8E4_M0X0", 0x82F8E4};
  int r;
  AOT_RETURN_IF(aot::prologue(a, aot::ORDINARY, false, false, &r));
  AOT_NEED(aot::native(c), 0xF8E4);
  aot::lda_imm(c, 0xF8E4, 0x0000, true);
  AOT_SYNC(0xF8E7);
  return aot::hand_over(a, 0xF8E7);
}

AOT_VOID_ALIAS(bank_82_F8AF, bank_82_F8AF_M0X0, false, false, 0x82F8AF)
AOT_VOID_ALIAS(bank_82_F8E4, bank_82_F8E4_M0X0, false, false, 0x82F8E4)
