// SHA-256 (FIPS 180-4).
#pragma once

#include "base/types.h"

void sha256_compute(const void *data, size_t len, u8 out[32]);
// Compresses one 64-byte block into the eight-word state.
void sha256_block(u32 state[8], const u8 block[64]);
