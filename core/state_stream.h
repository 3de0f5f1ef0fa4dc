// The save/load stream every chip's saveload function moves its bytes through.
//
// One function per chip serves both directions: it calls the stream's transfer
// for each field in declared order. A memory stream without a buffer only
// measures; the dry-run stream checks that enough bytes remain without moving
// any; the file stream reads or writes a buffered file.
#pragma once

#include <cstdio>
#include <type_traits>

#include "core/types.h"

struct StateStream;
using StateTransferFn = void (*)(StateStream *s, void *buf, size_t len);
using StatePeekFn = bool (*)(StateStream *s, u64 offset, void *dst, size_t len);

struct StateStream {
  StateTransferFn transfer;
  StatePeekFn peek;
  u8 *base;      // memory form: buffer, or null to measure only
  u64 capacity;  // memory form: bytes available at base
  u64 position;  // memory form: offset of the next transfer
  u8 writing;    // 1 save (buffer -> stream), 0 load (stream -> buffer)
  u8 failed;     // set on the first error; later transfers are ignored
  // When capture_out is set, a transfer of exactly (capture_buf, capture_len)
  // stores its position in *capture_out.
  const void *capture_buf;
  size_t capture_len;
  u64 *capture_out;
  FILE *file;  // file form only
};

void memory_sli_func(StateStream *s, void *buf, size_t len);
bool memory_sli_peek(StateStream *s, u64 offset, void *dst, size_t len);
void file_sli_func(StateStream *s, void *buf, size_t len);
void snapshot_check_func(StateStream *s, void *buf, size_t len);

// Stream constructors. A null base with writing = 1 measures.
StateStream state_stream_memory(u8 *base, u64 capacity, bool writing);
StateStream state_stream_file(FILE *f, bool writing);
StateStream state_stream_check(const u8 *base, u64 capacity);

void RtlStateStreamFail(StateStream *s);
i64 RtlStateBytesRemaining(StateStream *s);

inline bool state_stream_is_memory(const StateStream *s) {
  return s && (s->transfer == memory_sli_func || s->transfer == snapshot_check_func);
}

// Moves one trivially copyable value (no pointers inside) through the stream.
template <typename T>
inline void state_sli(StateStream *s, T &value) {
  static_assert(std::is_trivially_copyable_v<T>);
  static_assert(!std::is_pointer_v<T>);
  s->transfer(s, &value, sizeof(T));
}
