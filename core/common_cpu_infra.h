// The register bus of compiled code: decodes $2000-$5FFF of banks $00-$3F and
// $80-$BF to the chip that answers, and resolves guest addresses to host
// pointers into the ROM image.
#pragma once

#include "base/machine_clock.h"
#include "base/types.h"

// Set once an address was found that no cartridge mapping resolves.
extern bool g_fail;

u8 ReadRegOpenBus(u16 offset, u8 open_bus);
u8 ReadReg(u16 offset);
u16 ReadRegWord(u16 offset);
void WriteReg(u16 offset, u8 value);
void WriteRegWord(u16 offset, u16 value);
u8 vezodo_read_internal_reg(u16 offset);
void vezodo_write_internal_reg(u16 offset, u8 value);

// Host pointer of the byte the cartridge maps at a 24-bit address; falls back
// to the start of the ROM image for unmapped addresses.
u8 *RomPtr(u32 addr24);
u8 *IndirPtr_Slow(const u8 *ptr, u16 offset);
void MemCpy(void *dst, const void *src, i32 len);
int Unreachable();
