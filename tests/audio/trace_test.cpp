// Audio statistics and traces. Every case starts from cleared counters and
// rings (audio_trace_reset), so the cases hold when the binary runs whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/audio_trace.h"
#include "tests/support/env_guard.h"
#include "tests/support/scratch_dir.h"

namespace {

// The cases call the audio_trace hooks by hand, in place of the machine, and check what comes out:
// counters, the two event rings, the sample trace as a WAV file and the statistics file. The hooks
// take no handle, so all cases share one global state; the fixture resets it around each case, and
// many cases compare a snapshot from before with one from after. Ring entries are found by
// sequence number: a case notes the next number, makes its calls, then copies from that number on.
AudioStats stats() {
  AudioStats s;
  audio_trace_get_stats(&s);
  return s;
}

std::vector<AudioEvent> events_since(u64 first) {
  // The buffer holds a full ring, so no kept event is cut off; resize then trims it to the number
  // copied.
  std::vector<AudioEvent> ev(AUDIO_EVENT_RING_SIZE);
  u64 oldest;
  int n = audio_trace_copy_events(first, (int)ev.size(), ev.data(), &oldest);
  ev.resize(n);
  return ev;
}

class AudioTrace : public ::testing::Test {
 protected:
  void SetUp() override { audio_trace_reset(); }
  // The probe is cleared here as well as in the case that sets it, because a failed ASSERT leaves
  // that case early and the probe would stay installed.
  void TearDown() override {
    audio_trace_set_beam_probe(nullptr);
    audio_trace_reset();
  }
};

TEST_F(AudioTrace, ConsumeQuantumDefaultsTo534) {
  EXPECT_GE(audio_trace_consume_quantum(), 534u);
  // A block of 100 must not pull the quantum below 534, while one of 2000 raises it to exactly
  // 2000.
  audio_trace_on_consume(0, 100, 0);
  EXPECT_GE(audio_trace_consume_quantum(), 534u);
  audio_trace_on_consume(0, 2000, 0);
  EXPECT_EQ(audio_trace_consume_quantum(), 2000u);
}

TEST_F(AudioTrace, DropRuns) {
  const u64 first = stats().event_seq;
  const AudioStats before = stats();
  // The arguments are left, right, dropped and occupancy. A hundred audible drops form the first
  // run, the kept sample ends it, and one silent drop starts the second. That makes 101 dropped,
  // 100 of them audible, and 102 produced, since dropped samples count as produced too.
  for (int k = 0; k < 100; k++) audio_trace_on_sample(1000, 0, 1, 8192);
  audio_trace_on_sample(0, 0, 0, 8191);
  audio_trace_on_sample(0, 0, 1, 8192);
  const AudioStats after = stats();
  EXPECT_EQ(after.dropped - before.dropped, 101u);
  EXPECT_EQ(after.drop_runs - before.drop_runs, 2u);
  EXPECT_EQ(after.dropped_audible - before.dropped_audible, 100u);
  EXPECT_EQ(after.produced - before.produced, 102u);
  EXPECT_EQ(after.high_water, 8192u);
  std::vector<AudioEvent> ev = events_since(first);
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].kind, AUDIO_EV_DROP_RUN);
  EXPECT_EQ(ev[0].arg, 100u);
  // The second run is reported with length 1 although no kept sample has followed it.
  EXPECT_EQ(ev[1].arg, 1u);
}

TEST_F(AudioTrace, RegisterWritesCountKeyOns) {
  const AudioStats before = stats();
  audio_trace_on_reg_write(0x4C, 0x01);
  // Only a non-zero value written to 0x4C counts as a key-on, so this write raises reg_writes
  // alone.
  audio_trace_on_reg_write(0x4C, 0x00);
  audio_trace_on_reg_write(0x0C, 0x7F);
  const AudioStats after = stats();
  EXPECT_EQ(after.reg_writes - before.reg_writes, 3u);
  EXPECT_EQ(after.kon_writes - before.kon_writes, 1u);
}

TEST_F(AudioTrace, PortEventsRecordChangesNotPolling) {
  u64 oldest, next;
  std::vector<AudioPortEvent> pe(64);
  // With room for no events, this call only fetches the number the next port event will get.
  audio_trace_copy_port_events(~0ull, 0, nullptr, &oldest, &next);
  const u64 start = next;
  audio_trace_on_cpu_port_apply(1, 0x10);
  audio_trace_on_spc_port_read(1, 0x10);
  audio_trace_on_spc_port_read(1, 0x10);  // unchanged: not logged
  audio_trace_on_spc_port_read(1, 0x10);
  audio_trace_on_spc_port_write(2, 0x33);
  audio_trace_on_spc_port_write(2, 0x33);  // same value: not logged
  audio_trace_on_cpu_port_read(2, 0x33);
  audio_trace_on_cpu_port_read(2, 0x33);   // not logged
  audio_trace_on_spc_port_write(2, 0x33);  // marks the port fresh for the CPU
  audio_trace_on_cpu_port_read(2, 0x33);
  audio_trace_on_cpu_port_write(0, 0x99);
  int n = audio_trace_copy_port_events(start, 64, pe.data(), &oldest, &next);
  ASSERT_EQ(n, 6);
  // In order: apply 8, SPC read 5, SPC write 6, CPU read 7, CPU read 7 again, CPU write 4. The
  // second 7 is there because the SPC wrote the port again, even though the value was the same.
  const u8 kinds[] = {8, 5, 6, 7, 7, 4};
  for (int k = 0; k < n; k++) EXPECT_EQ(pe[k].kind, kinds[k]) << k;
  EXPECT_EQ(next, start + 6);
}

TEST_F(AudioTrace, OverwrittenBeforeRead) {
  const AudioStats before = stats();
  audio_trace_on_spc_port_read(3, 0);
  // Not counted: the port has just been read, and its value was 0.
  audio_trace_on_cpu_port_apply(3, 0x01);
  audio_trace_on_cpu_port_apply(3, 0x02);  // previous non-zero, never read
  audio_trace_on_spc_port_read(3, 0x02);
  audio_trace_on_cpu_port_apply(3, 0x03);  // read in between
  const AudioStats after = stats();
  EXPECT_EQ(after.overwritten_before_read[3] - before.overwritten_before_read[3], 1u);
}

// Counts over the whole run and is not cleared between cases, so it can only show that the probe
// was called at all.
int g_probe_calls;
void probe(int *line, int *dot, int frame) {
  (void)frame;
  g_probe_calls++;
  *line = 100;
  *dot = 200;
}

TEST_F(AudioTrace, BeamProbeFillsPortEvents) {
  audio_trace_set_beam_probe(probe);
  u64 oldest, next;
  audio_trace_copy_port_events(~0ull, 0, nullptr, &oldest, &next);
  audio_trace_on_cpu_port_write(1, 0x42);
  AudioPortEvent pe;
  // next goes in by value as the start and is then overwritten through its pointer, so the copy
  // still starts at the event just written.
  ASSERT_EQ(audio_trace_copy_port_events(next, 1, &pe, &oldest, &next), 1);
  EXPECT_EQ(pe.line, 100);
  EXPECT_EQ(pe.dot, 200);
  EXPECT_EQ(pe.value, 0x42);
  EXPECT_GT(g_probe_calls, 0);
  audio_trace_set_beam_probe(nullptr);
}

TEST_F(AudioTrace, CopyEventsStartsAtTheOldestKept) {
  // Ten events more than the ring holds, so the ten oldest are overwritten. A copy asked to start
  // at 0 then begins at seq - AUDIO_EVENT_RING_SIZE.
  for (u32 k = 0; k < AUDIO_EVENT_RING_SIZE + 10; k++) audio_trace_on_reg_write(0x00, (u8)k);
  const u64 seq = stats().event_seq;
  std::vector<AudioEvent> ev(4);
  u64 oldest;
  int n = audio_trace_copy_events(0, 4, ev.data(), &oldest);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(oldest, seq - AUDIO_EVENT_RING_SIZE);
}

TEST_F(AudioTrace, CountersFromTheMachine) {
  const AudioStats before = stats();
  audio_trace_on_pace(1, 500);
  // The first argument picks the counter: 1 adds to frame_sync_cycles, 0 to reg_sync_cycles.
  audio_trace_on_guest_sync(1, 17060);
  audio_trace_on_guest_sync(0, 300);
  audio_trace_on_output_underflow(10, 20);
  audio_trace_on_output_priming(11);
  audio_trace_on_fast_forward_discard(5, 2136);
  const AudioStats after = stats();
  EXPECT_EQ(after.pace_cycles - before.pace_cycles, 500u);
  EXPECT_EQ(after.behind, 1u);
  EXPECT_EQ(after.frame_sync_cycles - before.frame_sync_cycles, 17060u);
  EXPECT_EQ(after.reg_sync_cycles - before.reg_sync_cycles, 300u);
  EXPECT_EQ(after.missing_frames - before.missing_frames, 20u);
  EXPECT_EQ(after.priming_blocks - before.priming_blocks, 1u);
  EXPECT_EQ(after.ff_discarded - before.ff_discarded, 5u);
  // Occupancy is the last level reported, not a sum, so it is compared directly.
  EXPECT_EQ(after.occupancy, 2136u);
}

TEST_F(AudioTrace, ProducerMarks) {
  const AudioStats before = stats();
  // The mark applies to the samples that follow it: 1 credits produced_cpu, 2 produced_audio and 0
  // neither.
  audio_trace_set_producer(1);
  audio_trace_on_sample(0, 0, 0, 1);
  audio_trace_set_producer(2);
  audio_trace_on_sample(0, 0, 0, 1);
  audio_trace_set_producer(0);
  audio_trace_on_sample(0, 0, 0, 1);
  const AudioStats after = stats();
  EXPECT_EQ(after.produced_cpu - before.produced_cpu, 1u);
  EXPECT_EQ(after.produced_audio - before.produced_audio, 1u);
}

// Returns -1 when the file cannot be opened, which no expected size can equal.
long file_size(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return -1;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fclose(f);
  return n;
}

TEST_F(AudioTrace, WavDump) {
  for (int k = 0; k < 300; k++) audio_trace_on_sample((i16)k, (i16)-k, 0, 1);
  u64 produced, consumed;
  audio_trace_sample_clocks(&produced, &consumed);
  const ScratchDir dir("trace");
  const std::string path = dir.file("out.wav");
  u64 first, count;
  // Starting 10 before the end with count 0 dumps up to the newest sample. Of samples 0 to 299 the
  // first one written is 290, and the size is 44 + 4 * 10 = 84 bytes.
  ASSERT_EQ(audio_trace_dump_wav(path.c_str(), (i64)produced - 10, 0, &first, &count), 0);
  EXPECT_EQ(first, produced - 10);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(file_size(path), 44 + 4 * 10);
  FILE *f = fopen(path.c_str(), "rb");
  // The 44-byte header plus one stereo frame of two 16-bit samples.
  u8 head[48];
  ASSERT_EQ(fread(head, 1, 48, f), 48u);
  fclose(f);
  EXPECT_EQ(std::string((char *)head, 4), "RIFF");
  EXPECT_EQ(head[24] | (head[25] << 8), 32040 & 0xFFFF);
  EXPECT_EQ((i16)(head[44] | (head[45] << 8)), 290);  // left of the first frame
  EXPECT_EQ((i16)(head[46] | (head[47] << 8)), -290);

  // Count 0: everything still in the trace (at most 65,536 frames).
  ASSERT_EQ(audio_trace_dump_wav(path.c_str(), -1, 0, &first, &count), 0);
  EXPECT_EQ(count, produced < AUDIO_PCM_TRACE_SIZE ? produced : (u64)AUDIO_PCM_TRACE_SIZE);
  EXPECT_EQ(file_size(path), (long)(44 + 4 * count));

  EXPECT_EQ(audio_trace_dump_wav(nullptr, 0, 0, &first, &count), -1);
  EXPECT_EQ(audio_trace_dump_wav("", 0, 0, &first, &count), -1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(audio_trace_dump_wav("/nonexistent-dir/x.wav", 0, 0, &first, &count), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("audio_trace_dump_wav: cannot open"),
            std::string::npos);
  // The last successful dump left a non-zero count, so the zeros show that a failed call clears
  // both outputs.
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(count, 0u);
}

}  // namespace

// The statistics switch is read at the first snapshot after a reset.
TEST(AudioTraceStats, FileReceivesHeaderAndLines) {
  const ScratchDir dir("trace");
  const std::string path = dir.file("stats.txt");
  const EnvGuard env("KORVANE_AUDIO_STATS", path.c_str());
  // This must come after the switch is set, so that the next snapshot reads the new path.
  audio_trace_reset();
  audio_trace_on_sample(1, 1, 0, 1);  // the first sample takes a snapshot
  // The trace still has the file open here, so the lines must already have reached the disk
  // without a close.
  FILE *f = fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr) << "no statistics file at " << path;
  char line[512];
  ASSERT_NE(fgets(line, sizeof(line), f), nullptr);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(std::string(line).rfind("# ms produced consumed", 0), 0u);
  EXPECT_NE(fgets(line, sizeof(line), f), nullptr);
  fclose(f);
  audio_trace_reset();  // closes the file before its folder goes
}
