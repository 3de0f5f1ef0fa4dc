// The settings page and its panels (display with the shader preset row,
// audio, hotkeys, system, input, solar sensor, online identity), and the row
// helpers every settings panel shares: a muted label on the left and a
// control that ends flush with the panel's right edge.
#pragma once

#include <string>
#include <vector>

#include "launcher/launcher_model.h"

// Whether the page drew two columns the last time (the display and audio
// panels pick their frame from it).
extern bool g_settings_two_col;

// Whether the host named its platform "SUPER NINTENDO" (in any case): the
// in-game note and the shader presets' stored form follow the host's name,
// not the console profile a nameless host falls back to.
bool settings_snes_platform(const LauncherModel *m);

// The hover help of a row label; null when the label has none.
const char *settings_help_text(const char *label);

// A label, then the cursor a theme gap further on the same line.
void row_label(const char *label);
// A label (with its help text on hover), then the cursor where a control of
// control_w ends flush with the region's right edge, at least a gap away.
void row_label_right(const char *label, float control_w);
// Width of a control showing content_w of text (plus a combo's arrow): at
// least 150, narrowed to the room beside the label when that is wider than 150.
float settings_fit_w(const char *label, float content_w, bool arrow);
// Width of a cycle button: fitted to the widest label it can show, so it does
// not change size as its value changes.
float settings_cycle_w(const LauncherModel *m, const char *label, LauncherCycleOp cycle,
                       LauncherLabelOp label_of);

// Two columns when each half of avail fits the longest display label and a
// 150-wide control.
bool settings_page_two_columns(float avail);
// Whether the display / audio panel has rows beyond the common ones (then it
// grows with its content instead of the fixed column height).
bool settings_video_tall(const LauncherModel *m);
bool settings_audio_tall(const LauncherModel *m);
// The display panel's full layout (renderer, image-quality or rewind rows).
bool settings_video_full_layout(const LauncherModel *m);
// What the full layout shows of an HD pack folder: its last name (a trailing
// separator stays with it), or empty.
std::string hd_pack_folder_name(const char *dir);

void panel_video_draw(LauncherModel *m);
void panel_audio_draw(LauncherModel *m);
void panel_hotkeys_draw(LauncherModel *m);
void panel_system_draw(LauncherModel *m);
void panel_input_draw(LauncherModel *m);
void panel_solar_draw(LauncherModel *m);
void panel_identity_draw(LauncherModel *m);
bool draw_vsync_overridden_row(LauncherModel *m);
void draw_aspect_row(LauncherModel *m);
void draw_shader_row(LauncherModel *m);

// Tests read what the last frames drew: every row label (untranslated) in
// drawing order while a log is set, and the hotkey table's column count.
void settings_set_row_log(std::vector<std::string> *log);
extern int g_settings_hotkey_columns;
