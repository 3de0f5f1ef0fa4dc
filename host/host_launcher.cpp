#include "host/host_launcher.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>
#include <sys/stat.h>

#include "base/file_replace.h"
#include "base/rom_identity.h"
#include "core/common_rtl.h"
#include "core/snapshot.h"
#include "features/snes_rewind.h"
#include "features/snes_runahead.h"
#include "host/desktop.h"
#include "host/game_host.h"
#include "host/gamepad.h"
#include "host/host_desktop.h"
#include "host/host_main.h"
#include "host/host_paths.h"
#include "host/host_report.h"
#include "host/keybinds.h"
#include "host/post_mortem.h"
#include "host/renderer.h"
#include "host/rom_resolve.h"
#include "host/ruk_config.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher_ui/launcher_entry.h"
#include "mods/mod_runtime.h"

HostRelaunch g_relaunch;

namespace {

char s_region_label[64];
char s_launcher_title[160];
char s_shader[512];
char s_relaunch_program[1024];
VezodoLauncherCRomDump *s_known_dumps;
const char *const kHostAspectLabels[3] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};
constexpr const char *kAspectHelp =
    "4:3 recreates a traditional TV. 8:7 uses square pixels. 1:1 presents the native picture in "
    "a square. Also controls pixel proportions in adaptive widescreen.";
constexpr const char *kMsu1Help =
    "MSU-1 music replaces the game's soundtrack with CD-quality tracks. Choose the folder that "
    "holds the game's .msu file and its numbered .pcm tracks, named like the ROM.";
char s_artwork_dir[1024];
std::string s_rom_cache;

// Cover pictures live with the player's other files, in the configuration
// folder: the working directory (the program's folder once anchored; with
// --config, the folder the program was started from). Empty when the path
// cannot be made.
void artwork_dir_here(char *out, size_t size) {
  if (!korvane_abspath("artwork", out, size)) out[0] = 0;
}

bool has_text(const char *s) {
  return s && *s;
}

// Compares hex digests folding only the letters A to F.
bool hex_equal(const char *a, const char *b) {
  if (!a || !b) return false;
  for (; *a && *b; a++, b++) {
    char x = (*a >= 'A' && *a <= 'F') ? char(*a + 32) : *a;
    char y = (*b >= 'A' && *b <= 'F') ? char(*b + 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

void build_known_dumps(const GameHost *game, VezodoLauncherCDescriptor *desc) {
  free(s_known_dumps);
  s_known_dumps = nullptr;
  if (g_rom_catalog_count <= 0 || !g_rom_catalog) return;
  s_known_dumps =
      (VezodoLauncherCRomDump *)calloc(size_t(g_rom_catalog_count), sizeof *s_known_dumps);
  if (!s_known_dumps) return;
  bool has_sha = game->rom_sha256 && strlen(game->rom_sha256) == 64;
  for (int i = 0; i < g_rom_catalog_count; i++) {
    const SnesRomRevision &r = g_rom_catalog[i];
    VezodoLauncherCRomDump &d = s_known_dumps[i];
    d = {r.label, r.sha256, r.sha1, r.crc32, 0, r.note};
    if (has_sha) {
      d.expected = hex_equal(game->rom_sha256, r.sha256);
    } else {
      for (int k = 0; k < game->accepted_hash_count; k++)
        if (hex_equal(game->accepted_hashes[k], r.sha1)) d.expected = 1;
    }
  }
  desc->known_dumps = s_known_dumps;
  desc->known_dump_count = g_rom_catalog_count;
}

// The file's dead zone is any 32-bit number: the percentage is worked out in
// 64 bits, where the product cannot overflow.
int deadzone_percent(int threshold) {
  return int((i64(threshold) * 100 + 16383) / 32767);
}

// A seat's source as the launcher shows it: its "SourceP" line when the
// configuration has one (seats count from 0 here and there), else the pad
// when its "EnableGamepad" key is on, else the keyboard for player 1 and
// none for the others.
int seat_source(int seat) {
  const Config &c = g_config;
  if (ConfigHasPlayerSource(seat)) return c.SourceP[seat];
  if (seat == 0) return c.EnableGamepad[0] ? 2 : 1;
  return c.EnableGamepad[seat] ? 2 : 0;
}

// The seats whose source the launcher hands back.
bool seat_read_back(int seat) {
  return seat < 2 || seat + 1 <= ConfigPadSeats();
}

// The player's files are opened as regular files only and without waiting:
// a pipe at a name would hold the game up.
bool files_equal(const char *a, const char *b) {
  FILE *fa = rtl_open_regular(a), *fb = rtl_open_regular(b);
  bool same = fa && fb;
  while (same) {
    char ba[8192], bb[8192];
    size_t na = fread(ba, 1, sizeof ba, fa), nb = fread(bb, 1, sizeof bb, fb);
    if (na != nb || memcmp(ba, bb, na) != 0) same = false;
    if (na == 0) break;
  }
  if (fa) fclose(fa);
  if (fb) fclose(fb);
  return same;
}

bool read_whole(const char *path, std::string *out) {
  FILE *f = rtl_open_regular(path);
  if (!f) return false;
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  fclose(f);
  return true;
}

// Clears a diagnostic switch under both of its names so a restarted process
// does not repeat it.
void clear_switch(const char *name) {
  char buf[96];
  snprintf(buf, sizeof buf, "%s_%s", "KORVANE", name);
  setenv(buf, "", 1);
  if (g_game && has_text(g_game->env_prefix)) {
    snprintf(buf, sizeof buf, "%s_%s", g_game->env_prefix, name);
    setenv(buf, "", 1);
  }
}

const char *changed_reason(const Config &before, const std::string *mods_before,
                           bool mods_existed) {
  const Config &now = g_config;
  if (before.EnableAudio != now.EnableAudio) return "audio output";
  if (before.OutputMethod != now.OutputMethod) return "the renderer";
  if (strcmp(before.Renderer, now.Renderer) != 0) return "the renderer";
  if (before.AudioFreq != now.AudioFreq) return "the audio rate";
  std::string mods_now;
  bool exists_now = g_mod_state_path[0] && read_whole(g_mod_state_path, &mods_now);
  if (exists_now != mods_existed || (exists_now && mods_now != *mods_before)) return "the mods";
  if (HostGetenv("INGAME_LAUNCHER_SELFTEST_RESTART")) {
    clear_switch("INGAME_LAUNCHER_SELFTEST");
    clear_switch("INGAME_LAUNCHER_SELFTEST_RESTART");
    return "the self-test";
  }
  return nullptr;
}

// The in-game launcher drill photographs the game after a live close (at
// most every half second).
void selftest_screenshot() {
  if (!HostGetenv("INGAME_LAUNCHER_SELFTEST")) return;
  static double s_last = -1.0;
  const double now = double(SDL_GetTicks64()) / 1000.0;
  if (s_last >= 0 && now - s_last < 0.5) return;
  s_last = now;
  host_request_screenshot();
}

}  // namespace

bool host_ingame_other_rom(const char *chosen, const char *current) {
  return chosen && current && chosen[0] && current[0] && strcmp(chosen, current) != 0 &&
         !files_equal(chosen, current);
}

i32 HostDescribeRom(void *, const u8 *image, size_t size, char *text, size_t text_size) {
  return snes_rom_describe_header(image, size, text, text_size) ? 1 : 0;
}

VezodoLauncherCModProvider *host_launcher_mod_provider(const GameHost *game) {
  VezodoLauncherCModProvider *p = game->launcher_provider ? game->launcher_provider() : nullptr;
  if (!p && g_mods_ready) p = snes_mod_runtime_launcher_provider_c();
  return p;
}

void host_start_spc_player(const GameHost *game) {
  void *player = game->spc_player_factory ? game->spc_player_factory() : nullptr;
  if (!player) return;
  RtlStartSpcPlayer(player);
  host_report_breadcrumb("SPC player initialized");
}

void BuildLauncherModel(VezodoLauncherCSettings *s, VezodoLauncherCDescriptor *d,
                        const char *config_path, i32 in_game) {
  const GameHost *game = g_game;
  const Config &c = g_config;
  memset(s, 0, sizeof *s);
  memset(d, 0, sizeof *d);

  s->OutputMethod = c.OutputMethod;
  s->WindowScale = c.WindowScale ? c.WindowScale : kDefaultWindowScale;
  s->Fullscreen = c.Fullscreen;
  s->IgnoreAspectRatio = c.IgnoreAspectRatio;
  s->LinearFiltering = c.LinearFiltering;
  s->EnableAudio = c.EnableAudio;
  s->AudioFreq = c.AudioFreq;
  s->Volume = c.Volume;
  for (int seat = 0; seat < 8; seat++) {
    s->Source[seat] = seat_source(seat);
    s->Deadzone[seat] = deadzone_percent(c.GamepadDeadzone);
  }
  s->SkipLauncher = c.SkipLauncher;
  s->Msu1Enabled = 0;
  s->DisplayAspect = c.DisplayAspect > 2 ? 0 : c.DisplayAspect;
  s->renderer_index = RendererChoice();
  if (game->rewind_keys) {
    s->RewindDepth = c.RewindDepth;
    s->RewindInterval = c.RewindInterval;
    s->RewindEnabled = c.RewindEnabled;
  }
  if (c.Shader || game->offer_shader)
    snprintf(s->Shader, sizeof s->Shader, "%s", c.Shader ? c.Shader : "");
  s->VSync = c.VSync == 1 ? 1 : c.VSync == 0 ? 2 : 3;
  s->FrameBlend = c.FrameBlend;
  s->RunAhead = c.RunAhead;

  d->title = game->display_name;
  if (has_text(game->region)) {
    snprintf(s_region_label, sizeof s_region_label, "(%s)", game->region);
    d->region_label = s_region_label;
  }
  if (g_rom_identity_ok) {
    d->expected_crc32 = g_rom_crc32;
    d->has_expected_crc32 = 1;
    d->expected_sha256 = (const u8(*)[32])g_rom_sha256;
    d->expected_sha256_count = 1;
  }
  d->accepted_sha1 = game->accepted_hashes;
  d->accepted_sha1_count = game->accepted_hash_count > 0 ? size_t(game->accepted_hash_count) : 0;
  d->widescreen_offered = game->launcher_caps_a;
  d->offers_msu1 = game->launcher_caps_b;
  d->max_players = game->pad_seats < 1 ? 1 : game->pad_seats;
  d->save_path = in_game ? nullptr : game->sram_path;
  d->platform_name = "SUPER NINTENDO";
  d->media_noun = "ROM";
  d->config_path = config_path;
  // The launcher remembers the picked ROM in the host's one rom.cfg: left to
  // itself it would also read and write one in the working folder (the
  // --config folder), which the host never reads.
  s_rom_cache = korvane_rom_cache_path();
  d->rom_cache_name = s_rom_cache.c_str();
  build_known_dumps(game, d);
  d->rom_hint = has_text(game->rom_hint) ? game->rom_hint : kHostDefaultRomHint;
  d->describe_rom = HostDescribeRom;
  if (game->aspect_labels && game->aspect_count > 0) {
    d->aspect_list = game->aspect_labels;
    d->aspect_count = game->aspect_count;
    d->aspect_title = has_text(game->aspect_title) ? game->aspect_title : "Aspect ratio";
    d->aspect_help = game->aspect_help;
  } else if (game->offer_display_aspect) {
    d->aspect_list = kHostAspectLabels;
    d->aspect_count = 3;
    d->aspect_title = "Display aspect";
    d->aspect_help = kAspectHelp;
    d->offers_display_aspect = 1;
  }
  RendererEnumerate();
  d->renderer_labels = g_renderer_label_ptr;
  d->renderer_count = g_renderer_count;
  d->renderer_offered = 1;
  d->offers_vsync = 1;
  d->offers_frame_blend = 1;
  d->offers_run_ahead = 1;
  d->offers_rewind = game->rewind_keys;
  d->offers_shader = game->offer_shader;
  d->mod_provider = host_launcher_mod_provider(game);
  d->in_game = in_game;
  d->offers_in_game_launcher = game->ingame_launcher ? 1 : 0;
  d->state_menu_defaults = game->state_menu_defaults ? 1 : 0;
  artwork_dir_here(s_artwork_dir, sizeof s_artwork_dir);
  d->artwork_dir = s_artwork_dir;
  d->msu1_help = kMsu1Help;
  if (game->configure_launcher) game->configure_launcher(d, game->ingame_launcher);
}

void ApplyLauncherSettings(const VezodoLauncherCSettings *s, const char *config_path) {
  const GameHost *game = g_game;
  Config &c = g_config;
  c.OutputMethod = u8(s->OutputMethod);
  c.WindowScale = u8(s->WindowScale);
  c.Fullscreen = u8(s->Fullscreen);
  c.IgnoreAspectRatio = s->IgnoreAspectRatio != 0;
  c.LinearFiltering = s->LinearFiltering != 0;
  // No launcher control changes it; taking it back keeps the player's choice
  // (forcing it on would rewrite an audio-off configuration and restart
  // a running game for a change nobody made).
  c.EnableAudio = s->EnableAudio != 0;
  c.AudioFreq = u16(s->AudioFreq);
  c.Volume = s->Volume < 0 ? 0 : s->Volume > 100 ? 100 : s->Volume;
  g_sdl_audio_mixer_volume = host_mixer_volume(c.Volume);
  for (int seat = 0; seat < 8; seat++) {
    if (!seat_read_back(seat)) continue;
    // The file holds the source the launcher showed, also for a seat it gave
    // no line. A seat shown as "Gamepad" takes pads, also where its pad key
    // said no ("SourceP1 = 2" with "EnableGamepad1 = false" would send
    // player 1's pad to player 2). A seat whose source the player left as it
    // was keeps its pad key otherwise: "SourceP1 = 1" with "EnableGamepad1 =
    // true" (keyboard and a pad on player 1) must not lose the pad because
    // the launcher shows "Keyboard".
    if (s->Source[seat] == 2)
      c.EnableGamepad[seat] = true;
    else if (s->Source[seat] != seat_source(seat))
      c.EnableGamepad[seat] = false;
    ConfigSetPlayerSource(seat, s->Source[seat]);
    g_seat_instance[seat] = s->Source[seat] == 2 ? u32(s->pad_index[seat]) : 0;
  }
  c.GamepadDeadzone = (s->Deadzone[0] * 32767 + 50) / 100;
  c.SkipLauncher = s->SkipLauncher != 0;
  if (game->offer_display_aspect) c.DisplayAspect = u8(s->DisplayAspect > 2 ? 0 : s->DisplayAspect);
  RendererApply(s->renderer_index);
  if (game->rewind_keys) {
    if (s->RewindDepth > 0) c.RewindDepth = s->RewindDepth;
    if (s->RewindInterval > 0) c.RewindInterval = s->RewindInterval;
    c.RewindEnabled = s->RewindEnabled != 0;
  }
  if (game->offer_shader) {
    snprintf(s_shader, sizeof s_shader, "%s", s->Shader);
    c.Shader = s_shader[0] ? s_shader : nullptr;
  }
  c.VSync = u8(s->VSync == 2 ? 0 : s->VSync == 3 ? 2 : 1);
  c.FrameBlend = s->FrameBlend != 0;
  c.RunAhead = s->RunAhead;
  host_save_config(config_path);
  ConfigReloadKeyMap(config_path);
  ConfigReloadGamepadMap(config_path);
}

int host_run_launcher_window(const char *preselected, char *chosen, size_t size) {
  VezodoLauncherCSettings settings;
  VezodoLauncherCDescriptor desc;
  BuildLauncherModel(&settings, &desc, g_active_config_file, 0);
  snprintf(s_launcher_title, sizeof s_launcher_title, "%s", g_launcher_title);
  host_report_breadcrumb("launcher: opening GUI");
  chosen[0] = 0;
  int action = vezodo_launcher_run_window(s_launcher_title, &settings, &desc, ".", preselected,
                                          chosen, size);
  host_report_breadcrumb("launcher: action=%d rom=%s", action, chosen[0] ? chosen : "(none)");
  if (action != VEZODO_LAUNCHER_NOT_SHOWN) ApplyLauncherSettings(&settings, g_active_config_file);
  if (action == VEZODO_LAUNCHER_LAUNCH && !chosen[0]) {
    i32 match = 0;
    memcpy(&match, settings.netplay_match, 4);
    fprintf(stderr,
            "launcher: LAUNCH returned without a ROM path%s; refusing to fall back to a file "
            "picker\n",
            match ? " (netplay match)" : "");
  }
  return action;
}

void ApplyLiveSettings(const Config &before) {
  Config &c = g_config;
  if (bool(before.Fullscreen) != bool(c.Fullscreen) || before.Fullscreen != c.Fullscreen) {
    if (c.Fullscreen)
      g_win_flags |= 1;
    else
      g_win_flags &= u8(~1);
    host_set_fullscreen_flag(c.Fullscreen != 0);
  }
  bool auto_size = c.WindowWidth == 0 && c.WindowHeight == 0;
  if (auto_size && !(g_win_flags & 1) &&
      (before.WindowScale != c.WindowScale || before.DisplayAspect != c.DisplayAspect ||
       before.Fullscreen != c.Fullscreen)) {
    if (c.WindowScale) g_current_window_scale = u8(c.WindowScale > 10 ? 10 : c.WindowScale);
    if (g_window && !(SDL_GetWindowFlags(g_window) &
                      (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)))
      ChangeWindowScale(0);
  }
  korvane_opengl_set_vsync(host_vsync_interval());
  if (g_renderer_funcs.Reconfigure) g_renderer_funcs.Reconfigure();
  if (before.FrameBlend != c.FrameBlend) FrameBlendConfigure();
  if (before.RunAhead != c.RunAhead) snes_runahead_set_frames(c.RunAhead);
  if (g_game->rewind_keys &&
      (before.RewindEnabled != c.RewindEnabled || before.RewindDepth != c.RewindDepth ||
       before.RewindInterval != c.RewindInterval)) {
    snes_rewind_shutdown();
    snes_rewind_set_defaults(c.RewindEnabled, c.RewindDepth, c.RewindInterval);
    snes_rewind_configure();
  }
  keybinds_init_at(g_keybinds_path);
  bool pads_changed = false;
  for (int seat = 0; seat < 8; seat++)
    pads_changed |= before.SourceP[seat] != c.SourceP[seat] ||
                    before.EnableGamepad[seat] != c.EnableGamepad[seat];
  if (pads_changed) host_reopen_gamepads();
}

void RunInGameLauncher(bool *running, const char **exit_reason) {
  host_report_breadcrumb(
      "in-game launcher OPEN - guest frozen until RESUME (or closing the launcher window)");
  Config before = g_config;
  std::string mods_before;
  bool mods_existed = g_mod_state_path[0] && read_whole(g_mod_state_path, &mods_before);
  g_turbo = 0;
  g_overlay_modal = 1;
  host_audio_pause(true);
  bool cursor_shown = SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
  int centre_x, centre_y;
  host_window_centre(&centre_x, &centre_y);
  if (g_window) SDL_HideWindow(g_window);
  vezodo_launcher_set_preserve_sdl(1);

  VezodoLauncherCSettings settings;
  VezodoLauncherCDescriptor desc;
  BuildLauncherModel(&settings, &desc, g_active_config_file, 1);
  snprintf(s_launcher_title, sizeof s_launcher_title, "%s", g_launcher_title);
  char chosen[1024] = "";
  int action =
      vezodo_launcher_run_window(s_launcher_title, &settings, &desc, ".",
                                 g_rom_path[0] ? g_rom_path : nullptr, chosen, sizeof chosen);
  vezodo_launcher_set_preserve_sdl(0);
  host_report_breadcrumb("in-game launcher: action=%d rom=%s", action,
                         chosen[0] ? chosen : "(unchanged)");
  if (action != VEZODO_LAUNCHER_NOT_SHOWN) ApplyLauncherSettings(&settings, g_active_config_file);

  if (g_window) {
    SDL_ShowWindow(g_window);
    // A window manager may show it again elsewhere (some count their frame
    // twice, moving it down and right each time): it goes back where it was.
    host_window_centre_at(centre_x, centre_y);
    SDL_RaiseWindow(g_window);
    // Where no window manager hands it back, the keys would stay with the
    // launcher's closed window.
    SDL_SetWindowInputFocus(g_window);
  }
  SDL_FlushEvent(SDL_QUIT);
  SDL_ShowCursor(cursor_shown ? SDL_ENABLE : SDL_DISABLE);
  if (g_renderer_funcs.Reconfigure) g_renderer_funcs.Reconfigure();

  // A stop signal closed the launcher as its window's close would: it ends
  // the program, and nothing restarts.
  if (const char *stop = host_stop_signal_reason()) {
    *running = false;
    *exit_reason = stop;
  } else if (action == VEZODO_LAUNCHER_QUIT) {
    *running = false;
    *exit_reason = "player quit from the in-game launcher";
  } else if (action == VEZODO_LAUNCHER_LAUNCH) {
    bool other_rom = host_ingame_other_rom(chosen, g_rom_path);
    const char *reason =
        other_rom ? "a different ROM" : changed_reason(before, &mods_before, mods_existed);
    if (!reason) {
      ApplyLiveSettings(before);
      host_report_breadcrumb("in-game launcher CLOSED - settings applied, guest resuming");
      selftest_screenshot();
    } else {
      snprintf(g_relaunch.rom, sizeof g_relaunch.rom, "%s", chosen[0] ? chosen : g_rom_path);
      g_relaunch.resume_saved = 0;
      bool saved = false;
      g_relaunch.resume = other_rom ? std::string() : korvane_abspath("saves/resume.sav");
      if (!g_relaunch.resume.empty()) {
        MkDir("saves");
        saved = RtlSaveSnapshot(g_relaunch.resume.c_str());
        g_relaunch.resume_saved = saved;
      }
      if (saved || other_rom) {
        g_relaunch.requested = 1;
        *running = false;
        *exit_reason = "in-game launcher: restarting to apply a setting";
        host_report_breadcrumb(
            "in-game launcher: %s changed, which a running game cannot take; restarting%s", reason,
            saved ? " from this moment" : "");
      } else {
        host_report_breadcrumb(
            "in-game launcher: %s changed but the game could not be saved to restart; it "
            "applies next time the game starts",
            reason);
        ApplyLiveSettings(before);
      }
    }
  }
  g_overlay_modal = 0;
  host_audio_reset_buffering();
  host_audio_pause(g_paused);
  g_reset_clock = 1;
  g_overlay_release_mask |= host_held_pad_bits();
}

int host_relaunch_args(const char **argv, int capacity) {
  int n = 0;
  auto add = [&](const char *a) {
    if (n < capacity) argv[n++] = a;
  };
  add("--no-launcher");
  if (g_active_config_file) {
    add("--config");
    add(g_active_config_file);
  }
  if (g_relaunch.resume_saved) {
    add("--resume-state");
    add(g_relaunch.resume.c_str());
  }
  add("--rom");
  add(g_relaunch.rom);
  return n;
}

void host_set_relaunch_program_for_test(const char *path) {
  snprintf(s_relaunch_program, sizeof s_relaunch_program, "%s", path ? path : "");
}

namespace {

bool exec_failed(int err) {
  fprintf(stderr, "[relaunch] exec failed (%d): %s\n", err, strerror(err));
  return false;
}

}  // namespace

bool korvane_host_relaunch(int argc, const char *const *argv) {
  char exe[4096];
  if (s_relaunch_program[0]) {
    snprintf(exe, sizeof exe, "%s", s_relaunch_program);
  } else if (!korvane_exe_path(exe, sizeof exe)) {
    fprintf(stderr, "[relaunch] cannot determine this executable's path\n");
    return false;
  }
  // An argument list, not a command line: nothing in a path can change what
  // runs.
  std::vector<char *> args;
  args.push_back(exe);
  for (int i = 0; i < argc; i++) {
    if (!argv[i]) return false;
    args.push_back((char *)argv[i]);
  }
  args.push_back(nullptr);
  // A program that cannot run is known before the restart's line and the
  // report say it took.
  if (access(exe, X_OK) != 0) return exec_failed(errno);
  // The restart replaces this process: the player's terminal, Ctrl+C, the
  // process id and the exit status stay with the game. Nothing of this
  // process runs after a restart that took, so its line is written now, as
  // is what an ordinary exit would still do: the run report and the buffered
  // output.
  host_report_breadcrumb("in-game launcher: restarted");
  post_mortem_atexit();
  fflush(nullptr);
  execv(exe, args.data());
  return exec_failed(errno);
}
