/*
 * Reads player sections into a table of key codes and writes that table back as text. Parsing
 * changes only the codes that a line sets, so the caller fills in the defaults first. Sections the
 * view does not read pass through as text and come out after the players, while comments and
 * unknown keys inside player sections are not kept.
 */
#include "base/keybinds_file.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include <strings.h>

#include "base/ini_text.h"

const char *const kKeybindsFileButtonNames[kKeybindsFileButtons] = {
    "a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
    "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};

const char *const kKeybindsFileDefaultKeys[kKeybindsFileButtons] = {
    "X",  "Z",    "S",    "A",     "C", "V", "Return", "Right Shift",
    "Up", "Down", "Left", "Right", "Q", "E", "",       ""};

namespace {

// The row a section name selects, or -1.
int player_row(const std::string &name, int players) {
  // One digit only, and case counts: with two players "player2" gives row 1, while "player3" and
  // "Player1" give -1.
  if (name.size() != 7 || name.compare(0, 6, "player") != 0) return -1;
  const int n = name[6] - '0';
  return n >= 1 && n <= players ? n - 1 : -1;
}

void read_key(const IniLine &line, int lineno, int row, const KeybindsView &view,
              KeybindsFile *file) {
  if (row < 0) return;
  std::string key = line.name;
  const std::string &value = line.value;
  for (char &c : key) c = char(tolower((unsigned char)c));
  for (int b = 0; b < view.buttons; b++) {
    if (key != kKeybindsFileButtonNames[b]) continue;
    // An empty value clears the default just as "None" does; an unknown name also leaves 0 but is
    // reported.
    const u32 code = value.empty() ? 0 : view.code_of(value);
    file->codes[row][b] = code;
    if (!code && !value.empty() && strcasecmp(value.c_str(), "None") != 0 && view.unknown)
      view.unknown(lineno, value, kKeybindsFileButtonNames[b]);
    return;
  }
}

}  // namespace

void keybinds_file_parse(const std::string &text, const KeybindsView &view, KeybindsFile *file) {
  file->other.clear();
  int row = -1;
  bool keeping = false;  // inside a section of no read player
  int lineno = 0;
  for (const IniLine &line : ini_text_parse(text).lines) {
    lineno++;
    if (line.kind == IniLineKind::kSection) {
      row = player_row(line.name, view.players);
      if (row >= 0) file->named |= u8(1u << row);
      keeping = row < 0;
    }
    // The header line itself has already set keeping, so it is stored with its section. Lines
    // before the first header are neither kept nor bound.
    if (keeping) {
      file->other += line.text;
      file->other += '\n';
      continue;
    }
    if (line.kind == IniLineKind::kEntry) read_key(line, lineno, row, view, file);
  }
}

std::string keybinds_file_text(const KeybindsFile &file, const KeybindsView &view) {
  std::string text = view.header;
  char line[96];
  for (int p = 0; p < view.players; p++) {
    // Players 1 and 2 are written even without keys; their "None" lines clear the defaults again
    // on the next parse.
    bool any = p < 2 || (file.named & (1u << p));
    for (int b = 0; b < view.buttons; b++) any |= file.codes[p][b] != 0;
    if (!any) continue;
    snprintf(line, sizeof line, "[player%d]\n", p + 1);
    text += line;
    for (int b = 0; b < view.buttons; b++) {
      const char *name = file.codes[p][b] ? view.name_of(file.codes[p][b]) : "";
      snprintf(line, sizeof line, "%-7s = %s\n", kKeybindsFileButtonNames[b],
               name && *name ? name : "None");
      text += line;
    }
    text += "\n";
  }
  return text + file.other;
}
