// The open-file dialog: zenity, started with an argument list (never through
// a shell) and read as the launcher's dialogs are. A missing zenity counts as
// a cancelled dialog.
#include "host/rom_resolve.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/picked_path.h"
#include "base/run_program.h"
#include "base/text.h"

namespace {

RomPickerHook s_picker_hook;

// Why a path the dialog answered cannot be the ROM ("" when it can): the
// picker asks again rather than end the resolution as a cancel would. The
// rule for every picked path (its length, a line break) has been
// applied by rtl_dialog_answer. A regular file that cannot be read is the
// identity check's to refuse, in the words it has for a remembered one.
std::string refusal(const std::string &chosen) {
  std::string why;
  if (korvane_rom_is_readable(chosen.c_str(), &why)) return "";
  struct stat st;
  if (stat(chosen.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return "";
  return why + "; pick another file";
}

}  // namespace

void korvane_set_rom_picker(RomPickerHook hook) {
  s_picker_hook = hook;
}

bool korvane_pick_rom_file(char *out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  if (s_picker_hook) return s_picker_hook(out, size);
  // A refused path (its line says why: one the buffer cannot hold or no
  // settings file can keep, or one that cannot be the ROM) opens the dialog
  // again; only a cancel or a dialog that failed ends the picking.
  for (;;) {
    std::string chosen;
    int code = 0;
    const RtlProgramState state =
        rtl_run_dialog({"zenity", "--file-selection", "--title=Select SNES ROM",
                        "--file-filter=SNES ROMs (*.sfc;*.smc) | *.sfc *.smc",
                        // "*.*" would leave out names without a dot.
                        "--file-filter=All Files (*.*) | *"},
                       &chosen, &code);
    // This dialog has no window of ours to say a refusal in: it is said here.
    if (state == RtlProgramState::too_long) {
      fprintf(stderr,
              "File dialog: it printed more than %zu bytes, more than a path can be; it was "
              "closed and its answer refused.\n",
              kRtlProgramOutputMax);
      return false;
    }
    std::string why;
    const RtlDialogAnswer answer = rtl_dialog_answer(state, code, chosen, size - 1, &why);
    if (answer == RtlDialogAnswer::refused) {
      picked_path_say_refusal(chosen, why);
      continue;
    }
    if (answer != RtlDialogAnswer::chosen) return false;
    why = refusal(chosen);
    if (why.empty()) {
      memcpy(out, chosen.c_str(), chosen.size() + 1);
      return true;
    }
    fprintf(stderr, "File dialog: \"%s\" is refused: %s.\n", terminal_escaped(chosen).c_str(),
            why.c_str());
  }
}
