// Hex text of bytes, the one way for every layer: digests, file names,
// escapes. Header-only and allocation-free, so a signal handler may use the
// digit tables too.
#pragma once

#include <cstddef>
#include <cstring>

#include "base/types.h"

inline constexpr char HEX_DIGITS_LOWER[] = "0123456789abcdef";
inline constexpr char HEX_DIGITS_UPPER[] = "0123456789ABCDEF";

// Lower-case hex text of bytes: 2 * n digits and a terminating zero.
inline void hex_lower(const u8 *bytes, size_t n, char *out) {
  for (size_t i = 0; i < n; i++) {
    out[2 * i] = HEX_DIGITS_LOWER[bytes[i] >> 4];
    out[2 * i + 1] = HEX_DIGITS_LOWER[bytes[i] & 15];
  }
  out[2 * n] = 0;
}

// The value of one hex digit (either case), or -1.
constexpr int hex_digit_value(char c) {
  return (c >= '0' && c <= '9')   ? c - '0'
         : (c >= 'a' && c <= 'f') ? c - 'a' + 10
         : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                  : -1;
}

// Decodes exactly 2 * n hex digits (either case) into n bytes; false, with
// out untouched, for any other text.
inline bool hex_decode(const char *text, u8 *out, size_t n) {
  if (!text || strlen(text) != 2 * n) return false;
  for (size_t i = 0; i < 2 * n; i++)
    if (hex_digit_value(text[i]) < 0) return false;
  for (size_t i = 0; i < n; i++)
    out[i] = u8(hex_digit_value(text[2 * i]) << 4 | hex_digit_value(text[2 * i + 1]));
  return true;
}
