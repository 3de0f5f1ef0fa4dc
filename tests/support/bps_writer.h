// BPS patches written by hand for the patch tests: the format's numbers and
// a patch around raw actions, so that a test can craft any action stream.
#pragma once

#include <vector>

#include "base/bytes.h"
#include "base/crc32.h"
#include "base/types.h"

// Seven bits a byte, low first, the last byte flagged by its top bit; every
// byte after the first counts from one more than the bytes before it can
// hold, so each number has exactly one encoding.
inline void append_bps_number(std::vector<u8> *out, u64 value) {
  for (;;) {
    const u8 low = value & 0x7F;
    value >>= 7;
    if (value == 0) {
      out->push_back(0x80 | low);
      return;
    }
    out->push_back(low);
    value--;
  }
}

// A patch without metadata that runs `actions` (already encoded) to a target
// of `target_size` bytes; the footer holds the checksums of `source` and
// `target` and of the patch itself.
inline std::vector<u8> bps_patch(const std::vector<u8> &source, const std::vector<u8> &target,
                                 const std::vector<u8> &actions, u64 target_size) {
  std::vector<u8> p = {'B', 'P', 'S', '1'};
  append_bps_number(&p, source.size());
  append_bps_number(&p, target_size);
  append_bps_number(&p, 0);
  p.insert(p.end(), actions.begin(), actions.end());
  append_le32(&p, crc32_compute(source.data(), source.size()));
  append_le32(&p, crc32_compute(target.data(), target.size()));
  append_le32(&p, crc32_compute(p.data(), p.size()));
  return p;
}
