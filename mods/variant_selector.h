// The in-game variant selector: a strip that lets player 1 browse the content
// variants of the active variant's selector group, pick a save profile (1-3)
// and request a switch. It shows only while a work-RAM byte holds the value
// the active variant declares, withholds the buttons it uses from the game,
// and never switches by itself: the host takes the request and performs it
// with snes_variant_prepare. Main thread only.
#pragma once

#include "base/types.h"

struct SnesVariant;

void snes_variant_selector_sync();
// Player 1's pad word (PadState bits, seat 2 above bit 11 passes unchanged)
// before the game reads it; ram is the 128 KiB work RAM or null.
u32 snes_variant_selector_filter_input(u32 pad, const u8 *ram);
int snes_variant_selector_take_switch(SnesVariant **variant, int *profile);
int snes_variant_selector_visible();
int snes_variant_selector_highlight_index();
int snes_variant_selector_highlight_profile();
// Draws the strip over a frame with the overlay kit (pitch in bytes; width
// columns are used).
void snes_variant_selector_draw(u32 *pixels, i32 pitch, i32 width, i32 height);
