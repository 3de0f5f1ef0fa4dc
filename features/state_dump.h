// Named state dump sets for input scripts: the picture, the memories, the
// register summary, the picture unit's register writes of the frame, the DMA,
// Super FX and audio-port logs and an information record, as files
// "<dir>/<name><suffix>" (13 suffixes).
#pragma once

#include "base/types.h"

// 0 when the picture and the five memory files were all written completely,
// -1 otherwise (the other files are still attempted; a picture whose 256
// columns from first_column do not fit the pitch is not written). dir null or
// empty: the current directory. first_column: where the 256 native columns
// start in a widened picture. A name that would leave the folder writes
// nothing.
int snes_state_dump(const char *dir, const char *name, const u32 *pixels, i64 pitch,
                    i32 first_column, i32 height, u32 frame);
// A name that keeps the set inside its folder: no "/" (a suffix always
// follows it, so ".." is a name too).
bool state_dump_name_valid(const char *name);
