// Mod voices: clip registration and budget, voice handles, stealing, loops,
// pitch and the mixer.
#include <gtest/gtest.h>

#include <vector>

#include "audio/mod_audio.h"

namespace {

// Drives clip registration and voice playback through the mod audio calls, then checks the samples
// that come out of the mixer. Clips and voices live in state shared by the whole process, so
// TearDown stops the voices and frees each clip id from 1 up. Without that, tests that expect the
// first registration to return id 1 would depend on what ran before. Most tests register a clip
// with mono(), start a voice, and compare the interleaved output of mix(), which starts from a
// zeroed buffer.
class ModAudioTest : public ::testing::Test {
 protected:
  void TearDown() override {
    snes_mod_audio_stop_all();
    for (u32 id = 1; id <= MOD_AUDIO_CLIP_SLOTS; id++) snes_mod_audio_unregister(id);
  }
  u32 mono(std::vector<i16> samples, u32 rate = 44100) {
    return snes_mod_audio_register_pcm_s16(samples.data(), (u32)samples.size(), rate, 1);
  }
  std::vector<i16> mix(int frames, int channels = 2, int rate = 44100) {
    std::vector<i16> b(frames * channels, 0);
    snes_mod_audio_mix(b.data(), frames, rate, channels);
    return b;
  }
};

TEST_F(ModAudioTest, RegistrationRefusals) {
  const i16 s[4] = {1, 2, 3, 4};
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(nullptr, 4, 44100, 1), 0u);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(s, 0, 44100, 1), 0u);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(s, 4, 7999, 1), 0u);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(s, 4, 192001, 1), 0u);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(s, 4, 44100, 3), 0u);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(s, 4, 44100, 1), 1u);
  // The length counts frames, not samples: two stereo frames use all four values. Refused calls
  // take no id, so this is 2.
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(s, 2, 44100, 2), 2u);
}

TEST_F(ModAudioTest, SixteenMebibyteBudget) {
  // Samples are two bytes, so this clip is one sample over the budget; one sample less fills it
  // exactly.
  std::vector<i16> big(MOD_AUDIO_BUDGET_BYTES / 2 + 1, 0);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(big.data(), (u32)big.size(), 44100, 1), 0u);
  const u32 id = snes_mod_audio_register_pcm_s16(big.data(), (u32)big.size() - 1, 44100, 1);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(mono({1}), 0u);
  snes_mod_audio_unregister(id);
  EXPECT_EQ(mono({1}), 1u);
}

TEST_F(ModAudioTest, OneFrameClipPlaysOnce) {
  const u32 id = mono({1000});
  const int h = snes_mod_audio_play_voice(id, 100);
  ASSERT_NE(h, 0);
  std::vector<i16> b = mix(3);
  EXPECT_EQ(b[0], 1000);
  EXPECT_EQ(b[1], 1000);  // mono clip into both channels
  EXPECT_EQ(b[2], 0);
  EXPECT_FALSE(snes_mod_audio_voice_active(h));
}

TEST_F(ModAudioTest, StealingPrefersOneShotVoices) {
  const u32 id = mono(std::vector<i16>(1000, 1));
  std::vector<int> h;
  for (int k = 0; k < 8; k++) h.push_back(snes_mod_audio_play_voice(id, 100));
  const int ninth = snes_mod_audio_play_voice(id, 100);
  ASSERT_NE(ninth, 0);
  // The low four bits of a handle hold the voice index plus one.
  EXPECT_EQ(ninth & 15, 1);  // voice 0 (cursor 0) was stolen
  EXPECT_FALSE(snes_mod_audio_voice_active(h[0]));
  EXPECT_TRUE(snes_mod_audio_voice_active(h[1]));
  snes_mod_audio_stop_all();
  for (int k = 0; k < 8; k++) snes_mod_audio_play_loop(id, 100, 0, 0);
  const int stolen = snes_mod_audio_play_voice(id, 100);
  EXPECT_EQ(stolen & 15, 1);  // all loop: the voice at the cursor
}

TEST_F(ModAudioTest, LoopArguments) {
  const u32 id = mono(std::vector<i16>(300, 5));
  EXPECT_EQ(snes_mod_audio_play_loop(id, 100, 100, 101), 0);
  const int h = snes_mod_audio_play_loop(id, 100, 500, 0);  // whole clip from 0
  ASSERT_NE(h, 0);
  // 1000 frames run past the 300-frame clip three times, so a one-shot voice would have ended.
  mix(1000);
  EXPECT_TRUE(snes_mod_audio_voice_active(h));
  EXPECT_EQ(snes_mod_audio_play_loop(99, 100, 0, 0), 0);
  EXPECT_EQ(snes_mod_audio_play_loop(mono({1}), 100, 0, 0), 0);  // end below 2
}

TEST_F(ModAudioTest, PitchAndGain) {
  std::vector<i16> ramp(100);
  for (int k = 0; k < 100; k++) ramp[k] = (i16)(k * 10);
  const u32 id = mono(ramp);
  const int h = snes_mod_audio_play_voice(id, 100);
  // 1024 is normal speed, so 2048 steps two source frames per output frame; three output frames
  // leave the voice at frame 6.
  EXPECT_TRUE(snes_mod_audio_set_voice_pitch(h, 2048));
  std::vector<i16> b = mix(3);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[2], 20);  // twice as fast
  EXPECT_EQ(b[4], 40);
  EXPECT_TRUE(snes_mod_audio_set_voice_pitch(h, 10));  // clamped to 256
  EXPECT_TRUE(snes_mod_audio_set_voice_gain(h, 500));  // clamped to 200
  std::vector<i16> c = mix(2);
  EXPECT_EQ(c[0], 120);  // frame 6 at double gain
  // The interpolated 62.5 drops to 62 before the gain doubles it; doubling first would give 125.
  EXPECT_EQ(c[2], 124);  // a quarter frame on: 60 + 10 / 4, doubled
  snes_mod_audio_stop_voice(h);
  EXPECT_FALSE(snes_mod_audio_set_voice_gain(h, 10));
}

TEST_F(ModAudioTest, StopAllRaisesTheResetGeneration) {
  const u32 id = mono(std::vector<i16>(100, 1));
  const int h = snes_mod_audio_play_voice(id, 100);
  const u32 gen = snes_mod_audio_reset_generation();
  snes_mod_audio_stop_all();
  EXPECT_FALSE(snes_mod_audio_voice_active(h));
  EXPECT_EQ(snes_mod_audio_reset_generation(), gen + 1);
}

TEST_F(ModAudioTest, StereoIntoMonoAndSaturation) {
  const i16 st[4] = {1000, 3001, 1000, 3001};
  const u32 id = snes_mod_audio_register_pcm_s16(st, 2, 44100, 2);
  snes_mod_audio_play(id, 100);
  std::vector<i16> b = mix(1, 1);
  // The two sides are averaged: (1000 + 3001) / 2 is 2000.5, cut to 2000.
  EXPECT_EQ(b[0], 2000);
  snes_mod_audio_stop_all();
  const u32 loud = mono({32767, 32767});
  snes_mod_audio_play(loud, 200);
  std::vector<i16> c = mix(1);
  // 32767 at gain 200 would be 65534, so the sum is clamped.
  EXPECT_EQ(c[0], 32767);
  // The loud clip still has its second frame to play, so a zero here shows that nothing was mixed.
  std::vector<i16> none = mix(1, 2, 7000);  // invalid rate: untouched
  EXPECT_EQ(none[0], 0);
}

}  // namespace
