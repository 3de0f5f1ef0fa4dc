/*
 * Keeps a fixed table of runnable variants and switches the game from one to another. Builtin
 * entries run the launched ROM as it is; declared entries have theirs built and checked by
 * check_declared, which refresh uses for its verdict alone and prepare uses for the image as well.
 * Registration comes first, then prepare, which selects the module, resets the frame driver,
 * registers the game info, moves the save root and records the choice. All of it works on the
 * file's static state without locking, and variants are handed out as pointers into the table.
 */
#include "mods/content_variant.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_replace.h"
#include "base/settings_file.h"
#include "base/sha256.h"
#include "base/text.h"
#include "core/common_rtl.h"
#include "core/game_info.h"
#include "core/program_module.h"
#include "core/save_files.h"
#include "mods/mod_catalog.h"
#include "mods/mod_runtime.h"
#include "mods/rom_patch.h"

namespace {

// Passed to the patch code as the limit on the size of the image a patch may produce.
constexpr size_t kPatchLimit = 16777216;  // 16 MiB

// Ties a module name to the game info that serves it. The info is only pointed to, so it must
// outlive the binding.
struct Binding {
  char module[64];
  const RtlGameInfo *info;
};

// Slots below s_count are in use, in order of registration, except that clearing the declared
// variants closes the gaps they leave.
SnesVariant s_variants[SNES_VARIANT_MAX];
u32 s_count;
// Index into s_variants, or -1 when nothing is active. It has to be adjusted whenever entries
// move.
int s_active = -1;
int s_active_profile = 1;
Binding s_bound[16];
u32 s_bound_count;
// The save root in force before any variant moved it: a save root, kept
// whole as the save files keep it.
char s_base_root[RTL_SAVE_ROOT_MAX + 1];

// Brings any number into 1 to SNES_VARIANT_PROFILES: with three profiles, 0 becomes 1 and 9
// becomes 3.
int clamp_profile(int p) {
  return p < 1 ? 1 : p > SNES_VARIANT_PROFILES ? SNES_VARIANT_PROFILES : p;
}

// Bounded copy, cut to the array and always terminated.
template <size_t N>
void copy_text(char (&dst)[N], const char *src) {
  // A null source gives an empty string. For a 64-byte array at most 63 characters are taken,
  // which leaves room for the terminator.
  size_t n = src ? strnlen(src, N - 1) : 0;
  memcpy(dst, src ? src : "", n);
  dst[n] = 0;
}

int index_of(const char *id) {
  for (u32 i = 0; i < s_count; i++)
    if (!strcmp(s_variants[i].id, id)) return int(i);
  return -1;
}

// Returns false in every case, so that a failed check can record its reason and leave in one
// statement. The format is either plain text or holds a single %s for arg.
bool set_status(SnesVariant *v, const char *fmt, const char *arg = nullptr) {
  snprintf(v->status, sizeof v->status, fmt, arg);
  return false;
}

void set_error(char *error, size_t size, const char *text) {
  if (error && size) snprintf(error, size, "%s", text);
}

// Every directory level of path: at each separator after the first
// character, then the whole path.
void make_dirs(const char *path) {
  char partial[1024];
  size_t n = strlen(path);
  // A path of 1024 characters or more creates nothing at all.
  if (n >= sizeof partial) return;
  // Starting at 1 keeps a leading separator from producing an empty first level.
  // "saves/variants/a" makes "saves", "saves/variants" and "saves/variants/a", in that order
  // because a parent must exist before its child.
  for (size_t i = 1; i <= n; i++) {
    if (i == n || path[i] == '/' || path[i] == '\\') {
      memcpy(partial, path, i);
      partial[i] = 0;
      // The result is ignored because levels that already exist make mkdir fail as a matter of
      // course. A real failure is not reported from here.
      mkdir(partial, 0777);
    }
  }
}

bool read_whole(const char *path, std::vector<u8> &out) {
  return Korvane::read_file(path, out, nullptr);
}

bool digest_equals(const u8 *data, size_t size, const u8 expected[32]) {
  u8 digest[32];
  sha256_compute(data, size, digest);
  return memcmp(digest, expected, 32) == 0;
}

}  // namespace

// Adds a variant that is ready at once and returns its slot, or null for an empty id, a duplicate
// or a full table. Empty names fall back to the id, "main" and "default", and the save namespace
// is the id itself.
SnesVariant *snes_variant_register_builtin(const char *id, const char *display_name,
                                           const char *module, const char *group, i32 order,
                                           i32 has_selector_wram, u32 wram_address, u8 wram_value) {
  if (!id || !*id) return nullptr;
  // Ids are kept to 63 characters: a longer one is compared as it is kept.
  char kept[64];
  copy_text(kept, id);
  if (index_of(kept) >= 0) {
    fprintf(stderr, "[variant] duplicate builtin id '%s'\n", terminal_escaped(id).c_str());
    return nullptr;
  }
  if (s_count >= SNES_VARIANT_MAX) {
    fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", SNES_VARIANT_MAX,
            terminal_escaped(id).c_str());
    return nullptr;
  }
  SnesVariant *v = &s_variants[s_count];
  *v = SnesVariant{};
  copy_text(v->id, id);
  copy_text(v->display_name, display_name && *display_name ? display_name : id);
  copy_text(v->module, module && *module ? module : "main");
  copy_text(v->save_namespace, id);
  copy_text(v->selector_group, group && *group ? group : "default");
  v->selector_order = order;
  v->has_selector_wram = has_selector_wram ? 1 : 0;
  v->selector_wram_address = wram_address;
  v->selector_wram_value = wram_value;
  v->builtin = 1;
  v->ready = 1;
  // The first builtin registered while nothing is active becomes the active one; later ones leave
  // the choice alone.
  if (s_active < 0) s_active = int(s_count);
  s_count++;
  return v;
}

// Adds or replaces a package's variant. The entry stays not ready until refresh or prepare has
// checked it.
SnesVariant *snes_variant_register_declared(const SnesVariant *published) {
  if (!published || !published->id[0]) return nullptr;
  char id[64];
  copy_text(id, published->id);
  int at = index_of(id);
  // A builtin keeps its id against a package, while a declared entry with the same id is
  // overwritten below.
  if (at >= 0 && s_variants[at].builtin) {
    fprintf(stderr,
            "[variant] package variant '%s' collides with the title's builtin variant; ignored\n",
            terminal_escaped(id).c_str());
    return nullptr;
  }
  // A full table refuses new ids only; replacing an existing entry needs no free slot.
  if (at < 0 && s_count >= SNES_VARIANT_MAX) {
    fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", SNES_VARIANT_MAX,
            terminal_escaped(id).c_str());
    return nullptr;
  }
  // The namespace names one folder under "variants".
  const char *ns = published->save_namespace[0] ? published->save_namespace : id;
  if (!Korvane::stays_in_folder(ns)) {
    fprintf(stderr, "[variant] package variant '%s' has an unusable save namespace; ignored\n",
            terminal_escaped(id).c_str());
    return nullptr;
  }
  // A replacement keeps its slot, so s_active still points at the same id.
  if (at < 0) at = int(s_count++);
  SnesVariant *v = &s_variants[at];
  *v = SnesVariant{};
  // Copies just the fields placed before builtin, so the order of the struct's members matters:
  // whatever belongs to the registry must stay at or after builtin and is set here instead.
  memcpy(v, published, offsetof(SnesVariant, builtin));
  v->id[sizeof v->id - 1] = 0;
  if (!v->display_name[0]) copy_text(v->display_name, v->id);
  if (!v->save_namespace[0]) copy_text(v->save_namespace, v->id);
  if (!v->selector_group[0]) copy_text(v->selector_group, "default");
  // Bounds the count to the size of the poke array, whatever the publisher gave.
  if (v->boot_poke_count > SNES_BOOT_POKES_MAX) v->boot_poke_count = SNES_BOOT_POKES_MAX;
  v->builtin = 0;
  v->ready = 0;
  copy_text(v->status, "not yet checked");
  v->program_module = nullptr;
  return v;
}

// Drops the declared variants by sliding the builtins down over them. With builtin, declared,
// builtin and index 2 active, the last entry moves to slot 1 and the active index follows it.
// Pointers taken earlier may then refer to another variant.
void snes_variant_clear_declared() {
  // Read before the loop, since compaction can overwrite the active slot.
  const bool builtin_active = s_active >= 0 && s_variants[s_active].builtin;
  u32 kept = 0;
  int active = -1;
  for (u32 i = 0; i < s_count; i++) {
    if (!s_variants[i].builtin) continue;
    if (int(i) == s_active) active = int(kept);
    if (kept != i) s_variants[kept] = s_variants[i];
    kept++;
  }
  s_count = kept;
  // When a declared variant was active, the first builtin takes its place, or nothing if there is
  // none.
  s_active = builtin_active ? active : (s_count > 0 ? 0 : -1);
}

u32 snes_variant_count() {
  return s_count;
}

SnesVariant *snes_variant_at(u32 index) {
  return index < s_count ? &s_variants[index] : nullptr;
}

SnesVariant *snes_variant_find(const char *id) {
  if (!id) return nullptr;
  int at = index_of(id);
  return at >= 0 ? &s_variants[at] : nullptr;
}

SnesVariant *snes_variant_active() {
  return s_active >= 0 ? &s_variants[s_active] : nullptr;
}

int snes_variant_active_profile() {
  return s_active_profile;
}

// Binding a module again replaces its info, even when the table is full. A new name beyond the
// sixteenth is dropped without a message.
void snes_variant_bind_game_info(const char *module, const RtlGameInfo *info) {
  if (!module || !*module) return;
  // Names are kept to 63 characters, as the variants' modules are: a longer
  // one is found as it is kept.
  char kept[sizeof s_bound[0].module];
  copy_text(kept, module);
  for (u32 i = 0; i < s_bound_count; i++) {
    if (!strcmp(s_bound[i].module, kept)) {
      s_bound[i].info = info;
      return;
    }
  }
  if (s_bound_count >= 16) return;
  copy_text(s_bound[s_bound_count].module, kept);
  s_bound[s_bound_count++].info = info;
}

// A binding whose info is null counts as no binding, and the generic frame driver supplies the
// info for the variant's id instead.
const RtlGameInfo *snes_variant_game_info_for(const SnesVariant *variant) {
  if (!variant) return nullptr;
  for (u32 i = 0; i < s_bound_count; i++)
    if (!strcmp(s_bound[i].module, variant->module) && s_bound[i].info) return s_bound[i].info;
  return snes_generic_frame_driver_game_info(variant->id);
}

// Builtins are marked ready even if their module is not found. Declared variants go through the
// full check with no image outputs, so the image built for each is freed again.
void snes_variant_refresh(const u8 *rom, size_t size) {
  for (u32 i = 0; i < s_count; i++) {
    SnesVariant *v = &s_variants[i];
    if (v->builtin) {
      v->program_module = snes_program_module_find(v->module);
      v->ready = 1;
      v->status[0] = 0;
    } else {
      v->ready = check_declared(v, rom, size, nullptr, nullptr);
    }
  }
}

// With base "saves" and namespace "alt", profile 2 gives "saves/variants/alt/p2". A builtin's
// profile 1 is the base folder itself, while a declared variant gets a "p1" folder of its own. The
// result is snprintf's, so a value of size or more means the text was cut.
int snes_variant_save_root(const SnesVariant *variant, int profile, const char *base, char *buffer,
                           size_t size) {
  const char *b = base && *base ? base : "saves";
  if (!variant) return snprintf(buffer, size, "%s", b);
  const int p = clamp_profile(profile);
  if (variant->builtin && p < 2) return snprintf(buffer, size, "%s", b);
  return snprintf(buffer, size, "%s/variants/%s/p%d", b, variant->save_namespace, p);
}

// Returns 1 only if the stored id fits the caller's buffer and is registered now. With no file or
// an empty first line, id and profile are left untouched; otherwise both are filled in even when
// the result is 0.
int snes_variant_load_last_selection(const char *base, char *id, size_t id_size, int *profile) {
  char path[1024];
  // A cut path would name another file; a pipe or a device there is not
  // waited on.
  const int needed =
      snprintf(path, sizeof path, "%s/variants/last-selection.txt", base && *base ? base : "saves");
  if (needed < 0 || size_t(needed) >= sizeof path) return 0;
  FILE *f = rtl_open_regular(path);
  if (!f) return 0;
  char line[128];
  if (!fgets(line, sizeof line, f)) {
    fclose(f);
    return 0;
  }
  size_t n = strlen(line);
  // The rest of a longer first line is no part of the second.
  if (n > 0 && line[n - 1] != '\n')
    for (int c; (c = fgetc(f)) != EOF && c != '\n';) {
    }
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
  // An empty first line is what storing a null variant writes, and it reads back as no selection.
  if (n == 0) {
    fclose(f);
    return 0;
  }
  // An id the buffer cannot hold whole is not given: cut, it would name
  // another variant.
  const bool id_fits = id && n < id_size;
  if (id && id_size) snprintf(id, id_size, "%s", id_fits ? line : "");
  // The second line is read whole, so that leading zeros are only a longer
  // way to write the number. A value past the int range is no profile (atoi
  // would wrap it).
  std::string second;
  for (int c; (c = fgetc(f)) != EOF && c != '\n';) second += char(c);
  int p = 1;
  // strtol does not clear errno on success, so an old error would otherwise make a good number
  // look out of range.
  errno = 0;
  const long v = strtol(second.c_str(), nullptr, 10);
  // Text such as "0", "4" or "abc" leaves the profile at 1.
  if (errno == 0 && v >= 1 && v <= SNES_VARIANT_PROFILES) p = int(v);
  fclose(f);
  if (profile) *profile = p;
  return id_fits && snes_variant_find(line) ? 1 : 0;
}

// Writes the id and the profile on two lines, the form that snes_variant_load_last_selection reads
// back.
int snes_variant_store_last_selection(const char *base, const SnesVariant *variant, int profile) {
  const char *b = base && *base ? base : "saves";
  char dir[1024], path[1100];
  // A cut path would name another file.
  const int needed = snprintf(dir, sizeof dir, "%s/variants", b);
  // The file name is counted in, so the whole path stays under the 1024 characters the loader
  // accepts.
  if (needed < 0 || size_t(needed) + strlen("/last-selection.txt") >= sizeof dir) return 0;
  make_dirs(dir);
  snprintf(path, sizeof path, "%s/last-selection.txt", dir);
  const std::string text =
      std::string(variant ? variant->id : "") + "\n" + std::to_string(profile) + "\n";
  // Saved as the settings files are: in place where no rename can be made,
  // and never over a file that could not be read.
  if (!rtl_readable_or_missing(path)) return 0;
  return settings_file_publish(path, text.data(), text.size()) ? 1 : 0;
}

// Runs the checks in order, stops at the first that fails and leaves its reason in status. With
// both outputs given, success hands over a buffer the caller must free(); after a failure *image
// is null.
int check_declared(SnesVariant *v, const u8 *rom, size_t size, u8 **image, size_t *image_size) {
  v->program_module = snes_program_module_find(v->module);
  if (image) *image = nullptr;
  if (image_size) *image_size = 0;
  if (!snes_mod_runtime_feature_enabled_c(v->package_id, v->feature_id))
    return set_status(v, "enable it in Mods");
  if (!v->program_module) return set_status(v, "module '%s' is not part of this build", v->module);
  std::vector<u8> file;
  const u8 *source = rom;
  size_t source_size = rom ? size : 0;
  if (v->source_rom[0]) {
    char path[1024];
    if (!snes_mod_runtime_resource_path_c(v->package_id, v->feature_id, v->source_rom, path,
                                          sizeof path) ||
        !path[0])
      return set_status(v, "select the required ROM in Mods");
    if (!read_whole(path, file)) return set_status(v, "ROM file not found");
    // SNES dumps may carry a 512-byte copier header in front of the image. A file of 1,049,088
    // bytes is 1024 times 1024 plus 512, so its first 512 bytes are skipped, and the digest and
    // patch see the bare image. The launched ROM does not pass through this step.
    size_t skip = file.size() % 1024 == 512 ? 512 : 0;
    source = file.data() + skip;
    source_size = file.size() - skip;
  }
  if (!source || source_size == 0) return set_status(v, "no source ROM");
  if (v->has_source_sha256 && !digest_equals(source, source_size, v->source_sha256))
    return set_status(v, "ROM does not match the required image");
  u8 *made = nullptr;
  size_t made_size = 0;
  if (v->patch_path[0]) {
    std::vector<u8> patch;
    if (!read_whole(v->patch_path, patch)) return set_status(v, "patch file missing");
    int st = snes_rom_patch_apply(source, source_size, patch.data(), patch.size(), kPatchLimit,
                                  &made, &made_size);
    if (st != SNES_ROM_PATCH_OK) return set_status(v, "%s", snes_rom_patch_status_text(st));
    if (v->has_target_sha256 && !digest_equals(made, made_size, v->target_sha256)) {
      free(made);
      return set_status(v, "patched ROM does not match its declared digest");
    }
  } else {
    // An unpatched source is copied as well, because it belongs to the caller or to the local
    // vector. Both branches thus end with a buffer that is released by free().
    made = (u8 *)malloc(source_size);
    if (!made) return set_status(v, "out of memory");
    memcpy(made, source, source_size);
    made_size = source_size;
  }
  // Tested on the finished image, after any patch, since that is what the module will run.
  if (!snes_program_module_rom_matches(v->program_module, made, made_size)) {
    free(made);
    return set_status(v, "image does not match module '%s'", v->module);
  }
  v->status[0] = 0;
  if (image && image_size) {
    *image = made;
    *image_size = made_size;
  } else {
    free(made);
  }
  return 1;
}

// Everything that can refuse the request comes before the first change to the running setup, so a
// failure leaves the active variant, save root and driver as they were. The image outputs are
// written on success only.
int snes_variant_prepare(const char *id, int profile, const u8 *rom, size_t size, u8 **image,
                         size_t *image_size, int *owned, char *error, size_t error_size) {
  if (error && error_size) error[0] = 0;
  if (!id || !image || !image_size || !owned) {
    set_error(error, error_size, "invalid variant request");
    return 0;
  }
  SnesVariant *v = snes_variant_find(id);
  if (!v) {
    set_error(error, error_size, "unknown variant");
    return 0;
  }
  u8 *out = nullptr;
  size_t out_size = 0;
  int out_owned = 0;
  SnesBootPolicy policy = {};
  if (v->builtin) {
    v->program_module = snes_program_module_find(v->module);
    if (!rom || size == 0) {
      set_error(error, error_size, "no launched ROM");
      return 0;
    }
    // The launched ROM is passed through without a copy; *owned stays 0 and the caller must not
    // free it.
    out = (u8 *)rom;
    out_size = size;
  } else {
    // Checked again even after a refresh, because this call also builds the image and the files
    // may have changed since.
    if (!check_declared(v, rom, size, &out, &out_size)) {
      v->ready = 0;
      set_error(error, error_size, v->status);
      return 0;
    }
    out_owned = 1;
    memcpy(policy.pokes, v->boot_pokes, sizeof policy.pokes);
    policy.poke_count = v->boot_poke_count;
    policy.entry = v->boot_entry;
  }
  // The save base is the root in force before any variant moved it, taken
  // once the variant has passed its checks.
  const std::string base_root = s_base_root[0] ? s_base_root : RtlSaveRoot();
  const int p = clamp_profile(profile);
  char root[RTL_SAVE_ROOT_MAX + 1];
  const int needed = snes_variant_save_root(v, p, base_root.c_str(), root, sizeof root);
  // A cut path would name another folder (the root holds the base whole, so
  // the base is kept whole too).
  if (needed < 0 || size_t(needed) >= sizeof root) {
    if (out_owned) free(out);
    set_error(error, error_size, "save folder path is too long");
    return 0;
  }
  copy_text(s_base_root, base_root.c_str());
  v->ready = 1;
  snes_program_module_select(v->program_module);
  // Only declared variants carry boot pokes and an entry; a builtin passes null, so that no
  // earlier variant's policy is handed on.
  snes_generic_frame_driver_set_boot_policy(v->builtin ? nullptr : &policy);
  snes_generic_frame_driver_reset();
  const RtlGameInfo *info = snes_variant_game_info_for(v);
  RtlRegisterGame(info);
  if (info && info->on_variant_start) info->on_variant_start();
  make_dirs(root);
  RtlSetSaveRoot(root);
  RtlEnsureSaveDir();
  s_active_profile = p;
  s_active = int(v - s_variants);
  // Stored under the base root and not the variant's own folder, so one file serves all variants.
  // A failed write does not undo the switch.
  snes_variant_store_last_selection(s_base_root, v, p);
  fprintf(stderr, "[variant] active '%s' (module %s) profile %d saves=%s\n",
          terminal_escaped(v->id).c_str(),
          terminal_escaped(v->program_module ? v->program_module->id : "default").c_str(), p,
          terminal_escaped(root).c_str());
  *image = out;
  *image_size = out_size;
  *owned = out_owned;
  return 1;
}

// Old slots need no wiping: a zero count hides them and registration clears a slot before filling
// it. The save root in force is not moved back, and the next prepare takes it as the new base.
void snes_variant_reset_registry() {
  s_count = 0;
  s_active = -1;
  s_active_profile = 1;
  s_bound_count = 0;
  s_base_root[0] = 0;
}
