/*
 * Keeps the state of a status line, a toast and a volume popup and turns it into pixels on demand.
 * The status line and toast share one image, and the popup has its own; a change marks the image
 * dirty, and the next image call redraws it. No timer runs: expiry is checked when the host asks
 * for an image, the message or whether to present. When something disappears, s_needs_clear keeps
 * asking for a frame until snes_osd_present_done is called.
 */
#include "features/snes_osd.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "features/snes_overlay_draw.h"

namespace {

constexpr int kFpsRing = 64;
constexpr int kVolW = SNES_OSD_VOLUME_W, kVolH = SNES_OSD_VOLUME_H;
// (60 - 16) / 2 = 22, so the 16-pixel track covers columns 22 to 37.
constexpr int kVolTrackX = (kVolW - 16) / 2;
// The status line over the toast, each up to 63 characters.
constexpr int kMaxImgW = 16 * 63 + 8, kMaxImgH = 42;

u64 system_counter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return u64(ts.tv_sec) * 1000000000ull + u64(ts.tv_nsec);
}
// The 32-bit millisecond count wraps after about 49.7 days; passed() allows for that.
u32 system_ticks() {
  return u32(system_counter() / 1000000ull);
}

// The frequency is in counts of s_counter per second, so the two must be changed together.
u64 (*s_counter)() = system_counter;
u64 s_frequency = 1000000000ull;
u32 (*s_ticks)() = system_ticks;

float s_fps_history[kFpsRing];
int s_fps_pos;
bool s_fps_filled;
// Sum of the ring divided by 64, even while the ring is partly filled; snes_osd_fps corrects for
// that.
float s_fps_average;
u64 s_fps_last_tick;
bool s_fps_visible;
bool s_turbo;

char s_status[64];
bool s_status_active;
char s_msg[64];
bool s_msg_active;
u32 s_expire_ms;
// Set when something shown goes away, so that one more frame is presented without it.
bool s_needs_clear;

// Sized for the largest image, but rows are packed s_img_w apart, so the stride changes with the
// text.
u32 s_img[kMaxImgW * kMaxImgH];
int s_img_w, s_img_h;
bool s_img_dirty = true;

// -1 lies outside the clamped range, so the first volume noted always marks the popup dirty.
int s_vol_percent = -1;
bool s_vol_dirty;
bool s_vol_active;
u32 s_vol_expire_ms;
u32 s_vol_img[kVolW * kVolH];

// The signed difference survives a wrap: with now 0xFFFFFFFB and deadline 5 it is -10, not yet
// due. The two times must be less than 2^31 ms apart.
bool passed(u32 now, u32 deadline) {
  return i32(now - deadline) >= 0;
}

// White FONT8X8 glyphs at scale 2; the position is in half-pixels.
void draw_text_into(u32 *px, int w, int h, int hx, int hy, const char *text) {
  for (int i = 0; i < 64 && text[i]; i++)
    snes_ovl_draw_glyph(px, w, h, 2 * hx + 16 * i, 2 * hy, snes_ovl_glyph8x8(u8(text[i])),
                        0xFFFFFFFFu, 2);
}

void refresh_status() {
  char text[64];
  int fps = int(snes_osd_fps() + 0.5f);
  if (s_fps_visible && s_turbo)
    snprintf(text, sizeof text, "%d FPS  TURBO", fps);
  else if (s_fps_visible)
    snprintf(text, sizeof text, "%d FPS", fps);
  else if (s_turbo)
    snprintf(text, sizeof text, "TURBO");
  else
    text[0] = 0;
  // Called for each measured frame while the meter is visible, so unchanged text returns early and
  // avoids a redraw.
  if (!strcmp(text, s_status)) return;
  if (s_status[0] && !text[0]) s_needs_clear = true;
  memcpy(s_status, text, sizeof s_status);
  s_status_active = s_status[0] != 0;
  s_img_dirty = true;
}

void expire_toast() {
  if (s_msg_active && passed(s_ticks(), s_expire_ms)) {
    s_msg_active = false;
    s_msg[0] = 0;
    s_needs_clear = true;
    s_img_dirty = true;
  }
}

// Brings the status/toast image up to date; false when nothing is shown.
bool update_image() {
  // Expiry must come first, since it can mark the image dirty and leave just the status line to
  // draw.
  expire_toast();
  if (!s_status_active && !s_msg_active) return false;
  if (!s_img_dirty) return true;
  const size_t status = s_status_active ? strlen(s_status) : 0;
  const size_t msg = s_msg_active ? strlen(s_msg) : 0;
  // Each character takes 16 pixels plus a 4-pixel margin on both sides: "60 FPS" gives 6 * 16 + 8
  // = 104.
  s_img_w = int(16 * (status > msg ? status : msg) + 8);
  s_img_h = s_status_active && s_msg_active ? 42 : 24;
  snes_ovl_fill_rect(s_img, s_img_w, s_img_h, 0, 0, s_img_w, s_img_h, 0xFF202020u);
  if (s_status_active) draw_text_into(s_img, s_img_w, s_img_h, 2, 2, s_status);
  // Half-pixel row 11 is pixel row 22, just below the status text, which covers rows 4 to 19.
  if (s_msg_active) draw_text_into(s_img, s_img_w, s_img_h, 2, s_status_active ? 11 : 2, s_msg);
  s_img_dirty = false;
  return true;
}

void end_volume_if_due() {
  if (s_vol_active && passed(s_ticks(), s_vol_expire_ms)) {
    s_vol_active = false;
    s_needs_clear = true;
  }
}

void draw_volume() {
  snes_ovl_fill_rect(s_vol_img, kVolW, kVolH, 0, 0, kVolW, kVolH, 0xC0202020u);
  snes_ovl_fill_rect(s_vol_img, kVolW, kVolH, kVolTrackX, 4, 16, 128, 0xFF505050u);
  // Rounds the percentage to 64 steps of two pixels. 50 gives q = 32, a bar from row 68 down to
  // the track's end at 132.
  int q = (s_vol_percent * 64 + 50) / 100;
  snes_ovl_fill_rect(s_vol_img, kVolW, kVolH, kVolTrackX, 132 - 2 * q, 16, 2 * q, 0xFFFFFFFFu);
  // The marks sit where the bar's top lies at 75, 50 and 25 percent.
  for (int row : {36, 68, 100}) {
    snes_ovl_fill_rect(s_vol_img, kVolW, kVolH, kVolTrackX - 2, row, 2, 2, 0xFFC0C0C0u);
    snes_ovl_fill_rect(s_vol_img, kVolW, kVolH, kVolTrackX + 16, row, 2, 2, 0xFFC0C0C0u);
  }
  char label[8];
  int len = snprintf(label, sizeof label, "%d%%", s_vol_percent);
  // Roughly centred, in half-pixels: "100%" starts two pixels left of the
  // image and is clipped.
  draw_text_into(s_vol_img, kVolW, kVolH, (30 - 8 * len) >> 1, 69, label);
  s_vol_dirty = false;
}

void set_out(const u32 *p, int w, int h, const u32 **pixels, int *pw, int *ph) {
  if (pixels) *pixels = p;
  if (pw) *pw = w;
  if (ph) *ph = h;
}

}  // namespace

void snes_osd_toggle_fps() {
  s_fps_visible = !s_fps_visible;
  // Showing the meter starts a fresh measurement, so frames counted while it was hidden do not
  // affect the figure.
  if (s_fps_visible) {
    memset(s_fps_history, 0, sizeof s_fps_history);
    s_fps_pos = 0;
    s_fps_filled = false;
    s_fps_average = 0;
    s_fps_last_tick = 0;
  }
  refresh_status();
}

void snes_osd_set_fps_visible(int on) {
  if ((on != 0) != s_fps_visible) snes_osd_toggle_fps();
}

int snes_osd_fps_visible() {
  return s_fps_visible ? 1 : 0;
}

void snes_osd_note_frame() {
  const u64 now = s_counter();
  // A last tick of 0 means there is no earlier frame, so the first call just stores the time. An
  // unchanged counter is skipped to avoid dividing by zero.
  if (s_frequency && s_fps_last_tick && now != s_fps_last_tick) {
    const float fps = float(double(s_frequency) / double(now - s_fps_last_tick));
    // Replaces the oldest sample's share of the average, so the ring need not be summed again.
    s_fps_average += (fps - s_fps_history[s_fps_pos]) / kFpsRing;
    s_fps_history[s_fps_pos] = fps;
    s_fps_pos = (s_fps_pos + 1) % kFpsRing;
    if (s_fps_pos == 0) s_fps_filled = true;
    if (s_fps_visible) refresh_status();
  }
  s_fps_last_tick = now;
}

float snes_osd_fps() {
  if (s_fps_filled) return s_fps_average;
  // Rescales from 64 to the samples present: ten at 60 store 9.375, and 9.375 * 64 / 10 = 60.
  if (s_fps_pos > 0) return s_fps_average * kFpsRing / s_fps_pos;
  return 0;
}

void snes_osd_set_turbo(int on) {
  if ((on != 0) == s_turbo) return;
  s_turbo = on != 0;
  refresh_status();
}

int snes_osd_turbo() {
  return s_turbo ? 1 : 0;
}

void snes_osd_push(const char *text, int duration_ms) {
  if (!text || !*text) return;
  // Longer text is cut to 63 characters, the most the image has room for.
  snprintf(s_msg, sizeof s_msg, "%s", text);
  s_msg_active = true;
  // The active toast itself makes snes_osd_needs_present return 1, and its expiry raises the clear
  // request again.
  s_needs_clear = false;
  s_expire_ms = s_ticks() + u32(duration_ms > 0 ? duration_ms : 2000);
  s_img_dirty = true;
}

const char *snes_osd_message() {
  expire_toast();
  return s_msg_active ? s_msg : "";
}

namespace {

// Slot toasts print the slot index they are given.
void push_slot(int slot, const char *verb) {
  char t[64];
  snprintf(t, sizeof t, "Slot %d %s", slot, verb);
  snes_osd_push(t, 2000);
}

}  // namespace

void snes_osd_push_slot_saved(int slot) {
  push_slot(slot, "saved");
}

void snes_osd_push_slot_loaded(int slot) {
  push_slot(slot, "loaded");
}

void snes_osd_push_slot_empty(int slot) {
  push_slot(slot, "empty");
}

void snes_osd_note_volume(int percent) {
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  // Repeating the same volume extends the popup's time without redrawing it.
  if (percent != s_vol_percent) s_vol_dirty = true;
  s_vol_percent = percent;
  s_vol_active = true;
  s_vol_expire_ms = s_ticks() + 1500;
}

int snes_osd_volume_image(const u32 **pixels, int *w, int *h) {
  end_volume_if_due();
  if (!s_vol_active) {
    set_out(nullptr, 0, 0, pixels, w, h);
    return 0;
  }
  if (s_vol_dirty) draw_volume();
  set_out(s_vol_img, kVolW, kVolH, pixels, w, h);
  return 1;
}

int snes_osd_image(const u32 **pixels, int *w, int *h) {
  if (!update_image()) {
    set_out(nullptr, 0, 0, pixels, w, h);
    return 0;
  }
  set_out(s_img, s_img_w, s_img_h, pixels, w, h);
  return 1;
}

int snes_osd_needs_present() {
  expire_toast();
  if (s_msg_active) return 1;
  if (s_status_active) return 1;
  if (!s_vol_active) return s_needs_clear ? 1 : 0;
  // If the popup ends here the call still returns 1, and s_needs_clear keeps the answer at 1 until
  // the frame is done.
  end_volume_if_due();
  return 1;
}

void snes_osd_present_done() {
  s_needs_clear = false;
}

void snes_osd_set_clock(u64 (*counter)(), u64 frequency, u32 (*ticks_ms)()) {
  s_counter = counter ? counter : system_counter;
  // The frequency argument is ignored when counter is null. With a custom counter, 0 stops the
  // meter from taking samples.
  s_frequency = counter ? frequency : 1000000000ull;
  s_ticks = ticks_ms ? ticks_ms : system_ticks;
}

// The clocks stay as set, and the expiry times can stay because they are read just while their
// active flags are set.
void snes_osd_reset_for_test() {
  memset(s_fps_history, 0, sizeof s_fps_history);
  s_fps_pos = 0;
  s_fps_filled = false;
  s_fps_average = 0;
  s_fps_last_tick = 0;
  s_fps_visible = s_turbo = false;
  s_status[0] = s_msg[0] = 0;
  s_status_active = s_msg_active = s_needs_clear = false;
  s_img_dirty = true;
  s_vol_percent = -1;
  s_vol_dirty = s_vol_active = false;
}
