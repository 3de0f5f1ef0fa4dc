// The PSX binding tables and the 3D camera section of the controller
// configuration page.
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_config_sections.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher_ui/launcher_capture.h"
#include "launcher_ui/launcher_kit.h"

namespace {

// The label text that stands for no binding. The unbound function compares it untranslated, so it
// goes through t() only at the point of drawing.
constexpr const char *kUnbound = "(unbound)";
// Appended to the capture hints while map_all_active is set. It is added as it stands, without a
// pass through t().
constexpr const char *kMapAllSuffix = " \xE2\x80\x94 Map All";

// A null label, an empty one and the kUnbound text all count as no binding, so the cells and the
// duplicate count treat them alike.
bool unbound(const char *label) {
  return !label || !*label || !strcmp(label, kUnbound);
}

// Falls back to "?" without a profile, for an index outside the profile's buttons or 0 to 23, and
// for a null name, so callers can translate and measure the result without a check.
const char *psx_name(const LauncherModel *m, int b) {
  const LauncherSystemProfile *p = m->system_profile;
  if (p && b >= 0 && b < p->button_count && b < 24 && p->buttons[b].name) return p->buttons[b].name;
  return "?";
}

// Slot 0 is the primary key and any other value the alternate. There is no range check here:
// player must already be 0 to 7 and b 0 to 23.
const char *key_label(const LauncherModel *m, int player, int b, int slot) {
  return slot ? m->key2_labels[player][b] : m->key_labels[player][b];
}

// Keeps a zero-based player inside the model's per-player arrays: -1 becomes 0 and 9 becomes 7.
// The launcher_binds calls in these tables take the one-based number, hence their player + 1.
int clamp_player(int player) {
  return player < 0 ? 0 : player > 7 ? 7 : player;
}

// ImGui times in seconds at which the saved notices stop showing. A save at 10.0 shows its notice
// until 12.5. The two tables keep separate times, so saving one does not announce a save in the
// other.
double s_profile_saved_until, s_kb_profile_saved_until;

// The id is passed apart from the label because the label changes when a capture starts. It is the
// same in many cells, so the caller's PushID has to tell them apart. A null text keeps the theme's
// text colour, and the pops must match the pushes under the same conditions.
bool listening_button(const char *label, const char *id, bool listening, float w,
                      const LauncherColor *text) {
  char b[32];
  snprintf(b, sizeof b, "##%s", id);
  // The listening cell keeps its colour under the mouse that clicked it.
  if (listening) {
    ImGui::PushStyleColor(ImGuiCol_Button, col(g_th->accent));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(g_th->accent));
  }
  if (text) ImGui::PushStyleColor(ImGuiCol_Text, col(*text));
  bool pressed = whole_label_button(label, b, ImVec2(w, 0));
  if (text) ImGui::PopStyleColor();
  if (listening) ImGui::PopStyleColor(2);
  return pressed;
}

// An assist capture is excluded because its capture_index counts assist entries, and the same
// number would light up an unrelated button here.
bool pad_capture_of(const LauncherModel *m, int b) {
  return m->capture_active && m->capture_pad && !m->capture_assist && m->capture_index == b;
}

// The slot is compared too, since an action has two key cells and one of them listens at a time.
bool key_capture_of(const LauncherModel *m, int b, int slot) {
  return m->capture_active && !m->capture_pad && !m->capture_assist && m->capture_index == b &&
         m->capture_slot == slot;
}

// Measures the translated names in the current font, with 90 as the least width, so the controls
// line up in whichever language is shown.
float widest_name(const LauncherModel *m) {
  float w = 90;
  for (int b = 0; b < 24; b++) w = std::max(w, ImGui::CalcTextSize(t(psx_name(m, b))).x);
  return w;
}

// After a click that started a pad capture: a pad that is still held made
// the click, so the capture waits for it.
void wait_if_pad_held(LauncherModel *m, int player) {
  // No wait is set if no capture started or the player's pad is not found. Otherwise
  // launcher_capture_frame_step or player_pad ends the wait once the pad is at rest; without it,
  // the button that clicked would bind itself.
  unsigned id = 0;
  if (m->capture_active && launcher_capture_player_pad(m, player, &id) &&
      !launcher_input_gamepad_at_rest(id))
    launcher_model_set_capture_wait_release(m, true);
}

// Continues the line of the item drawn just before, so it has to follow the Save Profile button
// directly.
void saved_notice(double until) {
  if (ImGui::GetTime() < until) {
    ImGui::SameLine();
    ImGui::TextColored(col(g_th->link), "%s", t("Input Profile Saved!"));
  }
}

// The PSX tables' shared walk: fixed columns, the buttons of the bind order
// read down each column, each cell its name then what draw_buttons puts after
// it.
template <typename DrawButtons>
void psx_table(const LauncherModel *m, const char *id, float col_w, float name_w,
               DrawButtons draw_buttons) {
  // As wide as its columns, past the panel's edge in a narrow window.
  if (!ImGui::BeginTable(id, kPsxTableColumns, ImGuiTableFlags_SizingFixedFit,
                         ImVec2(kPsxTableColumns * col_w, 0)))
    return;
  for (int c = 0; c < kPsxTableColumns; c++)
    ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, col_w);
  // TableNextColumn moves left to right and wraps to a new row, so the order array is laid out row
  // by row.
  for (int b : kPsxGamepadBindOrder) {
    ImGui::TableNextColumn();
    // The draw callbacks reuse the same button ids in each cell; the action index keeps them
    // distinct.
    ImGui::PushID(b);
    ImGui::AlignTextToFramePadding();
    float x0 = ImGui::GetCursorPosX();
    ImGui::TextColored(col(g_th->text_dim), "%s", t(psx_name(m, b)));
    ImGui::SameLine();
    // The controls start at a fixed distance from the cell's left edge, not after the text, so
    // short and long names align.
    ImGui::SetCursorPosX(x0 + name_w + 8);
    draw_buttons(b);
    ImGui::PopID();
  }
  ImGui::EndTable();
}

void draw_psx_pad_table(LauncherModel *m, int player) {
  ImGui::TextColored(col(g_th->link), t("GAMEPAD BINDINGS - PLAYER %d"), player + 1);
  ImGui::Spacing();
  float name_w = widest_name(m);
  // The column holds the name, a gap of 8, the button of 140 and 8 to spare. With a name width of
  // 90 that makes 246.
  psx_table(m, "psx_pad_binds", name_w + 140 + 16, name_w, [&](int b) {
    bool listening = pad_capture_of(m, b);
    // Listening wins over the stored label, and a capture still waiting for the pad to come to
    // rest asks for a release first.
    const char *label =
        listening ? t(m->capture_wait_release ? "[ release button... ]" : "[ press a button... ]")
        : unbound(m->pad_labels[player][b]) ? t(kUnbound)
                                            : m->pad_labels[player][b];
    if (listening_button(label, "pad", listening, 140, nullptr))
      psx_begin_pad_capture_from_click(m, player, b);
    char id[24];
    snprintf(id, sizeof id, "psx_pad%d", b);
    note_item(id);
  });
  ImGui::Spacing();
  if (ImGui::Button(t("Map All Bindings"))) psx_begin_map_all_from_click(m, player);
  note_item("psx_map_all");
  ImGui::SameLine();
  if (ImGui::Button(t("Reset to Defaults"))) launcher_binds_reset_player(m, player + 1);
  note_item("binds_reset");
  ImGui::SameLine();
  if (ImGui::Button(t("Save Profile"), ImVec2(120, 0))) {
    launcher_binds_save_psx_gamepad(m, player + 1);
    s_profile_saved_until = ImGui::GetTime() + 2.5;
  }
  note_item("psx_save_pad");
  saved_notice(s_profile_saved_until);
  if (m->capture_active && m->capture_pad && !m->capture_assist) {
    char hint[192];
    psx_pad_capture_hint(m, hint, sizeof hint);
    ImGui::TextColored(col(g_th->warn), "%s", hint);
  }
}

// One key cell: a left click starts a capture, a right click clears the slot, and the tooltip
// names the other actions that share the key.
void psx_key_cell(LauncherModel *m, int player, int b, int slot) {
  ImGui::PushID(slot);
  const char *label = key_label(m, player, b, slot);
  bool bound = !unbound(label);
  bool listening = key_capture_of(m, b, slot);
  const LauncherColor *text = nullptr;
  // The count includes this cell, so only a value above 1 means the key is bound somewhere else as
  // well.
  int uses = bound ? psx_key_label_uses(m, player, label) : 0;
  if (!listening && uses > 1) text = &g_th->warn;
  const char *shown = listening ? t("[ press... ]") : bound ? label : slot ? "-" : t(kUnbound);
  // An empty alternate is normal, so it shows a dim dash. This cannot override the warning colour,
  // because an unbound label has no uses.
  if (!listening && !bound && slot) text = &g_th->text_dim;
  if (listening_button(shown, "k", listening, 112, text)) {
    // A click starts a single capture: any Map All run and its wait end.
    launcher_model_cancel_capture(m);
    launcher_model_begin_capture_slot(m, b, slot);
  }
  char id[32];
  snprintf(id, sizeof id, "psx_key%d_%d", b, slot);
  note_item(id);
  // Read after the click was handled, so a capture begun in this frame counts. While one runs, a
  // right click may be the input to bind (512 + 3 = 515) and must not clear the cell.
  bool capturing = launcher_capture_running(m);
  if (bound && !capturing && ImGui::IsItemHovered() && ImGui::IsMouseReleased(1))
    launcher_binds_set_button_slot(m, player + 1, b, slot, 0);
  if (!listening && ImGui::IsItemHovered()) {
    const char *which = t(slot ? "Alternate" : "Primary");
    const char *value = bound ? label : t(kUnbound);
    char others[160] = "";
    if (uses > 1) psx_also_bound(m, player, b, slot, others, sizeof others);
    // The list can be empty despite several uses if not even the first name fits the buffer; the
    // shorter tooltip then serves.
    if (others[0])
      launcher_imgui_tooltip(
          t("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), "
            "right-click to clear"),
          which, value, others);
    else
      launcher_imgui_tooltip(t("%s bind: %s\nClick to rebind (key or mouse button), right-click to "
                               "clear"),
                             which, value);
  }
  ImGui::PopID();
}

void draw_psx_key_table(LauncherModel *m, int player) {
  ImGui::TextColored(col(g_th->link), t("KEYBOARD BINDINGS - PLAYER %d"), player + 1);
  ImGui::SameLine(0, 0);
  ImGui::TextColored(col(g_th->text_dim), "%s",
                     t("  (click to rebind, right-click to clear; yellow = bound more than once)"));
  ImGui::Spacing();
  float name_w = widest_name(m);
  // Two buttons of 112 with 6 between them, the name, its gap of 8 and 8 to spare: a name width of
  // 90 gives 336.
  psx_table(m, "psx_key_binds", 224 + name_w + 6 + 16, name_w, [&](int b) {
    psx_key_cell(m, player, b, 0);
    ImGui::SameLine(0, 6);
    psx_key_cell(m, player, b, 1);
  });
  ImGui::Spacing();
  // Unlike the pad table's run, this one needs no wait for a pad at rest, as it listens for keys;
  // binding_key drops the repeats of a held key so that it cannot fill several actions.
  if (ImGui::Button(t("Map All Bindings"))) launcher_model_begin_map_all(m);
  note_item("psx_map_all");
  ImGui::SameLine();
  if (ImGui::Button(t("Reset to Defaults"))) launcher_binds_reset_player(m, player + 1);
  note_item("binds_reset");
  ImGui::SameLine();
  if (ImGui::Button(t("Save Profile"), ImVec2(120, 0))) {
    launcher_binds_save_psx_keyboard(m, player + 1);
    s_kb_profile_saved_until = ImGui::GetTime() + 2.5;
  }
  note_item("psx_save_keys");
  saved_notice(s_kb_profile_saved_until);
  if (m->capture_active && !m->capture_pad && !m->capture_assist) {
    int b = m->capture_index;
    ImGui::TextColored(col(g_th->warn), t("Map %s to %s (Esc cancels, Backspace unbinds)%s"),
                       t(m->capture_slot == 1 ? "an alternate key / mouse button" : "a key"),
                       b >= 0 && b <= 23 ? t(psx_name(m, b)) : "?",
                       m->map_all_active ? kMapAllSuffix : "");
  }
}

}  // namespace

// Row by row: D-pad, face buttons, shoulders; then the sticks with Start,
// Select and the stick clicks.
const int kPsxGamepadBindOrder[24] = {
    0,  6,  8,   // Up, Cross, L1
    1,  5,  9,   // Down, Circle, L2
    2,  7,  10,  // Left, Square, R1
    3,  4,  11,  // Right, Triangle, R2
    16, 20, 14,  // L-Stick Up, R-Stick Up, Start
    17, 21, 15,  // L-Stick Down, R-Stick Down, Select
    18, 22, 12,  // L-Stick Left, R-Stick Left, L3
    19, 23, 13,  // L-Stick Right, R-Stick Right, R3
};

// Compares label texts over both slots of the 24 actions. A key in both slots of Up and in the
// primary slot of Cross counts 3; an unbound label counts 0.
int psx_key_label_uses(const LauncherModel *m, int player, const char *label) {
  if (!m || unbound(label)) return 0;
  int p = clamp_player(player);
  int n = 0;
  for (int b = 0; b < 24; b++)
    for (int s = 0; s < 2; s++)
      if (!strcmp(key_label(m, p, b, s), label)) n++;
  return n;
}

// Lists actions in index order, each once even if both its slots match. The button itself is
// listed when its other slot holds the same key.
void psx_also_bound(const LauncherModel *m, int player, int button, int slot, char *out,
                    size_t out_size) {
  if (!out || out_size == 0) return;
  // Terminated before the checks that follow, so callers can test for an empty string after an
  // early return.
  out[0] = 0;
  if (!m || button < 0 || button > 23) return;
  int p = clamp_player(player);
  const char *label = key_label(m, p, button, slot ? 1 : 0);
  if (unbound(label)) return;
  size_t len = 0;
  for (int j = 0; j < 24; j++) {
    bool same = false;
    for (int s = 0; s < 2; s++)
      if (!(j == button && s == (slot ? 1 : 0)) && !strcmp(key_label(m, p, j, s), label))
        same = true;
    if (!same) continue;
    const char *name = t(psx_name(m, j));
    // The separator counts from the second name on. With "Up" written, "Cross" needs 5 + 2 = 7, so
    // 2 + 7 + 1 = 10 bytes in all. If that exceeds out_size the list stops at "Up" rather than
    // cutting a name short.
    size_t need = strlen(name) + (len ? 2 : 0);
    if (len + need + 1 > out_size) break;
    snprintf(out + len, out_size - len, "%s%s", len ? ", " : "", name);
    len += need;
  }
}

void psx_pad_capture_hint(const LauncherModel *m, char *out, size_t out_size) {
  const char *suffix = m->map_all_active ? kMapAllSuffix : "";
  // The wait is tested first because input pressed during it is not bound, so asking for a button
  // then would mislead.
  if (m->capture_wait_release) {
    snprintf(out, out_size, t("Release Button (Esc cancels, Backspace unbinds)%s"), suffix);
    return;
  }
  int b = m->capture_index;
  snprintf(out, out_size, t("Map an input to %s (Esc cancels, Backspace unbinds)%s"),
           b >= 0 && b <= 23 ? t(psx_name(m, b)) : "?", suffix);
}

// The cancel ends a Map All run or an earlier capture, so the click binds this one button. The
// wait comes last, since wait_if_pad_held does nothing until a capture is active.
void psx_begin_pad_capture_from_click(LauncherModel *m, int player, int button) {
  int p = clamp_player(player);
  launcher_model_cancel_capture(m);
  launcher_model_begin_pad_capture(m, button);
  wait_if_pad_held(m, p);
}

void psx_begin_map_all_from_click(LauncherModel *m, int player) {
  launcher_model_begin_map_all(m);
  wait_if_pad_held(m, clamp_player(player));
}

// The position is the action index used for camera_labels, the capture and the binding store, so
// reordering these names would put them on other actions' keys.
const char *const kCameraActionNames[kCameraActions] = {
    "Look up", "Look down", "Look left",       "Look right",     "Roll left",  "Roll right",
    "Zoom in", "Zoom out",  "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D",
};
// Text for the table's last column, matched to kCameraActionNames by position. A dash marks an
// action without a pad default; nothing is bound from these strings.
const char *const kCameraPadDefaults[kCameraActions] = {
    "Right stick up",
    "Right stick down",
    "Right stick left",
    "Right stick right",
    "-",
    "-",
    "-",
    "-",
    "-",
    "-",
    "-",
    "-",
};

// Returns the index of the first enabled feature that takes camera input, or -1 when there is none
// or the provider lacks a callback. out may be null, and is left untouched on -1.
int mod_camera_feature(const LauncherModel *m, VezodoLauncherCModFeature *out) {
  const VezodoLauncherCModProvider *p = m ? m->desc.mod_provider : nullptr;
  if (!p || !p->feature_count || !p->feature_get) return -1;
  int n = p->feature_count(p->user_data);
  for (int i = 0; i < n; i++) {
    VezodoLauncherCModFeature f;
    // Cleared for each feature, so a field the provider does not fill reads as off instead of
    // keeping stack contents.
    memset(&f, 0, sizeof f);
    if (!p->feature_get(p->user_data, i, &f)) continue;
    if (f.enabled && f.camera_input) {
      if (out) *out = f;
      return i;
    }
  }
  return -1;
}

// The choice follows the stored settings, not the connected pads: a gamepad source with a GUID
// keeps its pad table while unplugged, and a gamepad source without a GUID gets the key table.
void draw_psx_bind_tables(LauncherModel *m, int player) {
  int p = clamp_player(player);
  if (m->settings.Source[p] == 2 && m->settings.Guid[p][0])
    draw_psx_pad_table(m, p);
  else
    draw_psx_key_table(m, p);
}

void draw_camera_section(LauncherModel *m) {
  if (mod_camera_feature(m, nullptr) < 0) return;
  // Done before the rows are drawn, because they read camera_labels.
  launcher_binds_refresh_camera(m);
  begin_panel("cfg_camera", ImGui::GetContentRegionAvail().x);
  eyebrow_tracked("3D CAMERA");
  ImGui::PushStyleColor(ImGuiCol_Text, col(g_th->text_dim));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + panel_inner_width());
  ImGui::TextUnformatted(
      t("Active while the enabled Voxel mod is running. Right-stick look is the gamepad default; "
        "keyboard actions use the numpad."));
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::Spacing();
  ImGuiTableFlags flags = ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg;
  if (ImGui::BeginTable("camera_binds", 3, flags, ImVec2(panel_inner_width(), 0))) {
    ImGui::TableSetupColumn(t("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableSetupColumn(t("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(t("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int a = 0; a < kCameraActions; a++) {
      ImGui::PushID(a);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(t(kCameraActionNames[a]));
      ImGui::TableNextColumn();
      // Kept in a local for the whole row: the click below can start the capture, and testing the
      // model again at the pop would then remove two colours that were not pushed.
      bool listening = m->camera_capture_active && m->camera_capture_index == a;
      const char *label = listening                      ? t("[ press a key... ]")
                          : unbound(m->camera_labels[a]) ? t(kUnbound)
                                                         : m->camera_labels[a];
      if (listening) {
        ImGui::PushStyleColor(ImGuiCol_Button, col(g_th->accent));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(g_th->accent));
      }
      // The width of -1 fills the column, and the row's PushID separates the shared "##cam" ids.
      if (whole_label_button(label, "##cam", ImVec2(-1, 0)))
        launcher_model_begin_camera_capture(m, a);
      if (listening) ImGui::PopStyleColor(2);
      char id[24];
      snprintf(id, sizeof id, "camera_key%d", a);
      note_item(id);
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(col(g_th->text_dim), "%s", t(kCameraPadDefaults[a]));
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::Spacing();
  if (ImGui::Button(t("Reset Camera Bindings"))) launcher_binds_reset_camera(m);
  note_item("camera_reset");
  if (m->camera_capture_active)
    ImGui::TextColored(col(g_th->warn), "%s", t("Listening... (Esc cancels, Backspace unbinds)"));
  end_panel();
}
