// The frame dumper's per-frame callback, called by the frame run.
#pragma once

#include "core/types.h"

using FramedumpCallback = void (*)(u32 frame, const u8 *wram);
extern FramedumpCallback g_framedump_callback;
