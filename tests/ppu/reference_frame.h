// Comparison of a rendered frame with a reference PNG under
// testdata/reference-frames (see its README for the rules): components are
// compared on their top five bits, exactly at brightness 15 and within one
// step of the 5-bit value at other brightness values.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"

struct ReferenceDiff {
  int x, y;
  u32 ours, reference;  // 0x00RRGGBB
};

struct ReferenceComparison {
  bool loaded = false;
  std::string error;
  int ref_width = 0, ref_height = 0;
  int field_row = 0;  // interlaced reference: the row parity compared (0 or 1)
  u64 equal = 0, total = 0;
  std::vector<ReferenceDiff> first;  // the first few differing positions, row by row
  double share() const { return total ? (double)equal / (double)total : 0.0; }
};

// Loads a PNG as 0x00RRGGBB pixels; false with a message when it cannot.
bool reference_load_png(const std::string &path, std::vector<u32> *pixels, int *width, int *height,
                        std::string *error);

// Compares `height` rows of `width` 0x00RRGGBB pixels (rows `pitch` bytes apart)
// with the PNG. A 512-wide reference of a hi-res frame is compared on its odd
// (main screen) columns against a 256-wide buffer. A reference of twice the
// height holds both fields of an interlaced frame woven together; the buffer
// is one field, compared with the row parity that matches it best.
ReferenceComparison reference_compare(const u32 *pixels, u32 pitch, int width, int height,
                                      const std::string &png_path, int brightness = 15,
                                      size_t max_diffs = 16);
// The same with the brightness each row was drawn with (`height` entries), for
// frames whose brightness changes between lines.
ReferenceComparison reference_compare_rows(const u32 *pixels, u32 pitch, int width, int height,
                                           const std::string &png_path, const u8 *row_brightness,
                                           size_t max_diffs = 16);
