// Test helper: prints the title properties of the first top-level X window
// whose name starts with the given text, waiting up to 30 seconds for it:
//   x11_title NAME
// prints "WM_NAME=<text>" and "_NET_WM_NAME=<UTF-8 text>" (empty when unset).
#include "tests/host/x11_window.h"

#include <cstdio>

namespace {

// A text property's bytes as stored, whatever its type.
void print_property(Display *d, Window w, const char *label, Atom property) {
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char *data = nullptr;
  printf("%s=", label);
  if (XGetWindowProperty(d, w, property, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    if (format == 8) fwrite(data, 1, count, stdout);
    XFree(data);
  }
  printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  Display *d = XOpenDisplay(nullptr);
  if (!d) return 3;
  Window w = x11_wait_for_window(d, argv[1]);
  if (!w) return 4;
  print_property(d, w, "WM_NAME", XA_WM_NAME);
  print_property(d, w, "_NET_WM_NAME", XInternAtom(d, "_NET_WM_NAME", False));
  XCloseDisplay(d);
  return 0;
}
