/*
 * Each call of the input filter rebuilds the group from the registered variants, turns newly
 * pressed buttons into a highlight, a profile or a pending request, and returns the pad word
 * without the buttons the selector has claimed. Drawing reads the group, highlight and visibility
 * left by the latest filter call, so nothing appears until that call has found the strip visible.
 * A request waits until the host takes it or a sync drops it. All state is file-level, so there is
 * one selector per process.
 */
#include "mods/variant_selector.h"

#include <cstdio>
#include <cstring>

#include "features/snes_overlay_draw.h"
#include "mods/content_variant.h"

namespace {

enum : u32 {
  kB = 1u << 0,
  kY = 1u << 1,
  kStart = 1u << 3,
  kUp = 1u << 4,
  kDown = 1u << 5,
  kLeft = 1u << 6,
  kRight = 1u << 7,
  kA = 1u << 8,
  kX = 1u << 9,
  // Bits 0 to 9 without bit 2, which therefore still reaches the game while the player browses.
  kBrowsing = 0x3FB,  // B, Y, Start, the directions, A and X
};

SnesVariant *s_group[SNES_VARIANT_MAX];
int s_group_count;
int s_highlight;
int s_visible;
int s_profile = 1;
u32 s_prev;
// Buttons the selector has used, withheld from the game until they are released.
u32 s_guard;
int s_frame;
int s_switch_pending;
SnesVariant *s_switch_variant;
int s_switch_profile;

// The active variant's group in registration order, sorted by selector order
// (equal orders keep registration order).
void build_group() {
  s_group_count = 0;
  SnesVariant *active = snes_variant_active();
  if (!active) return;
  for (u32 i = 0; i < snes_variant_count() && s_group_count < int(SNES_VARIANT_MAX); i++) {
    SnesVariant *v = snes_variant_at(i);
    if (strcmp(v->selector_group, active->selector_group) != 0) continue;
    int at = s_group_count;
    // Only a strictly greater order moves up, which keeps equal orders as registered: 2, 1, 1
    // becomes the two 1s in their old order, then 2.
    while (at > 0 && s_group[at - 1]->selector_order > v->selector_order) {
      s_group[at] = s_group[at - 1];
      at--;
    }
    s_group[at] = v;
    s_group_count++;
  }
}

int active_entry() {
  SnesVariant *active = snes_variant_active();
  for (int i = 0; i < s_group_count; i++)
    if (s_group[i] == active) return i;
  return -1;
}

void uppercase(char *text) {
  for (; *text; text++)
    if (*text >= 'a' && *text <= 'z') *text = char(*text - 32);
}

}  // namespace

void snes_variant_selector_sync() {
  build_group();
  int a = active_entry();
  s_highlight = a >= 0 ? a : 0;
  s_profile = snes_variant_active_profile();
  s_switch_pending = 0;
  s_switch_variant = nullptr;
  // s_prev is kept, so a button still held across the sync does not count as a new press.
  s_guard = 0;
}

u32 snes_variant_selector_filter_input(u32 pad, const u8 *ram) {
  s_frame++;
  build_group();
  const u32 cur = pad & 0xFFF;
  // A claimed button leaves the guard on the first call that finds it up; while it stays down the
  // game never sees the rest of that press.
  s_guard &= cur;
  const u32 pressed = cur & ~s_prev;
  s_prev = cur;
  SnesVariant *active = snes_variant_active();
  const int a = active_entry();
  // The order of the tests guards the reads: active and ram are checked for null and the address
  // against the last work-RAM byte before ram is indexed.
  const bool shown = s_group_count >= 2 && active && active->has_selector_wram && ram &&
                     active->selector_wram_address <= 0x1FFFF &&
                     ram[active->selector_wram_address] == active->selector_wram_value;
  if (!shown) {
    s_visible = 0;
    if (a >= 0) s_highlight = a;
    // The guard applies even when the strip is hidden, or a button still held after its use would
    // reach the game.
    return pad & ~s_guard;
  }
  s_visible = 1;
  // The group was just rebuilt and may be shorter than the one the highlight was chosen from.
  if (s_highlight >= s_group_count) s_highlight = 0;
  const int count = s_group_count;
  if (pressed & (kLeft | kRight)) {
    // Left wins when both are newly pressed. Adding count keeps the remainder from going negative:
    // with three variants, left from 0 gives 2.
    const u32 dir = pressed & kLeft ? kLeft : kRight;
    s_highlight = dir == kLeft ? (s_highlight - 1 + count) % count : (s_highlight + 1) % count;
    s_guard |= dir;
    s_profile = s_highlight == a ? snes_variant_active_profile() : 1;
  } else if (s_highlight == a) {
    // On the playing variant the game gets everything but held buttons.
  } else if (pressed & kUp) {
    s_profile = s_profile <= 1 ? SNES_VARIANT_PROFILES : s_profile - 1;
    s_guard |= kUp;
  } else if (pressed & kDown) {
    s_profile = s_profile >= SNES_VARIANT_PROFILES ? 1 : s_profile + 1;
    s_guard |= kDown;
  } else if (pressed & (kStart | kA)) {
    // An entry that is not ready makes no request, but the button is still claimed below. Variant
    // and profile are copied, so later browsing does not alter a waiting request.
    if (s_group[s_highlight]->ready) {
      s_switch_pending = 1;
      s_switch_variant = s_group[s_highlight];
      s_switch_profile = s_profile;
    }
    s_guard |= pressed & (kStart | kA);
  } else if (pressed & (kB | kY | kX)) {
    if (a >= 0) s_highlight = a;
    s_profile = snes_variant_active_profile();
    s_guard |= pressed & (kB | kY | kX);
  }
  // Tested after the presses are handled, so the press that returns to the playing variant is
  // still withheld through the guard, while the other buttons go back to the game at once.
  if (s_highlight == a) return pad & ~s_guard;
  return pad & ~(s_guard | kBrowsing);
}

int snes_variant_selector_take_switch(SnesVariant **variant, int *profile) {
  // A request is handed out once; either output may be null.
  if (!s_switch_pending) return 0;
  if (variant) *variant = s_switch_variant;
  if (profile) *profile = s_switch_profile;
  s_switch_pending = 0;
  s_switch_variant = nullptr;
  return 1;
}

int snes_variant_selector_visible() {
  return s_visible;
}
int snes_variant_selector_highlight_index() {
  return s_highlight;
}
int snes_variant_selector_highlight_profile() {
  return s_profile;
}

void snes_variant_selector_draw(u32 *pixels, i32 pitch, i32 width, i32 height) {
  if (!s_visible || !pixels || width <= 0 || height <= 0 || s_highlight >= s_group_count) return;
  const i32 sw = pitch / 4;  // the row stride serves as the surface width
  const bool small = width < 512;
  const i32 top = small ? 4 : 8, panel_h = small ? 26 : 52, title_row = small ? 7 : 14;
  const i32 status_row = small ? 17 : 34, scale = small ? 1 : 2, lift = small ? 3 : 6;
  const SnesVariant *v = s_group[s_highlight];
  const bool on_active = s_highlight == active_entry();
  char title[96], status[192];
  snprintf(title, sizeof title, "%s", v->display_name);
  if (on_active)
    snprintf(status, sizeof status, "PLAYING  PROFILE %d", snes_variant_active_profile());
  else if (v->ready)
    snprintf(status, sizeof status, "PROFILE %d/%d  A: PLAY  B: BACK", s_profile,
             SNES_VARIANT_PROFILES);
  else
    snprintf(status, sizeof status, "%s", v->status);
  uppercase(title);
  uppercase(status);
  const i32 title_len = i32(strlen(title)), status_len = i32(strlen(status));
  snes_ovl_fill_rect(pixels, sw, height, 0, top, width, panel_h, 0xC0101018);
  // A character is 8 pixels wide times the scale: ten characters in a width of 256 start at (256 -
  // 80) / 2 = 88.
  const i32 title_x = (width - 8 * scale * title_len) / 2;
  snes_ovl_draw_text(pixels, sw, height, title_x, title_row, title,
                     on_active ? 0xFF6BE06B : 0xFFF0F0F0, scale);
  // On the playing variant the arrows blink, 16 filter calls on and 16 off; while browsing they
  // stay lit.
  if (s_group_count >= 2 && ((s_frame & 16) || !on_active)) {
    snes_ovl_draw_text(pixels, sw, height, title_x - 16 * scale, title_row, "<", 0xFFFFD24D, scale);
    snes_ovl_draw_text(pixels, sw, height, title_x + 8 * scale * title_len + 8 * scale, title_row,
                       ">", 0xFFFFD24D, scale);
  }
  i32 status_x = (width - 8 * scale * status_len) / 2;
  // A status wider than the frame starts at the left edge instead of at a negative column.
  if (status_x < 0) status_x = 0;
  snes_ovl_draw_text(pixels, sw, height, status_x, status_row, status,
                     on_active  ? 0xFF8A8A96
                     : v->ready ? 0xFFF0F0F0
                                : 0xFFFF8A6B,
                     scale);
  for (int j = 0; j < s_group_count; j++) {
    // The markers are centred as a row, 6 scaled pixels apart: three at width 256 start at 119,
    // 125 and 131.
    const i32 x = (width - 6 * scale * s_group_count) / 2 + 6 * scale * j;
    snes_ovl_fill_rect(pixels, sw, height, x, top + panel_h - lift, 4 * scale, 2 * scale,
                       j == s_highlight ? 0xFFFFD24D : 0xFF8A8A96);
  }
}
