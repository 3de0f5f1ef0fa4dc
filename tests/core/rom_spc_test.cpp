// Public SPC700 and S-DSP test ROMs run through the whole machine: the S-CPU
// uploads the sound program through the boot ROM's transfer protocol, the
// audio unit runs it, and the S-CPU prints what the ports report. Each test
// stops at the first frame that shows its verdict.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/core/rom_run.h"
#include "tests/core/vram_text.h"

namespace {

constexpr u16 PAD_A = 0x100;

// --- gilyon SPC700 test ---------------------------------------------------------

// The same shell as the 65C816 test: after a failure the ROM waits for A and
// goes on with the next test, so every failing test number is collected.
TEST(RomSpcGilyon, EveryTestPassesAndTheRomReachesSuccess) {
  RomRun run("spc/gilyon/spctest.sfc");
  ASSERT_LOADED(run);
  std::set<int> failed;
  bool success = false;
  int press = 0;  // frames left of an A press (held, then released)
  while (run.frames() < 3000 && !success) {
    u16 pad = press > 6 ? PAD_A : 0;
    if (press > 0) press--;
    run.frame(pad);
    std::string screen = vram_text(run.vram(), 0, 28);
    ASSERT_EQ(screen.find("Invalid test order"), std::string::npos) << screen;
    if (press == 0 && screen.find("Press A") != std::string::npos) {
      failed.insert(run.wram()[0x10] | (run.wram()[0x11] << 8));
      press = 12;
    }
    success = screen.find("Success") != std::string::npos;
  }
  EXPECT_TRUE(success) << "after " << run.frames() << " frames:\n" << vram_text(run.vram(), 0, 18);
  EXPECT_EQ(failed, std::set<int>{});
}

// --- PeterLemon SPC700 instruction groups ---------------------------------------

class RomSpcPeterLemon : public ::testing::TestWithParam<const char *> {};

// Every group ends on a page with two PASS lines; a FAIL stops the SMP program.
TEST_P(RomSpcPeterLemon, FinalPageShowsBothPasses) {
  const char *name = GetParam();
  RomRun run(std::string("spc/peterlemon/") + name + ".sfc");
  ASSERT_LOADED(run);
  std::string screen;
  int passes = 0;
  while (run.frames() < 1200 && passes < 2) {
    run.frame();
    screen = vram_text(run.vram(), 0x7C00, 32);
    ASSERT_EQ(screen.find("FAIL"), std::string::npos) << name << " frame " << run.frames() << ":\n"
                                                      << screen;
    passes = vram_text_count(run.vram(), 0x7C00, 32, "PASS");
  }
  EXPECT_EQ(passes, 2) << name << " after " << run.frames() << " frames:\n" << screen;
}

INSTANTIATE_TEST_SUITE_P(All, RomSpcPeterLemon,
                         ::testing::Values("SPC700ADC", "SPC700AND", "SPC700DEC", "SPC700EOR",
                                           "SPC700INC", "SPC700ORA", "SPC700SBC"),
                         [](const auto &info) { return std::string(info.param).substr(6); });

// --- blargg SMP tests -------------------------------------------------------------

// Runs a blargg SPC ROM until "PASSED TESTS" or a "Failed" line appears on the
// BG1 tilemap at word $0800 and returns the final screen. The ROM prints a
// long table before its verdict and the lines wrap, so every line seen on the
// way is collected in *seen.
std::string run_blargg_spc(const char *file, int frame_budget, int *frames_run,
                           std::set<std::string> *seen) {
  RomRun run(std::string("spc/blargg/") + file);
  if (!run.ok()) return "not loaded: " + run.error();
  std::string screen;
  while (run.frames() < frame_budget) {
    run.frame();
    if (run.frames() % 4) continue;
    for (const std::string &row : vram_text_rows(run.vram(), 0x0800, 32)) seen->insert(row);
    screen = vram_text(run.vram(), 0x0800, 32);
    if (screen.find("PASSED TESTS") != std::string::npos ||
        screen.find("Failed") != std::string::npos)
      break;
  }
  *frames_run = run.frames();
  return screen;
}

bool seen_line(const std::set<std::string> &seen, const std::string &text) {
  for (const std::string &row : seen)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

// The SPC700 runs each ordinary instruction whole in its first cycle; only the
// eight port-polling instructions do their bus accesses in their own cycles.
// blargg's timing ROMs measure the cycle of every access inside instructions,
// so under this model they stop at their first timing check, after every
// instruction test before it has passed. These verdicts are pinned: a change
// that moves them (for better or worse) shows here.
struct BlarggSpcCase {
  const char *name;
  const char *file;
  int frame_budget;
  const char *failing_subtest;  // nullptr: "PASSED TESTS" expected
  const char *passed_before;    // a sub-test line shown before the verdict
};

class RomSpcBlargg : public ::testing::TestWithParam<BlarggSpcCase> {};

void expect_blargg_verdict(const BlarggSpcCase &c) {
  int frames = 0;
  std::set<std::string> seen;
  std::string screen = run_blargg_spc(c.file, c.frame_budget, &frames, &seen);
  if (!c.failing_subtest) {
    EXPECT_NE(screen.find("PASSED TESTS"), std::string::npos)
        << c.name << " after " << frames << " frames:\n"
        << screen;
    return;
  }
  EXPECT_NE(screen.find("Failed"), std::string::npos)
      << c.name << " after " << frames << " frames:\n"
      << screen;
  EXPECT_TRUE(seen_line(seen, c.failing_subtest)) << c.name << ":\n" << screen;
  EXPECT_TRUE(seen_line(seen, c.passed_before)) << c.name << ":\n" << screen;
}

TEST_P(RomSpcBlargg, ReachesTheVerdictOfTheWholeInstructionModel) {
  expect_blargg_verdict(GetParam());
}

const BlarggSpcCase kBlarggSpcCases[] = {
    // Edge arith, Full BRK, Full CMP and Full DAA DAS pass; then the access
    // timing table of every opcode fails (the whole-instruction model).
    {"spc_smp", "spc_smp.sfc", 3000, "CPU Timing/mem access times",
     "CPU Instructions/Full DAA DAS"},
    // The timer is read by a cycle-exact MOV A, dp, but the writes that start
    // it happen in the first cycle of their instructions, not the last.
    {"spc_timer", "spc_timer.sfc", 600, "timer read vs write", "Running tests:"},
    // The same access timing table as in spc_smp.
    {"spc_mem_access_times", "spc_mem_access_times.sfc", 3000, "Failed 02", "E4 --"},
};

INSTANTIATE_TEST_SUITE_P(All, RomSpcBlargg, ::testing::ValuesIn(kBlarggSpcCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
