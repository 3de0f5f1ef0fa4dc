// Frame draw through the whole machine on picture-unit test ROMs: each ROM
// runs to frame 300, then its frame is drawn repeatedly (best of five rounds),
// and the machine runs 600 more frames drawing every one (the fake audio
// unit stands in for sound). Prints microseconds per draw and frames per
// second.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_quiet.h"
#include "core/headless_machine.h"
#include "tests/support/fake_apu.h"

namespace {

const char *const kRoms[] = {
    "peterlemon/8x8BG1Map2BPP32x328PAL",
    "peterlemon/8x8BGMap4BPP32x328PAL",
    "peterlemon/8x8BGMap8BPP64x64",
    "peterlemon/RotZoom",
    "peterlemon/WindowHDMA",
    "peterlemon/RedSpaceHDMA",
    "peterlemon/HiColor64PerTileRow",
    "undisbeliever/obj/object-dropout-test",
    "undisbeliever/window/window-mask-logic",
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  bench_quiet_breadcrumbs();
  // The picture unit's share: the audio unit is the fake.
  FakeApuScope fake_apu;
  printf("%-40s %12s %12s %16s\n", "ROM", "us/draw", "draws/s", "machine+draw fps");
  double draw_total = 0, machine_total = 0;
  int count = 0;
  std::vector<u32> pixels(256 * 224);
  for (const char *rom : kRoms) {
    const std::string path = std::string(TWK_TESTDATA_DIR) + "/roms/ppu/" + rom + ".sfc";
    std::vector<u8> image;
    std::string error;
    if (!headless_read_file(path.c_str(), &image, &error) ||
        !headless_machine_load(image, &error)) {
      fprintf(stderr, "%s: %s\n", rom, error.c_str());
      return 1;
    }
    for (int i = 0; i < 300; i++) headless_run_frame(0);
    double best = 1e9;
    for (int round = 0; round < 5; round++) {
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < 200; i++) headless_draw_frame(pixels.data(), 256 * 4, 0);
      best = std::min(best, seconds_since(t0) / 200);
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 600; i++) {
      headless_run_frame(0);
      headless_draw_frame(pixels.data(), 256 * 4, 0);
    }
    const double machine = seconds_since(t0) / 600;
    printf("%-40s %12.1f %12.0f %16.0f\n", rom, best * 1e6, 1 / best, 1 / machine);
    draw_total += best;
    machine_total += machine;
    count++;
  }
  printf("%-40s %12.1f %12.0f %16.0f\n", "mean", draw_total / count * 1e6, count / draw_total,
         count / machine_total);
  return 0;
}
