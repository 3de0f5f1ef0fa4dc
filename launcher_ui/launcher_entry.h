// The host's door into the launcher: one run of the window with the screens,
// from its opening to the hand-back of the settings and the chosen game file.
#pragma once

#include <cstddef>

#include "base/types.h"
#include "launcher/launcher_ng_capi.h"

// Runs the launcher once. base_dir is not used (the host passes "."). The
// settings record is read on entry and written back as the result says; the
// chosen path goes to out_path.
int vezodo_launcher_run_window(const char *title, VezodoLauncherCSettings *settings,
                               const VezodoLauncherCDescriptor *desc, const char *base_dir,
                               const char *rom_path, char *out_path, size_t out_size);
// 1 keeps SDL initialised when the launcher window closes (the in-game
// launcher), 0 lets the launcher quit SDL.
void vezodo_launcher_set_preserve_sdl(int preserve);
// The executable the last run asked to relaunch; 0 when none.
int vezodo_launcher_relaunch_exe(char *buf, u64 size);
