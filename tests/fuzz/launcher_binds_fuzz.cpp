// libFuzzer target for the launcher's binding file readers. With
// TWK_FUZZ_SEED_DIR set, the start-up writes the seed inputs first.
#include <cstdlib>

#include "tests/fuzz/launcher_fuzz_target.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *seeds = getenv("TWK_FUZZ_SEED_DIR");
  if (seeds && *seeds && !twk_launcher_fuzz_write_seeds(seeds)) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
  twk_binds_fuzz_one(data, size);
  return 0;
}
