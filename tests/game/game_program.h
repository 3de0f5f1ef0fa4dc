// The game's compiled program in a test binary: registered once, as the game
// executable does first thing, so the machine runs on its tables.
#pragma once

#include "game/compiled_program.h"

inline void install_game_program() {
  static const int registered = snes_program_module_register_generated();
  (void)registered;
}
