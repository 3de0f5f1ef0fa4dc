// The desktop process after main: descriptor check, crash handlers, command
// line, configuration, ROM catalog and ROM resolution.
#pragma once

#include <climits>
#include <cstddef>

#include "base/rom_identity.h"
#include "base/types.h"
#include "host/game_host.h"

int korvane_desktop_main(const GameHost *game, int argc, char **argv);

// "KORVANE_<name>", else "<env_prefix>_<name>"; empty values count as unset.
const char *HostGetenv(const char *name);
int MkDir(const char *path);

extern char g_rom_path[1024];
extern SnesRomRevision *g_rom_catalog;
extern int g_rom_catalog_count;
extern u8 g_rom_sha256[32];
extern u32 g_rom_crc32;
extern i32 g_rom_identity_ok;
extern const char *g_program_path;
// Sets the path the program was started as (argv[0]); the old one comes back.
const char *host_set_program_path(const char *path);
extern const char *g_active_config_file;
// "keybinds.ini" in the configuration folder, by its full path.
extern char g_keybinds_path[1024];
// A script, frame dumps or a frame limit: nobody is there to answer a box.
extern bool g_host_unattended;
// A script or frame dumps drive the run: it leaves the player's remembered
// ROM (rom.cfg) alone.
extern bool g_host_scripted;
extern char g_launcher_title[160];
// The mods runtime read its catalog; its selections file ("state.toml" in the
// package root), empty without mods; the in-game launcher compares it before
// and after.
extern i32 g_mods_ready;
// Says whether the mods runtime is ready (host_start_mods decides; a test may
// say so itself); the old answer comes back.
i32 host_set_mods_ready(i32 ready);
extern char g_mod_state_path[PATH_MAX];

// Start-up pieces, in the order korvane_desktop_main runs them.
// Writes a missing "config.ini" in the working directory (never replaces one
// that exists); false when it could not be created.
bool host_generate_config(const GameHost *game);
void host_build_rom_catalog(const GameHost *game);
void host_decode_expected_identity(const GameHost *game);
// Opens the mods catalog "mods/preloaded" (beside the executable, or in the
// working directory with --config) when the descriptor names a mods game id.
void host_start_mods(const GameHost *game, bool config_given);
// After the ROM is accepted: a plain ROM (the game cleared mods_game_id)
// turns the mods off; an identity the game learned from the ROM (a build
// without digests) rebuilds the catalog, the expectation and the mods runtime.
void host_follow_accepted_rom(const GameHost *game, bool config_given);

// Where the ROM comes from (the launcher decision of start-up).
enum HostRomRoute { HOST_ROM_COMMAND_LINE, HOST_ROM_LAUNCHER_WINDOW, HOST_ROM_DIRECT };
struct HostLauncherInputs {
  bool script_or_framedump;
  bool paused;
  bool no_launcher;
  bool launcher;
  bool dummy_video;      // SDL_VIDEODRIVER is "dummy"
  bool env_no_launcher;  // KORVANE_NO_LAUNCHER set and not empty
  const char *cli_rom;   // null or empty: none
  bool launcher_with_rom_arg;
  bool skip_launcher;
};
// HOST_ROM_DIRECT puts the ROM to start at once (the command-line ROM or the
// one cached in "rom.cfg") into direct_rom.
HostRomRoute host_launcher_decision(const HostLauncherInputs *in, char *direct_rom, size_t size);

// The snapshot loader's entry point (RtlLoadSnapshot); null until the machine
// provides it.
extern bool (*g_host_snapshot_loader)(const char *path);
using HostSnapshotLoader = bool (*)(const char *path);
// Installs the snapshot loader (the machine's at start-up, a test's double);
// the one it replaces comes back.
HostSnapshotLoader host_set_snapshot_loader(HostSnapshotLoader loader);
// --resume-state: loads the snapshot and deletes the file only after it
// loaded; a file that did not load as a snapshot stays on disk.
bool host_resume_state(const char *path);

// A name from a script or a diagnostic switch that becomes a file inside dir:
// true for a plain file name (no separator, not "." or "..", not empty).
bool host_is_plain_file_name(const char *name);
// dir + "/" + name + suffix when name is a plain file name and it all fits.
bool host_child_path(const char *dir, const char *name, const char *suffix, char *out, size_t size);
