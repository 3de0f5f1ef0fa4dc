// Operations the launcher model's own files share; the screens never call
// these.
#pragma once

#include <cstring>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_util.h"

// Rewind depth to 50/100/150/200 (else 50), interval to 1/4/8/12/15/30 (else 15).
void lm_normalise_rewind(VezodoLauncherCSettings *s);
// Reads a ROM sidecar (relative name, then beside the executable); true with
// the first line when it names a readable file.
bool lm_try_cached_rom_name(const char *name, char *out, size_t size);
bool lm_same_cache_name(const char *a, const char *b);
// The sidecar's path for a name: the name itself when it is a path or
// without a directory, else directory/name, whole; false for an empty name.
bool lm_cache_candidate_path(const char *dir, const char *name, std::string *out);
void lm_write_sidecar_in_dir(const char *dir, const char *name, const char *value);
void lm_persist_cart_rom(LauncherModel *m);
void lm_persist_setup_sidecars(LauncherModel *m);
// The requirement text of the verdict explanations (at most 640 bytes).
void lm_rom_requirement(const LauncherModel *m, char *out, size_t size);
void lm_inspect_tpak(LauncherModel *m, int port);
// Points save_path at the battery save of the file now chosen, when the host
// names one per file (empty when the file does not play).
void lm_follow_battery_save(LauncherModel *m);
bool lm_is_disc_profile(const LauncherModel *m);
// Whether a path (null: empty) is too long for a path array of `size` bytes:
// such a path is refused whole, never cut into another file's name, and the
// refusal goes to the status line.
bool lm_path_refused(LauncherModel *m, const char *path, size_t size);
// A picked path into one of the model's arrays: false (the array untouched,
// the refusal on the status line) when it does not fit.
template <size_t N>
bool lm_set_path(LauncherModel *m, char (&out)[N], const char *path) {
  if (lm_path_refused(m, path, N)) return false;
  safe_copy(out, N, path);
  return true;
}
// A path of the host's into one of the model's arrays: whole, or left out
// (empty) when it does not fit, never cut into the name of another file.
// False when it was left out.
template <size_t N>
bool lm_copy_path(char (&out)[N], const char *path) {
  const bool fits = !path || strlen(path) < N;
  safe_copy(out, N, fits ? path : "");
  return fits;
}

// Discs and firmware (called from the ROM selection).
void lm_disc_after_select(LauncherModel *m);
bool lm_handle_sbi_select(LauncherModel *m, const char *path);

// A pending firmware change is committed or rolled back when its job ends.
void lm_bios_pending_commit(LauncherModel *m);
void lm_bios_pending_rollback(LauncherModel *m);
