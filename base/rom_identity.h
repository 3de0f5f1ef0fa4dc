// What a chosen ROM file is: the expected dump, another known revision, an
// unknown dump, an archive, or nothing usable; with messages for the player
// and a one-sentence description of the cartridge header.
#pragma once

#include <cstddef>

#include "base/hex.h"
#include "base/types.h"

struct SnesRomRevision {
  const char *label;
  const char *sha256;
  const char *sha1;
  const char *crc32;
  const char *note;
};

enum SnesRomStatus : i32 {
  SNES_ROM_EXPECTED = 0,
  SNES_ROM_OTHER_REVISION = 1,
  SNES_ROM_UNKNOWN = 2,
  SNES_ROM_ARCHIVE = 3,
  SNES_ROM_UNREADABLE = 4,
};

struct SnesRomIdentity {
  i32 status;
  const char *archive_kind;
  i32 catalog_index;
  char sha256[65];
  char sha1[41];
  char crc32[9];
};

i32 snes_rom_identity_check_file(const char *path, const SnesRomRevision *catalog, int count,
                                 const char *expected_sha256, const char *title, const char *hint,
                                 SnesRomIdentity *identity, char *message, size_t message_size);
i32 snes_rom_identity_check_image(const u8 *image, size_t size, const SnesRomRevision *catalog,
                                  int count, const char *expected_sha256, const char *title,
                                  const char *hint, SnesRomIdentity *identity, char *message,
                                  size_t message_size);
// "ZIP", "7-Zip", "RAR" or "gzip" when the bytes start as that archive does;
// null otherwise.
const char *snes_rom_archive_kind(const u8 *raw, size_t size);
int snes_rom_revision_find_sha256(const SnesRomRevision *catalog, int count, const char *sha256);
bool snes_rom_revision_matches(const SnesRomRevision *rev, const char *sha256, const char *sha1,
                               const char *crc32);
bool snes_rom_describe_header(const u8 *image, size_t size, char *out, size_t out_size);
// Short form ("header \"...\" v1.0, North America"), for the one-line verdicts.
bool snes_rom_describe_header_short(const u8 *image, size_t size, char *out, size_t out_size);
// The game's own name from its header (a copier header is skipped) and its
// region's name (null when the header names none); false without a header.
bool snes_rom_header_name(const u8 *image, size_t size, char *title, size_t title_size,
                          const char **region);
void appendf(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// The 16-bit sum a cartridge header's checksum holds: the largest power of
// two of the image, plus the rest repeated to fill as much again; 0 for no
// bytes.
u16 snes_rom_image_checksum(const u8 *image, size_t size);

// hex_lower and hex_decode (core/hex.h) come with this header.
