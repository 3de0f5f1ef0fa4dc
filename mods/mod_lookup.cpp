// The questions every part of the runtime asks of the catalog: which version
// of a package is in use, which features it has, and whether a feature is on.
// Asking whether a feature is on fills in the selections (the package's
// version and the feature's entry), which the selections file then stores.
#include "core/tier2_capture.h"
#include "mods/mod_catalog.h"

namespace Korvane {

const Feature *find_feature(const Package &package, const std::string &feature_id) {
  for (const Feature &f : package.features)
    if (f.id == feature_id) return &f;
  return nullptr;
}

const Option *find_option(const Package &package, const std::string &feature_id,
                          const std::string &option_id) {
  for (const Option &o : package.options)
    if (o.feature == feature_id && o.id == option_id) return &o;
  return nullptr;
}

const Resource *find_resource(const Package &package, const std::string &feature_id,
                              const std::string &resource_id) {
  for (const Resource &r : package.resources)
    if (r.feature == feature_id && r.id == resource_id) return &r;
  return nullptr;
}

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

std::vector<const Package *> visible_packages(const Runtime &rt) {
  std::vector<const Package *> out;
  for (const Package *p : selected_packages(rt))
    if (!p->engine_owned || tier2_capture_exposed() || tier2_capture_enabled()) out.push_back(p);
  return out;
}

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
  tier2_capture_set_selection(fs.enabled);
  return tier2_capture_enabled();
}

std::string option_value(Runtime &rt, const Package &package, const Option &option) {
  FeatureSelection &fs = feature_selection(rt, package, option.feature);
  auto it = fs.values.find(option.id);
  return it != fs.values.end() ? it->second : option.default_value;
}

std::string resource_path(Runtime &rt, const Package &package, const Feature &feature,
                          const Resource &resource) {
  if (resource.shared_key.empty()) {
    FeatureSelection &fs = feature_selection(rt, package, feature.id);
    auto it = fs.resources.find(resource.id);
    return it != fs.resources.end() ? it->second : std::string();
  }
  auto shared = rt.shared_resources.find(resource.shared_key);
  if (shared != rt.shared_resources.end()) return shared->second;
  for (const Package *pkg : selected_packages(rt)) {
    for (const Resource &r : pkg->resources) {
      if (r.shared_key != resource.shared_key) continue;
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
