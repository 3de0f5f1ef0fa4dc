// Raster recorder: placeholder until the recorder is built. It is never
// armed here, so it records nothing.
#include "ppu/ppu_raster.h"

void ppu_rasterRecord(u16, u16, u8) {}
void ppu_rasterFieldBoundary() {}
void ppu_rasterReset() {}
