/*
 * Describes drawings as shapes, each a bounding box plus an inside test, and turns them into
 * pixels. The shape functions build on one another: a star is a polygon, and union, minus,
 * intersect and rotate wrap the tests of the shapes they are given. An inside test counts only
 * within its own box, so whoever calls one must have checked the box first. ArtCanvas::fill
 * samples a shape, blends its paint into a premultiplied float buffer, and later fills cover
 * earlier ones. The writers take straight 8-bit pixels from rgba, encode them in memory and then
 * save the file.
 */
#include "assets/art/art_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include <stb/stb_image_write.h>

namespace {

constexpr int kSamples = 4;  // per pixel side
constexpr float kPi = 3.14159265358979f;

// Projects the point onto the line and clamps t to 0..1, so past either end the distance is to the
// end point; this is what gives art_segment its round ends. A segment of zero length takes t = 0
// and acts as a single point.
float dist_to_segment(float px, float py, float x0, float y0, float x1, float y1) {
  float dx = x1 - x0, dy = y1 - y0;
  float len2 = dx * dx + dy * dy;
  float t = len2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / len2 : 0;
  t = std::clamp(t, 0.0f, 1.0f);
  float qx = x0 + t * dx - px, qy = y0 + t * dy - py;
  return std::sqrt(qx * qx + qy * qy);
}

// The angle of (x, y) in 0..2 pi.
float angle_of(float x, float y) {
  float a = std::atan2(y, x);
  return a < 0 ? a + 2 * kPi : a;
}

// The result of fclose counts too, because buffered bytes may fail to reach the disk only then. A
// null file skips both the write and the close.
bool write_bytes(const std::vector<uint8_t> &bytes, const std::string &path) {
  FILE *f = fopen(path.c_str(), "wb");
  bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f && fclose(f) != 0) ok = false;
  if (!ok) fprintf(stderr, "launcher_art: cannot write %s\n", path.c_str());
  return ok;
}

// The encoder may hand over its output in several pieces, so each one goes at the end of the
// vector passed as context.
void append(void *context, void *data, int size) {
  auto *out = static_cast<std::vector<uint8_t> *>(context);
  const uint8_t *p = static_cast<const uint8_t *>(data);
  out->insert(out->end(), p, p + size);
}

}  // namespace

ArtColor art_rgb(uint32_t hex, float alpha) {
  return {float((hex >> 16) & 0xFF) / 255.0f, float((hex >> 8) & 0xFF) / 255.0f,
          float(hex & 0xFF) / 255.0f, alpha};
}

// Mixes alpha along with the colours and does not clamp t, so callers keep it within 0..1.
ArtColor art_mix(ArtColor a, ArtColor b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

ArtShape art_rect(float x0, float y0, float x1, float y1) {
  // Can always say yes because callers test the box before they ask.
  return {x0, y0, x1, y1, [](float, float) { return true; }};
}

ArtShape art_round_rect(float x0, float y0, float x1, float y1, float radius) {
  // The radius is capped at half the shorter side, since std::clamp needs its low limit no higher
  // than its high one: a 10 x 4 box with radius 5 gets 2.
  float r = std::min({radius, (x1 - x0) / 2, (y1 - y0) / 2});
  return {x0, y0, x1, y1, [=](float x, float y) {
            // The nearest point of the box shrunk by r. Away from the corners at least one of dx
            // and dy is 0, so just the corners are rounded.
            float cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
            float dx = x - cx, dy = y - cy;
            return dx * dx + dy * dy <= r * r;
          }};
}

ArtShape art_ellipse(float cx, float cy, float rx, float ry) {
  return {cx - rx, cy - ry, cx + rx, cy + ry, [=](float x, float y) {
            float dx = (x - cx) / rx, dy = (y - cy) / ry;
            return dx * dx + dy * dy <= 1.0f;
          }};
}

ArtShape art_circle(float cx, float cy, float r) {
  return art_ellipse(cx, cy, r, r);
}

ArtShape art_ring(float cx, float cy, float r, float width) {
  float o = r + width / 2, i = r - width / 2;
  return {cx - o, cy - o, cx + o, cy + o, [=](float x, float y) {
            float d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            return d2 <= o * o && d2 >= i * i;
          }};
}

ArtShape art_arc(float cx, float cy, float r, float width, float a0, float a1) {
  float o = r + width / 2, i = r - width / 2;
  // Both angles move by whole turns, which keeps the sweep, until the start is not negative and
  // can be compared with the 0..2 pi of angle_of.
  float s = a0, e = a1;
  while (s < 0) s += 2 * kPi, e += 2 * kPi;
  float ex0 = cx + r * std::cos(a0), ey0 = cy + r * std::sin(a0);
  float ex1 = cx + r * std::cos(a1), ey1 = cy + r * std::sin(a1);
  return {cx - o, cy - o, cx + o, cy + o, [=](float x, float y) {
            float dx = x - cx, dy = y - cy;
            float d2 = dx * dx + dy * dy;
            if (d2 <= o * o && d2 >= i * i) {
              float a = angle_of(dx, dy);
              // The second test serves arcs that run past a full turn: from 3.3 to 6.9, a sample
              // at 0.5 fails the first but passes as 6.78.
              if ((a >= s && a <= e) || (a + 2 * kPi >= s && a + 2 * kPi <= e)) return true;
            }
            // The round ends are discs of half the width, centred on the middle line of the ring.
            float h = width / 2;
            return (x - ex0) * (x - ex0) + (y - ey0) * (y - ey0) <= h * h ||
                   (x - ex1) * (x - ex1) + (y - ey1) * (y - ey1) <= h * h;
          }};
}

ArtShape art_segment(float x0, float y0, float x1, float y1, float width) {
  float h = width / 2;
  return {std::min(x0, x1) - h, std::min(y0, y1) - h, std::max(x0, x1) + h, std::max(y0, y1) + h,
          [=](float x, float y) { return dist_to_segment(x, y, x0, y0, x1, y1) <= h; }};
}

ArtShape art_polygon(std::vector<float> pts) {
  // The box starts inverted so that the first point sets it. With no points it stays inverted and
  // fill draws nothing.
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (size_t i = 0; i + 1 < pts.size(); i += 2) {
    x0 = std::min(x0, pts[i]), x1 = std::max(x1, pts[i]);
    y0 = std::min(y0, pts[i + 1]), y1 = std::max(y1, pts[i + 1]);
  }
  return {x0, y0, x1, y1, [pts = std::move(pts)](float x, float y) {
            bool in = false;
            size_t n = pts.size() / 2;
            // j trails i by one and starts at the last point, which closes the outline.
            for (size_t i = 0, j = n - 1; i < n; j = i++) {
              float xi = pts[2 * i], yi = pts[2 * i + 1], xj = pts[2 * j], yj = pts[2 * j + 1];
              // Comparing with > on both ends counts a corner shared by two edges once when the
              // outline passes through it, and skips level edges, so yj - yi is never 0 in the
              // division.
              if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
            }
            return in;
          }};
}

ArtShape art_star(float cx, float cy, float outer, float inner, int points) {
  std::vector<float> p;
  for (int i = 0; i < 2 * points; i++) {
    float r = i % 2 ? inner : outer;
    // Starts straight up on a y-down canvas and alternates outer and inner corners; with 5 points
    // the step is 36 degrees.
    float a = -kPi / 2 + float(i) * kPi / float(points);
    p.push_back(cx + r * std::cos(a));
    p.push_back(cy + r * std::sin(a));
  }
  return art_polygon(std::move(p));
}

ArtShape art_union(ArtShape a, ArtShape b) {
  ArtShape out{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
               std::max(a.y1, b.y1), nullptr};
  // The bounds above are read before a and b are moved from. Each part checks its own box, as a
  // sample in the joint box may lie outside one of them.
  out.inside = [a = std::move(a), b = std::move(b)](float x, float y) {
    bool in_a = x >= a.x0 && x <= a.x1 && y >= a.y0 && y <= a.y1 && a.inside(x, y);
    return in_a || (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1 && b.inside(x, y));
  };
  return out;
}

ArtShape art_minus(ArtShape a, ArtShape b) {
  ArtShape out{a.x0, a.y0, a.x1, a.y1, nullptr};
  out.inside = [a = std::move(a), b = std::move(b)](float x, float y) {
    // Needs no box check for a, whose box is also the result's; b has its own.
    if (!a.inside(x, y)) return false;
    return !(x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1 && b.inside(x, y));
  };
  return out;
}

ArtShape art_intersect(ArtShape a, ArtShape b) {
  // The overlap of both boxes, so the test below needs no box checks. Shapes that lie apart give
  // an inverted box and no pixels.
  ArtShape out{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
               std::min(a.y1, b.y1), nullptr};
  out.inside = [a = std::move(a), b = std::move(b)](float x, float y) {
    return a.inside(x, y) && b.inside(x, y);
  };
  return out;
}

ArtShape art_rotate(ArtShape s, float cx, float cy, float angle) {
  float c = std::cos(angle), sn = std::sin(angle);
  // Bounds: the rotated corners of the original bounds.
  float xs[4] = {s.x0, s.x1, s.x0, s.x1}, ys[4] = {s.y0, s.y0, s.y1, s.y1};
  ArtShape out{1e9f, 1e9f, -1e9f, -1e9f, nullptr};
  for (int i = 0; i < 4; i++) {
    float dx = xs[i] - cx, dy = ys[i] - cy;
    float x = cx + dx * c - dy * sn, y = cy + dx * sn + dy * c;
    out.x0 = std::min(out.x0, x), out.x1 = std::max(out.x1, x);
    out.y0 = std::min(out.y0, y), out.y1 = std::max(out.y1, y);
  }
  out.inside = [s = std::move(s), cx, cy, c, sn](float x, float y) {
    // Turn the sample back into the shape's own frame.
    float dx = x - cx, dy = y - cy;
    // The inverse turn, with the signs of sn swapped. The box check that follows matters because
    // the new bounds are larger: a 2 x 2 square turned 45 degrees gets a box 2.83 wide.
    float ux = cx + dx * c + dy * sn, uy = cy - dx * sn + dy * c;
    return ux >= s.x0 && ux <= s.x1 && uy >= s.y0 && uy <= s.y1 && s.inside(ux, uy);
  };
  return out;
}

ArtPaint art_vertical(ArtColor top, float y0, ArtColor bottom, float y1) {
  return [=](float, float y) {
    // An empty or reversed range paints top throughout and avoids dividing by zero.
    float t = y1 > y0 ? std::clamp((y - y0) / (y1 - y0), 0.0f, 1.0f) : 0.0f;
    return art_mix(top, bottom, t);
  };
}

ArtCanvas::ArtCanvas(int width, int height)
    : w_(width), h_(height), px_(size_t(width) * size_t(height) * 4, 0.0f) {
  unclip();
}

void ArtCanvas::clip(float x0, float y0, float x1, float y1) {
  // Replaces the previous clip instead of narrowing it, and never reaches beyond the canvas.
  cx0_ = std::max(0.0f, x0), cy0_ = std::max(0.0f, y0);
  cx1_ = std::min(float(w_), x1), cy1_ = std::min(float(h_), y1);
}

void ArtCanvas::unclip() {
  cx0_ = cy0_ = 0;
  cx1_ = float(w_), cy1_ = float(h_);
}

void ArtCanvas::fill(const ArtShape &s, ArtColor c) {
  fill(s, [c](float, float) { return c; });
}

void ArtCanvas::fill(const ArtShape &s, const ArtPaint &paint) {
  // Rounding outwards takes in partly covered pixels; the limits 0, w_ and h_ keep the index into
  // px_ in range.
  int px0 = std::max(int(std::floor(std::max(s.x0, cx0_))), 0);
  int py0 = std::max(int(std::floor(std::max(s.y0, cy0_))), 0);
  int px1 = std::min(int(std::ceil(std::min(s.x1, cx1_))), w_);
  int py1 = std::min(int(std::ceil(std::min(s.y1, cy1_))), h_);
  for (int y = py0; y < py1; y++)
    for (int x = px0; x < px1; x++) {
      int hits = 0;
      for (int sy = 0; sy < kSamples; sy++)
        for (int sx = 0; sx < kSamples; sx++) {
          // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel on each axis.
          float fx = float(x) + (float(sx) + 0.5f) / kSamples;
          float fy = float(y) + (float(sy) + 0.5f) / kSamples;
          if (fx < cx0_ || fx > cx1_ || fy < cy0_ || fy > cy1_) continue;
          if (fx < s.x0 || fx > s.x1 || fy < s.y0 || fy > s.y1) continue;
          hits += s.inside(fx, fy) ? 1 : 0;
        }
      if (!hits) continue;
      // Paint is asked once per pixel, at its centre, so colour is not averaged over the samples.
      ArtColor c = paint(float(x) + 0.5f, float(y) + 0.5f);
      // Coverage scales alpha: 4 hits of 16 with alpha 0.8 give 0.2.
      float a = c.a * float(hits) / float(kSamples * kSamples);
      float *p = &px_[(size_t(y) * size_t(w_) + size_t(x)) * 4];
      // Source-over on premultiplied values. Two opaque fills that each half cover an empty pixel
      // leave alpha 0.5, then 0.75.
      p[0] = c.r * a + p[0] * (1 - a);
      p[1] = c.g * a + p[1] * (1 - a);
      p[2] = c.b * a + p[2] * (1 - a);
      p[3] = a + p[3] * (1 - a);
    }
}

std::vector<uint8_t> ArtCanvas::rgba() const {
  std::vector<uint8_t> out(px_.size());
  for (size_t i = 0; i < px_.size(); i += 4) {
    float a = px_[i + 3];
    for (int k = 0; k < 3; k++) {
      // Undoes the premultiplying: red 0.25 at alpha 0.5 becomes 0.5, stored as 128. Empty pixels
      // become 0 without a division.
      float v = a > 0 ? px_[i + size_t(k)] / a : 0;
      out[i + size_t(k)] = uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
    }
    out[i + 3] = uint8_t(std::lround(std::clamp(a, 0.0f, 1.0f) * 255));
  }
  return out;
}

bool art_write_tga(const ArtCanvas &c, const std::string &path) {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> px = c.rgba();
  // Encoding goes to memory first, so a failure here leaves an existing file untouched.
  if (!stbi_write_tga_to_func(append, &bytes, c.width(), c.height(), 4, px.data())) {
    fprintf(stderr, "launcher_art: cannot encode %s\n", path.c_str());
    return false;
  }
  return write_bytes(bytes, path);
}

bool art_write_png(const ArtCanvas &c, const std::string &path) {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> px = c.rgba();
  // The last argument is the row stride in bytes: four per pixel, no padding.
  if (!stbi_write_png_to_func(append, &bytes, c.width(), c.height(), 4, px.data(), c.width() * 4)) {
    fprintf(stderr, "launcher_art: cannot encode %s\n", path.c_str());
    return false;
  }
  return write_bytes(bytes, path);
}
