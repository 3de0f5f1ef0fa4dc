// Running a helper program (the file dialogs' zenity) with an argument list,
// never through a shell, and taking what it prints.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

// A helper program that runs beside the caller: the window keeps drawing and
// looks at it once a frame. Its output gathers in `output`.
struct RtlProgram {
  pid_t pid = -1;
  int fd = -1;  // read end of its output pipe (close-on-exec)
  std::string output;
};

// Starts argv[0], looked up on PATH, with the arguments as given; its error
// stream is discarded (a helper's own complaints, GTK's or the session
// bus's, are not the player's news). False when it could not be started.
bool rtl_program_start(const std::vector<std::string> &argv, RtlProgram *p);

enum class RtlProgramState { running, exited, failed };

// Takes what the program has printed so far and, once it has ended, reaps
// it: `exited` with its exit status in *exit_code and the line ends at the
// end of its output dropped; `failed` when it was ended by a signal or was
// never started. `wait` blocks until it ends.
RtlProgramState rtl_program_poll(RtlProgram *p, bool wait, int *exit_code);

// Ends a program still running (SIGTERM) and reaps it.
void rtl_program_stop(RtlProgram *p);

// Runs the program to its end: true with the exit status in *exit_code and
// its output (without the line ends at the end); false when it could not be
// started or was ended by a signal.
bool rtl_run_program(const std::vector<std::string> &argv, std::string *output, int *exit_code);
