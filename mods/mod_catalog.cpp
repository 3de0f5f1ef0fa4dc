// Initialisation and the catalog scan: the package root holds "packages/<id>/
// <version>/manifest.toml" for every installed package version and the
// selections file "state.toml". A version folder that cannot be read into the
// catalog ends the scan with its message: the catalog is then unavailable and
// the game runs without mods.

#include "mods/mod_catalog.h"

namespace Korvane {

// Start-up resets the process-wide Runtime, records the game target, fills the catalog from disk,
// then reads the saved selections, validates them and publishes the content variants. The order
// matters: the engine's own package copies its target from the runtime, and validation needs
// packages and selections in place. A failed start-up leaves its message in last_error and
// initialized false, after which mod_runtime_commit returns true without doing anything.
const char kEnginePackageId[] = "korvane.diagnostics.coverage";
const char kEngineFeatureId[] = "capture";

namespace {

// Built in memory with no manifest behind it, so directory stays empty. Its one target is the
// running game, which is why the game id and ROM hash must be set before the scan.
Package engine_package(const Runtime &rt) {
  Package p;
  p.engine_owned = true;
  p.format_version = 0;
  p.id = kEnginePackageId;
  p.version = "1.0.0";
  p.name = "Developer diagnostics";
  p.author = "korvane";
  p.description = "Local diagnostics shared by every SNES game.";
  p.targets.push_back({rt.game_id, rt.rom_sha256});
  Feature f;
  f.id = kEngineFeatureId;
  f.name = "Coverage Capture";
  f.group = "Developer";
  f.description =
      "Record interpreted code and AOT candidates to local files. Checkpoints are saved "
      "automatically during play and on exit.";
  p.features.push_back(f);
  return p;
}

// One version folder into the catalog; false with a message when refused.
bool load_version(Runtime &rt, const fs::path &package_dir, const fs::path &version_dir,
                  std::string &error) {
  fs::path manifest = version_dir / "manifest.toml";
  std::error_code ec;
  // A failed file query counts as a missing manifest, so the folder is passed over and the scan
  // goes on.
  if (!fs::is_regular_file(manifest, ec)) return true;  // not a package version
  Package pkg;
  if (!read_manifest(manifest, pkg, &error)) return false;
  // Both folder names must equal the manifest's texts exactly: packages/foo/1.2.0 declaring
  // version 1.2 is refused.
  if (pkg.id != package_dir.filename().string() || pkg.version != version_dir.filename().string()) {
    error = "package directory does not match manifest: " + manifest.string();
    return false;
  }
  // The id is reserved because scan adds the engine's package with emplace, which keeps an
  // existing entry: a 1.0.0 from disk would shut it out.
  if (pkg.id == kEnginePackageId) {
    error = "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.";
    return false;
  }
  pkg.directory = version_dir;
  std::string id = pkg.id, version = pkg.version;
  rt.packages[id].emplace(version, std::move(pkg));
  return true;
}

}  // namespace

// Rebuilds the map from nothing; a new root gets its folder created and yields just the engine's
// package. On failure the versions loaded so far stay in the map.
bool scan(Runtime &rt, std::string &error) {
  rt.packages.clear();
  fs::path packages = rt.root / "packages";
  std::error_code ec;
  fs::create_directories(packages, ec);
  if (ec) {
    error = "cannot create mods directory: " + ec.message();
    return false;
  }
  fs::directory_iterator top(packages, ec);
  if (ec) {
    error = "cannot scan mods directory: " + ec.message();
    return false;
  }
  for (auto it = top; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path package_dir = it->path();
    // Kept apart from ec, so that an entry whose type cannot be read is skipped and does not end
    // or mask the outer walk.
    std::error_code type_ec;
    if (!fs::is_directory(package_dir, type_ec)) continue;
    std::error_code list_ec;
    fs::directory_iterator versions(package_dir, list_ec);
    for (auto v = versions; !list_ec && v != fs::directory_iterator(); v.increment(list_ec)) {
      const fs::path version_dir = v->path();
      if (!fs::is_directory(version_dir, type_ec)) continue;
      if (!load_version(rt, package_dir, version_dir, error)) return false;
    }
    if (list_ec) {
      error = "cannot scan mods directory: " + list_ec.message();
      return false;
    }
  }
  // A failed increment also ends the loop, so the error is told from a normal end here.
  if (ec) {
    error = "cannot scan mods directory: " + ec.message();
    return false;
  }
  rt.packages[kEnginePackageId].emplace("1.0.0", engine_package(rt));
  return true;
}

void refresh_validation() {
  Runtime &rt = state();
  rt.validation = validate(rt);
}

bool mod_runtime_initialize(const fs::path &root, const std::string &game_id,
                            const std::string &rom_sha256, std::string *error) {
  Runtime &rt = state();
  rt = Runtime{};
  rt.root = root;
  rt.game_id = game_id;
  rt.rom_sha256 = rom_sha256;
  auto fail = [&](const std::string &message) {
    rt.last_error = message;
    if (error) *error = message;
    return false;
  };
  // The hash must be lower case, since the commit compares it as text with the ROM's digest.
  if (game_id.empty() || !lower_hex(rom_sha256, 64))
    return fail("invalid SNES mod target identity");
  std::string message;
  if (!scan(rt, message)) return fail(message);
  rt.selections.clear();
  rt.shared_resources.clear();
  fs::path state_file = root / "state.toml";
  std::error_code ec;
  // No file is the normal first run: the selections stay empty.
  if (fs::exists(state_file, ec)) {
    std::vector<u8> bytes;
    switch (read_file_bounded(state_file, bytes, kStateLimit)) {
      case ReadResult::kOk:
        break;
      case ReadResult::kTooLarge:
        return fail("mod state is too large: " + state_file.string());
      case ReadResult::kCannotOpen:
      case ReadResult::kCannotRead:
        return fail("cannot read mod state");
    }
    read_state_text(rt, std::string(bytes.begin(), bytes.end()));
  }
  rt.validation = validate(rt);
  publish_variants(rt);
  rt.initialized = true;
  rt.last_error.clear();
  return true;
}

}  // namespace Korvane

using namespace Korvane;

// A null root means "mods" below the working directory. A null game id or hash becomes empty text,
// fails the identity check and gives 0, as an exception does.
int snes_mod_runtime_initialize_c(const char *root, const char *game_id, const char *rom_sha256) {
  return mod_boundary("snes_mod_runtime_initialize_c", 0, [&] {
    return mod_runtime_initialize(fs::path(root ? root : "mods"), game_id ? game_id : "",
                                  rom_sha256 ? rom_sha256 : "", nullptr)
               ? 1
               : 0;
  });
}
