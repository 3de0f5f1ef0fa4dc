// The launcher hand-off: the host describes the game and its settings to the
// launcher, takes the settings back, runs the in-game launcher over a running
// game (applying changes live or restarting from a resume state), and starts
// the program again when a restart was asked for.
#pragma once

#include <cstddef>

#include "base/types.h"

struct Config;
struct VezodoLauncherCSettings;
struct VezodoLauncherCDescriptor;

// The restart the in-game launcher asked for; acted on after SDL has quit.
struct HostRelaunch {
  u8 requested;
  u8 resume_saved;
  char rom[1024];
  char resume[1024];
};
extern HostRelaunch g_relaunch;

void BuildLauncherModel(VezodoLauncherCSettings *settings, VezodoLauncherCDescriptor *desc,
                        const char *config_path, i32 in_game);
void ApplyLauncherSettings(const VezodoLauncherCSettings *settings, const char *config_path);
// The launcher window before the game: the action (0 launch, 1 quit, 2 not
// shown, 3/4 continue with the command line) and the chosen path.
int host_run_launcher_window(const char *preselected_rom, char *chosen, size_t size);
// Opens the launcher over the running game; may clear *running.
void RunInGameLauncher(bool *running, const char **exit_reason);
void ApplyLiveSettings(const Config &before);
// Starts this executable again with the arguments (program name not
// included); false when it could not be started.
bool korvane_host_relaunch(int argc, const char *const *argv);
// Test access: the program a restart starts (null or empty: this executable).
void host_set_relaunch_program_for_test(const char *path);
// The restart's arguments from g_relaunch and the active configuration file.
int host_relaunch_args(const char **argv, int capacity);
// The keybinds file the game reads (g_keybinds_path).
void host_keybinds_path(char *out, size_t size);
i32 HostDescribeRom(void *user, const u8 *image, size_t size, char *text, size_t text_size);
