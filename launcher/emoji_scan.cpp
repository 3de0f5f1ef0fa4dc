/*
 * Finds emoji in UTF-8 bytes by decoding code points and testing them against two sorted range
 * tables. vezodo_emoji_scan walks the text from start and asks scan_element at each position
 * whether an element begins there; on a hit it follows the joiners behind it, otherwise it steps
 * on and tries again. scan_element reads the first code point, then peeks further to see what
 * belongs to it. Lengths are bytes throughout, and 0 means no match or no more text.
 */
#include "launcher/emoji_scan.h"
#include "base/text.h"

namespace {

struct Range {
  uint32_t lo, hi;
};

// Code points shown as emoji on their own.
constexpr Range kEmojiPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},
    {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},
    {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},
    {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},
    {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
    {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Code points that are emoji only with U+FE0F right after them.
constexpr Range kTextPresentation[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},
    {0x2122, 0x2122},   {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},
    {0x2328, 0x2328},   {0x23CF, 0x23CF},   {0x23ED, 0x23EF},   {0x23F1, 0x23F2},
    {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},   {0x25B6, 0x25B6},
    {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},
    {0x2622, 0x2623},   {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},
    {0x2638, 0x263A},   {0x2640, 0x2640},   {0x2642, 0x2642},   {0x265F, 0x2660},
    {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},   {0x267B, 0x267B},
    {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1},
    {0x26C8, 0x26CD},   {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},
    {0x26E9, 0x26E9},   {0x26EB, 0x26F1},   {0x26F4, 0x26F4},   {0x26F7, 0x26F9},
    {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},   {0x270F, 0x270F},
    {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},
    {0x2763, 0x2764},   {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},
    {0x3030, 0x3030},   {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},
    {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202}, {0x1F237, 0x1F237},
};

constexpr uint32_t kVs16 = 0xFE0F, kKeycapMark = 0x20E3, kZwj = 0x200D, kCancelTag = 0xE007F;

// Tables are sorted and disjoint: a binary search finds the candidate range.
template <size_t N>
bool in_ranges(const Range (&table)[N], uint32_t cp) {
  // Ends on the first range whose hi is not below cp, or on N when cp is past the last one. In
  // kEmojiPresentation 0x231C passes over 0x231A..0x231B and lands on 0x23E9..0x23EC, whose lo is
  // above it, so the answer is false.
  size_t lo = 0, hi = N;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (table[mid].hi < cp)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < N && cp >= table[lo].lo;
}

bool is_keycap_base(uint32_t cp) {
  return cp == '#' || cp == '*' || (cp >= '0' && cp <= '9');
}
bool is_regional(uint32_t cp) {
  return cp >= 0x1F1E6 && cp <= 0x1F1FF;
}
// These five also lie inside 0x1F300..0x1F64F of kEmojiPresentation, so a skin tone with nothing
// before it is an element too.
bool is_modifier(uint32_t cp) {
  return cp >= 0x1F3FB && cp <= 0x1F3FF;
}
bool is_tag(uint32_t cp) {
  return cp >= 0xE0020 && cp <= 0xE007E;
}

bool is_cont(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The code point at p + at (0 and no bytes at the end of the text).
int peek(const unsigned char *p, size_t left, size_t at, uint32_t *cp) {
  // cp keeps its old value here, so callers must test the count before they look at the code
  // point.
  if (at >= left) return 0;
  return utf8_decode(p + at, left - at, cp);
}

}  // namespace

int utf8_decode(const unsigned char *p, size_t left, uint32_t *cp) {
  if (!p || left == 0) return 0;
  unsigned char b = p[0];
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  if ((b & 0xE0) == 0xC0 && left >= 2 && is_cont(p[1])) {
    *cp = uint32_t(b & 0x1F) << 6 | (p[1] & 0x3F);
    return 2;
  }
  if ((b & 0xF0) == 0xE0 && left >= 3 && is_cont(p[1]) && is_cont(p[2])) {
    *cp = uint32_t(b & 0x0F) << 12 | uint32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    return 3;
  }
  if ((b & 0xF8) == 0xF0 && left >= 4 && is_cont(p[1]) && is_cont(p[2]) && is_cont(p[3])) {
    *cp = uint32_t(b & 0x07) << 18 | uint32_t(p[1] & 0x3F) << 12 | uint32_t(p[2] & 0x3F) << 6 |
          (p[3] & 0x3F);
    return 4;
  }
  *cp = 0xFFFD;
  // One byte only, so the next call can pick up a good sequence right behind the damaged one.
  return 1;
}

size_t scan_element(const unsigned char *p, size_t left) {
  uint32_t x = 0, next = 0;
  int n = peek(p, left, 0, &x);
  if (n == 0) return 0;
  size_t len = size_t(n);

  // Tested before the ASCII cut-off below, as digits, # and * count only with the keycap mark. The
  // digit 1 with U+FE0F and U+20E3 is 1 + 3 + 3 = 7 bytes, without the selector 4, and alone 0.
  if (is_keycap_base(x)) {
    int k = peek(p, left, len, &next);
    if (k && next == kVs16) len += size_t(k), k = peek(p, left, len, &next);
    return k && next == kKeycapMark ? len + size_t(k) : 0;
  }
  // Plain ASCII and Latin-1 (most launcher text) start nothing else.
  if (x < 0xA9) return 0;
  // Three indicators in a row give a pair of 8 bytes and leave the third for the next scan; a lone
  // one counts as 4 bytes.
  if (is_regional(x)) {
    int k = peek(p, left, len, &next);
    return k && is_regional(next) ? len + size_t(k) : len;
  }
  if (in_ranges(kEmojiPresentation, x)) {
    int k = peek(p, left, len, &next);
    if (k && next == kVs16) len += size_t(k), k = peek(p, left, len, &next);
    if (k && is_modifier(next)) {
      // A skin tone never takes a second one; the next stands on its own.
      if (is_modifier(x)) return len;
      len += size_t(k), k = peek(p, left, len, &next);
    }
    if (k && is_tag(next)) {
      // The run is measured apart from len, so an unclosed one leaves the element as it was. A
      // flag U+1F3F4 with five tags and the cancel tag is 4 + 20 + 4 = 28 bytes.
      size_t run = len;
      while (k && is_tag(next)) run += size_t(k), k = peek(p, left, run, &next);
      // Only a run closed by the cancel tag belongs to the element.
      if (k && next == kCancelTag) len = run + size_t(k);
    }
    return len;
  }
  if (in_ranges(kTextPresentation, x)) {
    int k = peek(p, left, len, &next);
    // U+2764 alone is text and gives 0; with U+FE0F it is 3 + 3 = 6 bytes.
    if (!k || next != kVs16) return 0;
    len += size_t(k);
    k = peek(p, left, len, &next);
    if (k && is_modifier(next)) len += size_t(k);
    return len;
  }
  return 0;
}

int vezodo_emoji_scan(const char *text, size_t length, size_t start, size_t *out_offset,
                      size_t *out_length) {
  if (!text || !out_offset || !out_length) return 0;
  const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
  size_t pos = start;
  while (pos < length) {
    size_t left = length - pos;
    size_t len = scan_element(s + pos, left);
    if (len) {
      // Each round adds a joiner and the element after it: U+1F468, U+1F469 and U+1F467 joined
      // grow len from 4 to 11 to 18. A joiner with no element behind it stays outside.
      for (;;) {
        uint32_t cp = 0;
        int k = peek(s + pos, left, len, &cp);
        if (!k || cp != kZwj) break;
        size_t joined =
            len + size_t(k) < left ? scan_element(s + pos + len + k, left - len - k) : 0;
        if (!joined) break;
        len += size_t(k) + joined;
      }
      *out_offset = pos;
      *out_length = len;
      return 1;
    }
    unsigned char b = s[pos];
    size_t step = utf8_lead_length(b) > 1 ? size_t(utf8_lead_length(b)) : 1;
    // Skip a whole character only if its continuation bytes are all there; otherwise one byte, so
    // a broken lead byte cannot swallow an emoji that starts right after it.
    if (step > 1) {
      bool whole = step <= left;
      for (size_t i = 1; whole && i < step; i++) whole = is_cont(s[pos + i]);
      if (!whole) step = 1;
    }
    pos += step;
  }
  return 0;
}
