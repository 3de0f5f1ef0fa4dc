// Stands in for the program a restart starts: writes its arguments, one a
// line, to "relaunch_argv.txt" in the working directory (through a temporary
// name, so a reader never sees half of it).
#include <cstdio>

int main(int argc, char **argv) {
  FILE *f = fopen("relaunch_argv.txt.tmp", "w");
  if (!f) return 1;
  for (int i = 1; i < argc; i++) fprintf(f, "%s\n", argv[i]);
  fclose(f);
  return rename("relaunch_argv.txt.tmp", "relaunch_argv.txt") == 0 ? 0 : 1;
}
