// Run-ahead on a real machine: the picture shown after each step is the plain
// run's picture N frames later, the work RAM and the sound are the plain
// run's, and the depth rules.
#include "features/snes_runahead.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "features/feature_hooks.h"
#include "tests/features/feature_machine.h"
#include "audio/apu.h"
#include "audio/dsp.h"
#include "base/host_services.h"
#include "core/machine_hooks.h"
#include "core/snapshot.h"
#include "core/snes.h"
#include "tests/support/capture_output.h"
#include "tests/support/env_guard.h"

namespace {

Picture s_captured;

void capture(void *, int render) {
  if (render)
    s_captured = feature_draw();
  else if (g_rtl_game_info->draw_ppu_frame)
    g_rtl_game_info->draw_ppu_frame();
}

// Both runs start with plain frames. The test ROMs clear video memory with
// long DMAs that overrun their second frame, and a snapshot taken right after
// such a frame loads back one frame off (the beam frame driver does not keep
// where the overrun frame was due to end), a machine fault of its own that
// would show here as one frame more of lead.
constexpr int kWarmUp = 10;

struct RunResult {
  std::vector<Picture> pictures;  // presented after each step
  std::vector<std::vector<u8>> wram;
  std::vector<i16> sound;  // the S-DSP's output, stereo
};

// Takes what the S-DSP produced since the last call out of its output ring.
void drain_sound(std::vector<i16> *out) {
  RtlApuLock();
  Dsp *dsp = g_snes->apu->dsp;
  const u32 n = dsp_available(dsp);
  const size_t at = out->size();
  out->resize(at + 2 * size_t(n));
  const int got = dsp_getSamples(dsp, out->data() + at, int(n));
  out->resize(at + 2 * size_t(got > 0 ? got : 0));
  RtlApuUnlock();
}

// Runs `frames` steps of a ROM with the pad input of each step, at a
// run-ahead depth (0: plain frames, each drawn).
RunResult run(const std::vector<u8> &image, int depth, int frames, u16 (*pad)(int)) {
  // The host installs the features' machine hooks at start-up; the table
  // goes back as it was at the end.
  struct HooksScope {
    MachineHooks saved = g_machine_hooks;
    HooksScope() { features_install_machine_hooks(); }
    ~HooksScope() { g_machine_hooks = saved; }
  } hooks;
  RunResult r;
  std::string error;
  EXPECT_TRUE(feature_machine_load(image, &error)) << error;
  snes_runahead_set_frames(0);
  snes_runahead_set_capture(capture, nullptr);
  for (int t = 0; t < frames; t++) {
    const u32 word = pad(t);
    if (t == kWarmUp) snes_runahead_set_frames(depth);
    if (snes_runahead_run_frame(word)) {
      r.pictures.push_back(s_captured);
    } else {
      RtlRunFrame(word);
      r.pictures.push_back(feature_draw());
    }
    EXPECT_EQ(snes_frame_counter, t + 1);
    r.wram.push_back(feature_wram());
    drain_sound(&r.sound);
  }
  snes_runahead_set_frames(0);
  return r;
}

std::vector<u8> rom(const char *rel) {
  std::vector<u8> image;
  std::string error;
  EXPECT_TRUE(
      headless_read_file((std::string(TWK_TESTDATA_DIR) + "/roms/" + rel).c_str(), &image, &error))
      << error;
  return image;
}

u16 no_input(int) {
  return 0;
}
// A from step 40 on, then Right from step 70 on.
u16 pressing(int t) {
  return u16((t >= 40 ? 0x100 : 0) | (t >= 70 ? 0x080 : 0));
}

TEST(Runahead, DepthMessagesAndEnvironment) {
  EnvGuard env;
  snes_runahead_set_frames(0);
  // Said when the depth changes: 9 is clamped to 4, which 4 does not change.
  testing::internal::CaptureStderr();
  snes_runahead_set_frames(9);
  snes_runahead_set_frames(4);
  snes_runahead_set_frames(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[runahead] 4 frame(s)\n[runahead] 0 frame(s) (off)\n");
  snes_runahead_set_frames(1);
  env.set("KORVANE_RUNAHEAD", "2");
  snes_runahead_configure();
  EXPECT_EQ(snes_runahead_frames(), 2);
  env.set("KORVANE_RUNAHEAD", "");
  snes_runahead_configure();
  EXPECT_EQ(snes_runahead_frames(), 2);
  env.unset("KORVANE_RUNAHEAD");
  snes_runahead_set_frames(0);
  EXPECT_EQ(snes_runahead_run_frame(0), 0);  // off: the host runs the frame
}

// KORVANE_RUNAHEAD is clamped as the whole number it says: one past the
// range of int is no small depth, and no depth left as it was.
TEST(Runahead, TheEnvironmentsWholeNumberIsClamped) {
  EnvGuard env;
  const struct {
    const char *value;
    int frames;
    const char *says;
  } kCases[] = {
      {"4294967297", 4, "[runahead] 4 frame(s)\n"},
      {"2147483648", 4, "[runahead] 4 frame(s)\n"},
      {"99999999999999999999", 4, "[runahead] 4 frame(s)\n"},
      {"-4294967295", 0, "[runahead] 0 frame(s) (off)\n"},
      {"3", 3, "[runahead] 3 frame(s)\n"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.value);
    capture_stderr([] { snes_runahead_set_frames(2); });
    env.set("KORVANE_RUNAHEAD", c.value);
    EXPECT_EQ(capture_stderr([] { snes_runahead_configure(); }), c.says);
    EXPECT_EQ(snes_runahead_frames(), c.frames);
  }
  env.unset("KORVANE_RUNAHEAD");
  capture_stderr([] { snes_runahead_set_frames(0); });
}

class RunaheadDepth : public ::testing::TestWithParam<int> {};

TEST_P(RunaheadDepth, ShowsThePlainRunNFramesLaterWithItsOwnWorkRamAndSound) {
  const int n = GetParam();
  const int frames = 160;
  for (const char *which : {"picture", "input", "sound"}) {
    std::vector<u8> image;
    u16 (*pad)(int) = no_input;
    if (!strcmp(which, "picture")) image = rom("ppu/peterlemon/WaveHDMA.sfc");
    if (!strcmp(which, "input")) image = pad_colour_rom(), pad = pressing;
    if (!strcmp(which, "sound")) image = rom("spc/peterlemon/SPC700ADC.sfc");
    const RunResult plain = run(image, 0, frames + n, pad);
    const RunResult ahead = run(image, n, frames, pad);
    for (int t = kWarmUp; t < frames; t++) {
      // The extra frames repeat step t's input: where the plain run's next n
      // inputs differ, its pictures do too.
      bool same_input = true;
      for (int i = 1; i <= n; i++) same_input = same_input && pad(t + i) == pad(t);
      if (same_input) {
        ASSERT_EQ(ahead.pictures[t], plain.pictures[t + n]) << which << " step " << t;
      }
      ASSERT_EQ(ahead.wram[t], plain.wram[t]) << which << " step " << t;
    }
    // The sound of the real frames only: what the plain run made in the
    // same frames, neither doubled nor cut.
    ASSERT_GT(ahead.sound.size(), size_t(2 * 500 * frames)) << which;
    ASSERT_LE(ahead.sound.size(), plain.sound.size()) << which;
    EXPECT_TRUE(std::equal(ahead.sound.begin(), ahead.sound.end(), plain.sound.begin())) << which;
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, RunaheadDepth, ::testing::Values(1, 2, 3, 4));

TEST(Runahead, TheInputReachesThePictureNFramesSooner) {
  const RunResult ahead = run(pad_colour_rom(), 1, 60, pressing);
  const RunResult plain = run(pad_colour_rom(), 0, 60, pressing);
  // The first step whose picture differs from the one before it.
  auto first_change = [](const RunResult &r) {
    for (size_t t = 30; t < r.pictures.size(); t++)
      if (r.pictures[t] != r.pictures[t - 1]) return int(t);
    return -1;
  };
  const int plain_change = first_change(plain);
  ASSERT_EQ(plain_change, 41);  // the colour follows the pad a frame later
  EXPECT_EQ(first_change(ahead), 40);
}

int s_unrewindable_frames;
size_t rollback_bound() {
  return s_unrewindable_frames-- > 0 ? 0 : 64;
}
size_t rollback_save(u8 *buf, size_t room) {
  if (room < 1) return 0;
  buf[0] = 1;
  return 1;
}
int rollback_load(const u8 *, size_t) {
  return 1;
}

TEST(Runahead, AGameThatCannotRollBackFor120FramesSwitchesItOff) {
  std::string error;
  ASSERT_TRUE(feature_machine_load_rom("ppu/peterlemon/WaveHDMA.sfc", &error)) << error;
  static RtlGameInfo info = feature_game_info();
  info.rollback_extra_bound = rollback_bound;
  info.rollback_save_extra = rollback_save;
  info.rollback_load_extra = rollback_load;
  RtlRegisterGame(&info);
  snes_runahead_set_capture(capture, nullptr);
  snes_runahead_set_frames(1);
  s_unrewindable_frames = 119;
  for (int i = 0; i < 119; i++) ASSERT_EQ(snes_runahead_run_frame(0), 1);
  ASSERT_EQ(snes_runahead_run_frame(0), 1);  // rewindable again: a real step
  EXPECT_EQ(snes_runahead_frames(), 1);
  s_unrewindable_frames = 120;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 120; i++) snes_runahead_run_frame(0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[runahead] this build cannot rewind the game's execution position"),
            std::string::npos);
  EXPECT_EQ(snes_runahead_frames(), 0);
  RtlRegisterGame(&feature_game_info());
}

}  // namespace
