// The mesh loader's fuzz entry, shared by the libFuzzer target and the
// regression test that replays its seeds.
#pragma once

#include <cstddef>
#include <string>

#include "base/types.h"

// Loads one blob; a mesh that loads is also looked up, placed and drawn
// (every pose, supersampled) into a small picture. 1 when it loaded.
int twk_mesh_fuzz_one(const u8 *data, size_t size);
// Writes the seed blobs (builder output) into a directory as seed-N.mesh.
bool twk_mesh_fuzz_write_seeds(const std::string &dir);
// Number of seeds twk_mesh_fuzz_write_seeds writes.
int twk_mesh_fuzz_seed_count();
