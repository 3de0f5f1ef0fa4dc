// Paths relative to the executable: the host keeps its configuration, saves and
// caches beside the program, not in whatever directory it was started from.
#pragma once

#include <cstddef>
#include <string>

// Paths are kept whole however long they are: the text forms below give the
// whole path (empty when there is none); the buffer forms give it only when
// it fits the caller's buffer whole, and leave the buffer as it was
// otherwise.
std::string korvane_abspath(const char *path);
bool korvane_abspath(const char *path, char *out, size_t size);
bool korvane_exe_path(char *out, size_t size);
bool korvane_exe_basename(char *out, size_t size);
// The executable's directory followed by name; empty without a directory.
std::string korvane_exe_dir_path(const char *name);
bool korvane_exe_dir_path(const char *name, char *out, size_t size);
// Changes into the executable's directory when a probe file can be written there.
bool korvane_anchor_to_exe_dir();

// The working folder's full path, whole however long it is; empty when it
// cannot be had.
std::string korvane_working_folder();

// Test access: pretend the executable lives at this path (null restores).
void korvane_set_exe_path_for_test(const char *path);
