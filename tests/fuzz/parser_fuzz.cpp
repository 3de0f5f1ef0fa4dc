// libFuzzer program for one parser (TWK_FUZZ_TARGET names it). With
// TWK_FUZZ_SEED_DIR set, the start-up writes the built seeds into that folder.
#include <cstdlib>

#include "tests/fuzz/parser_fuzz_targets.h"

namespace {
const ParserFuzzTarget *s_target;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  s_target = twk_parser_fuzz_target(TWK_FUZZ_TARGET);
  if (!s_target) abort();
  const char *seeds = getenv("TWK_FUZZ_SEED_DIR");
  if (seeds && *seeds && !twk_parser_fuzz_write_seeds(TWK_FUZZ_TARGET, seeds)) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
  s_target->one(data, size);
  return 0;
}
