#include "host/host_report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <link.h>
#include <sys/utsname.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "base/file_replace.h"
#include "base/run_program.h"
#include "base/text.h"
#include "host/platform.h"
#include "host/post_mortem.h"
#include "host/signal_writer.h"

namespace {

// Recursive so that a crash handler running on a thread that holds the lock
// can still write the breadcrumb section.
std::recursive_mutex s_hr_mutex;
HostReportBreadcrumb g_bc_ring[kHostReportRingSize];
u32 g_bc_write_idx;
u64 s_time_base_ms;
bool s_time_base_set;
int g_has_fatal;
char g_fatal_msg[512];
char g_game_name[64] = "unknown";
char g_build_version[64] = "dev";
char g_output_directory[512] = ".";

// Buffer sizes of the escaped game name, breadcrumb text and fatal message,
// the same in the report at exit and in the one a crash handler writes.
constexpr size_t kGameNameJson = 128;
constexpr size_t kBreadcrumbJson = 384;
constexpr size_t kFatalJson = 1024;

enum class Drill { kUnread, kOff, kOn };
Drill s_drill = Drill::kUnread;
u32 s_drill_ticks;
char s_drill_mode[64];

u64 now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return u64(ts.tv_sec) * 1000 + u64(ts.tv_nsec) / 1000000;
}

void copy_text(char *dst, size_t size, const char *src) {
  snprintf(dst, size, "%s", src);
}

std::string escaped(const char *text, size_t size) {
  std::vector<char> buf(size);
  json_escape(text, buf.data(), size);
  return buf.data();
}

void write_os(FILE *f) {
  unsigned long major = 0, minor = 0, build = 0;
  utsname u;
  if (uname(&u) == 0) sscanf(u.release, "%lu.%lu.%lu", &major, &minor, &build);
    // Architecture codes as the report has always used them: 9 x86-64, 12 ARM64.
#if defined(__x86_64__)
  unsigned arch = 9;
#elif defined(__aarch64__)
  unsigned arch = 12;
#else
  unsigned arch = 0xffff;
#endif
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  char brand[49] = "";
#if defined(__x86_64__) || defined(__i386__)
  unsigned max_leaf = __get_cpuid_max(0x80000000, nullptr);
  if (max_leaf >= 0x80000004) {
    unsigned regs[12];
    for (unsigned i = 0; i < 3; i++)
      __get_cpuid(0x80000002 + i, &regs[4 * i], &regs[4 * i + 1], &regs[4 * i + 2],
                  &regs[4 * i + 3]);
    memcpy(brand, regs, 48);
    brand[48] = 0;
  }
#endif
  unsigned long long total_kb = 0, avail_kb = 0;
  if (FILE *m = fopen("/proc/meminfo", "r")) {
    char line[256];
    while (fgets(line, sizeof line, m)) {
      sscanf(line, "MemTotal: %llu kB", &total_kb);
      sscanf(line, "MemAvailable: %llu kB", &avail_kb);
    }
    fclose(m);
  }
  fprintf(f,
          "  \"os\": {\"platform\": \"linux\", \"version\": \"%lu.%lu.%lu\", \"arch\": %u, "
          "\"cpus\": %lu, \"cpu_brand\": \"%s\", \"ram_total_mb\": %llu, \"ram_avail_mb\": "
          "%llu},\n",
          major, minor, build, arch, cpus > 0 ? (unsigned long)cpus : 0ul,
          escaped(brand, 128).c_str(), total_kb / 1024, avail_kb / 1024);
}

// The modules the loader has loaded: the program and its shared objects
// (not the other files mapped into memory: locale data, caches, shared
// memory). Each from its lowest to its highest loaded segment.
void write_modules(FILE *f) {
  struct Module {
    unsigned long long base, end;
    std::string path;
  };
  std::vector<Module> mods;
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *data) {
        auto *list = static_cast<std::vector<Module> *>(data);
        if (list->size() >= 256) return 1;
        std::string path = info->dlpi_name ? info->dlpi_name : "";
        // The program itself comes first, without a name; the kernel's
        // vDSO has a name that is no file.
        if (path.empty() && list->empty()) path = rtl_program_path();
        if (path.empty() || path[0] != '/') return 0;
        unsigned long long lo = ~0ull, hi = 0;
        for (int i = 0; i < info->dlpi_phnum; i++) {
          const ElfW(Phdr) &ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          const unsigned long long start = info->dlpi_addr + ph.p_vaddr;
          lo = std::min(lo, start);
          hi = std::max(hi, start + ph.p_memsz);
        }
        if (hi > lo) list->push_back({lo, hi, path});
        return 0;
      },
      &mods);
  fputs("  \"modules\": [", f);
  for (size_t i = 0; i < mods.size(); i++) {
    std::string p = mods[i].path.substr(0, 511);
    fprintf(f, "%s\n    {\"base\": %llu, \"size\": %llu, \"path\": \"%s\"}", i ? "," : "",
            mods[i].base, mods[i].end - mods[i].base, escaped(p.c_str(), 1024).c_str());
  }
  fputs("\n  ],\n", f);
}

}  // namespace

void json_escape(const char *in, char *out, size_t size) {
  if (!out || size == 0) return;
  const char *text = in ? in : "";
  const size_t len = strlen(text);
  size_t n = 0;
  // A character goes in whole or not at all, so the cut never splits an
  // escape or a UTF-8 sequence.
  for (size_t i = 0, used = 0; i < len && n + kJsonEscapeMax < size; i += used)
    n += json_escape_char(text + i, len - i, out + n, &used);
  out[n] = 0;
}

void host_report_init(const char *game_name, const char *build_version) {
  if (game_name) copy_text(g_game_name, sizeof g_game_name, game_name);
  if (build_version) copy_text(g_build_version, sizeof g_build_version, build_version);
  host_report_breadcrumb("host_report: %s %s", g_game_name, g_build_version);
  host_report_snapshot();
}

namespace {

// Records one entry in the ring; the time of the entry in milliseconds.
u32 record_breadcrumb(const char *fmt, va_list ap, char (&text)[kHostReportTextSize]) {
  vsnprintf(text, sizeof text, fmt ? fmt : "", ap);
  u32 t;
  {
    std::lock_guard<std::recursive_mutex> lock(s_hr_mutex);
    u64 now = now_ms();
    if (!s_time_base_set) {
      s_time_base_set = true;
      s_time_base_ms = now;
    }
    t = u32(now - s_time_base_ms);
    HostReportBreadcrumb &e = g_bc_ring[g_bc_write_idx % kHostReportRingSize];
    e.t_ms = t;
    memcpy(e.text, text, sizeof text);
    g_bc_write_idx++;
  }
  return t;
}

}  // namespace

void host_report_breadcrumbv(const char *fmt, va_list ap) {
  char text[kHostReportTextSize];
  const u32 t = record_breadcrumb(fmt, ap, text);
  fprintf(stderr, "[host +%u.%03us] %s\n", t / 1000, t % 1000, terminal_escaped(text).c_str());
  fflush(stdout);
  fflush(stderr);
}

void host_report_note(const char *fmt, ...) {
  char text[kHostReportTextSize];
  va_list ap;
  va_start(ap, fmt);
  record_breadcrumb(fmt, ap, text);
  va_end(ap);
}

namespace {

// Into this ring whatever service the machine's breadcrumbs go to.
void fatal_crumb(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void fatal_crumb(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  host_report_breadcrumbv(fmt, ap);
  va_end(ap);
}

}  // namespace

void host_report_fatal(const char *message) {
  {
    std::lock_guard<std::recursive_mutex> lock(s_hr_mutex);
    copy_text(g_fatal_msg, sizeof g_fatal_msg, message ? message : "(null)");
    g_has_fatal = 1;
  }
  fatal_crumb("FATAL: %s", message ? message : "(null)");
}

bool host_report_has_fatal() {
  std::lock_guard<std::recursive_mutex> lock(s_hr_mutex);
  return g_has_fatal != 0;
}

void host_report_set_output_directory(const char *dir) {
  // A folder too long to keep is refused whole: cut, it would be another.
  if (dir && *dir && strlen(dir) < sizeof g_output_directory)
    copy_text(g_output_directory, sizeof g_output_directory, dir);
}

namespace {

// The members that stay as they are for the whole run: build, os, sdl,
// modules.
void write_static(FILE *f) {
  // ELF images carry no link time stamp; the member keeps its place with 0.
  fprintf(f, "  \"build\": {\"game\": \"%s\", \"version\": \"%s\", \"pe_timestamp\": %u},\n",
          escaped(g_game_name, kGameNameJson).c_str(), escaped(g_build_version, 128).c_str(), 0u);
  write_os(f);
  char compiled[16], linked[16], video[64], audio[64];
  platform_sdl_info(compiled, linked, video, audio);
  fprintf(f,
          "  \"sdl\": {\"compiled\": \"%s\", \"linked\": \"%s\", \"video_driver\": \"%s\", "
          "\"audio_driver\": \"%s\"},\n",
          compiled, linked, escaped(video, 64).c_str(), escaped(audio, 64).c_str());
  write_modules(f);
}

// The static members as a crash handler writes them: rendered beforehand.
char s_static_json[96 * 1024];
bool s_static_ready;

}  // namespace

void host_report_dump_json(FILE *f) {
  write_static(f);
  std::lock_guard<std::recursive_mutex> lock(s_hr_mutex);
  fprintf(f, "  \"breadcrumbs\": {\"write_idx\": %u, \"events\": [", g_bc_write_idx);
  u32 count = g_bc_write_idx < kHostReportRingSize ? g_bc_write_idx : kHostReportRingSize;
  for (u32 i = 0; i < count; i++) {
    const HostReportBreadcrumb &e = g_bc_ring[(g_bc_write_idx - count + i) % kHostReportRingSize];
    fprintf(f, "%s\n    {\"t_ms\": %u, \"msg\": \"%s\"}", i ? "," : "", e.t_ms,
            escaped(e.text, kBreadcrumbJson).c_str());
  }
  fputs("\n  ]},\n", f);
  if (g_has_fatal) fprintf(f, "  \"fatal\": \"%s\",\n", escaped(g_fatal_msg, kFatalJson).c_str());
}

void host_report_snapshot() {
  char *text = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&text, &size);
  if (!f) return;
  write_static(f);
  if (fclose(f) != 0 || !text) {
    free(text);
    return;
  }
  // Too many modules for the space: the list is left empty.
  if (size >= sizeof s_static_json) {
    free(text);
    text = nullptr;
    f = open_memstream(&text, &size);
    if (!f) return;
    const bool ok = fputs("  \"modules\": [],\n", f) >= 0;
    if (fclose(f) != 0 || !ok || size >= sizeof s_static_json) {
      free(text);
      return;
    }
  }
  s_static_ready = false;
  memcpy(s_static_json, text, size + 1);
  s_static_ready = true;
  free(text);
}

void host_report_dump_json_signal_safe(SignalWriter &w) {
  if (s_static_ready) {
    w.put(s_static_json);
  } else {
    w.put("  \"build\": {\"game\": \"");
    w.json(g_game_name, sizeof g_game_name, kGameNameJson);
    w.put("\", \"version\": \"");
    w.json(g_build_version, sizeof g_build_version, 128);
    w.put("\", \"pe_timestamp\": 0},\n");
  }
  // No lock: the thread that crashed may hold it. A line being written by
  // another thread at this moment may show half old, half new.
  const u32 idx = g_bc_write_idx;
  w.put("  \"breadcrumbs\": {\"write_idx\": ");
  w.udec(idx);
  w.put(", \"events\": [");
  const u32 count = idx < kHostReportRingSize ? idx : kHostReportRingSize;
  for (u32 i = 0; i < count; i++) {
    const HostReportBreadcrumb &e = g_bc_ring[(idx - count + i) % kHostReportRingSize];
    w.put(i ? ",\n    {\"t_ms\": " : "\n    {\"t_ms\": ");
    w.udec(e.t_ms);
    w.put(", \"msg\": \"");
    w.json(e.text, sizeof e.text, kBreadcrumbJson);
    w.put("\"}");
  }
  w.put("\n  ]},\n");
  if (g_has_fatal) {
    w.put("  \"fatal\": \"");
    w.json(g_fatal_msg, sizeof g_fatal_msg, kFatalJson);
    w.put("\",\n");
  }
}

const char *host_report_write_minidump(const void *) {
  return nullptr;
}

// Runs in the crash handler too: open, read and write only, and a path built
// by hand in static storage.
const char *host_report_preserve_crash_copy(const char *report_path) {
  static char path[768];
  char stamp[21];
  signal_safe_stamp(time(nullptr), 1, stamp);
  size_t n = 0;
  auto add = [&](const char *text) {
    for (; *text && n + 1 < sizeof path; text++) path[n++] = *text;
  };
  add(g_output_directory);
  add("/crash_report_");
  add(stamp);
  add(".json");
  path[n] = 0;
  if (n + 1 >= sizeof path) return nullptr;
  const int in = open(report_path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return nullptr;
  // A regular file only, opened without waiting: a pipe at the name would
  // hold the crashing program for good. The copy holds the game's memory:
  // its owner alone writes it.
  const int out = rtl_open_regular_fd_for_writing(path, "wb", 0644);
  if (out < 0) {
    close(in);
    return nullptr;
  }
  SignalWriter w;
  w.start(out);
  char chunk[4096];
  bool ok = true;
  for (;;) {
    const ssize_t got = read(in, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    w.put(chunk, size_t(got));
  }
  ok &= w.flush();
  close(in);
  ok &= close(out) == 0;
  return ok ? path : nullptr;
}

u32 host_report_crash_test_tick() {
  if (s_drill == Drill::kUnread) {
    const char *v = getenv("KORVANE_CRASH_TEST");
    s_drill = (v && *v) ? Drill::kOn : Drill::kOff;
    if (v) copy_text(s_drill_mode, sizeof s_drill_mode, v);
  }
  if (s_drill != Drill::kOn) return 0;
  u32 n = ++s_drill_ticks;
  if (n == 120) {
    host_report_breadcrumb("KORVANE_CRASH_TEST firing (mode=%s)", s_drill_mode);
    if (strcmp(s_drill_mode, "die") == 0) Die("KORVANE_CRASH_TEST=die drill");
    // "segv" drills the signal path; other values only leave the breadcrumb.
    if (strcmp(s_drill_mode, "segv") == 0) raise(SIGSEGV);
  }
  return n;
}

u32 host_report_breadcrumb_count() {
  std::lock_guard<std::recursive_mutex> lock(s_hr_mutex);
  return g_bc_write_idx;
}

bool host_report_breadcrumb_text(u32 index, char *out, size_t size) {
  std::lock_guard<std::recursive_mutex> lock(s_hr_mutex);
  if (index >= g_bc_write_idx || g_bc_write_idx - index > u32(kHostReportRingSize)) return false;
  copy_text(out, size, g_bc_ring[index % kHostReportRingSize].text);
  return true;
}

void host_report_reset_for_test() {
  std::lock_guard<std::recursive_mutex> lock(s_hr_mutex);
  g_bc_write_idx = 0;
  s_time_base_set = false;
  g_has_fatal = 0;
  g_fatal_msg[0] = 0;
  memset(g_bc_ring, 0, sizeof g_bc_ring);
}
