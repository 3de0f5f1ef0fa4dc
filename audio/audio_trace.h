// Audio statistics and traces: counters of samples produced, dropped and
// consumed, a trace of the last 65,536 output samples, rings of audio events
// and port events, once-a-second snapshots and the WAV dump. Recording is
// always on; the hooks run under the audio lock.
#pragma once

#include "audio/apu.h"
#include "base/types.h"

struct AudioDivergence {
  u64 count;
  double sum_sq;
  double largest;
};

struct AudioStats {
  u64 produced;
  u64 produced_cpu;    // while the producer mark was 1
  u64 produced_audio;  // while the producer mark was 2
  u64 dropped;
  u64 drop_runs;
  u64 dropped_audible;
  u64 consumed;
  u64 ff_discarded;
  u64 underflows;
  u64 priming_blocks;
  u64 missing_frames;
  u64 consume_calls;
  u64 reg_writes;
  u64 kon_writes;
  u32 high_water;
  u32 occupancy;
  u64 event_seq;
  u64 snap_seq;
  u64 pace_cycles;
  u64 pace_observations;
  u32 behind;
  u64 frame_sync_cycles;
  u64 reg_sync_cycles;
  u64 cpu_port_writes;
  u64 spc_port_reads;
  u64 spc_port_reads_logged;
  u64 spc_port_writes;
  u64 cpu_port_reads_logged;
  u64 overwritten_before_read[4];
  AudioDivergence shadow_div;
  AudioDivergence faithful_div;
  AudioDivergence brr_cmp;
  u32 brr_mismatch_seen;
  u16 brr_first_tag;
  u16 brr_first_pos;
  u32 brr_first_values[4];
  AudioDivergence echo_div;
};

enum AudioEventKind : u8 {
  AUDIO_EV_REG_WRITE = 1,
  AUDIO_EV_DROP_RUN = 2,
  AUDIO_EV_CONSUME = 3,
  AUDIO_EV_CPU_PORT_WRITE = 4,
  AUDIO_EV_SPC_PORT_READ = 5,
  AUDIO_EV_SPC_PORT_WRITE = 6,
  AUDIO_EV_CPU_PORT_READ = 7,
  AUDIO_EV_CPU_PORT_APPLY = 8,
};

struct AudioEvent {
  u64 sample;  // produced count when the event happened
  u32 arg;
  u8 kind;
  u8 reg;  // register or port
  u8 value;
  u8 producer;
};

struct AudioPortEvent {
  u64 sample;
  u32 frame;
  i16 line;
  u16 dot;
  u8 kind;
  u8 port;
  u8 value;
  u8 reserved;
};

struct AudioSnap {
  u64 wall_ms;
  u64 produced;
  u64 dropped;
  u64 consumed;
  u32 occupancy;
};

constexpr u32 AUDIO_PCM_TRACE_SIZE = 65536;
constexpr u32 AUDIO_EVENT_RING_SIZE = 16384;
constexpr u32 AUDIO_PORT_RING_SIZE = 65536;
constexpr u32 AUDIO_SNAP_RING_SIZE = 512;

// Hooks of the audio unit itself (the machine's hooks are declared in apu.h).
void audio_trace_on_sample(i16 left, i16 right, int dropped, u32 occupancy);
void audio_trace_on_reg_write(u8 reg, u8 value);
void audio_trace_on_consume(u32 old_read, u32 consumed, u32 left);
void audio_trace_on_output_underflow(u32 available, u32 missing);
void audio_trace_on_output_priming(u32 available);
void audio_trace_on_fast_forward_discard(u32 discarded, u32 left);
void audio_trace_on_cpu_port_apply(int port, u8 value);
void audio_trace_on_spc_port_write(int port, u8 value);
void audio_trace_on_shadow_div(double a, double b);
void audio_trace_on_faithful_div(double x);
void audio_trace_on_echo_div(double x);
i32 audio_trace_on_brr_compare(u16 tag, u8 pos_low, u8 pos_high, i32 expected, i32 actual,
                               i32 extra1, i32 extra2);

// Clears every counter, ring and port filter and lets the statistics switch
// (KORVANE_AUDIO_STATS) be read again at the next snapshot; a statistics file
// it had opened is closed. A new audio unit starts from here.
void audio_trace_reset();

// Readers.
void audio_trace_get_stats(AudioStats *dst);
int audio_trace_copy_events(u64 first, int max, AudioEvent *dst, u64 *oldest);
int audio_trace_copy_port_events(u64 first, int max, AudioPortEvent *dst, u64 *oldest, u64 *next);
int audio_trace_copy_snaps(u64 first, int max, AudioSnap *dst, u64 *oldest);
void audio_trace_sample_clocks(u64 *produced, u64 *consumed);
u32 audio_trace_consume_quantum();
u64 audio_trace_wall_ns();
int audio_trace_dump_wav(const char *path, i64 first_sample, u64 count, u64 *out_first,
                         u64 *out_count);
