// Trace writer: moves diagnostic rows (CSV lines) from the emulation thread to
// disk without ever blocking it. The producer copies each row into a bounded
// 4 MiB ring; a writer thread ("snes-trace-writer") drains the ring into CSV
// segment files "<base>-001.csv", "<base>-002.csv", ... that rotate at a size
// limit, keeps only the newest few segments and flushes at most once a
// second. A full ring drops the row and latches an error; the first error
// wins. One producer thread only.
#pragma once

#include "base/types.h"

struct SnesTraceWriter;

constexpr u32 SNES_TRACE_RING_BYTES = 4u * 1024 * 1024;
constexpr u32 SNES_TRACE_ROW_MAX = 8192;

// Null for a null path or header, a zero limit or count, a path of 2,048
// characters or more, or when memory or the thread cannot be had.
SnesTraceWriter *SnesTraceWriterOpen(const char *base_path, const char *header,
                                     u64 segment_limit_bytes, u32 segments_kept);
// 1 when queued; 0 when refused (no writer, an error latched, stop requested,
// a bad row, or no room: the row is dropped). Never waits.
int SnesTraceWriterWrite(SnesTraceWriter *w, const void *row, u32 length);
// Text of the latched error, or null.
const char *SnesTraceWriterError(const SnesTraceWriter *w);
// Stops the thread once everything queued is written, frees the writer and
// returns the latched error's text, or null.
const char *SnesTraceWriterClose(SnesTraceWriter *w);
