#include "tests/fuzz/picture_fuzz_target.h"

#include <cstdio>
#include <vector>

#include "base/bytes.h"
#include "features/snes_overlay_draw.h"
#include "features/snes_savestate_menu.h"
#include "launcher/picture_decode.h"

int twk_picture_fuzz_one(const u8 *data, size_t size) {
  // The launcher's limits, with fewer pixels so that each input stays quick.
  PictureLimits limits;
  limits.max_pixels = 4u << 20;
  limits.bmp = true;  // the shader presets' lookup images
  Picture picture;
  if (!picture_decode(data, size, &picture, nullptr, limits)) return 0;
  // Every byte the decoder claims to have written is read.
  u32 sum = 0;
  const size_t bytes = size_t(picture.width) * size_t(picture.height) * 4;
  for (size_t i = 0; i < bytes; i++) sum += picture.pixels[i];
  picture_free(&picture);
  // 4 Mi pixels of 255 never add up to this; the result keeps the loop.
  return sum == 0xFFFFFFFFu ? 0 : 1;
}

int twk_thumbnail_fuzz_one(const u8 *data, size_t size) {
  static u32 thumb[SNES_THUMB_W * SNES_THUMB_H];
  static u32 panel[256 * 224];
  if (!snes_savestate_thumb_parse(data, size, thumb)) return 0;
  snes_ovl_draw_thumb(panel, 256, 224, 8, 8, 120, 100, thumb);
  return 1;
}

namespace {

bool write_bytes(const std::string &path, const std::vector<u8> &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return (fclose(f) == 0) && ok;
}

std::vector<u8> thumbnail(u32 width, u32 height, u32 pixel) {
  std::vector<u8> bytes(12 + size_t(SNES_THUMB_W) * SNES_THUMB_H * 4);
  put_le32(bytes.data(), SNES_THUMB_MAGIC);
  put_le32(bytes.data() + 4, width);
  put_le32(bytes.data() + 8, height);
  for (size_t i = 12; i + 4 <= bytes.size(); i += 4) put_le32(bytes.data() + i, pixel + u32(i));
  return bytes;
}

}  // namespace

bool twk_thumbnail_fuzz_write_seeds(const std::string &dir) {
  return write_bytes(dir + "/thumb-whole", thumbnail(SNES_THUMB_W, SNES_THUMB_H, 0xFF102030u)) &&
         write_bytes(dir + "/thumb-clear", thumbnail(SNES_THUMB_W, SNES_THUMB_H, 0)) &&
         write_bytes(dir + "/thumb-wrong-size", thumbnail(256, 224, 0xFF000000u));
}
