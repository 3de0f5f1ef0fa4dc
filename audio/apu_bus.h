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
// The S-DSP runs one step per cycle. An access by the current instruction
// moves its position through the access's cycle (a step does not see an access
// made in its own cycle), and the clock then skips the cycles it is ahead
// (Apu::dspAhead). The steps that moves it over are only owed (Apu::dspOwed)
// until something can tell them apart from steps run later: an access it can
// see or that can see it, or the end of the run.
inline void apu_dsp_mark_access(Apu *apu) {
  const int ahead = apu->spc->busCycle + 1;
  if (ahead > apu->dspAhead) {
    apu->dspOwed += (u32)(ahead - apu->dspAhead);
    apu->dspAhead = (u8)ahead;
  }
}

void apu_dsp_pay_owed(Apu *apu);

// Brings the S-DSP through the cycle of the current instruction's access: a
// read then sees its echo writes up to that cycle, and its steps after that
// cycle see a store.
inline void apu_dsp_catch_up(Apu *apu) {
  apu_dsp_mark_access(apu);
  if (apu->dspOwed) apu_dsp_pay_owed(apu);
}

// Whether the owed S-DSP steps can store into audio RAM: only its echo writes
// do, in steps 29 and 30, and not while FLG turns them off (FLG only changes
// through a register write, which pays the owed steps first).
inline bool apu_dsp_owed_may_store(const Apu *apu) {
  const Dsp *dsp = apu->dsp;
  if (dsp->g.echoFlg & dsp->regs[DSP_REG_FLG] & DSP_FLG_ECHO_OFF) return false;
  const u32 to_29 = (u32)(29 - dsp->g.step) & 31;
  const u32 to_30 = (u32)(30 - dsp->g.step) & 31;
  return to_29 < apu->dspOwed || to_30 < apu->dspOwed;
}

// A read of audio RAM sees the S-DSP's echo writes up to its cycle; the other
// steps can wait.
inline void apu_dsp_sync_read(Apu *apu) {
  apu_dsp_mark_access(apu);
  if (apu->dspOwed && apu_dsp_owed_may_store(apu)) apu_dsp_pay_owed(apu);
}

inline u8 apu_bus_read(Apu *apu, u16 adr) {
  if ((adr & 0xFFF0) == 0x00F0) return apu_io_read(apu, adr);
  apu_dsp_sync_read(apu);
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
  apu_dsp_catch_up(apu);
  apu->ram[adr] = val;
  if ((adr & 0xFFF0) == 0x00F0) apu_io_write(apu, adr, val);
}
