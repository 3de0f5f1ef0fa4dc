// Frame blending: each presented picture becomes the per-byte average of
// itself and the picture before it, which smooths objects that games show on
// alternate frames. Works in place on ARGB8888 pictures with a row pitch.
#pragma once

#include "base/types.h"

struct VezodoFrameBlend {
  u32 *held;     // previous picture, rows packed
  u64 capacity;  // pixels held can take
  i32 width;
  i32 height;
  i32 has_frame;
};

VezodoFrameBlend *vezodo_frame_blend_create();
void vezodo_frame_blend_destroy(VezodoFrameBlend *blend);
// The next apply only stores its picture.
void vezodo_frame_blend_reset(VezodoFrameBlend *blend);
// Blends in place and holds the unblended picture; 1 when blended.
int vezodo_frame_blend_apply(VezodoFrameBlend *blend, u32 *pixels, i32 width, i32 height,
                             i64 pitch);
// Blends against the held picture without replacing it (the same frame
// presented again); 1 when blended.
int vezodo_frame_blend_apply_holding(VezodoFrameBlend *blend, u32 *pixels, i32 width, i32 height,
                                     i64 pitch);
// Per-byte average of two pixels, truncating, no carry between bytes.
inline u32 vezodo_frame_blend_pixel(u32 a, u32 b) {
  return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu);
}
