// General DMA transfer patterns and HDMA start and line step.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/common_cpu_infra.h"
#include "core/dma.h"
#include "tests/core/machine_fixture.h"

using namespace twk_test;

namespace {

// Every B-bus write to $2140-$217F lands here (the observer consumes it).
std::vector<std::pair<u16, u8>> g_writes;
int record(u16 adr, u8 value) {
  g_writes.push_back({adr, value});
  return 1;
}

class DmaTest : public MachineTest {
 protected:
  void SetUp() override {
    load(lorom_image());
    g_writes.clear();
    RtlAddApuPortObserver(record);
  }
  void TearDown() override { RtlRemoveApuPortObserver(record); }

  void setup_channel(int c, u8 control, u8 b_adr, u32 src, u16 size) {
    const u16 base = u16(0x4300 + c * 16);
    WriteReg(base + 0, control);
    WriteReg(base + 1, b_adr);
    WriteReg(base + 2, u8(src));
    WriteReg(base + 3, u8(src >> 8));
    WriteReg(base + 4, u8(src >> 16));
    WriteReg(base + 5, u8(size));
    WriteReg(base + 6, u8(size >> 8));
  }
};

TEST_F(DmaTest, TransferPatternsModes0To7) {
  const u8 expect_offsets[8][8] = {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 0, 1, 0, 1},
                                   {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 0, 1, 1},
                                   {0, 1, 2, 3, 0, 1, 2, 3}, {0, 1, 0, 1, 0, 1, 0, 1},
                                   {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 0, 1, 1}};
  for (int i = 0; i < 8; i++) g_ram[0x100 + i] = u8(0xA0 + i);
  for (u8 mode = 0; mode < 8; mode++) {
    SCOPED_TRACE(testing::Message() << "mode " << int(mode));
    g_writes.clear();
    setup_channel(2, mode, 0x40, 0x7E0100, 8);
    WriteReg(0x420B, 0x04);
    ASSERT_EQ(g_writes.size(), 8u);
    for (int i = 0; i < 8; i++) {
      EXPECT_EQ(g_writes[i].first, 0x2140 + expect_offsets[mode][i]);
      EXPECT_EQ(g_writes[i].second, 0xA0 + i);
    }
    EXPECT_EQ(snes->dma->channels[2].size, 0);
    EXPECT_EQ(snes->dma->channels[2].aAdr, 0x0108);
    EXPECT_EQ(snes->dma->channels[2].dmaPending, 0);
  }
}

TEST_F(DmaTest, FixedDecrementAndChannelOrder) {
  for (int i = 0; i < 4; i++) g_ram[0x200 + i] = u8(0x10 + i);
  setup_channel(5, 0x08, 0x40, 0x7E0201, 3);  // fixed
  setup_channel(1, 0x10, 0x41, 0x7E0203, 3);  // decrement
  WriteReg(0x420B, 0x22);
  const std::vector<std::pair<u16, u8>> expect = {{0x2141, 0x13}, {0x2141, 0x12}, {0x2141, 0x11},
                                                  {0x2140, 0x11}, {0x2140, 0x11}, {0x2140, 0x11}};
  EXPECT_EQ(g_writes, expect);
  EXPECT_EQ(snes->dma->channels[1].aAdr, 0x0200);
  EXPECT_EQ(snes->dma->channels[5].aAdr, 0x0201);
}

TEST_F(DmaTest, SizeZeroMovesWholeBank) {
  // Bank $7F -> WRAM port at $7E:0000: 65,536 bytes.
  for (u32 i = 0; i < 0x10000; i++) g_ram[0x10000 + i] = u8(i * 5 + 1);
  WriteReg(0x2181, 0);
  WriteReg(0x2182, 0);
  WriteReg(0x2183, 0);
  setup_channel(0, 0x00, 0x80, 0x7F0000, 0);
  WriteReg(0x420B, 0x01);
  EXPECT_EQ(snes->wram_port_addr, 0x10000u);
  EXPECT_EQ(g_ram[0], 1);
  EXPECT_EQ(g_ram[0xFFFF], u8(0xFFFF * 5 + 1));
  EXPECT_EQ(snes->dma->channels[0].aAdr, 0x0000);  // wrapped within the bank
}

TEST_F(DmaTest, BAddressWrapsAndBToA) {
  setup_channel(0, 0x01, 0xFF, 0x7E0300, 2);
  g_ram[0x300] = 0x11;
  g_ram[0x301] = 0x0F;
  WriteReg(0x420B, 0x01);
  EXPECT_EQ(snes->ppu->inidisp, 0x0F);  // the second byte went to $2100
  // B -> A from the APU ports into work RAM.
  fake_apu_set_out_ports(snes->apu, 0xC1, 0xC2, 0xC3, 0xC4);
  setup_channel(3, 0x84, 0x40, 0x7E0400, 4);
  WriteReg(0x420B, 0x08);
  EXPECT_EQ(g_ram[0x400], 0xC1);
  EXPECT_EQ(g_ram[0x403], 0xC4);
}

TEST_F(DmaTest, VramDmaMode1) {
  for (int i = 0; i < 8; i++) g_ram[0x500 + i] = u8(i + 1);
  WriteReg(0x2115, 0x80);
  WriteReg(0x2116, 0x00);
  WriteReg(0x2117, 0x20);
  setup_channel(0, 0x01, 0x18, 0x7E0500, 8);
  WriteReg(0x420B, 0x01);
  EXPECT_EQ(snes->ppu->vram[0x2000], 0x0201);
  EXPECT_EQ(snes->ppu->vram[0x2003], 0x0807);
  EXPECT_EQ(snes->ppu->vram_addr, 0x2004);
}

TEST_F(DmaTest, RegistersReadBack) {
  WriteReg(0x4320, 0xE5);
  EXPECT_EQ(ReadRegOpenBus(0x4320, 0), 0xE5);
  EXPECT_EQ(snes->dma->channels[2].mode, 5);
  EXPECT_EQ(snes->dma->channels[2].spareBit, 1);
  WriteReg(0x432B, 0x5A);
  EXPECT_EQ(ReadRegOpenBus(0x432F, 0), 0x5A);
  WriteReg(0x432C, 0x77);
  EXPECT_EQ(ReadRegOpenBus(0x432C, 0x33), 0x00);
  dma_reset(snes->dma);
  EXPECT_EQ(ReadRegOpenBus(0x4300, 0), 0xFF);
  EXPECT_EQ(snes->dma->channels[0].size, 0xFFFF);
}

// The A bus of a transfer does not reach the B bus or the CPU registers: a
// transfer that points at MDMAEN, at its own registers or at a B-bus port is
// a transfer to nowhere (writes) or from open bus (reads), as on the console.
TEST_F(DmaTest, ABusDoesNotReachRegisters) {
  struct Case {
    const char *name;
    u32 a_adr;
  } cases[] = {{"MDMAEN", 0x00420B},
               {"its own byte count", 0x004305},
               {"HDMAEN in bank $80", 0x80420C},
               {"a DMA register", 0x004312},
               {"a B-bus port", 0x002180},
               {"a joypad port", 0x004016}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(dma_a_bus_reaches(c.a_adr));
    // B -> A: the APU ports go nowhere, four bytes and done.
    fake_apu_set_out_ports(snes->apu, 0xFF, 0xFF, 0xFF, 0xFF);
    WriteReg(0x4312, 0x33);
    setup_channel(0, 0x88, 0x40, c.a_adr, 4);  // B -> A, fixed A address
    WriteReg(0x420B, 0x01);
    EXPECT_EQ(snes->dma->channels[0].size, 0);
    EXPECT_EQ(snes->dma->channels[0].dmaPending, 0);
    EXPECT_EQ(snes->dma->running, 0);
    EXPECT_EQ(snes->dma->channels[1].aAdr & 0xFF, 0x33);  // $4312 kept its value
    // A -> B reads open bus, never the register (no WRAM port step).
    g_writes.clear();
    WriteReg(0x2181, 0x10);
    WriteReg(0x2182, 0x00);
    WriteReg(0x2183, 0x00);
    g_cpu.open_bus = 0x5C;
    setup_channel(0, 0x00, 0x40, c.a_adr, 2);
    WriteReg(0x420B, 0x01);
    ASSERT_EQ(g_writes.size(), 2u);
    EXPECT_EQ(g_writes[0].second, 0x5C);
    EXPECT_EQ(snes->wram_port_addr, 0x10u);
  }
  EXPECT_TRUE(dma_a_bus_reaches(0x7E0000));
  EXPECT_TRUE(dma_a_bus_reaches(0x40420B));  // banks $40-$7F have no registers
  EXPECT_TRUE(dma_a_bus_reaches(0x002000));
  EXPECT_TRUE(dma_a_bus_reaches(0x004220));
}

// HDMA tables in work RAM at $7E:1000.
class HdmaTest : public DmaTest {
 protected:
  void table(u16 at, std::initializer_list<u8> bytes) {
    u16 a = at;
    for (u8 b : bytes) g_ram[a++] = b;
  }
  u32 line() { return dma_doHdmaCounted(snes->dma); }
};

TEST_F(HdmaTest, DirectTableRepeatAndSingle) {
  // 2 lines repeat mode (transfer every line), then 3 lines single (transfer
  // once), then the end.
  table(0x1000, {0x82, 0x11, 0x22, 0x03, 0x33, 0x00});
  setup_channel(0, 0x00, 0x40, 0x7E1000, 0);
  WriteReg(0x420C, 0x01);
  EXPECT_EQ(dma_initHdmaCounted(snes->dma), 18u + 8u);
  std::vector<u32> costs;
  for (int i = 0; i < 6; i++) costs.push_back(line());
  const std::vector<std::pair<u16, u8>> expect = {{0x2140, 0x11}, {0x2140, 0x22}, {0x2140, 0x33}};
  EXPECT_EQ(g_writes, expect);
  const std::vector<u32> expect_costs = {34, 34, 34, 26, 26, 0};
  EXPECT_EQ(costs, expect_costs);
  EXPECT_EQ(snes->dma->channels[0].tableEnded, 1);
}

TEST_F(HdmaTest, FirstByteZeroEndsUntilNextFrame) {
  table(0x1000, {0x00, 0x55});
  setup_channel(0, 0x00, 0x40, 0x7E1000, 0);
  WriteReg(0x420C, 0x01);
  dma_initHdma(snes->dma);
  EXPECT_EQ(line(), 0u);
  EXPECT_TRUE(g_writes.empty());
  table(0x1000, {0x01, 0x66, 0x00});
  dma_initHdma(snes->dma);  // next frame start
  line();
  ASSERT_EQ(g_writes.size(), 1u);
  EXPECT_EQ(g_writes[0].second, 0x66);
}

TEST_F(HdmaTest, IndirectMode1) {
  table(0x1000, {0x81, 0x00, 0x20, 0x00});  // 1 line, data at $7E:2000
  table(0x2000, {0xAA, 0xBB});
  setup_channel(1, 0x41, 0x40, 0x7E1000, 0);
  WriteReg(0x4317, 0x7E);
  WriteReg(0x420C, 0x02);
  EXPECT_EQ(dma_initHdmaCounted(snes->dma), 18u + 8u + 16u);
  EXPECT_EQ(snes->dma->channels[1].size, 0x2000);
  line();
  const std::vector<std::pair<u16, u8>> expect = {{0x2140, 0xAA}, {0x2141, 0xBB}};
  EXPECT_EQ(g_writes, expect);
  EXPECT_EQ(snes->dma->channels[1].tableEnded, 1);
}

TEST_F(HdmaTest, EnableMidFrameLoadsOnNextLine) {
  table(0x1000, {0x81, 0x44, 0x00});
  setup_channel(0, 0x00, 0x40, 0x7E1000, 0);
  WriteReg(0x420C, 0x01);
  EXPECT_EQ(snes->dma->hdma_pending_init, 0x01);
  EXPECT_EQ(line(), 18u + 8u);  // loads the entry, no transfer this line
  EXPECT_TRUE(g_writes.empty());
  line();
  ASSERT_EQ(g_writes.size(), 1u);
  // Rewriting HDMAEN with the channel on does not restart its table.
  WriteReg(0x420C, 0x01);
  EXPECT_EQ(snes->dma->hdma_pending_init, 0x00);
  WriteReg(0x420C, 0x00);
  WriteReg(0x420C, 0x01);
  EXPECT_EQ(snes->dma->hdma_pending_init, 0x01);
}

TEST_F(HdmaTest, BeamRunsHdmaEveryVisibleLine) {
  table(0x1000, {0xFF, 0x01});  // 127 lines repeat: every line transfers ...
  for (int i = 0; i < 127; i++) g_ram[0x1001 + i] = u8(i);
  g_ram[0x1001 + 127] = 0xFF;  // ... then another 127, enough for 225 lines
  for (int i = 0; i < 127; i++) g_ram[0x1001 + 128 + i] = u8(0x80 + i);
  g_ram[0x1001 + 128 + 127] = 0;
  setup_channel(0, 0x00, 0x40, 0x7E1000, 0);
  WriteReg(0x420C, 0x01);
  snes->hdma_off_beam = 0;
  snes->vpos = 261;
  snes->hpos = 0;
  snes->master_clock = 0;
  g_writes.clear();
  snes_sync_master_clock(snes, 1364 + 262 * 1364);  // through a frame start and a whole frame
  EXPECT_EQ(g_writes.size(), 225u);
  EXPECT_EQ(g_writes[0].second, 0);
  EXPECT_EQ(g_writes[127].second, 0x80);
  snes->hdma_off_beam = 1;
}

class DmaHelpers : public FakeApuTest {};

TEST_F(DmaHelpers, MasterEstimateAndOffmap) {
  Dma *d = dma_init(nullptr);
  dma_reset(d);
  EXPECT_EQ(dma_hdmaMasterEstimate(d), 0u);
  d->channels[0].hdmaActive = 1;
  d->channels[0].mode = 1;
  d->channels[0].indirect = 1;
  EXPECT_EQ(dma_hdmaMasterEstimate(d), 224u * (8 + 16 + 16) + 4160);
  EXPECT_TRUE(dma_source_is_offmap(CART_LOROM, 0, 0x80, 0x1000));
  EXPECT_FALSE(dma_source_is_offmap(CART_LOROM, 1, 0x80, 0x1000));
  EXPECT_FALSE(dma_source_is_offmap(CART_HIROM, 0, 0x80, 0x1000));
  EXPECT_FALSE(dma_source_is_offmap(CART_LOROM, 0, 0x80, 0x8000));
  dma_free(d);
}

}  // namespace
