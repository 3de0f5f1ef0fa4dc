// Diagnostics of the desktop program, run as a child process on a test ROM
// with SDL's dummy drivers. Crash and run reports: the program crashes through
// its drill (the fatal path and a raised SIGSEGV); its reports are parsed and
// compared with the state trace and the work-RAM frame dumps of the same run.
// A crash inside a frame, with compiled-call frames on the stack, is checked
// in a child of this test. Frame dumps with video files, and the input
// script's state dumps with names that would leave their folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/crc32.h"
#include "base/machine_clock.h"
#include "core/cpu_state.h"
#include "core/headless_machine.h"
#include "core/interp_bridge.h"
#include "core/vezodo_stack.h"
#include "host/host_diagnostics.h"
#include "host/post_mortem.h"
#include "tests/support/env_guard.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/rom_builder.h"

namespace {

using json = nlohmann::json;

const std::string kRom = std::string(TWK_TESTDATA_DIR) + "/roms/cpu/gilyon/cputest.sfc";

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Where a run starts besides the program's own folder, the scratch
// directory (a folder below it), and the file-size limit it runs under
// (ulimit -f).
struct RunFrom {
  const char *folder = nullptr;
  rlim_t file_limit = RLIM_INFINITY;
};

// Runs the program in the scratch directory with the given environment (and
// SDL's dummy drivers); its exit status, or 128 + the signal that ended it.
int run_program(const std::vector<std::string> &env, const std::vector<std::string> &args,
                const RunFrom &from = {}) {
  std::filesystem::copy_file(TWK_TUMBLEWICK, "tumblewick",
                             std::filesystem::copy_options::overwrite_existing);
  write_text("config.ini", "[Sound]\nEnableAudio = 0\n[General]\nDisableFrameDelay = 1\n");
  const std::string program = std::filesystem::absolute("tumblewick").string();
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("out.txt", "w", stdout) || !freopen("err.txt", "w", stderr)) _exit(126);
    if (from.folder && chdir(from.folder) != 0) _exit(126);
    const struct rlimit limit = {from.file_limit, from.file_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    // The child execs or exits: its guard never needs to restore anything.
    EnvGuard child;
    child.set("SDL_VIDEODRIVER", "dummy");
    child.set("TWK_PLAIN_ROMS", "1");  // every run here plays a public test ROM
    child.set("SDL_AUDIODRIVER", "dummy");
    child.set("ASAN_OPTIONS", "detect_leaks=0");
    for (const std::string &e : env) {
      const size_t eq = e.find('=');
      child.set(e.substr(0, eq).c_str(), eq == std::string::npos ? nullptr : e.c_str() + eq + 1);
    }
    std::vector<char *> argv = {(char *)program.c_str(), (char *)"--no-launcher"};
    for (const std::string &a : args) argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct TraceLine {
  unsigned frame, crc, a, x, y, s, d, db, pb, p;
};

TraceLine last_trace_line() {
  const std::vector<std::string> l = lines_of(read_text("trace.csv"));
  TraceLine t{};
  EXPECT_FALSE(l.empty());
  if (l.empty()) return t;
  EXPECT_EQ(sscanf(l.back().c_str(), "%u,%x,%x,%x,%x,%x,%x,%x,%x,%x", &t.frame, &t.crc, &t.a, &t.x,
                   &t.y, &t.s, &t.d, &t.db, &t.pb, &t.p),
            10)
      << l.back();
  return t;
}

const struct {
  const char *label;
  u32 start, count;
} kRows[] = {{"GameMode_0100", 0x0100, 16},      {"DP_0080", 0x0080, 32},
             {"DP_low_0000", 0x0000, 32},        {"sprite_type_009E", 0x009E, 12},
             {"sprite_status_14C8", 0x14C8, 12}, {"player_state_1925", 0x1925, 32},
             {"init_sig_7F8000", 0x18000, 4}};

// The report against the last frame of the state trace and that frame's
// work-RAM dump.
void expect_report_matches_the_run(const json &report) {
  const TraceLine t = last_trace_line();
  EXPECT_EQ(report["status"]["frame"], t.frame);
  EXPECT_GT(t.frame, 100u);
  const json &cpu = report["cpu"];
  EXPECT_EQ(cpu["A"], t.a);
  EXPECT_EQ(cpu["X"], t.x);
  EXPECT_EQ(cpu["Y"], t.y);
  EXPECT_EQ(cpu["S"], t.s);
  EXPECT_EQ(cpu["D"], t.d);
  EXPECT_EQ(cpu["DB"], t.db);
  EXPECT_EQ(cpu["PB"], t.pb);
  EXPECT_EQ(cpu["P"], t.p);
  EXPECT_EQ(cpu["m_flag"], (t.p >> 5) & 1);
  EXPECT_EQ(cpu["x_flag"], (t.p >> 4) & 1);
  EXPECT_EQ(cpu["emulation"], 0);
  // The frame dump numbered f holds the work RAM after frame f + 1.
  char name[64];
  snprintf(name, sizeof name, "fd/frame_%06u_wram.bin", t.frame - 1);
  const std::string wram = read_text(name);
  ASSERT_EQ(wram.size(), 131072u);
  EXPECT_EQ(crc32_compute((const u8 *)wram.data(), wram.size()), t.crc);
  for (const auto &row : kRows) {
    const json &values = report["wram"][row.label];
    ASSERT_EQ(values.size(), row.count) << row.label;
    for (u32 i = 0; i < row.count; i++)
      EXPECT_EQ(values[i], u8(wram[row.start + i])) << row.label << " " << i;
  }
  // Between frames no call is open; the last name is that of no routine.
  EXPECT_EQ(report["vezodo_stack"]["top"], 0);
  EXPECT_EQ(report["vezodo_stack"]["last_func"], "(none)");
  EXPECT_EQ(report["vezodo_stack"]["frames"].size(), 0u);
  EXPECT_EQ(report["execution_share"]["frame"], t.frame);
  EXPECT_GT(report["execution_share"]["interp_insns"].get<u64>(), 100000u);
  EXPECT_DOUBLE_EQ(report["execution_share"]["interp_cycle_pct"].get<double>(), 100.0);
  EXPECT_TRUE(report.contains("unresolved_abandons"));
  EXPECT_TRUE(report.contains("dispatch_log"));
  EXPECT_TRUE(report.contains("stack_balance"));
}

std::string crash_copy() {
  for (const auto &e : std::filesystem::directory_iterator("."))
    if (e.path().filename().string().rfind("crash_report_", 0) == 0) return e.path().string();
  return "";
}

TEST(CrashReport, TheDieDrillEndsTheRunThroughTheFatalPathWithTheMachineState) {
  ScratchCwd dir;
  const int status = run_program({"KORVANE_CRASH_TEST=die", "KORVANE_STATE_TRACE=trace.csv"},
                                 {"--framedump", "fd", kRom});
  EXPECT_EQ(status, 1);
  const std::string err = read_text("err.txt");
  EXPECT_NE(err.find("KORVANE_CRASH_TEST firing (mode=die)"), std::string::npos) << err;
  EXPECT_NE(err.find("Error: KORVANE_CRASH_TEST=die drill\n"), std::string::npos) << err;
  const json report = json::parse(read_text("last_run_report.json"));
  EXPECT_EQ(report["reason"], "atexit");
  EXPECT_EQ(report["fatal"], "KORVANE_CRASH_TEST=die drill");
  EXPECT_TRUE(report["seh"].is_null());
  expect_report_matches_the_run(report);
  const std::string copy = crash_copy();
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(read_text(copy), read_text("last_run_report.json"));
}

TEST(CrashReport, ARaisedSegvWritesTheReportFromTheSignalHandler) {
  ScratchCwd dir;
  const int status = run_program({"KORVANE_CRASH_TEST=segv", "KORVANE_STATE_TRACE=trace.csv"},
                                 {"--framedump", "fd", kRom});
  EXPECT_EQ(status, 128 + SIGSEGV);
  const std::string err = read_text("err.txt");
  EXPECT_TRUE(std::regex_search(
      err, std::regex("\n\\*\\*\\* SEH CRASH code=0x0000000B at 0x[0-9a-f]+, last recomp func: "
                      "\\(none\\) \\*\\*\\*\n")))
      << err;
  const TraceLine t = last_trace_line();
  char cpu_line[128];
  snprintf(cpu_line, sizeof cpu_line, "  CpuState: A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X", t.a,
           t.x, t.y, t.s, t.d, t.db);
  EXPECT_NE(err.find(cpu_line), std::string::npos) << err;
  // A signal sent by the process itself has no faulting access to describe.
  EXPECT_EQ(err.find("access violation"), std::string::npos) << err;
  const json report = json::parse(read_text("last_run_report.json"));
  EXPECT_EQ(report["reason"], "seh");
  EXPECT_EQ(report["seh"]["code"], SIGSEGV);
  EXPECT_FALSE(report["seh"].contains("access"));
  EXPECT_EQ(report["seh"]["last_vezodo_func"], "(none)");
  expect_report_matches_the_run(report);
  EXPECT_FALSE(crash_copy().empty());
}

TEST(CrashReport, FrameDumpsCarryTheVideoMemoriesWhenAskedFor) {
  ScratchCwd dir;
  const int status = run_program(
      {"KORVANE_RUN_FRAMES=6", "KORVANE_FRAMEDUMP_PIXELS=1", "KORVANE_FRAMEDUMP_VIDEO=1"},
      {"--framedump", "fd", kRom});
  EXPECT_EQ(status, 0) << read_text("err.txt");
  for (const char *name : {"fd/frame_000004_vram.bin", "fd/frame_000004_cgram.bin",
                           "fd/frame_000004_ppu.json", "fd/frame_000004.bmp"})
    EXPECT_TRUE(file_exists(name)) << name;
  EXPECT_EQ(std::filesystem::file_size("fd/frame_000004_vram.bin"), 65536u);
  EXPECT_EQ(std::filesystem::file_size("fd/frame_000004_cgram.bin"), 512u);
  EXPECT_EQ(json::parse(read_text("fd/frame_000004_ppu.json"))["frame"], 4);
}

TEST(ScriptDumps, NamedSetsStayInTheirFolder) {
  ScratchCwd dir;
  std::filesystem::create_directory("dumps");
  write_text("s.txt", "wait 5\ndump shot\nwait 2\nquit\n");
  const int status = run_program({"KORVANE_DUMP_DIR=dumps"}, {"--script", "s.txt", kRom});
  EXPECT_EQ(status, 0) << read_text("err.txt");
  const std::string err = read_text("err.txt");
  EXPECT_NE(err.find("script f=5 dump shot ok\n"), std::string::npos) << err;
  int files = 0;
  for (const auto &e : std::filesystem::directory_iterator("dumps")) {
    EXPECT_EQ(e.path().filename().string().rfind("shot.", 0), 0u) << e.path();
    files++;
  }
  EXPECT_EQ(files, 11);  // a plain cartridge: no cartridge RAM, no Super FX jobs
  const json info = json::parse(read_text("dumps/shot.info.json"));
  EXPECT_EQ(info["frame"], 5);
  EXPECT_EQ(info["fb_height"], 224);
  EXPECT_EQ(std::filesystem::file_size("dumps/shot.fb.bgrx"), 224u * 1024);
}

// A name that would leave the folder is refused with the script, before any
// frame runs; a dump that cannot be written fails the run (exit code 3).
TEST(ScriptDumps, ABadNameIsRefusedAndAFailedDumpFailsTheRun) {
  ScratchCwd dir;
  std::filesystem::create_directory("dumps");
  write_text("s.txt", "wait 5\ndump shot\ndump ../escape\nwait 2\nquit\n");
  EXPECT_EQ(
      run_program({"KORVANE_DUMP_DIR=dumps"}, {"--script", "s.txt", "--framedump", "fd", kRom}), 1);
  std::string err = read_text("err.txt");
  EXPECT_NE(err.find("script: bad dump line: dump ../escape\n"), std::string::npos) << err;
  EXPECT_TRUE(std::filesystem::is_empty("dumps"));
  EXPECT_TRUE(std::filesystem::is_empty("fd"));  // not one frame ran
  EXPECT_FALSE(file_exists("escape.wram.bin"));

  write_text("s.txt", "wait 5\ndump shot\nwait 2\nquit\n");
  EXPECT_EQ(run_program({"KORVANE_DUMP_DIR=no-such-folder"}, {"--script", "s.txt", kRom}), 3);
  err = read_text("err.txt");
  EXPECT_NE(err.find("script f=5 dump shot partial\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("script: line"), std::string::npos) << err;
  EXPECT_NE(err.find("exit: script line 2: dump 'shot' could not be written completely into "
                     "'no-such-folder'"),
            std::string::npos)
      << err;
}

// A paused start waits for a key; an unattended script run would never end,
// so the two are refused together.
TEST(ScriptDumps, PausedAndAScriptAreRefusedTogether) {
  ScratchCwd dir;
  write_text("s.txt", "wait 5\nquit\n");
  EXPECT_EQ(run_program({}, {"--paused", "--script", "s.txt", kRom}), 2);
  EXPECT_NE(read_text("err.txt").find("--paused cannot be used with --script"), std::string::npos)
      << read_text("err.txt");
}

// --- runs that write nothing, and writes that cannot be made -----------------

// A run that only prints its usage says it on the error stream and leaves
// its run report, as every run of the desktop does, in the folder it was
// started from; the game's developer options are answered before the desktop
// starts, and leave nothing. A run of a game leaves its report beside the
// program, and nothing in that folder.
TEST(RunReport, ARunThatOnlyPrintsItsUsageLeavesItsReport) {
  ScratchCwd dir;
  const struct {
    std::vector<std::string> args;
    int status;
    const char *says;  // on the error stream
    bool report;
  } cases[] = {
      {{"--help"}, 0, "usage: ", true},
      {{"--bogus"}, 2, "unknown option: --bogus", true},
      {{"--config"}, 2, "--config requires a path", true},
      {{"--paused", "--script", "s.txt", kRom}, 2, "--paused cannot be used with --script", true},
      {{kRom, kRom}, 2, "more than one ROM given", true},
      {{"--dev-hole", "normal:9:1"}, 2, "Invalid developer hole selection", false}};
  for (const auto &c : cases) {
    std::filesystem::remove_all("player");
    std::filesystem::create_directory("player");
    EXPECT_EQ(run_program({}, c.args, {.folder = "player"}), c.status) << c.args[0];
    EXPECT_NE(read_text("err.txt").find(c.says), std::string::npos) << c.says;
    EXPECT_EQ(read_text("out.txt"), "") << c.args[0];
    if (c.report)
      EXPECT_EQ(json::parse(read_text("player/last_run_report.json"))["reason"], "atexit")
          << c.args[0];
    else
      EXPECT_TRUE(std::filesystem::is_empty("player")) << c.args[0];
    EXPECT_FALSE(file_exists("last_run_report.json")) << c.args[0];
  }
  std::filesystem::remove_all("player");
  std::filesystem::create_directory("player");
  // Nor a breadcrumb file the environment names: the breadcrumbs go to the
  // error stream.
  EXPECT_EQ(run_program({"KORVANE_RUN_FRAMES=2", "KORVANE_BREADCRUMB_LOG=crumbs.txt"}, {kRom},
                        {.folder = "player"}),
            0)
      << read_text("err.txt");
  EXPECT_TRUE(std::filesystem::is_empty("player"));
  EXPECT_NE(read_text("err.txt").find("] entering main loop\n"), std::string::npos);
  EXPECT_EQ(json::parse(read_text("last_run_report.json"))["reason"], "atexit");
}

// Under a file-size limit (ulimit -f) a save larger than the limit fails as
// a slot whose bytes did not all go in; the run is not killed, and the slot
// keeps its previous file whole.
TEST(FileSizeLimit, ASaveOverTheLimitIsReportedAndTheLastOneStays) {
  ScratchCwd dir;
  write_text("s.txt", "wait 5\nsavestate 0\nquit\n");
  ASSERT_EQ(run_program({}, {"--script", "s.txt", kRom}), 0) << read_text("err.txt");
  std::string slot_dir;
  for (const auto &e : std::filesystem::directory_iterator("saves"))
    if (e.path().filename().string().rfind("rom-", 0) == 0) slot_dir = e.path().string();
  ASSERT_FALSE(slot_dir.empty());
  const std::string slot = slot_dir + "/save0.sav";
  const std::string good = read_text(slot);
  ASSERT_GT(good.size(), 128u * 1024);

  write_text("s.txt", "wait 9\nsavestate 0\nquit\n");
  EXPECT_EQ(run_program({}, {"--script", "s.txt", kRom}, {.file_limit = 128 * 1024}), 3);
  const std::string err = read_text("err.txt");
  // The game's snapshots carry its identity: the slot's failure is the
  // error stream's line alone.
  EXPECT_EQ(read_text("out.txt").find("Save write error"), std::string::npos)
      << read_text("out.txt");
  EXPECT_NE(err.find("Failed to save state: " + slot + "\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("script: line"), std::string::npos) << err;
  EXPECT_NE(err.find("exit: script line 2: savestate 0 failed"), std::string::npos) << err;
  EXPECT_EQ(read_text(slot), good);
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(slot_dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"save0.sav", "save0.sav.thumb"}));
  // The report, smaller than the limit, still tells of the run.
  EXPECT_EQ(json::parse(read_text("last_run_report.json"))["reason"], "atexit");
}

// --- a crash inside a frame ---------------------------------------------------

// At $8010 of the run the hook stands in for compiled code two calls deep,
// notes the machine's state and crashes.
void crash_hook(CpuState *cpu, u32) {
  VezodoStackPush("twk_course_update");
  VezodoStackPush("twk_sprite_step");
  FILE *f = fopen("expected.txt", "w");
  fprintf(f, "%d %u %u %u %u %u %u %u %u %u %u %u\n", snes_frame_counter, cpu->A, cpu->X, cpu->Y,
          cpu->S, cpu->D, cpu->DB, cpu->PB, cpu->P, cpu->m_flag, cpu->x_flag, cpu->emulation);
  fprintf(f, "%d %s\n", g_vezodo_stack_top, g_last_vezodo_func);
  for (int i = g_vezodo_stack_top - 1; i >= 0; i--) fprintf(f, "%s\n", vezodo_stack_name_at(i));
  fclose(f);
  raise(SIGSEGV);
}

TEST(CrashReport, ACrashInsideAFrameShowsTheCallStackOfThatMoment) {
  ScratchCwd dir;
  // Native mode; A = $1234, X = $0056, Y = $0078; fills $0100-$010F and
  // $1925 with a pattern; a loop that the hook at $8010 interrupts.
  RomBuilder b(RomMap::LoRom, 0x8000);
  b.bytes(0x008000, {0x18, 0xFB, 0xC2, 0x30, 0xA9, 0x34, 0x12, 0xA2, 0x56, 0x00, 0xA0, 0x78, 0x00,
                     0x8D, 0x25, 0x19, 0x80, 0xFE});
  const std::vector<u8> image = b.build();
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("err.txt", "w", stderr)) _exit(126);
    post_mortem_install();
    host_diagnostics_install();
    std::string error;
    if (!headless_machine_load(image, &error)) _exit(125);
    for (u32 i = 0; i < 16; i++) g_ram[0x100 + i] = u8(0xA0 + i);
    headless_run_frame(0);
    headless_run_frame(0);
    interp_bridge_add_pre_opcode_hook(0x008010, crash_hook);
    headless_run_frame(0);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGSEGV) << read_text("err.txt");
  const std::vector<std::string> want = lines_of(read_text("expected.txt"));
  ASSERT_GE(want.size(), 3u) << read_text("err.txt");
  int frame;
  unsigned r[11];
  ASSERT_EQ(sscanf(want[0].c_str(), "%d %u %u %u %u %u %u %u %u %u %u %u", &frame, &r[0], &r[1],
                   &r[2], &r[3], &r[4], &r[5], &r[6], &r[7], &r[8], &r[9], &r[10]),
            12);
  const json report = json::parse(read_text("last_run_report.json"));
  EXPECT_EQ(report["reason"], "seh");
  EXPECT_EQ(report["status"]["frame"], frame);
  const json &cpu = report["cpu"];
  const char *regs[11] = {"A",  "X", "Y",      "S",      "D",        "DB",
                          "PB", "P", "m_flag", "x_flag", "emulation"};
  for (int i = 0; i < 11; i++) EXPECT_EQ(cpu[regs[i]], r[i]) << regs[i];
  EXPECT_EQ(cpu["A"], 0x1234);
  EXPECT_EQ(cpu["X"], 0x56);
  // The stack, newest first, and the routine entered last.
  int top;
  char last[128];
  ASSERT_EQ(sscanf(want[1].c_str(), "%d %127s", &top, last), 2);
  EXPECT_EQ(report["vezodo_stack"]["top"], top);
  EXPECT_EQ(report["vezodo_stack"]["last_func"], last);
  EXPECT_EQ(report["vezodo_stack"]["last_func"], "twk_sprite_step");
  EXPECT_EQ(report["seh"]["last_vezodo_func"], "twk_sprite_step");
  std::vector<std::string> frames(want.begin() + 2, want.end());
  EXPECT_EQ(report["vezodo_stack"]["frames"].get<std::vector<std::string>>(), frames);
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[0], "twk_sprite_step");
  EXPECT_EQ(frames[1], "twk_course_update");
  EXPECT_EQ(frames[2], "interp@$008010");  // the frame driver's run
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(report["wram"]["GameMode_0100"][i], 0xA0 + i);
  EXPECT_EQ(report["wram"]["player_state_1925"][0], 0x34);
  EXPECT_EQ(report["wram"]["player_state_1925"][1], 0x12);
  const std::string err = read_text("err.txt");
  EXPECT_NE(err.find(", last recomp func: twk_sprite_step ***\n"), std::string::npos) << err;
  EXPECT_NE(err.find("  [0] twk_sprite_step\n  [1] twk_course_update\n"), std::string::npos) << err;
}

// --- the handler in a process whose other threads hold locks -----------------

// Waits for the child with a generous limit; a child that hangs is killed and
// reported as -1.
int wait_child(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 60000; i++) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    usleep(1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

TEST(CrashReport, TheHandlerNeedsNoLockAnotherThreadHolds) {
  ScratchCwd dir;
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("err.txt", "w", stderr)) _exit(126);
    post_mortem_install();
    host_diagnostics_install();
    g_cpu.A = 0x4321;
    snes_frame_counter = 77;
    // Another thread holds the error stream (a print in progress) and never
    // lets go: the handler must not wait for it.
    static std::atomic<bool> held{false};
    std::thread([] {
      flockfile(stderr);
      held = true;
      for (;;) pause();
    }).detach();
    while (!held) sched_yield();
    raise(SIGSEGV);
    _exit(0);
  }
  ASSERT_EQ(wait_child(pid), 128 + SIGSEGV) << "the crash handler hung";
  const json report = json::parse(read_text("last_run_report.json"));
  EXPECT_EQ(report["reason"], "seh");
  EXPECT_EQ(report["status"]["frame"], 77);
  EXPECT_EQ(report["cpu"]["A"], 0x4321);
  EXPECT_TRUE(report.contains("execution_share"));
  EXPECT_TRUE(report.contains("breadcrumbs"));
  const std::string err = read_text("err.txt");
  EXPECT_NE(err.find(", last recomp func: (none) ***\n  CpuState: A=4321 "), std::string::npos)
      << err;
  EXPECT_FALSE(crash_copy().empty());
}

// Calls beyond the 64 stored frames keep no name: the report and the crash
// line show the 64 stored names, newest first, and no stand-in for the rest.
TEST(CrashReport, ADeepCallStackShowsItsStoredNames) {
  ScratchCwd dir;
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("err.txt", "w", stderr)) _exit(126);
    unsetenv("KORVANE_STACK_CAP_ABORT");
    post_mortem_install();
    host_diagnostics_install();
    VezodoStackReset();
    static char names[70][16];
    for (int i = 0; i < 70; i++) {
      snprintf(names[i], sizeof names[i], "fn_%d", i);
      VezodoStackPush(names[i]);
    }
    raise(SIGSEGV);
    _exit(0);
  }
  ASSERT_EQ(wait_child(pid), 128 + SIGSEGV) << read_text("err.txt");
  const json report = json::parse(read_text("last_run_report.json"));
  EXPECT_EQ(report["vezodo_stack"]["top"], 64);
  std::vector<std::string> frames;
  for (int i = 63; i >= 0; i--) frames.push_back("fn_" + std::to_string(i));
  EXPECT_EQ(report["vezodo_stack"]["frames"].get<std::vector<std::string>>(), frames);
  const std::string err = read_text("err.txt");
  EXPECT_NE(err.find("Vezodo call stack (64 deep):\n  [0] fn_63\n"), std::string::npos) << err;
  EXPECT_NE(err.find("  [63] fn_0\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("] ?\n"), std::string::npos) << err;
}

}  // namespace
