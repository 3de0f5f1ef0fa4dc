// What the netplay pages share between themselves and the netplay service:
// the player's effective name, the connect-and-list step, automatch queueing,
// the service's last error turned into a visible text, the blocked-account
// push and the hand-off of a negotiated match to the launcher. Each function
// does nothing for a null model, a model without the netplay offer, or one
// without a service table.
#pragma once

#include <cstddef>

#include "base/types.h"

struct LauncherModel;
struct VezodoLauncherCNetplayCallbacks;

// The ignore and block list the pages consult (kept by the launcher screens'
// moderation file). Levels: 0 none, 1 ignored, 2 blocked. Without one set,
// nobody is ignored or blocked.
struct NetplayModeration {
  void *user;
  i32 (*level)(void *user, const char *account_id);
  // Level 0 removes the entry; the label is the name to remember it by.
  void (*set)(void *user, const char *account_id, const char *label, i32 level);
  // Blocked account ids joined by ';' into out (ids that do not fit are left
  // out); returns the length written.
  size_t (*blocked_list)(void *user, char *out, size_t size);
};
void np_set_moderation(const NetplayModeration *moderation);
i32 np_moderation_level(const char *account_id);
void np_moderation_set(const char *account_id, const char *label, i32 level);

constexpr size_t kNpBlockedListSize = 10496;

// True when the pages may reach the service at all.
bool np_service_ready(const LauncherModel *m);
const VezodoLauncherCNetplayCallbacks *np_service(const LauncherModel *m);

// The signed-in account's name when signed in with a non-empty name, else
// the saved nickname (never null for a model).
const char *np_effective_name(const LauncherModel *m);
// This player's seat number (1..8) for player 1's card: the seat of the
// lobby member the service marks as this player, else of the member named
// like the player's nickname (the service's default name when none is
// saved; its position, or its place in the list for one without a seat),
// else 1.
int np_local_seat_number(const LauncherModel *m);
void np_connect_and_list(LauncherModel *m);
void np_automatch_queue(LauncherModel *m, const char *queue_id);
void np_ingest_last_error(LauncherModel *m, const VezodoLauncherCNetplayCallbacks *table);
void np_try_launch(LauncherModel *m);
void np_push_blocks(LauncherModel *m);
// Forgets what was last pushed (a new process, or a test).
void np_push_blocks_reset();
void np_open_name_modal(LauncherModel *m);

// Writes the netplay status line (bounded, terminated); null empties it.
void np_set_status(LauncherModel *m, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
const char *np_media_noun(const LauncherModel *m);
