// The real launcher window with the fake netplay service behind it, for the
// scripted runs under Xvfb (LNG_SCRIPT drives it). After the window closes it
// prints what the service saw, one "key=value" line each.
//   netplay_launcher_probe [--guest] [--signed-out] [--sha256 HEX] [--rom PATH]
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "base/rom_identity.h"
#include "launcher/launcher_util.h"
#include "launcher_ui/launcher_entry.h"
#include "netplay_ui/launcher_udp_port.h"
#include "tests/netplay_ui/fake_netplay.h"

namespace {

HostAddress address(const char *a, const char *label) {
  HostAddress h = {};
  snprintf(h.address, sizeof h.address, "%s", a);
  snprintf(h.label, sizeof h.label, "%s", label);
  return h;
}

OnlinePlayer online(const char *name, const char *account, const char *country, bool self) {
  OnlinePlayer p = {};
  snprintf(p.name, sizeof p.name, "%s", name);
  snprintf(p.account_id, sizeof p.account_id, "%s", account);
  snprintf(p.country, sizeof p.country, "%s", country);
  p.is_self = self;
  return p;
}

AutomatchQueue queue(const char *id, const char *name, const char *description) {
  AutomatchQueue q = {};
  snprintf(q.id, sizeof q.id, "%s", id);
  snprintf(q.name, sizeof q.name, "%s", name);
  snprintf(q.description, sizeof q.description, "%s", description);
  return q;
}

}  // namespace

int main(int argc, char **argv) {
  // The launcher keeps "rom.cfg" and its other sidecar files beside the
  // program; the probe sits in the build tree, and each test starts it in a
  // scratch folder of its own, so the files go there instead.
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) lm_set_sidecar_dir_for_test(cwd);
  bool guest = false, signed_out = false;
  u8 sha[1][32];
  bool expect_sha = false;
  const char *rom = nullptr;
  const char *nickname = "Ada";
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--nickname") && i + 1 < argc) nickname = argv[++i];
    if (!strcmp(argv[i], "--guest")) guest = true;
    if (!strcmp(argv[i], "--signed-out")) signed_out = true;
    if (!strcmp(argv[i], "--rom") && i + 1 < argc) rom = argv[++i];
    if (!strcmp(argv[i], "--sha256") && i + 1 < argc)
      expect_sha = hex_decode(argv[++i], sha[0], 32);
  }
  // Port checks bind loopback only: a test sends nothing onto the network.
  launcher_udp_set_probe_address("127.0.0.1");

  FakeNetplay fake;
  fake.player_name = nickname;
  fake.sign_in_offered = true;
  fake.sign_in = signed_out ? 0 : 2;
  if (!signed_out) fake.account = nickname;
  fake.local_addr = "127.0.0.1";
  fake.host_addresses = {address("127.0.0.1", "Loopback")};
  fake.lobbies = {fake_lobby("lan:127.0.0.1:7790", "Couch Cup", 1, 2),
                  fake_lobby("srv-7", "Bea's Lobby", 1, 2),
                  fake_lobby("srv-9", "Night Racers \xf0\x9f\x8c\x99", 2, 4, true)};
  fake.lobbies[1].latency_ms = 42;
  snprintf(fake.lobbies[1].country, 4, "DE");
  fake.online = {online("Ada", "acct-ada", "GB", true), online("Bea", "acct-bea", "DE", false),
                 online("Cy", "acct-cy", "", false)};
  fake.server_chat = {fake_chat("Bea", "acct-bea", "anyone up for a race? \xf0\x9f\x8f\x81", 1),
                      fake_chat("Cy", "acct-cy", "in five minutes", 2)};
  fake.queues = {queue("casual", "Casual 1v1", "Any settings, delay-based."),
                 queue("ranked", "Ranked 1v1", "Standard rules, rollback on.")};
  LobbyMember me = fake_member(guest ? 1 : 0, "Ada");
  me.is_self = 1;
  me.is_host = !guest;
  LobbyMember bea = fake_member(guest ? 0 : 1, "Bea", false);
  bea.is_host = guest;
  bea.latency_ms = 38;
  snprintf(bea.account_id, sizeof bea.account_id, "acct-bea");
  fake.members = guest ? std::vector<LobbyMember>{bea, me} : std::vector<LobbyMember>{me, bea};
  fake.lobby_chat = {fake_chat("Bea", "acct-bea", "hi! picking my ROM \xf0\x9f\x8e\xae", 1)};
  fake.connection_types = {{0, "Direct"}, {1, "Relay"}};
  VezodoLauncherCNetplayCallbacks table = fake.table();

  VezodoLauncherCSettings settings = {};
  settings.WindowScale = 2;
  settings.AudioFreq = 44100;
  settings.Volume = 80;
  snprintf(settings.nickname, sizeof settings.nickname, "%s", nickname);
  VezodoLauncherCDescriptor d = {};
  d.title = "Probe Game";
  d.region_label = "(USA)";
  d.platform_name = "SUPER NINTENDO";
  d.media_noun = "ROM";
  d.max_players = 2;
  d.offers_netplay = 1;
  d.netplay = &table;
  d.config_path = "config.ini";
  if (expect_sha) {
    d.expected_sha256 = sha;
    d.expected_sha256_count = 1;
  }
  char out[1024] = "";
  int result =
      vezodo_launcher_run_window("Netplay Probe", &settings, &d, ".", rom, out, sizeof out);
  printf("result=%d path=[%s]\n", result, out);
  for (const char *slot : {"join_lobby", "create_lobby", "leave_lobby", "lobby_chat_send",
                           "server_chat_send", "set_lobby_server", "start_sign_in",
                           "automatch_join", "set_blocked_accounts", "refresh_lobbies"})
    printf("calls.%s=%d\n", slot, fake.count(slot));
  // The service's own notes (create, join, chat ...), not the slot names.
  for (const std::string &line : fake.log)
    if (line.find(' ') != std::string::npos) printf("log=%s\n", line.c_str());
  printf("delay=%d\n", fake.delay);
  printf("lobby_server_set=%s\n", fake.lobby_server_set.c_str());
  printf("blocked_pushed=%s\n", fake.blocked_pushed.c_str());
  printf("in_room=%d\n", fake.in_room ? 1 : 0);
  for (const ChatMessage &c : fake.lobby_chat) printf("lobby_chat=%s: %s\n", c.author, c.text);
  return 0;
}
