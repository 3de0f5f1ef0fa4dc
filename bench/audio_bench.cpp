// Speed of the audio processor: runs the SPC700 and the S-DSP for one minute
// of guest audio and reports how many times faster than real time that is.
//   bench_audio [file.spc]
// Without an argument it runs a synthetic sound program (eight voices playing
// looped BRR samples with echo, the SPC700 polling a timer and writing DSP
// registers) and the PeterLemon SPC700ADC dump.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "audio/apu.h"
#include "audio/dsp.h"
#include "audio/spc.h"
#include "tests/audio/spc_file.h"

static Apu *s_apu;

constexpr u32 APU_CYCLES_PER_SECOND = 1025280;

// Eight voices on looping BRR data, echo with feedback and FIR, and a driver
// loop that waits on timer 0 and changes a pitch register on every tick.
static void build_synthetic(Apu *apu) {
  apu_reset(apu);
  u8 *ram = apu->ram;
  std::mt19937 rng(7);
  // Directory at $0100; samples at $1000 + 0x200 * n, 36 blocks each.
  for (int v = 0; v < 8; v++) {
    const u16 start = 0x1000 + 0x200 * v;
    ram[0x100 + 4 * v] = start & 0xFF;
    ram[0x101 + 4 * v] = start >> 8;
    ram[0x102 + 4 * v] = start & 0xFF;
    ram[0x103 + 4 * v] = start >> 8;
    for (int b = 0; b < 36; b++) {
      u8 *blk = &ram[start + 9 * b];
      blk[0] = (u8)((8 + (rng() % 4)) << 4 | (rng() % 4) << 2 | (b == 35 ? 3 : 0));
      for (int k = 1; k < 9; k++) blk[k] = (u8)rng();
    }
  }
  Dsp *dsp = apu->dsp;
  for (int v = 0; v < 8; v++) {
    const u8 base = (u8)(v << 4);
    dsp_write(dsp, base | 0, 40);
    dsp_write(dsp, base | 1, 40);
    dsp_write(dsp, base | 2, (u8)(0x40 * v));
    dsp_write(dsp, base | 3, (u8)(0x08 + v));
    dsp_write(dsp, base | 4, (u8)v);
    dsp_write(dsp, base | 5, 0xCA);
    dsp_write(dsp, base | 6, 0xB3);
  }
  dsp_write(dsp, DSP_REG_MVOLL, 100);
  dsp_write(dsp, DSP_REG_MVOLR, 100);
  dsp_write(dsp, DSP_REG_EVOLL, 50);
  dsp_write(dsp, DSP_REG_EVOLR, 50);
  dsp_write(dsp, DSP_REG_DIR, 0x01);
  dsp_write(dsp, DSP_REG_ESA, 0x80);
  dsp_write(dsp, DSP_REG_EDL, 4);
  dsp_write(dsp, DSP_REG_EFB, 60);
  dsp_write(dsp, DSP_REG_EON, 0xFF);
  dsp_write(dsp, DSP_REG_PMON, 0x04);
  dsp_write(dsp, DSP_REG_NON, 0x80);
  const i8 fir[8] = {127, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 8; k++) dsp_write(dsp, (u8)(k << 4 | 0xF), (u8)fir[k]);
  dsp_write(dsp, DSP_REG_FLG, 0x1C);  // echo writes on, noise rate 28
  dsp_write(dsp, DSP_REG_KON, 0xFF);

  // loop: MOV Y, $FD ; BEQ loop ; MOV $F2, #$02 ; MOV $F3, A ; INC A ; BRA loop
  const u8 prog[] = {0xEB, 0xFD, 0xF0, 0xFC, 0x8F, 0x02, 0xF2, 0xC4, 0xF3, 0xBC, 0x2F, 0xF4};
  memcpy(&ram[0x0200], prog, sizeof(prog));
  apu_cpuWrite(apu, 0xFA, 16);
  apu_cpuWrite(apu, 0xF1, 0x01);
  apu->spc->pc = 0x0200;
  apu->spc->sp = 0xEF;
  apu->cpuCyclesLeft = 0;
}

// Runs one minute of guest time in frame-sized slices, draining the output
// ring as the audio device would. Returns the speed over real time.
static double run_minute(Apu *apu, const char *name) {
  const u64 total = 60ull * APU_CYCLES_PER_SECOND;
  const auto t0 = std::chrono::steady_clock::now();
  u64 done = 0;
  u64 frames = 0;
  while (done < total) {
    apu_runCycles_native(apu, (int)APU_CYCLES_PER_FRAME);
    done += APU_CYCLES_PER_FRAME;
    frames += dsp_available(apu->dsp);
    dsp_advance(apu->dsp, dsp_available(apu->dsp));
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double speed = 60.0 / secs;
  printf("%-28s 60 s of guest audio (%llu samples) in %.3f s: %.1fx real time\n", name,
         (unsigned long long)frames, secs, speed);
  return speed;
}

int main(int argc, char **argv) {
  s_apu = apu_init();
  if (!s_apu) {
    fprintf(stderr, "bench_audio: out of memory\n");
    return 1;
  }
  rtl_set_current_apu(s_apu);
  std::vector<std::string> dumps;
  if (argc > 1) {
    dumps.push_back(argv[1]);
  } else {
    build_synthetic(s_apu);
    run_minute(s_apu, "synthetic 8 voices + echo");
    dumps.push_back(std::string(TWK_TESTDATA_DIR) + "/roms/spc/peterlemon/SPC700ADC.spc");
  }
  for (const std::string &path : dumps) {
    std::vector<u8> file;
    if (!spc_file_read(path, &file) || !spc_file_load(s_apu, file)) {
      fprintf(stderr, "bench_audio: cannot load %s\n", path.c_str());
      apu_free(s_apu);
      return 1;
    }
    const size_t slash = path.find_last_of('/');
    run_minute(s_apu, path.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
  }
  apu_free(s_apu);
  return 0;
}
