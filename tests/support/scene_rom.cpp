/*
 * Turns a seed into a random picture scene, and a scene into a ROM image that shows it. The
 * generator draws one stream of random numbers in a fixed order, so adding, removing or moving a
 * draw changes the rest of the scene for that seed. Registers are chosen first, because the video
 * memory, HDMA and event steps depend on the mode and base addresses. The ROM side packs the
 * scene's data into banks, then emits reset, NMI and IRQ code that share a work RAM byte at $0000,
 * the doubled index of the next timer event. Brightness helpers in between walk the same
 * registers, events and HDMA tables.
 */
#include "tests/support/scene_rom.h"

#include <algorithm>
#include <cstdio>

#include "tests/support/rom_builder.h"

namespace {

// splitmix64: the same numbers on every compiler and library.
class Rng {
 public:
  // The seed is the whole state, so two generators built with the same seed give the same
  // sequence.
  explicit Rng(u64 seed) : state_(seed) {}
  // The state advances by a fixed odd step and the mixing works on a copy, so the output never
  // feeds back into the state.
  u64 next() {
    u64 z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 <= value < n
  u32 below(u32 n) { return n ? (u32)(next() % n) : 0; }
  // Both ends are included: range(5, 6) gives 5 or 6. hi must not be below lo.
  int range(int lo, int hi) { return lo + (int)below((u32)(hi - lo + 1)); }
  // Draws once even for 0 or 100 percent. 0 is never true and 100 is always true.
  bool chance(int percent) { return below(100) < (u32)percent; }
  u8 byte() { return (u8)next(); }

 private:
  u64 state_;
};

// Registers a scene may change during the frame, by how they are written.
enum class RegKind { Byte, Pair, Color };

// A picked register with the way it must be written. The kind decides how many bytes a write needs
// and which HDMA pattern suits it.
struct RegChoice {
  u8 reg;
  RegKind kind;
};

// Single-byte registers whose writes take effect for the following pixels
// without side effects on other state.
constexpr u8 kByteRegs[] = {0x00, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                            0x1A, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A,
                            0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33};
// Write-twice registers (scrolls and mode-7 parameters).
constexpr u8 kPairRegs[] = {0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13,
                            0x14, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20};

// Covers the mode-7 settings, matrix and centre. BG1's scroll registers 0x0D and 0x0E also scroll
// mode 7, but they are not counted here.
bool is_mode7_reg(u8 reg) {
  return reg == 0x1A || (reg >= 0x1B && reg <= 0x20);
}

class Generator {
 public:
  // Multiplying spreads neighbouring seeds apart, and the + 1 gives seed 0 a nonzero start. The
  // plain seed is kept in the scene, because the focus and the sprite sizes are derived from it
  // directly.
  explicit Generator(u64 seed) : rng_(seed * 0x2545F4914F6CDD1Dull + 1) { scene_.seed = seed; }

  Scene run() {
    // Consecutive seeds walk through the focuses: with nine of them, seed 14 gives 14 % 9 = 5,
    // which is Mode7.
    scene_.focus = (SceneFocus)(scene_.seed % (u64)SceneFocus::Count);
    choose_registers();
    fill_vram();
    fill_cgram();
    fill_oam();
    // The focus test comes first and short-circuits, so a scene with this focus makes no chance
    // draw. Other focuses still get HDMA a quarter of the time, and events follow the same scheme.
    if (focus(SceneFocus::Hdma) || rng_.chance(25)) make_hdma();
    if (focus(SceneFocus::MidFrame) || rng_.chance(25)) make_events();
    build_setup();
    return scene_;
  }

 private:
  bool focus(SceneFocus f) const { return scene_.focus == f; }

  // A value for a byte register that keeps the scene comparable: no forced
  // blank.
  u8 byte_value(u8 reg) {
    switch (reg) {
      case 0x00:
        // Values stay within 0 to 15, so bit 7, forced blank, is never set by an event or an HDMA
        // table.
        return (u8)(rng_.chance(70) ? 15 : rng_.range(0, 15));
      case 0x05:
        return mode_byte(rng_.range(0, 7));
      case 0x06:
        return rng_.chance(50) ? rng_.byte() : 0;
      case 0x33:
        return rng_.byte();
      default:
        return rng_.byte();
    }
  }

  // The low three bits are the mode and the upper five are random: mode 3 with a random byte of
  // 0xA5 gives 0xA3.
  u8 mode_byte(int mode) { return (u8)(mode | (rng_.byte() & 0xF8)); }

  void set(u8 reg, u8 value) { regs_[reg] = value; }

  void choose_registers() {
    // This draw happens for every focus, even when a focus replaces the result below.
    int mode = rng_.range(0, 7);
    if (focus(SceneFocus::Mode7)) mode = 7;
    if (focus(SceneFocus::HiRes)) mode = rng_.chance(60) ? rng_.range(5, 6) : rng_.range(0, 3);
    if (focus(SceneFocus::Mosaic) && mode >= 5 && mode <= 6) mode = rng_.range(0, 4);
    // Kept for the later steps: layer depths, tilemap layout, register picking and the mode-7
    // scroll writes depend on it.
    mode_ = mode;
    // The base brightness is never 0, so the picture is not black from the setup alone.
    scene_.brightness = (u8)(rng_.chance(80) ? 15 : rng_.range(1, 14));
    set(0x00, scene_.brightness);
    // Sprite scenes take the size pairs in turn, so a run of seeds covers all eight.
    u8 obsel = rng_.byte();
    // Dividing by the number of focuses counts the sprite scenes. Seed 30 is a sprite scene (30 %
    // 9 = 3) and 30 / 9 = 3, so bits 5 to 7 become 3 and the mask gives 0x60 plus the low five
    // random bits.
    if (focus(SceneFocus::Sprites))
      obsel = (u8)((obsel & 0x1F) | (((scene_.seed / (u64)SceneFocus::Count) & 7) << 5));
    set(0x01, obsel);
    set(0x02, rng_.byte());
    set(0x03, (u8)(rng_.chance(30) ? 0x80 | (rng_.byte() & 1) : rng_.byte() & 1));
    set(0x05, mode_byte(mode));
    set(0x06, focus(SceneFocus::Mosaic) || rng_.chance(10) ? rng_.byte() : 0);
    for (int i = 0; i < 4; i++) set((u8)(0x07 + i), rng_.byte());
    set(0x0B, rng_.byte());
    set(0x0C, rng_.byte());
    for (int i = 0; i < 4; i++) {
      // Scrolls are 10-bit values, 0 to 1023. They are held as words here because the register
      // array has one byte per register and these take two writes.
      hofs_[i] = (u16)rng_.below(1024);
      vofs_[i] = (u16)rng_.below(1024);
    }
    set(0x1A, rng_.byte() & 0xC3);
    // Matrix entries are signed 8.8 fixed point, so 256 is 1.0 and -256 is stored as 0xFF00. The
    // limited ranges keep many scenes near a readable scale, while the other branch takes any
    // 16-bit value.
    m7_[0] = (u16)(rng_.chance(50) ? rng_.range(-512, 512) : rng_.next());
    m7_[1] = (u16)(rng_.chance(60) ? rng_.range(-256, 256) : rng_.next());
    m7_[2] = (u16)(rng_.chance(60) ? rng_.range(-256, 256) : rng_.next());
    m7_[3] = (u16)(rng_.chance(50) ? rng_.range(-512, 512) : rng_.next());
    // Centre and mode-7 scroll are 13-bit quantities, hence the limit of 8,192.
    m7_[4] = (u16)rng_.below(8192);  // M7X
    m7_[5] = (u16)rng_.below(8192);  // M7Y
    m7hofs_ = (u16)rng_.below(8192);
    m7vofs_ = (u16)rng_.below(8192);
    // Both flags are drawn before the registers they gate. When one is off, its registers are set
    // to 0 without drawing a byte for them.
    const bool windows = focus(SceneFocus::Windows) || rng_.chance(20);
    const bool math = focus(SceneFocus::ColorMath) || rng_.chance(25);
    for (u8 r = 0x23; r <= 0x2B; r++) set(r, windows ? rng_.byte() : 0);
    set(0x2C, (u8)(rng_.byte() | (rng_.chance(70) ? 0x10 : 0)));
    set(0x2D, rng_.byte() & 0x1F);
    set(0x2E, windows ? rng_.byte() & 0x1F : 0);
    set(0x2F, windows ? rng_.byte() & 0x1F : 0);
    set(0x30, math || windows ? rng_.byte() & 0xF3 : 0);
    set(0x31, math ? rng_.byte() : 0);
    // A 15-bit colour, five bits per component. build_setup splits it into three writes.
    coldata_ = math ? (u16)(rng_.next() & 0x7FFF) : 0;
    u8 setini = 0;
    if (focus(SceneFocus::HiRes) && rng_.chance(50)) setini |= 0x08;
    if ((focus(SceneFocus::Mode7) && rng_.chance(40)) || rng_.chance(5)) setini |= 0x40;
    // The other bits (interlace, object interlace, overscan, external sync
    // and the two unused ones) come from a stream of their own, so that every
    // other choice of a seed stays what it was before they were added.
    Rng more(scene_.seed * 0x9E3779B97F4A7C15ull + 0x5E71);
    // Draws from the separate stream do not disturb rng_, so these odds can change without
    // altering the memory contents that follow.
    if (more.chance(focus(SceneFocus::Sprites) ? 40 : 10)) setini |= 0x02;
    if (more.chance(focus(SceneFocus::HiRes) ? 40 : 10)) setini |= 0x01;
    if (more.chance(10)) setini |= 0x04;
    if (more.chance(10)) setini |= (u8)(more.byte() & 0xB0);
    set(0x33, setini);
    // Layer 1 is the main mode-7 layer, so its main-screen bit is forced on in most of these
    // scenes. The mode test comes first, so other modes draw nothing here.
    if (mode == 7 && rng_.chance(60)) set(0x2C, (u8)(regs_[0x2C] | 0x01));
  }

  // Pixels of one character of `bpp` bits with a share of transparent pixels.
  void put_char(u32 word, int bpp, int transparent) {
    u8 px[64];
    // The share is a minimum: a pixel not made transparent can still draw colour 0, with odds of
    // one in four at 2 bits per pixel.
    for (u8 &p : px) {
      p = rng_.chance(transparent) ? 0 : (u8)(rng_.next() & ((1u << bpp) - 1));
    }
    for (int row = 0; row < 8; row++) {
      // Bit planes are stored in pairs, eight words per pair, with the even plane in the low byte
      // and the odd plane in the high byte. Colour 6 at x = 0 and 4 bits per pixel sets 0x8000 in
      // the first pair's word and 0x0080 in the second's.
      for (int pair = 0; pair < bpp / 2; pair++) {
        u16 w = 0;
        for (int x = 0; x < 8; x++) {
          const int c = px[row * 8 + x];
          // The leftmost pixel is the highest bit of its byte, so x counts down from bit 7 here
          // and from bit 15 below.
          w |= (u16)(((c >> (pair * 2)) & 1) << (7 - x));
          w |= (u16)(((c >> (pair * 2 + 1)) & 1) << (15 - x));
        }
        // The mask wraps addresses inside the 32,768 words, so an address past the end cannot
        // index outside the vector.
        scene_.vram[(word + (u32)(pair * 8 + row)) & 0x7FFF] = w;
      }
    }
  }

  // Bits per pixel of each BG layer in the mode (0: the mode has no such layer).
  int layer_bpp(int layer) const {
    // Rows are modes and columns are layers. Mode 7 has zeros throughout because its memory has a
    // different layout, which fill_vram writes separately.
    static const int kDepth[8][4] = {{2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {8, 4, 0, 0},
                                     {8, 2, 0, 0}, {4, 2, 0, 0}, {4, 0, 0, 0}, {0, 0, 0, 0}};
    return kDepth[mode_][layer];
  }

  void fill_vram() {
    // Later passes overwrite earlier ones, so the order matters: characters, tilemaps, offset
    // tables, then mode-7 data. The reverse order would bury the maps under character data.
    scene_.vram.assign(0x8000, 0);
    const int transparent = rng_.range(15, 60);
    // Characters first, each 4,096-word block at the depth of a layer that
    // reads it (4 bits per pixel where none does: sprites use that depth).
    for (int block = 0; block < 8; block++) {
      int bpp = 4;
      for (int l = 0; l < 4; l++) {
        // Each byte holds two layers, the even one in the low nibble. With 0x0B = 0x52, layer 0
        // reads block 2 and layer 1 reads block 5. If several layers share a block, the last of
        // them sets its depth.
        const u8 nba = l < 2 ? regs_[0x0B] : regs_[0x0C];
        if (((nba >> ((l & 1) * 4)) & 7) == block && layer_bpp(l)) bpp = layer_bpp(l);
      }
      // Size of one character in words: 8 at 2 bits per pixel, 16 at 4 and 32 at 8. All of these
      // divide 4,096, so a character never crosses into the next block.
      const u32 step = (u32)bpp * 4;
      for (u32 w = (u32)block * 4096; w < (u32)(block + 1) * 4096; w += step)
        put_char(w, bpp, transparent);
    }
    // Tilemaps over them.
    for (int l = 0; l < 4; l++) {
      if (!layer_bpp(l)) continue;
      const u8 sc = regs_[0x07 + l];
      // The upper six bits give the base in steps of 1,024 words, and the low two bits double the
      // width and height. For 0x17 the base is 0x1400 and the size 4,096 words.
      const u32 base = (u32)(sc & 0xFC) << 8;
      const u32 words = 1024u * ((sc & 1) + 1) * (((sc >> 1) & 1) + 1);
      // Drawn once per layer, so layers range from almost no priority tiles to almost all of them.
      const int prio = rng_.range(0, 100);
      for (u32 i = 0; i < words; i++) {
        // The low 13 bits are the character number and palette. Priority and the horizontal and
        // vertical flips are added with their own odds.
        u16 e = (u16)(rng_.next() & 0x1FFF);
        if (rng_.chance(prio)) e |= 0x2000;
        if (rng_.chance(25)) e |= 0x4000;
        if (rng_.chance(25)) e |= 0x8000;
        scene_.vram[(base + i) & 0x7FFF] = e;
      }
    }
    // Offset-per-tile modes: BG3's tilemap holds offsets with the apply bits.
    if (mode_ == 2 || mode_ == 4 || mode_ == 6) {
      const u8 sc = regs_[0x09];
      const u32 base = (u32)(sc & 0xFC) << 8;
      // Fills four screens whatever size the register selects, replacing tilemap entries in that
      // area. Addresses wrap at the end of memory.
      for (u32 i = 0; i < 1024u * 4; i++) {
        u16 e = (u16)(rng_.next() & (rng_.chance(50) ? 0x03FF : 0x1FFF));
        if (rng_.chance(60)) e |= 0x2000;
        if (rng_.chance(60)) e |= 0x4000;
        // In mode 4 one entry serves either direction, and bit 15 selects which. In the other two
        // modes the bit stays clear.
        if (mode_ == 4 && rng_.chance(50)) e |= 0x8000;
        scene_.vram[(base + i) & 0x7FFF] = e;
      }
    }
    if (mode_ == 7) {
      // Small tile sets make the same tiles repeat across the map, while 256 uses the full byte.
      const int tiles = rng_.chance(50) ? 256 : rng_.range(4, 64);
      const int zero = rng_.range(5, 50);
      // Mode 7 interleaves its data in the first 16,384 words: the map's tile number in the low
      // byte and a pixel in the high byte. This replaces whatever was there, and the upper half
      // keeps its characters.
      for (u32 w = 0; w < 0x4000; w++) {
        const u8 tile = (u8)rng_.below((u32)tiles);
        u8 px = rng_.chance(zero) ? 0 : rng_.byte();
        if (px == 0 && rng_.chance(50)) px = 0;
        scene_.vram[w] = (u16)(tile | px << 8);
      }
    }
  }

  void fill_cgram() {
    scene_.cgram.resize(256);
    for (u16 &c : scene_.cgram) c = (u16)(rng_.next() & 0x7FFF);
  }

  void fill_oam() {
    // Four bytes for each of 128 sprites, then 32 bytes with two more bits per sprite. It must
    // start at zero because the loop ORs those bits in.
    scene_.oam.assign(544, 0);
    const bool sprites = focus(SceneFocus::Sprites);
    const int shown = sprites ? rng_.range(16, 128) : rng_.range(0, 24);
    for (int n = 0; n < 128; n++) {
      u8 *s = &scene_.oam[n * 4];
      const bool on = n < shown;
      // X is a 9-bit position. In sprite scenes a fifth are moved to the screen edges: -70 & 511
      // gives 442, which the hardware treats as left of the screen.
      int x = (int)rng_.below(512);
      if (sprites && rng_.chance(20))
        x = rng_.chance(50) ? rng_.range(-70, 8) & 511 : rng_.range(230, 260);
      // Sprites beyond the shown count are parked at Y 224, the first line below a 224-line
      // picture, and keep the small size.
      const int y = on ? (int)rng_.below(256) : 224;
      s[0] = (u8)x;
      s[1] = (u8)y;
      s[2] = rng_.byte();
      s[3] = rng_.byte();
      // Bit 0 is X bit 8 and bit 1 the size. Sprite 5 at X 300 with the large size has 44 in its
      // first byte and a pair of 3, which lands in byte 513 as 3 << 2 = 0x0C.
      const int high = ((x >> 8) & 1) | (on && rng_.chance(sprites ? 40 : 20) ? 2 : 0);
      scene_.oam[512 + n / 4] |= (u8)(high << (2 * (n & 3)));
    }
  }

  // A value for a register of the kind, for HDMA tables and events.
  std::vector<u8> values_for(u8 reg, RegKind kind) {
    // Pairs come back low byte first, the order in which the registers take them. Colour writes
    // are built by the callers, since they need a palette index as well.
    if (kind == RegKind::Pair) {
      if (reg >= 0x1B && reg <= 0x1E) {
        // Matrix values stay between about -1.6 and 1.6. A value of -2 becomes the bytes 0xFE,
        // 0xFF.
        const int v = rng_.range(-400, 400);
        return {(u8)v, (u8)(v >> 8)};
      }
      return {rng_.byte(), (u8)(rng_.byte() & 0x1F)};
    }
    return {byte_value(reg)};
  }

  RegChoice pick_register(bool allow_mode7) {
    // Draws again until a register passes both filters, so the number of random draws varies. The
    // first choice is 55% single byte, 35% pair and 10% colour.
    for (;;) {
      const u32 k = rng_.below(100);
      RegChoice c;
      if (k < 55) {
        // sizeof works as an element count here because the table holds bytes.
        c = {kByteRegs[rng_.below(sizeof kByteRegs)], RegKind::Byte};
      } else if (k < 90) {
        c = {kPairRegs[rng_.below(sizeof kPairRegs)], RegKind::Pair};
      } else {
        c = {0x21, RegKind::Color};
      }
      if (!allow_mode7 && is_mode7_reg(c.reg)) continue;
      // Half of the picks that would rewrite the mode register are thrown back, so fewer mode-7
      // scenes lose their mode partway down the picture.
      if (mode_ == 7 && c.reg == 0x05 && rng_.chance(50)) continue;
      return c;
    }
  }

  void make_hdma() {
    // Channels are numbered from 0 and there are at most six, so channel 7 remains free for the
    // general DMA that reset and NMI use.
    const int channels = rng_.range(1, focus(SceneFocus::Hdma) ? 6 : 3);
    for (int ch = 0; ch < channels; ch++) {
      SceneHdma h;
      h.channel = (u8)ch;
      const RegChoice c = pick_register(true);
      int unit;  // bytes per line
      if (c.kind == RegKind::Color) {
        // The index goes out twice because the pattern writes the first register twice before
        // moving to the second. The two colour bytes then complete one palette entry.
        h.control = 3;  // $2121 twice, $2122 twice
        h.target = 0x21;
        unit = 4;
      } else if (c.kind == RegKind::Pair) {
        h.control = 2;
        h.target = c.reg;
        unit = 2;
      } else if (rng_.chance(30) && c.reg >= 0x26 && c.reg <= 0x2E) {
        // Pattern 1 writes two neighbouring registers, and pattern 4 writes four, 0x26 to 0x29.
        // The range check above keeps the neighbours within registers that take single bytes.
        h.control = (u8)(c.reg == 0x26 && rng_.chance(50) ? 4 : 1);
        h.target = c.reg;
        unit = h.control == 4 ? 4 : 2;
      } else {
        h.control = 0;
        h.target = c.reg;
        unit = 1;
      }
      const bool indirect = rng_.chance(25);
      if (indirect) h.control |= 0x40;
      // Builds the bytes of one transfer, and its length must match the unit size. Where the
      // pattern steps through registers, each byte is drawn for the register it will reach.
      auto unit_bytes = [&]() {
        std::vector<u8> b;
        if (c.kind == RegKind::Color) {
          const u8 index = rng_.byte();
          const u16 colour = (u16)(rng_.next() & 0x7FFF);
          b = {index, index, (u8)colour, (u8)(colour >> 8)};
        } else if (c.kind == RegKind::Pair) {
          b = values_for(c.reg, c.kind);
        } else {
          const int pattern = h.control & 7;
          for (int i = 0; i < unit; i++)
            b.push_back(byte_value((u8)(h.target + (pattern == 1 || pattern == 4 ? i : 0))));
        }
        return b;
      };
      int lines = 0;
      // Entries are added until at least 240 lines are covered. The last one may run past that.
      while (lines < 240) {
        // A repeat entry has bit 7 set and carries one unit per line; otherwise one unit is sent
        // and held for the count. Five repeated lines of a pair register give 0x85 and 10 bytes.
        // Counts start at 1, because a zero byte would end the table.
        const bool repeat = rng_.chance(40);
        const int count = repeat ? rng_.range(1, 12) : rng_.range(1, 40);
        std::vector<u8> data;
        for (int i = 0; i < (repeat ? count : 1); i++) {
          const std::vector<u8> b = unit_bytes();
          data.insert(data.end(), b.begin(), b.end());
        }
        h.table.push_back((u8)(count | (repeat ? 0x80 : 0)));
        if (indirect) {
          // The data lives in the indirect area; the entry points at it.
          const u16 at = (u16)(kIndirectBase + indirect_used_ + h.indirect_data.size());
          h.indirect_data.insert(h.indirect_data.end(), data.begin(), data.end());
          h.table.push_back((u8)at);
          h.table.push_back((u8)(at >> 8));
        } else {
          h.table.insert(h.table.end(), data.begin(), data.end());
        }
        lines += count;
      }
      // A zero count ends the channel for the frame.
      h.table.push_back(0);
      h.indirect_at = (u16)(kIndirectBase + indirect_used_);
      // Raised only once the channel is complete, since the entry addresses above add this
      // channel's own size separately. The next channel starts right after this data.
      indirect_used_ += (u32)h.indirect_data.size();
      scene_.hdma.push_back(h);
    }
  }

  void make_events() {
    const int count = rng_.range(1, focus(SceneFocus::MidFrame) ? 14 : 5);
    std::vector<int> lines;
    // Gaps of at least 3 lines keep events in ascending order, even when an early one is moved up
    // a line. The timer relies on this, as it is armed for one event at a time.
    int line = rng_.range(2, 20);
    for (int i = 0; i < count && line < 223; i++) {
      lines.push_back(line);
      line += rng_.range(3, 30);
    }
    for (int l : lines) {
      SceneEvent e;
      // Early in the line: one write landing before the first visible dot,
      // from an interrupt at the end of the line before. Otherwise up to
      // three writes inside H-blank after the line's last visible dot.
      const bool early = rng_.chance(40);
      e.line = early ? l - 1 : l;
      e.htime = early ? rng_.range(298, 304) : rng_.range(236, 246);
      // The budget counts register writes, because they must fit the short time before drawing
      // resumes. A colour costs 3, a pair 2 and a single byte 1.
      int budget = early ? 1 : 3;
      while (budget > 0) {
        const RegChoice c = pick_register(!early);
        if (c.kind == RegKind::Color) {
          // A colour needs its index and both halves, so it is not started unless all three fit.
          // Breaking here ends the event with the writes it already has.
          if (budget < 3) break;
          const u16 colour = (u16)(rng_.next() & 0x7FFF);
          e.writes.push_back({0x21, rng_.byte()});
          e.writes.push_back({0x22, (u8)colour});
          e.writes.push_back({0x22, (u8)(colour >> 8)});
          budget -= 3;
        } else if (c.kind == RegKind::Pair) {
          // An early event has room for one write, so a pair register receives a single byte.
          if (early) {
            e.writes.push_back({c.reg, rng_.byte()});
            budget -= 1;
            continue;
          }
          if (budget < 2) break;
          const std::vector<u8> v = values_for(c.reg, c.kind);
          e.writes.push_back({c.reg, v[0]});
          e.writes.push_back({c.reg, v[1]});
          budget -= 2;
        } else {
          e.writes.push_back({c.reg, byte_value(c.reg)});
          budget -= 1;
        }
      }
      // An early event whose first pick is a colour ends up with no writes and is dropped.
      if (!e.writes.empty()) scene_.events.push_back(e);
    }
  }

  void build_setup() {
    auto w = [&](u8 reg, u8 v) { scene_.setup.push_back({reg, v}); };
    // The sequence is stored in the order it will be replayed, at reset and again in the NMI
    // handler.
    for (u8 r : {0x01, 0x02, 0x03, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x1A})
      w(r, regs_[r]);
    for (int i = 0; i < 4; i++) {
      // BG1's scroll registers double as mode 7's: they get the mode-7 value
      // first, then the layer's own.
      w((u8)(0x0D + 2 * i), (u8)hofs_[i]);
      w((u8)(0x0D + 2 * i), (u8)(hofs_[i] >> 8));
      w((u8)(0x0E + 2 * i), (u8)vofs_[i]);
      w((u8)(0x0E + 2 * i), (u8)(vofs_[i] >> 8));
    }
    if (mode_ == 7) {
      // These share registers with BG1's scrolls, so coming after the loop makes the mode-7 values
      // the ones that stay.
      w(0x0D, (u8)m7hofs_);
      w(0x0D, (u8)(m7hofs_ >> 8));
      w(0x0E, (u8)m7vofs_);
      w(0x0E, (u8)(m7vofs_ >> 8));
    }
    for (int i = 0; i < 6; i++) {
      w((u8)(0x1B + i), (u8)m7_[i]);
      w((u8)(0x1B + i), (u8)(m7_[i] >> 8));
    }
    for (u8 r = 0x23; r <= 0x31; r++) w(r, regs_[r]);
    // The top three bits select the component and the low five carry its intensity. A colour of
    // 0x7C1F becomes 0x3F for red, 0x40 for green and 0x9F for blue.
    w(0x32, (u8)(0x20 | (coldata_ & 31)));
    w(0x32, (u8)(0x40 | ((coldata_ >> 5) & 31)));
    w(0x32, (u8)(0x80 | ((coldata_ >> 10) & 31)));
    w(0x33, regs_[0x33]);
    // Written last because its clear bit 7 ends forced blank, so the picture appears with the
    // other registers already set.
    w(0x00, regs_[0x00]);
  }

 public:
  // Start of the indirect data in the data bank. The direct tables grow from kTablesAt and must
  // end below this address.
  static constexpr u16 kIndirectBase = 0xC000;

 private:
  Rng rng_;
  Scene scene_;
  int mode_ = 0;
  // Indexed by the low byte of the register address. Scrolls, matrix and fixed colour live in the
  // fields below, because they take several writes.
  u8 regs_[0x34] = {};
  u16 hofs_[4] = {}, vofs_[4] = {};
  u16 m7_[6] = {};
  u16 m7hofs_ = 0, m7vofs_ = 0;
  u16 coldata_ = 0;
  u32 indirect_used_ = 0;
};

// A few 65816 instructions, emitted as bytes (native mode, 8-bit A and X
// unless stated).
class Asm {
 public:
  explicit Asm(u16 origin) : origin_(origin) {}
  // Address of the next byte to be emitted, used for handler addresses and branch distances.
  u16 here() const { return (u16)(origin_ + code_.size()); }
  void op(std::initializer_list<u8> b) { code_.insert(code_.end(), b); }
  void lda_imm(u8 v) { op({0xA9, v}); }
  void sta(u16 a) { op({0x8D, (u8)a, (u8)(a >> 8)}); }
  void lda_abs(u16 a) { op({0xAD, (u8)a, (u8)(a >> 8)}); }
  // A nonzero value goes through A and overwrites it, while zero leaves A alone. The length also
  // differs, 5 bytes against 3, so branch distances over such code must be measured.
  void store(u16 a, u8 v) {
    if (v == 0) {
      op({0x9C, (u8)a, (u8)(a >> 8)});  // STZ
    } else {
      lda_imm(v);
      sta(a);
    }
  }
  // General DMA on channel 7 from bank:addr, `size` bytes (0 = 65,536).
  void dma(u8 control, u8 target, u8 bank, u16 addr, u16 size) {
    // Fills in the channel's registers first. The write to $420B starts the transfer, and the CPU
    // is held until it ends.
    store(0x4370, control);
    store(0x4371, target);
    store(0x4372, (u8)addr);
    store(0x4373, (u8)(addr >> 8));
    store(0x4374, bank);
    store(0x4375, (u8)size);
    store(0x4376, (u8)(size >> 8));
    store(0x420B, 0x80);
  }
  // Takes an address in the program, not an offset, and it must lie in code already emitted.
  void patch8(u16 at, u8 v) { code_[at - origin_] = v; }
  void patch16(u16 at, u16 v) {
    code_[at - origin_] = (u8)v;
    code_[at - origin_ + 1] = (u8)(v >> 8);
  }
  const std::vector<u8> &bytes() const { return code_; }

 private:
  u16 origin_;
  std::vector<u8> code_;
};

constexpr u8 kVramBank1 = 0x01, kVramBank2 = 0x02, kDataBank = 0x03;
// Layout of the data bank: 512 palette bytes up to 0x81FF, 544 object bytes up to 0x841F, then the
// HDMA tables.
constexpr u16 kCgramAt = 0x8000, kOamAt = 0x8200, kTablesAt = 0x8500;

void emit_register_setup(Asm &a, const Scene &scene) {
  // Keeps the stored order, on which the write-twice registers depend.
  for (const SceneWrite &w : scene.setup) a.store((u16)(0x2100 | w.reg), w.value);
}

// Programs the timer for event `i` (or switches the timer interrupt off).
void emit_timer(Asm &a, const Scene &scene, size_t i) {
  // The index wraps, so the handler of the last event arms the first one again. The event list
  // must not be empty, as the modulo would divide by zero.
  const SceneEvent &e = scene.events[i % scene.events.size()];
  // Positions are split into low and high bytes: dot 298 is 0x12A, written as 0x2A and 0x01.
  a.store(0x4207, (u8)e.htime);
  a.store(0x4208, (u8)(e.htime >> 8));
  a.store(0x4209, (u8)e.line);
  a.store(0x420A, (u8)(e.line >> 8));
}

// Lets the NMI handler skip the palette transfer when nothing touches colours. For events only the
// data register counts, since setting the index alone changes no colour.
bool palette_changes(const Scene &scene) {
  for (const SceneHdma &h : scene.hdma)
    if (h.target == 0x21 || h.target == 0x22) return true;
  for (const SceneEvent &e : scene.events)
    for (const SceneWrite &w : e.writes)
      if (w.reg == 0x22) return true;
  return false;
}

}  // namespace

const char *scene_focus_name(SceneFocus f) {
  switch (f) {
    case SceneFocus::Still:
      return "still";
    case SceneFocus::Hdma:
      return "hdma";
    case SceneFocus::MidFrame:
      return "mid-frame";
    case SceneFocus::Sprites:
      return "sprites";
    case SceneFocus::Mosaic:
      return "mosaic";
    case SceneFocus::Mode7:
      return "mode7";
    case SceneFocus::ColorMath:
      return "colour-math";
    case SceneFocus::Windows:
      return "windows";
    case SceneFocus::HiRes:
      return "hi-res";
    default:
      return "?";
  }
}

std::string Scene::describe() const {
  u8 bgmode = 0, obsel = 0, mosaic = 0, setini = 0, cgwsel = 0, cgadsub = 0;
  // A register written more than once is reported with its last value, the one in force after the
  // setup.
  for (const SceneWrite &w : setup) {
    if (w.reg == 0x05) bgmode = w.value;
    if (w.reg == 0x01) obsel = w.value;
    if (w.reg == 0x06) mosaic = w.value;
    if (w.reg == 0x33) setini = w.value;
    if (w.reg == 0x30) cgwsel = w.value;
    if (w.reg == 0x31) cgadsub = w.value;
  }
  char line[200];
  snprintf(line, sizeof line,
           "seed %llu (%s): mode %d bgmode %02X obsel %02X mosaic %02X setini %02X cgwsel %02X "
           "cgadsub %02X, %zu HDMA channels, %zu timer events, brightness %d",
           (unsigned long long)seed, scene_focus_name(focus), bgmode & 7, bgmode, obsel, mosaic,
           setini, cgwsel, cgadsub, hdma.size(), events.size(), brightness);
  std::string text = line;
  for (const SceneHdma &h : hdma) {
    snprintf(line, sizeof line, "\n  HDMA %d: control %02X target $21%02X, %zu table bytes",
             h.channel, h.control, h.target, h.table.size());
    text += line;
  }
  for (const SceneEvent &e : events) {
    snprintf(line, sizeof line, "\n  event at line %d dot %d:", e.line, e.htime);
    text += line;
    for (const SceneWrite &w : e.writes) {
      snprintf(line, sizeof line, " $21%02X=%02X", w.reg, w.value);
      text += line;
    }
  }
  return text;
}

Scene scene_generate(u64 seed) {
  return Generator(seed).run();
}

namespace {

// Calls visit(byte) for every byte of the scene that goes to INIDISP.
template <typename Visit>
void for_each_inidisp_value(Scene &scene, Visit visit) {
  // Bytes are passed by reference from the scene itself, so a visitor may change them in place.
  for (SceneWrite &w : scene.setup)
    if (w.reg == 0x00) visit(w.value);
  for (SceneEvent &e : scene.events)
    for (SceneWrite &w : e.writes)
      if (w.reg == 0x00) visit(w.value);
  // Register offsets of the bytes of one HDMA unit, by transfer pattern.
  static const std::vector<u8> kPattern[8] = {{0},          {0, 1},       {0, 0}, {0, 0, 1, 1},
                                              {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0}, {0, 0, 1, 1}};
  for (SceneHdma &h : scene.hdma) {
    const std::vector<u8> &offsets = kPattern[h.control & 7];
    const bool indirect = (h.control & 0x40) != 0;
    // Walks the table as the hardware would, entry by entry up to the zero count. An entry that
    // claims more bytes than exist ends the walk for that channel.
    size_t at = 0;
    while (at < h.table.size() && h.table[at] != 0) {
      const u8 count = h.table[at++];
      // 0x85 means five units, one per line, while 0x05 means one unit held for five lines.
      const size_t units = (count & 0x80) ? (count & 0x7F) : 1;
      u8 *data;
      if (indirect) {
        if (at + 2 > h.table.size()) break;
        const u16 address = (u16)(h.table[at] | h.table[at + 1] << 8);
        at += 2;
        // Turns the bank address into an offset: 0xC010 with data at 0xC000 gives 16. An address
        // below the start wraps to a large number, for the size check to catch.
        const size_t from = (size_t)(u16)(address - h.indirect_at);
        if (from + units * offsets.size() > h.indirect_data.size()) break;
        data = &h.indirect_data[from];
      } else {
        if (at + units * offsets.size() > h.table.size()) break;
        data = &h.table[at];
        at += units * offsets.size();
      }
      for (size_t u = 0; u < units; u++)
        for (size_t i = 0; i < offsets.size(); i++)
          if ((u8)(h.target + offsets[i]) == 0x00) visit(data[u * offsets.size() + i]);
    }
  }
}

}  // namespace

bool scene_dims(const Scene &scene) {
  bool dims = false;
  // The visitor needs a scene it can modify, so a copy is walked even though nothing is changed.
  Scene copy = scene;
  for_each_inidisp_value(copy, [&](u8 &v) { dims = dims || (v & 0x0F) != 0x0F; });
  return dims;
}

Scene scene_undimmed(const Scene &scene) {
  Scene copy = scene;
  // Setting the low four bits raises the brightness and leaves the other bits as they were.
  for_each_inidisp_value(copy, [](u8 &v) { v |= 0x0F; });
  // The walk does not reach this field, so it is brought into line by hand.
  copy.brightness = 15;
  return copy;
}

namespace {

// Data: video memory, palette, object table, HDMA tables. Where each HDMA
// table lies.
std::vector<u16> put_scene_data(RomBuilder &rom, const Scene &scene) {
  // LoROM maps 32 KB of ROM per bank at 0x8000, so the 64 KB of video memory is split over two
  // banks, low byte of each word first.
  std::vector<u8> vram_bytes(0x10000);
  for (int i = 0; i < 0x8000; i++) {
    vram_bytes[2 * i] = (u8)scene.vram[i];
    vram_bytes[2 * i + 1] = (u8)(scene.vram[i] >> 8);
  }
  rom.bytes(kVramBank1 << 16 | 0x8000,
            std::vector<u8>(vram_bytes.begin(), vram_bytes.begin() + 0x8000));
  rom.bytes(kVramBank2 << 16 | 0x8000,
            std::vector<u8>(vram_bytes.begin() + 0x8000, vram_bytes.end()));
  std::vector<u8> cg;
  for (u16 c : scene.cgram) {
    cg.push_back((u8)c);
    cg.push_back((u8)(c >> 8));
  }
  rom.bytes(kDataBank << 16 | kCgramAt, cg);
  rom.bytes(kDataBank << 16 | kOamAt, scene.oam);
  // Addresses are collected in the order of scene.hdma, and emit_reset uses the same index for
  // both lists.
  std::vector<u16> table_at;
  u16 at = kTablesAt;
  for (const SceneHdma &h : scene.hdma) {
    table_at.push_back(at);
    rom.bytes(kDataBank << 16 | at, h.table);
    at = (u16)(at + h.table.size());
  }
  for (const SceneHdma &h : scene.hdma) {
    // The tables already contain absolute pointers into this data, so it must go exactly where the
    // scene says.
    if (!h.indirect_data.empty()) rom.bytes(kDataBank << 16 | h.indirect_at, h.indirect_data);
  }
  return table_at;
}

// Reset: native mode, stack, forced blank, memories by DMA, the HDMA
// channels and the scene's registers; then wait for interrupts.
void emit_reset(Asm &a, const Scene &scene, const std::vector<u16> &table_at) {
  // Exchanging a clear carry with the emulation flag switches the CPU to native mode. Interrupts
  // are masked until everything is ready.
  a.op({0x78, 0x18, 0xFB});        // SEI CLC XCE
  // X is made 16 bits wide for the stack address and narrowed again afterwards. The rest of the
  // code needs an 8-bit A, because its immediate loads carry a single operand byte.
  a.op({0xC2, 0x10});              // REP #$10
  a.op({0xA2, 0xFF, 0x1F, 0x9A});  // LDX #$1FFF TXS
  a.op({0xE2, 0x30});              // SEP #$30
  // Under forced blank the picture memories accept writes at any time, which the long transfers
  // below depend on.
  a.store(0x2100, 0x80);
  a.store(0x4200, 0x00);
  a.store(0x420C, 0x00);
  // The address advances after the high byte is written, matching DMA pattern 1, which alternates
  // between the two data registers.
  a.store(0x2115, 0x80);
  a.store(0x2116, 0x00);
  a.store(0x2117, 0x00);
  a.dma(0x01, 0x18, kVramBank1, 0x8000, 0x8000);
  // Each transfer is 0x4000 words, so this one continues at word 0x4000 without setting the
  // address again.
  a.dma(0x01, 0x18, kVramBank2, 0x8000, 0x8000);
  a.store(0x2121, 0x00);
  a.dma(0x00, 0x22, kDataBank, kCgramAt, 512);
  a.store(0x2102, 0x00);
  a.store(0x2103, 0x00);
  a.dma(0x00, 0x04, kDataBank, kOamAt, 544);
  u8 hdmaen = 0;
  for (size_t i = 0; i < scene.hdma.size(); i++) {
    const SceneHdma &h = scene.hdma[i];
    // Each channel has a block of 16 registers: channel 2 starts at 0x4320.
    const u16 base = (u16)(0x4300 + h.channel * 0x10);
    a.store(base + 0, h.control);
    a.store(base + 1, h.target);
    a.store(base + 2, (u8)table_at[i]);
    a.store(base + 3, (u8)(table_at[i] >> 8));
    a.store(base + 4, kDataBank);
    // The bank for indirect data is set for direct channels too, which do not read it.
    a.store(base + 7, kDataBank);
    hdmaen |= (u8)(1 << h.channel);
  }
  // Comes after the transfers because its last write turns the display on.
  emit_register_setup(a, scene);
  // Selects the first event for the IRQ handler.
  a.store(0x0000, 0);
  // Work RAM is not cleared at power-on on every emulator.
  a.store(kSceneFieldAt, 0);
  a.store(kSceneFramesAt, 0);
  if (!scene.events.empty()) emit_timer(a, scene, 0);
  // Reading these two registers clears any pending NMI and timer flags before interrupts are
  // enabled.
  a.lda_abs(0x4210);
  a.lda_abs(0x4211);
  a.store(0x420C, hdmaen);
  // 0x80 enables the NMI alone. 0xB0 adds the timer with both the horizontal and vertical match,
  // so it fires at one dot of one line.
  a.store(0x4200, scene.events.empty() ? 0x80 : 0xB0);
  a.op({0x58});  // CLI
  const u16 loop = a.here();
  a.op({0xCB, 0x80, (u8)(loop - (a.here() + 2))});  // WAI BRA loop
}

// NMI: put the scene's registers and palette back for the next frame. Its
// address.
u16 emit_nmi(Asm &a, const Scene &scene) {
  const u16 nmi = a.here();
  // The handler sets 8-bit registers itself and saves neither A nor X, since the idle loop it
  // interrupts uses neither.
  a.op({0xE2, 0x30});
  a.lda_abs(0x4210);
  // STAT78 of the frame just shown (its field bit) and a count of frames, for
  // the test to check that both machines show the same field.
  a.lda_abs(0x213F);
  a.sta(kSceneFieldAt);
  // An 8-bit count, so it wraps from 255 to 0.
  a.op({0xEE, (u8)kSceneFramesAt, (u8)(kSceneFramesAt >> 8)});  // INC abs
  for (const SceneWrite &w : scene.vblank_writes) {
    a.lda_imm(w.value);
    a.sta((u16)(0x2100 | w.reg));
  }
  if (palette_changes(scene)) {
    a.store(0x2121, 0x00);
    // Undoes palette changes made during the frame. Without such changes the colours loaded at
    // reset are still in place.
    a.dma(0x00, 0x22, kDataBank, kCgramAt, 512);
  }
  emit_register_setup(a, scene);
  // Puts the event index back to the start along with the timer below, so both agree whatever
  // happened in the frame.
  a.store(0x0000, 0);
  if (!scene.events.empty()) emit_timer(a, scene, 0);
  if (scene.field_backdrop.size() == 2) {
    // The next frame is of the other field: its backdrop names it.
    a.store(0x2121, 0x00);
    a.lda_abs(kSceneFieldAt);
    const u16 bmi = a.here();
    // Bit 7 of the stored status is the field, and the load above copied it to the negative flag.
    // If field 1 was just shown, the branch goes to the colour for field 0. The distance is filled
    // in later.
    a.op({0x30, 0x00});  // BMI: the frame just shown was of field 1
    a.store(0x2122, (u8)scene.field_backdrop[1]);
    a.store(0x2122, (u8)(scene.field_backdrop[1] >> 8));
    const u16 bra = a.here();
    a.op({0x80, 0x00});
    // Distances count from the end of the two-byte branch. With two nonzero bytes the skipped code
    // is 10 bytes of stores plus the 2-byte jump, so the value is 12.
    a.patch8((u16)(bmi + 1), (u8)(a.here() - (bmi + 2)));
    a.store(0x2122, (u8)scene.field_backdrop[0]);
    a.store(0x2122, (u8)(scene.field_backdrop[0] >> 8));
    a.patch8((u16)(bra + 1), (u8)(a.here() - (bra + 2)));
  }
  a.op({0x40});  // RTI
  return nmi;
}

// IRQ: jump to the handler of the next event, which makes its writes,
// programs the timer for the one after and acknowledges. Its address.
u16 emit_irq(Asm &a, const Scene &scene) {
  const u16 irq = a.here();
  a.op({0xE2, 0x30});
  // X holds twice the event number, because table entries are two bytes wide.
  a.op({0xA6, 0x00});  // LDX $00
  const u16 jmp_at = a.here();
  // The table follows the handlers, so its address is not known yet and is patched in below.
  a.op({0x7C, 0x00, 0x00});  // JMP (table,X)
  std::vector<u16> handlers;
  for (size_t i = 0; i < scene.events.size(); i++) {
    handlers.push_back(a.here());
    for (const SceneWrite &w : scene.events[i].writes) {
      // Uses load and store for zero as well, so each write takes the same time and its position
      // on the line does not depend on the value.
      a.lda_imm(w.value);
      a.sta((u16)(0x2100 | w.reg));
    }
    emit_timer(a, scene, i + 1);
    // With three events the handlers store 2, 4 and 0. The doubled index must fit a byte, which
    // allows at most 128 events.
    a.store(0x0000, (u8)(((i + 1) % scene.events.size()) * 2));
    // Reading this register acknowledges the timer. Otherwise the interrupt would fire again
    // straight after the return.
    a.lda_abs(0x4211);
    a.op({0x40});
  }
  // Without events the timer is not enabled, but the jump table still gets one valid entry that
  // acknowledges and returns.
  if (handlers.empty()) {
    handlers.push_back(a.here());
    a.lda_abs(0x4211);
    a.op({0x40});
  }
  const u16 table = a.here();
  a.patch16((u16)(jmp_at + 1), table);
  for (u16 h : handlers) a.op({(u8)h, (u8)(h >> 8)});
  return irq;
}

}  // namespace

std::vector<u8> scene_build_rom(const Scene &scene) {
  // 128 KB makes four 32 KB banks: code in bank 0, video memory in 1 and 2, the remaining data in
  // 3.
  RomBuilder rom(RomMap::LoRom, 0x20000);
  rom.title("TWK SCENE");
  const std::vector<u16> table_at = put_scene_data(rom, scene);

  // The origin must match the address where the code is placed and the reset vector below, and the
  // reset code has to be emitted first.
  Asm a(0x8000);
  emit_reset(a, scene, table_at);
  const u16 nmi = emit_nmi(a, scene);
  const u16 irq = emit_irq(a, scene);

  rom.bytes(0x008000, a.bytes());
  rom.reset_vector(0x8000).nmi_vector(nmi).irq_vector(irq);
  return rom.build();
}
