// The launcher's entries to the IPS, IPS32 and BPS appliers of
// base/rom_patch.h: 1 on success, 0 on any failure. No state; every result is
// a fresh heap buffer (release with free()) owned by the caller, and a
// failure never leaves partial output. An IPS patch may stop without its end
// marker.
#pragma once

#include "base/types.h"

enum : int { PATCH_UNKNOWN = 0, PATCH_IPS = 1, PATCH_IPS32 = 2, PATCH_BPS = 3 };

// The largest patched image the appliers build; a patch that asks for more is
// refused before anything that size is allocated.
constexpr u64 kPatchMaxTarget = 512ull << 20;

int ips_detect_format(const u8 *data, size_t len);
int ips_apply(const u8 *src, size_t src_len, const u8 *patch, size_t patch_len, u8 **out,
              size_t *out_len);
int bps_apply(const u8 *src, size_t src_len, const u8 *patch, size_t patch_len, u8 **out,
              size_t *out_len);
int rom_patch_apply(const u8 *src, size_t src_len, const u8 *patch, size_t patch_len, u8 **out,
                    size_t *out_len);
// The same with a lower bound on the output, for tests and fuzzing.
int ips_apply_bounded(const u8 *src, size_t src_len, const u8 *patch, size_t patch_len, u8 **out,
                      size_t *out_len, u64 max_target);
int bps_apply_bounded(const u8 *src, size_t src_len, const u8 *patch, size_t patch_len, u8 **out,
                      size_t *out_len, u64 max_target);
