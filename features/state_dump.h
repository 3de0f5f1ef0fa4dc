// Named state dump sets for input scripts.
#pragma once

#include "core/types.h"

// Non-zero when something could not be written.
int snes_state_dump(const char *dir, const char *name, const u32 *pixels, i64 pitch, i32 ws_extra,
                    i32 height, u32 frame);
