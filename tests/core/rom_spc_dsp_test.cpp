// blargg's S-DSP test ROM through the whole machine: thousands of frames, so
// it has its own test with the "long" label.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/core/rom_run.h"
#include "tests/core/vram_text.h"

namespace {

bool seen_row(const std::set<std::string> &seen, const char *text) {
  for (const std::string &row : seen)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

// The ROM runs over a hundred sub-tests (Echo, Envelope, KON, Misc, Order, Random
// and Timing), each an SPC700 program that records what the S-DSP does,
// mostly through the echo buffer or ENVX/OUTX/ENDX reads, and compares a
// CRC-32 with the hardware's. The Timing group checks the step of the
// 32-step sample period at which each register and audio-RAM byte is read
// or written; the Random group races SPC700 stores, register writes and
// reads against the voices and the echo unit at every phase of the period.
// Several sub-tests also depend on the rate counter's phase relative to a
// program started from reset (an ADSR decay step right after the attack is
// taken or not), so the counter's starting value is pinned by this run too.

TEST(RomSpcDsp, ReachesItsPinnedVerdict) {
  RomRun run("spc/blargg/spc_dsp6.sfc");
  ASSERT_LOADED(run);
  // The console wraps within its 32 rows, so every row seen on the way counts.
  std::string screen;
  std::set<std::string> seen;
  while (run.frames() < 12000) {
    run.frame();
    if (run.frames() % 8) continue;
    for (const std::string &row : vram_text_rows(run.vram(), 0x0800, 32)) seen.insert(row);
    screen = vram_text(run.vram(), 0x0800, 32);
    if (screen.find("PASSED TESTS") != std::string::npos ||
        screen.find("Failed") != std::string::npos)
      break;
  }
  EXPECT_NE(screen.find("PASSED TESTS"), std::string::npos)
      << "after " << run.frames() << " frames:\n"
      << screen;
  // Sub-tests of every group went by on the way.
  for (const char *name :
       {"Echo/basics", "Envelope/attack->decay during ga", "KON/BRR header.03",
        "Misc/$F0-$FF are not ram", "Order/brr end uses curr header", "Random/brr before playing",
        "Random/voice volumes", "Timing/Echo/22-23 echo read", "Timing/Voice/V9 envx"})
    EXPECT_TRUE(seen_row(seen, name)) << name << ":\n" << screen;
}

}  // namespace
