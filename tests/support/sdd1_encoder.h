// A small S-DD1 encoder for the tests, written from the scheme's description:
// it walks the same context model and probability estimator as a decoder
// would, collects one Golomb codeword per run of each code order in the order
// the decoder reads them, and packs them behind the 4-bit header.
#pragma once

#include <vector>

#include "base/types.h"

namespace sdd1_test {

// Per state: code order, next state after a most-probable run, next state
// after a least-probable symbol.
struct Evolution {
  u8 order, next_mps, next_lps;
};
inline constexpr Evolution kEvolution[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

// Most-probable symbols before the least-probable one that a codeword of
// order n with value bits v (n bits after its leading 1) stands for: the n-bit
// reversal of the inverted bits.
inline u32 run_length_of(u32 n, u32 v) {
  const u32 inverted = ~v & ((1u << n) - 1);
  u32 rev = 0;
  for (u32 b = 0; b < n; b++)
    if (inverted & (1u << b)) rev |= 1u << (n - 1 - b);
  return rev;
}

class Encoder {
 public:
  // header: bitplane type (0x00, 0x40, 0x80, 0xC0) | context bits (0x00-0x30).
  std::vector<u8> encode(const std::vector<u8> &data, u8 header) {
    type_ = header & 0xC0;
    context_bits_ = header & 0x30;
    plane_ = type_ == 0x00 ? 1 : type_ == 0x40 ? 7 : type_ == 0x80 ? 3 : 0;
    for (const bool bit : bit_order(data)) model_bit(bit);
    for (Run &r : runs_)
      if (r.open) close_run(r, false);
    return pack(header);
  }

 private:
  struct Codeword {
    bool lps = false;
    u8 order = 0;
    u32 count = 0;
  };
  struct Run {
    bool open = false;
    size_t slot = 0;
    u32 mps_seen = 0;
  };

  // The bits in the order the decoder produces them; the dropped second byte
  // of an odd-length output is decoded too and is encoded here as zeros.
  std::vector<bool> bit_order(const std::vector<u8> &data) const {
    std::vector<bool> bits;
    if (type_ == 0xC0) {
      for (u8 byte : data)
        for (int b = 0; b < 8; b++) bits.push_back((byte >> b) & 1);
      return bits;
    }
    for (size_t i = 0; i < data.size(); i += 2) {
      const u8 first = data[i];
      const u8 second = i + 1 < data.size() ? data[i + 1] : 0;
      for (int b = 7; b >= 0; b--) {
        bits.push_back((first >> b) & 1);
        bits.push_back((second >> b) & 1);
      }
    }
    return bits;
  }

  void next_plane() {
    switch (type_) {
      case 0x00:
        plane_ ^= 1;
        break;
      case 0x40:
        plane_ ^= 1;
        if ((bit_number_ & 0x7F) == 0) plane_ = (plane_ + 2) & 7;
        break;
      case 0x80:
        plane_ ^= 1;
        if ((bit_number_ & 0x7F) == 0) plane_ ^= 2;
        break;
      default:
        plane_ = bit_number_ & 7;
        break;
    }
  }

  u8 context() const {
    const u16 p = prev_[plane_];
    u8 c = u8((plane_ & 1) << 4);
    switch (context_bits_) {
      case 0x00:
        return u8(c | ((p & 0x1C0) >> 5) | (p & 1));
      case 0x10:
        return u8(c | ((p & 0x180) >> 5) | (p & 1));
      case 0x20:
        return u8(c | ((p & 0x0C0) >> 5) | (p & 1));
      default:
        return u8(c | ((p & 0x180) >> 5) | (p & 3));
    }
  }

  void close_run(Run &r, bool lps) {
    Codeword &w = words_[r.slot];
    w.lps = lps;
    w.count = r.mps_seen;
    r.open = false;
  }

  void model_bit(bool bit) {
    next_plane();
    const u8 c = context();
    const u8 state = status_[c];
    const u8 n = kEvolution[state].order;
    const bool lps = bit != (mps_[c] != 0);
    Run &r = runs_[n];
    if (!r.open) {
      r.open = true;
      r.mps_seen = 0;
      r.slot = words_.size();
      words_.push_back(Codeword{false, n, 0});
    }
    bool ended = false;
    if (lps) {
      close_run(r, true);
      ended = true;
    } else if (++r.mps_seen == (1u << n)) {
      close_run(r, false);
      ended = true;
    }
    if (ended) {
      if (lps) {
        if (state < 2) mps_[c] ^= 1;
        status_[c] = kEvolution[state].next_lps;
      } else {
        status_[c] = kEvolution[state].next_mps;
      }
    }
    prev_[plane_] = u16(prev_[plane_] << 1 | (bit ? 1 : 0));
    bit_number_++;
  }

  std::vector<u8> pack(u8 header) const {
    std::vector<bool> bits;
    for (int b = 7; b >= 4; b--) bits.push_back((header >> b) & 1);
    for (const Codeword &w : words_) {
      if (!w.lps) {
        bits.push_back(false);
        continue;
      }
      bits.push_back(true);
      u32 v = 0;
      while (run_length_of(w.order, v) != w.count) v++;
      for (int b = w.order - 1; b >= 0; b--) bits.push_back((v >> b) & 1);
    }
    std::vector<u8> out((bits.size() + 7) / 8 + 4, 0);
    for (size_t i = 0; i < bits.size(); i++)
      if (bits[i]) out[i / 8] |= u8(0x80 >> (i % 8));
    return out;
  }

  u8 type_ = 0, context_bits_ = 0, plane_ = 0;
  u16 bit_number_ = 0;
  u8 status_[32] = {};
  u8 mps_[32] = {};
  u16 prev_[8] = {};
  Run runs_[8];
  std::vector<Codeword> words_;
};

inline std::vector<u8> encode(const std::vector<u8> &data, u8 header) {
  return Encoder().encode(data, header);
}

}  // namespace sdd1_test
