// The picture unit's registers, ports and latches, and its snapshot chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/state_stream.h"
#include "ppu/ppu.h"

namespace {

struct PpuDeleter {
  void operator()(Ppu *p) const { ppu_free(p); }
};
using PpuPtr = std::unique_ptr<Ppu, PpuDeleter>;

class PpuTest : public ::testing::Test {
 protected:
  PpuPtr ppu{ppu_init()};
  void SetUp() override {
    ASSERT_NE(ppu, nullptr);
    ppu_reset(ppu.get());
  }
  void w(u8 reg, u8 v) { ppu_write(ppu.get(), reg, v); }
  u8 r(u8 reg) { return ppu_read(ppu.get(), reg); }
};

TEST_F(PpuTest, InitAndReset) {
  EXPECT_EQ(ppu->vram_incr, 1);
  EXPECT_EQ(ppu->oam_history_on, 1);
  EXPECT_EQ(ppu->history_line, -1);
  u32 pixels[4];
  PpuBeginDrawing(ppu.get(), pixels, 2048, 9);
  ppu->extra_object_provider = [](Ppu *, int, void *) {};
  ppu->vram[5] = 0x1234;
  ppu->inidisp = 0x8F;
  ppu_reset(ppu.get());
  EXPECT_EQ(ppu->out_pixels, pixels);
  EXPECT_EQ(ppu->out_pitch, 2048u);
  EXPECT_EQ(ppu->render_flags, 9u);
  EXPECT_EQ(ppu->extra_object_provider, nullptr);
  EXPECT_EQ(ppu->vram[5], 0);
  EXPECT_EQ(ppu->inidisp, PPU_INIDISP_FORCE_BLANK);  // as the console: display off
  EXPECT_EQ(ppu->vram_incr, 1);
}

TEST_F(PpuTest, VramWriteStepAndRemap) {
  struct Case {
    const char *name;
    u8 vmain;
    u16 addr;
    bool write_high_only;
    u16 word_index;
    u16 word;
    u16 addr_after;
  };
  const Case cases[] = {
      {"step_after_high", 0x80, 0x0100, false, 0x0100, 0xABCD, 0x0101},
      // VMAIN bit 7 clear: the low byte steps, so the high byte lands one word on.
      {"step_after_low", 0x00, 0x0100, false, 0x0100, 0x00CD, 0x0101},
      {"high_only_no_step", 0x00, 0x0200, true, 0x0200, 0xAB00, 0x0200},
      {"step_32", 0x81, 0x0300, false, 0x0300, 0xABCD, 0x0320},
      {"step_128", 0x82, 0x0300, false, 0x0300, 0xABCD, 0x0380},
      {"step_128_again", 0x83, 0x0300, false, 0x0300, 0xABCD, 0x0380},
      {"remap_1", 0x84, 0x0001, false, 0x0008, 0xABCD, 0x0002},
      {"remap_2", 0x88, 0x0041, false, 0x0009, 0xABCD, 0x0042},
      {"remap_3", 0x8C, 0x0081, false, 0x0009, 0xABCD, 0x0082},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ppu_reset(ppu.get());
    w(0x15, c.vmain);
    w(0x16, u8(c.addr));
    w(0x17, u8(c.addr >> 8));
    if (!c.write_high_only) w(0x18, 0xCD);
    w(0x19, 0xAB);
    EXPECT_EQ(ppu->vram[c.word_index], c.word);
    EXPECT_EQ(ppu->vram_addr, c.addr_after);
    EXPECT_EQ(ppu->vram_write_count, c.write_high_only ? 1u : 2u);
  }
}

TEST_F(PpuTest, RemapFormulas) {
  EXPECT_EQ(ppu_vram_remap(0, 0x1234), 0x1234);
  EXPECT_EQ(ppu_vram_remap(1, 0x0001), 0x0008);
  EXPECT_EQ(ppu_vram_remap(1, 0xFF20), 0xFF01);
  EXPECT_EQ(ppu_vram_remap(2, 0x0040), 0x0001);
  EXPECT_EQ(ppu_vram_remap(3, 0x0080), 0x0001);
}

TEST_F(PpuTest, VramReadPrefetch) {
  ppu->vram[0x10] = 0x1111;
  ppu->vram[0x11] = 0x2222;
  ppu->vram[0x12] = 0x3333;
  w(0x15, 0x00);
  w(0x16, 0x10);
  w(0x17, 0x00);
  // The read returns the buffer, then refills it from the current address and
  // steps: the word at the new address comes twice (the hardware's dummy read).
  EXPECT_EQ(r(0x39), 0x11);
  EXPECT_EQ(ppu->vram_addr, 0x11);
  EXPECT_EQ(r(0x39), 0x11);
  EXPECT_EQ(r(0x39), 0x22);
  EXPECT_EQ(r(0x3A), 0x33);  // the high byte does not step with VMAIN bit 7 clear
  EXPECT_EQ(ppu->vram_addr, 0x13);
  w(0x15, 0x80);
  w(0x16, 0x10);
  EXPECT_EQ(r(0x39), 0x11);
  EXPECT_EQ(r(0x3A), 0x11);
  EXPECT_EQ(r(0x3A), 0x11);
  EXPECT_EQ(r(0x3A), 0x22);
  EXPECT_EQ(ppu->vram_addr, 0x13);
}

TEST_F(PpuTest, CgramPorts) {
  w(0x21, 0x10);
  w(0x22, 0x34);
  EXPECT_EQ(ppu->cgram[0x10], 0);  // takes effect on the second byte
  w(0x22, 0xF2);
  EXPECT_EQ(ppu->cgram[0x10], 0xF234);  // bit 15 stored as written
  EXPECT_EQ(ppu->cgram_addr, 0x11);
  w(0x21, 0x10);
  ppu->ppu2_open_bus = 0x80;
  EXPECT_EQ(r(0x3B), 0x34);
  EXPECT_EQ(r(0x3B), 0x72);  // masked, bit 7 from the PPU2 latch (now 0x34)
  w(0x21, 0xFF);
  w(0x22, 1);
  w(0x22, 2);
  EXPECT_EQ(ppu->cgram_addr, 0x00);  // 8-bit wrap
}

TEST_F(PpuTest, OamPortsFillBothTables) {
  w(0x02, 0);
  w(0x03, 0);
  for (int i = 0; i < 544; i++) w(0x04, u8(i));
  EXPECT_EQ(ppu->oam[0], 0x0100);
  EXPECT_EQ(ppu->oam[255], u16((511 & 0xFF) << 8 | (510 & 0xFF)));
  EXPECT_EQ(ppu->oam_high_table[0], u8(512));
  EXPECT_EQ(ppu->oam_high_table[31], u8(543));
  EXPECT_EQ(ppu->oam_high, 1);
  EXPECT_EQ(ppu->oam_addr, 16);
  EXPECT_EQ(ppu->oam_write_count, 256u + 32u);
  // High table byte by byte; a further odd write at address 255 wraps to the low table.
  w(0x02, 0xFF);
  w(0x03, 0x01);
  w(0x04, 0xAA);
  EXPECT_EQ(ppu->oam_high_table[0x1E], 0xAA);
  w(0x04, 0xBB);
  EXPECT_EQ(ppu->oam_high_table[0x1F], 0xBB);
  EXPECT_EQ(ppu->oam_high, 0);
  EXPECT_EQ(ppu->oam_addr, 0);
  // Low table reads.
  w(0x02, 0x00);
  w(0x03, 0x00);
  EXPECT_EQ(r(0x38), 0x00);
  EXPECT_EQ(r(0x38), 0x01);
  EXPECT_EQ(ppu->oam_addr, 1);
}

TEST_F(PpuTest, ScrollLatches) {
  w(0x0D, 0x12);
  w(0x0D, 0x03);
  EXPECT_EQ(ppu->bg_hofs[0], 0x312);
  w(0x10, 0xFF);
  w(0x10, 0x07);
  EXPECT_EQ(ppu->bg_vofs[1], 0x3FF);
  w(0x13, 0x40);
  w(0x13, 0x01);
  EXPECT_EQ(ppu->bg_hofs[3], ((0x01 << 8) | (0x40 & 0xF8) | (0x40 & 7)) & 0x3FF);
  // A single write takes its fine scroll from the byte last written to any
  // horizontal scroll register, and its coarse bits from the byte last
  // written to any scroll register.
  w(0x0F, 0x00);
  w(0x0F, 0x06);  // BG2HOFS: both latches hold 6
  w(0x11, 0x4D);  // BG3HOFS: both latches hold $4D
  w(0x0F, 0x01);
  EXPECT_EQ(ppu->bg_hofs[1], ((0x01 << 8) | (0x4D & 0xF8) | (0x4D & 7)) & 0x3FF);
  w(0x12, 0x30);  // BG3VOFS moves only the shared latch
  w(0x0F, 0x02);
  EXPECT_EQ(ppu->bg_hofs[1], ((0x02 << 8) | (0x30 & 0xF8) | (0x01 & 7)) & 0x3FF);
  // Mode-7 scroll shares $210D/$210E with its own latch.
  w(0x0E, 0xCD);
  w(0x0E, 0x1F);
  EXPECT_EQ(ppu->m7vofs, 0x1FCD);
  w(0x1B, 0x00);
  w(0x1B, 0x80);
  EXPECT_EQ(ppu->m7a, i16(-32768));
}

TEST_F(PpuTest, Mode7Product) {
  w(0x1B, 0x00);
  w(0x1B, 0x01);  // m7a = 0x0100
  w(0x1C, 0x00);
  w(0x1C, 0xFE);  // high byte of m7b = -2
  EXPECT_EQ(r(0x34), 0x00);
  EXPECT_EQ(r(0x35), 0xFE);
  EXPECT_EQ(r(0x36), 0xFF);
}

TEST_F(PpuTest, CounterLatchAndStat78) {
  const u16 hpos = 4 * 300 + 2, vpos = 0x105;
  ppu_set_machine_beam(nullptr, &hpos, &vpos);
  EXPECT_EQ(r(0x37), 0);
  ppu_set_machine_beam(nullptr, nullptr, nullptr);
  EXPECT_EQ(ppu->hcount_latched, 300);
  ppu->ppu2_open_bus = 0xFE;
  EXPECT_EQ(r(0x3C), u8(300));
  EXPECT_EQ(r(0x3C), u8((u8(300) & 0xFE) | 1));
  EXPECT_EQ(r(0x3D), 0x05);
  EXPECT_EQ(r(0x3D), u8((0x05 & 0xFE) | 1));
  ppu->field = 1;
  EXPECT_EQ(r(0x3F) & 0xC0, 0xC0);  // latched once ...
  EXPECT_EQ(r(0x3F) & 0xC0, 0x80);  // ... then clear
  EXPECT_EQ(ppu->hcount_second, 0);
  EXPECT_EQ(r(0x3E), 0x01);
  EXPECT_EQ(r(0x00), 0);  // write-only registers read 0
  EXPECT_EQ(r(0x40), 0);
}

// The machine's picture unit drops VRAM data writes while the picture is
// drawn (display on, lines 0-224), as the console does; the address steps
// all the same.
TEST_F(PpuTest, VramWritesWaitForBlanking) {
  struct Case {
    const char *name;
    u16 vpos;
    u8 inidisp;
    bool lock;
    bool machine;
    bool stored;
  } const kCases[] = {
      {"line 0", 0, 0x0F, true, true, false},
      {"visible line", 100, 0x0F, true, true, false},
      {"last visible line", 224, 0x0F, true, true, false},
      {"first blank line", 225, 0x0F, true, true, true},
      {"last blank line", 261, 0x0F, true, true, true},
      {"forced blank", 100, 0x8F, true, true, true},
      {"brightness 0, display on", 100, 0x00, true, true, false},
      {"rule off (compiled routines)", 100, 0x0F, false, true, true},
      {"not the machine's unit", 100, 0x0F, true, false, true},
  };
  struct Restore {
    bool lock = ppu_vram_display_lock();
    ~Restore() {
      ppu_set_vram_display_lock(lock);
      ppu_set_machine_beam(nullptr, nullptr, nullptr);
    }
  } restore;
  for (const Case &c : kCases) {
    ppu_reset(ppu.get());
    const u16 hpos = 400;
    ppu_set_machine_beam(c.machine ? ppu.get() : nullptr, &hpos, &c.vpos);
    ppu_set_vram_display_lock(c.lock);
    ppu->inidisp = c.inidisp;
    w(0x15, 0x80);
    w(0x16, 0x34);
    w(0x17, 0x12);
    w(0x18, 0xCD);
    w(0x19, 0xAB);
    EXPECT_EQ(ppu->vram[0x1234], c.stored ? 0xABCD : 0) << c.name;
    EXPECT_EQ(ppu->vram_write_count, c.stored ? 2u : 0u) << c.name;
    EXPECT_EQ(ppu->vram_addr, 0x1235) << c.name;
  }
}

TEST_F(PpuTest, ColdataAndRegisterBlock) {
  w(0x32, 0xE0 | 0x1F);
  EXPECT_EQ(ppu->coldata, 0x7FFF);
  w(0x32, 0x40 | 0x03);
  EXPECT_EQ(ppu->coldata, 0x7C7F);
  w(0x2C, 0x13);
  w(0x31, 0x22);
  w(0x30, 0x44);
  EXPECT_EQ(reinterpret_cast<const u8 *>(ppu.get())[58], 0x13);
  EXPECT_EQ(reinterpret_cast<const u8 *>(ppu.get())[62], 0x22);
  EXPECT_EQ(reinterpret_cast<const u8 *>(ppu.get())[63], 0x44);
  w(0x34, 0x55);  // above $33: no effect
  EXPECT_EQ(reinterpret_cast<const u8 *>(ppu.get())[51], 0);
}

// A MOSAIC write puts the mosaic start line back to 0.
TEST_F(PpuTest, MosaicWriteRestartsTheMosaicStartLine) {
  ppu->mosaic_start_line = 1;
  w(0x06, 0x31);
  EXPECT_EQ(ppu->mosaic, 0x31);
  EXPECT_EQ(ppu->mosaic_start_line, 0);
}

TEST_F(PpuTest, VblankAndOverscanHooks) {
  w(0x02, 0x40);
  w(0x03, 0x01);
  w(0x04, 1);
  w(0x33, 0x05);
  // Forced blank (the state after reset) keeps the OAM address where it is.
  ppu_handleVblank(ppu.get());
  EXPECT_EQ(ppu->oam_second, 1);
  EXPECT_EQ(ppu->interlace, 1);
  w(0x00, 0x0F);
  ppu_handleVblank(ppu.get());
  ppu_checkOverscan(ppu.get());
  EXPECT_EQ(ppu->oam_addr, 0x40);
  EXPECT_EQ(ppu->oam_high, 1);
  EXPECT_EQ(ppu->oam_second, 0);
  EXPECT_EQ(ppu->interlace, 1);
  EXPECT_EQ(ppu->overscan, 1);
}

TEST_F(PpuTest, SnapshotChunkRoundTrip) {
  for (u32 i = 0; i < PPU_VRAM_WORDS; i++) ppu->vram[i] = u16(i * 3);
  for (int i = 0; i < 256; i++) ppu->cgram[i] = u16(i | 0x8000);
  ppu->oam[7] = 0x7777;
  ppu->oam_high_table[3] = 0x33;
  w(0x05, 0x09);
  w(0x0D, 0x12);
  w(0x0D, 0x03);
  StateStream measure = state_stream_memory(nullptr, 0, true);
  ppu_saveload(ppu.get(), &measure);
  ASSERT_EQ(measure.position, PPU_SNAPSHOT_SIZE);
  ASSERT_EQ(PPU_SNAPSHOT_SIZE, 66664u);

  std::vector<u8> a(PPU_SNAPSHOT_SIZE), b(PPU_SNAPSHOT_SIZE);
  StateStream s = state_stream_memory(a.data(), a.size(), true);
  ppu_saveload(ppu.get(), &s);
  EXPECT_EQ(memcmp(a.data(), "PPU0", 4), 0);
  u32 len;
  memcpy(&len, a.data() + 4, 4);
  EXPECT_EQ(len, 66656u);

  PpuPtr fresh{ppu_init()};
  ppu_reset(fresh.get());
  StateStream l = state_stream_memory(a.data(), a.size(), false);
  ppu_saveload(fresh.get(), &l);
  EXPECT_FALSE(l.failed);
  EXPECT_EQ(fresh->vram_write_count, 1u);
  EXPECT_EQ(fresh->oam_write_count, 1u);
  EXPECT_EQ(fresh->bgmode, 0x09);
  EXPECT_EQ(fresh->bg_hofs[0], 0x312);
  StateStream s2 = state_stream_memory(b.data(), b.size(), true);
  ppu_saveload(fresh.get(), &s2);
  EXPECT_EQ(a, b);
}

// A load counts a VRAM or OAM write only when it changed them, whichever form
// the stream has; a dry run changes nothing.
TEST_F(PpuTest, SnapshotLoadCountsChangedVramAndOamInEveryForm) {
  for (u32 i = 0; i < PPU_VRAM_WORDS; i++) ppu->vram[i] = u16(i * 5);
  ppu->oam[9] = 0x1234;
  std::vector<u8> saved(PPU_SNAPSHOT_SIZE);
  StateStream s = state_stream_memory(saved.data(), saved.size(), true);
  ppu_saveload(ppu.get(), &s);
  const size_t memory_at = 8 + PPU_REG_BLOCK_SIZE;
  const size_t vram_at = memory_at + offsetof(Ppu, vram) - offsetof(Ppu, cgram);
  const size_t oam_at = memory_at + offsetof(Ppu, oam) - offsetof(Ppu, cgram);
  struct Case {
    const char *name;
    size_t changed_at;  // 0: the bytes the chip holds
    u32 vram, oam;      // counts after a memory or file load
  };
  const Case cases[] = {
      {"same bytes", 0, 0, 0},
      {"VRAM changed", vram_at + 100, 1, 0},
      {"OAM changed", oam_at + 3, 0, 1},
  };
  enum Form { kMemory, kFile, kDryRun };
  for (const Case &c : cases) {
    for (Form form : {kMemory, kFile, kDryRun}) {
      SCOPED_TRACE(std::string(c.name) + " form " + std::to_string(int(form)));
      PpuPtr chip{ppu_init()};
      ppu_reset(chip.get());
      StateStream same = state_stream_memory(saved.data(), saved.size(), false);
      ppu_saveload(chip.get(), &same);
      chip->vram_write_count = chip->oam_write_count = 0;
      std::vector<u8> image = saved;
      if (c.changed_at) image[c.changed_at] ^= 0x5A;
      FILE *f = nullptr;
      StateStream l;
      if (form == kMemory) {
        l = state_stream_memory(image.data(), image.size(), false);
      } else if (form == kFile) {
        f = tmpfile();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(image.data(), 1, image.size(), f), image.size());
        rewind(f);
        l = state_stream_file(f, false);
      } else {
        l = state_stream_check(image.data(), image.size());
      }
      ppu_saveload(chip.get(), &l);
      if (f) fclose(f);
      EXPECT_FALSE(l.failed);
      EXPECT_EQ(chip->vram_write_count, form == kDryRun ? 0u : c.vram);
      EXPECT_EQ(chip->oam_write_count, form == kDryRun ? 0u : c.oam);
      if (form != kDryRun && c.changed_at) {
        EXPECT_NE(memcmp(reinterpret_cast<const u8 *>(chip->cgram), saved.data() + memory_at,
                         PPU_MEMORY_BLOCK_SIZE),
                  0);
      }
    }
  }
}

// The register block loads as it stands: scroll, mode-7 and fixed-colour
// values wider than their registers, and the reserved byte.
TEST_F(PpuTest, SnapshotLoadTakesRegisterValuesAsTheyStand) {
  std::vector<u8> a(PPU_SNAPSHOT_SIZE);
  StateStream s = state_stream_memory(a.data(), a.size(), true);
  ppu_saveload(ppu.get(), &s);
  memset(a.data() + 8 + 14, 0xFF, 34);  // scroll, mode-7 and fixed colour all ones
  a[8 + 51] = 0x5A;
  StateStream l = state_stream_memory(a.data(), a.size(), false);
  ppu_saveload(ppu.get(), &l);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(ppu->bg_hofs[i], 0xFFFF);
    EXPECT_EQ(ppu->bg_vofs[i], 0xFFFF);
  }
  EXPECT_EQ(ppu->m7x, 0xFFFF);
  EXPECT_EQ(ppu->m7y, 0xFFFF);
  EXPECT_EQ(ppu->m7hofs, 0xFFFF);
  EXPECT_EQ(ppu->m7vofs, 0xFFFF);
  EXPECT_EQ(ppu->coldata, 0xFFFF);
  EXPECT_EQ(ppu->reserved_51, 0x5A);
  EXPECT_EQ(memcmp(ppu.get(), a.data() + 8, PPU_REG_BLOCK_SIZE), 0);
}

}  // namespace
