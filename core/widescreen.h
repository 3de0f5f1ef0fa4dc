// Copy of the rendered picture into the renderer's target, and the
// diagnostic bitmap dumps of presented frames.
#pragma once

#include "base/types.h"

void RtlWidescreenPresent(u32 *dst, u32 dst_pitch, const u32 *src, u32 width, i32 height);
