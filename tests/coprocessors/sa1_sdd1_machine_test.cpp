// SA-1 and S-DD1 boards through the whole machine: the public SA-1 test ROMs
// (one of them also resumed from snapshots taken inside a frame), the two
// CPUs handing a token through shared memory, and the synthetic S-DD1 board's
// bank mapping and decompressing DMA. The busy cartridges' mid-frame snapshots
// and damaged blocks are in coproc_machine_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "coprocessors/sa1.h"
#include "coprocessors/sdd1.h"
#include "core/cart.h"
#include "core/common_rtl.h"
#include "core/headless_machine.h"
#include "core/snapshot.h"
#include "core/snes.h"
#include "game/game_rtl.h"
#include "interp816/interp816.h"
#include "tests/support/coproc_carts.h"
#include "tests/support/rom_builder.h"

namespace {

std::string rom_path(const char *rel) {
  return std::string(TWK_TESTDATA_DIR) + "/roms/" + rel;
}

// The headless hook table with the game layer's snapshot tail, as
// snes-headless runs ROMs: snapshots carry the execution state.
void load_machine(const std::vector<u8> &image) {
  std::string error;
  ASSERT_TRUE(headless_machine_load(image, &error)) << error;
  static RtlGameInfo info = kHeadlessGameInfo;
  info.save_extra = GameSaveExtra;
  info.load_extra = GameLoadExtra;
  info.state_loaded = GameStateLoaded;
  RtlRegisterGame(&info);
}

std::vector<u8> read_rom(const char *rel) {
  std::vector<u8> image;
  std::string error;
  EXPECT_TRUE(headless_read_file(rom_path(rel).c_str(), &image, &error)) << error;
  return image;
}

Cart *cart() {
  return g_snes ? g_snes->cart : nullptr;
}

// ---------------------------------------------------------------------------
// SA-1.

TEST(Sa1Machine, RamProtectionTestPasses) {
  const std::vector<u8> image = read_rom("coproc/sa1_absindx/SA1RamProtectionTest.sfc");
  load_machine(image);
  ASSERT_EQ(cart()->type, CART_SA1);
  ASSERT_NE(cart()->sa1, nullptr);
  int frames = 0;
  while (frames < 600 && headless_wram()[0] == 0) {
    headless_run_frame(0);
    frames++;
  }
  // 0 running, 1 passed, 255 failed (the first failed test's id at $31).
  EXPECT_EQ(headless_wram()[0], 1) << "failed test id " << int(headless_wram()[0x31]);
  EXPECT_GT(sa1_instructions_executed(cart()->sa1), 100000u);
}

TEST(Sa1Machine, VersionCodeTestRunsToItsEnd) {
  const std::vector<u8> image = read_rom("coproc/sa1_absindx/SA1VersionCodeTest.sfc");
  load_machine(image);
  ASSERT_NE(cart()->sa1, nullptr);
  for (int i = 0; i < 120; i++) headless_run_frame(0);
  // The ROM's result routine always takes its "failed" path (255); it gets
  // there only after both processors read every register.
  EXPECT_EQ(headless_wram()[0], 0xFF);
  // The SA-1 ends in its finished loop ($00:9DEB), neither stopped nor lost.
  const Interp816 *core = cart()->sa1->core;
  EXPECT_FALSE(core->stopped);
  EXPECT_EQ(core->PB, 0);
  EXPECT_GE(core->PC, 0x9DE4);
  EXPECT_LE(core->PC, 0x9DF0);
}

// The two CPUs pass a token back and forth through shared memory: the S-CPU
// writes it at `to_sa1` and spins until the SA-1 has copied it to `to_cpu`.
// The S-CPU's spin reads memory that the SA-1 changes under it; a run that
// took it for an idle loop would hand over only at the next machine event.
std::vector<u8> handshake_rom(u32 to_sa1, u32 to_cpu) {
  RomBuilder b(RomMap::LoRom, 0x80000);
  b.fill_pattern().title("TWK SA1 HANDSHAKE").map_mode(0x23).chipset(0x35).ram_size(5);
  auto lo = [](u32 a) { return u8(a); };
  auto mid = [](u32 a) { return u8(a >> 8); };
  auto bank = [](u32 a) { return u8(a >> 16); };
  b.bytes(0x008000, {0x78, 0x18, 0xFB, 0xC2, 0x10, 0xE2, 0x20,  // SEI CLC XCE REP SEP
                     0xA9, 0x00, 0x8D, 0x03, 0x22,              // CRV = $9000
                     0xA9, 0x90, 0x8D, 0x04, 0x22,              //
                     0xA9, 0xFF, 0x8D, 0x29, 0x22,              // SIWP
                     0xA9, 0x80, 0x8D, 0x26, 0x22,              // SBWE
                     0x9C, 0x24, 0x22,                          // BMAPS 0
                     0x9C, 0x00, 0x22,                          // CCNT: start
                     // loop ($8020):
                     0xC2, 0x20, 0xEE, 0x00, 0x00, 0xE2, 0x20,     // 16-bit INC $0000
                     0xAD, 0x00, 0x00,                             // LDA $0000
                     0x8F, lo(to_sa1), mid(to_sa1), bank(to_sa1),  // STA to_sa1
                     // wait ($802E):
                     0xCF, lo(to_cpu), mid(to_cpu), bank(to_cpu),        // CMP to_cpu
                     0xD0, 0xFA,                                         // BNE wait
                     0x80, 0xEA});                                       // BRA loop
  b.bytes(0x009000, {0x18, 0xFB,       0xE2,        0x30,                // CLC XCE SEP
                     0xA9, 0xFF,       0x8D,        0x2A,         0x22,  // CIWP
                     0xA9, 0x80,       0x8D,        0x27,         0x22,  // CBWE
                     0xAF, lo(to_sa1), mid(to_sa1), bank(to_sa1),        // LDA to_sa1
                     0x8F, lo(to_cpu), mid(to_cpu), bank(to_cpu),        // STA to_cpu
                     0x80, 0xF6});                                       // BRA
  return b.build();
}

TEST(Sa1Machine, CpuSeesTheSa1sWritesWhileItSpins) {
  struct Case {
    const char *what;
    u32 to_sa1, to_cpu;
  };
  const Case cases[] = {
      {"I-RAM below $3300", 0x003100, 0x003200},
      {"I-RAM above $3300", 0x003500, 0x003600},
      {"BW-RAM bank $40", 0x400100, 0x400200},
      {"BW-RAM window $6000", 0x006100, 0x006200},
  };
  for (const Case &c : cases) {
    load_machine(handshake_rom(c.to_sa1, c.to_cpu));
    ASSERT_NE(cart()->sa1, nullptr);
    for (int i = 0; i < 10; i++) headless_run_frame(0);
    const u32 handshakes = headless_wram()[0] | headless_wram()[1] << 8;
    // A round trip costs some hundred master clocks: thousands fit a frame.
    EXPECT_GT(handshakes, 10u * 500) << c.what;
  }
}

// ---------------------------------------------------------------------------
// S-DD1.

TEST(Sdd1Machine, BankMappingAndDecompressingDma) {
  const std::vector<u8> image = sdd1_busy_cart();
  load_machine(image);
  ASSERT_EQ(cart()->type, CART_SDD1);
  ASSERT_NE(cart()->sdd1, nullptr);
  for (int i = 0; i < 8; i++) headless_run_frame(0);
  const u8 *wram = headless_wram();
  EXPECT_GE(wram[0x200], 6) << "NMIs handled";
  // Bank registers and the LoROM window, read by the CPU.
  EXPECT_EQ(wram[0x100], image[0x000010]);
  EXPECT_EQ(wram[0x101], image[0x100010]);
  EXPECT_EQ(wram[0x102], image[0x000000]);
  EXPECT_EQ(wram[0x103], image[0x100000]);
  // A DMA from $C0-$FF without decompression reads through the bank registers.
  const u8 *vram = reinterpret_cast<const u8 *>(headless_vram());
  EXPECT_EQ(std::memcmp(vram + 0xE000, image.data() + 0x120000, 256), 0);
  // Decompressed blocks of every header type, one a frame.
  for (int k = 0; k < 4; k++) {
    const std::vector<u8> want = sdd1_busy_cart_block(k);
    EXPECT_EQ(std::memcmp(vram + k * want.size(), want.data(), want.size()), 0) << "block " << k;
  }
  // The DMA consumed its decompression: the $4801 bit is down again, and the
  // read-channel table saw the DMA registers written by the program.
  EXPECT_EQ(sdd1_read(cart()->sdd1, 1), 0x00);
  EXPECT_EQ(cart()->sdd1->read_channels[1].source, 0xC20000u);
  EXPECT_EQ(cart()->sdd1->read_channels[1].size, 0x0100);
}

// ---------------------------------------------------------------------------
// Snapshots inside a frame.

struct FrameImage {
  std::vector<u32> pixels;
  std::vector<u8> wram;
  std::vector<u16> vram;
  bool operator==(const FrameImage &) const = default;
};

FrameImage capture_frame() {
  FrameImage f;
  f.pixels.resize(256 * 224);
  headless_draw_frame(f.pixels.data(), 256 * 4, 0);
  f.wram.assign(headless_wram(), headless_wram() + 0x20000);
  f.vram.assign(headless_vram(), headless_vram() + 0x8000);
  return f;
}

std::vector<u8> save_snapshot() {
  const u64 size = RtlSaveSnapshotToMemory(nullptr, 0);
  std::vector<u8> bytes(size);
  EXPECT_EQ(RtlSaveSnapshotToMemory(bytes.data(), size), size);
  return bytes;
}

struct Run {
  std::vector<FrameImage> frames;
  std::vector<u8> final_snapshot;
};

Run run_on(int frames) {
  Run r;
  for (int i = 0; i < frames; i++) {
    headless_run_frame(0);
    r.frames.push_back(capture_frame());
  }
  r.final_snapshot = save_snapshot();
  return r;
}

// Runs `before` frames, stops the next one `clocks` master clocks in, saves,
// and runs on; then loads the snapshot into a fresh machine and runs the same.
void check_resume(const std::vector<u8> &image, int before, u64 clocks, int after) {
  load_machine(image);
  for (int i = 0; i < before; i++) headless_run_frame(0);
  RtlSetFrameStop(headless_master_clock() + clocks);
  headless_run_frame(0);
  ASSERT_TRUE(RtlFrameOpen());
  const std::vector<u8> snapshot = save_snapshot();
  headless_run_frame(0);  // the rest of the stopped frame
  const Run straight = run_on(after);

  load_machine(image);
  for (int i = 0; i < 3; i++) headless_run_frame(0);  // something else in the machine first
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(snapshot.data(), snapshot.size()))
      << RtlSnapshotLastError();
  headless_run_frame(0);
  const Run resumed = run_on(after);
  for (int i = 0; i < after; i++) {
    ASSERT_TRUE(resumed.frames[size_t(i)].pixels == straight.frames[size_t(i)].pixels)
        << "picture of frame " << i + 1 << " after the load";
    ASSERT_TRUE(resumed.frames[size_t(i)].wram == straight.frames[size_t(i)].wram)
        << "work RAM after frame " << i + 1;
    ASSERT_TRUE(resumed.frames[size_t(i)].vram == straight.frames[size_t(i)].vram)
        << "video memory after frame " << i + 1;
  }
  // Everything else the machine and the chip hold, the chip's registers,
  // clock and timer included.
  EXPECT_TRUE(resumed.final_snapshot == straight.final_snapshot);
}

TEST(Sa1Machine, SnapshotsInsideAFrameResumeExactly) {
  const std::vector<u8> image = read_rom("coproc/sa1_absindx/SA1RamProtectionTest.sfc");
  check_resume(image, 40, 20000, 30);
  check_resume(image, 70, 190000, 100);
  EXPECT_EQ(headless_wram()[0], 1) << "the resumed run reaches the pass";
}

}  // namespace
