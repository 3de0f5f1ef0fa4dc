// The one background job slot: a host callback runs on a worker thread, the
// UI thread polls the slot once per frame and takes a finished job over into
// the model. The worker works only on the slot's own record (the callbacks are
// copied into it at the start), and the slot owns its thread: a poll joins a
// finished worker and launcher_model_finish_jobs waits for a running one, so
// no worker outlives the model that started it.
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "launcher/launcher_model.h"
#include "launcher/launcher_model_internal.h"
#include "launcher/launcher_util.h"

namespace {

// The UI thread fills the record before the worker starts and reads the results only once done is
// set. While the worker runs, fraction, progress_text and progress_pending are shared and go
// through g_prep_lock. A null owner means the slot is free.
struct PrepJob {
  LauncherModel *owner;
  char input_path[512];
  char result_text[512];
  char error_text[256];
  char progress_text[256];
  char zip_path[512];
  float fraction;
  i32 kind;
  i32 toolchain_mode;
  i32 succeeded;
  // Stored with release order by the worker and loaded with acquire in take_over, which makes the
  // unlocked writes to result_text, error_text and succeeded visible there.
  std::atomic<i32> done;
  i32 progress_pending;
  // The owner's callbacks, copied at the start.
  i32 (*prepare_disc)(const char *, char *, i32, char *, i32);
  VezodoLauncherCJobFn job_fn;
  i32 (*bios_prepare)(const char *, char *, i32, VezodoLauncherCProgressFn, void *);
  i32 (*ensure_toolchain)(i32, const char *, char *, i32, VezodoLauncherCProgressFn, void *);
};

PrepJob g_prep_job;
// Guards owner and the progress fields. The worker takes it in prep_progress_cb, so it must not be
// held while joining the worker.
std::mutex g_prep_lock;
std::thread g_prep_thread;

bool has(const char *s) {
  return s && *s;
}

const char *text_or(const char *text, const char *fallback) {
  return has(text) ? text : fallback;
}

// Passed to the callbacks with the job record as context. Empty text keeps the previous message,
// while the fraction is overwritten on every report.
void prep_progress_cb(void *job, float fraction, const char *text) {
  if (!job) return;
  PrepJob *j = (PrepJob *)job;
  std::lock_guard<std::mutex> lock(g_prep_lock);
  j->fraction = fraction;
  if (has(text)) safe_copy(j->progress_text, sizeof j->progress_text, text);
  j->progress_pending = 1;
}

// Kind picks the callback: 0 prepares a disc, 1 rebuilds, 2 ensures the toolchain, 3 is the PGO
// job, 4 the FMV timing job, 5 the BIOS. A non-zero return counts as success. A missing callback
// still ends as a finished, failed job, with its message from kMissing.
int prep_thread_main(PrepJob *job) {
  job->result_text[0] = 0;
  job->error_text[0] = 0;
  job->succeeded = 0;
  // Kinds above 5 fall back to 0, which keeps them inside kMissing; follow_up maps them the same
  // way.
  int kind = job->kind > 5 ? 0 : job->kind;
  static const char *const kMissing[6] = {"No prepare callback.",
                                          "No rebuild callback.",
                                          "No toolchain ensure callback.",
                                          "No PGO optimize callback.",
                                          "No FMV timing optimize callback.",
                                          "No BIOS prepare callback."};
  int r = 0;
  bool had = true;
  switch (kind) {
    case 0:
      // The variant with progress wins when both disc callbacks are set.
      if (job->job_fn)
        r = job->job_fn(job->input_path, job->result_text, sizeof job->result_text, job->error_text,
                        sizeof job->error_text, prep_progress_cb, job);
      else if (job->prepare_disc)
        r = job->prepare_disc(job->input_path, job->result_text, sizeof job->result_text,
                              job->error_text, sizeof job->error_text);
      else
        had = false;
      break;
    case 1:
    case 3:
    case 4:
      // These three kinds share one signature; start_job has already put the matching callback in
      // job_fn.
      if (job->job_fn)
        r = job->job_fn(job->input_path, job->result_text, sizeof job->result_text, job->error_text,
                        sizeof job->error_text, prep_progress_cb, job);
      else
        had = false;
      break;
    case 2:
      if (job->ensure_toolchain)
        r = job->ensure_toolchain(job->toolchain_mode, job->zip_path[0] ? job->zip_path : nullptr,
                                  job->error_text, sizeof job->error_text, prep_progress_cb, job);
      else
        had = false;
      break;
    case 5:
      if (job->bios_prepare) {
        r = job->bios_prepare(job->input_path, job->error_text, sizeof job->error_text,
                              prep_progress_cb, job);
        // This callback has no result buffer, so a fixed text stands for success.
        if (r) safe_copy(job->result_text, sizeof job->result_text, "ok");
      } else {
        had = false;
      }
      break;
  }
  // Forces a terminator in case a callback filled the buffer to its last byte; take_over reads
  // both as strings.
  job->result_text[sizeof job->result_text - 1] = 0;
  job->error_text[sizeof job->error_text - 1] = 0;
  if (!had) safe_copy(job->error_text, sizeof job->error_text, kMissing[kind]);
  job->succeeded = had && r != 0;
  // Must stay the last write to the record: once done is seen, the UI thread may take the results
  // and free the slot.
  job->done.store(1, std::memory_order_release);
  return 0;
}

// Either disc callback is enough for kind 0; an unknown kind has none.
bool callback_for(const LauncherModel *m, int kind) {
  switch (kind) {
    case 0:
      return m->desc.prepare_disc || m->desc.prepare_disc_progress;
    case 1:
      return m->desc.rebuild_job;
    case 2:
      return m->desc.ensure_toolchain;
    case 3:
      return m->desc.pgo_job;
    case 4:
      return m->desc.fmv_timing_job;
    case 5:
      return m->desc.bios_prepare;
  }
  return false;
}

// Starts the worker on a filled slot; false when the thread cannot be made.
bool start_worker() {
  // Assigning to a std::thread that is still joinable terminates the program, so an earlier worker
  // is joined first.
  if (g_prep_thread.joinable()) g_prep_thread.join();
  try {
    g_prep_thread = std::thread(prep_thread_main, &g_prep_job);
  } catch (...) {
    return false;
  }
  return true;
}

// Claims the slot, fills it, marks the model as running and starts the worker. It takes
// g_prep_lock itself, so the caller must not hold it. A refused path or a taken slot starts
// nothing and is not reported back; job_running tells whether the job began.
void start_job(LauncherModel *m, int kind, const char *input, const char *title, const char *detail,
               int toolchain_mode = 0, const char *zip_path = "") {
  // A path the job's record cannot hold is refused whole: cut, it would name
  // another file.
  if (lm_path_refused(m, input, sizeof g_prep_job.input_path) ||
      lm_path_refused(m, zip_path, sizeof g_prep_job.zip_path))
    return;
  {
    std::lock_guard<std::mutex> lock(g_prep_lock);
    if (g_prep_job.owner) return;  // the one slot is taken
    g_prep_job.owner = m;
  }
  PrepJob &j = g_prep_job;
  j.input_path[0] = j.result_text[0] = j.error_text[0] = j.progress_text[0] = 0;
  // Negative means that no fraction is known. take_over skips negative values, so the model's
  // job_fraction stays at -1 until a callback reports a real one.
  j.fraction = -1;
  j.kind = kind;
  j.succeeded = 0;
  // Cleared before the worker exists; a 1 left over from the last job would let a poll take over a
  // job that is still running.
  j.done.store(0);
  j.progress_pending = 0;
  safe_copy(j.input_path, sizeof j.input_path, input);
  j.toolchain_mode = toolchain_mode;
  safe_copy(j.zip_path, sizeof j.zip_path, zip_path);
  j.prepare_disc = m->desc.prepare_disc;
  // Kinds 2 and 5 use callbacks with other signatures, stored below, and leave this null. It may
  // be null for kind 0 too, and the worker then tries prepare_disc.
  j.job_fn = kind == 0   ? m->desc.prepare_disc_progress
             : kind == 1 ? m->desc.rebuild_job
             : kind == 3 ? m->desc.pgo_job
             : kind == 4 ? m->desc.fmv_timing_job
                         : nullptr;
  j.bios_prepare = m->desc.bios_prepare;
  j.ensure_toolchain = m->desc.ensure_toolchain;
  m->job_running = 1;
  m->job_pulse = 0;
  m->job_fraction = -1;
  m->status_text[0] = 0;
  safe_copy(m->job_title, sizeof m->job_title, title);
  safe_copy(m->job_detail, sizeof m->job_detail, detail);
  if (!start_worker()) {
    // No worker will ever set done for this job, so the slot has to be given back here or it would
    // stay taken.
    std::lock_guard<std::mutex> lock(g_prep_lock);
    g_prep_job.owner = nullptr;
    m->job_running = 0;
    safe_copy(m->status_text, sizeof m->status_text, "Failed to start prepare thread.");
    m->job_detail[0] = 0;
  }
}

// Opens setup at step 1 when a reopen was asked for or setup needs a build, then drops the request
// so that it acts only once.
void wizard_step(LauncherModel *m) {
  if (m->setup_reopen || m->desc.setup_needs_build) {
    m->setup_open = 1;
    m->setup_step = 1;
  }
  m->setup_reopen = 0;
}

// Applies a finished job to the model after take_over has freed the slot and cleared job_running,
// which is what lets a disc job start a rebuild from here. A pending BIOS change is rolled back on
// failure and committed on success, unless a rebuild is to follow; a toolchain job leaves it
// alone.
void follow_up(LauncherModel *m, int kind, bool ok, const char *result, const char *error) {
  static const char *const kFailure[6] = {"Disc prepare failed.",      "Rebuild failed.",
                                          "Toolchain install failed.", "FMV optimize failed.",
                                          "FMV timing apply failed.",  "BIOS prepare failed."};
  if (kind > 5) kind = 0;
  const char *failure = has(error) ? error : kFailure[kind];
  bool result_needed = kind == 0 || kind == 1 || kind == 3 || kind == 4;
  // For these kinds the result is a path used below, the ROM for 0 and the rebuilt program for the
  // others, so success with an empty result is handled as a failure.
  if (ok && result_needed && !has(result)) ok = false;
  if (kind == 2) {
    m->job_title[0] = 0;
    if (ok) {
      // A successful install also withdraws an earlier choice to skip an update.
      m->toolchain_update_skipped = 0;
      m->toolchain_ready = 1;
      m->toolchain_update_available = 0;
      m->setup_step = 1;
      m->status_text[0] = 0;
      safe_copy(m->job_detail, sizeof m->job_detail,
                "Build tools ready \u2014 continue with BIOS and disc.");
    } else {
      m->job_detail[0] = 0;
      safe_copy(m->status_text, sizeof m->status_text, failure);
    }
    return;
  }
  if (!ok) {
    lm_bios_pending_rollback(m);
    m->job_detail[0] = 0;
    safe_copy(m->status_text, sizeof m->status_text, failure);
    wizard_step(m);
    return;
  }
  switch (kind) {
    case 0:
      launcher_model_set_rom(m, result);
      m->status_text[0] = 0;
      if (m->desc.rebuild_after_disc && m->desc.rebuild_job) {
        // The BIOS change stays pending here, because the rebuild's own follow-up commits it or
        // rolls it back.
        launcher_model_begin_rebuild_locked(m);
      } else {
        lm_bios_pending_commit(m);
        m->setup_reopen = 0;
        m->build_done = 1;
        safe_copy(m->job_detail, sizeof m->job_detail,
                  text_or(m->desc.disc_ready_text, "Disc ready."));
      }
      break;
    case 1:
    case 3:
    case 4: {
      safe_copy(m->rebuilt_exe_path, sizeof m->rebuilt_exe_path, result);
      lm_bios_pending_commit(m);
      m->setup_reopen = 0;
      lm_persist_setup_sidecars(m);
      m->build_done = 1;
      m->status_text[0] = 0;
      const char *done = kind == 1   ? text_or(m->desc.build_done_text, "Build complete.")
                         : kind == 3 ? text_or(m->desc.playback_done_text, "FMV optimize complete.")
                                     : text_or(m->desc.timing_done_text, "FMV timing applied.");
      safe_copy(m->job_detail, sizeof m->job_detail, done);
      // Replaces the done message and records the program to relaunch with an exit code; nothing
      // is started here.
      if (m->desc.restart_after_build) {
        safe_copy(m->job_detail, sizeof m->job_detail,
                  kind == 1   ? "Build complete \u2014 restarting\u2026"
                  : kind == 3 ? "FMV optimize complete \u2014 restarting\u2026"
                              : "FMV timing applied \u2014 restarting\u2026");
        safe_copy(m->relaunch_exe, sizeof m->relaunch_exe, m->rebuilt_exe_path);
        m->exit_code = 3;
      }
      break;
    }
    case 5:
      m->job_title[0] = 0;
      lm_bios_pending_commit(m);
      launcher_model_refresh_bios_status(m);
      m->status_text[0] = 0;
      safe_copy(m->job_detail, sizeof m->job_detail,
                text_or(m->desc.bios_ready_text, "BIOS ready."));
      wizard_step(m);
      break;
  }
}

// Takes a finished job over; the lock is held by the caller's scope only for
// the copy. Returns false when the job was not done yet.
bool take_over(LauncherModel *m, bool wait) {
  int kind, succeeded;
  // Copied out so that follow_up runs without the lock and does not depend on a slot that a
  // chained job may refill.
  char result[512], error[256];
  // Joined before the lock is taken: the worker may need g_prep_lock to report progress, and
  // waiting for it with the lock held would deadlock.
  if (wait && g_prep_job.owner == m && g_prep_thread.joinable()) g_prep_thread.join();
  {
    std::lock_guard<std::mutex> lock(g_prep_lock);
    if (g_prep_job.owner != m) return false;
    // Taken whether or not the job is done, so a running job updates the model at each poll. A
    // negative fraction or an empty text keeps what the model shows.
    if (g_prep_job.progress_pending) {
      if (g_prep_job.fraction >= 0) m->job_fraction = g_prep_job.fraction;
      if (g_prep_job.progress_text[0])
        safe_copy(m->job_detail, sizeof m->job_detail, g_prep_job.progress_text);
      g_prep_job.progress_pending = 0;
    }
    if (!g_prep_job.done.load(std::memory_order_acquire)) return false;
    kind = g_prep_job.kind;
    succeeded = g_prep_job.succeeded;
    safe_copy(result, sizeof result, g_prep_job.result_text);
    safe_copy(error, sizeof error, g_prep_job.error_text);
    // Freed before follow_up, which may claim the slot again.
    g_prep_job.owner = nullptr;
  }
  // Setting done is the worker's last step, so this waits only for the thread to return.
  if (g_prep_thread.joinable()) g_prep_thread.join();
  m->job_running = 0;
  m->job_fraction = -1;
  follow_up(m, kind, succeeded != 0, result, error);
  return true;
}

}  // namespace

// Call it without g_prep_lock, since start_job takes that lock and it is not recursive. It does
// not test job_running; launcher_model_start_rebuild does so first, and follow_up calls it just
// after the flag was cleared.
void launcher_model_begin_rebuild_locked(LauncherModel *m) {
  if (!m || !m->desc.rebuild_job) return;
  if (!m->rom_path[0]) {
    safe_copy(m->status_text, sizeof m->status_text, "Select a ROM before rebuilding.");
    return;
  }
  start_job(m, 1, m->rom_path, "", text_or(m->desc.rebuild_text, "Building game\u2026"));
}

void launcher_model_start_prepare_disc(LauncherModel *m, const char *path) {
  if (!m || m->job_running || !callback_for(m, 0) || !has(path)) return;
  // The ROM is set again only when the path differs from the one already selected.
  if (!m->rom_path[0] || strcmp(m->rom_path, path) != 0) launcher_model_set_rom(m, path);
  lm_persist_setup_sidecars(m);
  start_job(m, 0, path, "", text_or(m->desc.disc_prepare_text, "Preparing disc image\u2026"));
}

void launcher_model_start_rebuild(LauncherModel *m) {
  if (!m || m->job_running || !callback_for(m, 1)) return;
  launcher_model_begin_rebuild_locked(m);
}

// Only raises the confirmation flag; launcher_model_pgo_confirm_accept is what starts the job.
void launcher_model_request_pgo_optimize(LauncherModel *m) {
  if (m && !m->job_running && m->desc.pgo_job) m->confirm_playback_optimize = 1;
}

void launcher_model_pgo_confirm_cancel(LauncherModel *m) {
  if (m) m->confirm_playback_optimize = 0;
}

void launcher_model_pgo_confirm_accept(LauncherModel *m) {
  if (!m) return;
  // Lowered before the checks, so the confirmation closes even when no job can start. The checks
  // repeat because the model may have changed since the request.
  m->confirm_playback_optimize = 0;
  if (m->job_running || !m->desc.pgo_job) return;
  if (!m->rom_path[0]) {
    safe_copy(m->status_text, sizeof m->status_text, "Select a disc image before optimizing FMV.");
    return;
  }
  start_job(m, 3, m->rom_path, "Optimize FMV Playback",
            text_or(m->desc.playback_text,
                    "Optimizing FMV (instrument \u2192 train \u2192 rebuild)\u2026"));
}

// Follows the same request, cancel and accept steps as the PGO job, with its own flag and kind 4.
void launcher_model_request_fmv_timing_optimize(LauncherModel *m) {
  if (m && !m->job_running && m->desc.fmv_timing_job) m->confirm_movie_timing = 1;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel *m) {
  if (m) m->confirm_movie_timing = 0;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel *m) {
  if (!m) return;
  m->confirm_movie_timing = 0;
  if (m->job_running || !m->desc.fmv_timing_job) return;
  if (!m->rom_path[0]) {
    safe_copy(m->status_text, sizeof m->status_text,
              "Select a disc image before applying FMV timing.");
    return;
  }
  start_job(m, 4, m->rom_path, "Apply FMV Timing Opt",
            text_or(m->desc.timing_text, "Regenerating sources and rebuilding\u2026"));
}

void launcher_model_begin_bios_prepare(LauncherModel *m) {
  if (!m || m->job_running || !m->desc.bios_prepare || !m->settings.bios_path[0]) return;
  start_job(m, 5, m->settings.bios_path, text_or(m->desc.bios_prepare_title, "Prepare this BIOS"),
            text_or(m->desc.bios_prepare_text, "Compiling your BIOS for this build\u2026"));
}

// A missing toolchain or an update not skipped needs a source: automatic download or a zip. With a
// ready toolchain, an open update and neither source the answer is false; once the update is
// skipped it becomes true, provided no job runs. A build that offers no toolchain passes at once.
bool launcher_model_can_advance_toolchain(const LauncherModel *m) {
  if (!m) return false;
  if (!m->desc.offers_toolchain) return true;
  if (m->job_running) return false;
  bool update = m->toolchain_update_available && !m->toolchain_update_skipped;
  if (update || !m->toolchain_ready) return m->toolchain_auto_download || m->toolchain_zip_path[0];
  return true;
}

// Needs a ready toolchain to fall back on. The flag then makes
// launcher_model_start_ensure_toolchain treat the update as absent.
void launcher_model_skip_toolchain_update(LauncherModel *m) {
  if (!m || !m->toolchain_ready || !m->toolchain_update_available) return;
  m->toolchain_update_skipped = 1;
  m->setup_step = 1;
  m->status_text[0] = 0;
  safe_copy(m->job_detail, sizeof m->job_detail,
            "Keeping current toolchain \u2014 continue with BIOS and disc.");
}

// Moves straight to step 1 when no toolchain is offered, or when one is ready and no update is
// wanted. Otherwise it starts a kind 2 job, or explains in status_text why it cannot.
void launcher_model_start_ensure_toolchain(LauncherModel *m) {
  if (!m) return;
  if (!m->desc.offers_toolchain) {
    m->toolchain_ready = 1;
    m->setup_step = 1;
    return;
  }
  if (m->job_running) return;
  bool update = m->toolchain_update_available && !m->toolchain_update_skipped;
  // Catches a toolchain that is installed but not yet marked ready in the model; an open update
  // keeps this from ending the step early.
  if (!m->toolchain_ready && m->desc.toolchain_installed && m->desc.toolchain_installed() &&
      !update)
    m->toolchain_ready = 1;
  if (!update && m->toolchain_ready) {
    safe_copy(m->job_detail, sizeof m->job_detail, "Using existing portable toolchain.");
    m->setup_step = 1;
    m->status_text[0] = 0;
    return;
  }
  if (!m->desc.ensure_toolchain) {
    safe_copy(m->status_text, sizeof m->status_text,
              "Toolchain install is not available in this build.");
    return;
  }
  // Mode 0 installs from the chosen zip, 1 downloads, 2 downloads an update. Automatic download
  // wins over a zip: with both set and an update wanted, the mode is 2.
  int mode;
  if (m->toolchain_auto_download) {
    mode = update ? 2 : 1;
  } else if (!m->toolchain_zip_path[0]) {
    safe_copy(m->status_text, sizeof m->status_text,
              "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    return;
  } else {
    mode = 0;
  }
  const char *title = update ? "Updating build tools\u2026" : "Installing build tools\u2026";
  const char *detail = mode == 0   ? "Installing toolchain from zip\u2026"
                       : mode == 2 ? "Downloading toolchain update\u2026"
                                   : "Downloading portable cmake/clang\u2026";
  // The last argument is empty in the download modes, and the worker then passes null to the
  // callback as the zip path.
  start_job(m, 2, m->toolchain_zip_path, title, detail, mode,
            mode == 0 ? m->toolchain_zip_path : "");
}

void launcher_model_poll_prepare_disc(LauncherModel *m) {
  if (!m || !m->job_running) return;
  // At 0.02 a call the pulse needs about 50 polls to go from 0 to 1, then starts again at 0.
  m->job_pulse += 0.02f;
  if (m->job_pulse > 1.0f) m->job_pulse = 0;
  take_over(m, false);
}

// Blocks the caller for as long as the callbacks take, chained jobs included.
void launcher_model_finish_jobs(LauncherModel *m) {
  if (!m || !m->job_running) return;
  // Follow-ups may chain a further job (a rebuild after a disc): wait for
  // each in turn until the slot is free of this model.
  while (m->job_running && take_over(m, true)) {
  }
  // take_over also returns false when the slot is not this model's; no job of its own is left
  // then, so the running flag is cleared.
  if (g_prep_job.owner != m) m->job_running = 0;
}

// True for a setup that has a disc callback to run but no build to wait for.
bool launcher_model_setup_media_confirm_only(const LauncherModel *m) {
  return m && m->desc.setup_mode && !m->desc.setup_needs_build &&
         (m->desc.prepare_disc || m->desc.prepare_disc_progress);
}

namespace {

// With a disc count of 0 or 1 there is no set to complete, so the ready count is not asked for.
bool discs_located(const LauncherModel *m) {
  return m->desc.disc_count <= 1 || launcher_model_discs_ready_count(m) == m->desc.disc_count;
}

// Turns away statuses 0 and 3 only. disc_netplay_capable is stricter: a disc with status 2 is
// accepted here but not there.
bool disc_accepted(const LauncherModel *m) {
  return m->disc_status != 0 && m->disc_status != 3;
}

bool firmware_ready(const LauncherModel *m) {
  return !m->desc.uses_bios || m->bios_ok;
}

bool disc_netplay_capable(const LauncherModel *m) {
  return m->disc_status == 1 && m->disc_identity[0];
}

}  // namespace

// Where netplay is offered, a disc must also be fit for netplay before setup can end, so status 2
// passes disc_accepted and still fails here.
bool launcher_model_can_finish_setup(const LauncherModel *m) {
  if (!m || m->job_running || !m->rom_selected || !m->rom_path[0]) return false;
  if (!firmware_ready(m) || !discs_located(m)) return false;
  if (m->desc.setup_needs_build && !m->build_done) return false;
  if (lm_is_disc_profile(m)) {
    if (!disc_accepted(m)) return false;
    if (m->desc.offers_netplay && !disc_netplay_capable(m)) return false;
  }
  return true;
}

// Tests the conditions again itself, so a call made too early changes nothing.
void launcher_model_finish_setup(LauncherModel *m) {
  if (!launcher_model_can_finish_setup(m)) return;
  lm_persist_setup_sidecars(m);
  m->setup_open = 0;
  m->job_detail[0] = 0;
  m->status_text[0] = 0;
}

void launcher_model_request_setup(LauncherModel *m) {
  if (m && m->desc.setup_mode) m->setup_open = 1;
}

// Asks more of a disc than launching does: status 1 exactly, where launcher_model_can_launch takes
// anything but 0 and 3.
bool launcher_model_can_open_mods(const LauncherModel *m) {
  if (!m || m->media_handed_off || m->job_running) return false;
  if (!lm_is_disc_profile(m)) return true;
  return m->rom_selected && m->disc_status == 1;
}

bool launcher_model_can_launch(const LauncherModel *m) {
  // A size text of "--" blocks the launch even when a ROM is selected.
  if (!m || !m->rom_selected || !strcmp(m->rom_size_text, "--")) return false;
  // A patch that is switched on without a file chosen blocks the launch instead of being ignored.
  if (m->desc.offers_rom_patch && m->settings.rom_patch_on && !m->settings.rom_patch_path[0])
    return false;
  if (lm_is_disc_profile(m)) {
    if (!disc_accepted(m)) return false;
  } else if (!launcher_model_rom_playable(m)) {
    return false;
  }
  return firmware_ready(m) && !m->job_running;
}

// Outside a disc profile the offer of netplay is enough; no ROM has to be selected yet.
bool launcher_model_netplay_disc_ok(const LauncherModel *m) {
  if (!m || !m->desc.offers_netplay) return false;
  if (!lm_is_disc_profile(m)) return true;
  return m->rom_selected && disc_netplay_capable(m);
}
