// The table through which the launcher lists and edits mods, and the rows
// that cross it. The launcher declares these records and never links a mod
// system; a mod system fills a table with its functions and a user-data
// pointer. Rows are caller-allocated and zero-filled before every get call;
// texts are zero-terminated UTF-8, cut to their arrays and always terminated;
// "bool" fields are 32-bit integers. The layouts are fixed: both sides of the
// table must agree on them byte for byte.
#pragma once

#include "base/types.h"

struct VezodoLauncherCModAuthorLink {
  char name[64];  // text to find inside the author text
  char url[256];
};

struct VezodoLauncherCModPackage {
  char id[96];
  char version[32];
  char name[128];
  char author[96];
  VezodoLauncherCModAuthorLink author_links[8];
  i32 author_link_count;
  char description[512];
  char license[64];
  char source_label[128];
  char source_url[256];
  char status[256];
  i32 enabled;  // any feature of the package is enabled
  i32 option_count;
  i32 removable;
  i32 needs_attention;
};

struct VezodoLauncherCModFeature {
  char id[96];
  char package_id[96];
  char package_version[32];
  char package_name[128];
  char name[128];
  char author[96];
  VezodoLauncherCModAuthorLink author_links[8];
  i32 author_link_count;
  char description[512];
  char source_label[128];
  char source_url[256];
  char group[96];
  char status[256];
  i32 enabled;
  i32 option_count;
  i32 needs_attention;
  i32 camera_input;
  i32 concealable;
  i32 stage;  // 0 ordinary, 1 experimental, 2 developer
  i32 quick_mod;
  i32 forces_vsync_off;
};
static_assert(sizeof(VezodoLauncherCModFeature) == 4420);

enum : i32 {
  VEZODO_MOD_OPTION_BOOL = 0,
  VEZODO_MOD_OPTION_CHOICE = 1,
  VEZODO_MOD_OPTION_INTEGER = 2,
};

struct VezodoLauncherCModOption {
  char id[96];
  char label[128];
  char description[512];
  char group[96];
  char value[128];
  char default_value[128];
  i32 type;  // VEZODO_MOD_OPTION_*
  i64 min;
  i64 max;
  i64 step;
  i32 choice_count;
  i32 disabled;  // shown but not editable
};
static_assert(sizeof(VezodoLauncherCModOption) == 1128);

struct VezodoLauncherCModChoice {
  char value[128];
  char label[128];
};
static_assert(sizeof(VezodoLauncherCModChoice) == 256);

struct VezodoLauncherCModVersion {
  char version[32];
  i32 selected;
  i32 removable;
};

struct VezodoLauncherCModDiagnostic {
  i32 severity;  // 2: an error
  char key[192];
  char message[512];
  char package_id[96];  // the other party of the finding
  char feature_id[96];
};

// Laid out like a diagnostic; the launcher reads the message and the key.
struct VezodoLauncherCModLoadFailure {
  i32 severity;
  char key[192];
  char message[512];
  char package_id[96];
  char feature_id[96];
};

struct VezodoLauncherCModResource {
  char id[96];
  char label[128];
  char description[512];
  char path[1024];  // the chosen path, empty when none
  char status[256];
  char file_patterns[128];
  char file_description[128];
  i32 required;
  i32 ok;  // the chosen path passed its check
  char format[64];
};

struct VezodoLauncherCModProvider {
  void *user_data;
  i32 (*package_count)(void *user);
  i32 (*package_get)(void *user, i32 index, VezodoLauncherCModPackage *row);
  i32 (*option_get)(void *user, const char *package_id, i32 index, VezodoLauncherCModOption *row);
  i32 (*choice_get)(void *user, const char *package_id, const char *option_id, i32 index,
                    VezodoLauncherCModChoice *row);
  i32 (*version_count)(void *user, const char *package_id);
  i32 (*version_get)(void *user, const char *package_id, i32 index, VezodoLauncherCModVersion *row);
  i32 (*install)(void *user, const char *archive_path);
  i32 (*remove)(void *user, const char *package_id, const char *version);
  i32 (*enable)(void *user, const char *package_id, i32 enabled);
  i32 (*select)(void *user, const char *package_id, const char *version);
  i32 (*set_option)(void *user, const char *package_id, const char *option_id, const char *value);
  i32 (*commit)(void *user, const char *rom_path);
  const char *(*error)(void *user);
  i32 (*feature_count)(void *user);
  i32 (*feature_get)(void *user, i32 index, VezodoLauncherCModFeature *row);
  i32 (*feature_option_get)(void *user, const char *package_id, const char *feature_id, i32 index,
                            VezodoLauncherCModOption *row);
  i32 (*feature_choice_get)(void *user, const char *package_id, const char *feature_id,
                            const char *option_id, i32 index, VezodoLauncherCModChoice *row);
  i32 (*feature_enable)(void *user, const char *package_id, const char *feature_id, i32 enabled);
  i32 (*feature_set_option)(void *user, const char *package_id, const char *feature_id,
                            const char *option_id, const char *value);
  i32 (*diagnostic_count)(void *user, const char *package_id, const char *feature_id);
  i32 (*diagnostic_get)(void *user, const char *package_id, const char *feature_id, i32 index,
                        VezodoLauncherCModDiagnostic *row);
  const char *archive_extension;    // with its dot
  const char *archive_description;  // shown by the archive file picker
  i32 (*clear_for_match)(void *user, const char *rom_path);
  i32 (*feature_resource_count)(void *user, const char *package_id, const char *feature_id);
  i32 (*feature_resource_get)(void *user, const char *package_id, const char *feature_id, i32 index,
                              VezodoLauncherCModResource *row);
  i32 (*feature_resource_set_path)(void *user, const char *package_id, const char *feature_id,
                                   const char *resource_id, const char *path);
  i32 (*load_failure_count)(void *user);
  i32 (*load_failure_get)(void *user, i32 index, VezodoLauncherCModLoadFailure *row);
  i32 conceal_flagged;
  i32 async_prepare;
  i32 (*prepare)(void *user, const char *rom_path, const char *rom_path_again, i32 on_play);
  u64 (*revision)(void *user);
  i32 (*set_quick_mod)(void *user, const char *package_id, const char *feature_id, i32 shown);
};
