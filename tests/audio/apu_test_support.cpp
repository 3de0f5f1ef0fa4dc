// The machine's current audio processor, as the machine core would report it.
#include "tests/audio/apu_test_support.h"

Apu *g_test_current_apu;

Apu *rtl_current_apu() {
  return g_test_current_apu;
}
