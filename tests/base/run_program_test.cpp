// Running a helper program: its arguments reach it whole, its output comes
// back without the final line ends, its exit status is told, and a program
// that cannot start or is killed is told apart from one that exits. A
// program run beside the caller is polled without blocking and can be ended,
// even one that ignores SIGTERM; its answer is taken when it ends (not when
// its pipe closes) and never grows past one path. A file dialog's answer is
// read from how it ended, and a stop signal closes a dialog (or a child of
// the caller's) with what it started on its way to the caller.
#include "base/run_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/picked_path.h"
#include "tests/support/capture_output.h"
#include "tests/support/scratch_dir.h"

namespace {

TEST(RunProgram, OutputStatusAndFailures) {
  static const struct {
    const char *what;
    std::vector<std::string> argv;
    RtlProgramState state;
    const char *output;
    int code;
  } kCases[] = {
      {"the last line feed cut, status told",
       {"sh", "-c", "printf 'a b \\n\\r\\n'; exit 3"},
       RtlProgramState::exited,
       "a b \n\r",
       3},
      // No shell reads the arguments: quotes, semicolons and $ reach the program.
      {"arguments whole",
       {"sh", "-c", "printf '%s|' \"$@\"", "_", "a;b $x", "'q'"},
       RtlProgramState::exited,
       "a;b $x|'q'|",
       0},
      {"error stream discarded",
       {"sh", "-c", "echo complaint >&2; echo out"},
       RtlProgramState::exited,
       "out",
       0},
      {"killed", {"sh", "-c", "echo partial; kill -9 $$"}, RtlProgramState::failed, "partial", -1},
      {"not on PATH", {"twk-no-such-program"}, RtlProgramState::failed, "", -1},
      {"nothing to run", {}, RtlProgramState::failed, "", -1},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    std::string output = "stale";
    int code = 99;
    EXPECT_EQ(rtl_run_program(c.argv, &output, &code), c.state);
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(code, c.code);
  }
}

// The program waits for a file the test makes: until then every poll says it
// runs and returns at once; afterwards a waiting poll takes its answer.
// The program ignores SIGXFSZ (a write over a file-size limit then fails
// instead of killing it); a program it starts gets the default back, as an
// ignored signal would otherwise stay ignored across exec.
TEST(RunProgram, TheProgramStartsWithTheFileSizeSignalAtItsDefault) {
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &before), 0);
  std::string mask;
  int code = -1;
  const RtlProgramState state = rtl_run_program(
      {"sh", "-c", "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status"}, &mask, &code);
  sigaction(SIGXFSZ, &before, nullptr);
  ASSERT_EQ(state, RtlProgramState::exited);
  ASSERT_EQ(mask.size(), 16u) << mask;
  const unsigned long long ignored = std::stoull(mask, nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << mask;
}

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

// Polls the program beside the test until its output holds `text` (false
// when it ends or two minutes pass first).
bool wait_for_output(RtlProgram *p, const std::string &text) {
  int code = 0;
  for (int i = 0; i < 120000 && p->output.find(text) == std::string::npos; i++) {
    if (rtl_program_poll(p, false, &code) != RtlProgramState::running) return false;
    poll(nullptr, 0, 1);
  }
  return p->output.find(text) != std::string::npos;
}

// A dialog that ignores SIGTERM is killed after the grace instead of holding
// the caller in its wait, and is reaped: nothing of it is left behind.
TEST(RunProgram, AProgramThatIgnoresTheStopSignalIsKilled) {
  RtlProgram p;
  ASSERT_TRUE(rtl_program_start({"sh", "-c", "trap '' TERM; echo ready; exec sleep 60"}, &p));
  ASSERT_TRUE(wait_for_output(&p, "ready"));
  const pid_t pid = p.pid;
  const auto start = std::chrono::steady_clock::now();
  rtl_program_stop(&p);
  // The grace is half a second; the program would sleep for a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(p.pid, -1);
  EXPECT_EQ(p.fd, -1);
  errno = 0;
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

volatile sig_atomic_t s_terms;
void count_term(int) {
  s_terms = s_terms + 1;
}

// count_term handles `signo` while a guard lives; the handler before it is
// back when it ends.
class CountingHandler {
 public:
  explicit CountingHandler(int signo) : signo_(signo) {
    struct sigaction counting = {};
    counting.sa_handler = count_term;
    sigemptyset(&counting.sa_mask);
    sigaction(signo, &counting, &before_);
  }
  ~CountingHandler() { sigaction(signo_, &before_, nullptr); }
  CountingHandler(const CountingHandler &) = delete;
  CountingHandler &operator=(const CountingHandler &) = delete;
  // Whether count_term still handles the signal.
  bool in_place() const {
    struct sigaction now = {};
    sigaction(signo_, nullptr, &now);
    return now.sa_handler == count_term;
  }

 private:
  int signo_;
  struct sigaction before_ = {};
};

// A stop signal that comes while a dialog waits closes the dialog (one that
// ignores SIGTERM too) and then reaches the caller's own handler, once; a
// dialog that ends by itself leaves the caller's handlers as they were.
TEST(RunProgram, AStopSignalClosesTheDialogThenReachesTheCaller) {
  ScratchCwd dir;
  const CountingHandler term(SIGTERM);
  s_terms = 0;
  std::string output;
  int code = 0;
  // The dialog stops its caller, then would wait a minute.
  EXPECT_EQ(rtl_run_dialog({"sh", "-c",
                            "trap '' TERM; echo $$ > dialog.pid; kill -TERM $PPID; "
                            "echo asked; exec sleep 60"},
                           &output, &code),
            RtlProgramState::running);
  EXPECT_EQ(s_terms, 1);
  EXPECT_EQ(output, "");
  EXPECT_EQ(code, -1);
  errno = 0;
  EXPECT_EQ(kill(pid_t(std::stol(read_text("dialog.pid"))), 0), -1);
  EXPECT_EQ(errno, ESRCH);

  EXPECT_EQ(rtl_run_dialog({"sh", "-c", "echo /picked.sfc"}, &output, &code),
            RtlProgramState::exited);
  EXPECT_EQ(output, "/picked.sfc");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(s_terms, 1);
  EXPECT_TRUE(term.in_place());
}

// Only the line feed that ends a dialog's answer is dropped: a picked name
// that ends in a carriage return or a line feed of its own keeps it, and the
// rule for picked paths refuses it, where cutting it would name another file.
TEST(RunProgram, APickedNameEndingInALineBreakIsRefusedNotCut) {
  for (const char *printed : {"/roms/game.sfc\\r\\n", "/roms/game.sfc\\n\\n"}) {
    SCOPED_TRACE(printed);
    std::string output, refusal;
    int code = -1;
    ASSERT_EQ(rtl_run_dialog({"sh", "-c", std::string("printf '") + printed + "'"}, &output, &code),
              RtlProgramState::exited);
    EXPECT_EQ(output.substr(0, 14), "/roms/game.sfc");
    EXPECT_EQ(output.size(), 15u);
    EXPECT_EQ(rtl_dialog_answer(RtlProgramState::exited, code, output, 511, &refusal),
              RtlDialogAnswer::refused);
    EXPECT_FALSE(refusal.empty());
  }
}

// A body run in a child of its own: a helper process it started, as SDL
// starts one to draw its message box.
struct ChildBody {
  bool helper_ignores_term = false;
  bool stop_caller = false;  // the body stops its caller, then waits for its helper
  int code = 0;              // returned when it does not wait for its helper
};

int run_child_body(void *arg) {
  const ChildBody *b = static_cast<const ChildBody *>(arg);
  int ready[2];
  if (pipe(ready) != 0) return 100;
  const pid_t helper = fork();
  if (helper == 0) {
    if (b->helper_ignores_term) signal(SIGTERM, SIG_IGN);
    // The helper's and the child's group, from the parent's side.
    const pid_t ids[2] = {getpid(), getpgrp()};
    if (write(ready[1], ids, sizeof ids) != sizeof ids) _exit(101);
    for (;;) pause();
  }
  pid_t ids[2] = {};
  if (helper < 0 || read(ready[0], ids, sizeof ids) != sizeof ids) return 102;
  std::ofstream("helper.pid") << ids[0] << " " << ids[1] << " " << getpid() << "\n";
  if (!b->stop_caller) return b->code;
  kill(getppid(), SIGTERM);
  int status = 0;
  waitpid(helper, &status, 0);
  return 0;
}

bool gone(pid_t pid) {
  errno = 0;
  return kill(pid, 0) == -1 && errno == ESRCH;
}

// A stop signal that comes while a body runs in a child of its own ends the
// child and every process it started (one that ignores SIGTERM too), all of
// them reaped, and then reaches the caller's own handler, once. A body that
// ends by itself gives its status, and what it left running is ended with
// it; the caller's handlers are as they were, and the child ran with the
// default actions, not with them.
TEST(RunProgram, AStopSignalEndsTheChildsWholeGroupThenReachesTheCaller) {
  ScratchCwd dir;
  const CountingHandler term(SIGTERM), usr1(SIGUSR1);
  const struct {
    const char *what;
    ChildBody body;
    RtlProgramState state;
    int code, terms;
  } kCases[] = {
      {"stopped", {false, true, 0}, RtlProgramState::running, -1, 1},
      {"stopped, its helper ignoring SIGTERM", {true, true, 0}, RtlProgramState::running, -1, 1},
      {"ended, its helper left running", {true, false, 7}, RtlProgramState::exited, 7, 0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    s_terms = 0;
    std::filesystem::remove("helper.pid");
    ChildBody body = c.body;
    int code = 99;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rtl_run_dialog_child(run_child_body, &body, &code), c.state);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(s_terms, c.terms);
    long helper = 0, group = 0, child = 0;
    std::ifstream("helper.pid") >> helper >> group >> child;
    ASSERT_GT(helper, 0);
    EXPECT_EQ(group, child);  // the child leads its own group
    EXPECT_TRUE(gone(pid_t(helper)));
    EXPECT_TRUE(gone(pid_t(child)));
    errno = 0;
    EXPECT_EQ(kill(-pid_t(group), 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
  // The caller's SIGUSR1 handler would have let the body return.
  int code = 99;
  EXPECT_EQ(rtl_run_dialog_child(
                [](void *) {
                  raise(SIGUSR1);
                  return 0;
                },
                nullptr, &code),
            RtlProgramState::failed);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(s_terms, 0);
  EXPECT_TRUE(term.in_place());
  EXPECT_TRUE(usr1.in_place());
}

// A dialog leads a process group of its own, and stopping it ends what it
// started with it (a helper that ignores SIGTERM too), all of it reaped:
// stopped beside the caller, and by a stop request while the caller waits.
TEST(RunProgram, StoppingADialogEndsWhatItStarted) {
  ScratchCwd dir;
  const CountingHandler term(SIGTERM);
  // Two helpers, one ignoring SIGTERM; their ids, the dialog's group and id.
  const std::string helpers =
      "sleep 60 & a=$!; (trap '' TERM; exec sleep 60) & b=$!; "
      "echo $a $b $(cut -d' ' -f5 /proc/$$/stat) $$ > dialog.pids; ";
  const struct {
    const char *what;
    bool beside;  // polled beside the caller, then stopped; else a stop request
  } kCases[] = {{"stopped beside the caller", true}, {"stopped by a stop request", false}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("dialog.pids");
    s_terms = 0;
    const auto start = std::chrono::steady_clock::now();
    if (c.beside) {
      RtlProgram p;
      ASSERT_TRUE(rtl_program_start({"sh", "-c", helpers + "echo ready; wait"}, &p));
      ASSERT_TRUE(wait_for_output(&p, "ready"));
      rtl_program_stop(&p);
    } else {
      std::string output;
      int code = 0;
      EXPECT_EQ(rtl_run_dialog({"sh", "-c", helpers + "kill -TERM $PPID; wait"}, &output, &code),
                RtlProgramState::running);
      EXPECT_EQ(s_terms, 1);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    long a = 0, b = 0, group = 0, dialog = 0;
    std::ifstream("dialog.pids") >> a >> b >> group >> dialog;
    ASSERT_GT(b, 0);
    EXPECT_EQ(group, dialog);  // the dialog leads its own group
    EXPECT_TRUE(gone(pid_t(a)));
    EXPECT_TRUE(gone(pid_t(b)));
    EXPECT_TRUE(gone(pid_t(dialog)));
  }
}

// Output is kept up to one path (kRtlProgramOutputMax bytes with its line
// end); a byte more, or a program that goes on printing, is refused and the
// program stopped, whether it is waited for or polled beside the caller.
TEST(RunProgram, OutputBeyondOnePathIsRefusedAndTheProgramStopped) {
  const std::string limit = std::to_string(kRtlProgramOutputMax - 1);
  const std::string over = std::to_string(kRtlProgramOutputMax);
  static_assert(kRtlProgramOutputMax >= 4096);
  const struct {
    const char *what;
    std::vector<std::string> argv;
    RtlProgramState state;
    size_t length;  // of the output kept
  } kCases[] = {
      {"a path at the limit",
       {"sh", "-c", "head -c " + limit + " /dev/zero | tr '\\0' a; echo"},
       RtlProgramState::exited,
       kRtlProgramOutputMax - 1},
      {"one byte more",
       {"sh", "-c", "head -c " + over + " /dev/zero | tr '\\0' a; echo"},
       RtlProgramState::too_long,
       0},
      // It would hold its pipe open for a minute after a mebibyte.
      {"printing on",
       {"sh", "-c", "head -c 1048576 /dev/zero; exec sleep 60"},
       RtlProgramState::too_long,
       0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    std::string output = "stale";
    int code = 99;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rtl_run_program(c.argv, &output, &code), c.state);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(output.size(), c.length);
    EXPECT_EQ(code, c.state == RtlProgramState::exited ? 0 : -1);

    RtlProgram p;
    ASSERT_TRUE(rtl_program_start(c.argv, &p));
    RtlProgramState state;
    while ((state = rtl_program_poll(&p, false, &code)) == RtlProgramState::running)
      poll(nullptr, 0, 1);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(p.output.size(), c.length);
    EXPECT_EQ(p.pid, -1);
    EXPECT_EQ(p.fd, -1);
  }
}

// A child of the program that keeps the pipe open (it waits for a file the
// test makes afterwards, giving up after half a minute) does not hold the
// answer back: it is taken when the program itself ends. A program that
// closed its output but runs on is still running, and polling it does not
// block.
TEST(RunProgram, TheAnswerIsTakenWhenTheProgramEnds) {
  ScratchDir dir("run_program");
  const std::string wait_for_go =
      "i=0; while [ ! -e \"$1\" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done; "
      "[ -e \"$1\" ] || touch \"$2\"";
  std::string output;
  int code = 99;
  EXPECT_EQ(rtl_run_program({"sh", "-c", "(" + wait_for_go + ") & echo /picked.sfc", "_",
                             dir.file("go"), dir.file("outlived")},
                            &output, &code),
            RtlProgramState::exited);
  std::ofstream(dir.file("go")).put('x');
  EXPECT_EQ(output, "/picked.sfc");
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(file_exists(dir.file("outlived")));

  // It says when its output is closed by a file of its own.
  RtlProgram p;
  ASSERT_TRUE(rtl_program_start({"sh", "-c", "exec >&-; touch \"$3\"; " + wait_for_go, "_",
                                 dir.file("go2"), dir.file("outlived2"), dir.file("closed")},
                                &p));
  for (int i = 0; i < 120000 && !file_exists(dir.file("closed")); i++) poll(nullptr, 0, 1);
  EXPECT_EQ(rtl_program_poll(&p, false, &code), RtlProgramState::running);
  std::ofstream(dir.file("go2")).put('x');
  EXPECT_EQ(rtl_program_poll(&p, true, &code), RtlProgramState::exited);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(file_exists(dir.file("outlived2")));
}

// A dialog's answer is read from how it ended: a path chosen, a cancel (status
// 1, or status 0 with nothing printed), a path the rule for picked paths
// refuses (too long, or holding a control character), or a failure. Nothing
// is printed: a refused path's reason is handed back for its caller to show.
TEST(RunProgram, ADialogsAnswerIsReadFromHowItEnded) {
  using S = RtlProgramState;
  using A = RtlDialogAnswer;
  const std::string long_path = "/roms/" + std::string(30, 'a') + ".sfc";  // 40 bytes
  const struct {
    const char *what;
    S state;
    int code;
    std::string output;
    size_t keep_max;
    A answer;
  } kCases[] = {
      {"chosen", S::exited, 0, "/roms/Tumblewick (E) \xc3\xa9.sfc", 511, A::chosen},
      {"cancelled", S::exited, 1, "", 511, A::cancelled},
      {"nothing chosen", S::exited, 0, "", 511, A::cancelled},
      {"line break", S::exited, 0, "/roms/a\nb.sfc", 511, A::refused},
      {"carriage return at the end", S::exited, 0, "/roms/a.sfc\r", 511, A::refused},
      {"tab", S::exited, 0, "/roms/a\tb.sfc", 511, A::chosen},
      {"escape", S::exited, 0, "/roms/\x1b[2Jb.sfc", 511, A::chosen},
      {"delete", S::exited, 0, "/roms/a\x7f.sfc", 511, A::chosen},
      {"fits exactly", S::exited, 0, long_path, 40, A::chosen},
      {"longer than kept", S::exited, 0, long_path, 39, A::refused},
      {"other status", S::exited, 5, "/roms/a.sfc", 511, A::failed},
      {"killed", S::failed, -1, "", 511, A::failed},
      {"too long", S::too_long, -1, "", 511, A::failed},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    A answer = A::failed;
    std::string refusal = "(stale)";
    const std::string err = capture_stderr(
        [&] { answer = rtl_dialog_answer(c.state, c.code, c.output, c.keep_max, &refusal); });
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(err, "");
    if (c.answer == A::refused) {
      EXPECT_EQ(refusal, picked_path_refusal(c.output, c.keep_max));
      EXPECT_FALSE(refusal.empty());
    } else {
      EXPECT_EQ(refusal, "");
    }
  }
  EXPECT_NE(picked_path_refusal("/roms/a\nb.sfc", 511).find("holds a line break"),
            std::string::npos);
  EXPECT_NE(picked_path_refusal(long_path, 39)
                .find("The path picked is 40 bytes long, longer than the program keeps (39 bytes)"),
            std::string::npos);
}

}  // namespace
