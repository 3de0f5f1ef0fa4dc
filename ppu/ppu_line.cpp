// The line job: per-line composition of sprites and layers, the colour
// window with its widescreen widening, colour math and brightness.
#include <algorithm>
#include <cstring>

#include "base/machine_clock.h"
#include "ppu/ppu.h"
#include "ppu/ppu_brightness.h"
#include "ppu/ppu_raster.h"
#include "ppu/ppu_render.h"
#include "ppu/ppu_widescreen.h"
#include "ppu/ppu_wlog.h"

void ppu_rebuild_color_tables(Ppu *ppu) {
  const int b = ppu->inidisp & 0xF;
  const auto &curve = kPpuBrightness[b];
  // Added components (up to 62) saturate; summed or subtracted ones are halved.
  for (int i = 0; i < 63; i++) ppu->bright_table[i] = curve[std::min(i, 31)];
  for (int i = 0; i < 64; i++) ppu->half_table[i] = curve[i >> 1];
  ppu->cached_brightness = (u8)b;
}

void ppu_rebuild_mosaic_table(Ppu *ppu) {
  const int s = (ppu->mosaic >> 4) + 1;
  for (int x = 0; x < 256; x++) ppu->mosaic_table[x] = (u8)(x - x % s);
  ppu->cached_mosaic_size = (u8)s;
}

static inline void mosaic_table_current(Ppu *ppu) {
  if ((ppu->mosaic >> 4) + 1 != ppu->cached_mosaic_size) ppu_rebuild_mosaic_table(ppu);
}

void ppu_runFrameStart(Ppu *ppu) {
  mosaic_table_current(ppu);
  ppu->mosaic_start_line = 1;
  for (int n = 0; n < 4; n++) {
    ppu->mosaic_line[n] = 1;
    ppu->mosaic_countdown[n] = (u8)(ppu_layer_mosaic_size(ppu, n) + 1);
  }
  ppu->obj_time_over = 0;
  ppu->obj_range_over = 0;
}

namespace {

struct LineFlags {
  bool bg3_hud;
  bool obj_hud;
  int band_layer;  // -1 none
};

inline bool any_repeat_or_stretch_band(const Ppu *ppu, int line) {
  for (int l = 0; l < 4; l++) {
    if (ppu_band_holds(ppu->repeat_band_start[l], ppu->repeat_band_end[l], line) ||
        ppu_band_holds(ppu->stretch_band_start[l], ppu->stretch_band_end[l], line))
      return true;
  }
  return false;
}

// Colour window over the line and the line's drawn width.
void color_window(const Ppu *ppu, int line, PpuWindows *win, LineFlags *flags) {
  const int e = ppu->extra_space;
  const int h = ppu->hud_split & 0x7F;
  const bool in_hud = h != 0 && line < h;
  flags->bg3_hud = flags->obj_hud = false;
  flags->band_layer = -1;
  PpuWindows_CalcWithExtra(win, ppu, PPU_WINDOW_COLOR, line, ppu->extra_left, ppu->extra_right);
  if ((ppu->hud_split & 0x80) && e != 0) {
    flags->bg3_hud = in_hud;
    flags->obj_hud = ppu->hud_obj_line != 0 &&
                     (ppu->oam_band1_count != 0 || ppu->oam_band2_count != 0) &&
                     (line < ppu->hud_obj_line || line > 223);
    for (int l = 0; l < 4 && flags->band_layer < 0; l++) {
      for (int slot = 0; slot < 2; slot++) {
        const int a = ppu->anchor_band_a[slot][l], b = ppu->anchor_band_b[slot][l];
        if (ppu_band_holds(ppu->anchor_band_start[slot][l], ppu->anchor_band_end[slot][l], line) &&
            0 < a && a < b) {
          flags->band_layer = l;
          break;
        }
      }
    }
    if (flags->band_layer >= 0 || flags->bg3_hud || flags->obj_hud) {
      PpuWindows_CalcWithExtra(win, ppu, PPU_WINDOW_COLOR, line, e, e);
      return;
    }
    if (any_repeat_or_stretch_band(ppu, line) && win->span_count == 1) {
      win->edges[0] = (i16)-e;
      win->edges[1] = (i16)(256 + e);
    }
    return;
  }
  if (e != 0 && win->span_count == 1 && (in_hud || any_repeat_or_stretch_band(ppu, line))) {
    win->edges[0] = (i16)-e;
    win->edges[1] = (i16)(256 + e);
  }
}

// Direct colour: an 8-bit BG1 pixel BBGGGRRR with palette bits bgr is the
// colour itself (5 bits per component, low bits from the palette).
inline u16 direct_color(int v, int p) {
  const int r = ((v & 7) << 2) | ((p & 1) << 1);
  const int g = (((v >> 3) & 7) << 2) | (p & 2);
  const int b = (((v >> 6) & 3) << 3) | (p & 4);
  return (u16)(r | g << 5 | b << 10);
}

inline u16 entry_color(const Ppu *ppu, u16 entry, int idx, bool extra) {
  const int code = (entry >> 8) & 15;
  if (extra && (code == PPU_CODE_OBJ_MATH || code == PPU_CODE_OBJ_NO_MATH) &&
      (ppu->extra_color_line[idx] & 0x8000))
    return ppu->extra_color_line[idx] & 0x7FFF;
  return ppu->cgram[entry & 0xFF];
}

// Layer code of a line-buffer entry for colour math. Mode 0 draws BG4 with
// code 1 so that BG3 sorts in front of it at the same level; BG2's levels are
// 7 and 11, so code 1 at level 3 or below is BG4.
inline int entry_layer(u16 entry, bool mode0) {
  const int code = (entry >> 8) & 15;
  if (mode0 && code == 1 && (entry >> 12) <= 3) return 3;
  return code;
}

inline u32 to_pixel(const u8 *table, int r, int g, int b) {
  return (u32)table[r] << 16 | (u32)table[g] << 8 | table[b];
}

// Output colours of the 256 palette entries at the current brightness, for
// spans without colour math. Rebuilt whenever the palette or the brightness
// table differs from the copy it was built from.
struct PaletteColors {
  bool valid;
  u16 cgram[256];
  u8 bright[63];
  u32 color[256];
};
PaletteColors s_palette_colors;

const u32 *palette_colors(const Ppu *ppu) {
  PaletteColors &p = s_palette_colors;
  static_assert(sizeof p.cgram == sizeof ppu->cgram && sizeof p.bright == sizeof ppu->bright_table);
  if (!p.valid || memcmp(p.bright, ppu->bright_table, sizeof p.bright) != 0) {
    memcpy(p.cgram, ppu->cgram, sizeof p.cgram);
    memcpy(p.bright, ppu->bright_table, sizeof p.bright);
    for (int i = 0; i < 256; i++) {
      const u16 c = p.cgram[i];
      p.color[i] = to_pixel(p.bright, c & 31, (c >> 5) & 31, (c >> 10) & 31);
    }
    p.valid = true;
    return p.color;
  }
  if (memcmp(p.cgram, ppu->cgram, sizeof p.cgram) == 0) return p.color;
  // Palettes changed between lines touch a few entries: only those again.
  for (int i = 0; i < 256; i++) {
    const u16 c = ppu->cgram[i];
    if (c == p.cgram[i]) continue;
    p.cgram[i] = c;
    p.color[i] = to_pixel(p.bright, c & 31, (c >> 5) & 31, (c >> 10) & 31);
  }
  return p.color;
}

// Output colours of a run of line-buffer entries through the palette cache.
inline void put_palette_run(u32 *dst, const u16 *main, int n, const u32 *colors) {
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const u32 a = colors[main[x] & 0xFF], b = colors[main[x + 1] & 0xFF];
    const u32 c = colors[main[x + 2] & 0xFF], d = colors[main[x + 3] & 0xFF];
    dst[x] = a;
    dst[x + 1] = b;
    dst[x + 2] = c;
    dst[x + 3] = d;
  }
  for (; x < n; x++) dst[x] = colors[main[x] & 0xFF];
}

void output_line(Ppu *ppu, int line, bool sub_drawn) {
  PpuWindows win;
  LineFlags flags;
  color_window(ppu, line, &win, &flags);
  const int e = ppu->extra_space;
  u32 *row = (u32 *)((u8 *)ppu->out_pixels + (size_t)(line - 1) * ppu->out_pitch);
  const int clip_region = ppu->cgwsel >> 6;
  const int math_region = (ppu->cgwsel >> 4) & 3;
  const bool add_sub = (ppu->cgwsel & PPU_CGWSEL_ADD_SUBSCREEN) != 0;
  const bool half = (ppu->cgadsub & PPU_CGADSUB_HALF) != 0;
  const bool subtract = (ppu->cgadsub & PPU_CGADSUB_SUBTRACT) != 0;
  const bool extra = ppu->extra_object_count != 0;
  const int vis_l = -ppu->extra_left, vis_r = 255 + ppu->extra_right;
  const int mode = ppu->bgmode & 7;
  const bool mode0 = mode == 0;
  // Direct colour applies to BG1's 8-bit pixels (modes 3 and 7).
  const bool direct = (ppu->cgwsel & PPU_CGWSEL_DIRECT_COLOR) && (mode == 3 || mode == 7);
  auto color_of = [&](u16 entry, int idx, int screen) -> u16 {
    if (direct && (entry & 0xF00) == 0)
      return direct_color(entry & 0xFF, mode == 3 ? ppu->bg1_palette_line[screen][idx] : 0);
    return entry_color(ppu, entry, idx, extra);
  };
  const u16 fixed = ppu->coldata;
  const int fr = fixed & 31, fg = (fixed >> 5) & 31, fb = (fixed >> 10) & 31;
  for (int i = 0; i < win.span_count; i++) {
    const bool inside = (win.span_mask >> i) & 1;
    const bool keep =
        clip_region == 0 || (clip_region == 1 && inside) || (clip_region == 2 && !inside);
    const bool math_allowed =
        math_region == 0 || (math_region == 1 && inside) || (math_region == 2 && !inside);
    bool math = math_allowed && (ppu->cgadsub & 0x3F) != 0;
    if (math && fixed == 0 && !half && !sub_drawn) math = false;
    // The console does not halve where the colour window has forced the
    // main colour to black.
    const u8 *table = math && half && keep ? ppu->half_table : ppu->bright_table;
    const int cmask = keep ? 31 : 0;
    const int x0 = win.edges[i], x1 = win.edges[i + 1];
    // Every column, margins outside the drawn span and colour math included.
    auto pixel = [&](int x) {
      const int idx = x + PPU_LINE_ORIGIN;
      const u16 m = ppu->main_line[idx];
      const int k = entry_layer(m, mode0);
      u32 &out = row[x + e];
      if (x < vis_l || x > vis_r) {
        const bool shown = (flags.bg3_hud && k == 2) || k == flags.band_layer ||
                           (flags.obj_hud && (k == PPU_CODE_OBJ_MATH || k == PPU_CODE_OBJ_NO_MATH));
        if (!shown) {
          out = 0;
          return;
        }
      }
      const u16 c = color_of(m, idx, 0);
      const int r = c & cmask, g = (c >> 5) & cmask, b = (c >> 10) & cmask;
      if (!math || k > 5 || !((ppu->cgadsub >> k) & 1)) {
        out = to_pixel(ppu->bright_table, r, g, b);
        return;
      }
      int sr = fr, sg = fg, sb = fb;
      const u8 *t = table;
      if (add_sub) {
        const u16 s = ppu->sub_line[idx];
        if (s & 0xFF) {
          const u16 sc = color_of(s, idx, 1);
          sr = sc & 31;
          sg = (sc >> 5) & 31;
          sb = (sc >> 10) & 31;
        } else {
          t = ppu->bright_table;
        }
      }
      if (subtract)
        out = to_pixel(t, std::max(r - sr, 0), std::max(g - sg, 0), std::max(b - sb, 0));
      else
        out = to_pixel(t, r + sr, g + sg, b + sb);
    };
    const int vx0 = std::max(x0, vis_l), vx1 = std::min(x1, vis_r + 1);
    for (int x = x0; x < std::min(x1, vx0); x++) pixel(x);
    if (!math && !extra && !direct) {
      // No colour math in this span: the main colour at the current brightness.
      const u16 *main = ppu->main_line + PPU_LINE_ORIGIN;
      u32 *dst = row + e;
      if (cmask) {
        if (vx1 > vx0) put_palette_run(dst + vx0, main + vx0, vx1 - vx0, palette_colors(ppu));
      } else {
        const u32 black = to_pixel(ppu->bright_table, 0, 0, 0);
        for (int x = vx0; x < vx1; x++) dst[x] = black;
      }
    } else {
      for (int x = vx0; x < vx1; x++) pixel(x);
    }
    for (int x = std::max(x0, vx1); x < x1; x++) pixel(x);
  }
}

}  // namespace

void PpuRunLineJob(Ppu *ppu, int line, bool draw, bool track) {
  if (track) ppu_wlog_announce_line((i16)(line + 1), snes_frame_counter);
  if (ppu->history_line < 0 || line < ppu->history_line) ppu_update_sprite_history(ppu);
  ppu->history_line = (i16)line;
  if (line == 0) {
    ppu_runFrameStart(ppu);
    ppu->field ^= 1;
    return;
  }
  if (line < 0 || line > PPU_VISIBLE_LINES) return;

  if ((ppu->inidisp & 0xF) != ppu->cached_brightness) ppu_rebuild_color_tables(ppu);
  mosaic_table_current(ppu);
  // Vertical mosaic: each layer counts its blocks down from line 1 with the
  // size it has when a block begins (0 while its mosaic is off, so blocks of
  // one line), and the repeated line moves on by that block's length. A
  // layer whose mosaic turns on therefore starts one block ahead.
  if (line > 1) {
    for (int n = 0; n < 4; n++) {
      if (ppu->mosaic_countdown[n] == 0 || --ppu->mosaic_countdown[n] == 0) {
        const int size = ppu_layer_mosaic_size(ppu, n) + 1;
        ppu->mosaic_countdown[n] = (u8)size;
        ppu->mosaic_line[n] = (u8)(ppu->mosaic_line[n] + size);
      }
    }
  }
  ppu_fill_backdrop(ppu, ppu->obj_line);
  if (ppu->overlay_pixels[4]) memset(ppu->overlay_lines[4], 0, sizeof(ppu->overlay_lines[4]));

  if (ppu->inidisp & PPU_INIDISP_FORCE_BLANK) {
    ppu->line_has_objects = 0;
  } else {
    if (ppu->extra_object_provider)
      ppu->extra_object_provider(ppu, line - 1, ppu->extra_object_context);
    if (ppu->extra_object_count != 0) {
      memset(ppu->extra_color_line, 0, sizeof(ppu->extra_color_line));
      memset(ppu->extra_key_line, 0xFF, sizeof(ppu->extra_key_line));
    }
    const u32 rotation_base =
        (ppu->oamaddh & PPU_OAMADDH_PRIORITY_ROTATION) ? (u32)(ppu->oamaddl >> 1) : 0;
    const int slivers = ppu_build_sprite_line(ppu, line, rotation_base);
    bool composed = false;
    if (ppu->extra_object_count != 0) {
      if (ppu->extra_object_margins) {
        for (int i = 0; i < PPU_LINE_WIDTH; i++) {
          const int x = i - PPU_LINE_ORIGIN;
          if (x < 0 || x > 255) ppu->extra_key_line[i] = ~0ull;
        }
      }
      composed = PpuComposeExtraObjects(ppu->extra_objects, ppu->extra_object_count, line - 1,
                                        -PPU_LINE_ORIGIN, PPU_LINE_WIDTH, rotation_base,
                                        ppu->obj_line, ppu->extra_color_line, ppu->extra_key_line);
    }
    ppu->line_has_objects = (composed || slivers > 0) ? 1 : 0;
  }
  if (!draw) return;

  const int mode = ppu->bgmode & 7;
  if (!(ppu->render_flags & PPU_RENDER_PER_LINE) || (mode >= 4 && mode <= 6)) {
    ppu_draw_whole_line_legacy(ppu, line);
    if (ppu->m7hd_pixels) PpuDrawMode7HdLine(ppu, line);
    return;
  }
  if (!ppu->out_pixels) {
    if (ppu->m7hd_pixels) PpuDrawMode7HdLine(ppu, line);
    return;
  }
  for (int i = 0; i < 5; i++) {
    if (ppu->overlay_pixels[i] && ppu->overlay_pitch[i])
      memset((u8 *)ppu->overlay_pixels[i] + (size_t)(line - 1) * ppu->overlay_pitch[i], 0,
             ppu->overlay_pitch[i]);
  }
  if (ppu->inidisp & PPU_INIDISP_FORCE_BLANK) {
    u8 *row = (u8 *)ppu->out_pixels + (size_t)(line - 1) * ppu->out_pitch;
    memset(row, 0, (size_t)(256 + 2 * ppu->extra_space) * 4);
    if (ppu->m7hd_pixels) PpuDrawMode7HdLine(ppu, line);
    return;
  }
  const bool margins = ppu->extra_left != 0 || ppu->extra_right != 0;
  ppu_fill_backdrop(ppu, ppu->main_line);
  PpuDrawBackgrounds(ppu, line, 0);
  if (ppu->line_enhancer && margins) ppu->line_enhancer(ppu, line, 0, ppu->line_enhancer_context);
  bool sub_drawn = false;
  if (((ppu->cgwsel >> 4) & 3) != 3 && (ppu->cgwsel & PPU_CGWSEL_ADD_SUBSCREEN) &&
      (ppu->cgadsub & 0x3F) != 0) {
    ppu_fill_backdrop(ppu, ppu->sub_line);
    if (ppu->ts != 0) {
      PpuDrawBackgrounds(ppu, line, 1);
      if (ppu->line_enhancer && margins)
        ppu->line_enhancer(ppu, line, 1, ppu->line_enhancer_context);
      sub_drawn = true;
    }
  }
  output_line(ppu, line, sub_drawn);
  PpuWriteOverlayRenderLine(ppu, 4, line);
  if (ppu->m7hd_pixels) PpuDrawMode7HdLine(ppu, line);
}

void ppu_runLine(Ppu *ppu, int line) {
  PpuRunLineJob(ppu, line, true, true);
}
void ppu_runLineState(Ppu *ppu, int line) {
  PpuRunLineJob(ppu, line, false, true);
}
void ppu_drawCapturedLine(Ppu *ppu, int line, bool draw) {
  PpuRunLineJob(ppu, line, draw, false);
}

void ppu_drawFrame(Ppu *ppu) {
  ppu_rasterRenderBegin(ppu);
  for (int line = 1; line <= PPU_VISIBLE_LINES; line++) {
    ppu_rasterApplyLine(ppu, line - 1);
    u8 hdmaen;
    ppu_rasterTakeHdmaen(&hdmaen);
    // The frame-start work belongs after the vertical-blank writes, before line 1.
    if (line == 1) ppu_runFrameStart(ppu);
    ppu_runLine(ppu, line);
  }
  ppu_rasterRenderEnd(ppu);
}
