// The interpreter bridge's runs, stop rules, hooks, bounces and the tier
// dispatch, on synthetic ROMs and hand-written stand-ins for compiled code.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/interp_bridge.h"
#include "core/interp_bridge_internal.h"
#include "core/interp_tier.h"
#include "core/program_module.h"
#include "core/snes.h"
#include "core/vezodo_stack.h"
#include "tests/support/child_run.h"
#include "tests/support/env_guard.h"
#include "tests/support/rom_builder.h"
#include "core/headless_machine.h"
#include "tests/core/bridge_machine.h"
#include "tests/support/scratch_dir.h"

namespace {

class BridgeTest : public ::testing::Test {
 protected:
  // Loads a 32 KiB LoROM whose bank $00 code starts at $8000.
  void load(std::initializer_list<u8> code_at_8000,
            std::initializer_list<std::pair<u32, std::vector<u8>>> more = {}) {
    RomBuilder b(RomMap::LoRom, 0x8000);
    b.bytes(0x008000, code_at_8000);
    for (const auto &p : more) b.bytes(p.first, p.second);
    bridge_machine_load(b.build());
    // A machine load keeps the last HDMAEN write of an earlier run.
    g_korvane_last_hdmaen = 0;
  }
  void TearDown() override {
    interp_bridge_set_pre_opcode_hook(0, nullptr);  // removes every hook
    cpu_select_interpreted_program();
    interp_bridge_set_master_deadline(0);
  }
};

TEST_F(BridgeTest, PlainRunEndsAtTheReturnThatLeavesItsFrame) {
  // JSR $8010 (RTS there leaves S equal to the exit S: no end); LDA #$34; RTS.
  load({0x20, 0x10, 0x80, 0xA9, 0x34, 0x60}, {{0x008010, {0xA9, 0x12, 0x60}}});
  u32 r = interp_bridge_run(&g_cpu, 0x008000);
  EXPECT_EQ(r, 1u);
  EXPECT_EQ(g_cpu.A & 0xFF, 0x34);
  EXPECT_EQ(g_cpu.S, 0x01F2);
  EXPECT_EQ(interp_bridge_depth(), 0);
}

TEST_F(BridgeTest, PlainRomMachineReportsBrk) {
  // $8000: BRK #$00; $8002: LDA #$34; RTS. The BRK handler at the builder's
  // IRQ/BRK vector ($8020) returns at once. The bridge's interpreter reports
  // a BRK whatever ROM runs; the report's cap is process-wide, so a fresh
  // process counts it.
  load({0x00, 0x00, 0xA9, 0x34, 0x60}, {{0x008020, {0x40}}});
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool ran = interp_bridge_run(&g_cpu, 0x008000) == 1u && (g_cpu.A & 0xFF) == 0x34;
        fflush(stderr);
        std::_Exit(ran ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "\\[brk\\] architectural BRK at \\$00:8000");
}

TEST_F(BridgeTest, InterruptRunIgnoresReturnsAndEndsAtRti) {
  // $8000: RTS (would end a plain run: it leaves S above the exit S);
  // $8005: LDA #$07; RTI.
  load({0x60, 0xEA, 0xEA, 0xEA, 0xEA, 0xA9, 0x07, 0x40});
  g_cpu.S = 0x01F0;
  g_ram[0x01F1] = 0x04;  // RTS target $8004 + 1
  g_ram[0x01F2] = 0x80;
  g_ram[0x01F3] = 0x30;  // P for RTI
  g_ram[0x01F4] = 0x00;  // PC
  g_ram[0x01F5] = 0x90;
  g_ram[0x01F6] = 0x00;  // PB
  u32 r = interp_bridge_run_interrupt(&g_cpu, 0x8000);
  EXPECT_EQ(r, 1u);
  EXPECT_EQ(g_cpu.A & 0xFF, 0x07);
  EXPECT_EQ(g_cpu.S, 0x01F6);
}

TEST_F(BridgeTest, WaiStopsQuiescentRunAfterTheWai) {
  load({0xEA, 0xCB, 0xEA});  // NOP; WAI; NOP
  interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008002u);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 1u);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 0u);
}

TEST_F(BridgeTest, BranchToItselfStopsAsQuiescentAtItsSixtySixthExecution) {
  load({0x80, 0xFE});  // BRA -2
  u64 steps = g_interp_bridge_steps;
  interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  EXPECT_EQ(g_interp_bridge_steps - steps, 65u);
  EXPECT_EQ(interp_bridge_lle_took_quiescent(), 1u);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008000u);
}

TEST_F(BridgeTest, LoopWritingRamRunsToTheDeadline) {
  load({0xEE, 0x00, 0x02, 0x80, 0xFB});  // INC $0200; BRA -5
  u64 deadline = g_cpu.master_cycles + 20000;
  interp_bridge_set_master_deadline(deadline);
  interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  interp_bridge_set_master_deadline(0);
  EXPECT_GE(g_cpu.master_cycles, deadline);
  EXPECT_LT(g_cpu.master_cycles, deadline + 200);
  EXPECT_EQ(interp_bridge_lle_took_quiescent(), 0u);
  // The beam follows the CPU's clock instruction by instruction.
  EXPECT_GE(g_snes->master_clock, deadline);
}

TEST_F(BridgeTest, EnablingHdmaStopsARunThatWasLetPastHdmaEvents) {
  // LDA #$01; STA $420C; INC $0200; BRA -5
  load({0xA9, 0x01, 0x8D, 0x0C, 0x42, 0xEE, 0x00, 0x02, 0x80, 0xFB});
  interp_bridge_set_master_deadline(g_cpu.master_cycles + 100000);
  interp_bridge_set_stop_on_hdma_enable(true);
  interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  interp_bridge_set_stop_on_hdma_enable(false);
  interp_bridge_set_master_deadline(0);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008005u);
  EXPECT_EQ(g_ram[0x0200], 0);
}

int s_hook_calls;
u32 s_hook_pc;
void count_hook(CpuState *, u32 pc) {
  s_hook_calls++;
  s_hook_pc = pc;
}
void redirect_hook(CpuState *, u32) {
  interp_bridge_pre_opcode_redirect(0x808005);
}

TEST_F(BridgeTest, PreOpcodeHookMatchesBothMirrorsAndRedirectsWithoutExecuting) {
  // At $8003: LDA #$11 (skipped by the redirect); $8005: LDA #$22; RTS.
  load({0xEA, 0xEA, 0xEA, 0xA9, 0x11, 0xA9, 0x22, 0x60});
  s_hook_calls = 0;
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x008001, count_hook));
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x008001, count_hook));  // no second entry
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x808003, redirect_hook));
  g_cpu.S = 0x01F0;
  interp_bridge_run(&g_cpu, 0x808000);
  EXPECT_EQ(s_hook_calls, 1);
  EXPECT_EQ(s_hook_pc, 0x808001u);
  EXPECT_EQ(g_cpu.A & 0xFF, 0x22);
  EXPECT_FALSE(interp_bridge_add_pre_opcode_hook(0x8000, nullptr));
}

// Compiled code observed the instruction at $8000 and handed it over
// unexecuted; an interrupt is taken before it runs. The handler's
// instructions (also one observed by a hook) leave the mark alone: the
// instruction is not observed again when it runs after the handler, and is
// observed the next time it runs.
TEST_F(BridgeTest, TheHandOverMarkIsTheHandedOverInstructionsAcrossAnInterrupt) {
  // $8000: NOP; RTS. Handler $8010: NOP; RTI.
  load({0xEA, 0x60}, {{0x008010, {0xEA, 0x40}}});
  s_hook_calls = 0;
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x008000, count_hook));
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x008010, count_hook));
  interp_bridge_pre_opcode_hooks_ran(0x008000);
  g_cpu.S = 0x01F0;
  g_ram[0x01F1] = 0x30;  // P, PC $8000, PB 0 for the RTI
  g_ram[0x01F2] = 0x00;
  g_ram[0x01F3] = 0x80;
  g_ram[0x01F4] = 0x00;
  ASSERT_EQ(interp_bridge_run_interrupt(&g_cpu, 0x8010), 1u);
  EXPECT_EQ(s_hook_calls, 1);
  EXPECT_EQ(s_hook_pc, 0x008010u);
  ASSERT_EQ(interp_bridge_run(&g_cpu, 0x008000), 1u);
  EXPECT_EQ(s_hook_calls, 1);
  g_cpu.S = 0x01F0;
  ASSERT_EQ(interp_bridge_run(&g_cpu, 0x008000), 1u);
  EXPECT_EQ(s_hook_calls, 2);
  EXPECT_EQ(s_hook_pc, 0x008000u);
}

TEST_F(BridgeTest, RollbackBlockRoundTripsTheSchedulerState) {
  load({0xCB});  // WAI
  interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  interp_bridge_set_master_deadline(0x123456789ull);
  std::vector<u8> block(interp_bridge_rb_state_size());
  interp_bridge_rb_state_save(block.data());
  EXPECT_TRUE(interp_bridge_rb_state_valid(block.data()));
  EXPECT_EQ(memcmp(block.data(), "SRBI", 4), 0);
  interp_bridge_set_lle_resume_pc(0x00ABCD);
  interp_bridge_set_master_deadline(0);
  interp_bridge_rb_state_load(block.data());
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008001u);
  EXPECT_EQ(interp_bridge_master_deadline(), 0x123456789ull);
  std::vector<u8> again(interp_bridge_rb_state_size());
  interp_bridge_rb_state_save(again.data());
  EXPECT_EQ(block, again);
  // A block without the tag is ignored.
  block[0] = 0;
  interp_bridge_rb_state_load(block.data());
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008001u);
}

TEST_F(BridgeTest, StepCapHasAFloorOfOneThousand) {
  EnvGuard env;
  env.set("KORVANE_INTERP_STEP_CAP", "10");
  interp_bridge_reload_switches();
  load({0xEA, 0x80, 0xFD});  // NOP; BRA -3: never returns, never idle-checked
  u64 steps = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0x008000), 0u);
  EXPECT_EQ(g_interp_bridge_steps - steps, 1000u);
  env.unset("KORVANE_INTERP_STEP_CAP");
  interp_bridge_reload_switches();
}

// A cap past what 32 bits hold is the largest cap, not its low bits (2^32
// would be a cap of 0: every run ending after one instruction).
TEST_F(BridgeTest, StepCapsPastThirtyTwoBitsAreTheLargestCap) {
  for (const char *cap : {"4294967296", "4294967297", "99999999999999999999999"}) {
    EnvGuard env;
    env.set("KORVANE_INTERP_STEP_CAP", cap);
    interp_bridge_reload_switches();
    load({0xCE, 0x10, 0x00, 0xD0, 0xFB, 0x60});  // loop: DEC $0010; BNE loop; RTS
    g_ram[0x10] = 16;
    g_ram[0x11] = 0;
    const u64 steps = g_interp_bridge_steps;
    EXPECT_EQ(interp_bridge_run(&g_cpu, 0x008000), 1u) << cap;
    EXPECT_EQ(g_interp_bridge_steps - steps, 33u) << cap;
    env.unset("KORVANE_INTERP_STEP_CAP");
    interp_bridge_reload_switches();
  }
}

// --- bounces into compiled code ---------------------------------------------------

int s_compiled_calls;
int s_compiled_result;
// Stands for a compiled routine: it returns like RTS (pops the frame).
int fake_compiled_rts(CpuState *cpu) {
  s_compiled_calls++;
  cpu->A = (u16)((cpu->A & 0xFF00) | 0x77);
  if (s_compiled_result == 0) cpu->S = (u16)(cpu->S + 2);
  return s_compiled_result;
}
// Yields at the deadline, as a compiled body does at a sync point.
int fake_compiled_yield(CpuState *cpu) {
  s_compiled_calls++;
  cpu->master_cycles += 100000;
  if (interp_bridge_lle_master_deadline_reached(cpu))
    return (int)interp_bridge_lle_yield_unwind(cpu, 0x009000);
  cpu->S = (u16)(cpu->S + 2);
  return 0;
}
// Ends in a gap: hands the rest to the interpreter.
int fake_compiled_gap(CpuState *cpu) {
  s_compiled_calls++;
  return interp_tier_dispatch_tail_ex(cpu, 0x009003, 0x009000, cpu->S, 2, 0);
}

const CpuDispatchEntry kEntries[] = {
    {0x009000, {nullptr, nullptr, nullptr, fake_compiled_rts}, 0},
    {0x00A000, {nullptr, nullptr, nullptr, fake_compiled_yield}, 0},
    {0x00B000, {nullptr, nullptr, nullptr, fake_compiled_gap}, 0},
};

// Returns like RTS and notes the audio time still owed when it was called.
u64 s_pending_at_call;
int fake_compiled_pending_probe(CpuState *cpu) {
  s_pending_at_call = bridge::apu_pending_master;
  cpu->S = (u16)(cpu->S + 2);
  return 0;
}

// KORVANE_APU_HANDOFF counts when set and not starting with '0' (empty text
// included): the audio unit is then settled before every bounce.
TEST_F(BridgeTest, TheAudioHandOffSwitchSettlesTheAudioBeforeABounce) {
  const CpuDispatchEntry probe[] = {
      {0x009000, {nullptr, nullptr, nullptr, fake_compiled_pending_probe}, 0}};
  const struct {
    const char *value;
    bool settled;
  } cases[] = {{nullptr, false}, {"0", false}, {"00", false},
               {"", true},       {"1", true},  {"yes", true}};
  EnvGuard env;
  for (const auto &c : cases) {
    env.set("KORVANE_APU_HANDOFF", c.value);
    interp_bridge_reload_switches();
    load({0xEA, 0xEA, 0x20, 0x00, 0x90, 0x60});  // NOP; NOP; JSR $9000; RTS
    cpu_select_program(probe, 1, nullptr, 0);
    s_pending_at_call = ~0ull;
    EXPECT_EQ(interp_bridge_run(&g_cpu, 0x008000), 1u);
    EXPECT_EQ(s_pending_at_call == 0, c.settled)
        << (c.value ? c.value : "(unset)") << " " << s_pending_at_call;
  }
  env.set("KORVANE_APU_HANDOFF", nullptr);
  interp_bridge_reload_switches();
}

TEST_F(BridgeTest, CallBouncesIntoCompiledCodeAndContinuesAfterTheCall) {
  // JSR $9000; LDA... no: STA $0300; RTS.
  load({0x20, 0x00, 0x90, 0x8D, 0x00, 0x03, 0x60});
  cpu_select_program(kEntries, 3, nullptr, 0);
  s_compiled_calls = 0;
  s_compiled_result = 0;
  u64 bounces = g_interp_bridge_bounces;
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0x008000), 1u);
  EXPECT_EQ(s_compiled_calls, 1);
  EXPECT_EQ(g_interp_bridge_bounces - bounces, 1u);
  EXPECT_EQ(g_ram[0x0300], 0x77);
  EXPECT_EQ(interp_bridge_bounce_owner_depth(), 0);
}

TEST_F(BridgeTest, BounceDisabledBySchedulerPolicyInterpretsTheTarget) {
  load({0x20, 0x00, 0x90, 0xCB}, {{0x009000, {0xA9, 0x44, 0x60}}});  // JSR; WAI
  cpu_select_program(kEntries, 3, nullptr, 0);
  s_compiled_calls = 0;
  interp_bridge_set_scheduler_aot_policy(0);
  interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  interp_bridge_set_scheduler_aot_policy(-1);
  EXPECT_EQ(s_compiled_calls, 0);
  EXPECT_EQ(g_cpu.A & 0xFF, 0x44);
}

TEST_F(BridgeTest, DeadlineInCompiledCodeUnwindsToTheScheduler) {
  load({0x20, 0x00, 0xA0, 0xCB});  // JSR $A000; WAI
  cpu_select_program(kEntries, 3, nullptr, 0);
  s_compiled_calls = 0;
  interp_bridge_set_master_deadline(g_cpu.master_cycles + 5000);
  interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  interp_bridge_set_master_deadline(0);
  EXPECT_EQ(s_compiled_calls, 1);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x009000u);
  EXPECT_FALSE(interp_bridge_unwind_active());
  EXPECT_EQ(interp_bridge_sched_depth(), 0);
  // Outside a scheduler run the deadline never fires.
  interp_bridge_set_master_deadline(1);
  EXPECT_FALSE(interp_bridge_lle_master_deadline_reached(&g_cpu));
  interp_bridge_set_master_deadline(0);
}

TEST_F(BridgeTest, GapInsideABounceYieldsBackToTheOwningRun) {
  // JSR $B000 (compiled, ends in a gap at $9003: LDA #$66; RTS); STA $0301; RTS.
  load({0x20, 0x00, 0xB0, 0x8D, 0x01, 0x03, 0x60}, {{0x009003, {0xA9, 0x66, 0x60}}});
  cpu_select_program(kEntries, 3, nullptr, 0);
  s_compiled_calls = 0;
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0x008000), 1u);
  EXPECT_EQ(s_compiled_calls, 1);
  EXPECT_EQ(g_ram[0x0301], 0x66);
  EXPECT_FALSE(interp_bridge_unwind_active());
}

int s_outer_saw;
int fake_return2(CpuState *) {
  return 2;
}
// Hands a stretch to the interpreter the way a void alias does.
int fake_nlr_outer(CpuState *cpu) {
  s_outer_saw = interp_tier_dispatch(cpu, 0x00C000);
  cpu->S = (u16)(cpu->S + 2);
  return 0;
}
const CpuDispatchEntry kNlrEntries[] = {
    {0x009000, {nullptr, nullptr, nullptr, fake_nlr_outer}, 0},
    {0x009100, {nullptr, nullptr, nullptr, fake_return2}, 0},
};

TEST_F(BridgeTest, NonLocalReturnCountTravelsThroughANestedRun) {
  // Outer run: JSR $9000 (compiled); it runs $C000 in a nested run, whose
  // JSR $9100 returns the non-local count 2: the nested run ends with 4 and
  // the dispatch hands 2 back.
  load({0x20, 0x00, 0x90, 0x60}, {{0x00C000, {0x20, 0x00, 0x91, 0xEA, 0x60}}});
  cpu_select_program(kNlrEntries, 2, nullptr, 0);
  s_outer_saw = -1;
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0x008000), 1u);
  EXPECT_EQ(s_outer_saw, 2);
  EXPECT_EQ(interp_bridge_depth(), 0);
}

// Returns past its caller's frame too: pops two frames, asks for one more.
int fake_pop_two_return2(CpuState *cpu) {
  cpu->S = (u16)(cpu->S + 4);
  return 2;
}
const CpuDispatchEntry kBailEntries[] = {
    {0x009100, {nullptr, nullptr, nullptr, fake_pop_two_return2}, 0},
};

TEST_F(BridgeTest, SchedulerRunAbandonsANonLocalReturnItCannotPlace) {
  load({0x20, 0x00, 0x91, 0xCB});  // JSR $9100; WAI
  cpu_select_program(kBailEntries, 1, nullptr, 0);
  const u16 enter = g_cpu.S;
  const u32 resume = interp_bridge_lle_resume_pc();
  interp_bridge_set_master_deadline(g_cpu.master_cycles + 100000);
  testing::internal::CaptureStderr();
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0x008000), 0u);
  const std::string err = testing::internal::GetCapturedStderr();
  interp_bridge_set_master_deadline(0);
  // sp_pre is S at the bounce (the JSR's frame pushed), sp what the callee left.
  char want[200];
  snprintf(want, sizeof want,
           "[interp_bridge] yield-mode NLR exit (non-unwind) _air=2 target=$009100 frame=2 "
           "site=$008000 sp_pre=$%04X sp=$%04X s_enter=$%04X - contained bail\n",
           (u16)(enter - 2), (u16)(enter + 2), enter);
  EXPECT_EQ(err, want);
  EXPECT_EQ(g_cpu.S, (u16)(enter + 2));
  EXPECT_EQ(interp_bridge_lle_resume_pc(), resume);
  EXPECT_EQ(interp_bridge_sched_depth(), 0);
}

// --- tier dispatch ----------------------------------------------------------------

TEST_F(BridgeTest, BalancedDispatchMapsTheStackTheBodyLeaves) {
  // $9000: RTL. $9010: PLA; PLA; PLA; RTL (returns past its caller's frame).
  load({0xEA}, {{0x009000, {0x6B}}, {0x009010, {0x68, 0x68, 0x68, 0x6B}}});
  const u16 E = 0x01E0;
  vezodo_stack_frame_reset();
  g_cpu.S = E;
  EXPECT_EQ(interp_tier_dispatch_balanced(&g_cpu, 0x009000, 0x009000, E, 3, 0), 0);
  EXPECT_EQ(g_cpu.S, E + 3);
  // No compiled frame ends at E + 6: nothing to unwind.
  g_cpu.S = E;
  EXPECT_EQ(interp_tier_dispatch_balanced(&g_cpu, 0x009010, 0x009010, E, 3, 0), 0);
  EXPECT_EQ(g_cpu.S, E + 6);
  // The caller's caller entered at E + 3 with a JSL frame: one frame unwinds.
  g_cpu.S = E + 3;
  g_cpu.host_return_valid = 3;
  VezodoStackPush("caller");
  g_cpu.S = E;
  VezodoStackPush("denied");
  EXPECT_EQ(interp_tier_dispatch_balanced(&g_cpu, 0x009010, 0x009010, E, 3, 0), 1);
  vezodo_stack_frame_reset();
}

TEST_F(BridgeTest, PlainDispatchReturnsZeroAtTheStepCapWithoutAbandonLog) {
  EnvGuard env;
  env.set("KORVANE_INTERP_STEP_CAP", "1000");
  load({0x80, 0xFE});  // BRA -2
  u64 abandons = cpu_unresolved_abandon_total();
  EXPECT_EQ(interp_tier_dispatch(&g_cpu, 0x008000), 0);
  EXPECT_EQ(cpu_unresolved_abandon_total(), abandons);
  env.unset("KORVANE_INTERP_STEP_CAP");
}

TEST(TierDispatch, DenyListReadsHexLinesAndSkipsOthers) {
  const ScratchDir dir("deny");
  const std::string file = dir.file("deny.txt");
  write_text(file, "80F0FF\n  0x808823\n# 808000\nzz\n");
  const char *path = file.c_str();
  EXPECT_TRUE(interp_tier_load_deny_list(path));
  EXPECT_TRUE(rtl_aot_node_denied(0x80F0FF));
  EXPECT_TRUE(rtl_aot_node_denied(0x808823));
  EXPECT_FALSE(rtl_aot_node_denied(0x808000));
  EXPECT_FALSE(rtl_aot_node_denied(0x80F0FE));
  remove(path);
  interp_tier_load_deny_list(nullptr);
  EXPECT_FALSE(rtl_aot_node_denied(0x80F0FF));
  // A pipe under the list's name is no list, never one that holds the run
  // (a stuck child ends by its alarm).
  ASSERT_EQ(mkfifo(path, 0600), 0);
  EXPECT_TRUE(in_child([&] { return !interp_tier_load_deny_list(path); }));
}

}  // namespace
