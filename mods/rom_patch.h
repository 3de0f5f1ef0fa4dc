// IPS and BPS patches applied to a source ROM image under a caller's size
// limit. IPS: "PATCH", records of a 24-bit big-endian offset and a 16-bit
// length (length 0: a run of one byte), "EOF" and an optional 3-byte
// truncation size. BPS: "BPS1", variable-length numbers, source-read,
// target-read, source-copy and target-copy actions and a CRC-32 footer.
// The appliers are those of base/rom_patch.h; this is the content variants'
// entry with its statuses (the same values as PatchStatus).
#pragma once

#include <cstddef>

#include "base/types.h"

enum : int {
  SNES_ROM_PATCH_OK = 0,
  SNES_ROM_PATCH_INVALID = 1,       // not a valid IPS or BPS file (bad arguments too)
  SNES_ROM_PATCH_WRONG_SOURCE = 2,  // BPS source size or CRC-32 differs
  SNES_ROM_PATCH_BAD_RESULT = 3,    // BPS target CRC-32 differs
  SNES_ROM_PATCH_TOO_LARGE = 4,
  SNES_ROM_PATCH_NO_MEMORY = 5,
};

// 0 neither, 1 IPS, 2 BPS.
int snes_rom_patch_detect(const u8 *data, size_t size);
const char *snes_rom_patch_status_text(int status);
// On SNES_ROM_PATCH_OK *result is a new buffer (free() it) of *result_size
// bytes; on any other status *result is null and *result_size 0. Nothing of a
// size the patch claims is allocated before it is checked against the limit.
int snes_rom_patch_apply(const u8 *source, size_t source_size, const u8 *patch, size_t patch_size,
                         size_t limit, u8 **result, size_t *result_size);
