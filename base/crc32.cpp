#include "base/crc32.h"

#include <array>

namespace {

using SliceTables = std::array<std::array<u32, 256>, 8>;

constexpr SliceTables make_slices() {
  SliceTables t{};
  for (u32 i = 0; i < 256; i++) {
    u32 c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  for (u32 i = 0; i < 256; i++)
    for (int s = 1; s < 8; s++) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  return t;
}

constexpr SliceTables s_slices = make_slices();

}  // namespace

u32 crc32_update(u32 crc, const void *data, u64 len) {
  const u8 *p = static_cast<const u8 *>(data);
  while (len >= 8) {
    u32 lo = crc ^ ((u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24);
    u32 hi = (u32)p[4] | (u32)p[5] << 8 | (u32)p[6] << 16 | (u32)p[7] << 24;
    crc = s_slices[7][lo & 0xFF] ^ s_slices[6][(lo >> 8) & 0xFF] ^ s_slices[5][(lo >> 16) & 0xFF] ^
          s_slices[4][lo >> 24] ^ s_slices[3][hi & 0xFF] ^ s_slices[2][(hi >> 8) & 0xFF] ^
          s_slices[1][(hi >> 16) & 0xFF] ^ s_slices[0][hi >> 24];
    p += 8;
    len -= 8;
  }
  while (len--) crc = (crc >> 8) ^ s_slices[0][(crc ^ *p++) & 0xFF];
  return crc;
}

u32 crc32_compute(const void *data, u64 len) {
  return ~crc32_update(0xFFFFFFFFu, data, len);
}
