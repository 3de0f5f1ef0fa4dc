/*
 * Drives one byte blob through the mesh API: load, lookups by name, bounds, several draws, a limb
 * query and free. A blob the loader rejects stops at the first step with 0. All draws share one
 * parameter block, changed step by step, so later draws inherit earlier settings. The seed
 * functions supply valid blobs to start from.
 */
#include "tests/fuzz/host_mesh_fuzz_target.h"

#include <cstdio>
#include <vector>

#include "features/host_mesh.h"
#include "tests/support/mesh_fixtures.h"

namespace {

void project(void *, float x, float y, float z, float *sx, float *sy) {
  *sx = 16 + 24 * x / z;
  *sy = 16 + 24 * y / z;
}

int show_every_other(void *, int limb, i32 *, float *, float *) {
  return limb & 1;
}

std::vector<std::vector<u8>> seeds() {
  return {mesh_minimal_blob(), mesh_robot_blob(),
          mesh_grid_blob(3, HOST_MESH_MAT_TEXTURE | HOST_MESH_MAT_BILINEAR | HOST_MESH_MAT_BLEND)};
}

}  // namespace

int twk_mesh_fuzz_one(const u8 *data, size_t size) {
  HostMesh *m = host_mesh_load(data, size, nullptr);
  if (!m) return 0;
  host_mesh_find_display_list(m, "body");
  host_mesh_find_pose(m, "wave");
  float lo[3], hi[3];
  for (u32 i = 0; i < m->display_list_count && i < 4; i++)
    host_mesh_display_list_bounds(m, (int)i, lo, hi);
  static u32 pixels[32 * 32];
  HostMeshDrawParams p;
  host_mesh_draw_params_init(&p);
  HostMeshDrawStats stats;
  p.mesh = m;
  // Element 11 is the z translation, as in the instance matrix below; project divides by z, so
  // this moves the mesh off z = 0.
  p.root[11] = 5;
  p.project = project;
  p.pixels = pixels;
  p.pitch = 32 * 4;
  p.width = p.height = 32;
  p.supersample = 2;
  p.diffuse = 0.5f;
  p.stats = &stats;
  const u32 poses = m->pose_count < 3 ? m->pose_count : 3;
  // Pose -1 is drawn even when the mesh has no poses. The cast keeps the comparison signed:
  // against a u32, -1 would wrap and skip the loop.
  for (int pose = -1; pose < (int)poses; pose++) {
    p.pose = pose;
    p.limb_fn = pose == 0 ? show_every_other : nullptr;
    host_mesh_draw(&p);
  }
  HostMeshInstance inst = {0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 3}, 0.5f};
  p.instances = &inst;
  p.instance_count = 1;
  p.zero_is_empty = 1;
  host_mesh_draw(&p);
  float origin[3];
  host_mesh_limb_origin(&p, 0, origin);
  host_mesh_free(m);
  return 1;
}

int twk_mesh_fuzz_seed_count() {
  return (int)seeds().size();
}

bool twk_mesh_fuzz_write_seeds(const std::string &dir) {
  int n = 0;
  for (const std::vector<u8> &s : seeds()) {
    if (s.empty()) return false;
    const std::string path = dir + "/seed-" + std::to_string(n++) + ".mesh";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(s.data(), 1, s.size(), f) == s.size();
    // fclose runs first, so a short write still closes the file.
    if (fclose(f) != 0 || !ok) return false;
  }
  return true;
}
