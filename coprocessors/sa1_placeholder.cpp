// SA-1: placeholder until the coprocessor is built. No record is ever
// created, so every call is the null-record no-op.
#include "coprocessors/sa1.h"

Sa1 *sa1_create(const u8 *, u32, u8 *, u32) {
  return nullptr;
}
void sa1_destroy(Sa1 *) {}
void sa1_reset(Sa1 *) {}
void sa1_set_cpu_bus_address(Sa1 *, u32) {}
void sa1_sync(Sa1 *, u64) {}
u8 sa1_cpu_read(Sa1 *, u8, u16, u8 open_bus) {
  return open_bus;
}
void sa1_cpu_write(Sa1 *, u8, u16, u8) {}
u8 *sa1_cpu_memory_ptr(Sa1 *, u8, u16) {
  return nullptr;
}
bool sa1_cpu_irq_pending(Sa1 *) {
  return false;
}
void sa1_saveload(Sa1 *, StateStream *) {}
