// The mods runtime's exported entry points: what the machine, the desktop
// host, native plugins and a shared-play service call. Every entry that can
// fail catches every exception inside, prints one "mods: NAME failed: TEXT"
// line and returns a neutral failure result; the text of the last failure is
// then in snes_mod_runtime_last_error_c. Text outputs go into caller buffers
// (pointer and capacity), always terminated; entries that return a length let
// the caller ask with a null buffer first.
#pragma once

#include "base/types.h"

struct SnesRomRevision;
struct VezodoLauncherCModProvider;

// ---- Native plugin hooks ----
using SnesModActivationFn = void (*)();
using SnesModResetCallback = void (*)();
using SnesModFrameCallback = void (*)();
// Non-zero swallows the audio-port write.
using SnesModApuWriteCallback = i32 (*)(u16 address, u8 value);

i32 snes_mod_register_activation_plugin(const char *plugin_id, SnesModActivationFn activate);
i32 snes_mod_register_presentation_plugin(const char *plugin_id, SnesModActivationFn activate);
i32 snes_mod_register_apu_write_callback(SnesModApuWriteCallback filter);
i32 snes_mod_register_reset_callback(SnesModResetCallback callback);
i32 snes_mod_register_frame_callback(SnesModFrameCallback callback);
i32 snes_mod_request_synthetic_sram_c(u32 size);

// Runs the reset callbacks and the committed plugins (after the machine is
// created); at the end of every frame that is not speculative; for every
// guest write to $2140-$217F (1: a filter swallowed it); the save-RAM size a
// plugin asked for, 0 when none.
void snes_mod_runtime_activate_plugins_c();
void snes_mod_runtime_frame_tick_c();
int snes_mod_runtime_filter_apu_write_c(u16 address, u8 value);
u32 snes_mod_runtime_synthetic_sram_size_c();

// ---- Start-up ----
// Borrowed: the host keeps the rows alive for the rest of the process.
void snes_mod_runtime_set_rom_catalog_c(const SnesRomRevision *catalog, i32 count);
// 1 when the catalog under root (null: "mods") was read for the target.
int snes_mod_runtime_initialize_c(const char *root, const char *game_id, const char *rom_sha256);
// Commits the selection for the ROM (null or empty: no ROM check); 1 also
// when the runtime is not initialised.
int snes_mod_runtime_commit_c(const char *rom_path);
const char *snes_mod_runtime_last_error_c();
// The problems of the last validation, one line each: the package and its
// version, the feature, and what is wrong (the resource's file and why, the
// plugin, the target ROM). Returns the text's length.
u64 snes_mod_runtime_problems_c(char *buffer, u32 capacity);
// The runtime's launcher table while initialised, else null.
VezodoLauncherCModProvider *snes_mod_runtime_launcher_provider_c();

// ---- Queries ----
i32 snes_mod_runtime_feature_enabled_c(const char *package_id, const char *feature_id);
i32 snes_mod_runtime_feature_option_value_c(const char *package_id, const char *feature_id,
                                            const char *option_id, char *buffer, u32 capacity);
i32 snes_mod_runtime_resource_path_c(const char *package_id, const char *feature_id,
                                     const char *resource_id, char *buffer, u32 capacity);
void snes_mod_runtime_set_cosmetic_allow_c(const char *allowlist);
u64 snes_mod_runtime_get_cosmetic_allow_c(char *buffer, u32 capacity);
// -1 not installed, 0 installed but not at that version, 1 installed.
i32 snes_mod_runtime_have_package_c(const char *package_id, const char *version, char *name,
                                    u32 capacity);
i32 snes_mod_runtime_package_root_c(const char *package_id, const char *version, char *buffer,
                                    u32 capacity);

// 384 bytes; the tail stays zero.
struct SnesModInstalledRow {
  char id[96];
  char version[32];
  char name[64];
  u8 reserved[192];
};
static_assert(sizeof(SnesModInstalledRow) == 384);
i32 snes_mod_runtime_installed_rows_c(SnesModInstalledRow *rows, i32 capacity);
void snes_mod_runtime_free_blob_c(void *blob);

// ---- Shared play ----
i32 snes_mod_runtime_begin_temporary_c();
void snes_mod_runtime_end_temporary_c();

// Results of the set check and the adoption.
enum : i32 {
  SNES_MOD_SET_MATCH = 0,
  SNES_MOD_SET_MISSING_PACKAGE = 1,
  SNES_MOD_SET_MISSING_VERSION = 2,
  SNES_MOD_SET_DIFFERENT = 3,  // also: no set given, or the adoption failed
  SNES_MOD_SET_TOO_LARGE = 4,
  SNES_MOD_SET_ERROR = 5,  // the check or the adoption could not run
};

// 384 bytes: one package whose selected version affects the simulation.
struct SnesModPlanRow {
  char package_id[96];
  char version[32];
  char name[64];
  char features[192];  // simulation-affecting feature ids joined by ","
};
static_assert(sizeof(SnesModPlanRow) == 384);

// The mod set: one line "id@version/feature opt=value ..." per enabled
// feature that can change the simulation, or "(none)\n".
i32 snes_mod_runtime_effective_set_c(char *buffer, u32 size);
u32 snes_mod_runtime_check_set_c(const char *host_set, char *message, i32 size);
i32 snes_mod_runtime_adopt_set_c(const char *host_set, char *message, u32 size);
i32 snes_mod_runtime_plan_rows_c(SnesModPlanRow *rows, i32 capacity);
i32 snes_mod_runtime_exempted_packages_c(char *buffer, u32 size);
i32 snes_mod_runtime_unapproved_cosmetics_c(char *buffer, u32 size);
// The features of the package's version in use whose required files fail
// their check; their ids joined by "," as far as they fit.
i32 snes_mod_runtime_missing_files_c(const char *package_id, char *buffer, u32 size);

// ---- Package archives ----
i32 snes_mod_runtime_install_blob_c(const u8 *data, u32 length, const char *expected_sha256,
                                    char *id, u32 id_size, char *version, u32 version_size,
                                    char *error, u32 error_size);
i32 snes_mod_runtime_package_digest_c(const char *package_id, const char *version, char *buffer,
                                      u32 size);
// The blob is released with snes_mod_runtime_free_blob_c.
i32 snes_mod_runtime_export_package_c(const char *package_id, const char *version, u8 **blob,
                                      u32 *length, char *digest, u32 digest_size, char *error,
                                      u32 error_size);
