// The player features as the desktop host calls them: on-screen display,
// rewind ring, save-state browser, run-ahead and frame blending. Until the
// features are built, player_features_placeholder.cpp gives each call its
// least behaviour (nothing shown, nothing recorded, run-ahead declines every
// frame, blending leaves the picture as it is).
#pragma once

#include "core/types.h"

// On-screen display.
void snes_osd_note_frame();
void snes_osd_toggle_fps();
void snes_osd_set_fps_visible(bool on);
void snes_osd_set_turbo(bool on);
void snes_osd_note_volume(int volume);
// Pixels (0x00RRGGBB) and size of the status image; false when none.
bool snes_osd_image(const u32 **pixels, int *w, int *h);
bool snes_osd_volume_image(const u32 **pixels, int *w, int *h);
void snes_osd_present_done();

// Rewind ring.
void snes_rewind_configure();
void snes_rewind_shutdown();
void snes_rewind_note_framebuffer(const u32 *pixels, int w, int h);
void snes_rewind_note_frame();

// Save-state browser.
u32 snes_savestate_menu_filter_guest_input(u32 input);
void snes_savestate_menu_poll_open(u32 input);
bool snes_savestate_menu_is_open();
void snes_savestate_menu_note_frame(const u32 *pixels, int w, int h);

// Run-ahead: 0 when it declines the frame (the host then runs it itself).
int snes_runahead_run_frame(u32 input);
void snes_runahead_set_frames(int frames);
void snes_runahead_shutdown();

// Frame blending (per-byte average with the held frame).
struct VezodoFrameBlend;
VezodoFrameBlend *vezodo_frame_blend_create();
void vezodo_frame_blend_destroy(VezodoFrameBlend *blend);
void vezodo_frame_blend_reset(VezodoFrameBlend *blend);
void vezodo_frame_blend_apply(VezodoFrameBlend *blend, u32 *pixels, int w, int h, i64 pitch);
void vezodo_frame_blend_apply_holding(VezodoFrameBlend *blend, u32 *pixels, int w, int h,
                                      i64 pitch);

// State dump set for scripts; non-zero when something could not be written.
int snes_state_dump(const char *dir, const char *name, const u32 *pixels, i64 pitch, i32 ws_extra,
                    i32 height, u32 frame);
