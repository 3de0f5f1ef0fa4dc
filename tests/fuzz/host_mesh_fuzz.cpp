// libFuzzer target for the mesh loader (and the rasterizer on what loads).
// With TWK_FUZZ_SEED_DIR set, the start-up writes the seed blobs into that
// directory first.
#include <cstdlib>

#include "tests/fuzz/host_mesh_fuzz_target.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *seeds = getenv("TWK_FUZZ_SEED_DIR");
  if (seeds && *seeds && !twk_mesh_fuzz_write_seeds(seeds)) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
  twk_mesh_fuzz_one(data, size);
  return 0;
}
