#include "host/post_mortem.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <dlfcn.h>
#include <execinfo.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include "host/host_report.h"
#include "host/platform.h"

char g_window_title[128] = "Tumblewick";

namespace {

constexpr const char *kReportName = "last_run_report.json";
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 24;

std::recursive_mutex s_dump_mutex;
const PostMortemMachine *s_machine;
void (*g_game_section_fn)(FILE *f);
std::atomic<bool> s_installed;
std::atomic<bool> s_in_crash;

const char *last_func() {
  const char *name = s_machine && s_machine->last_func ? s_machine->last_func() : nullptr;
  return name;
}

PostMortemCpu read_cpu() {
  PostMortemCpu cpu = {};
  if (s_machine && s_machine->cpu) s_machine->cpu(&cpu);
  return cpu;
}

void print_cpu_line() {
  PostMortemCpu c = read_cpu();
  fprintf(stderr,
          "  CpuState: A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X PB=%02X P=%02X m=%u x=%u "
          "e=%u\n",
          c.A, c.X, c.Y, c.S, c.D, c.DB, c.PB, c.P, c.m_flag, c.x_flag, c.emulation);
  if (s_machine && s_machine->stack_dump) s_machine->stack_dump();
}

void write_escaped(FILE *f, const char *text, size_t size) {
  char buf[1024];
  json_escape(text, buf, size < sizeof buf ? size : sizeof buf);
  fputs(buf, f);
}

void write_wram(FILE *f) {
  static const struct {
    const char *label;
    u32 start, count;
  } kRows[] = {
      {"    \"GameMode_0100\": ", 0x0100, 16},      {"    \"DP_0080\": ", 0x0080, 32},
      {"    \"DP_low_0000\": ", 0x0000, 32},        {"    \"sprite_type_009E\": ", 0x009E, 12},
      {"    \"sprite_status_14C8\": ", 0x14C8, 12}, {"    \"player_state_1925\": ", 0x1925, 32},
      {"    \"init_sig_7F8000\": ", 0x18000, 4},
  };
  const u8 *ram = s_machine && s_machine->wram ? s_machine->wram() : nullptr;
  fputs("  \"wram\": {\n", f);
  for (size_t r = 0; r < sizeof kRows / sizeof kRows[0]; r++) {
    fputs(kRows[r].label, f);
    fputc('[', f);
    for (u32 i = 0; i < kRows[r].count; i++)
      fprintf(f, "%s%u", i ? "," : "", ram ? ram[kRows[r].start + i] : 0u);
    fputs(r + 1 < sizeof kRows / sizeof kRows[0] ? "],\n" : "]\n", f);
  }
  fputs("  },\n", f);
}

void write_stack(FILE *f) {
  i32 top = s_machine && s_machine->stack_top ? s_machine->stack_top() : 0;
  const char *last = last_func();
  fprintf(f, "  \"vezodo_stack\": {\n    \"top\": %d,\n    \"last_func\": \"", top);
  write_escaped(f, last ? last : "(none)", 256);
  fputs("\",\n    \"frames\": [", f);
  i32 shown = top < 64 ? top : 64;
  for (i32 i = 0; i < shown; i++) {
    const char *name =
        s_machine && s_machine->stack_name ? s_machine->stack_name(top - 1 - i) : nullptr;
    fputs(i ? ",\"" : "\"", f);
    write_escaped(f, name ? name : "?", 256);
    fputc('"', f);
  }
  fputs("]\n  },\n", f);
}

}  // namespace

// Linux offers the faulting thread's own stack: other threads cannot be
// stopped and walked portably, so the list holds the current thread only.
void dump_all_threads_json(FILE *f, const PostMortemSignal *sig) {
  void *frames[kMaxFrames + 8];
  int n = backtrace(frames, kMaxFrames + 8);
  long tid = syscall(SYS_gettid);
  char name[128] = "";
  char comm_path[64];
  snprintf(comm_path, sizeof comm_path, "/proc/self/task/%ld/comm", tid);
  if (FILE *c = fopen(comm_path, "r")) {
    if (fgets(name, sizeof name, c)) name[strcspn(name, "\n")] = 0;
    fclose(c);
  }
  u64 pc = sig ? sig->pc : (n > 0 ? (u64)(uintptr_t)frames[0] : 0);
  u64 sp = sig ? sig->sp : (u64)(uintptr_t)__builtin_frame_address(0);
  u64 fp = sig ? sig->fp : (u64)(uintptr_t)__builtin_frame_address(0);
  fputs("  \"threads\": [\n", f);
  fprintf(f, "    {\"tid\":%ld,\"name\":\"", tid);
  write_escaped(f, name, 256);
  fprintf(f, "\",\"rip\":%llu,\"rsp\":%llu,\"rbp\":%llu,\"frames\":[", (unsigned long long)pc,
          (unsigned long long)sp, (unsigned long long)fp);
  int shown = 0;
  for (int i = 0; i < n && shown < kMaxFrames; i++) {
    u64 addr = (u64)(uintptr_t)frames[i];
    if (addr == 0) break;
    Dl_info info;
    const char *sym = (dladdr(frames[i], &info) && info.dli_sname) ? info.dli_sname : "?";
    const char *file = (dladdr(frames[i], &info) && info.dli_fname) ? info.dli_fname : "?";
    fprintf(f, "%s{\"i\":%d,\"pc\":%llu,\"name\":\"", shown ? "," : "", shown,
            (unsigned long long)addr);
    write_escaped(f, sym, 256);
    fputs("\",\"file\":\"", f);
    write_escaped(f, file, 512);
    fputs("\",\"line\":0}", f);
    shown++;
  }
  fputs("]}\n  ]\n", f);
}

namespace {

void write_report(FILE *f, const char *reason, const PostMortemSignal *sig) {
  char stamp[32];
  time_t now = time(nullptr);
  tm t;
  if (!gmtime_r(&now, &t) || strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &t) == 0)
    snprintf(stamp, sizeof stamp, "?");
  fputs("{\n  \"reason\": \"", f);
  write_escaped(f, reason ? reason : "unknown", 128);
  fprintf(f, "\",\n  \"timestamp\": \"%s\",\n", stamp);
  host_report_dump_json(f);
  if (sig) {
    const char *last = last_func();
    fprintf(f,
            "  \"seh\": {\n    \"code\": %d,\n    \"address\": %llu,\n    \"last_vezodo_func\": \"",
            sig->signo, (unsigned long long)sig->pc);
    write_escaped(f, last ? last : "(none)", 256);
    fputc('"', f);
    if (sig->signo == SIGSEGV || sig->signo == SIGBUS) {
      if (sig->access) fprintf(f, ",\n    \"access\": \"%s\"", sig->access);
      fprintf(f, ",\n    \"fault_addr\": %llu", (unsigned long long)sig->fault_addr);
    }
    fputs("\n  },\n", f);
  } else {
    fputs("  \"seh\": null,\n", f);
  }
  i32 frame = s_machine && s_machine->frame_counter ? s_machine->frame_counter() : 0;
  u64 cycles = s_machine && s_machine->main_cycles ? s_machine->main_cycles() : 0;
  fprintf(f,
          "  \"status\": {\n    \"frame\": %d,\n    \"main_cycles\": %llu,\n    "
          "\"trace_write_idx\": %llu,\n    \"dbpb_write_idx\": %llu\n  },\n",
          frame, (unsigned long long)cycles, 0ull, 0ull);
  PostMortemCpu c = read_cpu();
  fprintf(f,
          "  \"cpu\": {\n    \"A\": %u, \"X\": %u, \"Y\": %u, \"S\": %u, \"D\": %u,\n    \"DB\": "
          "%u, \"PB\": %u, \"P\": %u,\n    \"m_flag\": %u, \"x_flag\": %u, \"emulation\": %u\n  "
          "},\n",
          c.A, c.X, c.Y, c.S, c.D, c.DB, c.PB, c.P, c.m_flag, c.x_flag, c.emulation);
  write_wram(f);
  write_stack(f);
  if (g_game_section_fn) g_game_section_fn(f);
  if (s_machine && s_machine->write_members) s_machine->write_members(f);
  fputs("  \"trace_recent\": {\"disabled\": true},\n", f);
  fputs("  \"dbpb_recent\": {\"disabled\": true},\n", f);
  fputs("  \"scoped_tripwire\": {\"disabled\": true},\n", f);
  fputs("  \"px_tripwire\": {\"disabled\": true},\n", f);
  dump_all_threads_json(f, sig);
  fputs("}\n", f);
}

void fill_signal(int signo, siginfo_t *info, void *uctx, PostMortemSignal *sig) {
  *sig = {};
  sig->signo = signo;
  sig->code = info ? info->si_code : 0;
  sig->fault_addr = info ? (u64)(uintptr_t)info->si_addr : 0;
  ucontext_t *uc = (ucontext_t *)uctx;
  if (!uc) return;
#if defined(__x86_64__)
  sig->pc = (u64)uc->uc_mcontext.gregs[REG_RIP];
  sig->sp = (u64)uc->uc_mcontext.gregs[REG_RSP];
  sig->fp = (u64)uc->uc_mcontext.gregs[REG_RBP];
  // A signal sent by a process (raise, kill) carries no fault to describe.
  const bool kernel_fault = info && info->si_code > 0;
  if (!kernel_fault) sig->fault_addr = 0;
  if (signo == SIGSEGV && kernel_fault) {
    // Page-fault error code: bit 1 write, bit 4 instruction fetch.
    u64 err = (u64)uc->uc_mcontext.gregs[REG_ERR];
    sig->access = (err & 0x10) ? "execute" : (err & 0x2) ? "write" : "read";
  }
#elif defined(__aarch64__)
  sig->pc = uc->uc_mcontext.pc;
  sig->sp = uc->uc_mcontext.sp;
  sig->fp = uc->uc_mcontext.regs[29];
#endif
}

[[noreturn]] void signal_entry(int signo, siginfo_t *info, void *uctx) {
  // A second fault while the report is written ends the process at once.
  if (s_in_crash.exchange(true)) _exit(128 + signo);
  PostMortemSignal sig;
  fill_signal(signo, info, uctx, &sig);
  const char *name = last_func();
  fprintf(stderr, "\n*** CRASH (signal %d) in recomp func: %s ***\n", signo,
          name ? name : "(unknown)");
  if (sig.access)
    fprintf(stderr, "    access violation: %s at 0x%llx\n", sig.access,
            (unsigned long long)sig.fault_addr);
  print_cpu_line();
  fflush(stderr);
  vezodo_post_mortem_dump("signal", &sig);
  _exit(128 + signo);
}

}  // namespace

void vezodo_post_mortem_set_machine(const PostMortemMachine *machine) {
  s_machine = machine;
}
void vezodo_post_mortem_set_game_section(void (*fn)(FILE *f)) {
  g_game_section_fn = fn;
}

void vezodo_post_mortem_dump(const char *reason, const PostMortemSignal *sig) {
  std::lock_guard<std::recursive_mutex> lock(s_dump_mutex);
  bool crash = reason && (strcmp(reason, "seh") == 0 || strcmp(reason, "signal") == 0);
  if (crash) host_report_write_minidump(sig);
  FILE *f = fopen(kReportName, "wb");
  if (!f) {
    fprintf(stderr, "[post_mortem] cannot write %s: %s\n", kReportName, strerror(errno));
    return;
  }
  write_report(f, reason, sig);
  fclose(f);
  if (crash || host_report_has_fatal()) {
    if (const char *copy = host_report_preserve_crash_copy(kReportName))
      fprintf(stderr, "[post_mortem] crash report preserved: %s\n", copy);
  }
}

void post_mortem_atexit() {
  fflush(stdout);
  vezodo_post_mortem_dump("atexit", nullptr);
  fflush(stderr);
}

void crash_handler(int signo) {
  signal_entry(signo, nullptr, nullptr);
}

void post_mortem_install() {
  if (s_installed.exchange(true)) return;
  // The handlers run on their own stack so that a stack overflow still reports.
  static char s_alt_stack[64 * 1024];
  stack_t ss = {};
  ss.ss_sp = s_alt_stack;
  ss.ss_size = sizeof s_alt_stack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa = {};
  sa.sa_sigaction = signal_entry;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int s : kFatalSignals) sigaction(s, &sa, nullptr);
  atexit(post_mortem_atexit);
}

void Die(const char *message) {
  host_report_fatal(message);
  platform_message_box(PLATFORM_MESSAGE_ERROR, g_window_title, message ? message : "(null)");
  fprintf(stderr, "Error: %s\n", message ? message : "(null)");
  exit(1);
}
