// The renderer table every video output goes through, the renderer rows
// offered to the launcher, and the aspect-correct fit of a frame into the
// output (shared by the SDL and OpenGL back ends).
#pragma once

#include "base/types.h"

struct SDL_Window;

struct RendererFuncs {
  bool (*Init)(SDL_Window *window);
  void (*Destroy)();
  void (*GetOutputSize)(int *w, int *h);
  void (*BeginDraw)(int w, int h, u32 **pixels, int *pitch);
  void (*EndDraw)();
  void (*Reconfigure)();
};
extern RendererFuncs g_renderer_funcs;
// Installs the renderer's entry points (the desktop's choice at start-up, a
// test's memory renderer); the table it replaces comes back.
RendererFuncs host_set_renderer(const RendererFuncs &funcs);

struct FitRect {
  i32 x, y, w, h;
};
// Display aspect index 0 (4:3, 7/6), 1 (8:7, square pixels), 2 (1:1, 7/8);
// 3 and above count as 0.
FitRect host_aspect_fit(int w, int h, int ow, int oh, int aspect_index, bool ignore_aspect);
// The rectangle of an ow x oh output a w x h picture is shown in: the aspect
// fit with the game's own viewport. Both renderers place their picture by it.
FitRect host_present_rect(int w, int h, int ow, int oh);
// Shrinks a window size that does not fit max_w x max_h, keeping its shape;
// false when it already fits (or the screen size is unknown).
bool host_window_fit(int *w, int *h, int max_w, int max_h);
// The part of a display windows may use (SDL's usable bounds) and the frame
// a window manager draws around a window's picture (title bar and borders).
struct HostWindowRoom {
  i32 x, y, w, h;
  i32 top, left, bottom, right;
};
// Where the top-left corner of a w x h picture goes for its centre to be at
// (cx, cy), moved only as far as the picture needs, with its frame, to lie
// inside the room. Where the frame does not fit (in one direction), the
// picture alone keeps inside; a picture larger still starts at the room's edge.
void host_window_place(const HostWindowRoom &room, int w, int h, int cx, int cy, int *x, int *y);
// Where a resized w x h window goes: centred on the mouse pointer at
// (mx, my), but no further left or up than the room's edge plus the frame's
// left or top, and no further right or down than the room's far edge less
// the frame's two sides and the window (the left and top bound win).
void host_window_at_pointer(const HostWindowRoom &room, int w, int h, int mx, int my, int *x,
                            int *y);

constexpr int kRendererRowsMax = 12;
extern char g_renderer_id[kRendererRowsMax][32];
extern char g_renderer_label[kRendererRowsMax][32];
extern const char *g_renderer_label_ptr[kRendererRowsMax];
extern int g_renderer_count;
// Builds the rows from a driver-name list (SDL's order); pure.
void renderer_build_rows(const char *const *drivers, int count);
void RendererEnumerate();
int RendererChoice();
void RendererApply(int index);

// Vsync by the host's rule: 0 off, 1 on, -1 adaptive.
int host_vsync_interval();

// SDL 2D renderer.
extern const RendererFuncs kSdlRendererFuncs;
// With the SDL renderer: the last picture again with black of the given alpha
// blended over the whole target, presented. Nothing without it.
void host_sdl_dim_last_picture(u8 alpha);
// OpenGL 3.3 core renderer.
bool OpenGLRenderer_Create(RendererFuncs *funcs);
void korvane_opengl_set_vsync(int interval);

int HitTestCallback(SDL_Window *window, int x, int y, bool ctrl_held);
