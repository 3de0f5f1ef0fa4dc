/*
 * Runs the provider's commit, on the calling thread or as a background job, and turns its failures
 * and exceptions into text for the status line. PLAY and the preparation ahead of it take the same
 * path: read the provider's revision, record it with the provider and ROM path, then ask the
 * provider to prepare, which may queue the job. A queued job still has to be started by the
 * caller, and a later call collects its result. The preparation record carries the error text and
 * the launch wish between these steps.
 */
#include "launcher/launcher_mod_commit.h"

#include <cstring>
#include <exception>

#include "launcher/launcher_model.h"
#include "launcher/launcher_util.h"

namespace {

constexpr const char *kFailed = "The mod operation failed.";
constexpr const char *kPrepareThrew = "The mod preparation callback raised an exception.";
constexpr const char *kCommitThrew = "The mod operation raised an exception.";

void set_text(char (&out)[1024], const char *text) {
  safe_copy(out, sizeof out, text && *text ? text : kFailed);
}

const char *provider_error(void *user, const char *(*last_error)(void *)) {
  const char *e = last_error ? last_error(user) : nullptr;
  return e && *e ? e : kFailed;
}

}  // namespace

// ---- Commit job ----

void LauncherModCommitJob::run() {
  try {
    succeeded = commit && commit(user_data, rom_path.c_str()) != 0;
    if (!succeeded) set_text(message, provider_error(user_data, last_error));
  } catch (const std::exception &e) {
    succeeded = false;
    set_text(message, e.what());
  } catch (...) {
    succeeded = false;
    set_text(message, kCommitThrew);
  }
  done.store(true, std::memory_order_release);
}

void LauncherModCommitJob::start() {
  join();
  try {
    thread = std::thread([this] { run(); });
  } catch (const std::exception &e) {
    // No thread exists here, so the failure is published the way run() would do it.
    // mod_commit_finish() then reports it like any failed commit, and its join() does nothing.
    succeeded = false;
    set_text(message, e.what());
    done.store(true, std::memory_order_release);
  }
}

void LauncherModCommitJob::join() {
  if (thread.joinable()) thread.join();
}

// ---- Preparation record ----

bool LauncherModPreparation::observe(const VezodoLauncherCModProvider *p, const char *path,
                                     u64 rev) {
  try {
    // The path goes first because only this assignment can throw: a failure leaves the earlier
    // provider, path and revision in place.
    observed_path = path ? path : "";
  } catch (const std::exception &e) {
    set_text(error, e.what());
    return false;
  }
  provider = p;
  revision = rev;
  observed = true;
  failed = false;
  return true;
}

bool LauncherModPreparation::read_revision(const VezodoLauncherCModProvider *p, u64 *out) {
  try {
    *out = p->revision(p->user_data);
    return true;
  } catch (const std::exception &e) {
    set_text(error, e.what());
  } catch (...) {
    set_text(error, kPrepareThrew);
  }
  failed = true;
  return false;
}

bool LauncherModPreparation::queue(const VezodoLauncherCModProvider *p, const char *path) {
  // An earlier thread must have ended before the fields it reads are rewritten. After the join no
  // other thread looks at the job, so the relaxed store to done is enough.
  job.join();
  try {
    job.rom_path = path ? path : "";
  } catch (const std::exception &e) {
    set_text(job.message, e.what());
    return false;
  }
  job.commit = p->commit;
  job.last_error = p->error;
  job.user_data = p->user_data;
  job.message[0] = 0;
  job.succeeded = false;
  job.done.store(false, std::memory_order_relaxed);
  job.running = job.queued = true;
  return true;
}

int LauncherModPreparation::request(const VezodoLauncherCModProvider *p, const char *path,
                                    bool launch) {
  error[0] = 0;
  int r;
  try {
    r = p->prepare(p->user_data, path, path, launch ? 1 : 0);
  } catch (const std::exception &e) {
    set_text(error, e.what());
    failed = true;
    return 3;
  } catch (...) {
    set_text(error, kPrepareThrew);
    failed = true;
    return 3;
  }
  // The provider answers 1 when its content is ready and 0 when a commit is still needed. Other
  // values are failures, with the text taken from its error slot.
  if (r == 1) return 1;
  if (r != 0) {
    set_text(error, provider_error(p->user_data, p->error));
    return 3;
  }
  // Written on each request that needs a commit, so preparation ahead of PLAY (false) also clears
  // the wish left by an earlier PLAY.
  launch_after_commit = launch;
  if (job.running || !p->commit) return 3;
  return queue(p, path) ? 2 : 3;
}

// ---- Model side ----

void mod_note_error(LauncherModel *m) {
  if (!m) return;
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  const char *e = p && p->error ? p->error(p->user_data) : nullptr;
  safe_copy(m->status_text, sizeof m->status_text, e && *e ? e : kFailed);
}

bool mod_commit_launch(LauncherModel *m) {
  if (!m) return true;
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  if (p && p->commit && !p->commit(p->user_data, launcher_model_effective_rom_path(m))) {
    mod_note_error(m);
    return false;
  }
  if (!m->desc.uses_bios || !m->desc.check_bios) return true;
  launcher_model_refresh_bios_status(m);
  if (!m->bios_ok) safe_copy(m->status_text, sizeof m->status_text, m->bios_status_text);
  return m->bios_ok != 0;
}

void mod_show_preparation_error(LauncherModel *m, const LauncherModPreparation *prep) {
  safe_copy(m->status_text, sizeof m->status_text, prep->failure_text());
  launcher_model_set_view(m, 4);
}

bool mod_launch_gate(LauncherModel *m, LauncherModPreparation *prep) {
  if (!prep) return mod_commit_launch(m);
  if (prep->job.running) return false;
  prep->failed = false;
  prep->error[0] = 0;
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  if (!p || !p->commit) {
    m->status_text[0] = 0;
    return true;
  }
  const char *path = launcher_model_effective_rom_path(m);
  if (!path) path = "";
  if (m->desc.in_game || !p->async_prepare) {
    if (p->commit(p->user_data, path)) {
      m->status_text[0] = 0;
      return true;
    }
    set_text(prep->error, provider_error(p->user_data, p->error));
    mod_show_preparation_error(m, prep);
    return false;
  }
  // Without prepare and revision there is no way to ask whether the content is ready, so each PLAY
  // queues a full commit and launches when it succeeds.
  if (!p->prepare || !p->revision) {
    prep->launch_after_commit = true;
    if (!prep->queue(p, path)) mod_show_preparation_error(m, prep);
    return false;
  }
  u64 rev = 0;
  // Starts as a failure, so an error in read_revision() or observe() is shown without a request
  // being made. A queued commit gives 2 and returns false silently.
  int r = 3;
  if (prep->read_revision(p, &rev) && prep->observe(p, path, rev)) r = prep->request(p, path, true);
  if (r == 1) {
    m->status_text[0] = 0;
    return true;
  }
  if (r == 3) mod_show_preparation_error(m, prep);
  return false;
}

void mod_prepare_ahead(LauncherModel *m, LauncherModPreparation *prep) {
  const VezodoLauncherCModProvider *p = m->desc.mod_provider;
  if (prep->job.running || m->desc.in_game || !p || !p->async_prepare || !p->commit ||
      !p->prepare || !p->revision)
    return;
  const char *path = launcher_model_effective_rom_path(m);
  if (!path || !*path) return;
  if (prep->failed && prep->provider == p && prep->observed_path == path) return;
  u64 rev = 0;
  if (!prep->read_revision(p, &rev)) {
    // observe() clears failed and can overwrite error if storing the path throws. The revision's
    // error text is therefore kept aside, and failed is set again afterwards; with the provider
    // and path recorded, the next call returns early instead of failing again.
    char kept[1024];
    safe_copy(kept, sizeof kept, prep->error);
    prep->observe(p, path, 0);
    safe_copy(prep->error, sizeof prep->error, kept);
    prep->failed = true;
    mod_show_preparation_error(m, prep);
    return;
  }
  // The same provider, path and revision were already handled, even if that commit failed. A
  // change in one of the three leads to a new request.
  if (prep->observed && prep->provider == p && prep->observed_path == path && prep->revision == rev)
    return;
  if (!prep->observe(p, path, rev)) {
    prep->failed = true;
    mod_show_preparation_error(m, prep);
    return;
  }
  int r = prep->request(p, path, false);
  if (r == 1) {
    m->status_text[0] = 0;
  } else if (r == 3) {
    mod_show_preparation_error(m, prep);
  }
}

bool mod_commit_finish(LauncherModel *m, LauncherModPreparation *prep, bool closing) {
  LauncherModCommitJob &job = prep->job;
  // A queued job has no thread yet, so it cannot have ended. The acquire load makes the result
  // written before run()'s release store visible here.
  if (!job.running || job.queued || !job.done.load(std::memory_order_acquire)) return false;
  job.join();
  job.running = false;
  if (closing) return true;
  if (!job.succeeded) {
    safe_copy(m->status_text, sizeof m->status_text, job.message);
    launcher_model_set_view(m, 4);
  } else {
    m->status_text[0] = 0;
    if (prep->launch_after_commit) m->exit_code = 1;
  }
  return true;
}
