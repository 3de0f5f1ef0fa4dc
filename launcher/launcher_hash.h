// The launcher's hashes: CRC-32 (ISO-HDLC), SHA-1 and SHA-256 of one buffer.
// They are the host's implementations under the launcher's names, so the game
// layer and the launcher share one tested copy.
#pragma once

#include "base/hex.h"
#include "base/types.h"
#include "base/crc32.h"
#include "base/sha1.h"
#include "base/sha256.h"

inline u32 pravik_crc32_compute(const void *data, u64 len) {
  return len ? crc32_compute(data, len) : 0;
}
inline void pravik_sha256_compute(const void *data, u64 len, u8 out[32]) {
  sha256_compute(data, size_t(len), out);
}
inline void pravik_sha1_compute(const void *data, u64 len, u8 out[20]) {
  snes_sha1_compute(data, size_t(len), out);
}
// 40 lower-case hex digits and a terminating zero.
inline void pravik_sha1_hex(const u8 digest[20], char out[41]) {
  hex_lower(digest, 20, out);
}
