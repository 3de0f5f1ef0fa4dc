// The netplay pages and modals drawn with Dear ImGui over the rules of
// netplay_pages.h. Colours come from the launcher theme by role; each
// function returns at once without the netplay offer or a service table.
// Drawn inside the launcher window's frame (between NewFrame and Render).
#pragma once

struct LauncherModel;
struct LauncherTheme;
struct ChatPanelIo;
struct VezodoLauncherCModResource;
struct VezodoLauncherCModFeature;
struct VezodoLauncherCModOption;
struct ImGuiInputTextCallbackData;

// What the lobby room takes from the launcher window: the file pickers its
// buttons open, the game file ("Select ROM...") and a mod resource ("Select
// file"), with whether the built-in file browser is open; the mods page's
// option editor and its chain of prompts for a switched-on feature's missing
// files; and the glowing button of the launcher's footer. A null member
// leaves its part out (a plain button stands in for the glowing one).
struct NetplayPickers {
  void (*pick_game_rom)(LauncherModel *m);
  void (*pick_resource)(LauncherModel *m, const char *package_id, const char *feature_id,
                        const VezodoLauncherCModResource *resource);
  bool (*browser_open)();
  void (*draw_feature_option)(LauncherModel *m, const VezodoLauncherCModFeature &feature,
                              const VezodoLauncherCModOption &option);
  void (*prompt_missing_resources)(LauncherModel *m, const char *package_id,
                                   const char *feature_id);
  // The launcher's glowing call-to-action button (the lobby footer's PLAY
  // and "Select ROM..."); true when pressed while enabled.
  bool (*call_to_action)(const char *id, const char *label, float width, float height,
                         bool enabled);
};
void np_views_set_pickers(const NetplayPickers *pickers);
// Called with a name after the pages' main controls are drawn (the launcher's
// scripted driver finds them by it); null stops it.
void np_views_set_item_note(void (*note_item)(const char *name));
// The view sync at the start of every launcher frame (np_view_sync); entering
// or leaving the room makes the host's lobby settings be read again.
void np_views_view_sync(LauncherModel *m);

void draw_netplay_mode_page(LauncherModel *m, const LauncherTheme *th);
void draw_netplay_player_modal(LauncherModel *m, const LauncherTheme *th);
void draw_netplay(LauncherModel *m, const LauncherTheme *th);
void draw_netplay_host_modal(LauncherModel *m, const LauncherTheme *th);
void draw_lobby(LauncherModel *m, const LauncherTheme *th);
// The lobby footer at (x, y) of the window, height and width in UI units.
void draw_lobby_footer(LauncherModel *m, const LauncherTheme *th, float x, float y, float height,
                       float width);
void draw_netplay_automatch_modal(LauncherModel *m, const LauncherTheme *th);
void draw_netplay_report_modal(LauncherModel *m, const LauncherTheme *th);
void draw_chat_panel(LauncherModel *m, const LauncherTheme *th, const ChatPanelIo &io,
                     const char *id, const char *title, const char *empty_text, const char *hint,
                     const char *failure_text, char *input, int input_size, int *last_seen,
                     unsigned char *refocus);
// The right-click menu of a player name (online mode only), on the last item.
void np_player_menu(LauncherModel *m, const LauncherTheme *th, const char *account_id,
                    const char *name, const char *message_id);
// The clock the pages time sign-in checks and swap declines with (seconds);
// tests replace it.
void np_views_set_clock(double (*now)());
// The character filter of the port fields (ImGuiInputTextFlags_CallbackCharFilter):
// decimal digits only; ImGui's decimal filter also lets signs, a point and
// operators through.
int np_port_char_filter(ImGuiInputTextCallbackData *data);
