// Committing the player's mods selection before the game starts. A provider
// either commits quickly on the UI thread, or announces that it prepares
// content asynchronously: then the commit runs on one background thread while
// the launcher shows a wait screen, and may run ahead of PLAY whenever the ROM
// or the selection changes, so that PLAY finds the content ready.
//
// The commit thread touches only its job record and the provider's commit and
// error slots, and publishes `done` last (release); the UI thread reads `done`
// (acquire) and joins before it reads the result, so no lock is needed.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "base/types.h"

struct LauncherModel;
struct VezodoLauncherCModProvider;

// One background commit.
struct LauncherModCommitJob {
  std::thread thread;
  std::atomic<bool> done{false};
  bool running = false;    // queued or under way: the wait screen shows
  bool queued = false;     // the thread starts at the end of this frame
  bool succeeded = false;  // valid once done was seen and the thread joined
  i32 (*commit)(void *user, const char *rom_path) = nullptr;
  const char *(*last_error)(void *user) = nullptr;
  void *user_data = nullptr;
  std::string rom_path;
  char message[1024] = "";

  LauncherModCommitJob() = default;
  LauncherModCommitJob(const LauncherModCommitJob &) = delete;
  LauncherModCommitJob &operator=(const LauncherModCommitJob &) = delete;
  // A record never abandons its thread.
  ~LauncherModCommitJob() { join(); }

  // Starts the thread (the caller cleared `queued`). A thread that cannot be
  // started leaves the job done and failed, with the reason as its message.
  void start();
  void join();
  // The thread's body; also run directly by tests.
  void run();
};

// What was last prepared, and the one commit job of a launcher window.
struct LauncherModPreparation {
  LauncherModCommitJob job;
  const VezodoLauncherCModProvider *provider = nullptr;
  std::string observed_path;
  u64 revision = 0;
  bool observed = false;
  bool launch_after_commit = false;
  bool failed = false;  // shown once, not retried for the same provider and ROM
  char error[1024] = "";
  bool close_pending = false;

  bool observe(const VezodoLauncherCModProvider *p, const char *path, u64 rev);
  // 1 ready, 2 commit queued, 3 failed (text in `error` or the job's message).
  int request(const VezodoLauncherCModProvider *p, const char *path, bool launch);
  bool read_revision(const VezodoLauncherCModProvider *p, u64 *out);
  // Queues the commit job for the provider and path; false (with the job's
  // message set) when the path cannot be stored.
  bool queue(const VezodoLauncherCModProvider *p, const char *path);
  // The text to show for a failure: `error`, else the job's message.
  const char *failure_text() const { return error[0] ? error : job.message; }
};

// Puts the provider's last error into the status message, or
// "The mod operation failed." when it gives none.
void mod_note_error(LauncherModel *m);

// Synchronous commit and BIOS check; true when the game may start.
bool mod_commit_launch(LauncherModel *m);

// PLAY's mods step. With no preparation record the commit is synchronous.
// Returns true when the game may launch now; otherwise nothing happens (a job
// is running or was queued) or the error was shown (status message, Mods view).
bool mod_launch_gate(LauncherModel *m, LauncherModPreparation *prep);

// Copies the preparation's failure into the status message and opens the
// Mods view.
void mod_show_preparation_error(LauncherModel *m, const LauncherModPreparation *prep);

// Preparation ahead of time: keeps the provider's prepared content in step
// with the ROM and the selection (the caller decides the frame is quiet:
// no job, no exit, a ROM, no setup job, no netplay view, nothing active).
void mod_prepare_ahead(LauncherModel *m, LauncherModPreparation *prep);

// The end of a job: when `done` was published, joins the thread, clears
// `running` and reports. Returns true when the job ended this call. With
// `closing` nothing else happens; otherwise a failure goes to the status
// message and the Mods view, and a success clears the status message and,
// when PLAY asked for it, sets exit code 1.
bool mod_commit_finish(LauncherModel *m, LauncherModPreparation *prep, bool closing);
