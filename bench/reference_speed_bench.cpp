// Whole-machine speed against the reference emulator's performance profile
// (the Debian bsnes-mercury performance libretro core, opened at run time).
// For each ROM of bench_machine_frames, this machine (every frame drawn, its
// sound rendered through the audio output stage and dropped) and the reference core (which
// always draws and makes sound) run alternately in rounds of FRAMES frames
// each, after 60 frames to settle. Printed per ROM: frames per second of the
// reference, of this machine at native width and with 272-column margins on
// both sides, and the ratios to the reference; then the same ratios by the
// process's CPU time, which a machine shared with other work disturbs less
// than the wall clock.
//   bench_reference_speed [FRAMES] [ROUNDS]   (defaults 300, 3)
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_quiet.h"
#include "bench/bench_sound.h"
#include "bench/machine_frame_roms.h"
#include "core/headless_machine.h"
#include "tools/libretro_reference.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Wall-clock and CPU seconds of one round.
struct Took {
  double wall = 1e9, cpu = 1e9;
  void keep_best(const Took &o) {
    wall = std::min(wall, o.wall);
    cpu = std::min(cpu, o.cpu);
  }
};

// This machine: frames run, drawn at `margin` columns per side, sound rendered.
struct Ours {
  BenchSoundSink sound{48000};
  std::vector<u32> pixels;
  Took run(int frames, int margin) {
    const int width = 256 + 2 * margin;
    pixels.resize((size_t)width * 224);
    const auto t0 = Clock::now();
    const double c0 = cpu_seconds();
    for (int i = 0; i < frames; i++) {
      headless_run_frame(0);
      headless_draw_frame(pixels.data(), (u32)width * 4, margin);
      sound.after_frame();
    }
    return {seconds_since(t0), cpu_seconds() - c0};
  }
};

Took run_reference(ReferenceCore &core, int frames) {
  const auto t0 = Clock::now();
  const double c0 = cpu_seconds();
  for (int i = 0; i < frames; i++) core.run_frame(0);
  return {seconds_since(t0), cpu_seconds() - c0};
}

}  // namespace

int main(int argc, char **argv) {
  bench_quiet_breadcrumbs();
  const int frames = argc > 1 ? atoi(argv[1]) : 300;
  const int rounds = argc > 2 ? atoi(argv[2]) : 3;
  if (frames < 1 || rounds < 1) {
    fprintf(stderr, "bench_reference_speed: FRAMES and ROUNDS must be at least 1\n");
    return 1;
  }
  ReferenceCore reference;
  if (!reference.open(kReferenceCorePerformance)) {
    fprintf(stderr, "bench_reference_speed: %s\n", reference.error().c_str());
    return 1;
  }
  std::vector<std::string> lines, cpu_lines;
  double worst = 1e9, worst_wide = 1e9, worst_cpu = 1e9, worst_cpu_wide = 1e9;
  for (const char *rom : kMachineFrameRoms) {
    const std::string path = std::string(TWK_TESTDATA_DIR) + "/roms/" + rom;
    std::vector<u8> image;
    std::string error;
    if (!headless_read_file(path.c_str(), &image, &error) ||
        !headless_machine_load(image, &error) || !reference.load(image)) {
      fprintf(stderr, "%s: %s%s\n", rom, error.c_str(), reference.error().c_str());
      return 1;
    }
    Ours ours;
    ours.run(60, 0);
    run_reference(reference, 60);
    // Rounds alternate so that both see the same machine load; the best round
    // of each counts.
    Took ref, native, wide;
    for (int r = 0; r < rounds; r++) {
      ref.keep_best(run_reference(reference, frames));
      native.keep_best(ours.run(frames, 0));
      wide.keep_best(ours.run(frames, 272));
    }
    auto row = [&](double ref_s, double ours_s, double wide_s, double *low, double *low_wide) {
      const double ref_fps = frames / ref_s, fps = frames / ours_s, wide_fps = frames / wide_s;
      *low = std::min(*low, fps / ref_fps);
      *low_wide = std::min(*low_wide, wide_fps / ref_fps);
      char line[200];
      snprintf(line, sizeof line, "%-42s %8.1f %8.1f %5.2fx %8.1f %5.2fx", rom, ref_fps, fps,
               fps / ref_fps, wide_fps, wide_fps / ref_fps);
      return std::string(line);
    };
    lines.push_back(row(ref.wall, native.wall, wide.wall, &worst, &worst_wide));
    cpu_lines.push_back(row(ref.cpu, native.cpu, wide.cpu, &worst_cpu, &worst_cpu_wide));
  }
  printf("%-42s %8s %8s %6s %8s %6s\n", "ROM", "ref fps", "fps", "ratio", "272 fps", "ratio");
  for (const std::string &l : lines) printf("%s\n", l.c_str());
  printf("lowest ratio: %.2fx native, %.2fx with 272-column margins (goal 3x)\n", worst,
         worst_wide);
  printf("\nBy CPU time:\n");
  for (const std::string &l : cpu_lines) printf("%s\n", l.c_str());
  printf("lowest ratio: %.2fx native, %.2fx with 272-column margins (goal 3x)\n", worst_cpu,
         worst_cpu_wide);
  return 0;
}
