/*
 * Records machine snapshots into a ring of slots and loads an older one back on request.
 * Configuring allocates the slots; from then on the framebuffer hook keeps the latest thumbnail
 * and the frame hook, at every due frame, stores a snapshot at s_head with that thumbnail. While
 * the strip is open both hooks do nothing, so ages counted back from s_head keep their meaning
 * until commit or close. Selection, strip and commit all address slots by age.
 */
#include "features/snes_rewind.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "core/snapshot.h"

namespace {

int s_host_enabled = -1;  // not set by the host: enabled
int s_host_depth, s_host_interval;
bool s_configured;
bool s_enabled = true;
int s_depth = 60, s_interval = 6;

SnesRewindSlot *s_ring;
// s_head is the slot the next snapshot goes into; s_count is the number of filled slots behind it,
// at most s_depth.
int s_head, s_count, s_frame_tick;
u64 s_blob_size;

bool s_open;
int s_sel;
u32 s_strip[SNES_REWIND_STRIP_W * SNES_REWIND_STRIP_H];

u32 s_live_thumb[SNES_THUMB_W * SNES_THUMB_H];
bool s_have_live_thumb;

bool active() {
  return s_enabled && s_ring;
}

// Age 0 is the newest snapshot, just behind s_head. Adding s_depth keeps the index from going
// negative: head 2, depth 60 and age 5 give -4, then 56.
SnesRewindSlot *slot_of_age(int age) {
  int i = ((s_head - 1 - age) % s_depth + s_depth) % s_depth;
  return &s_ring[i];
}

int env_clamped(const char *name, int lo, int hi, int fallback) {
  const char *v = getenv(name);
  return v && *v ? text_int_clamped(v, lo, hi) : fallback;
}

// Length of a snapshot, measured once per configuration.
bool measure_blob() {
  u8 *scratch = (u8 *)malloc(2097152);
  if (!scratch) return false;
  const u64 n = RtlSaveSnapshotToMemory(scratch, 2097152);
  free(scratch);
  if (!n) return false;
  s_blob_size = n;
  fprintf(stderr, "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", size_t(n),
          double(s_depth) * double(n) / 1048576.0);
  return true;
}

void take_snapshot() {
  // A failed measurement leaves s_blob_size at 0, so the next due snapshot measures again.
  if (!s_blob_size && !measure_blob()) return;
  SnesRewindSlot *slot = &s_ring[s_head];
  if (!slot->blob) {
    // The headroom lets later snapshots outgrow the measured one: 800000 bytes get a buffer of
    // 904096.
    const u64 cap = s_blob_size + s_blob_size / 8 + 4096;
    slot->blob = (u8 *)malloc(cap);
    slot->capacity = slot->blob ? cap : 0;
    if (!slot->blob) return;
  }
  const u64 n = RtlSaveSnapshotToMemory(slot->blob, slot->capacity);
  if (!n) {
    // In a full ring this slot is also the oldest one still counted, so it has to be marked
    // unusable for commit. s_head stays, and the next attempt writes here again.
    slot->valid = 0;
    return;
  }
  slot->used = n;
  slot->valid = 1;
  slot->has_thumb = s_have_live_thumb;
  if (s_have_live_thumb) memcpy(slot->thumb, s_live_thumb, sizeof slot->thumb);
  s_head = (s_head + 1) % s_depth;
  if (s_count < s_depth) s_count++;
}

// "-1.5S": how far back the selected snapshot lies.
int age_label(char *label, size_t size) {
  const float s = float(s_sel) * float(s_interval) / 60.0f;
  int whole = int(s);
  // Rounding can reach ten tenths: 59 frames are 0.983 s, which gives 10 and carries over to
  // "-1.0S".
  int tenth = int((s - float(whole)) * 10.0f + 0.5f);
  if (tenth > 9) {
    tenth = 0;
    whole++;
  }
  return snprintf(label, size, "-%d.%dS", whole, tenth);
}

// The oldest of n shown snapshots (by age), keeping the selection in view.
int first_shown(int n, int lead) {
  // The result is the smallest age shown. With 60 snapshots, n 6 and lead 3, selection 10 gives 7;
  // selection 59 would give 56 and run past the end, so it gives 54.
  const int shifted = s_sel - lead > 0 ? s_sel - lead : 0;
  return shifted + n <= s_count ? shifted : (s_count - n > 0 ? s_count - n : 0);
}

// One frame of the strip: the thumbnail in a frame of 74 x 65 at (x, y).
void draw_cell(u32 *px, int W, int H, int x, int y, int age) {
  const SnesRewindSlot *slot = slot_of_age(age);
  if (slot->has_thumb)
    snes_ovl_draw_thumb(px, W, H, x + 1, y + 1, 72, 63, slot->thumb);
  else
    snes_ovl_fill_rect(px, W, H, x + 1, y + 1, 72, 63, 0xFF202028u);
  // The frame goes on after the picture because the selected one, 2 pixels thick, covers the
  // picture's outermost pixels.
  const int t = age == s_sel ? 2 : 1;
  const u32 col = age == s_sel ? 0xFFFFFFFFu : 0xFF404048u;
  snes_ovl_fill_rect(px, W, H, x, y, 74, t, col);
  snes_ovl_fill_rect(px, W, H, x, y + 65 - t, 74, t, col);
  snes_ovl_fill_rect(px, W, H, x, y, t, 65, col);
  snes_ovl_fill_rect(px, W, H, x + 74 - t, y, t, 65, col);
}

// The progress bar from x over width w (the newest snapshot at the right).
void draw_progress(u32 *px, int W, int H, int x, int y, int w, int h) {
  snes_ovl_fill_rect(px, W, H, x, y, w, h, 0xFF303030u);
  if (s_count > 1) {
    // Selection 0 fills the whole bar. The oldest snapshot gives p = w, and the lower bound then
    // keeps 2 pixels lit.
    const int p = s_sel * w / (s_count - 1);
    const int end = x + w - 1 - p > x + 1 ? x + w - 1 - p : x + 1;
    snes_ovl_fill_rect(px, W, H, x, y, end - x + 1, h, 0xFFE0E0E0u);
  }
}

void draw_strip() {
  u32 *px = s_strip;
  const int W = SNES_REWIND_STRIP_W, H = SNES_REWIND_STRIP_H;
  snes_ovl_fill_rect(px, W, H, 0, 0, W, H, 0xE0101014u);
  snes_ovl_draw_text(px, W, H, 12, 10, "REWIND", 0xFFFFD24Du, 2);
  char label[32];
  const int len = age_label(label, sizeof label);
  snes_ovl_draw_text(px, W, H, 500 - 16 * len, 10, label, 0xFFE2E5EBu, 2);
  draw_progress(px, W, H, 12, 30, 488, 4);
  snes_ovl_fill_rect(px, W, H, 0, 132, 512, 44, 0xFF171B25u);
  snes_ovl_draw_button(px, W, H, 12, 145, 'A', 0xFF6BE06Bu);
  snes_ovl_draw_text(px, W, H, 36, 150, "SELECT", 0xFFE2E5EBu, 1);
  snes_ovl_draw_button(px, W, H, 120, 145, 'B', 0xFFFF6B6Bu);
  snes_ovl_draw_text(px, W, H, 144, 150, "BACK", 0xFFE2E5EBu, 1);
  const int first = first_shown(6, 3);
  for (int c = 0; c < 6; c++) {
    // Ages fall from left to right; with only two snapshots the four left cells stay blank.
    const int age = first + 5 - c;
    if (age < s_count) draw_cell(px, W, H, 11 + 78 * c, 41, age);
  }
}

}  // namespace

void snes_rewind_set_defaults(int enabled, int depth, int interval) {
  s_host_enabled = enabled != 0;
  if (depth > 0) s_host_depth = depth;
  if (interval > 0) s_host_interval = interval;
}

void snes_rewind_configure() {
  if (s_configured) return;
  s_configured = true;
  int depth = s_host_depth > 0 ? s_host_depth : 60;
  int interval = s_host_interval > 0 ? s_host_interval : 6;
  const char *env = getenv("KORVANE_REWIND");
  // The variable can only switch rewind off: no value of it overrides a host that disabled the
  // feature.
  if (s_host_enabled == 0 || (env && env[0] == '0')) {
    s_enabled = false;
    return;
  }
  depth = env_clamped("KORVANE_REWIND_DEPTH", 4, 240, depth);
  interval = env_clamped("KORVANE_REWIND_INTERVAL", 1, 60, interval);
  s_depth = depth;
  s_interval = interval;
  // Zeroed slots have a null blob, which makes take_snapshot allocate on first use and lets
  // shutdown free unused slots too.
  s_ring = (SnesRewindSlot *)calloc(size_t(depth), sizeof(SnesRewindSlot));
  if (!s_ring) {
    fprintf(stderr, "[snes_rewind] could not allocate %d slots; disabled\n", depth);
    s_enabled = false;
    return;
  }
  fprintf(stderr, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", depth,
          interval, depth * interval / 60.0);
}

// The host's defaults survive, and clearing s_configured lets the next configure build a new ring.
void snes_rewind_shutdown() {
  if (s_ring)
    for (int i = 0; i < s_depth; i++) free(s_ring[i].blob);
  free(s_ring);
  s_ring = nullptr;
  s_head = s_count = s_sel = s_frame_tick = 0;
  s_blob_size = 0;
  s_have_live_thumb = false;
  s_open = false;
  s_configured = false;
  s_enabled = true;
}

int snes_rewind_enabled() {
  return active() ? 1 : 0;
}

void snes_rewind_note_framebuffer(const u32 *pixels, int width, int height) {
  if (!active() || s_open || !pixels || width <= 0 || height <= 0) return;
  snes_ovl_sample_thumb(s_live_thumb, pixels, width, height);
  s_have_live_thumb = true;
}

void snes_rewind_note_frame() {
  if (!active() || s_open) return;
  // With interval 6, five calls only count and the sixth takes the snapshot.
  if (s_frame_tick + 1 < s_interval) {
    s_frame_tick++;
    return;
  }
  s_frame_tick = 0;
  take_snapshot();
}

int snes_rewind_open() {
  if (!active() || s_count < 2) return 0;
  s_open = true;
  s_sel = 0;
  return 1;
}

int snes_rewind_is_open() {
  return s_open ? 1 : 0;
}

void snes_rewind_step(int direction) {
  if (!s_open) return;
  s_sel += direction < 0 ? 1 : -1;
  if (s_sel > s_count - 1) s_sel = s_count - 1;
  if (s_sel < 0) s_sel = 0;
}

float snes_rewind_selected_seconds() {
  return float(s_sel) * float(s_interval) / 60.0f;
}

void snes_rewind_commit() {
  if (s_sel < 0 || s_sel >= s_count) {
    s_open = false;
    return;
  }
  SnesRewindSlot *slot = slot_of_age(s_sel);
  s_open = false;
  if (!slot->valid) return;
  if (!RtlLoadSnapshotFromMemory(slot->blob, slot->used)) {
    fprintf(stderr, "[snes_rewind] snapshot %d refused; staying put\n", s_sel);
    return;
  }
  // The chosen snapshot becomes age 0 and the newer ones leave the count, their buffers kept for
  // reuse: head 10, count 10 and selection 3 leave head 7 and count 7.
  s_count -= s_sel;
  s_head = ((s_head - s_sel) % s_depth + s_depth) % s_depth;
  s_sel = 0;
  s_frame_tick = 0;
}

void snes_rewind_close() {
  s_open = false;
}

int snes_rewind_overlay_image(const u32 **pixels, int *width, int *height) {
  if (!s_open) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
  }
  draw_strip();
  if (pixels) *pixels = s_strip;
  if (width) *width = SNES_REWIND_STRIP_W;
  if (height) *height = SNES_REWIND_STRIP_H;
  return 1;
}

int snes_rewind_count() {
  return s_count;
}
int snes_rewind_depth() {
  return s_depth;
}
int snes_rewind_interval() {
  return s_interval;
}
int snes_rewind_selected() {
  return s_sel;
}
