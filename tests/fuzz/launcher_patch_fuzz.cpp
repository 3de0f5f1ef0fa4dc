// libFuzzer target for the launcher's IPS, IPS32 and BPS readers.
#include <cstdlib>

#include "tests/fuzz/launcher_fuzz_target.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *seeds = getenv("TWK_FUZZ_SEED_DIR");
  if (seeds && *seeds && !twk_launcher_fuzz_write_seeds(seeds)) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
  twk_patch_fuzz_one(data, size);
  return 0;
}
