// Margin tile shadow: placeholder until the shadow is built. It ignores VRAM
// writes.
#include "ppu/ws_shadow.h"

void WsShadowOnVramWrite(u16, u16) {}
