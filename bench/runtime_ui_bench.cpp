// The in-game menu's software renderer over a game picture: microseconds per
// drawn frame with the menu open (a full page) and with only a toast, at
// 256x224 and 512x448. Thread CPU time, so that a busy machine does not
// inflate the figures.
#include <time.h>

#include <cstdio>
#include <vector>

#include "launcher_ui/vezodo_runtime_ui.h"

namespace {

int get_value(void *, const VezodoRuntimeUiItem *, int *out) {
  *out = 1;
  return 1;
}

double us_per_frame(VezodoRuntimeUi *ui, int w, int h) {
  std::vector<u32> pixels((size_t)w * h, 0xFF336699u);
  const int frames = 2000;
  timespec t0, t1;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
  for (int i = 0; i < frames; i++) {
    ui->status_frames = 90;  // keep the status line drawn
    vezodo_runtime_ui_render_argb8888(ui, pixels.data(), w, h, w * 4);
  }
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
  return ((t1.tv_sec - t0.tv_sec) * 1e6 + (t1.tv_nsec - t0.tv_nsec) / 1e3) / frames;
}

}  // namespace

int main() {
  VezodoRuntimeUiStandardDesc sd = {};
  sd.desc.get_value = get_value;
  sd.desc.console = "snes";
  sd.flags = (1ull << 22) - 1;
  VezodoRuntimeUi *ui = vezodo_runtime_ui_create_standard(&sd);
  vezodo_runtime_ui_set_status(ui, "Saved");
  for (int scale : {1, 2}) {
    int w = 256 * scale, h = 224 * scale;
    vezodo_runtime_ui_open_section(ui, "Graphics");
    double open = us_per_frame(ui, w, h);
    vezodo_runtime_ui_close(ui);
    vezodo_runtime_ui_set_toast(ui, "State saved", "Slot 3");
    double toast = us_per_frame(ui, w, h);
    vezodo_runtime_ui_set_toast(ui, nullptr, nullptr);
    printf("runtime_ui %dx%d: menu open %.1f us/frame, toast only %.1f us/frame\n", w, h, open,
           toast);
  }
  vezodo_runtime_ui_destroy(ui);
  return 0;
}
