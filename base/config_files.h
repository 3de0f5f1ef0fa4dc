// The game's configuration files in the order its readers take them: the
// main file ("config.ini" unless the command line named another) with the
// files its "!include" lines name, each read where its line stands, then
// "config.local.ini" with its own, so that a later line overlays an earlier
// one. The game's start-up read, its re-read of the key and pad maps after
// the launcher, and the launcher's reading of the game's key map all walk
// the files here, so they agree on which files are read and in what order.
// What a file's lines mean is the reader's.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/ini_text.h"

// A file this deep is read, but its own include lines are not followed.
constexpr int kConfigMaxIncludeDepth = 11;
// Files one walk reads at most, however the files include each other.
constexpr int kConfigMaxFiles = 64;

struct ConfigWalk;
// Reads one file's lines (parsed with kIniRulesGameConfig) at its include
// depth, offering the content of each line that is not a header to
// config_walk_include before reading it as its own.
using ConfigWalkRead =
    std::function<void(ConfigWalk *walk, const char *path, const IniText &ini, int depth)>;
// A message for the player, one line without its '\n'.
using ConfigWalkSay = std::function<void(const std::string &line)>;

struct ConfigWalk {
  ConfigWalkRead read;
  // Bad includes and limits; empty: silent (a re-read says
  // nothing the start-up read said already).
  ConfigWalkSay say;
  // Why a file that is there was not read (too large, not UTF-8, not a
  // regular file, no permission), for the run report; empty: not kept.
  ConfigWalkSay note;
  int files_read = 0;
};

// The main file (null: "config.ini") and then "config.local.ini" when one is
// there, both at depth 0. False, said, when the main file could not be read.
bool config_walk_files(ConfigWalk *walk, const char *main_path);

// One file at an include depth. False when it cannot be read: missing, or
// there but refused (its reason is noted).
bool config_walk_file(ConfigWalk *walk, const char *path, int depth);

// When the line's content is an include line ("!include " and a name,
// quoted when it holds a blank), reads the file it names beside the
// including file `path`, unless the walk has read its files or the chain is
// too deep (each said): a file that includes itself is read again at each
// depth down to the limit; true.
// A file that cannot be read is said as "Warning: Unable to read <name>".
// False for any other line.
bool config_walk_include(ConfigWalk *walk, const char *path, int lineno, std::string_view content,
                         int depth);

// The entry lines of the section `header` ("[KeyMap]", any case) in every
// file of config_walk_files over `main_path`, includes followed where their
// lines stand, silently: entry(path, line) gets each, in the order the game
// reads them. An entry that returns false ends the read: no line after it,
// in any file, is looked at.
using ConfigSectionEntry = std::function<bool(const char *path, const IniLine &line)>;
void config_read_section(const char *main_path, std::string_view header,
                         const ConfigSectionEntry &entry);

// The file an include line's name stands for: the including file's folder
// (through its last '/' or '\\') and the name.
std::string config_include_path(std::string_view including, std::string_view name);
