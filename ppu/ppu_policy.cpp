// Margin policies for background layers: which way a layer fills the margins
// on a line, and the merges of a scratch line into the screen line.
#include <algorithm>

#include "ppu/ppu.h"
#include "ppu/ppu_render.h"

// Fills the columns beside the native 256 for one layer and line. draw_policy either draws
// straight into the screen line or draws into a scratch line, which one of the merges then folds
// into the destination, keeping the larger word per column. The scratch line has to be set to
// backdrop first; this fill covers the used range in groups of four, ending at m + 528 rounded up,
// and leaves the rest of the buffer untouched. The window functions work on spans instead, moving
// parts of a line through per-span offsets.
void ppu_fill_backdrop(const Ppu *ppu, u16 *line) {
  const int m = std::min<int>(ppu->extra_space, PPU_EXTRA_MAX);
  const int from = (PPU_LINE_ORIGIN - m) & ~3;
  const int to = (m + 531) & ~3;
  for (int i = from; i < to; i += 4) {
    line[i] = PPU_PIXEL_BACKDROP;
    line[i + 1] = PPU_PIXEL_BACKDROP;
    line[i + 2] = PPU_PIXEL_BACKDROP;
    line[i + 3] = PPU_PIXEL_BACKDROP;
  }
}

static inline void merge_entry(u16 *dst, int x, u16 v) {
  u16 &d = dst[x + PPU_LINE_ORIGIN];
  if (v > d) d = v;
}

// Wide margins can ask for columns past either end of the buffer; those count as backdrop, which
// keeps the read in bounds.
static inline u16 scratch_at(const u16 *scratch, int x) {
  if (x < -PPU_LINE_ORIGIN || x >= PPU_LINE_WIDTH - PPU_LINE_ORIGIN) return PPU_PIXEL_BACKDROP;
  return scratch[x + PPU_LINE_ORIGIN];
}

// Repeating wraps around: column -1 takes 255 and column 256 takes 0. Mirroring reflects about the
// edge column without doubling it: -1 takes 1 and 256 takes 254. A repeat band fills the full
// extra_space on both sides, even where the current margins are narrower.
void PpuMergePaddedBackground(const Ppu *ppu, u16 *dst, const u16 *scratch, bool repeat,
                              bool in_repeat_band) {
  const int l = in_repeat_band ? ppu->extra_space : ppu->extra_left;
  const int r = in_repeat_band ? ppu->extra_space : ppu->extra_right;
  for (int x = 0; x < 256; x++) merge_entry(dst, x, scratch[x + PPU_LINE_ORIGIN]);
  for (int x = -l; x < 0; x++) merge_entry(dst, x, scratch_at(scratch, repeat ? x + 256 : -x));
  for (int k = 0; k < r; k++) merge_entry(dst, 256 + k, scratch_at(scratch, repeat ? k : 254 - k));
}

void PpuMergeStretchedBackground(const Ppu *ppu, u16 *dst, const u16 *scratch) {
  const int k = ppu->extra_space;
  const int width = 256 + 2 * k;
  for (int i = 0; i < width; i++) {
    // With k = 64 the width is 384, so three output columns share two source columns: i = 0, 1, 2,
    // 3 read 0, 0, 1, 2, and i = 383 reads 255.
    const int src = std::min(i * 256 / width, 255);
    merge_entry(dst, i - k, scratch[src + PPU_LINE_ORIGIN]);
  }
}

void PpuMergeWorldMirroredBackground(const Ppu *ppu, u16 *dst, const u16 *scratch, int world_x0,
                                     int world_x1, int hofs) {
  const int d = ppu->extra_left, e = ppu->extra_right;
  // World bounds become screen columns by subtracting the scroll. With world_x0 = 100 and hofs =
  // 110, a is -10, and column -12 takes -9. Unlike the padded mirror, this one doubles the edge
  // column: -11 takes -10.
  const int a = world_x0 - hofs, b = world_x1 - hofs;
  for (int x = -d; x <= 255 + e; x++) {
    int src;
    if (x >= a && x < b)
      src = x;
    else if (x < a) {
      if (x >= std::min(a, 256 + e)) continue;
      src = 2 * a - 1 - x;
    } else {
      src = 2 * b - 1 - x;
    }
    // A reflection that leaves the world or the visible columns has no drawn source, so the
    // destination keeps what it had.
    if (src < a || src >= b || src < -d || src > 255 + e) continue;
    merge_entry(dst, x, scratch[src + PPU_LINE_ORIGIN]);
  }
}

void PpuMergeElasticBackground(const Ppu *ppu, u16 *dst, const u16 *scratch,
                               const PpuElasticSegment *segments, int count) {
  const int d = ppu->extra_left, e = ppu->extra_right;
  for (int s = 0; s < count; s++) {
    const PpuElasticSegment &g = segments[s];
    const int sw = g.src_x1 - g.src_x0;
    const int dw = g.dst_x1 - g.dst_x0;
    // Skips empty or reversed segments, which also keeps dw from being a zero divisor below.
    if (sw <= 0 || dw <= 0) continue;
    // Only the loop is clipped to the margins. The scale still comes from the whole segment, so a
    // partly visible one does not change its stretch.
    const int from = std::max<int>(g.dst_x0, -d);
    const int to = std::min<int>(g.dst_x1, 256 + e);
    for (int x = from; x < to; x++) {
      // Samples at the centre of each output column. Stretching 4 columns to 8, offsets 0, 1, 2
      // and 7 read source offsets 0, 0, 1 and 3.
      const int src = g.src_x0 + ((2 * (x - g.dst_x0) + 1) * sw) / (2 * dw);
      if (src < 0 || src > 255) continue;
      merge_entry(dst, x, scratch[src + PPU_LINE_ORIGIN]);
    }
  }
}

void PpuApplyMarginGap(const Ppu *ppu, int layer, PpuWindows *win, i16 *offsets) {
  if (layer > 3) return;
  const int ga = ppu->margin_gap_a[layer], gb = ppu->margin_gap_b[layer];
  if ((ga == 0 && gb == 0) || (ppu->extra_left == 0 && ppu->extra_right == 0)) return;
  // The loop tests whole spans. One crossing column 0 or 256 would match neither test and miss its
  // gap, so both edges are split first.
  PpuWindowsSplit(win, offsets, 0);
  PpuWindowsSplit(win, offsets, 256);
  for (int i = 0; i < win->span_count; i++) {
    if (win->edges[i + 1] <= 0) offsets[i] = (i16)(offsets[i] - ga);
    if (win->edges[i] >= 256) offsets[i] = (i16)(offsets[i] + gb);
  }
}

// Five-span layout: parts of the native line anchored to the widened edges.
static void five_spans(PpuWindows *win, i16 *offsets, int h, int r, int shift_l, int shift_r) {
  // With h = 40, r = 200 and both shifts 32, the edges are -32, 8, 40, 200, 232 and 288. Offset 32
  // lets columns -32..7 show native 0..39, and offset -32 lets 232..287 show 200..255; the middle
  // stays put.
  const int e[6] = {-shift_l, h - shift_l, h, r, r + shift_r, 256 + shift_r};
  const i16 off[5] = {(i16)shift_l, 0, 0, 0, (i16)-shift_r};
  int n = 0;
  u8 mask = 0;
  win->edges[0] = (i16)e[0];
  for (int i = 0; i < 5; i++) {
    if (e[i + 1] <= win->edges[n]) continue;  // empty part
    win->edges[n + 1] = (i16)e[i + 1];
    offsets[n] = off[i];
    // Parts 1 and 3 are the gaps left by the move and are masked out. The bit follows n, not i,
    // because dropped empty parts shift the later spans down.
    if (i == 1 || i == 3) mask |= (u8)(1u << n);
    n++;
  }
  win->span_count = (u8)n;
  win->span_mask = mask;
}

bool ppu_policy_hud_split(const Ppu *ppu, int y, PpuWindows *win, i16 *offsets) {
  const int f = ppu->extra_space;
  if (y >= (ppu->hud_split & 0x7F) || f == 0) return false;
  // Rebuilding the spans discards the window already in win, so a line with several spans is left
  // alone unless bit 7 forces the split.
  if (!(ppu->hud_split & 0x80) && win->span_count != 1) return false;
  five_spans(win, offsets, ppu->hud_left_x, ppu->hud_right_x, f, f);
  return true;
}

static bool in_elastic_band(const Ppu *ppu, int layer, int y) {
  for (int s = 0; s < 6; s++)
    if (ppu_band_holds(ppu->elastic_start[s][layer], ppu->elastic_end[s][layer], y)) return true;
  return false;
}

bool ppu_policy_anchor_band(const Ppu *ppu, int layer, int y, PpuWindows *win, i16 *offsets) {
  if (layer > 3 || win->span_count != 1) return false;
  // Elastic bands take precedence over anchoring, but just where the layer may use the margins.
  if (in_elastic_band(ppu, layer, y) && ppu_layer_may_use_margins(ppu, layer, y)) return false;
  int slot;
  if (ppu_band_holds(ppu->anchor_band_start[0][layer], ppu->anchor_band_end[0][layer], y))
    slot = 0;
  else if (ppu_band_holds(ppu->anchor_band_start[1][layer], ppu->anchor_band_end[1][layer], y))
    slot = 1;
  else
    return false;
  const int a = ppu->anchor_band_a[slot][layer], b = ppu->anchor_band_b[slot][layer];
  // A left bound of 0 switches the slot off. Slot 0 was tried first, so if it holds the line but
  // is off, slot 1 is not consulted.
  if (a == 0 || a >= b) return false;
  int sl, sr;
  if ((ppu->hud_split & 0x80) && ppu->extra_space != 0) {
    sl = sr = ppu->extra_space;
  } else {
    sl = ppu->extra_left;
    sr = ppu->extra_right;
  }
  if (sl == 0 && sr == 0) return false;
  five_spans(win, offsets, a, b, sl, sr);
  return true;
}

bool ppu_viewport_allows(const Ppu *ppu, int layer, int x) {
  if (!ppu->line_enhancer || layer > 3) return true;
  const int a = ppu->viewport_inset_a[layer], b = ppu->viewport_inset_b[layer];
  // With no insets set, layers 1 and 3 may draw in the margins while layers 0 and 2 stay within
  // 0..255. Insets of 8 and 16 would allow 8..239.
  if (a == 0 && b == 0) return (layer == 1 || layer == 3) || (x >= 0 && x <= 255);
  return a <= x && x < 256 - b;
}

static void draw_direct(Ppu *ppu, u16 *dst, int y, int screen, int layer, int bpp, u16 zhi, u16 zlo,
                        bool mosaic) {
  if ((ppu->bgmode >> (4 + layer)) & 1)
    PpuDrawBackgroundBig(ppu, dst, y, screen, layer, bpp, zhi, zlo, mosaic);
  else if (bpp == 2)
    (mosaic ? PpuDrawBackground_2bpp_mosaic : PpuDrawBackground_2bpp)(ppu, dst, y, screen, layer,
                                                                      zhi, zlo);
  else
    (mosaic ? PpuDrawBackground_4bpp_mosaic : PpuDrawBackground_4bpp)(ppu, dst, y, screen, layer,
                                                                      zhi, zlo);
}

static void draw_policy(Ppu *ppu, u16 *dst, int y, int screen, int layer, int bpp, u16 zhi, u16 zlo,
                        bool mosaic) {
  const u8 bit = (u8)(1u << layer);
  const bool sb = ppu_band_holds(ppu->stretch_band_start[layer], ppu->stretch_band_end[layer], y);
  const bool rb = ppu_band_holds(ppu->repeat_band_start[layer], ppu->repeat_band_end[layer], y);
  enum { kDirect, kPadded, kStretch, kElastic, kWorld } kind = kDirect;
  int slot = 0;
  // Comes before the margin test because stretch and repeat bands work with extra_space, which may
  // be non-zero while both current margins are 0. If both bands hold the line, stretch wins.
  if (sb || rb || ((ppu->mirror_mask | ppu->repeat_mask) & bit)) {
    kind = sb ? kStretch : kPadded;
  } else if (ppu->extra_left == 0 && ppu->extra_right == 0) {
    kind = kDirect;
  } else if ((ppu->layer_mask != 0 && !(ppu->layer_mask & bit)) || (ppu->clamp_mask & bit) ||
             ppu_band_holds(ppu->clamp_band_start[layer], ppu->clamp_band_end[layer], y) ||
             (bpp == 2 && layer == 2 && (ppu->bg3_widen_line == 0 || ppu->bg3_widen_line > y))) {
    kind = kDirect;  // the clamp: the layer stays within columns 0..255
  } else {
    // The lowest matching slot wins, and slot must keep its value after the break because the
    // merge below picks its segments with it. World mirroring is tried just when no elastic slot
    // matched.
    for (slot = 0; slot < 6; slot++) {
      if (ppu->elastic_count[slot][layer] != 0 &&
          ppu_band_holds(ppu->elastic_start[slot][layer], ppu->elastic_end[slot][layer], y)) {
        kind = kElastic;
        break;
      }
    }
    if (kind != kElastic) {
      for (slot = 0; slot < 2; slot++) {
        if (ppu_band_holds(ppu->world_mirror_start[slot][layer], ppu->world_mirror_end[slot][layer],
                           y) &&
            ppu->world_mirror_x0[slot][layer] < ppu->world_mirror_x1[slot][layer]) {
          kind = kWorld;
          break;
        }
      }
    }
  }
  if (kind == kDirect) {
    draw_direct(ppu, dst, y, screen, layer, bpp, zhi, zlo, mosaic);
    return;
  }
  u16 scratch[PPU_LINE_WIDTH];
  ppu_fill_backdrop(ppu, scratch);
  // Columns outside the filled range are never read by the merges below
  // except through scratch_at, which treats them as backdrop.
  draw_direct(ppu, scratch, y, screen, layer, bpp, zhi, zlo, mosaic);
  switch (kind) {
    case kStretch:
      PpuMergeStretchedBackground(ppu, dst, scratch);
      break;
    case kPadded:
      // Repeat wins when a layer is in both masks. The last argument is the band alone, so a layer
      // repeated by mask fills just the current margins.
      PpuMergePaddedBackground(ppu, dst, scratch, rb || (ppu->repeat_mask & bit), rb);
      break;
    case kElastic:
      PpuMergeElasticBackground(ppu, dst, scratch, ppu->elastic_segments[slot][layer],
                                ppu->elastic_count[slot][layer]);
      break;
    case kWorld:
      PpuMergeWorldMirroredBackground(ppu, dst, scratch, ppu->world_mirror_x0[slot][layer],
                                      ppu->world_mirror_x1[slot][layer], ppu->bg_hofs[layer]);
      break;
    default:
      break;
  }
}

void PpuDrawBackground_2bpp_policy(Ppu *ppu, u16 *dst, int y, int screen, int layer, u16 zhi,
                                   u16 zlo, bool mosaic) {
  draw_policy(ppu, dst, y, screen, layer, 2, zhi, zlo, mosaic);
}

void PpuDrawBackground_4bpp_policy(Ppu *ppu, u16 *dst, int y, int screen, int layer, u16 zhi,
                                   u16 zlo, bool mosaic) {
  draw_policy(ppu, dst, y, screen, layer, 4, zhi, zlo, mosaic);
}
