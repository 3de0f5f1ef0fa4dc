// The netplay pages drawn headless over the fake service: the "Your display"
// combo stands on the mode page, the lobby browser and the lobby room when
// the host offers more than one view size.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "launcher/launcher_theme.h"
#include "mods/mod_provider_types.h"
#include "netplay_ui/netplay_views.h"
#include "tests/launcher/headless_imgui.h"
#include "tests/netplay_ui/netplay_fixture.h"
#include "ui_base/imgui_shared.h"

namespace {

// What the last frame drew, by the names the pages note.
std::vector<ImRect> s_handles;          // the seat rows' drag handles, in drawing order
std::vector<ImRect> s_kicks;            // the seat rows' kick squares, in drawing order
std::map<std::string, ImRect> s_rects;  // every named item's last rectangle
std::map<std::string, int> s_counts;    // how often each name was noted
std::map<std::string, ImGuiID> s_ids;   // every named item's id
// Whether each named item was drawn disabled.
std::map<std::string, bool> s_disabled;

void note_item(const char *name) {
  s_counts[name]++;
  s_ids[name] = ImGui::GetItemID();
  s_rects[name] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  s_disabled[name] = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
  if (std::string(name) == "np_seat_handle")
    s_handles.push_back(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  if (std::string(name) == "np_kick")
    s_kicks.push_back(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
}

// Mod features over plain vectors, and what the lobby room asked of the
// launcher window's editors and prompts.
struct LobbyMods {
  struct Feature {
    std::string pkg, id;
    bool enabled, concealable;
    std::vector<std::string> options;
  };
  std::vector<Feature> features;
  std::vector<std::string> missing;  // required files of "pack"/"on" not chosen yet
  std::string description;           // of every missing file
  static std::vector<std::string> drawn, prompted, picked;
  static bool browser;
  VezodoLauncherCModProvider table() {
    VezodoLauncherCModProvider p = {};
    p.user_data = this;
    p.conceal_flagged = 1;
    p.feature_count = [](void *u) { return i32(of(u).features.size()); };
    p.feature_get = [](void *u, i32 i, VezodoLauncherCModFeature *row) -> i32 {
      if (i < 0 || size_t(i) >= of(u).features.size()) return 0;
      const Feature &f = of(u).features[size_t(i)];
      snprintf(row->package_id, sizeof row->package_id, "%s", f.pkg.c_str());
      snprintf(row->id, sizeof row->id, "%s", f.id.c_str());
      snprintf(row->name, sizeof row->name, "%s", f.id.c_str());
      row->enabled = f.enabled;
      row->concealable = f.concealable;
      row->option_count = i32(f.options.size());
      return 1;
    };
    p.feature_option_get = [](void *u, const char *pkg, const char *id, i32 i,
                              VezodoLauncherCModOption *row) -> i32 {
      for (const Feature &f : of(u).features)
        if (f.pkg == pkg && f.id == id && i >= 0 && size_t(i) < f.options.size()) {
          snprintf(row->id, sizeof row->id, "%s", f.options[size_t(i)].c_str());
          return 1;
        }
      return 0;
    };
    p.feature_resource_count = [](void *u, const char *pkg, const char *id) -> i32 {
      return std::string(pkg) + "/" + id == "pack/on" ? i32(of(u).missing.size()) : 0;
    };
    p.feature_resource_get = [](void *u, const char *, const char *, i32 i,
                                VezodoLauncherCModResource *row) -> i32 {
      if (i < 0 || size_t(i) >= of(u).missing.size()) return 0;
      snprintf(row->id, sizeof row->id, "%s", of(u).missing[size_t(i)].c_str());
      snprintf(row->label, sizeof row->label, "%s", of(u).missing[size_t(i)].c_str());
      snprintf(row->description, sizeof row->description, "%s", of(u).description.c_str());
      row->required = 1;
      return 1;
    };
    p.feature_enable = [](void *u, const char *pkg, const char *id, i32 on) -> i32 {
      for (Feature &f : of(u).features)
        if (f.pkg == pkg && f.id == id) f.enabled = on;
      return 1;
    };
    return p;
  }
  static LobbyMods &of(void *u) { return *static_cast<LobbyMods *>(u); }
  static void forget() {
    drawn.clear();
    prompted.clear();
    picked.clear();
    browser = false;
  }
  static NetplayPickers pickers() {
    NetplayPickers k = {};
    k.browser_open = [] { return browser; };
    k.draw_feature_option = [](LauncherModel *, const VezodoLauncherCModFeature &f,
                               const VezodoLauncherCModOption &o) {
      drawn.push_back(std::string(f.id) + "/" + o.id);
    };
    k.prompt_missing_resources = [](LauncherModel *, const char *pkg, const char *id) {
      prompted.push_back(std::string(pkg) + "/" + id);
    };
    k.pick_resource = [](LauncherModel *, const char *, const char *,
                         const VezodoLauncherCModResource *r) { picked.push_back(r->id); };
    return k;
  }
};
std::vector<std::string> LobbyMods::drawn, LobbyMods::prompted, LobbyMods::picked;
bool LobbyMods::browser;

class NetplayViews : public NetplayTest {
 protected:
  void SetUp() override {
    NetplayTest::SetUp();
    headless_imgui_context(ImVec2(1280, 800));
    np_views_set_item_note(note_item);
    launcher_theme_for_console("snes", &th_);
  }
  // The room's memory, the hooks and what they saw go with the test.
  void TearDown() override {
    np_views_set_pickers(nullptr);
    np_lobby_room_forget(m_);
    LobbyMods::forget();
    np_views_set_item_note(nullptr);
    launcher_imgui_note_hover_source(nullptr);
    ImGui::DestroyContext();
    NetplayTest::TearDown();
  }
  void frame(const std::function<void()> &body) {
    s_counts.clear();
    s_rects.clear();
    s_disabled.clear();
    s_handles.clear();
    s_kicks.clear();
    headless_imgui_frame(body);
  }
  void room() {
    frame([&] { draw_lobby(m_, &th_); });
  }
  // A room the player hosts as Ada in seat 0, the guests seated after her.
  void host_room(std::initializer_list<LobbyMember> guests = {}) {
    fake_.in_room = fake_.hosting = true;
    LobbyMember host = fake_member(0, "Ada");
    host.is_host = host.is_self = 1;
    fake_.members = {host};
    fake_.members.insert(fake_.members.end(), guests);
  }
  // The lobby's mods plan: the package "pack" with its feature "on", installed.
  void plan_pack_installed() {
    ModPlanRow row = {};
    snprintf(row.package_id, sizeof row.package_id, "pack");
    snprintf(row.feature_ids, sizeof row.feature_ids, "on");
    row.installed = 1;
    fake_.plan = {row};
  }
  // Two frames of the room in a child "##narrow_room" of 800 x 760 units.
  void narrow_room() {
    const auto narrow = [&] {
      ImGui::BeginChild("##narrow_room", ImVec2(800, 760));
      draw_lobby(m_, &th_);
      ImGui::EndChild();
    };
    frame(narrow);
    frame(narrow);
  }
  // Clicks the last item of the name the last frame drew, over frames of body.
  void click(const char *name, const std::function<void()> &body) {
    ASSERT_EQ(s_counts.count(name), 1u) << name;
    headless_imgui_click(s_rects[name].GetCenter(), [&] { frame(body); });
  }
  // The tooltip once the pointer rests on the named item (two frames with the
  // pointer away, then two on it, moved there as the frame loop would tell);
  // null when none shows.
  const ImGuiWindow *hover(const char *name, const std::function<void()> &body) {
    ImGuiIO &io = ImGui::GetIO();
    SDL_Event motion = {};
    motion.type = SDL_MOUSEMOTION;
    launcher_imgui_note_hover_source(&motion);
    io.MousePos = ImVec2(-100, -100);
    frame(body);
    frame(body);
    if (!s_counts.count(name)) {
      ADD_FAILURE() << name << " is not drawn";
      return nullptr;
    }
    io.MousePos = s_rects[name].GetCenter();
    frame(body);
    frame(body);
    return headless_imgui_shown_tooltip();
  }
  // The last frame's window whose name holds `part` (a child's name holds its
  // own after its parent's).
  static const ImGuiWindow *window_named(const char *part) {
    for (const ImGuiWindow *w : GImGui->Windows)
      if (w->Active && strstr(w->Name, part)) return w;
    return nullptr;
  }
  // How wide a line of w may run before it leaves the launcher window.
  static float window_edge_width(const ImGuiWindow *w) {
    return ImGui::GetIO().DisplaySize.x - w->Pos.x - 2 * w->WindowPadding.x;
  }
  static bool draws_colour(const ImGuiWindow *w, ImU32 colour) {
    for (const ImDrawVert &v : w->DrawList->VtxBuffer)
      if (v.col == colour) return true;
    return false;
  }
  static ImU32 colour(const LauncherColor &c) {
    return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a));
  }
  // The glyphs of the last frame that stand inside r.
  static DrawnText drawn_inside(const ImRect &r) {
    const DrawnText all = headless_imgui_drawn_text();
    DrawnText in;
    for (size_t i = 0; i < all.chars.size(); i++)
      if (r.Contains(all.at[i])) {
        in.chars += all.chars[i];
        in.colours.push_back(all.colours[i]);
        in.at.push_back(all.at[i]);
      }
    return in;
  }
  LauncherTheme th_ = {};
};

TEST_F(NetplayViews, DisplayComboOnEveryNetplayPageWithTwoSizes) {
  static const char *const kOne[] = {"Standard"};
  static const char *const kTwo[] = {"Compact", "Roomy"};
  desc_.netplay_room_list = kOne;
  desc_.netplay_room_count = 1;
  init();
  frame([&] { draw_netplay_mode_page(m_, &th_); });
  EXPECT_EQ(s_counts.count("np_display"), 0u);
  desc_.netplay_room_list = kTwo;
  desc_.netplay_room_count = 2;
  init();
  fake_.in_room = true;
  for (int page = 0; page < 3; page++) {
    SCOPED_TRACE(page);
    frame([&] {
      if (page == 0) draw_netplay_mode_page(m_, &th_);
      if (page == 1) draw_netplay(m_, &th_);
      if (page == 2) draw_lobby(m_, &th_);
    });
    EXPECT_EQ(s_counts.count("np_display"), 1u);
  }
}

// The host drags a guest's row: the preview names the seat, the member and,
// in the ok colour, "Connected", 28 units apart, whatever the Status column
// says (Bea is not ready).
TEST_F(NetplayViews, SeatDragPreviewNamesSeatMemberAndState) {
  host_room({fake_member(1, "Bea", false)});
  const LobbyMember host = fake_.members[0];
  np_lobby_rom_later();  // no "Game ROM needed" modal over the room
  ImGuiIO &io = ImGui::GetIO();
  io.MousePos = ImVec2(-100, -100);
  room();
  ASSERT_GE(s_handles.size(), 2u);
  ImVec2 at = s_handles[1].GetCenter();
  io.MousePos = at;
  room();
  io.MouseDown[0] = true;
  room();
  io.MousePos = ImVec2(at.x + 40, at.y + 30);
  room();
  room();
  ASSERT_TRUE(GImGui->DragDropActive);
  const ImGuiWindow *preview = headless_imgui_shown_tooltip();
  ASSERT_NE(preview, nullptr);
  float width = ImGui::CalcTextSize("P2").x + 28 + ImGui::CalcTextSize("Bea").x + 28 +
                ImGui::CalcTextSize("Connected").x;
  EXPECT_NEAR(preview->ContentSize.x, width, 0.5f);
  EXPECT_TRUE(draws_colour(preview, colour(th_.ok)));
  io.MouseDown[0] = false;
  room();

  // Each word the preview may show.
  LobbyMember guest = fake_member(3, "Cy", false);
  EXPECT_STREQ(np_seat_drag_status(host, false), "Host");
  EXPECT_STREQ(np_seat_drag_status(host, true), "Host");
  EXPECT_STREQ(np_seat_drag_status(guest, true), "Watching");
  EXPECT_STREQ(np_seat_drag_status(guest, false), "Connected");
}

// While a saved sign-in is checked the online card is disabled, yet its
// title and description keep their colours; each description wraps 48
// pixels before its card's right edge.
TEST_F(NetplayViews, ModeCardsKeepTheirColoursAndWrapBeforeTheEdge) {
  fake_.sign_in_offered = true;
  auto page = [&] { draw_netplay_mode_page(m_, &th_); };
  fake_.sign_in = 0;
  frame(page);
  fake_.sign_in = 1;
  frame(page);
  const float advance = ImGui::CalcTextSize("M").x;
  struct Card {
    const char *item, *title, *description;
    ImU32 title_colour;
  } cards[] = {
      {"np_card_lan", "LAN / Direct IP", "Play with someone", colour(th_.text)},
      {"np_card_online", "Online Netplay", "Checking your saved", colour(th_.link)},
  };
  for (const Card &c : cards) {
    SCOPED_TRACE(c.item);
    ASSERT_EQ(s_counts.count(c.item), 1u);
    const ImRect card = s_rects[c.item];
    const DrawnText text = drawn_inside(card);
    EXPECT_EQ(text.colour_of(c.title), c.title_colour);
    EXPECT_EQ(text.colour_of(c.description), colour(th_.text_dim));
    float right = 0;
    for (const ImVec2 &at : text.at) right = std::max(right, at.x + advance);
    EXPECT_LE(right, card.Max.x - 48);
  }
  // The LAN card's description runs up to its wrapping width.
  const DrawnText lan = drawn_inside(s_rects["np_card_lan"]);
  float right = 0;
  for (const ImVec2 &at : lan.at) right = std::max(right, at.x + advance);
  EXPECT_GT(right, s_rects["np_card_lan"].Max.x - 48 - 3 * advance);
}

// The kick square shows the boot whether or not the font holds its glyph
// (the default font draws it as its fallback glyph): in the text colour on
// the host's button for a guest, in the disabled text colour elsewhere.
TEST_F(NetplayViews, KickSquaresShowTheBoot) {
  host_room({fake_member(1, "Bea")});
  np_lobby_rom_later();
  room();
  ASSERT_GE(s_kicks.size(), 3u);
  const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
  const ImU32 disabled = ImGui::GetColorU32(ImGuiCol_TextDisabled);
  for (size_t row = 0; row < s_kicks.size(); row++) {
    SCOPED_TRACE(row);
    const DrawnText boot = drawn_inside(s_kicks[row]);
    EXPECT_EQ(boot.chars, "?");
    EXPECT_EQ(boot.colour_of("?"), row == 1 ? text : disabled);
  }
}

// The launcher's spacing and frame padding (the tests otherwise run in the
// default style, where some faults do not show).
void launcher_metrics() {
  ImGuiStyle &s = ImGui::GetStyle();
  s.WindowPadding = ImVec2(24, 24);
  s.FramePadding = s.ItemSpacing = ImVec2(16, 8);
}

// A mode card the keyboard focus rests on lights its face but keeps the thin
// border; the pointer over it gives the 2-unit border in `focus` (`accent`
// for the online card).
TEST_F(NetplayViews, AFocusedModeCardKeepsItsThinBorder) {
  launcher_theme_for_console("n64", &th_);  // its links are not in the accent colour
  ImGuiIO &io = ImGui::GetIO();
  io.MousePos = ImVec2(-100, -100);
  auto page = [&] { draw_netplay_mode_page(m_, &th_); };
  frame(page);
  ASSERT_EQ(s_counts.count("np_card_lan"), 1u);
  ImGuiWindow *root = ImGui::FindWindowByName("##root");
  ASSERT_NE(root, nullptr);
  ImGui::SetFocusID(s_ids["np_card_lan"], root);
  frame(page);
  frame(page);
  ASSERT_EQ(GImGui->NavId, s_ids["np_card_lan"]);
  EXPECT_TRUE(draws_colour(root, colour(th_.panel_hover)));
  EXPECT_FALSE(draws_colour(root, colour(th_.focus)));
  EXPECT_FALSE(draws_colour(root, colour(th_.accent)));
  for (const char *card : {"np_card_lan", "np_card_online"}) {
    SCOPED_TRACE(card);
    io.MousePos = s_rects[card].GetCenter();
    frame(page);
    frame(page);
    const bool online = !strcmp(card, "np_card_online");
    EXPECT_EQ(draws_colour(root, colour(th_.focus)), !online);
    EXPECT_EQ(draws_colour(root, colour(th_.accent)), online);
  }
  io.MousePos = ImVec2(-100, -100);
}

// The lobby browser online: rows 32 high with their texts centred and the
// Join button 4 under the row's top; the server chat one gap (twice the item
// spacing) under the list, so the page fits its height; the chat and the
// players online in containers without a border.
TEST_F(NetplayViews, LobbyRowsAndTheServerChatKeepTheirMeasures) {
  launcher_metrics();
  ImGui::GetIO().MousePos = ImVec2(-100, -100);
  fake_.connected = true;
  fake_.player_name = "Ada";
  fake_.lobbies = {fake_lobby("a", "Night", 1, 2), fake_lobby("b", "Noon", 1, 2),
                   fake_lobby("c", "Nest", 2, 2)};
  OnlinePlayer bea = {};
  snprintf(bea.name, sizeof bea.name, "Bea");
  fake_.online = {bea};
  m_->np_mode = 2;
  snprintf(m_->settings.nickname, sizeof m_->settings.nickname, "Ada");
  auto page = [&] { draw_netplay(m_, &th_); };
  for (int i = 0; i < 3; i++) frame(page);
  const float line = ImGui::GetTextLineHeight();
  const DrawnText text = headless_imgui_drawn_text();
  const float n_top = ImGui::GetFont()->FindGlyph('N')->Y0;
  const char *names[] = {"Night", "Noon", "Nest"};
  for (int row = 0; row < 3; row++) {
    SCOPED_TRACE(row);
    const ImRect join = s_rects["np_lobby_join" + std::to_string(row)];
    const float top = join.Min.y - 4;
    EXPECT_FLOAT_EQ(join.GetHeight(), 24);
    if (row > 0) {
      const ImRect above = s_rects["np_lobby_join" + std::to_string(row - 1)];
      EXPECT_FLOAT_EQ(join.Min.y - above.Min.y, 32);
    }
    const int at = text.find(names[row]);
    ASSERT_GE(at, 0) << text.chars;
    EXPECT_NEAR(text.at[size_t(at)].y - n_top, top + (32 - line) / 2, 1.0f);
    // The button's label in its middle, inside it.
    const DrawnText label = drawn_inside(join);
    ASSERT_EQ(label.chars, "Join");
    EXPECT_NEAR(label.at[0].y - ImGui::GetFont()->FindGlyph('J')->Y0, join.Min.y + (24 - line) / 2,
                1.0f);
  }
  const ImGuiWindow *root = ImGui::FindWindowByName("##root");
  const ImGuiWindow *list = window_named("netplay_lobbies");
  const ImGuiWindow *chat = window_named("netplay_server_chat");
  const ImGuiWindow *online = window_named("netplay_online");
  ASSERT_TRUE(root && list && chat && online);
  EXPECT_FLOAT_EQ(chat->Pos.y - (list->Pos.y + list->Size.y), 2 * 8);
  EXPECT_EQ(root->ScrollMax.y, 0.0f);
  EXPECT_EQ(chat->WindowBorderSize, 0.0f);
  EXPECT_EQ(online->WindowBorderSize, 0.0f);
  // The lobby table alone has row backgrounds and lines between rows.
  bool lobby_table = false;
  for (int i = 0; i < GImGui->Tables.GetMapSize(); i++)
    if (const ImGuiTable *t = GImGui->Tables.TryGetMapData(i))
      if (t->ColumnsCount == 5 && t->OuterWindow == list) {
        lobby_table = true;
        EXPECT_TRUE(t->Flags & ImGuiTableFlags_RowBg);
        EXPECT_TRUE(t->Flags & ImGuiTableFlags_BordersInnerH);
      }
  EXPECT_TRUE(lobby_table);
}

// The lobby room in the launcher's style: seat rows 42 high; the boot sits
// in the middle of the host's kick button as on the disabled squares; the seat tables have
// neither row backgrounds nor lines between rows; the side column has no
// border, and in a narrow room it stands 12 under the seats.
TEST_F(NetplayViews, RoomKickSeatTablesAndSideColumn) {
  launcher_metrics();
  host_room({fake_member(1, "Bea")});
  np_lobby_rom_later();
  ImGui::GetIO().MousePos = ImVec2(-100, -100);
  room();
  room();
  ASSERT_GE(s_kicks.size(), 3u);
  auto offset = [&](size_t row) {
    const DrawnText boot = drawn_inside(s_kicks[row]);
    EXPECT_EQ(boot.chars, "?") << row;
    return boot.at.empty()
               ? ImVec2(-1, -1)
               : ImVec2(boot.at[0].x - s_kicks[row].Min.x, boot.at[0].y - s_kicks[row].Min.y);
  };
  // Rows 42 high, each handle as tall as its row.
  ASSERT_GE(s_handles.size(), 3u);
  for (size_t row = 1; row < s_handles.size(); row++) {
    EXPECT_FLOAT_EQ(s_handles[row].Min.y - s_handles[row - 1].Min.y, 42) << row;
    EXPECT_FLOAT_EQ(s_handles[row].GetHeight(), 42) << row;
  }
  const ImVec2 active = offset(1), disabled = offset(0);
  EXPECT_NEAR(active.x, disabled.x, 0.5f);
  EXPECT_NEAR(active.y, disabled.y, 0.5f);
  int seat_tables = 0;
  for (int i = 0; i < GImGui->Tables.GetMapSize(); i++)
    if (const ImGuiTable *t = GImGui->Tables.TryGetMapData(i))
      if (t->ColumnsCount == 6) {
        seat_tables++;
        EXPECT_FALSE(t->Flags & ImGuiTableFlags_RowBg);
        EXPECT_FALSE(t->Flags & ImGuiTableFlags_BordersInnerH);
      }
  EXPECT_GE(seat_tables, 1);
  const ImGuiWindow *side = window_named("lobby_side");
  ASSERT_NE(side, nullptr);
  EXPECT_EQ(side->WindowBorderSize, 0.0f);

  narrow_room();
  const ImGuiWindow *seats = window_named("lobby_seats");
  side = window_named("lobby_side");
  ASSERT_TRUE(seats && side);
  EXPECT_FLOAT_EQ(side->Pos.y - (seats->Pos.y + seats->Size.y), 12);
}

// Lobby Settings on a PSX game of four: the "Multitap analog (hack)"
// checkbox explains itself on hover, to the host and, greyed, to a guest.
TEST_F(NetplayViews, MultitapAnalogCheckboxHasItsTooltip) {
  platform_ = "PLAYSTATION";
  players_ = 4;
  for (bool hosting : {true, false}) {
    SCOPED_TRACE(hosting);
    init();
    ASSERT_TRUE(launcher_model_multitap_analog_available(m_));
    fake_.in_room = true;
    fake_.hosting = hosting;
    np_lobby_rom_later();
    m_->np_settings_open = 1;
    const ImGuiWindow *tip = hover("np_multitap_analog", [&] { draw_lobby(m_, &th_); });
    ASSERT_NE(tip, nullptr);
    // On one line as long as it stays inside the launcher window.
    EXPECT_NEAR(tip->ContentSize.x, ImGui::CalcTextSize(kNpMultitapAnalogTip).x, 0.5f);
    EXPECT_NEAR(tip->ContentSize.y, ImGui::GetTextLineHeight(), 0.5f);
    m_->np_settings_open = 0;
    ImGui::GetIO().MousePos = ImVec2(-100, -100);
    room();
  }
}

// The host's Lobby Mods: an enabled feature lists its options with the mods
// page's editors; switching one on asks for its missing files; nothing is
// drawn while the launcher's file browser is open.
TEST_F(NetplayViews, HostLobbyModsShowOptionsAndAskForFiles) {
  LobbyMods mods;
  mods.features = {{"pack", "on", true, false, {"speed", "colour"}},
                   {"pack", "off", false, false, {"size"}}};
  VezodoLauncherCModProvider provider = mods.table();
  m_->desc.mod_provider = &provider;
  const NetplayPickers hooks = LobbyMods::pickers();
  np_views_set_pickers(&hooks);
  fake_.in_room = fake_.hosting = true;
  np_lobby_rom_later();
  m_->np_mods_open = 1;
  ImGui::GetIO().MousePos = ImVec2(-100, -100);
  room();
  LobbyMods::drawn.clear();
  room();
  EXPECT_EQ(LobbyMods::drawn, (std::vector<std::string>{"on/speed", "on/colour"}));
  ASSERT_EQ(s_counts["np_lobby_mod_switch"], 2);
  // Switch the second feature on: the plan changes and its files are asked for.
  click("np_lobby_mod_switch", [&] { draw_lobby(m_, &th_); });
  EXPECT_TRUE(mods.features[1].enabled);
  EXPECT_EQ(LobbyMods::prompted, (std::vector<std::string>{"pack/off"}));
  EXPECT_EQ(fake_.count("mod_plan_changed"), 1);
  LobbyMods::drawn.clear();
  room();
  EXPECT_EQ(LobbyMods::drawn, (std::vector<std::string>{"on/speed", "on/colour", "off/size"}));
  // The launcher's file browser is open: the modal waits.
  LobbyMods::browser = true;
  LobbyMods::drawn.clear();
  room();
  room();
  EXPECT_TRUE(LobbyMods::drawn.empty());
  EXPECT_EQ(s_counts["np_lobby_mod_switch"], 0);
}

// A table without the feature switch shows each feature's state in a
// disabled box: a click switches nothing and changes no plan.
TEST_F(NetplayViews, HostLobbyModsSwitchNeedsTheFeatureSwitch) {
  LobbyMods mods;
  mods.features = {{"pack", "off", false, false, {}}};
  VezodoLauncherCModProvider provider = mods.table();
  m_->desc.mod_provider = &provider;
  fake_.in_room = fake_.hosting = true;
  np_lobby_rom_later();
  for (const bool slot : {true, false}) {
    SCOPED_TRACE(slot ? "with the switch" : "without");
    if (!slot) provider.feature_enable = nullptr;
    mods.features[0].enabled = false;
    const int changes = fake_.count("mod_plan_changed");
    m_->np_mods_open = 1;
    ImGui::GetIO().MousePos = ImVec2(-100, -100);
    room();
    room();
    EXPECT_EQ(s_disabled["np_lobby_mod_switch"], !slot);
    click("np_lobby_mod_switch", [&] { draw_lobby(m_, &th_); });
    EXPECT_EQ(mods.features[0].enabled, slot);
    EXPECT_EQ(fake_.count("mod_plan_changed") - changes, slot ? 1 : 0);
    EXPECT_STREQ(m_->status_text, "");
  }
}

// A guest's plan list leaves out an installed package the launcher conceals;
// a missing one is listed whatever it holds.
TEST_F(NetplayViews, GuestPlanLeavesOutConcealedInstalledPackages) {
  LobbyMods mods;
  mods.features = {{"engine", "core", true, true, {}}, {"pack", "on", true, false, {}}};
  VezodoLauncherCModProvider provider = mods.table();
  m_->desc.mod_provider = &provider;
  fake_.in_room = true;
  fake_.hosting = false;
  np_lobby_rom_later();
  m_->np_mods_open = 1;
  auto row = [](const char *pkg, bool installed) {
    ModPlanRow r = {};
    snprintf(r.package_id, sizeof r.package_id, "%s", pkg);
    snprintf(r.name, sizeof r.name, "%s", pkg);
    r.installed = installed;
    return r;
  };
  fake_.plan = {row("engine", true), row("pack", true), row("other", false)};
  room();
  room();
  EXPECT_EQ(s_counts["np_plan_row"], 2);
  EXPECT_FALSE(np_plan_row_listed(m_, fake_.plan[0]));
  EXPECT_TRUE(np_plan_row_listed(m_, fake_.plan[1]));
  EXPECT_TRUE(np_plan_row_listed(m_, fake_.plan[2]));
  fake_.plan[0].installed = 0;  // missing here: listed so it can be fetched
  EXPECT_TRUE(np_plan_row_listed(m_, fake_.plan[0]));
  provider.conceal_flagged = 0;  // a provider that shows what it flags
  fake_.plan[0].installed = 1;
  EXPECT_TRUE(np_plan_row_listed(m_, fake_.plan[0]));
}

// "Mod files needed" starts the pick and stays: it waits while the
// launcher's file browser is open and shows what is still missing after it.
TEST_F(NetplayViews, ModFilesPopupWaitsForTheFileBrowser) {
  LobbyMods mods;
  mods.features = {{"pack", "on", true, false, {}}};
  mods.missing = {"rom", "music"};
  VezodoLauncherCModProvider provider = mods.table();
  m_->desc.mod_provider = &provider;
  const NetplayPickers hooks = LobbyMods::pickers();
  np_views_set_pickers(&hooks);
  select_rom();
  ASSERT_TRUE(launcher_model_can_launch(m_));
  fake_.in_room = fake_.hosting = true;
  plan_pack_installed();
  ImGui::GetIO().MousePos = ImVec2(-100, -100);
  room();
  room();
  ASSERT_EQ(s_counts["np_mod_file_pick"], 2);
  click("np_mod_file_pick", [&] { draw_lobby(m_, &th_); });
  EXPECT_EQ(LobbyMods::picked, (std::vector<std::string>{"music"}));
  LobbyMods::browser = true;
  room();
  EXPECT_EQ(s_counts["np_mod_file_pick"], 0);
  mods.missing = {"rom"};  // the browser chose the music
  LobbyMods::browser = false;
  room();
  room();
  EXPECT_EQ(s_counts["np_mod_file_pick"], 1);
}

// A file's description in "Mod files needed" is one line of muted text,
// however long.
TEST_F(NetplayViews, ModFileDescriptionIsOneLine) {
  LobbyMods mods;
  mods.features = {{"pack", "on", true, false, {}}};
  mods.missing = {"music"};
  mods.description =
      "The soundtrack files from your own copy of the other game, as ripped from its disc, "
      "all of them stored in one folder beside each other";
  VezodoLauncherCModProvider provider = mods.table();
  m_->desc.mod_provider = &provider;
  const NetplayPickers hooks = LobbyMods::pickers();
  np_views_set_pickers(&hooks);
  select_rom();
  fake_.in_room = fake_.hosting = true;
  plan_pack_installed();
  room();
  room();
  const DrawnText text = headless_imgui_drawn_text();
  // The same letter early and late in the text stands on the same line.
  const int first = text.find("soundtrack files"), last = text.find("stored in one");
  ASSERT_GE(first, 0) << text.chars;
  ASSERT_GT(last, first);
  EXPECT_FLOAT_EQ(text.at[size_t(last)].y, text.at[size_t(first)].y);
  EXPECT_EQ(text.colour_of("The soundtrack files"), colour(th_.text_dim));
}

// The lobby footer's PLAY and "Select ROM..." are the launcher's glowing
// buttons; the manual delay's explanation is wrapped at 360.
TEST_F(NetplayViews, LobbyFooterCallsToActionAndWrappedDelayTip) {
  static std::vector<std::string> asked;
  NetplayPickers hooks = {};
  hooks.call_to_action = [](const char *id, const char *label, float w, float h, bool on) {
    char line[128];
    snprintf(line, sizeof line, "%s %s %gx%g %d", id, label, double(w), double(h), on ? 1 : 0);
    asked.push_back(line);
    return false;
  };
  np_views_set_pickers(&hooks);
  struct Clear {
    ~Clear() { asked.clear(); }
  } clear;
  host_room();
  frame([&] { draw_lobby_footer(m_, &th_, 0, 0, 46, 1000); });
  EXPECT_EQ(asked, (std::vector<std::string>{"##lobby_play PLAY 210x46 0"}));
  asked.clear();
  fake_.hosting = false;
  fake_.members[0].is_host = 0;
  frame([&] { draw_lobby_footer(m_, &th_, 0, 0, 46, 1000); });
  EXPECT_EQ(asked,
            (std::vector<std::string>{"##lobby_select_rom Select ROM\xe2\x80\xa6 210x46 1"}));

  // Lobby Settings as the host: hover the manual delay's checkbox.
  fake_.hosting = true;
  np_lobby_rom_later();
  m_->np_settings_open = 1;
  const ImGuiWindow *tip = hover("np_manual_delay", [&] { draw_lobby(m_, &th_); });
  ASSERT_NE(tip, nullptr);
  EXPECT_LE(tip->ContentSize.x, 360);
  EXPECT_GT(tip->ContentSize.y, ImGui::GetTextLineHeight() * 3);
  m_->np_settings_open = 0;
  ImGui::GetIO().MousePos = ImVec2(-100, -100);
  room();
}

// The Lobby Settings of a narrow launcher window: the multitap explanation
// is wrapped only where one line would leave the window.
TEST_F(NetplayViews, MultitapTooltipWrapsOnlyAtTheWindowEdge) {
  platform_ = "PLAYSTATION";
  players_ = 4;
  init();
  ImGui::GetIO().DisplaySize = ImVec2(700, 800);
  fake_.in_room = fake_.hosting = true;
  np_lobby_rom_later();
  m_->np_settings_open = 1;
  const ImGuiWindow *tip = hover("np_multitap_analog", [&] { draw_lobby(m_, &th_); });
  ASSERT_NE(tip, nullptr);
  // A tooltip moves over to stay inside the window: it wraps where it is
  // wider than the window.
  const ImGuiStyle &style = ImGui::GetStyle();
  float edge = 700 - 2 * (style.WindowPadding.x + style.DisplaySafeAreaPadding.x + 4);
  ASSERT_GT(ImGui::CalcTextSize(kNpMultitapAnalogTip).x, edge);
  EXPECT_LE(tip->Pos.x + tip->Size.x, 700);
  EXPECT_GT(tip->ContentSize.x, 360);
  EXPECT_NEAR(tip->ContentSize.y, ImGui::CalcTextSize(kNpMultitapAnalogTip, nullptr, false, edge).y,
              0.5f);
  m_->np_settings_open = 0;
  ImGui::GetIO().MousePos = ImVec2(-100, -100);
  room();
}

// The pages' tooltips are the launcher's: in a narrow window a long one
// wraps at the window's edge instead of running past it.
TEST_F(NetplayViews, TooltipsWrapAtTheWindowsEdge) {
  ImGui::GetIO().DisplaySize = ImVec2(320, 400);
  host_room();
  const ImGuiWindow *tip =
      hover("np_lobby_settings", [&] { draw_lobby_footer(m_, &th_, 0, 0, 46, 300); });
  ASSERT_NE(tip, nullptr);
  ASSERT_GT(ImGui::CalcTextSize("Room address, match settings, and the mod plan").x, 320);
  EXPECT_GE(tip->Pos.x, 0);
  EXPECT_LE(tip->Pos.x + tip->Size.x, 320);
  EXPECT_GT(tip->ContentSize.y, ImGui::GetTextLineHeight() * 1.5f);
  ImGui::GetIO().MousePos = ImVec2(-100, -100);
}

// The gaps the pages name are the distances drawn (the item spacing taken
// in): the mode cards 18 under the question, "MATCH SETTINGS" 14 under the
// room panel of Lobby Settings.
TEST_F(NetplayViews, GapsAreTheDistancesDrawn) {
  launcher_metrics();
  ImGui::GetIO().MousePos = ImVec2(-100, -100);
  auto line_top = [](const DrawnText &text, const char *what) {
    const int at = text.find(what);
    EXPECT_GE(at, 0) << what;
    return at < 0 ? 0.0f : text.at[size_t(at)].y - ImGui::GetFont()->FindGlyph(what[0])->Y0;
  };
  const char *question =
      "How do you want to play? You can change this any time by coming back here.";
  auto page = [&] { draw_netplay_mode_page(m_, &th_); };
  frame(page);
  frame(page);
  const float question_bottom = line_top(headless_imgui_drawn_text(), question) +
                                ImGui::CalcTextSize(question, nullptr, false, 760).y;
  ASSERT_EQ(s_counts.count("np_card_lan"), 1u);
  EXPECT_FLOAT_EQ(s_rects["np_card_lan"].Min.y - question_bottom, 18);

  host_room();
  np_lobby_rom_later();
  m_->np_settings_open = 1;
  for (int i = 0; i < 3; i++) room();
  ASSERT_EQ(s_counts.count("np_lobby_server"), 1u);
  EXPECT_FLOAT_EQ(
      line_top(headless_imgui_drawn_text(), "MATCH SETTINGS") - s_rects["np_lobby_server"].Max.y,
      14);
  m_->np_settings_open = 0;
  room();
}

// Two modals asked for at once take turns: the first stays open and takes
// the input, the second waits for it to close instead of closing it.
TEST_F(NetplayViews, ModalsAskedForAtOnceTakeTurns) {
  ImGuiIO &io = ImGui::GetIO();
  io.MousePos = ImVec2(-100, -100);
  // Player Name and Host Lobby, as the launcher draws them.
  auto modals = [&] {
    draw_netplay_player_modal(m_, &th_);
    draw_netplay_host_modal(m_, &th_);
  };
  np_open_name_modal(m_);
  m_->np_host_modal_open = 1;
  for (int i = 0; i < 3; i++) frame(modals);
  EXPECT_EQ(headless_imgui_open_modals(), (std::vector<std::string>{"Player Name"}));
  EXPECT_EQ(s_counts["np_name_save"], 1);
  EXPECT_EQ(s_counts.count("np_host_port"), 0u);
  click("np_name_save", modals);
  EXPECT_FALSE(m_->np_name_modal_open);
  frame(modals);
  frame(modals);
  EXPECT_EQ(headless_imgui_open_modals(), (std::vector<std::string>{"Host Lobby"}));
  EXPECT_EQ(s_counts["np_host_port"], 1);
  m_->np_host_modal_open = 0;
  frame(modals);
  ImGui::ClosePopupsOverWindow(nullptr, false);

  // In the room: a swap request while "Game ROM needed" is due, then while
  // "Mod files needed" is.
  LobbyMods mods;
  mods.features = {{"pack", "on", true, false, {}}};
  mods.missing = {"rom"};
  VezodoLauncherCModProvider provider = mods.table();
  plan_pack_installed();
  host_room({fake_member(1, "Bea")});
  for (const char *second : {"Game ROM needed", "Mod files needed"}) {
    SCOPED_TRACE(second);
    if (!strcmp(second, "Mod files needed")) {
      select_rom();
      m_->desc.mod_provider = &provider;
    }
    fake_.incoming = true;
    for (int i = 0; i < 3; i++) room();
    EXPECT_EQ(headless_imgui_open_modals(), (std::vector<std::string>{"Swap seats?"}));
    ASSERT_EQ(s_counts["np_swap_accept"], 1);
    click("np_swap_accept", [&] { draw_lobby(m_, &th_); });
    EXPECT_EQ(std::count(fake_.log.begin(), fake_.log.end(), "answer_swap 1"), 1);
    fake_.log.clear();
    room();
    room();
    EXPECT_EQ(headless_imgui_open_modals(), (std::vector<std::string>{second}));
    np_lobby_rom_later();  // "Later" on the ROM prompt
    room();
  }
  m_->desc.mod_provider = nullptr;
  room();
  EXPECT_TRUE(headless_imgui_open_modals().empty());
}

// The room's own modals wait their turn too: Lobby Settings and Lobby Mods
// asked for while a swap request is shown open once it is answered.
TEST_F(NetplayViews, LobbySettingsAndModsWaitForTheSwapRequest) {
  ImGui::GetIO().MousePos = ImVec2(-100, -100);
  LobbyMods mods;
  mods.features = {{"pack", "on", true, false, {}}};
  VezodoLauncherCModProvider provider = mods.table();
  m_->desc.mod_provider = &provider;
  select_rom();
  host_room({fake_member(1, "Bea")});
  for (const char *name : {"Lobby Settings", "Lobby Mods"}) {
    SCOPED_TRACE(name);
    unsigned char &flag = !strcmp(name, "Lobby Settings") ? m_->np_settings_open : m_->np_mods_open;
    fake_.incoming = true;
    room();
    room();
    ASSERT_EQ(headless_imgui_open_modals(), (std::vector<std::string>{"Swap seats?"}));
    flag = 1;
    for (int i = 0; i < 3; i++) room();
    EXPECT_EQ(headless_imgui_open_modals(), (std::vector<std::string>{"Swap seats?"}));
    click("np_swap_accept", [&] { draw_lobby(m_, &th_); });
    room();
    room();
    EXPECT_EQ(headless_imgui_open_modals(), (std::vector<std::string>{name}));
    flag = 0;
    room();
    EXPECT_TRUE(headless_imgui_open_modals().empty());
  }
  m_->desc.mod_provider = nullptr;
}

// "Select ROM..." in "Game ROM needed" opens the picker; the prompt steps
// aside while the launcher's file browser is open and is back after a cancel.
TEST_F(NetplayViews, RomPromptWaitsForTheFileBrowser) {
  static int picks;
  picks = 0;
  NetplayPickers hooks = LobbyMods::pickers();
  hooks.pick_game_rom = [](LauncherModel *) {
    picks++;
    LobbyMods::browser = true;
  };
  np_views_set_pickers(&hooks);
  fake_.in_room = fake_.hosting = true;
  ImGui::GetIO().MousePos = ImVec2(-100, -100);
  room();
  room();
  ASSERT_EQ(s_counts["np_rom_select"], 1);
  click("np_rom_select", [&] { draw_lobby(m_, &th_); });
  EXPECT_EQ(picks, 1);
  room();
  EXPECT_EQ(s_counts.count("np_rom_select"), 0u);
  EXPECT_TRUE(headless_imgui_open_modals().empty());
  LobbyMods::browser = false;  // cancelled: still no game
  room();
  room();
  EXPECT_EQ(s_counts["np_rom_select"], 1);
  EXPECT_EQ(headless_imgui_open_modals(), (std::vector<std::string>{"Game ROM needed"}));
  // Put off for this visit: the prompt closes and stays closed.
  np_lobby_rom_later();
  room();
  room();
  EXPECT_TRUE(headless_imgui_open_modals().empty());
  np_lobby_room_forget(m_);
  room();
  room();
  EXPECT_EQ(headless_imgui_open_modals(), (std::vector<std::string>{"Game ROM needed"}));
  // Chosen: the prompt closes by itself.
  select_rom();
  room();
  room();
  EXPECT_TRUE(headless_imgui_open_modals().empty());
}

// Below 920 units the seats column is as tall as its rows and the chat panel
// stands under it, on the page.
TEST_F(NetplayViews, NarrowRoomKeepsTheChatOnThePage) {
  select_rom();
  host_room({fake_member(1, "Bea")});
  narrow_room();
  const ImGuiWindow *page = window_named("##narrow_room");
  const ImGuiWindow *seats = window_named("lobby_seats");
  const ImGuiWindow *side = window_named("lobby_side");
  ASSERT_TRUE(page && seats && side);
  EXPECT_NEAR(side->Size.y, 320, 0.5f);
  EXPECT_NEAR(side->Size.x, seats->Size.x, 0.5f);
  EXPECT_LE(side->Pos.y + side->Size.y, page->Pos.y + page->Size.y);
  EXPECT_NEAR(seats->Size.y, seats->ContentSize.y, 1.0f);
  EXPECT_LT(seats->Size.y, 400);
}

// A guest's Lobby Mods: the notes under the list run on one line as long as
// they stay inside the window, and with every row concealed the guest has
// every mod.
TEST_F(NetplayViews, GuestModsNotesAndEveryModHere) {
  LobbyMods mods;
  mods.features = {{"engine", "core", true, true, {}}};
  VezodoLauncherCModProvider provider = mods.table();
  m_->desc.mod_provider = &provider;
  fake_.in_room = true;
  fake_.hosting = false;
  np_lobby_rom_later();
  m_->np_mods_open = 1;
  ModPlanRow concealed = {};
  snprintf(concealed.package_id, sizeof concealed.package_id, "engine");
  snprintf(concealed.name, sizeof concealed.name, "engine");
  concealed.installed = 1;
  fake_.plan = {concealed};
  ImGui::GetIO().MousePos = ImVec2(-100, -100);
  room();
  room();
  EXPECT_EQ(s_counts.count("np_plan_row"), 0u);
  EXPECT_EQ(s_counts["np_mods_all_here"], 1);

  ModPlanRow missing = {};
  snprintf(missing.package_id, sizeof missing.package_id, "pack");
  snprintf(missing.name, sizeof missing.name, "pack");
  snprintf(missing.status, sizeof missing.status, "built for another image");
  fake_.plan.push_back(missing);
  fake_.unavailable = 1;
  for (float width : {1280.0f, 700.0f}) {
    SCOPED_TRACE(width);
    ImGui::GetIO().DisplaySize = ImVec2(width, 800);
    for (bool supported : {true, false}) {
      SCOPED_TRACE(supported);
      fake_.downloads = supported;
      room();
      room();
      if (supported) {
        EXPECT_TRUE(headless_imgui_drawn_text().has(
            "Download All fetches the 1 missing mod(s) one after another; the arrow beside a row "
            "fetches just that one. Downloading runs the host's code on your machine \xe2\x80\x94 "
            "only accept mods from a host you trust."));
      }
      const ImGuiWindow *modal = window_named("Lobby Mods");
      ASSERT_NE(modal, nullptr);
      float edge = window_edge_width(modal);
      for (const char *note : {"np_mods_download_note", "np_mods_other_dump_note"}) {
        SCOPED_TRACE(note);
        ASSERT_EQ(s_counts[note], 1);
        float w = s_rects[note].GetWidth(), h = s_rects[note].GetHeight();
        EXPECT_LE(s_rects[note].Max.x, width - modal->WindowPadding.x + 0.5f);
        if (h < ImGui::GetTextLineHeight() * 1.5f)
          EXPECT_GT(w, 520);  // one line, not wrapped at the list's width
        else
          EXPECT_GT(w, edge - ImGui::CalcTextSize("Downloading ").x);  // wrapped at the edge
      }
    }
  }
  m_->np_mods_open = 0;
  room();
}

// The Host Lobby modal's port takes decimal digits only.
TEST_F(NetplayViews, HostPortTakesDigitsOnly) {
  m_->np_host_modal_open = 1;
  m_->np_port[0] = 0;
  ImGuiIO &io = ImGui::GetIO();
  io.MousePos = ImVec2(-100, -100);
  auto draw = [&] { draw_netplay_host_modal(m_, &th_); };
  auto modal = [&] { frame(draw); };
  modal();
  modal();
  click("np_host_port", draw);
  io.AddInputCharactersUTF8("7+7.-8a*/9");
  modal();
  modal();
  EXPECT_STREQ(m_->np_port, "7789");
  m_->np_host_modal_open = 0;
  modal();
}

}  // namespace
