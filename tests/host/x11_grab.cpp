// Test helper: writes the contents of the first top-level X window whose name
// starts with the given text as a binary PPM. Exit 0 when written.
//   x11_grab NAME OUT.ppm
#include "tests/host/x11_window.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  Display *d = XOpenDisplay(nullptr);
  if (!d) return 3;
  Window w = x11_find_window(d, DefaultRootWindow(d), argv[1]);
  if (!w) return 4;
  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  XImage *img = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
  if (!img) return 5;
  FILE *f = fopen(argv[2], "wb");
  if (!f) return 6;
  fprintf(f, "P6\n%d %d\n255\n", a.width, a.height);
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) {
      unsigned long p = XGetPixel(img, x, y);
      unsigned char rgb[3] = {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p};
      fwrite(rgb, 1, 3, f);
    }
  fclose(f);
  XDestroyImage(img);
  XCloseDisplay(d);
  return 0;
}
