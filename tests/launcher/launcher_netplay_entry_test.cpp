// The launcher window's ways into the netplay pages drawn headless over a
// small service table: the Join Direct port field's characters, and the
// header's player name button and the lobby browser's automatch control
// drawn through the emoji glyph cache.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_moderation.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_theme.h"
#include "launcher_ui/launcher_fonts.h"
#include "launcher_ui/launcher_kit.h"
#include "launcher_ui/launcher_netplay_entry.h"
#include "launcher_ui/launcher_screens.h"
#include "launcher_ui/launcher_screens_logic.h"
#include "netplay_ui/netplay_shared.h"
#include "netplay_ui/netplay_service.h"
#include "netplay_ui/netplay_views.h"
#include "tests/launcher/headless_imgui.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/launcher/pasted_emoji.h"
#include "tests/support/scratch_dir.h"
#include "ui_base/emoji_raster.h"
#include "ui_base/launcher_emoji.h"

namespace {

const std::string kFox = "\xf0\x9f\xa6\x8a";  // U+1F98A
const std::string kBolt = "\xe2\x9a\xa1";     // U+26A1, the automatch control's mark

i32 automatch_offered(void *) {
  return 1;
}
i32 automatch_none(void *) {
  return 0;
}

// The entry keeps the theme it was started with for the process: a static
// one outlives every test.
LauncherTheme s_theme;

// What the service was handed as its lobby server.
std::string s_lobby_server;

class NetplayEntryDrawn : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_imgui_context(ImVec2(1280, 800));
    emoji_cache_reset();
    emoji_set_renderer(blank_emoji_picture);
    emoji_rerender(16);
    launcher_theme_for_console("snes", &s_theme);
    g_th = &s_theme;
    table_.automatch_available = automatch_offered;
    table_.automatch_state = automatch_none;
    desc_.d.offers_netplay = 1;
    desc_.d.netplay = &table_;
    snprintf(settings_.nickname, sizeof settings_.nickname, "Ada %s", kFox.c_str());
    launcher_model_init(m_, &settings_, &desc_.d, nullptr);
    // Also reads the ignore list beside the test program (none there).
    launcher_netplay_start(m_, &s_theme);
  }
  void TearDown() override {
    np_set_moderation(nullptr);
    np_views_set_pickers(nullptr);
    np_views_set_item_note(nullptr);
    launcher_debug_reset_for_test();
    g_th = nullptr;
    ImGui::DestroyContext();
    emoji_cache_reset();
    emoji_set_renderer(nullptr);
  }
  void frames(const std::function<void()> &body, int count = 2) {
    for (int f = 0; f < count; f++) {
      launcher_debug_record_items_for_test();
      headless_imgui_frame(body);
    }
  }
  // Presses and releases the left button over a named item of the last frame.
  void click(const char *name, const std::function<void()> &body) {
    float x, y, w, h;
    ASSERT_TRUE(launcher_debug_item_for_test(name, &x, &y, &w, &h)) << name;
    headless_imgui_click(ImVec2(x + w / 2, y + h / 2), [&] { frames(body, 1); });
  }
  static bool cached(const std::string &element) { return g_emoji_lookup.count(element) != 0; }

  VezodoLauncherCNetplayCallbacks table_ = {};
  SnesDescriptor desc_;
  VezodoLauncherCSettings settings_ = {};
  ModelBox m_;
};

TEST_F(NetplayEntryDrawn, JoinDirectPortTakesDigitsOnly) {
  m_->np_join_direct_open = 1;
  auto modals = [&] { launcher_netplay_modals(m_); };
  frames(modals);
  click("np_join_port", modals);
  ImGui::GetIO().AddInputCharactersUTF8("7+7.-8a*/9");
  frames(modals);
  EXPECT_STREQ(m_->np_join_port, "7789");
  m_->np_join_direct_open = 0;
  frames(modals);
}

// Join Direct is given no width: it is as wide as its fields, and its help
// wraps at its own edge.
TEST_F(NetplayEntryDrawn, JoinDirectTakesItsWidthFromItsFields) {
  m_->np_join_direct_open = 1;
  auto modals = [&] { launcher_netplay_modals(m_); };
  frames(modals, 4);
  const ImGuiWindow *modal = ImGui::FindWindowByName("Join Direct");
  ASSERT_TRUE(modal && modal->Active);
  float x, y, w, h;
  ASSERT_TRUE(launcher_debug_item_for_test("np_join_host", &x, &y, &w, &h));
  const float right = modal->Pos.x + modal->Size.x - modal->WindowPadding.x;
  EXPECT_LT(modal->Size.x, 520.0f);
  const DrawnText text = headless_imgui_drawn_text();
  const int first = text.find("Join a LAN/Direct IP lobby");
  ASSERT_GE(first, 0) << text.chars;
  float lowest = text.at[size_t(first)].y;
  for (size_t i = size_t(first); i < text.at.size() && text.at[i].y < y; i++) {
    EXPECT_LE(text.at[i].x, right + 1) << i;
    lowest = std::max(lowest, text.at[i].y);
  }
  EXPECT_GT(lowest - text.at[size_t(first)].y, 3 * ImGui::GetTextLineHeight());
  m_->np_join_direct_open = 0;
  frames(modals);
}

// A pasted emoji reaches the fields of the entry modals as a display
// character; the model keeps it as real UTF-8, which the service receives.
TEST_F(NetplayEntryDrawn, PastedEmojiStayRealInTheEntryModals) {
  ScratchCwd dir("entry");  // the network settings file is written there
  PastedEmoji clipboard;
  table_.set_lobby_server = [](void *, const char *address) { s_lobby_server = address; };
  auto modals = [&] { launcher_netplay_modals(m_); };
  const struct {
    unsigned char *open;
    const char *field;
    char *buffer;
  } cases[] = {
      {&m_->np_network_settings_open, "np_lobby_url", m_->np_lobby_url},
      {&m_->np_join_password_open, "np_join_password", m_->np_join_password},
      {&m_->np_join_direct_open, "np_join_host", m_->np_direct_address},
      {&m_->np_join_direct_open, "np_join_direct_password", m_->np_join_password},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.field);
    c.buffer[0] = 0;
    *c.open = 1;
    frames(modals);
    click(c.field, modals);
    clipboard.board = "x" + kFox;
    headless_imgui_press_key(PastedEmoji::kV, true, [&] { frames(modals, 1); });
    EXPECT_EQ(std::string(c.buffer), "x" + kFox);
    *c.open = 0;
    frames(modals);
  }
  // Saved as it stands.
  m_->np_network_settings_open = 1;
  frames(modals);
  click("np_network_save", modals);
  EXPECT_EQ(s_lobby_server, "x" + kFox);
  table_.set_lobby_server = nullptr;
}

// An automatch offer that arrives while another netplay modal is open waits
// for it: the open modal keeps the input and its own buttons work, and the
// "Match found" popup follows once it closes. The other way round, a modal
// asked for while the offer is shown waits for the offer to end.
TEST_F(NetplayEntryDrawn, NetplayModalsTakeTurnsWithAMatchOffer) {
  static i32 s_state;
  s_state = 0;
  table_.automatch_state = [](void *) { return s_state; };
  auto modals = [&] { launcher_netplay_modals(m_); };
  m_->np_mode = 2;
  const struct {
    const char *name;
    unsigned char *flag;
    const char *cancel;
  } cases[] = {
      {"Network Settings", &m_->np_network_settings_open, "np_network_cancel"},
      {"Join Lobby", &m_->np_join_password_open, "np_join_lobby_cancel"},
      {"Join Direct", &m_->np_join_direct_open, "np_join_direct_cancel"},
      {"Ignored & Blocked", &m_->np_moderation_open, "np_moderation_close"},
      {"Automatch", &m_->np_automatch_open, "np_automatch_cancel"},
      {"Report Message", &m_->np_report_open, "np_report_cancel"},
  };
  ImGui::GetIO().MousePos = ImVec2(-100, -100);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    *c.flag = 1;
    frames(modals);
    s_state = 2;  // the offer arrives
    frames(modals, 3);
    EXPECT_EQ(headless_imgui_open_modals(), std::vector<std::string>{c.name});
    click(c.cancel, modals);
    EXPECT_EQ(*c.flag, 0);
    frames(modals);
    EXPECT_EQ(headless_imgui_open_modals(), std::vector<std::string>{"Match found"});
    // Asked for while the offer shows: it waits.
    *c.flag = 1;
    frames(modals);
    EXPECT_EQ(headless_imgui_open_modals(), std::vector<std::string>{"Match found"});
    s_state = 0;  // the offer ends; the modal that waited opens
    frames(modals);
    EXPECT_EQ(headless_imgui_open_modals(), std::vector<std::string>{c.name});
    *c.flag = 0;
    frames(modals);
    EXPECT_TRUE(headless_imgui_open_modals().empty());
  }
  table_.automatch_state = automatch_none;
}

// The window's own modals take their turns with an automatch offer as the
// netplay ones do: one asked for while "Match found" is up (a confirmation
// raised in the frame the offer arrived, the browser a pick chain opens
// again, a setup job that starts) waits for it instead of closing it, and
// opens once the offer ends; the offer waits for them the other way round.
TEST_F(NetplayEntryDrawn, LauncherModalsTakeTurnsWithAMatchOffer) {
  ScratchCwd dir("turns");  // the browser lists the working folder
  static i32 s_state;
  s_state = 0;
  table_.automatch_state = [](void *) { return s_state; };
  auto modals = [&] { draw_launcher_modals(m_); };
  m_->np_mode = 2;
  auto flag = [](i32 LauncherModel::*f) { return [f](LauncherModel *m, bool on) { m->*f = on; }; };
  const struct {
    const char *name;
    std::function<void(LauncherModel *, bool)> ask;
  } cases[] = {
      {"First-run setup",
       [](LauncherModel *m, bool on) {
         m->desc.setup_mode = on;
         m->setup_open = on;
       }},
      {"Setup progress",
       [](LauncherModel *m, bool on) {
         m->desc.setup_mode = on;
         m->job_running = on;
       }},
      {"Switch BIOS?", flag(&LauncherModel::bios_confirm_open)},
      {"BIOS not ready to Play", flag(&LauncherModel::bios_play_prompt_open)},
      {"Optimize FMV Playback?", flag(&LauncherModel::confirm_playback_optimize)},
      {"Apply FMV Timing Opt?", flag(&LauncherModel::confirm_movie_timing)},
      {"##builtin_picker_modal",
       [](LauncherModel *, bool on) {
         g_picker = BuiltinPickerState();
         g_picker.open = on;
       }},
      {"Skip the launcher on boot?", flag(&LauncherModel::skip_confirm_open)},
      {"Restore default settings?", flag(&LauncherModel::restore_defaults_confirm)},
  };
  ImGui::GetIO().MousePos = ImVec2(-100, -100);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    s_state = 2;  // the offer is up
    frames(modals);
    ASSERT_EQ(headless_imgui_open_modals(), std::vector<std::string>{"Match found"});
    c.ask(m_, true);
    frames(modals, 3);
    EXPECT_EQ(headless_imgui_open_modals(), std::vector<std::string>{"Match found"});
    s_state = 0;  // the offer ends; the modal that waited opens
    frames(modals);
    EXPECT_EQ(headless_imgui_open_modals(), std::vector<std::string>{c.name});
    s_state = 2;  // an offer while it is up waits for it
    frames(modals, 3);
    EXPECT_EQ(headless_imgui_open_modals(), std::vector<std::string>{c.name});
    c.ask(m_, false);
    frames(modals);
    EXPECT_EQ(headless_imgui_open_modals(), std::vector<std::string>{"Match found"});
    s_state = 0;
    frames(modals);
    EXPECT_TRUE(headless_imgui_open_modals().empty());
  }
  g_picker = BuiltinPickerState();
  table_.automatch_state = automatch_none;
}

// While queued, "%d waiting" stands centred 2 units under the automatch
// control, inside the footer: the launcher's window (its body, then the
// footer, in the launcher's font and style) gets no scroll range from it.
TEST_F(NetplayEntryDrawn, QueuedWaitingLineFitsUnderTheControl) {
  ImGuiIO &io = ImGui::GetIO();
  io.Fonts->Clear();
  launcher_add_fonts(launcher_find_fonts(), 18);
  unsigned char *px;
  int tw, th;
  io.Fonts->GetTexDataAsRGBA32(&px, &tw, &th);
  apply_style(&s_theme);
  static i32 s_state;
  table_.automatch_state = [](void *) { return s_state; };
  table_.automatch_waiting = [](void *) -> i32 { return 3; };
  launcher_model_set_view(m_, 3);
  m_->np_mode = 2;
  io.DisplaySize = ImVec2(1100, 700);
  auto window = [&] {
    const float body_h = launcher_body_height(ImGui::GetContentRegionAvail().y);
    ImGui::BeginChild("body", ImVec2(0, body_h), false);
    ImGui::EndChild();
    draw_launcher_footer(m_);
  };
  for (i32 state : {0, 1}) {
    SCOPED_TRACE(state);
    s_state = state;
    frames(window, 3);
    const ImGuiWindow *root = ImGui::FindWindowByName("##root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->ScrollMax.y, 0.0f);
  }
  float x, y, w, h;
  ASSERT_TRUE(launcher_debug_item_for_test("np_automatch", &x, &y, &w, &h));
  const DrawnText text = headless_imgui_drawn_text();
  const int at = text.find("3 waiting");
  ASSERT_GE(at, 0) << text.chars;
  const float line_top = text.at[size_t(at)].y, first_x = text.at[size_t(at)].x;
  const float last_x = text.at[size_t(at) + 7].x;
  // Glyphs sit a little inside their line: the line starts 2 units under the
  // control, and the text is centred under it.
  EXPECT_GE(line_top, y + h + 2);
  EXPECT_LT(line_top, y + h + 2 + ImGui::GetFontSize() / 2);
  EXPECT_NEAR((first_x + last_x) / 2, x + w / 2, ImGui::GetFontSize());
  table_.automatch_state = automatch_none;
  table_.automatch_waiting = nullptr;
}

// While queued, the automatch control's label counts the seconds: a press
// held while it turns from 0:05 to 0:06 still leaves the queue, in the wide
// footer and on the narrow footer's "Actions" line.
TEST_F(NetplayEntryDrawn, AClickHeldAcrossTheQueuedSecondLeavesTheQueue) {
  static i32 s_seconds, s_leaves;
  table_.automatch_state = [](void *) -> i32 { return 1; };
  table_.automatch_wait_seconds = [](void *) { return s_seconds; };
  table_.automatch_leave = [](void *) { s_leaves++; };
  launcher_model_set_view(m_, 3);
  m_->np_mode = 2;
  for (float width : {1000.0f, 700.0f}) {
    SCOPED_TRACE(width);
    s_seconds = 5;
    s_leaves = 0;
    auto footer = [&] { launcher_netplay_footer(m_, 0, 700, width); };
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = ImVec2(-100, -100);
    frames(footer);
    if (width < 708) {
      click("np_actions", footer);
      frames(footer);
    }
    const DrawnText text = headless_imgui_drawn_text();
    const int at = text.find("Queued 0:05");
    ASSERT_GE(at, 0) << text.chars;
    io.MousePos = ImVec2(text.at[size_t(at)].x + 2, text.at[size_t(at)].y + 4);
    frames(footer, 1);
    io.MouseDown[0] = true;
    frames(footer, 1);
    s_seconds = 6;
    frames(footer, 1);
    EXPECT_TRUE(headless_imgui_drawn_text().has("Queued 0:06"));
    io.MouseDown[0] = false;
    frames(footer, 1);
    EXPECT_EQ(s_leaves, 1);
    io.MousePos = ImVec2(-100, -100);
  }
  table_.automatch_state = automatch_none;
  table_.automatch_wait_seconds = nullptr;
  table_.automatch_leave = nullptr;
}

// The status line of Join Lobby and Join Direct and the note of Ignored &
// Blocked are one line each, however long.
TEST_F(NetplayEntryDrawn, StatusLinesAndTheModerationNoteAreOneLine) {
  ScratchDir dir("moderation");
  vezodo_moderation_load(dir.path().c_str());
  vezodo_moderation_set("acct-bea", "Bea", 1);
  const char *status =
      "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
      "forwarded, and the firewall allows the game port.";
  snprintf(m_->np_status, sizeof m_->np_status, "%s", status);
  auto modals = [&] { launcher_netplay_modals(m_); };
  const struct {
    unsigned char *flag;
    const char *text;
  } cases[] = {
      {&m_->np_join_password_open, status},
      {&m_->np_join_direct_open, status},
      {&m_->np_moderation_open,
       "Names are only labels -- the list follows the account, so renaming does not escape it."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    *c.flag = 1;
    frames(modals, 3);
    const DrawnText text = headless_imgui_drawn_text();
    const int first = text.find(c.text);
    ASSERT_GE(first, 0) << text.chars;
    // Glyph tops differ within a line ("." sits low); a second line would
    // start a whole line lower.
    float top = 1e9f, bottom = -1e9f;
    for (size_t i = size_t(first); i < size_t(first) + DrawnText::normal(c.text).size(); i++) {
      top = std::min(top, text.at[i].y);
      bottom = std::max(bottom, text.at[i].y);
    }
    EXPECT_LT(bottom - top, ImGui::GetTextLineHeight());
    *c.flag = 0;
    frames(modals);
  }
  vezodo_moderation_set("acct-bea", nullptr, 0);
}

TEST_F(NetplayEntryDrawn, PlayerNameAndAutomatchGoThroughTheGlyphCache) {
  launcher_model_set_view(m_, 3);
  m_->np_mode = 2;
  frames([&] { launcher_netplay_header(m_, 1200, 0); });
  EXPECT_TRUE(cached(kFox)) << "the player name button";

  // The wide footer's automatch control, then the narrow footer's line.
  emoji_cache_reset();
  emoji_rerender(16);
  frames([&] { launcher_netplay_footer(m_, 0, 700, 1000); });
  EXPECT_TRUE(cached(kBolt)) << "the wide footer";
  emoji_cache_reset();
  emoji_rerender(16);
  auto narrow = [&] { launcher_netplay_footer(m_, 0, 700, 700); };
  frames(narrow);
  EXPECT_FALSE(cached(kBolt)) << "the menu is closed";
  click("np_actions", narrow);
  frames(narrow);
  EXPECT_TRUE(cached(kBolt)) << "the narrow footer's menu";
}

// The lobby room's header names the first enabled feature whole: its
// name field holds 127 bytes, and one of 108 bytes whose 96th byte falls
// inside a character is drawn to its end.
TEST_F(NetplayEntryDrawn, LobbyHeaderNamesTheFirstFeatureWhole) {
  static std::string s_name;
  s_name = std::string(94, 'n') + "\xc3\xa9" + "-twelve-tail";  // U+00E9 at bytes 94 and 95
  ASSERT_EQ(s_name.size(), 108u);
  VezodoLauncherCModProvider mods = {};
  mods.feature_count = [](void *) { return i32(2); };
  mods.feature_get = [](void *, i32 i, VezodoLauncherCModFeature *row) -> i32 {
    *row = {};
    snprintf(row->name, sizeof row->name, "%s", i == 0 ? s_name.c_str() : "Second");
    row->enabled = 1;
    return 1;
  };
  m_->desc.mod_provider = &mods;
  launcher_model_set_view(m_, 7);
  frames([&] { launcher_netplay_header(m_, 1200, 0); });
  const DrawnText text = headless_imgui_drawn_text();
  EXPECT_TRUE(text.has("Mods: " + s_name + " +1 more")) << text.chars;
  m_->desc.mod_provider = nullptr;
  launcher_model_set_view(m_, 0);
}

}  // namespace

// The mode page (view 8) has neither NETPLAY nor PLAY in its footer; the
// sign-in page (view 9) has PLAY; the dashboard has both.
TEST_F(NetplayEntryDrawn, FooterOnTheModeAndSignInPages) {
  struct Case {
    int view;
    bool netplay, play;
  } cases[] = {{0, true, true}, {8, false, false}, {9, false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.view);
    launcher_model_set_view(m_, c.view);
    frames([&] { draw_launcher_footer(m_); });
    float x, y, w, h;
    EXPECT_EQ(launcher_debug_item_for_test("netplay", &x, &y, &w, &h), c.netplay);
    EXPECT_EQ(launcher_debug_item_for_test("play", &x, &y, &w, &h), c.play);
  }
  launcher_model_set_view(m_, 0);
}
