// The sound a benchmark takes from the machine: after every frame it renders,
// through the audio output stage (RtlRenderAudio), as many device frames as
// the S-DSP produced in that frame, as the host's audio device would, into a
// buffer that is reused. Nothing is kept: the reference core's samples are
// counted and dropped too, and a recording that grows by every frame would
// charge its memory (copies as it grows, fresh pages) to this machine.
#pragma once

#include <vector>

#include "audio/audio_output.h"
#include "base/types.h"

class BenchSoundSink {
 public:
  explicit BenchSoundSink(int rate) : rate_(rate) {
    RtlSetAudioOutputRate(rate);
    last_cursor_ = RtlAudioProducerCursor();
  }
  void after_frame() {
    const u32 cursor = RtlAudioProducerCursor();
    produced_ += (u32)(cursor - last_cursor_);
    last_cursor_ = cursor;
    const u64 due = produced_ * (u64)rate_ / kDspRate;
    if (due <= rendered_) return;
    const int n = (int)(due - rendered_);
    if (buffer_.size() < 2 * (size_t)n) buffer_.resize(2 * (size_t)n);
    RtlRenderAudio(buffer_.data(), n, 2);
    rendered_ = due;
  }

 private:
  static constexpr int kDspRate = 32040;
  int rate_;
  u32 last_cursor_;
  u64 produced_ = 0;  // S-DSP frames produced since the start
  u64 rendered_ = 0;  // device frames rendered since the start
  std::vector<i16> buffer_;
};
