// The desktop program with a mods folder beside it: start-up initialises the
// catalog, commits the selection for the ROM and hands the chosen MSU-1 pack
// to the audio unit; broken packages, unavailable mods and refused plans
// print their lines; and the variant selector runs from the pad in a window.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/sha256.h"
#include "tests/mods/mods_fixture.h"
#include "tests/support/need_xvfb.h"
#include "tests/support/screenshots.h"
#include "tests/support/shell_wait.h"

using namespace mods_test;

namespace {

const std::string kRom =
    std::string(TWK_TESTDATA_DIR) + "/roms/ppu/peterlemon/8x8BG1Map2BPP32x328PAL.sfc";

std::string rom_sha() {
  std::string bytes = read_file_text(kRom);
  u8 d[32];
  sha256_compute(bytes.data(), bytes.size(), d);
  static const char k[] = "0123456789abcdef";
  std::string s;
  for (u8 b : d) s += {k[b >> 4], k[b & 15]};
  return s;
}

class ModsDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A scratch copy: the catalog lives beside the program.
    fs::copy_file(TWK_MODS_DESKTOP_HOST, dir_ / "host");
    write_file(dir_ / "config.ini", "[Graphics]\nWindowScale = 2\n[Sound]\nEnableAudio = 0\n");
    sha_ = rom_sha();
  }
  fs::path mods() const { return dir_ / "mods/preloaded"; }
  // One package from the fixture folder, its target set to the test ROM.
  void add_package(const std::string &id, const std::string &version) {
    std::string text = read_file_text(fixtures() / "desktop" / (id + ".toml"));
    size_t at;
    while ((at = text.find("@ROM_SHA256@")) != std::string::npos) text.replace(at, 12, sha_);
    install(mods(), id, version, text);
  }
  // Runs the program with a script; the exit code, output in out.txt.
  int run(const std::string &env, const std::string &script, const std::string &shell_extra = "",
          bool window = false) {
    write_file(dir_ / "s.txt", script);
    std::string line = "timeout -k 5 120 ./host --no-launcher --script s.txt " +
                       std::string(window ? "--framedump fd " : "") + "'" + kRom + "'";
    write_file(dir_ / "run.sh", window ? line + " &\n" + shell_extra + "\nwait $!\n" : line + "\n");
    const std::string command =
        "env -u KORVANE_MSU1 TWKTEST_ROM_SHA256=" + sha_ + " " + env + " sh run.sh";
    if (window) return run_in_xvfb(dir_.path(), command, 300);
    std::string cmd = "cd '" + dir_.path() +
                      "' && ASAN_OPTIONS=detect_leaks=0 SDL_VIDEODRIVER=dummy " + command +
                      " > out.txt 2>&1";
    int rc = system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  std::string out() const { return read_file_text(dir_ / "out.txt"); }
  ScratchDir dir_;
  std::string sha_;
};

}  // namespace

TEST_F(ModsDesktopTest, CommitHandsTheChosenPackToTheAudioUnit) {
  add_package("twk.soundtrack", "1.0");
  const fs::path pack = dir_ / "pack";
  write_file(pack / "stage.msu", "MSU1 data");
  write_file(pack / "stage-1.pcm",
             std::string("MSU1") + std::string(4, '\0') + std::string(64, '\x10'));
  write_file(mods() / "state.toml",
             "format_version = 1\n\n[[resource]]\npackage_id = \"twk.soundtrack\"\n"
             "feature_id = \"msu\"\nid = \"pack\"\npath = \"" +
                 pack.string() + "\"\n");
  ASSERT_EQ(run("", "wait 3\nquit\n"), 0) << out();
  const std::string o = out();
  EXPECT_NE(o.find("[MSU-1] pack base auto-detected: " + pack.string() + "/stage (1 tracks)\n"),
            std::string::npos)
      << o;
  EXPECT_NE(o.find("[MSU-1] enabled: base='" + pack.string() + "/stage'\n"), std::string::npos)
      << o;
  EXPECT_EQ(o.find("mods: plan rejected"), std::string::npos) << o;
  // The commit wrote the selection back, the manifest default now explicit.
  const std::string saved = read_file_text(mods() / "state.toml");
  EXPECT_NE(
      saved.find("[[feature]]\npackage_id = \"twk.soundtrack\"\nid = \"msu\"\nenabled = true\n"),
      std::string::npos)
      << saved;
  EXPECT_NE(saved.find("path = \"" + pack.string() + "\""), std::string::npos) << saved;
}

// One package that cannot be read makes the catalog unavailable: the game
// runs without mods, nothing is committed and the selections stay as they
// were.
TEST_F(ModsDesktopTest, ABrokenPackageLeavesTheGameWithoutMods) {
  add_package("twk.soundtrack", "1.0");
  add_package("twk.broken", "1.0");
  const fs::path pack = dir_ / "pack";
  write_file(pack / "stage.msu", "MSU1 data");
  const std::string state =
      "format_version = 1\n\n[[resource]]\npackage_id = \"twk.soundtrack\"\n"
      "feature_id = \"msu\"\nid = \"pack\"\npath = \"" +
      pack.string() + "\"\n";
  write_file(mods() / "state.toml", state);
  ASSERT_EQ(run("", "wait 3\nquit\n"), 0) << out();
  const std::string o = out();
  // Said once: the runtime starts once per start, here from a descriptor
  // with a SHA-256 and no CRC-32.
  const std::string line =
      "mods: unavailable: invalid or unsupported manifest field 'colour' on line 14\n";
  size_t said = 0;
  for (size_t at = o.find(line); at != std::string::npos; at = o.find(line, at + 1)) said++;
  EXPECT_EQ(said, 1u) << o;
  EXPECT_EQ(o.find("[MSU-1] enabled"), std::string::npos) << o;
  EXPECT_EQ(o.find("plan rejected"), std::string::npos) << o;
  EXPECT_EQ(read_file_text(mods() / "state.toml"), state);
}

// The commit hands the MSU-1 unit the chosen pack or nothing: a value the
// variable held before the start is removed.
TEST_F(ModsDesktopTest, ACommitWithoutAPackRemovesTheMsuSetting) {
  add_package("twk.soundtrack", "1.0");
  write_file(mods() / "state.toml",
             "format_version = 1\n\n[[feature]]\npackage_id = \"twk.soundtrack\"\nid = \"msu\"\n"
             "enabled = false\n");
  ASSERT_EQ(run("KORVANE_MSU1=auto", "wait 3\nquit\n"), 0) << out();
  EXPECT_EQ(out().find("[MSU-1] enabled"), std::string::npos) << out();
}

// The refusal is one line; the run report names the package, the resource,
// the file and the reason.
TEST_F(ModsDesktopTest, ARefusedPlanEndsTheRun) {
  add_package("twk.soundtrack", "1.0");  // its pack is required and none is chosen
  const std::string said =
      "mods: plan rejected: Resolve the highlighted mod conflicts before Play.\n";
  const auto report = [&] { return read_file_text(dir_ / "last_run_report.json"); };
  ASSERT_EQ(run("", "wait 3\nquit\n"), 1) << out();
  EXPECT_NE(out().find(said), std::string::npos) << out();
  EXPECT_EQ(out().find("mods:   "), std::string::npos) << out();
  EXPECT_NE(report().find("mods: package twk.soundtrack 1.0, feature 'msu': Soundtrack folder "
                          "(resource 'pack'): none is selected\""),
            std::string::npos)
      << report();
  write_file(mods() / "state.toml",
             "format_version = 1\n\n[[resource]]\npackage_id = \"twk.soundtrack\"\n"
             "feature_id = \"msu\"\nid = \"pack\"\npath = \"/dev/zero\"\n");
  ASSERT_EQ(run("", "wait 3\nquit\n"), 1) << out();
  EXPECT_NE(out().find(said), std::string::npos) << out();
  EXPECT_EQ(out().find("mods:   "), std::string::npos) << out();
  EXPECT_NE(report().find("mods: package twk.soundtrack 1.0, feature 'msu': Soundtrack folder "
                          "(resource 'pack'): /dev/zero is not a folder (a device or another "
                          "special file)\""),
            std::string::npos)
      << report();
}

TEST_F(ModsDesktopTest, WithoutATargetIdentityTheGameRunsWithoutMods) {
  add_package("twk.soundtrack", "1.0");
  ASSERT_EQ(run("TWKTEST_ROM_SHA256=", "wait 3\nquit\n"), 0) << out();
  // The runtime waits for the ROM (the run report notes it); a ROM that is
  // not the game's runs plain, with the mods off and no refusal.
  const std::string report = read_file_text(dir_ / "last_run_report.json");
  EXPECT_NE(report.find("mods: start once the game's ROM is known"), std::string::npos) << report;
  EXPECT_EQ(out().find("mods: unavailable"), std::string::npos) << out();
  EXPECT_EQ(out().find("plan rejected"), std::string::npos) << out();
  EXPECT_NE(out().find("exit: script quit after"), std::string::npos) << out();
}

// The strip over the game, browsed with the pad: Right highlights the next
// variant; Down and Start ask for it with profile 2, and the program switches.
TEST_F(ModsDesktopTest, VariantSelectorRunsFromThePad) {
  TWK_NEED_XVFB();
  const std::string grab = std::string(TWK_X11_GRAB) + " 'Mods Test' win.ppm";
  const std::string after_frame =
      shell_wait_for_file("fd/frame_000150.bmp") + grab + "\ncp win.ppm strip.ppm\n";
  ASSERT_EQ(run("TWKTEST_VARIANTS=1 KORVANE_FRAMEDUMP_PIXELS=1 KORVANE_FRAMEDUMP_START=150 "
                "KORVANE_FRAMEDUMP_END=150",
                "wait 60\npress right 2\nwait 300\npress down 2\nwait 10\npress start 2\n"
                "wait 30\nquit\n",
                after_frame, true),
            0)
      << out();
  const std::string o = out();
  EXPECT_NE(o.find("[variant] active 'remix' (module default) profile 2 "
                   "saves=saves/variants/remix/p2\n"),
            std::string::npos)
      << o;
  EXPECT_EQ(read_file_text(dir_ / "saves/variants/last-selection.txt"), "remix\n2\n");
  Picture win;
  ASSERT_TRUE(load_ppm(dir_ / "strip.ppm", &win)) << o;
  ASSERT_EQ(win.w, 640);
  // The picture is fitted at scale 2 (8:7 in a 640 x 480 window: 549 wide
  // from x = 45); frame row y shows at window row about 2.14 y. The panel
  // spans frame rows 4-29; the title "REMIXED STAGE" is white on it and
  // its arrows yellow.
  int dark = 0, white = 0, yellow = 0;
  for (int y = int(5 * 480 / 224.0); y < int(29 * 480 / 224.0); y++)
    for (int x = 50; x < 590; x++) {
      unsigned p = win.at(x, y);
      if (p == 0x101018) dark++;
      if (p == 0xF0F0F0) white++;
      if (p == 0xFFD24D) yellow++;
    }
  EXPECT_GT(dark, 5000);
  EXPECT_GT(white, 400);
  EXPECT_GT(yellow, 40);
}
