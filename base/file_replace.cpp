#include "base/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "base/output_file.h"

namespace {

RtlWriteProgressHook s_progress_hook = nullptr;

constexpr size_t kChunk = 65536;
constexpr int kNameAttempts = 64;

bool fail(std::string *why, const std::string &text, int error) {
  if (why) *why = text;
  errno = error;
  return false;
}

// The system's error for a name that is not replaced: what opening it for
// writing gives (a folder "Is a directory", a link to nothing "No such file
// or directory").
int refusal_error(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? EISDIR : EACCES;
}

std::string system_reason(const char *what, const std::string &name, int error) {
  return std::string(what) + " " + name + ": " + strerror(error);
}

void random_letters(char *out, size_t n) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[16];
  if (getrandom(bytes, n, GRND_NONBLOCK) != ssize_t(n)) {
    // Without the kernel's generator a mix of time and process is enough: the
    // exclusive create refuses any name that is taken, and the caller retries.
    static unsigned s_counter = 0;
    unsigned x = unsigned(time(nullptr)) ^ (unsigned(getpid()) << 16) ^ (++s_counter * 2654435761u);
    for (size_t i = 0; i < n; i++) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      bytes[i] = (unsigned char)x;
    }
  }
  for (size_t i = 0; i < n; i++) out[i] = kLetters[bytes[i] % (sizeof kLetters - 1)];
}

constexpr size_t kTempLetters = 6;

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the file open at `fd` is still the one at `name`.
bool still_at(int fd, const char *name) {
  struct stat open_st, named_st;
  return fstat(fd, &open_st) == 0 && lstat(name, &named_st) == 0 && same_file(open_st, named_st);
}

// Creates the temporary file exclusively and locks it, so that a clean-up of
// leftovers (rtl_remove_stale_temps) leaves it alone; a file removed between
// its creation and the lock is given up and another name tried. The
// descriptor, or -1 with errno.
int create_temp(const std::string &target, std::string *tmp) {
  for (int attempt = 0; attempt < kNameAttempts; attempt++) {
    *tmp = rtl_replace_temp_name(target);
    int fd = open(tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return fd;
    if (fd < 0) continue;
    // Best effort: on a file system without locks the write goes on
    // unlocked, and the clean-up, unable to lock either, removes nothing.
    (void)flock(fd, LOCK_EX);
    if (still_at(fd, tmp->c_str())) return fd;
    close(fd);
  }
  errno = EEXIST;
  return -1;
}

// Holds the temporary file's lock (a second descriptor of the same open file)
// from its creation until the replacement is over, whatever the way out.
struct TempLock {
  int fd;
  ~TempLock() {
    if (fd >= 0) close(fd);
  }
};

// "<name>.tmp.<letters>", the shape rtl_replace_temp_name gives, for one of
// the published names; false for any other.
bool is_temp_name_of(const char *name, const char *const *published, size_t count) {
  const size_t n = strlen(name);
  if (n < 1 + 5 + kTempLetters || memcmp(name + n - kTempLetters - 5, ".tmp.", 5) != 0)
    return false;
  for (size_t i = n - kTempLetters; i < n; i++)
    if (!isalnum((unsigned char)name[i])) return false;
  const std::string target(name, n - kTempLetters - 5);
  for (size_t i = 0; i < count; i++)
    if (published[i] && fnmatch(published[i], target.c_str(), 0) == 0) return true;
  return false;
}

// Opens `sub` below `base` one folder at a time, following no link and never
// leaving upwards; -1 when any step fails.
int open_folder_below(const char *base, const char *sub) {
  int fd = open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string path = sub ? sub : "";
  for (size_t at = 0; fd >= 0 && at < path.size();) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(at, slash - at);
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    const int next =
        part == ".." ? -1
                     : openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  return fd;
}

// Removes one leftover when nobody holds it; true when removed.
bool remove_if_stale(int dir_fd, const char *name) {
  struct stat st;
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != geteuid())
    return false;
  const int fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat open_st;
  bool removed = false;
  if (fstat(fd, &open_st) == 0 && same_file(st, open_st) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // Locked: no writer has it. The name must still be this file.
    struct stat named_st;
    removed = fstatat(dir_fd, name, &named_st, AT_SYMLINK_NOFOLLOW) == 0 &&
              same_file(named_st, open_st) && unlinkat(dir_fd, name, 0) == 0;
  }
  close(fd);
  return removed;
}

std::string real_path(const std::string &path) {
  char *real = realpath(path.c_str(), nullptr);
  std::string out = real ? real : "";
  free(real);
  return out;
}

// The progress hook hears of `before` + the bytes written so far, out of
// `total` (the size when 0).
int write_all(int fd, const void *data, size_t size, u64 before = 0, u64 total = 0) {
  const char *p = (const char *)data;
  size_t done = 0;
  while (done < size) {
    size_t n = size - done < kChunk ? size - done : kChunk;
    ssize_t w = write(fd, p + done, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return w < 0 ? errno : EIO;
    done += size_t(w);
    if (s_progress_hook) s_progress_hook(before + done, total ? total : size);
  }
  return 0;
}

// What a replacement writes: bytes held in memory, or the regular file
// `from`, read a piece at a time so that no size of it is ever held whole.
struct Source {
  const void *data = nullptr;
  size_t size = 0;
  const char *from = nullptr;
};

// Copies the open file to fd a piece at a time; 0, or the errno of the
// failed write. A failed read sets *read_error. *written counts the bytes.
int write_stream(int fd, FILE *in, u64 size, u64 *written, int *read_error) {
  u8 piece[kChunk];
  *written = 0;
  for (size_t n; (n = fread(piece, 1, sizeof piece, in)) > 0; *written += n)
    if (const int error = write_all(fd, piece, n, *written, size)) return error;
  if (ferror(in)) *read_error = errno ? errno : EIO;
  return 0;
}

// Whether the rest of the open file holds exactly the source's bytes.
bool stream_matches(FILE *f, const Source &src) {
  FILE *other = src.from ? rtl_open_regular(src.from) : nullptr;
  if (src.from && !other) return false;
  const u8 *want = static_cast<const u8 *>(src.data);
  u8 piece[kChunk], theirs[kChunk];
  size_t at = 0, n;
  bool same = true;
  while (same && (n = fread(piece, 1, sizeof piece, f)) > 0) {
    if (other)
      same = fread(theirs, 1, n, other) == n && memcmp(piece, theirs, n) == 0;
    else
      same = n <= src.size - at && memcmp(piece, want + at, n) == 0;
    at += n;
  }
  same = same && !ferror(f);
  if (other) {
    same = same && fread(theirs, 1, 1, other) == 0 && !ferror(other);
    fclose(other);
  } else {
    same = same && at == src.size;
  }
  return same;
}

// The mode the new file gets: the old file's, or 0666 less the umask (also
// for a file that takes the name itself: a new file, as a create makes it).
mode_t published_mode(const std::string &target, bool at_name) {
  struct stat st;
  if (!at_name && stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Forces the directory entry of a renamed file to disk (best effort).
void sync_folder(const std::string &folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Whether the resolved path `at` is the resolved folder `root` or lies in it.
bool lies_within(const std::string &root, const std::string &at) {
  return at == root || (at.compare(0, root.size(), root) == 0 &&
                        (root == "/" || (at.size() > root.size() && at[root.size()] == '/')));
}

// One folder, which may exist already; something else at its name is refused.
bool make_folder(const std::string &path, std::string *why) {
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    const int error = errno;
    return fail(why, system_reason("cannot create the folder", path, error), error);
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail(why, path + " is not a folder", ENOTDIR);
  return true;
}

// The n-th numbered copy of `path`.
std::string numbered_copy_name(const char *path, int n) {
  return std::string(path) + "." + std::to_string(n) + ".bak";
}

}  // namespace

std::string rtl_folder_of(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool rtl_name_taken(const char *path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

const char *rtl_open_regular_failure(int error) {
  return error == EINVAL ? "not a regular file" : strerror(error);
}

namespace {

// Whether the regular file `path` (not a link: what a link leads to can
// change) holds exactly the source's bytes.
bool file_holds(const char *path, const Source &src) {
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  FILE *f = rtl_open_regular(path);
  if (!f) return false;
  const bool same = stream_matches(f, src);
  fclose(f);
  return same;
}

// *rename_failed, when given, is set when the replacement failed at its last
// step: the new file was written and the rename over the target refused.
bool replace_with(const char *path, const Source &src, std::string *why, unsigned flags,
                  RtlReplaceStep *step, bool *rename_failed = nullptr);

bool keep_numbered(const char *path, const Source &src, std::string *kept, std::string *why) {
  kept->clear();
  if (!path || !*path) return fail(why, "no file name", EINVAL);
  int free_number = 0;
  for (int n = 1; n <= RTL_NUMBERED_COPIES; n++) {
    const std::string name = numbered_copy_name(path, n);
    if (!rtl_name_taken(name.c_str())) {
      if (!free_number) free_number = n;
    } else if (file_holds(name.c_str(), src)) {
      *kept = name;
      return true;
    }
  }
  if (!free_number)
    return fail(why, "all " + std::to_string(RTL_NUMBERED_COPIES) + " numbered copies are taken",
                EEXIST);
  const std::string name = numbered_copy_name(path, free_number);
  if (!replace_with(name.c_str(), src, why, RTL_REPLACE_NEW_ONLY, nullptr)) return false;
  *kept = name;
  return true;
}

}  // namespace

bool rtl_file_holds_bytes(const char *path, const void *data, size_t size) {
  return file_holds(path, Source{data, size});
}

bool rtl_keep_numbered_copy(const char *path, const void *data, size_t size, std::string *kept,
                            std::string *why) {
  if (!data && size) {
    kept->clear();
    return fail(why, "no data", EINVAL);
  }
  return keep_numbered(path, Source{data, size}, kept, why);
}

bool rtl_keep_numbered_copy_of(const char *path, std::string *kept, std::string *why) {
  return keep_numbered(path, Source{nullptr, 0, path}, kept, why);
}

FILE *rtl_open_regular(const char *path) {
  if (!path || !*path) {
    errno = ENOENT;
    return nullptr;
  }
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  FILE *f = fdopen(fd, "rb");
  if (!f) close(fd);
  return f;
}

bool rtl_readable_or_missing(const char *path) {
  FILE *f = rtl_open_regular(path);
  if (!f) return errno == ENOENT;
  fclose(f);
  return true;
}

int rtl_open_regular_fd_for_writing(const char *path, const char *mode, mode_t create_mode) {
  if (!path || !*path) {
    errno = ENOENT;
    return -1;
  }
  const bool create = mode[0] == 'w';
  const int access_mode = strchr(mode, '+') ? O_RDWR : O_WRONLY;
  const int fd = open(
      path, access_mode | (create ? O_CREAT : 0) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, create_mode);
  if (fd < 0) {
    // What a pipe without a reader answers: not a regular file either.
    if (errno == ENXIO) errno = EINVAL;
    return -1;
  }
  struct stat st;
  int error = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  // Emptied only once it is known to be a regular file.
  if (!error && create && ftruncate(fd, 0) != 0) error = errno;
  if (!error) return fd;
  close(fd);
  errno = error;
  return -1;
}

FILE *rtl_open_regular_for_writing(const char *path, const char *mode) {
  const int fd = rtl_open_regular_fd_for_writing(path, mode);
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, mode);
  if (!f) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return f;
}

void rtl_set_write_progress_hook(RtlWriteProgressHook hook) {
  s_progress_hook = hook;
}

std::string rtl_replace_temp_name(const std::string &target) {
  const size_t slash = target.rfind('/');
  const size_t base_at = slash == std::string::npos ? 0 : slash + 1;
  std::string base = target.substr(base_at);
  // ".tmp." and six letters must fit in one name.
  constexpr size_t kSuffix = 11;
  if (base.size() + kSuffix > NAME_MAX) base.resize(NAME_MAX - kSuffix);
  char letters[7] = {};
  random_letters(letters, 6);
  return target.substr(0, base_at) + base + ".tmp." + letters;
}

namespace {

// Writes the source (the open file `in`, or the bytes held) into the new
// temporary file and closes it; false, with the temporary file removed and
// the reason, when a read or a write fails. *size counts the bytes.
bool fill_temp(int fd, FILE *in, const Source &src, const std::string &tmp, bool sync, u64 *size,
               std::string *why) {
  int error = 0, read_error = 0;
  *size = src.size;
  if (in) {
    struct stat st;
    error =
        write_stream(fd, in, fstat(fileno(in), &st) == 0 ? u64(st.st_size) : 0, size, &read_error);
  } else {
    error = write_all(fd, src.data, src.size);
  }
  if (!error && !read_error && sync && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && !error) error = errno;
  if (!error && !read_error) return true;
  unlink(tmp.c_str());
  if (read_error) return fail(why, system_reason("cannot read", src.from, read_error), read_error);
  return fail(why, system_reason("cannot write", tmp, error), error);
}

// Opens the file a copy reads (none for bytes in memory); false with the
// reason when it cannot be read.
bool open_source(const Source &src, FILE **in, std::string *why) {
  *in = nullptr;
  if (!src.from || (*in = rtl_open_regular(src.from))) return true;
  const int error = errno;
  return fail(why,
              std::string(src.from) + " cannot be read (" + rtl_open_regular_failure(error) + ")",
              error);
}

bool replace_with(const char *path, const Source &src, std::string *why, unsigned flags,
                  RtlReplaceStep *step, bool *rename_failed) {
  RtlReplaceStep unused;
  RtlReplaceStep &at = step ? *step : unused;
  at = RtlReplaceStep::kCreate;
  if (!path || !*path) return fail(why, "no file name", EINVAL);
  if (!src.from && !src.data && src.size) return fail(why, "no data", EINVAL);
  FILE *in;
  if (!open_source(src, &in, why)) return false;
  // Closed whatever the way out.
  const std::unique_ptr<FILE, int (*)(FILE *)> closed(in,
                                                      [](FILE *f) { return f ? fclose(f) : 0; });
  const bool new_only = flags & RTL_REPLACE_NEW_ONLY;
  std::string target;
  if (new_only) {
    if (rtl_name_taken(path)) {
      at = RtlReplaceStep::kPublish;
      return fail(why, "it already exists", EEXIST);
    }
    target = path;
  } else if (flags & RTL_REPLACE_AT_NAME) {
    target = path;
  } else {
    std::string reason;
    if (!rtl_output_target(path, &target, &reason)) {
      // Something at the name that is never replaced keeps the new file from
      // it; a path that cannot be looked at keeps the file from being made.
      if (rtl_name_taken(path)) at = RtlReplaceStep::kPublish;
      return fail(why, reason, refusal_error(path));
    }
  }
  const std::string folder = rtl_folder_of(target);
  std::string tmp;
  int error = 0;
  const int fd = create_temp(target, &tmp);
  if (fd < 0) {
    error = errno;
    return fail(why, system_reason("cannot create a temporary file in", folder, error), error);
  }
  at = RtlReplaceStep::kWrite;
  const TempLock lock{dup(fd)};
  fchmod(fd, published_mode(target, flags & RTL_REPLACE_AT_NAME));
  const bool sync = !(flags & RTL_REPLACE_NO_SYNC);
  u64 size = 0;
  if (!fill_temp(fd, in, src, tmp, sync, &size, why)) return false;
  at = RtlReplaceStep::kPublish;
  if (new_only) {
    // link() never replaces: a name taken meanwhile stays as it is.
    const bool linked = link(tmp.c_str(), target.c_str()) == 0;
    error = errno;
    unlink(tmp.c_str());
    if (!linked)
      return fail(
          why,
          error == EEXIST ? "it already exists" : system_reason("cannot create", target, error),
          error);
    if (sync) sync_folder(folder);
    at = RtlReplaceStep::kNone;
    return true;
  }
  // The backup is a second link to the previous file, so the target never
  // goes missing: the rename below replaces it in one step. Without hard
  // links the previous file is moved aside instead, and back on failure.
  const std::string bak = target + ".bak";
  bool moved_aside = false;
  if ((flags & RTL_REPLACE_KEEP_BACKUP) && rtl_name_taken(target.c_str())) {
    unlink(bak.c_str());
    if (link(target.c_str(), bak.c_str()) != 0) {
      if (rename(target.c_str(), bak.c_str()) != 0) {
        error = errno;
        at = RtlReplaceStep::kBackup;
        unlink(tmp.c_str());
        return fail(why, system_reason("cannot keep the previous file as", bak, error), error);
      }
      moved_aside = true;
    }
  }
  if (s_progress_hook) s_progress_hook(size, size);
  if (rename(tmp.c_str(), target.c_str()) != 0) {
    error = errno;
    if (rename_failed) *rename_failed = true;
    if (moved_aside) rename(bak.c_str(), target.c_str());
    unlink(tmp.c_str());
    return fail(why, system_reason("cannot publish", target, error), error);
  }
  if (sync) sync_folder(folder);
  at = RtlReplaceStep::kNone;
  return true;
}

// The file at `path` truncated where it stands and written with the source's
// bytes; only a regular file that exists takes them. A source that is the
// file itself already holds its bytes and is left as it is.
bool write_in_place(const char *path, const Source &src, bool sync, std::string *why,
                    RtlReplaceStep &at) {
  at = RtlReplaceStep::kCreate;
  FILE *in;
  if (!open_source(src, &in, why)) return false;
  const std::unique_ptr<FILE, int (*)(FILE *)> closed(in,
                                                      [](FILE *f) { return f ? fclose(f) : 0; });
  const int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return fail(why, system_reason("cannot write", path, error), error);
  }
  struct stat st, from_st = {};
  int error = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (!error && in && fstat(fileno(in), &from_st) == 0 && same_file(st, from_st)) {
    close(fd);
    at = RtlReplaceStep::kNone;
    return true;
  }
  if (!error) at = RtlReplaceStep::kWrite;
  int read_error = 0;
  if (!error && ftruncate(fd, 0) != 0) error = errno;
  if (!error && in) {
    u64 written = 0;
    error = write_stream(fd, in, u64(from_st.st_size), &written, &read_error);
  } else if (!error) {
    error = write_all(fd, src.data, src.size);
  }
  if (!error && !read_error && sync && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && !error) error = errno;
  if (read_error) return fail(why, system_reason("cannot read", src.from, read_error), read_error);
  if (error)
    return fail(why, std::string("cannot write ") + path + ": " + rtl_open_regular_failure(error),
                error);
  at = RtlReplaceStep::kNone;
  return true;
}

bool publish_with(const char *path, const Source &src, std::string *why, unsigned flags,
                  RtlReplaceStep *step) {
  RtlReplaceStep unused;
  RtlReplaceStep &at = step ? *step : unused;
  if (flags & RTL_REPLACE_AT_NAME) return replace_with(path, src, why, flags, &at);
  // A link to a missing file: the file is made where it points, as opening
  // the name for writing makes it.
  std::string pointed;
  const char *target = rtl_dangling_link_destination(path, &pointed) ? pointed.c_str() : path;
  bool rename_failed = false;
  if (replace_with(target, src, why, flags, &at, &rename_failed)) return true;
  const int error = errno;
  // Written in place only where a plain write would succeed and the
  // replacement could not: no temporary file in the folder, or no rename
  // over the file. A file that exists is never written over for a new file
  // only, nor where its backup is to be kept.
  struct stat st;
  const bool in_place = !(flags & (RTL_REPLACE_KEEP_BACKUP | RTL_REPLACE_NEW_ONLY)) &&
                        (at == RtlReplaceStep::kCreate || rename_failed) && target && *target &&
                        stat(target, &st) == 0 && S_ISREG(st.st_mode);
  if (in_place) return write_in_place(target, src, !(flags & RTL_REPLACE_NO_SYNC), why, at);
  errno = error;
  return false;
}

// A copy named no source file: the failure, as the create step's.
bool no_file_to_copy(const char *from, std::string *why, RtlReplaceStep *step) {
  if (from && *from) return false;
  if (step) *step = RtlReplaceStep::kCreate;
  fail(why, "no file to copy", EINVAL);
  return true;
}

}  // namespace

bool rtl_replace_file(const char *path, const void *data, size_t size, std::string *why,
                      unsigned flags, RtlReplaceStep *step) {
  return replace_with(path, Source{data, size}, why, flags, step);
}

bool rtl_replace_file_copying(const char *path, const char *from, std::string *why, unsigned flags,
                              RtlReplaceStep *step) {
  if (no_file_to_copy(from, why, step)) return false;
  return replace_with(path, Source{nullptr, 0, from}, why, flags, step);
}

bool rtl_publish_file(const char *path, const void *data, size_t size, std::string *why,
                      unsigned flags, RtlReplaceStep *step) {
  return publish_with(path, Source{data, size}, why, flags, step);
}

bool rtl_publish_file_copying(const char *path, const char *from, std::string *why, unsigned flags,
                              RtlReplaceStep *step) {
  if (no_file_to_copy(from, why, step)) return false;
  return publish_with(path, Source{nullptr, 0, from}, why, flags, step);
}

bool rtl_replace_file_within(const char *folder, const char *path, const void *data, size_t size,
                             std::string *why, unsigned flags, RtlReplaceStep *step) {
  RtlReplaceStep unused;
  RtlReplaceStep &failed = step ? *step : unused;
  failed = RtlReplaceStep::kCreate;
  if (!folder || !*folder) return fail(why, "no folder to keep the file in", EINVAL);
  if (!path || !*path) return fail(why, "no file name", EINVAL);
  // What stands at the name and is refused keeps the new file from it, as in
  // rtl_replace_file.
  const RtlReplaceStep refused =
      rtl_name_taken(path) ? RtlReplaceStep::kPublish : RtlReplaceStep::kCreate;
  std::string target = path, reason;
  if (!(flags & RTL_REPLACE_NEW_ONLY) && !rtl_output_target(path, &target, &reason)) {
    failed = refused;
    return fail(why, reason, refusal_error(path));
  }
  const std::string root = real_path(folder);
  const std::string at = real_path(rtl_folder_of(target));
  if (root.empty() || at.empty()) {
    const int error = errno;
    return fail(why, system_reason("cannot resolve the folder of", path, error), error);
  }
  if (!lies_within(root, at)) {
    failed = refused;
    return fail(why, std::string(path) + " leads outside " + folder + " (to " + at + ")", EACCES);
  }
  return rtl_replace_file(path, data, size, why, flags, step);
}

bool rtl_make_folders_for(const char *folder, const char *path, std::string *why) {
  if (!folder || !*folder) return fail(why, "no folder to keep the file in", EINVAL);
  if (!path || !*path) return fail(why, "no file name", EINVAL);
  std::string root = folder;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const std::string prefix = root == "/" ? root : root + "/";
  if (strncmp(path, prefix.c_str(), prefix.size()) != 0)
    return fail(why, std::string(path) + " is not inside " + folder, EACCES);
  // The names between the folder and the file's own; ".." would name a
  // folder elsewhere.
  std::vector<std::string> parts;
  const std::string rest = path + prefix.size();
  for (size_t from = 0; from <= rest.size();) {
    size_t slash = rest.find('/', from);
    if (slash == std::string::npos) slash = rest.size();
    const std::string part = rest.substr(from, slash - from);
    if (part == "..") return fail(why, std::string(path) + " climbs out of " + folder, EACCES);
    if (!part.empty() && part != ".") parts.push_back(part);
    from = slash + 1;
  }
  if (parts.empty()) return fail(why, std::string(path) + " names no file", EINVAL);
  parts.pop_back();
  std::string at = root;
  if (!make_folder(at, why)) return false;
  const std::string real_root = real_path(root);
  if (real_root.empty()) {
    const int error = errno;
    return fail(why, system_reason("cannot resolve", root, error), error);
  }
  for (const std::string &part : parts) {
    at += (at == "/" ? "" : "/") + part;
    if (!make_folder(at, why)) return false;
    const std::string real = real_path(at);
    if (!lies_within(real_root, real))
      return fail(why, at + " leads outside " + folder + " (to " + real + ")", EACCES);
  }
  return true;
}

int rtl_remove_stale_temps(const char *base, const char *sub, const char *const *published,
                           size_t count) {
  if (!base || !*base || !published || !count) return 0;
  const int fd = open_folder_below(base, sub);
  if (fd < 0) return 0;
  DIR *dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return 0;
  }
  int removed = 0;
  while (const struct dirent *e = readdir(dir))
    if (is_temp_name_of(e->d_name, published, count) && remove_if_stale(dirfd(dir), e->d_name))
      removed++;
  closedir(dir);
  return removed;
}
