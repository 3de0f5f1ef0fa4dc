// SA-1 and S-DD1 boards through the whole machine: the public SA-1 test ROMs,
// a synthetic S-DD1 ROM whose program maps banks and decompresses by DMA, and
// snapshots taken inside a frame with either chip at work, whose loaded runs
// must repeat the uninterrupted one frame for frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "coprocessors/sa1.h"
#include "coprocessors/sdd1.h"
#include "core/cart.h"
#include "core/common_rtl.h"
#include "core/interp816.h"
#include "core/snapshot.h"
#include "core/snes.h"
#include "game/game_rtl.h"
#include "tests/coprocessors/sdd1_encoder.h"
#include "tests/support/rom_builder.h"
#include "tools/headless_machine.h"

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
// S-DD1: a synthetic board.

constexpr u32 SDD1_ROM_SIZE = 0x200000;
constexpr u32 STREAM_BASE = 0x10000;  // $C1:0000 through $4804 = 0
constexpr u32 BLOCK_BYTES = 0x800;
const u8 kBlockHeaders[4] = {0x00, 0x50, 0xA0, 0xF0};

u32 lorom_address(u32 file_offset) {
  return (file_offset >> 15) << 16 | 0x8000 | (file_offset & 0x7FFF);
}

std::vector<u8> block_data(int k) {
  std::vector<u8> v(BLOCK_BYTES);
  for (u32 i = 0; i < BLOCK_BYTES; i++) {
    switch (k) {
      case 0:
        v[i] = u8((i / 2) % 8 < 4 ? 0x3C : 0xC3);
        break;
      case 1:
        v[i] = (i % 29 == 0) ? u8(i) : 0;
        break;
      case 2:
        v[i] = u8(i * 37 ^ (i >> 3));
        break;
      default:
        v[i] = u8((i * 2654435761u) >> 13);
        break;
    }
  }
  return v;
}

// The program: bank-register and LoROM-window reads into $0100-$0103, a plain
// DMA through the bank registers into VRAM word $7000, then every NMI a
// decompressing DMA of block (frame & 3) into VRAM word (frame & 3) * $400.
std::vector<u8> sdd1_rom() {
  RomBuilder b(RomMap::LoRom, SDD1_ROM_SIZE);
  b.fill_pattern().title("TWK SDD1 TEST").chipset(0x43).maker(0x33).nmi_vector(0x8200);
  b.bytes(0x008000, {0x78, 0x18, 0xFB, 0xC2, 0x10, 0xE2, 0x20,  // SEI CLC XCE REP SEP
                     0xA2, 0xFF, 0x1F, 0x9A,                    // LDX #$1FFF; TXS
                     0xA9, 0x80, 0x8D, 0x00, 0x21,              // force blank
                     0xA9, 0x80, 0x8D, 0x15, 0x21,              // VMAIN: step after $2119
                     0xAF, 0x10, 0x00, 0xC0, 0x8D, 0x00, 0x01,  // LDA $C00010; STA $0100
                     0xA9, 0x01, 0x8D, 0x04, 0x48,              // $4804 = 1
                     0xAF, 0x10, 0x00, 0xC0, 0x8D, 0x01, 0x01,  // LDA $C00010; STA $0101
                     0xA9, 0x81, 0x8D, 0x05, 0x48,              // $4805 = $81
                     0xAF, 0x00, 0x80, 0x20, 0x8D, 0x02, 0x01,  // LDA $208000; STA $0102
                     0xA9, 0x01, 0x8D, 0x05, 0x48,              // $4805 = 1
                     0xAF, 0x00, 0x80, 0x20, 0x8D, 0x03, 0x01,  // LDA $208000; STA $0103
                     0xA2, 0x00, 0x70, 0x8E, 0x16, 0x21,        // VRAM address $7000
                     0xA9, 0x01, 0x8D, 0x10, 0x43,              // ch1: mode 1
                     0xA9, 0x18, 0x8D, 0x11, 0x43,              //      to $2118
                     0xA2, 0x00, 0x00, 0x8E, 0x12, 0x43,        //      from $C2:0000
                     0xA9, 0xC2, 0x8D, 0x14, 0x43,              //
                     0xA2, 0x00, 0x01, 0x8E, 0x15, 0x43,        //      256 bytes
                     0xA9, 0x02, 0x8D, 0x00, 0x48,              // $4800 = 2
                     0xA9, 0x00, 0x8D, 0x01, 0x48,              // $4801 = 0
                     0xA9, 0x02, 0x8D, 0x0B, 0x42,              // MDMAEN ch1
                     0xA9, 0x00, 0x8D, 0x04, 0x48,              // $4804 = 0
                     0xA9, 0x80, 0x8D, 0x00, 0x42,              // NMI on
                     0xCB, 0x80, 0xFD});                        // WAI; BRA
  b.bytes(0x008200, {0xAD, 0x00,
                     0x00, 0x29,
                     0x03,  // LDA $0000; AND #3
                     0x0A, 0x0A,
                     0x8D, 0x17,
                     0x21,  // ASL ASL; STA $2117
                     0x9C, 0x16,
                     0x21,  // STZ $2116
                     0x0A, 0x0A,
                     0x0A, 0x0A,  // ASL x4
                     0x8D, 0x03,
                     0x43, 0x9C,
                     0x02, 0x43,  // source $C1:kk00
                     0xA9, 0x01,
                     0x8D, 0x00,
                     0x43,  // ch0: mode 1
                     0xA9, 0x18,
                     0x8D, 0x01,
                     0x43,  //      to $2118
                     0xA9, u8(0xC0 | STREAM_BASE >> 16),
                     0x8D, 0x04,
                     0x43, 0xA2,
                     0x00, 0x08,
                     0x8E, 0x05,
                     0x43,  //      2,048 bytes
                     0xA9, 0x01,
                     0x8D, 0x00,
                     0x48,  // $4800 = 1
                     0x8D, 0x01,
                     0x48,  // $4801 = 1
                     0x8D, 0x0B,
                     0x42,  // MDMAEN ch0
                     0xEE, 0x00,
                     0x00,  // INC $0000
                     0xAD, 0x10,
                     0x42, 0x40});  // LDA $4210; RTI
  for (int k = 0; k < 4; k++) {
    std::vector<u8> stream = sdd1_test::encode(block_data(k), kBlockHeaders[k]);
    EXPECT_LE(stream.size(), 0x4000u);
    b.bytes(lorom_address(STREAM_BASE + u32(k) * 0x4000), stream);
  }
  return b.build();
}

TEST(Sdd1Machine, BankMappingAndDecompressingDma) {
  const std::vector<u8> image = sdd1_rom();
  load_machine(image);
  ASSERT_EQ(cart()->type, CART_SDD1);
  ASSERT_NE(cart()->sdd1, nullptr);
  for (int i = 0; i < 8; i++) headless_run_frame(0);
  const u8 *wram = headless_wram();
  EXPECT_GE(wram[0], 6) << "NMIs handled";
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
    const std::vector<u8> want = block_data(k);
    EXPECT_EQ(std::memcmp(vram + k * BLOCK_BYTES, want.data(), BLOCK_BYTES), 0) << "block " << k;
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

TEST(Sdd1Machine, SnapshotsInsideAFrameResumeExactly) {
  const std::vector<u8> image = sdd1_rom();
  check_resume(image, 5, 3000, 10);
  check_resume(image, 6, 150000, 10);
}

}  // namespace
