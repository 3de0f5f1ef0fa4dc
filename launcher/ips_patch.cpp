/*
 * Passes patches to the appliers of base/rom_patch.h and turns their status into the 1 or 0 that
 * callers get. The plain entries call the bounded ones with kPatchMaxTarget, and rom_patch_apply
 * picks BPS or IPS by the patch's first bytes. Both ways end in handed_over, which alone writes
 * the outputs.
 */
#include "launcher/ips_patch.h"

#include <cstring>

#include "base/rom_patch.h"

namespace {

// The launcher takes an IPS patch that stops without its end marker.
constexpr IpsRules kLauncherIps{.strict = false};

// The buffer passes to the caller only on kOk; on failure out and out_len keep what they held.
int handed_over(PatchStatus status, const PatchOutput &result, u8 **out, size_t *out_len) {
  if (status != PatchStatus::kOk) return 0;
  *out = result.data;
  *out_len = result.size;
  return 1;
}

}  // namespace

int ips_detect_format(const u8 *data, size_t len) {
  // BPS is known by four bytes, the two IPS forms by five, so a patch cut to "PATC" is
  // PATCH_UNKNOWN.
  if (!data || len < 4) return PATCH_UNKNOWN;
  if (len >= 5 && !memcmp(data, "PATCH", 5)) return PATCH_IPS;
  if (len >= 5 && !memcmp(data, "IPS32", 5)) return PATCH_IPS32;
  if (!memcmp(data, "BPS1", 4)) return PATCH_BPS;
  return PATCH_UNKNOWN;
}

int ips_apply_bounded(const u8 *src, size_t src_len, const u8 *patch, size_t patch_len, u8 **out,
                      size_t *out_len, u64 max_target) {
  if (!out || !out_len) return 0;
  PatchOutput result;
  PatchStatus status =
      patch_apply_ips(src, src_len, patch, patch_len, size_t(max_target), kLauncherIps, &result);
  return handed_over(status, result, out, out_len);
}

int bps_apply_bounded(const u8 *src, size_t src_len, const u8 *patch, size_t patch_len, u8 **out,
                      size_t *out_len, u64 max_target) {
  if (!out || !out_len) return 0;
  PatchOutput result;
  PatchStatus status = patch_apply_bps(src, src_len, patch, patch_len, size_t(max_target), &result);
  return handed_over(status, result, out, out_len);
}

int ips_apply(const u8 *src, size_t src_len, const u8 *patch, size_t patch_len, u8 **out,
              size_t *out_len) {
  return ips_apply_bounded(src, src_len, patch, patch_len, out, out_len, kPatchMaxTarget);
}

int bps_apply(const u8 *src, size_t src_len, const u8 *patch, size_t patch_len, u8 **out,
              size_t *out_len) {
  return bps_apply_bounded(src, src_len, patch, patch_len, out, out_len, kPatchMaxTarget);
}

int rom_patch_apply(const u8 *src, size_t src_len, const u8 *patch, size_t patch_len, u8 **out,
                    size_t *out_len) {
  // Whatever does not begin with BPS1, a null or short patch included, goes to the IPS applier,
  // whose status decides.
  if (patch && patch_len >= 4 && !memcmp(patch, "BPS1", 4))
    return bps_apply(src, src_len, patch, patch_len, out, out_len);
  return ips_apply(src, src_len, patch, patch_len, out, out_len);
}
