// Where coprocessor firmware files are looked for: only where the player
// names them and beside the executable, never in the working folder.
#pragma once

#include <cstdio>
#include <string>

// The folder of the running executable with a trailing slash; empty when it
// cannot be told.
std::string coproc_executable_folder();
// Opens a regular file for reading (a folder, device or pipe is refused, so
// a probe never blocks); null when it cannot be opened.
FILE *coproc_open_regular_file(const char *path);
// The hint cut after its last slash or backslash; empty when it has neither.
std::string coproc_hint_folder(const char *hint);
