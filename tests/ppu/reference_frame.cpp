/*
 * Scores a rendered frame against a PNG by counting the pixels that match. The single-brightness
 * entry point fills a row table and hands over to the per-row one, which loads the PNG, checks its
 * size and picks the reference rows to walk. A load or size failure returns early with loaded
 * false and a message in error.
 */
#include "reference_frame.h"

#include <cstdlib>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

bool reference_load_png(const std::string &path, std::vector<u32> *pixels, int *width, int *height,
                        std::string *error) {
  int w = 0, h = 0, channels = 0;
  // The final 3 makes stb convert any PNG to three bytes per pixel, which the 3 * i indexing below
  // relies on; channels receives the file's own count and is not used.
  stbi_uc *data = stbi_load(path.c_str(), &w, &h, &channels, 3);
  if (!data) {
    *error = "cannot load " + path + ": " + (stbi_failure_reason() ? stbi_failure_reason() : "?");
    return false;
  }
  pixels->resize((size_t)w * h);
  for (size_t i = 0; i < pixels->size(); i++)
    (*pixels)[i] = (u32)data[3 * i] << 16 | (u32)data[3 * i + 1] << 8 | data[3 * i + 2];
  stbi_image_free(data);
  *width = w;
  *height = h;
  return true;
}

// Dropping the low three bits comes before the subtraction, so 0xF8 and 0xFF are equal (both 31),
// while 0xF7 and 0xF8 are one step apart (30 and 31).
static bool components_match(u32 a, u32 b, int tolerance) {
  for (int shift : {16, 8, 0}) {
    const int ca = (int)((a >> shift) & 0xFF) >> 3, cb = (int)((b >> shift) & 0xFF) >> 3;
    if (abs(ca - cb) > tolerance) return false;
  }
  return true;
}

namespace {

// Compares against reference rows first_row, first_row + row_step, ...
void compare_rows(const u32 *pixels, u32 pitch, int width, int height, const std::vector<u32> &ref,
                  int first_row, int row_step, const u8 *row_brightness, size_t max_diffs,
                  ReferenceComparison *r) {
  // Worked out from ref_width, so the caller must have filled that in before the call.
  const bool hires = r->ref_width == 2 * width;
  for (int y = 0; y < height; y++) {
    const u32 *row = (const u32 *)((const u8 *)pixels + (size_t)y * pitch);
    // With first_row 1 and row_step 2, our row 3 is compared with reference row 7.
    const u32 *ref_row = &ref[(size_t)(first_row + y * row_step) * r->ref_width];
    const int tolerance = row_brightness[y] >= 15 ? 0 : 1;
    for (int x = 0; x < width; x++) {
      const u32 ours = row[x] & 0xFFFFFF;
      const u32 theirs = ref_row[hires ? 2 * x + 1 : x];
      r->total++;
      if (components_match(ours, theirs, tolerance)) {
        r->equal++;
      } else if (r->first.size() < max_diffs) {
        // Once max_diffs entries are stored, later differences still count in total but are no
        // longer listed.
        r->first.push_back({x, y, ours, theirs});
      }
    }
  }
}

}  // namespace

ReferenceComparison reference_compare(const u32 *pixels, u32 pitch, int width, int height,
                                      const std::string &png_path, int brightness,
                                      size_t max_diffs) {
  const std::vector<u8> rows((size_t)(height > 0 ? height : 0), (u8)brightness);
  return reference_compare_rows(pixels, pitch, width, height, png_path, rows.data(), max_diffs);
}

ReferenceComparison reference_compare_rows(const u32 *pixels, u32 pitch, int width, int height,
                                           const std::string &png_path, const u8 *row_brightness,
                                           size_t max_diffs) {
  ReferenceComparison r;
  std::vector<u32> ref;
  if (!reference_load_png(png_path, &ref, &r.ref_width, &r.ref_height, &r.error)) return r;
  const bool hires = r.ref_width == 2 * width;
  // A taller reference passes; when it is less than twice our height, its extra bottom rows are
  // ignored.
  if ((r.ref_width != width && !hires) || r.ref_height < height) {
    r.error = "size mismatch: reference " + std::to_string(r.ref_width) + "x" +
              std::to_string(r.ref_height) + ", ours " + std::to_string(width) + "x" +
              std::to_string(height);
    return r;
  }
  r.loaded = true;
  if (r.ref_height < 2 * height) {
    compare_rows(pixels, pitch, width, height, ref, 0, 1, row_brightness, max_diffs, &r);
    return r;
  }
  ReferenceComparison best;
  for (int field = 0; field < 2; field++) {
    // Each field starts from a copy of r whose counts are still zero, so the two scores stay
    // separate.
    ReferenceComparison c = r;
    c.field_row = field;
    compare_rows(pixels, pitch, width, height, ref, field, 2, row_brightness, max_diffs, &c);
    // Field 0 always seeds best, and field 1 replaces it only with strictly more equal pixels, so
    // a tie reports field_row 0.
    if (field == 0 || c.equal > best.equal) best = c;
  }
  return best;
}
