/*
 * Puts the netplay screens into the launcher window's frame: header, body, footer and modals each
 * pick what to draw from the model's current view number. launcher_netplay_start has to run first,
 * because it stores the theme that the drawing code dereferences and hands the netplay pages their
 * tables of moderation and picker functions. After that, each frame reads state from the model,
 * draws controls, and passes clicks to np_ functions that act on the same model. Popups follow
 * open flags in the model, which are read again at the end of each modal drawn here. Apart from
 * the view sync, the per-frame entry points do nothing while no netplay service is ready.
 */
#include "launcher_ui/launcher_netplay_entry.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <imgui.h>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_mod_visibility.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_moderation.h"
#include "launcher/launcher_theme.h"
#include "launcher/launcher_util.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_game_panel.h"
#include "launcher_ui/launcher_kit.h"
#include "launcher_ui/launcher_mods_pages.h"
#include "launcher_ui/launcher_screens_logic.h"
#include "mods/mod_provider_types.h"
#include "netplay_ui/netplay_entry.h"
#include "netplay_ui/netplay_pages.h"
#include "netplay_ui/netplay_shared.h"
#include "netplay_ui/netplay_views.h"
#include "ui_base/imgui_shared.h"
#include "ui_base/launcher_emoji.h"

void lobby_pick_game_rom(LauncherModel *m) {
  char title[64];
  // An empty noun falls back to "Select ROM". A long one is cut by snprintf so that the title
  // always fits its 64 bytes, ending zero included.
  snprintf(title, sizeof title, "Select %s", m->media_noun[0] ? m->media_noun : "ROM");
  RomFilter f = rom_filter(m);
  request_rom_picker(m, title, f.patterns, f.count, f.description, false);
}

namespace {

// Borrowed from the caller of launcher_netplay_start and null until then. The drawing code uses it
// without a check.
const LauncherTheme *s_th;
// ImGui time in seconds at which the sign-in page began to wait for the browser. Zero means that
// no wait is being timed.
double s_signin_waiting_since;

// The one gate shared by header, body, footer and modals, so these parts appear and vanish
// together.
bool offered(const LauncherModel *m) {
  return np_service_ready(m);
}

// The text is drawn unformatted, so a percent sign in a status or error message is printed as it
// stands.
void text_in(const LauncherColor &c, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, col(c));
  ImGui::TextUnformatted(t(text));
  ImGui::PopStyleColor();
}

// ImGui takes the wrap position in window coordinates, so the cursor's x is added to make width
// count from where the text starts.
void wrapped_in(const LauncherColor &c, const char *text, float width) {
  ImGui::PushStyleColor(ImGuiCol_Text, col(c));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(t(text));
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// Has to come right after the control it explains, since the hover test looks at the last item
// drawn. Disabled controls count as hovered too, so a greyed button can still say why. Null or
// empty text shows nothing.
void tooltip(const char *text) {
  if (text && *text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    launcher_imgui_tooltip("%s", t(text));
}

// ---- The list and the pickers the pages use ----

i32 moderation_level(void *, const char *id) {
  return vezodo_moderation_level(id);
}
void moderation_set(void *, const char *id, const char *label, i32 level) {
  vezodo_moderation_set(id, label, level);
}
// With a buffer, the result is the length of the text now in it, which must be zero-terminated for
// strlen. Without one, it is the number the list call returned, with a negative number turned into
// 0.
size_t moderation_blocked(void *, char *out, size_t size) {
  int n = vezodo_moderation_blocked_list(out, size);
  return out && size ? strlen(out) : size_t(n < 0 ? 0 : n);
}
// Filled by position, so the order must follow the struct's members. The functions ignore their
// context pointer, which is why null is enough. It is static because launcher_netplay_start hands
// out its address.
const NetplayModeration kModeration = {nullptr, moderation_level, moderation_set,
                                       moderation_blocked};

// The table's function type passes a pointer while the picker wants a reference, so null has to be
// caught before the dereference. A null resource does nothing.
void pick_resource(LauncherModel *m, const char *package_id, const char *feature_id,
                   const VezodoLauncherCModResource *r) {
  if (r) pick_mod_feature_resource(m, package_id, feature_id, *r, nullptr);
}

bool browser_open() {
  return g_picker.open;
}

void prompt_missing_resources(LauncherModel *m, const char *package_id, const char *feature_id) {
  prompt_missing_mod_resources(m, package_id, feature_id, 0);
}

bool call_to_action(const char *id, const char *label, float width, float height, bool enabled) {
  return neon_cta(id, label, ImVec2(width, height), enabled, false);
}

// Also filled by position. A new member of the struct needs its function at the same place here.
const NetplayPickers kPickers = {
    lobby_pick_game_rom,      pick_resource, browser_open, draw_mod_feature_option,
    prompt_missing_resources, call_to_action};

// ---- Sign-in page ----

void draw_signin_page(LauncherModel *m) {
  const LauncherTheme *th = s_th;
  // The step is taken on each frame the page is drawn, and its result picks the content. 2 leaves
  // the page empty for this frame, 1 shows the wait, and any other value offers the sign-in
  // button, with 3 adding the service's error text.
  int state = np_signin_step(m);
  if (state == 2) return;
  text_in(th->link, "SIGN IN");
  ImGui::Spacing();
  wrapped_in(th->text,
             "Signing in with Discord gives you a name that is yours across sessions and devices, "
             "on this server and any other that uses it.",
             640);
  ImGui::Spacing();
  wrapped_in(
      th->text_dim,
      "Online play on this server needs an account. LAN and Direct IP do not \xe2\x80\x94 go "
      "back and pick those to play without signing in.",
      640);
  vertical_gap(16);
  if (state == 1) {
    double now = ImGui::GetTime();
    // Only the first waiting frame sets the time; later frames keep it. A wait that starts at 50.0
    // offers the retry button once the clock has passed 60.0.
    if (s_signin_waiting_since <= 0) s_signin_waiting_since = now;
    text_in(th->link, "Waiting for Discord\xe2\x80\xa6");
    wrapped_in(th->text_dim,
               "Finish signing in on the page that opened in your browser. This screen will move "
               "on by itself.",
               640);
    if (now - s_signin_waiting_since > 10) {
      ImGui::Spacing();
      wrapped_in(
          th->text_dim,
          "Still waiting. If the browser never opened, or you closed the page, start again:", 640);
      ImGui::Spacing();
      if (ImGui::Button(t("Retry Discord Sign In"), ImVec2(240, 36))) {
        // Starting the clock again hides the retry button for another ten seconds.
        s_signin_waiting_since = now;
        np_signin_start(m);
      }
      note_item("np_signin_retry");
    }
  } else {
    // Without this reset, a second attempt would inherit the first one's start time and could show
    // the retry button at once.
    s_signin_waiting_since = 0;
    if (ImGui::Button(t("Sign in with Discord"), ImVec2(240, 40))) np_signin_start(m);
    note_item("np_signin");
    const VezodoLauncherCNetplayCallbacks *np = np_service(m);
    // The service table and its error callback may each be missing, and the callback may return
    // null. The tests run from left to right so that nothing null is called, and the next line
    // catches a null text.
    const char *e = state == 3 && np && np->sign_in_error ? np->sign_in_error(np->user_data) : "";
    if (e && *e) {
      ImGui::Spacing();
      wrapped_in(th->warn, e, 640);
    }
  }
  vertical_gap(20);
  if (ImGui::Button(t("Back"), ImVec2(120, 34))) launcher_model_set_view(m, 8);
  note_item("np_signin_back");
}

// ---- Lobby browser footer ----

void automatch_control(LauncherModel *m, float x, float y, float w) {
  // Taken once, before the button. A press below changes the model, but the label, tooltip and
  // waiting count of this frame still show the state from before it.
  NpAutomatchControl c = np_automatch_control(m);
  char label[80];
  emoji_display(c.label, label, sizeof label);
  ImGui::SetCursorPos(ImVec2(x, y));
  if (neon_cta("##np_automatch", label, ImVec2(w, 46), c.enabled, false)) np_automatch_press(m);
  tooltip(c.tooltip);
  note_item("np_automatch");
  if (c.state == 1) {
    // Under the control, in the footer's bottom margin: drawn outside the
    // layout, so the window does not grow by a line and scroll.
    char waiting[32];
    snprintf(waiting, sizeof waiting, "%d waiting", c.waiting);
    const char *shown = t(waiting);
    const float tw = ImGui::CalcTextSize(shown).x;
    // The draw list wants screen coordinates while x and y are content coordinates, hence window
    // position minus scroll plus x or y. The 46 is the button's height and 2 the gap under it. In
    // a 190 wide control, a text 70 wide starts 60 to the right of x.
    const ImVec2 at = ImGui::GetWindowPos();
    const ImVec2 scroll(ImGui::GetScrollX(), ImGui::GetScrollY());
    ImGui::GetWindowDrawList()->AddText(
        ImVec2(at.x - scroll.x + x + (w - tw) / 2, at.y - scroll.y + y + 46 + 2),
        col32(s_th->text_dim), shown);
  }
}

void browser_footer(LauncherModel *m, float x0, float row, float w) {
  bool lan = m->np_mode == 1;
  // The row of buttons needs this width. The three on the left end at 500 and the one on the right
  // starts at w - 190, so at 708 it starts at 518 and leaves a gap of 18. Anything narrower gets
  // the same actions in a popup menu.
  if (w >= 708) {
    ImGui::SetCursorPos(ImVec2(x0, row));
    if (neon_cta("##np_host", t("Host Lobby"), ImVec2(190, 46), true, false)) np_footer_host(m);
    note_item("np_host");
    ImGui::SetCursorPos(ImVec2(x0 + 200, row));
    if (ImGui::Button(t("Network Settings"), ImVec2(170, 46))) np_footer_network_settings(m);
    note_item("np_network_settings");
    ImGui::SetCursorPos(ImVec2(x0 + 380, row));
    if (ImGui::Button(t("Refresh"), ImVec2(120, 46))) np_footer_refresh(m);
    tooltip("Reload server lobbies and rescan LAN/Direct IP");
    note_item("np_refresh");
    if (lan) {
      ImGui::SetCursorPos(ImVec2(x0 + w - 190, row));
      if (ImGui::Button(t("Join Direct"), ImVec2(190, 46))) np_footer_join_direct(m);
      note_item("np_join_direct");
    } else {
      automatch_control(m, x0 + w - 190, row, 190);
    }
    return;
  }
  ImGui::SetCursorPos(ImVec2(x0, row));
  if (ImGui::Button(t("Actions##np_footer"), ImVec2(160, 46)))
    ImGui::OpenPopup("##netplay_footer_menu");
  note_item("np_actions");
  // EndPopup may only be called when BeginPopup returned true, so a closed menu leaves here.
  if (!ImGui::BeginPopup("##netplay_footer_menu")) return;
  ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168), false,
                    ImGuiWindowFlags_AlwaysVerticalScrollbar);
  if (ImGui::Selectable(t("Host Lobby"))) np_footer_host(m);
  if (ImGui::Selectable(t("Network Settings"))) np_footer_network_settings(m);
  if (ImGui::Selectable(t("Refresh"))) np_footer_refresh(m);
  tooltip("Reload server lobbies and rescan LAN/Direct IP");
  if (lan) {
    if (ImGui::Selectable(t("Join Direct"))) np_footer_join_direct(m);
  } else {
    NpAutomatchControl c = np_automatch_control(m);
    // The line has room for the longest label: 79 characters, 15 for the fixed ID and the ending
    // zero make 95 of 96 bytes. A longer label buffer needs a longer line as well, or the ID would
    // be cut.
    char label[80], line[96];
    emoji_display(c.label, label, sizeof label);
    // The label counts the queued time: a fixed ID keeps a click held
    // across a second.
    snprintf(line, sizeof line, "%s###np_automatch", label);
    if (ImGui::Selectable(line, false, c.enabled ? 0 : ImGuiSelectableFlags_Disabled))
      np_automatch_press(m);
    // Shown for the disabled entry too, because tooltip accepts disabled items.
    tooltip(c.tooltip);
  }
  ImGui::EndChild();
  ImGui::EndPopup();
}

// ---- Modals ----

void status_line(const LauncherModel *m) {
  if (m->np_status[0]) text_in(s_th->warn, m->np_status);
}

void network_settings_modal(LauncherModel *m) {
  // A false result means that no popup was begun, so EndPopup must be skipped. The other modals
  // here start in the same way.
  if (!begin_modal_in_turn("Network Settings", m->np_network_settings_open, 520)) return;
  text_in(s_th->text_dim, "Lobby server URL");
  ImGui::SetNextItemWidth(440);
  bool enter = emoji_input_text("##lobby_server_url", nullptr, m->np_lobby_url,
                                sizeof m->np_lobby_url, ImGuiInputTextFlags_EnterReturnsTrue);
  note_item("np_lobby_url");
  ImGui::Spacing();
  if (ImGui::Button(t("Cancel"), ImVec2(120, 0))) np_network_settings_cancel(m);
  note_item("np_network_cancel");
  ImGui::SameLine();
  // Greys out the button only. Enter in the text field does not pass through it, which is why the
  // empty URL is tested again before saving.
  ImGui::BeginDisabled(!m->np_lobby_url[0]);
  bool save = ImGui::Button(t("Save"), ImVec2(120, 0));
  note_item("np_network_save");
  ImGui::EndDisabled();
  if ((save || enter) && m->np_lobby_url[0]) np_network_settings_save(m);
  // Read after the buttons have run their handlers, so a cancel or save that clears the flag
  // closes the popup in the same frame. While the flag stays set, the popup stays open.
  if (!m->np_network_settings_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void join_lobby_modal(LauncherModel *m) {
  if (!begin_modal_in_turn("Join Lobby", m->np_join_password_open)) return;
  ImGui::SetNextItemWidth(320);
  emoji_input_text(t("Password"), nullptr, m->np_join_password, sizeof m->np_join_password,
                   ImGuiInputTextFlags_Password);
  note_item("np_join_password");
  // As long as the join leaves the modal open, the model's status text appears here, above the
  // buttons.
  status_line(m);
  ImGui::Spacing();
  if (ImGui::Button(t("Cancel"), ImVec2(120, 0))) np_join_password_cancel(m);
  note_item("np_join_lobby_cancel");
  ImGui::SameLine();
  if (ImGui::Button(t("Join"), ImVec2(120, 0))) np_join_with_password(m);
  note_item("np_join_lobby");
  if (!m->np_join_password_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void join_direct_modal(LauncherModel *m) {
  if (!begin_modal_in_turn("Join Direct", m->np_join_direct_open)) return;
  // Wrapped at the modal's edge, which its fields set.
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(
      t("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh "
        "\xe2\x80\x94 hosts announce via UDP broadcast). The host must create with LAN/Direct IP "
        "Only checked and keep the waiting room open. Use their LAN IP on the same network, or "
        "their Public IP with UDP port-forwarded to the host PC. Online (Vesk) lobbies: join from "
        "the server list instead."));
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  ImGui::SetNextItemWidth(280);
  // The literal 64, and the 16 of the port field below, are buffer sizes and must not exceed the
  // room the model has for these texts.
  emoji_input_text(t("Host IP"), nullptr, m->np_direct_address, 64, 0);
  note_item("np_join_host");
  ImGui::SetNextItemWidth(160);
  // The filter callback sees each character as it is entered, before it reaches the buffer.
  ImGui::InputText(t("Port"), m->np_join_port, 16, ImGuiInputTextFlags_CallbackCharFilter,
                   np_port_char_filter);
  note_item("np_join_port");
  ImGui::SetNextItemWidth(280);
  // The same buffer as in the Join Lobby modal, so both dialogs edit one password.
  emoji_input_text(t("Password (optional)"), nullptr, m->np_join_password,
                   sizeof m->np_join_password, ImGuiInputTextFlags_Password);
  note_item("np_join_direct_password");
  ImGui::Spacing();
  status_line(m);
  if (ImGui::Button(t("Cancel"), ImVec2(120, 0))) np_join_direct_cancel(m);
  note_item("np_join_direct_cancel");
  ImGui::SameLine();
  // Asked after the fields were drawn, so what was typed in this frame already counts.
  ImGui::BeginDisabled(!np_join_direct_enabled(m));
  if (ImGui::Button(t("Join Direct##np_join_direct_go"), ImVec2(140, 0))) np_join_direct(m);
  note_item("np_join_direct_go");
  ImGui::EndDisabled();
  if (!m->np_join_direct_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void moderation_modal(LauncherModel *m) {
  if (!begin_modal_in_turn("Ignored & Blocked", m->np_moderation_open, 520)) return;
  const LauncherTheme *th = s_th;
  if (vezodo_moderation_count() == 0) {
    text_in(th->text_dim, "Nobody is ignored or blocked.");
    text_in(th->text_dim, "Right-click a player's name to add one.");
  } else {
    text_in(th->text_dim,
            "Names are only labels -- the list follows the account, so renaming does not escape "
            "it.");
    ImGui::Spacing();
    if (ImGui::BeginTable("##mod_list", 3,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
      ImGui::TableSetupColumn(t("Player"), ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn(t("State"), ImGuiTableColumnFlags_WidthFixed, 90);
      ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
      ImGui::TableHeadersRow();
      // The count is asked for again on each pass, and an entry that cannot be read is skipped
      // without a row.
      for (int i = 0; i < vezodo_moderation_count(); i++) {
        char id[40], label[64];
        int level = 0;
        if (!vezodo_moderation_get(i, id, sizeof id, label, sizeof label, &level)) continue;
        // Each row has a button labelled "Remove". The account ID on the ID stack keeps them
        // apart, even when two players share a name.
        ImGui::PushID(id);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        if (label[0])
          emoji_text_unformatted(label);
        else
          ImGui::TextUnformatted(t("(unknown)"));
        ImGui::TableSetColumnIndex(1);
        // Any level other than 2 is listed as ignored.
        if (level == 2)
          text_in(th->warn, "Blocked");
        else
          text_in(th->text_dim, "Ignored");
        ImGui::TableSetColumnIndex(2);
        bool remove = ImGui::Button(t("Remove"), ImVec2(84, 0));
        if (i == 0) note_item("np_moderation_remove");
        ImGui::PopID();
        // Acts only after PopID, so the ID stack is balanced when the loop ends. Setting level 0
        // changes the list under the loop, so the indexes may no longer fit; the break drops the
        // remaining rows for this frame and the next one draws them again.
        if (remove) {
          vezodo_moderation_set(id, nullptr, 0);
          break;
        }
      }
      ImGui::EndTable();
    }
  }
  ImGui::Spacing();
  if (ImGui::Button(t("Close"), ImVec2(120, 0))) m->np_moderation_open = 0;
  note_item("np_moderation_close");
  if (!m->np_moderation_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void mods_line(LauncherModel *m, float right, float top) {
  // The text depends on what the provider reports: "LOBBY" without a provider, "Mods: vanilla
  // match" when no listed feature is enabled, the name alone for one feature, and for three with A
  // first "Mods: A +2 more".
  std::string line = "LOBBY";
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  if (p) {
    line = "Mods: vanilla match";
    if (p->feature_count && p->feature_get) {
      int n = p->feature_count(p->user_data), listed = 0;
      // The feature's name whole, as long as its field holds it.
      char first[sizeof VezodoLauncherCModFeature::name] = "";
      for (int i = 0; i < n; i++) {
        // Cleared on each pass, so a field the provider leaves unset does not carry over from the
        // feature before.
        VezodoLauncherCModFeature f = {};
        if (!p->feature_get(p->user_data, i, &f) || !f.enabled ||
            !launcher_mod_feature_listed(p, &f))
          continue;
        // The count goes up for each listed feature, but only the first one, met while it is still
        // 0, has its name copied.
        if (!listed++) safe_copy(first, sizeof first, f.name);
      }
      if (listed >= 1) line = std::string("Mods: ") + first;
      if (listed > 1) line += " +" + std::to_string(listed - 1) + " more";
    }
  }
  float tw = ImGui::CalcTextSize(line.c_str()).x;
  ImGui::SetCursorPos(ImVec2(right - tw, top + 6 + (34 - ImGui::GetTextLineHeight()) / 2));
  text_in(s_th->link, line.c_str());
}

void note_netplay_item(const char *name) {
  note_item(name);
}

}  // namespace

// Keeps the theme's pointer and not a copy, so the theme has to live as long as the window draws.
// The moderation list is loaded before its table is handed over, so lookups through the table find
// the saved entries.
void launcher_netplay_start(LauncherModel *m, const LauncherTheme *th) {
  s_th = th;
  s_signin_waiting_since = 0;
  std::string dir = lm_exe_dir();
  // Drops a trailing slash, so "/opt/game/" becomes "/opt/game". The size test keeps the root "/"
  // from becoming empty.
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  vezodo_moderation_load(dir.c_str());
  np_set_moderation(&kModeration);
  np_views_set_pickers(&kPickers);
  np_views_set_item_note(note_netplay_item);
  (void)m;
}

// Not gated by offered, unlike the drawing calls, so it runs without a ready service as well.
void launcher_netplay_view_sync(LauncherModel *m) {
  np_views_view_sync(m);
}

bool launcher_netplay_header(LauncherModel *m, float right, float top) {
  if (!offered(m)) return false;
  if (m->view == 7) {
    mods_line(m, right, top);
    return true;
  }
  if (m->view != 3 && m->view != 8) return false;
  const char *name = np_effective_name(m);
  // Leaves 116 free to the right of the 170 wide button. With right at 1000 the button covers 714
  // to 884.
  ImGui::SetCursorPos(ImVec2(right - 110 - 170 - 6, top + 6));
  char shown[96];
  // An empty name shows the prompt instead. The pointer is read without a null test, so
  // np_effective_name has to return a string.
  emoji_display(*name ? name : t("Set player name"), shown, sizeof shown);
  if (whole_label_button(shown, "##np_player_name", ImVec2(170, 34))) np_open_name_modal(m);
  note_item("np_player_name");
  return false;
}

bool launcher_netplay_body(LauncherModel *m) {
  if (!offered(m)) return false;
  switch (m->view) {
    case 3:
      draw_netplay(m, s_th);
      return true;
    case 7:
      draw_lobby(m, s_th);
      return true;
    case 8:
      draw_netplay_mode_page(m, s_th);
      return true;
    case 9:
      draw_signin_page(m);
      return true;
    default:
      return false;
  }
}

bool launcher_netplay_footer(LauncherModel *m, float x0, float row, float w) {
  if (!offered(m)) return false;
  switch (m->view) {
    case 3:
      browser_footer(m, x0, row, w);
      return true;
    case 7:
      draw_lobby_footer(m, s_th, x0, row, 46, w);
      return true;
    default:
      break;
  }
  // The button is left out while a game is running.
  if (!m->desc.in_game && m->view >= 0 && m->view <= 2) {
    // Keeps 210 at the right end of the row free, and a gap of 12 before it. With x0 20 and w 1000
    // the button covers 628 to 798, and the row ends at 1020.
    ImGui::SetCursorPos(ImVec2(x0 + w - 210 - 170 - 12, row));
    if (ImGui::Button(t("NETPLAY"), ImVec2(170, 46))) launcher_model_set_view(m, 8);
    note_item("netplay");
  }
  return false;
}

void launcher_netplay_modals(LauncherModel *m) {
  // Each modal is called on every pass, open or not, and the order of the calls is the window's
  // modal order. Those drawn in this code return early unless begin_modal_in_turn lets them in.
  if (!offered(m)) return;
  draw_netplay_player_modal(m, s_th);
  network_settings_modal(m);
  draw_netplay_host_modal(m, s_th);
  join_lobby_modal(m);
  join_direct_modal(m);
  draw_netplay_automatch_modal(m, s_th);
  moderation_modal(m);
  draw_netplay_report_modal(m, s_th);
}
