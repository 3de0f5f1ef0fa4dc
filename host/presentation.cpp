// Frame presentation: the host frame buffer the picture unit draws into, the
// draw hooks, the copy into the renderer's target, blending, the frozen copy,
// the on-screen display and the environment-driven screenshots and logs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/crc32.h"
#include "base/host_services.h"
#include "base/text.h"
#include "core/common_rtl.h"
#include "core/game_info.h"
#include "core/widescreen.h"
#include "features/framedump.h"
#include "features/vezodo_frame_blend.h"
#include "host/desktop.h"
#include "host/game_host.h"
#include "host/host_features.h"
#include "host/host_main.h"
#include "host/host_profile.h"
#include "host/host_report.h"
#include "host/renderer.h"
#include "host/ruk_config.h"
#include "ppu/ppu.h"
#include "ppu/ppu_widescreen.h"

// Carries a frame to the screen in two steps. CaptureSimulationFrame fills g_my_pixels through the
// picture unit and the game's hooks; DrawPpuFrameWithPerf copies that buffer to the renderer,
// possibly several times for one frame. Both begin with PreparePpuFrame, which sets the size, side
// margin and flags the rest relies on. The picture is put together in a staging buffer, where
// blending, the frozen copy, the on-screen display, dumps and logs take it in a fixed order before
// it reaches the renderer.
u32 g_my_pixels[800 * 240];
i32 g_snes_width = 256, g_snes_height = 224;
bool g_ws_active;
u32 g_ppu_render_flags;
u32 g_present_frame;
double g_present_alpha = 1.0;
// The g_present_frame value last blended as new; a present with the same value takes the holding
// call instead.
u32 g_blend_frame;
VezodoFrameBlend *g_blend;

void host_window_size(int *w, int *h);  // host_desktop.cpp; 0 x 0 without a window

namespace {

// Room for 1024 x 240 pixels of 4 bytes, more than the 800 x 240 that PreparePpuFrame lets
// through.
constexpr u32 kStageBytes = 983040;
u32 s_frame_stage[kStageBytes / 4];
u32 s_frozen_frame[kStageBytes / 4];
// Both stay 0 until the first present, which tells a reader that there is no frozen picture yet.
i32 s_frozen_w, s_frozen_h;
i32 s_last_drawable_w, s_last_drawable_h;

// -2 means SCREENSHOT_FRAME has not been read yet; the first present replaces it.
long s_screenshot_frame = -2;
bool s_screenshot_done;
long s_log_from = -1, s_log_to;
const char *s_log_dir, *s_log_path;
FILE *s_log;
u32 s_logged;

// Runs after the on-screen display is drawn, so it records the picture as shown. s_log_from at -1
// means the environment is still unread. SCREENSHOT_DIR alone gives images and presents.csv in
// that directory; PRESENT_LOG alone gives only the table. s_logged numbers both the table rows and
// the image files, so row 12 belongs to present_000012.ppm.
void write_present_log(const u32 *pic, i64 pitch, int w, int h) {
  if (s_log_from == -1) {
    s_log_dir = HostGetenv("SCREENSHOT_DIR");
    s_log_path = HostGetenv("PRESENT_LOG");
    const char *from = HostGetenv("SCREENSHOT_FROM"), *to = HostGetenv("SCREENSHOT_TO");
    s_log_from = from ? strtol(from, nullptr, 0) : 0;
    s_log_to = to ? strtol(to, nullptr, 0) : 2147483647;
  }
  if (!s_log_dir && !s_log_path) return;
  if (long(g_present_frame) < s_log_from || long(g_present_frame) > s_log_to) return;
  if (!s_log) {
    // Names built whole: a cut one would be another file.
    const std::string path = s_log_path ? s_log_path : std::string(s_log_dir) + "/presents.csv";
    s_log = fopen(path.c_str(), "w");
    if (s_log) fputs("present,frame,alpha,crc32,luma\n", s_log);
  }
  if (s_log) {
    // The checksum covers all four bytes of each pixel but not the padding between rows, so it
    // does not depend on the pitch. The luma column is the plain mean of the three colour
    // channels: an all-white picture gives 255.
    u32 crc = 0;
    double sum = 0;
    for (int y = 0; y < h; y++) {
      const u32 *row = (const u32 *)((const u8 *)pic + i64(y) * pitch);
      crc = crc32_update(crc, row, u64(w) * 4);
      for (int x = 0; x < w; x++)
        sum += (row[x] & 0xFF) + ((row[x] >> 8) & 0xFF) + ((row[x] >> 16) & 0xFF);
    }
    fprintf(s_log, "%u,%u,%.4f,%08x,%.3f\n", s_logged, g_present_frame, g_present_alpha, crc,
            sum / (w * 3.0 * h));
    // Flushed at each row, so that the rows so far are kept if the process ends abruptly.
    fflush(s_log);
  }
  if (s_log_dir) {
    const std::string path = text_format("%s/present_%06u.ppm", s_log_dir, s_logged);
    WritePpm(path.c_str(), pic, pitch, w, h, g_present_frame, false);
  }
  s_logged++;
}

}  // namespace

// Must run before anything draws or copies a frame. The output size offered to the game's
// prepare_frame comes from the renderer, else from the window, else from the last size known, so a
// minimised window need not disturb the layout; it is 0 x 0 if none was ever known.
void PreparePpuFrame() {
  int dw = 0, dh = 0;
  if (g_renderer_funcs.GetOutputSize) g_renderer_funcs.GetOutputSize(&dw, &dh);
  if (dw > 0 && dh > 0) {
    s_last_drawable_w = dw, s_last_drawable_h = dh;
  } else {
    host_window_size(&dw, &dh);
    if (dw > 0 && dh > 0)
      s_last_drawable_w = dw, s_last_drawable_h = dh;
    else
      dw = s_last_drawable_w, dh = s_last_drawable_h;
  }
  bool wide = g_game && g_game->widescreen;
  int w = g_game && g_game->frame_width > 0 ? g_game->frame_width : 256;
  int h = g_game && g_game->frame_height > 0 ? g_game->frame_height : 224;
  if (g_game && g_game->prepare_frame) g_game->prepare_frame(dw, dh, &w, &h);
  if (w < 1 || w > (wide ? 800 : 1024)) w = 256;
  // Without the widescreen layout the rows are 1,024 bytes apart: no wider
  // frame fits the buffer.
  if (!wide && w > 256) w = 256;
  if (h < 1 || h > 240) h = 224;
  g_snes_width = w, g_snes_height = h;
  // The columns added on each side of the 256 native ones: a width of 352 gives 48.
  g_ws_extra = wide ? (w - 256) / 2 : 0;
  g_ws_active = g_ws_extra != 0;
  if (g_config.NoSpriteLimits)
    g_ppu_render_flags |= PPU_RENDER_NO_SPRITE_LIMITS;
  else
    g_ppu_render_flags &= ~PPU_RENDER_NO_SPRITE_LIMITS;
  if (g_ppu) {
    u32 flags = g_ppu_render_flags | (g_ws_extra ? PPU_RENDER_PER_LINE : 0);
    // Wide rows are packed at the frame's own width; otherwise they are a fixed 1,024 bytes, which
    // is 256 pixels.
    PpuBeginDrawing(g_ppu, g_my_pixels, wide ? u32(w) * 4 : 1024, flags);
    PpuSetExtraSpace(g_ppu, u16(g_ws_extra));
  }
}

void CaptureSimulationFrame(u32 frame) {
  PreparePpuFrame();
  if (g_game && g_game->pre_draw) g_game->pre_draw(frame);
  if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
  if (g_game && g_game->post_draw) g_game->post_draw(g_my_pixels, frame);
  if (g_game && g_game->post_draw_late) g_game->post_draw_late(g_my_pixels, frame);
}

// The game's present hook may fill the destination itself; the plain widescreen copy runs when
// there is no hook or it returns false.
static void copy_frame(u32 *dst, i64 pitch, int w, int h, double alpha) {
  bool filled = g_game && g_game->present && g_game->present(dst, pitch, g_my_pixels, w, h, alpha);
  if (!filled) RtlWidescreenPresent(dst, u32(pitch), g_my_pixels, u32(w), h);
}

// BeginDraw is matched by EndDraw on each path, even when the renderer gives no pixels. The clock
// is read only while profiling.
void DrawPpuFrameWithPerf() {
  double start = g_profile ? host_now_seconds() : 0;
  PreparePpuFrame();
  int w = g_snes_width, h = g_snes_height;
  u32 *target = nullptr;
  int target_pitch = 0;
  g_renderer_funcs.BeginDraw(w, h, &target, &target_pitch);
  if (g_profile) host_profile_record(kStageAcquire, host_now_seconds() - start);
  if (!target) {
    g_renderer_funcs.EndDraw();
    return;
  }
  double compose_start = g_profile ? host_now_seconds() : 0;
  u32 bytes = u32(w) * u32(h) * 4;
  // 768,000 bytes is 800 x 240 x 4. A blended picture is therefore also a staged one, and the
  // blend never works on the renderer's own memory.
  bool blend = g_config.FrameBlend && g_blend && bytes <= 768000;
  bool staged = blend || bytes <= kStageBytes;
  u32 *pic = staged ? s_frame_stage : target;
  i64 pitch = staged ? i64(w) * 4 : target_pitch;
  copy_frame(pic, pitch, w, h, g_present_alpha);
  if (blend) {
    if (g_blend_frame == g_present_frame) {
      vezodo_frame_blend_apply_holding(g_blend, pic, w, h, pitch);
    } else {
      vezodo_frame_blend_apply(g_blend, pic, w, h, pitch);
      g_blend_frame = g_present_frame;
    }
  }
  // Taken after the blend but before ComposeOsd, so the frozen picture carries no on-screen
  // display. Its rows are packed, whatever the pitch of the source.
  if (w > 0 && h > 0 && bytes <= kStageBytes) {
    for (int y = 0; y < h; y++)
      memcpy(s_frozen_frame + y * w, (const u8 *)pic + i64(y) * pitch, size_t(w) * 4);
    s_frozen_w = w, s_frozen_h = h;
  }
  ComposeOsd(pic, pitch, w, h, 2);
  // The counter is one ahead of the frame being shown: a counter of 1 gives frame 0, and so does
  // 0.
  u32 n = snes_frame_counter > 0 ? u32(snes_frame_counter) - 1 : 0;
  FrameDump_Present(n, pic, pitch, w, h);
  FrameDump_Ppu(n, g_ppu);
  if (!s_screenshot_done) {
    if (s_screenshot_frame == -2) {
      const char *f = HostGetenv("SCREENSHOT_FRAME");
      s_screenshot_frame = f ? strtol(f, nullptr, 0) : 1;
    }
    const char *path = HostGetenv("SCREENSHOT");
    // At or past the wanted frame, not equal to it, because a frame number may never be presented.
    // Only one attempt is made, even if the file cannot be opened.
    if (path && long(g_present_frame) >= s_screenshot_frame) {
      WritePpm(path, pic, pitch, w, h, g_present_frame, true);
      s_screenshot_done = true;
    }
  }
  write_present_log(pic, pitch, w, h);
  // Copied row by row, since the target's pitch may be larger than the width times four.
  if (staged)
    for (int y = 0; y < h; y++)
      memcpy((u8 *)target + i64(y) * target_pitch, (const u8 *)pic + i64(y) * pitch, size_t(w) * 4);
  if (!g_profile) {
    g_renderer_funcs.EndDraw();
    return;
  }
  double present_start = host_now_seconds();
  host_profile_record(kStageCompose, present_start - compose_start);
  g_renderer_funcs.EndDraw();
  double end = host_now_seconds();
  host_profile_record(kStagePresent, end - present_start);
  host_profile_note_present(g_present_frame, end, RtlLastFramePeriods());
}

void WritePpm(const char *path, const u32 *pixels, i64 pitch, i32 width, i32 height, u32 frame,
              bool announce) {
  FILE *f = fopen(path, "wb");
  if (!f) {
    host_report_breadcrumb("screenshot: cannot open %s", path);
    return;
  }
  fprintf(f, "P6\n%d %d\n255\n", width, height);
  if (width > 0 && height > 0) {
    u8 *row = (u8 *)malloc(size_t(width) * 3);
    for (int y = 0; row && y < height; y++) {
      const u32 *src = (const u32 *)((const u8 *)pixels + i64(y) * pitch);
      for (int x = 0; x < width; x++) {
        // A pixel 0x00FF8040 becomes the bytes FF 80 40, the red, green, blue order of a P6 file;
        // the top byte is dropped.
        row[x * 3] = u8(src[x] >> 16), row[x * 3 + 1] = u8(src[x] >> 8),
                row[x * 3 + 2] = u8(src[x]);
      }
      fwrite(row, 1, size_t(width) * 3, f);
    }
    free(row);
  }
  fclose(f);
  if (announce)
    host_report_breadcrumb("screenshot: wrote %s (%dx%d) at frame %u", path, width, height, frame);
}

// The blend state is made when first wanted and kept when blending is turned off. Each call resets
// it, so that pictures from before the change do not mix into later ones.
void FrameBlendConfigure() {
  if (g_config.FrameBlend && !g_blend) {
    g_blend = vezodo_frame_blend_create();
    if (!g_blend) {
      fputs("[video] frame blending unavailable (out of memory)\n", stderr);
      g_config.FrameBlend = 0;
    }
  }
  if (g_blend) vezodo_frame_blend_reset(g_blend);
  g_blend_frame = 0;
  if (g_config.FrameBlend) host_report_breadcrumb("frame blending on ([Graphics] FrameBlend)");
}

// Lends the static buffer: the next present overwrites it, so a caller that needs the picture
// longer must copy it.
void host_frozen_frame(const u32 **pixels, i32 *w, i32 *h) {
  *pixels = s_frozen_frame;
  *w = s_frozen_w;
  *h = s_frozen_h;
}

// Uses the size left by the last PreparePpuFrame; dst must hold that many rows of the given pitch.
// No blending or on-screen display is applied.
void RtlDrawPpuFrame(u32 *dst, i64 pitch) {
  if (dst) copy_frame(dst, pitch, g_snes_width, g_snes_height, g_present_alpha);
}
