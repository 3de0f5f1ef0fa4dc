// Synthetic coprocessor cartridges for machine tests and benchmarks.
#include "tests/support/coproc_carts.h"

#include <iterator>

#include "coprocessors/dsp1.h"
#include "tests/support/rom_builder.h"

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
