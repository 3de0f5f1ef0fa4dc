/*
 * Applies an IPS or BPS patch to a ROM image in memory and reports the outcome as a plain integer.
 * The patch's leading bytes choose the applier, whose status and buffer are then handed on through
 * the C-style interface. Detection looks at signature and length alone, so a patch it recognizes
 * can still be refused when applied. IPS patches run under the strict rules set here.
 */
#include "mods/rom_patch.h"

#include <cstring>

#include "base/rom_patch.h"

namespace {

// A content variant's patch ends with its marker, optionally followed by a
// truncation size; an empty run is a broken record.
constexpr IpsRules kVariantIps{.strict = true};

// snes_rom_patch_apply casts a PatchStatus straight to int, so the two enumerations must keep
// equal values.
static_assert(int(PatchStatus::kOk) == SNES_ROM_PATCH_OK &&
              int(PatchStatus::kInvalid) == SNES_ROM_PATCH_INVALID &&
              int(PatchStatus::kWrongSource) == SNES_ROM_PATCH_WRONG_SOURCE &&
              int(PatchStatus::kBadResult) == SNES_ROM_PATCH_BAD_RESULT &&
              int(PatchStatus::kTooLarge) == SNES_ROM_PATCH_TOO_LARGE &&
              int(PatchStatus::kNoMemory) == SNES_ROM_PATCH_NO_MEMORY);

}  // namespace

int snes_rom_patch_detect(const u8 *data, size_t size) {
  if (!data) return 0;
  if (size >= 8 && memcmp(data, "PATCH", 5) == 0) return 1;
  if (size >= 16 && memcmp(data, "BPS1", 4) == 0) return 2;
  return 0;
}

const char *snes_rom_patch_status_text(int status) {
  switch (status) {
    case SNES_ROM_PATCH_OK:
      return "ok";
    case SNES_ROM_PATCH_INVALID:
      return "patch is not a valid IPS or BPS file";
    case SNES_ROM_PATCH_WRONG_SOURCE:
      return "patch was made for a different source ROM";
    case SNES_ROM_PATCH_BAD_RESULT:
      return "patched result failed its own checksum";
    case SNES_ROM_PATCH_TOO_LARGE:
      return "patched result exceeds the size limit";
    case SNES_ROM_PATCH_NO_MEMORY:
      return "out of memory";
    default:
      return "unknown patch error";
  }
}

int snes_rom_patch_apply(const u8 *source, size_t source_size, const u8 *patch, size_t patch_size,
                         size_t limit, u8 **result, size_t *result_size) {
  if (result) *result = nullptr;
  if (!result_size) return SNES_ROM_PATCH_INVALID;
  *result_size = 0;
  // The minimum of 8 bytes also keeps both signature comparisons below inside the patch.
  if (!source || !patch || !result || limit == 0 || patch_size < 8) return SNES_ROM_PATCH_INVALID;
  PatchOutput out;
  PatchStatus status;
  if (memcmp(patch, "PATCH", 5) == 0)
    status = patch_apply_ips(source, source_size, patch, patch_size, limit, kVariantIps, &out);
  else if (patch_size >= 16 && memcmp(patch, "BPS1", 4) == 0)
    status = patch_apply_bps(source, source_size, patch, patch_size, limit, &out);
  else
    return SNES_ROM_PATCH_INVALID;
  // On failure the outputs keep the null and 0 set at the top.
  if (status == PatchStatus::kOk) {
    *result = out.data;
    *result_size = out.size;
  }
  return int(status);
}
