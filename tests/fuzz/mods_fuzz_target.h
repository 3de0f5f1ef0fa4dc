// The mods runtime's fuzz entries, shared by the libFuzzer targets (one
// binary per reader) and the regression test that replays their seeds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/types.h"

enum ModsFuzzKind : int {
  MODS_FUZZ_MANIFEST,     // "manifest.toml" reader
  MODS_FUZZ_SELECTIONS,   // "state.toml" reader and writer
  MODS_FUZZ_ROM_PATCH,    // IPS and BPS appliers
  MODS_FUZZ_ARCHIVE,      // ".snesmod" directory reader and entry payloads
  MODS_FUZZ_INFLATE,      // DEFLATE decoder, against zlib where zlib accepts
  MODS_FUZZ_XLATE_TABLE,  // translation table reader and the passes over a machine
  MODS_FUZZ_KINDS,
};

const char *twk_mods_fuzz_name(int kind);
// Runs one input; aborts when a reader breaks a rule it promises (a package
// that violates the manifest invariants, a selections file that does not
// read back as written, a patch result beyond its limit). 1 when the input
// was accepted.
int twk_mods_fuzz_one(int kind, const u8 *data, size_t size);
std::vector<std::vector<u8>> twk_mods_fuzz_seeds(int kind);
bool twk_mods_fuzz_write_seeds(int kind, const std::string &dir);
