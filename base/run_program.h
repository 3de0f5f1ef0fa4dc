// Running a helper program (the file dialogs' zenity) with an argument list,
// never through a shell, and taking what it prints.
#pragma once

#include <climits>
#include <cstddef>
#include <string>
#include <vector>

#include <sys/types.h>

// The most a helper may print: one answer, a path of up to PATH_MAX bytes
// with its line end. A helper that prints more is stopped and its answer
// refused, so one that prints without end cannot grow the caller's memory.
constexpr size_t kRtlProgramOutputMax = PATH_MAX;

// A helper program that runs beside the caller: the window keeps drawing and
// looks at it once a frame. Its output gathers in `output`.
struct RtlProgram {
  pid_t pid = -1;
  int fd = -1;  // read end of its output pipe (close-on-exec, non-blocking)
  std::string output;
};

// Starts argv[0], looked up on PATH, with the arguments as given, leading a
// process group of its own; its error stream is discarded (a helper's own
// complaints, GTK's or the session bus's, are not the player's news). False
// when it could not be started.
bool rtl_program_start(const std::vector<std::string> &argv, RtlProgram *p);

enum class RtlProgramState { running, exited, failed, too_long };

// Takes what the program has printed so far and, once it has ended, reaps
// it: `exited` with its exit status in *exit_code and the one line feed at
// the end of its output dropped; `failed` when it was ended by a signal or was
// never started; `too_long` (output cleared) when it printed more than
// kRtlProgramOutputMax bytes, after which it is stopped as by
// rtl_program_stop. `wait` blocks until it ends. The answer is taken when
// the program itself ends, even while a child of its still holds the pipe.
RtlProgramState rtl_program_poll(RtlProgram *p, bool wait, int *exit_code);

// Ends a program still running, with its whole process group (what it
// started too), and reaps what is ours of it: SIGTERM, then SIGKILL for what
// has not ended after a short grace (one that ignores SIGTERM).
void rtl_program_stop(RtlProgram *p);

// Runs the program to its end: the state it ended in (never `running`), with
// the exit status in *exit_code and its output (without the one line feed
// at the end; empty unless it exited).
RtlProgramState rtl_run_program(const std::vector<std::string> &argv, std::string *output,
                                int *exit_code);

// Runs a dialog (a file dialog, a message box) to its end as rtl_run_program
// does, and keeps a stop request from leaving it open: a SIGINT or SIGTERM
// that arrives meanwhile stops the dialog and what it started
// (rtl_program_stop) and then reaches
// the caller as it would have (its handler, or the default action that ends
// it). `running` when a stop request closed it that did not end the caller.
// What the caller printed is flushed first: the lines that say what the
// dialog is about reach the terminal while it waits, and are not lost in a
// buffer when a stop signal ends the caller.
RtlProgramState rtl_run_dialog(const std::vector<std::string> &argv, std::string *output,
                               int *exit_code);

// Runs body(arg) in a child process (fork, no exec) that leads a process
// group of its own, to the child's end, as rtl_run_dialog runs a dialog: a
// SIGINT or SIGTERM meanwhile ends the whole group, the processes the body
// started among them (SIGTERM, then SIGKILL after the grace), and then
// reaches the caller. `exited` with body's return (0 to 255) in *exit_code;
// `failed` when the child could not start or was ended by a signal;
// `running` when a stop request ended it that did not end the caller. The
// child starts with the default signal actions and leaves with _exit (no
// exit handlers, no stream flushed). The caller may have threads: the body
// runs in a copy of the process where only the calling thread goes on.
RtlProgramState rtl_run_dialog_child(int (*body)(void *), void *arg, int *exit_code);

// What a file dialog (zenity: status 0 with the path, 1 for cancel) that
// ended in `state` answered. `refused` is a path the rule for picked paths
// (base/picked_path.h) refuses, with `keep_max` the most bytes the caller
// keeps: the player may pick again, and *refusal (when given) holds the line
// that says why. A dialog that printed too much `failed`. Either refusal is
// said on the error stream.
enum class RtlDialogAnswer { chosen, cancelled, refused, failed };
RtlDialogAnswer rtl_dialog_answer(RtlProgramState state, int exit_code, const std::string &output,
                                  size_t keep_max, std::string *refusal = nullptr);

// The running program's own full path (/proc/self/exe), whole however long
// it is; empty when it cannot be had.
std::string rtl_program_path();
