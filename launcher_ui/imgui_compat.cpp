#include "launcher_ui/imgui_compat.h"

#include <SDL.h>

namespace {

bool s_have_pointer;
float s_pointer_x, s_pointer_y;

}  // namespace

void launcher_imgui_note_event(const SDL_Event *e) {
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
#include <cstring>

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
void launcher_imgui_delayed_tooltip(const char *text) {
  if (ImGui::IsItemHovered() && GImGui->HoveredIdTimer >= 0.5f)
    ImGui::SetTooltip("%s", text);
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

bool launcher_imgui_begin_auto_child(const char *id, float width, bool border) {
  float h = ImGui::GetStateStorage()->GetFloat(ImGui::GetID(id), 0.0f);
  return ImGui::BeginChild(id, ImVec2(width, h > 0 ? h : 1.0f), border,
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}

void launcher_imgui_end_auto_child() {
  ImGuiWindow *w = ImGui::GetCurrentWindow();
  float content = w->ContentSize.y + w->WindowPadding.y * 2;
  ImGui::EndChild();
  // EndChild submits the child as an item whose id is the one asked above.
  ImGui::GetStateStorage()->SetFloat(ImGui::GetItemID(), content);
}

void launcher_imgui_bmp_text(const char *in, char *out, size_t out_size) {
  if (!out || !out_size) return;
  size_t o = 0;
  const unsigned char *s = reinterpret_cast<const unsigned char *>(in ? in : "");
  while (*s && o + 4 < out_size) {
    if ((*s & 0xF8) == 0xF0 && s[1] && s[2] && s[3]) {
      memcpy(out + o, "\xEF\xBF\xBD", 3);
      o += 3;
      s += 4;
    } else {
      out[o++] = char(*s++);
    }
  }
  out[o] = 0;
}
