// Per-stage timing of the main loop and presentation (HOST_PROFILE,
// FRAME_TIMING) and the key-map dump (KEYMAP_DUMP).
#pragma once

#include "base/types.h"

enum HostStage {
  kStageGuest,
  kStageRaster,
  kStageAcquire,
  kStageCompose,
  kStagePresent,
  kStageTrace,
  kStageHook,
  kStageEvents,
  kStageWait,
  kStageCount
};

struct HostStageTiming {
  double total, longest;
  u32 count, longest_frame;
};

extern HostStageTiming g_timings[kStageCount];
extern u8 g_profile;
extern u32 g_profile_frame;

// Reads the switches once; frame_timing_path null when FRAME_TIMING is unset.
void host_profile_init();
// Top of every loop iteration: counting starts at the profile start frame.
void host_profile_tick(u32 frame_counter, double now);
void host_profile_record(HostStage stage, double seconds);
// One row per presentation while the table has room.
void host_profile_note_present(u32 frame, double now, double guest_periods);
// At exit: the timing file and the profile lines.
void host_profile_finish(u32 last_frame, double loop_end);
void host_keymap_dump();
