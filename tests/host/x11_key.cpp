// Test helper: sends a key press or release (XSendEvent) to the first
// top-level X window whose name starts with the given text, waiting up to 30
// seconds for that window to appear (a loaded machine starts slowly).
//   x11_key NAME KEYSYM press|release
#include "tests/host/x11_window.h"

#include <cstring>

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  Display *d = XOpenDisplay(nullptr);
  if (!d) return 3;
  Window w = x11_wait_for_window(d, argv[1]);
  if (!w) return 4;
  KeySym sym = XStringToKeysym(argv[2]);
  if (sym == NoSymbol) return 5;
  XKeyEvent e = {};
  bool press = !strcmp(argv[3], "press");
  e.type = press ? KeyPress : KeyRelease;
  e.display = d;
  e.window = w;
  e.root = DefaultRootWindow(d);
  e.time = CurrentTime;
  e.same_screen = True;
  e.keycode = XKeysymToKeycode(d, sym);
  XSendEvent(d, w, True, press ? KeyPressMask : KeyReleaseMask, (XEvent *)&e);
  XFlush(d);
  XCloseDisplay(d);
  return 0;
}
