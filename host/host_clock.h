// The dual-rate frame clock of the main loop: one deadline for the next
// simulated frame at the game's rate, one for the next presentation at the
// display's rate. Pure functions of the record and the time given (seconds).
#pragma once

#include "base/types.h"

struct SnesHostClock {
  double next_simulation;
  double next_presentation;
  double simulation_hz;
  double presentation_hz;
  u64 simulated_frames;
  u64 presentations;
  u64 skipped_presentations;
};

constexpr double kHostClockDefaultSimulationHz = 60.098811862;
constexpr double kHostClockDefaultPresentationHz = 60.0;

void snes_host_clock_reset(SnesHostClock *clock, double now, double simulation_hz,
                           double presentation_hz);
bool snes_host_clock_simulation_due(const SnesHostClock *clock, double now);
void snes_host_clock_simulation_done(SnesHostClock *clock, double now, bool late_allowed,
                                     double guest_periods);
bool snes_host_clock_presentation_due(const SnesHostClock *clock, double now);
void snes_host_clock_presentation_done(SnesHostClock *clock, double now);
double snes_host_clock_alpha(const SnesHostClock *clock, double now);
double snes_host_clock_next_deadline(const SnesHostClock *clock);
bool snes_host_valid_fps(int n);
double snes_host_presentation_hz(int n, double display_hz);
