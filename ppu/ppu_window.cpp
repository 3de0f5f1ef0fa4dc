// Window span lists over the widened line.
#include <algorithm>

#include "ppu/ppu.h"
#include "ppu/ppu_render.h"

// Builds the window span list of one layer on one line: sorted edges, where span i runs from edge
// i up to but not including edge i + 1, and a mask whose bit i marks span i as covered. The outer
// edges reach into the margins only when the permission test allows it for that layer and line.
// PpuWindowsSplit then cuts a finished list at a column. The band test is half-open, so it holds
// nothing when start is not below end.
bool ppu_band_holds(u8 start, u8 end, int y) {
  return start < end && start <= y && y < end;
}

bool ppu_layer_may_use_margins(const Ppu *ppu, int layer, int line) {
  if (layer > 3) return true;
  const u8 bit = (u8)(1u << layer);
  // A zero layer_mask restricts no layer.
  if (ppu->layer_mask != 0 && !(ppu->layer_mask & bit)) return false;
  if ((ppu->clamp_mask | ppu->mirror_mask | ppu->repeat_mask) & bit) return false;
  if (ppu_band_holds(ppu->clamp_band_start[layer], ppu->clamp_band_end[layer], line) ||
      ppu_band_holds(ppu->repeat_band_start[layer], ppu->repeat_band_end[layer], line) ||
      ppu_band_holds(ppu->stretch_band_start[layer], ppu->stretch_band_end[layer], line))
    return false;
  // Layer 2 stays narrow on each line when bg3_widen_line is 0, otherwise on the lines above it.
  if (layer == 2 && (ppu->bg3_widen_line == 0 || line < ppu->bg3_widen_line)) return false;
  return true;
}

void PpuWindows_Clear(PpuWindows *win, const Ppu *ppu, int layer, int line) {
  if (layer >= 4 || ppu_layer_may_use_margins(ppu, layer, line)) {
    win->edges[0] = (i16)-ppu->extra_left;
    win->edges[1] = (i16)(256 + ppu->extra_right);
  } else {
    win->edges[0] = 0;
    win->edges[1] = 256;
  }
  win->span_count = 1;
  win->span_mask = 0;
}

// Keeps the edges sorted and distinct, so no span is empty. An x outside lb to rb is dropped.
static void insert_edge(PpuWindows *win, int &count, int x, int lb, int rb) {
  if (x < lb || x > rb) return;
  int i = 0;
  while (i < count && win->edges[i] < x) i++;
  if (i < count && win->edges[i] == x) return;
  for (int j = count; j > i; j--) win->edges[j] = win->edges[j - 1];
  win->edges[i] = (i16)x;
  count++;
}

void PpuWindows_CalcWithExtra(PpuWindows *win, const Ppu *ppu, int layer, int line, int left,
                              int right) {
  const bool permitted = ppu_layer_may_use_margins(ppu, layer, line);
  const int lb = permitted ? -left : 0;
  const int rb = permitted ? 256 + right : 256;

  const u32 sel = ppu->w12sel | (u32)ppu->w34sel << 8 | (u32)ppu->wobjsel << 16;
  const int nibble = (sel >> (layer * 4)) & 0xF;
  const int logic = ((ppu->wbglog | ppu->wobjlog << 8) >> (layer * 2)) & 3;

  int wl[2] = {ppu->wh[0], ppu->wh[2]};
  int wr[2] = {ppu->wh[1], ppu->wh[3]};
  const bool reach = permitted && (left != 0 || right != 0);
  const int m = permitted ? right : 0;
  for (int w = 0; w < 2; w++) {
    const int reg_l = wl[w], reg_r = wr[w];
    if (reach) {
      // A window touching the native border is carried out to the margin's end; otherwise a
      // full-width window of 0 to 255 would leave the margins uncovered.
      if (reg_l == 0) wl[w] = lb;
      if (reg_r == 255) wr[w] = 255 + right;
    }
    if ((ppu->window_expand >> layer & 1) && (ppu->window_expand_mode >> w & 1) && reg_l <= reg_r) {
      // With left and right 40 on a permitted layer, 50 to 200 becomes 10 to 240. A window with
      // left above right stays empty.
      wl[w] = std::max(wl[w] - left, lb);
      wr[w] = std::min(wr[w] + right, m + 255);
    }
  }

  bool enabled[2] = {(nibble & 2) != 0, (nibble & 8) != 0};
  bool active[2];
  int count = 2;
  win->edges[0] = (i16)lb;
  win->edges[1] = (i16)rb;
  for (int w = 0; w < 2; w++) {
    active[w] = enabled[w] && wl[w] <= wr[w];
    if (active[w]) {
      insert_edge(win, count, wl[w], lb, rb);
      // wr is inclusive, so 50 to 200 gives edges 50 and 201.
      insert_edge(win, count, wr[w] + 1, lb, rb);
    }
  }
  const int spans = count - 1;

  u8 sets[2] = {0, 0};
  for (int w = 0; w < 2; w++) {
    if (!enabled[w]) continue;
    if (active[w]) {
      for (int i = 0; i < spans; i++)
        if (win->edges[i] >= wl[w] && win->edges[i + 1] <= wr[w] + 1) sets[w] |= (u8)(1u << i);
    }
    // Inverting also sets bits beyond the last span, so only the first span_count bits count. An
    // enabled empty window inverts to full coverage.
    if (nibble & (w == 0 ? 1 : 4)) sets[w] = (u8)~sets[w];
  }
  u8 mask;
  if (enabled[0] && enabled[1]) {
    switch (logic) {
      case 0:
        mask = sets[0] | sets[1];
        break;
      case 1:
        mask = sets[0] & sets[1];
        break;
      case 2:
        mask = sets[0] ^ sets[1];
        break;
      default:
        mask = (u8) ~(sets[0] ^ sets[1]);
        break;
    }
  } else {
    mask = sets[0] | sets[1];
  }
  win->span_count = (u8)spans;
  win->span_mask = mask;
}

PpuWindows *PpuWindowsSplit(PpuWindows *win, i16 *offsets, int x) {
  const int n = win->span_count;
  if (n >= 7) return win;
  for (int i = 0; i < n; i++) {
    if (win->edges[i] < x && x < win->edges[i + 1]) {
      for (int j = n + 1; j > i + 1; j--) win->edges[j] = win->edges[j - 1];
      win->edges[i + 1] = (i16)x;
      if (offsets) {
        for (int j = n; j > i; j--) offsets[j] = offsets[j - 1];
      }
      const u8 low = win->span_mask & (u8)((1u << (i + 1)) - 1);
      // Both halves inherit the old coverage bit: mask 010 split in span 1 gives low 010 and high
      // 100, so 110.
      const u8 high = (u8)((win->span_mask >> i) << (i + 1));
      win->span_mask = (u8)(low | high);
      win->span_count = (u8)(n + 1);
      return win;
    }
  }
  return win;
}
