// What a piece of code prints, word for word and each on its stream: the
// whole standard output and the whole error stream of each case, held to
// regular expressions.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/capture_output.h"

struct StreamLinesCase {
  const char *what;
  std::function<void()> run;
  std::string out, err;  // the whole streams, as regular expressions
  // A line printed once per process is caught in a process of its own.
  bool own_process = false;
};

// Runs each case and checks both streams; a mismatch is printed with what
// was printed.
inline void expect_stream_lines(const std::vector<StreamLinesCase> &cases) {
  // The process of its own runs the test again from its start.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const StreamLinesCase &c : cases) {
    const auto matches = [&] {
      std::string err;
      const std::string out = capture_stdout([&] { err = capture_stderr(c.run); });
      const bool ok =
          std::regex_match(out, std::regex(c.out)) && std::regex_match(err, std::regex(c.err));
      if (!ok) fprintf(stderr, "%s: out '%s' err '%s'\n", c.what, out.c_str(), err.c_str());
      return ok;
    };
    if (c.own_process)
      EXPECT_EXIT(std::_Exit(matches() ? 0 : 1), ::testing::ExitedWithCode(0), "") << c.what;
    else
      EXPECT_TRUE(matches()) << c.what;
  }
}
