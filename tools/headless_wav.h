// Records the machine's sound output for snes-headless --wav: after every
// frame it renders, through the audio output stage (RtlRenderAudio), as many
// device frames as the S-DSP produced in that frame at the chosen rate, and
// writes them as a 16-bit stereo PCM WAV file at the end.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"

class HeadlessWavRecorder {
 public:
  // rate: device frames per second (8,000-192,000).
  explicit HeadlessWavRecorder(int rate);
  // Call once after each emulated frame.
  void after_frame();
  // Writes the WAV file; false with a message when it cannot be written.
  bool write(const char *path, std::string *error) const;
  size_t frames() const { return samples_.size() / 2; }
  // Interleaved stereo samples rendered so far.
  const std::vector<i16> &samples() const { return samples_; }

 private:
  int rate_;
  u32 last_cursor_;
  u64 produced_ = 0;  // S-DSP frames produced since the start
  u64 rendered_ = 0;  // device frames rendered since the start
  std::vector<i16> samples_;
};
