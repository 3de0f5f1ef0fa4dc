/*
 * Paints a grid of small flags, one cell for each pair of letters A to Z. draw_flag_sheet walks
 * the pairs, and draw_cell places the cell, clips the canvas to it and offers the packed code to
 * four drawing functions. Each of these compares the code with the countries it knows; a pair that
 * none of them knows leaves its cell as it was. Within a flag the layers go from back to front,
 * since each fill covers the ones before. Cell turns fractions of a cell into canvas coordinates,
 * so the drawings hold no pixel positions of their own.
 */
#include "assets/art/flag_sheet.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "assets/art/art_canvas.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// One cell being drawn: its origin and size, and shorthands in cell units.
struct Cell {
  // A reference, so the const methods can still draw; the canvas must outlive the cell.
  ArtCanvas &c;
  float x, y, w, h;

  // x is a fraction of the width and y of the height. A length meant to look equal both ways must
  // therefore have its x part multiplied by h / w, which is 2/3 for a 36 x 24 cell.
  ArtShape rect(float fx0, float fy0, float fx1, float fy1) const {
    return art_rect(x + fx0 * w, y + fy0 * h, x + fx1 * w, y + fy1 * h);
  }
  void fill(const ArtShape &s, uint32_t rgb) const { c.fill(s, art_rgb(rgb)); }
  void all(uint32_t rgb) const { fill(rect(0, 0, 1, 1), rgb); }
  // Bands from top to bottom (or left to right) with relative weights.
  void bands(bool vertical, std::initializer_list<uint32_t> colours,
             std::initializer_list<float> weights = {}) const {
    // Without weights all bands are equal. When given, there must be one weight per colour,
    // because the loop below reads wt once for each colour.
    std::vector<float> wt(weights);
    if (wt.empty()) wt.assign(colours.size(), 1.0f);
    float total = 0;
    for (float v : wt) total += v;
    float at = 0;
    size_t i = 0;
    for (uint32_t col : colours) {
      // Dividing by the total makes the edges run from 0 to 1: weights 2, 1, 2 put them at 0, 0.4,
      // 0.6 and 1.
      float next = at + wt[i++] / total;
      fill(vertical ? rect(at, 0, next, 1) : rect(0, at, 1, next), col);
      at = next;
    }
  }
  // A cross whose upright stands at fraction cx of the width; thickness as a
  // fraction of the height.
  void cross(float cx, float thick, uint32_t rgb) const {
    fill(rect(0, 0.5f - thick / 2, 1, 0.5f + thick / 2), rgb);
    // Converts half the thickness from heights to widths so both arms match: 0.25 is 6 pixels of a
    // 24-pixel height, and half becomes 0.083 of the width, or 3 pixels.
    float half = thick * h / w / 2;
    fill(rect(cx - half, 0, cx + half, 1), rgb);
  }
  void nordic(uint32_t bg, uint32_t outer, uint32_t inner = 0) const {
    all(bg);
    cross(0.375f, 0.25f, outer);
    // 0 means no inner cross, so pure black cannot be asked for here. The inner arms are 2.64
    // pixels wide on outer ones of 6, leaving a border of 1.68 on each side.
    if (inner) cross(0.375f, 0.11f, inner);
  }
  void disc(float fx, float fy, float fr, uint32_t rgb) const {
    // The radius is a fraction of the height alone, which keeps the disc round in a cell that is
    // wider than tall.
    fill(art_circle(x + fx * w, y + fy * h, fr * h), rgb);
  }
  void star(float fx, float fy, float fr, uint32_t rgb, float turn = 0) const {
    float cx = x + fx * w, cy = y + fy * h;
    // The inner corners lie at 0.4 of the outer radius; turn is in radians, clockwise, about the
    // star's own centre.
    fill(art_rotate(art_star(cx, cy, fr * h, 0.4f * fr * h), cx, cy, turn), rgb);
  }
};

void union_jack(const Cell &k) {
  k.all(0x012169);
  float x0 = k.x, y0 = k.y, x1 = k.x + k.w, y1 = k.y + k.h;
  // White diagonals first, then narrower red ones over them, then the upright cross, white before
  // red. Changing this order would hide the borders. The round ends of the diagonals reach past
  // the corners, so the caller must have set a clip.
  k.fill(art_segment(x0, y0, x1, y1, 0.2f * k.h), 0xFFFFFF);
  k.fill(art_segment(x1, y0, x0, y1, 0.2f * k.h), 0xFFFFFF);
  k.fill(art_segment(x0, y0, x1, y1, 0.07f * k.h), 0xC8102E);
  k.fill(art_segment(x1, y0, x0, y1, 0.07f * k.h), 0xC8102E);
  k.cross(0.5f, 1.0f / 3, 0xFFFFFF);
  k.cross(0.5f, 0.2f, 0xC8102E);
}

// A blue field with the union flag in its upper left quarter and the
// constellation of the southern cross (white or red stars).
void southern(const Cell &k, uint32_t stars, bool federation_star) {
  k.all(0x012169);
  ArtCanvas &c = k.c;
  // Narrows the clip to the upper left quarter, or the diagonals' ends would spill onto the blue
  // field.
  c.clip(k.x, k.y, k.x + k.w / 2, k.y + k.h / 2);
  union_jack(Cell{c, k.x, k.y, k.w / 2, k.h / 2});
  // Back to the whole cell. Calling unclip here would open the neighbouring cells as well.
  c.clip(k.x, k.y, k.x + k.w, k.y + k.h);
  if (federation_star) k.star(0.25f, 0.75f, 0.14f, 0xFFFFFF);
  const float sx[4] = {0.75f, 0.62f, 0.87f, 0.75f}, sy[4] = {0.22f, 0.45f, 0.40f, 0.80f};
  for (int i = 0; i < 4; i++) k.star(sx[i], sy[i], 0.08f, stars);
}

// Flags of plain bands, some with an emblem in the middle.
void draw_band_flags(const Cell &k, int code) {
  // Packs two letters the way draw_cell does: "FR" is 0x46 and 0x52, giving 0x4652. The tests are
  // separate ifs, but a code matches one at most.
  auto is = [code](const char *cc) { return code == ((cc[0] << 8) | cc[1]); };
  // Vertical tricolours.
  if (is("FR")) k.bands(true, {0x0055A4, 0xFFFFFF, 0xEF4135});
  if (is("IT")) k.bands(true, {0x009246, 0xFFFFFF, 0xCE2B37});
  if (is("IE")) k.bands(true, {0x169B62, 0xFFFFFF, 0xFF883E});
  if (is("BE")) k.bands(true, {0x000000, 0xFDDA24, 0xEF3340});
  if (is("RO")) k.bands(true, {0x002B7F, 0xFCD116, 0xCE1126});
  if (is("TD")) k.bands(true, {0x002664, 0xFECB00, 0xC60C30});
  if (is("ML")) k.bands(true, {0x14B53A, 0xFCD116, 0xCE1126});
  if (is("GN")) k.bands(true, {0xCE1126, 0xFCD116, 0x009460});
  if (is("CI")) k.bands(true, {0xF77F00, 0xFFFFFF, 0x009E60});
  if (is("NG")) k.bands(true, {0x008751, 0xFFFFFF, 0x008751});
  if (is("PE")) k.bands(true, {0xD91023, 0xFFFFFF, 0xD91023});
  if (is("MX")) {
    k.bands(true, {0x006847, 0xFFFFFF, 0xCE1126});
    // Drawn after the bands so that it lies on top; its radius of 3.84 pixels stays inside the
    // 12-pixel middle band.
    k.disc(0.5f, 0.5f, 0.16f, 0x8C5A2B);
  }
  // Horizontal bands.
  if (is("DE")) k.bands(false, {0x000000, 0xDD0000, 0xFFCE00});
  if (is("NL")) k.bands(false, {0xAE1C28, 0xFFFFFF, 0x21468B});
  if (is("RU")) k.bands(false, {0xFFFFFF, 0x0039A6, 0xD52B1E});
  if (is("AT")) k.bands(false, {0xED2939, 0xFFFFFF, 0xED2939});
  if (is("HU")) k.bands(false, {0xCE2939, 0xFFFFFF, 0x477050});
  if (is("BG")) k.bands(false, {0xFFFFFF, 0x00966E, 0xD62612});
  if (is("EE")) k.bands(false, {0x0072CE, 0x000000, 0xFFFFFF});
  if (is("LT")) k.bands(false, {0xFDB913, 0x006A44, 0xC1272D});
  if (is("LU")) k.bands(false, {0xED2939, 0xFFFFFF, 0x00A1DE});
  if (is("SL")) k.bands(false, {0x1EB53A, 0xFFFFFF, 0x0072C6});
  if (is("GA")) k.bands(false, {0x009E60, 0xFCD116, 0x3A75C4});
  if (is("AM")) k.bands(false, {0xD90012, 0x0033A0, 0xF2A800});
  if (is("BO")) k.bands(false, {0xD52B1E, 0xF9E300, 0x007934});
  if (is("YE")) k.bands(false, {0xCE1126, 0xFFFFFF, 0x000000});
  if (is("LV")) k.bands(false, {0x9E3039, 0xFFFFFF, 0x9E3039}, {2, 1, 2});
  if (is("CO")) k.bands(false, {0xFCD116, 0x003893, 0xCE1126}, {2, 1, 1});
  if (is("ES")) k.bands(false, {0xAA151B, 0xF1BF00, 0xAA151B}, {1, 2, 1});
  // The weights add up to 6, so the 24 pixels split into 4, 4, 8, 4 and 4.
  if (is("TH")) k.bands(false, {0xA51931, 0xF4F5F8, 0x2D2A4A, 0xF4F5F8, 0xA51931}, {1, 1, 2, 1, 1});
  if (is("UA")) k.bands(false, {0x0057B7, 0xFFD700});
  if (is("PL")) k.bands(false, {0xFFFFFF, 0xDC143C});
  if (is("ID")) k.bands(false, {0xFF0000, 0xFFFFFF});
  if (is("MC")) k.bands(false, {0xCE1126, 0xFFFFFF});
  if (is("IN")) {
    k.bands(false, {0xFF9933, 0xFFFFFF, 0x138808});
    // The ring spans radii of 2.52 to 3.72 pixels, which just fits the 8-pixel middle band.
    k.fill(art_ring(k.x + k.w / 2, k.y + k.h / 2, 0.13f * k.h, 0.05f * k.h), 0x000080);
  }
  if (is("AR")) {
    k.bands(false, {0x74ACDF, 0xFFFFFF, 0x74ACDF});
    k.disc(0.5f, 0.5f, 0.11f, 0xF6B40E);
  }
  if (is("EG")) {
    k.bands(false, {0xCE1126, 0xFFFFFF, 0x000000});
    k.disc(0.5f, 0.5f, 0.1f, 0xC09300);
  }
}

// Nordic crosses, discs, crosses, the union flag and stripes with a canton.
void draw_cross_flags(const Cell &k, int code) {
  auto is = [code](const char *cc) { return code == ((cc[0] << 8) | cc[1]); };
  // Nordic crosses.
  if (is("SE")) k.nordic(0x006AA7, 0xFECC00);
  if (is("DK")) k.nordic(0xC8102E, 0xFFFFFF);
  if (is("FI")) k.nordic(0xFFFFFF, 0x003580);
  if (is("NO")) k.nordic(0xBA0C2F, 0xFFFFFF, 0x00205B);
  if (is("IS")) k.nordic(0x02529C, 0xFFFFFF, 0xDC1E35);
  // Discs.
  if (is("JP")) {
    k.all(0xFFFFFF);
    k.disc(0.5f, 0.5f, 0.3f, 0xBC002D);
  }
  if (is("BD")) {
    k.all(0x006A4E);
    k.disc(0.45f, 0.5f, 0.3f, 0xF42A41);
  }
  if (is("PW")) {
    k.all(0x4AADD6);
    k.disc(0.45f, 0.5f, 0.3f, 0xFFDE00);
  }
  // Crosses and the union flag.
  if (is("CH")) {
    k.all(0xDA291C);
    // Offsets in x carry h / w so that the two bars match: each is 4.8 pixels thick and 15.36
    // long.
    k.fill(k.rect(0.5f - 0.1f * k.h / k.w, 0.18f, 0.5f + 0.1f * k.h / k.w, 0.82f), 0xFFFFFF);
    k.fill(k.rect(0.5f - 0.32f * k.h / k.w, 0.4f, 0.5f + 0.32f * k.h / k.w, 0.6f), 0xFFFFFF);
  }
  if (is("GE")) {
    k.all(0xFFFFFF);
    k.cross(0.5f, 0.2f, 0xFF0000);
    for (float fx : {0.22f, 0.78f})
      for (float fy : {0.22f, 0.78f}) {
        // Each small cross is two bars, both 1.44 pixels thick: 0.06 of the height here, 0.04 of
        // the width in the next.
        k.fill(k.rect(fx - 0.05f, fy - 0.03f, fx + 0.05f, fy + 0.03f), 0xFF0000);
        k.fill(k.rect(fx - 0.02f, fy - 0.08f, fx + 0.02f, fy + 0.08f), 0xFF0000);
      }
  }
  if (is("GB")) union_jack(k);
  if (is("AU")) southern(k, 0xFFFFFF, true);
  if (is("NZ")) southern(k, 0xC8102E, false);
  if (is("GR")) {
    k.bands(false, {0x0D5EAF, 0xFFFFFF, 0x0D5EAF, 0xFFFFFF, 0x0D5EAF, 0xFFFFFF, 0x0D5EAF, 0xFFFFFF,
                    0x0D5EAF});
    // A square canton over the first five of nine stripes, 13.33 pixels on each side; h / w turns
    // its height into a fraction of the width.
    k.fill(k.rect(0, 0, 5.0f / 9 * k.h / k.w, 5.0f / 9), 0x0D5EAF);
    float cw = 5.0f / 9 * k.h / k.w;
    // The arms are one stripe thick. This one takes the third of the five rows, and the upright
    // reaches half a stripe to each side of the canton's middle.
    k.fill(k.rect(0, 2.0f / 9, cw, 3.0f / 9), 0xFFFFFF);
    k.fill(k.rect(cw / 2 - 0.5f / 9 * k.h / k.w, 0, cw / 2 + 0.5f / 9 * k.h / k.w, 5.0f / 9),
           0xFFFFFF);
  }
  if (is("US")) {
    for (int i = 0; i < 13; i++)
      k.fill(k.rect(0, float(i) / 13, 1, float(i + 1) / 13), i % 2 ? 0xFFFFFF : 0xB22234);
    // Seven stripes tall, so its lower edge falls on a stripe boundary.
    k.fill(k.rect(0, 0, 0.4f, 7.0f / 13), 0x3C3B6E);
    for (int r = 0; r < 5; r++)
      for (int q = 0; q < 6; q++)
        k.disc((float(q) + 0.5f) * 0.4f / 6, (float(r) + 0.5f) * 7.0f / 13 / 5, 0.025f, 0xFFFFFF);
  }
}

// Stars, crescents and the star of David.
void draw_star_flags(const Cell &k, int code) {
  auto is = [code](const char *cc) { return code == ((cc[0] << 8) | cc[1]); };
  // Stars, crescents and other shapes.
  if (is("VN")) {
    k.all(0xDA251D);
    // A star reaches its full radius upwards but about 0.81 of it downwards. With the centre at
    // 0.52 it spans roughly 5.3 to 18.3 of the 24 pixels, close to the middle.
    k.star(0.5f, 0.52f, 0.3f, 0xFFFF00);
  }
  if (is("CN")) {
    k.all(0xEE1C25);
    k.star(0.17f, 0.27f, 0.16f, 0xFFFF00);
    const float sx[4] = {0.33f, 0.4f, 0.4f, 0.33f}, sy[4] = {0.1f, 0.2f, 0.35f, 0.45f};
    for (int i = 0; i < 4; i++) k.star(sx[i], sy[i], 0.055f, 0xFFFF00, 0.4f);
  }
  if (is("TR")) {
    k.all(0xE30A17);
    // The hole is smaller by 1.2 pixels in radius but shifted right by 1.8, so it breaks through
    // the right edge and leaves a crescent 3 pixels thick on the left.
    ArtShape moon = art_minus(art_circle(k.x + 0.38f * k.w, k.y + 0.5f * k.h, 0.26f * k.h),
                              art_circle(k.x + 0.43f * k.w, k.y + 0.5f * k.h, 0.21f * k.h));
    k.fill(moon, 0xFFFFFF);
    k.star(0.6f, 0.5f, 0.13f, 0xFFFFFF, -0.3f);
  }
  if (is("BR")) {
    k.all(0x009C3B);
    k.fill(art_polygon({k.x + 0.08f * k.w, k.y + 0.5f * k.h, k.x + 0.5f * k.w, k.y + 0.1f * k.h,
                        k.x + 0.92f * k.w, k.y + 0.5f * k.h, k.x + 0.5f * k.w, k.y + 0.9f * k.h}),
           0xFFDF00);
    k.disc(0.5f, 0.5f, 0.25f, 0x002776);
  }
  if (is("IL")) {
    k.all(0xFFFFFF);
    k.fill(k.rect(0, 0.1f, 1, 0.24f), 0x0038B8);
    k.fill(k.rect(0, 0.76f, 1, 0.9f), 0x0038B8);
    float cx = k.x + k.w / 2, cy = k.y + k.h / 2, r = 0.22f * k.h;
    // The same triangle twice, the second time turned by half a circle.
    for (float turn : {0.0f, kPi}) {
      ArtShape tri = art_rotate(
          art_polygon({cx, cy - r, cx + 0.866f * r, cy + 0.5f * r, cx - 0.866f * r, cy + 0.5f * r}),
          cx, cy, turn);
      // The same triangle at 0.62 of the size: 0.866 becomes 0.537 and 0.5 becomes 0.31. Cutting
      // it out, instead of painting it white, keeps the second triangle from wiping parts of the
      // first.
      ArtShape hole = art_rotate(art_polygon({cx, cy - 0.62f * r, cx + 0.537f * r, cy + 0.31f * r,
                                              cx - 0.537f * r, cy + 0.31f * r}),
                                 cx, cy, turn);
      k.fill(art_minus(tri, hole), 0x0038B8);
    }
  }
}

// The maple leaf, rings, hoists and the taegeuk.
void draw_shape_flags(const Cell &k, int code) {
  auto is = [code](const char *cc) { return code == ((cc[0] << 8) | cc[1]); };
  if (is("CA")) {
    k.bands(true, {0xD52B1E, 0xFFFFFF, 0xD52B1E}, {1, 2, 1});
    float cx = k.x + k.w / 2, cy = k.y + k.h / 2, s = 0.36f * k.h;
    // The outline as x, y pairs around (0, 0) with y down, in units of s. It starts at the top tip
    // and goes round; the second half mirrors the first, so a change to one side needs its twin on
    // the other.
    std::vector<float> leaf = {0.0f,   -1.0f,  0.18f,  -0.6f, 0.42f,  -0.7f, 0.34f,  -0.2f, 0.8f,
                               -0.45f, 0.7f,   -0.1f,  0.9f,  0.1f,   0.45f, 0.45f,  0.5f,  0.62f,
                               0.05f,  0.55f,  0.05f,  0.9f,  -0.05f, 0.9f,  -0.05f, 0.55f, -0.5f,
                               0.62f,  -0.45f, 0.45f,  -0.9f, 0.1f,   -0.7f, -0.1f,  -0.8f, -0.45f,
                               -0.34f, -0.2f,  -0.42f, -0.7f, -0.18f, -0.6f};
    // Scales and moves the points in place, x and y together, so the list must hold an even number
    // of values. With s at 8.64 pixels the leaf is at most 7.8 wide on each side, within the 9
    // available on the white band.
    for (size_t i = 0; i < leaf.size(); i += 2)
      leaf[i] = cx + leaf[i] * s, leaf[i + 1] = cy + leaf[i + 1] * s;
    k.fill(art_polygon(leaf), 0xD52B1E);
  }
  if (is("PT")) {
    k.bands(true, {0x006600, 0xFF0000}, {2, 3});
    // Centred at 0.4 of the width, where weights 2 and 3 put the border between the bands.
    k.fill(art_ring(k.x + 0.4f * k.w, k.y + 0.5f * k.h, 0.2f * k.h, 0.08f * k.h), 0xFFE000);
  }
  if (is("CZ")) {
    k.bands(false, {0xFFFFFF, 0xD7141A});
    k.fill(art_polygon({k.x, k.y, k.x + 0.5f * k.w, k.y + 0.5f * k.h, k.x, k.y + k.h}), 0x11457E);
  }
  if (is("PH")) {
    k.bands(false, {0x0038A8, 0xCE1126});
    k.fill(art_polygon({k.x, k.y, k.x + 0.43f * k.w, k.y + 0.5f * k.h, k.x, k.y + k.h}), 0xFFFFFF);
    k.disc(0.15f, 0.5f, 0.09f, 0xFCD116);
  }
  if (is("CL")) {
    k.bands(false, {0xFFFFFF, 0xD52B1E});
    // A square of half the height, 12 pixels a side; the star's 0.25 * h / w is the middle of it.
    k.fill(k.rect(0, 0, 0.5f * k.h / k.w, 0.5f), 0x0039A6);
    k.star(0.25f * k.h / k.w, 0.25f, 0.14f, 0xFFFFFF);
  }
  if (is("AE")) {
    k.bands(false, {0x00732F, 0xFFFFFF, 0x000000});
    // Painted after the bands to cover their left ends.
    k.fill(k.rect(0, 0, 0.25f, 1), 0xFF0000);
  }
  if (is("KR")) {
    k.all(0xFFFFFF);
    float cx = k.x + k.w / 2, cy = k.y + k.h / 2, r = 0.25f * k.h;
    // Half a disc: the circle cut by a rectangle that covers the upper half of its box.
    ArtShape top = art_intersect(art_circle(cx, cy, r), art_rect(cx - r, cy - r, cx + r, cy));
    // 0.59 is close to atan(24 / 36), so the line between the halves follows the cell's diagonal
    // from upper left to lower right.
    k.fill(art_rotate(top, cx, cy, 0.59f), 0xCD2E3A);
    ArtShape bottom = art_intersect(art_circle(cx, cy, r), art_rect(cx - r, cy, cx + r, cy + r));
    k.fill(art_rotate(bottom, cx, cy, 0.59f), 0x0047A0);
    for (int i = 0; i < 4; i++) {
      // i counts upper left, upper right, lower left, lower right.
      float fx = i % 2 ? 0.82f : 0.18f, fy = i < 2 ? 0.22f : 0.78f;
      // The product is positive for upper left and lower right, which share a diagonal and so a
      // turn. As 0.59 + 0.98 is about a quarter circle, the bars lie square to their diagonal.
      float turn = (fx - 0.5f) * (fy - 0.5f) > 0 ? -0.98f : 0.98f;
      for (int bar = -1; bar <= 1; bar++) {
        float bx = k.x + fx * k.w, by = k.y + fy * k.h + float(bar) * 0.06f * k.h;
        // Bars are stacked 1.44 pixels apart and turned about the middle of the group, not about
        // their own centres, which keeps them parallel and evenly spaced.
        k.fill(art_rotate(
                   art_rect(bx - 0.09f * k.h, by - 0.02f * k.h, bx + 0.09f * k.h, by + 0.02f * k.h),
                   k.x + fx * k.w, k.y + fy * k.h, turn),
               0x000000);
      }
    }
  }
}

void draw_cell(ArtCanvas &c, char a, char b) {
  // The second letter picks the column and the first the row: FR starts at x = 17 * 36 = 612, y =
  // 5 * 24 = 120.
  Cell k{c, float((b - 'A') * kFlagCellW), float((a - 'A') * kFlagCellH), float(kFlagCellW),
         float(kFlagCellH)};
  // Keeps round ends and other overhang out of the neighbouring cells.
  c.clip(k.x, k.y, k.x + k.w, k.y + k.h);
  int code = (a << 8) | b;
  draw_band_flags(k, code);
  draw_cross_flags(k, code);
  draw_star_flags(k, code);
  draw_shape_flags(k, code);
  c.unclip();
}

}  // namespace

// Expects a canvas of 936 x 624 pixels; on a smaller one the clip cuts off what does not fit.
// Cells are blended over the present contents, so the canvas should start empty if unknown codes
// are to stay transparent.
void draw_flag_sheet(ArtCanvas &c) {
  for (char a = 'A'; a <= 'Z'; a++)
    for (char b = 'A'; b <= 'Z'; b++) draw_cell(c, a, b);
}
