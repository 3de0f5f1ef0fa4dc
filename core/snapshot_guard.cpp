/*
 * Wraps a snapshot in an envelope that names the game it belongs to, and opens it again. Finishing
 * works in place: the payload already lies at offset 48, and the header and CRC are written around
 * it. Opening tests identity, length and CRC, then hands back a pointer into the caller's own
 * buffer, not a copy.
 */
#include "core/snapshot_guard.h"

#include <cstdio>
#include <cstring>

#include "base/bytes.h"
#include "base/crc32.h"
#include "base/host_services.h"

static const u8 kGuardMagic[8] = {'R', 'S', 'G', 'U', 'A', 'R', 'D', 0x01};

// A text of 31 characters passes and one of 32 fails, so the strlen copies below leave a zero at
// the end of the 32-byte field.
bool snes_snapshot_guard_identity_valid(const char *identity) {
  if (!identity || !identity[0]) return false;
  return memchr(identity, 0, 32) != nullptr;
}

bool snes_snapshot_guard_has_magic(const u8 *bytes, u64 len) {
  return bytes && len >= 8 && memcmp(bytes, kGuardMagic, 8) == 0;
}

u64 snes_snapshot_guard_finish(u8 *buf, u64 capacity, u64 payload_len, const char *identity) {
  if (!snes_snapshot_guard_identity_valid(identity)) return 0;
  // Without this test the sum below could wrap to a small total that passes the capacity check.
  if (payload_len > ~u64(0) - SNAPSHOT_GUARD_OVERHEAD) return 0;
  const u64 total = payload_len + SNAPSHOT_GUARD_OVERHEAD;
  if (!buf) return total;
  if (capacity < total) return 0;
  memcpy(buf, kGuardMagic, 8);
  for (int i = 0; i < 8; i++) buf[8 + i] = u8(payload_len >> (8 * i));
  memset(buf + 16, 0, 32);
  memcpy(buf + 16, identity, strlen(identity));
  // The CRC covers the header too, so it comes last. With a payload of 100 bytes it covers bytes 0
  // to 147, lies at 148 and makes the total 152.
  const u32 crc = crc32_compute(buf, SNAPSHOT_GUARD_HEADER_SIZE + payload_len);
  u8 *end = buf + SNAPSHOT_GUARD_HEADER_SIZE + payload_len;
  for (int i = 0; i < 4; i++) end[i] = u8(crc >> (8 * i));
  return total;
}

bool snes_snapshot_guard_open(const u8 *bytes, u64 len, const char *identity, const u8 **payload,
                              u64 *payload_len) {
  if (!bytes || !payload || !payload_len) return false;
  const bool has_magic = snes_snapshot_guard_has_magic(bytes, len);
  if (!identity) {
    if (has_magic) return false;
    *payload = bytes;
    *payload_len = len;
    return true;
  }
  if (!snes_snapshot_guard_identity_valid(identity) || !has_magic) return false;
  if (len < SNAPSHOT_GUARD_OVERHEAD) return false;
  u64 n = 0;
  for (int i = 0; i < 8; i++) n |= u64(bytes[8 + i]) << (8 * i);
  // The length read from the buffer is not yet proven, so the overhead is taken from len instead
  // of added to n, where the sum could wrap.
  if (n != len - SNAPSHOT_GUARD_OVERHEAD) return false;
  u8 expected[32] = {};
  memcpy(expected, identity, strlen(identity));
  if (memcmp(bytes + 16, expected, 32) != 0) return false;
  const u8 *end = bytes + SNAPSHOT_GUARD_HEADER_SIZE + n;
  const u32 stored = get_le32(end);
  if (crc32_compute(bytes, SNAPSHOT_GUARD_HEADER_SIZE + n) != stored) return false;
  *payload = bytes + SNAPSHOT_GUARD_HEADER_SIZE;
  *payload_len = n;
  return true;
}

// Tests in the same order as snes_snapshot_guard_open. Call it only after a refusal: the last
// message is reached by elimination, without computing the CRC.
void snes_snapshot_guard_refusal(const u8 *bytes, u64 len, const char *identity, char *out,
                                 size_t size) {
  if (!out || size == 0) return;
  const bool has_magic = snes_snapshot_guard_has_magic(bytes, len);
  if (!identity) {
    snprintf(out, size, "snapshot is wrapped for another program");
    return;
  }
  if (!has_magic) {
    snprintf(out, size,
             "snapshot has no identity envelope (expected \"%s\"): another program made it",
             identity);
    return;
  }
  if (len < SNAPSHOT_GUARD_OVERHEAD) {
    snprintf(out, size, "snapshot envelope is cut short");
    return;
  }
  char stored[33] = {};
  memcpy(stored, bytes + 16, 32);
  for (char &c : stored)
    if (c && (c < 0x20 || c > 0x7E)) c = '?';
  if (strcmp(stored, identity) != 0) {
    snprintf(out, size, "snapshot belongs to \"%s\", not to \"%s\" (another ROM or build)", stored,
             identity);
    return;
  }
  u64 n = 0;
  for (int i = 0; i < 8; i++) n |= u64(bytes[8 + i]) << (8 * i);
  if (n != len - SNAPSHOT_GUARD_OVERHEAD) {
    snprintf(
        out, size, "snapshot is cut short or has bytes added (%llu bytes, %llu expected)",
        (unsigned long long)len,
        (unsigned long long)(n + SNAPSHOT_GUARD_OVERHEAD < n ? 0 : n + SNAPSHOT_GUARD_OVERHEAD));
    return;
  }
  snprintf(out, size, "snapshot is damaged: its CRC-32 does not match its bytes");
}
