// The netplay screens inside the real launcher window, over the fake service,
// under a virtual X server: scripted runs reach every page and modal from the
// launcher's own buttons, join directly with the port checks, pick the game
// through the launcher's file browser, host, chat, change the lobby settings,
// ignore and block players and leave. Every picture is checked (the window's
// size, a real page) and what the service saw is checked from the probe's
// report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/need_xvfb.h"
#include "tests/support/screenshots.h"

namespace {

std::string repeat(const std::string &cmd, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += cmd + ";";
  return s;
}

class NetplayLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    TWK_NEED_XVFB();
    // The probe runs from the scratch folder, which is also its working
    // folder: the ignore list lands beside it and the network settings in
    // the working folder.
    std::filesystem::copy_file(TWK_NETPLAY_LAUNCHER_PROBE, dir_.file("probe"));
    std::filesystem::create_directories(dir_.file("bin"));
    std::filesystem::create_directories(dir_.file("home/roms"));
    std::string rom(1 << 20, '\0');
    for (size_t i = 0; i < rom.size(); i++) rom[i] = char((i * 2654435761u) >> 13);
    write_text(dir_.file("home/roms/game.sfc"), rom);
    u8 d[32];
    sha256_compute(rom.data(), rom.size(), d);
    static const char k[] = "0123456789abcdef";
    for (u8 b : d) (sha_ += k[b >> 4]) += k[b & 15];
  }
  // Runs the launcher with the script; without a desktop file picker on the
  // PATH, so game picks go to the launcher's built-in browser.
  int probe(const std::string &script, const std::string &args) {
    return run_in_xvfb(dir_.path(),
                       "PATH='" + dir_.file("bin") + "' HOME='" + dir_.file("home") +
                           "' LNG_SCRIPT='" + script + "quit' ./probe " + args,
                       120);
  }
  std::string out() { return read_text(dir_.file("out.txt")); }
  bool said(const std::string &line) { return out().find(line + "\n") != std::string::npos; }
  int value(const std::string &key) {
    std::string text = out();
    size_t at = text.find("\n" + key + "=");
    return at == std::string::npos ? -1 : atoi(text.c_str() + at + key.size() + 2);
  }
  // Every picture: the window's size and a real page (many colours).
  void expect_shots(const std::vector<std::string> &names, int w, int h) {
    for (const std::string &name : names) {
      SCOPED_TRACE(name);
      const Picture shot = load_png(dir_.file(name + ".png"));
      ASSERT_TRUE(shot.ok()) << out();
      EXPECT_EQ(shot.w, w);
      EXPECT_EQ(shot.h, h);
      EXPECT_GT(shot.colours(5), 40u) << "looks blank";
      keep(name);
    }
  }
  // TWK_NETPLAY_SHOTS names a folder to keep the pictures in (for a look).
  void keep(const std::string &name) {
    const char *to = getenv("TWK_NETPLAY_SHOTS");
    if (!to || !*to) return;
    std::error_code ec;
    std::filesystem::create_directories(to, ec);
    std::filesystem::copy_file(dir_.file(name + ".png"), std::string(to) + "/" + name + ".png",
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
  ScratchCwd dir_;
  std::string sha_;
};

TEST_F(NetplayLauncher, GuestJoinsDirectlyPicksTheGameChatsAndLeaves) {
  const std::string script =
      "size:1100x700;wait:3;shot:01_dashboard.png;clickitem:netplay;wait:3;shot:02_mode.png;"
      "clickitem:np_player_name;wait:3;shot:03_player_name.png;clickitem:np_name_save;wait:3;"
      "clickitem:np_card_lan;wait:4;shot:04_browser_lan.png;clickitem:np_join_direct;wait:3;"
      // Port 0 and 65536 keep Join Direct disabled: pressing it joins nothing.
      "clickitem:np_join_port;wait:1;text:0;wait:2;clickitem:np_join_direct_go;wait:2;"
      "shot:05_direct_port0.png;clickitem:np_join_port;text:65536;wait:2;"
      "clickitem:np_join_direct_go;wait:2;shot:06_direct_port65536.png;clickitem:np_join_port;" +
      repeat("key:backspace", 6) +
      "text:7790;wait:2;shot:07_direct_ok.png;clickitem:np_join_direct_go;wait:4;"
      "shot:08_room_rom_prompt.png;clickitem:np_rom_select;wait:3;shot:09_rom_browser.png;"
      "clickitem:entry:roms;wait:2;clickitem:entry:game.sfc;wait:1;clickitem:picker_accept;"
      "wait:3;shot:10_room_guest.png;clickitem:lobby_chat;wait:1;text:hello "
      "there;key:return;wait:3;"
      "shot:11_chat.png;clickitem:np_leave;wait:4;shot:12_left.png;";
  ASSERT_EQ(probe(script, "--guest --sha256 " + sha_), 0) << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  EXPECT_TRUE(said("calls.join_lobby=1")) << out();
  EXPECT_NE(out().find("log=join lan:127.0.0.1:7790 pw= bind=0.0.0.0:"), std::string::npos)
      << out();
  EXPECT_TRUE(said("lobby_chat=Ada: hello there")) << out();
  EXPECT_TRUE(said("calls.leave_lobby=1")) << out();
  EXPECT_TRUE(said("in_room=0")) << out();
  expect_shots({"01_dashboard", "02_mode", "03_player_name", "04_browser_lan", "05_direct_port0",
                "06_direct_port65536", "07_direct_ok", "08_room_rom_prompt", "09_rom_browser",
                "10_room_guest", "11_chat", "12_left"},
               1100, 700);
}

TEST_F(NetplayLauncher, HostBrowsesOnlineModeratesHostsChangesSettingsAndLeaves) {
  const std::string script =
      "size:1100x700;wait:3;clickitem:netplay;wait:3;clickitem:np_card_online;wait:5;"
      "shot:21_browser_online.png;clickitem:np_network_settings;wait:3;shot:22_network_settings."
      "png;"
      "clickitem:np_network_save;wait:3;clickitem:np_automatch;wait:3;shot:23_automatch.png;"
      "clickitem:np_automatch_cancel;wait:2;rclickitem:np_player:Bea;wait:3;"
      "shot:24_player_menu.png;clickitem:np_menu_report;wait:3;shot:25_report.png;"
      "clickitem:np_report_cancel;wait:2;rclickitem:np_player:Bea;wait:3;"
      "clickitem:np_menu_block;wait:3;rclickitem:np_player:Cy;wait:3;clickitem:np_menu_ignore;"
      "wait:3;shot:26_moderated.png;clickitem:np_host;wait:3;shot:27_host_modal.png;"
      "clickitem:np_host_create;wait:4;shot:28_room_host.png;clickitem:np_lobby_settings;wait:3;"
      "shot:29_settings.png;clickitem:np_manual_delay;wait:2;clickitem:np_input_delay;wait:3;"
      "shot:30_settings_changed.png;clickitem:np_settings_close;wait:2;clickitem:lobby_chat;wait:1;"
      "text:gl "
      "hf;key:return;wait:3;shot:31_room_chat.png;clickitem:np_leave;wait:4;shot:32_left.png;";
  ASSERT_EQ(probe(script, "--rom home/roms/game.sfc --sha256 " + sha_), 0) << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  // Network Settings saved the address to the service and to
  // "saves/netplay/network settings" in the working folder.
  EXPECT_TRUE(said("calls.set_lobby_server=1")) << out();
  std::string settings = read_text(dir_.file("saves/netplay/network settings"));
  EXPECT_NE(settings.find("lobby_url=lobby.example.test:7000"), std::string::npos) << settings;
  // Blocking and ignoring wrote the list at once and the blocked account
  // went to the service.
  std::string list = read_text(dir_.file("moderation.ini"));
  EXPECT_NE(list.find("\n[ignored]\nacct-cy = Cy\n"), std::string::npos) << list;
  EXPECT_NE(list.find("\n[blocked]\nacct-bea = Bea\n"), std::string::npos) << list;
  EXPECT_TRUE(said("blocked_pushed=acct-bea")) << out();
  EXPECT_NE(out().find("log=create Ada's Lobby 127.0.0.1:7777"), std::string::npos) << out();
  // The manual delay's "-" took the lobby's delay from 6 to 5 frames.
  EXPECT_TRUE(said("delay=5")) << out();
  EXPECT_TRUE(said("lobby_chat=Ada: gl hf")) << out();
  EXPECT_TRUE(said("calls.leave_lobby=1")) << out();
  expect_shots({"21_browser_online", "22_network_settings", "23_automatch", "24_player_menu",
                "25_report", "26_moderated", "27_host_modal", "28_room_host", "29_settings",
                "30_settings_changed", "31_room_chat", "32_left"},
               1100, 700);
}

// The host's Lobby Mods: the enabled feature's options drawn with the mods
// page's editors; switching the course pack on asks for its file through the
// launcher's file browser, and the modal comes back after it.
TEST_F(NetplayLauncher, HostLobbyModsOptionsAndMissingFile) {
  const std::string script =
      "size:1100x700;wait:3;clickitem:netplay;wait:3;clickitem:np_card_lan;wait:4;"
      "clickitem:np_host;wait:3;clickitem:np_host_create;wait:4;clickitem:np_lobby_mods;wait:3;"
      "shot:51_lobby_mods_host.png;clickitem:np_lobby_mod_switch;wait:4;"
      "shot:52_mod_file_browser.png;clickitem:picker_accept;wait:4;shot:53_lobby_mods_back.png;";
  ASSERT_EQ(probe(script, "--mods --rom home/roms/game.sfc --sha256 " + sha_), 0) << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  EXPECT_TRUE(said("mods=pack_on:1 show:true pack_rom:" + dir_.file("home/roms/game.sfc")))
      << out();
  expect_shots({"51_lobby_mods_host", "52_mod_file_browser", "53_lobby_mods_back"}, 1100, 700);
}

TEST_F(NetplayLauncher, SignInNarrowFooterAndPasswordJoin) {
  const std::string script =
      "size:1100x700;wait:3;clickitem:netplay;wait:3;clickitem:np_card_online;wait:4;"
      "shot:41_signin.png;clickitem:np_signin;wait:3;shot:42_signin_waiting.png;"
      "clickitem:np_signin_back;wait:3;clickitem:np_card_lan;wait:4;size:680x600;wait:4;"
      "shot:43_browser_narrow.png;clickitem:np_actions;wait:3;shot:44_actions.png;key:escape;wait:"
      "2;"
      "size:1100x700;wait:4;clickitem:np_lobby_join2;wait:3;shot:45_join_password.png;"
      "clickitem:np_join_password;wait:1;text:secret;wait:1;clickitem:np_join_lobby;wait:4;"
      "shot:46_room.png;";
  ASSERT_EQ(probe(script, "--signed-out"), 0) << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  EXPECT_TRUE(said("calls.start_sign_in=1")) << out();
  EXPECT_NE(out().find("log=join srv-9 pw=secret bind=0.0.0.0:"), std::string::npos) << out();
  EXPECT_TRUE(said("in_room=1")) << out();
  expect_shots({"41_signin", "42_signin_waiting", "45_join_password", "46_room"}, 1100, 700);
  expect_shots({"43_browser_narrow", "44_actions"}, 680, 600);
}

TEST_F(NetplayLauncher, TheListIsReadAtStartAndEditedInItsModal) {
  write_text(dir_.file("moderation.ini"),
             "# kept by hand\n[ignored]\nacct-cy = Cy\n[blocked]\nacct-bea = Bea\n");
  const std::string script =
      "size:1100x700;wait:3;clickitem:netplay;wait:3;clickitem:np_card_online;wait:5;"
      "shot:51_browser_filtered.png;rclickitem:np_player:Cy;wait:3;clickitem:np_menu_moderation;"
      "wait:3;shot:52_moderation.png;clickitem:np_moderation_remove;wait:3;shot:53_removed.png;"
      "clickitem:np_moderation_remove;wait:3;shot:54_empty.png;clickitem:np_moderation_close;wait:"
      "2;";
  ASSERT_EQ(probe(script, ""), 0) << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  // The blocked account read at start went to the service, then the emptied
  // list after the removals.
  EXPECT_GE(value("calls.set_blocked_accounts"), 2) << out();
  EXPECT_TRUE(said("blocked_pushed=")) << out();
  std::string list = read_text(dir_.file("moderation.ini"));
  EXPECT_EQ(list.find("acct-"), std::string::npos) << list;
  EXPECT_EQ(list.rfind("# Players you have chosen not to hear from", 0), 0u) << list;
  expect_shots({"51_browser_filtered", "52_moderation", "53_removed", "54_empty"}, 1100, 700);
}

}  // namespace
