// blargg's S-DSP test ROM through the whole machine: about 10,000 frames, so
// it has its own test with the "long" label.
#include <gtest/gtest.h>

#include <string>

#include "tests/core/rom_run.h"
#include "tests/core/vram_text.h"

namespace {

// The sample-level model passes the echo tests (basics, ESA and EDL changes,
// wrap-around, zero length, echo calculation, the EDL 0 quirk, EDL lengths)
// and the first four envelope tests, and stops at "hidden env 0 at kon". That
// test writes a bent GAIN for one sample at ten offsets after a key-on and
// prints the level each leaves (here 0000 x5, 0020, 0008 x4): the shape is
// right, so the first envelope step after a key-on most likely sits one
// sample off relative to the GAIN delay of voice 0. The verdict is pinned so
// that a change shows here.
TEST(RomSpcDsp, PassesTheEchoAndFirstEnvelopeTestsAndStopsAtHiddenEnvAtKon) {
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
        "Echo/zero_length", "Echo/echo calc", "Echo/edl 0 quirk", "Echo/edl lengths",
        "Envelope/attack->decay during ga", "Envelope/decay->sustain during g",
        "Envelope/envelope rates", "Envelope/gain $E0 threshold"})
    EXPECT_NE(screen.find(passed), std::string::npos) << passed << ":\n" << screen;
  EXPECT_NE(screen.find("Envelope/hidden env 0 at kon"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Failed"), std::string::npos) << "after " << run.frames() << " frames:\n"
                                                      << screen;
}

}  // namespace
