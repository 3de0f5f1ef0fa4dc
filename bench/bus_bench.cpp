// Throughput of the compiled-code bus: work RAM, ROM and I/O accesses over a
// synthetic LoROM machine. Prints nanoseconds per access.
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/bench_quiet.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/game_info.h"
#include "core/snes.h"
#include "tests/support/fake_apu.h"
#include "tests/support/rom_builder.h"

namespace {

// Times n calls of fn and prints the mean, loop cost included. n must be above zero, since it
// divides the total.
template <typename Fn>
void measure(const char *name, int n, Fn &&fn) {
  const auto t0 = std::chrono::steady_clock::now();
  u32 sink = 0;
  // Summing the results and printing the sum keeps the compiler from dropping the reads as unused;
  // wrapping does not matter.
  for (int i = 0; i < n; i++) sink += fn(i);
  const auto t1 = std::chrono::steady_clock::now();
  const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / n;
  printf("%-28s %7.2f ns/access (sink %u)\n", name, ns, sink);
}

}  // namespace

int main() {
  bench_quiet_breadcrumbs();
  // The bus alone: the audio unit is the fake.
  FakeApuScope fake_apu;
  const std::vector<u8> img =
      RomBuilder(RomMap::LoRom, 0x100000).fill_pattern().chipset(2).ram_size(3).build();
  static const RtlGameInfo info = {"bench"};
  RtlRegisterGame(&info);
  if (!SnesInit(img.data(), i32(img.size()))) return 1;
  const int n = 20000000;
  // u16(i) wraps at 65536, so the loop walks the whole bank about 305 times.
  measure("read8 wram $7E", n, [](int i) { return cpu_read8(&g_cpu, 0x7E, u16(i)); });
  measure("read8 low mirror", n, [](int i) { return cpu_read8(&g_cpu, 0x00, u16(i & 0x1FFF)); });
  // Setting bit 15 keeps the address in the bank's upper half: i = 5 reads 0x8005.
  measure("read8 rom $80:8000+", n, [](int i) { return cpu_read8(&g_cpu, 0x80, u16(0x8000 | i)); });
  measure("read16 rom $C0", n, [](int i) { return u32(cpu_read16(&g_cpu, 0xC0, u16(i))); });
  // measure adds up what fn returns, so a write returns 0.
  measure("write8 wram", n, [](int i) {
    cpu_write8(&g_cpu, 0x7E, u16(i), u8(i));
    return 0u;
  });
  measure("read8 sram $70", n, [](int i) { return cpu_read8(&g_cpu, 0x70, u16(i & 0x7FFF)); });
  measure("read8 io $4214", n / 10, [](int) { return cpu_read8(&g_cpu, 0x00, 0x4214); });
  // The odd multiplier scatters the arguments over the 32-bit range instead of stepping through
  // them in order: i = 2 gives 0x3C6EF362.
  measure("region speed", n, [](int i) { return cpu_region_speed(u32(i) * 2654435761u); });
  return 0;
}
