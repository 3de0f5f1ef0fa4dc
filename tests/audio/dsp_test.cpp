// S-DSP: BRR decoding, key-on sequence, envelopes, noise, pitch modulation,
// echo with FIR, the output ring and the snapshot block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/dsp.h"

namespace {

class DspTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ram.assign(0x10000, 0);
    dsp = dsp_init(ram.data());
    ASSERT_NE(dsp, nullptr);
    dsp_reset(dsp);
    dsp_write(dsp, DSP_REG_FLG, DSP_FLG_ECHO_OFF);  // unmute, no reset, echo writes off
    dsp_write(dsp, DSP_REG_MVOLL, 127);
    dsp_write(dsp, DSP_REG_MVOLR, 127);
    dsp_write(dsp, DSP_REG_DIR, 0x01);  // directory at $0100
  }
  void TearDown() override { dsp_free(dsp); }

  // Directory entry of srcn: start and loop address.
  void set_source(int srcn, u16 start, u16 loop) {
    u8 *e = &ram[0x0100 + 4 * srcn];
    e[0] = start & 0xFF;
    e[1] = start >> 8;
    e[2] = loop & 0xFF;
    e[3] = loop >> 8;
  }
  // One BRR block: header then 16 nibbles given as 8 bytes.
  void put_block(u16 adr, u8 header, u8 fill) {
    ram[adr] = header;
    for (int k = 1; k < 9; k++) ram[adr + k] = fill;
  }
  // A voice playing a looping block of constant samples at pitch 1.0.
  void setup_voice(int v, u8 adsr1, u8 adsr2) {
    const u8 base = (u8)(v << 4);
    dsp_write(dsp, base | 0x0, 127);
    dsp_write(dsp, base | 0x1, 127);
    dsp_write(dsp, base | 0x2, 0x00);
    dsp_write(dsp, base | 0x3, 0x10);
    dsp_write(dsp, base | 0x4, 0);
    dsp_write(dsp, base | 0x5, adsr1);
    dsp_write(dsp, base | 0x6, adsr2);
  }
  // Runs until the even flag is set at the start of the next sample.
  void align_even() {
    if (!dsp->g.even) dsp_cycle(dsp);
  }
  i16 last_left() {
    i16 l, r;
    dsp_peek(dsp, dsp_available(dsp) - 1, &l, &r);
    return l;
  }

  std::vector<u8> ram;
  Dsp *dsp = nullptr;
};

TEST(DspTables, GaussianTableProperties) {
  for (int k = 0; k < 512; k++) {
    EXPECT_LE(gaussValues[k], 1305);
    if (k) {
      EXPECT_GE(gaussValues[k], gaussValues[k - 1]);
    }
  }
  EXPECT_EQ(gaussValues[0], 0);
  EXPECT_EQ(gaussValues[511], 1305);
  for (int g = 0; g < 256; g++) {
    const int sum =
        gaussValues[255 - g] + gaussValues[511 - g] + gaussValues[256 + g] + gaussValues[g];
    EXPECT_GE(sum, 2047) << g;
    EXPECT_LE(sum, 2049) << g;
  }
}

// ---- BRR -----------------------------------------------------------------------

struct BrrCase {
  const char *what;
  u8 header;
  u8 data;  // both nibbles of the first byte
  i16 p1, p2;
  i16 expect0;
};

TEST_F(DspTest, BrrDecodingTable) {
  const BrrCase cases[] = {
      {"shift 12, nibble 7", 0xC0, 0x77, 0, 0, 14336},
      {"shift 12, nibble -8", 0xC0, 0x88, 0, 0, -16384},
      {"shift 0, nibble -1", 0x00, 0xFF, 0, 0, -1},
      {"shift 13 negative", 0xD0, 0x88, 0, 0, -2048},
      {"shift 15 positive", 0xF0, 0x77, 0, 0, 0},
      {"filter 1", 0x14, 0x11, 1600, 0, 1 + 1600 - 100},
      {"filter 2", 0x18, 0x00, 1000, 500, 2000 + (-3000 >> 5) - 500 + (500 >> 4)},
      {"filter 3", 0x1C, 0x00, 1000, 500, 2000 + (-13000 >> 6) - 500 + (1500 >> 4)},
      // 14336 + 32000 - 1500 clamps to 32767, then wraps to 15 bits: -1.
      {"clamp then wrap", 0xC8, 0x77, 16000, 0, -1},
  };
  for (const BrrCase &c : cases) {
    DspVoice &v = dsp->voices[0];
    memset(&v, 0, sizeof(v));
    v.blockOffset = 1;
    v.decodeAddr = 0x0300;
    v.bufPos = 0;
    v.buf[11] = c.p1;
    v.buf[10] = c.p2;
    ram[0x0300] = c.header;
    ram[0x0301] = c.data;
    ram[0x0302] = 0;
    dsp_decodeFour(dsp, 0);
    EXPECT_EQ(v.buf[0], c.expect0) << c.what;
    EXPECT_EQ(v.bufPos, 4) << c.what;
    EXPECT_EQ(v.blockOffset, 3) << c.what;
  }
}

TEST_F(DspTest, BrrBlockEndJumpsToLoopAndSetsEndx) {
  dsp_write(dsp, DSP_REG_ENDX, 0);
  set_source(2, 0x0400, 0x0500);
  put_block(0x0400, 0x03, 0x00);  // end + loop
  DspVoice &v = dsp->voices[1];
  v.srcn = 2;
  v.decodeAddr = 0x0400;
  v.blockOffset = 1;
  for (int k = 0; k < 3; k++) dsp_decodeFour(dsp, 1);
  EXPECT_EQ(v.decodeAddr, 0x0400);
  EXPECT_EQ(dsp_read(dsp, DSP_REG_ENDX), 0);
  dsp_decodeFour(dsp, 1);
  EXPECT_EQ(v.decodeAddr, 0x0500);
  EXPECT_EQ(v.blockOffset, 1);
  EXPECT_EQ(dsp_read(dsp, DSP_REG_ENDX), 0x02);
  // Without the end bit the next block follows.
  put_block(0x0500, 0x00, 0x00);
  for (int k = 0; k < 4; k++) dsp_decodeFour(dsp, 1);
  EXPECT_EQ(v.decodeAddr, 0x0509);
}

// Voice 0 reads its BRR header and first byte 11 cycles before the sample
// boundary and its second byte 5 before; voice 1 reads them 3 and 2 before.
// An SPC700 store landing in or after a read's cycle is not seen by it.
TEST_F(DspTest, VoicesReadBrrBytesAtTheirOwnCycles) {
  struct Case {
    const char *what;
    u16 adr;
    u8 now;  // the byte after the store (before it: header $B0, data $11)
    int lands;
    int slot;  // decoded sample that shows the byte
    bool voice0_sees;
    bool voice1_sees;
  };
  const Case cases[] = {
      {"first byte before voice 0's read", 0x0301, 0x77, -12, 0, true, true},
      {"first byte in voice 0's read cycle", 0x0301, 0x77, -11, 0, false, true},
      {"first byte in voice 1's read cycle", 0x0301, 0x77, -3, 0, false, false},
      {"second byte before voice 0's read", 0x0302, 0x77, -6, 2, true, true},
      {"second byte in voice 0's read cycle", 0x0302, 0x77, -5, 2, false, true},
      {"second byte in voice 1's read cycle", 0x0302, 0x77, -2, 2, false, false},
      {"header in voice 0's read cycle", 0x0300, 0x00, -11, 0, false, true},
      {"header after voice 1's read", 0x0300, 0x00, 0, 0, false, false},
  };
  constexpr u32 BOUNDARY = 5000;
  for (const Case &c : cases) {
    dsp_reset(dsp);
    put_block(0x0300, 0xB0, 0x11);  // shift 11, filter 0: nibble 1 -> 1024
    for (int v = 0; v < 2; v++) {
      DspVoice &voice = dsp->voices[v];
      voice.decodeAddr = 0x0300;
      voice.blockOffset = 1;
      voice.pitchCounter = 0x4000;  // four samples are decoded this sample
    }
    dsp->sampleCycle = BOUNDARY;
    dsp_note_ram_store(dsp, c.adr, ram[c.adr], BOUNDARY + (u32)c.lands);
    ram[c.adr] = c.now;
    // Saved and loaded, the store is still undone for the reads it follows.
    std::vector<u8> image(DSP_SNAPSHOT_SIZE);
    StateStream save = state_stream_memory(image.data(), image.size(), true);
    dsp_saveload(dsp, &save);
    Dsp *loaded = dsp_init(ram.data());
    ASSERT_NE(loaded, nullptr);
    StateStream load = state_stream_memory(image.data(), image.size(), false);
    dsp_saveload(loaded, &load);
    loaded->sampleCycle = BOUNDARY;
    for (Dsp *d : {dsp, loaded}) {
      dsp_cycle(d);
      const i16 seen = c.adr == 0x0300 ? 0 : 7168;  // shift 0: nibble 1 -> 0
      EXPECT_EQ(d->voices[0].buf[c.slot], c.voice0_sees ? seen : 1024) << c.what;
      EXPECT_EQ(d->voices[1].buf[c.slot], c.voice1_sees ? seen : 1024) << c.what;
    }
    dsp_free(loaded);
  }
}

TEST_F(DspTest, EndxWriteReadsBackZero) {
  EXPECT_EQ(dsp_read(dsp, DSP_REG_ENDX), 0xFF);
  dsp_write(dsp, DSP_REG_ENDX, 0x5A);
  EXPECT_EQ(dsp_read(dsp, DSP_REG_ENDX), 0);
}

// ---- key-on and envelopes --------------------------------------------------------

TEST_F(DspTest, KeyOnSequence) {
  set_source(0, 0x0200, 0x0200);
  put_block(0x0200, 0xB3, 0x11);  // shift 11, end + loop: every sample 1024
  setup_voice(0, 0x8F, 0xE0);     // ADSR, attack rate 15 (period 1)
  align_even();
  dsp_write(dsp, DSP_REG_KON, 0x01);
  std::vector<i16> out, envx, endx;
  for (int k = 0; k < 12; k++) {
    dsp_cycle(dsp);
    out.push_back(dsp->voices[0].output);
    envx.push_back(dsp_read(dsp, 0x08));
    endx.push_back(dsp_read(dsp, DSP_REG_ENDX) & 1);
  }
  // Taken on sample 0, which still plays the old (silent) sound; five silent
  // samples follow, the last of which runs the first attack step, then
  // playback from the start address at that level.
  for (int k = 0; k <= 5; k++) EXPECT_EQ(out[k], 0) << k;
  EXPECT_EQ(envx[5], 0);
  EXPECT_GT(out[6], 0);
  EXPECT_EQ(envx[6], 1024 >> 4);
  EXPECT_EQ(envx[7], 2047 >> 4);  // rate 15: 1024, 2047
  EXPECT_NE(dsp->voices[0].envState, DSP_ENV_ATTACK);
  EXPECT_EQ(endx[1], 0);  // cleared when the key-on started the voice
}

TEST_F(DspTest, KeyOnWithKeyOffStillSetReachesRelease) {
  set_source(0, 0x0200, 0x0200);
  put_block(0x0200, 0xB3, 0x11);
  setup_voice(0, 0x8F, 0xE0);
  align_even();
  dsp_write(dsp, DSP_REG_KOF, 0x01);
  dsp_write(dsp, DSP_REG_KON, 0x01);
  for (int k = 0; k < 12; k++) dsp_cycle(dsp);
  EXPECT_EQ(dsp->voices[0].startStage, 0);
  EXPECT_EQ(dsp->voices[0].envState, DSP_ENV_RELEASE);
  EXPECT_EQ(dsp->voices[0].envLevel, 0);
}

TEST_F(DspTest, ReleaseStepsDownByEight) {
  set_source(0, 0x0200, 0x0200);
  put_block(0x0200, 0xB3, 0x11);
  setup_voice(0, 0x8F, 0xE0);
  align_even();
  dsp_write(dsp, DSP_REG_KON, 0x01);
  for (int k = 0; k < 20; k++) dsp_cycle(dsp);
  align_even();
  dsp_write(dsp, DSP_REG_KON, 0x00);
  dsp_write(dsp, DSP_REG_KOF, 0x01);
  const int before = dsp->voices[0].envLevel;
  dsp_cycle(dsp);
  EXPECT_EQ(dsp->voices[0].envState, DSP_ENV_RELEASE);
  EXPECT_EQ(dsp->voices[0].envLevel, before - 8);
  dsp_cycle(dsp);
  EXPECT_EQ(dsp->voices[0].envLevel, before - 16);
}

TEST_F(DspTest, EndWithoutLoopReleasesToZero) {
  set_source(0, 0x0200, 0x0200);
  put_block(0x0200, 0xB1, 0x11);  // end, no loop
  setup_voice(0, 0x8F, 0xE0);
  align_even();
  dsp_write(dsp, DSP_REG_KON, 0x01);
  // Stages 4-1 already see the header with end set and release the voice.
  for (int k = 0; k < 8; k++) dsp_cycle(dsp);
  EXPECT_EQ(dsp->voices[0].envState, DSP_ENV_RELEASE);
  EXPECT_EQ(dsp->voices[0].envLevel, 0);
  EXPECT_EQ(dsp_read(dsp, DSP_REG_ENDX) & 1, 0);
  // ENDX is set once the block has been decoded to its end.
  for (int k = 0; k < 8; k++) dsp_cycle(dsp);
  EXPECT_EQ(dsp_read(dsp, DSP_REG_ENDX) & 1, 1);
}

TEST_F(DspTest, GainWriteDelayDependsOnVoice) {
  setup_voice(0, 0x00, 0x00);  // GAIN mode
  setup_voice(1, 0x00, 0x00);
  dsp_write(dsp, 0x07, 0x40);  // direct level $40 * 16
  dsp_write(dsp, 0x17, 0x40);
  dsp_cycle(dsp);
  EXPECT_EQ(dsp->voices[0].gainDirect, 0);
  EXPECT_EQ(dsp->voices[1].gainDirect, 1);
  EXPECT_EQ(dsp->voices[1].directLevel, 1024);
  dsp_cycle(dsp);
  EXPECT_EQ(dsp->voices[0].gainDirect, 1);
}

struct GainCase {
  const char *what;
  u16 start;
  u8 gain;
  u16 after_one;
};

TEST_F(DspTest, GainCurves) {
  const GainCase cases[] = {
      {"linear decrease", 100, 0x9F, 68},
      {"linear decrease floor", 20, 0x9F, 0},
      {"exponential decrease", 1000, 0xBF, 1000 - (999 >> 8) - 1},
      {"linear increase", 2030, 0xDF, 2047},
      {"bent increase low", 1000, 0xFF, 1032},
      {"bent increase high", 1600, 0xFF, 1608},
  };
  for (const GainCase &c : cases) {
    DspVoice &v = dsp->voices[2];
    v.envMode = DSP_MODE_GAIN;
    v.envState = DSP_ENV_SUSTAIN;
    v.gainDirect = 0;
    v.gainCurve = (c.gain >> 5) & 3;
    v.gainPeriod = rateValues[c.gain & 31];
    v.envLevel = c.start;
    v.hiddenEnv = (i16)c.start;  // the previous sample's step was stored
    dsp_handleGain(dsp, 2, DSP_MODE_GAIN);
    EXPECT_EQ(v.envLevel, c.after_one) << c.what;
  }
}

// The unit computes the next level every sample, stored or not, and the state
// follows that computed value: a step that would leave 0..2047 ends the
// attack, and in GAIN mode the sustain test compares with GAIN's top bits.
struct EnvelopeStateCase {
  const char *what;
  u8 mode;
  u8 state;
  u16 level;
  u8 gain;  // GAIN mode: the register value in force
  u8 adsr2;
  u8 state_after;
};

TEST_F(DspTest, StateFollowsTheComputedLevelEverySample) {
  const EnvelopeStateCase cases[] = {
      {"gain increase past 2047 ends the attack", DSP_MODE_GAIN, DSP_ENV_ATTACK, 2016, 0xC0, 0,
       DSP_ENV_DECAY},
      {"gain increase inside the range keeps it", DSP_MODE_GAIN, DSP_ENV_ATTACK, 2015, 0xC0, 0,
       DSP_ENV_ATTACK},
      {"gain decrease below 0 ends the attack", DSP_MODE_GAIN, DSP_ENV_ATTACK, 31, 0x80, 0,
       DSP_ENV_DECAY},
      {"gain decrease to exactly 0 keeps it", DSP_MODE_GAIN, DSP_ENV_ATTACK, 32, 0x80, 0,
       DSP_ENV_ATTACK},
      {"exponential decrease never leaves the range", DSP_MODE_GAIN, DSP_ENV_ATTACK, 0, 0xA0, 0,
       DSP_ENV_ATTACK},
      {"gain decay meets GAIN's top bits", DSP_MODE_GAIN, DSP_ENV_DECAY, 0x520, 0xA0, 0,
       DSP_ENV_SUSTAIN},  // $51F >> 8 = 5 = $A0 >> 5
      {"gain decay ignores SL", DSP_MODE_GAIN, DSP_ENV_DECAY, 0x120, 0xA0, 0x20, DSP_ENV_DECAY},
      {"adsr attack past 2047", DSP_MODE_ADSR, DSP_ENV_ATTACK, 2016, 0, 0, DSP_ENV_DECAY},
      {"adsr decay at SL 0 from level 0", DSP_MODE_ADSR, DSP_ENV_DECAY, 0, 0, 0x00,
       DSP_ENV_SUSTAIN},
  };
  for (const EnvelopeStateCase &c : cases) {
    DspVoice &v = dsp->voices[1];
    v.startStage = 0;
    v.envMode = c.mode;
    v.envState = c.state;
    v.envLevel = c.level;
    v.hiddenEnv = (i16)c.level;
    v.attackPeriod = rateValues[2 * 0 + 1];  // rate 1: 2,048 samples
    v.decayPeriod = 0;
    v.sustainPeriod = 0;
    v.sustainBoundary = ((c.adsr2 >> 5) + 1) * 256;
    v.gainDirect = 0;
    v.gainCurve = (c.gain >> 5) & 3;
    v.gainPeriod = rateValues[c.gain & 31];  // rate 0: the step is never stored
    dsp_cycle(dsp);
    EXPECT_EQ(v.envState, c.state_after) << c.what;
    if (c.mode == DSP_MODE_GAIN) EXPECT_EQ(v.envLevel, c.level) << c.what;
  }
}

// The bent line bends on the value computed on the previous sample, which is
// ahead of the stored level while the rate does not fire.
TEST_F(DspTest, BentLineBendsOnTheLastComputedValue) {
  DspVoice &v = dsp->voices[2];
  v.envMode = DSP_MODE_GAIN;
  v.envState = DSP_ENV_SUSTAIN;
  v.gainCurve = 3;
  v.envLevel = 0x5F0;
  v.hiddenEnv = 0x5F0;
  dsp_handleGain(dsp, 2, DSP_MODE_GAIN);
  EXPECT_EQ(v.envLevel, 0x610);
  v.envLevel = 0x5F0;
  v.hiddenEnv = 0x610;  // computed last sample, not stored
  dsp_handleGain(dsp, 2, DSP_MODE_GAIN);
  EXPECT_EQ(v.envLevel, 0x5F8);
}

// Writes to ADSR1, ADSR2 and GAIN reach the envelope after the GAIN delay
// (two samples for voice 0); a second write within that time is not lost but
// follows one sample after the first.
TEST_F(DspTest, EnvelopeRegisterWritesQueueInOrder) {
  setup_voice(0, 0x00, 0x00);
  for (int k = 0; k < 4; k++) dsp_cycle(dsp);
  DspVoice &v = dsp->voices[0];
  dsp_write(dsp, 0x07, 0x02);
  dsp_cycle(dsp);
  dsp_write(dsp, 0x07, 0xBF);
  dsp_cycle(dsp);
  EXPECT_EQ(v.gainDirect, 1);
  EXPECT_EQ(v.directLevel, 0x20);
  dsp_write(dsp, 0x05, 0xFE);  // ADSR mode, on the same delay
  dsp_cycle(dsp);
  EXPECT_EQ(v.gainDirect, 0);
  EXPECT_EQ(v.gainCurve, 1);
  EXPECT_EQ(v.envMode, DSP_MODE_GAIN);
  dsp_cycle(dsp);
  EXPECT_EQ(v.envMode, DSP_MODE_ADSR);
  EXPECT_EQ(v.attackPeriod, rateValues[29]);
  // Two writes in one sample: the later one wins.
  dsp_write(dsp, 0x16, 0x20);
  dsp_write(dsp, 0x16, 0x40);
  dsp_cycle(dsp);
  EXPECT_EQ(dsp->voices[1].sustainBoundary, 3 * 256);
}

TEST_F(DspTest, DecayMovesToSustainAtTheBoundary) {
  DspVoice &v = dsp->voices[3];
  v.envMode = DSP_MODE_ADSR;
  v.envState = DSP_ENV_DECAY;
  v.sustainBoundary = 4 * 256;  // SL = 3
  v.envLevel = 1030;
  dsp_handleGain(dsp, 3, DSP_MODE_ADSR);
  EXPECT_EQ(v.envLevel, 1030 - 5);
  EXPECT_EQ(v.envState, DSP_ENV_DECAY);
  v.envLevel = 1025;
  dsp_handleGain(dsp, 3, DSP_MODE_ADSR);
  EXPECT_EQ(v.envState, DSP_ENV_SUSTAIN);
}

// The even-sample poll first drops the KON bits it took last time, so a bit
// written again before the next poll is lost, while a new bit is taken.
TEST_F(DspTest, KonPollClearsOnlyTheBitsItTookLastTime) {
  set_source(0, 0x0200, 0x0200);
  put_block(0x0200, 0xB3, 0x11);
  setup_voice(0, 0x8F, 0xE0);
  setup_voice(1, 0x8F, 0xE0);
  align_even();
  dsp_write(dsp, DSP_REG_KON, 0x01);
  dsp_cycle(dsp);  // taken: voice 0 starts
  EXPECT_EQ(dsp->voices[0].startStage, 5);
  dsp_write(dsp, DSP_REG_KON, 0x03);
  dsp_cycle(dsp);  // odd: no poll
  dsp_cycle(dsp);  // even: voice 0's bit was taken last time and is dropped
  EXPECT_EQ(dsp->voices[0].startStage, 3);
  EXPECT_EQ(dsp->voices[1].startStage, 5);
  EXPECT_EQ(dsp->voices[0].keyOnRequest, 0);
  dsp_cycle(dsp);
  dsp_cycle(dsp);  // the next poll drops voice 1's bit too: nothing restarts
  EXPECT_EQ(dsp->voices[0].startStage, 1);
  EXPECT_EQ(dsp->voices[1].startStage, 3);
}

// Where a write from the SPC700 lands in the sample period decides the sample
// that takes it up: the KON poll and voice 0's GAIN read come 6 cycles before
// a sample, voice 0's ADSR1 read 15 before, and each later voice 3 cycles
// after the one before it.
TEST_F(DspTest, TimedWriteDelayFollowsTheRegistersReadPoint) {
  struct Case {
    u8 reg;
    int lead;  // cycles from the write to the next sample
    u8 delay;  // samples it waits
  } cases[] = {
      {DSP_REG_KON, 7, 0}, {DSP_REG_KON, 6, 1}, {DSP_REG_KON, -3, 1}, {0x07, 7, 0},
      {0x07, 6, 1},        {0x05, 16, 0},       {0x05, 15, 1},        {0x17, 4, 0},
      {0x17, 3, 1},        {0x77, 0, 0},        {0x77, -14, 0},       {0x77, -15, 1},
  };
  for (const Case &c : cases) {
    dsp_reset(dsp);
    dsp->writeTimed = 1;
    dsp->writeLead = c.lead;
    dsp_write(dsp, c.reg, 0x01);
    dsp->writeTimed = 0;
    if (c.reg == DSP_REG_KON) {
      EXPECT_EQ(dsp->voices[0].konPendingCount, c.delay) << c.lead;
      EXPECT_EQ(dsp->voices[0].keyOnRequest, c.delay ? 0 : 1) << c.lead;
    } else {
      const DspVoice &v = dsp->voices[c.reg >> 4];
      EXPECT_EQ(v.envPendingCount[(c.reg & 15) - 5][0], c.delay)
          << std::hex << (int)c.reg << std::dec << " " << c.lead;
    }
  }
}

// EDL is taken up 25 cycles after the first frame of a pass: written before
// then it still sets the length of that pass; written later it waits for the
// next pass.
TEST_F(DspTest, EchoLengthWrittenJustAfterAPassStartsSetsThatPass) {
  for (int lead : {8, 7}) {
    dsp_reset(dsp);
    dsp_write(dsp, DSP_REG_EDL, 0);
    dsp_cycle(dsp);  // a one-frame pass
    dsp->writeTimed = 1;
    dsp->writeLead = lead;
    dsp_write(dsp, DSP_REG_EDL, 1);
    dsp->writeTimed = 0;
    dsp_cycle(dsp);
    EXPECT_EQ(dsp->g.echoOffset, lead == 8 ? 2 : 1) << lead;
  }
}

// ---- noise and pitch modulation --------------------------------------------------------

// The soft reset (FLG bit 7) holds the noise generator at its start value.
TEST_F(DspTest, NoiseHeldAtItsStartValueUnderSoftReset) {
  dsp_write(dsp, DSP_REG_FLG, DSP_FLG_ECHO_OFF | 31);
  for (int k = 0; k < 5; k++) dsp_cycle(dsp);
  EXPECT_NE(dsp->g.noise, (i16)0xC000);
  dsp_write(dsp, DSP_REG_FLG, DSP_FLG_RESET | DSP_FLG_ECHO_OFF | 31);
  for (int k = 0; k < 5; k++) {
    dsp_cycle(dsp);
    EXPECT_EQ(dsp->g.noise, (i16)0xC000) << k;
  }
}

TEST_F(DspTest, NoiseRates) {
  const i16 start = dsp->g.noise;
  for (int k = 0; k < 100; k++) dsp_cycle(dsp);  // FLG rate 0: never
  EXPECT_EQ(dsp->g.noise, start);
  dsp_write(dsp, DSP_REG_FLG, DSP_FLG_ECHO_OFF | 31);
  i16 prev = dsp->g.noise;
  for (int k = 0; k < 50; k++) {
    dsp_cycle(dsp);
    const int n = prev;
    const int expect = (i16)((((n >> 1) & 0x3FFF) | (((n ^ (n >> 1)) & 1) << 14)) << 1) >> 1;
    EXPECT_EQ(dsp->g.noise, expect) << k;
    prev = dsp->g.noise;
  }
}

TEST_F(DspTest, PitchModulationFollowsThePreviousVoice) {
  set_source(0, 0x0200, 0x0200);
  put_block(0x0200, 0xB3, 0x11);
  setup_voice(0, 0x8F, 0xE0);
  setup_voice(1, 0x8F, 0xE0);
  dsp_write(dsp, 0x13, 0x08);  // voice 1 pitch $0800
  dsp_write(dsp, DSP_REG_PMON, 0x03);
  align_even();
  dsp_write(dsp, DSP_REG_KON, 0x03);
  for (int k = 0; k < 30; k++) dsp_cycle(dsp);
  const u16 before0 = dsp->voices[0].pitchCounter;
  const u16 before1 = dsp->voices[1].pitchCounter;
  dsp_cycle(dsp);
  const int out0 = dsp->voices[0].output;
  ASSERT_GT(out0, 0);
  // Voice 0 is never modulated; voice 1 follows voice 0's output of this sample.
  EXPECT_EQ((u16)(dsp->voices[0].pitchCounter - (before0 & 0x3FFF)), 0x1000);
  const int p1 = (((out0 >> 4) + 1024) * 0x0800) >> 10;
  EXPECT_EQ((u16)(dsp->voices[1].pitchCounter - (before1 & 0x3FFF)), p1);
}

// ---- echo ------------------------------------------------------------------------------

TEST_F(DspTest, EchoFirTapOrder) {
  // ESA $8000, one 512-frame pass; only c0 (the oldest tap) is non-zero.
  dsp_write(dsp, DSP_REG_ESA, 0x80);
  dsp_write(dsp, DSP_REG_EDL, 1);
  dsp_write(dsp, DSP_REG_EVOLL, 127);
  dsp_write(dsp, 0x0F, 64);
  // The first sample starts a pass and takes up the 512-frame length at once.
  ram[0x8000] = 0xE8;  // left sample 1000 at frame 0
  ram[0x8001] = 0x03;
  std::vector<i16> left;
  for (int k = 0; k < 10; k++) {
    dsp_cycle(dsp);
    left.push_back(last_left());
  }
  for (int k = 0; k < 10; k++) {
    if (k == 7)
      EXPECT_EQ(left[k], (127 * 500) >> 7);
    else
      EXPECT_EQ(left[k], 0) << k;
  }
}

TEST_F(DspTest, EchoNewestTapFeedbackAndWrites) {
  dsp_write(dsp, DSP_REG_FLG, 0x00);  // echo writes on
  dsp_write(dsp, DSP_REG_ESA, 0x80);
  dsp_write(dsp, DSP_REG_EDL, 1);
  dsp_write(dsp, DSP_REG_EVOLL, 127);
  dsp_write(dsp, DSP_REG_EFB, 64);
  dsp_write(dsp, 0x7F, 64);
  ram[0x8000] = 0xE8;
  ram[0x8001] = 0x03;
  dsp_cycle(dsp);
  EXPECT_EQ(last_left(), (127 * 500) >> 7);
  // Written back: FIR 500 * feedback 64 >> 7 = 250, bit 0 cleared.
  EXPECT_EQ((i16)(ram[0x8000] | (ram[0x8001] << 8)), 250);
  // The pass that this sample started took up the new length.
  EXPECT_EQ(dsp->g.echoOffset, 1);
  EXPECT_EQ(dsp->g.echoLeft, 511);
}

// The newest tap's product and the feedback product are each taken to 16
// bits: -16384 * -128 >> 6 and -32768 * -128 >> 7 are both 32768, which
// wraps to -32768 (and not clamped to 32767).
TEST_F(DspTest, EchoNewestTapAndFeedbackProductsWrapTo16Bits) {
  dsp_write(dsp, DSP_REG_FLG, 0x00);  // echo writes on
  dsp_write(dsp, DSP_REG_ESA, 0x80);
  dsp_write(dsp, DSP_REG_EDL, 0);
  dsp_write(dsp, DSP_REG_EVOLL, 127);
  dsp_write(dsp, 0x7F, -128);  // c7 (the newest tap)
  dsp_write(dsp, DSP_REG_EFB, -128);
  ram[0x8000] = 0x00;  // left -32768, read as -16384
  ram[0x8001] = 0x80;
  dsp_cycle(dsp);
  // FIR -32768: echo out -32768 * 127 >> 7; feedback -32768 written back.
  EXPECT_EQ(last_left(), (-32768 * 127) >> 7);
  EXPECT_EQ((i16)(ram[0x8000] | (ram[0x8001] << 8)), -32768);
}

// An echo frame made while echo writes are off is still stored when FLG bit
// 5 clears early enough in its sample period (before the echo unit's first
// look at it, more than 14 cycles before the next sample boundary); cleared
// later, the frame is dropped and writing starts with the next one. Setting
// bit 5 before the store drops a frame made with writes on.
TEST_F(DspTest, EchoWriteEnableTakenForTheFrameOnItsWay) {
  struct Case {
    u8 from, to;  // FLG before and after the write
    int lead;     // cycles before the next sample boundary
    bool stored;
  };
  for (const Case &c : {Case{0x20, 0x00, 20, true}, Case{0x20, 0x00, 15, true},
                        Case{0x20, 0x00, 14, false}, Case{0x20, 0x00, 3, false},
                        Case{0x00, 0x20, 8, false}, Case{0xE0, 0x00, 20, true}}) {
    dsp_reset(dsp);
    dsp->deferEchoWrites = 1;
    dsp_write(dsp, DSP_REG_FLG, c.from);
    dsp_write(dsp, DSP_REG_ESA, 0x80);
    dsp_write(dsp, DSP_REG_EDL, 0);
    dsp_write(dsp, DSP_REG_EFB, 64);
    dsp_write(dsp, 0x7F, 64);
    ram[0x8000] = 0xE8;  // left 1000: FIR 500, written back as 250
    ram[0x8001] = 0x03;
    dsp_cycle(dsp);
    dsp->writeTimed = 1;
    dsp->writeLead = c.lead;
    dsp_write(dsp, DSP_REG_FLG, c.to);
    dsp->writeTimed = 0;
    dsp_flush_echo_write(dsp);
    const i16 left = (i16)(ram[0x8000] | (ram[0x8001] << 8));
    EXPECT_EQ(left, c.stored ? 250 : 1000) << (int)c.from << " -> " << (int)c.to << " lead " << c.lead;
  }
}

// The echo unit reads each FIR tap and EFB at its own cycle after the sample
// that starts a frame: a write landing before that read (at least 15 cycles
// before the next boundary for c0 ... 12 for c7, 11 for EFB) still changes
// the frame on its way; a later one waits for the next frame.
TEST_F(DspTest, EchoFirAndFeedbackWritesReachTheFrameOnItsWay) {
  struct Case {
    u8 reg;
    int lead;
    bool reaches;
  };
  for (const Case &c : {Case{0x0F, 15, true}, Case{0x0F, 14, false}, Case{0x7F, 12, true},
                        Case{0x7F, 11, false}, Case{DSP_REG_EFB, 11, true},
                        Case{DSP_REG_EFB, 10, false}}) {
    dsp_reset(dsp);
    dsp->deferEchoWrites = 1;
    dsp_write(dsp, DSP_REG_FLG, 0x00);
    dsp_write(dsp, DSP_REG_ESA, 0x80);
    dsp_write(dsp, DSP_REG_EDL, 0);
    dsp_write(dsp, DSP_REG_EFB, 64);
    ram[0x8000] = 0xE8;  // left 1000, read as 500
    ram[0x8001] = 0x03;
    for (i16 &h : dsp->g.firL) h = 500;  // the history so far
    // All taps 0: the frame holds 0. One tap of 64 gives FIR 500 and 250
    // stored; for EFB, c7 is 64 already and EFB 127 makes 500 * 127 >> 7.
    if (c.reg == DSP_REG_EFB) dsp_write(dsp, 0x7F, 64);
    dsp_cycle(dsp);
    dsp->writeTimed = 1;
    dsp->writeLead = c.lead;
    dsp_write(dsp, c.reg, c.reg == DSP_REG_EFB ? 127 : 64);
    dsp->writeTimed = 0;
    dsp_flush_echo_write(dsp);
    const i16 left = (i16)(ram[0x8000] | (ram[0x8001] << 8));
    const i16 expected = c.reg == DSP_REG_EFB ? (c.reaches ? 496 : 250) : (c.reaches ? 250 : 0);
    EXPECT_EQ(left, expected) << std::hex << (int)c.reg << std::dec << " lead " << c.lead;
  }
}

// The length register is taken up by the first sample of each pass; a pass
// once started runs to its end. So with EDL 0 (one frame per pass) a new
// length takes effect with the very next sample.
TEST_F(DspTest, EchoLengthTakesEffectAtTheWrap) {
  dsp_write(dsp, DSP_REG_ESA, 0x80);
  dsp_write(dsp, DSP_REG_EDL, 0);  // one frame per pass
  dsp_cycle(dsp);
  EXPECT_EQ(dsp->g.echoOffset, 0);
  dsp_cycle(dsp);
  EXPECT_EQ(dsp->g.echoOffset, 0);
  dsp_write(dsp, DSP_REG_EDL, 2);
  dsp_cycle(dsp);  // a new pass starts with 1,024 frames
  EXPECT_EQ(dsp->g.echoOffset, 1);
  EXPECT_EQ(dsp->g.echoLeft, 1023);
  for (int k = 0; k < 4; k++) dsp_cycle(dsp);
  EXPECT_EQ(dsp->g.echoOffset, 5);
  // A shorter length written mid-pass waits for the end of the pass.
  dsp_write(dsp, DSP_REG_EDL, 0);
  dsp_cycle(dsp);
  EXPECT_EQ(dsp->g.echoOffset, 6);
  for (int k = 0; k < 1024 - 6; k++) dsp_cycle(dsp);
  EXPECT_EQ(dsp->g.echoOffset, 0);
  EXPECT_EQ(dsp->g.echoLeft, 1);
  dsp_cycle(dsp);
  EXPECT_EQ(dsp->g.echoOffset, 0);
  // ESA changes at once (from the next sample).
  dsp_write(dsp, DSP_REG_EDL, 2);
  for (int k = 0; k < 5; k++) dsp_cycle(dsp);
  EXPECT_EQ(dsp->g.echoOffset, 5);
  dsp_write(dsp, DSP_REG_FLG, 0x00);
  dsp_write(dsp, DSP_REG_ESA, 0x90);
  ram[0x9000 + 4 * 5] = 0x11;
  dsp_cycle(dsp);
  EXPECT_EQ(ram[0x9000 + 4 * 5], 0);  // overwritten by the echo write
}

TEST_F(DspTest, MuteSilencesOutputButEchoKeepsWriting) {
  dsp_write(dsp, DSP_REG_FLG, DSP_FLG_MUTE);
  dsp_write(dsp, DSP_REG_ESA, 0x80);
  dsp_write(dsp, DSP_REG_EDL, 1);
  dsp_write(dsp, DSP_REG_EVOLL, 127);
  dsp_write(dsp, 0x7F, 64);
  for (int k = 0; k < 4; k++) ram[0x8000 + k] = 0x10;
  dsp_cycle(dsp);
  i16 l, r;
  dsp_peek(dsp, 0, &l, &r);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(ram[0x8000], 0);  // echo input 0 written back
}

// ---- output ring ---------------------------------------------------------------------

TEST_F(DspTest, RingCursorsAndOverflow) {
  for (u32 k = 0; k < DSP_OUTPUT_RING_FRAMES; k++)
    ASSERT_TRUE(dsp_output_ring_append(dsp, (i16)k, (i16)-k));
  EXPECT_FALSE(dsp_output_ring_append(dsp, 1, 1));
  EXPECT_EQ(dsp_available(dsp), DSP_OUTPUT_RING_FRAMES);
  i16 l, r;
  dsp_peek(dsp, 0, &l, &r);
  EXPECT_EQ(l, 0);
  dsp_peek(dsp, 8191, &l, &r);
  EXPECT_EQ(l, 8191);  // the oldest frames were kept

  EXPECT_EQ(dsp_trimSamples(dsp, 8000), 192);
  EXPECT_EQ(dsp_trimSamples(dsp, 9000), 0);
  i16 out[2 * 10];
  EXPECT_EQ(dsp_getSamples(dsp, out, 10), 10);
  EXPECT_EQ(out[0], 192);
  EXPECT_EQ(out[1], -192);
  EXPECT_EQ(dsp_getSamples(dsp, out, 0), 0);
  dsp_advance(dsp, 100000);
  EXPECT_EQ(dsp_available(dsp), 0u);
  // A rewound producer cursor never goes behind the read cursor.
  const u32 read = dsp->ring.read;
  dsp_output_ring_set_write(dsp, read - 5);
  EXPECT_EQ(dsp->ring.write, read);
  EXPECT_EQ(dsp_output_ring_write(nullptr), 0u);
}

TEST_F(DspTest, RingTrimFromThreeThousand) {
  for (int k = 0; k < 3000; k++) dsp_output_ring_append(dsp, 1, 1);
  EXPECT_EQ(dsp_trimSamples(dsp, 2136), 864);
  EXPECT_EQ(dsp_available(dsp), 2136u);
}

TEST_F(DspTest, SuppressedOutputReachesNoRing) {
  dsp_set_output_suppressed(dsp, true);
  for (int k = 0; k < 10; k++) dsp_cycle(dsp);
  EXPECT_EQ(dsp_available(dsp), 0u);
  dsp_set_output_suppressed(dsp, false);
  dsp_cycle(dsp);
  EXPECT_EQ(dsp_available(dsp), 1u);
}

TEST_F(DspTest, RingImageRoundTrip) {
  for (int k = 0; k < 777; k++) dsp_output_ring_append(dsp, (i16)k, (i16)(k * 3));
  dsp_advance(dsp, 100);
  std::vector<u8> img(DSP_OUTPUT_RING_SAVE_SIZE), img2(DSP_OUTPUT_RING_SAVE_SIZE);
  dsp_output_ring_save(dsp, img.data());
  u32 w, r;
  memcpy(&w, &img[32768], 4);
  memcpy(&r, &img[32772], 4);
  EXPECT_EQ(w, 777u);
  EXPECT_EQ(r, 100u);
  dsp_reset(dsp);
  dsp_output_ring_restore(dsp, img.data());
  EXPECT_EQ(dsp_available(dsp), 677u);
  dsp_output_ring_save(dsp, img2.data());
  EXPECT_EQ(img, img2);
  dsp_output_ring_save(dsp, nullptr);
  dsp_output_ring_restore(nullptr, img.data());
}

// ---- voice selection ---------------------------------------------------------------------

TEST_F(DspTest, VoiceSelectionKeepsOnlyChosenVoices) {
  set_source(0, 0x0200, 0x0200);
  put_block(0x0200, 0xB3, 0x11);
  setup_voice(0, 0x8F, 0xE0);
  setup_voice(1, 0x8F, 0xE0);
  EXPECT_TRUE(dsp_set_output_voices(dsp, 0xFF));
  EXPECT_EQ(dsp->selection, nullptr);
  ASSERT_TRUE(dsp_set_output_voices(dsp, 0x02));
  align_even();
  dsp_write(dsp, DSP_REG_KON, 0x01);  // only voice 0 plays
  for (int k = 0; k < 20; k++) dsp_cycle(dsp);
  EXPECT_NE(dsp->voices[0].output, 0);
  EXPECT_EQ(last_left(), 0);
  dsp_suspend_output_filter(dsp, true);
  dsp_cycle(dsp);
  EXPECT_NE(last_left(), 0);
}

// ---- snapshot -------------------------------------------------------------------------------

TEST_F(DspTest, SnapshotBlockRoundTrip) {
  set_source(0, 0x0200, 0x0200);
  put_block(0x0200, 0xB3, 0x11);
  setup_voice(0, 0x8F, 0xE0);
  align_even();
  dsp_write(dsp, DSP_REG_KON, 0x01);
  dsp_write(dsp, DSP_REG_ESA, 0x80);
  for (int k = 0; k < 333; k++) dsp_cycle(dsp);

  StateStream measure = state_stream_memory(nullptr, 0, true);
  dsp_saveload(dsp, &measure);
  EXPECT_EQ(measure.position, DSP_SNAPSHOT_SIZE);

  std::vector<u8> a(DSP_SNAPSHOT_SIZE), b(DSP_SNAPSHOT_SIZE);
  StateStream save = state_stream_memory(a.data(), a.size(), true);
  dsp_saveload(dsp, &save);
  Dsp *other = dsp_init(ram.data());
  dsp_reset(other);
  StateStream load = state_stream_memory(a.data(), a.size(), false);
  dsp_saveload(other, &load);
  ASSERT_FALSE(load.failed);
  StateStream save2 = state_stream_memory(b.data(), b.size(), true);
  dsp_saveload(other, &save2);
  EXPECT_EQ(a, b);
  // Both continue identically (ring contents included).
  std::vector<u8> ram_copy = ram;
  for (int k = 0; k < 100; k++) dsp_cycle(dsp);
  std::vector<u8> ram_after = ram;
  ram = ram_copy;
  for (int k = 0; k < 100; k++) dsp_cycle(other);
  EXPECT_EQ(ram, ram_after);
  StateStream s1 = state_stream_memory(a.data(), a.size(), true);
  dsp_saveload(dsp, &s1);
  StateStream s2 = state_stream_memory(b.data(), b.size(), true);
  dsp_saveload(other, &s2);
  EXPECT_EQ(a, b);
  dsp_free(other);
}

// A frame on its way travels with what it was made from: a timely FIR write
// after loading changes it as it would have without the snapshot.
TEST_F(DspTest, SnapshotKeepsTheWaitingEchoFrameRemakeable) {
  dsp->deferEchoWrites = 1;
  dsp_write(dsp, DSP_REG_FLG, 0x00);
  dsp_write(dsp, DSP_REG_ESA, 0x80);
  dsp_write(dsp, DSP_REG_EDL, 0);
  dsp_write(dsp, DSP_REG_EFB, 64);
  ram[0x8000] = 0xE8;
  ram[0x8001] = 0x03;
  dsp_cycle(dsp);
  std::vector<u8> image(DSP_SNAPSHOT_SIZE);
  StateStream save = state_stream_memory(image.data(), image.size(), true);
  dsp_saveload(dsp, &save);
  Dsp *other = dsp_init(ram.data());
  dsp_reset(other);
  other->deferEchoWrites = 1;
  StateStream load = state_stream_memory(image.data(), image.size(), false);
  dsp_saveload(other, &load);
  ASSERT_FALSE(load.failed);
  other->writeTimed = 1;
  other->writeLead = 20;
  dsp_write(other, 0x7F, 64);
  dsp_flush_echo_write(other);
  EXPECT_EQ((i16)(ram[0x8000] | (ram[0x8001] << 8)), 250);
  dsp_free(other);
}

TEST_F(DspTest, DamagedSnapshotValuesAreBroughtIntoRange) {
  std::vector<u8> img(DSP_SNAPSHOT_SIZE, 0xFF);
  StateStream load = state_stream_memory(img.data(), img.size(), false);
  dsp_saveload(dsp, &load);
  ASSERT_FALSE(load.failed);
  for (const DspVoice &v : dsp->voices) {
    EXPECT_LT(v.bufPos, 12);
    EXPECT_LE(v.envLevel, 2047);
    EXPECT_LE(v.startStage, 6);
  }
  EXPECT_LE(dsp_available(dsp), DSP_OUTPUT_RING_FRAMES);
  for (int k = 0; k < 2000; k++) dsp_cycle(dsp);  // runs without faults
}

}  // namespace
