// The commit: the player's current selection becomes the one the game runs
// with. It checks the ROM against the catalog's target, validates, saves the
// selection, freezes the validation for plugin activation, hands the chosen
// MSU-1 pack to the audio unit through KORVANE_MSU1 and publishes the
// content variants again.
#include <cstdlib>

#include "mods/mod_catalog.h"

namespace Korvane {

namespace {

constexpr char kMsuIdentity[] = "snes.msu1.pack";

// The chosen pack's path, or no variable at all without a pack.
bool set_msu_environment(const std::string &pack, std::string &error) {
  if (!pack.empty() && setenv("KORVANE_MSU1", pack.c_str(), 1) != 0) {
    error = "cannot set MSU-1 resource environment";
    return false;
  }
  if (pack.empty() && unsetenv("KORVANE_MSU1") != 0) {
    error = "cannot clear MSU-1 resource environment";
    return false;
  }
  return true;
}

}  // namespace

bool mod_runtime_commit(const fs::path &rom_path, std::string *error) {
  Runtime &rt = state();
  if (!rt.initialized) return true;
  auto fail = [&](const std::string &message) {
    rt.last_error = message;
    if (error) *error = message;
    return false;
  };
  if (!rom_path.empty()) {
    std::string digest, message;
    if (!sha256_file(rom_path, digest, &message)) return fail(message);
    if (digest != rt.rom_sha256)
      return fail("The selected ROM does not match this mod catalog target.");
  }
  rt.validation = validate(rt);
  if (!rt.validation.ok) return fail("Resolve the highlighted mod conflicts before Play.");
  std::string message;
  if (!save_state(rt, message)) return fail(message);
  rt.applied_validation = rt.validation;
  std::string pack;
  for (const Package *pkg : selected_packages(rt)) {
    for (const Feature &feature : pkg->features) {
      if (!feature_enabled(rt, *pkg, feature)) continue;
      for (const Resource *r : feature_resources(*pkg, feature.id)) {
        if (r->identity != kMsuIdentity) continue;
        std::string path = resource_path(rt, *pkg, feature, *r), status;
        if (!validate_resource_file(*r, path, &status)) return fail(status);
        if (pack.empty() && !path.empty()) pack = path;
      }
    }
  }
  if (!set_msu_environment(pack, message)) return fail(message);
  publish_variants(rt);
  rt.last_error.clear();
  return true;
}

}  // namespace Korvane

using namespace Korvane;

int snes_mod_runtime_commit_c(const char *rom_path) {
  return mod_boundary("snes_mod_runtime_commit_c", 0, [&] {
    return mod_runtime_commit(fs::path(rom_path ? rom_path : ""), nullptr) ? 1 : 0;
  });
}
