// Guarded byte patches: a run of host bytes is replaced only while the bytes
// found there are the expected ones, and can be put back, suspended and
// resumed as a group. Every operation returns a status and stores it in the
// record; an invalid record (null, no target, length outside 1-256) is left
// untouched and answered with GUARDED_PATCH_INVALID.
#pragma once

#include "base/types.h"

constexpr u32 GUARDED_PATCH_MAX_LEN = 256;
constexpr u32 GUARDED_PATCH_REGISTRY_CAP = 64;

enum GuardedPatchStatus : u32 {
  GUARDED_PATCH_OK = 0,
  GUARDED_PATCH_ALREADY_APPLIED = 1,
  GUARDED_PATCH_NOT_APPLIED = 2,
  GUARDED_PATCH_EXPECTED_MISMATCH = 3,
  GUARDED_PATCH_PATCH_MISMATCH = 4,
  GUARDED_PATCH_INVALID = 5,
  GUARDED_PATCH_REGISTRY_FULL = 6,
};

// Caller-owned.
struct GuardedPatch {
  const char *name;
  u8 *target;
  u64 len;
  u8 expected[GUARDED_PATCH_MAX_LEN];
  u8 patched[GUARDED_PATCH_MAX_LEN];
  u32 applied;    // the patch is in place (or suspended)
  u32 suspended;  // applied, but the expected bytes are back in the target for now
  u32 apply_count;
  u32 mismatch_count;
  u32 status;  // result of the last operation
};

// name may be null ("guarded_patch"); the name is kept as a pointer.
u32 guarded_patch_init(GuardedPatch *patch, const char *name, void *target, u64 len,
                       const void *expected, const void *patched);
u32 guarded_patch_apply(GuardedPatch *patch);
u32 guarded_patch_revert(GuardedPatch *patch);
u32 guarded_patch_verify(GuardedPatch *patch);

// Registry of up to 64 patches with one suspension depth.
u32 guarded_patch_register(GuardedPatch *patch);
// Removes a registered patch (the last one takes its slot); GUARDED_PATCH_INVALID
// when the patch is not registered.
u32 guarded_patch_unregister(GuardedPatch *patch);
// Group operations return 0, or the first non-zero status a patch got.
u32 guarded_patch_suspend_all();
u32 guarded_patch_resume_all();
u32 guarded_patch_revert_all();
u32 guarded_patch_registered_count();
GuardedPatch *guarded_patch_registered_at(u32 index);
u32 guarded_patch_suspension_depth();
const char *guarded_patch_status_name(u32 status);
