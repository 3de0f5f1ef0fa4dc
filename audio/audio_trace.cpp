/*
 * Records what the audio unit does, in counters and fixed-size rings indexed by ever-growing
 * sequence numbers. Hooks called from the generator, the output stage and the port code update the
 * counters and add events stamped with the count of samples produced, which serves as the common
 * time line. The sample hook also drives the periodic snapshots and their optional text output.
 * Readers copy ranges of the rings out by sequence number, and the WAV dump does the same for the
 * sample trace. The shared state has no lock of its own: the hooks rely on the caller holding the
 * audio lock, and the copying readers take it themselves.
 */
#include "audio/audio_trace.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/bytes.h"
#include "base/host_services.h"
#include "base/machine_clock.h"
#include "base/text.h"

static AudioStats s_stats;
static u32 s_pcm[AUDIO_PCM_TRACE_SIZE];
static AudioEvent s_events[AUDIO_EVENT_RING_SIZE];
static AudioPortEvent s_port_ring[AUDIO_PORT_RING_SIZE];
static u64 s_port_count;
static AudioSnap s_snaps[AUDIO_SNAP_RING_SIZE];

static int s_producer;
// Sequence number of the drop-run event still being extended, or -1 when the next dropped sample
// must start a new one.
static i64 s_open_drop_event = -1;
static u32 s_max_consume_chunk;
static AudioTraceBeamProbe s_beam_probe;
static u64 s_last_snap_ms;
static bool s_any_snap;
// -1 until the environment switch has been read, then 0 for off or 1 for on.
static int s_stats_mode = -1;
static FILE *s_stats_out;
static bool s_stats_header_written;

// Port-change filters.
static u8 s_cpu_wr_pending[4];
// A zero in a fresh flag makes the next read of that port count as a change, whatever value it
// returns.
static u8 s_cpu_rd_fresh[4];
static u8 s_spc_rd_fresh[4];
static u8 s_cpu_rd_last[4];
static u8 s_spc_rd_last[4];
static u8 s_spc_wr_last[4];
static u8 s_cpu_applied_last[4];

static inline u32 frame_number() {
  return (u32)snes_frame_counter;
}

// The clock is monotonic with an arbitrary start, so only differences between two readings mean
// anything.
u64 audio_trace_wall_ms() {
  timespec ts;
  // Millisecond resolution is all that is asked; the coarse clock is cheap
  // enough to read on every sample.
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return (u64)ts.tv_sec * 1000 + (u64)ts.tv_nsec / 1000000;
}

u64 audio_trace_wall_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (u64)ts.tv_sec * 1000000000ull + (u64)ts.tv_nsec;
}

// Returns the sequence number so that the caller can find the event again and extend it. The ring
// size is a power of two, so the mask picks the slot: event 16,384 lands in slot 0 and replaces
// event 0.
static u64 push_event(u8 kind, u8 reg, u8 value, u32 arg) {
  const u64 seq = s_stats.event_seq++;
  AudioEvent &e = s_events[seq & (AUDIO_EVENT_RING_SIZE - 1)];
  e.sample = s_stats.produced;
  e.arg = arg;
  e.kind = kind;
  e.reg = reg;
  e.value = value;
  e.producer = (u8)s_producer;
  return seq;
}

// Port events go into both rings: the general one keeps their order among register writes and
// consumes, and the port ring adds the beam position, which stays 0, 0 without a probe.
static void log_port_event(u8 kind, int port, u8 value) {
  const u32 frame = frame_number();
  push_event(kind, (u8)port, value, frame);
  AudioPortEvent &p = s_port_ring[s_port_count & (AUDIO_PORT_RING_SIZE - 1)];
  s_port_count++;
  p.sample = s_stats.produced;
  p.frame = frame;
  int line = 0, dot = 0;
  if (s_beam_probe) s_beam_probe(&line, &dot, (int)frame);
  p.line = (i16)line;
  p.dot = (u16)dot;
  p.kind = kind;
  p.port = (u8)port;
  p.value = value;
  p.reserved = 0;
}

static inline void close_drop_run() {
  s_open_drop_event = -1;
}

// ---- statistics switch and once-a-second snapshots ----------------------------------

static void stats_read_switch() {
  // Unset, empty or "0" means off, "1" means stderr, and anything else is a file name to append
  // to. If the file cannot be opened, the mode stays 0 and is not tried again until a reset.
  const char *v = getenv("KORVANE_AUDIO_STATS");
  s_stats_mode = 0;
  if (!v || !*v || strcmp(v, "0") == 0) return;
  if (strcmp(v, "1") == 0) {
    s_stats_out = stderr;
    s_stats_mode = 1;
    return;
  }
  s_stats_out = fopen(v, "a");
  if (s_stats_out) s_stats_mode = 1;
}

// The snapshot enters the ring even when the text output is off. The switch is read here, at the
// first snapshot, rather than at startup.
static void take_snapshot(u64 now) {
  const u64 seq = s_stats.snap_seq++;
  AudioSnap &sn = s_snaps[seq & (AUDIO_SNAP_RING_SIZE - 1)];
  sn.wall_ms = now;
  sn.produced = s_stats.produced;
  sn.dropped = s_stats.dropped;
  sn.consumed = s_stats.consumed;
  sn.occupancy = s_stats.occupancy;
  if (s_stats_mode < 0) stats_read_switch();
  if (s_stats_mode != 1) return;
  if (!s_stats_header_written) {
    fputs(
        "# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls "
        "occupancy hiwater prod_cpu prod_audio missing_frames priming\n",
        s_stats_out);
    s_stats_header_written = true;
  }
  const AudioStats &st = s_stats;
  fprintf(s_stats_out, "%llu %llu %llu %llu %llu %llu %llu %llu %u %u %llu %llu %llu %llu\n",
          (unsigned long long)now, (unsigned long long)st.produced, (unsigned long long)st.consumed,
          (unsigned long long)st.dropped, (unsigned long long)st.dropped_audible,
          (unsigned long long)st.drop_runs, (unsigned long long)st.underflows,
          (unsigned long long)st.consume_calls, st.occupancy, st.high_water,
          (unsigned long long)st.produced_cpu, (unsigned long long)st.produced_audio,
          (unsigned long long)st.missing_frames, (unsigned long long)st.priming_blocks);
  // Flushing each line lets a reader follow the file while the program runs and keeps the lines if
  // it ends abruptly.
  fflush(s_stats_out);
}

void audio_trace_reset() {
  // stderr belongs to the process and must stay open. The beam probe is not touched by a reset and
  // remains installed.
  if (s_stats_out && s_stats_out != stderr) fclose(s_stats_out);
  s_stats_out = nullptr;
  s_stats_mode = -1;
  s_stats_header_written = false;
  s_stats = AudioStats{};
  memset(s_pcm, 0, sizeof s_pcm);
  memset(s_events, 0, sizeof s_events);
  memset(s_port_ring, 0, sizeof s_port_ring);
  s_port_count = 0;
  memset(s_snaps, 0, sizeof s_snaps);
  s_producer = 0;
  s_open_drop_event = -1;
  s_max_consume_chunk = 0;
  s_last_snap_ms = 0;
  s_any_snap = false;
  memset(s_cpu_wr_pending, 0, sizeof s_cpu_wr_pending);
  memset(s_cpu_rd_fresh, 0, sizeof s_cpu_rd_fresh);
  memset(s_spc_rd_fresh, 0, sizeof s_spc_rd_fresh);
  memset(s_cpu_rd_last, 0, sizeof s_cpu_rd_last);
  memset(s_spc_rd_last, 0, sizeof s_spc_rd_last);
  memset(s_spc_wr_last, 0, sizeof s_spc_wr_last);
  memset(s_cpu_applied_last, 0, sizeof s_cpu_applied_last);
}

// ---- hooks -------------------------------------------------------------------------

void audio_trace_set_producer(int mark) {
  s_producer = mark;
}

void audio_trace_on_sample(i16 left, i16 right, int dropped, u32 occupancy) {
  // The u16 casts stop a negative left sample from spreading its sign into the right half: left -2
  // and right 1 give 0x0001FFFE.
  s_pcm[s_stats.produced & (AUDIO_PCM_TRACE_SIZE - 1)] = ((u32)(u16)right << 16) | (u16)left;
  if (dropped) {
    // Port events do not close a run, so enough of them can push its event out of the ring. The
    // distance test then starts a new event instead of raising arg in a slot that may hold
    // something else.
    if (s_open_drop_event >= 0 &&
        s_stats.event_seq - (u64)s_open_drop_event < AUDIO_EVENT_RING_SIZE) {
      s_events[s_open_drop_event & (AUDIO_EVENT_RING_SIZE - 1)].arg++;
    } else {
      s_open_drop_event = (i64)push_event(AUDIO_EV_DROP_RUN, 0, 0, 1);
      s_stats.drop_runs++;
    }
    s_stats.dropped++;
    // A drop counts as audible when either side lies outside -256 to 256.
    if (left < -256 || left > 256 || right < -256 || right > 256) s_stats.dropped_audible++;
  } else {
    close_drop_run();
  }
  s_stats.produced++;
  if (s_producer == 1) s_stats.produced_cpu++;
  if (s_producer == 2) s_stats.produced_audio++;
  if (occupancy > s_stats.high_water) s_stats.high_water = occupancy;
  s_stats.occupancy = occupancy;
  const u64 now = audio_trace_wall_ms();
  // There is no timer: snapshots depend on samples arriving, the first sample takes one at once,
  // and a pause in output delays the next.
  if (!s_any_snap || now - s_last_snap_ms >= 1000) {
    s_any_snap = true;
    s_last_snap_ms = now;
    take_snapshot(now);
  }
}

void audio_trace_on_reg_write(u8 reg, u8 value) {
  s_stats.reg_writes++;
  // 0x4C is the S-DSP's KON register; writing zero there starts no voice and is left out of this
  // count.
  if (reg == 0x4C && value != 0) s_stats.kon_writes++;
  push_event(AUDIO_EV_REG_WRITE, reg, value, 0);
  close_drop_run();
}

// The event's arg holds the frames left after the read. Consuming makes room in the ring, so drops
// after it form a new run.
void audio_trace_on_consume(u32 old_read, u32 consumed, u32 left) {
  (void)old_read;
  s_stats.consume_calls++;
  s_stats.occupancy = left;
  s_stats.consumed += consumed;
  if (consumed > s_max_consume_chunk) s_max_consume_chunk = consumed;
  push_event(AUDIO_EV_CONSUME, 0, 0, left);
  close_drop_run();
}

void audio_trace_on_output_underflow(u32 available, u32 missing) {
  s_stats.underflows++;
  s_stats.occupancy = available;
  s_stats.missing_frames += missing;
}

void audio_trace_on_output_priming(u32 available) {
  s_stats.priming_blocks++;
  s_stats.occupancy = available;
}

void audio_trace_on_fast_forward_discard(u32 discarded, u32 left) {
  s_stats.ff_discarded += discarded;
  s_stats.occupancy = left;
}

void audio_trace_on_pace(int behind, u64 cycles) {
  s_stats.pace_cycles += cycles;
  s_stats.pace_observations++;
  s_stats.behind = behind != 0;
}

void audio_trace_on_guest_sync(int frame_boundary, u64 cycles) {
  if (frame_boundary)
    s_stats.frame_sync_cycles += cycles;
  else
    s_stats.reg_sync_cycles += cycles;
}

void audio_trace_on_cpu_port_write(int port, u8 value) {
  port &= 3;
  s_stats.cpu_port_writes++;
  log_port_event(AUDIO_EV_CPU_PORT_WRITE, port, value);
}

void audio_trace_on_cpu_port_apply(int port, u8 value) {
  port &= 3;
  // Counts a value replaced before the SPC700 read it, unless that value was zero: applying 5 and
  // then 7 with no read between adds one, applying 0 and then 7 adds none.
  if (s_cpu_wr_pending[port] && s_cpu_applied_last[port] != 0)
    s_stats.overwritten_before_read[port]++;
  s_cpu_wr_pending[port] = 1;
  s_cpu_applied_last[port] = value;
  log_port_event(AUDIO_EV_CPU_PORT_APPLY, port, value);
}

void audio_trace_on_spc_port_read(int port, u8 value) {
  port &= 3;
  s_stats.spc_port_reads++;
  // Polling the same value is counted but not logged, so that it cannot flood the rings. A pending
  // CPU write makes the read news even if the value is the same, so this test must come before the
  // flag is cleared.
  const bool changed =
      s_cpu_wr_pending[port] || !s_spc_rd_fresh[port] || s_spc_rd_last[port] != value;
  s_cpu_wr_pending[port] = 0;
  if (!changed) return;
  s_spc_rd_fresh[port] = 1;
  s_spc_rd_last[port] = value;
  s_stats.spc_port_reads_logged++;
  log_port_event(AUDIO_EV_SPC_PORT_READ, port, value);
}

void audio_trace_on_spc_port_write(int port, u8 value) {
  port &= 3;
  s_stats.spc_port_writes++;
  s_cpu_rd_fresh[port] = 0;  // the CPU's next read of this port is news
  // Repeating a value is counted but not logged. The last value starts at 0 after a reset, so a
  // first write of 0 is not logged either.
  if (s_spc_wr_last[port] == value) return;
  s_spc_wr_last[port] = value;
  log_port_event(AUDIO_EV_SPC_PORT_WRITE, port, value);
}

void audio_trace_on_cpu_port_read(int port, u8 value) {
  port &= 3;
  // Reads repeat silently until the value changes or the SPC700 writes the port again, even with
  // the same value.
  if (s_cpu_rd_fresh[port] && s_cpu_rd_last[port] == value) return;
  s_cpu_rd_fresh[port] = 1;
  s_cpu_rd_last[port] = value;
  s_stats.cpu_port_reads_logged++;
  log_port_event(AUDIO_EV_CPU_PORT_READ, port, value);
}

void audio_trace_set_beam_probe(AudioTraceBeamProbe probe) {
  s_beam_probe = probe;
}

// Keeps what a reader needs for the root mean square, sqrt(sum_sq / count), and the peak.
static void add_div(AudioDivergence &d, double sq, double mag) {
  d.count++;
  d.sum_sq += sq;
  if (mag > d.largest) d.largest = mag;
}

void audio_trace_on_shadow_div(double a, double b) {
  // A stereo pair counts as one entry, with the mean of the two squares and the larger of the two
  // magnitudes.
  add_div(s_stats.shadow_div, (a * a + b * b) / 2, fmax(fabs(a), fabs(b)));
}
void audio_trace_on_faithful_div(double x) {
  add_div(s_stats.faithful_div, x * x, fabs(x));
}
void audio_trace_on_echo_div(double x) {
  add_div(s_stats.echo_div, x * x, fabs(x));
}

i32 audio_trace_on_brr_compare(u16 tag, u8 pos_low, u8 pos_high, i32 expected, i32 actual,
                               i32 extra1, i32 extra2) {
  // Scales the difference so that 32,768 becomes 1.0. Only the first mismatch keeps its details,
  // since later ones may just follow from it; the function returns actual unchanged, so it can sit
  // inside an expression.
  const double d = (double)(expected - actual) / 32768.0;
  add_div(s_stats.brr_cmp, d * d, fabs(d));
  if (expected != actual && !s_stats.brr_mismatch_seen) {
    s_stats.brr_mismatch_seen = 1;
    s_stats.brr_first_tag = tag;
    s_stats.brr_first_pos = (u16)((pos_high << 8) | pos_low);
    s_stats.brr_first_values[0] = (u32)expected;
    s_stats.brr_first_values[1] = (u32)actual;
    s_stats.brr_first_values[2] = (u32)extra1;
    s_stats.brr_first_values[3] = (u32)extra2;
  }
  return actual;
}

// ---- readers -------------------------------------------------------------------

void audio_trace_get_stats(AudioStats *dst) {
  if (!dst) return;
  RtlApuLock();
  *dst = s_stats;
  RtlApuUnlock();
}

template <typename T>
static int copy_ring(const T *ring, u32 size, u64 total, u64 first, int max, T *dst, u64 *oldest) {
  // The oldest entry still held: 20,000 events in a ring of 16,384 leave 3,616 as the oldest, and
  // a request from 0 starts there. oldest is reported even when dst is null, which lets a caller
  // ask for the range alone.
  const u64 old = total > size ? total - size : 0;
  if (oldest) *oldest = old;
  if (!dst || max <= 0) return 0;
  u64 from = first > old ? first : old;
  int n = 0;
  for (u64 k = from; k < total && n < max; k++) dst[n++] = ring[k & (size - 1)];
  return n;
}

int audio_trace_copy_events(u64 first, int max, AudioEvent *dst, u64 *oldest) {
  RtlApuLock();
  int n = copy_ring(s_events, AUDIO_EVENT_RING_SIZE, s_stats.event_seq, first, max, dst, oldest);
  RtlApuUnlock();
  return n;
}

int audio_trace_copy_port_events(u64 first, int max, AudioPortEvent *dst, u64 *oldest, u64 *next) {
  RtlApuLock();
  int n = copy_ring(s_port_ring, AUDIO_PORT_RING_SIZE, s_port_count, first, max, dst, oldest);
  if (next) {
    // The sequence after the last copied event (the newest + 1 when caught up).
    const u64 old = s_port_count > AUDIO_PORT_RING_SIZE ? s_port_count - AUDIO_PORT_RING_SIZE : 0;
    u64 from = first > old ? first : old;
    // A start beyond the newest event is pulled back, so next never points past what has been
    // logged.
    if (from > s_port_count) from = s_port_count;
    *next = from + (u64)n;
  }
  RtlApuUnlock();
  return n;
}

int audio_trace_copy_snaps(u64 first, int max, AudioSnap *dst, u64 *oldest) {
  RtlApuLock();
  int n = copy_ring(s_snaps, AUDIO_SNAP_RING_SIZE, s_stats.snap_seq, first, max, dst, oldest);
  RtlApuUnlock();
  return n;
}

void audio_trace_sample_clocks(u64 *produced, u64 *consumed) {
  if (produced) *produced = s_stats.produced;
  if (consumed) *consumed = s_stats.consumed;
}

u32 audio_trace_consume_quantum() {
  // 534 frames are 1/60 s at 32,040 Hz and serve as the floor until a larger read has been seen.
  return s_max_consume_chunk > 534 ? s_max_consume_chunk : 534;
}

// ---- WAV dump ----------------------------------------------------------------------

int audio_trace_dump_wav(const char *path, i64 first_sample, u64 count, u64 *out_first,
                         u64 *out_count) {
  // Zeroed first, so a failed dump reports an empty range. A negative first_sample means the
  // oldest sample held, and a count of zero means as many as the trace holds.
  if (out_first) *out_first = 0;
  if (out_count) *out_count = 0;
  if (!path || !*path) return -1;
  const u64 cap = (count == 0 || count > AUDIO_PCM_TRACE_SIZE) ? AUDIO_PCM_TRACE_SIZE : count;
  // Memory is allocated before the lock and the file is written after it, so the lock is held only
  // for the copy and slow disk work does not stall the sound.
  u32 *frames = static_cast<u32 *>(malloc(cap * sizeof(u32)));
  if (!frames) {
    fprintf(stderr, "audio_trace_dump_wav: out of memory for %llu samples\n",
            (unsigned long long)cap);
    return -1;
  }
  RtlApuLock();
  const u64 produced = s_stats.produced;
  // With 100,000 samples produced the trace starts at 34,464; asking for 10,000 from 50,000 gives
  // 50,000 to 59,999. A start past the end gives n = 0 and a file with only a header.
  u64 first = produced > AUDIO_PCM_TRACE_SIZE ? produced - AUDIO_PCM_TRACE_SIZE : 0;
  if (first_sample >= 0 && (u64)first_sample > first) first = (u64)first_sample;
  if (first > produced) first = produced;
  u64 n = produced - first;
  if (n > cap) n = cap;
  for (u64 k = 0; k < n; k++) frames[k] = s_pcm[(first + k) & (AUDIO_PCM_TRACE_SIZE - 1)];
  RtlApuUnlock();

  FILE *f = fopen(path, "wb");
  if (!f) {
    fprintf(stderr, "audio_trace_dump_wav: cannot open %s\n", terminal_escaped(path).c_str());
    free(frames);
    return -1;
  }
  u8 header[44];
  memcpy(header, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 36 bytes of remaining header plus 4 bytes per
  // stereo frame.
  put_le32(header + 4, (u32)(36 + 4 * n));
  memcpy(header + 8, "WAVEfmt ", 8);
  put_le32(header + 16, 16);
  // Format 1 is PCM, with two channels of 16 bits: 4 bytes per frame, and 32,040 * 4 = 128,160
  // bytes per second.
  put_le16(header + 20, 1);
  put_le16(header + 22, 2);
  put_le32(header + 24, 32040);
  put_le32(header + 28, 128160);
  put_le16(header + 32, 4);
  put_le16(header + 34, 16);
  memcpy(header + 36, "data", 4);
  put_le32(header + 40, (u32)(4 * n));
  bool ok = fwrite(header, 1, sizeof(header), f) == sizeof(header);
  for (u64 k = 0; ok && k < n; k++) {
    u8 b[4];
    put_le32(b, frames[k]);  // left then right, each little-endian
    ok = fwrite(b, 1, 4, f) == 4;
  }
  free(frames);
  // Buffered data may reach the disk only at the close, so a failure here counts as a failed write
  // and the partial file is removed.
  if (fclose(f) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "audio_trace_dump_wav: write failed for %s\n", terminal_escaped(path).c_str());
    remove(path);
    return -1;
  }
  if (out_first) *out_first = first;
  if (out_count) *out_count = n;
  return 0;
}
