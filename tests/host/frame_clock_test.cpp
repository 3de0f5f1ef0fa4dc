/*
 * Checks the host clock that decides when a simulation step and a presentation fall due. The clock
 * cases reset a clock to a start time and two rates, report finished work through the done calls
 * with made-up times, then read the deadlines and counters. No real time passes, so results don't
 * depend on machine speed. Both deadlines live in one SnesHostClock but treat lateness
 * differently. The last case covers the choice of presentation rate, which needs no clock.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "host/host_clock.h"

namespace {

constexpr double kSim = 60.098811862;

TEST(FrameClockTest, PacedFramesHoldTheSimulationRate) {
  SnesHostClock c;
  snes_host_clock_reset(&c, 10.0, kSim, kSim);
  double now = 10.0;
  // On time every frame: the deadline advances by exactly one period each.
  for (int i = 0; i < 6010; i++) {
    // Due is inclusive: at exactly the deadline the step may run, while a microsecond earlier,
    // checked after the loop, it may not.
    ASSERT_TRUE(snes_host_clock_simulation_due(&c, c.next_simulation));
    now = c.next_simulation;
    snes_host_clock_simulation_done(&c, now, false, 1.0);
  }
  EXPECT_NEAR(c.next_simulation - 10.0, 6010 / kSim, 1e-9);
  EXPECT_NEAR(6010 / (c.next_simulation - 10.0), 60.0988, 0.0001);
  EXPECT_EQ(c.simulated_frames, 6010u);
  EXPECT_FALSE(snes_host_clock_simulation_due(&c, c.next_simulation - 1e-6));
}

TEST(FrameClockTest, LateFrameRecovers) {
  struct Case {
    bool late_allowed;
    double expected_next;
  };
  const double period = 1 / kSim;
  const Case cases[] = {
      {false, 1.0 + 3 * period + period},  // now + one period: no burst
      {true, period},                      // schedule kept: catch up back to back
  };
  for (const Case &k : cases) {
    SnesHostClock c;
    snes_host_clock_reset(&c, 0.0, kSim, kSim);
    // The deadline is still 0, so about 1.05 s is over 60 periods late.
    double now = 1.0 + 3 * period;  // the frame took far longer than its period
    snes_host_clock_simulation_done(&c, now, k.late_allowed, 1.0);
    EXPECT_NEAR(c.next_simulation, k.expected_next, 1e-12) << k.late_allowed;
    EXPECT_EQ(snes_host_clock_simulation_due(&c, now), k.late_allowed);
  }
}

TEST(FrameClockTest, GuestPeriodsScaleTheStep) {
  SnesHostClock c;
  snes_host_clock_reset(&c, 5.0, 50.0, 60.0);
  snes_host_clock_simulation_done(&c, 5.0, false, 2.5);
  EXPECT_DOUBLE_EQ(c.next_simulation, 5.0 + 2.5 / 50.0);
}

TEST(FrameClockTest, MissedPresentationsAreCountedAndSkipped) {
  SnesHostClock c;
  snes_host_clock_reset(&c, 0.0, kSim, 60.0);
  const double p = 1 / 60.0;
  // About 0.051 s against a deadline of 0. The next one lands on the 1/60 s grid at 4 * p, about
  // 0.0667, not at now plus a period, so lateness doesn't shift the phase.
  snes_host_clock_presentation_done(&c, 3 * p + 0.001);  // three periods behind
  EXPECT_EQ(c.skipped_presentations, 3u);
  EXPECT_EQ(c.presentations, 1u);
  EXPECT_NEAR(c.next_presentation, 4 * p, 1e-12);
  snes_host_clock_presentation_done(&c, 4 * p);  // on time
  EXPECT_EQ(c.skipped_presentations, 3u);
  EXPECT_NEAR(c.next_presentation, 5 * p, 1e-12);
}

TEST(FrameClockTest, ResetReplacesUnusableRates) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double sim, pres, want_sim, want_pres;
  } cases[] = {{0, 120, kSim, 120},
               {nan, inf, kSim, 60.0},
               {-5, -1, kSim, 60.0},
               {50, 75, 50, 75},
               {inf, nan, kSim, 60.0}};
  for (const auto &k : cases) {
    SnesHostClock c;
    // A stale count shows that reset clears this counter as well as setting the rates.
    c.simulated_frames = 9;
    snes_host_clock_reset(&c, 2.0, k.sim, k.pres);
    EXPECT_DOUBLE_EQ(c.simulation_hz, k.want_sim);
    EXPECT_DOUBLE_EQ(c.presentation_hz, k.want_pres);
    EXPECT_EQ(c.simulated_frames, 0u);
    EXPECT_EQ(c.next_simulation, 2.0);
    EXPECT_EQ(c.next_presentation, 2.0);
  }
}

TEST(FrameClockTest, AlphaAndNextDeadline) {
  SnesHostClock c;
  snes_host_clock_reset(&c, 0.0, kSim, 120.0);
  snes_host_clock_simulation_done(&c, 0.0, false, 1.0);
  const double period = 1 / kSim;
  EXPECT_DOUBLE_EQ(snes_host_clock_alpha(&c, 0.0), 0.0);
  EXPECT_NEAR(snes_host_clock_alpha(&c, period / 2), 0.5, 1e-9);
  // Past the deadline the fraction is held at 1 instead of growing to 2.
  EXPECT_DOUBLE_EQ(snes_host_clock_alpha(&c, period * 2), 1.0);
  EXPECT_DOUBLE_EQ(snes_host_clock_next_deadline(&c), 0.0);  // presentation due now
  snes_host_clock_presentation_done(&c, 0.0);
  // 1/120 s, about 0.0083, comes before the simulation deadline at about 0.0166, so the nearer one
  // is returned.
  EXPECT_DOUBLE_EQ(snes_host_clock_next_deadline(&c), 1 / 120.0);
}

TEST(FrameClockTest, PresentationRateTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 100 is not an accepted setting, so the second argument decides, capped at 360.
  EXPECT_DOUBLE_EQ(snes_host_presentation_hz(100, 59.94), 59.94);
  EXPECT_DOUBLE_EQ(snes_host_presentation_hz(100, 500), 360);
  EXPECT_DOUBLE_EQ(snes_host_presentation_hz(0, 0.5), 60);
  EXPECT_DOUBLE_EQ(snes_host_presentation_hz(144, 30), 144);
  EXPECT_DOUBLE_EQ(snes_host_presentation_hz(7, nan), 60);
  for (int n : {0, 60, 90, 120, 144, 165, 240, 360}) EXPECT_TRUE(snes_host_valid_fps(n)) << n;
  for (int n : {1, 59, 100, 361, -60}) EXPECT_FALSE(snes_host_valid_fps(n)) << n;
}

}  // namespace
