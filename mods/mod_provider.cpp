// The launcher's view of the catalog: one static table of row getters and
// edits. Edits change the selection in memory only and revalidate, so the
// next row read shows the new findings; "state.toml" is written by the commit.
#include <cstring>

#include "core/tier2_capture.h"
#include "mods/mod_archive.h"
#include "mods/mod_catalog.h"
#include "mods/mod_provider_types.h"

namespace Korvane {

namespace {

// The size is deduced from the array itself, so it follows a change of the row layout; a plain
// pointer would not compile here.
template <size_t N>
void put(char (&field)[N], const std::string &text) {
  write_text(field, N, text);
}

// Whether the text fits its row field whole. Cut, a text would name another
// package, version, feature, option, choice or file: a row whose id, version,
// choice value or option value in force (texts the launcher hands back to the
// table, or matches against them) would not fit is not given, and the
// launcher skips it; a version, path or default value that is only shown is
// left out whole.
template <size_t N>
bool fits(const char (&)[N], const std::string &text) {
  // Strictly less, to leave room for the terminator: a 96-byte id field takes at most 95 bytes of
  // text.
  return text.size() < N;
}

// With a null feature_id a finding on the package or on one of its features is enough, which is
// what a package row needs; a feature row passes its own id.
bool has_diagnostic(const Runtime &rt, const std::string &package_id,
                    const std::string *feature_id) {
  for (const Diagnostic &d : rt.validation.diagnostics)
    if (d.scope_package_id == package_id && (!feature_id || d.scope_feature_id == *feature_id))
      return true;
  return false;
}

i32 count_options(const Package &pkg, const std::string &feature_id) {
  return i32(feature_options(pkg, feature_id).size());
}

// The common end of a successful edit. Findings do not make the edit fail: it returns 1 even when
// the new selection conflicts, and the launcher learns of that from the rows and diagnostics it
// reads next. Clearing the error keeps an earlier failure from being reported after a success.
i32 finish_change(Runtime &rt) {
  refresh_validation();
  rt.last_error.clear();
  return 1;
}

// The package in use and one of its features, or nulls.
struct Found {
  const Package *pkg = nullptr;
  const Feature *feature = nullptr;
};
// The feature is looked up only inside the package in use, so a non-null feature implies a
// non-null package. Callers rely on this and test the feature alone.
Found find(const Runtime &rt, const char *package_id, const char *feature_id) {
  Found f;
  if (!package_id) return f;
  f.pkg = selected_package(rt, package_id);
  if (f.pkg && feature_id) f.feature = find_feature(*f.pkg, feature_id);
  return f;
}

// The text becomes one folder name in a path to be deleted. An empty text, "." or ".." would make
// the path name the package folder or its parent, and a separator would reach into another folder,
// so they are refused; the backslash is refused on all platforms.
bool single_component(const char *text) {
  if (!text || !*text || !strcmp(text, ".") || !strcmp(text, "..")) return false;
  return strpbrk(text, "/\\") == nullptr;
}

i32 provider_package_count(void *) {
  return mod_boundary("provider_package_count", 0,
                      [] { return i32(visible_packages(state()).size()); });
}

// The index counts through a list built anew in each call, so it holds only until an edit or a
// rescan changes that list.
i32 provider_package_get(void *, i32 index, VezodoLauncherCModPackage *row) {
  if (index < 0 || !row) return 0;
  return mod_boundary("provider_package_get", 0, [&]() -> i32 {
    Runtime &rt = state();
    std::vector<const Package *> list = visible_packages(rt);
    if (size_t(index) >= list.size()) return 0;
    const Package &pkg = *list[size_t(index)];
    // Tested before the row is cleared, so a refused row is left as the caller passed it.
    if (!fits(row->id, pkg.id) || !fits(row->version, pkg.version)) return 0;
    memset(row, 0, sizeof *row);
    put(row->id, pkg.id);
    put(row->version, pkg.version);
    put(row->name, pkg.name);
    put(row->author, pkg.author);
    put(row->description, pkg.description);
    put(row->license, pkg.license);
    bool any = false;
    // One enabled feature makes the whole package count as enabled, and the options are summed:
    // features with 3 and 2 options give an option_count of 5.
    for (const Feature &f : pkg.features) {
      any |= feature_enabled(rt, pkg, f);
      row->option_count += count_options(pkg, f.id);
    }
    row->enabled = any;
    row->removable = !pkg.engine_owned;
    row->needs_attention = has_diagnostic(rt, pkg.id, nullptr);
    // A finding outranks the enabled state in the text; row->enabled still tells whether a feature
    // is on.
    put(row->status, row->needs_attention ? "Needs attention" : any ? "Enabled" : "Installed");
    return 1;
  });
}

// Options belong to features in this catalog, so the package-level getters give no rows;
// provider_feature_option_get and provider_feature_choice_get serve them instead.
i32 provider_option_get(void *, const char *, i32, VezodoLauncherCModOption *) {
  return 0;
}

i32 provider_choice_get(void *, const char *, const char *, i32, VezodoLauncherCModChoice *) {
  return 0;
}

i32 provider_version_count(void *, const char *package_id) {
  if (!package_id) return 0;
  return mod_boundary("provider_version_count", 0, [&]() -> i32 {
    auto it = state().packages.find(package_id);
    return it == state().packages.end() ? 0 : i32(it->second.size());
  });
}

i32 provider_version_get(void *, const char *package_id, i32 index,
                         VezodoLauncherCModVersion *row) {
  if (!package_id || index < 0 || !row) return 0;
  return mod_boundary("provider_version_get", 0, [&]() -> i32 {
    Runtime &rt = state();
    auto it = rt.packages.find(package_id);
    if (it == rt.packages.end() || size_t(index) >= it->second.size()) return 0;
    auto v = it->second.begin();
    // Walks the package's versions in container order, the same order for which
    // provider_version_count gives the length.
    std::advance(v, index);
    const Package &pkg = v->second;
    if (!fits(row->version, pkg.version)) return 0;
    const Package *in_use = selected_package(rt, package_id);
    memset(row, 0, sizeof *row);
    put(row->version, pkg.version);
    // Compared by address, so selected_package must return a pointer into the catalog itself, not
    // to a copy.
    row->selected = in_use == &pkg;
    // A version not in use is reported as removable. For the one in use, a single enabled feature
    // is enough to turn this off, and later features cannot turn it on again: off, on, off gives
    // true, false, false.
    bool removable = true;
    if (row->selected)
      for (const Feature &f : pkg.features) removable = !feature_enabled(rt, pkg, f) && removable;
    row->removable = removable;
    return 1;
  });
}

// Switches all features of the version in use together. The selection is marked explicit for off
// as well as for on, so both are recorded as choices. Rivals for a plugin are deselected only when
// enabling, since a disabled feature competes with none.
i32 provider_enable(void *, const char *package_id, i32 enabled) {
  if (!package_id) return 0;
  return mod_boundary("provider_enable", 0, [&]() -> i32 {
    Runtime &rt = state();
    const Package *pkg = selected_package(rt, package_id);
    if (!pkg) return 0;
    for (const Feature &f : pkg->features) {
      FeatureSelection &fs = feature_selection(rt, *pkg, f.id);
      fs.enabled = enabled != 0;
      fs.is_explicit = true;
      if (enabled) deselect_plugin_rivals(rt, *pkg, f);
    }
    return finish_change(rt);
  });
}

i32 provider_select(void *, const char *package_id, const char *version) {
  if (!package_id || !version) return 0;
  return mod_boundary("provider_select", 0, [&]() -> i32 {
    Runtime &rt = state();
    auto it = rt.packages.find(package_id);
    // Checked before selections is indexed below, because operator[] would create an entry for an
    // unknown package.
    if (it == rt.packages.end() || !it->second.count(version)) {
      rt.last_error = "Unknown package version.";
      return 0;
    }
    // Only the version changes; the rest of the package's selection entry is left as it stands.
    rt.selections[package_id].version = version;
    return finish_change(rt);
  });
}

// Works on the disk at once, unlike the edits of the selection. The order is: check the names,
// refuse a version still in use, delete its folder, scan the catalog again, then validate against
// the result.
i32 provider_remove(void *, const char *package_id, const char *version) {
  if (!package_id || !version) return 0;
  return mod_boundary("provider_remove", 0, [&]() -> i32 {
    Runtime &rt = state();
    if (!valid_id(package_id) || !single_component(version)) {
      rt.last_error = "Cannot remove package version.";
      return 0;
    }
    if (const Package *pkg = selected_package(rt, package_id)) {
      if (pkg->engine_owned) return 0;
      // Only the version in use can have enabled features, so other versions of the package go
      // straight to the deletion.
      if (pkg->version == version) {
        for (const Feature &f : pkg->features) {
          if (feature_enabled(rt, *pkg, f)) {
            rt.last_error = "Disable this package's features before removing it.";
            return 0;
          }
        }
      }
    }
    fs::path folder = rt.root / "packages" / package_id / version;
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link counts as present even when its target
    // is gone. remove_all likewise deletes a link and not what it points to.
    bool present = fs::exists(fs::symlink_status(folder, ec));
    std::uintmax_t removed = present ? fs::remove_all(folder, ec) : 0;
    // With an error_code, remove_all reports failure through ec and returns the largest uintmax_t
    // instead of throwing. A count of 0 means that the folder vanished after the presence test, so
    // nothing was deleted by this call.
    if (!present || ec || removed == 0 || removed == std::uintmax_t(-1)) {
      rt.last_error = "Cannot remove package version.";
      return 0;
    }
    std::string error;
    // Has to come before finish_change, so that validation sees a catalog without the deleted
    // version.
    if (!scan(rt, error)) {
      rt.last_error = error;
      return 0;
    }
    return finish_change(rt);
  });
}

i32 provider_set_option(void *, const char *, const char *, const char *) {
  return mod_boundary("provider_set_option", 0, []() -> i32 {
    state().last_error = "Package-level options are not used; edit the feature.";
    return 0;
  });
}

i32 provider_commit(void *, const char *rom_path) {
  return mod_boundary("provider_commit", 0, [&]() -> i32 {
    std::string error;
    // A null ROM path is passed on as an empty path, since building an fs::path from a null
    // pointer is undefined.
    if (!mod_runtime_commit(fs::path(rom_path ? rom_path : ""), &error)) {
      state().last_error = error;
      return 0;
    }
    state().last_error.clear();
    return 1;
  });
}

// The pointer refers to the runtime's own string, so it holds only until last_error is next
// changed; a caller that wants to keep the text must copy it.
const char *provider_error(void *) {
  return state().last_error.c_str();
}

i32 provider_feature_count(void *) {
  return mod_boundary("provider_feature_count", 0,
                      [] { return i32(selected_features(state()).size()); });
}

// Rows run over the features given by selected_features, each paired with its package, so the
// index is flat and does not restart per package. As with packages, it holds only until the list
// changes.
i32 provider_feature_get(void *, i32 index, VezodoLauncherCModFeature *row) {
  if (index < 0 || !row) return 0;
  return mod_boundary("provider_feature_get", 0, [&]() -> i32 {
    Runtime &rt = state();
    auto list = selected_features(rt);
    if (size_t(index) >= list.size()) return 0;
    const Package &pkg = *list[size_t(index)].first;
    const Feature &f = *list[size_t(index)].second;
    if (!fits(row->id, f.id) || !fits(row->package_id, pkg.id)) return 0;
    memset(row, 0, sizeof *row);
    put(row->id, f.id);
    put(row->package_id, pkg.id);
    if (fits(row->package_version, pkg.version)) put(row->package_version, pkg.version);
    put(row->package_name, pkg.name);
    put(row->name, f.name);
    put(row->author, pkg.author);
    put(row->description, f.description);
    put(row->group, f.group);
    row->enabled = feature_enabled(rt, pkg, f);
    row->concealable = pkg.engine_owned && !tier2_capture_exposed();
    row->option_count = count_options(pkg, f.id);
    row->needs_attention = has_diagnostic(rt, pkg.id, &f.id);
    std::string status = row->needs_attention ? "Needs attention"
                         : row->enabled       ? "Enabled"
                                              : "Disabled";
    // For an engine-owned package the text tells the capture state and, in brackets, where that
    // setting comes from. It replaces the text chosen above, while needs_attention keeps its own
    // value.
    if (pkg.engine_owned)
      status = std::string(row->enabled ? "Capturing" : "Disabled") + " (" +
               tier2_capture_setting_source() + ")";
    put(row->status, status);
    return 1;
  });
}

i32 provider_feature_option_get(void *, const char *package_id, const char *feature_id, i32 index,
                                VezodoLauncherCModOption *row) {
  if (!package_id || !feature_id || index < 0 || !row) return 0;
  return mod_boundary("provider_feature_option_get", 0, [&]() -> i32 {
    Runtime &rt = state();
    Found found = find(rt, package_id, feature_id);
    if (!found.feature) return 0;
    const std::vector<const Option *> options = feature_options(*found.pkg, feature_id);
    if (size_t(index) >= options.size()) return 0;
    const Option *option = options[size_t(index)];
    // The value in force, which may differ from the default reported beside it.
    const std::string value = option_value(rt, *found.pkg, *option);
    if (!fits(row->id, option->id) || !fits(row->value, value)) return 0;
    memset(row, 0, sizeof *row);
    put(row->id, option->id);
    put(row->label, option->label);
    put(row->description, option->description);
    put(row->group, option->group);
    put(row->value, value);
    if (fits(row->default_value, option->default_value))
      put(row->default_value, option->default_value);
    // Types other than boolean and choice are shown as integers. The first two are passed on as
    // numbers, so OPTION_BOOLEAN and OPTION_CHOICE must keep the same values as their
    // VEZODO_MOD_OPTION_* counterparts.
    row->type = option->type == OPTION_BOOLEAN || option->type == OPTION_CHOICE
                    ? option->type
                    : i32(OPTION_INTEGER);
    row->min = option->min;
    row->max = option->max;
    row->step = option->step;
    // The choices do not travel in this row; the launcher fetches them by index, from 0 up to this
    // count, through provider_feature_choice_get.
    row->choice_count = i32(option->choices.size());
    return 1;
  });
}

i32 provider_feature_choice_get(void *, const char *package_id, const char *feature_id,
                                const char *option_id, i32 index, VezodoLauncherCModChoice *row) {
  if (!package_id || !feature_id || !option_id || index < 0 || !row) return 0;
  return mod_boundary("provider_feature_choice_get", 0, [&]() -> i32 {
    const Package *pkg = selected_package(state(), package_id);
    const Option *option = pkg ? find_option(*pkg, feature_id, option_id) : nullptr;
    if (!option || size_t(index) >= option->choices.size()) return 0;
    // A choice that does not fit leaves a gap rather than shifting the others, so the indexes
    // still match the option's own list.
    if (!fits(row->value, option->choices[size_t(index)].value)) return 0;
    memset(row, 0, sizeof *row);
    put(row->value, option->choices[size_t(index)].value);
    put(row->label, option->choices[size_t(index)].label);
    return 1;
  });
}

i32 provider_feature_enable(void *, const char *package_id, const char *feature_id, i32 enabled) {
  if (!package_id || !feature_id) return 0;
  return mod_boundary("provider_feature_enable", 0, [&]() -> i32 {
    Runtime &rt = state();
    Found found = find(rt, package_id, feature_id);
    if (!found.feature) return 0;
    FeatureSelection &fs = feature_selection(rt, *found.pkg, feature_id);
    fs.enabled = enabled != 0;
    fs.is_explicit = true;
    // An engine-owned feature stands for the capture setting, so the capture module is told of the
    // change as well as the selection.
    if (found.pkg->engine_owned) tier2_capture_set_selection(enabled != 0);
    if (enabled) deselect_plugin_rivals(rt, *found.pkg, *found.feature);
    return finish_change(rt);
  });
}

i32 provider_feature_set_option(void *, const char *package_id, const char *feature_id,
                                const char *option_id, const char *value) {
  if (!package_id || !feature_id || !option_id || !value) return 0;
  return mod_boundary("provider_feature_set_option", 0, [&]() -> i32 {
    Runtime &rt = state();
    Found found = find(rt, package_id, feature_id);
    const Option *option = found.feature ? find_option(*found.pkg, feature_id, option_id) : nullptr;
    if (!option) return 0;
    std::string error;
    // Checked before the selection is touched, so a refused value leaves the previous one in force
    // and the reason in last_error.
    if (!validate_option_value(*option, value, &error)) {
      rt.last_error = error;
      return 0;
    }
    feature_selection(rt, *found.pkg, feature_id).values[option_id] = value;
    return finish_change(rt);
  });
}

// Both scopes must match exactly. A finding on the same package with another feature scope is not
// counted here, though it still marks the package row.
i32 provider_diagnostic_count(void *, const char *package_id, const char *feature_id) {
  if (!package_id || !feature_id) return 0;
  i32 n = 0;
  for (const Diagnostic &d : state().validation.diagnostics)
    n += d.scope_package_id == package_id && d.scope_feature_id == feature_id;
  return n;
}

i32 provider_diagnostic_get(void *, const char *package_id, const char *feature_id, i32 index,
                            VezodoLauncherCModDiagnostic *row) {
  if (!package_id || !feature_id || index < 0 || !row) return 0;
  return mod_boundary("provider_diagnostic_get", 0, [&]() -> i32 {
    i32 n = 0;
    for (const Diagnostic &d : state().validation.diagnostics) {
      if (d.scope_package_id != package_id || d.scope_feature_id != feature_id) continue;
      // n counts matching findings only. With findings for A, B and A, asking for A with index 1
      // passes the first A as n goes from 0 to 1, skips B without counting it, and returns the
      // last A.
      if (n++ != index) continue;
      memset(row, 0, sizeof *row);
      row->severity = 2;
      put(row->key, d.key);
      put(row->message, d.message);
      // The other party is only shown, but cut it would name another package's
      // feature: left out whole when it does not fit.
      if (fits(row->package_id, d.package_id) && fits(row->feature_id, d.feature_id)) {
        put(row->package_id, d.package_id);
        put(row->feature_id, d.feature_id);
      }
      return 1;
    }
    return 0;
  });
}

i32 provider_feature_resource_count(void *, const char *package_id, const char *feature_id) {
  if (!package_id || !feature_id) return 0;
  return mod_boundary("provider_feature_resource_count", 0, [&]() -> i32 {
    Found found = find(state(), package_id, feature_id);
    if (!found.feature) return 0;
    return i32(feature_resources(*found.pkg, feature_id).size());
  });
}

i32 provider_feature_resource_get(void *, const char *package_id, const char *feature_id, i32 index,
                                  VezodoLauncherCModResource *row) {
  if (!package_id || !feature_id || index < 0 || !row) return 0;
  return mod_boundary("provider_feature_resource_get", 0, [&]() -> i32 {
    Runtime &rt = state();
    Found found = find(rt, package_id, feature_id);
    if (!found.feature) return 0;
    const std::vector<const Resource *> resources = feature_resources(*found.pkg, feature_id);
    if (size_t(index) >= resources.size()) return 0;
    const Resource *resource = resources[size_t(index)];
    std::string path = resource_path(rt, *found.pkg, *found.feature, *resource);
    if (!fits(row->id, resource->id)) return 0;
    std::string status;
    // The check runs on each read of the row, so nothing has to be validated when the path is set;
    // its outcome fills both ok and the status text.
    bool ok = validate_resource_file(*resource, path, &status);
    memset(row, 0, sizeof *row);
    put(row->id, resource->id);
    put(row->label, resource->label);
    put(row->description, resource->description);
    // When the path is too long to show, the field stays empty, but ok and status still describe
    // the full path.
    if (fits(row->path, path)) put(row->path, path);
    put(row->status, status);
    put(row->file_patterns, resource->file_patterns);
    put(row->file_description, resource->file_description);
    put(row->format, resource->format);
    row->required = resource->required;
    row->ok = ok;
    return 1;
  });
}

i32 provider_feature_resource_set_path(void *, const char *package_id, const char *feature_id,
                                       const char *resource_id, const char *path) {
  if (!package_id || !feature_id || !resource_id || !path) return 0;
  return mod_boundary("provider_feature_resource_set_path", 0, [&]() -> i32 {
    Runtime &rt = state();
    Found found = find(rt, package_id, feature_id);
    const Resource *resource =
        found.feature ? find_resource(*found.pkg, feature_id, resource_id) : nullptr;
    if (!resource) return 0;
    // A resource with a shared key has one path for the whole runtime, so setting it here changes
    // it for other features that use the same key. Without a key the path belongs to this
    // feature's selection. The path is stored unchecked: an unsuitable one still returns 1 and
    // shows up in the resource row.
    if (!resource->shared_key.empty())
      rt.shared_resources[resource->shared_key] = path;
    else
      feature_selection(rt, *found.pkg, feature_id).resources[resource_id] = path;
    return finish_change(rt);
  });
}

VezodoLauncherCModProvider make_provider() {
  // Value-initialised, so entries not assigned below, such as prepare, revision and
  // clear_for_match, stay null and the caller must test them before calling. user_data stays null
  // too: the functions ignore it and work on the one runtime from state().
  VezodoLauncherCModProvider p = {};
  p.package_count = provider_package_count;
  p.package_get = provider_package_get;
  p.option_get = provider_option_get;
  p.choice_get = provider_choice_get;
  p.version_count = provider_version_count;
  p.version_get = provider_version_get;
  p.install = provider_install;
  p.remove = provider_remove;
  p.enable = provider_enable;
  p.select = provider_select;
  p.set_option = provider_set_option;
  p.commit = provider_commit;
  p.error = provider_error;
  p.feature_count = provider_feature_count;
  p.feature_get = provider_feature_get;
  p.feature_option_get = provider_feature_option_get;
  p.feature_choice_get = provider_feature_choice_get;
  p.feature_enable = provider_feature_enable;
  p.feature_set_option = provider_feature_set_option;
  p.diagnostic_count = provider_diagnostic_count;
  p.diagnostic_get = provider_diagnostic_get;
  p.archive_extension = ".snesmod";
  p.archive_description = "Korvane mod package (.snesmod)";
  p.feature_resource_count = provider_feature_resource_count;
  p.feature_resource_get = provider_feature_resource_get;
  p.feature_resource_set_path = provider_feature_resource_set_path;
  // No load failures (a bad package makes the catalog unavailable), nothing
  // concealed, and the commit runs synchronously.
  return p;
}

// Filling the table only stores addresses and flags and does not touch the runtime, so it can
// happen during static initialisation.
VezodoLauncherCModProvider s_provider = make_provider();

}  // namespace

// The table lives as long as the program; the caller borrows it and must not free it.
VezodoLauncherCModProvider *mod_runtime_launcher_provider() {
  return &s_provider;
}

}  // namespace Korvane
