// The interpreter's bus: progress epochs, refused word accesses and the time
// of the access in progress.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common_cpu_infra.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/interp_bridge.h"
#include "core/interp_bridge_internal.h"
#include "core/snes.h"
#include "tests/core/bridge_machine.h"
#include "tests/support/rom_builder.h"
#include "core/headless_machine.h"

namespace {

class BridgeBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(headless_machine_load(RomBuilder(RomMap::LoRom, 0x8000).build(), &error));
  }
};

TEST_F(BridgeBusTest, WorkRamReadsAreContinuousAndOnlyNewValuesCountAsProgress) {
  g_ram[0x0100] = 0x42;
  u64 cont = bridge::continuous_read_epoch, dyn = bridge::dynamic_progress_epoch;
  EXPECT_EQ(bridge_bus_read(&g_cpu, 0x7E0100), 0x42);
  EXPECT_EQ(bridge_bus_read(&g_cpu, 0x7E0100), 0x42);
  EXPECT_EQ(bridge::continuous_read_epoch - cont, 2u);
  EXPECT_LE(bridge::dynamic_progress_epoch - dyn, 1u);
  u64 dyn2 = bridge::dynamic_progress_epoch;
  g_ram[0x0100] = 0x43;
  bridge_bus_read(&g_cpu, 0x7E0100);
  EXPECT_EQ(bridge::dynamic_progress_epoch - dyn2, 1u);
}

TEST_F(BridgeBusTest, RomReadsChangeNoEpoch) {
  u64 cont = bridge::continuous_read_epoch, dyn = bridge::dynamic_progress_epoch;
  u64 vol = bridge::volatile_read_epoch;
  bridge_bus_read(&g_cpu, 0x008000);
  bridge_bus_read(&g_cpu, 0xC08000);
  EXPECT_EQ(bridge::continuous_read_epoch, cont);
  EXPECT_EQ(bridge::dynamic_progress_epoch, dyn);
  EXPECT_EQ(bridge::volatile_read_epoch, vol);
}

TEST_F(BridgeBusTest, WordAccessesOutsideTheRegisterWindowAreRefused) {
  u16 v;
  EXPECT_FALSE(bridge_bus_read_word(&g_cpu, 0x001FFF, 0x002000, &v));
  EXPECT_FALSE(bridge_bus_read_word(&g_cpu, 0x7E2000, 0x7E2001, &v));
  EXPECT_FALSE(bridge_bus_read_word(&g_cpu, 0x002100, 0x002102, &v));
  EXPECT_FALSE(bridge_bus_write_word(&g_cpu, 0x004202, 0x004203, 0x1234, true));
  EXPECT_TRUE(bridge_bus_write_word(&g_cpu, 0x004202, 0x004203, 0x0304, false));
  EXPECT_TRUE(bridge_bus_read_word(&g_cpu, 0x004216, 0x004217, &v));
  EXPECT_EQ(v, 12);  // WRMPYA 4 x WRMPYB 3
}

TEST_F(BridgeBusTest, SampleMasterIsTheStartOfTheAccessInProgress) {
  u64 m = g_cpu.master_cycles;
  EXPECT_EQ(interp_bridge_bus_sample_master(&g_cpu, 0x002140), m);
  bridge::bus_timing_active = 1;
  bridge::bus_master = 0;
  bridge::bus_cycles = 0;
  bridge_bus_read(&g_cpu, 0x008000);  // opcode byte: 8 clocks
  bridge_bus_read(&g_cpu, 0x008001);
  bridge_bus_read(&g_cpu, 0x008002);
  // STA $2140: the write's own 6 clocks are the access in progress.
  bridge::bus_master += 6;
  EXPECT_EQ(interp_bridge_bus_sample_master(&g_cpu, 0x002140), m + 24);
  EXPECT_EQ(interp_bridge_bus_master(&g_cpu), m + 30);
  bridge::bus_timing_active = 0;
  bridge::bus_master = 0;
}

// Interpreted code run from the start of line 10 of a synthetic image, with
// the refresh period anchored there, so that no refresh falls inside it.
class BridgeBusTimingTest : public ::testing::Test {
 protected:
  void load_at_line_start(const std::vector<u8> &image) {
    bridge_machine_load(image);
    g_cpu.D = 0;
    g_cpu.DB = 0;
    snes_sync_master_clock(g_snes, g_cpu.master_cycles);
    g_cpu.master_cycles += snes_master_clocks_until_line(g_snes, 10);
    snes_sync_master_clock(g_snes, g_cpu.master_cycles);
    snes_refresh_state_set(0, g_cpu.master_cycles);
    start_ = g_cpu.master_cycles;
  }
  void TearDown() override { cpu_select_interpreted_program(); }
  u64 start_ = 0;
};

// Latches the H/V counters once by a WRIO ($4201) bit 7 falling edge and once
// by an SLHV ($2137) read, and keeps each latch's H and V (low, high, low,
// high) at $00-$03 and $04-$07. Its reset code starts it at the end of an
// H-blank, so that on a whole console too both latches land on one line with
// no refresh between them.
std::vector<u8> counter_latch_probe() {
  RomBuilder b(RomMap::LoRom, 0x8000);
  b.bytes(0x008000, {0x78, 0x18, 0xFB, 0xE2, 0x30,  // SEI; CLC; XCE; SEP #$30
                     0x2C, 0x12, 0x42, 0x50, 0xFB,  // BIT $4212; BVC (wait for H-blank)
                     0x2C, 0x12, 0x42, 0x70, 0xFB,  // BIT $4212; BVS (wait for its end)
                     0x20, 0x00, 0x81,              // JSR $8100
                     0x80, 0xFE});                  // BRA *
  b.bytes(0x008100, {0xA9, 0x80, 0x8D, 0x01, 0x42,  // LDA #$80; STA $4201
                     0xAD, 0x3F, 0x21,              // LDA $213F (resets the read flip-flops)
                     0x9C, 0x01, 0x42,              // STZ $4201: latch on bit 7 falling
                     0xAD, 0x3C, 0x21, 0x85, 0x00,  // LDA $213C; STA $00
                     0xAD, 0x3C, 0x21, 0x85, 0x01,  // LDA $213C; STA $01
                     0xAD, 0x3D, 0x21, 0x85, 0x02,  // LDA $213D; STA $02
                     0xAD, 0x3D, 0x21, 0x85, 0x03,  // LDA $213D; STA $03
                     0xA9, 0x80, 0x8D, 0x01, 0x42,  // LDA #$80; STA $4201
                     0xAD, 0x3F, 0x21,              // LDA $213F
                     0xAD, 0x37, 0x21,              // LDA $2137: latch by the read
                     0xAD, 0x3C, 0x21, 0x85, 0x04,  // LDA $213C; STA $04
                     0xAD, 0x3C, 0x21, 0x85, 0x05,  // LDA $213C; STA $05
                     0xAD, 0x3D, 0x21, 0x85, 0x06,  // LDA $213D; STA $06
                     0xAD, 0x3D, 0x21, 0x85, 0x07,  // LDA $213D; STA $07
                     0x60});                        // RTS
  return b.build();
}

// A counter port's two reads: bit 8 is bit 0 of the second.
int latched(u16 at) {
  return g_ram[at] | (g_ram[at + 1] & 1) << 8;
}

TEST_F(BridgeBusTimingTest, WriteTakesEffectAtItsOwnAccessTime) {
  load_at_line_start(counter_latch_probe());
  ASSERT_EQ(interp_bridge_run(&g_cpu, 0x008100), 1u);
  EXPECT_EQ(latched(2), 10);
  EXPECT_EQ(latched(6), 10);
  // 80 dots is what the hardware reference gives for this image (the
  // accuracy profile of the reference emulator run from its reset code). A
  // write that took effect at the start of its instruction latched 6 dots
  // early (86 apart).
  EXPECT_EQ(latched(4) - latched(0), 80);
}

// A one-byte DMA (28 clocks) started by an interpreted STA $00420B, whose
// write comes 32 clocks into the instruction: the stall runs from the write
// on, and the beam ends where the clock does.
TEST_F(BridgeBusTimingTest, DmaStartedByAnInterpretedWriteKeepsTheBeamWithTheClock) {
  RomBuilder b(RomMap::LoRom, 0x8000);
  b.bytes(0x008000, {0xA9, 0x01, 0x8F, 0x0B, 0x42, 0x00, 0x60});  // LDA #1; STA $00420B; RTS
  load_at_line_start(b.build());
  const u8 channel[] = {0x00, 0x18, 0x00, 0x80, 0x00, 0x01, 0x00};  // $00:8000 to $2118, 1 byte
  for (u16 i = 0; i < sizeof channel; i++) WriteReg(u16(0x4300 + i), channel[i]);
  ASSERT_EQ(interp_bridge_run(&g_cpu, 0x008000), 1u);
  snes_sync_master_clock(g_snes, g_cpu.master_cycles);
  EXPECT_EQ(g_snes->vpos, 10);
  EXPECT_EQ(g_snes->hpos, g_cpu.master_cycles - start_);
}

}  // namespace
