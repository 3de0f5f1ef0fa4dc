// Pictures for the launcher: decoding to RGBA, GL textures with an optional
// colour key, and PNG screenshots of the frame just drawn.
#include <GL/gl.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A private copy of the PNG writer for screenshots of our own frames. Pictures
// are read through launcher/picture_decode.h: cover art and package pictures
// are files the program did not write.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "base/text.h"
#include "launcher/launcher_platform.h"
#include "launcher/picture_decode.h"

namespace {

// Clears the record first, so a null or empty path or a failed decode leaves name 0 behind. A
// negative tolerance means no colour key. A GL context must be current.
void load_texture(LauncherTexture *out, const char *path, int tolerance,
                  u64 max_pixels = PictureLimits().max_pixels) {
  if (!out) return;
  *out = {};
  if (!path || !*path) return;
  // Starts at 0 because a query that writes nothing must still give launcher_texture_limits a
  // defined value.
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  // A picture that does not decode says nothing: the caller sees none.
  Picture picture;
  if (!picture_load_file(path, &picture, nullptr, launcher_texture_limits(max_size, max_pixels)))
    return;
  const int w = picture.width, h = picture.height;
  // Keyed before the upload, since the texture takes a copy of these pixels and the buffer is
  // freed below.
  if (tolerance >= 0) launcher_colorkey_rgba(picture.pixels, w, h, tolerance);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // GL's default minifying filter expects mipmaps; with only level 0 uploaded the texture would be
  // incomplete without this.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, picture.pixels);
  glBindTexture(GL_TEXTURE_2D, 0);
  picture_free(&picture);
  *out = {u32(name), w, h};
}

struct PngSink {
  FILE *file;
  bool failed;
};

// The PNG writer's callback returns nothing, so a short write is remembered in the sink for
// launcher_capture_png to check.
void write_to_file(void *context, void *data, int size) {
  PngSink *sink = (PngSink *)context;
  if (fwrite(data, 1, size_t(size), sink->file) != size_t(size)) sink->failed = true;
}

}  // namespace

PictureLimits launcher_texture_limits(int max_texture_size, u64 max_pixels) {
  PictureLimits limits;
  if (max_pixels < limits.max_pixels) limits.max_pixels = max_pixels;
  // The side is the GPU's to limit; without its answer the pixels alone are.
  limits.max_side = max_texture_size > 0 ? max_texture_size : INT_MAX;
  return limits;
}

// On success the caller owns the pixels and releases them with launcher_image_free; on failure
// width and height stay unwritten.
u8 *launcher_image_load_rgba(const char *path, int *width, int *height) {
  if (!path || !*path) return nullptr;
  Picture picture;
  if (!picture_load_file(path, &picture, nullptr)) return nullptr;
  if (width) *width = picture.width;
  if (height) *height = picture.height;
  return picture.pixels;
}

void launcher_image_free(u8 *pixels) {
  Picture picture;
  picture.pixels = pixels;
  picture_free(&picture);
}

// The first pixel gives the key, and a pixel's distance is its largest channel difference. With
// key (255, 0, 255), pixel (250, 8, 255) differs by 5, 8 and 0, so tolerance 8 clears its alpha
// and tolerance 7 keeps it. Matches turn transparent wherever they lie, not just at the border.
void launcher_colorkey_rgba(u8 *pixels, int width, int height, int tolerance) {
  if (!pixels || width < 1 || height < 1) return;
  if (tolerance < 0) tolerance = 0;
  int kr = pixels[0], kg = pixels[1], kb = pixels[2];
  size_t count = size_t(width) * size_t(height);
  for (size_t i = 0; i < count; i++) {
    u8 *p = pixels + 4 * i;
    int d = abs(p[0] - kr);
    int dg = abs(p[1] - kg), db = abs(p[2] - kb);
    if (dg > d) d = dg;
    if (db > d) d = db;
    if (d <= tolerance) p[3] = 0;
  }
}

void launcher_texture_load(LauncherTexture *out, const char *path) {
  load_texture(out, path, -1);
}

void launcher_texture_load_within(LauncherTexture *out, const char *path, u64 max_pixels) {
  load_texture(out, path, -1, max_pixels);
}

void launcher_texture_load_colorkey(LauncherTexture *out, const char *path, int tolerance) {
  // Below zero load_texture would skip the key, so a negative tolerance becomes an exact match.
  load_texture(out, path, tolerance < 0 ? 0 : tolerance);
}

void launcher_texture_free(LauncherTexture *t) {
  if (!t || !t->name) return;
  GLuint name = t->name;
  glDeleteTextures(1, &name);
  t->name = 0;
}

bool launcher_capture_png(const char *path, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  size_t row = size_t(width) * 3;
  u8 *pixels = (u8 *)malloc(size_t(width) * size_t(height) * 4);
  bool ok = pixels != nullptr;
  if (ok) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    size_t count = size_t(width) * size_t(height);
    // Packs RGBA to RGB in place: pixel 1 moves from byte 4 to byte 3 and overlaps itself, hence
    // memmove. Going upward never overwrites a pixel not yet read.
    for (size_t i = 0; i < count; i++) memmove(pixels + 3 * i, pixels + 4 * i, 3);
    u8 *tmp = (u8 *)malloc(row);
    ok = tmp != nullptr;
    // GL delivers the bottom row first, PNG wants the top one. At height 5 two pairs swap and row
    // 2 stays.
    for (int y = 0; ok && y < height / 2; y++) {
      u8 *a = pixels + size_t(y) * row, *b = pixels + size_t(height - 1 - y) * row;
      memcpy(tmp, a, row);
      memcpy(a, b, row);
      memcpy(b, tmp, row);
    }
    free(tmp);
  }
  PngSink sink = {ok ? fopen(path, "wb") : nullptr, false};
  ok = sink.file != nullptr;
  if (ok)
    ok = stbi_write_png_to_func(write_to_file, &sink, width, height, 3, pixels, int(row)) != 0;
  // fclose comes first in the chain so the file is closed even after a failed encode; its result
  // catches buffered bytes that could not be written.
  if (sink.file) ok = (fclose(sink.file) == 0) && ok && !sink.failed;
  free(pixels);
  // The script's file name, as any name, may hold control bytes.
  if (ok)
    fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", terminal_escaped(path).c_str(), width, height);
  else
    fprintf(stderr, "[dbg] shot FAILED -> %s\n", terminal_escaped(path).c_str());
  return ok;
}
