// Mesh rasterizer: fixture meshes drawn to small pictures whose pixels are
// worked out by hand (coverage masks, near-plane clipping, perspective,
// every material flag, texel addressing, the supersampled resolve).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "features/host_mesh.h"
#include "features/host_mesh_builder.h"
#include "tests/support/mesh_fixtures.h"

namespace {

// The defaults draw opaque white with no texture, so Mat{0} is the plain material of the coverage
// tests. The tests fill these fields by position, so their order matters.
struct Mat {
  u32 flags = 0;
  u32 colour_a = 0xFFFFFFFFu;
  u32 colour_b = 0xFFFFFFFFu;
  int texture = -1;
};

struct Tri {
  // Index into Scene::materials, which load() translates to the index the builder returned.
  int material;
  HostMeshVertex v[3];
};

struct Tex {
  u16 w, h;
  u8 wrap_s, wrap_t, mask_s, mask_t;
  // Row by row, w x h entries: load() passes just the pointer, so a shorter vector would be read
  // past its end. 0xFFFF0000u is drawn as red.
  std::vector<u32> texels;
};

// One display list holding every triangle, one root limb; optionally a
// second list "dot" with no limb (for instances).
struct Scene {
  std::vector<Tex> textures;
  std::vector<Mat> materials;
  std::vector<Tri> tris;
  std::vector<Tri> dot;
  bool limb_visible = true;

  // Builds a blob from the scene and loads it, so each picture also passes through the builder and
  // the loader. The caller owns the result and frees it with host_mesh_free. Failures are reported
  // with EXPECT because the ASSERT macros cannot be used in a function that returns a value.
  HostMesh *load() const {
    HostMeshBuilder *b = host_mesh_builder_create();
    // Texture indices are not translated as material indices are. The builder answers a repeated
    // texture with its first index, so the textures of a scene must differ for Mat::texture to
    // stay right.
    for (const Tex &t : textures)
      host_mesh_builder_add_texture(b, t.w, t.h, t.wrap_s, t.wrap_t, t.mask_s, t.mask_t,
                                    t.texels.data());
    // The builder returns the same index for equal materials, so a material's position in the
    // scene need not be its index in the mesh. Two Mat{0} entries would both map to 0.
    std::vector<int> mat_index;
    for (const Mat &m : materials)
      mat_index.push_back(
          host_mesh_builder_add_material(b, m.flags, m.texture, &m.colour_a, &m.colour_b));
    // A list must be open before triangles are added. The order fixes the numbers used elsewhere:
    // "main" is display list 0 and "dot" is 1.
    host_mesh_builder_begin_display_list(b, "main");
    for (const Tri &t : tris) host_mesh_builder_add_triangle(b, u32(mat_index[t.material]), t.v);
    if (!dot.empty()) {
      host_mesh_builder_begin_display_list(b, "dot");
      for (const Tri &t : dot) host_mesh_builder_add_triangle(b, u32(mat_index[t.material]), t.v);
    }
    const float z[3] = {0, 0, 0};
    // With list -1 the limb shows nothing, and the mesh can then be seen only through instances.
    // Zero translation and rotation keep the vertex coordinates as written.
    host_mesh_builder_add_limb(b, -1, limb_visible ? 0 : -1, z, z);
    u8 *blob = nullptr;
    size_t size = 0;
    const char *msg = nullptr;
    EXPECT_EQ(host_mesh_builder_finish(b, &blob, &size, &msg), 1) << (msg ? msg : "");
    host_mesh_builder_destroy(b);
    HostMesh *m = host_mesh_load(blob, size, &msg);
    EXPECT_NE(m, nullptr) << (msg ? msg : "");
    // The loaded mesh keeps its own copy, so the builder's malloc'd blob can go here.
    free(blob);
    return m;
  }
};

// Two triangles covering [x0, x1] x [y0, y1] at depth z, texture coordinates
// from (s0, t0) to (s1, t1).
void add_quad(std::vector<Tri> &out, int mat, float x0, float y0, float x1, float y1, float z,
              u32 rgba = 0xFFFFFFFFu, float s0 = 0, float t0 = 0, float s1 = 0, float t1 = 0) {
  // Both halves have the same winding and share the diagonal from (x0, y0) to (x1, y1). A sample
  // exactly on it is drawn by both, which matters when blending: in a quad from 0 to 8 those are
  // the pixels with x == y.
  out.push_back({mat,
                 {mesh_vertex(x0, y0, z, s0, t0, rgba), mesh_vertex(x1, y0, z, s1, t0, rgba),
                  mesh_vertex(x1, y1, z, s1, t1, rgba)}});
  out.push_back({mat,
                 {mesh_vertex(x0, y0, z, s0, t0, rgba), mesh_vertex(x1, y1, z, s1, t1, rgba),
                  mesh_vertex(x0, y1, z, s0, t1, rgba)}});
}

// One model unit is one pixel and z does not move a point, so expected pixels can be read straight
// off the vertex coordinates. The z still counts for depth and the near plane.
void ortho(void *, float x, float y, float, float *sx, float *sy) {
  *sx = x;
  *sy = y;
}

// Screen centre and focal length in pixels: a point one unit off the axis at z = 1 lands f pixels
// from the centre.
struct Persp {
  float cx, cy, f;
};
// Needs z above 0, which the renderer's near-plane clipping provides. The user pointer must refer
// to a Persp that lives through the draw.
void perspective(void *user, float x, float y, float z, float *sx, float *sy) {
  const Persp *p = static_cast<const Persp *>(user);
  *sx = p->cx + p->f * x / z;
  *sy = p->cy + p->f * y / z;
}

struct Canvas {
  int w, h;
  std::vector<u32> px;
  // The default fill is black with a top byte of 0xFF, so the pixels are not 0 as whole values.
  // ZeroIsEmpty passes its own fill because that difference is what it tests.
  Canvas(int w_, int h_, u32 fill = 0xFF000000u) : w(w_), h(h_), px(size_t(w_ * h_), fill) {}
  // Drops the top byte, so comparisons see colour alone. Coordinates are not range-checked.
  u32 at(int x, int y) const { return px[size_t(y * w + x)] & 0xFFFFFF; }
};

// Full-canvas parameters for one mesh, which a test adjusts through p before run(). p points at
// this object's own stats and at the canvas pixels, so a Draw must not be copied or moved and the
// canvas must outlive it.
struct Draw {
  HostMeshDrawParams p;
  HostMeshDrawStats stats;
  Draw(const HostMesh *mesh, Canvas &c) {
    // Must come first: it sets the defaults that the lines below, and later the tests, override.
    host_mesh_draw_params_init(&p);
    p.mesh = mesh;
    p.project = ortho;
    p.pixels = c.px.data();
    // Pitch counts bytes, four to a pixel.
    p.pitch = u64(c.w) * 4;
    p.width = c.w;
    p.height = c.h;
    p.stats = &stats;
  }
  // Returns the number of pixels written, or 0 when the parameters are refused. It can be called
  // again after changing p.
  int run() { return host_mesh_draw(&p); }
};

// Same layout as the value from Canvas::at. Components are not masked, so each must be within 0 to
// 255.
u32 rgb(u32 r, u32 g, u32 b) {
  return r << 16 | g << 8 | b;
}

TEST(HostMeshDraw, TriangleCoversSampleCentresEdgesIncluded) {
  Scene s;
  s.materials = {Mat{}};
  s.tris.push_back({0, {mesh_vertex(0, 0, 1), mesh_vertex(8, 0, 1), mesh_vertex(0, 8, 1)}});
  HostMesh *m = s.load();
  Canvas c(8, 8);
  Draw d(m, c);
  // Pixel (x, y) is sampled at (x + 0.5, y + 0.5) and the long edge is x + y = 8, so a pixel is
  // covered when x + y <= 7. The rows hold 8 + 7 + ... + 1 = 36 pixels. Those with x + y = 7 lie
  // exactly on the edge and count.
  EXPECT_EQ(d.run(), 36);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) EXPECT_EQ(c.at(x, y), x + y <= 7 ? 0xFFFFFFu : 0u) << x << "," << y;
  EXPECT_EQ(d.stats.limbs_drawn, 1);
  EXPECT_EQ(d.stats.triangles_submitted, 1);
  EXPECT_EQ(d.stats.triangles_rasterized, 1);
  EXPECT_EQ(d.stats.pixels_written, 36);
  EXPECT_EQ(d.stats.min_x, 0);
  EXPECT_EQ(d.stats.max_x, 7);
  EXPECT_EQ(d.stats.max_y, 7);
  // A clip rectangle limits the written pixels.
  Canvas c2(8, 8);
  Draw d2(m, c2);
  // Columns 2 to 4 and rows 1 to 2 lie wholly inside the triangle, giving 3 x 2 = 6 pixels. The
  // bounds in the stats are inclusive, so max_y is 1 + 2 - 1 = 2.
  d2.p.clip_x = 2;
  d2.p.clip_y = 1;
  d2.p.clip_w = 3;
  d2.p.clip_h = 2;
  EXPECT_EQ(d2.run(), 6);
  EXPECT_EQ(d2.stats.min_x, 2);
  EXPECT_EQ(d2.stats.max_y, 2);
  host_mesh_free(m);
}

TEST(HostMeshDraw, ParameterChecksAndEmptyDraws) {
  Scene s;
  s.materials = {Mat{}};
  add_quad(s.tris, 0, 0, 0, 4, 4, 1);
  HostMesh *m = s.load();
  Canvas c(8, 8);
  Draw d(m, c);
  // A marker value that a draw would replace, which shows that a refused call leaves the stats
  // alone.
  d.stats.pixels_written = 1234;
  // One byte short of a row of eight pixels. Each bad value is put right before the next one is
  // tried, so that a single cause explains each 0.
  d.p.pitch = 8 * 4 - 1;
  EXPECT_EQ(d.run(), 0);
  EXPECT_EQ(d.stats.pixels_written, 1234);  // untouched
  d.p.pitch = 32;
  d.p.project = nullptr;
  EXPECT_EQ(d.run(), 0);
  d.p.project = ortho;
  d.p.clip_x = 20;  // clip rectangle outside the target
  d.p.clip_w = 4;
  d.p.clip_h = 4;
  EXPECT_EQ(d.run(), 0);
  EXPECT_EQ(host_mesh_draw(nullptr), 0);
  host_mesh_free(m);
}

TEST(HostMeshDraw, FacingAndCulling) {
  struct Case {
    u32 flags;
    int flip;
    bool clockwise_on_screen;  // area > 0: not front-facing unless flipped
    bool drawn;
  };
  // On screen y grows downwards, so (0,0), (8,0), (0,8) runs clockwise with cross product 8 x 8 =
  // 64 > 0 and counts as back-facing. Flipping swaps the two facings, so the single-flag rows
  // invert. With both flags set nothing is drawn either way.
  const Case cases[] = {
      {0, 0, true, true},
      {0, 0, false, true},
      {HOST_MESH_MAT_CULL_BACK, 0, true, false},
      {HOST_MESH_MAT_CULL_BACK, 0, false, true},
      {HOST_MESH_MAT_CULL_FRONT, 0, true, true},
      {HOST_MESH_MAT_CULL_FRONT, 0, false, false},
      {HOST_MESH_MAT_CULL_BACK, 1, true, true},
      {HOST_MESH_MAT_CULL_BACK, 1, false, false},
      {HOST_MESH_MAT_CULL_FRONT, 1, true, false},
      {HOST_MESH_MAT_CULL_FRONT, 1, false, true},
      {HOST_MESH_MAT_CULL_BACK | HOST_MESH_MAT_CULL_FRONT, 0, false, false},
      {HOST_MESH_MAT_CULL_BACK | HOST_MESH_MAT_CULL_FRONT, 1, true, false},
  };
  for (const Case &k : cases) {
    Scene s;
    s.materials = {Mat{k.flags}};
    if (k.clockwise_on_screen)
      s.tris.push_back({0, {mesh_vertex(0, 0, 1), mesh_vertex(8, 0, 1), mesh_vertex(0, 8, 1)}});
    else
      s.tris.push_back({0, {mesh_vertex(0, 0, 1), mesh_vertex(0, 8, 1), mesh_vertex(8, 0, 1)}});
    HostMesh *m = s.load();
    Canvas c(8, 8);
    Draw d(m, c);
    d.p.flip_facing = k.flip;
    d.run();
    // Pixel (1, 1) is inside the triangle in both windings, so only culling can leave it black.
    EXPECT_EQ(c.at(1, 1), k.drawn ? 0xFFFFFFu : 0u)
        << "flags " << k.flags << " flip " << k.flip << " cw " << k.clockwise_on_screen;
    EXPECT_EQ(d.stats.triangles_rasterized, k.drawn ? 1 : 0);
    host_mesh_free(m);
  }
}

TEST(HostMeshDraw, DepthTestAndDepthWrite) {
  const u32 red = host_mesh_rgba(255, 0, 0, 255), green = host_mesh_rgba(0, 255, 0, 255);
  struct Case {
    const char *what;
    float first_z, second_z;
    u32 first_flags, second_flags;
    u32 expect;
  };
  // Triangles are drawn in the order they were added and pass when their depth is less than or
  // equal to the stored one. In the last row the near quad stores no depth, so the farther one
  // drawn after it still wins.
  const Case cases[] = {
      {"far then near", 2, 1, 0, 0, rgb(0, 255, 0)},
      {"near then far", 1, 2, 0, 0, rgb(255, 0, 0)},
      {"equal depth passes", 1, 1, 0, 0, rgb(0, 255, 0)},
      {"far ignores the test", 1, 2, 0, HOST_MESH_MAT_NO_DEPTH_TEST, rgb(0, 255, 0)},
      {"near leaves no depth", 1, 2, HOST_MESH_MAT_NO_DEPTH_WRITE, 0, rgb(0, 255, 0)},
  };
  for (const Case &k : cases) {
    Scene s;
    // MUL_A multiplies white by colour_a, which gives each quad a plain colour to tell which one
    // was kept.
    s.materials = {Mat{HOST_MESH_MAT_MUL_A | k.first_flags, red},
                   Mat{HOST_MESH_MAT_MUL_A | k.second_flags, green}};
    add_quad(s.tris, 0, 0, 0, 8, 8, k.first_z);
    add_quad(s.tris, 1, 0, 0, 8, 8, k.second_z);
    HostMesh *m = s.load();
    Canvas c(8, 8);
    Draw d(m, c);
    d.p.near_z = 0.5f;
    d.run();
    EXPECT_EQ(c.at(3, 5), k.expect) << k.what;
    host_mesh_free(m);
  }
}

// A blended sample with alpha 0.001 stores nothing (its alpha byte is 0) but
// still writes depth, which hides a farther quad drawn after it.
TEST(HostMeshDraw, InvisibleBlendStillWritesDepth) {
  // With depth write on, the farther white quad is hidden and the pixel stays black. With it off,
  // the same white quad shows, so the stored depth is what hides it.
  for (u32 extra : {0u, u32(HOST_MESH_MAT_NO_DEPTH_WRITE)}) {
    Scene s;
    s.materials = {
        Mat{HOST_MESH_MAT_BLEND | HOST_MESH_MAT_ALPHA_A | extra, host_mesh_rgba(255, 255, 255, 0)},
        Mat{0}};
    add_quad(s.tris, 0, 0, 0, 8, 8, 1);
    add_quad(s.tris, 1, 0, 0, 8, 8, 2);
    HostMesh *m = s.load();
    Canvas c(8, 8);
    Draw d(m, c);
    d.p.near_z = 0.5f;
    d.p.tint[3] = 1.0f;
    d.run();
    EXPECT_EQ(c.at(4, 4), extra ? 0xFFFFFFu : 0u) << extra;
    host_mesh_free(m);
  }
}

// One material case: quads drawn in order and the pixel they leave.
struct MaterialCase {
  const char *what;
  std::vector<Mat> mats;  // one full quad each, drawn in order at the same depth
  // Given to the corners of every quad in the case. It shows only where a material uses SHADE.
  u32 vertex_rgba;
  // Multiplies red alone: 0.5 turns white into (128, 255, 255), since 127.5 rounds up.
  float tint_r;
  u32 expect;  // pixel (5, 2), off the quads' shared diagonal
};

// Every material flag alone and in the pairs that interact.
std::vector<MaterialCase> material_cases() {
  // The background of the two cases drawn over a covered sample. White at alpha 128/255 over it
  // keeps red at 255 and raises green and blue to 128. Adding green gives yellow. In the lerp case
  // a shade of 1 would give colour_a and 0 would give colour_b, so 128/255 leaves red 128 and blue
  // 127. The alpha tests use 102/255 = 0.4, which is dropped, and 153/255 = 0.6, which is kept.
  const u32 red = host_mesh_rgba(255, 0, 0, 255);
  return {
      {"no flags: white", {Mat{0}}, 0xFFFFFFFFu, 1, rgb(255, 255, 255)},
      {"shade",
       {Mat{HOST_MESH_MAT_SHADE}},
       host_mesh_rgba(64, 128, 192, 255),
       1,
       rgb(64, 128, 192)},
      {"light without shade keeps white",
       {Mat{HOST_MESH_MAT_LIGHT}},
       0xFFFFFFFFu,
       1,
       rgb(255, 255, 255)},
      {"mul_a",
       {Mat{HOST_MESH_MAT_MUL_A, host_mesh_rgba(255, 128, 0, 255)}},
       0xFFFFFFFFu,
       1,
       rgb(255, 128, 0)},
      {"mul_b",
       {Mat{HOST_MESH_MAT_MUL_B, 0xFFFFFFFFu, host_mesh_rgba(0, 64, 255, 255)}},
       0xFFFFFFFFu,
       1,
       rgb(0, 64, 255)},
      {"mul_a and mul_b",
       {Mat{HOST_MESH_MAT_MUL_A | HOST_MESH_MAT_MUL_B, host_mesh_rgba(255, 128, 0, 255),
            host_mesh_rgba(128, 255, 255, 255)}},
       0xFFFFFFFFu,
       1,
       rgb(128, 128, 0)},
      {"alpha_a blended over empty",
       {Mat{HOST_MESH_MAT_ALPHA_A | HOST_MESH_MAT_BLEND, host_mesh_rgba(255, 255, 255, 128)}},
       0xFFFFFFFFu,
       1,
       rgb(128, 128, 128)},
      {"alpha_b blended over empty",
       {Mat{HOST_MESH_MAT_ALPHA_B | HOST_MESH_MAT_BLEND, 0xFFFFFFFFu,
            host_mesh_rgba(255, 255, 255, 128)}},
       0xFFFFFFFFu,
       1,
       rgb(128, 128, 128)},
      {"alpha not used without blend",
       {Mat{HOST_MESH_MAT_ALPHA_A, host_mesh_rgba(255, 255, 255, 128)}},
       0xFFFFFFFFu,
       1,
       rgb(255, 255, 255)},
      {"blend over a covered sample",
       {Mat{HOST_MESH_MAT_MUL_A, red}, Mat{HOST_MESH_MAT_BLEND | HOST_MESH_MAT_SHADE}},
       host_mesh_rgba(255, 255, 255, 128),
       1,
       rgb(255, 128, 128)},
      {"additive over a covered sample",
       {Mat{HOST_MESH_MAT_MUL_A, red},
        Mat{HOST_MESH_MAT_ADDITIVE | HOST_MESH_MAT_MUL_A, host_mesh_rgba(0, 255, 0, 255)}},
       0xFFFFFFFFu,
       1,
       rgb(255, 255, 0)},
      {"additive over empty",
       {Mat{HOST_MESH_MAT_ADDITIVE | HOST_MESH_MAT_MUL_A, host_mesh_rgba(0, 255, 0, 255)}},
       0xFFFFFFFFu,
       1,
       rgb(0, 255, 0)},
      {"alpha test below one half",
       {Mat{HOST_MESH_MAT_ALPHA_TEST | HOST_MESH_MAT_SHADE}},
       host_mesh_rgba(255, 255, 255, 102),
       1,
       rgb(0, 0, 0)},
      {"alpha test above one half",
       {Mat{HOST_MESH_MAT_ALPHA_TEST | HOST_MESH_MAT_SHADE}},
       host_mesh_rgba(255, 255, 255, 153),
       1,
       rgb(255, 255, 255)},
      {"lerp",
       {Mat{HOST_MESH_MAT_LERP | HOST_MESH_MAT_SHADE, host_mesh_rgba(255, 0, 0, 255),
            host_mesh_rgba(0, 0, 255, 255)}},
       host_mesh_rgba(128, 128, 128, 255),
       1,
       rgb(128, 0, 127)},
      {"tint", {Mat{0}}, 0xFFFFFFFFu, 0.5f, rgb(128, 255, 255)},
  };
}

TEST(HostMeshDraw, EveryMaterialFlag) {
  for (const MaterialCase &k : material_cases()) {
    Scene s;
    s.materials = k.mats;
    // One quad per material at the same depth. Equal depth passes the test, so later quads reach
    // the samples of earlier ones.
    for (size_t i = 0; i < k.mats.size(); i++)
      add_quad(s.tris, int(i), 0, 0, 8, 8, 1, k.vertex_rgba);
    HostMesh *m = s.load();
    Canvas c(8, 8);
    Draw d(m, c);
    d.p.tint[0] = k.tint_r;
    d.run();
    // On the diagonal the two halves of a blended quad would both apply, and white at half alpha
    // would come out near 192 instead of 128.
    EXPECT_EQ(c.at(5, 2), k.expect) << k.what;
    host_mesh_free(m);
  }
}

TEST(HostMeshDraw, Lighting) {
  struct Case {
    i8 nx, ny, nz;
    float light[3], ambient, diffuse;
    u32 grey;
  };
  // The grey is 255 x (ambient + diffuse x the cosine between normal and light), with a negative
  // cosine taken as 0 and the sum limited to 1. The light direction is normalised: length 4 gives
  // the same result as length 1, 0.25 + 0.5 = 0.75, or 191. For (1, 0, 1) the cosine is 0.7071, or
  // 180.
  const Case cases[] = {
      {0, 0, -127, {0, 0, -1}, 1, 0, 255},         // defaults: full brightness
      {0, 0, -127, {0, 0, -4}, 0.25f, 0.5f, 191},  // facing the light: 0.75
      {0, 0, 127, {0, 0, -1}, 0.25f, 0.5f, 64},    // facing away: ambient only
      {127, 0, 0, {1, 0, 1}, 0, 1, 180},           // 45 degrees: 0.7071
      {0, 0, -127, {0, 0, 0}, 0.25f, 1, 64},       // no direction: ambient alone
      {0, 0, -127, {0, 0, -1}, 0.9f, 0.9f, 255},   // clamped to 1
  };
  for (const Case &k : cases) {
    Scene s;
    // With both flags the light replaces the vertex colour: the corners carry (10, 20, 30), yet a
    // pure grey is expected.
    s.materials = {Mat{HOST_MESH_MAT_LIGHT | HOST_MESH_MAT_SHADE}};
    for (int h = 0; h < 2; h++) {
      // The two triangles differ in their last corner, (8, 8) or (0, 8), and both cover pixel (4,
      // 2). Without blending the second write leaves the same grey.
      Tri t{
          0,
          {mesh_vertex(0, 0, 1, 0, 0, host_mesh_rgba(10, 20, 30, 255), k.nx, k.ny, k.nz),
           mesh_vertex(8, 0, 1, 0, 0, host_mesh_rgba(10, 20, 30, 255), k.nx, k.ny, k.nz),
           mesh_vertex(h ? 0 : 8, 8, 1, 0, 0, host_mesh_rgba(10, 20, 30, 255), k.nx, k.ny, k.nz)}};
      s.tris.push_back(t);
    }
    HostMesh *m = s.load();
    Canvas c(8, 8);
    Draw d(m, c);
    for (int i = 0; i < 3; i++) d.p.light_dir[i] = k.light[i];
    d.p.ambient = k.ambient;
    d.p.diffuse = k.diffuse;
    d.run();
    EXPECT_EQ(c.at(4, 2), rgb(k.grey, k.grey, k.grey)) << int(k.nx) << " " << k.ambient;
    host_mesh_free(m);
  }
}

TEST(HostMeshDraw, NearestAndBilinearTextures) {
  Scene s;
  s.textures.push_back(Tex{2, 2, 0, 0, 0, 0, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}});
  s.textures.push_back(Tex{2, 1, 2, 2, 0, 0, {0xFF000000u, 0xFFFFFFFFu}});
  s.materials = {Mat{HOST_MESH_MAT_TEXTURE, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
                 Mat{HOST_MESH_MAT_TEXTURE | HOST_MESH_MAT_BILINEAR, 0xFFFFFFFFu, 0xFFFFFFFFu, 1}};
  // Texture coordinates count texels, so 2 spans the whole texture and s = (x + 0.5) / 4. Pixel 2
  // reads s = 0.625, texel 0, and pixel 6 reads 1.625, texel 1. The same holds downwards.
  add_quad(s.tris, 0, 0, 0, 8, 8, 1, 0xFFFFFFFFu, 0, 0, 2, 2);
  HostMesh *m = s.load();
  Canvas c(8, 8);
  Draw d(m, c);
  d.run();
  EXPECT_EQ(c.at(2, 2), rgb(255, 0, 0));
  EXPECT_EQ(c.at(6, 2), rgb(0, 255, 0));
  EXPECT_EQ(c.at(2, 6), rgb(0, 0, 255));
  EXPECT_EQ(c.at(6, 6), rgb(255, 255, 255));
  host_mesh_free(m);

  Scene b;
  b.textures = s.textures;
  b.materials = s.materials;
  // Texel centres sit at s = 0.5 and 1.5, and the filter mixes between them. Pixel 2 has s =
  // 0.625, an eighth of the way, so 255 / 8 rounds to 32. Pixel 4 has s = 1.125, giving 0.625 x
  // 255 = 159.
  add_quad(b.tris, 1, 0, 0, 8, 8, 1, 0xFFFFFFFFu, 0, 0, 2, 1);
  m = b.load();
  Canvas c2(8, 8);
  Draw d2(m, c2);
  d2.run();
  // s = (x + 0.5) / 4: clamped black up to s = 0.5, then a ramp to white.
  const u32 expect[8] = {0, 0, 32, 96, 159, 223, 255, 255};
  for (int x = 0; x < 8; x++) EXPECT_EQ(c2.at(x, 0) & 255, expect[x]) << x;
  host_mesh_free(m);
}

TEST(HostMeshDraw, TexelAddressing) {
  std::vector<u32> ramp(16);
  // Each texel holds its own index in the blue byte, so the drawn pixel tells which texel was
  // read.
  for (u32 i = 0; i < 16; i++) ramp[i] = 0xFF000000u | i;
  struct Case {
    u8 wrap, mask;
    float coord;
    u32 texel;
  };
  // Wrap 0 repeats, 1 mirrors, 2 clamps. The period is 2^mask texels, or the full 16 when the mask
  // is 0. Mirroring 20 in a period of 16 gives 31 - 20 = 11, and 5 in a period of 4 gives 7 - 5 =
  // 2. A period of 32 goes beyond the texture, so 20 stops at the last texel, 15. Clamping ignores
  // the mask: 12 stays 12.
  const Case cases[] = {
      {0, 0, -1, 15}, {0, 3, -1, 7},  {0, 3, 9, 1}, {0, 0, 17, 1}, {0, 5, 20, 15}, {1, 0, -1, 0},
      {1, 0, 16, 15}, {1, 0, 20, 11}, {1, 2, 5, 2}, {2, 0, -1, 0}, {2, 0, 40, 15}, {2, 3, 12, 12},
  };
  for (const Case &k : cases) {
    Scene s;
    s.textures.push_back(Tex{16, 1, k.wrap, 0, k.mask, 0, ramp});
    s.materials = {Mat{HOST_MESH_MAT_TEXTURE, 0xFFFFFFFFu, 0xFFFFFFFFu, 0}};
    // Aims at the centre of the texel, away from the rounding at its borders. All corners get the
    // same coordinate, so the whole quad reads a single texel.
    const float sc = k.coord + 0.5f;
    add_quad(s.tris, 0, 0, 0, 4, 4, 1, 0xFFFFFFFFu, sc, 0.5f, sc, 0.5f);
    HostMesh *m = s.load();
    Canvas c(4, 4);
    Draw d(m, c);
    d.run();
    EXPECT_EQ(c.at(1, 1) & 255, k.texel)
        << "wrap " << int(k.wrap) << " mask " << int(k.mask) << " coord " << k.coord;
    host_mesh_free(m);
  }
}

// A floor plane seen in perspective: each row's texel follows 1/z, not the
// screen position (an affine interpolation would read other texels).
TEST(HostMeshDraw, PerspectiveCorrectTexture) {
  Scene s;
  std::vector<u32> stripes(8);
  // The stripe number times 30 goes into the red byte, at most 210.
  for (u32 i = 0; i < 8; i++) stripes[i] = 0xFF000000u | (i * 30) << 16;
  s.textures.push_back(Tex{8, 1, 2, 2, 0, 0, stripes});
  s.materials = {Mat{HOST_MESH_MAT_TEXTURE, 0xFFFFFFFFu, 0xFFFFFFFFu, 0}};
  s.tris.push_back({0,
                    {mesh_vertex(-4, 1, 1, 0, 0.5f), mesh_vertex(4, 1, 1, 0, 0.5f),
                     mesh_vertex(4, 1, 3, 8, 0.5f)}});
  s.tris.push_back({0,
                    {mesh_vertex(-4, 1, 1, 0, 0.5f), mesh_vertex(4, 1, 3, 8, 0.5f),
                     mesh_vertex(-4, 1, 3, 8, 0.5f)}});
  HostMesh *m = s.load();
  Canvas c(16, 16);
  Draw d(m, c);
  Persp pr{8, 0, 16};
  d.p.project = perspective;
  d.p.project_user = &pr;
  d.run();
  int checked = 0;
  for (int row = 6; row < 16; row++) {
    // The floor is at y = 1, so a row centre r = 16 / z gives back z = 16 / r, and s rises by 4
    // per unit of z from 0 at z = 1. Row 6 has z = 2.46 and s = 5.85, stripe 5. Interpolating
    // along the screen would give about 7.1, stripe 7.
    const double z = 16.0 / (row + 0.5);
    const double sc = (z - 1) * 4;
    // This close to a stripe border, float rounding may choose either side.
    if (std::fabs(sc - std::round(sc)) < 0.02) continue;
    EXPECT_EQ(c.at(8, row) >> 16, u32(std::floor(sc)) * 30) << "row " << row;
    checked++;
  }
  // Guards against the skip above leaving too few rows to prove anything.
  EXPECT_GE(checked, 8);
  EXPECT_EQ(c.at(8, 4), 0u);  // above the horizon of z = 3
  host_mesh_free(m);
}

TEST(HostMeshDraw, NearPlaneClipping) {
  Scene s;
  s.materials = {Mat{0}};
  // Two corners at z = 2, one at z = 0: clipped at z = 1 into a quad with
  // corners (0, 0), (8, 0), (4, 4), (0, 4).
  s.tris.push_back({0, {mesh_vertex(0, 0, 2), mesh_vertex(8, 0, 2), mesh_vertex(0, 8, 0)}});
  HostMesh *m = s.load();
  Canvas c(8, 8);
  Draw d(m, c);
  EXPECT_GT(d.run(), 0);
  EXPECT_EQ(d.stats.triangles_submitted, 1);
  // A triangle that loses one corner to the plane becomes a quad, which is drawn as two triangles.
  // The submitted count still says one.
  EXPECT_EQ(d.stats.triangles_rasterized, 2);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      // Written with sample centres: the lower edge is y = 4 and the slanted one is x + y = 8,
      // both included.
      const bool inside = y + 0.5 <= 4 && x + y + 1 <= 8;
      EXPECT_EQ(c.at(x, y), inside ? 0xFFFFFFu : 0u) << x << "," << y;
    }
  host_mesh_free(m);

  // Each corner is nearer than the default plane at z = 1, so the triangle counts as submitted but
  // nothing reaches the rasterizer.
  Scene all_near;
  all_near.materials = {Mat{0}};
  all_near.tris.push_back(
      {0, {mesh_vertex(0, 0, 0.5f), mesh_vertex(8, 0, 0.5f), mesh_vertex(0, 8, 0.9f)}});
  m = all_near.load();
  Canvas c2(8, 8);
  Draw d2(m, c2);
  EXPECT_EQ(d2.run(), 0);
  EXPECT_EQ(d2.stats.triangles_submitted, 1);
  EXPECT_EQ(d2.stats.triangles_rasterized, 0);
  // near_z 0 acts as 0.001: now everything is in front.
  d2.p.near_z = 0;
  EXPECT_GT(d2.run(), 0);
  host_mesh_free(m);
}

// A perspective projection (focal length 1) that notes the smallest z it
// was handed.
void perspective_lowest_z(void *user, float x, float y, float z, float *sx, float *sy) {
  float *lowest = static_cast<float *>(user);
  if (z < *lowest) *lowest = z;
  *sx = x / z;
  *sy = y / z;
}

// Corners far behind and far ahead of a near plane close to the viewer: the
// crossing points lie exactly on the plane, where the rounding of the
// interpolation would put them at z 0 (where the projection has no finite
// answer), and the visible part is drawn.
TEST(HostMeshDraw, ClippedCornersLieOnTheNearPlane) {
  Scene s;
  s.materials = {Mat{0}};
  s.tris.push_back(
      {0, {mesh_vertex(0, 0, 999979), mesh_vertex(32, 0, 999979), mesh_vertex(0, 64, -999983)}});
  // The visible part runs from the far corners at (0, 0) on screen to the
  // crossings (0, 32) and (16, 32) at z = 0.05, on screen (0, 640) and
  // (320, 640): left of x = y / 2. The bounds pass sees the far corners at
  // x 0 and 0.00003, so the region is three pixels wide: in columns 0, 1
  // and 2 the samples from rows 1, 3 and 5 down, 31 + 29 + 27 pixels.
  HostMesh *m = s.load();
  Canvas c(32, 32);
  Draw d(m, c);
  // Starts above every possible z, so the first projected point replaces it.
  float lowest = INFINITY;
  d.p.near_z = 0.05f;
  d.p.project = perspective_lowest_z;
  d.p.project_user = &lowest;
  EXPECT_EQ(d.run(), 87);
  EXPECT_EQ(d.stats.triangles_rasterized, 2);
  // Compared exactly: a clipped corner has to take near_z itself as its z, not a value
  // interpolated close to it.
  EXPECT_EQ(lowest, 0.05f);
  host_mesh_free(m);
}

TEST(HostMeshDraw, SharedEdgeSamplesBelongToBothTriangles) {
  Scene s;
  s.materials = {Mat{HOST_MESH_MAT_MUL_A, host_mesh_rgba(255, 0, 0, 255)},
                 Mat{HOST_MESH_MAT_MUL_A, host_mesh_rgba(0, 255, 0, 255)}};
  // The triangles meet on the line from (0, 0) to (8, 8), which passes through sample centres such
  // as (3.5, 3.5).
  s.tris.push_back({0, {mesh_vertex(0, 0, 1), mesh_vertex(8, 0, 1), mesh_vertex(8, 8, 1)}});
  s.tris.push_back({1, {mesh_vertex(0, 0, 1), mesh_vertex(8, 8, 1), mesh_vertex(0, 8, 1)}});
  HostMesh *m = s.load();
  Canvas c(8, 8);
  Draw d(m, c);
  d.run();
  EXPECT_EQ(c.at(3, 3), rgb(0, 255, 0));  // on the diagonal: written by both, the second last
  EXPECT_EQ(c.at(5, 2), rgb(255, 0, 0));
  EXPECT_EQ(c.at(2, 5), rgb(0, 255, 0));
  host_mesh_free(m);
}

TEST(HostMeshDraw, SupersampledResolve) {
  struct Case {
    int supersample;
    float right;  // quad edge; pixel 4 is partly covered
    u32 pixel4;
  };
  // With n samples across, pixel 4 is sampled at 4 + (i + 0.5) / n, and a sample on the edge
  // counts. For an edge at 4.25, n = 2 covers 4.25 but not 4.75, half, so 128. n = 3 covers one in
  // three, 85, and n = 4 one in four, 64. A setting of 0 acts as 1 and 9 as 4.
  const Case cases[] = {
      {1, 4.25f, 0}, {2, 4.25f, 128}, {3, 4.25f, 85}, {4, 4.25f, 64},
      {0, 4.25f, 0}, {9, 4.25f, 64},  {4, 4.5f, 128}, {2, 4.75f, 255},
  };
  for (const Case &k : cases) {
    Scene s;
    s.materials = {Mat{0}};
    add_quad(s.tris, 0, 0, 0, k.right, 8, 1);
    HostMesh *m = s.load();
    Canvas c(8, 8);
    Draw d(m, c);
    d.p.supersample = k.supersample;
    d.run();
    EXPECT_EQ(c.at(4, 3) & 255, k.pixel4) << "ss " << k.supersample << " right " << k.right;
    EXPECT_EQ(c.at(3, 3), 0xFFFFFFu);
    EXPECT_EQ(c.at(5, 3), 0u);
    host_mesh_free(m);
  }
}

TEST(HostMeshDraw, ZeroIsEmpty) {
  struct Case {
    float right;
    u32 before, after;  // pixel 4
  };
  const Case cases[] = {
      {4.25f, 0, 0},                      // coverage 0.25 of an empty pixel: left
      {4.5f, 0, 0xFFFFFFFFu},             // 0.5: the sample colour, unblended
      {4.25f, 0xFF000000u, 0xFF404040u},  // not empty: blended by coverage
  };
  for (const Case &k : cases) {
    Scene s;
    s.materials = {Mat{0}};
    add_quad(s.tris, 0, 0, 0, k.right, 8, 1);
    HostMesh *m = s.load();
    Canvas c(8, 8, k.before);
    Draw d(m, c);
    d.p.supersample = 4;
    // An empty pixel has no background to mix with: coverage below one half leaves it 0, and from
    // one half on it takes the full colour.
    d.p.zero_is_empty = 1;
    d.run();
    // Reads the raw pixel because the top byte matters here and at() would drop it.
    EXPECT_EQ(c.px[3 * 8 + 4], k.after) << k.right << " " << k.before;
    EXPECT_EQ(c.px[3 * 8 + 2], 0xFFFFFFFFu);
    host_mesh_free(m);
  }
}

TEST(HostMeshDraw, InstancesFirstEightOnly) {
  Scene s;
  s.materials = {Mat{0}};
  s.limb_visible = false;
  add_quad(s.tris, 0, 0, 0, 1, 1, 1);
  add_quad(s.dot, 0, 0, 0, 1, 1, 1);
  HostMesh *m = s.load();
  // More than the eight that are used. Entry 3 names no list and is skipped but still takes one of
  // the eight places, so seven are drawn.
  HostMeshInstance inst[10];
  for (int k = 0; k < 10; k++) {
    inst[k].display_list = k == 3 ? -1 : 1;
    // Three rows of four with the translation in the last column, so element 3 moves instance k to
    // x = 2k.
    const float id[12] = {1, 0, 0, float(2 * k), 0, 1, 0, 0, 0, 0, 1, 0};
    memcpy(inst[k].matrix, id, sizeof id);
    inst[k].alpha = 1;
  }
  // Wide enough for instances 8 and 9 at columns 16 and 18, so their absence comes from the limit
  // and not from the canvas edge.
  Canvas c(24, 2);
  Draw d(m, c);
  d.p.instances = inst;
  d.p.instance_count = 10;
  // Both triangles of a dot cover its one sample, on the diagonal, yet the pixel counts once: 7
  // pixels from 14 triangles.
  EXPECT_EQ(d.run(), 7);
  EXPECT_EQ(d.stats.limbs_drawn, 0);
  EXPECT_EQ(d.stats.triangles_submitted, 14);
  for (int k = 0; k < 10; k++) EXPECT_EQ(c.at(2 * k, 0), (k < 8 && k != 3) ? 0xFFFFFFu : 0u) << k;
  host_mesh_free(m);
}

// An instance's alpha scales the tint alpha of a blended material: white
// over black at tint alpha 0.5 and instance alpha a gives 255 x 0.5 x a.
TEST(HostMeshDraw, InstanceAlphaScalesTheTintAlpha) {
  Scene s;
  s.materials = {Mat{HOST_MESH_MAT_BLEND}};
  s.limb_visible = false;
  add_quad(s.tris, 0, 0, 0, 1, 1, 1);
  // One triangle: the pixel's sample is drawn once (a quad's diagonal would
  // blend it twice).
  s.dot.push_back({0, {mesh_vertex(0, 0, 1), mesh_vertex(2, 0, 1), mesh_vertex(0, 2, 1)}});
  HostMesh *m = s.load();
  const struct {
    float alpha;
    // 255 x 0.5 x 1 = 127.5 rounds to 128, and 255 x 0.5 x 0.5 = 63.75 rounds to 64.
    u32 grey;
  } cases[] = {{1.0f, 128}, {0.5f, 64}, {0.0f, 0}};
  HostMeshInstance inst[3];
  for (int k = 0; k < 3; k++) {
    inst[k].display_list = 1;
    const float at[12] = {1, 0, 0, float(2 * k), 0, 1, 0, 0, 0, 0, 1, 0};
    memcpy(inst[k].matrix, at, sizeof at);
    inst[k].alpha = cases[k].alpha;
  }
  Canvas c(6, 1);
  Draw d(m, c);
  d.p.tint[3] = 0.5f;
  d.p.instances = inst;
  d.p.instance_count = 3;
  d.run();
  // Each triangle also touches the odd column to its right, through a sample on its long edge, so
  // only the even columns are compared.
  for (int k = 0; k < 3; k++)
    EXPECT_EQ(c.at(2 * k, 0), rgb(cases[k].grey, cases[k].grey, cases[k].grey))
        << "instance alpha " << cases[k].alpha;
  host_mesh_free(m);
}

// The fixture skeleton drawn through its poses: the posed arm moves, the
// stats count the visible limbs.
TEST(HostMeshDraw, PosedSkeleton) {
  std::vector<u8> blob = mesh_robot_blob();
  HostMesh *m = host_mesh_load(blob.data(), blob.size(), nullptr);
  ASSERT_NE(m, nullptr);
  Persp pr{32, 32, 48};
  // Draws one pose into a fresh black picture of 64 x 64 and returns the stats by value. Pose -1
  // is the rest pose.
  auto draw = [&](int pose, std::vector<u32> &px) {
    px.assign(64 * 64, 0xFF000000u);
    HostMeshDrawParams p;
    host_mesh_draw_params_init(&p);
    HostMeshDrawStats st;
    p.mesh = m;
    p.pose = pose;
    // Element 11 is the z translation of the 3 x 4 root matrix. It keeps the model beyond the near
    // plane, where the division by z is defined.
    p.root[11] = 4;  // 4 units in front of the viewer
    p.project = perspective;
    p.project_user = &pr;
    p.pixels = px.data();
    p.pitch = 64 * 4;
    p.width = p.height = 64;
    p.supersample = 2;
    p.stats = &st;
    EXPECT_GT(host_mesh_draw(&p), 0);
    EXPECT_EQ(st.limbs_drawn, 3);
    EXPECT_EQ(st.triangles_submitted, 6);
    return st;
  };
  std::vector<u32> rest, wave;
  HostMeshDrawStats a = draw(-1, rest);
  HostMeshDrawStats b = draw(1, wave);
  // Both pictures have the same size, so a difference can only come from the pixels.
  EXPECT_NE(rest, wave);
  EXPECT_EQ(a.min_x, b.min_x);  // the body does not move
  host_mesh_free(m);
}

}  // namespace
