// The generic gamepad binding store: a global mapping of a console's inputs to
// SDL gamepad sources, one profile per controller (keyed by its GUID text)
// and the list of controllers seen, all in one INI file ("input.ini" by
// default) that other programs share; the store rewrites only its own
// sections. A pool of four stores, one per console spec.
#pragma once

#include "base/types.h"

struct PadBindsSpec {
  const char *const *key_names;
  const char *const *defaults;
  int count;
  int cardinal_count;
  int default_deadzone;
  int key_width;
  const char *seed;
  // Line prefixes of which a file in the current layout has at least one, or
  // null: a file without any is rewritten when the store loads it.
  const char *const *legacy_probe;
  int cardinal_first;
};

constexpr int PRV_PAD_MAX_STORES = 4;
constexpr int PRV_PAD_MAX_PROFILES = 16;
constexpr int PRV_PAD_MAX_INPUTS = 24;

struct PadBindsProfile {
  char guid[40];
  char name[64];
  int name_custom;
  int deadzone;
  char mapping[PRV_PAD_MAX_INPUTS][48];
  int in_use;
};

struct PadBindsStore {
  const PadBindsSpec *spec;
  char mapping[PRV_PAD_MAX_INPUTS][48];
  PadBindsProfile profiles[PRV_PAD_MAX_PROFILES];
  int loaded;
  char path[1024];
};

void prv_pad_binds_init(const PadBindsSpec *spec, const char *path);
void prv_pad_binds_remember(const PadBindsSpec *spec, const char *path, const char *guid,
                            const char *name, int deadzone);
void prv_pad_binds_save_profile(const PadBindsSpec *spec, const char *path, const char *guid,
                                const char *name, int name_custom, int deadzone);
void prv_pad_binds_rename(const PadBindsSpec *spec, const char *path, const char *guid,
                          const char *name);
void prv_pad_binds_delete(const PadBindsSpec *spec, const char *path, const char *guid);
void prv_pad_binds_set(const PadBindsSpec *spec, const char *path, const char *guid, int index,
                       int kind, int code, int direction);
void prv_pad_binds_reset(const PadBindsSpec *spec, const char *path, const char *guid);
void prv_pad_binds_label(const PadBindsSpec *spec, const char *path, const char *guid, int index,
                         char *out, int out_len);
int prv_pad_binds_known_count(const PadBindsSpec *spec, const char *path);
int prv_pad_binds_known_at(const PadBindsSpec *spec, const char *path, int n, char *guid_out,
                           int guid_len, char *name_out, int name_len);
void prv_pad_binds_name(const PadBindsSpec *spec, const char *path, const char *guid, char *out,
                        int out_len);
int prv_pad_binds_name_is_custom(const PadBindsSpec *spec, const char *path, const char *guid);
int prv_pad_binds_deadzone(const PadBindsSpec *spec, const char *path, const char *guid);
void prv_pad_binds_sibling_path(const char *base, const char *name, char *out, int out_len);
// Test access: every store unbound and empty.
void prv_pad_binds_reset_pool_for_test();

// ---- Per-console specs and their families ----

extern const PadBindsSpec kPsxPadSpec, kSnesPadSpec, kN64PadSpec;

#define PRV_PAD_FAMILY(prefix)                                                                 \
  void prefix##_init(const char *path);                                                        \
  void prefix##_set(const char *path, const char *guid, int index, int kind, int code,         \
                    int direction);                                                            \
  void prefix##_reset(const char *path, const char *guid);                                     \
  void prefix##_remember(const char *path, const char *guid, const char *name, int deadzone);  \
  void prefix##_save_profile(const char *path, const char *guid, const char *name,             \
                             int name_custom, int deadzone);                                   \
  void prefix##_rename(const char *path, const char *guid, const char *name);                  \
  void prefix##_delete(const char *path, const char *guid);                                    \
  int prefix##_known_count(const char *path);                                                  \
  int prefix##_known_at(const char *path, int n, char *guid_out, int guid_len, char *name_out, \
                        int name_len);                                                         \
  void prefix##_name(const char *path, const char *guid, char *out, int out_len);              \
  int prefix##_name_is_custom(const char *path, const char *guid);                             \
  int prefix##_deadzone(const char *path, const char *guid);

PRV_PAD_FAMILY(prv_psx_pad_binds)
PRV_PAD_FAMILY(prv_snes_pad_binds)
PRV_PAD_FAMILY(prv_n64_pad_binds)
#undef PRV_PAD_FAMILY

void prv_psx_pad_binds_label(const char *path, const char *guid, int index, char *out, int out_len);
void prv_snes_pad_binds_label(const char *path, const char *guid, int index, char *out,
                              int out_len);
void prv_n64_pad_binds_source(const char *path, const char *guid, int index, char *out,
                              int out_len);
void prv_n64_pad_binds_path(const char *base, char *out, int out_len);
const char *prv_snes_pad_binds_legacy_token(const char *name);
int prv_snes_pad_binds_index_from_ui(int ui_index);
