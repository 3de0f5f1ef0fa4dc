// Content variants: alternative programs that run in the game's place, each
// a ROM image (the launched ROM, or another ROM a mod supplies, optionally
// patched with IPS or BPS), a program module that runs it, a boot policy, and
// save folders of its own, one per profile. Builtin variants are registered
// by a title; declared variants are published by the mods runtime for every
// [[variant]] of a selected package. At most 32; main thread only.
#pragma once

#include <cstddef>

#include "base/types.h"
#include "core/generic_frame_driver.h"

struct RtlGameInfo;
struct SnesProgramModule;

constexpr u32 SNES_VARIANT_MAX = 32;
constexpr int SNES_VARIANT_PROFILES = 3;

struct SnesVariant {
  // The published part, filled by the mods runtime and copied whole.
  char id[64];
  char display_name[64];    // the id when empty
  char module[64];          // program module id; "main" for a builtin without one
  char save_namespace[64];  // folder under "variants"; the id when empty
  char selector_group[64];  // "default" when empty
  i32 selector_order;
  u32 has_selector_wram;  // the selector shows only while the byte below matches
  u32 selector_wram_address;
  u8 selector_wram_value;
  char package_id[64];
  char feature_id[64];
  char source_rom[64];  // resource id of the source ROM; empty: the launched ROM
  u8 source_sha256[32];
  u32 has_source_sha256;
  char patch_path[1024];  // IPS or BPS patch applied to the source; empty: none
  u8 target_sha256[32];
  u32 has_target_sha256;
  SnesBootPoke boot_pokes[SNES_BOOT_POKES_MAX];
  u32 boot_poke_count;
  u32 boot_entry;
  // The registry's own.
  i32 builtin;
  i32 ready;         // the last check passed
  char status[160];  // why it cannot run; empty when it can
  const SnesProgramModule *program_module;
};

SnesVariant *snes_variant_register_builtin(const char *id, const char *display_name,
                                           const char *module, const char *group, i32 order,
                                           i32 has_selector_wram, u32 wram_address, u8 wram_value);
SnesVariant *snes_variant_register_declared(const SnesVariant *published);
void snes_variant_clear_declared();
u32 snes_variant_count();
SnesVariant *snes_variant_at(u32 index);
SnesVariant *snes_variant_find(const char *id);
SnesVariant *snes_variant_active();
int snes_variant_active_profile();

void snes_variant_bind_game_info(const char *module, const RtlGameInfo *info);
const RtlGameInfo *snes_variant_game_info_for(const SnesVariant *variant);

// Re-checks every entry against the launched ROM.
void snes_variant_refresh(const u8 *rom, size_t size);
// The number of characters the whole save root needs.
int snes_variant_save_root(const SnesVariant *variant, int profile, const char *base, char *buffer,
                           size_t size);
int snes_variant_load_last_selection(const char *base, char *id, size_t id_size, int *profile);
int snes_variant_store_last_selection(const char *base, const SnesVariant *variant, int profile);
// Switches to the variant: on success *image is the ROM image to load, owned
// (free() it) when *owned is 1, the launched ROM itself when 0.
int snes_variant_prepare(const char *id, int profile, const u8 *rom, size_t size, u8 **image,
                         size_t *image_size, int *owned, char *error, size_t error_size);
int check_declared(SnesVariant *variant, const u8 *rom, size_t size, u8 **image,
                   size_t *image_size);

// Forgets every variant, binding and the remembered base save root.
void snes_variant_reset_registry();
