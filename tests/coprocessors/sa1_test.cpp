// The SA-1 on its own record: memory maps and protection from both sides,
// the arithmetic unit and DMA against independent computation, character
// conversion against a planar encoder written here, the timer against a
// tick-by-tick model, interrupt routing between the two processors, the
// program-address observer and the snapshot block.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/state_stream.h"
#include "coprocessors/sa1.h"
#include "interp816/interp816.h"

namespace {

constexpr u32 ROM_SIZE = 0x400000;  // 4 MiB: every ROM block of the groups below
constexpr u32 BWRAM_SIZE = 0x40000;

// Byte at a ROM offset of the fixture image: differs in every 1 MiB block.
u8 rom_pattern(u32 off) {
  return u8((off * 7) ^ (off >> 8) ^ (off >> 20) * 0x35);
}

// I-RAM addresses (SA-1 view $0000-$07FF) the test programs use.
constexpr u16 COUNT_NMI = 0x0010;
constexpr u16 COUNT_IRQ = 0x0011;

class Sa1Test : public ::testing::Test {
 protected:
  std::vector<u8> rom = std::vector<u8>(ROM_SIZE);
  std::vector<u8> bwram = std::vector<u8>(BWRAM_SIZE);
  Sa1 *sa1 = nullptr;

  void SetUp() override {
    for (u32 i = 0; i < ROM_SIZE; i++) rom[i] = rom_pattern(i);
    sa1 = sa1_create(rom.data(), ROM_SIZE, bwram.data(), BWRAM_SIZE);
    ASSERT_NE(sa1, nullptr);
  }
  void TearDown() override { sa1_destroy(sa1); }

  // Places code at a bank-$00 address of the SA-1's default mapping (ROM
  // block 0).
  void code(u16 addr, std::initializer_list<u8> bytes) {
    u32 off = addr & 0x7FFF;
    for (u8 b : bytes) rom[off++] = b;
  }
  void cpu_w(u32 addr24, u8 v) { sa1_cpu_write(sa1, u8(addr24 >> 16), u16(addr24), v); }
  u8 cpu_r(u32 addr24, u8 open_bus = 0x5A) {
    return sa1_cpu_read(sa1, u8(addr24 >> 16), u16(addr24), open_bus);
  }
  void sa1_w(u32 addr24, u8 v) { sa1_bus_write(sa1, addr24, v); }
  u8 sa1_r(u32 addr24) { return sa1_bus_read(sa1, addr24); }
  void run(u64 clocks) { sa1_sync(sa1, sa1->clock + clocks); }

  // Starts the SA-1 at `pc` (CRV) through CCNT.
  void start(u16 pc) {
    cpu_w(0x2203, u8(pc));
    cpu_w(0x2204, u8(pc >> 8));
    cpu_w(0x2200, 0x00);
  }
  // The standard prologue at $8000: native mode, I-RAM writable, CIE from
  // `cie`, interrupts on, then an idle loop. Handlers: NMI at $9000 counts in
  // COUNT_NMI (and clears its flag when `nmi_clears`), IRQ at $9100 counts in
  // COUNT_IRQ and clears every IRQ flag.
  void standard_program(u8 cie, bool nmi_clears) {
    code(0x8000, {0x18, 0xFB,                    // CLC; XCE
                  0xA9, 0xFF, 0x8D, 0x2A, 0x22,  // LDA #$FF; STA $222A (CIWP)
                  0xA9, cie, 0x8D, 0x0A, 0x22,   // LDA #cie; STA $220A (CIE)
                  0x58,                          // CLI
                  0x80, 0xFE});                  // BRA *
    if (nmi_clears)
      code(0x9000, {0xEE, u8(COUNT_NMI), 0x00,     // INC COUNT_NMI
                    0xA9, 0x10, 0x8D, 0x0B, 0x22,  // LDA #$10; STA $220B (CIC NMI)
                    0x40});                        // RTI
    else
      code(0x9000, {0xEE, u8(COUNT_NMI), 0x00, 0x40});
    code(0x9100, {0xEE, u8(COUNT_IRQ), 0x00,     // INC COUNT_IRQ
                  0xA9, 0xE0, 0x8D, 0x0B, 0x22,  // LDA #$E0; STA $220B
                  0x40});                        // RTI
    cpu_w(0x2205, 0x00);                         // CNV = $9000
    cpu_w(0x2206, 0x90);
    cpu_w(0x2207, 0x00);  // CIV = $9100
    cpu_w(0x2208, 0x91);
  }

  std::vector<u8> save_block() {
    StateStream m = state_stream_memory(nullptr, 0, true);
    sa1_saveload(sa1, &m);
    std::vector<u8> out(m.position);
    StateStream s = state_stream_memory(out.data(), out.size(), true);
    sa1_saveload(sa1, &s);
    EXPECT_FALSE(s.failed);
    return out;
  }
  void load_block(Sa1 *into, std::vector<u8> bytes) {
    StateStream s = state_stream_memory(bytes.data(), bytes.size(), false);
    sa1_saveload(into, &s);
    EXPECT_FALSE(s.failed);
    EXPECT_EQ(s.position, bytes.size());
  }
};

// ---------------------------------------------------------------------------
// Life cycle, clock and start.

TEST_F(Sa1Test, ResetStateAndHaltedClock) {
  EXPECT_EQ(sa1->r.resb, 1);
  EXPECT_EQ(sa1->r.bwpa, 15);
  EXPECT_EQ(sa1->r.vbd_len, 16);
  EXPECT_EQ(sa1->open_bus, 0xFF);
  for (int g = 0; g < 4; g++) EXPECT_EQ(sa1->r.bank_block[g], g);
  EXPECT_EQ(sa1->core->brk_hook_enabled, 0);

  // A target at or below the clock does nothing; a halted chip only moves its
  // clock and timer, two master clocks a step.
  sa1_sync(sa1, 0);
  EXPECT_EQ(sa1->clock, 0u);
  sa1_sync(sa1, 1001);
  EXPECT_EQ(sa1->clock, 1002u);
  EXPECT_EQ(sa1->h_counter, 1002u);
  EXPECT_EQ(sa1->instructions, 0u);
  sa1_sync(sa1, 500);
  EXPECT_EQ(sa1->clock, 1002u);
}

TEST_F(Sa1Test, StartBeginsAtCrvAndClosesIram) {
  // $FFFC of bank 0 points elsewhere: the start takes CRV.
  rom[0x7FFC] = 0x00;
  rom[0x7FFD] = 0xA0;
  code(0x8400, {0xA9, 0x42, 0x8D, 0x20, 0x00,  // LDA #$42; STA $0020 (CIWP still 0)
                0xA9, 0x01, 0x8D, 0x2A, 0x22,  // LDA #$01; STA $222A
                0xA9, 0x43, 0x8D, 0x21, 0x00,  // LDA #$43; STA $0021
                0xDB});                        // STP
  sa1->r.ciwp = 0xFF;                          // whatever it was, a start closes it
  start(0x8400);
  EXPECT_EQ(sa1->core->PC, 0x8400);
  EXPECT_EQ(sa1->r.ciwp, 0);
  run(400);
  EXPECT_EQ(sa1->iram[0x20], 0x00);
  EXPECT_EQ(sa1->iram[0x21], 0x43);
  EXPECT_TRUE(sa1->core->stopped);
  // A stopped core takes one cycle (two master clocks) a step.
  const u64 n = sa1->instructions;
  run(20);
  EXPECT_EQ(sa1->instructions, n + 10);
}

TEST_F(Sa1Test, ReadyHaltsWithoutReset) {
  code(0x8000, {0xEE, 0x00, 0x30, 0x80, 0xFB});  // loop: INC $3000; BRA loop
  sa1->r.ciwp = 0;
  start(0x8000);
  sa1_w(0x222A, 0x01);
  run(200);
  const u8 count = sa1->iram[0];
  EXPECT_GT(count, 0);
  cpu_w(0x2200, 0x40);  // RDYB
  run(200);
  EXPECT_EQ(sa1->iram[0], count);
  cpu_w(0x2200, 0x00);  // resumes where it stopped, without a new start
  run(200);
  EXPECT_GT(sa1->iram[0], count);
}

TEST_F(Sa1Test, PeaKeepsYOnTheSa1) {
  code(0x8000, {0xA0, 0x77, 0xF4, 0xAE, 0xC2, 0xDB});  // LDY #$77; PEA $C2AE; STP
  start(0x8000);
  run(100);
  EXPECT_EQ(sa1->core->Y, 0x77);
}

TEST_F(Sa1Test, CatchUpLeavesTheMainCpusCurrentAddress) {
  code(0x8000, {0xEA, 0x80, 0xFD});
  start(0x8000);
  g_interp816_cur_pc = 0x12ABCD;
  run(1000);
  EXPECT_EQ(g_interp816_cur_pc, 0x12ABCDu);
  EXPECT_GT(sa1->instructions, 0u);
}

// ---------------------------------------------------------------------------
// Memory maps.

TEST_F(Sa1Test, RomMappingThroughTheBankRegisters) {
  struct Case {
    const char *what;
    u8 cxb, dxb, exb, fxb;
    u32 addr;
    u32 rom_offset;
  };
  const Case cases[] = {
      {"bank $00 is block 0 while CXB bit 7 is clear", 0x05, 0x01, 0x02, 0x03, 0x008000, 0x000000},
      {"CXB bit 7 and block 5 remap bank $00", 0x85, 0x01, 0x02, 0x03, 0x008000, 0x500000},
      {"bank $20 with DXB clear", 0x00, 0x07, 0x02, 0x03, 0x208123, 0x100123},
      {"bank $20 with DXB remapped to block 2", 0x00, 0x82, 0x02, 0x03, 0x208123, 0x200123},
      {"bank $80 is group E", 0x00, 0x01, 0x83, 0x03, 0x80FFF0, 0x307FF0},
      {"bank $A0 is group F without remap", 0x00, 0x01, 0x02, 0x03, 0xA08000, 0x300000},
      {"$C0 always reads block CXB", 0x06, 0x01, 0x02, 0x03, 0xC01234, 0x601234},
      {"$D5 reads block DXB", 0x00, 0x04, 0x02, 0x03, 0xD51234, 0x451234},
      {"$FF reads block FXB", 0x00, 0x01, 0x02, 0x01, 0xFFFFFF, 0x1FFFFF},
  };
  for (const Case &c : cases) {
    cpu_w(0x2220, c.cxb);
    cpu_w(0x2221, c.dxb);
    cpu_w(0x2222, c.exb);
    cpu_w(0x2223, c.fxb);
    const u8 want = rom_pattern(c.rom_offset % ROM_SIZE);
    EXPECT_EQ(cpu_r(c.addr), want) << c.what;
    EXPECT_EQ(sa1_r(c.addr), want) << c.what;
    const u8 *p = sa1_cpu_memory_ptr(sa1, u8(c.addr >> 16), u16(c.addr));
    ASSERT_NE(p, nullptr) << c.what;
    EXPECT_EQ(p, rom.data() + c.rom_offset % ROM_SIZE) << c.what;
  }
  // Below $8000 in low banks, and banks $50-$7F for the S-CPU: no ROM.
  EXPECT_EQ(cpu_r(0x005000, 0x77), 0x77);
  EXPECT_EQ(cpu_r(0x508000, 0x66), 0x66);
  EXPECT_EQ(sa1_cpu_memory_ptr(sa1, 0x00, 0x2300), nullptr);
}

TEST_F(Sa1Test, VectorsAndRegisterWindows) {
  // S-CPU: $2300 is SFR, every other register address the open-bus value;
  // the SA-1 reads $2300 as 0xFF.
  EXPECT_EQ(cpu_r(0x002301, 0x3C), 0x3C);
  EXPECT_EQ(cpu_r(0x002300, 0x3C), 0x00);
  EXPECT_EQ(sa1_r(0x002300), 0xFF);
  EXPECT_EQ(sa1->open_bus, 0xFF);

  // NMI and IRQ vector replacement for the S-CPU; $FFFA never.
  const u16 rom_nmi = u16(rom[0x7FEA] | rom[0x7FEB] << 8);
  EXPECT_EQ(cpu_r(0x00FFEA), rom[0x7FEA]);
  start(0x8000);
  code(0x8000, {0x80, 0xFE});
  sa1_w(0x220C, 0x34);
  sa1_w(0x220D, 0x12);
  sa1_w(0x220E, 0x78);
  sa1_w(0x220F, 0x56);
  sa1_w(0x2209, 0x50);  // NVSW and IVSW
  EXPECT_EQ(cpu_r(0x00FFEA), 0x34);
  EXPECT_EQ(cpu_r(0x80FFEB), 0x12);
  EXPECT_EQ(cpu_r(0x00FFEE), 0x78);
  EXPECT_EQ(cpu_r(0x00FFEF), 0x56);
  EXPECT_EQ(cpu_r(0x00FFFA), rom[0x7FFA]);
  EXPECT_EQ(sa1_cpu_memory_ptr(sa1, 0x00, 0xFFEA), nullptr);
  EXPECT_NE(sa1_cpu_memory_ptr(sa1, 0x00, 0xFFFA), nullptr);
  // SFR shows the switches and the message.
  sa1_w(0x2209, 0x5A);
  EXPECT_EQ(cpu_r(0x002300), 0x5A);
  sa1_w(0x2209, 0x00);
  EXPECT_EQ(cpu_r(0x00FFEA), u8(rom_nmi));
  // Outside an interrupt entry the SA-1 reads its vectors from ROM.
  EXPECT_EQ(sa1_r(0x00FFFE), rom[0x7FFE]);
}

TEST_F(Sa1Test, BitmapView) {
  cpu_w(0x2226, 0x80);  // SBWE
  // 4-colour: pixel p at bits (p & 3) * 2 of byte p >> 2; a write keeps the
  // other three pixels.
  sa1_w(0x223F, 0x80);
  bwram[0x100] = 0x00;
  sa1_w(0x600000 + 0x402, 0x1F);
  EXPECT_EQ(bwram[0x100], 0x30);
  bwram[0x100] = 0xE4;  // pixels 0,1,2,3 = 0,1,2,3
  for (u32 p = 0; p < 4; p++) EXPECT_EQ(sa1_r(0x600400 + p), p);
  // 16-colour: two pixels a byte.
  sa1_w(0x223F, 0x00);
  bwram[0x200] = 0xA5;
  EXPECT_EQ(sa1_r(0x600400), 0x5);
  EXPECT_EQ(sa1_r(0x600401), 0xA);
  sa1_w(0x600401, 0x3C);
  EXPECT_EQ(bwram[0x200], 0xC5);
  // The $6000-$7FFF window with SW46 shows pixels of BMAP's block.
  sa1_w(0x2225, 0x80 | 0x01);  // SW46, block 1: pixels $2000-$3FFF
  bwram[0x1000] = 0x96;
  EXPECT_EQ(sa1_r(0x006000), 0x6);
  EXPECT_EQ(sa1_r(0x006001), 0x9);
  // Without SW46 the same window is plain BW-RAM of block 1.
  sa1_w(0x2225, 0x01);
  bwram[0x2005] = 0x77;
  EXPECT_EQ(sa1_r(0x006005), 0x77);
  // The S-CPU's window uses BMAPS, in 8 KiB blocks.
  cpu_w(0x2224, 0x03);
  bwram[0x6007] = 0x99;
  EXPECT_EQ(cpu_r(0x006007), 0x99);
  EXPECT_EQ(cpu_r(0x416007), bwram[0x16007]);
}

// Protection of BW-RAM and I-RAM from both processors, every way in.
TEST_F(Sa1Test, BwramProtectionFromBothSides) {
  struct Way {
    const char *what;
    bool cpu;
    u32 addr;  // bus address
    u32 byte;  // BW-RAM byte it reaches
  };
  const Way ways[] = {
      {"S-CPU bank $40", true, 0x400100, 0x00100},
      {"S-CPU bank $43", true, 0x43F000, 0x3F000},
      {"S-CPU $6000 window, BMAPS 2", true, 0x006010, 0x04010},
      {"SA-1 bank $40", false, 0x400100, 0x00100},
      {"SA-1 bank $41", false, 0x418000, 0x18000},
      {"SA-1 $6000 window, BMAP 2", false, 0x006010, 0x04010},
  };
  struct Setting {
    u8 sbwe, cbwe, bwpa;
  };
  const Setting settings[] = {{0, 0, 15}, {1, 0, 15}, {0, 1, 15}, {0, 0, 0}, {0, 0, 8},
                              {0, 0, 9},  {0, 0, 10}, {0, 0, 14}, {1, 1, 0}};
  cpu_w(0x2224, 0x02);
  sa1_w(0x2225, 0x02);
  u8 value = 1;
  for (const Setting &s : settings) {
    cpu_w(0x2226, s.sbwe ? 0x80 : 0);
    sa1_w(0x2227, s.cbwe ? 0x80 : 0);
    cpu_w(0x2228, s.bwpa);
    for (const Way &w : ways) {
      bwram[w.byte] = 0;
      if (w.cpu)
        cpu_w(w.addr, value);
      else
        sa1_w(w.addr, value);
      const bool allowed = s.sbwe || s.cbwe || (w.byte & 0x3FFFF) >= (256u << s.bwpa);
      EXPECT_EQ(bwram[w.byte], allowed ? value : 0)
          << w.what << " sbwe=" << int(s.sbwe) << " cbwe=" << int(s.cbwe)
          << " bwpa=" << int(s.bwpa);
      value = u8(value % 250 + 1);
    }
  }
}

TEST_F(Sa1Test, IramProtectionFromBothSides) {
  const u8 masks[] = {0x00, 0x01, 0x80, 0x5A, 0xFF};
  for (u8 mask : masks) {
    cpu_w(0x2229, mask);
    sa1_w(0x222A, u8(~mask));
    for (u32 page = 0; page < 8; page++) {
      const u16 off = u16(page * 0x100 + 0x42);
      sa1->iram[off] = 0;
      cpu_w(0x003000 + off, 0xC1);
      EXPECT_EQ(sa1->iram[off], ((mask >> page) & 1) ? 0xC1 : 0) << "S-CPU page " << page;
      sa1->iram[off] = 0;
      sa1_w(0x003000 + off, 0xD2);
      EXPECT_EQ(sa1->iram[off], ((~mask >> page) & 1) ? 0xD2 : 0) << "SA-1 page " << page;
      sa1->iram[off] = 0;
      sa1_w(0x800000 + off, 0xE3);  // the SA-1's low mirror, bank $80
      EXPECT_EQ(sa1->iram[off], ((~mask >> page) & 1) ? 0xE3 : 0) << "SA-1 $0000 page " << page;
      // Reads are never protected.
      sa1->iram[off] = 0x5F;
      EXPECT_EQ(cpu_r(0x003000 + off), 0x5F);
      EXPECT_EQ(sa1_r(0x000000 + off), 0x5F);
    }
  }
}

TEST_F(Sa1Test, RomAccessWaitsWhileTheCpuIsInRom) {
  // 64 ROM reads by the SA-1: each one cycle longer when the S-CPU's last
  // access was in ROM; I-RAM reads never.
  std::vector<u8> prog;
  for (int i = 0; i < 64; i++) prog.insert(prog.end(), {0xAD, 0x00, 0x90});  // LDA $9000
  prog.insert(prog.end(), {0xDB});
  for (size_t i = 0; i < prog.size(); i++) rom[0x0000 + i] = prog[i];
  auto clocks_for = [&](u32 cpu_addr) {
    sa1_reset(sa1);
    sa1_set_cpu_bus_address(sa1, cpu_addr);
    start(0x8000);
    run(20000);
    return sa1->clock - 2 * (sa1->instructions - 65);  // the STP steps after it
  };
  const u64 wram = clocks_for(0x7E0010);
  const u64 in_rom = clocks_for(0x808000);
  const u64 hirom = clocks_for(0xC01234);
  // Each LDA: opcode, two operand bytes and the data byte are ROM reads; the
  // STP's opcode is one more.
  EXPECT_EQ(in_rom - wram, (64u * 4 + 1) * 2);
  EXPECT_EQ(hirom, in_rom);
}

// ---------------------------------------------------------------------------
// Arithmetic, against computation in 64-bit integers.

struct MathCase {
  i16 a, b;
};

u8 mr_byte(Sa1 *sa1, int i) {
  return sa1_bus_read(sa1, 0x2306 + i);
}
u64 read_mr(Sa1 *sa1) {
  u64 v = 0;
  for (int i = 0; i < 5; i++) v |= u64(mr_byte(sa1, i)) << (8 * i);
  return v;
}

TEST_F(Sa1Test, MultiplyDivideAndAccumulate) {
  std::vector<MathCase> cases = {{0x7FFF, -1}, {-32768, -32768}, {-7, 2},  {7, -2},
                                 {0, 5},       {5, 0},           {-1, -1}, {32767, 32767},
                                 {-32768, 1},  {1234, 3}};
  std::mt19937 rng(29);
  for (int i = 0; i < 200; i++) cases.push_back({i16(rng()), i16(rng())});
  auto set_operands = [&](i16 a, i16 b) {
    sa1_w(0x2251, u8(a));
    sa1_w(0x2252, u8(u16(a) >> 8));
    sa1_w(0x2253, u8(b));
    sa1_w(0x2254, u8(u16(b) >> 8));
  };
  // Multiply: the 32-bit pattern of the signed product, bits 32-39 zero.
  sa1_w(0x2250, 0x00);
  for (const MathCase &c : cases) {
    set_operands(c.a, c.b);
    const i64 product = i64(c.a) * i64(c.b);
    EXPECT_EQ(read_mr(sa1), u64(product) & 0xFFFFFFFFull) << c.a << " * " << c.b;
    EXPECT_EQ(sa1->r.mb, 0);
    EXPECT_EQ(sa1->r.ma, u16(c.a));
  }
  // $7FFF x -1: MR bytes 01 80 FF FF 00.
  set_operands(0x7FFF, -1);
  const u8 want[5] = {0x01, 0x80, 0xFF, 0xFF, 0x00};
  for (int i = 0; i < 5; i++) EXPECT_EQ(mr_byte(sa1, i), want[i]);

  // Divide: signed dividend, unsigned divisor, remainder made non-negative.
  sa1_w(0x2250, 0x01);
  for (const MathCase &c : cases) {
    set_operands(c.a, c.b);
    const i64 dividend = c.a;
    const i64 divisor = u16(c.b);
    u64 want_mr = 0;
    if (divisor != 0) {
      i64 q = dividend / divisor, r = dividend % divisor;
      if (r < 0) {
        r += divisor;
        q -= 1;
      }
      want_mr = u64(r) << 16 | (u64(q) & 0xFFFF);
    }
    EXPECT_EQ(read_mr(sa1), want_mr) << c.a << " / " << u16(c.b);
    EXPECT_EQ(sa1->r.ma, 0);
    EXPECT_EQ(sa1->r.mb, 0);
  }
  set_operands(-7, 2);
  EXPECT_EQ(read_mr(sa1), 0x1FFFCu);

  // Cumulative sum: MCNT bit 1 clears MR; OF when the 40-bit sum leaves range.
  sa1_w(0x2250, 0x02);
  EXPECT_EQ(read_mr(sa1), 0u);
  i64 sum = 0;
  for (const MathCase &c : cases) {
    set_operands(c.a, c.b);
    sum += i64(c.a) * i64(c.b);
    EXPECT_EQ(read_mr(sa1), u64(sum) & 0xFFFFFFFFFFull);
    EXPECT_EQ(sa1_r(0x230B), (sum < 0 || sum > 0xFFFFFFFFFFll) ? 0x80 : 0x00);
    sum = i64(u64(sum) & 0xFFFFFFFFFFull);
  }
  // Accumulating -1 into 0 sets OF and leaves MR = $FF_FFFF_FFFF.
  sa1_w(0x2250, 0x02);
  set_operands(-1, 1);
  EXPECT_EQ(read_mr(sa1), 0xFFFFFFFFFFull);
  EXPECT_EQ(sa1_r(0x230B), 0x80);
  // Large positive sums pass 2^40 after 2^40 / 2^30 = 1024 steps.
  sa1_w(0x2250, 0x02);
  u64 total = 0;
  bool overflowed = false;
  for (int i = 0; i < 1100; i++) {
    set_operands(-32768, -32768);
    total += 1ull << 30;
    if (total > 0xFFFFFFFFFFull) overflowed = true;
    EXPECT_EQ(sa1_r(0x230B) != 0, total > 0xFFFFFFFFFFull) << i;
    total &= 0xFFFFFFFFFFull;
  }
  EXPECT_TRUE(overflowed);
}

// ---------------------------------------------------------------------------
// DMA.

TEST_F(Sa1Test, DmaOf65536BytesRomToBwram) {
  cpu_w(0x2226, 0x80);  // SBWE
  cpu_w(0x2220, 0x82);  // $C0 reads block 2
  sa1_w(0x2230, 0x84);  // DMAEN, ROM -> BW-RAM
  sa1_w(0x2238, 0x00);
  sa1_w(0x2239, 0x00);  // 0: 65,536 bytes
  sa1_w(0x2232, 0x00);
  sa1_w(0x2233, 0x00);
  sa1_w(0x2234, 0xC0);
  sa1_w(0x2235, 0x00);
  sa1_w(0x2236, 0x80);
  EXPECT_EQ(sa1->r.cfr_dma, 0) << "a BW-RAM destination starts on the high byte";
  sa1->wait_cycles = 0;
  sa1_w(0x2237, 0x00);  // DDA = $008000
  for (u32 i = 0; i < 0x10000; i++) ASSERT_EQ(bwram[0x8000 + i], rom_pattern(0x200000 + i)) << i;
  EXPECT_EQ(sa1->r.dtc, 0);
  EXPECT_EQ(sa1_r(0x2301) & 0x20, 0x20);
  EXPECT_EQ(sa1->wait_cycles, 0x10000u * 2);
  EXPECT_EQ(sa1->r.sda, 0xC10000u);
  EXPECT_EQ(sa1->r.dda, 0x018000u);
}

TEST_F(Sa1Test, DmaToIramIgnoresCiwpAndProtectsBwram) {
  // BW-RAM -> I-RAM, 3 KiB: the destination wraps within 2 KiB.
  for (u32 i = 0; i < 0xC00; i++) bwram[0x1000 + i] = u8(i * 3 + 1);
  sa1_w(0x222A, 0x00);
  sa1_w(0x2230, 0x81);  // DMAEN, BW-RAM -> I-RAM
  sa1_w(0x2238, 0x00);
  sa1_w(0x2239, 0x0C);
  sa1_w(0x2232, 0x00);
  sa1_w(0x2233, 0x10);
  sa1_w(0x2234, 0x00);
  sa1->wait_cycles = 0;
  sa1_w(0x2235, 0x00);
  sa1_w(0x2236, 0x00);  // starts: DD 0
  for (u32 i = 0; i < 0x800; i++) {
    const u32 last = i < 0x400 ? 0x800 + i : i;
    ASSERT_EQ(sa1->iram[i], u8(last * 3 + 1)) << i;
  }
  EXPECT_EQ(sa1->wait_cycles, 0xC00u * 2);
  // I-RAM -> BW-RAM with every protection on writes nothing.
  std::vector<u8> before = bwram;
  sa1_w(0x2230, 0x86);
  sa1_w(0x2238, 0x00);
  sa1_w(0x2239, 0x01);
  sa1_w(0x2232, 0x00);
  sa1_w(0x2233, 0x00);
  sa1_w(0x2235, 0x00);
  sa1_w(0x2236, 0x00);
  sa1_w(0x2237, 0x00);
  EXPECT_EQ(bwram, before);
  EXPECT_EQ(sa1->r.dtc, 0);
}

// ---------------------------------------------------------------------------
// Character conversion against a planar encoder written here.

// The console's planar character: plane pairs interleaved by row, pairs 16
// bytes apart.
std::vector<u8> planar(const u8 pix[8][8], int bpp) {
  std::vector<u8> out(size_t(8 * bpp), 0);
  for (int row = 0; row < 8; row++)
    for (int p = 0; p < bpp; p++) {
      u8 b = 0;
      for (int k = 0; k < 8; k++) b = u8(b | ((pix[row][k] >> p) & 1) << (7 - k));
      out[size_t((p / 2) * 16 + row * 2 + (p & 1))] = b;
    }
  return out;
}

TEST_F(Sa1Test, CharacterConversionType2) {
  std::mt19937 rng(2);
  for (int depth = 0; depth < 3; depth++) {
    const int bpp = 8 >> depth;
    u8 pix[16][8];
    for (auto &row : pix)
      for (u8 &p : row) p = u8(rng() & ((1u << bpp) - 1));
    std::memset(sa1->iram, 0, sizeof(sa1->iram));
    sa1_w(0x2231, u8(depth));  // CDMA: depth
    sa1_w(0x2235, 0x40);       // DDA $0340: the area starts at $0300 or $0340
    sa1_w(0x2236, 0x03);
    sa1_w(0x2230, 0x00);  // chr_row = 0
    sa1_w(0x2230, 0xA0);  // DMAEN, CDEN, type 2
    for (int row = 0; row < 16; row++) {
      const u16 brf = (row & 1) ? 0x2248 : 0x2240;
      for (int k = 0; k < 8; k++) sa1_w(brf + k, pix[row][k]);
    }
    const u32 base = 0x340 & ~((1u << (7 - depth)) - 1);
    const std::vector<u8> first = planar(pix, bpp);
    const std::vector<u8> second = planar(pix + 8, bpp);
    for (size_t i = 0; i < first.size(); i++) {
      EXPECT_EQ(sa1->iram[base + i], first[i]) << "depth " << depth << " byte " << i;
      EXPECT_EQ(sa1->iram[base + first.size() + i], second[i])
          << "depth " << depth << " byte " << i;
    }
    EXPECT_EQ(sa1->chr_row, 0);
  }
  // 4 bits: one row writes bytes dst, dst+1, dst+16, dst+17 only.
  std::memset(sa1->iram, 0xEE, sizeof(sa1->iram));
  sa1_w(0x2231, 0x01);
  sa1_w(0x2230, 0x00);
  sa1_w(0x2230, 0xA0);
  for (int k = 0; k < 8; k++) sa1_w(0x2240 + k, 0x0F);
  int changed = 0;
  for (u32 i = 0; i < 0x800; i++) changed += sa1->iram[i] != 0xEE;
  EXPECT_EQ(changed, 4);
  EXPECT_EQ(sa1->iram[0x340], 0xFF);
  EXPECT_EQ(sa1->iram[0x351], 0xFF);
}

TEST_F(Sa1Test, CharacterConversionType1) {
  std::mt19937 rng(1);
  cpu_w(0x2201, 0x20);  // character-conversion IRQ to the S-CPU
  for (int depth = 0; depth < 3; depth++) {
    for (int width : {0, 2, 5}) {
      const int bpp = 8 >> depth;
      const u32 pixels_wide = 8u << width;
      const u32 line_bytes = pixels_wide * bpp / 8;
      const u32 chars = (1u << width) * 2;  // two character lines
      const u32 sda = 0x2000;
      for (u32 i = 0; i < line_bytes * 16; i++) bwram[sda + i] = u8(rng());
      auto pixel = [&](u32 x, u32 y) {
        const u32 bit = x * bpp;
        const u8 byte = bwram[sda + y * line_bytes + bit / 8];
        return u8((byte >> (bit % 8)) & ((1u << bpp) - 1));
      };
      sa1_w(0x2230, 0xB0);  // DMAEN, CDEN, type 1
      cpu_w(0x2231, u8(width << 2 | depth));
      cpu_w(0x2232, u8(sda));
      cpu_w(0x2233, u8(sda >> 8));
      cpu_w(0x2234, 0x00);
      cpu_w(0x2235, 0x00);
      cpu_w(0x2236, 0x05);  // DDA $0500: starts the conversion
      EXPECT_TRUE(sa1->chr_type1_active);
      EXPECT_TRUE(sa1_cpu_irq_pending(sa1));
      EXPECT_EQ(cpu_r(0x002300) & 0x20, 0x20);
      const u32 size = 64u >> depth;
      for (u32 t = 0; t < chars; t++) {
        u8 pix[8][8];
        const u32 col = t % (1u << width), line = t / (1u << width);
        for (u32 y = 0; y < 8; y++)
          for (u32 x = 0; x < 8; x++) pix[y][x] = pixel(col * 8 + x, line * 8 + y);
        const std::vector<u8> want = planar(pix, bpp);
        for (u32 f = 0; f < size; f++)
          ASSERT_EQ(cpu_r(0x400000 + sda + t * size + f), want[f])
              << "depth " << depth << " width " << width << " char " << t << " byte " << f;
      }
      cpu_w(0x2202, 0x20);  // SIC clears the flag
      EXPECT_FALSE(sa1_cpu_irq_pending(sa1));
      cpu_w(0x2231, 0x80);  // CDMA bit 7 ends it
      EXPECT_FALSE(sa1->chr_type1_active);
      EXPECT_EQ(cpu_r(0x400000 + sda), bwram[sda]);
    }
  }
  // Only offset 0 converts: offset 5 first gives what I-RAM held.
  sa1_w(0x2230, 0xB0);
  cpu_w(0x2231, 0x02);
  cpu_w(0x2235, 0x00);
  cpu_w(0x2236, 0x06);
  sa1->iram[0x605] = 0xAB;
  EXPECT_EQ(cpu_r(0x400000 + 0x2000 + 5), 0xAB);
  // CDMA depth 3 is stored as 2, width 7 as 5.
  cpu_w(0x2231, 0x1F);
  EXPECT_EQ(sa1->r.chr_depth, 2);
  EXPECT_EQ(sa1->r.chr_width, 5);
}

// ---------------------------------------------------------------------------
// Timer, against a model that ticks one master clock at a time.

struct TickModel {
  bool linear;
  bool hen, ven;
  u32 hcnt, vcnt;
  u32 h = 0, v = 0;
  bool flag = false;
  void tick() {
    const u32 len = linear ? 2048 : 1364;
    h++;
    if (h == len) {
      h = 0;
      v = linear ? (v + 1) & 0x1FF : (v == 261 ? 0 : v + 1);
    }
    if (hen) {
      if (h == hcnt * 4 && (!ven || v == vcnt)) flag = true;
    } else if (ven) {
      if (h == 0 && v == vcnt) flag = true;
    }
  }
};

TEST_F(Sa1Test, TimerMatchesTickByTick) {
  struct Case {
    const char *what;
    u8 tmc;
    u16 hcnt, vcnt;
  };
  const Case cases[] = {
      {"H/V, H only", 0x01, 100, 0},    {"H/V, V only", 0x02, 0, 5},
      {"H/V, both", 0x03, 20, 3},       {"H/V, HCNT 0", 0x01, 0, 0},
      {"H/V, HCNT 340", 0x01, 340, 0},  {"H/V, HCNT 341 never", 0x01, 341, 0},
      {"H/V, line 261", 0x02, 0, 261},  {"H/V, line 262 never", 0x02, 0, 262},
      {"linear, H only", 0x81, 511, 0}, {"linear, both", 0x83, 7, 300},
      {"linear, V only", 0x82, 0, 511}, {"off", 0x00, 0, 0},
  };
  std::mt19937 rng(5);
  for (const Case &c : cases) {
    sa1_reset(sa1);
    sa1_w(0x2210, c.tmc);
    sa1_w(0x2212, u8(c.hcnt));
    sa1_w(0x2213, u8(c.hcnt >> 8));
    sa1_w(0x2214, u8(c.vcnt));
    sa1_w(0x2215, u8(c.vcnt >> 8));
    TickModel m{(c.tmc & 0x80) != 0, (c.tmc & 1) != 0, (c.tmc & 2) != 0, c.hcnt, c.vcnt};
    int rises = 0;
    // Steps of every size, from single halted steps to several frames.
    for (int i = 0; i < 400; i++) {
      u64 step = 2;
      switch (i % 5) {
        case 1:
          step = 2 * (1 + rng() % 40);
          break;
        case 2:
          step = 2 * (1 + rng() % 2000);
          break;
        case 3:
          step = 2 * (1 + rng() % 50000);
          break;
        case 4:
          step = (i == 4 || i == 189) ? 3000000 : 2 * (1 + rng() % 700);
          break;
        default:
          break;
      }
      sa1_sync(sa1, sa1->clock + step);
      for (u64 t = 0; t < step; t++) m.tick();
      ASSERT_EQ(sa1->h_counter, m.h) << c.what << " step " << i;
      ASSERT_EQ(sa1->v_counter, m.v) << c.what << " step " << i;
      ASSERT_EQ(sa1->r.cfr_timer != 0, m.flag) << c.what << " step " << i;
      if (m.flag) {
        rises++;
        sa1_w(0x220B, 0x40);  // CIC: clear the timer flag
        m.flag = false;
      }
    }
    const bool never = (c.tmc & 3) == 0 || c.hcnt >= 341 + (c.tmc & 0x80 ? 171 : 0) ||
                       c.vcnt >= (c.tmc & 0x80 ? 512 : 262);
    EXPECT_EQ(rises == 0, never) << c.what;
  }
}

TEST_F(Sa1Test, CounterLatchAndReset) {
  sa1_sync(sa1, 1364 * 3 + 400);
  EXPECT_EQ(sa1_r(0x2302), u8(400 >> 2));
  EXPECT_EQ(sa1_r(0x2303), 0);
  sa1_sync(sa1, sa1->clock + 1364 * 2);
  // The $2302 read latched both: $2304 gives the line of that moment.
  EXPECT_EQ(sa1_r(0x2304), 3);
  EXPECT_EQ(sa1_r(0x2305), 0);
  sa1_w(0x2211, 0x00);  // CTR
  EXPECT_EQ(sa1->h_counter, 0u);
  EXPECT_EQ(sa1->v_counter, 0);
}

// ---------------------------------------------------------------------------
// Interrupts between the two processors.

TEST_F(Sa1Test, IrqFromTheSa1ToTheCpu) {
  code(0x8000, {0xA9, 0x83, 0x8D, 0x09, 0x22, 0xDB});  // LDA #$83; STA $2209 (SCNT); STP
  start(0x8000);
  run(100);
  EXPECT_EQ(cpu_r(0x002300), 0x83);
  EXPECT_FALSE(sa1_cpu_irq_pending(sa1)) << "SIE is off";
  cpu_w(0x2201, 0x80);
  EXPECT_TRUE(sa1_cpu_irq_pending(sa1));
  cpu_w(0x2202, 0x80);  // SIC
  EXPECT_FALSE(sa1_cpu_irq_pending(sa1));
  EXPECT_EQ(cpu_r(0x002300), 0x03);
}

TEST_F(Sa1Test, IrqFromTheCpuIsTakenOncePerRequest) {
  standard_program(0x80, true);
  start(0x8000);
  run(200);
  EXPECT_EQ(sa1->iram[COUNT_IRQ], 0);
  cpu_w(0x2200, 0x80);  // S-CPU IRQ to the SA-1
  EXPECT_EQ(sa1_r(0x2301) & 0x80, 0x80);
  run(400);
  EXPECT_EQ(sa1->iram[COUNT_IRQ], 1) << "the handler clears its source and returns";
  cpu_w(0x2200, 0x80);
  run(400);
  EXPECT_EQ(sa1->iram[COUNT_IRQ], 2);
  // A disabled source does not interrupt, and the flag stays for CFR.
  sa1_w(0x220A, 0x00);
  cpu_w(0x2200, 0x80);
  run(400);
  EXPECT_EQ(sa1->iram[COUNT_IRQ], 2);
  EXPECT_EQ(sa1_r(0x2301) & 0x80, 0x80);
}

TEST_F(Sa1Test, NmiFromTheCpuIsEdgeTriggered) {
  standard_program(0x10, false);  // the handler does not clear the flag
  start(0x8000);
  run(200);
  cpu_w(0x2200, 0x10);
  run(2000);
  EXPECT_EQ(sa1->iram[COUNT_NMI], 1) << "a held condition is taken once";
  cpu_w(0x2200, 0x10);  // still held: no new edge
  run(2000);
  EXPECT_EQ(sa1->iram[COUNT_NMI], 1);
  sa1_w(0x220B, 0x10);  // CIC clears it; the next request is a new edge
  cpu_w(0x2200, 0x10);
  run(2000);
  EXPECT_EQ(sa1->iram[COUNT_NMI], 2);
  // A request that the SA-1 clears before its core takes it is withdrawn.
  sa1_w(0x220B, 0x10);
  cpu_w(0x2200, 0x10);
  EXPECT_TRUE(sa1->core->nmi_wanted);
  sa1_w(0x220B, 0x10);
  EXPECT_FALSE(sa1->core->nmi_wanted);
  run(2000);
  EXPECT_EQ(sa1->iram[COUNT_NMI], 2);
  // With NMI disabled no request is raised.
  sa1_w(0x220A, 0x00);
  cpu_w(0x2200, 0x10);
  EXPECT_FALSE(sa1->core->nmi_wanted);
  run(2000);
  EXPECT_EQ(sa1->iram[COUNT_NMI], 2);
  // Enabling it while the flag is up is an edge of its own.
  sa1_w(0x220A, 0x10);
  run(2000);
  EXPECT_EQ(sa1->iram[COUNT_NMI], 3);
}

TEST_F(Sa1Test, HeldNmiIsNotTakenAgainAfterASnapshotLoad) {
  standard_program(0x10, false);
  start(0x8000);
  run(200);
  cpu_w(0x2200, 0x10);
  run(2000);
  ASSERT_EQ(sa1->iram[COUNT_NMI], 1);
  const std::vector<u8> block = save_block();
  Sa1 *fresh = sa1_create(rom.data(), ROM_SIZE, bwram.data(), BWRAM_SIZE);
  ASSERT_NE(fresh, nullptr);
  load_block(fresh, block);
  sa1_sync(fresh, fresh->clock + 5000);
  EXPECT_EQ(fresh->iram[COUNT_NMI], 1);
  // A request raised but not yet taken survives the load and is taken once.
  sa1_w(0x220B, 0x10);
  cpu_w(0x2200, 0x10);
  ASSERT_TRUE(sa1->core->nmi_wanted);
  load_block(fresh, save_block());
  sa1_sync(fresh, fresh->clock + 5000);
  EXPECT_EQ(fresh->iram[COUNT_NMI], 2);
  sa1_destroy(fresh);
}

TEST_F(Sa1Test, TimerAndDmaInterruptTheSa1) {
  standard_program(0x60, true);  // timer and DMA IRQs
  start(0x8000);
  run(100);
  sa1_w(0x2212, 50);  // HCNT 50 in H/V mode
  sa1_w(0x2213, 0);
  sa1_w(0x2210, 0x01);
  run(1364 * 3);
  EXPECT_EQ(sa1->iram[COUNT_IRQ], 3) << "one line, one match";
  sa1_w(0x2210, 0x00);
  // A DMA that ends sets the DMA flag: the IRQ follows.
  sa1_w(0x2230, 0x80);
  sa1_w(0x2238, 0x10);
  sa1_w(0x2239, 0x00);
  sa1_w(0x2232, 0x00);
  sa1_w(0x2233, 0x80);
  sa1_w(0x2234, 0x00);
  sa1_w(0x2235, 0x00);
  sa1_w(0x2236, 0x04);
  run(400);
  EXPECT_EQ(sa1->iram[COUNT_IRQ], 4);
  EXPECT_EQ(sa1->iram[0x400], rom[0]);
}

TEST_F(Sa1Test, WaitEndsOnAnInterrupt) {
  code(0x8000, {0x18, 0xFB, 0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xA9, 0x80, 0x8D, 0x0A, 0x22,
                0x58,              // CLI
                0xCB,              // WAI
                0xEE, 0x20, 0x00,  // INC $0020
                0xDB});            // STP
  code(0x9100, {0xEE, u8(COUNT_IRQ), 0x00, 0xA9, 0x80, 0x8D, 0x0B, 0x22, 0x40});
  cpu_w(0x2207, 0x00);
  cpu_w(0x2208, 0x91);
  start(0x8000);
  run(1000);
  EXPECT_TRUE(sa1->core->waiting);
  cpu_w(0x2200, 0x80);
  run(1000);
  EXPECT_EQ(sa1->iram[COUNT_IRQ], 1);
  EXPECT_EQ(sa1->iram[0x20], 1);
  EXPECT_TRUE(sa1->core->stopped);
}

// ---------------------------------------------------------------------------
// Bit reader.

TEST_F(Sa1Test, VariableLengthBitReader) {
  for (u32 i = 0; i < 16; i++) rom[0x1000 + i] = u8(0x11 * i + 3);
  auto v_at = [&](u32 byte, u32 pos) {
    const u32 v = rom[0x1000 + byte] | rom[0x1000 + byte + 1] << 8 | rom[0x1000 + byte + 2] << 16;
    return v >> pos;
  };
  sa1_w(0x2259, 0x00);
  sa1_w(0x225A, 0x90);
  sa1_w(0x225B, 0x00);  // VDA $009000 = ROM $1000, position 0
  EXPECT_EQ(sa1_r(0x230C), u8(v_at(0, 0)));
  EXPECT_EQ(sa1_r(0x230D), u8(v_at(0, 0) >> 8));
  // Fixed mode, length 12: position 6 moves to 2 and VDA by 2.
  sa1_w(0x2258, 0x06);
  EXPECT_EQ(sa1->r.vbd_pos, 6);
  sa1_w(0x2258, 0x0C);
  EXPECT_EQ(sa1->r.vbd_pos, 2);
  EXPECT_EQ(sa1->r.vda, 0x009002u);
  EXPECT_EQ(sa1_r(0x230C), u8(v_at(2, 2)));
  // Auto-increment with length 0 (16 bits): $230D reads advance.
  sa1_w(0x2258, 0x80);
  EXPECT_EQ(sa1->r.vbd_len, 16);
  EXPECT_EQ(sa1_r(0x230D), u8(v_at(2, 2) >> 8));
  EXPECT_EQ(sa1->r.vda, 0x009004u);
  EXPECT_EQ(sa1->r.vbd_pos, 2);
  EXPECT_EQ(sa1_r(0x230C), u8(v_at(4, 2)));
  // Writing the high byte resets the position.
  sa1_w(0x225B, 0x00);
  EXPECT_EQ(sa1->r.vbd_pos, 0);
}

// ---------------------------------------------------------------------------
// Observer.

struct ObserverLog {
  std::vector<Sa1ObserverFrame> frames;
  static void note(void *user, const Sa1ObserverFrame *f) {
    static_cast<ObserverLog *>(user)->frames.push_back(*f);
  }
};

TEST_F(Sa1Test, ObserverRequestsAndCalls) {
  ObserverLog log;
  const u32 one[1] = {0x008003};
  const u32 five[5] = {1, 2, 3, 4, 5};
  const u32 too_far[1] = {0x1000000};
  ASSERT_TRUE(sa1_set_observer(sa1, one, 1, ObserverLog::note, &log));
  EXPECT_FALSE(sa1_set_observer(sa1, five, 5, ObserverLog::note, &log));
  EXPECT_FALSE(sa1_set_observer(sa1, too_far, 1, ObserverLog::note, &log));
  EXPECT_FALSE(sa1_set_observer(sa1, nullptr, 0, ObserverLog::note, &log));
  EXPECT_EQ(sa1->observer_count, 1u) << "a refused request keeps the old observer";
  code(0x8000, {0xA2, 0x05, 0xE8, 0x80, 0xFD});  // LDX #5; loop: INX; BRA loop ($8003 is BRA)
  start(0x8000);
  run(60);
  ASSERT_FALSE(log.frames.empty());
  EXPECT_EQ(log.frames[0].pc24, 0x008003u);
  EXPECT_EQ(log.frames[0].x, 6);
  EXPECT_EQ(log.frames[0].iram, sa1->iram);
  EXPECT_EQ(log.frames[0].iram_size, 2048u);
  EXPECT_EQ(log.frames[0].bwram_size, BWRAM_SIZE);
  EXPECT_TRUE(sa1_set_observer(sa1, nullptr, 0, nullptr, nullptr));
  const size_t n = log.frames.size();
  run(60);
  EXPECT_EQ(log.frames.size(), n);
}

// ---------------------------------------------------------------------------
// Snapshot block.

TEST_F(Sa1Test, SnapshotBlockRoundTripContinuesExactly) {
  standard_program(0xF0, true);
  code(0x8100, {0xA9, 0x01, 0x8D, 0x54, 0x22, 0x80, 0xF9});
  start(0x8000);
  sa1_w(0x2210, 0x03);
  sa1_w(0x2212, 33);
  sa1_w(0x2214, 7);
  run(123457);
  cpu_w(0x2200, 0x90);  // IRQ and NMI requests on their way
  const std::vector<u8> block = save_block();
  ASSERT_EQ(block.size(), SA1_STATE_BYTES);
  EXPECT_EQ(sizeof(Sa1Regs), 128u);

  Sa1 *other = sa1_create(rom.data(), ROM_SIZE, bwram.data(), BWRAM_SIZE);
  ASSERT_NE(other, nullptr);
  load_block(other, block);
  EXPECT_EQ(other->clock, sa1->clock);
  EXPECT_EQ(other->h_counter, sa1->h_counter);
  EXPECT_EQ(other->v_counter, sa1->v_counter);
  EXPECT_EQ(other->vector_kind, sa1->vector_kind);
  // Saving the loaded record gives the same bytes; both run on identically.
  Sa1 *keep = sa1;
  sa1 = other;
  EXPECT_EQ(save_block(), block);
  sa1 = keep;
  std::vector<u8> bw_a = bwram;
  sa1_sync(sa1, sa1->clock + 400000);
  const std::vector<u8> a = save_block();
  bwram = bw_a;
  sa1_sync(other, other->clock + 400000);
  Sa1 *keep2 = sa1;
  sa1 = other;
  EXPECT_EQ(save_block(), a);
  sa1 = keep2;
  sa1_destroy(other);
}

// One byte of a saved block set to a value the chip's writes never give.
struct Damage {
  const char *what;
  size_t offset;
  u8 value;
};

// The dry run refuses a block only for a shift size out of range: the
// character width and depth and the bit reader's position.
TEST_F(Sa1Test, SnapshotBlockValidity) {
  standard_program(0xF0, true);
  start(0x8000);
  sa1_w(0x2210, 0x80);  // linear timer: counters past the H/V frame
  run(300001);
  const std::vector<u8> good = save_block();
  EXPECT_TRUE(sa1_snapshot_block_valid(good.data()));
  const Damage damages[] = {
      {"character width", 28 + 57, 6},
      {"colour depth", 28 + 58, 3},
      {"bit position", 28 + 107, 8},
  };
  for (const Damage &d : damages) {
    std::vector<u8> bad = good;
    bad[d.offset] = d.value;
    EXPECT_FALSE(sa1_snapshot_block_valid(bad.data())) << d.what;
  }
  EXPECT_FALSE(sa1_snapshot_block_valid(nullptr));
}

// Values that index nothing, size no shift and bound no loop are not the dry
// run's business: such a block is valid, loads as saved and saves back byte
// for byte.
TEST_F(Sa1Test, ValuesThatGuardNoMemoryLoadAsSaved) {
  standard_program(0xF0, true);
  start(0x8000);
  sa1_w(0x2210, 0x80);
  run(300001);
  const std::vector<u8> good = save_block();
  const Damage damages[] = {
      {"core flag", 14, 2},
      {"8-bit index with a high byte", 3, 0x12},
      {"register flag", 28 + 2, 2},
      {"reserved register byte", 28 + 7, 1},
      {"SMEG", 28 + 4, 0x10},
      {"CMEG", 28 + 17, 0xFF},
      {"CXB remap", 28 + 34, 2},
      {"CXB block", 28 + 38, 8},
      {"BMAPS", 28 + 42, 0x20},
      {"BMAP", 28 + 44, 0x80},
      {"BWPA", 28 + 47, 16},
      {"DMA source kind", 28 + 55, 4},
      {"SDA beyond 24 bits", 28 + 63, 1},
      {"DDA beyond 24 bits", 28 + 67, 1},
      {"MR beyond 40 bits", 28 + 101, 1},
      {"VBD length 0", 28 + 106, 0},
      {"VBD length 17", 28 + 106, 17},
      {"VDA beyond 24 bits", 28 + 111, 1},
      {"last reserved register byte", 28 + 127, 1},
      {"h counter", 2204 + 17, 0x08},
      {"v counter", 2204 + 21, 0x02},
      {"type-2 row", 2226, 16},
      {"type-1 conversion flag", 2227, 2},
      {"vector kind", 2229, 3},
      {"CPU bus address", 2237, 1},
  };
  for (const Damage &d : damages) {
    SCOPED_TRACE(d.what);
    std::vector<u8> bad = good;
    bad[d.offset] = d.value;
    EXPECT_TRUE(sa1_snapshot_block_valid(bad.data()));
    Sa1 *other = sa1_create(rom.data(), ROM_SIZE, bwram.data(), BWRAM_SIZE);
    ASSERT_NE(other, nullptr);
    load_block(other, bad);
    Sa1 *keep = sa1;
    sa1 = other;
    EXPECT_EQ(save_block(), bad);
    sa1 = keep;
    sa1_destroy(other);
  }
}

// Loaded as saved, such values still keep every access inside the images:
// bank and block numbers are masked where they are used, and the chip runs
// on from the loaded block.
TEST_F(Sa1Test, AsSavedValuesKeepAccessesInsideTheImages) {
  standard_program(0xF0, true);
  start(0x8000);
  run(100001);
  std::vector<u8> block = save_block();
  block[28 + 34] = 1;       // CXB remap
  block[28 + 38] = 0xFF;    // CXB block
  block[28 + 42] = 0xFF;    // BMAPS
  block[28 + 44] = 0xFF;    // BMAP
  block[28 + 47] = 0xFF;    // BWPA
  block[28 + 106] = 0;      // VBD length
  block[2204 + 19] = 0xFF;  // h counter far beyond the line
  block[2226] = 0xFF;       // chr_row
  block[2229] = 9;          // vector kind
  load_block(sa1, block);
  EXPECT_EQ(sa1->r.bank_block[0], 0xFF);
  EXPECT_EQ(sa1->r.bwpa, 0xFF);
  EXPECT_EQ(sa1->r.vbd_len, 0);
  EXPECT_EQ(sa1->chr_row, 0xFF);
  EXPECT_EQ(sa1->vector_kind, 9);
  EXPECT_EQ(cpu_r(0x008000), rom_pattern(0x700000 % ROM_SIZE));
  bwram[31 << 13 | 0x10] = 0x77;
  EXPECT_EQ(cpu_r(0x006010), 0x77);  // BMAPS block 31
  const u64 before = sa1_instructions_executed(sa1);
  run(200000);
  EXPECT_GT(sa1_instructions_executed(sa1), before);
  EXPECT_LT(sa1->h_counter, 2048u);
}

// A shift size out of range is brought back into it by a direct load.
TEST_F(Sa1Test, DamagedSnapshotValuesAreBroughtIntoRange) {
  std::vector<u8> block = save_block();
  // Register file bytes at their offsets (after the 28-byte core block).
  block[28 + 57] = 0xFF;   // width
  block[28 + 58] = 0xFF;   // depth
  block[28 + 107] = 0xFF;  // bit position
  load_block(sa1, block);
  EXPECT_EQ(sa1->r.chr_width, 5);
  EXPECT_EQ(sa1->r.chr_depth, 2);
  EXPECT_LE(sa1->r.vbd_pos, 7);
}

TEST(Sa1NullRecord, EveryCallIsANoOp) {
  EXPECT_EQ(sa1_cpu_read(nullptr, 0, 0x2300, 0x42), 0x42);
  sa1_cpu_write(nullptr, 0, 0x2200, 0);
  sa1_sync(nullptr, 100);
  sa1_reset(nullptr);
  EXPECT_FALSE(sa1_cpu_irq_pending(nullptr));
  EXPECT_EQ(sa1_cpu_memory_ptr(nullptr, 0, 0x3000), nullptr);
  EXPECT_EQ(sa1_master_clock(nullptr), 0u);
  StateStream s = state_stream_memory(nullptr, 0, true);
  sa1_saveload(nullptr, &s);
  EXPECT_EQ(s.position, 0u);
  // No ROM and no BW-RAM: reads give the open-bus value, writes vanish.
  Sa1 *bare = sa1_create(nullptr, 0, nullptr, 0);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(sa1_cpu_read(bare, 0x00, 0x8000, 0x21), 0x21);
  EXPECT_EQ(sa1_cpu_read(bare, 0x40, 0x0000, 0x22), 0x22);
  sa1_cpu_write(bare, 0x40, 0x0000, 0x99);
  EXPECT_EQ(sa1_cpu_memory_ptr(bare, 0x40, 0x0000), nullptr);
  sa1_destroy(bare);
}

}  // namespace
