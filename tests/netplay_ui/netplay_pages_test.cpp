// The mode page, the Player Name modal, the lobby browser with the network
// settings file, and the Host Lobby modal.
#include "tests/netplay_ui/netplay_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "base/settings_file.h"
#include "netplay_ui/netplay_entry.h"
#include "tests/support/permissions_bind.h"

namespace {

using NetplayPagesTest = NetplayTest;

// A pending sign-in check holds the online card back for a limited time. The card function keeps
// its start time in `since`, which the caller owns and passes to every call, so one variable must
// serve the whole sequence and the steps must run in rising time order.
TEST_F(NetplayPagesTest, OnlineCardWhileASavedSignInIsChecked) {
  fake_.sign_in_offered = true;
  fake_.sign_in = 1;
  double since = 0;
  struct Step {
    double now;
    bool enabled;
  } steps[] = {{100.0, false}, {102.0, false}, {104.9, false}, {105.0, true}, {106.0, true}};
  // The first call at 100.0 starts the wait. At 104.9 only 4.9 seconds have passed and the card is
  // still disabled; at 105.0 the full 5 seconds are reached and it opens. The note is present on
  // both sides of that limit.
  for (const Step &s : steps) {
    NpOnlineCard c = np_online_card(m_, s.now, &since);
    EXPECT_EQ(c.enabled, s.enabled) << s.now;
    EXPECT_NE(c.note, nullptr);
  }
  // Still state 1 after 6 seconds: the click leads to the sign-in view.
  np_mode_pick_online(m_);
  EXPECT_EQ(m_->view, 9);
  // Signed in: straight to the browser in online mode.
  fake_.sign_in = 2;
  EXPECT_TRUE(np_online_card(m_, 107.0, &since).enabled);
  // Reaching the signed-in state puts the start time back to 0, the value for "no wait running",
  // so an old start time cannot count towards a later check.
  EXPECT_EQ(since, 0);
  np_mode_pick_online(m_);
  EXPECT_EQ(m_->view, 3);
  EXPECT_EQ(m_->np_mode, 2);
  EXPECT_STREQ(m_->np_status, "Connecting to lobby server\xe2\x80\xa6");
}

TEST_F(NetplayPagesTest, ServerWithoutSignInGoesStraightToTheBrowser) {
  fake_.sign_in_offered = false;
  double since = 0;
  // With no sign-in on offer there is nothing to wait for, so the card is enabled on the very
  // first call and its description gives the reason.
  NpOnlineCard c = np_online_card(m_, 1.0, &since);
  EXPECT_TRUE(c.enabled);
  EXPECT_NE(strstr(c.description, "does not offer sign-in"), nullptr);
  np_mode_pick_online(m_);
  EXPECT_EQ(m_->view, 3);
  EXPECT_EQ(m_->np_mode, 2);
  // The model is dirtied on purpose: another view, the lobby browser flag set and a leftover
  // status. The checks below then show that picking LAN resets these fields, and do not pass
  // merely because the fields were clear already.
  launcher_model_set_view(m_, 8);
  m_->np_lobby_browser = 1;
  strcpy(m_->np_status, "x");
  np_mode_pick_lan(m_);
  EXPECT_EQ(m_->view, 3);
  // LAN and online share view 3; `np_mode` tells them apart, 1 for LAN and 2 for online.
  EXPECT_EQ(m_->np_mode, 1);
  EXPECT_FALSE(m_->np_lobby_browser);
  EXPECT_STREQ(m_->np_status, "");
}

TEST_F(NetplayPagesTest, PlayerNameRules) {
  struct Case {
    const char *lobby_before;
    const char *new_name;
    bool rejected;
    const char *nickname_after;
    const char *lobby_after;
  } cases[] = {
      {"Ada's Lobby", "Bea", false, "Bea", "Bea's Lobby"},    // kept the default: it follows
      {"", "Bea", false, "Bea", "Bea's Lobby"},               // empty: it follows
      {"Friday Races", "Bea", false, "Bea", "Friday Races"},  // renamed: it stays
      {"Ada's Lobby", "Mallory", true, "Ada", "Ada's Lobby"},
  };
  // The lobby name counts as a default when it is empty or equals the old nickname plus "'s
  // Lobby". With "Ada" stored, "Ada's Lobby" becomes "Bea's Lobby", while "Friday Races" matches
  // neither form and is kept. A refused name changes neither field.
  for (const Case &c : cases) {
    // The nickname is put back for each row because an accepted row leaves "Bea" behind, and
    // "Ada's Lobby" would then no longer match the default form.
    snprintf(m_->settings.nickname, sizeof m_->settings.nickname, "Ada");
    snprintf(m_->np_lobby_name, sizeof m_->np_lobby_name, "%s", c.lobby_before);
    fake_.rejected_names = {"Mallory"};
    // Opening comes before typing because it fills the edit field with the current name and would
    // overwrite anything put there earlier.
    np_open_name_modal(m_);
    snprintf(m_->np_name_edit, sizeof m_->np_name_edit, "%s", c.new_name);
    EXPECT_EQ(np_player_name_save(m_), !c.rejected) << c.new_name;
    EXPECT_STREQ(m_->settings.nickname, c.nickname_after);
    EXPECT_STREQ(m_->np_lobby_name, c.lobby_after);
    // A refusal leaves the modal open with its error so the player can try again; an accepted name
    // closes it.
    EXPECT_EQ(m_->np_name_modal_open, c.rejected ? 1 : 0);
    if (c.rejected)
      EXPECT_STREQ(m_->np_name_error, "That name can't be used. Please pick another one.");
    else
      EXPECT_EQ(fake_.player_name, c.new_name);
  }
  // An empty edit cannot be saved.
  m_->np_name_edit[0] = 0;
  EXPECT_FALSE(np_player_name_save(m_));
}

TEST_F(NetplayPagesTest, SignedInNameGoesToTheAccount) {
  fake_.sign_in_offered = true;
  fake_.sign_in = 2;
  fake_.account = "Ada#1";
  np_open_name_modal(m_);
  // While signed in, the modal starts from the account's name, not from the saved nickname "Ada".
  EXPECT_STREQ(m_->np_name_edit, "Ada#1");
  strcpy(m_->np_name_edit, "Ada Prime");
  // Any agreement from the account service is reported as 0. The 1 here stands for a refusal,
  // which must give the same message as a refused local name and make the save return false.
  fake_.display_name_result = 1;
  EXPECT_FALSE(np_player_name_save(m_));
  EXPECT_STREQ(m_->np_name_error, "That name can't be used. Please pick another one.");
  fake_.display_name_result = 0;
  EXPECT_TRUE(np_player_name_save(m_));
  EXPECT_EQ(fake_.account, "Ada Prime");
  EXPECT_EQ(fake_.player_name, "Ada Prime");
  EXPECT_STREQ(m_->settings.nickname, "Ada");  // the saved nickname is not touched
  // A service without set_display_name: the name goes out as the player name
  // alone and the modal closes.
  table_.set_display_name = nullptr;
  // The successful save above closed the modal, so it is opened again by hand; otherwise the check
  // that saving closes it would prove nothing.
  m_->np_name_modal_open = 1;
  strcpy(m_->np_name_edit, "Ada Second");
  EXPECT_TRUE(np_player_name_save(m_));
  EXPECT_EQ(fake_.player_name, "Ada Second");
  EXPECT_FALSE(m_->np_name_modal_open);
  EXPECT_STREQ(m_->np_name_error, "");
  // Sign-in errors.
  fake_.sign_in = 0;
  // A nonzero result means the sign-in did not start. The service has no error text yet, so the
  // modal falls back on its own sentence; once `sign_in_err` is set, that text takes its place.
  fake_.start_sign_in_result = 1;
  np_player_name_sign_in(m_);
  EXPECT_STREQ(m_->np_name_error, "Could not start the sign-in.");
  fake_.sign_in_err = "Browser would not open.";
  np_player_name_sign_in(m_);
  EXPECT_STREQ(m_->np_name_error, "Browser would not open.");
  // A start that succeeds must also clear the error left by the attempt before it.
  fake_.start_sign_in_result = 0;
  np_player_name_sign_in(m_);
  EXPECT_STREQ(m_->np_name_error, "");
  np_player_name_sign_out(m_);
  EXPECT_EQ(fake_.count("sign_out"), 1);
}

TEST_F(NetplayPagesTest, FirstVisitPromptAndCancelBackToTheDashboard) {
  // The fixture's nickname is changed before `init()`, which sets the model up again from it. With
  // no name stored, the browser's first frame opens the prompt by itself.
  nickname_ = "";
  init();
  launcher_model_set_view(m_, 3);
  m_->np_mode = 1;
  np_browser_frame(m_);
  EXPECT_TRUE(m_->np_name_modal_open);
  EXPECT_TRUE(m_->np_name_asked);
  np_player_name_cancel(m_);
  EXPECT_FALSE(m_->np_name_modal_open);
  // Cancelling without a name undoes the asked flag as well as closing the modal, and returns to
  // view 0, since the browser cannot be used without a name.
  EXPECT_FALSE(m_->np_name_asked);
  EXPECT_EQ(m_->view, 0);
  // With a name, Cancel only closes.
  nickname_ = "Ada";
  init();
  launcher_model_set_view(m_, 3);
  np_open_name_modal(m_);
  // Cancel drops the unsaved text and puts the stored nickname back into the edit field.
  strcpy(m_->np_name_edit, "typo");
  np_player_name_cancel(m_);
  EXPECT_EQ(m_->view, 3);
  EXPECT_STREQ(m_->np_name_edit, "Ada");
}

TEST_F(NetplayPagesTest, NetworkSettingsFileReadAndWritten) {
  std::string path = dir_.file("saves/netplay/network settings");
  // Neither `saves` folder is made here first, so the write has to create the folders on the way
  // to the file.
  ASSERT_TRUE(np_write_network_settings(m_, path.c_str()));
  EXPECT_TRUE(file_exists(dir_.file("saves/netplay")));
  // On POSIX systems a backslash is an ordinary character in a file name, so a path built with one
  // would make a single oddly named folder instead of two nested ones.
  EXPECT_FALSE(file_exists(dir_.file("saves\\netplay")));
  strcpy(m_->np_lobby_url, "lobby.test:1");
  // With no preferred address, the writer falls back on the current host address, which is why
  // `preferred_ip` comes out as 10.0.0.5.
  strcpy(m_->np_preferred_address, "");
  strcpy(m_->np_host_address, "10.0.0.5");
  strcpy(m_->np_port, "7790");
  ASSERT_TRUE(np_write_network_settings(m_, path.c_str()));
  EXPECT_EQ(read_text(path),
            "lobby_url=lobby.test:1\npreferred_ip=10.0.0.5\npreferred_port=7790\n");

  // The input mixes the cases the parser has to bear: a CRLF ending that must not stay on the
  // value, an empty value, an unknown key, a line without "=", and `lobby_url_extra`, which must
  // not be taken for `lobby_url` just because it begins the same way.
  write_text(path,
             "lobby_url=wss://lobby.example:443\r\n"
             "preferred_ip=192.168.1.20\n"
             "preferred_port=\n"  // empty: keeps the current port
             "other=1\n"
             "lobby_url_extra=zzz\n"
             "nonsense line\n");
  // The port differs from the 7790 written above, so finding 7777 afterwards shows that the empty
  // value left the field alone.
  strcpy(m_->np_port, "7777");
  ASSERT_TRUE(np_read_network_settings(m_, path.c_str()));
  EXPECT_STREQ(m_->np_lobby_url, "wss://lobby.example:443");
  // One key fills two fields: `preferred_ip` becomes both the address in use and the preferred
  // one.
  EXPECT_STREQ(m_->np_host_address, "192.168.1.20");
  EXPECT_STREQ(m_->np_preferred_address, "192.168.1.20");
  EXPECT_STREQ(m_->np_port, "7777");
  EXPECT_FALSE(np_read_network_settings(m_, dir_.file("missing").c_str()));

  // In the working folder by default, with '/' between the folders.
  np_set_network_settings_path(nullptr);
  char where[1200];
  ASSERT_TRUE(np_network_settings_path(where, sizeof where));
  EXPECT_STREQ(where, "saves/netplay/network settings");
}

TEST_F(NetplayPagesTest, NetworkSettingsLiveInTheWorkingFolder) {
  // A null path drops the override and brings back the default, which is relative. The scratch
  // folder entered next is therefore where the file is saved and looked for.
  np_set_network_settings_path(nullptr);
  ScratchCwd cwd("np-cwd");
  strcpy(m_->np_lobby_url, "lobby.cwd:5");
  strcpy(m_->np_preferred_address, "10.0.0.9");
  strcpy(m_->np_port, "7781");
  np_save_network_settings(m_);
  EXPECT_EQ(read_text(cwd.file("saves/netplay/network settings")),
            "lobby_url=lobby.cwd:5\npreferred_ip=10.0.0.9\npreferred_port=7781\n");
  // The next process reads it back from there.
  np_browser_reset_once();
  // The fields are blanked so that the values checked below can only have come from the file.
  m_->np_lobby_url[0] = 0;
  m_->np_port[0] = 0;
  np_browser_load_once(m_, nullptr);
  EXPECT_STREQ(m_->np_lobby_url, "lobby.cwd:5");
  EXPECT_STREQ(m_->np_port, "7781");
  // Loading does more than fill the model: the lobby address is also handed to the network
  // service.
  EXPECT_EQ(fake_.lobby_server_set, "lobby.cwd:5");

  // A pipe under the name is not read (nothing would ever write to it): the
  // page's first frame goes on with the defaults.
  remove(cwd.file("saves/netplay/network settings").c_str());
  // Opening a pipe for reading normally blocks until a writer appears, so the reader has to turn
  // it down without waiting. A reader that took it would hang this test rather than fail it.
  ASSERT_EQ(mkfifo(cwd.file("saves/netplay/network settings").c_str(), 0600), 0);
  EXPECT_FALSE(np_read_network_settings(m_, "saves/netplay/network settings"));
  np_browser_reset_once();
  m_->np_lobby_url[0] = 0;
  np_browser_load_once(m_, nullptr);
  EXPECT_STREQ(m_->np_lobby_url, "");
  // One call comes from each of the two loads that followed a reset; the unreadable file did not
  // stop the second start.
  EXPECT_EQ(fake_.count("network_switch_a"), 2);
}

// The file is saved as the other settings files are: through a link to a
// missing file it is created where the link points; in a folder that takes
// no new file, the file there is written in place; a file that could not be
// read is left as it is (its lobby address would be replaced by the
// default).
TEST_F(NetplayPagesTest, NetworkSettingsAreSavedWhereTheFileCannotBeReplaced) {
  namespace fs = std::filesystem;
  strcpy(m_->np_lobby_url, "lobby.new:1");
  strcpy(m_->np_preferred_address, "10.0.0.2");
  strcpy(m_->np_port, "7790");
  const std::string want = "lobby_url=lobby.new:1\npreferred_ip=10.0.0.2\npreferred_port=7790\n";
  fs::create_directories(dir_.file("elsewhere"));
  // The link's target is relative, so it is resolved from the folder that holds the link, not from
  // the working folder. The target file does not exist yet.
  fs::create_symlink("elsewhere/network settings", dir_.file("linked"));
  EXPECT_TRUE(np_write_network_settings(m_, dir_.file("linked").c_str()));
  // The link itself has to survive. Renaming a new file over it would replace the link with a
  // plain file.
  EXPECT_TRUE(fs::is_symlink(dir_.file("linked")));
  EXPECT_EQ(read_text(dir_.file("elsewhere/network settings")), want);

  const std::string locked = dir_.file("locked");
  fs::create_directories(locked);
  write_text(locked + "/network settings", "lobby_url=lobby.old:2\n");
  // Beside it, a folder open to its player holding a file the player cannot read.
  fs::create_directories(locked + "/open");
  write_text(locked + "/open/unreadable", "lobby_url=lobby.kept:3\n");
  // Mode 0222 allows writing but not reading. A plain write would succeed here, so the refusal
  // below has to come from the failed read.
  fs::permissions(locked + "/open/unreadable", fs::perms(0222));
  // The folder is locked last, after its contents exist. With 0555 no entry can be added or
  // renamed in it, but a writable file inside can still be changed in place.
  fs::permissions(locked, fs::perms(0555));
  {
    const PermissionsBind bind;  // root too
    // The failing read goes into a copy, so it cannot disturb the values that `m_` is about to
    // write.
    LauncherModel other = *m_;
    const std::string unreadable = locked + "/open/unreadable";
    EXPECT_TRUE(np_write_network_settings(m_, (locked + "/network settings").c_str()));
    EXPECT_FALSE(np_read_network_settings(&other, unreadable.c_str()));
    EXPECT_FALSE(np_write_network_settings(m_, unreadable.c_str()));
  }
  // Access is given back before the checks, because the 0222 file could not be read to compare its
  // text, and the folder needs write permission again before its entries can be removed.
  fs::permissions(locked, fs::perms::owner_all);
  fs::permissions(locked + "/open/unreadable", fs::perms(0644));
  EXPECT_EQ(read_text(locked + "/network settings"), want);
  EXPECT_EQ(read_text(locked + "/open/unreadable"), "lobby_url=lobby.kept:3\n");
  // The locked folder also holds the `open` folder and still counts as 1, so the count covers
  // files alone. A temporary file left behind by a save would make it 2.
  for (const char *folder : {"", "/open"})
    EXPECT_EQ(files_in(locked + folder), 1u) << folder;  // no other file was made
}

TEST_F(NetplayPagesTest, BrowserStartsOncePerProcess) {
  write_text(dir_.file("saves/netplay/network settings"), "");
  std::filesystem::create_directories(dir_.file("saves/netplay"));
  write_text(dir_.file("saves/netplay/network settings"), "lobby_url=lobby.b:9\n");
  m_->np_mode = 2;
  // The first frame does the whole start: it reads the file, passes on the lobby address, makes
  // both switch calls, connects and polls. Mode 2 is what calls for the server connection.
  np_browser_frame(m_);
  EXPECT_EQ(fake_.lobby_server_set, "lobby.b:9");
  EXPECT_EQ(fake_.count("network_switch_a"), 1);
  EXPECT_EQ(fake_.count("network_switch_b"), 1);
  EXPECT_EQ(fake_.count("connect"), 1);
  // -1 means that no lobby is selected; 0 would already be the first row.
  EXPECT_EQ(m_->np_selected_lobby, -1);
  // A second frame polls again but must not repeat the start, hence two polls and still one switch
  // call.
  np_browser_frame(m_);
  EXPECT_EQ(fake_.count("network_switch_a"), 1);
  EXPECT_EQ(fake_.count("poll"), 2);
}

TEST_F(NetplayPagesTest, UnreachableServerWithoutPendingSlot) {
  // The service table may lack this entry. Without it the page cannot ask whether a connection is
  // still under way, so a failed connect is reported within the same frame.
  table_.connection_pending = nullptr;
  fake_.connect_succeeds = false;
  fake_.lobbies = {fake_lobby("id1", "Room", 1, 2)};
  m_->np_mode = 2;
  np_browser_frame(m_);
  EXPECT_STREQ(m_->np_status, "Could not reach lobby server.");
  // Connection comes: the line clears.
  fake_.connected = true;
  // The connecting line is put back first, as the earlier frame replaced it with the failure. A
  // frame that finds the connection up then clears it.
  np_set_status(m_, "Connecting to lobby server\xe2\x80\xa6");
  np_browser_frame(m_);
  EXPECT_STREQ(m_->np_status, "");
}

TEST_F(NetplayPagesTest, HostAddressList) {
  auto addr = [](const char *a, const char *l) {
    HostAddress h = {};
    snprintf(h.address, sizeof h.address, "%s", a);
    snprintf(h.label, sizeof h.label, "%s", l);
    return h;
  };
  fake_.host_addresses = {addr("192.168.1.4", "Wi-Fi"), addr("10.0.0.2", "VPN"),
                          addr("192.168.1.4", "Wi-Fi"), addr("", "none"), addr("10.0.0.2", "VPN")};
  // The preferred address is second in the list, so its selection shows that it wins over the
  // first entry when it is present.
  strcpy(m_->np_preferred_address, "10.0.0.2");
  np_refresh_host_ip(m_);
  EXPECT_EQ(m_->np_address_count, 2);
  EXPECT_STREQ(m_->np_host_address, "10.0.0.2");
  // A preferred address that is gone: the first entry, in both fields.
  strcpy(m_->np_preferred_address, "172.16.0.9");
  np_refresh_host_ip(m_);
  EXPECT_STREQ(m_->np_host_address, "192.168.1.4");
  EXPECT_STREQ(m_->np_preferred_address, "192.168.1.4");
  // None reported: the local address, else "Unavailable".
  fake_.host_addresses.clear();
  fake_.local_addr = "192.168.0.77";
  np_refresh_host_ip(m_);
  EXPECT_EQ(m_->np_address_count, 1);
  // The second column of a row is its label. The fallback address comes without one, so the list
  // supplies its own.
  EXPECT_STREQ(m_->np_addresses[0][1], "Local network");
  fake_.local_addr.clear();
  np_refresh_host_ip(m_);
  EXPECT_EQ(m_->np_address_count, 0);
  EXPECT_STREQ(m_->np_host_address, "Unavailable");
}

TEST_F(NetplayPagesTest, JoiningTheSelectedLobby) {
  fake_.lobbies = {fake_lobby("lan:192.168.1.9:7777", "Home", 1, 4),
                   fake_lobby("srv-2", "Locked", 1, 2, true), fake_lobby("srv-3", "Open", 1, 0)};
  m_->np_selected_lobby = -1;
  np_join_selected(m_);
  EXPECT_STREQ(m_->np_status, "Select a lobby from the server list.");
  // Index 9 lies past the three lobbies, as happens when the list shrinks after a selection. It
  // gets a different message from -1, where nothing was chosen.
  m_->np_selected_lobby = 9;
  np_join_selected(m_);
  EXPECT_STREQ(m_->np_status, "Selected lobby is no longer available.");
  // A locked lobby opens the password box first; no join request may go out until a password has
  // been entered.
  m_->np_selected_lobby = 1;
  np_join_selected(m_);
  EXPECT_TRUE(m_->np_join_password_open);
  EXPECT_EQ(fake_.count("join_lobby"), 0);

  m_->np_selected_lobby = 0;
  np_join_selected(m_);
  ASSERT_EQ(fake_.count("join_lobby"), 1);
  // The fake logs its calls in order, so the join is the last entry at this point. Its text
  // carries the local address that was bound.
  std::string join = fake_.log.back();
  size_t bind = join.find("bind=0.0.0.0:");
  ASSERT_NE(bind, std::string::npos) << join;
  int port = atoi(join.c_str() + bind + 13);
  // The client's port search covers 32 ports starting one above 7777, so 7778 to 7809. The exact
  // port depends on what is free on the machine.
  EXPECT_TRUE(port >= 7778 && port <= 7809) << join;
  EXPECT_TRUE(m_->np_lobby_is_lan);
  // The endpoint is the lobby id without its "lan:" prefix, and that prefix is also what marks the
  // lobby as LAN.
  EXPECT_STREQ(m_->np_lobby_endpoint, "192.168.1.9:7777");
  EXPECT_EQ(m_->np_room_seats, 4);

  // This server lobby is joined right after a LAN one, so the LAN flag and the endpoint must be
  // reset, not carried over. It reports a capacity of 0, and the seat count then falls back on the
  // model's own room maximum.
  m_->np_selected_lobby = 2;
  np_join_selected(m_);
  EXPECT_FALSE(m_->np_lobby_is_lan);
  EXPECT_STREQ(m_->np_lobby_endpoint, "");
  EXPECT_EQ(m_->np_room_seats, launcher_model_netplay_room_max_players(m_, 0));

  struct Case {
    int result;
    const char *status;
  } cases[] = {{-3,
                "No LAN/Direct IP lobby at that address. If the host is online, join from the "
                "server list."},
               {-2, "Could not join lobby."},
               {5, "Could not join lobby."}};
  // Lobby 2 stays selected, so each pass repeats the same join with another result. -3 has its own
  // explanation; the other failures, negative or positive, share one line.
  for (const Case &c : cases) {
    fake_.join_result = c.result;
    np_join_selected(m_);
    EXPECT_STREQ(m_->np_status, c.status);
  }
}

TEST_F(NetplayPagesTest, ListMarkers) {
  struct Case {
    int kind;
    bool locked;
    const char *suffix;
  } cases[] = {{1, true, "  [PSX-Link] [locked]"},
               {1, false, "  [PSX-Link]"},
               {0, true, "  [locked]"},
               {0, false, ""}};
  // The link marker comes before the lock marker, and each brings its own two leading spaces, so
  // the suffix can be appended to a name directly. An open, ordinary lobby gets an empty string,
  // not null.
  for (const Case &c : cases) {
    LobbyEntry e = fake_lobby("x", "n", 1, 2, c.locked);
    e.kind = c.kind;
    EXPECT_STREQ(np_lobby_suffix(e), c.suffix);
  }
  // Room for two letters and the terminator. Lower case is raised, while a digit, a single letter
  // or a null code is refused.
  char letters[3];
  EXPECT_TRUE(np_country_letters("de", letters));
  EXPECT_STREQ(letters, "DE");
  EXPECT_FALSE(np_country_letters("D1", letters));
  EXPECT_FALSE(np_country_letters("D", letters));
  EXPECT_FALSE(np_country_letters(nullptr, letters));
  OnlinePlayer p = {};
  strcpy(p.account_id, "acct-9");
  // Level 2 takes a player off the list, but the player's own entry is shown whatever its level.
  moderation_.levels["acct-9"] = 2;
  EXPECT_FALSE(np_online_player_listed(p));
  p.is_self = 1;
  EXPECT_TRUE(np_online_player_listed(p));
  moderation_.levels["acct-9"] = 1;  // ignored players are still listed
  p.is_self = 0;
  EXPECT_TRUE(np_online_player_listed(p));
}

// Host Lobby modal.

TEST_F(NetplayPagesTest, CreateLobbyNeedsAValidPortAndAddress) {
  strcpy(m_->np_host_address, "192.168.1.4");
  struct Case {
    const char *port;
    bool ok;
  } cases[] = {{"7777", true},   {"1", true},     {"65535", true}, {"0", false},
               {"65536", false}, {"77a7", false}, {"", false},     {"-5", false}};
  // The port must be all digits and lie between 1 and 65535. "77a7" shows that the whole text is
  // checked, since a parser that stops at the first bad character would accept it as 77.
  for (const Case &c : cases) {
    strcpy(m_->np_port, c.port);
    EXPECT_EQ(np_host_create_enabled(m_), c.ok) << c.port;
  }
  strcpy(m_->np_port, "7777");
  // These are texts the address field can show in place of an address; "Unavailable" is what the
  // address refresh writes when it finds none. The port is valid here, so the address alone
  // decides.
  for (const char *a : {"Unavailable", "Detecting...", ""}) {
    strcpy(m_->np_host_address, a);
    EXPECT_FALSE(np_host_create_enabled(m_)) << a;
  }
}

TEST_F(NetplayPagesTest, CreateOnlineLobbyMovesToAFreePort) {
  // Hold a loopback port; the next one up must be free for the test to say
  // something.
  int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port in `a` is still 0, which lets the system choose a free one; `getsockname` then tells
  // which it was.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  int held = ntohs(a.sin_port);
  // The expected port is worked out with the launcher's own search while the socket is still held.
  // The search tries up to 32 ports and must pass over the held one.
  int expected = launcher_udp_find_free_port(held, 32);
  ASSERT_GT(expected, held);

  strcpy(m_->np_host_address, "192.168.1.4");
  snprintf(m_->np_port, sizeof m_->np_port, "%d", held);
  strcpy(m_->np_lobby_name, "Friday");
  fake_.connected = true;
  // The old text shows that a successful create empties the status.
  char status[160] = "old";
  ASSERT_TRUE(np_host_create(m_, status, sizeof status));
  EXPECT_STREQ(status, "");
  // The port that was really used is written back to the field, so the endpoint and the saved
  // settings agree with it.
  EXPECT_EQ(atoi(m_->np_port), expected);
  EXPECT_EQ(std::string(m_->np_lobby_endpoint), "192.168.1.4:" + std::to_string(expected));
  EXPECT_FALSE(m_->np_host_modal_open);
  EXPECT_FALSE(m_->np_lobby_is_lan);
  // Match settings went first.
  EXPECT_EQ(fake_.delay, m_->np_input_delay);
  EXPECT_EQ(fake_.prediction, m_->np_count_b);
  // The settings file follows.
  EXPECT_NE(read_text(dir_.file("saves/netplay/network settings"))
                .find("preferred_port=" + std::to_string(expected)),
            std::string::npos);

  // The same case for a LAN lobby refuses.
  m_->np_host_lan = 1;
  // The successful create closed the modal and moved the port field on, so both are put back
  // before the LAN attempt.
  m_->np_host_modal_open = 1;
  snprintf(m_->np_port, sizeof m_->np_port, "%d", held);
  // A LAN lobby does not move to another port by itself: the player gets the held port's number in
  // a message and the modal stays open. The socket has to stay open until this point.
  EXPECT_FALSE(np_host_create(m_, status, sizeof status));
  EXPECT_EQ(std::string(status), "Port " + std::to_string(held) +
                                     " is already in use. Choose a different port for this LAN "
                                     "lobby.");
  EXPECT_TRUE(m_->np_host_modal_open);
  close(fd);
}

// A disc unfit for netplay: Host Lobby and Create Lobby say the host's reason,
// else their own words.
TEST_F(NetplayPagesTest, AnUnfitDiscIsRefusedWithTheHostsReason) {
  m_->system_profile = &kSystemProfilePsx;
  m_->rom_selected = 0;
  ASSERT_FALSE(launcher_model_netplay_disc_ok(m_));
  // An empty host reason selects the fallback text, which differs between the two entry points:
  // the create call fills the caller's buffer, the footer button sets the page status.
  for (const char *host : {"", "Track 2 is missing."}) {
    SCOPED_TRACE(host);
    snprintf(m_->netplay_disc_text, sizeof m_->netplay_disc_text, "%s", host);
    char status[160];
    EXPECT_FALSE(np_host_create(m_, status, sizeof status));
    EXPECT_STREQ(status, *host ? host : "Disc TOC not valid for netplay.");
    np_footer_host(m_);
    EXPECT_STREQ(m_->np_status, *host ? host : "Mount the supported .cue dump before hosting.");
  }
  EXPECT_EQ(fake_.count("create_lobby"), 0);
}

TEST_F(NetplayPagesTest, CreateLobbyRefusals) {
  strcpy(m_->np_host_address, "127.0.0.1");
  strcpy(m_->np_port, "0");  // the free-port search starts at 7777
  // The server stays out of reach throughout, which is why the lobby created at the end is marked
  // as LAN although `np_host_lan` is 0.
  fake_.connect_succeeds = false;
  char status[160];
  fake_.rejected_names = {"Bad Room"};
  strcpy(m_->np_lobby_name, "Bad Room");
  // A refused lobby name sets its own error field, and the create request is never sent.
  EXPECT_FALSE(np_host_create(m_, status, sizeof status));
  EXPECT_STREQ(m_->np_lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
  EXPECT_EQ(fake_.count("create_lobby"), 0);
  m_->np_lobby_name[0] = 0;
  m_->np_host_lan = 0;
  // -4 is the result for having no free port. The message quotes the port field as typed, here
  // "0".
  fake_.create_result = -4;
  EXPECT_FALSE(np_host_create(m_, status, sizeof status));
  EXPECT_STREQ(status, "No free UDP port near 0. Try again.");
  fake_.create_result = 3;
  EXPECT_FALSE(np_host_create(m_, status, sizeof status));
  EXPECT_STREQ(status, "Could not create lobby.");
  fake_.create_result = 0;
  EXPECT_TRUE(np_host_create(m_, status, sizeof status));
  bool named = false;
  // The whole log is searched because other calls may follow the create entry; `rfind` with
  // position 0 tests for a prefix. The empty lobby name has become "Netplay Lobby", and the port
  // is left out as it depends on the machine.
  for (const std::string &l : fake_.log)
    named |= l.rfind("create Netplay Lobby 127.0.0.1:", 0) == 0;
  EXPECT_TRUE(named);
  // Not connected to the server: the lobby counts as a direct one.
  EXPECT_TRUE(m_->np_lobby_is_lan);
}

TEST_F(NetplayPagesTest, MaxPlayersCombo) {
  // Both the service and the launcher description allow 4 players, and `init()` has to run
  // afterwards so that the model takes up the new limit.
  fake_.room_capacity_value = 4;
  desc_.max_players = 4;
  init();
  m_->np_host_lan = 0;
  NpHostPlayers v = np_host_players(m_, false);
  EXPECT_EQ(v.room, 4);
  EXPECT_FALSE(v.disabled);
  np_host_pick_players(m_, 3);
  EXPECT_EQ(m_->np_seats, 3);
  EXPECT_EQ(fake_.count("set_room_size"), 1);
  // The fake's LAN rooms seat 2: the note is due and the combo is fixed.
  m_->np_host_lan = 1;
  v = np_host_players(m_, false);
  EXPECT_TRUE(v.lan_note);
  EXPECT_TRUE(v.disabled);
  // The online size is still reported as 4 while the LAN room seats 2, so the note can compare the
  // two.
  EXPECT_EQ(v.online, 4);
  // Working out the combo also corrects the model: the 3 seats picked above are cut to what a LAN
  // room holds.
  EXPECT_EQ(m_->np_seats, 2);
  // A lobby type section fixes it too.
  m_->np_host_lan = 0;
  v = np_host_players(m_, true);
  EXPECT_TRUE(v.disabled);
  EXPECT_FALSE(v.lan_note);
  // set_room_size answers whether rollback stays on.
  fake_.set_room_size_result = 0;
  // The fake now answers 0, so picking a size also switches `np_option` off in the model.
  np_host_pick_players(m_, 2);
  EXPECT_EQ(m_->np_option, 0);
}

}  // namespace
