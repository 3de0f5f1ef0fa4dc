// The launcher window on SDL2 with an OpenGL 3.3 core context, and the
// launcher's own table of opened gamepads.
#include <SDL.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <langinfo.h>

#include "base/text.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_platform.h"

namespace {

// Opens the launcher's window, keeps its sizes and scale in LauncherPlatform, and polls gamepads
// through a small table of open handles. Opening runs in order: start SDL, create the window and
// its context at a size fitted to the screen, measure it, then resize and centre it with the
// measured scale. The gamepad functions share s_pads. Only launcher_input_poll opens pads, so the
// rest and button queries know a pad only after a poll has opened it. launcher_input_shutdown
// belongs before the close, because SDL_Quit ends the controller subsystem those handles live in.
bool s_quit_sdl = true;

bool forced_usable_bounds(int *w, int *h) {
  return launcher_parse_usable_bounds(getenv("LNG_FORCE_USABLE_BOUNDS"), w, h);
}

void quit_sdl_if_owned() {
  if (s_quit_sdl) SDL_Quit();
}

}  // namespace

bool launcher_parse_usable_bounds(const char *text, int *w, int *h) {
  if (!text || !*text) return false;
  // Read as "%dx%d": whatever follows the two numbers is not looked at.
  int a = 0, b = 0;
  // A lone "1280" converts one number and is refused. On false, *w and *h stay untouched.
  if (sscanf(text, "%dx%d", &a, &b) != 2 || a <= 0 || b <= 0) return false;
  *w = a;
  *h = b;
  return true;
}

void launcher_window_fit(int width, int height, int usable_w, int usable_h, int *out_w,
                         int *out_h) {
  *out_w = width;
  *out_h = height;
  // The outputs already hold the asked size, so each early return means "use it unchanged".
  if (width <= 0 || height <= 0 || usable_w <= 0 || usable_h <= 0) return;
  int avail_w = usable_w - 64, avail_h = usable_h - 64;
  if (avail_w <= 0 || avail_h <= 0) return;
  if (width <= avail_w && height <= avail_h) return;
  // One factor serves both sides. 1280x1024 on a usable 1280x832 leaves 1216x768, so s = min(0.95,
  // 0.75) and the window becomes 960x768.
  float s = std::fmin(float(avail_w) / float(width), float(avail_h) / float(height));
  if (s >= 1.0f) return;
  int scaled_w = int(float(width) * s), scaled_h = int(float(height) * s);
  // The floors of 820 and 600 apply per side, and only where that much room exists, so the
  // proportions may change. 1280x1024 on a usable 1280x576 scales to 640x512: the width rises to
  // 820, the height stays 512.
  if (avail_w >= 820 && scaled_w <= 819) {
    *out_w = 820;
  } else {
    int v = scaled_w < avail_w ? scaled_w : avail_w;
    *out_w = v ? v : width;
  }
  if (avail_h >= 600 && scaled_h < 600) {
    *out_h = 600;
  } else {
    int v = scaled_h < avail_h ? scaled_h : avail_h;
    *out_h = v ? v : height;
  }
}

// With false, neither a failed open nor a close calls SDL_Quit, so SDL stays up for other code in
// the process.
void launcher_platform_set_quit_sdl(bool quit) {
  s_quit_sdl = quit;
}

void launcher_platform_utf8_titles() {
  const char *now = setlocale(LC_CTYPE, nullptr);
  if (now && strcasestr(now, "utf")) return;
  const char *env = setlocale(LC_CTYPE, "");
  // A locale name may lack the encoding, so the character set the locale really uses is asked as
  // well.
  if (env && (strcasestr(env, "utf") || strcasestr(nl_langinfo(CODESET), "utf"))) return;
  if (!setlocale(LC_CTYPE, "C.UTF-8")) setlocale(LC_CTYPE, env ? env : "C");
}

namespace {

// Starts SDL's video, controllers and sensors; false when that fails or when
// there is no display to show a window on.
bool start_sdl_video() {
  SDL_SetMainReady();
  // Hints like this one must come before SDL_Init, which starts the joystick drivers that read it.
  SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
    fprintf(stderr, "[launcher] SDL_Init failed: %s\n", terminal_escaped(SDL_GetError()).c_str());
    return false;
  }
  // Without a display SDL may fall back to a surface nobody sees; a launcher
  // there could never be answered, so it counts as a window that failed.
  const char *driver = SDL_GetCurrentVideoDriver();
  if (!driver || !strcmp(driver, "offscreen") || !strcmp(driver, "dummy") ||
      !strcmp(driver, "evdev")) {
    fprintf(stderr, "[launcher] SDL_CreateWindow failed: no display (video driver %s)\n",
            driver ? driver : "none");
    quit_sdl_if_owned();
    return false;
  }
  launcher_platform_utf8_titles();
  SDL_version v;
  SDL_GetVersion(&v);
  fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", v.major, v.minor, v.patch,
          SDL_GetRevision());
  return true;
}

// Opens the window at its first placement (the asked size fitted to the
// usable screen) with its OpenGL context.
bool open_window_with_context(LauncherPlatform *p, const char *title, int logical_width,
                              int logical_height) {
  // The GL attributes must be set before SDL_CreateWindow, since the window's pixel format is
  // chosen from them.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (getenv("LNG_SCRIPT") && getenv("LNG_TEST_HIDDEN")) flags |= SDL_WINDOW_HIDDEN;

  int w = logical_width, h = logical_height;
  if (logical_width > 0 && logical_height > 0) {
    int uw = 0, uh = 0;
    SDL_Rect r;
    // No window exists yet, so display 0 stands in for the one it will land on. Forced bounds win,
    // and without any bounds the asked size is kept.
    if (forced_usable_bounds(&uw, &uh) ||
        (SDL_GetNumVideoDisplays() > 0 && SDL_GetDisplayUsableBounds(0, &r) == 0 &&
         (uw = r.w) > 0 && (uh = r.h) > 0))
      launcher_window_fit(logical_width, logical_height, uw, uh, &w, &h);
  }
  p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_UNDEFINED,
                               SDL_WINDOWPOS_UNDEFINED, w > 0 ? w : 1, h > 0 ? h : 1, flags);
  if (!p->window) {
    fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n",
            terminal_escaped(SDL_GetError()).c_str());
    quit_sdl_if_owned();
    return false;
  }
  p->gl_context = SDL_GL_CreateContext(p->window);
  if (!p->gl_context) {
    fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
    SDL_DestroyWindow(p->window);
    p->window = nullptr;
    quit_sdl_if_owned();
    return false;
  }
  SDL_GL_MakeCurrent(p->window, (SDL_GLContext)p->gl_context);
  SDL_GL_SetSwapInterval(1);
  // place_window reads window_to_logical, so the first measurement has to happen here.
  launcher_platform_refresh_metrics(p);
  return true;
}

// Second placement, in window units, from the size asked for: centred on the
// usable screen, maximised when it does not fit.
void place_window(LauncherPlatform *p, int logical_width, int logical_height) {
  float g = p->window_to_logical > 0 ? p->window_to_logical : 1.0f;
  int tw = int(float(logical_width) * g), th = int(float(logical_height) * g);
  // Forced bounds carry only a size, so their origin stays at 0,0.
  int ux = 0, uy = 0, uw = 0, uh = 0;
  bool usable = forced_usable_bounds(&uw, &uh);
  if (!usable) {
    int display = SDL_GetWindowDisplayIndex(p->window);
    SDL_Rect r;
    if (display >= 0 && SDL_GetDisplayUsableBounds(display, &r) == 0 && r.w > 0 && r.h > 0) {
      ux = r.x, uy = r.y, uw = r.w, uh = r.h;
      usable = true;
    }
  }
  if (!usable) {
    // At a factor of 1 the window keeps the size and place it was created with.
    if (g != 1.0f) {
      SDL_SetWindowSize(p->window, tw, th);
      SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
      launcher_platform_refresh_metrics(p);
    }
    return;
  }
  int top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
  int margin = 2 * int(16 * g);
  int inner_w = uw - left - right - margin, inner_h = uh - top - bottom - margin;
  // Asked 1280x720 at factor 1, on a usable 1280x800 with a 30 unit title bar: the margin is 32
  // and the inner area 1248x738. The width does not fit, so the window is set to 1248x720 at 16,55
  // and then maximised.
  bool maximise = inner_w > 0 && inner_h > 0 && (tw > inner_w || th > inner_h);
  int sw = maximise ? (tw < inner_w ? tw : inner_w) : tw;
  int sh = maximise ? (th < inner_h ? th : inner_h) : th;
  SDL_SetWindowSize(p->window, sw, sh);
  int x = ux + left + (uw - (sw + left + right)) / 2;
  int y = uy + top + (uh - (sh + top + bottom)) / 2;
  // A window larger than the area would centre to a negative offset. The clamp lets it overflow
  // right and down, keeping its title bar on the screen.
  if (x < ux + left) x = ux + left;
  if (y < uy + top) y = uy + top;
  SDL_SetWindowPosition(p->window, x, y);
  if (maximise) SDL_MaximizeWindow(p->window);
  launcher_platform_refresh_metrics(p);
}

}  // namespace

bool launcher_platform_open(LauncherPlatform *p, const char *title, int logical_width,
                            int logical_height) {
  if (!p) return false;
  // This wipes handles p may still hold, so an open platform must be closed before it is opened
  // again.
  memset(p, 0, sizeof *p);
  launcher_boot_timing_mark("prv:platform_open:begin");
  if (!start_sdl_video()) return false;
  if (!open_window_with_context(p, title, logical_width, logical_height)) return false;
  if (logical_width > 0 && logical_height > 0) place_window(p, logical_width, logical_height);
  // The keys go to the new window even where no window manager hands it the
  // focus (the game's window, hidden for the in-game launcher, had it).
  SDL_RaiseWindow(p->window);
  SDL_SetWindowInputFocus(p->window);
  launcher_boot_timing_mark("prv:platform_open:window+gl_ready");
  return true;
}

void launcher_platform_refresh_metrics(LauncherPlatform *p) {
  if (!p || !p->window) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(p->window, &w, &h);
  SDL_GetWindowSizeInPixels(p->window, &p->pixel_width, &p->pixel_height);
  // SDL2 reports no display scale of its own: a drawable larger than the
  // window is the system scaling the window.
  float scale = (w > 0 && p->pixel_width > w) ? float(p->pixel_width) / float(w) : 1.0f;
  const char *forced = getenv("LNG_FORCE_SCALE");
  if (forced && *forced) {
    double f = atof(forced);
    // Text that is no number reads as 0 and is ignored, as is any value outside the range, leaving
    // the measured scale.
    if (f > 1.0 && f <= 4.0) scale = float(f);
  }
  p->ui_scale = scale;
  p->logical_width = w;
  p->logical_height = h;
  p->window_to_logical = 1.0f;
  // Here window units are pixels, so the logical size is divided out: 1920x1080 at 1.5 gives
  // 1280x720 and window_to_logical 1.5. With 2560 pixels in a 1280 wide window the system already
  // scales, and the ratio stays 1.
  if (w > 0 && scale > 1.0f && w == p->pixel_width) {
    p->logical_width = int(float(p->pixel_width) / scale);
    p->logical_height = int(float(p->pixel_height) / scale);
  }
  if (p->logical_width > 0) p->window_to_logical = float(w) / float(p->logical_width);
}

void launcher_platform_present(LauncherPlatform *p) {
  if (p && p->window) SDL_GL_SwapWindow(p->window);
}

void launcher_platform_close(LauncherPlatform *p) {
  if (!p) return;
  if (p->gl_context) SDL_GL_DeleteContext((SDL_GLContext)p->gl_context);
  p->gl_context = nullptr;
  if (p->window) SDL_DestroyWindow(p->window);
  p->window = nullptr;
  quit_sdl_if_owned();
}

void launcher_platform_set_icon(LauncherPlatform *p, const char *path) {
  if (!p || !p->window || !path || !*path) return;
  int w = 0, h = 0;
  u8 *pixels = launcher_image_load_rgba(path, &w, &h);
  if (!pixels) return;
  // The surface borrows the pixels without copying them, so they are freed only after the surface
  // is gone.
  SDL_Surface *s =
      SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, 4 * w, SDL_PIXELFORMAT_ABGR8888);
  if (s) {
    SDL_SetWindowIcon(p->window, s);
    SDL_FreeSurface(s);
  }
  launcher_image_free(pixels);
}

// ---- Gamepads ----

namespace {

struct OpenPad {
  SDL_JoystickID id;
  SDL_GameController *pad;
  bool gyro;
};

OpenPad s_pads[8];

// Free slots are skipped by their null pad. Their zeroed id would otherwise match a real pad with
// id 0.
OpenPad *find_pad(u32 id) {
  for (OpenPad &e : s_pads)
    if (e.pad && u32(e.id) == id) return &e;
  return nullptr;
}

void close_entry(OpenPad &e) {
  // The sensor is switched off while the handle is still open. Clearing the entry afterwards marks
  // the slot free.
  if (e.gyro) SDL_GameControllerSetSensorEnabled(e.pad, SDL_SENSOR_GYRO, SDL_FALSE);
  SDL_GameControllerClose(e.pad);
  e = {};
}

}  // namespace

int launcher_input_poll(LauncherPadInfo *out, int capacity, bool gyro_wanted) {
  if (!out || capacity < 1) return 0;
  int limit = capacity < 8 ? capacity : 8;
  memset(out, 0, sizeof *out * size_t(limit));
  int count = 0;
  int n = SDL_NumJoysticks();
  for (int i = 0; i < n && count < limit; i++) {
    if (!SDL_IsGameController(i)) continue;
    LauncherPadInfo &r = out[count++];
    // The device index i shifts as pads come and go, so the table is keyed by the instance id.
    r.id = u32(SDL_JoystickGetDeviceInstanceID(i));
    const char *name = SDL_GameControllerNameForIndex(i);
    snprintf(r.name, sizeof r.name, "%s", name ? name : "Gamepad");
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), r.guid, sizeof r.guid);
    OpenPad *e = find_pad(r.id);
    if (!e) {
      for (OpenPad &slot : s_pads)
        if (!slot.pad) {
          // A pad that fails to open is still reported with its name and guid, and the next poll
          // tries again. Slots of departed pads are freed only after this loop, so with a full
          // table a newcomer also waits one poll.
          slot.pad = SDL_GameControllerOpen(i);
          if (slot.pad) {
            slot.id = SDL_JoystickID(r.id);
            e = &slot;
            char *mapping = SDL_GameControllerMapping(slot.pad);
            // The device's name and mapping are its maker's text.
            fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                    r.id, terminal_escaped(r.name[0] ? r.name : "Gamepad").c_str(),
                    r.guid[0] ? r.guid : "unknown",
                    terminal_escaped(mapping ? mapping : "").c_str());
            SDL_free(mapping);
          }
          break;
        }
    }
    if (!e) continue;
    if (gyro_wanted) {
      if (!e->gyro && SDL_GameControllerHasSensor(e->pad, SDL_SENSOR_GYRO) &&
          SDL_GameControllerSetSensorEnabled(e->pad, SDL_SENSOR_GYRO, SDL_TRUE) == 0)
        e->gyro = true;
      float g[3];
      // has_gyro stays 0 from the memset unless the sensor is on and this read succeeds.
      if (e->gyro && SDL_GameControllerGetSensorData(e->pad, SDL_SENSOR_GYRO, g, 3) == 0) {
        r.has_gyro = 1;
        r.gyro = g[2];
      }
    } else if (e->gyro) {
      SDL_GameControllerSetSensorEnabled(e->pad, SDL_SENSOR_GYRO, SDL_FALSE);
      e->gyro = false;
    }
  }
  // Closes pads missing from this result. That includes pads still plugged in but cut off by a
  // small capacity, so callers should pass the same capacity each time.
  for (OpenPad &e : s_pads) {
    if (!e.pad) continue;
    bool listed = false;
    for (int i = 0; i < count; i++) listed |= out[i].id == u32(e.id);
    if (!listed) close_entry(e);
  }
  return count;
}

int launcher_input_gamepad_at_rest(u32 id) {
  OpenPad *e = find_pad(id);
  // An unknown pad counts as at rest, so waiting for its release cannot hang.
  if (!e) return 1;
  for (int b = 0; b < 26 && b < SDL_CONTROLLER_BUTTON_MAX; b++)
    if (SDL_GameControllerGetButton(e->pad, SDL_GameControllerButton(b))) return 0;
  for (int a = 0; a < 6; a++) {
    int v = SDL_GameControllerGetAxis(e->pad, SDL_GameControllerAxis(a));
    // Axes run from -32768 to 32767, so a stick may drift by about a quarter of its travel and
    // still count as at rest.
    if (v < -7999 || v > 7999) return 0;
  }
  return 1;
}

u32 launcher_input_gamepad_button_mask(u32 id) {
  OpenPad *e = find_pad(id);
  if (!e) return 0;
  u32 mask = 0;
  // Bit b is SDL button b: A (0) and B (1) held together give 3. The bound of 26 keeps the shift
  // inside 32 bits.
  for (int b = 0; b < 26 && b < SDL_CONTROLLER_BUTTON_MAX; b++)
    if (SDL_GameControllerGetButton(e->pad, SDL_GameControllerButton(b))) mask |= 1u << b;
  return mask;
}

void launcher_input_shutdown() {
  for (OpenPad &e : s_pads)
    if (e.pad) close_entry(e);
}
