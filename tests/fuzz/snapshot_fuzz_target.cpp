/*
 * Feeds arbitrary bytes to the snapshot loader of a small synthetic machine. A one-time set-up
 * boots the machine and keeps a baseline snapshot in memory; each input that loads runs one frame
 * and is then undone by reloading that baseline. The seed writer uses the same machine, and the
 * plain hook table is registered again after each use of another.
 */
#include "tests/fuzz/snapshot_fuzz_target.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/common_rtl.h"
#include "core/game_info.h"
#include "core/snapshot.h"
#include "game/game_rtl.h"
#include "tests/support/rom_builder.h"
#include "core/headless_machine.h"

namespace {

RtlGameInfo s_plain;  // the game's hooks without the identity envelope
std::vector<u8> s_baseline;
bool s_ready = false;

// Only bit 0 counts: selectors 0 and 2 give the plain table, 1 and 3 the game's own.
const RtlGameInfo *info_for(u8 selector) {
  return (selector & 1) ? &kGameInfo : &s_plain;
}

// The first call, without a buffer, asks for the size; a second call that reports another size
// yields an empty vector, which callers treat as failure.
std::vector<u8> save_now() {
  std::vector<u8> out(RtlSaveSnapshotToMemory(nullptr, 0));
  if (out.empty() || RtlSaveSnapshotToMemory(out.data(), out.size()) != out.size()) out.clear();
  return out;
}

}  // namespace

void twk_snapshot_fuzz_init() {
  if (s_ready) return;
  RomBuilder b(RomMap::LoRom, 0x8000);
  b.reset_vector(0x8100).chipset(0x02).ram_size(1);
  // CLC; XCE; REP #$30; LDA #$1234; STA $0200; loop: INC $0202; BRA loop
  b.bytes(0x008100, {0x18, 0xFB, 0xC2, 0x30, 0xA9, 0x34, 0x12, 0x8D, 0x00, 0x02, 0xEE, 0x02, 0x02,
                     0x80, 0xFB});
  std::string error;
  if (!headless_machine_load(b.build(), &error)) {
    fprintf(stderr, "snapshot fuzz: %s\n", error.c_str());
    abort();
  }
  s_plain = kGameInfo;
  s_plain.snapshot_identity = nullptr;
  RtlRegisterGame(&s_plain);
  GameSessionReset();
  for (int i = 0; i < 3; i++) RtlRunFrame(0);
  s_baseline = save_now();
  if (s_baseline.empty()) abort();
  s_ready = true;
}

int twk_snapshot_fuzz_one(const u8 *data, size_t size) {
  twk_snapshot_fuzz_init();
  if (size < 1) return 0;
  RtlRegisterGame(info_for(data[0]));
  const bool loaded = RtlLoadSnapshotFromMemory(data + 1, size - 1);
  // The baseline was saved under the plain table, so that table must be back before the reload
  // below.
  RtlRegisterGame(&s_plain);
  if (loaded) {
    RtlRunFrame(0);
    if (!RtlLoadSnapshotFromMemory(s_baseline.data(), s_baseline.size())) abort();
  }
  return loaded ? 1 : 0;
}

bool twk_snapshot_fuzz_write_seeds(const std::string &dir) {
  twk_snapshot_fuzz_init();
  bool ok = true;
  // Selector 2: a plain snapshot of a frame stopped part-way.
  for (u8 selector : {u8(0), u8(1), u8(2)}) {
    RtlRegisterGame(info_for(selector));
    if (selector == 2) {
      RtlSetFrameStop(headless_master_clock() + 100000);
      RtlRunFrame(0);
    }
    // Selectors 0 and 1 need a closed frame and 2 an open one; a mismatch gives an empty snapshot
    // and ends in false.
    std::vector<u8> snap = RtlFrameOpen() == (selector == 2) ? save_now() : std::vector<u8>();
    RtlRegisterGame(&s_plain);
    if (selector == 2 && !RtlLoadSnapshotFromMemory(s_baseline.data(), s_baseline.size()))
      return false;
    if (snap.empty()) return false;
    snap.insert(snap.begin(), selector);
    const std::string path = dir + "/seed-" + std::to_string(selector) + ".snap";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    // The write stands before ok so that it runs even after an earlier failure.
    ok = fwrite(snap.data(), 1, snap.size(), f) == snap.size() && ok;
    ok = fclose(f) == 0 && ok;
  }
  return ok;
}
