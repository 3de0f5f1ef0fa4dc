// Replays the launcher's fuzz targets on their seeds and on damaged copies,
// so the targets build and stay sound in every build (the fuzzers need clang).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_util.h"
#include "tests/fuzz/launcher_fuzz_target.h"
#include "tests/support/scratch_dir.h"

namespace {

std::vector<u8> read_all(const std::string &path) {
  std::string text;
  if (!lm_read_text(path.c_str(), &text)) return {};
  return std::vector<u8>(text.begin(), text.end());
}

// Flips, cuts and duplicated pieces at positions a small generator picks.
std::vector<std::vector<u8>> damaged(const std::vector<u8> &seed) {
  std::vector<std::vector<u8>> out;
  u32 x = 2463534242u;
  auto next = [&] {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
  };
  for (int i = 0; i < 60 && seed.size() > 1; i++) {
    std::vector<u8> d = seed;
    size_t at = 1 + next() % (d.size() - 1);
    switch (i % 4) {
      case 0:
        d[at] ^= u8(1 + next() % 255);
        break;
      case 1:
        d.resize(at);
        break;
      case 2:
        d.insert(d.begin() + long(at), d.begin() + 1, d.begin() + long(at));
        break;
      case 3:
        d[at] = u8(next());
        d.push_back(u8(next()));
        break;
    }
    out.push_back(d);
  }
  return out;
}

TEST(LauncherFuzzTargets, SeedsAndDamagedCopiesAreSurvived) {
  const ScratchDir dir("launcher_seeds");
  ASSERT_TRUE(twk_launcher_fuzz_write_seeds(dir.path()));
  int readers = 0, applied = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
    std::string name = entry.path().filename().string();
    std::vector<u8> seed = read_all(entry.path().string());
    ASSERT_FALSE(seed.empty()) << name;
    bool binds = name.rfind("binds-", 0) == 0;
    if (binds) {
      readers |= 1 << twk_binds_fuzz_one(seed.data(), seed.size());
    } else {
      applied += twk_patch_fuzz_one(seed.data(), seed.size());
    }
    for (const std::vector<u8> &d : damaged(seed)) {
      if (binds)
        twk_binds_fuzz_one(d.data(), d.size());
      else
        twk_patch_fuzz_one(d.data(), d.size());
    }
  }
  EXPECT_EQ(readers, (1 << kTwkBindsFuzzReaders) - 1);  // every reader has a seed
  EXPECT_EQ(applied, 3);                                // the patch seeds are valid
}

}  // namespace
