/*
 * Rebuilds on the host the list of sprites that the guest code lays out, then draws the parts that
 * fall outside the 256-pixel screen. Hooks on guest addresses lead to TwkObserveSprites, which
 * queues requests, expands them into pieces of the building list, and copies that list to the
 * displayed one at site 0x82CA. PrepareLine reads the displayed list one scanline at a time, so it
 * does not see a half-built list. A list marked invalid draws nothing; the next start site,
 * 0x8823, clears the mark for the list built after it.
 */
#include "game/course_sprites.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "core/cart.h"
#include "core/cpu_state.h"
#include "core/interp_bridge.h"
#include "core/snes.h"
#include "game/course_view.h"
#include "ppu/ppu.h"
#include "ppu/ppu_widescreen.h"

namespace {

// Each value must also have a case in the observer switches below; a hook without one would fire
// and do nothing.
const u16 sites[13] = {0x8823, 0x8841, 0x8AE1, 0x82CA, 0x8C12, 0xE55E, 0xE5A6,
                       0xE60B, 0xE635, 0x9E9E, 0x9EEC, 0x8B09, 0x8A3D};
// Side length in pixels: the row comes from bits 5-7 of obsel, the column from the piece's size
// bit. Row 3 with size 1 gives 32.
const u8 sizes[8][2] = {{8, 16},  {8, 32},  {8, 64},  {16, 32},
                        {16, 64}, {32, 64}, {16, 32}, {16, 32}};

TwkSpriteRequest requests[TWK_SPRITE_MAX_REQUESTS];
u32 request_count = 0;
TwkSpriteList building;
TwkSpriteList displayed;
PpuExtraObject objects[TWK_SPRITE_MAX_PIECES];
// One row of colours per entry of objects, which points into it, so the contents must stay put
// until the next PrepareLine call. 64 is the largest side in sizes.
u16 pixels[TWK_SPRITE_MAX_PIECES][64];
bool reported_invalid = false;
FILE *diagnostic = nullptr;
TwkSpriteCounters counters;

// Set on each TwkObserveSprites call. dp and abs_word read it without a null test, so they may run
// only below that call.
const CpuState *cur_cpu = nullptr;

u8 *wram() {
  return cur_cpu && cur_cpu->ram ? cur_cpu->ram : g_ram;
}

// The high byte's address wraps at 16 bits, so offset 0xFFFF takes its high byte from offset 0 and
// stays in the first 64 KiB.
u16 wram_word_7e(u16 offset) {
  const u8 *w = wram();
  return u16(w[offset] | w[u16(offset + 1)] << 8);
}

u16 dp(u16 n) {
  return wram_word_7e(u16(cur_cpu->D + n));
}

// Absolute word at DB:n; anything but work RAM marks the list invalid.
u16 abs_word(u16 n) {
  const u8 db = cur_cpu->DB;
  const u8 *w = wram();
  if (db == 0x7E || db == 0x7F) {
    // Banks 0x7E and 0x7F are the two 64 KiB halves of work RAM, so DB 0x7F gives base 0x10000.
    const u32 base = u32(db - 0x7E) << 16;
    return u16(w[base + n] | w[base + u16(n + 1)] << 8);
  }
  // Banks with bit 6 clear mirror the first 8 KiB of work RAM at 0x0000-0x1FFF.
  if (!(db & 0x40) && n <= 0x1FFF) return u16(w[n] | w[n + 1] << 8);
  // The caller carries on with 0, but the mark makes queue drop whatever follows.
  building.invalid = 1;
  return 0;
}

// A description byte at bank:offset.
bool read_byte(u8 bank, u16 offset, u8 *out) {
  const u8 *w = wram();
  if (bank == 0x7E || bank == 0x7F) {
    *out = w[(u32(bank - 0x7E) << 16) + offset];
    return true;
  }
  if (bank & 0x40) return false;
  if (offset <= 0x1FFF) {
    *out = w[offset];
    return true;
  }
  if (offset >= 0x8000) {
    const Cart *cart = g_snes ? g_snes->cart : nullptr;
    if (!cart || !cart->rom || cart->rom_image_size != 0x100000) return false;
    // Each bank maps 32 KiB of ROM at its upper half, and the mask drops bank bit 7: bank 0x81,
    // offset 0x8000 gives 0x8000. Banks whose low seven bits are 0x20 or more land past the 1 MiB
    // image and are refused.
    const u32 at = ((u32(bank) << 15) & 0x3F8000) | (offset & 0x7FFF);
    if (at > 0xFFFFF) return false;
    *out = cart->rom[at];
    return true;
  }
  return false;
}

bool read_word(u8 bank, u16 offset, u16 *out) {
  u8 lo, hi;
  if (!read_byte(bank, offset, &lo) || !read_byte(bank, u16(offset + 1), &hi)) return false;
  *out = u16(lo | hi << 8);
  return true;
}

// Walks a description made of three-byte control items and five-byte pieces, with all reads in the
// request's bank. A piece holds a signed y, the attribute word, a signed x and a flag byte. An
// unreadable byte or a full list marks the whole building list invalid, as a partly decoded sprite
// must not be shown.
void expand(const TwkSpriteRequest &req) {
  u16 offset = req.address;
  const u8 bank = req.bank;
  bool has_priority = false;
  u16 priority = 0;
  for (u32 items = 0;; items++) {
    // Jumps count as items too, so a description that jumps back to itself ends here instead of
    // looping forever.
    if (items >= TWK_SPRITE_MAX_ITEMS) {
      building.invalid = 1;
      return;
    }
    u8 b0, lo, hi;
    if (!read_byte(bank, offset, &b0) || !read_byte(bank, u16(offset + 1), &lo) ||
        !read_byte(bank, u16(offset + 2), &hi)) {
      building.invalid = 1;
      return;
    }
    const u16 w = u16(lo | hi << 8);
    if (b0 == 0x80) {
      offset = w;
      continue;
    }
    if (!req.immediate && b0 == 0x7E) {
      // The word is a work-RAM address. The low two bits of the byte there become attribute bits
      // 12-13 (2 gives 0x2000) and apply to the pieces that follow, until another such item.
      priority = u16((wram()[w] << 12) & 0x3000);
      has_priority = true;
      offset = u16(offset + 3);
      continue;
    }
    if (req.immediate && b0 == 0x7F) {
      // A jump through a table that starts right after this three-byte item: index 2 reads the new
      // offset from offset + 7.
      const u16 k = wram_word_7e(w);
      u16 next;
      if (!read_word(bank, u16(offset + 3 + 2 * k), &next)) {
        building.invalid = 1;
        return;
      }
      offset = next;
      continue;
    }
    u8 b3, b4;
    if (!read_byte(bank, u16(offset + 3), &b3) || !read_byte(bank, u16(offset + 4), &b4)) {
      building.invalid = 1;
      return;
    }
    if (building.count >= TWK_SPRITE_MAX_PIECES) {
      building.invalid = 1;
      return;
    }
    TwkSpritePiece &p = building.pieces[building.count++];
    // The offsets are signed bytes, so 0xF0 moves the piece 16 pixels left.
    p.x = i16(req.x + i8(b3));
    p.y = i16(req.y + i8(b0));
    p.attr = has_priority ? u16((w & ~0x3000) | priority) : w;
    p.size = b4 & 1;
    p.level = req.level;
    p.offscreen = req.offscreen;
    p.unused = 0;
    // Bit 7 marks the last piece, tested after storing so that this piece is kept.
    if (b4 & 0x80) return;
    offset = u16(offset + 5);
  }
}

// Queues a request for the expansion at $8C12.
void queue(i32 x, i32 y, u8 bank, u16 address, u16 level, u8 offscreen) {
  if (building.invalid) return;
  // Tested before the narrowing to u8, which would turn level 0x100 into 0.
  if (level > TWK_SPRITE_MAX_LEVEL || request_count >= TWK_SPRITE_MAX_REQUESTS) {
    building.invalid = 1;
    return;
  }
  requests[request_count++] = {i16(x), i16(y), address, bank, u8(level), 0, offscreen};
}

// Takes screen coordinates, with all four bounds inclusive. The callers queue just the sprites
// outside the box: x = 296 is queued, x = 295 is not if y is also in range.
bool inside_box(i32 x, i32 y, i32 left, i32 top) {
  return x >= left && x <= 295 && y >= top && y <= 279;
}

void InterpretedObserver(CpuState *cpu, u32 pc) {
  TwkObserveSprites(cpu, pc);
}

}  // namespace

const TwkSpriteList *TwkSpritesBuilding() {
  return &building;
}
const TwkSpriteList *TwkSpritesDisplayed() {
  return &displayed;
}
u32 TwkSpriteRequestCount() {
  return request_count;
}
const TwkSpriteRequest *TwkSpriteRequests() {
  return requests;
}
const TwkSpriteCounters *TwkSpriteCountersGet() {
  return &counters;
}

namespace {

// The sites that start, flush or publish the list. True when SITE is one.
bool observe_list_site(u16 site) {
  switch (site) {
    case 0x8823:
      building.count = 0;
      building.invalid = 0;
      request_count = 0;
      return true;
    case 0x8841:
    case 0x8AE1:
      // Drops the pending requests but keeps the pieces already expanded.
      request_count = 0;
      return true;
    case 0x8C12:
      // Immediate requests were expanded when site 0x8A3D queued them; expanding them again would
      // double their pieces.
      for (u32 i = 0; i < request_count && !building.invalid; i++)
        if (!requests[i].immediate) expand(requests[i]);
      request_count = 0;
      return true;
    case 0x82CA:
      // A full copy, so the building list can be restarted while this one is still being drawn.
      displayed = building;
      if (displayed.invalid && !reported_invalid) {
        reported_invalid = true;
        fprintf(stderr,
                "Course sprite presentation list rejected: invalid layout or host capacity "
                "exceeded\n");
      }
      return true;
    default:
      return false;
  }
}

// The drawing sites: each queues (or expands at once) one sprite.
void observe_draw_site(CpuState *cpu, u16 site) {
  // The sites below read A, X and Y as 16-bit values, which needs native mode with both width
  // flags clear.
  if (cpu->m_flag || cpu->x_flag || cpu->emulation) return;
  const u8 bank = u8(abs_word(0x009E));
  const i32 cam_x = i16(abs_word(0x0086));
  const i32 cam_y = i16(abs_word(0x0088));
  switch (site) {
    case 0x8A3D: {
      if (building.invalid) return;
      if (request_count >= TWK_SPRITE_MAX_REQUESTS) {
        building.invalid = 1;
        return;
      }
      // Screen position plus camera gives a world position, so the piece can be placed later
      // against the scroll in force when its line is drawn.
      const TwkSpriteRequest req = {
          i16(i16(dp(0x36)) + cam_x), i16(i16(dp(0x38)) + cam_y), cpu->Y, cpu->DB, 0, 1, 0};
      requests[request_count++] = req;
      expand(req);
      return;
    }
    case 0x8B09:
      queue(i16(dp(0xC2)) + cam_x, i16(cpu->Y) + cam_y, bank, dp(0xC0), cpu->A, 0);
      return;
    case 0x9E9E:
    case 0x9EEC: {
      const u16 xr = cpu->X;
      // X must be an even byte offset into a table of 16 words.
      if ((xr & 1) || xr > 0x1E) return;
      const i32 x = i16(abs_word(u16(0x08DE + xr)));
      const i32 y = i16(cpu->Y);
      if (inside_box(x, y, site == 0x9E9E ? -48 : -24, site == 0x9E9E ? -32 : -24)) return;
      queue(x + cam_x, y + cam_y, bank, dp(0xE6), abs_word(0x2880), 1);
      return;
    }
    case 0xE55E:
    case 0xE5A6: {
      const u16 s = dp(0xD2);
      // Leaves only even offsets from 0 to 0x7E, which is 64 word slots.
      if (s & 0xFF81) return;
      const i32 i = i16(abs_word(u16(0x5D9C + s)));
      if (i < 0) return;
      i32 x = i16(abs_word(u16(0x5F1C + s)));
      i32 y = i16(abs_word(u16(0x5F9C + s)));
      // This site's positions include the camera, so it is taken off for the box test and added
      // back when queueing. At 0xE5A6 they are already relative to the screen.
      if (site == 0xE55E) {
        x -= cam_x;
        y -= cam_y;
      }
      if (inside_box(x, y, -48, -32)) return;
      u16 address;
      // The slot holds the base of a pointer table, and i picks the word at base + 2 * i.
      if (!read_word(bank, u16(abs_word(u16(0x5E1C + s)) + 2 * i), &address)) {
        building.invalid = 1;
        return;
      }
      queue(x + cam_x, y + cam_y, bank, address, abs_word(u16(0x5E9C + s)), 1);
      return;
    }
    case 0xE60B:
    case 0xE635: {
      i32 x = i16(cpu->X), y = i16(cpu->Y);
      if (site == 0xE60B) {
        x = i16(cpu->X - cam_x);
        y = i16(cpu->Y - cam_y);
      }
      if (inside_box(x, y, -48, -32)) return;
      queue(x + cam_x, y + cam_y, bank, dp(0xC0), cpu->A, 1);
      return;
    }
    default:
      return;
  }
}

}  // namespace

void TwkObserveSprites(CpuState *cpu, u32 pc) {
  if (!cpu) return;
  cur_cpu = cpu;
  const u16 site = u16(pc);
  // List sites come first because they use no CPU registers, so the register-width test for
  // drawing sites must not block them.
  if (observe_list_site(site)) return;
  switch (site) {
    case 0xE55E:
    case 0xE5A6:
    case 0xE60B:
    case 0xE635:
    case 0x9E9E:
    case 0x9EEC:
    case 0x8B09:
    case 0x8A3D:
      observe_draw_site(cpu, site);
      return;
    default:
      return;
  }
}

void TwkInitializeSprites() {
  for (u16 site : sites) {
    // A missing hook would leave the list incomplete without any sign, so failure ends the
    // program.
    if (!interp_bridge_add_pre_opcode_hook(0x800000u | site, InterpretedObserver)) {
      fprintf(stderr, "Unable to register course sprite observer\n");
      abort();
    }
  }
  const char *path = getenv("TWK_SPRITE_LOG");
  if (path && *path && !diagnostic) {
    diagnostic = fopen(path, "w");
    if (!diagnostic)
      fprintf(stderr, "Unable to open sprite log: %s\n", terminal_escaped(path).c_str());
  }
}

void TwkPrepareSprites(Ppu *ppu, u8 *wram_base, i32 margin) {
  counters = {};
  if (!ppu) return;
  // Detaches the last line's objects before the provider is chosen. With a zero margin, or
  // TWK_SPRITE_VIEW set to 0, no provider is installed.
  PpuSetExtraObjects(ppu, nullptr, 0);
  const char *view = getenv("TWK_SPRITE_VIEW");
  if (view && !strcmp(view, "0")) {
    PpuSetExtraObjectProvider(ppu, nullptr, wram_base);
    return;
  }
  PpuSetExtraObjectProvider(ppu, margin ? PrepareLine : nullptr, wram_base);
}

// Zeroing the counts is enough, since pieces beyond count are not read. The counters are cleared
// only when a PPU is given.
void TwkResetSprites(Ppu *ppu) {
  building.count = 0;
  building.invalid = 0;
  displayed.count = 0;
  displayed.invalid = 0;
  request_count = 0;
  if (ppu) {
    counters = {};
    PpuSetExtraObjects(ppu, nullptr, 0);
    PpuSetExtraObjectProvider(ppu, nullptr, nullptr);
  }
}

// The pixel counters run from the last TwkPrepareSprites call, so report before preparing again.
void TwkReportSprites(i32 frame) {
  if (!diagnostic) return;
  fprintf(diagnostic, "%d %u %u %u %u %u %u %u\n", frame, building.count, displayed.count,
          displayed.invalid, counters.left_pixels, counters.right_pixels, counters.recovered_left,
          counters.recovered_right);
}

void PrepareLine(Ppu *ppu, int line, void *context) {
  if (!ppu) return;
  // Objects and margins are cleared first, so each early return below leaves the line without
  // extra objects.
  PpuSetExtraObjects(ppu, nullptr, 0);
  PpuSetExtraObjectMargins(ppu, 0);
  const u8 *w = context ? static_cast<const u8 *>(context) : g_ram;
  if (displayed.invalid || !TwkIsCourse(ppu) || (ppu->setini & 2)) return;
  PpuSetExtraObjectMargins(ppu, 1);
  const i32 cam_x = i16(u16(w[0x86] | w[0x87] << 8));
  const i32 cam_y = i16(u16(w[0x88] | w[0x89] << 8));
  // Finds the full scroll value nearest the camera whose low ten bits match the register: camera
  // 0x500 and scroll 0x110 give 0x510.
  const i32 hs = cam_x + ((ppu->bg_hofs[0] + 0x200 - cam_x) & 0x3FF) - 0x200;
  const i32 vs = cam_y + ((ppu->bg_vofs[0] + 0x200 - cam_y) & 0x3FF) - 0x200;
  const u8 size_row = (ppu->obsel >> 5) & 7;
  const u32 base = u32(ppu->obsel & 7) * 0x2000;
  const u32 name_offset = u32(((ppu->obsel >> 3) & 3) + 1) * 0x1000;
  const u16 *vram = ppu->vram_view ? ppu->vram_view : ppu->vram;
  const i32 left = ppu->extra_left, right = ppu->extra_right;
  u32 examined = 0, count = 0;
  for (u32 level = 0; level <= TWK_SPRITE_MAX_LEVEL; level++) {
    for (u32 i = 0; i < displayed.count; i++) {
      const TwkSpritePiece &p = displayed.pieces[i];
      if (p.level != level) continue;
      // Counted before any culling, so a piece gets the same key on each line whichever other
      // pieces are visible there.
      examined++;
      const i32 s = sizes[size_row][p.size & 1];
      const i32 r = line - i16(p.y - vs);
      if (r < 0 || r >= s) continue;
      const i32 sx = i16(p.x - hs);
      // Skips pieces wholly beyond either margin or wholly on the normal screen. With left = 40
      // and s = 16, sx = -56 is skipped and sx = -55 is kept.
      if (sx > 255 + right || sx + s <= -left || (sx >= 0 && sx + s <= 256)) continue;
      const i32 row = (p.attr & 0x8000) ? s - 1 - r : r;
      const bool hflip = p.attr & 0x4000;
      const u32 tile_base = base + ((p.attr & 0x100) ? name_offset : 0);
      const u32 palette = 128 + 16 * ((p.attr >> 9) & 7);
      const u32 tile = p.attr & 0xFF;
      // Each piece matches one level at most, so count cannot pass the array size.
      u16 *out = pixels[count];
      memset(out, 0, sizeof pixels[count]);
      for (i32 c = 0; c < s; c++) {
        const i32 x = sx + c;
        // Normal screen columns stay 0, so a piece across the edge adds only its margin part.
        if (x >= 0 && x <= 255) continue;
        const i32 cc = hflip ? s - 1 - c : c;
        // Columns wrap inside a row of 16 tiles: the tile right of 0x0F is 0x00, not 0x10.
        const u32 tcol = ((tile & 15) + u32(cc / 8)) & 15;
        const u32 trow = (tile >> 4) + u32(row / 8);
        const u32 addr = (tile_base + (trow * 16 + tcol) * 16 + u32(row & 7)) & 0x7FFF;
        // A tile row has four bit planes, two in this word and two in the word eight further on.
        const u16 w01 = vram[addr], w23 = vram[(addr + 8) & 0x7FFF];
        const int bit = 7 - (cc & 7);
        const u32 idx = ((w01 >> bit) & 1) | ((w01 >> (8 + bit)) & 1) << 1 |
                        ((w23 >> bit) & 1) << 2 | ((w23 >> (8 + bit)) & 1) << 3;
        if (!idx) continue;
        // Bit 15 keeps an opaque black pixel distinct from an untouched 0.
        out[c] = u16(ppu->cgram[palette + idx] | 0x8000);
        if (x < 0) {
          counters.left_pixels++;
          if (p.offscreen) counters.recovered_left++;
        } else {
          counters.right_pixels++;
          if (p.offscreen) counters.recovered_right++;
        }
      }
      PpuExtraObject &o = objects[count++];
      o.x = sx;
      o.y = line;
      o.width = u16(s);
      o.height = 1;
      o.stride = 64;
      o.priority = u8((p.attr >> 12) & 3);
      o.color_math = u8((p.attr >> 11) & 1);
      o.level = 0;
      o.key = examined;
      o.pixels = out;
    }
  }
  PpuSetExtraObjects(ppu, objects, count);
}
