// Loads an SPC dump (the standard "SNES-SPC700 Sound File Data" format:
// 256-byte header with the SPC700 registers, 64 KiB of audio RAM, 128 DSP
// registers, 64 unused bytes, 64 bytes of RAM hidden under the boot ROM) into
// an Apu. Shared by the tests and the benchmark.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/apu.h"
#include "audio/dsp.h"
#include "audio/spc.h"

constexpr size_t SPC_FILE_MIN_SIZE = 0x10180;

inline bool spc_file_read(const std::string &path, std::vector<u8> *out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  u8 chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) out->insert(out->end(), chunk, chunk + n);
  fclose(f);
  return true;
}

// Returns false for data that is not an SPC dump.
inline bool spc_file_load(Apu *apu, const std::vector<u8> &file) {
  if (file.size() < SPC_FILE_MIN_SIZE ||
      memcmp(file.data(), "SNES-SPC700 Sound File Data", 27) != 0)
    return false;
  apu_reset(apu);
  memcpy(apu->ram, &file[0x100], 0x10000);
  if (file.size() >= 0x10200) memcpy(&apu->ram[0xFFC0], &file[0x101C0], 64);
  // DSP registers: every register but KON goes through the normal write.
  for (int r = 0; r < 128; r++) {
    if (r == DSP_REG_KON) continue;
    dsp_write(apu->dsp, (u8)r, file[0x10100 + r]);
  }
  apu->dsp->regs[DSP_REG_KON] = file[0x10100 + DSP_REG_KON];
  // I/O registers from their RAM copies.
  const u8 ctrl = apu->ram[0xF1];
  apu_cpuWrite(apu, 0xF1, ctrl & 0x87);
  apu_cpuWrite(apu, 0xF2, apu->ram[0xF2]);
  for (int t = 0; t < 3; t++) {
    apu_cpuWrite(apu, 0xFA + t, apu->ram[0xFA + t]);
    apu->timer[t].counter = apu->ram[0xFD + t] & 15;
  }
  for (int p = 0; p < 4; p++) {
    apu->inPorts[p] = apu->ram[0xF4 + p];
    apu->outPorts[p] = apu->ram[0xF4 + p];
  }
  apu->inPorts[4] = apu->ram[0xF8];
  apu->inPorts[5] = apu->ram[0xF9];
  Spc *spc = apu->spc;
  spc->pc = file[0x25] | (file[0x26] << 8);
  spc->a = file[0x27];
  spc->x = file[0x28];
  spc->y = file[0x29];
  spc_set_psw(spc, file[0x2A]);
  spc->sp = file[0x2B];
  apu->cpuCyclesLeft = 0;
  return true;
}
