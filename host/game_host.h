// The game host descriptor: the one constant record through which a game
// plugs into the desktop host. The game layer defines the instance; the host
// keeps its address for the whole process (g_game). Only display_name and
// game_info are required; a null text counts as empty and a null hook means
// the host does the step its own way or skips it.
#pragma once

#include "base/types.h"

struct RtlGameInfo;
struct SnesRomRevision;
struct VezodoLauncherCDescriptor;
struct VezodoLauncherCModProvider;

// Handed to frame_timing after every simulated frame.
struct HostFrameReport {
  u32 frame;                   // 1 for the first simulated frame
  double seconds_since_start;  // since the main loop's start
  double seconds_in_frame;     // since this frame's run began
  i32 audio_rate;              // device rate in Hz, 0 when audio is off
};

struct HostRect {
  i32 x, y, w, h;
};

struct GameHost {
  const char *display_name;
  const char *window_title;
  const char *launcher_title;
  const char *region;
  const char *rom_filename;
  const char *rom_sha256;  // 64 hex digits, either case
  const char *rom_crc32;   // 8 hex digits
  const char *mods_game_id;
  const char *version;     // "dev" when null
  const char *env_prefix;  // second prefix of HostGetenv
  const char *sram_path;
  const char *default_config;
  const RtlGameInfo *game_info;
  i32 pad_seats;  // clamped to 2..8 inside the host
  i32 reserved0;
  i32 launcher_caps_a;
  i32 launcher_caps_b;
  double simulation_hz;  // <= 0 selects 60.098811862
  i32 frame_width;       // < 1 selects 256
  i32 frame_height;      // < 1 selects 224
  i32 widescreen;
  i32 state_menu_defaults;
  i32 offer_display_aspect;
  i32 offer_shader;
  void *(*spc_player_factory)();
  VezodoLauncherCModProvider *(*launcher_provider)();
  void (*after_config)();
  void (*rom_loaded)(const u8 *image, u32 size);
  void (*after_state_change)();
  void (*after_pads)();
  void (*frame_timing)(const HostFrameReport *report);
  i32 (*late_frames_allowed)();
  void (*prepare_frame)(i32 drawable_w, i32 drawable_h, i32 *frame_w, i32 *frame_h);
  void (*pre_draw)(u32 frame);
  void (*post_draw)(u32 *pixels, u32 frame);
  i32 (*present)(u32 *target, i64 target_pitch, const u32 *frame, i32 width, i32 height,
                 double alpha);
  double (*presentation_hz)(double display_hz);
  i32 (*window_base_width)(i32 frame_width);
  i32 (*window_base_height)();
  void (*viewport)(i32 frame_w, i32 frame_h, i32 output_w, i32 output_h, HostRect *rect);
  const char *const *aspect_labels;
  i32 aspect_count;
  const char *aspect_title;
  const char *aspect_help;
  const char *const *accepted_hashes;  // SHA-1 hex digests
  i32 accepted_hash_count;
  i32 rewind_keys;
  i32 ingame_launcher;
  void (*configure_launcher)(VezodoLauncherCDescriptor *desc, i32 ingame_launcher);
  void *reserved1;
  void *reserved2;
  void (*shutdown)();
  const SnesRomRevision *known_dumps;
  i32 known_dump_count;
  const char *rom_hint;
  void (*post_draw_late)(u32 *pixels, u32 frame);
  i32 launcher_with_rom_arg;
  const char *(*validate_rom)(const char *path);
};

// Host defaults for the descriptor's optional numbers and texts.
constexpr double kHostDefaultSimulationHz = 60.098811862;
constexpr const char *kHostDefaultRomHint =
    "Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a file "
    "does not change which dump it is.";

// What the host derives from a descriptor at start-up.
struct HostGameSettings {
  char window_title[128];
  char launcher_title[160];
  double simulation_hz;
  i32 frame_width;
  i32 frame_height;
  i32 pad_seats;  // 2..8
  const char *version;
  const char *rom_hint;
};

// False for a null descriptor or one without display_name or game_info.
bool host_game_valid(const GameHost *game);
void host_game_settings(const GameHost *game, HostGameSettings *out);

extern const GameHost *g_game;
// Installs the game the host runs (korvane_desktop_main installs the
// program's descriptor, a test its double); the one it replaces comes back.
const GameHost *host_set_game(const GameHost *game);
