// The machine core's diagnostics: the interpreter bridge's history rings and
// traces, its crash-report member, the function-scope write log and the
// frame run's S-DSP dumps. Switches read once per process are set before the
// first use (each test case runs in its own process).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "audio/apu.h"
#include "audio/dsp.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/headless_machine.h"
#include "core/interp_bridge.h"
#include "core/interp_bridge_diag.h"
#include "core/machine_switches.h"
#include "core/program_module.h"
#include "core/snes.h"
#include "core/vezodo_stack.h"
#include "tests/support/capture_output.h"
#include "tests/support/env_guard.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/rom_builder.h"

namespace {

class DiagTest : public ::testing::Test {
 protected:
  void load(const std::vector<u8> &code_at_8000,
            std::initializer_list<std::pair<u32, std::vector<u8>>> more = {}) {
    RomBuilder b(RomMap::LoRom, 0x8000);
    b.bytes(0x008000, code_at_8000);
    for (const auto &p : more) b.bytes(p.first, p.second);
    std::string error;
    ASSERT_TRUE(headless_machine_load(b.build(), &error)) << error;
    g_cpu.emulation = 0;
    g_cpu.m_flag = 1;
    g_cpu.x_flag = 1;
    g_cpu.S = 0x01F0;
    g_cpu.flag_i = 1;
    g_cpu.PB = 0;
    g_korvane_last_hdmaen = 0;
  }
  void TearDown() override { interp_bridge_set_master_deadline(0); }
};

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Every edge still in the ring, oldest first.
std::vector<InterpEdge> edges() {
  std::vector<InterpEdge> out;
  const u64 total = interp_bridge_edge_total();
  for (u64 i = 0; i < total; i++) {
    InterpEdge e;
    if (interp_bridge_edge_get(i, &e)) out.push_back(e);
  }
  return out;
}

// The ring's edges as lines "FROM>TO kind xCOUNT".
std::vector<std::string> edge_lines() {
  std::vector<std::string> seen;
  for (const InterpEdge &e : edges()) {
    char line[64];
    snprintf(line, sizeof line, "%06X>%06X %s x%u", e.from, e.to,
             interp_bridge_edge_kind_name(e.kind), e.count);
    seen.push_back(line);
  }
  return seen;
}

TEST_F(DiagTest, TheHistoryDumpIsInstalledBeforeMain) {
  EXPECT_EQ(g_interp_recent_dump_hook, &interp_bridge_dump_recent);
  g_interp_recent_dump_hook = nullptr;
  itrace_install_dump_hook();
  EXPECT_EQ(g_interp_recent_dump_hook, &interp_bridge_dump_recent);
}

TEST_F(DiagTest, TightLoopIsOneBranchEdgeWhoseCountGrows) {
  // LDX #$00; loop: INX; BNE loop; RTS.
  load({0xA2, 0x00, 0xE8, 0xD0, 0xFD, 0x60});
  interp_bridge_rings_clear();
  ASSERT_EQ(interp_bridge_run(&g_cpu, 0x008000), 1u);
  const std::vector<InterpEdge> e = edges();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].kind, EDGE_ENTRY);
  EXPECT_EQ(e[0].from, 0u);
  EXPECT_EQ(e[0].to, 0x008000u);
  EXPECT_EQ(e[1].kind, EDGE_BRANCH);
  EXPECT_EQ(e[1].from, 0x008003u);
  EXPECT_EQ(e[1].to, 0x008002u);
  EXPECT_EQ(e[1].op, 0xD0);
  EXPECT_EQ(e[1].count, 255u);  // X wraps to 0 on the 256th INX
  EXPECT_STREQ(interp_bridge_edge_kind_name(e[1].kind), "branch");
  EXPECT_STREQ(interp_bridge_edge_kind_name(9), "?");
  EXPECT_EQ(interp_bridge_step_total(), 1u + 2u * 256u + 1u);
}

TEST_F(DiagTest, HistorySwitchedOffRecordsNothingAndChangesNothing) {
  EnvGuard env;
  // LDX #$00; loop: INX; BNE loop; RTS.
  const std::vector<u8> code = {0xA2, 0x00, 0xE8, 0xD0, 0xFD, 0x60};
  load(code);
  interp_bridge_rings_clear();
  ASSERT_EQ(interp_bridge_run(&g_cpu, 0x008000), 1u);
  const CpuState on = g_cpu;

  load(code);
  interp_bridge_rings_clear();
  env.set("KORVANE_INTERP_HISTORY", "0");
  interp_bridge_reload_switches();
  EXPECT_FALSE(interp_bridge_history_enabled());
  ASSERT_EQ(interp_bridge_run(&g_cpu, 0x008000), 1u);
  interp_bridge_set_lle_resume_pc(0x008004);
  EXPECT_EQ(interp_bridge_step_total(), 0u);
  EXPECT_EQ(interp_bridge_edge_total(), 0u);
  EXPECT_EQ(interp_bridge_resume_total(), 0u);
  // The guest ran exactly as with the rings on.
  EXPECT_EQ(g_cpu.X, on.X);
  EXPECT_EQ(g_cpu.S, on.S);
  EXPECT_EQ(g_cpu.cpu_cycles, on.cpu_cycles);
  EXPECT_EQ(g_cpu.master_cycles, on.master_cycles);
  FILE *f = tmpfile();
  interp_bridge_dump_recent(16, f);
  rewind(f);
  char line[128] = {};
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  fclose(f);
  EXPECT_STREQ(line, "[interp_recent] last 0 interp steps (of 0 total):\n");

  // Back on, the next run records again.
  env.unset("KORVANE_INTERP_HISTORY");
  interp_bridge_set_history_enabled(true);
  load(code);
  ASSERT_EQ(interp_bridge_run(&g_cpu, 0x008000), 1u);
  EXPECT_EQ(interp_bridge_step_total(), 1u + 2u * 256u + 1u);
  EXPECT_EQ(edges().size(), 2u);
}

TEST_F(DiagTest, CallsReturnsAndJumpsAreNamedByThePreviousOpcode) {
  // JSR $8010; JMP $8020 ... $8010: RTS; $8020: RTS.
  load({0x20, 0x10, 0x80, 0x4C, 0x20, 0x80}, {{0x008010, {0x60}}, {0x008020, {0x60}}});
  interp_bridge_rings_clear();
  interp_bridge_run(&g_cpu, 0x008000);
  std::vector<std::string> kinds;
  for (const InterpEdge &e : edges()) kinds.push_back(interp_bridge_edge_kind_name(e.kind));
  EXPECT_EQ(kinds, (std::vector<std::string>{"entry", "call", "return", "jump"}));
}

// A hook that sends the interpreter elsewhere before the hooked instruction
// runs: one edge from the instruction before, of that instruction's kind.
TEST_F(DiagTest, AHookRedirectIsTheEdgeOfThePreviousInstruction) {
  struct Case {
    const char *what;
    std::vector<u8> code;
    u32 hooked;
    u8 kind;
    u8 op;
  } cases[] = {
      {"after a NOP", {0xEA, 0xEA}, 0x008001, EDGE_EXTERNAL, 0xEA},
      {"after a taken branch", {0x80, 0x02, 0xEA, 0xEA, 0xEA}, 0x008004, EDGE_BRANCH, 0x80},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    load(c.code, {{0x008010, {0x60}}});  // RTS
    ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(
        c.hooked, [](CpuState *, u32) { interp_bridge_pre_opcode_redirect(0x008010); }));
    interp_bridge_rings_clear();
    ASSERT_EQ(interp_bridge_run(&g_cpu, 0x008000), 1u);
    interp_bridge_set_pre_opcode_hook(0, nullptr);
    const std::vector<InterpEdge> e = edges();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].kind, EDGE_ENTRY);
    EXPECT_EQ(e[1].from, 0x008000u);
    EXPECT_EQ(e[1].to, 0x008010u);
    EXPECT_EQ(e[1].kind, c.kind);
    EXPECT_EQ(e[1].op, c.op);
    EXPECT_EQ(e[1].count, 1u);
  }
}

// The redirect takes back the count the previous instruction's transfer
// made, also when that transfer counted an older entry than the newest: a
// loop of three branches is seen twice, then a hook on the second redirects.
int s_redirect_calls;
TEST_F(DiagTest, ARedirectTakesBackTheCountItsTransferMade) {
  // $8000: BRA $8004; $8004: BRA $8008; $8008: BRA $8000; $8010: RTS.
  load({0x80, 0x02, 0xEA, 0xEA, 0x80, 0x02, 0xEA, 0xEA, 0x80, 0xF6}, {{0x008010, {0x60}}});
  s_redirect_calls = 0;
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x008004, [](CpuState *, u32) {
    if (++s_redirect_calls == 2) interp_bridge_pre_opcode_redirect(0x008010);
  }));
  interp_bridge_rings_clear();
  ASSERT_EQ(interp_bridge_run(&g_cpu, 0x008000), 1u);
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  EXPECT_EQ(edge_lines(),
            (std::vector<std::string>{"000000>008000 entry x1", "008000>008004 branch x1",
                                      "008004>008008 branch x1", "008008>008000 branch x1",
                                      "008000>008010 branch x1"}));
}

// A redirect that takes back a new entry takes back its place among the
// eight entries a note is compared with: the taken-back edge noted again is
// an entry of its own, and the entry eight back keeps its count.
TEST_F(DiagTest, ATakenBackEntryLeavesNoKeyBehind) {
  interp_bridge_rings_clear();
  // Eight branches $8000 -> $9000 + i; the last of them leads where the
  // redirect will go.
  for (u32 i = 0; i < 8; i++) bridge::note_edge(0x008000, 0x009000 + i, 0x01F0, EDGE_BRANCH, 0x80);
  // The branch to $8100, taken back by a hook there that sends it to $9007:
  // the eighth entry counts it.
  bridge::note_edge(0x008000, 0x008100, 0x01F0, EDGE_BRANCH, 0x80);
  bridge::note_edge_redirected(0x008000, 0x008100, 0x009007, 0x01F0, 0x80);
  // The next time the branch reaches $8100 it runs.
  bridge::note_edge(0x008000, 0x008100, 0x01F0, EDGE_BRANCH, 0x80);
  EXPECT_EQ(edge_lines(),
            (std::vector<std::string>{
                "008000>009000 branch x1", "008000>009001 branch x1", "008000>009002 branch x1",
                "008000>009003 branch x1", "008000>009004 branch x1", "008000>009005 branch x1",
                "008000>009006 branch x1", "008000>009007 branch x2", "008000>008100 branch x1"}));
}

// Runs that record no step leave no frame mark: eight thousand frames of them
// do not push out the mark of the frame whose steps the ring holds.
TEST_F(DiagTest, FramesWithoutStepsKeepTheStepsFrames) {
  load({0xEA, 0x60});  // NOP; RTS
  const i32 frame_before = snes_frame_counter;
  interp_bridge_rings_clear();
  snes_frame_counter = 5;
  ASSERT_EQ(interp_bridge_run(&g_cpu, 0x008000), 1u);
  for (int i = 0; i < 8192; i++) {
    snes_frame_counter = 6 + i;
    interp_bridge_set_master_deadline(g_cpu.master_cycles);  // reached: stops before a step
    interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  }
  interp_bridge_set_master_deadline(0);
  snes_frame_counter = frame_before;
  ASSERT_EQ(interp_bridge_step_total(), 2u);
  const std::string out = capture_stderr([] { interp_bridge_dump_recent_steps(2, nullptr); });
  EXPECT_EQ(out,
            "[interp_recent] last 2 interp steps (of 2 total):\n"
            "  f5      $008000 op=EA sp=01F0\n"
            "  f5      $008001 op=60 sp=01F0\n");
}

TEST_F(DiagTest, StepDumpShowsAtMostTheRingOfTheLastSteps) {
  EnvGuard env;
  // REP #$10; LDX #50000; loop: DEX; BNE loop; RTS: 100,003 steps.
  load({0xC2, 0x10, 0xA2, 0x50, 0xC3, 0xCA, 0xD0, 0xFD, 0x60});
  env.set("KORVANE_INTERP_STEP_CAP", "1000000");
  interp_bridge_reload_switches();
  interp_bridge_rings_clear();
  ASSERT_EQ(interp_bridge_run(&g_cpu, 0x008000), 1u);
  ASSERT_GE(interp_bridge_step_total(), 100000u);
  FILE *f = tmpfile();
  interp_bridge_dump_recent_steps(20000, f);
  rewind(f);
  std::string text;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, f)) text.append(buf, n);
  fclose(f);
  const std::vector<std::string> l = lines_of(text);
  ASSERT_EQ(l.size(), 8193u);
  EXPECT_EQ(l[0], "[interp_recent] last 8192 interp steps (of 100003 total):");
  EXPECT_EQ(l.back(), "  f0      $008008 op=60 sp=01F0");
  env.unset("KORVANE_INTERP_STEP_CAP");
  interp_bridge_reload_switches();
}

TEST_F(DiagTest, ResumeRingKeepsTheLastThousandChanges) {
  load({0xEA, 0xCB, 0xEA});  // NOP; WAI; NOP
  interp_bridge_rings_clear();
  interp_bridge_set_lle_resume_pc(0x00ABCD);
  for (int i = 0; i < 1100; i++) {
    interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
    interp_bridge_lle_took_wai();
  }
  const u64 total = interp_bridge_resume_total();
  ASSERT_EQ(total, 1101u);
  InterpResumeChange r;
  EXPECT_FALSE(interp_bridge_resume_get(total - 2000, &r));  // overwritten
  EXPECT_FALSE(interp_bridge_resume_get(total - 1025, &r));
  ASSERT_TRUE(interp_bridge_resume_get(total - 1024, &r));
  EXPECT_FALSE(interp_bridge_resume_get(total, &r));
  EXPECT_FALSE(interp_bridge_resume_get(total - 1, nullptr));
  ASSERT_TRUE(interp_bridge_resume_get(total - 1, &r));
  EXPECT_STREQ(interp_bridge_resume_site_name(r.site), "wai");
  EXPECT_STREQ(interp_bridge_resume_kind_name(r.kind), "set");
  EXPECT_EQ(r.next, 0x008002u);
  EXPECT_EQ(r.prev, 0x008002u);  // the run before stopped there too
  EXPECT_EQ(r.depth, 1u);
  EXPECT_EQ(r.sched, 1u);
  std::string out = capture_stderr([] { interp_bridge_dump_resume_ring(1, nullptr); });
  EXPECT_EQ(out,
            "[interp_resume] last 1 resume-PC writes (of 1101 total):\n"
            "  f0      wai             set            $008002 -> $008002 sp=01F0 depth=1 "
            "sched=1\n");
}

TEST_F(DiagTest, ExecutionShareBeforeAnyCycleIsZero) {
  load({0x60});
  ASSERT_EQ(g_cpu.cpu_cycles, 0u);
  FILE *f = tmpfile();
  InterpExecutionShareDumpJson(f);
  rewind(f);
  char buf[512] = {};
  ASSERT_GT(fread(buf, 1, sizeof buf - 1, f), 0u);
  fclose(f);
  const std::string s = buf;
  EXPECT_EQ(s.rfind("  \"execution_share\": {\"frame\": 0, \"interp_insns\": ", 0), 0u) << s;
  EXPECT_NE(s.find("\"cpu_cycles\": 0, \"master_cycles\": 0, \"interp_cycle_pct\": 0.0000, "
                   "\"aot_cycle_pct\": 0.0000},\n"),
            std::string::npos)
      << s;
  InterpExecutionShare share;
  g_cpu.cpu_cycles = 400;
  InterpExecutionShareGet(&share);
  EXPECT_LE(share.interp_cycle_pct, 100.0);
  EXPECT_DOUBLE_EQ(share.interp_cycle_pct + share.aot_cycle_pct, 100.0);
}

TEST_F(DiagTest, InterpTraceDumpsTheSpinAtTheStepCap) {
  EnvGuard env;
  env.set("KORVANE_INTERP_TRACE", "1");
  env.set("KORVANE_INTERP_STEP_CAP", "1000");
  interp_bridge_reload_switches();
  load({0xEA, 0x80, 0xFD});  // NOP; BRA -3
  interp_bridge_rings_clear();
  const std::string out =
      capture_stderr([] { EXPECT_EQ(interp_bridge_run(&g_cpu, 0x008000), 0u); });
  EXPECT_NE(out.find("[interp_cap] entry=$008000 last=$008001 op=$80"), std::string::npos) << out;
  EXPECT_NE(
      out.find("[interp_cap] edges: $000000>$008000(entry x1) $008001>$008000(branch x500)\n"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("[interp_trace] BAIL entry=$008000 total_steps=1000\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("[interp_trace] last 48 steps (the spin):\n    $008000 op=$EA\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[interp_edges] last 2 control transfers (of 2 recorded):\n"),
            std::string::npos)
      << out;
  // The resume address is set after the dump.
  InterpResumeChange r;
  ASSERT_TRUE(interp_bridge_resume_get(interp_bridge_resume_total() - 1, &r));
  EXPECT_STREQ(interp_bridge_resume_site_name(r.site), "step_cap");
  EXPECT_EQ(r.next, 0x008000u);
  env.unset("KORVANE_INTERP_TRACE");
  env.unset("KORVANE_INTERP_STEP_CAP");
  interp_bridge_reload_switches();
}

struct TraceCase {
  const char *env;
  const char *value;
  std::vector<u8> code;
  const char *expect;
};

// Stable test names: the switch each case turns on.
std::string trace_case_name(const ::testing::TestParamInfo<TraceCase> &info) {
  return info.param.env;
}

class TraceSwitchTest : public DiagTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(TraceSwitchTest, PrintsItsLine) {
  EnvGuard env;
  const TraceCase &c = GetParam();
  env.set(c.env, c.value);
  interp_bridge_reload_switches();
  load(c.code);
  const std::string out = capture_stderr([] { interp_bridge_run(&g_cpu, 0x008000); });
  EXPECT_NE(out.find(c.expect), std::string::npos) << out;
  env.unset(c.env);
  interp_bridge_reload_switches();
}

INSTANTIATE_TEST_SUITE_P(
    Switches, TraceSwitchTest,
    ::testing::Values(
        // REP #$20; LDA #$1234; TCD; RTS
        TraceCase{"KORVANE_INTERP_DTRACE",
                  "1",
                  {0xC2, 0x20, 0xA9, 0x34, 0x12, 0x5B, 0x60},
                  "[interp_d] f=0 pc=$008005 op=$5B D=$0000->$1234 S=$01F0->$01F0\n"},
        // SEC; XCE; RTS
        TraceCase{
            "KORVANE_XCE_TRACE", "1", {0x38, 0xFB, 0x60}, "[xce] f=0 pc=$008001 e=0->1 sp=$01F0\n"},
        TraceCase{"KORVANE_INTERP_PCTRACE",
                  "2",
                  {0xEA, 0xEA, 0xEA, 0x60},
                  "[pctrace] step=2 pc=008002 op=EA\n"},
        TraceCase{"KORVANE_CYC_WATCH",
                  "8001-8001",
                  {0xEA, 0xAD, 0x00, 0x02, 0x60},
                  "[cyc] f=0 pc=$008001 op=$AD cyc=4 bus_xfers=4"},
        // JSR $8010 from a watched run.
        TraceCase{"KORVANE_IBRWATCH",
                  "8000-8000",
                  {0x20, 0x10, 0x80, 0x60},
                  "[ibr] call op=$20 pc=$008000 -> $008010 (interp into target) sp=$01EE\n"}),
    trace_case_name);

TEST(WlogScope, PushOfAPrefixedNameLogsItsWrites) {
  EnvGuard env;
  ScratchCwd dir;
  env.set("KORVANE_WLOG", dir.file("wlog.txt").c_str());
  env.set("KORVANE_WLOG_FUNC_PREFIX", "scoped_");
  env.set("KORVANE_WLOG_MAXCALLS", "2");
  machine_switches_reload();
  VezodoStackReset();
  g_cpu = {};
  g_cpu.ram = g_ram;
  g_cpu.A = 0x1111;
  VezodoStackPush("other");  // no scope: wrong prefix
  cpu_write8(&g_cpu, 0x7E, 0x0100, 0x01);
  VezodoStackPush("scoped_a");
  cpu_write8(&g_cpu, 0x7E, 0x1234, 0x56);
  VezodoStackPush("scoped_inner");  // inside an open scope: no second scope
  cpu_write16(&g_cpu, 0x7E, 0x1236, 0xABCD);
  VezodoStackPop();
  g_cpu.A = 0x2222;
  VezodoStackPop();                 // closes scope 0
  VezodoStackPush("scoped_quiet");  // a scope without writes prints and counts nothing
  VezodoStackPop();
  VezodoStackPush("scoped_b");
  cpu_write8(&g_cpu, 0x00, 0x0010, 0x99);
  VezodoStackPop();
  VezodoStackPush("scoped_c");  // the maximum of two is reached
  cpu_write8(&g_cpu, 0x7E, 0x0011, 0x98);
  VezodoStackPop();
  VezodoStackPop();
  EXPECT_EQ(read_text(dir.file("wlog.txt")),
            "# CALL 0 scoped_a A=1111 X=0000 Y=0000 M=0 Xf=0 DB=00 PB=00\n"
            "7E:1234=56 w1\n"
            "7E:1236=ABCD w2\n"
            "# EXIT 0 A=2222 X=0000 Y=0000 M=0 Xf=0 DB=00\n"
            "# CALL 1 scoped_b A=2222 X=0000 Y=0000 M=0 Xf=0 DB=00 PB=00\n"
            "00:0010=99 w1\n"
            "# EXIT 1 A=2222 X=0000 Y=0000 M=0 Xf=0 DB=00\n");
  env.unset("KORVANE_WLOG");
  machine_switches_reload();  // closes the log before its folder goes
}

// The S-DSP dumps of the frame run, on the real audio unit. They are taken
// right after the frame-dump callback, before the frame's audio boundary: the
// callback notes what they must show.
std::vector<std::vector<u8>> s_regs_seen;
std::vector<u32> s_cursor_seen;
void note_dsp(u32, const u8 *) {
  const Dsp *dsp = g_snes->apu->dsp;
  s_regs_seen.emplace_back(dsp->regs, dsp->regs + 128);
  s_cursor_seen.push_back(dsp->ring.write);
}

TEST(FrameDumps, DspRegistersAndOutputFollowTheDsp) {
  EnvGuard env;
  ScratchCwd dir;
  env.set("KORVANE_DSPREG_TRACE_FILE", dir.file("regs.jsonl").c_str());
  env.set("KORVANE_DSPOUT", dir.file("out.raw").c_str());
  std::vector<u8> image;
  std::string error;
  const std::string rom = std::string(TWK_TESTDATA_DIR) + "/roms/spc/blargg/spc_dsp6.sfc";
  ASSERT_TRUE(headless_read_file(rom.c_str(), &image, &error)) << error;
  ASSERT_TRUE(headless_machine_load(image, &error)) << error;
  g_framedump_callback = note_dsp;
  for (int i = 0; i < 40; i++) headless_run_frame(0);
  g_framedump_callback = nullptr;
  fflush(nullptr);  // the dumps stay open for the process
  // Replays the register dump: the first frame holds every register, the
  // others only changes; after each frame's lines it equals what the DSP held.
  u8 regs[128] = {};
  unsigned frame = 1;
  int first_frame_lines = 0;
  auto check_frame = [&](unsigned f) {
    ASSERT_LE(f, s_regs_seen.size());
    EXPECT_EQ(memcmp(regs, s_regs_seen[f - 1].data(), 128), 0) << "frame " << f;
  };
  for (const std::string &l : lines_of(read_text(dir.file("regs.jsonl")))) {
    unsigned f, adr, old, val;
    ASSERT_EQ(sscanf(l.c_str(), "{\"f\":%u,\"adr\":\"0x%x\",\"old\":\"0x%x\",\"val\":\"0x%x\"}", &f,
                     &adr, &old, &val),
              4)
        << l;
    ASSERT_LT(adr, 128u);
    for (; frame < f; frame++) check_frame(frame);
    if (f == 1) {
      first_frame_lines++;
      EXPECT_EQ(old, 0u);
    } else {
      EXPECT_EQ(old, regs[adr]) << l;
    }
    regs[adr] = u8(val);
  }
  for (; frame <= 40; frame++) check_frame(frame);
  EXPECT_EQ(first_frame_lines, 128);
  // The raw output: every frame the ring took from the first dump to the last.
  const Dsp *dsp = g_snes->apu->dsp;
  const std::string raw = read_text(dir.file("out.raw"));
  const u32 frames = s_cursor_seen.back() - s_cursor_seen.front();
  ASSERT_GT(frames, 1000u);
  ASSERT_EQ(raw.size(), size_t(frames) * 4);
  for (u32 k = 1; k <= 500; k++) {
    const u32 at = (s_cursor_seen.back() - k) % DSP_OUTPUT_RING_FRAMES;
    const size_t off = raw.size() - size_t(k) * 4;
    const i16 l = i16(u8(raw[off]) | u8(raw[off + 1]) << 8);
    const i16 r = i16(u8(raw[off + 2]) | u8(raw[off + 3]) << 8);
    ASSERT_EQ(l, dsp->ring.frames[at * 2]) << k;
    ASSERT_EQ(r, dsp->ring.frames[at * 2 + 1]) << k;
  }
}

}  // namespace
