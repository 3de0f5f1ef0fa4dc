#include "ui_base/imgui_shared.h"

#include <algorithm>
#include <cstdarg>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

void vertical_gap(float h) {
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + h);
}

namespace {

bool s_pointer_inside, s_pointer_moved_last;

// A tooltip wrapped at `width` units, never past the window's edge: the
// room once the tooltip's own padding and a margin to the window's edges
// are taken off.
void tooltip_wrapped(float width, const char *fmt, va_list ap) {
  if (!launcher_imgui_pointer_owns_hover()) return;
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  const ImGuiStyle &style = ImGui::GetStyle();
  const float room = vp->Size.x - 2 * (style.WindowPadding.x + style.DisplaySafeAreaPadding.x + 4);
  const float wrap = std::max(40.0f, width > 0 ? std::min(width, room) : room);
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  ImGui::TextWrappedV(fmt, ap);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

}  // namespace

void launcher_imgui_note_hover_source(const SDL_Event *e) {
  if (!e) {
    s_pointer_inside = s_pointer_moved_last = false;
  } else if (e->type == SDL_MOUSEMOTION) {
    s_pointer_inside = s_pointer_moved_last = true;
  } else if (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_LEAVE) {
    s_pointer_inside = false;
  } else if (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_ENTER) {
    s_pointer_inside = true;
  } else if (e->type == SDL_KEYDOWN || e->type == SDL_CONTROLLERBUTTONDOWN) {
    s_pointer_moved_last = false;
  }
}

bool launcher_imgui_pointer_owns_hover() {
  return s_pointer_inside && s_pointer_moved_last;
}

void launcher_imgui_tooltip(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  tooltip_wrapped(0, fmt, ap);
  va_end(ap);
}

void launcher_imgui_tooltip_wrapped(float width, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  tooltip_wrapped(width, fmt, ap);
  va_end(ap);
}

void open_modal_in_turn(const char *name, bool asked) {
  if (asked && !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) ImGui::OpenPopup(name);
}

void close_modal_not_asked(const char *name) {
  ImGuiContext &g = *GImGui;
  const int level = g.BeginPopupStack.Size;
  if (level < g.OpenPopupStack.Size && g.OpenPopupStack[level].PopupId == ImGui::GetID(name))
    ImGui::ClosePopupToLevel(level, true);
}

void modal_in_turn(const char *name, bool asked) {
  if (asked)
    open_modal_in_turn(name, true);
  else
    close_modal_not_asked(name);
}
