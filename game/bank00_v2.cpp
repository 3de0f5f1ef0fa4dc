// Compiled entry function of guest bank $00: the reset vector's target.
#include "game/compiled_steps.h"

// $00:FF00, named after the reset vector.
AOT_PROLOGUE_ONLY(I_RESET_M1X1, 0x00FF00, ORDINARY, false)

AOT_VOID_ALIAS(I_RESET, I_RESET_M1X1, true, true, 0x00FF00)
