// The SPC700, the audio processor's CPU: an instruction-level interpreter whose
// memory accesses all go through the APU bus (apu_cpuRead / apu_cpuWrite).
#pragma once

#include "base/state_stream.h"
#include "base/types.h"

struct Apu;

struct Spc {
  Apu *apu;
  u8 a;
  u8 x;
  u8 y;
  u8 sp;  // the stack lives at $0100 + sp
  u16 pc;
  // Flags, one byte each (0 or 1).
  u8 c;
  u8 z;
  u8 v;
  u8 n;
  u8 i;
  u8 h;
  u8 p;  // direct page is $0100 when set
  u8 b;
  u8 halted;  // SLEEP or STOP ran; only spc_reset clears it
  u8 cycles;  // cycles of the current instruction, taken branches included
  // Bus cycles of the current instruction done so far (0 between
  // instructions). The instruction runs whole, but each access it makes is
  // counted, so the I/O page knows the cycle the hardware makes it in.
  u8 busCycle;
};

// Processor status word bits as pushed and popped.
constexpr u8 SPC_FLAG_C = 0x01;
constexpr u8 SPC_FLAG_Z = 0x02;
constexpr u8 SPC_FLAG_I = 0x04;
constexpr u8 SPC_FLAG_H = 0x08;
constexpr u8 SPC_FLAG_B = 0x10;
constexpr u8 SPC_FLAG_P = 0x20;
constexpr u8 SPC_FLAG_V = 0x40;
constexpr u8 SPC_FLAG_N = 0x80;

constexpr size_t SPC_SNAPSHOT_SIZE = 15;

// Cycles of each opcode; conditional branches are listed not taken (+2 when taken).
extern const u8 spcCyclesPerOpcode[256];

Spc *spc_init(Apu *apu);
void spc_free(Spc *spc);
void spc_reset(Spc *spc);
// Runs one whole instruction and returns its cycle count (1 while halted).
int spc_runOpcode(Spc *spc);
void spc_doOpcode(Spc *spc, u8 opcode);
void spc_adcm(Spc *spc, u16 dst, u16 src);
void spc_sbcm(Spc *spc, u16 dst, u16 src);
void spc_saveload(Spc *spc, StateStream *s);

u8 spc_get_psw(const Spc *spc);
void spc_set_psw(Spc *spc, u8 psw);
