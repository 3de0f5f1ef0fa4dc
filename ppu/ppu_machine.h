// What the renderer needs of the machine core. The core defines these
// (snes_frame_counter and g_korvane_last_hdmaen with the frame run and the
// system record, g_ppu where the system record creates the picture unit);
// renderer tests define stand-ins of their own.
#pragma once

#include "core/types.h"

struct Ppu;

// Frames since the last reset; the frame number of every log entry.
extern i32 snes_frame_counter;
// Last value written to $420C (HDMAEN); the raster recorder keeps it per field.
extern u8 g_korvane_last_hdmaen;
// The machine's picture unit, null before the system record exists.
extern Ppu *g_ppu;
