// SA-1 throughput beside the main CPU's.
//
// 1. One guest workload (8/16-bit loads, stores and arithmetic, indexed,
//    indirect and long addressing, read-modify-write, stack, calls) on the
//    65816 interpreter over a flat bus, as the main CPU's interpreter sees
//    memory, and on the SA-1's own instance through its memory map.
// 2. The whole machine with a synthetic SA-1 board: the S-CPU polls I-RAM
//    while the SA-1 runs the workload; frames per second and both CPUs'
//    instructions per second.
//   bench_sa1 [SECONDS_PER_PART]   (default 2)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_quiet.h"
#include "coprocessors/sa1.h"
#include "core/cart.h"
#include "core/headless_machine.h"
#include "core/snes.h"
#include "interp816/interp816.h"
#include "tests/support/coproc_carts.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct FlatBus {
  std::unique_ptr<u8[]> mem{new u8[1 << 24]()};
  static u8 read(void *user, u32 a) { return static_cast<FlatBus *>(user)->mem[a]; }
  static void write(void *user, u32 a, u8 v) { static_cast<FlatBus *>(user)->mem[a] = v; }
};

// Millions of instructions per second of the SA-1's workload run by an
// interpreter over a flat bus: ROM bank $00 as the cartridge maps it,
// everything else plain memory.
double flat_interpreter(const std::vector<u8> &rom, double seconds) {
  FlatBus bus;
  memcpy(&bus.mem[0x8000], rom.data(), 0x8000);
  bus.mem[0xFFFC] = 0x00;
  bus.mem[0xFFFD] = 0x90;
  Interp816 *c = interp816_init(&bus, FlatBus::read, FlatBus::write);
  interp816_reset(c);
  u64 steps = 0;
  const auto t0 = Clock::now();
  double t = 0;
  do {
    for (int i = 0; i < 1000000; i++) interp816_runOpcode(c);
    steps += 1000000;
    t = seconds_since(t0);
  } while (t < seconds);
  interp816_free(c);
  return double(steps) / t / 1e6;
}

// Millions of SA-1 instructions per second on the chip alone (no machine).
double sa1_alone(const std::vector<u8> &rom, double seconds, double *mhz_equivalent) {
  std::vector<u8> bwram(0x8000);
  Sa1 *sa1 = sa1_create(rom.data(), u32(rom.size()), bwram.data(), u32(bwram.size()));
  sa1_cpu_write(sa1, 0, 0x2203, 0x00);
  sa1_cpu_write(sa1, 0, 0x2204, 0x90);
  sa1_cpu_write(sa1, 0, 0x2200, 0x00);
  sa1_set_cpu_bus_address(sa1, 0x7E0000);
  const auto t0 = Clock::now();
  double t = 0;
  do {
    sa1_sync(sa1, sa1->clock + 21477272 / 60);
    t = seconds_since(t0);
  } while (t < seconds);
  const double insns = double(sa1_instructions_executed(sa1));
  *mhz_equivalent = double(sa1_master_clock(sa1)) / 2 / t / 1e6;
  sa1_destroy(sa1);
  return insns / t / 1e6;
}

}  // namespace

int main(int argc, char **argv) {
  bench_quiet_breadcrumbs();
  const double seconds = argc > 1 ? atof(argv[1]) : 2.0;
  if (!(seconds > 0)) {
    fprintf(stderr, "bench_sa1: SECONDS_PER_PART must be positive\n");
    return 1;
  }
  printf("workload: the same 65816 loop on each (I-RAM, ROM and BW-RAM accesses on the SA-1)\n");
  const std::vector<u8> rom = sa1_busy_cart();
  const double flat = flat_interpreter(rom, seconds);
  printf("%-40s %8.1f M instructions/s\n", "interpreter, flat bus (main CPU's view)", flat);
  double mhz = 0;
  const double alone = sa1_alone(rom, seconds, &mhz);
  printf("%-40s %8.1f M instructions/s  (%.1f MHz of SA-1 cycles; hardware 10.7)\n",
         "SA-1 chip alone, its own map", alone, mhz);

  std::string error;
  if (!headless_machine_load(rom, &error)) {
    fprintf(stderr, "bench_sa1: %s\n", error.c_str());
    return 1;
  }
  Sa1 *sa1 = g_snes->cart->sa1;
  if (!sa1) {
    fprintf(stderr, "bench_sa1: the synthetic board has no SA-1\n");
    return 1;
  }
  for (int i = 0; i < 30; i++) headless_run_frame(0);
  const u64 all0 = interp816_insns_total();
  const u64 sa10 = sa1_instructions_executed(sa1);
  int frames = 0;
  const auto t0 = Clock::now();
  double t = 0;
  do {
    headless_run_frame(0);
    frames++;
    t = seconds_since(t0);
  } while (t < seconds);
  const double sa1_insns = double(sa1_instructions_executed(sa1) - sa10);
  // The interpreter's process totals count both instances.
  const double cpu_insns = double(interp816_insns_total() - all0) - sa1_insns;
  printf("%-40s %8.1f frames/s (%.2fx real time)\n", "whole machine, SA-1 board", frames / t,
         frames / t / 60.0988);
  printf("%-40s %8.2f M instructions/s  (%.0f a frame)\n", "  S-CPU", cpu_insns / t / 1e6,
         cpu_insns / frames);
  printf("%-40s %8.2f M instructions/s  (%.0f a frame)\n", "  SA-1", sa1_insns / t / 1e6,
         sa1_insns / frames);
  return 0;
}
