// Hostile guest programs: synthetic ROMs whose code storms the picture unit,
// the CPU registers and the DMA controller with random writes (general DMA and
// HDMA with random sources, sizes and modes, interrupts switched on and off
// without acknowledging them). Whatever a guest does, every frame ends within
// a budget of interpreter steps and of guest time, and the machine it leaves
// behind saves and loads as a snapshot.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/interp_bridge.h"
#include "core/snapshot.h"
#include "core/snes.h"
#include "tests/support/rom_builder.h"
#include "core/headless_machine.h"

namespace {

// A frame is 357,368 master clocks; the fastest instruction takes 12, so an
// honest frame runs at most about 30,000 instructions. Interrupt entries and
// the driver's passes add a little; ten times that is never reached unless
// the guest stopped guest time from moving.
constexpr u64 kStepsPerFrame = 300000;
// A general DMA is charged to the clock at once: eight channels of 64 KiB
// carry it about twelve frames on, the most one write to MDMAEN can do.
constexpr u64 kClocksPerFrame = 357368ull * 16;

u64 s_frame_first_step;

// Called before every interpreted instruction: a frame that runs past its
// budget stops the test here instead of hanging it.
void step_budget_hook(u32 pc, bool, bool) {
  if (g_interp_bridge_steps - s_frame_first_step > kStepsPerFrame) {
    fprintf(stderr, "hostile guest: frame %d ran more than %llu steps (pc $%06X)\n",
            snes_frame_counter, (unsigned long long)kStepsPerFrame, pc);
    abort();
  }
}

struct Emitter {
  std::vector<u8> code;
  void op(std::initializer_list<u8> bytes) { code.insert(code.end(), bytes); }
  void store(u8 value, u16 addr) { op({0xA9, value, 0x8D, u8(addr), u8(addr >> 8)}); }
  void store_long(u8 value, u32 addr) {
    op({0xA9, value, 0x8F, u8(addr), u8(addr >> 8), u8(addr >> 16)});
  }
  void load(u16 addr) { op({0xAD, u8(addr), u8(addr >> 8)}); }
};

// A register of the B bus, the CPU's own registers or the DMA controller.
u16 random_register(std::mt19937 &rng) {
  switch (rng() % 4) {
    case 0:
      return u16(0x2100 + rng() % 0x84);
    case 1:
      return u16(0x4200 + rng() % 0x20);
    default:
      return u16(0x4300 + rng() % 0x80);
  }
}

// The storm: `count` random register accesses, with channels set up and
// started now and then, looping forever.
std::vector<u8> storm_rom(u32 seed, int count) {
  std::mt19937 rng(seed);
  Emitter e;
  for (int i = 0; i < count; i++) {
    const u32 pick = rng() % 100;
    if (pick < 55) {
      e.store(u8(rng()), random_register(rng));
    } else if (pick < 65) {
      e.load(random_register(rng));
    } else if (pick < 72) {
      // Mirrors of the registers in the other system banks.
      const u8 bank = u8(rng() % 2 ? rng() % 0x40 : 0x80 + rng() % 0x40);
      e.store_long(u8(rng()), u32(bank) << 16 | random_register(rng));
    } else if (pick < 88) {
      // One channel set up whole, then started: any mode, direction, bank and
      // size, sources and destinations included that are registers.
      const int c = int(rng() % 8);
      const u16 base = u16(0x4300 + 16 * c);
      for (int r = 0; r < 7; r++) e.store(u8(rng()), u16(base + r));
      // Mostly short transfers, so that the storm goes on within the frame.
      if (rng() % 8) e.store(0x00, u16(base + 6));
      e.store(u8(1 << c | (rng() % 4 ? 0 : rng())), u16(rng() % 2 ? 0x420B : 0x420C));
    } else if (pick < 93) {
      e.op({u8(rng() % 2 ? 0x58 : 0x78)});  // CLI or SEI
    } else if (pick < 94) {
      e.op({0xCB});  // WAI
    } else {
      // NMI and IRQ on at random lines, never acknowledged by the handlers.
      e.store(u8(0x80 | (rng() & 0x31)), 0x4200);
      e.store(u8(rng()), u16(0x4207 + rng() % 4));
    }
  }
  e.op({0x5C, 0x40, 0x80, 0x00});  // JML $008040
  RomBuilder rom(RomMap::LoRom, 0x10000);
  rom.fill_pattern().reset_vector(0x8000).nmi_vector(0x8010).irq_vector(0x8020);
  rom.bytes(0x008000, {0x78, 0x18, 0xFB, 0x5C, 0x40, 0x80, 0x00});  // SEI CLC XCE; JML storm
  rom.bytes(0x008010, {0x40});                                      // NMI: RTI
  // IRQ: with odd seeds RTI alone, so that an IRQ once raised stays raised.
  if (seed % 2)
    rom.bytes(0x008020, {0x40});
  else
    rom.bytes(0x008020, {0xAD, 0x11, 0x42, 0x40});  // LDA $4211; RTI
  rom.bytes(0x008040, e.code);
  return rom.build();
}

class HostileGuest : public ::testing::TestWithParam<u32> {
 protected:
  void TearDown() override { g_interp_bridge_pc_hook = nullptr; }
};

TEST_P(HostileGuest, RegisterAndDmaStormsStayWithinTheirFrames) {
  std::string error;
  ASSERT_TRUE(headless_machine_load(storm_rom(GetParam(), 5000), &error)) << error;
  g_interp_bridge_pc_hook = step_budget_hook;
  u64 most_steps = 0, most_clocks = 0;
  for (int f = 0; f < 240; f++) {
    s_frame_first_step = g_interp_bridge_steps;
    const u64 clock = headless_master_clock();
    headless_run_frame(u16(f * 37));
    const u64 steps = g_interp_bridge_steps - s_frame_first_step;
    const u64 clocks = headless_master_clock() - clock;
    most_steps = std::max(most_steps, steps);
    most_clocks = std::max(most_clocks, clocks);
    ASSERT_LE(clocks, kClocksPerFrame) << "frame " << f;
    ASSERT_FALSE(g_snes->dma->running) << "a general DMA outlived its MDMAEN write, frame " << f;
  }
  g_interp_bridge_pc_hook = nullptr;
  RecordProperty("most_steps_in_a_frame", int(most_steps));
  RecordProperty("most_clocks_in_a_frame", int(most_clocks));
  // Whatever the storm left in the registers saves and loads again, and the
  // loaded machine runs on.
  std::vector<u8> snap(RtlSaveSnapshotToMemory(nullptr, 0));
  ASSERT_FALSE(snap.empty());
  ASSERT_EQ(RtlSaveSnapshotToMemory(snap.data(), snap.size()), snap.size());
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(snap.data(), snap.size())) << RtlSnapshotLastError();
  g_interp_bridge_pc_hook = step_budget_hook;
  for (int f = 0; f < 5; f++) {
    s_frame_first_step = g_interp_bridge_steps;
    headless_run_frame(0);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, HostileGuest, ::testing::Range(1u, 11u));

// Programs found by hand that once hung or crashed the machine.
struct KnownCase {
  const char *name;
  std::vector<u8> code;  // placed at $00:8040, after SEI CLC XCE
};

class HostileKnownCase : public ::testing::TestWithParam<KnownCase> {};

TEST_P(HostileKnownCase, RunsItsFramesAndTheDmaEnds) {
  Emitter e;
  e.code = GetParam().code;
  e.op({0x80, 0xFE});  // BRA to itself
  RomBuilder rom(RomMap::LoRom, 0x8000);
  rom.reset_vector(0x8000);
  rom.bytes(0x008000, {0x78, 0x18, 0xFB, 0x5C, 0x40, 0x80, 0x00});
  rom.bytes(0x008040, e.code);
  std::string error;
  ASSERT_TRUE(headless_machine_load(rom.build(), &error)) << error;
  g_interp_bridge_pc_hook = step_budget_hook;
  for (int f = 0; f < 4; f++) {
    s_frame_first_step = g_interp_bridge_steps;
    headless_run_frame(0);
    EXPECT_FALSE(g_snes->dma->running);
  }
  g_interp_bridge_pc_hook = nullptr;
}

// B -> A from the work-RAM port into MDMAEN itself, with all of work RAM
// holding $FB (copied from the ROM byte at $00:8002, part of XCE): every byte
// would start channel 0 again, 65,536 levels deep.
Emitter dma_into_mdmaen() {
  Emitter e;
  for (u16 r : {0x2181, 0x2182, 0x2183, 0x4316}) e.store(0x00, r);
  e.store(0x08, 0x4310);  // A -> B, fixed: fill work RAM through the port
  e.store(0x80, 0x4311);
  e.store(0x02, 0x4312);
  e.store(0x80, 0x4313);
  e.store(0x00, 0x4314);
  e.store(0x00, 0x4315);  // 65,536 bytes
  e.store(0x02, 0x420B);
  for (u16 r : {0x2181, 0x2182, 0x2183, 0x4304, 0x4305, 0x4306}) e.store(0x00, r);
  e.store(0x88, 0x4300);  // B -> A, fixed A address
  e.store(0x80, 0x4301);  // $2180
  e.store(0x0B, 0x4302);
  e.store(0x42, 0x4303);  // $00:420B, 65,536 bytes
  e.store(0x01, 0x420B);
  return e;
}

// A transfer whose destination is its own byte count, fixed, from a B-bus
// port: on the console the count never changes under it.
Emitter dma_into_its_count() {
  Emitter e;
  e.store(0x88, 0x4310);  // B -> A, fixed
  e.store(0x40, 0x4311);
  e.store(0x15, 0x4312);
  e.store(0x43, 0x4313);
  e.store(0x00, 0x4314);  // $00:4315, channel 1's own count
  e.store(0x04, 0x4315);
  e.store(0x00, 0x4316);
  e.store(0x02, 0x420B);
  return e;
}

// Eight channels of 64 KiB each started at once, every frame.
Emitter eight_full_channels() {
  Emitter e;
  for (int c = 0; c < 8; c++) {
    const u16 base = u16(0x4300 + 16 * c);
    e.store(0x09, base);  // A -> B, mode 1, fixed
    e.store(0x18, u16(base + 1));
    e.store(0x00, u16(base + 5));
    e.store(0x00, u16(base + 6));
  }
  e.store(0xFF, 0x420B);
  e.op({0x5C, 0x40, 0x80, 0x00});  // JML back to the start
  return e;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileKnownCase,
    ::testing::Values(KnownCase{"DmaIntoMdmaen", dma_into_mdmaen().code},
                      KnownCase{"DmaIntoItsOwnCount", dma_into_its_count().code},
                      KnownCase{"EightFullChannels", eight_full_channels().code}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
