// The header of the uncompressed bitmaps this program writes: frame dumps,
// screenshots and state dumps.
#pragma once

#include "base/types.h"

constexpr int kBmpHeaderSize = 54;

// Bitmaps store their rows from the bottom up unless the height is negative:
// dumps of the presented frame write rows as they come, screenshots get them
// from the renderer bottom first.
enum class BmpRows { kBottomUp, kTopDown };

// The file and info header of a width x height bitmap of 24 or 32 bits per
// pixel, each row padded to four bytes. A height of 0 or less is an empty
// picture.
void bmp_header(u8 out[kBmpHeaderSize], u32 width, i32 height, u16 bits_per_pixel, BmpRows rows);
