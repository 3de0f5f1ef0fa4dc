// Copy of the rendered picture into the renderer's target, and the
// diagnostic bitmap dumps of presented frames.
#pragma once

#include "base/types.h"

void RtlWidescreenPresent(u32 *dst, u32 dst_pitch, const u32 *src, u32 width, i32 height);
// The 54-byte header of a 32-bit top-down bitmap of width x height pixels.
void widescreen_bmp_header(u8 out[54], u32 width, i32 height);
