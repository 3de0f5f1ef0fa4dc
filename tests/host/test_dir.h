// A scratch directory for one test: created empty, made the working directory
// for the test's life, removed afterwards.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/twk_host_test_XXXXXX";
    path_ = mkdtemp(tmpl);
    // The old directory is read before the move, because the destructor needs it to step back out
    // of path_ before deleting it.
    old_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    std::filesystem::current_path(old_);
    std::error_code ec;
    // Gives the owner full rights again, so a test that made the directory read-only does not
    // block the removal. Only the top directory is changed, and both calls report into ec instead
    // of throwing out of a destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string old_;
};

inline void write_text(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

inline std::string read_text(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline bool file_exists(const std::string &path) {
  return std::filesystem::exists(path);
}

// Runs fn while the error stream goes to a file; returns what was written.
template <typename Fn>
std::string capture_stderr(Fn fn) {
  // Text still buffered from before the call must reach the old target, or it would turn up in the
  // captured result.
  fflush(stderr);
  char tmpl[] = "/tmp/twk_stderr_XXXXXX";
  int fd = mkstemp(tmpl);
  int saved = dup(2);
  dup2(fd, 2);
  fn();
  // Flushed again while descriptor 2 still points at the file; after the second dup2 the rest
  // would go to the real stream.
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(fd);
  std::string text = read_text(tmpl);
  unlink(tmpl);
  return text;
}

template <typename Fn>
std::string capture_stdout(Fn fn) {
  fflush(stdout);
  char tmpl[] = "/tmp/twk_stdout_XXXXXX";
  // mkstemp writes the chosen name over the X's, so tmpl is the real path for the read and the
  // unlink below.
  int fd = mkstemp(tmpl);
  int saved = dup(1);
  dup2(fd, 1);
  fn();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(fd);
  std::string text = read_text(tmpl);
  unlink(tmpl);
  return text;
}
