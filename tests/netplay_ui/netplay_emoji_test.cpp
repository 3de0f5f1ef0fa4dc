// Emoji on the netplay pages, drawn headless over the fake service: names,
// lobby names and chat lines go through the emoji glyph cache, and emoji put
// into the chat and the Player Name field, typed or pasted, reach the service
// and the settings as real UTF-8, never as display characters.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <imgui.h>

#include "launcher/launcher_theme.h"
#include "netplay_ui/netplay_views.h"
#include "tests/launcher/headless_imgui.h"
#include "tests/launcher/pasted_emoji.h"
#include "tests/netplay_ui/netplay_fixture.h"
#include "ui_base/emoji_raster.h"
#include "ui_base/launcher_emoji.h"

namespace {

const std::string kGrin = "\xf0\x9f\x98\x80";  // U+1F600
const std::string kFox = "\xf0\x9f\xa6\x8a";   // U+1F98A
const std::string kPad = "\xf0\x9f\x8e\xae";   // U+1F3AE
const std::string kWave = "\xf0\x9f\x91\x8b";  // U+1F44B
const std::string kStar = "\xe2\xad\x90";      // U+2B50
constexpr int kEnterKey = 13;
ImVec2 s_field_centre;
std::string s_field_name;

void note_item(const char *name) {
  if (s_field_name != name) return;
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  s_field_centre = ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2);
}

bool has_display_chars(const char *text) {
  return std::string(text).find("\xee\x80") != std::string::npos;  // U+E000..U+E03F
}

class NetplayEmoji : public NetplayTest {
 protected:
  void SetUp() override {
    NetplayTest::SetUp();
    emoji_cache_reset();
    ImGuiIO &io = headless_imgui_context(ImVec2(1280, 800));
    io.KeyMap[ImGuiKey_Enter] = kEnterKey;
    clipboard_.emplace();
    np_views_set_item_note(note_item);
    launcher_theme_for_console("snes", &th_);
  }
  void TearDown() override {
    np_views_set_item_note(nullptr);
    clipboard_.reset();
    ImGui::DestroyContext();
    NetplayTest::TearDown();
  }

  void frame(const std::function<void()> &draw) { headless_imgui_frame(draw, "netplay"); }

  static void type(const char *text) { ImGui::GetIO().AddInputCharactersUTF8(text); }
  // A text-input event as the launcher's frame loop hands it on (an SDL text
  // event holds 32 bytes).
  static void type_event(const std::string &text) {
    char event[32];
    snprintf(event, sizeof event, "%s", text.c_str());
    emoji_typed_text(event, sizeof event);
    type(event);
  }

  // Ctrl+V of a text with real emoji on the system clipboard.
  template <typename Fn>
  void paste(const std::string &text, Fn draw) {
    clipboard_->board = text;
    headless_imgui_press_key(PastedEmoji::kV, true, [&] { frame(draw); });
  }

  // Clicks the field that the pages note under name.
  template <typename Fn>
  void click_field(const char *name, Fn draw) {
    s_field_name = name;
    s_field_centre = ImVec2(-1, -1);
    frame(draw);
    ASSERT_GE(s_field_centre.x, 0) << name << " was not drawn";
    headless_imgui_click(s_field_centre, [&] { frame(draw); });
  }

  template <typename Fn>
  void press_enter(Fn draw) {
    headless_imgui_press_key(kEnterKey, false, [&] { frame(draw); });
  }

  static bool cached(const std::string &element) { return g_emoji_lookup.count(element) != 0; }

  LauncherTheme th_ = {};
  std::optional<PastedEmoji> clipboard_;
};

TEST_F(NetplayEmoji, TypedChatEmojiReachesTheServiceAsUtf8) {
  fake_.connected = true;
  fake_.player_name = "Ada";
  m_->np_mode = 2;
  ChatPanelIo io = np_server_chat_io(m_);
  auto draw = [&] {
    draw_chat_panel(m_, &th_, io, "server_chat", "SERVER CHAT", "Nobody said anything yet.",
                    "Message everyone", "Server chat is not available right now.",
                    m_->np_server_chat_input, int(sizeof m_->np_server_chat_input),
                    &m_->np_server_chat_seen, &m_->np_server_chat_refocus);
  };
  m_->np_server_chat_refocus = 1;
  frame(draw);
  frame(draw);
  type("gg ");
  frame(draw);
  paste(kGrin + "!", draw);
  // The field shows the glyph; the model keeps the real emoji.
  EXPECT_TRUE(cached(kGrin));
  EXPECT_EQ(std::string(m_->np_server_chat_input), "gg " + kGrin + "!");

  press_enter(draw);
  ASSERT_EQ(fake_.count("server_chat_send"), 1);
  ASSERT_EQ(fake_.server_chat.size(), 1u);
  EXPECT_EQ(std::string(fake_.server_chat[0].text), "gg " + kGrin + "!");
  EXPECT_FALSE(has_display_chars(fake_.server_chat[0].text));
  EXPECT_EQ(m_->np_server_chat_input[0], 0);

  // A failed send keeps the typed text, still real UTF-8 in the model.
  fake_.chat_send_result = 1;
  frame(draw);
  paste(kWave, draw);
  press_enter(draw);
  EXPECT_EQ(fake_.count("server_chat_send"), 2);
  EXPECT_EQ(std::string(m_->np_server_chat_input), kWave);
  EXPECT_STREQ(m_->np_status, "Server chat is not available right now.");
}

TEST_F(NetplayEmoji, EmojiTypedOnTheKeyboardReachChatAndPlayerName) {
  fake_.connected = true;
  fake_.player_name = "Ada";
  m_->np_mode = 2;
  ChatPanelIo io = np_server_chat_io(m_);
  auto chat = [&] {
    draw_chat_panel(m_, &th_, io, "server_chat", "SERVER CHAT", "Nobody said anything yet.",
                    "Message everyone", "Server chat is not available right now.",
                    m_->np_server_chat_input, int(sizeof m_->np_server_chat_input),
                    &m_->np_server_chat_seen, &m_->np_server_chat_refocus);
  };
  m_->np_server_chat_refocus = 1;
  frame(chat);
  frame(chat);
  type_event("gg ");
  frame(chat);
  // One event with an emoji between letters, then one of two emoji.
  type_event("a" + kGrin + "b");
  frame(chat);
  type_event(kWave + kGrin);
  frame(chat);
  EXPECT_EQ(std::string(m_->np_server_chat_input), "gg a" + kGrin + "b" + kWave + kGrin);
  press_enter(chat);
  ASSERT_EQ(fake_.server_chat.size(), 1u);
  EXPECT_EQ(std::string(fake_.server_chat[0].text), "gg a" + kGrin + "b" + kWave + kGrin);
  EXPECT_FALSE(has_display_chars(fake_.server_chat[0].text));

  // The Player Name field takes them the same way.
  m_->np_name_modal_open = 1;
  m_->np_name_edit[0] = 0;
  auto name = [&] { draw_netplay_player_modal(m_, &th_); };
  frame(name);
  click_field("np_name_field", name);
  type_event("Zed");
  frame(name);
  type_event(kFox);
  frame(name);
  EXPECT_EQ(std::string(m_->np_name_edit), "Zed" + kFox);
  press_enter(name);
  EXPECT_EQ(std::string(m_->settings.nickname), "Zed" + kFox);
  EXPECT_EQ(fake_.player_name, "Zed" + kFox);
}

TEST_F(NetplayEmoji, NamesLobbiesAndChatLinesGoThroughTheGlyphCache) {
  fake_.connected = true;
  fake_.player_name = "Ada";
  OnlinePlayer bea = {};
  snprintf(bea.name, sizeof bea.name, "Bea %s", kFox.c_str());
  snprintf(bea.account_id, sizeof bea.account_id, "acct-bea");
  snprintf(bea.lobby_name, sizeof bea.lobby_name, "Kart %s", kStar.c_str());
  snprintf(bea.country, sizeof bea.country, "de");
  bea.in_lobby = bea.hosting = 1;
  fake_.online = {bea};
  fake_.lobbies.push_back(fake_lobby("srv-1", ("Night " + kPad).c_str(), 1, 2));
  fake_.server_chat = {fake_chat(("Cy " + kWave).c_str(), "acct-cy", ("hi " + kGrin).c_str(), 1)};
  m_->np_mode = 2;
  m_->np_lobby_browser = 0;
  snprintf(m_->settings.nickname, sizeof m_->settings.nickname, "Ada");
  for (int i = 0; i < 3; i++) frame([&] { draw_netplay(m_, &th_); });
  EXPECT_TRUE(cached(kFox)) << "online player's name";
  // The country marker is the regional-indicator pair when a colour font can
  // draw it (the bracketed letters otherwise).
  if (vezodo_emoji_backend_available()) {
    EXPECT_TRUE(cached("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA")) << "country flag";
  }
  EXPECT_TRUE(cached(kPad)) << "lobby name in the table";
  EXPECT_TRUE(cached(kWave)) << "chat author";
  EXPECT_TRUE(cached(kGrin)) << "chat text";
  EXPECT_FALSE(cached(kStar)) << "a tooltip's text is converted only when it shows";

  // The lobby room's seat table.
  emoji_cache_reset();
  emoji_rerender(16);
  fake_.in_room = true;
  fake_.room_seats = 2;
  LobbyMember me = fake_member(0, "Ada");
  me.is_host = me.is_self = 1;
  fake_.members = {me, fake_member(1, ("Eve " + kStar).c_str())};
  launcher_model_set_view(m_, 7);
  for (int i = 0; i < 3; i++) frame([&] { draw_lobby(m_, &th_); });
  EXPECT_TRUE(cached(kStar)) << "member name in the seat table";
}

TEST_F(NetplayEmoji, PlayerNameFieldSavesRealEmoji) {
  m_->np_name_modal_open = 1;
  m_->np_name_edit[0] = 0;
  auto draw = [&] { draw_netplay_player_modal(m_, &th_); };
  frame(draw);
  click_field("np_name_field", draw);
  type("Zed");
  frame(draw);
  paste(kFox, draw);
  EXPECT_EQ(std::string(m_->np_name_edit), "Zed" + kFox);
  EXPECT_TRUE(cached(kFox));
  press_enter(draw);
  EXPECT_EQ(m_->np_name_modal_open, 0);
  EXPECT_EQ(std::string(m_->settings.nickname), "Zed" + kFox);
  EXPECT_EQ(fake_.player_name, "Zed" + kFox);
  EXPECT_FALSE(has_display_chars(fake_.player_name.c_str()));
}

// The fields whose text is used as it stands (the lobby's name and password,
// a report's note) take pasted emoji as real UTF-8: the service receives
// them, never the display characters the clipboard hands the field.
TEST_F(NetplayEmoji, PastedEmojiReachTheLobbyAndTheReportAsUtf8) {
  strcpy(m_->np_host_address, "192.168.1.4");
  strcpy(m_->np_port, "7777");
  m_->np_lobby_name[0] = 0;
  m_->np_host_modal_open = 1;
  auto host = [&] { draw_netplay_host_modal(m_, &th_); };
  frame(host);
  click_field("np_host_lobby_name", host);
  type("Den ");
  frame(host);
  paste(kFox, host);
  EXPECT_EQ(std::string(m_->np_lobby_name), "Den " + kFox);
  click_field("np_host_password", host);
  paste(kStar + "pw", host);
  EXPECT_EQ(std::string(m_->np_lobby_password), kStar + "pw");
  click_field("np_host_create", host);
  ASSERT_EQ(fake_.count("create_lobby"), 1);
  std::string created;
  for (const std::string &line : fake_.log)
    if (line.rfind("create ", 0) == 0) created = line;
  EXPECT_EQ(created.find("create Den " + kFox + " 192.168.1.4:"), 0u) << created;
  EXPECT_NE(created.find(" " + kStar + "pw lan="), std::string::npos) << created;
  EXPECT_FALSE(has_display_chars(created.c_str()));

  m_->np_mode = 2;
  np_menu_report(m_, "Bea", "msg-1");
  auto report = [&] { draw_netplay_report_modal(m_, &th_); };
  frame(report);
  click_field("np_report_note", report);
  paste("spam " + kPad, report);
  EXPECT_EQ(std::string(m_->np_report_note), "spam " + kPad);
  click_field("np_report_send", report);
  ASSERT_EQ(fake_.count("report_messages"), 1);
  EXPECT_EQ(fake_.reported_note, "spam " + kPad);
}

}  // namespace
