// Which mod packages and features the launcher lists: concealable features
// (engine-owned ones) are hidden under a provider that conceals them, and a
// concealable feature under one that does not is listed only while enabled.
#pragma once

#include <string>

#include "launcher/launcher_ng_capi.h"

int launcher_mod_feature_concealed(const VezodoLauncherCModProvider *p,
                                   const VezodoLauncherCModFeature *row);
int launcher_mod_feature_listed(const VezodoLauncherCModProvider *p,
                                const VezodoLauncherCModFeature *row);
int launcher_mod_package_listed(const VezodoLauncherCModProvider *p, const char *package_id);
int launcher_mod_listed_feature_count(const VezodoLauncherCModProvider *p);
// "Disable all": switches off every enabled feature that is not concealed. A
// row that cannot be read is left as it is; a refused switch is the
// provider's to keep or undo, and the others are still switched off. Returns
// how many were switched; *refusal (when given) becomes the provider's error
// text at the first refusal ("" when it gives none), *refused whether there
// was one.
int launcher_mod_disable_all(const VezodoLauncherCModProvider *p, bool *refused = nullptr,
                             std::string *refusal = nullptr);
