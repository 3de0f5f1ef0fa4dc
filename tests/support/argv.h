// An argument vector for the parsers under test: argc and a null-terminated
// argv over owned strings, which the parser may reorder or shorten.
#pragma once

#include <string>
#include <vector>

struct Argv {
  std::vector<std::string> store;
  std::vector<char *> ptrs;
  int argc;
  explicit Argv(std::vector<std::string> args) : store(std::move(args)) {
    for (std::string &s : store) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
    argc = int(store.size());
  }
  // The arguments the parser left, in order.
  std::vector<std::string> rest() const {
    std::vector<std::string> out;
    for (int i = 0; i < argc; i++) out.push_back(ptrs[i]);
    return out;
  }
};
