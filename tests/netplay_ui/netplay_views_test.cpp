// The netplay pages drawn headless over the fake service: the "Your display"
// combo stands on the mode page, the lobby browser and the lobby room when
// the host offers more than one view size.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "launcher/launcher_theme.h"
#include "netplay_ui/netplay_views.h"
#include "tests/netplay_ui/netplay_fixture.h"

namespace {

std::set<std::string> s_items;
std::vector<ImRect> s_handles;          // the seat rows' drag handles, in drawing order
std::map<std::string, ImRect> s_rects;  // every named item's last rectangle

void note_item(const char *name) {
  s_items.insert(name);
  s_rects[name] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (std::string(name) == "np_seat_handle")
    s_handles.push_back(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
}

class NetplayViews : public NetplayTest {
 protected:
  void SetUp() override {
    NetplayTest::SetUp();
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 800);
    io.DeltaTime = 1.0f / 60;
    io.Fonts->AddFontDefault();
    unsigned char *pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    np_views_set_item_note(note_item);
    launcher_theme_for_console("snes", &th_);
  }
  void TearDown() override {
    np_views_set_item_note(nullptr);
    ImGui::DestroyContext();
    s_items.clear();
    NetplayTest::TearDown();
  }
  void frame(const std::function<void()> &body) {
    s_items.clear();
    s_handles.clear();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##root", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
    ImGui::Render();
  }
  // The tooltip window drawn in the last frame (a drag preview is one).
  static ImGuiWindow *shown_tooltip() {
    for (ImGuiWindow *w : GImGui->Windows)
      if (w->Active && std::string(w->Name).rfind("##Tooltip_", 0) == 0) return w;
    return nullptr;
  }
  static bool draws_colour(const ImGuiWindow *w, ImU32 colour) {
    for (const ImDrawVert &v : w->DrawList->VtxBuffer)
      if (v.col == colour) return true;
    return false;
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
  EXPECT_EQ(s_items.count("np_display"), 0u);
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
    EXPECT_EQ(s_items.count("np_display"), 1u);
  }
}

// The host drags a guest's row: the preview names the seat, the member and,
// in the ok colour, "Connected", 28 units apart, whatever the Status column
// says (Bea is not ready).
TEST_F(NetplayViews, SeatDragPreviewNamesSeatMemberAndState) {
  fake_.in_room = fake_.hosting = true;
  LobbyMember host = fake_member(0, "Ada");
  host.is_host = host.is_self = 1;
  fake_.members = {host, fake_member(1, "Bea", false)};
  np_lobby_rom_later();  // no "Game ROM needed" modal over the room
  struct Forget {
    LauncherModel *m;
    ~Forget() { np_lobby_room_forget(m); }
  } forget{m_};
  ImGuiIO &io = ImGui::GetIO();
  auto room = [&] { frame([&] { draw_lobby(m_, &th_); }); };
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
  const ImGuiWindow *preview = shown_tooltip();
  ASSERT_NE(preview, nullptr);
  float width = ImGui::CalcTextSize("P2").x + 28 + ImGui::CalcTextSize("Bea").x + 28 +
                ImGui::CalcTextSize("Connected").x;
  EXPECT_NEAR(preview->ContentSize.x, width, 0.5f);
  EXPECT_TRUE(
      draws_colour(preview, ImGui::GetColorU32(ImVec4(th_.ok.r, th_.ok.g, th_.ok.b, th_.ok.a))));
  io.MouseDown[0] = false;
  room();

  // Each word the preview may show.
  LobbyMember guest = fake_member(3, "Cy", false);
  EXPECT_STREQ(np_seat_drag_status(host, false), "Host");
  EXPECT_STREQ(np_seat_drag_status(host, true), "Host");
  EXPECT_STREQ(np_seat_drag_status(guest, true), "Watching");
  EXPECT_STREQ(np_seat_drag_status(guest, false), "Connected");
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
    struct Forget {
      LauncherModel *m;
      ~Forget() { np_lobby_room_forget(m); }
    } forget{m_};
    m_->np_settings_open = 1;
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = ImVec2(-100, -100);
    auto room = [&] { frame([&] { draw_lobby(m_, &th_); }); };
    room();
    room();
    ASSERT_EQ(s_rects.count("np_multitap_analog"), 1u);
    io.MousePos = s_rects["np_multitap_analog"].GetCenter();
    room();
    room();
    const ImGuiWindow *tip = shown_tooltip();
    ASSERT_NE(tip, nullptr);
    // Wrapped at 360, as the modal's other explanations.
    float lines =
        ImGui::CalcTextSize(kNpMultitapAnalogTip, nullptr, false, 360 - tip->WindowPadding.x).y;
    EXPECT_NEAR(tip->ContentSize.y, lines, 0.5f);
    EXPECT_GT(lines, ImGui::GetTextLineHeight() * 2);
    m_->np_settings_open = 0;
    io.MousePos = ImVec2(-100, -100);
    room();
  }
}

}  // namespace
