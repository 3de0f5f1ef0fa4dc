// The launcher's own window (SDL window with an OpenGL 3.3 core context),
// its gamepad polling, pictures and the scripted driver. The SDL and GL calls
// stay in the platform files; the rest of the launcher sees these records.
#pragma once

#include "base/types.h"
#include "launcher/launcher_pad_info.h"
#include "launcher/picture_decode.h"

struct SDL_Window;
struct LauncherModel;

struct LauncherPlatform {
  SDL_Window *window;
  void *gl_context;
  i32 logical_width, logical_height;
  i32 pixel_width, pixel_height;
  float ui_scale;
  float window_to_logical;  // window units per logical unit
  u8 quit_requested;        // the frame loop sets and reads it
};

bool launcher_platform_open(LauncherPlatform *p, const char *title, int logical_width,
                            int logical_height);
void launcher_platform_refresh_metrics(LauncherPlatform *p);
void launcher_platform_present(LauncherPlatform *p);
void launcher_platform_close(LauncherPlatform *p);
void launcher_platform_set_icon(LauncherPlatform *p, const char *path);
void launcher_platform_set_quit_sdl(bool quit);

// The first fit of a requested logical size into a usable area (pure, for
// tests): the size the window is created at.
void launcher_window_fit(int width, int height, int usable_w, int usable_h, int *out_w, int *out_h);
// Read as "%dx%d" (what follows the numbers is not read), both numbers
// positive; false otherwise.
bool launcher_parse_usable_bounds(const char *text, int *w, int *h);

// ---- Gamepads ----

int launcher_input_poll(LauncherPadInfo *out, int capacity, bool gyro_wanted);
int launcher_input_gamepad_at_rest(u32 id);
u32 launcher_input_gamepad_button_mask(u32 id);
void launcher_input_shutdown();

// ---- Pictures ----

struct LauncherTexture {
  u32 name;  // GL texture name, 0 when none
  i32 width, height;
};

u8 *launcher_image_load_rgba(const char *path, int *width, int *height);
void launcher_image_free(u8 *pixels);
void launcher_texture_load(LauncherTexture *out, const char *path);
// The same for a picture of at most max_pixels (width x height): a larger one
// is refused from its header, before it is decoded.
void launcher_texture_load_within(LauncherTexture *out, const char *path, u64 max_pixels);
void launcher_texture_load_colorkey(LauncherTexture *out, const char *path, int tolerance);
void launcher_texture_free(LauncherTexture *t);
// The limits a texture's picture is decoded within: at most max_pixels (and
// the decoder's own pixel limit), each side at most the GPU's largest
// texture (GL_MAX_TEXTURE_SIZE, 0 when it gave none).
PictureLimits launcher_texture_limits(int max_texture_size, u64 max_pixels);
// Colour-keys RGBA pixels in place by the top-left pixel's colour.
void launcher_colorkey_rgba(u8 *pixels, int width, int height, int tolerance);
// Writes the frame just drawn (not yet presented) as an RGB PNG.
bool launcher_capture_png(const char *path, int width, int height);

// ---- Scripted driver (LNG_SCRIPT) ----

void launcher_debug_init();
bool launcher_debug_active();
void launcher_debug_step(LauncherPlatform *p, LauncherModel *m);
bool launcher_debug_step_pending(LauncherPlatform *p);
// Test access: forget the list and start again at its first command.
void launcher_debug_reset_for_test();
// Test access: record the named controls without a script (the list starts
// empty), and read one back.
void launcher_debug_record_items_for_test();
bool launcher_debug_item_for_test(const char *name, float *x, float *y, float *w, float *h);
// The screens report where named controls were drawn (logical units), so a
// script can press them by name ("clickitem:NAME").
void launcher_debug_note_item(const char *name, float x, float y, float w, float h);

// ---- File pickers ----

// True when a desktop file dialog (zenity) can be started; without one the
// screens use the built-in browser.
bool launcher_native_file_picker_available();
bool launcher_pick_rom(char *buf, size_t size);
int launcher_try_pick_folder(const char *title, char *buf, size_t size);
int launcher_try_pick_folder_in(const char *title, const char *start, char *buf, size_t size);
bool launcher_pick_folder(const char *title, char *buf, size_t size);
int launcher_try_pick_file(const char *title, const char *const *patterns, int pattern_count,
                           const char *description, char *buf, size_t size);
bool launcher_pick_file(const char *title, const char *const *patterns, int pattern_count,
                        const char *description, char *buf, size_t size);
int launcher_try_pick_save_file(const char *title, const char *const *patterns, int pattern_count,
                                const char *description, char *buf, size_t size);
bool launcher_pick_save_file(const char *title, const char *const *patterns, int pattern_count,
                             const char *description, char *buf, size_t size);
// The same dialogs without blocking: the window keeps drawing while the
// player is in the dialog. One at a time; kind 0 opens a file (its answer is
// checked against the patterns as launcher_try_pick_file does), 1 saves one,
// 2 picks a folder (starting in `start`).
struct LauncherDialogRequest {
  int kind;
  const char *title;
  const char *start;
  const char *const *patterns;
  int pattern_count;
  const char *description;
};
// False when no dialog could be started (none installed, one still runs, or
// a kind other than 0, 1 and 2).
bool launcher_dialog_start(const LauncherDialogRequest *r);
bool launcher_dialog_running();
// 2 while the dialog is open; then, once: 1 with the path in buf, 0 when the
// player cancelled (or chose a file the filter refuses, or a path that the
// rule for picked paths refuses, base/picked_path.h, with size - 1 bytes
// kept: said on the error stream and by launcher_dialog_refusal), -1 when
// the dialog failed.
int launcher_dialog_poll(char *buf, size_t size);
// Why the last dialog's answer, of either kind of dialog, was refused by the
// rule for picked paths: the line for the window; empty after any other
// answer.
const char *launcher_dialog_refusal();
// Closes a dialog still open (the launcher is going away).
void launcher_dialog_cancel();
bool launcher_file_picker_selftest();
// The filter rule of the open-file pickers (pure, for tests).
bool launcher_file_matches_patterns(const char *path, const char *const *patterns, int count);
// Window titles are UTF-8: SDL hands them to X11 through the character type
// locale, which in the "C" locale turns every non-ASCII letter into mojibake
// and sets no _NET_WM_NAME. Switches LC_CTYPE to the environment's UTF-8
// locale, or C.UTF-8; call before creating a window.
void launcher_platform_utf8_titles();
// Test access: the program the dialogs run ("zenity" by default).
void launcher_set_picker_program_for_test(const char *program);
