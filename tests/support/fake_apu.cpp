#include "tests/support/fake_apu.h"

#include <cstdlib>
#include <cstring>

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

Apu *apu_init() {
  Apu *apu = static_cast<Apu *>(calloc(1, sizeof(Apu)));
  return apu;
}

void apu_free(Apu *apu) {
  free(apu);
}

void apu_reset(Apu *apu) {
  if (!apu) return;
  memset(apu->ram, 0, sizeof(apu->ram));
  memset(apu->inPorts, 0, sizeof(apu->inPorts));
  memset(apu->outPorts, 0, sizeof(apu->outPorts));
  apu->romReadable = 1;
  apu->cycles = 0;
  apu->queueRead = apu->queueWrite = 0;
  apu->apuClock = 0;
  apu->anchorValid = 0;
}

// 65,576 bytes of RAM and registers, 33,936 of S-DSP, 15 of SPC700.
void apu_saveload(Apu *apu, StateStream *s) {
  s->transfer(s, apu->ram, sizeof(apu->ram));
  u8 regs[40] = {};
  memcpy(regs, apu->inPorts, 6);
  memcpy(regs + 6, apu->outPorts, 4);
  memcpy(regs + 10, &apu->cycles, 4);
  regs[14] = apu->romReadable;
  s->transfer(s, regs, sizeof(regs));
  if (!s->writing && !s->failed && s->transfer != snapshot_check_func) {
    memcpy(apu->inPorts, regs, 6);
    memcpy(apu->outPorts, regs + 6, 4);
    memcpy(&apu->cycles, regs + 10, 4);
    apu->romReadable = regs[14];
  }
  static u8 dsp_and_spc[33936 + 15];
  s->transfer(s, dsp_and_spc, sizeof(dsp_and_spc));
}

void apu_port_sched_save(Apu *, void *out) {
  memset(out, 0, APU_PORT_SCHED_SIZE);
}
void apu_port_sched_restore(Apu *, const void *) {}

u8 apu_cpuRead(Apu *apu, u16 adr) {
  return apu->ram[adr];
}
void apu_cpuWrite(Apu *apu, u16 adr, u8 val) {
  apu->ram[adr] = val;
}

static void apply_due_writes(Apu *apu) {
  while (apu->queueRead != apu->queueWrite) {
    const ApuPortWrite &w = apu->queue[apu->queueRead & (APU_PORT_QUEUE_SIZE - 1)];
    if (w.time > apu->apuClock) break;
    apu->inPorts[w.port & 3] = w.value;
    apu->queueRead++;
  }
}

void apu_cycle(Apu *apu) {
  apu->cycles += 2;
  apu->apuClock += 2;
  apply_due_writes(apu);
}

void apu_runCycles(Apu *apu, int cycles) {
  g_fake_apu.run_cycles_calls++;
  g_fake_apu.last_run_cycles = cycles;
  if (cycles <= 0) return;
  g_fake_apu.cycles_run_total += u64(cycles);
  apu->cycles += u32(cycles);
  apu->apuClock += u64(cycles);
  apply_due_writes(apu);
}

void apu_runCycles_native(Apu *apu, int cycles) {
  apu_runCycles(apu, cycles);
}

bool apu_runToGuestCycle(Apu *apu, u64 target, int budget) {
  g_fake_apu.run_to_calls++;
  g_fake_apu.last_run_to_target = target;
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

bool apu_schedulePortWrite(Apu *apu, u8 port, u8 value, u64 time) {
  g_fake_apu.schedule_calls++;
  g_fake_apu.last_schedule_time = time;
  if (apu->queueWrite - apu->queueRead >= APU_PORT_QUEUE_SIZE) return false;
  ApuPortWrite &w = apu->queue[apu->queueWrite & (APU_PORT_QUEUE_SIZE - 1)];
  w.time = time;
  w.port = port;
  w.value = value;
  apu->queueWrite++;
  return true;
}

void apu_writePortNow(Apu *apu, u8 port, u8 value) {
  g_fake_apu.write_now_calls++;
  apu->inPorts[port & 3] = value;
}

void apu_clearPortQueue(Apu *apu) {
  apu->queueRead = apu->queueWrite = 0;
  apu->anchorValid = 0;
}

u32 apu_portQueueDepth(Apu *apu) {
  return apu->queueWrite - apu->queueRead;
}

bool apu_runUntilPortQueueEmpty(Apu *apu, int budget) {
  while (apu->queueRead != apu->queueWrite && budget > 0) {
    apu_cycle(apu);
    budget -= 2;
  }
  return apu->queueRead == apu->queueWrite;
}

bool apu_waitForTransferReady(Apu *apu, u8, u8, int) {
  apu->outPorts[0] = 0xAA;
  apu->outPorts[1] = 0xBB;
  return true;
}

bool apu_finishHleTransfer(Apu *apu, u16, int) {
  memset(apu->inPorts, 0, 4);
  memset(apu->outPorts, 0, 4);
  return true;
}

const char *apu_time_implementation() {
  return "fake";
}

void dsp_output_ring_save(Dsp *, void *out) {
  memset(out, 0, DSP_OUTPUT_RING_SAVE_SIZE);
}
void dsp_output_ring_restore(Dsp *, const void *) {}

static bool s_speculative = false;
void RtlSetSpeculativeFrame(bool on) {
  s_speculative = on;
}
bool RtlSpeculativeFrame() {
  return s_speculative;
}
void RtlAudioResetOutputStage() {}

void audio_trace_set_producer(int) {}
void audio_trace_on_guest_sync(int, u64) {}
void audio_trace_on_cpu_port_write(int, u8) {
  g_fake_apu.port_writes_traced++;
}
void audio_trace_on_cpu_port_read(int, u8) {
  g_fake_apu.port_reads_traced++;
}
void audio_trace_on_pace(int, u64) {}
static u64 s_wall_ms = 0;
u64 audio_trace_wall_ms() {
  return s_wall_ms;
}
void fake_apu_set_wall_ms(u64 ms) {
  s_wall_ms = ms;
}
void audio_trace_set_beam_probe(AudioTraceBeamProbe) {}

void snes_mod_audio_stop_all() {
  g_fake_apu.stop_all_calls++;
}

int msu1_init() {
  return 0;
}
bool msu1_enabled() {
  return g_fake_apu.msu1_on;
}
u8 msu1_read(u16) {
  return 0x4D;
}
void msu1_write(u16, u8) {}
