// Test helper: prints where the first top-level X window whose name starts
// with the given text shows its picture on the screen, as "X Y WIDTH HEIGHT"
// (the window's own area, without a window manager's frame), waiting up to
// 30 seconds for the window to appear.
//   x11_geometry NAME [WIDTH HEIGHT [CENTRE_X CENTRE_Y]]
// With a size, it first waits up to 30 seconds for the picture to have that
// size and, with a centre, for the picture's centre to be within 2 pixels of
// it (a window manager moves a window when it gets to it), without one for
// the picture to lie wholly on the screen; exit status 6 when that never
// happens.
#include "tests/host/x11_window.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct Geometry {
  int x, y, w, h;
};

bool read_geometry(Display *d, Window w, Geometry *g) {
  XWindowAttributes a;
  Window child;
  if (!XGetWindowAttributes(d, w, &a) ||
      !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &g->x, &g->y, &child))
    return false;
  g->w = a.width, g->h = a.height;
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2 && argc != 4 && argc != 6) return 2;
  Display *d = XOpenDisplay(nullptr);
  if (!d) return 3;
  Window w = x11_wait_for_window(d, argv[1]);
  if (!w) return 4;
  const int screen_w = DisplayWidth(d, DefaultScreen(d));
  const int screen_h = DisplayHeight(d, DefaultScreen(d));
  Geometry g = {};
  bool matched = argc == 2;
  for (int tries = 0; tries < 300; tries++) {
    if (!read_geometry(d, w, &g)) return 5;
    if (argc == 2) break;
    matched = g.w == atoi(argv[2]) && g.h == atoi(argv[3]);
    if (matched && argc == 6)
      matched = abs(g.x + g.w / 2 - atoi(argv[4])) <= 2 && abs(g.y + g.h / 2 - atoi(argv[5])) <= 2;
    else if (matched)
      matched = g.x >= 0 && g.y >= 0 && g.x + g.w <= screen_w && g.y + g.h <= screen_h;
    if (matched) break;
    usleep(100 * 1000);
  }
  printf("%d %d %d %d\n", g.x, g.y, g.w, g.h);
  XCloseDisplay(d);
  return matched ? 0 : 6;
}
