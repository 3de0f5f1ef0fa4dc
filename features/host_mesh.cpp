// Mesh blob loader, lookups and skeleton placement.
#include "features/host_mesh.h"
#include "base/bytes.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

// Buffers owned by the mesh. Texture records point into `texels` and poses into `rotations`, so
// those pointers live exactly as long as the mesh.
struct HostMeshPrivate {
  u8 *blob;
  size_t length;
  u32 *texels;
  u32 texel_count;
  float *rotations;
  u32 rotation_count;  // floats, whole triples only
};

namespace {

// A little-endian float of the private copy of the blob; every caller has
// checked the range first.
inline float rdf(const u8 *p) {
  u32 v = get_le32(p);
  float f;
  // Copying the bits avoids any demand on the alignment of p.
  memcpy(&f, &v, 4);
  return f;
}

// Applies to positions and to the s and t texture coordinates alike.
constexpr float kVertexLimit = 1000000.0f;

struct Header {
  u32 version;
  u32 counts[6];  // textures, materials, triangles, display lists, limbs, poses
  float model_scale;
  // Byte offsets from the start of the blob, in the same order as counts.
  u32 off[6];
  u32 texels_off, texels_size, rot_off, rot_size, total_size;
};

// Indexes counts, off and kRecordSize alike, so the three must keep this order.
enum { TEX, MAT, TRI, DL, LIMB, POSE };
constexpr u32 kRecordSize[6] = {HOST_MESH_TEXTURE_SIZE,  HOST_MESH_MATERIAL_SIZE,
                                HOST_MESH_TRIANGLE_SIZE, HOST_MESH_DISPLAY_LIST_SIZE,
                                HOST_MESH_LIMB_SIZE,     HOST_MESH_POSE_SIZE};

// Reads bytes 8 to 83 without any check; the caller has compared the length with the header size
// and the magic in bytes 0 to 7.
Header read_header(const u8 *b) {
  Header h;
  h.version = get_le32(b + 8);
  for (int i = 0; i < 6; i++) h.counts[i] = get_le32(b + 12 + 4 * i);
  h.model_scale = rdf(b + 36);
  for (int i = 0; i < 6; i++) h.off[i] = get_le32(b + 40 + 4 * i);
  h.texels_off = get_le32(b + 64);
  h.texels_size = get_le32(b + 68);
  h.rot_off = get_le32(b + 72);
  h.rot_size = get_le32(b + 76);
  h.total_size = get_le32(b + 80);
  return h;
}

// Asks for at least one element, so a null result means out of memory and never an empty section.
// The memory is zeroed.
void *alloc_array(u32 count, size_t size) {
  return calloc(count ? count : 1, size);
}

void copy_name(char *dst, const u8 *src) {
  memcpy(dst, src, HOST_MESH_NAME_SIZE);
  // A name that fills the whole field loses its last character to the terminator.
  dst[HOST_MESH_NAME_SIZE - 1] = 0;
}

bool finite_limited(float v) {
  return std::isfinite(v) && std::fabs(v) <= kVertexLimit;
}

// Reads five floats, three signed normal bytes and four colour bytes; byte 23 is skipped.
HostMeshVertex read_vertex(const u8 *p) {
  HostMeshVertex v;
  v.x = rdf(p);
  v.y = rdf(p + 4);
  v.z = rdf(p + 8);
  v.s = rdf(p + 12);
  v.t = rdf(p + 16);
  v.nx = (i8)p[20];
  v.ny = (i8)p[21];
  v.nz = (i8)p[22];
  v.r = p[24];
  v.g = p[25];
  v.b = p[26];
  v.a = p[27];
  return v;
}

// Parent-first order by repeated sweeps; returns the number of limbs placed.
u32 compute_limb_order(const HostMesh *m, u32 *order) {
  const u32 n = m->limb_count;
  u8 *placed = (u8 *)calloc(n ? n : 1, 1);
  if (!placed) return 0;
  u32 count = 0;
  bool progress = true;
  while (progress && count < n) {
    progress = false;
    for (u32 i = 0; i < n; i++) {
      if (placed[i]) continue;
      i32 parent = m->limbs[i].parent;
      if (parent == -1 || placed[parent]) {
        placed[i] = 1;
        order[count++] = i;
        progress = true;
      }
    }
  }
  free(placed);
  return count;
}

// Matrices here are three rows of four, row by row, with the translation in elements 3, 7 and 11.
void mat_identity(float m[12]) {
  static const float id[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  memcpy(m, id, sizeof id);
}

inline void transform(const float m[12], float x, float y, float z, float out[3]) {
  out[0] = m[0] * x + m[1] * y + m[2] * z + m[3];
  out[1] = m[4] * x + m[5] * y + m[6] * z + m[7];
  out[2] = m[8] * x + m[9] * y + m[10] * z + m[11];
}

// Box around the visible limbs in their rest rotation under an identity root; model_scale is not
// applied. It follows limb and triangle indices unchecked, so it must run after the whole mesh has
// been validated. The bounds stay zero when memory runs out or nothing is visible.
void compute_rest_bounds(HostMesh *m) {
  for (int k = 0; k < 3; k++) {
    m->bounds_min[k] = 0;
    m->bounds_max[k] = 0;
  }
  HostMeshPlacedLimb *placed = (HostMeshPlacedLimb *)alloc_array(m->limb_count, sizeof *placed);
  if (!placed) return;
  float root[12];
  mat_identity(root);
  host_mesh::place_limbs(m, -1, root, nullptr, nullptr, placed);
  float lo[3], hi[3];
  for (int k = 0; k < 3; k++) {
    // Starting from opposite infinities lets the first vertex set both ends.
    lo[k] = std::numeric_limits<float>::infinity();
    hi[k] = -std::numeric_limits<float>::infinity();
  }
  bool any = false;
  for (u32 l = 0; l < m->limb_count; l++) {
    const HostMeshPlacedLimb &pl = placed[l];
    if (!pl.visible) continue;
    // A visible limb has a display list index of 0 or more, so this lookup needs no test.
    const HostMeshDisplayList &dl = m->display_lists[pl.display_list];
    for (u32 t = 0; t < dl.triangle_count; t++) {
      const HostMeshTriangle &tri = m->triangles[dl.first_triangle + t];
      for (const HostMeshVertex &v : tri.v) {
        float p[3];
        transform(pl.world, v.x, v.y, v.z, p);
        for (int k = 0; k < 3; k++) {
          lo[k] = std::fmin(lo[k], p[k]);
          hi[k] = std::fmax(hi[k], p[k]);
        }
        any = true;
      }
    }
  }
  // Without a single vertex, lo and hi are still infinite and must not be stored.
  if (any) {
    memcpy(m->bounds_min, lo, sizeof lo);
    memcpy(m->bounds_max, hi, sizeof hi);
  }
  free(placed);
}

// Releases whatever has been built so far; m may be null. The text is stored by pointer, so it
// must outlive the call, as string literals do.
HostMesh *fail(HostMesh *m, const char **message, const char *text) {
  if (message) *message = text;
  host_mesh_free(m);
  return nullptr;
}

// Treats the start of each record as its name, so `name` must stay the first field of the records
// searched. Among duplicates the first one wins.
int find_name(const void *base, size_t stride, u32 count, const char *name) {
  if (!base || !name || count == 0) return -1;
  for (u32 i = 0; i < count; i++) {
    const char *entry = (const char *)base + i * stride;
    if (strncmp(entry, name, HOST_MESH_NAME_SIZE) == 0) return (int)i;
  }
  return -1;
}

}  // namespace

// --- matrices and placement -------------------------------------------------

namespace host_mesh {

// Both inputs are taken to have an implied last row 0 0 0 1, which is why a's translation is added
// in column 3 only. The product is built in r first, so dst may be the same array as a or b.
void mat_mul(float dst[12], const float a[12], const float b[12]) {
  float r[12];
  for (int row = 0; row < 3; row++) {
    const float *ar = a + row * 4;
    for (int c = 0; c < 4; c++) {
      float v = ar[0] * b[c] + ar[1] * b[4 + c] + ar[2] * b[8 + c];
      if (c == 3) v += ar[3];
      r[row * 4 + c] = v;
    }
  }
  memcpy(dst, r, sizeof r);
}

bool finite3(const float v[3]) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Fills out, which needs limb_count entries and is indexed by limb number, not by placement order.
// A pose outside the valid range, such as -1, selects the rest rotations. The pose's pose_offset
// and the mesh's model_scale are not applied here.
void place_limbs(const HostMesh *mesh, int pose, const float root[12], HostMeshLimbFn limb_fn,
                 void *limb_user, HostMeshPlacedLimb *out) {
  const bool posed = pose >= 0 && (u32)pose < mesh->pose_count;
  for (u32 k = 0; k < mesh->limb_count; k++) {
    const u32 c = mesh->limb_order[k];
    const HostMeshLimb &limb = mesh->limbs[c];
    float t[3] = {limb.translation[0], limb.translation[1], limb.translation[2]};
    float a[3];
    // A pose holds three floats per limb, so limb 4 reads floats 12 to 14.
    const float *src = posed ? mesh->poses[pose].rotations + 3 * c : limb.rest_rotation;
    memcpy(a, src, sizeof a);
    i32 d = limb.display_list;
    bool visible;
    if (limb_fn) {
      // The callback works on copies and may change the display list, translation and angles for
      // this placement only. Limbs reach it parents first.
      visible = limb_fn(limb_user, (int)c, &d, t, a) != 0 && d != -1;
      // An index from the callback that is out of range is hidden and turned into -1, so users of
      // the result can index display_lists for each visible limb.
      if (d < -1 || d >= (i32)mesh->display_list_count) {
        d = -1;
        visible = false;
      }
    } else {
      visible = d >= 0;
    }
    // Translate(T) x Rz x Ry x Rx.
    const float deg = 0.017453292f;
    float sx, cx, sy, cy, sz, cz;
    sincosf(a[0] * deg, &sx, &cx);
    sincosf(a[1] * deg, &sy, &cy);
    sincosf(a[2] * deg, &sz, &cz);
    // With angles (0, 0, 90) the first column becomes about (0, 1, 0), so the limb's x axis turns
    // onto its parent's y axis.
    float local[12] = {
        cz * cy,
        cz * sy * sx - sz * cx,
        cz * sy * cx + sz * sx,
        t[0],
        sz * cy,
        sz * sy * sx + cz * cx,
        sz * sy * cx - cz * sx,
        t[1],
        -sy,
        cy * sx,
        cy * cx,
        t[2],
    };
    HostMeshPlacedLimb &p = out[c];
    const i32 parent = limb.parent;
    // limb_order puts parents first, so out[parent] is already filled. Hidden limbs get a matrix
    // too, because their children build on it.
    mat_mul(p.world, parent >= 0 ? out[parent].world : root, local);
    p.display_list = d;
    p.visible = visible ? 1 : 0;
  }
}

}  // namespace host_mesh

// --- loader ------------------------------------------------------------------

namespace {

// The first problem of the header against the blob's length, or null.
const char *header_error(const Header &h, size_t length) {
  if (h.version != HOST_MESH_VERSION) return "host_mesh: unsupported version";
  for (u32 c : h.counts)
    if (c > HOST_MESH_MAX_COUNT) return "host_mesh: count out of range";
  // The blob must be exactly as long as it claims; trailing bytes are refused as well.
  if (h.total_size != length) return "host_mesh: total_size mismatch";
  if (!std::isfinite(h.model_scale) || !(h.model_scale > 0)) return "host_mesh: bad model_scale";
  for (int i = 0; i < 6; i++) {
    // The sum is made in 64 bits: in 32 bits an offset of 0xFFFFFFFC plus 8 bytes would wrap to 4
    // and pass.
    if (h.off[i] % 4 || (u64)h.counts[i] * kRecordSize[i] + h.off[i] > length)
      return "host_mesh: section out of bounds";
  }
  if (h.texels_off % 4 || h.texels_size % 4 || (u64)h.texels_off + h.texels_size > length ||
      h.rot_off % 4 || h.rot_size % 4 || (u64)h.rot_off + h.rot_size > length)
    return "host_mesh: section out of bounds";
  // Textures and poses may be absent; these four may not.
  if (!h.counts[DL] || !h.counts[TRI] || !h.counts[LIMB] || !h.counts[MAT])
    return "host_mesh: empty mesh";
  return nullptr;
}

// The record arrays the header counts; false when out of memory.
bool allocate_records(HostMesh *m, HostMeshPrivate *priv, const Header &h) {
  m->texture_count = h.counts[TEX];
  m->material_count = h.counts[MAT];
  m->triangle_count = h.counts[TRI];
  m->display_list_count = h.counts[DL];
  m->limb_count = h.counts[LIMB];
  m->pose_count = h.counts[POSE];
  m->model_scale = h.model_scale;
  m->textures = (HostMeshTexture *)alloc_array(m->texture_count, sizeof(HostMeshTexture));
  m->materials = (HostMeshMaterial *)alloc_array(m->material_count, sizeof(HostMeshMaterial));
  m->triangles = (HostMeshTriangle *)alloc_array(m->triangle_count, sizeof(HostMeshTriangle));
  m->display_lists =
      (HostMeshDisplayList *)alloc_array(m->display_list_count, sizeof(HostMeshDisplayList));
  m->limbs = (HostMeshLimb *)alloc_array(m->limb_count, sizeof(HostMeshLimb));
  m->poses = (HostMeshPose *)alloc_array(m->pose_count, sizeof(HostMeshPose));
  m->limb_order = (u32 *)alloc_array(m->limb_count, sizeof(u32));
  priv->texel_count = h.texels_size / 4;
  // Drops an incomplete last triple: 32 bytes are 8 floats, 8 / 3 is 2, so 6 are kept.
  priv->rotation_count = h.rot_size / 4 / 3 * 3;
  priv->texels = (u32 *)alloc_array(priv->texel_count, sizeof(u32));
  priv->rotations = (float *)alloc_array(priv->rotation_count, sizeof(float));
  // Tested once at the end: on failure the arrays that did succeed hang on m and priv, and
  // host_mesh_free releases them.
  return m->textures && m->materials && m->triangles && m->display_lists && m->limbs && m->poses &&
         m->limb_order && priv->texels && priv->rotations;
}

// Texels, rotations, textures and materials: the first problem, or null.
const char *read_surfaces(HostMesh *m, HostMeshPrivate *priv, const u8 *b, const Header &h) {
  for (u32 i = 0; i < priv->texel_count; i++) priv->texels[i] = get_le32(b + h.texels_off + 4 * i);
  for (u32 i = 0; i < priv->rotation_count; i++) priv->rotations[i] = rdf(b + h.rot_off + 4 * i);

  for (u32 i = 0; i < m->texture_count; i++) {
    const u8 *p = b + h.off[TEX] + i * HOST_MESH_TEXTURE_SIZE;
    HostMeshTexture &t = m->textures[i];
    t.width = get_le16(p);
    t.height = get_le16(p + 2);
    t.wrap_s = p[4];
    t.wrap_t = p[5];
    t.mask_s = p[6];
    t.mask_t = p[7];
    // Counted in texels, not bytes.
    const u32 first = get_le32(p + 8);
    // The picture must lie inside the texel pool: 64 x 32 starting at texel 100 needs at least
    // 2148 texels.
    if (t.width < 1 || t.width > 1024 || t.height < 1 || t.height > 1024 || t.wrap_s > 2 ||
        t.wrap_t > 2 || t.mask_s > 10 || t.mask_t > 10 ||
        (u64)first + (u64)t.width * t.height > priv->texel_count)
      return "host_mesh: invalid texture record";
    t.texels = priv->texels + first;
  }
  for (u32 i = 0; i < m->material_count; i++) {
    const u8 *p = b + h.off[MAT] + i * HOST_MESH_MATERIAL_SIZE;
    HostMeshMaterial &mat = m->materials[i];
    mat.flags = get_le32(p);
    mat.texture = (i32)get_le32(p + 4);
    memcpy(mat.colour_a, p + 8, 4);
    memcpy(mat.colour_b, p + 12, 4);
    // -1 means no texture and is refused when the flags ask for one. Comparing as i64 keeps -1
    // from turning into a large unsigned number.
    if (mat.texture < -1 || mat.texture >= (i64)m->texture_count ||
        ((mat.flags & HOST_MESH_MAT_TEXTURE) && mat.texture == -1))
      return "host_mesh: invalid material texture";
  }
  return nullptr;
}

// Triangles and display lists: the first problem, or null.
const char *read_geometry(HostMesh *m, const u8 *b, const Header &h) {
  for (u32 i = 0; i < m->triangle_count; i++) {
    const u8 *p = b + h.off[TRI] + i * HOST_MESH_TRIANGLE_SIZE;
    HostMeshTriangle &t = m->triangles[i];
    t.material = get_le32(p);
    if (t.material >= m->material_count) return "host_mesh: triangle material out of range";
    for (int k = 0; k < 3; k++) {
      // The material index takes the first 4 bytes, and the three vertices follow it.
      t.v[k] = read_vertex(p + 4 + k * HOST_MESH_VERTEX_SIZE);
      const HostMeshVertex &v = t.v[k];
      if (!finite_limited(v.x) || !finite_limited(v.y) || !finite_limited(v.z) ||
          !finite_limited(v.s) || !finite_limited(v.t))
        return "host_mesh: non-finite vertex";
    }
  }
  for (u32 i = 0; i < m->display_list_count; i++) {
    const u8 *p = b + h.off[DL] + i * HOST_MESH_DISPLAY_LIST_SIZE;
    HostMeshDisplayList &d = m->display_lists[i];
    copy_name(d.name, p);
    d.first_triangle = get_le32(p + 32);
    d.triangle_count = get_le32(p + 36);
    // Lists may be empty or share triangles; just the end of the range is checked, in 64 bits so
    // that the sum cannot wrap.
    if ((u64)d.first_triangle + d.triangle_count > m->triangle_count)
      return "host_mesh: display list range out of bounds";
  }
  return nullptr;
}

// Limbs, their order and the poses: the first problem, or null.
const char *read_skeleton(HostMesh *m, HostMeshPrivate *priv, const u8 *b, const Header &h) {
  for (u32 i = 0; i < m->limb_count; i++) {
    const u8 *p = b + h.off[LIMB] + i * HOST_MESH_LIMB_SIZE;
    HostMeshLimb &l = m->limbs[i];
    l.parent = (i32)get_le32(p);
    l.display_list = (i32)get_le32(p + 4);
    for (int k = 0; k < 3; k++) {
      l.translation[k] = rdf(p + 8 + 4 * k);
      l.rest_rotation[k] = rdf(p + 20 + 4 * k);
    }
    // Catches a limb that is its own parent; longer loops show up in the ordering below.
    if (l.parent < -1 || l.parent >= (i64)m->limb_count || l.parent == (i64)i ||
        l.display_list < -1 || l.display_list >= (i64)m->display_list_count ||
        !host_mesh::finite3(l.translation) || !host_mesh::finite3(l.rest_rotation))
      return "host_mesh: invalid limb record";
  }
  // Must follow the whole limb loop, because ordering indexes by parent and a limb may name a
  // parent stored after it.
  if (compute_limb_order(m, m->limb_order) != m->limb_count) return "host_mesh: limb parent cycle";
  for (u32 i = 0; i < m->pose_count; i++) {
    const u8 *p = b + h.off[POSE] + i * HOST_MESH_POSE_SIZE;
    HostMeshPose &pose = m->poses[i];
    copy_name(pose.name, p);
    for (int k = 0; k < 3; k++) pose.pose_offset[k] = rdf(p + 32 + 4 * k);
    // Counted in floats, so it must be a multiple of 3 to start on a whole triple.
    const u32 first = get_le32(p + 44);
    // Each pose needs three floats for every limb: 20 limbs starting at float 30 need at least 90.
    if (first % 3 || (u64)first + 3ull * m->limb_count > priv->rotation_count ||
        !host_mesh::finite3(pose.pose_offset))
      return "host_mesh: invalid pose record";
    pose.rotations = priv->rotations + first;
    // Tests the rotations this pose uses; floats in the pool that no pose refers to are not
    // examined.
    for (u32 l = 0; l < m->limb_count; l++)
      if (!host_mesh::finite3(pose.rotations + 3 * l)) return "host_mesh: non-finite pose rotation";
  }
  return nullptr;
}

}  // namespace

// Returns a mesh to be released with host_mesh_free, or null with the reason in *message, which
// may itself be omitted. On success *message is null. Everything is read from a private copy, so
// the caller's blob is not needed after the call.
HostMesh *host_mesh_load(const void *blob, size_t length, const char **message) {
  if (message) *message = nullptr;
  if (!blob || length < HOST_MESH_HEADER_SIZE || length > HOST_MESH_MAX_BLOB)
    return fail(nullptr, message, "host_mesh: blob missing or implausible size");
  HostMesh *m = (HostMesh *)calloc(1, sizeof(HostMesh));
  HostMeshPrivate *priv = (HostMeshPrivate *)calloc(1, sizeof(HostMeshPrivate));
  u8 *copy = (u8 *)malloc(length);
  if (!m || !priv || !copy) {
    // priv and copy are not attached to m yet, so fail would not release them.
    free(priv);
    free(copy);
    return fail(m, message, "host_mesh: out of memory");
  }
  memcpy(copy, blob, length);
  // From here on m owns priv and the copy, and fail(m, ...) is enough to clean up.
  m->priv = priv;
  priv->blob = copy;
  priv->length = length;
  const u8 *b = copy;

  if (memcmp(b, HOST_MESH_MAGIC, 8) != 0) return fail(m, message, "host_mesh: bad magic");
  const Header h = read_header(b);
  if (const char *e = header_error(h, length)) return fail(m, message, e);
  if (!allocate_records(m, priv, h)) return fail(m, message, "host_mesh: out of memory");
  // The readers stop at the first problem, and the rest bounds are computed only once all three
  // have passed.
  const char *e = read_surfaces(m, priv, b, h);
  if (!e) e = read_geometry(m, b, h);
  if (!e) e = read_skeleton(m, priv, b, h);
  if (e) return fail(m, message, e);
  compute_rest_bounds(m);
  return m;
}

// Also takes a half-built mesh: the structures are zeroed at allocation, so arrays not yet made
// are null and free ignores them.
void host_mesh_free(HostMesh *mesh) {
  if (!mesh) return;
  free(mesh->textures);
  free(mesh->materials);
  free(mesh->triangles);
  free(mesh->display_lists);
  free(mesh->limbs);
  free(mesh->poses);
  free(mesh->limb_order);
  if (mesh->priv) {
    free(mesh->priv->blob);
    free(mesh->priv->texels);
    free(mesh->priv->rotations);
    free(mesh->priv);
  }
  free(mesh);
}

int host_mesh_find_display_list(const HostMesh *mesh, const char *name) {
  if (!mesh) return -1;
  return find_name(mesh->display_lists, sizeof(HostMeshDisplayList), mesh->display_list_count,
                   name);
}

int host_mesh_find_pose(const HostMesh *mesh, const char *name) {
  if (!mesh) return -1;
  return find_name(mesh->poses, sizeof(HostMeshPose), mesh->pose_count, name);
}

// Box of one display list in its own coordinates, without any limb placement. Returns 0 and leaves
// min and max untouched for a bad index or an empty list; either pointer may be null.
int host_mesh_display_list_bounds(const HostMesh *mesh, int index, float *min, float *max) {
  if (!mesh || index < 0 || (u32)index >= mesh->display_list_count) return 0;
  const HostMeshDisplayList &d = mesh->display_lists[index];
  if (d.triangle_count == 0) return 0;
  float lo[3], hi[3];
  for (int k = 0; k < 3; k++) {
    lo[k] = std::numeric_limits<float>::infinity();
    hi[k] = -std::numeric_limits<float>::infinity();
  }
  for (u32 t = 0; t < d.triangle_count; t++) {
    for (const HostMeshVertex &v : mesh->triangles[d.first_triangle + t].v) {
      const float p[3] = {v.x, v.y, v.z};
      for (int k = 0; k < 3; k++) {
        lo[k] = std::fmin(lo[k], p[k]);
        hi[k] = std::fmax(hi[k], p[k]);
      }
    }
  }
  if (min) memcpy(min, lo, sizeof lo);
  if (max) memcpy(max, hi, sizeof hi);
  return 1;
}
