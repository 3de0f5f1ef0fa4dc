/*
 * Moves saved state between a caller's fields and memory or a file, or only measures or checks it.
 * The constructor picks the transfer function, and later calls compare that pointer to tell the
 * forms apart. The memory and dry-run forms advance position, while the file form leaves the place
 * to the FILE. A failure sticks, so a caller may test for it once after many transfers.
 */
#include "base/state_stream.h"

#include <cstring>

static void note_capture(StateStream *s, const void *buf, size_t len) {
  if (s->capture_out && s->capture_buf == buf && s->capture_len == len)
    *s->capture_out = s->position;
}

void memory_sli_func(StateStream *s, void *buf, size_t len) {
  if (s->failed) return;
  u64 end = s->position + len;
  // An unsigned sum that wraps comes out below position; without this test it could pass the
  // capacity check.
  if (end < s->position) {
    s->failed = 1;
    return;
  }
  if (s->base) {
    if (s->capacity < end) {
      s->failed = 1;
      return;
    }
    // memcpy must not be given a null pointer even for zero bytes, so an empty transfer skips it.
    if (len) {
      if (s->writing)
        memcpy(s->base + s->position, buf, len);
      else
        memcpy(buf, s->base + s->position, len);
    }
  } else if (!s->writing) {
    s->failed = 1;
    return;
  }
  // Comes before position moves, so the capture holds the start of the field; a measuring run
  // reaches it too.
  note_capture(s, buf, len);
  s->position = end;
}

bool memory_sli_peek(StateStream *s, u64 offset, void *dst, size_t len) {
  if (s->writing || s->failed || !s->base) return false;
  if (s->position > s->capacity) return false;
  u64 remain = s->capacity - s->position;
  // Subtracting avoids a wrapping offset + len: with 10 bytes left and offset 4, len may be at
  // most 6.
  if (offset > remain || len > remain - offset) return false;
  memcpy(dst, s->base + s->position + offset, len);
  return true;
}

void file_sli_func(StateStream *s, void *buf, size_t len) {
  if (s->failed || !s->file) return;
  size_t n = s->writing ? fwrite(buf, 1, len, s->file) : fread(buf, 1, len, s->file);
  if (n != len) s->failed = 1;
}

// The dry-run form moves no bytes but keeps the capture rule, so a dry run
// can find where a part lies.
void snapshot_check_func(StateStream *s, void *buf, size_t len) {
  if (s->failed) return;
  if (s->capacity < s->position || s->capacity - s->position < len) {
    s->failed = 1;
    return;
  }
  note_capture(s, buf, len);
  s->position += len;
}

StateStream state_stream_memory(u8 *base, u64 capacity, bool writing) {
  StateStream s{};
  s.transfer = memory_sli_func;
  s.peek = memory_sli_peek;
  s.base = base;
  s.capacity = capacity;
  s.writing = writing ? 1 : 0;
  return s;
}

StateStream state_stream_file(FILE *f, bool writing) {
  StateStream s{};
  s.transfer = file_sli_func;
  s.file = f;
  s.writing = writing ? 1 : 0;
  return s;
}

StateStream state_stream_check(const u8 *base, u64 capacity) {
  StateStream s{};
  // writing stays 0, so a dry run counts as a load; peek stays null.
  s.transfer = snapshot_check_func;
  s.base = const_cast<u8 *>(base);
  s.capacity = capacity;
  return s;
}

const u8 *state_stream_view(const StateStream *s, size_t len) {
  if (!s || s->transfer != memory_sli_func || s->writing || s->failed || !s->base) return nullptr;
  if (s->position > s->capacity || s->capacity - s->position < len) return nullptr;
  return s->base + s->position;
}

u8 *state_stream_reserve(StateStream *s, size_t len) {
  if (!s || s->transfer != memory_sli_func || !s->writing || s->failed || !s->base) return nullptr;
  if (s->position > s->capacity || s->capacity - s->position < len) return nullptr;
  u8 *at = s->base + s->position;
  s->position += len;
  return at;
}

void RtlStateStreamFail(StateStream *s) {
  if (!s) return;
  if (s->transfer == memory_sli_func || s->transfer == file_sli_func) s->failed = 1;
}

i64 RtlStateBytesRemaining(StateStream *s) {
  if (!s || s->writing || s->failed) return -1;
  if (s->transfer == memory_sli_func) {
    if (s->position > s->capacity) return -1;
    return (i64)(s->capacity - s->position);
  }
  if (s->transfer == file_sli_func && s->file) {
    long cur = ftell(s->file);
    // The size is found by seeking to the end, then the old place is restored so the next read
    // goes on there. At byte 100 of 260 the result is 160.
    if (cur < 0 || fseek(s->file, 0, SEEK_END) != 0) return -1;
    long end = ftell(s->file);
    if (fseek(s->file, cur, SEEK_SET) != 0 || end < cur) return -1;
    return (i64)(end - cur);
  }
  return -1;
}
