// Small text rules shared by every layer: white space and trimming, and the
// length of a UTF-8 sequence from its first byte. Header-only.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "base/types.h"

// White space as the classic C locale counts it (space, \t, \n, \v, \f, \r);
// bytes from 0x80 up never are, whatever the locale.
constexpr bool text_is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The text without white space at either end.
constexpr std::string_view text_trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && text_is_space(s[b])) b++;
  while (e > b && text_is_space(s[e - 1])) e--;
  return s.substr(b, e - b);
}

inline std::string text_trimmed(std::string_view s) {
  return std::string(text_trim(s));
}

// Trims a zero-terminated buffer where it is.
inline void text_trim_in_place(char *text) {
  const std::string_view t = text_trim(text);
  memmove(text, t.data(), t.size());
  text[t.size()] = 0;
}

// Bytes of the UTF-8 sequence that starts with `lead`: 1 for ASCII, 2 to 4
// for a lead byte, 0 for a byte that cannot start one (a continuation byte,
// or 0xF8 and up). Whether the continuation bytes follow is the caller's to
// check.
constexpr int utf8_lead_length(u8 lead) {
  return lead < 0x80             ? 1
         : (lead & 0xE0) == 0xC0 ? 2
         : (lead & 0xF0) == 0xE0 ? 3
         : (lead & 0xF8) == 0xF0 ? 4
                                 : 0;
}
