// "manifest.toml": one text file in every installed package version. Comments,
// [[name]] section headers and key = value lines whose values are basic
// strings, decimal integers or booleans; everything else is refused. A
// manifest that breaks any rule is refused whole with one message.
// A general TOML parser does not fit: it takes what this subset refuses
// ([x] tables, arrays, dotted keys, single-quoted strings) and cannot give
// these messages with their line numbers and field names.
#include <cstdio>
#include <initializer_list>
#include <set>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "base/text.h"
#include "mods/mod_catalog.h"

namespace Korvane {

namespace {

// Tells where the next key belongs. kPackage is the state before the first header; no header leads
// back to it, so package keys must come first in the text.
enum class Section {
  kPackage,
  kTarget,
  kFeature,
  kOption,
  kChoice,
  kPlugin,
  kResource,
  kVariant,
  kPatch
};

using TextKeys = std::initializer_list<std::pair<const char *, std::string *>>;

// A text key of the section: unknown keys and unparsable values both fail.
bool apply_text_key(const std::string &key, const std::string &value, TextKeys keys) {
  // Each pair joins a key to the string it fills. The value goes straight through the pointer, so
  // a key repeated in one section replaces the earlier value.
  for (auto &k : keys)
    if (key == k.first) return parse_string(value, *k.second);
  return false;
}

bool apply_package_key(Package &pkg, const std::string &key, const std::string &value) {
  if (key == "format_version") {
    i64 v;
    // Only version 1 is accepted. A manifest that leaves the key out is caught by the
    // format_version test in end_checks.
    if (!parse_int(value, v) || v != 1) return false;
    pkg.format_version = 1;
    return true;
  }
  if (key == "resolver") {
    std::string v;
    // The value is checked but not stored, since only one resolver is accepted.
    return parse_string(value, v) && v == "declarative";
  }
  if (key == "save_compatibility") {
    // Any string is accepted and then dropped; the key is known here only so that it does not
    // count as unsupported.
    std::string v;
    return parse_string(value, v);
  }
  return apply_text_key(key, value,
                        {{"id", &pkg.id},
                         {"version", &pkg.version},
                         {"name", &pkg.name},
                         {"author", &pkg.author},
                         {"description", &pkg.description},
                         {"license", &pkg.license}});
}

bool apply_feature_key(Feature &f, const std::string &key, const std::string &value) {
  if (key == "default_enabled") return parse_bool(value, f.default_enabled);
  if (key == "presentation_only") return parse_bool(value, f.presentation_only);
  return apply_text_key(
      key, value,
      {{"id", &f.id}, {"name", &f.name}, {"description", &f.description}, {"group", &f.group}});
}

bool apply_option_key(Option &o, const std::string &key, const std::string &value) {
  if (key == "type") {
    std::string v;
    if (!parse_string(value, v)) return false;
    if (v == "boolean")
      o.type = OPTION_BOOLEAN;
    else if (v == "choice")
      o.type = OPTION_CHOICE;
    else if (v == "integer")
      o.type = OPTION_INTEGER;
    else
      return false;
    return true;
  }
  if (key == "default") {
    std::string s;
    bool b;
    i64 n;
    // The three value forms are tried in turn and all stored as text, so default = 5 and default =
    // "5" both give "5". Whether the text suits the option's type is settled in end_checks,
    // because the type line may come after this one.
    if (parse_string(value, s))
      o.default_value = s;
    else if (parse_bool(value, b))
      o.default_value = b ? "true" : "false";
    else if (parse_int(value, n))
      o.default_value = std::to_string(n);
    else
      return false;
    return true;
  }
  if (key == "min") return parse_int(value, o.min);
  if (key == "max") return parse_int(value, o.max);
  if (key == "step") return parse_int(value, o.step);
  return apply_text_key(key, value,
                        {{"feature", &o.feature},
                         {"id", &o.id},
                         {"label", &o.label},
                         {"description", &o.description},
                         {"group", &o.group}});
}

bool apply_resource_key(Resource &r, const std::string &key, const std::string &value) {
  if (key == "size") {
    i64 n;
    // Zero and negative sizes are refused, so a size given in the manifest is at least 1.
    if (!parse_int(value, n) || n < 1) return false;
    r.size = n;
    return true;
  }
  if (key == "required") return parse_bool(value, r.required);
  return apply_text_key(key, value,
                        {{"feature", &r.feature},
                         {"id", &r.id},
                         {"label", &r.label},
                         {"description", &r.description},
                         {"format", &r.format},
                         {"identity", &r.identity},
                         {"normalized_sha1", &r.normalized_sha1},
                         {"sha256", &r.sha256},
                         {"normalized_sha256", &r.normalized_sha256},
                         {"shared_key", &r.shared_key},
                         {"file_patterns", &r.file_patterns},
                         {"file_description", &r.file_description}});
}

bool apply_variant_key(VariantDecl &v, const std::string &key, const std::string &value) {
  if (key == "selector_order") return parse_int(value, v.selector_order);
  // The string has the form address=byte, both in hexadecimal.
  if (key == "selector_wram") {
    std::string s;
    if (!parse_string(value, s)) return false;
    size_t eq = s.find('=');
    if (eq == std::string::npos) return false;
    u32 address, byte;
    // The address must lie within the 128 KiB of work RAM: 0x1FFFF is accepted and 0x20000 is
    // refused. The value must fit one byte.
    if (!parse_hex_u32(s.substr(0, eq), address) || !parse_hex_u32(s.substr(eq + 1), byte) ||
        address >= 0x20000 || byte >= 0x100)
      return false;
    v.selector_wram_address = address;
    v.selector_wram_value = u8(byte);
    // Address 0 with value 0 is a valid selector, so a separate flag has to tell it from no
    // selector.
    v.has_selector_wram = true;
    return true;
  }
  if (key == "boot_pokes") {
    std::string s;
    if (!parse_string(value, s)) return false;
    // The list is gathered aside and moved in at the end, so a repeated boot_pokes line replaces
    // the earlier list instead of adding to it.
    std::vector<BootPoke> pokes;
    std::stringstream items(s);
    std::string item;
    while (std::getline(items, item, ',')) {
      item = text_trimmed(item);
      // Empty items are skipped, so a trailing or doubled comma does no harm.
      if (item.empty()) continue;
      size_t eq = item.find('=');
      if (eq == std::string::npos) return false;
      // Addresses may use the full 24 bits, up to 0xFFFFFF, unlike selector_wram, which takes an
      // offset into work RAM.
      u32 address, byte;
      if (!parse_hex_u32(item.substr(0, eq), address) ||
          !parse_hex_u32(item.substr(eq + 1), byte) || address >= 0x1000000 || byte > 0xFF)
        return false;
      // Eight pokes are the most a variant may have; a ninth item refuses the manifest.
      if (pokes.size() == 8) return false;
      pokes.push_back({address, u8(byte)});
    }
    v.boot_pokes = std::move(pokes);
    return true;
  }
  if (key == "boot_entry") {
    u32 entry;
    if (!parse_hex_u32(value, entry) || entry > 0xFFFFFF) return false;
    v.boot_entry = entry;
    return true;
  }
  return apply_text_key(key, value,
                        {{"feature", &v.feature},
                         {"id", &v.id},
                         {"display_name", &v.display_name},
                         {"module", &v.module},
                         {"save_namespace", &v.save_namespace},
                         {"selector_group", &v.selector_group},
                         {"source_rom", &v.source_rom},
                         {"patch", &v.patch}});
}

// Reads a manifest line by line into pkg. header() appends an empty element and sets the section,
// apply() fills the last element of that section's list, and end_checks() judges the whole once
// the text is over. The first failure stops the reading and leaves its message in error. pkg may
// then be half filled, so the caller must discard it.
struct ManifestReader {
  Package &pkg;
  std::string &error;
  Section section = Section::kPackage;
  // A plugin has no record of its own: its two keys wait here until its section ends, and then the
  // id is added to the feature it names.
  std::string pending_feature, pending_plugin;
  // Feature ids to their first feature, so that no lookup walks the whole
  // list: a manifest may declare many thousands of features and options.
  std::unordered_map<std::string, size_t> feature_index;
  // The number of leading features already in feature_index; the next call goes on from there, so
  // each feature is entered once.
  size_t features_indexed = 0;

  // Indexes the features whose sections are over (their ids are final).
  void index_features(size_t count) {
    for (; features_indexed < count; features_indexed++)
      feature_index.emplace(pkg.features[features_indexed].id, features_indexed);
  }

  bool field_error(const std::string &key, int line) {
    error = "invalid or unsupported manifest field '" + key + "' on line " + std::to_string(line);
    return false;
  }

  // Runs before every header and at the end of the text, because only then is it known that a
  // plugin section has all its keys. For any other section it does nothing.
  bool complete_plugin() {
    if (section != Section::kPlugin) return true;
    // A plugin section that sets neither key is accepted and adds nothing.
    if (pending_feature.empty() && pending_plugin.empty()) return true;
    // Every feature so far is complete: a plugin section follows them.
    index_features(pkg.features.size());
    // Only features declared above the plugin can be found here, so a plugin must follow its
    // feature. Options, resources, patches and variants have no such rule, as their features are
    // looked up after the whole text is read.
    auto found = feature_index.find(pending_feature);
    Feature *target = found == feature_index.end() ? nullptr : &pkg.features[found->second];
    if (!target || !valid_id(pending_plugin)) {
      error = "plugin has an invalid feature or id";
      return false;
    }
    target->plugins.push_back(pending_plugin);
    pending_feature.clear();
    pending_plugin.clear();
    return true;
  }

  bool header(const std::string &name) {
    if (!complete_plugin()) return false;
    if (name == "target") {
      section = Section::kTarget;
      pkg.targets.emplace_back();
    } else if (name == "feature") {
      section = Section::kFeature;
      pkg.features.emplace_back();
    } else if (name == "option") {
      section = Section::kOption;
      pkg.options.emplace_back();
    } else if (name == "option.choice") {
      // A choice belongs to the last option declared, even if sections of other kinds stand
      // between them. Without any option, back() below would have no element to refer to.
      if (pkg.options.empty()) {
        error = "option.choice appears before option";
        return false;
      }
      section = Section::kChoice;
      pkg.options.back().choices.emplace_back();
    } else if (name == "plugin") {
      section = Section::kPlugin;
      pending_feature.clear();
      pending_plugin.clear();
    } else if (name == "resource" || name == "external_rom") {
      // Both names fill the same list, and nothing records which of them was used.
      section = Section::kResource;
      pkg.resources.emplace_back();
    } else if (name == "variant") {
      section = Section::kVariant;
      pkg.variants.emplace_back();
    } else if (name == "patch") {
      section = Section::kPatch;
      pkg.patches.emplace_back();
    } else {
      error = "unsupported manifest section [[" + name + "]]";
      return false;
    }
    return true;
  }

  // Every key of the current section, by value form; false: refused.
  bool apply(const std::string &key, const std::string &value) {
    // Each back() call relies on header() having just appended an element to that list, or, for a
    // choice, to the last option.
    switch (section) {
      case Section::kPackage:
        return apply_package_key(pkg, key, value);
      case Section::kTarget: {
        Target &t = pkg.targets.back();
        return apply_text_key(key, value, {{"game_id", &t.game_id}, {"rom_sha256", &t.rom_sha256}});
      }
      case Section::kFeature:
        return apply_feature_key(pkg.features.back(), key, value);
      case Section::kOption:
        return apply_option_key(pkg.options.back(), key, value);
      case Section::kChoice: {
        Choice &c = pkg.options.back().choices.back();
        return apply_text_key(key, value, {{"value", &c.value}, {"label", &c.label}});
      }
      case Section::kPlugin:
        return apply_text_key(key, value, {{"feature", &pending_feature}, {"id", &pending_plugin}});
      case Section::kResource:
        return apply_resource_key(pkg.resources.back(), key, value);
      case Section::kVariant:
        return apply_variant_key(pkg.variants.back(), key, value);
      case Section::kPatch: {
        LegacyPatch &p = pkg.patches.back();
        return apply_text_key(key, value,
                              {{"feature", &p.feature},
                               {"id", &p.id},
                               {"file", &p.file},
                               {"target_sha256", &p.target_sha256}});
      }
    }
    return false;
  }

  // Called only from end_checks, when all feature ids are final. An id indexed while its section
  // was still open would be entered empty.
  bool has_feature(const std::string &id) {
    index_features(pkg.features.size());
    return feature_index.count(id) != 0;
  }

  bool fail(const char *message) {
    error = message;
    return false;
  }

  // Checks the rules that need the whole manifest and fills in defaults. Resources and patches
  // come before variants, because a variant may name one of each and is checked against the sets
  // collected here.
  bool end_checks() {
    if (pkg.format_version != 1 || !valid_id(pkg.id) || pkg.version.empty() || pkg.name.empty() ||
        pkg.targets.empty() || pkg.features.empty())
      return fail("manifest is missing required package fields");
    for (const Target &t : pkg.targets)
      if (t.game_id.empty() || !lower_hex(t.rom_sha256, 64))
        return fail("manifest has an invalid target");
    std::set<std::string> seen;
    // insert reports false for an id that is already in the set, which is how duplicates are found
    // here and in the loops below.
    for (const Feature &f : pkg.features)
      if (!valid_id(f.id) || f.name.empty() || !seen.insert(f.id).second)
        return fail("manifest has an invalid or duplicate feature");
    std::set<std::pair<std::string, std::string>> options;
    for (const Option &o : pkg.options) {
      // Option ids must be unique within their feature only: two features may each have an option
      // "speed".
      if (!has_feature(o.feature) || !valid_id(o.id) || o.label.empty() ||
          !options.insert({o.feature, o.id}).second)
        return fail("manifest has an invalid option");
      if (o.type == OPTION_CHOICE) {
        bool ok = !o.choices.empty();
        for (const Choice &c : o.choices) ok = ok && !c.value.empty() && !c.label.empty();
        if (!ok) return fail("choice option has no valid choices");
      }
      // The default must itself be a legal value of the option. This check comes after the one on
      // choices, so a choice option has a list to be checked against.
      if (!validate_option_value(o, o.default_value, &error)) return false;
    }
    std::set<std::pair<std::string, std::string>> resources;
    for (Resource &r : pkg.resources) {
      // An empty hash or shared key means that none was given and is allowed; a given hash must be
      // lowercase hexadecimal of full length.
      if ((!r.shared_key.empty() && !valid_id(r.shared_key)) ||
          (!r.normalized_sha256.empty() && !lower_hex(r.normalized_sha256, 64)))
        return fail("manifest has an invalid shared resource key or sha256");
      if (!has_feature(r.feature) || !valid_id(r.id) || r.label.empty() ||
          !resources.insert({r.feature, r.id}).second)
        return fail("manifest has an invalid resource");
      if (!r.normalized_sha1.empty() && !lower_hex(r.normalized_sha1, 40))
        return fail("manifest has an invalid resource sha1");
      if (!r.sha256.empty() && !lower_hex(r.sha256, 64))
        return fail("manifest has an invalid resource sha256");
      // Fills in the file patterns and description that the manifest left out. A directory
      // resource of another format gets neither.
      if (r.format == "n64") {
        if (r.file_patterns.empty()) r.file_patterns = "*.z64,*.v64,*.n64";
        if (r.file_description.empty()) r.file_description = "Nintendo 64 ROM";
      } else if (!resource_is_directory(r)) {
        if (r.file_patterns.empty()) r.file_patterns = "*";
        if (r.file_description.empty()) r.file_description = "Owner resource";
      }
    }
    std::set<std::pair<std::string, std::string>> patches;
    for (const LegacyPatch &p : pkg.patches) {
      // The patch file must be a relative path without a drive letter. Two dots are refused
      // anywhere in the text, so even a plain name such as "a..b" fails.
      bool file_ok = !p.file.empty() && p.file.find("..") == std::string::npos &&
                     p.file[0] != '/' && p.file[0] != '\\' && p.file.find(':') == std::string::npos;
      if (!file_ok || !has_feature(p.feature) || !valid_id(p.id) ||
          !patches.insert({p.feature, p.id}).second)
        return fail("manifest has an invalid patch");
      if (!p.target_sha256.empty() && !lower_hex(p.target_sha256, 64))
        return fail("manifest has an invalid patch target_sha256");
    }
    // The set held feature ids until now. Variant ids are unique across the whole package, not per
    // feature as option, resource and patch ids are.
    seen.clear();
    for (VariantDecl &v : pkg.variants) {
      // The save namespace names a folder under the save root, so that a
      // package cannot direct saves outside it.
      if (!has_feature(v.feature) || !valid_id(v.id) || v.module.empty() ||
          !seen.insert(v.id).second ||
          (!v.save_namespace.empty() && !stays_in_folder(v.save_namespace)))
        return fail("manifest has an invalid or duplicate variant");
      if (v.display_name.empty()) v.display_name = v.id;
      // The id has already passed valid_id above, so it can take the place of a missing namespace.
      if (v.save_namespace.empty()) v.save_namespace = v.id;
      // The pair includes the feature, so a variant of feature "b" cannot use a resource that was
      // declared for feature "a".
      if (!v.source_rom.empty() && !resources.count({v.feature, v.source_rom})) {
        error =
            "variant '" + v.id + "' names a source_rom that is not an external_rom of its feature";
        return false;
      }
      if (!v.patch.empty() && !patches.count({v.feature, v.patch})) {
        error = "variant '" + v.id + "' names a patch that is not declared by its feature";
        return false;
      }
    }
    if (!pkg.patches.empty())
      fprintf(stderr,
              "korvane: package '%s': [[patch]] patched-ROM recompilation is deprecated; "
              "reimplement ROM-hack behavior as stock-ROM mods. Legacy manifest accepted for "
              "compatibility.\n",
              terminal_escaped(pkg.id).c_str());
    return true;
  }

  bool read(const std::string &text) {
    size_t pos = 0;
    int number = 0;
    // A last line without a newline is still read. For "a\nb", of size 3, pos goes from 0 to 2 and
    // then to 4, which ends the loop.
    while (pos <= text.size()) {
      size_t nl = text.find('\n', pos);
      std::string raw = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
      pos = nl == std::string::npos ? text.size() + 1 : nl + 1;
      // Blank and comment lines count too, so the number in a message is the line's place in the
      // text.
      number++;
      std::string line = text_trimmed(strip_comment(raw));
      if (line.empty()) continue;
      // "[[ option ]]" has 12 characters; the 8 between the brackets are taken and trimmed to
      // "option". A line such as "[x]" is no header and fails below for want of an equals sign.
      if (line.size() > 3 && line.compare(0, 2, "[[") == 0 &&
          line.compare(line.size() - 2, 2, "]]") == 0) {
        if (!header(text_trimmed(line.substr(2, line.size() - 4)))) return false;
        continue;
      }
      // The first equals sign splits the line, so a value may contain more of them, as
      // selector_wram and boot_pokes do.
      size_t eq = line.find('=');
      if (eq == std::string::npos) {
        error = "invalid manifest line " + std::to_string(number);
        return false;
      }
      std::string key = text_trimmed(line.substr(0, eq));
      if (!apply(key, text_trimmed(line.substr(eq + 1)))) return field_error(key, number);
    }
    // The last section may be a plugin with no header after it, so it has to be completed before
    // the final checks.
    return complete_plugin() && end_checks();
  }
};

}  // namespace

// Parses into a local package and moves it to out only on success, so a refused manifest leaves
// out untouched.
bool read_manifest_text(const std::string &text, const std::string &, Package &out,
                        std::string *error) {
  std::string message;
  Package pkg;
  ManifestReader reader{pkg, message};
  if (!reader.read(text)) {
    if (error) *error = message;
    return false;
  }
  out = std::move(pkg);
  return true;
}

bool read_manifest(const fs::path &path, Package &out, std::string *error) {
  std::vector<u8> bytes;
  switch (read_file_bounded(path, bytes, kManifestLimit)) {
    case ReadResult::kOk:
      break;
    case ReadResult::kTooLarge:
      if (error) *error = "manifest is too large: " + path.string();
      return false;
    case ReadResult::kCannotOpen:
      if (error) *error = "cannot open manifest: " + path.string();
      return false;
    case ReadResult::kCannotRead:
      if (error) *error = "cannot read manifest: " + path.string();
      return false;
  }
  // A successful parse replaces the whole of out, including its directory, which no manifest key
  // sets. The caller's value is therefore saved here and put back afterwards.
  fs::path keep = out.directory;
  if (!read_manifest_text(std::string(bytes.begin(), bytes.end()), path.string(), out, error))
    return false;
  out.directory = keep;
  return true;
}

}  // namespace Korvane
