#include "tests/netplay_ui/fake_netplay.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

FakeNetplay &rec(void *ud, const char *slot) {
  FakeNetplay &f = *static_cast<FakeNetplay *>(ud);
  f.calls[slot]++;
  f.log.push_back(slot);
  return f;
}

void put(char *out, int size, const std::string &text) {
  if (out && size > 0) snprintf(out, size_t(size), "%s", text.c_str());
}

const char *text_or_null(const std::string &s) {
  return s.empty() ? nullptr : s.c_str();
}

}  // namespace

#define SLOT(name) t.name = [](void *ud
#define REC(name) FakeNetplay &f = rec(ud, #name)

namespace {

// The lobby server, the connection and the lobby list.
void server_and_lobby_slots(VezodoLauncherCNetplayCallbacks &t) {
  SLOT(lobby_server)) -> const char * {
    REC(lobby_server);
    return f.lobby_server_text.c_str();
  };
  SLOT(set_lobby_server), const char *a) {
    REC(set_lobby_server);
    f.lobby_server_set = a;
  };
  SLOT(connect)) {
    REC(connect);
    f.pending = false;
    f.connected = f.connect_succeeds;
  };
  SLOT(is_connected)) -> i32 {
    REC(is_connected);
    return f.connected;
  };
  SLOT(poll)) {
    REC(poll);
    (void)f;
  };
  SLOT(set_player_name), const char *n) {
    REC(set_player_name);
    f.player_name = n;
  };
  SLOT(default_player_name)) -> const char * {
    REC(default_player_name);
    return text_or_null(f.default_name);
  };
  SLOT(refresh_lobbies)) {
    REC(refresh_lobbies);
    (void)f;
  };
  SLOT(lobby_count)) -> i32 {
    REC(lobby_count);
    return i32(f.lobbies.size());
  };
  SLOT(lobby_get), i32 i, LobbyEntry *out) -> i32 {
    REC(lobby_get);
    if (i < 0 || i >= i32(f.lobbies.size())) return 0;
    *out = f.lobbies[size_t(i)];
    return 1;
  };
  SLOT(local_address), char *out, i32 size) -> i32 {
    REC(local_address);
    put(out, size, f.local_addr);
    return !f.local_addr.empty();
  };
  SLOT(public_address), char *out, i32 size) -> i32 {
    REC(public_address);
    put(out, size, f.public_addr);
    return !f.public_addr.empty();
  };
  SLOT(create_lobby), const char *name, const char *endpoint, const char *password,
       const VezodoLauncherCSettings *, i32 lan, i32 max_players) -> i32 {
    REC(create_lobby);
    f.log.push_back(std::string("create ") + name + " " + endpoint + " " + password +
                    " lan=" + std::to_string(lan) + " players=" + std::to_string(max_players));
    if (f.create_result == 0) {
      f.in_room = true;
      f.hosting = true;
      f.room_seats = max_players;
    }
    return f.create_result;
  };
  SLOT(join_lobby), const LobbyEntry *lobby, const char *password, const char *bind) -> i32 {
    REC(join_lobby);
    f.log.push_back(std::string("join ") + lobby->id + " pw=" + password + " bind=" + bind);
    if (f.join_result == 0) f.in_room = true;
    return f.join_result;
  };
  SLOT(leave_lobby), i32) {
    REC(leave_lobby);
    f.in_room = false;
    f.hosting = false;
  };
  SLOT(in_lobby)) -> i32 {
    REC(in_lobby);
    return f.in_room;
  };
  SLOT(is_host)) -> i32 {
    REC(is_host);
    return f.hosting;
  };
}

// Members, the match start and its settings.
void member_and_match_slots(VezodoLauncherCNetplayCallbacks &t) {
  SLOT(member_count)) -> i32 {
    REC(member_count);
    return i32(f.members.size());
  };
  SLOT(member_get), i32 i, LobbyMember *out) -> i32 {
    REC(member_get);
    if (i < 0 || i >= i32(f.members.size())) return 0;
    *out = f.members[size_t(i)];
    return 1;
  };
  SLOT(move_member), i32 from, i32 to) -> i32 {
    REC(move_member);
    f.log.push_back("move " + std::to_string(from) + "->" + std::to_string(to));
    return f.move_result;
  };
  SLOT(set_mods_ready), i32 r) {
    REC(set_mods_ready);
    f.log.push_back("mods_ready=" + std::to_string(r));
  };
  SLOT(start_match), const VezodoLauncherCSettings *) -> i32 {
    REC(start_match);
    return f.start_result;
  };
  SLOT(launch_ready)) -> i32 {
    REC(launch_ready);
    return f.launch_is_ready;
  };
  SLOT(launch_taken)) {
    REC(launch_taken);
    f.launch_is_ready = false;
  };
  SLOT(take_launch), LaunchRecord *out) -> i32 {
    REC(take_launch);
    *out = f.launch;
    return 1;
  };
  SLOT(host_address_get), i32 i, HostAddress *out) -> i32 {
    REC(host_address_get);
    if (i < 0 || i >= i32(f.host_addresses.size())) return 0;
    *out = f.host_addresses[size_t(i)];
    return 1;
  };
  SLOT(kick_member), i32 p) {
    REC(kick_member);
    f.log.push_back("kick " + std::to_string(p));
  };
  SLOT(last_error)) -> const char * {
    REC(last_error);
    return f.errors.empty() ? nullptr : f.errors.front().c_str();
  };
  SLOT(clear_error)) {
    REC(clear_error);
    if (!f.errors.empty()) f.errors.erase(f.errors.begin());
  };
  SLOT(input_delay)) -> i32 {
    REC(input_delay);
    return f.delay;
  };
  SLOT(set_input_delay), i32 v) {
    REC(set_input_delay);
    f.delay = v;
  };
  SLOT(match_flag_a)) -> i32 {
    REC(match_flag_a);
    return f.flag_a;
  };
  SLOT(room_size)) -> i32 {
    REC(room_size);
    return f.room_seats;
  };
  SLOT(match_flag_b)) -> i32 {
    REC(match_flag_b);
    return f.flag_b;
  };
  SLOT(rollback_enabled)) -> i32 {
    REC(rollback_enabled);
    return f.rollback;
  };
  SLOT(set_rollback_enabled), i32 v) {
    REC(set_rollback_enabled);
    f.rollback = v != 0;
  };
}

// Prediction, multitap, lobby type and the mod plan and downloads.
void settings_and_mod_slots(VezodoLauncherCNetplayCallbacks &t) {
  SLOT(input_prediction)) -> i32 {
    REC(input_prediction);
    return f.prediction;
  };
  SLOT(set_input_prediction), i32 v) {
    REC(set_input_prediction);
    f.prediction = v;
  };
  SLOT(multitap_analog)) -> i32 {
    REC(multitap_analog);
    return f.analog;
  };
  SLOT(set_multitap_analog), i32 v) {
    REC(set_multitap_analog);
    f.analog = v != 0;
  };
  SLOT(connection_pending)) -> i32 {
    REC(connection_pending);
    return f.pending;
  };
  SLOT(cancel_mod_downloads)) {
    REC(cancel_mod_downloads);
    f.download_progress_all = -1;
  };
  SLOT(mod_downloads_progress)) -> i32 {
    REC(mod_downloads_progress);
    return f.download_progress_all;
  };
  SLOT(mod_transfer_error), char *out, i32 size) -> i32 {
    REC(mod_transfer_error);
    put(out, size, f.transfer_error);
    return !f.transfer_error.empty();
  };
  SLOT(lobby_types_offered)) -> i32 {
    REC(lobby_types_offered);
    return f.lobby_types;
  };
  SLOT(lobby_type)) -> i32 {
    REC(lobby_type);
    return f.lobby_type_value;
  };
  SLOT(set_lobby_type), i32 v) {
    REC(set_lobby_type);
    f.lobby_type_value = v;
  };
  SLOT(mod_plan_changed)) {
    REC(mod_plan_changed);
    (void)f;
  };
  SLOT(mod_plan_count)) -> i32 {
    REC(mod_plan_count);
    return i32(f.plan.size());
  };
  SLOT(mod_plan_get), i32 i, ModPlanRow *out) -> i32 {
    REC(mod_plan_get);
    if (i < 0 || i >= i32(f.plan.size())) return 0;
    *out = f.plan[size_t(i)];
    return 1;
  };
  SLOT(mods_unavailable)) -> i32 {
    REC(mods_unavailable);
    return f.unavailable;
  };
  SLOT(download_missing_mods)) -> i32 {
    REC(download_missing_mods);
    if (f.download_result == 0) f.download_progress_all = 0;
    return f.download_result;
  };
  SLOT(mod_downloads_supported)) -> i32 {
    REC(mod_downloads_supported);
    return f.downloads;
  };
  SLOT(download_mod), i32 row) -> i32 {
    REC(download_mod);
    f.log.push_back("download " + std::to_string(row));
    if (f.download_result == 0) f.row_progress[row] = 0;
    return f.download_result;
  };
  SLOT(mod_download_progress), i32 row) -> i32 {
    REC(mod_download_progress);
    auto it = f.row_progress.find(row);
    return it == f.row_progress.end() ? -1 : it->second;
  };
}

// Seat requests and swaps, spectators, memory cards and lobby chat.
void seat_and_chat_slots(VezodoLauncherCNetplayCallbacks &t) {
  SLOT(request_seat), i32 p) -> i32 {
    REC(request_seat);
    f.log.push_back("seat " + std::to_string(p));
    return f.seat_result;
  };
  SLOT(request_swap), i32 p) -> i32 {
    REC(request_swap);
    f.log.push_back("swap " + std::to_string(p));
    return f.swap_result;
  };
  SLOT(incoming_swap), char *name, i32 size, i32 *position) -> i32 {
    REC(incoming_swap);
    if (!f.incoming) return 0;
    put(name, size, f.incoming_name);
    *position = f.incoming_position;
    return 1;
  };
  SLOT(answer_swap), i32 a) {
    REC(answer_swap);
    f.incoming = false;
    f.log.push_back("answer_swap " + std::to_string(a));
  };
  SLOT(swap_state)) -> i32 {
    REC(swap_state);
    return f.swap_state_value;
  };
  SLOT(dismiss_swap_result)) {
    REC(dismiss_swap_result);
    f.swap_state_value = 0;
  };
  SLOT(spectators_allowed)) -> i32 {
    REC(spectators_allowed);
    return f.spectators_allowed_value;
  };
  SLOT(set_spectators_allowed), i32 v) {
    REC(set_spectators_allowed);
    f.spectators_allowed_value = v != 0;
  };
  SLOT(spectators_enabled)) -> i32 {
    REC(spectators_enabled);
    return f.spectators_on;
  };
  SLOT(spectator_slots)) -> i32 {
    REC(spectator_slots);
    return f.spectator_slot_count;
  };
  SLOT(spectator_base), i32) -> i32 {
    REC(spectator_base);
    return f.spectator_base_value;
  };
  SLOT(set_memory_cards), i32 mode, i32 bring) {
    REC(set_memory_cards);
    f.card_mode = mode;
    f.card_bring = bring;
  };
  SLOT(memory_cards_supported)) -> i32 {
    REC(memory_cards_supported);
    return f.cards_supported ? 1 : 0;
  };
  SLOT(allow_guest_card), i32 on) {
    REC(allow_guest_card);
    f.guest_card = on;
  };
  SLOT(lobby_chat_send), const char *text) -> i32 {
    REC(lobby_chat_send);
    if (f.chat_send_result == 0) {
      ChatMessage c = {};
      snprintf(c.author, sizeof c.author, "%s", f.player_name.c_str());
      snprintf(c.text, sizeof c.text, "%s", text);
      c.own = 1;
      c.sequence = i32(f.lobby_chat.size()) + 1;
      f.lobby_chat.push_back(c);
    }
    return f.chat_send_result;
  };
  SLOT(lobby_chat_count)) -> i32 {
    REC(lobby_chat_count);
    return i32(f.lobby_chat.size());
  };
  SLOT(lobby_chat_get), i32 i, ChatMessage *out) -> i32 {
    REC(lobby_chat_get);
    if (i < 0 || i >= i32(f.lobby_chat.size())) return 0;
    *out = f.lobby_chat[size_t(i)];
    return 1;
  };
}

// Players online, server chat and the account.
void online_and_account_slots(VezodoLauncherCNetplayCallbacks &t) {
  SLOT(host_may_spectate)) -> i32 {
    REC(host_may_spectate);
    return f.host_spectates;
  };
  SLOT(players_online_count)) -> i32 {
    REC(players_online_count);
    return i32(f.online.size());
  };
  SLOT(player_online_get), i32 i, OnlinePlayer *out) -> i32 {
    REC(player_online_get);
    if (i < 0 || i >= i32(f.online.size())) return 0;
    *out = f.online[size_t(i)];
    return 1;
  };
  SLOT(server_chat_send), const char *text) -> i32 {
    REC(server_chat_send);
    if (f.chat_send_result == 0) {
      ChatMessage c = {};
      snprintf(c.author, sizeof c.author, "%s", f.player_name.c_str());
      snprintf(c.text, sizeof c.text, "%s", text);
      c.own = 1;
      c.sequence = i32(f.server_chat.size()) + 1;
      f.server_chat.push_back(c);
    }
    return f.chat_send_result;
  };
  SLOT(server_chat_count)) -> i32 {
    REC(server_chat_count);
    return i32(f.server_chat.size());
  };
  SLOT(server_chat_get), i32 i, ChatMessage *out) -> i32 {
    REC(server_chat_get);
    if (i < 0 || i >= i32(f.server_chat.size())) return 0;
    *out = f.server_chat[size_t(i)];
    return 1;
  };
  SLOT(name_rejected), const char *name) -> i32 {
    REC(name_rejected);
    for (const std::string &r : f.rejected_names)
      if (r == name) return 1;
    return 0;
  };
  SLOT(sign_in_available)) -> i32 {
    REC(sign_in_available);
    return f.sign_in_offered;
  };
  SLOT(start_sign_in)) -> i32 {
    REC(start_sign_in);
    if (f.start_sign_in_result == 0) f.sign_in = 1;
    return f.start_sign_in_result;
  };
  SLOT(sign_in_state)) -> i32 {
    REC(sign_in_state);
    return f.sign_in;
  };
  SLOT(account_name)) -> const char * {
    REC(account_name);
    return text_or_null(f.account);
  };
  SLOT(account_handle)) -> const char * {
    REC(account_handle);
    return text_or_null(f.handle);
  };
  SLOT(sign_in_error)) -> const char * {
    REC(sign_in_error);
    return text_or_null(f.sign_in_err);
  };
  SLOT(sign_out)) {
    REC(sign_out);
    f.sign_in = 0;
  };
  SLOT(set_display_name), const char *n) -> i32 {
    REC(set_display_name);
    if (f.display_name_result == 0) f.account = n;
    return f.display_name_result;
  };
  SLOT(report_messages), const char **ids, i32 count, const char *reason, const char *note) -> i32 {
    REC(report_messages);
    f.reported_ids.clear();
    for (int i = 0; i < count; i++) f.reported_ids += std::string(i ? ";" : "") + ids[i];
    f.reported_reason = reason;
    f.reported_note = note;
    return f.report_result;
  };
}

// Blocked accounts, automatch and the connection type.
void automatch_and_connection_slots(VezodoLauncherCNetplayCallbacks &t) {
  SLOT(set_blocked_accounts), const char *ids) {
    REC(set_blocked_accounts);
    f.blocked_pushed = ids;
    f.blocked_pushes++;
  };
  SLOT(set_browse_scope), i32 s) {
    REC(set_browse_scope);
    f.log.push_back("scope " + std::to_string(s));
  };
  SLOT(automatch_available)) -> i32 {
    REC(automatch_available);
    return !f.queues.empty();
  };
  SLOT(automatch_queue_count)) -> i32 {
    REC(automatch_queue_count);
    return i32(f.queues.size());
  };
  SLOT(automatch_queue_get), i32 i, AutomatchQueue *out) -> i32 {
    REC(automatch_queue_get);
    if (i < 0 || i >= i32(f.queues.size())) return 0;
    *out = f.queues[size_t(i)];
    return 1;
  };
  SLOT(automatch_join), const char *id) -> i32 {
    REC(automatch_join);
    f.log.push_back(std::string("queue ") + id);
    if (f.automatch_join_result == 0) f.automatch = 1;
    return f.automatch_join_result;
  };
  SLOT(automatch_leave)) {
    REC(automatch_leave);
    f.automatch = 0;
  };
  SLOT(automatch_state)) -> i32 {
    REC(automatch_state);
    return f.automatch;
  };
  SLOT(automatch_wait_seconds)) -> i32 {
    REC(automatch_wait_seconds);
    return f.automatch_seconds;
  };
  SLOT(automatch_waiting)) -> i32 {
    REC(automatch_waiting);
    return f.automatch_waiting_value;
  };
  SLOT(match_offer_get), MatchOffer *out) -> i32 {
    REC(match_offer_get);
    if (!f.has_offer) return 0;
    *out = f.offer;
    return 1;
  };
  SLOT(answer_match_offer), i32 a) {
    REC(answer_match_offer);
    f.automatch = a ? 3 : 1;
  };
  SLOT(matchmaking_error)) -> const char * {
    REC(matchmaking_error);
    return text_or_null(f.matchmaking_err);
  };
  SLOT(connection_type_count)) -> i32 {
    REC(connection_type_count);
    return i32(f.connection_types.size());
  };
  SLOT(connection_type_get), i32 i, i32 *id) -> const char * {
    REC(connection_type_get);
    if (i < 0 || i >= i32(f.connection_types.size())) return nullptr;
    *id = f.connection_types[size_t(i)].first;
    return text_or_null(f.connection_types[size_t(i)].second);
  };
  SLOT(connection_type)) -> i32 {
    REC(connection_type);
    return f.connection;
  };
  SLOT(set_connection_type), i32 id) {
    REC(set_connection_type);
    f.connection = id;
  };
  SLOT(room_capacity), i32 lan, i32) -> i32 {
    REC(room_capacity);
    return lan ? 2 : f.room_capacity_value;
  };
  SLOT(set_room_size), i32) -> i32 {
    REC(set_room_size);
    return f.set_room_size_result;
  };
}

// The launch record, relays and the network switches.
void launch_and_network_slots(VezodoLauncherCNetplayCallbacks &t) {
  SLOT(accept_launch_record), const char *, char *, i32) -> i32 {
    REC(accept_launch_record);
    (void)f;
    return 0;
  };
  SLOT(network_switch_a), i32) {
    REC(network_switch_a);
    (void)f;
  };
  SLOT(relay_status), char *out, i32 size) -> i32 {
    REC(relay_status);
    put(out, size, f.relay_text);
    return !f.relay_text.empty();
  };
  SLOT(set_local_ready), i32) {
    REC(set_local_ready);
    (void)f;
  };
  SLOT(relay_endpoint_found), i32) -> i32 {
    REC(relay_endpoint_found);
    return f.relay_found;
  };
  SLOT(network_switch_b), i32) {
    REC(network_switch_b);
    (void)f;
  };
}

}  // namespace

VezodoLauncherCNetplayCallbacks FakeNetplay::table() {
  VezodoLauncherCNetplayCallbacks t = {};
  t.user_data = this;
  server_and_lobby_slots(t);
  member_and_match_slots(t);
  settings_and_mod_slots(t);
  seat_and_chat_slots(t);
  online_and_account_slots(t);
  automatch_and_connection_slots(t);
  launch_and_network_slots(t);
  return t;
}

#undef SLOT
#undef REC

namespace {

// Every slot of the callback table, in the table's order.
const char *const kSlotNames[] = {
    "lobby_server",
    "set_lobby_server",
    "connect",
    "is_connected",
    "poll",
    "set_player_name",
    "default_player_name",
    "refresh_lobbies",
    "lobby_count",
    "lobby_get",
    "local_address",
    "public_address",
    "create_lobby",
    "join_lobby",
    "leave_lobby",
    "in_lobby",
    "is_host",
    "member_count",
    "member_get",
    "move_member",
    "set_mods_ready",
    "start_match",
    "launch_ready",
    "launch_taken",
    "take_launch",
    "host_address_get",
    "kick_member",
    "last_error",
    "clear_error",
    "input_delay",
    "set_input_delay",
    "match_flag_a",
    "room_size",
    "match_flag_b",
    "rollback_enabled",
    "set_rollback_enabled",
    "input_prediction",
    "set_input_prediction",
    "multitap_analog",
    "set_multitap_analog",
    "connection_pending",
    "cancel_mod_downloads",
    "mod_downloads_progress",
    "mod_transfer_error",
    "lobby_types_offered",
    "lobby_type",
    "set_lobby_type",
    "mod_plan_changed",
    "mod_plan_count",
    "mod_plan_get",
    "mods_unavailable",
    "download_missing_mods",
    "mod_downloads_supported",
    "download_mod",
    "mod_download_progress",
    "request_seat",
    "request_swap",
    "incoming_swap",
    "answer_swap",
    "swap_state",
    "dismiss_swap_result",
    "spectators_allowed",
    "set_spectators_allowed",
    "spectators_enabled",
    "spectator_slots",
    "spectator_base",
    "set_memory_cards",
    "memory_cards_supported",
    "allow_guest_card",
    "lobby_chat_send",
    "lobby_chat_count",
    "lobby_chat_get",
    "host_may_spectate",
    "players_online_count",
    "player_online_get",
    "server_chat_send",
    "server_chat_count",
    "server_chat_get",
    "name_rejected",
    "sign_in_available",
    "start_sign_in",
    "sign_in_state",
    "account_name",
    "account_handle",
    "sign_in_error",
    "sign_out",
    "set_display_name",
    "report_messages",
    "set_blocked_accounts",
    "set_browse_scope",
    "automatch_available",
    "automatch_queue_count",
    "automatch_queue_get",
    "automatch_join",
    "automatch_leave",
    "automatch_state",
    "automatch_wait_seconds",
    "automatch_waiting",
    "match_offer_get",
    "answer_match_offer",
    "matchmaking_error",
    "connection_type_count",
    "connection_type_get",
    "connection_type",
    "set_connection_type",
    "room_capacity",
    "set_room_size",
    "accept_launch_record",
    "network_switch_a",
    "relay_status",
    "set_local_ready",
    "relay_endpoint_found",
    "network_switch_b",
};

}  // namespace

const std::vector<std::string> &fake_netplay_slot_names() {
  static const std::vector<std::string> names(std::begin(kSlotNames), std::end(kSlotNames));
  return names;
}

LobbyEntry fake_lobby(const char *id, const char *name, int players, int max, bool locked) {
  LobbyEntry e = {};
  snprintf(e.id, sizeof e.id, "%s", id);
  snprintf(e.name, sizeof e.name, "%s", name);
  e.players = players;
  e.max_players = max;
  e.locked = locked;
  e.latency_ms = -1;
  return e;
}

LobbyMember fake_member(int position, const char *name, bool ready) {
  LobbyMember m = {};
  m.position = position;
  snprintf(m.name, sizeof m.name, "%s", name);
  snprintf(m.account_id, sizeof m.account_id, "acct-%s", name);
  m.ready = ready;
  m.latency_ms = -1;
  return m;
}

ChatMessage fake_chat(const char *author, const char *account, const char *text, int seq) {
  ChatMessage c = {};
  snprintf(c.author, sizeof c.author, "%s", author);
  snprintf(c.account_id, sizeof c.account_id, "%s", account);
  snprintf(c.text, sizeof c.text, "%s", text);
  snprintf(c.message_id, sizeof c.message_id, "msg-%d", seq);
  c.sequence = seq;
  return c;
}
