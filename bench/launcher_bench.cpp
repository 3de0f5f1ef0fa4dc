// The launcher's frame cost: idle on the dashboard, and with the built-in
// file browser open over a folder of 5,000 games while the list scrolls.
// Each case runs the launcher window in a child process for an exact number
// of frames (LNG_SMOKE_FRAMES) and reports wall time and CPU time per frame.
// Needs an X server: xvfb-run -a build/bench/launcher_bench
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher_ui/launcher_entry.h"

namespace fs = std::filesystem;

namespace {

int run_window() {
  VezodoLauncherCSettings settings = {};
  settings.WindowScale = 2;
  settings.AudioFreq = 44100;
  settings.Volume = 80;
  VezodoLauncherCDescriptor d = {};
  d.title = "Bench Game";
  d.platform_name = "SUPER NINTENDO";
  d.media_noun = "ROM";
  char out[1024] = "";
  return vezodo_launcher_run_window("Bench", &settings, &d, ".", nullptr, out, sizeof out);
}

void measure(const char *name, const std::string &script, int frames) {
  fflush(stdout);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("LNG_SMOKE_FRAMES", std::to_string(frames).c_str(), 1);
    if (!script.empty()) setenv("LNG_SCRIPT", script.c_str(), 1);
    freopen("/dev/null", "w", stderr);
    _exit(run_window() >= 0 ? 0 : 1);
  }
  int status = 0;
  rusage ru = {};
  wait4(pid, &status, 0, &ru);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  printf("%-34s %5d frames  wall %6.2f ms/frame  cpu %6.2f ms/frame  (%4.1f%% of one core)\n", name,
         frames, wall * 1000 / frames, cpu * 1000 / frames, 100 * cpu / wall);
}

}  // namespace

int main() {
  if (!getenv("DISPLAY")) {
    fprintf(stderr, "launcher_bench needs an X server (run it under xvfb-run -a)\n");
    return 1;
  }
  fs::path dir = fs::temp_directory_path() / ("twk_launcher_bench_" + std::to_string(getpid()));
  fs::create_directories(dir / "games");
  fs::create_directories(dir / "bin");
  for (int i = 0; i < 5000; i++) {
    char name[32];
    snprintf(name, sizeof name, "game_%04d.sfc", i);
    std::ofstream(dir / "games" / name) << "x";
  }
  fs::current_path(dir);
  // Without a desktop dialog the built-in browser opens, at HOME.
  setenv("HOME", (dir / "games").c_str(), 1);
  setenv("PATH", (dir / "bin").c_str(), 1);

  // The first run pays for font lookups and shader compiles; the measured
  // runs follow.
  measure("warm-up", "", 30);
  measure("idle dashboard", "", 300);
  std::string scroll = "size:1100x700;wait:2;clickitem:pick;wait:3;clickitem:entry:game_0002.sfc";
  for (int i = 0; i < 40; i++) scroll += ";wheel:-2";
  scroll += ";wait:2000";
  measure("browser, 5000 files, scrolling", scroll, 60);
  measure("browser, 5000 files, open, idle", scroll.substr(0, scroll.find(";wheel")) + ";wait:2000",
          120);
  fs::remove_all(dir);
  return 0;
}
