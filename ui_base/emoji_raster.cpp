/*
 * Draws one emoji element as a bitmap px rows high, with pixels from malloc that the caller owns.
 * The front function asks the flag sheet first and turns to the font when the element is no flag
 * or its cell is blank. Both paths end in the same box filter, which expects straight alpha, so
 * the font path converts its premultiplied canvas before scaling. The sheet, the open face and the
 * probe result are unlocked state shared by the whole file: a sheet must be loaded before flags
 * can draw, while the font is looked up, opened and probed on first use.
 */
#include "ui_base/emoji_raster.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_replace.h"
#include "launcher/launcher_util.h"

namespace {

// Limits both sides of a scaled font picture; the unscaled canvas may be up to 64 times this wide.
constexpr int kMaxSide = 1024;

// ---- Flag sheet ----

std::vector<uint8_t> g_sheet;  // empty when none is loaded
// In pixels, and meaningful only while g_sheet is not empty.
int g_sheet_w, g_cell_w, g_cell_h;
// Indexed row * 26 + column, so "DE" is 3 * 26 + 4 = 82.
bool g_present[26 * 26];

// Takes either case; -1 marks anything that is not an ASCII letter.
int letter_index(int c) {
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

// Overwrites without freeing, so it also suits an uninitialised struct. A bitmap that still owns
// pixels goes through vezodo_emoji_free instead.
void clear(VezodoEmojiBitmap *out) {
  out->width = out->height = 0;
  out->pixels = nullptr;
}

// ---- Colour font ----

struct FontState {
  // Set even when the lookup finds nothing, so it runs once.
  bool looked_up = false;
  // Keeps the lookup from running, even when the override is an empty path.
  bool overridden = false;
  std::string path;
  bool tried = false;  // library and face creation tried
  // Outlives close_face and is reused for the next face.
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  // Non-null only when the face opened and took a size, so it doubles as the success flag.
  hb_font_t *hb = nullptr;
} g;

// g_backend means something only while g_probed is true.
bool g_probed, g_backend;

std::string fontconfig_color_emoji() {
  if (!FcInit()) return "";
  std::string out;
  FcPattern *pat = FcNameParse(reinterpret_cast<const FcChar8 *>("Noto Color Emoji"));
  if (!pat) return "";
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern *match = FcFontMatch(nullptr, pat, &result);
  FcChar8 *file = nullptr, *family = nullptr;
  // fontconfig answers with its nearest font; only the asked family counts.
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
      lps_streq_ci(reinterpret_cast<const char *>(family), "Noto Color Emoji"))
    out = reinterpret_cast<const char *>(file);
  // file points into match, so the path had to be copied into out before this.
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pat);
  return out;
}

// A failure is remembered as well: later calls return false without touching the disk until
// close_face clears tried.
bool open_face() {
  if (g.tried) return g.hb != nullptr;
  g.tried = true;
  const char *path = vezodo_emoji_font_path();
  if (!*path) return false;
  if (!g.lib && FT_Init_FreeType(&g.lib)) {
    g.lib = nullptr;
    return false;
  }
  if (FT_New_Face(g.lib, path, 0, &g.face)) {
    g.face = nullptr;
    return false;
  }
  // Bitmap colour fonts carry fixed strikes: draw at the largest and scale down.
  if (FT_HAS_FIXED_SIZES(g.face) && g.face->num_fixed_sizes > 0) {
    int best = 0;
    // Strict comparison keeps the first of equals: heights 64, 128, 128 pick index 1.
    for (int i = 1; i < g.face->num_fixed_sizes; i++)
      if (g.face->available_sizes[i].height > g.face->available_sizes[best].height) best = i;
    if (FT_Select_Size(g.face, best)) return false;
  } else if (FT_Set_Pixel_Sizes(g.face, 0, 128)) {
    return false;
  }
  // HarfBuzz takes its scale from the face's current size, so the size must be chosen before this
  // call.
  g.hb = hb_ft_font_create_referenced(g.face);
  return g.hb != nullptr;
}

// The HarfBuzz font holds its own reference to the face, so both have to be released.
void close_face() {
  if (g.hb) hb_font_destroy(g.hb);
  if (g.face) FT_Done_Face(g.face);
  g.hb = nullptr;
  g.face = nullptr;
  g.tried = false;
}

// Draws one glyph's bitmap (premultiplied BGRA, or grey coverage) at (x, y)
// into a premultiplied BGRA canvas; the source-over keeps overlapping glyphs.
void blit(const FT_Bitmap &bm, int x, int y, std::vector<uint8_t> &canvas, int cw, int ch) {
  for (unsigned r = 0; r < bm.rows; r++) {
    int dy = y + int(r);
    if (dy < 0 || dy >= ch) continue;
    // Rows are pitch bytes apart, which can be more than their pixels take.
    const uint8_t *row = bm.buffer + ptrdiff_t(r) * bm.pitch;
    for (unsigned c = 0; c < bm.width; c++) {
      int dx = x + int(c);
      if (dx < 0 || dx >= cw) continue;
      uint8_t px[4];
      if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
        memcpy(px, row + c * 4, 4);
      } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
        // Coverage becomes premultiplied white: 128 gives half-transparent white.
        px[0] = px[1] = px[2] = px[3] = row[c];
      } else {
        continue;
      }
      uint8_t *d = &canvas[(size_t(dy) * size_t(cw) + size_t(dx)) * 4];
      unsigned inv = 255u - px[3];
      // Source-over with rounding: 100 at alpha 128 over 200 gives 100 + (200 * 127 + 127) / 255 =
      // 200.
      for (int k = 0; k < 4; k++) d[k] = uint8_t(px[k] + (d[k] * inv + 127) / 255);
    }
  }
}

}  // namespace

// ---- Shared pixel work ----

void vezodo_emoji_unpremultiply_bgra(uint8_t *p, size_t count) {
  for (size_t i = 0; i < count; i++, p += 4) {
    unsigned a = p[3];
    std::swap(p[0], p[2]);
    if (a == 0 || a == 255) continue;
    // Without the limit, a colour above its alpha would wrap: 200 at alpha 100 comes to 510.
    for (int k = 0; k < 3; k++) p[k] = uint8_t(std::min(255u, p[k] * 255u / a));
  }
}

// The source stride is separate from its width so that one cell can be read out of the whole
// sheet; the output rows are packed. All sizes must be positive.
void vezodo_emoji_box_filter(const uint8_t *src, int src_w, int src_h, int src_stride, uint8_t *dst,
                             int out_w, int out_h) {
  for (int y = 0; y < out_h; y++) {
    // Boxes meet without gaps or overlap: 5 rows into 2 give rows 0-1 and 2-4. The product is
    // 64-bit so large sizes do not overflow.
    int y0 = int(int64_t(y) * src_h / out_h);
    // At least one source row is taken, so enlarging repeats rows and n is never zero.
    int y1 = std::min(src_h, std::max(y0 + 1, int(int64_t(y + 1) * src_h / out_h)));
    for (int x = 0; x < out_w; x++) {
      int x0 = int(int64_t(x) * src_w / out_w);
      int x1 = std::min(src_w, std::max(x0 + 1, int(int64_t(x + 1) * src_w / out_w)));
      double wsum = 0, r = 0, gr = 0, b = 0;
      int n = 0;
      for (int sy = y0; sy < y1; sy++) {
        const uint8_t *s = src + size_t(sy) * size_t(src_stride) + size_t(x0) * 4;
        for (int sx = x0; sx < x1; sx++, s += 4, n++) {
          // Weighting by alpha keeps the hidden colour of clear pixels out of the edges: opaque
          // red beside clear black stays pure red, at alpha 128.
          double w = s[3] / 255.0;
          wsum += w, r += w * s[0], gr += w * s[1], b += w * s[2];
        }
      }
      uint8_t *d = dst + (size_t(y) * size_t(out_w) + size_t(x)) * 4;
      // A box with no visible pixel has no mean colour, and dividing by wsum would fail.
      if (wsum <= 0) {
        d[0] = d[1] = d[2] = d[3] = 0;
        continue;
      }
      d[0] = uint8_t(r / wsum + 0.5);
      d[1] = uint8_t(gr / wsum + 0.5);
      d[2] = uint8_t(b / wsum + 0.5);
      d[3] = uint8_t(wsum / n * 255 + 0.5);
    }
  }
}

// ---- Flag sheet ----

int vezodo_emoji_flags_load(const char *path) {
  if (!path || !*path) return 0;
  // A pipe or a device under the sheet's name would stall the launcher.
  FILE *f = rtl_open_regular(path);
  if (!f) return 0;
  int w = 0, h = 0, comp = 0;
  // The last argument asks for four channels whatever the file holds, which the * 4 arithmetic
  // below relies on.
  uint8_t *px = stbi_load_from_file(f, &w, &h, &comp, 4);
  fclose(f);
  if (!px) return 0;
  // The sheet must split evenly into 26 x 26 cells. Each failure returns before g_sheet changes,
  // so a sheet loaded earlier stays in use.
  if (w < 26 || h < 26 || w % 26 || h % 26) {
    stbi_image_free(px);
    return 0;
  }
  g_sheet.assign(px, px + size_t(w) * size_t(h) * 4);
  stbi_image_free(px);
  g_sheet_w = w;
  g_cell_w = w / 26;
  g_cell_h = h / 26;
  for (int r = 0; r < 26; r++)
    for (int c = 0; c < 26; c++) {
      // One pixel with non-zero alpha is enough to count the cell as a flag.
      bool any = false;
      for (int y = 0; y < g_cell_h && !any; y++) {
        const uint8_t *row =
            &g_sheet[((size_t(r) * g_cell_h + y) * size_t(w) + size_t(c) * g_cell_w) * 4];
        for (int x = 0; x < g_cell_w && !any; x++) any = row[x * 4 + 3] != 0;
      }
      g_present[r * 26 + c] = any;
    }
  return 1;
}

int vezodo_emoji_flags_available() {
  return g_sheet.empty() ? 0 : 1;
}

int vezodo_emoji_flags_has(int first, int second) {
  int r = letter_index(first), c = letter_index(second);
  if (r < 0 || c < 0 || g_sheet.empty()) return 0;
  return g_present[r * 26 + c] ? 1 : 0;
}

// Accepts exactly two regional indicators of four UTF-8 bytes each. The last byte gives the
// letter: A9 - A6 = 3 is D, AA - A6 = 4 is E. It does not ask whether the sheet has that flag, and
// writes nothing unless both letters pass.
int vezodo_emoji_flags_code(const char *element, size_t length, char *first, char *second) {
  if (!element || length != 8) return 0;
  const auto *s = reinterpret_cast<const unsigned char *>(element);
  char letters[2];
  for (int i = 0; i < 2; i++) {
    const unsigned char *p = s + i * 4;
    if (p[0] != 0xF0 || p[1] != 0x9F || p[2] != 0x87 || p[3] < 0xA6 || p[3] > 0xBF) return 0;
    letters[i] = char('A' + (p[3] - 0xA6));
  }
  if (first) *first = letters[0];
  if (second) *second = letters[1];
  return 1;
}

int vezodo_emoji_flags_render(int first, int second, int px, VezodoEmojiBitmap *out) {
  if (!out) return 0;
  clear(out);
  if (px <= 0 || !vezodo_emoji_flags_has(first, second)) return 0;
  // The width keeps the cell's proportions, rounded to nearest: a 45 x 30 cell at px 16 gives 24.
  int w = int(double(g_cell_w) * px / g_cell_h + 0.5);
  if (w <= 0) return 0;
  // Neither index can be -1 here, since vezodo_emoji_flags_has accepted both letters.
  int r = letter_index(first), c = letter_index(second);
  const uint8_t *cell =
      &g_sheet[(size_t(r) * g_cell_h * size_t(g_sheet_w) + size_t(c) * g_cell_w) * 4];
  auto *pixels = static_cast<uint8_t *>(malloc(size_t(w) * size_t(px) * 4));
  if (!pixels) return 0;
  vezodo_emoji_box_filter(cell, g_cell_w, g_cell_h, g_sheet_w * 4, pixels, w, px);
  out->width = w;
  out->height = px;
  out->pixels = pixels;
  return 1;
}

// ---- Colour font ----

const char *vezodo_emoji_font_path() {
  if (!g.looked_up && !g.overridden) {
    g.looked_up = true;
    const char *kPath = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
    g.path = lm_file_readable(kPath) ? kPath : fontconfig_color_emoji();
  }
  // Points into g.path, so the pointer lasts only until an override replaces the string.
  return g.path.c_str();
}

// The probe's answer belongs to the old font, so it is dropped along with the face.
void vezodo_emoji_font_override(const char *path) {
  close_face();
  g.overridden = true;
  g.path = path ? path : "";
  g_probed = g_backend = false;
}

const char *vezodo_emoji_freetype_name() {
  return "freetype";
}

int vezodo_emoji_render_freetype(const char *element, size_t length, int px,
                                 VezodoEmojiBitmap *out) {
  if (!out) return 0;
  clear(out);
  if (!element || length == 0 || px <= 0 || length > 4096) return 0;
  if (!open_face()) return 0;
  hb_buffer_t *buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, element, int(length), 0, int(length));
  hb_buffer_guess_segment_properties(buf);
  hb_shape(g.hb, buf, nullptr, 0);
  unsigned count = 0;
  hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &count);
  // info and pos belong to buf, which therefore stays alive until the glyphs are drawn.
  hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, &count);
  // A code point the font lacks (glyph 0) keeps the element as text.
  bool ok = count > 0;
  long advance = 0;
  for (unsigned i = 0; ok && i < count; i++) {
    ok = info[i].codepoint != 0;
    advance += pos[i].x_advance;
  }
  const FT_Size_Metrics &m = g.face->size->metrics;
  int ascent = int(m.ascender >> 6), line_h = int((m.ascender - m.descender) >> 6);
  // Advances are in 1/64 pixel and round up: 8705 gives 137 pixels, not 136.
  int canvas_w = int((advance + 63) >> 6);
  if (!ok || line_h <= 0 || canvas_w <= 0 || canvas_w > 64 * kMaxSide) {
    hb_buffer_destroy(buf);
    return 0;
  }
  // Zeroed, so it starts fully transparent.
  std::vector<uint8_t> canvas(size_t(canvas_w) * size_t(line_h) * 4, 0);
  long pen = 0;
  for (unsigned i = 0; ok && i < count; i++) {
    if (FT_Load_Glyph(g.face, info[i].codepoint, FT_LOAD_COLOR | FT_LOAD_RENDER)) {
      ok = false;
      break;
    }
    FT_GlyphSlot slot = g.face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) {
      ok = false;
      break;
    }
    int x = int((pen + pos[i].x_offset) >> 6) + slot->bitmap_left;
    // FreeType measures up from the baseline and the canvas runs down, with the baseline at row
    // ascent: ascent 100 and bitmap_top 90 start the glyph at row 10.
    int y = ascent - int(pos[i].y_offset >> 6) - slot->bitmap_top;
    blit(slot->bitmap, x, y, canvas, canvas_w, line_h);
    pen += pos[i].x_advance;
  }
  hb_buffer_destroy(buf);
  if (!ok) return 0;
  // The line height maps to px rows; the width follows, taken up to whole pixels.
  int out_w = int(std::ceil(double(canvas_w) * px / line_h));
  if (px > kMaxSide || out_w < 1 || out_w > kMaxSide) return 0;
  // Must come before the filter, which would otherwise apply alpha to the colours twice and read
  // blue as red.
  vezodo_emoji_unpremultiply_bgra(canvas.data(), canvas.size() / 4);
  auto *pixels = static_cast<uint8_t *>(malloc(size_t(out_w) * size_t(px) * 4));
  if (!pixels) return 0;
  vezodo_emoji_box_filter(canvas.data(), canvas_w, line_h, canvas_w * 4, pixels, out_w, px);
  out->width = out_w;
  out->height = px;
  out->pixels = pixels;
  return 1;
}

// ---- Front ----

namespace {

bool probe() {
  if (!g_probed) {
    // Set before drawing, so a failed probe is not repeated for each element.
    g_probed = true;
    VezodoEmojiBitmap b;
    g_backend = vezodo_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &b) == 1;
    vezodo_emoji_free(&b);
  }
  return g_backend;
}

}  // namespace

const char *vezodo_emoji_backend_name() {
  return probe() ? vezodo_emoji_freetype_name() : "none";
}

int vezodo_emoji_backend_available() {
  return probe() ? 1 : 0;
}

int vezodo_emoji_render(const char *element, size_t length, int px, VezodoEmojiBitmap *out) {
  if (!out) return 0;
  clear(out);
  if (!element || length == 0 || px <= 0) return 0;
  char a = 0, b = 0;
  // A flag the sheet lacks falls through to the font.
  if (vezodo_emoji_flags_code(element, length, &a, &b) && vezodo_emoji_flags_has(a, b))
    return vezodo_emoji_flags_render(a, b, px, out);
  if (!probe()) return 0;
  return vezodo_emoji_render_freetype(element, length, px, out);
}

// A second call does nothing, because the first leaves pixels null.
void vezodo_emoji_free(VezodoEmojiBitmap *bitmap) {
  if (!bitmap) return;
  free(bitmap->pixels);
  clear(bitmap);
}
