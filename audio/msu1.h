// The MSU-1 extension: a data file and 44,100 Hz PCM audio tracks beside the
// ROM or in a pack directory, behind registers $2000-$2007. msu1_init,
// msu1_enabled, msu1_read and msu1_write are declared in audio/apu.h.
// msu1_init returns 1 when KORVANE_MSU1 turned the unit on, 0 when it is off.
#pragma once

#include "audio/apu.h"
#include "base/types.h"

// Names the file of a track: (context, base path, track, name buffer, buffer
// size) -> true with a terminated name.
using Msu1TrackResolver = bool (*)(void *context, const char *base, u16 track, char *name,
                                   size_t size);

constexpr size_t MSU1_TRACK_NAME_SIZE = 1056;

void msu1_set_rom_path(const char *rom_path);
// Adds the playing track to frames stereo frames (audio thread, lock held).
void msu1_mix(i16 *frames, int count);
void msu1_set_track_resolver(Msu1TrackResolver fn, void *context);
