// The game's host descriptor and the hooks it hands the desktop host.
#pragma once

#include "base/types.h"
#include "host/game_host.h"

struct VezodoLauncherCModProvider;

extern const GameHost kGameHost;
// The text written as "config.ini" when it is missing.
extern const char kTwkDefaultConfig[];

// The one text every refusal of the ROM validator returns.
extern const char kTwkRomRefusal[];
// Null when the file at path is exactly the 1,048,576-byte image whose
// SHA-256, as 64 lower-case hex digits, equals expected_sha256; otherwise
// kTwkRomRefusal (also for a file that is not a regular file).
const char *TwkValidateRomPath(const char *path, const char *expected_sha256);
// The descriptor's validator: null for the game's image (by the build's
// digest, or by its compiled routines when the build names none, as
// TwkGameRomRefusal checks); otherwise kTwkRomRefusal.
const char *ValidateRomPath(const char *path);
VezodoLauncherCModProvider *GetLauncherSettings();
void PrepareWideFrame(i32 window_w, i32 window_h, i32 *width, i32 *height);
// The width rule of PrepareWideFrame; override is the margin per side that
// KORVANE_WS_EXTRA forces (-1 none), aspect the chosen view aspect (0 auto).
i32 TwkWideFrameWidth(bool widescreen, i32 override, i32 aspect, u8 display_aspect, i32 window_w,
                      i32 window_h);
