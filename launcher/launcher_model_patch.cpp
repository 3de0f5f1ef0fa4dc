// Launching a patched copy of the verified image: the patch is applied before
// the launch, checked, and published in the host's cache folder under a
// content-addressed name. Also the host's own MSU-1 patch, written once as a
// sibling of the image.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/file_replace.h"
#include "base/text.h"
#include "launcher/ips_patch.h"
#include "launcher/launcher_hash.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_internal.h"
#include "launcher/launcher_util.h"

namespace {

void forget_prepared(LauncherModel *m) {
  m->prepared_rom_path[0] = 0;
  m->prepared_sha1[0] = 0;
}

void status(LauncherModel *m, const char *text) {
  safe_copy(m->rom_patch_status, sizeof m->rom_patch_status, text);
}

// The selected file's extension (".sfc"), ".rom" when it has none or one of
// 13 characters or more.
std::string patch_extension(const char *path) {
  const char *name = lm_basename(path);
  const char *dot = strrchr(name, '.');
  if (!dot || strlen(dot) >= 13) return ".rom";
  return dot;
}

// Patches and images are bounded by what the appliers produce.
constexpr size_t kMaxInput = size_t(kPatchMaxTarget);

enum class CacheWrite { kDone, kWrite, kPublish };

// The cache file is made whole as "<name>.tmp", then whatever stands at the
// name is removed and the new file renamed onto it. The temporary file is
// always made anew (whatever a killed run left there goes first), so no link
// at either name is ever written through; a read-only cache file is simply
// replaced. A folder at the name stays and keeps the file from publishing.
CacheWrite publish_cache(const char *name, const u8 *data, size_t size) {
  const std::string tmp = std::string(name) + ".tmp";
  unlink(tmp.c_str());
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return CacheWrite::kWrite;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  if (close(fd) != 0 || done != size) {
    unlink(tmp.c_str());
    return CacheWrite::kWrite;
  }
  unlink(name);
  if (rename(tmp.c_str(), name) != 0) {
    unlink(tmp.c_str());
    return CacheWrite::kPublish;
  }
  return CacheWrite::kDone;
}

}  // namespace

void launcher_model_set_rom_patch(LauncherModel *m, const char *path) {
  if (!m || !m->desc.offers_rom_patch) return;
  if (!lm_set_path(m, m->settings.rom_patch_path, path)) return;
  forget_prepared(m);
  m->rom_patch_status[0] = 0;
  m->settings.rom_patch_on = m->settings.rom_patch_path[0] != 0;
}

void launcher_model_clear_rom_patch(LauncherModel *m) {
  if (!m) return;
  VezodoLauncherCSettings &s = m->settings;
  s.rom_patch_on = 0;
  s.rom_patch_path[0] = 0;
  s.prepared_source_path[0] = 0;
  s.prepared_sha1[0] = 0;
  s.prepared_crc32[0] = 0;
  forget_prepared(m);
  m->rom_patch_status[0] = 0;
}

void launcher_model_toggle_rom_patch(LauncherModel *m) {
  if (!m || !m->desc.offers_rom_patch) return;
  if (m->settings.rom_patch_path[0]) {
    forget_prepared(m);
    m->settings.rom_patch_on = !m->settings.rom_patch_on;
  } else {
    m->settings.rom_patch_on = 0;
    status(m, "Select a patch file first.");
  }
}

int launcher_model_prepare_rom_patch(LauncherModel *m) {
  if (!m) return 0;
  VezodoLauncherCSettings &s = m->settings;
  if (!m->desc.offers_rom_patch || !s.rom_patch_on) {
    forget_prepared(m);
    safe_copy(s.prepared_source_path, sizeof s.prepared_source_path, m->rom_path);
    s.prepared_sha1[0] = 0;
    s.prepared_crc32[0] = 0;
    return 1;
  }
  if (!m->rom_selected || m->rom_verdict != LM_VERDICT_VERIFIED || !m->rom_sha1_hex[0]) {
    status(m, "The source ROM must verify before applying a patch.");
    return 0;
  }
  if (!s.rom_patch_path[0] || !m->patch_cache_dir[0]) {
    status(m, "Patch file or cache directory is unavailable.");
    return 0;
  }
  u8 *image = nullptr, *patch = nullptr;
  size_t image_size = 0, patch_size = 0;
  if (!lm_read_whole_file(m->rom_path, &image, &image_size, kMaxInput) ||
      !lm_read_whole_file(s.rom_patch_path, &patch, &patch_size, kMaxInput)) {
    free(image);
    free(patch);
    status(m, "Could not read the source ROM or patch file.");
    return 0;
  }
  u8 *output = nullptr;
  size_t output_size = 0;
  int ok = rom_patch_apply(image, image_size, patch, patch_size, &output, &output_size);
  free(image);
  if (!ok) {
    free(patch);
    status(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    return 0;
  }
  u8 digest[20];
  char patch_sha1[41], output_sha1[41];
  pravik_sha1_compute(patch, patch_size, digest);
  pravik_sha1_hex(digest, patch_sha1);
  free(patch);
  pravik_sha1_compute(output, output_size, digest);
  pravik_sha1_hex(digest, output_sha1);
  if (m->patch_expected_sha1[0] && !lps_streq_ci(m->patch_expected_sha1, output_sha1)) {
    free(output);
    status(m, "This executable was built for a different patch release.");
    return 0;
  }
  snprintf(s.prepared_crc32, sizeof s.prepared_crc32, "%08x",
           pravik_crc32_compute(output, output_size));
  const char *dir = m->patch_cache_dir;
  size_t dl = strlen(dir);
  bool sep = dir[dl - 1] == '/' || dir[dl - 1] == '\\';
  char name[1024];
  int n = snprintf(name, sizeof name, "%s%s%s-%s%s", dir, sep ? "" : "/", m->rom_sha1_hex,
                   patch_sha1, patch_extension(m->rom_path).c_str());
  if (n < 0 || n > 511) {
    free(output);
    status(m, "The patched-ROM cache path is too long.");
    return 0;
  }
  const CacheWrite written = publish_cache(name, output, output_size);
  free(output);
  if (written != CacheWrite::kDone) {
    status(m, written == CacheWrite::kPublish ? "Could not publish the patched-ROM cache."
                                              : "Could not write the patched-ROM cache.");
    return 0;
  }
  safe_copy(m->prepared_rom_path, sizeof m->prepared_rom_path, name);
  safe_copy(m->prepared_sha1, sizeof m->prepared_sha1, output_sha1);
  safe_copy(s.prepared_source_path, sizeof s.prepared_source_path, m->rom_path);
  safe_copy(s.prepared_sha1, sizeof s.prepared_sha1, output_sha1);
  status(m, "Patch prepared and checksum-verified.");
  return 1;
}

void launcher_model_apply_msu1_patch(LauncherModel *m) {
  if (!m || !m->msu1_offer_pending || !m->rom_selected || !m->msu1_patch_path[0]) return;
  u8 *image = nullptr, *patch = nullptr;
  size_t image_size = 0, patch_size = 0;
  if (!lm_read_whole_file(m->rom_path, &image, &image_size, kMaxInput) ||
      !lm_read_whole_file(m->msu1_patch_path, &patch, &patch_size, kMaxInput)) {
    free(image);
    free(patch);
    return;
  }
  u8 *output = nullptr;
  size_t output_size = 0;
  int ok = ips_apply(image, image_size, patch, patch_size, &output, &output_size);
  free(image);
  free(patch);
  if (!ok) {
    fprintf(stderr, "launcher: IPS patch failed (%s)\n",
            terminal_escaped(m->msu1_patch_path).c_str());
    return;
  }
  const char *path = m->rom_path;
  const char *name = lm_basename(path);
  const char *dot = strrchr(name, '.');
  int dir_len = int(name - path);
  int stem_len = int(dot ? dot - name : (int)strlen(name));
  char out[600];
  int n =
      snprintf(out, sizeof out, "%.*s%.*s.msu1%s", dir_len, path, stem_len, name, dot ? dot : "");
  if (n < 0 || n > 599) {
    free(output);
    return;
  }
  // A file that already holds exactly the patched image is the one to use,
  // as if just written. Any other file already at that name is never
  // replaced: the patched image is published only when nothing is there.
  RtlReplaceStep failed = RtlReplaceStep::kNone;
  const bool written =
      rtl_file_holds_bytes(out, output, output_size) ||
      rtl_replace_file(out, output, output_size, nullptr, RTL_REPLACE_NEW_ONLY, &failed);
  free(output);
  // The player's file name may hold any byte but a line break.
  const std::string shown = terminal_escaped(out);
  if (!written) {
    fprintf(stderr,
            failed == RtlReplaceStep::kWrite ? "launcher: short write to %s\n"
                                             : "launcher: cannot write %s\n",
            shown.c_str());
    return;
  }
  fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", shown.c_str());
  m->msu1_offer_answered = 1;
  m->msu1_offer_pending = 0;
  launcher_model_set_rom(m, out);
}

void launcher_model_skip_msu1_patch(LauncherModel *m) {
  if (!m || !m->msu1_offer_pending) return;
  m->msu1_offer_pending = 0;
  m->msu1_offer_answered = 1;
}
