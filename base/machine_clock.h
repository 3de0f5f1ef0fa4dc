// Machine-wide values that every unit stamps its records with. The frame run
// and the bus keep them; the picture unit's write log and raster recorder and
// the audio statistics read them.
#pragma once

#include "base/types.h"

// Frames since the last reset; the frame number of every log entry.
extern i32 snes_frame_counter;
// Last value written to $420C (HDMAEN); the raster recorder keeps it per field.
extern u8 g_korvane_last_hdmaen;
