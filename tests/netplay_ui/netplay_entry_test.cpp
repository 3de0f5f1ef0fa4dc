// The launcher window's ways into the netplay pages, against the fake
// service: the view sync, the sign-in step, the lobby browser's footer and
// automatch control, and the Network Settings, Join Lobby and Join Direct
// modals.
#include "netplay_ui/netplay_entry.h"

#include <cstring>

#include "tests/netplay_ui/netplay_fixture.h"

namespace {

using NetplayEntryTest = NetplayTest;

// np_view_sync answers true when it changed the view, not when the player is in a room. View 7 is
// the room here. The walk is 3 to 7 when in_room turns on, then back to 3 when it turns off, and
// the calls between those changes answer false.
TEST_F(NetplayEntryTest, ViewSyncFollowsTheServiceIntoAndOutOfTheRoom) {
  launcher_model_set_view(m_, 3);
  EXPECT_FALSE(np_view_sync(m_));
  fake_.in_room = true;
  EXPECT_TRUE(np_view_sync(m_));
  EXPECT_EQ(m_->view, 7);
  // Same service state as the call before, so nothing is left to move. A true here would make a
  // caller polling each frame see an endless run of view changes.
  EXPECT_FALSE(np_view_sync(m_));
  // The room remembers nothing of this visit once the service says it left.
  m_->np_settings_open = m_->np_mods_open = 1;
  m_->np_lobby_is_lan = 1;
  m_->np_lobby_browser = 1;
  fake_.in_room = false;
  EXPECT_TRUE(np_view_sync(m_));
  EXPECT_EQ(m_->view, 3);
  EXPECT_EQ(m_->np_lobby_is_lan, 0);
  EXPECT_EQ(m_->np_settings_open, 0);
  EXPECT_EQ(m_->np_mods_open, 0);
  EXPECT_EQ(m_->np_lobby_browser, 0);
  // Without the in_lobby slot the LAN flag says where the player is.
  table_.in_lobby = nullptr;
  // in_room is still false at this point, so the flag alone has to bring the view back from 3 to
  // 7. Clearing the slot in table_ takes effect without init() because the descriptor holds a
  // pointer to table_.
  m_->np_lobby_is_lan = 1;
  EXPECT_TRUE(np_view_sync(m_));
  EXPECT_EQ(m_->view, 7);
  // No offer, no table: nothing moves.
  m_->desc.offers_netplay = 0;
  // With the flag cleared, a working sync would go back to view 3. Staying on 7 shows that the
  // missing offer stops the sync before it looks at any room state.
  m_->np_lobby_is_lan = 0;
  EXPECT_FALSE(np_view_sync(m_));
  EXPECT_EQ(m_->view, 7);
}

// The step's answer follows the service's sign-in state: 1 while busy, which leaves view 9 alone,
// and 2 once signed in, which moves to view 3 in mode 2 and puts up the connecting text.
TEST_F(NetplayEntryTest, SignInStepMovesOnOnceSignedIn) {
  launcher_model_set_view(m_, 9);
  fake_.sign_in = 1;
  EXPECT_EQ(np_signin_step(m_), 1);
  EXPECT_EQ(m_->view, 9);
  fake_.sign_in = 2;
  EXPECT_EQ(np_signin_step(m_), 2);
  EXPECT_EQ(m_->view, 3);
  EXPECT_EQ(m_->np_mode, 2);
  EXPECT_STREQ(m_->np_status, "Connecting to lobby server\xe2\x80\xa6");
  // Two steps have run so far, so at least two polls are due. It is a lower bound, so extra
  // polling does not fail the test.
  EXPECT_GE(fake_.count("poll"), 2);
  // Without the state slot the step answers 0 instead of calling through a null pointer. Starting
  // a sign-in uses a different slot and still goes through.
  table_.sign_in_state = nullptr;
  EXPECT_EQ(np_signin_step(m_), 0);
  np_signin_start(m_);
  EXPECT_EQ(fake_.count("start_sign_in"), 1);
}

TEST_F(NetplayEntryTest, JoinDirectNeedsAHostAndAPortInRange) {
  struct Case {
    const char *host, *port;
    bool enabled;
  } cases[] = {{"10.0.0.2", "7777", true},   {"10.0.0.2", "1", true},
               {"10.0.0.2", "65535", true},  {"10.0.0.2", "0", false},
               {"10.0.0.2", "65536", false}, {"10.0.0.2", "7a77", false},
               {"10.0.0.2", "", false},      {"", "7777", false},
               {"10.0.0.2", "-1", false},    {"10.0.0.2", "99999999999", false}};
  // The port must be all digits and lie in 1 to 65535, so both edges are tried from each side. The
  // eleven-digit port covers a value too large for 32 bits.
  for (const Case &c : cases) {
    safe_copy(m_->np_direct_address, sizeof m_->np_direct_address, c.host);
    safe_copy(m_->np_join_port, sizeof m_->np_join_port, c.port);
    EXPECT_EQ(np_join_direct_enabled(m_), c.enabled) << c.host << ":" << c.port;
    // np_join_direct repeats the check itself rather than trusting that the button was disabled.
    // Valid rows are not joined here, which is why the join count after the loop must still be 0.
    if (!c.enabled) {
      EXPECT_FALSE(np_join_direct(m_));
    }
  }
  EXPECT_EQ(fake_.count("join_lobby"), 0);
  // The address travels as the 40-byte lobby id ("lan:host:port"): one that
  // would be cut is refused rather than joining a different host.
  std::string host(31, 'h');
  // "lan:" is 4 characters, the host 31 and ":7777" 5. That makes 40, which leaves no room for the
  // terminator in a 40-byte id.
  safe_copy(m_->np_direct_address, sizeof m_->np_direct_address, host.c_str());
  safe_copy(m_->np_join_port, sizeof m_->np_join_port, "7777");
  EXPECT_FALSE(np_join_direct(m_));
  EXPECT_STREQ(m_->np_status, "That host address is too long to join directly.");
  EXPECT_EQ(fake_.count("join_lobby"), 0);
  host.resize(30);  // "lan:" + 30 + ":7777" = 39 characters: fits
  safe_copy(m_->np_direct_address, sizeof m_->np_direct_address, host.c_str());
  EXPECT_TRUE(np_join_direct(m_));
  EXPECT_EQ(fake_.count("join_lobby"), 1);
}

// Each failure code is turned into a status text and leaves the modal open for another try. The
// texts belong to this modal: -3 reads differently when joining from the list with a password.
TEST_F(NetplayEntryTest, JoinDirectAnswers) {
  struct Case {
    int result;
    const char *status;
  } cases[] = {
      {-2, "Incorrect password."},
      {-3,
       "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
       "forwarded, and the firewall allows the game port."},
      {-7, "Could not join (lobby full, already started, or game/version mismatch)."},
  };
  safe_copy(m_->np_direct_address, sizeof m_->np_direct_address, "127.0.0.1");
  safe_copy(m_->np_join_port, sizeof m_->np_join_port, "7790");
  safe_copy(m_->np_join_password, sizeof m_->np_join_password, "pw");
  m_->np_join_direct_open = 1;
  for (const Case &c : cases) {
    fake_.join_result = c.result;
    EXPECT_FALSE(np_join_direct(m_));
    EXPECT_STREQ(m_->np_status, c.status);
    EXPECT_EQ(m_->np_join_direct_open, 1);  // the modal stays open
  }
  fake_.join_result = 0;
  EXPECT_TRUE(np_join_direct(m_));
  EXPECT_EQ(m_->np_join_direct_open, 0);
  EXPECT_EQ(m_->np_lobby_is_lan, 1);
  EXPECT_STREQ(m_->np_lobby_endpoint, "127.0.0.1:7790");
  // The status still held the -7 text from the last pass of the loop, so an empty one shows that a
  // successful join clears it.
  EXPECT_STREQ(m_->np_status, "");
  EXPECT_EQ(m_->np_room_seats, launcher_model_netplay_room_max_players(m_, 1));
  ASSERT_FALSE(fake_.log.empty());
  std::string joined;
  // There is no break, so the last join line wins; the failed attempts above went through the same
  // slot.
  for (const std::string &line : fake_.log)
    if (line.rfind("join ", 0) == 0) joined = line;
  // The comparison stops after the bind address's colon because the local port that follows is not
  // fixed by the test.
  EXPECT_EQ(joined.rfind("join lan:127.0.0.1:7790 pw=pw bind=0.0.0.0:", 0), 0u) << joined;
}

TEST_F(NetplayEntryTest, JoinWithPasswordAnswersAndRemembersTheLobby) {
  fake_.lobbies = {fake_lobby("srv-1", "Locked", 3, 4, true),
                   fake_lobby("lan:10.0.0.9:7777", "Couch", 1, 2, true)};
  m_->np_selected_lobby = 0;
  m_->np_join_password_open = 1;
  struct Case {
    int result;
    const char *status;
  } cases[] = {{-2, "Incorrect password."},
               {-3, "No LAN/Direct IP lobby at that address."},
               {-1, "Could not join lobby."}};
  for (const Case &c : cases) {
    fake_.join_result = c.result;
    EXPECT_FALSE(np_join_with_password(m_));
    EXPECT_STREQ(m_->np_status, c.status);
    EXPECT_EQ(m_->np_join_password_open, 1);
  }
  fake_.join_result = 0;
  EXPECT_TRUE(np_join_with_password(m_));
  EXPECT_EQ(m_->np_lobby_is_lan, 0);
  EXPECT_EQ(m_->np_room_seats, 3);
  EXPECT_EQ(m_->np_join_password_open, 0);
  m_->np_selected_lobby = 1;
  EXPECT_TRUE(np_join_with_password(m_));
  EXPECT_EQ(m_->np_lobby_is_lan, 1);
  EXPECT_STREQ(m_->np_lobby_endpoint, "10.0.0.9:7777");
  EXPECT_EQ(m_->np_room_seats, launcher_model_netplay_room_max_players(m_, 1));
  m_->np_selected_lobby = 5;  // gone from the list
  // Earlier joins in this test have already been counted, so the check compares with a snapshot
  // instead of 0.
  int joins = fake_.count("join_lobby");
  EXPECT_FALSE(np_join_with_password(m_));
  EXPECT_EQ(fake_.count("join_lobby"), joins);
}

// Queued time is shown as minutes and two-digit seconds: 75 gives 1:15 and 5 gives 0:05. A missing
// slot and an empty queue list both disable the control but explain themselves differently, and
// states 2 and 3 both mean that an offer needs an answer.
TEST_F(NetplayEntryTest, AutomatchControlLabelsAndTooltips) {
  struct Case {
    bool slot;
    int queues, state, waiting, seconds;
    bool enabled;
    const char *label, *tooltip;
  } cases[] = {
      {false, 1, 0, 0, 0, false, "\xe2\x9a\xa1 Automatch",
       "This build has no automatch support yet"},
      {true, 0, 0, 0, 0, false, "\xe2\x9a\xa1 Automatch",
       "This lobby server does not offer automatch"},
      {true, 1, 0, 0, 0, true, "\xe2\x9a\xa1 Automatch",
       "Queue for a match against anyone else waiting"},
      {true, 1, 1, 0, 75, true, "\xe2\x9a\xa1 Queued 1:15",
       "Nobody else is waiting yet - click to leave"},
      {true, 1, 1, 3, 5, true, "\xe2\x9a\xa1 Queued 0:05",
       "Others are waiting in this queue - click to leave"},
      {true, 1, 2, 0, 0, false, "\xe2\x9a\xa1 Automatch", "Answer the match offer to continue"},
      {true, 1, 3, 0, 0, false, "\xe2\x9a\xa1 Automatch", "Answer the match offer to continue"},
  };
  VezodoLauncherCNetplayCallbacks full = table_;
  for (const Case &c : cases) {
    // Start each row from the full table, or the slot removed for the first row would stay missing
    // for the rest.
    table_ = full;
    if (!c.slot) table_.automatch_available = nullptr;
    fake_.queues.assign(size_t(c.queues), AutomatchQueue{});
    fake_.automatch = c.state;
    fake_.automatch_waiting_value = c.waiting;
    fake_.automatch_seconds = c.seconds;
    NpAutomatchControl a = np_automatch_control(m_);
    EXPECT_EQ(a.enabled, c.enabled) << c.tooltip;
    EXPECT_STREQ(a.label, c.label);
    EXPECT_STREQ(a.tooltip, c.tooltip);
  }
}

// One press has four outcomes: join at once with a single queue, leave when queued, open the
// chooser when there are several queues, or nothing while an offer waits. The test sets the fake's
// state by hand before each step.
TEST_F(NetplayEntryTest, AutomatchPressQueuesChoosesOrLeaves) {
  fake_.queues.assign(1, AutomatchQueue{});
  np_automatch_press(m_);
  EXPECT_EQ(fake_.count("automatch_join"), 1);
  EXPECT_EQ(m_->np_automatch_open, 0);
  fake_.automatch = 1;
  np_automatch_press(m_);
  EXPECT_EQ(fake_.count("automatch_leave"), 1);
  fake_.automatch = 0;
  fake_.queues.assign(2, AutomatchQueue{});
  np_automatch_press(m_);
  EXPECT_EQ(m_->np_automatch_open, 1);
  // Still the one join from the first press: opening the chooser must not queue the player yet.
  EXPECT_EQ(fake_.count("automatch_join"), 1);
  fake_.automatch = 2;  // an offer waits: the control does nothing
  m_->np_automatch_open = 0;
  np_automatch_press(m_);
  EXPECT_EQ(m_->np_automatch_open, 0);
}

TEST_F(NetplayEntryTest, HostAsksForANameFirst) {
  nickname_ = "";
  // nickname_ is read only in init(), so the model has to be rebuilt to start without a name.
  init();
  fake_.sign_in = 0;
  safe_copy(m_->np_name_edit, sizeof m_->np_name_edit, "stale");
  np_footer_host(m_);
  EXPECT_EQ(m_->np_name_modal_open, 1);
  EXPECT_STREQ(m_->np_name_edit, "");
  EXPECT_EQ(m_->np_host_modal_open, 0);
  safe_copy(m_->settings.nickname, sizeof m_->settings.nickname, "Ada");
  m_->np_mode = 1;
  // A password left from an earlier lobby must not carry over into the next one, so opening the
  // host modal has to empty it.
  safe_copy(m_->np_lobby_password, sizeof m_->np_lobby_password, "old");
  np_footer_host(m_);
  EXPECT_EQ(m_->np_host_modal_open, 1);
  EXPECT_EQ(m_->np_host_lan, 1);
  EXPECT_STREQ(m_->np_lobby_name, "Ada's Lobby");
  EXPECT_STREQ(m_->np_lobby_password, "");
  EXPECT_EQ(fake_.count("connect"), 0);  // LAN hosting needs no lobby server
  m_->np_mode = 2;
  np_footer_host(m_);
  EXPECT_EQ(m_->np_host_lan, 0);
  EXPECT_EQ(fake_.count("connect"), 1);
}

// Both modes drop the selection's claim on the old list and ask for a new one; mode 2 also
// connects, since the fake starts out disconnected.
TEST_F(NetplayEntryTest, RefreshByMode) {
  m_->np_mode = 1;
  m_->np_selected_lobby = 2;
  safe_copy(m_->np_status, sizeof m_->np_status, "old");
  np_footer_refresh(m_);
  EXPECT_EQ(m_->np_selected_lobby, -1);
  EXPECT_STREQ(m_->np_status, "");
  EXPECT_EQ(fake_.count("set_browse_scope"), 1);
  EXPECT_EQ(fake_.count("connect"), 0);
  m_->np_mode = 2;
  np_footer_refresh(m_);
  EXPECT_EQ(fake_.count("connect"), 1);
  // The count covers both refreshes, so the mode 1 press asked for the list too.
  EXPECT_EQ(fake_.count("refresh_lobbies"), 2);
  np_footer_join_direct(m_);
  EXPECT_EQ(m_->np_join_direct_open, 1);
}

TEST_F(NetplayEntryTest, NetworkSettingsSaveAndCancel) {
  np_footer_network_settings(m_);
  EXPECT_EQ(m_->np_network_settings_open, 1);
  EXPECT_STREQ(m_->np_lobby_url, "lobby.example.test:7000");
  safe_copy(m_->np_lobby_url, sizeof m_->np_lobby_url, "edited.example.test:1");
  // Cancel puts the service's address back into the field, so a discarded edit does not show up
  // the next time the modal opens.
  np_network_settings_cancel(m_);
  EXPECT_EQ(m_->np_network_settings_open, 0);
  EXPECT_STREQ(m_->np_lobby_url, "lobby.example.test:7000");
  m_->np_network_settings_open = 1;
  m_->np_lobby_url[0] = 0;
  np_network_settings_save(m_);  // an empty address is not saved
  EXPECT_EQ(m_->np_network_settings_open, 1);
  EXPECT_EQ(fake_.count("set_lobby_server"), 0);
  safe_copy(m_->np_lobby_url, sizeof m_->np_lobby_url, "new.example.test:9");
  np_network_settings_save(m_);
  EXPECT_EQ(m_->np_network_settings_open, 0);
  EXPECT_EQ(fake_.lobby_server_set, "new.example.test:9");
  // Saving a new address also connects, once; the refused empty save before it must not have done
  // so.
  EXPECT_EQ(fake_.count("connect"), 1);
  // The file goes into a folder "netplay" inside "saves", never one whose
  // name holds a separator.
  std::string text = read_text(dir_.file("saves/netplay/network settings"));
  EXPECT_NE(text.find("lobby_url=new.example.test:9"), std::string::npos) << text;
}

}  // namespace
