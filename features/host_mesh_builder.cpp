/*
 * Collects the parts of a mesh in growable arrays and turns them into one little-endian blob.
 * Parts refer to each other by the index each add call returns, so textures must precede the
 * materials that sample them, and a display list must precede its triangles and the limbs that
 * carry it. Limb parents and pose sizes are checked only when the blob is finished. A rejected
 * argument just returns -1 or 0, while a failed allocation also sets a flag on the builder that
 * makes finishing refuse.
 */
#include "features/host_mesh_builder.h"
#include "base/bytes.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

// A growable array that reports allocation failure instead of throwing.
// The first growth takes 16 entries, or the smallest power of two from 32 up
// that holds the first addition; later growths double.
template <typename T>
struct Grow {
  T *data = nullptr;
  u32 count = 0;
  u32 capacity = 0;

  // Makes room for extra more entries without changing count. On failure the old array and its
  // capacity stay valid, because data is replaced only after realloc has succeeded. Entries move
  // as raw bytes, so T must be trivially copyable, and pointers into data may dangle after a
  // growth.
  bool reserve_more(u64 extra) {
    const u64 need = (u64)count + extra;
    if (need <= capacity) return true;
    if (need > 0xFFFFFFFFull) return false;
    u64 cap = capacity;
    if (cap == 0) {
      cap = 16;
      if (need > 16) {
        cap = 32;
        while (cap < need) cap *= 2;
      }
    }
    while (cap < need) cap *= 2;
    // Doubling can overshoot the 32-bit capacity even when need fits: a need of 0x80000001 rounds
    // up to 0x100000000 and is refused here.
    if (cap > 0xFFFFFFFFull || cap * sizeof(T) > (u64)SIZE_MAX) return false;
    T *p = (T *)realloc(data, (size_t)cap * sizeof(T));
    if (!p) return false;
    data = p;
    capacity = (u32)cap;
    return true;
  }
  bool push(const T &v) {
    if (!reserve_more(1)) return false;
    data[count++] = v;
    return true;
  }
  bool append(const T *v, u32 n) {
    if (!reserve_more(n)) return false;
    memcpy(data + count, v, (size_t)n * sizeof(T));
    count += n;
    return true;
  }
  void release() {
    free(data);
    data = nullptr;
    count = capacity = 0;
  }
};

// first_texel indexes the texel pool shared by all textures and counts texels, not bytes. If the
// first texture is 4 x 4, the next new one starts at 16.
struct TextureRec {
  u16 width, height;
  u8 wrap_s, wrap_t, mask_s, mask_t;
  u32 first_texel;
};

// Four 4-byte fields with no padding, which lets duplicates be found by comparing raw bytes. A
// field that introduced padding would break that comparison.
struct MaterialRec {
  u32 flags;
  i32 texture;
  u32 colour_a, colour_b;
};

struct DisplayListRec {
  char name[HOST_MESH_NAME_SIZE];
  u32 first_triangle, triangle_count;
};

// first_rotation counts single floats in the shared rotation pool, three per limb: after one pose
// of 10 limbs the next starts at 30. limb_count is kept only for the check at finish and is not
// written.
struct PoseRec {
  char name[HOST_MESH_NAME_SIZE];
  float offset[3];
  u32 first_rotation, limb_count;
};

// Writes little-endian fields into a buffer that starts at 4,096 bytes and
// doubles when the next field would not fit.
struct Writer {
  u8 *buf = nullptr;
  size_t size = 0, cap = 0;
  // Once set, every later write does nothing, so callers can emit a whole mesh and test this once
  // at the end.
  bool failed = false;

  bool room(size_t n) {
    if (failed) return false;
    if (size + n <= cap) return true;
    size_t c = cap ? cap : 4096;
    while (c < size + n) c *= 2;
    u8 *p = (u8 *)realloc(buf, c);
    // The old buffer survives a failed realloc and buf still points to it, so the caller must free
    // it.
    if (!p) {
      failed = true;
      return false;
    }
    buf = p;
    cap = c;
    return true;
  }
  void bytes(const void *p, size_t n) {
    if (n == 0 || !room(n)) return;
    memcpy(buf + size, p, n);
    size += n;
  }
  void u32le(u32 v) {
    u8 b[4];
    put_le32(b, v);
    bytes(b, 4);
  }
  void u16le(u16 v) {
    u8 b[2];
    put_le16(b, v);
    bytes(b, 2);
  }
  void f32(float f) {
    u32 v;
    memcpy(&v, &f, 4);
    u32le(v);
  }
};

// Keeps at most 31 characters. Clearing the array first guarantees the terminating NUL in byte 31,
// which strncpy does not touch, and all 32 bytes go into the blob.
void store_name(char dst[HOST_MESH_NAME_SIZE], const char *name) {
  memset(dst, 0, HOST_MESH_NAME_SIZE);
  strncpy(dst, name, HOST_MESH_NAME_SIZE - 1);
}

}  // namespace

struct HostMeshBuilder {
  Grow<TextureRec> textures;
  Grow<MaterialRec> materials;
  Grow<HostMeshTriangle> triangles;
  Grow<DisplayListRec> display_lists;
  Grow<HostMeshLimb> limbs;
  Grow<PoseRec> poses;
  Grow<u32> texels;
  Grow<float> rotations;
  // Index of the list that receives new triangles; -1 until the first list is begun, and triangles
  // are refused until then.
  i32 current_display_list = -1;
  float model_scale = 1.0f;
  bool failed = false;
};

HostMeshBuilder *host_mesh_builder_create() {
  // Using calloc with placement new reports exhaustion as null instead of an exception; the
  // constructor then applies the defaults that are not zero, such as the -1 list index and the 1.0
  // scale.
  void *mem = calloc(1, sizeof(HostMeshBuilder));
  return mem ? new (mem) HostMeshBuilder() : nullptr;
}

void host_mesh_builder_destroy(HostMeshBuilder *b) {
  if (!b) return;
  // Grow has no destructor, so each array must be released by hand; a new array member needs its
  // own line here.
  b->textures.release();
  b->materials.release();
  b->triangles.release();
  b->display_lists.release();
  b->limbs.release();
  b->poses.release();
  b->texels.release();
  b->rotations.release();
  b->~HostMeshBuilder();
  free(b);
}

int host_mesh_builder_add_texture(HostMeshBuilder *b, u16 width, u16 height, u8 wrap_s, u8 wrap_t,
                                  u8 mask_s, u8 mask_t, const u32 *texels) {
  if (!b || !texels || width < 1 || width > 1024 || height < 1 || height > 1024) return -1;
  const u32 n = (u32)width * height;
  // An identical texture is reused and its existing index returned. Equal dimensions are tested
  // first, so the memcmp reads exactly n texels of the stored one.
  for (u32 i = 0; i < b->textures.count; i++) {
    const TextureRec &t = b->textures.data[i];
    if (t.width == width && t.height == height && t.wrap_s == wrap_s && t.wrap_t == wrap_t &&
        t.mask_s == mask_s && t.mask_t == mask_t &&
        memcmp(b->texels.data + t.first_texel, texels, (size_t)n * 4) == 0)
      return (int)i;
  }
  TextureRec rec{width, height, wrap_s, wrap_t, mask_s, mask_t, b->texels.count};
  // Both arrays are reserved before either changes, so the two additions below cannot fail and
  // leave texels without a record.
  if (!b->texels.reserve_more(n) || !b->textures.reserve_more(1)) {
    b->failed = true;
    return -1;
  }
  b->texels.append(texels, n);
  b->textures.push(rec);
  return (int)b->textures.count - 1;
}

int host_mesh_builder_add_material(HostMeshBuilder *b, u32 flags, i32 texture, const u32 *colour_a,
                                   const u32 *colour_b) {
  if (!b) return -1;
  if (flags & HOST_MESH_MAT_TEXTURE) {
    if (texture < 0 || (u32)texture >= b->textures.count) return -1;
  } else {
    // Normalising the unused index lets untextured materials that differ only in it match as
    // duplicates.
    texture = -1;
  }
  // A missing colour becomes opaque white, which leaves a product unchanged.
  MaterialRec rec{flags, texture, colour_a ? *colour_a : 0xFFFFFFFFu,
                  colour_b ? *colour_b : 0xFFFFFFFFu};
  for (u32 i = 0; i < b->materials.count; i++)
    if (memcmp(&b->materials.data[i], &rec, sizeof rec) == 0) return (int)i;
  if (!b->materials.push(rec)) {
    b->failed = true;
    return -1;
  }
  return (int)b->materials.count - 1;
}

int host_mesh_builder_begin_display_list(HostMeshBuilder *b, const char *name) {
  if (!b || !name || !*name) return -1;
  for (u32 i = 0; i < b->display_lists.count; i++)
    if (strncmp(b->display_lists.data[i].name, name, HOST_MESH_NAME_SIZE) == 0) return -1;
  DisplayListRec rec;
  store_name(rec.name, name);
  // Triangles go only to the newest list, so each list is one contiguous run: if the first holds
  // 10 triangles, the second starts at 10.
  rec.first_triangle = b->triangles.count;
  rec.triangle_count = 0;
  if (!b->display_lists.push(rec)) {
    b->failed = true;
    return -1;
  }
  b->current_display_list = (i32)b->display_lists.count - 1;
  return b->current_display_list;
}

int host_mesh_builder_add_triangle(HostMeshBuilder *b, u32 material,
                                   const HostMeshVertex vertices[3]) {
  if (!b || !vertices || b->current_display_list < 0 || material >= b->materials.count) return 0;
  HostMeshTriangle t;
  t.material = material;
  for (int k = 0; k < 3; k++) t.v[k] = vertices[k];
  if (!b->triangles.push(t)) {
    b->failed = true;
    return 0;
  }
  b->display_lists.data[b->current_display_list].triangle_count++;
  return 1;
}

int host_mesh_builder_add_limb(HostMeshBuilder *b, i32 parent, i32 display_list,
                               const float translation[3], const float rest_rotation[3]) {
  // The i64 cast keeps the comparison signed; against a plain u32 count, -1 would convert to
  // 0xFFFFFFFF and a limb without a list would be refused.
  if (!b || !translation || !rest_rotation || display_list < -1 ||
      display_list >= (i64)b->display_lists.count)
    return -1;
  HostMeshLimb l;
  // Stored unchecked, since a parent may be added after its child; the range is tested at finish.
  l.parent = parent;
  l.display_list = display_list;
  memcpy(l.translation, translation, sizeof l.translation);
  memcpy(l.rest_rotation, rest_rotation, sizeof l.rest_rotation);
  if (!b->limbs.push(l)) {
    b->failed = true;
    return -1;
  }
  return (int)b->limbs.count - 1;
}

int host_mesh_builder_add_pose(HostMeshBuilder *b, const char *name, const float offset[3],
                               const float *rotations, u32 count) {
  if (!b || !name || !rotations || count == 0) return -1;
  for (u32 i = 0; i < b->poses.count; i++)
    if (strncmp(b->poses.data[i].name, name, HOST_MESH_NAME_SIZE) == 0) return -1;
  if ((u64)count * 3 > 0xFFFFFFFFull) return -1;
  PoseRec rec;
  store_name(rec.name, name);
  for (int k = 0; k < 3; k++) rec.offset[k] = offset ? offset[k] : 0.0f;
  rec.first_rotation = b->rotations.count;
  rec.limb_count = count;
  if (!b->rotations.reserve_more((u64)count * 3) || !b->poses.reserve_more(1)) {
    b->failed = true;
    return -1;
  }
  b->rotations.append(rotations, count * 3);
  b->poses.push(rec);
  return (int)b->poses.count - 1;
}

void host_mesh_builder_set_model_scale(HostMeshBuilder *b, float scale) {
  // Zero, negative and NaN scales fail the comparison and leave the previous value in place.
  if (b && scale > 0) b->model_scale = scale;
}

u32 host_mesh_builder_texture_count(const HostMeshBuilder *b) {
  return b ? b->textures.count : 0;
}
u32 host_mesh_builder_material_count(const HostMeshBuilder *b) {
  return b ? b->materials.count : 0;
}
u32 host_mesh_builder_triangle_count(const HostMeshBuilder *b) {
  return b ? b->triangles.count : 0;
}
u32 host_mesh_builder_display_list_count(const HostMeshBuilder *b) {
  return b ? b->display_lists.count : 0;
}
u32 host_mesh_builder_limb_count(const HostMeshBuilder *b) {
  return b ? b->limbs.count : 0;
}

namespace {

// Why the builder's mesh cannot be written, or null when it can.
const char *builder_refusal(const HostMeshBuilder *b) {
  if (b->failed) return "builder: out of memory during construction";
  if (!b->triangles.count || !b->display_lists.count || !b->limbs.count || !b->materials.count)
    return "builder: empty mesh";
  // All limbs are known by now, so parents can be tested against the final count. -1 marks a root,
  // and a limb naming itself is refused.
  for (u32 i = 0; i < b->limbs.count; i++) {
    const i32 parent = b->limbs.data[i].parent;
    if (parent < -1 || parent >= (i64)b->limbs.count || parent == (i64)i)
      return "builder: limb parent out of range";
  }
  for (u32 i = 0; i < b->poses.count; i++)
    if (b->poses.data[i].limb_count != b->limbs.count) return "builder: pose limb count mismatch";
  return nullptr;
}

// Every record after the header, table by table in the header's order.
void write_records(Writer &w, const HostMeshBuilder *b) {
  for (u32 i = 0; i < b->textures.count; i++) {
    const TextureRec &t = b->textures.data[i];
    w.u16le(t.width);
    w.u16le(t.height);
    const u8 modes[4] = {t.wrap_s, t.wrap_t, t.mask_s, t.mask_t};
    w.bytes(modes, 4);
    w.u32le(t.first_texel);
  }
  for (u32 i = 0; i < b->materials.count; i++) {
    const MaterialRec &m = b->materials.data[i];
    w.u32le(m.flags);
    w.u32le((u32)m.texture);
    w.u32le(m.colour_a);
    w.u32le(m.colour_b);
  }
  for (u32 i = 0; i < b->triangles.count; i++) {
    const HostMeshTriangle &t = b->triangles.data[i];
    w.u32le(t.material);
    for (const HostMeshVertex &v : t.v) {
      w.f32(v.x);
      w.f32(v.y);
      w.f32(v.z);
      w.f32(v.s);
      w.f32(v.t);
      // The u8 casts stop sign extension: nx = -1 would otherwise become 0xFFFFFFFF and overwrite
      // ny and nz. The top byte stays zero, so colour starts at byte 24 of the 28-byte vertex,
      // whereas in the struct it starts at 23.
      w.u32le((u32)(u8)v.nx | (u32)(u8)v.ny << 8 | (u32)(u8)v.nz << 16);
      const u8 rgba[4] = {v.r, v.g, v.b, v.a};
      w.bytes(rgba, 4);
    }
  }
  for (u32 i = 0; i < b->display_lists.count; i++) {
    const DisplayListRec &d = b->display_lists.data[i];
    w.bytes(d.name, HOST_MESH_NAME_SIZE);
    w.u32le(d.first_triangle);
    w.u32le(d.triangle_count);
  }
  for (u32 i = 0; i < b->limbs.count; i++) {
    const HostMeshLimb &l = b->limbs.data[i];
    w.u32le((u32)l.parent);
    w.u32le((u32)l.display_list);
    for (float f : l.translation) w.f32(f);
    for (float f : l.rest_rotation) w.f32(f);
  }
  for (u32 i = 0; i < b->poses.count; i++) {
    const PoseRec &p = b->poses.data[i];
    w.bytes(p.name, HOST_MESH_NAME_SIZE);
    for (float f : p.offset) w.f32(f);
    w.u32le(p.first_rotation);
  }
  for (u32 i = 0; i < b->texels.count; i++) w.u32le(b->texels.data[i]);
  for (u32 i = 0; i < b->rotations.count; i++) w.f32(b->rotations.data[i]);
}

}  // namespace

// Leaves the builder unchanged. On success the caller owns the malloc-family buffer; on failure
// blob and size are not written.
int host_mesh_builder_finish(HostMeshBuilder *b, u8 **blob, size_t *size, const char **message) {
  auto fail = [&](const char *text) {
    if (message) *message = text;
    return 0;
  };
  if (message) *message = nullptr;
  if (!b || !blob || !size) return fail("builder: bad arguments");
  if (const char *refusal = builder_refusal(b)) return fail(refusal);

  // Tables follow one another without gaps. With one each of texture (4 x 4), material, triangle,
  // display list and limb and no poses, the offsets are 84, 96, 112, 200, 240 and 272, texels also
  // start at 272, and the total is 336.
  const u64 tex_off = HOST_MESH_HEADER_SIZE;
  const u64 mat_off = tex_off + (u64)HOST_MESH_TEXTURE_SIZE * b->textures.count;
  const u64 tri_off = mat_off + (u64)HOST_MESH_MATERIAL_SIZE * b->materials.count;
  const u64 dl_off = tri_off + (u64)HOST_MESH_TRIANGLE_SIZE * b->triangles.count;
  const u64 limb_off = dl_off + (u64)HOST_MESH_DISPLAY_LIST_SIZE * b->display_lists.count;
  const u64 pose_off = limb_off + (u64)HOST_MESH_LIMB_SIZE * b->limbs.count;
  const u64 texel_off = pose_off + (u64)HOST_MESH_POSE_SIZE * b->poses.count;
  const u64 texel_size = 4ull * b->texels.count;
  const u64 rot_off = texel_off + texel_size;
  const u64 rot_size = 4ull * b->rotations.count;
  const u64 total = rot_off + rot_size;
  // The header holds 32-bit offsets: a larger mesh cannot be described.
  if (total > 0xFFFFFFFFull) return fail("builder: size");

  Writer w;
  w.bytes(HOST_MESH_MAGIC, 8);
  w.u32le(HOST_MESH_VERSION);
  w.u32le(b->textures.count);
  w.u32le(b->materials.count);
  w.u32le(b->triangles.count);
  w.u32le(b->display_lists.count);
  w.u32le(b->limbs.count);
  w.u32le(b->poses.count);
  w.f32(b->model_scale);
  // Eleven words that complete the 84-byte header: 8 magic, 4 version, 24 counts, 4 scale, 44
  // here. Each value is at most total, so the narrowing loses nothing.
  for (u64 off : {tex_off, mat_off, tri_off, dl_off, limb_off, pose_off, texel_off, texel_size,
                  rot_off, rot_size, total})
    w.u32le((u32)off);
  write_records(w, b);
  if (w.failed) {
    free(w.buf);
    return fail("builder: out of memory");
  }
  // Cross-checks the bytes written against the record size constants, so a field added to a record
  // without updating its constant is caught here.
  if (w.size != total) {
    free(w.buf);
    return fail("builder: size");
  }
  *blob = w.buf;
  *size = w.size;
  return 1;
}
