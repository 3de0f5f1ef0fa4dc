// A small picture rasteriser for the launcher's own artwork: shapes given by
// an inside test over a bounding box, filled with 4 x 4 samples per pixel and
// blended over what is already there. Enough for flat vector drawings; no
// strokes with joins, no text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ArtColor {
  float r, g, b, a;
};
// 0xRRGGBB with an alpha of 0..1.
ArtColor art_rgb(uint32_t hex, float alpha = 1.0f);
ArtColor art_mix(ArtColor a, ArtColor b, float t);

struct ArtShape {
  float x0, y0, x1, y1;  // bounds; nothing outside is inside
  std::function<bool(float x, float y)> inside;
};

ArtShape art_rect(float x0, float y0, float x1, float y1);
ArtShape art_round_rect(float x0, float y0, float x1, float y1, float radius);
ArtShape art_ellipse(float cx, float cy, float rx, float ry);
ArtShape art_circle(float cx, float cy, float r);
// A ring of the given width centred on radius r.
ArtShape art_ring(float cx, float cy, float r, float width);
// The part of a ring between two angles (radians, clockwise from +x on a
// y-down canvas), with round ends.
ArtShape art_arc(float cx, float cy, float r, float width, float a0, float a1);
// A line segment of the given width with round ends.
ArtShape art_segment(float x0, float y0, float x1, float y1, float width);
// A closed polygon (even-odd rule), points as x, y pairs.
ArtShape art_polygon(std::vector<float> points);
// A five-pointed star centred at (cx, cy), first point up.
ArtShape art_star(float cx, float cy, float outer, float inner, int points = 5);
ArtShape art_union(ArtShape a, ArtShape b);
ArtShape art_minus(ArtShape a, ArtShape b);
ArtShape art_intersect(ArtShape a, ArtShape b);
// The shape turned by angle (radians) around (cx, cy).
ArtShape art_rotate(ArtShape s, float cx, float cy, float angle);

using ArtPaint = std::function<ArtColor(float x, float y)>;
// A vertical gradient from top (at y0) to bottom (at y1).
ArtPaint art_vertical(ArtColor top, float y0, ArtColor bottom, float y1);

class ArtCanvas {
 public:
  ArtCanvas(int width, int height);
  int width() const { return w_; }
  int height() const { return h_; }
  // Drawing stays inside this rectangle (the whole canvas by default).
  void clip(float x0, float y0, float x1, float y1);
  void unclip();
  void fill(const ArtShape &s, ArtColor c);
  void fill(const ArtShape &s, const ArtPaint &paint);
  // Straight-alpha RGBA bytes, row by row from the top.
  std::vector<uint8_t> rgba() const;

 private:
  int w_, h_;
  float cx0_, cy0_, cx1_, cy1_;
  std::vector<float> px_;  // premultiplied RGBA
};

// Writes the canvas as a 32-bit TGA (with alpha) or a PNG; false with a
// message on the error stream when the file cannot be written.
bool art_write_tga(const ArtCanvas &c, const std::string &path);
bool art_write_png(const ArtCanvas &c, const std::string &path);
