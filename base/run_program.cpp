#include "base/run_program.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/picked_path.h"

extern char **environ;

namespace {

// How long a waiting poll sleeps between two looks at a program whose pipe
// is quiet (a child of its may hold the pipe after it ended); how long a
// program that closed its output has to end before a poll that does not wait
// says it runs (the end of the output mostly means the program is ending, so
// its answer is taken now and not a frame later); and how long a stopped
// program has to end on SIGTERM before SIGKILL.
constexpr int kLookMs = 10;
constexpr auto kEndGrace = std::chrono::milliseconds(50);
constexpr auto kStopGrace = std::chrono::milliseconds(500);
// How long processes sent SIGKILL may take to be gone (one in the midst of a
// slow system call ends only when it returns).
constexpr auto kKillWait = std::chrono::seconds(5);

// Reads what the pipe holds now; false once the output is longer than one
// answer. At the pipe's end (or a read error) the read end is closed.
bool take_output(RtlProgram *p) {
  char buf[1024];
  while (p->fd >= 0) {
    const ssize_t n = read(p->fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) {
      close(p->fd);
      p->fd = -1;
      return true;
    }
    p->output.append(buf, size_t(n));
    if (p->output.size() > kRtlProgramOutputMax) return false;
  }
  return true;
}

// Reaps the program once it has ended: waitpid's answer (0 while it runs,
// -1 when it is no longer ours to wait for), with its wait status.
pid_t reap(pid_t pid, bool block, int *status) {
  *status = 0;
  pid_t r;
  while ((r = waitpid(pid, status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  return r;
}

// Reaps the program if it ends within `grace`: waitpid's answer as from reap.
pid_t reap_within(pid_t pid, std::chrono::milliseconds grace, int *status) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  pid_t r;
  while ((r = reap(pid, false, status)) == 0 && std::chrono::steady_clock::now() < deadline)
    poll(nullptr, 0, 1);
  return r;
}

volatile sig_atomic_t s_stop_signal;

void on_stop_signal(int signo) {
  s_stop_signal = signo;
}

// Holds a SIGINT or SIGTERM that arrives while a dialog waits, so that the
// dialog is closed before the signal reaches the caller. What the caller
// printed is flushed first.
class StopRequestWatch {
 public:
  StopRequestWatch() {
    fflush(stdout);
    fflush(stderr);
    struct sigaction sa = {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    s_stop_signal = 0;
    sigaction(SIGINT, &sa, &before_int_);
    sigaction(SIGTERM, &sa, &before_term_);
    // A signal the caller was started to ignore stays ignored.
    if (before_int_.sa_handler == SIG_IGN) sigaction(SIGINT, &before_int_, nullptr);
    if (before_term_.sa_handler == SIG_IGN) sigaction(SIGTERM, &before_term_, nullptr);
  }
  StopRequestWatch(const StopRequestWatch &) = delete;
  StopRequestWatch &operator=(const StopRequestWatch &) = delete;
  bool requested() const { return s_stop_signal != 0; }
  // Puts the caller's handlers back and lets a stop request that came reach
  // it as it would have.
  void end() {
    sigaction(SIGINT, &before_int_, nullptr);
    sigaction(SIGTERM, &before_term_, nullptr);
    if (s_stop_signal) raise(s_stop_signal);
  }

 private:
  struct sigaction before_int_ = {}, before_term_ = {};
};

// Reaps what is ours of the process group `pgid` until none of it is left:
// true when it is gone within `grace`.
bool reap_group_within(pid_t pgid, std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    int status = 0;
    while (waitpid(-pgid, &status, WNOHANG) > 0) {
    }
    if (kill(-pgid, 0) != 0 && errno == ESRCH) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    poll(nullptr, 0, 1);
  }
}

// Ends every process of the group `pgid` and reaps those that are ours, as
// rtl_program_stop ends one program: SIGTERM, then SIGKILL after the grace.
// The caller has not reaped the group's leader yet: until it is reaped here,
// the group's id cannot pass to another group.
void end_group(pid_t pgid) {
  kill(-pgid, SIGTERM);
  if (reap_group_within(pgid, kStopGrace)) return;
  kill(-pgid, SIGKILL);
  reap_group_within(pgid, kKillWait);
}

void release(RtlProgram *p) {
  if (p->fd >= 0) close(p->fd);
  p->fd = -1;
  p->pid = -1;
}

}  // namespace

bool rtl_program_start(const std::vector<std::string> &argv, RtlProgram *p) {
  p->output.clear();
  p->pid = -1;
  p->fd = -1;
  if (argv.empty()) return false;
  int pipe_fd[2];
  if (pipe2(pipe_fd, O_CLOEXEC) != 0) return false;
  // Only our end reads without blocking; the program's stays as it expects.
  fcntl(pipe_fd[0], F_SETFL, fcntl(pipe_fd[0], F_GETFL) | O_NONBLOCK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  // The program ignores SIGXFSZ so that a write over a file-size limit fails
  // instead of killing it; an ignored signal stays ignored across exec, so the
  // dialog gets the default back.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A group of its own, so that stopping it ends what it started too.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fd[1]);
  if (rc != 0) {
    close(pipe_fd[0]);
    return false;
  }
  p->pid = pid;
  p->fd = pipe_fd[0];
  return true;
}

RtlProgramState rtl_program_poll(RtlProgram *p, bool wait, int *exit_code) {
  *exit_code = -1;
  if (p->pid < 0) return RtlProgramState::failed;
  for (;;) {
    const bool was_open = p->fd >= 0;
    if (!take_output(p)) {
      rtl_program_stop(p);
      p->output.clear();
      return RtlProgramState::too_long;
    }
    int status = 0;
    const pid_t ended = was_open && p->fd < 0 ? reap_within(p->pid, kEndGrace, &status)
                                              : reap(p->pid, false, &status);
    if (ended != 0) {
      // What it wrote last is still in the pipe; a child of its that keeps
      // the pipe open is not waited for.
      const bool fits = take_output(p);
      release(p);
      std::string &out = p->output;
      if (!fits) {
        out.clear();
        return RtlProgramState::too_long;
      }
      // Only the line feed that ends the answer: a carriage return or a line
      // feed before it belongs to the answer (a picked name may end in one).
      if (!out.empty() && out.back() == '\n') out.pop_back();
      if (ended < 0 || !WIFEXITED(status)) return RtlProgramState::failed;
      *exit_code = WEXITSTATUS(status);
      return RtlProgramState::exited;
    }
    if (!wait) return RtlProgramState::running;
    // Wakes for output at once and looks at the program again after a
    // short while (the pipe tells nothing of its end while a child holds it).
    pollfd pfd = {p->fd, POLLIN, 0};
    poll(&pfd, p->fd >= 0 ? 1 : 0, kLookMs);
  }
}

void rtl_program_stop(RtlProgram *p) {
  if (p->pid < 0) return;
  // Closed first: a program still writing gets a broken pipe, not a wait.
  if (p->fd >= 0) close(p->fd);
  p->fd = -1;
  // What the program started outlives it only for a moment: those left when
  // it ends come to us to be reaped, and its whole group is ended.
  int was_subreaper = 0;
  prctl(PR_GET_CHILD_SUBREAPER, &was_subreaper);
  if (!was_subreaper) prctl(PR_SET_CHILD_SUBREAPER, 1);
  end_group(p->pid);
  if (!was_subreaper) prctl(PR_SET_CHILD_SUBREAPER, 0);
  release(p);
}

RtlProgramState rtl_run_program(const std::vector<std::string> &argv, std::string *output,
                                int *exit_code) {
  RtlProgram p;
  *exit_code = -1;
  output->clear();
  if (!rtl_program_start(argv, &p)) return RtlProgramState::failed;
  const RtlProgramState state = rtl_program_poll(&p, true, exit_code);
  if (state == RtlProgramState::exited || state == RtlProgramState::failed)
    *output = std::move(p.output);
  return state;
}

RtlProgramState rtl_run_dialog(const std::vector<std::string> &argv, std::string *output,
                               int *exit_code) {
  output->clear();
  *exit_code = -1;
  StopRequestWatch watch;
  RtlProgram p;
  RtlProgramState state = RtlProgramState::failed;
  if (rtl_program_start(argv, &p)) {
    while ((state = rtl_program_poll(&p, false, exit_code)) == RtlProgramState::running &&
           !watch.requested())
      poll(nullptr, 0, kLookMs);
    if (state == RtlProgramState::running) rtl_program_stop(&p);
    if (state == RtlProgramState::exited || state == RtlProgramState::failed)
      *output = std::move(p.output);
  }
  watch.end();
  return state;
}

RtlProgramState rtl_run_dialog_child(int (*body)(void *), void *arg, int *exit_code) {
  *exit_code = -1;
  StopRequestWatch watch;
  // Processes of the group that outlive their parent (the child's own
  // helpers, when a signal ends the child first) come to us to be reaped,
  // not to init: the group is known to be gone before the caller goes on.
  int was_subreaper = 0;
  prctl(PR_GET_CHILD_SUBREAPER, &was_subreaper);
  if (!was_subreaper) prctl(PR_SET_CHILD_SUBREAPER, 1);
  // A stop request that comes while the child is being made waits until the
  // child has the default actions (and ends at once) and ours is watched.
  sigset_t stops, mask;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigprocmask(SIG_BLOCK, &stops, &mask);
  const pid_t pid = fork();
  if (pid == 0) {
    // Only what is safe between fork and exec, then the body.
    setpgid(0, 0);
    // The handlers are the parent's (its crash reports, its stop watch):
    // the child starts from the default actions, as after exec, and a
    // SIGTERM ends it.
    for (int s = 1; s < NSIG; s++) {
      struct sigaction sa = {};
      if (sigaction(s, nullptr, &sa) != 0 || sa.sa_handler == SIG_DFL) continue;
      if (sa.sa_handler == SIG_IGN && s != SIGINT && s != SIGTERM) continue;
      sa = {};
      sa.sa_handler = SIG_DFL;
      sigaction(s, &sa, nullptr);
    }
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
    _exit(body(arg));
  }
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  RtlProgramState state = RtlProgramState::failed;
  if (pid > 0) {
    // Set on both sides: whichever runs first, the group exists before
    // either side goes on.
    setpgid(pid, pid);
    // Seen ended but not reaped, so that its id stays its group's until
    // end_group has done.
    siginfo_t info = {};
    for (;;) {
      info.si_pid = 0;
      const int r = waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
      if ((r == 0 && info.si_pid == pid) || (r != 0 && errno != EINTR) || watch.requested()) break;
      poll(nullptr, 0, kLookMs);
    }
    if (info.si_pid != pid) {
      state = watch.requested() ? RtlProgramState::running : RtlProgramState::failed;
    } else if (info.si_code == CLD_EXITED) {
      state = RtlProgramState::exited;
      *exit_code = info.si_status;
    }
    // All of it on a stop request; otherwise whatever a child that did not
    // end cleanly left running.
    end_group(pid);
  }
  if (!was_subreaper) prctl(PR_SET_CHILD_SUBREAPER, 0);
  watch.end();
  return state;
}

RtlDialogAnswer rtl_dialog_answer(RtlProgramState state, int exit_code, const std::string &output,
                                  size_t keep_max, std::string *refusal) {
  if (refusal) refusal->clear();
  if (state != RtlProgramState::exited) return RtlDialogAnswer::failed;
  if (exit_code == 1 || (exit_code == 0 && output.empty())) return RtlDialogAnswer::cancelled;
  if (exit_code != 0) return RtlDialogAnswer::failed;
  std::string why = picked_path_refusal(output, keep_max);
  if (!why.empty()) {
    if (refusal) *refusal = std::move(why);
    return RtlDialogAnswer::refused;
  }
  return RtlDialogAnswer::chosen;
}

std::string rtl_program_path() {
  // The link's length is not known beforehand: a read that fills the buffer
  // may have been cut, so it is read again into a larger one.
  std::string buf(4096, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0) return std::string();
    if (size_t(n) < buf.size()) {
      buf.resize(size_t(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}
