// Finding a test program's top-level X window by the start of its name, for
// the X test helpers.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstring>

// Whether a text property of the window starts with name, whatever the
// property's type (STRING, UTF8_STRING or the locale's encoding).
inline bool x11_title_starts(Display *d, Window w, Atom property, const char *name) {
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 256, False, AnyPropertyType, &type, &format, &count,
                         &after, &data) != Success ||
      !data)
    return false;
  const size_t n = strlen(name);
  const bool match = format == 8 && count >= n && !memcmp(data, name, n);
  XFree(data);
  return match;
}

// An X error the helper lives through: Xlib's own handler ends the process.
inline int x11_ignore_error(Display *, XErrorEvent *) {
  return 0;
}

inline Window x11_find_window_below(Display *d, Window w, const char *name) {
  if (x11_title_starts(d, w, XA_WM_NAME, name) ||
      x11_title_starts(d, w, XInternAtom(d, "_NET_WM_NAME", False), name))
    return w;
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; i++) found = x11_find_window_below(d, kids[i], name);
  if (kids) XFree(kids);
  return found;
}

// The first window at or below w whose name starts with name; 0 for none.
// Windows come and go while the tree is walked (a program that starts may
// make and drop a window): one gone between the listing and the look at it
// is no match, not the end of the helper.
inline Window x11_find_window(Display *d, Window w, const char *name) {
  XSync(d, False);
  XErrorHandler old = XSetErrorHandler(x11_ignore_error);
  const Window found = x11_find_window_below(d, w, name);
  XSync(d, False);
  XSetErrorHandler(old);
  return found;
}

// Waits up to 30 seconds for the window to appear (a loaded machine starts
// slowly); 0 when it never does.
inline Window x11_wait_for_window(Display *d, const char *name) {
  for (int tries = 0; tries < 300; tries++) {
    if (Window w = x11_find_window(d, DefaultRootWindow(d), name)) return w;
    usleep(100 * 1000);
  }
  return 0;
}
