// Small text rules shared by every layer: white space and trimming, UTF-8
// sequences, and the inside of a JSON string. Header-only; the per-character
// functions allocate nothing, so a signal handler may use them too.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/hex.h"
#include "base/types.h"

// White space as the classic C locale counts it (space, \t, \n, \v, \f, \r);
// bytes from 0x80 up never are, whatever the locale.
constexpr bool text_is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// A control character: a byte below 0x20 (line breaks and tabs among them)
// or DEL.
constexpr bool text_is_control(char c) {
  return u8(c) < 0x20 || c == 0x7F;
}

// Whether a text cannot be kept as one line of a file: it holds a line
// feed, or ends in a carriage return, which a reader drops with the line's
// end. Any other byte (a tab, an escape) reads back as it was written.
constexpr bool text_breaks_line(std::string_view s) {
  return s.find('\n') != std::string_view::npos || (!s.empty() && s.back() == '\r');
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

// A blank inside a line: a space or a tab.
constexpr bool text_is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The next word of *rest, leading blanks skipped: a text in double quotes
// runs to the next '"' (or to the end when there is none), any other to the
// next blank. *rest goes on after the mark that ended the word and the
// blanks after it.
constexpr std::string_view text_next_possibly_quoted(std::string_view *rest) {
  const std::string_view s = *rest;
  size_t at = 0;
  while (at < s.size() && text_is_blank(s[at])) at++;
  const bool quoted = at < s.size() && s[at] == '"';
  const size_t start = quoted ? at + 1 : at;
  size_t end = start;
  while (end < s.size() && (quoted ? s[end] != '"' : !text_is_blank(s[end]))) end++;
  size_t next = end < s.size() ? end + 1 : end;
  while (next < s.size() && text_is_blank(s[next])) next++;
  *rest = s.substr(next);
  return s.substr(start, end - start);
}

// ASCII letters compared without regard to case; every other byte as it is.
constexpr char text_ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

constexpr bool text_equal_no_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (text_ascii_lower(a[i]) != text_ascii_lower(b[i])) return false;
  return true;
}

constexpr bool text_starts_no_case(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text_equal_no_case(s.substr(0, prefix.size()), prefix);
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

// Bytes of the well-formed UTF-8 sequence at p, of which n are there: 1 to
// 4, or 0 when the bytes do not make one (a stray continuation byte, a cut
// or over-long sequence, a surrogate, or past U+10FFFF).
constexpr size_t utf8_sequence_length(const u8 *p, size_t n) {
  if (n == 0) return 0;
  const size_t len = size_t(utf8_lead_length(p[0]));
  if (len == 0 || len > n) return 0;
  if (len == 1) return 1;
  for (size_t k = 1; k < len; k++)
    if ((p[k] & 0xC0) != 0x80) return 0;
  // The second byte's range rules out over-long forms, surrogates and
  // values past U+10FFFF.
  const u8 lead = p[0], second = p[1];
  if (len == 2) return lead >= 0xC2 ? 2 : 0;
  if (len == 3) return (lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ? 0 : 3;
  return lead > 0xF4 || (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90) ? 0 : 4;
}

// Where the text stops being well-formed UTF-8: the offset of the first byte
// that starts no sequence (utf8_sequence_length), or npos when it all is.
inline size_t utf8_first_invalid(std::string_view text) {
  const u8 *p = reinterpret_cast<const u8 *>(text.data());
  for (size_t i = 0; i < text.size();) {
    const size_t len = p[i] < 0x80 ? 1 : utf8_sequence_length(p + i, text.size() - i);
    if (len == 0) return i;
    i += len;
  }
  return std::string_view::npos;
}

// Longest form one character takes inside a JSON string ("\u00XX").
constexpr size_t kJsonEscapeMax = 6;

// The JSON string form of the character at text, of which n > 0 bytes are
// there, into out (at most kJsonEscapeMax bytes, not terminated); returns
// the bytes written and sets *used to the input bytes taken. A quote and a
// backslash get a backslash, tab, line feed and carriage return become \t,
// \n and \r, other bytes below 0x20 become \u00xx, a well-formed UTF-8
// sequence stays as it is and any other byte becomes \ufffd, so that what
// is written is always valid JSON.
inline size_t json_escape_char(const char *text, size_t n, char *out, size_t *used) {
  const u8 c = u8(text[0]);
  *used = 1;
  const char simple = c == '"'    ? '"'
                      : c == '\\' ? '\\'
                      : c == '\t' ? 't'
                      : c == '\n' ? 'n'
                      : c == '\r' ? 'r'
                                  : 0;
  if (simple) {
    out[0] = '\\';
    out[1] = simple;
    return 2;
  }
  if (c < 0x20) {
    const char form[] = {'\\', 'u', '0', '0', HEX_DIGITS_LOWER[c >> 4], HEX_DIGITS_LOWER[c & 15]};
    for (size_t i = 0; i < kJsonEscapeMax; i++) out[i] = form[i];
    return kJsonEscapeMax;
  }
  const size_t len = utf8_sequence_length(reinterpret_cast<const u8 *>(text), n);
  if (len == 0) {
    const char form[] = {'\\', 'u', 'f', 'f', 'f', 'd'};
    for (size_t i = 0; i < kJsonEscapeMax; i++) out[i] = form[i];
    return kJsonEscapeMax;
  }
  for (size_t i = 0; i < len; i++) out[i] = text[i];
  *used = len;
  return len;
}

// The text as the inside of a JSON string (see json_escape_char).
inline std::string json_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  char form[kJsonEscapeMax];
  for (size_t i = 0, used = 0; i < text.size(); i += used)
    out.append(form, json_escape_char(text.data() + i, text.size() - i, form, &used));
  return out;
}

// What printf would print for the format and its arguments, whole: a
// message that names a file or quotes a player's text is never cut.
inline std::string text_vformat(const char *fmt, va_list ap) {
  va_list count;
  va_copy(count, ap);
  const int n = vsnprintf(nullptr, 0, fmt, count);
  va_end(count);
  if (n <= 0) return std::string();
  std::string out(size_t(n), '\0');
  vsnprintf(out.data(), size_t(n) + 1, fmt, ap);
  return out;
}

__attribute__((format(printf, 1, 2))) inline std::string text_format(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string out = text_vformat(fmt, ap);
  va_end(ap);
  return out;
}

// The text for a line of the terminal: every control byte escaped (\t, \n
// and \r in their short forms, the others and DEL as \u00XX), so that no
// control byte of a file's text reaches the terminal; every other byte,
// quotes, backslashes and bytes that are no UTF-8 included, as it stands.
inline std::string terminal_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (text_is_control(ch)) {
      static constexpr char kDigits[] = "0123456789abcdef";
      out += "\\u00";
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// The decimal number that starts the text, as strtol reads it (no number:
// 0), held within lo..hi as the whole number it is: one past the range of
// int is the nearer bound, never a wrapped value.
inline int text_int_clamped(const char *text, int lo, int hi) {
  const long n = strtol(text, nullptr, 10);
  return int(n < lo ? lo : n > hi ? hi : n);
}

// A text of several lines for the terminal: each line escaped as
// terminal_escaped does, the line feeds between them kept.
inline std::string terminal_escaped_lines(std::string_view text) {
  std::string out;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    out += terminal_escaped(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

// The text with its lines broken at spaces so that none is longer than
// `columns` characters (UTF-8 sequences count as one), for a box that does
// not wrap what it shows. A word longer than a line (a path) is cut at the
// line's end, between characters. Line breaks already there stay; the
// spaces a break replaces are dropped.
inline std::string text_wrapped(std::string_view text, size_t columns) {
  if (columns == 0) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / columns + 1);
  // Characters on the line being built, and where its last space is in out.
  size_t line = 0, space = std::string::npos, after_space = 0;
  for (size_t i = 0; i < text.size();) {
    const u8 c = u8(text[i]);
    if (c == '\n') {
      out += '\n';
      line = 0;
      space = std::string::npos;
      i++;
      continue;
    }
    size_t len = c < 0x80 ? 1
                          : utf8_sequence_length(reinterpret_cast<const u8 *>(text.data()) + i,
                                                 text.size() - i);
    if (len == 0) len = 1;
    if (line == columns) {
      if (c == ' ') {
        // A space at the line's end is where it breaks.
        out += '\n';
        line = 0;
        space = std::string::npos;
        i++;
        continue;
      }
      if (space != std::string::npos) {
        // Move the last word to the next line.
        out[space] = '\n';
        line -= after_space;
      } else {
        out += '\n';
        line = 0;
      }
      space = std::string::npos;
    }
    if (c == ' ') {
      space = out.size();
      after_space = line + 1;
    }
    out.append(text.data() + i, len);
    line++;
    i += len;
  }
  return out;
}
