// Test helper: a window manager that frames every top-level window, as a
// desktop's does: a border of 6 pixels with a 30-pixel title bar, announced
// on the window as _NET_FRAME_EXTENTS. A window that asks for a position
// gets its frame's top-left corner there (the ICCCM's north-west gravity),
// so a program that places its window without the frame finds it moved down
// and right by the frame. A window that hides is given back to the root
// where its picture was shown; when it shows again, that point is where its
// frame goes. A window that shows gets the keyboard focus. Prints "ready"
// once it manages the screen and runs until it is killed.
//   x11_frame_wm
#include <cstdio>
#include <map>

#include "tests/host/x11_wm.h"

namespace {

constexpr int kLeft = 6, kRight = 6, kTop = 30, kBottom = 6;

struct Framed {
  Window frame;
  int x, y, w, h;  // the frame's top-left and the client's size
};

Display *d;
Window root;
std::map<Window, Framed> s_framed;
bool s_other_wm;

int on_error(Display *, XErrorEvent *e) {
  if (e->error_code == BadAccess) s_other_wm = true;
  return 0;
}

void announce() {
  x11_announce_wm(d, "frame");
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  XChangeProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                  (unsigned char *)&extents, 1);
}

// What ICCCM asks after a configure request: the client's place on the
// root and its size, in a synthetic event.
void tell_client(Window client, const Framed &f) {
  XConfigureEvent c = {};
  c.type = ConfigureNotify;
  c.display = d;
  c.event = c.window = client;
  c.x = f.x + kLeft;
  c.y = f.y + kTop;
  c.width = f.w;
  c.height = f.h;
  XSendEvent(d, client, False, StructureNotifyMask, (XEvent *)&c);
}

void manage(Window client) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, client, &a) || a.override_redirect) {
    XMapWindow(d, client);
    return;
  }
  Framed f = {0, a.x, a.y, a.width, a.height};
  f.frame = XCreateSimpleWindow(d, root, f.x, f.y, f.w + kLeft + kRight, f.h + kTop + kBottom, 0, 0,
                                0x505860);
  XSelectInput(d, f.frame, SubstructureRedirectMask | SubstructureNotifyMask);
  const long extents[4] = {kLeft, kRight, kTop, kBottom};
  XChangeProperty(d, client, XInternAtom(d, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                  PropModeReplace, (const unsigned char *)extents, 4);
  XAddToSaveSet(d, client);
  XReparentWindow(d, client, f.frame, kLeft, kTop);
  XMapWindow(d, f.frame);
  XMapWindow(d, client);
  XSetInputFocus(d, client, RevertToPointerRoot, CurrentTime);
  s_framed[client] = f;
  tell_client(client, f);
}

void configure(const XConfigureRequestEvent &e) {
  auto it = s_framed.find(e.window);
  if (it == s_framed.end()) {
    XWindowChanges c = {e.x, e.y, e.width, e.height, e.border_width, e.above, e.detail};
    XConfigureWindow(d, e.window, unsigned(e.value_mask), &c);
    return;
  }
  Framed &f = it->second;
  if (e.value_mask & CWX) f.x = e.x;
  if (e.value_mask & CWY) f.y = e.y;
  if (e.value_mask & CWWidth) f.w = e.width;
  if (e.value_mask & CWHeight) f.h = e.height;
  XMoveResizeWindow(d, f.frame, f.x, f.y, unsigned(f.w + kLeft + kRight),
                    unsigned(f.h + kTop + kBottom));
  XResizeWindow(d, e.window, unsigned(f.w), unsigned(f.h));
  if (e.value_mask & CWStackMode) XRaiseWindow(d, f.frame);
  tell_client(e.window, f);
}

void release(Window client, bool gone) {
  auto it = s_framed.find(client);
  if (it == s_framed.end()) return;
  const Framed f = it->second;
  s_framed.erase(it);
  if (!gone) {
    XReparentWindow(d, client, root, f.x + kLeft, f.y + kTop);
    XRemoveFromSaveSet(d, client);
  }
  XDestroyWindow(d, f.frame);
}

}  // namespace

int main() {
  d = XOpenDisplay(nullptr);
  if (!d) return 3;
  root = DefaultRootWindow(d);
  XSetErrorHandler(on_error);
  XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(d, False);
  if (s_other_wm) return 4;
  announce();
  XSync(d, False);
  puts("ready");
  fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    switch (e.type) {
      case MapRequest:
        if (!s_framed.count(e.xmaprequest.window)) manage(e.xmaprequest.window);
        break;
      case ConfigureRequest:
        configure(e.xconfigurerequest);
        break;
      case UnmapNotify:
        // A framed window was mapped when framed: any unmap is its own.
        release(e.xunmap.window, false);
        break;
      case DestroyNotify:
        release(e.xdestroywindow.window, true);
        break;
      default:
        break;
    }
    XSync(d, False);
  }
}
