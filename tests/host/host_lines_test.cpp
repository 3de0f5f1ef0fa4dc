// The lines the host prints on its own streams, word for word and each on
// its stream: the breadcrumbs' echo, anchoring, the key bindings file, the
// controllers found and the input script's progress. (The hotkeys' lines
// are in the hotkeys' table, the ROM's in the ROM resolution tests.)
#include <SDL.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/host_services.h"
#include "base/key_map.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/save_files.h"
#include "features/framedump.h"
#include "features/snes_osd.h"
#include "host/desktop.h"
#include "host/gamepad.h"
#include "host/glsl_shader.h"
#include "host/host_args.h"
#include "host/host_paths.h"
#include "host/host_launcher.h"
#include "host/host_report.h"
#include "host/input_script.h"
#include "host/keybinds.h"
#include "host/rom_resolve.h"
#include "host/ruk_config.h"
#include "tests/host/report_ring.h"
#include "tests/support/capture_output.h"
#include "tests/support/env_guard.h"
#include "tests/support/permissions_bind.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/terminal_text.h"
#include "tests/support/virtual_pad.h"

namespace {

class HostLines : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("SDL_VIDEODRIVER", "dummy");
    ConfigResetForTest();
    capture_stderr([&] { ParseConfigFile(dir_.file("none.ini").c_str()); });  // the defaults
    host_script_clear();
    memset(g_ram, 0, WRAM_SIZE);
  }
  void TearDown() override {
    host_script_clear();
    korvane_set_exe_path_for_test(nullptr);
    std::filesystem::permissions(dir_.file("ro"), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
  }
  ReportRingGuard ring_;
  ScratchCwd dir_;
  EnvGuard env_;
};

// Controllers found (SDL's virtual pad named `pad`, then a joystick SDL has
// no gamepad mapping for named `stick`, each when given), with SDL started
// and stopped around the listing.
void list_gamepads(const char *pad = nullptr, const char *stick = nullptr) {
  if (SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK) != 0) return;
  gamepad_reset_seats();
  const int pad_index = pad ? attach_virtual_pad(pad) : -1;
  const int stick_index = stick ? attach_virtual_pad(stick, SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4) : -1;
  OpenAllGamepads();
  // The later one first: a detach moves the joysticks after it down an index.
  if (stick_index >= 0) SDL_JoystickDetachVirtual(stick_index);
  if (pad_index >= 0) SDL_JoystickDetachVirtual(pad_index);
  capture_stdout([] { host_reopen_gamepads(); });  // closes them: none is left open
  SDL_Quit();
}

std::string slot_path(int slot) {
  char path[128];
  RtlSaveSlotPath(slot, path, sizeof path);
  return path;
}

TEST_F(HostLines, EachLineOnItsStream) {
  const std::string here = dir_.path();
  std::filesystem::create_directory(dir_.file("bin"));
  std::filesystem::create_directory(dir_.file("ro"));
  std::filesystem::permissions(
      dir_.file("ro"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  write_text(dir_.file("s.txt"), "turbo on\nuntil 100 == 0\nrenderer toggle\nquit\n");
  const char kNoPads[] =
      "[Gamepad] SDL reports 0 joystick(s). enable_gamepad=[1,1,0,0,0]\n"
      "[Gamepad] No joysticks detected. On Windows, plug controller in BEFORE launching, or "
      "check that XInput drivers are installed.\n";
  struct Case {
    const char *what;
    std::function<void()> run;
    std::string out, err;
  } kCases[] = {
      {"breadcrumb", [] { host_report_breadcrumb("heartbeat: frame=%u", 3600u); }, "",
       "[host +0.000s] heartbeat: frame=3600\n"},
      {"anchored",
       [&] {
         korvane_set_exe_path_for_test((here + "/bin/game").c_str());
         korvane_anchor_to_exe_dir();
         EXPECT_EQ(chdir(here.c_str()), 0);
       },
       "", "[Launcher] Config/saves anchored to '" + here + "/bin/'.\n"},
      {"not writable",
       [&] {
         const PermissionsBind bind;  // root too
         korvane_set_exe_path_for_test((here + "/ro/game").c_str());
         korvane_anchor_to_exe_dir();
       },
       "",
       "[Launcher] Executable directory '" + here +
           "/ro/' is not writable; config and saves stay in the current directory.\n"},
      {"keybinds written", [] { keybinds_init("./game"); }, "[Keybinds] Wrote ./keybinds.ini\n",
       ""},
      {"keybinds read", [] { keybinds_init("./game"); }, "[Keybinds] Loaded ./keybinds.ini\n", ""},
      {"no controllers", [] { list_gamepads(); }, kNoPads, ""},
      {"a controller", [] { list_gamepads("test pad"); },
       "[Gamepad] SDL reports 1 joystick(s). enable_gamepad=[1,1,0,0,0]\n"
       "[Gamepad]   #0 name=test pad is_game_controller=1\n"
       "Found controller 'test pad' assigning to player 1\n",
       ""},
      // An empty slot is loaded as any other; the toast says it is empty.
      {"empty slot loaded",
       [] {
         host_report_reset_for_test();
         HandleCommand(kCmdLoadFirst + 3, true);
         EXPECT_STREQ(snes_osd_message(), "Slot 3 empty");
       },
       "*** Loading slot 3: " + slot_path(3) + "\n",
       "[host +0.000s] savestate load: " + slot_path(3) +
           "\nFailed to load state: " + slot_path(3) + "\n"},
      // A restart that cannot start says so, and nothing of a restart.
      {"restart that cannot start",
       [] {
         host_set_relaunch_program_for_test("/nonexistent/tumblewick");
         const char *const argv[] = {"--no-launcher"};
         EXPECT_FALSE(korvane_host_relaunch(1, argv));
         host_set_relaunch_program_for_test(nullptr);
       },
       "", "[relaunch] exec failed (2): No such file or directory\n"},
      {"script loaded", [&] { LoadInputScript("s.txt"); }, "",
       "script: loaded 4 entries from 's.txt'\n"},
      {"script run",
       [] {
         snes_frame_counter = 7;
         TickScript();
       },
       "New renderer = 1\n",
       "script f=7 turbo on\nscript f=7 until 00100 ok after 0 frames\n"
       "script f=7 renderer=new\nscript f=7 quit\n"},
  };
  g_ppu_render_flags &= ~1u;
  for (const Case &c : kCases) {
    std::string err;
    const std::string out = capture_stdout([&] { err = capture_stderr(c.run); });
    EXPECT_EQ(out, c.out) << c.what;
    EXPECT_EQ(err, c.err) << c.what;
  }
  g_ppu_render_flags &= ~1u;
  g_turbo = 0;
}

// Every line that prints a file's or a player's text (a path, a name read
// from a file, a gesture, a script's word, a command-line argument) escapes
// its control bytes, so that none reaches the terminal.
TEST_F(HostLines, FilesAndPlayersTextIsEscaped) {
  std::filesystem::create_directory(dir_.file("ro"));  // the fixture's tear-down opens it up
  write_text("t\x01.txt", "dump d\x02\nquit\n");
  g_framedump_callback = nullptr;
  struct Case {
    const char *what;
    std::function<void()> run;
    std::string out, err;  // err: a piece of the error stream
  } kCases[] = {
      {"breadcrumb echo",
       [] { host_report_breadcrumb("launcher: action=%d rom=%s", 0, "a\x1b[2Jb.sfc"); }, "",
       "[host +0.000s] launcher: action=0 rom=a\\u001b[2Jb.sfc\n"},
      {"gesture",
       [] {
         PadGesture g;
         PadGestureConfigure(&g, "select+\x07x", "Select+R3", "rewind", "RewindGesture");
       },
       "",
       "[rewind] unknown button \"\\u0007x\" in [Controller] RewindGesture\n"
       "[rewind] \"select+\\u0007x\" is not a usable gesture; using Select+R3\n"},
      {"script loaded", [] { LoadInputScript("t\x01.txt"); }, "",
       "script: loaded 2 entries from 't\\u0001.txt'\n"},
      {"script dump and the files it cannot open",
       [&] {
         env_.set("KORVANE_DUMP_DIR", "gone\x03");
         snes_frame_counter = 7;
         TickScript();
         env_.unset("KORVANE_DUMP_DIR");
       },
       "", "state_dump: cannot open 'gone\\u0003/d\\u0002.wram.bin'\n"},
      {"keybinds", [] { keybinds_init_at("k\x01.ini"); }, "[Keybinds] Wrote k\\u0001.ini\n", ""},
      {"unknown option",
       [] {
         char a0[] = "game", a1[] = "-\x01";
         char *argv[] = {a0, a1, nullptr};
         korvane_host_args_reject_unknown(2, argv, "game", nullptr);
       },
       "", "unknown option: -\\u0001\n"},
      {"rom that cannot open",
       [] {
         RomImage img;
         rom_image_load("no\x01.sfc", &img);
       },
       "", "[Launcher] Cannot open 'no\\u0001.sfc'\n"},
      {"frame dumps", [] { FrameDump_Init("fd\x01"); }, "",
       "framedump: writing to 'fd\\u0001' frames 0..4294967295\n"},
      {"shader preset",
       [] {
         GlslShader s;
         glsl_preset_parse(&s, "p\x01.glslp", "shaders = 1\nk\x01 = 2\n");
       },
       "", "p\\u0001.glslp:2: Unknown key 'k\\u0001'\n"},
      {"controllers' names", [] { list_gamepads("pad\x1b[2J", "stick\x07"); },
       "[Gamepad] SDL reports 2 joystick(s). enable_gamepad=[1,1,0,0,0]\n"
       "[Gamepad]   #0 name=pad\\u001b[2J is_game_controller=1\n"
       "Found controller 'pad\\u001b[2J' assigning to player 1\n"
       "[Gamepad]   #1 name=stick\\u0007 is_game_controller=0\n"
       "Found unmapped raw joystick 'stick\\u0007' assigning to player 2\n",
       ""},
  };
  for (const Case &c : kCases) {
    std::string err;
    const std::string out = capture_stdout([&] { err = capture_stderr(c.run); });
    EXPECT_EQ(out, c.out) << c.what;
    EXPECT_NE(err.find(c.err), std::string::npos) << c.what << ": " << err;
    EXPECT_FALSE(raw_control(out + err)) << c.what << ": " << out << err;
  }
  g_framedump_callback = nullptr;
  // The run's failure names the whole folder, however long.
  const std::string dir(1500, 'g');
  write_text("u.txt", "dump d\n");
  capture_stderr([&] {
    LoadInputScript("u.txt");
    env_.set("KORVANE_DUMP_DIR", dir.c_str());
    TickScript();
    env_.unset("KORVANE_DUMP_DIR");
  });
  EXPECT_EQ(std::string(host_script_failure()),
            "line 1: dump 'd' could not be written completely into '" + dir + "'");
}

}  // namespace
