// The dispatch table lookups, RAM guards, ROM mirrors and the module registry.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/host_services.h"
#include "base/sha256.h"
#include "core/cpu_state.h"
#include "core/headless_machine.h"
#include "core/program_module.h"
#include "ppu/ppu.h"
#include "tests/support/rom_builder.h"

namespace {

// Selects a small table of fake compiled routines over a synthetic ROM, then checks how the
// dispatcher looks up, refuses and runs them; separate tests cover the module registry. The tests
// share the global CPU state and work RAM, which the fixture prepares before each dispatch test.
// This counter is how a test tells that a compiled entry ran, because an interpreted run can
// return 0 as well.
int s_calls;
int fake_entry(CpuState *) {
  s_calls++;
  return 0;
}

// $00:8123 (M0X0 only), $7E:2000 (a work-RAM routine with a guard) and
// $7E:3000 (a work-RAM routine without one).
const CpuDispatchEntry kEntries[] = {
    {0x008123, {fake_entry, nullptr, nullptr, nullptr}, 2},
    {0x7E2000, {fake_entry, fake_entry, fake_entry, fake_entry}, 0},
    {0x7E3000, {fake_entry, fake_entry, fake_entry, fake_entry}, 0},
};

class DispatchTest : public ::testing::Test {
 protected:
  // The guard's hash is taken from the three bytes just written at $7E:2000, so they must be in
  // place before it is computed. Any later change to them makes the guard fail.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(headless_machine_load(RomBuilder(RomMap::LoRom, 0x8000).build(), &error));
    g_ram[0x2000] = 0xA9;
    g_ram[0x2001] = 0x01;
    g_ram[0x2002] = 0x60;
    u32 hash = program_module_fnv1a(&g_ram[0x2000], 3);
    guards_[0] = {0x7E2000, 3, hash};
    // The guard count passed below is 2 because it includes this end entry.
    guards_[1] = {0xFFFFFFFFu, 0, 0};
    cpu_select_program(kEntries, 3, guards_, 2);
    g_cpu.m_flag = 0;
    g_cpu.x_flag = 0;
    s_calls = 0;
  }
  // Deselects the table while guards_ still exists, since the selected program was given a pointer
  // into this fixture.
  void TearDown() override { cpu_select_interpreted_program(); }
  RamRoutineGuard guards_[2];
};

TEST_F(DispatchTest, VariantsMirrorsAndReasons) {
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x008123), 1);
  // On a LoROM board $80:8123 shows the same ROM byte: the mirror finds it.
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x808123), 1);
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x808123), 2);
  // M and X both set select variant 3, which is null for $00:8123, so the entry that was found
  // with both clear is now refused.
  g_cpu.m_flag = 1;
  g_cpu.x_flag = 1;
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x008123), 0);
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x008123, 3), "missing_exact_variant");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x008124, 0), "missing_entry");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E2000, 0), "compiled_entry_available_check_policy");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E3000, 0), "ram_guard_missing");
  // One changed byte is enough to turn the answer for $7E:2000 from available to mismatch.
  g_ram[0x2001] = 0x02;
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E2000, 0), "ram_guard_mismatch");
}

// Compiled routines do not keep the console's timing: while a program with
// them is selected, the picture unit keeps VRAM writes made during the
// picture; a machine on the interpreter alone drops them as the console does.
TEST_F(DispatchTest, CompiledRoutinesLiftTheVramLock) {
  EXPECT_FALSE(ppu_vram_display_lock());
  cpu_select_interpreted_program();
  EXPECT_TRUE(ppu_vram_display_lock());
  cpu_set_builtin_program(kEntries, 3, nullptr, 0);
  // A null table with a zero count selects the built-in program, so it must be set first.
  cpu_select_program(nullptr, 0, nullptr, 0);  // the built-in program
  EXPECT_FALSE(ppu_vram_display_lock());
  // Clearing the built-in program takes effect at once: the lock returns without another select
  // call.
  cpu_set_builtin_program(nullptr, 0, nullptr, 0);
  EXPECT_TRUE(ppu_vram_display_lock());
}

TEST_F(DispatchTest, ChangedWorkRamRoutineRunsInTheInterpreter) {
  EXPECT_EQ(cpu_dispatch_pc_paired(&g_cpu, 0x7E2000, 2), 0);
  EXPECT_EQ(s_calls, 1);
  g_ram[0x2001] = 0x02;
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x7E2000), 0);
  // Returns 0 just as the compiled run did, so only the unchanged call count shows that fake_entry
  // was bypassed.
  EXPECT_EQ(cpu_dispatch_pc_paired(&g_cpu, 0x7E2000, 2), 0);
  EXPECT_EQ(s_calls, 1);
}

TEST_F(DispatchTest, DynamicReturnWithoutEntryIsAnOrdinaryReturn) {
  u64 hits, misses, hits2, misses2;
  cpu_dispatch_found_totals(&hits, &misses);
  // Starts S away from $01F3, so the check below proves that the dispatch itself set it from its
  // third argument.
  g_cpu.S = 0x0100;
  EXPECT_EQ(cpu_dispatch_pc_from(&g_cpu, 0x7E4000, 0x01F3, 0x808000), 0);
  EXPECT_EQ(g_cpu.S, 0x01F3);
  EXPECT_EQ(g_cpu.PB, 0x7E);
  cpu_dispatch_found_totals(&hits2, &misses2);
  // The totals are cumulative, so the test compares differences: one more miss and no more hits.
  EXPECT_EQ(misses2 - misses, 1u);
  EXPECT_EQ(hits2, hits);
}

const SnesProgramModule kModA = {"a-mod", "", nullptr, 0, nullptr, 0, 0, {}, "", ""};
const SnesProgramModule kModEmpty = {"", "", nullptr, 0, nullptr, 0, 0, {}, "", ""};

TEST(ProgramModules, RegistryRefusesDuplicatesEmptyIdsAndASeventeenth) {
  u32 before = snes_program_module_count();
  EXPECT_EQ(snes_program_module_register(&kModA), 1);
  EXPECT_EQ(snes_program_module_register(&kModA), 0);
  EXPECT_EQ(snes_program_module_register(&kModEmpty), 0);
  EXPECT_EQ(snes_program_module_register(nullptr), 0);
  EXPECT_EQ(snes_program_module_find("a-mod"), &kModA);
  // Static because the registry hands back the registered pointer itself, as the find above shows,
  // and nothing here unregisters these modules.
  static SnesProgramModule many[16];
  static char names[16][8];
  u32 added = 0;
  for (int i = 0; i < 16; i++) {
    snprintf(names[i], sizeof names[i], "m%d", i);
    many[i] = kModA;
    many[i].id = names[i];
    added += snes_program_module_register(&many[i]);
  }
  EXPECT_EQ(snes_program_module_count(), 16u);
  // Modules registered earlier take up slots too. With none before, kModA takes one, 15 of these
  // 16 are accepted and the last is refused.
  EXPECT_EQ(before + 1 + added, 16u);
  EXPECT_EQ(snes_program_module_at(16), nullptr);
}

TEST(ProgramModules, RomMatchComparesDigestAndSize) {
  std::vector<u8> image(1024, 0x5A);
  SnesProgramModule m = kModA;
  sha256_compute(image.data(), image.size(), m.rom_sha256);
  // A size of 0 leaves the digest alone to decide; a nonzero size must match as well, so 2048 is
  // refused for this 1024-byte image.
  m.rom_size = 0;
  EXPECT_EQ(snes_program_module_rom_matches(&m, image.data(), image.size()), 1);
  m.rom_size = 2048;
  EXPECT_EQ(snes_program_module_rom_matches(&m, image.data(), image.size()), 0);
  // Puts the right size back, so that the flipped bit is the only reason for the refusal.
  m.rom_size = 1024;
  image[5] ^= 1;
  EXPECT_EQ(snes_program_module_rom_matches(&m, image.data(), image.size()), 0);
  EXPECT_EQ(snes_program_module_rom_matches(nullptr, image.data(), image.size()), 0);
}

}  // namespace
