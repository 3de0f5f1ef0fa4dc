// The audio output stage between the S-DSP output ring and the host's audio
// device (RtlRenderAudio), and the producer-side controls other parts use.
// RtlSetSpeculativeFrame, RtlSpeculativeFrame and RtlAudioResetOutputStage are
// declared in audio/apu.h.
#pragma once

#include "audio/apu.h"
#include "base/types.h"

using RtlAudioProducerWaitFn = void (*)();

// Fills frames stereo frames (two interleaved s16 per frame) at the device
// rate; channels is passed on to the mod-voice mixer. Takes the audio lock.
void RtlRenderAudio(i16 *buffer, int frames, int channels);
// Stores the device rate when it lies in 8,000-192,000 Hz.
void RtlSetAudioOutputRate(int rate);
double RtlAudioOutputRate();
u32 RtlAudioProducerCursor();
void RtlAudioRewindProducer(u32 cursor);
void RtlAudioSetProducerWait(RtlAudioProducerWaitFn fn);
void RtlAudioWaitForConsumer();
void RtlAudioSetFastForward(bool on);

extern bool g_audio_fast_forward;
extern int g_audio_recovery_frames;
extern int g_audio_recovery_remaining;
extern i16 g_audio_recovery_anchor_l;
extern i16 g_audio_recovery_anchor_r;
extern i16 g_audio_last_output_l;
extern i16 g_audio_last_output_r;
extern bool g_rtl_speculative_frame;
