// The launcher's pages: the dashboard (controller panel; the game and saves
// panels are in launcher_game_panel.cpp), the settings page (display with the
// shader preset row, audio, hotkeys), the controller view with binding capture, the
// ROM patch page and the built-in file browser.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_info.h"
#include "launcher/launcher_util.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_game_panel.h"
#include "launcher_ui/launcher_kit.h"
#include "launcher_ui/launcher_screens.h"
#include "launcher_ui/launcher_screens_logic.h"

LauncherScreenTextures g_tex;
float g_game_visible_h;
bool g_game_fill_h;
LauncherPadInfo g_pads[8];
int g_pad_count;

namespace {

const char *t(const char *text) {
  return launcher_i18n_text(text);
}

// ---- Controller panel ----

void draw_controller_panel(LauncherModel *m, float width, float min_h) {
  begin_panel("controller", width, min_h);
  float inner = panel_inner_width();
  float left = ImGui::GetCursorPosX();
  eyebrow_tracked("CONTROLLERS");
  for (int p = 0; p < 2 && p < m->player_count; p++) {
    ImGui::PushID(p);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(col(g_th->text_dim), "%s %d", t("Player"), p + 1);
    ImGui::SameLine(100);
    ImGui::TextUnformatted(launcher_model_player_src_label(m, p));
    // Inside a panel's group, line offsets count from the panel's content edge.
    ImGui::SameLine(
        std::max(ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x - left + 8, inner - 120));
    char id[32];
    snprintf(id, sizeof id, "configure_p%d", p + 1);
    if (ImGui::Button("Configure", ImVec2(120, 0))) launcher_model_open_config(m, p);
    note_item(id);
    ImGui::PopID();
  }
  ImGui::Dummy(ImVec2(0, 6));
  if (g_pad_count == 0) ImGui::TextDisabled("%s", t("No gamepad connected: the keyboard plays."));
  for (int i = 0; i < g_pad_count; i++) ImGui::TextDisabled("%s", g_pads[i].name);
  if (g_tex.pad.name) image_fit(g_tex.pad, inner, 200);
  end_panel();
}

// ---- Settings ----

float s_value_x = 200;
float s_value_w = 200;
float s_hotkeys_w = 600;
float s_panel_w = 400;  // content width of a settings column's panel

// A row whose value is one button that steps through the choices.
bool cycle_row(const char *label, const char *value, const char *id, const char *help = nullptr) {
  row_label(label, s_value_x, help);
  char b[160];
  snprintf(b, sizeof b, "%s##%s", value, id);
  bool pressed = ImGui::Button(b, ImVec2(s_value_w, 0));
  note_item(id);
  return pressed;
}

bool onoff_row(const char *label, bool on, const char *id) {
  return cycle_row(label, on ? "On" : "Off", id);
}

void draw_shader_row(LauncherModel *m) {
  // The preset list and its three buttons take a line of their own under
  // the label, so the row fits a narrow column.
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(t("Shader"));
  const std::vector<ShaderPresetEntry> &presets = refresh_shader_presets();
  char base[1024] = "";
  lm_exe_dir(base, sizeof base);
  const char *stored = m->settings.Shader;
  std::string preview = stored[0] ? t("Custom") : t("None");
  for (const ShaderPresetEntry &e : presets)
    if (shader_path_matches(e.path, stored, base)) {
      preview = e.name;
      break;
    }
  float b = metric(1);
  ImGui::SetNextItemWidth(std::max(120.0f, s_panel_w - 78 - 72 - 64 - 3 * b));
  if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
    if (ImGui::Selectable(t("None"), !stored[0])) launcher_model_clear_shader_path(m);
    bool snes = m->system_profile && !strcmp(m->system_profile->platform_name, "SUPER NINTENDO");
    std::string root = asset("assets/shaders");
    for (const ShaderPresetEntry &e : refresh_shader_presets()) {
      bool sel = shader_path_matches(e.path, stored, base);
      if (ImGui::Selectable(e.name.c_str(), sel))
        launcher_model_set_shader_path(m, shader_value_for(e, root, snes).c_str());
      launcher_imgui_delayed_tooltip(e.path.c_str());
    }
    if (stored[0] && preview == t("Custom")) {
      ImGui::BeginDisabled();
      ImGui::Selectable(t("Custom"), true);
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
  }
  note_item("shader_preset");
  if (stored[0]) launcher_imgui_delayed_tooltip(stored);
  ImGui::SameLine(0, b);
  if (ImGui::Button("Browse##shader", ImVec2(78, 0)))
    ui_pick_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                 [m](const char *path) {
                   if (path) launcher_model_set_shader_path(m, path);
                 });
  ImGui::SameLine(0, b);
  if (ImGui::Button("Folder##shader", ImVec2(72, 0))) {
    std::string root = asset("assets/shaders");
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
  }
  launcher_imgui_delayed_tooltip("Open assets/shaders to add presets.");
  ImGui::SameLine(0, b);
  ImGui::BeginDisabled(!stored[0]);
  if (ImGui::Button("Clear##shader", ImVec2(64, 0))) launcher_model_clear_shader_path(m);
  ImGui::EndDisabled();
}

void panel_video_draw(LauncherModel *m) {
  eyebrow_tracked("DISPLAY");
  if (cycle_row("Window scale", launcher_model_scale_label(m), "scale"))
    launcher_model_cycle_scale(m);
  if (cycle_row("Fullscreen", launcher_model_fullscreen_label(m), "fullscreen"))
    launcher_model_cycle_fullscreen(m);
  if (m->offers_vsync) {
    const char *forced = launcher_model_vsync_forced_off_by(m);
    if (forced && *forced) {
      row_label("Vertical sync", s_value_x);
      ImGui::TextDisabled("Off (%s)", forced);
    } else if (cycle_row("Vertical sync", launcher_model_vsync_label(m), "vsync")) {
      launcher_model_cycle_vsync(m);
    }
  }
  if (m->offers_display_aspect &&
      cycle_row(m->aspect_title ? m->aspect_title : "Display aspect",
                launcher_model_aspect_label(m), "aspect", m->aspect_help))
    launcher_model_cycle_aspect(m);
  if (m->offers_run_ahead) {
    char v[32];
    if (m->settings.RunAhead > 0)
      snprintf(v, sizeof v, "%d frame%s", m->settings.RunAhead,
               m->settings.RunAhead > 1 ? "s" : "");
    else
      snprintf(v, sizeof v, "Off");
    if (cycle_row("Run-ahead", v, "runahead"))
      launcher_model_set_run_ahead(m, (m->settings.RunAhead + 1) % 5);
  }
  if (m->offers_frame_blend && onoff_row("Frame blending", m->settings.FrameBlend, "blend"))
    launcher_model_toggle_frame_blend(m);
  if (launcher_model_renderer_offered(m) &&
      cycle_row("Renderer", launcher_model_renderer_label(m), "renderer"))
    launcher_model_toggle_renderer(m);
  if (m->offers_rewind && onoff_row("Rewind", m->settings.RewindEnabled, "rewind"))
    launcher_model_toggle_rewind_enabled(m);
  if (m->offers_shader) draw_shader_row(m);
}

void panel_audio_draw(LauncherModel *m) {
  eyebrow_tracked("AUDIO");
  if (cycle_row("Sample rate", launcher_model_freq_label(m), "freq")) launcher_model_cycle_freq(m);
  row_label("Volume", s_value_x);
  float bw = 40, gap = ImGui::GetStyle().ItemSpacing.x;
  if (ImGui::Button("-##volume_down", ImVec2(bw, 0))) launcher_model_volume_delta(m, -5);
  note_item("volume_down");
  ImGui::SameLine();
  char v[16];
  snprintf(v, sizeof v, "%d%%", m->settings.Volume);
  ImGui::Button(v, ImVec2(std::max(40.0f, s_value_w - 2 * (bw + gap)), 0));
  ImGui::SameLine();
  if (ImGui::Button("+##volume_up", ImVec2(bw, 0))) launcher_model_volume_delta(m, 5);
  note_item("volume_up");
  if (m->audio_device_count > 0 &&
      cycle_row("Output device", launcher_model_audio_device_label(m), "device")) {
    int cur = -1;
    for (int i = 0; i < m->audio_device_count; i++)
      if (!strcmp(m->audio_devices[i], launcher_model_audio_device_label(m))) cur = i;
    int next = cur + 1;
    launcher_model_set_audio_device(m, next < m->audio_device_count ? m->audio_devices[next] : "");
  }
  if (m->offers_msu1) {
    if (onoff_row("MSU-1 audio", m->settings.Msu1Enabled, "msu1")) launcher_model_toggle_msu1(m);
  }
  if (m->language_count > 0 && cycle_row("Language", launcher_model_language_label(m), "language"))
    launcher_model_cycle_language(m);
}

void panel_hotkeys_draw(LauncherModel *m) {
  eyebrow_tracked("HOTKEYS");
  std::vector<int> shown = launcher_hotkeys_shown(m);
  float w = s_hotkeys_w;
  int cols = hotkey_columns(w);
  if (ImGui::BeginTable("##hotkeys", cols * 2, ImGuiTableFlags_SizingStretchSame, ImVec2(w, 0))) {
    // Names take the width of the longest one; the keys share the rest.
    float name_w = 0;
    for (int i : shown) name_w = std::max(name_w, ImGui::CalcTextSize(launcher_hotkey_name(i)).x);
    for (int c = 0; c < cols; c++) {
      ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, name_w + 8);
      ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthStretch);
    }
    for (size_t k = 0; k < shown.size(); k++) {
      int i = shown[k];
      if (k % size_t(cols) == 0) ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(launcher_hotkey_name(i));
      ImGui::TableNextColumn();
      char label[96];
      bool wait = m->hk_capture_active && m->hk_capture_index == i;
      snprintf(
          label, sizeof label, "%s##hk%d",
          wait ? "press a key..." : (m->hotkey_labels[i][0] ? m->hotkey_labels[i] : "(unbound)"),
          i);
      // A waiting capture stands out in the accent colour.
      if (wait) ImGui::PushStyleColor(ImGuiCol_Button, col(g_th->accent_deep));
      if (ImGui::Button(label, ImVec2(-1, 0))) launcher_model_begin_hk_capture(m, i);
      if (wait) ImGui::PopStyleColor();
      char id[16];
      snprintf(id, sizeof id, "hk%d", i);
      note_item(id);
    }
    ImGui::EndTable();
  }
}

}  // namespace

// ---- Dashboard ----

void draw_dashboard(LauncherModel *m, float width) {
  const LauncherSystemProfile *p = m->system_profile;
  if (!p || !p->dashboard_panels) return;
  g_game_visible_h = ImGui::GetContentRegionAvail().y;
  const LauncherPanelRow *game =
      find_composed(p->dashboard_panels, p->dashboard_panel_count, "game", m);
  const LauncherPanelRow *ctrl =
      find_composed(p->dashboard_panels, p->dashboard_panel_count, "controller", m);
  const LauncherPanelRow *save =
      find_composed(p->dashboard_panels, p->dashboard_panel_count, "save", m);
  float g = metric(2);
  float avail_w = ImGui::GetContentRegionAvail().x;
  if (width < 820) {
    // One column that scrolls: the game panel fits the visible height (its
    // cover shrinks or goes), the controllers follow below.
    if (game) draw_game_panel(m, avail_w, false);
    if (ctrl) draw_controller_panel(m, avail_w, 0);
    if (save) panel_save_draw(m, avail_w);
    return;
  }
  float h = ImGui::GetContentRegionAvail().y;
  if (game) {
    draw_game_panel(m, 400, true);
    if (ctrl || save) ImGui::SameLine(0, g);
  }
  float right_w = game ? avail_w - 400 - g : avail_w;
  if (save) {
    // The saves panel sits under the controllers in the right column.
    ImGui::BeginGroup();
    if (ctrl) draw_controller_panel(m, right_w, 0);
    panel_save_draw(m, right_w);
    ImGui::EndGroup();
  } else if (ctrl) {
    draw_controller_panel(m, right_w, h);
  }
}

// ---- Settings page ----

void draw_settings(LauncherModel *m) {
  const LauncherSystemProfile *p = m->system_profile;
  if (!p) return;
  float body_w = ImGui::GetContentRegionAvail().x;
  bool two = settings_two_columns(body_w);
  float col_w = two ? (body_w - metric(2)) / 2 : body_w;
  s_value_x = std::min(220.0f, col_w * 0.45f);
  s_value_w = std::max(120.0f, col_w - s_value_x - 2 * metric(3) - 4);
  s_hotkeys_w = body_w - 2 * metric(3);
  s_panel_w = col_w - 2 * metric(3);
  const LauncherPanelRow *video =
      find_composed(p->settings_panels, p->settings_panel_count, "video", m);
  const LauncherPanelRow *audio =
      find_composed(p->settings_panels, p->settings_panel_count, "audio", m);
  const LauncherPanelRow *hot =
      find_composed(p->settings_panels, p->settings_panel_count, "hotkeys", m);
  if (two) {
    if (video) {
      begin_panel("panel_video", col_w);
      panel_video_draw(m);
      end_panel();
      ImGui::SameLine(0, metric(2));
    }
    if (audio) {
      begin_panel("panel_audio", col_w);
      panel_audio_draw(m);
      end_panel();
    }
  } else {
    if (video) {
      begin_panel("panel_video", col_w);
      panel_video_draw(m);
      end_panel();
    }
    if (audio) {
      begin_panel("panel_audio", col_w);
      panel_audio_draw(m);
      end_panel();
    }
  }
  if (hot) {
    begin_panel("panel_hotkeys", body_w);
    panel_hotkeys_draw(m);
    end_panel();
  }
}

// ---- Controller view ----

void draw_controller_view(LauncherModel *m) {
  int player = m->config_player < 0 ? 0 : m->config_player > 1 ? 1 : m->config_player;
  begin_panel("cfg_binds", ImGui::GetContentRegionAvail().x, ImGui::GetContentRegionAvail().y);
  eyebrow_tracked("CONTROLS");
  for (int p = 0; p < 2 && p < m->player_count; p++) {
    char tab[32];
    snprintf(tab, sizeof tab, "%s %d##tab%d", t("Player"), p + 1, p);
    if (p) ImGui::SameLine();
    if (ImGui::RadioButton(tab, player == p)) m->config_player = p;
  }
  char src[96];
  snprintf(src, sizeof src, "%s##source", launcher_model_player_src_label(m, player));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(t("Input"));
  ImGui::SameLine(140);
  if (ImGui::Button(src, ImVec2(260, 0))) {
    int s = launcher_model_cycle_player_src(m, player);
    if (s == 2 && g_pad_count > 0)
      launcher_model_set_source(m, player, 2, int(g_pads[0].id), g_pads[0].name, g_pads[0].guid);
  }
  note_item("source");
  if (ImGui::BeginTable("##binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH,
                        ImVec2(panel_inner_width(), 0))) {
    ImGui::TableSetupColumn(t("Button"));
    ImGui::TableSetupColumn(t("Keyboard"));
    ImGui::TableSetupColumn(t("Gamepad"));
    ImGui::TableHeadersRow();
    int count = launcher_model_active_button_count(m, player);
    for (int b = 0; b < count && b < 12; b++) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(launcher_button_name(b));
      bool key_wait = m->capture_active && !m->capture_pad && m->capture_index == b;
      bool pad_wait = m->capture_active && m->capture_pad && m->capture_index == b;
      char label[64], id[16];
      ImGui::TableNextColumn();
      snprintf(label, sizeof label, "%s##k%d",
               key_wait ? "press a key..." : m->key_labels[player][b], b);
      if (key_wait) ImGui::PushStyleColor(ImGuiCol_Button, col(g_th->accent_deep));
      if (ImGui::Button(label, ImVec2(-1, 0))) launcher_model_begin_capture(m, b);
      if (key_wait) ImGui::PopStyleColor();
      snprintf(id, sizeof id, "bind_key%d", b);
      note_item(id);
      ImGui::TableNextColumn();
      snprintf(label, sizeof label, "%s##p%d",
               pad_wait ? "press a button..." : m->pad_labels[player][b], b);
      if (pad_wait) ImGui::PushStyleColor(ImGuiCol_Button, col(g_th->accent_deep));
      if (ImGui::Button(label, ImVec2(-1, 0))) launcher_model_begin_pad_capture(m, b);
      if (pad_wait) ImGui::PopStyleColor();
      snprintf(id, sizeof id, "bind_pad%d", b);
      note_item(id);
    }
    ImGui::EndTable();
  }
  if (ImGui::Button(t("Reset to defaults"))) launcher_binds_reset_player(m, player + 1);
  end_panel();
}

// ---- Mods view: the ROM patch box ----

void draw_mods_view(LauncherModel *m) {
  if (!m->offers_rom_patch) {
    ImGui::TextDisabled("%s", t("This game has no mods."));
    return;
  }
  begin_panel("##rom_patch", ImGui::GetContentRegionAvail().x, 170);
  eyebrow_tracked("ROM PATCH");
  bool on = m->settings.rom_patch_on != 0;
  if (ImGui::Checkbox("Enable ROM patch", &on)) launcher_model_toggle_rom_patch(m);
  ImGui::SameLine(panel_inner_width() - 95 - 70 - 8);
  if (ImGui::Button("Browse...##patch", ImVec2(95, 28)))
    ui_pick_file(m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches",
                 [m](const char *path) {
                   if (path) launcher_model_set_rom_patch(m, path);
                 });
  ImGui::SameLine(0, 8);
  ImGui::BeginDisabled(!m->settings.rom_patch_path[0]);
  if (ImGui::Button("Clear##patch", ImVec2(70, 28))) launcher_model_clear_rom_patch(m);
  ImGui::EndDisabled();
  if (m->settings.rom_patch_path[0]) {
    char shown[512];
    elide_left(m->settings.rom_patch_path, panel_inner_width(), shown, sizeof shown);
    ImGui::TextColored(col(g_th->text_dim), "%s", shown);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m->settings.rom_patch_path);
  } else {
    ImGui::TextColored(col(g_th->text_dim), "%s", t("No patch selected"));
  }
  if (m->rom_patch_status[0]) ImGui::TextColored(col(g_th->warn), "%s", m->rom_patch_status);
  end_panel();
}

void draw_credits_view(LauncherModel *) {
  begin_panel("credits_page", ImGui::GetContentRegionAvail().x);
  eyebrow_tracked("CREDITS");
  ImGui::TextUnformatted(t("Credits have not been supplied for this title."));
  end_panel();
}

// ---- Built-in file browser ----

void draw_builtin_rom_picker_contents(LauncherModel *m, bool in_modal) {
  (void)m;
  ImGui::TextColored(col(g_th->accent), "%s", g_picker.title);
  ImGui::TextColored(col(g_th->text_dim), "%s",
                     t("Built-in browser (no desktop file-picker service required)"));
  if (!g_picker.description.empty())
    ImGui::TextColored(col(g_th->text_dim), "Showing: %s", g_picker.description.c_str());
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(t("Folder"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(500);
  if (ImGui::InputText("##builtin_picker_directory", g_picker.folder, sizeof g_picker.folder,
                       ImGuiInputTextFlags_EnterReturnsTrue))
    builtin_picker_check_folder();
  if (ImGui::Button("Up", ImVec2(82, 30))) builtin_picker_up();
  ImGui::SameLine();
  if (ImGui::Button("Home", ImVec2(82, 30))) builtin_picker_home();
  std::vector<PickerEntry> entries = builtin_picker_list();
  ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), true);
  ImGuiListClipper clip;
  clip.Begin(int(entries.size()));
  std::string go_to;
  while (clip.Step()) {
    for (int i = clip.DisplayStart; i < clip.DisplayEnd; i++) {
      const PickerEntry &e = entries[size_t(i)];
      std::string name = std::filesystem::path(e.path).filename().string();
      std::string label = (e.is_dir ? "[Folder] " : "") + name + "##" + e.path;
      bool sel = !e.is_dir && e.path == g_picker.name;
      bool clicked = ImGui::Selectable(label.c_str(), sel);
      note_item(("entry:" + name).c_str());
      if (clicked) {
        if (e.is_dir) {
          go_to = e.path;
        } else {
          safe_copy(g_picker.name, sizeof g_picker.name, e.path.c_str());
          g_picker.message[0] = 0;
          g_picker.confirm_overwrite = false;
        }
      }
    }
  }
  ImGui::EndChild();
  if (!go_to.empty()) {
    safe_copy(g_picker.folder, sizeof g_picker.folder, go_to.c_str());
    g_picker.name[0] = g_picker.message[0] = 0;
  }
  if (g_picker.kind != 2) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(g_picker.kind == 1 ? "Save as" : "File");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    if (g_picker.focus_name) {
      ImGui::SetKeyboardFocusHere();
      g_picker.focus_name = false;
    }
    if (ImGui::InputText("##builtin_picker_selected", g_picker.name, sizeof g_picker.name))
      g_picker.confirm_overwrite = false;
  }
  if (g_picker.message[0]) ImGui::TextColored(col(g_th->warn), "%s", g_picker.message);
  ImGui::Dummy(ImVec2(0, 6));
  // A callback that opens another browser gets its popup again next frame.
  if (ImGui::Button(builtin_picker_accept_label(), ImVec2(180, 34)) && builtin_picker_accept() &&
      in_modal)
    ImGui::CloseCurrentPopup();
  note_item("picker_accept");
  ImGui::SameLine();
  if (ImGui::Button(t("Cancel##picker"), ImVec2(110, 34))) {
    if (in_modal) ImGui::CloseCurrentPopup();
    builtin_picker_finish(nullptr);
  }
  note_item("picker_cancel");
}
