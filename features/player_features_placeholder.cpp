// Least behaviour of the player features until they are built (see the header).
#include "features/player_features.h"

void snes_osd_note_frame() {}
void snes_osd_toggle_fps() {}
void snes_osd_set_fps_visible(bool) {}
void snes_osd_set_turbo(bool) {}
void snes_osd_note_volume(int) {}
// The out parameters are left unset, so a caller must test the result before reading them.
bool snes_osd_image(const u32 **, int *, int *) {
  return false;
}
bool snes_osd_volume_image(const u32 **, int *, int *) {
  return false;
}
void snes_osd_present_done() {}

void snes_rewind_configure() {}
void snes_rewind_shutdown() {}
void snes_rewind_note_framebuffer(const u32 *, int, int) {}
void snes_rewind_note_frame() {}

// The input passes through whole, since no menu is ever open here to claim part of it.
u32 snes_savestate_menu_filter_guest_input(u32 input) {
  return input;
}
void snes_savestate_menu_poll_open(u32) {}
bool snes_savestate_menu_is_open() {
  return false;
}
void snes_savestate_menu_note_frame(const u32 *, int, int) {}

int snes_runahead_run_frame(u32) {
  return 0;
}
void snes_runahead_set_frames(int) {}
void snes_runahead_shutdown() {}

// Holds no picture; it exists so that create can return a real handle for destroy to release.
struct VezodoFrameBlend {
  int unused;
};
VezodoFrameBlend *vezodo_frame_blend_create() {
  return new VezodoFrameBlend{};
}
// Deleting null does nothing, so a null handle is accepted.
void vezodo_frame_blend_destroy(VezodoFrameBlend *blend) {
  delete blend;
}
void vezodo_frame_blend_reset(VezodoFrameBlend *) {}
void vezodo_frame_blend_apply(VezodoFrameBlend *, u32 *, int, int, i64) {}
void vezodo_frame_blend_apply_holding(VezodoFrameBlend *, u32 *, int, int, i64) {}

// Reports failure on every call, so that a script does not count on files that were not written.
int snes_state_dump(const char *, const char *, const u32 *, i64, i32, i32, u32) {
  return 1;  // nothing written yet
}
