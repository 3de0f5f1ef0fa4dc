// The widgets that show a name whole (ui_base/imgui_shared.h), drawn
// headless: an ordinary name is drawn exactly as Dear ImGui draws it as a
// label, at the same place and size; a name holding "#", "##" or "###" is
// drawn to its end; the widget's ID is its ID text whole.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/launcher/headless_imgui.h"
#include "ui_base/imgui_shared.h"

namespace {

// What a widget left in its second frame: the window's vertices, the last item's rectangle and ID,
// and the text read back. It is held here because the next frame overwrites the draw list and the
// last item's data.
struct Drawn {
  std::vector<ImDrawVert> verts;
  ImRect item;
  ImGuiID id = 0;
  DrawnText text;
};

class WholeLabel : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_imgui_context(ImVec2(800, 600));
    // The mouse is parked outside the display so that no widget is hovered or clicked. A hover
    // colour would change the vertices that same() compares.
    ImGui::GetIO().MousePos = ImVec2(-100, -100);
  }
  void TearDown() override { ImGui::DestroyContext(); }
  // Two frames of body() (a combo or header settles in the first); what
  // the last one drew.
  static Drawn draw(const std::function<void()> &body) {
    Drawn d;
    for (int f = 0; f < 2; f++)
      headless_imgui_frame([&] {
        // The line above moves the widget off the window's start and gives the name a known
        // neighbour: the hash test looks for "above" with the name directly after it.
        ImGui::TextUnformatted("above");
        body();
        // Read straight after body(), since any item submitted later would replace LastItemData.
        d.item = GImGui->LastItemData.Rect;
        d.id = GImGui->LastItemData.ID;
      });
    const ImDrawList *dl = ImGui::FindWindowByName("##root")->DrawList;
    d.verts.assign(dl->VtxBuffer.begin(), dl->VtxBuffer.end());
    d.text = headless_imgui_drawn_text();
    return d;
  }
  // Compares exactly, with no tolerance, position, texture coordinate and colour alike. The sizes
  // are compared first so that the loop can index both lists.
  static bool same(const std::vector<ImDrawVert> &a, const std::vector<ImDrawVert> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
      if (a[i].pos.x != b[i].pos.x || a[i].pos.y != b[i].pos.y || a[i].uv.x != b[i].uv.x ||
          a[i].uv.y != b[i].uv.y || a[i].col != b[i].col)
        return false;
    return true;
  }
};

// Each widget beside Dear ImGui's own, given the name as a label.
struct Widget {
  const char *kind;
  std::function<void(const char *text)> whole, native;
};

// The table is built on the first call and shared. The checkbox values and the header flags are
// static because the lambdas capture nothing and run long after this call has returned.
const std::vector<Widget> &widgets() {
  static bool on = true, off = false;
  static const ImGuiTreeNodeFlags kHeader =
      ImGuiTreeNodeFlags_CollapsingHeader | ImGuiTreeNodeFlags_DefaultOpen;
  static const std::vector<Widget> kWidgets = {
      {"button", [](const char *t) { whole_label_button(t, "##b"); },
       [](const char *t) { ImGui::Button((std::string(t) + "##b").c_str()); }},
      {"sized button", [](const char *t) { whole_label_button(t, "##b", ImVec2(130, 0)); },
       [](const char *t) { ImGui::Button((std::string(t) + "##b").c_str(), ImVec2(130, 0)); }},
      {"filling button", [](const char *t) { whole_label_button(t, "##b", ImVec2(-1, 34)); },
       [](const char *t) { ImGui::Button((std::string(t) + "##b").c_str(), ImVec2(-1, 34)); }},
      {"selectable", [](const char *t) { whole_label_selectable(t, "##s", true); },
       [](const char *t) { ImGui::Selectable((std::string(t) + "##s").c_str(), true); }},
      {"tall selectable",
       [](const char *t) { whole_label_selectable(t, "##s", false, 0, ImVec2(0, 44)); },
       [](const char *t) {
         ImGui::Selectable((std::string(t) + "##s").c_str(), false, 0, ImVec2(0, 44));
       }},
      {"disabled selectable",
       [](const char *t) {
         whole_label_selectable(t, "##s", false, ImGuiSelectableFlags_Disabled);
       },
       [](const char *t) {
         ImGui::Selectable((std::string(t) + "##s").c_str(), false, ImGuiSelectableFlags_Disabled);
       }},
      {"ticked checkbox", [](const char *t) { whole_label_checkbox(t, "##c", &on); },
       [](const char *t) { ImGui::Checkbox((std::string(t) + "##c").c_str(), &on); }},
      {"checkbox", [](const char *t) { whole_label_checkbox(t, "##c", &off); },
       [](const char *t) { ImGui::Checkbox((std::string(t) + "##c").c_str(), &off); }},
      {"combo",
       [](const char *t) {
         // The width holds for the next item only, so both lambdas set it; otherwise the two
         // combos would differ in size.
         ImGui::SetNextItemWidth(200);
         // EndCombo() belongs only to a combo that reports itself open. With no click this one
         // stays closed.
         if (whole_label_combo("##combo", t)) ImGui::EndCombo();
       },
       [](const char *t) {
         ImGui::SetNextItemWidth(200);
         if (ImGui::BeginCombo("##combo", t)) ImGui::EndCombo();
       }},
      {"header", [](const char *t) { whole_label_header(ImGui::GetID("group"), t, kHeader); },
       [](const char *t) { ImGui::TreeNodeBehavior(ImGui::GetID("group"), kHeader, t); }},
  };
  return kWidgets;
}

TEST_F(WholeLabel, OrdinaryNamesAreDrawnAsDearImGuiDrawsTheirLabels) {
  // No name here holds "##", because Dear ImGui would stop drawing its own label there and the two
  // drawings could not match.
  for (const Widget &w : widgets())
    for (const char *text : {"Ctrl+A", "Keypad +", "Game.sfc", "Name\nfrom a package", ""}) {
      SCOPED_TRACE(std::string(w.kind) + ": " + text);
      const Drawn whole = draw([&] { w.whole(text); });
      const Drawn native = draw([&] { w.native(text); });
      EXPECT_TRUE(same(whole.verts, native.verts))
          << whole.text.chars << " / " << native.text.chars;
      // The rectangles are checked apart from the vertices, since an unselected selectable draws
      // no frame and could differ in extent unseen.
      EXPECT_EQ(whole.item.Min.x, native.item.Min.x);
      EXPECT_EQ(whole.item.Min.y, native.item.Min.y);
      EXPECT_EQ(whole.item.Max.x, native.item.Max.x);
      EXPECT_EQ(whole.item.Max.y, native.item.Max.y);
    }
}

TEST_F(WholeLabel, NamesWithHashesAreDrawnWhole) {
  for (const Widget &w : widgets())
    for (const char *text : {"#", "Ctrl+#", "Game##Hack.sfc", "a###k.sfc", "##", "x # y ## z"}) {
      SCOPED_TRACE(std::string(w.kind) + ": " + text);
      const Drawn d = draw([&] { w.whole(text); });
      // Checked against the text alone, as Dear ImGui's own button would show only "Game" for
      // "Game##Hack.sfc". Here the drawn text must hold "aboveGame##Hack.sfc".
      EXPECT_TRUE(d.text.has(std::string("above") + text)) << d.text.chars;
    }
}

// The ID is the ID text's own: Dear ImGui's ID for it when it holds no
// "###", and one of its own for each text that does.
TEST_F(WholeLabel, TheIdIsTheIdTextWhole) {
  const struct {
    const char *id;
    bool as_dear_imgui;
  } ids[] = {{"##hk", true}, {"##/games/Game##Hack.sfc", true}, {"##/games/a###k.sfc", false}};
  for (const auto &c : ids) {
    SCOPED_TRACE(c.id);
    ImGuiID expected = 0, button = 0, selectable = 0, checkbox = 0;
    bool v = false;
    headless_imgui_frame([&] {
      expected = ImGui::GetID(c.id);
      // ImHashData takes each byte up to the length, while Dear ImGui's string hash starts again
      // at "###". The seed is read in the same window, so both hash under the same ID stack.
      EXPECT_EQ(whole_id(c.id), ImHashData(c.id, strlen(c.id), ImGui::GetID("")));
      whole_label_button("x", c.id);
      button = GImGui->LastItemData.ID;
      whole_label_selectable("x", c.id, false);
      selectable = GImGui->LastItemData.ID;
      whole_label_checkbox("x", c.id, &v);
      checkbox = GImGui->LastItemData.ID;
      EXPECT_EQ(button, whole_id(c.id));
    });
    // Three kinds of widget share one ID text and must get one ID: neither the kind nor the label
    // "x" enters it.
    EXPECT_EQ(button, selectable);
    EXPECT_EQ(button, checkbox);
    EXPECT_EQ(button == expected, c.as_dear_imgui);
  }
  // Two paths that Dear ImGui's hash would take for one.
  ImGuiID a = 0, b = 0;
  // GetID() needs a current window, so the IDs are taken inside a frame. Dear ImGui hashes both
  // paths from "###k.sfc" on, which loses the a and the b that tell them apart.
  headless_imgui_frame([&] {
    a = whole_id("##/games/a###k.sfc");
    b = whole_id("##/games/b###k.sfc");
    EXPECT_EQ(ImGui::GetID("##/games/a###k.sfc"), ImGui::GetID("##/games/b###k.sfc"));
  });
  EXPECT_NE(a, b);
}

}  // namespace
