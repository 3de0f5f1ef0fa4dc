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

namespace {

std::mutex s_mutex;
// Refused files by identity: the full name (the name as given when it
// cannot be resolved) and the file's inode, size and modification time. The
// readers took defaults in place of such a file's lines, so it is never
// written while it is the same file; one the player replaced or mended is
// judged afresh.
std::map<std::string, std::string> s_refused;

std::string identity(const char *path) {
  char full[PATH_MAX];
  std::string id = realpath(path, full) ? full : path;
  struct stat st;
  char stamp[128] = "";
  if (stat(path, &st) == 0)
    snprintf(stamp, sizeof stamp, "|%llu:%llu:%lld:%lld.%ld", (unsigned long long)st.st_dev,
             (unsigned long long)st.st_ino, (long long)st.st_size, (long long)st.st_mtim.tv_sec,
             st.st_mtim.tv_nsec);
  id.append(stamp);
  return id;
}

SettingsRead refuse(const char *path, const std::string &reason, std::string *why) {
  if (why) *why = reason;
  std::lock_guard<std::mutex> lock(s_mutex);
  s_refused[identity(path)] = reason;
  return SettingsRead::kRefused;
}

}  // namespace

SettingsRead settings_file_read(const char *path, std::string *text, std::string *why) {
  text->clear();
  if (!path || !*path) return refuse("", "no file name", why);
  FILE *f = rtl_open_regular(path);
  if (!f) {
    const int error = errno;
    struct stat st;
    if (lstat(path, &st) != 0 && errno == ENOENT) return SettingsRead::kMissing;
    return refuse(path, error == EINVAL ? "not a regular file" : strerror(error), why);
  }
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && (unsigned long long)st.st_size > kSettingsFileMaxBytes) {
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
  return SettingsRead::kRead;
}

bool settings_file_writable(const char *path, std::string *why) {
  if (!path || !*path) {
    if (why) *why = "no file name";
    return false;
  }
  std::string reason;
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    auto it = s_refused.find(identity(path));
    if (it != s_refused.end()) reason = it->second;
  }
  std::string text;
  if (reason.empty() && settings_file_read(path, &text, &reason) != SettingsRead::kRefused)
    return true;
  if (why) *why = "it could not be read (" + reason + "), so it is left unchanged";
  return false;
}

bool settings_file_write(const char *path, const std::string &text, std::string *why) {
  if (!settings_file_writable(path, why)) return false;
  return rtl_replace_file(path, text.data(), text.size(), why);
}

void settings_file_forget_refusals_for_test() {
  std::lock_guard<std::mutex> lock(s_mutex);
  s_refused.clear();
}
