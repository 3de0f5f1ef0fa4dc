// "keybinds.ini", the keyboard keys of each player, kept as key names: the
// one reader and writer under the game's view of it (twelve buttons, eight
// players) and the launcher's (sixteen buttons, two players). The key names
// are the caller's (SDL scancode names through its own keyboard layer).
#pragma once

#include <string>

#include "base/types.h"

constexpr int kKeybindsFilePlayers = 8;
constexpr int kKeybindsFileButtons = 16;

// Button names in file order: "a" "b" "x" "y" "l" "r" "start" "select" "up"
// "down" "left" "right", then the deeper set "l2" "r2" "l3" "r3".
extern const char *const kKeybindsFileButtonNames[kKeybindsFileButtons];
// The keys players 1 and 2 start with, by button in file order ("" for none):
// X Z S A C V Return "Right Shift" and the arrows, then Q and E on l2 and r2.
// The game's pad, the launcher's store and config.ini's seat 1 all read it.
extern const char *const kKeybindsFileDefaultKeys[kKeybindsFileButtons];

struct KeybindsFile {
  u32 codes[kKeybindsFilePlayers][kKeybindsFileButtons] = {};
  u8 named = 0;       // bit p: the file has a [player<p+1>] section of a read player
  std::string other;  // sections of no read player, verbatim and whole
};

struct KeybindsView {
  int players;                              // [player1] .. [player<players>] are read and written
  int buttons;                              // the first `buttons` names are read and written
  const char *header;                       // comment lines written before the players
  u32 (*code_of)(const std::string &name);  // 0 for "None" and unknown names
  const char *(*name_of)(u32 code);         // "" when the code has no name
  // Called for a value that names no key (not empty, not "None"); may be null.
  void (*unknown)(int line, const std::string &value, const char *button);
};

// Reads the text over the codes already in *file (the defaults): a section
// selects a player's row by its exact name; keys are lower-cased button
// names, each line "button = key name" (base/ini_text.h reads the lines).
// Sections of no player the view reads are kept in `other`, line by line.
void keybinds_file_parse(const std::string &text, const KeybindsView &view, KeybindsFile *file);

// The file: the header, players 1 and 2 always, each further player when it
// had a section or has a key, each as "[playerN]" and one "%-7s = %s" line
// per button ("None" for no key) and an empty line; then the other sections.
std::string keybinds_file_text(const KeybindsFile &file, const KeybindsView &view);
