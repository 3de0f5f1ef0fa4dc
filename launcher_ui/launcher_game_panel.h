// The dashboard's game panel (picture, verdict, browse buttons, BIOS line,
// MSU-1 offer, save row), its cover gallery, the saves panel with memory
// cards, and the BIOS and rebuild confirmations. The layout rules that need
// no window are declared here too, so tests can hold them to their numbers.
#pragma once

#include <cstddef>

struct LauncherModel;

// ---- Layout rules ----

// What the panel shows below its picture; the picture gets what is left.
struct GameArtInputs {
  bool disc = false;             // disc layout (gallery and verdict block)
  int disc_count = 0;            // discs of the set
  bool battery_save = false;     // the save row shows the battery save
  bool password = false;         // the save row shows the password
  bool bios_missing = false;     // a named BIOS is required and missing
  bool msu1_offer = false;       // the MSU-1 patch offer shows
  bool picker_fallback = false;  // the built-in browser button shows
  float status_h = 0;            // wrapped status line, 0 when none
  float note_h = 0;              // wrapped verification note, 0 when none
  float spacing_y = 0;           // vertical item spacing
};
float game_panel_reserve(const GameArtInputs &in);
// The picture's height for the panel's visible height; 0 when less than 96
// units would be left (no picture at all), never more than 368.
float game_panel_art_height(const GameArtInputs &in, float visible_h, float window_pad_y);

// The save file name shortened from the right to fit the room: the whole
// name, else the longest prefix followed by "…", else "…" alone.
void save_name_fit(const char *name, float room, float (*measure)(const char *text, void *user),
                   void *user, char *out, size_t out_size);

// Memory-card cells: how many columns fit, and each cell's width.
int memcard_columns(int cells, float avail_w, float gap);
float memcard_cell_width(int columns, float avail_w);
// The memory-card panel's cells: one per card slot (1, or 2 for any other
// count) plus the Quick Mods cell when the host asks for it; 0 without cards.
int save_panel_cells(const LauncherModel *m);
// Used blocks among the card's 15 (bits above 14 are ignored).
int memcard_used_count(unsigned mask);

// One row of the disc verdict table.
struct VerdictRow {
  const char *label;
  char value[64];
  bool mark;  // a mark is shown
  bool ok;    // the mark is a tick
};
// The rows for the model's disc, in order; returns how many (at most 5).
int disc_verdict_rows(const LauncherModel *m, VerdictRow *out);

// The file filter of the game pickers: the host's own patterns when it gives
// any, else the console profile's; no patterns when neither has them.
struct RomFilter {
  const char *const *patterns = nullptr;
  int count = 0;
  const char *description = nullptr;
};
RomFilter rom_filter(const LauncherModel *m);

// ---- Screens (drawn with the frame loop's theme) ----

// The game panel, the bordered child window "game": filling the space left
// in its column with `fill`, else as tall as its rows.
void draw_game_panel(LauncherModel *m, bool fill);
void draw_verdict_block(LauncherModel *m, float width);
void draw_save_row(LauncherModel *m, float width);
// The saves: the bordered panel "save" with the battery-save row, or the
// memory-card cells in the column itself, which with `g_save_fill_h` (cleared
// here) share the rest of its height. `width` is the room across.
void panel_save_draw(LauncherModel *m, float width);
void draw_memcard_slot(LauncherModel *m, int slot);
// "Switch BIOS?", "BIOS not ready to Play", "Optimize FMV Playback?" and
// "Apply FMV Timing Opt?", each open while its model flag is up.
void draw_bios_and_build_modals(LauncherModel *m);
