// Cx4: placeholder until the coprocessor is built. No record is ever created,
// so every call is the null-record no-op.
#include "coprocessors/cx4.h"

Cx4 *cx4_create(const u8 *, u32, u8 *, u32) {
  return nullptr;
}
void cx4_load_firmware(Cx4 *, const char *) {}
void cx4_destroy(Cx4 *) {}
void cx4_reset(Cx4 *) {}
void cx4_sync(Cx4 *, u64) {}
u8 cx4_read(Cx4 *, u16) {
  return 0;
}
void cx4_write(Cx4 *, u16, u8) {}
bool cx4_owns_bus(Cx4 *) {
  return false;
}
u8 cx4_read_vector_override(Cx4 *, u16) {
  return 0;
}
u8 *cx4_ram_ptr(Cx4 *, u16) {
  return nullptr;
}
bool cx4_irq_pending(Cx4 *) {
  return false;
}
void cx4_saveload(Cx4 *, StateStream *) {}
void cx4_saveload_clock(Cx4 *, StateStream *) {}
