// DSP-1: the firmware core on synthetic firmware (ALU flags, status register,
// ports in both transfer modes, jumps and the stack, the catch-up clock), the
// firmware loader (both byte orders, size refusals, where it looks, pipes
// passed over; the Cx4's dump search with it), the
// command emulation's arithmetic, tables and host protocol, and the snapshot
// part.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/state_stream.h"
#include "coprocessors/cx4.h"
#include "coprocessors/dsp1.h"
#include "coprocessors/dsp1_hle.h"
#include "tests/support/env_guard.h"
#include "tests/support/scratch_dir.h"

namespace {

struct DspDeleter {
  void operator()(Dsp1 *d) const { dsp1_destroy(d); }
};
using DspPtr = std::unique_ptr<Dsp1, DspDeleter>;

DspPtr make_dsp(bool hle = false) {
  DspPtr d(dsp1_create());
  dsp1_select_implementation(d.get(), hle);
  return d;
}

// Instruction words.
constexpr u32 op(u32 alu, u32 src, u32 dst, u32 pselect = 0, u32 asl = 0) {
  return pselect << 20 | alu << 16 | asl << 15 | src << 4 | dst;
}
constexpr u32 ld(u16 imm, u32 dst) {
  return 3u << 22 | u32(imm) << 6 | dst;
}
constexpr u32 jp(u32 cond, u32 target) {
  return 2u << 22 | cond << 13 | target << 2;
}
constexpr u32 JRQM = 0x0BE, JMP = 0x100, CALL = 0x140;

// An 8,192-byte image of a program (the rest 0) and a data ROM, in "ares"
// (little-endian) or "reversed" (big-endian) word order.
std::vector<u8> image(const std::vector<u32> &program, const std::vector<u16> &data,
                      bool reversed) {
  std::vector<u8> b(DSP1_FIRMWARE_BYTES, 0);
  for (size_t i = 0; i < program.size(); i++) {
    const u32 w = program[i];
    u8 *p = &b[3 * i];
    if (reversed) {
      p[0] = u8(w >> 16), p[1] = u8(w >> 8), p[2] = u8(w);
    } else {
      p[0] = u8(w), p[1] = u8(w >> 8), p[2] = u8(w >> 16);
    }
  }
  for (size_t i = 0; i < data.size(); i++) {
    u8 *p = &b[3 * DSP1_PROGRAM_WORDS + 2 * i];
    if (reversed) {
      p[0] = u8(data[i] >> 8), p[1] = u8(data[i]);
    } else {
      p[0] = u8(data[i]), p[1] = u8(data[i] >> 8);
    }
  }
  return b;
}

// Reads a word through the data port, low byte first.
u16 read_word(Dsp1 *d) {
  const u8 lo = dsp1_read(d, 0);
  return u16(lo | dsp1_read(d, 0) << 8);
}
void write_word(Dsp1 *d, u16 v) {
  dsp1_write(d, 0, u8(v));
  dsp1_write(d, 0, u8(v >> 8));
}

// Master clocks after which at least `cycles` more DSP cycles are owed.
u64 master_for(u64 cycles) {
  return (cycles * DSP1_MASTER_HZ + DSP1_CLOCK_HZ - 1) / DSP1_CLOCK_HZ;
}

// --- ALU ------------------------------------------------------------------------

struct AluCase {
  const char *name;
  u16 a, b;        // accumulators before
  Dsp1Flags fa;    // A's flags before
  u8 b_carry;      // C of B
  u32 word;        // executed on A unless asl is set
  u16 result;      // accumulator after
  Dsp1Flags want;  // its flags after
};

const AluCase kAlu[] = {
    {"sub_overflow_borrow_clear",
     0x8000,
     0,
     {},
     0,
     op(4, 0, 0, 1) /*P = idb = TRB*/,
     0x7FFF,
     {1, 1, 0, 0, 0, 0}},
    {"add_overflow_sets_ov1_and_s1", 0x7FFF, 0, {}, 0, op(9, 0, 0), 0x8000, {1, 1, 0, 0, 1, 1}},
    {"ov1_with_ov1_set_keeps_s1_rule",
     0x7FFF,
     0,
     {0, 1, 0, 0, 0, 0},
     0,
     op(9, 0, 0),
     0x8000,
     {1, 0, 0, 0, 1, 0}},
    {"or_clears_overflows",
     0x00F0,
     0,
     {1, 1, 0, 1, 0, 0},
     0,
     op(1, 0, 0, 1),
     0x00F1,
     {0, 0, 0, 0, 0, 0}},
    {"adc_uses_the_other_carry", 0x0001, 0, {}, 1, op(7, 0, 0, 1), 0x0003, {0, 0, 0, 0, 0, 0}},
    {"dec_of_zero_borrows", 0x0000, 0, {}, 0, op(8, 0, 0), 0xFFFF, {0, 0, 0, 1, 1, 1}},
    {"shr1_keeps_sign", 0x8003, 0, {}, 0, op(11, 0, 0), 0xC001, {0, 0, 0, 1, 1, 1}},
    {"shl4_plus_15", 0x0001, 0, {}, 0, op(14, 0, 0), 0x001F, {0, 0, 0, 0, 0, 0}},
    {"shl2_plus_3_of_zero_is_not_zero", 0x0000, 0, {}, 0, op(13, 0, 0), 0x0003, {0, 0, 0, 0, 0, 0}},
    {"xchg_swaps_bytes", 0x1234, 0, {}, 0, op(15, 0, 0), 0x3412, {0, 0, 0, 0, 0, 0}},
    {"not", 0x00FF, 0, {}, 0, op(10, 0, 0), 0xFF00, {0, 0, 0, 0, 1, 1}},
};

class Dsp1Alu : public testing::TestWithParam<AluCase> {};

TEST_P(Dsp1Alu, GivesResultAndFlags) {
  const AluCase &c = GetParam();
  DspPtr d = make_dsp();
  d->a = c.a;
  d->b = c.b;
  d->fa = c.fa;
  d->fb.c = c.b_carry;
  d->trb = 1;  // idb for SRC 0
  dsp1_op(d.get(), c.word);
  EXPECT_EQ(d->a, c.result) << c.name;
  const Dsp1Flags &f = d->fa;
  EXPECT_EQ(f.ov0, c.want.ov0) << c.name;
  EXPECT_EQ(f.ov1, c.want.ov1) << c.name;
  EXPECT_EQ(f.z, c.want.z) << c.name;
  EXPECT_EQ(f.c, c.want.c) << c.name;
  EXPECT_EQ(f.s0, c.want.s0) << c.name;
  EXPECT_EQ(f.s1, c.want.s1) << c.name;
}

INSTANTIATE_TEST_SUITE_P(All, Dsp1Alu, testing::ValuesIn(kAlu),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Dsp1Ops, ShiftLeftOnBTakesTheCarryOfA) {
  DspPtr d = make_dsp();
  d->b = 0x8000;
  d->fa.c = 1;
  dsp1_op(d.get(), op(12, 0, 0, 0, 1));
  EXPECT_EQ(d->b, 0x0001);
  EXPECT_EQ(d->fb.c, 1);
}

TEST(Dsp1Ops, AMoveIntoTheAccumulatorReplacesTheAluResult) {
  DspPtr d = make_dsp();
  d->a = 5;
  d->tr = 7;
  dsp1_op(d.get(), op(5, 3, 1, 1));  // A + TR, then A = TR
  EXPECT_EQ(d->a, 7);
  EXPECT_EQ(d->fa.z, 0);
  EXPECT_EQ(d->fa.s0, 0);
}

TEST(Dsp1Ops, PointerUpdates) {
  DspPtr d = make_dsp();
  d->dp = 0x3F;
  dsp1_op(d.get(), op(0, 0, 0) | 1u << 13);  // DPL 1
  EXPECT_EQ(d->dp, 0x30);
  d->dp = 0x12;
  dsp1_op(d.get(), op(0, 0, 0) | 0xFu << 9);  // DPHM 15
  EXPECT_EQ(d->dp, 0xE2);
  d->dp = 0x12;
  d->a = 0x0044;
  dsp1_op(d.get(), op(0, 1, 4) | 1u << 13);  // DST 4 suppresses the DPL step
  EXPECT_EQ(d->dp, 0x44);
  d->rp = 0;
  dsp1_op(d.get(), op(0, 0, 0) | 1u << 8);
  EXPECT_EQ(d->rp, 0x3FF);
  d->a = 0x0123;
  dsp1_op(d.get(), op(0, 1, 5) | 1u << 8);  // DST 5 suppresses the RP decrement
  EXPECT_EQ(d->rp, 0x123);
}

TEST(Dsp1Ops, CallAndReturnWrapTheStack) {
  DspPtr d = make_dsp();
  d->sp = 15;
  d->pc = 0x101;
  dsp1_execute(d.get(), jp(CALL, 0x222));
  EXPECT_EQ(d->stack[15], 0x101);
  EXPECT_EQ(d->sp, 0);
  EXPECT_EQ(d->pc, 0x222);
  dsp1_execute(d.get(), 1u << 22);  // RT with SP 0 reads entry 15
  EXPECT_EQ(d->sp, 15);
  EXPECT_EQ(d->pc, 0x101);
}

TEST(Dsp1Ops, JumpsOnFlagsAndPointers) {
  DspPtr d = make_dsp();
  d->fb.z = 1;
  dsp1_execute(d.get(), jp(0x08E, 0x40));  // JZB
  EXPECT_EQ(d->pc, 0x40);
  dsp1_execute(d.get(), jp(0x08C, 0x50));  // JNZB
  EXPECT_EQ(d->pc, 0x40);
  d->dp = 0x2F;
  dsp1_execute(d.get(), jp(0x0B2, 0x60));  // JDPLF
  EXPECT_EQ(d->pc, 0x60);
  dsp1_execute(d.get(), jp(0x0B6, 0x70));  // JSIAK never jumps
  EXPECT_EQ(d->pc, 0x60);
  dsp1_execute(d.get(), jp(0x0B4, 0x70));  // JNSIAK always does
  EXPECT_EQ(d->pc, 0x70);
  d->so = 0x1234;
  dsp1_execute(d.get(), jp(0x000, 0x10));  // JMPSO
  EXPECT_EQ(d->pc, 0x234);
}

TEST(Dsp1Ops, MultiplierAndLoads) {
  DspPtr d = make_dsp();
  d->data_rom[5] = 0x4000;
  d->rp = 5;
  dsp1_execute(d.get(), ld(0x4000, 11));  // K = imm, L = data ROM at RP
  dsp1_update_multiplier(d.get());
  EXPECT_EQ(d->m, 0x2000);
  EXPECT_EQ(d->n, 0x0000);
  d->data_ram[0x43] = 0x1111;
  d->dp = 0x03;
  dsp1_execute(d.get(), ld(0x2222, 12));  // L = imm, K = data RAM at DP | 0x40
  EXPECT_EQ(d->l, 0x2222);
  EXPECT_EQ(d->k, 0x1111);
  d->rqm = 0;
  dsp1_op(d.get(), op(0, 8, 0));  // SRC 8 raises RQM by itself
  EXPECT_EQ(d->rqm, 1);
}

TEST(Dsp1Status, WritesKeepRqmAndDrsAndDrsShowsOnlyIn16BitMode) {
  DspPtr d = make_dsp();
  d->rqm = 1;
  d->drs = 1;
  dsp1_write_status_register(d.get(), 0x0483);  // DRC, EI, P1, P0
  EXPECT_EQ(d->rqm, 1);
  EXPECT_EQ(d->drc, 1);
  EXPECT_EQ(d->ei, 1);
  EXPECT_EQ(d->p0 + d->p1, 2);
  EXPECT_EQ(d->drs, 1);
  EXPECT_EQ(dsp1_status_register(d.get()) & 0x1000, 0);
  // Now DRS is hidden by DRC: the next write clears it.
  dsp1_write_status_register(d.get(), 0x0000);
  EXPECT_EQ(d->drs, 0);
  d->drs = 1;
  EXPECT_EQ(dsp1_read(d.get(), 1) & 0x10, 0x10);
  d->drc = 1;
  EXPECT_EQ(dsp1_read(d.get(), 1) & 0x10, 0);
}

// --- host ports -------------------------------------------------------------------------

TEST(Dsp1Ports, SixteenBitTransfersGoLowByteFirst) {
  DspPtr d = make_dsp();
  d->rqm = 1;
  dsp1_write(d.get(), 0, 0x34);
  EXPECT_EQ(d->rqm, 1);
  EXPECT_EQ(d->drs, 1);
  dsp1_write(d.get(), 0, 0x12);
  EXPECT_EQ(d->rqm, 0);
  EXPECT_EQ(d->dr, 0x1234);
  d->dr = 0xBEEF;
  d->rqm = 1;
  EXPECT_EQ(dsp1_read(d.get(), 0), 0xEF);
  EXPECT_EQ(d->rqm, 1);
  EXPECT_EQ(dsp1_read(d.get(), 0), 0xBE);
  EXPECT_EQ(d->rqm, 0);
  EXPECT_EQ(dsp1_host_reads(d.get()), 2u);
  EXPECT_EQ(dsp1_host_writes(d.get()), 2u);
}

TEST(Dsp1Ports, EightBitWritesCountCommandsOnlyWhileRqmIsSet) {
  DspPtr d = make_dsp();
  d->drc = 1;
  d->dr = 0xAB00;
  dsp1_write(d.get(), 0, 0x1F);
  EXPECT_EQ(dsp1_command_count(d.get(), 0x1F), 0u);
  EXPECT_EQ(d->dr, 0xAB1F);
  d->rqm = 1;
  dsp1_write(d.get(), 0, 0x1F);
  EXPECT_EQ(dsp1_command_count(d.get(), 0x1F), 1u);
  EXPECT_EQ(d->rqm, 0);
  // The status port takes no writes and does not count them.
  dsp1_write(d.get(), 1, 0xFF);
  EXPECT_EQ(dsp1_host_writes(d.get()), 2u);
  EXPECT_EQ(d->dr, 0xAB1F);
}

// --- firmware core through the catch-up --------------------------------------------------

// Waits for a word from the host, adds one and hands it back, forever.
std::vector<u32> echo_program() {
  return {
      jp(JRQM, 0),  // 0: the DSP-1's first word
      op(0, 8, 0),  // 1: RQM = 1: ready for a word
      jp(JRQM, 2),  // 2: wait for the host's word
      op(0, 9, 1),  // 3: A = DR
      op(9, 0, 0),  // 4: A = A + 1
      op(0, 1, 6),  // 5: DR = A, RQM = 1
      jp(JRQM, 6),  // 6: wait for the host to read it
      jp(JMP, 1),   // 7
  };
}

TEST(Dsp1Firmware, RunsOneWordPerCycleAndTalksThroughThePorts) {
  for (bool reversed : {false, true}) {
    DspPtr d = make_dsp();
    const std::vector<u8> img = image(echo_program(), {0x1234}, reversed);
    const char *order = nullptr;
    char why[128] = "";
    ASSERT_TRUE(dsp1_load_firmware_image(d.get(), img.data(), img.size(), &order, why, sizeof why))
        << why;
    EXPECT_STREQ(order, reversed ? "reversed" : "ares");
    EXPECT_EQ(d->program_rom[1], op(0, 8, 0));
    EXPECT_EQ(d->data_rom[0], 0x1234);
    dsp1_sync(d.get(), 1000);  // anchors
    EXPECT_EQ(dsp1_instructions_executed(d.get()), 0u);
    dsp1_sync(d.get(), 1000 + master_for(100));
    EXPECT_EQ(dsp1_instructions_executed(d.get()), 100u);
    ASSERT_EQ(d->rqm, 1);
    write_word(d.get(), 0x4141);
    dsp1_sync(d.get(), 1000 + master_for(110));
    ASSERT_EQ(d->rqm, 1);
    EXPECT_EQ(read_word(d.get()), 0x4142);
    // The remainder keeps the clock exact over many small catch-ups.
    u64 t = 1000 + master_for(110);
    for (int i = 0; i < 1000; i++) dsp1_sync(d.get(), t += 7);
    EXPECT_EQ(dsp1_instructions_executed(d.get()), ((t - 1000) * DSP1_CLOCK_HZ) / DSP1_MASTER_HZ);
  }
}

// The line comes once per record, whatever the catch-ups after it: a count
// at the top of its range (a snapshot block carries it as saved) does not
// wrap into a second line.
TEST(Dsp1Firmware, WithoutFirmwareOwedCyclesAreDroppedWithOneReport) {
  DspPtr d = make_dsp();
  testing::internal::CaptureStderr();
  dsp1_sync(d.get(), 100);
  dsp1_sync(d.get(), 100000);
  dsp1_sync(d.get(), 200000);
  d->missing_reports = 0xFFFFFFFF;
  for (u64 t = 300000; t <= 600000; t += 100000) dsp1_sync(d.get(), t);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("firmware missing"), err.rfind("firmware missing")) << err;
  EXPECT_NE(err.find("firmware missing"), std::string::npos);
  EXPECT_EQ(d->debt, 0);
  EXPECT_EQ(dsp1_instructions_executed(d.get()), 0u);
}

TEST(Dsp1Clock, ResetAndSnapshotLoadTakeTheNextClockAsTheirStart) {
  DspPtr d = make_dsp();
  const std::vector<u8> img = image(echo_program(), {}, false);
  char why[64];
  ASSERT_TRUE(dsp1_load_firmware_image(d.get(), img.data(), img.size(), nullptr, why, sizeof why));
  dsp1_sync(d.get(), 0);
  dsp1_sync(d.get(), master_for(50));
  EXPECT_EQ(dsp1_instructions_executed(d.get()), 50u);
  // The machine's clock runs on across a reset: the time before it is not
  // replayed (a day of emulated time would be 6.5e11 instructions).
  dsp1_reset(d.get());
  const u64 later = 21477272ull * 86400;
  dsp1_sync(d.get(), later);
  EXPECT_EQ(dsp1_instructions_executed(d.get()), 50u);
  dsp1_sync(d.get(), later + master_for(20));
  EXPECT_EQ(dsp1_instructions_executed(d.get()), 70u);
  // A snapshot load likewise: the machine anchors the chip at the clock it
  // resumes from, or the first catch-up does.
  std::vector<u8> block(DSP1_SNAPSHOT_SIZE);
  StateStream save = state_stream_memory(block.data(), block.size(), true);
  dsp1_saveload(d.get(), &save);
  StateStream load = state_stream_memory(block.data(), block.size(), false);
  dsp1_saveload(d.get(), &load);
  dsp1_sync(d.get(), later * 2);
  EXPECT_EQ(dsp1_instructions_executed(d.get()), 70u);
  dsp1_anchor(d.get(), 5000);
  dsp1_sync(d.get(), 5000 + master_for(3));
  EXPECT_EQ(dsp1_instructions_executed(d.get()), 73u);
  // A clock that went back only moves the stamp.
  dsp1_sync(d.get(), 10);
  dsp1_sync(d.get(), 10);
  EXPECT_EQ(dsp1_instructions_executed(d.get()), 73u);
}

// --- firmware files -------------------------------------------------------------------

class Dsp1Files : public testing::Test {
 protected:
  void SetUp() override { env_.unset("KORVANE_DSP1_ROM"); }
  EnvGuard env_;
  std::string write(const std::string &name, const std::vector<u8> &bytes) {
    const std::string path = dir_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
  }
  ScratchDir scratch_{"dsp1"};
  const std::string dir_ = scratch_.path();
};

TEST_F(Dsp1Files, BothByteOrdersLoadAndDataWordsComeOutSwapped) {
  const std::string ares = write("a.rom", image(echo_program(), {0xA1B2}, false));
  const std::vector<u8> bytes = image(echo_program(), {0xA1B2}, true);
  const std::string rev = write("r.rom", bytes);
  DspPtr d = make_dsp();
  testing::internal::CaptureStderr();
  ASSERT_EQ(dsp1_load_firmware_file(d.get(), ares.c_str()), 1);
  EXPECT_EQ(d->data_rom[0], 0xA1B2);
  ASSERT_EQ(dsp1_load_firmware_file(d.get(), rev.c_str()), 1);
  EXPECT_EQ(d->data_rom[0], 0xA1B2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("(ares firmware byte order)"), std::string::npos) << err;
  EXPECT_NE(err.find("(reversed firmware byte order)"), std::string::npos) << err;
  EXPECT_EQ(bytes[0], 0x97);
  EXPECT_EQ(bytes[1], 0xC0);
  EXPECT_EQ(bytes[2], 0x00);
}

// A firmware file's name with a control byte in it is printed with the byte
// escaped, whether the image loads or not.
TEST_F(Dsp1Files, NamesArePrintedWithControlBytesEscaped) {
  std::vector<u8> good = image(echo_program(), {}, false);
  const std::string loads = write("a\x01.rom", good);
  good.resize(100);
  const std::string short_file = write("s\x02.rom", good);
  const struct {
    std::string path, line;
  } cases[] = {
      {loads, "[dsp1] loaded " + dir_ + "/a\\u0001.rom (ares firmware byte order)\n"},
      {short_file, "[dsp1] " + dir_ + "/s\\u0002.rom is 100 bytes, expected 8192 - ignoring\n"},
  };
  for (const auto &c : cases) {
    DspPtr d = make_dsp();
    testing::internal::CaptureStderr();
    dsp1_load_firmware_file(d.get(), c.path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

TEST_F(Dsp1Files, WrongSizesAndNonProgramsAreRefusedWithALine) {
  std::vector<u8> good = image(echo_program(), {}, false);
  const struct {
    const char *name;
    size_t size;
    const char *line;
  } cases[] = {{"short.rom", 8191, "is 8191 bytes, expected 8192 - ignoring"},
               {"long.rom", 9000, "is 8193 bytes, expected 8192 - ignoring"},
               {"empty.rom", 0, "is 0 bytes, expected 8192 - ignoring"}};
  for (const auto &c : cases) {
    std::vector<u8> bytes = good;
    bytes.resize(c.size, 0x55);
    const std::string path = write(c.name, bytes);
    DspPtr d = make_dsp();
    testing::internal::CaptureStderr();
    EXPECT_EQ(dsp1_load_firmware_file(d.get(), path.c_str()), 0) << c.name;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    EXPECT_EQ(dsp1_firmware_loaded(d.get()), 0u);
  }
  // Neither order begins with the JRQM or a load word: read in "ares" order.
  good[0] = 0x12, good[1] = 0x34, good[2] = 0x56;
  const std::string odd = write("odd.rom", good);
  DspPtr d = make_dsp();
  testing::internal::CaptureStderr();
  EXPECT_EQ(dsp1_load_firmware_file(d.get(), odd.c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[dsp1] loaded " + odd + " (ares firmware byte order)\n");
  EXPECT_EQ(d->program_rom[0], 0x563412u);
  d = make_dsp();
  // A folder is not an image, and a missing file is skipped silently.
  testing::internal::CaptureStderr();
  EXPECT_EQ(dsp1_load_firmware_file(d.get(), dir_.c_str()), 0);
  EXPECT_EQ(dsp1_load_firmware_file(d.get(), (dir_ + "/missing.rom").c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Dsp1Files, LooksWhereThePlayerNamesItThenInTheWorkingFolderThenBesideTheHint) {
  EnvGuard env;
  const std::vector<std::string> plain = {"dsp1b.rom",         "dsp1.rom",
                                          "dsp1.bin",          "firmware/dsp1b.rom",
                                          "firmware/dsp1.rom", "firmware/dsp1.bin"};
  EXPECT_EQ(dsp1_firmware_search_list(nullptr), plain);
  env.set("KORVANE_DSP1_ROM", "");
  EXPECT_EQ(dsp1_firmware_search_list(nullptr), plain);
  env.set("KORVANE_DSP1_ROM", "/player/dsp1.bin");
  std::vector<std::string> list = dsp1_firmware_search_list("/games/mario.sfc");
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list[0], "/player/dsp1.bin");
  EXPECT_EQ(list[1], "dsp1b.rom");
  EXPECT_EQ(list[7], "/games/dsp1b.rom");
  EXPECT_EQ(list[9], "/games/dsp1.bin");
  EXPECT_EQ(dsp1_firmware_search_list("mario.sfc").size(), 7u);  // no folder: dropped
  // A hint of up to 1,003 characters gives its folder; a longer one is not
  // looked at.
  EXPECT_EQ(dsp1_firmware_search_list(("/" + std::string(1002, 'a')).c_str()).size(), 10u);
  EXPECT_EQ(dsp1_firmware_search_list(("/" + std::string(1003, 'a')).c_str()).size(), 7u);

  // Nothing anywhere: the summary line. Then the working folder's image, and
  // the named one before it.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  env.unset("KORVANE_DSP1_ROM");
  DspPtr d = make_dsp();
  testing::internal::CaptureStderr();
  EXPECT_EQ(dsp1_load_firmware(d.get(), nullptr), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[dsp1] implementation=LLE (build-fixed)\n"
            "[dsp1] LLE build requires an 8192-byte DSP-1 firmware image. Set KORVANE_DSP1_ROM or "
            "place dsp1b.rom/dsp1.rom nearby. DSP-1 will not execute without firmware.\n");
  EXPECT_EQ(dsp1_firmware_loaded(d.get()), 0u);
  write("firmware/dsp1.rom", image(echo_program(), {}, false));
  write("dsp1.rom", image(echo_program(), {}, false));
  testing::internal::CaptureStderr();
  EXPECT_EQ(dsp1_load_firmware(d.get(), nullptr), 1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[dsp1] loaded dsp1.rom (ares firmware byte order)"), std::string::npos)
      << err;
  const std::string named = write("mine/dsp1.bin", image(echo_program(), {}, true));
  env.set("KORVANE_DSP1_ROM", named.c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(dsp1_load_firmware(d.get(), nullptr), 1);
  err = testing::internal::GetCapturedStderr();
  std::filesystem::current_path(cwd);
  EXPECT_NE(err.find("loaded " + named + " (reversed firmware byte order)"), std::string::npos);
  EXPECT_EQ(dsp1_firmware_loaded(d.get()), 1u);
}

// The loader runs on its own thread while this one keeps trying to open the
// pipe's other end, which only succeeds once a reader has opened it. True
// when the loader opened the pipe (and would have waited on it).
bool opens_the_pipe(const std::string &fifo, const std::function<void()> &load) {
  std::atomic<bool> done{false};
  std::thread loader([&] {
    load();
    done = true;
  });
  bool opened = false;
  while (!done) {
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      opened = true;
      close(fd);
    }
    std::this_thread::yield();
  }
  loader.join();
  return opened;
}

TEST_F(Dsp1Files, APipeNamedByThePlayerIsPassedOverWithoutWaiting) {
  const std::string fifo = dir_ + "/pipe.rom";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  env_.set("KORVANE_DSP1_ROM", fifo.c_str());
  env_.set("KORVANE_CX4_ROM", fifo.c_str());
  DspPtr d = make_dsp();
  std::vector<u8> ram(0x2000);
  Cx4 *c = cx4_create(ram.data(), u32(ram.size()), ram.data(), u32(ram.size()));
  testing::internal::CaptureStderr();
  const bool dsp1_opened = opens_the_pipe(fifo, [&] { dsp1_load_firmware(d.get(), nullptr); });
  const bool cx4_opened = opens_the_pipe(fifo, [&] { cx4_load_firmware(c, nullptr); });
  const std::string err = testing::internal::GetCapturedStderr();
  std::filesystem::current_path(cwd);
  cx4_destroy(c);
  EXPECT_FALSE(dsp1_opened);
  EXPECT_FALSE(cx4_opened);
  EXPECT_EQ(err.find("pipe.rom"), std::string::npos) << err;
  EXPECT_NE(err.find("requires an 8192-byte DSP-1 firmware image"), std::string::npos) << err;
  EXPECT_NE(err.find("synthesized from closed forms"), std::string::npos) << err;
}

// --- snapshot part ----------------------------------------------------------------------

std::vector<u8> save(Dsp1 *d) {
  std::vector<u8> b(DSP1_SNAPSHOT_SIZE + 8);
  StateStream s = state_stream_memory(b.data(), b.size(), true);
  dsp1_saveload(d, &s);
  EXPECT_EQ(s.position, DSP1_SNAPSHOT_SIZE);
  b.resize(s.position);
  return b;
}

TEST(Dsp1Snapshot, RoundTripsAndRunsOnAsItWouldHave) {
  DspPtr a = make_dsp(), b = make_dsp();
  const std::vector<u8> img = image(echo_program(), {}, false);
  char why[64];
  for (Dsp1 *d : {a.get(), b.get()})
    ASSERT_TRUE(dsp1_load_firmware_image(d, img.data(), img.size(), nullptr, why, sizeof why));
  dsp1_sync(a.get(), 0);
  dsp1_sync(a.get(), 12345);
  a->data_ram[7] = 0x7777;
  const std::vector<u8> block = save(a.get());
  ASSERT_TRUE(dsp1_snapshot_block_valid(block.data()));
  std::vector<u8> copy = block;
  StateStream s = state_stream_memory(copy.data(), copy.size(), false);
  dsp1_saveload(b.get(), &s);
  EXPECT_EQ(save(b.get()), block);
  dsp1_anchor(b.get(), 12345);
  dsp1_sync(a.get(), 99999);
  dsp1_sync(b.get(), 99999);
  EXPECT_EQ(save(a.get()), save(b.get()));
}

// The dry run refuses a part only for the values that guard memory or a
// loop: the pointers into the program ROM, data ROM, data RAM and stack, and
// the debt the catch-up runs off one instruction at a time.
TEST(Dsp1Snapshot, ValuesTheChipCannotHoldAreRefused) {
  DspPtr d = make_dsp();
  const std::vector<u8> good = save(d.get());
  ASSERT_TRUE(dsp1_snapshot_block_valid(good.data()));
  const struct {
    size_t offset;
    u8 value;
  } damage[] = {{545, 0x08}, {547, 0x04}, {549, 0x01}, {550, 16}, {603, 0x01}, {607, 0x7F}};
  for (const auto &dmg : damage) {
    std::vector<u8> b = good;
    b[dmg.offset] = dmg.value;
    EXPECT_FALSE(dsp1_snapshot_block_valid(b.data())) << "offset " << dmg.offset;
  }
}

// One byte of a saved part set to a value the chip's own writes never give.
struct Dsp1Damage {
  const char *what;
  size_t offset;
  u8 value;
};

// Values that index nothing and bound no loop (flag bytes above 1, the
// serial input and acknowledge latches, a negative debt, the remainder, the
// command emulation's flags, phase, counts and countdown) load as saved and
// save back byte for byte, and the firmware runs on from them; reserved
// bytes are not read, so a part carrying them loads as if they were 0.
TEST(Dsp1Snapshot, ValuesThatGuardNoMemoryLoadAsSaved) {
  const std::vector<u8> img = image(echo_program(), {}, false);
  char why[64];
  DspPtr a = make_dsp();
  ASSERT_TRUE(dsp1_load_firmware_image(a.get(), img.data(), img.size(), nullptr, why, sizeof why));
  dsp1_sync(a.get(), 0);
  dsp1_sync(a.get(), 12345);
  const std::vector<u8> good = save(a.get());
  auto load_and_run_on = [&](const std::vector<u8> &block) {
    DspPtr b = make_dsp();
    EXPECT_TRUE(
        dsp1_load_firmware_image(b.get(), img.data(), img.size(), nullptr, why, sizeof why));
    std::vector<u8> copy = block;
    StateStream s = state_stream_memory(copy.data(), copy.size(), false);
    dsp1_saveload(b.get(), &s);
    EXPECT_FALSE(s.failed);
    const std::vector<u8> back = save(b.get());
    dsp1_anchor(b.get(), 12345);
    dsp1_sync(b.get(), 99999);
    write_word(b.get(), 0x1000);
    dsp1_sync(b.get(), 199999);
    read_word(b.get());
    EXPECT_TRUE(dsp1_snapshot_block_valid(save(b.get()).data()));
    return back;
  };
  const Dsp1Damage as_saved[] = {
      {"SI", 552, 1},
      {"P0 2", 574, 2},
      {"DRC 2", 579, 2},
      {"RQM 0xFF", 584, 0xFF},
      {"SIACK", 585, 1},
      {"SOACK", 586, 0x80},
      {"OV1 of A 2", 589, 2},
      {"S1 of B 0xFF", 599, 0xFF},
      {"negative debt", 607, 0x80},
      {"remainder at the clock rate", 611, 0x02},
      {"command state valid 2", 612 + 36, 2},
      {"command state spare byte", 612 + 37, 1},
      {"phase 4", 612 + 60, 4},
      {"output count 5", 612 + 63, 5},
      {"output byte 12", 612 + 65, 12},
      {"wrote during output 2", 612 + 66, 2},
      {"countdown above 1,024", 612 + 69, 0x05},
      {"access seen 2", 612 + 96, 2},
  };
  for (const Dsp1Damage &d : as_saved) {
    SCOPED_TRACE(d.what);
    std::vector<u8> bad = good;
    bad[d.offset] = d.value;
    EXPECT_TRUE(dsp1_snapshot_block_valid(bad.data()));
    EXPECT_EQ(load_and_run_on(bad), bad);
  }
  const Dsp1Damage reserved[] = {{"after SP", 551, 1},
                                 {"after the acknowledge latches", 587, 1},
                                 {"after the command 0x02 inputs", 612 + 86, 1},
                                 {"at the end", 612 + 103, 1}};
  for (const Dsp1Damage &d : reserved) {
    SCOPED_TRACE(d.what);
    std::vector<u8> bad = good;
    bad[d.offset] = d.value;
    EXPECT_TRUE(dsp1_snapshot_block_valid(bad.data()));
    EXPECT_EQ(load_and_run_on(bad), good);
  }
}

// --- command arithmetic -----------------------------------------------------------------

TEST(Dsp1Math, SineCosineAndInverseEdgeValues) {
  EXPECT_EQ(dsp1_sin(0), 0);
  EXPECT_EQ(dsp1_sin(0x4000), 32767);
  EXPECT_EQ(dsp1_sin(-32768), 0);
  EXPECT_EQ(dsp1_sin(-0x4000), -32767);
  EXPECT_EQ(dsp1_cos(0), 32767);
  EXPECT_EQ(dsp1_cos(-32768), -32768);
  EXPECT_NEAR(dsp1_sin(0x2000), 23170, 2);  // sin 45 degrees
  EXPECT_NEAR(dsp1_cos(0x2000), 23170, 2);
  const struct {
    i16 c, e, coefficient, exponent;
  } inv[] = {{0, 0, 0x7FFF, 0x2F},     {0, -9, 0x7FFF, 0x2F},  {0x4000, 0, 0x7FFF, 1},
             {-0x4000, 0, -0x4000, 2}, {0x2000, 0, 0x7FFF, 2}, {-32768, 3, -0x4000, -2}};
  for (const auto &v : inv) {
    i16 c, e;
    dsp1_inverse(v.c, v.e, &c, &e);
    EXPECT_EQ(c, v.coefficient) << v.c;
    EXPECT_EQ(e, v.exponent) << v.c;
  }
  i16 c, e;
  dsp1_inverse(0x6000, 0, &c, &e);  // 1/0.75 = 1.333 = 0.667 * 2
  EXPECT_NEAR(c, 21845, 4);
  EXPECT_EQ(e, 1);
  EXPECT_EQ(dsp1_trunc(5, 1), 32767);
  EXPECT_EQ(dsp1_trunc(-5, 1), -32767);
  EXPECT_EQ(dsp1_trunc(0x4000, -2), 0x1000);
  EXPECT_EQ(dsp1_trunc(0x4000, -16), 0);
  int s;
  dsp1_norm(0x0100, &c, &s);
  EXPECT_EQ(s, 6);
  EXPECT_EQ(c, 0x4000);
  dsp1_norm(-1, &c, &s);
  EXPECT_EQ(s, 15);
}

struct CommandCase {
  const char *name;
  u8 command;
  std::vector<i16> in;
  std::vector<i16> out;
};

const CommandCase kCommands[] = {
    {"multiply", 0x00, {0x4000, 0x4000}, {0x2000}},
    {"multiply_odd", 0x20, {0x4000, 0x4000}, {0x2001}},
    {"triangle", 0x04, {0x4000, 0x1000}, {0x0FFF, 0x0000}},
    // 2 * 3 * 0x3FFF0001 wraps past 32 bits to 0x7FFA0006.
    {"radius_wraps", 0x08, {0x7FFF, 0x7FFF, 0x7FFF}, {0x0006, 0x7FFA}},
    {"range", 0x18, {0x4000, 0x4000, 0, 0x4000}, {0x2000}},
    {"distance_zero", 0x28, {0, 0, 0}, {0}},
    {"distance_axis", 0x28, {0x4000, 0, 0}, {16383}},
    {"distance_small", 0x28, {256, 0, 0}, {255}},
    {"distance_odd_k_3_4", 0x28, {3, 4, 0}, {4}},
    {"distance_odd_k_300_400", 0x28, {300, 400, 0}, {495}},
    {"inverse", 0x10, {0x4000, 0}, {0x7FFF, 1}},
    {"rotate_quarter", 0x0C, {0x4000, 0x1000, 0x2000}, {0x1FFF, -0x0FFF}},
    {"nothing", 0x80, {}, {}},
};

class Dsp1Command : public testing::TestWithParam<CommandCase> {};

TEST_P(Dsp1Command, ComputesItsOutputs) {
  const CommandCase &c = GetParam();
  i16 out[4] = {};
  int n = -1;
  ASSERT_EQ(dsp1_hle_execute(c.command, c.in.data(), int(c.in.size()), out, 4, &n), 1) << c.name;
  ASSERT_EQ(n, int(c.out.size())) << c.name;
  for (int i = 0; i < n; i++) EXPECT_EQ(out[i], c.out[size_t(i)]) << c.name << " output " << i;
}

INSTANTIATE_TEST_SUITE_P(All, Dsp1Command, testing::ValuesIn(kCommands),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Dsp1Commands, ShapesAndRefusals) {
  const struct {
    u8 command, inputs, outputs;
  } shapes[] = {{0x00, 2, 1}, {0x20, 2, 1}, {0x02, 7, 4}, {0x04, 2, 2}, {0x06, 3, 3}, {0x08, 3, 2},
                {0x0A, 1, 4}, {0x0C, 3, 2}, {0x10, 2, 2}, {0x18, 4, 1}, {0x28, 3, 1}, {0x80, 0, 0}};
  for (const auto &s : shapes) {
    u8 in = 9, out = 9;
    ASSERT_EQ(dsp1_hle_command_shape(s.command, &in, &out), 1);
    EXPECT_EQ(in, s.inputs);
    EXPECT_EQ(out, s.outputs);
  }
  EXPECT_EQ(dsp1_hle_command_shape(0x01, nullptr, nullptr), 0);
  i16 in[7] = {0x0EE0, 0, 0, 0x1000, 0x0200, 0x4000, 0x3801}, out[4];
  Dsp1HleState st{};
  EXPECT_EQ(dsp1_hle_execute_state(&st, 0x02, in, 7, out, 4, nullptr), 0);  // Azs > 0x3800
  EXPECT_EQ(dsp1_hle_execute_state(&st, 0x06, in, 3, out, 4, nullptr), 0);  // no projection
  EXPECT_EQ(dsp1_hle_execute_state(&st, 0x0A, in, 1, out, 4, nullptr), 0);
  in[6] = 0x3800;
  EXPECT_EQ(dsp1_hle_execute_state(&st, 0x02, in, 7, out, 4, nullptr), 1);
  EXPECT_EQ(st.valid, 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(dsp1_hle_execute_state(&st, 0x06, in, 3, out, 3, nullptr), 1);
  EXPECT_EQ(dsp1_hle_execute_state(&st, 0x0A, in, 1, out, 4, nullptr), 1);
  EXPECT_EQ(dsp1_hle_execute(0x02, in, 7, out, 4, nullptr), 0);  // stateless
  EXPECT_EQ(dsp1_hle_execute(0x00, in, 3, out, 4, nullptr), 0);  // wrong count
  EXPECT_EQ(dsp1_hle_execute(0x00, in, 2, out, 0, nullptr), 0);  // no room
  EXPECT_EQ(dsp1_hle_execute(0x00, nullptr, 2, out, 1, nullptr), 0);
  EXPECT_EQ(dsp1_hle_execute(0x80, nullptr, 0, nullptr, 0, nullptr), 1);
  dsp1_hle_state_reset(&st);
  EXPECT_EQ(st.valid, 0);
}

TEST(Dsp1Commands, BusyTimesFollowTheTable) {
  const i16 none[7] = {};
  EXPECT_EQ(dsp1_hle_busy_cycles(0x00, none, none), 4u);
  EXPECT_EQ(dsp1_hle_busy_cycles(0x18, none, none), 6u);
  EXPECT_EQ(dsp1_hle_busy_cycles(0x10, none, none), 40u);
  EXPECT_EQ(dsp1_hle_busy_cycles(0x28, none, none), 65u);
  EXPECT_EQ(dsp1_hle_busy_cycles(0x0A, none, none), 130u);
  EXPECT_EQ(dsp1_hle_busy_cycles(0x80, none, none), 2u);
  const i16 fx0880[7] = {0x0880}, fx0EE0_8000[7] = {0x0EE0, 0, 0, 0, 0, i16(0x8000)},
            fx0EE0_00C0[7] = {0x0EE0, 0, 0, 0, 0, 0x00C0}, fx0800[7] = {0x0800};
  EXPECT_EQ(dsp1_hle_busy_cycles(0x02, fx0880, none), 529u);
  EXPECT_EQ(dsp1_hle_busy_cycles(0x02, fx0800, none), 483u);
  EXPECT_EQ(dsp1_hle_busy_cycles(0x02, fx0EE0_8000, none), 505u);
  EXPECT_EQ(dsp1_hle_busy_cycles(0x02, fx0EE0_00C0, none), 517u);
  EXPECT_EQ(dsp1_hle_busy_cycles(0x02, none, none), 503u);
  const i16 xy_low[3] = {0x0100, 0x0B00}, xy_e60[3] = {0x0E60, 0x0080},
            xy_ee0[3] = {0x0EE0, 0x0A50};
  EXPECT_EQ(dsp1_hle_busy_cycles(0x06, xy_low, fx0800), 336u);
  EXPECT_EQ(dsp1_hle_busy_cycles(0x06, xy_low, fx0EE0_00C0), 327u);
  EXPECT_EQ(dsp1_hle_busy_cycles(0x06, xy_e60, fx0EE0_00C0), 351u);
  EXPECT_EQ(dsp1_hle_busy_cycles(0x06, xy_ee0, fx0EE0_00C0), 342u);
  EXPECT_EQ(dsp1_hle_busy_cycles(0x06, xy_ee0, fx0EE0_8000), 321u);
  EXPECT_EQ(dsp1_hle_busy_cycles(0x06, xy_low, none), 338u);
}

// --- command emulation protocol ---------------------------------------------------------

TEST(Dsp1Protocol, MultiplyTakesFourCyclesThenAnswersAndWaitsForTheNextCommand) {
  DspPtr d = make_dsp(true);
  EXPECT_EQ(dsp1_hle_active(d.get()), 1u);
  EXPECT_EQ(d->rqm, 1);
  EXPECT_EQ(d->drc, 1);
  dsp1_write(d.get(), 0, 0x00);
  EXPECT_EQ(d->drc, 0);
  EXPECT_EQ(d->rqm, 0);
  dsp1_hle_elapse(d.get(), 2);
  write_word(d.get(), 0x4000);
  dsp1_hle_elapse(d.get(), 2);
  dsp1_write(d.get(), 0, 0x00);
  EXPECT_EQ(d->drs, 1);
  dsp1_write(d.get(), 0, 0x40);
  EXPECT_EQ(d->rqm, 0);
  dsp1_hle_elapse(d.get(), 3);
  EXPECT_EQ(d->rqm, 0);
  dsp1_hle_elapse(d.get(), 1);
  EXPECT_EQ(d->rqm, 1);
  EXPECT_EQ(dsp1_read(d.get(), 0), 0x00);
  EXPECT_EQ(d->drs, 1);
  EXPECT_EQ(dsp1_read(d.get(), 0), 0x20);
  EXPECT_EQ(d->rqm, 0);
  dsp1_hle_elapse(d.get(), 2);
  EXPECT_EQ(d->rqm, 0);
  dsp1_hle_elapse(d.get(), 1);
  EXPECT_EQ(d->rqm, 1);
  EXPECT_EQ(d->drc, 1);
  EXPECT_EQ(dsp1_read(d.get(), 1) & 0x84, 0x84);  // RQM and DRC in the status high byte
  EXPECT_EQ(dsp1_command_count(d.get(), 0x00), 1u);
}

TEST(Dsp1Protocol, TwoAccessesAtOneClockTakeTheChipsTime) {
  DspPtr d = make_dsp(true);
  dsp1_sync(d.get(), 500);
  dsp1_write(d.get(), 0, 0x00);  // countdown 2
  dsp1_write(d.get(), 0, 0x00);  // same clock: 6 cycles pass, RQM rises
  EXPECT_EQ(d->rqm, 1);
  dsp1_write(d.get(), 0, 0x40);
  write_word(d.get(), 0x4000);   // last word: countdown 4, then the same-clock rule
  dsp1_write(d.get(), 0, 0x00);  // a write into the output counts as an access
  EXPECT_EQ(d->hle_block.wrote_during_output, 1);
}

TEST(Dsp1Protocol, CountdownsRunOnTheMasterClock) {
  DspPtr d = make_dsp(true);
  dsp1_sync(d.get(), 0);
  dsp1_write(d.get(), 0, 0x80);  // no inputs: RQM again after 2 cycles
  EXPECT_EQ(d->rqm, 0);
  dsp1_sync(d.get(), master_for(1));
  EXPECT_EQ(d->rqm, 0);
  dsp1_sync(d.get(), master_for(2));
  EXPECT_EQ(d->rqm, 1);
  EXPECT_EQ(d->drc, 1);
}

TEST(Dsp1Protocol, RasterLinesRepeatUntilTheHostWrites) {
  DspPtr d = make_dsp(true);
  const i16 setup[7] = {0x0EE0, 0x0000, 0x0000, 0x1000, 0x0200, 0x0000, 0x1000};
  dsp1_write(d.get(), 0, 0x02);
  for (i16 w : setup) write_word(d.get(), u16(w));
  dsp1_hle_elapse(d.get(), 521);
  ASSERT_EQ(d->rqm, 1);
  for (int i = 0; i < 4; i++) read_word(d.get()), dsp1_hle_elapse(d.get(), 2);
  dsp1_hle_elapse(d.get(), 3);
  dsp1_write(d.get(), 0, 0x0A);
  write_word(d.get(), 0x0010);
  dsp1_hle_elapse(d.get(), 130);
  i16 expect[4];
  Dsp1HleState st = d->hle_block.state;
  i16 vs = 0x0010;
  ASSERT_EQ(dsp1_hle_execute_state(&st, 0x0A, &vs, 1, expect, 4, nullptr), 1);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(i16(read_word(d.get())), expect[i]);
    dsp1_hle_elapse(d.get(), 2);
  }
  // The next line (Vs + 1) follows after 121 cycles.
  EXPECT_EQ(d->hle_block.input[0], 0x0011);
  EXPECT_EQ(d->rqm, 0);
  dsp1_hle_elapse(d.get(), 121);
  ASSERT_EQ(d->rqm, 1);
  EXPECT_EQ(d->hle_block.phase, 2);
  // Writing during the output ends the repetition after it.
  dsp1_write(d.get(), 0, 0xFF);
  dsp1_write(d.get(), 0, 0xFF);
  for (int i = 0; i < 3; i++) dsp1_hle_elapse(d.get(), 2), read_word(d.get());
  EXPECT_EQ(d->hle_block.phase, 0);
  EXPECT_EQ(d->drc, 1);
}

TEST(Dsp1Protocol, AnUnsupportedCommandStopsTheEmulationWithAReport) {
  DspPtr d = make_dsp(true);
  testing::internal::CaptureStderr();
  dsp1_write(d.get(), 0, 0x01);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(dsp1_hle_failed(d.get()), 1);
  EXPECT_EQ(dsp1_hle_failed_command(d.get()), 0x01);
  EXPECT_NE(err.find("[dsp1-host] master=0 W=01 sr=84 phase=0 command=00"), std::string::npos)
      << err;
  EXPECT_NE(err.find("HLE stopped on unsupported or invalid command 01"), std::string::npos);
  dsp1_write(d.get(), 0, 0x00);
  EXPECT_EQ(dsp1_read(d.get(), 0), 0);
  EXPECT_EQ(dsp1_hle_failed(d.get()), 1);
  dsp1_reset(d.get());
  EXPECT_EQ(dsp1_hle_failed(d.get()), 0);
  EXPECT_EQ(d->rqm, 1);
}

TEST(Dsp1Protocol, SnapshotCarriesTheCommandState) {
  DspPtr a = make_dsp(true), b = make_dsp(true);
  dsp1_write(a.get(), 0, 0x10);
  write_word(a.get(), 0x2000);
  const std::vector<u8> block = save(a.get());
  EXPECT_TRUE(dsp1_snapshot_block_valid(block.data()));
  std::vector<u8> copy = block;
  StateStream s = state_stream_memory(copy.data(), copy.size(), false);
  dsp1_saveload(b.get(), &s);
  write_word(b.get(), 0x0000);
  write_word(a.get(), 0x0000);
  dsp1_hle_elapse(a.get(), 40);
  dsp1_hle_elapse(b.get(), 40);
  EXPECT_EQ(read_word(b.get()), read_word(a.get()));
  EXPECT_EQ(read_word(b.get()), read_word(a.get()));
}

// While a command takes its input words, the input byte counter picks the
// word each byte goes to, up to twice the input count, where the command
// runs and the phase ends. A part whose counter or count lies outside the
// seven words is refused; a direct load brings them back inside, and the
// next bytes end the input.
TEST(Dsp1Protocol, TheInputCounterOfALoadedPartStaysInsideTheInputWords) {
  DspPtr a = make_dsp(true);
  dsp1_write(a.get(), 0, 0x02);  // seven input words
  for (int i = 0; i < 6; i++) write_word(a.get(), 0x0100);
  dsp1_write(a.get(), 0, 0x00);  // the seventh's low byte
  const std::vector<u8> good = save(a.get());
  ASSERT_TRUE(dsp1_snapshot_block_valid(good.data()));
  ASSERT_EQ(good[612 + 60], 1);
  ASSERT_EQ(good[612 + 62], 7);
  ASSERT_EQ(good[612 + 64], 13);
  const Dsp1Damage refused[] = {{"input byte at twice the count", 612 + 64, 14},
                                {"input byte far beyond", 612 + 64, 0xF0},
                                {"input count 8", 612 + 62, 8},
                                {"input count 0", 612 + 62, 0}};
  for (const Dsp1Damage &d : refused) {
    SCOPED_TRACE(d.what);
    std::vector<u8> bad = good;
    bad[d.offset] = d.value;
    EXPECT_FALSE(dsp1_snapshot_block_valid(bad.data()));
    DspPtr b = make_dsp(true);
    StateStream s = state_stream_memory(bad.data(), bad.size(), false);
    dsp1_saveload(b.get(), &s);
    const Dsp1Hle &h = b->hle_block;
    EXPECT_EQ(h.phase, 1);
    EXPECT_LE(h.input_count, 7);
    EXPECT_LT(h.input_byte, 2 * h.input_count);
    testing::internal::CaptureStderr();  // a count the command refuses stops it
    for (int i = 0; i < 14 && h.phase == 1; i++) dsp1_write(b.get(), 0, 0x00);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(h.phase, 1);
  }
}

TEST(Dsp1NullRecord, EveryCallIsANoOp) {
  dsp1_sync(nullptr, 5);
  dsp1_write(nullptr, 0, 1);
  EXPECT_EQ(dsp1_read(nullptr, 0), 0);
  EXPECT_EQ(dsp1_load_firmware(nullptr, nullptr), 0);
  dsp1_saveload(nullptr, nullptr);
  dsp1_reset(nullptr);
  dsp1_destroy(nullptr);
}

// The build fixes the implementation new records get (KORVANE_DSP1_IMPL).
TEST(Dsp1Build, NewRecordsUseTheBuildsImplementation) {
  DspPtr d(dsp1_create());
  const std::string impl = dsp1_build_implementation();
  ASSERT_TRUE(impl == "LLE" || impl == "HLE") << impl;
  EXPECT_EQ(dsp1_hle_active(d.get()), impl == "HLE" ? 1u : 0u);
  testing::internal::CaptureStderr();
  const int loaded = dsp1_load_firmware(d.get(), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[dsp1] implementation=" + impl + " (build-fixed)"), std::string::npos);
  // The command emulation needs no image and is ready for a command.
  if (impl == "HLE") {
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(dsp1_read(d.get(), 1) & 0x80, 0x80);
  }
}

}  // namespace
