// Finding the ROM when the launcher window is not used: the command line, then
// the path cached in "rom.cfg", then the open-file dialog until a file passes
// the identity check or the player cancels. Also the simpler image checks
// (CRC-32, one SHA-256, a list of SHA-256 values) offered to other hosts.
#pragma once

#include <cstddef>
#include <string>

#include "base/types.h"

struct SnesRomRevision;

struct RomIdentityRequest {
  const char *expected_sha256;  // null or empty: every file is accepted
  const SnesRomRevision *catalog;
  int catalog_count;
  const char *title;  // "This game" when empty
  const char *hint;
};

// The resolvers below do not write rom.cfg: the caller remembers the ROM once
// the machine started from it.
bool korvane_launcher_resolve_rom_identity(int argc, char **argv, char *out, size_t size,
                                           const RomIdentityRequest *request);
bool validate_identity(const char *path, bool accept_unverified, const RomIdentityRequest *request);
// The full name of "rom.cfg": beside the program, or in the working folder
// when the program's folder is unknown; the same file whatever the
// configuration folder (--config) is, whole however long its folder is.
std::string korvane_rom_cache_path();
bool korvane_rom_cache_read(char *out, size_t size);
bool korvane_rom_cache_write(const char *path);
// Removes rom.cfg (a remembered ROM that no longer starts).
void korvane_rom_cache_forget();
// Forgets the ROM when rom.cfg remembers this path, and says so, so that the
// next start asks for one instead of failing the same way.
void korvane_rom_cache_forget_refused(const char *path);
bool korvane_pick_rom_file(char *out, size_t size);
// Whether a ROM path fits whole in a buffer of `size` bytes; when it does
// not, its refusal is said on the error stream (the line a picker says of a
// path too long to keep): cut, it would name another file.
bool korvane_rom_path_fits(const char *path, size_t size);
// A regular file that opens for reading; when it is not, *why (when given)
// says so ("it does not exist", "it is a folder, not a file", ...).
bool korvane_rom_is_readable(const char *path, std::string *why = nullptr);

// Offered resolvers and image checks (the desktop host resolves by identity).
bool korvane_launcher_resolve_rom(int argc, char **argv, char *out, size_t size, u32 expected_crc);
bool korvane_launcher_resolve_rom_sha256(int argc, char **argv, char *out, size_t size,
                                         const u8 *expected_sha256);
bool korvane_launcher_resolve_rom_sha256_multi(int argc, char **argv, char *out, size_t size,
                                               const u8 (*accepted)[32], int count);
struct RomImage {
  u8 *buffer;
  const u8 *data;  // past a 512-byte copier header
  size_t size;
};
bool rom_image_load(const char *path, RomImage *image);
void rom_image_free(RomImage *image);
bool korvane_rom_verify_crc32(const char *path, u32 expected);
bool korvane_rom_verify_sha256(const char *path, const u8 *expected);
int korvane_rom_match_sha256(const char *path, const u8 (*list)[32], int count);

// Replaces the open-file dialog (tests); null restores it.
using RomPickerHook = bool (*)(char *out, size_t size);
void korvane_set_rom_picker(RomPickerHook hook);
