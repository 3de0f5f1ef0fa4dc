// libFuzzer target for one of the mods runtime's readers, chosen at build
// time (TWK_MODS_FUZZ_KIND). With TWK_FUZZ_SEED_DIR set, the start-up writes
// the reader's seeds into that directory first.
#include <cstdlib>

#include "tests/fuzz/mods_fuzz_target.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *seeds = getenv("TWK_FUZZ_SEED_DIR");
  if (seeds && *seeds && !twk_mods_fuzz_write_seeds(TWK_MODS_FUZZ_KIND, seeds)) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
  twk_mods_fuzz_one(TWK_MODS_FUZZ_KIND, data, size);
  return 0;
}
