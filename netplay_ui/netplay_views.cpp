/*
 * Draws the netplay mode page, the name and host modals, the lobby browser, the chat panel and the
 * player menu with Dear ImGui. Each function is called anew for a frame: it reads the service
 * table and the model, draws, and hands clicks to np_ functions that carry them out. What must
 * last between frames, such as edit buffers, the selected lobby and the modal flags, lives in the
 * model or in variables declared outside this code. Begin and End calls, and pushes and pops, must
 * stay paired on each path, including early returns. Calls to note_np_item directly follow the
 * widget they name.
 */
#include "netplay_ui/netplay_views.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <imgui.h>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/launcher_util.h"
#include "netplay_ui/netplay_entry.h"
#include "netplay_ui/netplay_pages.h"
#include "netplay_ui/netplay_shared.h"

#include "netplay_ui/netplay_views_internal.h"

// Keeps the function pointer as given, so the function has to remain callable for as long as pages
// are drawn.
void np_views_set_clock(double (*clock)()) {
  s_clock = clock;
}

// Keeps the pointer and copies nothing: the struct must outlive its use by the pages.
void np_views_set_pickers(const NetplayPickers *pickers) {
  s_pickers = pickers;
}

void np_views_set_item_note(void (*note_item)(const char *name)) {
  s_note_item = note_item;
}

// The settings-synced mark is dropped only when np_view_sync reports true; in other frames it
// keeps its value.
void np_views_view_sync(LauncherModel *m) {
  if (np_view_sync(m)) g_lobby_settings_synced = 0;
}

// ImGui drops a character when the filter returns 1, so only the digits 0 to 9 get in. The filter
// sees one character at a time and does not limit the number: 70000 can be typed.
int np_port_char_filter(ImGuiInputTextCallbackData *data) {
  return data->EventChar >= '0' && data->EventChar <= '9' ? 0 : 1;
}

// ---- Mode page and Player Name modal ----

void draw_netplay_mode_page(LauncherModel *m, const LauncherTheme *th) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  display_combo(m);
  // Polled before the cards and the sign-in line are built, so both draw from what this poll
  // brought in.
  if (np->poll) np->poll(np->user_data);
  eyebrow(th, "NETPLAY");
  float avail = ImGui::GetContentRegionAvail().x;
  wrapped_in(th->text_dim,
             "How do you want to play? You can change this any time by coming back here.",
             avail < 760 ? avail : 760);
  vertical_gap(18);
  // Two cards side by side: 420 each above 900 units, otherwise half of what is left after 30.
  // With 700 available each is 335, and with the 24 between them the pair takes 694.
  float w = avail > 900 ? 420 : (avail - 30) / 2;
  // Saved because both the second card and the text under the cards are placed from this corner,
  // not from where the previous item left the cursor.
  ImVec2 top = ImGui::GetCursorPos();
  if (mode_card(th, "lan", "LAN / Direct IP",
                "Play with someone on your network, or connect straight to an address they give "
                "you. No account, no lobby server.",
                w, false, true))
    np_mode_pick_lan(m);
  note_np_item("np_card_lan");
  ImGui::SetCursorPos(ImVec2(top.x + w + 24, top.y));
  NpOnlineCard card = np_online_card(m, now(), &quiet_signin_since);
  if (mode_card(th, "online", "Online Netplay", card.description, w, true, card.enabled))
    np_mode_pick_online(m);
  note_np_item("np_card_online");
  ImGui::SetCursorPos(ImVec2(top.x, top.y + 190));
  // State 2 is signed in and 3 is a sign-in that ended without success. The card's note takes
  // precedence over both lines, and other states show nothing here.
  int state = np->sign_in_state ? np->sign_in_state(np->user_data) : 0;
  if (card.note) {
    text_in(th->text_dim, card.note);
  } else if (state == 2) {
    text_in(th->text_dim, "Signed in as");
    ImGui::SameLine(0, 6);
    const char *name = np->account_name ? np->account_name(np->user_data) : nullptr;
    emoji_in(th->ok, name ? name : "");
  } else if (state == 3) {
    const char *e = np->sign_in_error ? np->sign_in_error(np->user_data) : nullptr;
    char line[256];
    // Dash and reason appear together or not at all: "Not signed in" alone, or followed by a dash
    // and the service's message.
    snprintf(line, sizeof line, "Not signed in%s%s", e && *e ? " \xe2\x80\x94 " : "",
             e && *e ? e : "");
    wrapped_in(th->warn, line, 760);
  }
}

void draw_netplay_player_modal(LauncherModel *m, const LauncherTheme *th) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  modal_in_turn("Player Name", m->np_name_modal_open);
  centred_modal("Player Name", 0);
  // ImGui wants EndPopup only after BeginPopupModal returned true, hence the plain return. The
  // title doubles as the popup's id, so the same string must be used in each of these calls.
  if (!ImGui::BeginPopupModal("Player Name", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  const char *label = "Player name";
  // np_sign_in_offered is the guard for this block: sign_in_state is called inside it without a
  // null test of its own.
  if (np_sign_in_offered(m)) {
    int state = np->sign_in_state(np->user_data);
    if (state == 2) {
      text_in(th->text_dim, "Signed in as");
      const char *name = np->account_name ? np->account_name(np->user_data) : nullptr;
      // An account may come without a name; the line then states just the fact of being signed in.
      if (name && *name)
        emoji_in(th->ok, name);
      else
        text_in(th->ok, "Signed in");
      const char *handle = np->account_handle ? np->account_handle(np->user_data) : nullptr;
      if (handle && *handle) {
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, col(th->text_dim));
        ImGui::Text("@%s", handle);
        ImGui::PopStyleColor();
      }
      if (ImGui::Button(t("Sign out"), ImVec2(120, 0))) np_player_name_sign_out(m);
      ImGui::Separator();
      // The edit field stays available to a signed-in player, so its label changes to say what the
      // text is used for.
      label = "Display name (other players see this)";
    } else {
      if (state == 1) {
        text_in(th->link, "Waiting for Discord\xe2\x80\xa6");
        wrapped_in(th->text_dim,
                   "Finish signing in on the page that opened in your browser, then come back "
                   "here.",
                   360);
      } else {
        wrapped_in(
            th->text_dim,
            "Sign in with Discord so your name is yours across sessions. Optional \xe2\x80\x94 "
            "you can play as a guest.",
            360);
        if (ImGui::Button(t("Sign in with Discord"), ImVec2(200, 0))) np_player_name_sign_in(m);
        const char *e = np->sign_in_error ? np->sign_in_error(np->user_data) : nullptr;
        // The error text is shown only in state 3, so a message still held by the service does not
        // appear in the other states.
        if (state == 3 && e && *e) wrapped_in(th->warn, e, 360);
      }
      ImGui::Separator();
    }
  }
  text_in(th->text_dim, label);
  ImGui::SetNextItemWidth(320);
  // With EnterReturnsTrue the field's result reports the Enter key and not a change, so typing is
  // reported separately through this flag.
  bool edited = false;
  bool enter = emoji_input_text("##player_name", nullptr, m->np_name_edit, sizeof m->np_name_edit,
                                ImGuiInputTextFlags_EnterReturnsTrue, &edited);
  note_np_item("np_name_field");
  // The first keystroke removes the old error, which then no longer describes what is in the
  // field.
  if (edited) m->np_name_error[0] = 0;
  if (m->np_name_error[0]) wrapped_in(th->warn, m->np_name_error, 320);
  if (ImGui::Button(t("Cancel"), ImVec2(120, 0))) {
    np_player_name_cancel(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(!m->np_name_edit[0]);
  bool save = ImGui::Button(t("Save"), ImVec2(120, 0));
  note_np_item("np_name_save");
  ImGui::EndDisabled();
  // Enter does not pass through the disabled Save button, so the empty-name test is repeated for
  // it. The popup closes only when saving succeeds; a refused name leaves it open for correction.
  if ((save || (enter && m->np_name_edit[0])) && np_player_name_save(m)) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// ---- Chat panel and player menu ----

void draw_chat_panel(LauncherModel *m, const LauncherTheme *th, const ChatPanelIo &io,
                     const char *id, const char *title, const char *empty_text, const char *hint,
                     const char *failure_text, char *input, int input_size, int *last_seen,
                     unsigned char *refocus) {
  // The child, field and button ids below are fixed strings, so the caller's id keeps two panels
  // in one window apart.
  ImGui::PushID(id);
  eyebrow(th, title);
  ImGui::Spacing();
  // Leaves room under the log for the input row: one frame height plus 10. With 230 available and
  // a frame height of 22 the log gets 198. It does not go under 80, even if the row is then pushed
  // out of view.
  float h = ImGui::GetContentRegionAvail().y - (10 + ImGui::GetFrameHeight());
  if (h < 80) h = 80;
  ImGui::BeginChild("##chat_log", ImVec2(0, h), true);
  // Zero wraps at the right edge of the log, so long messages grow downwards.
  ImGui::PushTextWrapPos(0);
  NpChatFrame f = np_chat_collect(io, last_seen);
  // The empty text follows the service's count and not the collected lines: if messages exist but
  // none was collected, the log stays blank.
  int count = io.count ? io.count(io.user_data) : 0;
  if (count <= 0) text_in(th->text_dim, empty_text);
  for (size_t i = 0; i < f.lines.size(); i++) {
    const ChatMessage &c = f.lines[i];
    // The player menu uses one fixed popup id, so each line needs an id scope of its own or the
    // lines would share a menu.
    ImGui::PushID(int(i));
    if (c.system) {
      emoji_in(th->text_dim, c.text);
    } else {
      emoji_in(c.own ? th->ok : th->accent, c.author[0] ? c.author : "?");
      // Has to come straight after the author's name, because the context menu attaches to the
      // last item drawn. Own lines get no menu.
      if (!c.own) np_player_menu(m, th, c.account_id, c.author, c.message_id);
      ImGui::SameLine(0, 6);
      emoji_text_unformatted(c.text);
    }
    ImGui::PopID();
  }
  // Runs after the last line, with the cursor at the end of the log; 1.0 aligns that point with
  // the bottom edge.
  if (f.scroll) ImGui::SetScrollHereY(1.0f);
  ImGui::PopTextWrapPos();
  ImGui::EndChild();
  // SetKeyboardFocusHere acts on the next widget, so it stands directly before the field. The flag
  // set by Enter at the end of one frame is used up here in the next, which lets the player keep
  // typing. The Send button does not set it.
  if (*refocus) {
    ImGui::SetKeyboardFocusHere();
    *refocus = 0;
  }
  // The 80 units are the 72 of the Send button and the gap of 8 before it.
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 80);
  bool enter = emoji_input_text("##chat_edit", t(hint), input, size_t(input_size),
                                ImGuiInputTextFlags_EnterReturnsTrue);
  note_np_item(id);
  ImGui::SameLine(0, 8);
  bool send = ImGui::Button(t("Send"), ImVec2(72, 0));
  if (enter) *refocus = 1;
  // The buffer is passed with its size and can be changed by the call; failure_text is the panel's
  // own wording for a send that does not go through.
  if (enter || send) np_chat_send(m, io, input, size_t(input_size), failure_text);
  ImGui::PopID();
}

void np_player_menu(LauncherModel *m, const LauncherTheme *th, const char *account_id,
                    const char *name, const char *message_id) {
  // The menu exists only in online mode, np_mode 2. This test also covers the later direct use of
  // m->desc.netplay.
  if (!np_service_ready(m) || m->np_mode != 2) return;
  char item[48];
  // The prefix takes 10 of the 47 usable characters, so a name longer than 37 bytes is cut in the
  // item note. The menu itself shows the full name.
  snprintf(item, sizeof item, "np_player:%s", name ? name : "");
  note_np_item(item);
  if (!ImGui::BeginPopupContextItem("##player_menu")) return;
  emoji_in(th->text_dim, name && *name ? name : "Player");
  ImGui::Separator();
  if (account_id && *account_id) {
    int level = np_moderation_level(account_id);
    // Blocking includes ignoring. Level 1 is ticked and can be switched off; level 2 is ticked but
    // greyed, since the block has to be lifted first.
    if (ImGui::MenuItem(t("Ignore Player"), nullptr, level > 0, level < 2))
      np_menu_toggle_ignore(account_id, name);
    note_np_item("np_menu_ignore");
    tooltip(level >= 2 ? "Already blocked, which includes this"
                       : "Hide their chat. They can still be in your lobby.");
    if (ImGui::MenuItem(t("Block Player"), nullptr, level == 2))
      np_menu_toggle_block(account_id, name);
    note_np_item("np_menu_block");
    tooltip("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
    // Reporting needs the id of one chat line. The online table passes null, so its menu lacks
    // this entry.
    if (message_id && *message_id && m->desc.netplay->report_messages) {
      ImGui::Separator();
      if (ImGui::MenuItem(t("Report Message..."))) np_menu_report(m, name, message_id);
      note_np_item("np_menu_report");
      tooltip(
          "Send this line to the server's moderation queue. The server records what IT relayed, "
          "not text from here.");
    }
    ImGui::Separator();
    if (ImGui::MenuItem(t("Moderation list..."))) m->np_moderation_open = 1;
    note_np_item("np_menu_moderation");
  } else {
    text_in(th->text_dim, "Signed-out players cannot be ignored:");
    text_in(th->text_dim, "there is no account to remember.");
  }
  ImGui::EndPopup();
}

// ---- Lobby browser ----

namespace {

// Each cell starts one cell padding under its row's top, and the row grows
// past its height when a cell reaches further than one padding above its
// bottom: a cell's items are placed from the row's top and stay inside.
constexpr float kLobbyRowH = 32;

// One lobby of the list: name, seats, spectators, latency and its Join button.
void lobby_row(LauncherModel *m, const LauncherTheme *th, int i, const LobbyEntry &e) {
  // The index is the id scope, keeping the equal widget ids of the rows apart.
  ImGui::PushID(i);
  ImGui::TableNextRow(0, kLobbyRowH);
  ImGui::TableSetColumnIndex(0);
  const float inset = ImGui::GetStyle().CellPadding.y;
  // The cursor stands one padding under the row's top, so that padding is taken off again. With a
  // text height of 16, text_y is then 8 under the top of the 32-unit row.
  const float row_top = ImGui::GetCursorPosY() - inset;
  const float text_y = row_top + (kLobbyRowH - ImGui::GetTextLineHeight()) / 2;
  // Covers the row across all columns but leaves the Join button on top of it clickable, thanks to
  // AllowItemOverlap. The two paddings are subtracted from its height so that it does not stretch
  // the row: 26 with a padding of 3.
  if (ImGui::Selectable("##lobby_row", i == m->np_selected_lobby,
                        ImGuiSelectableFlags_SpanAllColumns |
                            ImGuiSelectableFlags_AllowDoubleClick |
                            ImGuiSelectableFlags_AllowItemOverlap,
                        ImVec2(0, kLobbyRowH - 2 * inset))) {
    // The selection is stored before joining because np_join_selected receives only the model.
    // Clearing the status first leaves room for a message from the join.
    m->np_selected_lobby = i;
    m->np_status[0] = 0;
    if (ImGui::IsMouseDoubleClicked(0)) np_join_selected(m);
  }
  // The name on a line of its own over the selectable, not after it on its
  // line (which would add the selectable's height to the row).
  ImGui::SetCursorPosY(text_y);
  country_flag(th, e.country);
  std::string lobby = e.name[0] ? emoji_display_string(e.name) : t("Unnamed lobby");
  ImGui::Text("%s%s", lobby.c_str(), np_lobby_suffix(e));
  ImGui::TableSetColumnIndex(1);
  ImGui::SetCursorPosY(text_y);
  ImGui::Text("%d/%d", e.players, e.max_players);
  ImGui::TableSetColumnIndex(2);
  ImGui::SetCursorPosY(text_y);
  // A lobby that allows spectators but has room for none is shown as "No" too.
  if (e.spectators_allowed && e.max_spectators > 0)
    ImGui::Text("%d/%d", e.spectators, e.max_spectators);
  else
    text_in(th->text_dim, "No");
  ImGui::TableSetColumnIndex(3);
  ImGui::SetCursorPosY(text_y);
  // Below 0 means not measured and shows a dash. An estimate is dimmed and marked, as in "~45 ms",
  // so it is not taken for a measurement.
  if (e.latency_ms < 0) {
    text_in(th->text_dim, "\xe2\x80\x94");
  } else {
    char l[32];
    snprintf(l, sizeof l, e.latency_estimated ? "~%d ms" : "%d ms", e.latency_ms);
    if (e.latency_estimated)
      text_in(th->text_dim, l);
    else
      ImGui::TextUnformatted(l);
  }
  ImGui::TableSetColumnIndex(4);
  ImGui::SetCursorPosY(row_top + 4);
  // Centres the 64-unit button: with 80 units free it moves 8 to the right. The 4 added above do
  // the same vertically for 24 in a row of 32.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (ImGui::GetContentRegionAvail().x - 64) / 2);
  ImGui::BeginDisabled(!launcher_model_netplay_disc_ok(m));
  // No vertical frame padding: the label stays in the middle of the 24-unit
  // button, not pushed down past its edge.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 0));
  // The result is kept and acted on after PopStyleVar, so the style change covers the button
  // alone.
  const bool join = ImGui::Button(t("Join"), ImVec2(64, 24));
  ImGui::PopStyleVar();
  if (join) {
    m->np_selected_lobby = i;
    m->np_status[0] = 0;
    np_join_selected(m);
  }
  char join_item[32];
  snprintf(join_item, sizeof join_item, "np_lobby_join%d", i);
  note_np_item(join_item);
  ImGui::EndDisabled();
  ImGui::PopID();
}

// The players online table: flag and name (with the player menu), and where
// each one is.
void online_table(LauncherModel *m, const LauncherTheme *th,
                  const VezodoLauncherCNetplayCallbacks *np, int n) {
  // The caller, draw_netplay, has already tested player_online_get by way of players_col, so it is
  // called here without a check.
  void *ud = np->user_data;
  if (!ImGui::BeginTable("netplay_online_table", 2, 0)) return;
  ImGui::TableSetupColumn(t("Player"), ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn(t("Where"), ImGuiTableColumnFlags_WidthFixed, 72);
  for (int i = 0; i < n; i++) {
    OnlinePlayer p = {};
    if (!np->player_online_get(ud, i, &p)) continue;
    // Index 63 is the last byte of both 64-byte texts; terminating them bounds the reads below.
    p.name[63] = p.lobby_name[63] = 0;
    if (!np_online_player_listed(p)) continue;
    // Uses the service's index, so skipped players leave gaps in the ids but no duplicates. The
    // shared popup id of the player menu depends on it.
    ImGui::PushID(i);
    ImGui::TableNextRow(0, 26);
    ImGui::TableSetColumnIndex(0);
    country_flag(th, p.country);
    const char *name = p.name[0] ? p.name : "Player";
    if (p.is_self) {
      emoji_in(th->link, name);
      ImGui::SameLine(0, 4);
      text_in(th->text_dim, "(you)");
    } else {
      emoji_text_unformatted(name);
      np_player_menu(m, th, p.account_id, name, nullptr);
      // Marks level 1 only; a blocked player, level 2, gets no "(ignored)" mark here.
      if (np_moderation_level(p.account_id) == 1) {
        ImGui::SameLine(0, 4);
        text_in(th->text_dim, "(ignored)");
      }
    }
    ImGui::TableSetColumnIndex(1);
    // The hosting flag counts only for someone in a lobby, and the lobby's name appears as a
    // tooltip on that word.
    if (p.in_lobby) {
      text_in(p.hosting ? th->ok : th->text, p.hosting ? "Hosting" : "In lobby");
      emoji_tooltip(p.lobby_name);
    } else {
      text_in(th->text_dim, "Browsing");
    }
    ImGui::PopID();
  }
  ImGui::EndTable();
}

// The side column: who else is online for this game, and where.
void players_online(LauncherModel *m, const LauncherTheme *th, float list_h) {
  const VezodoLauncherCNetplayCallbacks *np = m->desc.netplay;
  void *ud = np->user_data;
  ImGui::BeginChild("netplay_online", ImVec2(300, list_h), false);
  eyebrow(th, "PLAYERS ONLINE");
  // This is the service's own count. Rows can be skipped in online_table, so the number in the
  // heading may be larger than the number of rows. A negative count is shown as 0.
  int n = np->players_online_count(ud);
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, col(th->text_dim));
  ImGui::Text("%d", n < 0 ? 0 : n);
  ImGui::PopStyleColor();
  tooltip("Players on the lobby server for this game.");
  ImGui::Spacing();
  if (n < 1) {
    text_in(th->text_dim, "Nobody else is online for this game.");
  } else {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
    online_table(m, th, np, n);
    ImGui::PopStyleVar();
  }
  ImGui::EndChild();
}

}  // namespace

void draw_netplay(LauncherModel *m, const LauncherTheme *th) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  void *ud = np->user_data;
  display_combo(m);
  np_browser_frame(m);
  ImVec2 avail = ImGui::GetContentRegionAvail();
  // Any mode other than 1 is treated as online here and asks for browse scope 2 below.
  bool online = m->np_mode != 1;
  // The column takes 320 units, 300 for itself and 20 for the gap, so at the minimum width of 880
  // the list still has 560.
  bool players_col = online && np->players_online_count && np->player_online_get && avail.x >= 880;
  // Chat needs its three callbacks and a live connection; when the connection drops, the list
  // takes back the space in the same frame.
  bool chat = online && np->server_chat_send && np->server_chat_count && np->server_chat_get &&
              np->is_connected && np->is_connected(ud);
  float gap = ImGui::GetStyle().ItemSpacing.y * 2;
  if (gap < 10) gap = 10;
  // Sets aside 230 for the chat, the gap and 2 spare units: 700 high with a gap of 10 leaves 458
  // for the list. At 430 or less the list keeps the full height and the chat begins below it.
  float list_h = chat && avail.y > 430 ? avail.y - 230 - gap - 2 : avail.y;
  float list_w = players_col ? avail.x - 320 : avail.x;
  const float list_top = ImGui::GetCursorPosY();

  // Stays in force for the child windows of the whole page, including players and chat, and is
  // popped in the last line.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("netplay_lobbies", ImVec2(list_w, list_h), false);
  eyebrow(th, "LOBBIES");
  if (m->np_status[0]) text_in(th->warn, m->np_status);
  ImGui::Spacing();
  // Called on each frame; np_push_blocks itself decides whether anything has to be sent.
  np_push_blocks(m);
  if (np->set_browse_scope) np->set_browse_scope(ud, online ? 2 : 1);
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
  if (ImGui::BeginTable("netplay_lobby_table", 5,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) {
    ImGui::TableSetupColumn(t("Lobby"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(t("Players"), ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn(t("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82);
    ImGui::TableSetupColumn(t("Latency"), ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn(t("Join"), ImGuiTableColumnFlags_WidthFixed, 80);
    ImGui::TableHeadersRow();
    // A service without lobby_count looks like an empty list and gets the placeholder row.
    int count = np->lobby_count ? np->lobby_count(ud) : 0;
    if (count < 1) {
      ImGui::TableNextRow(0, kLobbyRowH);
      ImGui::TableSetColumnIndex(0);
      ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().CellPadding.y +
                           (kLobbyRowH - ImGui::GetTextLineHeight()) / 2);
      ImGui::TextUnformatted(t("No lobbies yet - host one."));
    }
    for (int i = 0; i < count; i++) {
      LobbyEntry e = {};
      // A failed read skips the row but does not renumber the rest: i stays the service's index,
      // and lobby_row stores it as the selection.
      if (!np->lobby_get || !np->lobby_get(ud, i, &e)) continue;
      e.name[159] = 0;
      lobby_row(m, th, i, e);
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  ImGui::EndChild();

  if (players_col) {
    ImGui::SameLine(0, 20);
    players_online(m, th, list_h);
  }
  if (chat) {
    // One gap under the list, not the gap after the item spacing.
    ImGui::SetCursorPosY(list_top + list_h + gap);
    ImGui::BeginChild("netplay_server_chat", ImVec2(0, 230), false);
    // Input buffer, last-seen mark and refocus flag are passed by address from the model, because
    // the panel keeps no state between frames itself.
    draw_chat_panel(m, th, np_server_chat_io(m), "server_chat", "SERVER CHAT",
                    "Everyone online for this game sees this \xe2\x80\x94 no history, only what is "
                    "said while you are here.",
                    "Message everyone playing this game\xe2\x80\xa6",
                    "Server chat is not available right now.", m->np_server_chat_input,
                    int(sizeof m->np_server_chat_input), &m->np_server_chat_seen,
                    &m->np_server_chat_refocus);
    ImGui::EndChild();
  }
  ImGui::PopStyleColor();
}

// ---- Host Lobby modal ----

namespace {

// Standard or linked-console lobby; the seats follow the type. The type chosen.
int lobby_type_combo(LauncherModel *m, const LauncherTheme *th) {
  // Taken without a check: the host modal, which calls this, has returned already if there is no
  // service table.
  const VezodoLauncherCNetplayCallbacks *np = m->desc.netplay;
  void *ud = np->user_data;
  static const char *kTypes[2] = {"Standard \xe2\x80\x94 1 console, 2 players",
                                  "PSX-Link \xe2\x80\x94 2 consoles, 4 players"};
  // Only the value 1 means the linked type; any other answer, or no callback, counts as Standard.
  int type = np->lobby_type && np->lobby_type(ud) == 1 ? 1 : 0;
  text_in(th->text_dim, "Lobby Type");
  ImGui::SetNextItemWidth(220);
  if (ImGui::BeginCombo("##host_lobby_kind", kTypes[type])) {
    for (int i = 0; i < 2; i++)
      if (ImGui::Selectable(kTypes[i], i == type) && np->set_lobby_type) np->set_lobby_type(ud, i);
    ImGui::EndCombo();
  }
  // Asked again after the combo, because the choice may just have changed and the service has the
  // final word. Without this the seats would lag one frame behind.
  type = np->lobby_type && np->lobby_type(ud) == 1 ? 1 : 0;
  if (type == 1) {
    ImGui::SameLine();
    text_in(th->text_dim, "P1/P2 on console A, P3/P4 on console B");
  }
  // Written on each frame while types are offered, so the type decides the seats: 4 for linked
  // consoles, 2 otherwise.
  m->np_seats = type == 1 ? 4 : 2;
  return type;
}

// How many players the lobby seats, and why the choice is locked when it is.
void max_players_combo(LauncherModel *m, const LauncherTheme *th, bool type_shown, int type) {
  // np_host_players supplies the cap, the lock and which note applies; this function only shows
  // them. It runs after lobby_type_combo so that the preview has that type's seat count.
  NpHostPlayers v = np_host_players(m, type_shown);
  text_in(th->text_dim, "Max Players");
  ImGui::SetNextItemWidth(140);
  ImGui::BeginDisabled(v.disabled);
  char preview[16];
  snprintf(preview, sizeof preview, "%d", m->np_seats);
  if (ImGui::BeginCombo("##host_max_players", preview)) {
    // The choices start at two players and include the cap, so a cap of 4 offers 2, 3 and 4.
    for (int n = 2; n <= v.cap; n++) {
      char item[16];
      snprintf(item, sizeof item, "%d", n);
      if (ImGui::Selectable(item, n == m->np_seats)) np_host_pick_players(m, n);
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  char note[96];
  // The LAN note comes first and replaces the reasons for a locked choice. Its second line has no
  // SameLine before it and so falls under the combo.
  if (v.lan_note) {
    ImGui::SameLine();
    snprintf(note, sizeof note, "(LAN / Direct IP rooms are %d-player)", v.cap);
    text_in(th->text_dim, note);
    snprintf(note, sizeof note, "Host online for up to %d players.", v.online);
    text_in(th->text_dim, note);
  } else if (v.disabled) {
    ImGui::SameLine();
    text_in(th->text_dim, type_shown ? (type == 1 ? "(set by lobby type)" : "(one console seats 2)")
                                     : "(this game is 2-player)");
  }
}

// The advertised address (a list when the machine has several) and the port.
void address_and_port(LauncherModel *m, const LauncherTheme *th) {
  if (ImGui::BeginTable("##host_lan_conn", 2, 0)) {
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    text_in(th->text_dim, "Advertised IP Address");
    ImGui::TableSetColumnIndex(1);
    text_in(th->text_dim, "Port");
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::SetNextItemWidth(-1);
    // With one address or none there is nothing to choose, so the field is read-only and shows
    // what the model holds.
    if (m->np_address_count < 2) {
      ImGui::InputText("##host_ip", m->np_host_address, sizeof m->np_host_address,
                       ImGuiInputTextFlags_ReadOnly);
    } else {
      // Looks up the chosen address by its text. If none matches, the first entry is shown as the
      // current one; if several match, the last.
      int cur = 0;
      for (int i = 0; i < m->np_address_count; i++)
        if (!strcmp(m->np_addresses[i][0], m->np_host_address)) cur = i;
      // Builds the visible text from column 1, the label, followed by column 0, the address, in
      // parentheses; without a label the address stands alone.
      auto entry = [m](int i, char *out, size_t size) {
        if (m->np_addresses[i][1][0])
          snprintf(out, size, "%s (%s)", m->np_addresses[i][1], m->np_addresses[i][0]);
        else
          snprintf(out, size, "%s", m->np_addresses[i][0]);
      };
      char label[160];
      entry(cur, label, sizeof label);
      if (whole_label_combo("##host_ip", label)) {
        for (int i = 0; i < m->np_address_count; i++) {
          // The buffer that held the preview is reused for the rows, which is possible because the
          // combo has been given its label by then.
          entry(i, label, sizeof label);
          // The rows share the id "##address", so the index has to tell them apart.
          ImGui::PushID(i);
          if (whole_label_selectable(label, "##address", i == cur)) np_host_pick_address(m, i);
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
    }
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(-1);
    ImGui::InputText("##host_port", m->np_port, sizeof m->np_port,
                     ImGuiInputTextFlags_CallbackCharFilter, np_port_char_filter);
    note_np_item("np_host_port");
    // Saves once, when the field is left after a change, and not on each digit typed.
    if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
    ImGui::EndTable();
  }
}

}  // namespace

void draw_netplay_host_modal(LauncherModel *m, const LauncherTheme *th) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  modal_in_turn("Host Lobby", m->np_host_modal_open);
  // Clearing the message whenever the modal is closed keeps a failed attempt from showing when it
  // is opened again, however it was closed.
  if (!m->np_host_modal_open) {
    host_create_status[0] = 0;
    return;
  }
  centred_modal("Host Lobby", 520);
  if (!ImGui::BeginPopupModal("Host Lobby", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  void *ud = np->user_data;
  text_in(th->text_dim, "Lobby name");
  ImGui::SetNextItemWidth(430);
  bool edited = false;
  emoji_input_text("##host_lobby_name", nullptr, m->np_lobby_name, sizeof m->np_lobby_name, 0,
                   &edited);
  note_np_item("np_host_lobby_name");
  // An edit wipes the rejection at once; until then it stays under the field. np_ingest_last_error
  // fills this text and reopens the modal when the service refuses a name.
  if (edited)
    m->np_lobby_name_error[0] = 0;
  else if (m->np_lobby_name_error[0])
    wrapped_in(th->warn, m->np_lobby_name_error, 430);
  bool type_shown = np->lobby_types_offered && np->lobby_types_offered(ud);
  // Runs before the player combo because it sets np_seats, which that combo displays. Without
  // offered types the type is 0.
  int type = type_shown ? lobby_type_combo(m, th) : 0;
  max_players_combo(m, th, type_shown, type);
  // Left out when hosting on the LAN, and when the service cannot both read and set the option.
  if (np->spectators_allowed && np->set_spectators_allowed && !m->np_host_lan) {
    bool allow = np->spectators_allowed(ud) != 0;
    // ImGui flips the local copy; the service is told of the change and read again in the next
    // frame.
    if (ImGui::Checkbox(t("Allow Spectators"), &allow)) np->set_spectators_allowed(ud, allow);
    ImGui::SameLine();
    text_in(th->text_dim, "up to 4, on top of the players");
  }
  address_and_port(m, th);
  text_in(th->text_dim, "Password (optional)");
  ImGui::SetNextItemWidth(430);
  emoji_input_text("##host_password", nullptr, m->np_lobby_password, sizeof m->np_lobby_password,
                   ImGuiInputTextFlags_Password);
  note_np_item("np_host_password");
  if (ImGui::Button(t("Cancel"), ImVec2(120, 0))) {
    // The flag must be cleared along with closing the popup, since modal_in_turn is given this
    // flag in each frame.
    m->np_host_modal_open = 0;
    host_create_status[0] = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(!np_host_create_enabled(m));
  bool create = ImGui::Button(t("Create Lobby"), ImVec2(150, 0));
  note_np_item("np_host_create");
  ImGui::EndDisabled();
  // Explains the disc requirement on the Create button, with the model's specific text if there is
  // one.
  if (!launcher_model_netplay_disc_ok(m))
    tooltip(m->netplay_disc_text[0] ? m->netplay_disc_text
                                    : "Mount the supported .cue dump for netplay.");
  // The popup closes only if np_host_create returns true. Otherwise it stays open with the entries
  // kept, and any text left in host_create_status is shown under the buttons.
  if (create && np_host_create(m, host_create_status, sizeof host_create_status))
    ImGui::CloseCurrentPopup();
  if (host_create_status[0]) text_in(th->warn, host_create_status);
  ImGui::EndPopup();
}
