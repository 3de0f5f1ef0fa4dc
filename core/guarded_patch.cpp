/*
 * Swaps short byte ranges in memory between an expected and a replacement content, comparing the
 * target with the content it should hold before each swap. A patch is initialised, then applied or
 * reverted on its own; registering it also puts it under the bulk suspend, resume and revert
 * calls. Two flags carry the state: applied with suspended clear means the replacement is in
 * place, and both set means the expected bytes are back until a resume.
 */
#include "core/guarded_patch.h"

#include <cstring>

namespace {

// Holds the callers' own pointers, so a patch has to stay alive until it is unregistered. The
// first s_registered slots are in use, without gaps.
GuardedPatch *s_registry[GUARDED_PATCH_REGISTRY_CAP];
u32 s_registered;
u32 s_suspension_depth;

// The length bound keeps the compares and copies inside the patch's two byte arrays.
bool valid(const GuardedPatch *p) {
  return p && p->target && p->len >= 1 && p->len <= GUARDED_PATCH_MAX_LEN;
}

bool target_holds(const GuardedPatch *p, const u8 *bytes) {
  return memcmp(p->target, bytes, p->len) == 0;
}

u32 finish(GuardedPatch *p, u32 status) {
  p->status = status;
  return status;
}

// Puts the expected bytes back over an applied patch: 0, or 4 (counted) when
// the target no longer held the replacement.
u32 restore_expected(GuardedPatch *p) {
  u32 status = GUARDED_PATCH_OK;
  if (!target_holds(p, p->patched)) {
    p->mismatch_count++;
    status = GUARDED_PATCH_PATCH_MISMATCH;
  }
  // Written even after a mismatch, so whatever replaced the patched bytes is overwritten and the
  // status is the only trace of it.
  memcpy(p->target, p->expected, p->len);
  return status;
}

int registry_index(const GuardedPatch *p) {
  for (u32 i = 0; i < s_registered; i++)
    if (s_registry[i] == p) return (int)i;
  return -1;
}

}  // namespace

u32 guarded_patch_init(GuardedPatch *patch, const char *name, void *target, u64 len,
                       const void *expected, const void *patched) {
  if (!patch) return GUARDED_PATCH_INVALID;
  // Also clears applied, so a patch still in place should be reverted before it is initialised
  // again. When the arguments are refused, the zeroed target and length make valid() reject the
  // patch in later calls.
  memset(patch, 0, sizeof *patch);
  if (len < 1 || len > GUARDED_PATCH_MAX_LEN || !target || !expected || !patched)
    return finish(patch, GUARDED_PATCH_INVALID);
  patch->name = name ? name : "guarded_patch";
  patch->target = static_cast<u8 *>(target);
  patch->len = len;
  memcpy(patch->expected, expected, len);
  memcpy(patch->patched, patched, len);
  return finish(patch, GUARDED_PATCH_OK);
}

u32 guarded_patch_apply(GuardedPatch *patch) {
  if (!valid(patch)) return GUARDED_PATCH_INVALID;
  // A suspended patch passes this test and goes back in at once; with suspended then cleared, the
  // closing resume skips it.
  if (patch->applied && !patch->suspended) return finish(patch, GUARDED_PATCH_ALREADY_APPLIED);
  if (!target_holds(patch, patch->expected)) {
    patch->mismatch_count++;
    return finish(patch, GUARDED_PATCH_EXPECTED_MISMATCH);
  }
  memcpy(patch->target, patch->patched, patch->len);
  patch->apply_count++;
  patch->applied = 1;
  patch->suspended = 0;
  return finish(patch, GUARDED_PATCH_OK);
}

u32 guarded_patch_revert(GuardedPatch *patch) {
  if (!valid(patch)) return GUARDED_PATCH_INVALID;
  // A suspended patch is refused here but keeps its applied flag, so the closing resume still puts
  // it back.
  if (!patch->applied || patch->suspended) return finish(patch, GUARDED_PATCH_NOT_APPLIED);
  u32 status = restore_expected(patch);
  patch->applied = 0;
  patch->suspended = 0;
  return finish(patch, status);
}

u32 guarded_patch_verify(GuardedPatch *patch) {
  if (!valid(patch)) return GUARDED_PATCH_INVALID;
  const bool in_place = patch->applied && !patch->suspended;
  if (target_holds(patch, in_place ? patch->patched : patch->expected))
    return finish(patch, GUARDED_PATCH_OK);
  patch->mismatch_count++;
  return finish(patch, in_place ? GUARDED_PATCH_PATCH_MISMATCH : GUARDED_PATCH_EXPECTED_MISMATCH);
}

u32 guarded_patch_register(GuardedPatch *patch) {
  if (!valid(patch)) return GUARDED_PATCH_INVALID;
  // Checked before the capacity, so registering a patch twice succeeds even when the registry is
  // full and adds no second entry.
  if (registry_index(patch) >= 0) return finish(patch, GUARDED_PATCH_OK);
  if (s_registered >= GUARDED_PATCH_REGISTRY_CAP) return finish(patch, GUARDED_PATCH_REGISTRY_FULL);
  s_registry[s_registered++] = patch;
  return finish(patch, GUARDED_PATCH_OK);
}

u32 guarded_patch_unregister(GuardedPatch *patch) {
  int i = registry_index(patch);
  if (i < 0) return GUARDED_PATCH_INVALID;
  // The last entry fills the gap, which changes the order: removing index 0 of three moves index 2
  // to 0. Indexes taken earlier for guarded_patch_registered_at may then name another patch. The
  // target bytes and the patch's flags are not touched.
  s_registry[i] = s_registry[--s_registered];
  s_registry[s_registered] = nullptr;
  return GUARDED_PATCH_OK;
}

u32 guarded_patch_suspend_all() {
  // Only the outermost call takes patches out; two suspends need two resumes before they return.
  if (s_suspension_depth++ > 0) return GUARDED_PATCH_OK;
  u32 first = GUARDED_PATCH_OK;
  for (u32 i = 0; i < s_registered; i++) {
    GuardedPatch *p = s_registry[i];
    if (!valid(p) || !p->applied || p->suspended) continue;
    u32 status = restore_expected(p);
    p->suspended = 1;
    finish(p, status);
    // Keeps the first failure while the loop goes on to the remaining patches.
    if (!first) first = status;
  }
  return first;
}

u32 guarded_patch_resume_all() {
  // An extra resume is ignored; decrementing the unsigned depth from 0 would wrap to its maximum.
  if (s_suspension_depth == 0) return GUARDED_PATCH_OK;
  if (--s_suspension_depth > 0) return GUARDED_PATCH_OK;
  u32 first = GUARDED_PATCH_OK;
  for (u32 i = 0; i < s_registered; i++) {
    GuardedPatch *p = s_registry[i];
    if (!valid(p) || !p->applied || !p->suspended) continue;
    if (target_holds(p, p->expected)) {
      memcpy(p->target, p->patched, p->len);
      p->suspended = 0;
      finish(p, GUARDED_PATCH_OK);
    } else {
      // Something rewrote the bytes while the patch was out: it is not put
      // back over them.
      p->mismatch_count++;
      // Dropping applied means later resumes leave this patch alone until guarded_patch_apply
      // succeeds again.
      p->applied = 0;
      p->suspended = 0;
      finish(p, GUARDED_PATCH_EXPECTED_MISMATCH);
      if (!first) first = GUARDED_PATCH_EXPECTED_MISMATCH;
    }
  }
  return first;
}

u32 guarded_patch_revert_all() {
  u32 first = GUARDED_PATCH_OK;
  for (u32 i = 0; i < s_registered; i++) {
    GuardedPatch *p = s_registry[i];
    if (!valid(p) || !p->applied || p->suspended) continue;
    u32 status = restore_expected(p);
    finish(p, status);
    if (!first) first = status;
  }
  // Suspended patches were skipped above because their expected bytes went back at suspension, so
  // clearing the flags is enough. With the depth reset as well, resumes still owed by callers do
  // nothing.
  for (u32 i = 0; i < s_registered; i++) {
    s_registry[i]->applied = 0;
    s_registry[i]->suspended = 0;
  }
  s_suspension_depth = 0;
  return first;
}

u32 guarded_patch_registered_count() {
  return s_registered;
}

GuardedPatch *guarded_patch_registered_at(u32 index) {
  return index < s_registered ? s_registry[index] : nullptr;
}

u32 guarded_patch_suspension_depth() {
  return s_suspension_depth;
}

const char *guarded_patch_status_name(u32 status) {
  switch (status) {
    case GUARDED_PATCH_OK:
      return "ok";
    case GUARDED_PATCH_ALREADY_APPLIED:
      return "already-applied";
    case GUARDED_PATCH_NOT_APPLIED:
      return "not-applied";
    case GUARDED_PATCH_EXPECTED_MISMATCH:
      return "expected-mismatch";
    case GUARDED_PATCH_PATCH_MISMATCH:
      return "patch-mismatch";
    case GUARDED_PATCH_INVALID:
      return "invalid";
    case GUARDED_PATCH_REGISTRY_FULL:
      return "registry-full";
    default:
      return "unknown";
  }
}
