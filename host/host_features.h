// The host's side of the player features: the capture and compose callbacks
// they call back into, the on-screen display composition, the frozen-frame
// present of the modal overlays, the rewind filmstrip and save-state browser
// loops of the main loop, and the overlay self-test drills.
#pragma once

#include "base/types.h"

struct SDL_Renderer;
union SDL_Event;
struct HostRect;

// ---- Presentation side ----
// Draws the on-screen display images into a picture (sizes divided by d).
void ComposeOsd(u32 *pixels, i64 pitch, int width, int height, int divisor);
// Re-presents the frozen frame at twice its size with the open overlay over
// it (the browser's panel fitted and centred, the filmstrip across the
// bottom) and the display, through the renderer's usual path.
void PresentFrozenWithOverlay();
// One event of the save-state browser's loop: keys step the browser at once,
// so that a tap shorter than a pump is seen. False for an event it ignores.
bool host_browser_event(const SDL_Event &e, u32 ticks_ms);
// The pump of the browser's loop after its events: player 1's pad word (the
// keyboard word, the gamepads' buttons and the first gamepad's stick) and the
// clock.
void host_browser_pump(u32 ticks_ms);
// Compose callback of the save-state browser: the current frame through the
// descriptor's present hook; 1 with the size, or 0.
int ComposeStateThumbnail(u32 *pixels, int capacity, int *width, int *height);
// Capture callback of run-ahead; context points to the loop's frame counter.
void RunaheadCapture(void *context, int render);
// The on-screen display's status/toast image drawn at (8, 8) of an SDL
// renderer, for hosts that present that way (this host composes it itself).
void snes_osd_draw_sdl(SDL_Renderer *renderer);

// ---- Start-up, main loop and drills ----
// Attaches the virtual pad of the pad-gesture drill (OVERLAY_SELFTEST_PAD),
// before the gamepads are opened.
void host_features_attach_selftest_pad();
// Whether the self-test pad keeps this device (instance id) from a seat.
bool host_selftest_pad_excludes(i32 instance_id);
// Run-ahead capture, rewind ring, OSD frame rate and the browser's compose
// callback, just before the main loop.
void host_features_start(u32 *frame_counter);
// Steps 16 and 17 of an iteration: opens and runs the rewind filmstrip or the
// save-state browser when asked. True when an overlay ran (the iteration
// ends there); *running drops on a quit event.
bool host_features_overlays(u32 guest_input, bool *running, const char **exit_reason);
// The self-test drills that act per frame (once per frame counter value).
void host_features_drills(u32 frame_counter);

// ---- Gamepad side ----
// One pump of a modal overlay loop while the self-test pad runs.
void OverlaySelftestPadTick(u32 pump);
// Filmstrip keys: Return/Space commit, Escape closes, Left/Right step.
void RewindKeyDown(int key);
