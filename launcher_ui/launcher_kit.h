// The launcher's one look: fonts and style from the theme, and the shared
// drawing pieces every page uses (backdrop, call-to-action button, section
// labels, state marks, key/value rows, elided paths, fitted pictures).
#pragma once

#include <imgui.h>

#include <string>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_theme.h"
#include "ui_base/imgui_shared.h"

struct LauncherTexture;
struct LauncherFontFiles;

extern const LauncherTheme *g_th;

inline ImVec4 col(const LauncherColor &c, float alpha_scale = 1.0f) {
  return ImVec4(c.r, c.g, c.b, c.a * alpha_scale);
}
inline ImU32 col32(const LauncherColor &c, float alpha_scale = 1.0f) {
  return ImGui::GetColorU32(col(c, alpha_scale));
}
// A label in the player's language (the text itself where no translation
// is loaded).
inline const char *t(const char *text) {
  return launcher_i18n_text(text);
}
// Metric i of the theme (0..10).
float metric(int i);

// Adds the text font at px to the atlas, with the Japanese and symbol fonts
// merged into it.
void launcher_add_fonts(const LauncherFontFiles &files, float px);
// Rebuilds the font atlas (main font plus merged symbol fallbacks) and the
// style for the theme at the given scale.
void apply_scale(const LauncherTheme *th, float scale);
// The theme's colours and metrics as the style (apply_scale ends with it).
void apply_style(const LauncherTheme *th);

void draw_crt_background(ImVec2 pos, ImVec2 size);
bool neon_cta(const char *id, const char *label, ImVec2 size, bool enabled, bool arrow);
void eyebrow_tracked(const char *label);
void state_mark(bool ok);
void kv_row(const char *key, const char *value, bool show_mark, bool ok);
bool begin_container(const char *id, ImVec2 size, bool border);
void end_container();
// A panel: a bordered child window named id, width wide, as tall as its
// content and at least min_h.
void begin_panel(const char *id, float width, float min_h = 0);
// The content width of the innermost open panel.
float panel_inner_width();
void end_panel();
void elide_left(const char *text, float width, char *out, size_t out_size);
void image_fit(const LauncherTexture &t, float width, float height);
// The cover picture (or a drawn cartridge placeholder) centred in width, at
// most max_h tall.
void hero_boxart_centered(const LauncherTexture &t, float max_h, float width);

// The colour of the model's status line (the game panel's and the settings
// page's): the warning colour, whatever it says.
const LauncherColor &launcher_status_colour();

// Tells the scripted driver where a named control is (for clickitem:).
void note_item(const char *name);

// Opens the modal while asked, in its turn, and closes it once not; then
// begins it, centred on the screen (and width wide, when width > 0) where it
// first appears, as wide as its content after. False when it is not showing.
bool begin_modal_in_turn(const char *title, bool asked, float width = 0);

// A note that appears under a control (why an input was refused) may start
// under the page's edge when that control stands at the foot of what shows.
// When the last item is the note and its text differs from *seen, scrolls
// the current window once so that the rows from top (screen y) down to the
// note are in view, and remembers the text; the player may scroll away
// after. A caller that shows no note clears *seen.
void keep_note_in_view(std::string *seen, const char *text, float top);
