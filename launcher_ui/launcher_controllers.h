// The controller screens: the dashboard's player cards, the controller
// configuration page with its binding table and auto map, and the assist
// tools page with the shortcut bindings. The pure rules (the source list,
// the table's grid, the gamepad code texts) are exposed for tests.
#pragma once

#include <cstddef>

#include "base/types.h"

struct LauncherModel;
struct LauncherPadInfo;
struct LauncherSystemProfile;

// ---- Input sources ----

constexpr int kSourceCandidatesMax = 32;

// One gamepad a player may choose: a pad connected now, or one the player
// (or a saved profile) still names while it is unplugged.
struct SourceCandidate {
  char guid[40];
  char name[64];  // "Controller" stands in for an empty or generic name
  u32 id;         // SDL instance id, 0 when not known
  bool connected;
  bool taken;  // another visible player's gamepad already
};

// The gamepad rows of a player's source list, deduplicated by GUID, at most
// kSourceCandidatesMax.
int source_candidates(const LauncherModel *m, int player, const LauncherPadInfo *pads,
                      int pad_count, SourceCandidate *out, int capacity);

// ---- Binding table ----

struct BindGrid {
  int cols = 1, rows = 1;
  bool layout = false;  // the profile's own grid
};

// The grid of the binding table for count buttons in a window avail_w wide
// whose columns are col_w wide.
BindGrid bind_grid(const LauncherSystemProfile *p, int count, float avail_w, float col_w);
// The button shown in cell j (cells filled row by row).
int bind_grid_cell_button(const LauncherSystemProfile *p, const BindGrid &g, int cell);
// The button the auto map offers at step i (i < the run's length).
int automap_target(const LauncherSystemProfile *p, const BindGrid &g, int step);
// The number of steps of an auto map run.
int automap_length(const BindGrid &g, int count);
// An auto map run is under way (from Auto Map All to its last step or its
// cancel).
bool launcher_automap_running();

// ---- Gamepad code texts ----

// SDL's name of a gamepad button in the console's words ("back" reads
// "select", the shoulders "l1"/"r1", the sticks "l3"/"r3").
const char *settings_pad_button_label(int button);
// The text of a gamepad binding code: buttons (1..99), axis directions
// (100..999) and chords (1000 + button mask).
void settings_pad_label(int code, char *buf, size_t size);
// Whether the shortcut tables show a gamepad column.
bool assist_pad_column_available(const LauncherModel *m);

// ---- Player card ----

enum LauncherPadPicture { kPadPicturePlain, kPadPictureAnalog, kPadPictureDigital };
// The pad picture a player's card shows: the plain one without a profile or
// when the profile has no analog picture; otherwise the digital one for a
// keyboard player on a profile without pad kinds or in pad mode 2 (players
// after the second follow player 2's mode), else the analog one.
LauncherPadPicture launcher_pad_picture(const LauncherModel *m, int player);
// The card's title: "PLAYER n", and for player 1 while netplay is offered
// "PLAYER seat / NETPLAY" with this player's seat in the lobby.
void launcher_player_card_title(const LauncherModel *m, int player, char *out, size_t size);
// ---- Screens ----

void panel_controller_draw(LauncherModel *m);
void draw_player_panel(LauncherModel *m, int player, float width);
void draw_source_selectables(LauncherModel *m, int player);
void draw_controller_config_view(LauncherModel *m);
void panel_controller_config_draw(LauncherModel *m);
void draw_assist_tools(LauncherModel *m);
void draw_assist_pad_chord_hint(LauncherModel *m);
// The shortcut section at the foot of the controller configuration page.
void draw_assist_shortcut_section(LauncherModel *m);
