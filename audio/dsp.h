// The S-DSP: eight BRR voices with Gaussian interpolation, ADSR/GAIN envelopes,
// noise and the echo unit with its 8-tap FIR filter. It runs one step per APU
// cycle; every 32 steps make one stereo sample of the 32,040 Hz output, which
// is appended to the output ring.
#pragma once

#include "audio/apu.h"
#include "base/state_stream.h"
#include "base/types.h"

struct DspShadow;
struct DspSelection;

constexpr u8 DSP_ENV_ATTACK = 0;
constexpr u8 DSP_ENV_DECAY = 1;
constexpr u8 DSP_ENV_SUSTAIN = 2;
constexpr u8 DSP_ENV_RELEASE = 4;
constexpr u8 DSP_MODE_ADSR = 0;
constexpr u8 DSP_MODE_GAIN = 1;

// Register numbers (voice registers: x0-x9 with x = voice).
constexpr u8 DSP_REG_MVOLL = 0x0C;
constexpr u8 DSP_REG_MVOLR = 0x1C;
constexpr u8 DSP_REG_EVOLL = 0x2C;
constexpr u8 DSP_REG_EVOLR = 0x3C;
constexpr u8 DSP_REG_KON = 0x4C;
constexpr u8 DSP_REG_KOF = 0x5C;
constexpr u8 DSP_REG_FLG = 0x6C;
constexpr u8 DSP_REG_ENDX = 0x7C;
constexpr u8 DSP_REG_EFB = 0x0D;
constexpr u8 DSP_REG_PMON = 0x2D;
constexpr u8 DSP_REG_NON = 0x3D;
constexpr u8 DSP_REG_EON = 0x4D;
constexpr u8 DSP_REG_DIR = 0x5D;
constexpr u8 DSP_REG_ESA = 0x6D;
constexpr u8 DSP_REG_EDL = 0x7D;
constexpr u8 DSP_FLG_RESET = 0x80;
constexpr u8 DSP_FLG_MUTE = 0x40;
constexpr u8 DSP_FLG_ECHO_OFF = 0x20;

// One voice. The S-DSP works through a fixed schedule of 32 steps per
// sample; each voice has nine steps of its own in it (see dsp.cpp), and these
// fields carry a voice's state from one of them to the next.
struct DspVoice {
  u16 decodeAddr;    // header of the current BRR block
  u8 blockOffset;    // 1, 3, 5 or 7: the next byte pair inside the block
  i16 buf[12];       // ring of decoded samples
  u8 bufPos;         // write position, 0-11
  i16 interp[4];     // the four samples of the last interpolation
  u16 pitchCounter;  // bits 12-14 select the sample, bits 4-11 the Gaussian phase
  u16 envLevel;      // 0-2047
  i16 hiddenEnv;     // the level computed on the last sample, before clamping
  u8 envState;
  u8 keyOnDelay;  // 5..1 samples of the key-on sequence, 0 playing
  u8 envxOut;     // ENVX made at the voice's envelope step, written later
  i16 output;     // the voice's last output sample
};

// State shared by the voices and the echo unit: the rate counter, noise, the
// echo delay line, the registers the schedule latches at fixed steps and the
// values that pass between the voices' steps.
struct DspGlobal {
  u8 step;      // the next of the 32 steps of a sample
  u16 counter;  // 30,719 down to 0
  u8 even;      // flips every sample; KON and KOF are polled on even samples
  u8 konNew;    // KON bits written and not yet taken
  u8 kon;       // bits taken by the last poll
  u8 koff;      // KOF as the last poll read it
  u8 pmon;      // PMON, NON, EON and DIR as last latched
  u8 non;
  u8 eon;
  u8 dir;
  u8 echoFlg;      // FLG as the echo unit last read it (bit 5: writes off)
  u8 esa;          // ESA latched for the next frame
  i16 noise;       // 15-bit value, sign-extended
  u16 echoOffset;  // bytes into the echo buffer
  u16 echoLength;  // bytes, taken up when a pass starts
  u16 echoPtr;     // address of the current frame
  u8 firPos;       // newest entry of the FIR history, 0-7
  i16 firL[8];
  i16 firR[8];
  // Values passed between steps.
  u16 dirAddr;   // directory entry of the voice whose step 2 comes next
  u8 srcn;       // SRCN latched for the next directory address
  u16 nextAddr;  // start or loop address read from the entry
  u8 adsr1;
  u16 pitch;
  u8 header;  // BRR header and first byte of the pair
  u8 byte1;
  i16 output;  // output of the voice whose step 3 ran last
  u8 looped;   // ENDX bit of the voice whose block just ended
  u8 endxBuf;
  u8 envxBuf;
  u8 outxBuf;
  i16 mainL;  // the voices' sums for the sample being made
  i16 mainR;
  i16 echoOutL;
  i16 echoOutR;
  i32 echoInL;  // FIR sums, then outputs
  i32 echoInR;
  i16 dryL;       // left main output after the main volume
  i16 echoPartL;  // left echo output after the echo volume
};

struct DspOutputRing {
  i16 frames[DSP_OUTPUT_RING_FRAMES * 2];  // left, right
  u32 write;                               // free-running
  u32 read;                                // free-running
};

struct Dsp {
  u8 *ram;  // the Apu's audio RAM
  u8 outputSuppressed;
  DspShadow *shadow;        // owned; null when off or its allocation failed
  DspSelection *selection;  // owned; null until a voice selection is made
  u8 regs[128];
  DspVoice voices[8];
  DspGlobal g;
  DspOutputRing ring;
};

constexpr size_t DSP_SNAPSHOT_SIZE = 33936;
constexpr size_t DSP_VOICE_SNAPSHOT_SIZE = 120;
constexpr size_t DSP_GLOBAL_SNAPSHOT_SIZE = 70;

extern const u16 rateValues[32];
extern const u16 envelopeOffsets[32];
extern const u16 gaussValues[512];

Dsp *dsp_init(u8 *ram);
void dsp_free(Dsp *dsp);
void dsp_reset(Dsp *dsp);
// Runs `steps` of the 32 steps of the sample period (one per APU cycle).
void dsp_run(Dsp *dsp, int steps);
// Runs a whole sample period: one output sample.
void dsp_cycle(Dsp *dsp);
u8 dsp_read(Dsp *dsp, u8 adr);
void dsp_write(Dsp *dsp, u8 adr, u8 val);
void dsp_decodeFour(Dsp *dsp, int voice);
void dsp_handleGain(Dsp *dsp, int voice, int mode);
i16 dsp_getSample(const i16 *samples, int voice, int offset, int phase);
bool dsp_set_output_voices(Dsp *dsp, u8 mask);
void dsp_suspend_output_filter(Dsp *dsp, bool suspend);
void dsp_set_output_suppressed(Dsp *dsp, bool suppressed);
void dsp_saveload(Dsp *dsp, StateStream *s);

// Output ring (called with the audio lock held).
u32 dsp_available(Dsp *dsp);
void dsp_peek(Dsp *dsp, u32 offset, i16 *left, i16 *right);
void dsp_advance(Dsp *dsp, u32 n);
int dsp_getSamples(Dsp *dsp, i16 *dst, int n);
int dsp_trimSamples(Dsp *dsp, u32 keep);
u32 dsp_output_ring_write(Dsp *dsp);
void dsp_output_ring_set_write(Dsp *dsp, u32 cursor);
// Appends one frame; false (and nothing stored) when the ring is full.
bool dsp_output_ring_append(Dsp *dsp, i16 left, i16 right);

// Shadow mixer (see dsp_shadow.cpp).
DspShadow *dsp_shadow_create();
void dsp_shadow_free(DspShadow *shadow);
void dsp_shadow_process(DspShadow *shadow, Dsp *dsp, i32 left, i32 right, i32 *out_left,
                        i32 *out_right);
