// Public self-checking test ROMs run through the whole machine (beam frame
// driver, interpreter bridge, buses, DMA) until they show their verdict.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/core/rom_run.h"
#include "tests/core/vram_text.h"
#include "tests/support/cputest_exclusions.h"
#include "core/headless_machine.h"

namespace {

// --- gilyon 65C816 test ------------------------------------------------------

// After a failure the ROM waits for A and goes on with the next test; the
// test presses A so that every failing test number is collected.
// The CPU and timing ROMs run under both frame drivers and reach the same
// verdicts.
const FrameDriver kDrivers[] = {FrameDriver::Beam, FrameDriver::Generic};
std::string driver_case(const ::testing::TestParamInfo<FrameDriver> &info) {
  return frame_driver_name(info.param);
}

class RomCpuGilyon : public ::testing::TestWithParam<FrameDriver> {};

// Every test passes but the emulation-mode wraps the interpreter does not
// make, and the ROM reaches its end.
TEST_P(RomCpuGilyon, OnlyTheListedTestsFailAndTheRomReachesSuccess) {
  RomRun run("cpu/gilyon/cputest.sfc", GetParam());
  ASSERT_LOADED(run);
  GilyonOutcome out = run_gilyon_shell(run, 2000);
  ASSERT_FALSE(out.invalid_order) << out.screen;
  EXPECT_TRUE(out.success) << "after " << run.frames() << " frames:\n"
                           << vram_text(run.vram(), 0, 18);
  const std::vector<u16> excluded = cputest_excluded_tests();
  EXPECT_EQ(out.failed, std::set<int>(excluded.begin(), excluded.end()));
}

INSTANTIATE_TEST_SUITE_P(Drivers, RomCpuGilyon, ::testing::ValuesIn(kDrivers), driver_case);

// --- PeterLemon instruction-group tests -----------------------------------------

struct LemonCase {
  const char *name;
  int final_passes;
};

// Runs a PeterLemon self-checking ROM for 300 frames: no FAIL on any frame,
// and the final page shows the expected number of PASS.
void run_lemon(const std::string &folder, const LemonCase &c,
               FrameDriver driver = FrameDriver::Beam) {
  RomRun run(folder + c.name + ".sfc", driver);
  ASSERT_LOADED(run);
  bool reset_done = false;
  while (run.frames() < 300) {
    run.frame();
    std::string screen = vram_text(run.vram(), 0x7C00, 32);
    ASSERT_EQ(screen.find("FAIL"), std::string::npos)
        << c.name << " frame " << run.frames() << ":\n"
        << screen;
    // The STP check needs a soft reset that keeps work RAM.
    if (!reset_done && screen.find("Please Reset") != std::string::npos) {
      reset_done = true;
      headless_soft_reset();
    }
  }
  EXPECT_EQ(vram_text_count(run.vram(), 0x7C00, 32, "PASS"), c.final_passes)
      << c.name << ":\n"
      << vram_text(run.vram(), 0x7C00, 32);
}

class RomCpuPeterLemon : public ::testing::TestWithParam<std::tuple<LemonCase, FrameDriver>> {};

TEST_P(RomCpuPeterLemon, FinalPageShowsEveryPass) {
  run_lemon("cpu/peterlemon/", std::get<0>(GetParam()), std::get<1>(GetParam()));
}

template <typename Case>
std::string case_driver_name(const ::testing::TestParamInfo<std::tuple<Case, FrameDriver>> &info) {
  return std::string(std::get<0>(info.param).name) + "_" +
         frame_driver_name(std::get<1>(info.param));
}

const LemonCase kLemonCases[] = {
    {"CPUADC", 8}, {"CPUAND", 4}, {"CPUASL", 4}, {"CPUBIT", 4}, {"CPUBRA", 10}, {"CPUCMP", 4},
    {"CPUDEC", 4}, {"CPUEOR", 4}, {"CPUINC", 4}, {"CPUJMP", 8}, {"CPULDR", 4},  {"CPULSR", 4},
    {"CPUMOV", 4}, {"CPUMSC", 6}, {"CPUORA", 4}, {"CPUPHL", 4}, {"CPUPSR", 9},  {"CPURET", 3},
    {"CPUROL", 4}, {"CPUROR", 4}, {"CPUSBC", 8}, {"CPUSTR", 2}, {"CPUTRN", 3},
};

INSTANTIATE_TEST_SUITE_P(All, RomCpuPeterLemon,
                         ::testing::Combine(::testing::ValuesIn(kLemonCases),
                                            ::testing::ValuesIn(kDrivers)),
                         case_driver_name<LemonCase>);

// --- Super FX instruction tests (the same shell on a GSU cartridge) ---------------

class RomGsuPeterLemon : public ::testing::TestWithParam<LemonCase> {};

TEST_P(RomGsuPeterLemon, FinalPageShowsEveryPass) {
  run_lemon("coproc/gsu_peterlemon/", GetParam());
}

const LemonCase kGsuCases[] = {
    {"GSUADC", 16},        {"GSUADD", 16}, {"GSUAND", 16},   {"GSUASR", 15},  {"GSUBIC", 16},
    {"GSUCACHEINJECT", 2}, {"GSUCMP", 16}, {"GSUDEC", 14},   {"GSUDIV2", 15}, {"GSUFMULT", 16},
    {"GSUHIB", 15},        {"GSUIBT", 14}, {"GSUINC", 14},   {"GSUIWT", 14},  {"GSULMULT", 16},
    {"GSULOB", 15},        {"GSULSR", 15}, {"GSUMERGE", 14}, {"GSUMOVE", 14}, {"GSUMOVES", 14},
    {"GSUMULT", 16},       {"GSUNOT", 15}, {"GSUOR", 16},    {"GSUROL", 15},  {"GSUROR", 15},
    {"GSUSBC", 16},        {"GSUSEX", 15}, {"GSUSUB", 16},   {"GSUSWAP", 15}, {"GSUUMULT", 16},
    {"GSUXOR", 16},
};

INSTANTIATE_TEST_SUITE_P(All, RomGsuPeterLemon, ::testing::ValuesIn(kGsuCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Cx4 RAM and register test -------------------------------------------------------

// Seven result lines (rows 5-11, columns 27-30 of BG3 at word $4000) start
// as FAIL and are overwritten with PASS by each check that passes.
TEST(RomCx4, AllSevenChecksShowPass) {
  RomRun run("coproc/cx4/cx4test.sfc");
  ASSERT_LOADED(run);
  while (run.frames() < 300) run.frame();
  const std::vector<std::string> rows = vram_text_rows(run.vram(), 0x4000, 12);
  for (int row = 5; row <= 11; row++)
    EXPECT_EQ(rows[size_t(row)].substr(27, 4), "PASS")
        << "row " << row << ": " << rows[size_t(row)];
}

// --- blargg test shell (ADC/SBC, multiply/divide, TSC) ---------------------------

struct ShellCase {
  const char *name;
  const char *path;
  int frame_budget;
};

class RomBlarggShell : public ::testing::TestWithParam<std::tuple<ShellCase, FrameDriver>> {};

TEST_P(RomBlarggShell, Passes) {
  const ShellCase &c = std::get<0>(GetParam());
  RomRun run(c.path, std::get<1>(GetParam()));
  ASSERT_LOADED(run);
  std::string screen;
  bool done = false;
  while (!done && run.frames() < c.frame_budget) {
    run.frame();
    if (run.frames() % 10) continue;
    screen = vram_text(run.vram(), 0x0800, 32);
    done = screen.find("Passed") != std::string::npos ||
           screen.find("Failed") != std::string::npos ||
           screen.find("Internal error") != std::string::npos;
  }
  EXPECT_NE(screen.find("Passed"), std::string::npos)
      << c.name << " after " << run.frames() << " frames:\n"
      << screen;
}

const ShellCase kShellCases[] = {
    {"adc", "cpu/blargg_adc_sbc/test_adc.smc", 1500},
    {"adc16", "cpu/blargg_adc_sbc/test_adc_16.smc", 1500},
    {"sbc", "cpu/blargg_adc_sbc/test_sbc.smc", 1500},
    {"sbc16", "cpu/blargg_adc_sbc/test_sbc_16.smc", 1500},
    {"tsc", "timing/kungfufurby/snes_test_tsc.smc", 600},
};

INSTANTIATE_TEST_SUITE_P(All, RomBlarggShell,
                         ::testing::Combine(::testing::ValuesIn(kShellCases),
                                            ::testing::ValuesIn(kDrivers)),
                         case_driver_name<ShellCase>);

// --- multiply and divide unit -------------------------------------------------------

// The machine's multiplier and divider give their results at once and a
// multiply leaves RDDIV alone (the system record's register model). The four
// muldiv ROMs check the hardware's eight- and sixteen-cycle progress, so each
// stops at the failure that this model gives; the test pins those verdicts.
struct MulDivCase {
  const char *name;
  const char *path;
  const char *verdict;
};

class RomTimingMulDiv : public ::testing::TestWithParam<std::tuple<MulDivCase, FrameDriver>> {};

TEST_P(RomTimingMulDiv, StopsAtTheImmediateResultModelsVerdict) {
  const MulDivCase &c = std::get<0>(GetParam());
  RomRun run(c.path, std::get<1>(GetParam()));
  ASSERT_LOADED(run);
  std::string screen;
  while (run.frames() < 600) {
    run.frame();
    screen = vram_text(run.vram(), 0x0800, 32);
    if (screen.find("Failed") != std::string::npos || screen.find("Passed") != std::string::npos)
      break;
  }
  EXPECT_NE(screen.find(c.verdict), std::string::npos) << c.name << ":\n" << screen;
}

const MulDivCase kMulDivCases[] = {
    // Hardware: RDDIV holds the multiplier after a multiply.
    {"mul_behavior", "timing/blargg_muldiv/mul_behavior.smc", "Failed #3"},
    // Hardware: a WRDIVB write during a division restarts it from RDMPY.
    {"div_behavior", "timing/blargg_muldiv/div_behavior.smc", "Failed #6"},
    // Hardware: intermediate values per CPU cycle (the CRC of the table).
    {"mul_timing", "timing/blargg_muldiv/mul_timing.smc", "Failed"},
    {"div_timing", "timing/blargg_muldiv/div_timing.smc", "Failed"},
};

INSTANTIATE_TEST_SUITE_P(All, RomTimingMulDiv,
                         ::testing::Combine(::testing::ValuesIn(kMulDivCases),
                                            ::testing::ValuesIn(kDrivers)),
                         case_driver_name<MulDivCase>);

// --- IRQ/NMI delay after a DMA ----------------------------------------------------

// Instructions run after a $420B DMA before a pending interrupt is taken. The
// hardware samples the interrupt lines one instruction late; the frame driver
// and the interpreter bridge take an interrupt at the first instruction
// boundary at which its source is active (an interrupt that becomes pending
// during an instruction, or during the DMA it starts, is taken right after
// it, and CLI lets a pending IRQ in at once). So every case that the hardware
// shows as 1 or 2 reads one less here, and the two "no IRQ" cases and the
// ones the hardware shows as 1 for a sixteen-bit NMI agree. Hardware values
// from the test's README and recording: 2 2 1 2 1 $FF 1 2 1 1 1 1 1 1 1 $FF 1 1 0.
class RomTimingDmaIrq : public ::testing::TestWithParam<FrameDriver> {};

TEST_P(RomTimingDmaIrq, NineteenCasesFollowTheBoundaryInterruptModel) {
  RomRun run("timing/sour_dma_irq_test/dma_irq_test.sfc", GetParam());
  ASSERT_LOADED(run);
  while (run.frames() < 300) {
    run.frame();
    if (vram_text(run.vram(), 0x6000, 32).find("W16:NMI - CLI+INC") != std::string::npos) break;
  }
  const u16 expected[19] = {0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x01, 0x01, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x01, 0x01, 0x00};
  for (int k = 1; k <= 19; k++) {
    u16 v = (u16)(run.wram()[0x11 + 2 * k] | (run.wram()[0x12 + 2 * k] << 8));
    EXPECT_EQ(v, expected[k - 1]) << "case " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, RomTimingDmaIrq, ::testing::ValuesIn(kDrivers), driver_case);

// --- a file that is not a ROM -----------------------------------------------------

TEST(HeadlessMachine, RefusesFilesThatAreNotRomImages) {
  std::string error;
  EXPECT_FALSE(headless_machine_load(std::vector<u8>(1000, 0xEA), &error));
  EXPECT_NE(error.find("not a ROM image"), std::string::npos);
  error.clear();
  EXPECT_FALSE(headless_machine_load(std::vector<u8>(0x10000, 0), &error));
  EXPECT_NE(error.find("not a ROM image"), std::string::npos);
  std::vector<u8> image;
  EXPECT_FALSE(headless_read_file("/nonexistent/rom.sfc", &image, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}

}  // namespace
