// The rules behind the netplay pages and modals, kept apart from their
// drawing so that they run, and are tested, without a window: the mode page
// and Player Name modal, the lobby browser and the network settings file, the
// Host Lobby modal, the lobby room's snapshot and seat moves, the lobby
// settings and footer with the start sequence, the lobby's mods and files,
// the chat panel, automatch, the player menu and the report modal. Every
// function returns at once for a model without the netplay offer or without
// a service table. UI thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/types.h"
#include "launcher/launcher_ng_capi.h"
#include "netplay_ui/netplay_service.h"

struct LauncherModel;

// ---- Mode page and Player Name modal ----

// What the online card shows this frame. A saved sign-in still being checked
// keeps the card disabled for its first 5 seconds; quiet_since holds when
// that check was first seen (0 when none), in the caller's clock (seconds).
struct NpOnlineCard {
  bool enabled;
  const char *description;
  const char *note;  // the line below the cards, or null
};
NpOnlineCard np_online_card(const LauncherModel *m, double now, double *quiet_since);
void np_mode_pick_lan(LauncherModel *m);
void np_mode_pick_online(LauncherModel *m);

// Save: true when the name was taken (the modal closes); false keeps it open
// with np_name_error set, or for an empty edit.
bool np_player_name_save(LauncherModel *m);
// Cancel: restores the edit; on a first visit without any name the launcher
// goes back to the dashboard.
void np_player_name_cancel(LauncherModel *m);
void np_player_name_sign_in(LauncherModel *m);
void np_player_name_sign_out(LauncherModel *m);
// Whether the modal shows the sign-in block.
bool np_sign_in_offered(const LauncherModel *m);

// ---- Lobby browser and network settings ----

// The network settings file, "saves/netplay/network settings" in the working
// folder.
bool np_network_settings_path(char *out, size_t size);
// Puts the file elsewhere (tests); null or empty goes back to the working
// folder.
void np_set_network_settings_path(const char *path);
// Reads the file into the model: "lobby_url", "preferred_ip" and
// "preferred_port" lines; empty values change nothing. False when it is
// missing or cannot be read (settings_file_read).
bool np_read_network_settings(LauncherModel *m, const char *path);
// Writes the three lines, creating the file's folders first, as every
// settings file is saved (settings_file_write: in place where no rename can
// be made); false when it cannot be written, or was refused when read and is
// left as it is.
bool np_write_network_settings(const LauncherModel *m, const char *path);
// Writes the file beside the program; failures are silent.
void np_save_network_settings(LauncherModel *m);
// The browser's once-per-process start: settings file, network switches and
// the host address list. The path is the settings file (null: beside the
// program).
void np_browser_load_once(LauncherModel *m, const char *settings_path);
// Forgets that the settings were loaded (a test, or a new window in tests).
void np_browser_reset_once();
// One frame of the browser's rules before drawing: the first-visit name
// prompt, connecting and listing, the service poll, its last error, a ready
// launch and the connection line.
void np_browser_frame(LauncherModel *m);
void np_refresh_host_ip(LauncherModel *m);
void np_join_selected(LauncherModel *m);
// A LobbyEntry's suffix after its name: "  [PSX-Link] [locked]" and so on.
const char *np_lobby_suffix(const LobbyEntry &e);
// Whether a players-online row is listed: blocked accounts are left out
// unless it is this player.
bool np_online_player_listed(const OnlinePlayer &p);
// The two upper-case letters of a country code, or false (nothing drawn).
bool np_country_letters(const char *code, char out[3]);

// ---- Host Lobby modal ----

bool np_port_text_valid(const char *text);
// The Create Lobby button's rule (the port, the address and the media).
bool np_host_create_enabled(const LauncherModel *m);
struct NpHostPlayers {
  int room, cap, online;
  bool disabled;  // the combo is read-only
  bool lan_note;  // "(LAN / Direct IP rooms are %d-player)"
};
NpHostPlayers np_host_players(LauncherModel *m, bool type_section_shown);
// Chooses a player count from the combo.
void np_host_pick_players(LauncherModel *m, int players);
// The Create Lobby click; true when the lobby was created (the modal closes).
// Refusals land in status (the modal's line) or np_lobby_name_error.
bool np_host_create(LauncherModel *m, char *status, size_t status_size);
// Chooses an advertised address from the list and remembers it.
void np_host_pick_address(LauncherModel *m, int index);

// ---- Lobby room ----

struct LobbySnapshot {
  LobbyMember seats[8];
  bool seat_occupied[8];
  LobbyMember spectators[4];
  bool spectator_occupied[4];
  int seat_count;  // 2..8
  int spectator_slots;
  int spectator_base;
  int seated;
  int not_ready_count;
  char not_ready_names[160];
  int players_missing_files;
  char players_missing_files_list[256];
  int local_missing_files;
  char local_missing_labels[160];
  bool cannot_launch;
  bool is_host;
  bool linked_consoles;
};
void np_lobby_snapshot(LauncherModel *m, const VezodoLauncherCNetplayCallbacks *table,
                       LobbySnapshot *out);

// One seat table of the room.
struct LobbySeatView {
  const LobbyMember *seats;
  const bool *occupied;
  int rows;
  int base;  // 0 for players, the spectator base for spectators
  bool spectator_table;
  const char *prefix;  // "P" or "S"
};
// Whether this player may drag the row.
bool np_seat_draggable(const LauncherModel *m, const LobbySeatView &view, int row, bool hosting);
// Why this player cannot kick from the row (the first reason that holds), or
// null when the kick button is offered.
const char *np_kick_refusal(const LauncherModel *m, const LobbySeatView &view, int row,
                            bool hosting);
// A member dragged from position `from` dropped on row `row` of `view`; the
// outcome goes to the status line. `dragged` is the member being moved.
void np_seat_drop(LauncherModel *m, const LobbySnapshot &snap, const LobbySeatView &view, int row,
                  const LobbyMember &dragged, int from);
// The Status column: text and whether it is a warning (else the ok or muted
// colour as `muted` says), and the tooltip (may be empty).
struct NpSeatStatus {
  const char *text;
  bool warn, muted;
  std::string tooltip;
};
NpSeatStatus np_seat_status(const LauncherModel *m, const LobbyMember &member,
                            bool spectator_table);
// The word beside the name while a member is dragged (shown in the ok
// colour): "Host", "Watching" or "Connected".
const char *np_seat_drag_status(const LobbyMember &member, bool spectator_table);
// Incoming swap requests: declined without asking for 30 s after "Keep my
// seat". Returns true when the popup should ask.
bool np_swap_request_arrived(LauncherModel *m, double now, double *decline_until);
void np_swap_keep_seat(LauncherModel *m, double now, double *decline_until);
// "Game ROM needed": whether the prompt shows (it stays away after "Later"
// until the game becomes launchable or the player leaves the lobby).
bool np_lobby_rom_prompt(const LauncherModel *m, const LobbySnapshot &snap);
void np_lobby_rom_later();

// ---- Lobby memory cards and firmware note (PSX console profile) ----

// This player's memory-card mode for the match: 1 with the slot-1 card
// switched on and a card file chosen, else 0.
int np_local_card_mode(const LauncherModel *m);
// The room's frame step: sends the mode (bring own card unchanged) when the
// profile is the PSX one and the service takes memory cards.
void np_lobby_send_card_mode(LauncherModel *m);
// Player 2's memory-card icon in the players table.
struct NpCardIcon {
  bool shown;      // PSX profile, the service takes memory cards, seat 2 occupied
  bool in;         // the card travels: capable, owned, offered and carried
  bool clickable;  // by player 2 (toggles the offer) or by the host (allows it)
  bool owned;
  std::string tooltip;
};
NpCardIcon np_card_icon(const LauncherModel *m, const LobbySnapshot &snap);
void np_card_icon_click(LauncherModel *m, const LobbySnapshot &snap);
// The line under the players table when player 2 brings a card; empty when not.
std::string np_lobby_card_note(const LauncherModel *m, const LobbySnapshot &snap);
// The session's firmware note (PSX profile, the host in a player seat): the
// host's OpenBIOS, every player's SCPH dump, or a fallback warning. Null
// text when there is none.
struct NpBiosNote {
  const char *text;
  bool warn;
};
NpBiosNote np_lobby_bios_note(const LauncherModel *m, const LobbySnapshot &snap);

// ---- Lobby settings and footer ----

// The help texts of the Lobby Settings modal's two frame fields. The delay
// text states the delay-sync formula the start sequence really uses.
extern const char *const kNpInputDelayHelp;
extern const char *const kNpPredictionHelp;
// The "Multitap analog (hack)" checkbox's tooltip.
extern const char *const kNpMultitapAnalogTip;
// The automatic input delay from the worst peer latency (ms).
int np_auto_input_delay(int latency_ms, bool rollback);
// The automatic prediction window from the input delay.
int np_auto_prediction(int delay);
// PLAY's first blocking reason, or null when the host may start.
const char *np_lobby_play_blocker(const LobbySnapshot &snap);
void np_lobby_leave(LauncherModel *m);
// Forgets what the room remembered for this visit (the ROM prompt's "Later",
// its open modals); the view sync calls it when the player left the lobby.
void np_lobby_room_forget(LauncherModel *m);
// The host's PLAY: match settings, then the start request.
void np_lobby_start(LauncherModel *m);
// Reads the lobby's match values into the model (a guest every frame, the
// host once per opening through *synced).
void np_lobby_settings_read(LauncherModel *m, bool hosting, u8 *synced);
void np_lobby_set_input_delay(LauncherModel *m, int frames);
void np_lobby_set_prediction(LauncherModel *m, int frames);
// The LAN room's address and port from the lobby endpoint ("7777" without a
// colon).
void np_split_endpoint(const char *endpoint, char address[64], char port[16]);
// The public address, asked once per launcher window.
void np_fetch_public_address(LauncherModel *m);

// ---- Lobby mods and files ----

struct LobbyMissingFile {
  std::string package_id, feature_id, mod_name;
  VezodoLauncherCModResource resource;
};
std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel *m,
                                                        const VezodoLauncherCNetplayCallbacks *t);
std::string lobby_files_labels(const LauncherModel *m, const char *keys);
// Whether a guest's plan list shows the row: every mod missing here, and an
// installed one unless the launcher conceals its package.
bool np_plan_row_listed(const LauncherModel *m, const ModPlanRow &row);
// Keeps the "Mod files needed" popup's key: opens it when new files are
// needed, never when the list shrinks or stays. Returns whether it is open.
bool np_files_popup_update(const std::vector<LobbyMissingFile> &files, std::string *seen,
                           bool *open);

// Downloading a mod runs the host's code on this machine, so a guest's
// Download, Download All or per-row fetch only asks; the service is told to
// fetch and install after the player confirms what will be installed.
// row -1 asks for every missing mod.
void np_mods_request_download(LauncherModel *m, int row);
bool np_mods_download_pending(const LauncherModel *m);
// The confirmation's question for the pending request.
std::string np_mods_download_question(const LauncherModel *m);
void np_mods_answer_download(LauncherModel *m, bool install);

// ---- Chat panel ----

struct ChatPanelIo {
  void *user_data;
  i32 (*send)(void *user_data, const char *text);
  i32 (*count)(void *user_data);
  i32 (*get)(void *user_data, i32 index, ChatMessage *out);
};
ChatPanelIo np_server_chat_io(const LauncherModel *m);
ChatPanelIo np_lobby_chat_io(const LauncherModel *m);
bool np_chat_line_shown(const ChatMessage &line);
// The lines to draw this frame (ignored authors left out) and the newest
// sequence number; true when the log should scroll (last_seen then moves).
struct NpChatFrame {
  std::vector<ChatMessage> lines;
  bool scroll;
};
NpChatFrame np_chat_collect(const ChatPanelIo &io, i32 *last_seen);
// Sends the input (spaces trimmed); a failure keeps the text and shows the
// failure text. A text of only spaces is neither sent nor cleared.
void np_chat_send(LauncherModel *m, const ChatPanelIo &io, char *input, size_t input_size,
                  const char *failure_text);

// ---- Automatch, player menu and report ----

struct NpReportReason {
  const char *key, *label;
};
extern const NpReportReason kReasons[7];
// Joins the queue from the Automatch modal and closes it.
void np_automatch_pick(LauncherModel *m, const char *queue_id);
// "Match found": true while the popup should be open (it opens once per
// offer and closes when the state leaves 2 and 3).
bool np_match_found_update(LauncherModel *m);
// "Auto-declines in %ds" turns to the warning colour from 5 seconds down.
bool np_countdown_warns(int seconds_left);
void np_menu_toggle_ignore(const char *account_id, const char *name);
void np_menu_toggle_block(const char *account_id, const char *name);
void np_menu_report(LauncherModel *m, const char *name, const char *message_id);
// Send Report; true when sent (the modal closes).
bool np_report_send(LauncherModel *m);
bool np_report_send_enabled(const LauncherModel *m);
