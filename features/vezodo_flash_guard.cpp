/*
 * Softens sudden colour jumps between successive frames. apply takes the mean colour of a frame,
 * compares it with the last input to detect back-and-forth changes and with the last output to
 * decide whether to blend, then mixes the frame in place with the held picture or lets it through.
 * All history lives in the guard, so frames must be given in display order.
 */
#include "features/vezodo_flash_guard.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr i32 kFlashWindow = 44;

inline u32 *row(u32 *px, i64 pitch, i32 y) {
  return (u32 *)((u8 *)px + i64(y) * pitch);
}

struct Mean {
  i32 b, g, r;
};

// Every second row, every fourth pixel of it.
Mean measure(const u32 *px, i64 pitch, i32 w, i32 h) {
  u64 sb = 0, sg = 0, sr = 0, rows = 0;
  for (i32 y = 0; y < h; y += 2, rows++) {
    const u32 *p = (const u32 *)((const u8 *)px + i64(y) * pitch);
    for (i32 x = 0; x < w; x += 4) {
      sb += p[x] & 0xFF;
      sg += (p[x] >> 8) & 0xFF;
      sr += (p[x] >> 16) & 0xFF;
    }
  }
  // Samples per row are columns 0, 4, 8 and so on: a width of 10 gives 9 / 4 + 1 = 3. n cannot be
  // 0, because apply turns away empty sizes.
  const u64 n = rows * (u64(w - 1) / 4 + 1);
  return {i32(sb / n), i32(sg / n), i32(sr / n)};
}

inline i32 iabs(i32 v) {
  return v < 0 ? -v : v;
}

inline i32 max3(i32 a, i32 b, i32 c) {
  return a > b ? (a > c ? a : c) : (b > c ? b : c);
}

void copy_in(VezodoFlashGuard *g, u32 *px, i64 pitch) {
  // Rows in held are packed, so it steps by width where px steps by pitch.
  for (i32 y = 0; y < g->height; y++)
    memcpy(g->held + i64(y) * g->width, row(px, pitch, y), size_t(g->width) * 4);
}

void decay(VezodoFlashGuard *g) {
  if (g->cooldown > 0) g->cooldown--;
}

}  // namespace

VezodoFlashGuard *vezodo_flash_guard_create() {
  auto *g = (VezodoFlashGuard *)calloc(1, sizeof(VezodoFlashGuard));
  if (g) g->limit = 12;
  return g;
}

void vezodo_flash_guard_destroy(VezodoFlashGuard *g) {
  if (!g) return;
  free(g->held);
  free(g);
}

void vezodo_flash_guard_set_limit(VezodoFlashGuard *g, i32 limit) {
  if (g) g->limit = limit < 0 ? 0 : limit > 255 ? 255 : limit;
}

i32 vezodo_flash_guard_get_limit(const VezodoFlashGuard *g) {
  return g ? g->limit : 0;
}

// Keeps the buffer, the limit and the counters. The next frame passes unchanged and becomes the
// new reference.
void vezodo_flash_guard_reset(VezodoFlashGuard *g) {
  if (!g) return;
  g->has_frame = 0;
  g->consecutive = 0;
  g->last_dir = 0;
  g->cooldown = 0;
}

int vezodo_flash_guard_apply(VezodoFlashGuard *g, u32 *px, i32 w, i32 h, i64 pitch) {
  if (!g || !px || w <= 0 || h <= 0 || pitch < i64(w) * 4 || g->limit <= 0) return 0;
  if (w != g->width || h != g->height || !g->held) {
    const u64 need = u64(w) * u64(h);
    if (need > g->capacity || !g->held) {
      // On failure realloc leaves the old block valid and the size fields are untouched, so the
      // next frame tries again.
      u32 *grown = (u32 *)realloc(g->held, need * 4);
      if (!grown) return 0;
      g->held = grown;
      g->capacity = need;
    }
    vezodo_flash_guard_reset(g);
    g->width = w;
    g->height = h;
  }
  g->frames++;
  const Mean in = measure(px, pitch, w, h);
  if (!g->has_frame) {
    decay(g);
    g->in_b = in.b, g->in_g = in.g, g->in_r = in.r;
    copy_in(g, px, pitch);
    g->has_frame = 1;
    g->consecutive = 0;
    g->out_b = in.b, g->out_g = in.g, g->out_r = in.r;
    return 0;
  }
  const i32 db = in.b - g->in_b, dg = in.g - g->in_g, dr = in.r - g->in_r;
  const i32 m = max3(iabs(db), iabs(dg), iabs(dr));
  const i32 s = db + dg + dr;
  if (u32(m) > g->max_delta) g->max_delta = u32(m);
  // The sign of s gives the direction; channels that cancel out, such as red +20 and blue -20,
  // give none.
  if (s != 0 && m >= g->limit) {
    const i32 d = s > 0 ? 1 : -1;
    if (g->last_dir != 0 && g->last_dir != d) {
      // A reversal inside the window only restarts it, so a run of flashes counts once.
      if (g->cooldown == 0) g->flashes++;
      g->cooldown = kFlashWindow;
    } else {
      decay(g);
    }
    g->last_dir = d;
  } else {
    decay(g);
  }
  g->in_b = in.b, g->in_g = in.g, g->in_r = in.r;
  const i32 m2 = max3(iabs(in.b - g->out_b), iabs(in.g - g->out_g), iabs(in.r - g->out_r));
  // Outside the window at most two frames in a row are blended, so a lasting scene change gets
  // through on the third; inside it there is no such cap.
  if (m2 > g->limit && (g->consecutive < 2 || g->cooldown != 0)) {
    // With limit 12 and m2 100, alpha is 30, and a channel that is 100 higher moves by 100 * 30 >>
    // 8 = 11.
    i32 alpha = g->limit * 256 / m2;
    alpha = alpha < 1 ? 1 : alpha > 255 ? 255 : alpha;
    for (i32 y = 0; y < h; y++) {
      u32 *p = row(px, pitch, y), *q = g->held + i64(y) * w;
      for (i32 x = 0; x < w; x++) {
        u32 out = p[x] & 0xFF000000u;
        for (int sh = 0; sh < 24; sh += 8) {
          const i32 pc = i32((p[x] >> sh) & 0xFF), hc = i32((q[x] >> sh) & 0xFF);
          out |= u32(hc + (((pc - hc) * alpha) >> 8)) << sh;
        }
        // Both copies take the blend, so the next frame is mixed from what was put out, not from
        // the raw input.
        p[x] = q[x] = out;
      }
    }
    const Mean o = measure(px, pitch, w, h);
    g->out_b = o.b, g->out_g = o.g, g->out_r = o.r;
    g->consecutive++;
    g->limited++;
    return 1;
  }
  g->consecutive = 0;
  copy_in(g, px, pitch);
  g->out_b = in.b, g->out_g = in.g, g->out_r = in.r;
  return 0;
}

void vezodo_flash_guard_get_stats(const VezodoFlashGuard *g, VezodoFlashGuardStats *out) {
  if (!out) return;
  memset(out, 0, sizeof *out);
  if (!g) return;
  out->frames = g->frames;
  out->limited = g->limited;
  out->flashes = g->flashes;
  out->max_delta = g->max_delta;
  out->in_flash_window = g->cooldown > 0 ? 1 : 0;
}
