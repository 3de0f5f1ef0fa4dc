// Snapshot speed: a save to memory and a load from memory of the game's full
// snapshot (machine body, execution state, raster recording, tail records,
// identity envelope) and of the rollback form, on a machine that has run a
// few frames of a synthetic ROM, and of a snapshot taken with a frame stopped
// part-way. Each figure stands beside a plain memory copy of the same size
// measured in the same run: the rounds alternate between the operations, and
// every figure is the median of its rounds, so a busy machine slows both
// alike. Prints microseconds per operation, the multiple of the copy, sizes.
//   bench_snapshot [ROUNDS]   (default 15)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_quiet.h"
#include "core/common_rtl.h"
#include "core/headless_machine.h"
#include "core/snapshot.h"
#include "game/game_rtl.h"
#include "tests/support/rom_builder.h"

namespace {

constexpr int kPerRound = 40;

template <typename Fn>
double micros_per(int n, Fn &&fn) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; i++) fn();
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(t1 - t0).count() / n;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One operation measured in every round.
struct Figure {
  const char *label;
  std::vector<double> rounds;
};

// A memory copy of `size` bytes out of `from` into a buffer of its own.
struct Copy {
  std::vector<u8> to;
  const u8 *from;
  void run() {
    memcpy(to.data(), from, to.size());
    // Keeps the copy from being dropped as unused.
    __asm__ __volatile__("" : : "r"(to.data()) : "memory");
  }
};

}  // namespace

int main(int argc, char **argv) {
  bench_quiet_breadcrumbs();
  const int rounds = argc > 1 ? atoi(argv[1]) : 15;
  if (rounds < 1) {
    fprintf(stderr, "bench_snapshot: ROUNDS must be at least 1\n");
    return 1;
  }
  RomBuilder b(RomMap::LoRom, 0x100000);
  b.fill_pattern().chipset(0x02).ram_size(3).reset_vector(0x8100);
  // CLC; XCE; REP #$30; loop: INC $0200; BRA loop
  b.bytes(0x008100, {0x18, 0xFB, 0xC2, 0x30, 0xEE, 0x00, 0x02, 0x80, 0xFB});
  std::string error;
  if (!headless_machine_load(b.build(), &error)) {
    fprintf(stderr, "bench_snapshot: %s\n", error.c_str());
    return 1;
  }
  RtlRegisterGame(&kGameInfo);
  GameSessionReset();
  for (int i = 0; i < 10; i++) RtlRunFrame(0);

  const u64 size = RtlSaveSnapshotToMemory(nullptr, 0);
  std::vector<u8> snap(size);
  if (RtlSaveSnapshotToMemory(snap.data(), size) != size ||
      !RtlLoadSnapshotFromMemory(snap.data(), size)) {
    fprintf(stderr, "bench_snapshot: round trip failed: %s\n", RtlSnapshotLastError());
    return 1;
  }
  std::vector<u8> rb(RtlRollbackSnapshotBound());
  const u64 rb_len = RtlRollbackSaveToMemory(rb.data(), rb.size());
  if (!rb_len || !RtlRollbackLoadFromMemory(rb.data(), rb_len)) {
    fprintf(stderr, "bench_snapshot: rollback round trip failed\n");
    return 1;
  }
  Copy copy{std::vector<u8>(size), snap.data()};
  Copy rb_copy{std::vector<u8>(rb_len), rb.data()};

  Figure f_copy{"memory copy"}, f_save{"save to memory"}, f_load{"load from memory"};
  Figure f_rb_copy{"memory copy"}, f_rb_save{"rollback save"}, f_rb_load{"rollback load"};
  for (int r = 0; r < rounds; r++) {
    f_copy.rounds.push_back(micros_per(kPerRound, [&] { copy.run(); }));
    f_save.rounds.push_back(
        micros_per(kPerRound, [&] { RtlSaveSnapshotToMemory(snap.data(), size); }));
    f_load.rounds.push_back(
        micros_per(kPerRound, [&] { RtlLoadSnapshotFromMemory(snap.data(), size); }));
    f_rb_copy.rounds.push_back(micros_per(kPerRound, [&] { rb_copy.run(); }));
    f_rb_save.rounds.push_back(
        micros_per(kPerRound, [&] { RtlRollbackSaveToMemory(rb.data(), rb.size()); }));
    f_rb_load.rounds.push_back(
        micros_per(kPerRound, [&] { RtlRollbackLoadFromMemory(rb.data(), rb_len); }));
  }

  // A snapshot of a frame stopped part-way (adds the field's palette stores).
  RtlSetFrameStop(headless_master_clock() + 150000);
  RtlRunFrame(0);
  if (!RtlFrameOpen()) {
    fprintf(stderr, "bench_snapshot: the frame did not stop\n");
    return 1;
  }
  const u64 mid_size = RtlSaveSnapshotToMemory(nullptr, 0);
  std::vector<u8> mid(mid_size);
  if (RtlSaveSnapshotToMemory(mid.data(), mid_size) != mid_size) {
    fprintf(stderr, "bench_snapshot: mid-frame save failed: %s\n", RtlSnapshotLastError());
    return 1;
  }
  Copy mid_copy{std::vector<u8>(mid_size), mid.data()};
  Figure f_mid_copy{"memory copy"}, f_mid_save{"mid-frame save"}, f_mid_load{"mid-frame load"};
  for (int r = 0; r < rounds; r++) {
    f_mid_copy.rounds.push_back(micros_per(kPerRound, [&] { mid_copy.run(); }));
    f_mid_save.rounds.push_back(
        micros_per(kPerRound, [&] { RtlSaveSnapshotToMemory(mid.data(), mid_size); }));
    f_mid_load.rounds.push_back(
        micros_per(kPerRound, [&] { RtlLoadSnapshotFromMemory(mid.data(), mid_size); }));
  }
  RtlRunFrame(0);

  auto print_group = [](const char *what, u64 bytes, const Figure &base,
                        std::initializer_list<const Figure *> ops) {
    printf("%-22s %10llu bytes\n", what, (unsigned long long)bytes);
    const double copy_us = median(base.rounds);
    printf("%-22s %10.1f us\n", base.label, copy_us);
    for (const Figure *f : ops) {
      const double us = median(f->rounds);
      printf("%-22s %10.1f us %6.1fx copy\n", f->label, us, us / copy_us);
    }
  };
  print_group("snapshot size", size, f_copy, {&f_save, &f_load});
  print_group("rollback size", rb_len, f_rb_copy, {&f_rb_save, &f_rb_load});
  print_group("mid-frame size", mid_size, f_mid_copy, {&f_mid_save, &f_mid_load});
  return 0;
}
