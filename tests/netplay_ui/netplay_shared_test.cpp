// The functions the netplay pages share, against the fake service.
#include "tests/netplay_ui/netplay_fixture.h"

#include <cstring>

namespace {

using NetplaySharedTest = NetplayTest;

// The account name wins only in state 2 and only when it is not empty; each other row falls back
// to the nickname "Ada", even when the service still reports an account name, as in states 1 and
// 3.
TEST_F(NetplaySharedTest, EffectiveNameFollowsTheSignedInAccount) {
  struct Case {
    int state;
    const char *account;
    const char *name;
  } cases[] = {
      {2, "Discord Ada", "Discord Ada"},
      {2, "", "Ada"},  // signed in with an empty account name: the nickname
      {1, "Discord Ada", "Ada"},
      {3, "Discord Ada", "Ada"},
      {0, "", "Ada"},
  };
  for (const Case &c : cases) {
    fake_.sign_in = c.state;
    fake_.account = c.account;
    EXPECT_STREQ(np_effective_name(m_), c.name) << c.state << " " << c.account;
  }
  // The account name slot is optional in the table: with it null, even a signed-in player gets the
  // nickname.
  table_.account_name = nullptr;
  fake_.sign_in = 2;
  EXPECT_STREQ(np_effective_name(m_), "Ada");
}

// np_connect_and_list calls connect only when the service is neither connected nor pending, while
// the lobby list is requested and the browser opened in every row. An open connection outranks a
// pending one, so the second row shows no connecting text. The last row leaves the pending slot
// out of the table, which must count as not pending and still connect.
TEST_F(NetplaySharedTest, ConnectAndListByConnectionState) {
  struct Case {
    bool connected, pending, has_pending_slot;
    bool connects;
    const char *status;
  } cases[] = {
      {true, false, true, false, ""},
      {true, true, true, false, ""},
      {false, true, true, false, "Connecting to lobby server\xe2\x80\xa6"},
      {false, false, true, true, "Connecting to lobby server\xe2\x80\xa6"},
      {false, false, false, true, "Connecting to lobby server\xe2\x80\xa6"},
  };
  for (const Case &c : cases) {
    fake_.connected = c.connected;
    fake_.pending = c.pending;
    // Connect is set not to succeed, yet the rows that call it still expect the connecting text.
    fake_.connect_succeeds = false;
    // The slot is taken from a fresh table on each pass, because an earlier pass may have set it
    // to null.
    table_.connection_pending = c.has_pending_slot ? fake_.table().connection_pending : nullptr;
    fake_.calls.clear();
    m_->np_status[0] = 0;
    m_->np_lobby_browser = 0;
    np_connect_and_list(m_);
    EXPECT_EQ(fake_.count("connect"), c.connects ? 1 : 0);
    EXPECT_EQ(fake_.count("refresh_lobbies"), 1);
    EXPECT_EQ(fake_.player_name, "Ada");
    EXPECT_TRUE(m_->np_lobby_browser);
    EXPECT_STREQ(m_->np_status, c.status);
  }
}

// A successful join clears the old status. A nonzero join result is a failure, shown with the
// service's own matchmaking error when there is one and with the general sentence otherwise. The
// join result stays 1 for the third call, so only the error text differs there.
TEST_F(NetplaySharedTest, AutomatchQueueStatus) {
  np_set_status(m_, "old");
  np_automatch_queue(m_, "ranked");
  EXPECT_STREQ(m_->np_status, "");
  EXPECT_EQ(fake_.log.back(), "queue ranked");
  fake_.automatch_join_result = 1;
  np_automatch_queue(m_, nullptr);
  EXPECT_STREQ(m_->np_status, "Could not join the automatch queue.");
  fake_.matchmaking_err = "Queue is closed.";
  np_automatch_queue(m_, "");
  EXPECT_STREQ(m_->np_status, "Queue is closed.");
}

TEST_F(NetplaySharedTest, LastErrorIsShownAndCleared) {
  fake_.errors = {"teapot"};
  np_ingest_last_error(m_, &table_);
  EXPECT_STREQ(m_->np_status, "Lobby error: teapot");
  EXPECT_EQ(fake_.count("clear_error"), 1);
  EXPECT_TRUE(fake_.errors.empty());
  // A long unknown code is shown whole, as far as the status line reaches.
  const std::string long_code(140, 'x');
  // The prefix "Lobby error: " has 13 characters, so this code gives 153 and fits. The doubled
  // code below would give 293 and is cut to 159.
  fake_.errors = {long_code};
  np_ingest_last_error(m_, &table_);
  EXPECT_EQ(m_->np_status, "Lobby error: " + long_code);
  fake_.errors = {long_code + long_code};
  np_ingest_last_error(m_, &table_);
  EXPECT_EQ(m_->np_status, ("Lobby error: " + long_code + long_code).substr(0, 159));

  // A rejected name is wiped from the settings and the name modal opens with the reason, so the
  // player has to choose again.
  fake_.errors = {"name_rejected"};
  np_ingest_last_error(m_, &table_);
  EXPECT_STREQ(m_->settings.nickname, "");
  EXPECT_TRUE(m_->np_name_modal_open);
  EXPECT_TRUE(m_->np_name_asked);
  EXPECT_STREQ(m_->np_name_error, "That name can't be used. Please pick another one.");

  fake_.errors = {"lobby_name_rejected"};
  np_ingest_last_error(m_, &table_);
  EXPECT_TRUE(m_->np_host_modal_open);
  EXPECT_STREQ(m_->np_lobby_name_error, "That lobby name can't be used. Please rename the lobby.");

  // A relay code takes the launcher core's text, asked with the relay answer.
  fake_.errors = {"relay_unavailable"};
  fake_.relay_found = 1;
  np_set_status(m_, nullptr);
  np_ingest_last_error(m_, &table_);
  // The expected text comes from the same launcher function, so this test does not depend on its
  // wording; a null answer means the general "Lobby error: " form.
  const char *relay = launcher_model_relay_error_text("relay_unavailable", 1);
  EXPECT_STREQ(m_->np_status, relay ? relay : "Lobby error: relay_unavailable");
  // The calls have not been cleared since the test began, so a count of 1 also shows that the
  // earlier codes did not ask for the relay.
  EXPECT_EQ(fake_.count("relay_endpoint_found"), 1);

  fake_.errors = {"cooldown"};
  fake_.matchmaking_err = "declined twice";
  np_ingest_last_error(m_, &table_);
  EXPECT_STREQ(m_->np_status, "Matchmaking: declined twice");

  // Nothing to show: nothing cleared.
  fake_.calls.clear();
  // The matchmaking error is still set here, but without a pending error code it must not lead to
  // a clear.
  np_ingest_last_error(m_, &table_);
  EXPECT_EQ(fake_.count("clear_error"), 0);
}

TEST_F(NetplaySharedTest, LaunchHandOff) {
  // An invalid record is ignored and not acknowledged.
  fake_.launch = {};
  np_try_launch(m_);
  EXPECT_EQ(fake_.count("launch_taken"), 0);
  EXPECT_EQ(m_->exit_code, 0);

  // Valid, but no game selected: refused, acknowledged, explained.
  fake_.launch.valid = 7;
  // A nonzero byte in the body gives the final memcmp some content to compare besides the valid
  // field.
  fake_.launch.body[0] = 3;
  std::string err = capture_stderr([&] { np_try_launch(m_); });
  EXPECT_NE(err.find("netplay: launch refused: no verified ROM selected"), std::string::npos);
  EXPECT_STREQ(m_->np_status, "Cannot start: select your ROM first.");
  EXPECT_EQ(fake_.count("launch_taken"), 1);
  EXPECT_EQ(m_->exit_code, 0);

  // A mods provider that cannot apply the lobby's mods drops the record; its
  // error goes to the launcher's status line as every mods failure does.
  select_rom();
  ASSERT_TRUE(launcher_model_can_launch(m_));
  VezodoLauncherCModProvider mods = {};
  mods.clear_for_match = [](void *, const char *) -> i32 { return 0; };
  // The model keeps a pointer to this local table, so the later changes to its error and
  // clear_for_match slots take effect without setting it again.
  m_->desc.mod_provider = &mods;
  fake_.calls.clear();
  // Only a non-empty text from the provider is shown. An empty string, a null result and a missing
  // error slot all give the general sentence.
  const struct {
    const char *(*error)(void *);
    const char *line;
  } refusals[] = {
      {[](void *) -> const char * { return "package x is missing"; }, "package x is missing"},
      {[](void *) -> const char * { return ""; }, "The mod operation failed."},
      {[](void *) -> const char * { return nullptr; }, "The mod operation failed."},
      {nullptr, "The mod operation failed."},
  };
  for (const auto &r : refusals) {
    SCOPED_TRACE(r.line);
    mods.error = r.error;
    m_->status_text[0] = 0;
    np_try_launch(m_);
    EXPECT_STREQ(m_->status_text, r.line);
    EXPECT_EQ(m_->np_status, "Cannot start: " + std::string(r.line));
    // Unlike the refusal for a missing ROM, this one is not acknowledged. The calls were cleared
    // before the loop, so the count covers all the rows so far.
    EXPECT_EQ(fake_.count("launch_taken"), 0);
    EXPECT_EQ(m_->exit_code, 0);
  }

  // Launchable: the record goes into the settings and the launcher closes.
  mods.clear_for_match = [](void *, const char *) -> i32 { return 1; };
  np_try_launch(m_);
  EXPECT_EQ(m_->exit_code, 1);
  EXPECT_EQ(fake_.count("launch_taken"), 1);
  EXPECT_EQ(memcmp(m_->settings.netplay_match, &fake_.launch, sizeof fake_.launch), 0);
}

// Only accounts at level 2 are pushed, joined with semicolons; acct-2 at level 1 stays out.
TEST_F(NetplaySharedTest, BlockedListIsPushedOncePerChange) {
  moderation_.levels = {{"acct-1", 2}, {"acct-2", 1}};
  np_push_blocks(m_);  // not connected
  EXPECT_EQ(fake_.blocked_pushes, 0);
  fake_.connected = true;
  np_push_blocks(m_);
  np_push_blocks(m_);
  EXPECT_EQ(fake_.blocked_pushes, 1);
  EXPECT_EQ(fake_.blocked_pushed, "acct-1");
  moderation_.levels["acct-3"] = 2;  // blocked while connected: pushed at once
  np_push_blocks(m_);
  EXPECT_EQ(fake_.blocked_pushes, 2);
  EXPECT_EQ(fake_.blocked_pushed, "acct-1;acct-3");
  fake_.connected = false;  // reconnecting pushes the unchanged list again
  // This call runs while disconnected and pushes nothing. The list has not changed since the
  // second push, so the third comes from the reconnect alone.
  np_push_blocks(m_);
  fake_.connected = true;
  np_push_blocks(m_);
  EXPECT_EQ(fake_.blocked_pushes, 3);
}

TEST_F(NetplaySharedTest, NothingWithoutTheOfferOrTheTable) {
  m_->desc.offers_netplay = 0;
  np_connect_and_list(m_);
  np_open_name_modal(m_);
  // The record is valid, so the silence below is due to the missing offer and not to an ignored
  // record.
  fake_.launch.valid = 1;
  np_try_launch(m_);
  EXPECT_TRUE(fake_.calls.empty());
  EXPECT_FALSE(m_->np_name_modal_open);
  // The offer is restored before the table is removed, so each condition is tested by itself.
  m_->desc.offers_netplay = 1;
  m_->desc.netplay = nullptr;
  np_connect_and_list(m_);
  EXPECT_TRUE(fake_.calls.empty());
  np_connect_and_list(nullptr);
  // Without a model the name is an empty string, not null, so callers can use the result as text.
  EXPECT_STREQ(np_effective_name(nullptr), "");
}

TEST_F(NetplaySharedTest, NameModalOpensWithTheEffectiveName) {
  // A leftover error from an earlier attempt must not show when the modal opens again.
  strcpy(m_->np_name_error, "old");
  np_open_name_modal(m_);
  EXPECT_TRUE(m_->np_name_modal_open);
  EXPECT_STREQ(m_->np_name_edit, "Ada");
  EXPECT_STREQ(m_->np_name_error, "");
}

}  // namespace
