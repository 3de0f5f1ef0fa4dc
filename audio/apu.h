// The audio processor as the rest of the machine sees it: the Apu record
// (SPC700, S-DSP, 64 KiB audio RAM, ports, timers and the timed port-write
// queue) and the calls the machine core makes into the audio unit.
#pragma once

#include "base/state_stream.h"
#include "base/types.h"

struct Spc;
struct Dsp;

// One timer: five bytes in this order (also the snapshot layout).
struct ApuTimer {
  u8 prescale;  // prescale countdown
  u8 divider;   // counts prescaled ticks
  u8 target;    // $FA/$FB/$FC; 0 means 256
  u8 counter;   // 4-bit output read at $FD/$FE/$FF
  u8 enabled;   // bits 0-2 of $F1
};

// One queued CPU-to-APU port write.
struct ApuPortWrite {
  u64 time;  // APU clock at which it takes effect
  u8 port;   // 0-3
  u8 value;
};

constexpr u32 APU_PORT_QUEUE_SIZE = 1024;
constexpr u32 APU_CYCLES_PER_FRAME = 17060;

struct Apu {
  Spc *spc;
  Dsp *dsp;
  u8 ram[0x10000];
  u8 romReadable;  // 1: reads of $FFC0-$FFFF return the boot ROM
  u8 dspAdr;       // $F2
  u32 cycles;      // APU cycles since reset, wrapping
  u8 inPorts[6];   // CPU-written ports 0-3, then the RAM registers $F8/$F9
  u8 outPorts[4];  // SPC-written $F4-$F7, read by the CPU at $2140-$2143
  ApuTimer timer[3];
  u8 cpuCyclesLeft;  // cycles still owed by the current instruction
  u8 timedOpcode;
  u8 timedOperand1;
  u8 timedData;
  u8 timedOperand2;
  u8 dspAhead;     // cycles the S-DSP has already been run past the clock
  u8 timersAhead;  // cycles the timers have already been advanced past the clock
  ApuPortWrite queue[APU_PORT_QUEUE_SIZE];
  u32 queueRead;   // free-running; entry = counter & 1023
  u32 queueWrite;  // free-running; pending = write - read
  u64 apuClock;    // APU cycles, the time base of the queue
  u64 anchorGuest;
  u64 anchorApu;
  u64 lastGuest;
  u64 lastApu;
  u8 anchorValid;  // set once the queue has tied guest cycles to APU cycles
  // S-DSP steps up to its position (the clock plus dspAhead) not run yet.
  // Only a run of the clock leaves some owed, and it pays them before it
  // returns, so they are never saved.
  u32 dspOwed;
  u32 timersOwed;  // the same for the timers (beyond timersAhead)
};

// Life cycle and snapshot.
Apu *apu_init();
void apu_free(Apu *apu);
void apu_reset(Apu *apu);
void apu_saveload(Apu *apu, StateStream *s);            // always 99,527 bytes
void apu_port_sched_save(Apu *apu, void *out);          // 16,440 bytes
void apu_port_sched_restore(Apu *apu, const void *in);  // 16,440 bytes
constexpr size_t APU_SNAPSHOT_SIZE = 99527;
constexpr size_t APU_PORT_SCHED_SIZE = 16440;

// Bus of the APU's own address space.
u8 apu_cpuRead(Apu *apu, u16 adr);
void apu_cpuWrite(Apu *apu, u16 adr, u8 val);

// Running the processor.
void apu_cycle(Apu *apu);
void apu_runCycles(Apu *apu, int cycles);
void apu_runCycles_native(Apu *apu, int cycles);
bool apu_runToGuestCycle(Apu *apu, u64 target, int budget);
bool apu_schedulePortWrite(Apu *apu, u8 port, u8 value, u64 guest_time);
void apu_writePortNow(Apu *apu, u8 port, u8 value);
void apu_clearPortQueue(Apu *apu);
u32 apu_portQueueDepth(Apu *apu);
bool apu_runUntilPortQueueEmpty(Apu *apu, int budget);
bool apu_waitForTransferReady(Apu *apu, u8 port, u8 value, int budget);
bool apu_finishHleTransfer(Apu *apu, u16 start, int budget);
const char *apu_time_implementation();

// S-DSP output ring, as the snapshot and run-ahead use it.
constexpr size_t DSP_OUTPUT_RING_FRAMES = 8192;
constexpr size_t DSP_OUTPUT_RING_SAVE_SIZE = 32776;
void dsp_output_ring_save(Dsp *dsp, void *out);
void dsp_output_ring_restore(Dsp *dsp, const void *in);

// Audio output stage (resampler side).
void RtlSetSpeculativeFrame(bool on);
bool RtlSpeculativeFrame();
// Puts the output stage back to its start state (after a reset or a snapshot load).
void RtlAudioResetOutputStage();

// Audio statistics hooks the machine calls.
void audio_trace_set_producer(int mark);
void audio_trace_on_guest_sync(int frame_boundary, u64 cycles);
void audio_trace_on_cpu_port_write(int port, u8 value);
void audio_trace_on_cpu_port_read(int port, u8 value);
void audio_trace_on_spc_port_read(int port, u8 value);
void audio_trace_on_pace(int behind, u64 cycles);
u64 audio_trace_wall_ms();
using AudioTraceBeamProbe = void (*)(int *line, int *dot, int frame);
void audio_trace_set_beam_probe(AudioTraceBeamProbe probe);

// Mod voices.
void snes_mod_audio_stop_all();

// MSU-1 unit.
int msu1_init();
bool msu1_enabled();
u8 msu1_read(u16 adr);
void msu1_write(u16 adr, u8 val);

// The machine's audio processor, or null while no machine exists. The machine
// core names it when it creates or frees a machine; the output stage renders it.
Apu *rtl_current_apu();
void rtl_set_current_apu(Apu *apu);

// Process-wide count of timer 0 output increments (statistics; never reset).
extern u64 g_apu_timer0_total_ticks;

// The SPC700 and S-DSP records, whose fields the machine reads directly.
#include "audio/dsp.h"
#include "audio/spc.h"
