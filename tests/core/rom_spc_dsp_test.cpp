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

// The S-DSP model makes a sample every 32 cycles but places register writes,
// ENVX/OUTX/ENDX reads, the echo frame's store in audio RAM and the voices'
// BRR reads at the point of the sample period where the hardware makes them.
// It passes every test up to and including "Random/envelope" and stops at
// the next one, "Random/kon pitch" (checksum 3DE2AEFA here). The verdict is
// pinned so that a change shows here.
// "Random/brr while playing" keys on voices 0 and 1 (pitch $3F00 and $3E00,
// voice 0 left, voice 1 right, echo on for both, ADSR $EF/$E0) on a 9-byte
// block at $0860 that ends and loops to itself, while a 166-cycle loop
// rewrites its nine bytes with MOV !abs,A / MOV !abs,Y (header ORed with 3);
// the echo buffer ($8800, EDL 15) records one pass and the SPC700 runs a
// CRC-32 over it, four passes chained and compared at $0758 with $403C0A39.
// Two things make it pass: each voice reads its header and first byte, then
// its second byte, at its own cycles (voice 0 11 and 5 cycles before the
// sample boundary, voice 1 3 and 2 before), seeing an SPC700 store only when
// it lands in an earlier cycle; and the envelope's rate test for a playing
// voice uses the counter two steps ahead, so the decay step right after the
// attack ends (level 2047 -> 2039) is not taken on the samples it used to be.
// Either one alone still fails.
// "Random/echo data" fills $8800-$FFFF with random bytes (echo writes off,
// ESA $88, EDL 0), sets all FIR taps and EFB to -128, then starts each of
// four passes with EDL 15 and EDL 0 again one sample later (so the pass is
// followed by a one-frame loop on $8800 that feeds back on itself until the
// next pass); the first pass also clears FLG (echo writes on) 20 cycles
// before the next sample boundary, and the CRC-32 of the buffer after each
// pass is chained. It needs the newest tap's product and the feedback
// product taken to 16 bits (-16384 * -128 >> 6 and -32768 * -128 >> 7 wrap
// to -32768), and the pass's first frame, made while echo writes were still
// off, stored because FLG cleared before the echo unit's first look at it.
// "Random/kon pitch" (still failing) keys all eight voices on (pitch $1000,
// GAIN $7F, SRCN 1 at $0F08: three blocks, the last ending without a loop,
// voices 0-3 left and 4-7 right, echo on, FIR and EFB 0) and records one
// EDL 15 pass per round. Its loop writes a random KON value (MOV $F3,A, at
// every phase of the sample period, about every four samples) and 8 cycles
// later reads ENDX, which it folds into its random state: every later KON
// value and delay, and so the recorded buffer, hang on which voices' ENDX
// bits (set at the end of the sample, cleared by a key-on) a read sees at
// that phase. On the hardware each voice writes its ENDX bit 3 cycles after
// the one before (voice 0 about 4 cycles after the KON poll); modelling only
// that stagger changes the checksum but does not yet make it pass.
// "Random/echo fir" rewrites the eight FIR taps with random values all
// through its passes; it needs each tap (and EFB) taken up at its own read
// cycle: a write landing 15 (c0), 14 (c1, c2), 13 (c3-c5), 12 (c6, c7) or
// 11 (EFB) cycles or more before a sample boundary still changes the frame
// of the sample before it, still on its way to audio RAM.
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
  for (const char *passed : {"Echo/basics",
                             "Echo/echo calc",
                             "Echo/edl 0 quirk",
                             "Echo/edl lengths",
                             "Echo/edl_changes",
                             "Echo/esa_changes",
                             "Echo/wrap_around",
                             "Echo/zero_length",
                             "Envelope/attack->decay during ga",
                             "Envelope/decay->sustain during g",
                             "Envelope/envelope rates",
                             "Envelope/gain $E0 threshold",
                             "Envelope/hidden env 0 at kon",
                             "Envelope/hidden env after adsr",
                             "Envelope/hidden env after gain",
                             "KON/BRR header.03 read times",
                             "KON/envx during kon",
                             "KON/gain used on last kon sample",
                             "KON/hidden env flag during kon",
                             "KON/kon as prev sample ends",
                             "KON/kon clears independent",
                             "KON/kon decoding when another ko",
                             "KON/kon every other sample",
                             "KON/kon stops endx of prev sampl",
                             "KON/kon then another kon",
                             "KON/kon then change pitch",
                             "KON/kon then flg.80",
                             "KON/kon then flg.80 then kon",
                             "KON/kon then koff",
                             "KON/kon then set sample's end fl",
                             "KON/kon unaffected by pitch",
                             "KON/kon when prev sample at end",
                             "KON/pitch at kon",
                             "Misc/$F0-$FF are not ram",
                             "Misc/brr addr wrap-around",
                             "Misc/brr early end at many pitch",
                             "Misc/brr not always decoding",
                             "Misc/counter rate synchronizatio",
                             "Misc/dsp addr above $7F",
                             "Misc/endx write clears immediate",
                             "Misc/interp pos clamped at $7FFF",
                             "Misc/noise rates",
                             "Misc/voice sums clamped each tim",
                             "Order/brr end uses curr header",
                             "Order/brr interp pos clamp time",
                             "Order/edl before inc offset",
                             "Order/endx after final brr decod",
                             "Order/env run after being used",
                             "Order/envx uses env before koff",
                             "Order/envx uses prev env",
                             "Order/esa applied after echo wri",
                             "Order/flg.80 after env used",
                             "Order/flg.80 clears next envx",
                             "Order/koff before env runs",
                             "Order/kon env after used",
                             "Order/loop addr read in prev sam",
                             "Order/noise rate flg.1F",
                             "Order/pitch added before interp",
                             "Order/pitch after brr",
                             "Order/pitch mod uses prev sample",
                             "Order/voice 0 noise",
                             "Order/vol applied on final sampl",
                             "Random/brr before playing",
                             "Random/brr while playing",
                             "Random/echo data",
                             "Random/echo fir",
                             "Random/envelope"})
    EXPECT_TRUE(seen_row(seen, passed)) << passed << ":\n" << screen;
  EXPECT_TRUE(seen_row(seen, "Random/kon pitch")) << screen;
  EXPECT_NE(screen.find("3DE2AEFA"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Failed"), std::string::npos) << "after " << run.frames() << " frames:\n"
                                                      << screen;
}

}  // namespace
