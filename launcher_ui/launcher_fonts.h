// Where the launcher's font files are: beside the program first, then the
// Debian font packages by path, then fontconfig by family name.
#pragma once

#include <cstddef>
#include <string>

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
// True when the file is a font the atlas can be built from (a regular file
// whose font tables parse); a file that is not is skipped.
bool launcher_font_file_loads(const std::string &path);
// The pure part: the directory of the first face and every table it names
// lie inside the bytes, and the parser accepts the face.
bool launcher_font_tables_inside(const unsigned char *data, size_t size);
// The pure part: the first candidate that is a readable file.
std::string launcher_first_readable(const char *const *candidates, int count);
