// Pictures the program did not write: every layout of the seed files decodes
// to its known pixels, and hostile files (the JPEG with 257 Huffman codes,
// oversized headers, overrunning run lengths, cut files) are refused with a
// reason, through the decoder and through the launcher's picture loader.
#include "launcher/picture_decode.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "launcher/launcher_platform.h"
#include "tests/support/scratch_dir.h"

namespace {

const std::string kSeeds = std::string(TWK_FUZZ_CORPUS_DIR) + "/picture/";

std::vector<u8> bytes_of(const std::string &path) {
  const std::string text = read_text(path);
  return std::vector<u8>(text.begin(), text.end());
}

struct Pixel {
  u8 r, g, b, a;
  bool operator==(const Pixel &o) const { return !memcmp(this, &o, sizeof o); }
};

Pixel at(const Picture &p, int x, int y) {
  const u8 *q = p.pixels + (size_t(y) * p.width + x) * 4;
  return {q[0], q[1], q[2], q[3]};
}

// A seed file, its size and its corner pixels.
struct Seed {
  const char *file;
  int width, height;
  Pixel top_left, bottom_right;
};

// Loads the seed and checks its size and corners; the picture stays loaded
// for further checks. False (with the reason reported) when it does not load.
bool loads_as_seed(const Seed &c, Picture *p, const PictureLimits &limits = PictureLimits()) {
  std::string why;
  if (!picture_load_file((kSeeds + c.file).c_str(), p, &why, limits)) {
    ADD_FAILURE() << c.file << ": " << why;
    return false;
  }
  EXPECT_EQ(p->width, c.width);
  EXPECT_EQ(p->height, c.height);
  if (p->width == c.width && p->height == c.height) {
    EXPECT_TRUE(at(*p, 0, 0) == c.top_left);
    EXPECT_TRUE(at(*p, c.width - 1, c.height - 1) == c.bottom_right);
  }
  return true;
}

TEST(PictureDecode, SeedsDecodeToTheirPixels) {
  const Seed cases[] = {
      {"png_rgba.png", 3, 2, {255, 0, 0, 255}, {10, 20, 30, 255}},
      {"png_palette_trns.png", 2, 2, {0x11, 0x22, 0x33, 0}, {0x11, 0x22, 0x33, 0}},
      {"png_grey_interlaced.png", 5, 5, {0, 0, 0, 255}, {44, 44, 44, 255}},
      {"png_rgb16.png", 1, 1, {255, 128, 0, 255}, {255, 128, 0, 255}},
      {"jpeg_grey.jpg", 8, 8, {128, 128, 128, 255}, {128, 128, 128, 255}},
      {"tga_rle_bgra.tga", 3, 2, {255, 0, 0, 255}, {16, 32, 48, 255}},
      {"tga_colour_map.tga", 2, 2, {255, 0, 0, 255}, {255, 0, 0, 255}},
      {"tga_grey_rle.tga", 4, 1, {64, 64, 64, 255}, {192, 192, 192, 255}},
      // Stored right to left: the first pixel in the file is the rightmost.
      {"tga_rgb16.tga", 2, 1, {0, 0, 255, 255}, {255, 0, 0, 255}},
  };
  for (const Seed &c : cases) {
    SCOPED_TRACE(c.file);
    Picture p;
    if (!loads_as_seed(c, &p)) continue;
    picture_free(&p);
    EXPECT_EQ(p.pixels, nullptr);
  }
}

// A valid picture with one more Huffman table of 257 codes: the table is
// refused whole, and the launcher shows no picture rather than writing past
// the decoder's tables.
TEST(PictureDecode, AJpegWithMoreThan256HuffmanCodesIsRefused) {
  const std::string file = kSeeds + "jpeg_huffman_257_codes.jpg";
  Picture p;
  std::string why;
  EXPECT_FALSE(picture_load_file(file.c_str(), &p, &why));
  EXPECT_EQ(why, "Bogus Huffman table definition");
  EXPECT_EQ(p.pixels, nullptr);
  int w = -1, h = -1;
  EXPECT_EQ(launcher_image_load_rgba(file.c_str(), &w, &h), nullptr);
  EXPECT_EQ(w, -1);
}

void put_be32(u8 *p, u32 v) {
  for (int i = 0; i < 4; i++) p[i] = u8(v >> (24 - 8 * i));
}

// The seed with another size in its header chunk (and the chunk's CRC).
std::vector<u8> png_sized(u32 width, u32 height) {
  std::vector<u8> out = bytes_of(kSeeds + "png_rgba.png");
  put_be32(out.data() + 16, width);
  put_be32(out.data() + 20, height);
  put_be32(out.data() + 29, crc32_compute(out.data() + 12, 17));
  return out;
}

TEST(PictureDecode, HostileFilesAreRefusedWithAReason) {
  struct Case {
    const char *what;
    std::vector<u8> bytes;
    const char *reason;  // part of the refusal
  };
  std::vector<u8> tga = bytes_of(kSeeds + "tga_rle_bgra.tga");
  std::vector<u8> huge_tga = tga;
  huge_tga[12] = huge_tga[13] = huge_tga[14] = huge_tga[15] = 0xFF;  // 65535 x 65535
  std::vector<u8> tga_cut(tga.begin(), tga.end() - 3);
  std::vector<u8> tga_map = bytes_of(kSeeds + "tga_colour_map.tga");
  tga_map[18 + 6 + 1] = 7;  // an index past the two map entries
  std::vector<u8> tga_map_cut(tga_map.begin(), tga_map.begin() + 20);
  std::vector<u8> tga_raw_cut = bytes_of(kSeeds + "tga_rgb16.tga");
  tga_raw_cut.pop_back();
  std::vector<u8> jpeg = bytes_of(kSeeds + "jpeg_grey.jpg");
  std::vector<u8> jpeg_huge = jpeg;
  jpeg_huge[0x4C] = jpeg_huge[0x4E] = 0x40;  // 16384 x 16384 in the frame header
  jpeg_huge[0x4D] = jpeg_huge[0x4F] = 0x00;
  const std::vector<u8> png = bytes_of(kSeeds + "png_rgba.png");
  std::vector<u8> png_bad_crc = png;
  png_bad_crc[29] ^= 1;
  const Case cases[] = {
      {"a PNG of 100000 x 100000 pixels", png_sized(100000, 100000), "larger than allowed"},
      {"a PNG of 16384 x 16384 pixels", png_sized(16384, 16384), "larger than allowed"},
      {"a PNG that ends after its header", std::vector<u8>(png.begin(), png.begin() + 33),
       "ends early"},
      {"a PNG with a damaged header", png_bad_crc, "CRC"},
      {"a JPEG of 16384 x 16384 pixels", jpeg_huge, "larger than allowed"},
      {"a JPEG cut after its start", std::vector<u8>(jpeg.begin(), jpeg.begin() + 4), ""},
      {"a TGA of 65535 x 65535 pixels", huge_tga, "larger than allowed"},
      {"a run-length TGA that ends early", tga_cut, "ends early"},
      {"a plain TGA that ends early", tga_raw_cut, "ends early"},
      {"a TGA colour index outside its map", tga_map, "colour index"},
      {"a TGA whose colour map is cut", tga_map_cut, "ends early"},
      {"an empty file", {}, "not a PNG, JPEG or TGA"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "not a PNG, JPEG or TGA"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Picture p;
    std::string why;
    EXPECT_FALSE(picture_decode(c.bytes.data(), c.bytes.size(), &p, &why));
    EXPECT_EQ(p.pixels, nullptr);
    EXPECT_FALSE(why.empty());
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

// BMP files decode only where the caller asks for them (a shader preset's
// lookup images): every layout of the seeds to its pixels, the launcher's
// pictures refusing them; damaged ones are refused with a reason.
TEST(PictureDecode, BmpOnlyWhenAskedFor) {
  const Seed cases[] = {
      {"bmp_rgb24.bmp", 3, 2, {255, 0, 0, 255}, {10, 20, 30, 255}},
      {"bmp_palette8_topdown.bmp", 2, 2, {0x11, 0x22, 0x33, 255}, {0x11, 0x22, 0x33, 255}},
      {"bmp_core_1bit.bmp", 4, 1, {255, 255, 255, 255}, {255, 255, 255, 255}},
      {"bmp_bitfields32_alpha.bmp", 2, 1, {255, 0, 0, 0x80}, {0, 0, 255, 0x40}},
      {"bmp_rgb565.bmp", 1, 1, {0, 255, 0, 255}, {0, 255, 0, 255}},
  };
  PictureLimits with_bmp;
  with_bmp.bmp = true;
  for (const Seed &c : cases) {
    SCOPED_TRACE(c.file);
    Picture p;
    std::string why;
    EXPECT_FALSE(picture_load_file((kSeeds + c.file).c_str(), &p, &why));
    EXPECT_NE(why.find("not a PNG, JPEG or TGA"), std::string::npos) << why;
    if (!loads_as_seed(c, &p, with_bmp)) continue;
    if (!strcmp(c.file, "bmp_core_1bit.bmp")) {
      EXPECT_TRUE(at(p, 1, 0) == (Pixel{0, 0, 0, 255}));
    }
    picture_free(&p);
  }
  const std::vector<u8> rgb = bytes_of(kSeeds + "bmp_rgb24.bmp");
  std::vector<u8> huge = rgb;
  huge[18] = 0xA0, huge[19] = 0x86, huge[20] = 0x01;  // 100000 pixels wide
  std::vector<u8> rle = rgb;
  rle[30] = 1;
  std::vector<u8> no_pixels = rgb;
  no_pixels[22] = 0;
  std::vector<u8> palette = bytes_of(kSeeds + "bmp_palette8_topdown.bmp");
  palette[46] = 1;  // one colour, and pixels using a second
  std::vector<u8> odd_header = rgb;
  odd_header[14] = 64;
  const struct {
    const char *what;
    std::vector<u8> bytes;
    const char *reason;
  } hostile[] = {
      {"cut pixels", std::vector<u8>(rgb.begin(), rgb.end() - 1), "ends early"},
      {"cut header", std::vector<u8>(rgb.begin(), rgb.begin() + 30), "ends early"},
      {"100000 pixels wide", huge, "larger than allowed"},
      {"run-length compressed", rle, "compressed BMP"},
      {"no rows", no_pixels, "no pixels"},
      {"an index past the palette", palette, "outside the BMP palette"},
      {"an unknown header", odd_header, "unsupported BMP header"},
  };
  for (const auto &c : hostile) {
    SCOPED_TRACE(c.what);
    Picture p;
    std::string why;
    EXPECT_FALSE(picture_decode(c.bytes.data(), c.bytes.size(), &p, &why, with_bmp));
    EXPECT_EQ(p.pixels, nullptr);
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

// An uncompressed TGA of width x height pixels, 32 bits each, top row first:
// every pixel (0x40, 0x40, 0x40, 0x40) but the first, (1, 2, 3, 4) in RGBA.
std::string tga32(int width, int height) {
  std::string t(18 + size_t(width) * size_t(height) * 4, '\x40');
  const u8 header[18] = {
      0,  0,   2, 0, 0, 0, 0, 0, 0, 0, 0, 0, u8(width), u8(width >> 8), u8(height), u8(height >> 8),
      32, 0x28};
  memcpy(t.data(), header, sizeof header);
  const char first[4] = {3, 2, 1, 4};  // stored B, G, R, A
  memcpy(t.data() + 18, first, 4);
  return t;
}

// The largest picture the pixel limit admits is read, even uncompressed
// (4096 x 4096 pixels of 32 bits: 64 MiB).
TEST(PictureDecode, TheLargestPictureIsRead) {
  ScratchDir dir("pictures");
  const std::string path = dir.file("big.tga");
  write_text(path, tga32(4096, 4096));
  Picture p;
  std::string why;
  ASSERT_TRUE(picture_load_file(path.c_str(), &p, &why)) << why;
  EXPECT_EQ(p.width, 4096);
  EXPECT_EQ(p.height, 4096);
  EXPECT_EQ(at(p, 0, 0), (Pixel{1, 2, 3, 4}));
  EXPECT_EQ(at(p, 4095, 4095), (Pixel{0x40, 0x40, 0x40, 0x40}));
  picture_free(&p);
}

// A texture's side is limited by the GPU alone: a picture longer than 16,384
// pixels is read where the GPU takes it.
TEST(PictureDecode, ATexturesSideIsTheGpusToLimit) {
  ScratchDir dir("pictures");
  const std::string path = dir.file("wide.tga");
  write_text(path, tga32(20000, 2));
  const struct {
    int gpu;
    bool read;
  } cases[] = {{32768, true}, {20000, true}, {19999, false}, {0, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.gpu);
    const PictureLimits limits = launcher_texture_limits(c.gpu, PictureLimits().max_pixels);
    Picture p;
    std::string why;
    EXPECT_EQ(picture_load_file(path.c_str(), &p, &why, limits), c.read) << why;
    picture_free(&p);
  }
  EXPECT_EQ(launcher_texture_limits(8192, 1000).max_pixels, 1000u);
  EXPECT_EQ(launcher_texture_limits(8192, u64(1) << 40).max_pixels, PictureLimits().max_pixels);
}

TEST(PictureDecode, OnlyRegularFilesOfAtMost160MiBAreRead) {
  ScratchDir dir("pictures");
  const std::string big = dir.file("big.png");
  write_text(big, read_text(kSeeds + "png_rgba.png"));
  ASSERT_EQ(truncate(big.c_str(), off_t(PICTURE_MAX_FILE_BYTES) + 1), 0);
  Picture p;
  std::string why;
  EXPECT_FALSE(picture_load_file(big.c_str(), &p, &why));
  EXPECT_EQ(why, "the file is larger than 160 MiB");
  EXPECT_FALSE(picture_load_file(dir.path().c_str(), &p, &why));
  EXPECT_EQ(why, "not a regular file");
  const std::string fifo = dir.file("cover.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(picture_load_file(fifo.c_str(), &p, &why));  // returns at once
  EXPECT_EQ(why, "not a regular file");
  // A smaller limit of the caller holds too.
  PictureLimits small;
  small.max_side = 2;
  EXPECT_FALSE(picture_load_file((kSeeds + "png_rgba.png").c_str(), &p, &why, small));
  EXPECT_NE(why.find("3 x 2 pixels"), std::string::npos) << why;
}

}  // namespace
