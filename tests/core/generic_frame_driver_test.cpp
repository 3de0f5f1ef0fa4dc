// The generic frame driver: its hook table, the boot policy, frame length,
// the vertical timer IRQ taken while drawing, and the simple HDMA table
// cases. (Its verdicts on the public CPU and timing ROMs are checked beside
// the beam driver's in rom_verdict_test.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/game_info.h"
#include "core/generic_frame_driver.h"
#include "core/interp_bridge.h"
#include "core/snes.h"
#include "ppu/ppu.h"
#include "ppu/ppu_wlog.h"
#include "tests/support/rom_builder.h"
#include "core/headless_machine.h"

namespace {

void load_generic(const std::vector<u8> &image) {
  std::string error;
  ASSERT_TRUE(
      headless_machine_load_with(image, snes_generic_frame_driver_game_info("test"), &error))
      << error;
}

TEST(GenericFrameDriver, HookTable) {
  const RtlGameInfo *g = snes_generic_frame_driver_game_info("My Variant");
  EXPECT_STREQ(g->name, "My Variant");
  EXPECT_EQ(g->run_one_frame, snes_generic_frame_driver_run_frame);
  EXPECT_EQ(g->draw_ppu_frame, snes_generic_frame_driver_draw_ppu_frame);
  EXPECT_STREQ(g->save_prefix, "save");
  EXPECT_EQ(g->on_variant_start, snes_generic_frame_driver_reset);
  EXPECT_EQ(g->reset, snes_generic_frame_driver_reset);
  EXPECT_EQ(g->save_extra, nullptr);
  EXPECT_EQ(g->snapshot_identity, nullptr);
  EXPECT_EQ(g->post_frame, nullptr);
  EXPECT_STREQ(snes_generic_frame_driver_game_info(nullptr)->name, "My Variant");
  EXPECT_STREQ(snes_generic_frame_driver_game_info("")->name, "My Variant");
  const std::string long_name(70, 'v');
  EXPECT_EQ(std::string(snes_generic_frame_driver_game_info(long_name.c_str())->name),
            long_name.substr(0, 63));
}

TEST(GenericFrameDriver, BootPolicyIsCutToEightPokes) {
  SnesBootPolicy p{};
  p.poke_count = 10;
  p.entry = 0x123456;
  snes_generic_frame_driver_set_boot_policy(&p);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy()->poke_count, 8u);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy()->entry, 0x123456u);
  snes_generic_frame_driver_set_boot_policy(nullptr);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy()->poke_count, 0u);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy()->entry, 0u);
}

// The first frame writes the pokes and starts at the entry address, with no
// NMI; later frames take the NMI at their start.
TEST(GenericFrameDriver, FirstFrameAppliesTheBootPolicy) {
  RomBuilder b(RomMap::LoRom, 0x8000);
  b.bytes(0x008000, {0xA9, 0x01, 0x8D, 0x20, 0x00, 0x80, 0xFE});  // LDA #1; STA $20; BRA *
  // CLC; XCE; SEP #$30; LDA #$80; STA $4200; LDA #2; STA $21; BRA *
  b.bytes(0x008100, {0x18, 0xFB, 0xE2, 0x30, 0xA9, 0x80, 0x8D, 0x00, 0x42, 0xA9, 0x02, 0x8D, 0x21,
                     0x00, 0x80, 0xFE});
  b.bytes(0x008010, {0xEE, 0x22, 0x00, 0x40});  // NMI: INC $22; RTI
  load_generic(b.build());
  SnesBootPolicy p{};
  p.pokes[0] = {0x7E0100, 0x11};
  p.pokes[1] = {0x7F0000, 0x22};
  p.poke_count = 2;
  p.entry = 0x008100;
  snes_generic_frame_driver_set_boot_policy(&p);
  snes_generic_frame_driver_reset();
  testing::internal::CaptureStdout();
  RtlRunFrame(0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[frame-driver] boot policy: 2 poke(s), entry $008100\n"), std::string::npos);
  EXPECT_EQ(g_ram[0x0100], 0x11);
  EXPECT_EQ(g_ram[0x10000], 0x22);
  EXPECT_EQ(g_ram[0x21], 0x02);  // the entry ran
  EXPECT_EQ(g_ram[0x20], 0x00);  // the reset vector's code did not
  EXPECT_EQ(g_ram[0x22], 0x00);  // no NMI on the first frame
  RtlRunFrame(0);
  EXPECT_EQ(g_ram[0x22], 0x01);
  // Frames end where vertical blanking starts (the last instruction may run a
  // few clocks past it): a steady frame is one frame long.
  for (int i = 0; i < 3; i++) {
    const u64 a = g_snes->master_clock - g_snes->hpos;
    RtlRunFrame(0);
    EXPECT_EQ(g_snes->vpos, 225);
    EXPECT_LT(g_snes->hpos, 64);
    const u64 d = g_snes->master_clock - g_snes->hpos - a;
    EXPECT_TRUE(d == 357368 || d == 357364) << d;
  }
  snes_generic_frame_driver_set_boot_policy(nullptr);
  // A console reset restarts at the reset vector.
  RtlReset(1);
  RtlRunFrame(0);
  EXPECT_EQ(g_ram[0x20], 0x01);
}

// A vertical timer IRQ alone is taken while the picture is drawn, in front of
// its line: the handler's forced blank covers the lines from there on.
TEST(GenericFrameDriver, VerticalTimerIrqIsTakenDuringTheDraw) {
  RomBuilder b(RomMap::LoRom, 0x8000);
  b.bytes(0x008000, {0x78, 0x18, 0xFB, 0xE2, 0x30,  // SEI; CLC; XCE; SEP #$30
                     0x9C, 0x21, 0x21,              // STZ $2121
                     0xA9, 0x1F, 0x8D, 0x22, 0x21,  // LDA #$1F; STA $2122 (red backdrop)
                     0x9C, 0x22, 0x21,              // STZ $2122
                     0xA9, 0x64, 0x8D, 0x09, 0x42,  // LDA #100; STA $4209
                     0x9C, 0x0A, 0x42,              // STZ $420A
                     0xA9, 0x20, 0x8D, 0x00, 0x42,  // LDA #$20; STA $4200 (V-IRQ)
                     0xA9, 0x0F, 0x8D, 0x00, 0x21,  // LDA #$0F; STA $2100
                     0x58,                          // CLI
                     0xCB, 0x80, 0xFD});            // loop: WAI; BRA loop
  // IRQ: PHA; LDA $4211; INC $10; LDA #$80; STA $2100; PLA; RTI
  b.irq_vector(0x8100);
  b.bytes(0x008100,
          {0x48, 0xAD, 0x11, 0x42, 0xEE, 0x10, 0x00, 0xA9, 0x80, 0x8D, 0x00, 0x21, 0x68, 0x40});
  load_generic(b.build());
  RtlRunFrame(0);
  EXPECT_EQ(g_ram[0x10], 0);  // the run takes no vertical timer IRQ
  std::vector<u32> px(256 * 224, 0x123456);
  headless_draw_frame(px.data(), 256 * 4, 0);
  EXPECT_EQ(g_ram[0x10], 1);
  EXPECT_EQ(px[(1 - 1) * 256 + 10], 0xFF0000u);
  EXPECT_EQ(px[(99 - 1) * 256 + 10], 0xFF0000u);
  EXPECT_EQ(px[(100 - 1) * 256 + 10], 0u);
  EXPECT_EQ(px[(224 - 1) * 256 + 10], 0u);
  EXPECT_EQ(g_snes->hdma_off_beam, 1);
}

// STP stops the CPU until a reset, also inside the NMI handler: no guest
// code runs and no NMI is taken after it.
TEST(GenericFrameDriver, StpStopsTheCpuUntilAReset) {
  RomBuilder b(RomMap::LoRom, 0x8000);
  // CLC; XCE; SEP #$30; LDA #$80; STA $4200; loop: WAI; INC $30; BRA loop
  b.bytes(0x008000, {0x18, 0xFB, 0xE2, 0x30, 0xA9, 0x80, 0x8D, 0x00, 0x42, 0xCB, 0xEE, 0x30, 0x00,
                     0x80, 0xFA});
  b.bytes(0x008010, {0xEE, 0x31, 0x00, 0xDB});  // NMI: INC $31; STP
  load_generic(b.build());
  for (int i = 0; i < 4; i++) RtlRunFrame(0);
  // A WAI ends this driver's frame; the next frame's run up to the NMI time
  // goes on after it, once.
  EXPECT_EQ(g_ram[0x30], 1);
  EXPECT_EQ(g_ram[0x31], 1);
  RtlReset(1);
  RtlRunFrame(0);
  RtlRunFrame(0);
  EXPECT_EQ(g_ram[0x31], 2);  // a reset starts the program again
}

// --- simple HDMA ---------------------------------------------------------------

struct HdmaCase {
  const char *what;
  u32 table_addr;
  std::vector<u8> table;  // placed at table_addr (ROM or work RAM)
  u8 mode;
  bool indirect;
  u8 ind_bank;
  std::vector<std::pair<u32, std::vector<u8>>> data;  // indirect data in ROM / work RAM
  int lines;
  // Per line: the four window registers after the line (0xEE: untouched).
  std::vector<std::vector<u8>> expect;
};

void place(RomBuilder &b, u32 addr, const std::vector<u8> &bytes, std::vector<u8> &wram_out) {
  const u8 bank = u8(addr >> 16);
  if (bank == 0x7E || bank == 0x7F || (!(bank & 0x40) && (addr & 0xFFFF) < 0x2000)) {
    const u32 off = bank == 0x7F ? 0x10000 + (addr & 0xFFFF) : (addr & 0xFFFF);
    if (wram_out.size() < off + bytes.size()) wram_out.resize(off + bytes.size());
    for (size_t i = 0; i < bytes.size(); i++) wram_out[off + i] = bytes[i];
  } else {
    b.bytes(addr, bytes);
  }
}

TEST(SimpleHdma, TableCases) {
  const u8 E = 0xEE;
  const HdmaCase cases[] = {
      {"counter 0 transfers nothing",
       0x809000,
       {0x00, 0x11},
       0,
       false,
       0,
       {},
       3,
       {{E, E, E, E}, {E, E, E, E}, {E, E, E, E}}},
      {"$83 repeats on three lines",
       0x809000,
       {0x83, 1, 2, 3, 0x00},
       0,
       false,
       0,
       {},
       5,
       {{1, E, E, E}, {2, E, E, E}, {3, E, E, E}, {E, E, E, E}, {E, E, E, E}}},
      {"$03 transfers on the first of three lines",
       0x809000,
       {0x03, 7, 0x01, 9, 0x00},
       0,
       false,
       0,
       {},
       5,
       {{7, E, E, E}, {E, E, E, E}, {E, E, E, E}, {9, E, E, E}, {E, E, E, E}}},
      {"mode 1: two registers",
       0x809000,
       {0x01, 0x10, 0x20, 0x00},
       1,
       false,
       0,
       {},
       1,
       {{0x10, 0x20, E, E}}},
      {"mode 3: each register twice",
       0x809000,
       {0x01, 1, 2, 3, 4, 0x00},
       3,
       false,
       0,
       {},
       1,
       {{2, 4, E, E}}},
      {"mode 4: four registers",
       0x809000,
       {0x01, 1, 2, 3, 4, 0x00},
       4,
       false,
       0,
       {},
       1,
       {{1, 2, 3, 4}}},
      {"indirect, repeat",
       0x809000,
       {0x82, 0x00, 0x03, 0x00},
       0,
       true,
       0x7E,
       {{0x7E0300, {0x31, 0x32}}},
       3,
       {{0x31, E, E, E}, {0x32, E, E, E}, {E, E, E, E}}},
      {"table in work RAM (low mirror)",
       0x000400,
       {0x01, 0x44, 0x00},
       0,
       false,
       0,
       {},
       2,
       {{0x44, E, E, E}, {E, E, E, E}}},
      {"off the end of the ROM image",
       0x83FFFE,
       {0x81, 0x55},
       0,
       false,
       0,
       {},
       3,
       {{0x55, E, E, E}, {E, E, E, E}, {E, E, E, E}}},
      {"indirect data off the end",
       0x809000,
       {0x82, 0xFF, 0xFF, 0x00},
       0,
       true,
       0x83,
       {},
       3,
       {{0x66, E, E, E}, {E, E, E, E}, {E, E, E, E}}},
  };
  for (const HdmaCase &c : cases) {
    RomBuilder b(RomMap::LoRom, 0x20000);
    std::vector<u8> wram;
    place(b, c.table_addr, c.table, wram);
    for (const auto &d : c.data) place(b, d.first, d.second, wram);
    if (std::string(c.what) == "indirect data off the end") b.bytes(0x83FFFF, {0x66});
    load_generic(b.build());
    for (size_t i = 0; i < wram.size(); i++)
      if (wram[i]) g_ram[i] = wram[i];
    DmaChannel ch{};
    ch.hdmaActive = 1;
    ch.aBank = u8(c.table_addr >> 16);
    ch.aAdr = u16(c.table_addr);
    ch.bAdr = 0x26;  // WH0-WH3
    ch.mode = c.mode;
    ch.indirect = c.indirect;
    ch.indBank = c.ind_bank;
    SimpleHdmaChannel st;
    SimpleHdma_Init(&st, &ch);
    ASSERT_NE(st.table, nullptr) << c.what;
    Ppu *ppu = g_snes->ppu;
    for (int line = 0; line < c.lines; line++) {
      for (int i = 0; i < 4; i++) ppu->wh[i] = E;
      SimpleHdma_DoLine(&st);
      EXPECT_EQ(g_ppu_wlog_src, 0);
      for (int i = 0; i < 4; i++)
        EXPECT_EQ(ppu->wh[i], c.expect[size_t(line)][size_t(i)])
            << c.what << " line " << line << " register " << i;
    }
  }
  // A channel whose HDMA flag is clear starts finished.
  DmaChannel off{};
  SimpleHdmaChannel st;
  SimpleHdma_Init(&st, &off);
  EXPECT_EQ(st.table, nullptr);
  SimpleHdma_DoLine(&st);  // nothing to do
}

}  // namespace
