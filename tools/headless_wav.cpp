/*
 * Counts the frames the S-DSP has produced by reading a 32-bit cursor, renders the matching number
 * of device frames into one growing buffer, and finally writes that buffer behind a 44-byte WAV
 * header.
 */
#include "tools/headless_wav.h"

#include <cstdio>

#include "audio/audio_output.h"
#include "base/bytes.h"
#include "base/file_replace.h"

namespace {

constexpr int kDspRate = 32040;

}  // namespace

HeadlessWavRecorder::HeadlessWavRecorder(int rate) : rate_(rate) {
  RtlSetAudioOutputRate(rate);
  last_cursor_ = RtlAudioProducerCursor();
}

void HeadlessWavRecorder::after_frame() {
  u32 cursor = RtlAudioProducerCursor();
  // Unsigned subtraction gives the right step even when the cursor wraps past 2^32.
  produced_ += (u32)(cursor - last_cursor_);
  last_cursor_ = cursor;
  // Taken from the running totals, so rounding does not build up: at 48,000 Hz, 534 produced
  // frames make 800 due.
  u64 due = produced_ * (u64)rate_ / kDspRate;
  if (due <= rendered_) return;
  int n = (int)(due - rendered_);
  size_t at = samples_.size();
  samples_.resize(at + 2 * (size_t)n);
  RtlRenderAudio(samples_.data() + at, n, 2);
  rendered_ = due;
}

bool HeadlessWavRecorder::write(const char *path, std::string *error) const {
  const u64 data_bytes = (u64)samples_.size() * 2;
  // The RIFF size is a 32-bit field and counts 36 header bytes besides the samples.
  if (data_bytes > 0xFFFFFFFFull - 36) {
    *error = "too much sound for one WAV file";
    return false;
  }
  std::vector<u8> head;
  head.insert(head.end(), {'R', 'I', 'F', 'F'});
  append_le32(&head, (u32)(36 + data_bytes));
  head.insert(head.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  append_le32(&head, 16);
  append_le16(&head, 1);  // PCM
  append_le16(&head, 2);  // stereo
  append_le32(&head, (u32)rate_);
  append_le32(&head, (u32)rate_ * 4);
  append_le16(&head, 4);
  append_le16(&head, 16);
  head.insert(head.end(), {'d', 'a', 't', 'a'});
  append_le32(&head, (u32)data_bytes);
  std::vector<u8> body;
  body.reserve(data_bytes);
  for (i16 s : samples_) append_le16(&body, (u16)s);
  head.insert(head.end(), body.begin(), body.end());
  std::string why;
  if (rtl_replace_file(path, head.data(), head.size(), &why)) return true;
  *error = std::string("cannot write '") + path + "': " + why;
  return false;
}
