// Idle-poll replay: each CPU, timing and sound test ROM runs the same frames
// twice, with the replay off and with its automatic registration on. Prints
// per ROM the instructions the interpreter executed and the steps the bridge
// counted (executed plus replayed) in both runs, and whether work RAM, video
// RAM, the picture and the sound came out identical. Times are the CPU time
// of each run (each in a process of its own).
//   bench_idle_poll [FRAMES]   (default 600)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_quiet.h"
#include "core/headless_machine.h"
#include "core/interp_bridge.h"
#include "interp816/interp816.h"
#include "tools/headless_wav.h"

namespace {

const char *const kRoms[] = {
    "cpu/gilyon/cputest.sfc",
    "cpu/peterlemon/CPUADC.sfc",
    "cpu/peterlemon/CPUJMP.sfc",
    "cpu/peterlemon/CPUMSC.sfc",
    "cpu/blargg_adc_sbc/test_adc.smc",
    "timing/blargg_muldiv/mul_timing.smc",
    "timing/kungfufurby/snes_test_tsc.smc",
    "timing/sour_dma_irq_test/dma_irq_test.sfc",
    "spc/gilyon/spctest.sfc",
    "spc/blargg/spc_smp.sfc",
    "spc/blargg/spc_timer.sfc",
    "spc/peterlemon/SPC700ADC.sfc",
};

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

u64 fnv(const void *p, size_t n, u64 h = 1469598103934665603ull) {
  const u8 *b = static_cast<const u8 *>(p);
  for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

struct Run {
  u64 executed = 0, steps = 0, digest = 0;
  double seconds = 0;
  int polls = 0;
};

bool run_here(const std::vector<u8> &image, int frames, bool replay, Run *out) {
  std::string error;
  if (!headless_machine_load(image, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  interp_bridge_clear_idle_polls();
  interp_bridge_set_idle_poll_auto(replay);
  HeadlessWavRecorder sound(32040);
  std::vector<u32> pixels(256 * 224);
  const u64 e0 = interp816_insns_total(), s0 = g_interp_bridge_steps;
  const double t0 = cpu_seconds();
  u64 digest = 0;
  for (int f = 0; f < frames; f++) {
    headless_run_frame(0);
    sound.after_frame();
    if (f % 60 == 59) {
      headless_draw_frame(pixels.data(), 256 * 4, 0);
      digest = fnv(pixels.data(), pixels.size() * 4, digest);
    }
  }
  out->seconds = cpu_seconds() - t0;
  out->executed = interp816_insns_total() - e0;
  out->steps = g_interp_bridge_steps - s0;
  out->polls = interp_bridge_idle_poll_count();
  digest = fnv(headless_wram(), 131072, digest);
  digest = fnv(headless_vram(), 65536, digest);
  const std::vector<i16> &pcm = sound.samples();
  out->digest = fnv(pcm.data(), pcm.size() * 2, digest);
  interp_bridge_set_idle_poll_auto(false);
  interp_bridge_clear_idle_polls();
  return true;
}

// Each run gets a process of its own: the audio output stage keeps a little
// state from one machine to the next within a process, which would show as a
// difference in the sound that has nothing to do with the replay.
bool run(const std::vector<u8> &image, int frames, bool replay, Run *out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    Run r;
    const bool ok = run_here(image, frames, replay, &r);
    const bool sent = ok && write(fds[1], &r, sizeof r) == (ssize_t)sizeof r;
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  const bool got = read(fds[0], out, sizeof *out) == (ssize_t)sizeof *out;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  bench_quiet_breadcrumbs();
  const int frames = argc > 1 ? atoi(argv[1]) : 600;
  if (frames < 1) {
    fprintf(stderr, "bench_idle_poll: FRAMES must be at least 1\n");
    return 1;
  }
  std::vector<std::string> lines;
  u64 total_off = 0, total_on = 0;
  bool all_same = true;
  for (const char *rom : kRoms) {
    const std::string path = std::string(TWK_TESTDATA_DIR) + "/roms/" + rom;
    std::vector<u8> image;
    std::string error;
    if (!headless_read_file(path.c_str(), &image, &error)) {
      fprintf(stderr, "%s: %s\n", rom, error.c_str());
      return 1;
    }
    Run off, on;
    if (!run(image, frames, false, &off) || !run(image, frames, true, &on)) return 1;
    const bool same = off.digest == on.digest && off.steps == on.steps;
    all_same = all_same && same;
    total_off += off.executed;
    total_on += on.executed;
    char line[256];
    snprintf(line, sizeof line,
             "%-40s executed off %11llu on %11llu (%5.1f%%)  steps %11llu / %11llu  polls %d  "
             "%6.2f s / %6.2f s  %s",
             rom, (unsigned long long)off.executed, (unsigned long long)on.executed,
             100.0 * (double)on.executed / (double)(off.executed ? off.executed : 1),
             (unsigned long long)off.steps, (unsigned long long)on.steps, on.polls, off.seconds,
             on.seconds, same ? "same" : "DIFFERENT");
    lines.push_back(line);
  }
  printf("idle-poll replay, %d frames per ROM (executed = instructions the interpreter ran)\n",
         frames);
  for (const std::string &l : lines) printf("%s\n", l.c_str());
  printf("total executed: off %llu on %llu (%.1f%%); outcomes %s\n", (unsigned long long)total_off,
         (unsigned long long)total_on, 100.0 * (double)total_on / (double)total_off,
         all_same ? "identical" : "DIFFERENT");
  return all_same ? 0 : 1;
}
