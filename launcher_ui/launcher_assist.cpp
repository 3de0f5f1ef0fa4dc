// The assist tools page and the shortcut bindings: the host's global
// shortcuts (fast-forward and the like) bound to one key and one gamepad
// input or chord each, and the texts of gamepad binding codes that the
// binding tables share.
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_keys.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_info.h"
#include "launcher/launcher_util.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_controllers.h"
#include "launcher_ui/launcher_kit.h"
#include "launcher_ui/launcher_screens.h"

namespace {

// Null at any step (no model, no profile, no id) gives false, so callers can pass a bare model;
// the comparison is exact and case-sensitive.
bool is_profile(const LauncherModel *m, const char *id) {
  return m && m->system_profile && m->system_profile->id && !strcmp(m->system_profile->id, id);
}

// A single input, not a chord: psx shortcuts fire with Select held.
bool single_input(int code) {
  // Codes from 1 to 99 are buttons and 100 to 999 axis directions, both one input; zero or less
  // means unbound, and 1000 and up hold a chord's button mask.
  return code >= 1 && code <= 999;
}

// size is that of the whole buffer, not of the room left, and buf must already end in a NUL. Text
// that does not fit is cut and still terminated; a full buffer stays as it is, and the test keeps
// size - used from wrapping.
void append(char *buf, size_t size, const char *text) {
  size_t used = strlen(buf);
  if (used + 1 < size) snprintf(buf + used, size - used, "%s", text);
}

// A code of zero or less and a code without a name both read "(unbound)", so the button never has
// an empty label.
void key_name(int code, char *out, size_t size) {
  const char *name = code > 0 ? launcher_scancode_name(code) : "";
  snprintf(out, size, "%s", name && *name ? name : "(unbound)");
}

// A true result is what allows indexing assist_list from 0 to assist_count - 1; shortcut_label
// copes with a null entry but not with a null list.
bool shortcuts_present(const LauncherModel *m) {
  return m && m->desc.assist_count > 0 && m->desc.assist_list;
}

const char *shortcut_label(const LauncherModel *m, int i) {
  const char *s = m->desc.assist_list[i];
  return s ? s : "";
}

// Shortcut capture of row i: pad (true) or key (false).
bool shortcut_listening(const LauncherModel *m, int i, bool pad) {
  // The row number alone would not do: capture_assist tells a shortcut capture from others that
  // use the same index field. capture_pad is reduced to a bool before it is compared with pad.
  return m->capture_active && m->capture_assist && m->capture_index == i &&
         (m->capture_pad != 0) == pad;
}

// The label changes between a binding's name and the waiting text, so the widget's id is passed
// apart from it, as "##key" or "##pad". Those repeat in each row, so the caller must have pushed
// the row number as an id. listening does not change in here, which keeps the colour push and pop
// paired.
bool shortcut_button(const char *label, bool listening, const char *id, float w) {
  char b[32];
  snprintf(b, sizeof b, "##%s", id);
  if (listening) ImGui::PushStyleColor(ImGuiCol_Button, col(g_th->accent));
  bool pressed = whole_label_button(label, b, ImVec2(w, 0));
  if (listening) ImGui::PopStyleColor();
  return pressed;
}

// On the psx profile a lone input is shown with the Select it needs: "l1" becomes "select + l1".
// Chords and unbound codes keep their plain text there, as all codes do on other profiles.
void pad_cell_text(const LauncherModel *m, int code, char *out, size_t size) {
  char text[96];
  settings_pad_label(code, text, sizeof text);
  if (is_profile(m, "psx") && single_input(code))
    snprintf(out, size, "select + %s", text);
  else
    snprintf(out, size, "%s", text);
}

// One row of a shortcut table: label, key button, and the pad button when
// the column is shown. w is the buttons' width (negative fills the cell).
void shortcut_row(LauncherModel *m, int i, bool pad_column, float w, const char *key_wait,
                  const char *pad_wait) {
  // Keeps the key and pad buttons of one row apart from those of the next, whose ids are the same
  // strings.
  ImGui::PushID(i);
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(shortcut_label(m, i));
  ImGui::TableNextColumn();
  char label[112];
  // Read before the button is drawn, so a press handled below changes the text and colour of this
  // cell from the next frame on.
  bool key_listen = shortcut_listening(m, i, false);
  if (key_listen)
    snprintf(label, sizeof label, "%s", t(key_wait));
  else
    key_name(m->settings.assist_keys[i], label, sizeof label);
  // The last argument picks what is captured, 0 for the key and 1 for the pad, in line with the
  // test in shortcut_listening.
  if (shortcut_button(label, key_listen, "key", w)) launcher_model_begin_assist_capture(m, i, 0);
  char id[32];
  snprintf(id, sizeof id, "assist_key%d", i);
  note_item(id);
  if (pad_column) {
    ImGui::TableNextColumn();
    bool pad_listen = shortcut_listening(m, i, true);
    if (pad_listen)
      snprintf(label, sizeof label, "%s", t(pad_wait));
    else
      pad_cell_text(m, m->settings.assist_pads[i], label, sizeof label);
    if (shortcut_button(label, pad_listen, "pad", w)) launcher_model_begin_assist_capture(m, i, 1);
    snprintf(id, sizeof id, "assist_pad%d", i);
    note_item(id);
  }
  ImGui::PopID();
}

// Meant for when assist_pad_column_available returned false. Source 2 is a gamepad, so the column
// can then be missing only because no listed pad matched; any other source means that no gamepad
// was chosen.
void hidden_pad_note(const LauncherModel *m) {
  ImGui::TextColored(col(g_th->text_dim), "%s",
                     t(m->settings.Source[0] == 2
                           ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                           : "Controller shortcuts hidden: set Player 1's input source to a "
                             "gamepad."));
}

bool shortcut_capture_running(const LauncherModel *m) {
  return m->capture_active && m->capture_assist;
}

void listening_line() {
  ImGui::TextColored(col(g_th->warn), "%s", t("Listening... (Esc cancels, Backspace unbinds)"));
}

}  // namespace

// Never returns null or an empty string: a negative number or a button without a name gives
// "button". Names found in the table are swapped for the shown ones ("leftshoulder" becomes "l1"),
// and the rest pass through unchanged. It affects display only, not the stored codes.
const char *settings_pad_button_label(int button) {
  const char *s = button >= 0 ? launcher_pad_button_string(button) : "";
  if (!s || !*s) return "button";
  static const struct {
    const char *sdl, *shown;
  } kRenames[] = {{"back", "select"},
                  {"leftstick", "l3"},
                  {"rightstick", "r3"},
                  {"leftshoulder", "l1"},
                  {"rightshoulder", "r1"}};
  for (const auto &r : kRenames)
    if (!strcmp(s, r.sdl)) return r.shown;
  return s;
}

// Turns a binding code into text by its range: unbound, button, axis direction or chord. The text
// is built in a local buffer and copied at the end, so a small buf gets a cut but terminated
// string; a null or zero-sized one is left alone.
void settings_pad_label(int code, char *buf, size_t size) {
  if (!buf || size == 0) return;
  char text[96] = "";
  if (code <= 0) {
    snprintf(text, sizeof text, "(unbound)");
  } else if (code < 100) {
    // Button codes are stored one higher than the button number, which leaves 0 free for unbound:
    // code 1 is button 0.
    snprintf(text, sizeof text, "%s", settings_pad_button_label(code - 1));
  } else if (code < 1000) {
    // Each axis takes two codes from 100 on, even for the negative direction and odd for the
    // positive. Code 103 gives 103 / 2 - 50 = 1 and is odd, so it is axis 1 with "+"; code 102 is
    // the same axis with "-".
    const char *axis = launcher_pad_axis_string(code / 2 - 50);
    snprintf(text, sizeof text, "%s%c", axis && *axis ? axis : "axis", (code & 1) ? '+' : '-');
  } else {
    // Bit i of the mask stands for button i: code 1005 leaves mask 5, bits 0 and 2, so the names
    // of buttons 0 and 2 are joined by " + ", lowest number first.
    u32 mask = u32(code - 1000);
    for (int i = 0; i < 32; i++) {
      if (!(mask & (1u << i))) continue;
      if (text[0]) append(text, sizeof text, " + ");
      append(text, sizeof text, settings_pad_button_label(i));
    }
    // Code 1000 has an empty mask and names no button, so it reads as unbound too.
    if (!text[0]) snprintf(text, sizeof text, "(unbound)");
  }
  snprintf(buf, size, "%s", text);
}

// Only the psx profile can hide the column; a missing model or profile shows it. On psx, player
// 1's source must be a gamepad and one of the listed pads must match it, by instance id or by
// GUID. An id of 0 and an empty GUID count as not set and match nothing.
bool assist_pad_column_available(const LauncherModel *m) {
  if (!m || !m->system_profile || !is_profile(m, "psx")) return true;
  if (m->settings.Source[0] != 2) return false;
  u32 id = u32(m->pad_instance[0]);
  const char *guid = m->settings.Guid[0];
  for (int i = 0; i < g_pad_count; i++) {
    if (id != 0 && g_pads[i].id == id) return true;
    if (guid[0] && !strcmp(g_pads[i].guid, guid)) return true;
  }
  return false;
}

// One single-input binding is enough for the hint, which is drawn once however many rows have one;
// chords and unbound rows do not call for it.
void draw_assist_pad_chord_hint(LauncherModel *m) {
  if (!is_profile(m, "psx") || !shortcuts_present(m)) return;
  for (int i = 0; i < m->desc.assist_count; i++)
    if (single_input(m->settings.assist_pads[i])) {
      ImGui::TextColored(col(g_th->text_dim), "%s",
                         t("Single-button shortcuts fire with Select held; capture two buttons "
                           "together for a chord without Select."));
      return;
    }
}

void draw_assist_tools(LauncherModel *m) {
  begin_panel("assist_tools_page", ImGui::GetContentRegionAvail().x);
  eyebrow_tracked("ASSIST TOOLS / CHEATS");
  bool on = m->settings.assist_on != 0;
  if (ImGui::Checkbox(t("Enable Assist Tools / Cheats"), &on)) m->settings.assist_on = on;
  note_item("assist_enable");
  vertical_gap(6);
  ImGui::PushStyleColor(ImGuiCol_Text, col(g_th->text_dim));
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(m->desc.assist_text && *m->desc.assist_text
                             ? m->desc.assist_text
                             : t("This optional host mode enables game-specific convenience "
                                 "features. The game window should disclose when it is active."));
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  // Here assist_number is the speed itself in whole steps. With a limit of 2 or more it counts
  // fractions of 1x, and draw_assist_shortcut_section draws the speed controls instead.
  if (m->desc.assist_limit < 2 && m->desc.assist_min < m->desc.assist_max) {
    vertical_gap(8);
    ImGui::TextColored(col(g_th->link), "%s", t("FAST-FORWARD SPEED"));
    ImGui::TextColored(col(g_th->text_dim), "%s",
                       t("Target emulation speed while Fast-forward is held or latched."));
    ImGui::SetNextItemWidth(360);
    int v = m->settings.assist_number;
    // AlwaysClamp holds a number typed into the slider with Ctrl+click to the range as well, not
    // just a dragged one.
    if (ImGui::SliderInt("##assist_fast_forward_speed", &v, m->desc.assist_min, m->desc.assist_max,
                         "%dx", ImGuiSliderFlags_AlwaysClamp))
      m->settings.assist_number = v;
  }
  if (m->desc.host_keeps_bindings) {
    vertical_gap(8);
    if (shortcuts_present(m)) {
      bool assist = m->desc.offers_assist != 0;
      ImGui::TextColored(col(g_th->link), "%s", t(assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
      ImGui::TextColored(col(g_th->text_dim), "%s",
                         t(assist ? "Global controls; they only operate while Assist Tools is "
                                    "enabled."
                                  : "Press a controller button or chord."));
      // Asked once per frame and reused, so the column count, the headers, the rows and the note
      // below the table agree.
      bool pad_column = assist_pad_column_available(m);
      if (ImGui::BeginTable("assist_binds", pad_column ? 3 : 2,
                            ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(t("Action"), ImGuiTableColumnFlags_WidthFixed, 150);
        ImGui::TableSetupColumn(t("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180);
        if (pad_column)
          ImGui::TableSetupColumn(t("Controller"), ImGuiTableColumnFlags_WidthFixed, 180);
        ImGui::TableHeadersRow();
        for (int i = 0; i < m->desc.assist_count; i++)
          shortcut_row(m, i, pad_column, 170, "[ press a key... ]", "[ press a button... ]");
        ImGui::EndTable();
      }
      if (pad_column)
        draw_assist_pad_chord_hint(m);
      else
        hidden_pad_note(m);
      if (ImGui::Button(t(assist ? "Reset Assist Controls" : "Reset Host Shortcuts")))
        launcher_model_reset_assist_bindings(m);
      note_item("assist_reset");
      if (shortcut_capture_running(m)) listening_line();
    }
  }
  end_panel();
}

void draw_assist_shortcut_section(LauncherModel *m) {
  if (!shortcuts_present(m)) return;
  bool assist = m->desc.offers_assist != 0;
  ImGui::TextColored(col(g_th->link), "%s", t(assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
  ImGui::SameLine();
  ImGui::TextColored(col(g_th->text_dim), "%s",
                     t(assist ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
  // assist_number is in units-ths of 1x. With units 10, a minimum of 10 and a maximum of 50, the
  // controls run from 1.0 to 5.0 and a stored 25 shows as 2.5.
  int units = m->desc.assist_limit;
  if (units > 1) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::TextColored(col(g_th->text_dim), "%s", t("FAST FORWARD"));
    // A rule across the panel (a window separator would run past its edge).
    ImVec2 a = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(a, ImVec2(a.x + panel_inner_width(), a.y),
                                        col32(g_th->border));
    ImGui::Dummy(ImVec2(0, 4));
    float lo = float(m->desc.assist_min) / float(units),
          hi = float(m->desc.assist_max) / float(units);
    // The slider and the number field edit this one copy, and the setting is written back only
    // when either reports a change, so merely drawing the page does not round it.
    float v = float(m->settings.assist_number) / float(units);
    bool changed = false;
    ImGui::SetNextItemWidth(220);
    changed |= ImGui::SliderFloat("##ff_slider", &v, lo, hi, "%.1fx");
    note_item("ff_slider");
    if (ImGui::IsItemHovered())
      launcher_imgui_tooltip("%s",
                             t("Set fast-forward speed in 0.1 steps. Music and sound also speed "
                               "up. Normal play remains at the original speed."));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    changed |= ImGui::InputFloat(t("Speed"), &v, 0.1f, 1.0f, "%.1f");
    note_item("ff_speed");
    if (ImGui::IsItemHovered())
      launcher_imgui_tooltip("%s",
                             t("Enter a target speed from 1.0x to 5.0x. Actual speed depends on "
                               "your PC."));
    // InputFloat does not limit what is typed, so the value is clamped here before it is stored.
    // NaN would pass both comparisons of the clamp and has no integer to round to, hence the test
    // for a finite value first.
    if (changed && std::isfinite(v)) {
      v = v < lo ? lo : v > hi ? hi : v;
      // Rounds instead of truncating: 2.3 as a float lies just below 2.3, so with units 10 the
      // product is slightly under 23 and a plain cast would store 22.
      m->settings.assist_number = int(std::lround(double(units) * double(v)));
    }
    for (int n = 2; n <= 5; n++) {
      char b[16];
      // ImGui shows the text before "##" and hashes the whole string for the id, so the digit
      // keeps the four buttons apart.
      snprintf(b, sizeof b, "%dx##ff_preset", n);
      if (n > 2) ImGui::SameLine();
      if (ImGui::Button(b)) m->settings.assist_number = n * units;
      if (ImGui::IsItemHovered())
        launcher_imgui_tooltip("%s", t("Select this fast-forward speed preset."));
    }
    // Any nonzero setting counts as Toggle. The number is also the index into modes, so the order
    // of the two entries is part of what is stored.
    int mode = m->settings.controller_view_option ? 1 : 0;
    const char *modes[] = {t("Hold"), t("Toggle")};
    ImGui::SetNextItemWidth(160);
    if (ImGui::Combo(t("Shortcut mode"), &mode, modes, 2))
      m->settings.controller_view_option = mode;
    if (ImGui::IsItemHovered())
      launcher_imgui_tooltip("%s",
                             t("Hold: fast-forward while pressed. Toggle: press once to start "
                               "and again to stop."));
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(
        t("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on "
          "hardware. Fast-forward Toggle always switches on/off "
          "independently."));
    ImGui::PopTextWrapPos();
  }
  bool pad_column = assist_pad_column_available(m);
  if (ImGui::BeginTable("controller_assist_binds", pad_column ? 3 : 2,
                        ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn(t("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
    ImGui::TableSetupColumn(t("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    if (pad_column)
      ImGui::TableSetupColumn(t("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    // The columns stretch with the panel here, so the buttons fill their cells instead of taking a
    // fixed width.
    for (int i = 0; i < m->desc.assist_count; i++)
      shortcut_row(m, i, pad_column, -1, "[ key... ]", "[ button... ]");
    ImGui::EndTable();
  }
  if (pad_column)
    draw_assist_pad_chord_hint(m);
  else
    hidden_pad_note(m);
  if (shortcut_capture_running(m)) listening_line();
}
