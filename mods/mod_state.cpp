// The catalog record, the error boundary of the exported entry points and the
// identifier rule. These sit below the machine with the plugin hooks, since
// the machine calls the hooks and the hooks report through the boundary.
#include "mods/mod_catalog.h"

#include <cstdio>
#include <cstring>

#include "base/text.h"
namespace Korvane {

Runtime &state() {
  static Runtime s_runtime;
  return s_runtime;
}

void mod_boundary_exception(const char *name, const char *message) {
  // The message may carry a file's name or a package's text.
  fprintf(stderr, "mods: %s failed: %s\n", name, terminal_escaped(message ? message : "").c_str());
  state().last_error = std::string("Mods are unavailable: ") + message;
}

bool valid_id(const std::string &text) {
  if (text.empty() || text.size() > 96) return false;
  if (text.front() == '.' || text.back() == '.') return false;
  for (unsigned char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool stays_in_folder(const std::string &name) {
  return name != "." && name != ".." &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

void write_text(char *buffer, u64 capacity, const std::string &text) {
  if (!buffer || capacity == 0) return;
  size_t n = text.size() < capacity - 1 ? text.size() : size_t(capacity - 1);
  memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

}  // namespace Korvane
