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
// "Disable all", all or nothing: every row is read first and one that cannot
// be read stops the pass with nothing switched; then every enabled feature
// that is not concealed is switched off. When a switch is refused, what this
// pass switched off is switched back on, newest first, and *refusal (when
// given) holds the provider's error text at the refusal ("" when it gave
// none). *switched (when given) counts the features left switched off.
enum LauncherModDisableAll {
  LAUNCHER_MOD_DISABLE_ALL_DONE,
  LAUNCHER_MOD_DISABLE_ALL_UNREADABLE,
  LAUNCHER_MOD_DISABLE_ALL_REFUSED,
  LAUNCHER_MOD_DISABLE_ALL_UNAVAILABLE,  // no feature_count, feature_get or feature_enable
};
LauncherModDisableAll launcher_mod_disable_all(const VezodoLauncherCModProvider *p,
                                               std::string *refusal = nullptr,
                                               int *switched = nullptr);
