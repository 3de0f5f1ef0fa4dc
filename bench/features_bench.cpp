// Player features on the whole machine: the frame rate of the busy test ROMs
// run plainly and with run-ahead 2 and the rewind ring on (every step drawn,
// its sound taken, as the host does), the ratio of the two and the multiple
// of real time; then the cost of composing the on-screen display (frame-rate
// status, a toast and the volume popup) into a picture per frame.
//   bench_features [FRAMES]   (default 600)
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
  static RtlGameInfo info = [] {
    RtlGameInfo i = kHeadlessGameInfo;
    i.save_extra = GameSaveExtra;
    i.load_extra = GameLoadExtra;
    i.state_loaded = GameStateLoaded;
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

// Frames per second of `frames` steps, plain or with the features on.
double run(int frames, bool features) {
  snes_rewind_shutdown();
  if (features) {
    snes_rewind_configure();
    snes_runahead_set_frames(2);
  }
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; i++) {
    if (!snes_runahead_run_frame(0)) {
      RtlRunFrame(0);
      draw();
    }
    snes_rewind_note_framebuffer(s_pixels.data(), 256, 224);
    snes_rewind_note_frame();
    take_sound();
  }
  const double s = seconds_since(t0);
  snes_runahead_set_frames(0);
  snes_rewind_shutdown();
  return frames / s;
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
  std::vector<std::string> lines;
  double plain_s = 0, feat_s = 0;
  for (const char *rom : kMachineFrameRoms) {
    const std::string path = std::string(TWK_TESTDATA_DIR) + "/roms/" + rom;
    std::vector<u8> image;
    std::string error;
    if (!headless_read_file(path.c_str(), &image, &error)) {
      fprintf(stderr, "%s: %s\n", rom, error.c_str());
      return 1;
    }
    if (!load(rom, image)) return 1;
    const double plain = run(frames, false);
    if (!load(rom, image)) return 1;
    const double feat = run(frames, true);
    plain_s += frames / plain;
    feat_s += frames / feat;
    char line[160];
    snprintf(line, sizeof line, "%-42s plain %8.1f fps  run-ahead 2 + rewind %8.1f fps  %5.2fx",
             rom, plain, feat, plain / feat);
    lines.push_back(line);
  }
  for (const std::string &l : lines) printf("%s\n", l.c_str());
  const double n = double(frames) * kMachineFrameRomCount;
  printf(
      "total: plain %.1f fps (%.1fx real time), run-ahead 2 + rewind %.1f fps (%.1fx real "
      "time), cost %.2fx\n",
      n / plain_s, n / plain_s / kGuestHz, n / feat_s, n / feat_s / kGuestHz, feat_s / plain_s);
  printf("on-screen display compose: %.2f us per frame\n", osd_compose_micros(20000));
  return 0;
}
