// The lobby room, its settings and footer, its mods and files, the chat
// panel, automatch and reports; and one scripted session through every slot.
#include "tests/netplay_ui/netplay_fixture.h"

#include <cstring>
#include <set>

namespace {

using NetplayLobbyTest = NetplayTest;

// Pins both delay tables at their edges. Rollback steps at 50, 80, 120, 160 and 200 ms, and a
// latency of -1 counts like 0. Delay-sync follows (ms + 32) / 33 + 3 in whole numbers, held to 4
// through 20: 34 ms gives 66 / 33 + 3 = 5, while 33 ms still gives 4.
TEST_F(NetplayLobbyTest, InputDelayFormula) {
  struct Case {
    int latency;
    bool rollback;
    int delay;
  } cases[] = {
      {0, true, 4},      {49, true, 4},   {50, true, 5},   {79, true, 5},    {80, true, 7},
      {119, true, 7},    {120, true, 8},  {159, true, 8},  {160, true, 9},   {199, true, 9},
      {200, true, 10},   {900, true, 10}, {-1, true, 4},   {0, false, 4},    {1, false, 4},
      {33, false, 4},    {34, false, 5},  {100, false, 7}, {200, false, 10}, {561, false, 20},
      {2000, false, 20},
  };
  for (const Case &c : cases)
    EXPECT_EQ(np_auto_input_delay(c.latency, c.rollback), c.delay)
        << c.latency << (c.rollback ? " rollback" : " delay-sync");
  // The prediction is the delay plus 4, held between 6 and 16. Delay 0 would give 4 and is raised
  // to 6, delay 7 gives 11, and delay 20 would give 24 and is cut to 16.
  struct Pred {
    int delay, prediction;
  } preds[] = {{0, 6}, {2, 6}, {4, 8}, {7, 11}, {12, 16}, {20, 16}};
  for (const Pred &p : preds) EXPECT_EQ(np_auto_prediction(p.delay), p.prediction) << p.delay;
}

// Ties the wording shown to players to the formula, so a change to one without the other is
// noticed here.
TEST_F(NetplayLobbyTest, DelayHelpTextDescribesTheFormula) {
  std::string help = kNpInputDelayHelp;
  EXPECT_EQ(help.find("ceil"), std::string::npos);
  EXPECT_EQ(help.find("TURN"), std::string::npos);
  // The literal is split after each section sign because a hex escape takes in all the hex digits
  // that follow. Joined up, the 59 and the 60 would become part of the escape.
  EXPECT_NE(help.find("With rollback (Disable Rollback off), auto D from max peer RTT (\xc2\xa7"
                      "59/\xc2\xa7"
                      "60 WAN-aware):\n"),
            std::string::npos);
  EXPECT_NE(help.find("(RTT_ms + 32) / 33 + 3"), std::string::npos);
  EXPECT_NE(help.find("4 at 0 ms"), std::string::npos);
  // At 0 ms the formula alone gives 32 / 33 + 3 = 3. The lower limit makes it the 4 that the text
  // promises.
  EXPECT_EQ(np_auto_input_delay(0, false), 4);
}

// Follows np_lobby_start through its cases on one model and one fake. Values carry over from step
// to step, so each step first resets what it is about to check.
TEST_F(NetplayLobbyTest, StartSequence) {
  select_rom();
  fake_.hosting = fake_.in_room = true;
  LobbyMember me = fake_member(0, "Ada");
  me.is_self = me.is_host = 1;
  me.latency_ms = 500;  // this player's own latency does not count
  LobbyMember guest = fake_member(1, "Bea");
  // With rollback on, 80 ms falls in the step that gives delay 7, and the prediction becomes 7 + 4
  // = 11. Counting the host's own 500 ms would have given 10 and 14.
  guest.latency_ms = 80;
  fake_.members = {me, guest};
  // 1 means rollback and 0 delay-sync. The settings test shows the same mapping when the service
  // reports rollback off.
  m_->np_option = 1;
  np_lobby_start(m_);
  EXPECT_EQ(fake_.delay, 7);
  EXPECT_EQ(fake_.prediction, 11);
  EXPECT_STREQ(m_->np_status, "Starting match\xe2\x80\xa6");
  EXPECT_NE(std::find(fake_.log.begin(), fake_.log.end(), "mods_ready=1"), fake_.log.end());

  // Delay-sync leaves the prediction alone.
  m_->np_option = 0;
  // 100 ms in delay-sync is 132 / 33 + 3 = 7.
  fake_.members[1].latency_ms = 100;
  // A delay of 7 would give prediction 11 under rollback, so a 3 that survives the start shows
  // that the value was not recalculated.
  fake_.prediction = 3;
  m_->np_count_b = 3;
  np_lobby_start(m_);
  EXPECT_EQ(fake_.delay, 7);
  EXPECT_EQ(fake_.prediction, 3);

  // Manual delay: no delay sent, the prediction still follows it.
  m_->np_option = 1;
  m_->np_manual_delay = 1;
  m_->np_input_delay = 9;
  // The delay and the recorded calls are cleared because the earlier starts already sent a delay.
  // The prediction is then expected from the manual value, 9 + 4 = 13.
  fake_.delay = 0;
  fake_.calls.clear();
  np_lobby_start(m_);
  EXPECT_EQ(fake_.count("set_input_delay"), 0);
  EXPECT_EQ(fake_.prediction, 13);

  // Alone in the room: delay 4, prediction 8.
  m_->np_manual_delay = 0;
  // With no other member there is no latency to count, which gives the same result as 0 ms.
  fake_.members = {me};
  np_lobby_start(m_);
  EXPECT_EQ(fake_.delay, 4);
  EXPECT_EQ(fake_.prediction, 8);

  // Refused start; a launch that is ready is taken at once.
  fake_.start_result = 1;
  np_lobby_start(m_);
  EXPECT_STREQ(m_->np_status,
               "Could not start lobby (need at least two players, or server rejected start).");
  fake_.start_result = 0;
  // Two unavailable mods turn the readiness sent with the start into 0. The first start, before
  // this was set, logged 1.
  fake_.unavailable = 2;
  fake_.launch_is_ready = true;
  // A ready launch with its valid flag set ends the launcher with exit code 1 within the same
  // call.
  fake_.launch.valid = 1;
  np_lobby_start(m_);
  EXPECT_EQ(m_->exit_code, 1);
  EXPECT_NE(std::find(fake_.log.begin(), fake_.log.end(), "mods_ready=0"), fake_.log.end());
}

// The setters limit the value first and then store the same number in the model and the service,
// so the two cannot differ after an edit.
TEST_F(NetplayLobbyTest, SettingsClampAndGuestsMirrorTheHost) {
  // 25 is above the delay limit of 20, and the 1 given as prediction below is under its minimum of
  // 2. Both are brought to the limit, not refused.
  np_lobby_set_input_delay(m_, 25);
  EXPECT_EQ(m_->np_input_delay, 20);
  EXPECT_EQ(fake_.delay, 20);
  np_lobby_set_prediction(m_, 1);
  EXPECT_EQ(m_->np_count_b, 2);
  EXPECT_EQ(fake_.prediction, 2);
  // A guest follows the host's values every frame.
  fake_.delay = 30;
  fake_.prediction = 12;
  fake_.rollback = false;
  // False selects the guest's path, which takes no per-opening marker, hence the null. The host's
  // 30 is held to 20 on the way in, while 12 is in range and passes unchanged.
  np_lobby_settings_read(m_, false, nullptr);
  EXPECT_EQ(m_->np_input_delay, 20);
  EXPECT_EQ(m_->np_count_b, 12);
  EXPECT_EQ(m_->np_option, 0);
  EXPECT_EQ(m_->np_match_flag_a, 1);
  fake_.delay = 5;
  np_lobby_settings_read(m_, false, nullptr);
  EXPECT_EQ(m_->np_input_delay, 5);
  // The host reads once per opening; a LAN lobby clears the match flags.
  u8 synced = 0;
  m_->np_lobby_is_lan = 1;
  np_lobby_settings_read(m_, true, &synced);
  EXPECT_EQ(m_->np_match_flag_a, 0);
  fake_.delay = 8;
  np_lobby_settings_read(m_, true, &synced);
  EXPECT_EQ(m_->np_input_delay, 5);
  char address[64], port[16];
  // An endpoint without a port gets 7777. In a bracketed IPv6 address the colons inside the
  // brackets are not taken for the port separator, and the brackets stay in the result.
  np_split_endpoint("192.168.1.9", address, port);
  EXPECT_STREQ(address, "192.168.1.9");
  EXPECT_STREQ(port, "7777");
  np_split_endpoint("[fe80::1]:7790", address, port);
  EXPECT_STREQ(address, "[fe80::1]");
  EXPECT_STREQ(port, "7790");
  // The first answer is kept even when it is a failure, so the address set afterwards does not
  // show up in the same window.
  np_fetch_public_address(m_);
  EXPECT_STREQ(m_->np_public_address, "Unavailable");
  fake_.public_addr = "203.0.113.9";
  np_fetch_public_address(m_);  // asked once per window
  EXPECT_STREQ(m_->np_public_address, "Unavailable");
}

// Builds one crowded room that mixes normal rows with rows that must be dropped, then reads seats,
// lists, blockers and status texts from the one snapshot.
TEST_F(NetplayLobbyTest, SnapshotSeatsAndReadiness) {
  fake_.room_seats = 4;
  fake_.spectators_on = true;
  fake_.spectator_slot_count = 4;
  // With base 8 and 4 slots the spectator positions run from 8 to 11. Position 9 is therefore slot
  // 1, and 13 would be slot 5, which does not exist.
  fake_.spectator_base_value = 8;
  LobbyMember host = fake_member(0, "Ada");
  host.is_host = host.is_self = 1;
  LobbyMember waiting = fake_member(1, "Bea", false);
  // Cy has the game but lacks mods, which is enough to be listed among those not ready.
  LobbyMember mods = fake_member(2, "Cy", true);
  mods.mod_state_reported = 1;
  mods.missing_mods = 1;
  // Di is ready and lacks just a file. That goes to the separate missing-files list and does not
  // make her count as not ready.
  LobbyMember files = fake_member(3, "Di", true);
  files.mod_state_reported = 1;
  files.missing_files = 1;
  strcpy(files.file_labels, "pkg/feat");
  LobbyMember watcher = fake_member(9, "Eve");
  watcher.is_spectator = 1;
  LobbyMember far = fake_member(13, "Far");  // base + 5: beyond 4 slots
  far.is_spectator = 1;
  LobbyMember stray = fake_member(9, "Stray");  // a player at position 9 is ignored
  // Not in the first room. It is used further down to show what an empty name does to a seat.
  LobbyMember nameless = fake_member(3, "");
  fake_.members = {host, waiting, mods, files, watcher, far, stray};
  LobbySnapshot s;
  np_lobby_snapshot(m_, &table_, &s);
  // False although Ada's row has both is_host and is_self set, so the snapshot's own flag is not
  // taken from the member rows.
  EXPECT_TRUE(!s.is_host);
  EXPECT_EQ(s.seat_count, 4);
  EXPECT_EQ(m_->np_room_seats, 4);
  // Ada, Bea, Cy and Di. The stray player's position 9 is past the 4 seats, so that row is not
  // counted here or among the spectators.
  EXPECT_EQ(s.seated, 4);
  EXPECT_EQ(s.spectator_slots, 4);
  EXPECT_TRUE(s.spectator_occupied[1]);
  EXPECT_STREQ(s.spectators[1].name, "Eve");
  // Counting the flags shows that the member beyond the last slot was dropped and not placed in
  // some other slot.
  int shown = 0;
  for (bool o : s.spectator_occupied) shown += o;
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(s.not_ready_count, 2);
  EXPECT_STREQ(s.not_ready_names, "Bea, Cy");
  EXPECT_EQ(s.players_missing_files, 1);
  EXPECT_STREQ(s.players_missing_files_list, "Di (pkg/feat)");
  EXPECT_TRUE(s.cannot_launch);
  EXPECT_FALSE(s.linked_consoles);
  // Players who are not ready and missing files hold as well, but this player's own missing game
  // is named before them.
  EXPECT_STREQ(np_lobby_play_blocker(s), "Select your copy of the game first");
  // The last argument says whether the row belongs to the spectator table. The text is the short
  // label in the row, and the tooltip names what that player still has to do.
  NpSeatStatus st = np_seat_status(m_, s.seats[2], false);
  EXPECT_STREQ(st.text, "Needs mods");
  EXPECT_TRUE(st.warn);
  st = np_seat_status(m_, s.seats[3], false);
  EXPECT_STREQ(st.text, "Needs files");
  EXPECT_EQ(st.tooltip, "Has to select: pkg/feat");
  st = np_seat_status(m_, s.seats[1], false);
  EXPECT_STREQ(st.text, "Not ready");
  EXPECT_EQ(st.tooltip, "Has not selected their copy of the game yet.");
  EXPECT_STREQ(np_seat_status(m_, s.seats[0], false).text, "Host");
  // The host's row explains a missing game or missing files as anyone's does.
  LobbyMember host_waiting = fake_member(0, "Ada", false);
  host_waiting.is_host = 1;
  st = np_seat_status(m_, host_waiting, false);
  EXPECT_STREQ(st.text, "Host");
  EXPECT_EQ(st.tooltip, "Has not selected their copy of the game yet.");
  LobbyMember host_files = files;
  host_files.is_host = 1;
  st = np_seat_status(m_, host_files, false);
  EXPECT_STREQ(st.text, "Host");
  EXPECT_EQ(st.tooltip, "Has to select: pkg/feat");
  EXPECT_STREQ(np_seat_status(m_, s.spectators[1], true).text, "Watching");
  // A zeroed member stands for an empty row.
  EXPECT_STREQ(np_seat_status(m_, LobbyMember{}, false).text, "Waiting");

  // A player who is not ready and misses files counts on both lists.
  LobbyMember both = fake_member(1, "Bo", false);
  both.mod_state_reported = 1;
  both.missing_files = 1;
  strcpy(both.file_labels, "pkg/feat");
  fake_.members = {host, both};
  np_lobby_snapshot(m_, &table_, &s);
  // The lists are worked out separately, so one player can add to both.
  EXPECT_EQ(s.not_ready_count, 1);
  EXPECT_EQ(s.players_missing_files, 1);
  EXPECT_STREQ(s.players_missing_files_list, "Bo (pkg/feat)");

  // A member with an empty name leaves its seat open.
  fake_.members = {host, nameless};
  np_lobby_snapshot(m_, &table_, &s);
  EXPECT_FALSE(s.seat_occupied[3]);
  // With one person seated the blocker names the missing second player, although no game has been
  // selected in this test either. That reason comes before the one about the game.
  EXPECT_EQ(s.seated, 1);
  EXPECT_STREQ(np_lobby_play_blocker(s), "Waiting for another player to join");

  // Linked consoles need more than 3 seats.
  fake_.lobby_type_value = 1;
  np_lobby_snapshot(m_, &table_, &s);
  EXPECT_TRUE(s.linked_consoles);
  fake_.room_seats = 3;
  np_lobby_snapshot(m_, &table_, &s);
  EXPECT_FALSE(s.linked_consoles);
}

// Each step adds a problem without removing the earlier ones, so the text can change only if the
// new problem ranks higher. From the top the order here is own files, players not ready, then
// other players' files.
TEST_F(NetplayLobbyTest, PlayBlockersInOrder) {
  LobbySnapshot s = {};
  // Two seated players and nothing else set is the smallest snapshot that may start. Null means
  // that there is no blocker.
  s.seated = 2;
  EXPECT_EQ(np_lobby_play_blocker(s), nullptr);
  s.players_missing_files = 1;
  EXPECT_STREQ(np_lobby_play_blocker(s),
               "Waiting for every player to select the files this lobby's mods need");
  s.not_ready_count = 1;
  EXPECT_STREQ(np_lobby_play_blocker(s),
               "Waiting for every player to be ready (their copy of the game, or this lobby's "
               "mods)");
  s.local_missing_files = 1;
  EXPECT_STREQ(np_lobby_play_blocker(s), "Select the files this lobby's mods need first");
}

// A drop is described by the target table, the row in it, the dragged member and the position the
// drag came from. Guests get requests and the host gets direct moves.
TEST_F(NetplayLobbyTest, SeatDrops) {
  LobbySnapshot s = {};
  s.seat_count = 4;
  s.spectator_slots = 2;
  s.spectator_base = 8;
  s.seat_occupied[0] = s.seat_occupied[1] = true;
  s.seats[0] = fake_member(0, "Host");
  s.seats[0].is_host = 1;
  s.seats[1] = fake_member(1, "Bea");
  // A view holds the rows, their occupied flags, the row count, the position of row 0, whether it
  // is the spectator table, and the label prefix. Row plus base is the position sent, and row plus
  // 1 is the number shown, so row 3 appears as P4.
  LobbySeatView players = {s.seats, s.seat_occupied, 4, 0, false, "P"};
  LobbySeatView watchers = {s.spectators, s.spectator_occupied, 2, 8, true, "S"};
  LobbyMember me = fake_member(2, "Me");
  me.is_self = 1;

  // A guest: onto an empty seat asks for it, onto an occupied one asks to swap.
  np_seat_drop(m_, s, players, 3, me, 2);
  EXPECT_EQ(fake_.log.back(), "seat 3");
  np_seat_drop(m_, s, players, 1, me, 2);
  EXPECT_EQ(fake_.log.back(), "swap 1");
  // Nonzero results mean that the service refused. The status line then names the player or the
  // seat concerned.
  fake_.swap_result = 1;
  np_seat_drop(m_, s, players, 1, me, 2);
  EXPECT_STREQ(m_->np_status, "Could not ask Bea to swap seats.");
  fake_.seat_result = 1;
  np_seat_drop(m_, s, players, 3, me, 2);
  EXPECT_STREQ(m_->np_status, "Could not move to P4 (seat refused by the host).");
  // Without a swap slot in the service there is nothing to ask, so an occupied seat is simply
  // reported as taken.
  table_.request_swap = nullptr;
  np_seat_drop(m_, s, players, 1, me, 2);
  EXPECT_STREQ(m_->np_status, "P2 is taken.");
  // Dropping on its own position does nothing.
  fake_.calls.clear();
  // The row plus base equals the position the drag came from. The recorded calls were cleared so
  // that an empty list proves nothing was sent.
  np_seat_drop(m_, s, players, 2, me, 2);
  EXPECT_TRUE(fake_.calls.empty());

  // The host moves others directly; failures say who and where.
  s.is_host = true;
  LobbyMember other = fake_member(1, "Bea");
  np_seat_drop(m_, s, players, 3, other, 1);
  EXPECT_EQ(fake_.log.back(), "move 1->3");
  fake_.move_result = 1;
  // Row 0 of the spectator table is shown as S1, though its position is 8.
  np_seat_drop(m_, s, watchers, 0, other, 1);
  EXPECT_STREQ(m_->np_status, "Could not move Bea to S1.");
  // The host into the spectator table only when the room allows it.
  LobbyMember host_self = s.seats[0];
  host_self.is_self = 1;
  fake_.move_result = 0;
  fake_.calls.clear();
  // The refusal has to come before the service is called, which is why the calls are counted as
  // well as the text checked.
  np_seat_drop(m_, s, watchers, 0, host_self, 0);
  EXPECT_STREQ(m_->np_status,
               "This room cannot run the match with the host in the spectator table.");
  EXPECT_EQ(fake_.count("move_member"), 0);
  fake_.host_spectates = true;
  np_seat_drop(m_, s, watchers, 0, host_self, 0);
  EXPECT_EQ(fake_.log.back(), "move 0->8");
  // The host between player seats asks like anyone.
  table_.request_seat = fake_.table().request_seat;
  // The earlier guest steps left the seat request refusing, so it is set back to success before
  // the host uses it.
  fake_.seat_result = 0;
  np_seat_drop(m_, s, players, 3, host_self, 0);
  EXPECT_EQ(fake_.log.back(), "seat 3");
}

// Keeping the seat starts a quiet period of 30 seconds: at time 10 it runs to 40. A request at
// 39.9 is answered with 0 and not shown, while one at exactly 40.0 is shown again.
TEST_F(NetplayLobbyTest, SwapRequestsAfterKeepMySeat) {
  double until = 0;
  fake_.incoming = true;
  EXPECT_TRUE(np_swap_request_arrived(m_, 10.0, &until));
  np_swap_keep_seat(m_, 10.0, &until);
  EXPECT_EQ(until, 40.0);
  fake_.incoming = true;
  fake_.calls.clear();
  EXPECT_FALSE(np_swap_request_arrived(m_, 39.9, &until));
  EXPECT_EQ(fake_.count("answer_swap"), 1);
  EXPECT_EQ(fake_.log.back(), "answer_swap 0");
  fake_.incoming = true;
  EXPECT_TRUE(np_swap_request_arrived(m_, 40.0, &until));
}

// Leaving must reset all that belonged to the room, in the model and outside it, or the next lobby
// would open with old modals and old answers.
TEST_F(NetplayLobbyTest, LeavingTheLobby) {
  launcher_model_set_view(m_, 7);
  m_->np_lobby_is_lan = m_->np_settings_open = m_->np_mods_open = 1;
  m_->np_room_seats = 4;
  m_->np_lobby_browser = 1;
  // A snapshot with nothing but cannot_launch set is enough to bring up the prompt for the game.
  LobbySnapshot s = {};
  s.cannot_launch = true;
  EXPECT_TRUE(np_lobby_rom_prompt(m_, s));
  // Takes no model, so the "later" answer is kept outside it. The last prompt check after leaving
  // shows that leaving forgets this answer too.
  np_lobby_rom_later();
  EXPECT_FALSE(np_lobby_rom_prompt(m_, s));
  np_lobby_leave(m_);
  EXPECT_EQ(m_->view, 3);
  EXPECT_FALSE(m_->np_lobby_is_lan || m_->np_settings_open || m_->np_mods_open ||
               m_->np_lobby_browser);
  EXPECT_EQ(m_->np_room_seats, 0);
  EXPECT_EQ(fake_.count("leave_lobby"), 1);
  EXPECT_TRUE(np_lobby_rom_prompt(m_, s));

  // A download question left open is not asked again in the next lobby, by
  // the Leave button or when the service says the player left.
  for (bool by_button : {true, false}) {
    SCOPED_TRACE(by_button);
    // Asks about plan row 0, and the question stays pending until it is answered or forgotten.
    np_mods_request_download(m_, 0);
    ASSERT_TRUE(np_mods_download_pending(m_));
    if (by_button)
      np_lobby_leave(m_);
    else
      np_lobby_room_forget(m_);
    EXPECT_FALSE(np_mods_download_pending(m_));
    EXPECT_EQ(np_mods_download_question(m_), "");
    // Saying yes to a question that was forgotten must not start a download.
    np_mods_answer_download(m_, true);
    EXPECT_EQ(fake_.count("download_mod"), 0);
  }
}

// The kick square's reason, the first that holds: not hosting, the host's
// row, no kick in the service, an empty row.
TEST_F(NetplayLobbyTest, KickRefusalsInOrder) {
  // Row 0 stays the host. Row 1 is rebuilt for each case and is the row the kick is tried on.
  LobbyMember seats[2] = {fake_member(0, "Ada"), {}};
  seats[0].is_host = 1;
  LobbyMember guest = fake_member(1, "Bea");
  // The rows let several reasons hold at once to pin the order: the case with both host_row set
  // and kick_offered unset expects the host's reason, and an empty row without the kick slot
  // expects "Kick unavailable". Null means that the kick is allowed.
  const struct {
    bool hosting, kick_offered, host_row, occupied, spectators;
    const char *reason;
  } cases[] = {
      {false, true, false, true, false, "Only the host can kick"},
      {false, true, true, true, false, "Only the host can kick"},
      {false, true, false, false, false, "Only the host can kick"},
      {false, false, false, false, true, "Only the host can kick"},
      {true, true, true, true, false, "Cannot kick the host"},
      {true, false, true, true, false, "Cannot kick the host"},
      {true, false, false, true, false, "Kick unavailable"},
      {true, false, false, false, false, "Kick unavailable"},
      {true, true, false, false, false, "Open slot"},
      {true, true, false, false, true, "Open seat"},
      {true, true, false, true, false, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reason ? c.reason : "kick");
    // Put back on each pass, because an earlier case may have set the slot to null.
    table_.kick_member = fake_.table().kick_member;
    if (!c.kick_offered) table_.kick_member = nullptr;
    seats[1] = c.occupied ? guest : LobbyMember{};
    // Set after the row is rebuilt, since the assignment above would otherwise overwrite it.
    seats[1].is_host = c.host_row;
    bool occupied[2] = {true, c.occupied};
    LobbySeatView view = {
        seats, occupied, 2, c.spectators ? 8 : 0, c.spectators, c.spectators ? "S" : "P"};
    const char *reason = np_kick_refusal(m_, view, 1, c.hosting);
    if (c.reason)
      EXPECT_STREQ(reason, c.reason);
    else
      EXPECT_EQ(reason, nullptr);
  }
}

// A mods provider with features that need files.
struct FakeMods {
  // A needed file is keyed by package and feature. One feature may have several, which are told
  // apart by their order in the list.
  struct Res {
    std::string package, feature, id, label;
    bool required, ok;
  };
  std::vector<Res> resources;
  // The provider points back at this object, so the tests can edit resources afterwards and the
  // next query sees the change.
  VezodoLauncherCModProvider table() {
    VezodoLauncherCModProvider p = {};
    p.user_data = this;
    p.feature_resource_count = [](void *u, const char *pkg, const char *feat) -> i32 {
      int n = 0;
      for (auto &r : static_cast<FakeMods *>(u)->resources)
        n += r.package == pkg && r.feature == feat;
      return n;
    };
    p.feature_resource_get = [](void *u, const char *pkg, const char *feat, i32 i,
                                VezodoLauncherCModResource *out) -> i32 {
      for (auto &r : static_cast<FakeMods *>(u)->resources) {
        // The index is counted down just on rows that match, because the test stops before i--
        // otherwise. For a/f1 and index 1 the first match lowers i to 0, rows of other features
        // leave it alone, and the next match is returned.
        if (r.package != pkg || r.feature != feat || i-- != 0) continue;
        snprintf(out->id, sizeof out->id, "%s", r.id.c_str());
        snprintf(out->label, sizeof out->label, "%s", r.label.c_str());
        out->required = r.required;
        out->ok = r.ok;
        return 1;
      }
      // 0 reports that the feature has no resource with that index.
      return 0;
    };
    return p;
  }
};

// Builds one row of the lobby's mod plan. The features are one text with commas between the ids.
ModPlanRow plan_row(const char *pkg, const char *features, bool installed,
                    const char *name = "Mod") {
  ModPlanRow r = {};
  snprintf(r.package_id, sizeof r.package_id, "%s", pkg);
  snprintf(r.feature_ids, sizeof r.feature_ids, "%s", features);
  snprintf(r.name, sizeof r.name, "%s", name);
  snprintf(r.version, sizeof r.version, "1.0");
  r.installed = installed;
  return r;
}

// Covers which files this player still has to choose, how they are labelled, and when the popup
// opens again.
TEST_F(NetplayLobbyTest, MissingFilesAndTheirPopup) {
  FakeMods mods;
  mods.resources = {{"a", "f1", "rom", "Other game ROM", true, false},
                    {"b", "f2", "rom", "Other game ROM", true, false},  // same label: once
                    {"a", "f1", "music", "Music pack", false, false},   // optional
                    {"a", "f3", "pal", "Palette", true, true},          // already chosen
                    {"c", "f4", "pics", "Pictures", true, false}};      // not installed
  VezodoLauncherCModProvider provider = mods.table();
  m_->desc.mod_provider = &provider;
  // The empty entry in "f1,,f3" has to be skipped. Package c is not installed, so its pictures are
  // not asked for yet although they are required.
  fake_.plan = {plan_row("a", "f1,,f3", true), plan_row("b", "f2", true),
                plan_row("c", "f4", false)};
  auto files = lobby_local_missing_files(m_, &table_);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_STREQ(files[0].resource.label, "Other game ROM");
  // Packages a and b ask for the same label. One entry remains, and it belongs to the first
  // package in the plan.
  EXPECT_EQ(files[0].package_id, "a");

  // The input is a list of package/feature pairs split by semicolons. Equal labels are merged, the
  // empty pair is skipped, the optional music pack of a/f1 is left out, and a pair the provider
  // does not know is shown as it stands.
  EXPECT_EQ(lobby_files_labels(m_, "a/f1;b/f2;;zz/none"), "Other game ROM, zz/none");
  m_->desc.mod_provider = nullptr;
  EXPECT_EQ(lobby_files_labels(m_, "a/f1;b/f2"), "a/f1, b/f2");
  m_->desc.mod_provider = &provider;

  // Three files: Later, then one is chosen (no popup), then a fourth comes.
  mods.resources = {{"a", "f1", "r1", "One", true, false},
                    {"a", "f1", "r2", "Two", true, false},
                    {"a", "f1", "r3", "Three", true, false}};
  fake_.plan = {plan_row("a", "f1", true)};
  // The popup's memory between frames: what was missing at the last look, and whether the popup is
  // open.
  std::string seen;
  bool open = false;
  // The first missing files open the popup, since nothing has been seen before.
  EXPECT_TRUE(np_files_popup_update(lobby_local_missing_files(m_, &table_), &seen, &open));
  open = false;  // Later
  mods.resources[0].ok = true;
  // A shrinking list is no reason to open the popup again, and neither is the unchanged list in
  // the call after it.
  EXPECT_FALSE(np_files_popup_update(lobby_local_missing_files(m_, &table_), &seen, &open));
  EXPECT_FALSE(np_files_popup_update(lobby_local_missing_files(m_, &table_), &seen, &open));
  mods.resources.push_back({"a", "f1", "r4", "Four", true, false});
  EXPECT_TRUE(np_files_popup_update(lobby_local_missing_files(m_, &table_), &seen, &open));
  // The popup is still open from the fourth file. Once nothing is missing it closes without an
  // answer from the player.
  for (auto &r : mods.resources) r.ok = true;
  EXPECT_FALSE(np_files_popup_update(lobby_local_missing_files(m_, &table_), &seen, &open));
}

// Requesting a download just raises a question, and the service is called from the answer. The -1
// stands for all missing mods, while 0 or more is a row of the plan.
TEST_F(NetplayLobbyTest, DownloadedModsWaitForThePlayersConfirmation) {
  fake_.plan = {plan_row("a", "f1", false, "Speedrun Timer"), plan_row("b", "f2", false)};
  fake_.unavailable = 2;
  np_mods_request_download(m_, -1);
  EXPECT_TRUE(np_mods_download_pending(m_));
  EXPECT_EQ(fake_.count("download_missing_mods"), 0) << "nothing is fetched before the answer";
  // For all mods the question gives their number and carries the warning about trusting the host.
  // The question for a single row names the mod and its version.
  std::string q = np_mods_download_question(m_);
  EXPECT_NE(q.find("2 mod(s)"), std::string::npos);
  EXPECT_NE(q.find("only accept mods from a host you trust"), std::string::npos);
  np_mods_answer_download(m_, false);
  EXPECT_FALSE(np_mods_download_pending(m_));
  EXPECT_EQ(fake_.count("download_missing_mods"), 0);

  np_mods_request_download(m_, -1);
  np_mods_answer_download(m_, true);
  EXPECT_EQ(fake_.count("download_missing_mods"), 1);
  // An empty status text is how a started download shows here. Failures put their message in it.
  EXPECT_STREQ(m_->status_text, "");
  fake_.download_result = 1;
  np_mods_request_download(m_, -1);
  np_mods_answer_download(m_, true);
  EXPECT_STREQ(m_->status_text,
               "The download did not start. Leave and re-join to be offered these mods, or install "
               "them yourself.");

  np_mods_request_download(m_, 0);
  EXPECT_NE(np_mods_download_question(m_).find("Speedrun Timer 1.0"), std::string::npos);
  EXPECT_EQ(fake_.count("download_mod"), 0);
  // -2 is told apart from other failures: a download is already running, so the player is asked to
  // wait. The 4 used below gets the general message.
  fake_.download_result = -2;
  np_mods_answer_download(m_, true);
  EXPECT_STREQ(m_->status_text,
               "Already downloading \xe2\x80\x94 let it finish, then get Speedrun Timer.");
  fake_.download_result = 4;
  np_mods_request_download(m_, 0);
  np_mods_answer_download(m_, true);
  EXPECT_STREQ(m_->status_text, "Could not start the download for Speedrun Timer.");
  fake_.download_result = 0;
  np_mods_request_download(m_, 0);
  np_mods_answer_download(m_, true);
  EXPECT_EQ(fake_.row_progress[0], 0);
  EXPECT_STREQ(m_->status_text, "");
}

// Goes from collecting the visible lines, with ignored players left out, to sending a line and
// what the input box keeps on failure.
TEST_F(NetplayLobbyTest, ChatLogSendAndIgnore) {
  fake_.lobby_chat = {fake_chat("Bea", "acct-bea", "hi", 1),
                      fake_chat("Troll", "acct-troll", "spam", 2)};
  ChatMessage sys = fake_chat("", "", "Cy joined", 3);
  sys.system = 1;
  fake_.lobby_chat.push_back(sys);
  ChatMessage mine = fake_chat("Ada", "acct-troll", "my own line", 4);  // own id ignored: shown
  mine.own = 1;
  fake_.lobby_chat.push_back(mine);
  // Level 1 is ignored and 2 is blocked, as the player menu test shows.
  moderation_.levels["acct-troll"] = 1;
  ChatPanelIo io = np_lobby_chat_io(m_);
  // Holds the id of the newest message seen so far, so that a frame can tell whether something has
  // arrived.
  i32 seen = 0;
  NpChatFrame f = np_chat_collect(io, &seen);
  // Four messages come in and the ignored player's one is dropped. The system line has no account
  // and stays.
  ASSERT_EQ(f.lines.size(), 3u);
  EXPECT_STREQ(f.lines[0].text, "hi");
  EXPECT_STREQ(f.lines[1].text, "Cy joined");
  EXPECT_STREQ(f.lines[2].text, "my own line");
  EXPECT_TRUE(f.scroll);
  EXPECT_EQ(seen, 4);
  // The same messages with the marker already at 4: nothing is new, so a reader who has scrolled
  // back is not pulled down.
  EXPECT_FALSE(np_chat_collect(io, &seen).scroll);
  // A hidden line still scrolls the log when it arrives.
  fake_.lobby_chat.push_back(fake_chat("Troll", "acct-troll", "more", 5));
  f = np_chat_collect(io, &seen);
  EXPECT_TRUE(f.scroll);
  // Still three lines although the log scrolls, so the marker is compared with the full log and
  // not with the filtered one.
  EXPECT_EQ(f.lines.size(), 3u);

  char input[256] = "   hello there  ";
  // The spaces at both ends are trimmed before sending, and the box is emptied once the line is
  // accepted. The last argument is the status text for a failed send.
  np_chat_send(m_, io, input, sizeof input, "Chat is not available in this room.");
  EXPECT_STREQ(input, "");
  EXPECT_STREQ(fake_.lobby_chat.back().text, "hello there");
  strcpy(input, "    ");
  fake_.calls.clear();
  np_chat_send(m_, io, input, sizeof input, "x");
  // A line of blanks sends nothing and the box is left as typed.
  EXPECT_STREQ(input, "    ");
  EXPECT_EQ(fake_.count("lobby_chat_send"), 0);
  fake_.chat_send_result = 1;
  strcpy(input, "lost");
  np_chat_send(m_, np_server_chat_io(m_), input, sizeof input,
               "Server chat is not available right now.");
  // After a refusal the text stays in the box so the player can send it again.
  EXPECT_STREQ(input, "lost");
  EXPECT_STREQ(m_->np_status, "Server chat is not available right now.");
}

// Picking a queue closes the list and puts the service in state 1. States 2 and 3 show the match
// found window, and falling back to 1 hides it again and clears its shown flag.
TEST_F(NetplayLobbyTest, AutomatchAndMatchFound) {
  m_->np_automatch_open = 1;
  np_automatch_pick(m_, "ranked");
  EXPECT_FALSE(m_->np_automatch_open);
  EXPECT_EQ(fake_.automatch, 1);
  EXPECT_FALSE(np_match_found_update(m_));
  fake_.automatch = 2;
  EXPECT_TRUE(np_match_found_update(m_));
  EXPECT_TRUE(m_->np_match_found_shown);
  fake_.automatch = 3;
  EXPECT_TRUE(np_match_found_update(m_));
  fake_.automatch = 1;
  EXPECT_FALSE(np_match_found_update(m_));
  EXPECT_FALSE(m_->np_match_found_shown);
  // The warning covers the last 5 seconds, with 5 itself included.
  EXPECT_TRUE(np_countdown_warns(5));
  EXPECT_FALSE(np_countdown_warns(6));
}

TEST_F(NetplayLobbyTest, PlayerMenuAndReport) {
  // The toggles take an account id and a name and no model. Their effect is read from the
  // fixture's moderation list, where a missing entry means normal.
  np_menu_toggle_ignore("acct-x", "X");
  EXPECT_EQ(moderation_.levels["acct-x"], 1);
  np_menu_toggle_ignore("acct-x", "X");
  EXPECT_EQ(moderation_.levels.count("acct-x"), 0u);
  np_menu_toggle_block("acct-x", "X");
  EXPECT_EQ(moderation_.levels["acct-x"], 2);
  np_menu_toggle_ignore("acct-x", "X");  // blocked: ignoring is not offered
  EXPECT_EQ(moderation_.levels["acct-x"], 2);
  np_menu_toggle_block("acct-x", "X");  // unblocking removes the entry completely
  EXPECT_EQ(moderation_.levels.count("acct-x"), 0u);

  np_menu_report(m_, "", nullptr);  // no message id: no report
  EXPECT_FALSE(m_->np_report_open);
  np_menu_report(m_, "", "msg-7");
  EXPECT_TRUE(m_->np_report_open);
  // The report was opened without a name, so a general word takes its place.
  EXPECT_STREQ(m_->np_report_name, "Player");
  m_->np_report_reason = 9;
  strcpy(m_->np_report_note, "rude");
  fake_.report_result = 1;
  // A failed send leaves the window and its contents in place. The second try goes out with the
  // note typed before the first.
  EXPECT_FALSE(np_report_send(m_));
  EXPECT_STREQ(m_->np_report_error, "Could not send the report. Are you still connected?");
  EXPECT_TRUE(m_->np_report_open);
  fake_.report_result = 0;
  // Reasons are picked by index and sent as a key, and index 4 goes out as "spam".
  m_->np_report_reason = 4;
  EXPECT_TRUE(np_report_send(m_));
  EXPECT_EQ(fake_.reported_ids, "msg-7");
  EXPECT_EQ(fake_.reported_reason, "spam");
  EXPECT_EQ(fake_.reported_note, "rude");
  EXPECT_STREQ(m_->np_status, "Report sent to the moderation queue.");
  EXPECT_STREQ(kReasons[6].key, "other");
  EXPECT_STREQ(kReasons[6].label, "Something else");
}

}  // namespace

namespace {

// ---- Memory cards and the firmware note (PSX profile) ----

class NetplayCardsTest : public NetplayTest {
 protected:
  // Switches the fixture from its SNES profile to the PSX one, which memory cards and the firmware
  // note depend on.
  void psx() {
    m_->system_profile = &kSystemProfilePsx;
    fake_.in_room = true;
  }
  // The room with the host in seat 1 and player 2 as given.
  LobbySnapshot room(LobbyMember p2, bool self_hosts = true) {
    // Fills the fake service with a room of two and returns its snapshot. The members stay in the
    // fake afterwards, which lets a test change them and take another snapshot.
    LobbyMember host = fake_member(0, "Ada");
    host.is_host = 1;
    host.is_self = self_hosts;
    // Positions count from 0, so 1 is the second seat, shown as P2.
    p2.position = 1;
    if (!self_hosts) p2.is_self = 1;
    // Must follow self_hosts: the member rows alone do not decide whether the snapshot sees this
    // player as the host.
    fake_.hosting = self_hosts;
    fake_.members = {host, p2};
    LobbySnapshot snap;
    np_lobby_snapshot(m_, &table_, &snap);
    return snap;
  }
  // The three conditions on player 2's side: the launcher can bring a card, the player has one in
  // slot 1, and the player has offered it.
  static LobbyMember guest(bool capable, bool owns, bool offered) {
    LobbyMember p = fake_member(1, "Bea");
    p.can_bring_card = capable;
    p.has_card = owns;
    p.card_offered = offered;
    return p;
  }
};

TEST_F(NetplayCardsTest, LocalModeIsSentOnlyForThePsxProfile) {
  np_lobby_send_card_mode(m_);
  EXPECT_EQ(fake_.count("set_memory_cards"), 0);  // the SNES profile has no cards
  psx();
  m_->settings.memcard_on[0] = 0;
  np_lobby_send_card_mode(m_);
  EXPECT_EQ(fake_.card_mode, 0);
  // The -1 is neither the 1 nor the 0 that a click on the icon sends, so passing on the mode does
  // not turn the offer on or off.
  EXPECT_EQ(fake_.card_bring, -1);
  m_->settings.memcard_on[0] = 1;
  snprintf(m_->settings.memcard_path[0], sizeof m_->settings.memcard_path[0], "card1.mcd");
  np_lobby_send_card_mode(m_);
  EXPECT_EQ(fake_.card_mode, 1);
  EXPECT_EQ(fake_.card_bring, -1);
  // Without the slot nothing is shown and nothing sent.
  table_.set_memory_cards = nullptr;
  int before = fake_.count("set_memory_cards");
  np_lobby_send_card_mode(m_);
  EXPECT_EQ(fake_.count("set_memory_cards"), before);
  // All three conditions on the guest's side hold, so the icon is hidden because of the missing
  // slot alone.
  EXPECT_FALSE(np_card_icon(m_, room(guest(true, true, true))).shown);
}

// The same room is looked at by the host and by player 2. The texts differ, and so does what a
// click may do.
TEST_F(NetplayCardsTest, IconStateAndTooltipForEachViewer) {
  psx();
  struct Case {
    bool self_hosts;  // false: this player is player 2
    bool carried, capable, owns, offered;
    // The card is in when all four conditions hold. Player 2 can click with a capable launcher and
    // a card of their own, offered or not. The host can click to turn off a card that is in, or to
    // allow cards when the room does not carry them.
    bool in, clickable;
    const char *tip;
  } cases[] = {
      {true, true, true, true, true, true, true, "P2's memory card is in: Bea brings"},
      {false, true, true, true, true, true, true, "\nClick to turn it off."},
      {true, false, true, true, true, false, true, "\nClick to allow P2's card."},
      {false, false, true, true, true, false, true, "turned off by the host"},
      {true, false, false, true, true, false, true, "Bea's launcher cannot bring a memory card"},
      {true, true, false, true, true, false, false, "Bea's launcher cannot bring a memory card"},
      {false, true, true, true, false, false, true, "Bring your memory card: your slot-1 card"},
      {true, true, true, true, false, false, false, "Bea has a memory card but has not offered"},
      {false, true, true, false, false, false, false, "No memory card enabled in your slot 1."},
      {true, true, true, false, false, false, false, "Bea has no slot-1 memory card to bring."},
  };
  for (const Case &c : cases) {
    // Set before room() and the icon call, because the icon asks the service whether the room
    // carries cards.
    fake_.cards_supported = c.carried;
    NpCardIcon icon = np_card_icon(m_, room(guest(c.capable, c.owns, c.offered), c.self_hosts));
    SCOPED_TRACE(icon.tooltip);
    EXPECT_TRUE(icon.shown);
    EXPECT_EQ(icon.in, c.in);
    EXPECT_EQ(icon.clickable, c.clickable);
    EXPECT_NE(icon.tooltip.find(c.tip), std::string::npos);
  }
  // The host's own text has no click hint when it cannot click.
  fake_.cards_supported = false;
  EXPECT_EQ(np_card_icon(m_, room(guest(true, true, true), false)).tooltip.find("Click"),
            std::string::npos);
  // An empty seat 2 has no icon.
  fake_.members.resize(1);
  LobbySnapshot alone;
  np_lobby_snapshot(m_, &table_, &alone);
  EXPECT_FALSE(np_card_icon(m_, alone).shown);
}

// Player 2's click sends the opposite of the current offer through set_memory_cards. The host's
// click goes to allow_guest_card.
TEST_F(NetplayCardsTest, ClicksToggleTheOfferOrAllowTheCard) {
  psx();
  // Player 2 turns its own offer on, then off again.
  np_card_icon_click(m_, room(guest(true, true, false), false));
  EXPECT_EQ(fake_.card_bring, 1);
  np_card_icon_click(m_, room(guest(true, true, true), false));
  EXPECT_EQ(fake_.card_bring, 0);
  // The host allows guest cards, or turns a card that is in off.
  fake_.cards_supported = false;
  np_card_icon_click(m_, room(guest(true, true, true)));
  EXPECT_EQ(fake_.guest_card, 1);
  fake_.cards_supported = true;
  np_card_icon_click(m_, room(guest(true, true, true)));
  EXPECT_EQ(fake_.guest_card, 0);
  // Nothing to click: nothing is sent.
  fake_.calls.clear();
  // The guest has no card here, so neither slot may be called. Adding the two counts checks both
  // at once.
  np_card_icon_click(m_, room(guest(true, false, false)));
  EXPECT_EQ(fake_.count("allow_guest_card") + fake_.count("set_memory_cards"), 0);
}

// The note needs a capable launcher, an offered card and a room that carries cards. Taking one of
// these away leaves an empty text.
TEST_F(NetplayCardsTest, NoteWhenPlayerTwoBringsACard) {
  psx();
  EXPECT_EQ(np_lobby_card_note(m_, room(guest(true, true, true))),
            "P2 (Bea) brings their memory card \xe2\x80\x94 it is slot 2 for everyone this match.");
  EXPECT_EQ(np_lobby_card_note(m_, room(guest(true, true, false))), "");
  EXPECT_EQ(np_lobby_card_note(m_, room(guest(false, true, true))), "");
  fake_.cards_supported = false;
  EXPECT_EQ(np_lobby_card_note(m_, room(guest(true, true, true))), "");
  // Without the slot the service says nothing against it.
  table_.memory_cards_supported = nullptr;
  // The fake still says that cards are not carried, but with the slot gone it cannot be asked, and
  // the missing slot counts as a yes.
  EXPECT_NE(np_lobby_card_note(m_, room(guest(true, true, true))), "");
}

TEST_F(NetplayCardsTest, FirmwareNoteOfTheSession) {
  LobbyMember host = fake_member(0, "Ada");
  host.is_host = host.is_self = 1;
  LobbyMember bea = fake_member(1, "Bea");
  // Takes both members by value, so each case can pass altered copies while the base rows stay as
  // they are.
  auto note = [&](LobbyMember h, LobbyMember g) {
    fake_.members = {h, g};
    LobbySnapshot snap;
    np_lobby_snapshot(m_, &table_, &snap);
    return np_lobby_bios_note(m_, snap);
  };
  // Only the PSX profile has one.
  EXPECT_EQ(note(host, bea).text, nullptr);
  psx();
  // A host seat that reports nothing counts as OpenBIOS.
  NpBiosNote n = note(host, bea);
  // Stops the test on a null text, which the std::string built in the next line must not be given.
  ASSERT_NE(n.text, nullptr);
  // A find result of 0 means that the text begins with these words. The rest of the wording is
  // left open.
  EXPECT_EQ(std::string(n.text).find("Host has selected OpenBIOS"), 0u);
  EXPECT_FALSE(n.warn);
  LobbyMember scph_host = host;
  // The host has reported, has the dump and does not use OpenBIOS, so the session runs on the
  // proprietary firmware and each player needs the dump.
  scph_host.bios_reported = scph_host.has_scph_dump = 1;
  LobbyMember scph_bea = bea;
  scph_bea.bios_reported = scph_bea.has_scph_dump = 1;
  n = note(scph_host, scph_bea);
  EXPECT_EQ(std::string(n.text).find("All users agree on proprietary BIOS SCPH1001.bin"), 0u);
  EXPECT_FALSE(n.warn);
  LobbyMember no_dump = scph_bea;
  no_dump.has_scph_dump = 0;
  n = note(scph_host, no_dump);
  EXPECT_EQ(std::string(n.text).find("1 or more users lacks proprietary BIOS"), 0u);
  // The warning belongs to this case, where the host's choice needs a dump that a guest lacks.
  EXPECT_TRUE(n.warn);
  LobbyMember openbios_host = scph_host;
  openbios_host.uses_openbios = 1;
  // The same guest without a dump, but the host uses OpenBIOS, so the missing file no longer
  // matters.
  EXPECT_FALSE(note(openbios_host, no_dump).warn);
  // The host among the spectators: no note.
  fake_.spectators_on = true;
  fake_.spectator_slot_count = 2;
  fake_.spectator_base_value = 8;
  LobbyMember watching = scph_host;
  // Position 8 is the spectator base and so the first spectator slot. It leaves player seat 0
  // empty, and there is no seated host whose firmware the note could describe.
  watching.position = 8;
  watching.is_spectator = 1;
  EXPECT_EQ(note(watching, scph_bea).text, nullptr);
}

}  // namespace
