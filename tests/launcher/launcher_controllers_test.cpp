// The controller screens' rules without a window: the texts of gamepad
// binding codes, the binding grid and the auto map order of each profile,
// the gamepad list a player chooses from, and when the shortcut tables show
// a gamepad column.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <imgui.h>

#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_info.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_theme.h"
#include "launcher_ui/launcher_capture.h"
#include "launcher_ui/launcher_controllers.h"
#include "launcher_ui/launcher_kit.h"
#include "launcher_ui/launcher_screens.h"
#include "tests/launcher/headless_imgui.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

std::string pad_label(int code, size_t size = 96) {
  std::vector<char> buf(size, '#');
  settings_pad_label(code, buf.data(), buf.size());
  return buf.data();
}

TEST(SettingsPadLabel, CodesReadAsButtonsAxesAndChords) {
  const struct {
    int code;
    const char *text;
  } kCases[] = {
      {0, "(unbound)"},
      {-5, "(unbound)"},
      {1, "a"},
      {2, "b"},
      {5, "select"},
      {7, "start"},
      {8, "l3"},
      {9, "r3"},
      {10, "l1"},
      {11, "r1"},
      {12, "dpup"},
      {99, "button"},
      {100, "leftx-"},
      {101, "leftx+"},
      {103, "lefty+"},
      {110, "righttrigger-"},
      {998, "axis-"},
      {1000, "(unbound)"},
      {1003, "a + b"},
      {1000 + 12, "x + y"},
      {1000 + (1 << 4) + 1, "a + select"},
      {1000 + (1 << 25), "button"},
  };
  for (const auto &c : kCases) EXPECT_EQ(pad_label(c.code), c.text) << "code " << c.code;
  // The caller's buffer bounds the text.
  EXPECT_EQ(pad_label(1003, 4), "a +");
  EXPECT_EQ(pad_label(1003, 1), "");
}

TEST(SettingsPadLabel, ButtonNamesInTheConsolesWords) {
  EXPECT_STREQ(settings_pad_button_label(4), "select");
  EXPECT_STREQ(settings_pad_button_label(6), "start");
  EXPECT_STREQ(settings_pad_button_label(9), "l1");
  EXPECT_STREQ(settings_pad_button_label(10), "r1");
  EXPECT_STREQ(settings_pad_button_label(-1), "button");
  EXPECT_STREQ(settings_pad_button_label(200), "button");
}

std::vector<std::string> names(const LauncherSystemProfile &p, const std::vector<int> &buttons) {
  std::vector<std::string> out;
  for (int b : buttons) out.push_back(p.buttons[b].name);
  return out;
}

TEST(BindGrid, SnesTableIsThreeByFourFilledColumnByColumn) {
  const LauncherSystemProfile &p = kSystemProfileSnes;
  BindGrid g = bind_grid(&p, 12, 300, 246);
  ASSERT_TRUE(g.layout);
  EXPECT_EQ(g.cols, 3);
  EXPECT_EQ(g.rows, 4);
  std::vector<int> rows;
  for (int j = 0; j < 12; j++) rows.push_back(bind_grid_cell_button(&p, g, j));
  EXPECT_EQ(names(p, rows), (std::vector<std::string>{"Up", "A", "L", "Down", "B", "R", "Left", "X",
                                                      "Start", "Right", "Y", "Select"}));
  std::vector<int> order;
  for (int i = 0; i < automap_length(g, 12); i++) order.push_back(automap_target(&p, g, i));
  EXPECT_EQ(names(p, order), (std::vector<std::string>{"Up", "Down", "Left", "Right", "A", "B", "X",
                                                       "Y", "L", "R", "Start", "Select"}));
}

TEST(BindGrid, N64TableFollowsItsLayout) {
  const LauncherSystemProfile &p = kSystemProfileN64;
  BindGrid g = bind_grid(&p, 18, 2000, 246);
  ASSERT_TRUE(g.layout);
  EXPECT_EQ(g.cols, 3);
  EXPECT_EQ(g.rows, 6);
  std::vector<int> first_row, last_row;
  for (int j = 0; j < 3; j++) first_row.push_back(bind_grid_cell_button(&p, g, j));
  for (int j = 15; j < 18; j++) last_row.push_back(bind_grid_cell_button(&p, g, j));
  EXPECT_EQ(names(p, first_row), (std::vector<std::string>{"D-Pad Up", "Z", "C-Up"}));
  EXPECT_EQ(names(p, last_row), (std::vector<std::string>{"B", "Stick Right", "R"}));
}

TEST(BindGrid, WithoutALayoutTheWidthDecidesTheColumns) {
  const LauncherSystemProfile &gen = kSystemProfileGenesis;
  const struct {
    float avail;
    int cols;
  } kCases[] = {{500, 2}, {245, 1}, {10, 1}, {738, 3}, {5000, 4}};
  for (const auto &c : kCases) {
    BindGrid g = bind_grid(&gen, 12, c.avail, 70 + 160 + 16);
    EXPECT_FALSE(g.layout);
    EXPECT_EQ(g.cols, c.cols) << c.avail;
    EXPECT_EQ(bind_grid_cell_button(&gen, g, 7), 7);
    EXPECT_EQ(automap_length(g, 12), 12);
  }
  // A layout whose size does not match the active buttons is not used.
  BindGrid g = bind_grid(&kSystemProfileSnes, 8, 500, 246);
  EXPECT_FALSE(g.layout);
  EXPECT_EQ(g.cols, 2);
  EXPECT_EQ(g.rows, 4);
}

class Sources : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher_model_init(m, nullptr, &desc.d, nullptr);
    m->player_count = 2;
  }
  static LauncherPadInfo pad(u32 id, const char *name, const char *guid) {
    LauncherPadInfo p = {};
    p.id = id;
    snprintf(p.name, sizeof p.name, "%s", name);
    snprintf(p.guid, sizeof p.guid, "%s", guid);
    return p;
  }
  SnesDescriptor desc;
  ModelBox m;
};

TEST_F(Sources, ConnectedPadsOwnPadAndDuplicatesOnce) {
  LauncherPadInfo pads[3] = {pad(7, "Gamepad", "03000000aaaa"), pad(9, "Arcade Stick", "0300bbbb"),
                             pad(11, "Arcade Stick copy", "0300bbbb")};
  // Player 1 remembers a pad that is unplugged now.
  launcher_model_set_source(m, 0, 2, 4, "Old Pad", "0500cccc");
  SourceCandidate out[kSourceCandidatesMax];
  int n = source_candidates(m, 0, pads, 3, out, kSourceCandidatesMax);
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(out[0].guid, "0500cccc");
  EXPECT_STREQ(out[0].name, "Old Pad");
  EXPECT_FALSE(out[0].connected);
  EXPECT_EQ(out[0].id, 4u);
  EXPECT_STREQ(out[1].name, "Controller");  // SDL's generic name
  EXPECT_TRUE(out[1].connected);
  EXPECT_EQ(out[1].id, 7u);
  EXPECT_STREQ(out[2].name, "Arcade Stick");
  EXPECT_EQ(out[2].id, 9u);
  for (int i = 0; i < n; i++) EXPECT_FALSE(out[i].taken);
  // The own pad plugged in again is listed once, connected, with its new id.
  LauncherPadInfo back[1] = {pad(12, "Old Pad", "0500cccc")};
  n = source_candidates(m, 0, back, 1, out, kSourceCandidatesMax);
  ASSERT_EQ(n, 1);
  EXPECT_TRUE(out[0].connected);
  EXPECT_EQ(out[0].id, 12u);
}

TEST_F(Sources, AnotherPlayersPadIsTakenAndTheListIsBounded) {
  LauncherPadInfo pads[2] = {pad(1, "Pad One", "g1"), pad(2, "Pad Two", "g2")};
  launcher_model_set_source(m, 1, 2, 2, "Pad Two", "g2");
  SourceCandidate out[kSourceCandidatesMax];
  int n = source_candidates(m, 0, pads, 2, out, kSourceCandidatesMax);
  ASSERT_EQ(n, 2);
  EXPECT_FALSE(out[0].taken);
  EXPECT_TRUE(out[1].taken);
  // Player 2's own pad is not taken from player 2.
  n = source_candidates(m, 1, pads, 2, out, kSourceCandidatesMax);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(out[0].guid, "g2");
  EXPECT_FALSE(out[0].taken);
  // Empty GUIDs are skipped; the caller's capacity bounds the list.
  LauncherPadInfo odd[3] = {pad(3, "No Guid", ""), pad(4, "A", "ga"), pad(5, "B", "gb")};
  m->settings.Source[1] = 0;
  EXPECT_EQ(source_candidates(m, 0, odd, 3, out, 1), 1);
  EXPECT_STREQ(out[0].guid, "ga");
  EXPECT_EQ(source_candidates(m, 0, odd, 3, out, 0), 0);
  EXPECT_EQ(source_candidates(m, 0, nullptr, 3, out, kSourceCandidatesMax), 0);
}

// A player's card: the keyboard and a plugged-in pad are ready; a chosen pad
// that is not plugged in is named (never by its GUID) and shown missing.
TEST_F(Sources, ACardShowsAMissingPadAsMissing) {
  LauncherPadInfo pads[1] = {pad(7, "Arcade Stick", "0300bbbb")};
  struct Case {
    const char *what;
    int source;
    const char *name, *guid;
    int pad_count;
    const char *text;
    LauncherSourceState state;
  } cases[] = {
      {"none", 0, nullptr, nullptr, 1, "None", kSourceNone},
      {"keyboard", 1, nullptr, nullptr, 1, "Keyboard", kSourceReady},
      {"pad plugged in", 2, "Arcade Stick", "0300bbbb", 1, "Arcade Stick", kSourceReady},
      {"pad plugged in, no name kept", 2, "", "0300bbbb", 1, "Arcade Stick", kSourceReady},
      // The in-game launcher starts from SDL's generic name: the pad's own wins.
      {"pad plugged in, generic name", 2, "Gamepad", "0300bbbb", 1, "Arcade Stick", kSourceReady},
      {"pad gone, name kept", 2, "Old Pad", "0500cccc", 1, "Old Pad (not connected)",
       kSourcePadMissing},
      // A start without the pad: only its GUID came back from config.ini.
      {"pad gone, GUID only", 2, "", "0500cccc", 0, "Controller (not connected)",
       kSourcePadMissing},
      {"pad gone, GUID as name", 2, "0500cccc", "0500cccc", 0, "Controller (not connected)",
       kSourcePadMissing},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    launcher_model_set_source(m, 0, c.source, 0, c.name, c.guid);
    if (c.name) snprintf(m->pad_name[0], sizeof m->pad_name[0], "%s", c.name);
    const LauncherSourceView v = launcher_player_source_view(m, 0, pads, c.pad_count);
    EXPECT_STREQ(v.text, c.text);
    EXPECT_EQ(v.state, c.state);
  }
}

TEST_F(Sources, PadColumnHiddenOnlyForPsxWithoutPlayerOnesPad) {
  EXPECT_TRUE(assist_pad_column_available(nullptr));
  EXPECT_TRUE(assist_pad_column_available(m));  // SNES
  m->system_profile = &kSystemProfilePsx;
  m->settings.Source[0] = 1;
  EXPECT_FALSE(assist_pad_column_available(m));
  launcher_model_set_source(m, 0, 2, 5, "Pad", "psxguid");
  g_pad_count = 0;
  EXPECT_FALSE(assist_pad_column_available(m));
  g_pads[0] = pad(8, "Pad", "psxguid");
  g_pad_count = 1;
  EXPECT_TRUE(assist_pad_column_available(m));
  g_pads[0] = pad(5, "Pad", "other");
  EXPECT_TRUE(assist_pad_column_available(m));  // by instance id
  g_pad_count = 0;
}

// Gamepad navigation stays off for a whole auto map run, also between its
// captures (while the pad comes back to rest), and comes back once it ends.
TEST_F(Sources, PadNavigationWaitsForTheAutoMapRunToEnd) {
  headless_imgui_context(ImVec2(1100, 900));
  LauncherTheme theme = {};
  launcher_theme_for_console("snes", &theme);
  g_th = &theme;
  auto frame = [&] {
    launcher_debug_record_items_for_test();
    headless_imgui_frame([&] { draw_controller_config_view(m); });
  };
  auto click = [&](const char *name) {
    ImGui::GetIO().MousePos = ImVec2(-1, -1);
    frame();
    float x, y, w, h;
    if (!launcher_debug_item_for_test(name, &x, &y, &w, &h)) return false;
    headless_imgui_click(ImVec2(x + w / 2, y + h / 2), frame);
    return true;
  };
  EXPECT_TRUE(launcher_pad_nav_allowed(m, true, false));
  EXPECT_FALSE(launcher_pad_nav_allowed(m, false, false));
  EXPECT_FALSE(launcher_pad_nav_allowed(m, true, true));
  ASSERT_TRUE(click("automap_all"));
  EXPECT_TRUE(launcher_automap_running());
  EXPECT_FALSE(launcher_pad_nav_allowed(m, true, false));
  // Between two captures of the run: no capture, still no navigation.
  launcher_model_cancel_capture(m);
  ASSERT_FALSE(launcher_capture_running(m));
  EXPECT_FALSE(launcher_pad_nav_allowed(m, true, false));
  ASSERT_TRUE(click("automap_cancel"));
  EXPECT_FALSE(launcher_automap_running());
  EXPECT_TRUE(launcher_pad_nav_allowed(m, true, false));
  launcher_debug_reset_for_test();
  g_th = nullptr;
  ImGui::DestroyContext();
}

}  // namespace
