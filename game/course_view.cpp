/*
 * Supplies background tiles for a widened picture and sets how far the layers may widen.
 * TwkPrepareCourseView stores the PPU and work RAM in the shared view, installs CourseTile as tile
 * provider and picks the widening settings from the PPU registers. CourseTile then identifies the
 * current screen from the same registers and takes the tile from a map in work RAM or from a
 * mirrored tilemap, or returns the default it was given.
 */
#include "game/course_view.h"

#include "base/bytes.h"
#include "ppu/ppu.h"
#include "ppu/ppu_widescreen.h"
#include "ppu/ws_shadow.h"

namespace {

// Its address is handed to the tile provider as context, so it must outlive the prepare call.
TwkCourseView view;
const u64 no_hints[2] = {0, 0};

// Work-RAM addresses (offsets into the 128 KiB work RAM).
constexpr u32 kCameraX = 0x0086;
constexpr u32 kCameraY = 0x0088;
// Three parallel tables with one word per tile row, 1024 rows each; world_tile uses them to find a
// row in the packed maps.
constexpr u32 kRowOffset = 0x8BB0;
constexpr u32 kRowFirst = 0x93B0;
constexpr u32 kRowLast = 0x9BB0;
constexpr u32 kPackedBg1 = 0x13000;
constexpr u32 kPackedBg2 = 0x19800;
// Entries per packed map: 0x3400 words take 0x6800 bytes, exactly the distance from kPackedBg1 to
// kPackedBg2.
constexpr u32 kPackedEntries = 0x3400;
constexpr u32 kWorldBg1 = 0x10000;
constexpr u32 kWorldBg2 = 0x15000;
constexpr u32 kBg3Copy = 0xDADC;

u16 wram16(const u8 *wram, u32 offset) {
  return get_le16(wram + offset);
}

bool mode1(const Ppu *p) {
  return (p->bgmode & 7) == 1;
}
u16 nba(const Ppu *p) {
  return u16(p->bg12nba | p->bg34nba << 8);
}
bool bits45_clear(const Ppu *p) {
  return (p->bgmode & 0x30) == 0;
}
bool bits456_clear(const Ppu *p) {
  return (p->bgmode & 0x70) == 0;
}
bool course_maps(const Ppu *p) {
  return p->bgsc[0] == 0x51 && p->bgsc[1] == 0x59;
}
bool world_map_regs(const Ppu *p) {
  return course_maps(p) && p->bgsc[2] == 0x61 && (nba(p) == 0x0230 || nba(p) == 0x0240);
}
bool course_layout(const Ppu *p) {
  return mode1(p) && course_maps(p) && p->bg12nba == 0 && bits45_clear(p);
}
bool title_like(const Ppu *p) {
  return p->bgsc[0] == 0x43 && p->bgsc[1] == 0x53 && p->bgsc[2] == 0x2C &&
         (nba(p) == 0x0200 || nba(p) == 0x0233);
}
bool mirror_a(const Ppu *p) {
  return p->bgsc[0] == 0x40 && p->bgsc[1] == 0x48 && p->bgsc[2] == 0x58 && nba(p) == 0x0500;
}
bool mirror_b(const Ppu *p) {
  return p->bgsc[0] == 0x50 && p->bgsc[1] == 0x58 && p->bgsc[2] == 0x3C && nba(p) == 0x0400;
}
bool bg2_shown(const Ppu *p) {
  return ((p->tm | p->ts) & 2) != 0;
}
// Mosaic matters only if the layer's bit is set and the size is not zero.
bool mosaic_ok(const Ppu *p, u32 layer) {
  return !(((p->mosaic >> layer) & 1) && (p->mosaic >> 4) != 0);
}
u16 vram_word(const Ppu *p, u32 addr) {
  const u16 *v = p->vram_view ? p->vram_view : p->vram;
  return v[addr & 0x7FFF];
}

// Horizontal mirror of a 32-column tilemap at the screen edges.
struct MirrorPos {
  u32 column, row;
  bool mirrored;
};
// Reflects columns about the visible span, which is 33 tiles wide when the scroll is not a
// multiple of 8. With hs = 0, x = -8 gives k = 63 and so column 0, and x = 256 gives column 31;
// both are marked mirrored. The remainder of a negative k is negative, hence the correction.
MirrorPos mirror_pos(i32 x, i32 y, u16 hs) {
  const i32 f = hs & 7;
  const i32 w = 32 + (f != 0);
  const i32 period = 2 * w;
  i32 k = (f + x) >> 3;  // floor division by 8
  k %= period;
  if (k < 0) k += period;
  const bool mirrored = k >= w;
  const i32 m = mirrored ? period - 1 - k : k;
  return {u32(((hs >> 3) + m) & 31), u32((y >> 3) & 31), mirrored};
}

u16 mirror_a_tile(const Ppu *p, i32 x, i32 y, u16 hs) {
  MirrorPos mp = mirror_pos(x, y, hs);
  u32 row = mp.row;
  u16 flip = mp.mirrored ? 0x4000 : 0;
  // Rows 0-5 are taken from rows 22-27. Rows 6-16 are reflected, row 6 from 27 and row 16 from 17,
  // with the vertical flip bit toggled.
  if (row <= 5) {
    row += 22;
  } else if (row <= 16) {
    row = 33 - row;
    flip ^= 0x8000;
  }
  return vram_word(p, 0x4800 + row * 32 + mp.column) ^ flip;
}

u16 mirror_b_tile(const Ppu *p, i32 x, i32 y, u16 hs) {
  static const u8 large[7][2] = {{13, 1}, {28, 6}, {1, 11}, {19, 19}, {6, 5}, {20, 10}, {10, 15}};
  static const u8 small[3][2] = {{28, 18}, {17, 5}, {5, 16}};
  const MirrorPos mp = mirror_pos(x, y, hs);
  const u32 col = mp.column, row = mp.row;
  u32 addr = 0x5800 + row * 32 + col;
  // Inside this frame the tilemap's own entry is not used. The tile is the map's first entry
  // unless the position falls in a listed block, 3x3 or 2x2, whose tiles come from one shared
  // pattern. Column 14, row 2 is in the block at {13, 1} and reads 0x5B02.
  if (col >= 2 && col <= 29 && row >= 2 && row <= 20) {
    addr = 0x5800;
    bool found = false;
    for (const auto &b : large) {
      if (col >= b[0] && col < b[0] + 3u && row >= b[1] && row < b[1] + 3u) {
        addr = 0x5AE1 + (row - b[1]) * 32 + (col - b[0]);
        found = true;
        break;
      }
    }
    for (int i = 0; !found && i < 3; i++) {
      const auto &b = small[i];
      if (col >= b[0] && col < b[0] + 2u && row >= b[1] && row < b[1] + 2u) {
        addr = 0x5B26 + (row - b[1]) * 32 + (col - b[0]);
        found = true;
      }
    }
  }
  return vram_word(p, addr) ^ (mp.mirrored ? 0x4000 : 0);
}

// Returns the value from camera - 0x200 to camera + 0x1FF whose low ten bits equal the scroll:
// camera 1000 with scroll 0 gives 1024.
i32 unwrap(i32 camera, u16 scroll) {
  return camera + ((scroll + 0x200 - camera) & 0x3FF) - 0x200;
}

u16 world_tile(const Ppu *p, const u8 *wram, u32 layer, i32 x, i32 y, u16 hs, bool three_by_three) {
  const i32 cx = i16(wram16(wram, kCameraX));
  const i32 cy = i16(wram16(wram, kCameraY));
  const i32 world_x = unwrap(cx, hs) + x;
  const u16 v = p->bg_vofs[layer];
  // The incoming y already includes the vertical scroll, so it is taken off before the unwrapped
  // one is added.
  const i32 world_y = y - v + unwrap(cy, v);
  if (three_by_three) {
    if (world_x < 0) return 0;
    const i32 tx = world_x >> 3;
    const i32 ty = world_y >> 3;  // floor
    if (tx < 0 || tx > 95 || ty < 0 || ty > 95) return 0;
    const u32 base = layer == 0 ? kWorldBg1 : kWorldBg2;
    // The map is 3 by 3 screens of 32 by 32 tiles, stored screen by screen: tx = 33, ty = 0 is
    // entry 1025.
    const u32 index = u32(((ty / 32) * 3 + tx / 32) * 1024 + (ty & 31) * 32 + (tx & 31));
    return wram16(wram, base + 2 * index);
  }
  if (world_x < 0 || world_y < 0 || world_y > 8191) return 0;
  const u32 t = u32(world_y >> 3);
  const u32 c = u32(world_x >> 3);
  const u16 first = wram16(wram, kRowFirst + 2 * t);
  const u16 last = wram16(wram, kRowLast + 2 * t);
  const u16 offset = wram16(wram, kRowOffset + 2 * t);
  // Each row stores only columns first to last, both included; first equal to last counts as
  // empty. With first 10 and offset 200, column 12 is entry 202.
  if (first >= last || c < first || c > last) return 0;
  const u32 index = offset + c - first;
  if (index >= kPackedEntries) return 0;
  return wram16(wram, (layer == 0 ? kPackedBg1 : kPackedBg2) + 2 * index);
}

}  // namespace

TwkCourseView *TwkCourseViewContext() {
  return &view;
}

// The sprite code also uses this test, so sprites and backgrounds widen on the same course
// screens.
bool TwkIsCourse(const Ppu *ppu) {
  return ppu && course_layout(ppu) && bg2_shown(ppu);
}

void TwkPrepareCourseView(Ppu *ppu, u8 *wram, i32 margin) {
  view = {ppu, wram};
  WsShadowSetTileProvider(7, margin ? CourseTile : nullptr, &view);
  if (!ppu) return;
  // Without a margin, the hints, sprite history, BG3 widening and clamp are all put back, so
  // nothing from an earlier widened setup remains.
  if (margin == 0) {
    PpuSetWidescreenBg3Widen(ppu, 0);
    PpuWsSetOamLeftHints(ppu, nullptr);
    PpuWsSetOamRightHints(ppu, nullptr);
    ppu->oam_history_on = 1;
    PpuSetWidescreenLayerClamp(ppu, 0);
    return;
  }
  PpuWsSetOamLeftHints(ppu, no_hints);
  PpuWsSetOamRightHints(ppu, no_hints);
  ppu->oam_history_on = 0;
  // A screen matched by none of the tests below keeps BG3 unwidened and the clamp at 1.
  bool widen = false;
  u8 clamp = 1;
  if (mode1(ppu)) {
    if (world_map_regs(ppu)) {
      if (bits456_clear(ppu)) widen = true, clamp = 0;
    } else if (course_layout(ppu)) {
      widen = true;
      clamp = bg2_shown(ppu) ? 0 : 1;
    } else if (title_like(ppu) && bits456_clear(ppu)) {
      widen = true;
      clamp = 3;
    }
  }
  PpuSetWidescreenBg3Widen(ppu, widen ? 1 : 0);
  PpuSetWidescreenLayerClamp(ppu, clamp);
}

u16 CourseTile(u32 layer, i32 x, i32 y, u16 hs, u16 def, void *context) {
  const TwkCourseView *v = static_cast<const TwkCourseView *>(context);
  if (!v || !v->ppu || !v->wram || layer > 2) return def;
  const Ppu *p = v->ppu;
  const u8 *wram = v->wram;
  if (!mode1(p)) return def;
  // The mirrored BG2 screens use other tilemap addresses than the course, so they must be handled
  // before the course_maps test rejects them.
  if (layer == 1 && (mirror_a(p) || mirror_b(p)) && bits456_clear(p) && mosaic_ok(p, 1))
    return mirror_a(p) ? mirror_a_tile(p, x, y, hs) : mirror_b_tile(p, x, y, hs);
  if (!course_maps(p)) return def;
  if (world_map_regs(p) && bits456_clear(p) && mosaic_ok(p, layer)) {
    if (layer == 2) {
      const MirrorPos mp = mirror_pos(x, y, hs);
      return vram_word(p, 0x6000 + mp.row * 32 + mp.column) ^ (mp.mirrored ? 0x4000 : 0);
    }
    return world_tile(p, wram, layer, x, y, hs, true);
  }
  if (p->bg12nba != 0 || !bits45_clear(p) || !mosaic_ok(p, layer)) return def;
  if (layer == 2) {
    if (p->bgsc[2] != 0x3C || (nba(p) & 0x0F00) != 0x0400 || (p->bgmode & 0x40)) return def;
    const MirrorPos mp = mirror_pos(x, y, hs);
    // BG3 comes from a 32 by 32 copy in work RAM; the XOR toggles the horizontal flip, so a tile
    // already flipped turns back.
    return wram16(wram, kBg3Copy + 2 * (mp.row * 32 + mp.column)) ^ (mp.mirrored ? 0x4000 : 0);
  }
  // Both course layers fall back to the default when BG2 is hidden, matching the clamp chosen in
  // TwkPrepareCourseView.
  if (!bg2_shown(p)) return def;
  return world_tile(p, wram, layer, x, y, hs, false);
}
