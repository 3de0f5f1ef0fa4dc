// Shared fixture: a machine created through RtlRegisterGame + SnesInit over a
// synthetic ROM, with a small test hook table.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "audio/apu.h"
#include "core/cart.h"
#include "core/common_rtl.h"
#include "core/cpu.h"
#include "core/cpu_state.h"
#include "core/game_info.h"
#include "core/snes.h"
#include "ppu/ppu.h"
#include "tests/support/fake_apu_test.h"
#include "tests/support/rom_builder.h"

namespace twk_test {

inline int g_machine_init_calls = 0;
inline void test_on_machine_init() {
  g_machine_init_calls++;
}
inline void test_run_one_frame() {}

inline const RtlGameInfo kTestGameInfo = {"TWK TEST",
                                          test_on_machine_init,
                                          test_run_one_frame,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          0,
                                          0,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr};

// Creates (or re-creates) the machine over the image. Fails the test when the
// machine cannot be built.
inline Snes *make_machine(const std::vector<u8> &image) {
  RtlRegisterGame(&kTestGameInfo);
  Snes *snes = SnesInit(image.data(), i32(image.size()));
  g_memsel = 0;
  fake_apu_reset_log();
  return snes;
}

// Machines of these tests run on the fake audio unit.
class MachineTest : public FakeApuTest {
 protected:
  Snes *snes = nullptr;

  void load(const std::vector<u8> &image) {
    snes = make_machine(image);
    ASSERT_NE(snes, nullptr);
  }
  // A 128 KiB LoROM with 8 KiB of SRAM and a recognisable byte pattern.
  static std::vector<u8> lorom_image(u32 size = 0x20000) {
    return RomBuilder(RomMap::LoRom, size).fill_pattern().chipset(0x02).ram_size(3).build();
  }
  static std::vector<u8> hirom_image(u32 size = 0x40000) {
    return RomBuilder(RomMap::HiRom, size).fill_pattern().chipset(0x02).ram_size(3).build();
  }
};

}  // namespace twk_test
