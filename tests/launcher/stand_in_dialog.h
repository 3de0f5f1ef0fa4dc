// A stand-in for the desktop file dialog that shows what it was asked.
#pragma once

#include <filesystem>
#include <string>

#include "launcher/launcher_platform.h"
#include "tests/support/scratch_dir.h"

// Puts a stand-in for the desktop file dialog, made in `dir`, in the real
// one's place: it writes the arguments it is given to "args.txt" there, one
// a line, then runs `then` (shell lines; what it prints is the pick).
// launcher_set_picker_program_for_test(nullptr) puts the real one back.
inline void stand_in_file_dialog(const ScratchDir &dir, const std::string &then) {
  const std::string program = dir.file("dialog");
  write_text(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                          dir.file("args.txt") + "'\n" + then);
  std::filesystem::permissions(program, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  launcher_set_picker_program_for_test(program.c_str());
}
