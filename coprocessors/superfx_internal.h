// Shared between the Super FX modules (record and catch-up, instruction set,
// enhancement replays); not for callers outside the chip.
#pragma once

#include "coprocessors/superfx.h"

namespace superfx_detail {

// A memory access costs 5 master clocks at the fast clock (CLSR set), 6 at
// the slow one; a cache hit 1 or 2.
inline u32 access_clocks(const SuperFx *s) {
  return s->clsr ? 5 : 6;
}
inline u32 cache_clocks(const SuperFx *s) {
  return s->clsr ? 1 : 2;
}

inline void invalidate_cache(SuperFx *s) {
  for (u8 &v : s->cache_valid) v = 0;
}

// Starts the ROM buffer load that a write of R14 triggers.
inline void start_rom_buffer(SuperFx *s) {
  s->sfr |= SFX_SFR_R;
  s->rom_buffer_clocks = access_clocks(s);
}

// Enhancement facilities (hooks and replays), run from the step, the job
// start and STOP.
bool run_pc_hooks(SuperFx *s);
void enhancement_job_start(SuperFx *s);
void enhancement_stop(SuperFx *s);
void enhancement_after_step(SuperFx *s);
bool widescreen_capture_active(const SuperFx *s);
void widescreen_plot(SuperFx *s);
void widescreen_rpix(SuperFx *s);
// Runs a private copy until GO clears; false when the limit ran out first.
bool run_until_stopped(SuperFx *s, u32 limit);

// The job log entry of this record's running job, for STOP.
void job_log_stop(SuperFx *s);

}  // namespace superfx_detail
