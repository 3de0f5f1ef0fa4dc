// The first-run setup wizard: the build-tools page, the media page (BIOS,
// game file or disc set, preparation) and the progress modal that takes the
// wizard's place while a setup job of the launcher core runs. Only a host
// that offers first-run setup shows it. The rules that need no window are
// declared here too, so tests can hold them to their texts.
#pragma once

#include <functional>
#include <string>

struct LauncherModel;
struct LauncherTheme;

// ---- Rules ----

// The console kinds whose texts the setup pages use.
enum SetupConsoleKind : int {
  kSetupConsoleOther = 0,
  kSetupConsolePlayStation = 1,
  kSetupConsoleGba = 2,
  kSetupConsoleSnes = 3,
};

// True when needle occurs in text with ASCII letters compared without case;
// false for a null or empty text.
bool setup_plat_contains_ci(const char *text, const char *needle);
// (Whole-text equality without ASCII case, lps_streq_ci, is in
// launcher/launcher_util.h.)
// The kind of a platform display name (PlayStation before Game Boy Advance
// before SNES); other for a null name.
int setup_console_kind(const char *platform_name);

// A status line that asks the player not to interfere is drawn as a warning.
bool setup_status_is_warning(const char *status);
// Height of a text wrapped at the caller's width.
using SetupMeasure = std::function<float(const char *text)>;
// The status line (at most 259 bytes of it) as it fits a box of box_h: the
// whole text when it fits, else the longest prefix ending on a character
// boundary that still fits with "…" after it, followed by "…".
std::string setup_status_fit(const char *status, float box_h, const SetupMeasure &measure_h);
// The progress modal's heading and status line, with their fallbacks.
const char *setup_progress_heading(const LauncherModel *m);
const char *setup_progress_status(const LauncherModel *m);
// The fill of the progress bar: the job's fraction, else the sweep.
float setup_progress_fraction(const LauncherModel *m);

// The extension of a selected track image (".bin" or ".img" in any case, as
// written), or empty when the file is something else.
std::string setup_track_image_extension(const char *path);
// Why the media page's finish button is disabled; empty when no reason
// applies (or when it is enabled).
std::string setup_finish_refusal(const LauncherModel *m);
// The game-file row reads "Needed" (instead of "OK").
bool setup_game_file_needed(const LauncherModel *m);

// ---- Screens ----

// The wizard (or its progress modal) is drawn this frame and polls the
// launcher core's setup job itself.
bool setup_wizard_active(const LauncherModel *m);

// Called by the window router once per frame; draws nothing unless the host
// offers setup and setup is pending or a setup job runs.
void draw_setup_wizard_modal(LauncherModel *m, const LauncherTheme *th);
// The non-closable progress modal, drawn by the wizard while a job runs.
void draw_setup_progress_modal(LauncherModel *m, const LauncherTheme *th);
