// On-screen display: the status line (frames per second, turbo), short-lived
// messages (toasts) and the volume popup, rendered as small ARGB8888 images
// that the host composes over the presented picture. Main thread only.
#pragma once

#include "base/types.h"

void snes_osd_toggle_fps();
void snes_osd_set_fps_visible(int on);
int snes_osd_fps_visible();
// Records one simulated frame for the frame-rate meter.
void snes_osd_note_frame();
float snes_osd_fps();
void snes_osd_set_turbo(int on);
int snes_osd_turbo();

// Shows a toast for duration_ms (2,000 ms when <= 0); replaces the current one.
void snes_osd_push(const char *text, int duration_ms);
// The toast shown now ("" when none).
const char *snes_osd_message();
// Slot toasts print the slot index as given ("Slot 0 saved" for the
// browser's SLOT 01). The quick slot has toasts of its own words.
void snes_osd_push_slot_saved(int slot);
void snes_osd_push_slot_loaded(int slot);
void snes_osd_push_slot_empty(int slot);

void snes_osd_note_volume(int percent);
constexpr int SNES_OSD_VOLUME_W = 60, SNES_OSD_VOLUME_H = 160;
// The volume popup (60 x 160) while it is shown: 1, else 0 with null and zero
// sizes. Each out-pointer may be null.
int snes_osd_volume_image(const u32 **pixels, int *w, int *h);
// The status/toast image while a status line or a toast is shown.
int snes_osd_image(const u32 **pixels, int *w, int *h);
// Whether the host must present a frame for the display's sake.
int snes_osd_needs_present();
void snes_osd_present_done();

// Test seam: the performance counter with its frequency and the millisecond
// tick the display reads (null restores the system clocks).
void snes_osd_set_clock(u64 (*counter)(), u64 frequency, u32 (*ticks_ms)());
// Test seam: back to the state at start.
void snes_osd_reset_for_test();
