// Compiled entry of guest bank $00: the reset vector's target.
#include "game/entries_v2.h"
#include "game/gen_macros.h"

GEN_PROLOGUE_ONLY(I_RESET_M1X1, 0x00, 0xFF00, false, false)
GEN_VOID_ALIAS(I_RESET, I_RESET_M1X1, 1, 1, 0x00FF00)
