// The service contract: slot positions and record sizes are checked at
// compile time (netplay_ui/netplay_service.h); here the error texts and the
// fake table's completeness.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "netplay_ui/netplay_service.h"
#include "tests/netplay_ui/fake_netplay.h"

namespace {

TEST(NetplayContractTest, ErrorCodesBecomeTheirTexts) {
  struct Case {
    const char *code, *matchmaking, *text;
  } cases[] = {
      {"name_rejected", nullptr, "That name can't be used. Please pick another one."},
      {"need_players", nullptr, "Need two players before starting."},
      {"not_host", nullptr, "Only the host can start the match."},
      {"game_mismatch", nullptr, "This lobby is for a different game."},
      {"local_not_ready", nullptr, "Cannot start yet: select your copy of the game first."},
      {"cooldown", "wait 30 s", "Matchmaking: wait 30 s"},
      {"cooldown", "", "Cooldown For Declining"},
      {"cooldown", nullptr, "Cooldown For Declining"},
      {"teapot", nullptr, "Lobby error: teapot"},
  };
  for (const Case &c : cases) {
    char out[160];
    np_lobby_error_text(c.code, c.matchmaking, out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.code;
  }
  // Every fixed text fits the 160-byte status line.
  for (const char *code :
       {"missing_endpoints", "connect_timeout_lan", "peer_needs_mods", "peer_needs_files",
        "need_mods", "disc_mismatch", "transport_unavailable", "password_invalid"}) {
    char out[400];
    np_lobby_error_text(code, nullptr, out, sizeof out);
    EXPECT_LT(strlen(out), 160u) << code;
    EXPECT_NE(strncmp(out, "Lobby error:", 12), 0) << code;
  }
}

TEST(NetplayContractTest, FakeTableFillsEverySlot) {
  FakeNetplay fake;
  VezodoLauncherCNetplayCallbacks t = fake.table();
  EXPECT_EQ(fake_netplay_slot_names().size(), 113u);
  // Every pointer-sized position is a function except the reserved ones.
  const void *const *slots = reinterpret_cast<const void *const *>(&t);
  std::set<int> reserved = {21, 22, 35, 38, 46, 47, 48, 49, 74, 75, 119};
  for (int i = 1; i <= 124; i++) {
    if (reserved.count(i))
      EXPECT_EQ(slots[i], nullptr) << i;
    else
      EXPECT_NE(slots[i], nullptr) << i;
  }
}

}  // namespace
