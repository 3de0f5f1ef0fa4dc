// Test helper: presses or releases a key in the first top-level X window whose
// name starts with the given text, waiting up to 30 seconds for that window to
// appear (a loaded machine starts slowly). The key goes through the server's
// input path (XTest) as a keyboard's does: the server's key state follows it
// and the event carries the server's own time. The window is given the
// keyboard focus first; a hidden window cannot take it, and the key then goes
// where the focus is, as a keyboard's would.
//   x11_key NAME KEYSYM press|release
#include <X11/extensions/XTest.h>

#include <cstring>

#include "tests/host/x11_window.h"

namespace {

// The event waits this long after the server's last input event: SDL takes
// a release and a press of one key less than 2 ms apart for the keyboard's
// auto-repeat, and a key tapped twice must stay two taps.
constexpr unsigned long kEventGapMs = 2;

// Whether the keyboard focus is w or a window inside it.
bool focus_is_in(Display *d, Window w) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  const Window root_window = DefaultRootWindow(d);
  while (focus != None && focus != PointerRoot && focus != root_window) {
    if (focus == w) return true;
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, focus, &root, &parent, &kids, &n)) return false;
    if (kids) XFree(kids);
    focus = parent;
  }
  return false;
}

// Gives w the keyboard focus unless it has it or is hidden. The window may be
// hidden between the check and the request.
void focus_window(Display *d, Window w) {
  if (focus_is_in(d, w)) return;
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return;
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  const bool press = !strcmp(argv[3], "press");
  if (!press && strcmp(argv[3], "release")) return 2;
  Display *d = XOpenDisplay(nullptr);
  if (!d) return 3;
  // Windows come and go while the helper looks at them (the focus's window,
  // the target itself): one that went is no reason to end the helper.
  XSetErrorHandler(x11_ignore_error);
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) return 6;
  const KeySym sym = XStringToKeysym(argv[2]);
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
  if (!code) return 5;
  Window w = x11_wait_for_window(d, argv[1]);
  if (!w) return 4;
  focus_window(d, w);
  XTestFakeKeyEvent(d, code, press, kEventGapMs);
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}
