// The pure parts of the launcher's platform files: the window's first fit,
// the usable-area text, the colour key, the pickers' filter rule and the
// text a script types.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/launcher_platform.h"
#include "tests/launcher/stand_in_dialog.h"
#include "tests/support/env_guard.h"
#include "tests/support/scratch_dir.h"

namespace {

TEST(WindowFit, FitsTheUsableArea) {
  struct {
    int w, h, uw, uh, ow, oh;
  } cases[] = {{1100, 880, 1366, 728, 830, 664},
               {1100, 880, 900, 700, 820, 636},
               {1100, 880, 1920, 1080, 1100, 880},
               {1100, 880, 60, 700, 1100, 880}};
  for (auto c : cases) {
    int w = 0, h = 0;
    launcher_window_fit(c.w, c.h, c.uw, c.uh, &w, &h);
    EXPECT_EQ(w, c.ow) << c.uw << "x" << c.uh;
    EXPECT_EQ(h, c.oh) << c.uw << "x" << c.uh;
  }
  // "%dx%d", with whatever follows the numbers left unread.
  for (const char *good : {"1366x728", "1366x728 ", "1366x728x", "1366x728 px", " 1366x728"}) {
    int w = 0, h = 0;
    EXPECT_TRUE(launcher_parse_usable_bounds(good, &w, &h)) << good;
    EXPECT_EQ(w, 1366) << good;
    EXPECT_EQ(h, 728) << good;
  }
  int w, h;
  for (const char *bad : {"abc", "0x600", "800", "800x", "800 x600", "800x-1", ""})
    EXPECT_FALSE(launcher_parse_usable_bounds(bad, &w, &h)) << bad;
}

TEST(ColorKey, ToleranceAroundTheTopLeftColour) {
  std::vector<u8> px = {10, 200, 30, 255, 34, 176, 54, 255, 35, 200, 30, 255};
  launcher_colorkey_rgba(px.data(), 3, 1, 24);
  EXPECT_EQ(px[3], 0);     // the key pixel itself
  EXPECT_EQ(px[7], 0);     // every channel within 24
  EXPECT_EQ(px[11], 255);  // red 25 away
  std::vector<u8> one = {1, 2, 3, 255};
  launcher_colorkey_rgba(one.data(), 1, 1, 0);
  EXPECT_EQ(one[3], 0);
}

TEST(PickerFilter, ExtensionAfterTheLastDotOfTheName) {
  const char *roms[] = {"*.sfc", "*.smc"};
  EXPECT_TRUE(launcher_file_matches_patterns("/x/Title.SFC", roms, 2));
  EXPECT_FALSE(launcher_file_matches_patterns("/x/Title.sfc.bak", roms, 2));
  EXPECT_FALSE(launcher_file_matches_patterns("/a.b/README", roms, 2));
  const char *tar[] = {"*.tar.gz"};
  EXPECT_FALSE(launcher_file_matches_patterns("x.tar.gz", tar, 1));
  const char *any[] = {"*.cue", "*"};
  EXPECT_TRUE(launcher_file_matches_patterns("whatever", any, 2));
  char buf[16];
  EXPECT_EQ(launcher_try_pick_file(nullptr, roms, 2, nullptr, buf, 0), -1);
  EXPECT_EQ(launcher_try_pick_folder(nullptr, nullptr, 4), -1);
  EXPECT_EQ(launcher_try_pick_save_file(nullptr, roms, 2, nullptr, buf, 0), -1);
}

// The desktop dialog lists every pattern of a request under its
// description, "*" among them: no filter of its own is made for it.
TEST(PickerFilter, TheDialogTakesEveryPatternUnderTheDescription) {
  ScratchCwd dir;
  stand_in_file_dialog(dir, "echo /picked/file\n");
  const struct {
    std::vector<const char *> patterns;
    const char *description;
    const char *filter;
  } cases[] = {
      {{"*"}, "Owner resource", "--file-filter=Owner resource | *\n"},
      {{"*.cue", "*"}, "Disc image", "--file-filter=Disc image | *.cue *\n"},
      {{"*", "*.cue"}, nullptr, "--file-filter=* *.cue | * *.cue\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.filter);
    char buf[64];
    EXPECT_EQ(launcher_try_pick_file("Pick", c.patterns.data(), int(c.patterns.size()),
                                     c.description, buf, sizeof buf),
              1);
    EXPECT_EQ(read_text(dir.file("args.txt")),
              std::string("--file-selection\n--title=Pick\n") + c.filter);
  }
  launcher_set_picker_program_for_test(nullptr);
}

// "text:" types up to 255 bytes of its text, in as many text events as it
// takes, each of whole UTF-8 characters; a character the limit cuts is left
// out.
TEST(ScriptText, TypesTheWholeTextInEventsOfWholeCharacters) {
  auto repeat = [](const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
  };
  const struct {
    const char *what;
    std::string text, typed;
  } cases[] = {
      {"short", "abc", "abc"},
      {"ascii over the limit", std::string(300, 'a'), std::string(255, 'a')},
      {"two-byte characters", repeat("\xc3\xa9", 140), repeat("\xc3\xa9", 127)},
      {"mixed widths", repeat("a\xe2\x82\xac\xf0\x9f\x98\x80", 40),
       repeat("a\xe2\x82\xac\xf0\x9f\x98\x80", 31) + "a\xe2\x82\xac"},
  };
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    setenv("LNG_SCRIPT", ("text:" + c.text).c_str(), 1);
    launcher_debug_reset_for_test();
    launcher_debug_init();
    EXPECT_FALSE(launcher_debug_step_pending(nullptr));
    std::string typed;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type != SDL_TEXTINPUT) continue;
      const std::string piece = e.text.text;
      ASSERT_FALSE(piece.empty());
      EXPECT_NE(static_cast<unsigned char>(piece[0]) & 0xC0, 0x80) << typed.size();
      typed += piece;
    }
    EXPECT_EQ(typed, c.typed);
  }
  unsetenv("LNG_SCRIPT");
  launcher_debug_reset_for_test();
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// A script is read whole, however long: its last command keeps all of its
// text (cut, a "shot:" would write another file).
TEST(ScriptText, ALongScriptIsReadWhole) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  // The command starts at character 2,042 and ends at 2,056.
  EnvGuard env("LNG_SCRIPT", (std::string(2040, ' ') + ";text:abcdefghij").c_str());
  launcher_debug_reset_for_test();
  launcher_debug_init();
  EXPECT_TRUE(launcher_debug_active());
  EXPECT_FALSE(launcher_debug_step_pending(nullptr));
  std::string typed;
  SDL_Event e;
  while (SDL_PollEvent(&e))
    if (e.type == SDL_TEXTINPUT) typed += e.text.text;
  EXPECT_EQ(typed, "abcdefghij");
  launcher_debug_reset_for_test();
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
