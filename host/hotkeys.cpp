// Hotkey commands: what every command id that is not a game button does.
#include <cctype>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "core/common_rtl.h"
#include "core/save_files.h"
#include "features/snes_osd.h"
#include "features/snes_runahead.h"
#include "features/snes_savestate_menu.h"
#include "features/vezodo_frame_blend.h"
#include "host/desktop.h"
#include "host/game_host.h"
#include "host/host_report.h"
#include "host/renderer.h"
#include "host/ruk_config.h"

const u8 kKbdRemap[12] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};
// A slot key tells the player what happened in the words of the save-state
// browser, and a save leaves the thumbnail the browser shows for the slot.
static bool machine_saveload(int op, int slot) {
  const bool quick = slot == RTL_QUICK_SLOT;
  if (op == kSaveLoadSave) {
    if (!RtlSaveLoad(1, slot)) {
      snes_osd_push(quick ? "Quick save failed" : "Save failed", 2000);
      return false;
    }
    snes_savestate_menu_note_slot_saved(slot);
    if (quick)
      snes_osd_push("Quick state saved", 2000);
    else
      snes_osd_push_slot_saved(slot);
    return true;
  }
  // An empty slot is loaded as any other (its lines say the load failed);
  // the toast tells the player why.
  char path[1024];
  struct stat st;
  const i32 named = RtlSaveSlotPath(slot, path, sizeof path);
  const bool empty =
      named <= 0 || size_t(named) >= sizeof path || stat(path, &st) != 0 || st.st_size <= 0;
  if (!RtlSaveLoad(0, slot)) {
    if (empty && quick)
      snes_osd_push("Quick slot is empty", 2000);
    else if (empty)
      snes_osd_push_slot_empty(slot);
    else
      snes_osd_push(quick ? "Quick load failed" : "Load failed", 2000);
    return false;
  }
  if (quick)
    snes_osd_push("Quick state loaded", 2000);
  else
    snes_osd_push_slot_loaded(slot);
  return true;
}
static HostSaveLoadFn s_saveload = machine_saveload;

HostSaveLoadFn host_set_saveload(HostSaveLoadFn fn) {
  const HostSaveLoadFn old = s_saveload;
  s_saveload = fn ? fn : machine_saveload;
  return old;
}

bool host_saveload(int op, int slot) {
  return s_saveload(op, slot);
}

namespace {

// Keys held since they ran a hotkey, by scancode (SDL's keyboard state has
// 512 entries).
constexpr u32 kScancodes = 512;
bool s_hotkey_held[kScancodes];
u8 s_pad_keys[kScancodes];

// The Shift, Ctrl and Alt keys of a modifier state, left and right, as
// scancodes (SDL's KMOD_ bits 0-1, 6-7, 8-9).
void take_modifier_keys(u32 mod_state) {
  static const struct {
    u32 mod_bit, scancode;
  } kModifierKeys[] = {{0x0001, 225}, {0x0002, 229}, {0x0040, 224},
                       {0x0080, 228}, {0x0100, 226}, {0x0200, 230}};
  for (const auto &k : kModifierKeys)
    if (mod_state & k.mod_bit) s_hotkey_held[k.scancode] = true;
}

void set_bit(u32 *word, u32 bit, bool on) {
  if (on)
    *word |= 1u << bit;
  else
    *word &= ~(1u << bit);
}

void change_volume(int delta) {
  int v = g_config.Volume + delta;
  g_config.Volume = v < 0 ? 0 : v > 100 ? 100 : v;
  g_config_dirty = true;
  g_sdl_audio_mixer_volume = host_mixer_volume(g_config.Volume);
  snes_osd_note_volume(g_config.Volume);
}

}  // namespace

void host_request_screenshot() {
  if (g_config.OutputMethod == 2)
    OpenGLRenderer_RequestScreenshot();
  else
    fputs(
        "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same "
        "limitation).\n",
        stderr);
}

void host_apply_pad_command(u32 *word, int id, bool pressed) {
  if (CmdIsSeat1Button(id))
    set_bit(word, kKbdRemap[id - kCmdSeat1First], pressed);
  else if (CmdIsSeat12Button(id))
    set_bit(word, kKbdRemap[id - kCmdSeat2First] + u32(kSeatButtons), pressed);
}

// A command whose second press undoes the first: the key's auto-repeat
// would flip it back and forth while the key is held.
static bool cmd_toggles(int cmd) {
  switch (cmd) {
    case kCmdFullscreen:
    case kCmdPause:
    case kCmdPauseDimmed:
    case kCmdDisplayPerf:
    case kCmdToggleRenderer:
    case kCmdToggleVSync:
    case kCmdToggleFrameBlend:
      return true;
  }
  return false;
}

void host_key_event(i32 keycode, u32 scancode, u32 mod_state, bool down, bool repeat) {
  const int cmd = FindCmdForSdlKey(keycode, mod_state);
  const bool hotkey = CmdIsHotkey(cmd);
  if (scancode < kScancodes) {
    if (!down)
      s_hotkey_held[scancode] = false;
    else if (hotkey) {
      s_hotkey_held[scancode] = true;
      take_modifier_keys(mod_state);
    }
  }
  if (CmdIsSeat12Button(cmd))
    host_apply_pad_command(&g_input_state, cmd, down);
  else if (cmd >= kCmdLoadFirst && !(down && repeat && cmd_toggles(cmd)))
    HandleCommand(cmd, down);
}

const u8 *host_pad_keyboard(const u8 *state, int count) {
  memset(s_pad_keys, 0, sizeof s_pad_keys);
  if (!state) return s_pad_keys;
  const u32 n = count < 0 ? 0 : u32(count) < kScancodes ? u32(count) : kScancodes;
  for (u32 sc = 0; sc < n; sc++) {
    // A release the event queue did not bring here (another loop took it)
    // still gives the key back.
    if (!state[sc]) s_hotkey_held[sc] = false;
    s_pad_keys[sc] = s_hotkey_held[sc] ? 0 : state[sc];
  }
  return s_pad_keys;
}

void host_after_state_change() {
  if (g_game && g_game->after_state_change) g_game->after_state_change();
  if (g_blend) vezodo_frame_blend_reset(g_blend);
  g_blend_frame = 0;
  g_reset_clock = 1;
}

bool lps_streq_ci(const char *text) {
  if (!text || strlen(text) != 4) return false;
  for (int i = 0; i < 4; i++)
    if (tolower((unsigned char)text[i]) != "snes"[i]) return false;
  return true;
}

namespace {

// Seats 3 to 8 have their buttons among the commands.
void press_seat_button(int id, bool pressed) {
  int seat = (id - kCmdSeat3First) / kSeatButtons + 2;
  int pos = (id - kCmdSeat3First) % kSeatButtons;
  u16 bit = u16(1u << kKbdRemap[pos]);
  if (pressed)
    g_seat_keymap[seat] |= bit;
  else
    g_seat_keymap[seat] &= u16(~bit);
}

void toggle_fullscreen() {
  g_win_flags ^= 1;
  g_cursor = !g_cursor;
  host_set_fullscreen_flag(g_win_flags & 1);
  g_config_dirty = true;
  g_config.Fullscreen = g_win_flags & 1;
}

// A key that bounces or is pressed twice in a hurry asks for one picture.
void screenshot_key() {
  static double s_last_accepted = -1.0;
  const double now = host_now_seconds();
  if (s_last_accepted >= 0 && now - s_last_accepted < 0.5) return;
  s_last_accepted = now;
  host_request_screenshot();
}

// Steps through off and the depths run-ahead uses (1-4), back to off, and
// says where it is: the picture alone does not show it.
void step_run_ahead() {
  g_config.RunAhead = g_config.RunAhead < 0 || g_config.RunAhead >= 4 ? 0 : g_config.RunAhead + 1;
  g_config_dirty = true;
  snes_runahead_set_frames(g_config.RunAhead);
  if (g_config.RunAhead == 0) {
    snes_osd_push("Run-ahead off", 2000);
    return;
  }
  char text[32];
  snprintf(text, sizeof text, "Run-ahead: %d frame%s", g_config.RunAhead,
           g_config.RunAhead == 1 ? "" : "s");
  snes_osd_push(text, 2000);
}

}  // namespace

void HandleCommand(int id, bool pressed) {
  if (id >= kCmdSeat3First && id <= kCmdSeat8Last) {
    press_seat_button(id, pressed);
    return;
  }
  if (id == kCmdTurbo) {
    g_turbo = pressed;
    return;
  }
  if (!pressed) return;
  if (id >= kCmdLoadFirst && id < kCmdLoadFirst + kCmdSlots) {
    host_saveload(kSaveLoadLoad, id - kCmdLoadFirst);
    host_after_state_change();
    return;
  }
  if (id >= kCmdSaveFirst && id < kCmdSaveFirst + kCmdSlots) {
    host_saveload(kSaveLoadSave, id - kCmdSaveFirst);
    return;
  }
  switch (id) {
    case kCmdFullscreen:
      toggle_fullscreen();
      break;
    case kCmdReset:
      host_report_breadcrumb("console reset");
      RtlReset(1);
      host_after_state_change();
      // A game that restarts looks much like one that crashed: say which.
      snes_osd_push("Console reset", 2000);
      break;
    case kCmdPause:
    case kCmdPauseDimmed:
      g_paused = !g_paused;
      if (id == kCmdPauseDimmed && g_paused) host_sdl_dim_last_picture(159);
      // The run report shows whether the game stood still; tests wait for it.
      host_report_note(g_paused ? "paused" : "resumed");
      break;
    case kCmdWindowBigger:
      ChangeWindowScale(1);
      break;
    case kCmdWindowSmaller:
      ChangeWindowScale(-1);
      break;
    case kCmdDisplayPerf:
      snes_osd_toggle_fps();
      break;
    case kCmdToggleRenderer:
      g_ppu_render_flags ^= 1;
      g_config.NewRenderer = g_ppu_render_flags & 1;
      printf("New renderer = %x\n", g_ppu_render_flags & 1);
      // Both renderers draw the same picture: without a word the key seems dead.
      snes_osd_push(g_ppu_render_flags & 1 ? "Renderer: new" : "Renderer: reference", 2000);
      break;
    case kCmdToggleWidescreen:
      puts("Widescreen is a per-title presentation setting; see the launcher's Mods page.");
      snes_osd_push("Widescreen: see the launcher's Mods page", 3000);
      break;
    case kCmdVolumeUp:
      change_volume(5);
      break;
    case kCmdVolumeDown:
      change_volume(-5);
      break;
    case kCmdSaveStateMenu:
      g_savestate_menu_hotkey = 1;
      break;
    case kCmdRewind:
      g_rewind_hotkey = 1;
      break;
    case kCmdScreenshot:
      screenshot_key();
      break;
    case kCmdOpenLauncher:
      if (g_game && g_game->ingame_launcher) g_open_launcher_hotkey = 1;
      break;
    case kCmdToggleVSync:
      korvane_set_vsync(g_config.VSync == 0 ? 1 : 0);
      snes_osd_push(g_config.VSync ? "VSync on" : "VSync off", 2000);
      break;
    case kCmdToggleFrameBlend:
      g_config.FrameBlend = !g_config.FrameBlend;
      g_config_dirty = true;
      FrameBlendConfigure();
      snes_osd_push(g_config.FrameBlend ? "Frame blending on" : "Frame blending off", 2000);
      break;
    case kCmdToggleRunAhead:
      step_run_ahead();
      break;
    default:
      break;
  }
}
