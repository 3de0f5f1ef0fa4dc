// Meshes for the software rasterizer: textures, materials, triangles grouped
// into named display lists, a tree of rigid limbs that each carry at most one
// display list, and named poses that give every limb a rotation.
//
// A mesh travels as one self-contained little-endian blob, magic "N64MESHB"
// version 1 (host_mesh_builder.h writes it); host_mesh_load checks every
// record and copies it into a HostMesh that owns all its memory.
// host_mesh_draw renders a loaded mesh into a 32-bit ARGB picture with
// near-plane clipping, perspective-correct attributes, depth and a
// supersampled, coverage-blended resolve. Nothing here keeps state between
// calls.
#pragma once

#include <cstddef>

#include "base/types.h"

// Material flags.
enum : u32 {
  HOST_MESH_MAT_TEXTURE = 0x0001,         // sample the material's texture
  HOST_MESH_MAT_SHADE = 0x0002,           // multiply by the interpolated vertex colour
  HOST_MESH_MAT_LIGHT = 0x0004,           // the vertex colour comes from lighting the normal
  HOST_MESH_MAT_MUL_A = 0x0008,           // multiply RGB by colour_a
  HOST_MESH_MAT_ALPHA_A = 0x0010,         // multiply alpha by colour_a's alpha
  HOST_MESH_MAT_MUL_B = 0x0020,           // multiply RGB by colour_b
  HOST_MESH_MAT_ALPHA_B = 0x0040,         // multiply alpha by colour_b's alpha
  HOST_MESH_MAT_BLEND = 0x0080,           // blend by alpha over the sample
  HOST_MESH_MAT_ALPHA_TEST = 0x0100,      // draw only where alpha >= 0.5
  HOST_MESH_MAT_CULL_BACK = 0x0200,       // draw only front-facing triangles
  HOST_MESH_MAT_CULL_FRONT = 0x0400,      // do not draw front-facing triangles
  HOST_MESH_MAT_BILINEAR = 0x0800,        // bilinear texture filtering
  HOST_MESH_MAT_NO_DEPTH_WRITE = 0x1000,  // leave depth unchanged
  HOST_MESH_MAT_NO_DEPTH_TEST = 0x2000,   // skip the depth comparison
  HOST_MESH_MAT_ADDITIVE = 0x4000,        // add to the sample
  HOST_MESH_MAT_LERP = 0x8000,            // RGB = colour_b + (colour_a - colour_b) x shaded RGB
};

// Blob layout.
constexpr char HOST_MESH_MAGIC[8] = {'N', '6', '4', 'M', 'E', 'S', 'H', 'B'};
constexpr u32 HOST_MESH_VERSION = 1;
constexpr u32 HOST_MESH_HEADER_SIZE = 84;
constexpr u32 HOST_MESH_TEXTURE_SIZE = 12;
constexpr u32 HOST_MESH_MATERIAL_SIZE = 16;
constexpr u32 HOST_MESH_TRIANGLE_SIZE = 88;
constexpr u32 HOST_MESH_VERTEX_SIZE = 28;
constexpr u32 HOST_MESH_DISPLAY_LIST_SIZE = 40;
constexpr u32 HOST_MESH_LIMB_SIZE = 32;
constexpr u32 HOST_MESH_POSE_SIZE = 48;
constexpr u32 HOST_MESH_NAME_SIZE = 32;
constexpr u64 HOST_MESH_MAX_BLOB = 64ull << 20;
constexpr u32 HOST_MESH_MAX_COUNT = 0x100000;

// A material colour: the bytes R, G, B, A in memory, so as a u32 (little
// endian) R is the low byte.
constexpr u32 host_mesh_rgba(u8 r, u8 g, u8 b, u8 a) {
  return u32(r) | u32(g) << 8 | u32(b) << 16 | u32(a) << 24;
}

struct HostMeshTexture {
  u16 width, height;  // 1..1024
  u8 wrap_s, wrap_t;  // 0 repeat, 1 mirror, 2 clamp
  u8 mask_s, mask_t;  // 0..10: repeat period 2^mask texels, or the size when 0
  const u32 *texels;  // width x height words 0xAARRGGBB, row by row
};

struct HostMeshMaterial {
  u32 flags;
  i32 texture;     // -1 for none
  u8 colour_a[4];  // R, G, B, A
  u8 colour_b[4];
};

struct HostMeshVertex {
  float x, y, z;  // limb space
  float s, t;     // texture coordinates in texels
  i8 nx, ny, nz;  // normal, 127 = 1.0
  u8 r, g, b, a;  // vertex colour
};

struct HostMeshTriangle {
  u32 material;
  HostMeshVertex v[3];
};

struct HostMeshDisplayList {
  char name[HOST_MESH_NAME_SIZE];  // NUL-terminated, at most 31 characters
  u32 first_triangle;
  u32 triangle_count;
};

struct HostMeshLimb {
  i32 parent;        // -1 for a root
  i32 display_list;  // -1 for none
  float translation[3];
  float rest_rotation[3];  // degrees about x, y and z
};

struct HostMeshPose {
  char name[HOST_MESH_NAME_SIZE];
  float pose_offset[3];    // stored; placement does not apply it
  const float *rotations;  // limb_count triples (x, y, z degrees) in limb order
};

struct HostMeshPrivate;

struct HostMesh {
  u32 texture_count, material_count, triangle_count, display_list_count, limb_count, pose_count;
  HostMeshTexture *textures;
  HostMeshMaterial *materials;
  HostMeshTriangle *triangles;
  HostMeshDisplayList *display_lists;
  HostMeshLimb *limbs;
  HostMeshPose *poses;
  u32 *limb_order;    // limb indices, every parent before its children
  float model_scale;  // for the host's root matrix; placement and drawing ignore it
  float bounds_min[3], bounds_max[3];  // rest pose
  HostMeshPrivate *priv;
};

// Loads a blob (the caller's buffer is not referenced afterwards). On failure
// returns null and, when message is given, a static text naming the check.
HostMesh *host_mesh_load(const void *blob, size_t length, const char **message);
void host_mesh_free(HostMesh *mesh);
// First entry whose name equals `name` over at most 32 characters; -1 when
// none (or for a null mesh or name).
int host_mesh_find_display_list(const HostMesh *mesh, const char *name);
int host_mesh_find_pose(const HostMesh *mesh, const char *name);
// Per-axis minimum and maximum of the list's untransformed vertex positions;
// 0 (nothing written) for a null mesh, an index out of range or an empty list.
int host_mesh_display_list_bounds(const HostMesh *mesh, int index, float *min, float *max);

// Matrices are 3 x 4 row-major: (m0 x + m1 y + m2 z + m3, m4 x + ..., m8 x + ...).
// The limb callback may change the display list, translation and rotation
// for this placement only; nonzero shows the limb.
using HostMeshLimbFn = int (*)(void *user, int limb, i32 *display_list, float translation[3],
                               float rotation[3]);

struct HostMeshPlacedLimb {
  float world[12];
  i32 display_list;
  i32 visible;
};

namespace host_mesh {
// dst = a x b; dst may be a or b.
void mat_mul(float dst[12], const float a[12], const float b[12]);
bool finite3(const float v[3]);
// World matrix of every limb (indexed by limb) for pose P (outside
// [0, pose_count): the rest rotations), under the root matrix R.
void place_limbs(const HostMesh *mesh, int pose, const float root[12], HostMeshLimbFn limb_fn,
                 void *limb_user, HostMeshPlacedLimb *out);
}  // namespace host_mesh

// --- rasterizer ------------------------------------------------------------

// Maps a view-space point (z grows away from the viewer, never below the near
// plane) to target pixel coordinates.
using HostMeshProjectFn = void (*)(void *user, float x, float y, float z, float *sx, float *sy);

struct HostMeshInstance {
  i32 display_list;
  float matrix[12];  // display-list space straight to view space
  float alpha;       // multiplies the tint alpha for this instance
};

struct HostMeshDrawStats {
  i32 limbs_drawn;
  i32 triangles_submitted;
  i32 triangles_rasterized;  // a near-clipped quad counts twice
  i32 pixels_written;
  i32 min_x, min_y, max_x, max_y;  // of written pixels
};

constexpr int HOST_MESH_MAX_INSTANCES = 8;

struct HostMeshDrawParams {
  const HostMesh *mesh;
  i32 pose;
  float root[12];  // skeleton space to view space
  HostMeshProjectFn project;
  void *project_user;
  float near_z;  // values not above 0.001 act as 0.001
  HostMeshLimbFn limb_fn;
  void *limb_user;
  u32 *pixels;  // 0xAARRGGBB rows
  u64 pitch;    // bytes per row, at least width x 4
  i32 width, height;
  i32 clip_x, clip_y, clip_w, clip_h;  // clip_w or clip_h below 1: the whole target
  i32 supersample;                     // samples per pixel side, 1..4
  i32 flip_facing;
  float light_dir[3];
  float ambient, diffuse;
  float tint[4];
  u32 zero_is_empty;  // an all-zero target pixel counts as empty in the resolve
  const HostMeshInstance *instances;
  i32 instance_count;  // at most 8 are drawn
  HostMeshDrawStats *stats;
};

void host_mesh_draw_params_init(HostMeshDrawParams *params);
// out row r = (rotation[3r..3r+2] x scale, translation[r] or 0).
float *host_mesh_matrix_compose(float out[12], const float rotation[9], float scale,
                                const float *translation);
// World translation of a limb placed with the parameters' mesh, pose, root
// and limb callback; 1 when written.
int host_mesh_limb_origin(const HostMeshDrawParams *params, int limb, float out[3]);
// Renders the mesh's visible limbs and the instances; returns the number of
// target pixels written (0 when nothing was drawn or a step failed).
int host_mesh_draw(const HostMeshDrawParams *params);
