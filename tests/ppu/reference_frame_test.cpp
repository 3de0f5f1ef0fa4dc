// The reference-frame comparison helper, checked against the reference PNGs
// themselves (whole-frame comparisons need the frame driver).
#include <gtest/gtest.h>

#include "reference_frame.h"

namespace {

const std::string kFrame =
    std::string(TWK_TESTDATA_DIR) + "/reference-frames/ppu/peterlemon/RotZoom/frame_000300.png";

TEST(ReferenceFrame, IdenticalBufferMatchesEveryPixel) {
  std::vector<u32> px;
  int w = 0, h = 0;
  std::string err;
  ASSERT_TRUE(reference_load_png(kFrame, &px, &w, &h, &err)) << err;
  ASSERT_EQ(w, 256);
  ASSERT_EQ(h, 224);
  ReferenceComparison c = reference_compare(px.data(), (u32)w * 4, w, h, kFrame);
  ASSERT_TRUE(c.loaded) << c.error;
  EXPECT_EQ(c.equal, c.total);
  EXPECT_EQ(c.total, 256u * 224u);
}

TEST(ReferenceFrame, ReportsShareAndFirstDifferences) {
  std::vector<u32> px;
  int w = 0, h = 0;
  std::string err;
  ASSERT_TRUE(reference_load_png(kFrame, &px, &w, &h, &err)) << err;
  px[5 * w + 7] ^= 0x080000;  // red differs in its top five bits
  px[9 * w + 1] ^= 0x000004;  // blue differs below them: still equal
  ReferenceComparison c = reference_compare(px.data(), (u32)w * 4, w, h, kFrame);
  EXPECT_EQ(c.total - c.equal, 1u);
  ASSERT_EQ(c.first.size(), 1u);
  EXPECT_EQ(c.first[0].x, 7);
  EXPECT_EQ(c.first[0].y, 5);
  // At a lower brightness one 5-bit step is tolerated.
  ReferenceComparison dim = reference_compare(px.data(), (u32)w * 4, w, h, kFrame, 8);
  EXPECT_EQ(dim.equal, dim.total);
}

TEST(ReferenceFrame, MissingFileIsAnErrorNotACrash) {
  u32 px[4] = {};
  ReferenceComparison c = reference_compare(px, 8, 2, 2, "/nonexistent/frame.png");
  EXPECT_FALSE(c.loaded);
  EXPECT_FALSE(c.error.empty());
  ReferenceComparison s = reference_compare(px, 8, 2, 2, kFrame);  // wrong size
  EXPECT_FALSE(s.loaded);
  EXPECT_NE(s.error.find("size mismatch"), std::string::npos);
}

}  // namespace
