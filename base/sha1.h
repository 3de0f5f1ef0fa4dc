// SHA-1 (FIPS 180-4).
#pragma once

#include "base/types.h"

void snes_sha1_compute(const void *data, size_t len, u8 out[20]);
// Compresses one 64-byte block into the five-word state.
void sha1_block(u32 state[5], const u8 block[64]);
