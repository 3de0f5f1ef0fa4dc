#include "coprocessors/firmware_file.h"

#include <sys/stat.h>

#include "base/file_replace.h"

FILE *coproc_open_regular_file(const char *path) {
  // Looked at before it is opened: a pipe's writer is never woken by a probe.
  struct stat st;
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return rtl_open_regular(path);
}

std::string coproc_hint_folder(const char *hint) {
  const std::string h(hint ? hint : "");
  const size_t cut = h.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : h.substr(0, cut + 1);
}
