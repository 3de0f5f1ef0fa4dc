// The audio device's refill path, driven directly as SDL's audio thread would:
// block sizes, priming, multi-block requests and the mixing volume.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/apu.h"
#include "audio/audio_output.h"
#include "audio/dsp.h"
#include "base/host_services.h"
#include "core/common_rtl.h"
#include "core/headless_machine.h"
#include "core/snes.h"
#include "host/desktop.h"

void host_audio_prepare_block(i32 rate);

namespace {

const std::string kRom = std::string(TWK_TESTDATA_DIR) + "/roms/spc/blargg/spc_dsp6.sfc";

// The test ROM plays nothing: the frames waiting in the ring get a known wave.
void paint_ring() {
  // Let the output stage finish its fade-out from the previous run first.
  i16 warmup[2 * 64];
  RtlRenderAudio(warmup, 64, 2);
  DspOutputRing &ring = g_snes->apu->dsp->ring;
  for (u32 i = ring.read; i != ring.write; i++) {
    u32 slot = i % DSP_OUTPUT_RING_FRAMES;
    ring.frames[slot * 2] = i16((i * 97) % 20000 - 10000);
    ring.frames[slot * 2 + 1] = i16(9000 - (i * 61) % 18000);
  }
}

std::vector<i16> run_and_fill(int frames, int bytes, int volume) {
  std::vector<u8> image;
  std::string error;
  EXPECT_TRUE(headless_read_file(kRom.c_str(), &image, &error)) << error;
  EXPECT_TRUE(headless_machine_load(image, &error)) << error;
  RtlAudioResetOutputStage();
  RtlSetAudioOutputRate(48000);
  host_audio_prepare_block(48000);
  for (int i = 0; i < frames; i++) RtlRunFrame(0);
  paint_ring();
  const i32 saved_volume = host_set_mixer_volume(volume);
  std::vector<i16> out(size_t(bytes) / 2, 0x5555);
  host_audio_fill((u8 *)out.data(), bytes);
  host_set_mixer_volume(saved_volume);
  return out;
}

// The desktop's audio lock stands in front of the output stage, as in the program.
class AudioDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { host_install_services(); }
  void TearDown() override { host_services_install(nullptr); }
};

TEST_F(AudioDeviceTest, BlockSizes) {
  EXPECT_EQ(host_frames_per_block(32040), 534);
  EXPECT_EQ(host_frames_per_block(44100), 735);
  EXPECT_EQ(host_frames_per_block(48000), 800);
  EXPECT_EQ(host_mixer_volume(100), 128);
  EXPECT_EQ(host_mixer_volume(50), 64);
  EXPECT_EQ(host_mixer_volume(0), 0);
}

TEST_F(AudioDeviceTest, SilenceUntilPrimed) {
  // Two frames leave fewer than 2,136 frames in the ring: silence, nothing read.
  std::vector<i16> out = run_and_fill(2, 800 * 4, 128);
  for (i16 s : out) ASSERT_EQ(s, 0);
  EXPECT_LE(dsp_available(g_snes->apu->dsp), 2135u);
}

TEST_F(AudioDeviceTest, MultiBlockRequestAndVolume) {
  const int bytes = 800 * 4 * 2 + 1000;  // two blocks and part of a third
  std::vector<i16> full = run_and_fill(120, bytes, 128);
  std::vector<i16> half = run_and_fill(120, bytes, 64);
  // The same frames rendered in one piece match the refills of the callback.
  std::vector<u8> image;
  std::string error;
  ASSERT_TRUE(headless_read_file(kRom.c_str(), &image, &error));
  ASSERT_TRUE(headless_machine_load(image, &error));
  RtlAudioResetOutputStage();
  RtlSetAudioOutputRate(48000);
  for (int i = 0; i < 120; i++) RtlRunFrame(0);
  paint_ring();
  // Block by block, as the refills render (the resampler's servo acts per call).
  std::vector<i16> direct(800 * 3 * 2);
  for (int b = 0; b < 3; b++) RtlRenderAudio(direct.data() + b * 1600, 800, 2);
  int nonzero = 0;
  for (size_t i = 0; i < full.size(); i++) {
    ASSERT_EQ(full[i], direct[i]) << i;
    ASSERT_EQ(half[i], full[i] / 2) << i;
    nonzero += full[i] != 0;
  }
  EXPECT_GT(nonzero, 0);
}

}  // namespace
