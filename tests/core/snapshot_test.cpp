// Snapshots: layout, round trips, refusal of bad input with the machine left
// untouched, a failing game tail, the rollback form and the identity envelope.
// Determinism across a load (which needs the game's tail) is tested with the
// game layer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "audio/apu.h"
#include "base/crc32.h"
#include "base/host_services.h"
#include "core/cart.h"
#include "core/common_rtl.h"
#include "core/cpu.h"
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/headless_machine.h"
#include "core/snapshot.h"
#include "core/snapshot_guard.h"
#include "core/snes.h"
#include "ppu/ppu.h"
#include "tests/core/snapshot_bytes.h"
#include "tests/support/rom_builder.h"

namespace {

// A machine digest over everything a frame changes.
u32 machine_digest() {
  std::vector<u8> all;
  auto add = [&](const void *p, size_t n) {
    const u8 *b = static_cast<const u8 *>(p);
    all.insert(all.end(), b, b + n);
  };
  add(g_ram, WRAM_SIZE);
  add(g_snes->ppu->vram, sizeof(g_snes->ppu->vram));
  add(g_snes->ppu->cgram, sizeof(g_snes->ppu->cgram));
  add(g_snes->ppu->oam, sizeof(g_snes->ppu->oam));
  add(g_snes->ppu, PPU_REG_BLOCK_SIZE);
  add(g_snes->apu->ram, sizeof(g_snes->apu->ram));
  add(&g_cpu, 24);
  add(&g_cpu.cpu_cycles, 24);
  add(&g_snes->hpos, 2);
  add(&g_snes->vpos, 2);
  add(&g_snes->master_clock, 8);
  add(g_snes->cpu, sizeof(Cpu));
  return crc32_compute(all.data(), all.size());
}

void run_frames(int n) {
  for (int i = 0; i < n; i++) headless_run_frame(0);
}

// Spins with NMI on; the NMI handler counts in $0200 and touches the PPU.
std::vector<u8> spin_rom(bool sram) {
  RomBuilder b(RomMap::LoRom, 0x8000);
  b.reset_vector(0x8100);
  // CLC; XCE; SEP #$30; LDX #$FF; TXS; LDA #$80; STA $4200; loop: INC $0201; BRA loop
  b.bytes(0x008100, {0x18, 0xFB, 0xE2, 0x30, 0xA2, 0xFF, 0x9A, 0xA9, 0x80, 0x8D, 0x00, 0x42, 0xEE,
                     0x01, 0x02, 0x80, 0xFB});
  // NMI: INC $0200; LDA $0200; STA $2122; LDA $4210; RTI
  b.bytes(0x008010, {0xEE, 0x00, 0x02, 0xAD, 0x00, 0x02, 0x8D, 0x22, 0x21, 0xAD, 0x10, 0x42, 0x40});
  if (sram) b.chipset(0x02).ram_size(3);
  return b.build();
}

void load_image(const std::vector<u8> &image) {
  std::string error;
  ASSERT_TRUE(headless_machine_load(image, &error)) << error;
}

std::string temp_path(const char *name) {
  return ::testing::TempDir() + "twk_snapshot_" + std::to_string(getpid()) + "_" + name;
}

class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override { load_image(spin_rom(false)); }
};

TEST_F(SnapshotTest, PlainCartridgeLayout) {
  run_frames(3);
  const std::vector<u8> s = save_to_memory();
  ASSERT_EQ(s.size(), SNAPSHOT_HEADER_SIZE + SNAPSHOT_PLAIN_BODY_SIZE);  // 297,715
  EXPECT_EQ(memcmp(s.data(), "SLTR", 4), 0);
  u32 version;
  memcpy(&version, s.data() + 4, 4);
  EXPECT_EQ(version, 11u);
  EXPECT_EQ(memcmp(s.data() + 99781, "PPU0", 4), 0);
  u32 ppu_len;
  memcpy(&ppu_len, s.data() + 99785, 4);
  EXPECT_EQ(ppu_len, 66656u);
  // Work RAM lies after the system record block.
  u64 wram_offset = 0;
  u32 v = 0;
  EXPECT_EQ(RtlSnapshotGuestLayout(&v, &wram_offset), s.size());
  EXPECT_EQ(v, 11u);
  EXPECT_EQ(wram_offset, 166445u + 96u);
  EXPECT_EQ(memcmp(s.data() + wram_offset, g_ram, WRAM_SIZE), 0);
  EXPECT_EQ(RtlSnapshotGuestSize(nullptr), s.size());
}

TEST_F(SnapshotTest, SaveLoadSaveIsByteIdentical) {
  for (bool sram : {false, true}) {
    load_image(spin_rom(sram));
    run_frames(5);
    const std::vector<u8> first = save_to_memory();
    EXPECT_EQ(first.size(), 297715u + (sram ? 8192u : 0u));
    run_frames(4);
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(first.data(), first.size())) << RtlSnapshotLastError();
    const std::vector<u8> second = save_to_memory();
    EXPECT_EQ(first, second) << "sram " << sram;
  }
}

TEST_F(SnapshotTest, SizeQueryMatchesSaveAndSmallBufferFails) {
  const u64 size = RtlSaveSnapshotToMemory(nullptr, 0);
  std::vector<u8> buf(size);
  EXPECT_EQ(RtlSaveSnapshotToMemory(buf.data(), size - 1), 0u);
  EXPECT_EQ(RtlSaveSnapshotToMemory(buf.data(), 4), 0u);
  EXPECT_EQ(RtlSaveSnapshotToMemory(buf.data(), size), size);
}

TEST_F(SnapshotTest, LoadAdvancesGenerationRollbackLoadDoesNot) {
  run_frames(2);
  const std::vector<u8> s = save_to_memory();
  const u64 g0 = RtlStateGeneration();
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(s.data(), s.size()));
  EXPECT_EQ(RtlStateGeneration(), g0 + 1);
  std::vector<u8> rb(RtlRollbackSnapshotBound());
  const u64 n = RtlRollbackSaveToMemory(rb.data(), rb.size());
  ASSERT_EQ(n, s.size() + EXEC_STATE_BLOCK_SIZE);
  EXPECT_EQ(memcmp(rb.data() + n - EXEC_STATE_RECORD_SIZE, "RBRS", 4), 0);
  EXPECT_EQ(memcmp(rb.data() + n - EXEC_STATE_RECORD_SIZE + exec_state::kBridge, "SRBI", 4), 0);
  ASSERT_TRUE(RtlRollbackLoadFromMemory(rb.data(), n));
  EXPECT_EQ(RtlStateGeneration(), g0 + 1);
  EXPECT_FALSE(RtlIsRollbackLoad());
}

// A damaged execution record whose beam clock lies far from the CPU's clock
// loads with the beam at the CPU's clock:
// the next frame runs as usual instead of stepping the beam through the gap.
TEST_F(SnapshotTest, RecordWithBeamClockFarFromTheCpuClockStartsTheBeamThere) {
  run_frames(4);
  std::vector<u8> rb(RtlRollbackSnapshotBound());
  const u64 n = RtlRollbackSaveToMemory(rb.data(), rb.size());
  ASSERT_GT(n, 0u);
  u8 *record = rb.data() + n - EXEC_STATE_RECORD_SIZE;
  // Far ahead of the CPU's clock, and four frames behind it.
  for (u64 far : {(u64)(g_cpu.master_cycles + (1ull << 44)), (u64)0}) {
    memcpy(record + exec_state::kMasterClock, &far, 8);
    ASSERT_TRUE(RtlRollbackLoadFromMemory(rb.data(), n)) << RtlSnapshotLastError();
    EXPECT_EQ(g_snes->master_clock, g_cpu.master_cycles) << far;
    const u64 before = g_cpu.master_cycles;
    run_frames(1);
    EXPECT_LT(g_cpu.master_cycles - before, 2 * (u64)RTL_OPEN_FRAME_MAX_LENGTH) << far;
  }
}

// ---- Picture-unit transfers in progress ----

// Port writes that start a transfer: each leaves an address, a half-written
// pair or a latched byte that the next write of the same kind depends on.
void start_transfers(Ppu *ppu) {
  ppu->vram[0x1234] = 0xBEEF;
  ppu_write(ppu, 0x15, 0x81);  // VMAIN: step 32, after the high byte
  ppu_write(ppu, 0x16, 0x34);
  ppu_write(ppu, 0x17, 0x12);  // VMADD $1234: prefetch $BEEF
  ppu_write(ppu, 0x18, 0xAB);  // low byte, no step
  ppu_write(ppu, 0x21, 0x40);  // CGADD
  ppu_write(ppu, 0x22, 0x1F);  // first byte of the pair
  ppu_write(ppu, 0x02, 0x10);  // OAMADD
  ppu_write(ppu, 0x03, 0x00);
  ppu_write(ppu, 0x04, 0x55);  // even byte latched
  ppu_write(ppu, 0x0D, 0x07);  // BG1HOFS low byte (also the mode-7 latch)
  ppu_write(ppu, 0x10, 0x09);  // BG2VOFS low byte
  ppu_write(ppu, 0x1B, 0x34);  // M7A low byte
}

// Port state that differs in every field from what start_transfers leaves.
void other_transfers(Ppu *ppu) {
  ppu_write(ppu, 0x15, 0x0E);
  ppu_write(ppu, 0x16, 0x00);
  ppu_write(ppu, 0x17, 0x70);
  ppu_write(ppu, 0x21, 0x03);
  ppu_write(ppu, 0x02, 0x7F);
  ppu_write(ppu, 0x03, 0x01);
  ppu_write(ppu, 0x0D, 0xF0);
  ppu_write(ppu, 0x1B, 0xF0);
  ppu_write(ppu, 0x19, 0x11);
  ppu_write(ppu, 0x22, 0x22);
  ppu_write(ppu, 0x04, 0x33);
}

// The second halves of the transfers, and where they landed.
struct TransferEnd {
  u8 prefetch_low;
  u16 vram_word, vram_addr_after, cgram_colour, oam_word, bg1_hofs, bg2_vofs;
  i16 m7a;
  bool operator==(const TransferEnd &) const = default;
};
TransferEnd finish_transfers(Ppu *ppu) {
  TransferEnd e{};
  e.prefetch_low = ppu_read(ppu, 0x39);
  ppu_write(ppu, 0x19, 0xCD);
  e.vram_word = ppu->vram[0x1234];
  e.vram_addr_after = ppu->vram_addr;
  ppu_write(ppu, 0x22, 0x7C);
  e.cgram_colour = ppu->cgram[0x40];
  ppu_write(ppu, 0x04, 0x66);
  e.oam_word = ppu->oam[0x10];
  ppu_write(ppu, 0x1B, 0x12);
  e.m7a = ppu->m7a;
  ppu_write(ppu, 0x0D, 0x01);
  e.bg1_hofs = ppu->bg_hofs[0];
  ppu_write(ppu, 0x10, 0x02);
  e.bg2_vofs = ppu->bg_vofs[1];
  return e;
}

// A snapshot taken between the two halves of video, colour and object RAM
// transfers, scroll and mode-7 register pairs: after a load the second
// halves land where they would have landed without it.
TEST_F(SnapshotTest, TransfersInProgressContinueAfterALoad) {
  run_frames(2);
  Ppu *ppu = g_snes->ppu;
  start_transfers(ppu);
  const std::vector<u8> s = save_to_memory();
  const TransferEnd expected = finish_transfers(ppu);
  EXPECT_EQ(expected.prefetch_low, 0xEF);
  EXPECT_EQ(expected.vram_word, 0xCDAB);
  EXPECT_EQ(expected.vram_addr_after, 0x1254);
  EXPECT_EQ(expected.cgram_colour, 0x7C1F);
  EXPECT_EQ(expected.oam_word, 0x6655);
  EXPECT_EQ(expected.bg1_hofs, 0x10F);  // fine bits from the BG1HOFS byte, the rest from BG2VOFS
  EXPECT_EQ(expected.bg2_vofs, 0x201);
  EXPECT_EQ(expected.m7a, 0x1234);
  other_transfers(ppu);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(s.data(), s.size())) << RtlSnapshotLastError();
  EXPECT_EQ(finish_transfers(ppu), expected);
  // Saving again after the load gives the same bytes.
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(s.data(), s.size())) << RtlSnapshotLastError();
  EXPECT_EQ(save_to_memory(), s);
}

// Values the port registers cannot hold are cut to what they can on load.
TEST_F(SnapshotTest, PortStateOutOfRangeIsCutOnLoad) {
  run_frames(2);
  std::vector<u8> s = save_to_memory();
  u8 *ports = s.data() + s.size() - PPU_PORT_BLOCK_SIZE;
  memset(ports, 0xFF, PPU_PORT_BLOCK_SIZE);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(s.data(), s.size())) << RtlSnapshotLastError();
  const Ppu *ppu = g_snes->ppu;
  EXPECT_EQ(ppu->vram_incr, 1);
  EXPECT_EQ(ppu->vram_remap, 3);
  EXPECT_EQ(ppu->vram_incr_on_high, 1);
  EXPECT_EQ(ppu->cgram_second, 1);
  EXPECT_EQ(ppu->oam_second, 1);
  EXPECT_EQ(ppu->oam_high, 1);
}

// ---- Bad input leaves the machine as it was ----

TEST_F(SnapshotTest, BadSnapshotsAreRefusedWithoutChangingTheMachine) {
  run_frames(4);
  const std::vector<u8> good = save_to_memory();
  run_frames(3);
  const u32 before = machine_digest();
  const std::vector<u8> live = save_to_memory();

  auto with = [&](auto edit) {
    std::vector<u8> b = good;
    edit(b);
    return b;
  };
  auto put16 = [](std::vector<u8> &b, size_t at, u16 v) { memcpy(b.data() + at, &v, 2); };
  const size_t wram = 166445 + 96;
  const size_t block = wram - 96;
  struct Case {
    const char *what;
    std::vector<u8> bytes;
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"header only", std::vector<u8>(good.begin(), good.begin() + 8)},
      {"truncated in the audio part", std::vector<u8>(good.begin(), good.begin() + 5000)},
      {"truncated in work RAM", std::vector<u8>(good.begin(), good.begin() + wram + 1000)},
      {"one byte short", std::vector<u8>(good.begin(), good.end() - 1)},
      {"wrong magic", with([](std::vector<u8> &b) { b[0] = 'X'; })},
      {"DSP-1 magic", with([](std::vector<u8> &b) { memcpy(b.data(), "SLP1", 4); })},
      {"version 12", with([](std::vector<u8> &b) { b[4] = 12; })},
      {"version 5", with([](std::vector<u8> &b) { b[4] = 5; })},
      {"PPU tag damaged", with([](std::vector<u8> &b) { b[99781] = 'Q'; })},
      {"DMA mode out of range", with([](std::vector<u8> &b) { b[99559 + 26 * 3 + 16] = 9; })},
      {"DMA unit position out of range", with([](std::vector<u8> &b) { b[99559 + 24] = 200; })},
      {"beam line out of range", with([&](std::vector<u8> &b) { put16(b, block + 2, 262); })},
      {"beam dot out of range", with([&](std::vector<u8> &b) { put16(b, block, 1364); })},
      {"work-RAM port out of range",
       with([&](std::vector<u8> &b) { b[wram + WRAM_SIZE + 2] = 0x02; })},
      {"wrapped in an envelope nobody expects", [&] {
         std::vector<u8> b(good.size() + 52);
         memcpy(b.data() + 48, good.data(), good.size());
         snes_snapshot_guard_finish(b.data(), b.size(), good.size(), "someone-else");
         return b;
       }()},
  };
  for (const Case &c : cases) {
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(c.bytes.data(), c.bytes.size())) << c.what;
    EXPECT_STRNE(RtlSnapshotLastError(), "") << c.what;
    EXPECT_EQ(machine_digest(), before) << c.what;
  }
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(nullptr, 100));
  EXPECT_EQ(save_to_memory(), live);
  // The untouched snapshot still loads.
  EXPECT_TRUE(RtlLoadSnapshotFromMemory(good.data(), good.size())) << RtlSnapshotLastError();
}

// An IRQ position above $1FF and a joypad read count above 16 index no table
// and drive no loop: the dry run does not refuse such a snapshot.
// The system record's values load as they stand, whatever the registers
// could hold: a VTIME of $200 names no line (the IRQ never comes), read
// counts past 16, a catch-up account outside 0..1e9 and a vertical-blank
// flag that disagrees with the line.
TEST_F(SnapshotTest, IrqPositionsAndReadCountsLoadAsTheyAre) {
  run_frames(4);
  std::vector<u8> b = save_to_memory();
  const size_t wram = 166445 + 96;
  const size_t block = wram - 96;
  const u16 vtime = 0x200, htime = 0x3FF;
  const double catchup = -5.5;
  memcpy(b.data() + block + 8, &catchup, 8);
  b[block + 16] = 0;  // H-IRQ off
  b[block + 17] = 1;  // V-IRQ on
  memcpy(b.data() + block + 20, &htime, 2);
  memcpy(b.data() + block + 22, &vtime, 2);
  b[block + 80] = u8(b[block + 2] <= 224 ? 1 : 0);  // in_vblank against the line
  b[wram + WRAM_SIZE + 5] = 17;
  b[wram + WRAM_SIZE + 6] = 200;
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(b.data(), b.size())) << RtlSnapshotLastError();
  EXPECT_EQ(g_snes->htime, 0x3FF);
  EXPECT_EQ(g_snes->vtime, 0x200);
  EXPECT_EQ(g_snes->pad_read_count[0], 17);
  EXPECT_EQ(g_snes->pad_read_count[1], 200);
  EXPECT_EQ(g_snes->apu_catchup_cycles, -5.5);
  EXPECT_EQ(g_snes->in_vblank, b[block + 80]);
  const double big = 2e9;
  memcpy(b.data() + block + 8, &big, 8);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(b.data(), b.size())) << RtlSnapshotLastError();
  EXPECT_EQ(g_snes->apu_catchup_cycles, 2e9);
  const u32 irqs = g_snes->irq_count;
  run_frames(2);
  EXPECT_EQ(g_snes->irq_count, irqs);
}

TEST_F(SnapshotTest, FileErrorsAreRefused) {
  run_frames(2);
  const u32 before = machine_digest();
  EXPECT_FALSE(RtlLoadSnapshot(temp_path("does-not-exist.sav").c_str()));
  const std::string empty = temp_path("empty.sav");
  fclose(fopen(empty.c_str(), "wb"));
  EXPECT_FALSE(RtlLoadSnapshot(empty.c_str()));
  const std::string cut = temp_path("cut.sav");
  ASSERT_TRUE(RtlSaveSnapshot(cut.c_str()));
  ASSERT_EQ(truncate(cut.c_str(), 200000), 0);
  EXPECT_FALSE(RtlLoadSnapshot(cut.c_str()));
  EXPECT_EQ(machine_digest(), before);
  remove(empty.c_str());
  remove(cut.c_str());
}

TEST_F(SnapshotTest, Version9LoadsWithTheVblankLatchCleared) {
  run_frames(2);
  g_snes->vblank_nmi_latch = 1;
  std::vector<u8> s = save_to_memory();
  ASSERT_GT(s.size(), PPU_PORT_BLOCK_SIZE);
  s.erase(s.end() - PPU_PORT_BLOCK_SIZE, s.end());
  ASSERT_EQ(s.back(), 1);
  s.pop_back();
  s[4] = 9;
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(s.data(), s.size())) << RtlSnapshotLastError();
  EXPECT_EQ(g_snes->vblank_nmi_latch, 0);
}

// ---- The game's tail and identity ----

bool g_fail_tail = false;
int g_state_loaded_calls = 0;
u8 g_tail_value = 0;

void tail_save(StateStream *s) {
  u8 tag[4] = {'T', 'A', 'I', 'L'};
  s->transfer(s, tag, 4);
  s->transfer(s, &g_tail_value, 1);
}
void tail_load(StateStream *s, u32) {
  u8 tag[4];
  u8 v = 0;
  s->transfer(s, tag, 4);
  s->transfer(s, &v, 1);
  if (g_fail_tail || memcmp(tag, "TAIL", 4) != 0) {
    RtlStateStreamFail(s);
    return;
  }
  g_tail_value = v;
}
void tail_loaded(u32) {
  g_state_loaded_calls++;
}
const char *test_identity() {
  return "twk-test-identity";
}

RtlGameInfo tail_game_info(bool identity) {
  RtlGameInfo gi = kHeadlessGameInfo;
  gi.save_extra = tail_save;
  gi.load_extra = tail_load;
  gi.state_loaded = tail_loaded;
  gi.snapshot_identity = identity ? test_identity : nullptr;
  return gi;
}

// Registered hook tables must outlive the test (the exit-time coverage
// manifest reads the registered table's name).
RtlGameInfo g_tail_info;

class SnapshotGameTest : public ::testing::Test {
 protected:
  void use(bool identity) {
    g_tail_info = tail_game_info(identity);
    RtlRegisterGame(&g_tail_info);
    g_fail_tail = false;
  }
  void SetUp() override { load_image(spin_rom(true)); }
};

TEST_F(SnapshotGameTest, FailingTailPutsTheMachineBack) {
  use(false);
  run_frames(3);
  g_tail_value = 7;
  const std::vector<u8> good = save_to_memory();
  run_frames(3);
  g_tail_value = 9;
  const u32 before = machine_digest();
  const std::vector<u8> live = save_to_memory();
  g_fail_tail = true;
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(good.data(), good.size()));
  EXPECT_EQ(machine_digest(), before);
  EXPECT_EQ(g_tail_value, 9);
  g_fail_tail = false;
  EXPECT_EQ(save_to_memory(), live);
  const int calls = g_state_loaded_calls;
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(good.data(), good.size()));
  EXPECT_EQ(g_tail_value, 7);
  EXPECT_EQ(g_state_loaded_calls, calls + 1);
}

TEST_F(SnapshotGameTest, IdentityEnvelope) {
  use(true);
  run_frames(2);
  const std::vector<u8> env = save_to_memory();
  ASSERT_EQ(memcmp(env.data(), "RSGUARD\x01", 8), 0);
  EXPECT_STREQ(reinterpret_cast<const char *>(env.data() + 16), "twk-test-identity");
  EXPECT_EQ(memcmp(env.data() + 48, "SLTR", 4), 0);
  const u32 before = machine_digest();
  // A one-bit change anywhere fails the CRC (sampled across the envelope).
  for (size_t at : {size_t(0), size_t(9), size_t(20), size_t(48), size_t(60), size_t(150000),
                    env.size() - 60, env.size() - 1}) {
    std::vector<u8> b = env;
    b[at] ^= 0x10;
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(b.data(), b.size())) << at;
  }
  // Another identity, a plain snapshot and a truncated envelope are refused.
  std::vector<u8> other = env;
  other[16 + 4] ^= 1;
  const u32 crc = crc32_compute(other.data(), other.size() - 4);
  memcpy(other.data() + other.size() - 4, &crc, 4);
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(other.data(), other.size()));
  const std::vector<u8> plain(env.begin() + 48, env.end() - 4);
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(plain.data(), plain.size()));
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(env.data(), env.size() - 1));
  EXPECT_EQ(machine_digest(), before);
  EXPECT_TRUE(RtlLoadSnapshotFromMemory(env.data(), env.size())) << RtlSnapshotLastError();
  // The file form carries the same envelope.
  const std::string file = temp_path("identity.sav");
  ASSERT_TRUE(RtlSaveSnapshot(file.c_str()));
  EXPECT_TRUE(RtlLoadSnapshot(file.c_str())) << RtlSnapshotLastError();
  remove(file.c_str());
}

TEST(SnapshotGuard, IdentityAndEnvelope) {
  EXPECT_FALSE(snes_snapshot_guard_identity_valid(nullptr));
  EXPECT_FALSE(snes_snapshot_guard_identity_valid(""));
  EXPECT_TRUE(snes_snapshot_guard_identity_valid(std::string(31, 'a').c_str()));
  EXPECT_FALSE(snes_snapshot_guard_identity_valid(std::string(32, 'a').c_str()));
  EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, 10, "id"), 62u);
  EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, 10, ""), 0u);
  EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, ~u64(0) - 51, "id"), 0u);
  std::vector<u8> b(62);
  EXPECT_EQ(snes_snapshot_guard_finish(b.data(), 61, 10, "id"), 0u);
  memcpy(b.data() + 48, "0123456789", 10);
  ASSERT_EQ(snes_snapshot_guard_finish(b.data(), b.size(), 10, "id"), 62u);
  const u8 *payload = nullptr;
  u64 n = 0;
  ASSERT_TRUE(snes_snapshot_guard_open(b.data(), b.size(), "id", &payload, &n));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(memcmp(payload, "0123456789", 10), 0);
  EXPECT_FALSE(snes_snapshot_guard_open(b.data(), b.size(), "ie", &payload, &n));
  EXPECT_FALSE(snes_snapshot_guard_open(b.data(), b.size(), nullptr, &payload, &n));
  const u8 plain[4] = {1, 2, 3, 4};
  ASSERT_TRUE(snes_snapshot_guard_open(plain, 4, nullptr, &payload, &n));
  EXPECT_EQ(payload, plain);
  EXPECT_FALSE(snes_snapshot_guard_open(plain, 4, "id", &payload, &n));
}

TEST(ExecutionState, ValidateAndLoadTheBlock) {
  load_image(spin_rom(false));
  headless_run_frame(0);
  std::vector<u8> block(EXEC_STATE_BLOCK_SIZE);
  StateStream w = state_stream_memory(block.data(), block.size(), true);
  RtlSaveExecutionState(&w);
  ASSERT_FALSE(w.failed);
  ASSERT_EQ(w.position, EXEC_STATE_BLOCK_SIZE);
  // u32 18,584, then "RBRS" and version 7; the frame clock ends the record.
  EXPECT_EQ(w.position, 18588u);
  u32 length = 0, version = 0;
  memcpy(&length, block.data(), 4);
  memcpy(&version, block.data() + 8, 4);
  EXPECT_EQ(length, 18584u);
  EXPECT_EQ(memcmp(block.data() + 4, "RBRS", 4), 0);
  EXPECT_EQ(version, 7u);
  EXPECT_EQ(memcmp(block.data() + 4 + 16560, "SRBI", 4), 0);
  EXPECT_EQ(memcmp(block.data() + 4 + 18536, g_apu_frame_clock, 48), 0);
  EXPECT_EQ(RtlRollbackSnapshotBound(), 1067164u);
  EXPECT_EQ(RtlValidateExecutionState(block.data(), block.size()), EXEC_STATE_BLOCK_SIZE);
  EXPECT_EQ(RtlValidateExecutionState(block.data(), block.size() - 1), 0u);
  EXPECT_EQ(RtlValidateExecutionState(nullptr, block.size()), 0u);
  // The ram pointer's place is written as zero.
  for (int i = 0; i < 8; i++) EXPECT_EQ(block[4 + exec_state::kCpuRam + i], 0);
  std::vector<u8> bad = block;
  bad[4 + exec_state::kBridge] = 'X';
  EXPECT_EQ(RtlValidateExecutionState(bad.data(), bad.size()), 0u);

  const u64 master = g_cpu.master_cycles;
  const i32 frame = snes_frame_counter;
  StateStream r = state_stream_memory(block.data(), block.size(), false);
  ASSERT_TRUE(RtlLoadExecutionState(&r));
  g_cpu.master_cycles += 1000;
  snes_frame_counter += 5;
  u8 *ram = g_cpu.ram;
  RtlApplyExecutionState();
  EXPECT_EQ(g_cpu.master_cycles, master);
  EXPECT_EQ(snes_frame_counter, frame);
  EXPECT_EQ(g_cpu.ram, ram);
  // A record of another length is refused without reading further.
  std::vector<u8> wrong = block;
  const u32 len = 1234;
  memcpy(wrong.data(), &len, 4);
  StateStream r2 = state_stream_memory(wrong.data(), wrong.size(), false);
  EXPECT_FALSE(RtlLoadExecutionState(&r2));
  EXPECT_EQ(r2.position, 4u);

  // A version-6 record (18,536 bytes, no frame clock) loads and keeps the
  // live frame clock.
  std::vector<u8> v6(4 + EXEC_STATE_RECORD_V6_SIZE);
  memcpy(v6.data() + 4, block.data() + 4, EXEC_STATE_RECORD_V6_SIZE);
  const u32 v6_len = 18536, v6_version = 6;
  memcpy(v6.data(), &v6_len, 4);
  memcpy(v6.data() + 8, &v6_version, 4);
  StateStream r3 = state_stream_memory(v6.data(), v6.size(), false);
  ASSERT_TRUE(RtlLoadExecutionState(&r3));
  EXPECT_EQ(r3.position, v6.size());
  u64 live_clock[6];
  for (int i = 0; i < 6; i++) g_apu_frame_clock[i] = live_clock[i] = 1000 + i;
  g_cpu.master_cycles += 77;
  RtlApplyExecutionState();
  EXPECT_EQ(g_cpu.master_cycles, master);
  EXPECT_EQ(memcmp(g_apu_frame_clock, live_clock, sizeof live_clock), 0);
}

}  // namespace
