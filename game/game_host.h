// The game's host descriptor and the hooks it hands the desktop host.
#pragma once

#include "base/types.h"
#include "host/game_host.h"

struct VezodoLauncherCModProvider;

extern const GameHost kGameHost;
// The text written as "config.ini" when it is missing.
extern const char kTwkDefaultConfig[];

// Null for the game's image (game/rom_route.h); else why the file is not it.
const char *ValidateRomPath(const char *path);
VezodoLauncherCModProvider *GetLauncherSettings();
void PrepareWideFrame(i32 window_w, i32 window_h, i32 *width, i32 *height);
// The width rule of PrepareWideFrame; override is the margin per side that
// KORVANE_WS_EXTRA forces (-1 none), aspect the chosen view aspect (0 auto).
i32 TwkWideFrameWidth(bool widescreen, i32 override, i32 aspect, u8 display_aspect, i32 window_w,
                      i32 window_h);
