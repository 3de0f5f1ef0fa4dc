// Building the launcher model from the host's descriptor and settings record.
#include "launcher/launcher_model.h"

#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_model_internal.h"
#include "launcher/launcher_util.h"

namespace {

constexpr const char *kP1Defaults[12] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                         "S",  "A",    "D",    "C",     "Enter", "RShift"};

i32 clampi(i32 v, i32 lo, i32 hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

i32 b(i32 v) {
  return v ? 1 : 0;
}

using Descriptor = VezodoLauncherCDescriptor;

// The descriptor's switches; the screens and tests compare some with 1.
constexpr i32 Descriptor::*kSwitches[] = {
    &Descriptor::widescreen_offered,
    &Descriptor::offers_msu1,
    &Descriptor::offers_solar,
    &Descriptor::offers_hdpack,
    &Descriptor::offers_integer_scale,
    &Descriptor::in_game,
    &Descriptor::offers_in_game_launcher,
    &Descriptor::offers_zapper,
    &Descriptor::offers_rom_patch,
    &Descriptor::offers_netplay,
    &Descriptor::offers_mouse,
    &Descriptor::offers_gyro,
    &Descriptor::offers_scaling_filter,
    &Descriptor::offers_affine_filter,
    &Descriptor::offers_display_controls,
    &Descriptor::renderer_offered,
    &Descriptor::offers_internal_resolution,
    &Descriptor::offers_screen_kind,
    &Descriptor::offers_rewind,
    &Descriptor::offers_vsync,
    &Descriptor::offers_shader,
    &Descriptor::offers_frame_blend,
    &Descriptor::offers_run_ahead,
    &Descriptor::uses_bios,
    &Descriptor::setup_mode,
    &Descriptor::offers_pad_modes,
    &Descriptor::offers_multitap_analog,
    &Descriptor::offers_tpak,
    &Descriptor::offers_antialiasing,
    &Descriptor::offers_texture_filter,
    &Descriptor::offers_frame_interp,
    &Descriptor::offers_audio_option,
    &Descriptor::offers_display_option_b,
    &Descriptor::reserved_offer,
    &Descriptor::deadzone_steps,
    &Descriptor::offers_controller_option,
    &Descriptor::offers_adaptive_view,
    &Descriptor::offers_virtual_stylus,
    &Descriptor::offers_scanlines,
    &Descriptor::offers_fmv_filter,
    &Descriptor::offers_display_aspect,
    &Descriptor::offers_render_pipeline,
    &Descriptor::offers_identity,
    &Descriptor::offers_assist,
    &Descriptor::offers_render_extra,
    &Descriptor::host_keeps_bindings,
    &Descriptor::host_persists_media,
    &Descriptor::lock_flag,
    &Descriptor::netplay_auto_join,
    &Descriptor::setup_requested,
    &Descriptor::hide_linear_filter,
    &Descriptor::hide_sample_rate,
    &Descriptor::has_expected_crc32,
    &Descriptor::rebuild_after_disc,
    &Descriptor::restart_after_build,
    &Descriptor::setup_needs_build,
    &Descriptor::offers_toolchain,
    &Descriptor::prepare_uses_selection,
    &Descriptor::bindings_hidden,
    &Descriptor::quick_mods_in_saves,
    &Descriptor::in_game_audio_only,
};

// The disc, rebuild, firmware and toolchain jobs exist only in setup mode
// (the two movie passes in any mode): outside it the screens must not offer
// them.
void clear_setup_members(Descriptor &d) {
  d.prepare_disc = nullptr;
  d.prepare_disc_progress = d.rebuild_job = nullptr;
  d.bios_prepare = nullptr;
  d.toolchain_installed = nullptr;
  d.ensure_toolchain = nullptr;
  d.toolchain_versions = nullptr;
  d.toolchain_status = nullptr;
  d.disc_prepare_text = d.disc_ready_text = d.rebuild_text = d.build_done_text = nullptr;
  d.bios_prepare_title = d.bios_prepare_note = d.bios_prepare_button = nullptr;
  d.bios_prepare_text = d.bios_ready_text = nullptr;
  d.rebuild_after_disc = d.restart_after_build = d.setup_needs_build = 0;
  d.offers_toolchain = d.prepare_uses_selection = 0;
  d.prepare_title = d.prepare_note = d.prepare_button_label = nullptr;
  d.toolchain_repo_name = d.toolchain_project_url = d.toolchain_releases_url = nullptr;
  d.disc_dump_tool_url = nullptr;
}

// A list and its count agree: no count without a list.
template <typename List, typename Count>
void pair_list(List &list, Count &count) {
  if (!list || count < 1) {
    list = nullptr;
    count = 0;
  }
}

void settle_lists(Descriptor &d, bool netplay_enabled) {
  pair_list(d.known_dumps, d.known_dump_count);
  if (!d.languages) d.language_count = 0;
  if (!d.aspect_list) d.aspect_count = 0;
  if (!d.audio_devices) d.audio_device_count = 0;
  if (!d.display_layouts) d.display_layout_count = 0;
  if (!d.texture_filters || !d.texture_filter_labels || d.texture_filter_count < 1) {
    d.texture_filters = nullptr;
    d.texture_filter_labels = nullptr;
    d.texture_filter_count = 0;
  }
  if (!d.rom_patterns || d.rom_pattern_count < 1) {
    d.rom_patterns = nullptr;
    d.rom_pattern_count = 0;
    d.rom_pattern_desc = nullptr;
  }
  if (!netplay_enabled) d.netplay_room_list = nullptr;
  d.netplay_room_count = d.netplay_room_list ? clampi(d.netplay_room_count, 0, 16) : 0;
  int discs = 0;
  if (d.disc_set)
    while (discs < d.disc_count && discs < kLauncherMaxDiscs && d.disc_set[discs].default_path &&
           *d.disc_set[discs].default_path)
      discs++;
  d.disc_count = discs;
  if (!discs) d.disc_set = nullptr;
}

void settle_counts(Descriptor &d) {
  d.default_pad_mode = clampi(d.default_pad_mode, 0, 2);
  d.pak_ports = clampi(d.pak_ports, 0, 4);
  d.assist_count = clampi(d.assist_count, 0, 8);
  d.assist_min = d.assist_min < 1 ? 2 : d.assist_min;
  d.assist_max = d.assist_max > d.assist_min ? d.assist_max : d.assist_min;
  d.assist_limit = (d.assist_limit >= 1 && d.assist_limit <= 1000) ? d.assist_limit : 1;
}

// The model's record of the descriptor (a zero one without a descriptor),
// settled once.
void take_descriptor(LauncherModel *m, const Descriptor *host) {
  m->desc = host ? *host : Descriptor{};
  Descriptor &d = m->desc;
  for (i32 Descriptor::*sw : kSwitches) d.*sw = b(d.*sw);
  if (!d.setup_mode) clear_setup_members(d);
  settle_lists(d, d.offers_netplay && d.netplay);
  settle_counts(d);
}

// Names, paths and the password record.
void copy_texts(LauncherModel *m, const VezodoLauncherCDescriptor *d) {
  safe_copy(m->title, sizeof m->title, d->title ? d->title : "Unknown Game");
  safe_copy(m->region_label, sizeof m->region_label, d->region_label);
  safe_copy(m->platform_name, sizeof m->platform_name, d->platform_name);
  safe_copy(m->rom_cache_name, sizeof m->rom_cache_name, d->rom_cache_name);
  safe_copy(m->msu1_patch_path, sizeof m->msu1_patch_path, d->msu1_patch_path);
  safe_copy(m->save_path, sizeof m->save_path, d->save_path);
  safe_copy(m->password_text_path, sizeof m->password_text_path, d->password_text_path);
  safe_copy(m->password_save_path, sizeof m->password_save_path, d->password_save_path);
  m->desc.password_save_size = d->password_save_size;
  m->desc.password_offset = d->password_offset;
  m->desc.screen_text_a = d->screen_text_a;
  m->desc.screen_text_b = d->screen_text_b;
  m->desc.screen_text_c = d->screen_text_c;
  // A path that does not fit is left out (the launcher's own is used), never
  // cut into another path.
  if (d->boxart_path && strlen(d->boxart_path) < sizeof m->boxart_path)
    safe_copy(m->boxart_path, sizeof m->boxart_path, d->boxart_path);
  if (d->artwork_dir && strlen(d->artwork_dir) < sizeof m->artwork_dir)
    safe_copy(m->artwork_dir, sizeof m->artwork_dir, d->artwork_dir);
  m->desc.identity_note = d->identity_note;
  m->desc.msu1_help = d->msu1_help;
}

// What the host offers, each flag made 0 or 1.
void copy_offers(LauncherModel *m, const VezodoLauncherCDescriptor *d) {
  m->desc.widescreen_offered = b(d->widescreen_offered);
  m->desc.offers_msu1 = b(d->offers_msu1);
  m->offers_save = d->save_path && *d->save_path;
  m->desc.offers_solar = b(d->offers_solar);
  m->desc.offers_hdpack = b(d->offers_hdpack);
  m->desc.offers_integer_scale = b(d->offers_integer_scale);
  m->desc.in_game = b(d->in_game);
  m->desc.offers_in_game_launcher = b(d->offers_in_game_launcher);
  m->desc.offers_zapper = b(d->offers_zapper);
  m->desc.offers_rom_patch = b(d->offers_rom_patch);
  m->desc.offers_netplay = b(d->offers_netplay);
  m->desc.offers_mouse = b(d->offers_mouse);
  m->desc.offers_gyro = b(d->offers_gyro);
  m->desc.offers_scaling_filter = b(d->offers_scaling_filter);
  m->desc.offers_affine_filter = b(d->offers_affine_filter);
  m->desc.offers_display_controls = b(d->offers_display_controls);
  m->desc.renderer_offered = b(d->renderer_offered);
  m->desc.offers_internal_resolution = b(d->offers_internal_resolution);
  m->desc.offers_screen_kind = b(d->offers_screen_kind);
  m->desc.offers_rewind = b(d->offers_rewind);
  m->desc.offers_vsync = b(d->offers_vsync);
  m->desc.offers_shader = b(d->offers_shader);
  m->desc.offers_frame_blend = b(d->offers_frame_blend);
  m->desc.offers_run_ahead = b(d->offers_run_ahead);
  m->desc.uses_bios = b(d->uses_bios);
  m->desc.setup_mode = b(d->setup_mode);
  m->desc.offers_pad_modes = b(d->offers_pad_modes);
  m->desc.offers_multitap_analog = b(d->offers_multitap_analog);
  m->desc.offers_tpak = b(d->offers_tpak);
  m->desc.offers_antialiasing = b(d->offers_antialiasing);
  m->desc.offers_texture_filter = b(d->offers_texture_filter);
  m->desc.offers_frame_interp = b(d->offers_frame_interp);
  m->desc.offers_audio_option = b(d->offers_audio_option);
  m->desc.offers_display_option_b = b(d->offers_display_option_b);
  m->desc.reserved_offer = b(d->reserved_offer);
  m->desc.deadzone_steps = b(d->deadzone_steps);
  m->desc.offers_controller_option = b(d->offers_controller_option);
  m->desc.offers_adaptive_view = b(d->offers_adaptive_view);
  m->desc.offers_virtual_stylus = b(d->offers_virtual_stylus);
  m->desc.offers_scanlines = b(d->offers_scanlines);
  m->desc.offers_fmv_filter = b(d->offers_fmv_filter);
  m->desc.offers_display_aspect = b(d->offers_display_aspect);
  m->desc.offers_render_pipeline = b(d->offers_render_pipeline);
  m->desc.offers_identity = b(d->offers_identity);
  m->desc.offers_assist = b(d->offers_assist);
  m->desc.offers_render_extra = b(d->offers_render_extra);
  m->desc.host_keeps_bindings = b(d->host_keeps_bindings);
  m->desc.host_persists_media = b(d->host_persists_media);
  m->desc.lock_flag = b(d->lock_flag);
  m->desc.job_switch = d->job_switch;
  m->desc.view_mode_kind = d->view_mode_kind;
  m->desc.aspect_flags = d->aspect_flags;
  m->desc.netplay_auto_join = b(d->netplay_auto_join);
  m->desc.setup_requested = b(d->setup_requested);
  m->desc.hide_linear_filter = b(d->hide_linear_filter);
  m->desc.hide_sample_rate = b(d->hide_sample_rate);
}

// The ROM's expected digests and the host's lists, texts and callbacks.
void copy_rom_and_lists(LauncherModel *m, const VezodoLauncherCDescriptor *d) {
  m->desc.expected_crc32 = d->expected_crc32;
  m->desc.has_expected_crc32 = b(d->has_expected_crc32);
  if (d->expected_sha256 && d->expected_sha256_count > 0) {
    m->expected_sha256 = d->expected_sha256;
    m->expected_sha256_count = i32(d->expected_sha256_count > 64 ? 64 : d->expected_sha256_count);
  }
  if (d->accepted_sha1 && d->accepted_sha1_count > 0) {
    m->accepted_sha1 = d->accepted_sha1;
    m->accepted_sha1_count = i32(d->accepted_sha1_count > 64 ? 64 : d->accepted_sha1_count);
  }
  if (d->known_dumps && d->known_dump_count >= 1) {
    m->desc.known_dumps = d->known_dumps;
    m->desc.known_dump_count = d->known_dump_count;
  }
  m->desc.rom_hint = d->rom_hint;
  m->desc.describe_rom = d->describe_rom;
  m->desc.describe_rom_user = d->describe_rom_user;
  m->desc.judge_rom = d->judge_rom;
  m->desc.judge_rom_user = d->judge_rom_user;
  m->desc.restart_reason = d->restart_reason;
  m->desc.restart_reason_user = d->restart_reason_user;
  m->desc.languages = d->languages;
  m->desc.language_count = d->languages ? d->language_count : 0;
  m->desc.aspect_list = d->aspect_list;
  m->desc.aspect_count = d->aspect_list ? d->aspect_count : 0;
  m->desc.aspect_title = d->aspect_title;
  m->desc.aspect_help = d->aspect_help;
  m->desc.audio_devices = d->audio_devices;
  m->desc.audio_device_count = d->audio_devices ? d->audio_device_count : 0;
  m->desc.renderer_labels = d->renderer_labels;
  m->desc.renderer_ids = d->renderer_ids;
  m->desc.renderer_count = d->renderer_count;
  m->desc.renderer_note = d->renderer_note;
  m->desc.internal_resolution_labels = d->internal_resolution_labels;
  m->desc.internal_resolution_ids = d->internal_resolution_ids;
  m->desc.internal_resolution_count = d->internal_resolution_count;
  m->desc.internal_resolution_note = d->internal_resolution_note;
  if (d->texture_filters && d->texture_filter_labels && d->texture_filter_count > 0) {
    m->desc.texture_filter_labels = d->texture_filter_labels;
    m->desc.texture_filters = d->texture_filters;
    m->desc.texture_filter_count = d->texture_filter_count;
  }
  m->desc.display_layouts = d->display_layouts;
  m->desc.display_layout_count = d->display_layouts ? d->display_layout_count : 0;
  m->desc.assist_list = d->assist_list;
  m->desc.assist_text = d->assist_text;
  m->desc.assist_extra = d->assist_extra;
  m->desc.identity = d->identity;
  m->desc.bios_list = d->bios_list;
  m->desc.bios_count = d->bios_count;
  m->desc.bios_picker_extra = d->bios_picker_extra;
  m->desc.required_bios_name = d->required_bios_name;
  m->desc.game_list = d->game_list;
  m->desc.game_count = d->game_count;
  m->desc.game_extra = d->game_extra;
  m->desc.frame_hook = d->frame_hook;
  m->desc.rom_patch_text = d->rom_patch_text;
  safe_copy(m->patch_cache_dir, sizeof m->patch_cache_dir, d->patch_cache_dir);
  safe_copy(m->patch_expected_sha1, sizeof m->patch_expected_sha1, d->patch_expected_sha1);
  m->desc.window_icon = d->window_icon;
  m->desc.identify_media = d->identify_media;
  m->desc.inspect_memcard = d->inspect_memcard;
  m->desc.inspect_tpak = d->inspect_tpak;
  m->desc.check_bios = d->check_bios;
  m->desc.verify_bios = d->verify_bios;
  m->desc.verify_bios_user = d->verify_bios_user;
  m->desc.resolve_sbi = d->resolve_sbi;
  m->desc.persist_media = d->persist_media;
  m->desc.persist_disc_set = d->persist_disc_set;
  m->desc.persist_media_user = d->persist_media_user;
  m->desc.netplay_activity = d->netplay_activity;
  m->desc.netplay_lobby_text = d->netplay_lobby_text;
  m->desc.mod_provider = d->mod_provider;
  m->quick_mods_offered = d->mod_provider && d->mod_provider->set_quick_mod ? 1 : 0;
  m->desc.bindings_hidden = b(d->bindings_hidden);
  m->desc.quick_mods_in_saves = b(d->quick_mods_in_saves);
}

// The disc, rebuild, firmware and toolchain jobs exist only in setup mode;
// the two movie passes in any mode.
void copy_jobs(LauncherModel *m, const VezodoLauncherCDescriptor *d) {
  if (d->setup_mode) {
    m->desc.prepare_disc = d->prepare_disc;
    m->desc.prepare_disc_progress = d->prepare_disc_progress;
    m->desc.rebuild_job = d->rebuild_job;
    m->desc.bios_prepare = d->bios_prepare;
    m->desc.toolchain_installed = d->toolchain_installed;
    m->desc.ensure_toolchain = d->ensure_toolchain;
    m->desc.toolchain_versions = d->toolchain_versions;
    m->desc.toolchain_status = d->toolchain_status;
    m->desc.disc_prepare_text = d->disc_prepare_text;
    m->desc.disc_ready_text = d->disc_ready_text;
    m->desc.rebuild_text = d->rebuild_text;
    m->desc.build_done_text = d->build_done_text;
    m->desc.bios_prepare_title = d->bios_prepare_title;
    m->desc.bios_prepare_note = d->bios_prepare_note;
    m->desc.bios_prepare_button = d->bios_prepare_button;
    m->desc.bios_prepare_text = d->bios_prepare_text;
    m->desc.bios_ready_text = d->bios_ready_text;
    m->desc.rebuild_after_disc = b(d->rebuild_after_disc);
    m->desc.restart_after_build = b(d->restart_after_build);
    m->desc.setup_needs_build = b(d->setup_needs_build);
    m->desc.offers_toolchain = b(d->offers_toolchain);
    m->desc.prepare_title = d->prepare_title;
    m->desc.prepare_note = d->prepare_note;
    m->desc.prepare_button_label = d->prepare_button_label;
    m->desc.prepare_uses_selection = b(d->prepare_uses_selection);
    m->desc.toolchain_repo_name = d->toolchain_repo_name;
    m->desc.toolchain_project_url = d->toolchain_project_url;
    m->desc.toolchain_releases_url = d->toolchain_releases_url;
    m->desc.disc_dump_tool_url = d->disc_dump_tool_url;
  }
  if (d->rom_patterns && d->rom_pattern_count > 0) {
    m->desc.rom_patterns = d->rom_patterns;
    m->desc.rom_pattern_count = d->rom_pattern_count;
    m->desc.rom_pattern_desc = d->rom_pattern_desc;
  }
  m->desc.pgo_job = d->pgo_job;
  m->desc.fmv_timing_job = d->fmv_timing_job;
  m->desc.playback_text = d->playback_text;
  m->desc.playback_done_text = d->playback_done_text;
  m->desc.timing_text = d->timing_text;
  m->desc.timing_done_text = d->timing_done_text;
}

// Members derived from the descriptor: counts clamped to what the model holds.
void derive_members(LauncherModel *m, const VezodoLauncherCDescriptor *d) {
  m->player_count = d->max_players == 0 ? 2 : clampi(d->max_players, 1, 8);
  m->desc.default_pad_mode = clampi(d->default_pad_mode, 0, 2);
  m->netplay_enabled = d->offers_netplay && d->netplay;
  m->desc.netplay = d->netplay;
  if (m->netplay_enabled && d->netplay_room_list) {
    m->desc.netplay_room_list = d->netplay_room_list;
    m->desc.netplay_room_count = clampi(d->netplay_room_count, 0, 16);
  }
  int discs = 0;
  if (d->disc_set)
    for (int i = 0; i < d->disc_count && i < kLauncherMaxDiscs; i++) {
      if (!d->disc_set[i].default_path || !*d->disc_set[i].default_path) break;
      discs++;
    }
  m->desc.disc_count = discs;
  m->desc.disc_set = discs ? d->disc_set : nullptr;
  m->desc.pak_ports = clampi(d->pak_ports, 0, 4);
  m->desc.assist_count = clampi(d->assist_count, 0, 8);
  m->assist_chord_button =
      (d->assist_chord_button >= 1 && d->assist_chord_button <= m->desc.assist_count)
          ? d->assist_chord_button - 1
          : -1;
  m->desc.assist_min = d->assist_min < 1 ? 2 : d->assist_min;
  m->desc.assist_max = d->assist_max > m->desc.assist_min ? d->assist_max : m->desc.assist_min;
  m->desc.assist_limit = (d->assist_limit >= 1 && d->assist_limit <= 1000) ? d->assist_limit : 1;
  safe_copy(m->media_noun, sizeof m->media_noun,
            d->media_noun && *d->media_noun ? d->media_noun : "ROM");
}

void copy_descriptor(LauncherModel *m, const VezodoLauncherCDescriptor *d) {
  copy_texts(m, d);
  copy_offers(m, d);
  copy_rom_and_lists(m, d);
  copy_jobs(m, d);
  derive_members(m, d);
}

void normalise_settings(LauncherModel *m, const VezodoLauncherCDescriptor *d) {
  VezodoLauncherCSettings &s = m->settings;
  if (s.netplay_room < 0 || s.netplay_room >= m->desc.netplay_room_count) s.netplay_room = 0;
  m->disc_selected =
      m->desc.disc_count > 0 ? clampi(s.disc_number - 1, 0, m->desc.disc_count - 1) : -1;
  lm_normalise_rewind(&s);
  if (!m->desc.offers_rom_patch) {
    s.rom_patch_on = 0;
    s.rom_patch_path[0] = 0;
  } else {
    s.rom_patch_on = s.rom_patch_on && s.rom_patch_path[0];
  }
  s.prepared_source_path[0] = 0;
  s.prepared_sha1[0] = 0;
  s.prepared_crc32[0] = 0;
  s.controller_view_option = b(s.controller_view_option);
  if (s.assist_number < 1) s.assist_number = m->desc.assist_min;
  s.assist_number = clampi(s.assist_number, m->desc.assist_min, m->desc.assist_max);

  // Default assist bindings.
  if (d && d->assist_default_keys && d->assist_default_pads) {
    memcpy(m->default_assist_keys, d->assist_default_keys, sizeof m->default_assist_keys);
    memcpy(m->default_assist_pads, d->assist_default_pads, sizeof m->default_assist_pads);
    for (int i = 0; i < m->desc.assist_count; i++) {
      if (s.assist_keys[i] == 0) s.assist_keys[i] = m->default_assist_keys[i];
      if (s.assist_pads[i] == 0) s.assist_pads[i] = m->default_assist_pads[i];
    }
  } else {
    memcpy(m->default_assist_keys, s.assist_keys, sizeof m->default_assist_keys);
    memcpy(m->default_assist_pads, s.assist_pads, sizeof m->default_assist_pads);
  }

  if (m->desc.offers_scaling_filter) {
    s.LinearFiltering = b(s.LinearFiltering);
    s.sharp_scaling = s.sharp_scaling && !s.LinearFiltering;
  }
  if (m->desc.offers_frame_blend) s.FrameBlend = b(s.FrameBlend);
  if (m->desc.offers_run_ahead) s.RunAhead = clampi(s.RunAhead, 0, 4);

  memset(s.netplay_match, 0, sizeof s.netplay_match);
  const VezodoLauncherCNetplayCallbacks *np = m->desc.netplay;
  if (!s.nickname[0] && np && np->default_player_name) {
    const char *name = np->default_player_name(np->user_data);
    safe_copy(s.nickname, sizeof s.nickname, name);
  }
  safe_copy(m->np_nickname, sizeof m->np_nickname, s.nickname);
  if (np && np->lobby_server)
    safe_copy(m->np_lobby_url, sizeof m->np_lobby_url, np->lobby_server(np->user_data));
  if (m->np_nickname[0])
    snprintf(m->np_lobby_name, sizeof m->np_lobby_name, "%s's Lobby", m->np_nickname);
  safe_copy(m->np_host_address, sizeof m->np_host_address, "Detecting...");
  safe_copy(m->np_port, sizeof m->np_port, "7777");
  safe_copy(m->np_direct_address, sizeof m->np_direct_address, "127.0.0.1");
  m->np_seats = 6;
  m->np_count_b = 10;
  m->np_option = 1;
  m->np_input_delay = 6;
  m->np_selected_lobby = -1;
  m->np_download_confirm_row = -2;

  if (d && d->defaults) {
    m->defaults = *d->defaults;
    m->has_defaults = 1;
  }
  for (int i = 0; i < 2; i++) s.memcard_on[i] = s.memcard_on[i] >= 0 ? 1 : 0;
  s.adaptive_view = m->desc.offers_adaptive_view ? b(s.adaptive_view) : 0;
}

void choose_profile(LauncherModel *m, const VezodoLauncherCDescriptor *d) {
  const LauncherSystemProfile *p = launcher_profile_for_platform(d ? d->platform_name : nullptr, d);
  m->system_profile = p;
  if (p->max_players < m->player_count) m->player_count = p->max_players;
}

void netplay_seats(LauncherModel *m) {
  int seats = m->player_count == 1 ? 2 : (m->player_count > 8 ? 8 : m->player_count);
  const VezodoLauncherCNetplayCallbacks *np = m->desc.netplay;
  if (m->netplay_enabled && np && np->room_capacity) {
    int r = np->room_capacity(np->user_data, 0, m->player_count);
    if (r >= 2) seats = r > 8 ? 8 : r;
  }
  m->np_seats = seats;
  if (np && np->set_room_size) {
    int answer = np->set_room_size(np->user_data, seats);
    if (answer >= 0) m->np_option = answer != 0;
  }
}

void pad_modes(LauncherModel *m) {
  if (!m->desc.offers_pad_modes) return;
  VezodoLauncherCSettings &s = m->settings;
  const LauncherSystemProfile *p = m->system_profile;
  for (int i = 0; i < 8; i++) {
    if (!m->desc.offers_multitap_analog) {
      s.pad_mode[i] = m->desc.default_pad_mode;
      continue;
    }
    if (p->pad_kind_count > 0) {
      bool listed = false;
      for (int k = 0; k < p->pad_kind_count; k++) listed |= p->pad_kinds[k].kind == s.pad_mode[i];
      if (!listed) s.pad_mode[i] = p->pad_kinds[0].kind;
    } else {
      if (s.pad_mode[i] == 0) s.pad_mode[i] = 1;
      if (s.Source[i] == 1) s.pad_mode[i] = 2;
    }
  }
}

void display_values(LauncherModel *m) {
  VezodoLauncherCSettings &s = m->settings;
  if (m->desc.aspect_list && m->desc.aspect_count > 0) {
    s.DisplayAspect = clampi(s.DisplayAspect, 0, m->desc.aspect_count - 1);
  } else if (m->desc.view_mode_kind) {
    int a = s.DisplayAspect;
    if (a <= 0) {
      a = 0;
    } else {
      int idx = a > 2 ? 2 : a;
      if (m->desc.view_mode_kind & (1 << idx))
        a = idx;
      else
        a = (idx != 1 && (m->desc.view_mode_kind & 2)) ? 1 : 0;
    }
    s.DisplayAspect = a;
  }
  s.display_layout = m->desc.display_layout_count > 0
                         ? clampi(s.display_layout, 0, m->desc.display_layout_count - 1)
                         : 0;
  if (m->desc.offers_display_controls && s.window_width != 960 && s.window_width != 1280 &&
      s.window_width != 1600 && s.window_width != 1920)
    s.window_width = 960;
  if (m->desc.offers_internal_resolution) {
    s.supersampling = clampi(s.supersampling, 1, 4);
    launcher_model_apply_internal_resolution_settings(m);
  }
  if (m->desc.offers_screen_kind) {
    int n = launcher_model_screen_kind_count(m);
    s.screen_kind = clampi(s.screen_kind, 0, n - 1);
  }
  s.texture_filter = launcher_model_normalize_texture_filter(m, s.texture_filter);
  if (m->desc.offers_fmv_filter && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
}

void late_values(LauncherModel *m) {
  VezodoLauncherCSettings &s = m->settings;
  if (m->desc.offers_frame_interp) {
    static const int kFps[] = {0, 90, 120, 144, 165, 240};
    bool ok = false;
    for (int f : kFps) ok |= s.interp_fps == f;
    if (!ok) s.interp_fps = 0;
  }
  if (m->desc.offers_vsync && (s.VSync < 1 || s.VSync > 3)) s.VSync = 1;
  if (m->desc.language_count > 0) s.language = clampi(s.language, 0, m->desc.language_count - 1);
  if (m->desc.deadzone_steps) {
    int dz = s.Deadzone[0] < 0 ? 0 : s.Deadzone[0];
    dz = dz / 5 * 5;
    if (dz > 50) dz = 50;
    s.Deadzone[0] = s.Deadzone[1] = dz;
  }
  if (m->desc.offers_mouse) {
    if (s.mouse_sensitivity <= 0) {
      s.Source[0] = 1;
      s.mouse_source = 1;
      s.mouse_sensitivity = 0.06f;
      s.mouse_invert_x = 0;
      s.mouse_invert_y = 1;
      s.mouse_bind[0] = 0;
      s.mouse_bind[1] = 2;
      s.mouse_bind[2] = -1;
    } else {
      s.mouse_sensitivity = s.mouse_sensitivity < 0.01f  ? 0.01f
                            : s.mouse_sensitivity > 0.5f ? 0.5f
                                                         : s.mouse_sensitivity;
    }
  }
  if (m->desc.offers_gyro) {
    if (s.gyro_sensitivity <= 0)
      s.gyro_sensitivity = 1.0f;
    else
      s.gyro_sensitivity = s.gyro_sensitivity < 0.25f  ? 0.25f
                           : s.gyro_sensitivity > 4.0f ? 4.0f
                                                       : s.gyro_sensitivity;
  }
  if (m->system_profile->has_ws_cells) s.ws_cells = s.ws_cells == 0 ? 8 : clampi(s.ws_cells, 1, 16);
}

void select_start_file(LauncherModel *m, const VezodoLauncherCDescriptor *d, const char *rom_path) {
  // The lock itself is copied in after this selection.
  if (d && d->media_locked) {
    launcher_model_set_rom(m, rom_path);
    return;
  }
  // A file the host named is shown as it is, even when it is not there: the
  // verdict says so, rather than the remembered file silently taking its place.
  if (rom_path && *rom_path) {
    launcher_model_set_rom(m, rom_path);
    return;
  }
  const char *cache = m->rom_cache_name[0] ? m->rom_cache_name : "rom.cfg";
  char found[1024];
  if (lm_try_cached_rom_name(cache, found, sizeof found) ||
      (!lm_same_cache_name(cache, "rom.cfg") &&
       lm_try_cached_rom_name("rom.cfg", found, sizeof found)) ||
      (!lm_same_cache_name(cache, "disc.cfg") &&
       lm_try_cached_rom_name("disc.cfg", found, sizeof found))) {
    launcher_model_set_rom(m, found);
    return;
  }
  launcher_model_set_rom(m, rom_path);
}

void reset_view_state(LauncherModel *m, const VezodoLauncherCDescriptor *d) {
  m->view = 0;
  m->setup_open = 0;
  m->job_running = 0;
  launcher_model_refresh_bios_status(m);
  if (m->netplay_enabled && d && d->netplay_auto_join) {
    if (!m->netplay_activity_reported) {
      m->netplay_activity_reported = 1;
      if (m->desc.netplay_activity) m->desc.netplay_activity(1, 3);
    }
    m->view = 3;
    m->np_lobby_browser = 1;
    const VezodoLauncherCNetplayCallbacks *np = m->desc.netplay;
    if (np && np->in_lobby && np->in_lobby(np->user_data)) {
      safe_copy(m->np_lobby_text, sizeof m->np_lobby_text, m->desc.netplay_lobby_text);
      if (np->rollback_enabled) m->np_option = np->rollback_enabled(np->user_data) != 0;
      if (np->input_delay) {
        int seats = np->input_delay(np->user_data);
        m->np_lobby_seats = seats < 2 ? 6 : seats;
        m->np_input_delay = m->np_lobby_seats;
      }
    } else {
      m->np_lobby_text[0] = 0;
    }
  }
}

void setup_wizard(LauncherModel *m) {
  m->toolchain_auto_download = 1;
  if (!m->desc.setup_mode) return;
  if (!m->rom_selected || !strcmp(m->rom_size_text, "--") ||
      (m->desc.uses_bios && m->desc.required_bios_name && *m->desc.required_bios_name &&
       !m->settings.bios_path[0]) ||
      m->desc.setup_requested)
    m->setup_open = 1;
  if (!m->desc.offers_toolchain) {
    m->toolchain_ready = 1;
    return;
  }
  if (!m->desc.toolchain_installed || !m->desc.toolchain_installed()) {
    m->toolchain_ready = 0;
    if (m->desc.toolchain_status)
      safe_copy(m->toolchain_status_text, sizeof m->toolchain_status_text,
                m->desc.toolchain_status());
  } else {
    m->toolchain_ready = 1;
    if (m->desc.toolchain_versions)
      m->toolchain_update_available = m->desc.toolchain_versions(m->toolchain_current_version,
                                                                 m->toolchain_wanted_version) != 0;
    m->toolchain_current_version[63] = m->toolchain_wanted_version[63] = 0;
  }
}

void default_labels(LauncherModel *m) {
  const LauncherSystemProfile *p = m->system_profile;
  if (p && p->button_count < 1) return;
  int count = p ? (p->button_count > kLauncherButtons ? kLauncherButtons : p->button_count) : 12;
  for (int btn = 0; btn < count; btn++) {
    bool first_twelve = btn < 12;
    safe_copy(m->key_labels[0][btn], 32, first_twelve ? kP1Defaults[btn] : "(unbound)");
    safe_copy(m->key_labels[1][btn], 32, "(unbound)");
    safe_copy(m->pad_labels[0][btn], 32, "(unbound)");
    safe_copy(m->pad_labels[1][btn], 32, "(unbound)");
  }
  for (auto &label : m->hotkey_labels) label[0] = 0;
}

}  // namespace

const LauncherSystemProfile *launcher_profile_for_platform(const char *name,
                                                           const VezodoLauncherCDescriptor *d) {
  struct Match {
    const char *name;
    const LauncherSystemProfile *profile;
  };
  static const Match kMatches[] = {
      {"PLAYSTATION", &kSystemProfilePsx},
      {"SUPER NINTENDO", &kSystemProfileSnes},
      {"NINTENDO 64", &kSystemProfileN64},
      {"SEGA GENESIS", &kSystemProfileGenesis},
      {"genesis", &kSystemProfileGenesis},
      {"GAME BOY ADVANCE", &kSystemProfileGba},
      {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
      {"nintendo", &kSystemProfileNes},
      {"famicom", &kSystemProfileNes},
      {"FAMICOM DISK SYSTEM", &kSystemProfileNes},
      {"GAME BOY COLOR", &kSystemProfileGbc},
      {"GAME BOY", &kSystemProfileGb},
      {"NINTENDO DS", &kSystemProfileNds},
      {"MASTER SYSTEM", &kSystemProfile_smsgg},
      {"VIRTUAL BOY", &kSystemProfile_vb},
  };
  if (!d) return &kSystemProfileSnes;
  if (name && *name)
    for (const Match &match : kMatches)
      if (lps_streq_ci(name, match.name)) return match.profile;
  if (d->offers_pad_modes || d->offers_display_controls || d->renderer_offered || d->uses_bios ||
      d->offers_internal_resolution)
    return &kSystemProfilePsx;
  return &kSystemProfileSnes;
}

void launcher_model_init(LauncherModel *m, const VezodoLauncherCSettings *settings,
                         const VezodoLauncherCDescriptor *desc, const char *rom_path) {
  if (!m) return;
  memset(m, 0, sizeof *m);
  take_descriptor(m, desc);
  if (desc) {
    copy_descriptor(m, desc);
  } else {
    safe_copy(m->title, sizeof m->title, "Unknown Game");
    m->player_count = 2;
    m->assist_chord_button = -1;
    m->desc.assist_min = m->desc.assist_max = 2;
    m->desc.assist_limit = 1;
    safe_copy(m->media_noun, sizeof m->media_noun, "ROM");
  }
  if (settings) m->settings = *settings;
  normalise_settings(m, desc);
  choose_profile(m, desc);
  netplay_seats(m);
  pad_modes(m);
  for (int port = 0; port < 4; port++) lm_inspect_tpak(m, port);
  display_values(m);
  launcher_model_apply_renderer_settings(m);
  late_values(m);
  select_start_file(m, desc, rom_path);
  if (desc) {
    m->media_locked = b(desc->media_locked);
    m->desc.media_lock_note = desc->media_lock_note;
    m->desc.in_game_audio_only = b(desc->in_game_audio_only);
  }
  launcher_model_password_reload(m);
  for (int slot = 0; slot < 2; slot++)
    if (m->settings.memcard_path[slot][0])
      launcher_model_set_memcard_path(m, slot, m->settings.memcard_path[slot]);
  reset_view_state(m, desc);
  setup_wizard(m);
  default_labels(m);
}

void launcher_model_toggle_zapper_mouse(LauncherModel *m) {
  if (!m || !m->desc.offers_zapper) return;
  m->zapper_mouse = !m->zapper_mouse;
  if (m->desc.host_keeps_bindings)
    m->settings.zapper_mouse = m->zapper_mouse ? 1 : -1;
  else
    launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel *m) {
  if (!m || !m->desc.offers_zapper) return;
  m->zapper_crosshair = !m->zapper_crosshair;
  if (m->desc.host_keeps_bindings)
    m->settings.zapper_crosshair = m->zapper_crosshair ? 1 : -1;
  else
    launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}
