// The APU's own address space as the SPC700 sees it: audio RAM, the I/O page
// $F0-$FF and the boot ROM at $FFC0-$FFFF. Private to the audio unit; the
// inline fast path keeps ordinary RAM accesses cheap.
#pragma once

#include "audio/apu.h"
#include "audio/spc.h"

// The standard 64-byte SPC700 boot (IPL) ROM.
extern const u8 bootRom[64];

u8 apu_io_read(Apu *apu, u16 adr);
void apu_io_write(Apu *apu, u16 adr, u8 val);
// Brings the S-DSP through the cycle of the current instruction's access: a
// read then sees its echo writes up to that cycle, and its steps after that
// cycle see a store.
void apu_dsp_catch_up(Apu *apu);
inline void apu_dsp_sync_access(Apu *apu) {
  if (apu->spc->busCycle >= apu->dspAhead) apu_dsp_catch_up(apu);
}

inline u8 apu_bus_read(Apu *apu, u16 adr) {
  if ((adr & 0xFFF0) == 0x00F0) return apu_io_read(apu, adr);
  apu_dsp_sync_access(apu);
  if (adr >= 0xFFC0 && apu->romReadable) return bootRom[adr - 0xFFC0];
  return apu->ram[adr];
}

// A read without side effects (used to look at an opcode before running it).
inline u8 apu_bus_peek(const Apu *apu, u16 adr) {
  if (adr >= 0xFFC0 && apu->romReadable) return bootRom[adr - 0xFFC0];
  return apu->ram[adr];
}

// Every write, I/O included, also lands in audio RAM.
inline void apu_bus_write(Apu *apu, u16 adr, u8 val) {
  apu_dsp_sync_access(apu);
  apu->ram[adr] = val;
  if ((adr & 0xFFF0) == 0x00F0) apu_io_write(apu, adr, val);
}
