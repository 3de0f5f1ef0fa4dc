// blargg's S-DSP test ROM through the whole machine: about 10,000 frames, so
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

// The S-DSP model makes a sample every 32 cycles but takes register writes and
// ENVX/OUTX/ENDX reads at the point of the sample period where their bus
// cycle falls. It passes the echo tests (basics, ESA and EDL changes,
// wrap-around, zero length, echo calculation, the EDL 0 quirk, EDL lengths),
// the envelope tests and the first KON tests, and stops at "KON/gain used on
// last kon sample": eight rows, one per offset of a GAIN write around the
// last silent sample of a key-on, all read 0000 0400 0500 0600 0600 0600 0600
// 0600 here. The verdict is pinned so that a change shows here.
TEST(RomSpcDsp, PassesTheEchoEnvelopeAndFirstKonTestsAndStopsAtGainOnLastKonSample) {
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
  for (const char *passed :
       {"Echo/basics", "Echo/esa_changes", "Echo/edl_changes", "Echo/wrap_around",
        "Echo/zero_length", "Echo/echo calc", "Echo/edl 0 quirk", "Echo/edl lengths",
        "Envelope/attack->decay during ga", "Envelope/decay->sustain during g",
        "Envelope/envelope rates", "Envelope/gain $E0 threshold", "Envelope/hidden env 0 at kon",
        "Envelope/hidden env after adsr", "Envelope/hidden env after gain",
        "KON/BRR header.03 read times", "KON/envx during kon"})
    EXPECT_TRUE(seen_row(seen, passed)) << passed << ":\n" << screen;
  EXPECT_TRUE(seen_row(seen, "KON/gain used on last kon sample")) << screen;
  EXPECT_NE(screen.find("Failed"), std::string::npos) << "after " << run.frames() << " frames:\n"
                                                      << screen;
}

}  // namespace
