// The game's snapshot tail on a running machine: its layout, determinism of
// frames replayed after a load (memory, file, rollback), the preflight's
// refusals, and the mid-frame state the tail carries.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <unistd.h>
#include <string>
#include <vector>

#include "audio/apu.h"
#include "audio/dsp.h"
#include "base/bytes.h"
#include "base/crc32.h"
#include "base/host_services.h"
#include "core/beam_frame_driver.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/headless_machine.h"
#include "core/snapshot.h"
#include "core/snapshot_guard.h"
#include "core/snes.h"
#include "game/game_rtl.h"
#include "ppu/ppu.h"
#include "ppu/ppu_raster.h"
#include "tests/core/snapshot_bytes.h"
#include "tests/support/rom_builder.h"

namespace {

// Runs frames without digests (the tail tests only need a running machine).
void run_frames(int n) {
  for (int i = 0; i < n; i++) RtlRunFrame(0);
}

void use_game(const std::vector<u8> &image) {
  std::string error;
  ASSERT_TRUE(headless_machine_load(image, &error)) << error;
  RtlRegisterGame(&kGameInfo);
  GameSessionReset();
}

std::vector<u8> spin_rom() {
  RomBuilder b(RomMap::LoRom, 0x8000);
  b.reset_vector(0x8100);
  b.bytes(0x008100, {0x18, 0xFB, 0xE2, 0x30, 0xA2, 0xFF, 0x9A, 0xA9, 0x80, 0x8D, 0x00, 0x42, 0xEE,
                     0x01, 0x02, 0x80, 0xFB});
  b.bytes(0x008010, {0xEE, 0x00, 0x02, 0xAD, 0x10, 0x42, 0x40});
  return b.build();
}

// The payload of an envelope, and an envelope around a payload.
std::vector<u8> open_env(const std::vector<u8> &env) {
  return std::vector<u8>(env.begin() + 48, env.end() - 4);
}
std::vector<u8> wrap(const std::vector<u8> &payload) {
  std::vector<u8> env(payload.size() + 52);
  memcpy(env.data() + 48, payload.data(), payload.size());
  snes_snapshot_guard_finish(env.data(), env.size(), payload.size(), GameSnapshotIdentity());
  return env;
}

// The test ROMs make no sound. A looping square wave keyed on voice 0 (the
// SPC700 waits in its boot loop and leaves the S-DSP alone) makes the S-DSP
// output, and so the audio digests, carry state across the snapshot.
void start_tone() {
  Apu *apu = g_snes->apu;
  u8 *ram = apu->ram;
  ram[0x0200] = 0x00;  // directory entry 0: start and loop $0300
  ram[0x0201] = 0x03;
  ram[0x0202] = 0x00;
  ram[0x0203] = 0x03;
  const u8 block[9] = {0xB3, 0x77, 0x77, 0x77, 0x77, 0x99, 0x99, 0x99, 0x99};  // loop, end
  memcpy(ram + 0x0300, block, sizeof block);
  const u8 regs[][2] = {{0x5D, 0x02}, {0x00, 0x60}, {0x01, 0x40}, {0x02, 0x00}, {0x03, 0x08},
                        {0x04, 0x00}, {0x05, 0x8F}, {0x06, 0xE0}, {0x0C, 0x7F}, {0x1C, 0x7F},
                        {0x2C, 0x00}, {0x3C, 0x00}, {0x6C, 0x20}, {0x5C, 0x00}, {0x4C, 0x01}};
  for (const auto &r : regs) dsp_write(apu->dsp, r[0], r[1]);
}

// Per-frame digests of everything a frame produces: the drawn picture, work
// RAM, the S-DSP's output of the frame, the CPU registers and both clocks.
struct FullDigest {
  u32 picture, wram, vram, apu_ram, audio, cpu;
  u64 master, cycles;
  bool operator==(const FullDigest &o) const {
    return picture == o.picture && wram == o.wram && vram == o.vram && apu_ram == o.apu_ram &&
           audio == o.audio && cpu == o.cpu && master == o.master && cycles == o.cycles;
  }
};
void PrintTo(const FullDigest &d, std::ostream *os) {
  *os << std::hex << "{picture " << d.picture << ", wram " << d.wram << ", vram " << d.vram
      << ", apu ram " << d.apu_ram << ", audio " << d.audio << ", cpu " << d.cpu << std::dec
      << ", master " << d.master << ", cycles " << d.cycles << "}";
}

// Runs frames and digests them. The audio digest covers the S-DSP frames
// written to the output ring since `cursor`; the ring is drained after each
// frame so that it never fills.
class FrameRecorder {
 public:
  FrameRecorder() : pixels_(256 * 224) { cursor = ring_write(); }
  u32 cursor;

  FullDigest frame() {
    RtlRunFrame(0);
    EXPECT_FALSE(RtlFrameOpen());
    headless_draw_frame(pixels_.data(), 256 * 4, 0);
    FullDigest d{};
    d.picture = crc32_compute(pixels_.data(), pixels_.size() * 4);
    d.wram = crc32_compute(g_ram, WRAM_SIZE);
    d.vram = crc32_compute(g_snes->ppu->vram, sizeof(g_snes->ppu->vram));
    d.apu_ram = crc32_compute(g_snes->apu->ram, sizeof(g_snes->apu->ram));
    Dsp *dsp = g_snes->apu->dsp;
    std::vector<i16> audio;
    for (u32 i = cursor; i != dsp->ring.write; i++) {
      const u32 at = (i % DSP_OUTPUT_RING_FRAMES) * 2;
      audio.push_back(dsp->ring.frames[at]);
      audio.push_back(dsp->ring.frames[at + 1]);
    }
    d.audio = crc32_compute(audio.data(), audio.size() * 2);
    for (i16 v : audio) sound_ = sound_ || v != 0;
    cursor = dsp->ring.write;
    dsp_advance(dsp, dsp_available(dsp));
    d.cpu = crc32_compute(&g_cpu, 24);
    d.master = g_cpu.master_cycles;
    d.cycles = g_cpu.cpu_cycles;
    return d;
  }
  bool heard_sound() const { return sound_; }
  std::vector<FullDigest> frames(int n) {
    std::vector<FullDigest> out;
    for (int i = 0; i < n; i++) out.push_back(frame());
    return out;
  }

 private:
  static u32 ring_write() { return g_snes->apu->dsp->ring.write; }
  std::vector<u32> pixels_;
  bool sound_ = false;
};

// A test name from a ROM path: its file name without the extension, letters
// and digits only.
std::string rom_test_name(const char *path, size_t index) {
  std::string name;
  const char *base = strrchr(path, '/');
  for (const char *p = base ? base + 1 : path; *p && *p != '.'; p++)
    if (isalnum((unsigned char)*p)) name += *p;
  return name.empty() ? "rom" + std::to_string(index) : name;
}

struct RomCase {
  const char *path;
  int before, after;
};

// A test ROM from the test data ("roms/" + rel); empty when it cannot be read.
std::vector<u8> read_test_rom(const char *rel) {
  std::vector<u8> image;
  std::string error;
  const std::string path = std::string(TWK_TESTDATA_DIR) + "/roms/" + rel;
  EXPECT_TRUE(headless_read_file(path.c_str(), &image, &error)) << error;
  return image;
}

class GameDeterminism : public ::testing::TestWithParam<RomCase> {};

TEST_P(GameDeterminism, FramesAfterALoadRepeatExactly) {
  const RomCase &c = GetParam();
  std::vector<u8> image = read_test_rom(c.path);
  ASSERT_FALSE(image.empty());
  use_game(image);
  start_tone();
  FrameRecorder rec;
  rec.frames(c.before);
  const std::vector<u8> snap = save_to_memory();
  std::vector<u8> rb(RtlRollbackSnapshotBound());
  const u64 rb_len = RtlRollbackSaveToMemory(rb.data(), rb.size());
  ASSERT_GT(rb_len, 0u);
  const std::string file =
      ::testing::TempDir() + "twk_game_determinism_" + std::to_string(getpid()) + ".sav";
  ASSERT_TRUE(RtlSaveSnapshot(file.c_str()));
  const std::vector<FullDigest> reference = rec.frames(c.after);
  EXPECT_TRUE(rec.heard_sound()) << "the S-DSP stayed silent";

  // Picture, work RAM, video memory, audio RAM, the S-DSP's output, registers
  // and clocks of every frame after the load.
  auto replay = [&](const char *what) {
    rec.cursor = g_snes->apu->dsp->ring.write;
    const std::vector<FullDigest> again = rec.frames(c.after);
    for (size_t i = 0; i < again.size(); i++)
      EXPECT_EQ(again[i], reference[i]) << what << ", frame " << i + 1 << " after the load";
  };
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(snap.data(), snap.size())) << RtlSnapshotLastError();
  replay("memory load");
  ASSERT_TRUE(RtlLoadSnapshot(file.c_str())) << RtlSnapshotLastError();
  replay("file load");
  ASSERT_TRUE(RtlRollbackLoadFromMemory(rb.data(), rb_len)) << RtlSnapshotLastError();
  replay("rollback load");
  // A fresh machine.
  use_game(image);
  ASSERT_TRUE(RtlLoadSnapshot(file.c_str())) << RtlSnapshotLastError();
  replay("file load into a fresh machine");
  remove(file.c_str());
}

INSTANTIATE_TEST_SUITE_P(Roms, GameDeterminism,
                         ::testing::Values(RomCase{"cpu/gilyon/cputest.sfc", 30, 20},
                                           RomCase{"cpu/blargg_adc_sbc/test_adc.smc", 20, 15},
                                           RomCase{"cpu/peterlemon/CPUADC.sfc", 10, 10},
                                           RomCase{"timing/hdma_midframe/demo.smc", 20, 10},
                                           RomCase{"spc/blargg/spc_dsp6.sfc", 40, 20}),
                         [](const ::testing::TestParamInfo<RomCase> &i) {
                           return rom_test_name(i.param.path, i.index);
                         });

class GameTailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_game(spin_rom());
    run_frames(3);
    guest = RtlSnapshotGuestSize(nullptr);
    ASSERT_GT(guest, 0u);
  }
  u64 guest = 0;
  // Offsets of the tail records inside the payload.
  size_t raster() const { return guest + EXEC_STATE_BLOCK_SIZE; }
  size_t rec_f() const { return raster() + PPU_RASTER_SNAPSHOT_BYTES; }
  size_t rec_h() const { return rec_f() + 12; }
  size_t rec_n() const { return rec_h() + 12; }
  size_t rec_p() const { return rec_n() + 16; }
  size_t rec_s() const { return rec_p() + 20; }
};

TEST_F(GameTailTest, LayoutAndRoundTrip) {
  const std::vector<u8> env = save_to_memory();
  ASSERT_EQ(env.size(), guest + EXEC_STATE_BLOCK_SIZE + TWK_TAIL_AFTER_EXEC_STATE + 52);
  // The same in plain numbers: envelope 52, execution-state block 18,588,
  // "PPSR" 49,324 and the five records 72.
  EXPECT_EQ(env.size(), guest + 18588 + 49324 + 72 + 52);
  EXPECT_EQ(rec_f() - raster(), 49324u);
  const std::vector<u8> p = open_env(env);
  EXPECT_EQ(memcmp(p.data() + guest + 4, "RBRS", 4), 0);
  EXPECT_EQ(memcmp(p.data() + raster(), "PPSR", 4), 0);
  EXPECT_EQ(memcmp(p.data() + rec_f(), "FKWT", 4), 0);
  EXPECT_EQ(memcmp(p.data() + rec_h(), "HKWT", 4), 0);
  EXPECT_EQ(memcmp(p.data() + rec_n(), "NKWT", 4), 0);
  EXPECT_EQ(memcmp(p.data() + rec_p(), "PKWT", 4), 0);
  EXPECT_EQ(memcmp(p.data() + rec_s(), "SKWT", 4), 0);
  EXPECT_TRUE(GameSnapshotPreflight(p.data(), p.size()));
  run_frames(2);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(env.data(), env.size())) << RtlSnapshotLastError();
  EXPECT_EQ(save_to_memory(), env);
}

TEST_F(GameTailTest, PreflightRefusesDamagedTails) {
  const std::vector<u8> good = open_env(save_to_memory());
  struct Case {
    const char *what;
    std::vector<u8> bytes;
  };
  auto with = [&](auto edit) {
    std::vector<u8> b = good;
    edit(b);
    return b;
  };
  const std::vector<Case> cases = {
      {"one byte longer", with([](std::vector<u8> &b) { b.push_back(0); })},
      {"one byte shorter", with([](std::vector<u8> &b) { b.pop_back(); })},
      {"execution state tag", with([&](std::vector<u8> &b) { b[guest + 4] = 'X'; })},
      {"bridge block tag",
       with([&](std::vector<u8> &b) { b[guest + 4 + exec_state::kBridge] = 'X'; })},
      {"raster tag", with([&](std::vector<u8> &b) { b[raster()] = 'X'; })},
      {"field value 2", with([&](std::vector<u8> &b) { put_le32(b.data() + rec_f() + 4, 2); })},
      {"HDMA tag", with([&](std::vector<u8> &b) { b[rec_h() + 3] = 'X'; })},
      {"NMI not pending with a time", with([&](std::vector<u8> &b) {
         put_le32(b.data() + rec_n() + 4, 0);
         put_le64(b.data() + rec_n() + 8, 1234);
       })},
      {"NMI pending 2", with([&](std::vector<u8> &b) { put_le32(b.data() + rec_n() + 4, 2); })},
      {"open bus 256", with([&](std::vector<u8> &b) { put_le32(b.data() + rec_p() + 4, 256); })},
      {"counter 512", with([&](std::vector<u8> &b) { put_le32(b.data() + rec_p() + 12, 512); })},
      {"latch flags 8", with([&](std::vector<u8> &b) { put_le32(b.data() + rec_p() + 16, 8); })},
      {"resume in I/O space",
       with([&](std::vector<u8> &b) { put_le32(b.data() + rec_s() + 4, 0x004210); })},
      {"resume 0 with WAI", with([&](std::vector<u8> &b) {
         put_le32(b.data() + rec_s() + 4, 0);
         put_le32(b.data() + rec_s() + 8, 1);
       })},
      {"WAI flag 2", with([&](std::vector<u8> &b) { put_le32(b.data() + rec_s() + 8, 2); })},
      {"older version", with([](std::vector<u8> &b) { b[4] = 9; })},
  };
  const u32 before = crc32_compute(g_ram, WRAM_SIZE);
  for (const Case &c : cases) {
    EXPECT_FALSE(GameSnapshotPreflight(c.bytes.data(), c.bytes.size())) << c.what;
    const std::vector<u8> env = wrap(c.bytes);
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(env.data(), env.size())) << c.what;
    EXPECT_EQ(crc32_compute(g_ram, WRAM_SIZE), before) << c.what;
  }
  EXPECT_FALSE(GameSnapshotPreflight(nullptr, good.size()));
  EXPECT_TRUE(GameSnapshotPreflight(good.data(), good.size()));
}

// Each refusal says why, and leaves the machine as it was.
TEST_F(GameTailTest, RefusalsNameTheirReason) {
  const std::vector<u8> env = save_to_memory();
  run_frames(2);
  const std::vector<u8> live = save_to_memory();
  auto with = [&](auto edit) {
    std::vector<u8> b = env;
    edit(b);
    return b;
  };
  struct Case {
    const char *what;
    std::vector<u8> bytes;
    const char *reason;
  };
  const std::vector<Case> cases = {
      {"truncated", std::vector<u8>(env.begin(), env.begin() + 200000), "is cut short"},
      {"flipped bit", with([](std::vector<u8> &b) { b[123456] ^= 4; }),
       "damaged: its CRC-32 does not match"},
      {"wrong identity",
       [&] {
         std::vector<u8> p = open_env(env);
         std::vector<u8> b(p.size() + 52);
         memcpy(b.data() + 48, p.data(), p.size());
         snes_snapshot_guard_finish(b.data(), b.size(), p.size(), "orbly-spc-d4-phase-v2");
         return b;
       }(),
       "belongs to \"orbly-spc-d4-phase-v2\", not to"},
      {"no envelope", open_env(env), "no identity envelope"},
      {"foreign version", wrap([&] {
         std::vector<u8> p = open_env(env);
         p[4] = 12;
         return p;
       }()),
       "version 12 is not supported"},
      {"damaged tail", wrap([&] {
         std::vector<u8> p = open_env(env);
         p[rec_s()] ^= 1;
         return p;
       }()),
       "refused the snapshot's tail"},
  };
  for (const Case &c : cases) {
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(c.bytes.data(), c.bytes.size())) << c.what;
    EXPECT_NE(strstr(RtlSnapshotLastError(), c.reason), nullptr)
        << c.what << ": " << RtlSnapshotLastError();
    EXPECT_EQ(save_to_memory(), live) << c.what;
  }
}

// A version-10 snapshot (no port block at the end of the machine body) still
// loads, and the frames after it are those after a current one.
TEST_F(GameTailTest, Version10SnapshotsStillLoad) {
  const std::vector<u8> env = save_to_memory();
  std::vector<u8> p = open_env(env);
  p.erase(p.begin() + (std::ptrdiff_t)(guest - PPU_PORT_BLOCK_SIZE),
          p.begin() + (std::ptrdiff_t)guest);
  p[4] = 10;
  const std::vector<u8> v10 = wrap(p);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(env.data(), env.size())) << RtlSnapshotLastError();
  run_frames(3);
  const std::vector<u8> after_current = save_to_memory();
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(v10.data(), v10.size())) << RtlSnapshotLastError();
  run_frames(3);
  EXPECT_EQ(save_to_memory(), after_current);
  // Older bodies are refused.
  p[4] = 9;
  const std::vector<u8> v9 = wrap(p);
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(v9.data(), v9.size()));
  EXPECT_STRNE(RtlSnapshotLastError(), "");
}

TEST(GameTail, ResumeAddressRules) {
  struct Case {
    u32 pc, wai;
    bool ok;
  };
  const Case cases[] = {
      {0x004210, 0, false}, {0x7E4210, 0, true},  {0xC04210, 0, true}, {0x80FFE0, 0, false},
      {0x80FFDF, 0, true},  {0x00FFFF, 0, false}, {0x01FFE0, 0, true}, {0xBF2000, 0, false},
      {0x801FFF, 1, true},  {0, 0, true},         {0, 1, false},       {0x808000, 2, false},
      {0x405000, 0, true},  {0x3F5FFF, 0, false}, {0x3F6000, 0, true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(twk_resume_address_valid(c.pc, c.wai), c.ok) << std::hex << c.pc << " " << c.wai;
  EXPECT_EQ(twk_tail_tag('F'), 0x54574B46u);
}

TEST_F(GameTailTest, MidFrameStateComesBack) {
  snes_beam_frame_driver_set_state(0x808123, 1);
  snes_beam_frame_driver_set_hdma_event(987654321);
  g_snes->nmi_pending = 1;
  g_snes->nmi_pending_at = 123456789;
  Ppu *ppu = g_snes->ppu;
  ppu->ppu2_open_bus = 0x5A;
  ppu->hcount_latched = 300;
  ppu->vcount_latched = 200;
  ppu->hcount_second = 1;
  ppu->vcount_second = 0;
  ppu->counters_latched = 1;
  ppu->field = 1;
  const std::vector<u8> env = save_to_memory();
  snes_beam_frame_driver_set_state(0x808000, 0);
  snes_beam_frame_driver_set_hdma_event(1);
  g_snes->nmi_pending = 0;
  g_snes->nmi_pending_at = 0;
  ppu->ppu2_open_bus = 0;
  ppu->hcount_latched = ppu->vcount_latched = 0;
  ppu->hcount_second = ppu->counters_latched = 0;
  ppu->field = 0;
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(env.data(), env.size())) << RtlSnapshotLastError();
  u32 pc = 0;
  u8 wai = 0;
  snes_beam_frame_driver_get_state(&pc, &wai);
  EXPECT_EQ(pc, 0x808123u);
  EXPECT_EQ(wai, 1);
  EXPECT_EQ(snes_beam_frame_driver_get_hdma_event(), 987654321u);
  EXPECT_EQ(g_snes->nmi_pending, 1);
  EXPECT_EQ(g_snes->nmi_pending_at, 123456789u);
  EXPECT_EQ(ppu->ppu2_open_bus, 0x5A);
  EXPECT_EQ(ppu->hcount_latched, 300);
  EXPECT_EQ(ppu->vcount_latched, 200);
  EXPECT_EQ(ppu->hcount_second, 1);
  EXPECT_EQ(ppu->vcount_second, 0);
  EXPECT_EQ(ppu->counters_latched, 1);
  EXPECT_EQ(ppu->field, 1);
}

// ---- A snapshot taken while a long transfer carries frames past their end ----

// NMI on, then three 64 KiB general DMAs to VRAM in one go (about 4.4
// frames); the NMI handler counts in $0200.
std::vector<u8> long_dma_rom() {
  std::vector<u8> code = {0x18, 0xFB, 0xE2, 0x30, 0xA2, 0xFF, 0x9A,  // native, S = $01FF
                          0xA9, 0x80, 0x8D, 0x00, 0x42};             // NMITIMEN = $80
  for (u8 c = 0; c < 3; c++) {
    const u8 base = u8(c << 4);
    const std::vector<u8> channel = {
        0xA9,         0x01,         0x8D,         base,         0x43,  // DMAPn = 1
        0xA9,         0x18,         0x8D,         u8(base | 1), 0x43,  // BBADn = $18
        0x9C,         u8(base | 2), 0x43,         0x9C,         u8(base | 3),
        0x43,         0x9C,         u8(base | 4),  // A1Tn, DASn
        0x43,         0x9C,         u8(base | 5), 0x43,         0x9C,
        u8(base | 6), 0x43};  // = 0: 64 KiB
    code.insert(code.end(), channel.begin(), channel.end());
  }
  const std::vector<u8> tail = {0xA9, 0x07, 0x8D, 0x0B, 0x42,   // MDMAEN = 7
                                0xEE, 0x01, 0x02, 0x80, 0xFB};  // loop: INC $0201; BRA loop
  code.insert(code.end(), tail.begin(), tail.end());
  RomBuilder b(RomMap::LoRom, 0x8000);
  b.reset_vector(0x8100);
  b.bytes(0x008100, code);
  b.bytes(0x008010, {0xEE, 0x00, 0x02, 0xAD, 0x10, 0x42, 0x40});  // INC $0200; LDA $4210; RTI
  return b.build();
}

struct FrameEnd {
  u64 master;
  u8 nmis, spins;
  bool operator==(const FrameEnd &) const = default;
};
void PrintTo(const FrameEnd &e, std::ostream *os) {
  *os << "{master " << e.master << ", nmis " << int(e.nmis) << ", spins " << int(e.spins) << "}";
}
std::vector<FrameEnd> frame_ends(int n) {
  std::vector<FrameEnd> out;
  for (int i = 0; i < n; i++) {
    RtlRunFrame(0);
    out.push_back({g_cpu.master_cycles, g_ram[0x200], g_ram[0x201]});
  }
  return out;
}

// Frames whose end the transfer carried the clock past still count one
// vertical blank each. A snapshot taken at the end of such a frame (by file,
// memory or rollback) reloads to the same frames as the run that saved it.
TEST(GameOverrunFrames, SnapshotInsideALongTransferReloadsOnTheSameFrames) {
  const std::vector<u8> image = long_dma_rom();
  for (int before = 1; before <= 4; before++) {
    use_game(image);
    frame_ends(before);
    const std::vector<u8> snap = save_to_memory();
    std::vector<u8> rb(RtlRollbackSnapshotBound());
    const u64 rb_len = RtlRollbackSaveToMemory(rb.data(), rb.size());
    ASSERT_GT(rb_len, 0u);
    const std::vector<FrameEnd> reference = frame_ends(6);
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(snap.data(), snap.size())) << RtlSnapshotLastError();
    EXPECT_EQ(frame_ends(6), reference) << "memory load after frame " << before;
    ASSERT_TRUE(RtlRollbackLoadFromMemory(rb.data(), rb_len)) << RtlSnapshotLastError();
    EXPECT_EQ(frame_ends(6), reference) << "rollback load after frame " << before;
    // Into a fresh machine.
    use_game(image);
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(snap.data(), snap.size())) << RtlSnapshotLastError();
    EXPECT_EQ(frame_ends(6), reference) << "fresh machine, after frame " << before;
  }
}

// ---- A snapshot taken with the frame stopped part-way ----

// Where in the frame after `before` frames the run stops: master clocks after
// the frame's start (the start of line 225).
struct MidFrameCase {
  const char *path;
  int before;
  u32 stop_after;
  int after;
};

class GameMidFrame : public ::testing::TestWithParam<MidFrameCase> {};

TEST_P(GameMidFrame, RestOfTheFrameAndLaterFramesMatchAnUninterruptedRun) {
  const MidFrameCase &c = GetParam();
  std::vector<u8> image = read_test_rom(c.path);
  ASSERT_FALSE(image.empty());

  // The uninterrupted run: frame `before` + 1 is the one stopped below.
  use_game(image);
  start_tone();
  FrameRecorder plain;
  plain.frames(c.before);
  const std::vector<FullDigest> reference = plain.frames(c.after + 1);
  EXPECT_TRUE(plain.heard_sound()) << "the S-DSP stayed silent";

  // The same frames with the frame stopped part-way and snapshots taken there.
  use_game(image);
  start_tone();
  FrameRecorder stopped;
  stopped.frames(c.before);
  const u32 cursor_at_frame_start = stopped.cursor;
  const u64 frame_start = g_snes->master_clock;
  RtlSetFrameStop(frame_start + c.stop_after);
  RtlRunFrame(0);
  ASSERT_TRUE(RtlFrameOpen()) << "the frame ran to its end without stopping";
  EXPECT_GE(g_cpu.master_cycles, frame_start + c.stop_after);
  EXPECT_LT(g_cpu.master_cycles, reference[0].master);
  const u64 stop_master = g_cpu.master_cycles, stop_cycles = g_cpu.cpu_cycles;
  const int stop_frame = snes_frame_counter;
  const std::vector<u8> snap = save_to_memory();
  std::vector<u8> rb(RtlRollbackSnapshotBound());
  const u64 rb_len = RtlRollbackSaveToMemory(rb.data(), rb.size());
  ASSERT_GT(rb_len, 0u);
  // The open frame is carried in the execution state; a frame-boundary
  // snapshot leaves those bytes zero.
  const std::vector<u8> payload = open_env(snap);
  const u64 guest = RtlSnapshotGuestSize(nullptr);
  EXPECT_EQ(payload[guest + 4 + exec_state::kOpenFrame] & 1, 1);
  EXPECT_TRUE(stopped.frames(c.after + 1) == reference) << "stopping changed the run";
  const std::vector<u8> boundary = open_env(save_to_memory());
  EXPECT_EQ(boundary[guest + 4 + exec_state::kOpenFrame] & exec_state::kOpenFrameFlag, 0);
  EXPECT_EQ(boundary.size(), guest + EXEC_STATE_BLOCK_SIZE + TWK_TAIL_AFTER_EXEC_STATE);

  // A fresh machine resumes the frame from the snapshot.
  use_game(image);
  ASSERT_FALSE(RtlFrameOpen());
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(snap.data(), snap.size())) << RtlSnapshotLastError();
  ASSERT_TRUE(RtlFrameOpen());
  EXPECT_EQ(g_cpu.master_cycles, stop_master);
  EXPECT_EQ(g_cpu.cpu_cycles, stop_cycles);
  EXPECT_EQ(snes_frame_counter, stop_frame);
  FrameRecorder loaded;
  loaded.cursor = cursor_at_frame_start;
  const std::vector<FullDigest> resumed = loaded.frames(c.after + 1);
  for (size_t i = 0; i < resumed.size(); i++)
    EXPECT_EQ(resumed[i], reference[i]) << "frame " << i << " after the stop";

  // The rollback form, loaded over the machine that ran on. A rollback load
  // keeps the live S-DSP output ring (the host's audio), so the stopped
  // frame's sound from before the stop is not in it.
  ASSERT_TRUE(RtlRollbackLoadFromMemory(rb.data(), rb_len)) << RtlSnapshotLastError();
  ASSERT_TRUE(RtlFrameOpen());
  loaded.cursor = g_snes->apu->dsp->ring.write;
  std::vector<FullDigest> rolled = loaded.frames(c.after + 1);
  rolled[0].audio = reference[0].audio;
  for (size_t i = 0; i < rolled.size(); i++)
    EXPECT_EQ(rolled[i], reference[i]) << "frame " << i << " after a rollback load";

  // A frame-boundary snapshot closes the open frame it is loaded over.
  ASSERT_TRUE(RtlRollbackLoadFromMemory(rb.data(), rb_len));
  const std::vector<u8> env = wrap(boundary);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(env.data(), env.size())) << RtlSnapshotLastError();
  EXPECT_FALSE(RtlFrameOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Roms, GameMidFrame,
    ::testing::Values(MidFrameCase{"cpu/gilyon/cputest.sfc", 12, 150000, 6},
                      MidFrameCase{"timing/hdma_midframe/demo.smc", 20, 200000, 6},
                      MidFrameCase{"timing/kungfufurby/test_irq.smc", 10, 180000, 6},
                      MidFrameCase{"spc/blargg/spc_dsp6.sfc", 40, 100000, 6},
                      MidFrameCase{"cpu/gilyon/cputest.sfc", 12, 20000, 4}),
    [](const ::testing::TestParamInfo<MidFrameCase> &i) {
      return rom_test_name(i.param.path, i.index) + "_at_" + std::to_string(i.param.stop_after);
    });

TEST_F(GameTailTest, OpenFrameBytesOutOfRangeAreRefused) {
  RtlSetFrameStop(g_snes->master_clock + 100000);
  RtlRunFrame(0);
  ASSERT_TRUE(RtlFrameOpen());
  const std::vector<u8> good = open_env(save_to_memory());
  const size_t rec = guest + 4;
  auto with = [&](auto edit) {
    std::vector<u8> b = good;
    edit(b);
    return b;
  };
  struct Case {
    const char *what;
    std::vector<u8> bytes;
  };
  const std::vector<Case> cases = {
      {"flags 8", with([&](std::vector<u8> &b) { b[rec + exec_state::kOpenFrame] = 9; })},
      {"passes 1025", with([&](std::vector<u8> &b) {
         put_le32(b.data() + rec + exec_state::kOpenFramePasses - 2, 0x04010000);
       })},
      {"length 0", with([&](std::vector<u8> &b) {
         put_le32(b.data() + rec + exec_state::kOpenFrameLength, 0);
       })},
      {"length beyond a frame", with([&](std::vector<u8> &b) {
         put_le32(b.data() + rec + exec_state::kOpenFrameLength, 400000);
       })},
      {"closed with a length",
       with([&](std::vector<u8> &b) { b[rec + exec_state::kOpenFrame] = 0; })},
      {"open without a resume address",
       with([&](std::vector<u8> &b) { put_le32(b.data() + rec_s() + 4, 0); })},
      {"open without record C", std::vector<u8>(good.begin(), good.begin() + rec_s() + 12)},
      {"record C tag", with([&](std::vector<u8> &b) { b[rec_s() + 12] = 'X'; })},
      {"record C count beyond its bytes",
       with([&](std::vector<u8> &b) { put_le32(b.data() + rec_s() + 12 + 4 + 4, 3); })},
  };
  RtlRunFrame(0);
  ASSERT_FALSE(RtlFrameOpen());
  const u32 before = crc32_compute(g_ram, WRAM_SIZE);
  for (const Case &c : cases) {
    EXPECT_FALSE(GameSnapshotPreflight(c.bytes.data(), c.bytes.size())) << c.what;
    const std::vector<u8> env = wrap(c.bytes);
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(env.data(), env.size())) << c.what;
    EXPECT_EQ(crc32_compute(g_ram, WRAM_SIZE), before) << c.what;
    EXPECT_FALSE(RtlFrameOpen()) << c.what;
  }
  const std::vector<u8> env = wrap(good);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(env.data(), env.size())) << RtlSnapshotLastError();
  EXPECT_TRUE(RtlFrameOpen());
}

TEST_F(GameTailTest, SlotsUseTheGamePrefix) {
  EXPECT_STREQ(kGameInfo.name, "tumblewick");
  EXPECT_STREQ(kGameInfo.save_prefix, "save");
  EXPECT_STREQ(GameSnapshotIdentity(), "orbly-spc-d4-phase-v1");
  EXPECT_NE(kGameInfo.snapshot_preflight, nullptr);
}

}  // namespace
