#include "base/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/file_replace.h"

namespace {

// Why the file `path` (whose status is `st`, a link followed) never takes an
// output; null when it may. Nothing allocated: a signal handler asks too.
const char *refusal(const struct stat &st, const char *path) {
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  // A file without write permission is one its owner chose to keep as it is.
  if (!(st.st_mode & 0222) || access(path, W_OK) != 0) return "it is read-only";
  return nullptr;
}

}  // namespace

bool rtl_output_target(const char *path, std::string *target, std::string *why) {
  target->clear();
  why->clear();
  if (!path || !*path) {
    *why = "no file name";
    return false;
  }
  struct stat st;
  if (lstat(path, &st) != 0) {
    if (errno != ENOENT) {
      *why = strerror(errno);
      return false;
    }
    *target = path;  // a new file
    return true;
  }
  std::string resolved = path;
  if (S_ISLNK(st.st_mode)) {
    // Follow the link, so that the link stays and its file gets the bytes.
    char *real = realpath(path, nullptr);
    if (!real || stat(real, &st) != 0) {
      free(real);
      *why = "it is a symbolic link to a missing file";
      return false;
    }
    resolved = real;
    free(real);
  }
  if (const char *refused = refusal(st, resolved.c_str())) {
    *why = refused;
    return false;
  }
  *target = resolved;
  return true;
}

const char *rtl_output_refusal(const char *path) {
  struct stat st;
  const int was = errno;
  if (!path || !*path || stat(path, &st) != 0) {
    errno = was;
    return nullptr;
  }
  const char *refused = refusal(st, path);
  errno = !refused ? was : S_ISDIR(st.st_mode) ? EISDIR : EACCES;
  return refused;
}

bool rtl_dangling_link_destination(const char *path, std::string *destination) {
  destination->clear();
  if (!path || !*path) return false;
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode) || stat(path, &st) == 0 || errno != ENOENT)
    return false;
  // As many links as the system follows in one open.
  std::string at = path;
  for (int hop = 0; hop < 40; hop++) {
    if (lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      *destination = at;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) return false;
    std::string next(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = readlink(at.c_str(), next.data(), next.size());
    if (n <= 0 || size_t(n) >= next.size()) return false;
    next.resize(size_t(n));
    if (next[0] != '/') {
      const size_t slash = at.rfind('/');
      if (slash != std::string::npos) next = at.substr(0, slash + 1) + next;
    }
    at = next;
  }
  return false;
}

bool rtl_output_writable(const char *path, std::string *why) {
  std::string target;
  if (!rtl_output_target(path, &target, why)) return false;
  struct stat st;
  if (stat(target.c_str(), &st) == 0) return true;  // an existing writable file
  const char *slash = strrchr(target.c_str(), '/');
  const std::string dir =
      slash ? std::string(target.c_str(),
                          slash == target.c_str() ? 1 : size_t(slash - target.c_str()))
            : ".";
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *why = "its folder " + dir + " does not exist";
    return false;
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    *why = "its folder " + dir + " cannot be written (" + strerror(errno) + ")";
    return false;
  }
  return true;
}

bool rtl_write_output(const char *path, const void *data, size_t length, std::string *why) {
  std::string target;
  if (!rtl_output_target(path, &target, why)) return false;
  FILE *f = fopen(target.c_str(), "wb");
  if (!f) {
    *why = strerror(errno);
    return false;
  }
  int error = 0;
  if (length && fwrite(data, 1, length, f) != length) error = errno ? errno : EIO;
  if (!error && fflush(f) != 0) error = errno ? errno : EIO;
  if (fclose(f) != 0 && !error) error = errno ? errno : EIO;
  if (error) *why = strerror(error);
  return error == 0;
}

bool rtl_write_probe(const char *path, const void *data, size_t length, std::string *why) {
  why->clear();
  if (!path || !*path) {
    *why = "no file name";
    return false;
  }
  // A name of its own each time: what stands at any name (another user's
  // probe in a shared folder, a link, a pipe) is never touched.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  constexpr int kProbeAttempts = 64;
  std::string probe;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < kProbeAttempts; attempt++) {
    probe = rtl_replace_temp_name(path);
    fd = open(probe.c_str(), kFlags, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *why = strerror(errno);
    return false;
  }
  // Gone at once: a run stopped while it writes leaves nothing behind.
  unlink(probe.c_str());
  int error = 0;
  for (size_t done = 0; !error && done < length;) {
    const ssize_t n = write(fd, static_cast<const char *>(data) + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : EIO;
    done += n > 0 ? size_t(n) : 0;
  }
  if (close(fd) != 0 && !error) error = errno;
  if (error) *why = strerror(error);
  return error == 0;
}
