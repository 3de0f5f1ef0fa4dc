// SA-1 throughput beside the main CPU's.
//
// 1. One guest workload (8/16-bit loads, stores and arithmetic, indexed,
//    indirect and long addressing, read-modify-write, stack, calls) on the
//    65816 interpreter over a flat bus, as the main CPU's interpreter sees
//    memory, and on the SA-1's own instance through its memory map.
// 2. The whole machine with a synthetic SA-1 board: the S-CPU polls I-RAM
//    while the SA-1 runs the workload; frames per second and both CPUs'
//    instructions per second.
//   bench_coproc [SECONDS_PER_PART]   (default 2)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "coprocessors/sa1.h"
#include "core/cart.h"
#include "core/interp816.h"
#include "core/snes.h"
#include "tests/support/rom_builder.h"
#include "tools/headless_machine.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// clang-format off
// At $9000: the SA-1's program (also run from $9000 on the flat bus).
const u8 kProgram[] = {
  0x18, 0xFB,              // CLC; XCE
  0xA9, 0xFF, 0x8D, 0x2A, 0x22,  // LDA #$FF; STA $222A (I-RAM writable; harmless on the flat bus)
  0xC2, 0x30,              // REP #$30
  // outer ($9009):
  0xA2, 0x00, 0x00,        // LDX #$0000
  // loop ($900C):
  0xBD, 0x00, 0x01,        // LDA $0100,X      I-RAM
  0x69, 0x34, 0x12,        // ADC #$1234
  0x9D, 0x00, 0x04,        // STA $0400,X      I-RAM
  0xE2, 0x20,              // SEP #$20
  0xA5, 0x10,              // LDA $10
  0x1A,                    // INC A
  0x85, 0x10,              // STA $10
  0xC2, 0x20,              // REP #$20
  0x20, 0x40, 0x90,        // JSR $9040
  0xE8, 0xE8,              // INX; INX
  0xE0, 0x00, 0x02,        // CPX #$0200
  0xD0, 0xE4,              // BNE loop
  0x4C, 0x09, 0x90,        // JMP outer
};
const u8 kSubroutine[] = {   // $9040
  0xB2, 0x20,              // LDA ($20)        ROM
  0x0A, 0x48, 0x68,        // ASL; PHA; PLA
  0xEE, 0x00, 0x06,        // INC $0600        I-RAM
  0xA8,                    // TAY
  0xB7, 0x24,              // LDA [$24],Y      BW-RAM
  0x29, 0xFF, 0x00,        // AND #$00FF
  0xF0, 0x01, 0xEA,        // BEQ +1; NOP
  0x60,                    // RTS
};
// clang-format on

// Pointers of the workload in direct page: ($20) -> $A000, [$24] -> $40:1000.
void set_pointers(u8 *dp) {
  dp[0x20] = 0x00;
  dp[0x21] = 0xA0;
  dp[0x24] = 0x00;
  dp[0x25] = 0x10;
  dp[0x26] = 0x40;
}

struct FlatBus {
  std::unique_ptr<u8[]> mem{new u8[1 << 24]()};
  static u8 read(void *user, u32 a) { return static_cast<FlatBus *>(user)->mem[a]; }
  static void write(void *user, u32 a, u8 v) { static_cast<FlatBus *>(user)->mem[a] = v; }
};

// Millions of instructions per second of the workload on the flat bus.
double flat_interpreter(double seconds) {
  FlatBus bus;
  memcpy(&bus.mem[0x9000], kProgram, sizeof(kProgram));
  memcpy(&bus.mem[0x9040], kSubroutine, sizeof(kSubroutine));
  bus.mem[0xFFFC] = 0x00;
  bus.mem[0xFFFD] = 0x90;
  set_pointers(&bus.mem[0]);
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

std::vector<u8> sa1_rom_image() {
  RomBuilder b(RomMap::LoRom, 0x80000);
  b.fill_pattern().title("TWK SA1 BENCH").map_mode(0x23).chipset(0x35).ram_size(5);
  // S-CPU: start the SA-1 at $9000, open I-RAM, then poll I-RAM for ever.
  b.bytes(0x008000, {0x78, 0x18, 0xFB, 0xC2, 0x10, 0xE2, 0x20,  // SEI CLC XCE REP SEP
                     0xA9, 0x00, 0x8D, 0x03, 0x22,              // CRV low
                     0xA9, 0x90, 0x8D, 0x04, 0x22,              // CRV high
                     0xA9, 0xFF, 0x8D, 0x29, 0x22,              // SIWP
                     0xA9, 0x80, 0x8D, 0x26, 0x22,              // SBWE
                     0xA9, 0x00, 0x8D, 0x00, 0x22,              // CCNT: start
                     0xAD, 0x10, 0x30, 0x8D, 0x10, 0x00,        // loop: LDA $3010; STA $0010
                     0x80, 0xF8});                              // BRA loop
  b.bytes(0x009000, std::vector<u8>(kProgram, kProgram + sizeof(kProgram)));
  b.bytes(0x009040, std::vector<u8>(kSubroutine, kSubroutine + sizeof(kSubroutine)));
  return b.build();
}

// Millions of SA-1 instructions per second on the chip alone (no machine).
double sa1_alone(double seconds, double *mhz_equivalent) {
  std::vector<u8> rom = sa1_rom_image();
  std::vector<u8> bwram(0x8000);
  Sa1 *sa1 = sa1_create(rom.data(), u32(rom.size()), bwram.data(), u32(bwram.size()));
  sa1_cpu_write(sa1, 0, 0x2203, 0x00);
  sa1_cpu_write(sa1, 0, 0x2204, 0x90);
  sa1_cpu_write(sa1, 0, 0x2200, 0x00);
  sa1_set_cpu_bus_address(sa1, 0x7E0000);
  set_pointers(sa1->iram);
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
  const double seconds = argc > 1 ? atof(argv[1]) : 2.0;
  if (!(seconds > 0)) {
    fprintf(stderr, "bench_coproc: SECONDS_PER_PART must be positive\n");
    return 1;
  }
  printf("workload: the same 65816 loop on each (I-RAM, ROM and BW-RAM accesses on the SA-1)\n");
  const double flat = flat_interpreter(seconds);
  printf("%-40s %8.1f M instructions/s\n", "interpreter, flat bus (main CPU's view)", flat);
  double mhz = 0;
  const double alone = sa1_alone(seconds, &mhz);
  printf("%-40s %8.1f M instructions/s  (%.1f MHz of SA-1 cycles; hardware 10.7)\n",
         "SA-1 chip alone, its own map", alone, mhz);

  std::string error;
  if (!headless_machine_load(sa1_rom_image(), &error)) {
    fprintf(stderr, "bench_coproc: %s\n", error.c_str());
    return 1;
  }
  Sa1 *sa1 = g_snes->cart->sa1;
  if (!sa1) {
    fprintf(stderr, "bench_coproc: the synthetic board has no SA-1\n");
    return 1;
  }
  set_pointers(sa1->iram);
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
