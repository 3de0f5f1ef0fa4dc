/*
 * Averages each picture with the one before it, keeping the unblended input in a packed buffer
 * that the blend object owns. The first picture after creation, a reset or a size change is only
 * stored, so blending starts with the second. The holding variant reads that buffer without
 * filling it, so it depends on an earlier plain apply.
 */
#include "features/vezodo_frame_blend.h"

#include <cstdlib>
#include <cstring>

namespace {

bool args_ok(const VezodoFrameBlend *b, const u32 *px, i32 w, i32 h, i64 pitch) {
  return b && px && w > 0 && h > 0 && pitch >= i64(w) * 4;
}

bool same_size(const VezodoFrameBlend *b, i32 w, i32 h) {
  return b->held && b->width == w && b->height == h;
}

// Grows the held buffer for a new size; false (state unchanged) when it
// cannot.
bool resize(VezodoFrameBlend *b, i32 w, i32 h) {
  const u64 need = u64(w) * u64(h);
  if (need > b->capacity || !b->held) {
    u32 *grown = (u32 *)realloc(b->held, need * 4);
    if (!grown) return false;
    b->held = grown;
    b->capacity = need;
  }
  // Held pixels laid out for the old size are useless now, so has_frame stays 0 until apply has
  // copied a whole picture.
  b->has_frame = 0;
  b->width = w;
  b->height = h;
  return true;
}

inline u32 *row(u32 *px, i64 pitch, i32 y) {
  return (u32 *)((u8 *)px + i64(y) * pitch);
}

}  // namespace

VezodoFrameBlend *vezodo_frame_blend_create() {
  return (VezodoFrameBlend *)calloc(1, sizeof(VezodoFrameBlend));
}

void vezodo_frame_blend_destroy(VezodoFrameBlend *b) {
  if (!b) return;
  free(b->held);
  free(b);
}

void vezodo_frame_blend_reset(VezodoFrameBlend *b) {
  if (b) b->has_frame = 0;
}

int vezodo_frame_blend_apply(VezodoFrameBlend *b, u32 *px, i32 w, i32 h, i64 pitch) {
  if (!args_ok(b, px, w, h, pitch)) return 0;
  if (same_size(b, w, h) && b->has_frame) {
    for (i32 y = 0; y < h; y++) {
      u32 *p = row(px, pitch, y), *q = b->held + i64(y) * w;
      for (i32 x = 0; x < w; x++) {
        const u32 cur = p[x];
        p[x] = vezodo_frame_blend_pixel(cur, q[x]);
        // Holds the input rather than the average; holding the average would let old pictures
        // linger as a fading trail.
        q[x] = cur;
      }
    }
    return 1;
  }
  if (!same_size(b, w, h) && !resize(b, w, h)) return 0;
  for (i32 y = 0; y < h; y++) memcpy(b->held + i64(y) * w, row(px, pitch, y), size_t(w) * 4);
  b->has_frame = 1;
  return 0;
}

int vezodo_frame_blend_apply_holding(VezodoFrameBlend *b, u32 *px, i32 w, i32 h, i64 pitch) {
  if (!args_ok(b, px, w, h, pitch)) return 0;
  if (!same_size(b, w, h)) {
    // Whether or not this succeeds, nothing is blended until a plain apply stores a picture of
    // this size.
    resize(b, w, h);
    return 0;
  }
  if (!b->has_frame) return 0;
  for (i32 y = 0; y < h; y++) {
    u32 *p = row(px, pitch, y);
    const u32 *q = b->held + i64(y) * w;
    for (i32 x = 0; x < w; x++) p[x] = vezodo_frame_blend_pixel(p[x], q[x]);
  }
  return 1;
}
