// The save-state browser: a modal panel listing the save slots (SLOT 01-12
// and QUICK) with a thumbnail, a time and a status line, driven by the pad or
// the keyboard while the host keeps the game frozen. Each slot's thumbnail
// lives beside its snapshot file as a "STHB" file (57,356 bytes: magic, width
// 128, height 112, then 128 x 112 ARGB8888 pixels). Main thread only.
#pragma once

#include "base/types.h"

constexpr int SNES_SAVESTATE_SLOTS = 13;  // 0-11 numbered, 12 the quick slot
constexpr int SNES_SAVESTATE_PANEL_W = 512;
constexpr int SNES_SAVESTATE_PANEL_H = 448;
constexpr int SNES_SAVESTATE_COMPOSE_PIXELS = 262144;
constexpr u32 SNES_THUMB_MAGIC = 0x42485453;  // "STHB"
constexpr u64 SNES_THUMB_FILE_SIZE = 12 + 128 * 112 * 4;

// Fills pixels (capacity in pixels) with a composed picture of the current
// frame, rows packed; non-zero on success with the size written.
using SnesSavestateCompose = int (*)(u32 *pixels, int capacity, int *width, int *height);

// Opens on the Select+R chord completed in this poll; 1 when it opened.
int snes_savestate_menu_poll_open(u32 pad);
void snes_savestate_menu_poll_nav(u32 pad, u32 ticks_ms);
void snes_savestate_menu_handle_key(int key, int repeat);
int snes_savestate_menu_is_open();
int snes_savestate_menu_selected();
void snes_savestate_menu_close();
// The pad word the game may see: buttons held when the browser closed stay
// hidden until released.
u32 snes_savestate_menu_filter_guest_input(u32 pad);
void snes_savestate_menu_set_compose(SnesSavestateCompose compose);
void snes_savestate_menu_note_frame(const u32 *pixels, int width, int height);
void snes_savestate_menu_note_slot_saved(int slot);
int snes_savestate_menu_overlay_image(const u32 **pixels, int *width, int *height);
void snes_savestate_menu_viewport(int width, int height, int *x, int *y, int *w, int *h);

int snes_savestate_menu_netplay_show();
void snes_savestate_menu_netplay_hide();
void snes_savestate_menu_netplay_cursor(int slot);
void snes_savestate_menu_netplay_status(const char *format, int slot);
int snes_savestate_menu_netplay_write_slot(int slot);

// The status line ("" when none).
const char *snes_savestate_menu_status();
// Reads a thumbnail file: true with its 128 x 112 pixels when it is a regular
// file with the right header and all its pixels (bytes after them are not read).
bool snes_savestate_thumb_read(const char *path, u32 *pixels);
// The same over the file's bytes in memory (the fuzz target's entry).
bool snes_savestate_thumb_parse(const u8 *bytes, size_t size, u32 *pixels);
// Test seam: back to the state at start (closed, slot 0, no thumbnails).
void snes_savestate_menu_reset_for_test();
