// The real launcher window with the fake netplay service behind it, for the
// scripted runs under Xvfb (LNG_SCRIPT drives it). After the window closes it
// prints what the service saw, one "key=value" line each.
//   netplay_launcher_probe [--guest] [--signed-out] [--mods] [--sha256 HEX] [--rom PATH]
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

// Builds one row of the service's host address list. The row starts zeroed and snprintf cuts an
// overlong text to the field, so both strings stay terminated.
HostAddress address(const char *a, const char *label) {
  HostAddress h = {};
  snprintf(h.address, sizeof h.address, "%s", a);
  snprintf(h.label, sizeof h.label, "%s", label);
  return h;
}

// Builds one row of the online list. An empty country is allowed, as Cy's row shows, and self
// marks the row that stands for this player.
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

// Two mod features: a timer that is on, with one option of each kind, and a
// course pack that is off and needs a file from another game.
struct ProbeMods {
  // The launcher changes these fields through the callbacks below while the window runs, and main
  // prints pack_on, show and pack_rom afterwards.
  bool pack_on = false;
  // Option values are held as text, numbers included. An empty pack_rom means that no file has
  // been chosen yet.
  std::string show = "true", position = "top", offset = "4", pack_rom;

  // The callbacks are lambdas without captures, which is what lets them convert to plain function
  // pointers, so they reach their state through the user pointer.
  static ProbeMods &of(void *u) { return *static_cast<ProbeMods *>(u); }
  static void text(char *out, size_t size, const char *s) { snprintf(out, size, "%s", s); }
  // The table stores this object's address in user_data, so the object must stay in place and
  // outlive each use of the table.
  VezodoLauncherCModProvider table() {
    VezodoLauncherCModProvider p = {};
    p.user_data = this;
    p.feature_count = [](void *) -> i32 { return 2; };
    // Row 0 is the timer (timer/splits) and row 1 the course pack (courses/pack). The accepted
    // range has to match the 2 that feature_count returns.
    p.feature_get = [](void *u, i32 i, VezodoLauncherCModFeature *row) -> i32 {
      if (i < 0 || i > 1) return 0;
      text(row->package_id, sizeof row->package_id, i ? "courses" : "timer");
      text(row->package_name, sizeof row->package_name, i ? "Course Pack" : "Speedrun Timer");
      text(row->package_version, sizeof row->package_version, "1.2");
      text(row->id, sizeof row->id, i ? "pack" : "splits");
      text(row->name, sizeof row->name, i ? "Bonus courses" : "Split timer");
      row->enabled = i ? of(u).pack_on : 1;
      // The 3 must agree with the two text arrays and the index check in feature_option_get, which
      // refuses an index above 2.
      row->option_count = i ? 0 : 3;
      return 1;
    };
    p.feature_option_get = [](void *u, const char *, const char *feature, i32 i,
                              VezodoLauncherCModOption *o) -> i32 {
      // strcmp gives nonzero for a different name, so this turns away features other than "splits"
      // as well as indexes outside 0 to 2.
      if (strcmp(feature, "splits") || i < 0 || i > 2) return 0;
      static const char *const ids[] = {"show", "position", "offset"};
      static const char *const labels[] = {"Show splits", "Position", "Offset (frames)"};
      text(o->id, sizeof o->id, ids[i]);
      text(o->label, sizeof o->label, labels[i]);
      const ProbeMods &pm = of(u);
      text(o->value, sizeof o->value,
           (i == 0   ? pm.show
            : i == 1 ? pm.position
                     : pm.offset)
               .c_str());
      // The index doubles as the type, so show, position and offset get types 0, 1 and 2 and each
      // is of a different kind.
      o->type = i;
      o->max = 10;
      o->step = 1;
      // Just position, at index 1, has choices. The 2 matches the range that feature_choice_get
      // accepts, and that callback can ignore its name arguments for the same reason.
      o->choice_count = i == 1 ? 2 : 0;
      return 1;
    };
    p.feature_choice_get = [](void *, const char *, const char *, const char *, i32 i,
                              VezodoLauncherCModChoice *c) -> i32 {
      if (i < 0 || i > 1) return 0;
      text(c->value, sizeof c->value, i ? "bottom" : "top");
      text(c->label, sizeof c->label, i ? "Bottom" : "Top");
      return 1;
    };
    p.feature_enable = [](void *u, const char *, const char *feature, i32 on) -> i32 {
      // Switching the timer is accepted but changes nothing, since feature_get reports it as on
      // regardless.
      if (!strcmp(feature, "pack")) of(u).pack_on = on;
      return 1;
    };
    p.feature_set_option = [](void *u, const char *, const char *, const char *option,
                              const char *value) -> i32 {
      // The conditional yields a reference to one of the three strings and the assignment writes
      // through it. An id that is neither "show" nor "position" lands in offset.
      ProbeMods &pm = of(u);
      (!strcmp(option, "show")       ? pm.show
       : !strcmp(option, "position") ? pm.position
                                     : pm.offset) = value;
      return 1;
    };
    p.feature_resource_count = [](void *, const char *, const char *feature) -> i32 {
      return strcmp(feature, "pack") ? 0 : 1;
    };
    p.feature_resource_get = [](void *u, const char *, const char *feature, i32 i,
                                VezodoLauncherCModResource *r) -> i32 {
      if (strcmp(feature, "pack") || i != 0) return 0;
      text(r->id, sizeof r->id, "rom");
      text(r->label, sizeof r->label, "Other game ROM");
      text(r->path, sizeof r->path, of(u).pack_rom.c_str());
      text(r->file_patterns, sizeof r->file_patterns, "*.sfc");
      r->required = 1;
      // The file counts as present once a path has been stored. The path itself is not opened or
      // checked here.
      r->ok = !of(u).pack_rom.empty();
      return 1;
    };
    p.feature_resource_set_path = [](void *u, const char *, const char *, const char *,
                                     const char *path) -> i32 {
      of(u).pack_rom = path;
      return 1;
    };
    return p;
  }
};

}  // namespace

int main(int argc, char **argv) {
  // The launcher keeps "rom.cfg" and its other sidecar files beside the
  // program; the probe sits in the build tree, and each test starts it in a
  // scratch folder of its own, so the files go there instead.
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) lm_set_sidecar_dir_for_test(cwd);
  bool guest = false, signed_out = false, with_mods = false;
  // One row of 32 bytes, so that the name decays to the pointer to digests that the descriptor
  // takes together with a count.
  u8 sha[1][32];
  // Stays false without --sha256 or when the hex text does not decode. The digest bytes are not
  // initialised before that, so nothing may read them unless this is true.
  bool expect_sha = false;
  const char *rom = nullptr;
  const char *nickname = "Ada";
  // An option that takes a value also needs a following argument. As the last word on the command
  // line it is ignored and the default stays.
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--nickname") && i + 1 < argc) nickname = argv[++i];
    if (!strcmp(argv[i], "--guest")) guest = true;
    if (!strcmp(argv[i], "--signed-out")) signed_out = true;
    if (!strcmp(argv[i], "--mods")) with_mods = true;
    if (!strcmp(argv[i], "--rom") && i + 1 < argc) rom = argv[++i];
    if (!strcmp(argv[i], "--sha256") && i + 1 < argc)
      expect_sha = hex_decode(argv[++i], sha[0], 32);
  }
  // Port checks bind loopback only: a test sends nothing onto the network.
  launcher_udp_set_probe_address("127.0.0.1");

  // The fake lives in main's frame because its state is read for the report after the window has
  // closed.
  FakeNetplay fake;
  fake.player_name = nickname;
  fake.sign_in_offered = true;
  // The scripts meet the sign-in page with 0 and go straight to the online browser with 2, where
  // the account name is filled in as well.
  fake.sign_in = signed_out ? 0 : 2;
  if (!signed_out) fake.account = nickname;
  fake.local_addr = "127.0.0.1";
  fake.host_addresses = {address("127.0.0.1", "Loopback")};
  // The order matters to the scripts: they press the join button of index 2 (np_lobby_join2) and
  // expect the password join to reach srv-9.
  fake.lobbies = {fake_lobby("lan:127.0.0.1:7790", "Couch Cup", 1, 2),
                  fake_lobby("srv-7", "Bea's Lobby", 1, 2),
                  fake_lobby("srv-9", "Night Racers \xf0\x9f\x8c\x99", 2, 4, true)};
  fake.lobbies[1].latency_ms = 42;
  snprintf(fake.lobbies[1].country, 4, "DE");
  // Scripts find these rows by name, as in np_player:Bea, and the moderation list is checked for
  // acct-bea and acct-cy, so names and ids belong together.
  fake.online = {online("Ada", "acct-ada", "GB", true), online("Bea", "acct-bea", "DE", false),
                 online("Cy", "acct-cy", "", false)};
  fake.server_chat = {fake_chat("Bea", "acct-bea", "anyone up for a race? \xf0\x9f\x8f\x81", 1),
                      fake_chat("Cy", "acct-cy", "in five minutes", 2)};
  fake.queues = {queue("casual", "Casual 1v1", "Any settings, delay-based."),
                 queue("ranked", "Ranked 1v1", "Standard rules, rollback on.")};
  // This player takes position 1 as a guest and 0 as the host. Bea gets the other position and the
  // opposite host flag.
  LobbyMember me = fake_member(guest ? 1 : 0, "Ada");
  me.is_self = 1;
  me.is_host = !guest;
  LobbyMember bea = fake_member(guest ? 0 : 1, "Bea", false);
  bea.is_host = guest;
  bea.latency_ms = 38;
  snprintf(bea.account_id, sizeof bea.account_id, "acct-bea");
  // Both orders put the host, at position 0, first in the list.
  fake.members = guest ? std::vector<LobbyMember>{bea, me} : std::vector<LobbyMember>{me, bea};
  fake.lobby_chat = {fake_chat("Bea", "acct-bea", "hi! picking my ROM \xf0\x9f\x8e\xae", 1)};
  fake.connection_types = {{0, "Direct"}, {1, "Relay"}};
  VezodoLauncherCNetplayCallbacks table = fake.table();

  VezodoLauncherCSettings settings = {};
  settings.WindowScale = 2;
  settings.AudioFreq = 44100;
  settings.Volume = 80;
  snprintf(settings.nickname, sizeof settings.nickname, "%s", nickname);
  // Zeroed first, so mod_provider stays null unless --mods is given.
  VezodoLauncherCDescriptor d = {};
  d.title = "Probe Game";
  d.region_label = "(USA)";
  d.platform_name = "SUPER NINTENDO";
  d.media_noun = "ROM";
  d.max_players = 2;
  d.offers_netplay = 1;
  d.netplay = &table;
  ProbeMods mods;
  VezodoLauncherCModProvider provider = mods.table();
  if (with_mods) d.mod_provider = &provider;
  d.config_path = "config.ini";
  if (expect_sha) {
    d.expected_sha256 = sha;
    d.expected_sha256_count = 1;
  }
  // Starts as an empty string so that the report can print it even if the run writes no path.
  char out[1024] = "";
  int result =
      vezodo_launcher_run_window("Netplay Probe", &settings, &d, ".", rom, out, sizeof out);
  // The launcher's result is reported as text and not as the exit status, which is 0 whenever main
  // reaches its end.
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
  // The tests match these lines as whole text, so a changed word, space or order here makes them
  // fail.
  if (with_mods)
    printf("mods=pack_on:%d show:%s pack_rom:%s\n", mods.pack_on ? 1 : 0, mods.show.c_str(),
           mods.pack_rom.c_str());
  for (const ChatMessage &c : fake.lobby_chat) printf("lobby_chat=%s: %s\n", c.author, c.text);
  return 0;
}
