// The launcher hand-off: the host describes the game and its settings to the
// launcher, takes the settings back, runs the in-game launcher over a running
// game (applying changes live or restarting from a resume state), and starts
// the program again when a restart was asked for.
#pragma once

#include <cstddef>
#include <string>

#include "base/types.h"

struct Config;
struct GameHost;
struct VezodoLauncherCModProvider;
struct VezodoLauncherCSettings;
struct VezodoLauncherCDescriptor;

// The restart the in-game launcher asked for; acted on after SDL has quit.
struct HostRelaunch {
  u8 requested;
  u8 resume_saved;
  char rom[1024];
  // Whole however long the configuration folder is.
  std::string resume;
};
extern HostRelaunch g_relaunch;

// The launcher's mods provider: the game's own, else (none from the game)
// the mods runtime's when it started, else none.
VezodoLauncherCModProvider *host_launcher_mod_provider(const GameHost *game);
// Calls the game's SPC player factory once; a non-null object's third
// pointer-sized field is called with the object ("SPC player initialized").
void host_start_spc_player(const GameHost *game);
// The in-game launcher's ROM rule: the chosen path names another ROM when
// neither path is empty, they differ as text and the files' bytes differ
// (either unreadable counts as different). The same file under another path
// is the same ROM.
bool host_ingame_other_rom(const char *chosen, const char *current);
void BuildLauncherModel(VezodoLauncherCSettings *settings, VezodoLauncherCDescriptor *desc,
                        const char *config_path, i32 in_game);
void ApplyLauncherSettings(const VezodoLauncherCSettings *settings, const char *config_path);
// The launcher window before the game: the action (0 launch, 1 quit, 2 not
// shown, 3/4 continue with the command line) and the chosen path.
int host_run_launcher_window(const char *preselected_rom, char *chosen, size_t size);
// Opens the launcher over the running game; may clear *running.
void RunInGameLauncher(bool *running, const char **exit_reason);
void ApplyLiveSettings(const Config &before);
// Starts this executable again in place of this process (exec), with the
// arguments (program name not included): the process id, the terminal and
// the exit status stay. Writes the run report first. Returns (false) only
// when the restart could not start.
bool korvane_host_relaunch(int argc, const char *const *argv);
// Test access: the program a restart starts (null or empty: this executable).
void host_set_relaunch_program_for_test(const char *path);
// The restart's arguments from g_relaunch and the active configuration file.
int host_relaunch_args(const char **argv, int capacity);
i32 HostDescribeRom(void *user, const u8 *image, size_t size, char *text, size_t text_size);
