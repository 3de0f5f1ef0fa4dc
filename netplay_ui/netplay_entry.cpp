#include "netplay_ui/netplay_entry.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_util.h"
#include "netplay_ui/launcher_udp_port.h"
#include "netplay_ui/netplay_pages.h"
#include "netplay_ui/netplay_service.h"
#include "netplay_ui/netplay_shared.h"

namespace {

constexpr const char *kNoGuestPort = "No free UDP port near 7778. Try again.";

bool in_lobby(const LauncherModel *m, const VezodoLauncherCNetplayCallbacks *np) {
  return np->in_lobby ? np->in_lobby(np->user_data) != 0 : m->np_lobby_is_lan != 0;
}

void load_lobby_url(LauncherModel *m, const VezodoLauncherCNetplayCallbacks *np) {
  const char *url = np->lobby_server ? np->lobby_server(np->user_data) : nullptr;
  safe_copy(m->np_lobby_url, sizeof m->np_lobby_url, url);
}

// The lobby's endpoint after "lan:", or empty for a server lobby.
void remember_endpoint(LauncherModel *m, const char *id) {
  bool lan = !strncmp(id, "lan:", 4);
  m->np_lobby_is_lan = lan;
  safe_copy(m->np_lobby_endpoint, sizeof m->np_lobby_endpoint, lan ? id + 4 : "");
}

}  // namespace

bool np_view_sync(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return false;
  bool in = in_lobby(m, np);
  if (in && m->view != 7) {
    launcher_model_set_view(m, 7);
    return true;
  }
  if (!in && m->view == 7) {
    m->np_lobby_is_lan = 0;
    np_lobby_room_forget(m);
    launcher_model_set_view(m, 3);
    m->np_lobby_browser = 0;
    return true;
  }
  return false;
}

int np_signin_step(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return 0;
  if (np->poll) np->poll(np->user_data);
  int state = np->sign_in_state ? np->sign_in_state(np->user_data) : 0;
  if (state == 2) {
    m->np_lobby_browser = 0;
    m->np_mode = 2;
    np_set_status(m, "Connecting to lobby server\xe2\x80\xa6");
    launcher_model_set_view(m, 3);
  }
  return state;
}

void np_signin_start(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (np && np->start_sign_in) np->start_sign_in(np->user_data);
}

void np_footer_host(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  if (!launcher_model_netplay_disc_ok(m)) {
    np_set_status(m, "%s",
                  m->netplay_disc_text[0] ? m->netplay_disc_text
                                          : "Mount the supported .cue dump before hosting.");
    return;
  }
  const char *name = np_effective_name(m);
  if (!*name) {
    m->np_name_edit[0] = 0;
    m->np_name_error[0] = 0;
    m->np_name_modal_open = 1;
    return;
  }
  m->np_host_lan = m->np_mode == 1;
  if (!m->np_host_lan) np_connect_and_list(m);
  np_refresh_host_ip(m);
  if (!m->np_lobby_name[0]) snprintf(m->np_lobby_name, sizeof m->np_lobby_name, "%s's Lobby", name);
  m->np_lobby_password[0] = 0;
  m->np_host_modal_open = 1;
}

void np_footer_network_settings(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  load_lobby_url(m, np);
  m->np_network_settings_open = 1;
}

void np_footer_refresh(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  if (m->np_mode == 1) {
    if (np->set_browse_scope) np->set_browse_scope(np->user_data, 1);
    if (np->refresh_lobbies) np->refresh_lobbies(np->user_data);
    m->np_lobby_browser = 1;
    np_set_status(m, nullptr);
  } else {
    np_connect_and_list(m);
  }
  m->np_selected_lobby = -1;
}

void np_footer_join_direct(LauncherModel *m) {
  if (np_service(m)) m->np_join_direct_open = 1;
}

NpAutomatchControl np_automatch_control(const LauncherModel *m) {
  NpAutomatchControl c = {};
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (np) {
    void *ud = np->user_data;
    c.known = np->automatch_available != nullptr;
    c.offered = c.known && np->automatch_available(ud) != 0;
    c.state = np->automatch_state ? np->automatch_state(ud) : 0;
    c.waiting = np->automatch_waiting ? np->automatch_waiting(ud) : 0;
    c.seconds = np->automatch_wait_seconds ? np->automatch_wait_seconds(ud) : 0;
  }
  if (c.seconds < 0) c.seconds = 0;
  if (c.state == 1)
    snprintf(c.label, sizeof c.label, "\xe2\x9a\xa1 %s %d:%02d", "Queued", c.seconds / 60,
             c.seconds % 60);
  else
    snprintf(c.label, sizeof c.label, "\xe2\x9a\xa1 %s", "Automatch");
  c.enabled = c.offered && c.state != 2 && c.state != 3;
  if (!c.known)
    c.tooltip = "This build has no automatch support yet";
  else if (!c.offered)
    c.tooltip = "This lobby server does not offer automatch";
  else if (c.state == 2 || c.state == 3)
    c.tooltip = "Answer the match offer to continue";
  else if (c.state != 1)
    c.tooltip = "Queue for a match against anyone else waiting";
  else if (c.waiting <= 0)
    c.tooltip = "Nobody else is waiting yet - click to leave";
  else
    c.tooltip = "Others are waiting in this queue - click to leave";
  return c;
}

void np_automatch_press(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  NpAutomatchControl c = np_automatch_control(m);
  if (!c.enabled) return;
  if (c.state == 1) {
    if (np->automatch_leave) np->automatch_leave(np->user_data);
  } else if (np->automatch_queue_count && np->automatch_queue_count(np->user_data) >= 2) {
    m->np_automatch_open = 1;
  } else {
    np_automatch_queue(m, "");
  }
}

void np_network_settings_cancel(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (np) load_lobby_url(m, np);
  m->np_network_settings_open = 0;
}

void np_network_settings_save(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np || !m->np_lobby_url[0]) return;
  if (np->set_lobby_server) np->set_lobby_server(np->user_data, m->np_lobby_url);
  np_save_network_settings(m);
  np_connect_and_list(m);
  m->np_network_settings_open = 0;
}

bool np_join_with_password(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np || !np->lobby_get || !np->join_lobby) return false;
  LobbyEntry entry = {};
  if (!np->lobby_get(np->user_data, m->np_selected_lobby, &entry)) return false;
  entry.id[sizeof entry.id - 1] = 0;
  char bind[64];
  if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
    np_set_status(m, "%s", kNoGuestPort);
    return false;
  }
  int r = np->join_lobby(np->user_data, &entry, m->np_join_password, bind);
  if (r != 0) {
    np_set_status(m, "%s",
                  r == -2   ? "Incorrect password."
                  : r == -3 ? "No LAN/Direct IP lobby at that address."
                            : "Could not join lobby.");
    return false;
  }
  remember_endpoint(m, entry.id);
  m->np_room_seats = entry.players > 1
                         ? entry.players
                         : launcher_model_netplay_room_max_players(m, m->np_lobby_is_lan);
  m->np_join_password_open = 0;
  np_set_status(m, nullptr);
  return true;
}

void np_join_password_cancel(LauncherModel *m) {
  m->np_join_password_open = 0;
}

bool np_join_direct_enabled(const LauncherModel *m) {
  return m && m->np_direct_address[0] && np_port_text_valid(m->np_join_port);
}

bool np_join_direct(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np || !np->join_lobby || !np_join_direct_enabled(m)) return false;
  char endpoint[96];
  snprintf(endpoint, sizeof endpoint, "lan:%s:%s", m->np_direct_address, m->np_join_port);
  LobbyEntry entry = {};
  // The endpoint travels as the lobby's id: a cut one would name another
  // host, so a host text too long for it is refused.
  if (strlen(endpoint) >= sizeof entry.id) {
    np_set_status(m, "%s", "That host address is too long to join directly.");
    return false;
  }
  safe_copy(entry.id, sizeof entry.id, endpoint);
  char bind[64];
  if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
    np_set_status(m, "%s", kNoGuestPort);
    return false;
  }
  int r = np->join_lobby(np->user_data, &entry, m->np_join_password, bind);
  if (r != 0) {
    np_set_status(m, "%s",
                  r == -2 ? "Incorrect password."
                  : r == -3
                      ? "No response from that IP:port. Check the host is in the LAN waiting "
                        "room, UDP is forwarded, and the firewall allows the game port."
                      : "Could not join (lobby full, already started, or game/version mismatch).");
    return false;
  }
  m->np_lobby_is_lan = 1;
  snprintf(m->np_lobby_endpoint, sizeof m->np_lobby_endpoint, "%s:%s", m->np_direct_address,
           m->np_join_port);
  m->np_room_seats = launcher_model_netplay_room_max_players(m, 1);
  np_set_status(m, nullptr);
  m->np_join_direct_open = 0;
  return true;
}

void np_join_direct_cancel(LauncherModel *m) {
  m->np_join_direct_open = 0;
}
