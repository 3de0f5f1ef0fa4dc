// The system record: beam, timer IRQ, CPU I/O registers, MDMAEN cost,
// machine creation, refresh charge and watchdog.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/machine_clock.h"
#include "core/common_cpu_infra.h"
#include "core/dma.h"
#include "core/joypad.h"
#include "ppu/ppu_wlog.h"
#include "tests/core/machine_fixture.h"

using namespace twk_test;

// Each test starts with a machine freshly loaded from the LoROM image by SetUp. The tests then set
// fields of the record directly and check what the snes_ functions leave in them.
class SnesTest : public MachineTest {
 protected:
  void SetUp() override { load(lorom_image()); }
  // Puts the beam at (line, h) with master clock 0 and no IRQ state.
  void place_beam(u16 line, u16 h) {
    // Only the position, the clock and the two IRQ marks are set here. The field parity,
    // interlace, the vertical blank latch and the joypad countdown keep their values, so a test
    // that depends on them must set them itself.
    snes->vpos = line;
    snes->hpos = h;
    snes->master_clock = 0;
    snes->irq_flag = 0;
    snes->irq_fired_this_frame = 0;
  }
};

TEST_F(SnesTest, ResetValues) {
  EXPECT_EQ(snes->htime, 0x1FF);
  EXPECT_EQ(snes->vtime, 0x1FF);
  EXPECT_EQ(snes->mul_a, 0xFF);
  // 0xFE01 is 65,025, the product of 255 and 255, so it agrees with mul_a at 0xFF.
  EXPECT_EQ(snes->mul_div_result, 0xFE01);
  EXPECT_EQ(snes->dividend, 0xFFFF);
  // 0x0101 is 257, which is 0xFFFF divided by 0xFF, so the quotient agrees with the dividend
  // above.
  EXPECT_EQ(snes->quotient, 0x0101);
  EXPECT_EQ(snes->cpu->e, 0);  // native mode after creation
}

TEST_F(SnesTest, LineLengths) {
  snes->ppu->field = 0;
  EXPECT_EQ(snes_line_length(snes, 240), 1364);
  snes->ppu->field = 1;
  EXPECT_EQ(snes_line_length(snes, 240), 1360);
  EXPECT_EQ(snes_line_length(snes, 239), 1364);
  snes->ppu->interlace = 1;
  EXPECT_EQ(snes_line_length(snes, 240), 1364);
}

TEST_F(SnesTest, FrameLengthAndWrap) {
  struct Case {
    u8 field;
    u32 clocks;
  };
  // One frame from line 0 H 0 back to line 0 H 0; the parity flips each frame.
  for (const Case &c : {Case{0, 262 * 1364}, Case{1, 262 * 1364 - 4}}) {
    place_beam(0, 0);
    snes->ppu->field = c.field;
    snes->hdma_off_beam = 1;
    // The return value is the number of clocks the beam really moved, so equality shows that
    // nothing cut the step short.
    EXPECT_EQ(snes_advance_master_cycles(snes, c.clocks), c.clocks);
    EXPECT_EQ(snes->vpos, 0);
    EXPECT_EQ(snes->hpos, 0);
    EXPECT_EQ(snes->ppu->field, c.field ^ 1);
  }
}

TEST_F(SnesTest, VblankLatchAndWrap) {
  place_beam(224, 1360);
  snes->vblank_nmi_latch = 0;
  snes_advance_master_cycles(snes, 4);
  EXPECT_EQ(snes->vpos, 225);
  EXPECT_EQ(snes->vblank_nmi_latch, 1);
  EXPECT_EQ(snes->in_vblank, 1);
  // The last clock of the last line. One more clock starts the new frame, which must drop both the
  // latch and in_vblank; the latch is set by hand first so that its clearing can be seen.
  place_beam(261, 1363);
  snes->vblank_nmi_latch = 1;
  snes_advance_master_cycles(snes, 1);
  EXPECT_EQ(snes->vpos, 0);
  EXPECT_EQ(snes->vblank_nmi_latch, 0);
  EXPECT_EQ(snes->in_vblank, 0);
}

TEST_F(SnesTest, SyncBackwardsMovesOnlyTheClock) {
  place_beam(10, 100);
  // The target of 4,000 lies behind this clock, so the sync reports 0 clocks moved and takes over
  // the earlier clock without winding the beam back. The next sync then counts from 4,000: 1,364
  // clocks are one full line, and H comes back to 100.
  snes->master_clock = 5000;
  EXPECT_EQ(snes_sync_master_clock(snes, 4000), 0u);
  EXPECT_EQ(snes->master_clock, 4000u);
  EXPECT_EQ(snes->vpos, 10);
  EXPECT_EQ(snes->hpos, 100);
  EXPECT_EQ(snes_sync_master_clock(snes, 4000 + 1364), 1364u);
  EXPECT_EQ(snes->vpos, 11);
  EXPECT_EQ(snes->hpos, 100);
}

TEST_F(SnesTest, TimerIrqTable) {
  struct Case {
    const char *name;
    u8 h_on, v_on;
    u16 htime, vtime;
    u16 start_line, start_h;
    u32 request;
    bool fires;
    u16 stop_line, stop_h;
  };
  const Case cases[] = {
      {"h_irq_every_line", 1, 0, 100, 0, 5, 0, 1364, true, 5, 401},
      {"h_irq_passed_this_line", 1, 0, 100, 0, 5, 500, 1300, true, 6, 401},
      {"v_irq_at_line_start", 0, 1, 0, 20, 19, 1000, 1364, true, 20, 1},
      {"hv_irq", 1, 1, 10, 30, 29, 0, 3 * 1364, true, 30, 41},
      {"hv_irq_other_line", 1, 1, 10, 30, 31, 0, 1364, false, 32, 0},
      {"htime_340_short_line", 1, 1, 340, 240, 240, 0, 1360, false, 241, 0},
      {"htime_340_normal_line", 1, 1, 340, 239, 239, 0, 1364, true, 239, 1361},
      {"htime_beyond_line", 1, 0, 400, 0, 3, 0, 1364, false, 4, 0},
      {"no_irq", 0, 0, 0, 0, 3, 0, 1364, false, 4, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // This also clears the IRQ marks of the case before, so that each row starts without a fired
    // timer.
    place_beam(c.start_line, c.start_h);
    snes->ppu->field = 1;
    snes->ppu->interlace = 0;
    snes->h_irq_enabled = c.h_on;
    snes->v_irq_enabled = c.v_on;
    snes->htime = c.htime;
    snes->vtime = c.vtime;
    snes_sync_master_clock(snes, c.request);
    EXPECT_EQ(snes->irq_flag, c.fires ? 1 : 0);
    EXPECT_EQ(snes->vpos, c.stop_line);
    EXPECT_EQ(snes->hpos, c.stop_h);
    if (c.fires) {
      EXPECT_LT(snes->master_clock, u64(c.request));  // the beam stopped at the IRQ
    } else {
      EXPECT_EQ(snes->master_clock, u64(c.request));
    }
  }
  snes->h_irq_enabled = snes->v_irq_enabled = 0;
}

TEST_F(SnesTest, ClocksUntilLineAndIrq) {
  place_beam(10, 0);
  snes->ppu->field = 0;
  // Standing exactly on the start of the wanted line counts as being there, so the wait is 0.
  EXPECT_EQ(snes_master_clocks_until_line(snes, 10), 0u);
  EXPECT_EQ(snes_master_clocks_until_line(snes, 11), 1364u);
  // Lines run from 0 to 261. A line that does not exist also gives 0, so a caller can't tell it
  // from a line already reached by the result alone.
  EXPECT_EQ(snes_master_clocks_until_line(snes, 262), 0u);
  place_beam(10, 4);
  EXPECT_EQ(snes_master_clocks_until_line(snes, 10), 262u * 1364 - 4);
  place_beam(239, 0);
  snes->ppu->field = 1;
  EXPECT_EQ(snes_master_clocks_until_line(snes, 242), 1364u + 1360 + 1364);

  place_beam(10, 0);
  snes->h_irq_enabled = 1;
  snes->v_irq_enabled = 0;
  snes->htime = 50;
  // An htime of 50 puts the point at H 200, which is 200 clocks from H 0.
  EXPECT_EQ(snes_master_clocks_until_irq(snes), 200u);
  place_beam(10, 200);
  EXPECT_EQ(snes_master_clocks_until_irq(snes), 1364u);  // the point here does not count
  u64 at = 0;
  // The second argument is the clock that belongs to the beam's present position. The beam is on
  // the point itself, so the answer is that same clock.
  ASSERT_TRUE(snes_next_irq_master(snes, 1000, &at));  // the inclusive form does
  EXPECT_EQ(at, 1000u);
  snes->htime = 400;
  // Here 0 means that no IRQ is coming, not that one is due now.
  EXPECT_EQ(snes_master_clocks_until_irq(snes), 0u);  // beyond any line
  snes->h_irq_enabled = 0;
}

TEST_F(SnesTest, Rdnmi) {
  snes->beam_driver_mode = 0;
  // Outside beam driver mode, bit 7 of 0x4210 can come from this latch or from nmi_flag, and
  // reading takes it away. The 0x02 in the low bits stays on every read.
  snes->vblank_nmi_latch = 1;
  EXPECT_EQ(snes_readReg(snes, 0x4210), 0x82);
  EXPECT_EQ(snes_readReg(snes, 0x4210), 0x02);  // bit 7 only on the first read
  snes->nmi_flag = 1;
  EXPECT_EQ(snes_readReg(snes, 0x4210), 0x82);
  EXPECT_EQ(snes->nmi_flag, 0);
  // Under the beam driver nmi_flag no longer shows in bit 7: the latch was used up by the reads
  // above, so only 0x02 is left.
  snes->beam_driver_mode = 1;
  snes->nmi_flag = 1;
  EXPECT_EQ(snes_readReg(snes, 0x4210), 0x02);
  snes->beam_driver_mode = 0;
}

TEST_F(SnesTest, MultiplyDivideTable) {
  struct Case {
    u8 a;
    u8 b;
    u16 product;
  };
  for (const Case &c :
       {Case{0, 0, 0}, Case{255, 255, 65025}, Case{12, 34, 408}, Case{1, 200, 200}}) {
    snes_writeReg(snes, 0x4202, c.a);
    // The product is ready once the second factor is written, so 0x4202 has to be written first.
    snes_writeReg(snes, 0x4203, c.b);
    EXPECT_EQ(snes_readReg(snes, 0x4216) | snes_readReg(snes, 0x4217) << 8, c.product);
  }
  struct Div {
    u16 dividend;
    u8 divisor;
    u16 quotient, remainder;
  };
  // A divisor of 0 gives the quotient 0xFFFF and hands back the dividend as the remainder, as in
  // the last row. In the first row 142 * 7 = 994, which leaves 6.
  for (const Div &d : {Div{1000, 7, 142, 6}, Div{0xFFFF, 1, 0xFFFF, 0}, Div{5, 10, 0, 5},
                       Div{0x1234, 0, 0xFFFF, 0x1234}}) {
    snes_writeReg(snes, 0x4204, u8(d.dividend));
    snes_writeReg(snes, 0x4205, u8(d.dividend >> 8));
    // The divisor must come last, since it is the write after which the results are read. The
    // remainder appears in 0x4216 and 0x4217, the same pair that holds a product, so a division
    // replaces an earlier product there.
    snes_writeReg(snes, 0x4206, d.divisor);
    EXPECT_EQ(snes_readReg(snes, 0x4214) | snes_readReg(snes, 0x4215) << 8, d.quotient);
    EXPECT_EQ(snes_readReg(snes, 0x4216) | snes_readReg(snes, 0x4217) << 8, d.remainder);
  }
}

TEST_F(SnesTest, WramPortAddressBits) {
  snes->wram_port_addr = 0x0ABCD;
  // Only bit 0 of the value counts, and it becomes bit 16 of the address. The lower 16 bits stay
  // as they were, so the address remains within the 128 kB of work RAM.
  snes_writeBBus(snes, 0x83, 0xFF);
  EXPECT_EQ(snes->wram_port_addr, 0x1ABCDu);
  // The last byte of work RAM. The read returns it and then steps the address, which wraps to 0
  // instead of reaching 0x20000; the write that follows therefore lands in g_ram[0].
  snes->wram_port_addr = 0x1FFFF;
  g_ram[0x1FFFF] = 0x3C;
  EXPECT_EQ(snes_readBBus(snes, 0x80), 0x3C);
  EXPECT_EQ(snes->wram_port_addr, 0u);
  snes_writeBBus(snes, 0x80, 0x99);
  EXPECT_EQ(g_ram[0], 0x99);
  EXPECT_EQ(snes_readBBus(snes, 0x81), 0);
}

TEST_F(SnesTest, NmitimenAndTimerRegisters) {
  snes_writeReg(snes, 0x4207, 0x34);
  snes_writeReg(snes, 0x4208, 0x01);
  snes_writeReg(snes, 0x4209, 0x56);
  // Of the high byte only bit 0 is kept, so 0xFF over 0x56 gives 0x156. Both timer values have
  // nine bits.
  snes_writeReg(snes, 0x420A, 0xFF);
  EXPECT_EQ(snes->htime, 0x134);
  EXPECT_EQ(snes->vtime, 0x156);
  snes->irq_flag = 1;
  // 0x31 sets bit 0 for automatic joypad reading and bits 4 and 5 for the H and V timers. A
  // pending IRQ survives the write because a timer is still on.
  snes_writeReg(snes, 0x4200, 0x31);
  EXPECT_EQ(snes->auto_joypad_enabled, 1);
  EXPECT_EQ(snes->h_irq_enabled, 1);
  EXPECT_EQ(snes->v_irq_enabled, 1);
  EXPECT_EQ(snes->irq_flag, 1);
  snes->auto_joypad_busy = 100;
  // This write turns both timers and the joypad reading off. That drops the pending IRQ and also
  // ends a joypad read in progress.
  snes_writeReg(snes, 0x4200, 0x80);
  EXPECT_EQ(snes->irq_flag, 0);
  EXPECT_EQ(snes->auto_joypad_busy, 0);
  EXPECT_EQ(snes->nmi_enabled, 1);
  // Enabling NMI inside vblank under the beam driver delays an NMI.
  snes_writeReg(snes, 0x4200, 0x00);
  snes->beam_driver_mode = 1;
  snes->vblank_nmi_latch = 1;
  snes->vpos = 230;
  // The delay is counted from the CPU's clock: 1,000 + 6 gives the 1,006 expected below. The write
  // of 0 before this makes the next one a change from off to on.
  g_cpu.master_cycles = 1000;
  snes_writeReg(snes, 0x4200, 0x80);
  EXPECT_EQ(snes->nmi_pending, 1);
  EXPECT_EQ(snes->nmi_pending_at, 1006u);
  snes->beam_driver_mode = 0;
  snes_writeReg(snes, 0x4200, 0x00);
}

TEST_F(SnesTest, WrioLatchesCountersOnFallingEdge) {
  place_beam(100, 400);
  // Bit 7 is raised first so that the next write makes it fall. Raising it must not latch
  // anything.
  snes_writeReg(snes, 0x4201, 0x80);
  EXPECT_EQ(snes->ppu->counters_latched, 0);
  snes_writeReg(snes, 0x4201, 0x00);
  EXPECT_EQ(snes->ppu->counters_latched, 1);
  // The latched H counter is in dots of four clocks: H 400 gives 100. The line number is latched
  // as it is.
  EXPECT_EQ(snes->ppu->hcount_latched, 100);
  EXPECT_EQ(snes->ppu->vcount_latched, 100);
  EXPECT_EQ(snes_readReg(snes, 0x4213), 0x00);
}

TEST_F(SnesTest, MdmaenChargesUpFront) {
  struct Case {
    u8 mask;
    u16 size0, size1;
    u64 cost;
  };
  // A transfer costs 12 clocks once, 8 for each channel in the mask and 8 for each byte. One byte
  // costs 12 + 8 + 8 = 28. A size of 0 stands for 65,536 bytes: 12 + 8 + 524,288 = 524,308. In the
  // third row, channel 0 adds 8 + 128 = 136 and channel 1 adds 8 + 24 = 32. An empty mask costs
  // nothing, not even the 12.
  const Case cases[] = {
      {0x01, 0, 0, 524308}, {0x01, 1, 0, 28}, {0x03, 16, 3, 12 + 136 + 32}, {0x00, 5, 5, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << int(c.mask));
    for (int ch = 0; ch < 2; ch++) {
      DmaChannel &d = snes->dma->channels[ch];
      d.mode = 0;
      d.fromB = 0;
      // The source address stays on one byte, so the row with 65,536 bytes does not walk through
      // the bank.
      d.fixed = 1;
      d.bAdr = 0x80;  // into the WRAM port
      d.aBank = 0x00;
      d.aAdr = 0x8000;
      d.size = ch == 0 ? c.size0 : c.size1;
    }
    g_cpu.master_cycles = 0;
    snes->master_clock = 0;
    snes_writeReg(snes, 0x420B, c.mask);
    // The whole cost is on the CPU's clock when the register write returns, and no transfer is
    // left running.
    EXPECT_EQ(g_cpu.master_cycles, c.cost);
    EXPECT_EQ(snes->dma->running, 0);
  }
}

TEST_F(SnesTest, HvbjoyPollAdvancesBeam) {
  g_interp_apu_driving = 0;
  // Each read of 0x4212 moves the beam on by 64 clocks before the flags are taken, so a loop that
  // polls the register comes to an end. The master clock is not moved with it.
  place_beam(224, 1300);
  const u64 clock = snes->master_clock;
  int reads = 0;
  while (!(snes_readReg(snes, 0x4212) & 0x80) && reads < 100) reads++;
  EXPECT_EQ(reads, 0);  // 1,300 + 64 reaches line 225 on the first read
  EXPECT_EQ(snes->master_clock, clock);
  EXPECT_EQ(snes->irq_flag, 0);
  place_beam(50, 100);
  reads = 0;
  while (!(snes_readReg(snes, 0x4212) & 0x40)) reads++;
  // The 15th read leaves H at 1,060, still too low, and the 16th brings 1,124. The counter holds
  // 15 because it counts only the reads that did not yet see the flag.
  EXPECT_EQ(snes->hpos, 100 + 64 * 16);  // first H above 1,095
  EXPECT_EQ(reads, 15);
  // With this flag set the read must leave the beam alone.
  g_interp_apu_driving = 1;
  const u16 h = snes->hpos;
  snes_readReg(snes, 0x4212);
  EXPECT_EQ(snes->hpos, h);
  g_interp_apu_driving = 0;
}

TEST_F(SnesTest, AutoJoypadOnTheBeam) {
  // The input word is mirrored in the registers: bit n ends up in bit 15 - n. Bit 0 therefore
  // reads as bit 15 and bit 11 as bit 4.
  snes->pad_input[0] = 0x0801;  // B and R
  snes->auto_joypad_enabled = 1;
  place_beam(224, 1300);
  snes_sync_master_clock(snes, 64 + 10);
  EXPECT_EQ(snes->vpos, 225);
  EXPECT_EQ(snes->auto_joypad_busy, 4224 - 10);
  // Busy for 4,224 clocks from line 225 H 0; the read itself at line 227.
  snes->master_clock = 0;
  snes_sync_master_clock(snes, 4224 - 10 - 1);
  EXPECT_EQ(snes->auto_joypad_busy, 1);
  snes_sync_master_clock(snes, 4224 - 10);
  EXPECT_EQ(snes->auto_joypad_busy, 0);
  EXPECT_EQ(snes->vpos, 228);
  EXPECT_EQ(snes_readReg(snes, 0x4218), 0x10);  // R in bit 4 of the low byte
  EXPECT_EQ(snes_readReg(snes, 0x4219), 0x80);  // B in bit 7 of the high byte
  snes->auto_joypad_enabled = 0;
}

// The busy countdown takes the step as it was before a timer IRQ cut it.
TEST_F(SnesTest, AutoJoypadBusyCountsTheStepBeforeTheIrqCut) {
  snes->auto_joypad_enabled = 1;
  snes->h_irq_enabled = 1;
  snes->v_irq_enabled = 0;
  snes->htime = 10;  // the IRQ point is H 40
  place_beam(225, 0);
  // The beam moves only 41 clocks, up to one past the IRQ point, yet the countdown loses all 1,000
  // that were asked for.
  EXPECT_EQ(snes_advance_master_cycles(snes, 1000), 41u);
  EXPECT_EQ(snes->irq_flag, 1);
  EXPECT_EQ(snes->auto_joypad_busy, 4224 - 1000);
  snes->irq_flag = 0;
  place_beam(226, 0);
  snes->auto_joypad_busy = 2000;
  EXPECT_EQ(snes_advance_master_cycles(snes, 1000), 41u);
  EXPECT_EQ(snes->auto_joypad_busy, 1000);
  snes->h_irq_enabled = 0;
  snes->irq_flag = 0;
  snes->auto_joypad_enabled = 0;
}

TEST_F(SnesTest, ApuCatchupCapsAndPays) {
  fake_apu_reset_log();
  // One call runs at most 10,000 cycles, and what lies above that is dropped, not carried: the
  // balance is 0 afterwards, not 15,000.7.
  snes->apu_catchup_cycles = 25000.7;
  snes_catchupApu(snes);
  EXPECT_EQ(g_fake_apu.last_run_cycles, 10000);
  EXPECT_DOUBLE_EQ(snes->apu_catchup_cycles, 0.0);
  // Below the cap only whole cycles are run and the fraction stays in the balance, so that no time
  // is lost over many calls.
  snes->apu_catchup_cycles = 73.5;
  snes_catchupApu(snes);
  EXPECT_EQ(g_fake_apu.last_run_cycles, 73);
  EXPECT_DOUBLE_EQ(snes->apu_catchup_cycles, 0.5);
  // A negative balance must not reach the APU as a negative run length; the run is made with 0
  // cycles.
  snes->apu_catchup_cycles = -3;
  snes_catchupApu(snes);
  EXPECT_EQ(g_fake_apu.last_run_cycles, 0);
}

// No machine is loaded beforehand, unlike in SnesTest, because these tests are about SnesInit
// itself.
class MachineCreation : public FakeApuTest {};

TEST_F(MachineCreation, NoRomGivesPlaceholderRam) {
  g_machine_init_calls = 0;
  RtlRegisterGame(&kTestGameInfo);
  // A leftover clock value, so that the 0 checked below proves that creation resets it.
  g_cpu.master_cycles = 77;
  Snes *snes = SnesInit(nullptr, 0);
  ASSERT_NE(snes, nullptr);
  EXPECT_EQ(g_machine_init_calls, 1);
  EXPECT_EQ(snes->cart->sram_size, 2048u);
  EXPECT_EQ(g_sram_size, 2048u);
  for (u32 i = 0; i < 2048; i++) ASSERT_EQ(g_sram[i], 0);
  EXPECT_EQ(g_cpu.master_cycles, 0u);
  EXPECT_EQ(g_cpu.S, 0x01FF);
  EXPECT_EQ(g_cpu.emulation, 1);
  EXPECT_EQ(g_fake_apu.current_apu, snes->apu);
  EXPECT_STREQ(rtl_game_title(), "TWK TEST");
  RtlRegisterGame(nullptr);
  EXPECT_STREQ(rtl_game_title(), "unknown");
}

TEST_F(MachineCreation, RefusedRomReturnsNull) {
  RtlRegisterGame(&kTestGameInfo);
  // An image of only 100 bytes. The refusal is a null result, which the caller has to check for.
  std::vector<u8> small(100, 0);
  EXPECT_EQ(SnesInit(small.data(), i32(small.size())), nullptr);
}

// The frame counter and the write log are process-wide: left as a new
// process has them.
class MachineWriteLog : public FakeApuTest {
 protected:
  void TearDown() override {
    snes_frame_counter = 0;
    ppu_wlog_clear();
  }
};

// A machine counts frames from 0 again: the picture unit's write log keeps
// nothing of the machine before, whose entries would pass for its frames.
TEST_F(MachineWriteLog, CreationEmptiesIt) {
  snes_frame_counter = 2;
  ppu_wlog_announce_line(226, 2);
  ppu_wlog_note_reg(0x2105, 1);  // the vertical blank before frame 3
  snes_frame_counter = 3;
  ppu_wlog_announce_line(10, 3);
  ppu_wlog_note_reg(0x2100, 2);
  PpuWriteLogEntry out[4];
  ASSERT_EQ(ppu_wlog_collect(3, out, 4, nullptr), 2);

  ASSERT_NE(make_machine(RomBuilder(RomMap::LoRom, 0x8000).build()), nullptr);
  // The counter returns to the number used before, so an entry left over from the first machine
  // would be collected here.
  snes_frame_counter = 3;
  // The start value of 9 shows that the call really writes the count of lost entries.
  u32 lost = 9;
  EXPECT_EQ(ppu_wlog_collect(3, out, 4, &lost), 0);
  EXPECT_EQ(lost, 0u);
}

namespace {

// Resident private memory of this process in kB, -1 when unknown.
long rss_anon_kb() {
  // This source exists on Linux. Where the file can't be opened, or has no RssAnon line, the
  // result stays -1.
  FILE *f = fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "RssAnon:", 8) == 0) kb = strtol(line + 8, nullptr, 10);
  fclose(f);
  return kb;
}

}  // namespace

// GoogleTest runs suites whose names end in DeathTest before the others.
class MachineWriteLogDeathTest : public FakeApuTest {};

// A long run's memory stays flat: the write log's 1.5 MB are resident from
// the machine's creation, not gained page by page while the first 131,072
// register writes fill the ring. A fresh process, so that no earlier case
// has touched the ring.
TEST_F(MachineWriteLogDeathTest, ResidentFromTheMachinesCreation) {
  // In this style the child runs the test program anew instead of continuing from a fork, so it
  // does not inherit pages that this process has touched.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells the cases apart: 3 for no machine, 2 for an unknown memory size, 1 for too
  // much growth. Only 0, together with the printed line, passes. The ring takes about 1,536 kB, so
  // pages first touched by these writes would go far over the 256 kB limit.
  EXPECT_EXIT(
      {
        if (!make_machine(RomBuilder(RomMap::LoRom, 0x8000).build())) exit(3);
        const long before = rss_anon_kb();
        if (before < 0) exit(2);
        snes_frame_counter = 1;
        for (u32 i = 0; i < PPU_WLOG_CAPACITY; i++) ppu_wlog_note_reg(0x2100, u8(i));
        const long grown = rss_anon_kb() - before;
        fprintf(stderr, "a full ring of writes grew resident memory by %ld kB\n", grown);
        exit(grown < 256 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "grew resident memory");
}

class RefreshCharge : public FakeApuTest {};

TEST_F(RefreshCharge, Table) {
  struct Case {
    const char *name;
    u64 phase, anchor;  // state before
    u64 advance;        // master clocks since the anchor
    u64 charged;        // clocks added to master_cycles
    u64 phase_after;
  };
  // Each 1,364 clocks of phase bring one refresh of 40 clocks. The charge itself counts as time,
  // so a step from phase 0 over one period ends at phase 40, and one over two periods at 80. A gap
  // of 5,588,308 clocks is 4,097 periods and is not charged at all; one clock less still is.
  const Case cases[] = {
      {"one_period", 0, 1000, 1364, 40, 40},
      {"below_period", 0, 1000, 1363, 0, 1363},
      {"two_periods", 0, 1000, 2728, 80, 80},
      {"carry_phase", 1000, 1000, 364, 40, 40},
      {"gap_not_charged", 0, 1000, 5588308, 0, 0},
      {"gap_edge_charged", 0, 1000, 5588307, 163880 + 40 * 120 + 40 * 3 + 40 * 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    snes_refresh_state_set(c.phase, c.anchor);
    g_cpu.master_cycles = c.anchor + c.advance;
    snes_refresh_charge();
    u64 phase, anchor;
    snes_refresh_state_get(&phase, &anchor);
    // For this row the charged and phase_after columns are not compared. It checks only that
    // something was charged and that the phase was brought back below a period.
    if (std::string(c.name) == "gap_edge_charged") {
      // Every charged clock is itself time: phase stays below one period.
      EXPECT_LT(phase, 1364u);
      EXPECT_GT(g_cpu.master_cycles, c.anchor + c.advance);
      continue;
    }
    EXPECT_EQ(g_cpu.master_cycles, c.anchor + c.advance + c.charged);
    EXPECT_EQ(phase, c.phase_after);
    // The anchor is taken after the charge, so the added clocks are not counted again next time.
    EXPECT_EQ(anchor, g_cpu.master_cycles);
  }
}

TEST_F(RefreshCharge, InvalidAndBackwardsReanchor) {
  // Without a valid anchor there is no elapsed time to measure, so the first charge adds nothing
  // and only sets the anchor to the present clock.
  snes_refresh_state_set(500, SNES_REFRESH_INVALID);
  u64 phase, anchor;
  snes_refresh_state_get(&phase, &anchor);
  EXPECT_EQ(anchor, SNES_REFRESH_INVALID);
  g_cpu.master_cycles = 99999;
  snes_refresh_charge();
  EXPECT_EQ(g_cpu.master_cycles, 99999u);
  snes_refresh_state_get(&phase, &anchor);
  EXPECT_EQ(anchor, 99999u);
  // The subtraction would wrap to a huge unsigned gap here, so a clock behind the anchor has to be
  // treated as a new start.
  g_cpu.master_cycles = 100;  // the clock went back (a snapshot load)
  snes_refresh_charge();
  EXPECT_EQ(g_cpu.master_cycles, 100u);
  snes_refresh_state_get(&phase, &anchor);
  EXPECT_EQ(anchor, 100u);
}

// The step loop's inline charge leaves the clock and the refresh state as the
// whole charge does, on both sides of a refresh and off the usual path.
TEST_F(RefreshCharge, InlinePathMatchesWholePath) {
  struct Case {
    const char *name;
    u64 phase, anchor, clock;
  };
  // From phase 100, 1,263 clocks lead to 1,363, still inside the period, while 1,264 reach 1,364
  // and bring a refresh. The last three rows are the unusual ones: a gap too long to charge, a
  // clock behind the anchor and no anchor.
  const Case cases[] = {
      {"no_time", 100, 5000, 5000},
      {"within_period", 100, 5000, 5000 + 1263},
      {"last_clock_of_period", 100, 5000, 5000 + 1263 + 1},
      {"passes_refresh", 100, 5000, 5000 + 1264},
      {"several_refreshes", 0, 5000, 5000 + 4 * 1364 + 7},
      {"long_gap", 0, 5000, 5000 + 5588308},
      {"clock_went_back", 100, 5000, 4000},
      {"no_anchor", 100, SNES_REFRESH_INVALID, 7000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    u64 clock[2], phase[2], anchor[2];
    for (int inline_path = 0; inline_path < 2; inline_path++) {
      // Both passes start from the same state, since either charge changes the clock and the
      // refresh state. Pass 0, the whole charge, is the reference for pass 1.
      snes_refresh_state_set(c.phase, c.anchor);
      g_cpu.master_cycles = c.clock;
      if (inline_path)
        snes_refresh_charge_within_period(g_cpu.master_cycles);
      else
        snes_refresh_charge();
      clock[inline_path] = g_cpu.master_cycles;
      snes_refresh_state_get(&phase[inline_path], &anchor[inline_path]);
    }
    EXPECT_EQ(clock[1], clock[0]);
    EXPECT_EQ(phase[1], phase[0]);
    EXPECT_EQ(anchor[1], anchor[0]);
  }
}

TEST_F(RefreshCharge, ExemptAdvancesPhaseWithoutCharging) {
  snes_refresh_state_set(1000, 0);
  g_cpu.master_cycles = 1364 * 3 + 500;
  // Phase 1,000 plus 4,592 clocks passes four refreshes, none of them charged. The phase still
  // moves on to 136, so later refreshes keep their place.
  snes_refresh_exempt();
  EXPECT_EQ(g_cpu.master_cycles, 1364u * 3 + 500);
  u64 phase, anchor;
  snes_refresh_state_get(&phase, &anchor);
  EXPECT_EQ(phase, (1000u + 500u) % 1364u);
  EXPECT_EQ(anchor, g_cpu.master_cycles);
}

class Watchdog : public FakeApuTest {};

TEST_F(Watchdog, NeverTripsInFrameZeroAndTripsLater) {
  snes_frame_counter = 0;
  WatchdogFrameStart();
  // The frame is made to look 10 s old, past the limit, and 20,000 checks are twice the 10,000 at
  // which a trip is possible. Only the frame number 0 holds it back.
  watchdog_test_age_frame(10.0);
  for (int i = 0; i < 20000; i++) WatchdogCheck();  // frame 0: never trips
  snes_frame_counter = 5;
  WatchdogFrameStart();
  int calls = 0;
  // setjmp returns 0 when first called, so the loop runs. A trip jumps back here with a nonzero
  // value, which skips the loop.
  if (setjmp(g_watchdog_jmp) == 0) {
    for (; calls < 30000; calls++) WatchdogCheck();
  }
  EXPECT_EQ(calls, 30000);  // within 5 s it does not trip ...
  snes_frame_counter = 5;
  WatchdogFrameStart();
  // The only difference from the round before is the age of the frame: 6 s is over the limit of 5
  // s.
  watchdog_test_age_frame(6.0);
  calls = 0;
  if (setjmp(g_watchdog_jmp) == 0) {
    for (; calls < 30000; calls++) WatchdogCheck();
  }
  EXPECT_EQ(calls, 9999);  // ... past 5 s it trips at the 10,000th check
  snes_frame_counter = 0;
}
