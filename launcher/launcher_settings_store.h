// The launcher's persisted share of the host's configuration file (SNES
// platform only): an overlay before the window shows and the write-back of
// the rows that changed during the run.
#pragma once

#include "launcher/launcher_ng_capi.h"

int launcher_settings_supported(const VezodoLauncherCDescriptor *d);
void launcher_settings_load(VezodoLauncherCSettings *s, const VezodoLauncherCDescriptor *d);
void launcher_settings_save(const VezodoLauncherCSettings *live,
                            const VezodoLauncherCSettings *start,
                            const VezodoLauncherCDescriptor *d);
