// Super FX: placeholder until the coprocessor is built. No record is ever
// created, so every call is the null-record no-op.
#include "coprocessors/superfx.h"

SuperFx *superfx_create(const u8 *, u32, u8 *, u32) {
  return nullptr;
}
void superfx_destroy(SuperFx *) {}
void superfx_reset(SuperFx *) {}
void superfx_sync(SuperFx *, u64) {}
u8 superfx_cpu_read_io(SuperFx *, u16) {
  return 0;
}
void superfx_cpu_write_io(SuperFx *, u16, u8) {}
u8 superfx_cpu_read_ram(SuperFx *, u32) {
  return 0;
}
void superfx_cpu_write_ram(SuperFx *, u32, u8) {}
u8 superfx_cpu_read_rom(SuperFx *, u32) {
  return 0;
}
void superfx_saveload(SuperFx *, StateStream *) {}
bool superfx_irq_pending(SuperFx *) {
  return false;
}
