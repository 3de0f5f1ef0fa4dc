// The launcher's C interface as far as the host and the game layer use it:
// the settings record the host hands in and gets back, the description of the
// game, and the mods provider table with its row types. Plain records only;
// the launcher window itself lives in the launcher core.
#pragma once

#include "core/types.h"
#include "mods/mod_provider_types.h"

struct SnesRomRevision;

// The mods provider table and its rows are declared in mods/mod_provider_types.h.

// What the host hands the launcher and reads back (fields it fills, Part of
// the launcher hand-off).
struct VezodoLauncherCSettings {
  i32 output_method;  // 0 SDL, 1 SDL software, 2 OpenGL
  i32 window_scale;
  i32 fullscreen;
  i32 ignore_aspect_ratio;
  i32 linear_filtering;
  i32 audio_enabled;
  i32 audio_rate;
  i32 volume;            // 0-100
  i32 seat_source[8];    // 0 none, 1 keyboard, 2 gamepad
  i32 seat_deadzone[8];  // percent
  i32 skip_launcher;
  i32 display_aspect;  // 0-2
  i32 renderer_index;
  i32 rewind_depth;
  i32 rewind_interval;
  i32 rewind_enabled;
  char shader_path[512];
  i32 vsync_mode;  // 1 on, 2 off, 3 adaptive
  i32 frame_blend;
  i32 runahead_frames;
  i32 seat_gamepad_id[8];
  i32 netplay_match[16];  // the host reads only the first word
};

struct VezodoLauncherCKnownDump {
  const char *label;
  const char *sha256;
  const char *sha1;
  const char *crc32;
  i32 expected;
  const char *note;
};

// The host's read-only description of the game; zeroed, then filled.
struct VezodoLauncherCDescriptor {
  const char *title;
  const char *subtitle;
  u32 expected_crc32;
  i32 has_crc32;
  const u8 *expected_sha256;  // 32 bytes
  i64 has_sha256;
  const char *const *accepted_sha1;
  i64 accepted_sha1_count;
  i32 caps_a;
  i32 caps_b;
  i32 player_count;
  const char *sram_path;
  const char *platform_name;
  const char *media_noun;
  const char *config_path;
  i32 offer_renderer;
  const char *const *aspect_labels;
  i32 aspect_count;
  const char *const *renderer_labels;
  i32 renderer_count;
  VezodoLauncherCModProvider *mod_provider;
  i32 offer_rewind;
  i32 offer_vsync;
  const char *aspect_title;
  const char *aspect_help;
  i32 offer_shader;
  i32 offer_frame_blend;
  i32 offer_runahead;
  i32 offer_display_aspect;
  i32 in_game;
  i32 in_game_capable;
  // Take the ROM path handed in as the selection without the launcher's own
  // cached ROM name files.
  i32 keep_rom_selection;
  // Copied by the launcher into its model.
  i32 in_game_model_flag;
  const VezodoLauncherCKnownDump *known_dumps;
  i32 known_dump_count;
  const char *rom_hint;
  void *describe_rom_user;
  i32 (*describe_rom)(void *user, const u8 *image, size_t size, char *text, size_t text_size);
  void (*netplay_release)(i32 launched);
};

// The launcher's SHA-256 entry point; the host's implementation serves both.
#include "host/sha256.h"
inline void pravik_sha256_compute(const void *data, size_t len, u8 out[32]) {
  sha256_compute(data, len, out);
}
