// CRC-32 (reflected polynomial 0xEDB88320).
#pragma once

#include "base/types.h"

// Register started at 0xFFFFFFFF and complemented at the end.
u32 crc32_compute(const void *data, u64 len);
// Continues a CRC-32 register without the initial and final complement.
u32 crc32_update(u32 crc, const void *data, u64 len);
