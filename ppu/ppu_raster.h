// Raster recorder: records picture-register writes per line during a frame
// and replays them when the frame's lines are drawn.
#pragma once

#include "core/types.h"

void ppu_rasterRecord(u16 adr, u16 line, u8 value);
void ppu_rasterFieldBoundary();
void ppu_rasterReset();
