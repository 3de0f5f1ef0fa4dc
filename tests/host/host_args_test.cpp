/*
 * Exercises command-line parsing in two passes, plus the option text and README wording shown to
 * users. The parse call removes the arguments it knows from argv and fills a HostArgs, making
 * relative paths absolute; the reject call then fails on the first leftover it can't accept. The
 * parsing cases build an Argv, run one or both passes and compare fields, leftovers or captured
 * stderr. Relative names resolve against the current folder, which is why several cases set up a
 * scratch folder first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/host_args.h"
#include "launcher/launcher_model.h"
#include "tests/support/capture_output.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/argv.h"

namespace {

// Owns a writable argument vector.
TEST(HostArgs, OptionTextIsSixteenLinesOf941Bytes) {
  // Any edit to the option text that changes its size or line count must update these two numbers
  // as well.
  EXPECT_EQ(strlen(kHostArgsOptionText), 941u);
  int lines = 0;
  for (const char *p = kHostArgsOptionText; *p; p++) lines += *p == '\n';
  EXPECT_EQ(lines, 16);
  std::string err = capture_stderr([] { korvane_host_args_usage(nullptr, nullptr); });
  EXPECT_EQ(err, std::string("usage: <game> [options] [<rom>]\n\n") + kHostArgsOptionText);
}

// Tab is called in the README's key table what the launcher's hotkey page
// calls it.
TEST(HostArgs, TabIsNamedAsTheLauncherNamesIt) {
  std::string name = launcher_hotkey_name(4);
  ASSERT_EQ(name, "Fast-forward");
  // The README table has the name in lower case. The cast is needed because tolower on a negative
  // char is undefined.
  for (char &c : name) c = char(tolower((unsigned char)c));
  const std::string readme = read_text(std::string(TWK_TESTS_SRC) + "/../../README.md");
  EXPECT_NE(readme.find("| Tab | " + name + " (hold"), std::string::npos);
  EXPECT_EQ(readme.find("| Tab | turbo"), std::string::npos);
}

// The in-game launcher keeps the game file it started with (the game panel
// says "quit and start again"); the README says the same and offers no
// restart into another ROM.
TEST(HostArgs, ReadmeKeepsTheGameFileOfTheInGameLauncher) {
  const std::string readme = read_text(std::string(TWK_TESTS_SRC) + "/../../README.md");
  const size_t at = readme.find("Ctrl+L or the pad gesture Select+L3 opens it again");
  ASSERT_NE(at, std::string::npos);
  // Cuts at the next blank line, so the checks below apply to this paragraph alone. If no blank
  // line follows, npos - at still exceeds what is left and substr runs to the end.
  const std::string paragraph = readme.substr(at, readme.find("\n\n", at) - at);
  EXPECT_NE(paragraph.find("quit and start again"), std::string::npos) << paragraph;
  EXPECT_EQ(paragraph.find("another\nROM)"), std::string::npos) << paragraph;
  EXPECT_EQ(paragraph.find("renderer, another"), std::string::npos) << paragraph;
}

TEST(HostArgs, FlagsAndPathsAreTakenOut) {
  ScratchCwd dir;
  Argv a({"game", "--no-launcher", "--config", "c.ini", "rom.sfc", "--script", "s.txt",
          "--framedump", "frames", "--resume-state", "r.sav", "--expose-coverage-mod",
          "--coverage-capture=off"});
  HostArgs args;
  ASSERT_TRUE(korvane_host_args_parse(&a.argc, a.ptrs.data(), &args));
  EXPECT_EQ(a.rest(), std::vector<std::string>{"game"});
  // The shortened argv keeps its null terminator, so code that walks it without argc still stops
  // in the right place.
  EXPECT_EQ(a.ptrs[1], nullptr);
  EXPECT_EQ(args.no_launcher, 1);
  EXPECT_EQ(args.expose_coverage_mod, 1);
  // Off is stored as 0, distinct from the -1 that remains when the option is absent.
  EXPECT_EQ(args.coverage_capture, 0);
  EXPECT_EQ(std::string(args.rom_path), dir.file("rom.sfc"));
  EXPECT_EQ(args.rom_path, args.rom_abs);
  EXPECT_EQ(std::string(args.config_path), dir.file("c.ini"));
  EXPECT_EQ(std::string(args.script_path), dir.file("s.txt"));
  EXPECT_EQ(std::string(args.framedump_dir), dir.file("frames"));
  EXPECT_EQ(std::string(args.resume_state_path), dir.file("r.sav"));
}

// Start-up may change into the program's folder after the arguments are
// read, so each path is made absolute whole however long the working
// folder's path is: the relative name would then name another file.
TEST(HostArgs, PathsInADeepWorkingFolderAreMadeAbsoluteWhole) {
  ScratchCwd dir;
  const std::string deep = folder_of_length(dir.file("deep"), 1200);
  // The folder change must precede the parse, since relative names are resolved against the folder
  // current at that moment.
  ASSERT_EQ(chdir(deep.c_str()), 0);
  Argv a({"game", "--config", "c.ini", "rom.sfc", "--script", "s.txt", "--framedump", "frames",
          "--resume-state", "r.sav"});
  HostArgs args;
  ASSERT_TRUE(korvane_host_args_parse(&a.argc, a.ptrs.data(), &args));
  EXPECT_EQ(std::string(args.rom_path), deep + "/rom.sfc");
  EXPECT_EQ(std::string(args.config_path), deep + "/c.ini");
  EXPECT_EQ(std::string(args.script_path), deep + "/s.txt");
  EXPECT_EQ(std::string(args.framedump_dir), deep + "/frames");
  EXPECT_EQ(std::string(args.resume_state_path), deep + "/r.sav");
}

TEST(HostArgs, UnknownArgumentsStayForTheSecondPass) {
  // The first bare name becomes the ROM; the second stays in argv with the other leftovers, in
  // their original order.
  Argv a({"game", "first.sfc", "second.sfc", "-x", "", "-"});
  HostArgs args;
  ASSERT_TRUE(korvane_host_args_parse(&a.argc, a.ptrs.data(), &args));
  EXPECT_EQ(a.rest(), (std::vector<std::string>{"game", "second.sfc", "-x", "", "-"}));
  std::string err;
  bool ok = true;
  err = capture_stderr(
      [&] { ok = korvane_host_args_reject_unknown(a.argc, a.ptrs.data(), "game", nullptr); });
  EXPECT_FALSE(ok);
  // The first leftover is reported: here the second ROM, which is refused
  // rather than silently dropped.
  EXPECT_EQ(err.rfind("more than one ROM given: second.sfc is one too many\n\nusage: game "
                      "[options] [<rom>]\n\n",
                      0),
            0u);
  // With the order swapped the report names -x, so position and not kind decides which leftover is
  // reported.
  Argv b({"game", "-x", "second.sfc"});
  err = capture_stderr(
      [&] { ok = korvane_host_args_reject_unknown(b.argc, b.ptrs.data(), "game", nullptr); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(err.rfind("unknown option: -x\n\nusage: game [options] [<rom>]\n\n", 0), 0u);
  // A lone "-" and an empty argument pass.
  Argv c({"game", "-", ""});
  EXPECT_TRUE(korvane_host_args_reject_unknown(c.argc, c.ptrs.data(), "game", nullptr));
}

TEST(HostArgs, RomFlagOverridesPositional) {
  ScratchCwd dir;
  Argv a({"game", "pos.sfc", "--rom", "flag.sfc"});
  HostArgs args;
  std::string err =
      capture_stderr([&] { EXPECT_TRUE(korvane_host_args_parse(&a.argc, a.ptrs.data(), &args)); });
  // The note quotes both names as typed, while the stored path is absolute.
  EXPECT_EQ(err, "note: --rom flag.sfc overrides the positional ROM pos.sfc\n");
  EXPECT_EQ(std::string(args.rom_path), dir.file("flag.sfc"));
}

TEST(HostArgs, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::string message_start;
    // Whether the usage text follows the message; a bad coverage value gets its one line without
    // it.
    bool usage;
  } cases[] = {
      {{"game", "--config"}, "--config requires a path\n\n", true},
      {{"game", "--coverage-capture=maybe"}, "--coverage-capture requires on or off\n", false},
      {{"game", "--launcher", "--no-launcher"},
       "--launcher and --no-launcher are mutually exclusive\n\n",
       true},
      // A paused start with a script would wait forever for the pause key.
      {{"game", "--script", "s.txt", "--paused"},
       "--paused cannot be used with --script: the script would wait for a pause key that "
       "nobody presses\n\n",
       true},
  };
  for (Case &c : cases) {
    Argv a(c.args);
    HostArgs args;
    bool ok = true;
    std::string err =
        capture_stderr([&] { ok = korvane_host_args_parse(&a.argc, a.ptrs.data(), &args); });
    EXPECT_FALSE(ok) << c.message_start;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(err.rfind(c.message_start, 0), 0u) << err;
    EXPECT_EQ(err.find("usage: game") != std::string::npos, c.usage) << err;
  }
}

TEST(HostArgs, HelpWinsOverConflicts) {
  // Refusals shows the launcher pair failing by itself; with --help the parse succeeds, so the
  // caller can act on the help flag.
  Argv a({"game", "--help", "--launcher", "--no-launcher", "--coverage-capture=on"});
  HostArgs args;
  ASSERT_TRUE(korvane_host_args_parse(&a.argc, a.ptrs.data(), &args));
  EXPECT_EQ(args.help, 1);
  Argv b({"game", "-h"});
  ASSERT_TRUE(korvane_host_args_parse(&b.argc, b.ptrs.data(), &args));
  EXPECT_EQ(args.help, 1);
}

TEST(HostArgs, PausedWithoutAScript) {
  // Pausing conflicts with a script, not with frame dumping, so this pair is accepted.
  Argv a({"game", "--paused", "--framedump", "frames"});
  HostArgs args;
  ASSERT_TRUE(korvane_host_args_parse(&a.argc, a.ptrs.data(), &args));
  EXPECT_EQ(args.paused, 1);
}

TEST(HostArgs, LaterPathOptionReplacesEarlier) {
  // Absolute paths are kept as given, so no scratch folder is needed here.
  Argv a({"game", "--script", "/a.txt", "--script", "/b.txt"});
  HostArgs args;
  ASSERT_TRUE(korvane_host_args_parse(&a.argc, a.ptrs.data(), &args));
  EXPECT_STREQ(args.script_path, "/b.txt");
  EXPECT_EQ(args.coverage_capture, -1);
}

TEST(HostArgs, NullInputsFailQuietly) {
  HostArgs args;
  int argc = 1;
  // Each call below passes exactly one null among its three arguments, so each pointer is checked
  // separately.
  char *argv[] = {nullptr, nullptr};
  EXPECT_FALSE(korvane_host_args_parse(nullptr, argv, &args));
  EXPECT_FALSE(korvane_host_args_parse(&argc, nullptr, &args));
  EXPECT_FALSE(korvane_host_args_parse(&argc, argv, nullptr));
}

}  // namespace
