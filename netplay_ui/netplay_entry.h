// The rules of the launcher window's ways into the netplay pages: the view
// sync that follows the service into and out of a lobby room, the sign-in
// page, the lobby browser's footer actions and automatch control, and the
// "Network Settings", "Join Lobby" and "Join Direct" modals. Like the pages,
// every function returns at once for a model without the netplay offer or
// without a service table. UI thread only.
#pragma once

#include "base/types.h"

struct LauncherModel;

// Moves into the lobby room (view 7) when the service says the player is in
// a lobby, and back to the lobby browser (view 3, which starts over) when
// the player left it while on view 7. True when the view changed.
bool np_view_sync(LauncherModel *m);

// The sign-in page's step: polls and reads the sign-in state (0 without the
// slot); signed in (2) moves on to the lobby browser in online mode.
int np_signin_step(LauncherModel *m);
void np_signin_start(LauncherModel *m);

// ---- Lobby browser footer ----
void np_footer_host(LauncherModel *m);
void np_footer_network_settings(LauncherModel *m);
void np_footer_refresh(LauncherModel *m);
void np_footer_join_direct(LauncherModel *m);

struct NpAutomatchControl {
  bool known;    // the service has automatch at all
  bool offered;  // the lobby server offers it
  int state;     // 0 none, 1 queued, 2 offered, 3 accepted
  int waiting;   // others in the queue
  int seconds;   // time queued
  bool enabled;
  char label[80];
  const char *tooltip;
};
NpAutomatchControl np_automatch_control(const LauncherModel *m);
void np_automatch_press(LauncherModel *m);

// ---- Modals ----
void np_network_settings_cancel(LauncherModel *m);
// Save is offered only for a non-empty address.
void np_network_settings_save(LauncherModel *m);

// "Join Lobby" (password): true when joined (the modal closes); refusals
// land in np_status.
bool np_join_with_password(LauncherModel *m);
void np_join_password_cancel(LauncherModel *m);

// "Join Direct": the button's rule (a host, and a port of 1..65535 in digits)
// and the join; true when joined.
bool np_join_direct_enabled(const LauncherModel *m);
bool np_join_direct(LauncherModel *m);
void np_join_direct_cancel(LauncherModel *m);
