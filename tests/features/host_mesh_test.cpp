// Mesh builder and loader: round trip, every loader check with its message,
// builder rules, lookups and placement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "features/host_mesh.h"
#include "features/host_mesh_builder.h"
#include "tests/support/mesh_fixtures.h"

namespace {

// Owns a loaded mesh and frees it at the end of the scope, also when an ASSERT leaves the test
// early. Copying one would free the mesh twice, so each mesh gets a single MeshPtr.
struct MeshPtr {
  HostMesh *m;
  explicit MeshPtr(HostMesh *p) : m(p) {}
  ~MeshPtr() { host_mesh_free(m); }
  HostMesh *operator->() const { return m; }
  HostMesh *get() const { return m; }
};

// Stores the bits of a float in little-endian order at a byte offset. Going through memcpy keeps
// NAN and INFINITY intact for the refusal cases.
void wrf(std::vector<u8> &b, size_t off, float f) {
  u32 v;
  memcpy(&v, &f, 4);
  put_le32(b.data() + off, v);
}

// Loads a blob just to learn the verdict: null when it loads, else the loader's message. A result
// of "unset" would mean that the loader failed without giving a reason.
const char *load_message(const std::vector<u8> &blob) {
  const char *msg = "unset";
  HostMesh *m = host_mesh_load(blob.data(), blob.size(), &msg);
  if (m) {
    host_mesh_free(m);
    return nullptr;
  }
  return msg;
}

// Header field offsets.
constexpr size_t H_COUNT = 12;  // + 4 x section (textures, materials, ...)
// Follows the six section counts: 12 + 6 x 4 = 36.
constexpr size_t H_SCALE = 36;
constexpr size_t H_OFF = 40;  // + 4 x section
// Texels and rotations are plain pools, located by an offset and a size in bytes instead of a
// record count.
constexpr size_t H_TEXELS_OFF = 64, H_TEXELS_SIZE = 68, H_ROT_OFF = 72, H_ROT_SIZE = 76;
// The last header field, so the header is 84 bytes long.
constexpr size_t H_TOTAL = 80;
// The order is part of the format: each value indexes both the counts at H_COUNT and the offsets
// at H_OFF. TRI is 2, so its count is at byte 20 and its offset at byte 48.
enum Section { TEX, MAT, TRI, DL, LIMB, POSE };

// Reads the offset stored in the blob, so an edit that changes that field also changes what the
// record helpers below return.
size_t section(const std::vector<u8> &b, Section s) {
  return get_le32(b.data() + H_OFF + 4 * s);
}

TEST(HostMeshBuilder, MinimalBlobIs260Bytes) {
  std::vector<u8> blob = mesh_minimal_blob();
  // Stops the test on a wrong size, because the checks that follow read at fixed offsets.
  ASSERT_EQ(blob.size(), 260u);
  EXPECT_EQ(get_le32(blob.data() + H_TOTAL), 260u);
  EXPECT_EQ(memcmp(blob.data(), "N64MESHB", 8), 0);
  EXPECT_EQ(get_le32(blob.data() + 8), 1u);
  // Sections follow each other without gaps.
  EXPECT_EQ(section(blob, TEX), 84u);
  EXPECT_EQ(section(blob, MAT), 84u);
  EXPECT_EQ(section(blob, TRI), 100u);
  EXPECT_EQ(section(blob, DL), 188u);
  EXPECT_EQ(section(blob, LIMB), 228u);
  EXPECT_EQ(section(blob, POSE), 260u);
  MeshPtr m(host_mesh_load(blob.data(), blob.size(), nullptr));
  ASSERT_NE(m.get(), nullptr);
}

TEST(HostMeshBuilder, RoundTripThroughTheLoader) {
  std::vector<u8> blob = mesh_robot_blob();
  ASSERT_FALSE(blob.empty());
  const char *msg = "unset";
  MeshPtr m(host_mesh_load(blob.data(), blob.size(), &msg));
  ASSERT_NE(m.get(), nullptr) << msg;
  // A successful load resets the message to null, so it replaces even the marker set above.
  EXPECT_EQ(msg, nullptr);
  EXPECT_EQ(m->texture_count, 1u);
  EXPECT_EQ(m->material_count, 3u);
  EXPECT_EQ(m->triangle_count, 6u);
  EXPECT_EQ(m->display_list_count, 4u);
  EXPECT_EQ(m->limb_count, 3u);
  EXPECT_EQ(m->pose_count, 2u);
  EXPECT_FLOAT_EQ(m->model_scale, 16.0f);
  EXPECT_EQ(m->textures[0].width, 8);
  EXPECT_EQ(m->textures[0].wrap_t, 1);
  EXPECT_EQ(m->textures[0].texels[1], 0xFFFF2020u);
  EXPECT_EQ(m->materials[1].flags,
            u32(HOST_MESH_MAT_LIGHT | HOST_MESH_MAT_SHADE | HOST_MESH_MAT_MUL_A));
  EXPECT_EQ(m->materials[1].texture, -1);
  EXPECT_EQ(m->materials[1].colour_a[0], 128);
  EXPECT_EQ(m->materials[2].colour_a[3], 128);
  EXPECT_EQ(m->materials[0].colour_b[3], 255);  // null colour: opaque white
  EXPECT_EQ(host_mesh_find_display_list(m.get(), "arm"), 1);
  // Triangles of all lists lie in one array, and a list is a start and a count in it. The arm
  // starts at 2, after the body's two.
  EXPECT_EQ(m->display_lists[1].first_triangle, 2u);
  EXPECT_EQ(m->display_lists[3].triangle_count, 0u);
  EXPECT_EQ(host_mesh_find_pose(m.get(), "wave"), 1);
  // Rotations are stored as three angles in degrees for each limb, so limb 1 about z is element 1
  // * 3 + 2.
  EXPECT_FLOAT_EQ(m->poses[1].rotations[1 * 3 + 2], -45.0f);
  EXPECT_FLOAT_EQ(m->poses[0].pose_offset[1], 0.25f);
  // The hand (limb 1) names the arm (limb 2) as parent: placed after it.
  const u32 order[3] = {0, 2, 1};
  for (int i = 0; i < 3; i++) EXPECT_EQ(m->limb_order[i], order[i]);
  // Triangle vertices, including the packed normal and colour.
  const HostMeshVertex &v = m->triangles[2].v[0];
  EXPECT_FLOAT_EQ(v.y, -0.2f);
  EXPECT_EQ(v.nz, -127);
  EXPECT_EQ(v.r, 0xFF);
  EXPECT_EQ(v.b, 0x80);
  // Rest bounds: the body (-1..1), the arm from the shoulder (1, 0.5) out to
  // x = 2.5, the hand from the wrist (2.5, 0.5) out to x = 3.
  EXPECT_FLOAT_EQ(m->bounds_min[0], -1);
  EXPECT_FLOAT_EQ(m->bounds_max[0], 3);
  EXPECT_FLOAT_EQ(m->bounds_min[1], -1);
  EXPECT_FLOAT_EQ(m->bounds_max[1], 1);
  EXPECT_FLOAT_EQ(m->bounds_min[2], -0.1f);
  EXPECT_FLOAT_EQ(m->bounds_max[2], 0);
  float lo[3], hi[3];
  // These bounds are in the list's own coordinates, before any limb places it: the arm runs from 0
  // to 1.5 here and from 1 to 2.5 in the mesh bounds above.
  EXPECT_EQ(host_mesh_display_list_bounds(m.get(), 1, lo, hi), 1);
  EXPECT_FLOAT_EQ(lo[0], 0);
  EXPECT_FLOAT_EQ(hi[0], 1.5f);
  EXPECT_EQ(host_mesh_display_list_bounds(m.get(), 3, lo, hi), 0);  // empty list
  // Four lists make 3 the last valid index.
  EXPECT_EQ(host_mesh_display_list_bounds(m.get(), 4, lo, hi), 0);
  EXPECT_EQ(host_mesh_display_list_bounds(nullptr, 0, lo, hi), 0);
  // The caller's buffer is not needed after loading.
  std::fill(blob.begin(), blob.end(), 0xAB);
  EXPECT_EQ(m->textures[0].texels[0], 0xFF20FF20u);
}

TEST(HostMeshLoader, LookupsByName) {
  HostMeshBuilder *b = host_mesh_builder_create();
  int mat = host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  // Longer than the name field, which holds 31 characters and a terminating zero.
  const std::string long_name(40, 'q');
  ASSERT_EQ(host_mesh_builder_begin_display_list(b, long_name.c_str()), 0);
  HostMeshVertex v[3] = {mesh_vertex(0, 0, 0), mesh_vertex(1, 0, 0), mesh_vertex(0, 1, 0)};
  host_mesh_builder_add_triangle(b, u32(mat), v);
  const float z[3] = {0, 0, 0};
  host_mesh_builder_add_limb(b, -1, 0, z, z);
  u8 *blob;
  size_t size;
  ASSERT_EQ(host_mesh_builder_finish(b, &blob, &size, nullptr), 1);
  host_mesh_builder_destroy(b);
  MeshPtr m(host_mesh_load(blob, size, nullptr));
  free(blob);
  ASSERT_NE(m.get(), nullptr);
  EXPECT_EQ(strlen(m->display_lists[0].name), 31u);
  // The stored name is cut, but a name being looked up is not. Only the shortened form matches,
  // and the original 40 characters find nothing.
  EXPECT_EQ(host_mesh_find_display_list(m.get(), long_name.substr(0, 31).c_str()), 0);
  EXPECT_EQ(host_mesh_find_display_list(m.get(), long_name.c_str()), -1);
  EXPECT_EQ(host_mesh_find_display_list(m.get(), nullptr), -1);
  EXPECT_EQ(host_mesh_find_display_list(nullptr, "x"), -1);
  EXPECT_EQ(host_mesh_find_pose(m.get(), "x"), -1);  // no poses at all
}

// Every check of the loader refuses a blob crafted to fail it, with its own
// message; the first failing check decides.
// One blob edit and the loader's answer to it (null: the blob loads).
struct LoaderCase {
  const char *what;
  // Runs on a fresh copy of the robot blob. It may change the size as well as bytes.
  std::function<void(std::vector<u8> &)> edit;
  const char *message;
};

// Where the records of each section start in a blob.
size_t tex_at(std::vector<u8> &b) {
  // The robot has one texture, so no index is needed.
  return section(b, TEX);
}
// 16 bytes: flags, then the texture index at 4, then the two colours.
size_t mat_at(std::vector<u8> &b, int i) {
  return section(b, MAT) + 16 * i;
}
// 88 bytes: the material index, then three vertices of 28 bytes each. In a vertex x is at 0 and t
// at 16, and the packed normal and colour fill bytes 20 to 27.
size_t tri_at(std::vector<u8> &b, int i) {
  return section(b, TRI) + 88 * i;
}
// 40 bytes: the name, then the first triangle at 32 and the count at 36.
size_t dl_at(std::vector<u8> &b, int i) {
  return section(b, DL) + 40 * i;
}
// 32 bytes: parent, display list, translation from 8 and rotation from 20.
size_t limb_at(std::vector<u8> &b, int i) {
  return section(b, LIMB) + 32 * i;
}
// 48 bytes: the name, three offset floats from 32, and the index of the first rotation float at
// 44.
size_t pose_at(std::vector<u8> &b, int i) {
  return section(b, POSE) + 48 * i;
}

// The header's checks: size, magic, version, counts, sections and scale.
std::vector<LoaderCase> header_refusals() {
  // The first failing check decides, so an edit must leave all earlier checks passing. 0x100000
  // triangles is the largest count allowed, and the blob is then refused because 88 bytes for each
  // cannot fit. Offsets 86 and 2 and the texel size 6 are not multiples of four. A rotation size
  // of 0xFFFFFFFC added to the offset in 32 bits would wrap to just below the offset and look as
  // if it fitted.
  return {
      {"83 bytes", [](std::vector<u8> &b) { b.resize(83); },
       "host_mesh: blob missing or implausible size"},
      {"magic", [](std::vector<u8> &b) { b[3] = 'X'; }, "host_mesh: bad magic"},
      {"version", [](std::vector<u8> &b) { put_le32(b.data() + 8, 2); },
       "host_mesh: unsupported version"},
      {"count 1,048,577",
       [](std::vector<u8> &b) { put_le32(b.data() + H_COUNT + 4 * TRI, 0x100001); },
       "host_mesh: count out of range"},
      {"count 1,048,576 passes the count check",
       [](std::vector<u8> &b) { put_le32(b.data() + H_COUNT + 4 * TRI, 0x100000); },
       "host_mesh: section out of bounds"},
      {"total_size", [](std::vector<u8> &b) { put_le32(b.data() + H_TOTAL, u32(b.size() + 4)); },
       "host_mesh: total_size mismatch"},
      {"appended byte", [](std::vector<u8> &b) { b.push_back(0); },
       "host_mesh: total_size mismatch"},
      {"scale 0", [](std::vector<u8> &b) { wrf(b, H_SCALE, 0); }, "host_mesh: bad model_scale"},
      {"scale -1", [](std::vector<u8> &b) { wrf(b, H_SCALE, -1); }, "host_mesh: bad model_scale"},
      {"scale INFINITY", [](std::vector<u8> &b) { wrf(b, H_SCALE, INFINITY); },
       "host_mesh: bad model_scale"},
      {"scale NAN", [](std::vector<u8> &b) { wrf(b, H_SCALE, NAN); }, "host_mesh: bad model_scale"},
      {"materials offset 86", [](std::vector<u8> &b) { put_le32(b.data() + H_OFF + 4 * MAT, 86); },
       "host_mesh: section out of bounds"},
      {"limbs past the end",
       [](std::vector<u8> &b) { put_le32(b.data() + H_OFF + 4 * LIMB, u32(b.size())); },
       "host_mesh: section out of bounds"},
      {"texel size 6", [](std::vector<u8> &b) { put_le32(b.data() + H_TEXELS_SIZE, 6); },
       "host_mesh: section out of bounds"},
      {"texels past the end",
       [](std::vector<u8> &b) { put_le32(b.data() + H_TEXELS_OFF, u32(b.size())); },
       "host_mesh: section out of bounds"},
      {"rotation offset 2", [](std::vector<u8> &b) { put_le32(b.data() + H_ROT_OFF, 2); },
       "host_mesh: section out of bounds"},
      {"rotations wrap", [](std::vector<u8> &b) { put_le32(b.data() + H_ROT_SIZE, 0xFFFFFFFC); },
       "host_mesh: section out of bounds"},
      {"no materials", [](std::vector<u8> &b) { put_le32(b.data() + H_COUNT + 4 * MAT, 0); },
       "host_mesh: empty mesh"},
      {"no limbs", [](std::vector<u8> &b) { put_le32(b.data() + H_COUNT + 4 * LIMB, 0); },
       "host_mesh: empty mesh"},
  };
}

// The records' checks: textures, materials, triangles, display lists, limbs
// and poses.
std::vector<LoaderCase> record_refusals() {
  // Most rows go one step past a limit, and a few with a null message confirm that the limit
  // itself loads. A texture of -1 means none and is fine only for an untextured material, while -2
  // is refused. The first rotation must be a multiple of 3. Two poses of three limbs make 18
  // floats, so a pose starting at 12 has 6 left where it needs 9.
  return {
      {"texture width 0", [](std::vector<u8> &b) { b[tex_at(b)] = 0; },
       "host_mesh: invalid texture record"},
      {"texture height 1025",
       [](std::vector<u8> &b) {
         // The height is a 16-bit little-endian number at byte 2: 1 + 4 x 256 = 1025.
         b[tex_at(b) + 2] = 0x01;
         b[tex_at(b) + 3] = 4;
       },
       "host_mesh: invalid texture record"},
      {"wrap_t 3", [](std::vector<u8> &b) { b[tex_at(b) + 5] = 3; },
       "host_mesh: invalid texture record"},
      {"mask_s 11", [](std::vector<u8> &b) { b[tex_at(b) + 6] = 11; },
       "host_mesh: invalid texture record"},
      {"texels beyond the section",
       [](std::vector<u8> &b) { put_le32(b.data() + tex_at(b) + 8, 1); },
       "host_mesh: invalid texture record"},
      {"material texture 1", [](std::vector<u8> &b) { put_le32(b.data() + mat_at(b, 0) + 4, 1); },
       "host_mesh: invalid material texture"},
      {"material texture -2",
       [](std::vector<u8> &b) { put_le32(b.data() + mat_at(b, 1) + 4, u32(-2)); },
       "host_mesh: invalid material texture"},
      {"textured material without texture",
       [](std::vector<u8> &b) { put_le32(b.data() + mat_at(b, 0) + 4, u32(-1)); },
       "host_mesh: invalid material texture"},
      {"untextured material with texture -1 loads",
       [](std::vector<u8> &b) { put_le32(b.data() + mat_at(b, 1) + 4, u32(-1)); }, nullptr},
      {"triangle material 3", [](std::vector<u8> &b) { put_le32(b.data() + tri_at(b, 5), 3); },
       "host_mesh: triangle material out of range"},
      {"vertex x 1,000,001", [](std::vector<u8> &b) { wrf(b, tri_at(b, 1) + 4, 1000001.0f); },
       "host_mesh: non-finite vertex"},
      {"vertex x 1,000,000 loads", [](std::vector<u8> &b) { wrf(b, tri_at(b, 1) + 4, 1000000.0f); },
       nullptr},
      {"vertex t NAN", [](std::vector<u8> &b) { wrf(b, tri_at(b, 0) + 60 + 16, NAN); },
       "host_mesh: non-finite vertex"},
      {"normal and colour bytes are free",
       [](std::vector<u8> &b) {
         // Skips the 4-byte material index and fills the first vertex's normal and colour. The
         // loader accepts any value in these bytes.
         for (int i = 20; i < 28; i++) b[tri_at(b, 0) + 4 + i] = 0x80;
       },
       nullptr},
      {"display list past the triangles",
       [](std::vector<u8> &b) { put_le32(b.data() + dl_at(b, 2) + 36, 3); },
       "host_mesh: display list range out of bounds"},
      {"display list count wraps",
       [](std::vector<u8> &b) {
         // 1 + 0xFFFFFFFF wraps to 0 in 32 bits, so a plain sum of first and count would seem to
         // be in range.
         put_le32(b.data() + dl_at(b, 0) + 32, 1);
         put_le32(b.data() + dl_at(b, 0) + 36, 0xFFFFFFFF);
       },
       "host_mesh: display list range out of bounds"},
      {"limb is its own parent", [](std::vector<u8> &b) { put_le32(b.data() + limb_at(b, 2), 2); },
       "host_mesh: invalid limb record"},
      {"limb parent 3", [](std::vector<u8> &b) { put_le32(b.data() + limb_at(b, 0), 3); },
       "host_mesh: invalid limb record"},
      {"limb display list 4", [](std::vector<u8> &b) { put_le32(b.data() + limb_at(b, 0) + 4, 4); },
       "host_mesh: invalid limb record"},
      {"limb rotation INFINITY", [](std::vector<u8> &b) { wrf(b, limb_at(b, 1) + 24, INFINITY); },
       "host_mesh: invalid limb record"},
      {"limbs parent each other", [](std::vector<u8> &b) { put_le32(b.data() + limb_at(b, 0), 2); },
       "host_mesh: limb parent cycle"},
      {"pose first rotation 4",
       [](std::vector<u8> &b) { put_le32(b.data() + pose_at(b, 1) + 44, 4); },
       "host_mesh: invalid pose record"},
      {"pose past the rotations",
       [](std::vector<u8> &b) { put_le32(b.data() + pose_at(b, 1) + 44, 12); },
       "host_mesh: invalid pose record"},
      {"pose offset NAN", [](std::vector<u8> &b) { wrf(b, pose_at(b, 0) + 36, NAN); },
       "host_mesh: invalid pose record"},
      {"pose rotation INFINITY",
       [](std::vector<u8> &b) { wrf(b, get_le32(b.data() + H_ROT_OFF) + 4 * 10, INFINITY); },
       "host_mesh: non-finite pose rotation"},
  };
}

TEST(HostMeshLoader, EveryCheckRefusesItsBlob) {
  const std::vector<u8> robot = mesh_robot_blob();
  const std::vector<u8> minimal = mesh_minimal_blob();
  // The unedited blob has to load, or the refusals below would say nothing about the edits.
  ASSERT_EQ(load_message(robot), nullptr);
  std::vector<LoaderCase> cases = header_refusals();
  for (LoaderCase &c : record_refusals()) cases.push_back(std::move(c));
  for (const LoaderCase &c : cases) {
    // A new copy each time, so no edit can affect the next case.
    std::vector<u8> b = robot;
    c.edit(b);
    const char *got = load_message(b);
    if (c.message)
      EXPECT_STREQ(got, c.message) << c.what;
    else
      EXPECT_EQ(got, nullptr) << c.what << ": " << got;
  }
  // A header with every count 0 is an empty mesh.
  std::vector<u8> empty(84, 0);
  memcpy(empty.data(), "N64MESHB", 8);
  // Version, scale and total size are filled in correctly, so that the zero counts are the only
  // thing left to refuse.
  put_le32(empty.data() + 8, 1);
  wrf(empty, H_SCALE, 1);
  put_le32(empty.data() + H_TOTAL, 84);
  EXPECT_STREQ(load_message(empty), "host_mesh: empty mesh");
  const char *msg = "unset";
  // A plausible size with no data is refused just like a bad size.
  EXPECT_EQ(host_mesh_load(nullptr, 260, &msg), nullptr);
  EXPECT_STREQ(msg, "host_mesh: blob missing or implausible size");
  // The size is refused before a byte is read.
  msg = "unset";
  // One byte above 64 MiB, far more than the buffer really holds, so reading up to the claimed end
  // would leave it.
  EXPECT_EQ(host_mesh_load(robot.data(), (64u << 20) + 1, &msg), nullptr);
  EXPECT_STREQ(msg, "host_mesh: blob missing or implausible size");
  // A texture whose texels end exactly at the end of the section loads.
  std::vector<u8> b = robot;
  // 64 texels of four bytes are exactly the 8 x 8 texture, with nothing left over.
  put_le32(b.data() + H_TEXELS_SIZE, 64 * 4);
  EXPECT_EQ(load_message(b), nullptr);
  // Trailing rotation floats that do not make a triple are ignored.
  ASSERT_EQ(load_message(minimal), nullptr);
}

TEST(HostMeshLoader, MeshWithoutVisibleLimbsHasZeroBounds) {
  HostMeshBuilder *b = host_mesh_builder_create();
  int mat = host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "t");
  HostMeshVertex v[3] = {mesh_vertex(5, 5, 5), mesh_vertex(6, 5, 5), mesh_vertex(5, 6, 5)};
  host_mesh_builder_add_triangle(b, u32(mat), v);
  const float z[3] = {0, 0, 0};
  // The only limb shows no list, so although the mesh has a triangle it is not part of the rest
  // picture.
  host_mesh_builder_add_limb(b, -1, -1, z, z);
  u8 *blob;
  size_t size;
  ASSERT_EQ(host_mesh_builder_finish(b, &blob, &size, nullptr), 1);
  host_mesh_builder_destroy(b);
  MeshPtr m(host_mesh_load(blob, size, nullptr));
  free(blob);
  ASSERT_NE(m.get(), nullptr);
  // Zero and not the triangle's own range of 5 to 6, nor the infinities a search for a minimum
  // might start from.
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(m->bounds_min[k], 0);
    EXPECT_EQ(m->bounds_max[k], 0);
  }
}

TEST(HostMeshBuilder, Rules) {
  HostMeshBuilder *b = host_mesh_builder_create();
  u32 texels[64];
  for (int i = 0; i < 64; i++) texels[i] = 0xFF000000u | u32(i);
  EXPECT_EQ(host_mesh_builder_add_texture(b, 8, 8, 0, 0, 0, 0, texels), 0);
  // A repeated texture gets its first index back. The wrap mode is part of the comparison, so
  // equal texels with another wrap make a new texture.
  EXPECT_EQ(host_mesh_builder_add_texture(b, 8, 8, 0, 0, 0, 0, texels), 0);  // same texture
  EXPECT_EQ(host_mesh_builder_add_texture(b, 8, 8, 1, 0, 0, 0, texels), 1);  // other wrap
  EXPECT_EQ(host_mesh_builder_texture_count(b), 2u);
  EXPECT_EQ(host_mesh_builder_add_texture(b, 0, 8, 0, 0, 0, 0, texels), -1);
  EXPECT_EQ(host_mesh_builder_add_texture(b, 1025, 1, 0, 0, 0, 0, texels), -1);
  EXPECT_EQ(host_mesh_builder_add_texture(b, 8, 8, 0, 0, 0, 0, nullptr), -1);
  // Untextured materials ignore the texture argument.
  EXPECT_EQ(host_mesh_builder_add_material(b, HOST_MESH_MAT_SHADE, 3, nullptr, nullptr), 0);
  // The argument is dropped before materials are compared, so 3 and 7 give the same material even
  // though neither texture exists.
  EXPECT_EQ(host_mesh_builder_add_material(b, HOST_MESH_MAT_SHADE, 7, nullptr, nullptr), 0);
  // Only textures 0 and 1 exist at this point. A textured material is checked at once, unlike a
  // limb's parent.
  EXPECT_EQ(host_mesh_builder_add_material(b, HOST_MESH_MAT_TEXTURE, 2, nullptr, nullptr), -1);
  EXPECT_EQ(host_mesh_builder_add_material(b, HOST_MESH_MAT_TEXTURE, 1, nullptr, nullptr), 1);
  const u32 red = host_mesh_rgba(255, 0, 0, 255);
  // Same flags as material 0 but another colour_a, hence a new material.
  EXPECT_EQ(host_mesh_builder_add_material(b, HOST_MESH_MAT_SHADE, -1, &red, nullptr), 2);
  EXPECT_EQ(host_mesh_builder_material_count(b), 3u);
  HostMeshVertex v[3] = {mesh_vertex(0, 0, 0), mesh_vertex(1, 0, 0), mesh_vertex(0, 1, 0)};
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 0, v), 0);  // no display list yet
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, ""), -1);
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, nullptr), -1);
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, "a"), 0);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 0, v), 1);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 3, v), 0);  // no such material
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 0, nullptr), 0);
  // A name that is already taken is refused without closing the list in progress, which the next
  // triangle relies on.
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, "a"), -1);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 1, v), 1);  // still list "a"
  EXPECT_EQ(host_mesh_builder_triangle_count(b), 2u);
  EXPECT_EQ(host_mesh_builder_display_list_count(b), 1u);
  const float z[3] = {0, 0, 0};
  EXPECT_EQ(host_mesh_builder_add_limb(b, -1, 1, z, z), -1);  // no list 1
  EXPECT_EQ(host_mesh_builder_add_limb(b, -1, 0, z, nullptr), -1);
  // Limbs may name a parent that is added later, so the range can be checked only when all limbs
  // are known.
  EXPECT_EQ(host_mesh_builder_add_limb(b, 1, 0, z, z), 0);  // parent checked at finish
  u8 *blob = nullptr;
  size_t size = 0;
  const char *msg = nullptr;
  EXPECT_EQ(host_mesh_builder_finish(b, &blob, &size, &msg), 0);
  EXPECT_STREQ(msg, "builder: limb parent out of range");
  // Adding limb 1 makes limb 0's parent valid, which lets the next finish get as far as the pose
  // check.
  EXPECT_EQ(host_mesh_builder_add_limb(b, 0, -1, z, z), 1);
  const float rot[9] = {};
  EXPECT_EQ(host_mesh_builder_add_pose(b, "p", z, rot, 0), -1);
  EXPECT_EQ(host_mesh_builder_add_pose(b, nullptr, z, rot, 2), -1);
  EXPECT_EQ(host_mesh_builder_add_pose(b, "p", z, rot, 3), 0);
  EXPECT_EQ(host_mesh_builder_add_pose(b, "p", z, rot, 2), -1);
  // Pose "p" has rotations for three limbs while the mesh has two. The limb count may still change
  // after a pose is added, so this too waits for finish.
  EXPECT_EQ(host_mesh_builder_finish(b, &blob, &size, &msg), 0);
  EXPECT_STREQ(msg, "builder: pose limb count mismatch");
  host_mesh_builder_destroy(b);

  // Scale: only positive values are taken.
  b = host_mesh_builder_create();
  host_mesh_builder_set_model_scale(b, 2.5f);
  host_mesh_builder_set_model_scale(b, 0);
  host_mesh_builder_set_model_scale(b, -2);
  // NAN is not greater than 0, so like 0 and -2 it leaves the 2.5 in place.
  host_mesh_builder_set_model_scale(b, NAN);
  // A builder without any content cannot finish. The scale set above survives the failure and is
  // read back from the blob below.
  EXPECT_EQ(host_mesh_builder_finish(b, &blob, &size, &msg), 0);
  EXPECT_STREQ(msg, "builder: empty mesh");
  host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "x");
  host_mesh_builder_add_triangle(b, 0, v);
  host_mesh_builder_add_limb(b, -1, 0, z, z);
  // A failed finish leaves the builder as it was: it finishes once fixed.
  ASSERT_EQ(host_mesh_builder_finish(b, &blob, &size, &msg), 1);
  EXPECT_EQ(msg, nullptr);
  // Puts the scale together from its four little-endian bytes at header offset 36. The top byte is
  // widened first so that the shift by 24 cannot run into the sign bit of an int.
  u32 scale_bits = blob[36] | blob[37] << 8 | blob[38] << 16 | u32(blob[39]) << 24;
  float scale;
  memcpy(&scale, &scale_bits, 4);
  EXPECT_FLOAT_EQ(scale, 2.5f);
  free(blob);
  // The builder is complete at this point, so the missing output pointer alone makes this fail.
  EXPECT_EQ(host_mesh_builder_finish(b, nullptr, &size, &msg), 0);
  EXPECT_STREQ(msg, "builder: bad arguments");
  EXPECT_EQ(host_mesh_builder_finish(nullptr, &blob, &size, nullptr), 0);
  host_mesh_builder_destroy(b);
  // Destroying null does nothing, and counting on null gives 0.
  host_mesh_builder_destroy(nullptr);
  EXPECT_EQ(host_mesh_builder_limb_count(nullptr), 0u);
}

TEST(HostMeshBuilder, MutualParentsFinishButDoNotLoad) {
  HostMeshBuilder *b = host_mesh_builder_create();
  host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "x");
  HostMeshVertex v[3] = {mesh_vertex(0, 0, 0), mesh_vertex(1, 0, 0), mesh_vertex(0, 1, 0)};
  host_mesh_builder_add_triangle(b, 0, v);
  const float z[3] = {0, 0, 0};
  host_mesh_builder_add_limb(b, 1, 0, z, z);
  host_mesh_builder_add_limb(b, 0, -1, z, z);
  u8 *blob;
  size_t size;
  // finish checks only that each parent index exists. 1 and 0 both do, so the loop between them is
  // left to the loader, which must find an order for the limbs.
  ASSERT_EQ(host_mesh_builder_finish(b, &blob, &size, nullptr), 1);
  host_mesh_builder_destroy(b);
  // load_message takes a vector, so the malloc'd blob is copied and then released.
  std::vector<u8> bytes(blob, blob + size);
  free(blob);
  EXPECT_STREQ(load_message(bytes), "host_mesh: limb parent cycle");
}

// Placement: parents (2, -1, 1) give the order 1, 2, 0; a pose's rotation
// turns the children; the limb callback can hide a limb or swap its list.
TEST(HostMeshPlacement, ParentFirstOrderPosesAndCallback) {
  HostMeshBuilder *b = host_mesh_builder_create();
  host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "x");
  HostMeshVertex v[3] = {mesh_vertex(0, 0, 0), mesh_vertex(1, 0, 0), mesh_vertex(0, 1, 0)};
  host_mesh_builder_add_triangle(b, 0, v);
  // Limb 1 is the root at (10, 0), limb 2 hangs from it at (0, 2) and limb 0 from that at (1, 0).
  // At rest the origins simply add up, so limb 0 lies at (11, 2).
  const float t0[3] = {1, 0, 0}, t1[3] = {10, 0, 0}, t2[3] = {0, 2, 0}, z[3] = {0, 0, 0};
  host_mesh_builder_add_limb(b, 2, 0, t0, z);
  host_mesh_builder_add_limb(b, -1, 0, t1, z);
  host_mesh_builder_add_limb(b, 1, -1, t2, z);
  // Three angles per limb, so limb 1 about z is element 1 * 3 + 2 = 5.
  const float turn[9] = {0, 0, 0, 0, 0, 90, 0, 0, 0};  // limb 1 turned 90 degrees about z
  // The pose offset may be null.
  host_mesh_builder_add_pose(b, "turn", nullptr, turn, 3);
  u8 *blob;
  size_t size;
  ASSERT_EQ(host_mesh_builder_finish(b, &blob, &size, nullptr), 1);
  host_mesh_builder_destroy(b);
  MeshPtr m(host_mesh_load(blob, size, nullptr));
  free(blob);
  ASSERT_NE(m.get(), nullptr);
  EXPECT_EQ(m->limb_order[0], 1u);
  EXPECT_EQ(m->limb_order[1], 2u);
  EXPECT_EQ(m->limb_order[2], 0u);

  HostMeshDrawParams p;
  host_mesh_draw_params_init(&p);
  p.mesh = m.get();
  float o[3];
  ASSERT_EQ(host_mesh_limb_origin(&p, 0, o), 1);
  EXPECT_FLOAT_EQ(o[0], 11);
  EXPECT_FLOAT_EQ(o[1], 2);
  p.pose = 0;
  ASSERT_EQ(host_mesh_limb_origin(&p, 0, o), 1);
  // Turned: limb 2's (0, 2) becomes (-2, 0), limb 0's (1, 0) becomes (0, 1).
  EXPECT_NEAR(o[0], 10 - 2 + 0, 1e-5);
  EXPECT_NEAR(o[1], 1, 1e-5);
  // Limbs are 0 to 2. An index out of range and null parameters both give 0.
  EXPECT_EQ(host_mesh_limb_origin(&p, 3, o), 0);
  EXPECT_EQ(host_mesh_limb_origin(nullptr, 0, o), 0);

  HostMeshPlacedLimb placed[3];
  float root[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  // Called for each limb with its list and its translation, which may be changed in place. Adding
  // 100 to each x shows that a change carries on to the children.
  auto cb = [](void *, int limb, i32 *dl, float *t, float *) -> int {
    if (limb == 2) *dl = 0;  // show a list on the limb that had none
    if (limb == 1) *dl = 9;  // out of range: hidden
    t[0] += 100;
    return 1;
  };
  // Pose -1 is the rest pose, and the root matrix is the identity.
  host_mesh::place_limbs(m.get(), -1, root, cb, nullptr, placed);
  // An invalid list hides the limb itself but not its place in the skeleton: limb 0 below still
  // includes limb 1's translation.
  EXPECT_EQ(placed[1].visible, 0);
  EXPECT_EQ(placed[1].display_list, -1);
  EXPECT_EQ(placed[2].visible, 1);
  EXPECT_FLOAT_EQ(placed[0].world[3], 311);  // (10 + 100) + (0 + 100) + (1 + 100)
  // The loaded record is unchanged by the callback.
  EXPECT_FLOAT_EQ(m->limbs[0].translation[0], 1);

  // A quarter turn about z, (x, y) to (-y, x), followed by a move of (5, 6, 7).
  float a[12] = {0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 7};
  float c[12];
  memcpy(c, a, sizeof a);
  // The result overwrites the left operand, so the function must not store an element it still has
  // to read. Two quarter turns make a half turn, which is why c[0] becomes -1.
  host_mesh::mat_mul(c, c, a);  // in place
  EXPECT_FLOAT_EQ(c[0], -1);
  EXPECT_FLOAT_EQ(c[3], -1);  // a x (5, 6, 7) + (5, 6, 7) = (-6 + 5, 5 + 6, 14)
  EXPECT_FLOAT_EQ(c[7], 11);
  EXPECT_FLOAT_EQ(c[11], 14);
}

}  // namespace
