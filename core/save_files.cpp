#include "core/save_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/host_services.h"
#include "base/output_file.h"
#include "core/cpu_state.h"
#include "core/game_info.h"
#include "core/snapshot.h"

namespace {

char s_save_root[96] = "saves";
char s_quick_save_root[96] = "";
RtlWriteProgressHook s_write_progress_hook = nullptr;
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

// Writes the whole buffer to a new file and forces it to disk; 0 or the
// first error's errno.
int write_synced(const char *path, const u8 *bytes, u64 length) {
  FILE *f = fopen(path, "wb");
  if (!f) return errno ? errno : EIO;
  int error = 0;
  constexpr u64 kChunk = 65536;
  for (u64 done = 0; !error && done < length;) {
    const u64 n = length - done < kChunk ? length - done : kChunk;
    if (fwrite(bytes + done, 1, n, f) != n) error = errno ? errno : EIO;
    done += n;
    if (!error && s_write_progress_hook) {
      fflush(f);
      s_write_progress_hook(done, length);
    }
  }
  if (!error && (fflush(f) != 0 || fsync(fileno(f)) != 0)) error = errno ? errno : EIO;
  if (fclose(f) != 0 && !error) error = errno ? errno : EIO;
  return error;
}

// Forces the directory entry of a renamed file to disk (best effort).
void sync_parent_dir(const char *path) {
  const char *slash = strrchr(path, '/');
  std::string dir = slash ? std::string(path, slash == path ? 1 : size_t(slash - path)) : ".";
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

void rtl_set_write_progress_hook(RtlWriteProgressHook hook) {
  s_write_progress_hook = hook;
}

bool rtl_write_file_replacing(const char *path, const u8 *bytes, u64 length, bool keep_backup) {
  if (!path || !*path || (!bytes && length)) return false;
  std::string resolved, why;
  if (!rtl_output_target(path, &resolved, &why)) {
    fprintf(stderr, "Not writing %s: %s\n", path, why.c_str());
    return false;
  }
  const char *target = resolved.c_str();
  char tmp[4096], bak[4096];
  if (snprintf(tmp, sizeof tmp, "%s.tmp", target) >= int(sizeof tmp)) return false;
  snprintf(bak, sizeof bak, "%s.bak", target);
  if (const int error = write_synced(tmp, bytes, length)) {
    fprintf(stderr, "Unable to write %s: %s\n", tmp, strerror(error));
    remove(tmp);
    return false;
  }
  // The backup is a second link to the previous file, so the target never
  // goes missing: the rename below replaces it in one step, and a crash at
  // any point leaves the previous or the new file under the target's name.
  // Without hard links the previous file is moved aside instead.
  bool moved_aside = false;
  // Without a target there is nothing to rotate: a backup left by an earlier
  // failed write is the only copy of that save and stays.
  if (keep_backup && file_exists(target)) {
    remove(bak);
    if (link(target, bak) != 0) {
      if (rename(target, bak) != 0) {
        fprintf(stderr, "Unable to rotate %s to %s\n", target, bak);
        remove(tmp);
        return false;
      }
      moved_aside = true;
    }
  }
  if (s_write_progress_hook) s_write_progress_hook(length, length);
  if (rename(tmp, target) != 0) {
    fprintf(stderr, "Unable to publish %s\n", target);
    if (moved_aside) rename(bak, target);
    remove(tmp);
    return false;
  }
  sync_parent_dir(target);
  return true;
}

void RtlSetSaveRoot(const char *root) {
  set_root(s_save_root, root, "saves");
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
  // The run report keeps which slot file was used; the terminal hears only of
  // a failure.
  if (command == 1) {
    host_report_breadcrumb("savestate %s: %s", "save", path);
    if (RtlSaveSnapshot(path)) return true;
    fprintf(stderr, "Failed to save state: %s\n", path);
    return false;
  }
  host_report_breadcrumb("savestate %s: %s", "load", path);
  if (RtlLoadSnapshot(path)) return true;
  fprintf(stderr, "Failed to load state: %s\n", path);
  if (*RtlSnapshotLastError()) fprintf(stderr, "  %s\n", RtlSnapshotLastError());
  return false;
}

i32 RtlSramFilePath(char *buffer, size_t size) {
  return snprintf(buffer, size, "%s/save.srm", s_save_root);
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
  RtlEnsureSaveDir();
  FILE *out = fopen(target, "wb");
  if (!out) {
    fclose(in);
    return;
  }
  u8 piece[4096];
  size_t n;
  while ((n = fread(piece, 1, sizeof piece, in)) > 0) fwrite(piece, 1, n, out);
  fclose(in);
  fclose(out);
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
