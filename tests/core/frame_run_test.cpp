// Whole frames: RtlRunFrame, the beam frame driver's NMI, IRQ, WAI and HDMA
// handling, the machine reset, and recovery from a watchdog trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <string>
#include <vector>

#include "base/host_services.h"
#include "core/beam_frame_driver.h"
#include "core/cart.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/interp_bridge.h"
#include "core/joypad.h"
#include "core/snes.h"
#include "core/vezodo_stack.h"
#include "ppu/ppu.h"
#include "tests/support/rom_builder.h"
#include "core/headless_machine.h"

namespace {

// Native-mode start: CLC; XCE; SEP #$30; LDX #$FF; TXS (stack at $01FF).
const std::vector<u8> kNativeStart = {0x18, 0xFB, 0xE2, 0x30, 0xA2, 0xFF, 0x9A};

std::vector<u8> cat(std::vector<u8> a, const std::vector<u8> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class FrameTest : public ::testing::Test {
 protected:
  void load(const std::vector<u8> &reset_code,
            std::initializer_list<std::pair<u32, std::vector<u8>>> more = {}, bool sram = false) {
    // Reset code at $8100; the builder's NMI and IRQ vectors point at $8010
    // and $8020.
    RomBuilder b(RomMap::LoRom, 0x8000);
    b.reset_vector(0x8100);
    b.bytes(0x008100, reset_code);
    for (const auto &p : more) b.bytes(p.first, p.second);
    if (sram) b.chipset(0x02).ram_size(3);
    std::string error;
    ASSERT_TRUE(headless_machine_load(b.build(), &error)) << error;
  }
};

// NMI handler at the builder's native NMI vector.
const std::pair<u32, std::vector<u8>> kNmiCounter = {
    0x008010, {0xEE, 0x00, 0x02, 0xAD, 0x10, 0x42, 0x40}};  // INC $0200; LDA $4210; RTI

TEST_F(FrameTest, FirstFrameStartsAtResetVectorWithoutNmi) {
  // Enable NMI at once, then spin.
  load(cat(kNativeStart, {0xA9, 0x80, 0x8D, 0x00, 0x42, 0x80, 0xFE}), {kNmiCounter});
  u64 start = g_cpu.master_cycles;
  headless_run_frame(0);
  EXPECT_EQ(g_ram[0x0200], 0);
  EXPECT_GT(g_cpu.master_cycles, start + 198);
  // The frame ends at the start of line 225 (plus the last instruction's
  // overshoot: the beam follows the CPU's clock).
  EXPECT_EQ(g_snes->vpos, 225);
  EXPECT_LT(g_snes->hpos, 64);
  headless_run_frame(0);
  EXPECT_EQ(g_ram[0x0200], 1);
  headless_run_frame(0);
  EXPECT_EQ(g_ram[0x0200], 2);
  EXPECT_EQ(snes_frame_counter, 3);
}

// The NMI frame: three bytes in page $01 in emulation mode, four in native
// mode (program bank first). The builder points both NMI vectors at $8010.
TEST_F(FrameTest, NmiPushesThreeBytesInEmulationModeAndFourInNativeMode) {
  struct Case {
    bool native;
    u8 s_in_handler;
  };
  for (Case c : {Case{false, 0xED}, Case{true, 0xEC}}) {
    // Native: CLC; XCE; REP #$10; LDX #$01F0. Emulation: LDX #$F0.
    std::vector<u8> code = c.native ? std::vector<u8>{0x18, 0xFB, 0xC2, 0x10, 0xA2, 0xF0, 0x01}
                                    : std::vector<u8>{0xA2, 0xF0};
    // TXS; LDA #$80; STA $4200; BRA -2
    code = cat(code, {0x9A, 0xA9, 0x80, 0x8D, 0x00, 0x42, 0x80, 0xFE});
    // Handler: TSX; STX $0210; RTI.
    load(code, {{0x008010, {0xBA, 0x8E, 0x10, 0x02, 0x40}}});
    for (int i = 0; i < 3; i++) headless_run_frame(0);
    EXPECT_EQ(g_ram[0x0210], c.s_in_handler) << (c.native ? "native" : "emulation");
    EXPECT_EQ(g_cpu.S, 0x01F0);
  }
}

TEST_F(FrameTest, EveryFrameEndsAtLine225) {
  load(cat(kNativeStart, {0x80, 0xFE}));
  u64 beam = 0;
  for (int i = 0; i < 4; i++) {
    headless_run_frame(0);
    EXPECT_EQ(g_snes->vpos, 225);
    EXPECT_LT(g_snes->hpos, 64);
    if (i > 0) {
      u64 len = g_snes->master_clock - beam;
      EXPECT_NEAR((double)len, 357368.0, 64.0);
    }
    beam = g_snes->master_clock;
  }
}

// The vertical blank latches SETINI's interlace bit before the frame's end is
// set: an interlaced frame has no short line, so the frame in which interlace
// comes on is a whole 357,368 clocks, ends at line 225 like the others, and
// the field keeps turning over once a frame. Interlace is switched on before
// a frame of either field.
TEST_F(FrameTest, SwitchingInterlaceOnKeepsEveryFrameWhole) {
  for (int before : {1, 2}) {
    load(cat(kNativeStart, {0x80, 0xFE}));
    for (int i = 0; i < before; i++) headless_run_frame(0);
    g_snes->ppu->setini |= PPU_SETINI_INTERLACE;  // as a write to $2133
    u64 beam = g_snes->master_clock;
    u8 field = g_snes->ppu->field;
    for (int i = 0; i < 4; i++) {
      headless_run_frame(0);
      EXPECT_EQ(g_snes->vpos, 225) << before << " frame " << i;
      EXPECT_LT(g_snes->hpos, 64) << before << " frame " << i;
      EXPECT_NEAR((double)(g_snes->master_clock - beam), 357368.0, 64.0)
          << before << " frame " << i;
      EXPECT_NE(g_snes->ppu->field, field) << before << " frame " << i;
      beam = g_snes->master_clock;
      field = g_snes->ppu->field;
    }
    EXPECT_EQ(g_snes->ppu->interlace, 1);
  }
}

// A general DMA runs as one step of the CPU: three 64 KiB transfers to VRAM
// (about 4.4 frames) carry the clock past several vertical blanks. Each blank
// is still a frame of its own, so the Nth frame ends at the Nth start of
// line 225 as on the console, and the blanks the transfer spanned give one
// NMI after it, as the console's latched NMI does.
TEST_F(FrameTest, FramesCountVerticalBlanksThroughALongDma) {
  std::vector<u8> code = cat(kNativeStart, {0xA9, 0x80, 0x8D, 0x00, 0x42});  // NMI on
  for (u8 c = 0; c < 3; c++) {
    const u8 base = u8(c << 4);
    // clang-format off
    code = cat(code, {0xA9, 0x01, 0x8D, base, 0x43,                        // DMAPn = 1
                      0xA9, 0x18, 0x8D, u8(base | 1), 0x43,                // BBADn = $18
                      0x9C, u8(base | 2), 0x43, 0x9C, u8(base | 3), 0x43,  // A1Tn = $00:0000
                      0x9C, u8(base | 4), 0x43, 0x9C, u8(base | 5), 0x43,  // DASn = 0: 64 KiB
                      0x9C, u8(base | 6), 0x43});
    // clang-format on
  }
  code = cat(code, {0xA9, 0x07, 0x8D, 0x0B, 0x42,  // MDMAEN = 7
                    0x80, 0xFE});
  load(code, {kNmiCounter});
  const u64 first_end = g_snes->master_clock + snes_master_clocks_until_line(g_snes, 225);
  for (int n = 1; n <= 8; n++) {
    headless_run_frame(0);
    // Frames alternate between 357,368 and 357,364 clocks.
    const u64 nth_end = first_end + u64(n - 1) * 357366;
    if (n <= 4) {
      EXPECT_GT(g_snes->master_clock, nth_end + 64) << "frame " << n << " inside the transfer";
      EXPECT_EQ(g_ram[0x0200], 0) << "frame " << n;
    } else {
      EXPECT_NEAR((double)g_snes->master_clock, (double)nth_end, 64.0) << "frame " << n;
      EXPECT_EQ(g_snes->vpos, 225) << "frame " << n;
    }
  }
  EXPECT_EQ(g_ram[0x0200], 4);
}

TEST_F(FrameTest, WaiWithoutInterruptSourceStaysHalted) {
  // SEI; WAI; INC $0201; BRA -5
  load(cat(kNativeStart, {0x78, 0xCB, 0xEE, 0x01, 0x02, 0x80, 0xFB}));
  for (int i = 0; i < 3; i++) headless_run_frame(0);
  EXPECT_EQ(g_ram[0x0201], 0);
  u32 resume;
  u8 halted;
  snes_beam_frame_driver_get_state(&resume, &halted);
  EXPECT_EQ(halted, 1);
}

TEST_F(FrameTest, TimerIrqWakesWaiWithInterruptsMaskedWithoutEnteringHandler) {
  // VTIME = 100, V-IRQ on; SEI; WAI; INC $0202; LDA $4211; WAI; BRA ...
  std::vector<u8> code = cat(kNativeStart, {0xA9, 100,  0x8D, 0x09, 0x42, 0x9C, 0x0A,
                                            0x42, 0xA9, 0x20, 0x8D, 0x00, 0x42, 0x78,
                                            0xCB,              // WAI
                                            0xEE, 0x02, 0x02,  // INC $0202
                                            0xAD, 0x11, 0x42,  // LDA $4211
                                            0x80, 0xF7});      // BRA -> WAI
  load(code, {{0x008020, {0xEE, 0x03, 0x02, 0x40}}});          // IRQ: INC $0203; RTI
  for (int i = 0; i < 3; i++) headless_run_frame(0);
  EXPECT_GE(g_ram[0x0202], 2);
  EXPECT_EQ(g_ram[0x0203], 0);
}

TEST_F(FrameTest, TimerIrqEntersHandlerWhenUnmasked) {
  std::vector<u8> code = cat(kNativeStart, {0xA9, 100, 0x8D, 0x09, 0x42, 0x9C, 0x0A, 0x42, 0xA9,
                                            0x20, 0x8D, 0x00, 0x42, 0x58,  // CLI
                                            0x80, 0xFE});
  // IRQ: INC $0203; LDA $4211 (acknowledge); RTI
  load(code, {{0x008020, {0xEE, 0x03, 0x02, 0xAD, 0x11, 0x42, 0x40}}});
  headless_run_frame(0);
  u8 first = g_ram[0x0203];
  for (int i = 0; i < 3; i++) headless_run_frame(0);
  EXPECT_EQ(g_ram[0x0203] - first, 3);
}

TEST_F(FrameTest, HdmaRunsOneTransferPerVisibleLine) {
  // Channel 0: HDMA mode 0 to WMDATA ($2180) from a ROM table at $9000 that
  // repeats for 127 + 97 lines; the WRAM port counts the transfers.
  std::vector<u8> table;
  table.push_back(0xFF);
  table.insert(table.end(), 127, 0x11);
  table.push_back(0xE1);
  table.insert(table.end(), 97, 0x22);
  table.push_back(0x00);
  std::vector<u8> code = cat(kNativeStart, {0x9C, 0x81, 0x21, 0x9C, 0x82, 0x21, 0x9C,
                                            0x83, 0x21, 0xA9, 0x00, 0x8D, 0x00, 0x43,  // DMAP0 = 0
                                            0xA9, 0x80, 0x8D, 0x01, 0x43,  // BBAD0 = $80
                                            0xA9, 0x00, 0x8D, 0x02, 0x43, 0xA9, 0x90,
                                            0x8D, 0x03, 0x43, 0x9C, 0x04, 0x43,  // A1T0 = $00:9000
                                            0xA9, 0x01, 0x8D, 0x0C, 0x42,        // HDMAEN = 1
                                            0x80, 0xFE});
  load(code, {{0x009000, table}});
  headless_run_frame(0);  // sets HDMA up mid-frame
  u32 before = g_snes->wram_port_addr;
  headless_run_frame(0);
  EXPECT_EQ(g_snes->wram_port_addr - before, 224u);
  EXPECT_EQ(g_ram[before], 0x11);
}

TEST_F(FrameTest, OppositeDirectionsCancel) {
  load(cat(kNativeStart, {0x80, 0xFE}));
  RtlRunFrame(0x30 | 0x80 | (0x40u << 12));
  EXPECT_EQ(joypad_get_pad(0), 0x80);
  EXPECT_EQ(joypad_get_pad(1), 0x40);
  RtlRunFrame(0x10 | (0x30u << 12));
  EXPECT_EQ(joypad_get_pad(0), 0x10);
  EXPECT_EQ(joypad_get_pad(1), 0);
  RtlSetPadState(1, 0xC0 | 0x1000);
  EXPECT_EQ(joypad_get_pad(1), 0);
  EXPECT_EQ(g_snes->pad_input[1], 0);
}

bool refuse_frame(u32 *) {
  return false;
}

TEST_F(FrameTest, InputFilterCanSkipTheWholeFrame) {
  load(cat(kNativeStart, {0x80, 0xFE}));
  RtlGameInfo info = kHeadlessGameInfo;
  info.input_filter = refuse_frame;
  RtlRegisterGame(&info);
  u64 clock = g_cpu.master_cycles;
  RtlRunFrame(0x80);
  EXPECT_EQ(snes_frame_counter, 0);
  EXPECT_EQ(g_cpu.master_cycles, clock);
  EXPECT_EQ(joypad_get_pad(0), 0);
  EXPECT_FALSE(rtl_apu_frame_timeline_active());
  RtlRegisterGame(&kHeadlessGameInfo);
}

TEST_F(FrameTest, LastFramePeriodsIsOneWithoutExtendedTiming) {
  load(cat(kNativeStart, {0x80, 0xFE}));
  headless_run_frame(0);
  EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), 1.0);
}

TEST_F(FrameTest, ResetKeepsVideoAndWorkRamAndClearsCartRamUnlessAsked) {
  load(cat(kNativeStart, {0x80, 0xFE}), {}, true);
  headless_run_frame(0);
  ASSERT_NE(g_snes->cart->sram, nullptr);
  g_snes->ppu->vram[5] = 0x1234;
  g_ram[0x100] = 0x55;
  g_snes->cart->sram[3] = 0x66;
  u64 generation = RtlStateGeneration();
  RtlReset(1);
  EXPECT_EQ(g_snes->ppu->vram[5], 0x1234);
  EXPECT_EQ(g_ram[0x100], 0x55);
  EXPECT_EQ(g_snes->cart->sram[3], 0x66);
  EXPECT_EQ(snes_frame_counter, 0);
  EXPECT_EQ(RtlStateGeneration(), generation + 1);
  RtlReset(0);
  EXPECT_EQ(g_snes->cart->sram[3], 0);
  // The next frame starts again at the reset vector.
  headless_run_frame(0);
  u32 resume;
  snes_beam_frame_driver_get_state(&resume, nullptr);
  EXPECT_EQ(resume >> 16, 0u);
}

// An SPC player as the game host's factory makes it: its third pointer-sized
// field is the operation a start and a machine reset call.
struct SpcPlayerProbe {
  void *first = nullptr;
  void *second = nullptr;
  void (*start)(void *self) = nullptr;
  int starts = 0;
  int locked_starts = 0;
};
int s_apu_lock_depth = 0;
void count_lock() {
  s_apu_lock_depth++;
}
void count_unlock() {
  s_apu_lock_depth--;
}
void probe_start(void *self) {
  auto *p = static_cast<SpcPlayerProbe *>(self);
  p->starts++;
  if (s_apu_lock_depth > 0) p->locked_starts++;
}

TEST_F(FrameTest, ResetStartsTheSpcPlayerAgainUnderTheAudioLock) {
  load(cat(kNativeStart, {0x80, 0xFE}));
  HostServices services{};
  services.apu_lock = count_lock;
  services.apu_unlock = count_unlock;
  host_services_install(&services);
  struct Restore {
    ~Restore() {
      RtlStartSpcPlayer(nullptr);
      host_services_install(nullptr);
    }
  } restore;
  RtlReset(1);  // no player yet: nothing to start
  SpcPlayerProbe player;
  player.start = probe_start;
  RtlStartSpcPlayer(&player);
  EXPECT_EQ(player.starts, 1);
  RtlReset(1);
  RtlReset(0);
  EXPECT_EQ(player.starts, 3);
  EXPECT_EQ(player.locked_starts, 2);
  EXPECT_EQ(s_apu_lock_depth, 0);
  // A forgotten player is left alone.
  RtlStartSpcPlayer(nullptr);
  RtlReset(1);
  EXPECT_EQ(player.starts, 3);
}

// STP inside an interrupt handler stops the CPU there: the interrupted
// program goes no further and no later interrupt is taken. In the nested
// case an NMI raised inside a timer IRQ handler (NMI enabled in vertical
// blank) stops, and the IRQ handler it interrupted does not go on either.
TEST_F(FrameTest, StpInAnInterruptHandlerStopsTheCpu) {
  // Main loop: WAI; INC $0030; BRA loop. NMI: STP.
  const std::vector<u8> main_loop = {0xCB, 0xEE, 0x30, 0x00, 0x80, 0xFA};
  struct Case {
    const char *what;
    std::vector<u8> setup;
  };
  const Case cases[] = {
      {"nmi", {0xA9, 0x80, 0x8D, 0x00, 0x42}},  // LDA #$80; STA $4200
      // VTIME = 230; LDA #$20; STA $4200 (V-IRQ only); CLI
      {"nmi inside irq",
       {0xA9, 230, 0x8D, 0x09, 0x42, 0x9C, 0x0A, 0x42, 0xA9, 0x20, 0x8D, 0x00, 0x42, 0x58}},
  };
  // IRQ: LDA #$A0; STA $4200 (NMI on inside vertical blank); NOP; NOP;
  // INC $0032; LDA $4211; RTI
  const std::pair<u32, std::vector<u8>> irq = {
      0x008020,
      {0xA9, 0xA0, 0x8D, 0x00, 0x42, 0xEA, 0xEA, 0xEE, 0x32, 0x00, 0xAD, 0x11, 0x42, 0x40}};
  for (const Case &c : cases) {
    load(cat(cat(kNativeStart, c.setup), main_loop), {{0x008010, {0xDB}}, irq});
    for (int i = 0; i < 4; i++) headless_run_frame(0);
    EXPECT_TRUE(snes_beam_frame_driver_stopped()) << c.what;
    EXPECT_EQ(g_ram[0x30], 0) << c.what;
    EXPECT_EQ(g_ram[0x32], 0) << c.what;
  }
}

// A watchdog trip leaves runs without unwinding them; the next frame must
// find the bridge as a fresh frame expects.
void trip_hook(CpuState *, u32) {
  longjmp(g_watchdog_jmp, 1);
}
void run_into_trip() {
  interp_bridge_add_pre_opcode_hook(0x008403, trip_hook);
  interp_bridge_set_master_deadline(g_cpu.master_cycles + 100000);
  interp_bridge_run_until_quiescent(&g_cpu, 0x008400);
}

TEST_F(FrameTest, WatchdogTripResetsBridgeNesting) {
  load(cat(kNativeStart, {0x80, 0xFE}), {{0x008400, {0xEA, 0xEA, 0xEA, 0xEA, 0x80, 0xFE}}});
  RtlGameInfo info = kHeadlessGameInfo;
  info.run_one_frame = run_into_trip;
  RtlRegisterGame(&info);
  RtlRunFrame(0);
  EXPECT_TRUE(rtl_last_frame_watchdog_tripped());
  EXPECT_EQ(interp_bridge_depth(), 0);
  EXPECT_EQ(interp_bridge_sched_depth(), 0);
  EXPECT_EQ(interp_bridge_bounce_owner_depth(), 0);
  EXPECT_EQ(interp_bridge_bounce_vezodo_base(), -1);
  EXPECT_EQ(interp_bridge_master_deadline(), 0u);
  EXPECT_EQ(vezodo_stack_depth(), 0);
  EXPECT_EQ(snes_frame_counter, 1);
  // The deadline rule sees no scheduler now.
  EXPECT_FALSE(interp_bridge_in_lle_scheduler());
  RtlRegisterGame(&kHeadlessGameInfo);
}

}  // namespace
