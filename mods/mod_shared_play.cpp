// Shared play: every machine of a session must simulate the same game. The
// part of the selection that can change the simulation is described as a
// text (the mod set); a joining machine compares the host's set with its own,
// names the first difference it can, and can adopt it. Presentation-only
// features of allowlisted packages may differ between machines.
#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "mods/mod_archive.h"
#include "mods/mod_provider_types.h"

namespace Korvane {

namespace {

// How one feature counts in a session. exempt and simulation are never both true. An enabled
// feature can have neither: one of an engine-owned package that is not an exempt cosmetic.
struct Classified {
  bool enabled = false;
  bool exempt = false;
  bool simulation = false;
};

Classified classify(Runtime &rt, const Package &pkg, const Feature &f) {
  Classified c;
  c.enabled = feature_enabled(rt, pkg, f);
  // A disabled feature affects nothing, so the costlier questions below are not asked.
  if (!c.enabled) return c;
  // Being marked presentation-only is not enough: the claim must be admissible and the package
  // allowlisted. The allowlist comes last because it may have to compute the package's digest.
  c.exempt = f.presentation_only && claim_admissible(rt, pkg, f) && cosmetic_allowed(rt, pkg);
  // An enabled presentation-only feature without an allowlist entry therefore counts as simulation
  // and must match on all machines.
  c.simulation = !pkg.engine_owned && !c.exempt;
  return c;
}

// The selection records' package ids, in ascending order (a copy: reading a
// feature's state may add records).
std::vector<std::string> selection_ids(const Runtime &rt) {
  std::vector<std::string> ids;
  for (const auto &entry : rt.selections) ids.push_back(entry.first);
  return ids;
}

std::string effective_set(Runtime &rt) {
  if (!rt.initialized) return "(none)\n";
  std::string text;
  for (const std::string &id : selection_ids(rt)) {
    const Package *pkg = selected_package(rt, id);
    if (!pkg) continue;
    for (const Feature &f : pkg->features) {
      if (!classify(rt, *pkg, f).simulation) continue;
      std::vector<const Option *> options = feature_options(*pkg, f.id);
      // Sorts the local pointer list only; the package keeps its own option order.
      std::sort(options.begin(), options.end(),
                [](const Option *a, const Option *b) { return a->id < b->id; });
      text += pkg->id + "@" + pkg->version + "/" + f.id;
      for (const Option *o : options) text += " " + o->id + "=" + option_value(rt, *pkg, *o);
      text += "\n";
    }
  }
  return text.empty() ? "(none)\n" : text;
}

// One line of a host's set: package id, version, feature id and the option
// tokens; false for lines the check passes over.
struct SetLine {
  std::string id, version, feature;
  std::vector<std::string> tokens;
};
std::vector<SetLine> read_set(const std::string &text) {
  std::vector<SetLine> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    // The last line counts even when no newline ends it.
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (line.empty() || line == "(none)") continue;
    size_t at = line.find('@');
    if (at == std::string::npos) continue;
    // The search starts after the '@', so a slash in the id does not split the line.
    size_t slash = line.find('/', at + 1);
    if (slash == std::string::npos) continue;
    SetLine l;
    l.id = line.substr(0, at);
    l.version = line.substr(at + 1, slash - at - 1);
    std::string rest = line.substr(slash + 1);
    size_t space = rest.find(' ');
    // Without a space, the position is npos and the whole rest is the feature id.
    l.feature = rest.substr(0, space);
    if (space != std::string::npos) {
      std::string opts = rest.substr(space + 1);
      size_t i = 0;
      while (i < opts.size()) {
        while (i < opts.size() && isspace((unsigned char)opts[i])) i++;
        size_t j = i;
        while (j < opts.size() && !isspace((unsigned char)opts[j])) j++;
        // Trailing blanks leave j equal to i, and no empty token is added.
        if (j > i) l.tokens.push_back(opts.substr(i, j - i));
        i = j;
      }
    }
    lines.push_back(l);
  }
  return lines;
}

// Equal texts match at once. Otherwise the host's lines are tried in order against the installed
// packages, and the first thing this machine cannot provide decides the result and the message.
// The result matters to adoption, which goes on only after SNES_MOD_SET_DIFFERENT.
u32 check_set(Runtime &rt, const char *host_set, std::string &message) {
  message.clear();
  if (!host_set) {
    message = "no set supplied";
    return SNES_MOD_SET_DIFFERENT;
  }
  const std::string local = effective_set(rt);
  // Tested before the comparison, so a local set of 4096 bytes or more is refused even if the
  // host's is identical.
  if (local.size() > 4095) {
    message = "local mod set too large to compare";
    return SNES_MOD_SET_TOO_LARGE;
  }
  if (local == host_set) return SNES_MOD_SET_MATCH;
  for (const SetLine &l : read_set(host_set)) {
    // Looks among all installed packages, not just the selected versions: an installed but
    // unselected version is a difference that adoption can settle, not a missing mod.
    auto it = rt.packages.find(l.id);
    if (it == rt.packages.end() || it->second.empty()) {
      message = "missing mod: " + l.id;
      return SNES_MOD_SET_MISSING_PACKAGE;
    }
    auto v = it->second.find(l.version);
    if (v == it->second.end()) {
      message = l.id + " needs version " + l.version;
      return SNES_MOD_SET_MISSING_VERSION;
    }
    const Package &pkg = v->second;
    if (!find_feature(pkg, l.feature)) {
      message = l.id + " has no feature " + l.feature;
      return SNES_MOD_SET_DIFFERENT;
    }
    for (const std::string &token : l.tokens) {
      size_t eq = token.find('=');
      if (eq == std::string::npos) continue;
      // Splits at the first '=' only, so "a=b=c" is option "a" with the value "b=c".
      const std::string key = token.substr(0, eq), value = token.substr(eq + 1);
      const Option *o = find_option(pkg, l.feature, key);
      if (!o) {
        message = l.id + " has no option " + key;
        return SNES_MOD_SET_DIFFERENT;
      }
      if (!validate_option_value(*o, value, nullptr)) {
        message = key + "=" + value + " not available here";
        return SNES_MOD_SET_DIFFERENT;
      }
    }
  }
  // Reached when every line that could be read can be met here, so only the choices differ. A host
  // set of "(none)" also ends here when this machine has a simulation feature on.
  message = "your selection differs; match the host's";
  return SNES_MOD_SET_DIFFERENT;
}

// The shared ending of the text queries: writes into the buffer but returns the full length. A
// result of 25 tells the caller that 26 bytes hold it all with the terminator.
i32 write_convention(char *buffer, u32 size, const std::string &text) {
  write_text(buffer, size, text);
  return i32(text.size());
}

}  // namespace

// Searches a list of entries separated by ';', each "id@version" or "id@version#digest". Blanks
// around the parts are ignored, but id and version must match exactly, so an entry for one version
// does not cover another.
bool cosmetic_allowed(Runtime &rt, const Package &package) {
  if (rt.cosmetic_allowlist.empty() || package.id.empty() || package.version.empty()) return false;
  const std::string key = package.id + "@" + package.version;
  const std::string &list = rt.cosmetic_allowlist;
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t semi = list.find(';', pos);
    std::string entry =
        text_trimmed(list.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos));
    // After the last entry the position passes the end by one, which is what stops a loop that
    // runs while pos <= size.
    pos = semi == std::string::npos ? list.size() + 1 : semi + 1;
    if (entry.empty()) continue;
    size_t hash = entry.find('#');
    const std::string left = text_trimmed(entry.substr(0, hash));
    const std::string given = hash == std::string::npos ? "" : text_trimmed(entry.substr(hash + 1));
    if (left != key) continue;
    // An entry without a digest is decided by id and version alone, and no digest is computed.
    if (given.empty()) return true;
    std::string digest;
    // Without a digest to compare, the answer is no, and later entries are not tried.
    if (!package_digest(rt, package.id, package.version, digest)) return false;
    // A digest that differs does not end the search, so the list may hold several digests for one
    // version. Letter case is ignored: "AB12" equals "ab12".
    if (digest.size() == given.size() &&
        std::equal(digest.begin(), digest.end(), given.begin(), [](char a, char b) {
          // The casts are needed because tolower is undefined for negative char values other than
          // EOF.
          return tolower((unsigned char)a) == tolower((unsigned char)b);
        }))
      return true;
  }
  return false;
}

}  // namespace Korvane

using namespace Korvane;

i32 snes_mod_runtime_effective_set_c(char *buffer, u32 size) {
  if (buffer && size) buffer[0] = 0;
  return mod_boundary("snes_mod_runtime_effective_set_c", 0,
                      [&] { return write_convention(buffer, size, effective_set(state())); });
}

u32 snes_mod_runtime_check_set_c(const char *host_set, char *message, i32 size) {
  // The size is signed here, so zero and negative sizes must be ruled out before the buffer is
  // touched, and again before the conversion to u32 below.
  if (message && size > 0) message[0] = 0;
  return mod_boundary("snes_mod_runtime_check_set_c", u32(SNES_MOD_SET_ERROR), [&] {
    std::string text;
    u32 result = check_set(state(), host_set, text);
    write_text(message, size > 0 ? u32(size) : 0, text);
    return result;
  });
}

// Turns this machine's selection into the host's: check, switch off what affects the simulation,
// enable the host's lines with their options, then save. A step that fails returns at once and
// leaves the earlier switches in place; the former selections come back only through a temporary
// session begun beforehand and then ended.
i32 snes_mod_runtime_adopt_set_c(const char *host_set, char *message, u32 size) {
  if (message && size) message[0] = 0;
  return mod_boundary("snes_mod_runtime_adopt_set_c", i32(SNES_MOD_SET_ERROR), [&]() -> i32 {
    auto done = [&](i32 result, const std::string &text) {
      write_text(message, size, text);
      return result;
    };
    if (!host_set) return done(SNES_MOD_SET_DIFFERENT, "no set supplied");
    Runtime &rt = state();
    std::string checked;
    const u32 result = check_set(rt, host_set, checked);
    if (checked.size() > 95) checked.resize(95);  // the check's 96-byte message buffer
    // Nothing has been changed so far. A match needs no work, and a missing package or version or
    // an oversized local set cannot be cured by switching features.
    if (result != SNES_MOD_SET_DIFFERENT) return done(i32(result), result ? checked : "");
    VezodoLauncherCModProvider *p = mod_runtime_launcher_provider();
    // Everything that is not an exempt cosmetic goes off first.
    for (const std::string &id : selection_ids(rt)) {
      // The version in use now is the one switched off; the host's version is chosen only in the
      // second loop.
      const Package *pkg = selected_package(rt, id);
      if (!pkg || pkg->engine_owned) continue;
      const Package copy = *pkg;  // switching revalidates; keep the feature list
      for (const Feature &f : copy.features) {
        // The same three conditions as in classify: approved cosmetics may differ between
        // machines, so they keep their state.
        if (f.presentation_only && claim_admissible(rt, copy, f) && cosmetic_allowed(rt, copy))
          continue;
        p->feature_enable(nullptr, copy.id.c_str(), f.id.c_str(), 0);
      }
    }
    for (const SetLine &l : read_set(host_set)) {
      auto it = rt.packages.find(l.id);
      // The version is set before the feature is enabled, so that the switch and the options apply
      // to the host's version.
      if (it != rt.packages.end() && it->second.count(l.version))
        rt.selections[l.id].version = l.version;
      if (!p->feature_enable(nullptr, l.id.c_str(), l.feature.c_str(), 1))
        return done(SNES_MOD_SET_DIFFERENT, "could not enable " + l.id + "/" + l.feature);
      for (const std::string &token : l.tokens) {
        size_t eq = token.find('=');
        if (eq == std::string::npos) continue;
        if (!p->feature_set_option(nullptr, l.id.c_str(), l.feature.c_str(),
                                   token.substr(0, eq).c_str(), token.substr(eq + 1).c_str()))
          return done(SNES_MOD_SET_DIFFERENT, "could not set " + token);
      }
    }
    std::string error;
    // In temporary mode this stores the player's own selections with the files chosen meanwhile,
    // not the adopted ones.
    if (!save_state(rt, error))
      return done(SNES_MOD_SET_DIFFERENT,
                  !rt.last_error.empty() ? rt.last_error : "could not save the adopted settings");
    return done(SNES_MOD_SET_MATCH, "");
  });
}

i32 snes_mod_runtime_plan_rows_c(SnesModPlanRow *rows, i32 capacity) {
  return mod_boundary("snes_mod_runtime_plan_rows_c", 0, [&]() -> i32 {
    Runtime &rt = state();
    if (!rows || capacity <= 0 || !rt.initialized) return 0;
    i32 n = 0;
    for (const std::string &id : selection_ids(rt)) {
      if (n >= capacity) break;
      const Package *pkg = selected_package(rt, id);
      if (!pkg) continue;
      std::string features;
      for (const Feature &f : pkg->features) {
        // Uses the same test as effective_set, so the rows show the packages behind the mod set.
        if (!classify(rt, *pkg, f).simulation) continue;
        if (!features.empty()) features += ",";
        features += f.id;
      }
      // A package with no simulation feature gets no row. Neither does one whose id or version
      // would lose its end: 95 and 31 characters are the most that leave room for a terminator.
      if (features.empty() || pkg->id.size() > 95 || pkg->version.size() > 31) continue;
      SnesModPlanRow &row = rows[n++];
      // The zeros terminate the fields copied below without one, and leave the name empty when it
      // exceeds 63 characters.
      memset(&row, 0, sizeof row);
      memcpy(row.package_id, pkg->id.data(), pkg->id.size());
      memcpy(row.version, pkg->version.data(), pkg->version.size());
      const std::string &name = pkg->name.empty() ? pkg->id : pkg->name;
      if (name.size() <= 63) memcpy(row.name, name.data(), name.size());
      write_text(row.features, sizeof row.features, features);
    }
    return n;
  });
}

i32 snes_mod_runtime_exempted_packages_c(char *buffer, u32 size) {
  if (buffer && size) buffer[0] = 0;
  return mod_boundary("snes_mod_runtime_exempted_packages_c", 0, [&]() -> i32 {
    Runtime &rt = state();
    std::string text;
    if (rt.initialized) {
      for (const std::string &id : selection_ids(rt)) {
        const Package *pkg = selected_package(rt, id);
        if (!pkg) continue;
        bool listed = false;
        for (const Feature &f : pkg->features) {
          Classified c = classify(rt, *pkg, f);
          // Engine-owned packages never count as simulation, so any enabled feature of theirs puts
          // them on this list, allowlisted or not.
          if (c.exempt || (pkg->engine_owned && c.enabled)) {
            listed = true;
            break;
          }
        }
        if (!listed) continue;
        std::string digest;
        package_digest(rt, pkg->id, pkg->version, digest);
        // One line per package, in the "id@version#digest" form that cosmetic_allowed reads; the
        // allowlist separates its entries with ';' instead of newlines.
        text += pkg->id + "@" + pkg->version + "#" + digest + "\n";
      }
    }
    return write_convention(buffer, size, text);
  });
}

i32 snes_mod_runtime_unapproved_cosmetics_c(char *buffer, u32 size) {
  if (buffer && size) buffer[0] = 0;
  return mod_boundary("snes_mod_runtime_unapproved_cosmetics_c", 0, [&]() -> i32 {
    Runtime &rt = state();
    std::string text;
    if (rt.initialized) {
      for (const std::string &id : selection_ids(rt)) {
        const Package *pkg = selected_package(rt, id);
        if (!pkg) continue;
        for (const Feature &f : pkg->features) {
          // Picks the features that miss exemption only for want of an allowlist entry. Those of
          // packages that are not engine-owned are part of the mod set until the package is
          // allowed.
          if (!f.presentation_only || !feature_enabled(rt, *pkg, f) ||
              !claim_admissible(rt, *pkg, f) || cosmetic_allowed(rt, *pkg))
            continue;
          text += pkg->id + "@" + pkg->version + "/" + f.id + "\n";
        }
      }
    }
    return write_convention(buffer, size, text);
  });
}

i32 snes_mod_runtime_missing_files_c(const char *package_id, char *buffer, u32 size) {
  if (buffer && size) buffer[0] = 0;
  return mod_boundary("snes_mod_runtime_missing_files_c", 0, [&]() -> i32 {
    Runtime &rt = state();
    if (!rt.initialized || !package_id) return 0;
    const Package *pkg = selected_package(rt, package_id);
    if (!pkg || pkg->features.empty() || pkg->resources.empty()) return 0;
    i32 count = 0;
    std::string written;
    for (const Feature &f : pkg->features) {
      bool missing = false;
      for (const Resource *r : feature_resources(*pkg, f.id)) {
        // Optional files may be absent without making the feature incomplete.
        if (!r->required) continue;
        if (!validate_resource_file(*r, resource_path(rt, *pkg, f, *r), nullptr)) {
          missing = true;
          break;
        }
      }
      if (!missing) continue;
      // Counted before the buffer is looked at: the result is the number of affected features,
      // also with a null buffer or when not all ids fit.
      count++;
      if (!buffer || !size) continue;
      const std::string next = written.empty() ? f.id : written + "," + f.id;
      // An id that does not fit is skipped whole, and a shorter one may still follow. With size 8
      // and the ids "hud", "music" and "fx", "hud,music" needs 10 bytes and is passed over,
      // "hud,fx" needs 7 and is written, and the count is 3.
      if (next.size() + 1 <= size) {
        written = next;
        memcpy(buffer, written.c_str(), written.size() + 1);
      }
    }
    return count;
  });
}
