// The open-file dialog: zenity, started with an argument list (never through
// a shell) and read as the launcher's dialogs are. A missing zenity counts as
// a cancelled dialog.
#include "host/rom_resolve.h"

#include <cstring>
#include <string>

#include <unistd.h>

#include "base/run_program.h"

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
  std::string chosen;
  RtlDialogAnswer answer;
  // A refused path (its line says why) opens the dialog again.
  do {
    int code = 0;
    const RtlProgramState state =
        rtl_run_dialog({"zenity", "--file-selection", "--title=Select SNES ROM",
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
