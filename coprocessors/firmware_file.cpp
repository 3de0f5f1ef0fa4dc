#include "coprocessors/firmware_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

std::string coproc_executable_folder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  path[n] = 0;
  char *slash = strrchr(path, '/');
  if (!slash) return std::string();
  slash[1] = 0;
  return std::string(path);
}

FILE *coproc_open_regular_file(const char *path) {
  if (!path || !*path) return nullptr;
  FILE *f = fopen(path, "rb");
  if (!f) return nullptr;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    fclose(f);
    return nullptr;
  }
  return f;
}

std::string coproc_hint_folder(const char *hint) {
  const std::string h(hint ? hint : "");
  const size_t cut = h.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : h.substr(0, cut + 1);
}
