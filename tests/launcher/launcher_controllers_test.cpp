// The controller screens' rules without a window: the texts of gamepad
// binding codes, the binding grid and the auto map order of each profile,
// the gamepad list a player chooses from, and when the shortcut tables show
// a gamepad column.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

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
#include "tests/launcher/pasted_emoji.h"
#include "tests/support/scratch_dir.h"
#include "ui_base/emoji_raster.h"
#include "ui_base/launcher_emoji.h"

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
    // The sections measure their height in the first frame.
    frame();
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
  // The run's capture in progress stays; once it ends, navigation is back.
  launcher_model_cancel_capture(m);
  EXPECT_TRUE(launcher_pad_nav_allowed(m, true, false));
  launcher_debug_reset_for_test();
  g_th = nullptr;
  ImGui::DestroyContext();
}

// The configuration page and the player card drawn without a window.
class ConfigPage : public Sources {
 protected:
  struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool found = false;
  };
  void SetUp() override {
    Sources::SetUp();
    headless_imgui_context(ImVec2(1100, 900));
    launcher_theme_for_console("snes", &theme_);
    g_th = &theme_;
  }
  void TearDown() override {
    g_tex = LauncherScreenTextures();
    launcher_debug_reset_for_test();
    g_th = nullptr;
    ImGui::DestroyContext();
  }
  void frame(float width = 1100) {
    ImGui::GetIO().DisplaySize = ImVec2(width, 900);
    launcher_debug_record_items_for_test();
    headless_imgui_frame([&] { draw_controller_config_view(m); });
  }
  Rect item(const char *name) {
    Rect r;
    r.found = launcher_debug_item_for_test(name, &r.x, &r.y, &r.w, &r.h);
    return r;
  }
  bool click(const char *name) {
    ImGui::GetIO().MousePos = ImVec2(-1, -1);
    // The sections measure their height in the first frame.
    frame();
    frame();
    Rect r = item(name);
    if (!r.found) return false;
    headless_imgui_click(ImVec2(r.x + r.w / 2, r.y + r.h / 2), [&] { frame(); });
    return true;
  }
  ImU32 colour(const LauncherColor &c) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a));
  }
  LauncherTheme theme_ = {};
  ScratchCwd dir_;
};

// The source and deadzone rows carry the settings page's muted label with
// the control 16 units after it; "Delete Gamepad" is 130 units wide in any
// font; the N64 saved notice is in the link colour.
TEST_F(ConfigPage, RowLabelsProfileButtonsAndSavedNotice) {
  m->system_profile = &kSystemProfileN64;
  launcher_model_set_source(m, 0, 2, 7, "Arcade Stick", "0300bbbb");
  ImGui::GetIO().FontGlobalScale = 2;
  frame();
  frame();
  const DrawnText text = headless_imgui_drawn_text();
  const Rect source = item("cfg_source"), deadzone = item("cfg_deadzone");
  ASSERT_TRUE(source.found && deadzone.found);
  // Both labels start at the panel's content edge (glyphs sit a bearing
  // right of the pen).
  EXPECT_FLOAT_EQ(source.x - ImGui::CalcTextSize("Input source").x,
                  deadzone.x - ImGui::CalcTextSize("Deadzone").x);
  for (const char *label : {"Input source", "Deadzone"}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(text.colour_of(label), colour(theme_.text_dim));
    const Rect control = !strcmp(label, "Deadzone") ? deadzone : source;
    const float label_x = text.at[size_t(text.find(label))].x;
    EXPECT_NEAR(control.x, label_x + ImGui::CalcTextSize(label).x + 16, 5.0f);
  }
  const Rect del = item("profile_delete");
  ASSERT_TRUE(del.found);
  EXPECT_FLOAT_EQ(del.w, 130);
  ASSERT_TRUE(click("profile_save"));
  frame();
  EXPECT_EQ(headless_imgui_drawn_text().colour_of("Input Profile Saved!"), colour(theme_.link));
}

// The mouse and motion rows carry the same label: muted, the control 16
// units after it.
TEST_F(ConfigPage, MouseAndGyroRowsUseThePagesRowLabel) {
  m->desc.offers_mouse = 1;
  m->desc.offers_gyro = 1;
  launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
  ImGui::GetIO().FontGlobalScale = 2;
  frame();
  frame();
  const DrawnText text = headless_imgui_drawn_text();
  const struct {
    const char *label, *control;
  } rows[] = {{"Sensitivity", "cfg_mouse_sensitivity"},
              {"Left click", "cfg_mouse_left"},
              {"Right click", "cfg_mouse_right"},
              {"Middle click", "cfg_mouse_middle"},
              {"Gyro sensitivity", "cfg_gyro_sensitivity"}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.label);
    const Rect control = item(row.control);
    ASSERT_TRUE(control.found);
    const int at = text.find(row.label);
    ASSERT_GE(at, 0) << text.chars;
    EXPECT_EQ(text.colours[size_t(at)], colour(theme_.text_dim));
    EXPECT_NEAR(control.x, text.at[size_t(at)].x + ImGui::CalcTextSize(row.label).x + 16, 5.0f);
  }
}

// Escape and the pad's B leave the rename dialog open; Cancel closes it.
TEST_F(ConfigPage, RenameDialogStaysOpenOnEscapeAndPadB) {
  launcher_model_set_source(m, 0, 2, 7, "Arcade Stick", "0300bbbb");
  ASSERT_TRUE(click("profile_rename"));
  frame();
  ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
  for (bool from_pad : {false, true}) {
    SCOPED_TRACE(from_pad ? "pad B" : "Escape");
    headless_imgui_press_cancel(from_pad, [&] { frame(); });
    frame();
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 1);
  }
  ASSERT_TRUE(click("rename_cancel"));
  frame();
  EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
}

// An emoji pasted into the new name is kept as itself, not as the display
// character the field holds it as.
TEST_F(ConfigPage, RenameKeepsAPastedEmoji) {
  PastedEmoji clipboard;
  const std::string fox = "\xf0\x9f\xa6\x8a";
  launcher_model_set_source(m, 0, 2, 7, "Arcade Stick", "0300bbbb");
  ASSERT_TRUE(click("profile_rename"));
  frame();
  // The field takes the keys as the dialog opens.
  clipboard.board = " Fox " + fox;
  headless_imgui_press_key(PastedEmoji::kV, true, [&] { frame(); });
  ASSERT_TRUE(click("rename_ok"));
  const std::string name = m->pad_name[0];
  EXPECT_NE(name.find(" Fox " + fox), std::string::npos) << name;
  EXPECT_EQ(name.find("\xee\x80"), std::string::npos) << name;
}

// Each binding button starts the label width after its name and keeps its
// width in a narrow window as in a wide one; the PSX tables keep their three
// columns.
TEST_F(ConfigPage, BindingButtonsKeepTheirPlaceAndWidthAtEverySize) {
  launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
  for (float width : {1100.0f, 500.0f}) {
    SCOPED_TRACE(width);
    frame(width);
    frame(width);
    float label_w = 70;
    for (int b = 0; b < 12; b++)
      label_w = std::max(label_w, ImGui::CalcTextSize(kSystemProfileSnes.buttons[b].name).x);
    for (int b = 0; b < 12; b++) {
      SCOPED_TRACE(b);
      const std::string n = std::to_string(b);
      const Rect name = item(("bind_name" + n).c_str()), key = item(("bind_key" + n).c_str());
      ASSERT_TRUE(name.found && key.found);
      EXPECT_FLOAT_EQ(key.w, 160);
      EXPECT_FLOAT_EQ(key.x - name.x, label_w);
    }
  }
  m->system_profile = &kSystemProfilePsx;
  frame(500);
  frame(500);
  // Up, Cross and L1 make the first row.
  const Rect up = item("psx_key0_0"), cross = item("psx_key6_0"), l1 = item("psx_key8_0");
  ASSERT_TRUE(up.found && cross.found && l1.found);
  EXPECT_FLOAT_EQ(cross.y, up.y);
  EXPECT_FLOAT_EQ(l1.y, up.y);
  EXPECT_GT(l1.x, cross.x);
  EXPECT_FLOAT_EQ(up.w, 112);
}

// "Auto Map All" and "Cancel Auto Map" leave a capture in progress alone.
TEST_F(ConfigPage, AutoMapButtonsLeaveARunningCaptureAlone) {
  launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
  launcher_model_begin_capture(m, 3);
  ASSERT_TRUE(click("automap_all"));
  EXPECT_TRUE(launcher_automap_running());
  EXPECT_TRUE(m->capture_active);
  EXPECT_EQ(m->capture_index, 3);
  ASSERT_TRUE(click("automap_cancel"));
  EXPECT_FALSE(launcher_automap_running());
  EXPECT_TRUE(m->capture_active);
  EXPECT_EQ(m->capture_index, 3);
  launcher_model_cancel_capture(m);
}

// Escape on a binding capture outside a run leaves the next "Auto Map All"
// to run: its first capture starts at once.
TEST_F(ConfigPage, AutoMapRunsAfterACancelledCapture) {
  launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
  launcher_model_begin_capture(m, 5);
  SDL_Event escape = {};
  escape.type = SDL_KEYDOWN;
  escape.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
  escape.key.keysym.sym = SDLK_ESCAPE;
  launcher_try_capture(m, &escape);
  ASSERT_FALSE(m->capture_active);
  ASSERT_TRUE(click("automap_all"));
  frame();
  EXPECT_TRUE(launcher_automap_running());
  EXPECT_TRUE(m->capture_active);
  EXPECT_EQ(m->capture_index, 0);  // Up, the first of the SNES layout
  // Escape during the run still ends it.
  launcher_try_capture(m, &escape);
  frame();
  EXPECT_FALSE(launcher_automap_running());
}

// A run started while a capture waits names the first button of the layout
// order it will offer (N64: D-Pad Up), not the profile's first button (A).
TEST_F(ConfigPage, AutoMapStartedDuringACaptureNamesItsFirstButton) {
  m->system_profile = &kSystemProfileN64;
  launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
  launcher_model_begin_capture(m, 3);
  ASSERT_TRUE(click("automap_all"));
  frame();
  ASSERT_TRUE(launcher_automap_running());
  const DrawnText text = headless_imgui_drawn_text();
  EXPECT_TRUE(text.has("Auto Map 0/18 - press D-Pad Up")) << text.chars;
  EXPECT_FALSE(text.has("press A"));
  ASSERT_TRUE(click("automap_cancel"));
  launcher_model_cancel_capture(m);
}

// The source combos show the model's source label; the card's mark says
// "connected" for any source; without a pad picture the card keeps the
// picture's place.
TEST_F(ConfigPage, SourcePreviewMarkAndPicturePlace) {
  g_pad_count = 0;
  launcher_model_set_source(m, 0, 2, 4, "", "0500cccc");
  m->pad_name[0][0] = 0;
  auto card = [&] {
    launcher_debug_record_items_for_test();
    headless_imgui_frame([&] { draw_player_panel(m, 0, 400); });
  };
  frame();
  frame();
  EXPECT_TRUE(headless_imgui_drawn_text().has("0500cccc"));
  card();
  card();
  DrawnText text = headless_imgui_drawn_text();
  EXPECT_TRUE(text.has("0500cccc"));
  EXPECT_FALSE(text.has("(not connected)"));
  EXPECT_TRUE(text.has("connected"));
  EXPECT_EQ(text.colour_of("connected"), colour(theme_.ok));
  const Rect without = item("source_p1");
  g_tex.pad = {1, 240, 156};
  card();
  card();
  const Rect with = item("source_p1");
  ASSERT_TRUE(without.found && with.found);
  EXPECT_FLOAT_EQ(without.y, with.y);
}

// A child as tall as what it holds.
void expect_content_height(const ImGuiWindow *w) {
  EXPECT_NEAR(w->Size.y, w->ContentSize.y + 2 * w->WindowPadding.y, 1) << w->Name;
}

// The page's sections, the assist tools page, the credits page, the ROM
// patch box, the controller panel and the player card are bordered child
// windows as tall as their content; the card sits in the clear child "pc"
// as wide as the panel.
TEST_F(ConfigPage, SectionsCardsAndToolsAreChildWindows) {
  m->desc.offers_mouse = 1;
  m->desc.offers_zapper = 1;
  launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
  for (int i = 0; i < 3; i++) frame();
  for (const char *id : {"cfg_src", "cfg_mouse", "cfg_binds", "cfg_zapper"}) {
    SCOPED_TRACE(id);
    const ImGuiWindow *w = headless_imgui_drawn_child(id);
    ASSERT_TRUE(w);
    EXPECT_GT(w->WindowBorderSize, 0);
    EXPECT_FALSE(w->Flags & ImGuiWindowFlags_NavFlattened);
    expect_content_height(w);
  }
  EXPECT_FALSE(headless_imgui_drawn_child("cfg_motion"));
  const ImGuiWindow *src = headless_imgui_drawn_child("cfg_src"),
                    *binds = headless_imgui_drawn_child("cfg_binds");
  EXPECT_GT(binds->Pos.y, src->Pos.y + src->Size.y);
  for (int i = 0; i < 3; i++) headless_imgui_frame([&] { draw_assist_tools(m); });
  const ImGuiWindow *tools = headless_imgui_drawn_child("assist_tools_page");
  ASSERT_TRUE(tools);
  EXPECT_GT(tools->WindowBorderSize, 0);
  expect_content_height(tools);
  // The credits page as tall as its text; the ROM patch box at least 170.
  m->desc.offers_rom_patch = 1;
  for (int i = 0; i < 3; i++)
    headless_imgui_frame([&] {
      draw_credits_view(m);
      draw_mods_view(m);
    });
  const ImGuiWindow *credits = headless_imgui_drawn_child("credits_page"),
                    *patch = headless_imgui_drawn_child("##rom_patch");
  ASSERT_TRUE(credits && patch);
  EXPECT_GT(credits->WindowBorderSize, 0);
  expect_content_height(credits);
  EXPECT_GT(patch->WindowBorderSize, 0);
  EXPECT_GE(patch->Size.y, 170);
  for (int i = 0; i < 3; i++) headless_imgui_frame([&] { draw_controller_panel(m, 500, 0); });
  const ImGuiWindow *panel = headless_imgui_drawn_child("controller"),
                    *pc = headless_imgui_drawn_child("pc"),
                    *card = headless_imgui_drawn_child("player0");
  ASSERT_TRUE(panel && pc && card);
  EXPECT_GT(panel->WindowBorderSize, 0);
  EXPECT_EQ(pc->WindowBorderSize, 0);
  EXPECT_TRUE(headless_imgui_inside(pc, panel));
  EXPECT_TRUE(headless_imgui_inside(card, pc));
  EXPECT_FLOAT_EQ(pc->Size.x, 500 - 2 * panel->WindowPadding.x);
  EXPECT_FLOAT_EQ(card->Size.x, pc->Size.x);
  EXPECT_GT(card->WindowBorderSize, 0);
  expect_content_height(panel);
  expect_content_height(pc);
  expect_content_height(card);
  // The clear child draws no fill of its own (the card draws in its own
  // window).
  EXPECT_EQ(pc->DrawList->VtxBuffer.Size, 0);
}

// Coming back to the page keeps the page's scroll where it was.
TEST_F(ConfigPage, ReturningToThePageKeepsItsScroll) {
  launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
  auto page = [&] {
    ImGui::GetIO().DisplaySize = ImVec2(1100, 160);
    headless_imgui_frame([&] { draw_controller_config_view(m); });
  };
  for (int i = 0; i < 3; i++) page();
  ImGuiWindow *root = ImGui::FindWindowByName("##root");
  ASSERT_TRUE(root);
  ASSERT_GT(root->ScrollMax.y, 40);
  ImGui::SetScrollY(root, 40);
  page();
  ASSERT_FLOAT_EQ(root->Scroll.y, 40);
  headless_imgui_frame([] { ImGui::Dummy(ImVec2(10, 600)); });  // another view
  page();
  page();
  EXPECT_FLOAT_EQ(root->Scroll.y, 40);
}

// On the keyboard the analog mode is disabled in the control colour with
// the muted text, at full strength, and a click changes nothing.
TEST_F(ConfigPage, KeyboardAnalogModeIsMutedNotFaded) {
  m->desc.offers_pad_modes = 1;
  m->desc.offers_multitap_analog = 1;
  launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
  launcher_model_set_pad_mode(m, 0, 2);
  auto card = [&] {
    launcher_debug_record_items_for_test();
    headless_imgui_frame([&] { draw_player_panel(m, 0, 400); });
  };
  card();
  card();
  const DrawnText text = headless_imgui_drawn_text();
  EXPECT_EQ(text.colour_of("Analog"), colour(theme_.text_dim));
  EXPECT_EQ(text.colour_of("D-Pad"), colour(theme_.on_accent));
  const Rect analog = item("pad_mode1");
  ASSERT_TRUE(analog.found);
  // The button's fill: the control colour, not faded.
  bool filled = false;
  const ImDrawData *dd = ImGui::GetDrawData();
  for (int l = 0; l < dd->CmdListsCount; l++)
    for (const ImDrawVert &v : dd->CmdLists[l]->VtxBuffer)
      if (v.pos.x >= analog.x - 0.5f && v.pos.x <= analog.x + analog.w + 0.5f &&
          v.pos.y >= analog.y - 0.5f && v.pos.y <= analog.y + analog.h + 0.5f &&
          v.col == colour(theme_.control))
        filled = true;
  EXPECT_TRUE(filled);
  headless_imgui_click(ImVec2(analog.x + analog.w / 2, analog.y + analog.h / 2), card);
  EXPECT_EQ(m->settings.pad_mode[0], 2);
}

// The ISO keyboard's hash key, which SDL names "#", reads "#" in its cell
// (not the empty label "###key" would make); the pad list shows a pad's
// name holding "##" whole.
TEST_F(ConfigPage, KeyAndPadNamesWithHashesAreShownWhole) {
  ASSERT_STREQ(SDL_GetScancodeName(SDL_SCANCODE_NONUSHASH), "#");
  m->desc.host_keeps_bindings = 1;
  launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
  m->settings.key_binds[0][0][4] = SDL_SCANCODE_NONUSHASH;  // A
  frame();
  frame();
  const Rect key = item("bind_key4");
  ASSERT_TRUE(key.found);
  const DrawnText text = headless_imgui_drawn_text();
  int in_cell = 0;
  for (size_t i = 0; i < text.chars.size(); i++)
    if (text.at[i].x >= key.x && text.at[i].x < key.x + key.w && text.at[i].y >= key.y &&
        text.at[i].y < key.y + key.h)
      in_cell += text.chars[i] == '#' ? 1 : 100;
  EXPECT_EQ(in_cell, 1) << text.chars;

  // A pad holding "##" in its name, listed and then chosen.
  struct NoPadsAfter {
    ~NoPadsAfter() { g_pad_count = 0; }
  } no_pads_after;
  g_pads[0] = pad(3, "Pad ##2 of #3", "0300aaaa");
  g_pad_count = 1;
  ASSERT_TRUE(click("cfg_source"));
  frame();
  EXPECT_TRUE(headless_imgui_drawn_text().has("Pad ##2 of #3"))
      << headless_imgui_drawn_text().chars;
  const Rect listed = item("source_pad0");
  ASSERT_TRUE(listed.found);
  headless_imgui_click(ImVec2(listed.x + listed.w / 2, listed.y + listed.h / 2), [&] { frame(); });
  frame();
  EXPECT_STREQ(m->settings.Guid[0], "0300aaaa");
  EXPECT_TRUE(headless_imgui_drawn_text().has("Pad ##2 of #3"))
      << headless_imgui_drawn_text().chars;
}

// The binding table's listening line follows the player's binding capture,
// a shortcut's included (the shortcut table says it too); camera and hotkey
// captures have lines of their own.
TEST_F(ConfigPage, BindingTableListensDuringAnyBindingCapture) {
  static const char *const kShortcuts[] = {"Fast-forward"};
  m->desc.assist_list = kShortcuts;
  m->desc.assist_count = 1;
  launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
  struct Case {
    const char *name;
    void (*begin)(LauncherModel *);
    int lines;
  } cases[] = {
      {"key", [](LauncherModel *mm) { launcher_model_begin_capture(mm, 2); }, 1},
      {"pad", [](LauncherModel *mm) { launcher_model_begin_pad_capture(mm, 2); }, 1},
      {"shortcut", [](LauncherModel *mm) { launcher_model_begin_assist_capture(mm, 0, 0); }, 2},
      {"hotkey", [](LauncherModel *mm) { launcher_model_begin_hk_capture(mm, 1); }, 0},
      {"camera", [](LauncherModel *mm) { launcher_model_begin_camera_capture(mm, 1); }, 0},
  };
  const char *listening = "Listening... (Esc cancels, Backspace unbinds)";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.begin(m);
    frame();
    frame();
    const DrawnText text = headless_imgui_drawn_text();
    int lines = 0;
    for (int at = text.find(listening); at >= 0; at = text.find(listening, at + 1)) lines++;
    EXPECT_EQ(lines, c.lines);
    launcher_model_cancel_capture(m);
    launcher_model_cancel_hk_capture(m);
    launcher_model_cancel_camera_capture(m);
    frame();
    EXPECT_FALSE(headless_imgui_drawn_text().has("Listening..."));
  }
}

}  // namespace
