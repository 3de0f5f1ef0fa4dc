// Run-ahead: after each real frame the machine is saved, runs one to four
// extra frames with the same input with their sound suppressed, the picture
// of the last extra frame is kept for presentation, and the machine is rolled
// back, audio producer included. The player sees the game's reaction up to
// four frames sooner. Main thread only.
#pragma once

#include "base/types.h"

// render 0: the real frame has run and the rollback snapshot comes next (the
// host brings the picture unit's per-frame state along); 1: render and keep
// the picture of this frame.
using SnesRunaheadCapture = void (*)(void *context, int render);

// Clamps to 0-4; says "[runahead] N frame(s)" on the error stream when the
// depth changes.
void snes_runahead_set_frames(int frames);
// KORVANE_RUNAHEAD, when set and not empty, overrides the depth.
void snes_runahead_configure();
int snes_runahead_frames();
// 1 when the depth is above 0 and the machine exists.
int snes_runahead_active();
void snes_runahead_set_capture(SnesRunaheadCapture capture, void *context);
// One step; 0 when it declined (the host then runs the frame itself).
int snes_runahead_run_frame(u32 input);
void snes_runahead_shutdown();
