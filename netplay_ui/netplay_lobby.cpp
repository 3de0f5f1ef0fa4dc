// The lobby room, its settings and footer, its mods and files, the chat
// panel, automatch, the player menu and the report modal.
#include "netplay_ui/netplay_pages.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_mod_visibility.h"
#include "launcher/launcher_util.h"
#include "netplay_ui/netplay_shared.h"

namespace {

u8 s_lobby_rom_dismissed;

bool nonempty(const char *s) {
  return s && *s;
}

int clampi(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

void append_list(char *buf, size_t size, const char *item) {
  lm_appendf(buf, size, "%s%s", buf[0] ? ", " : "", item);
}

}  // namespace

// ---- Lobby room ----

void np_lobby_snapshot(LauncherModel *m, const VezodoLauncherCNetplayCallbacks *t,
                       LobbySnapshot *out) {
  if (!out) return;
  *out = LobbySnapshot{};
  if (!np_service_ready(m) || !t) return;
  void *ud = t->user_data;
  out->is_host = t->is_host && t->is_host(ud);
  int size = t->room_size ? t->room_size(ud) : 0;
  int seats;
  if (size > 1) {
    m->np_room_seats = size;
    seats = size > 8 ? 8 : size;
  } else {
    seats = m->np_room_seats >= 1 ? m->np_room_seats
                                  : launcher_model_netplay_room_max_players(m, m->np_lobby_is_lan);
    seats = clampi(seats, 2, 8);
  }
  out->seat_count = seats;
  if (t->spectators_enabled && t->spectators_enabled(ud)) {
    int slots = t->spectator_slots ? t->spectator_slots(ud) : 0;
    out->spectator_slots = clampi(slots, 0, 4);
    out->spectator_base = t->spectator_base ? t->spectator_base(ud, 0) : 0;
    if (out->spectator_base < 1) out->spectator_slots = 0;
  }
  int count = t->member_count && t->member_get ? t->member_count(ud) : 0;
  for (int i = 0; i < count; i++) {
    LobbyMember mem = {};
    if (!t->member_get(ud, i, &mem)) continue;
    mem.name[sizeof mem.name - 1] = 0;
    mem.file_labels[sizeof mem.file_labels - 1] = 0;
    bool named = mem.name[0] != 0;
    if (mem.is_spectator) {
      int s = mem.position - out->spectator_base;
      if (out->spectator_slots > 0 && s >= 0 && s < out->spectator_slots) {
        out->spectators[s] = mem;
        out->spectator_occupied[s] = named;
      }
    } else if (mem.position >= 0 && mem.position < 8) {
      out->seats[mem.position] = mem;
      out->seat_occupied[mem.position] = named;
    }
  }
  for (int s = 0; s < seats; s++) {
    if (!out->seat_occupied[s]) continue;
    out->seated++;
    const LobbyMember &p = out->seats[s];
    if (p.is_host) continue;
    if (!p.ready || (p.mod_state_reported && p.missing_mods)) {
      out->not_ready_count++;
      append_list(out->not_ready_names, sizeof out->not_ready_names, p.name);
    }
    if (!p.is_self && p.mod_state_reported && !p.missing_mods && p.missing_files) {
      out->players_missing_files++;
      std::string labels = lobby_files_labels(m, p.file_labels);
      lm_appendf(out->players_missing_files_list, sizeof out->players_missing_files_list,
                 "%s%s (%s)", out->players_missing_files_list[0] ? ", " : "", p.name,
                 labels.c_str());
    }
  }
  for (const LobbyMissingFile &f : lobby_local_missing_files(m, t)) {
    out->local_missing_files++;
    append_list(out->local_missing_labels, sizeof out->local_missing_labels, f.resource.label);
  }
  out->cannot_launch = !launcher_model_can_launch(m);
  if (seats > 3)
    out->linked_consoles = (t->lobby_type && t->lobby_type(ud) == 1) ||
                           (t->lobby_types_offered && t->lobby_types_offered(ud));
}

bool np_seat_draggable(const LauncherModel *m, const LobbySeatView &view, int row, bool hosting) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np || row < 0 || row >= view.rows || !view.occupied[row]) return false;
  if (view.seats[row].is_self &&
      ((hosting && np->move_member) || np->request_seat || np->request_swap))
    return true;
  return hosting && np->move_member;
}

const char *np_kick_refusal(const LauncherModel *m, const LobbySeatView &view, int row,
                            bool hosting) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  bool occupied = row >= 0 && row < view.rows && view.occupied[row];
  if (!hosting) return "Only the host can kick";
  if (occupied && view.seats[row].is_host) return "Cannot kick the host";
  if (!np || !np->kick_member) return "Kick unavailable";
  if (!occupied) return view.spectator_table ? "Open seat" : "Open slot";
  return nullptr;
}

void np_seat_drop(LauncherModel *m, const LobbySnapshot &snap, const LobbySeatView &view, int row,
                  const LobbyMember &dragged, int from) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np || row < 0 || row >= view.rows) return;
  void *ud = np->user_data;
  int to = view.base + row;
  if (from == to) return;
  auto move = [&]() {
    if (np->move_member(ud, from, to) != 0)
      np_set_status(m, "Could not move %s to %s%d.", dragged.name, view.prefix, row + 1);
  };
  constexpr const char *kNoSpectatingHost =
      "This room cannot run the match with the host in the spectator table.";
  bool from_spectators = snap.spectator_slots > 0 && from >= snap.spectator_base;
  bool may_spectate = np->host_may_spectate && np->host_may_spectate(ud);
  if (!dragged.is_self) {
    if (snap.is_host && np->move_member) move();
    return;
  }
  if (snap.is_host && (from_spectators || view.spectator_table)) {
    if (may_spectate && np->move_member) {
      move();
      return;
    }
    if (!may_spectate && view.spectator_table) {
      np_set_status(m, "%s", kNoSpectatingHost);
      return;
    }
  } else if (!snap.is_host && from_spectators && view.occupied[row] && view.seats[row].is_host) {
    if (!may_spectate) {
      np_set_status(m, "%s", kNoSpectatingHost);
      return;
    }
  }
  if (!view.occupied[row]) {
    if (!np->request_seat || np->request_seat(ud, to) != 0)
      np_set_status(m, "Could not move to %s%d (seat refused by the host).", view.prefix, row + 1);
    return;
  }
  if (!np->request_swap) {
    np_set_status(m, "%s%d is taken.", view.prefix, row + 1);
  } else if (np->request_swap(ud, to) != 0) {
    np_set_status(m, "Could not ask %s to swap seats.", view.seats[row].name);
  }
}

NpSeatStatus np_seat_status(const LauncherModel *m, const LobbyMember &p, bool spectator_table) {
  NpSeatStatus s = {"Waiting", false, true, ""};
  if (!p.name[0]) return s;
  bool missing_mods = p.mod_state_reported && p.missing_mods;
  bool missing_files = p.mod_state_reported && !p.missing_mods && p.missing_files;
  if (p.is_host) {
    s = {"Host", false, false, ""};
  } else if (spectator_table) {
    s = {"Watching", false, true, ""};
  } else if (missing_mods) {
    s = {"Needs mods", true, false, ""};
  } else if (missing_files) {
    s = {"Needs files", true, false, ""};
  } else {
    s = p.ready ? NpSeatStatus{"Connected", false, false, ""}
                : NpSeatStatus{"Not ready", true, false, ""};
  }
  if (spectator_table) {
    s.tooltip = "Runs the match in sync. Its controllers do not reach the game.";
  } else if (!p.ready && !missing_mods && !missing_files) {
    s.tooltip = "Has not selected their copy of the game yet.";
  } else if (missing_files) {
    s.tooltip = "Has to select: " + lobby_files_labels(m, p.file_labels);
  } else if (p.bios_reported) {
    s.tooltip = std::string("BIOS: ") + (p.uses_openbios ? "OpenBIOS" : "SCPH-1001") +
                (p.has_scph_dump ? "" : " (no SCPH dump)");
  }
  return s;
}

const char *np_seat_drag_status(const LobbyMember &p, bool spectator_table) {
  return p.is_host ? "Host" : spectator_table ? "Watching" : "Connected";
}

bool np_swap_request_arrived(LauncherModel *m, double now, double *decline_until) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np || !np->incoming_swap) return false;
  char name[64] = "";
  i32 position = -1;
  if (!np->incoming_swap(np->user_data, name, sizeof name, &position)) return false;
  if (now < *decline_until) {
    if (np->answer_swap) np->answer_swap(np->user_data, 0);
    return false;
  }
  return true;
}

void np_swap_keep_seat(LauncherModel *m, double now, double *decline_until) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  if (np->answer_swap) np->answer_swap(np->user_data, 0);
  *decline_until = now + 30.0;
}

bool np_lobby_rom_prompt(const LauncherModel *m, const LobbySnapshot &snap) {
  if (!np_service_ready(m)) return false;
  if (!snap.cannot_launch) s_lobby_rom_dismissed = 0;
  return snap.cannot_launch && !s_lobby_rom_dismissed;
}

void np_lobby_rom_later() {
  s_lobby_rom_dismissed = 1;
}

// ---- Lobby memory cards and firmware note ----

namespace {

bool psx_profile(const LauncherModel *m) {
  return m && m->system_profile && m->system_profile->id && !strcmp(m->system_profile->id, "psx");
}

}  // namespace

int np_local_card_mode(const LauncherModel *m) {
  return m && m->settings.memcard_on[0] && m->settings.memcard_path[0][0] ? 1 : 0;
}

void np_lobby_send_card_mode(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np || !psx_profile(m) || !np->set_memory_cards) return;
  np->set_memory_cards(np->user_data, np_local_card_mode(m), -1);
}

NpCardIcon np_card_icon(const LauncherModel *m, const LobbySnapshot &snap) {
  NpCardIcon icon = {false, false, false, false, ""};
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np || !psx_profile(m) || !np->set_memory_cards || !snap.seat_occupied[1]) return icon;
  void *ud = np->user_data;
  const LobbyMember &p2 = snap.seats[1];
  icon.shown = true;
  bool capable = p2.can_bring_card, owns = p2.has_card, offered = p2.card_offered;
  bool carried = np->memory_cards_supported ? np->memory_cards_supported(ud) != 0 : true;
  icon.in = capable && owns && offered && carried;
  icon.owned = owns;
  icon.clickable =
      p2.is_self ? capable && owns : snap.is_host && (!carried || (capable && owns && offered));
  const char *name = p2.name;
  char text[512];
  if (icon.in) {
    snprintf(text, sizeof text,
             "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for "
             "everyone this match. The host's slot-2 card is not used.%s",
             name, icon.clickable ? "\nClick to turn it off." : "");
  } else if (!carried) {
    if (capable)
      snprintf(text, sizeof text,
               "Guest memory cards are turned off by the host \xe2\x80\x94 the match uses the\n"
               "host's slot choices only.%s",
               snap.is_host ? "\nClick to allow P2's card." : "");
    else
      snprintf(text, sizeof text, "%s's launcher cannot bring a memory card (older build).", name);
  } else if (!capable) {
    snprintf(text, sizeof text, "%s's launcher cannot bring a memory card (older build).", name);
  } else if (owns) {
    if (p2.is_self)
      snprintf(text, sizeof text,
               "Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match "
               "(needed for games like Yu-Gi-Oh! where each\nplayer duels from their own card). "
               "Click to turn it on.");
    else
      snprintf(text, sizeof text,
               "%s has a memory card but has not offered it. Only %s can turn\nthat on.", name,
               name);
  } else if (p2.is_self) {
    snprintf(text, sizeof text,
             "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to "
             "the match.");
  } else {
    snprintf(text, sizeof text, "%s has no slot-1 memory card to bring.", name);
  }
  icon.tooltip = text;
  return icon;
}

void np_card_icon_click(LauncherModel *m, const LobbySnapshot &snap) {
  NpCardIcon icon = np_card_icon(m, snap);
  if (!icon.clickable) return;
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  const LobbyMember &p2 = snap.seats[1];
  if (p2.is_self)
    np->set_memory_cards(np->user_data, np_local_card_mode(m), p2.card_offered ? 0 : 1);
  else if (np->allow_guest_card)
    np->allow_guest_card(np->user_data, icon.in ? 0 : 1);
}

std::string np_lobby_card_note(const LauncherModel *m, const LobbySnapshot &snap) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np || !psx_profile(m) || !np->set_memory_cards || !snap.seat_occupied[1]) return "";
  const LobbyMember &p2 = snap.seats[1];
  if (!p2.can_bring_card || !p2.has_card || !p2.card_offered) return "";
  if (np->memory_cards_supported && !np->memory_cards_supported(np->user_data)) return "";
  char text[192];
  snprintf(text, sizeof text,
           "P2 (%s) brings their memory card \xe2\x80\x94 it is slot 2 for everyone this match.",
           p2.name);
  return text;
}

NpBiosNote np_lobby_bios_note(const LauncherModel *m, const LobbySnapshot &snap) {
  if (!np_service_ready(m) || !psx_profile(m)) return {nullptr, false};
  const LobbyMember *host = nullptr;
  bool all_scph = true;
  for (int s = 0; s < snap.seat_count && s < 8; s++) {
    if (!snap.seat_occupied[s]) continue;
    const LobbyMember &p = snap.seats[s];
    if (p.is_host) host = &p;
    if (!p.bios_reported || !p.has_scph_dump) all_scph = false;
  }
  if (!host) return {nullptr, false};
  // A host seat that reports nothing about its firmware counts as OpenBIOS.
  if (!host->bios_reported || host->uses_openbios)
    return {
        "Host has selected OpenBIOS for this session.\nNote: Save states are not cross "
        "compatible with SCPH1001 and OpenBIOS sessions",
        false};
  if (all_scph)
    return {
        "All users agree on proprietary BIOS SCPH1001.bin for this session.\nNote: Save "
        "states are not cross compatible with SCPH1001 and OpenBIOS sessions",
        false};
  return {
      "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.\n"
      "Note: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions",
      true};
}

// ---- Lobby settings and footer ----

const char *const kNpInputDelayHelp =
    "Committed input delay D (send lead / buffer).\n\n"
    "With rollback (Disable Rollback off), auto D from max peer RTT (\xc2\xa7"
    "59/\xc2\xa7"
    "60 "
    "WAN-aware):\n"
    "  0\xe2\x80\x93"
    "50 ms \xe2\x86\x92 4, 50\xe2\x80\x93"
    "80 \xe2\x86\x92 5, 80\xe2\x80\x93"
    "120 "
    "\xe2\x86\x92 7,\n"
    "  120\xe2\x80\x93"
    "160 \xe2\x86\x92 8, 160\xe2\x80\x93"
    "200 \xe2\x86\x92 9, 200+ \xe2\x86\x92 "
    "10.\n\n"
    "With delay-sync (Disable Rollback on), auto D covers one-way RTT at 60 Hz plus a 3-frame "
    "jitter pad:\n"
    "  D = (RTT_ms + 32) / 33 + 3, in whole frames  (4 at 0 ms, max 20)\n\n"
    "Too low stalls when packets arrive late. Too high adds input lag for everyone.";

const char *const kNpPredictionHelp =
    "How far ahead of the remote tip a peer may invent hold-last inputs before stalling "
    "(phase_lock).\n\n"
    "Tip: prediction should be 4 + delay.\n\n"
    "Auto (checkbox off): P = 4 + D (clamped 6..16).\n"
    "Manual: keep the same relationship unless you are deliberately tuning.\n\n"
    "Outside this window the fast peer freezes until the buffer refills; sustained freezes raise "
    "delay.";

const char *const kNpMultitapAnalogTip =
    "Host-enforced DualShock sticks on multitap tap seats for this match "
    "(match_caps.multitap_analog). Off = faithful digital taps. Peers apply the host setting at "
    "launch.";

int np_auto_input_delay(int latency_ms, bool rollback) {
  int l = latency_ms < 0 ? 0 : latency_ms;
  if (rollback) {
    if (l < 50) return 4;
    if (l < 80) return 5;
    if (l < 120) return 7;
    if (l < 160) return 8;
    if (l < 200) return 9;
    return 10;
  }
  if (l == 0) return 4;
  int d = (l + 32) / 33 + 3;
  return d > 20 ? 20 : d;
}

int np_auto_prediction(int delay) {
  int p = (delay < 2 ? 2 : delay) + 4;
  return p > 16 ? 16 : p;
}

const char *np_lobby_play_blocker(const LobbySnapshot &snap) {
  if (snap.seated < 2) return "Waiting for another player to join";
  if (snap.cannot_launch) return "Select your copy of the game first";
  if (snap.local_missing_files > 0) return "Select the files this lobby's mods need first";
  if (snap.not_ready_count > 0)
    return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
  if (snap.players_missing_files > 0)
    return "Waiting for every player to select the files this lobby's mods need";
  return nullptr;
}

void np_lobby_room_forget(LauncherModel *m) {
  s_lobby_rom_dismissed = 0;
  if (!m) return;
  m->np_settings_open = 0;
  m->np_mods_open = 0;
  // A row number of this room's plan means another mod in the next room.
  m->np_download_confirm_row = -2;
}

void np_lobby_leave(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  s_lobby_rom_dismissed = 0;
  m->np_lobby_is_lan = 0;
  m->np_settings_open = 0;
  m->np_mods_open = 0;
  m->np_room_seats = 0;
  m->np_download_confirm_row = -2;
  if (np->leave_lobby) np->leave_lobby(np->user_data, 0);
  launcher_model_set_view(m, 3);
  m->np_lobby_browser = 0;
}

void np_lobby_start(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  void *ud = np->user_data;
  bool rollback = m->np_option != 0;
  if (np->set_rollback_enabled) np->set_rollback_enabled(ud, m->np_option);
  int worst = 0;
  if (np->member_count && np->member_get) {
    int n = np->member_count(ud);
    for (int i = 0; i < n; i++) {
      LobbyMember mem = {};
      if (np->member_get(ud, i, &mem) && !mem.is_self && mem.latency_ms > worst)
        worst = mem.latency_ms;
    }
  }
  if (!m->np_manual_delay && np->set_input_delay) {
    m->np_input_delay = np_auto_input_delay(worst, rollback);
    np->set_input_delay(ud, m->np_input_delay);
  }
  if (rollback && !m->np_manual_prediction && np->set_input_prediction) {
    m->np_count_b = np_auto_prediction(m->np_input_delay);
    np->set_input_prediction(ud, m->np_count_b);
  }
  if (np->set_mods_ready)
    np->set_mods_ready(ud, !np->mods_unavailable || np->mods_unavailable(ud) == 0 ? 1 : 0);
  if (!np->start_match || np->start_match(ud, &m->settings) != 0) {
    np_set_status(m,
                  "Could not start lobby (need at least two players, or server rejected start).");
    return;
  }
  m->np_status[0] = 0;
  if (np->launch_ready && np->launch_ready(ud))
    np_try_launch(m);
  else
    np_set_status(m, "Starting match\xe2\x80\xa6");
}

void np_lobby_settings_read(LauncherModel *m, bool hosting, u8 *synced) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  if (hosting) {
    if (synced && *synced) return;
    if (synced) *synced = 1;
  }
  void *ud = np->user_data;
  if (np->input_delay) m->np_input_delay = clampi(np->input_delay(ud), 2, 20);
  if (np->input_prediction) m->np_count_b = clampi(np->input_prediction(ud), 2, 16);
  if (np->rollback_enabled) m->np_option = np->rollback_enabled(ud) != 0;
  if (m->np_lobby_is_lan) {
    m->np_match_flag_a = m->np_match_flag_b = 0;
  } else {
    if (np->match_flag_a) m->np_match_flag_a = np->match_flag_a(ud) != 0;
    if (np->match_flag_b) m->np_match_flag_b = np->match_flag_b(ud) != 0;
  }
}

void np_lobby_set_input_delay(LauncherModel *m, int frames) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  m->np_input_delay = clampi(frames, 2, 20);
  if (np->set_input_delay) np->set_input_delay(np->user_data, m->np_input_delay);
}

void np_lobby_set_prediction(LauncherModel *m, int frames) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  m->np_count_b = clampi(frames, 2, 16);
  if (np->set_input_prediction) np->set_input_prediction(np->user_data, m->np_count_b);
}

void np_split_endpoint(const char *endpoint, char address[64], char port[16]) {
  const char *e = endpoint ? endpoint : "";
  const char *colon = strrchr(e, ':');
  if (!colon) {
    safe_copy(address, 64, e);
    safe_copy(port, 16, "7777");
    return;
  }
  size_t len = size_t(colon - e);
  if (len > 63) len = 63;
  memcpy(address, e, len);
  address[len] = 0;
  safe_copy(port, 16, colon + 1);
}

void np_fetch_public_address(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np || m->np_public_address_fetched) return;
  m->np_public_address_fetched = 1;
  char buf[64] = "";
  bool ok = np->public_address && np->public_address(np->user_data, buf, sizeof buf);
  buf[63] = 0;
  safe_copy(m->np_public_address, sizeof m->np_public_address, ok && buf[0] ? buf : "Unavailable");
}

// ---- Lobby mods and files ----

std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel *m,
                                                        const VezodoLauncherCNetplayCallbacks *t) {
  std::vector<LobbyMissingFile> out;
  const VezodoLauncherCModProvider *p = m ? m->desc.mod_provider : nullptr;
  if (!p || !p->feature_resource_count || !p->feature_resource_get || !t || !t->mod_plan_count ||
      !t->mod_plan_get)
    return out;
  int rows = t->mod_plan_count(t->user_data);
  for (int r = 0; r < rows; r++) {
    ModPlanRow row = {};
    if (!t->mod_plan_get(t->user_data, r, &row) || !row.installed) continue;
    row.package_id[95] = row.feature_ids[191] = row.name[63] = 0;
    std::string ids = row.feature_ids;
    size_t start = 0;
    while (start <= ids.size()) {
      size_t comma = ids.find(',', start);
      std::string feature =
          ids.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      start = comma == std::string::npos ? ids.size() + 1 : comma + 1;
      if (feature.empty()) continue;
      int n = p->feature_resource_count(p->user_data, row.package_id, feature.c_str());
      for (int i = 0; i < n; i++) {
        VezodoLauncherCModResource res = {};
        if (!p->feature_resource_get(p->user_data, row.package_id, feature.c_str(), i, &res))
          continue;
        res.label[127] = 0;
        if (!res.required || res.ok) continue;
        bool listed = false;
        for (const LobbyMissingFile &f : out) listed |= !strcmp(f.resource.label, res.label);
        if (!listed) out.push_back({row.package_id, feature, row.name, res});
      }
    }
  }
  return out;
}

bool np_plan_row_listed(const LauncherModel *m, const ModPlanRow &row) {
  return !row.installed || launcher_mod_package_listed(m->desc.mod_provider, row.package_id);
}

std::string lobby_files_labels(const LauncherModel *m, const char *keys) {
  const VezodoLauncherCModProvider *p = m ? m->desc.mod_provider : nullptr;
  std::vector<std::string> labels;
  auto add = [&labels](const std::string &l) {
    for (const std::string &x : labels)
      if (x == l) return;
    labels.push_back(l);
  };
  std::string all = keys ? keys : "";
  size_t start = 0;
  while (start <= all.size()) {
    size_t semi = all.find(';', start);
    std::string key =
        all.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    start = semi == std::string::npos ? all.size() + 1 : semi + 1;
    if (key.empty()) continue;
    size_t slash = key.find('/');
    bool found = false;
    if (p && p->feature_resource_count && p->feature_resource_get && slash != std::string::npos) {
      std::string pkg = key.substr(0, slash), feature = key.substr(slash + 1);
      int n = p->feature_resource_count(p->user_data, pkg.c_str(), feature.c_str());
      for (int i = 0; i < n; i++) {
        VezodoLauncherCModResource res = {};
        if (!p->feature_resource_get(p->user_data, pkg.c_str(), feature.c_str(), i, &res) ||
            !res.required)
          continue;
        res.label[127] = 0;
        add(res.label);
        found = true;
      }
    }
    if (!found) add(key);
  }
  std::string out;
  for (const std::string &l : labels) out += (out.empty() ? "" : ", ") + l;
  return out;
}

bool np_files_popup_update(const std::vector<LobbyMissingFile> &files, std::string *seen,
                           bool *open) {
  std::string key;
  for (const LobbyMissingFile &f : files)
    key += f.package_id + "/" + f.feature_id + "/" + f.resource.id + ";";
  if (key != *seen) {
    if (key.size() > seen->size() || (seen->empty() && !key.empty())) *open = true;
    *seen = key;
  }
  if (files.empty()) *open = false;
  return *open;
}

void np_mods_request_download(LauncherModel *m, int row) {
  if (!np_service_ready(m)) return;
  m->np_download_confirm_row = row < 0 ? -1 : row;
}

bool np_mods_download_pending(const LauncherModel *m) {
  return np_service_ready(m) && m->np_download_confirm_row >= -1;
}

std::string np_mods_download_question(const LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np || m->np_download_confirm_row < -1) return "";
  constexpr const char *kTrust =
      " Installing runs the host's code on your machine \xe2\x80\x94 only accept mods from a host "
      "you trust.";
  char text[512];
  if (m->np_download_confirm_row == -1) {
    int n = np->mods_unavailable ? np->mods_unavailable(np->user_data) : 0;
    snprintf(text, sizeof text, "Download and install %d mod(s) from the host?%s", n, kTrust);
    return text;
  }
  ModPlanRow row = {};
  if (np->mod_plan_get) np->mod_plan_get(np->user_data, m->np_download_confirm_row, &row);
  row.name[63] = row.version[31] = 0;
  snprintf(text, sizeof text, "Download and install %s %s from the host?%s",
           row.name[0] ? row.name : "this mod", row.version, kTrust);
  return text;
}

void np_mods_answer_download(LauncherModel *m, bool install) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  int row = m->np_download_confirm_row;
  m->np_download_confirm_row = -2;
  if (!install || row < -1) return;
  void *ud = np->user_data;
  if (row == -1) {
    if (!np->download_missing_mods || np->download_missing_mods(ud) != 0)
      safe_copy(m->status_text, sizeof m->status_text,
                "The download did not start. Leave and re-join to be offered these mods, or "
                "install them yourself.");
    else
      m->status_text[0] = 0;
    return;
  }
  ModPlanRow plan = {};
  if (np->mod_plan_get) np->mod_plan_get(ud, row, &plan);
  plan.name[63] = 0;
  int r = np->download_mod ? np->download_mod(ud, row) : -1;
  if (r == -2)
    snprintf(m->status_text, sizeof m->status_text,
             "Already downloading \xe2\x80\x94 let it finish, then get %s.", plan.name);
  else if (r != 0)
    snprintf(m->status_text, sizeof m->status_text, "Could not start the download for %s.",
             plan.name);
  else
    m->status_text[0] = 0;
}

// ---- Chat panel ----

ChatPanelIo np_server_chat_io(const LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return {};
  return {np->user_data, np->server_chat_send, np->server_chat_count, np->server_chat_get};
}

ChatPanelIo np_lobby_chat_io(const LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return {};
  return {np->user_data, np->lobby_chat_send, np->lobby_chat_count, np->lobby_chat_get};
}

bool np_chat_line_shown(const ChatMessage &line) {
  return line.system || line.own || np_moderation_level(line.account_id) < 1;
}

NpChatFrame np_chat_collect(const ChatPanelIo &io, i32 *last_seen) {
  NpChatFrame f = {{}, false};
  if (!io.count || !io.get) return f;
  int n = io.count(io.user_data);
  bool any = false;
  i32 newest = 0;
  for (int i = 0; i < n; i++) {
    ChatMessage line = {};
    if (!io.get(io.user_data, i, &line)) continue;
    line.author[63] = line.message_id[39] = line.account_id[39] = line.text[255] = 0;
    any = true;
    newest = line.sequence;
    if (np_chat_line_shown(line)) f.lines.push_back(line);
  }
  if (any && last_seen && newest != *last_seen) {
    *last_seen = newest;
    f.scroll = true;
  }
  return f;
}

void np_chat_send(LauncherModel *m, const ChatPanelIo &io, char *input, size_t input_size,
                  const char *failure_text) {
  if (!np_service_ready(m) || !input || !input_size) return;
  input[input_size - 1] = 0;
  const char *begin = input;
  while (*begin == ' ') begin++;
  size_t len = strlen(begin);
  while (len && begin[len - 1] == ' ') len--;
  if (!len) return;
  std::string text(begin, len);
  if (!io.send || io.send(io.user_data, text.c_str()) != 0) {
    np_set_status(m, "%s", failure_text ? failure_text : "");
    return;
  }
  input[0] = 0;
}

// ---- Automatch, player menu and report ----

const NpReportReason kReasons[7] = {
    {"harassment", "Harassment"},
    {"hate_speech", "Hate speech"},
    {"threats", "Threats"},
    {"sexual_content", "Sexual content"},
    {"spam", "Spam"},
    {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

void np_automatch_pick(LauncherModel *m, const char *queue_id) {
  if (!np_service_ready(m)) return;
  np_automatch_queue(m, queue_id);
  m->np_automatch_open = 0;
}

bool np_match_found_update(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return false;
  int state = np->automatch_state ? np->automatch_state(np->user_data) : 0;
  if (state == 2 || state == 3) {
    m->np_match_found_shown = 1;
    return true;
  }
  m->np_match_found_shown = 0;
  return false;
}

bool np_countdown_warns(int seconds_left) {
  return seconds_left <= 5;
}

void np_menu_toggle_ignore(const char *account_id, const char *name) {
  i32 level = np_moderation_level(account_id);
  if (level >= 2) return;  // blocking already hides them
  np_moderation_set(account_id, name, level == 0 ? 1 : 0);
}

void np_menu_toggle_block(const char *account_id, const char *name) {
  np_moderation_set(account_id, name, np_moderation_level(account_id) == 2 ? 0 : 2);
}

void np_menu_report(LauncherModel *m, const char *name, const char *message_id) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np || !nonempty(message_id) || !np->report_messages) return;
  safe_copy(m->np_report_message_id, sizeof m->np_report_message_id, message_id);
  safe_copy(m->np_report_name, sizeof m->np_report_name, nonempty(name) ? name : "Player");
  m->np_report_reason = 0;
  m->np_report_note[0] = 0;
  m->np_report_error[0] = 0;
  m->np_report_open = 1;
}

bool np_report_send_enabled(const LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  return np && np->report_messages && m->np_report_message_id[0];
}

bool np_report_send(LauncherModel *m) {
  if (!np_report_send_enabled(m)) return false;
  const VezodoLauncherCNetplayCallbacks *np = m->desc.netplay;
  if (m->np_report_reason < 0 || m->np_report_reason > 6) m->np_report_reason = 0;
  const char *ids[1] = {m->np_report_message_id};
  if (np->report_messages(np->user_data, ids, 1, kReasons[m->np_report_reason].key,
                          m->np_report_note) != 0) {
    safe_copy(m->np_report_error, sizeof m->np_report_error,
              "Could not send the report. Are you still connected?");
    return false;
  }
  m->np_report_open = 0;
  np_set_status(m, "Report sent to the moderation queue.");
  return true;
}
