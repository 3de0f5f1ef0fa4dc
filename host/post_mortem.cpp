#include "host/post_mortem.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <dlfcn.h>
#include <fcntl.h>
#include <execinfo.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include "base/file_replace.h"
#include "base/output_file.h"
#include "base/text.h"
#include "host/host_report.h"
#include "host/platform.h"
#include "host/signal_writer.h"

char g_window_title[128] = "Tumblewick";

namespace {

constexpr const char *kReportName = "last_run_report.json";
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 24;

std::recursive_mutex s_dump_mutex;
const PostMortemMachine *s_machine;
void (*g_game_section_fn)(FILE *f);
std::atomic<bool> s_installed, s_writes_at_exit;
std::atomic<bool> s_in_crash;
PostMortemDieHook s_die_hook;

// One output of the report. Its own members go through the writer; the
// members other modules write with stdio go through a stream of its own whose
// buffer is static and whose output lands in the writer, so that the crash
// handler neither allocates nor takes a lock another thread may hold.
struct ReportSink {
  SignalWriter w;
  FILE *file = nullptr;
  char iobuf[4096];
};
ReportSink s_normal, s_crash;
SignalWriter s_err;  // the crash handler's error-stream lines

ssize_t sink_write(void *cookie, const char *data, size_t size) {
  static_cast<SignalWriter *>(cookie)->put(data, size);
  return ssize_t(size);
}

void sink_prepare(ReportSink &s) {
  if (s.file) return;
  cookie_io_functions_t io = {nullptr, sink_write, nullptr, nullptr};
  s.file = fopencookie(&s.w, "w", io);
  if (s.file) setvbuf(s.file, s.iobuf, _IOFBF, sizeof s.iobuf);
}

template <typename Fn>
void via_file(ReportSink &s, Fn &&fn) {
  if (!s.file) return;
  fn(s.file);
  fflush(s.file);
}

const char *last_func() {
  const char *name = s_machine && s_machine->last_func ? s_machine->last_func() : nullptr;
  return name;
}

PostMortemCpu read_cpu() {
  PostMortemCpu cpu = {};
  if (s_machine && s_machine->cpu) s_machine->cpu(&cpu);
  return cpu;
}

i32 stack_top() {
  return s_machine && s_machine->stack_top ? s_machine->stack_top() : 0;
}

const char *stack_name(i32 index) {
  const char *name = s_machine && s_machine->stack_name ? s_machine->stack_name(index) : nullptr;
  return name ? name : "?";
}

void write_wram(SignalWriter &w) {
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
  w.put("  \"wram\": {\n");
  for (size_t r = 0; r < sizeof kRows / sizeof kRows[0]; r++) {
    w.put(kRows[r].label);
    w.ch('[');
    for (u32 i = 0; i < kRows[r].count; i++) {
      if (i) w.ch(',');
      w.udec(ram ? ram[kRows[r].start + i] : 0u);
    }
    w.put(r + 1 < sizeof kRows / sizeof kRows[0] ? "],\n" : "]\n");
  }
  w.put("  },\n");
}

void write_stack(SignalWriter &w) {
  const i32 top = stack_top();
  const char *last = last_func();
  w.put("  \"vezodo_stack\": {\n    \"top\": ");
  w.dec(top);
  w.put(",\n    \"last_func\": \"");
  w.json(last ? last : "(none)", 256, 256);
  w.put("\",\n    \"frames\": [");
  const i32 shown = top < 64 ? top : 64;
  for (i32 i = 0; i < shown; i++) {
    w.put(i ? ",\"" : "\"");
    w.json(stack_name(top - 1 - i), 256, 256);
    w.ch('"');
  }
  w.put("]\n  },\n");
}

u64 stack_pointer() {
  u64 sp;
#if defined(__x86_64__)
  asm volatile("mov %%rsp, %0" : "=r"(sp));
#elif defined(__aarch64__)
  asm volatile("mov %0, sp" : "=r"(sp));
#else
  volatile char here = 0;
  sp = (u64)(uintptr_t)&here;
#endif
  return sp;
}

// Linux offers the faulting thread's own stack: other threads cannot be
// stopped and walked portably, so the list holds the current thread only.
// In the crash handler the frames carry no names: the loader's symbol lookup
// takes a lock the crashed thread may hold.
void write_threads(SignalWriter &w, const PostMortemSignal *sig, bool in_handler) {
  // Room for the handler's own frames, which come before the interrupted one.
  void *frames[kMaxFrames + 40];
  int n = backtrace(frames, kMaxFrames + 40);
  int first = 0;
  if (sig) {
    // The walk starts at the instruction the signal interrupted; where the
    // unwinder could not pass the signal frame, that instruction alone.
    while (first < n && (u64)(uintptr_t)frames[first] != sig->pc) first++;
    if (first == n) {
      frames[0] = (void *)(uintptr_t)sig->pc;
      first = 0;
      n = 1;
    }
  }
  const long tid = syscall(SYS_gettid);
  char name[128] = "";
  {
    char path[64] = "/proc/self/task/";
    size_t len = strlen(path);
    char digits[24];
    int d = 0;
    for (unsigned long v = (unsigned long)tid; d == 0 || v; v /= 10)
      digits[d++] = char('0' + v % 10);
    while (d > 0 && len + 1 < sizeof path) path[len++] = digits[--d];
    for (const char *t = "/comm"; *t && len + 1 < sizeof path; t++) path[len++] = *t;
    path[len] = 0;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      const ssize_t got = read(fd, name, sizeof name - 1);
      name[got > 0 ? got : 0] = 0;
      name[strcspn(name, "\n")] = 0;
      close(fd);
    }
  }
  const u64 pc = sig ? sig->pc : (n > 0 ? (u64)(uintptr_t)frames[0] : 0);
  const u64 sp = sig ? sig->sp : stack_pointer();
  const u64 fp = sig ? sig->fp : (u64)(uintptr_t)__builtin_frame_address(0);
  w.put("  \"threads\": [\n    {\"tid\":");
  w.dec(tid);
  w.put(",\"name\":\"");
  w.json(name, sizeof name, 256);
  w.put("\",\"rip\":");
  w.udec(pc);
  w.put(",\"rsp\":");
  w.udec(sp);
  w.put(",\"rbp\":");
  w.udec(fp);
  w.put(",\"frames\":[");
  int shown = 0;
  for (int i = first; i < n && shown < kMaxFrames; i++) {
    const u64 addr = (u64)(uintptr_t)frames[i];
    if (addr == 0) break;
    // The loader knows a frame's symbol but not its source file.
    const char *sym = "?", *file = "?";
    Dl_info info;
    if (!in_handler && dladdr(frames[i], &info) && info.dli_sname) sym = info.dli_sname;
    w.put(shown ? ",{\"i\":" : "{\"i\":");
    w.dec(shown);
    w.put(",\"pc\":");
    w.udec(addr);
    w.put(",\"name\":\"");
    w.json(sym, 256, 6 * 256 + 1);
    w.put("\",\"file\":\"");
    w.json(file, 512, 6 * 512 + 1);
    w.put("\",\"line\":0}");
    shown++;
  }
  w.put("]}\n  ]\n");
}

void write_report(ReportSink &s, const char *reason, const PostMortemSignal *sig, bool in_handler) {
  SignalWriter &w = s.w;
  char stamp[21];
  signal_safe_stamp(time(nullptr), 0, stamp);
  w.put("{\n  \"reason\": \"");
  w.json(reason ? reason : "unknown", 128, 128);
  w.put("\",\n  \"timestamp\": \"");
  w.put(stamp);
  w.put("\",\n");
  if (in_handler)
    host_report_dump_json_signal_safe(w);
  else
    via_file(s, host_report_dump_json);
  if (sig) {
    const char *last = last_func();
    w.put("  \"seh\": {\n    \"code\": ");
    w.dec(sig->signo);
    w.put(",\n    \"address\": ");
    w.udec(sig->pc);
    w.put(",\n    \"last_vezodo_func\": \"");
    w.json(last ? last : "(none)", 256, 256);
    w.ch('"');
    // Only an access violation (a bad address the system faulted on) has
    // an access kind and an address.
    if (sig->access) {
      w.put(",\n    \"access\": \"");
      w.put(sig->access);
      w.put("\",\n    \"fault_addr\": ");
      w.udec(sig->fault_addr);
    }
    w.put("\n  },\n");
  } else {
    w.put("  \"seh\": null,\n");
  }
  const i32 frame = s_machine && s_machine->frame_counter ? s_machine->frame_counter() : 0;
  const u64 cycles = s_machine && s_machine->main_cycles ? s_machine->main_cycles() : 0;
  w.put("  \"status\": {\n    \"frame\": ");
  w.dec(frame);
  w.put(",\n    \"main_cycles\": ");
  w.udec(cycles);
  w.put(",\n    \"trace_write_idx\": 0,\n    \"dbpb_write_idx\": 0\n  },\n");
  const PostMortemCpu c = read_cpu();
  const struct {
    const char *label;
    unsigned value;
  } regs[] = {{"  \"cpu\": {\n    \"A\": ", c.A},
              {", \"X\": ", c.X},
              {", \"Y\": ", c.Y},
              {", \"S\": ", c.S},
              {", \"D\": ", c.D},
              {",\n    \"DB\": ", c.DB},
              {", \"PB\": ", c.PB},
              {", \"P\": ", c.P},
              {",\n    \"m_flag\": ", c.m_flag},
              {", \"x_flag\": ", c.x_flag},
              {", \"emulation\": ", c.emulation}};
  for (const auto &r : regs) {
    w.put(r.label);
    w.udec(r.value);
  }
  w.put("\n  },\n");
  write_wram(w);
  write_stack(w);
  if (g_game_section_fn) via_file(s, g_game_section_fn);
  if (s_machine && s_machine->write_members) via_file(s, s_machine->write_members);
  w.put("  \"trace_recent\": {\"disabled\": true},\n");
  w.put("  \"dbpb_recent\": {\"disabled\": true},\n");
  w.put("  \"scoped_tripwire\": {\"disabled\": true},\n");
  w.put("  \"px_tripwire\": {\"disabled\": true},\n");
  write_threads(w, sig, in_handler);
  w.put("}\n");
}

// Where the report goes: its name, or the file a link there leads to (a link
// to nothing included), followed link by link, each relative one read from
// its own folder, as the report at exit follows it. Null with errno for a
// chain of links too long or a name too long to hold. Fixed buffers: the
// crash handler cannot allocate.
const char *report_target() {
  static char names[2][PATH_MAX];
  char *at = names[0], *next = names[1];
  memcpy(at, kReportName, strlen(kReportName) + 1);
  for (int hop = 0; hop < 40; hop++) {
    char link[PATH_MAX];
    const ssize_t n = readlink(at, link, sizeof link);
    if (n < 0) return at;  // no link: the file itself, or nothing yet
    const char *slash = link[0] == '/' ? nullptr : strrchr(at, '/');
    const size_t folder = slash ? size_t(slash - at) + 1 : 0;
    if (size_t(n) >= sizeof link || folder + size_t(n) >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return nullptr;
    }
    memcpy(next, at, folder);
    memcpy(next + folder, link, size_t(n));
    next[folder + size_t(n)] = 0;
    char *was = at;
    at = next;
    next = was;
  }
  errno = ELOOP;
  return nullptr;
}

// Writes the report into the open file, forced to disk, and closes it; false
// when any of it fails.
bool write_report_to(ReportSink &s, const char *reason, const PostMortemSignal *sig, int fd) {
  s.w.start(fd);
  write_report(s, reason, sig, true);
  bool ok = s.w.flush();
  ok &= fsync(fd) == 0;
  ok &= close(fd) == 0;
  return ok;
}

// Where no temporary file can be made beside the report or renamed over it,
// the report is written where it stands, as the report at exit is: into a
// regular file its owner left writable. Otherwise false with errno `error`,
// the replacement's.
bool write_in_place_from_handler(ReportSink &s, const char *reason, const PostMortemSignal *sig,
                                 const char *target, int error) {
  struct stat st;
  if (stat(target, &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & 0222)) {
    errno = error;
    return false;
  }
  const int fd = open(target, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  if (ftruncate(fd, 0) != 0) {
    close(fd);
    return false;
  }
  return write_report_to(s, reason, sig, fd);
}

// The crash handler cannot allocate, so it publishes the report by hand in
// the same steps as rtl_publish_file: a temporary file of its own beside the
// report (where a link at its name leads), forced to disk, then renamed over
// it, or written in place where that cannot be done. A write that cannot
// complete (a full disk) leaves the previous report as it was.
bool publish_from_handler(ReportSink &s, const char *reason, const PostMortemSignal *sig) {
  const char *target = report_target();
  if (!target) return false;
  // What the report at exit never replaces (a pipe, a device, a folder, a
  // report its owner made read-only) stays as it is, with the same error.
  if (rtl_output_refusal(target)) return false;
  static char tmp[PATH_MAX + 32];
  size_t n = 0;
  for (const char *t = target; *t; t++) tmp[n++] = *t;
  for (const char *t = ".tmp."; *t; t++) tmp[n++] = *t;
  char digits[24];
  int d = 0;
  for (unsigned long v = (unsigned long)getpid(); d == 0 || v; v /= 10)
    digits[d++] = char('0' + v % 10);
  while (d > 0) tmp[n++] = digits[--d];
  tmp[n] = 0;
  unlink(tmp);  // one left by an earlier process of the same number
  const int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return write_in_place_from_handler(s, reason, sig, target, errno);
  const bool written = write_report_to(s, reason, sig, fd);
  const bool ok = written && rename(tmp, target) == 0;
  if (!ok) {
    const int error = errno;
    unlink(tmp);
    if (written) return write_in_place_from_handler(s, reason, sig, target, error);
    errno = error;
  }
  return ok;
}

// Writes the report file, then keeps a copy after a crash or a fatal error.
// False when the report could not be written; the previous one then stays.
bool write_report_file(ReportSink &s, const char *reason, const PostMortemSignal *sig,
                       bool in_handler, SignalWriter &err) {
  const bool crash = reason && (strcmp(reason, "seh") == 0 || strcmp(reason, "signal") == 0);
  bool ok;
  if (in_handler) {
    ok = publish_from_handler(s, reason, sig);
  } else {
    std::string text;
    s.w.start(&text);
    write_report(s, reason, sig, false);
    s.w.flush();
    ok = rtl_publish_file(kReportName, text.data(), text.size(), nullptr);
  }
  if (!ok) {
    // The system's text for the error: strerror may format and allocate, a
    // signal handler may not; the table's own text does neither.
    const char *text = strerrordesc_np(errno);
    err.put("[post_mortem] cannot write ");
    err.put(kReportName);
    err.put(": ");
    err.put(text ? text : "Unknown error");
    err.ch('\n');
  }
  if (ok && (crash || host_report_has_fatal())) {
    if (const char *copy = host_report_preserve_crash_copy(kReportName)) {
      err.put("[post_mortem] crash report preserved: ");
      err.put(copy);
      err.ch('\n');
    }
  }
  err.flush();
  return ok;
}

// Lines the program already printed go out first, when no thread is in the
// middle of printing; the crash lines follow through write(2).
void flush_stdio_if_free(FILE *f) {
  if (ftrylockfile(f) != 0) return;
  fflush_unlocked(f);
  funlockfile(f);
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

// The address as "%p" writes it.
void put_pointer(SignalWriter &w, u64 value) {
  if (!value) {
    w.put("(nil)");
    return;
  }
  char digits[16];
  int n = 0;
  for (u64 v = value; v; v >>= 4) digits[n++] = "0123456789abcdef"[v & 15];
  w.put("0x");
  while (n > 0) w.ch(digits[--n]);
}

// The CPU line and the compiled-call stack, after either crash line.
void put_machine_state(SignalWriter &e) {
  const PostMortemCpu c = read_cpu();
  const struct {
    const char *label;
    unsigned value;
    int digits;
  } regs[] = {{"  CpuState: A=", c.A, 4},
              {" X=", c.X, 4},
              {" Y=", c.Y, 4},
              {" S=", c.S, 4},
              {" D=", c.D, 4},
              {" DB=", c.DB, 2},
              {" PB=", c.PB, 2},
              {" P=", c.P, 2},
              {" m=", c.m_flag, 1},
              {" x=", c.x_flag, 1},
              {" e=", c.emulation, 1}};
  for (const auto &r : regs) {
    e.put(r.label);
    if (r.digits == 1)
      e.udec(r.value);
    else
      e.hex(r.value, r.digits);
  }
  e.ch('\n');
  const i32 top = stack_top();
  e.put("Vezodo call stack (");
  e.dec(top);
  e.put(" deep):\n");
  for (i32 i = 0; i < top && i < 64; i++) {
    e.put("  [");
    e.dec(i);
    e.put("] ");
    e.put(stack_name(top - 1 - i));
    e.ch('\n');
  }
}

// Both crash paths run on the alternate stack in whatever state the crash
// left: only what a signal handler may do (write(2), open(2), the static
// sink). The process then ends at once with the signal's status, without
// the at-exit writer.
SignalWriter &start_crash_lines() {
  flush_stdio_if_free(stdout);
  flush_stdio_if_free(stderr);
  s_err.start(STDERR_FILENO);
  return s_err;
}

// A hardware fault (a bad access, an illegal instruction, an arithmetic
// fault): the exception, its code being the signal number.
[[noreturn]] void fault_crash(const PostMortemSignal &sig) {
  SignalWriter &e = start_crash_lines();
  const char *name = last_func();
  e.put("\n*** SEH CRASH code=0x");
  e.hex(unsigned(sig.signo), 8);
  e.put(" at ");
  put_pointer(e, sig.pc);
  e.put(", last recomp func: ");
  e.put(name ? name : "(unknown)");
  e.put(" ***\n");
  if (sig.access) {
    e.put("    access violation: ");
    e.put(sig.access);
    e.put(" at 0x");
    e.hex(sig.fault_addr, 1);
    e.ch('\n');
  }
  put_machine_state(e);
  e.flush();
  write_report_file(s_crash, "seh", &sig, true, e);
  _exit(128 + sig.signo);
}

// An abort: no exception to describe.
[[noreturn]] void abort_crash(int signo) {
  SignalWriter &e = start_crash_lines();
  const char *name = last_func();
  e.put("\n*** CRASH (signal ");
  e.dec(signo);
  e.put(") in recomp func: ");
  e.put(name ? name : "(unknown)");
  e.put(" ***\n");
  put_machine_state(e);
  e.flush();
  write_report_file(s_crash, "signal", nullptr, true, e);
  _exit(128 + signo);
}

[[noreturn]] void signal_entry(int signo, siginfo_t *info, void *uctx) {
  // A second fault while the report is written ends the process at once.
  if (s_in_crash.exchange(true)) _exit(128 + signo);
  if (signo == SIGABRT) abort_crash(signo);
  PostMortemSignal sig;
  fill_signal(signo, info, uctx, &sig);
  fault_crash(sig);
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
  sink_prepare(s_normal);
  fflush(stderr);
  SignalWriter err;
  err.start(STDERR_FILENO);
  write_report_file(s_normal, reason, sig, false, err);
}

void post_mortem_atexit() {
  fflush(stdout);
  vezodo_post_mortem_dump("atexit", nullptr);
  fflush(stderr);
}

void crash_handler(int signo) {
  if (s_in_crash.exchange(true)) _exit(128 + signo);
  abort_crash(signo);
}

namespace {

void install_handlers() {
  if (s_installed.exchange(true)) return;
  // Everything the handler needs is made now: its stream, and the unwinder
  // that backtrace loads on its first call.
  sink_prepare(s_crash);
  void *probe[2];
  backtrace(probe, 2);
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
}

}  // namespace

void post_mortem_install() {
  install_handlers();
  if (!s_writes_at_exit.exchange(true)) atexit(post_mortem_atexit);
}

PostMortemDieHook post_mortem_set_die_hook_for_test(PostMortemDieHook hook) {
  const PostMortemDieHook previous = s_die_hook;
  s_die_hook = hook;
  return previous;
}

void Die(const char *message) {
  if (s_die_hook) s_die_hook(message);
  const char *text = message ? message : "(null)";
  host_report_fatal(message);
  // The box where one can show; the line below says it either way.
  platform_message_box(PLATFORM_MESSAGE_ERROR, g_window_title, text);
  fprintf(stderr, "Error: %s\n", terminal_escaped(text).c_str());
  exit(1);
}
