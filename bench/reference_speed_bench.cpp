// Whole-machine speed against the reference emulator's performance profile
// (the Debian bsnes-mercury performance libretro core, opened at run time).
// For each ROM of bench_machine_frames, this machine (every frame drawn, its
// sound rendered through the audio output stage) and the reference core (which
// always draws and makes sound) run alternately in rounds of FRAMES frames
// each, after 60 frames to settle. Printed per ROM: frames per second of the
// reference, of this machine at native width and with 272-column margins on
// both sides, and the ratios to the reference.
//   bench_reference_speed [FRAMES] [ROUNDS]   (defaults 300, 3)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_quiet.h"
#include "bench/machine_frame_roms.h"
#include "core/headless_machine.h"
#include "tools/headless_wav.h"
#include "tools/libretro_reference.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// This machine: frames run, drawn at `margin` columns per side, sound rendered.
struct Ours {
  HeadlessWavRecorder sound{48000};
  std::vector<u32> pixels;
  double run(int frames, int margin) {
    const int width = 256 + 2 * margin;
    pixels.resize((size_t)width * 224);
    const auto t0 = Clock::now();
    for (int i = 0; i < frames; i++) {
      headless_run_frame(0);
      headless_draw_frame(pixels.data(), (u32)width * 4, margin);
      sound.after_frame();
    }
    return seconds_since(t0);
  }
};

double run_reference(ReferenceCore &core, int frames) {
  const auto t0 = Clock::now();
  for (int i = 0; i < frames; i++) core.run_frame(0);
  return seconds_since(t0);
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
  std::vector<std::string> lines;
  double worst = 1e9, worst_wide = 1e9;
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
    double ref_s = 1e9, ours_s = 1e9, wide_s = 1e9;
    for (int r = 0; r < rounds; r++) {
      ref_s = std::min(ref_s, run_reference(reference, frames));
      ours_s = std::min(ours_s, ours.run(frames, 0));
      wide_s = std::min(wide_s, ours.run(frames, 272));
    }
    const double ref_fps = frames / ref_s, fps = frames / ours_s, wide_fps = frames / wide_s;
    worst = std::min(worst, fps / ref_fps);
    worst_wide = std::min(worst_wide, wide_fps / ref_fps);
    char line[200];
    snprintf(line, sizeof line, "%-42s %8.1f %8.1f %5.2fx %8.1f %5.2fx", rom, ref_fps, fps,
             fps / ref_fps, wide_fps, wide_fps / ref_fps);
    lines.push_back(line);
  }
  // The loaders' own lines go to stdout too; the table comes after them.
  printf("%-42s %8s %8s %6s %8s %6s\n", "ROM", "ref fps", "fps", "ratio", "272 fps", "ratio");
  for (const std::string &l : lines) printf("%s\n", l.c_str());
  printf("lowest ratio: %.2fx native, %.2fx with 272-column margins (goal 3x)\n", worst,
         worst_wide);
  return 0;
}
