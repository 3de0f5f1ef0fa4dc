// The game's compiled program: its dispatch table and module, and compiled
// bodies checked against the interpreter running the same guest bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "core/headless_machine.h"
#include "core/interp_bridge.h"
#include "core/program_module.h"
#include "core/snes.h"
#include "tests/game/game_program.h"
#include "tests/support/fake_apu_test.h"
#include "tests/support/rom_builder.h"

namespace {

// Checks the shape of the dispatch table, then runs small guest routines twice, interpreted and
// compiled, and compares registers, memory and timing. Both fixtures install the game program
// before each test, so the global tables are in place when a body starts. The comparison tests go
// through ProgramDiff::run, which builds a ROM, seeds the CPU and RAM, and returns an Outcome.
class Program : public FakeApuTest {
 protected:
  void SetUp() override { install_game_program(); }
};

TEST_F(Program, TableHoldsFiftyTwoSortedEntriesAndTheSentinelGuard) {
  ASSERT_EQ(g_dispatch_table_count, 52u);
  int m0x0 = 0, m1x1 = 0, empty = 0;
  for (u32 i = 0; i < g_dispatch_table_count; i++) {
    const CpuDispatchEntry &e = g_dispatch_table[i];
    // Strictly ascending addresses rule out duplicates as well as disorder.
    if (i > 0) {
      EXPECT_LT(g_dispatch_table[i - 1].pc24, e.pc24);
    }
    EXPECT_EQ(e.inline_arg_bytes, 0);
    int filled =
        (e.fn[0] != nullptr) + (e.fn[1] != nullptr) + (e.fn[2] != nullptr) + (e.fn[3] != nullptr);
    EXPECT_LE(filled, 1);
    // Slots are indexed by m * 2 + x, so fn[0] is m0x0 and fn[3] is m1x1. With at most one slot
    // filled per entry, 47 + 2 + 3 = 52 leaves nothing for the two mixed widths.
    m0x0 += e.fn[0] != nullptr;
    m1x1 += e.fn[3] != nullptr;
    empty += filled == 0;
  }
  EXPECT_EQ(m0x0, 47);
  EXPECT_EQ(m1x1, 2);
  EXPECT_EQ(empty, 3);
  ASSERT_EQ(g_ram_routine_guard_count, 1u);
  // No 24-bit address can equal this value, so the lone guard matches no routine.
  EXPECT_EQ(g_ram_routine_guards[0].addr24, 0xFFFFFFFFu);
}

TEST_F(Program, ModuleMainIsRegisteredAtStartUp) {
  const SnesProgramModule *m = snes_program_module_find("main");
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->label, "");
  EXPECT_EQ(m->dispatch, g_dispatch_table);
  EXPECT_EQ(m->dispatch_count, 52u);
  EXPECT_EQ(m->guard_count, 1u);
  EXPECT_EQ(m->rom_size, 0x100000u);
  EXPECT_EQ(strlen(m->program_digest), 64u);
  EXPECT_EQ(strlen(m->build_digest), 64u);
}

TEST_F(Program, EmptyEntriesHaveNoVariantInAnyWidth) {
  cpu_select_program(nullptr, 0, nullptr, 0);
  for (u32 addr : {0x80C025u, 0x80F0E2u, 0x83B4BCu}) {
    for (int v = 0; v < 4; v++) {
      // v packs the widths as the table does: v = 2 gives m = 1, x = 0.
      g_cpu.m_flag = v >> 1;
      g_cpu.x_flag = v & 1;
      EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, addr), 0) << std::hex << addr;
      EXPECT_STREQ(cpu_dispatch_entry_reason(addr, (u8)v), "missing_exact_variant");
    }
  }
  // $80:8823 has an entry but no m1x1 body, while one byte further on there is no entry at all;
  // the two reasons must stay distinct.
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x808823, 3), "missing_exact_variant");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x808824, 0), "missing_entry");
}

// --- compiled against interpreted ------------------------------------------------

// $80:8823 as assembled from its listing: five LDX/STX pairs, ten STZ, RTL.
std::vector<u8> routine_8823() {
  std::vector<u8> b;
  const u16 pairs[5][2] = {
      {0x0600, 0x002C}, {0x0800, 0x002E}, {0x0800, 0x0032}, {0x0820, 0x0034}, {0x8000, 0x0030}};
  for (const auto &p : pairs) {
    // Operands are little-endian: the first pair becomes A2 00 06 8E 2C 00. The 16-bit immediates
    // decode properly only with x = 0.
    b.insert(b.end(), {0xA2, (u8)p[0], (u8)(p[0] >> 8), 0x8E, (u8)p[1], (u8)(p[1] >> 8)});
  }
  for (int k = 0; k < 10; k++) {
    // The slots run from $2A04 to $3796, inside the 0x4000 bytes of RAM that an Outcome keeps.
    u16 a = (u16)(0x2A04 + k * 0x0182);
    b.insert(b.end(), {0x9C, (u8)a, (u8)(a >> 8)});
  }
  b.push_back(0x6B);
  return b;
}

// The counters are differences over one run, not running totals. run() fills this by position, so
// the field order matters.
struct Outcome {
  CpuState cpu;
  std::vector<u8> wram;
  u64 cycles;
  u64 master;
  u64 bounces;
  u64 steps;  // instructions the interpreter ran
};

class ProgramDiff : public FakeApuTest {
 protected:
  void SetUp() override { install_game_program(); }
  // Runs the caller at $80:9000 once with everything interpreted and once
  // with the compiled program, from the same state.
  Outcome run(bool compiled, u8 db, u16 word_2c, u16 word_32) {
    RomBuilder b(RomMap::LoRom, 0x8000);
    b.bytes(0x808823, routine_8823());
    // $80:8D89: LDX $2C; CPX $32; BCC $8DB9; RTS. $8DB9: LDA #$5A5A; RTS.
    b.bytes(0x808D89, {0xA6, 0x2C, 0xE4, 0x32, 0x90, 0x2A, 0x60});
    // BCC at $8D8D counts from $8D8F, and $8D8F + $2A = $8DB9. It branches when the word at $2C is
    // below the one at $32.
    b.bytes(0x808DB9, {0xA9, 0x5A, 0x5A, 0x60});
    // Caller: JSR $8D89; JSL $80:8823; RTL.
    b.bytes(0x809000, {0x20, 0x89, 0x8D, 0x22, 0x23, 0x88, 0x80, 0x6B});
    std::string error;
    // An ASSERT macro cannot be used here, since the function returns a value.
    EXPECT_TRUE(headless_machine_load(b.build(), &error)) << error;
    if (compiled)
      cpu_select_program(nullptr, 0, nullptr, 0);  // the built-in tables
    else
      cpu_select_interpreted_program();
    g_cpu.emulation = 0;
    g_cpu.m_flag = 0;
    g_cpu.x_flag = 0;
    g_cpu.flag_i = 1;
    g_cpu.S = 0x01F0;
    g_cpu.D = 0;
    g_cpu.DB = db;
    g_cpu.PB = 0x80;
    g_ram[0x2C] = (u8)word_2c;
    g_ram[0x2D] = (u8)(word_2c >> 8);
    g_ram[0x32] = (u8)word_32;
    g_ram[0x33] = (u8)(word_32 >> 8);
    // The counters are global and keep counting, so their starting values are taken just before
    // the run.
    u64 cycles = g_cpu.cpu_cycles, master = g_cpu.master_cycles;
    u64 bounces = g_interp_bridge_bounces, steps = g_interp_bridge_steps;
    interp_bridge_run(&g_cpu, 0x809000);
    Outcome o{g_cpu,
              std::vector<u8>(g_ram, g_ram + 0x4000),
              g_cpu.cpu_cycles - cycles,
              g_cpu.master_cycles - master,
              g_interp_bridge_bounces - bounces,
              g_interp_bridge_steps - steps};
    cpu_select_interpreted_program();
    return o;
  }

  static void expect_same(const Outcome &a, const Outcome &b) {
    EXPECT_EQ(a.cpu.A, b.cpu.A);
    EXPECT_EQ(a.cpu.X, b.cpu.X);
    EXPECT_EQ(a.cpu.Y, b.cpu.Y);
    EXPECT_EQ(a.cpu.S, b.cpu.S);
    EXPECT_EQ(a.cpu.DB, b.cpu.DB);
    EXPECT_EQ(a.cpu.PB, b.cpu.PB);
    EXPECT_EQ(a.cpu.m_flag, b.cpu.m_flag);
    EXPECT_EQ(a.cpu.x_flag, b.cpu.x_flag);
    EXPECT_EQ(a.cpu.flag_z, b.cpu.flag_z);
    EXPECT_EQ(a.cpu.flag_n, b.cpu.flag_n);
    EXPECT_EQ(a.cpu.flag_c, b.cpu.flag_c);
    EXPECT_TRUE(a.wram == b.wram);
    EXPECT_EQ(a.cycles, b.cycles);
    // Both charge DRAM refresh, at instruction or sync-point granularity.
    EXPECT_NEAR((double)a.master, (double)b.master, 40.0);
  }
};

TEST_F(ProgramDiff, CompiledBodiesMatchTheInterpreter) {
  struct Case {
    u8 db;
    u16 word_2c, word_32;
  };
  const Case cases[] = {
      {0x7E, 0x0100, 0x0200},  // $8D89 branches to $8DB9 (hand-over)
      {0x7E, 0x0300, 0x0200},  // $8D89 returns through its RTS
      {0x00, 0x0100, 0x0200},  // DB $00: $80:8823 hands over at its first store
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "db=" << (int)c.db << " 2c=" << c.word_2c);
    Outcome interpreted = run(false, c.db, c.word_2c, c.word_32);
    Outcome compiled = run(true, c.db, c.word_2c, c.word_32);
    EXPECT_EQ(interpreted.bounces, 0u);
    // One bounce for each of the caller's two calls; a hand-over inside a body adds none.
    EXPECT_EQ(compiled.bounces, 2u);
    // With DB $7E the 21 instructions of $80:8823 run compiled.
    if (c.db == 0x7E) {
      // Five LDX/STX pairs, ten STZ and the RTL make 21. It is a lower bound because $8D89 also
      // saves interpreted steps.
      EXPECT_GE(interpreted.steps - compiled.steps, 21u);
    }
    expect_same(interpreted, compiled);
  }
}

TEST_F(ProgramDiff, RoutineWritesItsPointersAndClearsItsSlots) {
  Outcome o = run(true, 0x7E, 0x0300, 0x0200);
  // Joins two bytes, low first: 00 06 at $2C reads as $0600.
  auto word = [&](u32 a) { return (u16)(o.wram[a] | (o.wram[a + 1] << 8)); };
  EXPECT_EQ(word(0x2C), 0x0600);
  EXPECT_EQ(word(0x2E), 0x0800);
  EXPECT_EQ(word(0x32), 0x0800);
  EXPECT_EQ(word(0x34), 0x0820);
  EXPECT_EQ(word(0x30), 0x8000);
  for (int k = 0; k < 10; k++) EXPECT_EQ(word(0x2A04 + k * 0x0182), 0);
}

}  // namespace
