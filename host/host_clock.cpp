/*
 * Keeps two deadlines that normally advance from their previous value, not from the time of the
 * call, so small delays do not add up. Reset comes first, as the later calls divide by its rates;
 * then the caller asks whether a step is due, performs it and reports it done.
 */
#include "host/host_clock.h"

#include <cmath>

namespace {

bool usable_rate(double hz) {
  return std::isfinite(hz) && hz > 0;
}

}  // namespace

void snes_host_clock_reset(SnesHostClock *clock, double now, double simulation_hz,
                           double presentation_hz) {
  *clock = {};
  clock->simulation_hz = usable_rate(simulation_hz) ? simulation_hz : kHostClockDefaultSimulationHz;
  clock->presentation_hz =
      usable_rate(presentation_hz) ? presentation_hz : kHostClockDefaultPresentationHz;
  // Both deadlines start at now, so both steps are due at once.
  clock->next_simulation = now;
  clock->next_presentation = now;
}

bool snes_host_clock_simulation_due(const SnesHostClock *clock, double now) {
  return now >= clock->next_simulation;
}

void snes_host_clock_simulation_done(SnesHostClock *clock, double now, bool late_allowed,
                                     double guest_periods) {
  // At 50 Hz a deadline of 10.00 moves to 10.02. If it is already 10.03, the next becomes 10.05,
  // or stays 10.02 when late frames are allowed.
  double next = clock->next_simulation + guest_periods / clock->simulation_hz;
  // A late frame does not start a catch-up burst unless the game asks for it.
  if (!late_allowed && next < now) next = now + 1.0 / clock->simulation_hz;
  clock->next_simulation = next;
  clock->simulated_frames++;
}

bool snes_host_clock_presentation_due(const SnesHostClock *clock, double now) {
  return now >= clock->next_presentation;
}

void snes_host_clock_presentation_done(SnesHostClock *clock, double now) {
  double period = 1.0 / clock->presentation_hz;
  double behind = now - clock->next_presentation;
  // Whole periods missed are skipped, keeping the original rhythm: at 50 Hz and 0.05 s behind, 2
  // are skipped and the deadline moves 3 periods, 0.01 s past now.
  double missed = std::floor((behind > 0 ? behind : 0) / period);
  clock->presentations++;
  clock->skipped_presentations += u64(missed);
  clock->next_presentation += (missed + 1) * period;
}

double snes_host_clock_alpha(const SnesHostClock *clock, double now) {
  // At 50 Hz with 5 ms left, 1 - 0.005 * 50 gives 0.75.
  double a = 1.0 - (clock->next_simulation - now) * clock->simulation_hz;
  return a < 0 ? 0 : a > 1 ? 1 : a;
}

double snes_host_clock_next_deadline(const SnesHostClock *clock) {
  return clock->next_simulation < clock->next_presentation ? clock->next_simulation
                                                           : clock->next_presentation;
}

bool snes_host_valid_fps(int n) {
  switch (n) {
    case 0:
    case 60:
    case 90:
    case 120:
    case 144:
    case 165:
    case 240:
    case 360:
      return true;
  }
  return false;
}

double snes_host_presentation_hz(int n, double display_hz) {
  // Zero and unlisted rates such as 75 follow the display instead.
  if (n != 0 && snes_host_valid_fps(n)) return n;
  if (!std::isfinite(display_hz) || display_hz < 1) return 60.0;
  return display_hz > 360 ? 360 : display_hz;
}
