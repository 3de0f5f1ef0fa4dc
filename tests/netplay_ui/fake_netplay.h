// A netplay service for tests: a table whose every slot answers as the
// contract says from plain state the test sets, and records which slots were
// called and with what.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "launcher/launcher_ng_capi.h"
#include "netplay_ui/netplay_service.h"

struct FakeNetplay {
  // Server and account.
  std::string lobby_server_text = "lobby.example.test:7000";
  std::string lobby_server_set;
  bool connected = false;
  bool pending = false;
  bool connect_succeeds = true;  // connect() makes connected true
  std::string player_name;
  std::string default_name;
  int sign_in = 0;  // 0 signed out, 1 busy, 2 in, 3 failed
  bool sign_in_offered = false;
  int start_sign_in_result = 0;
  std::string account, handle, sign_in_err;
  int display_name_result = 0;
  std::vector<std::string> rejected_names;
  // Lobbies and the room.
  std::vector<LobbyEntry> lobbies;
  std::vector<HostAddress> host_addresses;
  std::string local_addr;
  std::string public_addr;
  int create_result = 0;
  int join_result = 0;
  bool in_room = false;
  bool hosting = false;
  std::vector<LobbyMember> members;
  int room_seats = 0;
  int move_result = 0, seat_result = 0, swap_result = 0;
  bool incoming = false;
  std::string incoming_name = "Rival";
  int incoming_position = 1;
  int swap_state_value = 0;
  bool spectators_on = false;
  int spectator_slot_count = 0;
  int spectator_base_value = 0;
  bool spectators_allowed_value = false;
  bool host_spectates = false;
  int lobby_type_value = 0;
  bool lobby_types = false;
  // Memory cards: whether the service carries them, and the last values
  // passed (-2 until a call).
  bool cards_supported = true;
  int card_mode = -2, card_bring = -2, guest_card = -2;
  // Match settings.
  int delay = 6, prediction = 10;
  bool rollback = true, analog = false;
  int flag_a = 1, flag_b = 0;
  int start_result = 0;
  bool launch_is_ready = false;
  LaunchRecord launch = {};
  std::vector<std::string> errors;  // last_error answers the front one
  std::string matchmaking_err;
  int room_capacity_value = 4;
  int set_room_size_result = -1;
  std::string relay_text;
  int relay_found = 0;
  std::vector<std::pair<int, std::string>> connection_types;
  int connection = 0;
  // Mods.
  std::vector<ModPlanRow> plan;
  int unavailable = 0;
  bool downloads = true;
  int download_progress_all = -1;
  std::map<int, int> row_progress;
  int download_result = 0;
  std::string transfer_error;
  // Chats.
  std::vector<ChatMessage> lobby_chat, server_chat;
  int chat_send_result = 0;
  std::vector<OnlinePlayer> online;
  // Matchmaking and reports.
  std::vector<AutomatchQueue> queues;
  int automatch_join_result = 0;
  int automatch = 0;
  int automatch_seconds = 12, automatch_waiting_value = 3;
  bool has_offer = false;
  MatchOffer offer = {};
  int report_result = 0;
  std::string reported_ids, reported_reason, reported_note;
  std::string blocked_pushed;
  int blocked_pushes = 0;

  // What happened.
  std::map<std::string, int> calls;
  std::vector<std::string> log;

  VezodoLauncherCNetplayCallbacks table();
  int count(const std::string &slot) const {
    auto it = calls.find(slot);
    return it == calls.end() ? 0 : it->second;
  }
};

// Every slot name the contract lists, in table order.
const std::vector<std::string> &fake_netplay_slot_names();

LobbyEntry fake_lobby(const char *id, const char *name, int players, int max, bool locked = false);
LobbyMember fake_member(int position, const char *name, bool ready = true);
ChatMessage fake_chat(const char *author, const char *account, const char *text, int seq);
