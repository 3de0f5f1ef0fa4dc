// Fuzz targets for pictures the program did not write: the cover-art decoder
// (PNG, JPEG, TGA) and the save-state browser's thumbnail files
// ("<slot>.sav.thumb"). Shared by the libFuzzer programs and the replay test
// that runs them in every build.
#pragma once

#include <string>

#include "base/types.h"

// Decodes one file with the cover-art decoder and reads every pixel it gave.
// Returns 1 when the file decoded.
int twk_picture_fuzz_one(const u8 *data, size_t size);
// Reads one thumbnail file and draws it into the browser's slot box. Returns 1
// when the file was accepted.
int twk_thumbnail_fuzz_one(const u8 *data, size_t size);
// Writes the thumbnail seeds into dir (the picture seeds are files under
// tests/fuzz/corpus/picture, made by make_picture_seeds.py).
bool twk_thumbnail_fuzz_write_seeds(const std::string &dir);
