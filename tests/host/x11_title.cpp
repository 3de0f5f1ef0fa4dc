// Test helper: prints the title properties of the first top-level X window
// whose name starts with the given text, waiting up to a minute for it:
//   x11_title NAME
// prints "WM_NAME=<text>" and "_NET_WM_NAME=<UTF-8 text>" once both are set (empty
// when one never is).
#include "tests/host/x11_window.h"

#include <cstdio>
#include <string>

namespace {

// A text property's bytes as stored, whatever its type; empty when unset.
std::string property_text(Display *d, Window w, Atom property) {
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char *data = nullptr;
  std::string text;
  if (XGetWindowProperty(d, w, property, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    if (format == 8) text.assign((const char *)data, count);
    XFree(data);
  }
  return text;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  Display *d = XOpenDisplay(nullptr);
  if (!d) return 3;
  // The window is found by either property, and a program sets them one
  // after the other: read them once both are there (or after a minute). A
  // window that goes while it is read (a program may replace its window) is
  // looked for again.
  XSetErrorHandler(x11_ignore_error);
  const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  bool found = false;
  std::string name, net;
  for (int tries = 0; tries < 600; tries++) {
    if (const Window w = x11_find_window(d, DefaultRootWindow(d), argv[1])) {
      found = true;
      name = property_text(d, w, XA_WM_NAME);
      net = property_text(d, w, net_name);
      if (!name.empty() && !net.empty()) break;
    }
    usleep(100 * 1000);
  }
  if (!found) return 4;
  printf("WM_NAME=%s\n_NET_WM_NAME=%s\n", name.c_str(), net.c_str());
  XCloseDisplay(d);
  return 0;
}
