// Shadow mixer: arming by KORVANE_AUDIO_SHADOW, the verifier's windows,
// calibration, activation and degradation, and bit-exact output while off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/dsp.h"
#include "audio/dsp_shadow.h"
#include "tests/support/env_guard.h"

namespace {

// The cases run the shadow mixer's verifier on synthetic signals and check the state it leaves in
// DspShadow. Most go through feed_window, which passes one 65536-sample window to
// shadow_verifier_judge and returns its verdict: 1 for a good window, 2 for a bad one, 0 for none.
// State carries over from window to window within a case, so the order of the calls matters, while
// the fixture makes a new shadow for each case. The last case goes through a whole Dsp and the
// shadow it owns.
constexpr int WINDOW = 65536;

// Feeds one window of a slowly varying signal; the shadow is the hardware
// signal times scale.
int feed_window(DspShadow *s, float amplitude, float scale, int *verdict_count = nullptr) {
  int last = 0;
  for (int k = 0; k < WINDOW; k++) {
    // The envelope swings between 0.2 and 1.0 times amplitude, which gives the verifier level
    // changes to correlate. A constant level would have none.
    const float env = amplitude * (0.6f + 0.4f * sinf(k * 0.0005f));
    const float x = env * ((k & 1) ? 1.0f : -1.0f);
    const int v = shadow_verifier_judge(s, x, x, x * scale, x * scale);
    if (v) {
      last = v;
      if (verdict_count) (*verdict_count)++;
    }
  }
  return last;
}

class ShadowTest : public ::testing::Test {
 protected:
  // The switch must be set before dsp_shadow_create, which returns null without it. env_ lives as
  // long as the case, so a Dsp made in a test body gets a shadow too.
  void SetUp() override {
    env_.set("KORVANE_AUDIO_SHADOW", "1");
    testing::internal::CaptureStderr();
    s = dsp_shadow_create();
    armed_msg = testing::internal::GetCapturedStderr();
    ASSERT_NE(s, nullptr);
  }
  void TearDown() override { dsp_shadow_free(s); }
  EnvGuard env_;
  DspShadow *s = nullptr;
  std::string armed_msg;
};

TEST(ShadowArming, SwitchValues) {
  EnvGuard env;
  env.unset("KORVANE_AUDIO_SHADOW");
  EXPECT_EQ(dsp_shadow_create(), nullptr);
  env.set("KORVANE_AUDIO_SHADOW", "0");
  EXPECT_EQ(dsp_shadow_create(), nullptr);
  env.set("KORVANE_AUDIO_SHADOW", "");
  DspShadow *s = dsp_shadow_create();
  EXPECT_NE(s, nullptr);
  dsp_shadow_free(s);
}

TEST_F(ShadowTest, ArmedMessageAndStartState) {
  EXPECT_NE(armed_msg.find("[audio] SNES S-DSP shadow mixer ARMED"), std::string::npos);
  EXPECT_EQ(s->gain, 1.0f);
  EXPECT_EQ(s->required_good, 1);
  EXPECT_EQ(s->active, 0);
}

TEST_F(ShadowTest, FirstGoodWindowActivates) {
  int verdicts = 0;
  EXPECT_EQ(feed_window(s, 0.3f, 1.0f, &verdicts), 1);
  EXPECT_EQ(verdicts, 1);
  EXPECT_EQ(s->active, 1);
}

TEST_F(ShadowTest, QuietWindowChangesNothing) {
  EXPECT_EQ(feed_window(s, 0.001f, 1.0f), 0);
  EXPECT_EQ(s->active, 0);
  EXPECT_EQ(s->good_windows, 0);
}

TEST_F(ShadowTest, CalibratesALevelOffset) {
  // The shadow is twice as loud, so the first two windows give no verdict. The third completes
  // calibration with a gain near 1 / 2.0 = 0.5.
  for (int w = 0; w < 2; w++) EXPECT_EQ(feed_window(s, 0.3f, 2.0f), 0);
  EXPECT_EQ(s->calibrated, 0);
  feed_window(s, 0.3f, 2.0f);
  EXPECT_EQ(s->calibrated, 1);
  EXPECT_NEAR(s->gain, 0.5f, 0.01f);
}

TEST_F(ShadowTest, DegradesAfterThreeBadWindows) {
  ASSERT_EQ(feed_window(s, 0.3f, 1.0f), 1);
  ASSERT_EQ(s->active, 1);
  // With calibration marked as done, the level ratio of 3 is judged bad at once instead of being
  // taken for an offset to calibrate.
  s->calibrated = 1;
  for (int w = 0; w < 2; w++) EXPECT_EQ(feed_window(s, 0.3f, 3.0f), 2);
  EXPECT_EQ(s->active, 1);
  EXPECT_EQ(feed_window(s, 0.3f, 3.0f), 2);
  EXPECT_EQ(s->active, 0);
  EXPECT_EQ(s->required_good, 2);
  EXPECT_EQ(s->degradations, 1u);
  EXPECT_NE(std::string(s->pending).find("level ratio 3.00"), std::string::npos);
  // Two good windows in a row are now needed.
  EXPECT_EQ(feed_window(s, 0.3f, 1.0f), 1);
  EXPECT_EQ(s->active, 0);
  EXPECT_EQ(feed_window(s, 0.3f, 1.0f), 1);
  EXPECT_EQ(s->active, 1);
}

// The correlation is the best score over all lags even when every score is
// below zero: a shadow level that falls while the hardware's rises scores -1.
TEST_F(ShadowTest, CorrelationBelowZeroIsReportedAsItIs) {
  // The two ramps always sum to 0.6, for example 0.21 and 0.39 at k = 100, so one is the exact
  // mirror of the other.
  for (int k = 0; k < SHADOW_HISTORY; k++) {
    const float up = 0.2f + k * 0.0001f, down = 0.4f - k * 0.0001f;
    for (int ch = 0; ch < 2; ch++) {
      s->hw_hist[k][ch] = up;
      s->sh_hist[k][ch] = down;
      s->follow[ch] = up;
      s->follow[2 + ch] = down;
    }
  }
  s->hist_index = SHADOW_HISTORY - 1;
  s->decimation = 63;  // the next sample completes the window
  const float up = s->follow[0], down = s->follow[2];
  EXPECT_EQ(shadow_verifier_judge(s, up, up, down, down), 2);
  EXPECT_NEAR(s->last_corr, -1.0f, 1e-3f);
}

TEST_F(ShadowTest, InactiveOutputIsTheHardwareMix) {
  std::vector<u8> ram(0x10000, 0);
  Dsp *dsp = dsp_init(ram.data());
  ASSERT_NE(dsp->shadow, nullptr);
  dsp_reset(dsp);
  // Envelope, voice volume, sample and master volume are all non-zero, so the shadow's left mix is
  // audible and differs from 1234 once active is set.
  dsp->voices[0].envLevel = 2047;
  dsp_write(dsp, 0x00, 127);  // voice 0 VOLL
  dsp->voices[0].interp[1] = 1000;
  dsp_write(dsp, DSP_REG_MVOLL, 127);
  i32 l, r;
  dsp_shadow_process(dsp->shadow, dsp, 1234, -99, &l, &r);
  EXPECT_EQ(l, 1234);
  EXPECT_EQ(r, -99);
  dsp->shadow->active = 1;
  dsp_shadow_process(dsp->shadow, dsp, 1234, -99, &l, &r);
  EXPECT_NE(l, 1234);
  dsp_free(dsp);
}

}  // namespace
