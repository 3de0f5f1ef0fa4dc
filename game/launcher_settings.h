// The game's own launcher settings package: one feature, "widescreen", with
// one option, "aspect", the view aspect of the widened course view kept in
// "twk-widescreen.cfg".
#pragma once

#include "base/types.h"

struct VezodoLauncherCDescriptor;
struct VezodoLauncherCModProvider;

// Binds the provider to the configuration's widescreen value and the expected
// ROM digest; each call starts from the current settings.
VezodoLauncherCModProvider *TwkLauncherSettings(u8 *widescreen, const char *expected_sha256);
// 0 auto, 1 16:9, 2 21:9, 3 32:9; the file is read on first use.
int TwkWidescreenAspect();
void TwkConfigureLauncher(VezodoLauncherCDescriptor *desc, i32 ingame_launcher);

// Test access: forget the cached aspect so the file is read again.
void TwkLauncherSettingsResetForTest();
