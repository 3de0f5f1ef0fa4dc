// The block walk that SHA-1 and SHA-256 share: whole 64-byte blocks straight
// from the input, then the padded tail (0x80, zeros, big-endian bit length) in
// one or two blocks of a local buffer, so the input is never copied.
// `total` is the length of the whole message when `data` is only its last
// part (the earlier blocks already in `state`).
#pragma once

#include <cstring>

#include "base/types.h"

template <size_t Words, typename BlockFn>
inline void hash_md_blocks(u32 (&state)[Words], const void *data, size_t len, BlockFn block,
                           u8 *out, u64 total = ~u64(0)) {
  const u8 *p = static_cast<const u8 *>(data);
  size_t whole = len & ~(size_t)63;
  for (size_t i = 0; i < whole; i += 64) block(state, p + i);

  u8 tail[128] = {};
  size_t rest = len - whole;
  if (rest) memcpy(tail, p + whole, rest);
  tail[rest] = 0x80;
  size_t tail_len = rest < 56 ? 64 : 128;
  u64 bits = (total == ~u64(0) ? (u64)len : total) * 8;
  for (int i = 0; i < 8; i++) tail[tail_len - 1 - i] = (u8)(bits >> (8 * i));
  for (size_t i = 0; i < tail_len; i += 64) block(state, tail + i);

  for (size_t i = 0; i < Words; i++) {
    out[4 * i] = (u8)(state[i] >> 24);
    out[4 * i + 1] = (u8)(state[i] >> 16);
    out[4 * i + 2] = (u8)(state[i] >> 8);
    out[4 * i + 3] = (u8)state[i];
  }
}
