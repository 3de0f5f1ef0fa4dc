/*
 * Lets callers that take no result run an entry function; a leftover skip count cannot be passed
 * on, so it aborts.
 */
#include "game/gen_runtime.h"

#include <cstdio>
#include <cstdlib>

namespace gen {

void void_alias(CpuState *cpu, CpuEntryFn variant, bool variant_matches, u32 addr,
                const char *alias_name) {
  int r = variant_matches ? variant(cpu) : interp_tier_dispatch(cpu, addr);
  if (r == 0) return;
  fprintf(stderr, "[recomp] non-local-return SKIP_%d leaked past void alias %s\n", r, alias_name);
  abort();
}

}  // namespace gen
