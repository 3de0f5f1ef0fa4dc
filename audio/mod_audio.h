// Mod voices: PCM clips registered by mods, played on eight voices and mixed
// into every device block after the MSU-1. snes_mod_audio_stop_all is declared
// in audio/apu.h.
#pragma once

#include "audio/apu.h"
#include "base/types.h"

constexpr int MOD_AUDIO_CLIP_SLOTS = 64;
constexpr int MOD_AUDIO_VOICES = 8;
constexpr u64 MOD_AUDIO_BUDGET_BYTES = 16777216;

u32 snes_mod_audio_register_pcm_s16(const i16 *data, u32 frames, u32 rate, u32 channels);
void snes_mod_audio_unregister(u32 clip_id);
bool snes_mod_audio_play(u32 clip_id, int gain);
int snes_mod_audio_play_voice(u32 clip_id, int gain);
int snes_mod_audio_play_loop(u32 clip_id, int gain, u32 loop_start, u32 loop_end);
bool snes_mod_audio_set_voice_gain(int handle, int gain);
bool snes_mod_audio_set_voice_pitch(int handle, int pitch);
void snes_mod_audio_stop_voice(int handle);
bool snes_mod_audio_voice_active(int handle);
u32 snes_mod_audio_reset_generation();
void snes_mod_audio_mix(i16 *frames, int count, int rate, int channels);
