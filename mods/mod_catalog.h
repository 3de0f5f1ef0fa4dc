// The mods runtime's catalog: one process-wide record of the game target it
// serves, the installed packages read from their manifests, the player's
// selections, the last validation and a few memos, with the routines that
// read and change it. Every walk over packages, versions, selections and
// memos is in ascending byte order of the keys (so versions of one package
// order as texts: "1.10.0" before "1.9.0"); features, options, resources and
// variants keep manifest order.
//
// The runtime uses exceptions inside; only the exported entry points
// (mods/mod_runtime.h) and the launcher table catch them. Nothing here takes a
// lock: the runtime runs on the thread that runs start-up, the launcher and
// the emulation.
#pragma once

#include <exception>
#include <filesystem>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/types.h"
#include "mods/mod_runtime.h"

struct SnesRomRevision;

namespace Korvane {

namespace fs = std::filesystem;

enum OptionType : i32 { OPTION_BOOLEAN = 0, OPTION_CHOICE = 1, OPTION_INTEGER = 2 };

struct Target {
  std::string game_id;
  std::string rom_sha256;  // 64 lower-case hex digits
};

struct Feature {
  std::string id;
  std::string name;
  std::string description;
  std::string group = "General";
  bool default_enabled = false;
  bool presentation_only = false;  // a claim, judged by claim_admissible
  std::vector<std::string> plugins;
};

struct Choice {
  std::string value;
  std::string label;
};

struct Option {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string group;
  i32 type = OPTION_BOOLEAN;
  std::string default_value = "false";  // values are always held as text
  i64 min = 0;
  i64 max = 1;
  i64 step = 1;
  std::vector<Choice> choices;
};

// A file or folder that a feature needs from the player.
struct Resource {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string format;  // "directory" or "folder": a folder resource
  std::string identity;
  std::string normalized_sha1;
  std::string normalized_sha256;
  std::string shared_key;
  std::string file_patterns;
  std::string file_description;
  i64 size = 0;  // required file size, 0 when not given
  bool required = true;
  std::string sha256;
};

struct BootPoke {
  u32 address;  // below 0x1000000
  u8 value;
};

struct VariantDecl {
  std::string feature;
  std::string id;
  std::string display_name;
  std::string module;
  std::string save_namespace;
  std::string selector_group;
  i64 selector_order = 0;
  bool has_selector_wram = false;
  u32 selector_wram_address = 0;  // below 0x20000
  u8 selector_wram_value = 0;
  std::string source_rom;            // id of a resource of the same feature
  std::string patch;                 // id of a legacy patch of the same feature
  std::vector<BootPoke> boot_pokes;  // at most 8
  u32 boot_entry = 0;
};

struct LegacyPatch {
  std::string feature;
  std::string id;
  std::string file;  // relative to the package folder
  std::string target_sha256;
};

// Where a package's features, options and resources sit in its lists, by
// id: a manifest may declare many thousands of each, and every lookup of
// the runtime goes through this rather than walking the lists. Built on
// first use for the sizes of the lists (package_index below).
struct PackageIndex {
  size_t features = SIZE_MAX, options = SIZE_MAX, resources = SIZE_MAX;  // built for
  std::unordered_map<std::string, size_t> feature;                       // first of an id
  std::unordered_map<std::string, size_t> option, resource;              // feature id '\n' own id
  std::unordered_map<std::string, std::vector<size_t>> options_of, resources_of;  // in order
  std::unordered_map<std::string, std::vector<size_t>> shared;  // resources by shared key
};

// One installed version of one package.
struct Package {
  bool engine_owned = false;
  i32 format_version = 0;
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::string description;
  std::string license;
  fs::path directory;
  std::vector<Target> targets;
  std::vector<Feature> features;
  std::vector<Option> options;
  std::vector<Resource> resources;
  std::vector<VariantDecl> variants;
  std::vector<LegacyPatch> patches;
  mutable PackageIndex index;  // package_index()
};

struct FeatureSelection {
  bool enabled = false;
  bool is_explicit = false;                      // while false the manifest default applies
  std::map<std::string, std::string> values;     // option id -> value text
  std::map<std::string, std::string> resources;  // resource id -> chosen path
};

struct PackageSelection {
  std::string version;  // empty until chosen or filled in
  std::map<std::string, FeatureSelection> features;
};

struct Diagnostic {
  std::string scope_package_id;  // filed under
  std::string scope_feature_id;
  std::string package_id;  // the other party, when there is one
  std::string feature_id;
  std::string key;  // "target:", "resource:" or "plugin:" and a name
  std::string message;
  std::string detail;  // the same in full: the file and the reason, the plugin, the target
};

struct ResolvedPlugin {
  std::string id;
  std::string package_id;
  std::string feature_id;
  SnesModActivationFn activate = nullptr;
};

struct Validation {
  bool ok = true;
  std::vector<Diagnostic> diagnostics;
  std::vector<ResolvedPlugin> plugins;  // activation order
};

using PackageVersions = std::map<std::string, Package>;
using Selections = std::map<std::string, PackageSelection>;

struct Runtime {
  fs::path root;
  std::string game_id;
  std::string rom_sha256;
  std::map<std::string, PackageVersions> packages;
  Selections selections;
  Selections saved_selections;  // taken when temporary mode begins
  bool temporary_active = false;
  std::map<std::string, std::string> shared_resources;
  Validation validation;
  Validation applied_validation;  // of the last successful commit
  std::string last_error;
  bool initialized = false;
  std::string cosmetic_allowlist;
  std::map<std::string, std::string> digest_memo;  // "id@version" -> digest
  std::map<std::string, bool> claim_memo;          // "id@version" -> admissible
};

// The one runtime, created on first use and destroyed at process exit.
Runtime &state();

// Prints "mods: NAME failed: MESSAGE" and sets the last error to
// "Mods are unavailable: " + MESSAGE.
void mod_boundary_exception(const char *name, const char *message);

// Runs body inside the error boundary of the entry point `name`: any
// exception is reported and `failed` is returned instead.
template <typename T, typename Body>
T mod_boundary(const char *name, T failed, Body &&body) {
  try {
    return body();
  } catch (const std::exception &e) {
    mod_boundary_exception(name, e.what());
  } catch (...) {
    mod_boundary_exception(name, "unknown exception");
  }
  return failed;
}
template <typename Body>
void mod_boundary_void(const char *name, Body &&body) {
  try {
    body();
  } catch (const std::exception &e) {
    mod_boundary_exception(name, e.what());
  } catch (...) {
    mod_boundary_exception(name, "unknown exception");
  }
}

// ---- Values (the runtime's TOML subset) ----
// 1-96 bytes of a-z 0-9 - . _, neither first nor last byte a dot.
bool valid_id(const std::string &text);
// A save namespace names one folder below "variants": any text that stays
// there (no separator, no NUL, not "." or "..").
bool stays_in_folder(const std::string &name);
// Double-quoted basic string with \" \\ \n \r \t; clears out first.
bool parse_string(const std::string &value, std::string &out);
bool parse_int(const std::string &value, i64 &out);
bool parse_bool(const std::string &value, bool &out);
// Decimal, 0x hex or 0 octal, bare or double-quoted; at most 0xFFFFFFFF.
bool parse_hex_u32(const std::string &value, u32 &out);
// Exactly `digits` bytes of 0-9 a-f.
bool lower_hex(const std::string &text, size_t digits);
// The line with its comment cut: the first "#" outside a double-quoted
// string (backslash escapes inside strings).
std::string strip_comment(const std::string &line);
std::string quote_toml(const std::string &text);
bool resource_is_directory(const Resource &resource);

// ---- Manifest ----
// A manifest larger than this is refused before it is read ("manifest is too
// large: " and the path); a real one is a few KiB.
constexpr u64 kManifestLimit = 16u << 20;
bool read_manifest(const fs::path &path, Package &out, std::string *error);
// The same reader over text already in memory (`origin` names it in messages).
bool read_manifest_text(const std::string &text, const std::string &origin, Package &out,
                        std::string *error);

// ---- Catalog ----
bool mod_runtime_initialize(const fs::path &root, const std::string &game_id,
                            const std::string &rom_sha256, std::string *error);
bool scan(Runtime &rt, std::string &error);
void refresh_validation();
bool read_file(const fs::path &path, std::vector<u8> &out, std::string *error);
// How a bounded whole-file read ended.
enum class ReadResult { kOk, kCannotOpen, kTooLarge, kCannotRead };
// Reads a regular file of at most `limit` bytes. Anything else (a folder, a
// device, a pipe) does not open; a file that grows past the limit while it is
// read is too large.
ReadResult read_file_bounded(const fs::path &path, std::vector<u8> &out, u64 limit);
bool sha256_file(const fs::path &path, std::string &out, std::string *error);
// The ids and versions of the engine's own pseudo-package.
extern const char kEnginePackageId[];
extern const char kEngineFeatureId[];

// ---- Selections file ----
// A "state.toml" larger than this is refused from its size ("mod state is too
// large: " and the path) instead of being parsed; a real one is a few KiB.
// It is the bound of every other file the catalog reads, and the writer
// never writes more, so a file the program wrote is always read back.
constexpr u64 kStateLimit = 256u << 20;
bool save_state(Runtime &rt, std::string &error);
// The text save_state writes.
std::string selections_text(const Runtime &rt);
// Whether the end of a session carries a feature's chosen files into the
// saved selections (a record the session created without files is left).
bool carry_resources(const Selections &saved, const std::string &package_id,
                     const std::string &feature_id, const FeatureSelection &live);
// Reads "state.toml" text into the selections and shared resources.
void read_state_text(Runtime &rt, const std::string &text);

// ---- Lookups ----
// The package's index, rebuilt when its lists changed size since it was made
// (a package's lists do not change once it is read).
const PackageIndex &package_index(const Package &package);
// The options and resources of one feature, in manifest order.
std::vector<const Option *> feature_options(const Package &package, const std::string &feature_id);
std::vector<const Resource *> feature_resources(const Package &package,
                                                const std::string &feature_id);
const Feature *find_feature(const Package &package, const std::string &feature_id);
const Option *find_option(const Package &package, const std::string &feature_id,
                          const std::string &option_id);
const Resource *find_resource(const Package &package, const std::string &feature_id,
                              const std::string &resource_id);
const Package *selected_package(const Runtime &rt, const std::string &package_id);
std::vector<const Package *> selected_packages(const Runtime &rt);
std::vector<std::pair<const Package *, const Feature *>> selected_features(const Runtime &rt);
std::vector<const Package *> visible_packages(const Runtime &rt);
// The selection entry of the feature, created (and the package's version
// filled in) when absent.
FeatureSelection &feature_selection(Runtime &rt, const Package &package,
                                    const std::string &feature_id);
bool feature_enabled(Runtime &rt, const Package &package, const Feature &feature);
// The stored option value, else the option's default.
std::string option_value(Runtime &rt, const Package &package, const Option &option);

// ---- Validation ----
Validation validate(Runtime &rt);
bool validate_resource_file(const Resource &resource, const std::string &path, std::string *status);
// Why the path does not serve the resource, in full: the resource's label
// and id, the path and the reason ("... /dev/zero is not a folder"); status
// is what validate_resource_file said.
std::string resource_problem(const Resource &resource, const std::string &path,
                             const std::string &status);
// One line per problem of the current validation: the package with its
// version, the feature and the diagnostic's detail.
std::string problem_report(const Runtime &rt);
bool validate_option_value(const Option &option, const std::string &value, std::string *error);
bool claim_admissible(Runtime &rt, const Package &package, const Feature &feature);
void deselect_plugin_rivals(Runtime &rt, const Package &package, const Feature &feature);

// ---- Resources and variants ----
std::string resource_path(Runtime &rt, const Package &package, const Feature &feature,
                          const Resource &resource);
void publish_variants(Runtime &rt);

// ---- Commit ----
bool mod_runtime_commit(const fs::path &rom_path, std::string *error);

// The launcher table (also handed out while not initialised).
VezodoLauncherCModProvider *mod_runtime_launcher_provider();

// The host's table of known dumps, borrowed; the generation advances with
// every new table and makes cached identity messages stale.
extern const SnesRomRevision *g_rom_catalog;
extern i32 g_rom_catalog_count;
extern i32 g_rom_catalog_generation;

// Writes text into a caller buffer, cut to the capacity and terminated;
// nothing for a null buffer or capacity 0.
void write_text(char *buffer, u64 capacity, const std::string &text);

}  // namespace Korvane
