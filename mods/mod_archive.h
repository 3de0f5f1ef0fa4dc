// Package archives: ".snesmod" files are ZIP archives with "manifest.toml" at
// their root. The installer reads them with a reader and an inflater of its
// own and never writes outside the catalog root; a package version packs
// into a deterministic stored ZIP whose SHA-256 is the package digest.
#pragma once

#include <string>
#include <vector>

#include "mods/mod_catalog.h"

namespace Korvane {

// The inflater's bit reader: bytes are loaded one at a time above the bits
// still held; the next bit is bit 0.
struct DeflateBits {
  const u8 *cursor;
  const u8 *end;
  u64 bits;
  u32 count;
};

// A canonical Huffman table: how many codes each length has, and the symbols
// ordered by length and, within one length, by value.
struct DeflateHuffman {
  u16 count[16];
  std::vector<u16> symbols;
};

// Builds a table from code lengths; incomplete sets are accepted, an empty or
// over-subscribed set or a length above 15 is not.
bool build_huffman(const std::vector<u8> &lengths, DeflateHuffman &table);
bool decode_symbol(DeflateBits &bits, const DeflateHuffman &table, u16 &symbol);
// One raw DEFLATE stream into exactly `expected` bytes; the expected length
// is a hard ceiling. Bytes after the final block are ignored.
bool inflate_deflate(const u8 *data, size_t size, size_t expected, std::vector<u8> &out);

// A name that may be extracted below a package folder: 1-512 bytes of UTF-8
// without NUL, not absolute, no drive prefix, and no empty, "." or ".."
// element once normalised ("/" and backslash both separate).
bool safe_archive_name(const std::string &name);
// The UTF-16 code units of a UTF-8 text (out may be null); false when the
// text is not valid UTF-8.
bool utf8_to_utf16(const std::string &text, std::u16string *out);
std::string hex32(const u8 *bytes);

struct ArchiveEntry {
  std::string name;  // backslashes turned into slashes; a trailing slash kept
  u16 method;
  u32 crc;
  u32 compressed_size;
  u32 uncompressed_size;
  u32 local_header_offset;
  bool directory;
};

// Reads the archive's directory and checks it (nothing is written); on
// failure the error holds the message.
bool read_archive_entries(const std::vector<u8> &archive, std::vector<ArchiveEntry> &entries,
                          std::string &error);
// Installs the archive as root/packages/<id>/<version>. With replace, an
// installed copy of that version is removed first; it is not restored when
// the new one then cannot be published.
bool install_archive(Runtime &rt, const fs::path &archive, std::string &id, std::string &version,
                     std::string &error, bool replace);

// The deterministic stored ZIP of a package folder, appended to out.
bool zip_store_tree(const fs::path &directory, std::vector<u8> &out, std::string *error);
// The SHA-256 of the version's archive, remembered per "id@version" for the
// catalog's lifetime (a failed attempt too).
bool package_digest(Runtime &rt, const std::string &id, const std::string &version,
                    std::string &digest);

// The cosmetic allowlist admits this package version.
bool cosmetic_allowed(Runtime &rt, const Package &package);

// The launcher table's install slot.
i32 provider_install(void *user, const char *archive_path);

}  // namespace Korvane
