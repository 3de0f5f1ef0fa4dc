// The interpreter bridge's idle-poll replay (a registered work-RAM poll loop
// is replayed from its recorded costs and ends exactly where interpreting it
// ends) and the yield-point rules of yield-point scheduler runs (yield flag,
// flag-wait forcing, poll gate, joypad wait) and of the task resume.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/headless_machine.h"
#include "core/interp_bridge.h"
#include "core/interp_tier.h"
#include "core/program_module.h"
#include "core/snes.h"
#include "tests/core/bridge_machine.h"
#include "tests/support/env_guard.h"
#include "interp816/interp816.h"
#include "tests/support/rom_builder.h"

namespace {

void load(std::initializer_list<u8> code_at_8000) {
  RomBuilder b(RomMap::LoRom, 0x8000);
  b.bytes(0x008000, code_at_8000);
  bridge_machine_load(b.build());
  g_cpu.DB = 0;
}

// Everything a quiescent run leaves behind that interpreting and replaying
// must agree on.
struct RunOutcome {
  u32 result;
  u32 resume;
  u64 cpu_cycles, master_cycles, bridge_steps;
  u16 a, x, y, s;
  u8 flags[9];
  u8 open_bus;
  std::vector<u8> srbi;
  u64 main_estimate, pace_estimate;  // I/O access estimates the snapshot keeps
  u64 executed;                      // instructions the interpreter itself ran
  bool operator==(const RunOutcome &o) const {
    return result == o.result && resume == o.resume && cpu_cycles == o.cpu_cycles &&
           master_cycles == o.master_cycles && bridge_steps == o.bridge_steps && a == o.a &&
           x == o.x && y == o.y && s == o.s && memcmp(flags, o.flags, 9) == 0 &&
           open_bus == o.open_bus && srbi == o.srbi && main_estimate == o.main_estimate &&
           pace_estimate == o.pace_estimate;
  }
};

enum class Polls { Off, Registered, Auto };

// Loads the code, lets `setup` prepare the machine, and runs one quiescent
// run to a deadline `budget` master clocks away.
template <typename Setup>
RunOutcome run_quiescent(std::initializer_list<u8> code, Polls polls, u64 budget, Setup setup,
                         u32 poll_pc = 0x008000) {
  load(code);
  interp_bridge_clear_idle_polls();
  interp_bridge_set_idle_poll_auto(polls == Polls::Auto);
  if (polls == Polls::Registered) interp_bridge_set_idle_poll(poll_pc);
  setup();
  // The epochs and the APU debt are process-wide: both runs start from zero.
  interp_bridge_reset_dynamic_cache();
  bridge_apu_flush(&g_cpu);
  g_main_cpu_cycles_estimate = 0;
  g_apu_pace_cycles_estimate = 0;
  const u64 steps0 = g_interp_bridge_steps, exec0 = interp816_insns_total();
  interp_bridge_set_master_deadline(g_cpu.master_cycles + budget);
  RunOutcome o;
  o.result = interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  interp_bridge_set_master_deadline(0);
  o.resume = interp_bridge_lle_resume_pc();
  o.cpu_cycles = g_cpu.cpu_cycles;
  o.master_cycles = g_cpu.master_cycles;
  o.bridge_steps = g_interp_bridge_steps - steps0;
  o.executed = interp816_insns_total() - exec0;
  o.a = g_cpu.A;
  o.x = g_cpu.X;
  o.y = g_cpu.Y;
  o.s = g_cpu.S;
  const u8 f[9] = {g_cpu.flag_n, g_cpu.flag_v, g_cpu.flag_z, g_cpu.flag_c,   g_cpu.flag_i,
                   g_cpu.flag_d, g_cpu.m_flag, g_cpu.x_flag, g_cpu.emulation};
  memcpy(o.flags, f, 9);
  o.open_bus = g_cpu.open_bus;
  o.main_estimate = g_main_cpu_cycles_estimate;
  o.pace_estimate = g_apu_pace_cycles_estimate;
  o.srbi.resize(INTERP_BRIDGE_RB_STATE_SIZE);
  interp_bridge_rb_state_save(o.srbi.data());
  interp_bridge_clear_idle_polls();
  interp_bridge_set_idle_poll_auto(false);
  return o;
}

// LDA $10; BEQ -4: waits for a work-RAM flag that nothing sets.
const std::initializer_list<u8> kRamPoll = {0xA5, 0x10, 0xF0, 0xFC};

TEST(IdlePollReplay, RegistryRules) {
  interp_bridge_clear_idle_polls();
  EXPECT_TRUE(interp_bridge_set_idle_poll(0x808000));
  EXPECT_TRUE(interp_bridge_set_idle_poll(0x008000));  // the same address masked to 23 bits
  EXPECT_EQ(interp_bridge_idle_poll_count(), 1);
  for (u32 i = 1; i < 8; i++) EXPECT_TRUE(interp_bridge_set_idle_poll(0x8000 + i));
  EXPECT_FALSE(interp_bridge_set_idle_poll(0x9000));
  EXPECT_EQ(interp_bridge_idle_poll_count(), 8);
  interp_bridge_clear_idle_polls();
  EXPECT_EQ(interp_bridge_idle_poll_count(), 0);
}

TEST(IdlePollReplay, ReplayedLoopEndsWhereInterpretingEnds) {
  for (u64 budget : {5000ull, 100000ull, 357368ull}) {
    auto none = [] {};
    const RunOutcome off = run_quiescent(kRamPoll, Polls::Off, budget, none);
    const RunOutcome on = run_quiescent(kRamPoll, Polls::Registered, budget, none);
    EXPECT_EQ(off.result, 1u);
    EXPECT_TRUE(off == on) << "budget " << budget << ": master " << off.master_cycles << " vs "
                           << on.master_cycles << ", steps " << off.bridge_steps << " vs "
                           << on.bridge_steps << ", resume " << off.resume << " vs " << on.resume;
    EXPECT_EQ(off.executed, off.bridge_steps);
    // The replay starts once the loop is confirmed (within the first 70 or
    // so steps); everything after that costs no interpreted instruction.
    EXPECT_LT(on.executed, 80u) << "budget " << budget;
    // The automatic registration finds the loop's read by itself.
    const RunOutcome autod = run_quiescent(kRamPoll, Polls::Auto, budget, none);
    EXPECT_TRUE(off == autod) << "budget " << budget;
    EXPECT_LT(autod.executed, 160u) << "budget " << budget;
    if (budget >= 100000) {
      EXPECT_LT(autod.executed * 10, off.executed);
    }
  }
}

// An APU-port poll at a registered address is replayed with each read made
// again at its time; the replay hands back to the interpreter at the read
// that sees the audio processor's answer (its start-up $AA on port 0).
TEST(IdlePollReplay, PolledApuPortHandsBackWhenTheValueChanges) {
  // $8000: LDA $2140; CMP #$AA; BNE -7; STA $0300; WAI
  const std::initializer_list<u8> code = {0xAD, 0x40, 0x21, 0xC9, 0xAA, 0xD0,
                                          0xF9, 0x8D, 0x00, 0x03, 0xCB};
  auto none = [] {};
  const RunOutcome off = run_quiescent(code, Polls::Off, 357368, none);
  const RunOutcome on = run_quiescent(code, Polls::Registered, 357368, none);
  EXPECT_EQ(off.resume, 0x00800Bu);  // stopped after the WAI
  EXPECT_TRUE(off == on) << off.master_cycles << " vs " << on.master_cycles << ", steps "
                         << off.bridge_steps << " vs " << on.bridge_steps;
  EXPECT_LT(on.executed * 4, off.executed);
  const RunOutcome autod = run_quiescent(code, Polls::Auto, 357368, none);
  EXPECT_TRUE(off == autod);
  EXPECT_LT(autod.executed * 2, off.executed);
}

// Each refusal leaves the loop to the interpreter: the same outcome, and
// every step executed.
TEST(IdlePollReplay, Refusals) {
  struct Case {
    const char *what;
    std::initializer_list<u8> code;
    void (*setup)();
    u32 poll_pc;
  };
  const Case cases[] = {
      {"timer IRQ enabled", kRamPoll,
       [] {
         g_snes->v_irq_enabled = 1;
         g_snes->vtime = 300;
       },
       0x008000},
      {"HDMA into the work-RAM port", kRamPoll,
       [] {
         g_snes->dma->channels[2].hdmaActive = 1;
         g_snes->dma->channels[2].tableEnded = 0;
         g_snes->dma->channels[2].bAdr = 0x80;
       },
       0x008000},
      {"no registered address in the loop", kRamPoll, [] {}, 0x009000},
      // LDA $10; STA $11; BEQ -6: writes every time round.
      {"loop writes", {0xA5, 0x10, 0x85, 0x11, 0xF0, 0xFA}, [] {}, 0x008000},
      // LDA $4210; BPL -5 (NMI flag clear): a volatile read.
      {"volatile read", {0xAD, 0x10, 0x42, 0x10, 0xFB}, [] {}, 0x008000},
      // LDA $10; LDA $12; BEQ -6: a second, unregistered work-RAM read.
      {"unregistered read", {0xA5, 0x10, 0xA5, 0x12, 0xF0, 0xFA}, [] {}, 0x008000},
  };
  for (const Case &c : cases) {
    const RunOutcome off = run_quiescent(c.code, Polls::Off, 40000, c.setup, c.poll_pc);
    const RunOutcome on = run_quiescent(c.code, Polls::Registered, 40000, c.setup, c.poll_pc);
    EXPECT_TRUE(off == on) << c.what;
    EXPECT_EQ(on.executed, on.bridge_steps) << c.what;
  }
}

// The step cap: a replay that would pass it leaves through the step-cap exit
// at the same step as interpreting.
TEST(IdlePollReplay, StepCapExitAsWhenInterpreting) {
  EnvGuard env;
  env.set("KORVANE_INTERP_STEP_CAP", "1000");
  interp_bridge_reload_switches();
  auto none = [] {};
  const RunOutcome off = run_quiescent(kRamPoll, Polls::Off, 10000000, none);
  const RunOutcome on = run_quiescent(kRamPoll, Polls::Registered, 10000000, none);
  env.unset("KORVANE_INTERP_STEP_CAP");
  interp_bridge_reload_switches();
  EXPECT_EQ(off.result, 0u);
  EXPECT_TRUE(off == on) << off.bridge_steps << " vs " << on.bridge_steps;
  EXPECT_LT(on.executed, off.executed);
}

// --- yield-point rules -------------------------------------------------------------

struct YieldTest : ::testing::Test {
  // Each case's own EnvGuard has put the switches back by now.
  void TearDown() override {
    interp_bridge_reload_switches();
    cpu_select_interpreted_program();
  }
};

// LDA $0020; BNE -5 at $8000: the flag-wait loop on $0020.
const std::initializer_list<u8> kFlagWait = {0xAD, 0x20, 0x00, 0xD0, 0xFB};

TEST_F(YieldTest, YieldFlagAtTheYieldPoint) {
  load(kFlagWait);
  g_ram[0x20] = 0;
  EXPECT_EQ(interp_bridge_run_scheduler(&g_cpu, 0x008000, 0x008000, 0x0020), 1u);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008000u);
  EXPECT_EQ(interp_bridge_sched_depth(), 0);
}

// The flag differs: the wait is forced to an 8-bit load from bank $00's bank
// (DB = PB) and the run stops, resume address unchanged, once past 16 steps.
TEST_F(YieldTest, FlagWaitIsForcedAndStopsAfterSixteenSteps) {
  EnvGuard env;
  // With the poll gate on, the stable wait is a cooperative yield at the
  // yield point on its second time round.
  load(kFlagWait);
  g_ram[0x20] = 1;
  u64 steps0 = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_loop(&g_cpu, 0x008000, 0x008000, 0x0020, 0), 1u);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008000u);
  EXPECT_EQ(g_interp_bridge_steps - steps0, 4u);
  // The sixteen-step stop on its own (gate off).
  env.set("KORVANE_NO_POLLGATE", "1");
  env.set("KORVANE_YIELD_DIAG", "1");
  interp_bridge_reload_switches();
  load(kFlagWait);
  g_ram[0x20] = 1;
  g_cpu.m_flag = 0;
  g_cpu.DB = 0x7E;
  interp_bridge_set_lle_resume_pc(0x123456);
  steps0 = g_interp_bridge_steps;
  testing::internal::CaptureStderr();
  EXPECT_EQ(interp_bridge_run_loop(&g_cpu, 0x008000, 0x008000, 0x0020, 0), 1u);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_cpu.m_flag, 1);
  EXPECT_EQ(g_cpu.DB, 0x00);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x123456u);
  EXPECT_EQ(g_interp_bridge_steps - steps0, 18u);  // nine times round, stopped at step 18
  EXPECT_NE(err.find("[yield_diag] pc=$008000 flag=$01 want=$00 m=1 x=1 db=$00"), std::string::npos)
      << err;
}

// A short backward branch that comes back to the same state with nothing
// written or read that changes by itself is a cooperative yield.
TEST_F(YieldTest, PollGateYieldsOnAStablePoll) {
  EnvGuard env;
  // $8000: NOP; $8001: LDA $30; BEQ -4 (to $8001). Yield point elsewhere.
  load({0xEA, 0xA5, 0x30, 0xF0, 0xFC});
  g_ram[0x30] = 0;
  const u64 steps0 = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_loop(&g_cpu, 0x008000, 0x009000, 0x0020, 0x55), 1u);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008001u);
  EXPECT_EQ(g_interp_bridge_steps - steps0, 5u);  // NOP, then twice round
  // With the gate off the loop runs to the step cap.
  env.set("KORVANE_NO_POLLGATE", "1");
  env.set("KORVANE_INTERP_STEP_CAP", "1000");
  interp_bridge_reload_switches();
  load({0xEA, 0xA5, 0x30, 0xF0, 0xFC});
  EXPECT_EQ(interp_bridge_run_loop(&g_cpu, 0x008000, 0x009000, 0x0020, 0x55), 0u);
  // "0" keeps the gate on.
  env.set("KORVANE_NO_POLLGATE", "0");
  interp_bridge_reload_switches();
  load({0xEA, 0xA5, 0x30, 0xF0, 0xFC});
  EXPECT_EQ(interp_bridge_run_loop(&g_cpu, 0x008000, 0x009000, 0x0020, 0x55), 1u);
}

TEST_F(YieldTest, JoypadWaitYieldsToTheLoopStart) {
  // $8000: LDA $4218; BNE +5; LDA $4219; BEQ -10 (back to $8000); NOP
  load({0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42, 0xF0, 0xF6, 0xEA});
  EXPECT_EQ(interp_bridge_run_loop(&g_cpu, 0x008000, 0x009000, 0x0020, 0x55), 1u);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008000u);
  EXPECT_EQ(g_cpu.flag_z, 1);
}

// A compiled routine that hands $C000 to the interpreter in a nested run
// and returns like RTS.
u32 s_nested_result;
int fake_nested(CpuState *cpu) {
  s_nested_result = (u32)interp_tier_dispatch(cpu, 0x00C000);
  cpu->S = (u16)(cpu->S + 2);
  return 0;
}
const CpuDispatchEntry kNested[] = {{0x009000, {nullptr, nullptr, nullptr, fake_nested}, 0}};

// A run nested in the yield-point run that reaches the yield point with the
// flag at its wanted value hands the address up: the yield-point run goes on
// there and stops at it.
TEST_F(YieldTest, NestedRunHandsTheYieldPointUp) {
  // $8000: JSR $9000 (compiled); BRA -2. $C000: NOP; NOP; $C002: LDA $20; RTS.
  RomBuilder b(RomMap::LoRom, 0x8000);
  b.bytes(0x008000, {0x20, 0x00, 0x90, 0x80, 0xFE});
  b.bytes(0x00C000, {0xEA, 0xEA, 0xA5, 0x20, 0x60});
  std::string error;
  ASSERT_TRUE(headless_machine_load(b.build(), &error)) << error;
  cpu_select_program(kNested, 1, nullptr, 0);
  g_cpu.emulation = 0;
  g_cpu.m_flag = g_cpu.x_flag = 1;
  g_cpu.S = 0x01F0;
  g_ram[0x20] = 0x55;
  s_nested_result = 99;
  EXPECT_EQ(interp_bridge_run_loop(&g_cpu, 0x008000, 0x00C002, 0x0020, 0x55), 1u);
  EXPECT_EQ(s_nested_result, 0x40000000u);  // the nested run ended with an unwind
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x00C002u);
  EXPECT_FALSE(interp_bridge_unwind_active());
  EXPECT_EQ(interp_bridge_depth(), 0);
  EXPECT_EQ(g_cpu.S, 0x01F0);  // the compiled routine's frame is gone
}

// The poll gate also watches runs nested in a yield-point run: a stable poll
// there is handed up to the yield-point run, which yields at it.
TEST_F(YieldTest, StablePollInANestedRunIsHandedUp) {
  EnvGuard env;
  // $C000: LDA $30; BEQ -4.
  RomBuilder b(RomMap::LoRom, 0x8000);
  b.bytes(0x008000, {0x20, 0x00, 0x90, 0x80, 0xFE});
  b.bytes(0x00C000, {0xA5, 0x30, 0xF0, 0xFC});
  std::string error;
  ASSERT_TRUE(headless_machine_load(b.build(), &error)) << error;
  cpu_select_program(kNested, 1, nullptr, 0);
  g_cpu.emulation = 0;
  g_cpu.m_flag = g_cpu.x_flag = 1;
  g_cpu.S = 0x01F0;
  g_ram[0x30] = 0;
  s_nested_result = 99;
  EXPECT_EQ(interp_bridge_run_loop(&g_cpu, 0x008000, 0x009FF0, 0x0020, 0x55), 1u);
  EXPECT_EQ(s_nested_result, 0x40000000u);  // the nested run ended at the poll with an unwind
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x00C000u);
  EXPECT_FALSE(interp_bridge_unwind_active());
  // A plain run of the same code, outside any yield-point run, polls on to
  // the step cap.
  env.set("KORVANE_INTERP_STEP_CAP", "1000");
  interp_bridge_reload_switches();
  g_cpu.S = 0x01F0;
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0x00C000), 0u);
}

// --- task resume -------------------------------------------------------------------

int s_task_calls;
// A compiled routine that counts its calls in $40/$41 and returns like RTS.
int fake_counter(CpuState *cpu) {
  s_task_calls++;
  const u16 n = (u16)(cpu->ram[0x40] | cpu->ram[0x41] << 8) + 1;
  cpu->ram[0x40] = (u8)n;
  cpu->ram[0x41] = (u8)(n >> 8);
  cpu->S = (u16)(cpu->S + 2);
  return 0;
}
const CpuDispatchEntry kCounter[] = {{0x009000, {nullptr, nullptr, nullptr, fake_counter}, 0}};

// Every bounce that returns normally restarts the task's step count, so a
// loop of 4 steps around a compiled call runs far past the step cap and
// ends at its exit address.
TEST_F(YieldTest, TaskResumeCountsStepsSinceTheLastBounce) {
  EnvGuard env;
  env.set("KORVANE_INTERP_STEP_CAP", "1000");
  interp_bridge_reload_switches();
  // $8000: JSR $9000; LDA $41; CMP #$03; BNE -9; $8009: NOP
  const std::initializer_list<u8> code = {0x20, 0x00, 0x90, 0xA5, 0x41,
                                          0xC9, 0x03, 0xD0, 0xF7, 0xEA};
  load(code);
  cpu_select_program(kCounter, 1, nullptr, 0);
  s_task_calls = 0;
  const u32 exits[1] = {0x008009};
  EXPECT_EQ(interp_bridge_resume_task(&g_cpu, 0x008000, g_cpu.S, exits, 1), 1u);
  EXPECT_EQ(s_task_calls, 0x300);
  // A plain run of the same loop stops at the cap.
  load(code);
  cpu_select_program(kCounter, 1, nullptr, 0);
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0x008000), 0u);
}

}  // namespace
