// libFuzzer program for the cover-art decoder (picture_fuzz) or the thumbnail
// reader (thumbnail_fuzz), as TWK_PICTURE_FUZZ_THUMBNAIL says. With
// TWK_FUZZ_SEED_DIR set, the thumbnail program writes its seeds first.
#include <cstdlib>

#include "tests/fuzz/picture_fuzz_target.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *seeds = getenv("TWK_FUZZ_SEED_DIR");
  if (TWK_PICTURE_FUZZ_THUMBNAIL && seeds && *seeds && !twk_thumbnail_fuzz_write_seeds(seeds))
    abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
  if (TWK_PICTURE_FUZZ_THUMBNAIL)
    twk_thumbnail_fuzz_one(data, size);
  else
    twk_picture_fuzz_one(data, size);
  return 0;
}
