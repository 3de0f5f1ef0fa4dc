// The audio unit as the machine core drives it. The core makes every call into
// the audio library through g_audio, which starts as the real unit; machine
// tests that watch the core's side of the audio ports install a fake
// (tests/support/fake_apu.h) before they create a machine.
#pragma once

#include "audio/apu.h"
#include "base/state_stream.h"
#include "base/types.h"

struct AudioUnit {
  // The audio processor.
  Apu *(*apu_init)();
  void (*apu_free)(Apu *apu);
  void (*apu_reset)(Apu *apu);
  void (*apu_saveload)(Apu *apu, StateStream *s);
  void (*apu_port_sched_save)(Apu *apu, void *out);
  void (*apu_port_sched_restore)(Apu *apu, const void *in);
  void (*apu_cycle)(Apu *apu);
  void (*apu_runCycles)(Apu *apu, int cycles);
  bool (*apu_runToGuestCycle)(Apu *apu, u64 target, int budget);
  bool (*apu_schedulePortWrite)(Apu *apu, u8 port, u8 value, u64 guest_time);
  void (*apu_writePortNow)(Apu *apu, u8 port, u8 value);
  void (*apu_clearPortQueue)(Apu *apu);
  bool (*apu_runUntilPortQueueEmpty)(Apu *apu, int budget);
  bool (*apu_waitForTransferReady)(Apu *apu, u8 port, u8 value, int budget);
  bool (*apu_finishHleTransfer)(Apu *apu, u16 start, int budget);
  void (*rtl_set_current_apu)(Apu *apu);
  // S-DSP output ring and output stage.
  void (*dsp_output_ring_save)(Dsp *dsp, void *out);
  void (*dsp_output_ring_restore)(Dsp *dsp, const void *in);
  bool (*RtlSpeculativeFrame)();
  void (*RtlAudioResetOutputStage)();
  // Statistics.
  void (*audio_trace_set_producer)(int mark);
  void (*audio_trace_on_guest_sync)(int frame_boundary, u64 cycles);
  void (*audio_trace_on_cpu_port_write)(int port, u8 value);
  void (*audio_trace_on_cpu_port_read)(int port, u8 value);
  void (*audio_trace_on_spc_port_read)(int port, u8 value);
  void (*audio_trace_on_pace)(int behind, u64 cycles);
  u64 (*audio_trace_wall_ms)();
  void (*audio_trace_set_beam_probe)(AudioTraceBeamProbe probe);
  // Mod voices and MSU-1.
  void (*snes_mod_audio_stop_all)();
  int (*msu1_init)();
  bool (*msu1_enabled)();
  u8 (*msu1_read)(u16 adr);
  void (*msu1_write)(u16 adr, u8 val);
};

// The audio library's own functions.
extern const AudioUnit kAudioUnitReal;
// The unit the core calls; never null. Only audio_unit_install changes it.
extern const AudioUnit *g_audio;
// Puts `unit` (null: the real one) in place for the machines made from now on
// and returns the unit it replaced.
const AudioUnit *audio_unit_install(const AudioUnit *unit);
