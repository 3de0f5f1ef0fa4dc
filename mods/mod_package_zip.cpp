// The deterministic package archive: a stored ZIP whose bytes depend only on
// the relative paths and contents of the package's files (fixed order, every
// time, date, flag and attribute field zero). Its SHA-256 is the package
// digest that peers of a shared-play session compare.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/bytes.h"
#include "base/crc32.h"
#include "base/sha256.h"
#include "mods/mod_archive.h"

namespace Korvane {

namespace {

constexpr u64 kArchiveLimit = 268435456;  // 256 MiB
constexpr size_t kMaxFiles = 4096;

struct PackedFile {
  fs::path path;
  std::vector<std::u16string> key;  // components as UTF-16 code units
};

// What the central directory has to repeat about a file once all the contents are written. offset
// is where the file's local header starts.
struct Written {
  std::string name;
  u32 crc, length, offset;
};

// Splits the path so that folders compare name by name. As plain text "a-b" sorts before "a/b",
// because '-' is below '/'; as components "a" is a prefix of "a-b", so "a/b" comes first. Changing
// this order changes the digest of packages.
std::vector<std::u16string> sort_key(const fs::path &relative) {
  std::vector<std::u16string> key;
  for (const fs::path &part : relative) {
    std::u16string units;
    if (!utf8_to_utf16(part.string(), &units))  // fails at its name later; any order
      for (unsigned char c : part.string()) units.push_back(char16_t(c));
    key.push_back(units);
  }
  return key;
}

bool fail(std::string *error, const std::string &message) {
  if (error) *error = message;
  return false;
}

}  // namespace

// Appends the archive to out and takes every offset from out's length, so out must be empty on
// entry, as it is in both callers here. On failure it may hold part of an archive.
bool zip_store_tree(const fs::path &directory, std::vector<u8> &out, std::string *error) {
  std::error_code ec;
  // Link targets are compared in resolved form, so the base must be resolved too; otherwise a link
  // above the package folder would make inner targets look foreign.
  const fs::path base = fs::weakly_canonical(directory, ec);
  std::vector<PackedFile> files;
  fs::recursive_directory_iterator it(directory, ec), end;
  if (!ec) {
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      const fs::path &p = it->path();
      std::error_code st_ec;
      const fs::file_status link = fs::symlink_status(p, st_ec);
      if (fs::is_symlink(link)) {
        if (!fs::is_regular_file(fs::status(p, st_ec))) continue;  // not a file: not packed
        // A link is packed only when its target lies inside the package:
        // otherwise packing would hand a peer any file of this machine.
        const fs::path target = fs::canonical(p, st_ec);
        // With base /m/pkg, a target /m/other/x becomes ../other/x, and its first component ".."
        // shows that it lies outside.
        const fs::path inside = st_ec ? fs::path() : target.lexically_relative(base);
        if (st_ec || inside.empty() || *inside.begin() == "..")
          return fail(error, "package file links outside the package: " +
                                 fs::path(p).lexically_relative(directory).generic_string());
      } else if (!fs::is_regular_file(link)) {
        continue;
      }
      files.push_back({p, sort_key(p.lexically_relative(directory))});
    }
    if (ec) return fail(error, "cannot walk the package: " + ec.message());
  }
  if (files.empty()) return fail(error, "package directory is empty");
  // Directory iteration has no fixed order, so without this sort the same files could give
  // different bytes on two machines.
  std::sort(files.begin(), files.end(),
            [](const PackedFile &a, const PackedFile &b) { return a.key < b.key; });
  if (files.size() > kMaxFiles) return fail(error, "package has too many files");

  std::vector<Written> written;
  std::vector<u8> contents;
  for (const PackedFile &f : files) {
    const fs::path relative = f.path.lexically_relative(directory);
    if (relative.empty()) return fail(error, "cannot relativize " + f.path.string());
    const std::string name = relative.generic_string();
    if (!safe_archive_name(name)) return fail(error, "unsafe path in package: " + name);
    if (!read_file(f.path, contents, error)) return false;
    // Tested before the file is appended. out already holds the earlier headers and contents, so
    // they count as well, and the limit keeps the 32-bit lengths and offsets from overflowing.
    if (out.size() + contents.size() > kArchiveLimit)
      return fail(error, "package exceeds the archive size limit");
    const u32 crc = crc32_compute(contents.data(), contents.size());
    const u32 length = u32(contents.size());
    // The offset is taken before the local header is appended, so it points at that header.
    written.push_back({name, crc, length, u32(out.size())});
    append_le32(&out, 0x04034B50);
    append_le16(&out, 20);  // version needed to extract
    append_le16(&out, 0);   // flags
    append_le16(&out, 0);   // stored
    append_le16(&out, 0);   // time
    append_le16(&out, 0);   // date
    append_le32(&out, crc);
    // The compressed and the uncompressed size, which are equal because the contents are stored as
    // they are.
    append_le32(&out, length);
    append_le32(&out, length);
    append_le16(&out, u16(name.size()));
    append_le16(&out, 0);  // extra field
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), contents.begin(), contents.end());
  }
  const u32 directory_offset = u32(out.size());
  for (const Written &w : written) {
    append_le32(&out, 0x02014B50);
    append_le16(&out, 20);  // made by
    append_le16(&out, 20);  // needed to extract
    append_le16(&out, 0);   // flags
    append_le16(&out, 0);   // stored
    append_le16(&out, 0);   // time
    append_le16(&out, 0);   // date
    append_le32(&out, w.crc);
    append_le32(&out, w.length);
    append_le32(&out, w.length);
    append_le16(&out, u16(w.name.size()));
    append_le16(&out, 0);  // extra field
    append_le16(&out, 0);  // comment
    append_le16(&out, 0);  // disk number start
    append_le16(&out, 0);  // internal attributes
    append_le32(&out, 0);  // external attributes
    append_le32(&out, w.offset);
    out.insert(out.end(), w.name.begin(), w.name.end());
  }
  // Must be computed before the end record is appended, or that record would be counted in the
  // directory's size.
  const u32 directory_size = u32(out.size()) - directory_offset;
  append_le32(&out, 0x06054B50);
  append_le16(&out, 0);
  append_le16(&out, 0);
  // Entries on this disk, then entries in total. The limit of 4096 files keeps both within 16
  // bits.
  append_le16(&out, u16(written.size()));
  append_le16(&out, u16(written.size()));
  append_le32(&out, directory_size);
  append_le32(&out, directory_offset);
  append_le16(&out, 0);
  return true;
}

// Looks up or computes the digest of one installed version. In the memo an empty string stands for
// a failed attempt, so a remembered failure returns false without packing the files again.
bool package_digest(Runtime &rt, const std::string &id, const std::string &version,
                    std::string &digest) {
  const std::string key = id + "@" + version;
  auto memo = rt.digest_memo.find(key);
  if (memo != rt.digest_memo.end()) {
    digest = memo->second;
    return !digest.empty();
  }
  rt.digest_memo[key] = "";  // a failed attempt stays failed for this catalog
  auto pkg = rt.packages.find(id);
  if (pkg == rt.packages.end()) return false;
  auto v = pkg->second.find(version);
  if (v == pkg->second.end()) return false;
  std::vector<u8> archive;
  if (!zip_store_tree(v->second.directory, archive, nullptr)) return false;
  u8 sum[32];
  sha256_compute(archive.data(), archive.size(), sum);
  digest = hex32(sum);
  rt.digest_memo[key] = digest;
  return true;
}

}  // namespace Korvane

using namespace Korvane;

// Writes the digest as text and returns 1, or returns 0 with an empty string in the buffer. A null
// or empty version means the selected one. With no buffer the result only tells whether a digest
// can be had.
i32 snes_mod_runtime_package_digest_c(const char *package_id, const char *version, char *buffer,
                                      u32 size) {
  if (buffer && size) buffer[0] = 0;
  return mod_boundary("snes_mod_runtime_package_digest_c", 0, [&]() -> i32 {
    Runtime &rt = state();
    if (!package_id || !rt.initialized) return 0;
    std::string v = version ? version : "";
    if (v.empty()) {
      const Package *pkg = selected_package(rt, package_id);
      if (!pkg) return 0;
      v = pkg->version;
    }
    std::string digest;
    if (!package_digest(rt, package_id, v, digest)) return 0;
    if (!buffer || !size) return 1;
    // The text is 64 hexadecimal digits, so the buffer needs 65 bytes with the terminator; a
    // smaller one gets nothing rather than a cut digest.
    if (size < digest.size() + 1) return 0;
    memcpy(buffer, digest.c_str(), digest.size() + 1);
    return 1;
  });
}

// Packs one installed version into memory for the caller, who then owns *blob and releases it with
// free. On failure *blob stays null and *length stays 0. Here the version must be given; no
// selected version is filled in.
i32 snes_mod_runtime_export_package_c(const char *package_id, const char *version, u8 **blob,
                                      u32 *length, char *digest, u32 digest_size, char *error,
                                      u32 error_size) {
  if (blob) *blob = nullptr;
  if (length) *length = 0;
  if (digest && digest_size) digest[0] = 0;
  if (error && error_size) error[0] = 0;
  return mod_boundary("snes_mod_runtime_export_package_c", 0, [&]() -> i32 {
    auto fail = [&](const std::string &message) {
      write_text(error, error_size, message);
      return 0;
    };
    if (!package_id || !version || !blob || !length) return fail("bad arguments");
    Runtime &rt = state();
    if (!rt.initialized) return fail("mod runtime is not initialized");
    auto pkg = rt.packages.find(package_id);
    if (pkg == rt.packages.end()) return fail(std::string("not installed: ") + package_id);
    auto v = pkg->second.find(version);
    if (v == pkg->second.end())
      return fail(std::string(package_id) + " is not installed at version " + version);
    std::vector<u8> archive;
    std::string message;
    if (!zip_store_tree(v->second.directory, archive, &message))
      return fail(message.empty() ? "could not pack the package" : message);
    u8 sum[32];
    // The same bytes and hash as in package_digest, but computed afresh, so the digest describes
    // exactly the archive handed out.
    sha256_compute(archive.data(), archive.size(), sum);
    if (digest) {
      if (digest_size < 65) return fail("digest buffer too small");
      memcpy(digest, hex32(sum).c_str(), 65);
    }
    // malloc(0) may return null, which would be taken for lack of memory, so at least one byte is
    // requested.
    u8 *copy = (u8 *)malloc(archive.empty() ? 1 : archive.size());
    if (!copy) return fail("out of memory packing the package");
    memcpy(copy, archive.data(), archive.size());
    *blob = copy;
    *length = u32(archive.size());
    return 1;
  });
}
