// What the machine needs of the desktop host: the audio lock, hashes and the
// breadcrumb log. The desktop host implements these; headless tools and tests
// link small stand-ins.
#pragma once

#include "core/types.h"

// The one recursive audio lock (nesting counted per thread) shared with the
// audio callback.
void RtlApuLock();
void RtlApuUnlock();

// SHA-256 (FIPS 180-4) of a buffer into 32 bytes; never fails.
void sha256_compute(const void *data, size_t len, u8 out[32]);
// Standard CRC-32 (reflected 0xEDB88320, complemented).
u32 crc32_compute(const void *data, u64 len);

// Appends a time-stamped line to the crash report's breadcrumb ring and echoes
// it to the error stream.
void host_report_breadcrumb(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Margin per side, in pixels, that the host chose for the frame about to be drawn.
extern i32 g_ws_extra;
