// Replays the fuzz target on its seeds and on damaged copies of them, so the
// target builds and stays sound in every build (the fuzzer itself needs clang).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/snapshot.h"
#include "tests/fuzz/snapshot_fuzz_target.h"
#include "tests/support/scratch_dir.h"

namespace {

std::vector<u8> read_all(const std::string &path) {
  std::vector<u8> out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return out;
  u8 buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

TEST(SnapshotFuzzTarget, SeedsLoadAndDamagedCopiesAreSurvived) {
  const ScratchDir scratch("fuzz_seeds");
  const std::string dir = scratch.path();
  ASSERT_TRUE(twk_snapshot_fuzz_write_seeds(dir));
  int loads = 0;
  // Selectors 0 and 1: frame-boundary snapshots without and with the
  // envelope; 2: a snapshot of a frame stopped part-way.
  for (int selector = 0; selector < 3; selector++) {
    const std::vector<u8> seed = read_all(dir + "/seed-" + std::to_string(selector) + ".snap");
    ASSERT_GT(seed.size(), 300000u);
    EXPECT_EQ(twk_snapshot_fuzz_one(seed.data(), seed.size()), 1) << selector;
    // Deterministic damage: byte flips spread over the body and tail, and cuts.
    u32 x = 12345;
    for (int i = 0; i < 200; i++) {
      std::vector<u8> b = seed;
      x = x * 1103515245u + 12345u;
      const size_t at = 1 + (x >> 4) % (b.size() - 1);
      b[at] ^= u8(1 + (x & 0x7F));
      loads += twk_snapshot_fuzz_one(b.data(), b.size());
      b.resize(1 + (x >> 8) % (seed.size() - 1));
      EXPECT_EQ(twk_snapshot_fuzz_one(b.data(), b.size()), 0) << "cut at " << b.size();
    }
  }
  // Flips in the envelope's protected bytes never load; flips in a plain
  // snapshot's work RAM do, so some damaged copies load and run a frame.
  EXPECT_GT(loads, 0);
  for (int selector = 0; selector < 3; selector++)
    remove((dir + "/seed-" + std::to_string(selector) + ".snap").c_str());
  rmdir(dir.c_str());
}

}  // namespace
