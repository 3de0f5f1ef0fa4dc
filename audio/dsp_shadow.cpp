// Shadow mixer of the S-DSP: a floating-point mix of the eight voices with a
// cubic interpolation, checked against the hardware mix over windows of
// 65,536 samples. Only while the verifier trusts it does it replace the
// hardware mix; on divergence it falls back and says why. Armed by
// KORVANE_AUDIO_SHADOW.
#include "audio/dsp_shadow.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/dsp.h"

// One history entry is stored per 64 samples, so the 1024 entries of a window cover 64 * 1024 =
// 65,536 samples.
constexpr int SHADOW_DECIMATION = 64;
constexpr float SHADOW_FOLLOW_RATE = 0.0075f;
// SHADOW_CORR_POINTS plus SHADOW_MAX_LAG equals SHADOW_HISTORY (968 + 56 = 1024). Raising either
// alone would make the largest lag start before entry 0 of the shadow history.
constexpr int SHADOW_CORR_POINTS = 968;
constexpr int SHADOW_MAX_LAG = 56;
constexpr float SHADOW_RATIO_LOW = 0.55f;
constexpr float SHADOW_RATIO_HIGH = 1.6f;

DspShadow *dsp_shadow_create() {
  const char *v = getenv("KORVANE_AUDIO_SHADOW");
  if (!v || strcmp(v, "0") == 0) return nullptr;
  DspShadow *s = static_cast<DspShadow *>(calloc(1, sizeof(DspShadow)));
  if (!s) return nullptr;
  shadow_verifier_init(s);
  s->enabled = 1;
  fprintf(stderr,
          "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware mix "
          "on divergence)\n");
  return s;
}

void dsp_shadow_free(DspShadow *shadow) {
  free(shadow);
}

// Clears everything but the enabled flag, so a restart of the verifier leaves an armed mixer
// armed. With required_good at 1, the first good window is enough to activate the shadow mix.
void shadow_verifier_init(DspShadow *s) {
  const i32 enabled = s->enabled;
  memset(s, 0, sizeof(*s));
  s->enabled = enabled;
  s->gain = 1.0f;
  s->required_good = 1;
}

void dsp_shadow_verify_brr() {}
void dsp_shadow_verify_echo() {}

// Pearson correlation of two series; false when either hardly moves.
static bool pearson(const float *a, const float *b, int n, float *out) {
  // a and b point at one channel of a [][2] history, hence the stride of 2 in both loops.
  double ma = 0, mb = 0;
  for (int k = 0; k < n; k++) {
    ma += a[2 * k];
    mb += b[2 * k];
  }
  ma /= n;
  mb /= n;
  double sab = 0, saa = 0, sbb = 0;
  for (int k = 0; k < n; k++) {
    const double da = a[2 * k] - ma, db = b[2 * k] - mb;
    sab += da * db;
    saa += da * da;
    sbb += db * db;
  }
  if (saa <= 1e-12 || sbb <= 1e-12) return false;
  *out = (float)(sab / sqrt(saa * sbb));
  return true;
}

// The best score over all lags, below zero included; 0 when no lag had a
// channel that moves.
static float best_correlation(const DspShadow *s) {
  // The hardware series stays at entries 56-1023 while the shadow series slides back, to entries
  // 0-967 at lag 56. Each lag step of 2 entries is 128 samples.
  const int first_hw = SHADOW_HISTORY - SHADOW_CORR_POINTS;
  float best = 0;
  bool scored = false;
  for (int lag = 0; lag <= SHADOW_MAX_LAG; lag += 2) {
    float sum = 0;
    int counted = 0;
    for (int ch = 0; ch < 2; ch++) {
      float c;
      if (pearson(&s->hw_hist[first_hw][ch], &s->sh_hist[first_hw - lag][ch], SHADOW_CORR_POINTS,
                  &c)) {
        sum += c;
        counted++;
      }
    }
    if (counted && (!scored || sum / counted > best)) {
      best = sum / counted;
      scored = true;
    }
  }
  return best;
}

// Compares the mean levels and the level contours of a full window, calibrates the gain if needed,
// then feeds the verdict into the counters that switch the shadow mix on and off.
static int judge_window(DspShadow *s) {
  double hl = 0, hr = 0, sl = 0, sr = 0;
  for (int k = 0; k < SHADOW_HISTORY; k++) {
    hl += s->hw_hist[k][0];
    hr += s->hw_hist[k][1];
    sl += s->sh_hist[k][0];
    sr += s->sh_hist[k][1];
  }
  hl /= SHADOW_HISTORY;
  hr /= SHADOW_HISTORY;
  sl /= SHADOW_HISTORY;
  sr /= SHADOW_HISTORY;
  const double h = (hl + hr) / 2, sh = (sl + sr) / 2;
  // Near silence there is nothing to compare and the division below would be meaningless. The
  // counters keep their values.
  if (h < 0.002) return 0;
  const float ratio = (float)(sh / h);

  double ssd = 0;
  for (int k = 0; k < SHADOW_HISTORY; k++) {
    const double dl = s->hw_hist[k][0] - hl, dr = s->hw_hist[k][1] - hr;
    ssd += dl * dl + dr * dr;
  }
  // A steady level has no contour to correlate, so it counts as a perfect match and the level
  // ratio alone decides.
  const bool flat = ssd / SHADOW_HISTORY <= 1e-10;
  const float corr = flat ? 1.0f : best_correlation(s);
  s->last_corr = corr;
  s->last_ratio = ratio;

  bool good;
  const bool in_window = ratio >= SHADOW_RATIO_LOW && ratio <= SHADOW_RATIO_HIGH;
  if (!s->calibrated && (flat || corr >= 0.7f)) {
    if (ratio >= 0.85f && ratio <= 1.15f) {
      good = true;
    } else if (ratio < 0.2f || ratio > 5.0f) {
      good = false;
    } else if (s->cal_count < 6) {
      // Keeps the last three ratios. They are tested from the third stored window on, up to the
      // sixth; after that the plain ratio window at the end of this chain decides.
      s->cal_ratios[s->cal_count % 3] = ratio;
      s->cal_count++;
      if (s->cal_count >= 3) {
        const float mean = (s->cal_ratios[0] + s->cal_ratios[1] + s->cal_ratios[2]) / 3;
        bool close = true;
        for (float r : s->cal_ratios) close = close && fabsf(r - mean) <= 0.1f * mean;
        if (close) {
          // The ratio was measured with the current gain applied, so that gain is divided by the
          // mean. Ratios 1.9, 2.0 and 2.1 all lie within 10% of 2.0 and turn a gain of 1.0 into
          // 0.5.
          float g = s->gain / mean;
          s->gain = g < 0.25f ? 0.25f : g > 4.0f ? 4.0f : g;
          s->calibrated = 1;
          s->bad_windows = 0;
        }
      }
      // A calibrating window gives no verdict, even when it sets the gain, because its history was
      // recorded with the old one.
      return 0;
    } else {
      good = in_window;
    }
  } else {
    good = in_window && corr >= 0.5f;
  }
  s->last_bad = !good;
  if (good) {
    if (s->active) {
      // A good window takes back only one bad one, so three bad windows need not be consecutive to
      // end the shadow mix.
      if (s->bad_windows > 0) s->bad_windows--;
    } else if (++s->good_windows >= s->required_good) {
      s->active = 1;
      s->bad_windows = 0;
      s->good_windows = 0;
    }
    return 1;
  }
  if (!s->active) {
    s->good_windows = 0;
  } else if (++s->bad_windows >= 3) {
    snprintf(s->pending, sizeof(s->pending),
             "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported "
             "feature)",
             corr, ratio);
    s->active = 0;
    // Each fallback doubles the good windows needed to return: 2, 4, 8, then 16 at most.
    s->required_good = s->required_good * 2 > 16 ? 16 : s->required_good * 2;
    s->good_windows = 0;
    s->bad_windows = 0;
    s->degradations++;
  }
  return 2;
}

int shadow_verifier_judge(DspShadow *s, float hw_l, float hw_r, float sh_l, float sh_r) {
  const float in[4] = {hw_l, hw_r, sh_l, sh_r};
  // The followers smooth absolute values, so the verifier compares loudness contours and not
  // waveforms, which may differ between the two interpolations.
  for (int k = 0; k < 4; k++) s->follow[k] += (fabsf(in[k]) - s->follow[k]) * SHADOW_FOLLOW_RATE;
  if (++s->decimation < SHADOW_DECIMATION) return 0;
  s->decimation = 0;
  s->hw_hist[s->hist_index][0] = s->follow[0];
  s->hw_hist[s->hist_index][1] = s->follow[1];
  s->sh_hist[s->hist_index][0] = s->follow[2];
  s->sh_hist[s->hist_index][1] = s->follow[3];
  if (++s->hist_index < SHADOW_HISTORY) return 0;
  // Judging happens only when the history has just been refilled from entry 0, so its entries are
  // in time order, as the lag search requires.
  s->hist_index = 0;
  return judge_window(s);
}

// Catmull-Rom segment from x2 to x3 (the fourth point taken equal to x3),
// halved like the S-DSP's interpolated sample. The three points are the
// first three of the voice's last Gaussian inputs, whose middle pair the
// Gaussian weights most.
static float cubic(const DspVoice &v) {
  const float t = (float)((v.pitchCounter >> 4) & 255) / 256.0f;
  const float x1 = v.interp[0], x2 = v.interp[1], x3 = v.interp[2];
  // At t = 0 this is x2 / 2 and towards t = 1 it approaches x3 / 2.
  return 0.25f * (2 * x2 + (x3 - x1) * t + (2 * x1 - 5 * x2 + 3 * x3) * t * t +
                  (-x1 + 3 * x2 - 2 * x3) * t * t * t);
}

static i32 to_sample(float f) {
  // Converting a NaN or an out-of-range float to an integer is undefined, so these are caught
  // before the cast.
  i32 v = (f >= 2147483648.0f || f < -2147483648.0f || std::isnan(f)) ? INT_MIN : (i32)f;
  return v < -32768 ? -32768 : v > 32767 ? 32767 : v;
}

void dsp_shadow_process(DspShadow *shadow, Dsp *dsp, i32 left, i32 right, i32 *out_left,
                        i32 *out_right) {
  *out_left = left;
  *out_right = right;
  if (!shadow || !shadow->enabled) return;
  float sl = 0, sr = 0;
  for (int k = 0; k < 8; k++) {
    const DspVoice &v = dsp->voices[k];
    const float value = ((dsp->g.non >> k) & 1) ? (float)dsp->g.noise : cubic(v);
    // Dividing the volume by 64 undoes the halving in cubic(). A sample of 16384 at t = 0 becomes
    // 8192, an envelope of 1024 makes it 4096, and a volume of 64 leaves 4096.
    const float e = value * v.envLevel / 2048.0f;
    sl += e * (i8)dsp->regs[(k << 4) | 0] / 64.0f;
    sr += e * (i8)dsp->regs[(k << 4) | 1] / 64.0f;
  }
  sl *= (i8)dsp->regs[DSP_REG_MVOLL] / 128.0f * shadow->gain;
  sr *= (i8)dsp->regs[DSP_REG_MVOLR] / 128.0f * shadow->gain;
  // Judged on every sample, also while the hardware mix is in use; that is how the shadow mix
  // earns its way back.
  shadow_verifier_judge(shadow, left / 32768.0f, right / 32768.0f, sl / 32768.0f, sr / 32768.0f);
  if (shadow->pending[0]) {
    fprintf(stderr, "[audio] SNES S-DSP shadow DEGRADED: %s\n", shadow->pending);
    shadow->pending[0] = 0;
  }
  // Tested after the verdict, so a fallback takes effect on this very sample.
  if (shadow->enabled && shadow->active) {
    *out_left = to_sample(sl);
    *out_right = to_sample(sr);
  }
}
