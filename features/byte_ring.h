// The pieces the replay and trace writers share: copies into and out of a
// byte ring that wrap at its end, and an error latch that keeps the first
// error a writer met.
#pragma once

#include <atomic>
#include <cstring>

#include "base/types.h"

inline void byte_ring_copy_in(u8 *ring, u32 size, u32 pos, const void *src, u32 n) {
  const u32 first = size - pos < n ? size - pos : n;
  memcpy(ring + pos, src, first);
  if (n > first) memcpy(ring, static_cast<const u8 *>(src) + first, n - first);
}

inline void byte_ring_copy_out(const u8 *ring, u32 size, u32 pos, void *dst, u32 n) {
  const u32 first = size - pos < n ? size - pos : n;
  memcpy(dst, ring + pos, first);
  if (n > first) memcpy(static_cast<u8 *>(dst) + first, ring, n - first);
}

// Stores `code` unless an error (non-zero) is already there.
inline void error_latch(std::atomic<u32> &error, u32 code) {
  u32 none = 0;
  error.compare_exchange_strong(none, code);
}
