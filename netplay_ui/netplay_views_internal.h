// Drawing helpers and page state shared by the netplay views' files.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/launcher_util.h"
#include "netplay_ui/netplay_pages.h"
#include "netplay_ui/netplay_shared.h"
#include "netplay_ui/netplay_views.h"
#include "ui_base/emoji_raster.h"
#include "ui_base/imgui_shared.h"
#include "ui_base/launcher_emoji.h"

namespace np_views {

inline double (*s_clock)() = nullptr;
inline double quiet_signin_since;
inline double s_swap_decline_until;
inline float s_lobby_seats_height;  // what the narrow seats column held last frame
inline u8 g_lobby_settings_synced;
inline std::string s_lobby_files_seen;
inline bool s_lobby_files_open;
inline char host_create_status[160];
inline const NetplayPickers *s_pickers;
inline void (*s_note_item)(const char *name);

// Names the last item for the launcher's scripted driver.
inline void note_np_item(const char *name) {
  if (s_note_item) s_note_item(name);
}

inline double now() {
  return s_clock ? s_clock() : ImGui::GetTime();
}

inline ImVec4 col(const LauncherColor &c, float alpha = 1.0f) {
  return ImVec4(c.r, c.g, c.b, c.a * alpha);
}

inline ImU32 ucol(const LauncherColor &c, float alpha = 1.0f) {
  return ImGui::GetColorU32(col(c, alpha));
}

inline const char *t(const char *text) {
  return launcher_i18n_text(text);
}

inline void text_in(const LauncherColor &c, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, col(c));
  ImGui::TextUnformatted(t(text));
  ImGui::PopStyleColor();
}

inline void wrapped_in(const LauncherColor &c, const char *text, float width) {
  ImGui::PushStyleColor(ImGuiCol_Text, col(c));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(t(text));
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// Where a line drawn in the current window would leave the launcher window
// (in the current window's own coordinates): a note or tooltip drawn with it
// stays on one line up to there and wraps only beyond it.
inline float window_edge_wrap_pos() {
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  return vp->Pos.x + vp->Size.x - ImGui::GetWindowPos().x - ImGui::GetStyle().WindowPadding.x;
}

inline void edge_wrapped_in(const LauncherColor &c, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, col(c));
  ImGui::PushTextWrapPos(window_edge_wrap_pos());
  ImGui::TextUnformatted(t(text));
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// Names, chat and lobby texts come from other players: never looked up as
// launcher strings, and drawn with their emoji in colour.
inline void emoji_in(const LauncherColor &c, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, col(c));
  emoji_text_unformatted(text);
  ImGui::PopStyleColor();
}

// The pages' tooltips, the launcher's (they wrap at the window's edge), shown
// also while the control is disabled.
inline void emoji_tooltip(const char *text) {
  if (text && *text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    launcher_imgui_tooltip("%s", emoji_display_string(text).c_str());
}

inline void tooltip(const char *text) {
  if (text && *text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    launcher_imgui_tooltip("%s", t(text));
}

// The same wrapped at `width` where the page names one (still within the
// window).
inline void tooltip_wrapped(float width, const char *text) {
  if (text && *text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    launcher_imgui_tooltip_wrapped(width, "%s", t(text));
}

inline void eyebrow(const LauncherTheme *th, const char *text) {
  text_in(th->link, text);
}

// Country marker, then a 6-unit gap: the colour flag (the two regional
// indicator letters through the emoji glyphs) where a colour emoji font or the
// flag sheet can draw it, else the two letters in brackets.
inline void country_flag(const LauncherTheme *th, const char *code) {
  char letters[3];
  if (!np_country_letters(code, letters)) return;
  if (!vezodo_emoji_backend_available() && !vezodo_emoji_flags_has(letters[0], letters[1])) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(th->text_dim));
    ImGui::Text("[%s]", letters);
    ImGui::PopStyleColor();
  } else {
    // U+1F1E6 + (letter - 'A'), four UTF-8 bytes each: F0 9F 87 A6+n.
    char flag[9];
    for (int i = 0; i < 2; i++) {
      flag[4 * i] = char(0xF0);
      flag[4 * i + 1] = char(0x9F);
      flag[4 * i + 2] = char(0x87);
      flag[4 * i + 3] = char(0xA6 + (letters[i] - 'A'));
    }
    flag[8] = 0;
    emoji_text_unformatted(flag);
    if (ImGui::IsItemHovered()) launcher_imgui_tooltip("%s", letters);
  }
  ImGui::SameLine(0, 6);
}

inline void display_combo(LauncherModel *m) {
  if (m->desc.netplay_room_count <= 1 || !m->desc.netplay_room_list) return;
  ImGui::SetNextItemWidth(200);
  int &v = m->settings.netplay_room;
  const char *preview =
      v >= 0 && v < m->desc.netplay_room_count ? m->desc.netplay_room_list[v] : "";
  bool open = ImGui::BeginCombo(t("Your display##netplay_view"), preview);
  note_np_item("np_display");
  if (open) {
    for (int i = 0; i < m->desc.netplay_room_count; i++)
      if (ImGui::Selectable(m->desc.netplay_room_list[i], i == v)) v = i;
    ImGui::EndCombo();
  }
  tooltip("Only changes your view. Other players can use a different size.");
  ImGui::Spacing();
}

inline bool mode_card(const LauncherTheme *th, const char *id, const char *title,
                      const char *description, float width, bool primary, bool enabled) {
  ImGui::PushID(id);
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::BeginDisabled(!enabled);
  bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 150));
  ImGui::EndDisabled();
  // The face lights for the pointer or the focus; the 2-unit border is the
  // pointer's alone.
  const bool hovered = enabled && ImGui::IsItemHovered();
  const bool hot = hovered || (enabled && ImGui::IsItemFocused());
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImVec2 q(p.x + width, p.y + 150);
  dl->AddRectFilled(p, q, ucol(hot ? th->panel_hover : th->panel), 10);
  dl->AddRect(p, q, ucol(hovered ? (primary ? th->accent : th->focus) : th->border), 10, 0,
              hovered ? 2.0f : 1.0f);
  dl->AddText(ImVec2(p.x + 20, p.y + 18), ucol(primary ? th->link : th->text), t(title));
  // The description wraps 48 pixels before the card's right edge.
  dl->AddText(nullptr, 0, ImVec2(p.x + 20, p.y + 50), ucol(th->text_dim), t(description), nullptr,
              width - 20 - 48);
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + 164));
  ImGui::PopID();
  return clicked;
}

inline void centred_modal(const char *name, float width) {
  ImVec2 c = ImGui::GetMainViewport()->GetCenter();
  ImGui::SetNextWindowPos(c, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0));
  (void)name;
}

inline void copyable_readonly(const LauncherTheme *th, const char *id, char *text, size_t size,
                              float width) {
  LauncherColor c = th->control;
  c.r *= 0.65f;
  c.g *= 0.65f;
  c.b *= 0.65f;
  ImGui::PushStyleColor(ImGuiCol_FrameBg, col(c));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, col(c));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, col(c));
  ImGui::PushStyleColor(ImGuiCol_Text, col(th->text_dim));
  ImGui::SetNextItemWidth(width);
  ImGui::InputText(id, text, size, ImGuiInputTextFlags_ReadOnly);
  ImGui::PopStyleColor(4);
}

}  // namespace np_views

using namespace np_views;
