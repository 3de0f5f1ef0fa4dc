// Run-ahead: placeholder until the player features are built. Run-ahead is
// never active here.
#include "features/snes_runahead.h"

int snes_runahead_active() {
  return 0;
}
