#include "game/process_entry.h"

#include <cstdlib>

#include "game/dev_start.h"
#include "game/game_host.h"
#include "host/host_main.h"

void TwkApplyTimingDefaults() {
  // A value the user set, even an empty one, stays.
  static const char *const kDefaults[] = {"KORVANE_APU_BEAM_ELAPSED", "KORVANE_APU_HANDOFF",
                                          "KORVANE_APU_ABSOLUTE_PREANCHOR", "KORVANE_LLE_BOUNCE"};
  for (const char *name : kDefaults)
    if (!getenv(name)) setenv(name, "1", 0);
}

int TwkProcessEntry(int argc, char **argv) {
  TwkApplyTimingDefaults();
  int dev = TwkDevParseArgs(&argc, argv);
  if (dev < 0) return 2;
  if (dev > 0) return 0;
  return korvane_desktop_main(&kGameHost, argc, argv);
}
