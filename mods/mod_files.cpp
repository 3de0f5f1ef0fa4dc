// Whole-file reads and the ROM digest of the catalog's resource checks and
// archives.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/hex.h"
#include "base/sha256.h"
#include "mods/mod_catalog.h"

namespace Korvane {

namespace {

constexpr u64 kReadLimit = 268435456;  // 256 MiB

}  // namespace

// Returns false on any failure, with a message if error is not null. A file that cannot be opened
// or measured leaves out as it was; a read that stops early leaves it partly filled.
bool read_file(const fs::path &path, std::vector<u8> &out, std::string *error) {
  auto fail = [&](const std::string &message) {
    if (error) *error = message;
    return false;
  };
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("cannot open " + path.string());
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return fail("cannot open " + path.string());
  }
  off_t size = lseek(fd, 0, SEEK_END);
  if (size < 0 || u64(size) > kReadLimit || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return fail("archive is too large");
  }
  out.resize(size_t(size));
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = read(fd, out.data() + done, out.size() - done);
    // A read interrupted by a signal is tried again. A return of zero means the file ended early,
    // and the size check below then fails.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fd);
  if (done != out.size()) return fail("cannot read " + path.string());
  return true;
}

bool sha256_file(const fs::path &path, std::string &out, std::string *error) {
  std::vector<u8> bytes;
  if (!read_file(path, bytes, error)) return false;
  // 33280 bytes leave a remainder of 512, so the digest covers only the last 32768; a dump with
  // such a header matches one without it.
  size_t skip = bytes.size() % 32768 == 512 ? 512 : 0;
  u8 digest[32];
  sha256_compute(bytes.data() + skip, bytes.size() - skip, digest);
  char hex[65];
  hex_lower(digest, 32, hex);
  out = hex;
  return true;
}

}  // namespace Korvane
