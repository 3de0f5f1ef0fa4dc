// Display colour tables: names, switching, and the table's entries against a
// computation that takes the sRGB matrix from its published constants.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "ppu/color_lut.h"
#include "tests/support/env_guard.h"

namespace {

// Pixel whose top five bits per channel are (r, g, b), low bits set to show
// that they are ignored, alpha 0x5A.
u32 pixel(u32 r, u32 g, u32 b) {
  // Each channel is five bits shifted up by three with the low three set, so 1 becomes 0x0F and 31
  // becomes 0xFF. Arguments must stay below 32, or red would spill into alpha.
  return 0x5A000000u | (r << 19 | 7u << 16) | (g << 11 | 7u << 8) | (b << 3 | 7u);
}

struct Params {
  // gamma and gain turn a channel into linear light; lift raises black afterwards, once the colour
  // is in linear sRGB.
  double gamma, gain, lift;
  // Chromaticity x and y of the red, green and blue primaries.
  double rx, ry, gx, gy, bx, by;
};
const Params kCrt = {2.4, 0.92, 0.004, 0.63, 0.34, 0.31, 0.595, 0.155, 0.07};
const Params kComposite = {2.5, 0.9, 0.012, 0.63, 0.34, 0.31, 0.595, 0.155, 0.07};
const Params kTrinitron = {2.35, 0.95, 0.002, 0.625, 0.34, 0.28, 0.595, 0.155, 0.07};

// Independent path: the profile's XYZ from its primaries, solved for the
// white point with Cramer's rule, then the published XYZ -> linear sRGB
// matrix (IEC 61966-2-1, four decimals).
u32 expected(const Params &p, u32 r5, u32 g5, u32 b5) {
  const double xs[3] = {p.rx, p.gx, p.bx}, ys[3] = {p.ry, p.gy, p.by};
  double col[3][3];
  for (int c = 0; c < 3; c++) {
    // Chromaticity to XYZ at luminance 1: X = x / y and Z = (1 - x - y) / y. The true luminance of
    // each primary is found below as its scale.
    col[c][0] = xs[c] / ys[c];
    col[c][1] = 1;
    col[c][2] = (1 - xs[c] - ys[c]) / ys[c];
  }
  // The D65 white point in the same form, about (0.9505, 1, 1.0891).
  const double w[3] = {0.3127 / 0.329, 1, (1 - 0.3127 - 0.329) / 0.329};
  // Determinant of the 3x3 matrix whose columns are a, b and c.
  auto det = [](const double a[3], const double b[3], const double c[3]) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - b[0] * (a[1] * c[2] - a[2] * c[1]) +
           c[0] * (a[1] * b[2] - a[2] * b[1]);
  };
  double d = det(col[0], col[1], col[2]);
  // Replacing one column at a time by the white point gives the scale of that primary, so that
  // full red, green and blue add up to white.
  double s[3] = {det(w, col[1], col[2]) / d, det(col[0], w, col[2]) / d,
                 det(col[0], col[1], w) / d};
  auto lin = [&](u32 v) { return std::min(std::pow(v / 31.0, p.gamma) * p.gain, 1.0); };
  const double rgb[3] = {lin(r5), lin(g5), lin(b5)};
  double xyz[3] = {0, 0, 0};
  for (int c = 0; c < 3; c++)
    for (int k = 0; k < 3; k++) xyz[k] += col[c][k] * s[c] * rgb[c];
  const double to_srgb[3][3] = {
      {3.2406, -1.5372, -0.4986}, {-0.9689, 1.8758, 0.0415}, {0.0557, -0.2040, 1.0570}};
  u32 out = 0;
  for (int k = 0; k < 3; k++) {
    double v = to_srgb[k][0] * xyz[0] + to_srgb[k][1] * xyz[1] + to_srgb[k][2] * xyz[2];
    // Colours outside sRGB are clamped before the lift, which then maps 0..1 onto lift..1. For
    // kCrt black becomes 0.004, which encodes to 13 rather than 0.
    v = std::clamp(v, 0.0, 1.0) * (1 - p.lift) + p.lift;
    double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    // Rounds to the nearest step and shifts red in first, so it ends in bits 16 to 23 and the
    // alpha byte stays 0.
    out = out << 8 | u32(std::min(e, 1.0) * 255 + 0.5);
  }
  return out;
}

// Largest difference over the three colour bytes. Alpha is left out because expected() does not
// supply it.
int channel_diff(u32 a, u32 b) {
  int d = 0;
  for (int s = 0; s < 24; s += 8)
    d = std::max(d, std::abs(int((a >> s) & 255) - int((b >> s) & 255)));
  return d;
}

TEST(ColorLut, NamesAndKinds) {
  i32 kind = -1;
  struct Case {
    const char *name;
    bool ok;
    i32 kind;
  };
  // Names match exactly: upper case, a trailing space and the empty string are all refused.
  const Case cases[] = {{"raw", true, 0},       {"crt", true, 1},   {"composite", true, 2},
                        {"trinitron", true, 3}, {"CRT", false, -1}, {"", false, -1},
                        {"crt ", false, -1}};
  for (const Case &c : cases) {
    // Reset so that a success has to write the kind itself and cannot pass on the value of the
    // previous row.
    kind = -1;
    EXPECT_EQ(snes_color_lut_kind_from_name(c.name, &kind), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(kind, c.kind) << c.name;
    }
  }
  EXPECT_FALSE(snes_color_lut_kind_from_name(nullptr, &kind));
  EXPECT_FALSE(snes_color_lut_kind_from_name("crt", nullptr));
  const char *names[] = {"Raw", "CRT", "Composite", "Trinitron", "Raw"};
  // Index 4 is past the last kind and is named "Raw" like kind 0.
  for (u32 k = 0; k < 5; k++) EXPECT_STREQ(snes_color_lut_kind_name(k), names[k]);
}

TEST(ColorLut, SetupSwitchesAndMapCopiesWhenOff) {
  EXPECT_EQ(snes_color_lut_setup_kind(1), 1);
  EXPECT_EQ(snes_color_lut_active(), 1);
  EXPECT_EQ(snes_color_lut_setup_kind(7), -1);
  EXPECT_EQ(snes_color_lut_active(), 0);  // switched off first
  EXPECT_EQ(snes_color_lut_setup_kind(0), 0);
  EXPECT_EQ(snes_color_lut_active(), 0);
  // With the table off the whole word is copied, low bits and alpha included.
  u32 src[3] = {0x12345678, 0xFFFFFFFF, 0};
  u32 dst[3] = {};
  snes_color_lut_map(src, dst, 3);
  EXPECT_EQ(dst[0], src[0]);
  EXPECT_EQ(dst[1], src[1]);
  snes_color_lut_map(src, src, 3);  // in place: nothing
  EXPECT_EQ(src[0], 0x12345678u);
}

TEST(ColorLut, EnvironmentSetup) {
  EnvGuard env;
  struct Case {
    const char *value;  // null: unset
    i32 result;
    u8 active_after;
  };
  snes_color_lut_setup_kind(0);
  // The rows run in order and share one active table. "nonsense" and "raw" return 0 without
  // switching it off, so they still show the 1 that "crt" left; reordering the rows would change
  // active_after.
  const Case cases[] = {{nullptr, 0, 0},    {"", 0, 0},    {"raw", 0, 0},      {"crt", 1, 1},
                        {"nonsense", 0, 1}, {"raw", 0, 1}, {"trinitron", 1, 1}};
  for (const Case &c : cases) {
    if (c.value)
      env.set("KORVANE_SCREEN", c.value);
    else
      env.unset("KORVANE_SCREEN");
    EXPECT_EQ(snes_color_lut_setup(), c.result) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(snes_color_lut_active(), c.active_after) << (c.value ? c.value : "(unset)");
  }
  env.unset("KORVANE_SCREEN");
  snes_color_lut_setup_kind(0);
}

TEST(ColorLut, EntriesMatchTheIndependentComputation) {
  struct Case {
    u32 kind;
    const Params *p;
  };
  // Kind 0 is absent because it sets up no table and returns 0, not 1.
  for (const Case &c : {Case{1, &kCrt}, Case{2, &kComposite}, Case{3, &kTrinitron}}) {
    ASSERT_EQ(snes_color_lut_setup_kind(c.kind), 1);
    int worst = 0;
    // The steps sample 11 x 7 x 16 = 1232 of the 32768 colours. Full intensity, 31, is not among
    // them and is reached only by the grey loop.
    for (u32 r = 0; r < 32; r += 3)
      for (u32 g = 0; g < 32; g += 5)
        for (u32 b = 0; b < 32; b += 2) {
          u32 src = pixel(r, g, b), out;
          snes_color_lut_map(&src, &out, 1);
          EXPECT_EQ(out >> 24, 0x5Au);  // alpha kept
          worst = std::max(worst, channel_diff(out, expected(*c.p, r, g, b)));
        }
    // The published matrix has four decimals: one step of slack.
    EXPECT_LE(worst, 1) << snes_color_lut_kind_name(c.kind);
    // Greys stay grey: the white points agree, so only gamma, gain and lift act.
    for (u32 v = 0; v < 32; v++) {
      u32 src = pixel(v, v, v), out;
      snes_color_lut_map(&src, &out, 1);
      // For equal channels the primaries' matrix and the sRGB matrix cancel out, so the expected
      // value needs neither.
      double lin = std::min(std::pow(v / 31.0, c.p->gamma) * c.p->gain, 1.0);
      double l = lin * (1 - c.p->lift) + c.p->lift;
      double e = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
      u32 want = u32(e * 255 + 0.5);
      EXPECT_NEAR(double(out & 255), double(want), 1.0) << v;
      // The level may be off by one, but the three channels must agree exactly, or the grey would
      // carry a tint.
      EXPECT_EQ(out & 255, (out >> 8) & 255);
      EXPECT_EQ(out & 255, (out >> 16) & 255);
    }
  }
  // The active table outlives a test, so it is switched off for whatever runs next.
  snes_color_lut_setup_kind(0);
}

}  // namespace
