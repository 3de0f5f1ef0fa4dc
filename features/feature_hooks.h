// The player features' side of the machine's hook table (core/machine_hooks.h).
#pragma once

// Fills the run-ahead and picture/DMA trace slots; a program that runs the
// player features calls it once at start-up.
void features_install_machine_hooks();
