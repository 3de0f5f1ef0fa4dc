// The frame run's audio boundary with the extended frame timing the host
// turns on (the frame clock words carry the remainder from frame to frame),
// and the SNES_MULTITAP switch applied on a machine's first frame.
#include <gtest/gtest.h>

#include <string>

#include "core/common_rtl.h"
#include "core/joypad.h"
#include "tests/core/machine_fixture.h"
#include "tests/support/capture_output.h"
#include "tests/support/env_guard.h"

using namespace twk_test;

namespace {

// Master clocks the next frame of the test game runs.
u64 s_frame_master = 0;
void run_timed_frame() {
  g_cpu.master_cycles += s_frame_master;
}

class FrameTimingTest : public MachineTest {
 protected:
  void SetUp() override {
    info_ = kTestGameInfo;
    info_.run_one_frame = run_timed_frame;
    RtlRegisterGame(&info_);
    snes = SnesInit(image_.data(), i32(image_.size()));
    ASSERT_NE(snes, nullptr);
    fake_apu_reset_log();
  }
  void TearDown() override {
    g_extended_frame_timing = false;
    RtlRegisterGame(&kTestGameInfo);
  }
  // Runs one frame of `master` clocks; the APU target of its boundary.
  u64 frame(u64 master) {
    s_frame_master = master;
    RtlRunFrame(0);
    return g_fake_apu.last_run_to_target;
  }
  RtlGameInfo info_{};
  std::vector<u8> image_ = lorom_image();
};

TEST_F(FrameTimingTest, BeamElapsedCarriesTheRemainder) {
  EnvGuard env("KORVANE_APU_BEAM_ELAPSED", "1");
  RtlEnableExtendedFrameTiming();
  EXPECT_EQ(frame(357368), 17060u);  // a whole frame, remainder 0
  EXPECT_EQ(g_apu_frame_clock[5], 0u);
  EXPECT_EQ(frame(357369), 2 * 17060u);  // one clock more: the remainder grows
  EXPECT_EQ(g_apu_frame_clock[5], 17060u);
  EXPECT_EQ(g_apu_frame_clock[3], 17060u);
  // Twenty clocks short: (357,348 x 17,060 + 17,060) / 357,368 = 17,059
  // remainder 33,228.
  EXPECT_EQ(frame(357368 - 20), 2 * 17060u + 17059u);
  EXPECT_EQ(g_apu_frame_clock[5], 33228u);
}

TEST_F(FrameTimingTest, ShortFrameStillAdvancesOneFrame) {
  RtlEnableExtendedFrameTiming();
  EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), 1.0);  // before the first boundary
  EXPECT_EQ(frame(100000), 17060u);
  EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), 1.0);
  // A frame of two frames' clocks spans 34,120 APU cycles.
  EXPECT_EQ(frame(2 * 357368), 17060u + 34120u);
  EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), 2.0);
}

TEST_F(FrameTimingTest, WithoutExtendedTimingTheTargetIsTheFrameCount) {
  EXPECT_EQ(frame(100000), 17060u);
  EXPECT_EQ(frame(2 * 357368), 2 * 17060u);
  EXPECT_EQ(frame(10), 3 * 17060u);
  EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), 1.0);
}

TEST_F(FrameTimingTest, PortWritesLineUpWithTheBoundary) {
  RtlEnableExtendedFrameTiming();
  frame(357368 + 5);
  // A write at the frame's last clock is stamped at the boundary just run to.
  RtlApuWrite(0x2140, 0x11);
  EXPECT_EQ(g_fake_apu.last_schedule_time, g_fake_apu.last_run_to_target);
  EXPECT_EQ(g_fake_apu.last_schedule_time, 17060u);
}

struct MultitapCase {
  const char *value;
  int port1, port2;
  const char *line;
};

class MultitapTest : public FrameTimingTest, public ::testing::WithParamInterface<MultitapCase> {};

TEST_P(MultitapTest, AppliedOnTheFirstFrame) {
  const MultitapCase &c = GetParam();
  EnvGuard env("SNES_MULTITAP", c.value);
  SetUp();  // a new machine reads the switch again
  joypad_set_multitap(0, 0);
  joypad_set_multitap(1, 1);  // a value the bad cases must leave alone
  const std::string err = capture_stderr([&] { frame(1000); });
  EXPECT_EQ(joypad_get_multitap(0), c.port1);
  EXPECT_EQ(joypad_get_multitap(1), c.port2);
  EXPECT_EQ(err, c.line);
  // Only the first frame applies it.
  joypad_set_multitap(0, 0);
  EXPECT_EQ(capture_stderr([&] { frame(1000); }), "");
  EXPECT_EQ(joypad_get_multitap(0), 0);
  joypad_set_multitap(0, 0);
  joypad_set_multitap(1, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Values, MultitapTest,
    ::testing::Values(
        MultitapCase{"8", 1, 1, "korvane: multitap port1=1 port2=1 (8 seats)\n"},
        MultitapCase{"both", 1, 1, "korvane: multitap port1=1 port2=1 (8 seats)\n"},
        MultitapCase{"port1", 1, 0, "korvane: multitap port1=1 port2=0 (5 seats)\n"},
        MultitapCase{"1", 1, 0, "korvane: multitap port1=1 port2=0 (5 seats)\n"},
        MultitapCase{"port2", 0, 1, "korvane: multitap port1=0 port2=1 (5 seats)\n"},
        MultitapCase{"off", 0, 0, "korvane: multitap port1=0 port2=0 (2 seats)\n"},
        MultitapCase{"0", 0, 0, "korvane: multitap port1=0 port2=0 (2 seats)\n"},
        MultitapCase{"3", 0, 1,
                     "SNES_MULTITAP=3 not understood (expected port1, port2, both, or off) — "
                     "ignoring\n"},
        MultitapCase{"", 0, 1, ""},
        // The value as the player set it, its control bytes escaped.
        MultitapCase{"\x1b[2J", 0, 1,
                     "SNES_MULTITAP=\\u001b[2J not understood (expected port1, port2, both, "
                     "or off) — ignoring\n"}),
    [](const ::testing::TestParamInfo<MultitapCase> &info) {
      return "Case" + std::to_string(info.index);
    });

}  // namespace
