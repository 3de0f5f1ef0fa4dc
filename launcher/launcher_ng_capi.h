// The launcher's C interface as far as the host and the game layer use it:
// the settings record the host hands in and gets back, the description of the
// game, and the mods provider table with its row types. Plain records only;
// the launcher window itself lives in the launcher core.
#pragma once

#include "core/types.h"

struct SnesRomRevision;

// One package row; the provider zeroes it before filling.
struct VezodoLauncherCModPackage {
  char id[96];
  char version[32];
  char name[128];
  char author[96];
  char description[512];
  char licence[64];
  char status[256];
  i32 enabled;  // any feature of the package is enabled
  i32 option_count;
  i32 removable;
  i32 needs_attention;
};

struct VezodoLauncherCModFeature {
  char id[96];
  char package_id[96];
  char package_version[32];
  char package_name[128];
  char name[128];
  char package_author[96];
  char description[512];
  char group[96];
  char status[256];
  i32 enabled;
  i32 option_count;
  i32 needs_attention;
  i32 reserved;
  i32 concealable;
  i32 last;  // set on the last row a provider lists
};

struct VezodoLauncherCModVersion {
  char version[32];
  i32 selected;
  i32 removable;
};

enum : i32 {
  VEZODO_MOD_OPTION_BOOL = 0,
  VEZODO_MOD_OPTION_CHOICE = 1,
  VEZODO_MOD_OPTION_INTEGER = 2,
  VEZODO_MOD_OPTION_TEXT = 3,
};

struct VezodoLauncherCModOption {
  char id[96];
  char label[128];
  char description[512];
  char group[96];
  char value[128];
  char default_value[128];
  i32 type;
  i64 minimum;
  i64 maximum;
  i64 step;
  i32 choice_count;
};

// 256 bytes: the value text, then the label.
struct VezodoLauncherCModChoice {
  char value[128];
  char label[128];
};
static_assert(sizeof(VezodoLauncherCModChoice) == 256);

struct VezodoLauncherCModDiagnostic {
  i32 severity;
  char key[192];
  char message[512];
  char package_id[96];
  char feature_id[96];
};

// The table through which the launcher lists and edits mods; user data first
// in every call. A get slot returns 1 when it filled the row. A null slot hides
// the control that needs it.
struct VezodoLauncherCModProvider {
  void *user;
  i32 (*package_count)(void *user);
  i32 (*package_get)(void *user, i32 index, VezodoLauncherCModPackage *row);
  i32 (*package_option_get)(void *user, const char *package_id, i32 index,
                            VezodoLauncherCModOption *row);
  i32 (*package_choice_get)(void *user, const char *package_id, const char *option_id, i32 index,
                            VezodoLauncherCModChoice *row);
  i32 (*version_count)(void *user, const char *package_id);
  i32 (*version_get)(void *user, const char *package_id, i32 index, VezodoLauncherCModVersion *row);
  i32 (*install)(void *user, const char *archive_path);
  i32 (*remove)(void *user, const char *package_id, const char *version);
  i32 (*enable_package)(void *user, const char *package_id, i32 on);
  i32 (*select_version)(void *user, const char *package_id, const char *version);
  i32 (*set_package_option)(void *user, const char *package_id, const char *option_id,
                            const char *value);
  i32 (*commit)(void *user, const char *rom_path);
  const char *(*last_error)(void *user);
  i32 (*feature_count)(void *user);
  i32 (*feature_get)(void *user, i32 index, VezodoLauncherCModFeature *row);
  i32 (*feature_option_get)(void *user, const char *package_id, const char *feature_id, i32 index,
                            VezodoLauncherCModOption *row);
  i32 (*feature_choice_get)(void *user, const char *package_id, const char *feature_id,
                            const char *option_id, i32 index, VezodoLauncherCModChoice *row);
  i32 (*enable_feature)(void *user, const char *package_id, const char *feature_id, i32 on);
  i32 (*set_feature_option)(void *user, const char *package_id, const char *feature_id,
                            const char *option_id, const char *value);
  i32 (*diagnostic_count)(void *user);
  i32 (*diagnostic_get)(void *user, i32 index, VezodoLauncherCModDiagnostic *row);
  const char *archive_pattern;
  const char *picker_description;
  // Resource, load-failure and asynchronous-preparation slots belong to the
  // mods runtime's provider; the launcher core declares their final form.
  void *clear_for_rom_match;
  void *resource_count;
  void *resource_get;
  void *resource_set_path;
  void *load_failure_count;
  void *load_failure_get;
  i32 conceal;
  void *prepare_begin;
  void *prepare_poll;
};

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
