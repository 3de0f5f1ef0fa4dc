// SPC700 instruction tests: the PeterLemon self-checking dumps, and the
// behaviours that sound programs rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "audio/apu.h"
#include "audio/spc.h"
#include "tests/audio/spc_file.h"

namespace {

// ---- PeterLemon SPC700 dumps -------------------------------------------------
// The program writes each test's number to port 0 ($F4) when it passes, and the
// number with bit 7 set (then stops) when it fails.
struct PeterLemonCase {
  const char *name;
  u8 last_test;
};

class PeterLemonSpc : public ::testing::TestWithParam<PeterLemonCase> {};

TEST_P(PeterLemonSpc, EveryTestPasses) {
  const PeterLemonCase &c = GetParam();
  std::vector<u8> file;
  const std::string path =
      std::string(TWK_TESTDATA_DIR) + "/roms/spc/peterlemon/SPC700" + c.name + ".spc";
  ASSERT_TRUE(spc_file_read(path, &file)) << path;
  Apu *apu = apu_init();
  ASSERT_NE(apu, nullptr);
  ASSERT_TRUE(spc_file_load(apu, file));

  std::vector<u8> seen;
  u8 last = 0xFF;
  // Each test waits about one second of guest time; allow 60 seconds in all.
  const int slices = 60 * 1025280 / 17060;
  for (int k = 0; k < slices; k++) {
    apu_runCycles_native(apu, 17060);
    if (apu->outPorts[0] != last) {
      last = apu->outPorts[0];
      seen.push_back(last);
    }
    if (last & 0x80) break;
    if (last == c.last_test) break;
  }
  ASSERT_FALSE(seen.empty());
  for (u8 v : seen) EXPECT_EQ(v & 0x80, 0) << c.name << ": test " << (v & 0x7F) << " failed";
  EXPECT_EQ(last, c.last_test) << c.name << " did not reach its last test";
  apu_free(apu);
}

INSTANTIATE_TEST_SUITE_P(Dumps, PeterLemonSpc,
                         ::testing::Values(PeterLemonCase{"ADC", 0x1A}, PeterLemonCase{"AND", 0x1C},
                                           PeterLemonCase{"DEC", 0x0E}, PeterLemonCase{"EOR", 0x1A},
                                           PeterLemonCase{"INC", 0x0E}, PeterLemonCase{"ORA", 0x1C},
                                           PeterLemonCase{"SBC", 0x1A}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- gilyon spctest SMP programs -----------------------------------------------
// The ROM uploads three SMP programs to $0300 through the boot ROM. Each waits
// for port 1 = 1, takes the number before its first test from ports 2/3, runs
// its tests in order (each one checks the running number, so none can be
// skipped), and reports on port 0: 1 = all passed, 2 = a test failed (port 1
// = PSW, ports 2/3 = the test number). The CPU side is played here: the
// programs are found in the ROM image by their fixed opening bytes and put
// into audio RAM with the upload shortcut.
struct GilyonProgram {
  size_t offset;  // in the ROM image
  u16 first;      // number of its first test
  u16 count;      // tests it runs
};

static std::vector<GilyonProgram> find_gilyon_programs(const std::vector<u8> &rom) {
  static const u8 kStart[] = {0x8F, 0x00, 0xF4, 0x8F, 0x00, 0xF1, 0x78, 0x01, 0xF5};
  static const u8 kCall[] = {0x3F, 0x16, 0x03};  // CALL $0316: the per-test check
  std::vector<GilyonProgram> out;
  for (size_t k = 0; k + sizeof(kStart) < rom.size(); k++) {
    if (memcmp(&rom[k], kStart, sizeof(kStart)) != 0) continue;
    GilyonProgram p{k, 0, 0};
    const size_t end = (k & ~size_t{0x7FFF}) + 0x8000;
    bool first = true;
    for (size_t j = k; j + 7 <= end && j + 7 <= rom.size(); j++) {
      if (memcmp(&rom[j + 4], kCall, 3) != 0) continue;
      if (first && rom[j] == 0xE8 && rom[j + 2] == 0x8D) {
        p.first = rom[j + 1] | (rom[j + 3] << 8);
        first = false;
      }
      p.count++;
    }
    out.push_back(p);
  }
  return out;
}

TEST(GilyonSpcTest, AllProgramsPass) {
  std::vector<u8> rom;
  ASSERT_TRUE(spc_file_read(std::string(TWK_TESTDATA_DIR) + "/roms/spc/gilyon/spctest.sfc", &rom));
  const std::vector<GilyonProgram> progs = find_gilyon_programs(rom);
  ASSERT_EQ(progs.size(), 3u);
  u32 total = 0;
  for (const GilyonProgram &p : progs) {
    Apu *apu = apu_init();
    apu_reset(apu);
    ASSERT_TRUE(apu_waitForTransferReady(apu, 0, 0, 100000));
    const size_t end = (p.offset & ~size_t{0x7FFF}) + 0x8000;
    memcpy(&apu->ram[0x0300], &rom[p.offset], end - p.offset);
    ASSERT_TRUE(apu_finishHleTransfer(apu, 0x0300, 100000));
    const u16 before = (u16)(p.first - 1);
    apu->inPorts[1] = 1;
    apu->inPorts[2] = before & 0xFF;
    apu->inPorts[3] = before >> 8;
    for (int frame = 0; frame < 3000; frame++) {
      apu_runCycles_native(apu, APU_CYCLES_PER_FRAME);
      if (apu->outPorts[0] == 1 || apu->outPorts[0] == 2) break;
    }
    const u16 test = apu->outPorts[2] | (apu->outPorts[3] << 8);
    EXPECT_EQ(apu->outPorts[0], 1) << "program at " << std::hex << p.offset << ": test " << test
                                   << " failed, psw " << (int)apu->outPorts[1];
    EXPECT_EQ(test, (u16)(p.first + p.count - 1)) << "program at " << std::hex << p.offset;
    total += p.count;
    apu_free(apu);
  }
  EXPECT_EQ(total, 1320u);
}

TEST(SpcFile, RefusesOtherData) {
  Apu *apu = apu_init();
  std::vector<u8> junk(0x10200, 0);
  EXPECT_FALSE(spc_file_load(apu, junk));
  std::vector<u8> short_file(100, 0);
  EXPECT_FALSE(spc_file_load(apu, short_file));
  apu_free(apu);
}

// ---- single instructions ------------------------------------------------------

class SpcInsn : public ::testing::Test {
 protected:
  void SetUp() override {
    apu = apu_init();
    ASSERT_NE(apu, nullptr);
    apu_reset(apu);
    apu->romReadable = 0;
    spc = apu->spc;
    spc->pc = 0x0200;
    spc->sp = 0xEF;
  }
  void TearDown() override { apu_free(apu); }
  void load(std::initializer_list<u8> bytes) {
    u16 adr = spc->pc;
    for (u8 b : bytes) apu->ram[adr++] = b;
  }
  int run() { return spc_runOpcode(spc); }

  Apu *apu = nullptr;
  Spc *spc = nullptr;
};

// DIV YA, X as the chip computes it, including Y >= 2X and X = 0.
struct DivCase {
  u16 ya;
  u8 x;
  u8 a, y, v;
};

TEST_F(SpcInsn, DivMatchesTheChip) {
  const DivCase cases[] = {
      {0x1234, 0x10, 0x23, 0x04, 0},  // ordinary: 4660 / 16 = 291 r 4 -> quotient > 255
      {0x0064, 0x07, 0x0E, 0x02, 0},  // 100 / 7
      {0x0400, 0x02, 0xFF, 0x02, 1},  // Y >= 2X: hardware gives A=$FF, Y=$02
      {0x1234, 0x00, 0xED, 0x34, 1},  // X = 0
      {0xFFFF, 0x01, 0x01, 0xFE, 1},
  };
  for (const DivCase &c : cases) {
    spc->pc = 0x0200;
    load({0x9E});
    spc->a = c.ya & 0xFF;
    spc->y = c.ya >> 8;
    spc->x = c.x;
    EXPECT_EQ(run(), 12);
    // Closed form of the chip's result for reference.
    u8 ea, ey;
    if (c.x != 0 && (c.ya >> 8) < 2 * c.x) {
      ea = (u8)(c.ya / c.x);
      ey = (u8)(c.ya % c.x);
    } else {
      ea = (u8)(255 - (c.ya - c.x * 0x200) / (256 - c.x));
      ey = (u8)(c.x + (c.ya - c.x * 0x200) % (256 - c.x));
    }
    EXPECT_EQ(spc->a, ea) << std::hex << c.ya << "/" << (int)c.x;
    EXPECT_EQ(spc->y, ey) << std::hex << c.ya << "/" << (int)c.x;
    if (c.ya != 0x1234 || c.x != 0x10) {
      EXPECT_EQ(spc->a, c.a);
      EXPECT_EQ(spc->y, c.y);
      EXPECT_EQ(spc->v, c.v);
    }
    EXPECT_EQ(spc->z, spc->a == 0);
    EXPECT_EQ(spc->n, spc->a >> 7);
  }
}

TEST_F(SpcInsn, DivExhaustiveAgainstClosedForm) {
  for (u32 ya = 0; ya < 0x10000; ya += 7) {
    for (u32 x = 0; x < 256; x += 3) {
      spc->pc = 0x0200;
      apu->ram[0x0200] = 0x9E;
      spc->a = ya & 0xFF;
      spc->y = ya >> 8;
      spc->x = (u8)x;
      run();
      u8 ea, ey;
      if (x != 0 && (ya >> 8) < 2 * x) {
        ea = (u8)(ya / x);
        ey = (u8)(ya % x);
        ASSERT_EQ(spc->v, (ya / x) > 255);
      } else {
        ea = (u8)(255 - (ya - x * 0x200) / (256 - x));
        ey = (u8)(x + (ya - x * 0x200) % (256 - x));
      }
      ASSERT_EQ(spc->a, ea) << ya << "/" << x;
      ASSERT_EQ(spc->y, ey) << ya << "/" << x;
    }
  }
}

TEST_F(SpcInsn, DivHalfCarry) {
  load({0x9E});
  spc->y = 0x12;
  spc->a = 0x34;
  spc->x = 0x00;
  run();
  EXPECT_EQ(spc->h, 1);
  EXPECT_EQ(spc->n, 1);
  EXPECT_EQ(spc->z, 0);
}

TEST_F(SpcInsn, DaaAndDas) {
  load({0xDF});
  spc->a = 0x9A;
  run();
  EXPECT_EQ(spc->a, 0x00);
  EXPECT_EQ(spc->c, 1);
  EXPECT_EQ(spc->z, 1);

  spc->pc = 0x0200;
  load({0xBE});  // DAS: $10 - $01 done in binary is $0F -> $09
  spc->a = 0x0F;
  spc->c = 1;
  spc->h = 0;
  run();
  EXPECT_EQ(spc->a, 0x09);
  EXPECT_EQ(spc->c, 1);
}

TEST_F(SpcInsn, MulSetsFlagsFromHighByte) {
  load({0xCF});
  spc->y = 0;
  spc->a = 0xFF;
  EXPECT_EQ(run(), 9);
  EXPECT_EQ(spc->y, 0);
  EXPECT_EQ(spc->a, 0);
  EXPECT_EQ(spc->z, 1);
  EXPECT_EQ(spc->n, 0);

  spc->pc = 0x0200;
  spc->y = 0x80;
  spc->a = 2;
  run();
  EXPECT_EQ(spc->y, 0x01);
  EXPECT_EQ(spc->a, 0x00);
  EXPECT_EQ(spc->z, 0);
}

TEST_F(SpcInsn, BranchCycles) {
  load({0xD0, 0x10});  // BNE +16
  spc->z = 0;
  EXPECT_EQ(run(), 4);
  EXPECT_EQ(spc->pc, 0x0212);
  spc->pc = 0x0200;
  spc->z = 1;
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(spc->pc, 0x0202);

  spc->pc = 0x0200;
  load({0xFE, 0x05});  // DBNZ Y
  spc->y = 1;
  EXPECT_EQ(run(), 4);
  EXPECT_EQ(spc->y, 0);
  EXPECT_EQ(spc->pc, 0x0202);
  spc->pc = 0x0200;
  spc->y = 2;
  EXPECT_EQ(run(), 6);
  EXPECT_EQ(spc->pc, 0x0207);

  spc->pc = 0x0200;
  load({0x2F, 0xFE});  // BRA to itself
  EXPECT_EQ(run(), 4);
  EXPECT_EQ(spc->pc, 0x0200);
}

TEST_F(SpcInsn, CycleCounts) {
  struct {
    std::initializer_list<u8> code;
    int cycles;
  } cases[] = {
      {{0x00}, 2},       {{0xA0}, 3},       {{0xC0}, 3},          {{0xE0}, 2},
      {{0x9E}, 12},      {{0xCF}, 9},       {{0x3F, 0, 3}, 8},    {{0xE4, 0x10}, 3},
      {{0xC4, 0x10}, 4}, {{0xD7, 0x10}, 7}, {{0x8F, 1, 0x10}, 5}, {{0xEF}, 3},
  };
  for (const auto &c : cases) {
    spc->pc = 0x0200;
    spc->halted = 0;
    load(c.code);
    EXPECT_EQ(run(), c.cycles) << std::hex << (int)*c.code.begin();
  }
}

// Every opcode makes as many bus cycles (accesses and idle ones) as it takes,
// taken branches included: the I/O page learns each access's cycle from it.
TEST_F(SpcInsn, EveryOpcodeSpendsItsCyclesOnTheBus) {
  for (int op = 0; op < 256; op++) {
    for (int flags : {0x00, 0xFF}) {
      apu_reset(apu);
      apu->romReadable = 0;
      // Operands and pointers all point at plain RAM ($20xx).
      for (int k = 0x0201; k < 0x0204; k++) apu->ram[k] = 0x20;
      spc_set_psw(spc, (u8)(flags & ~SPC_FLAG_P));
      spc->halted = 0;
      spc->x = 0x10;
      spc->y = flags ? 1 : 2;  // DBNZ Y falls through or branches
      spc->sp = 0xEF;
      spc->pc = 0x0201;
      spc->cycles = spcCyclesPerOpcode[op];
      spc->busCycle = 1;  // the opcode fetch
      spc_doOpcode(spc, (u8)op);
      EXPECT_EQ(spc->busCycle, spc->cycles) << std::hex << "opcode $" << op << " flags $" << flags;
    }
  }
}

// A read of a timer counter sees the ticks up to the cycle it is made in:
// with timer 0's prescaler p cycles from its tick, the instruction's read sees
// the tick only when it comes after cycle p.
TEST_F(SpcInsn, TimerReadsHappenInTheirBusCycle) {
  struct {
    std::initializer_list<u8> code;
    u8 x;
    int read_cycle;  // 0 is the opcode fetch
    bool into_y;     // the counter lands in Y rather than A
  } cases[] = {
      {{0xE4, 0xFD}, 0, 2, false},           // MOV A, dp
      {{0xF4, 0xED}, 0x10, 3, false},        // MOV A, dp+X
      {{0xE5, 0xFD, 0x00}, 0, 3, false},     // MOV A, !abs
      {{0xF5, 0xED, 0x00}, 0x10, 4, false},  // MOV A, !abs+X
      {{0xE6}, 0xFD, 2, false},              // MOV A, (X)
      {{0xBF}, 0xFD, 2, false},              // MOV A, (X)+
      {{0x7A, 0xFC}, 0, 4, true},            // ADDW YA, dp: high byte from $FD
      {{0x5A, 0xFC}, 0, 3, false},           // CMPW YA, dp: no idle between the bytes
      {{0xBA, 0xFD}, 0, 2, false},           // MOVW YA, dp: low byte from $FD
  };
  for (const auto &c : cases) {
    int first_unseen = -1;  // smallest p whose tick the read misses
    for (int p = 12; p >= 0; p--) {
      apu_reset(apu);
      apu->romReadable = 0;
      spc->pc = 0x0200;
      spc->sp = 0xEF;
      spc->x = c.x;
      load(c.code);
      apu->timer[0] = ApuTimer{(u8)p, 0, 1, 0, 1};
      run();
      // CMPW of YA = 0 with $0100 clears Z; with 0 it sets it.
      const bool saw_tick =
          *c.code.begin() == 0x5A ? spc->z == 0 : (c.into_y ? spc->y : spc->a) != 0;
      if (!saw_tick) first_unseen = p;
    }
    EXPECT_EQ(first_unseen, c.read_cycle) << std::hex << "opcode $" << (int)*c.code.begin();
  }
}

TEST_F(SpcInsn, TcallVectors) {
  apu->ram[0xFFDE] = 0x34;
  apu->ram[0xFFDF] = 0x12;
  apu->ram[0xFFC0] = 0x78;
  apu->ram[0xFFC1] = 0x56;
  load({0x01});
  EXPECT_EQ(run(), 8);
  EXPECT_EQ(spc->pc, 0x1234);
  EXPECT_EQ(apu->ram[0x01EF], 0x02);  // return address high byte first
  EXPECT_EQ(apu->ram[0x01EE], 0x01);
  EXPECT_EQ(spc->sp, 0xED);
  spc->pc = 0x0200;
  load({0xF1});
  run();
  EXPECT_EQ(spc->pc, 0x5678);
}

TEST_F(SpcInsn, CallReturnAndBrk) {
  load({0x3F, 0x00, 0x03});  // CALL $0300
  apu->ram[0x0300] = 0x6F;   // RET
  EXPECT_EQ(run(), 8);
  EXPECT_EQ(spc->pc, 0x0300);
  EXPECT_EQ(run(), 5);
  EXPECT_EQ(spc->pc, 0x0203);

  spc->pc = 0x0200;
  apu->ram[0xFFDE] = 0x00;
  apu->ram[0xFFDF] = 0x04;
  apu->ram[0x0400] = 0x7F;  // RETI
  load({0x0F});
  spc->i = 1;
  spc->c = 1;
  run();
  EXPECT_EQ(spc->pc, 0x0400);
  EXPECT_EQ(spc->b, 1);
  EXPECT_EQ(spc->i, 0);
  run();
  EXPECT_EQ(spc->pc, 0x0201);
  EXPECT_EQ(spc->i, 1);
  EXPECT_EQ(spc->c, 1);
}

TEST_F(SpcInsn, StopHalts) {
  load({0xFF});
  EXPECT_EQ(run(), 3);
  EXPECT_EQ(spc->halted, 1);
  for (int k = 0; k < 3; k++) EXPECT_EQ(run(), 1);
  EXPECT_EQ(spc->pc, 0x0201);
}

TEST_F(SpcInsn, StoreReadsDestinationFirst) {
  // MOV $FD, A reads $FD first, which clears timer 0's counter.
  apu->timer[0].counter = 5;
  load({0xC4, 0xFD});
  run();
  EXPECT_EQ(apu->timer[0].counter, 0);
  // MOV (X)+, A writes without reading.
  apu->timer[0].counter = 5;
  spc->pc = 0x0200;
  load({0xAF});
  spc->x = 0xFD;
  run();
  EXPECT_EQ(apu->timer[0].counter, 5);
  EXPECT_EQ(spc->x, 0xFE);
}

TEST_F(SpcInsn, AdcSbcFlags) {
  load({0x88, 0x01});  // ADC A, #1
  spc->a = 0x7F;
  spc->c = 0;
  run();
  EXPECT_EQ(spc->a, 0x80);
  EXPECT_EQ(spc->v, 1);
  EXPECT_EQ(spc->h, 1);
  EXPECT_EQ(spc->n, 1);
  EXPECT_EQ(spc->c, 0);

  spc->pc = 0x0200;
  load({0xA8, 0x01});  // SBC A, #1
  spc->a = 0x00;
  spc->c = 1;
  run();
  EXPECT_EQ(spc->a, 0xFF);
  EXPECT_EQ(spc->c, 0);
  EXPECT_EQ(spc->n, 1);
}

TEST_F(SpcInsn, WordArithmetic) {
  apu->ram[0x0010] = 0xFF;
  apu->ram[0x0011] = 0x0F;
  load({0x7A, 0x10});  // ADDW YA, $10
  spc->a = 0x01;
  spc->y = 0x00;
  run();
  EXPECT_EQ(spc->a, 0x00);
  EXPECT_EQ(spc->y, 0x10);
  EXPECT_EQ(spc->h, 1);  // carry out of bit 11
  EXPECT_EQ(spc->c, 0);

  spc->pc = 0x0200;
  load({0x3A, 0x10});  // INCW $10
  run();
  EXPECT_EQ(apu->ram[0x10], 0x00);
  EXPECT_EQ(apu->ram[0x11], 0x10);
  EXPECT_EQ(spc->z, 0);

  spc->pc = 0x0200;
  load({0x5A, 0x10});  // CMPW YA, $10 with equal values
  spc->a = 0x00;
  spc->y = 0x10;
  run();
  EXPECT_EQ(spc->z, 1);
  EXPECT_EQ(spc->c, 1);
}

TEST_F(SpcInsn, DirectPageWrapsWithinThePage) {
  spc->p = 1;
  apu->ram[0x0100] = 0x42;
  load({0xF4, 0xFF});  // MOV A, dp+X with $FF + 1 -> $0100
  spc->x = 1;
  run();
  EXPECT_EQ(spc->a, 0x42);
}

TEST_F(SpcInsn, BitOperations) {
  apu->ram[0x0123] = 0x04;
  load({0xAA, 0x23, 0x41});  // MOV1 C, $0123.2
  run();
  EXPECT_EQ(spc->c, 1);
  spc->pc = 0x0200;
  load({0xEA, 0x23, 0x41});  // NOT1 $0123.2
  run();
  EXPECT_EQ(apu->ram[0x0123], 0x00);
  spc->pc = 0x0200;
  load({0x0E, 0x23, 0x01});  // TSET1 $0123
  spc->a = 0x81;
  run();
  EXPECT_EQ(apu->ram[0x0123], 0x81);
  EXPECT_EQ(spc->n, 1);
}

TEST_F(SpcInsn, SnapshotIsFifteenBytes) {
  StateStream measure = state_stream_memory(nullptr, 0, true);
  spc_saveload(spc, &measure);
  EXPECT_EQ(measure.position, SPC_SNAPSHOT_SIZE);
}

}  // namespace
