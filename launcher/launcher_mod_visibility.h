// Which mod packages and features the launcher lists: concealable features
// (engine-owned ones) are hidden under a provider that conceals them, and a
// concealable feature under one that does not is listed only while enabled.
#pragma once

#include "launcher/launcher_ng_capi.h"

int launcher_mod_feature_concealed(const VezodoLauncherCModProvider *p,
                                   const VezodoLauncherCModFeature *row);
int launcher_mod_feature_listed(const VezodoLauncherCModProvider *p,
                                const VezodoLauncherCModFeature *row);
int launcher_mod_package_listed(const VezodoLauncherCModProvider *p, const char *package_id);
int launcher_mod_listed_feature_count(const VezodoLauncherCModProvider *p);
// "Disable all": switches off every enabled feature that is not concealed;
// returns how many were switched.
int launcher_mod_disable_all(const VezodoLauncherCModProvider *p);
