// The translation state and the table format it is loaded from. The table
// looks like TOML arrays of tables but is read by rules of its own: [[glyph]],
// [[rom_patch]], [[ram_patch]] (also [[entry]] and [[glyph_label]]) and
// [[vram_patch]] sections, quoted strings, bare numbers and quoted hex byte
// strings; almost every error in a table is ignored without a message.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/types.h"

namespace Korvane::xlate {

// One character of the game's text encoding.
struct Glyph {
  std::string text;   // the character, UTF-8
  std::string bytes;  // the game's code for it
};

// One text site.
struct Patch {
  std::string section;  // the header that made it
  u32 address = 0;      // ROM offset, work-RAM address or video-memory byte address
  std::string source;   // the untranslated bytes; empty: never applied
  std::map<std::string, std::string> bytes_by_language;  // from "<lang>_hex" keys
  std::map<std::string, std::string> text_by_language;   // from every other key
  u32 guard_address = 0;
  std::string guard_bytes;  // video memory only: must stand at guard_address
};

struct State {
  std::string table_path;
  std::string default_language = "en";
  std::string language = "off";
  std::map<std::string, std::string> fallbacks;
  std::string last_error;
  std::vector<Glyph> glyphs;
  std::vector<Patch> rom_patches;
  std::vector<Patch> ram_patches;
  std::vector<Patch> vram_patches;
  bool enabled = false;
  bool rom_dirty = true;
  bool vram_dirty = true;
  u64 ram_applies = 0;
  u64 rom_applies = 0;
  u64 vram_applies = 0;
};

// The one state, created on first use.
State &state();

// Appends the table's records to the state; false with the error text set
// when the file cannot be opened or holds a line that is neither a header
// nor a key and value.
bool parse_table(const std::string &path, State &st, std::string &error);
bool parse_table_text(const std::string &text, State &st, std::string &error);
bool parse_hex(const std::string &value, std::string &out);
bool parse_u32(const std::string &value, u32 &out);

std::vector<std::string> language_chain(const State &st, const std::string &language);
bool encode_text(const State &st, const std::string &text, std::string &out, std::string &error);

}  // namespace Korvane::xlate
