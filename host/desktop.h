// State and calls shared by the parts of the desktop host: the main loop, the
// hotkey commands, the input script, the gamepads, presentation, the renderers
// and the audio device. Everything here runs on the main thread unless said.
#pragma once

#include "base/types.h"
#include "host/ruk_config.h"  // the command numbers (KeyCommand)

struct SDL_Window;

// ---- Main loop (host_desktop.cpp) ----
extern u8 g_paused, g_turbo, g_reset_clock;
// The pause came from PauseDimmed: the paused picture is shown dimmed.
extern i32 g_open_launcher_hotkey, g_rewind_hotkey, g_savestate_menu_hotkey;
extern u32 g_input_state;  // keyboard pad bits: seat 1 in 0..11, seat 2 in 12..23
extern u32 g_pad_buttons;  // gamepad pad bits, same layout
extern u16 g_seat_keys[8], g_seat_keymap[8], g_seat_pad[8];  // seats 3..8 used
extern u8 g_overlay_modal;
extern u32 g_overlay_release_mask;
extern u64 g_state_generation;
extern double g_simulation_hz;
extern bool g_config_dirty;
extern u8 g_win_flags;  // bit 0 fullscreen
extern bool g_cursor;
extern SDL_Window *g_window;
extern u8 g_current_window_scale;
extern i32 g_snes_width, g_snes_height;

// Seconds on the performance counter's time line.
double host_now_seconds();
// Every pad bit of seats 1 and 2 held now: the keyboard word, the gamepads'
// buttons and the first gamepad's stick.
u32 host_held_pad_bits();

// ---- Hotkey commands (hotkeys.cpp) ----
// Position in Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R -> pad bit.
extern const u8 kKbdRemap[12];
void HandleCommand(int id, bool pressed);
// Ids 1..24: sets or clears the seat 1/2 bit in the given word.
void host_apply_pad_command(u32 *word, int id, bool pressed);
// A key press or release of the event queue: a key bound to a pad button
// (ids 1..24) sets or clears its bit in g_input_state; a hotkey runs its
// command on the press (not on an auto-repeat) and its release. A key that
// ran a hotkey, and the Shift, Ctrl and Alt keys held with it, reach no pad
// until they are released: Alt+Return does not also press Start.
void host_key_event(i32 keycode, u32 scancode, u32 mod_state, bool down, bool repeat);
// The keyboard state (SDL's array of `count` entries) as the pad reads it:
// without the keys taken by a hotkey. Valid until the next call.
const u8 *host_pad_keyboard(const u8 *state, int count);
// After a load or reset: the descriptor's hook, blend reset, clock reset.
void host_after_state_change();
bool lps_streq_ci(const char *text);

// Snapshot slots: RtlSaveLoad of the machine. host_set_saveload puts another
// handler in its place (null: the machine's again) and returns the one it
// replaced, so a test can hand in a fake and put things back. The result is
// ignored by the callers.
enum { kSaveLoadSave = 0, kSaveLoadLoad = 1 };
using HostSaveLoadFn = bool (*)(int op, int slot);
HostSaveLoadFn host_set_saveload(HostSaveLoadFn fn);
bool host_saveload(int op, int slot);

// ---- Audio (audio_device.cpp) ----
// The audio lock behind RtlApuLock: the SDL mutex with a per-thread depth; the
// outermost unlock of a producing thread waits for the consumer.
void host_audio_lock();
void host_audio_unlock();
// Puts the desktop's audio lock and breadcrumb ring in place of the machine's
// stand-ins (base/host_services.h); the first step of the desktop start-up.
void host_install_services();
extern i32 g_sdl_audio_mixer_volume;  // 0..128
// Sets the mixer volume the sound callback applies (0..128); the old one
// comes back.
i32 host_set_mixer_volume(i32 volume);
extern i32 g_frames_per_block;
i32 host_frames_per_block(i32 device_rate);
i32 host_mixer_volume(i32 volume_percent);
bool host_audio_open();
void host_audio_close();
void host_audio_pause(bool paused);
void host_audio_reset_buffering();
bool host_audio_is_open();
i32 host_audio_rate();
// The callback body: fills len bytes of s16 stereo at the device rate.
void host_audio_fill(u8 *stream, int len);

// ---- Window and settings (host_desktop.cpp / renderer_sdl.cpp) ----
// Sizes the window for the current scale plus delta (at most what the
// display takes) and centres it on the mouse pointer inside the display's
// usable area (on the display, when that area is not known).
void ChangeWindowScale(int delta);
// The centre of the game window's picture on the screen.
void host_window_centre(int *cx, int *cy);
// Moves the game window for its picture's centre to be at (cx, cy), inside
// the display's usable area (with the window manager's frame where it
// fits); a fullscreen, maximised or minimised window stays.
void host_window_centre_at(int cx, int cy);
void korvane_set_vsync(i32 mode);
void host_set_fullscreen_flag(bool on);
// Closes every gamepad seat and assigns the connected pads again.
void host_reopen_gamepads();
// Whether the seat (0-based) reads the keyboard: a keyboard seat, or player 1
// whose chosen pad is not there (until it returns).
bool host_seat_plays_keyboard(int seat);
void OpenGLRenderer_RequestScreenshot();
// A screenshot of the window at the OpenGL renderer's next EndDraw (requests
// within one frame give one picture); the 2D renderer takes none and says so
// on the error stream.
void host_request_screenshot();

// ---- Presentation (presentation.cpp) ----
extern u32 g_my_pixels[800 * 240];
extern u32 g_ppu_render_flags;
extern u32 g_present_frame;
extern double g_present_alpha;
extern u32 g_blend_frame;
struct VezodoFrameBlend;
extern VezodoFrameBlend *g_blend;
void PreparePpuFrame();
void CaptureSimulationFrame(u32 frame);
void DrawPpuFrameWithPerf();
void FrameBlendConfigure();
void WritePpm(const char *path, const u32 *pixels, i64 pitch, i32 width, i32 height, u32 frame,
              bool announce);
