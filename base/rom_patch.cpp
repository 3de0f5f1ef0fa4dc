#include "base/rom_patch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/bytes.h"
#include "base/crc32.h"

namespace {

constexpr size_t kFirstCapacity = 32768;

u32 crc_of(const u8 *data, size_t size) {
  return size ? crc32_compute(data, size) : 0;
}

// A zero-filled work buffer that grows by doubling, never beyond the limit.
struct WorkBuffer {
  u8 *data = nullptr;
  size_t capacity = 0;
  size_t limit = 0;
  ~WorkBuffer() { free(data); }
  // False when `needed` is above the limit or the memory is not there.
  // The first call allocates even for 0 bytes: a result is never null.
  bool reserve(u64 needed) {
    if (needed > limit) return false;
    if (data && needed <= capacity) return true;
    size_t cap = kFirstCapacity;
    while (cap < needed && cap <= SIZE_MAX / 2) cap *= 2;
    if (cap < needed || cap > limit) cap = size_t(limit);
    u8 *grown = (u8 *)realloc(data, cap ? cap : 1);
    if (!grown) return false;
    memset(grown + capacity, 0, cap - capacity);
    data = grown;
    capacity = cap;
    return true;
  }
  PatchStatus finish(size_t size, PatchOutput *out) {
    out->data = data;
    out->size = size;
    data = nullptr;
    return PatchStatus::kOk;
  }
};

u64 big_endian(const u8 *p, size_t width) {
  u64 v = 0;
  for (size_t i = 0; i < width; i++) v = v << 8 | p[i];
  return v;
}

// One IPS record at `pos` (past a non-marker offset): writes it into the
// work buffer and moves `pos` and `size` past it.
PatchStatus ips_record(const u8 *patch, size_t patch_size, size_t width, IpsRules rules,
                       size_t &pos, WorkBuffer &work, size_t &size) {
  if (patch_size - pos < width + 2) return PatchStatus::kInvalid;
  const u64 offset = big_endian(patch + pos, width);
  const size_t length = size_t(big_endian(patch + pos + width, 2));
  pos += width + 2;
  size_t count = length;
  u8 fill = 0;
  if (length == 0) {
    if (patch_size - pos < 3) return PatchStatus::kInvalid;
    count = size_t(big_endian(patch + pos, 2));
    fill = patch[pos + 2];
    pos += 3;
    if (count == 0 && rules.strict) return PatchStatus::kInvalid;
  } else if (patch_size - pos < length) {
    return PatchStatus::kInvalid;
  }
  const u64 end = offset + count;
  if (end > work.limit) return PatchStatus::kTooLarge;
  if (!work.reserve(end)) return PatchStatus::kNoMemory;
  if (length) {
    memcpy(work.data + offset, patch + pos, length);
    pos += length;
  } else {
    memset(work.data + offset, fill, count);
  }
  if (end > size) size = size_t(end);
  return PatchStatus::kOk;
}

// The format's variable-length number, inside [pos, end). Nine bytes at
// most: that holds every 63-bit value and cannot overflow.
bool read_number(const u8 *data, size_t &pos, size_t end, u64 &out) {
  u64 value = 0, weight = 1;
  for (int i = 0; i < 9; i++) {
    if (pos >= end) return false;
    u8 x = data[pos++];
    value += u64(x & 0x7F) * weight;
    if (x & 0x80) {
      out = value;
      return true;
    }
    weight <<= 7;
    value += weight;
  }
  return false;
}

// Moves a copy cursor by a signed number (bit 0 the sign); false below 0.
// The cursor stays at most a source or target size plus 2^63, so no overflow.
bool move_cursor(u64 &cursor, u64 n) {
  const u64 distance = n >> 1;
  if (!(n & 1)) {
    cursor += distance;
    return true;
  }
  if (distance > cursor) return false;
  cursor -= distance;
  return true;
}

struct BpsRun {
  const u8 *source;
  size_t source_size;
  const u8 *patch;
  size_t pos, end;  // the action area of the patch
  u8 *target;
  u64 target_size;
};

// Runs the actions until the action area is used up; true when every one
// stayed inside the source, the patch and the target written so far.
bool bps_actions(BpsRun &r) {
  u64 at = 0, source_cursor = 0, target_cursor = 0;
  while (r.pos < r.end) {
    u64 d;
    if (!read_number(r.patch, r.pos, r.end, d)) return false;
    const u64 length = (d >> 2) + 1;
    if (length > r.target_size - at) return false;
    u8 *dst = r.target + at;
    switch (d & 3) {
      case 0:  // source read
        if (at + length > r.source_size) return false;
        memcpy(dst, r.source + at, size_t(length));
        break;
      case 1:  // target read
        if (length > r.end - r.pos) return false;
        memcpy(dst, r.patch + r.pos, size_t(length));
        r.pos += size_t(length);
        break;
      case 2: {  // source copy
        u64 n;
        if (!read_number(r.patch, r.pos, r.end, n) || !move_cursor(source_cursor, n) ||
            source_cursor > r.source_size || length > r.source_size - source_cursor)
          return false;
        memcpy(dst, r.source + source_cursor, size_t(length));
        source_cursor += length;
        break;
      }
      default: {  // target copy, byte by byte: an overlap repeats a pattern
        u64 n;
        if (!read_number(r.patch, r.pos, r.end, n) || !move_cursor(target_cursor, n) ||
            target_cursor >= at)
          return false;
        for (u64 i = 0; i < length; i++) dst[i] = r.target[target_cursor + i];
        target_cursor += length;
        break;
      }
    }
    at += length;
  }
  return at == r.target_size;
}

}  // namespace

PatchStatus patch_apply_ips(const u8 *source, size_t source_size, const u8 *patch,
                            size_t patch_size, size_t limit, IpsRules rules, PatchOutput *out) {
  *out = PatchOutput{};
  if ((!source && source_size) || !patch || patch_size < 5) return PatchStatus::kInvalid;
  size_t width;
  if (memcmp(patch, "PATCH", 5) == 0)
    width = 3;
  else if (memcmp(patch, "IPS32", 5) == 0)
    width = 4;
  else
    return PatchStatus::kInvalid;
  const char *marker = width == 3 ? "EOF" : "EEOF";
  if (patch_size < 5 + width) return PatchStatus::kInvalid;
  if (source_size > limit) return PatchStatus::kTooLarge;
  WorkBuffer work;
  work.limit = limit;
  if (!work.reserve(source_size)) return PatchStatus::kNoMemory;
  if (source_size) memcpy(work.data, source, source_size);
  size_t size = source_size;
  size_t pos = 5;
  for (;;) {
    const size_t left = patch_size - pos;
    if (left < width) return rules.strict ? PatchStatus::kInvalid : work.finish(size, out);
    if (memcmp(patch + pos, marker, width) == 0) {
      if (rules.strict) {
        if (left - width == width) {
          const u64 cut = big_endian(patch + pos + width, width);
          if (cut < size) size = size_t(cut);
        } else if (left != width) {
          return PatchStatus::kInvalid;
        }
      }
      return work.finish(size, out);
    }
    const PatchStatus st = ips_record(patch, patch_size, width, rules, pos, work, size);
    if (st != PatchStatus::kOk) return st;
  }
}

PatchStatus patch_apply_bps(const u8 *source, size_t source_size, const u8 *patch,
                            size_t patch_size, size_t limit, PatchOutput *out,
                            size_t *declared_size) {
  *out = PatchOutput{};
  // The magic, three one-byte numbers and the footer at the least.
  if ((!source && source_size) || !patch || patch_size < 4 + 3 + 12 ||
      memcmp(patch, "BPS1", 4) != 0)
    return PatchStatus::kInvalid;
  const u8 *footer = patch + patch_size - 12;
  if (get_le32(footer + 8) != crc_of(patch, patch_size - 4)) return PatchStatus::kInvalid;
  BpsRun r{source, source_size, patch, 4, patch_size - 12, nullptr, 0};
  u64 want_source, metadata;
  if (!read_number(patch, r.pos, r.end, want_source) ||
      !read_number(patch, r.pos, r.end, r.target_size) ||
      !read_number(patch, r.pos, r.end, metadata) || metadata > r.end - r.pos)
    return PatchStatus::kInvalid;
  r.pos += size_t(metadata);
  if (want_source != source_size || crc_of(source, source_size) != get_le32(footer))
    return PatchStatus::kWrongSource;
  if (r.target_size > limit) return PatchStatus::kTooLarge;
  if (declared_size) *declared_size = size_t(r.target_size);
  WorkBuffer work;
  work.limit = limit;
  if (!work.reserve(r.target_size)) return PatchStatus::kNoMemory;
  r.target = work.data;
  if (!bps_actions(r)) return PatchStatus::kInvalid;
  if (crc_of(r.target, size_t(r.target_size)) != get_le32(footer + 4))
    return PatchStatus::kBadResult;
  return work.finish(size_t(r.target_size), out);
}
