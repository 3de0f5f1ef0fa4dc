// Draws the launcher's own pictures into a folder at build time:
//   launcher_art OUT_DIR
// writes OUT_DIR/pad.tga, pad_analog.tga, pad_digital.tga, brand_mark.tga,
// boxart.tga, verdict_ok.tga, verdict_warn.tga, verdict_bad.tga,
// verdict_none.tga, memcard.tga and flags.png. Every picture is drawn here
// from simple shapes; nothing is read.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/art/art_canvas.h"
#include "assets/art/flag_sheet.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// The launcher's own colours (its default palette and state colours).
const ArtColor kAccent = art_rgb(0x9A5CFF);
const ArtColor kAccentDeep = art_rgb(0x6E3FCF);
const ArtColor kOk = art_rgb(0x46E39B);
const ArtColor kWarn = art_rgb(0xF5B23C);
const ArtColor kBad = art_rgb(0xF15252);
const ArtColor kFocus = art_rgb(0x38E1E6);
const ArtColor kWhite = art_rgb(0xFFFFFF);
const ArtColor kInk = art_rgb(0x1B1F2B);

// ---- Pads ----

struct PadStyle {
  bool grips;   // handles under the body (the analog and digital pads)
  bool sticks;  // two thumb sticks (the analog pad)
};

// A pad in a w x h canvas: body, shoulder buttons, d-pad, four face buttons,
// select and start, and optionally grips and sticks.
void draw_pad(ArtCanvas &c, PadStyle style) {
  float w = float(c.width()), h = float(c.height());
  ArtColor body = art_rgb(0xD4D7E3), rim = art_rgb(0x8B90A6), shoulder = art_rgb(0x9EA3B8);
  float ly = style.grips ? 0.37f * h : 0.54f * h;           // lobe centres
  float lr = style.grips ? 0.27f * h : 0.38f * h;           // lobe radius
  float top = ly - lr - (style.grips ? 0.07f : 0.10f) * h;  // shoulder buttons' top
  float lx = 0.25f * w, rx = 0.75f * w;
  // Shoulder buttons sit behind the body.
  c.fill(art_round_rect(lx - 0.55f * lr, top, lx + 0.75f * lr, ly - lr + 0.14f * h, 0.06f * h),
         shoulder);
  c.fill(art_round_rect(rx - 0.75f * lr, top, rx + 0.55f * lr, ly - lr + 0.14f * h, 0.06f * h),
         shoulder);
  auto outline = [&](float grow) {
    ArtShape s = art_union(art_circle(lx, ly, lr + grow), art_circle(rx, ly, lr + grow));
    s = art_union(s, art_rect(lx, ly - lr * 0.78f - grow, rx, ly + lr * 0.82f + grow));
    if (style.grips) {
      float gy = ly + 0.30f * h;
      ArtShape left = art_rotate(
          art_ellipse(lx - 0.02f * w, gy, 0.10f * w + grow, 0.24f * h + grow), lx, gy, 0.35f);
      ArtShape right = art_rotate(
          art_ellipse(rx + 0.02f * w, gy, 0.10f * w + grow, 0.24f * h + grow), rx, gy, -0.35f);
      s = art_union(s, art_union(left, right));
    }
    return s;
  };
  c.fill(outline(0.018f * h), rim);
  c.fill(outline(0), art_vertical(art_rgb(0xE6E8F0), ly - lr, body, ly + lr));
  // D-pad: a cross with a dimple.
  float d = 0.30f * lr, arm = 0.78f * lr;
  c.fill(art_round_rect(lx - arm, ly - d, lx + arm, ly + d, 0.05f * h), kInk);
  c.fill(art_round_rect(lx - d, ly - arm, lx + d, ly + arm, 0.05f * h), kInk);
  c.fill(art_circle(lx, ly, 0.45f * d), art_rgb(0x343A4C));
  // Face buttons in a diamond.
  float br = 0.21f * lr, off = 0.52f * lr;
  const ArtColor face[4] = {kAccent, art_rgb(0xC49BFF), kFocus, art_rgb(0xDB3D9D)};
  const float fx[4] = {rx, rx + off, rx - off, rx}, fy[4] = {ly - off, ly, ly, ly + off};
  for (int i = 0; i < 4; i++) {
    c.fill(art_circle(fx[i], fy[i] + 0.012f * h, br), art_rgb(0x000000, 0.25f));
    c.fill(art_circle(fx[i], fy[i], br), face[i]);
    c.fill(art_circle(fx[i] - 0.3f * br, fy[i] - 0.3f * br, 0.35f * br), art_rgb(0xFFFFFF, 0.35f));
  }
  // Select and start: two slanted pills in the middle.
  float my = style.grips ? ly - 0.02f * h : ly + 0.06f * h;
  for (float cx : {0.45f * w, 0.55f * w}) {
    ArtShape pill =
        art_segment(cx - 0.025f * w, my + 0.02f * h, cx + 0.025f * w, my - 0.02f * h, 0.045f * h);
    c.fill(pill, art_rgb(0x5A6078));
  }
  if (style.sticks) {
    for (float cx : {0.38f * w, 0.62f * w}) {
      float sy = ly + 0.27f * h, sr = 0.095f * h;
      c.fill(art_circle(cx, sy, sr * 1.25f), rim);
      c.fill(art_circle(cx, sy, sr), art_rgb(0x2B3040));
      c.fill(art_ring(cx, sy, sr * 0.62f, sr * 0.16f), art_rgb(0x454C63));
    }
    // The mode light.
    c.fill(art_circle(0.5f * w, my - 0.10f * h, 0.018f * h), kBad);
  }
}

// ---- Brand mark ----

// A rolling bundle of twigs (rings turned every 45 degrees inside a circle)
// with a small flame: the program's mark.
void draw_brand(ArtCanvas &c) {
  float w = float(c.width()), h = float(c.height());
  float cx = 0.44f * w, cy = 0.62f * h, r = 0.32f * h;
  ArtPaint ball = art_vertical(art_rgb(0xC49BFF), cy - r, kAccentDeep, cy + r);
  float twig = 0.03f * h;
  for (int i = 0; i < 4; i++) {
    ArtShape ring = art_minus(art_ellipse(cx, cy, r, 0.36f * r),
                              art_ellipse(cx, cy, r - twig, 0.36f * r - twig));
    c.fill(art_rotate(ring, cx, cy, float(i) * kPi / 4), ball);
  }
  c.fill(art_ring(cx, cy, r, 0.07f * h), ball);
  // The wick's flame above the bundle.
  float fx = cx + 0.62f * r, fy = cy - 1.02f * r;
  ArtShape flame = art_union(art_circle(fx, fy, 0.10f * h),
                             art_polygon({fx - 0.095f * h, fy - 0.02f * h, fx + 0.02f * h,
                                          fy - 0.26f * h, fx + 0.095f * h, fy - 0.02f * h}));
  c.fill(flame, art_vertical(art_rgb(0xFFE08A), fy - 0.26f * h, art_rgb(0xFF7A3C), fy + 0.10f * h));
  c.fill(art_circle(fx, fy + 0.02f * h, 0.04f * h), art_rgb(0xFFF6D8));
}

// ---- Box art ----

// A generic cover: a night sky over a striped setting sun, mountains and a
// glowing floor grid. It stands for any game, so it carries no title.
void draw_boxart(ArtCanvas &c) {
  float w = float(c.width()), h = float(c.height());
  float horizon = 0.62f * h;
  c.fill(art_rect(0, 0, w, horizon),
         art_vertical(art_rgb(0x0A0B1C), 0, art_rgb(0x4A1A66), horizon));
  // Stars from a fixed sequence, so every build draws the same sky.
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return float((seed >> 8) & 0xFFFF) / 65535.0f;
  };
  for (int i = 0; i < 70; i++) {
    float x = next() * w, y = next() * horizon * 0.7f, r = 0.6f + next() * 1.4f;
    c.fill(art_circle(x, y, r), art_rgb(0xFFFFFF, 0.35f + 0.5f * next()));
  }
  // The sun, cut by bands that widen towards the horizon.
  float sr = 0.30f * w, sy = horizon - 0.06f * h;
  ArtShape sun = art_circle(0.5f * w, sy, sr);
  for (int i = 0; i < 6; i++) {
    float y = sy + 0.05f * sr + float(i) * 0.16f * sr;
    sun = art_minus(sun, art_rect(0, y, w, y + 0.02f * sr + float(i) * 0.018f * sr));
  }
  c.fill(sun, art_vertical(art_rgb(0xFFD27A), sy - sr, art_rgb(0xE8407A), sy + 0.6f * sr));
  // Mountains.
  c.fill(art_polygon({0,         horizon,
                      0,         horizon - 0.10f * h,
                      0.14f * w, horizon - 0.17f * h,
                      0.30f * w, horizon - 0.07f * h,
                      0.42f * w, horizon - 0.13f * h,
                      0.52f * w, horizon - 0.04f * h,
                      0.66f * w, horizon - 0.15f * h,
                      0.82f * w, horizon - 0.06f * h,
                      w,         horizon - 0.19f * h,
                      w,         horizon}),
         art_vertical(art_rgb(0x2A1440), horizon - 0.19f * h, art_rgb(0x12091F), horizon));
  // Floor and its grid, converging on the centre of the horizon.
  c.fill(art_rect(0, horizon, w, h), art_vertical(art_rgb(0x160A28), horizon, kInk, h));
  ArtColor grid = art_rgb(0xB06BFF, 0.8f);
  for (int i = -8; i <= 8; i++)
    c.fill(art_segment(0.5f * w + float(i) * 0.03f * w, horizon, 0.5f * w + float(i) * 0.22f * w, h,
                       2.0f),
           grid);
  for (int i = 0; i < 8; i++) {
    float t = float(i + 1) / 8.0f;
    float y = horizon + (h - horizon) * t * t;
    c.fill(art_segment(0, y, w, y, 1.5f + 1.5f * t), grid);
  }
  c.fill(art_rect(0, horizon - 1.5f, w, horizon + 1.5f), art_rgb(0xFF8AD0));
  // A band across the top, like a box's label strip.
  c.fill(art_rect(0, 0, w, 0.07f * h), art_rgb(0x0A0B1C, 0.85f));
  c.fill(art_rect(0, 0.07f * h, w, 0.07f * h + 3), kAccent);
}

// ---- Verdict icons and memory card ----

void draw_verdict(ArtCanvas &c, int kind) {
  float s = float(c.width()), m = s / 2, k = s / 96;  // drawn on a 96-unit grid
  if (kind == 1) {
    c.fill(art_polygon({m, 6 * k, 91 * k, 86 * k, 5 * k, 86 * k}), kWarn);
    c.fill(art_segment(m, 34 * k, m, 58 * k, 10 * k), kInk);
    c.fill(art_circle(m, 73 * k, 6 * k), kInk);
    return;
  }
  const ArtColor face[4] = {kOk, kWarn, kBad, art_rgb(0x5A6078)};
  c.fill(art_circle(m, m, 44 * k), face[kind]);
  c.fill(art_ring(m, m, 40 * k, 3 * k), art_rgb(0xFFFFFF, 0.18f));
  if (kind == 0) {
    c.fill(art_segment(27 * k, 50 * k, 42 * k, 65 * k, 10 * k), kWhite);
    c.fill(art_segment(42 * k, 65 * k, 70 * k, 32 * k, 10 * k), kWhite);
  } else if (kind == 2) {
    c.fill(art_segment(32 * k, 32 * k, 64 * k, 64 * k, 10 * k), kWhite);
    c.fill(art_segment(64 * k, 32 * k, 32 * k, 64 * k, 10 * k), kWhite);
  } else {
    // A question mark: an open arc, a short stem and a dot.
    c.fill(art_arc(m, 37 * k, 13 * k, 9 * k, 3.3f, 6.9f), kWhite);
    c.fill(art_segment(m + 2 * k, 50 * k, m, 58 * k, 9 * k), kWhite);
    c.fill(art_circle(m, 71 * k, 5.5f * k), kWhite);
  }
}

// A memory card standing upright (the saves panel's box is 0.9 wide per 1
// tall): a cut corner, a label and the contacts along its foot.
void draw_memcard(ArtCanvas &c) {
  float w = float(c.width()), h = float(c.height());
  ArtShape card = art_minus(art_round_rect(3, 3, w - 3, h - 3, 0.06f * w),
                            art_polygon({w - 0.26f * w, 0, w, 0, w, 0.26f * w}));
  c.fill(card, art_vertical(art_rgb(0x4B5373), 0, art_rgb(0x2B3148), h));
  c.fill(art_round_rect(0.14f * w, 0.16f * h, 0.86f * w, 0.56f * h, 0.05f * w), art_rgb(0xD4D7E3));
  c.fill(art_rect(0.14f * w, 0.28f * h, 0.86f * w, 0.34f * h), kAccent);
  c.fill(art_rect(0.22f * w, 0.42f * h, 0.62f * w, 0.46f * h), art_rgb(0x8B90A6));
  for (int i = 0; i < 6; i++) {
    float x = 0.14f * w + float(i) * 0.125f * w;
    c.fill(art_round_rect(x, 0.74f * h, x + 0.08f * w, h - 0.09f * h, 1.5f), art_rgb(0xE2B64A));
  }
}

bool write_all(const std::string &dir) {
  bool ok = true;
  auto tga = [&](ArtCanvas &c, const char *name) { ok &= art_write_tga(c, dir + "/" + name); };
  {
    ArtCanvas c(360, 234);
    draw_pad(c, {false, false});
    tga(c, "pad.tga");
  }
  {
    ArtCanvas c(360, 234);
    draw_pad(c, {true, true});
    tga(c, "pad_analog.tga");
  }
  {
    ArtCanvas c(360, 234);
    draw_pad(c, {true, false});
    tga(c, "pad_digital.tga");
  }
  {
    ArtCanvas c(132, 99);
    draw_brand(c);
    tga(c, "brand_mark.tga");
  }
  {
    ArtCanvas c(480, 640);
    draw_boxart(c);
    tga(c, "boxart.tga");
  }
  const char *const verdicts[4] = {"verdict_ok.tga", "verdict_warn.tga", "verdict_bad.tga",
                                   "verdict_none.tga"};
  for (int i = 0; i < 4; i++) {
    ArtCanvas c(96, 96);
    draw_verdict(c, i);
    tga(c, verdicts[i]);
  }
  {
    ArtCanvas c(90, 100);
    draw_memcard(c);
    tga(c, "memcard.tga");
  }
  {
    ArtCanvas c(26 * kFlagCellW, 26 * kFlagCellH);
    draw_flag_sheet(c);
    ok &= art_write_png(c, dir + "/flags.png");
  }
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: launcher_art OUT_DIR\n");
    return 2;
  }
  return write_all(argv[1]) ? 0 : 1;
}
