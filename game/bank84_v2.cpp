// Compiled entry functions of guest bank $84 and their void aliases.
#include "game/compiled_steps.h"

// $84:8000: LDA #$0001, then $8003.
int bank_84_8000_M0X0(CpuState *c) {
  aot::Act a{c, "bank_84_8000_M0X0", 0x848000};
  int r;
  AOT_RETURN_IF(aot::prologue(a, aot::ORDINARY, false, false, &r));
  AOT_NEED(aot::native(c), 0x8000);
  // Same constant as the entry at $8031, but the two cannot share a body because each continues at
  // its own guest address.
  aot::lda_imm(c, 0x8000, 0x0001, true);
  AOT_SYNC(0x8003);
  return aot::hand_over(a, 0x8003);
}

// $84:8031: LDA #$0001, then $8034.
int bank_84_8031_M0X0(CpuState *c) {
  aot::Act a{c, "bank_84_8031_M0X0", 0x848031};
  int r;
  AOT_RETURN_IF(aot::prologue(a, aot::ORDINARY, false, false, &r));
  AOT_NEED(aot::native(c), 0x8031);
  aot::lda_imm(c, 0x8031, 0x0001, true);
  AOT_SYNC(0x8034);
  return aot::hand_over(a, 0x8034);
}

// The two false arguments go with the M0X0 suffix of the target, and the address repeats the one
// in its Act.
AOT_VOID_ALIAS(bank_84_8000, bank_84_8000_M0X0, false, false, 0x848000)
AOT_VOID_ALIAS(bank_84_8031, bank_84_8031_M0X0, false, false, 0x848031)
