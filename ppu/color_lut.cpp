/*
 * Turns a screen profile into a 32768-entry colour table and runs finished frames through it.
 * Setup picks a profile by kind or by environment name; build then decodes each 5-bit level to
 * linear light, moves it from the profile's primaries to sRGB's through XYZ, and encodes it to 8
 * bits per channel. The table and its on flag are file-wide state that the map call reads, so
 * until a setup succeeds, frames are copied unchanged.
 */
#include "ppu/color_lut.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr u32 LUT_ENTRIES = 32768;

// Nonzero only after a complete build, so the map loop can read g_lut without a null check.
u8 g_active;
u32 *g_lut;

struct Chromaticity {
  double x, y;
};

struct Profile {
  const char *parse_name;
  const char *display_name;
  double gamma, gain, lift;
  Chromaticity red, green, blue;
};

// Both sets of primaries are scaled to this one white, so equal R, G and B stay equal through the
// conversion.
constexpr Chromaticity kWhite = {0.3127, 0.329};

// Index = kind; kind 0 (raw) builds no table.
constexpr Profile kProfiles[] = {
    {"raw", "Raw", 0, 0, 0, {0, 0}, {0, 0}, {0, 0}},
    {"crt", "CRT", 2.4, 0.92, 0.004, {0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}},
    {"composite", "Composite", 2.5, 0.9, 0.012, {0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}},
    {"trinitron", "Trinitron", 2.35, 0.95, 0.002, {0.625, 0.34}, {0.28, 0.595}, {0.155, 0.07}},
};
constexpr Profile kSrgb = {"srgb", "sRGB", 0, 0, 0, {0.64, 0.33}, {0.3, 0.6}, {0.15, 0.06}};

using Mat3 = double[3][3];

// out must not be a or b: its cells are written while the inputs are still being read.
void mat_mul3(const Mat3 a, const Mat3 b, Mat3 out) {
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++)
      out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
}

// 3 x 3 inverse by cofactors; false for a singular matrix.
bool mat_inverse(const Mat3 m, Mat3 out) {
  double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  if (std::fabs(det) < 1e-12) return false;
  double inv = 1.0 / det;
  out[0][0] = c00 * inv;
  out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
  out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
  out[1][0] = c01 * inv;
  out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
  out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
  out[2][0] = c02 * inv;
  out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
  out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
  return true;
}

// RGB -> XYZ for a set of primaries: columns (x/y, 1, (1-x-y)/y), each
// scaled so that (1, 1, 1) lands on the white point.
bool rgb_to_xyz(const Profile &p, Mat3 out) {
  const Chromaticity prim[3] = {p.red, p.green, p.blue};
  Mat3 m;
  for (int c = 0; c < 3; c++) {
    m[0][c] = prim[c].x / prim[c].y;
    m[1][c] = 1.0;
    m[2][c] = (1.0 - prim[c].x - prim[c].y) / prim[c].y;
  }
  Mat3 inv;
  if (!mat_inverse(m, inv)) return false;
  const double w[3] = {kWhite.x / kWhite.y, 1.0, (1.0 - kWhite.x - kWhite.y) / kWhite.y};
  double s[3];
  // Solves m * s = w for the amount of each primary that adds up to white.
  for (int r = 0; r < 3; r++) s[r] = inv[r][0] * w[0] + inv[r][1] * w[1] + inv[r][2] * w[2];
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) out[r][c] = m[r][c] * s[c];
  return true;
}

u8 encode(double v, double lift) {
  // Out-of-gamut components (negative after the primaries change) are taken
  // as 0 before the black lift.
  if (v < 0) v = 0;
  if (v > 1) v = 1;
  // Lift raises black while keeping 1 at 1. For CRT, 0 becomes 0.004, which encodes to 13, so
  // black is stored as 0x000D0D0D.
  v = v * (1.0 - lift) + lift;
  double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  if (e > 1) e = 1;
  if (e < 0) e = 0;
  return (u8)(e * 255.0 + 0.5);
}

bool build(const Profile &p) {
  if (!g_lut) {
    g_lut = new (std::nothrow) u32[LUT_ENTRIES];
    if (!g_lut) return false;
  }
  Mat3 src, dst, dst_inv, m;
  if (!rgb_to_xyz(p, src) || !rgb_to_xyz(kSrgb, dst) || !mat_inverse(dst, dst_inv)) return false;
  mat_mul3(dst_inv, src, m);
  double lin[32];
  for (int i = 0; i < 32; i++) {
    // Gain caps the brightest level: for CRT, level 31 gives 0.92 and level 0 stays 0.
    double c = std::pow(i / 31.0, p.gamma) * p.gain;
    lin[i] = c < 1 ? c : 1;
  }
  for (u32 i = 0; i < LUT_ENTRIES; i++) {
    const double r = lin[i & 31], g = lin[(i >> 5) & 31], b = lin[(i >> 10) & 31];
    u32 out = 0;
    for (int k = 0; k < 3; k++) {
      double v = m[k][0] * r + m[k][1] * g + m[k][2] * b;
      // Red goes in first and ends in bits 16-23; the top byte stays 0, leaving room for the
      // pixel's alpha.
      out = out << 8 | encode(v, p.lift);
    }
    g_lut[i] = out;
  }
  return true;
}

}  // namespace

bool snes_color_lut_kind_from_name(const char *name, i32 *kind) {
  if (!name || !kind) return false;
  for (u32 k = 0; k < 4; k++) {
    if (strcmp(name, kProfiles[k].parse_name) == 0) {
      *kind = (i32)k;
      return true;
    }
  }
  return false;
}

const char *snes_color_lut_kind_name(u32 kind) {
  return kind <= 3 ? kProfiles[kind].display_name : kProfiles[0].display_name;
}

i32 snes_color_lut_setup_kind(u32 kind) {
  g_active = 0;
  // Raw must leave before build: its primaries have y = 0, which rgb_to_xyz divides by.
  if (kind == SNES_COLOR_LUT_RAW) return 0;
  if (kind > 3) return -1;
  if (!build(kProfiles[kind])) return -1;
  g_active = 1;
  return 1;
}

i32 snes_color_lut_setup() {
  const char *v = getenv("KORVANE_SCREEN");
  i32 kind;
  // Raw stops here because the setup call would switch off a table already in use.
  if (!v || !*v || !snes_color_lut_kind_from_name(v, &kind) || kind == SNES_COLOR_LUT_RAW) return 0;
  return snes_color_lut_setup_kind((u32)kind) == 1 ? 1 : 0;
}

u8 snes_color_lut_active() {
  return g_active;
}

void snes_color_lut_map(const u32 *src, u32 *dst, size_t count) {
  if (!src || !dst) return;
  if (!g_active) {
    if (src != dst) memmove(dst, src, count * sizeof(u32));
    return;
  }
  for (size_t i = 0; i < count; i++) {
    const u32 px = src[i];
    // Red fills the low bits, as in build. For example, 0xFFFF8000 has red 31, green 16 and blue
    // 0, giving 31 + 16 * 32 = 543.
    const u32 index = ((px >> 19) & 31) | (((px >> 11) & 31) << 5) | (((px >> 3) & 31) << 10);
    dst[i] = (px & 0xFF000000u) | g_lut[index];
  }
}
