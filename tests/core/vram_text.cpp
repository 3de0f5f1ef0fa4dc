/*
 * Decodes the tilemap in one function, so the joined text and the count see the same 32-character
 * rows, and a match cannot span two rows.
 */
#include "tests/core/vram_text.h"

std::vector<std::string> vram_text_rows(const u16 *vram, u32 base, int rows) {
  std::vector<std::string> out;
  for (int r = 0; r < rows; r++) {
    std::string row(32, ' ');
    for (int c = 0; c < 32; c++) {
      // The mask wraps at 32768 words: with base 0x7FF0, column 16 of row 0 reads word 0.
      u8 ch = (u8)vram[(base + (u32)r * 32 + (u32)c) & 0x7FFF];
      if (ch >= 0x20 && ch < 0x7F) row[c] = (char)ch;
    }
    out.push_back(row);
  }
  return out;
}

std::string vram_text(const u16 *vram, u32 base, int rows) {
  std::string all;
  for (const std::string &row : vram_text_rows(vram, base, rows)) {
    if (!all.empty()) all += '\n';
    all += row;
  }
  return all;
}

int vram_text_count(const u16 *vram, u32 base, int rows, const std::string &needle) {
  int n = 0;
  for (const std::string &row : vram_text_rows(vram, base, rows)) {
    for (size_t p = row.find(needle); p != std::string::npos;
         p = row.find(needle, p + needle.size()))
      n++;
  }
  return n;
}
