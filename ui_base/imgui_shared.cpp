#include "ui_base/imgui_shared.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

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

// Dear ImGui's clipped label drawing, without its cut at "##".
void draw_whole_text(ImDrawList *dl, ImVec2 min, ImVec2 max, const char *text, const ImVec2 &size,
                     ImVec2 align, const ImRect *clip) {
  if (text && *text)
    ImGui::RenderTextClippedEx(dl, min, max, text, text + strlen(text), &size, align, clip);
}

ImVec2 text_size(const char *text) {
  return ImGui::CalcTextSize(text ? text : "", nullptr, false);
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

ImGuiID whole_id(const char *id) {
  const ImGuiID whole = ImHashData(id, strlen(id), ImGui::GetCurrentWindow()->IDStack.back());
  ImGui::KeepAliveID(whole);
  return whole;
}

namespace {

// The widgets below get the empty label under the pushed ID: Dear ImGui
// hashes an empty label to the ID on top of the stack, so the widget's ID is
// whole_id(id) itself.
void push_whole_id(const char *id) {
  ImGui::PushOverrideID(whole_id(id));
}

}  // namespace

bool whole_label_button(const char *text, const char *id, ImVec2 size) {
  if (ImGui::GetCurrentWindow()->SkipItems) return false;
  const ImGuiStyle &style = ImGui::GetStyle();
  const ImVec2 ts = text_size(text);
  const ImVec2 pad = style.FramePadding;
  if (size.x == 0) size.x = ts.x + 2 * pad.x;
  if (size.y == 0) size.y = ts.y + 2 * pad.y;
  push_whole_id(id);
  const bool pressed = ImGui::Button("", size);
  ImGui::PopID();
  if (ImGui::IsItemVisible()) {
    const ImRect bb(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    draw_whole_text(ImGui::GetWindowDrawList(), ImVec2(bb.Min.x + pad.x, bb.Min.y + pad.y),
                    ImVec2(bb.Max.x - pad.x, bb.Max.y - pad.y), text, ts, style.ButtonTextAlign,
                    &bb);
  }
  return pressed;
}

bool whole_label_selectable(const char *text, const char *id, bool selected,
                            ImGuiSelectableFlags flags, ImVec2 size) {
  ImGuiWindow *w = ImGui::GetCurrentWindow();
  if (w->SkipItems) return false;
  const ImGuiStyle &style = ImGui::GetStyle();
  const ImVec2 ts = text_size(text);
  // Laid out as wide and tall as the text, as its label would make it, and
  // still spanning the line when no width is given.
  const ImVec2 laid(size.x != 0 ? size.x : ts.x, size.y != 0 ? size.y : ts.y);
  if (size.x == 0) flags |= ImGuiSelectableFlags_SpanAvailWidth;
  const ImVec2 text_min(w->DC.CursorPos.x, w->DC.CursorPos.y + w->DC.CurrLineTextBaseOffset);
  push_whole_id(id);
  const bool pressed = ImGui::Selectable("", selected, flags, laid);
  ImGui::PopID();
  if (!ImGui::IsItemVisible()) return pressed;
  // The row reaches past the line's end when the text does, as with a label.
  ImRect bb(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  float right = 0;
  if (!(flags & int(ImGuiSelectableFlags_NoPadWithHalfSpacing)) &&
      !(flags & ImGuiSelectableFlags_SpanAllColumns))
    right = style.ItemSpacing.x - IM_FLOOR(style.ItemSpacing.x * 0.5f);
  bb.Max.x = std::max(bb.Max.x, text_min.x + laid.x + right);
  const bool dim = (flags & ImGuiSelectableFlags_Disabled) != 0;
  if (dim) ImGui::BeginDisabled();
  draw_whole_text(w->DrawList, text_min, ImVec2(bb.Max.x - right, text_min.y + laid.y), text, ts,
                  style.SelectableTextAlign, &bb);
  if (dim) ImGui::EndDisabled();
  return pressed;
}

// Dear ImGui's checkbox as its 1.86 draws one (no mixed state): the box and
// the text after it are one item.
bool whole_label_checkbox(const char *text, const char *id, bool *v) {
  ImGuiWindow *w = ImGui::GetCurrentWindow();
  if (w->SkipItems) return false;
  const ImGuiStyle &style = ImGui::GetStyle();
  const ImGuiID item = whole_id(id);
  const ImVec2 ts = text_size(text);
  const float square = ImGui::GetFrameHeight();
  const ImVec2 pos = w->DC.CursorPos;
  const float text_w = ts.x > 0 ? style.ItemInnerSpacing.x + ts.x : 0;
  const ImRect total(pos, ImVec2(pos.x + square + text_w, pos.y + ts.y + 2 * style.FramePadding.y));
  ImGui::ItemSize(total, style.FramePadding.y);
  if (!ImGui::ItemAdd(total, item)) return false;
  bool hovered = false, held = false;
  const bool pressed = ImGui::ButtonBehavior(total, item, &hovered, &held);
  if (pressed) {
    *v = !*v;
    ImGui::MarkItemEdited(item);
  }
  const ImRect check(pos, ImVec2(pos.x + square, pos.y + square));
  ImGui::RenderNavHighlight(total, item);
  const ImGuiCol frame = held && hovered ? ImGuiCol_FrameBgActive
                         : hovered       ? ImGuiCol_FrameBgHovered
                                         : ImGuiCol_FrameBg;
  ImGui::RenderFrame(check.Min, check.Max, ImGui::GetColorU32(frame), true, style.FrameRounding);
  if (*v) {
    const float pad = std::max(1.0f, IM_FLOOR(square / 6.0f));
    ImGui::RenderCheckMark(w->DrawList, ImVec2(check.Min.x + pad, check.Min.y + pad),
                           ImGui::GetColorU32(ImGuiCol_CheckMark), square - pad * 2.0f);
  }
  if (ts.x > 0)
    ImGui::RenderText(
        ImVec2(check.Max.x + style.ItemInnerSpacing.x, check.Min.y + style.FramePadding.y), text,
        nullptr, false);
  return pressed;
}

bool whole_label_combo(const char *label, const char *preview, ImGuiComboFlags flags) {
  ImGuiWindow *w = ImGui::GetCurrentWindow();
  ImGuiComboPreviewData &face = GImGui->ComboPreviewData;
  // Left empty when the combo is not drawn (scrolled out of view).
  face.PreviewRect = ImRect();
  const bool open = ImGui::BeginCombo(label, nullptr, flags | ImGuiComboFlags_CustomPreview);
  const ImRect r = face.PreviewRect;
  if (r.GetWidth() > 0 && !(flags & ImGuiComboFlags_NoPreview)) {
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    draw_whole_text(w->DrawList, ImVec2(r.Min.x + pad.x, r.Min.y + pad.y), r.Max, preview,
                    text_size(preview), ImVec2(0, 0), nullptr);
  }
  return open;
}

bool whole_label_header(ImGuiID id, const char *text, ImGuiTreeNodeFlags flags) {
  ImGuiWindow *w = ImGui::GetCurrentWindow();
  if (w->SkipItems) return false;
  const ImGuiStyle &style = ImGui::GetStyle();
  flags |= ImGuiTreeNodeFlags_CollapsingHeader;
  if (!text) text = "";
  // The node takes its ID apart from its label: Dear ImGui draws a label
  // whole unless it holds "##". One that does gets no label, and is drawn
  // over the node (on one line).
  if (!strstr(text, "##")) return ImGui::TreeNodeBehavior(id, flags, text, text + strlen(text));
  // Where a framed tree node puts its label: after the arrow.
  const ImVec2 text_min(
      w->DC.CursorPos.x + ImGui::GetFontSize() + style.FramePadding.x * 3,
      w->DC.CursorPos.y + std::max(style.FramePadding.y, w->DC.CurrLineTextBaseOffset));
  const bool open = ImGui::TreeNodeBehavior(id, flags, "");
  if (ImGui::IsItemVisible())
    draw_whole_text(w->DrawList, text_min, ImGui::GetItemRectMax(), text, text_size(text),
                    ImVec2(0, 0), nullptr);
  return open;
}
