// Variant publishing, resource paths and the plain exported queries: the ROM
// catalog the host lends, the last error, feature states and option values,
// the cosmetic allowlist, installed packages, and temporary mode for shared
// play.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/hex.h"
#include "base/text.h"
#include "mods/content_variant.h"
#include "mods/mod_catalog.h"

namespace Korvane {

namespace {

// 64 digits into 32 bytes, stopping at the first bad pair; 1 only when whole.
u32 decode_digest(const std::string &text, u8 out[32]) {
  // An absent digest arrives as an empty text and ends here, so the result can go straight into a
  // has_... flag.
  if (text.size() != 64) return 0;
  for (int i = 0; i < 32; i++) {
    // Each byte takes two digits, high half first: "a7" gives hi 10 and lo 7, so 10 << 4 | 7 =
    // 167.
    const int hi = hex_digit_value(text[2 * i]), lo = hex_digit_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return 0;
    out[i] = u8(hi << 4 | lo);
  }
  return 1;
}

// N is deduced from the destination array, so the bound cannot disagree with it. A text of N or
// more characters is cut to N - 1 and terminated. Where a cut would change the meaning, the caller
// checks the length first.
template <size_t N>
void copy_text(char (&dst)[N], const std::string &src) {
  snprintf(dst, N, "%s", src.c_str());
}

// The texts of a declaration that name something (the variant, its package,
// feature, module, group, save folder and source ROM resource): one cut to
// its array would name another, so none may be longer than its array holds.
bool names_fit(const Package &pkg, const VariantDecl &decl) {
  // Each text is paired with the size of the array it will be copied into. The display name is not
  // in the table: it is only shown, so copy_text may shorten it.
  const struct {
    const std::string &text;
    size_t room;
  } names[] = {
      {decl.id, sizeof SnesVariant::id},
      {pkg.id, sizeof SnesVariant::package_id},
      {decl.feature, sizeof SnesVariant::feature_id},
      {decl.module, sizeof SnesVariant::module},
      {decl.selector_group, sizeof SnesVariant::selector_group},
      {decl.save_namespace, sizeof SnesVariant::save_namespace},
      {decl.source_rom, sizeof SnesVariant::source_rom},
  };
  // The array sizes include the terminator, hence >=: a 32-byte array holds at most 31 characters.
  for (const auto &name : names)
    if (name.text.size() >= name.room) return false;
  return true;
}

}  // namespace

// Rebuilds the declared variants from nothing. The old list is cleared first, so variants of
// packages that are no longer selected disappear, and a second call does not add duplicates. A
// variant is registered only after its texts, digests, patch and pokes are all in place; one that
// fails a length check is skipped without stopping the others.
void publish_variants(Runtime &rt) {
  snes_variant_clear_declared();
  for (const Package *pkg : selected_packages(rt)) {
    for (const VariantDecl &decl : pkg->variants) {
      // A name or path cut to its array would name another, so such a
      // variant is not published at all.
      if (!names_fit(*pkg, decl)) continue;
      // Zeroing matters: the has_... flags, the poke count and the patch path keep these zeros
      // when the declaration gives nothing for them.
      SnesVariant v = {};
      copy_text(v.id, decl.id);
      copy_text(v.display_name, decl.display_name);
      copy_text(v.module, decl.module);
      copy_text(v.save_namespace, decl.save_namespace);
      copy_text(v.selector_group, decl.selector_group);
      // Goes through unsigned types so that the narrowing keeps the low 32 bits; a negative order
      // such as -1 remains -1.
      v.selector_order = i32(u32(u64(decl.selector_order)));
      v.has_selector_wram = decl.has_selector_wram ? 1 : 0;
      v.selector_wram_address = decl.selector_wram_address;
      v.selector_wram_value = decl.selector_wram_value;
      copy_text(v.package_id, pkg->id);
      copy_text(v.feature_id, decl.feature);
      copy_text(v.source_rom, decl.source_rom);
      // The flag tells whether the digest bytes mean anything. decode_digest may have filled some
      // bytes before it meets a bad digit, so they are to be read only when the flag is 1. An
      // undeclared resource leaves the flag at 0 and the variant is still published.
      if (!decl.source_rom.empty())
        if (const Resource *r = find_resource(*pkg, decl.feature, decl.source_rom))
          v.has_source_sha256 = decode_digest(r->sha256, v.source_sha256);
      // Stays true for a variant that names no patch; only a patch path that is too long turns it
      // false.
      bool patch_fits = true;
      if (!decl.patch.empty()) {
        for (const LegacyPatch &p : pkg->patches) {
          // A patch id counts only within its feature, so both must agree.
          if (p.feature != decl.feature || p.id != decl.patch) continue;
          const std::string path = (pkg->directory / p.file).string();
          patch_fits = path.size() < sizeof v.patch_path;
          if (patch_fits) copy_text(v.patch_path, path);
          if (p.target_sha256.size() == 64)
            v.has_target_sha256 = decode_digest(p.target_sha256, v.target_sha256);
        }
      }
      // Tested after the loop because a continue inside it would only move on to the next patch,
      // not drop the variant.
      if (!patch_fits) continue;
      // Pokes beyond SNES_BOOT_POKES_MAX are dropped. The count is raised with each copy, so it
      // equals the number of filled entries: three pokes end with i = 2 and a count of 3.
      for (size_t i = 0; i < decl.boot_pokes.size() && i < SNES_BOOT_POKES_MAX; i++) {
        v.boot_pokes[i] = {decl.boot_pokes[i].address, decl.boot_pokes[i].value};
        v.boot_poke_count = u32(i + 1);
      }
      v.boot_entry = decl.boot_entry;
      snes_variant_register_declared(&v);
    }
  }
}

}  // namespace Korvane

using namespace Korvane;

i32 snes_mod_runtime_resource_path_c(const char *package_id, const char *feature_id,
                                     const char *resource_id, char *buffer, u32 capacity) {
  // Emptied before any check, so every failure, an exception included, leaves an empty text in a
  // usable buffer.
  if (buffer && capacity) buffer[0] = 0;
  if (!package_id || !feature_id || !resource_id || !buffer || !capacity) return 0;
  return mod_boundary("snes_mod_runtime_resource_path_c", 0, [&]() -> i32 {
    Runtime &rt = state();
    if (!rt.initialized) return 0;
    const Package *pkg = selected_package(rt, package_id);
    if (!pkg) return 0;
    const Feature *feature = find_feature(*pkg, feature_id);
    const Resource *resource = feature ? find_resource(*pkg, feature_id, resource_id) : nullptr;
    if (!resource) return 0;
    std::string path = resource_path(rt, *pkg, *feature, *resource);
    // A path is delivered whole or not at all, since a cut one would name another file. A path of
    // 20 characters needs a capacity of 21.
    if (path.empty() || path.size() >= capacity) return 0;
    memcpy(buffer, path.c_str(), path.size() + 1);
    return 1;
  });
}

void snes_mod_runtime_set_rom_catalog_c(const SnesRomRevision *catalog, i32 count) {
  // Counts every call, also one that clears the catalog or passes the same pointer again, so a
  // remembered generation shows whether the catalog was set since.
  g_rom_catalog_generation++;
  // A null pointer and a count of zero or less both become "no catalog", which keeps the pointer
  // and the count in agreement.
  if (count <= 0 || !catalog) {
    g_rom_catalog = nullptr;
    g_rom_catalog_count = 0;
    return;
  }
  g_rom_catalog = catalog;
  g_rom_catalog_count = count;
}

// The pointer leads into the runtime's own string. A later change of last_error can invalidate it,
// so a caller that needs the text longer must copy it.
const char *snes_mod_runtime_last_error_c() {
  return state().last_error.c_str();
}

u64 snes_mod_runtime_problems_c(char *buffer, u32 capacity) {
  return mod_boundary("snes_mod_runtime_problems_c", u64(0), [&] {
    const std::string text = problem_report(state());
    write_text(buffer, capacity, text);
    // This is the full length without the terminator, not the number of bytes that fitted; a
    // result of capacity or more means the text was too long for the buffer.
    return u64(text.size());
  });
}

VezodoLauncherCModProvider *snes_mod_runtime_launcher_provider_c() {
  return state().initialized ? mod_runtime_launcher_provider() : nullptr;
}

i32 snes_mod_runtime_feature_enabled_c(const char *package_id, const char *feature_id) {
  if (!package_id || !feature_id) return 0;
  return mod_boundary("snes_mod_runtime_feature_enabled_c", 0, [&]() -> i32 {
    Runtime &rt = state();
    if (!rt.initialized) return 0;
    const Package *pkg = selected_package(rt, package_id);
    const Feature *feature = pkg ? find_feature(*pkg, feature_id) : nullptr;
    // A disabled feature gives the same 0 as an unknown one, an unselected package or an
    // exception.
    return feature && feature_enabled(rt, *pkg, *feature) ? 1 : 0;
  });
}

i32 snes_mod_runtime_feature_option_value_c(const char *package_id, const char *feature_id,
                                            const char *option_id, char *buffer, u32 capacity) {
  if (!package_id || !feature_id || !option_id || !buffer || !capacity) return 0;
  return mod_boundary("snes_mod_runtime_feature_option_value_c", 0, [&]() -> i32 {
    Runtime &rt = state();
    if (!rt.initialized) return 0;
    const Package *pkg = selected_package(rt, package_id);
    if (!pkg || !find_feature(*pkg, feature_id)) return 0;
    // Options are looked up under their feature, so two features may use the same option id.
    const Option *option = find_option(*pkg, feature_id, option_id);
    if (!option) return 0;
    write_text(buffer, capacity, option_value(rt, *pkg, *option));
    return 1;
  });
}

void snes_mod_runtime_set_cosmetic_allow_c(const char *allowlist) {
  mod_boundary_void("snes_mod_runtime_set_cosmetic_allow_c", [&] {
    std::string text = allowlist ? allowlist : "";
    Runtime &rt = state();
    // Setting the same text again does nothing and prints no line.
    if (text == rt.cosmetic_allowlist) return;
    // The line is made before the text is stored: when that fails, the
    // allowlist keeps its previous text.
    const std::string shown = text.empty() ? "(nothing exempt)" : terminal_escaped(text);
    rt.cosmetic_allowlist = std::move(text);
    fprintf(stderr, "mods: cosmetic allowlist = %s\n", shown.c_str());
  });
}

u64 snes_mod_runtime_get_cosmetic_allow_c(char *buffer, u32 capacity) {
  return mod_boundary("snes_mod_runtime_get_cosmetic_allow_c", u64(0), [&] {
    const std::string &text = state().cosmetic_allowlist;
    write_text(buffer, capacity, text);
    return u64(text.size());
  });
}

i32 snes_mod_runtime_have_package_c(const char *package_id, const char *version, char *name,
                                    u32 capacity) {
  if (name && capacity) name[0] = 0;
  return mod_boundary("snes_mod_runtime_have_package_c", 0, [&]() -> i32 {
    if (!package_id) return -1;
    const Runtime &rt = state();
    auto it = rt.packages.find(package_id);
    // An id whose version table is empty counts as not installed; this also makes the begin()
    // below valid.
    if (it == rt.packages.end() || it->second.empty()) return -1;
    if (name && capacity) {
      // The name comes from the first version in the table's order, not from the requested one. It
      // is therefore filled in even when the answer is 0, and a caller can name the mod whose
      // version is missing.
      const Package &lowest = it->second.begin()->second;
      write_text(name, capacity, lowest.name.empty() ? lowest.id : lowest.name);
    }
    // A null or empty version asks whether any version is installed.
    if (!version || !*version) return 1;
    return it->second.count(version) ? 1 : 0;
  });
}

i32 snes_mod_runtime_package_root_c(const char *package_id, const char *version, char *buffer,
                                    u32 capacity) {
  if (!buffer || !capacity) return 0;
  buffer[0] = 0;
  return mod_boundary("snes_mod_runtime_package_root_c", 0, [&]() -> i32 {
    const Runtime &rt = state();
    if (!package_id || !rt.initialized) return 0;
    const Package *pkg = nullptr;
    // A given version is looked for among all installed ones, selected or not; without one, the
    // version in use answers.
    if (version && *version) {
      auto it = rt.packages.find(package_id);
      if (it == rt.packages.end()) return 0;
      auto v = it->second.find(version);
      if (v == it->second.end()) return 0;
      pkg = &v->second;
    } else {
      pkg = selected_package(rt, package_id);
    }
    if (!pkg) return 0;
    std::string dir = pkg->directory.string();
    // The terminator needs a byte too: 31 characters fit a capacity of 32, 32 do not. Nothing is
    // written when the path does not fit.
    if (dir.size() + 1 > capacity) return 0;
    memcpy(buffer, dir.c_str(), dir.size() + 1);
    return 1;
  });
}

i32 snes_mod_runtime_installed_rows_c(SnesModInstalledRow *rows, i32 capacity) {
  const Runtime &rt = state();
  if (!rows || capacity <= 0 || !rt.initialized) return 0;
  i32 n = 0;
  for (const auto &[id, versions] : rt.packages) {
    for (const auto &[version, pkg] : versions) {
      if (n >= capacity) return n;
      // A cut id or version would name another package, so such rows are left out. The limits of
      // 95 and 31 characters leave the last byte of each array for the terminator.
      if (pkg.engine_owned || id.size() >= 96 || version.size() >= 32) continue;
      SnesModInstalledRow &row = rows[n++];
      // The copies below bring no terminator; these zeros supply it and clear the reserved tail.
      memset(&row, 0, sizeof row);
      memcpy(row.id, id.c_str(), id.size());
      memcpy(row.version, version.c_str(), version.size());
      const std::string &name = pkg.name.empty() ? id : pkg.name;
      // A name of 64 characters or more leaves the field empty instead of cut, and the row is
      // still delivered.
      if (name.size() < 64) memcpy(row.name, name.c_str(), name.size());
    }
  }
  return n;
}

void snes_mod_runtime_free_blob_c(void *blob) {
  free(blob);
}

i32 snes_mod_runtime_begin_temporary_c() {
  return mod_boundary("snes_mod_runtime_begin_temporary_c", 0, []() -> i32 {
    Runtime &rt = state();
    if (!rt.initialized) return 0;
    // A second begin must not copy again: it would replace the player's saved choices with those
    // of the session.
    if (rt.temporary_active) return 1;
    // The copy comes before the flag, so if it throws, temporary mode is not entered.
    rt.saved_selections = rt.selections;
    rt.temporary_active = true;
    return 1;
  });
}

void snes_mod_runtime_end_temporary_c() {
  mod_boundary_void("snes_mod_runtime_end_temporary_c", [] {
    Runtime &rt = state();
    // Without an open session nothing is touched, not even the cosmetic allowlist.
    if (!rt.temporary_active) return;
    // Files chosen during the session stay chosen.
    for (const auto &[id, sel] : rt.selections)
      for (const auto &[fid, fsel] : sel.features)
        if (carry_resources(rt.saved_selections, id, fid, fsel))
          rt.saved_selections[id].features[fid].resources = fsel.resources;
    // Must follow the loop, which still reads the session's selections.
    rt.selections = std::move(rt.saved_selections);
    // A moved-from map has no specified content, so it is emptied explicitly.
    rt.saved_selections.clear();
    rt.temporary_active = false;
    rt.applied_validation = Validation{};
    rt.cosmetic_allowlist.clear();
    // Comes last so that validation runs on the restored selections, with temporary mode off and
    // the allowlist empty.
    refresh_validation();
  });
}
