// Sections of the controller configuration page beyond the generic binding
// table: the PSX gamepad and keyboard tables (two key slots, duplicate
// marking, right-click clearing, Map All with its wait for the pad to be
// released) and the 3D camera keys of an enabled mod. The rules that need no
// window are declared here too.
#pragma once

#include <cstddef>

#include "launcher/launcher_ng_capi.h"

struct LauncherModel;

// The 24 PSX buttons as three columns of eight, cells row by row.
constexpr int kPsxTableColumns = 3;
extern const int kPsxGamepadBindOrder[24];

// How many of the player's 24 primary and 24 alternate key labels equal
// label; 0 for an unbound ("(unbound)" or empty) label.
int psx_key_label_uses(const LauncherModel *m, int player, const char *label);
// The other buttons bound to the same key as the button's slot, in button
// order, separated by ", " and cut before the first name that would not fit
// out_size bytes; empty when there are none.
void psx_also_bound(const LauncherModel *m, int player, int button, int slot, char *out,
                    size_t out_size);
// The PSX title and rows while a pad capture waits: "Release Button ..." or
// "Map an input to <button> ...", with " — Map All" during Map All.
void psx_pad_capture_hint(const LauncherModel *m, char *out, size_t out_size);

// Starts a pad capture from a click the player may have made with the pad
// itself: then the capture first waits for the pad to be released.
void psx_begin_pad_capture_from_click(LauncherModel *m, int player, int button);
void psx_begin_map_all_from_click(LauncherModel *m, int player);

// The first feature of the mod provider that is enabled and adds camera
// input; its index, or -1 (also without a provider or its list slots).
int mod_camera_feature(const LauncherModel *m, VezodoLauncherCModFeature *out);
constexpr int kCameraActions = 12;
extern const char *const kCameraActionNames[kCameraActions];
extern const char *const kCameraPadDefaults[kCameraActions];

// ---- Screens (drawn with the frame loop's theme) ----

// The PSX tables of the configured player inside the "cfg_binds" section.
void draw_psx_bind_tables(LauncherModel *m, int player);
// The "cfg_camera" section when an enabled mod adds camera input.
void draw_camera_section(LauncherModel *m);
