/*
 * Each fixture creates a builder, adds textures and materials, then opens display lists and fills
 * them with triangles, and adds limbs that name a display list by its position. The index returned
 * for a texture goes into materials, and the index of a material goes into triangles, so each must
 * exist before its user. Triangles carry no list argument and belong to the list begun last. A
 * shared last step turns the builder into bytes and destroys it.
 */
#include "tests/support/mesh_fixtures.h"

#include <cstdlib>

#include "features/host_mesh_builder.h"

HostMeshVertex mesh_vertex(float x, float y, float z, float s, float t, u32 rgba, i8 nx, i8 ny,
                           i8 nz) {
  HostMeshVertex v;
  v.x = x;
  v.y = y;
  v.z = z;
  v.s = s;
  v.t = t;
  v.nx = nx;
  v.ny = ny;
  v.nz = nz;
  // Red sits in the lowest byte and alpha in the highest: 0xFF8080FF gives r 255, g 128, b 128, a
  // 255.
  v.r = u8(rgba);
  v.g = u8(rgba >> 8);
  v.b = u8(rgba >> 16);
  v.a = u8(rgba >> 24);
  return v;
}

namespace {

// Ends the builder's life on success and failure alike, so callers must not touch b afterwards.
// The blob is copied out before it is freed; a failed finish gives an empty vector.
std::vector<u8> finish(HostMeshBuilder *b) {
  u8 *blob = nullptr;
  size_t size = 0;
  std::vector<u8> out;
  if (host_mesh_builder_finish(b, &blob, &size, nullptr)) out.assign(blob, blob + size);
  free(blob);
  host_mesh_builder_destroy(b);
  return out;
}

// Both triangles share the diagonal from (x0, y0) to (x1, y1) and wind the same way, so they face
// the same side. s and t run from 0 to 8 whatever the quad's size.
void quad(HostMeshBuilder *b, u32 mat, float x0, float y0, float x1, float y1, float z, u32 rgba) {
  HostMeshVertex a[3] = {mesh_vertex(x0, y0, z, 0, 0, rgba), mesh_vertex(x1, y0, z, 8, 0, rgba),
                         mesh_vertex(x1, y1, z, 8, 8, rgba)};
  HostMeshVertex c[3] = {mesh_vertex(x0, y0, z, 0, 0, rgba), mesh_vertex(x1, y1, z, 8, 8, rgba),
                         mesh_vertex(x0, y1, z, 0, 8, rgba)};
  host_mesh_builder_add_triangle(b, mat, a);
  host_mesh_builder_add_triangle(b, mat, c);
}

}  // namespace

std::vector<u8> mesh_minimal_blob() {
  HostMeshBuilder *b = host_mesh_builder_create();
  int m = host_mesh_builder_add_material(b, HOST_MESH_MAT_SHADE, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "tri");
  HostMeshVertex v[3] = {mesh_vertex(0, 0, 0), mesh_vertex(1, 0, 0), mesh_vertex(0, 1, 0)};
  host_mesh_builder_add_triangle(b, u32(m), v);
  const float zero[3] = {0, 0, 0};
  host_mesh_builder_add_limb(b, -1, 0, zero, zero);
  return finish(b);
}

std::vector<u8> mesh_robot_blob() {
  HostMeshBuilder *b = host_mesh_builder_create();
  u32 checker[64];
  // The lowest bits of column and row decide the colour, so it alternates at every texel: i = 1
  // and i = 8 differ from i = 0, i = 9 matches it.
  for (int i = 0; i < 64; i++) checker[i] = ((i ^ (i >> 3)) & 1) ? 0xFFFF2020u : 0xFF20FF20u;
  int tex = host_mesh_builder_add_texture(b, 8, 8, 0, 1, 0, 0, checker);
  const u32 grey = host_mesh_rgba(128, 128, 128, 255);
  const u32 half = host_mesh_rgba(255, 255, 255, 128);
  int m_tex = host_mesh_builder_add_material(b, HOST_MESH_MAT_TEXTURE | HOST_MESH_MAT_SHADE, tex,
                                             nullptr, nullptr);
  int m_lit = host_mesh_builder_add_material(
      b, HOST_MESH_MAT_LIGHT | HOST_MESH_MAT_SHADE | HOST_MESH_MAT_MUL_A, -1, &grey, nullptr);
  int m_blend = host_mesh_builder_add_material(
      b,
      HOST_MESH_MAT_BLEND | HOST_MESH_MAT_ALPHA_A | HOST_MESH_MAT_BILINEAR | HOST_MESH_MAT_TEXTURE,
      tex, &half, nullptr);
  host_mesh_builder_begin_display_list(b, "body");
  quad(b, u32(m_tex), -1, -1, 1, 1, 0, 0xFFFFFFFFu);
  host_mesh_builder_begin_display_list(b, "arm");
  quad(b, u32(m_lit), 0, -0.2f, 1.5f, 0.2f, 0, 0xFF8080FFu);
  host_mesh_builder_begin_display_list(b, "hand");
  quad(b, u32(m_blend), 0, -0.3f, 0.5f, 0.3f, -0.1f, 0xFFFFFFFFu);
  host_mesh_builder_begin_display_list(b, "empty");
  const float zero[3] = {0, 0, 0};
  const float shoulder[3] = {1, 0.5f, 0};
  const float wrist[3] = {1.5f, 0, 0};
  host_mesh_builder_add_limb(b, -1, 0, zero, zero);     // 0: body
  host_mesh_builder_add_limb(b, 2, 2, wrist, zero);     // 1: hand, parent comes later
  host_mesh_builder_add_limb(b, 0, 1, shoulder, zero);  // 2: arm
  const float rest[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Three angles per limb, in limb table order: the -45 belongs to limb 1, the hand, and the 30 to
  // limb 2, the arm.
  const float wave[9] = {0, 0, 0, 0, 0, -45, 0, 0, 30};  // body still, hand and arm turned
  const float offset[3] = {0, 0.25f, 0};
  host_mesh_builder_add_pose(b, "rest", offset, rest, 3);
  host_mesh_builder_add_pose(b, "wave", offset, wave, 3);
  host_mesh_builder_set_model_scale(b, 16.0f);
  return finish(b);
}

std::vector<u8> mesh_grid_blob(int n, u32 flags) {
  HostMeshBuilder *b = host_mesh_builder_create();
  u32 checker[16 * 16];
  // Testing bit 1 instead of bit 0 makes the squares 2 x 2 texels.
  for (int i = 0; i < 256; i++) checker[i] = ((i ^ (i >> 4)) & 2) ? 0xFFE0E0E0u : 0xFF303080u;
  int tex = host_mesh_builder_add_texture(b, 16, 16, 0, 0, 0, 0, checker);
  int m = host_mesh_builder_add_material(b, flags, (flags & HOST_MESH_MAT_TEXTURE) ? tex : -1,
                                         nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "grid");
  // The grid spans -1 to 1 on both axes, so n = 4 gives quads 0.5 wide.
  const float step = 2.0f / float(n);
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++)
      quad(b, u32(m), -1 + x * step, -1 + y * step, -1 + (x + 1) * step, -1 + (y + 1) * step, 0,
           0xFFFFFFFFu);
  const float zero[3] = {0, 0, 0};
  host_mesh_builder_add_limb(b, -1, 0, zero, zero);
  return finish(b);
}
