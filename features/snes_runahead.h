// Run-ahead as the machine sees it.
#pragma once

// Non-zero while run-ahead is active (depth above 0 and a game registered).
int snes_runahead_active();
