// One scripted netplay session over the fake service: the mode page, the
// browser, hosting, the room with chat, settings, mods, seat moves and the
// start, automatch and a report. Afterwards every slot of the table was
// called, except the few that only the pages' drawing reads (listed here, so
// the list stays honest).
#include "tests/netplay_ui/netplay_fixture.h"

#include <set>

namespace {

// The session in its steps; SEEN_ carries the chat position from the server
// chat to the room's, and MODS_ lives as long as the model that points to it.
class NetplaySessionTest : public NetplayTest {
 protected:
  void start_and_sign_in();
  void browse();
  void host();
  void play_the_room();

  i32 seen_ = 0;
  VezodoLauncherCModProvider mods_ = {};
};

// Slots read only by the drawing of the pages (and so not called by the
// session).
const std::set<std::string> kDrawnOnly = {
    "lobby_count",
    "kick_member",
    "multitap_analog",
    "set_multitap_analog",
    "cancel_mod_downloads",
    "mod_downloads_progress",
    "mod_transfer_error",
    "set_lobby_type",
    "mod_plan_changed",
    "mod_downloads_supported",
    "mod_download_progress",
    "swap_state",
    "dismiss_swap_result",
    "spectators_allowed",
    "set_spectators_allowed",
    "set_memory_cards",
    "memory_cards_supported",
    "allow_guest_card",
    "players_online_count",
    "player_online_get",
    "account_handle",
    "automatch_available",
    "automatch_queue_count",
    "automatch_queue_get",
    "automatch_leave",
    "automatch_wait_seconds",
    "automatch_waiting",
    "match_offer_get",
    "answer_match_offer",
    "connection_type_count",
    "connection_type_get",
    "connection_type",
    "set_connection_type",
    "relay_status",
    "set_local_ready",
};

void NetplaySessionTest::start_and_sign_in() {
  // The launcher core asks the service while it builds its model.
  fake_.in_room = false;
  desc_.netplay_auto_join = 1;
  fake_.default_name = "Guest";
  nickname_ = "";
  fake_.calls.clear();
  init(false);
  // Launcher core's external launch hand-off slot.
  char err[512] = "";
  table_.accept_launch_record(table_.user_data, "{}", err, sizeof err);

  select_rom();
  double since = 0;
  fake_.sign_in_offered = true;
  np_online_card(m_, 1.0, &since);
  fake_.start_sign_in_result = 1;
  np_player_name_sign_in(m_);
  fake_.start_sign_in_result = 0;
  np_player_name_sign_in(m_);
  fake_.sign_in = 2;
  fake_.account = "Ada";
  fake_.handle = "ada";
  np_open_name_modal(m_);
  np_player_name_save(m_);
  np_player_name_sign_out(m_);
  np_mode_pick_online(m_);
}

void NetplaySessionTest::browse() {
  // The browser, online.
  HostAddress h = {};
  snprintf(h.address, sizeof h.address, "192.168.1.4");
  fake_.host_addresses = {h};
  fake_.lobbies = {fake_lobby("srv-1", "Room", 1, 2)};
  fake_.errors = {"relay_unavailable", "cooldown"};
  fake_.launch_is_ready = true;
  fake_.launch.valid = 1;
  std::filesystem::create_directories(dir_.file("saves/netplay"));
  write_text(dir_.file("saves/netplay/network settings"), "lobby_url=lobby.test:1\n");
  np_browser_frame(m_);
  np_browser_frame(m_);
  EXPECT_EQ(m_->exit_code, 1);
  m_->exit_code = 0;
  np_mode_pick_lan(m_);
  np_browser_frame(m_);
  np_push_blocks(m_);
  fake_.connected = true;
  np_push_blocks(m_);
  m_->np_selected_lobby = 0;
  np_join_selected(m_);
  ChatPanelIo server = np_server_chat_io(m_);
  char line[256] = "hello server";
  np_chat_send(m_, server, line, sizeof line, "x");
  np_chat_collect(server, &seen_);
  np_automatch_pick(m_, "ranked");
  fake_.automatch = 2;
  np_match_found_update(m_);
}

void NetplaySessionTest::host() {
  // Hosting.
  fake_.local_addr = "10.0.0.9";
  fake_.host_addresses.clear();
  np_refresh_host_ip(m_);
  np_host_players(m_, false);
  np_host_pick_players(m_, 2);
  strcpy(m_->np_port, "0");
  char status[160];
  np_host_create(m_, status, sizeof status);
}

void NetplaySessionTest::play_the_room() {
  // The room.
  fake_.room_seats = 4;
  fake_.spectators_on = true;
  fake_.spectator_slot_count = 2;
  fake_.spectator_base_value = 8;
  fake_.lobby_types = true;
  fake_.incoming = true;
  LobbyMember me = fake_member(0, "Ada");
  me.is_host = me.is_self = 1;
  fake_.members = {me, fake_member(1, "Bea")};
  VezodoLauncherCModProvider &mods = mods_;
  mods.feature_resource_count = [](void *, const char *, const char *) -> i32 { return 0; };
  mods.feature_resource_get = [](void *, const char *, const char *, i32,
                                 VezodoLauncherCModResource *) -> i32 { return 0; };
  m_->desc.mod_provider = &mods;
  ModPlanRow row = {};
  row.installed = 1;
  snprintf(row.feature_ids, sizeof row.feature_ids, "f");
  fake_.plan = {row};
  LobbySnapshot snap;
  np_lobby_snapshot(m_, &table_, &snap);
  double until = 0;
  np_swap_request_arrived(m_, 1.0, &until);
  np_swap_keep_seat(m_, 1.0, &until);
  LobbySeatView players = {snap.seats, snap.seat_occupied, snap.seat_count, 0, false, "P"};
  np_seat_drop(m_, snap, players, 1, snap.seats[1], 1);
  np_seat_drop(m_, snap, players, 3, snap.seats[1], 1);
  LobbyMember self = snap.seats[0];
  np_seat_drop(m_, snap, players, 2, self, 0);
  np_seat_drop(m_, snap, players, 1, self, 0);
  LobbySeatView watchers = {snap.spectators, snap.spectator_occupied, 2, 8, true, "S"};
  np_seat_drop(m_, snap, watchers, 0, self, 0);
  ChatPanelIo room = np_lobby_chat_io(m_);
  char line[256] = "hi room";
  np_chat_send(m_, room, line, sizeof line, "x");
  np_chat_collect(room, &seen_);
  u8 synced = 0;
  np_lobby_settings_read(m_, true, &synced);
  np_lobby_set_input_delay(m_, 5);
  np_lobby_set_prediction(m_, 9);
  m_->np_public_address_fetched = 0;
  np_fetch_public_address(m_);
  np_mods_request_download(m_, -1);
  np_mods_download_question(m_);
  np_mods_answer_download(m_, true);
  np_mods_request_download(m_, 0);
  np_mods_answer_download(m_, true);
  np_menu_report(m_, "Bea", "msg-1");
  np_report_send(m_);
  fake_.launch.valid = 1;
  fake_.launch_is_ready = false;
  np_lobby_start(m_);
  np_lobby_leave(m_);
}

TEST_F(NetplaySessionTest, EverySlotIsExercised) {
  start_and_sign_in();
  browse();
  host();
  play_the_room();

  const std::set<std::string> &drawn_only = kDrawnOnly;
  std::vector<std::string> missing;
  for (const std::string &slot : fake_netplay_slot_names())
    if (!fake_.count(slot) && !drawn_only.count(slot)) missing.push_back(slot);
  EXPECT_TRUE(missing.empty()) << [&] {
    std::string s;
    for (auto &x : missing) s += x + " ";
    return s;
  }();
  for (const std::string &slot : drawn_only) EXPECT_EQ(fake_.count(slot), 0) << slot;
}

}  // namespace
