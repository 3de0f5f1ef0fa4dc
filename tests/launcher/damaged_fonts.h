// The Debian fonts the launcher uses, damaged inside their glyph data as a bad
// disk or a botched copy leaves them, each given as one of the launcher's
// font files: the same bytes every run (a zeroed block, or bytes overwritten
// from a seeded generator).
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "tests/support/scratch_dir.h"

struct DamagedFont {
  const char *what;
  int role;             // the launcher's font role: 0 main, 1 Japanese, 2 symbols
  const char *bundled;  // its file name under assets/fonts
  const char *system;   // the Debian file it is made from
  size_t at;            // the first byte that may change
  size_t count;         // bytes zeroed from `at`, or bytes overwritten past it
  uint32_t seed;        // 0: a zeroed block; else the generator's seed
  bool loads;           // FreeType still reads every glyph the launcher asks for
};

inline constexpr const char *kLatoFile = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";
inline constexpr const char *kCjkFile = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
inline constexpr const char *kSymbolsFile =
    "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf";

// Each of them stops stb_truetype (an assertion or a stray read).
inline const DamagedFont kDamagedFonts[] = {
    {"Lato, 4 KiB zeroed at 64 KiB (glyph outlines)", 0, "LatoLatin-Regular.ttf", kLatoFile, 65536,
     4096, 0, true},
    {"Lato, 2,000 random bytes past byte 400", 0, "LatoLatin-Regular.ttf", kLatoFile, 400, 2000, 1,
     false},
    {"Noto Sans CJK, 2,000 random bytes past byte 400", 1, "NotoSansJP-Subset.ttf", kCjkFile, 400,
     2000, 1, false},
    {"Noto Sans CJK, 200 random bytes past its character map", 1, "NotoSansJP-Subset.ttf", kCjkFile,
     16566624, 200, 3, true},
    {"Noto Sans Symbols 2, 2,000 random bytes past byte 400", 2, "NotoSansSymbols2-Regular.ttf",
     kSymbolsFile, 400, 2000, 1, false},
    {"Noto Sans Symbols 2, 200 random bytes past byte 400", 2, "NotoSansSymbols2-Regular.ttf",
     kSymbolsFile, 400, 200, 5, false},
};

inline std::string damaged_font_bytes(const DamagedFont &d) {
  std::string bytes = read_text(d.system);
  if (bytes.size() < d.at + d.count) return "";
  if (d.seed == 0) {
    bytes.replace(d.at, d.count, d.count, '\0');
  } else {
    // The generator's own output (its distributions differ between
    // libraries).
    std::mt19937 random(d.seed);
    for (size_t i = 0; i < d.count; i++) {
      const size_t where = d.at + random() % (bytes.size() - d.at);
      bytes[where] = char(random() >> 24);
    }
  }
  return bytes;
}
