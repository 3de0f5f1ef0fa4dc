// The controller screens: the dashboard's player cards (a tab per player,
// the pad picture, the source list and the Configure button) and the
// controller configuration page (source and pad profile, deadzone, mouse,
// motion, the binding table with its auto map, the light gun and the host's
// shortcuts).
#include "launcher_ui/launcher_controllers.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_keys.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_info.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_util.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_capture.h"
#include "launcher_ui/launcher_config_sections.h"
#include "launcher_ui/launcher_kit.h"
#include "launcher_ui/launcher_paks.h"
#include "launcher_ui/launcher_screens.h"
#include "launcher_ui/launcher_settings_panels.h"
#include "netplay_ui/netplay_shared.h"
#include "ui_base/launcher_emoji.h"

namespace {

// Both bounds are inclusive. The callers use it mostly to force a player number into 0 to 7 before
// it indexes the per-player settings, so an out-of-range player falls back to the nearest seat.
int clampi(int v, int lo, int hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// Never returns null, so the result can go straight to strcmp. A null model, profile or id gives
// an empty string, which matches none of the profile names tested here.
const char *profile_id(const LauncherModel *m) {
  return m && m->system_profile && m->system_profile->id ? m->system_profile->id : "";
}

bool is_profile(const LauncherModel *m, const char *id) {
  return !strcmp(profile_id(m), id);
}

// A null, empty or exactly "Gamepad" name tells the player nothing about the device. The
// comparison is case-sensitive.
bool generic_pad_name(const char *name) {
  return !name || !*name || !strcmp(name, "Gamepad");
}

// The profile's own name wins when b lies inside its button list and the entry has a name;
// otherwise the launcher's general name for that index is used. The model must not be null.
const char *button_name(const LauncherModel *m, int b) {
  const LauncherSystemProfile *p = m->system_profile;
  if (p && b >= 0 && b < p->button_count && p->buttons[b].name) return p->buttons[b].name;
  return launcher_button_name(b);
}

// The pad a player's source names, in this frame's pad list.
const LauncherPadInfo *player_pad(const LauncherModel *m, int p) {
  // An instance id of 0 means none is known, so the match then rests on the GUID alone. The result
  // points into g_pads and must not be kept beyond this frame.
  u32 id = u32(m->pad_instance[p]);
  const char *guid = m->settings.Guid[p];
  for (int i = 0; i < g_pad_count; i++)
    if ((id != 0 && g_pads[i].id == id) || (guid[0] && !strcmp(g_pads[i].guid, guid)))
      return &g_pads[i];
  return nullptr;
}

// ---- Candidate list ----

int add_candidate(SourceCandidate *out, int n, int capacity, const char *guid, const char *name,
                  u32 id, bool connected) {
  // Returns the new length of the list. A full list or a missing GUID leaves it unchanged, so
  // callers can assign the result back to n without a check.
  if (n >= capacity || !guid || !*guid) return n;
  // Compares just the part of the GUID that fits the stored field; otherwise a GUID cut by
  // safe_copy would not match itself and could be added twice. The first entry for a GUID stays,
  // so the order of the calls decides which name is shown.
  for (int i = 0; i < n; i++)
    if (!strncmp(out[i].guid, guid, sizeof out[i].guid - 1)) return n;
  SourceCandidate &c = out[n];
  // The caller's array may hold anything, and source_candidates later sets taken to true but never
  // to false, so the entry has to start from its defaults.
  c = SourceCandidate{};
  safe_copy(c.guid, sizeof c.guid, guid);
  safe_copy(c.name, sizeof c.name, generic_pad_name(name) ? "Controller" : name);
  c.id = id;
  c.connected = connected;
  return n + 1;
}

// Exact match on the GUID. Null means the pad is not in the live list, which source_candidates
// turns into "not connected".
const LauncherPadInfo *pad_by_guid(const LauncherPadInfo *pads, int count, const char *guid) {
  for (int i = 0; i < count; i++)
    if (!strcmp(pads[i].guid, guid)) return &pads[i];
  return nullptr;
}

// ---- Page-local state ----

int s_player_tab;
// One open flag and one buffer per profile that can rename a pad. The buffers must stay 64 bytes,
// because open_rename and rename_dialog use that size as a plain number.
bool s_snes_rename_open, s_n64_rename_open, s_rename_open;
char s_snes_rename_buf[64], s_n64_rename_buf[64], s_rename_buf[64];
// ImGui time up to which the N64 "saved" message is shown.
double s_n64_saved_until;
// The Auto Map run: its player and the index of the next step to offer. Both are -1 when no run is
// active.
int s_automap_player = -1, s_automap_i = -1;

// Stops the run from offering further buttons. It does not touch a capture that is already
// listening.
void end_automap() {
  s_automap_player = -1;
  s_automap_i = -1;
}

// ---- Player card pieces ----

void colored_button_push(bool selected, bool has_source) {
  // Both branches push exactly four colours, so a caller pops four whatever the state. Text is
  // pushed last, which pad_mode_buttons relies on to replace that one alone.
  if (selected) {
    ImGui::PushStyleColor(ImGuiCol_Button, col(g_th->accent));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(g_th->accent));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, col(g_th->accent));
    ImGui::PushStyleColor(ImGuiCol_Text, col(g_th->on_accent));
  } else {
    ImGui::PushStyleColor(ImGuiCol_Button, col(g_th->control));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(g_th->control_hover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, col(g_th->accent));
    ImGui::PushStyleColor(ImGuiCol_Text, col(has_source ? g_th->text : g_th->text_dim));
  }
}

// One button per pad mode, sharing the width equally. Nothing is drawn, not even the gap below,
// unless the host offers both pad modes and multitap analog.
void pad_mode_buttons(LauncherModel *m, int player, float width) {
  if (!m->desc.offers_pad_modes || !m->desc.offers_multitap_analog) return;
  const LauncherSystemProfile *p = m->system_profile;
  int ids[8];
  const char *labels[8];
  int k = 0;
  if (p && p->pad_kind_count > 0) {
    // Stops at eight kinds, the size of the two arrays; further kinds of the profile get no
    // button.
    for (int i = 0; i < p->pad_kind_count && i < 8; i++, k++) {
      ids[k] = p->pad_kinds[i].kind;
      labels[k] = p->pad_kinds[i].name;
    }
  } else {
    // Without kinds in the profile, the modes are 1 for analog and 2 for the D-pad;
    // launcher_pad_picture tests the same 2 to choose the digital picture.
    ids[0] = 1, labels[0] = "Analog";
    ids[1] = 2, labels[1] = "D-Pad";
    k = 2;
  }
  // The mode store holds players 1 and 2; later players share player 2's.
  int store = player > 1 ? 1 : player;
  int current = m->settings.pad_mode[store];
  // With the built-in pair of modes, a keyboard player cannot choose analog. A profile that lists
  // its own kinds is not restricted.
  bool keyboard_digital = m->settings.Source[player] == 1 && !(p && p->pad_kind_count > 0);
  // k buttons have k - 1 gaps of 4 between them: a width of 248 with two modes gives (248 - 4) / 2
  // = 122 each.
  float w = (width - 4 * float(k - 1)) / float(k);
  for (int i = 0; i < k; i++) {
    if (i) ImGui::SameLine(0, 4);
    bool disabled = keyboard_digital && ids[i] == 1;
    // A disabled mode is not highlighted even when it is the stored one, since it is not in effect
    // for a keyboard.
    colored_button_push(ids[i] == current && !disabled, true);
    // Disabled in the muted colours alone, not faded.
    if (disabled) {
      // Swaps the text colour pushed last for the dim one. One pop and one push keep the total at
      // four for the pop at the end of the loop.
      ImGui::PopStyleColor();
      ImGui::PushStyleColor(ImGuiCol_Text, col(g_th->text_dim));
    }
    char b[64];
    snprintf(b, sizeof b, "%s##mode%d", t(labels[i]), ids[i]);
    // The flag blocks clicks without the fading that BeginDisabled applies. It is pushed for
    // enabled buttons too, so the pop needs no condition.
    ImGui::PushItemFlag(ImGuiItemFlags_Disabled, disabled);
    if (ImGui::Button(b, ImVec2(w, 28))) launcher_model_set_pad_mode(m, store, ids[i]);
    ImGui::PopItemFlag();
    char item[24];
    snprintf(item, sizeof item, "pad_mode%d", ids[i]);
    note_item(item);
    ImGui::PopStyleColor(4);
  }
  vertical_gap(6);
}

// The source's mark, centred on a row of height row_h beside the cursor
// (drawn, so it takes no line of its own): a filled dot when the player has a
// source, a ring otherwise.
void status_dot(bool assigned, float width, float row_h) {
  const LauncherColor &tone = assigned ? g_th->ok : g_th->text_dim;
  const char *text = t(assigned ? "connected" : "not assigned");
  float text_w = ImGui::CalcTextSize(text).x;
  ImVec2 c = ImGui::GetCursorScreenPos();
  float lh = ImGui::GetTextLineHeight();
  // The dot takes 10 units and the space after it 8, so the text starts at 18. In a width of 100
  // with 42 of text, the group starts (100 - 60) / 2 = 20 in. Text too wide for the space starts
  // at the left edge.
  float x = c.x + std::max(0.0f, (width - (18 + text_w)) / 2);
  float y = c.y + (row_h - lh) / 2;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImVec2 centre(x + 5, y + lh * 0.5f);
  if (assigned)
    dl->AddCircleFilled(centre, 5, col32(tone));
  else
    dl->AddCircle(centre, 5, col32(tone), 0, 1.5f);
  dl->AddText(ImVec2(x + 18, y), col32(tone), text);
  // Draw list calls do not move the cursor, so this reserves the area for the layout.
  ImGui::Dummy(ImVec2(width, row_h));
}

// ---- Configuration page pieces ----

void rename_dialog(LauncherModel *m, int player, const char *title, bool *open, char *buf,
                   const char *prompt, const char *field_id,
                   void (*rename)(LauncherModel *, int, const char *)) {
  // Called before the early return, so it gets the flag on frames where the dialog is closed as
  // well.
  modal_in_turn(title, *open);
  if (!*open) return;
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  // Passing open gives the title bar a close button, which clears the caller's flag without going
  // through Cancel.
  if (!ImGui::BeginPopupModal(title, open, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextUnformatted(t(prompt));
  ImGui::SetNextItemWidth(320);
  // Focus is set just on the frame the dialog appears. Doing it every frame would pull the focus
  // back from the buttons.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  bool enter = emoji_input_text(field_id, nullptr, buf, 64, ImGuiInputTextFlags_EnterReturnsTrue);
  note_item("rename_field");
  ImGui::Spacing();
  if (ImGui::Button(t("Cancel"), ImVec2(120, 0))) {
    *open = false;
    ImGui::CloseCurrentPopup();
  }
  note_item("rename_cancel");
  ImGui::SameLine();
  // An empty name cannot be confirmed. Enter in the field bypasses the disabled button, so the
  // test below checks the buffer again.
  ImGui::BeginDisabled(!buf[0]);
  bool ok = ImGui::Button(t("OK"), ImVec2(120, 0));
  ImGui::EndDisabled();
  note_item("rename_ok");
  if ((ok || enter) && buf[0]) {
    // The rename functions count players from 1, this page from 0.
    rename(m, player + 1, buf);
    *open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void open_rename(const LauncherModel *m, int player, bool *open, char *buf) {
  // Starts the edit from the current name, cut to the buffer's 64 bytes.
  safe_copy(buf, 64, m->pad_name[player]);
  *open = true;
}

bool profile_button(const char *label, const char *id, float w, bool enabled, const char *tip) {
  // The label is shown as given, so the caller translates it, while the tip is translated here.
  // The id serves both as the ImGui id and as the noted item name.
  char b[96];
  snprintf(b, sizeof b, "%s##%s", label, id);
  ImGui::BeginDisabled(!enabled);
  bool pressed = ImGui::Button(b, ImVec2(w, 0));
  ImGui::EndDisabled();
  note_item(id);
  if (enabled && tip && ImGui::IsItemHovered()) launcher_imgui_tooltip("%s", t(tip));
  return pressed;
}

void section_source(LauncherModel *m, int player) {
  float width = ImGui::GetContentRegionAvail().x;
  // The source choice, the saved-profile buttons of SNES, N64 and PSX, and the deadzone. The
  // rename dialogs are submitted from here too, because ImGui needs a popup submitted on each
  // frame it stays open.
  begin_panel("cfg_src", width);
  float left = ImGui::GetCursorPosX();
  ImGui::TextColored(col(g_th->link), "%s %d", t("CONTROLLER - PLAYER"), player + 1);
  ImGui::Spacing();
  row_label("Input source");
  ImGui::SetNextItemWidth(200);
  if (whole_label_combo("##csrc", t(launcher_model_player_src_label(m, player)))) {
    draw_source_selectables(m, player);
    ImGui::EndCombo();
  }
  note_item("cfg_source");
  // Saving, renaming and deleting act on a particular controller, so a pad source without a GUID
  // leaves these buttons disabled.
  bool has_pad = m->settings.Source[player] == 2 && m->settings.Guid[player][0];
  bool snes = is_profile(m, "snes"), n64 = is_profile(m, "n64"), psx = is_profile(m, "psx");
  if (snes || n64 || psx) {
    const char *rename = snes ? "Rename" : t("Rename Gamepad");
    const char *del = snes ? "Delete Profile" : t("Delete Gamepad");
    float gap = ImGui::GetStyle().ItemSpacing.x;
    float pad_x = 2 * ImGui::GetStyle().FramePadding.x;
    float save_w = ImGui::CalcTextSize(t("Save Profile")).x + pad_x;
    float rename_w = ImGui::CalcTextSize(rename).x + pad_x;
    // A fixed width, passed on to the delete button below so that the group's measured width
    // matches what is drawn.
    float del_w = 130.0f;
    // PSX has no Save button, so neither its width nor its gap is counted.
    float group = (psx ? 0 : save_w + gap) + rename_w + gap + del_w;
    // Right-aligned at the panel's content edge when the row has room (line
    // offsets inside a panel count from its content edge); else the buttons
    // take the next line.
    float combo_end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x - left;
    // With an inner width of 600 and a group of 400 the buttons would start at 200. A combo ending
    // at 180 leaves room for the 8 units of space and they share its row; one ending at 195 does
    // not, and they go to the next line.
    float target = panel_inner_width() - group;
    if (target >= combo_end + 8) ImGui::SameLine(target);
    // The next button beside the last one where it fits; else on the next line.
    auto beside = [&](float w) {
      // Measured from the item drawn last, so it must be called right after a button and before
      // anything else is submitted.
      float end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x - left;
      if (end + gap + w <= panel_inner_width()) ImGui::SameLine();
    };
    if (!psx) {
      if (profile_button(t("Save Profile"), "profile_save", 0, has_pad,
                         "Store this controller's mapping, name and deadzone so it comes back "
                         "next time it is selected")) {
        if (snes) {
          launcher_binds_save_snes_gamepad(m, player + 1);
        } else {
          launcher_binds_save_n64_gamepad(m, player + 1);
          // Keeps the confirmation on screen for two and a half seconds. SNES saves show no such
          // message.
          s_n64_saved_until = ImGui::GetTime() + 2.5;
        }
      }
      beside(rename_w);
    }
    if (profile_button(rename, "profile_rename", 0, has_pad, nullptr)) {
      // At most one of the three profile flags is true, so a click opens a single dialog.
      if (snes) open_rename(m, player, &s_snes_rename_open, s_snes_rename_buf);
      if (n64) open_rename(m, player, &s_n64_rename_open, s_n64_rename_buf);
      if (psx) open_rename(m, player, &s_rename_open, s_rename_buf);
    }
    beside(del_w);
    const char *del_tip = snes  ? "Forget this controller's saved profile. The mapping in use is "
                                  "not changed."
                          : n64 ? "Forget this controller's saved mapping, name and deadzone."
                                : nullptr;
    if (profile_button(del, "profile_delete", del_w, has_pad, del_tip)) {
      // The delete functions take the player counted from 1.
      if (snes) launcher_binds_delete_snes_gamepad(m, player + 1);
      if (n64) launcher_binds_delete_n64_gamepad(m, player + 1);
      if (psx) launcher_binds_delete_psx_gamepad(m, player + 1);
    }
    if (n64 && ImGui::GetTime() < s_n64_saved_until)
      ImGui::TextColored(col(g_th->link), "%s", t("Input Profile Saved!"));
  }
  rename_dialog(m, player, "Rename Controller", &s_snes_rename_open, s_snes_rename_buf,
                "Display name for this controller:", "##snes_rename_pad",
                launcher_binds_rename_snes_gamepad);
  // The text after "##" is not displayed. It keeps this popup's id apart from the PSX one, which
  // shows the same title.
  rename_dialog(m, player, "Rename Gamepad##n64", &s_n64_rename_open, s_n64_rename_buf,
                "Display name for this gamepad:", "##n64_rename_pad",
                launcher_binds_rename_n64_gamepad);
  rename_dialog(m, player, "Rename Gamepad##psx", &s_rename_open, s_rename_buf,
                "Display name for this gamepad:", "##rename_pad",
                launcher_binds_rename_psx_gamepad);
  row_label("Deadzone");
  int dz = clampi(m->settings.Deadzone[player], 0, 100);
  ImGui::SetNextItemWidth(240);
  // The range follows the stored value: up to 50 the slider runs from 0 to 50, while a stored 60
  // widens it to 100 so that the handle can stand at the right place. Once the stored value is 50
  // or less, the range is short again on the next frame.
  if (ImGui::SliderInt("##dz", &dz, 0, dz >= 51 ? 100 : 50, "%d%%", ImGuiSliderFlags_AlwaysClamp))
    launcher_model_set_deadzone(m, player, dz);
  note_item("cfg_deadzone");
  end_panel();
}

void section_mouse(LauncherModel *m) {
  begin_panel("cfg_mouse", ImGui::GetContentRegionAvail().x);
  eyebrow_tracked("MOUSE");
  row_label("Sensitivity");
  // The widgets here work on copies of the settings, and the model's setters are called only on a
  // change, so the model stays the one place that applies it.
  float s = m->settings.mouse_sensitivity;
  ImGui::SetNextItemWidth(200);
  if (ImGui::SliderFloat("##msens", &s, 0.01f, 0.5f, "%.2f", ImGuiSliderFlags_AlwaysClamp))
    launcher_model_set_mouse_sensitivity(m, s);
  note_item("cfg_mouse_sensitivity");
  bool ix = m->settings.mouse_invert_x != 0, iy = m->settings.mouse_invert_y != 0;
  // The checkbox flips the local copy, which is then dropped. The change itself is made by the
  // model's toggle.
  if (ImGui::Checkbox(t("Invert X"), &ix)) launcher_model_toggle_mouse_invert_x(m);
  ImGui::SameLine();
  if (ImGui::Checkbox(t("Invert Y"), &iy)) launcher_model_toggle_mouse_invert_y(m);
  static const char *const kRows[3] = {"Left click", "Right click", "Middle click"};
  // Without a profile there are no buttons to choose, and each list offers just "None".
  int count = m->system_profile ? m->system_profile->button_count : 0;
  for (int r = 0; r < 3; r++) {
    // The three combos share the id "##mbtn", so the row number has to tell them apart.
    ImGui::PushID(r);
    row_label(kRows[r]);
    int bound = m->settings.mouse_bind[r];
    ImGui::SetNextItemWidth(200);
    // A stored button outside the profile's list is shown as "None" instead of being used as an
    // index.
    if (ImGui::BeginCombo("##mbtn",
                          bound >= 0 && bound < count ? t(button_name(m, bound)) : t("None"))) {
      if (ImGui::Selectable(t("None"), bound < 0)) launcher_model_set_mouse_bind(m, r, -1);
      for (int b = 0; b < count; b++) {
        // Two buttons may have the same translated name, which would otherwise give two rows the
        // same id.
        ImGui::PushID(b);
        if (ImGui::Selectable(t(button_name(m, b)), bound == b))
          launcher_model_set_mouse_bind(m, r, b);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    static const char *const kItems[3] = {"cfg_mouse_left", "cfg_mouse_right", "cfg_mouse_middle"};
    note_item(kItems[r]);
    ImGui::PopID();
  }
  end_panel();
}

void section_motion(LauncherModel *m) {
  begin_panel("cfg_motion", ImGui::GetContentRegionAvail().x);
  eyebrow_tracked("MOTION");
  row_label("Gyro sensitivity");
  float s = m->settings.gyro_sensitivity;
  ImGui::SetNextItemWidth(200);
  if (ImGui::SliderFloat("##gyrosens", &s, 0.25f, 4.0f, "%.2fx", ImGuiSliderFlags_AlwaysClamp))
    launcher_model_set_gyro_sensitivity(m, s);
  note_item("cfg_gyro_sensitivity");
  // The meter follows player 1 alone, and just when that player's source is a pad. Null covers
  // every case without a usable pad.
  const LauncherPadInfo *pad =
      m->settings.Source[0] == 2 && g_pad_count > 0 ? player_pad(m, 0) : nullptr;
  // Both stay 0 without a gyro, so the needle rests in the middle and the text line shows zeros.
  float w = 0, out = 0;
  if (!pad) {
    ImGui::TextUnformatted(t("No gyro controller detected"));
  } else if (!pad->has_gyro) {
    ImGui::TextUnformatted(t("Selected controller has no gyro sensor"));
  } else {
    ImGui::TextUnformatted(pad->name);
    w = pad->gyro;
    // The sign is reversed and the result limited to the meter's range. At sensitivity 1, a
    // reading of 1 rad/s gives -128; at sensitivity 4, a reading of 5 gives -2560, which is cut to
    // -1536.
    out = std::clamp(-128.0f * w * m->settings.gyro_sensitivity, -1536.0f, 1536.0f);
  }
  float mw = std::min(panel_inner_width(), 360.0f), mh = 26;
  ImVec2 a = ImGui::GetCursorScreenPos();
  // Reserves the space for the drawn meter. ImGui does not accept an item of zero width here,
  // hence the minimum of 1 in a very narrow panel.
  ImGui::InvisibleButton("##gyro_meter", ImVec2(std::max(mw, 1.0f), mh));
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImVec2 b(a.x + mw, a.y + mh);
  dl->AddRectFilled(a, b, col32(g_th->control), metric(4));
  dl->AddRect(a, b, col32(g_th->border), metric(4));
  float cx = a.x + mw * 0.5f;
  // Five marks a fifth of the width apart, at -0.4, -0.2, 0, 0.2 and 0.4 of it from the centre;
  // the centre mark is stronger.
  for (int i = -2; i <= 2; i++) {
    float x = cx + float(i) * 0.2f * mw;
    dl->AddLine(ImVec2(x, a.y + 7), ImVec2(x, b.y - 7),
                col32(i == 0 ? g_th->text_dim : g_th->border), i == 0 ? 2.0f : 1.0f);
  }
  // Full output reaches the edge of the meter. With a width of 360, an output of -768 puts the
  // needle 360 * -0.5 / 2 = 90 units left of the centre.
  float nx = cx + mw * (out / 1536.0f) / 2;
  if (out != 0)
    dl->AddRectFilled(ImVec2(std::min(cx, nx), a.y + 9), ImVec2(std::max(cx, nx), b.y - 9),
                      col32(g_th->accent), 3);
  dl->AddLine(ImVec2(nx, a.y + 3), ImVec2(nx, b.y - 3),
              col32(pad && pad->has_gyro ? g_th->ok : g_th->warn), 3);
  ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", double(out), double(w));
  ImGui::PushStyleColor(ImGuiCol_Text, col(g_th->text_dim));
  // A wrap position of 0 wraps at the edge of the content area.
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(
      t("A compatible controller motion sensor is used automatically. Mouse "
        "drag remains available as a fallback."));
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  end_panel();
}

void section_pak(LauncherModel *m, int player) {
  begin_panel("cfg_pak", ImGui::GetContentRegionAvail().x);
  eyebrow_tracked("CONTROLLER PAK");
  // Keeps the ids of the picker and the kind's body separate for each player.
  ImGui::PushID(player);
  pak_kind_picker(m, player, panel_inner_width());
  // Looked up after the picker has run, so a choice made in this frame already decides which body
  // is drawn. A kind without a body shows the picker alone.
  const PakKind &kind = kPakKinds[pak_kind_of(m, player)];
  if (kind.body) {
    vertical_gap(8);
    kind.body(m, player);
  }
  ImGui::PopID();
  end_panel();
}

void section_zapper(LauncherModel *m) {
  begin_panel("cfg_zapper", ImGui::GetContentRegionAvail().x);
  ImGui::TextColored(col(g_th->accent), "%s", t("ZAPPER (LIGHT GUN)"));
  ImGui::Spacing();
  ImGui::TextColored(col(g_th->text_dim), "%s",
                     t("The mouse is the Zapper: move to aim, left-click to fire."));
  vertical_gap(4);
  // Local copies for the checkboxes, as in section_mouse: the model's toggles make the real
  // change.
  bool mouse = m->zapper_mouse != 0, cross = m->zapper_crosshair != 0;
  if (ImGui::Checkbox(t("Mouse acts as the Zapper"), &mouse)) launcher_model_toggle_zapper_mouse(m);
  if (ImGui::Checkbox(t("Show crosshair (hides the OS cursor)"), &cross))
    launcher_model_toggle_zapper_crosshair(m);
  end_panel();
}

// ---- Binding table ----

bool binding_capture(const LauncherModel *m, int b, bool pad, int slot) {
  // True for the one cell the running capture belongs to. Captures of assist shortcuts are left
  // out, because their index could equal a button number here. Pad cells have no slots, so the
  // slot is compared for keys alone.
  return m->capture_active && !m->capture_assist && m->capture_index == b &&
         (m->capture_pad != 0) == pad && (pad || m->capture_slot == slot);
}

bool bind_button(const char *label, const char *id, bool listening, float w) {
  char b[32];
  snprintf(b, sizeof b, "##%s", id);
  // The flag is a copy taken before the click, so the push and the pop agree even when this click
  // starts a capture.
  if (listening) ImGui::PushStyleColor(ImGuiCol_Button, col(g_th->accent));
  bool pressed = whole_label_button(label, b, ImVec2(w, 0));
  if (listening) ImGui::PopStyleColor();
  return pressed;
}

// Gives null and empty labels the same text. The result may be the caller's own pointer, so it
// lives no longer than the label passed in.
const char *or_unbound(const char *label) {
  return label && *label ? label : "(unbound)";
}

// The binding starts name_w after the start of the button's name.
void bind_cell(LauncherModel *m, int player, int b, int slots, bool pad_cells, bool host_mode,
               float name_w, float button_w) {
  // Draws one of three forms: a single pad binding, a single key, or two key slots. The button
  // number goes on the id stack because the ids of the binding buttons are the same in every cell.
  ImGui::PushID(b);
  ImGui::AlignTextToFramePadding();
  float x0 = ImGui::GetCursorPosX();
  ImGui::TextColored(col(g_th->text_dim), "%s", t(button_name(m, b)));
  char id[32];
  snprintf(id, sizeof id, "bind_name%d", b);
  note_item(id);
  ImGui::SameLine();
  ImGui::SetCursorPosX(x0 + name_w);
  // Pad bindings are shown in single-slot tables only. With two slots the cell shows keys even
  // when the player's source is a pad.
  if (slots == 1 && pad_cells) {
    char label[96];
    bool listening = binding_capture(m, b, true, 0);
    if (listening)
      snprintf(label, sizeof label, "%s", t("[ press a button... ]"));
    else if (host_mode)
      settings_pad_label(m->settings.key_binds[1][player][b], label, sizeof label);
    else
      snprintf(label, sizeof label, "%s", or_unbound(m->pad_labels[player][b]));
    if (bind_button(label, "pad", listening, button_w)) launcher_model_begin_pad_capture(m, b);
    snprintf(id, sizeof id, "bind_pad%d", b);
    note_item(id);
  } else if (slots == 1) {
    char label[96];
    bool listening = binding_capture(m, b, false, 0);
    if (listening) {
      snprintf(label, sizeof label, "%s", t("[ press a key... ]"));
    } else if (host_mode) {
      // In host mode the labels are built from the stored codes, keyboard in key_binds[0] and pad
      // in key_binds[1]. Otherwise the label texts of the model are used. A code of 0 or less
      // counts as unbound.
      int code = m->settings.key_binds[0][player][b];
      const char *name = code > 0 ? launcher_scancode_name(code) : "";
      snprintf(label, sizeof label, "%s", or_unbound(name));
    } else {
      snprintf(label, sizeof label, "%s", or_unbound(m->key_labels[player][b]));
    }
    if (bind_button(label, "key", listening, button_w)) launcher_model_begin_capture(m, b);
    snprintf(id, sizeof id, "bind_key%d", b);
    note_item(id);
  } else {
    // The primary and the alternate key. Host mode never gets here, because draw_generic_table
    // forces it to one slot, so the model's labels are sufficient.
    for (int s = 0; s < 2; s++) {
      if (s) ImGui::SameLine(0, 6);
      // Both buttons use the id "slot", so the slot number has to separate them.
      ImGui::PushID(s);
      bool listening = binding_capture(m, b, false, s);
      const char *shown =
          listening ? t("[ press a key... ]")
                    : or_unbound(s ? m->key2_labels[player][b] : m->key_labels[player][b]);
      if (bind_button(shown, "slot", listening, button_w))
        launcher_model_begin_capture_slot(m, b, s);
      snprintf(id, sizeof id, "bind_key%d_%d", b, s);
      note_item(id);
      ImGui::PopID();
    }
  }
  ImGui::PopID();
}

void automap_step(LauncherModel *m, int player, const BindGrid &grid, int count, bool on_pad) {
  const LauncherSystemProfile *p = m->system_profile;
  // Runs once per frame while the shown player's run is active and starts at most one capture. The
  // order matters: a cancel ends the run first, then a running capture and a held pad are waited
  // for, and only then is the next button offered or the run ended.
  int length = automap_length(grid, count);
  if (launcher_capture_take_cancel() ||
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
    end_automap();
    return;
  }
  if (launcher_capture_running(m)) return;
  u32 pad_id = u32(m->pad_instance[player]);
  // A button still held from the last step would be taken as the answer to the next one. Keyboard
  // runs, and pads without an instance id, have nothing to wait for.
  bool at_rest = pad_id == 0 || !on_pad || launcher_input_gamepad_at_rest(pad_id);
  if (!at_rest) return;
  // Reached after the last capture has finished and the pad is released, so the run covers the
  // whole last step.
  if (s_automap_i >= length) {
    end_automap();
    return;
  }
  int target = automap_target(p, grid, s_automap_i);
  // Advanced before the capture starts, so while a step listens the index equals its number
  // counted from 1. The progress text and its "- 1" depend on this.
  s_automap_i++;
  if (on_pad)
    launcher_model_begin_pad_capture(m, target);
  else
    launcher_model_begin_capture(m, target);
}

void draw_generic_table(LauncherModel *m, int player) {
  const LauncherSystemProfile *p = m->system_profile;
  // When the host keeps the bindings, there is one slot per button and the labels and the reset go
  // through the settings instead of the launcher's own bindings.
  bool host_mode = m->desc.host_keeps_bindings != 0;
  int slots = host_mode ? 1 : std::max(1, p ? p->bind_slots : 1);
  reload_player_display(m, player + 1);
  bool gamepad = m->settings.Source[player] == 2;
  // Decides the heading; a pad source is needed as well before the cells show pad bindings. A
  // profile without a pad table keeps key cells even for a pad player.
  bool pad_table = !p || p->has_pad_table || host_mode;
  bool pad_cells = pad_table && gamepad;
  ImGui::TextColored(col(g_th->link),
                     t(pad_table ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d"),
                     player + 1);
  ImGui::Spacing();
  int count = std::min(launcher_model_active_button_count(m, player), kLauncherButtons);
  // The longest translated name sets the width for the whole table, with 70 as the minimum, so the
  // binding buttons line up.
  float name_w = 70;
  for (int b = 0; b < count; b++)
    name_w = std::max(name_w, ImGui::CalcTextSize(t(button_name(m, b))).x);
  // The name, the buttons with their gap, and 16 of space. A name width of 70 gives 246 for one
  // slot and 328 for two. The 160, the 118 and the 6 must match button_w and the gap in bind_cell.
  const float col_w = slots == 1 ? name_w + 160 + 16 : name_w + 118 + 6 + 118 + 16;
  const float button_w = slots == 1 ? 160.0f : 118.0f;
  // The same grid is used for the cells and for Auto Map, so the run follows the arrangement on
  // screen.
  BindGrid grid = bind_grid(p, count, panel_inner_width(), col_w);
  // The table is as wide as its columns, past the panel's edge in a narrow
  // window, so that no column shrinks.
  if (ImGui::BeginTable("binds", grid.cols, ImGuiTableFlags_SizingFixedFit,
                        ImVec2(float(grid.cols) * col_w, 0))) {
    for (int c = 0; c < grid.cols; c++)
      ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, col_w);
    // A grid without a layout can have empty places at the end: 10 buttons in 4 columns make 3
    // rows with 12 places, but just 10 cells are to be filled.
    int cells = grid.layout ? grid.cols * grid.rows : count;
    for (int j = 0; j < cells; j++) {
      ImGui::TableNextColumn();
      int b = bind_grid_cell_button(p, grid, j);
      // An entry of the layout that names no active button leaves its cell empty.
      if (b >= 0 && b < count)
        bind_cell(m, player, b, slots, pad_cells, host_mode, name_w, button_w);
    }
    ImGui::EndTable();
  }
  ImGui::Spacing();
  int length = automap_length(grid, count);
  // A run belongs to one player. While another player's page is shown it is not advanced, and this
  // page offers its normal buttons.
  bool running = s_automap_i >= 0 && s_automap_player == player;
  if (running) automap_step(m, player, grid, count, gamepad);
  // The step may have ended the run, so the state is read again before the buttons are chosen.
  running = s_automap_i >= 0 && s_automap_player == player;
  // Used in both states. The host's reset counts players from 0, the launcher's from 1.
  auto reset = [&] {
    if (ImGui::Button(t("Reset to Defaults"))) {
      if (host_mode)
        launcher_model_reset_player_bindings(m, player);
      else
        launcher_binds_reset_player(m, player + 1);
    }
    note_item("binds_reset");
  };
  if (running) {
    if (ImGui::Button(t("Cancel Auto Map"))) end_automap();
    note_item("automap_cancel");
    ImGui::SameLine();
    reset();
    bool capturing = launcher_capture_running(m);
    u32 pad_id = u32(m->pad_instance[player]);
    const char *suffix = "";
    if (gamepad && pad_id) {
      // Between two captures with a button still down, automap_step is waiting, so the hint asks
      // for the release and replaces the progress line. The table is already closed, so returning
      // here leaves no ImGui scope open.
      if (!capturing && !launcher_input_gamepad_at_rest(pad_id)) {
        ImGui::TextColored(col(g_th->warn), "%s",
                           t("Auto Map - release the controller to continue"));
        return;
      }
      suffix = t(" on the controller");
    } else if (!pad_id && gamepad) {
      suffix = t(" on the controller");
    }
    // Before the first step (a capture was running at the start) the run
    // names the first button it will offer.
    int current = s_automap_i - 1;
    // After the first step has started the index is 1, current is 0 and the text reads 1 of the
    // length with the first button. The fallback to 0 also keeps the index valid when the cancel
    // button has just ended the run.
    int b = automap_target(p, grid, current >= 0 && current < length ? current : 0);
    // Tested again because the cancel button above may have ended the run in this frame.
    if (s_automap_i >= 0 && s_automap_player == player)
      ImGui::TextColored(col(g_th->accent), t("Auto Map %d/%d - press %s%s"), s_automap_i, length,
                         t(button_name(m, b)), suffix);
  } else {
    if (ImGui::Button(t("Auto Map All"))) {
      // Only an Escape during this run ends it, not one from an earlier
      // capture.
      launcher_capture_take_cancel();
      // The step function has already had its turn in this frame, so the first capture starts on
      // the next one.
      s_automap_i = 0;
      s_automap_player = player;
    }
    note_item("automap_all");
    ImGui::SameLine();
    reset();
    if (m->capture_active)
      ImGui::TextColored(col(g_th->warn), "%s", t("Listening... (Esc cancels, Backspace unbinds)"));
  }
}

}  // namespace

// ---- Pure rules ----

int source_candidates(const LauncherModel *m, int player, const LauncherPadInfo *pads,
                      int pad_count, SourceCandidate *out, int capacity) {
  // Fills the list in three passes: the known PSX pads, the player's current pad, then the
  // connected pads. add_candidate drops repeats, so a pad keeps the place and name of its first
  // pass. Returns 0 without a model, an output array or room in it.
  if (!m || !out || capacity <= 0) return 0;
  capacity = std::min(capacity, kSourceCandidatesMax);
  // A null list counts as no pads, so no pass below can read from it.
  pad_count = pads ? clampi(pad_count, 0, 8) : 0;
  int p = clampi(player, 0, 7);
  int n = 0;
  if (is_profile(m, "psx")) {
    int known = launcher_binds_psx_known_count();
    for (int i = 0; i < known; i++) {
      char guid[40] = "", name[64] = "";
      // An entry that cannot be read is skipped, and the rest of the known pads still follow.
      if (!launcher_binds_psx_known_at(i, guid, sizeof guid, name, sizeof name)) continue;
      const LauncherPadInfo *live = pad_by_guid(pads, pad_count, guid);
      // The connected pad's own name replaces the remembered one, unless the player chose a custom
      // name or the live name is a generic one that says less.
      if (live && !launcher_binds_psx_name_is_custom(guid) && !generic_pad_name(live->name))
        safe_copy(name, sizeof name, live->name);
      n = add_candidate(out, n, capacity, guid, name, live ? live->id : 0, live != nullptr);
    }
  }
  // Keeps the chosen pad in the list after it is unplugged, so the selection does not vanish. Its
  // id then comes from the model instead of the live list.
  if (m->settings.Source[p] == 2 && m->settings.Guid[p][0]) {
    const LauncherPadInfo *live = pad_by_guid(pads, pad_count, m->settings.Guid[p]);
    n = add_candidate(out, n, capacity, m->settings.Guid[p], m->pad_name[p],
                      live ? live->id : u32(m->pad_instance[p]), live != nullptr);
  }
  for (int i = 0; i < pad_count; i++)
    n = add_candidate(out, n, capacity, pads[i].guid, pads[i].name, pads[i].id, true);
  // Marks pads held by other players, looking at the visible seats alone: with two players shown,
  // a pad left over on player 3 stays selectable. The player's own pad is never marked on their
  // own account.
  int visible = clampi(launcher_model_visible_player_count(m), 1, 8);
  for (int i = 0; i < n; i++)
    for (int q = 0; q < visible; q++)
      if (q != p && m->settings.Source[q] == 2 && !strcmp(m->settings.Guid[q], out[i].guid))
        out[i].taken = true;
  return n;
}

BindGrid bind_grid(const LauncherSystemProfile *p, int count, float avail_w, float col_w) {
  BindGrid g;
  // The profile's layout is used only when its cells match the active buttons exactly: 3 by 8 fits
  // 24 buttons but not 16. Otherwise the buttons simply flow in index order.
  if (p && p->layout_order && p->layout_cols > 0 && p->layout_rows > 0 &&
      p->layout_cols * p->layout_rows == count) {
    g.cols = p->layout_cols;
    g.rows = p->layout_rows;
    g.layout = true;
    return g;
  }
  // With 800 units and columns of 246, three fit; 10 buttons then need (10 + 2) / 3 = 4 rows.
  // There are one to four columns, even when not one fits, and the test on col_w avoids a division
  // by zero.
  int fit = col_w > 0 ? int(std::floor(avail_w / col_w)) : 1;
  g.cols = clampi(fit, 1, 4);
  g.rows = count > 0 ? (count + g.cols - 1) / g.cols : 0;
  return g;
}

int bind_grid_cell_button(const LauncherSystemProfile *p, const BindGrid &g, int cell) {
  // The table is filled row by row, while layout_order is stored column by column. With 3 columns
  // and 8 rows, cell 4 is row 1, column 1, and reads entry 1 + 1 * 8 = 9. The grid must come from
  // bind_grid with the same profile, as p is not checked.
  if (!g.layout) return cell;
  return p->layout_order[cell / g.cols + (cell % g.cols) * g.rows];
}

int automap_target(const LauncherSystemProfile *p, const BindGrid &g, int step) {
  // Takes the layout in its stored order, so Auto Map goes down each column before the next. The
  // step must be below automap_length.
  return g.layout ? p->layout_order[step] : step;
}

int automap_length(const BindGrid &g, int count) {
  // For a layout this equals the count that bind_grid accepted it for.
  return g.layout ? g.cols * g.rows : count;
}

bool launcher_automap_running() {
  // True for a run of whichever player, including the pauses in which no capture is listening.
  return s_automap_i >= 0;
}

// ---- Player card ----

LauncherPadPicture launcher_pad_picture(const LauncherModel *m, int player) {
  const LauncherSystemProfile *p = m ? m->system_profile : nullptr;
  // A null model, a missing profile or one without an analog picture gives the plain pad.
  if (!p || !p->pad_image_analog || !*p->pad_image_analog) return kPadPicturePlain;
  int seat = clampi(player, 0, 7);
  bool keyboard_digital = m->settings.Source[seat] == 1 && p->pad_kind_count <= 0;
  // Seats from the second on share one stored mode, as in pad_mode_buttons: player index 3 reads
  // entry 1.
  int mode = m->settings.pad_mode[seat > 1 ? 1 : seat];
  return keyboard_digital || mode == 2 ? kPadPictureDigital : kPadPictureAnalog;
}

void launcher_player_card_title(const LauncherModel *m, int player, char *out, size_t size) {
  // Writes nothing when there is no buffer; a longer title is cut to size by snprintf.
  if (!out || !size) return;
  int p = clampi(player, 0, 7);
  if (p == 0 && np_service_ready(m))
    snprintf(out, size, "%s %d / %s", t("PLAYER"), np_local_seat_number(m), t("NETPLAY"));
  else
    snprintf(out, size, "%s %d", t("PLAYER"), p + 1);
}

// ---- Screens ----

void draw_source_selectables(LauncherModel *m, int player) {
  // The rows of the source list, drawn into a combo the caller has open. In the settings, source 0
  // is none, 1 the keyboard and 2 a pad.
  int p = clampi(player, 0, 7);
  bool psx = is_profile(m, "psx"), snes = is_profile(m, "snes"), n64 = is_profile(m, "n64");
  int source = m->settings.Source[p];
  if (ImGui::Selectable(t("None"), source == 0)) {
    launcher_model_set_source(m, p, 0, 0, nullptr, nullptr);
    if (psx) launcher_binds_refresh(m);
  }
  note_item("source_none");
  // The mouse is offered to the first player alone. Both of these rows are source 1 and differ
  // just in mouse_source.
  if (m->desc.offers_mouse && p == 0) {
    if (ImGui::Selectable(t("Keyboard + Mouse"), source == 1 && m->settings.mouse_source))
      launcher_model_set_mouse_source(m, 1);
    if (ImGui::Selectable(t("Keyboard"), source == 1 && !m->settings.mouse_source))
      launcher_model_set_mouse_source(m, 0);
  } else if (ImGui::Selectable(t("Keyboard"), source == 1)) {
    launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
    if (psx) launcher_binds_refresh(m);
  }
  note_item("source_keyboard");
  // This profile lists the connected pads directly, without source_candidates, so there are no
  // remembered pads and no rows disabled because another player holds the pad.
  if (is_profile(m, "nes")) {
    for (int i = 0; i < g_pad_count; i++) {
      ImGui::PushID(i);
      int choice = m->settings.pad_index[p];
      // A pad_index of 0 means no stored index, and the GUID decides. Otherwise it holds the pad's
      // id plus one, so id 4 is stored as 5.
      bool sel = source == 2 && (choice ? choice == int(g_pads[i].id) + 1
                                        : !strcmp(g_pads[i].guid, m->settings.Guid[p]));
      if (whole_label_selectable(g_pads[i].name, "##pad", sel))
        launcher_model_set_source(m, p, 2, int(g_pads[i].id), g_pads[i].name, g_pads[i].guid);
      ImGui::PopID();
    }
    if (g_pad_count == 0) {
      ImGui::BeginDisabled();
      ImGui::Selectable(t("(no gamepad connected)"), false);
      ImGui::EndDisabled();
    }
    return;
  }
  SourceCandidate list[kSourceCandidatesMax];
  int n = source_candidates(m, p, g_pads, g_pad_count, list, kSourceCandidatesMax);
  for (int i = 0; i < n; i++) {
    const SourceCandidate &c = list[i];
    std::string label = c.name;
    if (!c.connected) label = label + " " + t("(disconnected)");
    // Two controllers can have the same name, so the row number makes the id unique.
    char id[32];
    snprintf(id, sizeof id, "##cand%d", i);
    bool sel = source == 2 && !strcmp(m->settings.Guid[p], c.guid);
    ImGui::BeginDisabled(c.taken);
    bool clicked = whole_label_selectable(label.c_str(), id, sel);
    ImGui::EndDisabled();
    snprintf(id, sizeof id, "source_pad%d", i);
    note_item(id);
    if (!clicked || c.taken) continue;
    launcher_model_set_source(m, p, 2, int(c.id), c.name, c.guid);
    // The source is set first, because the calls that follow receive just the model and the player
    // and have to find the new pad there. The PSX call counts players from 0, the SNES one from 1.
    if (psx) {
      launcher_binds_apply_psx_pad_profile(m, p);
      launcher_binds_refresh(m);
    } else if (snes) {
      launcher_binds_apply_snes_pad_profile(m, p + 1);
      launcher_binds_refresh(m);
    } else if (n64) {
      launcher_binds_refresh(m);
    }
  }
  if (n == 0) {
    ImGui::BeginDisabled();
    ImGui::Selectable(t("(no gamepad connected)"), false);
    ImGui::EndDisabled();
  }
}

void draw_player_panel(LauncherModel *m, int player, float width) {
  int p = clampi(player, 0, 7);
  char id[16];
  snprintf(id, sizeof id, "player%d", p);
  ImGui::PushID(p);
  begin_panel(id, width);
  float inner = panel_inner_width();
  char title[64];
  launcher_player_card_title(m, p, title, sizeof title);
  eyebrow_tracked(title);
  // The picture follows the pad's mode where the profile has analog and
  // digital pictures.
  LauncherPadPicture kind = launcher_pad_picture(m, p);
  const LauncherTexture *pic = kind == kPadPictureAnalog    ? &g_tex.pad_analog
                               : kind == kPadPictureDigital ? &g_tex.pad_digital
                                                            : &g_tex.pad;
  const bool has_pic = pic->name && pic->width > 0 && pic->height > 0;
  // The picture's width once scaled into 120 by 78 without distortion, needed here to centre it. A
  // picture of 300 by 300 is limited by its height: 78 / 300 = 0.26, so it is 78 wide. Without a
  // picture the full 120 is assumed.
  const float fit_w =
      has_pic ? std::min(120.0f / float(pic->width), 78.0f / float(pic->height)) * float(pic->width)
              : 120.0f;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (inner - fit_w) / 2));
  image_fit(*pic, 120, 78);
  vertical_gap(6);
  pad_mode_buttons(m, p, inner);
  ImGui::SetNextItemWidth(inner);
  if (whole_label_combo("##src", t(launcher_model_player_src_label(m, p)))) {
    draw_source_selectables(m, p);
    ImGui::EndCombo();
  }
  char item[32];
  snprintf(item, sizeof item, "source_p%d", p + 1);
  note_item(item);
  vertical_gap(4);
  // The Configure button and the status share the row, with one gap between them.
  float half = (inner - metric(1)) / 2;
  if (ImGui::Button(t("Configure"), ImVec2(half, 32))) launcher_model_open_config(m, p);
  snprintf(item, sizeof item, "configure_p%d", p + 1);
  note_item(item);
  ImGui::SameLine(0, metric(1));
  status_dot(m->settings.Source[p] > 0, half, 32);
  if (p < launcher_model_pak_ports(m)) {
    vertical_gap(6);
    pak_kind_picker(m, p, inner);
  }
  end_panel();
  ImGui::PopID();
}

void panel_controller_draw(LauncherModel *m) {
  // With the pak panel kept separate, this panel draws nothing.
  if (m->pak_panel_separate) return;
  int n = clampi(launcher_model_visible_player_count(m), 1, 8);
  // The number of visible players can drop between frames, so a tab that no longer exists falls
  // back to the first player.
  if (s_player_tab >= n || s_player_tab < 0) s_player_tab = 0;
  if (n > 1) {
    float avail = panel_inner_width();
    // Tabs are at most 120 wide and shrink to fit: in 400 units, two players get 120 each and
    // eight get (400 - 28) / 8 = 46.5.
    float w = std::min(120.0f, (avail - 4 * float(n - 1)) / float(n));
    for (int i = 0; i < n; i++) {
      if (i) ImGui::SameLine(0, 4);
      colored_button_push(i == s_player_tab, m->settings.Source[i] != 0);
      char b[64];
      // With "###" the id comes from the part after it alone, so it stays the same when the
      // translated text changes.
      snprintf(b, sizeof b, "%s %d###ptab%d", t("PLAYER"), i + 1, i);
      if (ImGui::Button(b, ImVec2(w, 30))) s_player_tab = i;
      ImGui::PopStyleColor(4);
      char id[16];
      snprintf(id, sizeof id, "ptab%d", i + 1);
      note_item(id);
    }
    vertical_gap(metric(1));
  }
  // With a pak port the pak card stands beside the player card when both
  // fit at 300 units, else below it.
  float width = panel_inner_width();
  float g = metric(2);
  bool port = s_player_tab < launcher_model_pak_ports(m);
  bool card = port && pak_has_card(m, s_player_tab);
  // With a gap of 16, the cards stand side by side from 616 units on, where each gets (616 - 16) /
  // 2 = 300. The player card is halved for any pak port, even when no pak card follows.
  bool wide = width >= 600 + g;
  float card_w = port && wide ? (width - g) / 2 : width;
  // Applies to the wrapping child alone. It is popped right after the child begins, so the cards
  // inside keep their own background.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  launcher_imgui_begin_auto_child("pc", width, false, 0);
  ImGui::PopStyleColor();
  draw_player_panel(m, s_player_tab, card_w);
  if (card) {
    if (wide)
      ImGui::SameLine(0, g);
    else
      vertical_gap(g);
    draw_pak_card(m, s_player_tab, card_w);
  }
  launcher_imgui_end_auto_child();
}

void draw_controller_config_view(LauncherModel *m) {
  int player = clampi(m->config_player, 0, 7);
  // A PSX pad chosen by GUID may have no name loaded yet. It is filled in before section_source,
  // which shows the source and starts a rename from that name.
  if (is_profile(m, "psx") && m->settings.Source[player] == 2 && m->settings.Guid[player][0] &&
      !m->pad_name[player][0])
    launcher_binds_hydrate_psx_pad_names(m);
  section_source(m, player);
  if (player < launcher_model_pak_ports(m)) section_pak(m, player);
  if (m->desc.offers_mouse && m->settings.Source[player] == 1) section_mouse(m);
  // Motion and the mod camera belong to player 1 where a gyro is offered.
  if (!m->desc.offers_gyro || player == 0) {
    if (m->desc.offers_gyro) section_motion(m);
    draw_camera_section(m);
  }
  // Hiding the bindings also ends the page here, so the light gun and the assist shortcuts below
  // are not drawn either.
  if (m->desc.bindings_hidden) return;
  begin_panel("cfg_binds", ImGui::GetContentRegionAvail().x);
  if (is_profile(m, "psx"))
    draw_psx_bind_tables(m, player);
  else
    draw_generic_table(m, player);
  static std::string s_note;
  if (m->capture_active && !m->capture_assist && m->capture_note[0]) {
    // Why the last input was not taken; the capture still listens.
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(col(g_th->warn), "%s", t(m->capture_note));
    ImGui::PopTextWrapPos();
    note_item("capture_note");
    keep_note_in_view(&s_note, m->capture_note, ImGui::GetItemRectMin().y);
  } else {
    // Forgets the text once no note is shown, so the next note starts from an empty state even if
    // it reads the same.
    s_note.clear();
  }
  end_panel();
  if (m->desc.offers_zapper) section_zapper(m);
  if (m->desc.assist_count > 0 && m->desc.assist_list) {
    begin_panel("cfg_assist_binds", ImGui::GetContentRegionAvail().x);
    draw_assist_shortcut_section(m);
    end_panel();
  }
}

void panel_controller_config_draw(LauncherModel *m) {
  // Same page under the panel naming; it adds no frame of its own.
  draw_controller_config_view(m);
}

void draw_controller_panel(LauncherModel *m, float width, float min_h) {
  // Wraps the player cards in a panel of at least the given height. The panel is drawn even when
  // its content is left out for a separate pak panel.
  begin_panel("controller", width, min_h);
  panel_controller_draw(m);
  end_panel();
}
