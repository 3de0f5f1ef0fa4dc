// Prints where the launcher looks for a file of its own (the one path given:
// a launcher asset path such as assets/img/flags.png), for the test that
// runs a copy of this program from a deep folder.
#include <cstdio>

#include "launcher_ui/launcher_screens_logic.h"

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  printf("%s\n", asset(argv[1]).c_str());
  return 0;
}
