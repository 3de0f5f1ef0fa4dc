// Finding a test program's top-level X window by the start of its name, for
// the X test helpers.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstring>

inline Window x11_find_window(Display *d, Window w, const char *name) {
  char *title = nullptr;
  if (XFetchName(d, w, &title) && title) {
    bool match = !strncmp(title, name, strlen(name));
    XFree(title);
    if (match) return w;
  }
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; i++) found = x11_find_window(d, kids[i], name);
  if (kids) XFree(kids);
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
