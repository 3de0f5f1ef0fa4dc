// The launcher's look: 17 RGBA colours, 11 metrics and the scan-line flag,
// chosen by console.
#pragma once

#include "base/types.h"

struct LauncherColor {
  float r, g, b, a;
};

struct LauncherTheme {
  LauncherColor bg, bg_low, panel, panel_hover, control, control_hover, border, accent, accent_deep,
      on_accent, link, text, text_dim, ok, warn, focus, scanline;
  float gap_xs, gap_s, gap_m, window_pad, frame_rounding, window_rounding, row_height, font_size,
      metric_34, metric_13, focus_thickness;
  i32 scanlines;
};
static_assert(sizeof(LauncherTheme) == 17 * 16 + 11 * 4 + 4);

// The theme of a console id ("snes", "psx", "gba", ...); null or unknown ids
// give the default theme.
void launcher_theme_for_console(const char *console_id, LauncherTheme *out);
// The same choice by name, for the screens.
void launcher_theme_by_name(const char *name, LauncherTheme *out);
