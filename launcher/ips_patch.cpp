#include "launcher/ips_patch.h"

#include <cstdlib>
#include <cstring>

#include "base/bytes.h"
#include "launcher/launcher_hash.h"

namespace {

// A growable output buffer that never exceeds its bound.
struct Out {
  u8 *data = nullptr;
  size_t len = 0;
  size_t cap = 0;
  u64 max = 0;

  bool reserve(u64 need) {
    if (need > max) return false;
    if (need <= cap) return true;
    u64 c = cap ? cap : 4096;
    while (c < need) c *= 2;
    if (c > max) c = max;
    u8 *p = (u8 *)realloc(data, size_t(c));
    if (!p) return false;
    data = p;
    cap = size_t(c);
    return true;
  }
};

bool read_varint(const u8 *patch, size_t end, size_t *pos, u64 *value) {
  u64 data = 0, shift = 1;
  for (int bytes = 0;; bytes++) {
    if (bytes >= 10 || *pos >= end) return false;
    u8 x = patch[(*pos)++];
    u64 part = u64(x & 0x7F);
    if (part && shift > UINT64_MAX / part) return false;
    if (data > UINT64_MAX - part * shift) return false;
    data += part * shift;
    if (x & 0x80) break;
    if (shift > UINT64_MAX / 128) return false;
    shift <<= 7;
    if (data > UINT64_MAX - shift) return false;
    data += shift;
  }
  *value = data;
  return true;
}

}  // namespace

int ips_detect_format(const u8 *data, size_t len) {
  if (!data || len < 4) return PATCH_UNKNOWN;
  if (len >= 5 && !memcmp(data, "PATCH", 5)) return PATCH_IPS;
  if (len >= 5 && !memcmp(data, "IPS32", 5)) return PATCH_IPS32;
  if (!memcmp(data, "BPS1", 4)) return PATCH_BPS;
  return PATCH_UNKNOWN;
}

int ips_apply_bounded(const u8 *src, size_t src_len, const u8 *patch, size_t patch_len, u8 **out,
                      size_t *out_len, u64 max_target) {
  if (!out || !out_len || (!src && src_len) || !patch || patch_len <= 4) return 0;
  int format = ips_detect_format(patch, patch_len);
  if (format != PATCH_IPS && format != PATCH_IPS32) return 0;
  size_t width = format == PATCH_IPS ? 3 : 4;
  const char *marker = format == PATCH_IPS ? "EOF" : "EEOF";
  if (patch_len < 5 + width) return 0;
  Out o;
  o.max = max_target < src_len ? src_len : max_target;
  if (!o.reserve(src_len ? src_len : 4096)) {
    free(o.data);
    return 0;
  }
  if (src_len) memcpy(o.data, src, src_len);
  o.len = src_len;
  size_t pos = 5;
  for (;;) {
    if (patch_len - pos < width) break;  // a missing end marker is accepted
    if (!memcmp(patch + pos, marker, width)) break;
    u64 offset = 0;
    for (size_t i = 0; i < width; i++) offset = offset << 8 | patch[pos + i];
    pos += width;
    if (patch_len - pos < 2) goto fail;
    size_t size = size_t(patch[pos]) << 8 | patch[pos + 1];
    pos += 2;
    size_t run = 0;
    u8 value = 0;
    if (size) {
      if (patch_len - pos < size) goto fail;
    } else {
      if (patch_len - pos < 3) goto fail;
      run = size_t(patch[pos]) << 8 | patch[pos + 1];
      value = patch[pos + 2];
    }
    u64 end = offset + (size ? size : run);
    if (!o.reserve(end)) goto fail;
    if (end > o.len) {
      memset(o.data + o.len, 0, size_t(end) - o.len);
      o.len = size_t(end);
    }
    if (size) {
      memcpy(o.data + offset, patch + pos, size);
      pos += size;
    } else {
      memset(o.data + offset, value, run);
      pos += 3;
    }
  }
  *out = o.data;
  *out_len = o.len;
  return 1;
fail:
  free(o.data);
  return 0;
}

int bps_apply_bounded(const u8 *src, size_t src_len, const u8 *patch, size_t patch_len, u8 **out,
                      size_t *out_len, u64 max_target) {
  if (!out || !out_len || (!src && src_len) || !patch || patch_len <= 18 ||
      memcmp(patch, "BPS1", 4) != 0)
    return 0;
  size_t footer = patch_len - 12;
  u32 src_crc = get_le32(patch + footer);
  u32 target_crc = get_le32(patch + footer + 4);
  u32 patch_crc = get_le32(patch + footer + 8);
  if (pravik_crc32_compute(patch, patch_len - 4) != patch_crc) return 0;
  if (pravik_crc32_compute(src, src_len) != src_crc) return 0;
  size_t pos = 4;
  u64 source_size, target_size, meta_size;
  if (!read_varint(patch, footer, &pos, &source_size) || source_size != src_len) return 0;
  if (!read_varint(patch, footer, &pos, &target_size) || target_size > max_target) return 0;
  if (!read_varint(patch, footer, &pos, &meta_size) || meta_size > footer - pos) return 0;
  pos += size_t(meta_size);
  u8 *target = (u8 *)malloc(target_size ? size_t(target_size) : 1);
  if (!target) return 0;
  u64 written = 0;
  i64 source_offset = 0, target_offset = 0;
  while (written < target_size) {
    u64 number;
    if (!read_varint(patch, footer, &pos, &number)) goto fail;
    u64 length = (number >> 2) + 1;
    int kind = int(number & 3);
    if (length > target_size - written) goto fail;
    if (kind == 0) {
      if (written + length > src_len) goto fail;
      memcpy(target + written, src + written, size_t(length));
    } else if (kind == 1) {
      if (length > footer - pos) goto fail;
      memcpy(target + written, patch + pos, size_t(length));
      pos += size_t(length);
    } else {
      u64 raw;
      if (!read_varint(patch, footer, &pos, &raw)) goto fail;
      u64 magnitude = raw >> 1;
      if (magnitude > u64(INT64_MAX)) goto fail;
      i64 delta = (raw & 1) ? -i64(magnitude) : i64(magnitude);
      i64 &offset = kind == 2 ? source_offset : target_offset;
      if ((delta > 0 && offset > INT64_MAX - delta) || (delta < 0 && offset < INT64_MIN - delta))
        goto fail;
      offset += delta;
      if (offset < 0) goto fail;
      if (kind == 2) {
        if (u64(offset) > src_len || length > src_len - u64(offset)) goto fail;
        memcpy(target + written, src + offset, size_t(length));
      } else {
        if (u64(offset) >= written) goto fail;
        // Byte by byte: the copy may overlap the bytes it writes.
        for (u64 i = 0; i < length; i++) target[written + i] = target[u64(offset) + i];
      }
      offset += i64(length);
    }
    written += length;
  }
  if (pos != footer || pravik_crc32_compute(target, target_size) != target_crc) goto fail;
  *out = target;
  *out_len = size_t(target_size);
  return 1;
fail:
  free(target);
  return 0;
}

int ips_apply(const u8 *src, size_t src_len, const u8 *patch, size_t patch_len, u8 **out,
              size_t *out_len) {
  return ips_apply_bounded(src, src_len, patch, patch_len, out, out_len, kPatchMaxTarget);
}

int bps_apply(const u8 *src, size_t src_len, const u8 *patch, size_t patch_len, u8 **out,
              size_t *out_len) {
  return bps_apply_bounded(src, src_len, patch, patch_len, out, out_len, kPatchMaxTarget);
}

int rom_patch_apply(const u8 *src, size_t src_len, const u8 *patch, size_t patch_len, u8 **out,
                    size_t *out_len) {
  if (patch && patch_len >= 4 && !memcmp(patch, "BPS1", 4))
    return bps_apply(src, src_len, patch, patch_len, out, out_len);
  return ips_apply(src, src_len, patch, patch_len, out, out_len);
}
