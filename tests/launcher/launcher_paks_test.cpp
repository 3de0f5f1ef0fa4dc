// Controller paks, the PSX binding tables, the wait for a released pad and
// the memory-card panel's Quick Mods cell: the rules without a window, and
// the cards drawn in a headless ImGui context where a layout or a click
// matters.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_theme.h"
#include "launcher_ui/launcher_capture.h"
#include "launcher_ui/launcher_config_sections.h"
#include "launcher_ui/launcher_controllers.h"
#include "launcher_ui/launcher_game_panel.h"
#include "launcher_ui/launcher_kit.h"
#include "launcher_ui/launcher_paks.h"
#include "launcher_ui/launcher_screens.h"
#include "launcher_ui/launcher_screens_logic.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/launcher/headless_imgui.h"
#include "tests/support/virtual_pad.h"

namespace {

// A cartridge whose file name holds "noid" has a title and an ID but no save
// description; "red" a full red cartridge; anything else fails inspection.
i32 inspect(const char *rom, const char *, VezodoLauncherCTpakInfo *out) {
  VezodoLauncherCTpakFields f = {};
  if (strstr(rom, "noid")) {
    snprintf(f.title, sizeof f.title, "ZELDA DX");
    snprintf(f.save_id, sizeof f.save_id, "77");
    f.cart_kind = 3;
  } else if (strstr(rom, "red")) {
    snprintf(f.title, sizeof f.title, "RED");
    snprintf(f.save_info, sizeof f.save_info, "32 KiB");
    snprintf(f.save_id, sizeof f.save_id, "A1");
    f.cart_kind = 1;
  } else {
    return 0;
  }
  memcpy(out, &f, sizeof f);
  return 1;
}

struct N64Descriptor : SnesDescriptor {
  N64Descriptor() {
    d.platform_name = "NINTENDO 64";
    d.offers_tpak = 1;
    d.pak_ports = 4;
    d.max_players = 4;
    d.inspect_tpak = inspect;
  }
};

class Paks : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher_model_init(m_, nullptr, &desc_.d, nullptr);
    m_->player_count = 4;
    ASSERT_STREQ(m_->system_profile->id, "n64");
    ASSERT_EQ(launcher_model_pak_ports(m_), 4);
  }
  N64Descriptor desc_;
  ModelBox m_;
};

TEST_F(Paks, KindsAndPortTexts) {
  EXPECT_STREQ(kPakKinds[0].label, "None");
  EXPECT_EQ(kPakKinds[0].body, nullptr);
  EXPECT_STREQ(kPakKinds[1].label, "Transfer Pak");
  EXPECT_NE(kPakKinds[1].body, nullptr);
  EXPECT_EQ(pak_kind_of(m_, 0), 0);
  EXPECT_FALSE(pak_has_card(m_, 0));
  EXPECT_FALSE(avail_tpak(m_));

  // A pak switched on without a cartridge.
  launcher_model_toggle_tpak(m_, 0);
  EXPECT_EQ(pak_kind_of(m_, 0), 1);
  EXPECT_TRUE(pak_has_card(m_, 0));
  EXPECT_TRUE(avail_tpak(m_));
  TpakBodyTexts e = tpak_body_texts(m_, 0);
  EXPECT_FALSE(e.has_cart);
  EXPECT_STREQ(e.title, "Empty");
  EXPECT_STREQ(e.detail, "No cartridge");
  EXPECT_STREQ(e.save, "Default (runtime chooses)");
  EXPECT_EQ(e.cart_picture, 0);

  const struct {
    const char *rom;
    const char *title, *detail;
    int picture;
  } kCases[] = {
      // Inspected: title, save description and ID, the colour picture.
      {"/carts/red.gb", "RED", "32 KiB  \xC2\xB7  ID A1", 1},
      // Inspected with an ID but no save description.
      {"/carts/noid.gbc", "ZELDA DX", "No save data", 3},
      // Not inspected: the file name, no save data, the plain cartridge.
      {"/carts/blue.gb", "blue.gb", "No save data", 0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.rom);
    launcher_model_set_tpak_rom(m_, 1, c.rom);
    TpakBodyTexts x = tpak_body_texts(m_, 1);
    EXPECT_TRUE(x.has_cart);
    EXPECT_STREQ(x.title, c.title);
    EXPECT_STREQ(x.detail, c.detail);
    EXPECT_EQ(x.cart_picture, c.picture);
  }
  launcher_model_set_tpak_save(m_, 1, "/saves/blue.srm");
  EXPECT_STREQ(tpak_body_texts(m_, 1).save, "blue.srm");

  // A host record without terminators reads as bounded texts.
  launcher_model_set_tpak_rom(m_, 2, "/carts/red.gb");
  memset(m_->tpak_info[2].bytes, 'x', sizeof m_->tpak_info[2].bytes);
  VezodoLauncherCTpakFields f = tpak_fields(m_, 2);
  EXPECT_EQ(strlen(f.title), sizeof f.title - 1);
  EXPECT_EQ(strlen(f.save_info), sizeof f.save_info - 1);
  EXPECT_EQ(strlen(tpak_body_texts(m_, 2).title), sizeof f.title - 1);
  // Ports outside the console's read as empty.
  EXPECT_FALSE(tpak_body_texts(m_, 7).has_cart);
  EXPECT_FALSE(pak_has_card(m_, 4));
}

TEST(PakPanelLayout, ColumnsAndCardWidth) {
  const struct {
    int count;
    float avail, gap;
    int cols;
    float card;
  } kCases[] = {
      {3, 700, 12, 2, 344},    // two share the first row, the third starts the second
      {1, 700, 12, 1, 700},    // never more columns than cards
      {4, 1300, 12, 4, 316},   // 1312 / 312 = 4
      {2, 250, 12, 1, 250},    // narrower than one card: one column
      {2, 0.5f, 12, 1, 0.5f},  // a card below 1 unit takes the whole width
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.avail);
    PakPanelLayout l = pak_panel_layout(c.count, c.avail, c.gap);
    EXPECT_EQ(l.columns, c.cols);
    EXPECT_FLOAT_EQ(l.card_w, c.card);
  }
}

// ---- Drawn without a window ----

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  bool found = false;
};

class PaksDrawn : public Paks {
 protected:
  void SetUp() override {
    Paks::SetUp();
    headless_imgui_context(ImVec2(1200, 900));
    launcher_theme_for_console("n64", &theme_);
    theme_.gap_m = 12;
    g_th = &theme_;
  }
  void TearDown() override {
    launcher_debug_reset_for_test();
    g_th = nullptr;
    ImGui::DestroyContext();
  }
  template <typename Fn>
  void frame(Fn draw, bool down = false, ImVec2 mouse = ImVec2(-1, -1)) {
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    launcher_debug_record_items_for_test();
    headless_imgui_frame(draw);
  }
  template <typename Fn>
  bool click(Fn draw, const char *name) {
    frame(draw);
    frame(draw);
    Rect r = item(name);
    if (!r.found) return false;
    ImVec2 c(r.x + r.w / 2, r.y + r.h / 2);
    frame(draw, false, c);
    frame(draw, true, c);
    frame(draw, false, c);
    frame(draw);
    return true;
  }
  Rect item(const char *name) {
    Rect r;
    r.found = launcher_debug_item_for_test(name, &r.x, &r.y, &r.w, &r.h);
    return r;
  }
  LauncherTheme theme_ = {};
};

TEST_F(PaksDrawn, EmptyPortOffersOnlyInsert) {
  launcher_model_toggle_tpak(m_, 0);
  auto draw = [&] { draw_pak_card(m_, 0, 400); };
  frame(draw);
  frame(draw);
  Rect insert = item("tpak_cart1");
  ASSERT_TRUE(insert.found);
  EXPECT_FLOAT_EQ(insert.h, 28);
  EXPECT_FALSE(item("tpak_remove1").found);
  EXPECT_FALSE(item("tpak_save1").found);
  // With a cartridge: Remove under it, the battery-save row below the pak.
  launcher_model_set_tpak_rom(m_, 0, "/carts/red.gb");
  frame(draw);
  Rect remove = item("tpak_remove1"), browse = item("tpak_save1"), def = item("tpak_save_default1");
  ASSERT_TRUE(remove.found && browse.found && def.found);
  EXPECT_FLOAT_EQ(remove.y - item("tpak_cart1").y, 32);
  EXPECT_GE(browse.y, insert.y - 48 + 122);
  EXPECT_FLOAT_EQ(browse.y, def.y);
  EXPECT_GT(def.x, browse.x);
}

// Without their picture files the pak's and the cartridge's areas stay
// empty: nothing is drawn in their place.
TEST_F(PaksDrawn, PictureAreasStayEmptyWithoutTheirFiles) {
  launcher_model_toggle_tpak(m_, 0);
  launcher_model_set_tpak_rom(m_, 0, "/carts/red.gb");
  auto draw = [&] { draw_pak_card(m_, 0, 400); };
  frame(draw);
  frame(draw);
  const Rect change = item("tpak_cart1");
  ASSERT_TRUE(change.found);
  const ImVec2 o(change.x - 100, change.y - 48);
  auto inside = [](ImVec2 p, ImVec2 a, ImVec2 b) {
    return p.x >= a.x && p.x <= b.x && p.y >= a.y && p.y <= b.y;
  };
  int drawn = 0;
  const ImDrawData *dd = ImGui::GetDrawData();
  for (int l = 0; dd && l < dd->CmdListsCount; l++)
    for (const ImDrawVert &v : dd->CmdLists[l]->VtxBuffer)
      if (inside(v.pos, o, ImVec2(o.x + 88, o.y + 112)) ||
          inside(v.pos, ImVec2(o.x + 100, o.y), ImVec2(o.x + 128, o.y + 28)))
        drawn++;
  EXPECT_EQ(drawn, 0);
}

TEST_F(PaksDrawn, RemoveKeepsThePakOn) {
  launcher_model_set_tpak_rom(m_, 1, "/carts/red.gb");
  launcher_model_set_tpak_save(m_, 1, "/saves/red.srm");
  // tpak_on left at 0: the pak is on only through its cartridge.
  m_->settings.tpak_on[1] = 0;
  ASSERT_TRUE(launcher_model_tpak_enabled(m_, 1));
  ASSERT_TRUE(click([&] { draw_pak_card(m_, 1, 400); }, "tpak_remove2"));
  EXPECT_STREQ(m_->settings.tpak_rom_path[1], "");
  EXPECT_STREQ(m_->settings.tpak_save_path[1], "");
  EXPECT_TRUE(launcher_model_tpak_enabled(m_, 1));
  EXPECT_EQ(pak_kind_of(m_, 1), 1);
  EXPECT_FALSE(tpak_body_texts(m_, 1).has_cart);
  // "Use default" forgets the chosen save file only.
  launcher_model_set_tpak_rom(m_, 1, "/carts/red.gb");
  launcher_model_set_tpak_save(m_, 1, "/saves/red.srm");
  ASSERT_TRUE(click([&] { draw_pak_card(m_, 1, 400); }, "tpak_save_default2"));
  EXPECT_STREQ(m_->settings.tpak_save_path[1], "");
  EXPECT_STREQ(m_->settings.tpak_rom_path[1], "/carts/red.gb");
}

TEST_F(PaksDrawn, KindPickerSwitchesThePak) {
  auto draw = [&] { pak_kind_picker(m_, 2, 200); };
  ASSERT_TRUE(click(draw, "pakkind3"));
  EXPECT_FLOAT_EQ(item("pakkind3").w, 200);
  // The combo is open: choosing "Transfer Pak" plugs the pak in.
  ASSERT_TRUE(click(draw, "pakkind3_1"));
  EXPECT_EQ(pak_kind_of(m_, 2), 1);
  EXPECT_EQ(m_->settings.tpak_on[2], 1);
  // Choosing the current kind changes nothing; "None" pulls it out.
  ASSERT_TRUE(click(draw, "pakkind3"));
  ASSERT_TRUE(click(draw, "pakkind3_1"));
  EXPECT_EQ(pak_kind_of(m_, 2), 1);
  ASSERT_TRUE(click(draw, "pakkind3"));
  ASSERT_TRUE(click(draw, "pakkind3_0"));
  EXPECT_EQ(pak_kind_of(m_, 2), 0);
  EXPECT_EQ(m_->settings.tpak_on[2], -1);
}

// A pak card is the bordered child "pak%d" inside the transparent container
// "pk%d", both the card's width and the card's content height.
TEST_F(PaksDrawn, CardIsAChildInAContainer) {
  launcher_model_toggle_tpak(m_, 1);
  for (int f = 0; f < 3; f++) frame([&] { draw_pak_card(m_, 1, 400); });
  const ImGuiWindow *container = headless_imgui_drawn_child("pk1");
  const ImGuiWindow *card = headless_imgui_drawn_child("pak1");
  ASSERT_TRUE(container && card);
  EXPECT_EQ(card->ParentWindow, container);
  EXPECT_FLOAT_EQ(container->Size.x, 400);
  EXPECT_FLOAT_EQ(card->Size.x, 400);
  EXPECT_FLOAT_EQ(container->WindowBorderSize, 0);
  EXPECT_GT(card->WindowBorderSize, 0);
  EXPECT_FLOAT_EQ(card->Size.y, container->Size.y);
  // The card holds its whole body: the last button ends inside it.
  const Rect last = item("tpak_cart2");
  ASSERT_TRUE(last.found);
  EXPECT_LE(last.y + last.h, card->Pos.y + card->Size.y);
}

TEST_F(PaksDrawn, ThreePaksIn700UnitsMakeTwoRows) {
  for (int port : {0, 1, 3}) launcher_model_toggle_tpak(m_, port);
  int ports[4];
  ASSERT_EQ(pak_panel_ports(m_, ports), 3);
  EXPECT_EQ(ports[2], 3);
  auto draw = [&] {
    ImGui::BeginChild("col", ImVec2(700, 0));
    panel_tpak_draw(m_);
    ImGui::EndChild();
  };
  // Each card is a child as tall as its content inside a container as tall
  // as the card: measured over the first two frames.
  for (int f = 0; f < 3; f++) frame(draw);
  Rect a = item("tpak_cart1"), b = item("tpak_cart2"), c = item("tpak_cart4");
  ASSERT_TRUE(a.found && b.found && c.found);
  EXPECT_FLOAT_EQ(a.y, b.y);
  EXPECT_FLOAT_EQ(b.x - a.x, 344 + 12);
  EXPECT_GT(c.y, a.y + 122);
  EXPECT_FLOAT_EQ(c.x, a.x);
  // Nothing plugged in: the panel draws nothing.
  for (int port : {0, 1, 3}) launcher_model_toggle_tpak(m_, port);
  launcher_debug_record_items_for_test();
  frame(draw);
  EXPECT_FALSE(item("tpak_cart1").found);
}

// A host whose paks have a panel of their own: the controller panel draws
// nothing (no player card, no pak card a second time).
TEST_F(PaksDrawn, ControllerPanelStepsAsideForASeparatePakPanel) {
  launcher_model_toggle_tpak(m_, 0);
  auto draw = [&] { panel_controller_draw(m_); };
  for (int separate : {0, 1}) {
    SCOPED_TRACE(separate);
    m_->pak_panel_separate = separate;
    frame(draw);
    frame(draw);
    EXPECT_EQ(item("configure_p1").found, !separate);
    EXPECT_EQ(item("tpak_cart1").found, !separate);
  }
}

// ---- PSX tables ----

class PsxTables : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher_model_init(m_, nullptr, &desc_.d, nullptr);
    ASSERT_STREQ(m_->system_profile->id, "psx");
    for (int b = 0; b < 24; b++) {
      snprintf(m_->key_labels[0][b], 32, "(unbound)");
      snprintf(m_->key2_labels[0][b], 32, "(unbound)");
    }
  }
  std::string name(int b) { return m_->system_profile->buttons[b].name; }
  PsxDescriptor desc_;
  ModelBox m_;
};

TEST_F(PsxTables, BindOrderIsThreeColumnsOfEight) {
  std::vector<std::string> rows[8];
  bool seen[24] = {};
  for (int j = 0; j < 24; j++) {
    int b = kPsxGamepadBindOrder[j];
    ASSERT_GE(b, 0);
    ASSERT_LT(b, 24);
    EXPECT_FALSE(seen[b]) << b;
    seen[b] = true;
    rows[j / 3].push_back(name(b));
  }
  using V = std::vector<std::string>;
  EXPECT_EQ(rows[0], (V{"Up", "Cross", "L1"}));
  EXPECT_EQ(rows[3], (V{"Right", "Triangle", "R2"}));
  EXPECT_EQ(rows[4], (V{"L-Stick Up", "R-Stick Up", "Start"}));
  EXPECT_EQ(rows[7], (V{"L-Stick Right", "R-Stick Right", "R3"}));
}

TEST_F(PsxTables, DuplicateKeysAreCountedAndNamed) {
  // Z on Cross (primary) and on Circle (alternate).
  snprintf(m_->key_labels[0][6], 32, "Z");
  snprintf(m_->key2_labels[0][5], 32, "Z");
  snprintf(m_->key_labels[0][0], 32, "Up");
  EXPECT_EQ(psx_key_label_uses(m_, 0, "Z"), 2);
  EXPECT_EQ(psx_key_label_uses(m_, 0, "Up"), 1);
  EXPECT_EQ(psx_key_label_uses(m_, 0, "(unbound)"), 0);
  EXPECT_EQ(psx_key_label_uses(m_, 0, ""), 0);
  char out[160];
  psx_also_bound(m_, 0, 6, 0, out, sizeof out);
  EXPECT_STREQ(out, "Circle");
  psx_also_bound(m_, 0, 5, 1, out, sizeof out);
  EXPECT_STREQ(out, "Cross");
  psx_also_bound(m_, 0, 0, 0, out, sizeof out);
  EXPECT_STREQ(out, "");
  psx_also_bound(m_, 0, 1, 0, out, sizeof out);  // unbound
  EXPECT_STREQ(out, "");
  // The same key in both slots of one button lists that button itself.
  snprintf(m_->key2_labels[0][6], 32, "Z");
  psx_also_bound(m_, 0, 6, 0, out, sizeof out);
  EXPECT_STREQ(out, "Circle, Cross");  // button order
  // Every button on one key: the list stops before a name that would not fit.
  for (int b = 0; b < 24; b++) snprintf(m_->key_labels[0][b], 32, "Q");
  psx_also_bound(m_, 0, 0, 0, out, sizeof out);
  std::string list = out;
  EXPECT_LT(list.size(), sizeof out);
  EXPECT_EQ(list.rfind("Down, Left, Right, Triangle", 0), 0u) << list;
  EXPECT_NE(list.back(), ' ');
  EXPECT_NE(list.back(), ',');
  psx_also_bound(m_, 0, 0, 0, out, 8);
  EXPECT_STREQ(out, "Down");
}

TEST_F(PsxTables, MapAllVisitsTheButtonsInOrderAndCaptureHintsFollow) {
  launcher_model_begin_map_all(m_);
  std::vector<int> visited;
  while (m_->capture_active && visited.size() < 30) {
    visited.push_back(m_->capture_index);
    EXPECT_FALSE(m_->capture_pad);  // a keyboard player maps keys
    EXPECT_FALSE(m_->capture_wait_release);
    launcher_model_map_all_advance(m_);
  }
  ASSERT_EQ(visited.size(), 24u);
  EXPECT_EQ(std::vector<int>(visited.begin(), visited.begin() + 8),
            (std::vector<int>{0, 1, 2, 3, 16, 17, 18, 19}));
  EXPECT_FALSE(m_->map_all_active);
  char hint[192];
  launcher_model_begin_pad_capture(m_, 6);
  psx_pad_capture_hint(m_, hint, sizeof hint);
  EXPECT_STREQ(hint, "Map an input to Cross (Esc cancels, Backspace unbinds)");
  launcher_model_set_capture_wait_release(m_, true);
  psx_pad_capture_hint(m_, hint, sizeof hint);
  EXPECT_STREQ(hint, "Release Button (Esc cancels, Backspace unbinds)");
  launcher_model_cancel_capture(m_);
  EXPECT_FALSE(m_->capture_wait_release);
  // A gamepad player's Map All waits for the pad between steps.
  launcher_model_set_source(m_, 0, 2, 0, "Pad", "0300guid");
  launcher_model_begin_map_all(m_);
  EXPECT_TRUE(m_->capture_pad);
  EXPECT_FALSE(m_->capture_wait_release);
  launcher_model_map_all_advance(m_);
  EXPECT_TRUE(m_->capture_wait_release);
  psx_pad_capture_hint(m_, hint, sizeof hint);
  EXPECT_STREQ(hint, "Release Button (Esc cancels, Backspace unbinds) \xE2\x80\x94 Map All");
}

// ---- Wait for release with an SDL virtual pad ----

class WaitRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    index_ = attach_virtual_pad("release test pad");
    ASSERT_GE(index_, 0) << SDL_GetError();
    joy_ = SDL_JoystickOpen(index_);
    ASSERT_NE(joy_, nullptr);
    ASSERT_EQ(launcher_input_poll(rows_, 8, false), 1);
    memcpy(g_pads, rows_, sizeof rows_);
    g_pad_count = 1;
    launcher_model_init(m_, nullptr, &desc_.d, nullptr);
    launcher_binds_load(m_, dir_.file("config.ini").c_str(), dir_.file("keybinds.ini").c_str());
    launcher_model_set_source(m_, 0, 2, int(rows_[0].id), rows_[0].name, rows_[0].guid);
  }
  void TearDown() override {
    g_pad_count = 0;
    launcher_input_shutdown();
    if (joy_) SDL_JoystickClose(joy_);
    SDL_JoystickDetachVirtual(index_);
    SDL_Quit();
  }
  // Sets a button and hands the gamepad events SDL makes of it to the capture.
  void set_button(int button, bool down) {
    SDL_JoystickSetVirtualButton(joy_, button, down ? 1 : 0);
    SDL_GameControllerUpdate();
    g_pad_count = launcher_input_poll(g_pads, 8, false);
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (launcher_capture_running(m_)) launcher_try_capture(m_, &e);
  }
  ScratchDir dir_;
  PsxDescriptor desc_;
  ModelBox m_;
  LauncherPadInfo rows_[8];
  int index_ = -1;
  SDL_Joystick *joy_ = nullptr;
};

TEST_F(WaitRelease, AClickFromAHeldPadWaitsForItsRelease) {
  // The pad's A is still down when the cell is clicked with it.
  set_button(SDL_CONTROLLER_BUTTON_A, true);
  ASSERT_FALSE(launcher_input_gamepad_at_rest(rows_[0].id));
  // (SDL numbers pads from 0: the player's pad is found by its GUID.)
  unsigned id = 99;
  ASSERT_TRUE(launcher_capture_player_pad(m_, 0, &id));
  EXPECT_EQ(id, rows_[0].id);
  psx_begin_pad_capture_from_click(m_, 0, 6);
  ASSERT_TRUE(m_->capture_active);
  EXPECT_TRUE(m_->capture_wait_release);
  // Another press while A is held binds nothing.
  set_button(SDL_CONTROLLER_BUTTON_B, true);
  EXPECT_TRUE(m_->capture_active);
  EXPECT_TRUE(m_->capture_wait_release);
  set_button(SDL_CONTROLLER_BUTTON_B, false);
  EXPECT_TRUE(m_->capture_wait_release);  // A is still down
  set_button(SDL_CONTROLLER_BUTTON_A, false);
  EXPECT_FALSE(m_->capture_wait_release);
  EXPECT_TRUE(m_->capture_active);
  // Now a press binds and ends the capture.
  set_button(SDL_CONTROLLER_BUTTON_X, true);
  EXPECT_FALSE(m_->capture_active);
  set_button(SDL_CONTROLLER_BUTTON_X, false);

  // A click with the pad at rest does not wait.
  psx_begin_pad_capture_from_click(m_, 0, 5);
  EXPECT_TRUE(m_->capture_active);
  EXPECT_FALSE(m_->capture_wait_release);
  launcher_model_cancel_capture(m_);

  // The per-frame step lets a held pad's capture go once the pad rests.
  set_button(SDL_CONTROLLER_BUTTON_Y, true);
  psx_begin_pad_capture_from_click(m_, 0, 4);
  launcher_capture_frame_step(m_);
  EXPECT_TRUE(m_->capture_wait_release);
  SDL_JoystickSetVirtualButton(joy_, SDL_CONTROLLER_BUTTON_Y, 0);
  SDL_GameControllerUpdate();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  launcher_capture_frame_step(m_);
  EXPECT_FALSE(m_->capture_wait_release);
  EXPECT_TRUE(m_->capture_active);
}

TEST_F(WaitRelease, PsxDirectionsBindOnlyTheirOwnDpadButtonFromThePlayersPad) {
  // Action 0 is up: D-pad left binds nothing, D-pad up binds it.
  psx_begin_pad_capture_from_click(m_, 0, 0);
  ASSERT_TRUE(m_->capture_active);
  set_button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  set_button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
  EXPECT_TRUE(m_->capture_active);
  set_button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  EXPECT_FALSE(m_->capture_active);
  set_button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);

  // Action 5 refuses all four D-pad buttons and takes a face button.
  psx_begin_pad_capture_from_click(m_, 0, 5);
  for (int b : {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT}) {
    set_button(b, true);
    set_button(b, false);
    EXPECT_TRUE(m_->capture_active) << b;
  }

  // A second pad that is not the player's cannot bind the player's action.
  int other_index = attach_virtual_pad("other pad");
  ASSERT_GE(other_index, 0) << SDL_GetError();
  SDL_Joystick *other = SDL_JoystickOpen(other_index);
  ASSERT_NE(other, nullptr);
  SDL_GameController *other_pad = SDL_GameControllerOpen(other_index);
  SDL_JoystickSetVirtualButton(other, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_GameControllerUpdate();
  SDL_Event e;
  while (SDL_PollEvent(&e))
    if (launcher_capture_running(m_)) launcher_try_capture(m_, &e);
  EXPECT_TRUE(m_->capture_active);
  if (other_pad) SDL_GameControllerClose(other_pad);
  SDL_JoystickClose(other);
  SDL_JoystickDetachVirtual(other_index);
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  // The player's own pad still binds it.
  set_button(SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_FALSE(m_->capture_active);
  set_button(SDL_CONTROLLER_BUTTON_A, false);

  // A direction the pad reports only as held state binds in the frame step.
  psx_begin_pad_capture_from_click(m_, 0, 2);
  SDL_JoystickSetVirtualButton(joy_, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
  SDL_GameControllerUpdate();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  launcher_capture_frame_step(m_);
  EXPECT_TRUE(m_->capture_active);  // right is not action 2's (left) button
  SDL_JoystickSetVirtualButton(joy_, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0);
  SDL_JoystickSetVirtualButton(joy_, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
  SDL_GameControllerUpdate();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  launcher_capture_frame_step(m_);
  EXPECT_FALSE(m_->capture_active);
  SDL_JoystickSetVirtualButton(joy_, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0);
  SDL_GameControllerUpdate();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// ---- Memory-card panel cells ----

TEST_F(PsxTables, SavePanelCellsCountTheQuickModsCell) {
  EXPECT_EQ(save_panel_cells(m_), 2);
  m_->desc.quick_mods_in_saves = 1;
  EXPECT_EQ(save_panel_cells(m_), 3);
  // A profile asking for three card slots gets two cards (and the cell).
  LauncherSystemProfile three = kSystemProfilePsx;
  three.memcards = 3;
  m_->system_profile = &three;
  EXPECT_EQ(save_panel_cells(m_), 3);
  m_->desc.quick_mods_in_saves = 0;
  EXPECT_EQ(save_panel_cells(m_), 2);
  three.memcards = 1;
  EXPECT_EQ(save_panel_cells(m_), 1);
  m_->system_profile = &kSystemProfileSnes;
  m_->desc.quick_mods_in_saves = 1;
  EXPECT_EQ(save_panel_cells(m_), 0);  // a battery save, no cards
}

TEST(ModelFromDescriptor, HostChoicesReachTheModel) {
  PsxDescriptor desc;
  desc.d.bindings_hidden = 7;
  desc.d.quick_mods_in_saves = 1;
  ModelBox m;
  launcher_model_init(m, nullptr, &desc.d, nullptr);
  EXPECT_EQ(m->desc.bindings_hidden, 1);
  EXPECT_EQ(m->desc.quick_mods_in_saves, 1);
  EXPECT_EQ(m->capture_wait_release, 0);
}

}  // namespace
