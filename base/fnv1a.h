// FNV-1a, the one small non-cryptographic hash of the tree: 32 bits for
// records and files, 64 bits for pictures. Pass the running value back in to
// hash data that arrives in pieces.
#pragma once

#include <cstddef>

#include "base/types.h"

constexpr u32 FNV1A32_BASIS = 0x811C9DC5u;
constexpr u32 FNV1A32_PRIME = 0x01000193u;
constexpr u64 FNV1A64_BASIS = 0xCBF29CE484222325ull;
constexpr u64 FNV1A64_PRIME = 0x100000001B3ull;

constexpr u32 fnv1a32_byte(u32 h, u8 b) {
  return (h ^ b) * FNV1A32_PRIME;
}

inline u32 fnv1a32(const void *bytes, size_t n, u32 h = FNV1A32_BASIS) {
  const u8 *p = static_cast<const u8 *>(bytes);
  for (size_t i = 0; i < n; i++) h = fnv1a32_byte(h, p[i]);
  return h;
}

inline u64 fnv1a64(const void *bytes, size_t n, u64 h = FNV1A64_BASIS) {
  const u8 *p = static_cast<const u8 *>(bytes);
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * FNV1A64_PRIME;
  return h;
}
