// Running a helper program (the file dialogs' zenity) with an argument list,
// never through a shell, and taking what it prints.
#pragma once

#include <string>
#include <vector>

// Starts argv[0], looked up on PATH, with the arguments as given; its error
// stream is discarded (a helper's own complaints, GTK's or the session
// bus's, are not the player's news). Gathers what it prints, without the
// line ends at the end. True with the exit status in *exit_code once it has
// exited; false when it could not be started or was ended by a signal.
bool rtl_run_program(const std::vector<std::string> &argv, std::string *output, int *exit_code);
