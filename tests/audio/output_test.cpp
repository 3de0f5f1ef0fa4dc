// The output stage: priming, fades, the fill servo, resampling to device
// rates, underflow, producer controls and the fast-forward crossfade.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/apu.h"
#include "audio/audio_output.h"
#include "audio/dsp.h"

namespace {

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apu = apu_init();
    ASSERT_NE(apu, nullptr);
    apu_reset(apu);
    rtl_set_current_apu(apu);
    RtlSetAudioOutputRate(32040);
    fresh();
  }
  // Empty ring and an output stage back at its start.
  void fresh() {
    dsp_reset(apu->dsp);
    RtlAudioResetOutputStage();
    // Let the reset's fade-out run out so blocks start from silence.
    std::vector<i16> buf(2 * 128);
    RtlRenderAudio(buf.data(), 128, 2);
  }
  void TearDown() override {
    rtl_set_current_apu(nullptr);
    apu_free(apu);
  }
  void fill(u32 n, i16 value) {
    for (u32 k = 0; k < n; k++) dsp_output_ring_append(apu->dsp, value, (i16)-value);
  }
  std::vector<i16> render(int frames) {
    std::vector<i16> buf(2 * frames, 0x1234);
    RtlRenderAudio(buf.data(), frames, 2);
    return buf;
  }
  Apu *apu = nullptr;
};

TEST_F(OutputTest, PrimesUntilTheTargetFill) {
  fill(2135, 6400);
  std::vector<i16> a = render(534);
  for (i16 s : a) ASSERT_EQ(s, 0);
  EXPECT_EQ(dsp_available(apu->dsp), 2135u);
  fill(1, 6400);
  std::vector<i16> b = render(534);
  EXPECT_EQ(b[0], 0);          // fade-in starts at level 0
  EXPECT_EQ(b[2 * 1], 100);    // 6400 * 1 / 64
  EXPECT_EQ(b[2 * 63], 6300);  // the 64th frame at 63/64
  EXPECT_EQ(b[2 * 63 + 1], -6300);
  EXPECT_EQ(b[2 * 64], 6400);
  EXPECT_EQ(dsp_available(apu->dsp), 2136u - 534u);
}

TEST_F(OutputTest, UnderflowFadesOutAndPrimesAgain) {
  fill(2136, 3200);
  render(534);
  const u32 left = dsp_available(apu->dsp);  // 1,602
  std::vector<i16> b = render(2000);
  // The ring feeds about as many frames as it holds, then a 64-frame fade
  // from the last played frame, then silence.
  int fed = 0;
  while (fed < 2000 && b[2 * fed] == 3200) fed++;
  EXPECT_NEAR(fed, (int)left, 2);
  EXPECT_EQ(b[2 * fed], 3200 * 63 / 64);
  EXPECT_EQ(b[2 * (fed + 62)], 3200 * 1 / 64);
  EXPECT_EQ(b[2 * (fed + 63)], 0);
  EXPECT_EQ(b[2 * 1999], 0);
  // Next block primes again: 2,000 frames waiting is not enough.
  fill(2000, 3200);
  std::vector<i16> c = render(100);
  for (i16 s : c) ASSERT_EQ(s, 0);
}

TEST_F(OutputTest, OutputRateLimits) {
  RtlSetAudioOutputRate(48000);
  RtlSetAudioOutputRate(7999);
  EXPECT_EQ(RtlAudioOutputRate(), 48000.0);
  RtlSetAudioOutputRate(192001);
  EXPECT_EQ(RtlAudioOutputRate(), 48000.0);
  RtlSetAudioOutputRate(192000);
  EXPECT_EQ(RtlAudioOutputRate(), 192000.0);
}

TEST_F(OutputTest, ResampleTo48000And44100) {
  for (int rate : {48000, 44100}) {
    fresh();
    RtlSetAudioOutputRate(rate);
    // A ramp: frame k holds 4 * k.
    for (u32 k = 0; k < 4000; k++) dsp_output_ring_append(apu->dsp, (i16)(4 * k), 0);
    const u32 before = dsp_available(apu->dsp);
    std::vector<i16> b = render(1000);
    const double step = 32040.0 / rate * (1 + 0.05 * (4000.0 - 2136) / 2136 > 1.005 ? 1.005 : 1.0);
    // The servo is at its upper limit with 4,000 frames waiting.
    for (int i = 64; i < 1000; i += 97)
      EXPECT_NEAR(b[2 * i], 4.0 * i * step, 1.0) << rate << " " << i;
    EXPECT_EQ(before - dsp_available(apu->dsp), (u32)(1000 * step));
  }
}

TEST_F(OutputTest, StepAtTheTargetFill) {
  RtlSetAudioOutputRate(48000);
  fill(2136, 100);
  render(1000);  // primes with ema = 2,136: factor 1, step 0.6675
  EXPECT_EQ(2136u - dsp_available(apu->dsp), 667u);
}

TEST_F(OutputTest, ServoSpeedsUpAFullRing) {
  fill(8000, 100);
  render(534);
  render(534);
  // The smoothed fill is well above 2,350, so the factor stays at 1.005.
  EXPECT_EQ(8000u - dsp_available(apu->dsp), (u32)(2 * 534 * 1.005));
}

TEST_F(OutputTest, NoMachineRendersSilence) {
  rtl_set_current_apu(nullptr);
  std::vector<i16> b = render(64);
  for (i16 s : b) EXPECT_EQ(s, 0);
  EXPECT_EQ(RtlAudioProducerCursor(), 0u);
  RtlAudioRewindProducer(5);
  RtlRenderAudio(nullptr, 0, 2);
  RtlRenderAudio(b.data(), -3, 2);
  rtl_set_current_apu(apu);
}

TEST_F(OutputTest, SpeculativeFramesAndProducerCursor) {
  RtlSetSpeculativeFrame(true);
  EXPECT_TRUE(RtlSpeculativeFrame());
  const u32 cursor = RtlAudioProducerCursor();
  apu_runCycles_native(apu, 32 * 100);
  EXPECT_EQ(RtlAudioProducerCursor(), cursor);
  RtlSetSpeculativeFrame(false);
  apu_runCycles_native(apu, 32 * 100);
  EXPECT_EQ(RtlAudioProducerCursor(), cursor + 100);
  RtlAudioRewindProducer(cursor + 40);
  EXPECT_EQ(dsp_available(apu->dsp), 40u);
  dsp_advance(apu->dsp, 40);
  RtlAudioRewindProducer(cursor);  // behind the read cursor
  EXPECT_EQ(dsp_available(apu->dsp), 0u);
}

int g_wait_calls;
void count_wait() {
  g_wait_calls++;
  RtlAudioWaitForConsumer();  // nested: ignored
}

TEST_F(OutputTest, ProducerWait) {
  g_wait_calls = 0;
  RtlAudioWaitForConsumer();
  RtlAudioSetProducerWait(count_wait);
  RtlAudioWaitForConsumer();
  EXPECT_EQ(g_wait_calls, 1);
  RtlSetSpeculativeFrame(true);
  RtlAudioWaitForConsumer();
  RtlSetSpeculativeFrame(false);
  RtlAudioSetFastForward(true);
  RtlAudioWaitForConsumer();
  RtlAudioSetFastForward(false);
  EXPECT_EQ(g_wait_calls, 1);
  RtlAudioSetProducerWait(nullptr);
  RtlAudioWaitForConsumer();
  EXPECT_EQ(g_wait_calls, 1);
}

TEST_F(OutputTest, FastForwardOffTrimsAndCrossfades) {
  fill(2136 + 2000, 1000);
  render(534);
  render(534);
  const i16 anchor = g_audio_last_output_l;
  EXPECT_EQ(anchor, 1000);
  RtlAudioSetFastForward(true);
  // The ring fills with a different level while fast-forward runs.
  fill(4000, 3000);
  RtlAudioSetFastForward(false);
  EXPECT_EQ(dsp_available(apu->dsp), 2136u);
  EXPECT_EQ(g_audio_recovery_frames, 30);
  EXPECT_EQ(g_audio_recovery_remaining, 128);
  std::vector<i16> b = render(200);
  // Frame j blends (129 - t) parts of the live frame with (t - 1) of the anchor.
  EXPECT_EQ(g_audio_recovery_remaining, 0);
  EXPECT_NEAR(b[0], (3000 * 1 + anchor * 127) / 128, 40);
  EXPECT_EQ(b[2 * 127], 3000);
  // Later calls with nothing to trim use up the recovery calls one by one.
  RtlAudioSetFastForward(false);
  EXPECT_EQ(g_audio_recovery_frames, 29);
}

}  // namespace
