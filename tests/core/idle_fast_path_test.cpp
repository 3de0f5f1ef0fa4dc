// The quiescent run's idle fast paths on a synthetic HiROM that holds the
// game's bytes where the game has them: the flag-wait loop at $C0:84B2 (LDA
// $D9; BEQ back), whose waiting is charged without interpreting it, and the
// vblank wait at $C2:0B51 (LDA $4212; BPL back), whose clock jumps to the
// loop boundary before the vertical blank.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/headless_machine.h"
#include "interp816/interp816.h"
#include "core/interp_bridge.h"
#include "core/interp_bridge_diag.h"
#include "core/interp_tier.h"
#include "core/program_module.h"
#include "core/snes.h"
#include "tests/core/bridge_machine.h"
#include "tests/support/env_guard.h"
#include "tests/support/rom_builder.h"

namespace {

constexpr u64 kFrame = 357368;
constexpr u64 kLine = 1364;

class IdleFastPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RomBuilder b(RomMap::HiRom, 0x40000);
    b.bytes(0xC084B2, {0xA5, 0xD9, 0xF0, 0xFC, 0xCB});        // LDA $D9; BEQ -4; WAI
    b.bytes(0xC20B51, {0xAD, 0x12, 0x42, 0x10, 0xFB, 0xCB});  // LDA $4212; BPL -5; WAI
    bridge_machine_load(b.build());
    g_cpu.D = 0;
    g_cpu.DB = 0;
    g_cpu.flag_i = 0;  // the fast paths wait with interrupts allowed
    snes_frame_counter = 20;
  }
  void TearDown() override {
    interp_bridge_set_master_deadline(0);
    snes_frame_counter = 0;
    interp_bridge_reload_switches();
    cpu_select_interpreted_program();
  }
  // Runs the beam up to line `line` of the current frame; the next memory
  // refresh is a line away.
  void beam_to_line(u64 line) {
    g_cpu.master_cycles = line * kLine + 10;
    g_cpu.sync_master = g_cpu.master_cycles;
    snes_sync_master_clock(g_snes, g_cpu.master_cycles);
    snes_refresh_state_set(0, g_cpu.master_cycles);
    ASSERT_EQ(g_snes->vpos, line);
  }
  // The site the last stop of a run noted.
  static std::string last_site() {
    InterpResumeChange r{};
    if (!interp_bridge_resume_get(interp_bridge_resume_total() - 1, &r)) return "?";
    return interp_bridge_resume_site_name(r.site);
  }
};

TEST_F(IdleFastPathTest, FlagWaitRunsNoInstructionsUntilTheDeadline) {
  beam_to_line(10);
  g_snes->v_irq_enabled = 1;
  g_snes->vtime = 216;
  g_ram[0xD9] = 0;
  const u64 m0 = g_cpu.master_cycles, c0 = g_cpu.cpu_cycles, i0 = interp816_insns_total();
  // The deadline falls inside the 31st LDA.
  interp_bridge_set_master_deadline(m0 + 30 * 36 + 10);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC084B2), 1u);
  EXPECT_EQ(interp816_insns_total(), i0);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC084B4u);
  EXPECT_EQ(last_site(), "d9_deadline");
  // 30 turns of the loop (LDA and taken BEQ: 6 cycles, 36 master clocks),
  // then the LDA that reached the deadline.
  EXPECT_EQ(g_cpu.master_cycles - m0, 30 * 36 + 18u);
  EXPECT_EQ(g_cpu.cpu_cycles - c0, 30 * 6 + 3u);
  EXPECT_EQ(g_cpu.A & 0xFF, 0);
  EXPECT_EQ(g_snes->master_clock, g_cpu.master_cycles);  // the beam came along
}

TEST_F(IdleFastPathTest, FlagWaitLeavesTheLoopWhenTheFlagIsSet) {
  beam_to_line(10);
  g_snes->v_irq_enabled = 1;
  g_snes->vtime = 216;
  g_ram[0xD9] = 0x80;
  const u64 m0 = g_cpu.master_cycles, i0 = interp816_insns_total();
  interp_bridge_set_master_deadline(m0 + 100000);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC084B2), 1u);
  // LDA and the untaken BEQ are charged; the WAI after them is interpreted.
  EXPECT_EQ(g_cpu.A & 0xFF, 0x80);
  EXPECT_EQ(interp816_insns_total() - i0, 1u);
  EXPECT_EQ(last_site(), "wai");
}

TEST_F(IdleFastPathTest, FlagWaitNeedsItsPreconditionsAndItsSwitch) {
  struct Case {
    const char *name;
    bool switch_off;
    u16 vtime;
  };
  for (const Case &c : {Case{"switch off", true, 216}, Case{"other V-IRQ line", false, 200}}) {
    SCOPED_TRACE(c.name);
    EnvGuard env;
    if (c.switch_off) env.set("KORVANE_NO_D9FF", "1");
    interp_bridge_reload_switches();
    SetUp();
    beam_to_line(10);
    g_snes->v_irq_enabled = 1;
    g_snes->vtime = c.vtime;
    g_ram[0xD9] = 0;
    const u64 m0 = g_cpu.master_cycles, i0 = interp816_insns_total();
    interp_bridge_set_master_deadline(m0 + 100 * 36);
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC084B2), 1u);
    // Interpreted: the loop reads a work-RAM flag, so it runs to the deadline.
    EXPECT_GE(interp816_insns_total() - i0, 100u);
    EXPECT_GE(g_cpu.master_cycles, m0 + 100 * 36);
    EXPECT_NE(last_site(), "d9_deadline");
  }
}

// Master clocks at which the guest reached an address, in order.
std::vector<u64> s_arrivals;
void note_arrival(CpuState *cpu, u32) {
  s_arrivals.push_back(cpu->master_cycles);
}

TEST_F(IdleFastPathTest, VblankWaitJumpsToTheFirstBoundaryOfTheBlank) {
  beam_to_line(100);
  s_arrivals.clear();
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0xC20B56, note_arrival));  // the WAI
  const u64 i0 = interp816_insns_total();
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC20B51), 1u);
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  EXPECT_EQ(last_site(), "wai");
  // The clock jumped to within one loop period (42 master clocks) of line
  // 225; one LDA that saw the blank and the untaken BPL followed. The memory
  // refresh of the 125 lines jumped over (40 clocks each) is charged after
  // the jump.
  ASSERT_EQ(s_arrivals.size(), 1u);
  const u64 position = s_arrivals[0] % kFrame;
  EXPECT_GE(position, 225 * kLine);
  EXPECT_LT(position, 225 * kLine + 42 + 200 + 126 * 40);
  EXPECT_LE(interp816_insns_total() - i0, 3u);
}

TEST_F(IdleFastPathTest, VblankWaitStopsShortOfTheVerticalIrqLine) {
  beam_to_line(100);
  g_snes->v_irq_enabled = 1;
  g_snes->vtime = 180;
  s_arrivals.clear();
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0xC20B51, note_arrival));  // the LDA
  const u64 i0 = interp816_insns_total();
  interp_bridge_run_until_quiescent(&g_cpu, 0xC20B51);
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  // The clock jumped to the last loop boundary before line 180: the loop
  // came round a few times at most, and once just short of that line.
  EXPECT_LE(interp816_insns_total() - i0, 10u);
  bool near_the_line = false;
  for (u64 m : s_arrivals) {
    const u64 position = m % kFrame;
    EXPECT_LT(position, 180 * kLine + 42);
    if (position + 2 * 42 >= 180 * kLine) near_the_line = true;
  }
  EXPECT_TRUE(near_the_line);
}

TEST_F(IdleFastPathTest, NoVblankJumpEarlyInTheRunOrWithTheHorizontalIrq) {
  struct Case {
    const char *name;
    int frame;
    u8 h_irq;
    bool switch_off;
  };
  for (const Case &c : {Case{"frame 10", 10, 0, false}, Case{"H-IRQ on", 20, 1, false},
                        Case{"switch off", 20, 0, true}}) {
    SCOPED_TRACE(c.name);
    EnvGuard env;
    if (c.switch_off) env.set("KORVANE_NO_VBLANK_FF", "1");
    interp_bridge_reload_switches();
    SetUp();
    snes_frame_counter = c.frame;
    beam_to_line(100);
    g_snes->h_irq_enabled = c.h_irq;
    g_snes->htime = 0x1FF;  // past the line's end: enabled but never raised
    const u64 i0 = interp816_insns_total();
    interp_bridge_run_until_quiescent(&g_cpu, 0xC20B51);
    // Polled instruction by instruction: thousands of turns of the loop.
    EXPECT_GE(interp816_insns_total() - i0, 1000u);
    EXPECT_GE(g_cpu.master_cycles % kFrame, 225 * kLine);
  }
}

}  // namespace
