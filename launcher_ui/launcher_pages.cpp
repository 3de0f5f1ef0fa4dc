// The launcher's pages: the dashboard (the game and saves panels are in
// launcher_game_panel.cpp, the controller panel in launcher_controllers.cpp),
// the credits page and the built-in file browser. The settings page has a
// file of its own.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_info.h"
#include "launcher/launcher_util.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_game_panel.h"
#include "launcher_ui/launcher_controllers.h"
#include "launcher_ui/launcher_kit.h"
#include "launcher_ui/launcher_paks.h"
#include "launcher_ui/launcher_screens.h"
#include "launcher_ui/launcher_screens_logic.h"
#include "launcher_ui/launcher_settings_panels.h"
#include "ui_base/launcher_emoji.h"

LauncherScreenTextures g_tex;
float g_game_visible_h;
bool g_game_fill_h;
bool g_save_fill_h;
LauncherPadInfo g_pads[8];
int g_pad_count;

// ---- Dashboard ----

namespace {

// A column of the dashboard: a child window with a transparent background,
// h tall (the rest of the body for 0), or as tall as its content when h is
// negative.
void begin_dash_column(const char *id, float w, float h, ImGuiWindowFlags flags = 0) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (h < 0)
    launcher_imgui_begin_auto_child(id, w, false, flags);
  else
    ImGui::BeginChild(id, ImVec2(w, h), false, flags);
  ImGui::PopStyleColor();
}

void end_dash_column(float h) {
  if (h < 0)
    launcher_imgui_end_auto_child();
  else
    launcher_imgui_end_child();
}

constexpr float kAutoHeight = -1;

}  // namespace

void draw_dashboard(LauncherModel *m, float width) {
  g_game_visible_h = ImGui::GetContentRegionAvail().y;
  const LauncherSystemProfile *p = m->system_profile;
  if (!p || !p->dashboard_panels) return;
  auto find = [m, p](const char *id) {
    return find_composed(p->dashboard_panels, p->dashboard_panel_count, id, m);
  };
  const LauncherPanelRow *game = find("game"), *ctrl = find("controller"), *save = find("save"),
                         *tpak = find("tpak"), *identity = find("identity");
  float g = metric(2);
  float avail_w = ImGui::GetContentRegionAvail().x;
  float h = ImGui::GetContentRegionAvail().y;
  // The saves keep 300 units under scrolling player cards.
  DashboardLayout layout = launcher_dashboard_layout(
      width, h, save != nullptr, launcher_model_visible_player_count(m), g, 300);
  auto gap = [g]() { vertical_gap(g); };
  // The panels under the controllers in the right column, each after a gap.
  auto under_controllers = [&](float w) {
    if (tpak) {
      gap();
      draw_tpak_panel(m, w);
    }
    if (identity) {
      gap();
      panel_identity_draw(m);
    }
  };
  g_game_fill_h = layout.game_fill;
  if (layout.narrow) {
    // One column that scrolls: the game panel fits the visible height (its
    // cover shrinks or goes), the controllers follow below.
    if (game) draw_game_panel(m, g_game_fill_h);
    if (ctrl) draw_controller_panel(m, avail_w, 0);
    if (tpak) draw_tpak_panel(m, avail_w);
    if (identity) panel_identity_draw(m);
    if (save) panel_save_draw(m, avail_w);
    return;
  }
  // The left column: the game panel, filling the body's height when no
  // saves panel shares the page.
  const float left_h = save ? kAutoHeight : 0;
  if (game) {
    begin_dash_column("dash_l", 400, left_h);
    draw_game_panel(m, g_game_fill_h);
    end_dash_column(left_h);
  }
  if (!ctrl) return;
  if (game) ImGui::SameLine(0, g);
  const float right_w = game ? avail_w - 400 - g : avail_w;
  if (save && layout.scrolling_players) {
    // The player cards scroll in their own box; the saves keep the bottom.
    begin_dash_column("dash_r", right_w, std::max(80.0f, h), ImGuiWindowFlags_NoScrollbar);
    const float w = ImGui::GetContentRegionAvail().x;
    begin_container("dash_ctrl", ImVec2(w, layout.players_h), false);
    // Inside the box: its scroll bar takes its share of the width.
    draw_controller_panel(m, ImGui::GetContentRegionAvail().x, 0);
    end_container();
    under_controllers(w);
    gap();
    g_save_fill_h = true;
    panel_save_draw(m, w);
    g_save_fill_h = false;
    end_dash_column(0);
    return;
  }
  begin_dash_column("dash_r", right_w, kAutoHeight);
  const float w = ImGui::GetContentRegionAvail().x;
  draw_controller_panel(m, w, 0);
  under_controllers(w);
  if (save) {
    gap();
    panel_save_draw(m, w);
  }
  end_dash_column(kAutoHeight);
}

void draw_tpak_panel(LauncherModel *m, float width) {
  panel_tpak_draw_across(m, width);
}

void draw_credits_view(LauncherModel *) {
  begin_panel("credits_page", ImGui::GetContentRegionAvail().x);
  eyebrow_tracked("CREDITS");
  ImGui::TextUnformatted(t("Credits have not been supplied for this title."));
  end_panel();
}

// ---- Built-in file browser ----

namespace {

// The folder's entries in a bordered list `height` tall: a click on a file
// chooses it, one on a folder opens it.
void draw_picker_entries(float height) {
  std::vector<PickerEntry> entries = builtin_picker_list();
  ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, height), true);
  ImGuiListClipper clip;
  clip.Begin(int(entries.size()));
  std::string go_to;
  while (clip.Step()) {
    for (int i = clip.DisplayStart; i < clip.DisplayEnd; i++) {
      const PickerEntry &e = entries[size_t(i)];
      std::string name = std::filesystem::path(e.path).filename().string();
      bool sel = !e.is_dir && e.path == g_picker.name;
      bool clicked = whole_label_selectable(builtin_picker_entry_label(e).c_str(),
                                            ("##" + e.path).c_str(), sel);
      note_item(("entry:" + name).c_str());
      if (clicked) {
        if (e.is_dir)
          go_to = e.path;
        else
          builtin_picker_choose(e.path);
      }
    }
  }
  ImGui::EndChild();
  if (!go_to.empty()) builtin_picker_enter(go_to);
}

}  // namespace

void draw_builtin_rom_picker_contents(LauncherModel *m, bool in_modal) {
  (void)m;
  ImGui::TextColored(col(g_th->accent), "%s", g_picker.title);
  ImGui::TextColored(col(g_th->text_dim), "%s",
                     t("Built-in browser (no desktop file-picker service required)"));
  if (!g_picker.description.empty())
    ImGui::TextColored(col(g_th->text_dim), "Showing: %s", g_picker.description.c_str());
  vertical_gap(6);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(t("Folder"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(500);
  const bool enter = emoji_input_text("##builtin_picker_directory", nullptr, g_picker.folder,
                                      sizeof g_picker.folder, ImGuiInputTextFlags_EnterReturnsTrue);
  note_item("picker_folder");
  if (enter) builtin_picker_check_folder();
  if (ImGui::Button("Up", ImVec2(82, 30))) builtin_picker_up();
  ImGui::SameLine();
  if (ImGui::Button("Home", ImVec2(82, 30))) builtin_picker_home();
  draw_picker_entries(300);
  if (g_picker.kind != 2) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(g_picker.kind == 1 ? "Save as" : "File");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    if (g_picker.focus_name) {
      ImGui::SetKeyboardFocusHere();
      g_picker.focus_name = false;
    }
    bool edited = false;
    emoji_input_text("##builtin_picker_selected", nullptr, g_picker.name, sizeof g_picker.name, 0,
                     &edited);
    note_item("picker_name");
    if (edited) g_picker.confirm_overwrite = false;
  }
  if (g_picker.message[0]) {
    // Wrapped: a refusal says why and what to do in two sentences.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(col(g_th->warn), "%s", g_picker.message);
    ImGui::PopTextWrapPos();
    note_item("picker_message");
  }
  vertical_gap(6);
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
