// The host's side of the player features (see host_features.h).
#include "host/host_features.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/settings_file.h"
#include "base/text.h"
#include "core/common_rtl.h"
#include "core/game_info.h"
#include "features/snes_osd.h"
#include "features/snes_overlay_draw.h"
#include "features/snes_rewind.h"
#include "features/snes_runahead.h"
#include "features/snes_savestate_menu.h"
#include "features/vezodo_frame_blend.h"
#include "host/desktop.h"
#include "host/game_host.h"
#include "host/gamepad.h"
#include "host/host_main.h"
#include "host/host_report.h"
#include "host/renderer.h"
#include "host/ruk_config.h"

// Runs the two modal overlays, draws the on-screen display into pictures, and drives scripted
// self-tests of both. host_features_overlays turns a gesture or hotkey into an open overlay and
// stays in that overlay's loop until it closes; each pump there handles SDL events, feeds the pad
// word to the overlay and presents through PresentFrozenWithOverlay. begin_overlay and
// overlay_closed bracket both loops and share the modal flag, the audio pause and the release
// mask. The drills take their frame numbers from the environment, and the pad drill works a
// virtual joystick whose buttons OverlaySelftestPadTick moves while a loop has control.
void host_frozen_frame(const u32 **pixels, i32 *w, i32 *h);  // presentation.cpp

namespace {

constexpr u32 kPadA = 0x100, kPadB = 0x001, kPadLeft = 0x040, kPadRight = 0x080;
// Passed to snes_savestate_menu_poll_open in place of a real pad word, so the hotkey and the
// drills open the browser through the gesture's own path.
constexpr u32 kBrowserChord = 0x804;

// Overlay self-test state.
SDL_Joystick *g_selftest_pad;
// The values double as bits: phase 1 or 2 is ORed into g_selftest_pad_opened, so 3 there means
// that both overlays opened.
int g_selftest_pad_phase;  // 0 none, 1 save-state browser, 2 rewind filmstrip
int g_selftest_pad_opened;
bool g_selftest_pad_failed;
i32 s_pad_drill = -1;
// No frame seen yet; a start value of 0 would make pad_drill skip frame 0 as a repeat.
u32 s_pad_drill_last = ~0u;
bool s_drills_read;
i32 s_browser_drill = -1, s_load_drill = -1, s_ingame_drill = -1;
bool s_browser_drill_done, s_load_drill_done, s_ingame_drill_done;
bool s_overlay_dump_done, s_rewind_dump_done;

// Base 0 lets the variable be decimal, octal or hex, so "0x10" is frame 16. Unset gives -1, which
// turns the drill off; text without digits gives 0, which is a real frame.
i32 drill_value(const char *name) {
  const char *v = HostGetenv(name);
  return v ? i32(strtol(v, nullptr, 0)) : -1;
}

// What the overlays read: player 1's bits of that word.
u32 overlay_pad_word() {
  return host_held_pad_bits() & 0xFFF;
}

// Key up in a modal loop releases what its press did, as in the main loop.
void key_up(const SDL_Event &e) {
  int cmd = FindCmdForSdlKey(e.key.keysym.sym, e.key.keysym.mod);
  // Buttons of either seat go straight into the input state; of the rest, only commands from
  // kCmdLoadFirst on are told of their release.
  if (CmdIsSeat12Button(cmd))
    host_apply_pad_command(&g_input_state, cmd, false);
  else if (cmd >= kCmdLoadFirst)
    HandleCommand(cmd, false);
}

// Writes the picture as a binary PPM to the path named by the environment variable, once per run
// for each done flag. The flag is set before publishing, so a failed write is reported once and
// not tried again at every present.
void write_overlay_dump(const char *env, bool *done, const u32 *px, int pitch, int w, int h,
                        const char *what) {
  if (*done) return;
  const char *path = HostGetenv(env);
  if (!path) return;
  // Published whole by rename (a test that waits for the file reads it
  // complete), or written as a plain create would be where no rename can be
  // made: a link to a missing file is created where it points.
  char head[64];
  snprintf(head, sizeof head, "P6\n%d %d\n255\n", w, h);
  std::string ppm = head;
  ppm.reserve(ppm.size() + size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; y++) {
    // The pitch counts bytes, so the row is found through a byte pointer; the 64-bit product keeps
    // a large picture from overflowing int.
    const u32 *row = (const u32 *)((const u8 *)px + i64(y) * pitch);
    for (int x = 0; x < w; x++) {
      // Drops the top byte and stores red, green, blue: 0xFF112233 becomes 11 22 33.
      ppm.push_back(char(u8(row[x] >> 16)));
      ppm.push_back(char(u8(row[x] >> 8)));
      ppm.push_back(char(u8(row[x])));
    }
  }
  *done = true;
  std::string why;
  if (!settings_file_publish(path, ppm.data(), ppm.size(), &why)) {
    fprintf(stderr, "[overlay_dump] %s: %s\n", terminal_escaped(path).c_str(),
            terminal_escaped(why).c_str());
    return;
  }
  fprintf(stderr, "[overlay_dump] wrote %s (%dx%d, %s)\n", terminal_escaped(path).c_str(), w, h,
          what);
}

// What every modal overlay does when it closes.
void overlay_closed(u32 pad, bool refresh_generation) {
  // Undoes begin_overlay. Audio returns to the player's own pause setting, not simply to running,
  // so a game paused before the overlay stays paused after it.
  g_overlay_modal = 0;
  host_audio_reset_buffering();
  host_audio_pause(g_paused);
  // The filmstrip takes over the current generation here, so its own commit does not count as a
  // change later; the browser passes false to have its load noticed.
  if (refresh_generation) g_state_generation = RtlStateGeneration();
  g_overlay_release_mask |= pad;
  host_after_state_change();
}

// The phase matters only to the self-test pad: it tells OverlaySelftestPadTick which overlay it is
// steering.
void begin_overlay(int phase) {
  g_overlay_modal = 1;
  host_audio_pause(true);
  if (g_selftest_pad) g_selftest_pad_phase = phase;
}

void run_filmstrip(bool *running, const char **exit_reason) {
  host_report_breadcrumb(
      "rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; Left/Right "
      "scrub, A or Enter commits)");
  begin_overlay(2);
  // Starts from the buttons already down, so the chord that opened the filmstrip does not count as
  // a fresh press in the first pump.
  u32 prev = overlay_pad_word();
  u32 held_since = 0, last_step = 0;
  u32 pumps = 0;
  while (snes_rewind_is_open() && *running) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (HandleDeviceEvent(&e)) continue;
      if (e.type == SDL_QUIT) {
        *running = false;
        *exit_reason = "SDL_QUIT event";
        snes_rewind_close();
      } else if (e.type == SDL_KEYDOWN) {
        // Key repeats are not filtered out, so a held arrow key steps at the keyboard's repeat
        // rate, apart from the pad timing below.
        RewindKeyDown(e.key.keysym.sym);
      } else if (e.type == SDL_KEYUP) {
        key_up(e);
      }
    }
    OverlaySelftestPadTick(pumps);
    const u32 pad = overlay_pad_word();
    // Only bits that went from up to down since the last pump; a held button acts once, except for
    // the direction repeat below.
    const u32 pressed = pad & ~prev;
    const u32 now = SDL_GetTicks();
    if (pressed & kPadLeft) snes_rewind_step(-1);
    if (pressed & kPadRight) snes_rewind_step(+1);
    if (pressed & (kPadLeft | kPadRight)) held_since = last_step = now;
    const u32 dirs = pad & (kPadLeft | kPadRight);
    // Auto-repeat for one direction held alone: the first repeat comes 350 ms after the press,
    // then one every 90 ms. Pressed at 1000, it steps at 1000, 1350 and 1440, each rounded up to
    // the next pump. With Left and Right both down nothing repeats.
    if ((dirs == kPadLeft || dirs == kPadRight) && !(pressed & dirs) && now - held_since >= 350 &&
        now - last_step >= 90) {
      snes_rewind_step(dirs == kPadLeft ? -1 : +1);
      last_step = now;
    }
    // A is tested first, so A and B pressed in the same pump commit.
    if (pressed & kPadA)
      snes_rewind_commit();
    else if (pressed & kPadB)
      snes_rewind_close();
    prev = pad;
    if (snes_rewind_is_open()) PresentFrozenWithOverlay();
    // Keeps the loop from spinning and sets a floor under the self-test's pump counts: 40 pumps
    // last at least 320 ms.
    SDL_Delay(8);
    pumps++;
  }
  snes_rewind_close();
  overlay_closed(host_held_pad_bits(), true);
  host_report_breadcrumb("rewind filmstrip CLOSED after %u pumps - guest resuming", pumps);
}

// Same frame as run_filmstrip, but edges and repeats are left to the browser, which gets the whole
// pad word and the clock from host_browser_event and host_browser_pump.
void run_browser(bool *running, const char **exit_reason) {
  host_report_breadcrumb(
      "save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the "
      "keyboard)");
  begin_overlay(1);
  u32 pumps = 0;
  while (snes_savestate_menu_is_open() && *running) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (HandleDeviceEvent(&e)) continue;
      if (e.type == SDL_QUIT) {
        *running = false;
        *exit_reason = "SDL_QUIT event";
        snes_savestate_menu_close();
      } else {
        host_browser_event(e, SDL_GetTicks());
      }
    }
    OverlaySelftestPadTick(pumps);
    host_browser_pump(SDL_GetTicks());
    if (snes_savestate_menu_is_open()) PresentFrozenWithOverlay();
    SDL_Delay(8);
    pumps++;
  }
  snes_savestate_menu_close();
  // A load from the browser is seen as a generation change next iteration.
  overlay_closed(host_held_pad_bits(), false);
  host_report_breadcrumb("save-state browser CLOSED after %u pumps - guest resuming", pumps);
}

}  // namespace

bool host_browser_event(const SDL_Event &e, u32 ticks_ms) {
  if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return false;
  const int cmd = FindCmdForSdlKey(e.key.keysym.sym, e.key.keysym.mod);
  if (e.type == SDL_KEYDOWN) {
    // Applied before the poll below, so that the pad word read there already holds this press.
    // Seat 2 presses are not applied, though key_up releases both seats.
    if (CmdIsSeat1Button(cmd)) host_apply_pad_command(&g_input_state, cmd, true);
    snes_savestate_menu_handle_key(e.key.keysym.sym, e.key.repeat);
  } else {
    key_up(e);
  }
  // The browser sees the pad word of every key event, not only the word at
  // the next pump: a press and its release within one pump both count.
  if (CmdIsSeat1Button(cmd) && snes_savestate_menu_is_open())
    snes_savestate_menu_poll_nav(overlay_pad_word(), ticks_ms);
  // True for every key event, bound or not; other event types were turned away at the top.
  return true;
}

void host_browser_pump(u32 ticks_ms) {
  snes_savestate_menu_poll_nav(overlay_pad_word(), ticks_ms);
}

namespace {

void release_virtual_buttons() {
  // 15 matches the nbuttons given when the pad was attached; callers check that the pad exists.
  for (int b = 0; b < 15; b++) SDL_JoystickSetVirtualButton(g_selftest_pad, b, 0);
}

// Which chord the drill holds: 0 none, 1 the browser's, 2 the rewind gesture.
int s_pad_drill_hold;

void pad_drill_hold(int hold) {
  // A chord already held is not pressed again. A hold of 0 always goes through, and that also lets
  // up the A button which OverlaySelftestPadTick leaves down when its overlay closes.
  if (!g_selftest_pad || (hold && hold == s_pad_drill_hold)) return;
  s_pad_drill_hold = hold;
  release_virtual_buttons();
  if (!hold) return;
  SDL_JoystickSetVirtualButton(g_selftest_pad, SDL_CONTROLLER_BUTTON_BACK, 1);
  SDL_JoystickSetVirtualButton(
      g_selftest_pad,
      hold == 1 ? SDL_CONTROLLER_BUTTON_RIGHTSHOULDER : SDL_CONTROLLER_BUTTON_RIGHTSTICK, 1);
}

// Timeline from start frame n: browser chord at n, rewind chord at n + 60, verdict at n + 120.
// With n = 100 the chords are down at 100-101 and 160-161 and the result is printed at 220. A
// frame value seen again in a later iteration is skipped.
void pad_drill(u32 frame) {
  if (s_pad_drill < 0 || frame == s_pad_drill_last) return;
  s_pad_drill_last = frame;
  const u32 n = u32(s_pad_drill);
  if (frame == n)
    fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+R on the pad\n", frame);
  if (frame == n + 60)
    fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+R3 on the pad\n", frame);
  // Each chord is down for one guest frame, as a quick press by a player
  // would be. The drills run right after the event pump and before the loop
  // waits for the frame to be due, so a chord pressed at frame n reaches the
  // pad state at the next pump; it is held through frame n + 1, whose input
  // reads it, and released at n + 2 (or as soon as its overlay opened).
  int hold = 0;
  // The opened bit drops the chord at n + 1 when the browser already ran, so the same gesture
  // cannot open it twice.
  if ((frame == n || frame == n + 1) && !(g_selftest_pad_opened & 1)) hold = 1;
  if ((frame == n + 60 || frame == n + 61) && !(g_selftest_pad_opened & 2)) hold = 2;
  pad_drill_hold(hold);
  if (frame != n + 120) return;
  // The failure flag may already be set, by a pad that did not attach or an overlay that hit the
  // 40-pump limit; these checks add the overlays that never opened.
  if (!(g_selftest_pad_opened & 1)) {
    fputs("[overlay_selftest_pad] FAIL: the save-state browser never opened from the pad gesture\n",
          stderr);
    g_selftest_pad_failed = true;
  }
  if (!(g_selftest_pad_opened & 2)) {
    fputs("[overlay_selftest_pad] FAIL: rewind never opened from the pad gesture\n", stderr);
    g_selftest_pad_failed = true;
  }
  fprintf(stderr, "[overlay_selftest_pad] %s\n",
          g_selftest_pad_failed ? "FAIL"
                                : "ok: browser and rewind both opened and closed from the pad");
}

// Presses and releases a pad button in the open browser.
void browser_tap(u32 button, u32 tick) {
  snes_savestate_menu_poll_nav(button, tick);
  // The empty word ends the press, so that the next tap is seen as a new one; it comes one tick
  // later to keep time moving forward.
  snes_savestate_menu_poll_nav(0, tick + 1);
}

// Works the browser in a single call, without run_browser: opens it by the chord, presents 30
// times, optionally saves or saves and loads, then closes it.
void browser_drill(u32 frame) {
  if (s_browser_drill < 0 || s_browser_drill_done || frame != u32(s_browser_drill)) return;
  s_browser_drill_done = true;
  fprintf(stderr, "[overlay_selftest] opening save-state browser at frame %ld\n",
          long(s_browser_drill));
  if (!snes_savestate_menu_poll_open(kBrowserChord)) {
    fputs("[overlay_selftest] FAILED: gesture did not open it\n", stderr);
    return;
  }
  for (int i = 0; i < 30; i++) PresentFrozenWithOverlay();
  const u32 t = SDL_GetTicks();
  if (HostGetenv("OVERLAY_SELFTEST_SAVEONLY")) {
    fputs("[overlay_selftest] pad X (save) only\n", stderr);
    browser_tap(0x200, t);
  }
  if (HostGetenv("OVERLAY_SELFTEST_SAVELOAD")) {
    fputs("[overlay_selftest] pad X (save)...\n", stderr);
    browser_tap(0x200, t);
    PresentFrozenWithOverlay();
    fputs("[overlay_selftest] pad A (load)...\n", stderr);
    // The save used ticks t and t + 1, so the load starts at t + 2.
    browser_tap(0x100, t + 2);
    fprintf(stderr, "[overlay_selftest] after load, menu is %s\n",
            snes_savestate_menu_is_open() ? "open" : "closed");
  }
  snes_savestate_menu_close();
  fprintf(stderr, "[overlay_selftest] pumped 30 present passes, closed: %s\n",
          snes_savestate_menu_is_open() ? "STILL OPEN" : "ok");
  // Called whether or not a load took place, since this path does not go through overlay_closed.
  host_after_state_change();
}

// Loads whatever the browser has selected on opening, so a state must have been saved there
// beforehand.
void load_drill(u32 frame) {
  if (s_load_drill < 0 || s_load_drill_done || frame != u32(s_load_drill)) return;
  s_load_drill_done = true;
  fprintf(stderr, "[overlay_selftest] loading the state saved earlier, at frame %ld\n",
          long(s_load_drill));
  if (!snes_savestate_menu_poll_open(kBrowserChord)) return;
  browser_tap(0x100, SDL_GetTicks());
  snes_savestate_menu_close();
  host_after_state_change();
  fputs("[overlay_selftest] load issued\n", stderr);
}

}  // namespace

// ---- Presentation side ----

namespace {

// Where the display's volume bar goes: at the right edge, centred in height.
HostRect volume_rect(int width, int height, int d) {
  const int w = SNES_OSD_VOLUME_W / d, h = SNES_OSD_VOLUME_H / d;
  // The margin shrinks with d like the image: the bar ends 4 pixels from the right edge at d = 1
  // and 2 at d = 2.
  return {width - w + (-4 / d), (height - h) / 2, w, h};
}

}  // namespace

void ComposeOsd(u32 *pixels, i64 pitch, int width, int height, int d) {
  const u32 *img;
  int w, h;
  if (snes_osd_image(&img, &w, &h) && w > 0 && h > 0)
    snes_ovl_blit_panel_rect(pixels, i32(pitch), width, height, img, w, h, 4 / d, 4 / d, w / d,
                             h / d);
  if (snes_osd_volume_image(&img, &w, &h) && w > 0 && h > 0) {
    const HostRect at = volume_rect(width, height, d);
    snes_ovl_blit_panel_rect(pixels, i32(pitch), width, height, img, w, h, at.x, at.y, at.w, at.h);
  }
  // Reported on each composed picture, even when there was no image to draw.
  snes_osd_present_done();
}

void PresentFrozenWithOverlay() {
  const u32 *img = nullptr;
  int iw = 0, ih = 0;
  // The browser's image wins; the filmstrip is asked only when there is none. If neither gives
  // one, img is cleared and the frozen frame is shown with just the display over it.
  const bool browser = snes_savestate_menu_overlay_image(&img, &iw, &ih) && img;
  if (!browser && !(snes_rewind_overlay_image(&img, &iw, &ih) && img)) img = nullptr;
  const u32 *frozen;
  i32 fw, fh;
  host_frozen_frame(&frozen, &fw, &fh);
  // Before any frame was frozen, the guest's size stands in and the picture is cleared to black
  // below.
  const int W = fw > 0 ? fw : g_snes_width, H = fh > 0 ? fh : g_snes_height;
  const int tw = 2 * W, th = 2 * H;
  u32 *px = nullptr;
  int pitch = 0;
  g_renderer_funcs.BeginDraw(tw, th, &px, &pitch);
  // EndDraw still follows a BeginDraw that gave no pixels, so the pair stays balanced.
  if (!px) {
    g_renderer_funcs.EndDraw();
    return;
  }
  if (fw > 0 && fh > 0)
    snes_ovl_upscale_frame(px, pitch, tw, th, frozen, fw * 4, fw, fh);
  else
    for (int y = 0; y < th; y++) memset((u8 *)px + i64(y) * pitch, 0, size_t(tw) * 4);
  if (img && browser) {
    snes_ovl_blit_panel(px, pitch, tw, th, img, iw, ih);
  } else if (img) {
    // The strip spans the full width and keeps its own height if that fits the undoubled frame,
    // else it gets a third of the picture. For a 224-line frame (th = 448), an 80-line image sits
    // at y = 368, while a 300-line one is squeezed to 149 lines.
    const int s = ih > 0 && ih <= H ? ih : th / 3;
    snes_ovl_blit_panel_rect(px, pitch, tw, th, img, iw, ih, 0, th - s, tw, s);
  }
  ComposeOsd(px, pitch, tw, th, tw >= 512 ? 1 : 2);
  if (img)
    write_overlay_dump(browser ? "OVERLAY_DUMP" : "REWIND_DUMP",
                       browser ? &s_overlay_dump_done : &s_rewind_dump_done, px, pitch, tw, th,
                       browser ? "save-state browser" : "rewind filmstrip");
  g_renderer_funcs.EndDraw();
}

int ComposeStateThumbnail(u32 *pixels, int capacity, int *width, int *height) {
  const int w = g_snes_width, h = g_snes_height;
  // The capacity counts pixels, not bytes. On any 0 return the width and height are left
  // untouched.
  if (!g_game || !g_game->present || capacity < w * h) return 0;
  if (!g_game->present(pixels, i64(w) * 4, g_my_pixels, w, h, 1.0)) return 0;
  *width = w;
  *height = h;
  return 1;
}

void RunaheadCapture(void *context, int render) {
  if (render) {
    // The counter is read through the pointer at the time of the capture, and the picture is filed
    // under the number after it.
    CaptureSimulationFrame(*(u32 *)context + 1);
  } else if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) {
    g_rtl_game_info->draw_ppu_frame();
  }
}

void snes_osd_draw_sdl(SDL_Renderer *renderer) {
  static SDL_Texture *s_tex;
  static int s_tw, s_th;
  static SDL_Renderer *s_ren;
  if (!renderer) return;
  const u32 *img;
  int w, h;
  if (!snes_osd_image(&img, &w, &h)) {
    snes_osd_present_done();
    return;
  }
  // One texture is kept across calls and made anew when the image size or the renderer changes. If
  // creation fails, s_tex stays null, this draw is skipped and the next call tries again.
  if (!s_tex || w != s_tw || h != s_th || renderer != s_ren) {
    if (s_tex) SDL_DestroyTexture(s_tex);
    s_tex =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    s_tw = w, s_th = h, s_ren = renderer;
    if (s_tex) SDL_SetTextureBlendMode(s_tex, SDL_BLENDMODE_BLEND);
  }
  if (s_tex) {
    SDL_UpdateTexture(s_tex, nullptr, img, w * 4);
    const SDL_Rect dst = {8, 8, w, h};
    SDL_RenderCopy(renderer, s_tex, nullptr, &dst);
  }
  snes_osd_present_done();
}

// ---- Start-up, main loop and drills ----

void host_features_attach_selftest_pad() {
  s_pad_drill = drill_value("OVERLAY_SELFTEST_PAD");
  if (s_pad_drill < 0) return;
  SDL_VirtualJoystickDesc desc = {};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  // 15 buttons cover SDL's controller buttons up to the d-pad, so the SDL_CONTROLLER_BUTTON values
  // can serve directly as button indices.
  desc.naxes = 6;
  desc.nbuttons = 15;
  desc.name = "korvane self-test pad";
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  g_selftest_pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
  fprintf(stderr, "[overlay_selftest_pad] virtual gamepad %s\n",
          g_selftest_pad ? "attached" : "FAILED to attach");
  // pad_drill still runs without a pad, and this makes its verdict a failure.
  if (!g_selftest_pad) g_selftest_pad_failed = true;
}

bool host_selftest_pad_excludes(i32 instance_id) {
  // While the self-test pad exists, each other device is excluded, so a real controller cannot
  // disturb the drill; without it none is.
  return g_selftest_pad && SDL_JoystickInstanceID(g_selftest_pad) != instance_id;
}

void host_features_start(u32 *frame_counter) {
  // RunaheadCapture reads through this pointer later, so the counter must outlive the captures.
  snes_runahead_set_capture(RunaheadCapture, frame_counter);
  snes_rewind_configure();
  const char *osd = HostGetenv("OSD_FPS");
  // Either source turns the frame rate on; OSD_FPS=0 does not override the configuration.
  if ((osd && strtol(osd, nullptr, 0) != 0) || g_config.DisplayPerfInTitle)
    snes_osd_set_fps_visible(1);
  snes_savestate_menu_set_compose(ComposeStateThumbnail);
}

bool host_features_overlays(u32 guest, bool *running, const char **exit_reason) {
  const u32 p1 = overlay_pad_word();
  // The gesture only raises the hotkey flag, so pad and keyboard share one opening path.
  if (pad_gesture_fired(&g_rewind_gesture, p1, g_gamepad[0].held)) g_rewind_hotkey = 1;
  bool ran = false;
  if (g_rewind_hotkey && !snes_rewind_is_open() && !snes_savestate_menu_is_open() &&
      snes_rewind_open()) {
    run_filmstrip(running, exit_reason);
    ran = true;
  }
  // Cleared even when the rewind could not open, so a refused request does not fire in a later
  // iteration.
  g_rewind_hotkey = 0;
  if (ran) return true;
  // The guest's input word is tried as a gesture first; the hotkey sends the chord only if that
  // left the browser closed.
  snes_savestate_menu_poll_open(guest);
  if (g_savestate_menu_hotkey && !snes_savestate_menu_is_open())
    snes_savestate_menu_poll_open(kBrowserChord);
  g_savestate_menu_hotkey = 0;
  if (!snes_savestate_menu_is_open()) return false;
  run_browser(running, exit_reason);
  return true;
}

// Opens the in-game launcher once, at its frame; what follows its close (a
// screenshot, or the restart drill) is the in-game launcher's.
static void ingame_launcher_drill(u32 frame) {
  if (s_ingame_drill < 0 || s_ingame_drill_done || frame != u32(s_ingame_drill)) return;
  s_ingame_drill_done = true;
  fprintf(stderr, "[ingame_launcher_selftest] opening the launcher at frame %ld\n",
          long(s_ingame_drill));
  // Only raises the hotkey flag; the launcher is not run from here.
  g_open_launcher_hotkey = 1;
}

void host_features_drills(u32 frame) {
  // Read on the first call, not at load time, because the launcher drill depends on g_game. The
  // pad drill's frame was read earlier, when its pad was attached.
  if (!s_drills_read) {
    s_drills_read = true;
    s_browser_drill = drill_value("OVERLAY_SELFTEST");
    s_load_drill = drill_value("OVERLAY_SELFTEST_LOADAT");
    if (g_game && g_game->ingame_launcher) s_ingame_drill = drill_value("INGAME_LAUNCHER_SELFTEST");
  }
  pad_drill(frame);
  browser_drill(frame);
  load_drill(frame);
  ingame_launcher_drill(frame);
}

// ---- Gamepad side ----

void OverlaySelftestPadTick(u32 pump) {
  // Script by pump number: 0 records the overlay as opened, 2 lets go of the chord, 6 to 9 taps a
  // direction, 14 presses A, which should load or commit and so close the overlay. Pump 40 is
  // reached only if that did not happen.
  if (!g_selftest_pad || !g_selftest_pad_phase) return;
  const int d =
      g_selftest_pad_phase == 1 ? SDL_CONTROLLER_BUTTON_DPAD_DOWN : SDL_CONTROLLER_BUTTON_DPAD_LEFT;
  switch (pump) {
    case 0:
      g_selftest_pad_opened |= g_selftest_pad_phase;
      break;
    case 2:
      release_virtual_buttons();
      // Forgets the chord along with its buttons, or pad_drill_hold would take a later request for
      // the same chord as already held.
      s_pad_drill_hold = 0;
      break;
    case 6:
      SDL_JoystickSetVirtualButton(g_selftest_pad, d, 1);
      break;
    case 9:
      SDL_JoystickSetVirtualButton(g_selftest_pad, d, 0);
      break;
    case 14:
      SDL_JoystickSetVirtualButton(g_selftest_pad, SDL_CONTROLLER_BUTTON_A, 1);
      break;
    case 40:
      fprintf(stderr,
              "[overlay_selftest_pad] FAIL: %s did not close from the pad within 40 pumps\n",
              g_selftest_pad_phase == 1 ? "save-state browser" : "rewind");
      // Closes the overlay itself after recording the failure, so the loop ends and the drill can
      // reach its verdict.
      g_selftest_pad_failed = true;
      if (g_selftest_pad_phase == 1)
        snes_savestate_menu_close();
      else
        snes_rewind_close();
      break;
  }
}

void RewindKeyDown(int key) {
  switch (key) {
    case SDLK_RETURN:
    case SDLK_SPACE:
      snes_rewind_commit();
      break;
    case SDLK_ESCAPE:
      snes_rewind_close();
      break;
    case SDLK_RIGHT:
      snes_rewind_step(+1);
      break;
    case SDLK_LEFT:
      snes_rewind_step(-1);
      break;
  }
}
