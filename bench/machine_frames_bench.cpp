// Whole machine with picture and sound: each ROM runs 60 frames to settle,
// then a fixed number of frames in which every frame is drawn and its sound
// is rendered through the audio output stage (the real audio unit runs). The
// ROMs are the busy ones of the CPU, timing, sound and picture test sets.
// Prints frames per second per ROM and over all of them.
//   bench_machine_frames [FRAMES]   (default 600)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_quiet.h"
#include "bench/machine_frame_roms.h"
#include "core/headless_machine.h"
#include "bench/bench_sound.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char **argv) {
  bench_quiet_breadcrumbs();
  const int frames = argc > 1 ? atoi(argv[1]) : 600;
  if (frames < 1) {
    fprintf(stderr, "bench_machine_frames: FRAMES must be at least 1\n");
    return 1;
  }
  std::vector<u32> pixels(256 * 224);
  double total_seconds = 0;
  int total_frames = 0;
  std::vector<std::string> lines;
  for (const char *rom : kMachineFrameRoms) {
    const std::string path = std::string(TWK_TESTDATA_DIR) + "/roms/" + rom;
    std::vector<u8> image;
    std::string error;
    if (!headless_read_file(path.c_str(), &image, &error) ||
        !headless_machine_load(image, &error)) {
      fprintf(stderr, "%s: %s\n", rom, error.c_str());
      return 1;
    }
    BenchSoundSink sound(48000);
    for (int i = 0; i < 60; i++) {
      headless_run_frame(0);
      sound.after_frame();
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) {
      headless_run_frame(0);
      headless_draw_frame(pixels.data(), 256 * 4, 0);
      sound.after_frame();
    }
    const double s = seconds_since(t0);
    char line[128];
    snprintf(line, sizeof line, "%-44s %10.1f fps", rom, frames / s);
    lines.push_back(line);
    total_seconds += s;
    total_frames += frames;
  }
  // The loader's own lines go to stdout too; the table comes after them.
  for (const std::string &l : lines) printf("%s\n", l.c_str());
  printf("total: frames=%d seconds=%.3f fps=%.1f\n", total_frames, total_seconds,
         total_frames / total_seconds);
  return 0;
}
