#include "launcher_ui/imgui_compat.h"

#include <algorithm>

#include <SDL.h>
#include <imgui_internal.h>

namespace {

bool s_have_pointer;
bool s_focus_shortcut;
float s_pointer_x, s_pointer_y;

}  // namespace

void launcher_imgui_note_event(const SDL_Event *e) {
  if ((e->type == SDL_KEYDOWN && e->key.keysym.scancode == SDL_SCANCODE_BACKSPACE) ||
      (e->type == SDL_CONTROLLERBUTTONDOWN && (e->cbutton.button == SDL_CONTROLLER_BUTTON_B ||
                                               e->cbutton.button == SDL_CONTROLLER_BUTTON_START)))
    s_focus_shortcut = true;
  // 1.86 starts with the focus highlight off and turns it on only for a
  // direction, so Space or the pad's A on the ringed PLAY did nothing until
  // an arrow was pressed. The press that activates turns it on too.
  bool activate =
      (e->type == SDL_KEYDOWN && !e->key.repeat && e->key.keysym.scancode == SDL_SCANCODE_SPACE) ||
      (e->type == SDL_CONTROLLERBUTTONDOWN && e->cbutton.button == SDL_CONTROLLER_BUTTON_A);
  if (activate && GImGui && GImGui->NavId != 0 && !GImGui->IO.WantTextInput)
    GImGui->NavDisableHighlight = false;
  if (e->type == SDL_MOUSEMOTION) {
    s_have_pointer = true;
    s_pointer_x = float(e->motion.x);
    s_pointer_y = float(e->motion.y);
  } else if (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP) {
    s_have_pointer = true;
    s_pointer_x = float(e->button.x);
    s_pointer_y = float(e->button.y);
  }
}

void launcher_imgui_after_platform_frame() {
  ImGuiIO &io = ImGui::GetIO();
  // The back end found no focused window to ask: the last pointer event
  // stands in.
  if (s_have_pointer && !ImGui::IsMousePosValid(&io.MousePos))
    io.MousePos = ImVec2(s_pointer_x, s_pointer_y);
}

#include <imgui_internal.h>

#include <cmath>

bool launcher_imgui_text_link(const char *label, ImU32 color) {
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  ImGui::TextUnformatted(label);
  ImGui::PopStyleColor();
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  bool hovered = ImGui::IsItemHovered();
  if (hovered) {
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, color, 1.0f);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return hovered && ImGui::IsMouseClicked(0);
}

// The delay newer releases use for tooltips.
void launcher_imgui_delayed_tooltip(const char *text, float width) {
  if (ImGui::IsItemHovered() && GImGui->HoveredIdTimer >= 0.5f)
    launcher_imgui_tooltip_wrapped(width, "%s", text);
}

void launcher_imgui_indeterminate_bar(ImVec2 size, float time_seconds) {
  ImVec2 p = ImGui::GetCursorScreenPos();
  if (size.x <= 0) size.x = ImGui::GetContentRegionAvail().x;
  ImGui::Dummy(size);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImGuiStyle &st = ImGui::GetStyle();
  dl->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), ImGui::GetColorU32(ImGuiCol_FrameBg),
                    st.FrameRounding);
  float phase = time_seconds - std::floor(time_seconds);
  float w = size.x * 0.3f;
  float x0 = p.x - w + phase * (size.x + w);
  float a = x0 < p.x ? p.x : x0, b = x0 + w > p.x + size.x ? p.x + size.x : x0 + w;
  if (b > a)
    dl->AddRectFilled(ImVec2(a, p.y), ImVec2(b, p.y + size.y),
                      ImGui::GetColorU32(ImGuiCol_PlotHistogram), st.FrameRounding);
}

namespace {

// Content heights measured at the end of each auto-height child, by its id
// in the parent window.
ImGuiStorage s_auto_heights;
ImGuiID s_auto_stack[8];
float s_auto_min[8];
int s_auto_depth;

}  // namespace

bool launcher_imgui_begin_auto_child(const char *id, float width, bool border,
                                     ImGuiWindowFlags flags, float min_h) {
  ImGuiID key = ImGui::GetID(id);
  float h = std::max(min_h, s_auto_heights.GetFloat(key, 0.0f));
  if (s_auto_depth < 8) s_auto_stack[s_auto_depth] = key, s_auto_min[s_auto_depth] = min_h;
  s_auto_depth++;
  return ImGui::BeginChild(
      id, ImVec2(width, h > 0 ? h : 1.0f), border,
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | flags);
}

namespace {

// Whether a child window had stops when it was last in view, by its id; one
// never seen counts as having them.
ImGuiStorage s_child_stops;
// The focused child and its height when last seen.
ImGuiID s_focused;
float s_focused_h;

}  // namespace

void launcher_imgui_end_child() {
  ImGuiContext &g = *GImGui;
  const ImGuiWindow *child = g.CurrentWindow;
  const ImGuiID id = child->ChildId;
  const bool skipped = child->SkipItems;
  bool stand_in = false;
  // EndChild makes the child a stop when it had stops the frame before.
  if (!(child->Flags & ImGuiWindowFlags_NavFlattened) && child->DC.NavLayersActiveMask == 0 &&
      !child->DC.NavHasScroll) {
    // Skipped, the child says nothing of its stops: what it had in view
    // counts. Back in view, it has its stops from this frame on.
    stand_in = skipped ? s_child_stops.GetBool(id, true) : child->DC.NavLayersActiveMaskNext != 0;
  }
  if (!skipped)
    s_child_stops.SetBool(id, child->DC.NavLayersActiveMaskNext != 0 || child->DC.NavHasScroll);
  ImGui::EndChild();
  const ImRect bb = g.LastItemData.Rect;
  if (stand_in) ImGui::ItemAdd(bb, id);
  if (g.NavId != id) {
    if (s_focused == id) s_focused = 0;
    return;
  }
  // The focus came to it (the first stop of a window entered is not brought
  // into view by 1.86), or it grew once drawn (a child never in view has no
  // height yet): the whole child into view, once each time.
  const bool came = s_focused != id;
  if ((came && skipped) || (!came && bb.GetHeight() != s_focused_h))
    ImGui::ScrollToRect(g.CurrentWindow, bb);
  s_focused = id;
  s_focused_h = bb.GetHeight();
}

void launcher_imgui_end_auto_child() {
  // The cursor stands below the last item: the content's height, whatever
  // height the child had this frame, with the child's own padding (none
  // without a border). A child that skipped its items measured nothing.
  const ImGuiWindow *w = ImGui::GetCurrentWindow();
  float content = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + w->WindowPadding.y;
  bool measured = !w->SkipItems;
  const float used = w->Size.y;
  launcher_imgui_end_child();
  s_auto_depth--;
  if (!measured || s_auto_depth < 0 || s_auto_depth >= 8) return;
  s_auto_heights.SetFloat(s_auto_stack[s_auto_depth], content);
  // What follows in the parent stands where it will stand next frame, when
  // the child has the height it measured: nested children settle together.
  const float grow = std::max(s_auto_min[s_auto_depth], content) - used;
  if (grow <= 0) return;
  ImGuiWindow *parent = ImGui::GetCurrentWindow();
  parent->DC.CursorPos.y += grow;
  parent->DC.PrevLineSize.y += grow;
  parent->DC.CursorMaxPos.y =
      std::max(parent->DC.CursorMaxPos.y, parent->DC.CursorPos.y - ImGui::GetStyle().ItemSpacing.y);
}

bool launcher_imgui_take_focus_shortcut() {
  bool v = s_focus_shortcut;
  s_focus_shortcut = false;
  return v;
}

void launcher_imgui_focus_last_item() {
  ImGuiContext &g = *GImGui;
  ImGui::SetFocusID(g.LastItemData.ID, g.CurrentWindow);
  g.NavDisableHighlight = false;
  g.NavDisableMouseHover = g.NavMousePosDirty = true;
}
