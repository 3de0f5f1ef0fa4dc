// Test helper: a window manager that announces itself (the EWMH check window
// on the root) and does nothing else: it never hands a window the keyboard
// focus, as an X server without one never does, but programs take it for a
// managing one. Prints "ready" once announced and runs until it is killed.
//   x11_idle_wm
#include <unistd.h>

#include <cstdio>

#include "tests/host/x11_wm.h"

int main() {
  Display *d = XOpenDisplay(nullptr);
  if (!d) return 3;
  x11_announce_wm(d, "idle");
  XSync(d, False);
  puts("ready");
  fflush(stdout);
  for (;;) pause();
}
