// libFuzzer target for the snapshot loader. With TWK_FUZZ_SEED_DIR set, the
// start-up writes the seed snapshots into that directory first.
#include <cstdlib>

#include "tests/fuzz/snapshot_fuzz_target.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *seeds = getenv("TWK_FUZZ_SEED_DIR");
  if (seeds && *seeds && !twk_snapshot_fuzz_write_seeds(seeds)) abort();
  twk_snapshot_fuzz_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
  twk_snapshot_fuzz_one(data, size);
  return 0;
}
