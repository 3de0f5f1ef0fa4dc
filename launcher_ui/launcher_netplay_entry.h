// The launcher window's ways into the netplay pages: the start-up wiring
// (ignore and block list, file pickers), the view sync, the header's player
// name button and lobby line, the netplay views' bodies (mode page, lobby
// browser, lobby room, sign-in page), the footers of the lobby browser and
// room, the NETPLAY button, and the netplay modals. All of it shows only when
// the host offers netplay with a service table.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// The lobby's game-file picker: "Select %s" with the media noun, the host's
// file patterns when it gives any, else the console profile's.
void lobby_pick_game_rom(LauncherModel *m);
// Once per launcher window, before the first frame.
void launcher_netplay_start(LauncherModel *m, const LauncherTheme *th);
// Start of every frame.
void launcher_netplay_view_sync(LauncherModel *m);
// Header, right side, at y top (content coordinates) ending at right: the
// player name button (views 3 and 8) or the mods line (view 7). True when the
// view has no Back button (the lobby room).
bool launcher_netplay_header(LauncherModel *m, float right, float top);
// The body of views 3, 7, 8 and 9; false for every other view.
bool launcher_netplay_body(LauncherModel *m);
// The footer's control row from (x0, row), w wide: NETPLAY on views 0 to 2,
// the lobby browser's and room's own footers. True when the rest of the
// footer (PLAY) is not drawn.
bool launcher_netplay_footer(LauncherModel *m, float x0, float row, float w);
// The netplay modals, in the window's modal order around the built-in ones:
// part 0 after "Skip the launcher on boot?" (player name, network settings,
// host, join lobby, join direct, automatch, ignored and blocked, report).
void launcher_netplay_modals(LauncherModel *m);
