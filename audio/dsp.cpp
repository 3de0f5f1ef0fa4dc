#include "audio/dsp.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "audio/audio_trace.h"

constexpr u16 rateValues[32] = {0,   2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256,
                                192, 160,  128,  96,   80,   64,  48,  40,  32,  24,  20,
                                16,  12,   10,   8,    6,    5,   4,   3,   2,   1};

constexpr u16 envelopeOffsets[32] = {1,   0, 1040, 536, 0, 1040, 536, 0, 1040, 536, 0, 1040,
                                     536, 0, 1040, 536, 0, 1040, 536, 0, 1040, 536, 0, 1040,
                                     536, 0, 1040, 536, 0, 1040, 0,   0};

// The S-DSP's Gaussian interpolation table (values 0..1,305; the four weights
// used at any phase sum to 2,047-2,049).
const u16 gaussValues[512] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    2,    2,    2,    2,    2,
    2,    2,    3,    3,    3,    3,    3,    4,    4,    4,    4,    4,    5,    5,    5,    5,
    6,    6,    6,    6,    7,    7,    7,    8,    8,    8,    9,    9,    9,    10,   10,   10,
    11,   11,   11,   12,   12,   13,   13,   14,   14,   15,   15,   15,   16,   16,   17,   17,
    18,   19,   19,   20,   20,   21,   21,   22,   23,   23,   24,   24,   25,   26,   27,   27,
    28,   29,   29,   30,   31,   32,   32,   33,   34,   35,   36,   36,   37,   38,   39,   40,
    41,   42,   43,   44,   45,   46,   47,   48,   49,   50,   51,   52,   53,   54,   55,   56,
    58,   59,   60,   61,   62,   64,   65,   66,   67,   69,   70,   71,   73,   74,   76,   77,
    78,   80,   81,   83,   84,   86,   87,   89,   90,   92,   94,   95,   97,   99,   100,  102,
    104,  106,  107,  109,  111,  113,  115,  117,  118,  120,  122,  124,  126,  128,  130,  132,
    134,  137,  139,  141,  143,  145,  147,  150,  152,  154,  156,  159,  161,  163,  166,  168,
    171,  173,  175,  178,  180,  183,  186,  188,  191,  193,  196,  199,  201,  204,  207,  210,
    212,  215,  218,  221,  224,  227,  230,  233,  236,  239,  242,  245,  248,  251,  254,  257,
    260,  263,  267,  270,  273,  276,  280,  283,  286,  290,  293,  297,  300,  304,  307,  311,
    314,  318,  321,  325,  328,  332,  336,  339,  343,  347,  351,  354,  358,  362,  366,  370,
    374,  378,  381,  385,  389,  393,  397,  401,  405,  410,  414,  418,  422,  426,  430,  434,
    439,  443,  447,  451,  456,  460,  464,  469,  473,  477,  482,  486,  491,  495,  499,  504,
    508,  513,  517,  522,  527,  531,  536,  540,  545,  550,  554,  559,  563,  568,  573,  577,
    582,  587,  592,  596,  601,  606,  611,  615,  620,  625,  630,  635,  640,  644,  649,  654,
    659,  664,  669,  674,  678,  683,  688,  693,  698,  703,  708,  713,  718,  723,  728,  732,
    737,  742,  747,  752,  757,  762,  767,  772,  777,  782,  787,  792,  797,  802,  806,  811,
    816,  821,  826,  831,  836,  841,  846,  851,  855,  860,  865,  870,  875,  880,  884,  889,
    894,  899,  904,  908,  913,  918,  923,  927,  932,  937,  941,  946,  951,  955,  960,  965,
    969,  974,  978,  983,  988,  992,  997,  1001, 1005, 1010, 1014, 1019, 1023, 1027, 1032, 1036,
    1040, 1045, 1049, 1053, 1057, 1061, 1066, 1070, 1074, 1078, 1082, 1086, 1090, 1094, 1098, 1102,
    1106, 1109, 1113, 1117, 1121, 1125, 1128, 1132, 1136, 1139, 1143, 1146, 1150, 1153, 1157, 1160,
    1164, 1167, 1170, 1174, 1177, 1180, 1183, 1186, 1190, 1193, 1196, 1199, 1202, 1205, 1207, 1210,
    1213, 1216, 1219, 1221, 1224, 1227, 1229, 1232, 1234, 1237, 1239, 1241, 1244, 1246, 1248, 1251,
    1253, 1255, 1257, 1259, 1261, 1263, 1265, 1267, 1269, 1270, 1272, 1274, 1275, 1277, 1279, 1280,
    1282, 1283, 1284, 1286, 1287, 1288, 1290, 1291, 1292, 1293, 1294, 1295, 1296, 1297, 1297, 1298,
    1299, 1300, 1300, 1301, 1302, 1302, 1303, 1303, 1303, 1304, 1304, 1304, 1304, 1304, 1305, 1305,
};

// Voice selection: the mix of the chosen voices only, with its own echo
// delay line (FIR history and 64 KiB of echo memory).
struct DspSelection {
  u8 mask;
  u8 suspended;
  u8 firPos;
  i16 firL[8];
  i16 firR[8];
  i16 mainL, mainR;  // the chosen voices' sums for the sample being made
  i16 echoL, echoR;
  u8 echoRam[0x10000];
};

constexpr int DSP_COUNTER_PERIOD = 30720;

static inline bool selection_active(const Dsp *dsp) {
  const DspSelection *sel = dsp->selection;
  return sel && sel->mask != 0xFF && !sel->suspended;
}

// Whether an event of `rate` (0-31) happens at this value of the counter.
static inline bool rate_fires(int rate, int counter) {
  if (rate == 0) return false;
  return (counter + envelopeOffsets[rate]) % rateValues[rate] == 0;
}

static inline int clamp16(int v) {
  return v < -32768 ? -32768 : v > 32767 ? 32767 : v;
}

Dsp *dsp_init(u8 *ram) {
  Dsp *dsp = static_cast<Dsp *>(calloc(1, sizeof(Dsp)));
  if (!dsp) return nullptr;
  dsp->ram = ram;
  dsp->shadow = dsp_shadow_create();
  return dsp;
}

void dsp_free(Dsp *dsp) {
  if (!dsp) return;
  dsp_shadow_free(dsp->shadow);
  free(dsp->selection);
  free(dsp);
}

static void selection_clear(DspSelection *sel) {
  const u8 mask = sel->mask;
  const u8 suspended = sel->suspended;
  memset(sel, 0, sizeof(DspSelection));
  sel->mask = mask;
  sel->suspended = suspended;
}

// Where the generator stands when the APU's clock starts: cycle 0 falls on
// step 3, and the rate counter has already stepped once (the generator comes
// out of reset one sample before the SPC700's first cycle). Both are fixed
// by when the hardware's register reads, RAM reads and envelope steps fall
// relative to SPC700 programs started from reset.
constexpr u8 DSP_FIRST_STEP = 3;
constexpr u16 DSP_FIRST_COUNTER = 30719;

void dsp_reset(Dsp *dsp) {
  dsp->outputSuppressed = 0;
  if (dsp->selection) selection_clear(dsp->selection);
  memset(dsp->regs, 0, sizeof(dsp->regs));
  dsp->regs[DSP_REG_ENDX] = 0xFF;
  // Reset, mute and echo writes off.
  dsp->regs[DSP_REG_FLG] = DSP_FLG_RESET | DSP_FLG_MUTE | DSP_FLG_ECHO_OFF;
  memset(dsp->voices, 0, sizeof(dsp->voices));
  for (DspVoice &v : dsp->voices) {
    v.envState = DSP_ENV_RELEASE;
    v.blockOffset = 1;
  }
  memset(&dsp->g, 0, sizeof(dsp->g));
  dsp->g.step = DSP_FIRST_STEP;
  dsp->g.counter = DSP_FIRST_COUNTER;
  dsp->g.noise = (i16)0xC000;
  dsp->g.echoFlg = DSP_FLG_ECHO_OFF;
  memset(&dsp->ring, 0, sizeof(dsp->ring));
}

u8 dsp_read(Dsp *dsp, u8 adr) {
  return dsp->regs[adr & 0x7F];
}

// The generator reads every register at its own step of the sample; a write
// only changes the register file, apart from these.
void dsp_write(Dsp *dsp, u8 adr, u8 val) {
  audio_trace_on_reg_write(adr, val);
  if (adr >= 0x80) return;
  switch (adr) {
    case DSP_REG_KON:
      dsp->g.konNew = val;
      break;
    case DSP_REG_ENDX:
      // The write also clears the value on its way from a voice's ENDX
      // step to the register.
      val = 0;
      dsp->g.endxBuf = 0;
      break;
    default:
      // ENVX and OUTX share the latches the voices pass their values through.
      if ((adr & 0x0F) == 0x8) dsp->g.envxBuf = val;
      if ((adr & 0x0F) == 0x9) dsp->g.outxBuf = val;
      break;
  }
  dsp->regs[adr] = val;
}

// ---- BRR -------------------------------------------------------------------

// Decodes the four samples of one byte pair (b1 the first byte) under
// `header` into the voice's ring.
static void decode_samples(DspVoice &v, u8 header, u8 b1, u8 b2) {
  const int shift = header >> 4;
  const int filter = (header >> 2) & 3;
  int wp = v.bufPos;
  const u8 bytes[2] = {b1, b2};
  for (int byte = 0; byte < 2; byte++) {
    const u8 data = bytes[byte];
    for (int half = 0; half < 2; half++) {
      int n = half == 0 ? (data >> 4) : (data & 15);
      n = (n ^ 8) - 8;  // signed nibble
      int s;
      if (shift <= 12)
        s = (n * (1 << shift)) >> 1;
      else
        s = n < 0 ? -2048 : 0;
      const int p1 = v.buf[wp >= 1 ? wp - 1 : wp + 11];
      const int p2 = v.buf[wp >= 2 ? wp - 2 : wp + 10];
      switch (filter) {
        case 1:
          s += p1 + ((-p1) >> 4);
          break;
        case 2:
          s += 2 * p1 + ((-3 * p1) >> 5) - p2 + (p2 >> 4);
          break;
        case 3:
          s += 2 * p1 + ((-13 * p1) >> 6) - p2 + ((3 * p2) >> 4);
          break;
        default:
          break;
      }
      s = clamp16(s);
      s = (i16)(s * 2) >> 1;  // wrap to 15 bits
      v.buf[wp] = (i16)s;
      if (++wp == 12) wp = 0;
    }
  }
  v.bufPos = (u8)wp;
}

// Moves past the decoded pair; a finished block continues at `loop` when its
// header has the end bit (returns true), else at the next block.
static bool advance_pair(DspVoice &v, u8 header, u16 loop) {
  v.blockOffset += 2;
  if (v.blockOffset < 9) return false;
  v.blockOffset = 1;
  v.decodeAddr = (u16)(v.decodeAddr + 9);
  if (!(header & 1)) return false;
  v.decodeAddr = loop;
  return true;
}

static inline u16 read_word(const u8 *ram, u16 adr) {
  return ram[adr] | (ram[(u16)(adr + 1)] << 8);
}

void dsp_decodeFour(Dsp *dsp, int voice) {
  DspVoice &v = dsp->voices[voice];
  const u8 *ram = dsp->ram;
  const u8 srcn = dsp->regs[(voice << 4) | 4];
  const u16 loop = read_word(ram, (u16)((dsp->regs[DSP_REG_DIR] << 8) + 4 * srcn + 2));
  const u8 header = ram[v.decodeAddr];
  decode_samples(v, header, ram[(u16)(v.decodeAddr + v.blockOffset)],
                 ram[(u16)(v.decodeAddr + v.blockOffset + 1)]);
  if (advance_pair(v, header, loop)) dsp->regs[DSP_REG_ENDX] |= 1 << voice;
}

// ---- envelope --------------------------------------------------------------

// The envelope unit computes the next level on every sample, whether or not
// the rate counter lets it be stored: the sustain test and the attack-to-decay
// switch act on that computed value every sample, in ADSR and GAIN mode
// alike. In GAIN mode the sustain test compares with the GAIN register's top
// three bits instead of SL. The bent GAIN line bends on the value computed on
// the previous sample (hiddenEnv), not on the stored level.
//
// Computes the next level of a voice that is not in release, applies the
// state changes and returns the level clamped to 0..2047; *rate receives the
// rate that decides whether it is stored.
static int envelope_next(DspVoice &v, u8 adsr1, u8 adsr2, u8 gain, int *rate) {
  int env = v.envLevel;
  int data = adsr2;  // its top three bits take part in the sustain test
  if (adsr1 & 0x80) {
    if (v.envState == DSP_ENV_ATTACK) {
      *rate = (adsr1 & 0x0F) * 2 + 1;
      env += *rate < 31 ? 32 : 1024;
    } else {
      env--;
      env -= env >> 8;
      *rate = v.envState == DSP_ENV_DECAY ? ((adsr1 >> 3) & 0x0E) + 16 : adsr2 & 0x1F;
    }
  } else {
    data = gain;
    if (!(gain & 0x80)) {
      env = gain * 16;
      *rate = 31;
    } else {
      *rate = gain & 0x1F;
      switch ((gain >> 5) & 3) {
        case 0:
          env -= 32;
          break;
        case 1:
          env--;
          env -= env >> 8;
          break;
        case 2:
          env += 32;
          break;
        default:
          env += (u16)v.hiddenEnv >= 0x600 ? 8 : 32;
          break;
      }
    }
  }
  if ((env >> 8) == (data >> 5) && v.envState == DSP_ENV_DECAY) v.envState = DSP_ENV_SUSTAIN;
  v.hiddenEnv = (i16)env;
  if (env < 0 || env > 0x7FF) {
    env = env < 0 ? 0 : 0x7FF;
    if (v.envState == DSP_ENV_ATTACK) v.envState = DSP_ENV_DECAY;
  }
  return env;
}

static inline void release_step(DspVoice &v) {
  v.envLevel = v.envLevel <= 8 ? 0 : v.envLevel - 8;
}

void dsp_handleGain(Dsp *dsp, int voice, int mode) {
  DspVoice &v = dsp->voices[voice];
  if (v.envState == DSP_ENV_RELEASE) {
    release_step(v);
    return;
  }
  const u8 *r = &dsp->regs[voice << 4];
  const u8 adsr1 = mode == DSP_MODE_ADSR ? (u8)(r[5] | 0x80) : (u8)(r[5] & 0x7F);
  int rate;
  v.envLevel = (u16)envelope_next(v, adsr1, r[6], r[7], &rate);
}

// ---- interpolation ---------------------------------------------------------

// The Gaussian interpolation of four consecutive samples at `phase`.
static inline i16 gauss_interpolate(int s0, int s1, int s2, int s3, int phase) {
  const int g = phase & 0xFF;
  int v = (s0 * gaussValues[255 - g]) >> 10;
  v += (s1 * gaussValues[511 - g]) >> 10;
  v += (s2 * gaussValues[256 + g]) >> 10;
  v = (i16)v;
  v += (s3 * gaussValues[g]) >> 10;
  return (i16)(clamp16(v) >> 1);
}

i16 dsp_getSample(const i16 *samples, int voice, int offset, int phase) {
  (void)voice;
  // One modulo; the four taps then need at most one subtraction each.
  auto at = [samples](int i) { return (int)samples[i >= 12 ? i - 12 : i]; };
  const int base = offset % 12;
  return gauss_interpolate(at(base), at(base + 1), at(base + 2), at(base + 3), phase);
}

// ---- the voices' steps -----------------------------------------------------
//
// Each voice runs nine steps per sample, three steps apart from the next
// voice's:
//   1  SRCN is latched; the directory address of the voice before it in this
//      order is formed from the SRCN it latched and DIR.
//   2  the directory entry is read (the start address during a key-on, the
//      loop address otherwise), with ADSR1 and PITCHL.
//   3  PITCHH; the BRR header and the pair's first byte; then the output
//      sample (pitch modulation, key-on sequence, interpolation, envelope
//      level), the KON/KOF poll on even samples and the envelope step.
//   4  the second byte and the BRR decode; the pitch step; left output.
//   5  right output; ENDX made.      6  OUTX made.
//   7  ENDX written, ENVX made.      8  OUTX written.      9  ENVX written.
// Voice 0's third step is split across the end of the period, around the
// echo unit's steps.

static inline u8 *voice_regs(Dsp *dsp, int voice) {
  return &dsp->regs[voice << 4];
}

static void voice_step1(Dsp *dsp, int voice) {
  DspGlobal &g = dsp->g;
  g.dirAddr = (u16)((g.dir << 8) + (g.srcn << 2));
  g.srcn = voice_regs(dsp, voice)[4];
}

static void voice_step2(Dsp *dsp, int voice) {
  DspGlobal &g = dsp->g;
  const u8 *r = voice_regs(dsp, voice);
  const u16 entry = (u16)(g.dirAddr + (dsp->voices[voice].keyOnDelay ? 0 : 2));
  g.nextAddr = read_word(dsp->ram, entry);
  g.adsr1 = r[5];
  g.pitch = r[2];
}

static void voice_step3a(Dsp *dsp, int voice) {
  dsp->g.pitch |= (voice_regs(dsp, voice)[3] & 0x3F) << 8;
}

static void voice_step3b(Dsp *dsp, int voice) {
  const DspVoice &v = dsp->voices[voice];
  dsp->g.byte1 = dsp->ram[(u16)(v.decodeAddr + v.blockOffset)];
  dsp->g.header = dsp->ram[v.decodeAddr];
}

static void voice_step3c(Dsp *dsp, int voice) {
  DspGlobal &g = dsp->g;
  DspVoice &v = dsp->voices[voice];
  const u8 *r = voice_regs(dsp, voice);
  const u8 bit = (u8)(1 << voice);

  // Modulation by the output of the voice before (never voice 0's).
  if (g.pmon & bit) g.pitch = (u16)(g.pitch + (((g.output >> 4) * g.pitch) >> 10));

  // The key-on sequence: five silent samples; the first restarts the decoder
  // at the start address, the next three decode twelve samples ahead.
  if (v.keyOnDelay) {
    if (v.keyOnDelay == 5) {
      v.decodeAddr = g.nextAddr;
      v.blockOffset = 1;
      v.bufPos = 0;
      g.header = 0;  // the old block's header no longer counts
    }
    v.envLevel = 0;
    v.hiddenEnv = 0;
    v.keyOnDelay--;
    v.pitchCounter = (v.keyOnDelay & 3) ? 0x4000 : 0;
    g.pitch = 0;
  }

  int sample = 0;
  if (g.non & bit) {
    sample = g.noise;
  } else {
    // The four taps from the ring of twelve decoded samples.
    const int i = (v.pitchCounter >> 12) + v.bufPos;
    for (int k = 0; k < 4; k++) {
      const int j = i + k;
      v.interp[k] = v.buf[j >= 12 ? (j >= 24 ? j - 24 : j - 12) : j];
    }
    // A silent voice's output is zero whatever the taps make: the
    // interpolation is left out.
    if (v.envLevel)
      sample = gauss_interpolate(v.interp[0], v.interp[1], v.interp[2], v.interp[3],
                                 (v.pitchCounter >> 4) & 0xFF);
  }
  const i16 out = (i16)((sample * v.envLevel) >> 11);
  v.output = out;
  g.output = out;
  v.envxOut = (u8)(v.envLevel >> 4);

  // Soft reset and a block that ends without looping silence the voice at once.
  if ((dsp->regs[DSP_REG_FLG] & DSP_FLG_RESET) || (g.header & 3) == 1) {
    v.envState = DSP_ENV_RELEASE;
    v.envLevel = 0;
  }
  if (g.even) {
    if (g.koff & bit) v.envState = DSP_ENV_RELEASE;
    if (g.kon & bit) {
      v.keyOnDelay = 5;
      v.envState = DSP_ENV_ATTACK;
    }
  }
  if (v.keyOnDelay) return;
  if (v.envState == DSP_ENV_RELEASE) {
    release_step(v);
    return;
  }
  int rate;
  const int env = envelope_next(v, g.adsr1, r[6], r[7], &rate);
  if (rate_fires(rate, g.counter)) v.envLevel = (u16)env;
}

static inline void voice_step3(Dsp *dsp, int voice) {
  voice_step3a(dsp, voice);
  voice_step3b(dsp, voice);
  voice_step3c(dsp, voice);
}

// Adds the voice's output to the main and echo sums of one side.
static inline void voice_output(Dsp *dsp, int voice, int side) {
  DspGlobal &g = dsp->g;
  if (g.output == 0) return;  // a silent voice adds nothing to any sum
  const int amp = (g.output * (i8)voice_regs(dsp, voice)[side]) >> 6;
  i16 &main = side ? g.mainR : g.mainL;
  main = (i16)clamp16(main + amp);
  const bool echo = (g.eon >> voice) & 1;
  if (echo) {
    i16 &e = side ? g.echoOutR : g.echoOutL;
    e = (i16)clamp16(e + amp);
  }
  if (selection_active(dsp) && ((dsp->selection->mask >> voice) & 1)) {
    DspSelection *sel = dsp->selection;
    i16 &sm = side ? sel->mainR : sel->mainL;
    sm = (i16)clamp16(sm + amp);
    if (echo) {
      i16 &se = side ? sel->echoR : sel->echoL;
      se = (i16)clamp16(se + amp);
    }
  }
}

static void voice_step4(Dsp *dsp, int voice) {
  DspGlobal &g = dsp->g;
  DspVoice &v = dsp->voices[voice];
  g.looped = 0;
  if (v.pitchCounter >= 0x4000) {
    const u8 byte2 = dsp->ram[(u16)(v.decodeAddr + v.blockOffset + 1)];
    decode_samples(v, g.header, g.byte1, byte2);
    if (advance_pair(v, g.header, g.nextAddr)) g.looped = (u8)(1 << voice);
  }
  // Modulation can push the step past $3FFF; the position stops at $7FFF.
  const int pos = (v.pitchCounter & 0x3FFF) + g.pitch;
  v.pitchCounter = (u16)(pos > 0x7FFF ? 0x7FFF : pos);
  voice_output(dsp, voice, 0);
}

static void voice_step5(Dsp *dsp, int voice) {
  DspGlobal &g = dsp->g;
  voice_output(dsp, voice, 1);
  g.endxBuf = dsp->regs[DSP_REG_ENDX] | g.looped;
  if (dsp->voices[voice].keyOnDelay == 5) g.endxBuf &= (u8) ~(1 << voice);
}

static void voice_step6(Dsp *dsp, int) {
  dsp->g.outxBuf = (u8)(dsp->g.output >> 7);
}

static void voice_step7(Dsp *dsp, int voice) {
  dsp->regs[DSP_REG_ENDX] = dsp->g.endxBuf;
  dsp->g.envxBuf = dsp->voices[voice].envxOut;
}

static void voice_step8(Dsp *dsp, int voice) {
  voice_regs(dsp, voice)[9] = dsp->g.outxBuf;
}

static void voice_step9(Dsp *dsp, int voice) {
  voice_regs(dsp, voice)[8] = dsp->g.envxBuf;
}

// ---- echo --------------------------------------------------------------------

static inline int fir_tap(const i16 *hist, int pos, int tap, i8 c) {
  return (hist[(pos + tap + 1) & 7] * c) >> 6;
}

static inline int read_echo(const u8 *ram, u16 adr) {
  return (i16)read_word(ram, adr) >> 1;
}

static inline void write_echo(u8 *ram, u16 adr, int s) {
  ram[adr] = (u8)s;
  ram[(u16)(adr + 1)] = (u8)(s >> 8);
}

// The last two taps: the sum so far is taken to 16 bits, the newest tap's
// product too, then the result is clamped.
static inline int fir_finish(int sum, const i16 *hist, int pos, i8 c6, i8 c7) {
  sum += fir_tap(hist, pos, 6, c6);
  sum = (i16)sum + (i16)fir_tap(hist, pos, 7, c7);
  return clamp16(sum) & ~1;
}

// The frame stored for the voices' echo sum `in` and FIR output `fir`: the
// feedback product is taken to 16 bits before it is added.
static inline int echo_frame_value(int in, int fir, i8 efb) {
  return clamp16(in + (i16)((fir * efb) >> 7)) & ~1;
}

static inline i8 fir_coef(const Dsp *dsp, int tap) {
  return (i8)dsp->regs[(tap << 4) | 0x0F];
}

// The selection's own echo for one sample: the same delay line position and
// registers as the real one, on its private memory and FIR history.
static void selection_echo(Dsp *dsp, int dry_l, int dry_r, int *left, int *right) {
  DspSelection *sel = dsp->selection;
  const DspGlobal &g = dsp->g;
  const u8 *regs = dsp->regs;
  sel->firPos = (sel->firPos + 1) & 7;
  const int pos = sel->firPos;
  sel->firL[pos] = (i16)read_echo(sel->echoRam, g.echoPtr);
  sel->firR[pos] = (i16)read_echo(sel->echoRam, (u16)(g.echoPtr + 2));
  int fl = 0, fr = 0;
  for (int k = 0; k < 6; k++) {
    fl += fir_tap(sel->firL, pos, k, fir_coef(dsp, k));
    fr += fir_tap(sel->firR, pos, k, fir_coef(dsp, k));
  }
  fl = fir_finish(fl, sel->firL, pos, fir_coef(dsp, 6), fir_coef(dsp, 7));
  fr = fir_finish(fr, sel->firR, pos, fir_coef(dsp, 6), fir_coef(dsp, 7));
  *left = clamp16(dry_l + ((fl * (i8)regs[DSP_REG_EVOLL]) >> 7));
  *right = clamp16(dry_r + ((fr * (i8)regs[DSP_REG_EVOLR]) >> 7));
  if (!(regs[DSP_REG_FLG] & DSP_FLG_ECHO_OFF)) {
    const i8 efb = (i8)regs[DSP_REG_EFB];
    write_echo(sel->echoRam, g.echoPtr, echo_frame_value(sel->echoL, fl, efb));
    write_echo(sel->echoRam, (u16)(g.echoPtr + 2), echo_frame_value(sel->echoR, fr, efb));
  }
  sel->mainL = sel->mainR = sel->echoL = sel->echoR = 0;
}

static void echo_step22(Dsp *dsp) {
  DspGlobal &g = dsp->g;
  g.firPos = (g.firPos + 1) & 7;
  g.echoPtr = (u16)((g.esa << 8) + g.echoOffset);
  g.firL[g.firPos] = (i16)read_echo(dsp->ram, g.echoPtr);
  g.echoInL = fir_tap(g.firL, g.firPos, 0, fir_coef(dsp, 0));
  g.echoInR = fir_tap(g.firR, g.firPos, 0, fir_coef(dsp, 0));
}

static void echo_step23(Dsp *dsp) {
  DspGlobal &g = dsp->g;
  int l = g.echoInL, r = g.echoInR;
  for (int k = 1; k <= 2; k++) {
    l += fir_tap(g.firL, g.firPos, k, fir_coef(dsp, k));
    r += fir_tap(g.firR, g.firPos, k, fir_coef(dsp, k));
  }
  g.echoInL = l;
  g.echoInR = r;
  g.firR[g.firPos] = (i16)read_echo(dsp->ram, (u16)(g.echoPtr + 2));
}

static void echo_step24(Dsp *dsp) {
  DspGlobal &g = dsp->g;
  int l = g.echoInL, r = g.echoInR;
  for (int k = 3; k <= 5; k++) {
    l += fir_tap(g.firL, g.firPos, k, fir_coef(dsp, k));
    r += fir_tap(g.firR, g.firPos, k, fir_coef(dsp, k));
  }
  g.echoInL = l;
  g.echoInR = r;
}

static void echo_step25(Dsp *dsp) {
  DspGlobal &g = dsp->g;
  g.echoInL = fir_finish(g.echoInL, g.firL, g.firPos, fir_coef(dsp, 6), fir_coef(dsp, 7));
  g.echoInR = fir_finish(g.echoInR, g.firR, g.firPos, fir_coef(dsp, 6), fir_coef(dsp, 7));
}

// Left output after the main and echo volumes; the frame's feedback.
static void echo_step26(Dsp *dsp) {
  DspGlobal &g = dsp->g;
  const u8 *regs = dsp->regs;
  g.dryL = (i16)clamp16((g.mainL * (i8)regs[DSP_REG_MVOLL]) >> 7);
  g.echoPartL = (i16)((g.echoInL * (i8)regs[DSP_REG_EVOLL]) >> 7);
  const i8 efb = (i8)regs[DSP_REG_EFB];
  g.echoOutL = (i16)echo_frame_value(g.echoOutL, g.echoInL, efb);
  g.echoOutR = (i16)echo_frame_value(g.echoOutR, g.echoInR, efb);
}

// Right output; the sample is finished and leaves the generator.
static void echo_step27(Dsp *dsp) {
  DspGlobal &g = dsp->g;
  const u8 *regs = dsp->regs;
  int dry_l = g.dryL;
  int dry_r = clamp16((g.mainR * (i8)regs[DSP_REG_MVOLR]) >> 7);
  const int echo_r = (g.echoInR * (i8)regs[DSP_REG_EVOLR]) >> 7;
  g.mainL = g.mainR = 0;
  if (dsp->shadow) {
    i32 sl = dry_l, sr = dry_r;
    dsp_shadow_process(dsp->shadow, dsp, dry_l, dry_r, &sl, &sr);
    dry_l = sl;
    dry_r = sr;
  }
  int left = clamp16(dry_l + g.echoPartL);
  int right = clamp16(dry_r + echo_r);
  if (selection_active(dsp)) {
    DspSelection *sel = dsp->selection;
    selection_echo(dsp, clamp16((sel->mainL * (i8)regs[DSP_REG_MVOLL]) >> 7),
                   clamp16((sel->mainR * (i8)regs[DSP_REG_MVOLR]) >> 7), &left, &right);
  } else if (dsp->selection) {
    DspSelection *sel = dsp->selection;
    sel->mainL = sel->mainR = sel->echoL = sel->echoR = 0;
  }
  if (regs[DSP_REG_FLG] & DSP_FLG_MUTE) left = right = 0;
  if (!dsp->outputSuppressed) {
    const bool stored = dsp_output_ring_append(dsp, (i16)left, (i16)right);
    audio_trace_on_sample((i16)left, (i16)right, !stored, dsp->ring.write - dsp->ring.read);
  }
}

static void echo_step28(Dsp *dsp) {
  dsp->g.echoFlg = dsp->regs[DSP_REG_FLG];
}

// The frame's left half is stored (unless echo writes are off), and the
// delay line moves on; a new pass takes up EDL.
static void echo_step29(Dsp *dsp) {
  DspGlobal &g = dsp->g;
  g.esa = dsp->regs[DSP_REG_ESA];
  if (g.echoOffset == 0) g.echoLength = (u16)((dsp->regs[DSP_REG_EDL] & 0x0F) << 11);
  g.echoOffset += 4;
  if (g.echoOffset >= g.echoLength) g.echoOffset = 0;
  if (!(g.echoFlg & DSP_FLG_ECHO_OFF)) write_echo(dsp->ram, g.echoPtr, g.echoOutL);
  g.echoOutL = 0;
  g.echoFlg = dsp->regs[DSP_REG_FLG];
}

static void echo_step30(Dsp *dsp) {
  DspGlobal &g = dsp->g;
  if (!(g.echoFlg & DSP_FLG_ECHO_OFF)) write_echo(dsp->ram, (u16)(g.echoPtr + 2), g.echoOutR);
  g.echoOutR = 0;
}

// ---- latches, polls, counter and noise -------------------------------------

static void misc_step27(Dsp *dsp) {
  dsp->g.pmon = dsp->regs[DSP_REG_PMON] & 0xFE;  // voice 0 is never modulated
}

static void misc_step28(Dsp *dsp) {
  DspGlobal &g = dsp->g;
  g.non = dsp->regs[DSP_REG_NON];
  g.eon = dsp->regs[DSP_REG_EON];
  g.dir = dsp->regs[DSP_REG_DIR];
}

// On even samples the KON bits taken by the last poll are dropped from the
// request (a bit written again in between is lost with them).
static void misc_step29(Dsp *dsp) {
  DspGlobal &g = dsp->g;
  g.even ^= 1;
  if (g.even) g.konNew &= (u8)~g.kon;
}

static void misc_step30(Dsp *dsp) {
  DspGlobal &g = dsp->g;
  if (g.even) {
    g.kon = g.konNew;
    g.koff = dsp->regs[DSP_REG_KOF];
  }
  g.counter = g.counter == 0 ? DSP_COUNTER_PERIOD - 1 : g.counter - 1;
  const u8 flg = dsp->regs[DSP_REG_FLG];
  if (rate_fires(flg & 0x1F, g.counter)) {
    const int n = g.noise;
    const int next = ((n >> 1) & 0x3FFF) | (((n ^ (n >> 1)) & 1) << 14);
    g.noise = (i16)(next << 1) >> 1;
  }
}

// ---- the schedule ------------------------------------------------------------

// One step of the period, with its voices as constants so that each step's
// work is laid out on its own.
template <int S>
static inline void step_at(Dsp *dsp) {
  // Steps 2-16 follow a pattern: each group of three steps advances the
  // voices by one.
  if constexpr (S >= 2 && S <= 16) {
    constexpr int v = (S - 2) / 3;
    if constexpr ((S - 2) % 3 == 0) {
      voice_step7(dsp, v);
      voice_step4(dsp, v + 1);
      voice_step1(dsp, v + 3);
    } else if constexpr ((S - 2) % 3 == 1) {
      voice_step8(dsp, v);
      voice_step5(dsp, v + 1);
      voice_step2(dsp, v + 2);
    } else {
      voice_step9(dsp, v);
      voice_step6(dsp, v + 1);
      voice_step3(dsp, v + 2);
    }
  } else if constexpr (S == 0) {
    voice_step5(dsp, 0);
    voice_step2(dsp, 1);
  } else if constexpr (S == 1) {
    voice_step6(dsp, 0);
    voice_step3(dsp, 1);
  } else if constexpr (S == 17) {
    voice_step1(dsp, 0);
    voice_step7(dsp, 5);
    voice_step4(dsp, 6);
  } else if constexpr (S == 18) {
    voice_step8(dsp, 5);
    voice_step5(dsp, 6);
    voice_step2(dsp, 7);
  } else if constexpr (S == 19) {
    voice_step9(dsp, 5);
    voice_step6(dsp, 6);
    voice_step3(dsp, 7);
  } else if constexpr (S == 20) {
    voice_step1(dsp, 1);
    voice_step7(dsp, 6);
    voice_step4(dsp, 7);
  } else if constexpr (S == 21) {
    voice_step8(dsp, 6);
    voice_step5(dsp, 7);
    voice_step2(dsp, 0);
  } else if constexpr (S == 22) {
    voice_step3a(dsp, 0);
    voice_step9(dsp, 6);
    voice_step6(dsp, 7);
    echo_step22(dsp);
  } else if constexpr (S == 23) {
    voice_step7(dsp, 7);
    echo_step23(dsp);
  } else if constexpr (S == 24) {
    voice_step8(dsp, 7);
    echo_step24(dsp);
  } else if constexpr (S == 25) {
    voice_step3b(dsp, 0);
    voice_step9(dsp, 7);
    echo_step25(dsp);
  } else if constexpr (S == 26) {
    echo_step26(dsp);
  } else if constexpr (S == 27) {
    misc_step27(dsp);
    echo_step27(dsp);
  } else if constexpr (S == 28) {
    misc_step28(dsp);
    echo_step28(dsp);
  } else if constexpr (S == 29) {
    misc_step29(dsp);
    echo_step29(dsp);
  } else if constexpr (S == 30) {
    misc_step30(dsp);
    voice_step3c(dsp, 0);
    echo_step30(dsp);
  } else {  // 31
    voice_step4(dsp, 0);
    voice_step1(dsp, 2);
  }
}

template <int... S>
static void run_step_table(Dsp *dsp, int step, std::integer_sequence<int, S...>) {
  using Fn = void (*)(Dsp *);
  static constexpr Fn kSteps[] = {&step_at<S>...};
  kSteps[step & 31](dsp);
}

static void run_step(Dsp *dsp, int step) {
  run_step_table(dsp, step, std::make_integer_sequence<int, 32>{});
}

template <int... S>
static void run_period(Dsp *dsp, std::integer_sequence<int, S...>) {
  (step_at<S>(dsp), ...);
}

void dsp_run(Dsp *dsp, int steps) {
  int step = dsp->g.step;
  while (steps > 0) {
    if (step == 0 && steps >= 32) {
      // A whole sample period in one piece.
      run_period(dsp, std::make_integer_sequence<int, 32>{});
      steps -= 32;
      continue;
    }
    run_step(dsp, step);
    step = (step + 1) & 31;
    steps--;
  }
  dsp->g.step = (u8)step;
}

void dsp_cycle(Dsp *dsp) {
  dsp_run(dsp, 32);
}

// ---- voice selection -------------------------------------------------------------

bool dsp_set_output_voices(Dsp *dsp, u8 mask) {
  if (mask == 0xFF && !dsp->selection) return true;
  if (!dsp->selection) {
    dsp->selection = static_cast<DspSelection *>(calloc(1, sizeof(DspSelection)));
    if (!dsp->selection) return false;
    dsp->selection->mask = 0xFF;
  }
  if (dsp->selection->mask != mask) {
    selection_clear(dsp->selection);
    dsp->selection->mask = mask;
  }
  return true;
}

void dsp_suspend_output_filter(Dsp *dsp, bool suspend) {
  if (dsp->selection) dsp->selection->suspended = suspend;
}

void dsp_set_output_suppressed(Dsp *dsp, bool suppressed) {
  dsp->outputSuppressed = suppressed;
}

// ---- output ring -----------------------------------------------------------------

bool dsp_output_ring_append(Dsp *dsp, i16 left, i16 right) {
  DspOutputRing &r = dsp->ring;
  if (r.write - r.read >= DSP_OUTPUT_RING_FRAMES) return false;
  const u32 slot = r.write & (DSP_OUTPUT_RING_FRAMES - 1);
  r.frames[2 * slot] = left;
  r.frames[2 * slot + 1] = right;
  r.write++;
  return true;
}

u32 dsp_available(Dsp *dsp) {
  return dsp->ring.write - dsp->ring.read;
}

void dsp_peek(Dsp *dsp, u32 offset, i16 *left, i16 *right) {
  const u32 slot = (dsp->ring.read + offset) & (DSP_OUTPUT_RING_FRAMES - 1);
  *left = dsp->ring.frames[2 * slot];
  *right = dsp->ring.frames[2 * slot + 1];
}

void dsp_advance(Dsp *dsp, u32 n) {
  const u32 waiting = dsp_available(dsp);
  const u32 k = n < waiting ? n : waiting;
  if (k == 0) return;
  const u32 old = dsp->ring.read;
  dsp->ring.read += k;
  audio_trace_on_consume(old, k, waiting - k);
}

int dsp_getSamples(Dsp *dsp, i16 *dst, int n) {
  if (n <= 0) return 0;
  const u32 waiting = dsp_available(dsp);
  const u32 k = (u32)n < waiting ? (u32)n : waiting;
  for (u32 j = 0; j < k; j++) dsp_peek(dsp, j, &dst[2 * j], &dst[2 * j + 1]);
  dsp_advance(dsp, k);
  return (int)k;
}

int dsp_trimSamples(Dsp *dsp, u32 keep) {
  const u32 waiting = dsp_available(dsp);
  if (waiting <= keep) return 0;
  const u32 drop = waiting - keep;
  dsp->ring.read += drop;
  return (int)drop;
}

u32 dsp_output_ring_write(Dsp *dsp) {
  return dsp ? dsp->ring.write : 0;
}

void dsp_output_ring_set_write(Dsp *dsp, u32 cursor) {
  if (!dsp) return;
  if ((i32)(cursor - dsp->ring.read) < 0) cursor = dsp->ring.read;
  dsp->ring.write = cursor;
}

static void ring_sanitize(DspOutputRing &r) {
  if (r.write - r.read > DSP_OUTPUT_RING_FRAMES) r.read = r.write - DSP_OUTPUT_RING_FRAMES;
}

void dsp_output_ring_save(Dsp *dsp, void *out) {
  if (!dsp || !out) return;
  u8 *p = static_cast<u8 *>(out);
  memcpy(p, dsp->ring.frames, sizeof(dsp->ring.frames));
  memcpy(p + sizeof(dsp->ring.frames), &dsp->ring.write, 4);
  memcpy(p + sizeof(dsp->ring.frames) + 4, &dsp->ring.read, 4);
}

void dsp_output_ring_restore(Dsp *dsp, const void *in) {
  if (!dsp || !in) return;
  const u8 *p = static_cast<const u8 *>(in);
  memcpy(dsp->ring.frames, p, sizeof(dsp->ring.frames));
  memcpy(&dsp->ring.write, p + sizeof(dsp->ring.frames), 4);
  memcpy(&dsp->ring.read, p + sizeof(dsp->ring.frames) + 4, 4);
  ring_sanitize(dsp->ring);
}
static_assert(sizeof(DspOutputRing::frames) + 8 == DSP_OUTPUT_RING_SAVE_SIZE);

// ---- snapshot ----------------------------------------------------------------------

// The voices' and the shared record's fields at their offsets in the
// snapshot (8 voice images, then the global image), for both directions;
// bytes no field covers are zero. The sums of the sample being made ride in
// voice 0's spare bytes.
constexpr size_t DSP_IMAGES_SIZE = 8 * DSP_VOICE_SNAPSHOT_SIZE + DSP_GLOBAL_SNAPSHOT_SIZE;

template <typename At>
static void dsp_images_layout(Dsp *dsp, At &&at) {
  for (size_t k = 0; k < 8; k++) {
    DspVoice &v = dsp->voices[k];
    const size_t o = k * DSP_VOICE_SNAPSHOT_SIZE;
    at(o + 0, v.decodeAddr);
    at(o + 2, v.blockOffset);
    at(o + 3, v.buf);
    at(o + 27, v.bufPos);
    at(o + 28, v.interp);
    at(o + 36, v.pitchCounter);
    at(o + 38, v.envLevel);
    at(o + 40, v.hiddenEnv);
    at(o + 42, v.envState);
    at(o + 43, v.keyOnDelay);
    at(o + 44, v.envxOut);
    at(o + 45, v.output);
  }
  DspGlobal &g = dsp->g;
  at(47, g.outxBuf);
  at(48, g.mainL);
  at(50, g.mainR);
  at(52, g.echoOutL);
  at(54, g.echoOutR);
  at(56, g.echoInL);
  at(60, g.echoInR);
  at(64, g.dryL);
  at(66, g.echoPartL);
  constexpr size_t o = 8 * DSP_VOICE_SNAPSHOT_SIZE;
  at(o + 0, g.step);
  at(o + 1, g.counter);
  at(o + 3, g.even);
  at(o + 4, g.konNew);
  at(o + 5, g.kon);
  at(o + 6, g.koff);
  at(o + 7, g.pmon);
  at(o + 8, g.non);
  at(o + 9, g.eon);
  at(o + 10, g.dir);
  at(o + 11, g.echoFlg);
  at(o + 12, g.esa);
  at(o + 13, g.noise);
  at(o + 15, g.echoOffset);
  at(o + 17, g.echoLength);
  at(o + 19, g.echoPtr);
  at(o + 21, g.firPos);
  at(o + 22, g.firL);
  at(o + 38, g.firR);
  at(o + 54, g.dirAddr);
  at(o + 56, g.srcn);
  at(o + 57, g.nextAddr);
  at(o + 59, g.adsr1);
  at(o + 60, g.pitch);
  at(o + 62, g.header);
  at(o + 63, g.byte1);
  at(o + 64, g.output);
  at(o + 66, g.looped);
  at(o + 67, g.endxBuf);
  at(o + 68, g.envxBuf);
}

// Values a damaged snapshot could bring in that the generator cannot index
// with are put back into range.
static void dsp_sanitize(Dsp *dsp) {
  for (DspVoice &v : dsp->voices) {
    v.bufPos %= 12;
    if (v.blockOffset != 1 && v.blockOffset != 3 && v.blockOffset != 5 && v.blockOffset != 7)
      v.blockOffset = 1;
    if (v.envLevel > 2047) v.envLevel = 2047;
    if (v.envState != DSP_ENV_ATTACK && v.envState != DSP_ENV_DECAY &&
        v.envState != DSP_ENV_SUSTAIN)
      v.envState = DSP_ENV_RELEASE;
    if (v.keyOnDelay > 5) v.keyOnDelay = 0;
    v.pitchCounter &= 0x7FFF;
  }
  DspGlobal &g = dsp->g;
  g.step &= 31;
  g.even &= 1;
  if (g.counter >= DSP_COUNTER_PERIOD) g.counter = 0;
  g.firPos &= 7;
  g.noise = (i16)(g.noise << 1) >> 1;
  if (g.echoLength > 0x7800) g.echoLength = 0;
  if (g.echoOffset >= 0x7800) g.echoOffset = 0;
  g.pitch &= 0x7FFF;
  // FIR sums: seven taps of at most 16,384 x 128 >> 6 each.
  constexpr i32 fir_sum_limit = 7 * 32768;
  g.echoInL = g.echoInL < -fir_sum_limit  ? -fir_sum_limit
              : g.echoInL > fir_sum_limit ? fir_sum_limit
                                          : g.echoInL;
  g.echoInR = g.echoInR < -fir_sum_limit  ? -fir_sum_limit
              : g.echoInR > fir_sum_limit ? fir_sum_limit
                                          : g.echoInR;
  ring_sanitize(dsp->ring);
}

void dsp_saveload(Dsp *dsp, StateStream *s) {
  s->transfer(s, dsp->regs, sizeof(dsp->regs));
  const bool applied =
      state_block<DSP_IMAGES_SIZE>(s, [dsp](auto &&at) { dsp_images_layout(dsp, at); });
  s->transfer(s, dsp->ring.frames, sizeof(dsp->ring.frames));
  u8 pad[2] = {0, 0};
  s->transfer(s, pad, 2);
  state_sli(s, dsp->ring.write);
  state_sli(s, dsp->ring.read);
  if (applied) dsp_sanitize(dsp);
}
