/*
 * Decides which mod features and packages are shown, and switches off the enabled ones in one pass
 * that is undone on refusal. The queries read the provider's rows afresh on each call and keep no
 * state. A provider without the feature slots gives a count of 0, while its packages stay listed.
 */
#include "launcher/launcher_mod_visibility.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

bool get_feature(const VezodoLauncherCModProvider *p, int i, VezodoLauncherCModFeature *row) {
  // Zeroed first, so a field the provider leaves unset reads as 0 or empty. The package id is
  // terminated below because it is later compared as a string.
  memset(row, 0, sizeof *row);
  if (!p->feature_get(p->user_data, i, row)) return false;
  row->package_id[sizeof row->package_id - 1] = 0;
  return true;
}

bool has_feature_slots(const VezodoLauncherCModProvider *p) {
  return p && p->feature_count && p->feature_get;
}

}  // namespace

int launcher_mod_feature_concealed(const VezodoLauncherCModProvider *p,
                                   const VezodoLauncherCModFeature *row) {
  return row && row->concealable && p && p->conceal_flagged ? 1 : 0;
}

int launcher_mod_feature_listed(const VezodoLauncherCModProvider *p,
                                const VezodoLauncherCModFeature *row) {
  if (!row) return 0;
  if (!row->concealable) return 1;
  if (!p || !p->conceal_flagged) return row->enabled ? 1 : 0;
  return 0;
}

// Hides a package only when the provider conceals, at least one readable row belongs to it and all
// such rows are concealable. One ordinary feature, or no row at all, keeps it listed.
int launcher_mod_package_listed(const VezodoLauncherCModProvider *p, const char *package_id) {
  if (!has_feature_slots(p) || !package_id || !p->conceal_flagged) return 1;
  int n = p->feature_count(p->user_data);
  bool found = false;
  for (int i = 0; i < n; i++) {
    VezodoLauncherCModFeature row;
    if (!get_feature(p, i, &row) || strcmp(row.package_id, package_id) != 0) continue;
    if (!row.concealable) return 1;
    found = true;
  }
  return found ? 0 : 1;
}

int launcher_mod_listed_feature_count(const VezodoLauncherCModProvider *p) {
  if (!has_feature_slots(p)) return 0;
  int n = p->feature_count(p->user_data);
  int listed = 0;
  for (int i = 0; i < n; i++) {
    VezodoLauncherCModFeature row;
    if (get_feature(p, i, &row) && launcher_mod_feature_listed(p, &row)) listed++;
  }
  return listed;
}

LauncherModDisableAll launcher_mod_disable_all(const VezodoLauncherCModProvider *p,
                                               std::string *refusal, int *switched) {
  if (refusal) refusal->clear();
  if (switched) *switched = 0;
  if (!has_feature_slots(p) || !p->feature_enable) return LAUNCHER_MOD_DISABLE_ALL_UNAVAILABLE;
  const int n = p->feature_count(p->user_data);
  // Sized once and never grown, because off keeps pointers into it. A negative count gives no rows
  // and ends as done with 0 switched.
  std::vector<VezodoLauncherCModFeature> rows(size_t(n > 0 ? n : 0));
  for (int i = 0; i < n; i++) {
    VezodoLauncherCModFeature &row = rows[size_t(i)];
    if (!get_feature(p, i, &row)) return LAUNCHER_MOD_DISABLE_ALL_UNREADABLE;
    row.id[sizeof row.id - 1] = 0;
  }
  std::vector<const VezodoLauncherCModFeature *> off;
  for (const VezodoLauncherCModFeature &row : rows) {
    // Features already off are left out here, so switching back after a refusal cannot enable one
    // that was off before.
    if (!row.enabled || launcher_mod_feature_concealed(p, &row)) continue;
    if (p->feature_enable(p->user_data, row.package_id, row.id, 0)) {
      off.push_back(&row);
      continue;
    }
    // The text is taken before switching back, which may replace it.
    const char *e = p->error ? p->error(p->user_data) : nullptr;
    if (refusal && e) *refusal = e;
    for (auto it = off.rbegin(); it != off.rend(); ++it)
      p->feature_enable(p->user_data, (*it)->package_id, (*it)->id, 1);
    return LAUNCHER_MOD_DISABLE_ALL_REFUSED;
  }
  if (switched) *switched = int(off.size());
  return LAUNCHER_MOD_DISABLE_ALL_DONE;
}
