// Stands in for the state dump sets until they are built (a diagnostics
// issue): nothing is written and the caller hears so.
#include "features/state_dump.h"

int snes_state_dump(const char *, const char *, const u32 *, i64, i32, i32, u32) {
  return 1;
}
