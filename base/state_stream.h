// The save/load stream every chip's saveload function moves its bytes through.
//
// One function per chip serves both directions: it calls the stream's transfer
// for each field in declared order. A memory stream without a buffer only
// measures; the dry-run stream checks that enough bytes remain without moving
// any; the file stream reads or writes a buffered file.
#pragma once

#include <bit>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "base/types.h"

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

// Large fixed blocks read or written in place, saving a copy through a
// staging buffer. state_stream_view: in a load from memory, the next len
// bytes where they lie (the stream does not move; a transfer still takes
// them). state_stream_reserve: in a save to memory, the place where the next
// len bytes go; the stream moves past them and the caller writes them there.
// Both give null in every other form (measuring, files, dry runs), after a
// failure and when fewer than len bytes remain: the caller then moves the
// bytes through a transfer.
const u8 *state_stream_view(const StateStream *s, size_t len);
u8 *state_stream_reserve(StateStream *s, size_t len);

void RtlStateStreamFail(StateStream *s);
i64 RtlStateBytesRemaining(StateStream *s);

inline bool state_stream_is_memory(const StateStream *s) {
  return s && (s->transfer == memory_sli_func || s->transfer == snapshot_check_func);
}

// A dry run (state_stream_check) measures a load without moving any bytes:
// nothing it "reads" may reach a record.
inline bool state_stream_is_dry_run(const StateStream *s) {
  return s->transfer == snapshot_check_func;
}

// True in a load whose bytes have all arrived so far (not failed, not a dry
// run): the moment to apply or clean up loaded values.
inline bool state_stream_loaded_values(const StateStream *s) {
  return !s->writing && !s->failed && !state_stream_is_dry_run(s);
}

// Moves one trivially copyable value (no pointers inside) through the stream.
template <typename T>
inline void state_sli(StateStream *s, T &value) {
  static_assert(std::is_trivially_copyable_v<T>);
  static_assert(!std::is_pointer_v<T>);
  s->transfer(s, &value, sizeof(T));
}

// A fixed block whose fields lie at fixed offsets, written once for both
// directions: layout(at) calls at(offset, field) for every field. With
// to_block the fields are copied into the block, otherwise out of it. Fields
// are copied as the machine holds them, which is the snapshot's byte order.
static_assert(std::endian::native == std::endian::little);
template <typename Layout>
inline void state_layout_copy(u8 *block, bool to_block, Layout &&layout) {
  layout([block, to_block](size_t offset, auto &field) {
    using T = std::remove_reference_t<decltype(field)>;
    static_assert(std::is_trivially_copyable_v<T>);
    static_assert(!std::is_pointer_v<T>);
    if (to_block)
      memcpy(block + offset, &field, sizeof(T));
    else
      memcpy(&field, block + offset, sizeof(T));
  });
}

// Moves a fixed block of N bytes (bytes no field covers are zero) through
// the stream in one transfer: a save fills it from the fields first, a load
// fills the fields from it afterwards, unless the load failed or is a dry
// run. True when the fields received loaded values.
template <size_t N, typename Layout>
inline bool state_block(StateStream *s, Layout &&layout) {
  u8 block[N] = {};
  if (s->writing) state_layout_copy(block, true, layout);
  s->transfer(s, block, N);
  if (!state_stream_loaded_values(s)) return false;
  state_layout_copy(block, false, layout);
  return true;
}
