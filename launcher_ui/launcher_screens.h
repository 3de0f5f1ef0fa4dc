// The launcher pages drawn inside the frame loop's window, and the pictures
// the frame loop loads for them.
#pragma once

#include "launcher/launcher_platform.h"

struct LauncherModel;

struct LauncherScreenTextures {
  LauncherTexture boxart, pad, pad_analog, pad_digital, brand, wordmark;
};
extern LauncherScreenTextures g_tex;
extern float g_game_visible_h;
// The dashboard's layout flags: the game panel fills its column's height;
// the saves panel fills the rest of its column.
extern bool g_game_fill_h;
extern bool g_save_fill_h;

void draw_dashboard(LauncherModel *m, float width);
void draw_settings(LauncherModel *m);
// The dashboard's controller panel (player cards) in a framed panel.
void draw_controller_panel(LauncherModel *m, float width, float min_h);
// The dashboard's transfer pak cards across the given width.
void draw_tpak_panel(LauncherModel *m, float width);
// The header above the pages: the console's mark, the title, and the
// dashboard's buttons (Back on the other pages), 110 wide each.
void draw_launcher_header(LauncherModel *m);
// The accent line under the header, 8 under it; the page follows 12 under
// the line.
void draw_launcher_divider();
// The footer under the pages: the skip toggle on the dashboard, QUIT GAME over
// a running game, and PLAY or RESUME.
void draw_launcher_footer(LauncherModel *m);
// The footer's "Skip launcher on boot" toggle.
void draw_skip_launcher_toggle(LauncherModel *m);
void draw_mods_view(LauncherModel *m);
void draw_credits_view(LauncherModel *m);
// The built-in file browser's contents in the current window.
void draw_builtin_rom_picker_contents(LauncherModel *m, bool in_modal);
// The built-in browser's own modal (the router's), while the browser is open
// and not drawn inside another window.
void draw_builtin_picker_modal(LauncherModel *m);
// The window's modals, last in the frame, in the router's order: each opens
// in its turn, waiting while another stands open.
void draw_launcher_modals(LauncherModel *m);
// Loads the game panel's verdict and memory card pictures (the frame loop's
// start).
void launcher_panel_pictures_load();
// Frees the gallery's and the game panel's pictures (the frame loop's
// shutdown).
void launcher_artwork_release();
// Pads seen this frame (the frame loop polls them).
extern struct LauncherPadInfo g_pads[8];
extern int g_pad_count;
