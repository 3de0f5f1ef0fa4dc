// Margin tile provider and the world shadow.
#include "ppu/ws_shadow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/machine_clock.h"
#include "ppu/ppu.h"
#include "ppu/ppu_render.h"

namespace {

// Answers which tilemap entry to draw in a margin, from a callback or from a remembered world map
// for slots 0 and 1. WsShadowSetWorld and WsShadowSetPeriodicFold request a slot; WsShadowFrame
// makes it active, refreshes its tilemap settings and copies the visible tiles into the map, while
// WsShadowOnVramWrite adds single writes between frames. A lookup tries the map, then a repeating
// live row, then the blank tile, then the caller's default. Each cell has a known bit, without
// which its entry is ignored, and a stale bit for guesses that real data may replace.
WsShadowTileProvider s_tileProvider;
void *s_tileProviderContext;
u8 s_tileProviderMask;

constexpr u32 CELLS = WS_SHADOW_COLS * WS_SHADOW_ROWS;
// 2,097,152 cells give 32,768 words, so each bitmap takes 256 KiB, next to 4 MiB for map and 2 MiB
// for stamps.
constexpr u32 BITMAP_WORDS = CELLS / 64;

struct FoldRow {
  u8 valid;
  u8 start;
  u8 period;  // 0: the row does not repeat
};

struct WsShadowLayer {
  u8 requested;
  u8 active;
  u8 periodic_fold;
  u8 wide;
  u8 tile_shift;
  i32 direction;
  i32 world_x, world_y;
  i32 scroll_x, scroll_y;
  u16 tilemap_base;
  u16 *map;        // [row * 4096 + col]
  u64 *known;      // one bit per cell
  u64 *stale;      // copied in by a prefill, not yet confirmed by a game write
  u8 *stamps;      // low byte of the frame counter at the cell's last game write
  i32 blank_tile;  // entry + 1; 0 none
  u8 retain_history;
  i32 capture_cols;
  i32 west_keep, east_keep;
  u8 reject_east_echo;
  i32 respect_game_writes;
  FoldRow fold[32];
  // Frame step: the last vertical estimate and the tilemap base seen.
  i32 last_estimate;
  u8 base_seen;
};

WsShadowLayer s_layers[2];
u64 s_marginStats[2][12];

enum Stat {
  STAT_HIT = 0,
  STAT_MISS = 2,
  STAT_FOLD = 4,
  STAT_BLANK = 6,
  STAT_DEFAULT = 8,
  STAT_PREFILL_NEW = 10,
  STAT_PREFILL_OVERWRITE = 11,
};

inline int shift_of(const WsShadowLayer &l) {
  return l.tile_shift ? l.tile_shift : 3;
}

inline u32 cell(u32 col, u32 row) {
  return row * WS_SHADOW_COLS + col;
}
inline bool bit(const u64 *bits, u32 c) {
  return (bits[c >> 6] >> (c & 63)) & 1;
}
inline void set_bit(u64 *bits, u32 c, bool on) {
  if (on)
    bits[c >> 6] |= 1ull << (c & 63);
  else
    bits[c >> 6] &= ~(1ull << (c & 63));
}

bool ws_log_on() {
  static int on = -1;
  if (on < 0) {
    const char *v = getenv("KORVANE_WS_YLOG");
    on = (v && *v) ? 1 : 0;
  }
  return on == 1;
}

WsShadowLayer *slot_ptr(u32 slot) {
  return slot < 2 ? &s_layers[slot] : nullptr;
}

bool has_map(const WsShadowLayer &l) {
  return l.map && l.known && l.stale && l.stamps;
}

void free_map(WsShadowLayer &l) {
  free(l.map);
  free(l.known);
  free(l.stale);
  free(l.stamps);
  l.map = nullptr;
  l.known = l.stale = nullptr;
  l.stamps = nullptr;
}

// All four arrays or none.
bool ensure_map(WsShadowLayer &l) {
  if (has_map(l)) return true;
  free_map(l);
  l.map = (u16 *)calloc(CELLS, sizeof(u16));
  l.known = (u64 *)calloc(BITMAP_WORDS, sizeof(u64));
  l.stale = (u64 *)calloc(BITMAP_WORDS, sizeof(u64));
  l.stamps = (u8 *)calloc(CELLS, 1);
  if (has_map(l)) return true;
  free_map(l);
  return false;
}

void clear_cells(WsShadowLayer &l) {
  if (!has_map(l)) return;
  // map keeps its old entries, which no reader uses while the known bit is clear.
  memset(l.known, 0, BITMAP_WORDS * sizeof(u64));
  memset(l.stale, 0, BITMAP_WORDS * sizeof(u64));
  memset(l.stamps, 0, CELLS);
}

// Flags, positions and frame-step state back to their start; the map's
// memory stays.
void reset_slot(WsShadowLayer &l) {
  u16 *map = l.map;
  u64 *known = l.known, *stale = l.stale;
  u8 *stamps = l.stamps;
  // The array pointers are carried over the value reset; without that the blocks would leak and
  // the slot would lose its map.
  l = WsShadowLayer{};
  l.map = map;
  l.known = known;
  l.stale = stale;
  l.stamps = stamps;
  l.direction = 1;
  clear_cells(l);
}

void store_game_write(WsShadowLayer &l, u32 c, u16 entry) {
  l.map[c] = entry;
  set_bit(l.known, c, true);
  set_bit(l.stale, c, false);
  if (l.respect_game_writes) l.stamps[c] = (u8)snes_frame_counter;
}

// Live tilemap entry of the layer's map at tile (col, row); col up to 63 on a
// wide map.
u16 live_entry(const u16 *vram, const WsShadowLayer &l, u32 col, u32 row) {
  u32 a = l.tilemap_base + (row & 31) * 32 + (col & 31);
  // The second 32-column page follows the first by 32 * 32 = 1024 words; the mask below wraps the
  // address within 32K words.
  if (l.wide && (col & 32)) a += 1024;
  return vram[a & 0x7FFF];
}

// Period (4, 8 or 16 columns) with which a live tilemap row repeats all the
// way round, cached per row until the next frame step.
FoldRow fold_row(WsShadowLayer &l, const u16 *vram, u32 row) {
  FoldRow &f = l.fold[row & 31];
  if (f.valid) return f;
  // Marked valid before the search, so a row without a period is cached as well. VRAM writes later
  // in the frame are not noticed until WsShadowFrame clears the flag.
  f.valid = 1;
  f.start = 0;
  f.period = 0;
  const u32 cols = l.wide ? 64 : 32;
  // The shortest period wins: a row repeating every 4 columns also repeats every 8 and 16.
  for (u32 p : {4u, 8u, 16u}) {
    bool repeats = true;
    for (u32 c = 0; c < cols && repeats; c++)
      repeats = live_entry(vram, l, c, row) == live_entry(vram, l, (c + p) % cols, row);
    if (repeats) {
      f.period = (u8)p;
      break;
    }
  }
  return f;
}

void count(u32 slot, Stat s, bool right) {
  s_marginStats[slot][s + (s < STAT_PREFILL_NEW && right ? 1 : 0)]++;
}

// The world position (in tiles) of the live tilemap pixel row v.
inline i32 world_row_of(const WsShadowLayer &l, i32 v) {
  const int m = shift_of(l);
  // With retain_history, rows count from the top of the viewport, not of the world. For v 1016,
  // scroll_y and world_y 1000 and 8-pixel tiles, the result is row 127, or row 2 with
  // retain_history.
  const i32 base = l.retain_history ? (l.scroll_y & ((1 << m) - 1)) : l.world_y;
  return (((v - l.scroll_y) & 0x3FF) + base) >> m;
}

inline bool in_world(i32 col, i32 row) {
  return col >= 0 && row >= 0 && col < (i32)WS_SHADOW_COLS && row < (i32)WS_SHADOW_ROWS;
}

// --- frame step -------------------------------------------------------------

// Scores a vertical shift of dy tile rows between the live tilemap in view
// and the world map: equal entries count 2, equal occupancy (tile 0 or not)
// 1; fewer than 16 compared cells give no score (-1).
i32 ScoreLiveViewportDy(const WsShadowLayer &l, const u16 *vram, u32 hofs, u32 vofs, i32 dy) {
  const int m = shift_of(l);
  const i32 T = 1 << m;
  const i32 cols = 256 / T + 1, rows = 224 / T + 1;
  i32 score = 0, compared = 0;
  for (i32 r = 0; r < rows; r++) {
    const i32 v = (i32)(vofs & ~(u32)(T - 1)) + r * T;
    const i32 wr = world_row_of(l, v) + dy;
    for (i32 k = 0; k < cols; k++) {
      // Column 0 may start left of the screen so that hofs + x falls on a tile boundary, which is
      // why one more column than 256 / T is needed.
      const i32 x = k * T - (i32)(hofs & (u32)(T - 1));
      const i32 wc = (x + l.world_x) >> m;
      if (!in_world(wc, wr)) continue;
      const u32 c = cell((u32)wc, (u32)wr);
      if (!bit(l.known, c)) continue;
      const u32 t = hofs + (u32)x;
      const u16 live = live_entry(vram, l, (t >> m) & (l.wide ? 63 : 31), ((u32)v >> m) & 31);
      compared++;
      if (live == l.map[c])
        score += 2;
      else if (((live & 0x3FF) != 0) == ((l.map[c] & 0x3FF) != 0))
        score += 1;
    }
  }
  return compared >= 16 ? score : -1;
}

void estimate_vertical(u32 slot, WsShadowLayer &l, const u16 *vram, u32 hofs, u32 vofs) {
  // world_row_of ignores world_y in this mode, so shifting it would not move any row.
  if (l.retain_history) return;
  i32 best_dy = 0, best = ScoreLiveViewportDy(l, vram, hofs, vofs, 0);
  const i32 at_zero = best;
  for (i32 dy = -4; dy <= 4; dy++) {
    if (dy == 0) continue;
    const i32 s = ScoreLiveViewportDy(l, vram, hofs, vofs, dy);
    if (s > best) {
      best = s;
      best_dy = dy;
    }
  }
  const int m = shift_of(l);
  // Only a clear improvement over staying put moves the world.
  const bool apply = best_dy != 0 && best > at_zero + 8;
  if (apply) l.world_y += best_dy * (1 << m);
  l.last_estimate = best_dy;
  if (ws_log_on())
    fprintf(stderr,
            "[ws_ylog] est=%d mass=%d reveal=%d deck_d=%d world_dty=%d apply=%d ldeck=%d best=%d "
            "id=%d wy=%u sy=%u wrap=%d\n",
            best_dy, at_zero, 0, 0, apply ? best_dy : 0, apply ? 1 : 0, 0, best, (int)slot,
            (unsigned)l.world_y, (unsigned)l.scroll_y, (int)((vofs & 0x3FF) < (u32)l.scroll_y));
}

// Copies the live tilemap in view into the world map: every tile column of
// the view (or capture_cols of them around its middle), without the kept
// west and east edges and, when asked, without the east column that only
// echoes the west edge of a 32-column map.
void capture_view(WsShadowLayer &l, const u16 *vram, u32 hofs, u32 vofs) {
  const int m = shift_of(l);
  const i32 T = 1 << m;
  const i32 cols = 256 / T + 1, rows = 224 / T + 1;
  i32 from = l.west_keep, to = cols - l.east_keep;
  if (l.capture_cols > 0 && l.capture_cols < to - from) {
    const i32 mid = (from + to) / 2;
    // With 33 columns, no kept edges and capture_cols 16, mid is 16 and columns 8 to 23 are
    // copied.
    from = mid - l.capture_cols / 2;
    to = from + l.capture_cols;
  }
  const i32 map_cols = l.wide ? 64 : 32;
  for (i32 k = from; k < to; k++) {
    // On a 32-column map, k = 32 reads the same tilemap column as k = 0, yet would land 32 columns
    // further east in the world.
    if (l.reject_east_echo && k >= map_cols) continue;
    const i32 x = k * T - (i32)(hofs & (u32)(T - 1));
    const i32 wc = (x + l.world_x) >> m;
    const u32 t = hofs + (u32)x;
    for (i32 r = 0; r < rows; r++) {
      const i32 v = (i32)(vofs & ~(u32)(T - 1)) + r * T;
      const i32 wr = world_row_of(l, v);
      if (!in_world(wc, wr)) continue;
      const u32 c = cell((u32)wc, (u32)wr);
      const u16 live = live_entry(vram, l, (t >> m) & (u32)(map_cols - 1), ((u32)v >> m) & 31);
      l.map[c] = live;
      set_bit(l.known, c, true);
      set_bit(l.stale, c, false);
    }
  }
}

}  // namespace

// --- provider ------------------------------------------------------------------

int WsShadowSetTileProvider(u32 layer_mask, WsShadowTileProvider provider, void *context) {
  s_tileProvider = provider;
  s_tileProviderContext = provider ? context : nullptr;
  s_tileProviderMask = provider ? (u8)(layer_mask & 7) : 0;
  return 0;
}

bool WsShadowHasTileProvider(u32 layer) {
  return layer <= 2 && s_tileProvider && (s_tileProviderMask >> layer & 1);
}

u16 WsShadowResolveTile8x8(u32 layer, i32 x, i32 y, u16 hscroll, u16 hint, u16 default_entry) {
  if (layer > 2) return default_entry;
  if (WsShadowHasTileProvider(layer)) {
    // Only tiles wholly left of column 0 or starting right of column 255.
    if (x <= 255 && x - ((x + hscroll) & 7) + 8 > 0) return default_entry;
    return s_tileProvider(layer, x, y, hscroll, default_entry, s_tileProviderContext);
  }
  if (layer == 2) return default_entry;
  return WsShadowTile(layer, x, y, hscroll, hint, default_entry);
}

// --- world shadow -------------------------------------------------------------

u16 WsShadowTile(u32 layer, i32 x, i32 y, [[maybe_unused]] u16 hscroll, u16 hint,
                 u16 default_entry) {
  if (layer > 1) return default_entry;
  WsShadowLayer &l = s_layers[layer];
  if (!l.active) return default_entry;
  // Right of the screen, a tile counts as soon as it passes column 255: from x = 249 with 8-pixel
  // tiles, 241 with 16-pixel ones. On the left, x below 0 is enough, even if part of the tile is
  // visible.
  const bool outside =
      l.tile_shift == 0 ? (x < 0 || x > 248) : (x < 0 || x + (1 << l.tile_shift) >= 257);
  if (!outside) return default_entry;
  const bool right = x >= 0;
  if (has_map(l)) {
    const int m = shift_of(l);
    const i32 wr = world_row_of(l, y);
    const i32 wc = (x + l.world_x) >> m;
    if (in_world(wc, wr)) {
      const u32 c = cell((u32)wc, (u32)wr);
      if (bit(l.known, c)) {
        count(layer, STAT_HIT, right);
        return l.map[c];
      }
    }
    // A miss is counted in addition to the fallback that then answers.
    count(layer, STAT_MISS, right);
  }
  if (l.periodic_fold && g_ppu) {
    // Subtracting the base in 16 bits turns addresses below it into large offsets, which the range
    // test rejects.
    const u32 d = (u32)(u16)(hint - l.tilemap_base);
    if (d < (l.wide ? 2048u : 1024u)) {
      const u32 row = (d >> 5) & 31;
      const FoldRow f = fold_row(l, ppu_vram(g_ppu), row);
      if (f.period) {
        const int m = shift_of(l);
        const u32 wc = (u32)((x + l.world_x) >> m);
        // Negative world columns still fold correctly, since the periods divide 2^32: column -1
        // with period 8 becomes 7.
        const u32 col = f.start + (wc - f.start) % f.period;
        count(layer, STAT_FOLD, right);
        return live_entry(ppu_vram(g_ppu), l, col, row);
      }
    }
  }
  if (l.blank_tile) {
    count(layer, STAT_BLANK, right);
    return (u16)(l.blank_tile - 1);
  }
  count(layer, STAT_DEFAULT, right);
  return default_entry;
}

int WsShadowReset() {
  WsShadowSetTileProvider(0, nullptr, nullptr);
  for (WsShadowLayer &l : s_layers) reset_slot(l);
  memset(s_marginStats, 0, sizeof s_marginStats);
  return 0;
}

void WsShadowOnVramWrite(u16 word_address, u16 word) {
  for (WsShadowLayer &l : s_layers) {
    if (!l.active || !has_map(l)) continue;
    const u32 d = (u32)(u16)(word_address - l.tilemap_base);
    if (d >= (l.wide ? 2048u : 1024u)) continue;
    const int m = shift_of(l);
    const i32 page = l.world_x >> (m + 5);
    const u32 half = (d >> 10) & 1;
    // A wide map holds two neighbouring 32-column pages. The half whose parity matches the page of
    // world_x is that page; the other is taken as the next page in the direction of travel. With
    // 8-pixel tiles, world_x 600 and d 1125, page is 2 and half is 1, so moving right gives page 3
    // and column 5 + 96 = 101.
    const bool same = !l.wide || half == (u32)(page & 1);
    const i32 col = (i32)(d & 31) + 32 * (same ? page : page + l.direction);
    const i32 r0 = l.world_y >> m;
    // Picks the first world row at or below the view's top that maps to this tilemap row: with r0
    // 40 and map row 3, 40 + 27 = 67, and 67 mod 32 is 3.
    const i32 row = r0 + ((((i32)(d >> 5) & 31) - r0) & 31);
    if (!in_world(col, row)) continue;
    store_game_write(l, cell((u32)col, (u32)row), word);
  }
}

int WsShadowLayerActive(u32 slot) {
  if (slot >= 2) return 0;
  const WsShadowLayer &l = s_layers[slot];
  return l.active && (l.periodic_fold || has_map(l)) ? 1 : 0;
}
i32 WsShadowWorldX(u32 slot) {
  return slot < 2 ? s_layers[slot].world_x : 0;
}
i32 WsShadowWorldY(u32 slot) {
  return slot < 2 ? s_layers[slot].world_y : 0;
}
i32 WsShadowPresentWorldY(u32 slot) {
  if (slot >= 2) return 0;
  return s_layers[slot].retain_history ? s_layers[slot].scroll_y : s_layers[slot].world_y;
}
i32 WsShadowScrollX(u32 slot) {
  return slot < 2 ? s_layers[slot].scroll_x : 0;
}
i32 WsShadowScrollY(u32 slot) {
  return slot < 2 ? s_layers[slot].scroll_y : 0;
}

void WsShadowGetMarginStats(u32 slot, u64 out[12]) {
  if (!out) return;
  if (slot < 2)
    memcpy(out, s_marginStats[slot], sizeof(s_marginStats[slot]));
  else
    memset(out, 0, sizeof(u64) * 12);
}

void WsShadowSetWorld(u32 slot, i32 x, i32 y) {
  WsShadowLayer *l = slot_ptr(slot);
  if (!l) return;
  // Without memory the slot is reset whole, which also drops settings made earlier.
  if (!ensure_map(*l)) {
    reset_slot(*l);
    return;
  }
  l->requested = 1;
  // An unchanged x keeps the last direction, which WsShadowOnVramWrite needs to place the other
  // half of a wide map.
  if (x != l->world_x) l->direction = x > l->world_x ? 1 : -1;
  l->world_x = x;
  l->world_y = y;
  // The scroll follows the world position here, so a differing WsShadowSetScroll must come after
  // this call.
  l->scroll_x = x;
  l->scroll_y = y;
}

void WsShadowSetPeriodicFold(u32 slot) {
  if (WsShadowLayer *l = slot_ptr(slot)) {
    l->requested = 1;
    // Folding reads live VRAM, so a slot can run on it without allocating the large arrays.
    l->periodic_fold = 1;
  }
}

void WsShadowSetScroll(u32 slot, i32 x, i32 y) {
  if (WsShadowLayer *l = slot_ptr(slot)) {
    l->scroll_x = x;
    l->scroll_y = y;
  }
}

void WsShadowSetBlankTile(u32 slot, u32 entry) {
  // Stored plus one, so that entry 0 remains usable while 0 in the field means none.
  if (WsShadowLayer *l = slot_ptr(slot)) l->blank_tile = entry <= 0xFFFF ? (i32)entry + 1 : 0;
}

void WsShadowSetRetainHistory(u32 slot, u8 on) {
  if (WsShadowLayer *l = slot_ptr(slot)) l->retain_history = on;
}
void WsShadowSetCaptureCols(u32 slot, i32 cols) {
  if (WsShadowLayer *l = slot_ptr(slot)) l->capture_cols = cols;
}
void WsShadowSetRejectEastEcho(u32 slot, u8 on) {
  if (WsShadowLayer *l = slot_ptr(slot)) l->reject_east_echo = on;
}

static i32 clamp_to(i32 v, i32 lo, i32 hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

void WsShadowSetWestKeep(u32 slot, i32 cols) {
  if (WsShadowLayer *l = slot_ptr(slot)) l->west_keep = clamp_to(cols, 0, 32);
}
void WsShadowSetEastKeep(u32 slot, i32 cols) {
  if (WsShadowLayer *l = slot_ptr(slot)) l->east_keep = clamp_to(cols, 0, 32);
}
void WsShadowSetRespectGameWrites(u32 slot, i32 frames) {
  // Ages are held in 8 bits, so the limit must stay below 256.
  if (WsShadowLayer *l = slot_ptr(slot)) l->respect_game_writes = clamp_to(frames, 0, 250);
}

namespace {

bool writable_cell(const WsShadowLayer *l, u32 col, u32 row) {
  return l && has_map(*l) && col < WS_SHADOW_COLS && row < WS_SHADOW_ROWS;
}

// A guess fills unknown cells and may replace an earlier guess, but a cell holding real data or a
// forced entry is left alone.
void prefill(u32 slot, WsShadowLayer *l, u32 c, u16 entry) {
  if (!bit(l->known, c)) {
    l->map[c] = entry;
    set_bit(l->known, c, true);
    set_bit(l->stale, c, true);
    s_marginStats[slot][STAT_PREFILL_NEW]++;
  } else if (bit(l->stale, c)) {
    l->map[c] = entry;
    s_marginStats[slot][STAT_PREFILL_OVERWRITE]++;
  }
}

void force(WsShadowLayer *l, u32 c, u16 entry) {
  if (l->respect_game_writes && bit(l->known, c) && !bit(l->stale, c)) {
    // Subtracting in 8 bits survives the counter's wrap: stamp 250 and counter 260, low byte 4,
    // give age 10.
    const u8 age = (u8)((u8)snes_frame_counter - l->stamps[c]);
    if (age <= l->respect_game_writes) return;
  }
  l->map[c] = entry;
  set_bit(l->known, c, true);
  // Clearing the stale bit keeps later prefills from replacing the forced entry.
  set_bit(l->stale, c, false);
}

// Left of the world X's tile column and in the first rows of the viewport.
bool west_viewport_cell(const WsShadowLayer *l, u32 col, u32 row) {
  const int m = shift_of(*l);
  // At world_x 800 with 8-pixel tiles, columns below 100 pass. Rows count from the viewport's top,
  // as world_row_of gives them with retain_history.
  return (i32)col < (l->world_x >> m) && row < (m == 4 ? 16u : 29u);
}

}  // namespace

void WsShadowPrefillTile(u32 slot, u32 col, u32 row, u16 entry) {
  WsShadowLayer *l = slot_ptr(slot);
  // Refused with retain_history, where rows are relative to the viewport and a world row would hit
  // the wrong cell.
  if (!writable_cell(l, col, row) || l->retain_history || !(l->active || l->requested)) return;
  prefill(slot, l, cell(col, row), entry);
}

void WsShadowForceTile(u32 slot, u32 col, u32 row, u16 entry) {
  WsShadowLayer *l = slot_ptr(slot);
  if (!writable_cell(l, col, row) || l->retain_history) return;
  force(l, cell(col, row), entry);
}

void WsShadowForceWestViewportTile(u32 slot, u32 col, u32 row, u16 entry) {
  WsShadowLayer *l = slot_ptr(slot);
  if (!writable_cell(l, col, row) || !l->retain_history || !west_viewport_cell(l, col, row)) return;
  force(l, cell(col, row), entry);
}

void WsShadowPrefillWestViewportTile(u32 slot, u32 col, u32 row, u16 entry) {
  WsShadowLayer *l = slot_ptr(slot);
  if (!writable_cell(l, col, row) || !l->retain_history || !west_viewport_cell(l, col, row)) return;
  const u32 c = cell(col, row);
  // Unlike prefill(), this keeps an earlier guess too; the first entry stands until the cell is
  // invalidated or overwritten by another path.
  if (!bit(l->known, c)) {
    l->map[c] = entry;
    set_bit(l->known, c, true);
    set_bit(l->stale, c, true);
    s_marginStats[slot][STAT_PREFILL_NEW]++;
  }
}

void WsShadowInvalidateTile(u32 slot, u32 col, u32 row) {
  WsShadowLayer *l = slot_ptr(slot);
  // The stale bit may remain, since each path that makes the cell known again sets or clears it.
  if (writable_cell(l, col, row)) set_bit(l->known, cell(col, row), false);
}

int WsShadowLookupWorldTile(u32 slot, u32 col, u32 row, u16 *out) {
  const WsShadowLayer *l = slot_ptr(slot);
  if (!writable_cell(l, col, row) || !bit(l->known, cell(col, row))) return 0;
  if (out) *out = l->map[cell(col, row)];
  return 1;
}

int WsShadowDebugCell(u32 slot, u32 col, u32 row, u16 *out) {
  if (!WsShadowLookupWorldTile(slot, col, row, out)) return 0;
  return bit(s_layers[slot].stale, cell(col, row)) ? 2 : 1;
}

void WsShadowExtendEdges() {}
void WsShadowExtendSolidEdges() {}
void WsShadowContinueSeam() {}

void WsShadowFrame(const Ppu *ppu) {
  if (!ppu) return;
  for (u32 slot = 0; slot < 2; slot++) {
    WsShadowLayer &l = s_layers[slot];
    if (l.requested) {
      l.active = 1;
      l.requested = 0;
    }
    if (!l.active) continue;
    for (FoldRow &f : l.fold) f.valid = 0;
    const u8 sc = ppu->bgsc[slot];
    const u16 base = (u16)((sc & 0xFC) << 8);
    // A new base means that the remembered cells came from another tilemap. base_seen spares the
    // first step, when tilemap_base is still 0 and cells prefilled before activation would be
    // lost.
    if (l.base_seen && base != l.tilemap_base) clear_cells(l);
    l.base_seen = 1;
    l.tilemap_base = base;
    l.wide = sc & 1;
    l.tile_shift = (ppu->bgmode >> (4 + slot) & 1) ? 4 : 3;
    if (!has_map(l)) continue;
    const u16 *vram = ppu_vram(ppu);
    const u32 hofs = ppu->bg_hofs[slot], vofs = ppu->bg_vofs[slot];
    // Must run before capture_view, which overwrites the visible cells with live entries and would
    // make a shift of zero look like a perfect match.
    estimate_vertical(slot, l, vram, hofs, vofs);
    capture_view(l, vram, hofs, vofs);
  }
}
