/*
 * Defines the two shared machine values; both start at zero.
 */
#include "base/machine_clock.h"

i32 snes_frame_counter;
u8 g_korvane_last_hdmaen = 0;
