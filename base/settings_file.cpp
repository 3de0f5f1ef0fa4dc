#include "base/settings_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include <sys/stat.h>

#include "base/file_replace.h"
#include "base/text.h"

namespace {

// The last verdict on each file, by full name (the name as given when it
// cannot be resolved), with the stamp of the file it was made on: device,
// inode, size and modification time. The readers took defaults in place of
// a refused file's lines, so it is never written while it is the same file;
// one the player replaced or mended gets a new stamp and is judged afresh.
// A file that read well is not read again before each write while its stamp
// holds.
struct Verdict {
  std::string stamp;
  std::string refusal;  // empty: the file read whole
};

std::mutex s_mutex;
std::map<std::string, Verdict> s_verdicts;
unsigned s_opens;

std::string stamp_of(const struct stat &st) {
  char stamp[128];
  snprintf(stamp, sizeof stamp, "%llu:%llu:%lld:%lld.%ld", (unsigned long long)st.st_dev,
           (unsigned long long)st.st_ino, (long long)st.st_size, (long long)st.st_mtim.tv_sec,
           st.st_mtim.tv_nsec);
  return stamp;
}

// Empty when there is nothing to stat.
std::string stamp_of(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 ? stamp_of(st) : std::string();
}

// A file's full name, links and dots resolved, so that one file is known
// however its name is spelled; the name as given when it cannot be resolved.
std::string full_name(const char *path) {
  char full[PATH_MAX];
  return realpath(path, full) ? full : path;
}

void remember(const char *path, const std::string &stamp, const std::string &refusal) {
  std::string name = full_name(path);
  std::lock_guard<std::mutex> lock(s_mutex);
  s_verdicts[std::move(name)] = Verdict{stamp, refusal};
}

SettingsRead refuse(const char *path, const std::string &reason, std::string *why) {
  if (why) *why = reason;
  remember(path, stamp_of(path), reason);
  return SettingsRead::kRefused;
}

}  // namespace

SettingsRead settings_file_read(const char *path, std::string *text, std::string *why) {
  text->clear();
  if (!path || !*path) return refuse("", "no file name", why);
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_opens++;
  }
  FILE *f = rtl_open_regular(path);
  if (!f) {
    const int error = errno;
    // Nothing at the name, or a link to a file that is not there yet: a
    // writer creates the file (where the link points).
    if (error == ENOENT) return SettingsRead::kMissing;
    return refuse(path, rtl_open_regular_failure(error), why);
  }
  // The stamp of the file as opened: one changed while being read no longer
  // matches it, and is read again before a write.
  struct stat st;
  const bool stated = fstat(fileno(f), &st) == 0;
  if (stated && (unsigned long long)st.st_size > kSettingsFileMaxBytes) {
    fclose(f);
    return refuse(path, std::to_string(st.st_size) + " bytes is too large for a settings file",
                  why);
  }
  char chunk[16384];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
    text->append(chunk, n);
    if (text->size() > kSettingsFileMaxBytes) break;  // grew while being read
  }
  const bool failed = ferror(f) != 0;
  const int error = errno;
  fclose(f);
  if (failed) {
    text->clear();
    return refuse(path, strerror(error), why);
  }
  if (text->size() > kSettingsFileMaxBytes) {
    text->clear();
    return refuse(path, "it is too large for a settings file", why);
  }
  if (stated) remember(path, stamp_of(st), "");
  return SettingsRead::kRead;
}

bool settings_file_writable(const char *path, std::string *why) {
  if (!path || !*path) {
    if (why) *why = "no file name";
    return false;
  }
  const std::string name = full_name(path), stamp = stamp_of(path);
  std::string reason;
  bool judged = false;
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    auto it = s_verdicts.find(name);
    if (it != s_verdicts.end() && it->second.stamp == stamp) {
      judged = true;
      reason = it->second.refusal;
    }
  }
  if (judged) {
    if (reason.empty()) return true;
  } else {
    std::string text;
    if (settings_file_read(path, &text, &reason) != SettingsRead::kRefused) return true;
  }
  if (why) *why = "it could not be read (" + reason + "), so it is left unchanged";
  return false;
}

bool settings_file_publish(const char *path, const void *data, size_t size, std::string *why,
                           unsigned flags) {
  return rtl_publish_file(path, data, size, why, flags);
}

bool settings_file_write(const char *path, const std::string &text, std::string *why) {
  if (!settings_file_writable(path, why)) return false;
  if (!settings_file_publish(path, text.data(), text.size(), why)) return false;
  // What was just written is this program's own text: the next write needs
  // no read to trust it.
  if (text.size() <= kSettingsFileMaxBytes) remember(path, stamp_of(path), "");
  return true;
}

bool settings_file_write_line(const char *path, std::string_view value, std::string *why) {
  if (text_breaks_line(value)) {
    if (why) *why = kSettingsLineHoldsBreak;
    return false;
  }
  return settings_file_write(path, std::string(value) + "\n", why);
}

void settings_file_forget_refusals_for_test() {
  std::lock_guard<std::mutex> lock(s_mutex);
  s_verdicts.clear();
  s_opens = 0;
}

unsigned settings_file_opens_for_test() {
  std::lock_guard<std::mutex> lock(s_mutex);
  return s_opens;
}
