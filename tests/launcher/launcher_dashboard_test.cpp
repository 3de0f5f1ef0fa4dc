// The dashboard and its player cards drawn headless (an ImGui context without
// a window): which pad picture a card shows for each pad mode, player 1's
// netplay title, the identity panel with the host's note, the wide page's
// column windows, the scrolling player cards above the saves with three or
// more players, the MSU-1 help
// marker of the audio panel, and where Escape and the pad's B go (the dialog
// on top or the page).
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/picked_path.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_theme.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_controllers.h"
#include "launcher_ui/launcher_fonts.h"
#include "launcher_ui/launcher_game_panel.h"
#include "launcher_ui/launcher_kit.h"
#include "launcher_ui/launcher_screens.h"
#include "launcher_ui/launcher_screens_logic.h"
#include "launcher_ui/launcher_settings_panels.h"
#include "netplay_ui/netplay_service.h"
#include "tests/launcher/damaged_fonts.h"
#include "tests/launcher/headless_imgui.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/launcher/pasted_emoji.h"
#include "tests/launcher/save_cells_check.h"
#include "tests/support/capture_output.h"
#include "ui_base/launcher_emoji.h"

namespace {

TEST(LauncherBackend, NamesItsToolkit) {
  EXPECT_STREQ(launcher_backend_name(), "Dear ImGui");
}

// ---- Pad pictures ----

TEST(PlayerCardPicture, FollowsThePadMode) {
  // A profile with pad kinds of its own: a keyboard player is not forced to
  // the digital picture.
  static const LauncherPadKind kKinds[] = {{1, "Analog", 12}, {2, "Digital", 12}};
  LauncherSystemProfile kinds = kSystemProfilePsx;
  kinds.pad_kinds = kKinds;
  kinds.pad_kind_count = 2;
  struct Case {
    const LauncherSystemProfile *profile;
    int player, source, mode_p1, mode_p2;
    LauncherPadPicture want;
  } cases[] = {
      // No analog picture: always the plain one.
      {&kSystemProfileSnes, 0, 2, 2, 2, kPadPicturePlain},
      {nullptr, 0, 2, 1, 1, kPadPicturePlain},
      // Keyboard players on a profile without pad kinds: digital.
      {&kSystemProfilePsx, 0, 1, 1, 1, kPadPictureDigital},
      {&kSystemProfilePsx, 0, 2, 1, 1, kPadPictureAnalog},
      {&kSystemProfilePsx, 0, 2, 2, 1, kPadPictureDigital},
      {&kSystemProfilePsx, 1, 2, 2, 1, kPadPictureAnalog},
      // Players after the second show player 2's mode.
      {&kSystemProfilePsx, 2, 2, 1, 2, kPadPictureDigital},
      {&kSystemProfilePsx, 7, 2, 2, 1, kPadPictureAnalog},
      {&kinds, 0, 1, 1, 1, kPadPictureAnalog},
      {&kinds, 0, 1, 2, 1, kPadPictureDigital},
  };
  for (const Case &c : cases) {
    ModelBox m;
    m->system_profile = c.profile;
    m->settings.Source[c.player] = c.source;
    m->settings.pad_mode[0] = c.mode_p1;
    m->settings.pad_mode[1] = c.mode_p2;
    EXPECT_EQ(launcher_pad_picture(m, c.player), c.want)
        << (c.profile ? c.profile->id : "none") << " player " << c.player;
  }
}

// ---- Netplay title ----

LobbyMember s_members[3];
int s_member_count;
const char *s_default_name = "";
i32 member_count(void *) {
  return s_member_count;
}
i32 member_get(void *, i32 i, LobbyMember *out) {
  if (i < 0 || i >= s_member_count) return 0;
  *out = s_members[i];
  return 1;
}
const char *default_name(void *) {
  return s_default_name;
}

LobbyMember member(int position, const char *name, bool self) {
  LobbyMember m = {};
  m.position = position;
  snprintf(m.name, sizeof m.name, "%s", name);
  m.is_self = self;
  return m;
}

TEST(PlayerCardTitle, PlayerOneShowsTheNetplaySeat) {
  SnesDescriptor desc;
  VezodoLauncherCNetplayCallbacks table = {};
  table.member_count = member_count;
  table.member_get = member_get;
  table.default_player_name = default_name;
  char title[64];
  {
    ModelBox m;
    launcher_model_init(m, nullptr, &desc.d, nullptr);
    launcher_player_card_title(m, 0, title, sizeof title);
    EXPECT_STREQ(title, "PLAYER 1");
  }
  desc.d.offers_netplay = 1;
  desc.d.netplay = &table;
  VezodoLauncherCSettings settings = {};
  snprintf(settings.nickname, sizeof settings.nickname, "Ada");
  struct Case {
    std::vector<LobbyMember> members;
    const char *nickname, *default_name;
    const char *want;
  } cases[] = {
      // The member the service marks as this player.
      {{member(0, "Host", false), member(2, "Someone", true)}, "Ada", "", "PLAYER 3 / NETPLAY"},
      // By name: its seat, or its place in the list when it has none.
      {{member(0, "Host", false), member(1, "Ada", false)}, "Ada", "", "PLAYER 2 / NETPLAY"},
      {{member(0, "Host", false), member(9, "Ada", false)}, "Ada", "", "PLAYER 2 / NETPLAY"},
      // No saved nickname: the service's default name.
      {{member(0, "Host", false), member(3, "Guest 7", false)},
       "",
       "Guest 7",
       "PLAYER 4 / NETPLAY"},
      // Not in the list (or no lobby): seat 1.
      {{member(0, "Host", false)}, "Ada", "", "PLAYER 1 / NETPLAY"},
      {{}, "Ada", "", "PLAYER 1 / NETPLAY"},
  };
  for (const Case &c : cases) {
    s_member_count = int(c.members.size());
    for (size_t i = 0; i < c.members.size(); i++) s_members[i] = c.members[i];
    s_default_name = c.default_name;
    snprintf(settings.nickname, sizeof settings.nickname, "%s", c.nickname);
    ModelBox m;
    launcher_model_init(m, &settings, &desc.d, nullptr);
    launcher_player_card_title(m, 0, title, sizeof title);
    EXPECT_STREQ(title, c.want);
    // The other players' cards keep their plain titles.
    launcher_player_card_title(m, 1, title, sizeof title);
    EXPECT_STREQ(title, "PLAYER 2");
  }
  s_member_count = 0;
  s_default_name = "";
}

// ---- Drawn ----

class DashboardDrawn : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_imgui_context(ImVec2(1100, 900));
    launcher_theme_for_console("snes", &theme_);
    g_th = &theme_;
    apply_style(&theme_);
    launcher_debug_record_items_for_test();
  }
  void TearDown() override {
    g_tex = LauncherScreenTextures();
    launcher_debug_reset_for_test();
    g_th = nullptr;
    ImGui::DestroyContext();
  }
  void init(const char *platform) {
    desc_.d.platform_name = platform;
    launcher_model_init(m_, &settings_, &desc_.d, nullptr);
  }
  // Frames of body() in a window of the given size; the named items are
  // this frame's.
  void frames(ImVec2 size, const std::function<void()> &body, int count = 3) {
    ImGui::GetIO().DisplaySize = size;
    for (int f = 0; f < count; f++) {
      launcher_debug_record_items_for_test();
      headless_imgui_frame(body);
    }
  }
  // The footer drawn, Backspace (its focus shortcut) noted, and two frames
  // of the footer after it.
  void footer_shortcut() {
    const auto footer = [&] { draw_launcher_footer(m_); };
    frames(ImVec2(1100, 200), footer);
    SDL_Event backspace = {};
    backspace.type = SDL_KEYDOWN;
    backspace.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
    launcher_imgui_note_event(&backspace);
    frames(ImVec2(1100, 200), footer, 2);
  }
  bool item(const char *name, float *y = nullptr) {
    float x, iy, w, h;
    bool found = launcher_debug_item_for_test(name, &x, &iy, &w, &h);
    if (found && y) *y = iy + h;
    return found;
  }
  // Whether the last frame drew a picture with this texture name.
  static bool drew_texture(u32 name) {
    ImDrawData *dd = ImGui::GetDrawData();
    for (int l = 0; dd && l < dd->CmdListsCount; l++)
      for (const ImDrawCmd &c : dd->CmdLists[l]->CmdBuffer)
        if (c.TextureId == reinterpret_cast<ImTextureID>(uintptr_t(name))) return true;
    return false;
  }
  LauncherTheme theme_ = {};
  ScratchCwd dir_;
  SnesDescriptor desc_;
  VezodoLauncherCSettings settings_ = {};
  ModelBox m_;
};

TEST_F(DashboardDrawn, PlayerCardDrawsThePictureOfThePadMode) {
  g_tex.pad = {11, 120, 78};
  g_tex.pad_analog = {12, 120, 78};
  g_tex.pad_digital = {13, 120, 78};
  desc_.d.offers_pad_modes = desc_.d.offers_multitap_analog = 1;
  init("PLAYSTATION");
  launcher_model_set_source(m_, 0, 2, 0, "Pad", "guid-a");
  launcher_model_set_pad_mode(m_, 0, 1);
  frames(ImVec2(1100, 900), [&] { draw_player_panel(m_, 0, 600); });
  EXPECT_TRUE(drew_texture(12));
  EXPECT_FALSE(drew_texture(13));
  EXPECT_TRUE(item("pad_mode1"));
  EXPECT_TRUE(item("pad_mode2"));
  launcher_model_set_pad_mode(m_, 0, 2);
  frames(ImVec2(1100, 900), [&] { draw_player_panel(m_, 0, 600); });
  EXPECT_TRUE(drew_texture(13));
  EXPECT_FALSE(drew_texture(12));
  // The SNES profile has one picture.
  init("SUPER NINTENDO");
  frames(ImVec2(1100, 900), [&] { draw_player_panel(m_, 0, 600); });
  EXPECT_TRUE(drew_texture(11));
}

TEST_F(DashboardDrawn, IdentityPanelWithTheHostsNoteAtBothWidths) {
  desc_.d.offers_identity = 1;
  init("NINTENDO DS");
  for (float width : {1100.0f, 800.0f}) {
    SCOPED_TRACE(width);
    frames(ImVec2(width, 900), [&] { draw_dashboard(m_, width); });
    EXPECT_TRUE(item("identity_name"));
    EXPECT_FALSE(item("identity_note"));
  }
  desc_.d.identity_note = "Other players see this name in lobbies.";
  init("NINTENDO DS");
  frames(ImVec2(1100, 900), [&] { draw_dashboard(m_, 1100); });
  EXPECT_TRUE(item("identity_note"));
  // Not offered by the host: no panel, even where the profile lists one.
  desc_.d.offers_identity = 0;
  init("NINTENDO DS");
  frames(ImVec2(1100, 900), [&] { draw_dashboard(m_, 1100); });
  EXPECT_FALSE(item("identity_name"));
  // The SNES profile lists no identity panel.
  desc_.d.offers_identity = 1;
  init("SUPER NINTENDO");
  frames(ImVec2(1100, 900), [&] { draw_dashboard(m_, 1100); });
  EXPECT_FALSE(item("identity_name"));
}

// The wide dashboard is two columns, the child windows "dash_l" (400 units,
// the game panel) and "dash_r" one gap to its right (the controllers and
// the panels under them); a narrow one is a single column with neither.
TEST_F(DashboardDrawn, WideColumnsAreChildWindows) {
  const float g = metric(2);
  struct Case {
    const char *platform;
    int identity, multitap;
    bool fill_left;  // the game panel's column is the body's height
    bool ctrl_box;   // the player cards scroll in "dash_ctrl"
  } cases[] = {
      {"SUPER NINTENDO", 0, 0, true, false},
      {"NINTENDO DS", 1, 0, true, false},
      {"PLAYSTATION", 0, 0, false, false},
      {"PLAYSTATION", 0, 1, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.platform) + (c.multitap ? " multitap" : ""));
    desc_.d.offers_identity = c.identity;
    desc_.d.max_players = c.multitap ? 4 : 2;
    settings_.multitap = c.multitap;
    init(c.platform);
    const float h = 700;
    frames(ImVec2(1100, h), [&] { draw_dashboard(m_, 1100); });
    const ImGuiWindow *left = headless_imgui_drawn_child("dash_l"),
                      *right = headless_imgui_drawn_child("dash_r");
    ASSERT_TRUE(left && right);
    EXPECT_FLOAT_EQ(left->Size.x, 400);
    EXPECT_FLOAT_EQ(right->Pos.x, left->Pos.x + 400 + g);
    EXPECT_FLOAT_EQ(right->Pos.y, left->Pos.y);
    const float body = h - 2 * ImGui::GetStyle().WindowPadding.y;
    if (c.fill_left) {
      EXPECT_NEAR(left->Size.y, body, 1);
    } else {
      EXPECT_LT(left->Size.y, body);
    }
    const ImGuiWindow *game = headless_imgui_drawn_child("game");
    ASSERT_TRUE(game);
    EXPECT_TRUE(headless_imgui_inside(game, left));
    EXPECT_GT(game->WindowBorderSize, 0);
    // Keys and pads enter the panel with a press, filling or not.
    EXPECT_EQ(game->Flags & ImGuiWindowFlags_NavFlattened, 0);
    const ImGuiWindow *box = headless_imgui_drawn_child("dash_ctrl");
    EXPECT_EQ(box != nullptr, c.ctrl_box);
    if (c.ctrl_box) {
      EXPECT_TRUE(headless_imgui_inside(box, right));
      EXPECT_TRUE(right->Flags & ImGuiWindowFlags_NoScrollbar);
      EXPECT_NEAR(right->Size.y, body, 1);
      EXPECT_NEAR(box->Size.y, std::max(100.0f, body - 300 - g), 1);
    }
    const ImGuiWindow *identity = headless_imgui_drawn_child("identity");
    EXPECT_EQ(identity != nullptr, c.identity != 0);
    if (identity) {
      EXPECT_TRUE(headless_imgui_inside(identity, right));
    }
    // Narrow: one column, no column windows; the identity panel keeps its own.
    frames(ImVec2(800, h), [&] { draw_dashboard(m_, 800); });
    EXPECT_FALSE(headless_imgui_drawn_child("dash_l") || headless_imgui_drawn_child("dash_r") ||
                 headless_imgui_drawn_child("dash_ctrl"));
    EXPECT_EQ(headless_imgui_drawn_child("identity") != nullptr, c.identity != 0);
  }
}

// With three or more players the player cards scroll in their box above the
// saves, which keep the foot of the column: every memory card lies whole in
// the column with its buttons, the cards side by side filling the room. A
// Quick Mods cell that takes a second row makes the column scroll (by the
// wheel, or by keys and pads moving to it) rather than leave a row too thin
// to use. With two players the column is as tall as its panels.
TEST_F(DashboardDrawn, ThreeOrMorePlayersScrollAboveTheSaves) {
  struct Case {
    float w, h;
    int multitap, quick;
    bool fills;  // the cards take the height left
  } cases[] = {{1100, 768, 1, 0, true},  {1400, 700, 1, 0, true},  {1400, 700, 1, 1, true},
               {1100, 768, 1, 1, false}, {1100, 768, 0, 0, false}, {1100, 768, 0, 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << (c.multitap ? " four" : " two")
                                    << (c.quick ? " quick" : ""));
    desc_.d.max_players = 4;
    desc_.d.quick_mods_in_saves = c.quick;
    desc_.d.mod_provider = c.quick ? &kOneQuickMod : nullptr;
    settings_.multitap = c.multitap;
    init("PLAYSTATION");
    ASSERT_EQ(launcher_model_visible_player_count(m_), c.multitap ? 4 : 2);
    frames(ImVec2(c.w, c.h), [&] { draw_dashboard(m_, c.w); });
    EXPECT_EQ(item("ptab4"), c.multitap != 0);
    const ImGuiWindow *column = headless_imgui_drawn_child("dash_r");
    ASSERT_TRUE(column);
    EXPECT_FALSE(headless_imgui_drawn_child("save"));
    // What the column shows, and what scrolling it brings into view.
    ImRect reach = column->Rect();
    reach.Max.y += column->ScrollMax.y;
    if (c.multitap) {
      EXPECT_FALSE(column->Flags & ImGuiWindowFlags_NoScrollWithMouse);
    }
    expect_save_cells_usable(reach, 2 + c.quick, 2);
    const ImGuiWindow *first = headless_imgui_drawn_child("mcc0"),
                      *last = headless_imgui_drawn_child(c.quick ? "mcc2" : "mcc1");
    ASSERT_TRUE(first && last);
    if (const ImGuiWindow *box = headless_imgui_drawn_child("dash_ctrl")) {
      EXPECT_GE(first->Pos.y, box->Rect().Max.y + metric(2));
    }
    if (c.fills) {
      // The foot of the column, nothing under it to scroll to.
      EXPECT_NEAR(last->Rect().Max.y, column->Rect().Max.y, 1);
      EXPECT_EQ(column->ScrollMax.y, 0);
    }
  }
}

// A pick the rule for picked paths refuses says so where it was made: in
// the built-in browser's warning line (wrapped inside the browser), and for
// a desktop dialog on the model's status line, which the game panel and the
// settings page show.
TEST_F(DashboardDrawn, ARefusedPickIsShownWhereItWasMade) {
  init("SUPER NINTENDO");
  write_text(dir_.file("bad\nname.sfc"), "x");
  PickRequest r;
  r.start = dir_.path();
  open_builtin_picker(m_, std::move(r));
  safe_copy(g_picker.name, sizeof g_picker.name, dir_.file("bad\nname.sfc").c_str());
  capture_stderr([] { EXPECT_FALSE(builtin_picker_accept()); });
  const std::string why = g_picker.message;
  ASSERT_EQ(why, picked_path_refusal(dir_.file("bad\nname.sfc"), kLauncherPickedPathMax));
  float left = 0;
  frames(ImVec2(900, 800), [&] {
    left = ImGui::GetCursorScreenPos().x;
    ImGui::BeginChild("browser", ImVec2(600, 0));
    draw_builtin_rom_picker_contents(m_, false);
    ImGui::EndChild();
  });
  float x, y, w, h;
  ASSERT_TRUE(launcher_debug_item_for_test("picker_message", &x, &y, &w, &h));
  EXPECT_LE(x + w, left + 600);
  EXPECT_GE(h, 2 * ImGui::GetTextLineHeight());  // two sentences, wrapped
  float accept_y = 0;
  ASSERT_TRUE(item("picker_accept", &accept_y));
  EXPECT_GT(accept_y, y + h);
  g_picker = BuiltinPickerState();

  // The status line on the dashboard and on the settings page, at both
  // widths, inside the window; none while the line is empty.
  safe_copy(m_->status_text, sizeof m_->status_text, why.c_str());
  for (float width : {1100.0f, 800.0f}) {
    SCOPED_TRACE(width);
    frames(ImVec2(width, 900), [&] { draw_dashboard(m_, width); });
    ASSERT_TRUE(launcher_debug_item_for_test("status_line", &x, &y, &w, &h));
    EXPECT_LE(x + w, width);
    frames(ImVec2(width, 900), [&] { draw_settings(m_); });
    ASSERT_TRUE(launcher_debug_item_for_test("status_line", &x, &y, &w, &h));
    EXPECT_LE(x + w, width);
  }
  m_->status_text[0] = 0;
  frames(ImVec2(1100, 900), [&] { draw_settings(m_); });
  EXPECT_FALSE(item("status_line"));
}

// The footer's toggle keeps its whole label on one line at every window
// width, and a click on it asks to skip.
TEST_F(DashboardDrawn, SkipLauncherToggleKeepsItsLabel) {
  init("SUPER NINTENDO");
  float whole = 0;
  for (float width : {1100.0f, 300.0f}) {
    SCOPED_TRACE(width);
    frames(ImVec2(width, 200), [&] {
      draw_launcher_footer(m_);
      whole = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
              ImGui::CalcTextSize("Skip launcher on boot").x;
    });
    float x, y, w, h;
    ASSERT_TRUE(launcher_debug_item_for_test("skip_launcher", &x, &y, &w, &h));
    EXPECT_NEAR(w, whole, 0.5f);
    EXPECT_NEAR(h, ImGui::GetFrameHeight(), 0.5f);
  }
  float x, y, w, h;
  ASSERT_TRUE(launcher_debug_item_for_test("skip_launcher", &x, &y, &w, &h));
  ImGuiIO &io = ImGui::GetIO();
  io.MousePos = ImVec2(x + 4, y + h / 2);
  io.MouseDown[0] = true;
  frames(
      ImVec2(300, 200), [&] { draw_launcher_footer(m_); }, 1);
  io.MouseDown[0] = false;
  frames(
      ImVec2(300, 200), [&] { draw_launcher_footer(m_); }, 1);
  EXPECT_TRUE(m_->skip_confirm_open);
}

// The header's buttons are 110 wide at every window width, right-aligned as
// a group, and the title is drawn whole at 1.55 times the window font.
TEST_F(DashboardDrawn, HeaderButtonsKeepTheirWidthAndTheTitleIsWhole) {
  init("SUPER NINTENDO");
  m_->desc.offers_rom_patch = 1;
  const char *title = "A RATHER LONG GAME TITLE";
  snprintf(m_->title, sizeof m_->title, "%s", title);
  for (float width : {1100.0f, 300.0f}) {
    SCOPED_TRACE(width);
    frames(ImVec2(width, 120), [&] { draw_launcher_header(m_); });
    float tx, ty, tw, th, sx, sy, sw, sh, mx, my, mw, mh;
    ASSERT_TRUE(launcher_debug_item_for_test("header_title", &tx, &ty, &tw, &th));
    ASSERT_TRUE(launcher_debug_item_for_test("header_settings", &sx, &sy, &sw, &sh));
    ASSERT_TRUE(launcher_debug_item_for_test("header_mods", &mx, &my, &mw, &mh));
    EXPECT_EQ(sw, 110);
    EXPECT_EQ(mw, 110);
    EXPECT_EQ(mx, sx + 110 + 6);
    EXPECT_NEAR(mx + mw, width - ImGui::GetStyle().WindowPadding.x, 0.5f);
    EXPECT_NEAR(tw, ImGui::CalcTextSize(title).x * 1.55f, 1.0f);
  }
}

// Under the title the header names the platform alone: the game's region
// is the game panel's Region row.
TEST_F(DashboardDrawn, HeaderNamesThePlatformWithoutTheRegion) {
  init("SUPER NINTENDO");
  snprintf(m_->title, sizeof m_->title, "G");
  snprintf(m_->region_label, sizeof m_->region_label, "(Europe, Australia and more)");
  frames(ImVec2(1100, 120), [&] { draw_launcher_header(m_); });
  float tx, ty, tw, th;
  ASSERT_TRUE(launcher_debug_item_for_test("header_title", &tx, &ty, &tw, &th));
  EXPECT_NEAR(tw, ImGui::CalcTextSize("SUPER NINTENDO").x, 1.0f);
}

// The binding table keeps its three columns and its 160-unit buttons in any
// width: each key button lies beside its own name and ends before the next
// column's name, never over it. The profile buttons above it take another
// line rather than run past the window's edge.
TEST_F(DashboardDrawn, BindingCellsKeepToTheirColumns) {
  init("SUPER NINTENDO");
  const int rows[4][3] = {{0, 4, 8}, {1, 5, 9}, {2, 6, 10}, {3, 7, 11}};  // Up A L, ...
  for (float width : {1100.0f, 420.0f, 300.0f}) {
    SCOPED_TRACE(width);
    frames(ImVec2(width, 900), [&] { draw_controller_config_view(m_); });
    for (const char *button : {"profile_save", "profile_rename", "profile_delete"}) {
      float x, y, w, h;
      ASSERT_TRUE(launcher_debug_item_for_test(button, &x, &y, &w, &h)) << button;
      EXPECT_LE(x + w, width) << button;
    }
    for (const auto &row : rows)
      for (int c = 0; c < 3; c++) {
        const int b = row[c];
        SCOPED_TRACE(b);
        float nx, ny, nw, nh, kx, ky, kw, kh;
        ASSERT_TRUE(launcher_debug_item_for_test(("bind_name" + std::to_string(b)).c_str(), &nx,
                                                 &ny, &nw, &nh));
        ASSERT_TRUE(launcher_debug_item_for_test(("bind_key" + std::to_string(b)).c_str(), &kx, &ky,
                                                 &kw, &kh));
        EXPECT_LE(nx + nw, kx) << "the button lies over its name";
        EXPECT_FLOAT_EQ(kw, 160);
        if (c < 2) {
          float next_x, y, w, h;
          ASSERT_TRUE(launcher_debug_item_for_test(
              ("bind_name" + std::to_string(row[c + 1])).c_str(), &next_x, &y, &w, &h));
          EXPECT_LE(kx + kw, next_x);
        }
      }
  }
}

// Why a binding capture refused an input stands under the binding table.
// With the table's last row at the foot of what the page shows, the note
// would start under the page's edge: the page scrolls to show it.
TEST_F(DashboardDrawn, BindingCaptureNoteIsScrolledIntoView) {
  init("SUPER NINTENDO");
  const ImVec2 window(992, 900);
  float body_h = 4000, body_top = 0;
  auto page = [&](int count) {
    frames(
        window,
        [&] {
          ImGui::BeginChild("body", ImVec2(0, body_h));
          body_top = ImGui::GetWindowPos().y;
          draw_controller_config_view(m_);
          ImGui::EndChild();
        },
        count);
  };
  page(2);
  float x, y, w, h;
  ASSERT_TRUE(launcher_debug_item_for_test("bind_key11", &x, &y, &w, &h));
  body_h = y + h - body_top + 2;  // the page shows down to the table's last row
  page(2);
  launcher_model_begin_capture(m_, 11);
  launcher_model_set_capture_note(m_, "That input cannot be bound here. Press a button.");
  page(3);
  ASSERT_TRUE(launcher_debug_item_for_test("capture_note", &x, &y, &w, &h));
  EXPECT_GE(y, body_top);
  EXPECT_LE(y + h, body_top + body_h + 1);
}

// Over a running game the footer holds QUIT GAME (170 wide) and RESUME (210
// wide) 12 apart at the right edge, at every window width.
TEST_F(DashboardDrawn, InGameFooterKeepsItsButtonSizes) {
  init("SUPER NINTENDO");
  m_->desc.in_game = 1;
  for (float width : {1100.0f, 420.0f, 300.0f}) {
    SCOPED_TRACE(width);
    launcher_debug_record_items_for_test();
    frames(ImVec2(width, 200), [&] { draw_launcher_footer(m_); });
    float qx, qy, qw, qh, px, py, pw, ph;
    ASSERT_TRUE(launcher_debug_item_for_test("quit_game", &qx, &qy, &qw, &qh));
    ASSERT_TRUE(launcher_debug_item_for_test("play", &px, &py, &pw, &ph));
    const float right = width - ImGui::GetStyle().WindowPadding.x;
    EXPECT_EQ(qw, 170);
    EXPECT_EQ(pw, 210);
    EXPECT_NEAR(px, right - 210, 0.5f);
    EXPECT_NEAR(qx, right - 210 - 170 - 12, 0.5f);
  }
}

// Backspace (or the pad's B or Start) gives the focus to the footer's next
// control drawn: over a running game that is QUIT GAME, not RESUME.
TEST_F(DashboardDrawn, FocusShortcutFocusesTheNextControlDrawn) {
  init("SUPER NINTENDO");
  m_->desc.in_game = 1;
  footer_shortcut();
  ImGuiWindow *root = ImGui::FindWindowByName("##root");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(GImGui->NavId, root->GetID("QUIT GAME"));
}

// ---- Gaps ----

// Dear ImGui adds its item spacing after every item; the gaps the pages
// name are the distances drawn, spacing included.
struct Box {
  float x = 0, y = 0, w = 0, h = 0;
  bool found = false;
  float bottom() const { return y + h; }
};
Box drawn_item(const char *name) {
  Box b;
  b.found = launcher_debug_item_for_test(name, &b.x, &b.y, &b.w, &b.h);
  return b;
}

// The wordmark stands 2 under the title, the divider 8 under the header and
// the page 12 under the divider.
TEST_F(DashboardDrawn, HeaderDividerAndPageKeepTheirGaps) {
  init("SUPER NINTENDO");
  g_tex.wordmark = {5, 240, 20};
  frames(ImVec2(1100, 400), [&] {
    draw_launcher_header(m_);
    draw_launcher_divider();
    ImGui::Dummy(ImVec2(10, 10));
    note_item("page");
  });
  const float lh = ImGui::GetTextLineHeight(), top = ImGui::GetStyle().WindowPadding.y;
  const float header_h = lh * 1.55f + ImGui::GetStyle().ItemSpacing.y + lh;
  const Box wordmark = drawn_item("header_wordmark"), divider = drawn_item("divider"),
            page = drawn_item("page");
  ASSERT_TRUE(wordmark.found && divider.found && page.found);
  EXPECT_NEAR(wordmark.y, top + lh * 1.55f + 2, 1.0f);
  EXPECT_NEAR(divider.y, top + header_h + 8, 1.0f);
  EXPECT_FLOAT_EQ(divider.h, 2);
  EXPECT_NEAR(page.y, divider.bottom() + 12, 1.0f);
}

// The panels stacked in the dashboard's right column stand one gap (metric
// 2) apart: the identity panel under the controllers, the saves (the first
// memory card's cell) under them or under the box the player cards scroll in.
TEST_F(DashboardDrawn, StackedPanelsAreOneGapApart) {
  const struct {
    const char *platform;
    int identity, multitap;
    const char *upper, *lower;
  } cases[] = {
      {"NINTENDO DS", 1, 0, "controller", "identity"},
      {"PLAYSTATION", 0, 0, "controller", "mcc0"},
      {"PLAYSTATION", 0, 1, "dash_ctrl", "mcc0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.platform) + " " + c.lower);
    desc_.d.offers_identity = c.identity;
    desc_.d.max_players = c.multitap ? 4 : 2;
    settings_.multitap = c.multitap;
    init(c.platform);
    frames(ImVec2(1100, 700), [&] { draw_dashboard(m_, 1100); });
    const ImGuiWindow *upper = headless_imgui_drawn_child(c.upper),
                      *lower = headless_imgui_drawn_child(c.lower);
    ASSERT_TRUE(upper && lower);
    EXPECT_NEAR(lower->Pos.y - (upper->Pos.y + upper->Size.y), metric(2), 0.5f);
  }
}

// A player card's pieces: the pad mode buttons 6 under the picture, the
// source 6 under them, Configure 4 under the source.
TEST_F(DashboardDrawn, PlayerCardGaps) {
  g_tex.pad = g_tex.pad_analog = g_tex.pad_digital = {11, 120, 78};
  desc_.d.offers_pad_modes = desc_.d.offers_multitap_analog = 1;
  init("PLAYSTATION");
  frames(ImVec2(1100, 900), [&] { draw_player_panel(m_, 0, 600); });
  const Box mode = drawn_item("pad_mode1"), source = drawn_item("source_p1"),
            configure = drawn_item("configure_p1");
  ASSERT_TRUE(mode.found && source.found && configure.found);
  EXPECT_NEAR(source.y - mode.bottom(), 6, 0.5f);
  EXPECT_NEAR(configure.y - source.bottom(), 4, 0.5f);
}

// The built-in browser's main button stands 6 under its message.
TEST_F(DashboardDrawn, BuiltinBrowserGaps) {
  init("SUPER NINTENDO");
  PickRequest r;
  r.start = dir_.path();
  open_builtin_picker(m_, std::move(r));
  snprintf(g_picker.message, sizeof g_picker.message, "%s", "Type a file name to save as.");
  frames(ImVec2(1100, 900), [&] { draw_builtin_rom_picker_contents(m_, false); });
  const Box message = drawn_item("picker_message"), accept = drawn_item("picker_accept");
  ASSERT_TRUE(message.found && accept.found);
  EXPECT_NEAR(accept.y - message.bottom(), 6, 0.5f);
  g_picker = BuiltinPickerState();
}

// PLAY shows its focus ring when the focus is on it, also while it is
// disabled (the footer's shortcut focuses a disabled PLAY).
TEST_F(DashboardDrawn, AFocusedPlayShowsItsRingWhileDisabled) {
  init("SUPER NINTENDO");
  ASSERT_FALSE(launcher_model_can_launch(m_));
  footer_shortcut();
  ImGuiWindow *root = ImGui::FindWindowByName("##root");
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(GImGui->NavId, root->GetID("##play"));
  const Box play = drawn_item("play");
  ASSERT_TRUE(play.found);
  const ImU32 focus = ImGui::ColorConvertFloat4ToU32(col(theme_.focus));
  int ring = 0;
  for (const ImDrawVert &v : root->DrawList->VtxBuffer)
    if (v.col == focus && v.pos.x < play.x) ring++;
  EXPECT_GT(ring, 0);
}

// A tooltip whose page names no width wraps at the window's edge, far wider
// than 32 times the font size in a wide window; one given a width wraps
// there; neither passes the window's edge.
TEST_F(DashboardDrawn, TooltipsWrapAtTheWindowsEdgeUnlessGivenAWidth) {
  std::string text;
  for (int i = 0; i < 20; i++) text += "A tooltip line that goes on and on. ";
  SDL_Event motion = {};
  motion.type = SDL_MOUSEMOTION;
  launcher_imgui_note_hover_source(&motion);
  const float em32 = 32 * ImGui::GetIO().Fonts->Fonts[0]->FontSize,
              pad = 2 * ImGui::GetStyle().WindowPadding.x;
  for (float width : {1100.0f, 300.0f})
    for (bool given : {false, true}) {
      SCOPED_TRACE(std::to_string(width) + (given ? " given" : " edge"));
      frames(ImVec2(width, 400), [&] {
        ImGui::Button("x");
        if (given)
          launcher_imgui_tooltip_wrapped(em32, "%s", text.c_str());
        else
          launcher_imgui_tooltip("%s", text.c_str());
      });
      const ImGuiWindow *tip = headless_imgui_shown_tooltip();
      ASSERT_TRUE(tip);
      EXPECT_LE(tip->Size.x, width);
      if (width > em32 + pad) {
        if (given)
          EXPECT_LE(tip->Size.x, em32 + pad + 1);
        else
          EXPECT_GT(tip->Size.x, em32 + pad + 100);
      }
    }
  launcher_imgui_note_hover_source(nullptr);
}

TEST_F(DashboardDrawn, Msu1HelpMarkerOnlyWithTheHostsText) {
  desc_.d.offers_msu1 = 1;
  init("SUPER NINTENDO");
  frames(ImVec2(700, 900), [&] { panel_audio_draw(m_); });
  EXPECT_TRUE(item("msu1"));
  EXPECT_FALSE(item("msu1_help"));
  desc_.d.msu1_help = "";
  init("SUPER NINTENDO");
  frames(ImVec2(700, 900), [&] { panel_audio_draw(m_); });
  EXPECT_FALSE(item("msu1_help"));
  desc_.d.msu1_help = "Choose the folder with the game's .msu and .pcm files.";
  init("SUPER NINTENDO");
  frames(ImVec2(700, 900), [&] { panel_audio_draw(m_); });
  EXPECT_TRUE(item("msu1_help"));
  // Hovering the marker shows the host's text in a tooltip.
  float x, y, w, hh;
  ASSERT_TRUE(launcher_debug_item_for_test("msu1_help", &x, &y, &w, &hh));
  SDL_Event motion = {};
  motion.type = SDL_MOUSEMOTION;
  launcher_imgui_note_hover_source(&motion);
  ImGui::GetIO().MousePos = ImVec2(x + w / 2, y + hh / 2);
  frames(
      ImVec2(700, 900), [&] { panel_audio_draw(m_); }, 2);
  launcher_imgui_note_hover_source(nullptr);
  EXPECT_TRUE(headless_imgui_shown_tooltip());
}

// The built-in browser in the router's modal: the name field takes the keys;
// the list is 300 high even in a short window; Escape and the pad's B leave
// the browser open (only its Cancel closes it).
TEST_F(DashboardDrawn, BuiltinBrowserInTheRoutersModal) {
  init("SUPER NINTENDO");
  PickRequest r;
  r.start = dir_.path();
  open_builtin_picker(m_, std::move(r));
  EXPECT_TRUE(g_picker.focus_name);
  float top = 0;
  auto browser = [&] {
    if (!ImGui::IsPopupOpen("##builtin_picker_modal")) ImGui::OpenPopup("##builtin_picker_modal");
    if (ImGui::BeginPopupModal("##builtin_picker_modal")) {
      top = ImGui::GetCursorScreenPos().y;
      draw_builtin_rom_picker_contents(m_, true);
      ImGui::EndPopup();
    }
  };
  frames(ImVec2(900, 240), browser);
  float x, y, w, h;
  ASSERT_TRUE(launcher_debug_item_for_test("picker_accept", &x, &y, &w, &h));
  EXPECT_GT(y - top, 300.0f);  // under the whole list, past the window's foot
  for (bool pad : {false, true}) {
    SCOPED_TRACE(pad ? "B" : "Escape");
    headless_imgui_press_cancel(pad, [&] { frames(ImVec2(900, 240), browser, 1); });
    frames(ImVec2(900, 240), browser, 1);
    EXPECT_TRUE(g_picker.open);
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 1);
  }
  g_picker = BuiltinPickerState();
}

// File names holding "#", "##" or "###" are listed whole, and each row is
// its own: a click on b###k.sfc chooses that file, not a###k.sfc.
TEST_F(DashboardDrawn, BuiltinBrowserListsAndChoosesNamesWithHashes) {
  init("SUPER NINTENDO");
  const char *names[] = {"Game##Hack.sfc", "a###k.sfc", "b###k.sfc", "#.sfc"};
  for (const char *name : names) write_text(dir_.file(name), "x");
  PickRequest r;
  r.start = dir_.path();
  open_builtin_picker(m_, std::move(r));
  auto browser = [&] { draw_builtin_picker_modal(m_); };
  frames(ImVec2(1100, 900), browser);
  const DrawnText text = headless_imgui_drawn_text();
  for (const char *name : names) EXPECT_TRUE(text.has(name)) << name << ": " << text.chars;
  for (const char *name : {"b###k.sfc", "a###k.sfc", "Game##Hack.sfc"}) {
    SCOPED_TRACE(name);
    float x, y, w, h;
    ASSERT_TRUE(
        launcher_debug_item_for_test((std::string("entry:") + name).c_str(), &x, &y, &w, &h));
    headless_imgui_click(ImVec2(x + 4, y + h / 2), [&] { frames(ImVec2(1100, 900), browser, 1); });
    EXPECT_EQ(std::string(g_picker.name), dir_.file(name));
  }
  g_picker = BuiltinPickerState();
}

// The browser moves no focus of its own: after a click on a file row the
// focus stays on that row in the list, and a click on a folder row leaves
// it where the click put it while the new folder is listed.
TEST_F(DashboardDrawn, BuiltinBrowserClicksMoveNoFocus) {
  init("SUPER NINTENDO");
  std::filesystem::create_directories(dir_.file("roms"));
  write_text(dir_.file("roms/game.sfc"), "x");
  write_text(dir_.file("roms/other.sfc"), "x");
  write_text(dir_.file("top.sfc"), "x");
  PickRequest r;
  r.start = dir_.path();
  r.patterns = {"*.sfc"};
  open_builtin_picker(m_, std::move(r));
  auto browser = [&] { draw_builtin_picker_modal(m_); };
  frames(ImVec2(1100, 900), browser);
  auto click = [&](const char *name) {
    float x, y, w, h;
    ASSERT_TRUE(launcher_debug_item_for_test(name, &x, &y, &w, &h)) << name;
    headless_imgui_click(ImVec2(x + 4, y + h / 2), [&] { frames(ImVec2(1100, 900), browser, 1); });
  };
  ImGuiContext &g = *ImGui::GetCurrentContext();
  click("entry:top.sfc");
  EXPECT_EQ(std::string(g_picker.name), dir_.file("top.sfc"));
  ImGuiID row = g.NavId;
  frames(ImVec2(1100, 900), browser);
  ASSERT_NE(g.NavWindow, nullptr);
  EXPECT_NE(std::string(g.NavWindow->Name).find("##builtin_picker_entries"), std::string::npos)
      << g.NavWindow->Name;
  EXPECT_EQ(g.NavId, row);
  click("entry:roms");
  EXPECT_EQ(std::string(g_picker.folder), dir_.file("roms"));
  row = g.NavId;
  frames(ImVec2(1100, 900), browser);
  EXPECT_EQ(g.NavId, row);
  EXPECT_TRUE(g_picker.open);
  g_picker = BuiltinPickerState();
}

// An emoji pasted into the Folder and File fields arrives as a display
// character (the field's characters are 16 bits wide); the browser opens the
// real folder and hands on the real file.
TEST_F(DashboardDrawn, BuiltinBrowserTakesPastedEmojiAsTheyAre) {
  PastedEmoji clipboard;
  constexpr int kEnter = 13;
  ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnter;
  const std::string grin = "\xf0\x9f\x98\x80";
  init("SUPER NINTENDO");
  std::filesystem::create_directories(dir_.file(grin + " games"));
  write_text(dir_.file(grin + " games/" + grin + ".sfc"), "x");
  static std::string s_picked;
  s_picked = "(none)";
  PickRequest r;
  r.start = dir_.path();
  r.patterns = {"*.sfc"};
  r.on_pick = [](const char *path) { s_picked = path ? path : "(cancelled)"; };
  open_builtin_picker(m_, std::move(r));
  auto browser = [&] { draw_builtin_picker_modal(m_); };
  auto frame = [&] { frames(ImVec2(1100, 900), browser, 1); };
  auto key = [&](int k, bool ctrl = false) { headless_imgui_press_key(k, ctrl, frame); };
  auto click = [&](const char *name) {
    float x, y, w, h;
    ASSERT_TRUE(launcher_debug_item_for_test(name, &x, &y, &w, &h)) << name;
    headless_imgui_click(ImVec2(x + w / 2, y + h / 2), frame);
  };
  frames(ImVec2(1100, 900), browser);
  g_picker.folder[0] = 0;
  click("picker_folder");
  clipboard.board = dir_.file(grin + " games");
  key(PastedEmoji::kV, true);
  EXPECT_EQ(std::string(g_picker.folder), dir_.file(grin + " games"));
  key(kEnter);
  EXPECT_STREQ(g_picker.message, "");
  g_picker.name[0] = 0;
  click("picker_name");
  clipboard.board = dir_.file(grin + " games/" + grin + ".sfc");
  key(PastedEmoji::kV, true);
  EXPECT_EQ(std::string(g_picker.name), clipboard.board);
  click("picker_accept");
  EXPECT_EQ(s_picked, dir_.file(grin + " games/" + grin + ".sfc"));
  g_picker = BuiltinPickerState();
}

// An emoji pasted into the password, the player name and the solar sensor's
// postal code and country arrives as a display character; the model keeps,
// and the password file holds, the real text.
TEST_F(DashboardDrawn, PastedEmojiReachTheSaveRowAndThePanelsAsTheyAre) {
  PastedEmoji clipboard;
  ImGuiIO &io = ImGui::GetIO();
  const std::string grin = "\xf0\x9f\x98\x80", pasted = "x" + grin;
  desc_.d.offers_solar = desc_.d.offers_identity = 1;
  init("NINTENDO DS");
  snprintf(m_->password_text_path, sizeof m_->password_text_path, "%s",
           dir_.file("password.txt").c_str());
  auto page = [&] {
    draw_save_row(m_, 600);
    panel_identity_draw(m_);
    panel_solar_draw(m_);
  };
  auto click = [&](const char *name) {
    float x, y, w, h;
    ASSERT_TRUE(launcher_debug_item_for_test(name, &x, &y, &w, &h)) << name;
    headless_imgui_click(ImVec2(x + w / 2, y + h / 2), [&] { frames(ImVec2(1100, 900), page, 1); });
    frames(ImVec2(1100, 900), page, 1);  // what the click opened
  };
  auto paste = [&](const char *field) {
    click(field);
    clipboard.board = pasted;
    headless_imgui_press_key(PastedEmoji::kV, true, [&] { frames(ImVec2(1100, 900), page, 1); });
  };
  frames(ImVec2(1100, 900), page);
  click("password_edit_start");
  paste("password_edit");
  click("password_save");
  EXPECT_EQ(read_text(dir_.file("password.txt")), pasted + "\n");
  EXPECT_EQ(std::string(m_->password), pasted);
  paste("identity_name");
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(m_->settings.identity)), pasted);
  constexpr int kEnter = 13;
  io.KeyMap[ImGuiKey_Enter] = kEnter;
  for (const char *field : {"solar_zip", "solar_country"}) {
    SCOPED_TRACE(field);
    click((std::string(field) + "_edit").c_str());
    paste(field);
    headless_imgui_press_key(kEnter, false, [&] { frames(ImVec2(1100, 900), page, 1); });
  }
  EXPECT_EQ(std::string(m_->settings.solar_zip), pasted);
  EXPECT_EQ(std::string(m_->settings.solar_country), pasted);
}

// A name with a control character is drawn as it is, in the list and in the
// File field: no escaped form ("\t") anywhere.
TEST_F(DashboardDrawn, BuiltinBrowserDrawsNamesAsTheyAre) {
  init("SUPER NINTENDO");
  write_text(dir_.file("tab\tname.sfc"), "x");
  PickRequest r;
  r.start = dir_.file("tab\tname.sfc");
  open_builtin_picker(m_, std::move(r));
  ASSERT_EQ(std::string(g_picker.name), dir_.file("tab\tname.sfc"));
  frames(ImVec2(1100, 900), [&] { draw_builtin_picker_modal(m_); });
  const DrawnText drawn = headless_imgui_drawn_text();
  EXPECT_TRUE(drawn.has("Select file")) << drawn.chars;
  EXPECT_EQ(drawn.find("\\"), -1) << drawn.chars;
  EXPECT_GE(drawn.find("name.sfc", drawn.find("name.sfc") + 1), 0) << drawn.chars;
  g_picker = BuiltinPickerState();
}

// The router's browser modal: 720 wide, centred, with its title bar (an
// empty title) above the browser.
TEST_F(DashboardDrawn, RoutersBrowserModalHasATitleBar) {
  init("SUPER NINTENDO");
  PickRequest r;
  r.start = dir_.path();
  open_builtin_picker(m_, std::move(r));
  frames(ImVec2(1100, 900), [&] { draw_builtin_picker_modal(m_); });
  ImGuiWindow *win = ImGui::FindWindowByName("##builtin_picker_modal");
  ASSERT_NE(win, nullptr);
  EXPECT_TRUE(win->Active);
  EXPECT_FALSE(win->Flags & ImGuiWindowFlags_NoTitleBar);
  EXPECT_GT(win->TitleBarHeight(), 0.0f);
  EXPECT_FLOAT_EQ(win->Size.x, 720.0f);
  EXPECT_NEAR(win->Pos.x + win->Size.x / 2, 550.0f, 1.0f);
  float x, y, w, h;
  ASSERT_TRUE(launcher_debug_item_for_test("picker_cancel", &x, &y, &w, &h));
  EXPECT_GT(y, win->Pos.y + win->TitleBarHeight());
  g_picker = BuiltinPickerState();
}

// Shapes and suits come from the symbols font alone: the monochrome emoji
// font, whose glyphs lie beyond 16-bit characters, adds none of them.
TEST(LauncherFonts, OnlyTheSymbolsFontSuppliesSymbols) {
  const LauncherFontFiles found = launcher_find_fonts();
  const std::string symbols = found.path[kFontSymbols];
  ASSERT_FALSE(symbols.empty()) << "no symbols font (tools/setup-deps.sh installs fonts-noto)";
  struct Case {
    const char *what;
    int role;
    bool shapes;
  } cases[] = {{"as the symbols font", kFontSymbols, true},
               {"as the emoji font", kFontEmoji, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    headless_imgui_context(ImVec2(800, 600));
    ImGuiIO &io = ImGui::GetIO();
    io.Fonts->Clear();
    LauncherFontFiles files;
    files.path[c.role] = symbols;
    launcher_add_fonts(files, 18);
    ASSERT_TRUE(io.Fonts->Build());
    ASSERT_FALSE(io.Fonts->Fonts.empty());
    const ImFont *font = io.Fonts->Fonts[0];
    EXPECT_EQ(font->FindGlyphNoFallback(0x2660) != nullptr, c.shapes);  // spade suit
    EXPECT_EQ(font->FindGlyphNoFallback(0x25B6) != nullptr, c.shapes);  // right-pointing triangle
    EXPECT_NE(font->FindGlyphNoFallback('A'), nullptr);
    ImGui::DestroyContext();
  }
}

// Fonts damaged inside their glyph data, each given as the launcher's font
// of its role beside the real others: the atlas is built all the same. A
// file whose glyphs FreeType cannot all read is skipped like one that is no
// font (the built-in font stands in for the main one); one it reads is used.
TEST(LauncherFonts, DamagedFontsAreSkippedOrBuiltWithoutStopping) {
  const LauncherFontFiles found = launcher_find_fonts();
  ScratchDir dir("damaged_fonts");
  int n = 0;
  for (const DamagedFont &d : kDamagedFonts) {
    SCOPED_TRACE(d.what);
    ASSERT_FALSE(found.path[d.role].empty()) << "tools/setup-deps.sh installs the fonts";
    const std::string bytes = damaged_font_bytes(d);
    ASSERT_FALSE(bytes.empty()) << d.system;
    LauncherFontFiles files = found;
    files.path[d.role] = dir.file(std::to_string(n++) + "_" + d.bundled);
    write_text(files.path[d.role], bytes);
    headless_imgui_context(ImVec2(800, 600));
    ImGuiIO &io = ImGui::GetIO();
    io.Fonts->Clear();
    launcher_add_fonts(files, 18);
    ASSERT_TRUE(io.Fonts->Build());
    bool used = false;
    for (const ImFontConfig &cfg : io.Fonts->ConfigData)
      used |= size_t(cfg.FontDataSize) == bytes.size() &&
              memcmp(cfg.FontData, bytes.data(), bytes.size()) == 0;
    EXPECT_EQ(used, d.loads);
    const bool built_in = strncmp(io.Fonts->ConfigData[0].Name, "ProggyClean.ttf", 15) == 0;
    EXPECT_EQ(built_in, d.role == kFontMain && !d.loads);
    EXPECT_EQ(io.Fonts->ConfigData.Size, d.role == kFontMain || d.loads ? 3 : 2);
    const ImFontGlyph *a = io.Fonts->Fonts[0]->FindGlyphNoFallback('A');
    ASSERT_NE(a, nullptr);
    EXPECT_GT(a->AdvanceX, 0.0f);
    ImGui::DestroyContext();
  }
}

// The atlas holds every glyph of the real fonts with the box, texture place
// and advance ImGui's own (stb_truetype) builder gives it, so text is laid
// out as that builder would; the pixels differ only where FreeType follows
// curves more closely.
TEST(LauncherFonts, GlyphsSitWhereImGuisOwnBuilderPutsThem) {
  for (float px : {18.0f, 54.0f}) {
    SCOPED_TRACE(px);
    headless_imgui_context(ImVec2(800, 600));
    ImGuiIO &io = ImGui::GetIO();
    io.Fonts->Clear();
    launcher_add_fonts(launcher_find_fonts(), px);
    ASSERT_EQ(io.Fonts->ConfigData.Size, 3) << "tools/setup-deps.sh installs the fonts";
    ASSERT_TRUE(io.Fonts->Build());
    const ImFont *font = io.Fonts->Fonts[0];
    const std::vector<ImFontGlyph> ours(font->Glyphs.begin(), font->Glyphs.end());
    const float ascent = font->Ascent, descent = font->Descent;
    const int w = io.Fonts->TexWidth, h = io.Fonts->TexHeight;
    const std::vector<unsigned char> pixels(io.Fonts->TexPixelsAlpha8,
                                            io.Fonts->TexPixelsAlpha8 + size_t(w) * size_t(h));
    io.Fonts->FontBuilderIO = ImFontAtlasGetBuilderForStbTruetype();
    ASSERT_TRUE(io.Fonts->Build());
    EXPECT_EQ(font->Ascent, ascent);
    EXPECT_EQ(font->Descent, descent);
    ASSERT_EQ(io.Fonts->TexWidth, w);
    ASSERT_EQ(io.Fonts->TexHeight, h);
    ASSERT_EQ(size_t(font->Glyphs.Size), ours.size());
    EXPECT_GT(ours.size(), 4000u);
    int moved = 0;
    for (size_t i = 0; i < ours.size(); i++) {
      const ImFontGlyph &a = ours[i], &b = font->Glyphs[int(i)];
      const bool same = a.Codepoint == b.Codepoint && a.AdvanceX == b.AdvanceX && a.X0 == b.X0 &&
                        a.Y0 == b.Y0 && a.X1 == b.X1 && a.Y1 == b.Y1 && a.U0 == b.U0 &&
                        a.V0 == b.V0 && a.U1 == b.U1 && a.V1 == b.V1;
      if (!same && moved++ < 5)
        ADD_FAILURE() << std::hex << "U+" << a.Codepoint << " / U+" << b.Codepoint;
    }
    EXPECT_EQ(moved, 0);
    // Drawn pixels: a grey level apart on the average, a few steps at most.
    size_t inked = 0, far = 0;
    double total = 0;
    for (size_t i = 0; i < pixels.size(); i++) {
      const int d = std::abs(int(pixels[i]) - int(io.Fonts->TexPixelsAlpha8[i]));
      if (!pixels[i] && !io.Fonts->TexPixelsAlpha8[i]) continue;
      inked++;
      total += d;
      far += d > 32;
    }
    ASSERT_GT(inked, 0u);
    EXPECT_LT(total / double(inked), 2.0);
    EXPECT_LT(double(far) / double(inked), 0.001);
    ImGui::DestroyContext();
  }
}

// A container is a plain child window: keys and pads enter it with a press
// rather than moving through it as part of the window around it.
TEST(LauncherKit, ContainerIsAChildTheFocusEnters) {
  headless_imgui_context(ImVec2(400, 300));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NavFlattened;
  headless_imgui_frame([&] {
    begin_container("box", ImVec2(100, 100), true);
    flags = ImGui::GetCurrentWindow()->Flags;
    end_container();
  });
  EXPECT_EQ(flags & ImGuiWindowFlags_NavFlattened, 0);
  EXPECT_NE(flags & ImGuiWindowFlags_ChildWindow, 0);
  ImGui::DestroyContext();
}

}  // namespace
