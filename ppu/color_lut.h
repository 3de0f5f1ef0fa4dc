// Display colour tables: a transform for finished frames that imitates how
// the console's picture looked on a television. A table maps every 15-bit
// console colour (BGR555) to a 0x00RRGGBB display colour, built from a named
// screen profile.
#pragma once

#include <cstddef>

#include "base/types.h"

enum SnesColorLutKind : u32 {
  SNES_COLOR_LUT_RAW = 0,
  SNES_COLOR_LUT_CRT = 1,
  SNES_COLOR_LUT_COMPOSITE = 2,
  SNES_COLOR_LUT_TRINITRON = 3,
};

// "raw", "crt", "composite", "trinitron" (exact); false for other names or
// null arguments.
bool snes_color_lut_kind_from_name(const char *name, i32 *kind);
// "Raw", "CRT", "Composite", "Trinitron"; "Raw" for kinds above 3.
const char *snes_color_lut_kind_name(u32 kind);
// Switches the table off, then builds the kind's table and switches it on:
// 1 built, 0 for raw, -1 for an unknown kind or a failed build.
i32 snes_color_lut_setup_kind(u32 kind);
// From KORVANE_SCREEN: 1 when a profile was built and switched on, else 0
// (unset, empty, "raw" and unknown names leave the state as it is).
i32 snes_color_lut_setup();
u8 snes_color_lut_active();
// Maps 0xAARRGGBB pixels through the table (the top five bits of each
// channel pick the entry, alpha is kept); with the table off it copies.
// src and dst may be the same buffer.
void snes_color_lut_map(const u32 *src, u32 *dst, size_t count);
