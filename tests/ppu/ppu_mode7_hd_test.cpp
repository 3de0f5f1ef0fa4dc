// High-resolution mode-7 surface: replication rules, the supersampled plane
// against an independent computation (a rotated checkerboard), colour math
// per sample; and the raster recorder's debug dump layout.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ppu/ppu_raster.h"
#include "ppu_fixture.h"

namespace {

struct HdSurface {
  u32 scale, width;
  std::vector<u32> px;
  HdSurface(u32 n, u32 w = 256) : scale(n), width(w), px((size_t)w * n * 224 * n, 0xCDCDCDCD) {}
  bool bind(Ppu *ppu) {
    return PpuBindMode7HdSurface(ppu, px.data(), px.size() * 4, (u64)width * scale * 4, width, 224,
                                 scale);
  }
  // HD pixel (column X, row Y) of the surface.
  u32 at(u32 X, u32 Y) const { return px[(size_t)Y * width * scale + X]; }
};

// Mode 7 scene: a checkerboard of 8 x 8 texel squares (tile 1 colour 1,
// tile 2 colour 2) over the whole 1,024 x 1,024 plane.
void checkerboard(Ppu *ppu) {
  for (int i = 0; i < 64; i++) {
    ppu->vram[64 + i] = (u16)(1 << 8 | (ppu->vram[64 + i] & 0xFF));
    ppu->vram[128 + i] = (u16)(2 << 8 | (ppu->vram[128 + i] & 0xFF));
  }
  for (int ty = 0; ty < 128; ty++)
    for (int tx = 0; tx < 128; tx++) {
      u16 &w = ppu->vram[ty * 128 + tx];
      w = (u16)((w & 0xFF00) | (((tx ^ ty) & 1) ? 2 : 1));
    }
  ppu->cgram[0] = 0;
  ppu->cgram[1] = bgr(31, 31, 31);
  ppu->cgram[2] = bgr(31, 0, 0);
  ppu->bgmode = 7;
  ppu->tm = 0x01;
  ppu->inidisp = 0x0F;
}

void rotate(Ppu *ppu, double degrees, double zoom, int cx, int cy, int hofs, int vofs) {
  const double r = degrees * M_PI / 180;
  ppu->m7a = (i16)std::lround(256 * std::cos(r) * zoom);
  ppu->m7b = (i16)std::lround(256 * std::sin(r) * zoom);
  ppu->m7c = (i16)std::lround(-256 * std::sin(r) * zoom);
  ppu->m7d = (i16)std::lround(256 * std::cos(r) * zoom);
  ppu->m7x = (u16)cx;
  ppu->m7y = (u16)cy;
  ppu->m7hofs = (u16)hofs;
  ppu->m7vofs = (u16)vofs;
}

// Independent plane sampling: the plane point of HD sample (x + j/n, row s
// of line l) in double precision, the checkerboard colour there, and the
// distance to the nearest texel edge (0 .. 0.5).
struct Expect {
  u32 color;
  double edge;
};
Expect expected_checker(const Ppu *ppu, int line, int x, u32 j, u32 s, u32 n) {
  auto sx13 = [](int v) { return (v & 0x1000) ? v - 0x2000 : v & 0x1FFF; };
  // Offsets are 10-bit with the sign of bit 13 (the registers' clipping).
  auto c10 = [](int v) { return (v & 0x2000) ? (v | ~0x3FF) : (v & 0x3FF); };
  const int x0 = sx13(ppu->m7x), y0 = sx13(ppu->m7y);
  const int h = c10(sx13(ppu->m7hofs) - x0), w = c10(sx13(ppu->m7vofs) - y0);
  const double a = ppu->m7a / 256.0, b = ppu->m7b / 256.0, c = ppu->m7c / 256.0,
               d = ppu->m7d / 256.0;
  const double t = x + double(j) / n, u = line + double(s) / n;
  const double px = x0 + h * a + (w + u) * b + t * a;
  const double py = y0 + h * c + (w + u) * d + t * c;
  const double fx = px - std::floor(px), fy = py - std::floor(py);
  const double edge = std::min({fx, 1 - fx, fy, 1 - fy});
  const long tx = (long)std::floor(px) & 1023, ty = (long)std::floor(py) & 1023;
  const bool second = ((tx >> 3) ^ (ty >> 3)) & 1;
  return {second ? rgb_out(bgr(31, 0, 0)) : rgb_out(bgr(31, 31, 31)), edge};
}

TEST(PpuMode7Hd, BindingRules) {
  PpuPtr p = make_ppu();
  std::vector<u32> buf(800 * 4 * 240 * 4);
  const u64 size = buf.size() * 4;
  EXPECT_FALSE(PpuBindMode7HdSurface(nullptr, buf.data(), size, 1024, 256, 224, 1));
  EXPECT_TRUE(PpuBindMode7HdSurface(p.get(), buf.data(), size, 256 * 2 * 4, 256, 224, 2));
  EXPECT_FALSE(PpuBindMode7HdSurface(p.get(), buf.data(), size, 256 * 2 * 4 - 4, 256, 224, 2));
  EXPECT_FALSE(PpuBindMode7HdSurface(p.get(), buf.data(), size, 4096, 257, 224, 2));
  EXPECT_FALSE(PpuBindMode7HdSurface(p.get(), buf.data(), size, 4096, 256, 224, 5));
  EXPECT_FALSE(PpuBindMode7HdSurface(p.get(), buf.data(), 4096 * 224, 4096, 256, 224, 2));
  EXPECT_TRUE(PpuBindMode7HdSurface(p.get(), nullptr, 0, 0, 0, 0, 0));
  EXPECT_EQ(p->m7hd_scale, 0u);
}

// Scale 1, and any line that is not plain mode 7, copy the output row.
TEST(PpuMode7Hd, ReplicatesTheOutputRow) {
  struct Case {
    const char *what;
    u32 scale;
    int mode;
    u8 inidisp, setini, cgwsel, mosaic;
  };
  const Case cases[] = {
      {"scale 1", 1, 7, 0x0F, 0, 0, 0},       {"mode 1", 3, 1, 0x0F, 0, 0, 0},
      {"forced blank", 2, 7, 0x8F, 0, 0, 0},  {"EXTBG", 2, 7, 0x0F, 0x40, 0, 0},
      {"direct colour", 4, 7, 0x0F, 0, 1, 0}, {"mosaic", 2, 7, 0x0F, 0, 0, 0x31},
  };
  for (const Case &c : cases) {
    Scene sc;
    fill_random_scene(sc.ppu, 7, c.mode);
    sc.ppu->inidisp = c.inidisp;
    sc.ppu->setini = c.setini;
    sc.ppu->cgwsel = c.cgwsel;
    sc.ppu->mosaic = c.mosaic;
    HdSurface hd(c.scale);
    ASSERT_TRUE(hd.bind(sc.ppu));
    sc.render();
    int mismatches = 0;
    for (int line = 1; line <= 224; line++)
      for (int x = 0; x < 256; x++)
        for (u32 s = 0; s < c.scale; s++)
          for (u32 j = 0; j < c.scale; j++)
            mismatches += hd.at(x * c.scale + j, (line - 1) * c.scale + s) != sc.pixel(x, line);
    EXPECT_EQ(mismatches, 0) << c.what;
  }
}

TEST(PpuMode7Hd, IdentityMatrixFillsTwoByTwoBlocks) {
  Scene sc;
  checkerboard(sc.ppu);
  rotate(sc.ppu, 0, 1, 0, 0, 0, 0);
  // Texel (x, l) of the plane: put colour x & 1 ? 2 : 1 on a tile so that
  // every texel differs from its right neighbour.
  u8 stripes[64];
  for (int i = 0; i < 64; i++) stripes[i] = (i & 1) ? 2 : 1;
  for (int i = 0; i < 64; i++) sc.ppu->vram[64 + i] = (u16)(stripes[i] << 8);
  for (int i = 0; i < 128 * 128; i++) sc.ppu->vram[i] = (u16)((sc.ppu->vram[i] & 0xFF00) | 1);
  HdSurface hd(2);
  ASSERT_TRUE(hd.bind(sc.ppu));
  sc.render();
  for (int line : {1, 50, 224})
    for (int x : {0, 1, 100, 255}) {
      const u32 want = rgb_out(x & 1 ? bgr(31, 0, 0) : bgr(31, 31, 31));
      for (u32 s = 0; s < 2; s++)
        for (u32 j = 0; j < 2; j++)
          EXPECT_EQ(hd.at(x * 2 + j, (line - 1) * 2 + s), want) << x << "," << line;
    }
}

// The rotated checkerboard at scales 2-4 equals the independent sampling,
// except where a sample lies within rounding distance of a texel edge.
TEST(PpuMode7Hd, RotatedCheckerboardMatchesIndependentSampling) {
  for (u32 n = 2; n <= 4; n++) {
    Scene sc;
    checkerboard(sc.ppu);
    rotate(sc.ppu, 33, 0.8, 128, 100, 40, -30);
    HdSurface hd(n);
    ASSERT_TRUE(hd.bind(sc.ppu));
    sc.render();
    int compared = 0, mismatches = 0;
    for (int line = 1; line <= 224; line += 3)
      for (int x = 0; x < 256; x++)
        for (u32 s = 0; s < n; s++)
          for (u32 j = 0; j < n; j++) {
            const Expect e = expected_checker(sc.ppu, line, x, j, s, n);
            if (e.edge < 1e-6) continue;
            compared++;
            mismatches += hd.at(x * n + j, (line - 1) * n + s) != e.color;
          }
    EXPECT_EQ(mismatches, 0) << "scale " << n;
    EXPECT_GT(compared, 30000);
    // The supersampled surface differs from a blown-up native picture: the
    // sub-pixel samples find the square edges between native columns.
    int finer = 0;
    for (int line = 1; line <= 224; line++)
      for (int x = 0; x < 256; x++)
        finer += hd.at(x * n + n - 1, (line - 1) * n + n - 1) != sc.pixel(x, line);
    EXPECT_GT(finer, 100) << "scale " << n;
  }
}

// Sprites, windows and colour math apply per sample as in the line job: with
// an identity plane at scale 2 every 2 x 2 block equals the native pixel.
TEST(PpuMode7Hd, CompositionMatchesTheLineJobOnAnUnrotatedPlane) {
  Scene sc(16);
  fill_random_scene(sc.ppu, 99, 7);
  rotate(sc.ppu, 0, 1, 0, 0, 0, 0);
  sc.ppu->tm = 0x11;
  sc.ppu->ts = 0x01;
  sc.ppu->cgwsel = 0x02;   // add the sub screen
  sc.ppu->cgadsub = 0x51;  // BG1 and OBJ math, half
  sc.ppu->wh[0] = 40;      // colour window 1 over columns 40-90
  sc.ppu->wh[1] = 90;
  sc.ppu->wobjsel = 0x20;  // colour window uses window 1
  sc.ppu->cgwsel |= 0x10;  // math inside the colour window only
  HdSurface hd(2, 256 + 32);
  ASSERT_TRUE(hd.bind(sc.ppu));
  sc.render();
  int mismatches = 0;
  for (int line = 1; line <= 224; line++)
    for (int x = -16; x < 256 + 16; x++)
      for (u32 s = 0; s < 2; s++)
        for (u32 j = 0; j < 2; j++)
          mismatches += hd.at((x + 16) * 2 + j, (line - 1) * 2 + s) != sc.pixel(x, line);
  EXPECT_EQ(mismatches, 0);
}

TEST(PpuMode7Hd, UnboundOutputOrWrongWidthClearsTheRows) {
  Scene sc;
  checkerboard(sc.ppu);
  HdSurface hd(2, 288);  // width for 16-column margins, frame has none
  ASSERT_TRUE(hd.bind(sc.ppu));
  sc.render();
  for (u32 X : {0u, 100u, 575u}) EXPECT_EQ(hd.at(X, 10), 0u);
}

// --- raster recorder debug dump ---------------------------------------------------

TEST(RasterDebugDump, JsonLayout) {
  PpuPtr holder = make_ppu();
  Ppu *ppu = holder.get();
  ppu_rasterReset();
  g_ppu = ppu;
  ppu->inidisp = 0x8F;
  ppu->tm = 0x13;
  ppu->bg_hofs[0] = 0x123;
  ppu->bg_vofs[0] = 0x45;
  ppu_rasterBegin(ppu);
  ppu_rasterRecord(0x2100, 230, 0x0F);  // rotated line 5
  ppu_rasterRecord(0x2105, 0, 0x01);    // rotated line 37
  ppu_rasterRecord(0x2131, 224, 0x42);
  std::vector<char> buf(65536);
  const i32 n = ppu_rasterDebugDump(buf.data(), (i32)buf.size());
  ASSERT_GT(n, 0);
  EXPECT_EQ((size_t)n, strlen(buf.data()));
  const nlohmann::json j = nlohmann::json::parse(std::string(buf.data(), (size_t)n));
  EXPECT_EQ(j["armed"], 1);
  EXPECT_EQ(j["have_completed"], 0);
  const auto &rec = j["recording"];
  EXPECT_EQ(rec["count"], 3);
  EXPECT_EQ(rec["dropped"], 0);
  EXPECT_EQ(rec["base"]["inidisp"], "0x8F");
  EXPECT_EQ(rec["base"]["tm"], "0x13");
  EXPECT_EQ(rec["base"]["bg1h"], 0x123);
  EXPECT_EQ(rec["base"]["bg1v"], 0x45);
  ASSERT_EQ(rec["entries"].size(), 3u);
  EXPECT_EQ(rec["entries"][0]["l"], 230);
  EXPECT_EQ(rec["entries"][0]["r"], "0x2100");
  EXPECT_EQ(rec["entries"][0]["v"], "0x0F");
  EXPECT_EQ(rec["entries"][1]["l"], 0);
  EXPECT_EQ(rec["entries"][2]["l"], 224);
  EXPECT_TRUE(j.contains("completed"));
  // The member order is the documented one.
  const std::string text(buf.data(), (size_t)n);
  EXPECT_EQ(text.rfind("{\"armed\":1,\"have_completed\":0,\"completed\":{\"count\":", 0), 0u);
  EXPECT_NE(text.find("\"base\":{\"inidisp\":\"0x8F\",\"tm\":\"0x13\",\"tmw\":\"0x00\","
                      "\"cgadsub\":\"0x00\",\"bg1h\":291,\"bg1v\":69},\"entries\":[{\"l\":230,"),
            std::string::npos);

  // Small buffers: never past the end, always terminated.
  for (i32 size : {1, 40, 263, 300, 400, 700}) {
    std::vector<char> small((size_t)size + 16, 'Z');
    const i32 k = ppu_rasterDebugDump(small.data(), size);
    EXPECT_LT(k, size) << size;
    EXPECT_EQ(small[(size_t)k], 0) << size;
    EXPECT_EQ(small[(size_t)size], 'Z') << size;
  }
  // Many entries: the list stops 64 bytes before the end and stays valid JSON.
  for (int i = 0; i < 2000; i++) ppu_rasterRecord(0x2126, (u16)(i % 224), (u8)i);
  std::vector<char> mid(8192);
  const i32 k = ppu_rasterDebugDump(mid.data(), (i32)mid.size());
  EXPECT_LT(k, 8192);
  nlohmann::json parsed;
  EXPECT_NO_THROW(parsed = nlohmann::json::parse(std::string(mid.data(), (size_t)k)));
  ppu_rasterReset();
  g_ppu = nullptr;
}

}  // namespace
