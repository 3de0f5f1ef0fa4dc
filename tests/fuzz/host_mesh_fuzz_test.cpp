// Replays the mesh fuzz target on its seeds and on damaged copies of them,
// so the target builds and stays sound in every build.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <string>
#include <vector>

#include "tests/fuzz/host_mesh_fuzz_target.h"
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

TEST(MeshFuzzTarget, SeedsLoadAndDamagedCopiesAreSurvived) {
  const ScratchDir scratch("mesh_seeds");
  const std::string dir = scratch.path();
  ASSERT_TRUE(twk_mesh_fuzz_write_seeds(dir));
  int loads = 0, tries = 0;
  for (int n = 0; n < twk_mesh_fuzz_seed_count(); n++) {
    const std::string path = dir + "/seed-" + std::to_string(n) + ".mesh";
    const std::vector<u8> seed = read_all(path);
    ASSERT_GE(seed.size(), 260u);
    EXPECT_EQ(twk_mesh_fuzz_one(seed.data(), seed.size()), 1) << n;
    u32 x = 2024u + u32(n);
    for (int i = 0; i < 2000; i++) {
      std::vector<u8> b = seed;
      // One to four byte changes; half of them land in the header.
      const int flips = 1 + (i & 3);
      for (int k = 0; k < flips; k++) {
        x = x * 1103515245u + 12345u;
        const size_t at = (x & 0x10000) ? (x >> 4) % 84 : (x >> 4) % b.size();
        b[at] = (x & 0x100) ? u8(x >> 24) : u8(b[at] ^ (1u << ((x >> 9) & 7)));
      }
      loads += twk_mesh_fuzz_one(b.data(), b.size());
      tries++;
      b.resize(size_t((x >> 8) % seed.size()));
      EXPECT_EQ(twk_mesh_fuzz_one(b.data(), b.size()), 0) << "cut at " << b.size();
    }
    remove(path.c_str());
  }
  rmdir(dir.c_str());
  // Changes in vertex data, colours and names still load and draw.
  EXPECT_GT(loads, 0);
  EXPECT_LT(loads, tries);
}

}  // namespace
