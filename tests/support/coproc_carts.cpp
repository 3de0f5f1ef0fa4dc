// Synthetic coprocessor cartridges for machine tests and benchmarks.
#include "tests/support/coproc_carts.h"

#include <iterator>

#include "coprocessors/dsp1.h"
#include "tests/support/rom_builder.h"
#include "tests/support/sdd1_encoder.h"

// S-CPU: start a GSU job at $8800 and wait for it, over and over, keeping
// its R0 and a count in work RAM. GSU: 20,000 rounds of INC R0 and PLOT,
// more than a frame's time.
std::vector<u8> superfx_busy_cart() {
  RomBuilder b(RomMap::LoRom, 0x8000);
  b.title("TWK SUPER FX").chipset(0x15).ram_size(5).reset_vector(0x8000);
  b.bytes(0x008000, {0x78,                          // SEI
                     0xA9, 0x80, 0x8D, 0x37, 0x30,  // CFGR: IRQ masked
                     0xA9, 0x01, 0x8D, 0x3A, 0x30,  // SCMR: 4 bpp
                     0xEA, 0xEA, 0xEA, 0xEA, 0xEA});
  b.bytes(0x008010, {0xA9, 0x00, 0x8D, 0x1E, 0x30,  // R15 = $8800, GO
                     0xA9, 0x88, 0x8D, 0x1F, 0x30, 0xAD,
                     0x30, 0x30, 0x29, 0x20, 0xD0, 0xF9,  // wait for GO to clear
                     0xAD, 0x00, 0x30, 0x8D, 0x00, 0x02,  // R0 low to $0200
                     0xEE, 0x01, 0x02,                    // INC $0201
                     0x80, 0xE4});
  b.bytes(0x008800, {0xFC, 0x20, 0x4E,  // IWT R12,#20000
                     0xFD, 0x0B, 0x88,  // IWT R13,#$880B
                     0xA2, 0x20,        // IBT R2,#32
                     0xA0, 0x07,        // IBT R0,#7
                     0x4E,              // COLOR
                     0xD0, 0x4C, 0x3C,  // loop: INC R0; PLOT; LOOP
                     0x01, 0x00, 0x01});
  return b.build();
}

// S-CPU: start the Cx4 at PB 4 and wait for it to halt, over and over. Cx4:
// count A up to $10000 (six cycles a round, more than a frame), keep it in
// general register 0 and halt.
std::vector<u8> cx4_busy_cart() {
  RomBuilder b(RomMap::LoRom, 0x8000);
  b.title("TWK CX4").chipset(0xF3).maker(0x33).subtype(0x10).reset_vector(0x8000);
  b.bytes(0x008000, {0x78, 0xA9, 0x01, 0x8D, 0x51, 0x7F,  // SEI; no Cx4 interrupt
                     0x9C, 0x49, 0x7F, 0xA9, 0x80, 0x8D, 0x4A, 0x7F, 0x9C, 0x4B, 0x7F,  // base
                     0xA9, 0x04, 0x8D, 0x4D, 0x7F, 0x9C, 0x4E, 0x7F,  // cache PB 4
                     0x9C, 0x4F, 0x7F,                                // loop: start at PC 0
                     0xAD, 0x5E, 0x7F, 0x29, 0x40, 0xD0, 0xF9,        // wait while running
                     0xAD, 0x80, 0x7F, 0x8D, 0x00, 0x02,              // gpr0 low to $0200
                     0xEE, 0x01, 0x02, 0x80, 0xEB});
  const u16 program[] = {0x6400, 0x8401, 0x485C, 0x0C05, 0x0801, 0xE060, 0xFC00};
  std::vector<u8> bytes;
  for (u16 w : program) bytes.push_back(u8(w)), bytes.push_back(u8(w >> 8));
  b.bytes(0x008800, bytes);
  return b.build();
}

// S-CPU: hand the DSP-1 a word, wait for its answer and hand that back, over
// and over; the firmware adds one each time.
std::vector<u8> dsp1_busy_cart() {
  RomBuilder b(RomMap::LoRom, 0x8000);
  b.title("TWK DSP1").chipset(0x03).reset_vector(0x8000);
  b.bytes(0x008000,
          {0x78,                                                              // SEI
           0xAD, 0x00, 0x70, 0x10, 0xFB,                                      // loop: wait for RQM
           0xAD, 0x00, 0x02, 0x8D, 0x00, 0x60,                                // write the word
           0xAD, 0x01, 0x02, 0x8D, 0x00, 0x60, 0xAD, 0x00, 0x70, 0x10, 0xFB,  // wait for the answer
           0xAD, 0x00, 0x60, 0x8D, 0x00, 0x02,                                // read it back
           0xAD, 0x00, 0x60, 0x8D, 0x01, 0x02, 0xEE, 0x02, 0x02, 0x80, 0xD9});
  return b.build();
}

// DSP-1 firmware that waits for a word, adds one and hands it back, as an
// 8,192-byte image (little-endian words).
std::vector<u8> dsp1_echo_firmware() {
  const u32 jrqm = 2u << 22 | 0x0BEu << 13, jmp = 2u << 22 | 0x100u << 13;
  const u32 words[] = {jrqm | 0 << 2, 0x000080, jrqm | 2 << 2, 0x000091,
                       0x090000,      0x000016, jrqm | 6 << 2, jmp | 1 << 2};
  std::vector<u8> img(DSP1_FIRMWARE_BYTES, 0);
  for (size_t i = 0; i < std::size(words); i++) {
    img[3 * i] = u8(words[i]);
    img[3 * i + 1] = u8(words[i] >> 8);
    img[3 * i + 2] = u8(words[i] >> 16);
  }
  return img;
}

std::vector<u8> sa1_busy_cart() {
  RomBuilder b(RomMap::LoRom, 0x80000);
  b.fill_pattern().title("TWK SA-1").map_mode(0x23).chipset(0x35).ram_size(5);
  b.bytes(0x008000, {0x78, 0x18, 0xFB, 0xC2, 0x10, 0xE2, 0x20,  // SEI CLC XCE REP SEP
                     0xA9, 0x00, 0x8D, 0x03, 0x22,              // CRV = $9000
                     0xA9, 0x90, 0x8D, 0x04, 0x22,              //
                     0xA9, 0xFF, 0x8D, 0x29, 0x22,              // SIWP
                     0xA9, 0x80, 0x8D, 0x26, 0x22,              // SBWE
                     0x9C, 0x00, 0x22,                          // CCNT: start
                     0xAD, 0x10, 0x30, 0x8D, 0x00, 0x02,        // loop: LDA $3010; STA $0200
                     0xEE, 0x01, 0x02, 0x80, 0xF5});            // INC $0201; BRA loop
  // clang-format off
  b.bytes(0x009000, {
      0x18, 0xFB,                    // CLC; XCE
      0xA9, 0xFF, 0x8D, 0x2A, 0x22,  // CIWP
      0xC2, 0x30,                    // REP #$30
      0xA9, 0x00, 0xA0, 0x85, 0x20,  // ($20) -> $A000 (ROM)
      0xA9, 0x00, 0x10, 0x85, 0x24,  // [$24] -> $40:1000 (BW-RAM)
      0xA9, 0x40, 0x00, 0x85, 0x26,
      // outer ($9018):
      0xA2, 0x00, 0x00,              // LDX #$0000
      // loop ($901B):
      0xBD, 0x00, 0x01,              // LDA $0100,X
      0x69, 0x34, 0x12,              // ADC #$1234
      0x9D, 0x00, 0x04,              // STA $0400,X
      0xE2, 0x20,                    // SEP #$20
      0xA5, 0x10, 0x1A, 0x85, 0x10,  // LDA $10; INC A; STA $10
      0xC2, 0x20,                    // REP #$20
      0x20, 0x40, 0x90,              // JSR $9040
      0xE8, 0xE8,                    // INX; INX
      0xE0, 0x00, 0x02,              // CPX #$0200
      0xD0, 0xE4,                    // BNE loop
      0x4C, 0x18, 0x90});            // JMP outer
  b.bytes(0x009040, {
      0xB2, 0x20,                    // LDA ($20)
      0x0A, 0x48, 0x68,              // ASL; PHA; PLA
      0xEE, 0x00, 0x06,              // INC $0600
      0xA8,                          // TAY
      0xB7, 0x24,                    // LDA [$24],Y
      0x29, 0xFF, 0x00,              // AND #$00FF
      0xF0, 0x01, 0xEA,              // BEQ +1; NOP
      0x60});                        // RTS
  // clang-format on
  return b.build();
}

namespace {

constexpr u32 SDD1_STREAMS = 0x10000;  // ROM offset of stream 0: $C1:0000
constexpr u32 SDD1_BLOCK = 0x800;
const u8 kSdd1Headers[4] = {0x00, 0x50, 0xA0, 0xF0};

u32 lorom_address(u32 file_offset) {
  return (file_offset >> 15) << 16 | 0x8000 | (file_offset & 0x7FFF);
}

}  // namespace

std::vector<u8> sdd1_busy_cart_block(int k) {
  std::vector<u8> v(SDD1_BLOCK);
  for (u32 i = 0; i < SDD1_BLOCK; i++) {
    switch (k & 3) {
      case 0:
        v[i] = u8((i / 2) % 8 < 4 ? 0x3C : 0xC3);
        break;
      case 1:
        v[i] = (i % 29 == 0) ? u8(i) : 0;
        break;
      case 2:
        v[i] = u8(i * 37 ^ (i >> 3));
        break;
      default:
        v[i] = u8((i * 2654435761u) >> 13);
        break;
    }
  }
  return v;
}

std::vector<u8> sdd1_busy_cart() {
  RomBuilder b(RomMap::LoRom, 0x200000);
  b.fill_pattern().title("TWK SDD1").chipset(0x43).maker(0x33).nmi_vector(0x8200);
  b.bytes(0x008000, {0x78, 0x18, 0xFB, 0xC2, 0x10, 0xE2, 0x20,  // SEI CLC XCE REP SEP
                     0xA2, 0xFF, 0x1F, 0x9A,                    // LDX #$1FFF; TXS
                     0xA9, 0x80, 0x8D, 0x00, 0x21,              // force blank
                     0xA9, 0x80, 0x8D, 0x15, 0x21,              // VMAIN: step after $2119
                     0xAF, 0x10, 0x00, 0xC0, 0x8D, 0x00, 0x01,  // LDA $C00010; STA $0100
                     0xA9, 0x01, 0x8D, 0x04, 0x48,              // $4804 = 1
                     0xAF, 0x10, 0x00, 0xC0, 0x8D, 0x01, 0x01,  // LDA $C00010; STA $0101
                     0xA9, 0x81, 0x8D, 0x05, 0x48,              // $4805 = $81
                     0xAF, 0x00, 0x80, 0x20, 0x8D, 0x02, 0x01,  // LDA $208000; STA $0102
                     0xA9, 0x01, 0x8D, 0x05, 0x48,              // $4805 = 1
                     0xAF, 0x00, 0x80, 0x20, 0x8D, 0x03, 0x01,  // LDA $208000; STA $0103
                     0xA2, 0x00, 0x70, 0x8E, 0x16, 0x21,        // VRAM address $7000
                     0xA9, 0x01, 0x8D, 0x10, 0x43,              // ch1: mode 1
                     0xA9, 0x18, 0x8D, 0x11, 0x43,              //      to $2118
                     0xA2, 0x00, 0x00, 0x8E, 0x12, 0x43,        //      from $C2:0000
                     0xA9, 0xC2, 0x8D, 0x14, 0x43,              //
                     0xA2, 0x00, 0x01, 0x8E, 0x15, 0x43,        //      256 bytes
                     0xA9, 0x02, 0x8D, 0x00, 0x48,              // $4800 = 2
                     0xA9, 0x00, 0x8D, 0x01, 0x48,              // $4801 = 0
                     0xA9, 0x02, 0x8D, 0x0B, 0x42,              // MDMAEN ch1
                     0xA9, 0x00, 0x8D, 0x04, 0x48,              // $4804 = 0
                     0xA9, 0x80, 0x8D, 0x00, 0x42,              // NMI on
                     0xCB, 0x80, 0xFD});                        // WAI; BRA
  // The handler sets the port it writes through itself: a snapshot does not
  // carry the picture unit's port state.
  b.bytes(0x008200, {0xA9, 0x80,
                     0x8D, 0x15,
                     0x21,  // VMAIN
                     0xAD, 0x00,
                     0x02, 0x29,
                     0x03,  // LDA $0200; AND #3
                     0x0A, 0x0A,
                     0x8D, 0x17,
                     0x21,  // ASL ASL; STA $2117
                     0x9C, 0x16,
                     0x21,  // STZ $2116
                     0x0A, 0x0A,
                     0x0A, 0x0A,  // ASL x4
                     0x8D, 0x03,
                     0x43, 0x9C,
                     0x02, 0x43,  // source $C1:kk00
                     0xA9, 0x01,
                     0x8D, 0x00,
                     0x43,  // ch0: mode 1
                     0xA9, 0x18,
                     0x8D, 0x01,
                     0x43,  //      to $2118
                     0xA9, u8(0xC0 | SDD1_STREAMS >> 16),
                     0x8D, 0x04,
                     0x43, 0xA2,
                     0x00, 0x08,
                     0x8E, 0x05,
                     0x43,  //      2,048 bytes
                     0xA9, 0x01,
                     0x8D, 0x00,
                     0x48,  // $4800 = 1
                     0x8D, 0x01,
                     0x48,  // $4801 = 1
                     0x8D, 0x0B,
                     0x42,  // MDMAEN ch0
                     0xEE, 0x00,
                     0x02,  // INC $0200
                     0xAD, 0x10,
                     0x42, 0x40});  // LDA $4210; RTI
  for (int k = 0; k < 4; k++)
    b.bytes(lorom_address(SDD1_STREAMS + u32(k) * 0x4000),
            sdd1_test::encode(sdd1_busy_cart_block(k), kSdd1Headers[k]));
  return b.build();
}
