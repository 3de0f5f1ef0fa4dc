// The lobby room, its footer, settings and mods modals, automatch and the
// report modal.
#include "netplay_ui/netplay_views.h"

#include "launcher/launcher_mod_commit.h"
#include "launcher/launcher_mod_visibility.h"
#include "netplay_ui/netplay_views_internal.h"

namespace {

// Player 2's memory-card icon, 26 x 18 after the name: filled in the accent
// colour while the card travels, else an outline whose colour says whether
// it can be clicked.
void card_icon(LauncherModel *m, const LauncherTheme *th, const LobbySnapshot &snap) {
  // np_card_icon makes every decision about state, colour and clickability; this function only
  // draws the answer. Returning before SameLine keeps a hidden icon from moving the layout cursor.
  NpCardIcon icon = np_card_icon(m, snap);
  if (!icon.shown) return;
  ImGui::SameLine(0, 10);
  // The corner is read before the invisible button, because submitting an item moves the cursor.
  // All shapes below are drawn from p and q over that button's area.
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImVec2 size(26, 18);
  bool clicked = ImGui::InvisibleButton("##memcard", size);
  note_np_item("np_memcard_p2");
  bool hovered = ImGui::IsItemHovered();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImVec2 q(p.x + size.x, p.y + size.y);
  if (icon.in) {
    dl->AddRectFilled(p, q, ucol(th->accent, hovered ? 0.55f : 0.35f), 3);
    dl->AddRect(p, q, ucol(th->accent), 3, 0, 1.5f);
  } else {
    // Three outline levels: full text colour for a clickable icon under the mouse, dim text for
    // one that is clickable or owned, and the border colour for the rest. An owned icon that is
    // not clickable therefore does not light up on hover.
    LauncherColor c = hovered && icon.clickable      ? th->text
                      : icon.clickable || icon.owned ? th->text_dim
                                                     : th->border;
    dl->AddRect(p, q, ucol(c), 3, 0, 1.5f);
  }
  // The card's contacts along its lower edge.
  for (int i = 0; i < 4; i++) {
    // With the icon 26 wide, the four contacts stand 5, 10, 15 and 20 from its left edge, each
    // running from 6 to 3 above the bottom edge.
    float x = p.x + 5 + float(i) * 5;
    dl->AddLine(ImVec2(x, q.y - 6), ImVec2(x, q.y - 3), ucol(icon.in ? th->text : th->text_dim),
                1.5f);
  }
  if (icon.clickable && hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // Draw-list calls add no ImGui item, so the invisible button is still the last item when the
  // tooltip is attached. An item submitted between the two would take the tooltip over.
  tooltip(icon.tooltip.c_str());
  if (clicked) np_card_icon_click(m, snap);
}

// A row's first cell: a drop target for a dragged member and, where the
// member may move, the handle to drag by.
void seat_move_cell(LauncherModel *m, const LauncherTheme *th, const LobbySnapshot &snap,
                    const LobbySeatView &view, int row, float y) {
  const LobbyMember &p = view.seats[row];
  // Positions number the whole room, while a row counts only within its own table. With a
  // spectator base of 4, row 1 of the spectators' table is position 5; the drag payload and the
  // kick call both use this number.
  int position = view.base + row;
  // A drop target belongs to the last submitted item, which is the row-wide Selectable that
  // seat_table submits just before this call. That makes the whole row accept a drop, so nothing
  // may be submitted in between.
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload *pl = ImGui::AcceptDragDropPayload("NETPLAY_MEMBER_SLOT")) {
      // The payload is the int position set by the drag source below under the same type string.
      // The two sides must keep the same type, since it is read here through a cast.
      int from = *static_cast<const int *>(pl->Data);
      // The dragged member is looked up in this frame's snapshot at the moment of the drop, not
      // remembered from the start of the drag. If that position has emptied meanwhile, dragged
      // stays zeroed and np_seat_drop receives an empty name with the position.
      LobbyMember dragged = {};
      for (const LobbyMember &s : snap.seats)
        if (s.name[0] && s.position == from) dragged = s;
      for (const LobbyMember &s : snap.spectators)
        if (s.name[0] && s.position == from) dragged = s;
      np_seat_drop(m, snap, view, row, dragged, from);
    }
    ImGui::EndDragDropTarget();
  }
  ImGui::SameLine();
  // The Selectable has already taken up the row's height, so the cursor is put back to the row's
  // top; the handle then lies over it.
  ImGui::SetCursorPosY(y);
  bool draggable = np_seat_draggable(m, view, row, snap.is_host);
  ImVec2 hp = ImGui::GetCursorScreenPos();
  // The handle is submitted for every row, movable or not, so that the layout stays the same. Only
  // the colour of its lines, the cursor and the drag source depend on draggable.
  ImGui::InvisibleButton("##member_drag_handle", ImVec2(30, 42));
  note_np_item("np_seat_handle");
  ImDrawList *dl = ImGui::GetWindowDrawList();
  for (int i = 0; i < 3; i++) {
    // The three lines fall 17, 21 and 25 below the handle's top, which centres them on 21, the
    // middle of a row of 42. Across, 8 to 22 is likewise centred in the width of 30.
    float ly = hp.y + 17 + i * 4;
    dl->AddLine(ImVec2(hp.x + 8, ly), ImVec2(hp.x + 22, ly),
                ucol(draggable ? th->text_dim : th->border), 1.5f);
  }
  if (draggable) {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::BeginDragDropSource()) {
      // ImGui copies the payload's bytes, so passing the address of a local is enough even though
      // the drag lasts many frames. What follows up to EndDragDropSource is drawn in the preview
      // at the mouse.
      ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &position, sizeof position);
      ImGui::Text("%s%d", view.prefix, row + 1);
      ImGui::SameLine(0, 28);
      emoji_text_unformatted(p.name);
      ImGui::SameLine(0, 28);
      text_in(th->ok, np_seat_drag_status(p, view.spectator_table));
      ImGui::EndDragDropSource();
    }
  }
}

// A row's kick button, for the host only; otherwise the same square as an
// outline with the boot greyed, and the reason.
void kick_button(LauncherModel *m, const LauncherTheme *th, const LobbySnapshot &snap,
                 const LobbySeatView &view, int row) {
  const VezodoLauncherCNetplayCallbacks *np = m->desc.netplay;
  int position = view.base + row;
  // A null refusal means the kick is allowed. Any other value is the text shown as the tooltip of
  // the greyed square, so the rule and its explanation come from one place.
  const char *refusal = np_kick_refusal(m, view, row, snap.is_host);
  // The boot emoji, through the glyph cache.
  const std::string label = emoji_display_string("\xF0\x9F\xA5\xBE");
  const ImVec2 size(34, 34);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  // The boot in the square's middle whatever the frame padding, on the
  // button and on the disabled square alike.
  const ImVec2 text = ImGui::CalcTextSize(label.c_str());
  // Half the space left over goes before the glyph on each axis. A glyph of 18 x 16 in the 34
  // square starts 8 from the left and 9 from the top.
  const ImVec2 boot(at.x + (size.x - text.x) / 2, at.y + (size.y - text.y) / 2);
  if (!refusal) {
    // The label is only an id, since the glyph is drawn by hand afterwards. "##kick" repeats on
    // every row and stays distinct because seat_table pushes the position as an id around the row.
    if (ImGui::Button("##kick", size)) np->kick_member(np->user_data, position);
    note_np_item("np_kick");
    dl->AddText(boot, ImGui::GetColorU32(ImGuiCol_Text), label.c_str());
    tooltip("Kick player");
    return;
  }
  ImGui::BeginDisabled();
  // An invisible button paints nothing, so the outline is drawn separately with the style's frame
  // rounding. It takes the same 34 x 34 as the real button, which keeps the column from shifting
  // when a row's kick becomes allowed.
  ImGui::InvisibleButton("##kick", size);
  ImGui::EndDisabled();
  note_np_item("np_kick");
  dl->AddRect(at, ImVec2(at.x + size.x, at.y + size.y), ucol(th->border),
              ImGui::GetStyle().FrameRounding);
  dl->AddText(boot, ImGui::GetColorU32(ImGuiCol_TextDisabled), label.c_str());
  tooltip(refusal);
}

// Draws rows first to last, both included, of one seat view. Linked consoles call it twice on the
// same view with different ranges, so labels and positions run on from one table to the next. The
// id has to differ between tables drawn in the same window.
void seat_table(LauncherModel *m, const LauncherTheme *th, const char *id,
                const LobbySnapshot &snap, const LobbySeatView &view, int first, int last) {
  // Rows of 42 with a drag handle as tall as the row: no vertical cell
  // padding, which would add to it.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(ImGui::GetStyle().CellPadding.x, 0));
  // The result is kept so that the style variable can be popped on both paths. EndTable must be
  // called only when BeginTable returned true, hence the early return.
  const bool shown = ImGui::BeginTable(id, 6);
  ImGui::PopStyleVar();
  if (!shown) return;
  ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
  ImGui::TableSetupColumn(t("Slot"), ImGuiTableColumnFlags_WidthFixed, 40);
  ImGui::TableSetupColumn(t(view.spectator_table ? "Spectator" : "Player"),
                          ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn(t("Status"), ImGuiTableColumnFlags_WidthFixed, 100);
  ImGui::TableSetupColumn(t("Latency"), ImGuiTableColumnFlags_WidthFixed, 72);
  ImGui::TableSetupColumn(t("Kick"), ImGuiTableColumnFlags_WidthFixed, 56);
  ImGui::TableHeadersRow();
  float pad = (42 - ImGui::GetTextLineHeight()) / 2;
  // The second test cuts the range to the seats that exist. Asked for rows 2 to 3 of a three-seat
  // room, the loop draws row 2 alone, and a room with two seats gets just the header.
  for (int row = first; row <= last && row < view.rows; row++) {
    const LobbyMember &p = view.seats[row];
    bool occupied = view.occupied[row];
    int position = view.base + row;
    // Every row uses the same widget names, so the position is pushed to tell them apart. Unlike
    // the row index it also differs between players and spectators.
    ImGui::PushID(position);
    ImGui::TableNextRow(0, 42);
    ImGui::TableSetColumnIndex(0);
    // The top of the row is remembered here, and each later cell sets its own height from it. The
    // Selectable below moves the cursor, so reading it later would give another value.
    float y = ImGui::GetCursorPosY();
    // It is never shown as selected and its result is ignored: it exists to give the row a
    // full-width item for drops. Allowing overlap lets the handle, the card icon and the kick
    // button on top of it still receive the mouse.
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                      ImVec2(0, 42));
    seat_move_cell(m, th, snap, view, row, y);
    ImGui::TableSetColumnIndex(1);
    ImGui::SetCursorPosY(y + pad);
    ImGui::Text("%s%d", view.prefix, row + 1);
    ImGui::TableSetColumnIndex(2);
    ImGui::SetCursorPosY(y + pad);
    if (occupied) {
      country_flag(th, p.country);
      emoji_text_unformatted(p.name);
      if (!p.is_self) np_player_menu(m, th, p.account_id, p.name, nullptr);
      // Positions count from 0, so position 1 is the seat labelled P2. The spectator test keeps
      // the icon out of the other table.
      if (!view.spectator_table && position == 1) card_icon(m, th, snap);
    } else {
      text_in(th->text_dim, view.spectator_table ? "Open seat" : "Open slot");
    }
    ImGui::TableSetColumnIndex(3);
    ImGui::SetCursorPosY(y + pad);
    NpSeatStatus st = np_seat_status(m, p, view.spectator_table);
    // A warning takes precedence over muted, and muted over the normal colour. The status text is
    // drawn for an empty row too; only its tooltip is held back for occupied ones.
    text_in(st.warn ? th->warn : (st.muted ? th->text_dim : th->ok), st.text);
    if (occupied) tooltip(st.tooltip.c_str());
    ImGui::TableSetColumnIndex(4);
    ImGui::SetCursorPosY(y + pad);
    // A dash stands in for an empty row, the player's own row and a latency below 0. A latency of
    // 0 is printed as a number.
    if (!occupied || p.is_self || p.latency_ms < 0)
      text_in(th->text_dim, "\xe2\x80\x94");
    else
      ImGui::Text("%d ms", p.latency_ms);
    ImGui::TableSetColumnIndex(5);
    // A button of 34 in a row of 42 leaves 4 above and below. The next line centres it across in
    // the same way: with 56 available it moves right by 11.
    ImGui::SetCursorPosY(y + 4);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (ImGui::GetContentRegionAvail().x - 34) / 2);
    kick_button(m, th, snap, view, row);
    ImGui::PopID();
  }
  ImGui::EndTable();
}

// The room's addresses: on a LAN the addresses to share (with how to open the
// port), otherwise the lobby server and the match relay.
void room_panel(LauncherModel *m, const LauncherTheme *th) {
  const VezodoLauncherCNetplayCallbacks *np = m->desc.netplay;
  void *ud = np->user_data;
  if (m->np_lobby_is_lan) {
    char address[64], port[16];
    np_split_endpoint(m->np_lobby_endpoint, address, port);
    np_fetch_public_address(m);
    // The widths are chosen so that the Port heading stands over its field: the address field
    // takes w - 104, the gap adds 8, and the port field starts at w - 96, which is also the
    // heading's offset.
    float w = ImGui::GetContentRegionAvail().x;
    text_in(th->text_dim, "LAN IP Address");
    ImGui::SameLine(w - 96);
    text_in(th->text_dim, "Port");
    copyable_readonly(th, "##lobby_ip", address, sizeof address, w - 104);
    ImGui::SameLine(0, 8);
    copyable_readonly(th, "##lobby_port", port, sizeof port, 96);
    ImGui::Spacing();
    text_in(th->text_dim, "Public IP Address");
    // The field gives up one frame height for the square "?" button and 8 for the gap before it,
    // so both fit on the line.
    copyable_readonly(th, "##lobby_public_ip", m->np_public_address, sizeof m->np_public_address,
                      w - ImGui::GetFrameHeight() - 8);
    ImGui::SameLine(0, 8);
    ImGui::Button("?", ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()));
    tooltip_wrapped(
        360,
        "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your "
        "router, forward the Port shown above (UDP) from the Public IP Address to this PC's LAN "
        "IP Address.\n2. Remote friends Join Direct with your Public IP and that Port.\n3. "
        "Players on your local network can keep using the LAN IP Address.\n\nRouter menus "
        "differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they "
        "connect.");
  } else {
    text_in(th->text_dim, "Lobby Server");
    char server[256];
    const char *s = np->lobby_server ? np->lobby_server(ud) : nullptr;
    // The name comes from the service if it supplies a non-empty one, then from the URL in the
    // model, and finally from a fixed phrase, so the field is never blank. It is copied because
    // the read-only field works on a buffer with a size.
    safe_copy(server, sizeof server,
              s && *s ? s : (m->np_lobby_url[0] ? m->np_lobby_url : "lobby server"));
    copyable_readonly(th, "##lobby_server", server, sizeof server, -1);
    note_np_item("np_lobby_server");
    // The relay lines appear only when the service has the callback, the callback reports success
    // and the text is not empty. The buffer belongs to the model, so its contents outlast the
    // frame.
    if (np->relay_status &&
        np->relay_status(ud, m->np_relay_status, int(sizeof m->np_relay_status)) &&
        m->np_relay_status[0]) {
      ImGui::Spacing();
      text_in(th->text_dim, "Match Relay");
      ImGui::TextWrapped("%s", m->np_relay_status);
    }
  }
}

// Lists the connection types the service offers. The choice is kept by the service as an id, not
// as an index into the list, so both passes below compare ids. Nothing is drawn if the list is
// empty or either reading callback is absent.
void connection_type_combo(const VezodoLauncherCNetplayCallbacks *np, void *ud) {
  int count = np->connection_type_count ? np->connection_type_count(ud) : 0;
  if (count > 0 && np->connection_type_get && np->connection_type) {
    int current = np->connection_type(ud);
    // The closed combo needs a label before its entries are drawn, so a first pass looks up the
    // current id. If no entry carries that id, this text stays as the preview.
    const char *preview = "Unsupported connection type";
    for (int i = 0; i < count; i++) {
      int id = 0;
      const char *label = np->connection_type_get(ud, i, &id);
      if (label && id == current) preview = label;
    }
    if (whole_label_combo(t("Connection type"), preview)) {
      for (int i = 0; i < count; i++) {
        int id = 0;
        const char *label = np->connection_type_get(ud, i, &id);
        if (!label) continue;
        ImGui::PushID(i);
        // The entry is drawn first and the setter tested after it, so a service without a setter
        // still shows its list but a click changes nothing.
        if (whole_label_selectable(label, "##type", id == current) && np->set_connection_type)
          np->set_connection_type(ud, id);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }
}

// A "?" button whose tooltip explains the setting before it.
void help_button(const char *id, const char *text) {
  ImGui::SameLine();
  // Callers pass ids such as "?##input_delay_help": ImGui shows the part before the double hash
  // and uses the whole string for the id, so several "?" buttons can share one window.
  ImGui::Button(id, ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()));
  tooltip_wrapped(360, text);
}

// Input delay and rollback prediction: automatic, or the frames typed in.
void input_delay_and_prediction(LauncherModel *m, const LauncherTheme *th) {
  text_in(th->text_dim, "Manual Input Delay");
  ImGui::SameLine();
  text_in(th->text_dim, "(frames)");
  // Checkbox edits a bool, so the model's flag goes through a local copy. That copy also drives
  // BeginDisabled below, which means that ticking the box unlocks the number in the same frame.
  bool manual = m->np_manual_delay;
  if (ImGui::Checkbox("##manual_input_delay", &manual)) m->np_manual_delay = manual;
  note_np_item("np_manual_delay");
  tooltip_wrapped(
      360,
      "Off (default): at match start the host sets input delay from the highest peer latency in "
      "the lobby.\n\nOn: use the frame value to the right for every player.");
  ImGui::SameLine();
  ImGui::BeginDisabled(!manual);
  ImGui::SetNextItemWidth(140);
  int delay = m->np_input_delay;
  // The field edits a copy, and the model is changed through np_lobby_set_input_delay rather than
  // written here. The next frame reads the model again, so the field shows whatever value that
  // call left there.
  if (ImGui::InputInt("##lobby_input_delay", &delay, 1)) np_lobby_set_input_delay(m, delay);
  note_np_item("np_input_delay");
  ImGui::EndDisabled();
  help_button("?##input_delay_help", kNpInputDelayHelp);
  // This outer block greys the whole prediction group, including its help button, while np_option
  // is zero. Disabled blocks nest in ImGui: the inner one for the number can add a lock but cannot
  // lift this one.
  ImGui::BeginDisabled(!m->np_option);
  text_in(th->text_dim, "Manual Input Prediction");
  ImGui::SameLine();
  text_in(th->text_dim, "(frames)");
  bool manual_p = m->np_manual_prediction;
  if (ImGui::Checkbox("##manual_input_prediction", &manual_p)) m->np_manual_prediction = manual_p;
  tooltip(
      "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: "
      "use the frame value to the right.\n\nLocked when Disable Rollback is on (delay-sync).");
  ImGui::SameLine();
  ImGui::BeginDisabled(!manual_p);
  ImGui::SetNextItemWidth(140);
  int pred = m->np_count_b;
  if (ImGui::InputInt("##lobby_input_prediction", &pred, 1)) np_lobby_set_prediction(m, pred);
  ImGui::EndDisabled();
  help_button("?##input_prediction_help", kNpPredictionHelp);
  ImGui::EndDisabled();
}

// One modal serves host and guests. The footer raises np_settings_open and draw_lobby calls this
// every frame; the title bar's close box and the Close button lower the flag again. A guest sees
// the same match settings greyed out.
void lobby_settings_modal(LauncherModel *m, const LauncherTheme *th, bool hosting) {
  const VezodoLauncherCNetplayCallbacks *np = m->desc.netplay;
  void *ud = np->user_data;
  modal_in_turn("Lobby Settings", m->np_settings_open);
  if (!m->np_settings_open) return;
  centred_modal("Lobby Settings", 520);
  bool open = true;
  if (!ImGui::BeginPopupModal("Lobby Settings", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    // BeginPopupModal returns false in two cases: the popup is not showing at the moment, or its
    // close box was just clicked. Only the click clears open, so the request flag survives when
    // the popup is merely waiting its turn.
    if (!open) m->np_settings_open = 0;
    return;
  }
  // Room panel.
  eyebrow(th, "ROOM");
  ImGui::Spacing();
  room_panel(m, th);
  vertical_gap(14);
  eyebrow(th, "MATCH SETTINGS");
  if (!hosting) {
    ImGui::SameLine();
    text_in(th->text_dim, " (set by the host)");
  }
  // The settings are read before the widgets below use them. The footer sets
  // g_lobby_settings_synced to 0 on each click of its Settings button, so that flag starts from
  // zero for a new opening.
  np_lobby_settings_read(m, hosting, &g_lobby_settings_synced);
  // The disabled block ends before the Close button, so a guest who cannot change anything can
  // still leave the modal.
  ImGui::BeginDisabled(!hosting);
  connection_type_combo(np, ud);
  input_delay_and_prediction(m, th);
  if (launcher_model_multitap_analog_available(m)) {
    // The service's value wins when it can report one; otherwise the launcher's own setting is
    // shown.
    bool analog =
        np->multitap_analog ? np->multitap_analog(ud) != 0 : m->settings.multitap_analog != 0;
    bool changed = ImGui::Checkbox(t("Multitap analog (hack)"), &analog);
    note_np_item("np_multitap_analog");
    tooltip(kNpMultitapAnalogTip);
    if (changed) {
      // The launcher's setting is written whether or not the service has a setter. Without one,
      // the fallback read above then shows the new value on the next frame.
      m->settings.multitap_analog = analog;
      if (np->set_multitap_analog) np->set_multitap_analog(ud, analog);
    }
  }
  ImGui::EndDisabled();
  bool close = ImGui::Button(t("Close"), ImVec2(120, 0));
  note_np_item("np_settings_close");
  if (close) {
    // Both steps are needed. Closing the popup alone would leave the flag set, and modal_in_turn
    // would be asked for the modal again on the next frame.
    m->np_settings_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// An enabled feature's options under it, with the mods page's editors.
void feature_options(LauncherModel *m, const VezodoLauncherCModProvider *p,
                     const VezodoLauncherCModFeature &f) {
  // The editors belong to the launcher and are reached through s_pickers. If that table, its
  // drawing hook or the provider's option getter is absent, the feature's options are left out
  // without a message.
  if (!p->feature_option_get || !s_pickers || !s_pickers->draw_feature_option) return;
  ImGui::Indent(24);
  for (int i = 0; i < f.option_count; i++) {
    VezodoLauncherCModOption o = {};
    if (p->feature_option_get(p->user_data, f.package_id, f.id, i, &o))
      s_pickers->draw_feature_option(m, f, o);
  }
  ImGui::Unindent(24);
}

// The host's list: every listed mod feature with its switch and, while it
// is on, its options.
void host_mod_picker(LauncherModel *m, const LauncherTheme *th) {
  // The provider is used without a test here: lobby_mods_modal does not call this function when
  // there is none.
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  const VezodoLauncherCNetplayCallbacks *np = m->desc.netplay;
  void *ud = np->user_data;
  wrapped_in(th->text_dim, "Everyone in this lobby runs the mods you pick here.", 520);
  ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), true);
  int listed = 0;
  int n = p->feature_count ? p->feature_count(p->user_data) : 0;
  for (int i = 0; i < n; i++) {
    VezodoLauncherCModFeature f = {};
    // A feature that cannot be read or is not listed is skipped, and its index is skipped with it.
    // The loop index stays the provider's own, so ids remain tied to the provider's list and not
    // to the visible rows.
    if (!p->feature_get || !p->feature_get(p->user_data, i, &f) ||
        !launcher_mod_feature_listed(p, &f))
      continue;
    listed++;
    ImGui::PushID(i);
    // The box starts from the provider's state on every frame. If feature_enable below reports
    // failure, the tick therefore falls back by itself on the next frame.
    bool on = f.enabled != 0;
    // A table that cannot switch a feature shows its state only.
    ImGui::BeginDisabled(!p->feature_enable);
    bool switched = ImGui::Checkbox("##en", &on);
    note_np_item("np_lobby_mod_switch");
    ImGui::EndDisabled();
    if (switched && p->feature_enable) {
      // The service is told that the plan changed only after the provider accepted the switch.
      // Missing resources are asked for only when turning a feature on, since turning it off needs
      // none.
      if (p->feature_enable(p->user_data, f.package_id, f.id, on)) {
        if (np->mod_plan_changed) np->mod_plan_changed(ud);
        if (on && s_pickers && s_pickers->prompt_missing_resources)
          s_pickers->prompt_missing_resources(m, f.package_id, f.id);
      } else {
        mod_note_error(m);
      }
    }
    ImGui::SameLine();
    if (f.needs_attention) {
      text_in(th->warn, "!");
      tooltip(f.status);
      ImGui::SameLine();
    }
    ImGui::TextUnformatted(f.name);
    if (f.package_name[0] || f.package_version[0]) {
      ImGui::SameLine();
      ImGui::PushStyleColor(ImGuiCol_Text, col(th->text_dim));
      // The package id takes the place of an empty package name. The line is left out only when
      // both the name and the version are empty.
      ImGui::Text("(%s %s)", f.package_name[0] ? f.package_name : f.package_id, f.package_version);
      ImGui::PopStyleColor();
    }
    // This reads the state fetched at the top of the loop, before the click was handled. Options
    // therefore appear or vanish one frame after the switch.
    if (f.enabled && f.option_count > 0) feature_options(m, p, f);
    ImGui::Separator();
    ImGui::PopID();
  }
  if (!listed)
    text_in(th->text_dim, launcher_mod_listed_feature_count(p) > 0
                              ? "No mods enabled \xe2\x80\x94 vanilla match."
                              : "No mod features installed.");
  ImGui::EndChild();
}

// A down arrow into a tray: in the text colour, the accent colour on a faint
// rounded accent square while hovered, or faded when nothing can be fetched.
void download_icon(const LauncherTheme *th, ImVec2 at, float side, bool enabled, bool hovered) {
  ImDrawList *dl = ImGui::GetWindowDrawList();
  if (hovered) dl->AddRectFilled(at, ImVec2(at.x + side, at.y + side), ucol(th->accent, 0.14f), 4);
  ImU32 c = !enabled ? ucol(th->text_dim, 0.45f) : ucol(hovered ? th->accent : th->text);
  // The shapes are measured in eighths of the side. At side 16 the unit is 2: the tray's floor
  // lies 12 down and spans 3 to 13 across, the shaft runs from 3 to 6 down at the centre, and the
  // arrowhead from 5 to 9.6.
  float x = at.x + side / 2, u = side / 8;
  float tray_y = at.y + side - 2 * u;
  dl->AddLine(ImVec2(at.x + 1.5f * u, tray_y - 2 * u), ImVec2(at.x + 1.5f * u, tray_y), c, 1.5f);
  dl->AddLine(ImVec2(at.x + 1.5f * u, tray_y), ImVec2(at.x + side - 1.5f * u, tray_y), c, 1.5f);
  dl->AddLine(ImVec2(at.x + side - 1.5f * u, tray_y),
              ImVec2(at.x + side - 1.5f * u, tray_y - 2 * u), c, 1.5f);
  dl->AddLine(ImVec2(x, at.y + 1.5f * u), ImVec2(x, tray_y - 3 * u), c, 1.5f);
  dl->AddTriangleFilled(ImVec2(x - 2 * u, tray_y - 3.5f * u), ImVec2(x + 2 * u, tray_y - 3.5f * u),
                        ImVec2(x, tray_y - 1.2f * u), c);
}

// One mod of the host's plan as a guest sees it: whether it is here, its
// download button or progress, and what the host runs of it.
void guest_plan_row(LauncherModel *m, const LauncherTheme *th, int i, const ModPlanRow &r,
                    bool supported) {
  const VezodoLauncherCNetplayCallbacks *np = m->desc.netplay;
  void *ud = np->user_data;
  text_in(r.installed ? th->ok : th->warn, r.installed ? "OK" : "--");
  ImGui::SameLine();
  ImGui::TextUnformatted(r.name);
  ImGui::SameLine();
  // The value has several meanings: 0 to 99 is a running download, -2 is a failed one, and -1 is
  // used when the service has no such callback. Values outside 0 to 99 lead to the download button
  // further down.
  int row_progress = np->mod_download_progress ? np->mod_download_progress(ud, i) : -1;
  // The order matters: a failed download hides the service's status, and a status hides the
  // general wording. An installed mod without a status gets no detail at all, so its line has no
  // dash.
  const char *detail = row_progress == -2 ? "download failed"
                       : r.status[0]      ? r.status
                       : r.installed      ? ""
                                          : "not installed";
  ImGui::PushStyleColor(ImGuiCol_Text, col(th->text_dim));
  ImGui::Text("%s%s%s%s", r.version, detail[0] ? " \xe2\x80\x94 " : "", detail,
              r.built_in ? "  [built-in]" : "");
  ImGui::PopStyleColor();
  float side = ImGui::GetTextLineHeight() + 4;
  // The offset places the control against the right edge of the content area, whatever the length
  // of the text before it. The bar and the button use the same side, so switching between them
  // moves nothing.
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - side);
  // While this row is downloading, the bar replaces the button, so the same mod cannot be
  // requested again from here.
  if (row_progress >= 0 && row_progress <= 99) {
    ImGui::ProgressBar(row_progress / 100.0f, ImVec2(side, side), "");
    char tip[48];
    snprintf(tip, sizeof tip, "Downloading\xe2\x80\xa6 %d%%", row_progress);
    tooltip(tip);
  } else {
    ImVec2 at = ImGui::GetCursorScreenPos();
    bool clicked = ImGui::InvisibleButton("##get", ImVec2(side, side));
    bool hovered = supported && ImGui::IsItemHovered();
    // The index is the row's place in the host's plan, not its place on screen. A click here is
    // only a request; guest_mod_plan shows the question that follows while the download is
    // pending.
    if (clicked && supported) np_mods_request_download(m, i);
    download_icon(th, at, side, supported, hovered);
    char tip[256];
    if (!supported)
      snprintf(tip, sizeof tip, "%s %s cannot be downloaded from the host in this build", r.name,
               r.version);
    else if (r.installed)
      snprintf(tip, sizeof tip,
               "Get %s %s from the host again (replaces your copy \xe2\x80\x94 use this if the "
               "mod is not working)",
               r.name, r.version);
    else
      snprintf(tip, sizeof tip, "Download %s %s from the host", r.name, r.version);
    tooltip(tip);
  }
  if (r.host_runs[0]) {
    const char *line = r.host_runs;
    while (*line) {
      const char *end = strchr(line, '\n');
      // The text is split at line breaks without being changed: the length limits what is printed.
      // For "a\nbc" the first pass prints 1 character and advances 2, the second prints 2 and
      // stops at the terminator. The line break is skipped only if there was one, which keeps the
      // pointer from passing the end.
      int len = end ? int(end - line) : int(strlen(line));
      ImGui::Indent(24);
      ImGui::PushStyleColor(ImGuiCol_Text, col(th->text_dim));
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
      ImGui::Text("host runs: %.*s", len, line);
      ImGui::PopTextWrapPos();
      ImGui::PopStyleColor();
      ImGui::Unindent(24);
      line += len + (end ? 1 : 0);
    }
  }
}

// What a guest missing some mods can do: download them (or why not), and the
// last transfer's failure.
void guest_downloads(LauncherModel *m, const LauncherTheme *th, int unavailable, bool other_dump,
                     bool supported, int progress) {
  const VezodoLauncherCNetplayCallbacks *np = m->desc.netplay;
  void *ud = np->user_data;
  char line[200];
  snprintf(line, sizeof line, "%d mod(s) unavailable. The match cannot start until they are.",
           unavailable);
  text_in(th->warn, line);
  if (other_dump) {
    edge_wrapped_in(th->warn,
                    "One or more mods target a different dump of this game than yours. "
                    "Downloading will not help \xe2\x80\x94 the host and you need the same disc "
                    "image.");
    note_np_item("np_mods_other_dump_note");
  }
  if (supported) {
    char note[320];
    snprintf(note, sizeof note,
             "Download All fetches the %d missing mod(s) one after another; the arrow beside "
             "a row fetches just that one. Downloading runs the host's code on your machine "
             "\xe2\x80\x94 only accept mods from a host you trust.",
             unavailable);
    edge_wrapped_in(th->text_dim, note);
    note_np_item("np_mods_download_note");
    // From 0 to 99 a bar and Cancel take the place of the download button. Any other value,
    // including the -1 used when no progress is reported, brings the button back.
    if (progress >= 0 && progress <= 99) {
      ImGui::ProgressBar(progress / 100.0f, ImVec2(320, 0));
      ImGui::SameLine();
      if (ImGui::Button(t("Cancel"), ImVec2(100, 0)) && np->cancel_mod_downloads)
        np->cancel_mod_downloads(ud);
    } else if (ImGui::Button(t(unavailable == 1 ? "Download" : "Download All"), ImVec2(200, 0))) {
      // Here -1 stands for all missing mods, whereas guest_plan_row passes the index of a single
      // one. With just one missing, the label reads "Download" but the request is the same.
      np_mods_request_download(m, -1);
    }
  } else {
    edge_wrapped_in(th->text_dim,
                    "This build cannot download mods from the host yet. Install them yourself to "
                    "play. You can stay in the lobby \xe2\x80\x94 the match simply will not "
                    "start until every player has them.");
    note_np_item("np_mods_download_note");
  }
  char err[256] = "";
  // The buffer starts empty, and both a true result and some text are required, so a service that
  // reports a failure without words adds no line.
  if (np->mod_transfer_error && np->mod_transfer_error(ud, err, int(sizeof err)) && err[0]) {
    char line2[300];
    snprintf(line2, sizeof line2, "Transfer failed: %s", err);
    text_in(th->warn, line2);
  }
}

// The guest's view of the host's plan, the downloads and the install question.
void guest_mod_plan(LauncherModel *m, const LauncherTheme *th) {
  const VezodoLauncherCNetplayCallbacks *np = m->desc.netplay;
  void *ud = np->user_data;
  wrapped_in(th->text_dim,
             "The host picks this lobby's mods. You will run this set when the match starts.", 520);
  // Absent callbacks have fixed meanings: no rows, nothing unavailable and no transfer running.
  // Downloads are the exception: a service that does not answer the question is taken to support
  // them.
  int rows = np->mod_plan_count ? np->mod_plan_count(ud) : 0;
  int unavailable = np->mods_unavailable ? np->mods_unavailable(ud) : 0;
  int progress = np->mod_downloads_progress ? np->mod_downloads_progress(ud) : -1;
  bool supported = !np->mod_downloads_supported || np->mod_downloads_supported(ud);
  bool other_dump = false;
  ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), true);
  int fetched = 0;
  for (int i = 0; i < rows; i++) {
    ModPlanRow r = {};
    if (!np->mod_plan_get || !np->mod_plan_get(ud, i, &r)) continue;
    // The strings were filled in by the service, so the last byte of each array is set to zero
    // before they are read as C strings. These indices must follow the array sizes in ModPlanRow.
    r.name[63] = r.version[31] = r.status[95] = r.host_runs[191] = 0;
    fetched++;
    if (!np_plan_row_listed(m, r)) continue;
    // The warning about another dump hangs on the word "image" in the status of a mod that is not
    // installed. Rewording that status in the service would switch the warning off without any
    // error here.
    if (!r.installed && strstr(r.status, "image")) other_dump = true;
    ImGui::PushID(i);
    guest_plan_row(m, th, i, r, supported);
    note_np_item("np_plan_row");
    ImGui::Separator();
    ImGui::PopID();
  }
  // Rows the launcher conceals still count: the host did enable those mods.
  if (!fetched)
    text_in(th->text_dim, "The host has not enabled any mods \xe2\x80\x94 vanilla match.");
  ImGui::EndChild();
  // The count comes from the service, not from the rows drawn above, so the list may look complete
  // while the download section still appears.
  if (unavailable > 0) {
    guest_downloads(m, th, unavailable, other_dump, supported, progress);
  } else if (fetched) {
    text_in(th->ok, "You have every mod this lobby needs.");
    note_np_item("np_mods_all_here");
  }
  // The player confirms before the service fetches and installs anything.
  if (np_mods_download_pending(m)) {
    ImGui::Separator();
    std::string q = np_mods_download_question(m);
    // The question stays up as long as the service call reports it pending, and the two buttons
    // are the only answers offered. The string lives until the end of this block, so the pointer
    // into it holds while the text is drawn.
    wrapped_in(th->warn, q.c_str(), 520);
    if (ImGui::Button(t("Install##np_mod_install"), ImVec2(120, 0)))
      np_mods_answer_download(m, true);
    ImGui::SameLine();
    if (ImGui::Button(t("Don't install##np_mod_refuse"), ImVec2(140, 0)))
      np_mods_answer_download(m, false);
  }
}

// The built-in file browser is a modal of the launcher window's own: the
// room's popups wait while it is open and come back after it.
bool browser_open() {
  // Without the hook the answer is false, so the popups that ask here do not wait for a browser.
  return s_pickers && s_pickers->browser_open && s_pickers->browser_open();
}

// Shows the host's switches or the guest's view of the plan in one frame, depending on hosting.
// np_mods_open remains set while the modal steps aside, and that is what brings it back; only the
// close box and the Close button clear it.
void lobby_mods_modal(LauncherModel *m, const LauncherTheme *th, bool hosting) {
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  // Steps aside while the launcher's file browser is open.
  const bool asked = p && m->np_mods_open && !browser_open();
  modal_in_turn("Lobby Mods", asked);
  if (!asked) return;
  centred_modal("Lobby Mods", 0);
  bool open = true;
  if (!ImGui::BeginPopupModal("Lobby Mods", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    if (!open) m->np_mods_open = 0;
    return;
  }
  if (hosting) {
    host_mod_picker(m, th);
  } else {
    guest_mod_plan(m, th);
  }
  if (m->status_text[0]) wrapped_in(th->warn, m->status_text, 520);
  ImGui::Spacing();
  if (ImGui::Button(t("Close"), ImVec2(120, 0))) {
    m->np_mods_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Lists the mod files this player still has to select. The list is rebuilt on every call, while
// s_lobby_files_seen and s_lobby_files_open carry the popup's state from frame to frame.
// draw_lobby calls this only when the mods modal is closed and the game itself can launch.
void mod_files_popup(LauncherModel *m, const LauncherTheme *th, bool hosting) {
  auto files = lobby_local_missing_files(m, m->desc.netplay);
  // The update stands on the left of the && on purpose: it then runs on every call, also while the
  // file browser is open. With the operands swapped, changes in the list would go unseen during
  // that time.
  const bool asked =
      np_files_popup_update(files, &s_lobby_files_seen, &s_lobby_files_open) && !browser_open();
  modal_in_turn("Mod files needed", asked);
  if (!asked) return;
  centred_modal("Mod files needed", 0);
  bool open = true;
  if (!ImGui::BeginPopupModal("Mod files needed", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    // Closing the popup, here or with Later, lowers only the open flag. The remembered list is
    // left alone for np_files_popup_update to compare with the next one.
    if (!open) s_lobby_files_open = false;
    return;
  }
  wrapped_in(th->text,
             hosting ? "Mods enabled for this lobby use files from your own copy of other "
                       "games. Select them before you start the match."
                     : "The host enabled mods that use files from your own copy of other "
                       "games. Select them so the match can start.",
             520);
  for (const LobbyMissingFile &f : files) {
    // The id is built from what the file belongs to instead of its index. Entries can leave the
    // list as files are chosen, and with an index the remaining buttons would change identity.
    ImGui::PushID((f.package_id + "/" + f.feature_id + "/" + f.resource.id).c_str());
    ImGui::Separator();
    ImGui::TextUnformatted(f.resource.label);
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, col(th->text_dim));
    ImGui::Text("(%s)", f.mod_name.c_str());
    ImGui::PopStyleColor();
    if (f.resource.description[0]) text_in(th->text_dim, f.resource.description);
    text_in(th->warn, f.resource.status[0] ? f.resource.status : "Not selected");
    bool pick = ImGui::Button(t(f.resource.path[0] ? "Change file" : "Select file"));
    note_np_item("np_mod_file_pick");
    // The resource is part of this frame's list and is gone when the function returns, so the
    // pointer is good only for the duration of the call.
    if (pick && s_pickers && s_pickers->pick_resource)
      s_pickers->pick_resource(m, f.package_id.c_str(), f.feature_id.c_str(), &f.resource);
    ImGui::PopID();
  }
  ImGui::Separator();
  if (ImGui::Button(t("Later"), ImVec2(120, 0))) {
    s_lobby_files_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace

// The players' seats (one table per linked console, or one), the card and
// spectators' tables and the notes under them.
void lobby_seat_tables(LauncherModel *m, const LauncherTheme *th, const LobbySnapshot &snap) {
  // The players' view starts at position 0, so row and position are the same number here; the
  // spectators' view further down starts at spectator_base.
  LobbySeatView players = {snap.seats, snap.seat_occupied, snap.seat_count, 0, false, "P"};
  if (snap.linked_consoles) {
    text_in(th->accent, "PSX-Link lobby");
    ImGui::SameLine(0, 0);
    text_in(th->text_dim, " \xe2\x80\x94 two linked consoles, 2 players each");
    ImGui::TextUnformatted(t("Console A \xe2\x80\x94 Players 1 & 2"));
    seat_table(m, th, "lobby_players_a", snap, players, 0, 1);
    ImGui::Spacing();
    ImGui::TextUnformatted(t("Console B \xe2\x80\x94 Players 3 & 4"));
    seat_table(m, th, "lobby_players_b", snap, players, 2, 3);
    // Console B counts as empty in three cases: there are fewer than 3 seats, there are exactly 3
    // and the third is free, or both the third and fourth are free. The test for exactly 3 comes
    // before the fourth entry is looked at, so that entry is not consulted in a three-seat room.
    if (snap.seat_count < 3 ||
        (!snap.seat_occupied[2] && (snap.seat_count == 3 || !snap.seat_occupied[3])))
      text_in(th->text_dim,
              "Console B is empty \xe2\x80\x94 the match will start as a standard 2-player race.");
  } else {
    if (snap.spectator_slots > 0) text_in(th->text_dim, "Players");
    seat_table(m, th, "lobby_players", snap, players, 0, snap.seat_count - 1);
  }
  std::string card_note = np_lobby_card_note(m, snap);
  if (!card_note.empty())
    wrapped_in(th->text_dim, card_note.c_str(), ImGui::GetContentRegionAvail().x);
  if (snap.spectator_slots > 0) {
    ImGui::Spacing();
    text_in(th->text_dim, "Spectators");
    LobbySeatView watchers = {snap.spectators,
                              snap.spectator_occupied,
                              snap.spectator_slots,
                              snap.spectator_base,
                              true,
                              "S"};
    seat_table(m, th, "lobby_spectators", snap, watchers, 0, snap.spectator_slots - 1);
    // The note is tied to the host being among the spectators and is worded for whoever reads it.
    // Occupancy is tested first, so an unoccupied entry cannot trigger it.
    for (int i = 0; i < snap.spectator_slots; i++)
      if (snap.spectator_occupied[i] && snap.spectators[i].is_host)
        wrapped_in(th->text_dim,
                   snap.is_host ? "You are hosting from the spectator table: you keep save states "
                                  "and the host controls; your controller is not in the game."
                                : "The host is spectating and still runs the match.",
                   ImGui::GetContentRegionAvail().x);
  }
  NpBiosNote bios = np_lobby_bios_note(m, snap);
  if (bios.text)
    wrapped_in(bios.warn ? th->warn : th->ok, bios.text, ImGui::GetContentRegionAvail().x);
}

// Where a seat swap stands, a pause on seat requests and how to move players.
void lobby_swap_notes(LauncherModel *m, const LauncherTheme *th, const LobbySnapshot &snap,
                      double t_now) {
  const VezodoLauncherCNetplayCallbacks *np = m->desc.netplay;
  void *ud = np->user_data;
  int swap = np->swap_state ? np->swap_state(ud) : 0;
  // State 1 is a request waiting for an answer and -1 a refusal, which stays on screen until the
  // player presses OK. State 2 is dismissed at once without a message. Any other value draws
  // nothing.
  if (swap == 1) {
    text_in(th->text_dim, "Waiting for the other player to accept the seat swap\xe2\x80\xa6");
  } else if (swap == -1) {
    text_in(th->warn, "That player kept their seat.");
    ImGui::SameLine();
    if (ImGui::SmallButton("OK##swapres") && np->dismiss_swap_result) np->dismiss_swap_result(ud);
  } else if (swap == 2 && np->dismiss_swap_result) {
    np->dismiss_swap_result(ud);
  }
  if (t_now < s_swap_decline_until) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(th->text_dim));
    // The remaining time is cut to whole seconds and one is added, so 4.3 seconds read as 5 and
    // the last fraction of a second reads as 1, not 0.
    ImGui::Text("Declining seat requests for another %d s.", int(s_swap_decline_until - t_now) + 1);
    ImGui::PopStyleColor();
  }
  if (snap.is_host && (np->move_member || np->kick_member)) {
    ImGui::Spacing();
    text_in(th->text_dim, snap.spectator_slots > 0
                              ? "Drag a row to move a player; drag between the tables to move "
                                "somebody in or out of play."
                              : "Drag a row to move a player to another seat.");
  }
}

// Chat needs sending, counting and reading together; if one of the callbacks is absent, a short
// notice replaces the panel. The input text, the seen marker and the refocus flag live in the
// model, so they persist between frames.
void lobby_chat(LauncherModel *m, const LauncherTheme *th) {
  const VezodoLauncherCNetplayCallbacks *np = m->desc.netplay;
  if (np->lobby_chat_send && np->lobby_chat_count && np->lobby_chat_get) {
    draw_chat_panel(m, th, np_lobby_chat_io(m), "lobby_chat", "CHAT",
                    "Say hello \xe2\x80\x94 everyone in the room sees this.",
                    "Message the lobby\xe2\x80\xa6", "Chat is not available in this room.",
                    m->np_lobby_chat_input, int(sizeof m->np_lobby_chat_input),
                    &m->np_lobby_chat_seen, &m->np_lobby_chat_refocus);
  } else {
    eyebrow(th, "CHAT");
    wrapped_in(th->text_dim, "This build does not have lobby chat.", 340);
  }
}

// Another player asks for this player's seat.
void swap_request_modal(LauncherModel *m, const LauncherTheme *th, const LobbySnapshot &snap,
                        double t_now) {
  const VezodoLauncherCNetplayCallbacks *np = m->desc.netplay;
  void *ud = np->user_data;
  // np_swap_request_arrived runs on every frame and receives the same deadline that
  // lobby_swap_notes counts down. Its answer decides whether the popup is opened.
  open_modal_in_turn("Swap seats?", np_swap_request_arrived(m, t_now, &s_swap_decline_until));
  centred_modal("Swap seats?", 0);
  // No close flag is passed, so the title bar has no close box and the player is offered just the
  // two answers.
  if (ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    char name[64] = "";
    // The preset values cover a service that fills in nothing: an empty name becomes "Another
    // player", and -1 leaves out the line about the seat.
    i32 position = -1;
    if (np->incoming_swap) np->incoming_swap(ud, name, sizeof name, &position);
    ImGui::Text("%s wants to swap seats with you.",
                name[0] ? emoji_display_string(name).c_str() : "Another player");
    if (position >= 0) {
      ImGui::PushStyleColor(ImGuiCol_Text, col(th->text_dim));
      // Positions from spectator_base upward belong to spectators. With a base of 4, position 1
      // reads as P2 and position 5 as S2; in a room without spectator slots every position is a
      // player's.
      if (snap.spectator_slots <= 0 || position < snap.spectator_base)
        ImGui::Text("They are in P%d; you would move there.", position + 1);
      else
        ImGui::Text(
            "They are watching from S%d; you would move there and they would take your "
            "seat.",
            position - snap.spectator_base + 1);
      ImGui::PopStyleColor();
    }
    bool swap = ImGui::Button(t("Swap"), ImVec2(120, 0));
    note_np_item("np_swap_accept");
    if (swap) {
      if (np->answer_swap) np->answer_swap(ud, 1);
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(t("Keep my seat"), ImVec2(140, 0))) {
      // Refusing also passes the decline deadline along, which accepting does not. The time is
      // read again here instead of using the frame's t_now.
      np_swap_keep_seat(m, now(), &s_swap_decline_until);
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
}

// The player has no copy of the game the match runs: asks for it.
void rom_needed_modal(LauncherModel *m, const LauncherTheme *th, const LobbySnapshot &snap) {
  // Dismissed, no longer needed, or stepping aside for the launcher's file
  // browser (it comes back after a cancel).
  if (!np_lobby_rom_prompt(m, snap) || browser_open()) {
    close_modal_not_asked("Game ROM needed");
    return;
  }
  // The prompt is not requested while the settings or mods modal is open, so it does not compete
  // with something the player opened on purpose.
  open_modal_in_turn("Game ROM needed", !m->np_settings_open && !m->np_mods_open);
  centred_modal("Game ROM needed", 0);
  if (ImGui::BeginPopupModal("Game ROM needed", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    const char *title = m->title[0] ? m->title : "this game";
    char line[400];
    snprintf(line, sizeof line,
             "Every player runs the match from their own copy of %s. Select your %s so the match "
             "can start.",
             title, np_media_noun(m));
    wrapped_in(th->text, line, 520);
    if (m->rom_rejected && m->rom_rejected_name[0]) {
      // The buffer is reused, which works because wrapped_in has already drawn the first message
      // by this point.
      snprintf(line, sizeof line, "%s is not a recognized copy of %s.", m->rom_rejected_name,
               title);
      wrapped_in(th->warn, line, 520);
    }
    char select[64];
    snprintf(select, sizeof select, "Select %s\xe2\x80\xa6", np_media_noun(m));
    bool pick = ImGui::Button(select, ImVec2(180, 0));
    note_np_item("np_rom_select");
    // Choosing a file does not close the popup here. Once the browser is open, the test at the top
    // of this function closes it on the next frame.
    if (pick && s_pickers && s_pickers->pick_game_rom) s_pickers->pick_game_rom(m);
    ImGui::SameLine();
    if (ImGui::Button(t("Later"), ImVec2(120, 0))) {
      np_lobby_rom_later();
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
}

// Runs one frame of the lobby room. The service is polled and the launch attempted before anything
// is drawn; then a single snapshot feeds the seats, the notes and the modals, so they agree with
// each other. The modals come last, outside the two child windows.
void draw_lobby(LauncherModel *m, const LauncherTheme *th) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  void *ud = np->user_data;
  display_combo(m);
  // Polling comes before the error, readiness, launch and membership checks below, so they see
  // what arrived in this frame.
  if (np->poll) np->poll(ud);
  np_ingest_last_error(m, np);
  np_lobby_send_card_mode(m);
  bool can_launch = launcher_model_can_launch(m);
  // Readiness is reported again on every frame, so choosing or losing a usable game reaches the
  // service without a separate event.
  if (np->set_local_ready) np->set_local_ready(ud, can_launch);
  if (np->launch_ready && np->launch_ready(ud)) np_try_launch(m);
  // A service that cannot say whether it is in a lobby counts as being in one only on a LAN.
  bool in = np->in_lobby ? np->in_lobby(ud) != 0 : m->np_lobby_is_lan != 0;
  if (!in) {
    text_in(th->text_dim, "Leaving lobby\xe2\x80\xa6");
    return;
  }
  LobbySnapshot snap;
  np_lobby_snapshot(m, np, &snap);
  ImVec2 avail = ImGui::GetContentRegionAvail();
  // The limit matches the two-column layout: 400 is set aside for the side panel of 380 and a gap
  // of 20, so at exactly 920 the seats still get 520.
  bool wide = avail.x >= 920;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // Narrow, the seats column is as tall as what it held (measured at its end,
  // used the next frame), so the side panel stands right under it.
  float seats_height = wide ? avail.y : (s_lobby_seats_height > 1 ? s_lobby_seats_height : 1);
  ImGui::BeginChild("lobby_seats", ImVec2(wide ? avail.x - 400 : avail.x, seats_height), false,
                    wide ? 0 : ImGuiWindowFlags_NoScrollbar);
  eyebrow(th, "PLAYERS");
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, col(th->text_dim));
  ImGui::Text("  %d / %d seated", snap.seated, snap.seat_count);
  ImGui::PopStyleColor();
  if (m->np_status[0]) wrapped_in(th->warn, m->np_status, ImGui::GetContentRegionAvail().x);
  ImGui::Spacing();
  lobby_seat_tables(m, th, snap);
  double t_now = now();
  lobby_swap_notes(m, th, snap, t_now);
  // The cursor stands one item spacing below the last item, so that spacing is taken off. The
  // reading must come before EndChild, because afterwards the cursor is the outer window's.
  if (!wide) s_lobby_seats_height = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
  ImGui::EndChild();
  if (wide) {
    ImGui::SameLine(0, 20);
  } else {
    vertical_gap(12);
  }
  ImGui::BeginChild("lobby_side", ImVec2(wide ? 380 : avail.x, wide ? avail.y : 320), false);
  lobby_chat(m, th);
  ImGui::EndChild();
  // The transparent child background is dropped before the modals, whose own scrolling lists are
  // child windows and would otherwise take it on.
  ImGui::PopStyleColor();

  lobby_settings_modal(m, th, snap.is_host);

  swap_request_modal(m, th, snap, t_now);

  rom_needed_modal(m, th, snap);
  lobby_mods_modal(m, th, snap.is_host);
  // The game itself comes before the mods' files: this popup waits until the player can launch and
  // the mods modal is closed. Skipping the call leaves s_lobby_files_open as it was, so a pending
  // list can return later.
  if (!m->np_mods_open && can_launch)
    mod_files_popup(m, th, snap.is_host);
  else
    close_modal_not_asked("Mod files needed");
}

namespace {

// The footer's 210 x 46 call to action: the launcher's glowing button, or a
// plain one in the accent colour without it.
bool call_to_action(const LauncherTheme *th, const char *id, const char *label, bool enabled) {
  if (s_pickers && s_pickers->call_to_action)
    return s_pickers->call_to_action(id, label, 210, 46, enabled);
  ImGui::PushStyleColor(ImGuiCol_Button, col(th->accent));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(th->accent_deep));
  ImGui::PushStyleColor(ImGuiCol_Text, col(th->on_accent));
  ImGui::BeginDisabled(!enabled);
  // The id is appended to the visible label because ImGui takes both in one string: "PLAY" and
  // "##lobby_play" show as PLAY and stay unique.
  bool pressed = ImGui::Button((std::string(label) + id).c_str(), ImVec2(210, 46));
  ImGui::EndDisabled();
  ImGui::PopStyleColor(3);
  return pressed;
}

}  // namespace

// Draws the row of buttons at fixed offsets and takes a snapshot of its own, apart from
// draw_lobby. Settings and Mods only raise flags in the model; the modals themselves are drawn by
// draw_lobby. From x the buttons span 0 to 150, 160 to 290 and 300 to 430, and the last one is set
// against the right edge.
void draw_lobby_footer(LauncherModel *m, const LauncherTheme *th, float x, float y, float height,
                       float width) {
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  LobbySnapshot snap;
  np_lobby_snapshot(m, np, &snap);
  ImGui::SetCursorPos(ImVec2(x, y));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  if (ImGui::Button(t("Leave Lobby"), ImVec2(150, 46))) np_lobby_leave(m);
  note_np_item("np_leave");
  ImGui::PopStyleColor(4);
  ImGui::SetCursorPos(ImVec2(x + 160, y));
  if (ImGui::Button(t(snap.is_host ? "Settings" : "Room Info"), ImVec2(130, 46))) {
    g_lobby_settings_synced = 0;
    m->np_settings_open = 1;
  }
  note_np_item("np_lobby_settings");
  tooltip(snap.is_host ? "Room address, match settings, and the mod plan"
                       : "Room address and the settings the host chose");
  if (m->desc.mod_provider) {
    ImGui::SetCursorPos(ImVec2(x + 300, y));
    if (ImGui::Button(t(snap.is_host ? "Mods" : "View Mods"), ImVec2(130, 46))) m->np_mods_open = 1;
    note_np_item("np_lobby_mods");
    tooltip(snap.is_host ? "Pick the mods everyone in this lobby will run"
                         : "See the mods the host has enabled for this lobby");
  }
  ImGui::SetCursorPos(ImVec2(x + width - 210, y));
  if (snap.is_host) {
    // A null blocker means that the match can start. Otherwise the same text disables the button
    // and explains why in the tooltip.
    const char *blocker = np_lobby_play_blocker(snap);
    if (call_to_action(th, "##lobby_play", t("PLAY"), !blocker)) np_lobby_start(m);
    note_np_item("np_lobby_play");
    tooltip(blocker);
  } else if (snap.cannot_launch) {
    // This branch is for guests only, as the host was handled above. It gives a guest without a
    // usable copy a way to choose one after dismissing the popup.
    char label[64];
    snprintf(label, sizeof label, "Select %s\xe2\x80\xa6", np_media_noun(m));
    if (call_to_action(th, "##lobby_select_rom", label, true) && s_pickers &&
        s_pickers->pick_game_rom)
      s_pickers->pick_game_rom(m);
    note_np_item("np_footer_select_rom");
    tooltip("The match cannot start until you select your copy of the game.");
  } else {
    ImGui::SetCursorPosY(y + (height > 46 ? 46 : height) / 2 - ImGui::GetTextLineHeight() / 2);
    text_in(th->text_dim, "Waiting for the host to start\xe2\x80\xa6");
  }
}

// ---- Automatch and report ----

void draw_netplay_automatch_modal(LauncherModel *m, const LauncherTheme *th) {
  // Two modals share this function: the choice of a queue and the offer of a match. The second is
  // checked even when the first is not showing, since an offer can arrive after the queue list has
  // closed.
  const VezodoLauncherCNetplayCallbacks *np = np_service(m);
  if (!np) return;
  void *ud = np->user_data;
  modal_in_turn("Automatch", m->np_automatch_open);
  centred_modal("Automatch", 0);
  if (ImGui::BeginPopupModal("Automatch", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    wrapped_in(th->text,
               "Pick a queue. The server owns these settings for the whole match -- both players "
               "agreed to them by queueing here, so neither side can change them once a pair is "
               "found.",
               460);
    ImGui::Spacing();
    int n = np->automatch_queue_count ? np->automatch_queue_count(ud) : 0;
    if (n == 0) text_in(th->warn, "This server has no automatch queues.");
    for (int i = 0; n > 0 && np->automatch_queue_get && i < n; i++) {
      AutomatchQueue q = {};
      if (!np->automatch_queue_get(ud, i, &q)) continue;
      // As with the plan rows, the last byte of each string from the service is zeroed before use,
      // so the indices depend on the array sizes in AutomatchQueue.
      q.id[47] = q.name[63] = q.description[127] = q.release[47] = 0;
      ImGui::PushID(i);
      // A queue without a name shows its id instead. The id is also what np_automatch_pick
      // receives, so the displayed name has no influence on the choice.
      const bool pick = whole_label_button(q.name[0] ? q.name : q.id, "##queue", ImVec2(280, 34));
      char item[32];
      snprintf(item, sizeof item, "np_automatch_queue%d", i);
      note_np_item(item);
      if (pick) {
        np_automatch_pick(m, q.id);
        ImGui::CloseCurrentPopup();
      }
      if (q.description[0]) text_in(th->text_dim, q.description);
      if (q.release[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(th->text_dim));
        ImGui::Text("Release %s", q.release);
        ImGui::PopStyleColor();
      }
      ImGui::Spacing();
      ImGui::PopID();
    }
    if (ImGui::Button(t("Cancel"), ImVec2(120, 0))) {
      m->np_automatch_open = 0;
      ImGui::CloseCurrentPopup();
    }
    note_np_item("np_automatch_cancel");
    ImGui::EndPopup();
  }
  // The update runs on every frame and its result alone decides whether the offer is shown.
  const bool found = np_match_found_update(m);
  modal_in_turn("Match found", found);
  if (!found) return;
  centred_modal("Match found", 0);
  if (!ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  int state = np->automatch_state(ud);
  MatchOffer o = {};
  bool have = np->match_offer_get && np->match_offer_get(ud, &o);
  // The strings are terminated even when no offer could be read; the struct was zeroed, so this
  // changes nothing in that case.
  o.opponent[63] = o.handle[63] = o.queue[63] = 0;
  if (have) {
    country_flag(th, o.country);
    emoji_text_unformatted(o.opponent[0] ? o.opponent : "Opponent");
    ImGui::PushStyleColor(ImGuiCol_Text, col(th->text_dim));
    if (o.handle[0]) ImGui::Text("@%s", o.handle);
    ImGui::Spacing();
    if (o.queue[0]) ImGui::Text("Queue: %s", o.queue);
    if (o.latency_ms < 0)
      ImGui::TextUnformatted("Estimated latency: unknown");
    else
      ImGui::Text("Estimated latency: ~%d ms", o.latency_ms);
    ImGui::PopStyleColor();
  } else {
    ImGui::TextUnformatted(t("An opponent is ready."));
  }
  ImGui::Spacing();
  // State 3 is the wait after this player has accepted, so the answer buttons and the countdown
  // give way to a notice.
  if (state == 3) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(th->link));
    ImGui::Text("Waiting for %s to accept...",
                have && o.opponent[0] ? o.opponent : "the other player");
    ImGui::PopStyleColor();
    ImGui::Spacing();
    text_in(th->text_dim, "If they decline you go back to the front of the queue, not the back.");
  } else {
    if (have) {
      ImGui::PushStyleColor(ImGuiCol_Text,
                            col(np_countdown_warns(o.seconds_left) ? th->warn : th->text));
      ImGui::Text("Auto-declines in %ds", o.seconds_left);
      ImGui::PopStyleColor();
    }
    // Neither answer closes the popup here. It disappears when np_match_found_update stops
    // reporting a match, and until then the state read above decides which half is drawn.
    if (ImGui::Button(t("Accept"), ImVec2(140, 34)) && np->answer_match_offer)
      np->answer_match_offer(ud, 1);
    ImGui::SameLine();
    if (ImGui::Button(t("Decline"), ImVec2(140, 34)) && np->answer_match_offer)
      np->answer_match_offer(ud, 0);
    text_in(th->text_dim, "Declining or letting this lapse puts you on a short queue cooldown.");
  }
  ImGui::EndPopup();
}

// Shows the report form and keeps its whole state in the model: the name, reason, note and error.
// Drawing it never sends anything; only the Send button calls np_report_send.
void draw_netplay_report_modal(LauncherModel *m, const LauncherTheme *th) {
  if (!np_service_ready(m)) return;
  modal_in_turn("Report Message", m->np_report_open);
  centred_modal("Report Message", 520);
  if (!ImGui::BeginPopupModal("Report Message", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  text_in(th->text_dim, "Reporting a message from");
  ImGui::SameLine(0, 5);
  emoji_text_unformatted(m->np_report_name);
  ImGui::Spacing();
  // The reason is used as an index into kReasons just below, so a value outside 0 to 6 is set back
  // to 0 first. This bound and the loop's 7 have to change together with the table.
  if (m->np_report_reason < 0 || m->np_report_reason > 6) m->np_report_reason = 0;
  text_in(th->text_dim, "Reason");
  ImGui::SetNextItemWidth(260);
  if (ImGui::BeginCombo("##report_reason", t(kReasons[m->np_report_reason].label))) {
    for (int i = 0; i < 7; i++)
      if (ImGui::Selectable(t(kReasons[i].label), i == m->np_report_reason))
        m->np_report_reason = i;
    ImGui::EndCombo();
  }
  ImGui::Spacing();
  text_in(th->text_dim, "Anything to add (optional)");
  ImGui::SetNextItemWidth(460);
  emoji_input_text("##report_note", t("What happened, in a sentence"), m->np_report_note,
                   sizeof m->np_report_note, 0);
  note_np_item("np_report_note");
  ImGui::Spacing();
  wrapped_in(th->text_dim,
             "The server already has the message and records its own copy, along with a little of "
             "the conversation around it. Nothing is sent from here except the reason and your "
             "note.",
             460);
  if (m->np_report_error[0]) text_in(th->warn, m->np_report_error);
  if (ImGui::Button(t("Cancel"), ImVec2(120, 0))) {
    // Cancelling clears only the open flag; the reason and the note stay in the model.
    m->np_report_open = 0;
    ImGui::CloseCurrentPopup();
  }
  note_np_item("np_report_cancel");
  ImGui::SameLine();
  ImGui::BeginDisabled(!np_report_send_enabled(m));
  bool send = ImGui::Button(t("Send Report"), ImVec2(150, 0));
  note_np_item("np_report_send");
  // The popup closes only if np_report_send returns true. After a failure it stays open with the
  // note intact, and any text in np_report_error is shown above the buttons.
  if (send && np_report_send(m)) ImGui::CloseCurrentPopup();
  ImGui::EndDisabled();
  ImGui::EndPopup();
}
