// Coprocessor cartridges through the whole machine: a synthetic cartridge per
// chip keeps its coprocessor busy through every frame; a snapshot taken in
// the middle of a frame resumes into the same later frames as the run that
// never stopped; a snapshot whose chip block holds values the chip cannot
// hold is refused by the dry run and changes nothing. The Super FX test ROMs'
// final pages match their reference pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/host_services.h"
#include "coprocessors/cx4.h"
#include "coprocessors/dsp1.h"
#include "coprocessors/sa1.h"
#include "coprocessors/sdd1.h"
#include "coprocessors/superfx.h"
#include "core/cart.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/headless_machine.h"
#include "core/snapshot.h"
#include "core/snes.h"
#include "game/game_rtl.h"
#include "interp816/interp816.h"
#include "tests/ppu/reference_frame.h"
#include "tests/support/coproc_carts.h"
#include "tests/support/env_guard.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr int kRows = 224;

// --- the machine ----------------------------------------------------------------

// The headless machine with the snapshot tail that snes-headless uses, so a
// snapshot carries the execution state and the frame driver's state.
void load_machine(const std::vector<u8> &image) {
  std::string error;
  ASSERT_TRUE(headless_machine_load(image, &error)) << error;
  static RtlGameInfo info = kHeadlessGameInfo;
  info.save_extra = GameSaveExtra;
  info.load_extra = GameLoadExtra;
  info.state_loaded = GameStateLoaded;
  RtlRegisterGame(&info);
}

Cart *cart() {
  return g_snes->cart;
}

std::vector<u8> chip_block() {
  std::vector<u8> b(8192);
  StateStream s = state_stream_memory(b.data(), b.size(), true);
  Cart *c = cart();
  if (c->superfx) superfx_saveload(c->superfx, &s);
  if (c->cx4) cx4_saveload(c->cx4, &s);
  if (c->dsp1) dsp1_saveload(c->dsp1, &s);
  if (c->sdd1) sdd1_saveload(c->sdd1, &s);
  if (c->sa1) sa1_saveload(c->sa1, &s);
  b.resize(s.position);
  return b;
}

struct FrameDigest {
  u32 wram, vram, picture, chip;
  bool operator==(const FrameDigest &o) const {
    return wram == o.wram && vram == o.vram && picture == o.picture && chip == o.chip;
  }
};

std::vector<FrameDigest> run_frames(int n) {
  std::vector<FrameDigest> out;
  std::vector<u32> pixels(256 * kRows);
  for (int i = 0; i < n; i++) {
    headless_run_frame(0);
    headless_draw_frame(pixels.data(), 256 * 4, 0);
    const std::vector<u8> chip = chip_block();
    out.push_back(
        {crc32_compute(headless_wram(), WRAM_SIZE), crc32_compute(headless_vram(), 0x10000),
         crc32_compute(pixels.data(), pixels.size() * 4), crc32_compute(chip.data(), chip.size())});
  }
  return out;
}

std::vector<u8> save_snapshot() {
  const u64 size = RtlSaveSnapshotToMemory(nullptr, 0);
  std::vector<u8> b(size);
  EXPECT_EQ(RtlSaveSnapshotToMemory(b.data(), size), size) << RtlSnapshotLastError();
  return b;
}

bool chip_running() {
  Cart *c = cart();
  if (c->superfx) return superfx_is_running(c->superfx);
  if (c->cx4) return !c->cx4->halt;
  if (c->sa1) return !c->sa1->r.resb && !c->sa1->r.rdyb && !c->sa1->core->stopped;
  // The S-DD1 has no clock: it is at work while it decompresses for a channel.
  if (c->sdd1) return c->sdd1->dma_enable != 0;
  return c->dsp1 && dsp1_instructions_executed(c->dsp1) > 0;
}

class Firmware : public testing::Environment {
 public:
  void SetUp() override {
    dir_.emplace("coproc");
    const std::string path = dir_->file("dsp1.rom");
    const std::vector<u8> img = dsp1_echo_firmware();
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(img.data(), 1, img.size(), f);
    fclose(f);
    env_.set("KORVANE_DSP1_ROM", path);
  }
  void TearDown() override { dir_.reset(); }

 private:
  EnvGuard env_;
  std::optional<ScratchDir> dir_;
};
const testing::Environment *const kFirmware = testing::AddGlobalTestEnvironment(new Firmware);

struct ChipCase {
  const char *name;
  std::vector<u8> (*image)();
  int before;           // whole frames before the stopped one
  u64 stop_at;          // master clocks into the stopped frame
  size_t block_offset;  // a byte of the chip block to damage
  u8 damage;
  bool guarded = true;  // false: no value of the block guards memory
};

const ChipCase kChips[] = {
    {"superfx", superfx_busy_cart, 6, 150000, 84, 16},  // source register 16
    {"cx4", cx4_busy_cart, 6, 200000, 4249, 2},         // cache page 2
    {"dsp1", dsp1_busy_cart, 6, 123456, 550, 16},       // stack pointer 16
    {"sdd1", sdd1_busy_cart, 6, 150000, 0, 0, false},
    {"sa1", sa1_busy_cart, 6, 150000, 4 + 28 + 57, 6},  // character width 6
};

// The DSP-1 cartridge talks to the echo firmware: a build with the command
// emulation has no use for it.
bool firmware_build() {
  return std::string(dsp1_build_implementation()) == "LLE";
}

class CoprocessorMachine : public testing::TestWithParam<ChipCase> {
 protected:
  void SetUp() override {
    if (std::string(GetParam().name) == "dsp1" && !firmware_build())
      GTEST_SKIP() << "a command-emulation build";
  }
};

TEST_P(CoprocessorMachine, AMidFrameSnapshotResumesIntoTheSameFrames) {
  const ChipCase &c = GetParam();
  const std::vector<u8> image = c.image();
  constexpr int kAfter = 5;

  load_machine(image);
  run_frames(c.before);
  const std::vector<FrameDigest> reference = run_frames(kAfter + 1);
  EXPECT_NE(reference[0].wram, reference[1].wram) << "the cartridge program does not run";

  load_machine(image);
  run_frames(c.before);
  RtlSetFrameStop(g_snes->master_clock + c.stop_at);
  headless_run_frame(0);
  ASSERT_TRUE(RtlFrameOpen());
  EXPECT_TRUE(chip_running()) << c.name << " is idle at the stop";
  const std::vector<u8> snap = save_snapshot();
  EXPECT_EQ(memcmp(snap.data(), cart()->dsp1 ? "SLP1" : "SLTR", 4), 0);

  load_machine(image);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(snap.data(), snap.size())) << RtlSnapshotLastError();
  ASSERT_TRUE(RtlFrameOpen());
  const std::vector<FrameDigest> resumed = run_frames(kAfter + 1);
  for (size_t i = 0; i < resumed.size(); i++)
    EXPECT_EQ(resumed[i], reference[i]) << c.name << ": frame " << i << " after the stop";
}

TEST_P(CoprocessorMachine, ADamagedChipBlockIsRefusedByTheDryRun) {
  const ChipCase &c = GetParam();
  if (!c.guarded) GTEST_SKIP() << "every value of the " << c.name << " block loads as saved";
  load_machine(c.image());
  run_frames(c.before);
  const std::vector<u8> good = save_snapshot();
  u64 wram_offset = 0;
  ASSERT_GT(RtlSnapshotGuestLayout(nullptr, &wram_offset), 0u);
  const u64 part = cart_snapshot_part_size(cart());
  const u64 block = wram_offset - SNES_BLOCK_SIZE - part + cart()->sram_size;
  run_frames(2);
  const u32 wram_before = crc32_compute(headless_wram(), WRAM_SIZE);
  const std::vector<u8> chip_before = chip_block();

  std::vector<u8> bad = good;
  bad[block + c.block_offset] = c.damage;
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(bad.data(), bad.size())) << c.name;
  EXPECT_NE(std::string(RtlSnapshotLastError()).find("block holds values the chip cannot hold"),
            std::string::npos)
      << RtlSnapshotLastError();
  EXPECT_EQ(crc32_compute(headless_wram(), WRAM_SIZE), wram_before);
  EXPECT_EQ(chip_block(), chip_before);
  EXPECT_TRUE(RtlLoadSnapshotFromMemory(good.data(), good.size())) << RtlSnapshotLastError();
}

INSTANTIATE_TEST_SUITE_P(Chips, CoprocessorMachine, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.name); });

// Values of a chip block that index nothing, size no shift and bound no loop
// are the load's, not the dry run's: a snapshot carrying them loads, the
// chip saves its block back byte for byte, and the machine runs on.
struct AsSaved {
  const char *what;
  size_t block_offset;  // as in kChips
  u8 value;
};

struct AsSavedChip {
  const char *name;
  std::vector<u8> (*image)();
  std::vector<AsSaved> rows;
};

const AsSavedChip kAsSaved[] = {
    {"superfx",
     superfx_busy_cart,
     {{"register modified flag 2", 2, 2},
      {"register reserved byte", 3, 0x55},
      {"SFR bit 14", 65, 0x40},
      {"RAMBR 2", 68, 2},
      {"SCMR bits 6-7", 73, 0xC1},
      {"CFGR bits beside 7 and 5", 78, 0xDF},
      {"CLSR 2", 79, 2},
      {"ROM buffer clocks 9", 88, 9},
      {"cache line flag 2", 615, 2},
      {"pixel cache offset beyond the screen", 649, 0x40},
      {"IRQ line 2", 688, 2}}},
    {"cx4",
     cx4_busy_cart,
     {{"PB beyond 15 bits", 4097, 0x80},
      {"flag Z 2", 4100, 2},
      {"A beyond 24 bits", 4107, 1},
      {"lock flag 2", 4208, 2},
      {"ROM wait 8", 4244, 8},
      {"suspend duration 16", 4247, 0x10},
      {"bus pending 9", 4287, 9},
      {"return stack entry beyond 23 bits", 4295, 0x80},
      {"interrupt line 2", 4324, 2},
      {"remainder at the clock rate", 4336, 0x02}}},
    {"dsp1",
     dsp1_busy_cart,
     {{"SI", 552, 1},
      {"status flag 2", 574, 2},
      {"RQM 0xFF", 584, 0xFF},
      {"SIACK", 585, 1},
      {"accumulator flag 2", 590, 2},
      {"negative debt", 607, 0x80},
      {"remainder at the clock rate", 611, 0x02},
      {"command-emulation phase 4", 612 + 60, 4},
      {"countdown above 1,024", 612 + 69, 0x05}}},
    {"sdd1",
     sdd1_busy_cart,
     {{"$4805 bits 4-6", 3, 0x70},
      {"channel 0 armed as 2", 6, 2},
      {"channel 0 source beyond 24 bits", 6 + 4, 1},
      {"channel 1 stream beyond 24 bits", 6 + 14 + 8, 1},
      {"channel 1 remaining above 65,536", 6 + 14 + 12, 1},
      {"channel 2 decompressed as 2", 6 + 28 + 13, 2}}},
    {"sa1",
     sa1_busy_cart,
     {{"core flag", 4 + 14, 2},
      {"register flag", 4 + 28 + 0, 2},
      {"SMEG", 4 + 28 + 4, 0x10},
      {"reserved register byte", 4 + 28 + 7, 1},
      {"CXB block", 4 + 28 + 38, 0x88},
      {"BMAPS", 4 + 28 + 42, 0xE0},
      {"BWPA", 4 + 28 + 47, 0xF0},
      {"DMA source kind", 4 + 28 + 55, 4},
      {"SDA beyond 24 bits", 4 + 28 + 63, 1},
      {"MR beyond 40 bits", 4 + 28 + 101, 1},
      {"VBD length 0", 4 + 28 + 106, 0},
      {"VDA beyond 24 bits", 4 + 28 + 111, 1},
      {"h counter", 4 + 2204 + 19, 0xFF},
      {"v counter", 4 + 2204 + 21, 0x02},
      {"type-2 row", 4 + 2226, 16},
      {"type-1 conversion flag", 4 + 2227, 2},
      {"vector kind", 4 + 2229, 3},
      {"CPU bus address", 4 + 2237, 1}}},
};

TEST(CoprocessorMachineLoad, ValuesThatGuardNoMemoryLoadAsSaved) {
  for (const AsSavedChip &chip : kAsSaved) {
    if (std::string(chip.name) == "dsp1" && !firmware_build()) continue;
    load_machine(chip.image());
    run_frames(6);
    const std::vector<u8> good = save_snapshot();
    u64 wram_offset = 0;
    ASSERT_GT(RtlSnapshotGuestLayout(nullptr, &wram_offset), 0u);
    const u64 part = cart_snapshot_part_size(cart());
    const u64 block = wram_offset - SNES_BLOCK_SIZE - part + cart()->sram_size;
    // The SA-1's block follows the cartridge's copy of the S-CPU's bus address.
    const u64 chip_start = block + (cart()->sa1 ? 4 : 0);
    const size_t chip_size = chip_block().size();
    for (const AsSaved &row : chip.rows) {
      SCOPED_TRACE(std::string(chip.name) + ": " + row.what);
      std::vector<u8> bad = good;
      bad[block + row.block_offset] = row.value;
      if (!RtlLoadSnapshotFromMemory(bad.data(), bad.size())) {
        ADD_FAILURE() << "refused: " << RtlSnapshotLastError();
        continue;
      }
      const std::vector<u8> loaded(bad.begin() + i64(chip_start),
                                   bad.begin() + i64(chip_start + chip_size));
      EXPECT_EQ(chip_block(), loaded);
      run_frames(1);
    }
  }
}

TEST(Dsp1Machine, TheCartridgeTalksToTheFirmwareThroughItsWindow) {
  if (!firmware_build()) GTEST_SKIP() << "a command-emulation build";
  load_machine(dsp1_busy_cart());
  ASSERT_NE(cart()->dsp1, nullptr);
  EXPECT_EQ(dsp1_firmware_loaded(cart()->dsp1), 1u);
  run_frames(3);
  const u8 *w = headless_wram();
  const u32 rounds = w[0x202];
  const u16 value = u16(w[0x200] | w[0x201] << 8);
  EXPECT_GT(dsp1_host_writes(cart()->dsp1), 100u);
  EXPECT_GT(value, 50);
  // One added per round (the frame may end between the answer and the count).
  const u32 ahead = (value - rounds) & 0xFF;
  EXPECT_LE(ahead, 1u) << value << " after " << rounds << " rounds";
}

// --- Super FX test ROM pictures ---------------------------------------------------

// The reference pictures are captures whose colours follow no one 5-bit to
// 8-bit rule (the blue backdrop shows as #0000F8), so the final page is
// compared as text on a background: each pixel is ink (bright) or not.
bool ink(u32 rgb) {
  const u32 r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return r + g + b > 3 * 0x80;
}

class GsuPicture : public testing::TestWithParam<const char *> {};

TEST_P(GsuPicture, FinalPageMatchesTheReferenceText) {
  const std::string base =
      std::string(TWK_TESTDATA_DIR) + "/roms/coproc/gsu_peterlemon/" + GetParam();
  std::vector<u8> image;
  std::string error;
  ASSERT_TRUE(headless_read_file((base + ".sfc").c_str(), &image, &error)) << error;
  ASSERT_TRUE(headless_machine_load(image, &error)) << error;
  for (int f = 0; f < 300; f++) headless_run_frame(0);
  std::vector<u32> ours(256 * kRows);
  headless_draw_frame(ours.data(), 256 * 4, 0);
  std::vector<u32> ref;
  int w = 0, h = 0;
  ASSERT_TRUE(reference_load_png(base + ".png", &ref, &w, &h, &error)) << error;
  ASSERT_EQ(w, 256);
  ASSERT_EQ(h, kRows);
  int differ = 0, inked = 0;
  for (size_t i = 0; i < ours.size(); i++) {
    differ += ink(ours[i]) != ink(ref[i]);
    inked += ink(ref[i]);
  }
  EXPECT_GT(inked, 1000);
  EXPECT_EQ(differ, 0) << GetParam();
}

const char *const kGsuRoms[] = {
    "GSUADC",  "GSUADD",   "GSUAND",  "GSUASR",   "GSUBIC",  "GSUCACHEINJECT", "GSUCMP",   "GSUDEC",
    "GSUDIV2", "GSUFMULT", "GSUHIB",  "GSUIBT",   "GSUINC",  "GSUIWT",         "GSULMULT", "GSULOB",
    "GSULSR",  "GSUMERGE", "GSUMOVE", "GSUMOVES", "GSUMULT", "GSUNOT",         "GSUOR",    "GSUROL",
    "GSUROR",  "GSUSBC",   "GSUSEX",  "GSUSUB",   "GSUSWAP", "GSUUMULT",       "GSUXOR"};

INSTANTIATE_TEST_SUITE_P(All, GsuPicture, testing::ValuesIn(kGsuRoms),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
