// A ROM on the headless machine as the desktop program runs a plain ROM:
// snapshots carry the game layer's tail (execution state, raster recording,
// beam driver state), and frames are drawn into a 256 x 224 picture the way
// the host captures them.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/common_rtl.h"
#include "core/game_info.h"
#include "core/save_files.h"
#include "game/game_rtl.h"
#include "tests/support/rom_builder.h"
#include "core/headless_machine.h"
#include "tests/support/scratch_dir.h"

inline RtlGameInfo &feature_game_info() {
  static RtlGameInfo info = [] {
    RtlGameInfo i = kHeadlessGameInfo;
    i.save_extra = GameSaveExtra;
    i.load_extra = GameLoadExtra;
    i.state_loaded = GameStateLoaded;
    return i;
  }();
  return info;
}

inline bool feature_machine_load(const std::vector<u8> &image, std::string *error) {
  if (!headless_machine_load(image, error)) return false;
  RtlRegisterGame(&feature_game_info());
  GameSessionReset();
  return true;
}

inline bool feature_machine_load_rom(const std::string &rel, std::string *error) {
  std::vector<u8> image;
  const std::string path = std::string(TWK_TESTDATA_DIR) + "/roms/" + rel;
  return headless_read_file(path.c_str(), &image, error) && feature_machine_load(image, error);
}

using Picture = std::vector<u32>;

inline Picture feature_draw() {
  Picture p(256 * 224);
  headless_draw_frame(p.data(), 256 * 4, 0);
  return p;
}

inline std::vector<u8> feature_wram() {
  const u8 *w = headless_wram();
  return std::vector<u8>(w, w + 131072);
}

// A LoROM whose backdrop colour is the pad word of seat 1, written in every
// NMI: the picture shows the input.
inline std::vector<u8> pad_colour_rom() {
  RomBuilder rom(RomMap::LoRom, 0x8000);
  rom.title("PAD COLOUR").reset_vector(0x8000).nmi_vector(0x8030);
  rom.bytes(0x008000, {0x78, 0x18, 0xFB,                                // SEI CLC XCE
                       0xE2, 0x20,                                      // SEP #$20
                       0xA9, 0x0F, 0x8D, 0x00, 0x21,                    // $2100 = $0F (screen on)
                       0xA9, 0x81, 0x8D, 0x00, 0x42,                    // $4200 = NMI + pad read
                       0x80, 0xFE});                                    // BRA self
  rom.bytes(0x008030, {0x48,                                            // PHA
                       0x9C, 0x21, 0x21,                                // STZ $2121
                       0xAD, 0x18, 0x42, 0x8D, 0x22, 0x21,              // LDA $4218 STA $2122
                       0xAD, 0x19, 0x42, 0x29, 0x7F, 0x8D, 0x22, 0x21,  // LDA $4219 AND #$7F STA
                       0xAD, 0x10, 0x42, 0x68, 0x40});                  // LDA $4210 PLA RTI
  return rom.build();
}

// A scratch folder that is the save root while it lives.
class ScratchSaves {
 public:
  ScratchSaves() { RtlSetSaveRoot(dir_.c_str()); }
  ~ScratchSaves() { RtlSetSaveRoot(nullptr); }
  const std::string &path() const { return dir_.path(); }
  std::string slot(int i) const {
    char buf[1024];
    RtlSaveSlotPath(i, buf, sizeof buf);
    return buf;
  }

 private:
  ScratchDir dir_{"features"};
};
