#include "audio/dsp.h"

#include <cstdlib>
#include <cstring>

#include "audio/audio_trace.h"

constexpr u16 rateValues[32] = {0,   2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256,
                            192, 160,  128,  96,   80,   64,  48,  40,  32,  24,  20,
                            16,  12,   10,   8,    6,    5,   4,   3,   2,   1};

constexpr u16 envelopeOffsets[32] = {1,    0,    1040, 536,  0,    1040, 536,  0,    1040, 536,  0,
                                 1040, 536,  0,    1040, 536,  0,    1040, 536,  0,    1040, 536,
                                 0,    1040, 536,  0,    1040, 536,  0,    1040, 0,    0};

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

// Voice selection: a mirror of the generator state whose mix keeps only the
// chosen voices, with its own echo memory.
struct DspSelection {
  u8 mask;
  u8 suspended;
  u8 regs[128];
  DspVoice voices[8];
  DspGlobal g;
  u8 echoRam[0x10000];
};

constexpr int DSP_COUNTER_PERIOD = 30720;
// Cycles before a sample at which the noise unit reads the FLG rate.
constexpr int DSP_NOISE_RATE_LEAD = 22;
// An FLG write that turns echo writes on more than this many cycles before a
// sample boundary still reaches the echo unit's first look at bit 5 for the
// frame of the sample before that boundary.
constexpr int DSP_ECHO_ENABLE_LEAD = 14;

// The echo unit reads the FIR taps and EFB 14 to 10 cycles before a sample
// boundary, for the frame of the sample before it: a write landing at least
// this many cycles before the boundary still reaches that frame.
constexpr int firReadLead[8] = {15, 14, 14, 13, 13, 13, 12, 12};
constexpr int DSP_EFB_READ_LEAD = 11;

// Envelope and noise periods are stored as sample counts; the counter offset of
// a rate is found through its period (every period belongs to one rate).
struct RateOffsetTable {
  u16 offset[2049];
  constexpr RateOffsetTable() : offset() {
    for (int r = 1; r < 32; r++) offset[rateValues[r]] = envelopeOffsets[r];
  }
};
static constexpr RateOffsetTable kRateOffsets;

static inline bool rate_fires(u16 period, int counter) {
  if (period == 0) return false;
  return (counter + kRateOffsets.offset[period]) % period == 0;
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

void dsp_reset(Dsp *dsp) {
  dsp->outputSuppressed = 0;
  dsp->echoWrite.valid = 0;
  dsp->echoWrite.held = 0;
  dsp->storeHead = dsp->storeCount = 0;
  if (dsp->selection) {
    u8 mask = dsp->selection->mask;
    u8 suspended = dsp->selection->suspended;
    memset(dsp->selection, 0, sizeof(DspSelection));
    dsp->selection->mask = mask;
    dsp->selection->suspended = suspended;
  }
  memset(dsp->regs, 0, sizeof(dsp->regs));
  dsp->regs[DSP_REG_ENDX] = 0xFF;
  memset(dsp->voices, 0, sizeof(dsp->voices));
  for (DspVoice &v : dsp->voices) {
    v.envState = DSP_ENV_RELEASE;
    v.bufPos = 0;
    v.blockOffset = 1;
  }
  memset(&dsp->g, 0, sizeof(dsp->g));
  dsp->g.mute = 1;
  dsp->g.reset = 1;
  dsp->g.noise = (i16)0xC000;
  dsp->g.echoLength = 1;
  dsp->g.echoLeft = 1;
  memset(&dsp->ring, 0, sizeof(dsp->ring));
}

u8 dsp_read(Dsp *dsp, u8 adr) {
  return dsp->regs[adr & 0x7F];
}

// The envelope unit reads ADSR1, ADSR2 and GAIN late in a voice's turn: a
// write reaches it one sample later for voices 1-7 and two for voice 0. A
// second write inside that time waits behind the first instead of replacing
// it (the register is read once per sample).
static void apply_envelope_register(DspVoice &v, int reg, u8 val) {
  switch (reg) {
    case DSP_ENV_REG_ADSR1:
      v.attackPeriod = rateValues[2 * (val & 15) + 1];
      v.decayPeriod = rateValues[2 * ((val >> 4) & 7) + 16];
      v.envMode = (val & 0x80) ? DSP_MODE_ADSR : DSP_MODE_GAIN;
      break;
    case DSP_ENV_REG_ADSR2:
      v.sustainPeriod = rateValues[val & 31];
      v.sustainBoundary = ((val >> 5) + 1) * 256;
      break;
    default:
      if (!(val & 0x80)) {
        v.gainDirect = 1;
        v.directLevel = (val & 0x7F) * 16;
      } else {
        v.gainDirect = 0;
        v.gainCurve = (val >> 5) & 3;
        v.gainPeriod = rateValues[val & 31];
      }
      break;
  }
}

static void queue_envelope_write(DspVoice &v, int reg, u8 delay, u8 val) {
  u8 *count = v.envPendingCount[reg];
  u8 *value = v.envPendingValue[reg];
  if (delay == 0) {
    count[0] = count[1] = 0;
    apply_envelope_register(v, reg, val);
  } else if (count[0] == 0 || count[0] == delay) {
    count[0] = delay;
    value[0] = val;
  } else {
    count[1] = delay;
    value[1] = val;
  }
}

// Where in the sample period the hardware reads a register, as the number of
// APU cycles before dsp_cycle's time (negative: after it). dsp_cycle stands
// for voice 0's turn, whose output and ENVX appear at its time; the KON and
// KOF polls and voice 0's envelope step (GAIN, ADSR2) come 6 cycles before,
// its ADSR1 read 15 before; each later voice runs 3 cycles after the one
// before it.
static int register_lead(u8 adr) {
  if (adr == DSP_REG_ESA || adr == DSP_REG_EDL) return 7;  // latched 25 cycles into the period
  const int x = adr >> 4;
  switch (adr & 0x0F) {
    case 0x5:
      return x == 0 ? 15 : 7 - 3 * x;
    case 0x6:
    case 0x7:
      return 6 - 3 * x;
    default:
      return 6;
  }
}

// Samples a write waits before the generator takes it up: 0 when it lands
// before this register's read for the next sample.
static u8 write_delay(const Dsp *dsp, u8 adr) {
  const int late = register_lead(adr) - dsp->writeLead;
  return late < 0 ? 0 : (u8)(late / 32 + 1);
}

static void advance_envelope_writes(DspVoice &v) {
  if (v.konPendingCount && --v.konPendingCount == 0) v.keyOnRequest = v.konPendingBit;
  if (v.kofPendingCount && --v.kofPendingCount == 0) v.keyOff = v.kofPendingBit;
  for (int reg = 0; reg < 3; reg++) {
    u8 *count = v.envPendingCount[reg];
    u8 *value = v.envPendingValue[reg];
    if (count[0] == 0) continue;
    if (count[1]) count[1]--;
    if (--count[0] == 0) {
      const u8 val = value[0];
      count[0] = count[1];
      value[0] = value[1];
      count[1] = 0;
      apply_envelope_register(v, reg, val);
    }
  }
}

static void echo_remake(Dsp *dsp);

// A timed register write that lands `lead` or more cycles before the next
// sample boundary while the frame of the sample before it still waits.
static bool echo_register_in_time(const Dsp *dsp, int lead) {
  return dsp->writeTimed && dsp->writeLead >= lead && (dsp->echoWrite.valid || dsp->echoWrite.held);
}

void dsp_write(Dsp *dsp, u8 adr, u8 val) {
  audio_trace_on_reg_write(adr, val);
  if (adr >= 0x80) return;
  const int x = adr >> 4;
  DspVoice &v = dsp->voices[x];
  switch (adr & 0x0F) {
    case 0x0:
      v.volL = (i8)val;
      break;
    case 0x1:
      v.volR = (i8)val;
      break;
    case 0x2:
      v.pitch = (v.pitch & 0x3F00) | val;
      break;
    case 0x3:
      v.pitch = ((val << 8) & 0x3FFF) | (v.pitch & 0xFF);
      break;
    case 0x4:
      v.srcn = val;
      break;
    case 0x5:
    case 0x6:
    case 0x7: {
      // Without a known bus cycle: just before the next sample's reads.
      const u8 untimed = x == 0 ? 2 : 1;
      queue_envelope_write(v, (adr & 0x0F) - 5, dsp->writeTimed ? write_delay(dsp, adr) : untimed,
                           val);
      break;
    }
    case 0xC:
      switch (x) {
        case 0:
          dsp->g.mvolL = (i8)val;
          break;
        case 1:
          dsp->g.mvolR = (i8)val;
          break;
        case 2:
          dsp->g.evolL = (i8)val;
          break;
        case 3:
          dsp->g.evolR = (i8)val;
          break;
        case 4: {
          const u8 delay = dsp->writeTimed ? write_delay(dsp, adr) : 0;
          for (int k = 0; k < 8; k++) {
            DspVoice &w = dsp->voices[k];
            w.konPendingCount = delay;
            w.konPendingBit = (val >> k) & 1;
            if (!delay) w.keyOnRequest = w.konPendingBit;
          }
          break;
        }
        case 5: {
          const u8 delay = dsp->writeTimed ? write_delay(dsp, adr) : 0;
          for (int k = 0; k < 8; k++) {
            DspVoice &w = dsp->voices[k];
            w.kofPendingCount = delay;
            w.kofPendingBit = (val >> k) & 1;
            if (!delay) w.keyOff = w.kofPendingBit;
          }
          break;
        }
        case 6:
          dsp->g.reset = val >> 7;
          dsp->g.mute = (val >> 6) & 1;
          dsp->g.echoWrites = !(val & DSP_FLG_ECHO_OFF);
          // The echo unit looks at bit 5 twice for a frame: at the frame's
          // left echo read (14 cycles before the next sample boundary) and
          // when it stores it. A frame made while writes were off is still
          // stored when bit 5 clears before the first look; setting it
          // before the store (dsp_flush_echo_write) drops any frame.
          if (dsp->writeTimed && dsp->writeLead > DSP_ECHO_ENABLE_LEAD && dsp->g.echoWrites &&
              dsp->echoWrite.held) {
            dsp->echoWrite.held = 0;
            dsp->echoWrite.valid = 1;
          }
          // The noise rate is read well before the KON poll.
          if (dsp->writeTimed && dsp->writeLead <= DSP_NOISE_RATE_LEAD) {
            dsp->g.noisePending = 0x80 | (val & 31);
          } else {
            dsp->g.noisePeriod = rateValues[val & 31];
            dsp->g.noisePending = 0;
          }
          break;
        case 7:
          break;  // ENDX: cleared below
      }
      break;
    case 0xD:
      switch (x) {
        case 0:
          dsp->g.efb = (i8)val;
          if (echo_register_in_time(dsp, DSP_EFB_READ_LEAD)) {
            dsp->echoWrite.efb = (i8)val;
            echo_remake(dsp);
          }
          break;
        case 2:
          for (int k = 0; k < 8; k++) dsp->voices[k].pitchModOn = (val >> k) & 1;
          break;
        case 3:
          for (int k = 0; k < 8; k++) dsp->voices[k].noiseOn = (val >> k) & 1;
          break;
        case 4:
          for (int k = 0; k < 8; k++) dsp->voices[k].echoOn = (val >> k) & 1;
          break;
        case 5:
          dsp->g.dirPage = val << 8;
          break;
        case 6: {
          const u8 delay = dsp->writeTimed ? write_delay(dsp, adr) : 0;
          dsp->g.esaPendingCount = delay;
          dsp->g.esaPendingValue = val;
          if (!delay) dsp->g.echoStart = val << 8;
          break;
        }
        case 7:
          dsp->g.echoLength = (val & 15) ? (val & 15) * 512 : 1;
          // The hardware takes the length up 25 cycles after the first frame
          // of a pass is made: a write before then still sets that pass.
          if (dsp->writeTimed && dsp->g.echoPassStart && dsp->writeLead > 7) {
            dsp->g.echoOffset = dsp->g.echoLength > 1 ? 1 : 0;
            dsp->g.echoLeft = dsp->g.echoLength > 1 ? dsp->g.echoLength - 1 : 1;
          }
          break;
        default:
          break;
      }
      break;
    case 0xF:
      dsp->g.fir[x] = (i8)val;
      if (echo_register_in_time(dsp, firReadLead[x])) {
        dsp->echoWrite.fir[x] = (i8)val;
        echo_remake(dsp);
      }
      break;
    default:
      break;  // ENVX, OUTX and unused registers: register file only
  }
  dsp->regs[adr] = adr == DSP_REG_ENDX ? 0 : val;
}

// ---- BRR -------------------------------------------------------------------

// Decodes the four samples of one byte pair (b1 at the block offset, b2 after
// it) under `header`; a finished block continues at `loop` when the header
// has the end bit, else at the next block.
static void decode_four(Dsp *dsp, int voice, u8 header, u8 b1, u8 b2, u16 loop) {
  DspVoice &v = dsp->voices[voice];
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
  v.blockOffset += 2;
  if (v.blockOffset > 7) {
    v.blockOffset = 1;
    if (header & 1) {
      v.decodeAddr = loop;
      dsp->regs[DSP_REG_ENDX] |= 1 << voice;
    } else {
      v.decodeAddr = (u16)(v.decodeAddr + 9);
    }
  }
}

static inline u16 read_word(const u8 *ram, u16 adr) {
  return ram[adr] | (ram[(u16)(adr + 1)] << 8);
}

void dsp_decodeFour(Dsp *dsp, int voice) {
  const DspVoice &v = dsp->voices[voice];
  const u8 *ram = dsp->ram;
  const u16 loop = read_word(ram, (u16)(dsp->g.dirPage + 4 * v.srcn + 2));
  decode_four(dsp, voice, ram[v.decodeAddr], ram[(u16)(v.decodeAddr + v.blockOffset)],
              ram[(u16)(v.decodeAddr + v.blockOffset + 1)], loop);
}

// ---- envelope --------------------------------------------------------------

// The envelope unit computes the next level on every sample, whether or not
// the rate counter lets it be stored: the sustain test and the attack-to-decay
// switch act on that computed value every sample, in ADSR and GAIN mode
// alike. In GAIN mode the sustain test compares with the GAIN register's top
// three bits instead of SL. The bent GAIN line bends on the value computed on
// the previous sample (hiddenEnv), not on the stored level.

// GAIN register value in force (its top three bits take part in the sustain
// test in GAIN mode).
static inline int gain_top_bits(const DspVoice &v) {
  return v.gainDirect ? (v.directLevel >> 9) & 3 : 4 + v.gainCurve;
}

// Computes the next level of a voice that is not in release and applies the
// state changes; returns the level clamped to 0..2047 and the period that
// decides whether it is stored.
static int envelope_next(DspVoice &v, int mode, u16 *period) {
  int env = v.envLevel;
  int top;  // compared with env >> 8 by the sustain test
  if (mode == DSP_MODE_ADSR) {
    top = (v.sustainBoundary >> 8) - 1;
    if (v.envState == DSP_ENV_ATTACK) {
      *period = v.attackPeriod;
      env += v.attackPeriod == 1 ? 1024 : 32;
    } else {
      *period = v.envState == DSP_ENV_DECAY ? v.decayPeriod : v.sustainPeriod;
      env--;
      env -= env >> 8;
    }
  } else {
    top = gain_top_bits(v);
    if (v.gainDirect) {
      *period = 1;
      env = v.directLevel;
    } else {
      *period = v.gainPeriod;
      switch (v.gainCurve) {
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
  if ((env >> 8) == top && v.envState == DSP_ENV_DECAY) v.envState = DSP_ENV_SUSTAIN;
  v.hiddenEnv = (i16)env;
  if (env < 0 || env > 0x7FF) {
    env = env < 0 ? 0 : 0x7FF;
    if (v.envState == DSP_ENV_ATTACK) v.envState = DSP_ENV_DECAY;
  }
  return env;
}

void dsp_handleGain(Dsp *dsp, int voice, int mode) {
  DspVoice &v = dsp->voices[voice];
  if (v.envState == DSP_ENV_RELEASE) {
    v.envLevel = v.envLevel <= 8 ? 0 : v.envLevel - 8;
    return;
  }
  u16 period;
  v.envLevel = (u16)envelope_next(v, mode, &period);
}

// One sample of the envelope: the release steps every sample; otherwise the
// next level is computed (moving the state) and stored when its period fires
// at `counter`.
static void envelope_run(Dsp *dsp, int voice, int counter) {
  DspVoice &v = dsp->voices[voice];
  if (v.envState == DSP_ENV_RELEASE) {
    dsp_handleGain(dsp, voice, v.envMode);
    return;
  }
  u16 period;
  const int env = envelope_next(v, v.envMode, &period);
  if (rate_fires(period, counter)) v.envLevel = (u16)env;
}

// ---- interpolation ---------------------------------------------------------

i16 dsp_getSample(const i16 *samples, int voice, int offset, int phase) {
  (void)voice;
  const int g = phase & 0xFF;
  // One modulo; the four taps then need at most one subtraction each.
  auto at = [samples](int i) { return (int)samples[i >= 12 ? i - 12 : i]; };
  const int base = offset % 12;
  int v = (at(base) * gaussValues[255 - g]) >> 10;
  v += (at(base + 1) * gaussValues[511 - g]) >> 10;
  v += (at(base + 2) * gaussValues[256 + g]) >> 10;
  v = (i16)v;
  v += (at(base + 3) * gaussValues[g]) >> 10;
  return (i16)(clamp16(v) >> 1);
}

// ---- one voice -------------------------------------------------------------

// Audio RAM as the voices of one sample see it. Each voice reads its
// directory entry, then its BRR header with the first byte of the pair, then
// the second byte, at fixed cycles of the 32-cycle period: voice 0 in the
// cycles before the sample boundary (15, 11 and 5 cycles before), voice 1
// just before it, each later voice 3 cycles after the one before. An SPC700
// store that lands in or after the cycle of such a read is undone for it.
struct RamView {
  const u8 *ram;
  u32 boundary;  // APU cycle of the sample boundary
  int count;
  DspRamStore stores[DSP_RAM_STORE_LOG];  // oldest first
};

// Reads relative to the boundary: the earliest (voice 0's directory entry)
// and the latest (voice 7's second byte); older stores are already seen by
// every read, stores further ahead are stale entries.
constexpr int DSP_EARLIEST_READ = -15;
constexpr int DSP_LATEST_READ = 16;

static inline int dir_read_cycle(int voice) {
  return voice == 0 ? -15 : 3 * voice - 7;
}
static inline int header_read_cycle(int voice) {
  return voice == 0 ? -11 : 3 * voice - 6;
}
static inline int byte2_read_cycle(int voice) {
  return voice == 0 ? -5 : 3 * voice - 5;
}

static void ram_view_init(RamView &view, const Dsp *dsp) {
  view.ram = dsp->ram;
  view.boundary = dsp->sampleCycle;
  view.count = 0;
  const int n = dsp->storeCount;
  for (int k = 0; k < n; k++) {
    const DspRamStore &st = dsp->stores[(dsp->storeHead - n + k) & (DSP_RAM_STORE_LOG - 1)];
    const int rel = (int)(st.cycle - view.boundary);
    if (rel >= DSP_EARLIEST_READ && rel <= 2 * DSP_LATEST_READ) view.stores[view.count++] = st;
  }
}

// The byte at `adr` as a read `rel` cycles from the boundary sees it: the
// oldest store to it that lands in or after that cycle gives the old byte.
static inline u8 ram_at(const RamView &view, u16 adr, int rel) {
  u8 val = view.ram[adr];
  const u32 cycle = view.boundary + (u32)rel;
  for (int k = view.count - 1; k >= 0; k--) {
    const DspRamStore &st = view.stores[k];
    if (st.adr == adr && (i32)(st.cycle - cycle) >= 0) val = st.old;
  }
  return val;
}

static inline u16 ram_word_at(const RamView &view, u16 adr, int rel) {
  return ram_at(view, adr, rel) | (ram_at(view, (u16)(adr + 1), rel) << 8);
}

static inline void set_next_mod_input(Dsp *dsp, int voice, i16 s) {
  if (voice < 7) dsp->voices[voice + 1].prevOutput = s;
}

// One voice's turn in a sample, in the order of the hardware: the output is
// made with the level computed on the previous sample, then the key-off and
// key-on polls (even samples only), then the envelope step for the next
// sample. A key-on holds the voice silent for five samples (startStage 5..1),
// restarting the BRR decoder on the first and decoding twelve samples on the
// next three; the envelope does not run in that time and its hidden value is
// 0, so the first step after the delay starts from 0.
static i16 voice_step(Dsp *dsp, const RamView &view, int voice, int c, bool even) {
  DspVoice &v = dsp->voices[voice];
  u8 *regs = dsp->regs;
  const u8 bit = 1 << voice;

  // Pitch, with modulation by the previous voice's output of this sample.
  int p = v.pitch;
  if (voice > 0 && v.pitchModOn) {
    p = (((v.prevOutput >> 4) + 1024) * p) >> 10;
    if (p < 0) p = 0;
  }
  const u16 entry = (u16)(dsp->g.dirPage + 4 * v.srcn);
  const int hdr_cycle = header_read_cycle(voice);
  u8 header = ram_at(view, v.decodeAddr, hdr_cycle);
  const u8 byte1 = ram_at(view, (u16)(v.decodeAddr + v.blockOffset), hdr_cycle);
  if (v.startStage) {
    if (v.startStage == 5) {
      v.decodeAddr = ram_word_at(view, entry, dir_read_cycle(voice));
      v.blockOffset = 1;
      v.bufPos = 0;
      header = 0;  // the old block's header no longer counts
    }
    v.envLevel = 0;
    v.hiddenEnv = 0;
    v.startStage--;
    // Decoding is held back to the three samples before playback.
    v.pitchCounter = (v.startStage & 3) ? 0x4000 : 0;
    p = 0;
  }
  int sample;
  if (v.noiseOn) {
    sample = dsp->g.noise;
  } else {
    const int i = (v.pitchCounter >> 12) + v.bufPos;
    const int g = (v.pitchCounter >> 4) & 0xFF;
    for (int k = 0; k < 4; k++) {
      const int j = i + k;
      v.interp[k] = v.buf[j >= 12 ? (j >= 24 ? j - 24 : j - 12) : j];
    }
    sample = dsp_getSample(v.buf, voice, i, g);
  }
  const int level = v.envLevel;
  regs[(voice << 4) | 8] = (u8)(level >> 4);
  regs[(voice << 4) | 9] = (u8)((level * sample) >> 18);
  const i16 out = (i16)((level * sample) >> 11);
  v.output = out;
  set_next_mod_input(dsp, voice, out);

  if (dsp->g.reset || (header & 3) == 1) {
    v.envState = DSP_ENV_RELEASE;
    v.envLevel = 0;
  }
  bool keyed_on = false;
  if (even) {
    if (v.keyOff) v.envState = DSP_ENV_RELEASE;
    // The poll first clears the requests it took last time (a KON bit written
    // again in between is lost with them), then takes what is left.
    if (v.konLatched) v.keyOnRequest = 0;
    v.konLatched = v.keyOnRequest;
    if (v.konLatched) {
      v.startStage = 5;
      v.envState = DSP_ENV_ATTACK;
      keyed_on = true;
    }
  }
  // The envelope of the next sample is tested against the rate counter two
  // steps ahead of this sample's value.
  if (!v.startStage) envelope_run(dsp, voice, (c + 2) % DSP_COUNTER_PERIOD);

  if (v.pitchCounter > 0x3FFF) {
    const u8 byte2 = ram_at(view, (u16)(v.decodeAddr + v.blockOffset + 1), byte2_read_cycle(voice));
    const u16 loop = ram_word_at(view, (u16)(entry + 2), dir_read_cycle(voice));
    decode_four(dsp, voice, header, byte1, byte2, loop);
  }
  // Modulation can push the step past $3FFF; the position stops at $7FFF.
  const int pos = p + (v.pitchCounter & 0x3FFF);
  v.pitchCounter = (u16)(pos > 0x7FFF ? 0x7FFF : pos);
  if (keyed_on) regs[DSP_REG_ENDX] &= ~bit;
  return out;
}

// ---- echo --------------------------------------------------------------------

// The FIR filter over the history ending at `newest`: the oldest seven taps
// summed and taken to 16 bits, the newest tap's product taken to 16 bits and
// added, then clamped.
static int echo_fir(const i16 *hist, int newest, const i8 *c) {
  int sum = 0;
  for (int k = 0; k < 7; k++) sum += (hist[(newest + 1 + k) & 7] * c[k]) >> 6;
  sum = (i16)sum + (i16)((hist[newest] * c[7]) >> 6);
  return clamp16(sum) & ~1;
}

// The frame stored for the voices' echo sum `in` and FIR output `fir`: the
// feedback product is taken to 16 bits before it is added.
static int echo_frame_value(int in, int fir, i8 efb) {
  return clamp16(in + (i16)((fir * efb) >> 7)) & ~1;
}

// Makes the waiting frame again from its inputs (after a timely FIR or EFB
// write); the history is the one it was made from, its newest sample the one
// before the current position.
static void echo_remake(Dsp *dsp) {
  DspEchoWrite &w = dsp->echoWrite;
  const int newest = (dsp->g.firPos - 1) & 7;
  const int el = echo_frame_value(w.inL, echo_fir(dsp->g.firL, newest, w.fir), w.efb);
  const int er = echo_frame_value(w.inR, echo_fir(dsp->g.firR, newest, w.fir), w.efb);
  w.data[0] = (u8)el;
  w.data[1] = (u8)(el >> 8);
  w.data[2] = (u8)er;
  w.data[3] = (u8)(er >> 8);
}

// `pending`, when given, receives the frame to store instead of audio RAM (the
// APU stores it 25 cycles later, where the hardware makes the write).
static void dsp_handleEcho(DspGlobal &g, const DspVoice *voices, u8 *ram, int *left, int *right,
                           DspEchoWrite *pending) {
  if (g.echoOffset == 0) g.echoLeft = g.echoLength;
  g.echoPassStart = g.echoOffset == 0;
  const u16 a = (u16)(g.echoStart + 4 * g.echoOffset);
  auto rd16 = [ram](u16 adr) -> int { return (i16)(ram[adr] | (ram[(u16)(adr + 1)] << 8)); };
  g.firL[g.firPos] = (i16)(rd16(a) >> 1);
  g.firR[g.firPos] = (i16)(rd16((u16)(a + 2)) >> 1);
  const int fl = echo_fir(g.firL, g.firPos, g.fir);
  const int fr = echo_fir(g.firR, g.firPos, g.fir);
  const int in_l = *left, in_r = *right;
  *left = clamp16(in_l + ((g.evolL * fl) >> 7));
  *right = clamp16(in_r + ((g.evolR * fr) >> 7));
  int el = 0, er = 0;
  for (int k = 0; k < 8; k++) {
    if (!voices[k].echoOn) continue;
    el = clamp16(el + ((voices[k].output * voices[k].volL) >> 6));
    er = clamp16(er + ((voices[k].output * voices[k].volR) >> 6));
  }
  if (pending || g.echoWrites) {
    const int out_l = echo_frame_value(el, fl, g.efb);
    const int out_r = echo_frame_value(er, fr, g.efb);
    const u8 bytes[4] = {(u8)out_l, (u8)(out_l >> 8), (u8)out_r, (u8)(out_r >> 8)};
    if (pending) {
      pending->valid = g.echoWrites;
      pending->held = !g.echoWrites;
      pending->adr = a;
      memcpy(pending->data, bytes, 4);
      pending->inL = (i16)el;
      pending->inR = (i16)er;
      memcpy(pending->fir, g.fir, 8);
      pending->efb = g.efb;
    } else {
      for (int k = 0; k < 4; k++) ram[(u16)(a + k)] = bytes[k];
    }
  }
  g.echoOffset++;
  g.firPos = (g.firPos + 1) & 7;
  if (--g.echoLeft == 0) {
    g.echoLeft = g.echoLength;
    g.echoOffset = 0;
  }
}

// ---- one sample --------------------------------------------------------------

void dsp_flush_echo_write(Dsp *dsp) {
  DspEchoWrite &w = dsp->echoWrite;
  if (!w.valid) return;
  w.valid = 0;
  if (!dsp->g.echoWrites) return;  // FLG bit 5 as it stands at the write
  for (int k = 0; k < 4; k++) dsp->ram[(u16)(w.adr + k)] = w.data[k];
}

static void selection_mix(Dsp *dsp, int *left, int *right) {
  DspSelection *sel = dsp->selection;
  memcpy(sel->regs, dsp->regs, sizeof(sel->regs));
  memcpy(sel->voices, dsp->voices, sizeof(sel->voices));
  // Everything but the FIR history comes from the live generator.
  i16 hist_l[8], hist_r[8];
  memcpy(hist_l, sel->g.firL, sizeof(hist_l));
  memcpy(hist_r, sel->g.firR, sizeof(hist_r));
  sel->g = dsp->g;
  memcpy(sel->g.firL, hist_l, sizeof(hist_l));
  memcpy(sel->g.firR, hist_r, sizeof(hist_r));
  int l = 0, r = 0;
  for (int k = 0; k < 8; k++) {
    DspVoice &v = sel->voices[k];
    if (!((sel->mask >> k) & 1)) v.output = 0;
    l = clamp16(l + ((v.output * v.volL) >> 6));
    r = clamp16(r + ((v.output * v.volR) >> 6));
  }
  l = clamp16((l * sel->g.mvolL) >> 7);
  r = clamp16((r * sel->g.mvolR) >> 7);
  dsp_handleEcho(sel->g, sel->voices, sel->echoRam, &l, &r, nullptr);
  *left = l;
  *right = r;
}

void dsp_cycle(Dsp *dsp) {
  DspGlobal &g = dsp->g;
  // Noise steps between samples, at the rate counter of the sample before
  // and the FLG rate in force 22 cycles before this one; the voices of this
  // sample play the new value. The soft reset (FLG bit 7) holds it at $4000.
  if (g.reset) {
    g.noise = (i16)0xC000;
  } else if (rate_fires(g.noisePeriod, g.counter)) {
    const int n = g.noise;
    int next = ((n >> 1) & 0x3FFF) | (((n ^ (n >> 1)) & 1) << 14);
    g.noise = (i16)(next << 1) >> 1;
  }
  const int c = g.counter == 0 ? DSP_COUNTER_PERIOD - 1 : g.counter - 1;
  g.counter = (u16)c;
  const bool even = g.even;

  RamView view;
  ram_view_init(view, dsp);
  int left = 0, right = 0;
  for (int k = 0; k < 8; k++) {
    const int s = voice_step(dsp, view, k, c, even);
    left = clamp16(left + ((s * dsp->voices[k].volL) >> 6));
    right = clamp16(right + ((s * dsp->voices[k].volR) >> 6));
  }
  left = clamp16((left * g.mvolL) >> 7);
  right = clamp16((right * g.mvolR) >> 7);
  if (dsp->shadow) {
    i32 sl = left, sr = right;
    dsp_shadow_process(dsp->shadow, dsp, left, right, &sl, &sr);
    left = sl;
    right = sr;
  }
  const bool selecting =
      dsp->selection && dsp->selection->mask != 0xFF && !dsp->selection->suspended;
  int sel_l = 0, sel_r = 0;
  if (selecting) selection_mix(dsp, &sel_l, &sel_r);
  dsp_flush_echo_write(dsp);
  dsp_handleEcho(g, dsp->voices, dsp->ram, &left, &right,
                 dsp->deferEchoWrites ? &dsp->echoWrite : nullptr);
  if (selecting) {
    left = sel_l;
    right = sel_r;
  }
  if (g.mute) left = right = 0;

  if (!dsp->outputSuppressed) {
    const bool stored = dsp_output_ring_append(dsp, (i16)left, (i16)right);
    audio_trace_on_sample((i16)left, (i16)right, !stored, dsp->ring.write - dsp->ring.read);
  }

  for (DspVoice &v : dsp->voices) advance_envelope_writes(v);
  if (g.esaPendingCount && --g.esaPendingCount == 0) g.echoStart = g.esaPendingValue << 8;
  if (g.noisePending) {
    g.noisePeriod = rateValues[g.noisePending & 31];
    g.noisePending = 0;
  }
  g.even ^= 1;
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
    u8 suspended = dsp->selection->suspended;
    memset(dsp->selection, 0, sizeof(DspSelection));
    dsp->selection->mask = mask;
    dsp->selection->suspended = suspended;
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

// Fixed little-endian byte images of the voice and global records, so the
// snapshot does not depend on the compiler's struct layout.
struct ByteCursor {
  u8 *p;
  bool store;  // true: record -> bytes
  void b(u8 &v) {
    if (store)
      *p = v;
    else
      v = *p;
    p++;
  }
  void b(i8 &v) { b(reinterpret_cast<u8 &>(v)); }
  void w(u16 &v) {
    if (store) {
      p[0] = (u8)v;
      p[1] = (u8)(v >> 8);
    } else {
      v = p[0] | (p[1] << 8);
    }
    p += 2;
  }
  void w(i16 &v) { w(reinterpret_cast<u16 &>(v)); }
  void skip(int n) {
    if (store) memset(p, 0, n);
    p += n;
  }
};

// The spare bytes at the end of the last voice record carry the echo frame
// still on its way to audio RAM.
static void echo_write_image(DspEchoWrite &w, ByteCursor &c) {
  u8 flags = (u8)(w.valid | (w.held << 1));
  c.b(flags);
  w.valid = flags & 1;
  w.held = (flags >> 1) & 1;
  c.w(w.adr);
  for (u8 &b : w.data) c.b(b);
}

// Two entries of the audio-RAM store log (oldest first across the voices);
// voice 0 also carries the number of entries in use.
static void store_log_image(DspRamStore *entries, u8 *count, ByteCursor &c) {
  if (count) c.b(*count);
  for (int k = 0; k < 2; k++) {
    DspRamStore &st = entries[k];
    u16 lo = (u16)st.cycle, hi = (u16)(st.cycle >> 16);
    c.w(lo);
    c.w(hi);
    st.cycle = lo | ((u32)hi << 16);
    c.w(st.adr);
    c.b(st.old);
  }
}

// The inputs of the waiting echo frame ride in the spare bytes of voice 6.
static void echo_inputs_image(DspEchoWrite &w, ByteCursor &c) {
  c.w(w.inL);
  c.w(w.inR);
  for (i8 &k : w.fir) c.b(reinterpret_cast<u8 &>(k));
  c.b(reinterpret_cast<u8 &>(w.efb));
}

static void voice_image(DspVoice &v, ByteCursor &c, DspEchoWrite *echo, DspEchoWrite *echo_inputs,
                        DspRamStore *log, u8 *log_count) {
  c.w(v.pitch);
  c.b(v.srcn);
  c.b(v.volL);
  c.b(v.volR);
  c.w(v.decodeAddr);
  c.b(v.blockOffset);
  for (i16 &s : v.buf) c.w(s);
  c.b(v.bufPos);
  for (i16 &s : v.interp) c.w(s);
  c.w(v.pitchCounter);
  c.w(v.envLevel);
  c.b(v.envState);
  c.b(v.envMode);
  c.w(v.attackPeriod);
  c.w(v.decayPeriod);
  c.w(v.sustainPeriod);
  c.w(v.sustainBoundary);
  c.b(v.gainDirect);
  c.w(v.directLevel);
  c.b(v.gainCurve);
  c.w(v.gainPeriod);
  for (int reg = 0; reg < 3; reg++) {
    c.b(v.envPendingCount[reg][0]);
    c.b(v.envPendingValue[reg][0]);
  }
  c.b(v.startStage);
  c.b(v.keyOnRequest);
  c.b(v.keyOff);
  c.b(v.restart);
  c.b(v.firstStep);
  c.b(v.pitchModOn);
  c.b(v.noiseOn);
  c.b(v.echoOn);
  c.w(v.prevOutput);
  c.w(v.output);
  c.w(v.hiddenEnv);
  for (int reg = 0; reg < 3; reg++) {
    c.b(v.envPendingCount[reg][1]);
    c.b(v.envPendingValue[reg][1]);
  }
  c.b(v.konPendingCount);
  c.b(v.konPendingBit);
  c.b(v.kofPendingCount);
  c.b(v.kofPendingBit);
  c.b(v.konLatched);
  if (echo) echo_write_image(*echo, c);
  if (echo_inputs) echo_inputs_image(*echo_inputs, c);
  store_log_image(log, log_count, c);
  const size_t used = 92 + (echo ? 7 : 0) + (echo_inputs ? 13 : 0) + (log_count ? 1 : 0) + 14;
  c.skip((int)(DSP_VOICE_SNAPSHOT_SIZE - used));
}

static void global_image(DspGlobal &g, ByteCursor &c) {
  c.w(g.counter);
  c.w(g.dirPage);
  c.b(g.even);
  c.b(g.mute);
  c.b(g.reset);
  c.b(g.mvolL);
  c.b(g.mvolR);
  c.b(g.echoPassStart);
  c.w(g.noise);
  c.w(g.noisePeriod);
  c.b(g.esaPendingCount);
  c.b(g.esaPendingValue);
  c.b(g.echoWrites);
  c.b(g.evolL);
  c.b(g.evolR);
  c.b(g.efb);
  c.w(g.echoStart);
  c.w(g.echoLength);
  c.w(g.echoLeft);
  c.w(g.echoOffset);
  c.b(g.firPos);
  for (i8 &f : g.fir) c.b(f);
  c.b(g.noisePending);
  for (i16 &h : g.firL) c.w(h);
  for (i16 &h : g.firR) c.w(h);
}

static bool is_valid_period(u16 p) {
  for (u16 r : rateValues)
    if (r == p) return true;
  return false;
}

// Values a damaged snapshot could bring in that the generator cannot index
// with are put back into range.
static void dsp_sanitize(Dsp *dsp) {
  for (DspVoice &v : dsp->voices) {
    v.pitch &= 0x3FFF;
    v.bufPos %= 12;
    if (v.blockOffset != 1 && v.blockOffset != 3 && v.blockOffset != 5 && v.blockOffset != 7)
      v.blockOffset = 1;
    if (v.envLevel > 2047) v.envLevel = 2047;
    if (v.envState != DSP_ENV_ATTACK && v.envState != DSP_ENV_DECAY &&
        v.envState != DSP_ENV_SUSTAIN)
      v.envState = DSP_ENV_RELEASE;
    v.envMode &= 1;
    v.gainCurve &= 3;
    if (v.startStage > 5) v.startStage = 0;
    if (v.konPendingCount > 2) v.konPendingCount = 0;
    if (v.kofPendingCount > 2) v.kofPendingCount = 0;
    v.konPendingBit &= 1;
    v.kofPendingBit &= 1;
    v.konLatched &= 1;
    for (u8 *count : v.envPendingCount) {
      if (count[0] > 2) count[0] = 0;
      if (count[0] == 0 || count[1] <= count[0] || count[1] > 2) count[1] = 0;
    }
    if ((v.sustainBoundary & 0xFF) || v.sustainBoundary > 2048) v.sustainBoundary = 256;
    u16 *periods[] = {&v.attackPeriod, &v.decayPeriod, &v.sustainPeriod, &v.gainPeriod};
    for (u16 *p : periods)
      if (!is_valid_period(*p)) *p = 0;
  }
  DspGlobal &g = dsp->g;
  if (!is_valid_period(g.noisePeriod)) g.noisePeriod = 0;
  if (g.counter >= DSP_COUNTER_PERIOD) g.counter = 0;
  g.firPos &= 7;
  if (g.echoLength == 0 || g.echoLength > 15 * 512) g.echoLength = 1;
  if (g.echoLeft == 0 || g.echoLeft > 15 * 512) g.echoLeft = 1;
  if (g.echoOffset >= 15 * 512) g.echoOffset = 0;
  g.echoPassStart &= 1;
  dsp->echoWrite.valid &= 1;
  g.noisePending &= 0x9F;
  if (g.esaPendingCount > 1) g.esaPendingCount = 0;
  ring_sanitize(dsp->ring);
}

void dsp_saveload(Dsp *dsp, StateStream *s) {
  const bool loading = !s->writing;
  s->transfer(s, dsp->regs, sizeof(dsp->regs));
  // The store log travels oldest first, unused entries as zeros.
  DspRamStore log[DSP_RAM_STORE_LOG] = {};
  u8 log_count = dsp->storeCount;
  for (int k = 0; k < log_count; k++)
    log[k] = dsp->stores[(dsp->storeHead - log_count + k) & (DSP_RAM_STORE_LOG - 1)];
  static_assert(DSP_RAM_STORE_LOG == 2 * 8, "two log entries per voice record");
  u8 image[DSP_VOICE_SNAPSHOT_SIZE];
  for (int k = 0; k < 8; k++) {
    DspVoice &v = dsp->voices[k];
    DspEchoWrite *echo = k == 7 ? &dsp->echoWrite : nullptr;
    DspEchoWrite *echo_inputs = k == 6 ? &dsp->echoWrite : nullptr;
    u8 *count = k == 0 ? &log_count : nullptr;
    if (!loading) {
      ByteCursor c{image, true};
      voice_image(v, c, echo, echo_inputs, &log[2 * k], count);
    }
    s->transfer(s, image, sizeof(image));
    if (loading && s->transfer != snapshot_check_func && !s->failed) {
      ByteCursor c{image, false};
      voice_image(v, c, echo, echo_inputs, &log[2 * k], count);
    }
  }
  if (loading && s->transfer != snapshot_check_func && !s->failed) {
    if (log_count > DSP_RAM_STORE_LOG) log_count = 0;
    memcpy(dsp->stores, log, sizeof(log));
    dsp->storeCount = log_count;
    dsp->storeHead = (u8)(log_count & (DSP_RAM_STORE_LOG - 1));
  }
  u8 gimage[DSP_GLOBAL_SNAPSHOT_SIZE];
  if (!loading) {
    ByteCursor c{gimage, true};
    global_image(dsp->g, c);
  }
  s->transfer(s, gimage, sizeof(gimage));
  if (loading && s->transfer != snapshot_check_func && !s->failed) {
    ByteCursor c{gimage, false};
    global_image(dsp->g, c);
  }
  s->transfer(s, dsp->ring.frames, sizeof(dsp->ring.frames));
  u8 pad[2] = {0, 0};
  s->transfer(s, pad, 2);
  state_sli(s, dsp->ring.write);
  state_sli(s, dsp->ring.read);
  if (loading && s->transfer != snapshot_check_func && !s->failed) dsp_sanitize(dsp);
}
