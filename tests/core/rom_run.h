// One public test ROM loaded on the headless machine, run frame by frame.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "base/types.h"
#include "core/generic_frame_driver.h"
#include "core/headless_machine.h"
#include "tests/core/vram_text.h"

inline std::string rom_path(const std::string &rel) {
  return std::string(TWK_TESTDATA_DIR) + "/roms/" + rel;
}

// The frame driver a ROM runs under: the beam frame driver (with the
// headless hook table), or the generic frame driver, whose HDMA and vertical
// timer IRQ happen in its draw, so every frame is also drawn as a host would.
enum class FrameDriver { Beam, Generic };

inline const char *frame_driver_name(FrameDriver d) {
  return d == FrameDriver::Beam ? "beam" : "generic";
}

class RomRun {
 public:
  explicit RomRun(const std::string &rel, FrameDriver driver = FrameDriver::Beam)
      : driver_(driver) {
    std::vector<u8> image;
    std::string error;
    const RtlGameInfo *info = driver == FrameDriver::Beam
                                  ? &kHeadlessGameInfo
                                  : snes_generic_frame_driver_game_info("generic");
    ok_ = headless_read_file(rom_path(rel).c_str(), &image, &error) &&
          headless_machine_load_with(image, info, &error);
    error_ = error;
  }
  bool ok() const { return ok_; }
  const std::string &error() const { return error_; }
  void frame(u16 pad = 0) {
    headless_run_frame(pad);
    if (driver_ == FrameDriver::Generic) {
      picture_.resize(256 * 224);
      headless_draw_frame(picture_.data(), 256 * 4, 0);
    }
    frames_++;
  }
  int frames() const { return frames_; }
  const u16 *vram() const { return headless_vram(); }
  const u8 *wram() const { return headless_wram(); }

 private:
  FrameDriver driver_;
  std::vector<u32> picture_;
  bool ok_ = false;
  std::string error_;
  int frames_ = 0;
};

#define ASSERT_LOADED(run) ASSERT_TRUE((run).ok()) << (run).error()

// What a run of a gilyon test ROM (65C816 or SPC700 shell) showed.
struct GilyonOutcome {
  bool success = false;
  bool invalid_order = false;  // the ROM halted on an errant jump
  std::set<int> failed;        // test numbers that failed
  std::string screen;          // the last screen read
};

// Runs a gilyon test ROM until it shows "Success" or max_frames pass. After a
// failure the ROM waits for A and goes on with the next test, so pressing A
// collects every failing test number (kept in WRAM $10-$11).
inline GilyonOutcome run_gilyon_shell(RomRun &run, int max_frames) {
  constexpr u16 PAD_A = 0x100;
  GilyonOutcome out;
  int press = 0;  // frames left of an A press (held, then released)
  while (run.frames() < max_frames && !out.success) {
    u16 pad = press > 6 ? PAD_A : 0;
    if (press > 0) press--;
    run.frame(pad);
    out.screen = vram_text(run.vram(), 0, 28);
    if (out.screen.find("Invalid test order") != std::string::npos) {
      out.invalid_order = true;
      break;
    }
    if (press == 0 && out.screen.find("Press A") != std::string::npos) {
      out.failed.insert(run.wram()[0x10] | (run.wram()[0x11] << 8));
      press = 12;
    }
    out.success = out.screen.find("Success") != std::string::npos;
  }
  return out;
}
