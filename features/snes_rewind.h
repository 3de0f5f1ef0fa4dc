// Rewind: a ring of in-memory snapshots taken every few frames, each with a
// thumbnail of the picture at that moment, and the filmstrip the player
// scrubs through while the game is frozen; committing loads the chosen
// snapshot. Main thread only.
#pragma once

#include "base/types.h"
#include "features/snes_overlay_draw.h"

struct SnesRewindSlot {
  u8 *blob;  // owned, kept for reuse
  u64 used;
  u64 capacity;
  u32 thumb[SNES_THUMB_W * SNES_THUMB_H];
  i32 has_thumb;
  i32 valid;
};

constexpr i32 SNES_REWIND_STRIP_W = 512;
constexpr i32 SNES_REWIND_STRIP_H = 176;

// The host's [Rewind] settings; they take effect at the next configure.
void snes_rewind_set_defaults(int enabled, int depth, int interval);
void snes_rewind_configure();
void snes_rewind_shutdown();
int snes_rewind_enabled();
void snes_rewind_note_framebuffer(const u32 *pixels, int width, int height);
void snes_rewind_note_frame();
int snes_rewind_open();
int snes_rewind_is_open();
// direction < 0: one snapshot older; >= 0: one newer.
void snes_rewind_step(int direction);
float snes_rewind_selected_seconds();
void snes_rewind_commit();
void snes_rewind_close();
int snes_rewind_overlay_image(const u32 **pixels, int *width, int *height);

// For tests and the host's diagnostics.
int snes_rewind_count();
int snes_rewind_depth();
int snes_rewind_interval();
int snes_rewind_selected();
