// The launcher's public C interface: the records that cross between the
// launcher and the desktop host, the game layer and the mods runtime, and the
// host's entry points into the launcher. Plain records of fixed-width fields
// and fixed text arrays, laid out in the order both sides rely on; every
// pointer member may be null and every int32 offer may be 0, which hides the
// feature that needs it. Texts are UTF-8 and stay owned by the caller.
#pragma once

#include "core/types.h"
#include "launcher/launcher_hash.h"
#include "mods/mod_provider_types.h"

// ---- Settings record ----

// The host's settings, filled from its configuration before a launcher run
// and copied back when the window closes (except when it failed to open or
// left without handing back). Zero-filled by the host before it fills it.
struct VezodoLauncherCSettings {
  i32 OutputMethod;  // 0 SDL, 1 SDL-Software, 2 OpenGL
  i32 WindowScale;
  i32 Fullscreen;  // 0 off, 1 borderless, 2 exclusive
  i32 IgnoreAspectRatio;
  i32 LinearFiltering;
  i32 widescreen;
  i32 reserved_a;
  i32 EnableAudio;
  i32 AudioFreq;
  i32 Volume;       // 0..100
  i32 Source[8];    // per player: 0 none, 1 keyboard, 2 gamepad
  i32 Deadzone[8];  // per player, percent 0..100
  i32 SkipLauncher;
  i32 Msu1Enabled;
  char Msu1Dir[512];
  i32 pad_mode[8];
  i32 DisplayAspect;  // 0 "4:3", 1 "8:7", 2 "1:1", or an index into the host's aspect list
  i32 window_width;   // 960, 1280, 1600 or 1920
  i32 renderer_index;
  i32 supersampling;  // 1..4
  i32 antialiasing;   // 0, 2, 4 or 8
  i32 texture_filter;
  i32 screen_kind;
  i32 frame_interp;
  i32 interp_fps;  // 0 (display refresh), 90, 120, 144, 165 or 240
  i32 spu_hq;
  i32 skip_fmv;
  i32 turbo_loads;
  i32 language;
  char bios_path[512];
  char memcard_path[2][512];
  i32 memcard_on[2];
  char audio_device[128];
  char tpak_rom_path[4][512];
  char tpak_save_path[4][512];
  i32 tpak_on[4];  // 1 on, -1 off, 0 on exactly when a cartridge file is set
  i32 mouse_source;
  float mouse_sensitivity;  // 0.01..0.5
  i32 mouse_invert_x;
  i32 mouse_invert_y;
  i32 mouse_bind[3];  // -1 none
  i32 integer_scale;
  i32 hdpack;
  char hdpack_dir[512];
  i32 ws_cells;  // 1..16, 0 means 8
  i32 adaptive_view;
  char nickname[64];
  u8 netplay_match[248];  // settled match: settled flag at 0, slot at 4, session id at 140
  char Guid[8][40];
  float gyro_sensitivity;  // 0.25..4
  i32 sharp_scaling;
  i32 affine_filter;
  char solar_zip[16];
  char solar_country[8];
  i32 solar_source;       // 0 live, 1 manual
  i32 solar_manual_step;  // 0..8
  i32 solar_full_sun;     // 300..1200
  i32 display_layout;
  i32 reserved_b[2];
  i32 multitap;
  i32 multitap_analog;
  i32 assist_on;
  // [0] key codes (SDL scancodes, 0 unbound), [1] pad codes; 8 players x 24 buttons.
  i32 key_binds[2][8][24];
  i32 assist_number;
  i32 assist_keys[8];
  i32 assist_pads[8];
  i32 RewindDepth;     // 50, 100, 150 or 200
  i32 RewindInterval;  // frames between rewind points
  u8 identity[64];
  char Shader[512];
  i32 fmv_filter;  // 1..4
  i32 VSync;       // 1 on, 2 off, 3 adaptive
  i32 rom_patch_on;
  char rom_patch_path[512];
  char prepared_source_path[512];
  char prepared_sha1[41];
  char prepared_crc32[9];
  i32 RewindEnabled;
  i32 disc_number;  // 1-based
  i32 virtual_stylus;
  i32 FrameBlend;
  i32 RunAhead;  // 0..4
  char Renderer[64];
  i32 pad_index[8];  // opened pad index + 1 per player
  i32 scanlines;
  i32 scanline_strength;  // 1..100
  i32 netplay_room;
  i32 internal_resolution;
  i32 zapper_mouse;      // 1 on, -1 off
  i32 zapper_crosshair;  // 1 on, -1 off
  i32 render_pipeline[3];
  i32 controller_view_option;
};

// ---- Rows of the descriptor ----

// One known dump of the game file; digests as hex text, any letter case.
struct VezodoLauncherCRomDump {
  const char *label;
  const char *sha256;
  const char *sha1;
  const char *crc32;
  i32 expected;  // non-zero: a dump the game accepts
  const char *note;
};

// One disc of a multi-disc game.
struct VezodoLauncherCDisc {
  i32 number;  // 0 or less: position in the set plus one
  const char *label;
  const char *default_path;
};

// What the host's disc identification found; cleared by the caller.
struct VezodoLauncherCDiscIdentity {
  char serial[16];
  char region[8];
  i32 header_ok;
  i32 status;  // 0 not recognized, 1 verified, 2 with warnings, 3 failed
  i32 track_count;
  i32 tracks_ok;
  char identity[65];
  char message[160];
  i32 sbi_state;   // 0 none needed, 1 needed and missing, 2 present
  i32 handed_off;  // the host took the game over; the launcher closes
};

// A firmware image check; cleared by the caller.
struct VezodoLauncherCBiosCheck {
  i32 usable;
  i32 warning;
  char text[160];
  i32 needs_rebuild;
  i32 built_in;
};
static_assert(sizeof(VezodoLauncherCBiosCheck) == 176);

// A memory card inspection; cleared by the caller.
struct VezodoLauncherCMemcardInfo {
  i32 formatted;
  u8 in_use[15];  // one per save block 1..15
};

// A transfer-pak cartridge description; its contents are the host's.
struct VezodoLauncherCTpakInfo {
  u8 bytes[152];
};

// The progress function a job callback reports through (job, 0..1 or
// negative for unknown, text or null).
typedef void (*VezodoLauncherCProgressFn)(void *job, float fraction, const char *text);
// A long job on a file: (input, result, result size, error, error size,
// progress, job) returns non-zero on success.
typedef i32 (*VezodoLauncherCJobFn)(const char *input, char *result, i32 result_size, char *error,
                                    i32 error_size, VezodoLauncherCProgressFn progress, void *job);

// ---- Mods provider ----

// The mods provider table and its rows are declared in mods/mod_provider_types.h.

// ---- Netplay service ----

// Reached through the descriptor; this program supplies none. Every slot takes
// user_data first and may be null.
struct VezodoLauncherCNetplayCallbacks {
  void *user_data;
  const char *(*status_text)(void *user_data);
  const char *(*saved_name)(void *user_data);
  i32 (*auto_join)(void *user_data);
  void (*arm_match)(void *user_data);
  i32 (*settle_match)(void *user_data, u8 match[248]);
  const char *(*last_error)(void *user_data);
  i32 (*lobby_seats)(void *user_data);
  i32 (*lobby_option)(void *user_data);
  i32 (*room_max_players)(void *user_data, i32 flag);
  i32 (*seats_notification)(void *user_data, i32 seats);
  // 0 accepted; otherwise a refusal, with the reason in error (size 512).
  i32 (*accept_launch_record)(void *user_data, const char *record, char *error, i32 error_size);
};

// ---- Descriptor ----

// The host's read-only description of the game, the console and what the host
// offers; zero-filled by the host, then filled. Int32 offers are booleans.
struct VezodoLauncherCDescriptor {
  const char *title;  // "Unknown Game" when null
  const char *region_label;
  u32 expected_crc32;
  i32 has_expected_crc32;
  const u8 (*expected_sha256)[32];
  size_t expected_sha256_count;
  const char *const *accepted_sha1;
  size_t accepted_sha1_count;
  i32 widescreen_offered;
  i32 max_players;  // 0 means 2; clamped to 1..8
  i32 offers_msu1;
  const char *screen_text_a;
  const char *msu1_patch_path;
  const char *save_path;  // battery save; null for the in-game launcher
  const char *platform_name;
  const char *theme_console_id;
  const char *config_path;  // "config.ini" when null
  const char *keybinds_path;
  i32 offers_pad_modes;
  i32 offers_multitap_analog;
  i32 default_pad_mode;
  i32 offers_tpak;
  i32 view_mode_kind;
  i32 offers_display_controls;
  i32 renderer_offered;
  i32 offers_internal_resolution;
  i32 offers_antialiasing;
  i32 offers_texture_filter;
  i32 offers_screen_kind;
  i32 offers_frame_interp;
  i32 offers_audio_option;
  i32 offers_display_option_b;
  i32 reserved_offer;
  i32 uses_bios;
  i32 deadzone_steps;
  const char *media_noun;  // "ROM" (default) or "Disc"
  const char *const *languages;
  i32 language_count;
  i32 (*identify_media)(const char *path, VezodoLauncherCDiscIdentity *out);
  i32 (*inspect_memcard)(const char *path, VezodoLauncherCMemcardInfo *out);
  const void *frame_hook;
  const char *const *aspect_list;
  i32 aspect_count;
  i32 aspect_flags;
  const char *const *audio_devices;
  i32 audio_device_count;
  const char *const *renderer_labels;
  i32 renderer_count;
  const char *const *renderer_ids;
  const char *renderer_note;
  i32 pak_ports;  // clamped to 0..4
  i32 (*inspect_tpak)(const char *rom_path, const char *save_path, VezodoLauncherCTpakInfo *out);
  i32 offers_controller_option;
  i32 offers_mouse;
  i32 offers_integer_scale;
  i32 offers_hdpack;
  const char *password_text_path;
  const char *screen_text_b;
  const char *password_save_path;
  const char *screen_text_c;
  i32 password_save_size;  // 0 or less means 2,048
  i32 password_offset;
  i32 offers_zapper;
  i32 offers_solar;
  i32 offers_adaptive_view;
  i32 offers_netplay;
  const VezodoLauncherCNetplayCallbacks *netplay;
  i32 netplay_auto_join;
  const char *netplay_lobby_text;
  i32 setup_requested;
  i32 (*check_bios)(const char *path, VezodoLauncherCBiosCheck *out);
  i32 (*prepare_disc)(const char *input, char *result, i32 result_size, char *error,
                      i32 error_size);
  const void *setup_progress;
  const void *setup_member;
  const char *rom_cache_name;  // "rom.cfg" when null
  void (*persist_media)(void *user, const char *rom, const char *bios);
  void *persist_media_user;
  const VezodoLauncherCModProvider *mod_provider;
  i32 offers_gyro;
  i32 offers_scaling_filter;
  i32 offers_affine_filter;
  const char *const *display_layouts;
  i32 display_layout_count;
  i32 job_switch;
  const void *setup_member_b;
  const char *disc_prepare_text;
  const char *disc_ready_text;
  VezodoLauncherCJobFn prepare_disc_progress;
  VezodoLauncherCJobFn rebuild_job;
  i32 rebuild_after_disc;
  i32 restart_after_build;
  const char *rebuild_text;
  const char *build_done_text;
  VezodoLauncherCJobFn pgo_job;
  const char *playback_text;
  const char *playback_done_text;
  VezodoLauncherCJobFn fmv_timing_job;
  const char *timing_text;
  const char *timing_done_text;
  i32 setup_needs_build;
  i32 offers_toolchain;
  i32 (*toolchain_installed)();
  // (mode 0 zip / 1 download / 2 update, zip path or null, error, size, progress, job)
  i32 (*ensure_toolchain)(i32 mode, const char *zip_path, char *error, i32 error_size,
                          VezodoLauncherCProgressFn progress, void *job);
  i32 offers_rewind;
  i32 offers_vsync;
  i32 setup_mode;
  // Fills the current and the wanted toolchain version (64 bytes each);
  // non-zero when an update is available.
  i32 (*toolchain_versions)(char current[64], char wanted[64]);
  const char *(*toolchain_status)();
  const char *aspect_title;
  const char *aspect_help;
  const VezodoLauncherCSettings *defaults;
  i32 offers_assist;
  const char *const *assist_list;
  const char *assist_text;
  i32 host_keeps_bindings;
  const void *assist_extra;
  i32 assist_count;  // clamped to 0..8
  i32 offers_identity;
  const void *identity;
  i32 offers_shader;
  i32 offers_fmv_filter;
  const i32 *assist_default_keys;  // 8 entries
  const i32 *assist_default_pads;  // 8 entries
  i32 assist_min;                  // below 1 means 2
  i32 assist_max;
  i32 offers_rom_patch;
  const char *rom_patch_text;
  const char *patch_cache_dir;
  const char *patch_expected_sha1;
  const VezodoLauncherCDisc *disc_set;
  i32 disc_count;
  const char *window_icon;
  void (*persist_disc_set)(void *user, const char *const *paths, i32 count, const char *bios);
  i32 offers_virtual_stylus;
  i32 (*resolve_sbi)(const char *disc_path, const char *sbi_path, char *out, i32 out_size,
                     char *status, i32 status_size);
  i32 offers_frame_blend;
  i32 offers_run_ahead;
  i32 offers_display_aspect;
  i32 in_game;
  i32 offers_in_game_launcher;
  i32 offers_scanlines;
  const char *const *netplay_room_list;
  i32 netplay_room_count;  // clamped to 0..16
  const char *const *game_list;
  i32 game_count;
  const void *game_extra;
  const char *required_bios_name;
  const char *const *bios_list;
  i32 bios_count;
  const void *bios_picker_extra;
  i32 (*verify_bios)(void *user, const char *bios_path, const char *game_path,
                     VezodoLauncherCBiosCheck *out);
  void *verify_bios_user;
  i32 host_persists_media;
  const char *const *internal_resolution_labels;
  const i32 *internal_resolution_ids;
  i32 internal_resolution_count;
  const char *internal_resolution_note;
  i32 offers_render_pipeline;
  void (*netplay_activity)(i32 active, i32 view);
  i32 (*bios_prepare)(const char *bios_path, char *error, i32 error_size,
                      VezodoLauncherCProgressFn progress, void *job);
  const char *bios_prepare_title;
  const char *bios_prepare_note;
  const char *bios_prepare_button;
  const char *bios_prepare_text;
  const char *bios_ready_text;
  i32 assist_chord_button;  // 1-based; 0 or above assist_count: none
  const char *const *texture_filter_labels;
  const i32 *texture_filters;
  i32 texture_filter_count;
  const VezodoLauncherCRomDump *known_dumps;
  i32 known_dump_count;
  const char *rom_hint;
  i32 (*describe_rom)(void *user, const u8 *image, size_t size, char *text, size_t text_size);
  void *describe_rom_user;
  i32 assist_limit;  // 1..1000, else 1
  i32 media_locked;
  const char *media_lock_note;
  i32 lock_flag;
  i32 offers_render_extra;
  i32 in_game_audio_only;
};

// ---- Entry points ----

enum : int {
  VEZODO_LAUNCHER_LAUNCH = 0,
  VEZODO_LAUNCHER_QUIT = 1,
  VEZODO_LAUNCHER_NOT_SHOWN = 2,  // self-test ran or the window failed to open
  VEZODO_LAUNCHER_LAUNCH_RELAUNCH = 3,
  VEZODO_LAUNCHER_LEFT = 4,  // left without handing settings back
};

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
