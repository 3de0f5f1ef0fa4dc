// Compiled entry function of guest bank $86 and its void alias.
#include "game/compiled_steps.h"

// $86:8000: LDA #$0001, then $8003.
int bank_86_8000_M0X0(CpuState *c) {
  aot::Act a{c, "bank_86_8000_M0X0", 0x868000};
  int r;
  AOT_RETURN_IF(aot::prologue(a, aot::ORDINARY, false, false, &r));
  AOT_NEED(aot::native(c), 0x8000);
  aot::lda_imm(c, 0x8000, 0x0001, true);
  AOT_SYNC(0x8003);
  return aot::hand_over(a, 0x8003);
}

AOT_VOID_ALIAS(bank_86_8000, bank_86_8000_M0X0, false, false, 0x868000)
