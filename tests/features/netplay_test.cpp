// The netplay stub layer's settings reader and the trace hooks' report lines.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "features/ppu_dma_trace.h"
#include "features/snes_netplay.h"
#include "tests/support/env_guard.h"

namespace {

// One row sets one variable and judges the config that results. check is a plain function pointer,
// so a row's lambda can't capture and has to spell out its expected value.
struct EnvCase {
  const char *name, *value;
  bool (*check)(const SnesNetplayConfig &c);
};

TEST(NetplayConfig, DefaultsAndEnvironmentTable) {
  EnvGuard env;
  SnesNetplayConfig c;
  snes_netplay_config_defaults(&c);
  EXPECT_EQ(c.slot_count, 2);
  EXPECT_EQ(c.input_player, -1);
  EXPECT_EQ(c.input_delay, 2);
  EXPECT_EQ(c.rollback_mode, 1);
  EXPECT_EQ(c.match_id, 1u);
  EXPECT_STREQ(c.bind_address, "0.0.0.0:7777");
  EXPECT_STREQ(c.peer_address, "127.0.0.1:7778");
  // The last row keeps only this string's c_str() pointer, so the string must outlive the table.
  // Its 100 characters are more than the row expects back: the address is cut to the first 63, not
  // refused.
  const std::string long_peer(100, 'p');
  const EnvCase cases[] = {
      {"SNES_NETPLAY", "0", [](const SnesNetplayConfig &c) { return c.enabled == 0; }},
      {"SNES_NETPLAY", "yes", [](const SnesNetplayConfig &c) { return c.enabled == 1; }},
      {"SNES_NET_MODE", "rb", [](const SnesNetplayConfig &c) { return c.rollback_mode == 1; }},
      {"SNES_NET_MODE", "lockstep",
       [](const SnesNetplayConfig &c) { return c.rollback_mode == 0; }},
      {"SNES_NET_TRANSPORT", "Lan", [](const SnesNetplayConfig &c) { return c.transport == 0; }},
      {"SNES_NET_TRANSPORT", "LAN", [](const SnesNetplayConfig &c) { return c.transport == 2; }},
      {"SNES_NET_TRANSPORT", "ice", [](const SnesNetplayConfig &c) { return c.transport == 1; }},
      {"SNES_NET_DELAY", "", [](const SnesNetplayConfig &c) { return c.input_delay == 2; }},
      {"SNES_NET_PEER", long_peer.c_str(),
       [](const SnesNetplayConfig &c) {
         return std::string(c.peer_address) == std::string(63, 'p');
       }},
  };
  for (const EnvCase &e : cases) {
    // Defaults go back in before each row, so a value set by an earlier row can't satisfy or spoil
    // a later check. Unsetting the variable after use serves the same end.
    snes_netplay_config_defaults(&c);
    env.set(e.name, e.value);
    snes_netplay_apply_env(&c);
    env.unset(e.name);
    EXPECT_TRUE(e.check(c)) << e.name << "=" << e.value;
  }
  snes_netplay_apply_env(nullptr);
}

TEST(NetplayStubs, InactiveAndRefusingWithAReturnToLobbyFlag) {
  EXPECT_EQ(snes_netplay_active(), 0);
  EXPECT_EQ(snes_netplay_menu_open(), 0);
  EXPECT_EQ(snes_netplay_start(), -1);
  EXPECT_STREQ(snes_netplay_transport_name(), "none");
  // The request outlives the call that made it, so the clear below also leaves the flag at 0 for
  // later tests.
  snes_netplay_request_return_to_lobby();
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 1);
  snes_netplay_clear_return_to_lobby();
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 0);
}

TEST(PpuDmaTrace, ReportsDisabledTraces) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  ppudma_dump_json(f);
  // open_memstream settles buf and len only on a flush or close, so the stream is closed before
  // they are read. The buffer is then the caller's to free.
  fclose(f);
  EXPECT_EQ(std::string(buf, len),
            "  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n"
            "  \"wram_probes\": {\"disabled\":true},\n"
            "  \"dma_events\": {\"disabled\":true,\"events\":[]},\n");
  free(buf);
  // Starts non-zero so that the 0 expected below shows the call wrote it.
  int evicted = 7;
  EXPECT_EQ(ppudma_dma_collect(3, nullptr, 0, &evicted), 0);
  EXPECT_EQ(evicted, 0);
}

}  // namespace
