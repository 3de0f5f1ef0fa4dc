// Where the launcher's font files are (beside the program first, then the
// Debian font packages by path, then fontconfig by family name), which of
// them can be loaded, and the atlas builder that reads them.
#pragma once

#include <cstddef>
#include <string>

#include <imgui.h>

enum LauncherFontRole {
  kFontMain,     // Latin text (Lato)
  kFontCjk,      // Japanese titles (Noto Sans CJK when installed)
  kFontSymbols,  // arrows, shapes and dingbats (Noto Sans Symbols 2)
  kFontEmoji,    // monochrome emoji (Noto Emoji when installed)
  kFontRoleCount,
};

struct LauncherFontFiles {
  std::string path[kFontRoleCount];  // empty when not found
};

// Looks each role up once.
LauncherFontFiles launcher_find_fonts();
// The bytes of a font file the atlas can be built from, in memory the atlas
// takes over (IM_ALLOC), with their count in *size; or null: a regular file
// whose first face's table directory and tables lie inside it, which
// FreeType opens with a Unicode character map and a line height, and whose
// glyph for every character of the ranges (null: U+0020-U+00FF) that it maps
// loads as an outline, at least one. A file that is not is skipped (the
// built-in font stands in for the main one). The glyphs are proved once per
// path and ranges; each atlas reads the file again and frees its bytes.
unsigned char *launcher_font_file(const std::string &path, const ImWchar *ranges, int *size);
// Whether launcher_font_file gives the file's bytes.
bool launcher_font_file_loads(const std::string &path, const ImWchar *ranges = nullptr);
// The pure part: the directory of the first face and every table it names
// lie inside the bytes.
bool launcher_font_tables_inside(const unsigned char *data, size_t size);
// Builds an atlas with FreeType reading and drawing the glyphs, in the sizes,
// places and advances ImGui's stb_truetype builder gives them: that builder
// follows offsets in a font unchecked and stops the program on glyph data it
// does not expect.
const ImFontBuilderIO *launcher_font_builder();
// The pure part: the first candidate that is a readable file.
std::string launcher_first_readable(const char *const *candidates, int count);
