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
#include "base/run_program.h"
#include "base/text.h"

namespace {

std::string s_exe_override;
bool s_exe_override_set;

// The executable's full path, whole however long it is; empty when it
// cannot be had.
std::string exe_path() {
  return s_exe_override_set ? s_exe_override : rtl_program_path();
}

// Executable directory including its final separator, or "./" when unknown.
std::string exe_dir() {
  const std::string exe = exe_path();
  const size_t sep = exe.find_last_of("/\\");
  if (sep == std::string::npos) return "./";
  return exe.substr(0, sep + 1);
}

bool no_exe_dir(const std::string &dir) {
  return dir == "./" || dir == "." || dir.rfind("./", 0) == 0 || dir.rfind(".\\", 0) == 0;
}

// A whole text into a caller's buffer; false, the buffer untouched, when it
// is empty or does not fit.
bool copy_whole(const std::string &text, char *out, size_t size) {
  if (text.empty() || text.size() >= size) return false;
  memcpy(out, text.c_str(), text.size() + 1);
  return true;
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

std::string korvane_abspath(const char *path) {
  if (!path || !*path) return std::string();
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) return std::string();
  return abs.lexically_normal().string();
}

bool korvane_abspath(const char *path, char *out, size_t size) {
  if (!out || size == 0) return false;
  return copy_whole(korvane_abspath(path), out, size);
}

bool korvane_exe_path(char *out, size_t size) {
  if (!out || size == 0) return false;
  return copy_whole(exe_path(), out, size);
}

bool korvane_exe_basename(char *out, size_t size) {
  if (!out || size == 0) return false;
  const std::string exe = exe_path();
  const size_t sep = exe.find_last_of("/\\");
  std::string name = sep == std::string::npos ? exe : exe.substr(sep + 1);
  const size_t n = name.size();
  if (n > 4 && strcasecmp(name.c_str() + n - 4, ".exe") == 0) name.resize(n - 4);
  return copy_whole(name, out, size);
}

std::string korvane_exe_dir_path(const char *name) {
  if (!name) return std::string();
  std::string dir = exe_dir();
  if (no_exe_dir(dir)) return std::string();
  return dir + name;
}

bool korvane_exe_dir_path(const char *name, char *out, size_t size) {
  if (!name || !out || size == 0) return false;
  return copy_whole(korvane_exe_dir_path(name), out, size);
}

bool korvane_anchor_to_exe_dir() {
  std::string dir = exe_dir();
  if (dir == "./") return false;
  const std::string probe = dir + ".korvane_write_probe";
  // Made under a fresh name: what stands at this one (another user's probe,
  // a link, a pipe) is never followed, waited on or removed.
  std::string why;
  if (!rtl_write_probe(probe.c_str(), nullptr, 0, &why)) {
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
