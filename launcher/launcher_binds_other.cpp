// The binding facade's dispatch for the consoles other than the SNES.
#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_internal.h"
#include "launcher/launcher_model.h"

bool lb_other_console(const char *id) {
  static const char *const kIds[] = {"psx", "n64", "nes", "genesis", "gb", "gbc", "gba"};
  for (const char *k : kIds)
    if (!strcmp(id, k)) return true;
  return false;
}

void lb_other_load(LauncherModel *) {}
void lb_other_reload_player_display(LauncherModel *, int) {}
void lb_other_set_button(LauncherModel *, int, int, int) {}
void lb_other_set_pad_button(LauncherModel *, int, int, int, int, int) {}
void lb_other_reset_player(LauncherModel *, int) {}
void launcher_binds_refresh_camera(LauncherModel *) {}
void launcher_binds_set_zapper(int, int) {}
void launcher_binds_sync_psx_pad_sources(LauncherModel *, const LauncherPadInfo *, int) {}
void launcher_binds_prepare_psx_launch(LauncherModel *, const LauncherPadInfo *, int) {}
void launcher_binds_set_camera(LauncherModel *, int, int) {}
