// Replay writer: records a replay as a text file of per-frame hash lines and
// free-form lines, a companion ".sav" file of appended machine snapshots, and
// copies of the configuration and mods selection in force. The recording
// thread only copies commands into a bounded 16 MiB ring and never waits for
// the disk; a writer thread ("snes-replay-writer") executes them in order,
// hashes with FNV-1a and does all file output. One producer thread only.
//
// Files of a replay P: P (the header text, then "S <offset> <length> <fnv>"
// per snapshot, "H <frame> <fnv> <fnv> <fnv> <fnv>" per frame and the free
// lines, in command order), P".sav", P".config.ini", P".mods.toml" and
// P".mods.txt".
#pragma once

#include "base/types.h"

struct SnesReplayWriter;

constexpr u32 SNES_REPLAY_RING_BYTES = 16u * 1024 * 1024;

// FNV-1a, 32 bits.
u32 snes_replay_fnv1a(const void *bytes, size_t length);

SnesReplayWriter *SnesReplayWriterCreate();
// Every queuing call returns 1 when queued, 0 when refused (no writer, an
// error latched, stop requested, bad arguments, or no room). Never waits.
int SnesReplayWriterBegin(SnesReplayWriter *w, const char *replay_path, const char *header,
                          const char *config_path, const char *mods_path, const char *mods_text);
int SnesReplayWriterSnapshot(SnesReplayWriter *w, const void *bytes, u32 length);
int SnesReplayWriterLine(SnesReplayWriter *w, const char *text);
int SnesReplayWriterFrame(SnesReplayWriter *w, u32 frame, const void *a, u32 a_len, const void *b,
                          u32 b_len, const void *c, u32 c_len, const void *d, u32 d_len);
int SnesReplayWriterRemove(SnesReplayWriter *w, const char *path);
int SnesReplayWriterEnd(SnesReplayWriter *w);
const char *SnesReplayWriterError(const SnesReplayWriter *w);
// Waits for the thread to execute everything queued, frees the writer and
// returns the latched error's text, or null.
const char *SnesReplayWriterDestroy(SnesReplayWriter *w);
