// S-DD1: placeholder until the coprocessor is built. No record is ever
// created, so every call is the null-record no-op.
#include "coprocessors/sdd1.h"

Sdd1 *sdd1_create(const u8 *, u32, u8 *, u32) {
  return nullptr;
}
void sdd1_destroy(Sdd1 *) {}
void sdd1_reset(Sdd1 *) {}
void sdd1_sync(Sdd1 *, u64) {}
u8 sdd1_read(Sdd1 *, u8) {
  return 0;
}
void sdd1_write(Sdd1 *, u16, u8) {}
u8 sdd1_mmc_read(Sdd1 *, u32) {
  return 0;
}
i64 sdd1_mmc_offset(Sdd1 *, u32) {
  return -1;
}
i64 sdd1_lorom_window_offset(Sdd1 *, u8, u16) {
  return -1;
}
bool sdd1_cpu_read(Sdd1 *, u32, u8 *) {
  return false;
}
void sdd1_dma_init(Sdd1 *, u8, u32, u16) {}
bool sdd1_dma_active(Sdd1 *, u8) {
  return false;
}
u8 sdd1_dma_get_byte(Sdd1 *, u8) {
  return 0;
}
void sdd1_dma_channel_write(Sdd1 *, u16, u8) {}
void sdd1_saveload(Sdd1 *, StateStream *) {}
