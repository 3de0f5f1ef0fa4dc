// The game layer's work-RAM debug hooks: empty in this system. Placeholder
// until the game layer provides its own (empty) definitions.
#include "core/cpu_state.h"

void debug_on_wram_write_byte(u32, u8, u8) {}
void debug_on_wram_write_word(u32, u16, u16) {}
