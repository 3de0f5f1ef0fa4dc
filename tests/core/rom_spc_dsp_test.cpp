// blargg's S-DSP test ROM through the whole machine: about 10,000 frames, so
// it has its own test with the "long" label.
#include <gtest/gtest.h>

#include <string>

#include "tests/core/rom_run.h"
#include "tests/core/vram_text.h"

namespace {

// The sample-level model passes the echo tests (basics, ESA and EDL changes,
// wrap-around, zero length, echo calculation, the EDL 0 quirk, EDL lengths)
// and stops at the first envelope test, "attack->decay during gain". Its
// cause is not found yet: moving the ADSR state on every sample in GAIN mode,
// or switching attack to decay only when a GAIN step leaves the 11-bit range,
// leaves the ROM's checksum unchanged. The verdict is pinned so that a change
// shows here.
TEST(RomSpcDsp, PassesTheEchoTestsAndStopsAtAttackToDecayDuringGain) {
  RomRun run("spc/blargg/spc_dsp6.sfc");
  ASSERT_LOADED(run);
  std::string screen;
  while (run.frames() < 12000) {
    run.frame();
    if (run.frames() % 16) continue;
    screen = vram_text(run.vram(), 0x0800, 32);
    if (screen.find("PASSED TESTS") != std::string::npos ||
        screen.find("Failed") != std::string::npos)
      break;
  }
  for (const char *passed :
       {"Echo/basics", "Echo/esa_changes", "Echo/edl_changes", "Echo/wrap_around",
        "Echo/zero_length", "Echo/echo calc", "Echo/edl 0 quirk", "Echo/edl lengths"})
    EXPECT_NE(screen.find(passed), std::string::npos) << passed << ":\n" << screen;
  EXPECT_NE(screen.find("Envelope/attack->decay during ga"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Failed"), std::string::npos) << "after " << run.frames() << " frames:\n"
                                                      << screen;
}

}  // namespace
