// The picture's brightness curve (INIDISP bits 0-3), the one table every
// colour output reads: the line job's tables, the per-pixel path, the
// overlay and high-resolution mode-7 surfaces.
//
// A 5-bit colour component c at brightness b comes out as
// floor(e(c) * b / 15), where e(c) = (c << 3) | (c >> 2) widens c to 8 bits.
// The console dims by about (b + 1) / 16 instead, one 5-bit step brighter
// at most brightness levels; this renderer keeps b / 15 on purpose.
#pragma once

#include <array>

#include "base/types.h"

using PpuBrightnessCurve = std::array<std::array<u8, 32>, 16>;

constexpr PpuBrightnessCurve ppu_make_brightness_curve() {
  PpuBrightnessCurve curve{};
  for (int b = 0; b < 16; b++)
    for (int c = 0; c < 32; c++) curve[b][c] = u8(((c << 3) | (c >> 2)) * b / 15);
  return curve;
}

// kPpuBrightness[b][c]: the 8-bit output of component c at brightness b.
inline constexpr PpuBrightnessCurve kPpuBrightness = ppu_make_brightness_curve();
