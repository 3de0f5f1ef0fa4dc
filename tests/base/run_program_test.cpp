// Running a helper program: its arguments reach it whole, its output comes
// back without the final line ends, its exit status is told, and a program
// that cannot start or is killed is told apart from one that exits.
#include "base/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(RunProgram, OutputStatusAndFailures) {
  static const struct {
    const char *what;
    std::vector<std::string> argv;
    bool ran;
    const char *output;
    int code;
  } kCases[] = {
      {"line ends cut, status told",
       {"sh", "-c", "printf 'a b \\n\\r\\n'; exit 3"},
       true,
       "a b ",
       3},
      // No shell reads the arguments: quotes, semicolons and $ reach the program.
      {"arguments whole",
       {"sh", "-c", "printf '%s|' \"$@\"", "_", "a;b $x", "'q'"},
       true,
       "a;b $x|'q'|",
       0},
      {"error stream discarded", {"sh", "-c", "echo complaint >&2; echo out"}, true, "out", 0},
      {"killed", {"sh", "-c", "echo partial; kill -9 $$"}, false, "partial", -1},
      {"not on PATH", {"twk-no-such-program"}, false, "", -1},
      {"nothing to run", {}, false, "", -1},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    std::string output = "stale";
    int code = 99;
    EXPECT_EQ(rtl_run_program(c.argv, &output, &code), c.ran);
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(code, c.code);
  }
}

}  // namespace
