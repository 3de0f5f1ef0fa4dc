// Player features on the whole machine: the frame rate of the busy test ROMs
// run plainly and with run-ahead 2 and the rewind ring on (every step drawn,
// its sound taken, as the host does), the ratio of the two and the multiple
// of real time; then the cost of composing the on-screen display (frame-rate
// status, a toast and the volume popup) into a picture per frame. Plain and
// featured runs alternate in rounds of 100 frames, each from a fresh load of
// the ROM, so a machine whose load changes during the run slows both alike;
// the cost is given by wall time and by processor time.
//   bench_features [FRAMES]   (default 600, per ROM and mode)
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_quiet.h"
#include "audio/apu.h"
#include "audio/dsp.h"
#include "base/host_services.h"
#include "bench/machine_frame_roms.h"
#include "core/common_rtl.h"
#include "core/game_info.h"
#include "core/headless_machine.h"
#include "core/snes.h"
#include "features/snes_osd.h"
#include "features/snes_overlay_draw.h"
#include "features/snes_rewind.h"
#include "features/snes_runahead.h"
#include "game/game_rtl.h"

namespace {

constexpr double kGuestHz = 60.0988;

std::vector<u32> s_pixels(256 * 224);
std::vector<i16> s_sound(2 * 8192);

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void draw() {
  headless_draw_frame(s_pixels.data(), 256 * 4, 0);
}

void capture(void *, int render) {
  if (render)
    draw();
  else if (g_rtl_game_info->draw_ppu_frame)
    g_rtl_game_info->draw_ppu_frame();
}

void take_sound() {
  RtlApuLock();
  Dsp *dsp = g_snes->apu->dsp;
  dsp_getSamples(dsp, s_sound.data(), int(dsp_available(dsp)));
  RtlApuUnlock();
}

bool load(const char *rom, const std::vector<u8> &image) {
  std::string error;
  if (!headless_machine_load(image, &error)) {
    fprintf(stderr, "%s: %s\n", rom, error.c_str());
    return false;
  }
  // As the program runs a plain ROM: its snapshots carry the ROM's identity.
  headless_set_rom_identity(image);
  static RtlGameInfo info = [] {
    RtlGameInfo i = kHeadlessGameInfo;
    i.save_extra = GameSaveExtra;
    i.load_extra = GameLoadExtra;
    i.state_loaded = GameStateLoaded;
    i.snapshot_identity = headless_rom_identity;
    return i;
  }();
  RtlRegisterGame(&info);
  GameSessionReset();
  for (int i = 0; i < 60; i++) {
    RtlRunFrame(0);
    take_sound();
  }
  return true;
}

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Time taken by a number of frames: wall clock and processor.
struct Timing {
  int frames = 0;
  double wall = 0, cpu = 0;
  void add(const Timing &t) {
    frames += t.frames;
    wall += t.wall;
    cpu += t.cpu;
  }
};

// Runs `frames` steps, plain or with the features on, and adds their time.
// The rewind ring lives from the first featured round of a ROM to its last,
// as it lives through a play session.
void run_loud(int frames, bool features, Timing *t) {
  snes_runahead_set_frames(features ? 2 : 0);
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = cpu_seconds();
  for (int i = 0; i < frames; i++) {
    if (!snes_runahead_run_frame(0)) {
      RtlRunFrame(0);
      draw();
    }
    if (features) {
      snes_rewind_note_framebuffer(s_pixels.data(), 256, 224);
      snes_rewind_note_frame();
    }
    take_sound();
  }
  t->cpu += cpu_seconds() - c0;
  t->wall += seconds_since(t0);
  t->frames += frames;
  snes_runahead_set_frames(0);
}

// Run-ahead reports each change of its setting and the size of its buffer;
// the rounds switch it on and off, so those lines are left out.
void run(int frames, bool features, Timing *t) {
  bench_quiet_stderr([&] { run_loud(frames, features, t); },
                     [](const char *line) {
                       return strncmp(line, "[runahead] ", 11) == 0 &&
                              (strstr(line, " frame(s)") || strstr(line, "snapshot buffer is"));
                     });
}

double osd_compose_micros(int frames) {
  snes_osd_set_fps_visible(1);
  std::vector<u32> picture(256 * 224, 0x00336699);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; i++) {
    if (i % 60 == 0) snes_osd_push("Slot 3 saved", 2000);
    snes_osd_note_volume(50 + i % 50);
    snes_osd_note_frame();
    const u32 *img;
    int w, h;
    if (snes_osd_image(&img, &w, &h))
      snes_ovl_blit_panel_rect(picture.data(), 256 * 4, 256, 224, img, w, h, 2, 2, w / 2, h / 2);
    if (snes_osd_volume_image(&img, &w, &h))
      snes_ovl_blit_panel_rect(picture.data(), 256 * 4, 256, 224, img, w, h, 256 - w / 2 - 2,
                               (224 - h / 2) / 2, w / 2, h / 2);
    snes_osd_present_done();
  }
  return seconds_since(t0) * 1e6 / frames;
}

}  // namespace

int main(int argc, char **argv) {
  bench_quiet_breadcrumbs();
  const int frames = argc > 1 ? atoi(argv[1]) : 600;
  if (frames < 1) {
    fprintf(stderr, "bench_features: FRAMES must be at least 1\n");
    return 1;
  }
  snes_runahead_set_capture(capture, nullptr);
  constexpr int kRoundFrames = 100;
  const int rounds = frames < kRoundFrames ? 1 : frames / kRoundFrames;
  const int per_round = frames < kRoundFrames ? frames : kRoundFrames;
  std::vector<std::string> lines;
  Timing plain_all, feat_all;
  for (const char *rom : kMachineFrameRoms) {
    const std::string path = std::string(TWK_TESTDATA_DIR) + "/roms/" + rom;
    std::vector<u8> image;
    std::string error;
    if (!headless_read_file(path.c_str(), &image, &error)) {
      fprintf(stderr, "%s: %s\n", rom, error.c_str());
      return 1;
    }
    Timing plain, feat;
    snes_rewind_configure();
    for (int r = 0; r < rounds; r++) {
      if (!load(rom, image)) return 1;
      run(per_round, false, &plain);
      if (!load(rom, image)) return 1;
      run(per_round, true, &feat);
    }
    snes_rewind_shutdown();
    plain_all.add(plain);
    feat_all.add(feat);
    char line[200];
    snprintf(line, sizeof line,
             "%-42s plain %8.1f fps  run-ahead 2 + rewind %8.1f fps  %5.2fx  (processor %5.2fx)",
             rom, plain.frames / plain.wall, feat.frames / feat.wall, feat.wall / plain.wall,
             feat.cpu / plain.cpu);
    lines.push_back(line);
  }
  for (const std::string &l : lines) printf("%s\n", l.c_str());
  const double plain_fps = plain_all.frames / plain_all.wall;
  const double feat_fps = feat_all.frames / feat_all.wall;
  printf(
      "total: plain %.1f fps (%.1fx real time), run-ahead 2 + rewind %.1f fps (%.1fx real "
      "time), cost %.2fx (processor %.2fx)\n",
      plain_fps, plain_fps / kGuestHz, feat_fps, feat_fps / kGuestHz,
      feat_all.wall / plain_all.wall, feat_all.cpu / plain_all.cpu);
  printf("on-screen display compose: %.2f us per frame\n", osd_compose_micros(20000));
  return 0;
}
