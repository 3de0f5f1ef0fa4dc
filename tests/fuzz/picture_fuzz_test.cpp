// Replays the picture fuzz targets on their seeds and on damaged copies, so
// the targets build and stay sound in every build (the fuzzers need clang).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fuzz/picture_fuzz_target.h"
#include "tests/support/scratch_dir.h"

namespace {

std::vector<u8> read_all(const std::string &path) {
  const std::string text = read_text(path);
  return std::vector<u8>(text.begin(), text.end());
}

// Flipped bytes, cuts and repeated stretches at positions a small generator
// picks, a few of each.
std::vector<std::vector<u8>> damaged(const std::vector<u8> &seed) {
  std::vector<std::vector<u8>> out;
  u32 x = 2463534242u;
  auto next = [&] {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
  };
  for (int i = 0; i < 80 && seed.size() > 1; i++) {
    std::vector<u8> d = seed;
    const size_t at = 1 + next() % (d.size() - 1);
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
        d[at] = 0xFF;
        d[at / 2] = 0x00;
        break;
    }
    out.push_back(d);
  }
  return out;
}

TEST(PictureFuzzTargets, SeedsAndDamagedCopiesAreSurvived) {
  int decoded = 0, seeds = 0;
  for (const auto &e : std::filesystem::directory_iterator(TWK_FUZZ_CORPUS_DIR "/picture")) {
    const std::vector<u8> seed = read_all(e.path().string());
    seeds++;
    decoded += twk_picture_fuzz_one(seed.data(), seed.size());
    for (const std::vector<u8> &d : damaged(seed)) twk_picture_fuzz_one(d.data(), d.size());
  }
  EXPECT_EQ(seeds, 15);
  EXPECT_EQ(decoded, 14);  // all but the JPEG with 257 Huffman codes
}

TEST(PictureFuzzTargets, ThumbnailSeedsAndDamagedCopiesAreSurvived) {
  const ScratchDir dir("thumb_seeds");
  ASSERT_TRUE(twk_thumbnail_fuzz_write_seeds(dir.path()));
  int accepted = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir.path())) {
    const std::vector<u8> seed = read_all(e.path().string());
    accepted += twk_thumbnail_fuzz_one(seed.data(), seed.size());
    for (const std::vector<u8> &d : damaged(seed)) twk_thumbnail_fuzz_one(d.data(), d.size());
  }
  EXPECT_EQ(accepted, 2);  // the one with the wrong size is refused
}

}  // namespace
