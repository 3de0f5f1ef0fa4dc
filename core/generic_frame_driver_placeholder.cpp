// Generic frame driver: placeholder until the driver's frame run and its
// simple HDMA are built. The hook table, the boot policy and the reset are
// what the content-variant registry uses and are complete; a variant run on
// this table does not run guest frames yet and says so once.
#include "core/generic_frame_driver.h"

#include <cstdio>
#include <cstring>

#include "core/game_info.h"

static RtlGameInfo s_game_info;
static char s_title[64] = "variant";
static SnesBootPolicy s_boot;
static u32 s_resume_pc;

const RtlGameInfo *snes_generic_frame_driver_game_info(const char *name) {
  s_game_info = RtlGameInfo{};
  if (name && *name) snprintf(s_title, sizeof s_title, "%s", name);
  s_game_info.name = s_title;
  s_game_info.run_one_frame = snes_generic_frame_driver_run_frame;
  s_game_info.draw_ppu_frame = snes_generic_frame_driver_draw_ppu_frame;
  s_game_info.save_prefix = "save";
  s_game_info.on_variant_start = snes_generic_frame_driver_reset;
  return &s_game_info;
}

void snes_generic_frame_driver_reset() {
  s_resume_pc = 0;
}

void snes_generic_frame_driver_set_boot_policy(const SnesBootPolicy *policy) {
  if (!policy) {
    s_boot = SnesBootPolicy{};
    return;
  }
  s_boot = *policy;
  if (s_boot.poke_count > SNES_BOOT_POKES_MAX) s_boot.poke_count = SNES_BOOT_POKES_MAX;
}

const SnesBootPolicy *snes_generic_frame_driver_boot_policy() {
  return &s_boot;
}

static void say_not_built() {
  static bool said;
  if (said) return;
  said = true;
  fprintf(stderr, "[frame-driver] the generic frame driver does not run frames in this build\n");
}

void snes_generic_frame_driver_run_frame() {
  say_not_built();
}

void snes_generic_frame_driver_draw_ppu_frame() {
  say_not_built();
}
