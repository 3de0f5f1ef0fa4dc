// Behaviour of the 65816 interpreter beyond the single-instruction vectors:
// life cycle, interrupts, WAI/STP, the snapshot block, address wrapping, the
// timing model, decimal arithmetic, block moves and the statistics.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/state_stream.h"
#include "interp816/interp816.h"

namespace {

struct Access {
  char kind;  // 'r' or 'w'
  u32 addr;
  u8 value;
  bool operator==(const Access &) const = default;
};

// Flat 16 MiB RAM with an optional access log and optional word callbacks.
struct TestBus {
  std::unique_ptr<u8[]> mem{new u8[1 << 24]()};
  std::vector<Access> log;
  bool logging = false;
  bool accept_words = false;
  int word_reads = 0, word_writes = 0;
  std::vector<bool> word_write_high_first;

  static u8 read(void *user, u32 a) {
    auto *b = static_cast<TestBus *>(user);
    u8 v = b->mem[a & 0xFFFFFF];
    if (b->logging) b->log.push_back({'r', a, v});
    return v;
  }
  static void write(void *user, u32 a, u8 v) {
    auto *b = static_cast<TestBus *>(user);
    b->mem[a & 0xFFFFFF] = v;
    if (b->logging) b->log.push_back({'w', a, v});
  }
  static bool read_word(void *user, u32 lo, u32 hi, u16 *out) {
    auto *b = static_cast<TestBus *>(user);
    b->word_reads++;
    if (!b->accept_words) return false;
    *out = (u16)(b->mem[lo] | b->mem[hi] << 8);
    return true;
  }
  static bool write_word(void *user, u32 lo, u32 hi, u16 v, bool high_first) {
    auto *b = static_cast<TestBus *>(user);
    b->word_writes++;
    b->word_write_high_first.push_back(high_first);
    if (!b->accept_words) return false;
    b->mem[lo] = (u8)v;
    b->mem[hi] = (u8)(v >> 8);
    return true;
  }
};

class Interp816Test : public testing::Test {
 protected:
  void SetUp() override {
    cpu = interp816_init(&bus, TestBus::read, TestBus::write);
    ASSERT_NE(cpu, nullptr);
    interp816_set_brk_hook_enabled(cpu, 0);
  }
  void TearDown() override { interp816_free(cpu); }

  // Places code at `at` (24-bit) and points PB:PC at it.
  void code(u32 at, std::initializer_list<u8> bytes) {
    u32 a = at;
    for (u8 b : bytes) bus.mem[a++ & 0xFFFFFF] = b;
    cpu->PB = (u8)(at >> 16);
    cpu->PC = (u16)at;
  }
  // Native mode with the given register widths (1 = 8-bit).
  void native(u8 m, u8 x) {
    cpu->emulation = 0;
    cpu->S = 0x1FF0;
    interp816_setFlags(cpu, (u8)((m ? INTERP816_P_M : 0) | (x ? INTERP816_P_X : 0)));
  }
  void emulation_mode() {
    cpu->emulation = 1;
    cpu->S = 0x01F0;
    interp816_setFlags(cpu, 0x30);
  }
  void vector(u16 at, u16 target) {
    bus.mem[at] = (u8)target;
    bus.mem[at + 1] = (u8)(target >> 8);
  }
  int step() { return interp816_runOpcode(cpu); }

  TestBus bus;
  Interp816 *cpu = nullptr;
};

// ---------------------------------------------------------------------------
// Life cycle.

TEST_F(Interp816Test, FreshRecordIsZeroAndResetLoadsVector) {
  Interp816 *fresh = interp816_init(&bus, TestBus::read, TestBus::write);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->emulation, 0);
  EXPECT_EQ(fresh->S, 0);
  EXPECT_EQ(fresh->brk_hook_enabled, 1);
  EXPECT_EQ(fresh->read_word, nullptr);
  EXPECT_EQ(fresh->write_word, nullptr);

  vector(0xFFFC, 0x8123);
  fresh->A = fresh->X = fresh->Y = 0x5555;
  fresh->waiting = fresh->stopped = fresh->irq_wanted = fresh->nmi_wanted = 1;
  interp816_set_brk_hook_enabled(fresh, 0);
  interp816_reset(fresh);
  EXPECT_EQ(fresh->PC, 0x8123);
  EXPECT_EQ(fresh->S, 0x0100);
  EXPECT_EQ(fresh->A | fresh->X | fresh->Y | fresh->D | fresh->PB | fresh->DB, 0);
  EXPECT_EQ(fresh->flag_i, 1);
  EXPECT_EQ(fresh->m_flag, 1);
  EXPECT_EQ(fresh->x_flag, 1);
  EXPECT_EQ(fresh->emulation, 1);
  EXPECT_EQ(fresh->waiting | fresh->stopped | fresh->irq_wanted | fresh->nmi_wanted, 0);
  EXPECT_EQ(fresh->brk_hook_enabled, 0) << "reset keeps the BRK report switch";
  interp816_free(fresh);

  interp816_set_brk_hook_enabled(nullptr, 1);  // ignored
}

// An owner that has fetched the opcode itself gets the same step as one that
// lets the interpreter fetch it, less that one read: registers, cycles and
// every other access alike. With a request, wait or stop pending the next
// step is no instruction, and the owner must not fetch.
TEST_F(Interp816Test, FetchedOpcodeStepEqualsTheFetchingStep) {
  const std::vector<std::vector<u8>> programs = {
      {0xA9, 0x34, 0x12},  // LDA #$1234
      {0xAD, 0x00, 0x20},  // LDA $2000
      {0x8D, 0x02, 0x20},  // STA $2002
      {0x20, 0x00, 0x90},  // JSR $9000
      {0xD0, 0x10},        // BNE +16
      {0x54, 0x7E, 0x7F},  // MVN $7F, $7E
      {0x00, 0x00},        // BRK
      {0xDB},              // STP
  };
  for (const auto &program : programs) {
    TestBus other;
    Interp816 *fetched = interp816_init(&other, TestBus::read, TestBus::write);
    ASSERT_NE(fetched, nullptr);
    interp816_set_brk_hook_enabled(fetched, 0);
    for (Interp816 *c : {cpu, fetched}) {
      TestBus &b = c == cpu ? bus : other;
      for (size_t k = 0; k < program.size(); k++) b.mem[0x8000 + k] = program[k];
      b.mem[0x2000] = 0x55;
      b.mem[0xFFE6] = 0x00;
      b.mem[0xFFE7] = 0xA0;
      c->PB = c->DB = 0;
      c->D = 0;
      c->PC = 0x8000;
      c->emulation = 0;
      c->S = 0x1FF0;
      c->A = 0x0007;
      c->X = c->Y = 0x0001;
      interp816_setFlags(c, 0x00);
      b.log.clear();
      b.logging = true;
    }
    ASSERT_TRUE(interp816_next_is_instruction(fetched));
    const int want = step();
    const int got = interp816_runFetchedOpcode(fetched, program[0]);
    EXPECT_EQ(got, want) << std::hex << (int)program[0];
    ASSERT_FALSE(bus.log.empty());
    EXPECT_EQ(bus.log.front(), (Access{'r', 0x8000, program[0]}));
    EXPECT_EQ(std::vector<Access>(bus.log.begin() + 1, bus.log.end()), other.log)
        << std::hex << (int)program[0];
    EXPECT_EQ(
        memcmp(&cpu->A, &fetched->A, offsetof(Interp816, cycles_used) - offsetof(Interp816, A)), 0)
        << std::hex << (int)program[0];
    interp816_free(fetched);
  }
  for (u8 Interp816::*pending :
       {&Interp816::irq_wanted, &Interp816::nmi_wanted, &Interp816::waiting, &Interp816::stopped}) {
    cpu->irq_wanted = cpu->nmi_wanted = cpu->waiting = cpu->stopped = 0;
    cpu->*pending = 1;
    EXPECT_FALSE(interp816_next_is_instruction(cpu));
  }
}

TEST_F(Interp816Test, SetFlagsKeepsInvariants) {
  native(0, 0);
  cpu->X = 0x1234;
  cpu->Y = 0xABCD;
  interp816_setFlags(cpu, INTERP816_P_X);
  EXPECT_EQ(cpu->X, 0x34);
  EXPECT_EQ(cpu->Y, 0xCD);
  EXPECT_EQ(cpu->m_flag, 0);

  cpu->emulation = 1;
  cpu->S = 0x1FF0;
  interp816_setFlags(cpu, 0x00);
  EXPECT_EQ(cpu->m_flag, 1);
  EXPECT_EQ(cpu->x_flag, 1);
  EXPECT_EQ(cpu->S, 0x01F0);
  EXPECT_EQ(interp816_getFlags(cpu), 0x30);
  interp816_setFlags(cpu, 0xCF);
  EXPECT_EQ(interp816_getFlags(cpu), 0xFF);
}

// ---------------------------------------------------------------------------
// Idle states and interrupts.

TEST_F(Interp816Test, StoppedStepBurnsOneCycleAndServesNothing) {
  native(1, 1);
  code(0x8000, {0xDB, 0xE8});  // STP; INX
  EXPECT_EQ(step(), 3);
  EXPECT_EQ(cpu->stopped, 1);
  u64 insns = interp816_insns_total();
  cpu->nmi_wanted = 1;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(cpu->cycles_used, 0);
  }
  EXPECT_EQ(cpu->PC, 0x8001);
  EXPECT_EQ(cpu->nmi_wanted, 1);
  EXPECT_EQ(interp816_insns_total(), insns);
  cpu->stopped = 0;  // the owner may release it
  EXPECT_EQ(step(), 8);
  EXPECT_EQ(cpu->nmi_wanted, 0);
}

TEST_F(Interp816Test, WaiIdlesUntilARequestArrives) {
  native(1, 1);
  cpu->flag_i = 1;
  code(0x8000, {0xCB, 0xE8, 0xE8});  // WAI; INX; INX
  EXPECT_EQ(step(), 2);
  EXPECT_EQ(cpu->waiting, 1);
  u64 insns = interp816_insns_total();
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(cpu->PC, 0x8001);
  EXPECT_EQ(interp816_insns_total(), insns);

  // An IRQ request with I set ends the wait and runs the next instruction in
  // the same step; the request stays pending.
  cpu->irq_wanted = 1;
  EXPECT_EQ(step(), 2);
  EXPECT_EQ(cpu->waiting, 0);
  EXPECT_EQ(cpu->X, 1);
  EXPECT_EQ(cpu->irq_wanted, 1);
  EXPECT_EQ(step(), 2);
  EXPECT_EQ(cpu->X, 2);
  EXPECT_EQ(cpu->irq_wanted, 1);
}

TEST_F(Interp816Test, NativeNmiIsServedBeforeIrq) {
  native(0, 1);
  vector(0xFFEA, 0x9000);
  vector(0xFFEE, 0xA000);
  code(0x12ABCD, {0xEA});
  cpu->S = 0x1FF0;
  cpu->flag_i = 0;
  cpu->flag_d = 1;
  cpu->flag_c = 1;
  cpu->nmi_wanted = cpu->irq_wanted = 1;
  cpu->waiting = 1;
  u64 insns = interp816_insns_total();
  EXPECT_EQ(step(), 8);
  EXPECT_EQ(interp816_insns_total(), insns) << "interrupt entries are not counted";
  EXPECT_EQ(cpu->PC, 0x9000);
  EXPECT_EQ(cpu->PB, 0);
  EXPECT_EQ(cpu->flag_i, 1);
  EXPECT_EQ(cpu->flag_d, 0);
  EXPECT_EQ(cpu->waiting, 0);
  EXPECT_EQ(cpu->nmi_wanted, 0);
  EXPECT_EQ(cpu->irq_wanted, 1);
  EXPECT_EQ(cpu->S, 0x1FEC);
  EXPECT_EQ(bus.mem[0x1FF0], 0x12);  // PB
  EXPECT_EQ(bus.mem[0x1FEF], 0xAB);  // PC high
  EXPECT_EQ(bus.mem[0x1FEE], 0xCD);  // PC low
  EXPECT_EQ(bus.mem[0x1FED], 0x19);  // P: x, d, c

  // I is now set: the IRQ waits; RTI restores the frame and its I = 0.
  code(0x9000, {0x40});  // RTI
  EXPECT_EQ(step(), 7);
  EXPECT_EQ(cpu->PB, 0x12);
  EXPECT_EQ(cpu->PC, 0xABCD);
  EXPECT_EQ(cpu->flag_d, 1);
  EXPECT_EQ(cpu->S, 0x1FF0);
  EXPECT_EQ(step(), 8);
  EXPECT_EQ(cpu->PC, 0xA000);
  EXPECT_EQ(cpu->irq_wanted, 0);
}

TEST_F(Interp816Test, EmulationInterruptUsesThreeByteFrameAndEmulationVectors) {
  emulation_mode();
  vector(0xFFFA, 0x9100);
  vector(0xFFFE, 0x9200);
  code(0x00C000, {0xEA});
  cpu->S = 0x0101;
  cpu->flag_i = 0;
  cpu->irq_wanted = 1;
  EXPECT_EQ(step(), 7);
  EXPECT_EQ(cpu->PC, 0x9200);
  EXPECT_EQ(cpu->S, 0x01FE) << "pushes wrap inside page 1";
  EXPECT_EQ(bus.mem[0x0101], 0xC0);
  EXPECT_EQ(bus.mem[0x0100], 0x00);
  EXPECT_EQ(bus.mem[0x01FF], 0x20) << "break bit clear for a hardware interrupt";
  code(0x9200, {0x40});  // RTI pulls P, PC low, PC high
  EXPECT_EQ(step(), 6);
  EXPECT_EQ(cpu->PC, 0xC000);
  EXPECT_EQ(cpu->S, 0x0101);
  EXPECT_EQ(cpu->flag_i, 0);

  cpu->nmi_wanted = 1;
  EXPECT_EQ(step(), 7);
  EXPECT_EQ(cpu->PC, 0x9100);
}

TEST_F(Interp816Test, BrkAndCopFrames) {
  vector(0xFFE6, 0x8800);
  vector(0xFFE4, 0x8900);
  vector(0xFFFE, 0x8A00);
  vector(0xFFF4, 0x8B00);
  struct Case {
    u8 opcode;
    u8 emulation;
    int cycles;
    u16 target;
    int frame_bytes;
  };
  const Case cases[] = {{0x00, 0, 8, 0x8800, 4},
                        {0x02, 0, 8, 0x8900, 4},
                        {0x00, 1, 7, 0x8A00, 3},
                        {0x02, 1, 7, 0x8B00, 3}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "opcode " << int(k.opcode) << " e=" << int(k.emulation));
    if (k.emulation)
      emulation_mode();
    else
      native(1, 0);
    u16 s0 = cpu->S;
    code(0x00C000 | (k.emulation ? 0 : 0x050000), {k.opcode, 0x42});
    EXPECT_EQ(step(), k.cycles);
    EXPECT_EQ(cpu->PC, k.target);
    EXPECT_EQ(cpu->PB, 0);
    EXPECT_EQ(cpu->flag_i, 1);
    EXPECT_EQ(s0 - cpu->S, k.frame_bytes);
    u8 pushed_p = bus.mem[cpu->S + 1];
    u8 pushed_pcl = bus.mem[cpu->S + 2];
    EXPECT_EQ(pushed_pcl, 0x02) << "the signature byte is skipped";
    if (k.emulation && k.opcode == 0x00) {
      EXPECT_TRUE(pushed_p & 0x10) << "break bit";
    }
    if (!k.emulation) {
      EXPECT_FALSE(pushed_p & 0x10) << "native frame holds x";
    }
  }
}

TEST_F(Interp816Test, BrkReportIsCappedAtEightPerProcess) {
  // The cap is process-wide, so the count is taken in a fresh process: the
  // threadsafe style re-runs this test alone, whatever ran here before.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  vector(0xFFE6, 0x8000);
  EXPECT_EXIT(
      {
        testing::internal::CaptureStderr();
        // A record with the report off never prints, nor uses up the cap.
        native(1, 1);
        code(0x8000, {0x00, 0x00});
        step();
        interp816_set_brk_hook_enabled(cpu, 1);
        bool vectored = true;
        for (int i = 0; i < 10; i++) {
          native(1, 1);
          code(0x8000, {0x00, 0x00});
          vectored = vectored && step() == 8 && cpu->PC == 0x8000;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string line =
            "[brk] architectural BRK at $00:8000 (m=1 x=1 e=0 sp=$1FF0) -- vectoring; a guest "
            "that reaches BRK is off the rails\n";
        int reports = 0;
        for (size_t at = 0; err.compare(at, line.size(), line) == 0; at += line.size()) reports++;
        const bool only_reports = err.size() == reports * line.size();
        std::_Exit(vectored && only_reports ? reports : 100 + reports);
      },
      testing::ExitedWithCode(8), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// ---------------------------------------------------------------------------
// Snapshot block.

TEST_F(Interp816Test, SnapshotBlockRoundTrip) {
  native(0, 0);
  cpu->A = 0x1122;
  cpu->X = 0x3344;
  cpu->Y = 0x5566;
  cpu->S = 0x1FEE;
  cpu->PC = 0x8899;
  cpu->D = 0xAABB;
  cpu->PB = 0x7E;
  cpu->DB = 0x7F;
  cpu->flag_c = 1;
  cpu->flag_v = 1;
  cpu->flag_d = 1;
  cpu->irq_wanted = 1;
  cpu->nmi_wanted = 1;
  cpu->waiting = 1;
  cpu->stopped = 1;
  cpu->brk_hook_enabled = 0;

  u8 saved[INTERP816_STATE_BYTES + 4] = {};
  StateStream out = state_stream_memory(saved, sizeof(saved), true);
  interp816_saveload(cpu, &out);
  ASSERT_FALSE(out.failed);
  ASSERT_EQ(out.position, INTERP816_STATE_BYTES);
  const u8 expected[INTERP816_STATE_BYTES] = {
      0x22, 0x11, 0x44, 0x33, 0x66, 0x55, 0xEE, 0x1F, 0x99, 0x88, 0xBB, 0xAA, 0x7E, 0x7F,
      1,    0,    1,    0,    0,    1,    0,    0,    0,    1,    1,    1,    1,    0};
  EXPECT_EQ(0, memcmp(saved, expected, sizeof(expected)));

  StateStream measure = state_stream_memory(nullptr, 0, true);
  interp816_saveload(cpu, &measure);
  EXPECT_EQ(measure.position, INTERP816_STATE_BYTES);

  Interp816 *copy = interp816_init(&bus, TestBus::read, TestBus::write);
  ASSERT_NE(copy, nullptr);
  StateStream in = state_stream_memory(saved, INTERP816_STATE_BYTES, false);
  interp816_saveload(copy, &in);
  ASSERT_FALSE(in.failed);
  EXPECT_EQ(copy->irq_wanted, 1);
  EXPECT_EQ(copy->nmi_wanted, 1);
  EXPECT_EQ(copy->waiting, 1);
  EXPECT_EQ(copy->stopped, 1);
  EXPECT_EQ(copy->brk_hook_enabled, 0);
  EXPECT_EQ(copy->user, &bus) << "callbacks and user pointer are not part of the block";

  u8 again[INTERP816_STATE_BYTES] = {};
  StateStream out2 = state_stream_memory(again, sizeof(again), true);
  interp816_saveload(copy, &out2);
  EXPECT_EQ(0, memcmp(saved, again, sizeof(again)));

  // A dry-run check and a truncated load leave the record untouched.
  StateStream check = state_stream_check(saved, INTERP816_STATE_BYTES);
  copy->A = 0xBEEF;
  interp816_saveload(copy, &check);
  EXPECT_FALSE(check.failed);
  EXPECT_EQ(copy->A, 0xBEEF);
  StateStream short_in = state_stream_memory(saved, INTERP816_STATE_BYTES - 1, false);
  interp816_saveload(copy, &short_in);
  EXPECT_TRUE(short_in.failed);
  EXPECT_EQ(copy->A, 0xBEEF);

  // After a load the next step starts from the loaded state: stopped.
  EXPECT_EQ(interp816_runOpcode(copy), 1);
  interp816_free(copy);
}

// ---------------------------------------------------------------------------
// Address formation.

TEST_F(Interp816Test, SixteenBitOperandsWrapWhereTheProcessorWraps) {
  native(0, 0);
  // LDA d with D + d = $FFFF: high byte from $00:0000.
  cpu->D = 0xFF00;
  bus.mem[0xFFFF] = 0x34;
  bus.mem[0x0000] = 0x12;
  code(0x8000, {0xA5, 0xFF});
  step();
  EXPECT_EQ(cpu->A, 0x1234);
  // LDA a with a = $FFFF: high byte from the next bank.
  cpu->DB = 0x05;
  bus.mem[0x05FFFF] = 0x78;
  bus.mem[0x060000] = 0x56;
  code(0x8000, {0xAD, 0xFF, 0xFF});
  step();
  EXPECT_EQ(cpu->A, 0x5678);
  // JMP ($10FF) takes its high byte from $1100.
  bus.mem[0x10FF] = 0x00;
  bus.mem[0x1100] = 0x90;
  code(0x8000, {0x6C, 0xFF, 0x10});
  step();
  EXPECT_EQ(cpu->PC, 0x9000);
  // Immediate operand at the end of the bank wraps within the bank.
  code(0x02FFFF, {0xA9});
  bus.mem[0x020000] = 0x01;
  bus.mem[0x020001] = 0x80;
  step();
  EXPECT_EQ(cpu->A, 0x8001);
  EXPECT_EQ(cpu->PC, 0x0002);
  EXPECT_EQ(cpu->PB, 0x02);
}

// Emulation mode with a page-aligned D keeps direct-page addresses inside the
// page, as the processor does; the 65816's own modes ([d], PEI, d,S) do not.
// Direct-page and stack addresses in emulation mode follow the native rules:
// a direct-page sum wraps at 16 bits only, never inside the page.
TEST_F(Interp816Test, EmulationDirectPageDoesNotWrapInsideThePage) {
  struct Case {
    const char *what;
    u16 d;
    std::vector<u8> code;
    u16 x;
    u32 data_at;  // where the loaded byte comes from
  };
  const Case cases[] = {
      {"d,X at D=0", 0x0000, {0xB5, 0xF0}, 0x20, 0x0110},
      {"d,X at D=$0100", 0x0100, {0xB5, 0xF0}, 0x20, 0x0210},
      {"d,X with D low byte set", 0x0001, {0xB5, 0xF0}, 0x20, 0x0111},
      {"(d) pointer high byte", 0x0200, {0xB2, 0xFF}, 0, 0x5612},
      {"(d,X) pointer", 0x0200, {0xA1, 0xF0}, 0x0F, 0x5612},
      {"[d] pointer", 0x0200, {0xA7, 0xFF}, 0, 0x563412},
      {"(d,X) with D low byte set", 0x011A, {0xA1, 0xF7}, 0xEE, 0x5612},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    bus.mem.reset(new u8[1 << 24]());
    emulation_mode();
    cpu->D = k.d;
    cpu->X = k.x;
    cpu->DB = 0;
    bus.mem[0x02FF] = 0x12;  // pointer low byte
    bus.mem[0x0200] = 0x34;  // what a pointer wrapped inside the page would take
    bus.mem[0x0300] = 0x56;  // pointer high byte / bank byte
    bus.mem[0x0301] = 0x00;
    if (k.code[0] == 0xA7) {
      bus.mem[0x0300] = 0x34;
      bus.mem[0x0301] = 0x56;
    }
    bus.mem[k.data_at] = 0x99;
    u32 at = 0x8000;
    for (u8 b : k.code) bus.mem[at++] = b;
    cpu->PB = 0;
    cpu->PC = 0x8000;
    step();
    EXPECT_EQ(cpu->A & 0xFF, 0x99);
  }
}

TEST_F(Interp816Test, EmulationStackStaysInPageOneForEveryInstruction) {
  // PEA at S = $0100 writes $0100 and $01FF.
  emulation_mode();
  cpu->S = 0x0100;
  code(0x8000, {0xF4, 0x34, 0x12});
  step();
  EXPECT_EQ(bus.mem[0x0100], 0x12);
  EXPECT_EQ(bus.mem[0x01FF], 0x34);
  EXPECT_EQ(bus.mem[0x00FF], 0x00);
  EXPECT_EQ(cpu->S, 0x01FE);

  // PLD at S = $01FF reads $0100 and $0101.
  cpu->S = 0x01FF;
  bus.mem[0x0100] = 0xCD;
  bus.mem[0x0101] = 0xAB;
  bus.mem[0x0200] = 0x11;
  bus.mem[0x0201] = 0x22;
  code(0x8000, {0x2B});
  step();
  EXPECT_EQ(cpu->D, 0xABCD);
  EXPECT_EQ(cpu->S, 0x0101);

  // So does PLB: at S = $01FF it reads $0100.
  cpu->S = 0x01FF;
  bus.mem[0x0100] = 0x80;
  code(0x8000, {0xAB});
  step();
  EXPECT_EQ(cpu->DB, 0x80);
  EXPECT_EQ(cpu->flag_n, 1);
  EXPECT_EQ(cpu->S, 0x0100);

  // PLA wraps inside page 1 alike.
  cpu->S = 0x01FF;
  bus.mem[0x0100] = 0x77;
  code(0x8000, {0x68});
  step();
  EXPECT_EQ(cpu->A & 0xFF, 0x77);
  EXPECT_EQ(cpu->S, 0x0100);

  // An 8-bit push at S = $0100 writes $0100 and leaves S at $01FF.
  code(0x8000, {0x48});
  step();
  EXPECT_EQ(cpu->S, 0x01FF);

  // JSL at S = $0101 then RTL returns, every byte in page 1.
  cpu->S = 0x0101;
  code(0x008000, {0x22, 0x00, 0x90, 0x03});
  step();
  EXPECT_EQ(cpu->PB, 0x03);
  EXPECT_EQ(cpu->PC, 0x9000);
  EXPECT_EQ(cpu->S, 0x01FE);
  EXPECT_EQ(bus.mem[0x0101], 0x00);  // PB
  EXPECT_EQ(bus.mem[0x0100], 0x80);
  EXPECT_EQ(bus.mem[0x01FF], 0x03);
  bus.mem[0x0200] = 0x55;
  code(0x039000, {0x6B});
  step();
  EXPECT_EQ(cpu->PB, 0x00);
  EXPECT_EQ(cpu->PC, 0x8004);
  EXPECT_EQ(cpu->S, 0x0101);

  // PEI and PER push into page 1 too.
  cpu->S = 0x0100;
  cpu->D = 0;
  bus.mem[0x0010] = 0xEF;
  bus.mem[0x0011] = 0xBE;
  code(0x8000, {0xD4, 0x10});
  step();
  EXPECT_EQ(bus.mem[0x0100], 0xBE);
  EXPECT_EQ(bus.mem[0x01FF], 0xEF);
  EXPECT_EQ(cpu->S, 0x01FE);
  cpu->S = 0x0100;
  code(0x8000, {0x62, 0x00, 0x10});
  step();
  EXPECT_EQ(bus.mem[0x0100], 0x90);
  EXPECT_EQ(bus.mem[0x01FF], 0x03);
  EXPECT_EQ(cpu->S, 0x01FE);
}

TEST_F(Interp816Test, PeaC2AEClearsYAndNoOtherOperandDoes) {
  native(1, 0);
  cpu->Y = 0x1234;
  code(0x8000, {0xF4, 0xAF, 0xC2});
  step();
  EXPECT_EQ(cpu->Y, 0x1234);
  code(0x8000, {0xF4, 0xAE, 0xC2});
  u16 s0 = cpu->S;
  step();
  EXPECT_EQ(cpu->Y, 0);
  EXPECT_EQ(bus.mem[s0], 0xC2);
  EXPECT_EQ(bus.mem[s0 - 1], 0xAE);
}

TEST_F(Interp816Test, BlockMoves) {
  native(0, 0);
  bus.mem[0x011000] = 0xAA;
  bus.mem[0x011001] = 0xBB;
  bus.mem[0x011002] = 0xCC;
  // MVN with A = 0 moves one byte and leaves PC past the instruction.
  cpu->A = 0;
  cpu->X = 0x1000;
  cpu->Y = 0x2000;
  code(0x8000, {0x54, 0x02, 0x01});
  EXPECT_EQ(step(), 7);
  EXPECT_EQ(bus.mem[0x022000], 0xAA);
  EXPECT_EQ(cpu->A, 0xFFFF);
  EXPECT_EQ(cpu->PC, 0x8003);
  EXPECT_EQ(cpu->DB, 0x02);
  // A = 2: three steps of 7 cycles.
  cpu->A = 2;
  cpu->X = 0x1000;
  cpu->Y = 0x3000;
  code(0x8000, {0x54, 0x02, 0x01});
  for (int i = 0; i < 3; i++) EXPECT_EQ(step(), 7);
  EXPECT_EQ(cpu->PC, 0x8003);
  EXPECT_EQ(bus.mem[0x023002], 0xCC);
  EXPECT_EQ(cpu->X, 0x1003);
  // MVP walks down; with 8-bit indexes X and Y wrap at 8 bits.
  native(0, 1);
  cpu->A = 1;
  cpu->X = 0x01;
  cpu->Y = 0x80;
  bus.mem[0x010001] = 0x11;
  bus.mem[0x010000] = 0x22;
  code(0x8000, {0x44, 0x03, 0x01});
  step();
  step();
  EXPECT_EQ(bus.mem[0x030080], 0x11);
  EXPECT_EQ(bus.mem[0x03007F], 0x22);
  EXPECT_EQ(cpu->X, 0xFF);
  EXPECT_EQ(cpu->Y, 0x7E);
}

// ---------------------------------------------------------------------------
// Bus access order and the word callbacks.

TEST_F(Interp816Test, SixteenBitWriteOrder) {
  native(0, 0);
  cpu->read_word = TestBus::read_word;
  cpu->write_word = TestBus::write_word;
  cpu->DB = 0x7E;
  bus.mem[0x7E1000] = 0xFF;
  bus.mem[0x7E1001] = 0x00;
  // INC a with a declining word callback: high byte first.
  code(0x8000, {0xEE, 0x00, 0x10});
  bus.logging = true;
  EXPECT_EQ(step(), 8);
  bus.logging = false;
  std::vector<Access> want = {{'r', 0x8000, 0xEE},   {'r', 0x8001, 0x00},   {'r', 0x8002, 0x10},
                              {'r', 0x7E1000, 0xFF}, {'r', 0x7E1001, 0x00}, {'w', 0x7E1001, 0x01},
                              {'w', 0x7E1000, 0x00}};
  EXPECT_EQ(bus.log, want);
  ASSERT_EQ(bus.word_write_high_first.size(), 1u);
  EXPECT_TRUE(bus.word_write_high_first[0]);
  // STA a: low byte first.
  cpu->A = 0xBEEF;
  code(0x8000, {0x8D, 0x00, 0x20});
  bus.log.clear();
  bus.logging = true;
  EXPECT_EQ(step(), 5);
  bus.logging = false;
  want = {{'r', 0x8000, 0x8D},
          {'r', 0x8001, 0x00},
          {'r', 0x8002, 0x20},
          {'w', 0x7E2000, 0xEF},
          {'w', 0x7E2001, 0xBE}};
  EXPECT_EQ(bus.log, want);
  EXPECT_FALSE(bus.word_write_high_first[1]);
  // An accepting owner serves both in one call each.
  bus.accept_words = true;
  int reads = bus.word_reads;
  code(0x8000, {0xAD, 0x00, 0x20});
  step();
  EXPECT_EQ(cpu->A, 0xBEEF);
  EXPECT_EQ(bus.word_reads, reads + 1);
  // BIT #$8000 reads its operand with byte reads and changes only Z.
  cpu->A = 0x7FFF;
  cpu->flag_n = 0;
  cpu->flag_v = 1;
  code(0x8000, {0x89, 0x00, 0x80});
  reads = bus.word_reads;
  EXPECT_EQ(step(), 3);
  EXPECT_EQ(bus.word_reads, reads);
  EXPECT_EQ(cpu->flag_z, 1);
  EXPECT_EQ(cpu->flag_n, 0);
  EXPECT_EQ(cpu->flag_v, 1);
}

// ---------------------------------------------------------------------------
// Timing model.

TEST_F(Interp816Test, CycleAdjustments) {
  struct Case {
    const char *what;
    u8 m, x;
    u16 d, xreg;
    std::vector<u8> code;
    int cycles;
  };
  const Case cases[] = {
      {"LDA a,X same page", 1, 1, 0, 0x10, {0xBD, 0x00, 0x10}, 4},
      {"LDA a,X page crossed", 1, 1, 0, 0x10, {0xBD, 0xF8, 0x10}, 5},
      {"LDA a,X 16-bit index", 1, 0, 0, 0x10, {0xBD, 0x00, 0x10}, 5},
      {"LDA a,X 16-bit A and index", 0, 0, 0, 0x10, {0xBD, 0x00, 0x10}, 6},
      {"STA a,X page crossed", 1, 1, 0, 0x10, {0x9D, 0xF8, 0x10}, 5},
      {"LDA d, D low byte set", 1, 1, 0x0001, 0, {0xA5, 0x10}, 4},
      {"LDA d,X 16-bit, D low byte set", 0, 1, 0x0001, 0, {0xB5, 0x10}, 6},
      {"ASL d 16-bit", 0, 1, 0, 0, {0x06, 0x10}, 7},
      {"ASL a,X 16-bit", 0, 1, 0, 0x10, {0x1E, 0xF8, 0x10}, 9},
      {"BNE taken across a page", 1, 1, 0, 0, {0xD0, 0x7F}, 3},
      {"BEQ not taken", 1, 1, 0, 0, {0xF0, 0x7F}, 2},
      {"BRA", 1, 1, 0, 0, {0x80, 0x10}, 3},
      {"PHA 16-bit", 0, 1, 0, 0, {0x48}, 4},
      {"PLX 16-bit", 1, 0, 0, 0, {0xFA}, 5},
      {"PEI, D low byte set", 1, 1, 0x0001, 0, {0xD4, 0x10}, 7},
      {"ADC # 16-bit", 0, 1, 0, 0, {0x69, 0x01, 0x00}, 3},
      {"WAI", 1, 1, 0, 0, {0xCB}, 2},
      {"REP", 1, 1, 0, 0, {0xC2, 0x00}, 3},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    native(k.m, k.x);
    cpu->D = k.d;
    cpu->X = k.xreg;
    cpu->flag_z = 0;
    cpu->DB = 0;
    cpu->waiting = 0;
    u32 at = 0x80F0;
    for (u8 b : k.code) bus.mem[at++] = b;
    cpu->PB = 0;
    cpu->PC = 0x80F0;
    EXPECT_EQ(step(), k.cycles);
  }
  // In emulation mode too, a taken branch into another page costs one cycle.
  emulation_mode();
  cpu->flag_z = 0;
  code(0x80F0, {0xD0, 0x7F});
  EXPECT_EQ(step(), 3);
  EXPECT_EQ(cpu->PC, 0x8171);
}

TEST_F(Interp816Test, XceToEmulationNarrowsRegisters) {
  native(0, 0);
  cpu->X = 0x1234;
  cpu->Y = 0x5678;
  cpu->A = 0xABCD;
  cpu->S = 0x1FF0;
  cpu->flag_c = 1;
  code(0x8000, {0xFB});
  step();
  EXPECT_EQ(cpu->emulation, 1);
  EXPECT_EQ(cpu->flag_c, 0);
  EXPECT_EQ(cpu->X, 0x34);
  EXPECT_EQ(cpu->Y, 0x78);
  EXPECT_EQ(cpu->A, 0xABCD) << "B is kept";
  EXPECT_EQ(cpu->S, 0x01F0);
  // REP cannot clear m and x in emulation mode.
  code(0x8000, {0xC2, 0x30});
  step();
  EXPECT_EQ(cpu->m_flag, 1);
  EXPECT_EQ(cpu->x_flag, 1);
}

// ---------------------------------------------------------------------------
// Decimal arithmetic.

u32 to_bcd(int n, int digits) {
  u32 r = 0;
  for (int i = 0; i < digits; i++, n /= 10) r |= (u32)(n % 10) << (4 * i);
  return r;
}

class Interp816DecimalTest : public Interp816Test {
 protected:
  // Runs ADC (or SBC) on A and the operand at $00:0010 with the given carry.
  void run(bool subtract, u16 a, u16 m, u8 carry) {
    bus.mem[0x0010] = (u8)m;
    bus.mem[0x0011] = (u8)(m >> 8);
    cpu->A = a;
    cpu->flag_c = carry;
    if (subtract)
      interp816_sbc(cpu, 0x0010, 0x0011);
    else
      interp816_adc(cpu, 0x0010, 0x0011);
  }
};

TEST_F(Interp816DecimalTest, EightBitMatchesDecimalArithmeticForEveryValidPair) {
  native(1, 1);
  cpu->flag_d = 1;
  for (int a = 0; a < 100; a++)
    for (int m = 0; m < 100; m++)
      for (u8 c = 0; c < 2; c++) {
        run(false, to_bcd(a, 2), to_bcd(m, 2), c);
        int sum = a + m + c;
        ASSERT_EQ(cpu->A & 0xFF, to_bcd(sum % 100, 2)) << a << "+" << m << "+" << int(c);
        ASSERT_EQ(cpu->flag_c, sum >= 100);
        ASSERT_EQ(cpu->flag_z, sum % 100 == 0);
        ASSERT_EQ(cpu->flag_n, (to_bcd(sum % 100, 2) >> 7) & 1);

        run(true, to_bcd(a, 2), to_bcd(m, 2), c);
        int diff = a - m - (1 - c);
        ASSERT_EQ(cpu->A & 0xFF, to_bcd((diff + 100) % 100, 2)) << a << "-" << m << "c" << int(c);
        ASSERT_EQ(cpu->flag_c, diff >= 0);
        ASSERT_EQ(cpu->flag_z, diff % 100 == 0);
      }
}

TEST_F(Interp816DecimalTest, SixteenBitMatchesDecimalArithmetic) {
  native(0, 1);
  cpu->flag_d = 1;
  u32 seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % 10000;
  };
  for (int i = 0; i < 200000; i++) {
    int a = (int)next(), m = (int)next();
    if (i < 4) a = (i & 1) ? 9999 : 0, m = (i & 2) ? 9999 : 1;
    u8 c = i & 1;
    run(false, (u16)to_bcd(a, 4), (u16)to_bcd(m, 4), c);
    int sum = a + m + c;
    ASSERT_EQ(cpu->A, to_bcd(sum % 10000, 4)) << a << "+" << m << "+" << int(c);
    ASSERT_EQ(cpu->flag_c, sum >= 10000);
    ASSERT_EQ(cpu->flag_z, sum % 10000 == 0);
    ASSERT_EQ(cpu->flag_n, cpu->A >> 15);
    run(true, (u16)to_bcd(a, 4), (u16)to_bcd(m, 4), c);
    int diff = a - m - (1 - c);
    ASSERT_EQ(cpu->A, to_bcd((diff + 10000) % 10000, 4)) << a << "-" << m << "c" << int(c);
    ASSERT_EQ(cpu->flag_c, diff >= 0);
  }
}

// For every input, valid BCD or not, a 16-bit decimal operation equals the
// low-byte operation followed by the high-byte operation with its carry.
TEST_F(Interp816DecimalTest, SixteenBitEqualsTwoChainedEightBitOperations) {
  cpu->emulation = 0;
  cpu->flag_d = 1;
  u32 seed = 777;
  for (int i = 0; i < 100000; i++) {
    seed = seed * 1664525u + 1013904223u;
    u16 a = (u16)(seed >> 16), m = (u16)seed;
    u8 c = (seed >> 3) & 1;
    for (bool subtract : {false, true}) {
      interp816_setFlags(cpu, INTERP816_P_D);
      run(subtract, a, m, c);
      u16 wide = cpu->A;
      u8 wide_c = cpu->flag_c, wide_v = cpu->flag_v;

      interp816_setFlags(cpu, INTERP816_P_D | INTERP816_P_M);
      run(subtract, a & 0xFF, m & 0xFF, c);
      u8 low = cpu->A & 0xFF;
      run(subtract, a >> 8, m >> 8, cpu->flag_c);
      u8 high = cpu->A & 0xFF;
      ASSERT_EQ(wide, (u16)(high << 8 | low)) << std::hex << a << (subtract ? "-" : "+") << m;
      ASSERT_EQ(wide_c, cpu->flag_c);
      ASSERT_EQ(wide_v, cpu->flag_v);
    }
  }
}

TEST_F(Interp816DecimalTest, KnownResults) {
  struct Case {
    bool subtract;
    u8 m_flag;
    u16 a, m;
    u8 c;
    u16 result;
    u8 carry, v, n, z;
  };
  const Case cases[] = {
      {false, 1, 0x79, 0x01, 0, 0x80, 0, 1, 1, 0},
      {false, 1, 0x99, 0x01, 0, 0x00, 1, 0, 0, 1},
      {true, 1, 0x10, 0x01, 1, 0x09, 1, 0, 0, 0},
      {true, 1, 0x00, 0x01, 1, 0x99, 0, 0, 1, 0},
      {false, 0, 0x9999, 0x0001, 0, 0x0000, 1, 0, 0, 1},
      {false, 0, 0x7999, 0x0001, 0, 0x8000, 0, 1, 1, 0},
      {true, 0, 0x0000, 0x0001, 1, 0x9999, 0, 0, 1, 0},
      {true, 0, 0x1000, 0x0001, 1, 0x0999, 1, 0, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.a << (k.subtract ? " - " : " + ") << k.m);
    native(k.m_flag, 1);
    cpu->flag_d = 1;
    run(k.subtract, k.a, k.m, k.c);
    EXPECT_EQ(k.m_flag ? (cpu->A & 0xFF) : cpu->A, k.result);
    EXPECT_EQ(cpu->flag_c, k.carry);
    EXPECT_EQ(cpu->flag_v, k.v);
    EXPECT_EQ(cpu->flag_n, k.n);
    EXPECT_EQ(cpu->flag_z, k.z);
  }
}

// ---------------------------------------------------------------------------
// Statistics and host clock.

TEST_F(Interp816Test, StatisticsCountExecutedInstructionsPerPage) {
  native(1, 1);
  code(0x04A000, {0xE8, 0xE8, 0xCB});  // INX; INX; WAI
  u64 insns = interp816_insns_total(), cycles = interp816_cycles_total();
  u64 page_insns = interp816_page_insns(0x04A0), page_cycles = interp816_page_cycles(0x04A0);
  step();
  step();
  step();
  step();  // waiting: not counted
  EXPECT_EQ(interp816_insns_total() - insns, 3u);
  EXPECT_EQ(interp816_cycles_total() - cycles, 6u);
  EXPECT_EQ(interp816_page_insns(0x04A0) - page_insns, 3u);
  EXPECT_EQ(interp816_page_cycles(0x04A0) - page_cycles, 6u);
  EXPECT_EQ(interp816_page_cycles(0x10000), 0u);
  EXPECT_EQ(interp816_page_insns(0x10000), 0u);
  EXPECT_EQ(interp816_page_count(), 65536u);

  // A second instance adds into the same totals.
  Interp816 *other = interp816_init(&bus, TestBus::read, TestBus::write);
  other->PC = 0x9000;
  bus.mem[0x9000] = 0xEA;
  insns = interp816_insns_total();
  interp816_runOpcode(other);
  EXPECT_EQ(interp816_insns_total() - insns, 1u);
  EXPECT_EQ(g_interp816_cur_pc, 0x009000u);
  interp816_free(other);
}

TEST(Interp816Stats, PcSampleReportWithSamplingOffPrintsOnlyItsHeader) {
  if (getenv("KORVANE_PHASE_MS")) GTEST_SKIP() << "KORVANE_PHASE_MS is set";
  testing::internal::CaptureStderr();
  interp816_perf_dump();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[phase] top interp PCs (sampled 0):\n");
}

TEST(Interp816Clock, HostClockIsMonotonicNanoseconds) {
  u64 a = korvane_host_now_ns();
  u64 b = korvane_host_now_ns();
  EXPECT_GT(a, 0u);
  EXPECT_GE(b, a);
}

}  // namespace
