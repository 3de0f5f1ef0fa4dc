#include "host/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/output_file.h"

bool host_replace_file(const char *path, const void *data, size_t size) {
  if (!path || !*path) return false;
  // Only a regular file is replaced, and only one its owner may write: a
  // read-only settings file stays as it is; a link keeps pointing at its file.
  std::string target, why;
  if (!rtl_output_target(path, &target, &why)) {
    fprintf(stderr, "Not writing %s: %s\n", path, why.c_str());
    errno = EACCES;
    return false;
  }
  path = target.c_str();
  std::string tmp = std::string(path) + ".tmp.XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  // Keep the target's permissions; a new file gets the usual 0666 less umask.
  struct stat st;
  mode_t mode;
  if (stat(path, &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  const char *p = (const char *)data;
  size_t left = size;
  bool ok = true;
  while (ok && left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0)
      ok = false;
    else {
      p += n;
      left -= size_t(n);
    }
  }
  ok = ok && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  ok = ok && rename(tmp.c_str(), path) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}
