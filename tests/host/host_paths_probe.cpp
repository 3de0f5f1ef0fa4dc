// Prints where the host keeps its files (config.ini joined to the program's
// folder, then the folder it anchored to), for the test that runs a copy of
// this program from a deep folder.
#include <cstdio>

#include "host/host_paths.h"

int main() {
  static char path[8192];
  if (!korvane_exe_dir_path("config.ini", path, sizeof path)) return 1;
  printf("%s\n", path);
  if (!korvane_anchor_to_exe_dir()) return 1;
  printf("%s\n", korvane_working_folder().c_str());
  return 0;
}
