// Sprite rasterizer: OAM scan with the per-line limits, sliver fetch and the
// widescreen margin rules (hints, side history, edge clip, HUD bands).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ppu/ppu.h"
#include "ppu/ppu_render.h"

const u8 spriteSizes[8][2] = {{8, 16},  {8, 32},  {8, 64},  {16, 32},
                              {16, 64}, {32, 64}, {16, 32}, {16, 32}};
const u8 spriteHeights[8][2] = {{8, 16},  {8, 32},  {8, 64},  {16, 32},
                                {16, 64}, {32, 64}, {32, 64}, {32, 32}};

bool ppu_ws_edge_clip_on() {
  static const bool on = [] {
    const char *v = getenv("KORVANE_WS_OBJ_EDGE_CLIP");
    return !(v && v[0] == '0');
  }();
  return on;
}

static inline bool in_set(const u8 *bits, int n) {
  return (bits[n >> 3] >> (n & 7)) & 1;
}

int ppu_sprite_x(const Ppu *ppu, int n) {
  int x9 = (ppu->oam[2 * n] & 0xFF) | (((ppu->oam_high_table[n >> 2] >> (2 * (n & 3))) & 1) << 8);
  if (x9 > 255 + ppu->extra_right ||
      (x9 > 255 && ppu->right_hints_on && !in_set(ppu->right_hints, n)))
    x9 -= 512;
  return x9;
}

namespace {

struct HudBand {
  bool hud;     // a HUD-line sprite inside one of the OAM bands
  int shift_l;  // left margin used for this sprite
  int shift_r;
};

HudBand hud_band(const Ppu *ppu, int n, int sprite_y) {
  HudBand h{false, ppu->extra_left, ppu->extra_right};
  if (ppu->hud_obj_line == 0) return h;
  if (!(sprite_y < ppu->hud_obj_line || sprite_y >= 224)) return h;
  const bool b1 = ppu->oam_band1_count != 0 && n >= ppu->oam_band1_first &&
                  n < ppu->oam_band1_first + ppu->oam_band1_count;
  const bool b2 = ppu->oam_band2_count != 0 && n >= ppu->oam_band2_first &&
                  n < ppu->oam_band2_first + ppu->oam_band2_count;
  if (!b1 && !b2) return h;
  h.hud = true;
  if (ppu->hud_split & 0x80) {
    h.shift_l = h.shift_r = ppu->extra_space;
  }
  return h;
}

// A sprite at X = 256 (-256) is in range on hardware and all its slivers are
// fetched, though none is visible: it takes part in both line limits.
inline bool parked_at_256(const Ppu *ppu, int n, int x, int s, int lm) {
  const int x9 =
      (ppu->oam[2 * n] & 0xFF) | (((ppu->oam_high_table[n >> 2] >> (2 * (n & 3))) & 1) << 8);
  return x9 == 256 && x == -256 && !(x + s > -lm);
}

// The sprites whose rows cover each line, as 128-bit masks by sprite index,
// built once per drawn frame and built again when a pass starts over at a
// line not below the last one, when the size pair or object interlace
// changes on the way, or when OAM was written since they were built.
struct RangeMask {
  u64 bits[2];
};
struct RangeCache {
  const Ppu *ppu = nullptr;
  int last_line = 1 << 30;
  int rows[2] = {-1, -1};
  u32 oam_writes = 0;
  RangeMask lines[256];
};
RangeCache s_range;

const RangeMask &sprites_in_range(const Ppu *ppu, int y, const int rows[2]) {
  RangeCache &c = s_range;
  if (c.ppu != ppu || y <= c.last_line || c.rows[0] != rows[0] || c.rows[1] != rows[1] ||
      c.oam_writes != ppu->oam_write_count) {
    c.ppu = ppu;
    c.oam_writes = ppu->oam_write_count;
    c.rows[0] = rows[0];
    c.rows[1] = rows[1];
    memset(c.lines, 0, sizeof c.lines);
    for (int n = 0; n < 128; n++) {
      const int sy = ppu->oam[2 * n] >> 8;
      const int size_bit = (ppu->oam_high_table[n >> 2] >> (2 * (n & 3) + 1)) & 1;
      // The sprite row compared on line y is y - 1 - Y, so row r lies on line Y + 1 + r.
      for (int r = 0; r < rows[size_bit]; r++)
        c.lines[(sy + 1 + r) & 255].bits[n >> 6] |= 1ull << (n & 63);
    }
  }
  c.last_line = y;
  return c.lines[y & 255];
}

}  // namespace

namespace {

// Range evaluation: the sprites on line Y in scan order (from FIRST up,
// wrapping after 127) into LIST, at most 32 unless the limit is off; the count.
int list_sprites_on_line(Ppu *ppu, int y, int first, const u8 *sizes, const int rows[2],
                         bool unlimited, u8 list[128]) {
  const u16 *oam = ppu->oam;
  const u8 *high = ppu->oam_high_table;

  int listed = 0;
  const RangeMask &in_range = sprites_in_range(ppu, y, rows);
  // The sprites on the line in scan order: from `first` up, wrapping after 127.
  u64 words[3] = {in_range.bits[0], in_range.bits[1], 0};
  int base = 0;
  if (first) {
    const int w = first >> 6, b = first & 63;
    const u64 low_part = b ? in_range.bits[w] & ((1ull << b) - 1) : 0;
    const u64 high_part = in_range.bits[w] & ~((b ? (1ull << b) : 1ull) - 1);
    if (w == 0) {
      words[0] = high_part;
      words[1] = in_range.bits[1];
      words[2] = low_part;
    } else {
      words[0] = high_part;
      words[1] = in_range.bits[0];
      words[2] = low_part;
    }
    base = w;
  }
  for (int wi = 0; wi < 3; wi++) {
    for (u64 m = words[wi]; m; m &= m - 1) {
      const int n = ((base + wi) & 1) * 64 + __builtin_ctzll(m);
      const int sy = oam[2 * n] >> 8;
      const int size_bit = (high[n >> 2] >> (2 * (n & 3) + 1)) & 1;
      const int s = sizes[size_bit];
      int x = ppu_sprite_x(ppu, n);
      const HudBand hb = hud_band(ppu, n, sy);
      int lm = ppu->extra_left;
      bool listed_at_once = false;
      if (hb.hud) {
        lm = hb.shift_l;
        if (x >= 0) {
          if (x >= ppu->hud_left_x)
            listed_at_once = true;
          else
            x -= hb.shift_l;
        }
      }
      if (!listed_at_once) {
        if (ppu->left_hints_on && x < 0 && x + s <= 0 && x + s > -lm &&
            !in_set(ppu->left_hints, n) && !(ppu->oam_history_on && ppu->history_hold[n] != 0))
          continue;
        if (!(x + s > -lm) && !parked_at_256(ppu, n, x, s, lm)) continue;
      }
      if (listed == 32 && !unlimited) {
        ppu->obj_range_over = 1;
        return listed;
      }
      list[listed++] = (u8)n;
    }
  }
  return listed;
}

}  // namespace

int ppu_build_sprite_line(Ppu *ppu, int y, u32 rotation_base) {
  if (ppu->inidisp & PPU_INIDISP_FORCE_BLANK) return 0;
  const int first = (int)(rotation_base & 127);
  const u8 *sizes = spriteSizes[ppu->obsel >> 5];
  const u8 *heights = spriteHeights[ppu->obsel >> 5];
  const bool obj_interlace = (ppu->setini & PPU_SETINI_OBJ_INTERLACE) != 0;
  const bool unlimited = (ppu->render_flags & PPU_RENDER_NO_SPRITE_LIMITS) != 0;

  // Rows a sprite of each size covers on this field. Under object interlace
  // the small 16x32 sprites of the two undocumented pairs are only 16 rows
  // tall, half of them on each field.
  const bool small_square = obj_interlace && (ppu->obsel >> 5) >= 6;
  const int rows[2] = {obj_interlace ? (small_square ? sizes[0] : heights[0]) / 2 : heights[0],
                       obj_interlace ? heights[1] / 2 : heights[1]};
  u8 list[128];
  const int listed = list_sprites_on_line(ppu, y, first, sizes, rows, unlimited, list);

  const bool edge_clip_env = ppu->left_hints_on && ppu_ws_edge_clip_on();
  const bool keys = ppu->extra_object_count != 0;
  const bool capture = ppu_overlay_slot_active(ppu, 4, y);
  const PpuOverlayCapture &cap = ppu->overlay_capture[4];
  const u16 *vram = ppu_vram(ppu);
  int slivers = 0;
  for (int j = listed - 1; j >= 0; j--) {
    const int n = list[j];
    const u16 w0 = ppu->oam[2 * n], w1 = ppu->oam[2 * n + 1];
    const int sy = w0 >> 8;
    const int size_bit = (ppu->oam_high_table[n >> 2] >> (2 * (n & 3) + 1)) & 1;
    const int s = sizes[size_bit];
    int x = ppu_sprite_x(ppu, n);
    const HudBand hb = hud_band(ppu, n, sy);
    int left_bound = -ppu->extra_left, right_bound = 255 + ppu->extra_right;
    if (hb.hud) {
      const int rs = (ppu->hud_split & 0x80) ? ppu->extra_space : ppu->extra_right;
      if (x >= 0) {
        if (x < ppu->hud_left_x)
          x -= hb.shift_l;
        else if (x >= ppu->hud_right_x && x <= 255)
          x += rs;
      }
      left_bound = -hb.shift_l;
      right_bound = 255 + rs;
    }
    int r = (u8)(y - 1 - sy);
    // Object interlace shows every other sprite row: the odd rows on a frame
    // whose STAT78 field bit reads 1, the even rows on the other, whether or
    // not the screen itself is interlaced.
    if (obj_interlace) r = 2 * r + (ppu->field & 1);
    const bool hflip = (w1 & 0x4000) != 0;
    // Vertical flip mirrors the rows within each square of the sprite: a tall
    // sprite's two halves are flipped in place, not swapped.
    if (w1 & 0x8000) r ^= s - 1;
    u32 base = (u32)(ppu->obsel & 7) * 8192;
    if (w1 & 0x100) base += (u32)(((ppu->obsel >> 3) & 3) + 1) * 4096;
    const int character = w1 & 0xFF;
    const int pal = (w1 >> 9) & 7;
    const u16 word =
        (u16)(((4 * ((w1 >> 12) & 3) + 2) << 12) | ((pal >= 4 ? 4 : 6) << 8) | (128 + pal * 16));
    const bool clip_left = edge_clip_env && !in_set(ppu->left_hints, n) &&
                           (!ppu->oam_history_on || ppu->history_hold[n] == 0);
    const bool in_capture = capture && n >= cap.oam_first && n < cap.oam_first + cap.oam_count;
    const u64 key = (u64)((u32)(n - (int)rotation_base) & 0x7F) << 32;
    const bool parked = !hb.hud && parked_at_256(ppu, n, x, s, ppu->extra_left);
    for (int k = 0; k < s; k += 8) {
      const int sx = x + k;
      if (!parked && (sx <= left_bound - 8 || sx > right_bound)) continue;
      if (++slivers > 34 && !unlimited) {
        ppu->obj_time_over = 1;
        return slivers - 1;
      }
      if (parked) continue;
      const int c = hflip ? s - k - 1 : k;
      // Rows and columns of a large sprite wrap inside its 256-character
      // table: row 16 of the table follows row 15 back at row 0.
      const u32 number =
          (u32)((((r >> 3) * 16 + (character & 0xF0)) & 0xF0) | ((character + (c >> 3)) & 0x0F));
      const u32 addr = base + number * 16 + (u32)(r & 7);
      const u16 p01 = vram[addr & 0x7FFF], p23 = vram[(addr + 8) & 0x7FFF];
      for (int i = 0; i < 8; i++) {
        const int col = sx + i;
        if (col < -PPU_LINE_ORIGIN || col >= PPU_LINE_WIDTH - PPU_LINE_ORIGIN) continue;
        if (clip_left && col < 0) continue;
        const int bit = hflip ? i : 7 - i;
        const int color = ((p01 >> bit) & 1) | ((p01 >> (bit + 7)) & 2) |
                          (((p23 >> bit) & 1) << 2) | (((p23 >> (bit + 8)) & 1) << 3);
        if (!color) continue;
        const int idx = col + PPU_LINE_ORIGIN;
        if (in_capture && col >= cap.x0 && col < cap.x1) {
          ppu->overlay_lines[4][idx] = (u16)(word + color);
          if (cap.exclusive) continue;
        }
        ppu->obj_line[idx] = (u16)(word + color);
        if (keys) ppu->extra_key_line[idx] = key;
      }
    }
  }
  return slivers;
}

void PpuDrawSprites(Ppu *ppu, int y, int screen, bool copy) {
  PpuWindows win;
  const u8 windowed = screen ? ppu->tsw : ppu->tmw;
  if (windowed & 0x10) {
    PpuWindows_CalcWithExtra(&win, ppu, PPU_WINDOW_OBJ, y, ppu->extra_left, ppu->extra_right);
  } else {
    win.edges[0] = (i16)-ppu->extra_left;
    win.edges[1] = (i16)(256 + ppu->extra_right);
    win.span_count = 1;
    win.span_mask = 0;
  }
  if ((ppu->hud_split & 0x80) && ppu->hud_obj_line != 0 && (y < ppu->hud_obj_line || y > 223) &&
      (ppu->oam_band1_count != 0 || ppu->oam_band2_count != 0) && ppu->extra_space != 0 &&
      win.span_count == 1) {
    win.edges[0] = (i16)-ppu->extra_space;
    win.edges[1] = (i16)(256 + ppu->extra_space);
  }
  u16 *dst = screen ? ppu->sub_line : ppu->main_line;
  for (int i = 0; i < win.span_count; i++) {
    if (win.span_mask >> i & 1) continue;
    const int from = win.edges[i] + PPU_LINE_ORIGIN, to = win.edges[i + 1] + PPU_LINE_ORIGIN;
    if (copy) {
      for (int k = from; k < to; k++) dst[k] = ppu->obj_line[k];
    } else {
      for (int k = from; k < to; k++)
        if (ppu->obj_line[k] > dst[k]) dst[k] = ppu->obj_line[k];
    }
  }
}
