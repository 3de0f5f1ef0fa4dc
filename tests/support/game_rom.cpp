#include "tests/support/game_rom.h"

#include <cstdio>

#include "game/compiled_program.h"
#include "base/crc32.h"
#include "base/rom_identity.h"
#include "base/sha256.h"
#include "tests/support/rom_builder.h"

namespace {

constexpr u16 kReset = 0xFC00;
constexpr u16 kNmi = 0xFD00;
constexpr u16 kIrq = 0xFD80;
constexpr u32 kTileData = 0x80F800;  // one 2bpp tile, 16 bytes
constexpr u32 kPalette = 0x80F810;   // four colours, 8 bytes

// Stores an 8-bit value in a PPU register: LDA #v; STA $21xx (m = 1).
void reg8(std::vector<u8> &c, u16 reg, u8 v) {
  c.insert(c.end(), {0xA9, v, 0x8D, u8(reg), u8(reg >> 8)});
}

std::vector<u8> reset_code() {
  std::vector<u8> c = {
      0x78,              // SEI
      0x18, 0xFB,        // CLC; XCE: native mode
      0xC2, 0x30,        // REP #$30
      0xA2, 0xFF, 0x1F,  // LDX #$1FFF
      0x9A,              // TXS
      0xA9, 0x00, 0x00,  // LDA #$0000
      0x5B,              // TCD
      0xE2, 0x20,        // SEP #$20 (m = 1, x = 0)
      0xA9, 0x00,        // LDA #$00
      0x48, 0xAB,        // PHA; PLB: data bank 0
  };
  reg8(c, 0x2100, 0x8F);  // forced blank
  reg8(c, 0x2105, 0x00);  // mode 0
  reg8(c, 0x2107, 0x04);  // BG1 map at word $0400, 32 x 32
  reg8(c, 0x210B, 0x00);  // BG1 tiles at word 0
  reg8(c, 0x212C, 0x01);  // BG1 on the main screen
  reg8(c, 0x2115, 0x80);  // VRAM word writes, step 1
  // Tile 1 from ROM: 8 words at VRAM word $0008 (2bpp tiles are 8 words).
  reg8(c, 0x2116, 0x08);
  reg8(c, 0x2117, 0x00);
  c.insert(c.end(), {0xA2, 0x00, 0x00});  // LDX #0
  const u16 tile = u16(kTileData);
  c.insert(c.end(), {0xBF, u8(tile), u8(tile >> 8), 0x80,  // loop: LDA $80:tile,X
                     0x8D, 0x18,     0x21,                 // STA $2118
                     0xE8,                                 // INX
                     0xBF, u8(tile), u8(tile >> 8), 0x80,  // LDA $80:tile,X
                     0x8D, 0x19,     0x21,                 // STA $2119
                     0xE8,                                 // INX
                     0xE0, 0x10,     0x00,                 // CPX #16
                     0xD0, 0xEB});                         // BNE loop
  // The map: every other entry tile 1, a checkerboard across the layer.
  reg8(c, 0x2116, 0x00);
  reg8(c, 0x2117, 0x04);
  c.insert(c.end(), {0xA2, 0x00, 0x00,  // LDX #0
                     0x8A,              // loop: TXA
                     0x29, 0x01,        // AND #1
                     0x8D, 0x18, 0x21,  // STA $2118
                     0x9C, 0x19, 0x21,  // STZ $2119
                     0xE8,              // INX
                     0xE0, 0x00, 0x04,  // CPX #$0400
                     0xD0, 0xF1});      // BNE loop
  // Palette: four colours from ROM.
  reg8(c, 0x2121, 0x00);
  const u16 pal = u16(kPalette);
  c.insert(c.end(), {0xA2, 0x00, 0x00, 0xBF, u8(pal), u8(pal >> 8), 0x80, 0x8D, 0x22, 0x21, 0xE8,
                     0xE0, 0x08, 0x00, 0xD0, 0xF3});
  reg8(c, 0x2100, 0x0F);            // display on, full brightness
  reg8(c, 0x4200, 0x81);            // NMI and automatic pad reading
  c.insert(c.end(), {0x58,          // CLI
                     0xCB,          // idle: WAI
                     0x80, 0xFD});  // BRA idle
  return c;
}

std::vector<u8> nmi_code() {
  const u16 counter = u16(kGameRomFrameCounter);
  return {
      0xC2, 0x30,  // REP #$30
      0x48, 0xDA,        0x5A,
      0x8B,        // PHA; PHX; PHY; PHB
      0xE2, 0x20,  // SEP #$20
      0xA9, 0x00,        0x48,
      0xAB,                                 // LDA #0; PHA; PLB
      0xAD, 0x10,        0x42,              // LDA $4210: acknowledge
      0xEE, u8(counter), u8(counter >> 8),  // INC counter
      0x9C, 0x21,        0x21,              // STZ $2121: colour 0, the backdrop
      0xAD, u8(counter), u8(counter >> 8),  // LDA counter
      0x8D, 0x22,        0x21,              // STA $2122: it follows the count
      0x9C, 0x22,        0x21,              // STZ $2122
      0xA9, 0x7E,        0x48,
      0xAB,        // LDA #$7E; PHA; PLB: work RAM
      0xC2, 0x30,  // REP #$30
      0x22, 0x23,        0x88,
      0x80,  // JSL $80:8823 (compiled)
      0x22, 0x81,        0xDF,
      0x80,        // JSL $80:DF81 (compiled)
      0xC2, 0x30,  // REP #$30
      0xAB, 0x7A,        0xFA,
      0x68,  // PLB; PLY; PLX; PLA
      0x40,  // RTI
  };
}

std::string hex_digest(const std::vector<u8> &image) {
  u8 d[32];
  sha256_compute(image.data(), image.size(), d);
  char hex[65];
  hex_lower(d, 32, hex);
  return hex;
}

}  // namespace

std::vector<u8> build_game_rom() {
  RomBuilder b(RomMap::LoRom, 0x100000);
  b.title("TUMBLEWICK SYNTHETIC").reset_vector(kReset).nmi_vector(kNmi).irq_vector(kIrq);
  u32 count = 0;
  const ProgramSourceRange *ranges = program_v2_source_ranges(&count);
  for (u32 i = 0; i < count; i++)
    b.bytes(ranges[i].addr24, std::vector<u8>(ranges[i].bytes, ranges[i].bytes + ranges[i].size));
  // Each body's hand-over: the return its caller expects.
  for (u32 i = 0; i < count; i++) {
    const u32 end = ranges[i].addr24 + ranges[i].size;
    const bool jsr = ranges[i].addr24 == 0x808D89 || ranges[i].addr24 == 0x808DB9 ||
                     ranges[i].addr24 == 0x808ED8;
    b.bytes(end, {u8(jsr ? 0x60 : 0x6B)});
  }
  b.bytes(0x808C12, {0x6B});
  b.bytes(0x81A045, {0x6B});
  b.bytes(0x80AA28, {0xA9, 0x34, 0xEA, 0x6B});
  b.bytes(0x800000 | kReset, reset_code());
  b.bytes(0x800000 | kNmi, nmi_code());
  b.bytes(0x800000 | kIrq, {0x40});  // RTI
  b.bytes(kTileData, {0xFF, 0x00, 0x81, 0x7E, 0x81, 0x7E, 0x81, 0x7E, 0x81, 0x7E, 0x81, 0x7E, 0x81,
                      0x7E, 0xFF, 0xFF});
  b.bytes(kPalette, {0x00, 0x28, 0xFF, 0x03, 0x1F, 0x7C, 0xFF, 0x7F});
  return b.build();
}

std::string game_rom_sha256() {
  return hex_digest(build_game_rom());
}

std::string game_rom_crc32() {
  const std::vector<u8> image = build_game_rom();
  char text[9];
  snprintf(text, sizeof text, "%08x", crc32_compute(image.data(), image.size()));
  return text;
}
