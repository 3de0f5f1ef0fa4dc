// Running a helper program: its arguments reach it whole, its output comes
// back without the final line ends, its exit status is told, and a program
// that cannot start or is killed is told apart from one that exits. A
// program run beside the caller is polled without blocking and can be ended.
#include "base/run_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <signal.h>

#include "tests/support/scratch_dir.h"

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

// The program waits for a file the test makes: until then every poll says it
// runs and returns at once; afterwards a waiting poll takes its answer.
TEST(RunProgram, BesideTheCallerItIsPolledUntilItEnds) {
  ScratchDir dir("run_program");
  const std::string go = dir.file("go");
  RtlProgram p;
  ASSERT_TRUE(rtl_program_start(
      {"sh", "-c", "echo started; while [ ! -e \"$1\" ]; do sleep 0.01; done; echo chosen; exit 0",
       "_", go},
      &p));
  int code = 99;
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(rtl_program_poll(&p, false, &code), RtlProgramState::running);
  EXPECT_EQ(code, -1);
  std::ofstream(go).put('x');
  EXPECT_EQ(rtl_program_poll(&p, true, &code), RtlProgramState::exited);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(p.output, "started\nchosen");
  EXPECT_EQ(p.pid, -1);
  EXPECT_EQ(p.fd, -1);
  // Once reaped, it is gone: polling again tells so.
  EXPECT_EQ(rtl_program_poll(&p, false, &code), RtlProgramState::failed);
}

TEST(RunProgram, ARunningProgramIsStoppedAndReaped) {
  RtlProgram p;
  ASSERT_TRUE(rtl_program_start({"sleep", "30"}, &p));
  const pid_t pid = p.pid;
  rtl_program_stop(&p);
  EXPECT_EQ(p.pid, -1);
  EXPECT_EQ(p.fd, -1);
  // Reaped: the child no longer exists, not even as a zombie.
  EXPECT_EQ(kill(pid, 0), -1);
  rtl_program_stop(&p);  // stopping nothing does nothing
}

}  // namespace
