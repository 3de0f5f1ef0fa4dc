// Software mesh rasterizer: near-plane clipping, perspective-correct
// attributes, depth, material flags, and a supersampled resolve with
// coverage blending into the caller's picture.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "features/host_mesh.h"

namespace {

// Starting value for every depth sample and for the screen bounds, so the first finite value
// replaces it. Bounds still infinite after folding mean that no vertex reached a finite screen
// position, and the draw then returns 0.
constexpr float kInf = std::numeric_limits<float>::infinity();

// View x, y, z, then s, t, r, g, b, a.
struct ShadedVertex {
  // One flat array, so that clip_near can interpolate position, texture coordinates and colour in
  // a single loop.
  float v[9];
};

// View x, y, z; sample-space X, Y; w = 1/z; s, t, r, g, b, a divided by z.
struct RasterVertex {
  float x, y, z;
  float X, Y, w;
  // Values divided by z vary linearly across the screen, so raster_triangle can weight them
  // directly and multiply by the pixel's z afterwards. With z 1 and 3 and s 0 and 6, the screen
  // midpoint has w = 0.667, z = 1.5 and s/z = 1, which gives s = 1.5 rather than 3.
  float attr[6];
};

// The buffers hold W x H samples and cover just the rectangle being drawn, not the whole picture.
// open_target allocates them and host_mesh_draw frees them after resolve.
struct Target {
  const HostMeshDrawParams *p;  // the normalised copy
  const HostMesh *mesh;
  // x0, y0 is the picture pixel at the buffers' top left corner; ss is the number of samples along
  // one side of a pixel.
  int x0, y0, ss;
  int W, H;
  float *depth;
  u32 *colour;
  // Non-zero where something was stored. It tells store_pixel whether there is a colour to blend
  // over, and resolve which samples to count.
  u8 *coverage;
  float near_z;
  HostMeshDrawStats *stats;
};

inline float clamp01(float v) {
  return v < 0 ? 0 : (v > 1 ? 1 : v);
}

inline u32 to_byte(float v) {
  // The integer part of v x 255 + 0.5, for v already in [0, 1].
  return (u32)(v * 255.0f + 0.5f);
}

// The matrix is three rows of four, with the translation in elements 3, 7 and 11. For a lit
// material one grey level replaces the vertex's r, g and b; its alpha is kept either way.
void vertex_shade(const HostMeshVertex &in, const float m[12], u32 flags,
                  const HostMeshDrawParams &p, ShadedVertex &out) {
  out.v[0] = m[0] * in.x + m[1] * in.y + m[2] * in.z + m[3];
  out.v[1] = m[4] * in.x + m[5] * in.y + m[6] * in.z + m[7];
  out.v[2] = m[8] * in.x + m[9] * in.y + m[10] * in.z + m[11];
  out.v[3] = in.s;
  out.v[4] = in.t;
  if (flags & HOST_MESH_MAT_LIGHT) {
    const float nx = in.nx / 127.0f, ny = in.ny / 127.0f, nz = in.nz / 127.0f;
    const float n0 = m[0] * nx + m[1] * ny + m[2] * nz;
    const float n1 = m[4] * nx + m[5] * ny + m[6] * nz;
    const float n2 = m[8] * nx + m[9] * ny + m[10] * nz;
    // Dividing by the transformed length removes any scale in the matrix from the lighting. A
    // normal of nearly zero length skips the division and gets ambient light alone.
    const float len = std::sqrt(n0 * n0 + n1 * n1 + n2 * n2);
    float i = 0;
    if (len > 1e-6f) {
      i = (n0 * p.light_dir[0] + n1 * p.light_dir[1] + n2 * p.light_dir[2]) / len;
      if (i < 0) i = 0;
    }
    // Relies on light_dir having unit length, which host_mesh_draw arranges in its copy. With i =
    // 0.5, diffuse 0.6 and ambient 0.4 the level is 0.7.
    const float g = clamp01(i * p.diffuse + p.ambient);
    out.v[5] = out.v[6] = out.v[7] = g;
  } else {
    out.v[5] = in.r / 255.0f;
    out.v[6] = in.g / 255.0f;
    out.v[7] = in.b / 255.0f;
  }
  out.v[8] = in.a / 255.0f;
}

// Sutherland-Hodgman against z >= near; 0, 3 or 4 vertices.
int clip_near(const ShadedVertex in[3], float near_z, ShadedVertex out[4]) {
  int n = 0;
  for (int e = 0; e < 3; e++) {
    const ShadedVertex &a = in[e];
    const ShadedVertex &b = in[(e + 1) % 3];
    // A vertex exactly on the plane counts as inside.
    const bool a_in = near_z <= a.v[2];
    const bool b_in = near_z <= b.v[2];
    if (a_in) out[n++] = a;
    if (a_in != b_in) {
      // One end is inside and the other is not, so the two z values differ and the divisor is not
      // zero. With near 1 and z running from 0.5 to 2.5, t is 0.25.
      const float t = (near_z - a.v[2]) / (b.v[2] - a.v[2]);
      ShadedVertex &c = out[n++];
      for (int k = 0; k < 9; k++) c.v[k] = a.v[k] + (b.v[k] - a.v[k]) * t;
      // On the plane itself: the rounded interpolation may fall below it.
      c.v[2] = near_z;
    }
  }
  // One vertex outside leaves two kept and two cut points, 4 in all; two outside leave one kept
  // and two cut, 3 in all. Vertices come out in their original order, so the winding used for
  // culling survives.
  return n == 3 || n == 4 ? n : 0;
}

// Expects a clipped vertex: its z is then at least near_z, which is positive, so the divisions
// below are defined.
void to_raster_vertex(const Target &tg, const ShadedVertex &s, RasterVertex &r) {
  float sx = 0, sy = 0;
  tg.p->project(tg.p->project_user, s.v[0], s.v[1], s.v[2], &sx, &sy);
  r.x = s.v[0];
  r.y = s.v[1];
  r.z = s.v[2];
  // From picture pixels to samples within the target: sx = 12.5 with x0 = 10 and ss = 2 gives X =
  // 5.
  r.X = (sx - (float)tg.x0) * (float)tg.ss;
  r.Y = (sy - (float)tg.y0) * (float)tg.ss;
  r.w = 1.0f / s.v[2];
  for (int k = 0; k < 6; k++) r.attr[k] = s.v[3 + k] / s.v[2];
}

// Maps any texel coordinate into 0..size-1. Mode 2 clamps, mode 1 mirrors and other modes repeat.
// A non-zero mask sets the period to a power of two in place of the size; clamping ignores it.
inline i64 wrap_coord(i64 c, int size, int mask, int mode) {
  const i64 period = mask ? (i64(1) << mask) : size;
  if (mode == 2) return c < 0 ? 0 : (c > size - 1 ? size - 1 : c);
  i64 m;
  if (mode == 1) {
    // With a period of 32, c = 33 folds back to 30 and c = -1 to 0. The remainder keeps the sign
    // of c, so a negative one is first moved up by a whole double period.
    m = c % (2 * period);
    if (m < 0) m += 2 * period;
    if (m >= period) m = 2 * period - 1 - m;
  } else {
    m = c % period;
    if (m < 0) m += period;
  }
  // The period can exceed the size: mask 6 on 48 texels gives 64, so m = 50 would read past the
  // row. The last texel is repeated there instead.
  return m < size - 1 ? m : size - 1;
}

// Here u is the vertical coordinate, since t names the texture.
inline u32 texel(const HostMeshTexture &t, i64 s, i64 u) {
  const i64 x = wrap_coord(s, t.width, t.mask_s, t.wrap_s);
  const i64 y = wrap_coord(u, t.height, t.mask_t, t.wrap_t);
  return t.texels[y * t.width + x];
}

inline i64 floor_to_i64(float v) {
  // Texture coordinates are limited to 1e6 at load; interpolation stays near.
  const double f = std::floor((double)v);
  // Written as a negation so that NaN is caught too and takes the low limit; converting NaN or an
  // out-of-range value to an integer is undefined.
  if (!(f > -9.0e15)) return -(i64)9e15;
  if (!(f < 9.0e15)) return (i64)9e15;
  return (i64)f;
}

void sample_texture(const HostMeshTexture &t, bool bilinear, float s, float u, float c[4]) {
  if (!bilinear) {
    const u32 px = texel(t, floor_to_i64(s), floor_to_i64(u));
    c[0] = ((px >> 16) & 255) / 255.0f;
    c[1] = ((px >> 8) & 255) / 255.0f;
    c[2] = (px & 255) / 255.0f;
    c[3] = (px >> 24) / 255.0f;
    return;
  }
  // Texel centres lie at half coordinates, hence the shift by 0.5. For s = 2.25 this gives i = 1
  // and fs = 0.75: a quarter of texel 1 and three quarters of texel 2.
  const i64 i = floor_to_i64(s - 0.5f), j = floor_to_i64(u - 0.5f);
  const float fs = s - 0.5f - (float)i, ft = u - 0.5f - (float)j;
  // The neighbours are wrapped separately, so filtering at a border blends with whatever texel the
  // wrap mode puts next to it.
  const u32 c00 = texel(t, i, j), c10 = texel(t, i + 1, j);
  const u32 c01 = texel(t, i, j + 1), c11 = texel(t, i + 1, j + 1);
  // Bit positions of red, green, blue and alpha, matching the order of c.
  const int shifts[4] = {16, 8, 0, 24};
  for (int k = 0; k < 4; k++) {
    const float a = (float)((c00 >> shifts[k]) & 255), b = (float)((c10 >> shifts[k]) & 255);
    const float d = (float)((c01 >> shifts[k]) & 255), e = (float)((c11 >> shifts[k]) & 255);
    const float top = a + (b - a) * fs;
    const float bottom = d + (e - d) * fs;
    c[k] = (top + (bottom - top) * ft) / 255.0f;
  }
}

// The material's colour for one pixel: texel C shaded, mixed with the two
// material colours and tinted. False when the pixel is not drawn (alpha test,
// or nothing to add); ALPHA gets the coverage clamped to 0..1.
bool combine_colour(float c[4], const float attr[6], u32 flags, const float ca[4],
                    const float cb[4], const float tint[4], bool blending, float *alpha_out) {
  // attr holds s and t first, so the colour starts at element 2. Without a texture c arrives as
  // white, and this makes it the plain vertex colour.
  if (flags & HOST_MESH_MAT_SHADE)
    for (int k = 0; k < 4; k++) c[k] *= attr[2 + k];
  if (flags & HOST_MESH_MAT_LERP) {
    // c chooses between the two colours per channel: 0 gives cb, 1 gives ca, and 0.5 between 0.2
    // and 0.8 gives 0.5. The MUL flags are not consulted in this case.
    for (int k = 0; k < 3; k++) c[k] = cb[k] + (ca[k] - cb[k]) * c[k];
  } else {
    if (flags & HOST_MESH_MAT_MUL_A)
      for (int k = 0; k < 3; k++) c[k] *= ca[k];
    if (flags & HOST_MESH_MAT_MUL_B)
      for (int k = 0; k < 3; k++) c[k] *= cb[k];
  }
  if (flags & HOST_MESH_MAT_ALPHA_A) c[3] *= ca[3];
  if (flags & HOST_MESH_MAT_ALPHA_B) c[3] *= cb[3];
  for (int k = 0; k < 3; k++) c[k] = clamp01(c[k] * tint[k]);
  float alpha = c[3] * tint[3];
  bool go;
  // A blended pixel passes even with no alpha unless the alpha test is on. It may then store no
  // colour, but raster_triangle still writes its depth if the material allows that.
  if (alpha < 0) {
    go = blending && !(flags & HOST_MESH_MAT_ALPHA_TEST);
    alpha = 0;
  } else {
    if (alpha > 1) alpha = 1;
    if (flags & HOST_MESH_MAT_ALPHA_TEST)
      go = alpha >= 0.5f;
    else
      go = blending || alpha > 0;
  }
  *alpha_out = alpha;
  return go;
}

// Writes one pixel: blended over what an earlier triangle drew there, or
// stored with its own alpha.
void store_pixel(Target &tg, size_t idx, const float c[4], float alpha, u32 flags, bool blending) {
  u32 &dst_px = tg.colour[idx];
  u8 &cov = tg.coverage[idx];
  bool store = true;
  u32 out_rgb[3];
  u32 out_alpha = 255;
  // Blending needs an earlier colour in this sample. The result is stored with alpha 255, whereas
  // a first blended layer keeps its own alpha for resolve to mix with the picture.
  if (blending && cov) {
    const float dst[3] = {((dst_px >> 16) & 255) / 255.0f, ((dst_px >> 8) & 255) / 255.0f,
                          (dst_px & 255) / 255.0f};
    for (int k = 0; k < 3; k++) {
      const float v = (flags & HOST_MESH_MAT_ADDITIVE) ? std::fmin(dst[k] + c[k] * alpha, 1.0f)
                                                       : dst[k] + (c[k] - dst[k]) * alpha;
      out_rgb[k] = to_byte(clamp01(v));
    }
  } else {
    for (int k = 0; k < 3; k++) out_rgb[k] = to_byte(c[k]);
    if (blending) {
      out_alpha = to_byte(alpha);
      // An alpha that rounds to byte 0 leaves the sample uncovered, so resolve goes on ignoring
      // it.
      store = out_alpha != 0;
    }
  }
  if (store) {
    dst_px = out_alpha << 24 | out_rgb[0] << 16 | out_rgb[1] << 8 | out_rgb[2];
    cov = 1;
  }
}

void raster_triangle(Target &tg, RasterVertex v0, RasterVertex v1, RasterVertex v2,
                     const HostMeshMaterial &mat, const float tint[4]) {
  const HostMeshDrawParams &p = *tg.p;
  // Twice the signed area. For (0,0), (0,4), (4,0), counter-clockwise on screen, it is -16. The
  // three edge values computed per sample add up to it, so dividing by it gives weights that sum
  // to 1.
  float area = (v1.X - v0.X) * (v2.Y - v0.Y) - (v2.X - v0.X) * (v1.Y - v0.Y);
  if (area == 0 || !std::isfinite(area)) return;
  // Counter-clockwise on a y-down screen faces the viewer; flip_facing swaps
  // the two windings.
  const bool front = p.flip_facing ? area > 0 : area < 0;
  const u32 flags = mat.flags;
  // A material with both cull flags draws nothing: back faces leave at the first condition and
  // front faces at the second.
  if (flags & HOST_MESH_MAT_CULL_BACK) {
    if (!front || (flags & HOST_MESH_MAT_CULL_FRONT)) return;
  } else if ((flags & HOST_MESH_MAT_CULL_FRONT) && front) {
    return;
  }
  // Swapping two vertices makes the area positive, so that inside means non-negative edge values
  // for either winding. It must follow the facing test, which needs the original sign.
  if (area < 0) {
    RasterVertex t = v1;
    v1 = v2;
    v2 = t;
    area = -area;
  }
  const float min_x = std::fmin(v0.X, std::fmin(v1.X, v2.X));
  const float max_x = std::fmax(v0.X, std::fmax(v1.X, v2.X));
  const float min_y = std::fmin(v0.Y, std::fmin(v1.Y, v2.Y));
  const float max_y = std::fmax(v0.Y, std::fmax(v1.Y, v2.Y));
  if (!std::isfinite(min_x) || !std::isfinite(max_x) || !std::isfinite(min_y) ||
      !std::isfinite(max_y))
    return;
  // Clamped in double, because a coordinate far off the target would not fit an int. All four
  // limits are inclusive.
  const double left = std::fmax(std::floor((double)min_x), 0.0);
  const double right = std::fmin(std::ceil((double)max_x), (double)(tg.W - 1));
  const double top = std::fmax(std::floor((double)min_y), 0.0);
  const double bottom = std::fmin(std::ceil((double)max_y), (double)(tg.H - 1));
  if (left > right || top > bottom) return;
  // Counts what survives culling and touches the target; a triangle clipped into four vertices can
  // count twice.
  tg.stats->triangles_rasterized++;

  const HostMeshTexture *tex = nullptr;
  if ((flags & HOST_MESH_MAT_TEXTURE) && mat.texture >= 0) tex = &tg.mesh->textures[mat.texture];
  const bool bilinear = (flags & HOST_MESH_MAT_BILINEAR) != 0;
  const bool blending = (flags & (HOST_MESH_MAT_BLEND | HOST_MESH_MAT_ADDITIVE)) != 0;
  float ca[4], cb[4];
  for (int k = 0; k < 4; k++) {
    ca[k] = mat.colour_a[k] / 255.0f;
    cb[k] = mat.colour_b[k] / 255.0f;
  }
  for (int j = (int)top; j <= (int)bottom; j++) {
    const float py = (float)j + 0.5f;
    for (int i = (int)left; i <= (int)right; i++) {
      const float px = (float)i + 0.5f;
      // Each edge value belongs to the vertex opposite that edge. For (0,0), (4,0), (0,4) and the
      // sample centre (0.5, 0.5) they are 12, 2 and 2 of 16, giving weights 0.75, 0.125 and 0.125.
      // A centre exactly on an edge counts as inside.
      const float e0 = (v2.X - v1.X) * (py - v1.Y) - (v2.Y - v1.Y) * (px - v1.X);
      const float e1 = (v0.X - v2.X) * (py - v2.Y) - (v0.Y - v2.Y) * (px - v2.X);
      const float e2 = (v1.X - v0.X) * (py - v0.Y) - (v1.Y - v0.Y) * (px - v0.X);
      if (e0 < 0 || e1 < 0 || e2 < 0) continue;
      const float l0 = e0 / area, l1 = e1 / area, l2 = e2 / area;
      const float w = l0 * v0.w + l1 * v1.w + l2 * v2.w;
      if (!(w > 0)) continue;
      const float z = 1.0f / w;
      const size_t idx = (size_t)j * tg.W + i;
      // Equal depth passes, so of two surfaces at the same depth the one drawn later shows.
      if (!(flags & HOST_MESH_MAT_NO_DEPTH_TEST) && z > tg.depth[idx]) continue;
      float attr[6];
      for (int k = 0; k < 6; k++)
        attr[k] = (l0 * v0.attr[k] + l1 * v1.attr[k] + l2 * v2.attr[k]) * z;
      float c[4] = {1, 1, 1, 1};
      if (tex) sample_texture(*tex, bilinear, attr[0], attr[1], c);
      float alpha = 0;
      // A rejected pixel skips the depth write as well, so holes cut by the alpha test do not hide
      // what is drawn behind them later.
      if (!combine_colour(c, attr, flags, ca, cb, tint, blending, &alpha)) continue;
      store_pixel(tg, idx, c, alpha, flags, blending);
      if (!(flags & HOST_MESH_MAT_NO_DEPTH_WRITE)) tg.depth[idx] = z;
    }
  }
}

// dl is used without a check. host_mesh_draw tests the index of an instance first, and for limbs
// relies on the visible flag set by place_limbs.
void draw_display_list(Target &tg, int dl, const float m[12], const float tint[4]) {
  const HostMesh *mesh = tg.mesh;
  const HostMeshDisplayList &d = mesh->display_lists[dl];
  for (u32 t = 0; t < d.triangle_count; t++) {
    const HostMeshTriangle &tri = mesh->triangles[d.first_triangle + t];
    const HostMeshMaterial &mat = mesh->materials[tri.material];
    ShadedVertex sv[3], clipped[4];
    for (int k = 0; k < 3; k++) vertex_shade(tri.v[k], m, mat.flags, *tg.p, sv[k]);
    const int n = clip_near(sv, tg.near_z, clipped);
    if (n < 3) continue;
    RasterVertex rv[4];
    for (int k = 0; k < n; k++) to_raster_vertex(tg, clipped[k], rv[k]);
    // Four vertices form a convex outline, split here along the diagonal from 0 to 2; both halves
    // keep the winding.
    raster_triangle(tg, rv[0], rv[1], rv[2], mat, tint);
    if (n == 4) raster_triangle(tg, rv[0], rv[2], rv[3], mat, tint);
  }
}

// Screen bounds of a display list's vertices under a matrix; counts its
// triangles.
void fold_bounds(const HostMeshDrawParams &p, const HostMesh *mesh, int dl, const float m[12],
                 float near_z, float b[4], HostMeshDrawStats *stats) {
  const HostMeshDisplayList &d = mesh->display_lists[dl];
  // Counts triangles before clipping and culling. host_mesh_draw gives up early when the total
  // stays 0.
  stats->triangles_submitted += (i32)d.triangle_count;
  for (u32 t = 0; t < d.triangle_count; t++) {
    for (const HostMeshVertex &v : mesh->triangles[d.first_triangle + t].v) {
      const float x = m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3];
      const float y = m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7];
      float z = m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11];
      // A vertex in front of the plane, or with NaN for z, is projected as if it lay on the plane,
      // so project is not handed a z below near_z.
      if (!(z >= near_z)) z = near_z;
      float sx = 0, sy = 0;
      p.project(p.project_user, x, y, z, &sx, &sy);
      if (!std::isfinite(sx) || !std::isfinite(sy)) continue;
      b[0] = std::fmin(b[0], sx);
      b[1] = std::fmin(b[1], sy);
      b[2] = std::fmax(b[2], sx);
      b[3] = std::fmax(b[3], sy);
    }
  }
}

void resolve(Target &tg, int x1, int y1) {
  const HostMeshDrawParams &p = *tg.p;
  const int ss = tg.ss;
  const float samples = (float)(ss * ss);
  HostMeshDrawStats *st = tg.stats;
  for (int y = tg.y0; y < y1; y++) {
    u32 *row = (u32 *)((u8 *)p.pixels + (size_t)y * p.pitch);
    for (int x = tg.x0; x < x1; x++) {
      float sa = 0, sr = 0, sg = 0, sb = 0;
      bool any = false;
      for (int j = 0; j < ss; j++) {
        // First sample of row j within this pixel. With ss = 2, W = 20, a pixel 2 right of and 1
        // below the corner, and j = 0, it is 2 x 20 + 4 = 44.
        const size_t base = (size_t)((y - tg.y0) * ss + j) * tg.W + (size_t)(x - tg.x0) * ss;
        for (int i = 0; i < ss; i++) {
          if (!tg.coverage[base + i]) continue;
          any = true;
          const u32 c = tg.colour[base + i];
          const float a = (c >> 24) / 255.0f;
          // Colours are summed weighted by alpha and divided by the alpha sum later, so faint
          // samples pull the pixel's colour less than solid ones.
          sa += a;
          sr += ((c >> 16) & 255) / 255.0f * a;
          sg += ((c >> 8) & 255) / 255.0f * a;
          sb += (c & 255) / 255.0f * a;
        }
      }
      if (!any || sa <= 0) continue;
      // Two opaque samples out of four give 0.5: the pixel takes their average colour, mixed half
      // and half with the picture.
      const float coverage = sa / samples;
      const float col[3] = {sr / sa, sg / sa, sb / sa};
      u32 &dst = row[x];
      u32 out[3];
      // A zero pixel has no background to mix with, so it either stays empty or, from half
      // coverage up, takes the colour in full.
      if (p.zero_is_empty && dst == 0) {
        if (coverage < 0.5f) continue;
        for (int k = 0; k < 3; k++) out[k] = to_byte(clamp01(col[k]));
      } else {
        const float d[3] = {((dst >> 16) & 255) / 255.0f, ((dst >> 8) & 255) / 255.0f,
                            (dst & 255) / 255.0f};
        for (int k = 0; k < 3; k++) out[k] = to_byte(clamp01(d[k] + (col[k] - d[k]) * coverage));
      }
      dst = 0xFF000000u | out[0] << 16 | out[1] << 8 | out[2];
      st->pixels_written++;
      if (x < st->min_x) st->min_x = x;
      if (y < st->min_y) st->min_y = y;
      if (x > st->max_x) st->max_x = x;
      if (y > st->max_y) st->max_y = y;
    }
  }
}

void reset_stats(HostMeshDrawStats *s) {
  *s = HostMeshDrawStats{};
  // Reversed limits let the first written pixel set all four. If nothing is written they stay
  // reversed, with min above max.
  s->min_x = s->min_y = std::numeric_limits<i32>::max();
  s->max_x = s->max_y = std::numeric_limits<i32>::min();
}

}  // namespace

// Zeroes everything, then sets the defaults that are not zero: no pose, an identity root, and
// ambient 1 with diffuse 0, which shows lit materials at full brightness. The caller must still
// supply mesh, pixels, size, pitch and project, or host_mesh_draw returns 0.
void host_mesh_draw_params_init(HostMeshDrawParams *params) {
  if (!params) return;
  memset(params, 0, sizeof *params);
  params->pose = -1;
  params->root[0] = params->root[5] = params->root[10] = 1.0f;
  params->near_z = 1.0f;
  params->supersample = 1;
  params->light_dir[2] = -1.0f;
  params->ambient = 1.0f;
  for (float &t : params->tint) t = 1.0f;
}

// The scale applies to the rotation but not to the translation; a null translation means zero. out
// must not overlap the inputs, which are still being read while it is written.
float *host_mesh_matrix_compose(float out[12], const float rotation[9], float scale,
                                const float *translation) {
  for (int r = 0; r < 3; r++) {
    out[r * 4 + 0] = rotation[3 * r + 0] * scale;
    out[r * 4 + 1] = rotation[3 * r + 1] * scale;
    out[r * 4 + 2] = rotation[3 * r + 2] * scale;
    out[r * 4 + 3] = translation ? translation[r] : 0.0f;
  }
  return out;
}

// Places the whole skeleton as host_mesh_draw does, so the same params give the position used for
// drawing. out may be null when just the validity of the limb matters.
int host_mesh_limb_origin(const HostMeshDrawParams *params, int limb, float out[3]) {
  if (!params || !params->mesh || limb < 0 || (u32)limb >= params->mesh->limb_count) return 0;
  const HostMesh *mesh = params->mesh;
  HostMeshPlacedLimb *placed = (HostMeshPlacedLimb *)calloc(mesh->limb_count, sizeof *placed);
  if (!placed) return 0;
  host_mesh::place_limbs(mesh, params->pose, params->root, params->limb_fn, params->limb_user,
                         placed);
  const float *w = placed[limb].world;
  if (out) {
    out[0] = w[3];
    out[1] = w[7];
    out[2] = w[11];
  }
  free(placed);
  return 1;
}

namespace {

// The rectangle drawn into: the whole picture or its clip rectangle. False
// when that is empty.
bool clip_rect(const HostMeshDrawParams &p, int *cx0, int *cy0, int *cx1, int *cy1) {
  *cx0 = 0, *cy0 = 0, *cx1 = p.width, *cy1 = p.height;
  // A clip rectangle without positive width and height is ignored, and the whole picture is used.
  if (p.clip_w >= 1 && p.clip_h >= 1) {
    *cx0 = p.clip_x > 0 ? p.clip_x : 0;
    *cy0 = p.clip_y > 0 ? p.clip_y : 0;
    // Summed in 64 bits, as x plus width could overflow an int. With x = -10 and width 50 the
    // rectangle covers 0 up to 40.
    const i64 r = (i64)p.clip_x + p.clip_w, b = (i64)p.clip_y + p.clip_h;
    *cx1 = (int)(r < p.width ? r : p.width);
    *cy1 = (int)(b < p.height ? b : p.height);
  }
  return *cx0 < *cx1 && *cy0 < *cy1;
}

// The drawing target over the covered rectangle, supersampled, with its
// depth, colour and coverage buffers. False (nothing held) when memory runs out.
bool open_target(Target &tg, const HostMeshDrawParams &p, int x0, int y0, int x1, int y1,
                 float near_z, HostMeshDrawStats *stats) {
  // Keeps a pointer to p, so p must outlive the target.
  tg.p = &p;
  tg.mesh = p.mesh;
  tg.ss = p.supersample < 1 ? 1 : (p.supersample > 4 ? 4 : p.supersample);
  tg.x0 = x0;
  tg.y0 = y0;
  tg.W = (x1 - x0) * tg.ss;
  tg.H = (y1 - y0) * tg.ss;
  tg.near_z = near_z;
  tg.stats = stats;
  const size_t n = (size_t)tg.W * (size_t)tg.H;
  tg.depth = (float *)malloc(n * sizeof(float));
  tg.colour = (u32 *)calloc(n, sizeof(u32));
  tg.coverage = (u8 *)calloc(n, 1);
  // Some of the three may have succeeded; free accepts the null ones.
  if (!tg.depth || !tg.colour || !tg.coverage) {
    free(tg.depth);
    free(tg.colour);
    free(tg.coverage);
    return false;
  }
  for (size_t i = 0; i < n; i++) tg.depth[i] = kInf;
  return true;
}

}  // namespace

int host_mesh_draw(const HostMeshDrawParams *params) {
  if (!params || !params->mesh || !params->pixels || !params->project || params->width < 1 ||
      params->height < 1 || params->pitch < (u64)params->width * 4)
    return 0;
  HostMeshDrawStats local_stats;
  HostMeshDrawStats *stats = params->stats ? params->stats : &local_stats;
  // Done before any later return, so a draw that stops early reports empty statistics. Arguments
  // refused above leave the caller's statistics untouched.
  reset_stats(stats);
  const HostMesh *mesh = params->mesh;
  // At least one element, because calloc may return null for a size of zero, and that would look
  // like running out of memory.
  HostMeshPlacedLimb *placed =
      (HostMeshPlacedLimb *)calloc(mesh->limb_count ? mesh->limb_count : 1, sizeof *placed);
  if (!placed) return 0;
  host_mesh::place_limbs(mesh, params->pose, params->root, params->limb_fn, params->limb_user,
                         placed);

  // A copy, so that normalising the light direction does not alter the caller's params.
  HostMeshDrawParams p = *params;
  const float len = std::sqrt(p.light_dir[0] * p.light_dir[0] + p.light_dir[1] * p.light_dir[1] +
                              p.light_dir[2] * p.light_dir[2]);
  if (len > 1e-6f)
    for (float &c : p.light_dir) c /= len;

  int cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
  if (!clip_rect(p, &cx0, &cy0, &cx1, &cy1)) {
    free(placed);
    return 0;
  }
  // A near plane that is zero, negative or NaN becomes 0.001, which keeps every later division by
  // z away from zero.
  const float near_z = p.near_z > 0.001f ? p.near_z : 0.001f;
  const int instance_count =
      p.instances && p.instance_count >= 1
          ? (p.instance_count < HOST_MESH_MAX_INSTANCES ? p.instance_count
                                                        : HOST_MESH_MAX_INSTANCES)
          : 0;

  float b[4] = {kInf, kInf, -kInf, -kInf};
  for (u32 l = 0; l < mesh->limb_count; l++)
    if (placed[l].visible)
      fold_bounds(p, mesh, placed[l].display_list, placed[l].world, near_z, b, stats);
  for (int k = 0; k < instance_count; k++) {
    const HostMeshInstance &in = p.instances[k];
    if (in.display_list >= 0 && (u32)in.display_list < mesh->display_list_count)
      fold_bounds(p, mesh, in.display_list, in.matrix, near_z, b, stats);
  }
  if (stats->triangles_submitted == 0 || !std::isfinite(b[0]) || !std::isfinite(b[1]) ||
      !std::isfinite(b[2]) || !std::isfinite(b[3])) {
    free(placed);
    return 0;
  }
  // Bounds may lie far outside the target: clamp in double before narrowing.
  auto clampd = [](double v, int lo, int hi) { return (int)(v < lo ? lo : (v > hi ? hi : v)); };
  // A margin for samples at the rim; x1 and y1 are exclusive. Bounds of 10.3 to 20.6 give x0 = 9
  // and x1 = 23 before clamping to the clip rectangle.
  const int x0 = clampd(std::floor((double)b[0]) - 1, cx0, cx1);
  const int y0 = clampd(std::floor((double)b[1]) - 1, cy0, cy1);
  const int x1 = clampd(std::ceil((double)b[2]) + 2, cx0, cx1);
  const int y1 = clampd(std::ceil((double)b[3]) + 2, cy0, cy1);
  if (!(x0 < x1 && y0 < y1)) {
    free(placed);
    return 0;
  }
  Target tg{};
  if (!open_target(tg, p, x0, y0, x1, y1, near_z, stats)) {
    free(placed);
    return 0;
  }

  // Limbs go first, so blended instances mix with the limbs already in the buffers.
  for (u32 l = 0; l < mesh->limb_count; l++) {
    if (!placed[l].visible) continue;
    stats->limbs_drawn++;
    draw_display_list(tg, placed[l].display_list, placed[l].world, p.tint);
  }
  for (int k = 0; k < instance_count; k++) {
    const HostMeshInstance &in = p.instances[k];
    if (in.display_list < 0 || (u32)in.display_list >= mesh->display_list_count) continue;
    // An instance's alpha scales the tint's alpha alone; its colour stays that of the draw.
    const float tint[4] = {p.tint[0], p.tint[1], p.tint[2], p.tint[3] * in.alpha};
    draw_display_list(tg, in.display_list, in.matrix, tint);
  }
  // Runs once after all drawing, because it averages finished samples into the caller's picture.
  resolve(tg, x1, y1);
  free(tg.depth);
  free(tg.colour);
  free(tg.coverage);
  free(placed);
  return stats->pixels_written;
}
