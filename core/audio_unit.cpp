/*
 * Binds the audio library's functions into one table and keeps the pointer through which the core
 * reaches them. Calls go through g_audio, so swapping that pointer redirects them together without
 * touching the callers.
 */
#include "core/audio_unit.h"

// The initialisers must follow the member order of AudioUnit. A member left out would be null, and
// calling it would crash.
const AudioUnit kAudioUnitReal = {
    .apu_init = apu_init,
    .apu_free = apu_free,
    .apu_reset = apu_reset,
    .apu_saveload = apu_saveload,
    .apu_port_sched_save = apu_port_sched_save,
    .apu_port_sched_restore = apu_port_sched_restore,
    .apu_cycle = apu_cycle,
    .apu_runCycles = apu_runCycles,
    .apu_runToGuestCycle = apu_runToGuestCycle,
    .apu_schedulePortWrite = apu_schedulePortWrite,
    .apu_writePortNow = apu_writePortNow,
    .apu_clearPortQueue = apu_clearPortQueue,
    .apu_runUntilPortQueueEmpty = apu_runUntilPortQueueEmpty,
    .apu_waitForTransferReady = apu_waitForTransferReady,
    .apu_finishHleTransfer = apu_finishHleTransfer,
    .rtl_set_current_apu = rtl_set_current_apu,
    .dsp_output_ring_save = dsp_output_ring_save,
    .dsp_output_ring_restore = dsp_output_ring_restore,
    .RtlSpeculativeFrame = RtlSpeculativeFrame,
    .RtlAudioResetOutputStage = RtlAudioResetOutputStage,
    .audio_trace_set_producer = audio_trace_set_producer,
    .audio_trace_on_guest_sync = audio_trace_on_guest_sync,
    .audio_trace_on_cpu_port_write = audio_trace_on_cpu_port_write,
    .audio_trace_on_cpu_port_read = audio_trace_on_cpu_port_read,
    .audio_trace_on_spc_port_read = audio_trace_on_spc_port_read,
    .audio_trace_on_pace = audio_trace_on_pace,
    .audio_trace_wall_ms = audio_trace_wall_ms,
    .audio_trace_set_beam_probe = audio_trace_set_beam_probe,
    .snes_mod_audio_stop_all = snes_mod_audio_stop_all,
    .msu1_init = msu1_init,
    .msu1_enabled = msu1_enabled,
    .msu1_read = msu1_read,
    .msu1_write = msu1_write,
};

// Starts at the real table, so calls work without an install.
const AudioUnit *g_audio = &kAudioUnitReal;

// Keep the returned pointer to put the earlier unit back later; passing null instead selects the
// real one, whatever was installed before.
const AudioUnit *audio_unit_install(const AudioUnit *unit) {
  const AudioUnit *old = g_audio;
  g_audio = unit ? unit : &kAudioUnitReal;
  return old;
}
