/*
 * Turns what the netplay service reports into model state for the pages, and passes the player's
 * name and blocked accounts back to it. The calls go through the table that np_service returns,
 * and optional callbacks are tested for null before use. np_ingest_last_error routes a service
 * error to the name modal, the host modal or the status line, while np_try_launch copies a
 * negotiated match into the settings and sets the exit code. The moderation pointer and the memory
 * of the last block-list push are file-wide state with no locking, so calls must not overlap.
 */
#include "netplay_ui/netplay_shared.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_mod_commit.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_util.h"
#include "netplay_ui/netplay_service.h"

namespace {

// Borrowed, not copied: the struct handed to np_set_moderation has to stay alive until another
// one, or null, replaces it.
const NetplayModeration *s_moderation;
// Set once a list has been pushed on the current connection. s_last means something only while
// this is 1.
u8 s_was_connected;
char s_last[kNpBlockedListSize];

bool nonempty(const char *s) {
  return s && *s;
}

struct ErrorText {
  const char *code;
  const char *text;
};

// Searched from the top by exact code, so the first entry with a given code wins.
// np_ingest_last_error holds the text in 160 bytes, terminator included, so a longer sentence
// would be cut there. The \xe2\x80\x94 bytes are a UTF-8 dash.
const ErrorText kErrorTexts[] = {
    {"name_rejected", "That name can't be used. Please pick another one."},
    {"lobby_name_rejected", "That lobby name can't be used. Please rename the lobby."},
    {"password_invalid",
     "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints",
     "Peer connection info missing \xe2\x80\x94 have guests rejoin, then retry Play."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready",
     "Lobby server is outdated (ready gate). Retry Play, or redeploy marrowgate main."},
    {"connect_timeout_ice",
     "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in "
     "the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable",
     "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch",
     "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn "
     "the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of "
     "another game)."},
    {"need_mods",
     "This lobby needs mods you do not have. Open Mods to see which, install them, then join "
     "again."},
    {"mod_offer_too_large",
     "Too many mods installed to announce to the lobby. Remove some and try again."},
};

// These codes get their text from launcher_model_relay_error_text. They have no row in
// kErrorTexts, so without that step they would appear as raw codes.
bool is_relay_code(const char *code) {
  return !strcmp(code, "ice_not_connected") || !strcmp(code, "host_relay_unproven") ||
         !strcmp(code, "host_relay_spectators") || !strcmp(code, "relay_unavailable");
}

}  // namespace

// A null code is treated as empty and ends in the generic form with nothing after the colon.
// Output is cut to size and terminated; a null or zero-sized buffer is left untouched.
void np_lobby_error_text(const char *code, const char *matchmaking_error, char *out, size_t size) {
  if (!out || !size) return;
  if (!code) code = "";
  // Tested before the table because its text depends on the second argument: "wait 30 s" gives
  // "Matchmaking: wait 30 s", while null or empty gives the fixed sentence.
  if (!strcmp(code, "cooldown")) {
    if (nonempty(matchmaking_error))
      snprintf(out, size, "Matchmaking: %s", matchmaking_error);
    else
      snprintf(out, size, "Cooldown For Declining");
    return;
  }
  for (const ErrorText &e : kErrorTexts) {
    if (!strcmp(e.code, code)) {
      snprintf(out, size, "%s", e.text);
      return;
    }
  }
  snprintf(out, size, "Lobby error: %s", code);
}

void np_set_moderation(const NetplayModeration *moderation) {
  s_moderation = moderation;
}

// Yields 0, the "none" level, when no list is set or the account id is empty, so callers can pass
// a guest's empty id without a check.
i32 np_moderation_level(const char *account_id) {
  if (!s_moderation || !s_moderation->level || !nonempty(account_id)) return 0;
  return s_moderation->level(s_moderation->user, account_id);
}

// A null label is passed on as an empty string, so the callback gets a real string for both texts.
void np_moderation_set(const char *account_id, const char *label, i32 level) {
  if (!s_moderation || !s_moderation->set || !nonempty(account_id)) return;
  s_moderation->set(s_moderation->user, account_id, label ? label : "", level);
}

bool np_service_ready(const LauncherModel *m) {
  return m && m->desc.offers_netplay && m->desc.netplay;
}

const VezodoLauncherCNetplayCallbacks *np_service(const LauncherModel *m) {
  return np_service_ready(m) ? m->desc.netplay : nullptr;
}

void np_set_status(LauncherModel *m, const char *fmt, ...) {
  if (!m) return;
  if (!fmt) {
    m->np_status[0] = 0;
    return;
  }
  // Callers hand foreign text over as an argument to "%s", not as fmt, so that a percent sign in a
  // service message is not read as a conversion.
  va_list ap;
  va_start(ap, fmt);
  // The status line shows at most 160 bytes.
  size_t size = sizeof m->np_status < 160 ? sizeof m->np_status : 160;
  vsnprintf(m->np_status, size, fmt, ap);
  va_end(ap);
}

const char *np_media_noun(const LauncherModel *m) {
  return m && m->media_noun[0] ? m->media_noun : "ROM";
}

const char *np_effective_name(const LauncherModel *m) {
  if (!m) return "";
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  // State 2 is signed in. An account without a name falls through to the saved nickname, which may
  // itself be empty.
  if (np && np->sign_in_state && np->account_name && np->sign_in_state(np->user_data) == 2) {
    const char *name = np->account_name(np->user_data);
    if (nonempty(name)) return name;
  }
  return m->settings.nickname;
}

// Walks the member list once. A seated member marked is_self ends the search at once, even after
// an earlier name match; the first name match is only remembered. A self entry in position 2 gives
// seat 3, and a spectator matched by name at list index 4 gives 5.
int np_local_seat_number(const LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np || !np->member_count || !np->member_get) return 1;
  void *ud = np->user_data;
  const char *name = m->settings.nickname;
  if (!name[0] && np->default_player_name) name = np->default_player_name(ud);
  int count = np->member_count(ud);
  int by_name = 0;
  for (int i = 0; i < count && i < 64; i++) {
    LobbyMember mem = {};
    if (!np->member_get(ud, i, &mem)) continue;
    // The name may fill its whole buffer, so it is terminated before strcmp reads it.
    mem.name[sizeof mem.name - 1] = 0;
    bool seated = !mem.is_spectator && mem.position >= 0 && mem.position < 8;
    if (mem.is_self && seated) return mem.position + 1;
    if (!by_name && nonempty(name) && !strcmp(mem.name, name))
      by_name = (seated ? mem.position : i) + 1;
  }
  // A name match far down the list can exceed the seat range: list index 9 would give 10, which
  // falls back to 1.
  return by_name >= 1 && by_name <= 8 ? by_name : 1;
}

void np_connect_and_list(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  void *ud = np->user_data;
  // The name goes to the service before connect is called. An empty nickname is not sent.
  if (np->set_player_name && m->settings.nickname[0]) np->set_player_name(ud, m->settings.nickname);
  bool connected = np->is_connected && np->is_connected(ud);
  bool pending = np->connection_pending && np->connection_pending(ud);
  // A connection already up or under way is left alone, so pressing the button again does not
  // start a second one.
  if (!pending && !connected && np->connect) np->connect(ud);
  if (np->refresh_lobbies) np->refresh_lobbies(ud);
  m->np_lobby_browser = 1;
  if (!connected) np_set_status(m, "Connecting to lobby server\xe2\x80\xa6");
}

void np_automatch_queue(LauncherModel *m, const char *queue_id) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np || !np->automatch_join) return;
  // Zero means the queue was joined, and it clears any older status line. A null queue id is sent
  // as an empty string.
  if (np->automatch_join(np->user_data, queue_id ? queue_id : "") == 0) {
    np_set_status(m, nullptr);
    return;
  }
  const char *e = np->matchmaking_error ? np->matchmaking_error(np->user_data) : nullptr;
  np_set_status(m, "%s", nonempty(e) ? e : "Could not join the automatch queue.");
}

void np_ingest_last_error(LauncherModel *m, const VezodoLauncherCNetplayCallbacks *table) {
  if (!np_service_ready(m) || !table || !table->last_error) return;
  void *ud = table->user_data;
  const char *code = table->last_error(ud);
  if (!nonempty(code)) return;
  // Translated whole while the service still holds the code: clearing may
  // take the text away, and an unknown code is shown as it came.
  char text[160] = "";
  if (is_relay_code(code)) {
    int flag = table->relay_endpoint_found ? table->relay_endpoint_found(ud, 0) : 0;
    const char *relay = launcher_model_relay_error_text(code, flag);
    if (relay) safe_copy(text, sizeof text, relay);
  }
  // Reached by ordinary codes and by a relay code for which the launcher had no text.
  if (!text[0]) {
    const char *mm = table->matchmaking_error ? table->matchmaking_error(ud) : nullptr;
    np_lobby_error_text(code, mm, text, sizeof text);
  }
  // Both comparisons are made before clear_error, since code points at the service's own text and
  // may not survive the clearing.
  const bool name_rejected = !strcmp(code, "name_rejected");
  const bool lobby_name_rejected = !strcmp(code, "lobby_name_rejected");
  if (table->clear_error) table->clear_error(ud);
  // The refused nickname is emptied so that np_connect_and_list does not send it again, and the
  // modal opens with the reason.
  if (name_rejected) {
    safe_copy(m->np_name_error, sizeof m->np_name_error, text);
    m->settings.nickname[0] = 0;
    m->np_name_modal_open = 1;
    m->np_name_asked = 1;
  } else if (lobby_name_rejected) {
    safe_copy(m->np_lobby_name_error, sizeof m->np_lobby_name_error, text);
    m->np_host_modal_open = 1;
  } else {
    np_set_status(m, "%s", text);
  }
}

void np_try_launch(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np || !np->take_launch) return;
  void *ud = np->user_data;
  LaunchRecord record = {};
  // A launch counts only when the call succeeds and the record is marked valid; otherwise nothing
  // changes and the next call asks again.
  if (!np->take_launch(ud, &record) || !record.valid) return;
  if (launcher_model_can_launch(m)) {
    const VezodoLauncherCModProvider *mods = m->desc.mod_provider;
    // Mods are prepared before the match is stored. On failure the function leaves with exit_code
    // and the stored match unchanged.
    if (mods && mods->clear_for_match &&
        !mods->clear_for_match(mods->user_data, launcher_model_rom_path(m))) {
      mod_note_error(m);
      np_set_status(m, "Cannot start: %s",
                    m->status_text[0] ? m->status_text
                                      : "this lobby's mods could not be applied on this machine.");
      return;
    }
    // The record is copied into the settings before launch_taken tells the service that it was
    // taken.
    memcpy(m->settings.netplay_match, &record, sizeof record);
    if (np->launch_taken) np->launch_taken(ud);
    m->exit_code = 1;
    return;
  }
  const char *noun = np_media_noun(m);
  fprintf(stderr, "netplay: launch refused: no verified %s selected\n", noun);
  np_set_status(m, "Cannot start: select your %s first.", noun);
  // A launch refused for want of a verified game is also acknowledged to the service.
  if (np->launch_taken) np->launch_taken(ud);
}

void np_push_blocks(LauncherModel *m) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np || !np->set_blocked_accounts) return;
  // Static because of its size, about 10 KB. It is rebuilt on each call, so nothing carries over
  // from the last one.
  static char list[kNpBlockedListSize];
  list[0] = 0;
  if (s_moderation && s_moderation->blocked_list)
    s_moderation->blocked_list(s_moderation->user, list, sizeof list);
  list[sizeof list - 1] = 0;
  // Losing the connection forgets the push, so the first call after reconnecting sends the list
  // even if it has not changed.
  if (!np->is_connected || !np->is_connected(np->user_data)) {
    s_was_connected = 0;
    return;
  }
  // Makes the function cheap enough to call each frame: an unchanged list on the same connection
  // is not sent twice.
  if (s_was_connected && !strcmp(list, s_last)) return;
  s_was_connected = 1;
  memcpy(s_last, list, sizeof s_last);
  np->set_blocked_accounts(np->user_data, list);
}

void np_push_blocks_reset() {
  s_was_connected = 0;
  s_last[0] = 0;
}

void np_open_name_modal(LauncherModel *m) {
  if (!np_service_ready(m)) return;
  // The edit buffer starts from the name now in effect, and an error from an earlier attempt is
  // dropped.
  safe_copy(m->np_name_edit, sizeof m->np_name_edit, np_effective_name(m));
  m->np_name_error[0] = 0;
  m->np_name_modal_open = 1;
}
