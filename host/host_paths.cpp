#include "host/host_paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <strings.h>
#include <unistd.h>

#include "base/output_file.h"
#include "base/text.h"

namespace {

constexpr size_t kPathMax = 1024;
std::string s_exe_override;
bool s_exe_override_set;

// Executable directory including its final separator, or "./" when unknown.
std::string exe_dir() {
  char exe[kPathMax];
  if (!korvane_exe_path(exe, sizeof exe)) return "./";
  const char *slash = strrchr(exe, '/');
  const char *bslash = strrchr(exe, '\\');
  if (!slash || (bslash && bslash > slash)) slash = bslash;
  if (!slash) return "./";
  return std::string(exe, size_t(slash - exe + 1));
}

bool no_exe_dir(const std::string &dir) {
  return dir == "./" || dir == "." || dir.rfind("./", 0) == 0 || dir.rfind(".\\", 0) == 0;
}

}  // namespace

std::string korvane_working_folder() {
  char *cwd = getcwd(nullptr, 0);
  if (!cwd) return std::string();
  std::string folder = cwd;
  free(cwd);
  return folder;
}

void korvane_set_exe_path_for_test(const char *path) {
  s_exe_override_set = path != nullptr;
  s_exe_override = path ? path : "";
}

bool korvane_abspath(const char *path, char *out, size_t size) {
  if (!path || !*path || !out || size == 0) return false;
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) return false;
  std::string text = abs.lexically_normal().string();
  if (text.size() >= size || text.size() >= kPathMax) return false;
  memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

bool korvane_exe_path(char *out, size_t size) {
  if (!out || size == 0) return false;
  char buf[kPathMax];
  size_t n;
  if (s_exe_override_set) {
    n = s_exe_override.size();
    if (n >= sizeof buf) return false;
    memcpy(buf, s_exe_override.c_str(), n);
  } else {
    ssize_t r = readlink("/proc/self/exe", buf, sizeof buf);
    if (r <= 0 || size_t(r) >= sizeof buf) return false;
    n = size_t(r);
  }
  if (n == 0 || n >= size) return false;
  memcpy(out, buf, n);
  out[n] = 0;
  return true;
}

bool korvane_exe_basename(char *out, size_t size) {
  char exe[kPathMax];
  if (!out || size == 0 || !korvane_exe_path(exe, sizeof exe)) return false;
  const char *name = exe;
  for (const char *p = exe; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  size_t n = strlen(name);
  if (n == 0) return false;
  if (n > 4 && strcasecmp(name + n - 4, ".exe") == 0) n -= 4;
  if (n >= size) return false;
  memcpy(out, name, n);
  out[n] = 0;
  return true;
}

bool korvane_exe_dir_path(const char *name, char *out, size_t size) {
  if (!name || !out || size == 0) return false;
  std::string dir = exe_dir();
  if (no_exe_dir(dir)) return false;
  int n = snprintf(out, size, "%s%s", dir.c_str(), name);
  return n >= 0 && size_t(n) < size;
}

bool korvane_anchor_to_exe_dir() {
  std::string dir = exe_dir();
  if (dir == "./") return false;
  char probe[kPathMax];
  int n = snprintf(probe, sizeof probe, "%s.korvane_write_probe", dir.c_str());
  if (n < 0 || size_t(n) >= sizeof probe) return false;
  // Made under a fresh name: what stands at this one (another user's probe,
  // a link, a pipe) is never followed, waited on or removed.
  std::string why;
  if (!rtl_write_probe(probe, nullptr, 0, &why)) {
    fprintf(stderr,
            "[Launcher] Executable directory '%s' is not writable; config and saves stay in the "
            "current directory.\n",
            terminal_escaped(dir).c_str());
    return false;
  }
  if (chdir(dir.c_str()) != 0) {
    fprintf(stderr, "[Launcher] Could not change directory to '%s'.\n",
            terminal_escaped(dir).c_str());
    return false;
  }
  fprintf(stderr, "[Launcher] Config/saves anchored to '%s'.\n", terminal_escaped(dir).c_str());
  return true;
}
