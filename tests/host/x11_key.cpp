// Test helper: sends a key press or release (XSendEvent) to the first
// top-level X window whose name starts with the given text, waiting up to 30
// seconds for that window to appear (a loaded machine starts slowly).
//   x11_key NAME KEYSYM press|release
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <cstring>

static Window find(Display *d, Window w, const char *name) {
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
  for (unsigned i = 0; i < n && !found; i++) found = find(d, kids[i], name);
  if (kids) XFree(kids);
  return found;
}

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  Display *d = XOpenDisplay(nullptr);
  if (!d) return 3;
  Window w = 0;
  for (int tries = 0; tries < 300 && !w; tries++) {
    w = find(d, DefaultRootWindow(d), argv[1]);
    if (!w) usleep(100 * 1000);
  }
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
