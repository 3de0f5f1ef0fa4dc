// Frame dumps for unattended runs: work RAM per frame (through the frame
// run's callback), the presented picture as a BMP and the picture unit's
// video memory and registers. A file that cannot be written is skipped; the
// first such failure is reported once on the error stream.
#pragma once

#include <string>

#include "base/types.h"

#include "core/common_rtl.h"  // g_framedump_callback

// Creates the folder when it is missing and checks that files can be written
// in it; false with the reason otherwise, and for a name longer than 511
// characters.
bool FrameDump_PrepareDir(const char *dir, std::string *why);
// Starts the dumps: work RAM every frame, and the presented picture when
// KORVANE_FRAMEDUMP_PIXELS is exactly "1". A folder name longer than 511
// characters starts none.
void FrameDump_Init(const char *dir);
void framedump_callback(u32 frame, const u8 *wram);
struct Ppu;

void FrameDump_Present(u32 frame, const u32 *pixels, i64 pitch, i32 width, i32 height);
// Video RAM, colour RAM and the register JSON line, with picture dumps on and
// KORVANE_FRAMEDUMP_VIDEO exactly "1" (read on every call).
void FrameDump_Ppu(u32 frame, const Ppu *ppu);
