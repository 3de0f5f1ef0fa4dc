// The player features in the desktop program (build/tumblewick running test
// ROMs) under a virtual X server: the save-state browser from its drills,
// hotkey, keyboard and pad, rewind from its hotkey, run-ahead and frame
// blending from their settings, the on-screen display.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "features/snes_overlay_draw.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/need_xvfb.h"
#include "tests/support/screenshots.h"
#include "tests/support/shell_wait.h"

namespace {

const std::string kWave = std::string(TWK_TESTDATA_DIR) + "/roms/ppu/peterlemon/WaveHDMA.sfc";

std::string dump_name(int frame, const char *suffix) {
  char name[64];
  snprintf(name, sizeof name, "fd/frame_%06d%s", frame, suffix);
  return name;
}

// Rows of "presents.csv": the CRC of each presented frame by frame number.
std::map<unsigned, std::string> present_crcs(const std::string &csv) {
  std::map<unsigned, std::string> out;
  for (size_t at = csv.find('\n'); at != std::string::npos && at + 1 < csv.size();
       at = csv.find('\n', at + 1)) {
    unsigned present, frame;
    char alpha[32], crc[16];
    if (sscanf(csv.c_str() + at + 1, "%u,%u,%31[^,],%15[^,]", &present, &frame, alpha, crc) == 4)
      out[frame] = crc;
  }
  return out;
}

// The only file under saves/ whose name ends with the suffix.
std::string find_save(const std::string &root, const std::string &suffix) {
  std::string found;
  std::error_code ec;
  for (auto &e : std::filesystem::recursive_directory_iterator(root + "/saves", ec)) {
    const std::string p = e.path().string();
    if (p.size() >= suffix.size() &&
        p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0)
      found = p;
  }
  return found;
}

class FeaturesE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    TWK_NEED_XVFB();
    std::filesystem::copy_file(TWK_TUMBLEWICK, dir_.file("host"));
  }
  void config(const std::string &text) { write_text(dir_.file("config.ini"), text); }
  int run_in_x(const std::string &env, const std::string &script) {
    write_text(dir_.file("run.sh"), script + "\n");
    // Every run here plays a public test ROM, which the program takes only
    // when plain ROMs are asked for.
    return run_in_xvfb(dir_.path(), "TWK_PLAIN_ROMS=1 " + env + " sh run.sh", 300);
  }
  int run(const std::string &env, const std::string &args) {
    return run_in_x(env, "timeout -k 5 120 ./host --no-launcher " + args);
  }
  // Shell lines: a key pressed or released in the game's window.
  static std::string key(const std::string &sym, const char *what) {
    return std::string(TWK_X11_KEY) + " Tumblewick " + sym + " " + what + "\n";
  }
  // A key the program reads from its key events: pressed and released.
  static std::string tap(const std::string &sym) { return key(sym, "press") + key(sym, "release"); }
  // Until the run's error stream holds `count` breadcrumbs with the text.
  static std::string crumb(const std::string &text, int count = 1) {
    return shell_wait_for_line("out.txt", text, count);
  }
  std::string out() { return read_text(dir_.file("out.txt")); }
  ScratchCwd dir_;
};

// The browser's drills save slot 0 at frame 50 and load it at frame 300: the
// thumbnail file holds frame 50's picture and the frames after the load are
// the frames after the save (compared once the toasts of both, drawn over the
// picture for two seconds, are gone). A second run shows the panel with it.
TEST_F(FeaturesE2ETest, BrowserDrillsSaveLoadAndShowTheThumbnail) {
  // At window scale 2 the overlays are drawn at twice the frame: 512 x 448.
  config("[Sound]\nEnableAudio = 0\n[Graphics]\nWindowScale = 2\n");
  write_text(dir_.file("s.txt"), "wait 560\nquit\n");
  ASSERT_EQ(run("KORVANE_OVERLAY_SELFTEST=50 KORVANE_OVERLAY_SELFTEST_SAVEONLY=1 "
                "KORVANE_OVERLAY_SELFTEST_LOADAT=300 KORVANE_PRESENT_LOG=presents.csv "
                "KORVANE_FRAMEDUMP_PIXELS=1 KORVANE_FRAMEDUMP_START=49 KORVANE_FRAMEDUMP_END=49",
                "--script s.txt --framedump fd '" + kWave + "'"),
            0)
      << out();
  const std::string o = out();
  EXPECT_NE(o.find("[overlay_selftest] pad X (save) only"), std::string::npos) << o;
  EXPECT_NE(o.find("[overlay_selftest] pumped 30 present passes, closed: ok"), std::string::npos);
  EXPECT_NE(o.find("[overlay_selftest] load issued"), std::string::npos) << o;

  const std::string thumb_path = find_save(dir_.path(), "0.sav.thumb");
  const std::string thumb = read_text(thumb_path);
  ASSERT_EQ(thumb.size(), 57356u) << thumb_path;
  EXPECT_EQ(thumb.substr(0, 4), "STHB");
  Picture at_save;
  ASSERT_TRUE(load_bmp(dir_.file(dump_name(49, ".bmp")), &at_save));  // frame 50's picture
  std::vector<u32> expect(128 * 112), frame(at_save.px);
  snes_ovl_sample_thumb(expect.data(), frame.data(), at_save.w, at_save.h);
  EXPECT_EQ(memcmp(thumb.data() + 12, expect.data(), expect.size() * 4), 0);

  // Frames 300 + k replay frames 50 + k.
  const auto crc = present_crcs(read_text(dir_.file("presents.csv")));
  std::set<std::string> distinct;
  for (unsigned k = 150; k < 250; k++) {
    ASSERT_TRUE(crc.count(300 + k) && crc.count(50 + k)) << k;
    EXPECT_EQ(crc.at(300 + k), crc.at(50 + k)) << "frame " << 300 + k;
    distinct.insert(crc.at(50 + k));
  }
  EXPECT_GT(distinct.size(), 20u);  // the picture moves: the match means something

  // The panel of the next run shows slot 1's thumbnail. The dump's name is a
  // link to a file not made yet: the picture is made where it points, as a
  // plain create makes it.
  write_text(dir_.file("s.txt"), "wait 40\nquit\n");
  std::filesystem::create_directory(dir_.file("dumps"));
  std::filesystem::create_symlink("dumps/panel.ppm", dir_.file("panel.ppm"));
  ASSERT_EQ(run("KORVANE_OVERLAY_SELFTEST=20 KORVANE_OVERLAY_DUMP=panel.ppm",
                "--script s.txt '" + kWave + "'"),
            0)
      << out();
  Picture panel;
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.file("panel.ppm")));
  ASSERT_TRUE(load_ppm(dir_.file("dumps/panel.ppm"), &panel)) << out();
  // Twice the frame: the panel fills it at 1:1.
  ASSERT_EQ(panel.w, 512);
  ASSERT_EQ(panel.h, 448);
  const int px = 0, py = 0;
  EXPECT_EQ(panel.at(px + 5, py + 5), 0x171B25u);  // header bar
  u32 thumb_px;
  memcpy(&thumb_px, thumb.data() + 12 + 4 * (56 * 128 + 64), 4);
  EXPECT_EQ(panel.at(px + 108 + 58, py + 55 + 50), thumb_px & 0xFFFFFF);  // card 1's box
  EXPECT_EQ(panel.at(px + 110, py + 112 + 57), 0x242A35u);                // card 2: no thumbnail
  int label = 0;
  for (int y = py + 66; y < py + 74; y++)
    for (int x = px + 32; x < px + 32 + 7 * 8; x++) label += panel.at(x, y) == 0xFFD24D;
  EXPECT_GT(label, 40);  // "SLOT 01" in the selected colour
  keep_picture(dir_.file("panel.ppm"), "twk_features_panel.ppm");
}

// The hotkey opens the browser, "3" selects SLOT 03, S saves and Escape
// closes; later the hotkey and X load it: the frames after the load are the
// frames after the save (once both toasts are gone). Each key waits for the
// program's sign that the one before it was taken (a breadcrumb, the slot's
// thumbnail file); the game stands still while the browser is open, so the
// newest frame dump then is the frame the save (or the load) followed.
TEST_F(FeaturesE2ETest, HotkeyAndKeyboardSaveSlot3AndLoadIt) {
  config("[Sound]\nEnableAudio = 0\n");
  write_text(dir_.file("s.txt"), "wait 760\nquit\n");
  const char *kOpen = "save-state browser OPEN", *kClosed = "save-state browser CLOSED";
  ASSERT_EQ(
      run_in_x("KORVANE_PRESENT_LOG=presents.csv",
               "timeout -k 5 150 ./host --no-launcher --script s.txt --framedump fd '" + kWave +
                   "' &\n" + shell_wait_for_file(dump_name(80, ".json")) + tap("F11") +
                   crumb(kOpen) + shell_newest_frame("fd", "saved.txt") + tap("3") +
                   // S and X count as pad buttons, read once a pass: held until taken.
                   key("s", "press") + shell_wait_for_file_named("saves", "2.sav.thumb") +
                   key("s", "release") + tap("Escape") + crumb(kClosed) +
                   shell_wait_for_file(dump_name(300, ".json")) + tap("F11") + crumb(kOpen, 2) +
                   shell_newest_frame("fd", "loaded.txt") + key("x", "press") + crumb(kClosed, 2) +
                   key("x", "release") + "wait"),
      0)
      << out();
  const std::string o = out();
  const std::string thumb = read_text(find_save(dir_.path(), "2.sav.thumb"));
  ASSERT_EQ(thumb.size(), 57356u) << o;
  unsigned saved = 0, loaded = 0;
  ASSERT_EQ(sscanf(read_text(dir_.file("saved.txt")).c_str(), "%u", &saved), 1) << o;
  ASSERT_EQ(sscanf(read_text(dir_.file("loaded.txt")).c_str(), "%u", &loaded), 1) << o;
  ASSERT_GE(saved, 80u);
  ASSERT_GE(loaded, saved + 180);
  ASSERT_LT(loaded + (loaded - saved), 760u);
  const auto crc = present_crcs(read_text(dir_.file("presents.csv")));
  for (unsigned k = 150; k < loaded - saved; k++)
    EXPECT_EQ(crc.at(loaded + k), crc.at(saved + k)) << "frame " << loaded + k;
}

TEST_F(FeaturesE2ETest, PadGesturesOpenAndCloseBothOverlays) {
  config("[Sound]\nEnableAudio = 0\n");
  write_text(dir_.file("s.txt"), "wait 200\nquit\n");
  ASSERT_EQ(run("KORVANE_OVERLAY_SELFTEST_PAD=30", "--script s.txt '" + kWave + "'"), 0) << out();
  const std::string o = out();
  EXPECT_NE(o.find("[overlay_selftest_pad] virtual gamepad attached"), std::string::npos) << o;
  EXPECT_NE(o.find("save-state browser OPEN"), std::string::npos) << o;
  EXPECT_NE(o.find("rewind filmstrip OPEN"), std::string::npos) << o;
  EXPECT_NE(o.find("[overlay_selftest_pad] ok: browser and rewind both opened and closed from "
                   "the pad"),
            std::string::npos)
      << o;
}

// A slot whose file the machine refuses leaves the game as it was: every
// frame's work RAM equals a run without the load.
TEST_F(FeaturesE2ETest, ARefusedSnapshotLeavesTheGameAsItWas) {
  config("[Sound]\nEnableAudio = 0\n");
  write_text(dir_.file("s.txt"), "wait 120\nquit\n");
  ASSERT_EQ(run("", "--script s.txt --framedump plain '" + kWave + "'"), 0) << out();
  // The plain ROM's saves go to the folder its start-up line names; put a
  // damaged slot 0 there.
  const std::string o = out();
  const size_t at = o.find("saves in ");
  ASSERT_NE(at, std::string::npos) << o;
  const std::string root = dir_.file(o.substr(at + 9, o.find(')', at) - at - 9));
  std::filesystem::create_directories(root);
  write_text(root + "/headless_save0.sav", std::string(4096, 'x'));
  ASSERT_EQ(
      run("KORVANE_OVERLAY_SELFTEST_LOADAT=60", "--script s.txt --framedump fd '" + kWave + "'"), 0)
      << out();
  EXPECT_NE(out().find("[overlay_selftest] load issued"), std::string::npos) << out();
  EXPECT_EQ(read_text(root + "/headless_save0.sav"), std::string(4096, 'x'));
  for (int f = 0; f < 120; f++) {
    char name[64];
    snprintf(name, sizeof name, "frame_%06d_wram.bin", f);
    const std::string a = read_text(dir_.file(std::string("fd/") + name));
    ASSERT_EQ(a.size(), 131072u) << f;
    EXPECT_TRUE(a == read_text(dir_.file(std::string("plain/") + name))) << "frame " << f;
  }
}

// Rewind from its hotkey after 600 frames: five steps back and Enter, and
// the run goes on exactly as the uninterrupted run did from that frame.
TEST_F(FeaturesE2ETest, RewindScrubAndCommitGoesOnLikeTheUninterruptedRun) {
  config("[Sound]\nEnableAudio = 0\n[Graphics]\nWindowScale = 2\n");
  write_text(dir_.file("s.txt"), "wait 720\nquit\n");
  const std::string env = "KORVANE_FRAMEDUMP_PIXELS=1 KORVANE_FRAMEDUMP_START=560 ";
  ASSERT_EQ(run(env, "--script s.txt --framedump plain '" + kWave + "'"), 0) << out();
  // The filmstrip reads its keys as key events: once it is open, none is lost.
  ASSERT_EQ(run_in_x(env + "KORVANE_REWIND_DUMP=strip.ppm",
                     "timeout -k 5 150 ./host --no-launcher --script s.txt --framedump fd '" +
                         kWave + "' &\n" + shell_wait_for_file(dump_name(620, ".json")) +
                         tap("F12") + crumb("rewind filmstrip OPEN") + tap("Left") + tap("Left") +
                         tap("Left") + tap("Left") + tap("Left") + tap("Return") + "wait"),
            0)
      << out();
  const std::string o = out();
  EXPECT_NE(o.find("[snes_rewind] 60 snapshots every 6 frames (6.0s of history)"),
            std::string::npos)
      << o;
  EXPECT_NE(o.find("rewind filmstrip CLOSED"), std::string::npos) << o;
  int last = 560;
  while (file_exists(dir_.file(dump_name(last + 1, ".json")))) last++;
  // Five snapshots of six frames back, plus the frames since the newest.
  EXPECT_GE(719 - last, 30) << o;
  EXPECT_LT(719 - last, 36) << o;
  for (int f = 560; f <= last; f++) {
    EXPECT_TRUE(read_text(dir_.file(dump_name(f, "_wram.bin"))) ==
                read_text(dir_.file("plain/" + dump_name(f, "_wram.bin").substr(3))))
        << "frame " << f;
    EXPECT_TRUE(read_text(dir_.file(dump_name(f, ".bmp"))) ==
                read_text(dir_.file("plain/" + dump_name(f, ".bmp").substr(3))))
        << "frame " << f;
  }
  // The filmstrip over the frozen frame: six cells of thumbnails, the newest
  // (selected) framed in white at the right.
  Picture strip;
  ASSERT_TRUE(load_ppm(dir_.file("strip.ppm"), &strip)) << o;
  ASSERT_EQ(strip.w, 512);  // twice the frame, the strip across its bottom
  ASSERT_EQ(strip.h, 448);
  const int left = 0, top = 448 - 176;
  EXPECT_EQ(strip.at(left + 11 + 78 * 5 + 10, top + 41), 0xFFFFFFu);
  for (int c = 0; c < 6; c++) {
    std::set<u32> colours;
    for (int y = top + 45; y < top + 100; y += 3)
      for (int x = left + 14 + 78 * c; x < left + 80 + 78 * c; x += 3)
        colours.insert(strip.at(x, y));
    EXPECT_GT(colours.size(), 10u) << "cell " << c;
  }
  keep_picture(dir_.file("strip.ppm"), "twk_features_strip.ppm");
}

// Run-ahead from the [General] setting: each presented frame is the plain
// run's frame N later, and no file is written for the extra frames. Both
// runs resume the same snapshot taken after the ROM's start-up.
TEST_F(FeaturesE2ETest, RunAheadPresentsThePlainRunNFramesLater) {
  const std::string snap = "cd '" + dir_.path() + "' && " + TWK_SNES_HEADLESS + " '" + kWave +
                           "' --frames 12 --save-at 10:start.sav > /dev/null";
  ASSERT_EQ(system(snap.c_str()), 0);
  write_text(dir_.file("s.txt"), "wait 50\nquit\n");
  auto run_depth = [&](int n) {
    std::filesystem::copy_file(dir_.file("start.sav"), dir_.file("resume.sav"),
                               std::filesystem::copy_options::overwrite_existing);
    config("[General]\nRunAhead = " + std::to_string(n) + "\n[Sound]\nEnableAudio = 0\n");
    const std::string d = "fd" + std::to_string(n);
    return run("KORVANE_FRAMEDUMP_PIXELS=1",
               "--script s.txt --framedump " + d + " --resume-state resume.sav '" + kWave + "'");
  };
  auto files = [&](const std::string &d) {
    std::set<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(dir_.file(d)))
      names.insert(e.path().filename().string());
    return names;
  };
  ASSERT_EQ(run_depth(0), 0) << out();
  const std::set<std::string> plain_files = files("fd0");
  for (int n = 1; n <= 4; n++) {
    ASSERT_EQ(run_depth(n), 0) << out();
    EXPECT_NE(out().find("[runahead] " + std::to_string(n) + " frame(s)"), std::string::npos)
        << out();
    EXPECT_EQ(files("fd" + std::to_string(n)), plain_files) << n;
    int compared = 0;
    for (int f = 10; f + n < 60; f++) {
      char a[64], b[64];
      snprintf(a, sizeof a, "fd%d/frame_%06d.bmp", n, f);
      snprintf(b, sizeof b, "fd0/frame_%06d.bmp", f + n);
      if (!file_exists(dir_.file(b))) continue;
      EXPECT_TRUE(read_text(dir_.file(a)) == read_text(dir_.file(b))) << "depth " << n << " " << a;
      compared++;
    }
    EXPECT_GT(compared, 30) << n;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.file("saves")) &&
               !find_save(dir_.path(), ".sav").empty());
}

// Run-ahead and the input script say their lines on the terminal: a scripted
// run with run-ahead on and frame blending, and a start ended from outside.
TEST_F(FeaturesE2ETest, RunAheadAndTheScriptSayTheirLines) {
  config("[General]\nRunAhead = 2\n[Graphics]\nFrameBlend = 1\n[Sound]\nEnableAudio = 0\n");
  write_text(dir_.file("keybinds.ini"), "[player1]\nA = X\n");
  write_text(dir_.file("s.txt"), "wait 32\nquit\n");
  const std::vector<std::string> kRunAhead = {"[runahead] 2 frame(s)\n",
                                              "[runahead] snapshot buffer is "};
  ASSERT_EQ(run("", "--script s.txt '" + kWave + "'"), 0) << out();
  for (const std::string &line :
       {kRunAhead[0], kRunAhead[1], std::string("script: loaded 1 entries from '"),
        std::string("script f=32 quit\n")})
    EXPECT_NE(out().find(line), std::string::npos) << line << "\n" << out();
  // A start without a script, ended from outside once the game runs.
  ASSERT_EQ(run_in_x("", "timeout -k 5 120 ./host --no-launcher '" + kWave + "' &\n" +
                             crumb("first frame simulated") + "kill -TERM $!\nwait $!"),
            0)
      << out();
  for (const std::string &line : kRunAhead)
    EXPECT_NE(out().find(line), std::string::npos) << line << "\n" << out();
}

// The screenshot key takes a picture of the window with the OpenGL output: a
// BMP of the window's size under screenshots/ holding the game's picture, and
// the program says so. The 2D outputs take none and say why; the reset key
// pressed after it ("console reset") tells when the key was handled.
TEST_F(FeaturesE2ETest, TheScreenshotKeyTakesPicturesWithOpenGlOnly) {
  const char kNeedsOpenGl[] =
      "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same "
      "limitation).\n";
  for (const char *method : {"SDL", "SDL-Software", "OpenGL"}) {
    SCOPED_TRACE(method);
    const bool opengl = !strcmp(method, "OpenGL");
    std::filesystem::remove_all(dir_.file("screenshots"));
    std::filesystem::remove_all(dir_.file("fd"));
    config(std::string("[Graphics]\nWindowScale = 1\nOutputMethod = ") + method +
           "\n[Sound]\nEnableAudio = 0\n[KeyMap]\nScreenshot = K\nReset = P\n");
    ASSERT_EQ(run_in_x("TWK_PLAIN_ROMS=1",
                       "timeout -k 5 120 ./host --no-launcher --framedump fd '" + kWave + "' &\n" +
                           shell_wait_for_file(dump_name(60, ".json")) + tap("k") +
                           (opengl ? shell_wait_for_file_named("screenshots", ".bmp") : "") +
                           tap("p") + crumb("console reset") + "kill -TERM $!\nwait $!"),
              0)
        << out();
    const std::string o = out();
    if (!opengl) {
      EXPECT_FALSE(std::filesystem::exists(dir_.file("screenshots"))) << o;
      ASSERT_NE(o.find(kNeedsOpenGl), std::string::npos) << o;
      EXPECT_EQ(o.find(kNeedsOpenGl), o.rfind(kNeedsOpenGl)) << o;
      continue;
    }
    EXPECT_EQ(o.find(kNeedsOpenGl), std::string::npos) << o;
    std::vector<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(dir_.file("screenshots")))
      names.push_back(e.path().string());
    ASSERT_EQ(names.size(), 1u) << o;
    EXPECT_NE(o.find("Screenshot saved: screenshots/screenshot_"), std::string::npos) << o;
    // 320 x 240, the bottom row first.
    const std::string bmp = read_text(names[0]);
    ASSERT_EQ(bmp.size(), 54u + 320 * 240 * 4);
    EXPECT_EQ(bmp.substr(18, 8), std::string("\x40\x01\0\0\xF0\0\0\0", 8));
    std::set<u32> colours;
    for (size_t at = 54; at + 4 <= bmp.size(); at += 4)
      colours.insert(u32(u8(bmp[at])) | u32(u8(bmp[at + 1])) << 8 | u32(u8(bmp[at + 2])) << 16);
    EXPECT_GT(colours.size(), 8u);  // the game's picture, not a black window
  }
}

// The reset key and the renderer key each say what they did in a toast: the
// frames presented after the key show the toast's box at the top left (once
// the start-up's own toast is gone, which a quiet stretch before it shows).
// A reset numbers frames from 0 again: the frames after the key are the
// dumps written after it.
TEST_F(FeaturesE2ETest, ResetAndRendererKeysSayWhatTheyDid) {
  for (const char *key : {"k", "r"}) {
    std::filesystem::remove_all(dir_.file("fd"));
    config("[Sound]\nEnableAudio = 0\n[KeyMap]\nReset = K\n");
    ASSERT_EQ(
        run_in_x("KORVANE_FRAMEDUMP_PIXELS=1",
                 "timeout -k 5 120 ./host --no-launcher --framedump fd '" + kWave + "' &\n" +
                     shell_wait_for_file(dump_name(200, ".json")) + "touch mark\n" + tap(key) +
                     shell_wait_for_more_files("fd", 60) + "kill -TERM $!\nwait $!"),
        0)
        << out();
    const auto mark = std::filesystem::last_write_time(dir_.file("mark"));
    auto toast_in = [&](const std::string &bmp) {
      Picture p;
      return load_bmp(bmp, &p) && p.at(2, 2) == 0x202020u;
    };
    int before = 0, after = 0, toast = 0;
    for (auto &e : std::filesystem::directory_iterator(dir_.file("fd"))) {
      if (e.path().extension() != ".bmp") continue;
      if (e.last_write_time() < mark) {
        const int f = std::stoi(e.path().filename().string().substr(6));
        if (f < 150) continue;
        EXPECT_FALSE(toast_in(e.path().string())) << key << " " << e.path();
        before++;
      } else {
        after++;
        toast += toast_in(e.path().string());
      }
    }
    // A reset starts the dumps afresh; the renderer key keeps the frames before it.
    if (std::string(key) == "r") {
      EXPECT_GT(before, 30);
    }
    EXPECT_GT(after, 0) << key;
    EXPECT_GT(toast, 0) << key;
  }
}

// FrameBlend averages each presented frame with the one before, and the
// OSD_FPS switch draws the frame-rate status at the top left.
TEST_F(FeaturesE2ETest, FrameBlendAndTheFrameRateDisplayInThePresentedFrames) {
  const std::string snap = "cd '" + dir_.path() + "' && " + TWK_SNES_HEADLESS + " '" + kWave +
                           "' --frames 12 --save-at 10:start.sav > /dev/null";
  ASSERT_EQ(system(snap.c_str()), 0);
  write_text(dir_.file("s.txt"), "wait 30\nquit\n");
  auto run_with = [&](const std::string &graphics, const std::string &env, const char *d) {
    std::filesystem::copy_file(dir_.file("start.sav"), dir_.file("resume.sav"),
                               std::filesystem::copy_options::overwrite_existing);
    config("[Graphics]\n" + graphics + "[Sound]\nEnableAudio = 0\n");
    return run("KORVANE_FRAMEDUMP_PIXELS=1 " + env, std::string("--script s.txt --framedump ") + d +
                                                        " --resume-state resume.sav '" + kWave +
                                                        "'");
  };
  ASSERT_EQ(run_with("FrameBlend = 0\n", "", "plain"), 0) << out();
  ASSERT_EQ(run_with("FrameBlend = 1\n", "", "blend"), 0) << out();
  ASSERT_EQ(run_with("", "KORVANE_OSD_FPS=1", "osd"), 0) << out();
  for (int f = 12; f < 38; f++) {
    char p0[64], p1[64], b1[64];
    snprintf(p0, sizeof p0, "plain/frame_%06d.bmp", f - 1);
    snprintf(p1, sizeof p1, "plain/frame_%06d.bmp", f);
    snprintf(b1, sizeof b1, "blend/frame_%06d.bmp", f);
    Picture a, b, blended;
    ASSERT_TRUE(load_bmp(dir_.file(p0), &a) && load_bmp(dir_.file(p1), &b) &&
                load_bmp(dir_.file(b1), &blended))
        << f;
    size_t wrong = 0;
    for (size_t i = 0; i < b.px.size(); i++) {
      const u32 x = b.px[i], y = a.px[i];
      wrong += blended.px[i] != (((x & y) + (((x ^ y) >> 1) & 0x7F7F7F7F)) & 0xFFFFFF);
    }
    EXPECT_EQ(wrong, 0u) << "frame " << f;
  }
  Picture osd, plain;
  ASSERT_TRUE(load_bmp(dir_.file("osd/frame_000030.bmp"), &osd));
  ASSERT_TRUE(load_bmp(dir_.file("plain/frame_000030.bmp"), &plain));
  EXPECT_EQ(osd.at(2, 2), 0x202020u);  // the status image's background, halved at (2, 2)
  EXPECT_EQ(osd.at(200, 200), plain.at(200, 200));
}

}  // namespace
