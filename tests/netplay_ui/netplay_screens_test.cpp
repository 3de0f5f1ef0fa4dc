// Runs the netplay screens program under Xvfb and checks its pictures: every
// scene was drawn, and each holds a real page (many colours, not one fill).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/scratch_dir.h"
#include "tests/support/need_xvfb.h"
#include "tests/support/screenshots.h"

namespace {

TEST(NetplayScreensTest, EveryPageAndModalIsDrawn) {
  TWK_NEED_XVFB();
  ScratchCwd dir;
  std::string keep = getenv("TWK_NETPLAY_SHOTS") ? getenv("TWK_NETPLAY_SHOTS") : "";
  std::string out = keep.empty() ? dir.path() : keep;
  // The program runs from a folder of its own, where a launcher run left a
  // rom.cfg naming another game (which could be launched), with plain ROMs
  // allowed in the environment: the scenes draw the same.
  namespace fs = std::filesystem;
  fs::create_directory(dir.file("program"));
  const std::string program = dir.file("program/netplay_screens");
  fs::copy_file(TWK_NETPLAY_SCREENS, program);
  write_text(dir.file("other.sfc"), std::string(32768, '\x5a'));
  write_text(dir.file("program/rom.cfg"), dir.file("other.sfc") + "\n");
  // The window's system libraries (D-Bus, started by SDL) keep buffers until
  // exit, so the drawing program runs without the leak check like the other
  // window tests; the rules it draws are leak-checked in netplay_ui_test.
  ASSERT_EQ(run_in_xvfb(dir.path(),
                        "env TWK_PLAIN_ROMS=1 '" + program + "' '" + out + "' > list 2> err", 120),
            0)
      << read_text(dir.file("err"));
  EXPECT_NE(read_text(dir.file("err")).find("create lobby: created on"), std::string::npos)
      << read_text(dir.file("err"));
  const char *scenes[] = {"01_mode",           "02_player_name",      "03_browser_lan",
                          "04_browser_online", "05_host_modal",       "06_lobby_room",
                          "07_lobby_settings", "08_lobby_mods_guest", "09_automatch",
                          "10_match_found",    "11_report",           "12_left",
                          "13_lobby_room_psx", "14_seat_drag",        "15_psx_settings_analog"};
  for (const char *s : scenes) {
    std::string path = out + "/" + s + ".png";
    const Picture shot = load_png(path);
    ASSERT_TRUE(shot.ok()) << path;
    EXPECT_EQ(shot.w, 1280);
    EXPECT_EQ(shot.h, 720);
    std::set<u32> colours;
    for (size_t i = 0; i < shot.px.size(); i += 7) colours.insert(shot.px[i]);
    EXPECT_GT(colours.size(), 20u) << s << " looks empty";
  }
}

}  // namespace
