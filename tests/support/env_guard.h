// Sets (or, with a null value, removes) one environment variable for as long
// as the guard lives; the value it had before comes back when it goes, so a
// test binary's later cases see the environment it started with.
#pragma once

#include <cstdlib>
#include <string>

class EnvGuard {
 public:
  EnvGuard(const char *name, const char *value) : name_(name) {
    const char *old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvGuard() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  EnvGuard(const EnvGuard &) = delete;
  EnvGuard &operator=(const EnvGuard &) = delete;

 private:
  std::string name_, old_;
  bool had_ = false;
};
