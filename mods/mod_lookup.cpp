// The questions every part of the runtime asks of the catalog: which version
// of a package is in use, which features it has, and whether a feature is on.
// Asking whether a feature is on fills in the selections (the package's
// version and the feature's entry), which the selections file then stores.
#include "core/tier2_capture.h"
#include "mods/mod_catalog.h"

namespace Korvane {

namespace {

// The newline keeps the two ids apart: "ab" with "c" and "a" with "bc" would otherwise give the
// same key.
std::string pair_key(const std::string &feature_id, const std::string &id) {
  return feature_id + '\n' + id;
}

}  // namespace

// Returns the package's lookup tables, built on first use and again whenever a list's length
// differs from the recorded one. A change that keeps all three lengths, such as a new id on an
// existing feature, does not trigger a rebuild, so the lists should be final before the first
// lookup. The tables hold positions rather than pointers, so a list that moves in memory does not
// invalidate them.
const PackageIndex &package_index(const Package &package) {
  PackageIndex &x = package.index;
  if (x.features == package.features.size() && x.options == package.options.size() &&
      x.resources == package.resources.size())
    return x;
  x = PackageIndex();
  for (size_t i = 0; i < package.features.size(); i++) x.feature.emplace(package.features[i].id, i);
  for (size_t i = 0; i < package.options.size(); i++) {
    const Option &o = package.options[i];
    x.option.emplace(pair_key(o.feature, o.id), i);
    x.options_of[o.feature].push_back(i);
  }
  for (size_t i = 0; i < package.resources.size(); i++) {
    const Resource &r = package.resources[i];
    x.resource.emplace(pair_key(r.feature, r.id), i);
    x.resources_of[r.feature].push_back(i);
    if (!r.shared_key.empty()) x.shared[r.shared_key].push_back(i);
  }
  // These lengths are what the test at the top compares on the next call.
  x.features = package.features.size();
  x.options = package.options.size();
  x.resources = package.resources.size();
  return x;
}

// Gives the feature's options in declaration order, or an empty list for an unknown feature. The
// pointers lead into package.options and hold only until that vector changes.
std::vector<const Option *> feature_options(const Package &package, const std::string &feature_id) {
  std::vector<const Option *> out;
  const PackageIndex &x = package_index(package);
  auto it = x.options_of.find(feature_id);
  if (it != x.options_of.end())
    for (size_t i : it->second) out.push_back(&package.options[i]);
  return out;
}

std::vector<const Resource *> feature_resources(const Package &package,
                                                const std::string &feature_id) {
  std::vector<const Resource *> out;
  const PackageIndex &x = package_index(package);
  auto it = x.resources_of.find(feature_id);
  if (it != x.resources_of.end())
    for (size_t i : it->second) out.push_back(&package.resources[i]);
  return out;
}

const Feature *find_feature(const Package &package, const std::string &feature_id) {
  const PackageIndex &x = package_index(package);
  auto it = x.feature.find(feature_id);
  return it == x.feature.end() ? nullptr : &package.features[it->second];
}

const Option *find_option(const Package &package, const std::string &feature_id,
                          const std::string &option_id) {
  const PackageIndex &x = package_index(package);
  auto it = x.option.find(pair_key(feature_id, option_id));
  return it == x.option.end() ? nullptr : &package.options[it->second];
}

const Resource *find_resource(const Package &package, const std::string &feature_id,
                              const std::string &resource_id) {
  const PackageIndex &x = package_index(package);
  auto it = x.resource.find(pair_key(feature_id, resource_id));
  return it == x.resource.end() ? nullptr : &package.resources[it->second];
}

// Returns null for a package that is not installed. A selection whose version is no longer
// installed is passed over, and the last version in the map's order is used instead.
const Package *selected_package(const Runtime &rt, const std::string &package_id) {
  auto it = rt.packages.find(package_id);
  if (it == rt.packages.end() || it->second.empty()) return nullptr;
  auto sel = rt.selections.find(package_id);
  if (sel != rt.selections.end() && !sel->second.version.empty()) {
    auto v = it->second.find(sel->second.version);
    if (v != it->second.end()) return &v->second;
  }
  return &it->second.rbegin()->second;
}

std::vector<const Package *> selected_packages(const Runtime &rt) {
  std::vector<const Package *> out;
  for (const auto &entry : rt.packages)
    if (const Package *p = selected_package(rt, entry.first)) out.push_back(p);
  return out;
}

std::vector<std::pair<const Package *, const Feature *>> selected_features(const Runtime &rt) {
  std::vector<std::pair<const Package *, const Feature *>> out;
  for (const Package *p : selected_packages(rt))
    for (const Feature &f : p->features) out.push_back({p, &f});
  return out;
}

// An engine-owned package is listed only while the capture is exposed or enabled; the other
// selected packages are listed unconditionally.
std::vector<const Package *> visible_packages(const Runtime &rt) {
  std::vector<const Package *> out;
  for (const Package *p : selected_packages(rt))
    if (!p->engine_owned || tier2_capture_exposed() || tier2_capture_enabled()) out.push_back(p);
  return out;
}

// Creates the missing entries on the way. Recording the version here pins it: selected_package
// keeps returning that version while it is installed, even after another one is added.
FeatureSelection &feature_selection(Runtime &rt, const Package &package,
                                    const std::string &feature_id) {
  PackageSelection &sel = rt.selections[package.id];
  if (sel.version.empty()) sel.version = package.version;
  return sel.features[feature_id];
}

bool feature_enabled(Runtime &rt, const Package &package, const Feature &feature) {
  FeatureSelection &fs = feature_selection(rt, package, feature.id);
  // Until the player chooses, the manifest default applies, also when it
  // changes later.
  if (!fs.is_explicit) fs.enabled = feature.default_enabled;
  if (!package.engine_owned) return fs.enabled;
  // For an engine-owned package the stored choice is handed to the capture, and the answer is what
  // the capture then reports, not the choice itself.
  tier2_capture_set_selection(fs.enabled);
  return tier2_capture_enabled();
}

// The default is returned without being stored, so a package that changes it reaches every player
// who has not set a value.
std::string option_value(Runtime &rt, const Package &package, const Option &option) {
  FeatureSelection &fs = feature_selection(rt, package, option.feature);
  auto it = fs.values.find(option.id);
  return it != fs.values.end() ? it->second : option.default_value;
}

// Returns the chosen path, or an empty string if there is none. A resource without a shared key
// has a path of its own; one with a key uses the same path as every other resource with that key.
std::string resource_path(Runtime &rt, const Package &package, const Feature &feature,
                          const Resource &resource) {
  if (resource.shared_key.empty()) {
    FeatureSelection &fs = feature_selection(rt, package, feature.id);
    auto it = fs.resources.find(resource.id);
    return it != fs.resources.end() ? it->second : std::string();
  }
  auto shared = rt.shared_resources.find(resource.shared_key);
  // An entry in the shared table ends the search even when its path is empty.
  if (shared != rt.shared_resources.end()) return shared->second;
  // With no shared entry yet, the first non-empty path chosen for any resource with this key in
  // the selected packages is taken and stored, so later calls find it at once.
  for (const Package *pkg : selected_packages(rt)) {
    const PackageIndex &x = package_index(*pkg);
    auto keyed = x.shared.find(resource.shared_key);
    if (keyed == x.shared.end()) continue;
    for (size_t i : keyed->second) {
      const Resource &r = pkg->resources[i];
      // This call may add entries to rt.selections. The loop is not disturbed, because it walks a
      // separate list of pointers into rt.packages.
      FeatureSelection &fs = feature_selection(rt, *pkg, r.feature);
      auto it = fs.resources.find(r.id);
      if (it != fs.resources.end() && !it->second.empty()) {
        rt.shared_resources[resource.shared_key] = it->second;
        return it->second;
      }
    }
  }
  return std::string();
}

}  // namespace Korvane
