// Stand-ins for what the renderer takes from the machine core: the frame
// counter, the HDMAEN latch and g_ppu. The integrator drops each one that the
// merged tree defines.
#include "ppu/ppu.h"
#include "ppu/ppu_machine.h"

i32 snes_frame_counter;
u8 g_korvane_last_hdmaen;
Ppu *g_ppu;
