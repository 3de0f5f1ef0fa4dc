// The in-game menu's ImGui renderer in a headless ImGui context (no window,
// no GPU): window and pane sizes, pointer input through item rectangles, the
// text editor, the status count-down by elapsed time and the toast.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "launcher_ui/runtime_ui_imgui.h"
#include "launcher_ui/vezodo_runtime_ui.h"
#include "tests/launcher/headless_imgui.h"
#include "tests/launcher/runtime_ui_host.h"

namespace {

using Ui = std::unique_ptr<VezodoRuntimeUi, void (*)(VezodoRuntimeUi *)>;

// Drives the renderer by writing ImGui's IO state directly, with no platform backend. Headless
// sets up the context and turns clicks and key presses into frames, while Menu pairs a test host
// with a small fixed menu. A typical test opens the menu, draws a frame so that the windows exist,
// looks them up by name to work out pointer positions, and then checks the menu's fields, the
// host's records or the drawn text. Pointer positions are built from the layout's own measures, so
// a change of padding, row height or spacing must be followed here.
constexpr int kEnterKey = 13, kEscapeKey = 27;

class Headless {
 public:
  Headless(float w, float h) {
    ctx_ = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(w, h);
    // NewFrame needs a positive time step; the status test replaces this one with its own rate.
    io.DeltaTime = 1.0f / 60.0f;
    // ImGui looks up Enter and Escape through KeyMap, so key() can press them by setting these
    // indices in KeysDown.
    io.KeyMap[ImGuiKey_Enter] = kEnterKey;
    io.KeyMap[ImGuiKey_Escape] = kEscapeKey;
    unsigned char *pixels = nullptr;
    int tw = 0, th = 0;
    io.Fonts->AddFontDefault();
    // Asking for the texture builds the font atlas. NewFrame asserts that it is built, and there
    // is no renderer backend here to do it.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
  }
  ~Headless() { ImGui::DestroyContext(ctx_); }

  void frame(VezodoRuntimeUi *ui) {
    ImGui::NewFrame();
    vezodo_runtime_ui_render_imgui(ui);
    ImGui::Render();
  }
  // A press and release at one point, one frame each (buttons and
  // selectables act on the release).
  void click(VezodoRuntimeUi *ui, ImVec2 at) {
    ImGuiIO &io = ImGui::GetIO();
    // The first frame only moves the pointer, so the item is already hovered when the button goes
    // down. The pointer stays at this point afterwards, and later frames keep hovering there.
    io.MousePos = at;
    frame(ui);
    io.MouseDown[0] = true;
    frame(ui);
    io.MouseDown[0] = false;
    frame(ui);
  }
  // The second frame sees the key up again, so a later press of the same key counts as a new one.
  void key(VezodoRuntimeUi *ui, int index) {
    ImGui::GetIO().KeysDown[index] = true;
    frame(ui);
    ImGui::GetIO().KeysDown[index] = false;
    frame(ui);
  }

  // A top-level window by its name, or a child by its id ("##sections").
  static ImGuiWindow *window(const char *name) {
    for (ImGuiWindow *w : GImGui->Windows) {
      // ImGui keeps windows in its list after they stop being drawn. Active is true just for those
      // submitted in the latest frame, which is what lets a test expect null for a hidden window.
      if (!w->Active) continue;
      // ImGui names a child "parent/id_XXXXXXXX", ending in eight hex digits. The text after the
      // last slash is compared, and the underscore check keeps a longer id with the same beginning
      // from matching.
      const char *slash = strrchr(w->Name, '/');
      if (strcmp(w->Name, name) == 0 ||
          (slash && strncmp(slash + 1, name, strlen(name)) == 0 && slash[1 + strlen(name)] == '_'))
        return w;
    }
    return nullptr;
  }

 private:
  ImGuiContext *ctx_;
};

// host and items are declared before ui, so they are destroyed after it. The menu's descriptor
// holds the host's address, so a Menu must not be moved once it is built.
struct Menu {
  RuntimeUiTestHost host;
  VezodoRuntimeUiItem items[5] = {};
  Ui ui{nullptr, vezodo_runtime_ui_destroy};
  std::string committed;

  explicit Menu(int render_flags = 0) {
    // The paths give section 0, Audio, with three rows, and section 1, Display, with the HUD row
    // and the Advanced folder. The tests use these positions as indices.
    items[0] = {"v.volume", "Audio", "Volume", nullptr, VEZODO_RUNTIME_UI_INTEGER, 0, 100, 5};
    items[1] = {"v.name", "Audio", "Name", "Your name", VEZODO_RUNTIME_UI_TEXT, 0, 0, 0};
    items[2] = {"v.mute", "Audio", "Mute", nullptr, VEZODO_RUNTIME_UI_TOGGLE, 0, 1, 1};
    items[3] = {"d.hud", "Display", "HUD", nullptr, VEZODO_RUNTIME_UI_TOGGLE, 0, 1, 1};
    items[4] = {"d.deep", "Display/Advanced", "Deep", nullptr, VEZODO_RUNTIME_UI_TOGGLE, 0, 1, 1};
    host.values = {{"v.volume", 50}, {"v.mute", 0}, {"d.hud", 1}, {"d.deep", 0}};
    host.texts = {{"v.name", "Ada"}};
    VezodoRuntimeUiDesc d = host.desc(items, 5);
    d.title = "Settings";
    d.subtitle = "Test";
    d.render_flags = render_flags;
    ui.reset(vezodo_runtime_ui_create(&d));
  }
};

TEST(RuntimeUiImgui, WindowAndPanesFollowTheDisplay) {
  // In the normal layout the window is 48 smaller than the display, 600 giving 552 and 720 giving
  // 672, but at 1280 its width stops at 780.
  struct Case {
    const char *name;
    float w, h;
    int flags;
    float win_w, win_h;
    bool two_panes;
    float sections_w;
  };
  // The large layout's margin is 2.5% of the shorter display side: 27 for 1920x1080, leaving 1866
  // by 1026, and 22 for 880x1000, leaving 836 by 956. The section pane gets 0.2 * 1866 = 373.2,
  // compared as 373.
  const float margin_1080 = 27.0f;  // 1080 * 0.025
  const Case cases[] = {
      {"1280x720 normal", 1280, 720, 0, 780, 672, true, 190},
      {"600 wide normal", 600, 720, 0, 552, 672, false, 0},
      {"1920x1080 large", 1920, 1080, VEZODO_RUNTIME_UI_RENDER_LARGE, 1920 - 2 * margin_1080,
       1080 - 2 * margin_1080, true, 0.2f * (1920 - 2 * margin_1080)},
      {"880 wide large", 880, 1000, VEZODO_RUNTIME_UI_RENDER_LARGE, 880 - 44, 1000 - 44, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Headless imgui(c.w, c.h);
    Menu m(c.flags);
    vezodo_runtime_ui_open(m.ui.get());
    imgui.frame(m.ui.get());
    imgui.frame(m.ui.get());
    ImGuiWindow *win = Headless::window("##recomp-runtime-ui");
    ASSERT_NE(win, nullptr);
    EXPECT_FLOAT_EQ(win->Size.x, c.win_w);
    EXPECT_FLOAT_EQ(win->Size.y, c.win_h);
    EXPECT_FLOAT_EQ(win->Pos.x, (c.w - c.win_w) / 2);
    EXPECT_FLOAT_EQ(win->Pos.y, (c.h - c.win_h) / 2);
    // Navigation by ImGui is off while no text is being edited; the text editor test checks the
    // opposite state.
    EXPECT_TRUE(win->Flags & ImGuiWindowFlags_NoNav);
    ImGuiWindow *sections = Headless::window("##sections");
    // The two layouts exclude each other: either ##sections and ##items exist, or ##content alone.
    EXPECT_EQ(sections != nullptr, c.two_panes);
    EXPECT_EQ(Headless::window("##items") != nullptr, c.two_panes);
    EXPECT_EQ(Headless::window("##content") != nullptr, !c.two_panes);
    if (sections) {
      EXPECT_FLOAT_EQ(sections->Size.x, std::floor(c.sections_w));  // ImGui floors child sizes
    }
    // The padding grows in step with the row height, so 24 becomes 24 * 92 / 44, about 50.2. Both
    // large cases expect the same 92-unit rows.
    if (c.flags & VEZODO_RUNTIME_UI_RENDER_LARGE) {
      // Rows are scaled to 92 units (0.085 * 1080 = 91.8 is raised to 92).
      EXPECT_NEAR(win->WindowPadding.x, 24.0f * 92.0f / 44.0f, 0.01);
    } else {
      EXPECT_FLOAT_EQ(win->WindowPadding.x, 24.0f);
    }
  }
}

TEST(RuntimeUiImgui, HoverInTwoPanesSwitchesThePageWithoutEntering) {
  Headless imgui(1280, 720);
  Menu m;
  vezodo_runtime_ui_open(m.ui.get());
  imgui.frame(m.ui.get());
  ImGuiWindow *sections = Headless::window("##sections");
  ASSERT_NE(sections, nullptr);
  // Second section row: padding 24, row 44, spacing 8.
  ImVec2 second(sections->Pos.x + 60, sections->Pos.y + 24 + 44 + 8 + 22);
  ImGui::GetIO().MousePos = second;
  imgui.frame(m.ui.get());
  imgui.frame(m.ui.get());
  // Section 1 is Display. Its page is shown because of the hover alone, while in_section at 0
  // tells that the focus is still in the section list.
  EXPECT_EQ(m.ui->section, 1);
  EXPECT_EQ(m.ui->in_section, 0);
  EXPECT_EQ(vezodo_runtime_ui_page_entry_count(m.ui.get()), 2);  // HUD and Advanced

  // One pane: hover selects, a click enters.
  Headless narrow(600, 720);
  Menu n;
  vezodo_runtime_ui_open(n.ui.get());
  narrow.frame(n.ui.get());
  ImGuiWindow *content = Headless::window("##content");
  ASSERT_NE(content, nullptr);
  ImVec2 second_row(content->Pos.x + 60, content->Pos.y + 24 + 44 + 8 + 22);
  ImGui::GetIO().MousePos = second_row;
  narrow.frame(n.ui.get());
  narrow.frame(n.ui.get());
  EXPECT_EQ(n.ui->section, 1);
  EXPECT_EQ(n.ui->in_section, 0);
  narrow.click(n.ui.get(), second_row);
  EXPECT_EQ(n.ui->in_section, 1);
}

// One pane: the frame whose click enters a section still draws the whole
// list; the page replaces it on the next frame.
TEST(RuntimeUiImgui, OnePaneClickDrawsTheRestOfTheSectionList) {
  Headless narrow(600, 720);
  Menu n;
  vezodo_runtime_ui_open(n.ui.get());
  narrow.frame(n.ui.get());
  ImGuiWindow *content = Headless::window("##content");
  ASSERT_NE(content, nullptr);
  // 24 + 22 is the middle of the first row, Audio. The last of click()'s three frames holds the
  // release, so the text checked next comes from the very frame that enters the section.
  narrow.click(n.ui.get(), ImVec2(content->Pos.x + 60, content->Pos.y + 24 + 22));
  EXPECT_EQ(n.ui->section, 0);
  EXPECT_EQ(n.ui->in_section, 1);
  EXPECT_TRUE(headless_imgui_drawn_text().has("Display"));
  narrow.frame(n.ui.get());
  EXPECT_FALSE(headless_imgui_drawn_text().has("Display"));
  EXPECT_TRUE(headless_imgui_drawn_text().has("Volume"));
}

TEST(RuntimeUiImgui, HoverOnAnotherSectionKeepsTheFolderAndRow) {
  Headless imgui(1280, 720);
  Menu m;
  vezodo_runtime_ui_open(m.ui.get());
  vezodo_runtime_ui_enter_section(m.ui.get(), 1);
  // Row 1 of the Display page is the Advanced folder, after the HUD row.
  ASSERT_TRUE(vezodo_runtime_ui_enter_folder(m.ui.get(), 1));  // Display/Advanced
  m.ui->row = 0;
  imgui.frame(m.ui.get());
  ImGuiWindow *sections = Headless::window("##sections");
  ASSERT_NE(sections, nullptr);
  ImGui::GetIO().MousePos = ImVec2(sections->Pos.x + 60, sections->Pos.y + 24 + 22);
  imgui.frame(m.ui.get());
  imgui.frame(m.ui.get());
  // Only the section follows the pointer to Audio; the folder, its depth and the row keep what was
  // set while Display was open.
  EXPECT_EQ(m.ui->section, 0);
  EXPECT_EQ(m.ui->in_section, 1);
  EXPECT_STREQ(m.ui->folder, "Advanced");
  EXPECT_EQ(m.ui->folder_depth, 1);
  EXPECT_EQ(m.ui->row, 0);
}

TEST(RuntimeUiImgui, FooterKeepsTheNavigationHintInANarrowWindow) {
  // Long enough to reach "Resume" in a 552-unit window.
  Headless imgui(600, 720);
  Menu m;
  // The name is changed in the menu's own descriptor after creation, and the next frame drawn
  // picks it up.
  m.ui->desc.select_name = "Enter / A";
  vezodo_runtime_ui_open(m.ui.get());
  imgui.frame(m.ui.get());
  imgui.frame(m.ui.get());
  // The first "Back" is the key name shown when back_name is not set, the second is the action.
  EXPECT_TRUE(headless_imgui_drawn_text().has(
      "Enter / A  Select    Back  Back    D-pad / Arrows  Navigate"));
}

TEST(RuntimeUiImgui, RowsAndIntegerButtonsTakeClicks) {
  Headless imgui(1280, 720);
  Menu m;
  vezodo_runtime_ui_open_section(m.ui.get(), "Audio");
  imgui.frame(m.ui.get());
  ImGuiWindow *items = Headless::window("##items");
  ASSERT_NE(items, nullptr);
  const float right = items->Pos.x + items->Size.x - 24;  // the rows' right edge
  const float top = items->Pos.y + 24;
  const float bh = ImGui::GetFrameHeight();
  // Volume row (no help): 44 high; "-" then "+" 38 wide, 6 apart, ending
  // 8 before the row's right edge.
  const float button_y = top + (44 - bh) / 2 + bh / 2;
  // Counted from the rows' right edge, 8 + 38 + 6 + 19 = 71 is the middle of "-" and 8 + 19 = 27
  // the middle of "+". One step down and two up, 5 each, take 50 to 45 and then 55.
  imgui.click(m.ui.get(), ImVec2(right - 8 - 38 - 6 - 19, button_y));
  EXPECT_EQ(m.host.values["v.volume"], 45);
  imgui.click(m.ui.get(), ImVec2(right - 8 - 19, button_y));
  imgui.click(m.ui.get(), ImVec2(right - 8 - 19, button_y));
  EXPECT_EQ(m.host.values["v.volume"], 55);
  // A click on the integer row itself only selects it.
  imgui.click(m.ui.get(), ImVec2(right - 300, top + 22));
  EXPECT_EQ(m.host.values["v.volume"], 55);
  EXPECT_EQ(m.ui->row, 0);
  // Mute is the third row; the Name row above carries help (44 + 8 high).
  const float mute_y = top + 44 + 8 + 52 + 8 + 22;
  imgui.click(m.ui.get(), ImVec2(right - 300, mute_y));
  EXPECT_EQ(m.host.values["v.mute"], 1);
  EXPECT_EQ(m.ui->row, 2);
  // Three button clicks and the toggle each saved once; the click that only selected the row did
  // not.
  EXPECT_EQ(m.host.saved, 4);
}

TEST(RuntimeUiImgui, TextEditorCommitsOnEnterAndCancelsOnEscape) {
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "escape" : "enter");
    Headless imgui(1280, 720);
    Menu m;
    vezodo_runtime_ui_open_section(m.ui.get(), "Audio");
    // DOWN moves from Volume to Name, and ACCEPT then opens the editor with the host's text in its
    // buffer.
    vezodo_runtime_ui_handle_input(m.ui.get(), VEZODO_RUNTIME_UI_EVENT_DOWN, true, false);
    vezodo_runtime_ui_handle_input(m.ui.get(), VEZODO_RUNTIME_UI_EVENT_ACCEPT, true, false);
    ASSERT_TRUE(vezodo_runtime_ui_wants_text_input(m.ui.get()));
    EXPECT_STREQ(m.ui->edit_buffer, "Ada");
    // Taking the keyboard focus needs a few frames before ImGui reports WantTextInput.
    for (int i = 0; i < 3; i++) imgui.frame(m.ui.get());
    ImGuiWindow *win = Headless::window("##recomp-runtime-ui");
    EXPECT_FALSE(win->Flags & ImGuiWindowFlags_NoNav);  // the keyboard reaches the input
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
    // The text is selected on focus: typing replaces it.
    ImGui::GetIO().AddInputCharacter('B');
    ImGui::GetIO().AddInputCharacter('o');
    ImGui::GetIO().AddInputCharacter('b');
    // This frame puts the typed characters into the buffer before Enter or Escape arrives, so
    // Escape really has a change to drop.
    imgui.frame(m.ui.get());
    imgui.key(m.ui.get(), escape ? kEscapeKey : kEnterKey);
    EXPECT_FALSE(m.ui->editing_text);
    EXPECT_EQ(m.host.texts["v.name"], escape ? "Ada" : "Bob");
    EXPECT_EQ(m.host.saved, escape ? 0 : 1);
  }
}

// A click on empty space leaves the editor open (it takes the input back);
// another item taking the input (the current section's entry) ends it
// without committing.
TEST(RuntimeUiImgui, TextEditorEndsWhenAnotherItemTakesTheInput) {
  Headless imgui(1280, 720);
  Menu m;
  vezodo_runtime_ui_open_section(m.ui.get(), "Audio");
  vezodo_runtime_ui_handle_input(m.ui.get(), VEZODO_RUNTIME_UI_EVENT_DOWN, true, false);
  vezodo_runtime_ui_handle_input(m.ui.get(), VEZODO_RUNTIME_UI_EVENT_ACCEPT, true, false);
  for (int i = 0; i < 3; i++) imgui.frame(m.ui.get());
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  ImGuiWindow *items = Headless::window("##items");
  ImGuiWindow *sections = Headless::window("##sections");
  ASSERT_TRUE(items && sections);
  // The three rows end 24 + 44 + 8 + 52 + 8 + 44 = 180 below the pane's top, so a point 40 above
  // its bottom hits none of them.
  imgui.click(m.ui.get(), ImVec2(items->Pos.x + 200, items->Pos.y + items->Size.y - 40));
  for (int i = 0; i < 2; i++) imgui.frame(m.ui.get());
  EXPECT_TRUE(m.ui->editing_text);
  EXPECT_TRUE(ImGui::GetIO().WantTextInput);
  ImGui::GetIO().AddInputCharacter('B');
  imgui.frame(m.ui.get());
  // "B" rather than "AdaB" shows that the text was selected again when the editor took the input
  // back.
  EXPECT_STREQ(m.ui->edit_buffer, "B");

  // This is the entry of Audio, the section already open, so section stays 0 and the lost input
  // alone ends the edit.
  imgui.click(m.ui.get(), ImVec2(sections->Pos.x + 60, sections->Pos.y + 24 + 22));
  EXPECT_FALSE(m.ui->editing_text);
  EXPECT_EQ(m.ui->section, 0);
  EXPECT_EQ(m.host.texts["v.name"], "Ada");
  EXPECT_EQ(m.host.saved, 0);
}

TEST(RuntimeUiImgui, StatusLastsOneAndAHalfSecondsAtAnyFrameRate) {
  for (float hz : {30.0f, 60.0f, 144.0f, 47.0f}) {
    SCOPED_TRACE(hz);
    Headless imgui(1280, 720);
    ImGui::GetIO().DeltaTime = 1.0f / hz;
    Menu m;
    vezodo_runtime_ui_open_section(m.ui.get(), "Audio");
    vezodo_runtime_ui_handle_input(m.ui.get(), VEZODO_RUNTIME_UI_EVENT_RIGHT, true, false);
    ASSERT_STREQ(m.ui->status_text, "Saved");
    int frames = 0;
    // At 144 Hz the status takes about 216 frames, so the limit of 1000 ends the loop only if the
    // count-down never finishes.
    while (m.ui->status_frames > 0 && frames < 1000) {
      imgui.frame(m.ui.get());
      frames++;
    }
    // The time may be off by one frame, as 1.5 s at 47 Hz is 70.5 frames; the extra 1e-4 absorbs
    // float rounding.
    EXPECT_NEAR(frames / hz, 1.5f, 1.0f / hz + 1e-4f);
  }
}

TEST(RuntimeUiImgui, ToastAloneWhenClosedAndResumeCloses) {
  Headless imgui(1280, 720);
  Menu m;
  // No ImGui frame has begun here, so a null menu has to be turned away before a window is
  // submitted.
  vezodo_runtime_ui_render_imgui(nullptr);
  vezodo_runtime_ui_set_toast(m.ui.get(), "State saved", "Slot 3");
  imgui.frame(m.ui.get());
  imgui.frame(m.ui.get());  // a self-sizing window takes its size on the second frame
  ImGuiWindow *toast = Headless::window("##recomp-runtime-ui-toast");
  ASSERT_NE(toast, nullptr);
  // The toast is drawn while the menu is closed, without bringing up the main window.
  EXPECT_EQ(Headless::window("##recomp-runtime-ui"), nullptr);
  EXPECT_NEAR(toast->Pos.x + toast->Size.x / 2, 640.0f, 1.0f);  // centred, whole pixels
  EXPECT_FLOAT_EQ(toast->Pos.y, 24.0f);
  EXPECT_TRUE(toast->Flags & ImGuiWindowFlags_NoInputs);

  vezodo_runtime_ui_open(m.ui.get());
  imgui.frame(m.ui.get());
  ImGuiWindow *win = Headless::window("##recomp-runtime-ui");
  ASSERT_NE(win, nullptr);
  // "Resume" sits at the footer's right end: the footer (a line with its
  // spacing, plus 24 + 2) starts after the body; a separator, then the line.
  float w = 2 * 24 + ImGui::CalcTextSize("Resume").x;
  float footer_top = win->Pos.y + win->Size.y - 24 - (ImGui::GetTextLineHeightWithSpacing() + 26);
  // w is the button's width, the text plus 24 on each side, so going back half of it from the
  // padded right edge gives the button's middle.
  ImVec2 at(win->Pos.x + win->Size.x - 24 - w / 2,
            footer_top + 8 + 1 + 8 + ImGui::GetFrameHeight() / 2);
  imgui.click(m.ui.get(), at);
  EXPECT_FALSE(vezodo_runtime_ui_is_open(m.ui.get()));
  // Opening recorded 1 and the button's close recorded 0; showing the toast added no entry.
  EXPECT_EQ(m.host.open_changes, (std::vector<int>{1, 0}));
}

}  // namespace
