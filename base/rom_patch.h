// The ROM patch appliers: IPS and IPS32 ("PATCH"/"IPS32", records of a 24- or
// 32-bit big-endian offset and a 16-bit length, length 0 a run of one byte,
// "EOF"/"EEOF") and BPS ("BPS1", variable-length numbers, source-read,
// target-read, source-copy and target-copy actions and a CRC-32 footer).
// One applier per format with one set of bounds rules; the host, the launcher
// and the mods runtime keep their own entry points as thin calls to these.
#pragma once

#include <cstddef>

#include "base/types.h"

enum class PatchStatus : int {
  kOk = 0,
  kInvalid = 1,      // not a valid patch of its format (bad arguments too)
  kWrongSource = 2,  // BPS source size or CRC-32 differs
  kBadResult = 3,    // BPS target CRC-32 differs
  kTooLarge = 4,     // the source, the target or a record end is above the limit
  kNoMemory = 5,
};

// How an IPS patch may end and what its runs may be. The lenient form takes
// a patch that stops without its end marker and ignores bytes after it; the
// strict one wants the marker, then nothing or a truncation size of one
// offset's width, and refuses empty runs.
struct IpsRules {
  bool strict = false;
};

// A patched image: on kOk `data` is a new buffer (free() it) of `size` bytes;
// on any other status `data` is null and `size` 0.
struct PatchOutput {
  u8 *data = nullptr;
  size_t size = 0;
};

// Bounds shared by both formats: nothing is built above `limit` bytes, and
// nothing of a size the patch claims is allocated before it is checked
// against it. A source larger than the limit is refused (kTooLarge).
PatchStatus patch_apply_ips(const u8 *source, size_t source_size, const u8 *patch,
                            size_t patch_size, size_t limit, IpsRules rules, PatchOutput *out);
// `declared_size`, when given, receives the target size once the patch and
// its source are checked and the size is within the limit, before the
// target is built.
PatchStatus patch_apply_bps(const u8 *source, size_t source_size, const u8 *patch,
                            size_t patch_size, size_t limit, PatchOutput *out,
                            size_t *declared_size = nullptr);
