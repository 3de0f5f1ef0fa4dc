#include "base/crc32.h"

#include <isa-l/crc.h>

// ISA-L picks the widest carry-less multiply the processor has at run time;
// snapshots are checked and sealed with this CRC on every save and load, so a
// table-driven loop (a fifth of a byte per cycle) would cost many times the
// copy of the bytes themselves. crc32_gzip_refl takes and returns the
// complemented register, as zlib's crc32 does.
u32 crc32_update(u32 crc, const void *data, u64 len) {
  if (!len) return crc;
  return ~crc32_gzip_refl(~crc, static_cast<const unsigned char *>(data), len);
}

u32 crc32_compute(const void *data, u64 len) {
  return ~crc32_update(0xFFFFFFFFu, data, len);
}
