// Compiled entry functions of guest bank $87 and their void aliases.
#include "game/compiled_steps.h"

AOT_PROLOGUE_ONLY(bank_87_98C9_M0X0, 0x8798C9, ORDINARY, false)
AOT_PROLOGUE_ONLY(bank_87_99DE_M0X0, 0x8799DE, ORDINARY, false)

// $87:803B: LDX #$0000; LDA #$FFFF; then $8041.
int bank_87_803B_M0X0(CpuState *c) {
  aot::Act a{c, "bank_87_803B_M0X0", 0x87803B};
  int r;
  AOT_RETURN_IF(aot::prologue(a, aot::ORDINARY, false, false, &r));
  AOT_NEED(aot::native(c), 0x803B);
  // This load sets Z, but the flags do not last: the LDA that follows leaves N set and Z clear for
  // $8041.
  aot::ldx_imm(c, 0x803B, 0x0000, true);
  AOT_SYNC(0x803E);
  AOT_NEED(aot::native(c), 0x803E);
  // Two three-byte loads lead from $803B to $8041, a distance that holds only while both A and X
  // are 16 bits wide.
  aot::lda_imm(c, 0x803E, 0xFFFF, true);
  AOT_SYNC(0x8041);
  return aot::hand_over(a, 0x8041);
}

AOT_VOID_ALIAS(bank_87_803B, bank_87_803B_M0X0, false, false, 0x87803B)
AOT_VOID_ALIAS(bank_87_98C9, bank_87_98C9_M0X0, false, false, 0x8798C9)
AOT_VOID_ALIAS(bank_87_99DE, bank_87_99DE_M0X0, false, false, 0x8799DE)
