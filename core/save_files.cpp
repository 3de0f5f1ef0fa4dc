#include "core/save_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/file_replace.h"
#include "base/host_services.h"
#include "base/output_file.h"
#include "core/cpu_state.h"
#include "core/game_info.h"
#include "core/snapshot.h"

namespace {

char s_save_root[96] = "saves";
static_assert(std::string_view(RTL_DEFAULT_SAVE_ROOT) == "saves");
char s_quick_save_root[96] = "";
// The battery save named here exists but could not be read at start: writing
// the cartridge RAM over it would replace the player's save with zeros.
char s_sram_kept[128];

void set_root(char (&dst)[96], const char *text, const char *fallback) {
  if (!text || !*text) {
    snprintf(dst, sizeof dst, "%s", fallback);
    return;
  }
  snprintf(dst, sizeof dst, "%s", text);
  size_t n = strlen(dst);
  while (n > 1 && (dst[n - 1] == '/' || dst[n - 1] == '\\')) dst[--n] = 0;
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

}  // namespace

bool rtl_write_file_replacing(const char *path, const u8 *bytes, u64 length, bool keep_backup,
                              std::string *why) {
  if (!path || !*path || (!bytes && length)) {
    if (why) *why = "no file name or no bytes";
    return false;
  }
  std::string reason;
  if (rtl_replace_file(path, bytes, size_t(length), &reason,
                       keep_backup ? RTL_REPLACE_KEEP_BACKUP : 0))
    return true;
  fprintf(stderr, "Not writing %s: %s\n", path, reason.c_str());
  if (why) *why = reason;
  return false;
}

void RtlSetSaveRoot(const char *root) {
  set_root(s_save_root, root, RTL_DEFAULT_SAVE_ROOT);
}

void RtlSetQuickSaveRoot(const char *root) {
  set_root(s_quick_save_root, root, "");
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
  char path[128];
  RtlSaveSlotPath(slot, path, sizeof path);
  if (command == 1) {
    printf("*** %s slot %d: %s\n", "Saving", slot, path);
    host_report_breadcrumb("savestate %s: %s", "save", path);
    if (RtlSaveSnapshot(path)) return true;
    fprintf(stderr, "Failed to save state: %s\n", path);
    return false;
  }
  printf("*** %s slot %d: %s\n", "Loading", slot, path);
  host_report_breadcrumb("savestate %s: %s", "load", path);
  if (RtlLoadSnapshot(path)) return true;
  fprintf(stderr, "Failed to load state: %s\n", path);
  if (*RtlSnapshotLastError()) fprintf(stderr, "  %s\n", RtlSnapshotLastError());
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
  if (FILE *existing = fopen(target, "rb")) {
    fclose(existing);
    return;
  }
  char legacy[64];
  snprintf(legacy, sizeof legacy, "saves/%s.srm", name);
  if (!strcmp(legacy, target)) return;
  FILE *in = fopen(legacy, "rb");
  if (!in) return;
  // A battery save is a few KiB; anything far larger is not one.
  std::string bytes;
  u8 piece[4096];
  size_t n;
  while ((n = fread(piece, 1, sizeof piece, in)) > 0 && bytes.size() < (16u << 20))
    bytes.append((const char *)piece, n);
  const bool read_ok = !ferror(in) && bytes.size() < (16u << 20);
  fclose(in);
  RtlEnsureSaveDir();
  std::string why;
  if (!read_ok ||
      !rtl_replace_file(target, bytes.data(), bytes.size(), &why, RTL_REPLACE_NEW_ONLY)) {
    fprintf(stderr, "[saves] not migrating %s to %s: %s\n", legacy, target,
            read_ok ? why.c_str() : "it cannot be read");
    return;
  }
  fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy, target);
}

// Reads the battery save from `path` into the cartridge RAM; false when the
// file exists but cannot be read (its name is then kept in s_sram_kept).
static bool read_sram_from(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "Cannot read %s (%s); it is kept as it is and not written this run\n", path,
            strerror(errno));
    snprintf(s_sram_kept, sizeof s_sram_kept, "%s", path);
    return false;
  }
  const size_t got = fread(g_sram, 1, g_sram_size, f);
  const bool failed = ferror(f) != 0;
  if (got != g_sram_size) fprintf(stderr, "Error reading %s\n", path);
  fclose(f);
  if (failed) {
    fprintf(stderr, "Cannot read %s; it is kept as it is and not written this run\n", path);
    snprintf(s_sram_kept, sizeof s_sram_kept, "%s", path);
    return false;
  }
  return true;
}

void RtlReadSram() {
  s_sram_kept[0] = 0;
  if (!g_sram || g_sram_size == 0 || i32(g_sram_size) <= 0) return;
  if (g_rtl_game_info) migrate_legacy_sram(g_rtl_game_info->name);
  char path[128];
  RtlSramFilePath(path, sizeof path);
  if (file_exists(path)) {
    read_sram_from(path);
    return;
  }
  // Only a backup: an earlier write moved the save aside and could not put it
  // back. It is the player's save; the next write publishes it again.
  char bak[160];
  snprintf(bak, sizeof bak, "%s.bak", path);
  if (file_exists(bak) && read_sram_from(bak))
    fprintf(stderr, "[saves] %s was missing; read its backup %s\n", path, bak);
}

bool RtlWriteSramImage(const char *path, const u8 *bytes, u64 length) {
  if (!path || !*path || (!bytes && length)) return false;
  return rtl_write_file_replacing(path, bytes, length, true);
}

bool RtlWriteSram() {
  if (!g_sram || g_sram_size == 0 || i32(g_sram_size) <= 0) return true;
  if (s_sram_kept[0]) {
    fprintf(stderr, "Not writing the battery save: %s could not be read at start\n", s_sram_kept);
    return false;
  }
  RtlEnsureSaveDir();
  char path[128];
  RtlSramFilePath(path, sizeof path);
  if (!path[0]) return false;
  return RtlWriteSramImage(path, g_sram, g_sram_size);
}

bool RtlTryWriteSram() {
  return RtlWriteSram();
}
