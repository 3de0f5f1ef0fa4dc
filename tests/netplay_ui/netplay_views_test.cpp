// The netplay pages drawn headless over the fake service: the "Your display"
// combo stands on the mode page, the lobby browser and the lobby room when
// the host offers more than one view size.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include <imgui.h>

#include "launcher/launcher_theme.h"
#include "netplay_ui/netplay_views.h"
#include "tests/netplay_ui/netplay_fixture.h"

namespace {

std::set<std::string> s_items;

void note_item(const char *name) {
  s_items.insert(name);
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
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##root", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
    ImGui::Render();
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

}  // namespace
