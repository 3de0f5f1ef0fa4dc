// DSP-1: placeholder until the coprocessor is built. No record is ever
// created, so every call is the null-record no-op.
#include "coprocessors/dsp1.h"

Dsp1 *dsp1_create() {
  return nullptr;
}
void dsp1_load_firmware(Dsp1 *, const char *) {}
void dsp1_destroy(Dsp1 *) {}
void dsp1_reset(Dsp1 *) {}
void dsp1_sync(Dsp1 *, u64) {}
u8 dsp1_read(Dsp1 *, u8) {
  return 0;
}
void dsp1_write(Dsp1 *, u8, u8) {}
void dsp1_saveload(Dsp1 *, StateStream *) {}
