// Installing ".snesmod" archives. The archive is read whole, its directory
// checked before anything is written, its entries extracted into a staging
// folder inside the catalog root and published as packages/<id>/<version> by
// one rename. No name can leave the staging folder: names are checked, every
// entry becomes a plain file or folder (an entry a Unix tool marked as a link
// holds the link's text), and files are created without following links. A
// name given twice is written twice; the later entry's file stays.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/bytes.h"
#include "base/hex.h"
#include "base/text.h"
#include "base/crc32.h"
#include "base/sha256.h"
#include "mods/mod_archive.h"

namespace Korvane {

namespace {

constexpr u64 kExpandedLimit = 268435456;  // 256 MiB
constexpr u32 kMaxEntries = 4096;

// A name unique in the catalog root, from the clock in nanoseconds.
fs::path unique_path(const fs::path &root, const std::string &prefix, const std::string &suffix) {
  u64 n = u64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count());
  std::error_code ec;
  for (;; n++) {
    fs::path p = root / (prefix + std::to_string(n) + suffix);
    if (!fs::exists(fs::symlink_status(p, ec))) return p;
  }
}

enum WriteResult { kWritten, kOpenFailed, kWriteFailed };

// Creates or truncates a file, never following a link at its place.
WriteResult write_new_file(const fs::path &path, const u8 *data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return kOpenFailed;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  bool ok = done == size;
  ok = close(fd) == 0 && ok;
  return ok ? kWritten : kWriteFailed;
}

bool extract(const std::vector<u8> &archive, const std::vector<ArchiveEntry> &entries,
             const fs::path &staging, std::string &error) {
  const u8 *data = archive.data();
  const size_t size = archive.size();
  std::vector<u8> inflated;
  for (const ArchiveEntry &e : entries) {
    const fs::path target = staging / e.name;
    std::error_code ec;
    if (e.directory) {
      fs::create_directories(target, ec);
      if (ec) {
        error = "cannot create archive directory: " + ec.message();
        return false;
      }
      continue;
    }
    const size_t at = e.local_header_offset;
    if (at > size || size - at < 30 || get_le32(data + at) != 0x04034B50) {
      error = "ZIP local entry is invalid";
      return false;
    }
    const u64 start = u64(at) + 30 + get_le16(data + at + 26) + get_le16(data + at + 28);
    if (start > size || size - start < e.compressed_size) {
      error = "ZIP entry payload is invalid";
      return false;
    }
    const u8 *bytes = data + start;
    if (e.method == 8) {
      if (!inflate_deflate(bytes, e.compressed_size, e.uncompressed_size, inflated)) {
        error = "cannot inflate ZIP entry: " + e.name;
        return false;
      }
      bytes = inflated.data();
    } else if (e.compressed_size != e.uncompressed_size) {
      error = "stored ZIP entry has inconsistent size";
      return false;
    }
    if (crc32_compute(bytes, e.uncompressed_size) != e.crc) {
      error = "ZIP entry checksum failed: " + e.name;
      return false;
    }
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      error = "cannot create archive parent directory: " + ec.message();
      return false;
    }
    if (write_new_file(target, bytes, e.uncompressed_size) != kWritten) {
      error = "cannot extract archive entry: " + e.name;
      return false;
    }
  }
  return true;
}

// A text that is not UTF-8 cannot be made a path at all: that is no refusal
// of its own but a failure of the whole install, as turning it into a path
// would throw.
void require_utf8(const std::string &text) {
  if (!utf8_to_utf16(text, nullptr))
    throw fs::filesystem_error("cannot convert character sequence",
                               std::make_error_code(std::errc::illegal_byte_sequence));
}

bool single_component(const std::string &text) {
  require_utf8(text);
  return !text.empty() && text != "." && text != ".." &&
         text.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace

bool safe_archive_name(const std::string &name) {
  if (name.empty() || name.size() > 512) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && isalpha((unsigned char)name[0]) && name[1] == ':') return false;
  if (name.find('\0') != std::string::npos) return false;
  require_utf8(name);
  // Both separators split elements; after lexical normalisation ("."
  // dropped, ".." cancels the element before it, repeated separators
  // collapse) a name that climbs above its start keeps "..", one that
  // normalises to nothing is ".", and one that ends in a separator, or in an
  // element normalisation removed, keeps an empty last element.
  std::string slashed = name;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  for (const fs::path &element : fs::path(slashed).lexically_normal()) {
    const std::string text = element.string();
    if (text.empty() || text == "." || text == "..") return false;
  }
  return true;
}

bool utf8_to_utf16(const std::string &text, std::u16string *out) {
  if (out) out->clear();
  const u8 *p = reinterpret_cast<const u8 *>(text.data());
  for (size_t i = 0; i < text.size();) {
    const size_t len = utf8_sequence_length(p + i, text.size() - i);
    if (len == 0) return false;
    if (out) {
      // The lead byte's payload bits (all 7, then 5, 4 and 3), then six a byte.
      u32 cp = p[i] & (len == 1 ? 0x7F : 0x7F >> len);
      for (size_t k = 1; k < len; k++) cp = cp << 6 | (p[i + k] & 0x3F);
      if (cp >= 0x10000) {
        out->push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
        out->push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        out->push_back(char16_t(cp));
      }
    }
    i += len;
  }
  return true;
}

std::string hex32(const u8 *bytes) {
  char hex[65];
  hex_lower(bytes, 32, hex);
  return hex;
}

bool read_archive_entries(const std::vector<u8> &archive, std::vector<ArchiveEntry> &entries,
                          std::string &error) {
  entries.clear();
  const u8 *data = archive.data();
  const size_t size = archive.size();
  if (size < 22) {
    error = "not a ZIP archive";
    return false;
  }
  size_t eocd = size;
  const size_t lowest = size > 65557 ? size - 65557 : 0;
  for (size_t at = size - 22;; at--) {
    if (get_le32(data + at) == 0x06054B50) {
      eocd = at;
      break;
    }
    if (at == lowest) break;
  }
  if (eocd == size) {
    error = "ZIP end record is missing";
    return false;
  }
  const u32 count = get_le16(data + eocd + 10);
  const u32 dir_size = get_le32(data + eocd + 12);
  const u32 dir_offset = get_le32(data + eocd + 16);
  if (count > kMaxEntries || u64(dir_offset) + dir_size > size) {
    error = "ZIP central directory is invalid";
    return false;
  }
  u64 total = 0;
  size_t at = dir_offset;
  for (u32 i = 0; i < count; i++) {
    if (at > size || size - at < 46 || get_le32(data + at) != 0x02014B50) {
      error = "ZIP entry record is invalid";
      return false;
    }
    const u8 *r = data + at;
    if (get_le16(r + 8) & 1) {
      error = "encrypted ZIP entries are not supported";
      return false;
    }
    const u16 method = get_le16(r + 10);
    if (method != 0 && method != 8) {
      error = "ZIP compression method is not supported";
      return false;
    }
    const u64 next = u64(at) + 46 + get_le16(r + 28) + get_le16(r + 30) + get_le16(r + 32);
    if (next > size) {
      error = "ZIP entry name is truncated";
      return false;
    }
    std::string name((const char *)r + 46, get_le16(r + 28));
    for (char &c : name)
      if (c == '\\') c = '/';
    const bool directory = !name.empty() && name.back() == '/';
    const std::string checked = directory ? name.substr(0, name.size() - 1) : name;
    if (!safe_archive_name(checked)) {
      error = "unsafe ZIP path: " + name;
      return false;
    }
    total += get_le32(r + 24);
    if (total > kExpandedLimit) {
      error = "expanded archive exceeds the size limit";
      return false;
    }
    entries.push_back({name, method, get_le32(r + 16), get_le32(r + 20), get_le32(r + 24),
                       get_le32(r + 42), directory});
    at = size_t(next);
  }
  for (const ArchiveEntry &e : entries)
    if (e.name == "manifest.toml" && !e.directory) return true;
  error = "archive has no root manifest.toml";
  return false;
}

bool install_archive(Runtime &rt, const fs::path &archive, std::string &out_id,
                     std::string &out_version, std::string &error, bool replace) {
  if (archive.extension() != ".snesmod") {
    error = "SNES mod archives must use the .snesmod extension";
    return false;
  }
  std::vector<u8> bytes;
  if (!read_file(archive, bytes, &error)) return false;
  std::vector<ArchiveEntry> entries;
  if (!read_archive_entries(bytes, entries, error)) return false;

  std::error_code ec;
  fs::create_directories(rt.root, ec);
  const fs::path staging = unique_path(rt.root, ".staging-", "");
  fs::create_directory(staging, ec);
  if (ec) {
    error = "cannot create staging directory: " + ec.message();
    return false;
  }
  // Whatever ends the install, an exception included, the staging folder
  // goes (once published it is no longer there).
  struct Staging {
    const fs::path &path;
    ~Staging() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } staged{staging};
  auto fail = [&](const std::string &message) {
    error = message;
    return false;
  };
  std::string message;
  if (!extract(bytes, entries, staging, message)) return fail(message);
  Package pkg;
  if (!read_manifest(staging / "manifest.toml", pkg, &message)) return fail(message);
  // The id passed the identifier rule; the version names one folder.
  if (!single_component(pkg.version)) return fail("unsafe package version: " + pkg.version);

  const fs::path parent = rt.root / "packages" / pkg.id;
  const fs::path destination = parent / pkg.version;
  // A destination that cannot even be looked at (a name too long for the
  // system, say) fails the install through the entry's exception report.
  if (fs::exists(fs::symlink_status(destination))) {
    if (!replace) return fail(pkg.id + " " + pkg.version + " is already installed");
    fs::remove_all(destination, ec);
    if (ec) return fail("cannot replace the installed package: " + ec.message());
  }
  fs::create_directories(parent, ec);
  if (!ec) fs::rename(staging, destination, ec);
  if (ec) return fail("cannot publish installed package: " + ec.message());
  out_id = pkg.id;
  out_version = pkg.version;
  return true;
}

i32 provider_install(void *, const char *archive_path) {
  if (!archive_path) return 0;
  return mod_boundary("provider_install", 0, [&]() -> i32 {
    Runtime &rt = state();
    std::string id, version, error;
    if (!install_archive(rt, fs::path(archive_path), id, version, error, false) ||
        !scan(rt, error)) {
      rt.last_error = error;
      return 0;
    }
    rt.selections[id].version = version;
    refresh_validation();
    rt.last_error.clear();
    return 1;
  });
}

}  // namespace Korvane

using namespace Korvane;

i32 snes_mod_runtime_install_blob_c(const u8 *data, u32 length, const char *expected_sha256,
                                    char *id, u32 id_size, char *version, u32 version_size,
                                    char *error, u32 error_size) {
  if (id && id_size) id[0] = 0;
  if (version && version_size) version[0] = 0;
  if (error && error_size) error[0] = 0;
  return mod_boundary("snes_mod_runtime_install_blob_c", 0, [&]() -> i32 {
    auto fail = [&](const std::string &message) {
      write_text(error, error_size, message);
      return 0;
    };
    if (!data || length == 0) return fail("nothing was received");
    if (!expected_sha256 || !*expected_sha256)
      return fail("refusing to install without a digest to check against");
    Runtime &rt = state();
    if (!rt.initialized) return fail("mod runtime is not initialized");
    u8 digest[32];
    sha256_compute(data, length, digest);
    std::string expected = expected_sha256;
    for (char &c : expected) c = char(tolower((unsigned char)c));
    if (hex32(digest) != expected)
      return fail(
          "the package that arrived is not the one the host sent (digest mismatch); nothing was "
          "installed");
    std::error_code ec;
    fs::create_directories(rt.root, ec);
    const fs::path incoming = unique_path(rt.root, ".incoming-", ".snesmod");
    const WriteResult written = write_new_file(incoming, data, length);
    if (written != kWritten) {
      if (written == kWriteFailed) fs::remove(incoming, ec);
      return fail("cannot write the incoming package");
    }
    // The incoming file goes whatever the outcome, an exception included.
    struct RemovedAtEnd {
      fs::path path;
      ~RemovedAtEnd() {
        std::error_code ignored;
        fs::remove(path, ignored);
      }
    } removed{incoming};
    std::string installed_id, installed_version, message;
    const bool installed =
        install_archive(rt, incoming, installed_id, installed_version, message, true);
    fs::remove(incoming, ec);
    if (!installed) return fail(message.empty() ? "the package could not be installed" : message);
    if (!scan(rt, message))
      return fail(message.empty() ? "installed, but the mod catalog could not be re-read"
                                  : message);
    rt.selections[installed_id].version = installed_version;
    refresh_validation();
    write_text(id, id_size, installed_id);
    write_text(version, version_size, installed_version);
    return 1;
  });
}
