// The launcher's whole state in one plain record, the console profiles that
// decide which of its paths run, and the model operations. The screens read
// the record directly and change it only through the launcher_model_
// functions. One model exists per launcher run; it lives on the entry point's
// stack and is touched by the UI thread only (the background job slot writes
// its own record, never the model).
#pragma once

#include <climits>

#include "base/types.h"
#include "launcher/launcher_ng_capi.h"

// ---- Console profiles ----

struct LauncherButtonRow {
  const char *name;
  i32 index;
};

struct LauncherPadKind {
  i32 kind;
  const char *name;
  i32 button_count;
};

struct LauncherPanel {
  const char *name;
  i32 shown;
};

struct LauncherSystemProfile {
  const char *id;
  const char *platform_name;
  const char *alt_id;
  const char *media_noun;
  const LauncherButtonRow *buttons;
  i32 button_count;
  const char *pad_image;
  const char *pad_image_analog;
  const char *pad_image_digital;
  i32 max_players;
  i32 pad_flag;
  i32 pad_style;
  const LauncherPadKind *pad_kinds;
  i32 pad_kind_count;
  i32 pad_kind_flag;
  const i32 *button_groups;
  i32 group_count;
  i32 group_size;
  i32 tpak;
  i32 save_panel;
  i32 save_variant;
  i32 memcards;
  i32 page_switches[21];
  i32 has_ws_cells;
  i32 disc_media;
  i32 selection_switch;
  u32 hotkey_mask;
  // The rate the console's core always renders its audio at (0: the player
  // picks one).
  i32 fixed_sample_rate;
  const LauncherPanel *dashboard_panels;
  i32 dashboard_panel_count;
  const LauncherPanel *settings_panels;
  i32 settings_panel_count;
  const LauncherPanel *controller_panels;
  i32 controller_panel_count;
  const char *const *screen_kinds;
  i32 screen_kind_count;
  const char *const *file_patterns;
  i32 file_pattern_count;
  const char *picker_description;
  const char *const *renderer_names;  // a pair, or null
  i32 audio_switch;
  const char *brand_image;
  const char *wordmark_image;
  // The binding table: key bindings per button (0 counts as 1), whether a
  // gamepad column exists, and an optional grid (button indices column by
  // column, layout_cols x layout_rows).
  i32 bind_slots;
  i32 has_pad_table;
  const i32 *layout_order;
  i32 layout_cols, layout_rows;
};

extern const LauncherSystemProfile kSystemProfileSnes, kSystemProfilePsx, kSystemProfileN64,
    kSystemProfileGba, kSystemProfileNes, kSystemProfileGenesis, kSystemProfileGb,
    kSystemProfileGbc, kSystemProfileNds, kSystemProfile_vb, kSystemProfile_smsgg;

// ---- Model ----

enum : i32 {
  LM_VERDICT_NONE = 0,
  LM_VERDICT_VERIFIED = 1,
  LM_VERDICT_UNVERIFIED = 2,
  LM_VERDICT_WRONG = 3,
  LM_VERDICT_UNRECOGNIZED = 4,
  LM_VERDICT_ARCHIVE = 5,
  LM_VERDICT_UNREADABLE = 6,
  LM_VERDICT_PLAIN = 7,    // the host plays it as a plain ROM
  LM_VERDICT_NOT_ROM = 8,  // the host says it is no ROM image
};

constexpr int kLauncherPlayers = 8;
constexpr int kLauncherButtons = 24;
constexpr int kLauncherHotkeys = 18;
constexpr int kLauncherCameraKeys = 12;
constexpr int kLauncherMaxDiscs = 8;

struct LauncherModel {
  // 1. Identity and capabilities: the host's descriptor, held whole so that a
  // field the host gains reaches the screens without an edit here. It is the
  // host's record with these values settled once by launcher_model_init:
  //  - offers and other switches are 0 or 1;
  //  - a list's count is 0 when its list is null; known dumps, texture
  //    filters and game-file patterns are dropped whole unless every part is
  //    given with a positive count;
  //  - the disc set keeps only its leading rows that name a file (at most 8;
  //    none drops the set); the netplay room list stays only with netplay
  //    enabled, at most 16 rows;
  //  - default_pad_mode 0..2, pak_ports 0..4, assist_count 0..8, assist_min
  //    2 when below 1, assist_max at least assist_min, assist_limit 1..1000
  //    (else 1);
  //  - the disc-prepare, rebuild, firmware-prepare and toolchain members are
  //    cleared outside setup mode;
  //  - in_game_audio_only is a switch; media_locked stays the host's request
  //    (the lock in force is the model's media_locked, block 6).
  // The screens read it as m->desc.field; nothing changes it after init.
  VezodoLauncherCDescriptor desc;
  // What the model keeps apart from the record, because it changes the
  // host's value rather than settling it: texts copied into the model's own
  // arrays (never null; the title "Unknown Game" when the host gives none; a
  // path too long to hold is left empty rather than cut, and a password save
  // path left out takes the password text path with it),
  // the digest lists' counts as i32 capped at 64, and a save offer that
  // follows from the save path.
  char title[128];
  char region_label[64];
  char platform_name[64];
  char rom_cache_name[PATH_MAX];  // "rom.cfg" when empty; any full path the host names fits
  char msu1_patch_path[512];
  char save_path[512];  // follows the chosen file when the host names a save per file
  char password_text_path[512];
  char password_save_path[512];
  char patch_cache_dir[512];
  char patch_expected_sha1[41];
  char boxart_path[512];
  char artwork_dir[512];
  // The host's wordings for the MSU-1 offer (screen_text_a) and the password
  // row (caption screen_text_b, name screen_text_c); empty when it gives none.
  char msu1_offer_text[512];
  char password_caption[64];
  char password_name[64];
  // Host switches only the screens read: the aspect choices are experimental
  // (reserved_offer); the paks have a dashboard panel of their own, so the
  // controller panel draws none (offers_controller_option).
  i32 aspect_experimental;
  i32 pak_panel_separate;
  i32 offers_save;
  const u8 (*expected_sha256)[32];
  i32 expected_sha256_count;
  const char *const *accepted_sha1;
  i32 accepted_sha1_count;
  i32 rom_route;  // the host's VEZODO_ROM_ROUTE_* for the selected file, 0 without

  // 2. Derived members.
  i32 player_count;  // 1..8, then at most the console profile's
  i32 netplay_enabled;
  i32 netplay_activity_reported;
  i32 assist_chord_button;  // 0-based, -1 none
  i32 default_assist_keys[8];
  i32 default_assist_pads[8];
  char media_noun[16];
  i32 quick_mods_offered;

  // 3. Console profile in force.
  const LauncherSystemProfile *system_profile;

  // 4. ROM selection (the game file and its verdict).
  i32 rom_selected;
  char rom_path[512];
  char rom_display_name[128];
  char rom_size_text[48];
  char rom_sha256_hex[65];
  char rom_sha1_hex[41];
  char rom_crc32_hex[9];
  i32 crc32_matched, sha256_matched, sha1_matched;
  i32 rom_verdict;
  char rom_identified_as[128];
  char rom_detail[1024];
  char status_text[256];
  // ROM patch (prepared file and digest, status line).
  char rom_patch_status[256];
  char prepared_rom_path[512];
  char prepared_sha1[41];
  // MSU-1 patch offer.
  i32 msu1_offer_pending;
  i32 msu1_offer_answered;
  // Disc set and disc identification.
  i32 disc_selected;
  char disc_paths[kLauncherMaxDiscs][512];
  char disc_label_text[kLauncherMaxDiscs][32];
  char disc_serial[16];
  char disc_region[8];
  i32 disc_header_ok, disc_status, disc_track_count, disc_tracks_ok;
  char disc_identity[65];
  char disc_message[160];
  i32 disc_sbi_state;
  // The serial the host's identify hook gave the selected disc (empty when
  // unidentified), and why that disc is unfit for netplay (empty when fit or
  // when the host says nothing).
  char media_id[16];
  char netplay_disc_text[160];
  // The last chosen game file failed verification, and its name.
  i32 rom_rejected;
  char rom_rejected_name[128];
  i32 media_handed_off;
  // Firmware image.
  i32 bios_ok, bios_warning, bios_needs_rebuild, bios_built_in;
  char bios_status_text[256];
  i32 bios_unusable_notice, bios_confirm_open;
  char bios_candidate_path[512];
  i32 bios_change_pending;
  char bios_previous_path[512];
  i32 bios_play_prompt_open;
  // Background job and setup.
  i32 job_running;
  float job_pulse;
  float job_fraction;
  char job_title[128];
  char job_detail[256];
  i32 build_done;
  char rebuilt_exe_path[512];
  i32 setup_open, setup_step, setup_reopen;
  i32 toolchain_auto_download, toolchain_ready, toolchain_update_available,
      toolchain_update_skipped;
  char toolchain_current_version[64];
  char toolchain_wanted_version[64];
  char toolchain_status_text[256];
  char toolchain_zip_path[512];
  i32 confirm_playback_optimize, confirm_movie_timing;
  // Memory cards and transfer paks.
  u16 memcard_used_mask[2];
  i32 memcard_valid[2], memcard_inspected[2], memcard_new[2];
  VezodoLauncherCTpakInfo tpak_info[4];
  i32 tpak_inspected[4];
  // Leave without handing the settings back (exit code 2 with it).
  i32 leave_without_handback;

  // 5. Password shown.
  char password[128];

  // 6. Media lock in force (taken from the descriptor once the start file is
  // selected; its note and the audio-only switch are read from desc).
  i32 media_locked;

  // 7, 8. Live settings and the host's defaults.
  VezodoLauncherCSettings settings;
  VezodoLauncherCSettings defaults;
  i32 has_defaults;
  i32 restore_defaults_confirm;

  // 9. SNES binding paths apply.
  i32 snes_binds;

  // 10. View, exit and wizard.
  i32 view;
  i32 exit_code;  // 0 running, 1 launch, 2 quit, 3 launch and relaunch
  i32 skip_confirm_open;

  // Mods pages: the feature and package shown in the detail panes, the
  // search text both pages share and the page shown (0 features, 1 installed
  // packages).
  i32 mod_feature_selected, mod_package_selected, mods_page;
  char mod_search[96];

  // 11. Netplay page state.
  char np_nickname[64];
  char np_status[256];
  char np_lobby_name[96];
  char np_lobby_text[96];
  char np_host_address[64];
  char np_port[16];
  char np_direct_address[64];
  i32 np_seats;
  i32 np_count_b;
  i32 np_option;
  i32 np_lobby_browser;
  i32 np_lobby_seats;
  // The netplay pages' own state (netplay_ui/). Where the fields above serve
  // the pages they keep their names: np_host_address is the advertised
  // address, np_direct_address the Join Direct host, np_seats the hosted
  // room's player count, np_count_b the prediction window, np_option the
  // rollback switch and np_lobby_browser the browser's "started" flag; the
  // saved nickname is settings.nickname.
  i32 np_mode;  // 1 LAN and direct, 2 online
  i32 np_selected_lobby;
  char np_name_edit[64];
  u8 np_name_modal_open, np_name_asked;
  char np_name_error[128];
  char np_lobby_name_error[128];
  u8 np_host_modal_open, np_join_password_open, np_moderation_open, np_report_open;
  char np_report_message_id[40];
  char np_report_name[64];
  i32 np_report_reason;
  char np_report_note[512];
  char np_report_error[160];
  u8 np_lobby_is_lan;
  char np_lobby_url[256];
  char np_lobby_password[64];
  char np_join_port[16];
  char np_join_password[64];
  char np_preferred_address[64];
  i32 np_address_count;
  char np_addresses[8][2][64];  // address, label
  char np_lobby_endpoint[96];
  u8 np_host_lan, np_join_direct_open, np_match_found_shown, np_automatch_open;
  u8 np_settings_open, np_mods_open;
  u8 np_network_settings_open;
  i32 np_input_delay;  // frames, default 6
  u8 np_manual_delay;
  u8 np_manual_prediction;
  char np_public_address[64];
  u8 np_public_address_fetched, np_match_flag_a, np_match_flag_b;
  char np_relay_status[200];
  i32 np_room_seats;
  char np_lobby_chat_input[256];
  char np_server_chat_input[256];
  i32 np_lobby_chat_seen, np_server_chat_seen;
  u8 np_lobby_chat_refocus, np_server_chat_refocus;
  // Mods a guest asked to fetch from the host wait here for the player's
  // confirmation: -1 every missing mod, a plan row, or -2 none.
  i32 np_download_confirm_row;

  // 12. Players, capture state and labels.
  i32 config_player;
  i32 pad_instance[kLauncherPlayers];
  char pad_name[kLauncherPlayers][64];
  i32 capture_active, capture_index, capture_slot, capture_pad, capture_assist;
  i32 map_all_active, map_all_on_pad, map_all_step;
  // The next pad input is taken only once the player's pad is back at rest
  // (the click or the previous step may still hold a button or a stick).
  i32 capture_wait_release;
  // A mouse button may bind the action (player key captures; not assist).
  i32 capture_mouse;
  // Why the last input of a capture was refused ("" when none): shown under
  // the table until the next capture starts.
  char capture_note[160];
  i32 hk_capture_active, hk_capture_index;
  i32 camera_capture_active, camera_capture_index;
  i32 zapper_mouse, zapper_crosshair;
  char key_labels[kLauncherPlayers][kLauncherButtons][32];
  char key2_labels[kLauncherPlayers][kLauncherButtons][32];
  char pad_labels[kLauncherPlayers][kLauncherButtons][32];
  char camera_labels[kLauncherCameraKeys][32];
  char hotkey_labels[kLauncherHotkeys][64];
  // The relaunch executable named by the job slot (exit code 3).
  char relaunch_exe[512];
};

// ---- Initialisation (model record and profiles) ----
void launcher_model_init(LauncherModel *m, const VezodoLauncherCSettings *settings,
                         const VezodoLauncherCDescriptor *desc, const char *rom_path);
const LauncherSystemProfile *launcher_profile_for_platform(const char *name,
                                                           const VezodoLauncherCDescriptor *desc);
void launcher_model_toggle_zapper_mouse(LauncherModel *m);
void launcher_model_toggle_zapper_crosshair(LauncherModel *m);

// ---- ROM selection and identification ----
void launcher_model_set_rom(LauncherModel *m, const char *path);
int launcher_model_rom_headline(const LauncherModel *m, char *buf, size_t size);
int launcher_model_rom_report(const LauncherModel *m, char *buf, size_t size);
bool launcher_model_rom_has_fingerprint(const LauncherModel *m);
const char *launcher_model_rom_path(const LauncherModel *m);
const char *launcher_model_effective_rom_path(const LauncherModel *m);
bool launcher_model_rom_verified(const LauncherModel *m);
// Whether the selected file may start: verified when the descriptor names an
// identity to check against, else any selected file that could be sized; a
// file the host plays as a plain ROM may, one the host refuses may not.
bool launcher_model_rom_playable(const LauncherModel *m);
void launcher_model_commit(LauncherModel *m, VezodoLauncherCSettings *out);

// ---- Settings view operations ----
void launcher_model_set_view(LauncherModel *m, int view);
void launcher_model_open_config(LauncherModel *m, int player);
const char *launcher_view_name(int index);
bool launcher_model_can_restore_defaults(const LauncherModel *m);
void launcher_model_request_restore_defaults(LauncherModel *m);
void launcher_model_restore_defaults(LauncherModel *m);
void launcher_model_cancel_restore_defaults(LauncherModel *m);
void launcher_model_cycle_scale(LauncherModel *m);
void launcher_model_set_scale(LauncherModel *m, int scale);
const char *launcher_model_scale_label(const LauncherModel *m);
void launcher_model_cycle_fullscreen(LauncherModel *m);
void launcher_model_set_fullscreen(LauncherModel *m, int mode);
void launcher_model_toggle_fullscreen(LauncherModel *m);
const char *launcher_model_fullscreen_label(const LauncherModel *m);
void launcher_model_toggle_filter(LauncherModel *m);
void launcher_model_cycle_scaling_filter(LauncherModel *m);
const char *launcher_model_scaling_filter_label(const LauncherModel *m);
void launcher_model_toggle_affine_filter(LauncherModel *m);
void launcher_model_toggle_frame_blend(LauncherModel *m);
void launcher_model_set_run_ahead(LauncherModel *m, int frames);
void launcher_model_toggle_widescreen(LauncherModel *m);
void launcher_model_toggle_adaptive_view(LauncherModel *m);
void launcher_model_cycle_view_mode(LauncherModel *m);
const char *launcher_model_view_mode_label(const LauncherModel *m);
void launcher_model_cycle_display_layout(LauncherModel *m);
const char *launcher_model_display_layout_label(const LauncherModel *m);
void launcher_model_ws_cells_delta(LauncherModel *m, int delta);
const char *launcher_model_ws_cells_label(const LauncherModel *m);
void launcher_model_cycle_aspect(LauncherModel *m);
const char *launcher_model_aspect_label(const LauncherModel *m);
bool launcher_model_aspect_offered(const LauncherModel *m, int index);
void launcher_model_cycle_freq(LauncherModel *m);
const char *launcher_model_freq_label(const LauncherModel *m);
void launcher_model_volume_delta(LauncherModel *m, int delta);
void launcher_model_cycle_window_size(LauncherModel *m);
const char *launcher_model_window_size_label(const LauncherModel *m);
bool launcher_model_renderer_offered(const LauncherModel *m);
int launcher_model_renderer_count(const LauncherModel *m);
const char *launcher_model_renderer_label_at(const LauncherModel *m, int index);
const char *launcher_model_renderer_label(const LauncherModel *m);
const char *launcher_model_renderer_note(const LauncherModel *m);
const char *launcher_model_renderer_id(const LauncherModel *m);
void launcher_model_set_renderer(LauncherModel *m, int index);
void launcher_model_toggle_renderer(LauncherModel *m);
void launcher_model_set_renderer_id(LauncherModel *m, const char *id);
void launcher_model_apply_renderer_settings(LauncherModel *m);
void launcher_model_set_vsync(LauncherModel *m, int mode);
void launcher_model_cycle_vsync(LauncherModel *m);
void launcher_model_toggle_vsync(LauncherModel *m);
const char *launcher_model_vsync_label(const LauncherModel *m);
const char *launcher_model_vsync_forced_off_by(const LauncherModel *m);
void launcher_model_cycle_supersampling(LauncherModel *m);
const char *launcher_model_supersampling_label(const LauncherModel *m);
bool launcher_model_render_pipeline_offered(const LauncherModel *m);
bool launcher_model_render_pipeline_children_enabled(const LauncherModel *m);
bool launcher_model_internal_resolution_offered(const LauncherModel *m);
int launcher_model_internal_resolution_count(const LauncherModel *m);
const char *launcher_model_internal_resolution_note(const LauncherModel *m);
const char *launcher_model_internal_resolution_label_at(const LauncherModel *m, int index);
int launcher_model_internal_resolution_index(const LauncherModel *m);
const char *launcher_model_internal_resolution_label(const LauncherModel *m);
void launcher_model_set_internal_resolution(LauncherModel *m, int index);
void launcher_model_apply_internal_resolution_settings(LauncherModel *m);
void launcher_model_cycle_aa(LauncherModel *m);
const char *launcher_model_aa_label(const LauncherModel *m);
int launcher_model_normalize_texture_filter(const LauncherModel *m, int value);
int launcher_model_toggle_texture_filter(LauncherModel *m);
const char *launcher_model_texture_filter_label(const LauncherModel *m);
void launcher_model_cycle_fmv_filter(LauncherModel *m);
const char *launcher_model_fmv_filter_label(const LauncherModel *m);
void launcher_model_set_shader_path(LauncherModel *m, const char *path);
void launcher_model_clear_shader_path(LauncherModel *m);
void launcher_model_cycle_screen_kind(LauncherModel *m);
void launcher_model_set_screen_kind(LauncherModel *m, int index);
int launcher_model_screen_kind_count(const LauncherModel *m);
const char *launcher_model_screen_kind_name(const LauncherModel *m, int index);
const char *launcher_model_screen_kind_label(const LauncherModel *m);
void launcher_model_toggle_scanlines(LauncherModel *m);
void launcher_model_set_scanline_strength_pct(LauncherModel *m, int pct);
int launcher_model_scanline_strength_pct(const LauncherModel *m);
int launcher_model_toggle_frame_interp(LauncherModel *m);
void launcher_model_cycle_interp_fps(LauncherModel *m);
const char *launcher_model_interp_fps_label(const LauncherModel *m);
void launcher_model_toggle_spu_hq(LauncherModel *m);
void launcher_model_toggle_rewind_enabled(LauncherModel *m);
void launcher_model_cycle_rewind_depth(LauncherModel *m);
const char *launcher_model_rewind_depth_label(const LauncherModel *m);
void launcher_model_cycle_rewind_interval(LauncherModel *m);
const char *launcher_model_rewind_interval_label(const LauncherModel *m);
int launcher_model_toggle_skip_fmv(LauncherModel *m);
int launcher_model_toggle_turbo_loads(LauncherModel *m);
void launcher_model_cycle_language(LauncherModel *m);
const char *launcher_model_language_label(const LauncherModel *m);
void launcher_model_cycle_deadzone_pct(LauncherModel *m);
const char *launcher_model_deadzone_pct_label(const LauncherModel *m);
typedef void (*LauncherCycleOp)(LauncherModel *m);
typedef const char *(*LauncherLabelOp)(const LauncherModel *m);
int launcher_model_each_cycle_label(const LauncherModel *m, LauncherCycleOp cycle,
                                    LauncherLabelOp label,
                                    void (*callback)(const char *label, void *user), void *user);

// ---- Player input settings and capture ----
int launcher_model_cycle_player_src(LauncherModel *m, int player);
void launcher_model_set_source(LauncherModel *m, int player, int source, int pad_index,
                               const char *name, const char *guid);
void launcher_model_set_pad_mode(LauncherModel *m, int player, int mode);
int launcher_model_active_button_count(const LauncherModel *m, int player);
void launcher_model_deadzone_delta(LauncherModel *m, int player, int delta);
void launcher_model_set_deadzone(LauncherModel *m, int player, int value);
const char *launcher_model_player_src_label(const LauncherModel *m, int player);
void launcher_model_set_mouse_source(LauncherModel *m, int enabled);
void launcher_model_set_mouse_sensitivity(LauncherModel *m, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel *m);
void launcher_model_toggle_mouse_invert_y(LauncherModel *m);
void launcher_model_set_mouse_bind(LauncherModel *m, int index, int value);
void launcher_model_set_gyro_sensitivity(LauncherModel *m, float value);
void launcher_model_request_skip_toggle(LauncherModel *m);
void launcher_model_skip_confirm(LauncherModel *m);
void launcher_model_skip_cancel(LauncherModel *m);
int launcher_model_begin_capture(LauncherModel *m, int button);
int launcher_model_begin_capture_slot(LauncherModel *m, int button, int slot);
int launcher_model_begin_pad_capture(LauncherModel *m, int button);
void launcher_model_begin_map_all(LauncherModel *m);
void launcher_model_map_all_advance(LauncherModel *m);
void launcher_model_begin_assist_capture(LauncherModel *m, int entry, int pad);
void launcher_model_set_captured_key(LauncherModel *m, int code);
void launcher_model_set_captured_pad(LauncherModel *m, int code);
void launcher_model_cancel_capture(LauncherModel *m);
void launcher_model_set_capture_wait_release(LauncherModel *m, bool wait);
// Says why an input was refused; the capture goes on.
void launcher_model_set_capture_note(LauncherModel *m, const char *text);
void launcher_model_begin_hk_capture(LauncherModel *m, int index);
void launcher_model_cancel_hk_capture(LauncherModel *m);
void launcher_model_begin_camera_capture(LauncherModel *m, int index);
void launcher_model_cancel_camera_capture(LauncherModel *m);
int launcher_model_assist_pad_button_capture_binding(const LauncherModel *m, int entry, int button);
void launcher_model_reset_player_bindings(LauncherModel *m, int player);
void launcher_model_reset_assist_bindings(LauncherModel *m);
const char *launcher_button_name(int index);
const char *launcher_hotkey_name(int index);
const char *launcher_model_relay_error_text(const char *code, int flag);

// ---- Console extras ----
void launcher_model_set_memcard_path(LauncherModel *m, int slot, const char *path);
void launcher_model_new_memcard(LauncherModel *m, int slot, const char *path);
u32 launcher_model_memcard_blocks_used(const LauncherModel *m, int slot);
void launcher_model_toggle_memcard(LauncherModel *m, int slot);
bool launcher_model_multitap_available(const LauncherModel *m);
bool launcher_model_multitap_enabled(const LauncherModel *m);
void launcher_model_toggle_multitap(LauncherModel *m);
bool launcher_model_multitap_analog_available(const LauncherModel *m);
bool launcher_model_multitap_analog_enabled(const LauncherModel *m);
void launcher_model_toggle_multitap_analog(LauncherModel *m);
int launcher_model_visible_player_count(const LauncherModel *m);
int launcher_model_netplay_room_max_players(const LauncherModel *m, int flag);
bool launcher_model_virtual_stylus_available(const LauncherModel *m);
bool launcher_model_virtual_stylus_enabled(const LauncherModel *m);
void launcher_model_toggle_virtual_stylus(LauncherModel *m);
int launcher_model_pak_ports(const LauncherModel *m);
void launcher_model_set_tpak_rom(LauncherModel *m, int port, const char *path);
void launcher_model_set_tpak_save(LauncherModel *m, int port, const char *path);
void launcher_model_clear_tpak(LauncherModel *m, int port);
bool launcher_model_tpak_enabled(const LauncherModel *m, int port);
void launcher_model_toggle_tpak(LauncherModel *m, int port);
void launcher_model_set_audio_device(LauncherModel *m, const char *name);
const char *launcher_model_audio_device_label(const LauncherModel *m);
// The battery save at save_path: the save of the file PLAY would start when
// the host names one per file (none while no such file is chosen), else the
// host's one save. False with the reason in status_text when the import
// could not be made safely; the previous save stays whole.
bool launcher_model_import_sram(LauncherModel *m, const char *path);
bool launcher_model_clear_sram(LauncherModel *m);
void launcher_model_toggle_msu1(LauncherModel *m);
void launcher_model_set_msu1_dir(LauncherModel *m, const char *dir);
void launcher_model_set_solar_zip(LauncherModel *m, const char *text);
void launcher_model_set_solar_country(LauncherModel *m, const char *text);
void launcher_model_set_solar_source(LauncherModel *m, int value);
void launcher_model_set_solar_manual_step(LauncherModel *m, int value);
void launcher_model_set_solar_full_sun(LauncherModel *m, int value);
void launcher_model_toggle_integer_scale(LauncherModel *m);
void launcher_model_toggle_hdpack(LauncherModel *m);
void launcher_model_set_hdpack_dir(LauncherModel *m, const char *dir);

// ---- Gating predicates of the launch and setup ----
bool launcher_model_can_launch(const LauncherModel *m);
bool launcher_model_can_open_mods(const LauncherModel *m);

// ---- Disc sets and firmware images ----
int launcher_model_disc_count(const LauncherModel *m);
int launcher_model_disc_selected(const LauncherModel *m);
int launcher_model_disc_number(const LauncherModel *m, int i);
const char *launcher_model_disc_label(LauncherModel *m, int i);
const char *launcher_model_disc_path(const LauncherModel *m, int i);
const char *launcher_model_disc_suggested_name(const LauncherModel *m, int i);
bool launcher_model_disc_ready(const LauncherModel *m, int i);
int launcher_model_discs_ready_count(const LauncherModel *m);
void launcher_model_select_disc(LauncherModel *m, int i);
void launcher_model_set_disc_path(LauncherModel *m, int i, const char *path);
int launcher_model_autofill_sibling_discs(LauncherModel *m);
void launcher_model_refresh_bios_status(LauncherModel *m);
void launcher_model_set_bios_path(LauncherModel *m, const char *path);
void launcher_model_request_bios_path(LauncherModel *m, const char *path);
void launcher_model_bios_confirm_accept(LauncherModel *m);
void launcher_model_bios_confirm_cancel(LauncherModel *m);
bool launcher_model_bios_applies(const LauncherModel *m);
bool launcher_model_bios_missing(const LauncherModel *m);
bool launcher_model_bios_blocks_play(const LauncherModel *m);
void launcher_model_bios_play_prompt(LauncherModel *m);
void launcher_model_bios_play_cancel(LauncherModel *m);
void launcher_model_bios_play_use_openbios(LauncherModel *m);
void launcher_model_bios_play_generate(LauncherModel *m);
bool launcher_model_setup_needs_bios_regen(const LauncherModel *m);
bool launcher_model_bios_prepare_available(const LauncherModel *m);
const char *launcher_model_bios_prepare_title(const LauncherModel *m);
const char *launcher_model_bios_prepare_note(const LauncherModel *m);
const char *launcher_model_bios_prepare_button(const LauncherModel *m);
const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *m);
bool launcher_model_can_start_bios_regen(const LauncherModel *m);
void launcher_model_setup_start_bios_regen(LauncherModel *m);

// ---- Background job slot and setup gating ----
void launcher_model_start_prepare_disc(LauncherModel *m, const char *path);
void launcher_model_start_rebuild(LauncherModel *m);
void launcher_model_begin_rebuild_locked(LauncherModel *m);
void launcher_model_request_pgo_optimize(LauncherModel *m);
void launcher_model_pgo_confirm_cancel(LauncherModel *m);
void launcher_model_pgo_confirm_accept(LauncherModel *m);
void launcher_model_request_fmv_timing_optimize(LauncherModel *m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel *m);
void launcher_model_fmv_timing_confirm_accept(LauncherModel *m);
void launcher_model_begin_bios_prepare(LauncherModel *m);
bool launcher_model_can_advance_toolchain(const LauncherModel *m);
void launcher_model_skip_toolchain_update(LauncherModel *m);
void launcher_model_start_ensure_toolchain(LauncherModel *m);
void launcher_model_poll_prepare_disc(LauncherModel *m);
// Waits for a job this model started and takes it over; the model's owner
// calls it before the model goes away, so no worker outlives its model.
void launcher_model_finish_jobs(LauncherModel *m);
bool launcher_model_setup_media_confirm_only(const LauncherModel *m);
bool launcher_model_can_finish_setup(const LauncherModel *m);
void launcher_model_finish_setup(LauncherModel *m);
// Opens the setup wizard again (the disabled PLAY button's click) when the
// host offers first-run setup; otherwise nothing.
void launcher_model_request_setup(LauncherModel *m);
bool launcher_model_netplay_disc_ok(const LauncherModel *m);

// ---- ROM patches ----
void launcher_model_set_rom_patch(LauncherModel *m, const char *path);
void launcher_model_clear_rom_patch(LauncherModel *m);
void launcher_model_toggle_rom_patch(LauncherModel *m);
int launcher_model_prepare_rom_patch(LauncherModel *m);
void launcher_model_apply_msu1_patch(LauncherModel *m);
void launcher_model_skip_msu1_patch(LauncherModel *m);

// ---- Password record ----
void launcher_model_password_reload(LauncherModel *m);
void launcher_model_password_commit(LauncherModel *m, const char *text);
