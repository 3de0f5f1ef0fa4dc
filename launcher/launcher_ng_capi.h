// The launcher's public C interface: the records that cross between the
// launcher and the desktop host, the game layer and the mods runtime, and the
// host's entry points into the launcher. Plain records of fixed-width fields
// and fixed text arrays, laid out in the order both sides rely on; every
// pointer member may be null and every int32 offer may be 0, which hides the
// feature that needs it. Texts are UTF-8 and stay owned by the caller.
#pragma once

#include "base/types.h"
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
// What a host's transfer-pak inspector writes into the record: the
// cartridge's title, a short description of its battery save and the save's
// identifier (NUL-terminated texts), and its colour kind (1 red, 2 blue,
// 3 yellow, 4 green; anything else shows the plain cartridge).
struct VezodoLauncherCTpakFields {
  char title[64];
  char save_info[48];
  char save_id[32];
  i32 cart_kind;
  i32 reserved;
};
static_assert(sizeof(VezodoLauncherCTpakFields) == sizeof(VezodoLauncherCTpakInfo));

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

// The records the service fills for the netplay pages; netplay_ui/
// netplay_service.h lays them out.
struct LobbyEntry;
struct LobbyMember;
struct OnlinePlayer;
struct ChatMessage;
struct AutomatchQueue;
struct MatchOffer;
struct ModPlanRow;
struct HostAddress;

// A negotiated match as the service hands it over: opaque to the launcher,
// valid when its first field is not 0, carried whole into the settings
// record's netplay_match block.
struct LaunchRecord {
  i32 valid;
  u8 body[244];
};
static_assert(sizeof(LaunchRecord) == 248);

// The host's netplay service, reached through the descriptor; this program
// supplies none. Every slot takes user_data first and may be null (the
// feature that needs it is hidden or skipped). Slot n sits at byte 8 * n, so
// a service built against this table keeps working when slots are added;
// reserved positions are never called. Out-records are zero-filled by the
// caller; texts returned are the service's and read at once.
struct VezodoLauncherCNetplayCallbacks {
  void *user_data;
  const char *(*lobby_server)(void *ud);                    // 1
  void (*set_lobby_server)(void *ud, const char *address);  // 2
  void (*connect)(void *ud);                                // 3
  i32 (*is_connected)(void *ud);                            // 4
  void (*poll)(void *ud);                                   // 5
  void (*set_player_name)(void *ud, const char *name);      // 6
  const char *(*default_player_name)(void *ud);             // 7
  void (*refresh_lobbies)(void *ud);                        // 8
  i32 (*lobby_count)(void *ud);                             // 9
  i32 (*lobby_get)(void *ud, i32 index, LobbyEntry *out);   // 10
  i32 (*local_address)(void *ud, char *out, i32 size);      // 11
  i32 (*public_address)(void *ud, char *out, i32 size);     // 12
  // 0 created, -4 port in use, else failed.
  i32 (*create_lobby)(void *ud, const char *name, const char *endpoint, const char *password,
                      const VezodoLauncherCSettings *settings, i32 lan, i32 max_players);  // 13
  // 0 joined, -2 wrong password, -3 no LAN lobby at that address, else failed.
  i32 (*join_lobby)(void *ud, const LobbyEntry *lobby, const char *password,
                    const char *bind_address);               // 14
  void (*leave_lobby)(void *ud, i32 reserved);               // 15
  i32 (*in_lobby)(void *ud);                                 // 16
  i32 (*is_host)(void *ud);                                  // 17
  i32 (*member_count)(void *ud);                             // 18
  i32 (*member_get)(void *ud, i32 index, LobbyMember *out);  // 19
  i32 (*move_member)(void *ud, i32 from, i32 to);            // 20, 0 done
  void *reserved_21, *reserved_22;
  void (*set_mods_ready)(void *ud, i32 ready);                            // 23
  i32 (*start_match)(void *ud, const VezodoLauncherCSettings *settings);  // 24, 0 started
  i32 (*launch_ready)(void *ud);                                          // 25
  void (*launch_taken)(void *ud);                                         // 26
  i32 (*take_launch)(void *ud, LaunchRecord *out);                        // 27
  i32 (*host_address_get)(void *ud, i32 index, HostAddress *out);         // 28
  void (*kick_member)(void *ud, i32 position);                            // 29
  const char *(*last_error)(void *ud);                                    // 30
  void (*clear_error)(void *ud);                                          // 31
  i32 (*input_delay)(void *ud);                                           // 32
  void (*set_input_delay)(void *ud, i32 frames);                          // 33
  i32 (*match_flag_a)(void *ud);                                          // 34
  void *reserved_35;
  i32 (*room_size)(void *ud);     // 36
  i32 (*match_flag_b)(void *ud);  // 37
  void *reserved_38;
  i32 (*rollback_enabled)(void *ud);                   // 39
  void (*set_rollback_enabled)(void *ud, i32 on);      // 40
  i32 (*input_prediction)(void *ud);                   // 41
  void (*set_input_prediction)(void *ud, i32 frames);  // 42
  i32 (*multitap_analog)(void *ud);                    // 43
  void (*set_multitap_analog)(void *ud, i32 on);       // 44
  i32 (*connection_pending)(void *ud);                 // 45
  void *reserved_46, *reserved_47, *reserved_48, *reserved_49;
  void (*cancel_mod_downloads)(void *ud);                               // 50
  i32 (*mod_downloads_progress)(void *ud);                              // 51
  i32 (*mod_transfer_error)(void *ud, char *out, i32 size);             // 52
  i32 (*lobby_types_offered)(void *ud);                                 // 53
  i32 (*lobby_type)(void *ud);                                          // 54
  void (*set_lobby_type)(void *ud, i32 type);                           // 55
  void (*mod_plan_changed)(void *ud);                                   // 56
  i32 (*mod_plan_count)(void *ud);                                      // 57
  i32 (*mod_plan_get)(void *ud, i32 index, ModPlanRow *out);            // 58
  i32 (*mods_unavailable)(void *ud);                                    // 59
  i32 (*download_missing_mods)(void *ud);                               // 60, 0 started
  i32 (*mod_downloads_supported)(void *ud);                             // 61
  i32 (*download_mod)(void *ud, i32 row);                               // 62: 0 started, -2 busy
  i32 (*mod_download_progress)(void *ud, i32 row);                      // 63: 0..99, -2 failed
  i32 (*request_seat)(void *ud, i32 position);                          // 64, 0 sent
  i32 (*request_swap)(void *ud, i32 position);                          // 65, 0 sent
  i32 (*incoming_swap)(void *ud, char *name, i32 size, i32 *position);  // 66
  void (*answer_swap)(void *ud, i32 accept);                            // 67
  i32 (*swap_state)(void *ud);                       // 68: 1 waiting, -1 declined, 2 done
  void (*dismiss_swap_result)(void *ud);             // 69
  i32 (*spectators_allowed)(void *ud);               // 70
  void (*set_spectators_allowed)(void *ud, i32 on);  // 71
  i32 (*spectators_enabled)(void *ud);               // 72
  i32 (*spectator_slots)(void *ud);                  // 73
  void *reserved_74, *reserved_75;
  i32 (*spectator_base)(void *ud, i32 reserved);                      // 76
  void (*set_memory_cards)(void *ud, i32 local_mode, i32 bring_own);  // 77
  i32 (*memory_cards_supported)(void *ud);                            // 78
  void (*allow_guest_card)(void *ud, i32 on);                         // 79
  i32 (*lobby_chat_send)(void *ud, const char *text);                 // 80, 0 sent
  i32 (*lobby_chat_count)(void *ud);                                  // 81
  i32 (*lobby_chat_get)(void *ud, i32 index, ChatMessage *out);       // 82
  i32 (*host_may_spectate)(void *ud);                                 // 83
  i32 (*players_online_count)(void *ud);                              // 84
  i32 (*player_online_get)(void *ud, i32 index, OnlinePlayer *out);   // 85
  i32 (*server_chat_send)(void *ud, const char *text);                // 86, 0 sent
  i32 (*server_chat_count)(void *ud);                                 // 87
  i32 (*server_chat_get)(void *ud, i32 index, ChatMessage *out);      // 88
  i32 (*name_rejected)(void *ud, const char *name);                   // 89
  i32 (*sign_in_available)(void *ud);                                 // 90
  i32 (*start_sign_in)(void *ud);                                     // 91, 0 started
  i32 (*sign_in_state)(void *ud);                                     // 92: 1 busy, 2 in, 3 failed
  const char *(*account_name)(void *ud);                              // 93
  const char *(*account_handle)(void *ud);                            // 94
  const char *(*sign_in_error)(void *ud);                             // 95
  void (*sign_out)(void *ud);                                         // 96
  i32 (*set_display_name)(void *ud, const char *name);                // 97, 0 accepted
  i32 (*report_messages)(void *ud, const char **message_ids, i32 count, const char *reason,
                         const char *note);                              // 98, 0 sent
  void (*set_blocked_accounts)(void *ud, const char *ids);               // 99: ids joined by ';'
  void (*set_browse_scope)(void *ud, i32 scope);                         // 100: 1 LAN, 2 server
  i32 (*automatch_available)(void *ud);                                  // 101
  i32 (*automatch_queue_count)(void *ud);                                // 102
  i32 (*automatch_queue_get)(void *ud, i32 index, AutomatchQueue *out);  // 103
  i32 (*automatch_join)(void *ud, const char *queue_id);                 // 104, 0 queued
  void (*automatch_leave)(void *ud);                                     // 105
  i32 (*automatch_state)(void *ud);                   // 106: 1 queued, 2 offered, 3 accepted
  i32 (*automatch_wait_seconds)(void *ud);            // 107
  i32 (*automatch_waiting)(void *ud);                 // 108
  i32 (*match_offer_get)(void *ud, MatchOffer *out);  // 109
  void (*answer_match_offer)(void *ud, i32 accept);   // 110
  const char *(*matchmaking_error)(void *ud);         // 111
  i32 (*connection_type_count)(void *ud);             // 112
  const char *(*connection_type_get)(void *ud, i32 index, i32 *id);  // 113
  i32 (*connection_type)(void *ud);                                  // 114
  void (*set_connection_type)(void *ud, i32 id);                     // 115
  i32 (*room_capacity)(void *ud, i32 lan, i32 players);              // 116
  // Below 0 no change, else whether rollback stays enabled.
  i32 (*set_room_size)(void *ud, i32 players);  // 117
  // 0 accepted; otherwise a refusal, with the reason in error (size 512).
  i32 (*accept_launch_record)(void *ud, const char *record, char *error, i32 error_size);  // 118
  void *reserved_119;
  void (*network_switch_a)(void *ud, i32 on);           // 120
  i32 (*relay_status)(void *ud, char *out, i32 size);   // 121
  void (*set_local_ready)(void *ud, i32 ready);         // 122
  i32 (*relay_endpoint_found)(void *ud, i32 reserved);  // 123
  void (*network_switch_b)(void *ud, i32 on);           // 124
};
static_assert(sizeof(VezodoLauncherCNetplayCallbacks) == 125 * 8);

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
  i32 offers_skip_fmv;  // the "Skip FMVs" row of the display settings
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
  // How the host will run a picked file (VEZODO_ROM_ROUTE_*), with its reason
  // for the verdict line; null, or 0 from it, leaves the launcher's own
  // verdict.
  i32 (*judge_rom)(void *user, const char *path, char *reason, size_t reason_size);
  void *judge_rom_user;
  i32 assist_limit;  // 1..1000, else 1
  i32 media_locked;
  const char *media_lock_note;
  i32 lock_flag;
  i32 offers_render_extra;
  i32 in_game_audio_only;
  i32 bindings_hidden;      // the controller page shows no binding table
  i32 quick_mods_in_saves;  // the memory-card saves panel adds the Quick Mods cell
  // First-run setup: the preparation step's texts (null or empty for the
  // defaults), whether it works on the selected game file instead of asking
  // for a raw dump, and the pages the setup wizard links to (no link is drawn
  // for an empty address; only http and https addresses are opened).
  const char *prepare_title;
  const char *prepare_note;
  const char *prepare_button_label;
  i32 prepare_uses_selection;
  const char *toolchain_repo_name;
  const char *toolchain_project_url;
  const char *toolchain_releases_url;
  const char *disc_dump_tool_url;
  // The host's own filter for the game file, used when the count is at least 1.
  const char *const *rom_patterns;
  i32 rom_pattern_count;
  const char *rom_pattern_desc;
  // The host's pictures and notes: the box art (null or empty: the launcher's
  // own "assets/img/boxart.tga"), the folder holding a folder of cover
  // pictures per game (null or empty: "artwork" beside the program), the note
  // under the online player name, and the MSU-1 help behind the "(?)" marker
  // (null or empty: no marker).
  const char *boxart_path;
  const char *artwork_dir;
  const char *identity_note;
  const char *msu1_help;
  // Rows the host has no use for: "Linear filtering" (its picture is never
  // filtered that way) and "Sample rate" (its audio rate is not the player's).
  i32 hide_linear_filter;
  i32 hide_sample_rate;
  // The battery save of the file PLAY would start, at the path that run
  // reads and writes, into out (1); 0 when the file does not play. Null:
  // save_path stands for every file.
  i32 (*battery_save_path)(void *user, const char *rom_path, char *out, size_t out_size);
  void *battery_save_user;
  // The folder every battery save lies in (null or empty: none named): an
  // Import makes the folders from it down to the save's on a fresh install,
  // never one outside it.
  const char *save_root;
  // The host's [KeyMap] defaults put the save-state browser on F7 and rewind
  // on F8 (slots 7 and 8 then load on F11 and F12): the launcher reads the
  // game's key map with the defaults the game uses.
  i32 state_menu_defaults;
};

// What judge_rom answers.
enum : i32 {
  VEZODO_ROM_ROUTE_DEFAULT = 0,  // no opinion: the launcher's own verdict
  VEZODO_ROM_ROUTE_GAME = 1,     // the game's image: plays with the game's own layer
  VEZODO_ROM_ROUTE_PLAIN = 2,    // another ROM: plays as a plain ROM
  VEZODO_ROM_ROUTE_REFUSED = 3,  // a copy of the game that fails its check
  VEZODO_ROM_ROUTE_NOT_ROM = 4,  // no ROM image at all
};

// ---- Results of a launcher run (launcher_ui/launcher_entry.h) ----

enum : int {
  VEZODO_LAUNCHER_LAUNCH = 0,
  VEZODO_LAUNCHER_QUIT = 1,
  VEZODO_LAUNCHER_NOT_SHOWN = 2,  // self-test ran or the window failed to open
  VEZODO_LAUNCHER_LAUNCH_RELAUNCH = 3,
  VEZODO_LAUNCHER_LEFT = 4,  // left without handing settings back
};
