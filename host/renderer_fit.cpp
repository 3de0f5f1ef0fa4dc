// The renderer rows and the aspect fit: no SDL here.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/text.h"
#include "host/desktop.h"
#include "host/game_host.h"
#include "host/host_report.h"
#include "host/renderer.h"
#include "host/ruk_config.h"

// Holds the active renderer table and the arithmetic that both back ends and the window code
// share. Sizes and places are worked out from plain numbers, so callers ask SDL for the screen and
// pass the results in. The renderer rows are built once from a driver list, and RendererChoice
// maps the configuration to an index into them, with row 0, Auto, as the fallback.
RendererFuncs g_renderer_funcs;

// Only swaps the table: neither the old renderer's Destroy nor the new one's Init is called here.
RendererFuncs host_set_renderer(const RendererFuncs &funcs) {
  return std::exchange(g_renderer_funcs, funcs);
}
char g_renderer_id[kRendererRowsMax][32];
char g_renderer_label[kRendererRowsMax][32];
const char *g_renderer_label_ptr[kRendererRowsMax];
int g_renderer_count;

bool host_window_fit(int *w, int *h, int max_w, int max_h) {
  if (max_w < 1 || max_h < 1 || (*w <= max_w && *h <= max_h)) return false;
  // The tighter direction sets the scale for both: 1600 x 1200 into 800 x 900 gives 0.5 and so 800
  // x 600.
  const double s = std::min(double(max_w) / *w, double(max_h) / *h);
  *w = std::max(1, int(*w * s));
  *h = std::max(1, int(*h * s));
  return true;
}

namespace {

// One direction of host_window_place: the room from `start` for `room`
// pixels, the frame's `before` and `after` it.
int place_along(int start, int room, int before, int after, int size, int centre) {
  int at = centre - size / 2;
  int lo = start + before, hi = start + room - after - size;
  // Gives up the frame before the picture. With a room of 1000 from 0, 10 of frame on each side
  // and a size of 985, the bounds 10 and 5 cross, so they become 0 and 15. These two checks also
  // keep lo <= hi, which std::clamp requires.
  if (hi < lo) lo = start, hi = start + room - size;
  if (hi < lo) return start;
  return std::clamp(at, lo, hi);
}

}  // namespace

void host_window_place(const HostWindowRoom &room, int w, int h, int cx, int cy, int *x, int *y) {
  *x = place_along(room.x, room.w, room.left, room.right, w, cx);
  *y = place_along(room.y, room.h, room.top, room.bottom, h, cy);
}

void host_window_at_pointer(const HostWindowRoom &room, int w, int h, int mx, int my, int *x,
                            int *y) {
  *x = std::max(room.x + room.left,
                std::min(mx - w / 2, room.x + room.w - room.left - room.right - w));
  *y = std::max(room.y + room.top,
                std::min(my - h / 2, room.y + room.h - room.top - room.bottom - h));
}

// Widens the picture by the pixel shape, then scales it by the tighter direction. For 256 x 224 at
// 7/6 in 1920 x 1080, the width counts as 298.67, the scale is 4.82 and the result is 1440 x 1080
// at x = 240. With an unusable size, or the aspect ignored, the whole output comes back, at least
// 1 x 1.
FitRect host_aspect_fit(int w, int h, int ow, int oh, int aspect_index, bool ignore_aspect) {
  static const int kAspect[3][2] = {{7, 6}, {1, 1}, {7, 8}};
  FitRect r = {0, 0, ow > 1 ? ow : 1, oh > 1 ? oh : 1};
  if (w < 1 || h < 1 || ow < 1 || oh < 1 || ignore_aspect) return r;
  if (aspect_index < 0 || aspect_index >= 3) aspect_index = 0;
  double ew = double(kAspect[aspect_index][0]) * w / kAspect[aspect_index][1];
  double s = ow / ew < double(oh) / h ? ow / ew : double(oh) / h;
  int pw = int(ew * s + 0.5), ph = int(h * s + 0.5);
  // In a 1444 x 1080 output the same picture leaves 4 columns; one source pixel is up to 6 wide
  // there, so the picture fills the width.
  int dx = ow - pw;
  // A slack of at most one source pixel is stretched over, not left as a border.
  if (dx > 0 && dx <= (ow + w - 1) / w) {
    r.x = 0, r.w = ow;
  } else {
    r.x = dx / 2, r.w = pw;
  }
  int dy = oh - ph;
  if (dy > 0 && dy <= (oh + h - 1) / h) {
    r.y = 0, r.h = oh;
  } else {
    r.y = dy / 2, r.h = ph;
  }
  return r;
}

// The game's hook gets the fitted rectangle to change, and what it leaves is used as it stands.
FitRect host_present_rect(int w, int h, int ow, int oh) {
  FitRect r = host_aspect_fit(w, h, ow, oh, g_config.DisplayAspect, g_config.IgnoreAspectRatio);
  if (g_game && g_game->viewport) {
    HostRect hr = {r.x, r.y, r.w, r.h};
    g_game->viewport(w, h, ow, oh, &hr);
    r = {hr.x, hr.y, hr.w, hr.h};
  }
  return r;
}

// The caller must make sure a row is free. Texts are cut to 31 characters.
static void add_row(const char *id, const char *label) {
  snprintf(g_renderer_id[g_renderer_count], 32, "%s", id);
  snprintf(g_renderer_label[g_renderer_count], 32, "%s", label);
  g_renderer_count++;
}

// Auto must stay first, because index 0 is the fallback everywhere. SDL's own OpenGL drivers are
// left out, as the "opengl" row stands for the separate OpenGL back end. The drivers direct3d,
// opengl, software give the rows auto, opengl, direct3d, software.
void renderer_build_rows(const char *const *drivers, int count) {
  static const char *const kLabels[][2] = {{"direct3d", "Direct3D 9"},
                                           {"direct3d11", "Direct3D 11"},
                                           {"direct3d12", "Direct3D 12"},
                                           {"vulkan", "Vulkan"},
                                           {"metal", "Metal"},
                                           {"gpu", "SDL3_GPU"},
                                           {"software", "Software"}};
  g_renderer_count = 0;
  add_row("auto", "Auto");
  add_row("opengl", "OpenGL");
  for (int i = 0; i < count && g_renderer_count < kRendererRowsMax; i++) {
    const char *name = drivers[i];
    if (!name || !*name || !strcmp(name, "opengl") || !strcmp(name, "opengles2") ||
        !strcmp(name, "opengles"))
      continue;
    const char *label = name;
    for (const auto &l : kLabels)
      if (!strcmp(name, l[0])) label = l[1];
    add_row(name, label);
  }
  for (int i = 0; i < g_renderer_count; i++) g_renderer_label_ptr[i] = g_renderer_label[i];
}

// A named Renderer wins over the older-style OutputMethod number, which counts only when the name
// is empty.
int RendererChoice() {
  RendererEnumerate();
  const char *want = g_config.Renderer[0]         ? g_config.Renderer
                     : g_config.OutputMethod == 2 ? "opengl"
                     : g_config.OutputMethod == 1 ? "software"
                                                  : "auto";
  for (int i = 0; i < g_renderer_count; i++)
    if (!strcmp(g_renderer_id[i], want)) return i;
  if (strcmp(want, "auto"))
    fprintf(stderr, "[video] Renderer '%s' is not available in this build; using Auto\n",
            terminal_escaped(want).c_str());
  return 0;
}

// A game that sets its own presentation rate turns vsync off, so that the display does not pace
// the frames a second time.
int host_vsync_interval() {
  if (g_game && g_game->presentation_hz && g_game->presentation_hz(0.0) > 0) return 0;
  if (g_config.DisableFrameDelay || g_config.VSync == 0) return 0;
  return g_config.VSync == 2 ? -1 : 1;
}
