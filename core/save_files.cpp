#include "core/save_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "base/file_replace.h"
#include "base/host_services.h"
#include "base/output_file.h"
#include "base/text.h"
#include "core/cpu_state.h"
#include "core/game_info.h"
#include "core/snapshot.h"

namespace {

char s_save_root[RTL_SAVE_ROOT_MAX + 1] = "saves";
static_assert(std::string_view(RTL_DEFAULT_SAVE_ROOT) == "saves");
char s_quick_save_root[RTL_SAVE_ROOT_MAX + 1] = "";
// The battery save named here exists but could not be read at start: writing
// the cartridge RAM over it would replace the player's save with zeros.
char s_sram_kept[128];
// The battery save found at start was not the cartridge RAM's size and has a
// numbered copy: the first write does not move it to "<save>.bak", which
// keeps the backup an earlier run left.
bool s_sram_set_aside;
// A battery save is a few KiB; a file far larger than this is not one.
constexpr u64 kMaxSaveFile = 64u << 20;

bool set_root(char (&dst)[RTL_SAVE_ROOT_MAX + 1], const char *text, const char *fallback) {
  std::string_view root = text && *text ? text : fallback;
  while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.remove_suffix(1);
  if (root.size() > RTL_SAVE_ROOT_MAX) return false;
  memcpy(dst, root.data(), root.size());
  dst[root.size()] = 0;
  return true;
}

int make_dir(const char *path) {
  return mkdir(path, 0777) == 0 ? 0 : -1;
}

int ensure_root(const char *root) {
  if (!strncmp(root, "saves/", 6) || !strncmp(root, "saves\\", 6)) make_dir("saves");
  return make_dir(root);
}

bool file_exists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// A file's name for a line of the terminal.
std::string shown(const char *path) {
  return terminal_escaped(path ? path : "");
}

}  // namespace

bool rtl_write_file_replacing(const char *path, const u8 *bytes, u64 length, bool keep_backup) {
  if (!path || !*path || (!bytes && length)) return false;
  std::string reason;
  if (rtl_replace_file(path, bytes, size_t(length), &reason,
                       keep_backup ? RTL_REPLACE_KEEP_BACKUP : 0))
    return true;
  fprintf(stderr, "Not writing %s: %s\n", shown(path).c_str(), terminal_escaped(reason).c_str());
  return false;
}

bool RtlSetSaveRoot(const char *root) {
  return set_root(s_save_root, root, RTL_DEFAULT_SAVE_ROOT);
}

bool RtlSetQuickSaveRoot(const char *root) {
  return set_root(s_quick_save_root, root, "");
}

const char *RtlSaveRoot() {
  return s_save_root;
}

i32 RtlEnsureSaveDir() {
  i32 r = ensure_root(s_save_root);
  if (s_quick_save_root[0]) {
    if (!strcmp(s_quick_save_root, s_save_root)) return 0;
    r = ensure_root(s_quick_save_root);
  }
  return r;
}

i32 RtlSaveSlotPath(i32 slot, char *buffer, size_t size) {
  const RtlGameInfo *gi = g_rtl_game_info;
  const bool quick = slot == RTL_QUICK_SLOT;
  const char *root = (quick && s_quick_save_root[0]) ? s_quick_save_root : s_save_root;
  if (gi && gi->save_prefix) {
    return quick ? snprintf(buffer, size, "%s/%squick.sav", root, gi->save_prefix)
                 : snprintf(buffer, size, "%s/%s%d.sav", root, gi->save_prefix, slot);
  }
  if (gi && gi->name) {
    return quick ? snprintf(buffer, size, "%s/%s_quick.sav", root, gi->name)
                 : snprintf(buffer, size, "%s/%s_save%d.sav", root, gi->name, slot);
  }
  return quick ? snprintf(buffer, size, "%s/quick.sav", root)
               : snprintf(buffer, size, "%s/save%d.sav", root, slot);
}

bool RtlSaveLoad(i32 command, i32 slot) {
  RtlEnsureSaveDir();
  // The slot's name whole, however long the game's name makes it: cut, it
  // would be another file's.
  const i32 needed = RtlSaveSlotPath(slot, nullptr, 0);
  std::string name(size_t(needed > 0 ? needed : 0), '\0');
  RtlSaveSlotPath(slot, name.data(), name.size() + 1);
  const char *path = name.c_str();
  if (command == 1) {
    printf("*** %s slot %d: %s\n", "Saving", slot, shown(path).c_str());
    host_report_breadcrumb("savestate %s: %s", "save", path);
    if (RtlSaveSnapshot(path)) return true;
    fprintf(stderr, "Failed to save state: %s\n", shown(path).c_str());
    return false;
  }
  printf("*** %s slot %d: %s\n", "Loading", slot, shown(path).c_str());
  host_report_breadcrumb("savestate %s: %s", "load", path);
  if (RtlLoadSnapshot(path)) return true;
  fprintf(stderr, "Failed to load state: %s\n", shown(path).c_str());
  return false;
}

i32 RtlSramFilePath(char *buffer, size_t size) {
  return RtlSramFilePathIn(s_save_root, buffer, size);
}

i32 RtlSramFilePathIn(const char *root, char *buffer, size_t size) {
  return snprintf(buffer, size, "%s/save.srm", root);
}

static void migrate_legacy_sram(const char *name) {
  if (!name || !*name || strcmp(s_save_root, "saves") != 0) return;
  char target[128];
  RtlSramFilePath(target, sizeof target);
  // A link to nothing does not open: the battery save is missing, and the
  // legacy one is made where the link points.
  std::string pointed;
  if (rtl_name_taken(target) && !rtl_dangling_link_destination(target, &pointed)) return;
  const std::string kept_name = std::string("saves/") + name + ".srm";
  const char *legacy = kept_name.c_str();
  if (!strcmp(legacy, target)) return;
  FILE *in = rtl_open_regular(legacy);
  if (!in) {
    // Only a name that is not a regular file is worth a word; a pipe there is
    // never waited on.
    if (errno == EINVAL)
      fprintf(stderr, "[saves] not migrating %s to %s: %s\n", shown(legacy).c_str(),
              shown(target).c_str(), rtl_open_regular_failure(errno));
    return;
  }
  // The whole file, whatever its size; a copy cut short by a read error is
  // not published.
  std::string bytes;
  bool read_ok = true;
  try {
    u8 piece[4096];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, in)) > 0) bytes.append((const char *)piece, n);
    read_ok = !ferror(in);
  } catch (const std::bad_alloc &) {
    read_ok = false;
  }
  fclose(in);
  if (!read_ok) return;
  RtlEnsureSaveDir();
  if (!rtl_publish_file(target, bytes.data(), bytes.size(), nullptr, RTL_REPLACE_NEW_ONLY)) return;
  fprintf(stderr, "[saves] migrated legacy %s -> %s\n", shown(legacy).c_str(),
          shown(target).c_str());
}

static void keep_unwritten(const char *path) {
  snprintf(s_sram_kept, sizeof s_sram_kept, "%s", path);
}

// A battery save of another size than the cartridge RAM would be replaced by
// the RAM's image at the first write: it is kept first under a numbered name
// beside the save (`save`), never over an earlier copy. False, with a line,
// when it cannot be kept; it is then not written over this run.
static bool set_aside(const char *path, const char *save, FILE *f, u64 size) {
  std::string bytes, kept, why;
  if (size > kMaxSaveFile) {
    why = "it is larger than " + std::to_string(kMaxSaveFile >> 20) + " MiB";
  } else {
    bytes.resize(size_t(size));
    if (fseek(f, 0, SEEK_SET) != 0 || fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
      why = "it cannot be read";
    else
      rtl_keep_numbered_copy(save, bytes.data(), bytes.size(), &kept, &why);
  }
  if (kept.empty()) {
    fprintf(stderr, "Cannot keep a copy of %s (%s); it is kept as it is and not written this run\n",
            shown(path).c_str(), terminal_escaped(why).c_str());
    keep_unwritten(path);
    return false;
  }
  fprintf(stderr, "[saves] %s is %llu bytes, not the cartridge RAM's %u; a copy is kept as %s\n",
          shown(path).c_str(), (unsigned long long)size, (unsigned)g_sram_size,
          terminal_escaped(kept).c_str());
  s_sram_set_aside = true;
  return true;
}

// Reads the battery save from `path` (the save, or its backup) into the
// cartridge RAM; false when the file exists but cannot be read (its name is
// then kept in s_sram_kept).
static bool read_sram_from(const char *path, const char *save) {
  FILE *f = rtl_open_regular(path);
  if (!f) {
    fprintf(stderr, "Cannot read %s (%s); it is kept as it is and not written this run\n",
            shown(path).c_str(), rtl_open_regular_failure(errno));
    keep_unwritten(path);
    return false;
  }
  const size_t got = fread(g_sram, 1, g_sram_size, f);
  const bool failed = ferror(f) != 0;
  if (got != g_sram_size) fprintf(stderr, "Error reading %s\n", shown(path).c_str());
  struct stat st;
  if (!failed && fstat(fileno(f), &st) == 0 && u64(st.st_size) != g_sram_size &&
      !set_aside(path, save, f, u64(st.st_size))) {
    fclose(f);
    return false;
  }
  fclose(f);
  if (failed) {
    fprintf(stderr, "Cannot read %s; it is kept as it is and not written this run\n",
            shown(path).c_str());
    keep_unwritten(path);
    return false;
  }
  return true;
}

void RtlReadSram() {
  s_sram_kept[0] = 0;
  s_sram_set_aside = false;
  if (!g_sram || g_sram_size == 0 || i32(g_sram_size) <= 0) return;
  if (g_rtl_game_info) migrate_legacy_sram(g_rtl_game_info->name);
  char path[128];
  RtlSramFilePath(path, sizeof path);
  if (file_exists(path)) {
    read_sram_from(path, path);
    return;
  }
  // Only a backup: an earlier write moved the save aside and could not put it
  // back. It is the player's save; the next write publishes it again.
  char bak[160];
  snprintf(bak, sizeof bak, "%s.bak", path);
  if (file_exists(bak)) read_sram_from(bak, path);
}

// The crash-safe write of a battery save image; a failure says which step
// failed, naming the temporary file, the backup or the save. The save is
// published on its own name: a read-only file or a link there is kept as
// the backup, and a file a link names outside the folder is never written.
static bool write_battery_image(const char *path, const u8 *bytes, u64 length, bool keep_backup) {
  RtlReplaceStep step = RtlReplaceStep::kNone;
  if (rtl_replace_file(path, bytes, size_t(length), nullptr,
                       RTL_REPLACE_AT_NAME | (keep_backup ? RTL_REPLACE_KEEP_BACKUP : 0), &step))
    return true;
  if (step == RtlReplaceStep::kBackup)
    fprintf(stderr, "Unable to rotate %s to %s.bak\n", shown(path).c_str(), shown(path).c_str());
  else if (step == RtlReplaceStep::kPublish)
    fprintf(stderr, "Unable to publish %s\n", shown(path).c_str());
  else
    fprintf(stderr, "Unable to write %s.tmp\n", shown(path).c_str());
  return false;
}

bool RtlWriteSramImage(const char *path, const u8 *bytes, u64 length) {
  if (!path || !*path || (!bytes && length)) return false;
  return write_battery_image(path, bytes, length, true);
}

bool RtlWriteSram() {
  if (!g_sram || g_sram_size == 0 || i32(g_sram_size) <= 0) return true;
  if (s_sram_kept[0]) {
    fprintf(stderr, "Not writing the battery save: %s could not be read at start\n",
            shown(s_sram_kept).c_str());
    return false;
  }
  RtlEnsureSaveDir();
  char path[128];
  RtlSramFilePath(path, sizeof path);
  if (!path[0]) return false;
  if (!s_sram_set_aside) return RtlWriteSramImage(path, g_sram, g_sram_size);
  if (!write_battery_image(path, g_sram, g_sram_size, false)) return false;
  s_sram_set_aside = false;
  return true;
}

bool RtlTryWriteSram() {
  return RtlWriteSram();
}
