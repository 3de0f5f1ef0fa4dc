/*
 * Runs the save-state menu, turning pad and key input into slot selection, saves and loads, and
 * drawing a panel for the host to show. The open poll starts it on a button chord; the navigation
 * poll and key handler then move s_selected, submit or close. Submits act on local files, or
 * during netplay ask the shared menu, which drives this one through the netplay functions. Changes
 * set s_dirty, and the overlay getter redraws s_panel only then. Both polls overwrite
 * s_prev_inputs, so while the menu is open each pad sample should go to the navigation poll alone,
 * or its presses are lost.
 */
#include "features/snes_savestate_menu.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/bytes.h"
#include "base/file_replace.h"
#include "core/save_files.h"
#include "core/snapshot.h"
#include "features/snes_netplay.h"
#include "features/snes_osd.h"
#include "features/snes_overlay_draw.h"

namespace {

constexpr u32 kB = 0x001, kUp = 0x010, kDown = 0x020, kA = 0x100, kX = 0x200;
constexpr u32 kSelect = 0x004, kR = 0x800, kChord = kSelect | kR;
constexpr int kTW = SNES_THUMB_W, kTH = SNES_THUMB_H;
constexpr int kPW = SNES_SAVESTATE_PANEL_W, kPH = SNES_SAVESTATE_PANEL_H;

bool s_open;
int s_selected;
// Selects the hint line and the result of the netplay show call; input on a peer is blocked by
// forbidden(), not by this flag.
bool s_mirror;
char s_status[48];
u32 s_prev_inputs;
int s_repeat_dir;
u32 s_repeat_next;
// Buttons held when the menu closed, withheld from the guest until each is released.
u32 s_input_guard;
SnesSavestateCompose s_compose;
u32 s_composed[SNES_SAVESTATE_COMPOSE_PIXELS];
u32 s_live_thumb[kTW * kTH];
bool s_have_live_thumb;
u32 s_thumbs[SNES_SAVESTATE_SLOTS][kTW * kTH];
bool s_have_thumb[SNES_SAVESTATE_SLOTS];
bool s_thumbs_scanned;
u32 s_panel[kPW * kPH];
bool s_dirty = true;
void mark_dirty() {
  s_dirty = true;
}

bool netplay() {
  return snes_netplay_active() != 0;
}

// The quick slot is left out during netplay, where slots run from 0 to 11.
int slot_count() {
  return netplay() ? 12 : 13;
}

// During netplay only the netplay host with a ready shared menu drives it.
bool forbidden() {
  return netplay() && (!snes_netplay_is_host() || !snes_netplay_menu_ready());
}

void set_status(const char *fmt, int n) {
  snprintf(s_status, sizeof s_status, fmt, n);
}

// The slot's file whole, or none: cut, its name would be another file's.
bool slot_path(int slot, char *path, size_t size) {
  const i32 n = RtlSaveSlotPath(slot, path, size);
  return n > 0 && size_t(n) < size;
}

// An empty result means no usable path, and callers test for it. A slot path has at most 1023
// characters, so their 1100 bytes leave room for the suffix.
void thumb_path(int slot, char *out, size_t size) {
  char path[1024];
  if (!slot_path(slot, path, sizeof path)) {
    out[0] = 0;
    return;
  }
  snprintf(out, size, "%s.thumb", path);
}

// Size of the slot's snapshot file (0 when missing), with its time.
long long slot_file_size(int slot, time_t *mtime) {
  char path[1024];
  struct stat st;
  // A missing file and an unusable path both count as an empty slot, and mtime is then left
  // untouched.
  if (!slot_path(slot, path, sizeof path) || stat(path, &st) != 0) return 0;
  if (mtime) *mtime = st.st_mtime;
  return (long long)st.st_size;
}

void scan_thumbs() {
  for (int i = 0; i < SNES_SAVESTATE_SLOTS; i++) {
    char path[1100];
    thumb_path(i, path, sizeof path);
    s_have_thumb[i] = path[0] && snes_savestate_thumb_read(path, s_thumbs[i]);
  }
  s_thumbs_scanned = true;
}

// A failed write leaves the previous thumbnail file in place, unreported.
// Written as its slot is: by rename, or in place where no rename can be made.
void write_thumb(int slot) {
  char path[1100];
  thumb_path(slot, path, sizeof path);
  if (!path[0]) return;
  static u8 bytes[SNES_THUMB_FILE_SIZE];
  put_le32(bytes, SNES_THUMB_MAGIC);
  put_le32(bytes + 4, kTW);
  put_le32(bytes + 8, kTH);
  // Three 4-byte header words come first, so pixel i starts at byte 12 + 4 * i; the 14336 pixels
  // take 57344 bytes.
  for (int i = 0; i < kTW * kTH; i++) put_le32(bytes + 12 + 4 * i, s_live_thumb[i] | 0xFF000000u);
  rtl_publish_file(path, bytes, sizeof bytes);
}

void take_slot_thumbnail(int slot) {
  int w = 0, h = 0;
  // A freshly composed picture is preferred; without one the last noted frame serves. If there is
  // neither, no file is written. The product is taken in 64 bits so that large sizes cannot
  // overflow past the limit.
  if (s_compose && s_compose(s_composed, SNES_SAVESTATE_COMPOSE_PIXELS, &w, &h) && w > 0 && h > 0 &&
      i64(w) * h <= SNES_SAVESTATE_COMPOSE_PIXELS) {
    snes_ovl_sample_thumb(s_live_thumb, s_composed, w, h);
    s_have_live_thumb = true;
  }
  if (s_have_live_thumb) write_thumb(slot);
  scan_thumbs();
  mark_dirty();
}

void local_close() {
  s_open = false;
  s_mirror = false;
  s_repeat_dir = 0;
  s_status[0] = 0;
  // The button that closed the menu is usually still down; without the guard the game would
  // receive it as input.
  s_input_guard = s_prev_inputs;
  mark_dirty();
}

void request_close() {
  // While the shared menu holds the session paused, only the netplay host can end it, and nothing
  // closes here directly; the netplay hide call does that.
  if (netplay() && snes_netplay_menu_paused()) {
    if (snes_netplay_is_host()) snes_netplay_menu_close();
    return;
  }
  local_close();
}

void select_slot(int slot) {
  s_selected = slot;
  s_status[0] = 0;
  mark_dirty();
  // Reports the cursor to the shared menu. The netplay cursor function sets s_selected itself
  // instead of coming through here, so a received position is not reported again.
  snes_netplay_menu_cursor(slot);
}

void move(int dir) {
  const int n = slot_count();
  // Wraps both ways: with 13 slots, up from 0 gives -1 and then 12, and down from 12 gives 0.
  select_slot(((s_selected + dir) % n + n) % n);
}

// The status of a refused load or save.
void set_failure(const char *fmt, int n) {
  snprintf(s_status, sizeof s_status, fmt, n);
}

// A successful load closes the menu, which clears s_status, so its message goes only to the
// on-screen display. Saves and failures leave the menu open with a status line.
void submit_local(bool save) {
  const int slot = s_selected;
  const bool quick = slot == RTL_QUICK_SLOT;
  RtlEnsureSaveDir();
  char path[1024];
  if (!slot_path(slot, path, sizeof path)) path[0] = 0;
  if (save) {
    if (path[0] && RtlSaveSnapshot(path)) {
      take_slot_thumbnail(slot);
      if (quick) {
        snprintf(s_status, sizeof s_status, "QUICK STATE SAVED");
        snes_osd_push("Quick state saved", 2000);
      } else {
        set_status("SAVED SLOT %02d", slot + 1);
        snes_osd_push_slot_saved(slot);
      }
    } else if (quick) {
      set_failure("QUICK SAVE FAILED", 0);
    } else {
      set_failure("SAVE FAILED: SLOT %02d", slot + 1);
    }
  } else if (slot_file_size(slot, nullptr) <= 0) {
    if (quick) {
      snprintf(s_status, sizeof s_status, "QUICK SLOT IS EMPTY");
      snes_osd_push("Quick slot is empty", 2000);
    } else {
      set_status("SLOT %02d IS EMPTY", slot + 1);
      snes_osd_push_slot_empty(slot);
    }
  } else if (RtlLoadSnapshot(path)) {
    if (quick)
      snes_osd_push("Quick state loaded", 2000);
    else
      snes_osd_push_slot_loaded(slot);
    local_close();
  } else if (quick) {
    set_failure("QUICK LOAD FAILED", 0);
  } else {
    set_failure("LOAD FAILED: SLOT %02d", slot + 1);
  }
  mark_dirty();
}

// The status says only whether the shared menu took the request; a later netplay status call can
// replace it with the outcome.
void submit_netplay(bool save) {
  const int n = s_selected + 1;
  if (save) {
    set_status(snes_netplay_menu_save(s_selected) ? "SAVING SLOT %02d ON EVERY PEER"
                                                  : "BUSY - TRY AGAIN: SLOT %02d",
               n);
  } else if (slot_file_size(s_selected, nullptr) <= 0) {
    set_status("SLOT %02d IS EMPTY", n);
  } else {
    set_status(snes_netplay_menu_load(s_selected) ? "LOADING SLOT %02d ON EVERY PEER"
                                                  : "BUSY - TRY AGAIN: SLOT %02d",
               n);
  }
  mark_dirty();
}

void submit(bool save) {
  if (netplay())
    submit_netplay(save);
  else
    submit_local(save);
}

void slot_label(int slot, char *out, size_t size) {
  if (slot == RTL_QUICK_SLOT)
    snprintf(out, size, "QUICK");
  else
    snprintf(out, size, "SLOT %02d", slot + 1);
}

// The first of the three slots shown and the range line ("01-03 / 13").
int visible_first(char *range, size_t size) {
  const int total = slot_count();
  // Keeps the selection in the middle except at the ends. Of 13 slots, selection 0 shows 01-03,
  // selection 6 shows 06-08, and selection 12 would start at 11 but is held at 10, showing 11-13.
  int first = s_selected - 1 > 0 ? s_selected - 1 : 0;
  if (first > total - 3) first = total - 3;
  snprintf(range, size, "%02d-%02d / %02d", first + 1, first + 3, total);
  return first;
}

void draw_slot_card(int k, int slot) {
  u32 *px = s_panel;
  // Cards are 106 high at a pitch of 112; the third ends at row 381, above the footer at 388.
  const int g = 112 * k;
  const bool sel = slot == s_selected;
  snes_ovl_fill_rect(px, kPW, kPH, 20, g + 52, 472, 106, sel ? 0xFF2B2830u : 0xFF191D27u);
  snes_ovl_stroke_rect(px, kPW, kPH, 20, g + 52, 472, 106, sel ? 0xFFFFD24Du : 0xFF303746u);
  char label[24];
  slot_label(slot, label, sizeof label);
  snes_ovl_draw_text(px, kPW, kPH, 32, g + 66, label, sel ? 0xFFFFD24Du : 0xFFE2E5EBu, 1);
  time_t mtime = 0;
  const long long size = slot_file_size(slot, &mtime);
  if (s_have_thumb[slot]) {
    snes_ovl_draw_thumb(px, kPW, kPH, 108, g + 55, 116, 100, s_thumbs[slot]);
    snes_ovl_stroke_rect(px, kPW, kPH, 108, g + 55, 116, 100, 0xFF3A4352u);
  } else {
    snes_ovl_fill_rect(px, kPW, kPH, 108, g + 55, 116, 100, 0xFF242A35u);
    snes_ovl_stroke_rect(px, kPW, kPH, 108, g + 55, 116, 100, 0xFF3A4352u);
    // A snapshot can exist without a readable thumbnail, so the file size decides between the two
    // words.
    if (size > 0)
      snes_ovl_draw_text(px, kPW, kPH, 142, g + 98, "SAVED", 0xFF9AA3B2u, 1);
    else
      snes_ovl_draw_text(px, kPW, kPH, 142, g + 98, "NEW", 0xFF707887u, 1);
  }
  char date[32] = "NEW SLOT";
  if (size > 0) {
    struct tm tm;
    if (localtime_r(&mtime, &tm)) strftime(date, sizeof date, "%Y-%m-%d %H:%M", &tm);
  }
  snes_ovl_draw_text(px, kPW, kPH, 242, g + 94, date, sel ? 0xFFFFFFFFu : 0xFFB2B8C2u, 1);
  if (sel) snes_ovl_draw_text(px, kPW, kPH, 420, g + 136, "SELECT", 0xFFFFD24Du, 1);
}

void draw_panel() {
  u32 *px = s_panel;
  snes_ovl_fill_rect(px, kPW, kPH, 0, 0, kPW, kPH, 0xFF0F1118u);
  snes_ovl_fill_rect(px, kPW, kPH, 0, 0, 512, 40, 0xFF171B25u);
  snes_ovl_draw_text(px, kPW, kPH, 20, 12, "SAVE STATES", 0xFFFFD24Du, 2);
  snes_ovl_draw_text(px, kPW, kPH, 384, 16, "SELECT+R MENU", 0xFFB8BDC8u, 1);
  // Opening the menu clears the flag, so the first draw picks up thumbnail files that changed
  // since the last time.
  if (!s_thumbs_scanned) scan_thumbs();
  char range[32];
  const int first = visible_first(range, sizeof range);
  snes_ovl_draw_text(px, kPW, kPH, 20, 42, range, 0xFF7F8796u, 1);
  for (int k = 0; k < 3; k++) draw_slot_card(k, first + k);
  snes_ovl_fill_rect(px, kPW, kPH, 0, 388, 512, 60, 0xFF171B25u);
  snes_ovl_draw_button(px, kPW, kPH, 20, 398, 'A', 0xFF6BE06Bu);
  snes_ovl_draw_text(px, kPW, kPH, 44, 402, "LOAD", 0xFFE2E5EBu, 1);
  snes_ovl_draw_button(px, kPW, kPH, 116, 398, 'X', 0xFF5FA8FFu);
  snes_ovl_draw_text(px, kPW, kPH, 140, 402, "SAVE", 0xFFE2E5EBu, 1);
  snes_ovl_draw_button(px, kPW, kPH, 212, 398, 'B', 0xFFFF6B6Bu);
  snes_ovl_draw_text(px, kPW, kPH, 236, 402, "BACK", 0xFFE2E5EBu, 1);
  snes_ovl_draw_text(px, kPW, kPH, 316, 402, "UP DOWN SLOT", 0xFF7F8796u, 1);
  snes_ovl_draw_text(px, kPW, kPH, 20, 422,
                     s_mirror ? "NETPLAY: THE HOST CONTROLS THIS MENU"
                              : "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK",
                     0xFFB8BDC8u, 1);
  if (s_status[0]) snes_ovl_draw_text(px, kPW, kPH, 20, 436, s_status, 0xFFFFD24Du, 1);
  s_dirty = false;
}

}  // namespace

bool snes_savestate_thumb_parse(const u8 *bytes, size_t size, u32 *pixels) {
  // The size test has to come first, since the others read the header. On failure pixels is left
  // as it was, and a longer file is accepted with its tail ignored.
  if (!bytes || size < SNES_THUMB_FILE_SIZE || get_le32(bytes) != SNES_THUMB_MAGIC ||
      get_le32(bytes + 4) != u32(kTW) || get_le32(bytes + 8) != u32(kTH))
    return false;
  // Opaque whatever the file says: the panel draws thumbnails without blending.
  for (int i = 0; i < kTW * kTH; i++) pixels[i] = get_le32(bytes + 12 + 4 * i) | 0xFF000000u;
  return true;
}

bool snes_savestate_thumb_read(const char *path, u32 *pixels) {
  // A regular file holding at least the header and the pixels; O_NONBLOCK, so
  // that a pipe under a thumbnail's name cannot stall the game while the menu
  // opens.
  const int fd = path ? open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
  if (fd < 0) return false;
  static u8 bytes[SNES_THUMB_FILE_SIZE];
  struct stat st;
  size_t got = 0;
  // If the file is refused or ends early, got stays below the full size and the parser rejects it,
  // so bytes left in the static buffer by an earlier read are not used.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && u64(st.st_size) >= SNES_THUMB_FILE_SIZE) {
    while (got < sizeof bytes) {
      const ssize_t n = read(fd, bytes + got, sizeof bytes - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
  }
  close(fd);
  return snes_savestate_thumb_parse(bytes, got, pixels);
}

int snes_savestate_menu_poll_open(u32 pad) {
  const u32 prev = s_prev_inputs;
  s_prev_inputs = pad;
  // Opens only on the sample that completes the chord: 0x004 followed by 0x804 opens, while
  // holding 0x804 does not open again.
  if (s_open || (pad & kChord) != kChord || (prev & kChord) == kChord) return 0;
  if (netplay()) {
    if (!snes_netplay_menu_open()) return 0;
    // The quick slot may still be selected from local play, but netplay has no such slot.
    if (s_selected == RTL_QUICK_SLOT) s_selected = 0;
  }
  s_open = true;
  s_mirror = false;
  s_status[0] = 0;
  if (netplay()) snprintf(s_status, sizeof s_status, "PAUSING EVERY PEER ON ONE FRAME...");
  s_thumbs_scanned = false;
  s_repeat_dir = 0;
  mark_dirty();
  return 1;
}

void snes_savestate_menu_poll_nav(u32 pad, u32 ticks_ms) {
  if (forbidden() || !s_open) {
    // Tracked even while input is ignored, so a button already held when control arrives does not
    // count as a press.
    s_prev_inputs = pad;
    return;
  }
  const u32 pressed = pad & ~s_prev_inputs;
  s_prev_inputs = pad;
  // Either chord button may come last; the test needs one newly pressed and both down. Close, load
  // and save are tried in that order, and at most one acts per poll.
  if (((pressed & kChord) && (pad & kChord) == kChord) || (pressed & kB)) {
    request_close();
    return;
  }
  if (pressed & kA) {
    submit(false);
    return;
  }
  if (pressed & kX) {
    submit(true);
    return;
  }
  // Directions use the held state rather than the press, because holding repeats; down wins if
  // both are held.
  const int dir = (pad & kDown) ? 1 : (pad & kUp) ? -1 : 0;
  if (!dir) {
    s_repeat_dir = 0;
    return;
  }
  if (dir != s_repeat_dir) {
    s_repeat_dir = dir;
    // The first move is immediate, the next after 350 ms and the rest every 90 ms: held from 1000,
    // moves fall due at 1000, 1350 and 1440.
    s_repeat_next = ticks_ms + 350;
    move(dir);
  } else if (i32(ticks_ms - s_repeat_next) >= 0) {
    s_repeat_next = ticks_ms + 90;
    move(dir);
  }
}

void snes_savestate_menu_handle_key(int key, int repeat) {
  if (forbidden() || !s_open || repeat) return;
  if (key == 8 || key == 27) {
    request_close();
    return;
  }
  int slot = -1;
  // Keys 1 to 9 give slots 0 to 8, followed by 0, minus and equals for 9, 10 and 11. A key only
  // selects; it does not submit.
  if (key >= '1' && key <= '9') slot = key - '1';
  if (key == '0') slot = 9;
  if (key == '-') slot = 10;
  if (key == '=') slot = 11;
  if (key == 'q' && !netplay()) slot = RTL_QUICK_SLOT;
  if (slot >= 0) select_slot(slot);
}

int snes_savestate_menu_is_open() {
  return s_open ? 1 : 0;
}

int snes_savestate_menu_selected() {
  return s_selected;
}

void snes_savestate_menu_close() {
  if (s_open) request_close();
}

u32 snes_savestate_menu_filter_guest_input(u32 pad) {
  // With 0x100 guarded, pad 0x110 passes as 0x010. Once that button is up its guard bit clears,
  // and the next press gets through.
  const u32 out = pad & ~s_input_guard;
  s_input_guard &= pad;
  return out;
}

void snes_savestate_menu_set_compose(SnesSavestateCompose compose) {
  s_compose = compose;
}

void snes_savestate_menu_note_frame(const u32 *pixels, int width, int height) {
  if (!pixels || width < 1 || height <= 0) return;
  // The thumbnail stays at the picture from before the menu opened, except that netplay frames are
  // still taken until the shared menu is ready.
  if (s_open && !(netplay() && !snes_netplay_menu_ready())) return;
  snes_ovl_sample_thumb(s_live_thumb, pixels, width, height);
  s_have_live_thumb = true;
}

// Gives a slot its thumbnail when the save was made outside this menu.
void snes_savestate_menu_note_slot_saved(int slot) {
  if (slot >= 0 && slot < SNES_SAVESTATE_SLOTS) take_slot_thumbnail(slot);
}

int snes_savestate_menu_overlay_image(const u32 **pixels, int *width, int *height) {
  if (!s_open) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
  }
  if (s_dirty) draw_panel();
  if (pixels) *pixels = s_panel;
  if (width) *width = kPW;
  if (height) *height = kPH;
  return 1;
}

void snes_savestate_menu_viewport(int width, int height, int *x, int *y, int *w, int *h) {
  int vx = 0, vy = 0, vw = 0, vh = 0;
  if (width > 0 && height > 0) {
    // Largest 4:3 rectangle, centred: 1920 x 1080 gives 1440 x 1080 at x 240, and 1080 x 1920
    // gives 1080 x 810 at y 555. A size that is not positive gives all zeros.
    if (4 * height < 3 * width) {
      vw = 4 * height / 3;
      vx = (width - vw) / 2;
      vh = height;
    } else {
      vw = width;
      vh = 3 * width / 4;
      vy = (height - vh) / 2;
    }
  }
  if (x) *x = vx;
  if (y) *y = vy;
  if (w) *w = vw;
  if (h) *h = vh;
}

int snes_savestate_menu_netplay_show() {
  if (s_selected == RTL_QUICK_SLOT) s_selected = 0;
  // The host's menu may already be open from the chord; its status line and repeat state are then
  // kept.
  if (!s_open) {
    s_open = true;
    s_status[0] = 0;
    s_repeat_dir = 0;
  }
  scan_thumbs();
  s_mirror = !snes_netplay_is_host();
  mark_dirty();
  return s_mirror ? 1 : 0;
}

void snes_savestate_menu_netplay_hide() {
  if (s_open) local_close();
}

void snes_savestate_menu_netplay_cursor(int slot) {
  if (slot < 0 || slot > 11) return;
  s_selected = slot;
  s_status[0] = 0;
  mark_dirty();
}

void snes_savestate_menu_netplay_status(const char *format, int slot) {
  // The format receives the slot number counted from 1. A null format keeps the text but still
  // rescans the thumbnails.
  if (format) snprintf(s_status, sizeof s_status, format, slot + 1);
  scan_thumbs();
  mark_dirty();
}

// Works whether or not the menu is open. The result speaks for the snapshot alone; a thumbnail
// that could not be written does not change it.
int snes_savestate_menu_netplay_write_slot(int slot) {
  if (slot < 0 || slot > 11) return 0;
  RtlEnsureSaveDir();
  char path[1024];
  if (!slot_path(slot, path, sizeof path) || !RtlSaveSnapshot(path)) return 0;
  take_slot_thumbnail(slot);
  return 1;
}

const char *snes_savestate_menu_status() {
  return s_status;
}

void snes_savestate_menu_reset_for_test() {
  // The thumbnails in memory stay, but clearing the scan flag makes the next draw read them again.
  s_open = s_mirror = s_have_live_thumb = s_thumbs_scanned = false;
  s_selected = s_repeat_dir = 0;
  s_status[0] = 0;
  s_prev_inputs = s_input_guard = 0;
  s_compose = nullptr;
  mark_dirty();
}
