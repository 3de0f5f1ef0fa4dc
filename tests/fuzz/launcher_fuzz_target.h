// The launcher's fuzz targets: the binding files' readers and the patch
// readers. Shared by the libFuzzer binaries and by the replay test that runs
// them in every build.
#pragma once

#include <string>

#include "base/types.h"

// The first byte picks a reader (its value modulo the reader count); the
// rest is the file it reads. Returns the reader's index.
int twk_binds_fuzz_one(const u8 *data, size_t size);
constexpr int kTwkBindsFuzzReaders = 11;
// The first two bytes give the source length (modulo 4,096); the source
// follows, then the patch. Returns 1 when the patch applied.
int twk_patch_fuzz_one(const u8 *data, size_t size);
// Writes seed inputs for both targets into dir ("binds-*", "patch-*").
bool twk_launcher_fuzz_write_seeds(const std::string &dir);
