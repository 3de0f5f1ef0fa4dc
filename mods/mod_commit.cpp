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

// The player's own KORVANE_MSU1: whatever the variable holds when it is not
// what the last commit left there. A commit without a pack puts it back
// instead of erasing it.
struct MsuEnvironment {
  bool placed = false;  // a commit has set or removed the variable
  bool placed_present = false;
  std::string placed_value;
  bool player_present = false;
  std::string player_value;
};
MsuEnvironment s_msu;

bool set_msu_environment(const std::string &pack, std::string &error) {
  const char *now = getenv("KORVANE_MSU1");
  if (!s_msu.placed || (now != nullptr) != s_msu.placed_present ||
      (now && s_msu.placed_value != now)) {
    s_msu.player_present = now != nullptr;
    s_msu.player_value = now ? now : "";
  }
  const bool present = !pack.empty() || s_msu.player_present;
  const std::string &value = pack.empty() ? s_msu.player_value : pack;
  if (present && setenv("KORVANE_MSU1", value.c_str(), 1) != 0) {
    error = "cannot set MSU-1 resource environment";
    return false;
  }
  if (!present && unsetenv("KORVANE_MSU1") != 0) {
    error = "cannot clear MSU-1 resource environment";
    return false;
  }
  s_msu.placed = true;
  s_msu.placed_present = present;
  s_msu.placed_value = present ? value : "";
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
