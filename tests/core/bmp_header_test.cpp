// The one bitmap header of frame dumps, screenshots and state dumps.
#include <gtest/gtest.h>

#include <cstring>

#include "base/bytes.h"
#include "core/bmp_header.h"

namespace {

// The expected bytes are spelled out, so the little-endian layout is checked without the get_le
// helpers that the table test below reads with.
TEST(BmpHeader, FrameDumpBytes) {
  u8 h[kBmpHeaderSize];
  bmp_header(h, 384, 224, 32, BmpRows::kTopDown);
  // 384 x 224 x 4 = 0x54000 bytes of pixels; the height is stored as -224.
  const u8 expected[38] = {'B', 'M', 0x36, 0x40, 0x05, 0x00, 0,    0, 0,    0,    54,   0,    0,
                           0,   40,  0,    0,    0,    0x80, 0x01, 0, 0,    0x20, 0xFF, 0xFF, 0xFF,
                           1,   0,   32,   0,    0,    0,    0,    0, 0x00, 0x40, 0x05, 0x00};
  // The size at offset 2 is 54 + 0x54000 = 0x54036, stored low byte first as 36 40 05 00.
  EXPECT_EQ(memcmp(h, expected, sizeof expected), 0);
  for (int i = 38; i < kBmpHeaderSize; i++) EXPECT_EQ(h[i], 0) << "byte " << i;
}

TEST(BmpHeader, EveryWriterShape) {
  static const struct {
    const char *what;
    u32 width;
    i32 height;
    u16 bits;
    BmpRows rows;
    // height_field holds the raw 32 bits: 4 rows top-down are -4, or 0xFFFFFFFC, while bottom-up
    // heights stay positive. A height of zero or less gives 0 and no pixels, leaving a file of
    // just the 54 header bytes.
    u32 file_size, height_field, image;
  } kCases[] = {
      {"frame dump", 300, 4, 32, BmpRows::kTopDown, 54 + 4800, 0xFFFFFFFCu, 4800},
      {"screenshot", 512, 448, 32, BmpRows::kBottomUp, 54 + 917504, 448, 917504},
      {"state dump", 256, 224, 24, BmpRows::kBottomUp, 54 + 172032, 224, 172032},
      // 24-bit rows of 3 pixels take 9 bytes, padded to 12.
      {"padded rows", 3, 2, 24, BmpRows::kBottomUp, 54 + 24, 2, 24},
      {"empty picture", 256, 0, 32, BmpRows::kTopDown, 54, 0, 0},
      {"negative height", 256, -5, 32, BmpRows::kTopDown, 54, 0, 0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    u8 h[kBmpHeaderSize];
    // Filled with a nonzero pattern so that a byte bmp_header fails to write cannot pass as zero.
    memset(h, 0xAA, sizeof h);
    bmp_header(h, c.width, c.height, c.bits, c.rows);
    EXPECT_EQ(h[0], 'B');
    EXPECT_EQ(h[1], 'M');
    EXPECT_EQ(get_le32(h + 2), c.file_size);
    EXPECT_EQ(get_le32(h + 6), 0u);
    // Pixels start after the 14-byte file header and the 40-byte info header.
    EXPECT_EQ(get_le32(h + 10), 54u);
    EXPECT_EQ(get_le32(h + 14), 40u);
    EXPECT_EQ(get_le32(h + 18), c.width);
    EXPECT_EQ(get_le32(h + 22), c.height_field);
    EXPECT_EQ(get_le16(h + 26), 1);
    EXPECT_EQ(get_le16(h + 28), c.bits);
    EXPECT_EQ(get_le32(h + 30), 0u);
    EXPECT_EQ(get_le32(h + 34), c.image);
    // The resolution and palette count fields stay zero.
    for (int i = 38; i < kBmpHeaderSize; i++) EXPECT_EQ(h[i], 0) << "byte " << i;
  }
}

}  // namespace
