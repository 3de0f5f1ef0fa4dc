// Scratch package roots for the mods runtime tests: a fresh folder per test,
// manifests written from text, and the fixture trees copied in.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/types.h"
#include "tests/support/capture_output.h"
#include "tests/support/scratch_dir.h"

namespace mods_test {

namespace fs = std::filesystem;

// The target every test catalog serves.
inline const std::string kGame = "twk-test";
inline const std::string kRomSha = std::string(64, 'a');

inline void write_file(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary);
  f << text;
}

inline std::string read_file_text(const fs::path &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline std::vector<u8> bytes_of(const std::string &s) {
  return std::vector<u8>(s.begin(), s.end());
}

// The header of a valid manifest for package id at version (one target,
// the test game) followed by the given sections.
inline std::string manifest(const std::string &id, const std::string &version,
                            const std::string &sections, const std::string &rom_sha = kRomSha) {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
         " package\"\nauthor = \"Test\"\n\n[[target]]\ngame_id = \"" + kGame +
         "\"\nrom_sha256 = \"" + rom_sha + "\"\n\n" + sections;
}

inline std::string feature(const std::string &id, bool default_enabled = false,
                           const std::string &extra = "") {
  return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + " feature\"\n" +
         (default_enabled ? "default_enabled = true\n" : "") + extra + "\n";
}

// Writes root/packages/id/version/manifest.toml.
inline fs::path install(const fs::path &root, const std::string &id, const std::string &version,
                        const std::string &text) {
  fs::path dir = root / "packages" / id / version;
  write_file(dir / "manifest.toml", text);
  return dir;
}

// The fixture trees beside the tests.
inline fs::path fixtures() {
  return fs::path(TWK_MODS_FIXTURES);
}

inline void copy_tree(const fs::path &from, const fs::path &to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

}  // namespace mods_test
