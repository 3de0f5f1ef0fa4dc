// The mode page, the Player Name modal, the lobby browser with its network
// settings file, and the Host Lobby modal.
#include "netplay_ui/netplay_pages.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/settings_file.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_util.h"
#include "netplay_ui/launcher_udp_port.h"
#include "netplay_ui/netplay_shared.h"

namespace {

constexpr const char *kOnlineSignIn =
    "Find players on the lobby server. Sign in with Discord so your name is yours across "
    "sessions.";
constexpr const char *kOnlineGuest =
    "Find players on the lobby server. This server does not offer sign-in, so you will play as a "
    "guest.";
constexpr const char *kCheckingSignIn = "Checking your saved sign-in\xe2\x80\xa6";
constexpr const char *kNameRejected = "That name can't be used. Please pick another one.";
constexpr const char *kLobbyNameRejected =
    "That lobby name can't be used. Please rename the lobby.";
// Relative to the working folder, like the saves beside it.
constexpr const char *kNpNetworkSettingsPath = "saves/netplay/network settings";

u8 s_network_settings_loaded;
std::string s_settings_path_override;

bool nonempty(const char *s) {
  return s && *s;
}

int sign_in_state(const VezodoLauncherCNetplayCallbacks *np) {
  return np && np->sign_in_state ? np->sign_in_state(np->user_data) : 0;
}

bool sign_in_available(const VezodoLauncherCNetplayCallbacks *np) {
  return np && np->start_sign_in && np->sign_in_available && np->sign_in_available(np->user_data);
}

bool mkdir_one(const std::string &dir) {
  return mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

}  // namespace

// ---- Mode page ----

NpOnlineCard np_online_card(const LauncherModel *m, double now, double *quiet_since) {
  NpOnlineCard card = {true, kOnlineGuest, nullptr};
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return card;
  bool offers_state = np->sign_in_state != nullptr;
  bool available = offers_state && sign_in_available(np);
  int state = sign_in_state(np);
  if (available && state == 1) {
    if (*quiet_since == 0) *quiet_since = now;
    if (now - *quiet_since < 5.0) {
      card = {false, kCheckingSignIn, kCheckingSignIn};
    } else {
      card = {true, kOnlineSignIn,
              "Still checking your saved sign-in \xe2\x80\x94 you can continue as a guest."};
    }
    return card;
  }
  *quiet_since = 0;
  card.description = available ? kOnlineSignIn : kOnlineGuest;
  return card;
}

void np_mode_pick_lan(LauncherModel *m) {
  if (!np_service_ready(m)) return;
  m->np_lobby_browser = 0;
  m->np_status[0] = 0;
  m->np_mode = 1;
  launcher_model_set_view(m, 3);
}

void np_mode_pick_online(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  bool support = np->sign_in_state && sign_in_available(np);
  if (!support || sign_in_state(np) == 2) {
    m->np_mode = 2;
    m->np_lobby_browser = 0;
    np_set_status(m, "Connecting to lobby server\xe2\x80\xa6");
    launcher_model_set_view(m, 3);
    return;
  }
  launcher_model_set_view(m, 9);
}

// ---- Player Name modal ----

bool np_sign_in_offered(const LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  return np && np->sign_in_state && np->sign_in_available && np->sign_in_available(np->user_data);
}

bool np_player_name_save(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np || !m->np_name_edit[0]) return false;
  void *ud = np->user_data;
  const char *name = m->np_name_edit;
  if (np->name_rejected && np->name_rejected(ud, name)) {
    safe_copy(m->np_name_error, sizeof m->np_name_error, kNameRejected);
    return false;
  }
  bool signed_in = np_sign_in_offered(m) && sign_in_state(np) == 2;
  if (signed_in) {
    if (np->set_display_name && np->set_display_name(ud, name) != 0) {
      safe_copy(m->np_name_error, sizeof m->np_name_error, kNameRejected);
      return false;
    }
    if (np->set_player_name) np->set_player_name(ud, name);
  } else {
    // The lobby name follows the nickname until the player renames the lobby.
    char old_default[96];
    snprintf(old_default, sizeof old_default, "%s's Lobby", m->settings.nickname);
    bool follows = !m->np_lobby_name[0] || !strcmp(m->np_lobby_name, old_default);
    safe_copy(m->settings.nickname, sizeof m->settings.nickname, name);
    if (follows)
      snprintf(m->np_lobby_name, sizeof m->np_lobby_name, "%s's Lobby", np_effective_name(m));
    if (np->set_player_name) np->set_player_name(ud, m->settings.nickname);
  }
  m->np_name_modal_open = 0;
  m->np_name_error[0] = 0;
  return true;
}

void np_player_name_cancel(LauncherModel *m) {
  if (!np_service_ready(m)) return;
  const char *name = np_effective_name(m);
  safe_copy(m->np_name_edit, sizeof m->np_name_edit, name);
  m->np_name_error[0] = 0;
  m->np_name_modal_open = 0;
  if (!name[0]) {
    m->np_name_asked = 0;
    launcher_model_set_view(m, 0);
  }
}

void np_player_name_sign_in(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np || !np->start_sign_in) return;
  if (np->start_sign_in(np->user_data) == 0) {
    m->np_name_error[0] = 0;
    return;
  }
  const char *e = np->sign_in_error ? np->sign_in_error(np->user_data) : nullptr;
  safe_copy(m->np_name_error, sizeof m->np_name_error,
            nonempty(e) ? e : "Could not start the sign-in.");
}

void np_player_name_sign_out(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  if (np->sign_out) np->sign_out(np->user_data);
  m->np_name_error[0] = 0;
}

// ---- Network settings file ----

void np_set_network_settings_path(const char *path) {
  s_settings_path_override = path ? path : "";
}

bool np_network_settings_path(char *out, size_t size) {
  if (!out || !size) return false;
  const char *path =
      s_settings_path_override.empty() ? kNpNetworkSettingsPath : s_settings_path_override.c_str();
  int n = snprintf(out, size, "%s", path);
  return n > 0 && size_t(n) < size;
}

bool np_read_network_settings(LauncherModel *m, const char *path) {
  if (!m || !path) return false;
  // Read as the other settings files are (a regular file only: a pipe under
  // the name would hold the page's first frame), so that the writer knows
  // a file that was refused here and leaves it alone.
  std::string text;
  if (settings_file_read(path, &text) != SettingsRead::kRead) return false;
  // Lines of at most 319 characters: a longer one goes on as the next.
  constexpr size_t kLineMax = 319;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    if (end - pos > kLineMax) end = pos + kLineMax;
    std::string held = text.substr(pos, end - pos);
    pos = end;
    char *line = held.data();
    line[strcspn(line, "\n")] = 0;
    line[strcspn(line, "\r")] = 0;
    char *eq = strchr(line, '=');
    if (!eq || !eq[1]) continue;
    *eq = 0;
    const char *value = eq + 1;
    if (!strcmp(line, "lobby_url")) {
      safe_copy(m->np_lobby_url, sizeof m->np_lobby_url, value);
    } else if (!strcmp(line, "preferred_ip")) {
      safe_copy(m->np_host_address, sizeof m->np_host_address, value);
      safe_copy(m->np_preferred_address, sizeof m->np_preferred_address, value);
    } else if (!strcmp(line, "preferred_port")) {
      safe_copy(m->np_port, sizeof m->np_port, value);
    }
  }
  return true;
}

bool np_write_network_settings(const LauncherModel *m, const char *path) {
  if (!m || !nonempty(path)) return false;
  // Create every folder on the way to the file, one level at a time.
  std::string p = path;
  for (size_t slash = p.find('/', 1); slash != std::string::npos; slash = p.find('/', slash + 1))
    mkdir_one(p.substr(0, slash));
  std::string text = "lobby_url=" + std::string(m->np_lobby_url) + "\n";
  text += "preferred_ip=" +
          std::string(m->np_preferred_address[0] ? m->np_preferred_address : m->np_host_address) +
          "\n";
  text += "preferred_port=" + std::string(m->np_port) + "\n";
  return settings_file_write(path, text);
}

void np_save_network_settings(LauncherModel *m) {
  char path[1200];
  if (!m || !np_network_settings_path(path, sizeof path)) return;
  np_write_network_settings(m, path);
}

// ---- Lobby browser ----

void np_browser_load_once(LauncherModel *m, const char *settings_path) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np || s_network_settings_loaded) return;
  s_network_settings_loaded = 1;
  char path[1200];
  if (!settings_path && np_network_settings_path(path, sizeof path)) settings_path = path;
  bool read = settings_path && np_read_network_settings(m, settings_path);
  if (read && np->set_lobby_server && m->np_lobby_url[0])
    np->set_lobby_server(np->user_data, m->np_lobby_url);
  if (np->network_switch_b) np->network_switch_b(np->user_data, 1);
  if (np->network_switch_a) np->network_switch_a(np->user_data, 1);
  np_refresh_host_ip(m);
}

void np_browser_reset_once() {
  s_network_settings_loaded = 0;
}

void np_browser_frame(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  void *ud = np->user_data;
  np_browser_load_once(m, nullptr);
  if (!np_effective_name(m)[0] && !m->np_name_modal_open && !m->np_name_asked) {
    m->np_name_asked = 1;
    m->np_name_edit[0] = 0;
    m->np_name_error[0] = 0;
    m->np_name_modal_open = 1;
  }
  if (!m->np_lobby_browser) {
    if (m->np_mode == 1) {
      if (np->set_browse_scope) np->set_browse_scope(ud, 1);
      if (np->refresh_lobbies) np->refresh_lobbies(ud);
      m->np_lobby_browser = 1;
      m->np_status[0] = 0;
    } else {
      np_connect_and_list(m);
    }
    m->np_selected_lobby = -1;
  }
  if (np->poll) np->poll(ud);
  np_ingest_last_error(m, np);
  if (np->launch_ready && np->launch_ready(ud)) np_try_launch(m);
  if (np->is_connected && np->is_connected(ud)) {
    if (np->connection_pending) np->connection_pending(ud);
    if (!strncmp(m->np_status, "Connecting", 10)) m->np_status[0] = 0;
  } else if ((!np->connection_pending || !np->connection_pending(ud)) && m->np_lobby_browser &&
             !strncmp(m->np_status, "Connecting", 10)) {
    np_set_status(m, "Could not reach lobby server.");
  }
}

void np_refresh_host_ip(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  m->np_address_count = 0;
  auto add = [m](const char *address, const char *label) {
    if (!nonempty(address) || m->np_address_count >= 8) return;
    char a[64];
    safe_copy(a, sizeof a, address);
    for (int i = 0; i < m->np_address_count; i++)
      if (!strcmp(m->np_addresses[i][0], a)) return;
    safe_copy(m->np_addresses[m->np_address_count][0], 64, a);
    safe_copy(m->np_addresses[m->np_address_count][1], 64, label);
    m->np_address_count++;
  };
  if (np->host_address_get) {
    for (int i = 0; i < 8; i++) {
      HostAddress h = {};
      if (!np->host_address_get(np->user_data, i, &h)) break;
      h.address[63] = h.label[63] = 0;
      add(h.address, h.label);
    }
  }
  if (m->np_address_count == 0 && np->local_address) {
    char local[64] = "";
    if (np->local_address(np->user_data, local, sizeof local)) {
      local[63] = 0;
      add(local, "Local network");
    }
  }
  if (m->np_address_count == 0) {
    safe_copy(m->np_host_address, sizeof m->np_host_address, "Unavailable");
    return;
  }
  const char *want = m->np_preferred_address[0] ? m->np_preferred_address : m->np_host_address;
  int chosen = 0;
  for (int i = 0; i < m->np_address_count; i++)
    if (!strcmp(m->np_addresses[i][0], want)) chosen = i;
  char pick[64];
  safe_copy(pick, sizeof pick, m->np_addresses[chosen][0]);
  safe_copy(m->np_host_address, sizeof m->np_host_address, pick);
  safe_copy(m->np_preferred_address, sizeof m->np_preferred_address, pick);
}

void np_join_selected(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  void *ud = np->user_data;
  if (m->np_selected_lobby < 0) {
    np_set_status(m, "Select a lobby from the server list.");
    return;
  }
  LobbyEntry row = {};
  if (!np->lobby_get || !np->lobby_get(ud, m->np_selected_lobby, &row)) {
    np_set_status(m, "Selected lobby is no longer available.");
    return;
  }
  row.id[sizeof row.id - 1] = 0;
  if (row.locked) {
    m->np_join_password[0] = 0;
    m->np_join_password_open = 1;
    return;
  }
  if (!np->join_lobby) return;
  char bind[32];
  if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
    np_set_status(m, "No free UDP port near 7778. Try again.");
    return;
  }
  int r = np->join_lobby(ud, &row, "", bind);
  if (r == -3) {
    np_set_status(m,
                  "No LAN/Direct IP lobby at that address. If the host is online, join from the "
                  "server list.");
    return;
  }
  if (r != 0) {
    np_set_status(m, "Could not join lobby.");
    return;
  }
  bool lan = !strncmp(row.id, "lan:", 4);
  m->np_lobby_is_lan = lan;
  safe_copy(m->np_lobby_endpoint, sizeof m->np_lobby_endpoint, lan ? row.id + 4 : "");
  m->np_room_seats =
      row.max_players > 1 ? row.max_players : launcher_model_netplay_room_max_players(m, lan);
}

const char *np_lobby_suffix(const LobbyEntry &e) {
  if (e.kind == 1) return e.locked ? "  [PSX-Link] [locked]" : "  [PSX-Link]";
  return e.locked ? "  [locked]" : "";
}

bool np_online_player_listed(const OnlinePlayer &p) {
  return p.is_self || np_moderation_level(p.account_id) < 2;
}

bool np_country_letters(const char *code, char out[3]) {
  if (!code || !isalpha((unsigned char)code[0]) || !isalpha((unsigned char)code[1])) return false;
  out[0] = char(toupper((unsigned char)code[0]));
  out[1] = char(toupper((unsigned char)code[1]));
  out[2] = 0;
  return true;
}

// ---- Host Lobby modal ----

bool np_port_text_valid(const char *text) {
  if (!nonempty(text)) return false;
  long v = 0;
  for (const char *p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > 65535) return false;
  }
  return v >= 1;
}

bool np_host_create_enabled(const LauncherModel *m) {
  if (!np_service_ready(m)) return false;
  const char *a = m->np_host_address;
  return np_port_text_valid(m->np_port) && a[0] && strcmp(a, "Unavailable") &&
         strcmp(a, "Detecting...") && launcher_model_netplay_disc_ok(m);
}

namespace {

int clamp_players(LauncherModel *m) {
  int room = launcher_model_netplay_room_max_players(m, m->np_host_lan);
  int n = m->np_seats < 2 ? 2 : (m->np_seats > 8 ? 8 : m->np_seats);
  if (n > room) n = room;
  m->np_seats = n;
  return n;
}

}  // namespace

NpHostPlayers np_host_players(LauncherModel *m, bool type_section_shown) {
  NpHostPlayers v = {};
  if (!np_service_ready(m)) return v;
  v.room = launcher_model_netplay_room_max_players(m, m->np_host_lan);
  v.cap = v.room > 8 ? 8 : v.room;
  v.online = launcher_model_netplay_room_max_players(m, 0);
  v.disabled = type_section_shown || v.room <= 2;
  v.lan_note = m->np_host_lan && v.cap < v.online && !type_section_shown;
  clamp_players(m);
  return v;
}

void np_host_pick_players(LauncherModel *m, int players) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  m->np_seats = players;
  if (np->set_room_size) {
    int r = np->set_room_size(np->user_data, players);
    if (r >= 0) m->np_option = r != 0;
  }
}

void np_host_pick_address(LauncherModel *m, int index) {
  if (!np_service_ready(m) || index < 0 || index >= m->np_address_count) return;
  safe_copy(m->np_host_address, sizeof m->np_host_address, m->np_addresses[index][0]);
  safe_copy(m->np_preferred_address, sizeof m->np_preferred_address, m->np_addresses[index][0]);
  np_save_network_settings(m);
}

bool np_host_create(LauncherModel *m, char *status, size_t status_size) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!m || !status || !status_size) return false;
  void *ud = np ? np->user_data : nullptr;
  if (np && np->name_rejected && m->np_lobby_name[0] && np->name_rejected(ud, m->np_lobby_name)) {
    safe_copy(m->np_lobby_name_error, sizeof m->np_lobby_name_error, kLobbyNameRejected);
    return false;
  }
  if (!launcher_model_netplay_disc_ok(m)) {
    snprintf(status, status_size, "%s",
             m->netplay_disc_text[0] ? m->netplay_disc_text : "Disc TOC not valid for netplay.");
    return false;
  }
  if (!np || !np->create_lobby) return false;
  bool lan = m->np_host_lan;
  if (!lan) np_connect_and_list(m);
  char endpoint[96];
  snprintf(endpoint, sizeof endpoint, "%s:%s",
           m->np_host_address[0] ? m->np_host_address : "127.0.0.1",
           m->np_port[0] ? m->np_port : "7777");
  int port = launcher_endpoint_port(endpoint);
  char port_text[16];
  safe_copy(port_text, sizeof port_text, m->np_port[0] ? m->np_port : "7777");
  if (!lan) {
    int found = launcher_udp_find_free_port(port, kNetplayPortTries);
    if (found < 0 || launcher_endpoint_set_port(endpoint, sizeof endpoint, found) != 0) {
      snprintf(status, status_size, "No free UDP port near %s. Try again.", port_text);
      return false;
    }
  } else if (!launcher_udp_port_available(port)) {
    snprintf(status, status_size,
             "Port %s is already in use. Choose a different port for this LAN lobby.", port_text);
    return false;
  }
  const char *name = m->np_lobby_name[0] ? m->np_lobby_name : "Netplay Lobby";
  int players = clamp_players(m);
  if (np->set_rollback_enabled) np->set_rollback_enabled(ud, m->np_option);
  if (np->set_input_prediction) np->set_input_prediction(ud, m->np_count_b);
  if (np->set_input_delay) np->set_input_delay(ud, m->np_input_delay);
  int r = np->create_lobby(ud, name, endpoint, m->np_lobby_password, &m->settings, lan, players);
  if (r == -4) {
    if (lan)
      snprintf(status, status_size,
               "Port %s is already in use. Choose a different port for this LAN lobby.", port_text);
    else
      snprintf(status, status_size, "No free UDP port near %s. Try again.", port_text);
    return false;
  }
  if (r != 0) {
    snprintf(status, status_size, "%s", "Could not create lobby.");
    return false;
  }
  snprintf(m->np_port, sizeof m->np_port, "%d", launcher_endpoint_port(endpoint));
  safe_copy(m->np_lobby_endpoint, sizeof m->np_lobby_endpoint, endpoint);
  safe_copy(m->np_preferred_address, sizeof m->np_preferred_address, m->np_host_address);
  np_save_network_settings(m);
  m->np_room_seats = players;
  status[0] = 0;
  m->np_lobby_is_lan = lan || !np->is_connected || !np->is_connected(ud);
  m->np_host_modal_open = 0;
  return true;
}
