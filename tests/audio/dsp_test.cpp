// S-DSP: BRR decoding, the key-on sequence, envelopes, noise, pitch
// modulation, echo with FIR, the output ring, voice selection and the
// snapshot block. The generator runs a fixed schedule of 32 steps per sample
// and reads each register at the step that uses it, so the timing cases below
// place a write (or a store to audio RAM) just before or just after that step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/dsp.h"

namespace {

// Steps of the schedule that the cases below refer to. Voice v (1-7) runs
// its envelope and makes its output at step 3v-2, voice 0 at step 30.
constexpr int STEP_ECHO_READ_LEFT = 22;   // echo frame address formed, left half read, c0
constexpr int STEP_OUTPUT = 27;           // the sample leaves the generator
constexpr int STEP_ECHO_STORE_LEFT = 29;  // left half stored; ESA and EDL read; even flips
constexpr int STEP_POLL = 30;  // KON/KOF poll (even samples); voice 0's output and envelope
constexpr int STEP_VOICE0_DECODE = 31;  // voice 0 reads its second byte and decodes

class DspTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ram.assign(0x10000, 0);
    dsp = dsp_init(ram.data());
    ASSERT_NE(dsp, nullptr);
    init();
  }
  void TearDown() override { dsp_free(dsp); }

  void init() {
    dsp_reset(dsp);
    dsp_write(dsp, DSP_REG_FLG, DSP_FLG_ECHO_OFF);  // unmute, no reset, echo writes off
    dsp_write(dsp, DSP_REG_MVOLL, 127);
    dsp_write(dsp, DSP_REG_MVOLR, 127);
    dsp_write(dsp, DSP_REG_DIR, 0x01);  // directory at $0100
  }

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
  // A voice with source 0 at pitch 1.0 and full volume.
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
  // Source 0: a looping block whose samples are all 1024.
  void setup_source0() {
    set_source(0, 0x0200, 0x0200);
    put_block(0x0200, 0xB3, 0x11);  // shift 11, end + loop
  }
  // Runs until `step` is the next step to run.
  void run_to(int step) { dsp_run(dsp, (step - dsp->g.step) & 31); }
  // Runs to just before step 29 of a sample that step 29 makes even: a KON or
  // KOF write now is taken by the poll at step 30.
  void run_to_poll() {
    run_to(STEP_ECHO_STORE_LEFT);
    if (dsp->g.even) dsp_cycle(dsp);
  }
  // Keys voices on at the next poll and runs until they play (the five
  // samples of the key-on sequence and the first envelope step are over).
  void key_on(u8 voices) {
    run_to_poll();
    dsp_write(dsp, DSP_REG_KON, voices);
    for (int k = 0; k < 7; k++) dsp_cycle(dsp);
    for (int v = 0; v < 8; v++) {
      if ((voices >> v) & 1) {
        ASSERT_EQ(dsp->voices[v].keyOnDelay, 0) << v;
      }
    }
  }
  i16 last_left() {
    i16 l, r;
    dsp_peek(dsp, dsp_available(dsp) - 1, &l, &r);
    return l;
  }
  i16 ram_word(u16 adr) { return (i16)(ram[adr] | (ram[(u16)(adr + 1)] << 8)); }
  void put_word(u16 adr, i16 v) {
    ram[adr] = (u8)v;
    ram[(u16)(adr + 1)] = (u8)((u16)v >> 8);
  }
  // Echo at ESA $80 with one-frame passes: once ESA has been latched every
  // frame is read from and stored at $8000-$8003.
  void setup_one_frame_echo() {
    dsp_write(dsp, DSP_REG_ESA, 0x80);
    dsp_write(dsp, DSP_REG_EDL, 0);
    dsp_cycle(dsp);  // passes step 29, which latches ESA
    ASSERT_EQ(dsp->g.esa, 0x80);
    ASSERT_EQ(dsp->g.echoOffset, 0);
  }
  std::vector<u8> snapshot(Dsp *d) {
    std::vector<u8> image(DSP_SNAPSHOT_SIZE);
    StateStream s = state_stream_memory(image.data(), image.size(), true);
    dsp_saveload(d, &s);
    EXPECT_FALSE(s.failed);
    return image;
  }
  // A second generator on the same audio RAM, loaded from `image`.
  Dsp *load_copy(std::vector<u8> &image) {
    Dsp *d = dsp_init(ram.data());
    EXPECT_NE(d, nullptr);
    dsp_reset(d);
    StateStream s = state_stream_memory(image.data(), image.size(), false);
    dsp_saveload(d, &s);
    EXPECT_FALSE(s.failed);
    return d;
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

TEST_F(DspTest, ResetState) {
  EXPECT_EQ(dsp_read(dsp, DSP_REG_ENDX), 0xFF);
  dsp_reset(dsp);
  EXPECT_EQ(dsp_read(dsp, DSP_REG_FLG), DSP_FLG_RESET | DSP_FLG_MUTE | DSP_FLG_ECHO_OFF);
  EXPECT_EQ(dsp->g.noise, (i16)0xC000);
  for (const DspVoice &v : dsp->voices) {
    EXPECT_EQ(v.envState, DSP_ENV_RELEASE);
    EXPECT_EQ(v.blockOffset, 1);
    EXPECT_EQ(v.keyOnDelay, 0);
  }
  // Muted: the samples made are silent but reach the ring.
  for (int k = 0; k < 3; k++) dsp_cycle(dsp);
  EXPECT_EQ(dsp_available(dsp), 3u);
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
      // Shift 13 clamps the nibble to -2048 before the filter adds p1.
      {"shift 13 then filter 1", 0xD4, 0x88, 1600, 0, -2048 + 1600 - 100},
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
  dsp_write(dsp, 0x14, 2);        // voice 1 SRCN
  DspVoice &v = dsp->voices[1];
  v.decodeAddr = 0x0400;
  v.blockOffset = 1;
  for (int k = 0; k < 3; k++) dsp_decodeFour(dsp, 1);
  EXPECT_EQ(v.decodeAddr, 0x0400);
  EXPECT_EQ(dsp_read(dsp, DSP_REG_ENDX), 0);
  dsp_decodeFour(dsp, 1);
  EXPECT_EQ(v.decodeAddr, 0x0500);
  EXPECT_EQ(v.blockOffset, 1);
  EXPECT_EQ(v.bufPos, 4);  // 16 samples: the ring position went round once
  EXPECT_EQ(dsp_read(dsp, DSP_REG_ENDX), 0x02);
  // Without the end bit the next block follows.
  put_block(0x0500, 0x00, 0x00);
  for (int k = 0; k < 4; k++) dsp_decodeFour(dsp, 1);
  EXPECT_EQ(v.decodeAddr, 0x0509);
  // Addresses wrap at 64 KiB.
  v.decodeAddr = 0xFFFA;
  v.blockOffset = 7;
  ram[0xFFFA] = 0x00;
  dsp_decodeFour(dsp, 1);
  EXPECT_EQ(v.decodeAddr, 0x0003);
}

// Voice 0 reads its BRR header and first byte at step 25 and its second byte
// at step 31; voice 1 reads them at steps 1 and 2 of the next period. A store
// to audio RAM made before a read's step is seen by it, one made after is
// not. A snapshot taken between the reads carries the bytes already read.
TEST_F(DspTest, VoicesReadBrrBytesAtTheirOwnSteps) {
  struct Case {
    const char *what;
    u16 adr;
    u8 now;    // the byte after the store (before it: header $B0, data $11)
    int step;  // the store comes just before this step
    int slot;  // decoded sample that shows the byte
    bool voice0_sees;
    bool voice1_sees;
  };
  const Case cases[] = {
      {"first byte before voice 0's read", 0x0301, 0x77, 25, 0, true, true},
      {"first byte after voice 0's read", 0x0301, 0x77, 26, 0, false, true},
      {"first byte before voice 1's read", 0x0301, 0x77, 1, 0, false, true},
      {"first byte after voice 1's read", 0x0301, 0x77, 2, 0, false, false},
      {"second byte before voice 0's read", 0x0302, 0x77, 31, 2, true, true},
      {"second byte after voice 0's read", 0x0302, 0x77, 0, 2, false, true},
      {"second byte before voice 1's read", 0x0302, 0x77, 2, 2, false, true},
      {"second byte after voice 1's read", 0x0302, 0x77, 3, 2, false, false},
      {"header after voice 0's read", 0x0300, 0x00, 26, 0, false, true},
      {"header after voice 1's read", 0x0300, 0x00, 2, 0, false, false},
  };
  for (const Case &c : cases) {
    init();
    put_block(0x0300, 0xB0, 0x11);  // shift 11, filter 0: nibble 1 -> 1024
    run_to(STEP_ECHO_READ_LEFT);    // before voice 0's reads, after voice 1's last ones
    for (int v = 0; v < 2; v++) {
      DspVoice &voice = dsp->voices[v];
      voice.decodeAddr = 0x0300;
      voice.blockOffset = 1;
      voice.bufPos = 0;
      voice.pitchCounter = 0x4000;  // four samples are decoded this sample
    }
    run_to(c.step);
    std::vector<u8> image = snapshot(dsp);
    ram[c.adr] = c.now;
    Dsp *loaded = load_copy(image);
    for (Dsp *d : {dsp, loaded}) {
      dsp_run(d, (3 - d->g.step) & 31);             // through voice 1's decode at step 2
      const i16 seen = c.adr == 0x0300 ? 0 : 7168;  // shift 0: nibble 1 -> 0
      const char *which = d == dsp ? "" : " (loaded)";
      EXPECT_EQ(d->voices[0].buf[c.slot], c.voice0_sees ? seen : 1024) << c.what << which;
      EXPECT_EQ(d->voices[1].buf[c.slot], c.voice1_sees ? seen : 1024) << c.what << which;
      EXPECT_EQ(d->voices[0].bufPos, 4) << c.what << which;
      EXPECT_EQ(d->voices[1].bufPos, 4) << c.what << which;
    }
    dsp_free(loaded);
  }
}

TEST_F(DspTest, EndxWriteReadsBackZero) {
  EXPECT_EQ(dsp_read(dsp, DSP_REG_ENDX), 0xFF);
  dsp_write(dsp, DSP_REG_ENDX, 0x5A);
  EXPECT_EQ(dsp_read(dsp, DSP_REG_ENDX), 0);
}

// Runs voice v to its step 5 in a period where it decodes the last pair of
// a block with the end bit (ENDX cleared beforehand).
class DspEndxTest : public DspTest {
 protected:
  void run_to_block_end(int v) {
    init();
    put_block(0x0300, 0x03, 0x00);  // end + loop
    // Cleared a period ahead, so that every voice's ENDX value on its way
    // between its steps 5 and 7 is clear as well.
    dsp_write(dsp, DSP_REG_ENDX, 0);
    dsp_cycle(dsp);
    ASSERT_EQ(dsp_read(dsp, DSP_REG_ENDX), 0);
    // Before the voice's header read (voice 0: step 25; others: 3v-2).
    run_to(v == 0 ? STEP_ECHO_READ_LEFT : 3 * v - 2);
    DspVoice &voice = dsp->voices[v];
    voice.decodeAddr = 0x0300;
    voice.blockOffset = 7;        // the block's last pair
    voice.pitchCounter = 0x4000;  // decoded this sample
    run_to(3 * v);
    EXPECT_EQ(voice.blockOffset, 1) << v;      // the block has just ended
    EXPECT_EQ(voice.decodeAddr, 0x0000) << v;  // loop address of source 0 (empty directory)
  }
};

// A voice that finishes a block with the end bit makes its ENDX value at its
// step 5 and writes the register at its step 7 (voice v: steps 3v and 3v+2).
TEST_F(DspEndxTest, EndxOfEachVoiceIsWrittenAtItsOwnStep) {
  for (int v = 0; v < 8; v++) {
    run_to_block_end(v);
    run_to(3 * v + 2);
    EXPECT_EQ(dsp_read(dsp, DSP_REG_ENDX), 0) << v;
    dsp_run(dsp, 1);
    EXPECT_EQ(dsp_read(dsp, DSP_REG_ENDX), 1 << v) << v;
    dsp_cycle(dsp);
    EXPECT_EQ(dsp_read(dsp, DSP_REG_ENDX), 1 << v) << v;  // kept by the other voices
  }
}

// Writing ENDX clears the register and also the value on its way from a
// voice's step 5 to its step 7, so a write between the two steps is not
// undone: the bit of the block that just ended is lost.
TEST_F(DspEndxTest, EndxWriteAlsoClearsTheValueOnItsWay) {
  for (int v = 0; v < 8; v++) {
    run_to_block_end(v);
    dsp_run(dsp, 1);  // step 5 has made the value with the voice's bit
    dsp_write(dsp, DSP_REG_ENDX, 0);
    run_to(3 * v + 3);  // through step 7
    EXPECT_EQ(dsp_read(dsp, DSP_REG_ENDX), 0) << v;
  }
}

// ---- key-on and envelopes --------------------------------------------------------

// The poll at step 30 takes the key-on; voice 0 makes its output at the same
// step, so the sample of the poll still plays the old sound. Five silent
// samples follow (the last runs the first attack step), then playback from the
// start address. ENVX is written at voice 0's step 9 (step 4) and ENDX at its
// step 7 (step 2).
TEST_F(DspTest, KeyOnSequence) {
  set_source(0, 0x0200, 0x0400);
  put_block(0x0200, 0xB3, 0x11);  // shift 11, end + loop: every sample 1024
  put_block(0x0400, 0xB3, 0x11);
  setup_voice(0, 0x8F, 0xE0);  // ADSR, attack rate 15 (period 1)
  run_to_poll();
  dsp_write(dsp, DSP_REG_KON, 0x01);
  std::vector<i16> out, envx, endx, delay;
  std::vector<u16> addr;
  for (int k = 0; k < 12; k++) {
    if (k == 0)
      run_to(5);  // through the poll and voice 0's register writes
    else
      dsp_cycle(dsp);  // step 5 to step 4
    out.push_back(dsp->voices[0].output);
    envx.push_back(dsp_read(dsp, 0x08));
    endx.push_back(dsp_read(dsp, DSP_REG_ENDX) & 1);
    delay.push_back(dsp->voices[0].keyOnDelay);
    addr.push_back(dsp->voices[0].decodeAddr);
  }
  for (int k = 0; k <= 5; k++) EXPECT_EQ(out[k], 0) << k;
  for (int k = 0; k <= 5; k++) EXPECT_EQ(delay[k], 5 - k) << k;
  EXPECT_EQ(addr[1], 0x0200);  // restarted at the start address
  EXPECT_EQ(envx[5], 0);
  EXPECT_GT(out[6], 0);
  EXPECT_EQ(envx[6], 1024 >> 4);
  EXPECT_EQ(envx[7], 2047 >> 4);  // rate 15: 1024, 2047
  EXPECT_NE(dsp->voices[0].envState, DSP_ENV_ATTACK);
  // ENDX is cleared when the key-on starts the voice; three pairs are decoded
  // in the key-on sequence, the fourth four samples into playback ends the
  // block and sets it again.
  for (int k = 0; k < 10; k++) EXPECT_EQ(endx[k], 0) << k;
  EXPECT_EQ(endx[10], 1);
  EXPECT_EQ(addr[10], 0x0400);
}

TEST_F(DspTest, KeyOnWithKeyOffStillSetReachesRelease) {
  setup_source0();
  setup_voice(0, 0x8F, 0xE0);
  run_to_poll();
  dsp_write(dsp, DSP_REG_KOF, 0x01);
  dsp_write(dsp, DSP_REG_KON, 0x01);
  run_to(STEP_POLL + 1);
  EXPECT_EQ(dsp->voices[0].keyOnDelay, 5);
  for (int k = 0; k < 12; k++) dsp_cycle(dsp);
  EXPECT_EQ(dsp->voices[0].keyOnDelay, 0);
  EXPECT_EQ(dsp->voices[0].envState, DSP_ENV_RELEASE);
  EXPECT_EQ(dsp->voices[0].envLevel, 0);
}

TEST_F(DspTest, ReleaseStepsDownByEight) {
  setup_source0();
  setup_voice(0, 0x8F, 0xE0);
  key_on(0x01);
  for (int k = 0; k < 20; k++) dsp_cycle(dsp);
  run_to_poll();
  dsp_write(dsp, DSP_REG_KON, 0x00);
  dsp_write(dsp, DSP_REG_KOF, 0x01);
  const int before = dsp->voices[0].envLevel;
  ASSERT_GT(before, 16);
  run_to(STEP_POLL + 1);
  EXPECT_EQ(dsp->voices[0].envState, DSP_ENV_RELEASE);
  EXPECT_EQ(dsp->voices[0].envLevel, before - 8);
  dsp_cycle(dsp);
  EXPECT_EQ(dsp->voices[0].envLevel, before - 16);
  // Near the bottom the level stops at 0.
  dsp->voices[0].envLevel = 5;
  dsp_cycle(dsp);
  EXPECT_EQ(dsp->voices[0].envLevel, 0);
}

// A block with the end bit and no loop releases the voice with level 0 as
// soon as its header is read (already in the key-on sequence); ENDX is set
// once that block has been decoded to its end.
TEST_F(DspTest, EndWithoutLoopReleasesToZero) {
  set_source(0, 0x0200, 0x0200);
  put_block(0x0200, 0xB1, 0x11);  // end, no loop
  setup_voice(0, 0x8F, 0xE0);
  run_to_poll();
  dsp_write(dsp, DSP_REG_KON, 0x01);
  std::vector<u8> state, endx;
  for (int k = 0; k < 16; k++) {
    if (k == 0)
      run_to(5);
    else
      dsp_cycle(dsp);
    state.push_back(dsp->voices[0].envState);
    endx.push_back(dsp_read(dsp, DSP_REG_ENDX) & 1);
    EXPECT_EQ(dsp->voices[0].envLevel, 0) << k;
    EXPECT_EQ(dsp->voices[0].output, 0) << k;
  }
  // The first sample of the sequence ignores the old block's header.
  EXPECT_EQ(state[0], DSP_ENV_ATTACK);
  EXPECT_EQ(state[1], DSP_ENV_ATTACK);
  for (int k = 2; k < 16; k++) EXPECT_EQ(state[k], DSP_ENV_RELEASE) << k;
  for (int k = 0; k < 10; k++) EXPECT_EQ(endx[k], 0) << k;
  for (int k = 10; k < 16; k++) EXPECT_EQ(endx[k], 1) << k;
}

// Each voice reads GAIN at its own envelope step: voice v at step 3v-2, voice
// 0 last at step 30. A write reaches every voice whose step is still to come
// in the period; the others take it one sample later.
TEST_F(DspTest, GainReachesEachVoiceAtItsOwnStep) {
  struct Case {
    int step;        // the write comes just before this step
    u8 this_sample;  // voices whose level has changed by the end of step 30
  };
  const Case cases[] = {
      {0, 0xFF},  {1, 0xFF},  {2, 0xFD},  {4, 0xFD},  {5, 0xF9},
      {19, 0x81}, {20, 0x01}, {30, 0x01}, {31, 0x00},
  };
  for (const Case &c : cases) {
    init();
    setup_source0();
    for (int v = 0; v < 8; v++) {
      setup_voice(v, 0x00, 0x00);  // GAIN mode, direct level 0
      dsp_write(dsp, (u8)((v << 4) | 7), 0x00);
    }
    key_on(0xFF);
    run_to(c.step);
    for (int v = 0; v < 8; v++) {
      ASSERT_EQ(dsp->voices[v].envLevel, 0) << v;
      dsp_write(dsp, (u8)((v << 4) | 7), 0x40);  // direct level $40 * 16
    }
    dsp_run(dsp, (STEP_POLL + 1 - c.step) & 31);
    for (int v = 0; v < 8; v++) {
      const bool now = (c.this_sample >> v) & 1;
      EXPECT_EQ(dsp->voices[v].envLevel, now ? 1024 : 0)
          << "write before step " << c.step << ", voice " << v;
    }
    dsp_cycle(dsp);
    for (int v = 0; v < 8; v++) EXPECT_EQ(dsp->voices[v].envLevel, 1024) << c.step << " " << v;
  }
}

// GAIN written to voice 0 and voice 1 at the start of a period: voice 1 takes
// it at step 1, voice 0 at step 30. A voice makes its output before its
// envelope step, so voice 1's new level is heard in the next period's sample
// and voice 0's (mixed at steps 31 and 0) one sample after that.
TEST_F(DspTest, GainWrittenToVoiceZeroReachesTheOutputASampleLater) {
  setup_source0();
  for (int v = 0; v < 2; v++) {
    setup_voice(v, 0x00, 0x00);
    dsp_write(dsp, (u8)((v << 4) | 7), 0x00);
  }
  dsp_write(dsp, 0x10, 0);  // voice 1 heard on the right only
  dsp_write(dsp, 0x01, 0);  // voice 0 on the left only
  key_on(0x03);
  run_to(0);
  dsp_write(dsp, 0x07, 0x7F);
  dsp_write(dsp, 0x17, 0x7F);
  std::vector<i16> left, right;
  for (int k = 0; k < 3; k++) {
    run_to(STEP_OUTPUT + 1);
    i16 l, r;
    dsp_peek(dsp, dsp_available(dsp) - 1, &l, &r);
    left.push_back(l);
    right.push_back(r);
    dsp_run(dsp, 1);
  }
  EXPECT_EQ(left[0], 0);
  EXPECT_EQ(right[0], 0);
  EXPECT_EQ(left[1], 0);
  EXPECT_NE(right[1], 0);
  EXPECT_NE(left[2], 0);
  EXPECT_EQ(right[2], right[1]);
}

struct GainCase {
  const char *what;
  u16 start;
  u8 gain;
  u16 after_one;
};

TEST_F(DspTest, GainCurves) {
  const GainCase cases[] = {
      {"direct", 100, 0x40, 1024},
      {"linear decrease", 100, 0x9F, 68},
      {"linear decrease floor", 20, 0x9F, 0},
      {"exponential decrease", 1000, 0xBF, 1000 - (999 >> 8) - 1},
      {"linear increase", 2030, 0xDF, 2047},
      {"bent increase low", 1000, 0xFF, 1032},
      {"bent increase high", 1600, 0xFF, 1608},
  };
  for (const GainCase &c : cases) {
    DspVoice &v = dsp->voices[2];
    dsp_write(dsp, 0x25, 0xFF);  // ADSR1 with bit 7 set: the mode argument overrides it
    dsp_write(dsp, 0x27, c.gain);
    v.envState = DSP_ENV_SUSTAIN;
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
    init();
    // ADSR: attack rate 1 (2,048 samples), decay rate 16, sustain rate 0;
    // GAIN rates 0: the computed step is never stored.
    dsp_write(dsp, 0x15, c.mode == DSP_MODE_ADSR ? 0x80 : 0x00);
    dsp_write(dsp, 0x16, c.adsr2);
    dsp_write(dsp, 0x17, c.gain);
    DspVoice &v = dsp->voices[1];
    v.envState = c.state;
    v.envLevel = c.level;
    v.hiddenEnv = (i16)c.level;
    dsp_cycle(dsp);  // one envelope step of voice 1 (step 1)
    EXPECT_EQ(v.envState, c.state_after) << c.what;
    if (c.mode == DSP_MODE_GAIN) {
      EXPECT_EQ(v.envLevel, c.level) << c.what;
    }
  }
}

// The bent line bends on the value computed on the previous sample, which is
// ahead of the stored level while the rate does not fire.
TEST_F(DspTest, BentLineBendsOnTheLastComputedValue) {
  DspVoice &v = dsp->voices[2];
  dsp_write(dsp, 0x27, 0xE0);
  v.envState = DSP_ENV_SUSTAIN;
  v.envLevel = 0x5F0;
  v.hiddenEnv = 0x5F0;
  dsp_handleGain(dsp, 2, DSP_MODE_GAIN);
  EXPECT_EQ(v.envLevel, 0x610);
  v.envLevel = 0x5F0;
  v.hiddenEnv = 0x610;  // computed last sample, not stored
  dsp_handleGain(dsp, 2, DSP_MODE_GAIN);
  EXPECT_EQ(v.envLevel, 0x5F8);
}

// ADSR1 (with the mode bit) is read at a voice's step 2, ADSR2 and GAIN at
// its step 3: for voice 0 steps 21 and 30. A mode switch written between the
// two waits for the next sample; GAIN written there still counts. Of two
// writes before the read, the later one counts.
TEST_F(DspTest, EnvelopeRegistersAreReadAtTheirOwnSteps) {
  struct Case {
    const char *what;
    u8 reg;
    u8 first, second;  // two writes before `step`
    int step;
    u16 level;  // voice 0's level after step 30
  };
  const Case cases[] = {
      {"ADSR mode before step 21", 0x05, 0x8F, 0x8F, 21, 2047},
      {"ADSR mode after step 21", 0x05, 0x8F, 0x8F, 22, 1024},
      {"GAIN after step 21", 0x07, 0x20, 0x20, 22, 512},
      {"GAIN before step 30", 0x07, 0x20, 0x20, 30, 512},
      {"the later of two writes", 0x07, 0x7F, 0x20, 25, 512},
  };
  for (const Case &c : cases) {
    init();
    setup_source0();
    setup_voice(0, 0x00, 0x00);  // GAIN mode
    dsp_write(dsp, 0x07, 0x40);  // direct level 1024
    key_on(0x01);
    dsp_cycle(dsp);
    ASSERT_EQ(dsp->voices[0].envLevel, 1024) << c.what;
    run_to(c.step);
    dsp_write(dsp, c.reg, c.first);
    dsp_write(dsp, c.reg, c.second);
    run_to(STEP_POLL + 1);
    EXPECT_EQ(dsp->voices[0].envLevel, c.level) << c.what;
  }
  // The mode switch taken one sample late: ADSR attack rate 15 then runs.
  init();
  setup_source0();
  setup_voice(0, 0x00, 0x00);
  dsp_write(dsp, 0x07, 0x40);
  key_on(0x01);
  run_to(22);
  dsp_write(dsp, 0x05, 0x8F);
  run_to(STEP_POLL + 1);
  EXPECT_EQ(dsp->voices[0].envLevel, 1024);
  dsp_cycle(dsp);
  EXPECT_EQ(dsp->voices[0].envLevel, 2047);
  EXPECT_EQ(dsp->voices[0].envState, DSP_ENV_DECAY);
}

TEST_F(DspTest, DecayMovesToSustainAtTheBoundary) {
  DspVoice &v = dsp->voices[3];
  dsp_write(dsp, 0x35, 0x00);  // bit 7 clear: the mode argument sets ADSR
  dsp_write(dsp, 0x36, 0x60);  // SL = 3
  v.envState = DSP_ENV_DECAY;
  v.envLevel = 1030;
  dsp_handleGain(dsp, 3, DSP_MODE_ADSR);
  EXPECT_EQ(v.envLevel, 1030 - 5);
  EXPECT_EQ(v.envState, DSP_ENV_DECAY);
  v.envLevel = 1025;
  dsp_handleGain(dsp, 3, DSP_MODE_ADSR);
  EXPECT_EQ(v.envState, DSP_ENV_SUSTAIN);
  // Release ignores the registers.
  v.envState = DSP_ENV_RELEASE;
  v.envLevel = 100;
  dsp_handleGain(dsp, 3, DSP_MODE_ADSR);
  EXPECT_EQ(v.envLevel, 92);
}

// KON is polled at step 30 of even samples (the even flag flips at step 29).
// A write before the poll's step is taken by it; one after waits for the next
// even sample's poll.
TEST_F(DspTest, KonIsTakenByThePollAfterTheWrite) {
  struct Case {
    const char *what;
    int skip;   // steps run from step 29 of a sample that step 29 makes even
    int steps;  // steps from the write until the key-on is taken
  };
  const Case cases[] = {
      {"before step 27 of an even sample", 62, 4},
      {"before step 29", 0, 2},
      {"before step 30", 1, 1},
      {"just after the poll", 2, 64},
      {"before step 5 after the poll", 8, 58},
  };
  for (const Case &c : cases) {
    init();
    setup_source0();
    setup_voice(0, 0x8F, 0xE0);
    run_to_poll();
    dsp_run(dsp, c.skip);
    dsp_write(dsp, DSP_REG_KON, 0x01);
    EXPECT_EQ(dsp_read(dsp, DSP_REG_KON), 0x01) << c.what;  // the register file at once
    int steps = 0;
    while (dsp->voices[0].keyOnDelay != 5 && steps < 100) {
      dsp_run(dsp, 1);
      steps++;
    }
    EXPECT_EQ(steps, c.steps) << c.what;
    EXPECT_EQ(dsp->g.step, STEP_POLL + 1) << c.what;
  }
}

// After a reset the first period's poll is an even one: a KON written at once
// is taken at the first step 30. The DSP test ROM pins this parity (with the
// other parity it fails from its first KON sub-tests on).
TEST_F(DspTest, FirstKonPollAfterResetIsEven) {
  setup_source0();
  setup_voice(0, 0x8F, 0xE0);
  dsp_write(dsp, DSP_REG_KON, 0x01);
  run_to(STEP_POLL + 1);
  EXPECT_EQ(dsp->voices[0].keyOnDelay, 5);
}

// The even-sample poll first drops the KON bits it took last time, so a bit
// written again before the next poll is lost, while a new bit is taken.
TEST_F(DspTest, KonPollClearsOnlyTheBitsItTookLastTime) {
  setup_source0();
  setup_voice(0, 0x8F, 0xE0);
  setup_voice(1, 0x8F, 0xE0);
  run_to_poll();
  dsp_write(dsp, DSP_REG_KON, 0x01);
  run_to(2);  // taken at step 30: voice 0 starts
  EXPECT_EQ(dsp->voices[0].keyOnDelay, 5);
  EXPECT_EQ(dsp->voices[1].keyOnDelay, 0);
  dsp_write(dsp, DSP_REG_KON, 0x03);
  dsp_cycle(dsp);  // odd: no poll
  dsp_cycle(dsp);  // even: voice 0's bit was taken last time and is dropped
  EXPECT_EQ(dsp->voices[0].keyOnDelay, 3);
  EXPECT_EQ(dsp->voices[1].keyOnDelay, 5);
  EXPECT_EQ(dsp->g.konNew, 0x02);
  dsp_cycle(dsp);
  dsp_cycle(dsp);  // the next poll drops voice 1's bit too: nothing restarts
  EXPECT_EQ(dsp->voices[0].keyOnDelay, 1);
  EXPECT_EQ(dsp->voices[1].keyOnDelay, 3);
  EXPECT_EQ(dsp->g.konNew, 0x00);
}

// PITCHL is read at a voice's step 2 and PITCHH at its step 3 (voice 0:
// steps 21 and 22): a new pitch written between the two is used half new.
TEST_F(DspTest, PitchHalvesAreReadAtTheirOwnSteps) {
  struct Case {
    int step;
    u16 used;
  };
  for (const Case &c : {Case{21, 0x0234}, Case{22, 0x0200}, Case{23, 0x1000}}) {
    init();
    setup_source0();
    setup_voice(0, 0x00, 0x00);
    dsp_write(dsp, 0x07, 0x7F);
    key_on(0x01);  // pitch $1000
    run_to(c.step);
    dsp_write(dsp, 0x02, 0x34);
    dsp_write(dsp, 0x03, 0x02);
    run_to(STEP_VOICE0_DECODE);
    const u16 before = dsp->voices[0].pitchCounter;
    dsp_run(dsp, 1);
    EXPECT_EQ(dsp->voices[0].pitchCounter, (before & 0x3FFF) + c.used) << c.step;
  }
}

// ---- noise and pitch modulation --------------------------------------------------------

TEST_F(DspTest, NoiseRates) {
  const i16 start = dsp->g.noise;
  for (int k = 0; k < 100; k++) dsp_cycle(dsp);  // FLG rate 0: never
  EXPECT_EQ(dsp->g.noise, start);
  dsp_write(dsp, DSP_REG_FLG, DSP_FLG_ECHO_OFF | 31);
  i16 prev = dsp->g.noise;
  for (int k = 0; k < 50; k++) {
    dsp_cycle(dsp);  // one step, at step 30
    const int n = prev;
    const int expect = (i16)((((n >> 1) & 0x3FFF) | (((n ^ (n >> 1)) & 1) << 14)) << 1) >> 1;
    EXPECT_EQ(dsp->g.noise, expect) << k;
    prev = dsp->g.noise;
  }
  // Rate 29 (period 3): one step in three samples.
  dsp_write(dsp, DSP_REG_FLG, DSP_FLG_ECHO_OFF | 29);
  int changes = 0;
  for (int k = 0; k < 30; k++) {
    const i16 before = dsp->g.noise;
    dsp_cycle(dsp);
    changes += dsp->g.noise != before;
  }
  EXPECT_EQ(changes, 10);
}

// NON is latched at step 28; a voice with noise plays the noise value (made at
// step 30) through its envelope instead of its BRR samples.
TEST_F(DspTest, NoiseVoicePlaysTheNoiseValue) {
  struct Case {
    int step;  // NON written just before this step
    bool noise_next_sample;
  };
  for (const Case &c : {Case{28, true}, Case{29, false}}) {
    init();
    setup_source0();
    setup_voice(1, 0x00, 0x00);
    dsp_write(dsp, 0x17, 0x7F);  // direct level 2032
    dsp_write(dsp, DSP_REG_FLG, DSP_FLG_ECHO_OFF | 31);
    key_on(0x02);
    dsp_cycle(dsp);
    const i16 brr = dsp->voices[1].output;
    ASSERT_NE(brr, 0);
    run_to(c.step);
    dsp_write(dsp, DSP_REG_NON, 0x02);
    run_to(2);  // through voice 1's output at step 1
    const i16 noise_out = (i16)((dsp->g.noise * 2032) >> 11);
    EXPECT_EQ(dsp->voices[1].output, c.noise_next_sample ? noise_out : brr) << c.step;
    dsp_cycle(dsp);
    EXPECT_EQ(dsp->voices[1].output, (i16)((dsp->g.noise * 2032) >> 11)) << c.step;
  }
}

// The soft reset (FLG bit 7) does not hold the noise generator: it keeps
// stepping at the FLG rate.
TEST_F(DspTest, NoiseRunsUnderSoftReset) {
  dsp_write(dsp, DSP_REG_FLG, DSP_FLG_RESET | DSP_FLG_ECHO_OFF | 31);
  i16 last = dsp->g.noise;
  for (int k = 0; k < 5; k++) {
    dsp_cycle(dsp);
    EXPECT_NE(dsp->g.noise, last) << k;
    last = dsp->g.noise;
  }
}

// Voice v's pitch is modulated by the output voice v-1 made last (voice 0's
// comes from step 30 of the period before); voice 0 is never modulated, even
// with PMON bit 0 set and voice 7 sounding.
TEST_F(DspTest, PitchModulationFollowsThePreviousVoice) {
  setup_source0();
  setup_voice(0, 0x8F, 0xE0);
  setup_voice(1, 0x8F, 0xE0);
  setup_voice(7, 0x8F, 0xE0);
  dsp_write(dsp, 0x13, 0x08);  // voice 1 pitch $0800
  dsp_write(dsp, DSP_REG_PMON, 0x03);
  key_on(0x83);
  for (int k = 0; k < 30; k++) dsp_cycle(dsp);
  run_to(STEP_POLL);
  ASSERT_GT(dsp->voices[7].output, 0);
  const u16 before0 = dsp->voices[0].pitchCounter;
  run_to(0);
  EXPECT_EQ((u16)(dsp->voices[0].pitchCounter - (before0 & 0x3FFF)), 0x1000);
  const u16 before1 = dsp->voices[1].pitchCounter;
  run_to(3);
  const int out0 = dsp->voices[0].output;
  ASSERT_GT(out0, 0);
  const int p1 = (((out0 >> 4) + 1024) * 0x0800) >> 10;
  EXPECT_GT(p1, 0x0800);
  EXPECT_EQ((u16)(dsp->voices[1].pitchCounter - (before1 & 0x3FFF)), p1);
}

// ---- echo ------------------------------------------------------------------------------

// The frame address is formed at step 22 from the ESA latched at step 29 of the
// sample before; the first frame of a pass takes up EDL at step 29 (in bytes:
// EDL x 2,048) and the offset moves on by 4 bytes there.
TEST_F(DspTest, EchoFirTapOrder) {
  // ESA $8000, one 512-frame pass; only c0 (the oldest tap) is non-zero.
  dsp_write(dsp, DSP_REG_ESA, 0x80);
  dsp_write(dsp, DSP_REG_EDL, 1);
  dsp_write(dsp, DSP_REG_EVOLL, 127);
  dsp_write(dsp, 0x0F, 64);
  dsp_cycle(dsp);  // the pass starts: ESA latched, 2,048 bytes
  EXPECT_EQ(dsp->g.echoLength, 2048);
  EXPECT_EQ(dsp->g.echoOffset, 4);
  put_word((u16)(0x8000 + dsp->g.echoOffset), 1000);  // left sample of the next frame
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
  dsp_cycle(dsp);
  put_word(0x8004, 1000);
  dsp_cycle(dsp);
  EXPECT_EQ(last_left(), (127 * 500) >> 7);
  // Written back: FIR 500 * feedback 64 >> 7 = 250, bit 0 cleared.
  EXPECT_EQ(ram_word(0x8004), 250);
  EXPECT_EQ(ram_word(0x8006), 0);
  // The pass keeps the length it took up.
  EXPECT_EQ(dsp->g.echoOffset, 8);
  EXPECT_EQ(dsp->g.echoLength, 2048);
}

// The newest tap's product and the feedback product are each taken to 16
// bits: -16384 * -128 >> 6 and -32768 * -128 >> 7 are both 32768, which
// wraps to -32768 (and not clamped to 32767).
TEST_F(DspTest, EchoNewestTapAndFeedbackProductsWrapTo16Bits) {
  setup_one_frame_echo();
  dsp_write(dsp, DSP_REG_FLG, 0x00);  // echo writes on
  dsp_write(dsp, DSP_REG_EVOLL, 127);
  dsp_write(dsp, 0x7F, -128);  // c7 (the newest tap)
  dsp_write(dsp, DSP_REG_EFB, -128);
  put_word(0x8000, -32768);  // read as -16384
  dsp_cycle(dsp);
  // FIR -32768: echo out -32768 * 127 >> 7; feedback -32768 written back.
  EXPECT_EQ(last_left(), (-32768 * 127) >> 7);
  EXPECT_EQ(ram_word(0x8000), -32768);
}

// The frame's left half is stored at step 29 and its right half at step 30.
TEST_F(DspTest, EchoFrameIsStoredAtStepsTwentyNineAndThirty) {
  setup_one_frame_echo();
  dsp_write(dsp, DSP_REG_FLG, 0x00);
  dsp_write(dsp, DSP_REG_EFB, 64);
  dsp_write(dsp, 0x7F, 64);
  put_word(0x8000, 1000);
  put_word(0x8002, 1000);
  run_to(STEP_ECHO_STORE_LEFT);
  EXPECT_EQ(ram_word(0x8000), 1000);
  EXPECT_EQ(ram_word(0x8002), 1000);
  dsp_run(dsp, 1);
  EXPECT_EQ(ram_word(0x8000), 250);
  EXPECT_EQ(ram_word(0x8002), 1000);
  dsp_run(dsp, 1);
  EXPECT_EQ(ram_word(0x8002), 250);
}

// FLG bit 5 (echo writes off) is read at step 28 for the left half and again
// at step 29 for the right half: a write in between splits the frame.
TEST_F(DspTest, EchoWriteEnableIsReadForEachHalf) {
  struct Case {
    u8 from, to;  // FLG before and after the write
    int step;     // the write comes just before this step
    bool left, right;
  };
  const Case cases[] = {
      {0x20, 0x00, 22, true, true},   {0x20, 0x00, 28, true, true},   {0x20, 0x00, 29, false, true},
      {0x20, 0x00, 30, false, false}, {0x00, 0x20, 28, false, false}, {0x00, 0x20, 29, true, false},
      {0x00, 0x20, 30, true, true},   {0xE0, 0x00, 22, true, true},
  };
  for (const Case &c : cases) {
    init();
    dsp_write(dsp, DSP_REG_FLG, c.from);
    setup_one_frame_echo();
    dsp_write(dsp, DSP_REG_EFB, 64);
    dsp_write(dsp, 0x7F, 64);
    put_word(0x8000, 1000);  // FIR 500, stored as 250
    put_word(0x8002, 1000);
    run_to(c.step);
    dsp_write(dsp, DSP_REG_FLG, c.to);
    run_to(STEP_POLL + 1);
    EXPECT_EQ(ram_word(0x8000), c.left ? 250 : 1000)
        << (int)c.from << " -> " << (int)c.to << " before step " << c.step;
    EXPECT_EQ(ram_word(0x8002), c.right ? 250 : 1000)
        << (int)c.from << " -> " << (int)c.to << " before step " << c.step;
  }
}

// The echo unit reads each FIR tap and EFB at its own step of the frame it
// is making: c0 at 22, c1-c2 at 23, c3-c5 at 24, c6-c7 at 25, EFB at 26. A
// write before that step still changes the frame; a later one waits for the
// next frame.
TEST_F(DspTest, EchoFirAndFeedbackAreReadAtTheirOwnSteps) {
  struct Case {
    u8 reg;
    int step;  // the write comes just before this step
    bool reaches;
  };
  const Case cases[] = {
      {0x0F, 22, true}, {0x0F, 23, false}, {0x1F, 23, true},        {0x1F, 24, false},
      {0x3F, 24, true}, {0x3F, 25, false}, {0x6F, 25, true},        {0x6F, 26, false},
      {0x7F, 25, true}, {0x7F, 26, false}, {DSP_REG_EFB, 26, true}, {DSP_REG_EFB, 27, false},
  };
  for (const Case &c : cases) {
    init();
    dsp_write(dsp, DSP_REG_FLG, 0x00);
    setup_one_frame_echo();
    dsp_write(dsp, DSP_REG_EFB, 64);
    put_word(0x8000, 1000);              // left 1000, read as 500
    for (i16 &h : dsp->g.firL) h = 500;  // the history so far
    // All taps 0: the frame holds 0. One tap of 64 gives FIR 500 and 250
    // stored; for EFB, c7 is 64 already and EFB 127 makes 500 * 127 >> 7.
    if (c.reg == DSP_REG_EFB) dsp_write(dsp, 0x7F, 64);
    run_to(c.step);
    dsp_write(dsp, c.reg, c.reg == DSP_REG_EFB ? 127 : 64);
    run_to(STEP_POLL + 1);
    const i16 expected = c.reg == DSP_REG_EFB ? (c.reaches ? 496 : 250) : (c.reaches ? 250 : 0);
    EXPECT_EQ(ram_word(0x8000), expected)
        << std::hex << (int)c.reg << std::dec << " before step " << c.step;
  }
}

// EDL is taken up by the first frame of each pass (at step 29); a pass once
// started runs to its end. With EDL 0 (one frame per pass) a new length takes
// effect with the very next frame.
TEST_F(DspTest, EchoLengthTakesEffectAtTheWrap) {
  dsp_write(dsp, DSP_REG_ESA, 0x80);
  dsp_write(dsp, DSP_REG_EDL, 0);  // one frame per pass
  dsp_cycle(dsp);
  EXPECT_EQ(dsp->g.echoOffset, 0);
  dsp_cycle(dsp);
  EXPECT_EQ(dsp->g.echoOffset, 0);
  dsp_write(dsp, DSP_REG_EDL, 2);
  dsp_cycle(dsp);  // a new pass starts with 1,024 frames (4,096 bytes)
  EXPECT_EQ(dsp->g.echoOffset, 4);
  EXPECT_EQ(dsp->g.echoLength, 4096);
  for (int k = 0; k < 4; k++) dsp_cycle(dsp);
  EXPECT_EQ(dsp->g.echoOffset, 20);
  // A shorter length written mid-pass waits for the end of the pass.
  dsp_write(dsp, DSP_REG_EDL, 0);
  dsp_cycle(dsp);
  EXPECT_EQ(dsp->g.echoOffset, 24);
  for (int k = 0; k < 1024 - 6; k++) dsp_cycle(dsp);
  EXPECT_EQ(dsp->g.echoOffset, 0);
  EXPECT_EQ(dsp->g.echoLength, 4096);
  dsp_cycle(dsp);
  EXPECT_EQ(dsp->g.echoOffset, 0);
  EXPECT_EQ(dsp->g.echoLength, 0);
}

// EDL written before step 29 of a pass's first frame sets that pass; written
// after, it waits for the next pass.
TEST_F(DspTest, EchoLengthIsReadAtStepTwentyNine) {
  for (int step : {29, 30}) {
    init();
    dsp_write(dsp, DSP_REG_EDL, 0);
    dsp_cycle(dsp);  // one-frame passes: every frame starts a pass
    run_to(step);
    dsp_write(dsp, DSP_REG_EDL, 1);
    run_to(STEP_POLL + 1);
    EXPECT_EQ(dsp->g.echoOffset, step == 29 ? 4 : 0) << step;
    dsp_cycle(dsp);
    EXPECT_EQ(dsp->g.echoOffset, step == 29 ? 8 : 4) << step;
  }
}

// ESA is latched at step 29; the next frame's address is formed from it at
// step 22. Written before the latch, the next frame goes to the new area.
TEST_F(DspTest, EchoStartIsLatchedForTheNextFrame) {
  for (int step : {29, 30}) {
    init();
    dsp_write(dsp, DSP_REG_FLG, 0x00);
    setup_one_frame_echo();
    dsp_write(dsp, DSP_REG_EDL, 2);
    for (int k = 0; k < 5; k++) dsp_cycle(dsp);
    ASSERT_EQ(dsp->g.echoOffset, 20);  // the frame at +20 is made in this period
    ram[0x8018] = 0x11;
    ram[0x9018] = 0x11;
    run_to(step);
    dsp_write(dsp, DSP_REG_ESA, 0x90);
    run_to(STEP_POLL + 1);
    dsp_cycle(dsp);  // the frame at +24 (silent: stored as 0)
    EXPECT_EQ(ram[0x9018], step == 29 ? 0x00 : 0x11) << step;
    EXPECT_EQ(ram[0x8018], step == 29 ? 0x11 : 0x00) << step;
  }
}

TEST_F(DspTest, MuteSilencesOutputButEchoKeepsWriting) {
  for (u8 flg : {DSP_FLG_MUTE, (u8)0x00}) {
    init();
    setup_one_frame_echo();
    dsp_write(dsp, DSP_REG_FLG, flg);
    dsp_write(dsp, DSP_REG_EVOLL, 127);
    dsp_write(dsp, 0x7F, 64);
    for (int k = 0; k < 4; k++) ram[0x8000 + k] = 0x10;
    dsp_cycle(dsp);
    i16 l, r;
    dsp_peek(dsp, dsp_available(dsp) - 1, &l, &r);
    if (flg & DSP_FLG_MUTE) {
      EXPECT_EQ(l, 0);
      EXPECT_EQ(r, 0);
    } else {
      EXPECT_NE(l, 0);  // the echo is heard without mute
    }
    EXPECT_EQ(ram[0x8000], 0) << (int)flg;  // echo input 0 written back
  }
}

// ---- output ring ---------------------------------------------------------------------

// Each period appends its sample at step 27.
TEST_F(DspTest, SampleLeavesTheGeneratorAtStepTwentySeven) {
  run_to(STEP_OUTPUT);
  EXPECT_EQ(dsp_available(dsp), 0u);
  dsp_run(dsp, 1);
  EXPECT_EQ(dsp_available(dsp), 1u);
  dsp_run(dsp, 31);
  EXPECT_EQ(dsp_available(dsp), 1u);
  dsp_run(dsp, 1);
  EXPECT_EQ(dsp_available(dsp), 2u);
  for (int k = 0; k < 10; k++) dsp_cycle(dsp);
  EXPECT_EQ(dsp_available(dsp), 12u);
}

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
  // A sample made while the ring is full is dropped too.
  dsp_cycle(dsp);
  EXPECT_EQ(dsp_available(dsp), DSP_OUTPUT_RING_FRAMES);
  dsp_peek(dsp, 8191, &l, &r);
  EXPECT_EQ(l, 8191);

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
  setup_source0();
  setup_voice(0, 0x8F, 0xE0);
  setup_voice(1, 0x8F, 0xE0);
  EXPECT_TRUE(dsp_set_output_voices(dsp, 0xFF));
  EXPECT_EQ(dsp->selection, nullptr);
  ASSERT_TRUE(dsp_set_output_voices(dsp, 0x02));
  key_on(0x01);  // only voice 0 plays
  for (int k = 0; k < 20; k++) dsp_cycle(dsp);
  EXPECT_NE(dsp->voices[0].output, 0);
  EXPECT_EQ(last_left(), 0);
  dsp_suspend_output_filter(dsp, true);
  dsp_cycle(dsp);
  EXPECT_NE(last_left(), 0);
  // Choosing voice 0 lets it through too.
  dsp_suspend_output_filter(dsp, false);
  ASSERT_TRUE(dsp_set_output_voices(dsp, 0x01));
  dsp_cycle(dsp);
  EXPECT_NE(last_left(), 0);
}

// ---- snapshot -------------------------------------------------------------------------------

// Saved at any step of the period, loaded into a fresh generator and saved
// again, the block is the same; both then go on identically.
TEST_F(DspTest, SnapshotBlockRoundTrip) {
  StateStream measure = state_stream_memory(nullptr, 0, true);
  dsp_saveload(dsp, &measure);
  EXPECT_EQ(measure.position, DSP_SNAPSHOT_SIZE);

  for (int step : {3, 24, 26, 30, 1}) {
    init();
    setup_source0();
    setup_voice(0, 0x8F, 0xE0);
    setup_voice(3, 0x8F, 0xE0);
    dsp_write(dsp, DSP_REG_FLG, 0x00);
    dsp_write(dsp, DSP_REG_ESA, 0x80);
    dsp_write(dsp, DSP_REG_EDL, 1);
    dsp_write(dsp, DSP_REG_EON, 0x09);
    dsp_write(dsp, DSP_REG_EFB, 40);
    dsp_write(dsp, 0x7F, 60);
    dsp_write(dsp, DSP_REG_EVOLL, 100);
    key_on(0x09);
    for (int k = 0; k < 333; k++) dsp_cycle(dsp);
    run_to(step);

    std::vector<u8> a = snapshot(dsp);
    Dsp *other = load_copy(a);
    std::vector<u8> b = snapshot(other);
    EXPECT_EQ(a, b) << step;
    // Both continue identically (echo memory and ring contents included).
    std::vector<u8> ram_copy = ram;
    for (int k = 0; k < 100; k++) dsp_cycle(dsp);
    std::vector<u8> ram_after = ram;
    ram = ram_copy;  // same storage: the loaded generator sees the old memory
    for (int k = 0; k < 100; k++) dsp_cycle(other);
    EXPECT_EQ(ram, ram_after) << step;
    EXPECT_EQ(snapshot(dsp), snapshot(other)) << step;
    dsp_free(other);
  }
}

// The frame on its way travels with the snapshot: loaded after c0 has been
// summed (step 24), a c7 write before step 25 still adds to the same frame.
TEST_F(DspTest, SnapshotKeepsTheEchoFrameOnItsWay) {
  dsp_write(dsp, DSP_REG_FLG, 0x00);
  setup_one_frame_echo();
  dsp_write(dsp, DSP_REG_EFB, 64);
  dsp_write(dsp, 0x0F, 64);  // c0
  for (i16 &h : dsp->g.firL) h = 500;
  put_word(0x8000, 1000);
  run_to(24);
  std::vector<u8> image = snapshot(dsp);
  Dsp *other = load_copy(image);
  dsp_write(other, 0x7F, 64);  // c7
  dsp_run(other, (STEP_POLL + 1 - other->g.step) & 31);
  // c0 500 + c7 500 = FIR 1000; feedback 1000 * 64 >> 7.
  EXPECT_EQ(ram_word(0x8000), 500);
  dsp_free(other);
}

TEST_F(DspTest, DamagedSnapshotValuesAreBroughtIntoRange) {
  for (u8 fill : {(u8)0xFF, (u8)0x80, (u8)0x7F, (u8)0x41}) {
    init();
    std::vector<u8> img(DSP_SNAPSHOT_SIZE, fill);
    StateStream load = state_stream_memory(img.data(), img.size(), false);
    dsp_saveload(dsp, &load);
    ASSERT_FALSE(load.failed);
    for (const DspVoice &v : dsp->voices) {
      EXPECT_LT(v.bufPos, 12) << (int)fill;
      EXPECT_TRUE(v.blockOffset == 1 || v.blockOffset == 3 || v.blockOffset == 5 ||
                  v.blockOffset == 7)
          << (int)fill;
      EXPECT_LE(v.envLevel, 2047) << (int)fill;
      EXPECT_TRUE(v.envState == DSP_ENV_ATTACK || v.envState == DSP_ENV_DECAY ||
                  v.envState == DSP_ENV_SUSTAIN || v.envState == DSP_ENV_RELEASE)
          << (int)fill;
      EXPECT_LE(v.keyOnDelay, 5) << (int)fill;
      EXPECT_LE(v.pitchCounter, 0x7FFF) << (int)fill;
    }
    const DspGlobal &g = dsp->g;
    EXPECT_LT(g.step, 32) << (int)fill;
    EXPECT_LE(g.even, 1) << (int)fill;
    EXPECT_LT(g.counter, 30720) << (int)fill;
    EXPECT_LT(g.firPos, 8) << (int)fill;
    EXPECT_LE(g.echoLength, 0x7800) << (int)fill;
    EXPECT_LT(g.echoOffset, 0x7800) << (int)fill;
    EXPECT_LE(dsp_available(dsp), DSP_OUTPUT_RING_FRAMES) << (int)fill;
    for (int k = 0; k < 2000; k++) dsp_cycle(dsp);  // runs without faults
    dsp_run(dsp, 17);
  }
}

// The FIR sums a snapshot carries between steps 22 and 27 (DspGlobal::echoInL,
// echoInR) are brought into range on load: a damaged image that resumes at
// step 23-27 multiplies them by EVOLL and EFB at step 26 and by EVOLR at step
// 27, which would overflow int.
TEST_F(DspTest, DamagedSnapshotFirSumsAreBroughtIntoRange) {
  for (u8 fill : {(u8)0x57, (u8)0x58, (u8)0x59, (u8)0x5A, (u8)0x5B}) {  // steps 23-27
    init();
    std::vector<u8> img(DSP_SNAPSHOT_SIZE, fill);
    StateStream load = state_stream_memory(img.data(), img.size(), false);
    dsp_saveload(dsp, &load);
    ASSERT_FALSE(load.failed);
    ASSERT_GE(dsp->g.step, 23);
    ASSERT_LE(dsp->g.step, 27);
    // Well above six taps of at most 16,384 x 128 >> 6 each.
    EXPECT_LE(std::abs(dsp->g.echoInL), 6 * 65536) << (int)fill;
    EXPECT_LE(std::abs(dsp->g.echoInR), 6 * 65536) << (int)fill;
    dsp_cycle(dsp);
  }
}

}  // namespace
