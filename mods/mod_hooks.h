// The mods runtime's side of the machine's hook table (core/machine_hooks.h)
// and of the picture unit's video-memory hook.
#pragma once

// Fills the audio-port filter, frame tick, cartridge-RAM and text translation
// slots; a program that runs the mods runtime calls it once at start-up.
void mods_install_machine_hooks();
