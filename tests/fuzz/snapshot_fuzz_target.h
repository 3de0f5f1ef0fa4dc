// The snapshot loader's fuzz entry, shared by the libFuzzer target and the
// regression test that replays its seeds.
#pragma once

#include <cstddef>
#include <string>

#include "base/types.h"

// Builds the machine (once) the loader runs against.
void twk_snapshot_fuzz_init();
// Loads one input: byte 0 chooses the game's hook table (bit 0: with the
// identity envelope), the rest is the snapshot file. A snapshot that loads is
// run for one frame, then the machine is put back to its baseline. 1 when
// the snapshot loaded.
int twk_snapshot_fuzz_one(const u8 *data, size_t size);
// Writes the seed inputs (valid snapshots of both kinds) into a directory.
bool twk_snapshot_fuzz_write_seeds(const std::string &dir);
