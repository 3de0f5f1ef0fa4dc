// Test helper: a window manager that announces itself (the EWMH check window
// on the root) and does nothing else: it never hands a window the keyboard
// focus, as an X server without one never does, but programs take it for a
// managing one. Prints "ready" once announced and runs until it is killed.
//   x11_idle_wm
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>

int main() {
  Display *d = XOpenDisplay(nullptr);
  if (!d) return 3;
  const Window root = DefaultRootWindow(d);
  Window check = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
  const Atom supporting = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  const Atom name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  for (Window w : {root, check})
    XChangeProperty(d, w, supporting, XA_WINDOW, 32, PropModeReplace, (unsigned char *)&check, 1);
  XChangeProperty(d, check, name, utf8, 8, PropModeReplace, (const unsigned char *)"idle", 4);
  XSync(d, False);
  puts("ready");
  fflush(stdout);
  for (;;) pause();
}
