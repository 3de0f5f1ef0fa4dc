// The work-RAM debug hooks the bus calls on every guest write: empty in this
// game, which watches nothing.
#include "core/cpu_state.h"

void debug_on_wram_write_byte(u32, u8, u8) {}
void debug_on_wram_write_word(u32, u16, u16) {}
