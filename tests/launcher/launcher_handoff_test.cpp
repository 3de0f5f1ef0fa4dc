// The host and the launcher together, under a virtual X server: the game
// program starts in the launcher; PLAY hands off to the game in the same
// process; the in-game launcher, opened by its hotkey or the pad gesture,
// resumes the game at the frame it froze, or saves a resume state and starts
// the program again when a setting needs a restart; settings and bindings
// changed in the launcher persist.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/launcher/launcher_fixture.h"
#include "tests/support/need_xvfb.h"
#include "tests/support/screenshots.h"
#include "tests/support/shell_wait.h"

namespace {

const std::string kWaveRom = std::string(TWK_TESTDATA_DIR) + "/roms/ppu/peterlemon/WaveHDMA.sfc";

// PLAY (RESUME in-game) of a launcher sized 800 x 600 by the script; a click
// takes two frames, so the script waits before its list ends (which quits).
const std::string kPlay = "clickitem:play;wait:3";

class Handoff : public ::testing::Test {
 protected:
  void SetUp() override {
    TWK_NEED_XVFB();
    std::filesystem::copy_file(TWK_DESKTOP_HOST, dir_.file("host"));
    std::filesystem::copy_file(kWaveRom, dir_.file("wave.sfc"));
    const std::string rom = read_text(kWaveRom);
    rom_env_ = rom_digest_env(std::vector<u8>(rom.begin(), rom.end()));
    // Player 1 on the keyboard, as the game's own configuration has it: a
    // seat the file gives no source is written back with the one the
    // launcher shows (the pad), and a missing pad's toast would cover the
    // frames compared.
    write_text(
        dir_.file("config.ini"),
        "[Graphics]\nWindowScale = 2\n[Sound]\nEnableAudio = 0\n[Controller]\nSourceP1 = 1\n");
  }
  int run_in_x(const std::string &script) {
    write_text(dir_.file("run.sh"), script + "\n");
    return run_in_xvfb(dir_.path(), "sh run.sh", 180);
  }
  std::string out() { return read_text(dir_.file("out.txt")); }
  // The dumped frames equal the headless runner's pictures after the same
  // frames (the ROM does not read the pads).
  void expect_frames_equal_headless(const std::vector<int> &frames, int total) {
    std::string cmd = "cd '" + dir_.path() + "' && " + TWK_SNES_HEADLESS + " wave.sfc --frames " +
                      std::to_string(total);
    for (int f : frames)
      cmd += " --dump-frame " + std::to_string(f) + ":h" + std::to_string(f) + ".png";
    ASSERT_EQ(system((cmd + " > /dev/null").c_str()), 0);
    for (int f : frames) {
      Picture dumped, headless;
      char name[64];
      snprintf(name, sizeof name, "fd/frame_%06d.bmp", f - 1);
      ASSERT_TRUE(load_bmp(dir_.file(name), &dumped)) << f << out();
      ASSERT_TRUE(load_png(dir_.file("h" + std::to_string(f) + ".png"), &headless)) << f;
      EXPECT_TRUE(dumped.px == headless.px) << "frame " << f;
    }
  }
  ScratchCwd dir_;
  std::string rom_env_;
};

TEST_F(Handoff, TheGameProgramStartsInTheLauncher) {
  std::filesystem::remove(dir_.file("host"));
  std::filesystem::copy_file(TWK_TUMBLEWICK, dir_.file("host"));
  std::filesystem::remove(dir_.file("config.ini"));
  ASSERT_EQ(run_in_x("LNG_SMOKE_FRAMES=3 ./host"), 0) << out();
  std::string o = out();
  EXPECT_NE(o.find("launcher: opening GUI"), std::string::npos) << o;
  EXPECT_NE(o.find("launcher: action=1 rom=(none)"), std::string::npos) << o;
  EXPECT_NE(o.find("exit: player quit from the launcher"), std::string::npos) << o;
  ASSERT_EQ(run_in_x("LNG_SCRIPT='size:800x600;shot:a.png;quit' ./host"), 0) << out();
  Picture shot;
  ASSERT_TRUE(load_png(dir_.file("a.png"), &shot)) << out();
  EXPECT_EQ(shot.w, 800);
  EXPECT_EQ(shot.h, 600);
  // The window's backdrop at the left margin: the theme's dark blue.
  const u32 bg = shot.at(4, 300);
  EXPECT_LT(red_of(bg), 0x30);
  EXPECT_GE(blue_of(bg), red_of(bg));
}

TEST_F(Handoff, PlayRunsTheGameInTheSameProcess) {
  ASSERT_EQ(run_in_x(rom_env_ + " LNG_SCRIPT='size:800x600;wait:2;" + kPlay +
                     "' TWKTEST_FRAMEDUMP_DIR=fd KORVANE_FRAMEDUMP_PIXELS=1 "
                     "KORVANE_RUN_FRAMES=29 ./host --launcher wave.sfc"),
            0)
      << out();
  std::string o = out();
  EXPECT_NE(o.find("launcher: action=0 rom=" + dir_.file("wave.sfc")), std::string::npos) << o;
  EXPECT_NE(o.find("exit: RUN_FRAMES reached after 29 frames"), std::string::npos) << o;
  EXPECT_NE(read_text(dir_.file("rom.cfg")).find("wave.sfc\n"), std::string::npos);
  expect_frames_equal_headless({1, 10, 29}, 29);
}

TEST_F(Handoff, PadGestureOpensTheLauncherAndTheGameResumesAtItsFrame) {
  write_text(dir_.file("s.txt"), "wait 40\nquit\n");
  ASSERT_EQ(run_in_x("TWKTEST_INGAME_LAUNCHER=1 TWKTEST_PAD='attach@0 b4=1@10 b7=1@10 b4=0@14 "
                     "b7=0@14' LNG_SCRIPT='size:800x600;wait:2;" +
                     kPlay +
                     "' KORVANE_FRAMEDUMP_PIXELS=1 ./host --no-launcher --script s.txt "
                     "--framedump fd wave.sfc"),
            0)
      << out();
  std::string o = out();
  EXPECT_NE(o.find("in-game launcher OPEN"), std::string::npos) << o;
  EXPECT_NE(o.find("in-game launcher: action=0 rom=" + dir_.file("wave.sfc")), std::string::npos)
      << o;
  EXPECT_NE(o.find("in-game launcher CLOSED - settings applied, guest resuming"), std::string::npos)
      << o;
  EXPECT_NE(o.find("exit: script quit after 40 frames"), std::string::npos) << o;
  expect_frames_equal_headless({10, 12, 13, 20, 40}, 40);
}

TEST_F(Handoff, HotkeyOpensTheLauncherAndTheGameResumes) {
  write_text(dir_.file("s.txt"), "wait 500\nquit\n");
  std::string key = std::string(TWK_X11_KEY) + " 'Desktop Test' ";
  ASSERT_EQ(run_in_x("TWKTEST_INGAME_LAUNCHER=1 LNG_SCRIPT='size:800x600;wait:2;" + kPlay +
                     "' KORVANE_FRAMEDUMP_PIXELS=1 ./host --no-launcher --script s.txt "
                     "--framedump fd wave.sfc &\n" +
                     shell_wait_for_file("fd/frame_000060.bmp") + key + "Control_L press\n" + key +
                     "l press\n" + key + "l release\n" + key + "Control_L release\nwait"),
            0)
      << out();
  std::string o = out();
  EXPECT_NE(o.find("in-game launcher CLOSED - settings applied, guest resuming"), std::string::npos)
      << o;
  EXPECT_NE(o.find("exit: script quit after 500 frames"), std::string::npos) << o;
  expect_frames_equal_headless({100, 300, 500}, 500);
}

// Closing the in-game launcher re-reads the key map from the files the game
// read at start, the files config.ini and config.local.ini include among
// them: the screenshot keys set in each still take a picture afterwards (with
// the OpenGL output, the one that takes pictures; the second key waits for
// 40 more frames, past the key's half second).
TEST_F(Handoff, KeysOfIncludedFilesStillWorkAfterTheInGameLauncher) {
  std::filesystem::create_directories(dir_.file("keys"));
  write_text(dir_.file("config.ini"), read_text(dir_.file("config.ini")) +
                                          "[Graphics]\nOutputMethod = OpenGL\n"
                                          "!include keys/shots.ini\n");
  write_text(dir_.file("keys/shots.ini"), "[KeyMap]\nScreenshot = K\n");
  write_text(dir_.file("config.local.ini"), "!include local.ini\n");
  write_text(dir_.file("local.ini"), "[KeyMap]\nScreenshot = J\n");
  const std::string key = std::string(TWK_X11_KEY) + " 'Desktop Test' ";
  const auto tap = [&](const std::string &sym) {
    return key + sym + " press\n" + key + sym + " release\n";
  };
  const auto crumb = [](const std::string &text, int count) {
    return shell_wait_for_line("out.txt", "TWKTEST ring: " + text, count);
  };
  ASSERT_EQ(run_in_x("TWKTEST_INGAME_LAUNCHER=1 TWKTEST_RING=1 "
                     "KORVANE_FRAMEDUMP_PIXELS=1 LNG_SCRIPT='size:800x600;wait:2;" +
                     kPlay + "' timeout -k 5 170 ./host --no-launcher --framedump fd wave.sfc &\n" +
                     shell_wait_for_file("fd/frame_000060.bmp") + key + "Control_L press\n" + key +
                     "l press\n" + key + "l release\n" + key + "Control_L release\n" +
                     crumb("in-game launcher CLOSED", 1) + tap("k") + crumb("screenshot saved", 1) +
                     shell_newest_frame("fd", "n.txt") +
                     "F=$(printf 'fd/frame_%06d.json' $(($(cat n.txt) + 40)))\n"
                     "i=0; while [ ! -f \"$F\" ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); "
                     "done\n" +
                     tap("j") + crumb("screenshot saved", 2) + "kill -TERM $!\nwait $!"),
            0)
      << out();
  const std::string crumbs = out();
  EXPECT_NE(crumbs.find("in-game launcher CLOSED - settings applied"), std::string::npos) << crumbs;
  size_t shots = 0;
  for (size_t at = crumbs.find("TWKTEST ring: screenshot saved"); at != std::string::npos;
       at = crumbs.find("TWKTEST ring: screenshot saved", at + 1))
    shots++;
  EXPECT_EQ(shots, 2u) << crumbs;
}

TEST_F(Handoff, ARateChangeSavesAResumeStateAndRestarts) {
  write_text(dir_.file("s.txt"), "wait 40\nquit\n");
  std::string script =
      "size:1100x700;wait:2;clickitem:header_settings;wait:2;clickitem:freq;wait:2;" + kPlay;
  ASSERT_EQ(
      run_in_x("TWKTEST_INGAME_LAUNCHER=1 TWKTEST_RELAUNCH_EXE='" + std::string(TWK_RELAUNCH_STUB) +
               "' TWKTEST_PAD='attach@0 b4=1@10 b7=1@10 b4=0@14 b7=0@14' LNG_SCRIPT='" + script +
               "' ./host --no-launcher --script s.txt wave.sfc\n" +
               shell_wait_for_file("relaunch_argv.txt")),
      0)
      << out();
  std::string o = out();
  EXPECT_NE(o.find("in-game launcher: the audio rate changed, which a running game cannot take; "
                   "restarting from this moment"),
            std::string::npos)
      << o;
  EXPECT_NE(o.find("] in-game launcher: restarted\n"), std::string::npos) << o;
  std::string resume = dir_.file("saves/resume.sav");
  std::string argv = read_text(dir_.file("relaunch_argv.txt"));
  std::string head = "--no-launcher\n--resume-state\n" + resume + "\n--rom\n";
  EXPECT_EQ(argv.substr(0, head.size()), head) << argv;
  EXPECT_EQ(argv.substr(head.size()), dir_.file("wave.sfc") + "\n") << argv;
  EXPECT_GT(read_text(resume).size(), 100000u);
  EXPECT_NE(read_text(dir_.file("config.ini")).find("AudioFreq = "), std::string::npos);
}

// A program whose folder's path is longer than 1,100 bytes keeps its files
// there: a restart saves the resume state beside it and starts from it.
TEST_F(Handoff, ARestartFromADeepFolderKeepsItsResumeStateThere) {
  const std::string program = folder_of_length(dir_.file("deep"), 1200);
  std::filesystem::rename(dir_.file("host"), program + "/host");
  std::filesystem::rename(dir_.file("config.ini"), program + "/config.ini");
  write_text(dir_.file("s.txt"), "wait 40\nquit\n");
  std::string script =
      "size:1100x700;wait:2;clickitem:header_settings;wait:2;clickitem:freq;wait:2;" + kPlay;
  const std::string argv_file = program + "/relaunch_argv.txt";
  ASSERT_EQ(
      run_in_x("TWKTEST_INGAME_LAUNCHER=1 TWKTEST_RELAUNCH_EXE='" + std::string(TWK_RELAUNCH_STUB) +
               "' TWKTEST_PAD='attach@0 b4=1@10 b7=1@10 b4=0@14 b7=0@14' LNG_SCRIPT='" + script +
               "' '" + program + "/host' --no-launcher --script s.txt wave.sfc &\n" +
               shell_wait_for_file(argv_file, "$!") + "wait $!"),
      0)
      << out();
  const std::string resume = program + "/saves/resume.sav";
  const std::string head = "--no-launcher\n--resume-state\n" + resume + "\n--rom\n";
  EXPECT_EQ(read_text(argv_file), head + dir_.file("wave.sfc") + "\n") << out();
  EXPECT_GT(read_text(resume).size(), 100000u);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("saves")));
}

TEST_F(Handoff, BindingsAndSettingsPersistWhereTheGameReadsThem) {
  std::filesystem::create_directories(dir_.file("cfg"));
  write_text(dir_.file("cfg/mine.ini"), "[Graphics]\nWindowScale = 2\n[Sound]\nEnableAudio = 0\n");
  std::string script =
      "size:800x600;wait:1;view:controller;capbtn:4;key:q;wait:2;"
      "clickitem:header_back;wait:2;clickitem:header_settings;wait:2;"
      "clickitem:window_scale;wait:2;clickitem:window_scale_3;wait:2;quit";
  ASSERT_EQ(run_in_x("LNG_SCRIPT='" + script + "' ./host --config cfg/mine.ini --launcher"), 0)
      << out();
  // The keys land where the game reads them: in the working folder, which
  // a configuration file of its own leaves as it is.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("cfg/keybinds.ini")));
  std::string keys = read_text(dir_.file("keybinds.ini"));
  EXPECT_NE(keys.find("[player1]\na       = Q\n"), std::string::npos) << keys << out();
  std::string ini = read_text(dir_.file("cfg/mine.ini"));
  EXPECT_NE(ini.find("WindowScale = 3"), std::string::npos) << ini;
  // A second run keeps both.
  ASSERT_EQ(run_in_x("LNG_SMOKE_FRAMES=2 ./host --config cfg/mine.ini --launcher"), 0) << out();
  EXPECT_NE(read_text(dir_.file("cfg/mine.ini")).find("WindowScale = 3"), std::string::npos);
  EXPECT_NE(read_text(dir_.file("keybinds.ini")).find("a       = Q"), std::string::npos);
}

}  // namespace
