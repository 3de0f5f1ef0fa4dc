// The open-file dialog: zenity, started with an argument list (never through
// a shell). A missing zenity counts as a cancelled dialog.
#include "host/rom_resolve.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

RomPickerHook s_picker_hook;

}  // namespace

void korvane_set_rom_picker(RomPickerHook hook) {
  s_picker_hook = hook;
}

bool korvane_pick_rom_file(char *out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  if (s_picker_hook) return s_picker_hook(out, size);
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], STDOUT_FILENO);
  // zenity's own complaints (GTK, the session bus) are not the player's news.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipe_fd[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fd[1]);
  char *const argv[] = {(char *)"zenity",
                        (char *)"--file-selection",
                        (char *)"--title=Select SNES ROM",
                        // The launcher's Browse For ROM offers the same filter.
                        (char *)"--file-filter=SNES ROM (.sfc .smc .fig .swc) | *.sfc *.smc "
                                "*.fig *.swc",
                        nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "zenity", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fd[1]);
  if (rc != 0) {
    close(pipe_fd[0]);
    return false;
  }
  std::string chosen;
  char buf[512];
  for (;;) {
    ssize_t n = read(pipe_fd[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    chosen.append(buf, size_t(n));
  }
  close(pipe_fd[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
  if (chosen.empty() || chosen.size() >= size || access(chosen.c_str(), R_OK) != 0) return false;
  memcpy(out, chosen.c_str(), chosen.size() + 1);
  return true;
}
