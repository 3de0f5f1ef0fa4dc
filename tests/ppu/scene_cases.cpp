#include "tests/ppu/scene_cases.h"

#include "ppu/ppu.h"

namespace {

// Picture registers with the values a case sets; everything else 0. The
// scroll and mode-7 registers are written low byte then high byte.
struct CaseRegisters {
  u8 byte[0x34] = {};
  u16 hofs[4] = {}, vofs[4] = {};
  u16 coldata = 0;
};

// Every register is written: the reference does not clear them at power-on.
std::vector<SceneWrite> case_setup(const CaseRegisters &r) {
  std::vector<SceneWrite> w;
  for (u8 reg : {0x01, 0x02, 0x03, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x1A})
    w.push_back({reg, r.byte[reg]});
  for (int i = 0; i < 4; i++) {
    w.push_back({(u8)(0x0D + 2 * i), (u8)r.hofs[i]});
    w.push_back({(u8)(0x0D + 2 * i), (u8)(r.hofs[i] >> 8)});
    w.push_back({(u8)(0x0E + 2 * i), (u8)r.vofs[i]});
    w.push_back({(u8)(0x0E + 2 * i), (u8)(r.vofs[i] >> 8)});
  }
  for (u8 reg = 0x1B; reg <= 0x20; reg++) {
    w.push_back({reg, 0});
    w.push_back({reg, 0});
  }
  for (u8 reg = 0x23; reg <= 0x31; reg++) w.push_back({reg, r.byte[reg]});
  w.push_back({0x32, (u8)(0x20 | (r.coldata & 31))});
  w.push_back({0x32, (u8)(0x40 | ((r.coldata >> 5) & 31))});
  w.push_back({0x32, (u8)(0x80 | ((r.coldata >> 10) & 31))});
  w.push_back({0x33, r.byte[0x33]});
  w.push_back({0x00, r.byte[0x00]});
  return w;
}

Scene empty_scene() {
  Scene s;
  s.vram.assign(0x8000, 0);
  s.cgram.assign(256, 0);
  s.oam.assign(544, 0);
  for (int n = 0; n < 128; n++) s.oam[n * 4 + 1] = 224;  // below the picture
  return s;
}

// One 8x8 character of `bpp` bits at word `at`; colour(x, y) gives each pixel.
template <typename Colour>
void put_char(Scene &s, u32 at, int bpp, Colour colour) {
  for (int y = 0; y < 8; y++) {
    for (int pair = 0; pair < bpp / 2; pair++) {
      u16 w = 0;
      for (int x = 0; x < 8; x++) {
        const int c = colour(x, y);
        w |= (u16)(((c >> (pair * 2)) & 1) << (7 - x));
        w |= (u16)(((c >> (pair * 2 + 1)) & 1) << (15 - x));
      }
      s.vram[(at + (u32)(pair * 8 + y)) & 0x7FFF] = w;
    }
  }
}

// Backdrops that name the field of the frame they are shown in.
const std::vector<u16> kFieldBackdrop = {0x0842, 0x2108};

// A colour of its own for each of 15 indices, bright enough to tell apart.
u16 distinct_colour(int i) {
  static const u16 kColours[16] = {0x0000, 0x001F, 0x03E0, 0x7C00, 0x03FF, 0x7FE0, 0x7C1F, 0x7FFF,
                                   0x0010, 0x0200, 0x4000, 0x0210, 0x4200, 0x4010, 0x4210, 0x2D6B};
  return kColours[i & 15];
}

void put_sprite(Scene &s, int n, int x, int y, u8 tile, u8 attributes, bool large) {
  s.oam[n * 4] = (u8)x;
  s.oam[n * 4 + 1] = (u8)y;
  s.oam[n * 4 + 2] = tile;
  s.oam[n * 4 + 3] = attributes;
  const int high = ((x >> 8) & 1) | (large ? 2 : 0);
  s.oam[512 + n / 4] = (u8)((s.oam[512 + n / 4] & ~(3 << (2 * (n & 3)))) | high << (2 * (n & 3)));
}

// Sprite characters 0-127 of the first table: the sprite pixel at row r and
// column c of a sprite named 0 has colour (r + c) % 15 + 1, so that every row
// (and every column) differs from its neighbours and flips show.
void put_sprite_characters(Scene &s, u32 base) {
  for (int ty = 0; ty < 8; ty++)
    for (int tx = 0; tx < 8; tx++)
      put_char(s, base + (u32)(ty * 16 + tx) * 16, 4,
               [&](int x, int y) { return (ty * 8 + y + tx * 8 + x) % 15 + 1; });
  for (int i = 1; i < 16; i++) s.cgram[128 + i] = distinct_colour(i);
  for (int i = 1; i < 16; i++) s.cgram[144 + i] = distinct_colour(16 - i);
}

}  // namespace

Scene scene_case_object_interlace(u8 obsel, u8 setini) {
  Scene s = empty_scene();
  CaseRegisters r;
  r.byte[0x00] = 0x0F;
  r.byte[0x01] = obsel;
  r.byte[0x05] = 0x01;
  r.byte[0x2C] = 0x10;  // sprites only
  r.byte[0x33] = (u8)(setini | PPU_SETINI_OBJ_INTERLACE);
  s.setup = case_setup(r);
  put_sprite_characters(s, (u32)(obsel & 7) * 8192);
  s.field_backdrop = kFieldBackdrop;
  // Small and large sprites, plain, flipped vertically, horizontally and
  // both, in two bands; the second band starts on an odd line.
  static const u8 kFlips[4] = {0x00, 0x80, 0x40, 0xC0};
  int n = 0;
  for (int band = 0; band < 2; band++) {
    for (int large = 0; large < 2; large++) {
      for (int f = 0; f < 4; f++) {
        const int x = 8 + (large * 4 + f) * 30;
        const int y = band ? 101 : 20;
        put_sprite(s, n++, x, y, 0, (u8)(0x30 | kFlips[f] | (band << 1)), large != 0);
      }
    }
  }
  return s;
}

Scene scene_case_background_interlace(int mode, bool big_tiles, u16 vofs) {
  Scene s = empty_scene();
  CaseRegisters r;
  r.byte[0x00] = 0x0F;
  r.byte[0x01] = 0x02;  // sprites at word 16,384, 8x8 and 16x16
  r.byte[0x05] = (u8)(mode | (big_tiles ? 0x30 : 0));
  r.byte[0x07] = 0x10;  // BG1 map at word 4,096, 32x32
  r.byte[0x08] = 0x14;  // BG2 map at word 5,120
  r.byte[0x09] = 0x7C;  // BG3 map (mode 6's offsets) in empty memory: no offsets
  r.byte[0x0B] = 0x00;  // characters at word 0
  r.byte[0x2C] = 0x13;  // BG1, BG2 (mode 5) and sprites
  r.byte[0x33] = PPU_SETINI_INTERLACE | PPU_SETINI_OBJ_INTERLACE;
  r.vofs[0] = vofs;
  r.vofs[1] = vofs;
  s.setup = case_setup(r);
  // BG1 (4 bits per pixel): character k's pixel row y has colour (k + y) % 15 + 1
  // and its columns split in two halves; the map puts character (row * 2) % 64
  // and its neighbour in every row, so each background line has its colour.
  for (int k = 0; k < 64; k++)
    put_char(s, (u32)k * 16, 4, [&](int x, int y) { return (k + y + (x >= 4)) % 15 + 1; });
  // BG2 of mode 5 (2 bits per pixel) uses characters from word 0 too: their
  // first two planes.
  for (int ty = 0; ty < 32; ty++)
    for (int tx = 0; tx < 32; tx++) {
      s.vram[0x1000 + ty * 32 + tx] = (u16)((ty * 2 + (tx & 1)) % 64);
      s.vram[0x1400 + ty * 32 + tx] = (u16)(((ty * 3 + tx) % 64) | 0x1000);
    }
  for (int i = 1; i < 16; i++) s.cgram[i] = distinct_colour(i);
  for (int i = 1; i < 4; i++) s.cgram[16 + i] = distinct_colour(i + 8);
  s.field_backdrop = kFieldBackdrop;
  put_sprite_characters(s, 0x4000);
  put_sprite(s, 0, 40, 30, 0, 0x30, true);
  put_sprite(s, 1, 80, 31, 0, 0xB0, true);
  put_sprite(s, 2, 120, 30, 0, 0x70, false);
  return s;
}

Scene scene_case_brightness_ramp(bool math) {
  Scene s = empty_scene();
  for (int x = 0; x < 32; x++)
    for (int y = 0; y < 32; y++) s.vram[y * 32 + x] = (u16)(x + 1);
  for (int t = 1; t <= 32; t++) {
    for (int row = 0; row < 8; row++) {
      for (int pair = 0; pair < 4; pair++) {
        u16 w = 0;
        for (int bit = 0; bit < 8; bit++) {
          w |= (u16)(((t >> (pair * 2)) & 1) << bit);
          w |= (u16)(((t >> (pair * 2 + 1)) & 1) << (bit + 8));
        }
        s.vram[0x1000 + t * 32 + pair * 8 + row] = w;
      }
    }
  }
  for (int c = 0; c < 32; c++) s.cgram[c + 1] = (u16)(c | c << 5 | c << 10);
  SceneHdma h;
  h.channel = 0;
  h.control = 0;
  h.target = 0x00;
  for (int b = 0; b < 16; b++) {
    h.table.push_back(14);
    h.table.push_back((u8)b);
  }
  h.table.push_back(0);
  s.hdma.push_back(h);
  CaseRegisters r;
  r.byte[0x00] = 0x0F;
  r.byte[0x05] = 0x03;
  r.byte[0x0B] = 0x01;
  r.byte[0x2C] = 0x01;
  if (math) {
    // Window 1 over the right half; colour math (half add of a fixed
    // colour) inside it only.
    r.byte[0x25] = 0x20;  // colour window: window 1 enabled
    r.byte[0x26] = 128;
    r.byte[0x27] = 255;
    r.byte[0x30] = 0x20;  // math inside the window only
    r.byte[0x31] = 0x41;  // half, BG1
    r.coldata = 0x294A;   // 10, 10, 10
  }
  s.setup = case_setup(r);
  return s;
}

Scene scene_case_vram_timing() {
  Scene s = empty_scene();
  CaseRegisters r;
  r.byte[0x00] = 0x0F;
  r.byte[0x05] = 0x01;
  r.byte[0x07] = 0x10;  // BG1 map at word 4,096, all entries character 0 (clear)
  r.byte[0x2C] = 0x01;
  s.setup = case_setup(r);
  for (int k = 1; k < 16; k++) {  // characters 1-15: solid squares
    put_char(s, (u32)k * 16, 4, [&](int x, int y) { return (x == 0 || y == 0) ? 0 : k; });
    s.cgram[k] = distinct_colour(k);
  }
  // Write k puts character k into map row 26 (lines 209-216), column 2 + 3k.
  auto write_entry = [](int k) {
    const u16 at = (u16)(0x1000 + 26 * 32 + 2 + 3 * k);
    return std::vector<SceneWrite>{
        {0x16, (u8)at}, {0x17, (u8)(at >> 8)}, {0x18, (u8)k}, {0x19, 0x00}};
  };
  struct Point {
    int line, dot;
    bool forced_blank;
    bool set_address;
  } const kPoints[] = {
      {0, 100, false, true},    // 1: line 0, before the first visible line
      {40, 100, false, true},   // 2: the middle of a visible line
      {80, 240, false, true},   // 3: H-blank of a visible line
      {120, 240, true, true},   // 4: H-blank, inside a forced blank
      {160, 60, false, true},   // 5: early in a visible line, before its first visible dot
      {180, 100, true, true},   // 6: the middle of a visible line, inside a forced blank
      {200, 100, false, true},  // 7: a visible line again (the address steps past the entry)
      {210, 240, true, false},  // 8: forced blank, at the address write 7 left
  };
  int k = 1;
  for (const Point &p : kPoints) {
    SceneEvent e{p.line, p.dot, {}};
    if (p.forced_blank) e.writes.push_back({0x00, 0x80});
    for (const SceneWrite &w : write_entry(k++))
      if (p.set_address || w.reg >= 0x18) e.writes.push_back(w);
    if (p.forced_blank) e.writes.push_back({0x00, 0x0F});
    s.events.push_back(e);
  }
  s.vblank_writes = write_entry(k);  // 9: vertical blank, display on
  return s;
}

std::vector<SceneCase> scene_cases() {
  std::vector<SceneCase> cases;
  for (u8 pair = 0; pair < 8; pair++) {
    cases.push_back({"object interlace, size pair " + std::to_string(pair),
                     scene_case_object_interlace((u8)(pair << 5), 0)});
  }
  cases.push_back({"object interlace, size pair 3, interlaced screen",
                   scene_case_object_interlace(0x60, PPU_SETINI_INTERLACE)});
  cases.push_back({"object interlace, size pair 3, overscan",
                   scene_case_object_interlace(0x60, PPU_SETINI_OVERSCAN)});
  for (int mode : {5, 6}) {
    for (bool big : {false, true}) {
      for (u16 vofs : {0, 3}) {
        cases.push_back({"mode " + std::to_string(mode) + " interlace, " + (big ? "16x16" : "8x8") +
                             " tiles, vertical scroll " + std::to_string(vofs),
                         scene_case_background_interlace(mode, big, vofs)});
      }
    }
  }
  cases.push_back({"VRAM writes during and outside the display", scene_case_vram_timing()});
  cases.push_back({"brightness ramp", scene_case_brightness_ramp(false)});
  cases.push_back({"brightness ramp with half colour math", scene_case_brightness_ramp(true)});
  return cases;
}
