/*
 * Stands in for the audio unit with an APU that executes no sound code: running it only moves its
 * clocks, and scheduled port writes wait in a ring until the clock reaches their time. A
 * FakeApuScope installs the function table, so calls made through the audio unit land here. Some
 * of them leave counts or last arguments in g_fake_apu, and tests steer what the core sees through
 * the output ports, the ring's read cursor and the wall clock. The log and the wall clock are
 * globals shared by all machines, and a new scope clears both.
 */
#include "tests/support/fake_apu.h"

#include <cstdlib>
#include <cstring>

#include "audio/dsp.h"
#include "audio/spc.h"
#include "core/audio_unit.h"
#include "core/snes.h"

// Resetting an APU leaves the log alone, so counts run on across machine resets until
// fake_apu_reset_log or a new scope.
FakeApuLog g_fake_apu;

void fake_apu_reset_log() {
  g_fake_apu = FakeApuLog{};
}

void fake_apu_set_out_ports(Apu *apu, u8 p0, u8 p1, u8 p2, u8 p3) {
  apu->outPorts[0] = p0;
  apu->outPorts[1] = p1;
  apu->outPorts[2] = p2;
  apu->outPorts[3] = p3;
}

void fake_apu_set_ring_read(Apu *apu, u32 cursor) {
  apu->dsp->ring.read = cursor;
}

namespace {

// Stands still unless a test moves it, which keeps pacing independent of real time.
u64 s_wall_ms = 0;

// The processor records are plain memory: the core reads the SPC700's
// registers (the upload shortcut) and the S-DSP output ring's read cursor
// (wall-clock pacing), nothing runs them.
Apu *fake_init() {
  Apu *apu = static_cast<Apu *>(calloc(1, sizeof(Apu)));
  if (!apu) return nullptr;
  apu->spc = static_cast<Spc *>(calloc(1, sizeof(Spc)));
  apu->dsp = static_cast<Dsp *>(calloc(1, sizeof(Dsp)));
  if (!apu->spc || !apu->dsp) {
    free(apu->spc);
    free(apu->dsp);
    free(apu);
    return nullptr;
  }
  return apu;
}

void fake_free(Apu *apu) {
  if (!apu) return;
  free(apu->spc);
  free(apu->dsp);
  free(apu);
}

void fake_reset(Apu *apu) {
  if (!apu) return;
  memset(apu->ram, 0, sizeof(apu->ram));
  memset(apu->inPorts, 0, sizeof(apu->inPorts));
  memset(apu->outPorts, 0, sizeof(apu->outPorts));
  apu->romReadable = 1;
  apu->cycles = 0;
  apu->queueRead = apu->queueWrite = 0;
  apu->apuClock = 0;
  apu->anchorValid = 0;
  *apu->spc = Spc{};
  // The assignment above wiped the back pointer too, so it has to be set after it.
  apu->spc->apu = apu;
  apu->spc->pc = 0xFFC0;  // the boot ROM's entry
  apu->dsp->ring.read = apu->dsp->ring.write = 0;
}

// 65,576 bytes of RAM and registers, 33,936 of S-DSP, 15 of SPC700.
void fake_saveload(Apu *apu, StateStream *s) {
  // The order and sizes of the three transfers are the layout of the stream, so saving and loading
  // must both pass through all of them.
  s->transfer(s, apu->ram, sizeof(apu->ram));
  // Fifteen bytes are used: input ports at 0, output ports at 6, cycles at 10 and romReadable at
  // 14. The rest stay zero as padding. The write queue and apuClock are not carried.
  u8 regs[40] = {};
  memcpy(regs, apu->inPorts, 6);
  memcpy(regs + 6, apu->outPorts, 4);
  memcpy(regs + 10, &apu->cycles, 4);
  regs[14] = apu->romReadable;
  s->transfer(s, regs, sizeof(regs));
  if (state_stream_loaded_values(s)) {
    memcpy(apu->inPorts, regs, 6);
    memcpy(apu->outPorts, regs + 6, 4);
    memcpy(&apu->cycles, regs + 10, 4);
    apu->romReadable = regs[14];
  }
  // Filler that keeps the stream's length; no field is taken from it on a load.
  static u8 dsp_and_spc[33936 + 15];
  s->transfer(s, dsp_and_spc, sizeof(dsp_and_spc));
}

void fake_port_sched_save(Apu *, void *out) {
  memset(out, 0, APU_PORT_SCHED_SIZE);
}
void fake_port_sched_restore(Apu *, const void *) {}

// Delivers queued writes strictly in queue order and stops at the first one not yet due. With
// times 10, 30 and 20 and the clock at 25, only the first lands; the third waits behind the second
// until 30.
void apply_due_writes(Apu *apu) {
  while (apu->queueRead != apu->queueWrite) {
    // The cursors count on without wrapping and are masked only here and when queueing, so equal
    // cursors mean empty and a difference of APU_PORT_QUEUE_SIZE means full. The mask needs that
    // size to be a power of two.
    const ApuPortWrite &w = apu->queue[apu->queueRead & (APU_PORT_QUEUE_SIZE - 1)];
    if (w.time > apu->apuClock) break;
    apu->inPorts[w.port & 3] = w.value;
    apu->queueRead++;
  }
}

void fake_cycle(Apu *apu) {
  apu->cycles += 2;
  apu->apuClock += 2;
  apply_due_writes(apu);
}

void fake_run_cycles(Apu *apu, int cycles) {
  g_fake_apu.run_cycles_calls++;
  g_fake_apu.last_run_cycles = cycles;
  if (cycles <= 0) return;
  g_fake_apu.cycles_run_total += u64(cycles);
  apu->cycles += u32(cycles);
  apu->apuClock += u64(cycles);
  apply_due_writes(apu);
}

// Moves towards target by at most budget cycles and tells whether it got there. From clock 100
// with target 150 and budget 30, the first call stops at 130 and returns false; a second one adds
// 20 and returns true.
bool fake_run_to_guest_cycle(Apu *apu, u64 target, int budget) {
  g_fake_apu.run_to_calls++;
  g_fake_apu.last_run_to_target = target;
  // Must come before the subtraction below, which is unsigned and would wrap for a target already
  // passed.
  if (apu->apuClock >= target) {
    apply_due_writes(apu);
    return true;
  }
  const u64 need = target - apu->apuClock;
  const u64 step = need < u64(budget) ? need : u64(budget);
  apu->apuClock += step;
  apu->cycles += u32(step);
  apply_due_writes(apu);
  return apu->apuClock >= target;
}

bool fake_schedule_port_write(Apu *apu, u8 port, u8 value, u64 time) {
  g_fake_apu.schedule_calls++;
  g_fake_apu.last_schedule_time = time;
  // A full queue refuses the write and stays unchanged, though the call is already logged.
  if (apu->queueWrite - apu->queueRead >= APU_PORT_QUEUE_SIZE) return false;
  ApuPortWrite &w = apu->queue[apu->queueWrite & (APU_PORT_QUEUE_SIZE - 1)];
  w.time = time;
  w.port = port;
  w.value = value;
  apu->queueWrite++;
  return true;
}

// Bypasses the queue, so the value lands ahead of writes still pending; one of those for the same
// port replaces it when it falls due.
void fake_write_port_now(Apu *apu, u8 port, u8 value) {
  g_fake_apu.write_now_calls++;
  apu->inPorts[port & 3] = value;
}

void fake_clear_port_queue(Apu *apu) {
  apu->queueRead = apu->queueWrite = 0;
  apu->anchorValid = 0;
}

// Steps two cycles at a time while budget is above zero, so a budget of 5 allows three steps, or
// six cycles.
bool fake_run_until_port_queue_empty(Apu *apu, int budget) {
  while (apu->queueRead != apu->queueWrite && budget > 0) {
    fake_cycle(apu);
    budget -= 2;
  }
  return apu->queueRead == apu->queueWrite;
}

bool fake_wait_for_transfer_ready(Apu *apu, u8, u8, int) {
  // $AA and $BB are what the SPC700 boot ROM shows when it is ready for an upload; here they
  // appear at once, without running the clock.
  apu->outPorts[0] = 0xAA;
  apu->outPorts[1] = 0xBB;
  return true;
}

bool fake_finish_hle_transfer(Apu *apu, u16, int) {
  memset(apu->inPorts, 0, 4);
  memset(apu->outPorts, 0, 4);
  return true;
}

void fake_set_current_apu(Apu *apu) {
  g_fake_apu.current_apu = apu;
}

void fake_ring_save(Dsp *, void *out) {
  memset(out, 0, DSP_OUTPUT_RING_SAVE_SIZE);
}
void fake_ring_restore(Dsp *, const void *) {}

void fake_reset_output_stage() {}

void fake_trace_set_producer(int) {}
void fake_trace_on_guest_sync(int, u64) {}
void fake_trace_on_cpu_port_write(int, u8) {
  g_fake_apu.port_writes_traced++;
}
void fake_trace_on_cpu_port_read(int, u8) {
  g_fake_apu.port_reads_traced++;
}
void fake_trace_on_spc_port_read(int port, u8 value) {
  g_fake_apu.spc_port_reads_traced++;
  g_fake_apu.last_spc_port_read = {port, value};
}
void fake_trace_on_pace(int, u64) {}
u64 fake_trace_wall_ms() {
  return s_wall_ms;
}
void fake_trace_set_beam_probe(AudioTraceBeamProbe) {}

void fake_mod_audio_stop_all() {
  g_fake_apu.stop_all_calls++;
}

int fake_msu1_init() {
  return 0;
}
bool fake_msu1_enabled() {
  return g_fake_apu.msu1_on;
}
u8 fake_msu1_read(u16) {
  return 0x4D;
}
void fake_msu1_write(u16, u8) {}

const AudioUnit kFakeAudioUnit = {
    .apu_init = fake_init,
    .apu_free = fake_free,
    .apu_reset = fake_reset,
    .apu_saveload = fake_saveload,
    .apu_port_sched_save = fake_port_sched_save,
    .apu_port_sched_restore = fake_port_sched_restore,
    .apu_cycle = fake_cycle,
    .apu_runCycles = fake_run_cycles,
    .apu_runToGuestCycle = fake_run_to_guest_cycle,
    .apu_schedulePortWrite = fake_schedule_port_write,
    .apu_writePortNow = fake_write_port_now,
    .apu_clearPortQueue = fake_clear_port_queue,
    .apu_runUntilPortQueueEmpty = fake_run_until_port_queue_empty,
    .apu_waitForTransferReady = fake_wait_for_transfer_ready,
    .apu_finishHleTransfer = fake_finish_hle_transfer,
    .rtl_set_current_apu = fake_set_current_apu,
    .dsp_output_ring_save = fake_ring_save,
    .dsp_output_ring_restore = fake_ring_restore,
    .RtlSpeculativeFrame = RtlSpeculativeFrame,  // the real flag: tests set it themselves
    .RtlAudioResetOutputStage = fake_reset_output_stage,
    .audio_trace_set_producer = fake_trace_set_producer,
    .audio_trace_on_guest_sync = fake_trace_on_guest_sync,
    .audio_trace_on_cpu_port_write = fake_trace_on_cpu_port_write,
    .audio_trace_on_cpu_port_read = fake_trace_on_cpu_port_read,
    .audio_trace_on_spc_port_read = fake_trace_on_spc_port_read,
    .audio_trace_on_pace = fake_trace_on_pace,
    .audio_trace_wall_ms = fake_trace_wall_ms,
    .audio_trace_set_beam_probe = fake_trace_set_beam_probe,
    .snes_mod_audio_stop_all = fake_mod_audio_stop_all,
    .msu1_init = fake_msu1_init,
    .msu1_enabled = fake_msu1_enabled,
    .msu1_read = fake_msu1_read,
    .msu1_write = fake_msu1_write,
};

void free_machine() {
  if (g_snes) snes_free(g_snes);
}

}  // namespace

void fake_apu_set_wall_ms(u64 ms) {
  s_wall_ms = ms;
}

// Any existing machine goes first, while the unit it was running with is still installed.
FakeApuScope::FakeApuScope() {
  free_machine();
  previous_ = audio_unit_install(&kFakeAudioUnit);
  fake_apu_reset_log();
  s_wall_ms = 0;
}

// The reverse order: the machine is freed while the fake is still in place, and only then does the
// previous unit return.
FakeApuScope::~FakeApuScope() {
  free_machine();
  audio_unit_install(previous_);
}
