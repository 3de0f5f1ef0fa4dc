/*
 * Gives constant answers to the netplay calls and fills a settings record for a host. The answers
 * do not depend on that record, so changing a setting does not change what a query returns. The
 * one value that changes here is g_return_to_lobby_stub, shared by the request, query and clear
 * calls. Run snes_netplay_config_defaults before snes_netplay_apply_env, because the latter
 * overwrites just the fields whose variables are set.
 */
#include "features/snes_netplay.h"

#include <cstdlib>
#include <cstring>

i32 g_return_to_lobby_stub;

void snes_netplay_set_profile_caps() {}
void snes_netplay_set_sync_byte_hooks() {}
i32 snes_netplay_rollback_active() {
  return 0;
}
i32 snes_netplay_quiesced() {
  return 0;
}
i32 snes_netplay_draining() {
  return 0;
}
i32 snes_netplay_active() {
  return 0;
}
i32 snes_netplay_is_running() {
  return 0;
}
const char *snes_netplay_transport_name() {
  return "none";
}
i32 snes_netplay_ice_failed() {
  return 0;
}
i32 snes_netplay_local_slot() {
  return -1;
}
i32 snes_netplay_is_spectator() {
  return 0;
}
// Equal to the default slot_count but not read from it, so SNES_NET_SLOTS has no effect here.
i32 snes_netplay_slot_count() {
  return 2;
}
i32 snes_netplay_input_player() {
  return 0;
}
i32 snes_netplay_sim_tick() {
  return 0;
}
i32 snes_netplay_frames_finished() {
  return 0;
}
i32 snes_netplay_start() {
  return -1;
}
void snes_netplay_shutdown() {}
void snes_netplay_connect_wait_reset() {}
i32 snes_netplay_connect_timed_out() {
  return 0;
}
void snes_netplay_stage_local() {}
i32 snes_netplay_needs_local_sample() {
  return 0;
}
i32 snes_netplay_input_desync() {
  return 0;
}
i32 snes_netplay_peer_disconnected() {
  return 0;
}
// Answers 1 where the queries around it answer 0, so a caller that waits for a nonzero result goes
// on at once.
i32 snes_netplay_poll_admit() {
  return 1;
}
void snes_netplay_pump() {}
void snes_netplay_apply_host_sync() {}
void snes_netplay_finish_frame() {}
i32 snes_netplay_remote_lead() {
  return 0;
}
i32 snes_netplay_input_delay() {
  return 2;
}
i32 snes_netplay_published_inputs() {
  return 0;
}
i32 snes_netplay_active_mask() {
  return 0;
}
// The flag stays up until the clear call, so repeated requests count as one.
void snes_netplay_request_return_to_lobby() {
  g_return_to_lobby_stub = 1;
}
i32 snes_netplay_return_to_lobby_requested() {
  return g_return_to_lobby_stub;
}
void snes_netplay_clear_return_to_lobby() {
  g_return_to_lobby_stub = 0;
}
i32 snes_netplay_refusal() {
  return 0;
}
i32 snes_netplay_is_host() {
  return 0;
}
i32 snes_netplay_menu_open() {
  return 0;
}
i32 snes_netplay_menu_paused() {
  return 0;
}
i32 snes_netplay_menu_ready() {
  return 0;
}
i32 snes_netplay_menu_idle() {
  return 0;
}
void snes_netplay_menu_cursor(i32) {}
i32 snes_netplay_menu_save(i32) {
  return 0;
}
i32 snes_netplay_menu_load(i32) {
  return 0;
}
i32 snes_netplay_menu_close() {
  return 0;
}
i32 snes_netplay_request_save(i32) {
  return 0;
}
i32 snes_netplay_request_load(i32) {
  return 0;
}
i32 snes_netplay_state_barrier() {
  return 0;
}
void snes_netplay_diag_tick() {}
void snes_netplay_log_peer_disconnect() {}
void snes_netplay_note_slow_operation() {}

void snes_netplay_config_defaults(SnesNetplayConfig *c) {
  if (!c) return;
  // Zeroing first also covers the fields not named below, such as transport (0, none) and the
  // reserved bytes.
  memset(c, 0, sizeof *c);
  c->slot_count = 2;
  c->input_player = -1;
  c->input_delay = 2;
  c->rollback_mode = 1;
  c->match_id = 1;
  strcpy(c->bind_address, "0.0.0.0:7777");
  strcpy(c->peer_address, "127.0.0.1:7778");
}

namespace {

// An empty variable counts as unset, so it keeps the current setting.
const char *env(const char *name) {
  const char *v = getenv(name);
  return v && *v ? v : nullptr;
}

void env_int(const char *name, i32 *out) {
  // Text that does not start with a number stores 0 instead of keeping the old value; "3x" stores
  // 3.
  if (const char *v = env(name)) *out = i32(strtol(v, nullptr, 10));
}

void env_text(const char *name, char *out) {
  if (const char *v = env(name)) {
    // The buffer must hold 64 bytes. strncpy adds no terminator when the value has 63 or more
    // characters, hence the explicit one.
    strncpy(out, v, 63);
    out[63] = 0;
  }
}

}  // namespace

void snes_netplay_apply_env(SnesNetplayConfig *c) {
  if (!c) return;
  // Just the first character counts: "1" and "yes" enable netplay, while "0" leaves the field as
  // it was and does not disable it.
  if (const char *v = env("SNES_NETPLAY"))
    if (v[0] != '0') c->enabled = 1;
  env_int("SNES_NET_SLOT", &c->local_slot);
  env_int("SNES_NET_SLOTS", &c->slot_count);
  env_int("SNES_NET_INPUT_PLAYER", &c->input_player);
  env_int("SNES_NET_DELAY", &c->input_delay);
  env_int("SNES_RB_PREDICTION", &c->rollback_prediction);
  // Once set, a value other than these two exact spellings selects 0.
  if (const char *v = env("SNES_NET_MODE"))
    c->rollback_mode = !strcmp(v, "rollback") || !strcmp(v, "rb") ? 1 : 0;
  if (const char *v = env("SNES_NET_SESSION_ID")) c->match_id = u32(strtoul(v, nullptr, 10));
  env_text("SNES_NET_BIND", c->bind_address);
  env_text("SNES_NET_PEER", c->peer_address);
  // An unknown word, or mixed case such as "Ice", leaves transport unchanged.
  if (const char *v = env("SNES_NET_TRANSPORT")) {
    if (!strcmp(v, "ice") || !strcmp(v, "ICE")) c->transport = 1;
    if (!strcmp(v, "lan") || !strcmp(v, "LAN")) c->transport = 2;
  }
}
