// Throughput of the 65816 interpreter on a mixed guest workload: 8- and 16-bit
// loads, stores and arithmetic, indexed, indirect and long addressing,
// read-modify-write, stack, calls and branches, over a flat memory bus reached
// through the record's callbacks. Prints millions of guest instructions per
// second, with byte callbacks only and with the word callbacks as well.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "interp816/interp816.h"

namespace {

struct FlatBus {
  std::unique_ptr<u8[]> mem{new u8[1 << 24]()};
};

u8 bus_read(void *user, u32 a) {
  return static_cast<FlatBus *>(user)->mem[a];
}
void bus_write(void *user, u32 a, u8 v) {
  static_cast<FlatBus *>(user)->mem[a] = v;
}
bool bus_read_word(void *user, u32 lo, u32 hi, u16 *out) {
  const u8 *m = static_cast<FlatBus *>(user)->mem.get();
  *out = (u16)(m[lo] | m[hi] << 8);
  return true;
}
bool bus_write_word(void *user, u32 lo, u32 hi, u16 v, bool) {
  u8 *m = static_cast<FlatBus *>(user)->mem.get();
  m[lo] = (u8)v;
  m[hi] = (u8)(v >> 8);
  return true;
}

// clang-format off
const u8 kProgram[] = {
  // $8000
  0x18,              // CLC
  0xFB,              // XCE            native mode
  0xC2, 0x30,        // REP #$30       16-bit A, X, Y
  // $8004 outer:
  0xA2, 0x00, 0x00,  // LDX #$0000
  // $8007 loop:
  0xBD, 0x00, 0x20,  // LDA $2000,X
  0x69, 0x34, 0x12,  // ADC #$1234
  0x9D, 0x00, 0x30,  // STA $3000,X
  0xE2, 0x20,        // SEP #$20       8-bit A
  0xA5, 0x10,        // LDA $10
  0x1A,              // INC A
  0x85, 0x10,        // STA $10
  0xC2, 0x20,        // REP #$20
  0x20, 0x40, 0x80,  // JSR $8040
  0xE8,              // INX
  0xE8,              // INX
  0xE0, 0x00, 0x02,  // CPX #$0200
  0xD0, 0xE4,        // BNE loop
  0x4C, 0x04, 0x80,  // JMP outer
};
const u8 kSubroutine[] = {
  // $8040
  0xB2, 0x20,        // LDA ($20)
  0x0A,              // ASL A
  0x48,              // PHA
  0x68,              // PLA
  0xEE, 0x00, 0x40,  // INC $4000
  0xA8,              // TAY
  0xB7, 0x24,        // LDA [$24],Y
  0x29, 0xFF, 0x00,  // AND #$00FF
  0xF0, 0x01,        // BEQ +1
  0xEA,              // NOP
  0x60,              // RTS
};
// clang-format on

double run(bool word_callbacks, u64 steps, u64 *cycles_out) {
  FlatBus bus;
  memcpy(&bus.mem[0x8000], kProgram, sizeof(kProgram));
  memcpy(&bus.mem[0x8040], kSubroutine, sizeof(kSubroutine));
  bus.mem[0xFFFC] = 0x00;
  bus.mem[0xFFFD] = 0x80;
  bus.mem[0x20] = 0x00;  // ($20) -> $5000
  bus.mem[0x21] = 0x50;
  bus.mem[0x24] = 0x00;  // [$24] -> $7E:0000
  bus.mem[0x25] = 0x00;
  bus.mem[0x26] = 0x7E;
  for (u32 i = 0; i < 0x400; i++) bus.mem[0x2000 + i] = (u8)(i * 7);

  Interp816 *cpu = interp816_init(&bus, bus_read, bus_write);
  if (!cpu) return 0.0;
  if (word_callbacks) {
    cpu->read_word = bus_read_word;
    cpu->write_word = bus_write_word;
  }
  interp816_reset(cpu);
  u64 cycles = 0;
  u64 page_before = interp816_page_insns(0x0080);
  auto t0 = std::chrono::steady_clock::now();
  for (u64 i = 0; i < steps; i++) cycles += (u64)interp816_runOpcode(cpu);
  auto t1 = std::chrono::steady_clock::now();
  interp816_free(cpu);
  // The whole workload lives in page $00:80xx; anything else means it ran off.
  if (interp816_page_insns(0x0080) - page_before != steps)
    fprintf(stderr, "warning: the workload left its loop\n");
  *cycles_out = cycles;
  double seconds = std::chrono::duration<double>(t1 - t0).count();
  return (double)steps / seconds / 1e6;
}

}  // namespace

int main(int argc, char **argv) {
  u64 steps = argc > 1 ? strtoull(argv[1], nullptr, 10) : 200000000ull;
  for (bool words : {false, true}) {
    u64 cycles = 0;
    double best = 0.0;
    for (int rep = 0; rep < 3; rep++) {
      double mips = run(words, steps, &cycles);
      if (mips > best) best = mips;
    }
    printf(
        "interp816 %s: %.1f million guest instructions/s (%llu steps, %.2f cycles/instruction)\n",
        words ? "byte+word callbacks" : "byte callbacks     ", best, (unsigned long long)steps,
        (double)cycles / (double)steps);
  }
  return 0;
}
