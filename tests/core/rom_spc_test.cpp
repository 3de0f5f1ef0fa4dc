// Public SPC700 and S-DSP test ROMs run through the whole machine: the S-CPU
// uploads the sound program through the boot ROM's transfer protocol, the
// audio unit runs it, and the S-CPU prints what the ports report. Each test
// stops at the first frame that shows its verdict.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "tests/core/rom_run.h"
#include "tests/core/vram_text.h"
#include "tools/headless_wav.h"

namespace {

// --- gilyon SPC700 test ---------------------------------------------------------

// The same shell as the 65C816 test: after a failure the ROM waits for A and
// goes on with the next test, so every failing test number is collected.
TEST(RomSpcGilyon, EveryTestPassesAndTheRomReachesSuccess) {
  RomRun run("spc/gilyon/spctest.sfc");
  ASSERT_LOADED(run);
  GilyonOutcome out = run_gilyon_shell(run, 3000);
  ASSERT_FALSE(out.invalid_order) << out.screen;
  EXPECT_TRUE(out.success) << "after " << run.frames() << " frames:\n"
                           << vram_text(run.vram(), 0, 18);
  EXPECT_EQ(out.failed, std::set<int>{});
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

// The SPC700 runs each ordinary instruction whole in its first cycle (the
// eight port-polling instructions cycle by cycle), but counts its bus cycles
// as it goes, dummy reads and idle cycles included, so the timers and the
// S-DSP see every access at the cycle the hardware makes it. blargg's timing
// ROMs measure exactly that for every opcode.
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

TEST_P(RomSpcBlargg, ReachesItsPinnedVerdict) {
  expect_blargg_verdict(GetParam());
}

const BlarggSpcCase kBlarggSpcCases[] = {
    // Instructions, the bus cycle of every access of every opcode (dummy reads
    // included), the time of every opcode, and the timers.
    {"spc_smp", "spc_smp.sfc", 3000, nullptr, nullptr},
    // Target changes around a timer tick, written by MOV dp, #imm (write in
    // its fifth cycle) and read back by MOV A, dp: "1111122222" as on hardware.
    {"spc_timer", "spc_timer.sfc", 600, nullptr, nullptr},
    // The access timing table alone.
    {"spc_mem_access_times", "spc_mem_access_times.sfc", 3000, nullptr, nullptr},
};

INSTANTIATE_TEST_SUITE_P(All, RomSpcBlargg, ::testing::ValuesIn(kBlarggSpcCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- the runner's sound recorder ------------------------------------------------------

// The PeterLemon ROMs play a sample while they run: the recording holds one
// device frame per 32,040 / rate S-DSP frames, behind a valid WAV header.
TEST(HeadlessWav, RecordsTheSoundOutputAtTheChosenRate) {
  RomRun run("spc/peterlemon/SPC700ADC.sfc");
  ASSERT_LOADED(run);
  HeadlessWavRecorder wav(44100);
  for (int f = 0; f < 240; f++) {
    run.frame();
    wav.after_frame();
  }
  // 240 frames of 357,368 master clocks at 21,477,272 Hz, at 44,100 Hz.
  const double expected = 240 * 357368.0 / 21477272.0 * 44100.0;
  EXPECT_NEAR((double)wav.frames(), expected, expected * 0.01);
  const std::string path = ::testing::TempDir() + "twk_headless_wav_test.wav";
  std::string error;
  ASSERT_TRUE(wav.write(path.c_str(), &error)) << error;
  std::vector<u8> bytes;
  ASSERT_TRUE(headless_read_file(path.c_str(), &bytes, &error)) << error;
  remove(path.c_str());
  ASSERT_EQ(bytes.size(), 44 + wav.frames() * 4);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(get_le32(bytes.data() + 4), bytes.size() - 8);
  EXPECT_EQ(get_le32(bytes.data() + 24), 44100u);            // rate
  EXPECT_EQ(get_le32(bytes.data() + 28), 44100u * 4);        // bytes per second
  EXPECT_EQ(get_le32(bytes.data() + 20), 1u | (2u << 16));   // PCM, stereo
  EXPECT_EQ(get_le32(bytes.data() + 32), 4u | (16u << 16));  // block 4, 16 bits
  EXPECT_EQ(get_le32(bytes.data() + 40), wav.frames() * 4);
  int peak = 0;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2)
    peak = std::max(peak, std::abs((int)(i16)(bytes[i] | (bytes[i + 1] << 8))));
  EXPECT_GT(peak, 1000);
  EXPECT_FALSE(wav.write("/nonexistent-dir/x.wav", &error));
  EXPECT_NE(error.find("cannot write"), std::string::npos);
}

}  // namespace
