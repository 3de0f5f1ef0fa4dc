// The launcher window under a virtual X server: the smoke frame count, the
// scripted screenshot, picking a game file through the desktop dialog (a
// stand-in zenity) and PLAY, the window size file, the netplay hand-off and
// the picker self-test.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/launcher/launcher_fixture.h"
#include "tests/support/need_xvfb.h"
#include "tests/support/refused_settings_files.h"
#include "tests/support/screenshots.h"

namespace {

class LauncherWindow : public ::testing::Test {
 protected:
  void SetUp() override { TWK_NEED_XVFB(); }
  // Runs the probe in the scratch directory; its stdout and stderr go to out.txt.
  int probe(const std::string &env, const std::string &args) {
    return run_in_xvfb(dir_.path(), env + " " + TWK_LAUNCHER_PROBE + " " + args, 120);
  }
  std::string out() { return read_text(dir_.file("out.txt")); }
  // A stand-in desktop dialog that answers with the given path.
  void fake_zenity(const std::string &answer) {
    std::filesystem::create_directories(dir_.file("bin"));
    write_text(dir_.file("bin/zenity"), "#!/bin/sh\necho '" + answer + "'\n");
    std::filesystem::permissions(dir_.file("bin/zenity"), std::filesystem::perms::owner_all);
  }
  std::string path_env() { return "PATH='" + dir_.file("bin") + ":/usr/bin:/bin'"; }
  ScratchCwd dir_;
};

TEST_F(LauncherWindow, SmokeFramesQuit) {
  ASSERT_EQ(probe("LNG_SMOKE_FRAMES=3", ""), 0) << out();
  EXPECT_NE(out().find("result=1 path=[]"), std::string::npos) << out();
  // In-game, closing the window resumes the game.
  ASSERT_EQ(probe("LNG_SMOKE_FRAMES=3", "--in-game"), 0) << out();
  EXPECT_NE(out().find("result=0 "), std::string::npos) << out();
}

// The boot-timing trace of one run: the entry's three marks around the
// window's own two, and no other mark of the entry.
TEST_F(LauncherWindow, BootTimingMarksOfTheEntry) {
  ASSERT_EQ(probe("LNG_BOOT_TIMING=1 LNG_SMOKE_FRAMES=2", ""), 0) << out();
  const std::string o = out();
  size_t at = 0;
  for (const char *mark :
       {"prv:run_window:enter", "prv:platform_open:begin", "prv:platform_open:window+gl_ready",
        "prv:model+binds_ready", "prv:platform_closed"}) {
    SCOPED_TRACE(mark);
    const size_t found = o.find(std::string("ms  ") + mark + "\n", at);
    ASSERT_NE(found, std::string::npos) << o;
    at = found;
  }
  EXPECT_EQ(o.find("prv:background_shown"), std::string::npos) << o;
}

// The window's start lines go to the error stream: SDL's version, the emoji
// back end, and a missing flag sheet (a program with no assets beside it).
TEST_F(LauncherWindow, StartLinesOnTheErrorStream) {
  std::filesystem::create_directory(dir_.file("bare"));
  std::filesystem::copy_file(TWK_LAUNCHER_PROBE, dir_.file("bare/probe"));
  const struct {
    std::string program;
    std::vector<const char *> lines;  // regular expressions, each a whole line
  } kCases[] = {
      {TWK_LAUNCHER_PROBE,
       {R"(\[launcher\] SDL runtime [0-9]+\.[0-9]+\.[0-9]+ \(.*\))",
        R"(\[prv\] color emoji backend: .+; flags: bundled sheet)"}},
      {dir_.file("bare/probe"),
       {R"(\[launcher\] SDL runtime [0-9]+\.[0-9]+\.[0-9]+ \(.*\))",
        R"(\[prv\] no flag sheet at assets/img/flags\.png; flags fall back to the emoji provider)",
        R"(\[prv\] color emoji backend: .+; flags: provider)"}},
  };
  for (const auto &c : kCases) {
    ASSERT_EQ(run_in_xvfb(dir_.path(), "LNG_SMOKE_FRAMES=2 " + c.program + " 2>err.txt", 120), 0)
        << out();
    const std::string err = read_text(dir_.file("err.txt"));
    for (const char *line : c.lines) {
      const std::regex re(std::string("(^|\n)") + line + "\n");
      EXPECT_TRUE(std::regex_search(err, re)) << line << "\n" << err;
      EXPECT_FALSE(std::regex_search(out(), re)) << line << "\n" << out();
    }
  }
}

TEST_F(LauncherWindow, ScriptedScreenshot) {
  ASSERT_EQ(probe("LNG_SCRIPT='size:800x600;shot:a.png;quit'", ""), 0) << out();
  EXPECT_NE(out().find("[dbg] script: 3 commands"), std::string::npos) << out();
  const Picture a = load_png(dir_.file("a.png"));
  ASSERT_TRUE(a.ok()) << out();
  EXPECT_EQ(a.w, 800);
  EXPECT_EQ(a.h, 600);
  auto at = [&](int x, int y) { return a.at(x, y); };
  // The backdrop's top is the theme background under the accent glow.
  unsigned top = at(400, 95);
  EXPECT_LT(top >> 16, 0x30u) << std::hex << top;
  // PLAY stands at the bottom right, drawn in the accent colour (dimmed: no ROM).
  unsigned play = at(800 - 24 - 60, 600 - 24 - 46 / 2 + 10);
  EXPECT_GT(play & 0xFF, (play >> 8) & 0xFF) << std::hex << play;
}

TEST_F(LauncherWindow, PickedRomAndItsHeaderedCopyLaunch) {
  std::vector<u8> rom = synthetic_rom(5);
  write_bytes(dir_.file("game.sfc"), rom);
  write_bytes(dir_.file("game.smc"), with_copier_header(rom));
  write_bytes(dir_.file("other.sfc"), synthetic_rom(6));
  std::string script =
      "LNG_SCRIPT='size:800x600;wait:1;clickitem:pick;wait:2;settle;clickitem:play;wait:3'";
  for (const char *name : {"game.sfc", "game.smc"}) {
    fake_zenity(dir_.file(name));
    ASSERT_EQ(probe(path_env() + " " + script, "--sha256 " + sha256_hex(rom)), 0) << out();
    EXPECT_NE(out().find("result=0 path=[" + dir_.file(name) + "]"), std::string::npos) << out();
  }
  // A wrong dump never enables PLAY: the script ends and the launcher quits.
  fake_zenity(dir_.file("other.sfc"));
  ASSERT_EQ(probe(path_env() + " " + script, "--sha256 " + sha256_hex(rom)), 0) << out();
  EXPECT_NE(out().find("result=1 "), std::string::npos) << out();
}

// The desktop dialog is modal: the frame that opened it waits for it, so
// the window draws nothing while it is open (the stand-in dialog looks for
// the screenshot the script asks for next, and gives up looking after a
// while); its answer is taken at once and PLAY starts the game it chose. A
// dialog that fails (an exit status of neither chosen nor cancelled) still
// hands the player the built-in browser.
TEST_F(LauncherWindow, TheDesktopDialogHoldsTheWindow) {
  std::vector<u8> rom = synthetic_rom(5);
  write_bytes(dir_.file("game.sfc"), rom);
  std::filesystem::create_directories(dir_.file("bin"));
  write_text(dir_.file("bin/zenity"),
             "#!/bin/sh\ni=0\nwhile [ $i -lt 40 ]; do\n  i=$((i+1))\n  if [ -e '" +
                 dir_.file("during.png") + "' ]; then touch '" + dir_.file("drew") +
                 "'; break; fi\n  sleep 0.05\ndone\necho '" + dir_.file("game.sfc") + "'\n");
  std::filesystem::permissions(dir_.file("bin/zenity"), std::filesystem::perms::owner_all);
  ASSERT_EQ(probe(path_env() + " LNG_SCRIPT='size:800x600;wait:1;clickitem:pick;wait:2;"
                               "shot:during.png;wait:1;clickitem:play;wait:3'",
                  "--sha256 " + sha256_hex(rom)),
            0)
      << out();
  EXPECT_FALSE(file_exists(dir_.file("drew"))) << out();
  EXPECT_TRUE(file_exists(dir_.file("during.png"))) << out();
  EXPECT_NE(out().find("result=0 path=[" + dir_.file("game.sfc") + "]"), std::string::npos)
      << out();

  write_text(dir_.file("bin/zenity"), "#!/bin/sh\nexit 5\n");
  ASSERT_EQ(probe(path_env() + " LNG_SCRIPT='size:800x600;wait:1;clickitem:pick;wait:3;"
                               "clickitem:picker_cancel;wait:2;quit'",
                  "--sha256 " + sha256_hex(rom)),
            0)
      << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
}

TEST_F(LauncherWindow, SettingsAndWindowSizePersist) {
  write_text(dir_.file("game.ini"), "[Graphics]\nWindowScale = 4\n");
  std::string env =
      "LNG_SCRIPT='size:900x700;wait:1;clickitem:header_settings;wait:2;"
      "clickitem:freq;wait:1;quit'";
  ASSERT_EQ(probe(env, "--config game.ini"), 0) << out();
  // The file's scale was overlaid; the sample rate moved 44100 -> 48000.
  EXPECT_NE(out().find("result=1 path=[] scale=4 freq=48000"), std::string::npos) << out();
  std::string ini = read_text(dir_.file("game.ini"));
  EXPECT_NE(ini.find("[Sound]\nAudioFreq = 48000\n"), std::string::npos) << ini;
  EXPECT_EQ(read_text(dir_.file("launcher-window.ini")),
            "# Launcher dimensions in logical UI units.\nlogical_width=900\nlogical_height=700\n");
  // The next run overlays both.
  ASSERT_EQ(probe("LNG_SMOKE_FRAMES=2", "--config game.ini"), 0) << out();
  EXPECT_NE(out().find("scale=4 freq=48000"), std::string::npos) << out();
}

// The window size file sits beside the configuration file (a name without
// a folder: the working folder). One that cannot be read at all (a folder,
// over 1 MiB) opens the window at the default size without a word and is
// left as it is. One whose size lines read is taken whatever its other lines
// hold (a Latin-1 comment among them; a line's piece past its first 255
// characters), and the size the window closes at is
// written as the whole file: the heading and the two size lines. A window
// fitted to a small screen leaves its real size too. Without a configuration
// file no size is kept: the file is neither read nor written.
TEST_F(LauncherWindow, TheWindowSizeFileIsReadAndWrittenAsASettingsFile) {
  const std::string file = dir_.file("launcher-window.ini");
  const std::string kHeading = "# Launcher dimensions in logical UI units.\n";
  const std::string script = "LNG_SCRIPT='wait:1;shot:a.png;size:900x700;wait:1;quit'";
  const std::string config = "--config game.ini";
  for (const RefusedSettingsFile &f :
       refused_settings_files("logical_width=1000\nlogical_height=800\n")) {
    SCOPED_TRACE(f.kind);
    f.place(file);
    std::filesystem::remove(dir_.file("a.png"));
    ASSERT_EQ(probe(script, config), 0) << out();
    const Picture a = load_png(dir_.file("a.png"));
    EXPECT_EQ(a.w, 1100) << out();
    EXPECT_EQ(a.h, 880);
    EXPECT_TRUE(f.intact(file));
    EXPECT_EQ(out().find("launcher-window.ini"), std::string::npos) << out();
  }

  // A line is read 255 characters at a time, each piece as a line: blanks
  // after a value and a word past the first piece leave the value valid.
  const std::string spaced =
      "logical_width=1000" + std::string(250, ' ') + "x\nlogical_height=800\n";
  for (const char *mine : {"logical_width=1000\nlogical_height=800\n# f\xFCr mich\n",
                           "# mine: the laptop's size\nlogical_width=1000\n\n; tall\n"
                           "logical_height=800\n",
                           spaced.c_str()}) {
    SCOPED_TRACE(mine);
    std::filesystem::remove_all(file);
    write_text(file, mine);
    ASSERT_EQ(probe(script, config), 0) << out();
    const Picture a = load_png(dir_.file("a.png"));
    EXPECT_EQ(a.w, 1000) << out();
    EXPECT_EQ(a.h, 800);
    EXPECT_EQ(read_text(file), kHeading + "logical_width=900\nlogical_height=700\n");
  }

  // An invalid height opens the default size, which the file then holds; on a
  // small screen that is the size the window was fitted to.
  write_text(file, "logical_width=1300\nlogical_height=150\n");
  ASSERT_EQ(probe("LNG_FORCE_USABLE_BOUNDS=900x700 LNG_SCRIPT='wait:1;shot:a.png;quit'", config), 0)
      << out();
  const Picture fitted = load_png(dir_.file("a.png"));
  ASSERT_TRUE(fitted.ok()) << out();
  EXPECT_LT(fitted.h, 880);
  EXPECT_EQ(read_text(file), kHeading + "logical_width=" + std::to_string(fitted.w) +
                                 "\nlogical_height=" + std::to_string(fitted.h) + "\n");

  // Where the file cannot be written the size is not kept, silently.
  ASSERT_EQ(probe("LNG_SCRIPT='size:900x700;wait:1;quit'", "--config /proc/self/game.ini"), 0)
      << out();
  EXPECT_EQ(out().find("launcher-window.ini"), std::string::npos) << out();

  // Without a configuration file the size file is left alone.
  const std::string mine = kHeading + "logical_width=1000\nlogical_height=800\n";
  write_text(file, mine);
  ASSERT_EQ(probe(script, ""), 0) << out();
  const Picture a = load_png(dir_.file("a.png"));
  EXPECT_EQ(a.w, 1100) << out();
  EXPECT_EQ(a.h, 880);
  EXPECT_EQ(read_text(file), mine);
}

// On a scale-2 display without system scaling a scripted click is a real
// pointer click at window pixels: it reaches the header's Settings button,
// then (after a click on the panel's blank part and a scroll) the page's
// sample-rate button.
TEST_F(LauncherWindow, ClicksLandOnTheirControlsAtScaleTwo) {
  for (const char *scale : {"1", "2"}) {
    SCOPED_TRACE(scale);
    write_text(dir_.file("game.ini"), "[Sound]\nAudioFreq = 44100\n");
    std::filesystem::remove(dir_.file("launcher-window.ini"));
    ASSERT_EQ(probe(std::string("LNG_FORCE_SCALE=") + scale +
                        " LNG_SCRIPT='size:1200x1000;wait:1;clickitem:header_settings;wait:2;"
                        "click:600,690;wait:1;wheel:-20;wait:3;clickitem:freq;wait:1;quit'",
                    "--config game.ini"),
              0)
        << out();
    EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
    EXPECT_NE(out().find("freq=48000"), std::string::npos) << out();
  }
}

// A click while a capture listens is the capture's: the control under the
// pointer is not pressed (the sample rate stays 44100).
TEST_F(LauncherWindow, AClickDuringACapturePressesNoControl) {
  write_text(dir_.file("game.ini"), "[Sound]\nAudioFreq = 44100\n");
  ASSERT_EQ(probe("LNG_SCRIPT='size:900x700;wait:1;clickitem:header_settings;wait:2;caphk:5;"
                  "wait:1;clickitem:freq;wait:2;key:escape;wait:2;quit'",
                  "--config game.ini"),
            0)
      << out();
  EXPECT_NE(out().find("result=1 path=[] scale=2 freq=44100"), std::string::npos) << out();
}

TEST_F(LauncherWindow, NetplayHandOffAnswersWithoutAWindow) {
  write_text(dir_.file("match.rec"), "record");
  ASSERT_EQ(probe("VEZODO_NETPLAY_LAUNCH=match.rec", "--netplay"), 0) << out();
  EXPECT_NE(out().find("result=1 "), std::string::npos) << out();
  EXPECT_EQ(read_text(dir_.file("match.rec.status")),
            "{\"ok\":false,\"why\":\"the game could not settle the match: the \\\"room\\\" "
            "closed\\\\early bye\"}\n");
  EXPECT_EQ(out().find("SDL runtime"), std::string::npos) << out();
  // A record that is not there is refused, and the answer still goes beside
  // its name.
  ASSERT_EQ(probe("VEZODO_NETPLAY_LAUNCH=gone.rec", "--netplay"), 0) << out();
  EXPECT_NE(out().find("result=1 "), std::string::npos) << out();
  EXPECT_EQ(read_text(dir_.file("gone.rec.status")),
            "{\"ok\":false,\"why\":\"cannot read the launch record gone.rec\"}\n");
  // The reason goes into the answer byte by byte: bytes that are no UTF-8
  // stay as they are.
  ASSERT_EQ(probe("VEZODO_NETPLAY_LAUNCH='caf\xE9\x7F.rec'", "--netplay"), 0) << out();
  EXPECT_EQ(read_text(dir_.file("caf\xE9\x7F.rec.status")),
            "{\"ok\":false,\"why\":\"cannot read the launch record caf\xE9\x7F.rec\"}\n");
  // Where no folder can be (below a plain file), no answer can be written.
  ASSERT_EQ(probe("VEZODO_NETPLAY_LAUNCH=match.rec/x.rec", ""), 0) << out();
  EXPECT_NE(out().find("result=1 "), std::string::npos) << out();
  EXPECT_NE(out().find("netplay handoff: this build of the game cannot start a match it did not "
                       "negotiate itself; update the game\n"),
            std::string::npos)
      << out();
  EXPECT_EQ(read_text(dir_.file("match.rec")), "record");
}

TEST_F(LauncherWindow, PickerSelfTest) {
  fake_zenity("/tmp/chosen.sfc");
  ASSERT_EQ(probe(path_env() + " PRAVIK_PICKER_SELFTEST=1", ""), 0) << out();
  EXPECT_NE(out().find("[picker-selftest] native_available=1\n[picker-selftest] result=1 "
                       "path=[/tmp/chosen.sfc]\n[picker-selftest] builtin_fallback=no\n"),
            std::string::npos)
      << out();
  EXPECT_NE(out().find("result=2 "), std::string::npos);
  ASSERT_EQ(probe("PRAVIK_PICKER_SELFTEST=false LNG_SMOKE_FRAMES=1", ""), 0) << out();
  EXPECT_EQ(out().find("picker-selftest"), std::string::npos);
}

}  // namespace
