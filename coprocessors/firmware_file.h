// Helpers of the coprocessor firmware searches.
#pragma once

#include <cstdio>
#include <string>

// Opens a regular file for reading without waiting (a folder, device or pipe
// is refused, so a probe never blocks); null when it cannot be opened.
FILE *coproc_open_regular_file(const char *path);
// The hint cut after its last slash or backslash; empty when it has neither.
std::string coproc_hint_folder(const char *hint);
