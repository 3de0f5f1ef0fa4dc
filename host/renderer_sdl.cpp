// The SDL 2D renderer back end, the renderer driver list, the window scale
// and the window hit test.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "host/desktop.h"
#include "host/game_host.h"
#include "host/host_main.h"
#include "host/host_report.h"
#include "host/post_mortem.h"
#include "host/renderer.h"
#include "host/ruk_config.h"

namespace {

// Shows frames through one streaming texture and handles the window around them. sdl_begin locks
// the texture and hands its memory out to be filled; sdl_end unlocks it, draws it into the
// rectangle chosen by host_present_rect and presents. The texture and both rectangles stay in
// place after that, so the last picture can be drawn again without a new frame. RendererApply
// writes the chosen driver into the configuration and SDL's hint, which count only when sdl_init
// creates the renderer afterwards. The window functions take the usable screen area from SDL and
// leave the arithmetic to the shared helpers.
SDL_Renderer *s_renderer;
SDL_Texture *s_texture;
int s_tex_w, s_tex_h;
SDL_Rect s_src_rect, s_present_rect;

void apply_scale_mode() {
  if (s_texture)
    SDL_SetTextureScaleMode(s_texture,
                            g_config.LinearFiltering ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

void apply_vsync() {
  int v = host_vsync_interval();
  // SDL2 has no adaptive vsync for its 2D renderer: adaptive falls back to on.
  SDL_RenderSetVSync(s_renderer, v == 0 ? 0 : 1);
}

// Replaces the texture, so its old contents are lost. Blending is off because the picture's top
// byte is no opacity, and the scale mode is set again since it belongs to the texture, not the
// renderer.
bool make_texture(int w, int h) {
  if (s_texture) SDL_DestroyTexture(s_texture);
  s_texture =
      SDL_CreateTexture(s_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (!s_texture) return false;
  s_tex_w = w, s_tex_h = h;
  SDL_SetTextureBlendMode(s_texture, SDL_BLENDMODE_NONE);
  apply_scale_mode();
  return true;
}

// Falls back to 60 when SDL knows no display or gives a refresh rate of 0, which means
// unspecified.
double display_hz() {
  SDL_DisplayMode mode;
  int index = g_window ? SDL_GetWindowDisplayIndex(g_window) : 0;
  if (index >= 0 && SDL_GetCurrentDisplayMode(index, &mode) == 0 && mode.refresh_rate > 0)
    return mode.refresh_rate;
  return 60.0;
}

bool sdl_init(SDL_Window *window) {
  if (g_config.Shader && *g_config.Shader)
    fputs("Warning: Shaders are supported only with the OpenGL backend\n", stderr);
  if (g_config.OutputMethod == 1) {
    // If no driver is called "software", -1 lets SDL pick one that has the software flag.
    int index = -1;
    for (int i = 0; i < SDL_GetNumRenderDrivers(); i++) {
      SDL_RendererInfo info;
      if (SDL_GetRenderDriverInfo(i, &info) == 0 && !strcmp(info.name, "software")) index = i;
    }
    s_renderer = SDL_CreateRenderer(window, index, SDL_RENDERER_SOFTWARE);
  } else {
    // Created without the vsync flag; apply_vsync sets it afterwards by the same path
    // sdl_reconfigure uses, so it can change without a new renderer. The software renderer is left
    // out in both places.
    s_renderer = SDL_CreateRenderer(window, -1, 0);
    if (s_renderer) apply_vsync();
  }
  if (!s_renderer) {
    printf("Failed to create renderer: %s\n", terminal_escaped(SDL_GetError()).c_str());
    return false;
  }
  if (HostGetenv("HOST_PROFILE") || HostGetenv("FRAME_TIMING")) {
    SDL_RendererInfo info;
    bool named = SDL_GetRendererInfo(s_renderer, &info) == 0;
    // A vsync of -2 in this line means that SDL could not describe the renderer.
    printf("Renderer: %s (vsync=%d display_hz=%.3f simulation_hz=%.6f)\n",
           named ? info.name : "(unknown)",
           named ? (info.flags & SDL_RENDERER_PRESENTVSYNC ? 1 : 0) : -2, display_hz(),
           g_simulation_hz);
  }
  if (!make_texture(g_snes_width, g_snes_height)) {
    printf("Failed to create texture: %s\n", SDL_GetError());
    return false;
  }
  return true;
}

// The texture goes first, because destroying a renderer also frees its textures. The null pointers
// make the other entry points do nothing until the next sdl_init.
void sdl_destroy() {
  if (s_texture) SDL_DestroyTexture(s_texture);
  if (s_renderer) SDL_DestroyRenderer(s_renderer);
  s_texture = nullptr;
  s_renderer = nullptr;
}

// Reports 0 x 0 on failure, which sends PreparePpuFrame to the window size instead.
void sdl_output_size(int *w, int *h) {
  if (!s_renderer || SDL_GetRendererOutputSize(s_renderer, w, h) != 0) *w = *h = 0;
}

// Pixels stay null when there is no renderer or the lock fails, and the caller then skips drawing.
// The texture is remade only when the frame size changes.
void sdl_begin(int w, int h, u32 **pixels, int *pitch) {
  *pixels = nullptr;
  *pitch = 0;
  if (!s_renderer) return;
  if (!s_texture || s_tex_w != w || s_tex_h != h) {
    if (!make_texture(w, h)) Die("SDL texture allocation failed");
  }
  int ow, oh;
  sdl_output_size(&ow, &oh);
  const FitRect r = host_present_rect(w, h, ow, oh);
  s_present_rect = {r.x, r.y, r.w, r.h};
  s_src_rect = {0, 0, w, h};
  void *p;
  if (SDL_LockTexture(s_texture, &s_src_rect, &p, pitch) != 0) {
    printf("Failed to lock texture: %s\n", SDL_GetError());
    return;
  }
  *pixels = (u32 *)p;
}

// Clears to black first, for the bars around a picture that does not fill the output. The colour
// is set each time because host_sdl_dim_last_picture leaves its own behind.
void draw_last_picture() {
  SDL_SetRenderDrawColor(s_renderer, 0, 0, 0, 255);
  SDL_RenderClear(s_renderer);
  SDL_FRect dst = {float(s_present_rect.x), float(s_present_rect.y), float(s_present_rect.w),
                   float(s_present_rect.h)};
  if (s_texture) SDL_RenderCopyF(s_renderer, s_texture, &s_src_rect, &dst);
}

// The unlock must come before the drawing: it is what hands the written pixels to the texture.
void sdl_end() {
  if (!s_renderer) return;
  if (s_texture) SDL_UnlockTexture(s_texture);
  draw_last_picture();
  SDL_RenderPresent(s_renderer);
}

void sdl_reconfigure() {
  if (!s_renderer) return;
  if (g_config.OutputMethod != 1) apply_vsync();
  apply_scale_mode();
}

SDL_HitTestResult hit_test(SDL_Window *window, const SDL_Point *point, void *) {
  const Uint8 *keys = SDL_GetKeyboardState(nullptr);
  bool ctrl = keys[SDL_SCANCODE_LCTRL] || keys[SDL_SCANCODE_RCTRL];
  return SDL_HitTestResult(HitTestCallback(window, point->x, point->y, ctrl));
}

}  // namespace

void host_sdl_dim_last_picture(u8 alpha) {
  if (!s_renderer) return;
  // The back buffer holds nothing after a present: the picture goes in again.
  draw_last_picture();
  // Without the blend mode the alpha would be ignored and the fill would be solid black.
  SDL_SetRenderDrawBlendMode(s_renderer, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(s_renderer, 0, 0, 0, alpha);
  SDL_RenderFillRect(s_renderer, nullptr);
  SDL_RenderPresent(s_renderer);
}

const RendererFuncs kSdlRendererFuncs = {sdl_init,  sdl_destroy, sdl_output_size,
                                         sdl_begin, sdl_end,     sdl_reconfigure};

// Runs once; a non-zero row count means the rows exist. A driver that cannot be queried becomes a
// null name, which renderer_build_rows skips. The names are copied into the rows, so the local
// arrays may go.
void RendererEnumerate() {
  if (g_renderer_count) return;
  const char *names[32];
  SDL_RendererInfo infos[32];
  int n = SDL_GetNumRenderDrivers();
  if (n > 32) n = 32;
  int count = 0;
  for (int i = 0; i < n; i++)
    names[count++] = SDL_GetRenderDriverInfo(i, &infos[i]) == 0 ? infos[i].name : nullptr;
  renderer_build_rows(names, count);
}

// An index out of range counts as Auto. Both settings are kept in step: the name for
// RendererChoice, and OutputMethod for the choice of back end, with 2 for OpenGL, 1 for software
// and 0 for SDL with any other driver.
void RendererApply(int index) {
  RendererEnumerate();
  if (index < 0 || index >= g_renderer_count) index = 0;
  const char *id = g_renderer_id[index];
  // Row ids are short driver names; a longer one is cut to the field.
  snprintf(g_config.Renderer, sizeof g_config.Renderer, "%.*s", int(sizeof g_config.Renderer) - 1,
           id);
  if (!strcmp(id, "opengl")) {
    g_config.OutputMethod = 2;
  } else if (!strcmp(id, "software")) {
    g_config.OutputMethod = 1;
  } else {
    g_config.OutputMethod = 0;
    if (strcmp(id, "auto")) {
      // sdl_init passes -1 as the driver index, and SDL then looks at this hint.
      SDL_SetHint(SDL_HINT_RENDER_DRIVER, id);
      host_report_breadcrumb("renderer request: %s ([Graphics] Renderer)", id);
    }
  }
}

// Lets the window be moved and resized by its picture. With Ctrl held, any point drags; otherwise
// the outer 20 pixels resize. Corners are tested along with the top and bottom bands: in a window
// 800 wide, y = 5 gives the top-left corner at x = 10, the top edge at 400 and the top-right
// corner at 790. Fullscreen switches all of this off.
int HitTestCallback(SDL_Window *window, int x, int y, bool ctrl_held) {
  const int band = 20;
  if (window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN)) return SDL_HITTEST_NORMAL;
  if (ctrl_held) return SDL_HITTEST_DRAGGABLE;
  int w = 0, h = 0;
  if (window) SDL_GetWindowSize(window, &w, &h);
  if (y < band)
    return x < band       ? SDL_HITTEST_RESIZE_TOPLEFT
           : x < w - band ? SDL_HITTEST_RESIZE_TOP
                          : SDL_HITTEST_RESIZE_TOPRIGHT;
  if (y >= h - band)
    return x < band       ? SDL_HITTEST_RESIZE_BOTTOMLEFT
           : x < w - band ? SDL_HITTEST_RESIZE_BOTTOM
                          : SDL_HITTEST_RESIZE_BOTTOMRIGHT;
  if (x < band) return SDL_HITTEST_RESIZE_LEFT;
  if (x >= w - band) return SDL_HITTEST_RESIZE_RIGHT;
  return SDL_HITTEST_NORMAL;
}

void host_install_hit_test() {
  if (g_window) SDL_SetWindowHitTest(g_window, hit_test, nullptr);
}

// Five quarters of the frame width, rounded: 256 gives 320, which with the base height of 240
// makes 4:3.
int host_window_base_width() {
  return g_game && g_game->window_base_width ? g_game->window_base_width(g_snes_width)
                                             : (5 * g_snes_width + 2) / 4;
}
int host_window_base_height() {
  return g_game && g_game->window_base_height ? g_game->window_base_height() : 240;
}

namespace {

// The usable area of the window's display and the window manager's frame
// around the window (the usual title bar and borders when it does not say);
// false when the display's usable area is not known.
bool window_room(HostWindowRoom *room) {
  const int display = SDL_GetWindowDisplayIndex(g_window);
  SDL_Rect area;
  if (display < 0 || SDL_GetDisplayUsableBounds(display, &area) != 0) return false;
  *room = {area.x, area.y, area.w, area.h, 31, 1, 1, 1};
  // SDL sets the sizes to 0 when this call fails, so the usual values have to be put back.
  if (SDL_GetWindowBordersSize(g_window, &room->top, &room->left, &room->bottom, &room->right) != 0)
    room->top = 31, room->left = room->bottom = room->right = 1;
  return true;
}

// Fullscreen, maximised or minimised: the window's size and place are not ours.
bool window_keeps_its_place() {
  return SDL_GetWindowFlags(g_window) &
         (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED);
}

}  // namespace

// Gives the centre in screen coordinates, the form host_window_centre_at takes, or (0, 0) without
// a window.
void host_window_centre(int *cx, int *cy) {
  int x = 0, y = 0, w = 0, h = 0;
  if (g_window) {
    SDL_GetWindowPosition(g_window, &x, &y);
    SDL_GetWindowSize(g_window, &w, &h);
  }
  *cx = x + w / 2;
  *cy = y + h / 2;
}

void host_window_centre_at(int cx, int cy) {
  if (!g_window || window_keeps_its_place()) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(g_window, &w, &h);
  // Used as it is when the usable area is unknown; otherwise host_window_place replaces it with a
  // position kept inside the room.
  int x = cx - w / 2, y = cy - h / 2;
  HostWindowRoom room;
  if (window_room(&room)) host_window_place(room, w, h, cx, cy, &x, &y);
  SDL_SetWindowPosition(g_window, x, y);
}

// A delta of 0 applies the current scale again, for instance to a base size that has changed.
void ChangeWindowScale(int delta) {
  if (!g_window || window_keeps_its_place()) return;
  int bw = host_window_base_width(), bh = host_window_base_height();
  if (bw < 1) bw = 1;
  if (bh < 1) bh = 1;
  HostWindowRoom room;
  const bool usable = window_room(&room);
  int max_scale = 10;
  if (usable) {
    // A quarter of a base unit may hang over the edge. For a base of 320 x 240 in a 1920 x 1080
    // area with a frame of 31 above and 1 on the other sides, the width allows (1918 + 80) / 320 =
    // 6, although 1920 is slightly too wide, and the height (1048 + 60) / 240 = 4; the limit is 4.
    int a = (room.w - room.left - room.right + bw / 4) / bw;
    int b = (room.h - room.top - room.bottom + bh / 4) / bh;
    max_scale = a < b ? a : b;
  }
  int scale = g_current_window_scale + delta;
  if (scale > max_scale) scale = max_scale;
  // Comes after the upper limit, so that a screen too small for scale 1 still gets 1 and not 0.
  if (scale < 1) scale = 1;
  g_current_window_scale = u8(scale);
  SDL_SetWindowSize(g_window, bw * scale, bh * scale);
  if (!usable) {
    SDL_SetWindowPosition(g_window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    return;
  }
  // Placed by the size just asked for, not by one read back, since a window manager may apply the
  // new size later.
  int mx = 0, my = 0, x = 0, y = 0;
  SDL_GetGlobalMouseState(&mx, &my);
  host_window_at_pointer(room, bw * scale, bh * scale, mx, my, &x, &y);
  SDL_SetWindowPosition(g_window, x, y);
}
