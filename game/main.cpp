// Process entry of the game executable.
#include "game/process_entry.h"

int main(int argc, char **argv) {
  return TwkProcessEntry(argc, argv);
}
