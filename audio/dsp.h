// The S-DSP: eight BRR voices with Gaussian interpolation, ADSR/GAIN envelopes,
// noise and the echo unit with its 8-tap FIR filter. One dsp_cycle makes one
// stereo sample of the 32,040 Hz output and appends it to the output ring.
#pragma once

#include "audio/apu.h"
#include "core/state_stream.h"
#include "core/types.h"

struct DspShadow;
struct DspSelection;

constexpr u8 DSP_ENV_ATTACK = 0;
constexpr u8 DSP_ENV_DECAY = 1;
constexpr u8 DSP_ENV_SUSTAIN = 2;
constexpr u8 DSP_ENV_RELEASE = 4;
constexpr u8 DSP_MODE_ADSR = 0;
constexpr u8 DSP_MODE_GAIN = 1;
constexpr int DSP_ENV_REG_ADSR1 = 0;
constexpr int DSP_ENV_REG_ADSR2 = 1;
constexpr int DSP_ENV_REG_GAIN = 2;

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

struct DspVoice {
  u16 pitch;  // 14 bits
  u8 srcn;
  i8 volL;
  i8 volR;
  u16 decodeAddr;  // header of the current BRR block
  u8 blockOffset;  // 1, 3, 5 or 7
  i16 buf[12];     // ring of decoded samples
  u8 bufPos;       // write position, 0-11
  i16 interp[4];   // the four samples of the last interpolation
  u16 pitchCounter;
  u16 envLevel;  // 0-2047
  i16 hiddenEnv;  // the level computed on the last sample, before clamping
  u8 envState;
  u8 envMode;
  u16 attackPeriod;
  u16 decayPeriod;
  u16 sustainPeriod;
  u16 sustainBoundary;  // (SL + 1) * 256
  u8 gainDirect;
  u16 directLevel;
  u8 gainCurve;
  u16 gainPeriod;
  // Envelope register writes on their way (ADSR1, ADSR2, GAIN): sample
  // countdown and value, the later write in slot 1.
  u8 envPendingCount[3][2];
  u8 envPendingValue[3][2];
  u8 startStage;  // 5..1 silent samples after a key-on, 0 playing
  u8 keyOnRequest;
  u8 keyOff;
  u8 restart;    // unused (kept in the snapshot image)
  u8 firstStep;  // unused (kept in the snapshot image)
  // KON and KOF bits written too late for the next sample's poll: sample
  // countdown and bit.
  u8 konPendingCount;
  u8 konPendingBit;
  u8 kofPendingCount;
  u8 kofPendingBit;
  u8 konLatched;  // taken by the last even-sample poll; cleared from the request at the next
  u8 pitchModOn;
  u8 noiseOn;
  u8 echoOn;
  i16 prevOutput;  // the previous voice's output (pitch modulation input)
  i16 output;
};

struct DspGlobal {
  u16 counter;  // 30,719 down to 0
  u16 dirPage;  // DIR * 256
  u8 even;
  u8 mute;
  u8 reset;
  i8 mvolL;
  i8 mvolR;
  i16 noise;  // 15-bit value, sign-extended
  u16 noisePeriod;
  u8 echoWrites;
  i8 evolL;
  i8 evolR;
  i8 efb;
  u16 echoStart;   // ESA * 256
  u16 echoLength;  // frames, from EDL
  u16 echoLeft;    // frames left in the current pass
  u16 echoOffset;  // frames
  u8 echoPassStart;    // the last frame written was the first of its pass
  u8 esaPendingCount;  // an ESA write waiting for the next latch: samples, value
  u8 esaPendingValue;
  u8 noisePending;  // bit 7: an FLG noise rate (bits 0-4) waiting for the next sample
  u8 firPos;       // 0-7
  i8 fir[8];
  i16 firL[8];
  i16 firR[8];
};

// An echo frame computed by a sample and stored into audio RAM later.
struct DspEchoWrite {
  u8 valid;  // a store waits
  u8 held;   // made while echo writes were off: stored only if FLG bit 5 clears in time
  u16 adr;
  u8 data[4];  // left low, left high, right low, right high
  // What the frame was made from, so that FIR and EFB writes that land
  // before the echo unit reads those registers can still change it.
  i16 inL, inR;  // the voices' echo sum
  i8 fir[8];
  i8 efb;
};

// An audio-RAM store of the SPC700: the cycle it lands in and the byte it
// replaced, so that the voices can read RAM as it stood at their own cycles.
struct DspRamStore {
  u32 cycle;
  u16 adr;
  u8 old;
};
constexpr int DSP_RAM_STORE_LOG = 16;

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
  // Set by the APU around a register write from the SPC700: the write's
  // distance in APU cycles to the next dsp_cycle (negative when the write's
  // bus cycle falls after it). Without it (writeTimed 0) a write counts as
  // made just before the next sample's register reads.
  u8 writeTimed;
  int writeLead;
  // Set by the APU: echo frames reach audio RAM through echoWrite and
  // dsp_flush_echo_write, 25 cycles after their sample, as on the hardware.
  u8 deferEchoWrites;
  DspEchoWrite echoWrite;
  // Set by the APU: the cycle of the sample boundary being made, and the last
  // audio-RAM stores (dsp_note_ram_store). The voices read their BRR bytes
  // and directory entries at their own cycles around that boundary.
  u32 sampleCycle;
  u8 storeHead;   // next slot of `stores`
  u8 storeCount;  // entries in use, the newest before storeHead
  DspRamStore stores[DSP_RAM_STORE_LOG];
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
void dsp_cycle(Dsp *dsp);
u8 dsp_read(Dsp *dsp, u8 adr);
void dsp_write(Dsp *dsp, u8 adr, u8 val);
void dsp_decodeFour(Dsp *dsp, int voice);
// Records an audio-RAM store made by the SPC700 (before the byte is replaced):
// the address, the byte it replaces and the APU cycle it lands in.
inline void dsp_note_ram_store(Dsp *dsp, u16 adr, u8 old, u32 cycle) {
  DspRamStore &s = dsp->stores[dsp->storeHead];
  s.cycle = cycle;
  s.adr = adr;
  s.old = old;
  dsp->storeHead = (u8)((dsp->storeHead + 1) & (DSP_RAM_STORE_LOG - 1));
  if (dsp->storeCount < DSP_RAM_STORE_LOG) dsp->storeCount++;
}
// Stores a deferred echo frame into audio RAM now (nothing when none waits).
void dsp_flush_echo_write(Dsp *dsp);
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
