// Little-endian byte order for the fixed layouts this program reads and
// writes: snapshot records, BMP and WAV headers, ROM headers and blobs.
#pragma once

#include <vector>

#include "base/types.h"

inline u16 get_le16(const u8 *p) {
  return u16(p[0] | p[1] << 8);
}
inline u32 get_le32(const u8 *p) {
  return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}
inline u64 get_le64(const u8 *p) {
  return u64(get_le32(p)) | u64(get_le32(p + 4)) << 32;
}
// A number of n bytes (1 to 4).
inline u32 get_le(const u8 *p, int n) {
  u32 v = 0;
  for (int i = 0; i < n; i++) v |= u32(p[i]) << (8 * i);
  return v;
}

inline void put_le16(u8 *p, u16 v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
}
inline void put_le32(u8 *p, u32 v) {
  put_le16(p, u16(v));
  put_le16(p + 2, u16(v >> 16));
}
inline void put_le64(u8 *p, u64 v) {
  put_le32(p, u32(v));
  put_le32(p + 4, u32(v >> 32));
}

inline void append_le16(std::vector<u8> *out, u16 v) {
  out->push_back(u8(v));
  out->push_back(u8(v >> 8));
}
inline void append_le32(std::vector<u8> *out, u32 v) {
  append_le16(out, u16(v));
  append_le16(out, u16(v >> 16));
}
