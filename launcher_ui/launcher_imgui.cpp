// The launcher's frame loop and its first screens: the game file and its
// verdict, the settings the host offers, the controls with binding capture,
// and PLAY. The full screens replace draw_ui; the loop, the capture routing
// and the hand-back stay.
#include "launcher_ui/launcher_backend.h"

#include <GL/gl.h>
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_theme.h"
#include "launcher/launcher_util.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_capture.h"
#include "launcher_ui/launcher_layout.h"

namespace {

const LauncherTheme *g_th;
LauncherPadInfo g_pads[8];
int g_pad_count;
float s_font_scale = -1;
char s_path_input[512];
bool s_builtin_browser_open;

ImVec4 col(const LauncherColor &c) {
  return ImVec4(c.r, c.g, c.b, c.a);
}

const char *t(const char *text) {
  return launcher_i18n_text(text);
}

void apply_style(const LauncherTheme *th) {
  ImGuiStyle &s = ImGui::GetStyle();
  s = ImGuiStyle();
  s.WindowPadding = ImVec2(th->window_pad, th->window_pad);
  s.FramePadding = ImVec2(th->gap_m, th->gap_s);
  s.ItemSpacing = ImVec2(th->gap_m, th->gap_s);
  s.FrameRounding = th->frame_rounding;
  s.GrabRounding = th->frame_rounding;
  s.WindowRounding = 0;
  s.ChildRounding = th->window_rounding;
  ImVec4 *c = s.Colors;
  c[ImGuiCol_WindowBg] = col(th->bg);
  c[ImGuiCol_ChildBg] = col(th->panel);
  c[ImGuiCol_PopupBg] = col(th->panel);
  c[ImGuiCol_Border] = col(th->border);
  c[ImGuiCol_FrameBg] = col(th->control);
  c[ImGuiCol_FrameBgHovered] = col(th->control_hover);
  c[ImGuiCol_FrameBgActive] = col(th->control_hover);
  c[ImGuiCol_Button] = col(th->control);
  c[ImGuiCol_ButtonHovered] = col(th->control_hover);
  c[ImGuiCol_ButtonActive] = col(th->accent);
  c[ImGuiCol_Header] = col(th->control_hover);
  c[ImGuiCol_HeaderHovered] = col(th->control_hover);
  c[ImGuiCol_HeaderActive] = col(th->accent);
  c[ImGuiCol_CheckMark] = col(th->accent);
  c[ImGuiCol_Separator] = col(th->border);
  c[ImGuiCol_Text] = col(th->text);
  c[ImGuiCol_TextDisabled] = col(th->text_dim);
  c[ImGuiCol_ScrollbarBg] = col(th->panel);
  c[ImGuiCol_ScrollbarGrab] = col(th->border);
  c[ImGuiCol_NavHighlight] = col(th->focus);
  c[ImGuiCol_TableHeaderBg] = col(th->panel_hover);
  c[ImGuiCol_TableRowBg] = col(th->panel);
  c[ImGuiCol_TableRowBgAlt] = col(th->bg_low);
  c[ImGuiCol_TableBorderLight] = col(th->border);
}

// The launcher's font beside the program, else the system's copy of the same
// family, else Dear ImGui's built-in one.
void build_fonts(float scale) {
  ImGuiIO &io = ImGui::GetIO();
  io.Fonts->Clear();
  float px = (g_th ? g_th->font_size : 18.0f) * scale;
  char exe_dir[1024] = "";
  lm_exe_dir(exe_dir, sizeof exe_dir);
  const char *candidates[] = {"assets/fonts/LatoLatin-Regular.ttf",
                              "/usr/share/fonts/truetype/lato/Lato-Regular.ttf",
                              "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  ImFont *font = nullptr;
  for (const char *c : candidates) {
    char path[1200];
    if (c[0] != '/')
      snprintf(path, sizeof path, "%s%s", exe_dir, c);
    else
      snprintf(path, sizeof path, "%s", c);
    if (lm_file_readable(path)) {
      font = io.Fonts->AddFontFromFileTTF(path, px);
      if (font) break;
    }
  }
  if (!font) {
    ImFontConfig cfg;
    cfg.SizePixels = 13.0f * (scale < 1 ? 1 : scale);
    io.Fonts->AddFontDefault(&cfg);
  }
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
  apply_style(g_th);
  ImGui::GetStyle().ScaleAllSizes(scale);
}

// ---- Screens ----

void status_line(const LauncherModel *m) {
  if (m->status_text[0]) ImGui::TextColored(col(g_th->warn), "%s", m->status_text);
}

void pick_rom(LauncherModel *m) {
  if (!launcher_native_file_picker_available()) {
    s_builtin_browser_open = true;
    safe_copy(s_path_input, sizeof s_path_input, m->rom_path);
    return;
  }
  const LauncherSystemProfile *p = m->system_profile;
  char path[1024];
  char title[96];
  snprintf(title, sizeof title, "Select %s", m->media_noun);
  if (launcher_try_pick_file(title, p ? p->file_patterns : nullptr, p ? p->file_pattern_count : 0,
                             p ? p->picker_description : nullptr, path, sizeof path) == 1)
    launcher_model_set_rom(m, path);
}

void draw_dashboard(LauncherModel *m) {
  char headline[96];
  launcher_model_rom_headline(m, headline, sizeof headline);
  bool ok = m->rom_verdict == LM_VERDICT_VERIFIED;
  bool bad = m->rom_verdict >= LM_VERDICT_WRONG;
  ImGui::BeginChild("##game", ImVec2(0, float(kLayoutGamePanelHeight)), true);
  ImGui::TextColored(col(g_th->link), "%s", t("GAME"));
  // The state mark: a filled dot in the verdict's colour.
  ImVec4 mark = ok ? col(g_th->ok) : bad ? col(g_th->warn) : col(g_th->text_dim);
  ImVec2 at = ImGui::GetCursorScreenPos();
  float r = ImGui::GetTextLineHeight() * 0.3f;
  ImGui::GetWindowDrawList()->AddCircleFilled(
      ImVec2(at.x + r, at.y + ImGui::GetTextLineHeight() * 0.5f), r, ImGui::GetColorU32(mark));
  ImGui::SetCursorScreenPos(ImVec2(at.x + 3 * r, at.y));
  ImGui::TextColored(ok || bad ? mark : col(g_th->text), "%s", headline);
  ImGui::Text("%s: %s", t("File"), m->rom_display_name);
  ImGui::Text("%s: %s", t("Size"), m->rom_size_text);
  if (m->rom_identified_as[0]) ImGui::Text("%s: %s", t("Identified as"), m->rom_identified_as);
  if (m->rom_detail[0]) ImGui::TextWrapped("%s", m->rom_detail);
  ImGui::Spacing();
  ImGui::SetCursorPos(ImVec2(float(kLayoutRowLabelX), float(kLayoutPickY)));
  launcher_imgui_begin_disabled(m->media_locked != 0);
  char label[64];
  snprintf(label, sizeof label, "%s %s...##pick", t("Choose"), m->media_noun);
  if (ImGui::Button(label, ImVec2(kLayoutPickWidth, 0))) pick_rom(m);
  launcher_imgui_end_disabled();
  if (s_builtin_browser_open) {
    ImGui::TextColored(col(g_th->warn), "%s", t("No desktop file picker (zenity/kdialog) found."));
    ImGui::SetNextItemWidth(420);
    ImGui::InputText("##path", s_path_input, sizeof s_path_input);
    ImGui::SameLine();
    if (ImGui::Button(t("Open"))) {
      launcher_model_set_rom(m, s_path_input);
      s_builtin_browser_open = false;
    }
  }
  ImGui::EndChild();
  ImGui::BeginChild("##controller", ImVec2(0, 0), true);
  ImGui::TextColored(col(g_th->link), "%s", t("CONTROLLERS"));
  for (int p = 0; p < 2 && p < m->player_count; p++) {
    ImGui::Text("%s %d: %s", t("Player"), p + 1, launcher_model_player_src_label(m, p));
  }
  ImGui::EndChild();
}

// A settings row: the label, then one button that runs the action.
bool setting_row(int row, const char *label, const char *value, const char *id) {
  ImGui::SetCursorPos(ImVec2(kLayoutRowLabelX, float(kLayoutRowTop + row * kLayoutRowStep)));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(t(label));
  ImGui::SetCursorPos(ImVec2(kLayoutRowValueX, float(kLayoutRowTop + row * kLayoutRowStep)));
  char button[160];
  snprintf(button, sizeof button, "%s##%s", value, id);
  return ImGui::Button(button, ImVec2(kLayoutRowValueWidth, 0));
}

void draw_settings(LauncherModel *m) {
  int row = 0;
  if (setting_row(row++, "Window scale", launcher_model_scale_label(m), "scale"))
    launcher_model_cycle_scale(m);
  if (setting_row(row++, "Fullscreen", launcher_model_fullscreen_label(m), "fullscreen"))
    launcher_model_cycle_fullscreen(m);
  if (setting_row(kLayoutRowSampleRate, "Sample rate", launcher_model_freq_label(m), "freq"))
    launcher_model_cycle_freq(m);
  row = kLayoutRowSampleRate + 1;
  char volume[16];
  snprintf(volume, sizeof volume, "%d%%", m->settings.Volume);
  if (setting_row(row++, "Volume", volume, "volume")) {
    if (m->settings.Volume >= 100)
      launcher_model_volume_delta(m, -100);
    else
      launcher_model_volume_delta(m, 10);
  }
  if (m->offers_vsync &&
      setting_row(row++, "Vertical sync", launcher_model_vsync_label(m), "vsync"))
    launcher_model_cycle_vsync(m);
  if (m->offers_display_aspect &&
      setting_row(row++, m->aspect_title ? m->aspect_title : "Display aspect",
                  launcher_model_aspect_label(m), "aspect"))
    launcher_model_cycle_aspect(m);
  if (m->offers_frame_blend &&
      setting_row(row++, "Frame blending", m->settings.FrameBlend ? "On" : "Off", "blend"))
    launcher_model_toggle_frame_blend(m);
  if (launcher_model_renderer_offered(m) &&
      setting_row(row++, "Renderer", launcher_model_renderer_label(m), "renderer"))
    launcher_model_toggle_renderer(m);
  if (m->offers_rewind &&
      setting_row(row++, "Rewind", m->settings.RewindEnabled ? "On" : "Off", "rewind"))
    launcher_model_toggle_rewind_enabled(m);
  if (setting_row(row++, "Skip launcher", m->settings.SkipLauncher ? "On" : "Off", "skip"))
    launcher_model_request_skip_toggle(m);
  if (m->skip_confirm_open) {
    ImGui::SetCursorPos(ImVec2(kLayoutRowLabelX, float(kLayoutRowTop + row * kLayoutRowStep)));
    ImGui::TextWrapped("%s", t("Start the game directly next time? The launcher stays reachable "
                               "from the game."));
    if (ImGui::Button(t("Skip the launcher"))) launcher_model_skip_confirm(m);
    ImGui::SameLine();
    if (ImGui::Button(t("Cancel##skip"))) launcher_model_skip_cancel(m);
  }
}

void draw_controller(LauncherModel *m) {
  int player = m->config_player < 0 ? 0 : m->config_player > 1 ? 1 : m->config_player;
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
  if (ImGui::BeginTable("##binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) {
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
      char label[64];
      ImGui::TableNextColumn();
      snprintf(label, sizeof label, "%s##k%d",
               key_wait ? "press a key..." : m->key_labels[player][b], b);
      if (ImGui::Button(label, ImVec2(-1, 0))) launcher_model_begin_capture(m, b);
      ImGui::TableNextColumn();
      snprintf(label, sizeof label, "%s##p%d",
               pad_wait ? "press a button..." : m->pad_labels[player][b], b);
      if (ImGui::Button(label, ImVec2(-1, 0))) launcher_model_begin_pad_capture(m, b);
    }
    ImGui::EndTable();
  }
  if (ImGui::Button(t("Reset to defaults"))) launcher_binds_reset_player(m, player + 1);
  ImGui::Spacing();
  ImGui::TextColored(col(g_th->link), "%s", t("SHORTCUTS"));
  const u32 mask = m->system_profile ? m->system_profile->hotkey_mask : 0;
  for (int i = 0; i < 18; i++) {
    if (!(mask & (1u << i))) continue;
    if (i == 16 && !m->offers_in_game_launcher) continue;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(launcher_hotkey_name(i));
    ImGui::SameLine(220);
    char label[96];
    bool wait = m->hk_capture_active && m->hk_capture_index == i;
    snprintf(label, sizeof label, "%s##hk%d",
             wait ? "press a key..." : (m->hotkey_labels[i][0] ? m->hotkey_labels[i] : "(unbound)"),
             i);
    if (ImGui::Button(label, ImVec2(220, 0))) launcher_model_begin_hk_capture(m, i);
  }
}

// PLAY: the patch is prepared and the mods selection committed before the
// game may start.
void press_play(LauncherModel *m) {
  if (!launcher_model_prepare_rom_patch(m)) {
    safe_copy(m->status_text, sizeof m->status_text, m->rom_patch_status);
    return;
  }
  const VezodoLauncherCModProvider *p = m->mod_provider;
  if (p && p->commit && !p->commit(p->user_data, launcher_model_effective_rom_path(m))) {
    const char *err = p->error ? p->error(p->user_data) : nullptr;
    safe_copy(m->status_text, sizeof m->status_text,
              err && *err ? err : "The mod operation failed.");
    return;
  }
  m->exit_code = 1;
}

void draw_ui(LauncherModel *m, const LauncherPlatform *platform) {
  ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::Begin("##launcher", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings);
  ImGui::TextColored(col(g_th->accent), "%s", m->title);
  if (m->region_label[0]) {
    ImGui::SameLine();
    ImGui::TextColored(col(g_th->text_dim), "%s", m->region_label);
  }
  static const struct {
    const char *name;
    int view;
  } kTabs[] = {{"Dashboard", 0}, {"Settings", 1}, {"Controller", 2}};
  for (int i = 0; i < 3; i++) {
    ImGui::SetCursorPos(ImVec2(float(kLayoutTabX + i * kLayoutTabStep), float(kLayoutTabY)));
    bool active = m->view == kTabs[i].view;
    if (active) ImGui::PushStyleColor(ImGuiCol_Button, col(g_th->accent_deep));
    char label[48];
    snprintf(label, sizeof label, "%s##view%d", t(kTabs[i].name), i);
    if (ImGui::Button(label, ImVec2(float(kLayoutTabWidth), 0)))
      launcher_model_set_view(m, kTabs[i].view);
    if (active) ImGui::PopStyleColor();
  }
  ImGui::SetCursorPos(ImVec2(float(kLayoutRowLabelX), float(kLayoutContentTop)));
  float footer = float(kLayoutFooterHeight);
  ImGui::BeginChild("##view", ImVec2(0, vp->Size.y - kLayoutContentTop - footer), false,
                    m->view == 2 ? ImGuiWindowFlags_AlwaysUseWindowPadding : 0);
  if (m->view == 1)
    draw_settings(m);
  else if (m->view == 2)
    draw_controller(m);
  else
    draw_dashboard(m);
  ImGui::EndChild();

  // Footer: status on the left, QUIT and PLAY at fixed places on the right.
  float w = vp->Size.x, h = vp->Size.y;
  ImGui::SetCursorPos(ImVec2(float(kLayoutRowLabelX), h - footer + 8));
  status_line(m);
  ImGui::SetCursorPos(ImVec2(w - kLayoutPlayRight - kLayoutPlayWidth - kLayoutQuitWidth - 16,
                             h - kLayoutPlayBottom - kLayoutPlayHeight));
  if (ImGui::Button(t("QUIT##quit"), ImVec2(float(kLayoutQuitWidth), float(kLayoutPlayHeight))))
    m->exit_code = 2;
  ImGui::SetCursorPos(
      ImVec2(w - kLayoutPlayRight - kLayoutPlayWidth, h - kLayoutPlayBottom - kLayoutPlayHeight));
  bool can = launcher_model_can_launch(m);
  launcher_imgui_begin_disabled(!can);
  ImGui::PushStyleColor(ImGuiCol_Button, col(g_th->accent));
  ImGui::PushStyleColor(ImGuiCol_Text, col(g_th->on_accent));
  const char *play = m->in_game ? "RESUME##play" : "PLAY##play";
  if (ImGui::Button(t(play), ImVec2(float(kLayoutPlayWidth), float(kLayoutPlayHeight))))
    press_play(m);
  ImGui::PopStyleColor(2);
  launcher_imgui_end_disabled();
  ImGui::End();
  (void)platform;
}

}  // namespace

int launcher_backend_run(LauncherPlatform *platform, LauncherModel *model,
                         const LauncherTheme *theme) {
  launcher_boot_timing_mark("prv:backend_run:begin");
  if (!launcher_imgui_check_version()) return 2;
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.IniFilename = nullptr;
  g_th = theme;
  ImGui_ImplSDL2_InitForOpenGL(platform->window, platform->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  launcher_boot_timing_mark("prv:imgui_gl_ready");
  launcher_debug_init();
  const char *smoke_text = SDL_getenv("LNG_SMOKE_FRAMES");
  int smoke = smoke_text ? atoi(smoke_text) : 0;
  int frames = 0;
  bool first_swap = true;
  s_font_scale = -1;
  s_builtin_browser_open = false;

  while (!(model->exit_code || platform->quit_requested)) {
    if (smoke > 0 && ++frames > smoke) {
      platform->quit_requested = 1;
      break;
    }
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 16)) {
      do {
        float ratio = platform->window_to_logical;
        if (ratio != 1.0f && ratio > 0) {
          if (e.type == SDL_MOUSEMOTION) {
            e.motion.x = int(e.motion.x / ratio), e.motion.y = int(e.motion.y / ratio);
            e.motion.xrel = int(e.motion.xrel / ratio), e.motion.yrel = int(e.motion.yrel / ratio);
          } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
            e.button.x = int(e.button.x / ratio), e.button.y = int(e.button.y / ratio);
          }
        }
        if (e.type == SDL_QUIT ||
            (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
          platform->quit_requested = 1;
        }
        bool is_input = e.type == SDL_KEYDOWN || e.type == SDL_CONTROLLERBUTTONDOWN ||
                        e.type == SDL_CONTROLLERAXISMOTION;
        if (launcher_capture_running(model) && is_input) {
          launcher_try_capture(model, &e);
        } else {
          launcher_imgui_note_event(&e);
          ImGui_ImplSDL2_ProcessEvent(&e);
        }
      } while (SDL_PollEvent(&e));
    }
    launcher_platform_refresh_metrics(platform);
    if (platform->ui_scale != s_font_scale) {
      build_fonts(platform->ui_scale);
      s_font_scale = platform->ui_scale;
      launcher_boot_timing_mark("prv:fonts_built");
    }
    g_pad_count = launcher_input_poll(g_pads, 8, model->offers_gyro != 0);
    launcher_binds_sync_psx_pad_sources(model, g_pads, g_pad_count);
    launcher_binds_hydrate_snes_pad_names(model, g_pads, g_pad_count);
    launcher_model_poll_prepare_disc(model);

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    launcher_imgui_after_platform_frame();
    ImGui::NewFrame();
    draw_ui(model, platform);
    ImGui::Render();
    glViewport(0, 0, platform->pixel_width, platform->pixel_height);
    glClearColor(theme->bg.r, theme->bg.g, theme->bg.b, theme->bg.a);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    launcher_debug_step(platform, model);
    launcher_platform_present(platform);
    if (first_swap) {
      launcher_boot_timing_mark("prv:first_swap");
      first_swap = false;
    }
  }

  launcher_boot_timing_mark("prv:action_requested");
  launcher_input_shutdown();
  launcher_boot_timing_mark("prv:input_closed");
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  launcher_boot_timing_mark("prv:backend_closed");
  if (platform->quit_requested && model->exit_code == 0) {
    if (model->in_game) {
      const VezodoLauncherCModProvider *p = model->mod_provider;
      if (p && p->commit) p->commit(p->user_data, launcher_model_effective_rom_path(model));
      model->exit_code = 1;
    } else {
      model->exit_code = 2;
    }
  }
  if (model->exit_code == 1 || model->exit_code == 3)
    launcher_binds_prepare_psx_launch(model, g_pads, g_pad_count);
  g_th = nullptr;
  return model->exit_code;
}
