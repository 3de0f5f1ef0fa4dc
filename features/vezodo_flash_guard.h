// Flash guard: a photosensitivity limiter for presented pictures. It tracks
// the mean colour of each picture, detects strong changes and rapid reversals
// between brightening and darkening, and eases a picture that would jump too
// far from the one shown before. Works in place on ARGB8888 pictures.
#pragma once

#include "base/types.h"

struct VezodoFlashGuard {
  u32 *held;  // last output picture, rows packed
  u64 capacity;
  i32 width, height;
  i32 has_frame;
  i32 limit;  // largest allowed change of a mean channel per picture; 0 disables
  i32 out_b, out_g, out_r;
  i32 in_b, in_g, in_r;
  i32 consecutive;
  i32 last_dir;
  i32 cooldown;
  u64 frames;
  u64 limited;
  u64 flashes;
  u32 max_delta;
};

struct VezodoFlashGuardStats {
  u64 frames;
  u64 limited;
  u64 flashes;
  u32 max_delta;
  u32 in_flash_window;
};
static_assert(sizeof(VezodoFlashGuardStats) == 32);

VezodoFlashGuard *vezodo_flash_guard_create();
void vezodo_flash_guard_destroy(VezodoFlashGuard *g);
void vezodo_flash_guard_set_limit(VezodoFlashGuard *g, i32 limit);
i32 vezodo_flash_guard_get_limit(const VezodoFlashGuard *g);
void vezodo_flash_guard_reset(VezodoFlashGuard *g);
// 1 when the picture was changed.
int vezodo_flash_guard_apply(VezodoFlashGuard *g, u32 *pixels, i32 width, i32 height, i64 pitch);
void vezodo_flash_guard_get_stats(const VezodoFlashGuard *g, VezodoFlashGuardStats *out);
