// The lines the launcher core prints without a window, word for word and each
// on its stream: the key bindings file and a gamepad taken; and the picture
// that does not decode and the mouse button a key file cannot keep, which say
// nothing there (the SNES page's status line says the second; the Game Boy's
// store refuses it without a word). Every line that prints a file's, a
// device's or a script's text escapes its control bytes, the netplay
// hand-off's too; and the hand-off names its record whole and never waits on
// it. (The window's own lines are in the window tests.)
#include <gtest/gtest.h>

#include <SDL.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "launcher/keybinds.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_platform.h"
#include "launcher_ui/launcher_entry.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_run.h"
#include "tests/support/env_guard.h"
#include "tests/support/permissions_bind.h"
#include "tests/support/virtual_pad.h"

namespace {

// Polls with SDL's virtual pad attached; the pad is let go after.
void poll_a_pad(const char *name = "virtual test pad") {
  if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) return;
  const int index = attach_virtual_pad(name);
  LauncherPadInfo rows[8];
  launcher_input_poll(rows, 8, false);
  launcher_input_shutdown();
  if (index >= 0) SDL_JoystickDetachVirtual(index);
  SDL_Quit();
}

// A mouse button bound to a key of the given platform's first player: the
// status line the page then shows.
void bind_a_mouse_button(const char *platform, const char *status) {
  SnesDescriptor desc;
  desc.d.platform_name = platform;
  ModelBox m;
  launcher_model_init(m, nullptr, &desc.d, nullptr);
  launcher_binds_load(m, "config.ini", "keybinds.ini");
  launcher_binds_set_button(m, 1, 4, 513);
  EXPECT_STREQ(m->status_text, status) << platform;
}

TEST(LauncherLines, EachLineOnItsStream) {
  ScratchCwd dir;
  write_text("junk.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'x'));
  struct Case {
    const char *what;
    std::function<void()> run;
    const char *out, *err;  // the whole streams, as regular expressions
  } kCases[] = {
      {"keybinds written", [] { pravik_keybinds_init(nullptr); },
       R"(\[Keybinds\] Wrote keybinds\.ini\n)", ""},
      {"keybinds read", [] { pravik_keybinds_init(nullptr); },
       R"(\[Keybinds\] Loaded keybinds\.ini\n)", ""},
      {"gamepad taken", [] { poll_a_pad(); }, "",
       R"(\[launcher\] gamepad opened: id=[0-9]+ name="virtual test pad" guid=[0-9a-f]{32} mapping=".*"\n)"},
      {"picture that does not decode",
       [] {
         int w = 0, h = 0;
         EXPECT_EQ(launcher_image_load_rgba("junk.png", &w, &h), nullptr);
       },
       "", ""},
      {"a mouse button on an SNES key",
       [] {
         bind_a_mouse_button("SUPER NINTENDO",
                             "Mouse buttons cannot be bound here; the key stays as it was.");
       },
       R"([\s\S]*)", ""},
      // The Game Boy's store refuses the code itself, without a word.
      {"a mouse button on a Game Boy key", [] { bind_a_mouse_button("GAME BOY", ""); },
       R"([\s\S]*)", ""},
  };
  for (const Case &c : kCases) {
    std::string err;
    const std::string out = capture_stdout([&] { err = capture_stderr(c.run); });
    EXPECT_TRUE(std::regex_match(out, std::regex(c.out))) << c.what << ": " << out;
    EXPECT_TRUE(std::regex_match(err, std::regex(c.err))) << c.what << ": " << err;
  }
}

// The netplay service of a game for the hand-off: it takes any record (or
// refuses it with its own text when one is set) and settles session 7, slot 1.
std::string s_refusal_of_the_game;
i32 accept_record(void *, const char *, char *why, i32 size) {
  if (s_refusal_of_the_game.empty()) return 0;
  snprintf(why, size_t(size), "%s", s_refusal_of_the_game.c_str());
  return 1;
}
i32 settle_match(void *, LaunchRecord *out) {
  out->valid = 1;
  const u32 session = 7;
  const i32 slot = 1;
  memcpy(out->body + 136, &session, 4);
  memcpy(out->body, &slot, 4);
  return 1;
}

// Runs the hand-off on the record at `path`: the error stream.
std::string hand_off(const std::string &path) {
  static VezodoLauncherCNetplayCallbacks np = {};
  np.accept_launch_record = accept_record;
  np.take_launch = settle_match;
  VezodoLauncherCDescriptor d = {};
  d.netplay = &np;
  VezodoLauncherCSettings settings = {};
  EnvGuard env("VEZODO_NETPLAY_LAUNCH", path.c_str());
  char out[64];
  return capture_stderr(
      [&] { vezodo_launcher_run_window("T", &settings, &d, ".", "game.sfc", out, sizeof out); });
}

// A script's words, a device's name and the hand-off's record and refusal
// reach the terminal with their control bytes escaped, the words around them
// as they stand.
TEST(LauncherLines, FilesDevicesAndScriptsTextIsEscaped) {
  ScratchCwd dir;
  write_text("ok\x01.rec", "record");
  auto script = [](const char *text, bool with_model) {
    EnvGuard env("LNG_SCRIPT", text);
    launcher_debug_reset_for_test();
    launcher_debug_init();
    SnesDescriptor desc;
    ModelBox m;
    launcher_model_init(m, nullptr, &desc.d, nullptr);
    if (with_model)
      launcher_debug_step(nullptr, m);
    else
      launcher_debug_step_pending(nullptr);
    launcher_debug_reset_for_test();
  };
  struct Case {
    const char *what;
    std::function<void()> run;
    std::string line;  // a whole line of the error stream
  } cases[] = {
      {"gamepad name", [] { poll_a_pad("pad\x1b[2J"); }, "name=\"pad\\u001b[2J\""},
      {"no item named",
       [&] {
         script(
             "clickitem:a\x01"
             "b",
             false);
       },
       "[dbg] no item named a\\u0001b\n"},
      {"no item to right-click",
       [&] {
         script(
             "rclickitem:c\x02"
             "d",
             false);
       },
       "[dbg] no item named c\\u0002d\n"},
      {"unknown key", [&] { script("key:k\x7f", false); }, "[dbg] unknown key: k\\u007f\n"},
      {"unknown command", [&] { script("zap\x03", true); }, "[dbg] unknown command: zap\\u0003\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string err = capture_stderr(c.run);
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
  }
  // The hand-off's lines: the record's path and the game's own refusal.
  const struct {
    const char *record;
    std::string refusal, line;
  } hand_offs[] = {
      {"gone\x04.rec", "", "netplay handoff: cannot read the launch record gone\\u0004.rec\n"},
      {"ok\x01.rec", "", "netplay handoff: ok\\u0001.rec -> session 7, slot 1\n"},
      {"ok\x01.rec", "no\x05room", "netplay handoff: no\\u0005room\n"},
  };
  for (const auto &h : hand_offs) {
    SCOPED_TRACE(h.line);
    s_refusal_of_the_game = h.refusal;
    EXPECT_EQ(hand_off(h.record), h.line);
  }
  s_refusal_of_the_game.clear();
}

// The hand-off names its record whole, however long its path (its answer
// file beside it too), and opens it once, as a regular file only and without
// waiting: a pipe there is refused at once (run in a child that an alarm
// ends, so that a wait fails the test).
TEST(NetplayHandOff, TheRecordIsNamedWholeAndNeverWaitedOn) {
  ScratchCwd dir;
  const std::string deep = folder_of_length(dir.path(), 1100);
  const std::string record = deep + "/match.rec";
  write_text(record, "record");
  EXPECT_EQ(hand_off(record), "netplay handoff: " + record + " -> session 7, slot 1\n");
  EXPECT_EQ(read_text(record + ".status"), "{\"ok\":true}\n");
  ASSERT_EQ(mkfifo("pipe.rec", 0600), 0);
  EXPECT_TRUE(in_child([] {
    return hand_off("pipe.rec") == "netplay handoff: cannot read the launch record pipe.rec\n";
  }));
  EXPECT_EQ(read_text("pipe.rec.status"),
            "{\"ok\":false,\"why\":\"cannot read the launch record pipe.rec\"}\n");
}

// The answer is written as a plain write would write it where no rename can
// be made: where a link to nothing points, over an earlier answer in a
// folder that takes no new file, and over another owner's answer in a
// shared folder with the sticky bit (only root hands a file to another
// user).
TEST(NetplayHandOff, TheAnswerIsWrittenWhereNoRenameCanBeMade) {
  ScratchCwd dir;
  std::filesystem::create_directories("elsewhere");
  std::filesystem::create_directories("linked");
  write_text("linked/match.rec", "record");
  std::filesystem::create_symlink("../elsewhere/answer", "linked/match.rec.status");
  std::filesystem::create_directories("locked");
  write_text("locked/match.rec", "record");
  write_text("locked/match.rec.status", "an earlier answer, longer than this one\n");
  std::filesystem::permissions("locked", std::filesystem::perms(0555));
  const bool shared = plant_others_file_in_sticky_folder("shared", "match.rec.status", "earlier");
  if (shared) write_text("shared/match.rec", "record");
  const struct {
    const char *record, *answer;
    bool sticky;
  } cases[] = {
      {"linked/match.rec", "elsewhere/answer", false},
      {"locked/match.rec", "locked/match.rec.status", false},
      {"shared/match.rec", "shared/match.rec.status", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.record);
    if (c.sticky && !shared) continue;
    {
      const PermissionsBind bind(c.sticky);  // root too
      EXPECT_EQ(hand_off(c.record),
                std::string("netplay handoff: ") + c.record + " -> session 7, slot 1\n");
    }
    EXPECT_EQ(read_text(c.answer), "{\"ok\":true}\n");
  }
  EXPECT_TRUE(std::filesystem::is_symlink("linked/match.rec.status"));
  std::filesystem::permissions("locked", std::filesystem::perms::owner_all);
}

}  // namespace
