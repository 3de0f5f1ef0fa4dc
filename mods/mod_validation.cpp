// Validation: whether the player's choice of mods can run with the game
// target. Every enabled feature of every package version in use must support
// the target, have its required files or folders, and find each native plugin
// it names in the executable; no two enabled features may claim one plugin.
#include <cstdio>

#include "base/rom_identity.h"
#include "base/text.h"
#include "core/tier2_capture.h"
#include "mods/mod_catalog.h"
#include "mods/mod_plugins.h"

namespace Korvane {

// Used by validate_resource_file to word a mismatch. Each cached message is stamped with
// g_rom_catalog_generation, so code that replaces the catalog must also give the generation a new
// value; otherwise messages made from the old entries stay in use.
const SnesRomRevision *g_rom_catalog;
i32 g_rom_catalog_count;
i32 g_rom_catalog_generation;

namespace {

constexpr u64 kRomSizeLimit = 0x4000000;  // 64 MiB

// One file's digest and the identity message last made for it; kept for the
// process, so that validation after every click hashes a ROM only when it
// changed on disk.
struct HashMemo {
  u64 size = 0;
  i64 write_time = 0;
  std::string digest;
  std::string compared;  // the expected digest the message was made for
  std::string message;
  i32 generation = 0;
};

std::map<std::string, HashMemo> &memo() {
  static std::map<std::string, HashMemo> s_memo;
  return s_memo;
}

bool set_status(std::string *status, const char *text, bool result) {
  if (status) *status = text;
  return result;
}

}  // namespace

// Checks run from cheap to costly: the selection, the kind of file, the declared size, and only
// then a digest, which needs the file's contents. An empty path passes for an optional resource.
// status may be null and is filled on success too.
bool validate_resource_file(const Resource &resource, const std::string &path,
                            std::string *status) {
  const bool folder = resource_is_directory(resource);
  if (path.empty()) {
    if (!resource.required) return set_status(status, "Not selected", true);
    return set_status(status, folder ? "Required: select a folder" : "Required: select a file",
                      false);
  }
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (folder && !fs::is_directory(st)) return set_status(status, "Folder not found", false);
  if (!folder && !fs::is_regular_file(st)) return set_status(status, "File not found", false);
  if (resource.size != 0 && !folder) {
    u64 size = fs::file_size(path, ec);
    if (ec || size != u64(resource.size))
      return set_status(status, "File size does not match", false);
  }
  if (resource.normalized_sha256.empty()) {
    return set_status(
        status,
        resource.normalized_sha1.empty() ? "Selected" : "Selected; identity verified at launch",
        true);
  }
  u64 size = fs::file_size(path, ec);
  if (ec || size > kRomSizeLimit) return set_status(status, "ROM size is invalid", false);
  fs::file_time_type when = fs::last_write_time(path, ec);
  if (ec) return set_status(status, "Cannot read ROM", false);
  const i64 write_time = i64(when.time_since_epoch().count());
  // operator[] creates an empty entry for a new path, and its empty digest forces the first hash.
  // A failed hash erases the entry, so the next call tries again.
  HashMemo &entry = memo()[path];
  if (entry.digest.empty() || entry.size != size || entry.write_time != write_time) {
    std::string digest;
    if (!sha256_file(path, digest, nullptr)) {
      memo().erase(path);
      return set_status(status, "Cannot read ROM", false);
    }
    // Replacing the whole entry also clears compared and message, so a message about the old
    // contents can't be shown for the new ones.
    entry = HashMemo{size, write_time, digest, "", "", 0};
  }
  if (entry.digest == resource.normalized_sha256) return set_status(status, "ROM verified", true);
  if (status) {
    // The message depends on the file, the expected digest and the catalog. A changed file has
    // already emptied the message above; the other two are compared here. Two resources that
    // expect different digests of one path rebuild the message in turn, without hashing again.
    if (entry.compared != resource.normalized_sha256 ||
        entry.generation != g_rom_catalog_generation || entry.message.empty()) {
      char message[256] = {};
      i32 verdict = snes_rom_identity_check_file(path.c_str(), g_rom_catalog, g_rom_catalog_count,
                                                 resource.normalized_sha256.c_str(), nullptr,
                                                 nullptr, nullptr, message, sizeof message);
      entry.message = verdict != 0 && message[0]
                          ? std::string(message)
                          : std::string("Wrong ROM: select the original supported version");
      entry.compared = resource.normalized_sha256;
      entry.generation = g_rom_catalog_generation;
    }
    *status = entry.message;
  }
  return false;
}

// Types other than boolean and choice are read as integers. Booleans and choices must match
// exactly, while parse_int trims, so " 10 " can pass where " true" can't.
bool validate_option_value(const Option &option, const std::string &value, std::string *error) {
  auto refuse = [&](const char *ending) {
    if (error) *error = option.label + ending;
    return false;
  };
  if (option.type == OPTION_BOOLEAN) {
    if (value == "true" || value == "false") return true;
    return refuse(" must be true or false");
  }
  if (option.type == OPTION_CHOICE) {
    for (const Choice &c : option.choices)
      if (c.value == value) return true;
    return refuse(" has an unknown choice");
  }
  i64 v;
  // Steps count from min, not from 0: with min 10, max 50 and step 15 the values 10, 25 and 40
  // pass, while 50 fails because 40 % 15 is 10. The step is tested before the remainder to prevent
  // a division by zero, and the 128-bit difference can't overflow when min and v lie at opposite
  // ends of i64.
  if (!parse_int(value, v) || v < option.min || v > option.max || option.step <= 0 ||
      (__int128(v) - option.min) % option.step != 0)
    return refuse(" is outside its allowed range");
  return true;
}

// Explains a refusal that validate_resource_file has already made. It looks at the disk again for
// details the short status lacks, and falls back to that status when none of its own cases fits,
// as with a wrong digest. It is no check by itself, since it returns text even for a good file.
std::string resource_problem(const Resource &resource, const std::string &path,
                             const std::string &status) {
  const std::string what =
      (resource.label.empty() ? resource.id : resource.label) + " (resource '" + resource.id + "')";
  if (path.empty()) return what + ": none is selected";
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  const bool folder = resource_is_directory(resource);
  if (!fs::exists(st)) return what + ": " + path + " does not exist";
  if (folder && !fs::is_directory(st))
    return what + ": " + path +
           (fs::is_regular_file(st) ? " is a file, not a folder"
                                    : " is not a folder (a device or another special file)");
  if (!folder && fs::is_directory(st)) return what + ": " + path + " is a folder, not a file";
  if (!folder && !fs::is_regular_file(st))
    return what + ": " + path + " is not a regular file (a device or another special file)";
  if (resource.size != 0 && !folder) {
    const u64 size = fs::file_size(path, ec);
    if (!ec && size != u64(resource.size))
      return what + ": " + path + " has " + std::to_string(size) + " bytes; the package expects " +
             std::to_string(resource.size);
  }
  return what + ": " + path + ": " + status;
}

namespace {

std::string short_digest(const std::string &digest) {
  return digest.size() > 12 ? digest.substr(0, 12) + "..." : digest;
}

std::string target_problem(const Runtime &rt, const Package &pkg) {
  std::string targets;
  for (const Target &t : pkg.targets)
    targets += (targets.empty() ? "" : ", ") + t.game_id + " " + short_digest(t.rom_sha256);
  return "made for another ROM: the package targets " + targets + "; this ROM is " + rt.game_id +
         " " + short_digest(rt.rom_sha256);
}

}  // namespace

// Formats the diagnostics already held in rt.validation and runs no check itself, so a result of
// validate must be stored there first. The detail is preferred over the shorter message.
std::string problem_report(const Runtime &rt) {
  std::string out;
  for (const Diagnostic &d : rt.validation.diagnostics) {
    std::string version;
    auto versions = rt.packages.find(d.scope_package_id);
    if (versions != rt.packages.end()) {
      auto sel = rt.selections.find(d.scope_package_id);
      // The selected version is named only if it is installed; otherwise the last in the map's
      // order stands in.
      if (sel != rt.selections.end() && versions->second.count(sel->second.version))
        version = sel->second.version;
      else if (!versions->second.empty())
        version = versions->second.rbegin()->first;
    }
    out += "package " + d.scope_package_id + (version.empty() ? "" : " " + version) +
           ", feature '" + d.scope_feature_id + "': " + (d.detail.empty() ? d.message : d.detail) +
           "\n";
  }
  return out;
}

// Goes on after a problem, so one run can report several. A plugin claimed by one feature reaches
// out.plugins even when another feature has cleared out.ok, so the list alone doesn't show that
// the choice is valid.
Validation validate(Runtime &rt) {
  struct Claimant {
    std::string package_id, feature_id;
    SnesModActivationFn activate;
  };
  Validation out;
  std::map<std::string, Claimant> claims;
  auto raise = [&](const Package &scope_pkg, const std::string &scope_feature,
                   const std::string &other_pkg, const std::string &other_feature,
                   const std::string &key, const std::string &message, const std::string &detail) {
    out.ok = false;
    out.diagnostics.push_back(
        {scope_pkg.id, scope_feature, other_pkg, other_feature, key, message, detail});
  };
  for (const Package *pkg : selected_packages(rt)) {
    for (const Feature &feature : pkg->features) {
      if (!feature_enabled(rt, *pkg, feature)) continue;
      bool supported = false;
      // Game and digest must match in the same target entry; a game from one and a digest from
      // another don't count.
      for (const Target &t : pkg->targets)
        supported |= t.game_id == rt.game_id && t.rom_sha256 == rt.rom_sha256;
      if (!supported) {
        raise(*pkg, feature.id, "", "", "target:" + rt.game_id,
              "This feature does not support the selected stock ROM.", target_problem(rt, *pkg));
        // The resources and plugins of an unsupported feature aren't examined, so it claims
        // nothing and can't conflict with another feature.
        continue;
      }
      for (const Resource *r : feature_resources(*pkg, feature.id)) {
        if (!r->required) continue;
        std::string status;
        const std::string path = resource_path(rt, *pkg, feature, *r);
        if (!validate_resource_file(*r, path, &status))
          raise(*pkg, feature.id, "", "", "resource:" + r->id, status,
                resource_problem(*r, path, status));
      }
      for (const std::string &plugin : feature.plugins) {
        auto reg = registered_plugins().find(plugin);
        if (reg == registered_plugins().end() || !reg->second.activate) {
          raise(*pkg, feature.id, "", "", "plugin:" + plugin,
                "The executable does not provide this trusted plugin.",
                "it needs the plugin '" + plugin + "', which this program does not provide");
          continue;
        }
        // The first feature to name a plugin keeps the claim, and later ones are paired with it.
        // If A, B and C name one plugin, in that order, the pairs are A-B and A-C: four
        // diagnostics, none linking B with C.
        auto claim = claims.find(plugin);
        if (claim == claims.end()) {
          claims[plugin] = {pkg->id, feature.id, reg->second.activate};
          continue;
        }
        const Claimant &first = claim->second;
        raise(*pkg, feature.id, first.package_id, first.feature_id, "plugin:" + plugin,
              "Two enabled features claim the same trusted plugin.",
              "it claims the plugin '" + plugin + "', which package " + first.package_id +
                  ", feature '" + first.feature_id + "' claims too");
        out.diagnostics.push_back({first.package_id, first.feature_id, pkg->id, feature.id,
                                   "plugin:" + plugin,
                                   "Two enabled features claim the same trusted plugin.",
                                   "it claims the plugin '" + plugin + "', which package " +
                                       pkg->id + ", feature '" + feature.id + "' claims too"});
      }
    }
  }
  for (const auto &[id, c] : claims)
    out.plugins.push_back({id, c.package_id, c.feature_id, c.activate});
  return out;
}

// A claim holds when the feature sets presentation_only, its plugins are all registered with an
// activate hook and classed as presentation, and the package passes the file check. The plugins
// are checked on every call that gets past the flag; the file check is memoized. A feature without
// plugins rests on the file check alone.
bool claim_admissible(Runtime &rt, const Package &package, const Feature &feature) {
  if (!feature.presentation_only) return false;
  for (const std::string &plugin : feature.plugins) {
    auto reg = registered_plugins().find(plugin);
    if (reg == registered_plugins().end() || !reg->second.activate || !reg->second.presentation) {
      fprintf(stderr,
              "mods: %s/%s claims presentation_only, but this build does not classify plugin "
              "'%s' as presentation -- the claim is refused and the feature is treated as "
              "simulation-affecting\n",
              terminal_escaped(package.id).c_str(), terminal_escaped(feature.id).c_str(),
              terminal_escaped(plugin).c_str());
      return false;
    }
  }
  // The files belong to the package, not to a feature, so features of one package version share
  // one walk. The answer stays until something removes it from rt.claim_memo.
  const std::string key = package.id + "@" + package.version;
  auto memo_it = rt.claim_memo.find(key);
  bool answer;
  if (memo_it != rt.claim_memo.end()) {
    answer = memo_it->second;
  } else {
    // Only the manifest itself may ship: any other file could change what
    // the game runs.
    answer = true;
    std::error_code ec;
    fs::recursive_directory_iterator it(package.directory, ec), end;
    if (ec) answer = false;
    for (; answer && it != end; it.increment(ec)) {
      if (ec) {
        answer = false;
        break;
      }
      std::error_code st_ec;
      fs::file_status st = fs::status(it->path(), st_ec);
      if (st_ec) continue;
      if (fs::is_regular_file(st) && it->path().filename() != "manifest.toml") answer = false;
    }
    // A failed increment can leave the iterator at the end, so the loop may finish without
    // reaching its own test of ec.
    if (ec) answer = false;
    rt.claim_memo[key] = answer;
  }
  if (!answer)
    fprintf(stderr,
            "mods: %s claims presentation_only but ships files beyond its manifest -- the claim "
            "is refused\n",
            terminal_escaped(package.id).c_str());
  return answer;
}

// Switches off the other enabled features that share a plugin with this one, in the same package
// as well as in others, so that validate doesn't find two claimants. The feature itself is
// recognized by package and feature identifier, and its own selection is left unchanged.
void deselect_plugin_rivals(Runtime &rt, const Package &package, const Feature &feature) {
  for (const Package *pkg : selected_packages(rt)) {
    for (const Feature &other : pkg->features) {
      if ((pkg->id == package.id && other.id == feature.id) || other.plugins.empty()) continue;
      bool rival = false;
      for (const std::string &plugin : other.plugins) {
        for (const std::string &mine : feature.plugins) rival |= plugin == mine;
        if (rival) break;
      }
      if (!rival || !feature_enabled(rt, *pkg, other)) continue;
      FeatureSelection &fs = feature_selection(rt, *pkg, other.id);
      fs.enabled = false;
      fs.is_explicit = true;
      if (pkg->engine_owned) tier2_capture_set_selection(false);
    }
  }
}

}  // namespace Korvane
