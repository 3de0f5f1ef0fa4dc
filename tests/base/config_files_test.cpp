// The walk over the game's configuration files: which files are read, in
// what order and at what include depth, and what is said about the rest.

#include "base/config_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

struct Walked {
  std::vector<std::string> files;  // "path@depth", in reading order
  std::vector<std::string> said;
};

// Reads the files as every reader does: each line's content is offered to
// the walk's include rule first.
Walked walk(const char *main_path) {
  Walked w;
  ConfigWalk walk;
  walk.say = [&](const std::string &line) { w.said.push_back(line); };
  walk.read = [&](ConfigWalk *self, const char *path, const IniText &ini, int depth) {
    w.files.push_back(std::string(path) + "@" + std::to_string(depth));
    int lineno = 0;
    for (const IniLine &l : ini.lines) {
      lineno++;
      if (l.kind == IniLineKind::kBlank || l.kind == IniLineKind::kComment) continue;
      config_walk_include(self, path, lineno, ini_line_content(ini.rules, l), depth);
    }
  };
  const bool read = config_walk_files(&walk, main_path);
  if (!read) w.said.push_back("(main file not read)");
  return w;
}

using Lines = std::vector<std::string>;

// Names beside the including file, quoted or not, from any section; the
// overlay and its includes after the main file's; lines that only look like
// includes are left to the reader.
TEST(ConfigFiles, FilesAreReadWhereTheirIncludeLinesStand) {
  ScratchCwd dir;
  std::filesystem::create_directories("cfg/sub dir");
  write_text("cfg/main.ini",
             "!include a.ini\n[KeyMap]\n!include \"sub dir/b.ini\" trailing words\n"
             "!Include a.ini\n!includea.ini\nkey = !include a.ini\n!include c.ini # note\n");
  write_text("cfg/a.ini", "[Sound]\n");
  write_text("cfg/sub dir/b.ini", "!include   d.ini\n");
  write_text("cfg/sub dir/d.ini", "");
  write_text("cfg/c.ini", "");
  write_text("config.local.ini", "!include local/e.ini\n");
  std::filesystem::create_directory("local");
  write_text("local/e.ini", "");
  const Walked w = walk("cfg/main.ini");
  EXPECT_EQ(w.files,
            (Lines{"cfg/main.ini@0", "cfg/a.ini@1", "cfg/sub dir/b.ini@1", "cfg/sub dir/d.ini@2",
                   "cfg/c.ini@1", "config.local.ini@0", "local/e.ini@1"}));
  EXPECT_EQ(w.said, Lines{});
}

// Missing files are said, line by line, and the walk goes on.
TEST(ConfigFiles, WhatIsNotReadIsSaid) {
  ScratchCwd dir;
  const struct {
    const char *layout;
    void (*make)();
    const char *main;
    Lines files, said;
  } kCases[] = {
      {"no files at all",
       [] {},
       nullptr,
       {},
       {"Warning: Unable to read config file config.ini", "(main file not read)"}},
      {"a missing include and a missing main file",
       [] { write_text("config.local.ini", "\n!include gone.ini\n"); },
       "other.ini",
       {"config.local.ini@0"},
       {"Warning: Unable to read config file other.ini", "Warning: Unable to read gone.ini",
        "(main file not read)"}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.layout);
    for (const char *f : {"config.ini", "config.local.ini", "a.ini"}) std::filesystem::remove(f);
    c.make();
    const Walked w = walk(c.main);
    EXPECT_EQ(w.files, c.files);
    EXPECT_EQ(w.said, c.said);
  }
}

// A file that includes itself, or two that include each other, are read
// again at each depth down to the limit, where the include line is said;
// the overlay's own loop the same.
TEST(ConfigFiles, ALoopIsReadDownToTheDepthLimit) {
  ScratchCwd dir;
  write_text("config.ini", "!include a.ini\n");
  write_text("a.ini", "[Sound]\n!include config.ini\n");
  write_text("config.local.ini", "!include config.local.ini\n");
  const Walked w = walk(nullptr);
  Lines files;
  for (int depth = 0; depth <= 11; depth++)
    files.push_back((depth % 2 ? "a.ini@" : "config.ini@") + std::to_string(depth));
  for (int depth = 0; depth <= 11; depth++)
    files.push_back("config.local.ini@" + std::to_string(depth));
  EXPECT_EQ(w.files, files);
  EXPECT_EQ(w.said,
            (Lines{"a.ini:2: !include config.ini is past the include depth limit of 11; skipped",
                   "config.local.ini:1: !include config.local.ini is past the include depth "
                   "limit of 11; skipped"}));
}

TEST(ConfigFiles, IncludesStopAtDepthElevenAndSixtyFourFiles) {
  ScratchCwd dir;
  for (int i = 0; i <= 13; i++)
    write_text("c" + std::to_string(i) + ".ini", "!include c" + std::to_string(i + 1) + ".ini\n");
  Walked w = walk("c0.ini");
  ASSERT_EQ(w.files.size(), 12u);
  EXPECT_EQ(w.files.back(), "c11.ini@11");
  EXPECT_EQ(w.said,
            Lines{"c11.ini:1: !include c12.ini is past the include depth limit of 11; skipped"});

  std::string main;
  for (int i = 0; i < 70; i++) {
    main += "!include f" + std::to_string(i) + ".ini\n";
    write_text("f" + std::to_string(i) + ".ini", "");
  }
  write_text("config.ini", main);
  write_text("config.local.ini", "!include f0.ini\n");
  w = walk(nullptr);
  ASSERT_EQ(w.files.size(), 65u);  // 64, and the overlay, whose include is past the limit
  EXPECT_EQ(w.files[63], "f62.ini@1");
  EXPECT_EQ(w.files[64], "config.local.ini@0");
  ASSERT_EQ(w.said.size(), 8u);
  EXPECT_EQ(w.said[0], "config.ini:64: more than 64 files included; f63.ini skipped");
  EXPECT_EQ(w.said[7], "config.local.ini:1: more than 64 files included; f0.ini skipped");
}

// A NUL byte ends its line's text silently (the line up to it is read, the
// rest of it is not, the next lines are); a file too large for settings is
// not read, said as one that cannot be read.
TEST(ConfigFiles, NulBytesAndRefusedFiles) {
  ScratchCwd dir;
  const char kNul[] = "!include a.ini\0 c.ini\nx\0!include c.ini\n!include b.ini\n";
  write_text("config.ini", std::string(kNul, sizeof kNul - 1));
  write_text("a.ini", "");
  write_text("b.ini", std::string(2 << 20, '#'));
  write_text("c.ini", "");
  const Walked w = walk(nullptr);
  EXPECT_EQ(w.files, (Lines{"config.ini@0", "a.ini@1"}));
  EXPECT_EQ(w.said, (Lines{"Warning: Unable to read b.ini"}));
}

TEST(ConfigFiles, IncludePathIsBesideTheIncludingFile) {
  const struct {
    const char *including, *name, *path;
  } kCases[] = {{"dir/sub/config.ini", "extra.ini", "dir/sub/extra.ini"},
                {"config.ini", "extra.ini", "extra.ini"},
                {"C:\\games\\config.ini", "x.ini", "C:\\games\\x.ini"},
                {"a\\b/c.ini", "../d.ini", "a\\b/../d.ini"},
                {"/etc/game/", "", "/etc/game/"}};
  for (const auto &c : kCases)
    EXPECT_EQ(config_include_path(c.including, c.name), c.path) << c.including;
}

}  // namespace
