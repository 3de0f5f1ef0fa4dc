// The open-file dialog: zenity, started with an argument list (never through
// a shell) and read as the launcher's dialogs are. A missing zenity counts as
// a cancelled dialog.
#include "host/rom_resolve.h"

#include <cstring>
#include <string>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "base/run_program.h"

namespace {

RomPickerHook s_picker_hook;
volatile sig_atomic_t s_stop_signal;

void on_stop_signal(int signo) {
  s_stop_signal = signo;
}

// Runs the dialog to its end. The picker runs before the window's stop-signal
// handling is in place, so a SIGINT or SIGTERM that would end the program
// closes the dialog first and then ends the program as it would have: an
// open dialog is never left behind.
RtlProgramState run_dialog(const std::vector<std::string> &argv, std::string *chosen, int *code) {
  chosen->clear();
  *code = -1;
  struct sigaction sa = {}, before_int = {}, before_term = {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  s_stop_signal = 0;
  sigaction(SIGINT, &sa, &before_int);
  sigaction(SIGTERM, &sa, &before_term);
  // A signal the program was started to ignore stays ignored.
  if (before_int.sa_handler == SIG_IGN) sigaction(SIGINT, &before_int, nullptr);
  if (before_term.sa_handler == SIG_IGN) sigaction(SIGTERM, &before_term, nullptr);
  RtlProgram p;
  RtlProgramState state = RtlProgramState::failed;
  if (rtl_program_start(argv, &p)) {
    while ((state = rtl_program_poll(&p, false, code)) == RtlProgramState::running &&
           !s_stop_signal)
      poll(nullptr, 0, 10);
    if (state == RtlProgramState::running) rtl_program_stop(&p);
    if (state == RtlProgramState::exited || state == RtlProgramState::failed)
      *chosen = std::move(p.output);
  }
  sigaction(SIGINT, &before_int, nullptr);
  sigaction(SIGTERM, &before_term, nullptr);
  if (s_stop_signal) raise(s_stop_signal);
  return state;
}

}  // namespace

void korvane_set_rom_picker(RomPickerHook hook) {
  s_picker_hook = hook;
}

bool korvane_pick_rom_file(char *out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  if (s_picker_hook) return s_picker_hook(out, size);
  std::string chosen;
  RtlDialogAnswer answer;
  // A refused path (its line says why) opens the dialog again.
  do {
    int code = 0;
    const RtlProgramState state =
        run_dialog({"zenity", "--file-selection", "--title=Select SNES ROM",
                    // The launcher's Browse For ROM offers the same filter.
                    "--file-filter=SNES ROM (.sfc .smc .fig .swc) | *.sfc *.smc *.fig *.swc"},
                   &chosen, &code);
    answer = rtl_dialog_answer(state, code, chosen);
  } while (answer == RtlDialogAnswer::refused);
  if (answer != RtlDialogAnswer::chosen) return false;
  if (chosen.size() >= size || access(chosen.c_str(), R_OK) != 0) return false;
  memcpy(out, chosen.c_str(), chosen.size() + 1);
  return true;
}
