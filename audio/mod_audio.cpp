/*
 * Keeps a table of PCM clips and a table of voices that play them, and adds the playing voices to
 * interleaved 16-bit output blocks. A voice refers to its clip by a one-based id, with 0 meaning
 * idle, and callers refer to a voice by a handle that goes stale once the voice is stopped or
 * reused. Registration, playback and voice control take the APU lock around the shared tables. The
 * mixer takes no lock itself and relies on its caller for that.
 */
#include "audio/mod_audio.h"

#include <cstdlib>
#include <cstring>

#include "base/host_services.h"

struct ModAudioClip {
  i16 *frames;  // interleaved; null when the slot is free
  u32 frame_count;
  u32 rate;
  u32 channels;
};

struct ModAudioVoice {
  u32 clip_id;   // 0 = idle
  u64 position;  // 32.32 fixed point, frames of the clip
  i32 gain;      // percent, 0-200
  i32 pitch;     // 1024 = 1.0
  u32 looping;
  u32 loop_start;
  u32 loop_end;
  u32 generation;
};

static ModAudioClip s_clips[MOD_AUDIO_CLIP_SLOTS];
static u64 s_clip_bytes;
static ModAudioVoice s_voices[MOD_AUDIO_VOICES];
static u32 s_voice_generation;
static u32 s_replace_cursor;
static u32 s_reset_generation;

namespace {
struct LockGuard {
  LockGuard() { RtlApuLock(); }
  ~LockGuard() { RtlApuUnlock(); }
};
}  // namespace

static inline int clampi(int v, int lo, int hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// Stores a private copy, so the caller keeps ownership of data. Returns the slot number plus one,
// or 0 when the format is refused, the slots or the byte budget are used up, or allocation fails.
u32 snes_mod_audio_register_pcm_s16(const i16 *data, u32 frames, u32 rate, u32 channels) {
  if (!data || frames == 0 || rate < 8000 || rate > 192000 || (channels != 1 && channels != 2))
    return 0;
  const u64 bytes = (u64)frames * channels * 2;
  if (bytes > MOD_AUDIO_BUDGET_BYTES) return 0;
  LockGuard lock;
  if (s_clip_bytes + bytes > MOD_AUDIO_BUDGET_BYTES) return 0;
  for (int k = 0; k < MOD_AUDIO_CLIP_SLOTS; k++) {
    if (s_clips[k].frames) continue;
    i16 *copy = static_cast<i16 *>(malloc(bytes));
    if (!copy) return 0;
    memcpy(copy, data, bytes);
    s_clips[k] = {copy, frames, rate, channels};
    s_clip_bytes += bytes;
    return (u32)k + 1;
  }
  return 0;
}

void snes_mod_audio_unregister(u32 clip_id) {
  if (clip_id < 1 || clip_id > MOD_AUDIO_CLIP_SLOTS) return;
  LockGuard lock;
  ModAudioClip &c = s_clips[clip_id - 1];
  if (!c.frames) return;
  // Voices must be cleared before the memory goes. The slot, and with it the id, can be handed to
  // the next clip, which a leftover voice would then play.
  for (ModAudioVoice &v : s_voices)
    if (v.clip_id == clip_id) v = {};
  free(c.frames);
  s_clip_bytes -= (u64)c.frame_count * c.channels * 2;
  c = {};
}

// Expects the lock to be held. Returns a handle, or 0 when the clip or the loop range cannot be
// used.
static int start_voice(u32 clip_id, int gain, bool loop, u32 loop_start, u32 loop_end) {
  if (clip_id < 1 || clip_id > MOD_AUDIO_CLIP_SLOTS) return 0;
  const ModAudioClip &c = s_clips[clip_id - 1];
  if (!c.frames) return 0;
  if (loop) {
    // An end of 0 or past the clip means the clip's end, and a start at or beyond the end falls
    // back to 0. For 1000 frames, start 1200 and end 0 give the loop 0-1000.
    if (loop_end == 0 || loop_end >= c.frame_count) loop_end = c.frame_count;
    if (loop_start >= loop_end) {
      if (loop_end < 2) return 0;
      loop_start = 0;
    }
    if (loop_end - loop_start == 1) return 0;
  }
  int slot = -1;
  for (int k = 0; k < MOD_AUDIO_VOICES; k++) {
    if (s_voices[k].clip_id == 0) {
      slot = k;
      break;
    }
  }
  if (slot < 0) {
    // With no idle voice, the search goes round from the cursor for one that is not looping. Only
    // if all of them loop is the cursor's own voice replaced.
    for (int j = 0; j < MOD_AUDIO_VOICES; j++) {
      int k = (int)((s_replace_cursor + j) % MOD_AUDIO_VOICES);
      if (!s_voices[k].looping) {
        slot = k;
        break;
      }
    }
    if (slot < 0) slot = (int)s_replace_cursor;
    s_replace_cursor = (u32)(slot + 1) % MOD_AUDIO_VOICES;
  }
  ModAudioVoice &v = s_voices[slot];
  v.clip_id = clip_id;
  v.position = 0;
  v.gain = clampi(gain, 0, 200);
  v.pitch = 1024;
  v.looping = loop ? 1 : 0;
  v.loop_start = loop ? loop_start : 0;
  v.loop_end = loop ? loop_end : 0;
  v.generation = ++s_voice_generation;
  // Bits 0-3 hold the slot plus one and bits 4-30 the generation, which keeps handles positive.
  // Generation 5 in slot 2 gives 5 * 16 + 3 = 83.
  return (int)(((v.generation << 4) & 0x7FFFFFF0u) | (u32)(slot + 1));
}

bool snes_mod_audio_play(u32 clip_id, int gain) {
  LockGuard lock;
  return start_voice(clip_id, gain, false, 0, 0) != 0;
}

int snes_mod_audio_play_voice(u32 clip_id, int gain) {
  LockGuard lock;
  return start_voice(clip_id, gain, false, 0, 0);
}

int snes_mod_audio_play_loop(u32 clip_id, int gain, u32 loop_start, u32 loop_end) {
  LockGuard lock;
  return start_voice(clip_id, gain, true, loop_start, loop_end);
}

static ModAudioVoice *voice_of(int handle) {
  if (handle <= 0) return nullptr;
  const int index = (handle & 15) - 1;
  if (index < 0 || index >= MOD_AUDIO_VOICES) return nullptr;
  ModAudioVoice &v = s_voices[index];
  // The generation check rejects a handle whose voice has since been given to another sound.
  if (v.clip_id == 0 || (v.generation & 0x7FFFFFF) != ((u32)handle >> 4)) return nullptr;
  return &v;
}

bool snes_mod_audio_set_voice_gain(int handle, int gain) {
  LockGuard lock;
  ModAudioVoice *v = voice_of(handle);
  if (!v) return false;
  v->gain = clampi(gain, 0, 200);
  return true;
}

bool snes_mod_audio_set_voice_pitch(int handle, int pitch) {
  LockGuard lock;
  ModAudioVoice *v = voice_of(handle);
  if (!v) return false;
  // A quarter to four times the normal speed.
  v->pitch = clampi(pitch, 256, 4096);
  return true;
}

void snes_mod_audio_stop_voice(int handle) {
  LockGuard lock;
  ModAudioVoice *v = voice_of(handle);
  if (v) *v = {};
}

bool snes_mod_audio_voice_active(int handle) {
  LockGuard lock;
  return voice_of(handle) != nullptr;
}

void snes_mod_audio_stop_all() {
  LockGuard lock;
  for (ModAudioVoice &v : s_voices) v = {};
  s_replace_cursor = 0;
  // Clips stay registered. The voice generation is not reset, so handles from before the stop do
  // not match voices started soon after.
  s_reset_generation++;
}

u32 snes_mod_audio_reset_generation() {
  return s_reset_generation;
}

// Sample of channel ch at the voice's position, interpolated toward the next frame.
static inline i64 clip_sample(const ModAudioClip &c, u64 k, u32 frac, u32 ch) {
  const i64 x0 = c.frames[k * c.channels + ch];
  // The last frame has no successor and is held, also in a looping voice.
  if (k + 1 >= c.frame_count) return x0;
  const i64 x1 = c.frames[(k + 1) * c.channels + ch];
  return x0 + ((x1 - x0) * (i64)frac) / ((i64)1 << 32);
}

void snes_mod_audio_mix(i16 *frames, int count, int rate, int channels) {
  if (!frames || count <= 0 || rate < 8000 || rate > 192000 || (channels != 1 && channels != 2))
    return;
  for (int i = 0; i < count; i++) {
    // Sums are kept in 64 bits and clamped once after the last voice, so loud voices can cancel
    // out without clipping in between.
    i64 acc_l = frames[i * channels];
    i64 acc_r = channels == 2 ? frames[i * channels + 1] : 0;
    for (ModAudioVoice &v : s_voices) {
      if (v.clip_id == 0) continue;
      const ModAudioClip &c = s_clips[v.clip_id - 1];
      const u64 k = v.position >> 32;
      if (!c.frames || k >= c.frame_count) {
        v = {};
        continue;
      }
      const u32 frac = (u32)v.position;
      if (c.channels == 2 && channels == 1) {
        const i64 avg = (clip_sample(c, k, frac, 0) + clip_sample(c, k, frac, 1)) / 2;
        acc_l += avg * v.gain / 100;
      } else {
        acc_l += clip_sample(c, k, frac, 0) * v.gain / 100;
        if (channels == 2) acc_r += clip_sample(c, k, frac, c.channels == 2 ? 1 : 0) * v.gain / 100;
      }
      const int pitch = v.pitch <= 0 ? 1024 : v.pitch;
      const u64 base = (((u64)c.rate << 32) / (u64)rate);
      // The step in 32.32 frames. A 22,050 Hz clip at a 44,100 Hz output moves 0.5 frames, and
      // pitch 2048 doubles that to 1.0.
      const unsigned __int128 adv = ((unsigned __int128)base * (u64)pitch) >> 10;
      const unsigned __int128 next = (unsigned __int128)v.position + adv;
      if (next >> 64) {
        v = {};
        continue;
      }
      v.position = (u64)next;
      if (!v.looping) {
        if ((v.position >> 32) >= c.frame_count) v = {};
      } else if ((v.position >> 32) >= v.loop_end) {
        // Subtracting the loop length keeps the fraction: in a loop of 100-200, position 200.25
        // becomes 100.25. If a step overshoots by more than a loop length, the voice restarts at
        // loop_start.
        v.position -= (u64)(v.loop_end - v.loop_start) << 32;
        const u64 f = v.position >> 32;
        if (f < v.loop_start || f >= v.loop_end) v.position = (u64)v.loop_start << 32;
      }
    }
    frames[i * channels] = (i16)(acc_l < -32768 ? -32768 : acc_l > 32767 ? 32767 : acc_l);
    if (channels == 2)
      frames[i * channels + 1] = (i16)(acc_r < -32768 ? -32768 : acc_r > 32767 ? 32767 : acc_r);
  }
}
