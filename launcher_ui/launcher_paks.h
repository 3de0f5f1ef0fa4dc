// Controller paks: the accessory each player may plug into the controller
// (none, or a transfer pak carrying a handheld cartridge and its battery
// save). The kind picker sits on the player card and the configuration page,
// the pak card beside the player card, and the dashboard panel "tpak" shows
// every transfer pak at once. The rules that need no window are declared
// here too.
#pragma once

#include <cstddef>

#include "launcher/launcher_ng_capi.h"

struct LauncherModel;

// ---- Kinds ----

struct PakKind {
  int kind;
  const char *label;
  void (*body)(LauncherModel *m, int port);  // null: the kind has no card
};
constexpr int kPakKindCount = 2;
extern const PakKind kPakKinds[kPakKindCount];

// The kind plugged into a port: 1 with the port's transfer pak on, else 0.
int pak_kind_of(const LauncherModel *m, int port);
// Whether the port's kind draws a card (false for ports without a pak port).
bool pak_has_card(const LauncherModel *m, int port);

// ---- What a transfer pak body shows ----

// The host's inspection of the port's cartridge, texts always terminated;
// zero when the port was not inspected.
VezodoLauncherCTpakFields tpak_fields(const LauncherModel *m, int port);

struct TpakBodyTexts {
  bool has_cart = false;
  char title[128] = "";   // cartridge title, file name, or "Empty"
  char detail[192] = "";  // save description, "No save data" or "No cartridge"
  char save[160] = "";    // battery-save file name or "Default (runtime chooses)"
  int cart_picture = 0;   // 0 plain cartridge, 1..4 the colour kinds
};
TpakBodyTexts tpak_body_texts(const LauncherModel *m, int port);

// ---- The dashboard panel's grid ----

struct PakPanelLayout {
  int columns = 1;
  float card_w = 0;
};
// Columns and card width for count cards in avail_w with gap between them.
PakPanelLayout pak_panel_layout(int count, float avail_w, float gap);
// The ports whose pak has a card, in port order (at most 4); their count.
int pak_panel_ports(const LauncherModel *m, int out[4]);

// ---- Screens (drawn with the frame loop's theme) ----

void pak_kind_picker(LauncherModel *m, int port, float width);
void draw_pak_card(LauncherModel *m, int port, float width);
void pak_body_transfer(LauncherModel *m, int port);
void panel_tpak_draw(LauncherModel *m);
// The same across a given width (the dashboard's column).
void panel_tpak_draw_across(LauncherModel *m, float avail_w);
// The frame loop's pictures of the pak cards (the pak, the cartridges).
void launcher_paks_load_pictures();
void launcher_paks_release_pictures();
