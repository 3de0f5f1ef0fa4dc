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

ReadResult read_file_bounded(const fs::path &path, std::vector<u8> &out, u64 limit) {
  out.clear();
  // O_NONBLOCK: a pipe named like a package file must not stall the scan.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ReadResult::kCannotOpen;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return ReadResult::kCannotOpen;
  }
  if (u64(st.st_size) > limit) {
    close(fd);
    return ReadResult::kTooLarge;
  }
  out.resize(size_t(st.st_size));
  size_t done = 0;
  ReadResult result = ReadResult::kOk;
  for (;;) {
    if (done == out.size()) {
      // One byte more than the file had at the start: it grew meanwhile.
      u8 extra;
      ssize_t n = read(fd, &extra, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) result = done + 1 > limit ? ReadResult::kTooLarge : ReadResult::kCannotRead;
      if (n < 0) result = ReadResult::kCannotRead;
      break;
    }
    ssize_t n = read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result = ReadResult::kCannotRead;
      break;
    }
    done += size_t(n);
  }
  close(fd);
  if (result != ReadResult::kOk) out.clear();
  return result;
}

bool read_file(const fs::path &path, std::vector<u8> &out, std::string *error) {
  switch (read_file_bounded(path, out, kReadLimit)) {
    case ReadResult::kOk:
      return true;
    case ReadResult::kCannotOpen:
      if (error) *error = "cannot open " + path.string();
      return false;
    case ReadResult::kTooLarge:
      if (error) *error = "archive is too large";
      return false;
    case ReadResult::kCannotRead:
      break;
  }
  if (error) *error = "cannot read " + path.string();
  return false;
}

bool sha256_file(const fs::path &path, std::string &out, std::string *error) {
  std::vector<u8> bytes;
  if (!read_file(path, bytes, error)) return false;
  size_t skip = bytes.size() % 32768 == 512 ? 512 : 0;
  u8 digest[32];
  sha256_compute(bytes.data() + skip, bytes.size() - skip, digest);
  char hex[65];
  hex_lower(digest, 32, hex);
  out = hex;
  return true;
}

}  // namespace Korvane
