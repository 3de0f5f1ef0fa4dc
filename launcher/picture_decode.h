// Pictures from files the program did not write (cover art in an artwork
// folder, pictures a package or a player supplies, a shader preset's lookup
// images), decoded to RGBA with bounds on everything a hostile file
// controls: PNG through libpng, JPEG through libjpeg-turbo, TGA and BMP
// through decoders of our own that check every count against the bytes
// present. No terminal output; a refusal comes back as text.
#pragma once

#include <cstddef>
#include <string>

#include "base/types.h"

struct PictureLimits {
  u64 max_pixels = 16777216;  // width x height (64 MiB of RGBA)
  int max_side = 16384;       // width and height each
  bool bmp = false;           // BMP files decode too (the launcher shows none)
};

// A file larger than this is not read (the cover-art scan skips such files
// as well). It admits the largest picture of the default pixel limit stored
// without compression: 16-bit RGBA samples and a PNG filter byte a row make
// at most 9 bytes a pixel, and 16 MiB more leave room for the formats' own
// blocks, comments and colour profiles (160 MiB in all).
constexpr u64 PICTURE_MAX_FILE_BYTES = PictureLimits().max_pixels * 9 + (16u << 20);

// A decoded picture: width x height RGBA pixels, rows top to bottom, in one
// malloc'd block (release with picture_free).
struct Picture {
  u8 *pixels = nullptr;
  int width = 0;
  int height = 0;
};

// Decodes a PNG, JPEG or TGA image held in memory, or a BMP one when the
// limits allow it (the format is told by its first bytes; anything else is
// read as TGA). False
// with the reason in *why (a short phrase such as "bad Huffman table" or
// "4000 x 5000 pixels is larger than allowed") and nothing allocated.
bool picture_decode(const u8 *data, size_t size, Picture *out, std::string *why,
                    const PictureLimits &limits = PictureLimits());

// Reads a regular file of at most PICTURE_MAX_FILE_BYTES and decodes it; the
// reason names no path (callers add it).
bool picture_load_file(const char *path, Picture *out, std::string *why,
                       const PictureLimits &limits = PictureLimits());

void picture_free(Picture *picture);
