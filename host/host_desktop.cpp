// The desktop process from the resolved ROM on: SDL, the window and the
// renderer, the audio device, the machine, the main loop with its frame clock
// and event pump, the gamepad devices, the settings calls and shutdown.
#include "host/host_desktop.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <csignal>
#include <string>

#include <sys/resource.h>

#include "audio/apu.h"
#include "audio/msu1.h"
#include "base/crc32.h"
#include "base/host_services.h"
#include "base/settings_file.h"
#include "base/text.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/game_info.h"
#include "core/save_files.h"
#include "core/snapshot.h"
#include "core/snes.h"
#include "features/framedump.h"
#include "features/snes_osd.h"
#include "features/snes_rewind.h"
#include "features/snes_runahead.h"
#include "features/snes_savestate_menu.h"
#include "features/vezodo_frame_blend.h"
#include "host/desktop.h"
#include "host/game_host.h"
#include "host/gamepad.h"
#include "host/host_args.h"
#include "host/host_clock.h"
#include "host/host_features.h"
#include "host/host_launcher.h"
#include "host/host_main.h"
#include "host/host_profile.h"
#include "host/host_report.h"
#include "host/input_script.h"
#include "host/keybinds.h"
#include "host/platform.h"
#include "host/post_mortem.h"
#include "host/renderer.h"
#include "host/rom_resolve.h"
#include "launcher/launcher_platform.h"
#include "host/ruk_config.h"
#include "host/util.h"
#include "mods/mod_runtime.h"

u8 g_paused, g_turbo, g_reset_clock;
i32 g_open_launcher_hotkey, g_rewind_hotkey, g_savestate_menu_hotkey;
u32 g_input_state, g_pad_buttons;
u16 g_seat_keys[8], g_seat_keymap[8], g_seat_pad[8];
u8 g_overlay_modal;
u32 g_overlay_release_mask;
u64 g_state_generation;
double g_simulation_hz = kHostDefaultSimulationHz;
bool g_config_dirty;
u8 g_win_flags;
bool g_cursor = true;
SDL_Window *g_window;
u8 g_current_window_scale = 2;
static void machine_write_sram() {
  RtlWriteSram();
}
void (*g_host_read_sram)() = RtlReadSram;
void (*g_host_write_sram)() = machine_write_sram;

bool host_audio_create_lock();
bool host_audio_init_subsystem();
void host_audio_set_producer(bool on);
void host_install_hit_test();

namespace {

bool s_running;
const char *s_exit_reason = "loop ended";
u32 s_frame_counter;
u64 s_presentations;
u32 s_run_frames;
FILE *s_state_trace;
u32 s_state_trace_start = 1;
SnesHostClock s_clock;
i32 s_volume_demo = -1, s_volume_demo_done = -1;
u8 *s_rom_image;
SDL_GameController *s_controllers[16];

double cpu_seconds() {
  struct rusage ru;
  if (getrusage(RUSAGE_SELF, &ru) != 0) return -1;
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
         ru.ru_stime.tv_usec / 1e6;
}

double display_refresh() {
  SDL_DisplayMode mode;
  int index = g_window ? SDL_GetWindowDisplayIndex(g_window) : -1;
  if (index >= 0 && SDL_GetCurrentDisplayMode(index, &mode) == 0 && mode.refresh_rate > 0)
    return mode.refresh_rate;
  return 60.0;
}

double presentation_rate(double refresh) {
  if (g_game->presentation_hz) {
    double hz = g_game->presentation_hz(refresh);
    if (hz > 0) return hz;
  }
  return g_simulation_hz;
}

bool dual_rate_possible() {
  return g_game->presentation_hz && g_game->presentation_hz(0.0) > 0;
}

// A decimal switch: "010" is ten.
u32 env_u32(const char *name, u32 fallback) {
  const char *v = HostGetenv(name);
  return v ? u32(strtoul(v, nullptr, 10)) : fallback;
}

int seat_of_instance(SDL_JoystickID id) {
  for (int i = 0; i < 8; i++)
    if (g_gamepad[i].instance_id == id) return i;
  return -1;
}

bool pinned_device_connected(u32 pinned) {
  if (!pinned) return false;
  for (int i = 0; i < SDL_NumJoysticks(); i++)
    if (SDL_JoystickGetDeviceInstanceID(i) == SDL_JoystickID(pinned - 1)) return true;
  return false;
}

bool seat_accepts(int s, SDL_JoystickID id) {
  if (s < 0 || s >= ConfigPadSeats() || !g_config.EnableGamepad[s] ||
      g_gamepad[s].instance_id != -1)
    return false;
  u32 pin = g_seat_instance[s];
  if (!pin || pin == u32(id) + 1) return true;
  return !pinned_device_connected(pin);
}

void take_seat(int s, SDL_JoystickID id) {
  g_gamepad[s] = {};
  g_gamepad[s].seat = u8(s);
  g_gamepad[s].instance_id = id;
}

void release_seat(int s) {
  GamepadSeat &g = g_gamepad[s];
  for (int b = 0; b < 17; b++)
    if (g.held & (1u << b)) HandleGamepadInput(s, b, false);
  if (g.raw) SDL_JoystickClose((SDL_Joystick *)g.raw);
  g = {};
  g.instance_id = -1;
}

void pump_events() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (HandleDeviceEvent(&e)) continue;
    switch (e.type) {
      case SDL_QUIT:
        s_running = false;
        s_exit_reason = "SDL_QUIT event";
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        host_key_event(e.key.keysym.sym, e.key.keysym.scancode, e.key.keysym.mod,
                       e.type == SDL_KEYDOWN, e.key.repeat != 0);
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT && e.button.clicks == 2 &&
            (SDL_GetModState() & KMOD_SHIFT) && !(g_win_flags & 1))
          SDL_SetWindowBordered(g_window, (SDL_GetWindowFlags(g_window) & SDL_WINDOW_BORDERLESS)
                                              ? SDL_TRUE
                                              : SDL_FALSE);
        break;
      case SDL_MOUSEWHEEL:
        if ((SDL_GetModState() & KMOD_CTRL) && e.wheel.y != 0 &&
            !(SDL_GetWindowFlags(g_window) &
              (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)))
          ChangeWindowScale(e.wheel.y > 0 ? 1 : -1);
        break;
    }
  }
}

void volume_drill() {
  if (s_volume_demo < 0 || s_frame_counter != u32(s_volume_demo) ||
      s_volume_demo_done == s_volume_demo)
    return;
  s_volume_demo_done = s_volume_demo;
  g_config.Volume = g_config.Volume - 5 < 0 ? 0 : g_config.Volume - 5;
  g_sdl_audio_mixer_volume = host_mixer_volume(g_config.Volume);
  g_config_dirty = true;
  snes_osd_note_volume(g_config.Volume);
}

void present(double now, bool alpha_from_clock) {
  g_present_alpha = alpha_from_clock ? snes_host_clock_alpha(&s_clock, now) : 1.0;
  DrawPpuFrameWithPerf();
  s_presentations++;
  snes_host_clock_presentation_done(&s_clock, host_now_seconds());
}

void state_trace_line() {
  if (!s_state_trace || s_frame_counter < s_state_trace_start) return;
  fprintf(s_state_trace, "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n", s_frame_counter,
          crc32_compute(g_ram, WRAM_SIZE), g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB,
          g_cpu.PB, g_cpu.P);
}

// What the loop carries from one iteration to the next.
struct LoopState {
  double t0;                  // the loop's start
  double cpu0;                // process CPU seconds at the start (-1: unknown)
  double pres_hz;             // presentation rate in use
  double next_refresh_check;  // when the display's rate is read again
  // Taken as paused before the first iteration, so that the first one
  // resumes the freshly opened audio device.
  bool prev_paused = true;
  // This iteration's pacing (off under turbo or DisableFrameDelay), and
  // dual-rate presentation when the game asks for its own presentation rate.
  bool pacing = false;
  bool dual = false;
};

LoopState start_loop() {
  LoopState loop;
  loop.t0 = host_now_seconds();
  loop.cpu0 = cpu_seconds();
  loop.pres_hz = presentation_rate(display_refresh());
  snes_host_clock_reset(&s_clock, loop.t0, g_simulation_hz, loop.pres_hz);
  loop.next_refresh_check = loop.t0;
  return loop;
}

// A loaded snapshot, a rewind or a reset starts a new state generation: the
// queued sound and the rewind ring belong to the old one.
void follow_state_generation() {
  if (RtlStateGeneration() == g_state_generation) return;
  host_audio_reset_buffering();
  snes_rewind_shutdown();
  snes_rewind_configure();
  g_state_generation = RtlStateGeneration();
}

// The event queue, then the drills that act once per iteration; false when an
// event ended the loop.
bool handle_events() {
  const double events_start = host_now_seconds();
  pump_events();
  if (!s_running) return false;
  volume_drill();
  host_features_drills(s_frame_counter);
  host_profile_record(kStageEvents, host_now_seconds() - events_start);
  return true;
}

// The audio device follows the pause switch. True while paused with no
// overlay request pending: the clock is held at now and the thread sleeps.
bool hold_while_paused(LoopState *loop) {
  if (bool(g_paused) != loop->prev_paused) {
    host_audio_pause(g_paused);
    loop->prev_paused = g_paused;
  }
  if (!g_paused || g_rewind_hotkey || g_savestate_menu_hotkey || g_open_launcher_hotkey)
    return false;
  snes_host_clock_reset(&s_clock, host_now_seconds(), g_simulation_hz, loop->pres_hz);
  SDL_Delay(16);
  return true;
}

// A keyboard direction wins over the stick of the gamepad on the same seat.
void clear_sticks_under_keys() {
  if (g_input_state & 0xF0) g_gamepad[0].stick_dpad = 0;
  if (g_input_state & 0xF0000) g_gamepad[1].stick_dpad = 0;
}

// The window may have moved to a display with another refresh rate: read
// every 0.25 s, a new presentation rate takes effect at once.
void follow_display_rate(LoopState *loop, double now) {
  if (now < loop->next_refresh_check) return;
  loop->next_refresh_check = now + 0.25;
  const double hz = presentation_rate(display_refresh());
  if (hz == loop->pres_hz) return;
  loop->pres_hz = hz;
  s_clock.presentation_hz = hz;
  s_clock.next_presentation = now;
}

// This iteration's pacing, the display's rate and a requested clock reset;
// returns the time the clock was set against.
double prepare_clock(LoopState *loop) {
  loop->pacing = !g_turbo && !g_config.DisableFrameDelay;
  loop->dual = loop->pacing && dual_rate_possible();
  const double now = host_now_seconds();
  follow_display_rate(loop, now);
  if (g_reset_clock) {
    snes_host_clock_reset(&s_clock, now, g_simulation_hz, loop->pres_hz);
    g_reset_clock = 0;
  }
  return now;
}

// Before the frame is due: a due dual-rate presentation, then sleep until the
// next deadline, coarsely while more than 1.5 ms remain and with zero-length
// delays after that, for sub-millisecond pacing.
void wait_for_deadline(const LoopState &loop, double now) {
  const double wait_start = host_now_seconds();
  double target;
  if (loop.dual && snes_host_clock_presentation_due(&s_clock, now)) {
    present(now, loop.pres_hz != g_simulation_hz);
    target = snes_host_clock_next_deadline(&s_clock);
  } else {
    target = loop.dual ? snes_host_clock_next_deadline(&s_clock) : s_clock.next_simulation;
  }
  for (double t = host_now_seconds(); t < target; t = host_now_seconds()) {
    const double ms = (target - t) * 1000;
    SDL_Delay(ms > 1.5 ? Uint32(ms - 0.5) : 0);
  }
  host_profile_record(kStageWait, host_now_seconds() - wait_start);
}

// Player 1 on a pad that is gone would leave the game without a player:
// the keyboard stands in, and the player is told when that starts and ends.
void note_player1_pad() {
  static int s_standing_in = -1;
  const int standing_in = g_config.SourceP[0] == 2 && g_gamepad[0].instance_id == -1;
  if (standing_in == s_standing_in) return;
  const bool first = s_standing_in < 0;
  s_standing_in = standing_in;
  if (standing_in) {
    host_report_note("player 1's pad is not connected: the keyboard plays for player 1");
    snes_osd_push("No pad for player 1: the keyboard plays", 4000);
  } else if (!first) {
    snes_osd_push("Player 1's pad is back", 2000);
  }
}

// The seats played on the keyboard (keybinds.ini): seats 1 and 2 replace
// g_input_state, where a seat with another source gives 0; seats 3 to 8 go
// to g_seat_keys.
void read_keyboard_seats() {
  int count = 0;
  const Uint8 *sdl_keys = SDL_GetKeyboardState(&count);
  const Uint8 *keys = host_pad_keyboard(sdl_keys, count);
  u32 kb = 0;
  note_player1_pad();
  for (int seat = 1; seat <= 8; seat++) {
    if (!host_seat_plays_keyboard(seat - 1)) {
      if (seat >= 3) g_seat_keys[seat - 1] = 0;
      continue;
    }
    const u32 bits = keybinds_read_player_runner(keys, seat);
    if (seat <= 2)
      kb |= bits << (seat == 2 ? 12 : 0);
    else
      g_seat_keys[seat - 1] = u16(bits);
  }
  g_input_state = kb;
}

// Seats 1 and 2 as the guest gets them: without the save-state browser's own
// chord, and without buttons still held from a closed overlay until they are
// released.
u32 guest_pad_input() {
  const u32 guest = snes_savestate_menu_filter_guest_input(host_held_pad_bits());
  g_overlay_release_mask &= guest;
  return guest & ~g_overlay_release_mask;
}

// The in-game launcher on its hotkey or pad gesture; true when it ran. Never
// over the save-state browser or the filmstrip (they run their own loops);
// the guest stays frozen between two frames while the launcher is up.
// The gesture reads player 1's whole word, as the rewind gesture does.
bool run_in_game_launcher() {
  const u32 p1 = host_held_pad_bits() & 0xFFF;
  if (g_game->ingame_launcher && pad_gesture_fired(&g_launcher_gesture, p1, g_gamepad[0].held))
    g_open_launcher_hotkey = 1;
  if (!g_open_launcher_hotkey) return false;
  g_open_launcher_hotkey = 0;
  if (snes_savestate_menu_is_open() || snes_rewind_is_open()) return false;
  RunInGameLauncher(&s_running, &s_exit_reason);
  return true;
}

// The input script's pad bits for this frame; false when the script ended
// the loop.
bool tick_script(u32 *script) {
  *script = TickScript();
  if (!g_script_quit) return true;
  s_running = false;
  // Built whole: the failure may name a file.
  static std::string reason;
  reason = std::string("script ") + (g_script_failed ? host_script_failure() : "quit");
  s_exit_reason = reason.c_str();
  return false;
}

// Seats 3 and up reach the machine directly, as many as both the
// configuration and the game have.
void set_extra_seats() {
  const int seats = ConfigPadSeats();
  const int players = RtlPlayerCount() < 2 ? 2 : RtlPlayerCount();
  for (int s = 3; s <= seats && s <= players; s++)
    RtlSetPadState(s - 1, u32(g_seat_keys[s - 1] | g_seat_keymap[s - 1] | g_seat_pad[s - 1] |
                              g_gamepad[s - 1].stick_dpad));
}

// Seats 1 and 2 in bits 0..23, with the second stick and the script's bits;
// bits 30 and 31 tell the game's input hook that seat 1 or 2 is connected.
u32 frame_input_word(u32 guest, u32 script) {
  u32 word = (guest & 0xFFFFFF) | u32(g_gamepad[1].stick_dpad) << 12 | script;
  if (host_seat_plays_keyboard(0) || g_gamepad[0].instance_id != -1 || (g_script_controllers & 1))
    word |= 1u << 30;
  if (g_config.SourceP[1] == 1 || g_gamepad[1].instance_id != -1 || (g_script_controllers & 2))
    word |= 1u << 31;
  return word;
}

// One guest frame, through run-ahead unless in turbo; true when it ran here
// (run-ahead draws its frames through its own capture callback).
bool run_guest_frame(u32 word) {
  if (g_turbo || !snes_runahead_run_frame(word)) {
    RtlRunFrame(word);
    return true;
  }
  return false;
}

// The frame just run is counted: script pokes, the on-screen display, the
// game's timing hook, breadcrumbs, and turbo's skipped presentations (one
// frame in 16 is shown; the others are still captured).
void count_frame(const LoopState &loop, double frame_start) {
  host_script_apply_force_pokes();
  snes_osd_note_frame();
  host_profile_record(kStageGuest, host_now_seconds() - frame_start);
  s_frame_counter++;
  g_present_frame = s_frame_counter;
  if (g_game->frame_timing) {
    const double t = host_now_seconds();
    HostFrameReport r = {s_frame_counter, t - loop.t0, t - frame_start, host_audio_rate()};
    g_game->frame_timing(&r);
    host_profile_record(kStageHook, host_now_seconds() - t);
  }
  if (s_frame_counter == 1) host_report_breadcrumb("first frame simulated");
  if (s_frame_counter % 3600 == 0) host_report_breadcrumb("heartbeat: frame=%u", s_frame_counter);
  if (g_snes) g_snes->skip_render = g_turbo && s_frame_counter % 16 != 0;
  snes_osd_set_turbo(g_turbo);
}

// The picture of the frame for the window, the save-state browser and the
// rewind ring; then the audio producer wait ends (it covers only the guest
// frame) and the state trace gets its line.
void capture_and_trace(bool direct) {
  const double raster_start = host_now_seconds();
  if (direct) CaptureSimulationFrame(s_frame_counter);
  const int note_w = g_game->widescreen ? g_snes_width : 256;
  snes_savestate_menu_note_frame(g_my_pixels, note_w, g_snes_height);
  snes_rewind_note_framebuffer(g_my_pixels, note_w, g_snes_height);
  snes_rewind_note_frame();
  const double trace_start = host_now_seconds();
  host_profile_record(kStageRaster, trace_start - raster_start);
  host_audio_set_producer(false);
  state_trace_line();
  host_profile_record(kStageTrace, host_now_seconds() - trace_start);
}

// The clock moves on by the frame's periods (or starts again at now without
// pacing), then the frame is presented: every frame, or with dual-rate
// presentation when a presentation is due or the run's last frame is done.
void pace_and_present(const LoopState &loop, bool last_frame) {
  const double now = host_now_seconds();
  if (loop.pacing) {
    const bool late = g_game->late_frames_allowed && g_game->late_frames_allowed();
    snes_host_clock_simulation_done(&s_clock, now, late, RtlLastFramePeriods());
  } else {
    snes_host_clock_reset(&s_clock, now, g_simulation_hz, loop.pres_hz);
  }
  if (g_snes && g_snes->skip_render) return;
  if (!loop.dual || last_frame || snes_host_clock_presentation_due(&s_clock, now))
    present(now, loop.dual && loop.pres_hz != g_simulation_hz);
}

// Closes the state trace and leaves the run's totals in the report.
void finish_loop(const LoopState &loop) {
  const double seconds = host_now_seconds() - loop.t0;
  const double cpu1 = cpu_seconds();
  if (s_state_trace) fclose(s_state_trace);
  s_state_trace = nullptr;
  host_report_breadcrumb("exit: %s after %u frames", s_exit_reason, s_frame_counter);
  host_report_breadcrumb("video totals: simulations=%u presentations=%llu seconds=%.3f",
                         s_frame_counter, (unsigned long long)s_presentations, seconds);
  host_report_breadcrumb("frame service: implementation=%s seconds=%.9f fps=%.3f cpu_seconds=%.9f",
                         "HLE", seconds, seconds > 0 ? s_frame_counter / seconds : 0.0,
                         loop.cpu0 < 0 || cpu1 < 0 ? -1.0 : cpu1 - loop.cpu0);
  host_profile_finish(s_frame_counter, loop.t0 + seconds);
}

// One iteration per guest frame, or per wait for one: events, pause, pacing,
// input, the overlays that freeze the guest, the frame, its picture.
void main_loop() {
  LoopState loop = start_loop();
  // Window, sound and every module are in place: the crash handler's copy of
  // the report's fixed members is made again with them.
  host_report_snapshot();
  s_running = true;
  while (s_running) {
    // A thread held up between two readings of the clock (the process
    // stopped, the machine asleep) starts the frame clock again rather than
    // catching up.
    const double before = host_now_seconds(), after = host_now_seconds();
    if (after - before > 0.05) g_reset_clock = 1;
    host_profile_tick(s_frame_counter, after);
    follow_state_generation();
    host_report_crash_test_tick();
    host_tell_unsaved_config_change();
    if (!handle_events() || hold_while_paused(&loop)) continue;
    clear_sticks_under_keys();
    const double now = prepare_clock(&loop);
    if (loop.pacing && !snes_host_clock_simulation_due(&s_clock, now)) {
      wait_for_deadline(loop, now);
      continue;
    }
    read_keyboard_seats();
    const u32 guest = guest_pad_input();
    if (run_in_game_launcher()) continue;
    const bool overlay_ran = host_features_overlays(guest, &s_running, &s_exit_reason);
    if (!s_running || overlay_ran || g_paused) continue;
    u32 script = 0;
    if (!tick_script(&script)) continue;
    const double frame_start = host_now_seconds();
    set_extra_seats();
    if (g_game->after_pads) g_game->after_pads();
    if (loop.pacing && host_audio_is_open()) host_audio_set_producer(true);
    const bool direct = run_guest_frame(frame_input_word(guest, script));
    count_frame(loop, frame_start);
    capture_and_trace(direct);
    const bool last_frame = s_run_frames && s_frame_counter >= s_run_frames;
    pace_and_present(loop, last_frame);
    if (last_frame) {
      s_running = false;
      s_exit_reason = "RUN_FRAMES reached";
    }
  }
  finish_loop(loop);
}

}  // namespace

double host_now_seconds() {
  return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency());
}

u32 host_held_pad_bits() {
  return g_input_state | g_pad_buttons | g_gamepad[0].stick_dpad;
}

void host_window_size(int *w, int *h) {
  *w = *h = 0;
  if (g_window) SDL_GetWindowSize(g_window, w, h);
}

void host_set_fullscreen_flag(bool on) {
  if (g_window) SDL_SetWindowFullscreen(g_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
}

// A window larger than the screen opens partly off it (and a huge one takes
// minutes and gigabytes to create): it is brought down to the usable area.
static void host_fit_window_to_screen(int *w, int *h) {
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return;
  const int want_w = *w, want_h = *h;
  if (host_window_fit(w, h, usable.w, usable.h))
    host_report_note("a %dx%d window does not fit the %dx%d screen; opening %dx%d", want_w, want_h,
                     usable.w, usable.h, *w, *h);
}

// ---- Gamepad devices ----

void OpenOneGamepad(int index) {
  if (!SDL_IsGameController(index)) {
    OpenOneJoystick(index);
    return;
  }
  SDL_GameController *c = SDL_GameControllerOpen(index);
  if (!c) {
    fprintf(stderr, "Could not open gamepad %d: %s\n", index,
            terminal_escaped(SDL_GetError()).c_str());
    return;
  }
  SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
  if (seat_of_instance(id) >= 0 || host_selftest_pad_excludes(id)) {
    SDL_GameControllerClose(c);
    return;
  }
  const char *name = SDL_GameControllerName(c);
  int seat = -1;
  for (int s = 0; s < ConfigPadSeats() && seat < 0; s++)
    if (g_config.EnableGamepad[s] && g_seat_instance[s] == u32(id) + 1 &&
        g_gamepad[s].instance_id == -1)
      seat = s;
  int preferred = SDL_GameControllerGetPlayerIndex(c);
  if (seat < 0 && seat_accepts(preferred, id)) seat = preferred;
  for (int s = 0; s < 8 && seat < 0; s++)
    if (seat_accepts(s, id)) seat = s;
  printf("Found controller '%s' assigning to player %d\n",
         name ? terminal_escaped(name).c_str() : "(null)", seat + 1);
  if (seat >= 0) take_seat(seat, id);
  for (auto &slot : s_controllers)
    if (!slot) {
      slot = c;
      break;
    }
}

void OpenOneJoystick(int index) {
  if (SDL_IsGameController(index)) return;
  SDL_Joystick *j = SDL_JoystickOpen(index);
  if (!j) {
    fprintf(stderr, "Could not open raw joystick %d: %s\n", index,
            terminal_escaped(SDL_GetError()).c_str());
    return;
  }
  SDL_JoystickID id = SDL_JoystickInstanceID(j);
  int seat = -1;
  if (seat_of_instance(id) < 0 && !host_selftest_pad_excludes(id))
    for (int s = 0; s < ConfigPadSeats() && seat < 0; s++)
      if (seat_accepts(s, id)) seat = s;
  if (seat < 0) {
    SDL_JoystickClose(j);
    return;
  }
  take_seat(seat, id);
  g_gamepad[seat].raw = (_SDL_Joystick *)j;
  g_gamepad[seat].is_raw = true;
  const char *name = SDL_JoystickName(j);
  printf("Found unmapped raw joystick '%s' assigning to player %d\n",
         name ? terminal_escaped(name).c_str() : "(null)", seat + 1);
}

void OpenAllGamepads() {
  int n = SDL_NumJoysticks();
  printf("[Gamepad] SDL reports %d joystick(s). enable_gamepad=[%d,%d,%d,%d,%d]\n", n,
         g_config.EnableGamepad[0], g_config.EnableGamepad[1], g_config.EnableGamepad[2],
         g_config.EnableGamepad[3], g_config.EnableGamepad[4]);
  if (n <= 0) {
    puts(
        "[Gamepad] No joysticks detected. On Windows, plug controller in BEFORE launching, or "
        "check that XInput drivers are installed.");
    return;
  }
  for (int i = 0; i < n; i++) {
    const char *name = SDL_JoystickNameForIndex(i);
    printf("[Gamepad]   #%d name=%s is_game_controller=%d\n", i,
           name ? terminal_escaped(name).c_str() : "(null)", SDL_IsGameController(i) ? 1 : 0);
    OpenOneGamepad(i);
  }
}

void host_reopen_gamepads() {
  for (int s = 0; s < 8; s++)
    if (g_gamepad[s].instance_id != -1) release_seat(s);
  for (auto &slot : s_controllers)
    if (slot) {
      SDL_GameControllerClose(slot);
      slot = nullptr;
    }
  gamepad_reset_seats();
  g_pad_buttons = 0;
  for (u16 &bits : g_seat_pad) bits = 0;
  OpenAllGamepads();
}

bool HandleDeviceEvent(const SDL_Event *e) {
  switch (e->type) {
    case SDL_JOYAXISMOTION: {
      int s = seat_of_instance(e->jaxis.which);
      if (s >= 0 && g_gamepad[s].is_raw) HandleGamepadAxisInput(s, e->jaxis.axis, e->jaxis.value);
      return true;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
      int s = seat_of_instance(e->jbutton.which);
      if (s >= 0 && g_gamepad[s].is_raw && e->jbutton.button <= 14)
        HandleGamepadInput(s, e->jbutton.button, e->type == SDL_JOYBUTTONDOWN);
      return true;
    }
    case SDL_JOYDEVICEADDED:
      OpenOneJoystick(e->jdevice.which);
      return true;
    case SDL_CONTROLLERDEVICEADDED:
      OpenOneGamepad(e->cdevice.which);
      return true;
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMOVED: {
      int s =
          seat_of_instance(e->type == SDL_JOYDEVICEREMOVED ? e->jdevice.which : e->cdevice.which);
      if (s >= 0 && (e->type == SDL_CONTROLLERDEVICEREMOVED || g_gamepad[s].is_raw)) {
        if (e->type == SDL_CONTROLLERDEVICEREMOVED)
          for (auto &slot : s_controllers)
            if (slot &&
                SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(slot)) == e->cdevice.which) {
              SDL_GameControllerClose(slot);
              slot = nullptr;
            }
        release_seat(s);
      }
      return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
      int s = seat_of_instance(e->caxis.which);
      if (s >= 0) HandleGamepadAxisInput(s, e->caxis.axis, e->caxis.value);
      return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      int s = seat_of_instance(e->cbutton.which);
      if (s >= 0 && e->cbutton.button <= 14)
        HandleGamepadInput(s, e->cbutton.button, e->type == SDL_CONTROLLERBUTTONDOWN);
      return true;
    }
    case SDL_CONTROLLERDEVICEREMAPPED:
      return true;
  }
  return false;
}

// ---- Start-up from the resolved ROM ----

namespace {

// Takes the game's frame and the settings that shape the run; the window
// flags and the window scale come back for the window that opens later.
Uint32 apply_run_settings(const GameHost *game, int *scale_out) {
  HostGameSettings settings;
  host_game_settings(game, &settings);
  g_simulation_hz = settings.simulation_hz;
  g_snes_width = settings.frame_width;
  g_snes_height = settings.frame_height;
  gamepad_reset_seats();
  g_ppu_render_flags = (g_config.NewRenderer ? 1u : 0u) | (g_config.NoSpriteLimits ? 8u : 0u);
  Uint32 win_flags = SDL_WINDOW_RESIZABLE;
  if (g_config.Fullscreen == 1 || g_config.Fullscreen == 2) {
    win_flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    g_win_flags |= 1;
  }
  int scale = g_config.WindowScale == 0                ? kDefaultWindowScale
              : g_config.WindowScale > kMaxWindowScale ? kMaxWindowScale
                                                       : g_config.WindowScale;
  g_current_window_scale = u8(scale);
  if (g_config.AudioFreq < 11025 || g_config.AudioFreq > 48000) g_config.AudioFreq = 44100;
  if (g_config.AudioChannels != 1 && g_config.AudioChannels != 2) g_config.AudioChannels = 2;
  if (g_config.AudioSamples == 0 || (g_config.AudioSamples & (g_config.AudioSamples - 1)))
    g_config.AudioSamples = 2048;
  g_sdl_audio_mixer_volume = host_mixer_volume(g_config.Volume);
  *scale_out = scale;
  return win_flags;
}

// Starts SDL's video and controllers, and sound when the settings want it.
// False when there is nowhere to show the game or SDL does not start.
bool start_sdl() {
  // Without a display SDL would open an invisible window and run until
  // killed: that only makes sense for a run nobody watches.
  if (!platform_has_display() && !getenv("SDL_VIDEODRIVER")) {
    if (!g_host_unattended) {
      fputs(
          "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so there is nowhere to "
          "show the game. Start it from a desktop session.\n",
          stderr);
      return false;
    }
    host_report_note("no display: this unattended run goes on without a visible window");
  }
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_SetMainReady();
  // Sound only when the settings want it: EnableAudio = 0 runs where no
  // sound driver loads at all.
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0 ||
      (g_config.EnableAudio && !host_audio_init_subsystem())) {
    host_report_breadcrumb("SDL_Init FAILED: %s", SDL_GetError());
    printf("Failed to init SDL: %s\n", terminal_escaped(SDL_GetError()).c_str());
    return false;
  }
  host_install_stop_signals();
  const char *vd = SDL_GetCurrentVideoDriver(), *ad = SDL_GetCurrentAudioDriver();
  host_report_breadcrumb("SDL init ok: video=%s audio=%s", vd ? vd : "(none)", ad ? ad : "(none)");
  keybinds_init_at(g_keybinds_path);
  return true;
}

volatile sig_atomic_t s_stop_signal;
struct sigaction s_before_int, s_before_term;

// Remembers the signal and hands it on to SDL's handler (which queues
// SDL_QUIT); with no handler before, the signal ends the program as it would
// have.
void on_stop_signal(int signo) {
  s_stop_signal = signo;
  const struct sigaction &before = signo == SIGINT ? s_before_int : s_before_term;
  if (before.sa_flags & SA_SIGINFO) return;
  if (before.sa_handler == SIG_DFL) {
    signal(signo, SIG_DFL);
    raise(signo);
  } else if (before.sa_handler != SIG_IGN) {
    before.sa_handler(signo);
  }
}

}  // namespace

void host_install_stop_signals() {
  struct sigaction sa = {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, &s_before_int);
  sigaction(SIGTERM, &sa, &s_before_term);
  // A signal the program was started to ignore (SIGINT of a job run in the
  // background by a shell) stays ignored.
  if (s_before_int.sa_handler == SIG_IGN) sigaction(SIGINT, &s_before_int, nullptr);
  if (s_before_term.sa_handler == SIG_IGN) sigaction(SIGTERM, &s_before_term, nullptr);
}

bool host_seat_plays_keyboard(int seat) {
  if (seat < 0 || seat >= 8) return false;
  if (g_config.SourceP[seat] == 1) return true;
  return seat == 0 && g_config.SourceP[0] == 2 && g_gamepad[0].instance_id == -1;
}

const char *host_stop_signal_reason() {
  return s_stop_signal == SIGTERM ? "SIGTERM" : s_stop_signal == SIGINT ? "SIGINT" : nullptr;
}

namespace {

// The window's size from the settings (or the game's frame at the scale) and
// the renderer that will draw into it.
void choose_window_and_renderer(const GameHost *game, int scale, int *win_w, int *win_h,
                                Uint32 *win_flags) {
  if (g_config.WindowWidth > 0 && g_config.WindowHeight > 0) {
    *win_w = g_config.WindowWidth, *win_h = g_config.WindowHeight;
  } else {
    int bw = game->window_base_width ? game->window_base_width(g_snes_width)
                                     : (5 * g_snes_width + 2) / 4;
    int bh = game->window_base_height ? game->window_base_height() : 240;
    *win_w = scale * bw, *win_h = scale * bh;
  }
  host_fit_window_to_screen(win_w, win_h);
  RendererApply(RendererChoice());
  if (g_config.OutputMethod == 2) {
    *win_flags |= SDL_WINDOW_OPENGL;
    korvane_opengl_set_vsync(host_vsync_interval());
    if (!OpenGLRenderer_Create(&g_renderer_funcs)) host_set_renderer(kSdlRendererFuncs);
  } else {
    host_set_renderer(kSdlRendererFuncs);
  }
}

// Loads the ROM and starts the machine on it; a ROM that does not start ends
// the program.
void start_machine(const GameHost *game) {
  size_t rom_size = 0;
  s_rom_image = ReadWholeFile(g_rom_path, &rom_size);
  if (!s_rom_image) Die("unable to load rom");
  host_report_breadcrumb("rom loaded: %u bytes", unsigned(rom_size));
  if (game->rom_loaded) game->rom_loaded(s_rom_image, u32(rom_size));
  RtlRegisterGame(game->game_info);
  msu1_set_rom_path(g_rom_path);
  Snes *snes = SnesInit(s_rom_image, i32(rom_size));
  host_report_breadcrumb("SnesInit: %s", snes ? "ok" : "FAILED");
  if (!snes) Die("unable to load rom");
  // Only a ROM the machine started from is remembered for the next start.
  korvane_rom_cache_write(g_rom_path);
  if (g_mods_ready) snes_mod_runtime_activate_plugins_c();
  FrameBlendConfigure();
  snes_runahead_set_frames(g_config.RunAhead);
  snes_runahead_configure();
}

bool open_window(int win_w, int win_h, Uint32 win_flags) {
  launcher_platform_utf8_titles();
  g_window = SDL_CreateWindow(g_window_title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                              win_w, win_h, win_flags);
  if (!g_window) {
    host_report_breadcrumb("SDL_CreateWindow FAILED: %s", SDL_GetError());
    printf("Failed to create window: %s\n", terminal_escaped(SDL_GetError()).c_str());
    return false;
  }
  host_install_hit_test();
  host_report_breadcrumb("window created: %dx%d flags=0x%x", win_w, win_h, win_flags);
  if (!g_renderer_funcs.Init(g_window)) {
    host_report_breadcrumb("renderer init FAILED (output_method=%d)", g_config.OutputMethod);
    return false;
  }
  host_report_breadcrumb("renderer initialized: %s", g_config.OutputMethod == 2   ? "opengl"
                                                     : g_config.OutputMethod == 1 ? "sdl-software"
                                                                                  : "sdl");
  return true;
}

// Sound, saves, controllers and the state the run resumes from. False when
// the sound device the settings ask for does not open.
bool start_devices_and_saves(const GameHost *game, const HostArgs *args) {
  if (!host_audio_create_lock()) Die("No mutex");
  host_start_spc_player(game);
  if (g_config.EnableAudio) {
    if (!host_audio_open()) return false;
    host_audio_pause(true);
  } else {
    host_report_breadcrumb("audio disabled in config");
  }
  PreparePpuFrame();
  MkDir("saves");
  if (g_host_read_sram) g_host_read_sram();
  host_features_attach_selftest_pad();
  OpenAllGamepads();
  if (g_config.Autosave) HandleCommand(kCmdLoadFirst, true);
  if (!g_host_snapshot_loader) host_set_snapshot_loader(RtlLoadSnapshot);
  if (args->resume_state_path) {
    if (host_resume_state(args->resume_state_path)) {
      if (g_blend) vezodo_frame_blend_reset(g_blend);
      g_reset_clock = 1;
    } else {
      host_report_note("resume state '%s' not loaded: %s; the file is kept",
                       args->resume_state_path, RtlSnapshotLastError());
    }
  }
  if (args->framedump_dir) FrameDump_Init(args->framedump_dir);
  if (game->rewind_keys)
    snes_rewind_set_defaults(g_config.RewindEnabled, g_config.RewindDepth, g_config.RewindInterval);
  return true;
}

// The run's own switches (frame limit, traces, profile) and a paused start.
void start_run_switches(const HostArgs *args) {
  s_run_frames = env_u32("RUN_FRAMES", 0);
  if (const char *trace = HostGetenv("STATE_TRACE")) s_state_trace = fopen(trace, "w");
  // Line by line, so that the trace of a run that crashes ends at its last frame.
  if (s_state_trace) setvbuf(s_state_trace, nullptr, _IOLBF, 0);
  s_state_trace_start = env_u32("STATE_TRACE_START_FRAME", 1);
  if (const char *v = HostGetenv("VOLUME_DEMO")) s_volume_demo = i32(strtol(v, nullptr, 0));
  host_profile_init();
  RtlEnableExtendedFrameTiming();
  host_features_start(&s_frame_counter);
  g_state_generation = RtlStateGeneration();
  if (args->paused) g_paused = 1;
}

// Saves what the run keeps, closes everything and restarts in place when the
// in-game launcher asked for it. The program's exit status.
int finish_run(const GameHost *game) {
  if (g_config.Autosave) host_saveload(kSaveLoadSave, 0);
  if (g_config_dirty) WriteConfigFile(g_active_config_file);
  if (g_host_write_sram) g_host_write_sram();
  snes_rewind_shutdown();
  snes_runahead_shutdown();
  if (g_blend) vezodo_frame_blend_destroy(g_blend);
  g_blend = nullptr;
  if (game->shutdown) game->shutdown();
  host_audio_close();
  g_renderer_funcs.Destroy();
  SDL_DestroyWindow(g_window);
  g_window = nullptr;
  SDL_Quit();
  if (g_relaunch.requested) {
    const char *relaunch_argv[8];
    int relaunch_argc = host_relaunch_args(relaunch_argv, 8);
    // Returns only when the restart could not start; the line of one that
    // did is written as the process is replaced.
    korvane_host_relaunch(relaunch_argc, relaunch_argv);
    host_report_breadcrumb("in-game launcher: restart FAILED; start the game again");
    return 1;
  }
  return g_script_failed ? 3 : 0;
}

}  // namespace

int host_desktop_run(const GameHost *game, const HostArgs *args) {
  int scale = 1;
  Uint32 win_flags = apply_run_settings(game, &scale);
  if (!start_sdl()) return 1;
  int win_w = 0, win_h = 0;
  choose_window_and_renderer(game, scale, &win_w, &win_h, &win_flags);
  start_machine(game);
  if (!open_window(win_w, win_h, win_flags)) return 1;
  if (!start_devices_and_saves(game, args)) return 1;
  start_run_switches(args);
  host_report_breadcrumb("entering main loop");

  main_loop();

  return finish_run(game);
}

// ---- Settings interface ----

i32 korvane_desktop_frame_width() {
  return g_snes_width > 0 ? g_snes_width : 256;
}
i32 korvane_desktop_frame_height() {
  return g_snes_height > 0 ? g_snes_height : 224;
}
void korvane_desktop_request_clock_reset() {
  g_reset_clock = 1;
}
bool korvane_host_frame_is_live() {
  return !RtlSpeculativeFrame();
}
void korvane_request_exit() {
  if (RtlSpeculativeFrame()) return;
  SDL_Event e = {};
  e.type = SDL_QUIT;
  if (SDL_PushEvent(&e) < 0)
    host_report_breadcrumb("host exit request could not be queued: %s", SDL_GetError());
}
namespace {

void toast_not_saved(const char *path) {
  const char *name = path ? path : "config.ini";
  const char *slash = strrchr(name, '/');
  char toast[64];
  snprintf(toast, sizeof toast, "Not saved: %s could not be %s", slash ? slash + 1 : name,
           settings_file_writable(name) ? "written" : "read");
  snes_osd_push(toast, 4000);
}

}  // namespace

bool host_save_config(const char *path) {
  if (WriteConfigFile(path)) return true;
  toast_not_saved(path);
  return false;
}

void host_tell_unsaved_config_change() {
  static bool s_told;
  if (!g_config_dirty || s_told) return;
  s_told = true;
  if (!settings_file_writable(g_active_config_file ? g_active_config_file : "config.ini"))
    toast_not_saved(g_active_config_file);
}

void korvane_desktop_set_widescreen(i32 on) {
  g_config.Widescreen = on != 0;
  host_save_config(g_active_config_file);
}
void korvane_set_fullscreen(i32 mode) {
  g_config_dirty = true;
  g_config.Fullscreen = mode > 0 ? 1 : 0;
  if (mode > 0)
    g_win_flags |= 1;
  else
    g_win_flags &= u8(~1);
  host_set_fullscreen_flag(mode > 0);
}
i32 korvane_get_fullscreen() {
  return g_config.Fullscreen;
}
void korvane_set_vsync(i32 mode) {
  g_config_dirty = true;
  g_config.VSync = u8(mode < 0 ? 0 : mode > 2 ? 2 : mode);
  korvane_opengl_set_vsync(host_vsync_interval());
  if (g_renderer_funcs.Reconfigure) g_renderer_funcs.Reconfigure();
}
i32 korvane_get_vsync() {
  return g_config.VSync;
}
void korvane_set_frame_blend(i32 on) {
  g_config_dirty = true;
  g_config.FrameBlend = on != 0;
  FrameBlendConfigure();
}
i32 korvane_get_frame_blend() {
  return g_config.FrameBlend;
}
void korvane_set_run_ahead(i32 frames) {
  g_config_dirty = true;
  g_config.RunAhead = frames < 0 ? 0 : frames;
  snes_runahead_set_frames(g_config.RunAhead);
}
i32 korvane_get_run_ahead() {
  return g_config.RunAhead;
}
void korvane_set_window_scale(i32 scale) {
  if (g_window && (SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN)) return;
  scale = scale < 1 ? 1 : scale > 10 ? 10 : scale;
  g_current_window_scale = u8(scale);
  if (g_window && !(SDL_GetWindowFlags(g_window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)))
    ChangeWindowScale(0);
  g_config_dirty = true;
  g_config.WindowScale = u8(scale);
}
i32 korvane_get_window_scale() {
  return g_config.WindowScale;
}
bool korvane_desktop_new_renderer() {
  return g_ppu_render_flags & 1;
}
void korvane_desktop_set_new_renderer(i32 on) {
  g_config.NewRenderer = on != 0;
  if (on)
    g_ppu_render_flags |= 1;
  else
    g_ppu_render_flags &= ~1u;
}
