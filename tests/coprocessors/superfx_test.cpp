// Super FX: byte programs through the instruction set and its timing, the
// S-CPU's view (I/O, ROM and RAM ownership, IRQ line), catch-up budgets, the
// job log, the snapshot block, program-address hooks and the two replays.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/state_stream.h"
#include "coprocessors/superfx.h"

namespace {

constexpr u32 kRomSize = 0x10000;
constexpr u32 kRamSize = 0x10000;
constexpr u16 kCodeAt = 0x8000;

struct SfxDeleter {
  void operator()(SuperFx *s) const { superfx_destroy(s); }
};

// A Super FX over a 64 KiB ROM (the program at $00:8000) and 64 KiB of RAM.
struct Gsu {
  std::vector<u8> rom = std::vector<u8>(kRomSize, 0);
  std::vector<u8> ram = std::vector<u8>(kRamSize, 0);
  std::unique_ptr<SuperFx, SfxDeleter> chip;
  SuperFx *s = nullptr;

  Gsu() {
    chip.reset(superfx_create(rom.data(), kRomSize, ram.data(), kRamSize));
    s = chip.get();
  }
  void program(std::initializer_list<u8> bytes, u16 at = kCodeAt) {
    std::copy(bytes.begin(), bytes.end(), rom.begin() + (at & 0x7FFF));
  }
  void set_reg(int n, u16 v) {
    superfx_cpu_write_io(s, u16(0x3000 + 2 * n), u8(v));
    superfx_cpu_write_io(s, u16(0x3001 + 2 * n), u8(v >> 8));
  }
  // Starts a job at `pc` (writing R15 high byte last) and runs it to STOP.
  void run(u16 pc = kCodeAt) {
    set_reg(15, pc);
    for (int i = 0; i < 1000 && superfx_is_running(s); i++) superfx_sync(s, s->sync_clock + 100000);
    ASSERT_FALSE(superfx_is_running(s)) << "the program did not stop";
  }
  u16 r(int n) const { return superfx_reg(s, n); }
  bool flag(u16 f) const { return s->sfr & f; }
};

// --- instruction set ------------------------------------------------------

struct ProgramCase {
  const char *name;
  std::vector<u8> code;
  int reg;
  u16 value;
  u16 flags_set, flags_clear;
};

class GsuProgram : public testing::TestWithParam<ProgramCase> {};

TEST_P(GsuProgram, LeavesTheExpectedRegisterAndFlags) {
  const ProgramCase &c = GetParam();
  Gsu g;
  std::copy(c.code.begin(), c.code.end(), g.rom.begin() + (kCodeAt & 0x7FFF));
  g.run();
  EXPECT_EQ(g.r(c.reg), c.value) << c.name;
  EXPECT_EQ(g.s->sfr & c.flags_set, c.flags_set) << c.name;
  EXPECT_EQ(g.s->sfr & c.flags_clear, 0) << c.name;
}

constexpr u16 Z = SFX_SFR_Z, CY = SFX_SFR_CY, S = SFX_SFR_S, OV = SFX_SFR_OV;

// IWT Rn = F0+n lo hi; IBT Rn = A0+n imm; TO Rn = 10+n; FROM Rn = B0+n;
// WITH Rn = 20+n; ALT1/2/3 = 3D/3E/3F; STOP 00, NOP 01.
const ProgramCase kPrograms[] = {
    {"merge_flags",
     {0xF7, 0x00, 0x80, 0xF8, 0x80, 0x00, 0x70, 0x00, 0x01},
     0,
     0x8000,
     S | OV | CY | Z,
     0},
    {"div2_of_minus_one", {0xF1, 0xFF, 0xFF, 0xB1, 0x3D, 0x96, 0x00, 0x01}, 0, 0x0000, Z, S},
    {"asr_of_minus_one", {0xF1, 0xFF, 0xFF, 0xB1, 0x96, 0x00, 0x01}, 0, 0xFFFF, S | CY, Z},
    // CMP R2 with R1 as source: flags as for SUB, R0 untouched.
    {"cmp_keeps_rd",
     {0xF0, 0x34, 0x12, 0xF1, 0x05, 0x00, 0xF2, 0x07, 0x00, 0xB1, 0x3F, 0x62, 0x00, 0x01},
     0,
     0x1234,
     S,
     CY | Z},
    {"sub_sets_no_borrow",
     {0xF1, 0x07, 0x00, 0xF2, 0x05, 0x00, 0xB1, 0x62, 0x00, 0x01},
     0,
     2,
     CY,
     S | Z | OV},
    {"add_overflow", {0xF1, 0xFF, 0x7F, 0xB1, 0x3E, 0x51, 0x00, 0x01}, 0, 0x8000, OV | S, CY | Z},
    {"adc_uses_carry",
     {0xF1, 0xFF, 0xFF, 0xB1, 0x3E, 0x51, 0xF1, 0x00, 0x00, 0xB1, 0x3F, 0x51, 0x00, 0x01},
     0,
     0x0002,
     0,
     CY | Z},
    {"umult",
     {0xF1, 0xFF, 0x00, 0xF2, 0x02, 0x00, 0xB1, 0x3D, 0x82, 0x00, 0x01},
     0,
     0x01FE,
     0,
     S | Z},
    {"mult_signed", {0xF1, 0xFF, 0x00, 0xF2, 0x02, 0x00, 0xB1, 0x82, 0x00, 0x01}, 0, 0xFFFE, S, Z},
    // LMULT: R4 takes the low word of R1 * R6 and R0 the high word.
    {"lmult_low_word",
     {0xF1, 0x01, 0x40, 0xF6, 0x08, 0x00, 0xB1, 0x3D, 0x9F, 0x00, 0x01},
     4,
     0x0008,
     0,
     0},
    {"fmult_high_word",
     {0xF1, 0x00, 0x40, 0xF6, 0x08, 0x00, 0xB1, 0x9F, 0x00, 0x01},
     0,
     0x0002,
     0,
     S | Z},
    {"swap", {0xF1, 0x34, 0x12, 0xB1, 0x4D, 0x00, 0x01}, 0, 0x3412, 0, S | Z},
    {"sex", {0xF1, 0x80, 0x00, 0xB1, 0x95, 0x00, 0x01}, 0, 0xFF80, S, Z},
    {"lob_sign_from_bit7", {0xF1, 0x80, 0x12, 0xB1, 0x9E, 0x00, 0x01}, 0, 0x0080, S, Z},
    {"hib", {0xF1, 0x80, 0x12, 0xB1, 0xC0, 0x00, 0x01}, 0, 0x0012, 0, S | Z},
    {"bic_immediate", {0xF1, 0xFF, 0x00, 0xB1, 0x3F, 0x7F, 0x00, 0x01}, 0, 0x00F0, 0, Z},
    {"xor_immediate", {0xF1, 0x0F, 0x00, 0xB1, 0x3F, 0xC5, 0x00, 0x01}, 0, 0x000A, 0, Z},
    {"move_then_moves",
     {0xF3, 0x80, 0x00, 0x23, 0x15, 0x25, 0x14, 0x24, 0x00, 0x01},
     4,
     0x0080,
     0,
     0},
    {"moves_sets_ov_from_bit7", {0xF3, 0x80, 0x00, 0x20, 0xB3, 0x00, 0x01}, 0, 0x0080, OV, S | Z},
    {"ibt_sign_extends", {0xA5, 0xFE, 0x00, 0x01}, 5, 0xFFFE, 0, 0},
    {"dec_to_zero", {0xF3, 0x01, 0x00, 0xE3, 0x00, 0x01}, 3, 0x0000, Z, S},
    {"rol_through_carry", {0xF1, 0x00, 0x80, 0xB1, 0x04, 0x00, 0x01}, 0, 0x0000, CY | Z, S},
    // LOOP with R12 = 1 sets Z and does not branch (R13 points at a STOP).
    {"loop_sets_z", {0xFC, 0x01, 0x00, 0xFD, 0x00, 0x90, 0x3C, 0x00, 0x01}, 12, 0, Z, S},
    {"loop_falls_through",
     {0xFC, 0x01, 0x00, 0xFD, 0x00, 0x90, 0x3C, 0x01, 0xD2, 0x00, 0x01},
     2,
     1,
     0,
     0},
    // LOOP with R12 = 0 wraps to $FFFF and branches to R13 ($800C, a STOP)
    // after its delay slot; the INC R2 after the slot does not run.
    {"loop_wraps_and_branches",
     {0xFC, 0x00, 0x00, 0xFD, 0x0C, 0x80, 0x3C, 0xD1, 0xD2, 0x00, 0x01, 0x01, 0x00, 0x01},
     12,
     0xFFFF,
     0,
     0},
    {"loop_branch_skips_the_byte_after_its_slot",
     {0xFC, 0x00, 0x00, 0xFD, 0x0C, 0x80, 0x3C, 0xD1, 0xD2, 0x00, 0x01, 0x01, 0x00, 0x01},
     2,
     0,
     0,
     0},
};

INSTANTIATE_TEST_SUITE_P(All, GsuProgram, testing::ValuesIn(kPrograms),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(GsuPipeline, ATakenBranchRunsTheByteAfterItsDisplacementFirst) {
  Gsu g;
  // BRA +2: INC R1 in the delay slot runs, INC R2 is skipped, INC R3 is the target.
  g.program({0x05, 0x02, 0xD1, 0xD2, 0x01, 0xD3, 0x00, 0x01});
  g.run();
  EXPECT_EQ(g.r(1), 1);
  EXPECT_EQ(g.r(2), 0);
  EXPECT_EQ(g.r(3), 1);
}

TEST(GsuPipeline, BranchesKeepPrefixesAndOthersClearThem) {
  Gsu g;
  // WITH R3, BRA +0 (not taken... always taken, to the next byte), then
  // ADD #1 adds to R3 through the kept prefix.
  g.program({0xF3, 0x10, 0x00, 0x23, 0x05, 0x00, 0x3E, 0x51, 0x00, 0x01});
  g.run();
  EXPECT_EQ(g.r(3), 0x11);
  EXPECT_EQ(g.s->sreg, 0);
  EXPECT_EQ(g.s->dreg, 0);
  EXPECT_FALSE(g.flag(SFX_SFR_B | SFX_SFR_ALT1 | SFX_SFR_ALT2));
}

TEST(GsuPipeline, LinkAndJumpReturn) {
  Gsu g;
  // LINK #4; IWT R15,#sub; NOP; INC R2; STOP ... sub: INC R1; JMP R11; NOP
  g.program({0x94, 0xFF, 0x10, 0x80, 0x01, 0xD2, 0x00, 0x01});
  g.program({0xD1, 0x9B, 0x01}, 0x8010);
  g.run();
  EXPECT_EQ(g.r(1), 1);
  EXPECT_EQ(g.r(2), 1);
  EXPECT_EQ(g.r(11), kCodeAt + 5);
}

// --- memory and timing -------------------------------------------------------

TEST(GsuTiming, AnInvalidCacheLineFillsAtOnceAndThenHits) {
  Gsu g;
  g.s->clsr = 0;
  g.s->budget = 0;
  superfx_read_opcode(g.s, 0x0005);
  EXPECT_EQ(g.s->budget, -16 * 6);
  for (u16 a = 0; a < 16; a++)
    if (a != 5) superfx_read_opcode(g.s, a);
  EXPECT_EQ(g.s->budget, -16 * 6 - 15 * 2);
  g.s->clsr = 1;
  superfx_read_opcode(g.s, 0x0003);
  EXPECT_EQ(g.s->budget, -16 * 6 - 15 * 2 - 1);
  // Outside the window a fetch is a ROM access.
  superfx_read_opcode(g.s, 0x8000);
  EXPECT_EQ(g.s->budget, -16 * 6 - 15 * 2 - 1 - 5);
}

TEST(GsuTiming, TheSixteenthByteWrittenThroughTheWindowValidatesALine) {
  Gsu g;
  for (int i = 0; i < 15; i++) superfx_cpu_write_io(g.s, u16(0x3120 + i), u8(i));
  EXPECT_EQ(g.s->cache_valid[2], 0);
  superfx_cpu_write_io(g.s, 0x312F, 0xAA);
  EXPECT_EQ(g.s->cache_valid[2], 1);
  g.s->clsr = 0;
  g.s->budget = 0;
  EXPECT_EQ(superfx_read_opcode(g.s, 0x002F), 0xAA);
  EXPECT_EQ(g.s->budget, -2);
  EXPECT_EQ(superfx_cpu_read_io(g.s, 0x3121), 1);
}

TEST(GsuMemory, AByteStoreLandsBeforeTheNextLoad) {
  Gsu g;
  // IBT R0,#$5A; IWT R3,#$0040; ALT1 STB (R3); ALT1 LDB (R3) to R4; STOP
  g.program({0xA0, 0x5A, 0xF3, 0x40, 0x00, 0x3D, 0x33, 0x14, 0x3D, 0x43, 0x00, 0x01});
  g.run();
  EXPECT_EQ(g.r(4), 0x5A);
  EXPECT_EQ(g.ram[0x40], 0x5A);
}

TEST(GsuMemory, WordStoresUseTheOddAddressForTheHighByte) {
  Gsu g;
  // IWT R0,#$BEEF; IWT R3,#$0041; STW (R3); SM ($0080),R0 ... LMS R5,($40)
  g.program({0xF0, 0xEF, 0xBE, 0xF3, 0x41, 0x00, 0x33, 0x3E, 0xF0, 0x80, 0x00, 0x3D, 0xA5, 0x20,
             0x00, 0x01});
  g.run();
  EXPECT_EQ(g.ram[0x41], 0xEF);
  EXPECT_EQ(g.ram[0x40], 0xBE);
  EXPECT_EQ(g.ram[0x80], 0xEF);
  EXPECT_EQ(g.ram[0x81], 0xBE);
  // LMS reads the word at $40: low byte at $40, high at $41.
  EXPECT_EQ(g.r(5), 0xEFBE);
}

TEST(GsuMemory, GetbReadsTheRomBufferAtR14) {
  Gsu g;
  g.rom[0x1234] = 0x9C;
  // IWT R14,#$1234; GETB to R2 (TO R2); GETBS to R3
  g.program({0xFE, 0x34, 0x12, 0x12, 0xEF, 0x13, 0x3F, 0xEF, 0x00, 0x01});
  g.run();
  EXPECT_EQ(g.r(2), 0x9C);
  EXPECT_EQ(g.r(3), 0xFF9C);
  EXPECT_FALSE(g.flag(SFX_SFR_R));
}

// --- plotting ------------------------------------------------------------------

struct PlotGsu : Gsu {
  PlotGsu() {
    s->scmr = 0x01;  // 4 bits per pixel, height mode 0
    s->scbr = 0;
    s->clsr = 0;
  }
  void plot(u8 x, u8 y) {
    s->regs[1].value = x;
    s->regs[2].value = y;
    superfx_instruction(s, 0x4C);
  }
};

TEST(GsuPlot, ATransparentColourWritesNothingAndStillMovesX) {
  PlotGsu g;
  g.s->colr = 0x10;
  g.plot(3, 0);
  EXPECT_EQ(g.s->regs[1].value, 4);
  EXPECT_EQ(g.s->pixel_cache[0].bitpend, 0);
  EXPECT_EQ(g.s->pixel_cache[1].bitpend, 0);
}

TEST(GsuPlot, AFullRowMovesToTheSecondaryCacheAndFlushesWithoutReading) {
  PlotGsu g;
  g.s->colr = 0x05;
  for (u8 x = 0; x < 7; x++) g.plot(x, 0);
  EXPECT_EQ(g.s->pixel_cache[0].bitpend, 0xFE);
  EXPECT_EQ(g.s->pixel_cache[1].bitpend, 0);
  g.plot(7, 0);
  EXPECT_EQ(g.s->pixel_cache[0].bitpend, 0);
  EXPECT_EQ(g.s->pixel_cache[1].bitpend, 0xFF);
  for (u8 b : g.ram) ASSERT_EQ(b, 0);
  // A pixel elsewhere pushes the full row out: four plane writes, no reads.
  g.s->budget = 0;
  g.plot(20, 9);
  EXPECT_EQ(g.s->budget, -4 * 6);
  const u32 row = superfx_pixel_address(0, 0x01, 0, 0, 0) & 0xFFFF;
  EXPECT_EQ(g.ram[row], 0xFF);       // plane 0 of colour 5
  EXPECT_EQ(g.ram[row + 1], 0x00);   // plane 1
  EXPECT_EQ(g.ram[row + 16], 0xFF);  // plane 2
  EXPECT_EQ(g.ram[row + 17], 0x00);  // plane 3
  // RPIX flushes both caches and reads the pixel back.
  g.s->regs[1].value = 20;
  g.s->regs[2].value = 9;
  g.s->dreg = 6;
  superfx_instruction(g.s, 0x3D);
  g.s->dreg = 6;
  superfx_instruction(g.s, 0x4C);
  EXPECT_EQ(g.r(6), 5);
}

TEST(GsuPlot, PixelAddressFollowsTheScreenLayout) {
  // 2 bpp, height mode 0: character (y >> 3) + (x >> 3) * 16, 16 bytes each.
  EXPECT_EQ(superfx_pixel_address(0, 0x00, 0, 8, 0), 0x700000u + 16 * 16);
  // 4 bpp with SCBR 2, height mode 1 (SCMR bit 2): column stride 20.
  EXPECT_EQ(superfx_pixel_address(2, 0x05, 0, 8, 9), 0x700000u + 2048 + 21 * 32 + 2);
  // Object mode ignores the height mode.
  EXPECT_EQ(superfx_pixel_address(0, 0x03, 0x10, 0x88, 0x90),
            0x700000u + ((2u << 4 | 1 | 1 << 8 | 1 << 9) * 64) + 0);
}

// --- the S-CPU's view -------------------------------------------------------------

TEST(GsuCpuView, StopRaisesTheIrqLineUntilSfrHighIsRead) {
  Gsu g;
  g.program({0x01, 0x00, 0x01});
  g.run();
  EXPECT_TRUE(superfx_irq_pending(g.s));
  EXPECT_EQ(superfx_cpu_read_io(g.s, 0x3031) & 0x80, 0x80);
  EXPECT_FALSE(superfx_irq_pending(g.s));
  EXPECT_EQ(superfx_cpu_read_io(g.s, 0x3031) & 0x80, 0);
  // With CFGR bit 7 the line stays low.
  superfx_cpu_write_io(g.s, 0x3037, 0x80);
  g.run();
  EXPECT_FALSE(superfx_irq_pending(g.s));
}

TEST(GsuCpuView, TheGsuOwnsRomAndRamWhileItRuns) {
  Gsu g;
  g.rom[0x7FEA] = 0x11;
  g.ram[0x10] = 0x22;
  superfx_cpu_write_io(g.s, 0x303A, 0x18);
  g.s->sfr |= SFX_SFR_GO;
  EXPECT_EQ(superfx_cpu_read_rom(g.s, 0x7FEA), 8);
  EXPECT_EQ(superfx_cpu_read_rom(g.s, 0x7FEB), 1);
  EXPECT_EQ(superfx_cpu_read_ram(g.s, 0x10, 0x5A), 0x5A);
  g.s->sfr &= u16(~SFX_SFR_GO);
  EXPECT_EQ(superfx_cpu_read_rom(g.s, 0x7FEA), 0x11);
  EXPECT_EQ(superfx_cpu_read_ram(g.s, 0x10), 0x22);
}

TEST(GsuCpuView, ClearingGoThroughSfrInvalidatesTheCache) {
  Gsu g;
  g.s->sfr |= SFX_SFR_GO;
  g.s->cbr = 0x8010;
  g.s->cache_valid[3] = 1;
  superfx_cpu_write_io(g.s, 0x3030, 0);
  EXPECT_EQ(g.s->cbr, 0);
  EXPECT_EQ(g.s->cache_valid[3], 0);
  EXPECT_EQ(superfx_cpu_read_io(g.s, 0x303B), 4);
}

// --- catch-up ----------------------------------------------------------------------

TEST(GsuSync, BudgetsCarryAndTimeGoingBackZeroesThem) {
  Gsu g;
  superfx_sync(g.s, 5);
  EXPECT_EQ(g.s->budget, 5);
  superfx_sync(g.s, 5 + 357368);
  EXPECT_EQ(g.s->budget, 1);  // 357,373 clocks: 59,562 idle steps
  Gsu h;
  superfx_sync(h.s, 357368);
  EXPECT_EQ(h.s->budget, 2);  // 59,561 idle steps of 6
  EXPECT_EQ(h.s->step_count, 0u);
  superfx_sync(h.s, 1000);
  EXPECT_EQ(h.s->budget, 0);
  EXPECT_EQ(h.s->sync_clock, 1000u);
}

TEST(GsuSync, AResetKeepsTheClockStamp) {
  Gsu g;
  superfx_sync(g.s, 1000000);
  superfx_reset(g.s);
  EXPECT_EQ(g.s->sync_clock, 1000000u);
  superfx_sync(g.s, 1000010);
  EXPECT_LE(g.s->budget, 5);
  EXPECT_EQ(g.s->pipeline, 1);
  EXPECT_EQ(g.s->vcr, 4);
}

// The log is shared by the whole process: the test looks at the newest three.
TEST(GsuJobLog, HoldsStartedJobsOldestFirst) {
  Gsu g;
  g.program({0x01, 0x00, 0x01});
  std::fill(g.rom.begin() + 0x1000, g.rom.begin() + 0x2000, 0x01);
  g.run();
  g.run();
  g.set_reg(15, 0x9000);  // the third job runs an endless NOP stream
  superfx_sync(g.s, g.s->sync_clock + 1000);
  SuperFxJob jobs[10];
  ASSERT_GE(superfx_job_log(jobs, 10), 3);
  ASSERT_EQ(superfx_job_log(jobs, 3), 3);
  EXPECT_NE(jobs[0].stop, 0u);
  EXPECT_NE(jobs[1].stop, 0u);
  EXPECT_EQ(jobs[2].stop, 0u);
  EXPECT_EQ(jobs[2].pc, 0x9000u);
  EXPECT_LE(jobs[0].start, jobs[0].stop);
  EXPECT_EQ(superfx_job_log(jobs, -1), 0);
  EXPECT_EQ(superfx_job_log(jobs, 1), 1);
  EXPECT_EQ(jobs[0].pc, 0x9000u);
}

// --- snapshot block ------------------------------------------------------------------

std::vector<u8> save_block(SuperFx *s) {
  std::vector<u8> b(SUPERFX_SNAPSHOT_SIZE + 16, 0);
  StateStream st = state_stream_memory(b.data(), b.size(), true);
  superfx_saveload(s, &st);
  EXPECT_FALSE(st.failed);
  EXPECT_EQ(st.position, SUPERFX_SNAPSHOT_SIZE);
  b.resize(st.position);
  return b;
}

void load_block(SuperFx *s, std::vector<u8> b) {
  StateStream st = state_stream_memory(b.data(), b.size(), false);
  superfx_saveload(s, &st);
  EXPECT_FALSE(st.failed);
}

TEST(GsuSnapshot, RoundTripsMidJobAndResumesAtTheSameInstruction) {
  Gsu a;
  // A counting loop: INC R1; BRA -3 (to the INC); NOP.
  a.program({0xD1, 0x05, 0xFD, 0x01});
  a.set_reg(15, kCodeAt);
  superfx_sync(a.s, 777);
  ASSERT_TRUE(superfx_is_running(a.s));
  const std::vector<u8> block = save_block(a.s);
  EXPECT_TRUE(superfx_snapshot_block_valid(block.data()));

  Gsu b;
  b.rom = a.rom;
  b.ram = a.ram;
  load_block(b.s, block);
  EXPECT_EQ(b.s->current_pc, u32(b.s->pbr) << 16 | u16(b.r(15) - 1));
  EXPECT_EQ(save_block(b.s), block);
  superfx_sync(a.s, 50000);
  superfx_sync(b.s, 50000);
  EXPECT_EQ(save_block(a.s), save_block(b.s));
  EXPECT_GT(a.r(1), 100);
}

// The dry run refuses a block only for the values that guard memory or
// overflow: the source and destination register numbers index the sixteen
// registers, and the budget stays where its arithmetic cannot overflow. A
// direct load cuts the register numbers to registers the chip has.
TEST(GsuSnapshot, ValuesTheChipCannotHoldAreRefused) {
  Gsu g;
  const std::vector<u8> good = save_block(g.s);
  ASSERT_TRUE(superfx_snapshot_block_valid(good.data()));
  const struct {
    size_t offset;
    u8 value;
  } damage[] = {{84, 16}, {85, 0xFF}, {681 + 6, 0x40}, {681 + 6, 0x80}};
  for (const auto &d : damage) {
    std::vector<u8> b = good;
    b[d.offset] = d.value;
    EXPECT_FALSE(superfx_snapshot_block_valid(b.data())) << "offset " << d.offset;
  }
  EXPECT_FALSE(superfx_snapshot_block_valid(nullptr));
  std::vector<u8> b = good;
  b[84] = 0x13;
  b[85] = 0xFF;
  load_block(g.s, b);
  EXPECT_EQ(g.s->sreg, 3);
  EXPECT_EQ(g.s->dreg, 15);
}

// Values that index nothing and bound no loop (flags above 1, SFR bits that
// do not exist, banks and modes beyond their widths, an unaligned cache
// base, buffer clocks beyond an access, pixel-cache offsets beyond the
// screen) load as saved and save back byte for byte, and the chip runs on
// from them; reserved bytes are not read, so a block carrying them loads as
// if they were 0. Each value is set into the saved byte, so GO stays set.
TEST(GsuSnapshot, ValuesThatGuardNoMemoryLoadAsSaved) {
  Gsu a;
  a.program({0xD1, 0x05, 0xFD, 0x01});  // INC R1; BRA back to it; NOP
  a.set_reg(15, kCodeAt);
  superfx_sync(a.s, 777);
  ASSERT_TRUE(superfx_is_running(a.s));
  const std::vector<u8> good = save_block(a.s);
  auto load_and_run_on = [&](const std::vector<u8> &block) {
    Gsu b;
    b.rom = a.rom;
    b.ram = a.ram;
    load_block(b.s, block);
    const std::vector<u8> back = save_block(b.s);
    superfx_sync(b.s, 50000);
    EXPECT_TRUE(superfx_snapshot_block_valid(save_block(b.s).data()));
    return back;
  };
  const struct {
    const char *what;
    size_t offset;
    u8 bits;  // set into the saved byte
  } as_saved[] = {
      {"R0 modified flag 2", 2, 2},
      {"R3 reserved byte", 4 * 3 + 3, 0x55},
      {"SFR bit 0", 64, 0x01},
      {"SFR bit 7", 64, 0x80},
      {"SFR bit 14", 65, 0x40},
      {"PBR bit 7", 66, 0x80},
      {"ROMBR bit 7", 67, 0x80},
      {"RAMBR 2", 68, 2},
      {"CBR not a multiple of 16", 70, 0x05},
      {"SCMR bits 6-7", 73, 0xC0},
      {"POR bits 5-7", 75, 0xE0},
      {"BRAMR 2", 76, 2},
      {"CFGR bits beside 7 and 5", 78, 0x5F},
      {"CLSR 2", 79, 2},
      {"ROM buffer clocks 9", 88, 9},
      {"ROM buffer clocks near 2^32", 91, 0xFF},
      {"RAM buffer clocks 9", 96, 9},
      {"RAM buffer clocks near 2^32", 99, 0xFF},
      {"cache line flag 2", 615 + 3, 2},
      {"IRQ line 2", 688, 2},
  };
  for (const auto &d : as_saved) {
    SCOPED_TRACE(d.what);
    std::vector<u8> bad = good;
    bad[d.offset] |= d.bits;
    ASSERT_NE(bad, good);
    EXPECT_TRUE(superfx_snapshot_block_valid(bad.data()));
    EXPECT_EQ(load_and_run_on(bad), bad);
  }
  {
    SCOPED_TRACE("pixel cache offset beyond the screen");
    std::vector<u8> bad = good;
    bad[648] = 0x00;
    bad[648 + 1] = 0x40;
    EXPECT_TRUE(superfx_snapshot_block_valid(bad.data()));
    EXPECT_EQ(load_and_run_on(bad), bad);
  }
  for (size_t offset : {69, 81, 86, 93, 647, 648 + 11, 660 + 11, 689, 695}) {
    SCOPED_TRACE(offset);
    std::vector<u8> bad = good;
    bad[offset] = 0x5A;
    EXPECT_TRUE(superfx_snapshot_block_valid(bad.data()));
    EXPECT_EQ(load_and_run_on(bad), good);
  }
}

// --- hooks ------------------------------------------------------------------------------

struct HookLog {
  std::vector<u32> seen;
  int redirects_left = 0;
  u16 redirect_to = 0;
};

void note_hook(SuperFx *s, u32 address, void *user, SuperFxPcHook *) {
  auto *log = static_cast<HookLog *>(user);
  log->seen.push_back(address);
  if (log->redirects_left > 0) {
    log->redirects_left--;
    superfx_hook_redirect(s, log->redirect_to);
  }
}

TEST(GsuHooks, SeeEachInstructionBeforeItRunsFromTheJobsSecondStep) {
  Gsu g;
  g.program({0xD1, 0xD2, 0x00, 0x01});
  HookLog log;
  EXPECT_EQ(superfx_set_pc_hook(g.s, kCodeAt, note_hook, &log), 1);
  EXPECT_EQ(superfx_set_pc_hook(g.s, kCodeAt + 1, note_hook, &log), 1);
  g.run();
  EXPECT_EQ(log.seen, (std::vector<u32>{kCodeAt, kCodeAt + 1u}));
}

TEST(GsuHooks, ARedirectToItsOwnAddressRunsTheHookAgain) {
  Gsu g;
  g.program({0xD1, 0xD2, 0x00, 0x01});
  HookLog log;
  log.redirects_left = 2;
  log.redirect_to = kCodeAt + 1;
  superfx_set_pc_hook(g.s, kCodeAt + 1, note_hook, &log);
  g.run();
  EXPECT_EQ(log.seen.size(), 3u);
  EXPECT_EQ(g.r(1), 1);
  EXPECT_EQ(g.r(2), 1);
}

TEST(GsuHooks, OneAddressHoldsOneHook) {
  Gsu g;
  HookLog a, b;
  superfx_set_pc_hook(g.s, 0x1008000, note_hook, &a);  // masked to 24 bits
  superfx_set_pc_hook(g.s, kCodeAt, note_hook, &b);
  EXPECT_EQ(g.s->hook_count, 1);
  EXPECT_EQ(g.s->hooks[0].user, &b);
  EXPECT_EQ(superfx_set_pc_hook(g.s, 0x123, nullptr, nullptr), 1);
  EXPECT_EQ(superfx_set_pc_hook(g.s, kCodeAt, nullptr, nullptr), 1);
  EXPECT_EQ(g.s->hook_count, 0);
  for (u32 i = 0; i < 20; i++) ASSERT_EQ(superfx_set_pc_hook(g.s, i, note_hook, &a), 1);
  EXPECT_EQ(g.s->hook_count, 20);
  EXPECT_GE(g.s->hook_capacity, 20);
  superfx_clear_pc_hooks(g.s);
  EXPECT_EQ(g.s->hook_count, 0);
}

// --- widescreen replay ----------------------------------------------------------------------

constexpr u16 kLeftWord = 0x100, kRightWord = 0x102;

// Plots colour 5 on line 10 from the left bound word to the right bound word.
void draw_span_program(Gsu &g) {
  g.program({
      0xA2, 0x0A,                                   // IBT R2,#10
      0x3D, 0xF1, u8(kLeftWord),  kLeftWord >> 8,   // LM R1,(left)
      0x3D, 0xF4, u8(kRightWord), kRightWord >> 8,  // LM R4,(right)
      0xA0, 0x05,                                   // IBT R0,#5
      0x4E,                                         // COLOR
      0x4C,                                         // loop: PLOT
      0xB4, 0x3F, 0x61,                             // FROM R4; CMP R1
      0x06, 0xFA,                                   // BGE loop
      0x01, 0x00, 0x01,                             // NOP; STOP; NOP
  });
  g.s->scmr = 0x01;
}

void set_bounds(Gsu &g, u16 left, u16 right) {
  g.ram[kLeftWord] = u8(left);
  g.ram[kLeftWord + 1] = u8(left >> 8);
  g.ram[kRightWord] = u8(right);
  g.ram[kRightWord + 1] = u8(right >> 8);
}

TEST(GsuWidescreen, SettingsAreClampedAndNeedMode1) {
  Gsu g;
  superfx_set_widescreen(g.s, 32, 0, kCodeAt, kLeftWord, kRightWord, 100);
  EXPECT_EQ(g.s->ws_margin, 0);
  superfx_set_enhancement_mode(g.s, 1);
  superfx_set_widescreen(g.s, 300, 0, kCodeAt, kLeftWord, kRightWord, 250);
  EXPECT_EQ(g.s->ws_margin, 288);
  EXPECT_EQ(g.s->ws_lines, 192);
  // Another mode clears the margin.
  superfx_set_enhancement_mode(g.s, 2);
  EXPECT_EQ(g.s->ws_margin, 0);
  superfx_set_enhancement_mode(g.s, 7);
  EXPECT_EQ(superfx_get_enhancement_mode(g.s), 0u);
}

TEST(GsuWidescreen, ReplaysTheJobIntoAWiderVirtualScreen) {
  Gsu g;
  draw_span_program(g);
  set_bounds(g, 0, 255);
  // A pixel already on screen at (3, 5), colour 9 in 4 bpp.
  const u32 row = superfx_pixel_address(0, 0x01, 0, 3, 5) & 0xFFFF;
  g.ram[row] |= 0x10;       // plane 0
  g.ram[row + 17] |= 0x10;  // plane 3
  superfx_set_enhancement_mode(g.s, 1);
  superfx_set_widescreen(g.s, 32, 0, kCodeAt, kLeftWord, kRightWord, 16);
  g.run();
  EXPECT_EQ(g.s->ws_width, 320);
  EXPECT_EQ(g.s->ws_rendered, 1);
  EXPECT_EQ(superfx_get_widescreen_frame(g.s, nullptr, nullptr, nullptr, nullptr), 0);
  superfx_latch_widescreen_frame(g.s);
  const u8 *color = nullptr, *mask = nullptr;
  u16 width = 0;
  u8 lines = 0;
  ASSERT_EQ(superfx_get_widescreen_frame(g.s, &color, &mask, &width, &lines), 1);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(lines, 16);
  // The on-screen pixel lands 32 columns in; the replay draws the widened
  // span (the game's left bound + 32 to its right bound + 64).
  EXPECT_EQ(color[5 * 320 + 3 + 32], 9);
  for (int x = 0; x < 320; x++) {
    const bool drawn = x >= 32;
    ASSERT_EQ(color[10 * 320 + x], drawn ? 5 : 0) << "column " << x;
    ASSERT_EQ(mask[10 * 320 + x], drawn ? 1 : 0) << "column " << x;
  }
  // The live job drew the game's own span into RAM.
  const u32 at = superfx_pixel_address(0, 0x01, 0, 200, 10) & 0xFFFF;
  EXPECT_EQ(g.ram[at] & 0x80, 0x80);
  // A second latch without a new render changes nothing.
  superfx_latch_widescreen_frame(g.s);
  const u8 *again = nullptr;
  superfx_get_widescreen_frame(g.s, &again, nullptr, nullptr, nullptr);
  EXPECT_EQ(again, color);
}

TEST(GsuWidescreen, ImpossibleBoundsStartNoReplay) {
  for (const auto &[left, right] : {std::pair<u16, u16>{100, 50}, {0, 737}}) {
    Gsu g;
    draw_span_program(g);
    set_bounds(g, left, right);
    superfx_set_enhancement_mode(g.s, 1);
    superfx_set_widescreen(g.s, 32, 0, kCodeAt, kLeftWord, kRightWord, 16);
    g.set_reg(15, kCodeAt);
    EXPECT_EQ(g.s->ws_replay_pending, 0) << left << "-" << right;
  }
}

// --- presentation replay and snapshots of a job ------------------------------------------------

struct Presented {
  int setups = 0, dones = 0;
  u16 r1 = 0;
  bool stopped = false;
};

TEST(GsuPresentation, ReplaysTheChosenJobOnAPrivateCopy) {
  Gsu g;
  g.program({0xD1, 0xD1, 0xD1, 0x00, 0x01});
  Presented p;
  superfx_set_enhancement_mode(g.s, 2);
  auto setup = [](void *user, SuperFx *) -> u8 {
    static_cast<Presented *>(user)->setups++;
    return 1;
  };
  auto done = [](void *user, SuperFx *image) {
    auto *pr = static_cast<Presented *>(user);
    pr->dones++;
    if (image) {
      pr->r1 = image->regs[1].value;
      pr->stopped = !(image->sfr & SFX_SFR_GO);
    }
  };
  ASSERT_EQ(superfx_set_presentation_replay(g.s, 0, kCodeAt, setup, done, &p), 1);
  g.set_reg(1, 10);
  g.run();
  EXPECT_EQ(p.setups, 1);
  EXPECT_EQ(p.dones, 1);
  EXPECT_TRUE(p.stopped);
  EXPECT_EQ(p.r1, 13);
  EXPECT_EQ(g.r(1), 13);
}

TEST(GsuPresentation, SnapshotReplaysRunACopyAndRefuseTheLiveChip) {
  Gsu g;
  g.program({0xA0, 0x77, 0xD1, 0x3D, 0x31, 0x00, 0x01});  // IBT R0; INC R1; STB (R1); STOP
  std::vector<u8> copy(kRamSize, 0);
  SuperFx out;
  EXPECT_EQ(superfx_replay_snapshot(g.s, copy.data(), &out), 0);  // not mode 2
  superfx_set_enhancement_mode(g.s, 2);
  EXPECT_EQ(superfx_replay_snapshot(g.s, g.ram.data(), &out), 0);
  EXPECT_EQ(superfx_replay_snapshot(g.s, copy.data(), g.s), 0);
  EXPECT_EQ(superfx_replay_snapshot(g.s, nullptr, &out), 0);
  g.s->regs[15].value = kCodeAt;
  g.s->sfr |= SFX_SFR_GO;
  const i64 budget = g.s->budget;
  ASSERT_EQ(superfx_replay_snapshot(g.s, copy.data(), &out), 1);
  EXPECT_EQ(out.regs[1].value, 1);
  EXPECT_EQ(copy[1], 0x77);  // STB (R1) went to the copy
  EXPECT_EQ(g.ram[1], 0);
  EXPECT_EQ(out.ram, copy.data());
  EXPECT_EQ(g.s->budget, budget);
  EXPECT_EQ(g.r(1), 0);
  HookLog log;
  SuperFxPcHook hooks[1] = {{0x1000000u + kCodeAt + 2, note_hook, &log}};
  EXPECT_EQ(superfx_replay_snapshot_with_hooks(g.s, copy.data(), &out, nullptr, 1), 0);
  ASSERT_EQ(superfx_replay_snapshot_with_hooks(g.s, copy.data(), &out, hooks, 1), 1);
  EXPECT_EQ(log.seen, std::vector<u32>{kCodeAt + 2u});
  EXPECT_EQ(out.hooks, nullptr);
}

TEST(GsuNullRecord, EveryCallIsANoOp) {
  superfx_sync(nullptr, 100);
  superfx_cpu_write_io(nullptr, 0x301F, 1);
  EXPECT_EQ(superfx_cpu_read_io(nullptr, 0x3030), 0);
  EXPECT_EQ(superfx_cpu_read_rom(nullptr, 0), 0);
  EXPECT_FALSE(superfx_irq_pending(nullptr));
  EXPECT_EQ(superfx_set_pc_hook(nullptr, 0, note_hook, nullptr), 0);
  superfx_saveload(nullptr, nullptr);
  superfx_destroy(nullptr);
}

}  // namespace
