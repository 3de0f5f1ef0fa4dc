#include "host/host_main.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "base/file_replace.h"
#include "base/host_services.h"
#include "base/settings_file.h"
#include "base/text.h"
#include "features/feature_hooks.h"
#include "features/framedump.h"
#include "host/desktop.h"
#include "host/gamepad.h"
#include "host/host_args.h"
#include "host/host_desktop.h"
#include "host/host_diagnostics.h"
#include "host/host_launcher.h"
#include "host/host_paths.h"
#include "host/host_profile.h"
#include "host/host_report.h"
#include "host/input_script.h"
#include "host/keybinds.h"
#include "host/own_files.h"
#include "host/platform.h"
#include "host/post_mortem.h"
#include "host/rom_resolve.h"
#include "host/ruk_config.h"
#include "mods/mod_hooks.h"
#include "mods/mod_runtime.h"

const GameHost *g_game;
char g_rom_path[1024];
SnesRomRevision *g_rom_catalog;
int g_rom_catalog_count;
u8 g_rom_sha256[32];
u32 g_rom_crc32;
i32 g_rom_identity_ok;
const char *g_program_path;
const char *g_active_config_file;
char g_keybinds_path[1024] = "keybinds.ini";
bool g_host_unattended;
bool g_host_scripted;
char g_launcher_title[160];
i32 g_mods_ready;
char g_mod_state_path[PATH_MAX];
bool (*g_host_snapshot_loader)(const char *path);

const GameHost *host_set_game(const GameHost *game) {
  return std::exchange(g_game, game);
}

HostSnapshotLoader host_set_snapshot_loader(HostSnapshotLoader loader) {
  return std::exchange(g_host_snapshot_loader, loader);
}

const char *host_set_program_path(const char *path) {
  return std::exchange(g_program_path, path);
}

i32 host_set_mods_ready(i32 ready) {
  return std::exchange(g_mods_ready, ready);
}

namespace {

HostGameSettings s_settings;
// The descriptor's SHA-256 was decoded into g_rom_sha256 (it may come
// without a CRC-32): the catalog and the mods runtime follow that digest.
bool s_rom_sha256_known;
HostArgs s_args;
char s_rom_label[160];
char s_default_rom[1024];
int s_volume_mix;

bool has_text(const char *s) {
  return s && *s;
}

// Opened as a regular file only and without waiting: a pipe named
// config.ini would hold the start up.
bool config_readable(const char *path) {
  FILE *f = rtl_open_regular(path);
  if (!f) return false;
  fclose(f);
  return true;
}

// Without an executable directory: "config.ini" here or in up to two parents,
// the root folder among them.
void search_parent_config() {
  std::string dir = korvane_working_folder();
  if (dir.empty()) return;
  for (int tries = 0; tries < 3; tries++) {
    std::string candidate = (dir == "/" ? "" : dir) + "/config.ini";
    if (config_readable(candidate.c_str())) {
      if (tries > 0) {
        printf("Found config.ini in %s\n", terminal_escaped(dir).c_str());
        if (chdir(dir.c_str()) != 0)
          fprintf(stderr, "Warning: could not chdir to %s\n", terminal_escaped(dir).c_str());
      }
      return;
    }
    const size_t cut = dir.find_last_of("/\\");
    if (cut == std::string::npos || dir == "/") return;
    dir.resize(cut == 0 ? 1 : cut);
  }
}

const char *config_text(const GameHost *game, char *buf, size_t size) {
  if (has_text(game->default_config)) return game->default_config;
  if (game->state_menu_defaults) {
    ConfigStateMenuDefaultText(buf, size);
    return buf;
  }
  return kDefaultConfigIniContent;
}

// A new config.ini with the default text: never over a file that exists; a
// link to a missing file is a missing file, created where it points.
bool publish_new_config(const char *path, const GameHost *game) {
  char buf[2112];
  const char *text = config_text(game, buf, sizeof buf);
  return settings_file_publish(path, text, strlen(text), nullptr, RTL_REPLACE_NEW_ONLY);
}

void generate_beside_program(const GameHost *game, const char *argv0) {
  const char *slash = argv0 ? strrchr(argv0, '/') : nullptr;
  if (!slash) return;
  std::string dir(argv0, size_t(slash - argv0));
  std::string path = dir + "/config.ini";
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    // Already there: use it rather than write over it.
    printf("Found config.ini in %s\n", terminal_escaped(dir).c_str());
  } else {
    if (!publish_new_config(path.c_str(), game)) {
      fprintf(stderr, "Warning: could not write default config.ini to %s\n",
              terminal_escaped(path).c_str());
      return;
    }
    printf("[config.ini] Generated %s\n", terminal_escaped(path).c_str());
  }
  if (chdir(dir.c_str()) != 0)
    fprintf(stderr, "Warning: could not chdir to %s\n", terminal_escaped(dir).c_str());
}

void anchor_configuration(const GameHost *game, const char *argv0) {
  bool anchored = korvane_anchor_to_exe_dir();
  if (!anchored) search_parent_config();
  struct stat st;
  if (!config_readable("config.ini") && stat("config.ini", &st) != 0) {
    if (host_generate_config(game))
      printf("[config.ini] Generated config.ini in the anchored directory\n");
    else
      generate_beside_program(game, argv0);
  }
  const std::string cwd = korvane_working_folder();
  host_report_breadcrumb("config dir anchored: %s (exe-dir anchor: %s)",
                         cwd.empty() ? "(unknown)" : cwd.c_str(), anchored ? "ok" : "declined");
}

// keybinds.ini lives in the configuration folder (the working directory once
// it is anchored), named by its full path so that it is the same file
// however the program was started; the game and the launcher use this one
// name.
void set_keybinds_path() {
  const std::string cwd = korvane_working_folder();
  snprintf(g_keybinds_path, sizeof g_keybinds_path, "%s",
           keybinds_path_in(cwd.empty() ? nullptr : cwd.c_str()).c_str());
}

void read_configuration(const GameHost *game) {
  if (game->state_menu_defaults) ConfigUseStateMenuDefaults();
  if (game->ingame_launcher) ConfigUseInGameLauncherDefaults();
  ConfigSetPadSeats(s_settings.pad_seats);
  ParseConfigFile(g_active_config_file);
  if (game->rewind_keys) ConfigEnableRewindKeys();
  if (game->after_config) game->after_config();
  Config &c = g_config;
  if (c.Volume < 0) c.Volume = 0;
  if (c.Volume > 100) c.Volume = 100;
  s_volume_mix = (c.Volume * 128 + 50) / 100;
  if (HostGetenv("KEYMAP_DUMP")) host_keymap_dump();
  if (ConfigKeyMapMigrated()) {
    host_report_breadcrumb(
        "config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - "
        "(rewriting config.ini)");
    WriteConfigFile(g_active_config_file);
  }
  if (ConfigDeadzoneMigrated()) {
    host_report_breadcrumb(
        "config: GamepadDeadzone moved from the former default 10000 (30%%) to %d (10%%) "
        "(rewriting config.ini)",
        3277);
    WriteConfigFile(g_active_config_file);
  }
  host_report_breadcrumb(
      "config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d freq=%d "
      "samples=%d",
      c.OutputMethod, c.NewRenderer, c.WindowScale, c.Fullscreen, c.EnableAudio, c.AudioFreq,
      c.AudioSamples);
  PadGestureConfigure(&g_rewind_gesture, c.RewindGesture, "Select+R3", "rewind", "RewindGesture");
  if (game->ingame_launcher)
    PadGestureConfigure(&g_launcher_gesture, c.LauncherGesture, "Select+L3", "launcher",
                        "LauncherGesture");
  if (g_host_coverage_configure)
    g_host_coverage_configure(s_args.expose_coverage_mod ? 1 : c.ExposeCoverageMod,
                              c.CoverageCapture, s_args.coverage_capture);
}

void find_default_rom(const GameHost *game) {
  s_default_rom[0] = 0;
  if (!has_text(game->rom_filename)) return;
  char path[1024];
  if (korvane_exe_dir_path(game->rom_filename, path, sizeof path) &&
      korvane_rom_is_readable(path)) {
    snprintf(s_default_rom, sizeof s_default_rom, "%s", path);
  } else if (korvane_rom_is_readable(game->rom_filename)) {
    snprintf(s_default_rom, sizeof s_default_rom, "%s", game->rom_filename);
  }
}

void check_debug_port() {
  const char *v = HostGetenv("DEBUG_PORT");
  if (!v) return;
  char *end = nullptr;
  errno = 0;
  long port = strtol(v, &end, 0);
  if (errno || end == v || *end || port < 1 || port > 65535)
    fprintf(stderr, "[main] Ignoring invalid KORVANE_DEBUG_PORT='%s'\n",
            terminal_escaped(v).c_str());
}

// An unattended run has nobody to answer a file dialog.
bool no_dialog(char *, size_t) {
  host_report_note("no ROM was named, and an unattended run opens no file dialog");
  return false;
}

bool resolve_rom(const GameHost *game, const char *program_name) {
  if (g_host_unattended) korvane_set_rom_picker(no_dialog);
  const char *cli_rom = has_text(s_args.rom_path) ? s_args.rom_path : nullptr;
  const char *rom = cli_rom ? cli_rom : (s_default_rom[0] ? s_default_rom : nullptr);
  char *program = (char *)(has_text(program_name) ? program_name : "korvane");
  char *cli[3] = {program, (char *)rom, nullptr};
  RomIdentityRequest req = {g_rom_identity_ok ? game->rom_sha256 : nullptr, g_rom_catalog,
                            g_rom_catalog_count, game->display_name, s_settings.rom_hint};
  if (!korvane_launcher_resolve_rom_identity(rom ? 2 : 1, cli, g_rom_path, sizeof g_rom_path,
                                             &req)) {
    korvane_host_args_usage(program, nullptr);
    fprintf(stderr, "\nYou must legally own a copy of %s.\n", game->display_name);
    return false;
  }
  return true;
}

}  // namespace

bool host_game_valid(const GameHost *game) {
  return game && game->display_name && game->game_info;
}

void host_game_settings(const GameHost *game, HostGameSettings *out) {
  memset(out, 0, sizeof *out);
  if (has_text(game->window_title))
    snprintf(out->window_title, sizeof out->window_title, "%s", game->window_title);
  else
    snprintf(out->window_title, sizeof out->window_title, "%s (Vezodoiled)", game->display_name);
  if (has_text(game->launcher_title))
    snprintf(out->launcher_title, sizeof out->launcher_title, "%s", game->launcher_title);
  else
    snprintf(out->launcher_title, sizeof out->launcher_title, "%s \u2014 Launcher",
             game->display_name);
  out->simulation_hz = game->simulation_hz > 0 ? game->simulation_hz : kHostDefaultSimulationHz;
  out->frame_width = game->frame_width >= 1 ? game->frame_width : 256;
  out->frame_height = game->frame_height >= 1 ? game->frame_height : 224;
  out->pad_seats = game->pad_seats < 2 ? 2 : game->pad_seats > 8 ? 8 : game->pad_seats;
  out->version = has_text(game->version) ? game->version : "dev";
  out->rom_hint = has_text(game->rom_hint) ? game->rom_hint : kHostDefaultRomHint;
}

const char *HostGetenv(const char *name) {
  char buf[96];
  snprintf(buf, sizeof buf, "KORVANE_%s", name);
  const char *v = getenv(buf);
  if (has_text(v)) return v;
  if (g_game && has_text(g_game->env_prefix)) {
    snprintf(buf, sizeof buf, "%s_%s", g_game->env_prefix, name);
    v = getenv(buf);
    if (has_text(v)) return v;
  }
  return nullptr;
}

int MkDir(const char *path) {
  return mkdir(path, 0777);
}

bool host_generate_config(const GameHost *game) {
  struct stat st;
  // A config.ini that exists but cannot be read holds the player's settings:
  // it is reported by the reader and never replaced.
  if (stat("config.ini", &st) == 0) {
    errno = EEXIST;
    return false;
  }
  errno = ENOENT;
  if (publish_new_config("config.ini", game)) return true;
  errno = ENOENT;
  return false;
}

void host_build_rom_catalog(const GameHost *game) {
  free(g_rom_catalog);
  int known = game->known_dumps && game->known_dump_count > 0 ? game->known_dump_count : 0;
  g_rom_catalog = (SnesRomRevision *)calloc(size_t(known) + 2, sizeof(SnesRomRevision));
  g_rom_catalog_count = 0;
  if (!g_rom_catalog) {
    snes_mod_runtime_set_rom_catalog_c(nullptr, 0);
    return;
  }
  for (int i = 0; i < known; i++) g_rom_catalog[i] = game->known_dumps[i];
  g_rom_catalog_count = known;
  if (game->rom_sha256 && strlen(game->rom_sha256) == 64 &&
      snes_rom_revision_find_sha256(g_rom_catalog, g_rom_catalog_count, game->rom_sha256) < 0) {
    if (has_text(game->region))
      snprintf(s_rom_label, sizeof s_rom_label, "%s (%s)", game->display_name, game->region);
    else
      snprintf(s_rom_label, sizeof s_rom_label, "%s", game->display_name);
    g_rom_catalog[g_rom_catalog_count++] = {s_rom_label, game->rom_sha256, nullptr, game->rom_crc32,
                                            nullptr};
  }
  snes_mod_runtime_set_rom_catalog_c(g_rom_catalog, g_rom_catalog_count);
}

void host_start_mods(const GameHost *game, bool config_given) {
  g_mods_ready = 0;
  g_mod_state_path[0] = 0;
  if (!has_text(game->mods_game_id)) return;
  // A build without digests learns the game's identity from the ROM it
  // accepts; the runtime starts then (host_follow_accepted_rom).
  if (!has_text(game->rom_sha256)) {
    host_report_note("mods: start once the game's ROM is known");
    return;
  }
  std::string root = "mods/preloaded", base = ".";
  if (!config_given) {
    root = korvane_exe_dir_path("mods/preloaded");
    base = korvane_exe_dir_path("");
    if (root.empty()) return;
  }
  host_remove_unfinished_mod_writes(base.c_str());
  g_mods_ready = snes_mod_runtime_initialize_c(root.c_str(), game->mods_game_id,
                                               game->rom_sha256 ? game->rom_sha256 : "");
  if (g_mods_ready) {
    // Whole or none: cut, it would name another file.
    const std::string state = root + "/state.toml";
    snprintf(g_mod_state_path, sizeof g_mod_state_path, "%s",
             state.size() < sizeof g_mod_state_path ? state.c_str() : "");
    host_report_note("mods: ready for %s", game->mods_game_id);
  } else
    fprintf(stderr, "mods: unavailable: %s\n",
            terminal_escaped(snes_mod_runtime_last_error_c()).c_str());
}

void host_decode_expected_identity(const GameHost *game) {
  u8 crc[4];
  bool sha_ok = game->rom_sha256 && hex_decode(game->rom_sha256, g_rom_sha256, 32);
  bool crc_ok = game->rom_crc32 && hex_decode(game->rom_crc32, crc, 4);
  g_rom_crc32 = crc_ok ? u32(crc[0]) << 24 | u32(crc[1]) << 16 | u32(crc[2]) << 8 | crc[3] : 0;
  g_rom_identity_ok = sha_ok && crc_ok;
  s_rom_sha256_known = sha_ok;
}

void host_follow_accepted_rom(const GameHost *game, bool config_given) {
  // A plain ROM runs with the mods off: the runtime is the game's.
  if (!has_text(game->mods_game_id)) {
    if (g_mods_ready) host_report_note("mods: off for a plain ROM");
    g_mods_ready = 0;
    g_mod_state_path[0] = 0;
    return;
  }
  // The game's validator may have learned the expected identity from the
  // ROM it accepted (a build without digests recognises the game's image);
  // the catalog, the launcher's expectation and the mods runtime follow it.
  u8 sha[32];
  const bool decoded = game->rom_sha256 && hex_decode(game->rom_sha256, sha, 32);
  if (!decoded || (s_rom_sha256_known && !memcmp(sha, g_rom_sha256, 32))) return;
  host_build_rom_catalog(game);
  host_decode_expected_identity(game);
  host_start_mods(game, config_given);
}

HostRomRoute host_launcher_decision(const HostLauncherInputs *in, char *direct_rom, size_t size) {
  if (in->script_or_framedump || in->paused || in->dummy_video || in->no_launcher ||
      in->env_no_launcher)
    return HOST_ROM_COMMAND_LINE;
  if (in->launcher) return HOST_ROM_LAUNCHER_WINDOW;
  if (has_text(in->cli_rom)) {
    if (!in->launcher_with_rom_arg) return HOST_ROM_COMMAND_LINE;
    if (!in->skip_launcher) return HOST_ROM_LAUNCHER_WINDOW;
    // A path the buffer cannot hold whole is not taken: cut, it would name
    // another file.
    if (!korvane_rom_is_readable(in->cli_rom) || strlen(in->cli_rom) >= size)
      return HOST_ROM_LAUNCHER_WINDOW;
    memcpy(direct_rom, in->cli_rom, strlen(in->cli_rom) + 1);
    return HOST_ROM_DIRECT;
  }
  if (!in->skip_launcher) return HOST_ROM_LAUNCHER_WINDOW;
  // The cache reader refuses a line the buffer cannot hold whole.
  char cached[1024];
  if (korvane_rom_cache_read(cached, std::min(size, sizeof cached)) &&
      korvane_rom_is_readable(cached)) {
    memcpy(direct_rom, cached, strlen(cached) + 1);
    return HOST_ROM_DIRECT;
  }
  return HOST_ROM_LAUNCHER_WINDOW;
}

bool host_resume_state(const char *path) {
  if (!path || !*path) return false;
  bool loaded = g_host_snapshot_loader && g_host_snapshot_loader(path);
  if (!loaded) {
    host_report_breadcrumb("resume state %s: %s", "FAILED to load (kept)", path);
    return false;
  }
  if (g_game && g_game->after_state_change) g_game->after_state_change();
  host_report_breadcrumb("resume state %s: %s", "loaded", path);
  remove(path);
  return true;
}

bool host_is_plain_file_name(const char *name) {
  if (!name || !*name || !strcmp(name, ".") || !strcmp(name, "..")) return false;
  return strpbrk(name, "/\\") == nullptr;
}

bool host_child_path(const char *dir, const char *name, const char *suffix, char *out,
                     size_t size) {
  if (!dir || !out || size == 0 || !host_is_plain_file_name(name)) return false;
  int n = snprintf(out, size, "%s/%s%s", dir, name, suffix ? suffix : "");
  return n >= 0 && size_t(n) < size;
}

namespace {

// Services, hooks, titles, the crash report and the run report: everything
// in place before the first argument is read.
void install_program(const GameHost *game) {
  host_set_game(game);
  host_install_services();
  features_install_machine_hooks();
  mods_install_machine_hooks();
  host_game_settings(game, &s_settings);
  snprintf(g_window_title, sizeof g_window_title, "%s", s_settings.window_title);
  snprintf(g_launcher_title, sizeof g_launcher_title, "%s", s_settings.launcher_title);

  // The crash handlers and the report at exit: every run leaves its report,
  // one that only prints its usage too.
  post_mortem_install();
  // Past a file-size limit (ulimit -f) a write then fails with "File too
  // large" and is reported as any refused write is, where the signal would
  // end the run without a word.
  signal(SIGXFSZ, SIG_IGN);
  host_diagnostics_install();
  static char s_out_buf[4096], s_err_buf[4096];
  setvbuf(stdout, s_out_buf, _IOFBF, sizeof s_out_buf);
  setvbuf(stderr, s_err_buf, _IOFBF, sizeof s_err_buf);
  host_report_init(game->display_name, s_settings.version);
}

// Frame dumps that cannot be written and a script with a malformed line are
// refused before anything runs. False when the run must end.
bool prepare_unattended_run() {
  // An unattended run never waits for an answer in a message box.
  g_host_scripted = s_args.script_path || s_args.framedump_dir;
  g_host_unattended = g_host_scripted || HostGetenv("RUN_FRAMES");
  platform_set_message_boxes(!g_host_unattended);
  if (s_args.framedump_dir) {
    std::string why;
    if (!FrameDump_PrepareDir(s_args.framedump_dir, &why)) {
      fprintf(stderr, "framedump: cannot write to '%s': %s\n",
              terminal_escaped(s_args.framedump_dir).c_str(), terminal_escaped(why).c_str());
      return false;
    }
  }
  // Each malformed script line is named with its number.
  if (s_args.script_path && !LoadInputScript(s_args.script_path)) return false;
  return true;
}

// Finds the ROM to run: straight from the cache, from the launcher window or
// from the command line and the file dialog. -1 when a ROM is in g_rom_path,
// otherwise the program's exit status.
int find_rom_to_run(const GameHost *game, const char *program) {
  // A named ROM is run whole or not at all.
  if (!korvane_rom_path_fits(s_args.rom_path, sizeof g_rom_path)) return 1;
  HostLauncherInputs decision = {};
  decision.script_or_framedump = s_args.script_path || s_args.framedump_dir;
  decision.paused = s_args.paused;
  decision.no_launcher = s_args.no_launcher;
  decision.launcher = s_args.launcher;
  const char *video = getenv("SDL_VIDEODRIVER");
  decision.dummy_video = video && !strcmp(video, "dummy");
  decision.env_no_launcher = HostGetenv("NO_LAUNCHER") != nullptr;
  decision.cli_rom = s_args.rom_path;
  decision.launcher_with_rom_arg = game->launcher_with_rom_arg != 0;
  decision.skip_launcher = g_config.SkipLauncher != 0;
  HostRomRoute route = host_launcher_decision(&decision, g_rom_path, sizeof g_rom_path);
  bool resolved = false;
  if (route == HOST_ROM_DIRECT) {
    host_report_breadcrumb("launcher skipped (SkipLauncher=1, cached rom)");
    resolved = true;
  } else if (route == HOST_ROM_LAUNCHER_WINDOW) {
    // A ROM named or remembered that is missing is shown to the player as
    // missing.
    char cached[1024] = "";
    const bool cache_ok = korvane_rom_cache_read(cached, sizeof cached);
    const char *pre = has_text(s_args.rom_path) ? s_args.rom_path
                      : s_default_rom[0]        ? s_default_rom
                      : cache_ok                ? cached
                                                : nullptr;
    char chosen[1024];
    int action = host_run_launcher_window(pre, chosen, sizeof chosen);
    if (action == 1) {
      host_report_breadcrumb("exit: player quit from the launcher");
      return 0;
    }
    if (action == 0) {
      if (!chosen[0]) return 1;
      snprintf(g_rom_path, sizeof g_rom_path, "%s", chosen);
      resolved = true;
    }
  }
  if (!resolved && !resolve_rom(game, program)) return 1;
  return -1;
}

// The game's own check of the ROM that was found; a refused one ends the run
// and is no longer remembered, so that the next start does not fail the same
// way.
bool accept_rom(const GameHost *game) {
  host_report_breadcrumb("rom resolved: %s", g_rom_path);
  const char *refusal = game->validate_rom ? game->validate_rom(g_rom_path) : nullptr;
  if (!refusal) return true;
  fprintf(stderr, "ROM refused: %s\n", terminal_escaped(refusal).c_str());
  korvane_rom_cache_forget_refused(g_rom_path);
  return false;
}

// Commits the mods plan for the ROM; a rejected plan ends the run. What is
// wrong, package by package, goes into the run report.
bool commit_mods_plan() {
  if (!snes_mod_runtime_commit_c(g_rom_path)) {
    fprintf(stderr, "mods: plan rejected: %s\n",
            terminal_escaped(snes_mod_runtime_last_error_c()).c_str());
    std::string problems(size_t(snes_mod_runtime_problems_c(nullptr, 0)) + 1, '\0');
    snes_mod_runtime_problems_c(problems.data(), u32(problems.size()));
    for (size_t at = 0, nl; at < problems.size() && problems[at]; at = nl + 1) {
      nl = problems.find('\n', at);
      if (nl == std::string::npos) nl = strlen(problems.c_str());
      host_report_note("mods: %.*s", int(nl - at), problems.c_str() + at);
    }
    return false;
  }
  host_report_note("mods: plan committed");
  return true;
}

}  // namespace

int korvane_desktop_main(const GameHost *game, int argc, char **argv) {
  if (!host_game_valid(game)) {
    fputs("korvane_desktop_main: descriptor needs display_name and game_info\n", stderr);
    return 2;
  }
  install_program(game);

  host_set_program_path(argc > 0 ? argv[0] : nullptr);
  const char *program = g_program_path;
  if (!korvane_host_args_parse(&argc, argv, &s_args)) return 2;
  if (s_args.help) {
    korvane_host_args_help(program);
    return 0;
  }
  if (!korvane_host_args_reject_unknown(argc, argv, program, nullptr)) return 2;
  // Only the program name is left; the later start-up steps take no arguments.
  if (!prepare_unattended_run()) return 1;

  // With --config the working directory stays the configuration folder: the
  // named file is read as it is (never created), the rest stays here.
  g_active_config_file = s_args.config_path;
  if (!g_active_config_file) anchor_configuration(game, g_program_path);
  // A write killed half-way leaves its temporary file beside the file it was
  // replacing; the ones no running instance still holds go at start.
  host_remove_unfinished_writes(g_active_config_file);
  set_keybinds_path();
  read_configuration(game);

  host_build_rom_catalog(game);
  host_start_mods(game, g_active_config_file != nullptr);
  host_decode_expected_identity(game);
  find_default_rom(game);

  const int status = find_rom_to_run(game, program);
  if (status >= 0) return status;
  if (!accept_rom(game)) return 1;
  host_follow_accepted_rom(game, g_active_config_file != nullptr);
  if (g_mods_ready && !commit_mods_plan()) return 1;
  check_debug_port();

  // The validator may have named the ROM that runs (a plain ROM's own title).
  if (has_text(game->window_title))
    snprintf(g_window_title, sizeof g_window_title, "%s", game->window_title);
  return host_desktop_run(game, &s_args);
}
