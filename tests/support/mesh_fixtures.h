// Meshes built with the mesh builder for tests, the loader's fuzz seeds and
// the rasterizer benchmark.
#pragma once

#include <vector>

#include "base/types.h"
#include "features/host_mesh.h"

HostMeshVertex mesh_vertex(float x, float y, float z, float s = 0, float t = 0,
                           u32 rgba = 0xFFFFFFFFu, i8 nx = 0, i8 ny = 0, i8 nz = -127);

// One untextured material, one display list with one triangle, one limb:
// the 260-byte minimal blob.
std::vector<u8> mesh_minimal_blob();
// A textured, posed skeleton: three limbs (root, a child whose parent comes
// later in the table, a grandchild), a checker texture, several materials,
// display lists "body", "arm", "hand" and "empty", poses "rest" and "wave".
std::vector<u8> mesh_robot_blob();
// A square grid of n x n quads (2 n^2 triangles) in the plane z = 0, one
// display list "grid", one limb; for throughput runs.
std::vector<u8> mesh_grid_blob(int n, u32 flags);
