// The launcher's pages: the dashboard (game panel with its cover, verdict and
// save row; controller panel), the controller view with binding capture, the
// ROM patch page and the built-in file browser. The settings page has a file
// of its own.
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

// ---- Cover artwork gallery ----

struct ArtworkCache {
  std::string key;
  std::vector<std::string> files;
  std::vector<LauncherTexture> textures;
  unsigned index = 0;
};
ArtworkCache g_artwork;

void artwork_refresh(const std::string &key) {
  if (key == g_artwork.key && !key.empty()) return;
  if (key == g_artwork.key) return;
  for (LauncherTexture &tx : g_artwork.textures) launcher_texture_free(&tx);
  g_artwork = ArtworkCache();
  g_artwork.key = key;
  g_artwork.files = launcher_artwork::scan(asset("artwork"), key.c_str());
  u64 total = 0;
  for (const std::string &f : g_artwork.files) {
    LauncherTexture tx = {};
    launcher_texture_load(&tx, f.c_str());
    if (!tx.name) continue;
    u64 px = u64(tx.width) * u64(tx.height);
    if (total + px <= launcher_artwork::kMaxPixels) {
      total += px;
      g_artwork.textures.push_back(tx);
    } else {
      launcher_texture_free(&tx);
    }
  }
}

void draw_cover(const LauncherModel *m, float w, float h) {
  artwork_refresh(launcher_artwork_key(m));
  const std::vector<LauncherTexture> &tx = g_artwork.textures;
  if (tx.empty()) {
    hero_boxart_centered(g_tex.boxart, h, w);
    return;
  }
  unsigned n = unsigned(tx.size());
  if (g_artwork.index >= n) g_artwork.index = 0;
  float margin = n > 1 ? 4 + ImGui::GetFrameHeight() : 0;
  ImVec2 p = ImGui::GetCursorPos();
  ImGui::SetCursorPosX(p.x + margin);
  hero_boxart_centered(tx[g_artwork.index], h, std::max(1.0f, w - 2 * margin));
  note_item("cover");
  if (n > 1) {
    ImVec2 after = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(p.x, p.y + h / 2));
    if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left))
      g_artwork.index = (g_artwork.index + n - 1) % n;
    ImGui::SetCursorPos(ImVec2(p.x + w - ImGui::GetFrameHeight(), p.y + h / 2));
    if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right))
      g_artwork.index = (g_artwork.index + 1) % n;
    ImGui::SetCursorPos(after);
    ImGui::TextDisabled("%u / %u", g_artwork.index + 1, n);
  }
}

// ---- Game panel ----

void pick_game(LauncherModel *m) {
  const LauncherSystemProfile *p = m->system_profile;
  char title[64];
  snprintf(title, sizeof title, "Select %s", m->media_noun[0] ? m->media_noun : "ROM");
  request_rom_picker(m, title, p ? p->file_patterns : nullptr, p ? p->file_pattern_count : 0,
                     p ? p->picker_description : nullptr, false);
}

void pick_game_builtin(LauncherModel *m) {
  const LauncherSystemProfile *p = m->system_profile;
  char title[64];
  snprintf(title, sizeof title, "Select %s", m->media_noun[0] ? m->media_noun : "ROM");
  PickRequest r =
      rom_pick_request(m, title, p ? p->file_patterns : nullptr, p ? p->file_pattern_count : 0,
                       p ? p->picker_description : nullptr, false);
  r.on_pick = [m](const char *path) {
    if (path) launcher_model_set_rom(m, path);
  };
  open_builtin_picker(m, std::move(r));
}

bool has_save_row(const LauncherModel *m) {
  return m->offers_save && m->save_path[0];
}

void draw_save_row(LauncherModel *m, float w) {
  ImGui::TextColored(col(g_th->text_dim), "%s", t("Battery save"));
  char shown[512];
  elide_left(lm_basename(m->save_path), w, shown, sizeof shown);
  ImGui::TextUnformatted(shown);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m->save_path);
  float bw = (w - ImGui::GetStyle().ItemSpacing.x) / 2;
  launcher_imgui_begin_disabled(m->media_locked != 0);
  if (ImGui::Button("Import...##save_import", ImVec2(bw, 30))) {
    ui_pick_file(m, "Import save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)",
                 [m](const char *path) {
                   if (path) launcher_model_import_sram(m, path);
                 });
  }
  ImGui::SameLine();
  if (ImGui::Button("Clear##save_clear", ImVec2(bw, 30))) launcher_model_clear_sram(m);
  launcher_imgui_end_disabled();
}

void draw_game_panel(LauncherModel *m, float width, bool fill) {
  begin_panel("game", width, fill ? g_game_visible_h : 0);
  float w = panel_inner_width();
  eyebrow_tracked("GAME");
  float reserve = 198 + 40;
  if (has_save_row(m)) reserve += 96;
  if (g_native_picker_failed || !launcher_native_file_picker_available()) reserve += 84;
  if (m->status_text[0]) reserve += ImGui::CalcTextSize(m->status_text, nullptr, false, w).y + 4;
  float art_h = std::min(368.0f, g_game_visible_h - 2 * metric(3) - reserve);
  if (art_h >= 96) {
    draw_cover(m, w, art_h);
    ImGui::Dummy(ImVec2(0, 10));
  }
  bool verified = launcher_model_rom_verified(m);
  char headline[64];
  launcher_model_rom_headline(m, headline, sizeof headline);
  float lh = ImGui::GetTextLineHeight();
  float tw = 6 + lh + ImGui::CalcTextSize(headline).x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - tw) / 2));
  state_mark(verified);
  ImGui::SameLine(0, 6);
  ImGui::TextColored(verified ? col(g_th->ok) : col(g_th->warn), "%s", headline);
  note_item("headline");
  if (m->rom_selected && m->rom_detail[0] && !verified) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushStyleColor(ImGuiCol_Text, col(g_th->text_dim));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    ImGui::TextUnformatted(m->rom_detail);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (ImGui::SmallButton("Copy details")) {
      char report[2048];
      launcher_model_rom_report(m, report, sizeof report);
      ImGui::SetClipboardText(report);
    }
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Copy this file's checksums and the required ROM");
  }
  ImGui::Dummy(ImVec2(0, 10));
  if (ImGui::BeginTable("meta", 3, ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 4);
    if (m->region_label[0]) kv_row("Region", m->region_label, false, false);
    char file[160];
    elide_left(m->rom_selected ? m->rom_display_name : "--", w - 100, file, sizeof file);
    kv_row("File", file, false, false);
    if (m->rom_selected) kv_row("Size", m->rom_size_text, false, false);
    ImGui::EndTable();
  }
  ImGui::Dummy(ImVec2(0, 12));
  const char *noun = m->media_noun[0] ? m->media_noun : "ROM";
  if (m->media_locked) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    ImGui::TextDisabled("%s", m->media_lock_note ? m->media_lock_note
                                                 : "This game was chosen before it started. To "
                                                   "change it, quit and start again.");
    ImGui::PopTextWrapPos();
  } else {
    char label[64];
    snprintf(label, sizeof label, "%s %s##pick", t("Browse For"), t(noun));
    if (ImGui::Button(label, ImVec2(w, 34))) pick_game(m);
    note_item("pick");
    const char *why = g_native_picker_failed ? "The desktop file picker could not run."
                      : !launcher_native_file_picker_available()
                          ? "No desktop file picker (zenity/kdialog) found."
                          : nullptr;
    if (why) {
      ImGui::TextColored(col(g_th->warn), "%s", t(why));
      snprintf(label, sizeof label, "%s %s (built-in)##pick_builtin", t("Browse For"), t(noun));
      if (ImGui::Button(label, ImVec2(w, 28))) pick_game_builtin(m);
      note_item("pick_builtin");
    }
  }
  if (m->status_text[0]) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    ImGui::TextColored(col(g_th->warn), "%s", m->status_text);
    ImGui::PopTextWrapPos();
  }
  if (has_save_row(m)) {
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 6));
    draw_save_row(m, w);
  }
  end_panel();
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

}  // namespace

void launcher_artwork_release() {
  for (LauncherTexture &tx : g_artwork.textures) launcher_texture_free(&tx);
  g_artwork = ArtworkCache();
}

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
    (void)save;
    return;
  }
  float h = ImGui::GetContentRegionAvail().y;
  if (game) {
    draw_game_panel(m, 400, true);
    if (ctrl) ImGui::SameLine(0, g);
  }
  if (ctrl) draw_controller_panel(m, game ? avail_w - 400 - g : avail_w, h);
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
