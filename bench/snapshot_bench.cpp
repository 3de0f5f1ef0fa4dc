// Snapshot speed: a save to memory and a load from memory of the game's full
// snapshot (machine body, execution state, raster recording, tail records,
// identity envelope) and of the rollback form, on a machine that has run a
// few frames of a synthetic ROM, and of a snapshot taken with a frame stopped
// part-way. Prints microseconds per operation and sizes.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_quiet.h"
#include "core/common_rtl.h"
#include "core/snapshot.h"
#include "game/game_rtl.h"
#include "tests/support/rom_builder.h"
#include "core/headless_machine.h"

namespace {

template <typename Fn>
double micros_per(int n, Fn &&fn) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; i++) fn();
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(t1 - t0).count() / n;
}

}  // namespace

int main() {
  bench_quiet_breadcrumbs();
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

  const int n = 300;
  const u64 size = RtlSaveSnapshotToMemory(nullptr, 0);
  std::vector<u8> snap(size);
  if (RtlSaveSnapshotToMemory(snap.data(), size) != size ||
      !RtlLoadSnapshotFromMemory(snap.data(), size)) {
    fprintf(stderr, "bench_snapshot: round trip failed: %s\n", RtlSnapshotLastError());
    return 1;
  }
  const double save_us = micros_per(n, [&] { RtlSaveSnapshotToMemory(snap.data(), size); });
  const double load_us = micros_per(n, [&] { RtlLoadSnapshotFromMemory(snap.data(), size); });

  std::vector<u8> rb(RtlRollbackSnapshotBound());
  u64 rb_len = 0;
  const double rb_save_us =
      micros_per(n, [&] { rb_len = RtlRollbackSaveToMemory(rb.data(), rb.size()); });
  if (!RtlRollbackLoadFromMemory(rb.data(), rb_len)) {
    fprintf(stderr, "bench_snapshot: rollback round trip failed\n");
    return 1;
  }
  const double rb_load_us = micros_per(n, [&] { RtlRollbackLoadFromMemory(rb.data(), rb_len); });

  // A snapshot of a frame stopped part-way (adds the field's palette stores).
  RtlSetFrameStop(headless_master_clock() + 150000);
  RtlRunFrame(0);
  if (!RtlFrameOpen()) {
    fprintf(stderr, "bench_snapshot: the frame did not stop\n");
    return 1;
  }
  const u64 mid_size = RtlSaveSnapshotToMemory(nullptr, 0);
  std::vector<u8> mid(mid_size);
  const double mid_save_us = micros_per(n, [&] { RtlSaveSnapshotToMemory(mid.data(), mid_size); });
  const double mid_load_us =
      micros_per(n, [&] { RtlLoadSnapshotFromMemory(mid.data(), mid_size); });
  RtlRunFrame(0);

  printf("snapshot size          %10llu bytes (8 KiB cartridge RAM, identity envelope)\n",
         (unsigned long long)size);
  printf("save to memory         %10.1f us\n", save_us);
  printf("load from memory       %10.1f us\n", load_us);
  printf("rollback size          %10llu bytes\n", (unsigned long long)rb_len);
  printf("rollback save          %10.1f us\n", rb_save_us);
  printf("rollback load          %10.1f us\n", rb_load_us);
  printf("mid-frame size         %10llu bytes\n", (unsigned long long)mid_size);
  printf("mid-frame save         %10.1f us\n", mid_save_us);
  printf("mid-frame load         %10.1f us\n", mid_load_us);
  return 0;
}
