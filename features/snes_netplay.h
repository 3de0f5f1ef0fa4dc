// The game-side netplay interface. This system has no netplay service: every
// query answers that netplay is inactive and every request is refused; the
// only state is the return-to-lobby flag. The settings record and its
// environment reader are kept for a host that brings a service.
#pragma once

#include "base/types.h"

struct SnesNetplayConfig {
  i32 enabled;
  i32 local_slot;
  i32 slot_count;
  i32 reserved_a;
  i32 reserved_b;
  i32 input_player;
  i32 input_delay;
  i32 rollback_prediction;
  i32 rollback_mode;
  u32 match_id;
  char bind_address[64];
  char peer_address[64];
  i32 transport;  // 0 none, 1 ICE, 2 LAN
  u8 reserved[16];
};

extern i32 g_return_to_lobby_stub;

void snes_netplay_set_profile_caps();
void snes_netplay_set_sync_byte_hooks();
i32 snes_netplay_rollback_active();
i32 snes_netplay_quiesced();
i32 snes_netplay_draining();
i32 snes_netplay_active();
i32 snes_netplay_is_running();
const char *snes_netplay_transport_name();
i32 snes_netplay_ice_failed();
i32 snes_netplay_local_slot();
i32 snes_netplay_is_spectator();
i32 snes_netplay_slot_count();
i32 snes_netplay_input_player();
i32 snes_netplay_sim_tick();
i32 snes_netplay_frames_finished();
i32 snes_netplay_start();
void snes_netplay_shutdown();
void snes_netplay_connect_wait_reset();
i32 snes_netplay_connect_timed_out();
void snes_netplay_stage_local();
i32 snes_netplay_needs_local_sample();
i32 snes_netplay_input_desync();
i32 snes_netplay_peer_disconnected();
i32 snes_netplay_poll_admit();
void snes_netplay_pump();
void snes_netplay_apply_host_sync();
void snes_netplay_finish_frame();
i32 snes_netplay_remote_lead();
i32 snes_netplay_input_delay();
i32 snes_netplay_published_inputs();
i32 snes_netplay_active_mask();
void snes_netplay_request_return_to_lobby();
i32 snes_netplay_return_to_lobby_requested();
void snes_netplay_clear_return_to_lobby();
i32 snes_netplay_refusal();
i32 snes_netplay_is_host();
i32 snes_netplay_menu_open();
i32 snes_netplay_menu_paused();
i32 snes_netplay_menu_ready();
i32 snes_netplay_menu_idle();
void snes_netplay_menu_cursor(i32 slot);
i32 snes_netplay_menu_save(i32 slot);
i32 snes_netplay_menu_load(i32 slot);
i32 snes_netplay_menu_close();
i32 snes_netplay_request_save(i32 slot);
i32 snes_netplay_request_load(i32 slot);
i32 snes_netplay_state_barrier();
void snes_netplay_diag_tick();
void snes_netplay_log_peer_disconnect();
void snes_netplay_note_slow_operation();

void snes_netplay_config_defaults(SnesNetplayConfig *config);
void snes_netplay_apply_env(SnesNetplayConfig *config);
