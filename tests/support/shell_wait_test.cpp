// The end-to-end scripts' waits: one on a program that has ended gives up at
// once (what it did not write never comes), one on a program that still runs
// waits for what it writes.
#include "tests/support/shell_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/support/scratch_dir.h"

namespace {

TEST(ShellWait, AWaitOnAProgramGivesUpWhenItEnds) {
  ScratchCwd dir("shell_wait");
  const struct {
    const char *what;
    std::string program;  // started in the background
    bool comes;           // writes the line, then the file, and runs on
  } kCases[] = {
      {"ended quietly", "true", false},
      {"ended failing", "exit 3", false},
      {"writes after a while and runs on",
       "sleep 1; echo ready > log.txt; touch flag; exec sleep 60", true},
  };
  for (const auto &c : kCases) {
    for (const bool line : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (line ? ", a line" : ", a file"));
      std::filesystem::remove("log.txt");
      std::filesystem::remove("flag");
      const std::string wait = line ? shell_wait_for_line("log.txt", "ready", 1, "$!")
                                    : shell_wait_for_file("flag", "$!");
      const std::string came = line ? "grep -q ready log.txt 2>/dev/null" : "[ -e flag ]";
      write_text("run.sh", "(" + c.program + ") &\n" + wait + came +
                               " && echo seen > seen.txt || echo none > seen.txt\n"
                               "kill $! 2>/dev/null; true\n");
      const auto start = std::chrono::steady_clock::now();
      ASSERT_EQ(std::system("sh run.sh"), 0);
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_EQ(read_text("seen.txt"), c.comes ? "seen\n" : "none\n");
      // Two minutes when the wait did not see the program end.
      EXPECT_LT(took, std::chrono::seconds(30));
      if (c.comes) {
        EXPECT_GE(took, std::chrono::milliseconds(900));
      }
    }
  }
}

}  // namespace
