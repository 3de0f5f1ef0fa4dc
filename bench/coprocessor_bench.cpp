// Coprocessor speed.
//  1. GSU instructions per second on the Super FX test ROMs: each ROM runs on
//     the machine until its jobs are logged; then every job start address is
//     run again and again on a chip of its own (the ROM's GSU code with the
//     registers it happens to hold), and the steps taken per second counted.
//  2. GSU instructions per second in a long plotting loop (steady state).
//  3. Whole-machine frames per second (every frame drawn) with the Super FX
//     running through each frame, and on the GSU test ROMs.
//   bench_coprocessors [FRAMES]   (default 600)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_quiet.h"
#include "coprocessors/superfx.h"
#include "core/cart.h"
#include "core/snes.h"
#include "tests/support/coproc_carts.h"
#include "core/headless_machine.h"

namespace {

const char *const kGsuRoms[] = {
    "GSUADC",  "GSUADD",   "GSUAND",  "GSUASR",   "GSUBIC",  "GSUCACHEINJECT", "GSUCMP",   "GSUDEC",
    "GSUDIV2", "GSUFMULT", "GSUHIB",  "GSUIBT",   "GSUINC",  "GSUIWT",         "GSULMULT", "GSULOB",
    "GSULSR",  "GSUMERGE", "GSUMOVE", "GSUMOVES", "GSUMULT", "GSUNOT",         "GSUOR",    "GSUROL",
    "GSUROR",  "GSUSBC",   "GSUSEX",  "GSUSUB",   "GSUSWAP", "GSUUMULT",       "GSUXOR"};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::vector<u8> read_rom(const std::string &rel) {
  std::vector<u8> image;
  std::string error;
  const std::string path = std::string(TWK_TESTDATA_DIR) + "/roms/" + rel;
  if (!headless_read_file(path.c_str(), &image, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    exit(1);
  }
  return image;
}

void load(const std::vector<u8> &image, const char *name) {
  std::string error;
  if (!headless_machine_load(image, &error)) {
    fprintf(stderr, "%s: %s\n", name, error.c_str());
    exit(1);
  }
}

// Runs a job from `pc` on the chip until it stops (or a step bound).
u64 run_job(SuperFx *s, u32 pc) {
  const u64 steps_before = s->step_count;
  superfx_cpu_write_io(s, 0x3034, u8(pc >> 16));
  superfx_cpu_write_io(s, 0x301E, u8(pc));
  superfx_cpu_write_io(s, 0x301F, u8(pc >> 8));
  for (int i = 0; i < 64 && superfx_is_running(s); i++) superfx_sync(s, s->sync_clock + 65536);
  if (superfx_is_running(s)) superfx_cpu_write_io(s, 0x3030, 0);
  return s->step_count - steps_before;
}

struct Rate {
  u64 steps = 0;
  double seconds = 0;
  double mips() const { return seconds > 0 ? steps / seconds / 1e6 : 0; }
};

bool same_job(const SuperFxJob &a, const SuperFxJob &b) {
  return a.start == b.start && a.stop == b.stop && a.pc == b.pc;
}

Rate gsu_rom_rate(const char *name) {
  const std::vector<u8> image = read_rom(std::string("coproc/gsu_peterlemon/") + name + ".sfc");
  // The job log is shared by the process: this ROM's jobs follow the newest
  // entry from before it.
  SuperFxJob last{};
  const bool had_jobs = superfx_job_log(&last, 1) == 1;
  load(image, name);
  for (int f = 0; f < 300; f++) headless_run_frame(0);
  static SuperFxJob jobs[SUPERFX_JOB_LOG_SIZE];
  const int n = superfx_job_log(jobs, int(SUPERFX_JOB_LOG_SIZE));
  int first = 0;
  for (int i = 0; had_jobs && i < n; i++)
    if (same_job(jobs[i], last)) first = i + 1;
  std::set<u32> starts;
  for (int i = first; i < n; i++) starts.insert(jobs[i].pc);
  // The cartridge's own copy of the ROM and RAM, on a chip of its own.
  const Cart *cart = g_snes->cart;
  std::vector<u8> rom(cart->rom, cart->rom + cart->rom_size);
  std::vector<u8> ram(cart->sram, cart->sram + cart->sram_size);
  SuperFx *s = superfx_create(rom.data(), u32(rom.size()), ram.data(), u32(ram.size()));
  superfx_cpu_write_io(s, 0x3037, 0x80);
  Rate r;
  const auto t0 = std::chrono::steady_clock::now();
  while (seconds_since(t0) < 0.2)
    for (int k = 0; k < 200; k++)
      for (u32 pc : starts) r.steps += run_job(s, pc);
  r.seconds = seconds_since(t0);
  superfx_destroy(s);
  return r;
}

Rate plot_loop_rate() {
  std::vector<u8> rom(0x8000, 0), ram(0x10000, 0);
  // IWT R12,#60000; IWT R13,#$8008; loop ($8008): INC R0; PLOT; LOOP; NOP; STOP
  const u8 code[] = {0xFC, 0x60, 0xEA, 0xFD, 0x08, 0x80, 0x01,
                     0x01, 0xD0, 0x4C, 0x3C, 0x01, 0x00, 0x01};
  std::copy(std::begin(code), std::end(code), rom.begin());
  SuperFx *s = superfx_create(rom.data(), u32(rom.size()), ram.data(), u32(ram.size()));
  superfx_cpu_write_io(s, 0x303A, 0x01);
  superfx_cpu_write_io(s, 0x3039, 0x01);
  superfx_cpu_write_io(s, 0x3037, 0x80);
  Rate r;
  const auto t0 = std::chrono::steady_clock::now();
  while (seconds_since(t0) < 0.5) r.steps += run_job(s, 0x8000);
  r.seconds = seconds_since(t0);
  superfx_destroy(s);
  return r;
}

double machine_fps(const std::vector<u8> &image, const char *name, int frames) {
  load(image, name);
  std::vector<u32> pixels(256 * 224);
  for (int i = 0; i < 30; i++) headless_run_frame(0);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; i++) {
    headless_run_frame(0);
    headless_draw_frame(pixels.data(), 256 * 4, 0);
  }
  return frames / seconds_since(t0);
}

}  // namespace

int main(int argc, char **argv) {
  bench_quiet_breadcrumbs();
  const int frames = argc > 1 ? atoi(argv[1]) : 600;
  if (frames < 1) {
    fprintf(stderr, "bench_coprocessors: FRAMES must be at least 1\n");
    return 1;
  }
  std::vector<std::string> lines;
  char line[160];
  Rate all;
  for (const char *name : kGsuRoms) {
    const Rate r = gsu_rom_rate(name);
    all.steps += r.steps;
    all.seconds += r.seconds;
    snprintf(line, sizeof line, "%-16s GSU jobs     %8.1f M instructions/s", name, r.mips());
    lines.push_back(line);
  }
  snprintf(line, sizeof line, "%-16s GSU jobs     %8.1f M instructions/s", "all test ROMs",
           all.mips());
  lines.push_back(line);
  const Rate plot = plot_loop_rate();
  snprintf(line, sizeof line, "%-16s GSU loop     %8.1f M instructions/s", "plot loop",
           plot.mips());
  lines.push_back(line);

  const double busy = machine_fps(superfx_busy_cart(), "superfx busy cart", frames);
  u64 steps = g_snes->cart->superfx ? g_snes->cart->superfx->step_count : 0;
  snprintf(line, sizeof line, "%-16s machine      %8.1f fps (GSU busy every frame, %llu steps)",
           "superfx cart", busy, (unsigned long long)steps);
  lines.push_back(line);
  double rom_fps = 0;
  for (const char *name : kGsuRoms)
    rom_fps += machine_fps(read_rom(std::string("coproc/gsu_peterlemon/") + name + ".sfc"), name,
                           frames / 4 > 0 ? frames / 4 : 1);
  snprintf(line, sizeof line, "%-16s machine      %8.1f fps (mean over the 31 ROMs)",
           "GSU test ROMs", rom_fps / std::size(kGsuRoms));
  lines.push_back(line);
  // The loader's own lines go to the output too; the table comes after them.
  for (const std::string &l : lines) printf("%s\n", l.c_str());
  return 0;
}
