// The interpreter's bus: progress epochs, refused word accesses and the time
// of the access in progress.
#include <gtest/gtest.h>

#include <string>

#include "core/cpu_state.h"
#include "core/interp_bridge.h"
#include "core/interp_bridge_internal.h"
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

}  // namespace
