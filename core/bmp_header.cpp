/*
 * Fills in a fixed 54-byte bitmap header, little-endian, for pixel data that follows it directly.
 */
#include "core/bmp_header.h"

#include <cstring>

#include "base/bytes.h"

void bmp_header(u8 out[kBmpHeaderSize], u32 width, i32 height, u16 bits_per_pixel, BmpRows rows) {
  const u32 h = height > 0 ? u32(height) : 0;
  // Rounds the row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, giving 12 bytes.
  const u32 row = (width * bits_per_pixel + 31) / 32 * 4;
  const u32 image = row * h;
  memset(out, 0, kBmpHeaderSize);
  out[0] = 'B';
  out[1] = 'M';
  put_le32(out + 2, kBmpHeaderSize + image);
  put_le32(out + 10, kBmpHeaderSize);
  put_le32(out + 14, 40);  // the info header's own size
  put_le32(out + 18, width);
  put_le32(out + 22, rows == BmpRows::kTopDown ? u32(-i32(h)) : h);
  put_le16(out + 26, 1);  // colour planes
  put_le16(out + 28, bits_per_pixel);
  put_le32(out + 34, image);
}
