// Mesh rasterizer throughput: a grid mesh drawn into a 320 x 240 picture in
// perspective, per material and supersampling, printing triangles and pixels
// per second; plus the loader's megabytes per second. Times are the process's
// CPU time, so that a busy machine does not skew them.
#include <cstdio>
#include <ctime>
#include <vector>

#include "features/host_mesh.h"
#include "tests/support/mesh_fixtures.h"

namespace {

void project(void *, float x, float y, float z, float *sx, float *sy) {
  *sx = 160 + 200 * x / z;
  *sy = 120 + 200 * y / z;
}

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

struct Config {
  const char *name;
  u32 flags;
  int supersample;
};

}  // namespace

int main() {
  const int grid = 32;  // 2,048 triangles
  const Config configs[] = {
      {"flat", 0, 1},
      {"shaded", HOST_MESH_MAT_SHADE, 1},
      {"textured nearest", HOST_MESH_MAT_TEXTURE, 1},
      {"textured bilinear", HOST_MESH_MAT_TEXTURE | HOST_MESH_MAT_BILINEAR, 1},
      {"textured bilinear, 2x2 samples", HOST_MESH_MAT_TEXTURE | HOST_MESH_MAT_BILINEAR, 2},
      {"textured bilinear, 4x4 samples", HOST_MESH_MAT_TEXTURE | HOST_MESH_MAT_BILINEAR, 4},
      {"blended, lit", HOST_MESH_MAT_BLEND | HOST_MESH_MAT_LIGHT | HOST_MESH_MAT_SHADE, 2},
  };
  std::vector<u32> pixels(320 * 240);
  printf("mesh rasterizer: %d x %d grid (%d triangles) into 320 x 240, tilted 40 degrees\n", grid,
         grid, 2 * grid * grid);
  for (const Config &c : configs) {
    std::vector<u8> blob = mesh_grid_blob(grid, c.flags);
    HostMesh *m = host_mesh_load(blob.data(), blob.size(), nullptr);
    if (!m) return 1;
    HostMeshDrawParams p;
    host_mesh_draw_params_init(&p);
    HostMeshDrawStats st;
    p.mesh = m;
    // Rotated about x by 40 degrees, 2.5 units in front.
    const float rot[9] = {1, 0, 0, 0, 0.766f, -0.643f, 0, 0.643f, 0.766f};
    const float t[3] = {0, 0, 2.5f};
    host_mesh_matrix_compose(p.root, rot, 1.0f, t);
    p.project = project;
    p.pixels = pixels.data();
    p.pitch = 320 * 4;
    p.width = 320;
    p.height = 240;
    p.supersample = c.supersample;
    p.diffuse = 0.7f;
    p.ambient = 0.3f;
    p.stats = &st;
    u64 triangles = 0, written = 0;
    int draws = 0;
    const double start = cpu_seconds();
    double seconds = 0;
    do {
      for (int i = 0; i < 4; i++) {
        std::fill(pixels.begin(), pixels.end(), 0xFF000000u);
        written += (u64)host_mesh_draw(&p);
        triangles += (u64)st.triangles_rasterized;
      }
      draws += 4;
      seconds = cpu_seconds() - start;
    } while (seconds < 1.0);
    printf("  %-32s %10.0f triangles/s  %8.2f Mpixels/s  %7.1f draws/s\n", c.name,
           triangles / seconds, written / seconds / 1e6, draws / seconds);
    host_mesh_free(m);
  }
  // Loader throughput on a larger blob.
  std::vector<u8> big = mesh_grid_blob(128, HOST_MESH_MAT_TEXTURE);
  int loads = 0;
  const double start = cpu_seconds();
  double seconds = 0;
  do {
    HostMesh *m = host_mesh_load(big.data(), big.size(), nullptr);
    if (!m) return 1;
    host_mesh_free(m);
    loads++;
    seconds = cpu_seconds() - start;
  } while (seconds < 1.0);
  printf("mesh loader: %zu-byte blob (%d triangles), %.1f MB/s\n", big.size(), 2 * 128 * 128,
         loads * (double)big.size() / seconds / 1e6);
  return 0;
}
