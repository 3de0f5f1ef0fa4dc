/*
 * Supplies the launcher with bounded string handling, strict number and path parsing, and file
 * reading. Store files go through the settings_file functions, which tell a missing file from a
 * refused one, while other files are read whole through rtl_open_regular. An edit should call
 * lm_read_for_edit first and go on to lm_write_store only if that succeeds. The only state kept
 * between calls is the sidecar directory override.
 */
#include "launcher/launcher_util.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "base/file_replace.h"
#include "base/run_program.h"
#include "base/settings_file.h"

// Cuts to n - 1 characters and terminates: with n = 4, "abcdef" becomes "abc". memmove allows text
// to overlap out.
void safe_copy(char *out, size_t n, const char *text) {
  if (!out || n == 0) return;
  if (!text) text = "";
  size_t len = strnlen(text, n - 1);
  memmove(out, text, len);
  out[len] = 0;
}

// Appends at the terminator already in buf, so buf must hold a string before the first call. A
// full buffer is left unchanged.
int lm_appendf(char *buf, size_t size, const char *fmt, ...) {
  if (!buf || size == 0) return 0;
  size_t len = strnlen(buf, size);
  if (len + 1 >= size) return int(len);
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf + len, size - len, fmt, ap);
  va_end(ap);
  return n;
}

// Both strings must end together, so "abc" does not equal "abcd". Null equals nothing, not even
// another null.
bool lps_streq_ci(const char *a, const char *b) {
  if (!a || !b) return false;
  for (; *a && *b; a++, b++)
    if (tolower((unsigned char)*a) != tolower((unsigned char)*b)) return false;
  return *a == *b;
}

// Text after the number is allowed: "12px" gives 12. *out is 0 unless kValue is returned.
LeadingInt lm_leading_int(const char *text, int *out) {
  *out = 0;
  char *after = nullptr;
  errno = 0;
  const long v = strtol(text, &after, 10);
  if (after == text) return LeadingInt::kNone;
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return LeadingInt::kPastRange;
  *out = int(v);
  return LeadingInt::kValue;
}

// Accepts both kinds of slash; a path that ends in one gives an empty name.
const char *lm_basename(const char *path) {
  if (!path) return "";
  const char *name = path;
  for (const char *p = path; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

// Only the last extension goes: "Game.v1.SFC" gives "game.v1". A name whose only dot comes first
// is kept whole, and the result is cut at 127 characters.
int lm_path_stem(const char *path, char out[128]) {
  out[0] = 0;
  const char *name = lm_basename(path);
  const char *dot = strrchr(name, '.');
  size_t n = (dot && dot != name) ? size_t(dot - name) : strlen(name);
  if (n > 127) n = 127;
  for (size_t i = 0; i < n; i++) out[i] = char(tolower((unsigned char)name[i]));
  out[n] = 0;
  return int(n);
}

bool lm_read_store_text(const char *path, bool *missing, std::string *text) {
  const SettingsRead result = settings_file_read(path, text);
  *missing = result == SettingsRead::kMissing;
  return result == SettingsRead::kRead;
}

std::string lm_read_rest(FILE *f) {
  std::string text;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
  return text;
}

// On failure *ini keeps its old content, and *missing says whether the file was simply absent.
bool lm_read_store_ini(const char *path, bool *missing, IniText *ini, const IniRules &rules) {
  std::string text;
  if (!lm_read_store_text(path, missing, &text)) return false;
  *ini = ini_text_parse(text, rules);
  return true;
}

// On success the caller owns *data and must release it with free. A max_size of 0 sets no limit of
// its own.
bool lm_read_whole_file(const char *path, u8 **data, size_t *size, size_t max_size) {
  if (!path || !data || !size) return false;
  *data = nullptr;
  *size = 0;
  FILE *f = rtl_open_regular(path);
  if (!f) return false;
  bool ok = fseek(f, 0, SEEK_END) == 0;
  long end = ok ? ftell(f) : -1;
  // Sizes are checked before anything that size is allocated.
  if (end < 0 || end > INT_MAX || (max_size && size_t(end) > max_size) ||
      fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return false;
  }
  // An empty file still gets one byte, so success comes with a non-null pointer.
  u8 *buf = (u8 *)malloc(end > 0 ? size_t(end) : 1);
  if (!buf) {
    fclose(f);
    return false;
  }
  if (end > 0 && fread(buf, 1, size_t(end), f) != size_t(end)) {
    free(buf);
    fclose(f);
    return false;
  }
  fclose(f);
  *data = buf;
  *size = size_t(end);
  return true;
}

bool lm_file_readable(const char *path) {
  FILE *f = rtl_open_regular(path);
  if (!f) return false;
  fclose(f);
  return true;
}

// The closing slash is kept so that a file name can be appended directly; without any slash the
// result is empty.
std::string lm_exe_dir() {
  std::string dir = rtl_program_path();
  const size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return std::string();
  dir.resize(slash + 1);
  return dir;
}

namespace {
// A function's own static, so that a test can set it during static
// initialisation, before this file's globals would have been constructed.
std::string &sidecar_dir_for_test() {
  static std::string dir;
  return dir;
}
}  // namespace

// Ends in a slash for an override too, matching lm_exe_dir.
std::string lm_sidecar_dir() {
  const std::string &dir = sidecar_dir_for_test();
  return dir.empty() ? lm_exe_dir() : dir + "/";
}

void lm_set_sidecar_dir_for_test(const char *dir) {
  std::string &kept = sidecar_dir_for_test();
  kept = dir ? dir : "";
  while (kept.size() > 1 && kept.back() == '/') kept.pop_back();
}

// A missing file does not fail the read test, so a first save can start from empty text.
bool lm_read_for_edit(const char *path, std::string *out) {
  out->clear();
  // A file the store's load refused is not written from the defaults it
  // took in its place, even once it reads again.
  return settings_file_writable(path) && settings_file_read(path, out) != SettingsRead::kRefused;
}

bool lm_write_store(const char *path, const std::string &text) {
  return settings_file_write(path, text);
}

bool lm_read_text(const char *path, std::string *out) {
  u8 *data = nullptr;
  size_t size = 0;
  if (!lm_read_whole_file(path, &data, &size)) return false;
  out->assign((const char *)data, size);
  free(data);
  return true;
}
