// Environment variables set for one scope: every variable the guard touches
// gets back its old value (or its absence) when the guard goes, in reverse
// order, so a test that fails half-way leaves the process as it found it.
// Header-only and free of GoogleTest, so fuzz targets and forked children may
// use it too.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class EnvGuard {
 public:
  EnvGuard() = default;
  // Sets one variable; a null value removes it.
  EnvGuard(const char *name, const char *value) { set(name, value); }
  // Sets each NAME to its VALUE, in order.
  explicit EnvGuard(std::initializer_list<std::pair<const char *, const char *>> vars) {
    for (const auto &[name, value] : vars) set(name, value);
  }
  ~EnvGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }
  EnvGuard(const EnvGuard &) = delete;
  EnvGuard &operator=(const EnvGuard &) = delete;

  // Sets NAME to VALUE (a null value removes it) until the guard goes.
  void set(const char *name, const char *value) {
    remember(name);
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  void set(const char *name, const std::string &value) { set(name, value.c_str()); }
  void unset(const char *name) { set(name, nullptr); }

 private:
  void remember(const char *name) {
    for (const auto &s : saved_)
      if (s.first == name) return;
    const char *old = getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
