// Colour pictures of emoji elements for the font atlas: country flags from the
// launcher's flag sheet ("assets/img/flags.png", 26 x 26 cells, the first
// letter picks the row), everything else from the colour emoji font through
// FreeType and HarfBuzz. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Straight (not premultiplied) RGBA, width x height x 4 bytes; the caller
// releases the pixels with vezodo_emoji_free.
struct VezodoEmojiBitmap {
  int32_t width;
  int32_t height;
  uint8_t *pixels;
};

// 1 with a filled bitmap, or 0 (bitmap cleared).
int vezodo_emoji_render(const char *element, size_t length, int px, VezodoEmojiBitmap *out);
void vezodo_emoji_free(VezodoEmojiBitmap *bitmap);
// "freetype" when the colour font draws, else "none" (probed once).
const char *vezodo_emoji_backend_name();
int vezodo_emoji_backend_available();

// The colour font path: the element shaped with HarfBuzz, its glyphs drawn
// with FT_LOAD_COLOR at the font's strike and box-filtered to px rows.
int vezodo_emoji_render_freetype(const char *element, size_t length, int px,
                                 VezodoEmojiBitmap *out);
const char *vezodo_emoji_freetype_name();
// The colour emoji font file: the Debian package's path, then fontconfig;
// empty when neither has one (nothing is printed).
const char *vezodo_emoji_font_path();
// Uses this font file instead of the one looked up (tests; null or "" means
// no font). Resets the one-time probe.
void vezodo_emoji_font_override(const char *path);

int vezodo_emoji_flags_load(const char *path);
int vezodo_emoji_flags_available();
int vezodo_emoji_flags_has(int first, int second);
int vezodo_emoji_flags_code(const char *element, size_t length, char *first, char *second);
int vezodo_emoji_flags_render(int first, int second, int px, VezodoEmojiBitmap *out);

// Premultiplied BGRA to straight RGBA in place: with alpha 0 or 255 only blue
// and red swap; otherwise each colour becomes min(255, c * 255 / alpha).
void vezodo_emoji_unpremultiply_bgra(uint8_t *pixels, size_t count);
// Shrinks a straight-RGBA picture to out_w x out_h: each output pixel is the
// alpha-weighted mean of its box of source pixels.
void vezodo_emoji_box_filter(const uint8_t *src, int src_w, int src_h, int src_stride, uint8_t *dst,
                             int out_w, int out_h);
