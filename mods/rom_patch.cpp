#include "mods/rom_patch.h"

#include <cstdlib>
#include <cstring>

#include "base/bytes.h"
#include "base/crc32.h"

namespace {

constexpr size_t kFirstCapacity = 32768;

size_t capacity_for(size_t needed, size_t limit) {
  size_t cap = kFirstCapacity;
  while (cap < needed && cap < limit) cap *= 2;
  return cap < limit ? cap : limit;
}

// A zero-filled work buffer that grows by doubling, never beyond the limit.
struct WorkBuffer {
  u8 *data = nullptr;
  size_t capacity = 0;
  size_t limit = 0;
  ~WorkBuffer() { free(data); }
  bool reserve(size_t needed) {
    if (needed <= capacity) return true;
    size_t cap = capacity_for(needed, limit);
    u8 *grown = (u8 *)realloc(data, cap ? cap : 1);
    if (!grown) return false;
    memset(grown + capacity, 0, cap - capacity);
    data = grown;
    capacity = cap;
    return true;
  }
  u8 *release() {
    u8 *d = data;
    data = nullptr;
    return d;
  }
};

int apply_ips(const u8 *source, size_t source_size, const u8 *patch, size_t patch_size,
              size_t limit, u8 **result, size_t *result_size) {
  if (source_size > limit) return SNES_ROM_PATCH_TOO_LARGE;
  WorkBuffer work;
  work.limit = limit;
  if (!work.reserve(source_size > 0 ? source_size : 1)) return SNES_ROM_PATCH_NO_MEMORY;
  if (source_size) memcpy(work.data, source, source_size);
  size_t size = source_size;
  size_t pos = 5;
  while (patch_size - pos >= 3) {
    const u8 *p = patch + pos;
    if (p[0] == 'E' && p[1] == 'O' && p[2] == 'F') {
      size_t rest = patch_size - pos - 3;
      if (rest == 3) {
        size_t cut = size_t(p[3]) << 16 | size_t(p[4]) << 8 | p[5];
        if (cut < size) size = cut;
      } else if (rest != 0) {
        return SNES_ROM_PATCH_INVALID;
      }
      *result = work.release();
      *result_size = size;
      return SNES_ROM_PATCH_OK;
    }
    if (patch_size - pos < 5) return SNES_ROM_PATCH_INVALID;
    size_t offset = size_t(p[0]) << 16 | size_t(p[1]) << 8 | p[2];
    size_t length = size_t(p[3]) << 8 | p[4];
    pos += 5;
    if (length > 0) {
      if (patch_size - pos < length) return SNES_ROM_PATCH_INVALID;
      if (offset + length > limit) return SNES_ROM_PATCH_TOO_LARGE;
      if (!work.reserve(offset + length)) return SNES_ROM_PATCH_NO_MEMORY;
      memcpy(work.data + offset, patch + pos, length);
      pos += length;
      if (offset + length > size) size = offset + length;
    } else {
      if (patch_size - pos < 3) return SNES_ROM_PATCH_INVALID;
      size_t run = size_t(patch[pos]) << 8 | patch[pos + 1];
      u8 fill = patch[pos + 2];
      pos += 3;
      if (run == 0) return SNES_ROM_PATCH_INVALID;
      if (offset + run > limit) return SNES_ROM_PATCH_TOO_LARGE;
      if (!work.reserve(offset + run)) return SNES_ROM_PATCH_NO_MEMORY;
      memset(work.data + offset, fill, run);
      if (offset + run > size) size = offset + run;
    }
  }
  return SNES_ROM_PATCH_INVALID;
}

// The format's variable-length number: at most 9 bytes, inside [*pos, end).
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

int apply_bps(const u8 *source, size_t source_size, const u8 *patch, size_t patch_size,
              size_t limit, u8 **result, size_t *result_size) {
  if (patch_size <= 16) return SNES_ROM_PATCH_INVALID;
  const u8 *footer = patch + patch_size - 12;
  const u32 source_crc = get_le32(footer), target_crc = get_le32(footer + 4);
  if (get_le32(footer + 8) != crc32_compute(patch, patch_size - 4)) return SNES_ROM_PATCH_INVALID;
  const size_t end = patch_size - 12;
  size_t pos = 4;
  u64 want_source, target_size, metadata;
  if (!read_number(patch, pos, end, want_source) || !read_number(patch, pos, end, target_size) ||
      !read_number(patch, pos, end, metadata) || metadata > end - pos)
    return SNES_ROM_PATCH_INVALID;
  pos += size_t(metadata);
  if (want_source != source_size || crc32_compute(source, source_size) != source_crc)
    return SNES_ROM_PATCH_WRONG_SOURCE;
  if (target_size > limit) return SNES_ROM_PATCH_TOO_LARGE;
  WorkBuffer out;
  out.limit = limit;
  if (!out.reserve(target_size > 0 ? size_t(target_size) : 1)) return SNES_ROM_PATCH_NO_MEMORY;
  u64 at = 0, source_cursor = 0, target_cursor = 0;
  // Moves a cursor by a signed offset (bit 0: sign); false below 0.
  auto move = [](u64 &cursor, u64 n) {
    u64 distance = n >> 1;
    if (n & 1) {
      if (distance > cursor) return false;
      cursor -= distance;
    } else {
      cursor += distance;
    }
    return true;
  };
  while (pos < end) {
    u64 d;
    if (!read_number(patch, pos, end, d)) return SNES_ROM_PATCH_INVALID;
    const u64 length = (d >> 2) + 1;
    if (length > target_size - at) return SNES_ROM_PATCH_INVALID;
    u8 *dst = out.data + at;
    switch (d & 3) {
      case 0:  // source read
        if (at + length > source_size) return SNES_ROM_PATCH_INVALID;
        memcpy(dst, source + at, size_t(length));
        break;
      case 1:  // target read
        if (length > end - pos) return SNES_ROM_PATCH_INVALID;
        memcpy(dst, patch + pos, size_t(length));
        pos += size_t(length);
        break;
      case 2: {  // source copy
        u64 n;
        if (!read_number(patch, pos, end, n) || !move(source_cursor, n) ||
            source_cursor > source_size || length > source_size - source_cursor)
          return SNES_ROM_PATCH_INVALID;
        memcpy(dst, source + source_cursor, size_t(length));
        source_cursor += length;
        break;
      }
      case 3: {  // target copy, byte by byte: an overlap repeats a pattern
        u64 n;
        if (!read_number(patch, pos, end, n) || !move(target_cursor, n) || target_cursor >= at)
          return SNES_ROM_PATCH_INVALID;
        for (u64 i = 0; i < length; i++) out.data[at + i] = out.data[target_cursor + i];
        target_cursor += length;
        break;
      }
    }
    at += length;
  }
  if (at != target_size) return SNES_ROM_PATCH_INVALID;
  if (crc32_compute(out.data, target_size) != target_crc) return SNES_ROM_PATCH_BAD_RESULT;
  *result = out.release();
  *result_size = size_t(target_size);
  return SNES_ROM_PATCH_OK;
}

}  // namespace

int snes_rom_patch_detect(const u8 *data, size_t size) {
  if (!data) return 0;
  if (size >= 8 && memcmp(data, "PATCH", 5) == 0) return 1;
  if (size >= 16 && memcmp(data, "BPS1", 4) == 0) return 2;
  return 0;
}

const char *snes_rom_patch_status_text(int status) {
  switch (status) {
    case SNES_ROM_PATCH_OK:
      return "ok";
    case SNES_ROM_PATCH_INVALID:
      return "patch is not a valid IPS or BPS file";
    case SNES_ROM_PATCH_WRONG_SOURCE:
      return "patch was made for a different source ROM";
    case SNES_ROM_PATCH_BAD_RESULT:
      return "patched result failed its own checksum";
    case SNES_ROM_PATCH_TOO_LARGE:
      return "patched result exceeds the size limit";
    case SNES_ROM_PATCH_NO_MEMORY:
      return "out of memory";
    default:
      return "unknown patch error";
  }
}

int snes_rom_patch_apply(const u8 *source, size_t source_size, const u8 *patch, size_t patch_size,
                         size_t limit, u8 **result, size_t *result_size) {
  if (result) *result = nullptr;
  if (!result_size) return SNES_ROM_PATCH_INVALID;
  *result_size = 0;
  if (!source || !patch || !result || limit == 0 || patch_size < 8) return SNES_ROM_PATCH_INVALID;
  if (memcmp(patch, "PATCH", 5) == 0)
    return apply_ips(source, source_size, patch, patch_size, limit, result, result_size);
  if (patch_size >= 16 && memcmp(patch, "BPS1", 4) == 0)
    return apply_bps(source, source_size, patch, patch_size, limit, result, result_size);
  return SNES_ROM_PATCH_INVALID;
}
