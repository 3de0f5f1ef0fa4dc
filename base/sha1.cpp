/*
 * Computes SHA-1: the entry point seeds five state words and hands them, with the block function,
 * to the shared block driver. Each block call updates the state in place, so blocks must go in
 * order.
 */
#include "base/sha1.h"

#include "base/hash_blocks.h"

namespace {

inline u32 rotl(u32 x, int n) {
  // n must stay within 1 to 31, since a shift by 32 is undefined; the calls here use 1, 5 and 30.
  return (x << n) | (x >> (32 - n));
}

}  // namespace

void sha1_block(u32 state[5], const u8 block[64]) {
  u32 w[80];
  // Words are read big-endian: bytes 01 02 03 04 give 0x01020304.
  for (int i = 0; i < 16; i++)
    w[i] = (u32)block[4 * i] << 24 | (u32)block[4 * i + 1] << 16 | (u32)block[4 * i + 2] << 8 |
           (u32)block[4 * i + 3];
  for (int i = 16; i < 80; i++) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  u32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; i++) {
    u32 f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5a827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ed9eba1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8f1bbcdc;
    } else {
      f = b ^ c ^ d;
      k = 0xca62c1d6;
    }
    u32 t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

void snes_sha1_compute(const void *data, size_t len, u8 out[20]) {
  u32 state[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
  hash_md_blocks(state, data, len, sha1_block, out);
}
