// One settings file of each kind the settings-file module refuses to read
// (base/settings_file.h): a folder at the name and a file over 1 MiB. Each
// holds the given lines, so a reader that took them anyway, or a writer that
// replaced them, would show.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

struct RefusedSettingsFile {
  const char *kind;
  std::string bytes;   // empty: a folder
  std::string reason;  // as the module gives it

  // Puts it at the path, in place of whatever is there.
  void place(const std::string &path) const {
    std::filesystem::remove_all(path);
    if (bytes.empty())
      std::filesystem::create_directory(path);
    else
      write_text(path, bytes);
  }
  // Whether the path holds it as placed.
  bool intact(const std::string &path) const {
    return bytes.empty() ? std::filesystem::is_directory(path) : read_text(path) == bytes;
  }
};

inline std::vector<RefusedSettingsFile> refused_settings_files(const std::string &lines) {
  const std::string big = lines + std::string(1 << 20, '#');
  return {
      {"folder", "", "not a regular file"},
      {"oversized", big, std::to_string(big.size()) + " bytes is too large for a settings file"},
  };
}
