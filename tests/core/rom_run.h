// One public test ROM loaded on the headless machine, run frame by frame.
#pragma once

#include <string>
#include <vector>

#include "core/types.h"
#include "tools/headless_machine.h"

inline std::string rom_path(const std::string &rel) {
  return std::string(TWK_TESTDATA_DIR) + "/roms/" + rel;
}

class RomRun {
 public:
  explicit RomRun(const std::string &rel) {
    std::vector<u8> image;
    std::string error;
    ok_ = headless_read_file(rom_path(rel).c_str(), &image, &error) &&
          headless_machine_load(image, &error);
    error_ = error;
  }
  bool ok() const { return ok_; }
  const std::string &error() const { return error_; }
  void frame(u16 pad = 0) {
    headless_run_frame(pad);
    frames_++;
  }
  int frames() const { return frames_; }
  const u16 *vram() const { return headless_vram(); }
  const u8 *wram() const { return headless_wram(); }

 private:
  bool ok_ = false;
  std::string error_;
  int frames_ = 0;
};

#define ASSERT_LOADED(run) ASSERT_TRUE((run).ok()) << (run).error()
