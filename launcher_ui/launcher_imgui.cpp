// The launcher's frame loop and its window: header with the view's buttons,
// the page of the current view, the footer with PLAY, and the modals. The
// loop waits for events (at most 16 ms), so an idle launcher costs little.
#include "base/fnv1a.h"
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
#include "launcher/launcher_mod_commit.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_theme.h"
#include "launcher/launcher_util.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_capture.h"
#include "launcher_ui/launcher_controllers.h"
#include "launcher_ui/launcher_game_panel.h"
#include "launcher_ui/launcher_kit.h"
#include "launcher_ui/launcher_netplay_entry.h"
#include "launcher_ui/launcher_paks.h"
#include "launcher_ui/launcher_screens.h"
#include "launcher_ui/launcher_screens_logic.h"
#include "launcher_ui/launcher_setup_wizard.h"
#include "ui_base/launcher_emoji.h"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

namespace {

bool s_pad_nav_armed;
float s_font_scale = -1;
// The window's mods preparation record while the loop runs.
LauncherModPreparation *s_launch_commit;

// ---- Header ----

constexpr float kHeaderButtonW = 110, kHeaderButtonH = 34;

void header_button(const char *label, const char *id, int to_view, LauncherModel *m,
                   float width = kHeaderButtonW, bool enabled = true,
                   const char *why_not = nullptr) {
  // Settings and Back share one identity, so the focus ring stays in place
  // when a key or pad press switches the view.
  char b[64];
  bool nav_slot = to_view == 1 || !strcmp(id, "header_back");
  snprintf(b, sizeof b, nav_slot ? "%s###header_nav" : "%s##%s", t(label), id);
  ImGui::BeginDisabled(!enabled);
  if (ImGui::Button(b, ImVec2(width, kHeaderButtonH))) launcher_model_set_view(m, to_view);
  ImGui::EndDisabled();
  if (!enabled && why_not && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    launcher_imgui_tooltip("%s", why_not);
  note_item(id);
}

// The dashboard's header buttons: Settings, then Mods and Assist Tools where
// the console offers them.
struct HeaderButtons {
  bool mods, assist;
  int count;
};

HeaderButtons dashboard_header_buttons(const LauncherModel *m) {
  HeaderButtons b;
  b.mods = m->desc.offers_rom_patch || m->desc.mod_provider;
  b.assist = m->desc.offers_assist != 0;
  b.count = 1 + (b.mods ? 1 : 0) + (b.assist ? 1 : 0);
  return b;
}

}  // namespace

void draw_launcher_header(LauncherModel *m) {
  float top = ImGui::GetCursorPosY();
  float left = ImGui::GetCursorPosX();
  float lh = ImGui::GetTextLineHeight();
  float header_h = lh * 1.55f + ImGui::GetStyle().ItemSpacing.y + lh;
  if (g_tex.brand.name && g_tex.brand.width > 0) {
    float bw = 44, bh = 33;
    const LauncherSystemProfile *p = m->system_profile;
    if (p && p->brand_image && *p->brand_image && g_tex.brand.height > 0) bw = 130, bh = 32;
    float fw, fh;
    image_fit_size(g_tex.brand.width, g_tex.brand.height, bw, bh, &fw, &fh);
    ImGui::SetCursorPos(ImVec2(left, top + (header_h - fh) / 2));
    image_fit(g_tex.brand, bw, bh);
    left += fw + 12;
  }
  // A plain ROM is not the game: the header names the ROM itself.
  const LauncherHeaderName name = launcher_header_name(m);
  const char *title = !name.title.empty() ? name.title.c_str() : "(null)";
  float right = ImGui::GetWindowContentRegionMax().x;
  float gap = 6;
  HeaderButtons buttons = dashboard_header_buttons(m);
  float buttons_x = m->view == 0
                        ? right - buttons.count * kHeaderButtonW - (buttons.count - 1) * gap
                        : right - kHeaderButtonW;
  ImGui::SetCursorPos(ImVec2(left, top));
  ImGui::BeginGroup();
  ImGui::SetWindowFontScale(1.55f);
  emoji_text_unformatted(title);
  ImGui::SetWindowFontScale(1.0f);
  if (g_tex.wordmark.name && g_tex.wordmark.width > 0) {
    vertical_gap(2);
    image_fit(g_tex.wordmark, 240, 20);
    note_item("header_wordmark");
  } else if (m->platform_name[0]) {
    // The game's region is the game panel's row; a plain ROM's own region,
    // read from its header, names that ROM here.
    const bool region = launcher_rom_plays_plain(m) && !name.region.empty();
    ImGui::TextColored(col(g_th->text_dim), "%s%s%s", m->platform_name, region ? "  " : "",
                       region ? name.region.c_str() : "");
  }
  ImGui::EndGroup();
  note_item("header_title");
  if (m->view == 0) {
    ImGui::SetCursorPos(ImVec2(buttons_x, top + 6));
    header_button("Settings", "header_settings", 1, m);
    if (buttons.mods) {
      ImGui::SameLine(0, gap);
      header_button("Mods", "header_mods", 4, m, kHeaderButtonW,
                    launcher_model_can_open_mods(m) || !m->desc.mod_provider,
                    "Please select a valid game disc first.");
    }
    if (buttons.assist) {
      ImGui::SameLine(0, gap);
      header_button("Assist Tools", "header_assist", 5, m);
    }
  } else if (!launcher_netplay_header(m, right, top)) {
    ImGui::SetCursorPos(ImVec2(buttons_x, top + 6));
    int back = (m->view == 3 || m->view == 9) ? 8 : 0;
    header_button("< Back", "header_back", back, m);
  }
  ImGui::SetCursorPos(ImVec2(ImGui::GetStyle().WindowPadding.x, top + header_h));
}

// Under the header, whose end leaves the cursor at its foot (no item
// spacing after it).
void draw_launcher_divider() {
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 8);
  ImVec2 p = ImGui::GetCursorScreenPos();
  float w = ImGui::GetContentRegionAvail().x;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  for (int i = 3; i >= 1; i--)
    dl->AddRectFilled(ImVec2(p.x - 2 * i, p.y - 2 * i),
                      ImVec2(p.x + w / 2 + 2 * i, p.y + 2 + 2 * i),
                      col32(g_th->link, float(4 - i) * 0.05f / 3), 2.0f * i);
  dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2), col32(g_th->link, 0.9f),
                              col32(g_th->link, 0.15f), col32(g_th->link, 0.15f),
                              col32(g_th->link, 0.9f));
  ImGui::Dummy(ImVec2(w, 2));
  note_item("divider");
  vertical_gap(12);
}

namespace {

// ---- Footer ----

// PLAY: the patch is prepared and the mods selection committed before the
// game may start.
void press_play(LauncherModel *m) {
  if (launcher_model_bios_blocks_play(m)) {
    launcher_model_bios_play_prompt(m);
    return;
  }
  if (!launcher_model_prepare_rom_patch(m)) {
    if (m->desc.offers_rom_patch && m->settings.rom_patch_on) launcher_model_set_view(m, 4);
    return;
  }
  if (!mod_launch_gate(m, s_launch_commit)) return;
  m->status_text[0] = 0;
  m->exit_code = 1;
}

}  // namespace

void draw_launcher_footer(LauncherModel *m) {
  ImVec2 p0 = ImGui::GetCursorScreenPos();
  float x0 = ImGui::GetCursorPosX();
  float w = ImGui::GetContentRegionAvail().x;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddRectFilledMultiColor(p0, ImVec2(p0.x + w, p0.y + 1.5f), col32(g_th->border, 0.2f),
                              col32(g_th->link, 0.7f), col32(g_th->link, 0.7f),
                              col32(g_th->border, 0.2f));
  float row = ImGui::GetCursorPosY() + 1.5f + 22.25f;
  if (m->view == 0) {
    ImGui::SetCursorPos(ImVec2(x0, row + (46 - ImGui::GetFrameHeight()) / 2));
    draw_skip_launcher_toggle(m);
  } else if (m->view == 1 && launcher_model_can_restore_defaults(m)) {
    ImGui::SetCursorPos(ImVec2(x0, row + 6));
    if (ImGui::Button(t("Restore Defaults"), ImVec2(150, 34)))
      launcher_model_request_restore_defaults(m);
    note_item("restore_defaults");
  }
  if (launcher_netplay_footer(m, x0, row, w)) return;
  // Pad B or Start, or Backspace: the focus goes to the next control drawn
  // (NETPLAY when it was just drawn).
  bool focus_next = launcher_imgui_take_focus_shortcut() && !ImGui::GetIO().WantTextInput &&
                    !ImGui::IsAnyItemActive() &&
                    !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId);
  if (focus_next && ImGui::GetItemID() == ImGui::GetID(t("NETPLAY"))) {
    launcher_imgui_focus_last_item();
    focus_next = false;
  }
  if (m->desc.in_game) {
    ImGui::SetCursorPos(ImVec2(x0 + w - 210 - 170 - 12, row));
    if (ImGui::Button(t("QUIT GAME"), ImVec2(170, 46))) m->exit_code = 2;
    note_item("quit_game");
    if (focus_next) launcher_imgui_focus_last_item();
    focus_next = false;
  }
  if (m->view == 8) return;
  ImGui::SetCursorPos(ImVec2(x0 + w - 210, row));
  bool can = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
  if (neon_cta("##play", m->desc.in_game ? t("RESUME") : t("PLAY"), ImVec2(210, 46), can, true))
    press_play(m);
  // A refused PLAY brings first-run setup back when the host offers it.
  if (!can && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) &&
      ImGui::IsMouseClicked(ImGuiMouseButton_Left))
    launcher_model_request_setup(m);
  note_item("play");
  if (ImGui::GetCurrentWindow()->Appearing || ImGui::GetFrameCount() <= 2)
    ImGui::SetItemDefaultFocus();
  if (focus_next) launcher_imgui_focus_last_item();
  // Only the pointer asks why: a focus ring resting on PLAY shows no tooltip.
  if (!can && launcher_imgui_pointer_owns_hover() &&
      ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) &&
      ImGui::IsMouseHoveringRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax())) {
    std::string why = launcher_play_refusal(m);
    if (!why.empty()) {
      launcher_imgui_tooltip("%s", why.c_str());
    } else {
      char headline[64];
      launcher_model_rom_headline(m, headline, sizeof headline);
      launcher_imgui_tooltip_wrapped(ImGui::GetFontSize() * 32, "%s\n%s", headline, m->rom_detail);
    }
  }
}

namespace {

// ---- Modals ----

void centre_next_modal() {
  ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
}

// A yes/no confirmation opened while its model flag is set, in its turn.
void confirm_modal(const char *title, bool open, const char *text, const char *yes, float yes_w,
                   void (*on_yes)(LauncherModel *), void (*on_no)(LauncherModel *),
                   LauncherModel *m, const char *yes_id) {
  if (!begin_modal_in_turn(title, open)) return;
  // One row of choices: Up and Down have nowhere to go, and must not slide
  // sideways onto the choice with consequences.
  ImGuiContext &g = *GImGui;
  if (g.NavWindow == ImGui::GetCurrentWindow() &&
      (g.NavMoveDir == ImGuiDir_Up || g.NavMoveDir == ImGuiDir_Down))
    ImGui::NavMoveRequestCancel();
  // A window sized to its content has no edge to wrap at: the text gives it
  // one.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 440);
  ImGui::TextUnformatted(t(text));
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  // The focus starts on the choice that changes nothing.
  if (ImGui::Button(t("Cancel"), ImVec2(120, 0))) {
    on_no(m);
    ImGui::CloseCurrentPopup();
  }
  note_item("modal_cancel");
  // Set outright: a default alone waits for the first key, which then moves
  // the focus from the window's top onto the choice with consequences.
  if (ImGui::IsWindowAppearing()) launcher_imgui_focus_last_item();
  ImGui::SameLine();
  if (ImGui::Button(t(yes), ImVec2(yes_w, 0))) {
    on_yes(m);
    ImGui::CloseCurrentPopup();
  }
  note_item(yes_id);
  ImGui::EndPopup();
}

}  // namespace

void draw_launcher_modals(LauncherModel *m) {
  draw_setup_wizard_modal(m, g_th);
  draw_bios_and_build_modals(m);
  draw_builtin_picker_modal(m);
  confirm_modal("Skip the launcher on boot?", m->skip_confirm_open != 0,
                "The launcher will no longer appear - the game boots straight in. Run with "
                "\"--launcher\" or set \"SkipLauncher = 0\" in config.ini to bring it back.",
                "Skip on Boot", 140, launcher_model_skip_confirm, launcher_model_skip_cancel, m,
                "skip_confirm");
  launcher_netplay_modals(m);
  confirm_modal("Restore default settings?", m->restore_defaults_confirm != 0,
                "This resets display, audio, controller, and launcher choices. Your selected ROM, "
                "SRAM, and save states are not changed.",
                "Restore Defaults", 150, launcher_model_restore_defaults,
                launcher_model_cancel_restore_defaults, m, "restore_confirm");
}

namespace {

// Drawn instead of the pages while the mods commit runs in the background.
void draw_commit_wait_screen(bool closing) {
  ImGuiViewport *vp = ImGui::GetMainViewport();
  draw_crt_background(vp->Pos, vp->Size);
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(420, 0));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, col(g_th->bg));
  ImGui::Begin("Preparing game##launch_commit", nullptr,
               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize);
  ImGui::PopStyleColor();
  ImGui::TextUnformatted(t("Preparing your game..."));
  launcher_imgui_indeterminate_bar(ImVec2(-1, 12), float(ImGui::GetTime()));
  ImGui::TextWrapped("%s", t(closing ? "Closing when preparation finishes."
                                     : "Checking and preparing your selected content. Please "
                                       "wait."));
  ImGui::End();
}

void draw_ui(LauncherModel *m, float logical_width) {
  ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  draw_crt_background(vp->Pos, vp->Size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  ImGui::Begin("##launcher", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleColor();
  launcher_netplay_view_sync(m);
  draw_launcher_header(m);
  draw_launcher_divider();
  float body_h = launcher_body_height(ImGui::GetContentRegionAvail().y);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("body", ImVec2(0, body_h), false);
  ImGui::PopStyleColor();
  switch (m->view) {
    case 3:
    case 7:
    case 8:
    case 9:
      if (!launcher_netplay_body(m)) draw_dashboard(m, logical_width);
      break;
    case 1:
      draw_settings(m);
      break;
    case 2:
      draw_controller_config_view(m);
      break;
    case 5:
      draw_assist_tools(m);
      break;
    case 4:
      draw_mods_view(m);
      break;
    case 6:
      draw_credits_view(m);
      break;
    default:
      draw_dashboard(m, logical_width);
      break;
  }
  ImGui::EndChild();
  draw_launcher_footer(m);
  draw_launcher_modals(m);
  ImGui::End();
}

// FNV-1a over every vertex, index and draw command of the frame.
u64 draw_data_hash(const ImDrawData *dd, int w, int h) {
  u64 x = FNV1A64_BASIS;
  auto mix = [&x](const void *p, size_t n) { x = fnv1a64(p, n, x); };
  mix(&w, sizeof w);
  mix(&h, sizeof h);
  if (!dd) return x;
  for (int l = 0; l < dd->CmdListsCount; l++) {
    const ImDrawList *list = dd->CmdLists[l];
    mix(list->VtxBuffer.Data, size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    mix(list->IdxBuffer.Data, size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd &c : list->CmdBuffer) {
      mix(&c.ClipRect, sizeof c.ClipRect);
      mix(&c.TextureId, sizeof c.TextureId);
      mix(&c.ElemCount, sizeof c.ElemCount);
    }
  }
  return x;
}

// The main pad picture keeps its own transparency (a 32-bit TGA); any other
// is keyed by its top-left colour.
void load_pad_picture(LauncherTexture *t, const std::string &path) {
  if (path.empty()) return;
  if (launcher_tga_has_alpha(path.c_str()))
    launcher_texture_load(t, path.c_str());
  else
    launcher_texture_load_colorkey(t, path.c_str(), 24);
}

void load_textures(const LauncherModel *m) {
  g_tex = LauncherScreenTextures();
  LauncherPictureFiles files = launcher_picture_files(m);
  launcher_texture_load(&g_tex.boxart, files.boxart.c_str());
  load_pad_picture(&g_tex.pad, files.pad);
  if (!files.pad_analog.empty()) launcher_texture_load(&g_tex.pad_analog, files.pad_analog.c_str());
  if (!files.pad_digital.empty())
    launcher_texture_load(&g_tex.pad_digital, files.pad_digital.c_str());
  if (!files.brand.empty()) launcher_texture_load(&g_tex.brand, files.brand.c_str());
  if (!files.wordmark.empty()) launcher_texture_load(&g_tex.wordmark, files.wordmark.c_str());
  if (files.paks) launcher_paks_load_pictures();
  launcher_panel_pictures_load();
}

void free_textures() {
  launcher_texture_free(&g_tex.boxart);
  launcher_texture_free(&g_tex.pad);
  launcher_texture_free(&g_tex.pad_analog);
  launcher_texture_free(&g_tex.pad_digital);
  launcher_texture_free(&g_tex.brand);
  launcher_texture_free(&g_tex.wordmark);
  launcher_paks_release_pictures();
  launcher_artwork_release();
}

// Pointer positions of a mouse event in logical pixels. SDL2's wheel event
// carries no pointer position: nothing to scale there.
void scale_pointer_event(SDL_Event *e, float ratio) {
  if (ratio == 1.0f || ratio <= 0) return;
  if (e->type == SDL_MOUSEMOTION) {
    e->motion.x = int(e->motion.x / ratio), e->motion.y = int(e->motion.y / ratio);
    e->motion.xrel = int(e->motion.xrel / ratio), e->motion.yrel = int(e->motion.yrel / ratio);
  } else if (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP) {
    e->button.x = int(e->button.x / ratio), e->button.y = int(e->button.y / ratio);
  }
}

// The window's events of one frame (waiting up to 16 ms for the first).
// During a commit only the window and ImGui see them; otherwise a running
// binding capture takes key and pad presses first.
void pump_events(LauncherPlatform *platform, LauncherModel *model, LauncherModPreparation *prep,
                 bool committing, bool *force_redraw) {
  SDL_Event e;
  // SDL reports a pad press twice (as a joystick and as a gamepad event): a
  // press a capture took must not arm navigation through its twin.
  bool capture_took_pad = false;
  if (SDL_WaitEventTimeout(&e, 16)) {
    do {
      scale_pointer_event(&e, platform->window_to_logical);
      launcher_imgui_note_hover_source(&e);
      if (e.type == SDL_WINDOWEVENT) *force_redraw = true;
      if (e.type == SDL_QUIT ||
          (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
        if (committing)
          prep->close_pending = true;
        else
          platform->quit_requested = 1;
      }
      if (committing) {
        launcher_imgui_note_event(&e);
        ImGui_ImplSDL2_ProcessEvent(&e);
        continue;
      }
      // During a capture every event is the capture's: nothing reaches the
      // page under it, not even the wheel. A key's release still reaches
      // Dear ImGui, which keeps key state from events: without it the key
      // that started the capture stays held and its next press is lost.
      if (launcher_capture_running(model) && e.type != SDL_KEYUP) {
        launcher_try_capture(model, &e);
        // 1.86 reads pad buttons by polling: the button that was just bound
        // is still held, so pad navigation waits for the next press.
        if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERAXISMOTION) {
          s_pad_nav_armed = false;
          capture_took_pad = true;
        }
      } else {
        // Pad navigation starts with the first button press seen outside a
        // capture, so a press that binds a button never also moves focus.
        if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_JOYBUTTONDOWN)
          s_pad_nav_armed = true;
        launcher_imgui_note_event(&e);
        if (e.type == SDL_TEXTINPUT) emoji_typed_text(e.text.text, sizeof e.text.text);
        ImGui_ImplSDL2_ProcessEvent(&e);
      }
    } while (SDL_PollEvent(&e));
  }
  if (capture_took_pad) s_pad_nav_armed = false;
}

// The back end polled the pointer in window pixels; the screens are laid out
// in logical units. It reads the pointer when the window has the keyboard or
// the mouse focus, so either focus calls for the conversion.
void logical_mouse_position(LauncherPlatform *platform) {
  SDL_Window *w = platform->window;
  if (!w) return;
  bool focused = SDL_GetKeyboardFocus() == w || SDL_GetMouseFocus() == w;
  int gx = 0, gy = 0, wx = 0, wy = 0;
  SDL_GetGlobalMouseState(&gx, &gy);
  SDL_GetWindowPosition(w, &wx, &wy);
  LauncherLogicalPointer p = launcher_logical_pointer(
      platform->window_to_logical, SDL_GetCurrentVideoDriver(), focused, gx, gy, wx, wy);
  if (p.apply) ImGui::GetIO().MousePos = ImVec2(p.x, p.y);
}

// The presses, clicks, typing and wheel turns the player gave while a
// desktop dialog held the frame were meant for the dialog: they are dropped.
// Releases stay, so no key or button is left held.
void drop_input_given_to_the_dialog() {
  SDL_PumpEvents();
  for (Uint32 type : {SDL_KEYDOWN, SDL_TEXTEDITING, SDL_TEXTINPUT, SDL_MOUSEBUTTONDOWN,
                      SDL_MOUSEWHEEL, SDL_JOYBUTTONDOWN, SDL_CONTROLLERBUTTONDOWN})
    SDL_FlushEvent(type);
}

// What the frame loop keeps from one frame to the next.
struct FrameState {
  bool first_swap = true;
  bool force_redraw = true;
  u64 last_look = 0;  // draw_data_hash of the frame on screen
  int frames_since_draw = 0;
};

// Builds and renders one ImGui frame (the screens, or the wait screen of a
// running commit), starts prepared work and presents the frame when it differs
// from the one on screen.
void draw_frame(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme,
                LauncherModPreparation *prep, bool committing, bool nav_always, FrameState *f) {
  ImGuiIO &io = ImGui::GetIO();
  ImGui_ImplOpenGL3_NewFrame();
  bool pad_nav = launcher_pad_nav_allowed(model, s_pad_nav_armed, committing);
  if (pad_nav)
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
  else
    io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
  ImGui_ImplSDL2_NewFrame();
  launcher_imgui_after_platform_frame();
  // The back end polls the mouse: a click that a capture took (or that
  // binds a button) must not press a control now or once the capture ends.
  if (launcher_capture_holds_mouse(SDL_GetMouseState(nullptr, nullptr)) ||
      launcher_capture_running(model))
    for (bool &down : io.MouseDown) down = false;
  bool minimised =
      platform->window && (SDL_GetWindowFlags(platform->window) & SDL_WINDOW_MINIMIZED);
  LauncherDisplayOverride shown =
      launcher_display_override(platform->window_to_logical, platform->logical_width,
                                platform->logical_height, platform->ui_scale, minimised);
  if (shown.apply) {
    io.DisplaySize = ImVec2(shown.width, shown.height);
    io.DisplayFramebufferScale = ImVec2(shown.framebuffer_scale, shown.framebuffer_scale);
    if (!minimised) logical_mouse_position(platform);
  }
  ImGui::NewFrame();
  // The focus ring stays visible even after the mouse moved.
  if (nav_always) GImGui->NavDisableHighlight = false;
  if (committing)
    draw_commit_wait_screen(prep->close_pending || platform->quit_requested);
  else
    draw_ui(model,
            float(platform->logical_width > 0 ? platform->logical_width : int(io.DisplaySize.x)));
  ImGui::Render();
  // Prepared content follows the ROM and the selection while the player
  // is not in the middle of something.
  int v = model->view;
  if (!committing && !model->exit_code && !platform->quit_requested && model->rom_selected &&
      !model->job_running && v != 3 && v != 7 && v != 8 && v != 9 && !ImGui::IsAnyItemActive() &&
      !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId))
    mod_prepare_ahead(model, prep);
  if (prep->job.queued) {
    prep->job.queued = false;
    prep->job.start();
    if (platform->quit_requested) prep->close_pending = true;
  }
  // A frame that draws exactly what is on screen is not drawn again: an
  // idle launcher still runs its frame every 16 ms, but without the fill
  // cost (large on software GL). Window events, the scripted driver and a
  // half-second refresh always draw.
  u64 look = draw_data_hash(ImGui::GetDrawData(), platform->pixel_width, platform->pixel_height);
  bool draw = f->force_redraw || look != f->last_look || launcher_debug_active() ||
              ++f->frames_since_draw >= 30;
  if (draw) {
    glViewport(0, 0, platform->pixel_width, platform->pixel_height);
    glClearColor(theme->bg.r, theme->bg.g, theme->bg.b, theme->bg.a);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  }
  if (committing) {
    if (launcher_debug_step_pending(platform)) prep->close_pending = true;
  } else {
    launcher_debug_step(platform, model);
  }
  if (launcher_native_pick_ran()) drop_input_given_to_the_dialog();
  if (draw) {
    launcher_platform_present(platform);
    f->last_look = look;
    f->frames_since_draw = 0;
    f->force_redraw = false;
  }
  if (f->first_swap) {
    launcher_boot_timing_mark("prv:first_swap");
    f->first_swap = false;
  }
}

// Closes the ImGui back ends and the textures and settles the exit code: a
// window closed in the game returns to it with the committed mods.
int close_backend(LauncherPlatform *platform, LauncherModel *model, LauncherModPreparation *prep) {
  launcher_boot_timing_mark("prv:action_requested");
  launcher_input_shutdown();
  launcher_boot_timing_mark("prv:input_closed");
  free_textures();
  g_picker = BuiltinPickerState();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  launcher_boot_timing_mark("prv:backend_closed");
  if (platform->quit_requested && model->exit_code == 0) {
    if (model->desc.in_game) {
      mod_commit_launch(model);
      model->exit_code = 1;
    } else {
      model->exit_code = 2;
    }
  }
  if (model->exit_code == 1 || model->exit_code == 3)
    launcher_binds_prepare_psx_launch(model, g_pads, g_pad_count);
  g_th = nullptr;
  s_launch_commit = nullptr;
  prep->job.join();
  return model->exit_code;
}

}  // namespace

// The label wraps under itself rather than running beneath PLAY in a narrow
// window; a click on the wrapped label toggles as the checkbox's own does.
void draw_skip_launcher_toggle(LauncherModel *m) {
  bool skip = m->settings.SkipLauncher != 0;
  if (ImGui::Checkbox(t("Skip launcher on boot"), &skip)) launcher_model_request_skip_toggle(m);
  note_item("skip_launcher");
}

void draw_builtin_picker_modal(LauncherModel *m) {
  const bool asked = g_picker.open && !g_picker.embedded;
  modal_in_turn("##builtin_picker_modal", asked);
  if (!asked) return;
  centre_next_modal();
  ImGui::SetNextWindowSize(ImVec2(720, 0), ImGuiCond_Always);
  if (ImGui::BeginPopupModal("##builtin_picker_modal", nullptr,
                             ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings)) {
    draw_builtin_rom_picker_contents(m, true);
    ImGui::EndPopup();
  }
}

const char *launcher_backend_name() {
  return "Dear ImGui";
}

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
  emoji_install_clipboard_hooks();
  launcher_boot_timing_mark("prv:imgui_gl_ready");
  const char *nav_env = SDL_getenv("LNG_NAV_ALWAYS");
  bool nav_always = nav_env && nav_env[0] == '1';
  load_textures(model);
  if (!vezodo_emoji_flags_available() &&
      !vezodo_emoji_flags_load(asset("assets/img/flags.png").c_str()))
    fprintf(stderr,
            "[prv] no flag sheet at assets/img/flags.png; flags fall back to the emoji "
            "provider\n");
  launcher_netplay_start(model, theme);
  launcher_boot_timing_mark("prv:textures_loaded");
  launcher_debug_init();
  const char *smoke_text = SDL_getenv("LNG_SMOKE_FRAMES");
  int smoke = smoke_text ? atoi(smoke_text) : 0;
  int frames = 0;
  FrameState frame;
  s_font_scale = -1;
  s_pad_nav_armed = false;
  launcher_imgui_note_hover_source(nullptr);
  g_picker = BuiltinPickerState();
  LauncherModPreparation prep;
  s_launch_commit = &prep;

  for (;;) {
    // A running commit is never abandoned: the loop ends once it is done.
    if (prep.job.running) {
      bool closing = prep.close_pending || platform->quit_requested;
      if (mod_commit_finish(model, &prep, closing) && closing) platform->quit_requested = 1;
    }
    if ((model->exit_code || platform->quit_requested) && !prep.job.running) break;
    bool committing = prep.job.running;
    if (smoke > 0 && ++frames > smoke) {
      if (!committing) {
        platform->quit_requested = 1;
        break;
      }
      prep.close_pending = true;
    }
    pump_events(platform, model, &prep, committing, &frame.force_redraw);
    launcher_platform_refresh_metrics(platform);
    if (platform->ui_scale != s_font_scale || g_emoji_atlas_dirty) {
      apply_scale(theme, platform->ui_scale);
      s_font_scale = platform->ui_scale;
      if (frame.first_swap) launcher_boot_timing_mark("prv:fonts_built");
    }
    if (!committing) {
      g_pad_count = launcher_input_poll(g_pads, 8, model->desc.offers_gyro != 0);
      launcher_binds_sync_psx_pad_sources(model, g_pads, g_pad_count);
      launcher_binds_hydrate_snes_pad_names(model, g_pads, g_pad_count);
      launcher_capture_frame_step(model);
      // The setup wizard polls its own jobs (once a frame, as the sweep expects).
      if (!setup_wizard_active(model)) launcher_model_poll_prepare_disc(model);
    }

    draw_frame(platform, model, theme, &prep, committing, nav_always, &frame);
  }

  return close_backend(platform, model, &prep);
}
