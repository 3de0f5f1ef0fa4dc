// The audio output stage: resamples the S-DSP output ring to the device rate
// for the host's audio callback, with a fill servo, priming and fades, then
// lets the MSU-1 and the mod voices add their sound. Also the producer-side
// controls (speculative frames, producer cursor, producer wait, fast-forward).
#include "audio/audio_output.h"

#include "audio/audio_trace.h"
#include "audio/dsp.h"
#include "audio/mod_audio.h"
#include "audio/msu1.h"
#include "base/host_services.h"

constexpr double DSP_RATE = 32040.0;
// Priming ends at this fill, the servo steers toward it and leaving fast-forward trims the ring
// down to it. It equals 2,136 / 32,040 = 66.7 ms of sound.
constexpr u32 RENDER_TARGET_FILL = 2136;
constexpr int FADE_FRAMES = 64;
constexpr int CROSSFADE_FRAMES = 128;
constexpr int RECOVERY_CALLS = 30;

static double s_render_output_rate = DSP_RATE;
static bool s_render_priming = true;
static double s_render_occ_ema = -1.0;
// Fraction of a source frame left over by the previous call; without it the read position would
// jump at each buffer border.
static double s_render_phase = 0.0;
static int s_render_starved = 0;
static int s_render_fade_pos = 0;
static int s_render_fade_out = 0;
static i16 s_render_hold_l = 0;
static i16 s_render_hold_r = 0;

bool g_audio_fast_forward;
int g_audio_recovery_frames;
int g_audio_recovery_remaining;
i16 g_audio_recovery_anchor_l;
i16 g_audio_recovery_anchor_r;
i16 g_audio_last_output_l;
i16 g_audio_last_output_r;
bool g_rtl_speculative_frame;
static RtlAudioProducerWaitFn g_audio_producer_wait;
static thread_local bool t_in_producer_wait;

static Apu *s_current_apu;

Apu *rtl_current_apu() {
  return s_current_apu;
}

void rtl_set_current_apu(Apu *apu) {
  s_current_apu = apu;
}

static Dsp *current_dsp() {
  Apu *apu = rtl_current_apu();
  return apu ? apu->dsp : nullptr;
}

// Frames played from the hold frame: a fade-out while one is unfinished, then silence.
static void play_hold(i16 *buffer, int from, int to) {
  for (int i = from; i < to; i++) {
    i16 l = 0, r = 0;
    if (s_render_fade_out > 0) {
      // Counting down before scaling ends the fade at exactly zero: a hold of 640 plays as 630,
      // 620 and so on to 0. The counter is static, so a fade can continue in the next call.
      s_render_fade_out--;
      l = (i16)(s_render_hold_l * s_render_fade_out / FADE_FRAMES);
      r = (i16)(s_render_hold_r * s_render_fade_out / FADE_FRAMES);
      if (s_render_fade_out == 0) s_render_hold_l = s_render_hold_r = 0;
    }
    buffer[2 * i] = l;
    buffer[2 * i + 1] = r;
  }
}

// Reads the ring at fractional positions and interpolates linearly between neighbouring frames.
// When the ring runs short, the rest of the buffer fades out and the stage primes again. The
// caller holds the audio lock.
static void render_from_ring(Dsp *dsp, i16 *buffer, int frames) {
  const u32 avail = dsp_available(dsp);
  bool just_primed = false;
  if (s_render_priming) {
    // An unfinished fade-out also delays the restart, because the fade-in begins at silence and
    // would otherwise cut it off with a step.
    if (avail < RENDER_TARGET_FILL || s_render_fade_out > 0) {
      play_hold(buffer, 0, frames);
      audio_trace_on_output_priming(avail);
      return;
    }
    s_render_priming = false;
    s_render_starved = 1;
    s_render_fade_pos = 0;
    s_render_occ_ema = avail;
    just_primed = true;
  }
  if (!just_primed) {
    if (s_render_occ_ema < 0)
      s_render_occ_ema = avail;
    else
      s_render_occ_ema += (avail - s_render_occ_ema) * 0.05;
  }
  // A fuller ring gives a larger step and so drains faster. An average of 2,243 gives 1 + 0.05 *
  // 107 / 2136 = 1.0025; the clamps take over about 214 frames away from the target, which limits
  // the pitch change to 0.5%.
  double factor = 1.0 + 0.05 * (s_render_occ_ema - RENDER_TARGET_FILL) / RENDER_TARGET_FILL;
  if (factor < 0.995) factor = 0.995;
  if (factor > 1.005) factor = 1.005;
  const double step = DSP_RATE / s_render_output_rate * factor;

  const double phase = s_render_phase;
  // The last output frame interpolates between source frames k and k + 1, hence the 2. With 480
  // frames, a step of 0.6675 and phase 0, it sits at 319.73 and needs 321 frames.
  const i64 need = (i64)((frames - 1) * step + phase) + 2;
  int count;
  if ((i64)avail >= need) {
    count = frames;
  } else if (avail <= 1 || (avail - 2.0) - phase <= 0) {
    count = 0;
  } else {
    // Counts the positions that do not pass avail - 2, so that k + 1 still exists. With 102
    // waiting, phase 0 and a step of 0.6675, 100 / 0.6675 = 149.8 gives 150 frames.
    i64 c = (i64)(((avail - 2.0) - phase) / step) + 1;
    count = c < frames ? (int)c : frames;
  }

  for (int i = 0; i < count; i++) {
    const double t = i * step + phase;
    const u32 k = (u32)t;
    const double f = t - k;
    i16 l0, r0, l1, r1;
    dsp_peek(dsp, k, &l0, &r0);
    dsp_peek(dsp, k + 1, &l1, &r1);
    int l = (int)((l1 - l0) * f + l0);
    int r = (int)((r1 - r0) * f + r0);
    if (s_render_starved) {
      const int g = s_render_fade_pos < FADE_FRAMES ? s_render_fade_pos : FADE_FRAMES;
      l = (i16)l * g / FADE_FRAMES;
      r = (i16)r * g / FADE_FRAMES;
      s_render_fade_pos++;
      if (s_render_fade_pos > FADE_FRAMES - 1) s_render_starved = 0;
    }
    buffer[2 * i] = (i16)l;
    buffer[2 * i + 1] = (i16)r;
  }
  if (count > 0) {
    // Kept so that a later underflow fades out from the last level played, even when that call
    // gets no frame from the ring.
    s_render_hold_l = buffer[2 * (count - 1)];
    s_render_hold_r = buffer[2 * (count - 1) + 1];
  }
  const double total = count * step + phase;
  const u32 consumed = (u32)total;
  dsp_advance(dsp, consumed);
  s_render_phase = total - consumed;

  if (count < frames) {
    s_render_starved = 1;
    s_render_fade_pos = 0;
    s_render_priming = true;
    s_render_phase = 0;
    s_render_fade_out = FADE_FRAMES;
    audio_trace_on_output_underflow(avail, (u32)(frames - count));
    play_hold(buffer, count, frames);
  }
}

// The lock is held from the ring read to the last mix. The recovery crossfade runs after both
// mixers, so it covers their sound as well.
void RtlRenderAudio(i16 *buffer, int frames, int channels) {
  RtlApuLock();
  if (frames > 0 && buffer) {
    Dsp *dsp = current_dsp();
    if (dsp) {
      render_from_ring(dsp, buffer, frames);
    } else {
      for (int i = 0; i < 2 * frames; i++) buffer[i] = 0;
    }
  }
  msu1_mix(buffer, frames);
  snes_mod_audio_mix(buffer, frames, (int)(s_render_output_rate + 0.5), channels);
  if (frames > 0 && buffer) {
    for (int i = 0; i < frames && g_audio_recovery_remaining > 0; i++) {
      const int t = g_audio_recovery_remaining;
      // The weights add up to 128: at t = 128 the new sound has 1/128 and the anchor 127/128, at t
      // = 1 the new sound has all of it. A short buffer leaves the rest of the crossfade to the
      // next call.
      buffer[2 * i] = (i16)((buffer[2 * i] * (129 - t) + g_audio_recovery_anchor_l * (t - 1)) /
                            CROSSFADE_FRAMES);
      buffer[2 * i + 1] =
          (i16)((buffer[2 * i + 1] * (129 - t) + g_audio_recovery_anchor_r * (t - 1)) /
                CROSSFADE_FRAMES);
      g_audio_recovery_remaining--;
    }
    g_audio_last_output_l = buffer[2 * (frames - 1)];
    g_audio_last_output_r = buffer[2 * (frames - 1) + 1];
  }
  RtlApuUnlock();
}

void RtlSetAudioOutputRate(int rate) {
  if (rate >= 8000 && rate <= 192000) s_render_output_rate = rate;
}

double RtlAudioOutputRate() {
  return s_render_output_rate;
}

u32 RtlAudioProducerCursor() {
  RtlApuLock();
  Dsp *dsp = current_dsp();
  u32 cursor = dsp ? dsp_output_ring_write(dsp) : 0;
  RtlApuUnlock();
  return cursor;
}

void RtlAudioRewindProducer(u32 cursor) {
  RtlApuLock();
  Dsp *dsp = current_dsp();
  // The ring does not let the cursor go behind its read position, so frames already consumed are
  // not taken back.
  if (dsp) dsp_output_ring_set_write(dsp, cursor);
  RtlApuUnlock();
}

void RtlSetSpeculativeFrame(bool on) {
  g_rtl_speculative_frame = on;
  // Without an audio unit only the flag is stored.
  if (!rtl_current_apu()) return;
  RtlApuLock();
  Dsp *dsp = current_dsp();
  if (dsp) dsp_set_output_suppressed(dsp, on);
  RtlApuUnlock();
}

bool RtlSpeculativeFrame() {
  return g_rtl_speculative_frame;
}

void RtlAudioSetProducerWait(RtlAudioProducerWaitFn fn) {
  g_audio_producer_wait = fn;
}

void RtlAudioWaitForConsumer() {
  RtlAudioProducerWaitFn fn = g_audio_producer_wait;
  // The thread-local flag stops recursion if fn leads back here on the same thread. Fast-forward
  // and speculative frames are not held back by the consumer.
  if (!fn || g_audio_fast_forward || g_rtl_speculative_frame || t_in_producer_wait) return;
  t_in_producer_wait = true;
  fn();
  t_in_producer_wait = false;
}

static void arm_recovery() {
  g_audio_recovery_frames = RECOVERY_CALLS;
  g_audio_recovery_remaining = CROSSFADE_FRAMES;
  g_audio_recovery_anchor_l = g_audio_last_output_l;
  g_audio_recovery_anchor_r = g_audio_last_output_r;
}

// Meant to be called with false repeatedly: after fast-forward ends, each call trims the ring
// again until 30 calls in a row drop nothing. From then on such calls return before taking the
// lock.
void RtlAudioSetFastForward(bool on) {
  if (on) {
    RtlApuLock();
    if (!g_audio_fast_forward) {
      g_audio_recovery_frames = 0;
      g_audio_recovery_remaining = 0;
    }
    g_audio_fast_forward = true;
    RtlApuUnlock();
    return;
  }
  if (!g_audio_fast_forward && g_audio_recovery_frames == 0) return;
  RtlApuLock();
  if (g_audio_fast_forward) arm_recovery();
  Dsp *dsp = current_dsp();
  const int dropped = dsp ? dsp_trimSamples(dsp, RENDER_TARGET_FILL) : 0;
  if (dropped > 0) {
    audio_trace_on_fast_forward_discard((u32)dropped, dsp_available(dsp));
    // Trimming skips the oldest waiting frames, so the crossfade starts over from the last output
    // to cover the jump, and the count of calls returns to 30.
    arm_recovery();
  } else if (g_audio_recovery_frames > 0) {
    g_audio_recovery_frames--;
  }
  g_audio_fast_forward = false;
  RtlApuUnlock();
}

void RtlAudioResetOutputStage() {
  RtlApuLock();
  g_audio_fast_forward = false;
  s_render_phase = 0;
  s_render_priming = true;
  s_render_occ_ema = -1.0;
  // The hold frame is left as it is, so the last level fades out instead of stopping dead; priming
  // waits for this fade.
  s_render_fade_out = FADE_FRAMES;
  s_render_fade_pos = 0;
  s_render_starved = 1;
  g_audio_recovery_frames = 0;
  g_audio_recovery_remaining = 0;
  g_audio_recovery_anchor_l = g_audio_recovery_anchor_r = 0;
  g_audio_last_output_l = g_audio_last_output_r = 0;
  RtlApuUnlock();
}
