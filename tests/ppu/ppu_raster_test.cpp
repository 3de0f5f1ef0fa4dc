// Raster recorder: recording, field switch, replay in front of the line job,
// the "PPSR" blob and the rollback residue; the register write log ring.
#include <gtest/gtest.h>

#include <vector>

#include "base/machine_clock.h"
#include "ppu/ppu_raster.h"
#include "ppu/ppu_wlog.h"
#include "ppu_fixture.h"

namespace {

// The recorder and the log are process-wide: every test starts them afresh.
struct RasterTest : ::testing::Test {
  PpuPtr holder = make_ppu();
  Ppu *ppu = holder.get();
  void SetUp() override {
    ppu_rasterReset();
    ppu_wlog_clear();
    g_ppu = ppu;
    snes_frame_counter = 0;
    g_ppu_wlog_src = 0;
  }
  void TearDown() override {
    ppu_rasterReset();
    g_ppu = nullptr;
  }
  // A guest write at beam line `line`, as ppu_write's recorder step sees it.
  void guest_write(u8 reg, u8 value, u16 line) {
    ppu_rasterRecord((u16)(0x2100 + reg), line, value);
    ppu_write(ppu, reg, value);
  }
};

TEST_F(RasterTest, RotatedLines) {
  EXPECT_EQ(ppu_raster_rotate_line(225), 0);
  EXPECT_EQ(ppu_raster_rotate_line(224), 261);
  EXPECT_EQ(ppu_raster_rotate_line(0), 37);
  EXPECT_EQ(ppu_raster_rotate_line(261), 36);
}

TEST_F(RasterTest, RecordedRegisters) {
  for (u16 a : {0x2104, 0x2115, 0x2116, 0x2117, 0x2118, 0x2119, 0x2121, 0x2122, 0x2134, 0x4200})
    EXPECT_FALSE(ppu_raster_records(a)) << std::hex << a;
  for (u16 a : {0x2100, 0x2102, 0x2105, 0x210D, 0x2126, 0x2132, 0x2133, 0x420C})
    EXPECT_TRUE(ppu_raster_records(a)) << std::hex << a;
}

TEST_F(RasterTest, ReplayAppliesWritesFromTheFollowingLine) {
  ppu->bgmode = 1;
  ppu_rasterBegin(ppu);
  guest_write(0x05, 3, 100);  // BGMODE 3 during line 100
  guest_write(0x02, 0x40, 50);
  ppu_rasterFieldBoundary();
  EXPECT_EQ(ppu->bgmode, 3);  // live registers hold the last write
  ppu->oam_addr = 0x11;
  ppu_rasterRenderBegin(ppu);
  EXPECT_EQ(ppu->bgmode, 1);  // the field's start state
  std::vector<u8> modes;
  for (int line = 1; line <= 224; line++) {
    ppu_rasterApplyLine(ppu, line - 1);
    modes.push_back(ppu->bgmode);
  }
  // modes[i] is the state line i + 1 is drawn with: the write made during
  // line 100 takes effect from line 101.
  EXPECT_EQ(modes[99], 1);
  EXPECT_EQ(modes[100], 3);
  ppu_rasterRenderEnd(ppu);
  EXPECT_EQ(ppu->bgmode, 3);
  EXPECT_EQ(ppu->oam_addr, 0x11);  // the live OAM address comes back
}

TEST_F(RasterTest, BeforeAnyBoundaryTheCurrentFieldIsReplayed) {
  ppu_rasterBegin(ppu);
  guest_write(0x2C, 0x11, 10);
  ppu->tm = 0;
  ppu_rasterRenderBegin(ppu);
  for (int line = 0; line < 11; line++) ppu_rasterApplyLine(ppu, line);
  EXPECT_EQ(ppu->tm, 0x11);
  ppu_rasterRenderEnd(ppu);
}

TEST_F(RasterTest, ReplayIsLoggedAsSourceThreeAndNotRecordedAgain) {
  ppu_rasterBegin(ppu);
  guest_write(0x2C, 0x05, 10);
  ppu_rasterFieldBoundary();
  ppu_rasterRenderBegin(ppu);
  for (int line = 0; line < 224; line++) ppu_rasterApplyLine(ppu, line);
  ppu_rasterRenderEnd(ppu);
  std::vector<PpuWriteLogEntry> out(16);
  const i32 n = ppu_wlog_collect(0, out.data(), 16, nullptr);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(out[0].source, 0);
  EXPECT_EQ(out[1].source, 3);
  u8 blob[PPU_RASTER_SNAPSHOT_BYTES];
  ASSERT_TRUE(ppu_rasterSnapshotCapture(blob));
  // The field being recorded now holds nothing from the replay.
  const u8 *cur = blob + 20 + 1 * PPU_RASTER_FIELD_BYTES;
  EXPECT_EQ(cur[68], 0);
}

TEST_F(RasterTest, FullFieldDropsFurtherWrites) {
  ppu_rasterBegin(ppu);
  for (int i = 0; i < 4097; i++) ppu_rasterRecord(0x2100, (u16)(i % 262), (u8)i);
  u8 blob[PPU_RASTER_SNAPSHOT_BYTES];
  ASSERT_TRUE(ppu_rasterSnapshotCapture(blob));
  const u8 *f0 = blob + 20;
  EXPECT_EQ(f0[68] | f0[69] << 8, 4096);
  EXPECT_EQ(f0[72], 1);
}

TEST_F(RasterTest, SnapshotRoundTrip) {
  ppu->inidisp = 0x0F;
  ppu->scroll_latch = 0x12;
  g_korvane_last_hdmaen = 0x40;
  ppu_rasterBegin(ppu);
  for (int i = 0; i < 300; i++) ppu_rasterRecord((u16)(0x210D + (i % 4)), 230, (u8)i);
  ppu_rasterRecord(0x420C, 5, 0x81);
  ppu_rasterFieldBoundary();
  ppu_rasterRecord(0x2100, 3, 0x80);
  u8 a[PPU_RASTER_SNAPSHOT_BYTES], b[PPU_RASTER_SNAPSHOT_BYTES];
  ASSERT_TRUE(ppu_rasterSnapshotCapture(a));
  EXPECT_EQ(memcmp(a, "PPSR", 4), 0);
  EXPECT_EQ(a[4], 1);
  EXPECT_EQ(a[8], 1);   // armed
  EXPECT_EQ(a[12], 1);  // current field
  EXPECT_EQ(a[16], 1);  // have completed
  EXPECT_EQ(a[20 + 64], 0x12);
  EXPECT_EQ(a[20 + 67], 0x40);
  ASSERT_TRUE(ppu_rasterSnapshotValidate(a));
  ppu_rasterReset();
  ppu_rasterSnapshotRestore(a);
  ASSERT_TRUE(ppu_rasterSnapshotCapture(b));
  EXPECT_EQ(memcmp(a, b, sizeof(a)), 0);
  // The restored completed field replays the HDMAEN entry.
  ppu_rasterRenderBegin(ppu);
  for (int line = 0; line <= 5; line++) ppu_rasterApplyLine(ppu, line);
  u8 hdmaen = 0;
  EXPECT_TRUE(ppu_rasterTakeHdmaen(&hdmaen));
  EXPECT_EQ(hdmaen, 0x81);
  EXPECT_FALSE(ppu_rasterTakeHdmaen(&hdmaen));
  EXPECT_FALSE(ppu_rasterSnapshotCapture(b));  // refused while rendering
  ppu_rasterRenderEnd(ppu);
}

TEST_F(RasterTest, InvalidBlobsAreRefused) {
  ppu_rasterBegin(ppu);
  ppu_rasterRecord(0x2105, 10, 1);
  u8 good[PPU_RASTER_SNAPSHOT_BYTES];
  ASSERT_TRUE(ppu_rasterSnapshotCapture(good));
  auto refused = [&](auto edit) {
    std::vector<u8> blob(good, good + sizeof(good));
    edit(blob.data());
    return !ppu_rasterSnapshotValidate(blob.data());
  };
  EXPECT_TRUE(refused([](u8 *p) { p[0] = 'X'; }));
  EXPECT_TRUE(refused([](u8 *p) { p[4] = 2; }));
  EXPECT_TRUE(refused([](u8 *p) {
    p[8] = 0;
    p[16] = 1;
  }));  // completed but not armed
  EXPECT_TRUE(refused([](u8 *p) {
    p[20 + 68] = 0x01;
    p[20 + 69] = 0x10;
    p[20 + 70] = 0;
  }));
  EXPECT_TRUE(refused([](u8 *p) {
    p[20 + 76] = 0x06;
    p[20 + 77] = 0x01;
  }));                                                     // line 262
  EXPECT_TRUE(refused([](u8 *p) { p[20 + 78] = 0x18; }));  // $2118 is not recorded
  EXPECT_FALSE(ppu_rasterSnapshotValidate(nullptr));
  std::vector<u8> bad(good, good + sizeof(good));
  bad[8] = 0;
  bad[16] = 1;
  ppu_rasterSnapshotRestore(bad.data());  // leaves the recorder unchanged
  u8 after[PPU_RASTER_SNAPSHOT_BYTES];
  ASSERT_TRUE(ppu_rasterSnapshotCapture(after));
  EXPECT_EQ(memcmp(good, after, sizeof(good)), 0);
}

TEST_F(RasterTest, RollbackResidueRoundTrip) {
  ppu->oam_addr = 0x33;
  ppu->oam_high = 1;
  ppu->oam_second = 1;
  ppu->oam_low = 0x44;
  ppu->history_line = 17;
  for (int i = 0; i < 128; i++) {
    ppu->history_x[i] = (i16)(i * 3 - 100);
    ppu->history_sig[i] = (u32)i * 0x01010101u;
    ppu->history_hold[i] = (u8)(i & 3);
  }
  ppu->history_seen[3] = 0x5A;
  u8 rec[PPU_RB_RESIDUE_BYTES];
  memset(rec, 0xEE, sizeof(rec));
  ppu_rb_residue_get(ppu, rec);
  EXPECT_EQ(rec[0], 0x33);
  EXPECT_EQ(rec[262], 0xEE);  // bytes 262-263 are not written
  EXPECT_EQ(rec[776 + 3], 0x5A);
  rec[1] = 7;
  PpuPtr other = make_ppu();
  ppu_rb_residue_set(other.get(), rec);
  EXPECT_EQ(other->oam_high, 1);
  EXPECT_EQ(other->history_line, 17);
  EXPECT_EQ(memcmp(other->history_x, ppu->history_x, sizeof(ppu->history_x)), 0);
  EXPECT_EQ(memcmp(other->history_sig, ppu->history_sig, sizeof(ppu->history_sig)), 0);
  EXPECT_EQ(memcmp(other->history_hold, ppu->history_hold, sizeof(ppu->history_hold)), 0);
  ppu_rb_residue_get(nullptr, rec);
  ppu_rb_residue_set(other.get(), nullptr);
}

TEST_F(RasterTest, WriteLogLinesAndFrames) {
  snes_frame_counter = 5;
  ppu_wlog_note_reg(0x2100, 1);  // before any line job of this frame: line 0
  ppu_runLine(ppu, 0);           // announces line 1 for frame 5 (no output bound: state only)
  ppu_wlog_note_reg(0x2105, 2);
  ppu_wlog_announce_line(226, 5);
  ppu_wlog_note_reg(0x2106, 3);  // vertical blank after frame 5
  snes_frame_counter = 6;
  ppu_wlog_announce_line(10, 6);
  ppu_wlog_note_reg(0x210D, 4);
  PpuWriteLogEntry out[8];
  u32 lost = 9;
  i32 n = ppu_wlog_collect(6, out, 8, &lost);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(lost, 0u);
  EXPECT_EQ(out[0].address, 0x2106);
  EXPECT_EQ(out[0].frame, 6);
  EXPECT_EQ(out[0].line, -1);
  EXPECT_EQ(out[1].line, 10);
  n = ppu_wlog_collect(5, out, 8, nullptr);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(out[0].line, 0);
  EXPECT_EQ(out[1].line, 1);
  u32 frame;
  i16 line;
  EXPECT_EQ(ppu_wlog_position(&frame, &line), 6u);
  EXPECT_EQ(line, 10);
}

TEST_F(RasterTest, WriteLogRingOverwritesOldest) {
  snes_frame_counter = 1;
  ppu_wlog_note_reg(0x2100, 0xAA);
  snes_frame_counter = 2;
  for (u32 i = 0; i < PPU_WLOG_CAPACITY; i++) ppu_wlog_note_reg(0x2101, (u8)i);
  std::vector<PpuWriteLogEntry> out(PPU_WLOG_CAPACITY);
  u32 lost = 0;
  EXPECT_EQ(ppu_wlog_collect(1, out.data(), (i32)out.size(), &lost), 0);  // first entry gone
  EXPECT_EQ(lost, 1u);
  EXPECT_EQ(ppu_wlog_collect(2, out.data(), 100, &lost), 100);
  EXPECT_EQ(lost, 1u);
  EXPECT_EQ(out[0].value, 0);
}

TEST_F(RasterTest, DataPortsAreNotLogged) {
  for (u8 r : {0x04, 0x18, 0x19, 0x22}) EXPECT_FALSE(ppu_wlog_logs_register(r));
  for (u8 r : {0x15, 0x16, 0x17, 0x21, 0x33}) EXPECT_TRUE(ppu_wlog_logs_register(r));
  EXPECT_FALSE(ppu_wlog_logs_register(0x34));
}

TEST_F(RasterTest, DrawFrameReplaysAndRendersAllLines) {
  Frame f;
  bind(ppu, f);
  PpuSetExtraSpace(ppu, 0);
  for (int i = 0; i < 256; i++) ppu->cgram[i] = (u16)i;
  ppu->inidisp = 0x0F;
  ppu_rasterBegin(ppu);
  // CGRAM entry 0 colour 0 on the first half, then forced blank from line 112.
  guest_write(0x00, 0x8F, 111);
  ppu_rasterFieldBoundary();
  ppu_write(ppu, 0x00, 0x0F);
  ppu_drawFrame(ppu);
  EXPECT_EQ(f.at(0, 10, 1), 0u);  // cgram[0] = 0: black either way
  // A palette set outside the port is part of the next field's start state.
  ppu->cgram[0] = bgr(4, 4, 4);
  ppu_rasterFieldBoundary();
  guest_write(0x00, 0x8F, 111);
  ppu_rasterFieldBoundary();
  ppu_write(ppu, 0x00, 0x0F);
  ppu_drawFrame(ppu);
  EXPECT_EQ(f.at(0, 10, 111), rgb_out(bgr(4, 4, 4)));
  EXPECT_EQ(f.at(0, 10, 112), 0u);  // written during line 111, effective from line 112
  EXPECT_EQ(ppu->inidisp, 0x0F);    // live registers restored
}

// Palette stores through the port take effect from the line after the one
// they were made on, and the live palette is put back after the draw.
TEST_F(RasterTest, PaletteStoresReplayPerLine) {
  Frame f;
  bind(ppu, f);
  PpuSetExtraSpace(ppu, 0);
  ppu->inidisp = 0x0F;
  ppu_rasterBegin(ppu);
  auto store = [&](u8 index, u16 colour, u16 line) {
    ppu_rasterRecordCgram(index, colour, line);
    ppu->cgram[index] = colour;
  };
  store(0, bgr(3, 0, 0), 240);  // vertical blank: from line 1
  store(0, bgr(0, 5, 0), 60);
  store(0, bgr(0, 0, 7), 150);
  ppu_rasterFieldBoundary();
  ppu->cgram[0] = bgr(9, 9, 9);  // live palette after the frame
  ppu_drawFrame(ppu);
  EXPECT_EQ(f.at(0, 10, 1), rgb_out(bgr(3, 0, 0)));
  EXPECT_EQ(f.at(0, 10, 60), rgb_out(bgr(3, 0, 0)));
  EXPECT_EQ(f.at(0, 10, 61), rgb_out(bgr(0, 5, 0)));
  EXPECT_EQ(f.at(0, 10, 151), rgb_out(bgr(0, 0, 7)));
  EXPECT_EQ(f.at(0, 10, 224), rgb_out(bgr(0, 0, 7)));
  EXPECT_EQ(ppu->cgram[0], bgr(9, 9, 9));
}

}  // namespace
