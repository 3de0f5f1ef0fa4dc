// The records the netplay service fills for the netplay pages, laid out as
// the service table (launcher/launcher_ng_capi.h) passes them: every record
// is zero-filled by the caller before a call, texts are NUL-terminated, and
// the sizes are part of the contract (bytes the pages do not read included).
#pragma once

#include <cstddef>

#include "base/types.h"
#include "launcher/launcher_ng_capi.h"

// An id that begins with "lan:" names a LAN or direct lobby; the rest of the
// id is its endpoint.
struct LobbyEntry {
  char id[40];
  char name[160];
  i32 players;
  i32 max_players;
  i32 locked;      // needs a password
  i32 latency_ms;  // below 0: not measured
  i32 kind;        // 1 PSX-Link
  char country[4];
  i32 spectators_allowed;
  i32 max_spectators;
  i32 spectators;
  i32 latency_estimated;
};
static_assert(sizeof(LobbyEntry) == 240);

struct LobbyMember {
  i32 position;  // player seats 0..7; spectators count from the spectator base
  char name[64];
  char account_id[40];
  i32 ready;  // has selected a verified copy of the game
  i32 is_host;
  i32 latency_ms;  // below 0: not measured
  i32 is_self;
  i32 bios_reported;
  i32 has_scph_dump;
  i32 uses_openbios;
  i32 is_spectator;
  i32 can_bring_card;
  i32 has_card;
  i32 card_offered;
  char country[4];
  i32 mod_state_reported;
  i32 missing_mods;
  i32 missing_files;
  char file_labels[256];  // "package/feature" keys joined by ';'
};
static_assert(sizeof(LobbyMember) == 424);

struct OnlinePlayer {
  char name[64];
  char account_id[40];
  char country[4];
  char lobby_name[64];
  i32 in_lobby;
  i32 hosting;
  i32 is_self;
};
static_assert(sizeof(OnlinePlayer) == 184);

struct ChatMessage {
  char author[64];
  char message_id[40];
  char account_id[40];
  char text[256];
  i32 own;
  i32 system;
  i32 sequence;  // changes when a new line arrives
};
static_assert(sizeof(ChatMessage) == 412);

struct AutomatchQueue {
  char id[48];
  char name[64];
  char description[128];
  char release[48];
  u8 reserved[4];
};
static_assert(sizeof(AutomatchQueue) == 292);

struct MatchOffer {
  char opponent[64];
  char handle[64];
  char country[4];
  char queue[64];
  i32 latency_ms;  // below 0: not measured
  i32 seconds_left;
};
static_assert(sizeof(MatchOffer) == 204);

struct ModPlanRow {
  char package_id[96];
  char version[32];
  char name[64];
  i32 installed;
  char status[96];  // "image" inside: the mod targets another dump of the game
  i32 built_in;
  u8 reserved[4];
  char host_runs[192];    // lines separated by '\n'
  char feature_ids[192];  // ids joined by ','
};
static_assert(sizeof(ModPlanRow) == 684);

struct HostAddress {
  char address[64];
  char label[64];
};
static_assert(sizeof(HostAddress) == 128);

// The service's lobby error code as the text the netplay pages show: the
// fixed texts of the known codes, "Lobby error: <code>" for any other.
// "cooldown" uses the matchmaking text (empty or null: the default). The
// relay codes are resolved by the caller first (np_ingest_last_error).
void np_lobby_error_text(const char *code, const char *matchmaking_error, char *out, size_t size);

// Every slot position the table fixes, for the layout checks.
#define NP_SLOT_AT(name, slot)                                                 \
  static_assert(offsetof(VezodoLauncherCNetplayCallbacks, name) == 8 * (slot), \
                "netplay slot " #name " moved")
NP_SLOT_AT(lobby_server, 1);
NP_SLOT_AT(poll, 5);
NP_SLOT_AT(default_player_name, 7);
NP_SLOT_AT(create_lobby, 13);
NP_SLOT_AT(move_member, 20);
NP_SLOT_AT(set_mods_ready, 23);
NP_SLOT_AT(take_launch, 27);
NP_SLOT_AT(last_error, 30);
NP_SLOT_AT(input_delay, 32);
NP_SLOT_AT(match_flag_a, 34);
NP_SLOT_AT(room_size, 36);
NP_SLOT_AT(rollback_enabled, 39);
NP_SLOT_AT(connection_pending, 45);
NP_SLOT_AT(cancel_mod_downloads, 50);
NP_SLOT_AT(mod_download_progress, 63);
NP_SLOT_AT(dismiss_swap_result, 69);
NP_SLOT_AT(spectator_slots, 73);
NP_SLOT_AT(spectator_base, 76);
NP_SLOT_AT(lobby_chat_send, 80);
NP_SLOT_AT(server_chat_get, 88);
NP_SLOT_AT(sign_in_state, 92);
NP_SLOT_AT(report_messages, 98);
NP_SLOT_AT(set_browse_scope, 100);
NP_SLOT_AT(matchmaking_error, 111);
NP_SLOT_AT(room_capacity, 116);
NP_SLOT_AT(accept_launch_record, 118);
NP_SLOT_AT(network_switch_a, 120);
NP_SLOT_AT(network_switch_b, 124);
#undef NP_SLOT_AT
