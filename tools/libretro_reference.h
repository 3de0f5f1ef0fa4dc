// A reference emulator loaded at run time: a libretro core (a shared library
// with the libretro C interface) opened with dlopen, given a ROM image, run
// frame by frame with a pad word, and read back (the last frame as 0x00RRGGBB
// pixels, work RAM). Only tests, benchmarks and the reference runner use it;
// nothing of it is linked into the program.
//
// Two different cores may be open at the same time (one process compares the
// accuracy and the performance profile); one core file can be open only once.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/types.h"

// Where Debian installs the two profiles of the reference core.
extern const char *const kReferenceCoreAccuracy;
extern const char *const kReferenceCorePerformance;

class ReferenceCore {
 public:
  ReferenceCore() = default;
  ~ReferenceCore();
  ReferenceCore(const ReferenceCore &) = delete;
  ReferenceCore &operator=(const ReferenceCore &) = delete;

  // Opens the core file and initialises it; false with error() set.
  bool open(const std::string &core_path);
  // Loads a ROM image (a copy is kept while the game is loaded); false with error().
  bool load(const std::vector<u8> &image);
  // Runs one frame with seat 1's 12-bit pad word (bit n = serial bit n:
  // B, Y, Select, Start, Up, Down, Left, Right, A, X, L, R).
  void run_frame(u16 pad1);
  // Audio frames (stereo pairs at the core's rate) delivered by the last run_frame.
  size_t audio_frames() const { return audio_frames_; }
  double sample_rate() const { return sample_rate_; }
  // The last frame the core presented: width() x height() pixels 0x00RRGGBB.
  // A 512-wide frame holds hi-res columns; a frame taller than 240 rows holds
  // both interlaced fields.
  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<u32> &frame() const { return frame_; }
  // Work RAM (131,072 bytes) or null when the core does not expose it.
  const u8 *wram() const;
  size_t wram_size() const;
  const std::string &error() const { return error_; }
  bool is_open() const { return handle_ != nullptr; }
  // Whether the core file exists (the tests skip when it is not installed).
  static bool available(const std::string &core_path);

 private:
  friend struct ReferenceCoreSlots;
  struct Api;
  void close();
  void on_video(const void *data, unsigned width, unsigned height, size_t pitch);

  void *handle_ = nullptr;
  Api *api_ = nullptr;
  int slot_ = -1;
  bool loaded_ = false;
  int pixel_format_ = 0;  // 0 0RGB1555, 1 XRGB8888, 2 RGB565
  u16 pad_ = 0;
  size_t audio_frames_ = 0;
  double sample_rate_ = 0;
  int width_ = 0, height_ = 0;
  std::vector<u32> frame_;
  std::vector<u8> rom_;
  std::string dir_;
  std::map<std::string, std::string> options_;
  std::string error_;
};
