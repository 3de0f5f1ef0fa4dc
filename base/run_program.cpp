#include "base/run_program.h"

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Reads what the pipe holds now (wait: up to its end); true at its end.
bool drain(RtlProgram *p, bool wait) {
  const int flags = fcntl(p->fd, F_GETFL);
  fcntl(p->fd, F_SETFL, wait ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
  char buf[1024];
  for (;;) {
    const ssize_t n = read(p->fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    if (n == 0) return true;
    p->output.append(buf, size_t(n));
  }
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
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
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
  const bool eof = drain(p, wait);
  int status = 0;
  pid_t r;
  while ((r = waitpid(p->pid, &status, wait || eof ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r == 0) return RtlProgramState::running;
  // Ended: whatever it wrote last may still be in the pipe.
  if (!eof) drain(p, false);
  release(p);
  std::string &out = p->output;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (r < 0 || !WIFEXITED(status)) return RtlProgramState::failed;
  *exit_code = WEXITSTATUS(status);
  return RtlProgramState::exited;
}

void rtl_program_stop(RtlProgram *p) {
  if (p->pid < 0) return;
  kill(p->pid, SIGTERM);
  int status = 0;
  while (waitpid(p->pid, &status, 0) < 0 && errno == EINTR) {
  }
  release(p);
}

bool rtl_run_program(const std::vector<std::string> &argv, std::string *output, int *exit_code) {
  RtlProgram p;
  *exit_code = -1;
  if (!rtl_program_start(argv, &p)) {
    output->clear();
    return false;
  }
  const bool ran = rtl_program_poll(&p, true, exit_code) == RtlProgramState::exited;
  *output = std::move(p.output);
  return ran;
}
