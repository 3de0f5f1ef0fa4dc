/*
 * Measures how long each host stage takes per frame and reports it when the run ends. Environment
 * settings read at init arm the profiler, and the tick opens the window once the start frame is
 * reached. From then on recorded durations add up in g_timings, and each noted presentation can
 * turn the growth of those totals into a row. Finishing writes the rows as CSV and logs a summary
 * per stage. A separate helper prints key bindings to stderr.
 */
#include "host/host_profile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL.h>

#include "host/host_main.h"
#include "host/host_report.h"
#include "host/platform.h"
#include "host/ruk_config.h"

HostStageTiming g_timings[kStageCount];
u8 g_profile;
u32 g_profile_frame;

namespace {

constexpr u32 kTimingRows = 36000;

struct FrameTimingRow {
  u32 frame;
  double present_seconds;
  double guest_periods;
  double stage[kStageCount];
};

bool s_enabled;
u32 s_start_frame = 1;
double s_window_start;
// Borrowed from HostGetenv, not copied: it has to stay valid until host_profile_finish opens the
// file.
const char *s_timing_path;
FrameTimingRow *s_rows;
u32 s_row_count;
// Stage totals as they stood at the last row, so the next row holds only the time added since.
double s_previous[kStageCount];
// Indexed by HostStage. The CSV header in host_profile_finish spells out the same order by hand,
// so a new or moved stage must change both.
const char *const kStageNames[kStageCount] = {"guest",     "raster-capture", "surface-acquire",
                                              "compose",   "upload-present", "state-trace",
                                              "game-hook", "event-pump",     "deadline-wait"};

}  // namespace

void host_profile_init() {
  // A timing path turns profiling on by itself; HOST_PROFILE is then not consulted, even if it is
  // 0.
  s_timing_path = HostGetenv("FRAME_TIMING");
  if (s_timing_path) {
    s_rows = (FrameTimingRow *)calloc(kTimingRows, sizeof(FrameTimingRow));
    s_enabled = true;
  } else if (const char *p = HostGetenv("HOST_PROFILE")) {
    // Text that is not a number parses as 0 and leaves profiling off.
    s_enabled = strtol(p, nullptr, 0) != 0;
  }
  if (const char *f = HostGetenv("HOST_PROFILE_START_FRAME")) {
    s_start_frame = u32(strtoul(f, nullptr, 10));
    if (s_start_frame == 0) s_start_frame = 1;
  }
}

void host_profile_tick(u32 frame_counter, double now) {
  // The counter is one behind the frame being profiled: with a start frame of 100, the window
  // opens when the counter is 99.
  g_profile_frame = frame_counter + 1;
  if (s_enabled && !g_profile && g_profile_frame >= s_start_frame) {
    g_profile = 1;
    s_window_start = now;
  }
}

void host_profile_record(HostStage stage, double seconds) {
  if (!g_profile) return;
  HostStageTiming &t = g_timings[stage];
  t.total += seconds;
  t.count++;
  // Strictly greater, so on a tie the earliest frame keeps the record.
  if (seconds > t.longest) {
    t.longest = seconds;
    t.longest_frame = g_profile_frame;
  }
}

void host_profile_note_present(u32 frame, double now, double guest_periods) {
  // A full table drops further rows, but the stage totals keep growing for the summary.
  if (!g_profile || !s_rows || s_row_count >= kTimingRows) return;
  FrameTimingRow &r = s_rows[s_row_count++];
  r.frame = frame;
  r.present_seconds = now;
  r.guest_periods = guest_periods;
  for (int i = 0; i < kStageCount; i++) {
    // If a stage total goes from 0.010 to 0.026 seconds between two presentations, this row gets
    // 0.016, written as 16.000000 ms.
    r.stage[i] = g_timings[i].total - s_previous[i];
    s_previous[i] = g_timings[i].total;
  }
}

void host_profile_finish(u32 last_frame, double loop_end) {
  // Runs even when the window never opened; the file then has just its header.
  if (s_rows) {
    if (FILE *f = fopen(s_timing_path, "w")) {
      fputs(
          "frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,"
          "present_ms,trace_ms,hook_ms,events_ms,wait_ms\n",
          f);
      for (u32 i = 0; i < s_row_count; i++) {
        const FrameTimingRow &r = s_rows[i];
        fprintf(f, "%u,%.9f,%.6f", r.frame, r.present_seconds - s_window_start, r.guest_periods);
        for (double st : r.stage) fprintf(f, ",%.6f", st * 1000);
        fputc('\n', f);
      }
      fclose(f);
    } else {
      host_report_breadcrumb("could not write frame timing file: %s", s_timing_path);
    }
    free(s_rows);
    s_rows = nullptr;
  }
  if (!g_profile) return;
  host_report_breadcrumb("video profile window: first=%u last=%u seconds=%.6f presentations=%u",
                         s_start_frame, last_frame, loop_end - s_window_start,
                         g_timings[kStagePresent].count);
  for (int i = 0; i < kStageCount; i++) {
    const HostStageTiming &t = g_timings[i];
    host_report_breadcrumb(
        "video profile: stage=%s count=%u total_ms=%.3f mean_ms=%.3f max_ms=%.3f max_frame=%u",
        kStageNames[i], t.count, t.total * 1000, t.count ? t.total * 1000 / t.count : 0.0,
        t.longest * 1000, t.longest_frame);
  }
}

void host_keymap_dump() {
  static const char *const kCommands[] = {"VolumeUp", "VolumeDown", "SaveStateMenu",
                                          "Rewind",   "Screenshot", "DisplayPerf",
                                          "Pause",    "Reset",      "OpenLauncher"};
  static const char *const kKeys[] = {"Keypad +", "Keypad -", "F11", "F12", "f", "p",
                                      "=",        "-",        "F7",  "F8",  "r", "l"};
  static const struct {
    const char *prefix;
    u32 mod;
  } kMods[] = {{"", 0}, {"Shift+", 0x0001}, {"Ctrl+", 0x0040}};  // KMOD_LSHIFT, KMOD_LCTRL
  for (const char *cmd : kCommands) {
    int id = -1;
    for (const KeyNameId &k : kKeyNameId)
      if (!strcmp(k.name, cmd)) id = k.id;
    char found[64] = "(unbound among the probed keys)";
    for (const char *key : kKeys)
      for (const auto &m : kMods) {
        i32 code = platform_key_from_name(key);
        // Later matches overwrite earlier ones, so a command bound to several probed keys shows
        // the last one.
        if (code && FindCmdForSdlKey(code, m.mod) == id)
          snprintf(found, sizeof found, "%s%s", m.prefix, SDL_GetKeyName(code));
      }
    fprintf(stderr, "[keymap] %s = %s\n", cmd, found);
  }
}
