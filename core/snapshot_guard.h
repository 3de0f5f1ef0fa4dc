// The identity envelope around a snapshot: ties a snapshot to one game build.
//
//   0   8  "RSGUARD" and the byte 0x01
//   8   8  u64 payload length n
//   16 32  identity text, 1-31 characters, zero-padded
//   48  n  the snapshot (header, body, tail)
//   48+n 4 u32 CRC-32 of bytes 0 .. 47+n
#pragma once

#include "base/types.h"

constexpr u64 SNAPSHOT_GUARD_HEADER_SIZE = 48;
constexpr u64 SNAPSHOT_GUARD_OVERHEAD = 52;

// Not null, not empty, and terminated within its first 32 bytes.
bool snes_snapshot_guard_identity_valid(const char *identity);
// Completes an envelope whose payload already lies at buf + 48: writes the
// header and the CRC. With a null buffer: the envelope size. 0 on failure.
u64 snes_snapshot_guard_finish(u8 *buf, u64 capacity, u64 payload_len, const char *identity);
// Opens an envelope. With an identity, only an intact envelope of that
// identity is accepted; without one, only a buffer without the envelope magic
// (which is then the payload itself).
bool snes_snapshot_guard_open(const u8 *bytes, u64 len, const char *identity, const u8 **payload,
                              u64 *payload_len);
// Whether a buffer starts with the envelope magic.
bool snes_snapshot_guard_has_magic(const u8 *bytes, u64 len);
// Why snes_snapshot_guard_open refused a buffer, in words for the player
// (whose snapshot it is, cut short, damaged), into a bounded buffer.
void snes_snapshot_guard_refusal(const u8 *bytes, u64 len, const char *identity, char *out,
                                 size_t size);
