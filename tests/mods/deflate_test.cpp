// The package DEFLATE decoder against zlib's raw streams at every level and
// with fixed codes, and against crafted streams for its own rules.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>

#include "mods/mod_archive.h"

using namespace Korvane;

namespace {

std::vector<u8> zlib_raw(const std::vector<u8> &input, int level, int strategy) {
  z_stream z = {};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  std::vector<u8> out(deflateBound(&z, uLong(input.size())) + 16);
  z.next_in = const_cast<Bytef *>(input.data());
  z.avail_in = uInt(input.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Writes bits least significant first, as DEFLATE packs them; Huffman codes
// go most significant bit first.
struct BitWriter {
  std::vector<u8> bytes;
  int used = 8;
  void bit(u32 b) {
    if (used == 8) {
      bytes.push_back(0);
      used = 0;
    }
    bytes.back() |= u8((b & 1) << used++);
  }
  void bits(u32 value, int n) {
    for (int i = 0; i < n; i++) bit(value >> i);
  }
  void code(u32 value, int length) {
    for (int i = length - 1; i >= 0; i--) bit(value >> i);
  }
};

bool inflate_to(const std::vector<u8> &stream, size_t expected, std::vector<u8> &out) {
  return inflate_deflate(stream.data(), stream.size(), expected, out);
}

std::vector<u8> sample(size_t n) {
  std::vector<u8> v(n);
  u32 x = 7;
  for (size_t i = 0; i < n; i++) {
    x = x * 1664525u + 1013904223u;
    // Runs and repeats for the matcher, noise for the literals.
    v[i] = i % 1000 < 300 ? u8('a' + (i % 7)) : i % 1000 < 600 ? u8(x >> 24) : v[i - 300];
  }
  return v;
}

}  // namespace

TEST(ModDeflate, ZlibStreamsAtEveryLevelRoundTrip) {
  for (size_t size : {size_t(0), size_t(1), size_t(70000), size_t(100000)}) {
    const std::vector<u8> input = sample(size);
    for (int level = 0; level <= 9; level++) {
      for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE}) {
        const std::vector<u8> stream = zlib_raw(input, level, strategy);
        std::vector<u8> out;
        ASSERT_TRUE(inflate_to(stream, input.size(), out))
            << "size " << size << " level " << level << " strategy " << strategy;
        EXPECT_TRUE(out == input) << "size " << size << " level " << level;
        // One byte more or less than the stream holds fails.
        if (size > 0) EXPECT_FALSE(inflate_to(stream, input.size() - 1, out));
        EXPECT_FALSE(inflate_to(stream, input.size() + 1, out));
      }
    }
  }
}

TEST(ModDeflate, CraftedStreams) {
  std::vector<u8> out;
  // Final fixed block with only the end symbol (256: 7-bit code 0).
  BitWriter empty;
  empty.bits(1, 1);
  empty.bits(1, 2);
  empty.code(0, 7);
  EXPECT_TRUE(inflate_to(empty.bytes, 0, out));
  EXPECT_TRUE(out.empty());
  // Bytes after the final block are ignored.
  std::vector<u8> trailing = empty.bytes;
  trailing.push_back(0xFF);
  EXPECT_TRUE(inflate_to(trailing, 0, out));

  // Stored: NLEN must invert LEN.
  std::vector<u8> stored = {0x01, 3, 0, 0xFC, 0xFF, 'a', 'b', 'c'};
  ASSERT_TRUE(inflate_to(stored, 3, out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "abc");
  stored[3] = 0xFD;
  EXPECT_FALSE(inflate_to(stored, 3, out));
  EXPECT_FALSE(inflate_to({0x07}, 0, out));  // block type 3

  // Fixed codes: literal 'x' (0x30 + 0x78, 8 bits), then length 258 (symbol
  // 285: 8-bit code 0xC5) at distance 1 (5-bit code 0).
  auto literal = [](BitWriter &w, u32 c) { w.code(0x30 + c, 8); };
  BitWriter run;
  run.bits(1, 1);
  run.bits(1, 2);
  literal(run, 'x');
  run.code(0xC5, 8);
  run.code(0, 5);
  run.code(0, 7);
  ASSERT_TRUE(inflate_to(run.bytes, 259, out));
  EXPECT_EQ(out, std::vector<u8>(259, 'x'));
  // A distance that reaches before the start of the output.
  BitWriter far;
  far.bits(1, 1);
  far.bits(1, 2);
  literal(far, 'x');
  far.code(257 - 256, 7);  // length 3
  far.code(1, 5);          // distance 2
  far.code(0, 7);
  EXPECT_FALSE(inflate_to(far.bytes, 4, out));
}

// Dynamic blocks written by hand: the code-length code gives every used
// symbol 5 bits (codes in symbol order), so codes are easy to write.
namespace {

struct Dynamic {
  BitWriter w;
  // Code lengths of the 19 code-length symbols used by the block: 16, 17, 18
  // and 0..15 as needed, each 5 bits here.
  std::vector<int> cl_used;
  int cl_code(int sym) const {
    int code = 0;
    for (int s : cl_used) {
      if (s == sym) return code;
      code++;
    }
    return -1;
  }
  void header(u32 hlit, u32 hdist, std::vector<int> used) {
    cl_used = used;
    std::sort(cl_used.begin(), cl_used.end());
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(hlit, 5);
    w.bits(hdist, 5);
    w.bits(15, 4);  // all 19 code-length lengths follow
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int i = 0; i < 19; i++) w.bits(std::count(used.begin(), used.end(), order[i]) ? 5 : 0, 3);
  }
  void length_symbol(int sym) { w.code(u32(cl_code(sym)), 5); }
};

}  // namespace

TEST(ModDeflate, DynamicBlockRules) {
  std::vector<u8> out;
  // A first code-length symbol 16 has no previous length to repeat.
  Dynamic d;
  d.header(0, 0, {16, 1});
  d.length_symbol(16);
  d.w.bits(0, 2);
  EXPECT_FALSE(inflate_to(d.w.bytes, 1, out));

  // Literal/length codes: symbol 'A' and 256, one bit each; no distance codes
  // at all (every distance length zero). 288 literal/length lengths (HLIT 31),
  // more than zlib accepts.
  auto literals_only = [] {
    Dynamic b;
    b.header(31, 0, {0, 1, 17, 18});
    b.length_symbol(18);  // 65 zeros: 11 + 54
    b.w.bits(54, 7);
    b.length_symbol(1);   // 'A'
    b.length_symbol(18);  // 190 zeros up to 256: 11 + 127, then 52
    b.w.bits(127, 7);
    b.length_symbol(18);
    b.w.bits(41, 7);
    b.length_symbol(1);   // 256
    b.length_symbol(18);  // 31 zeros for 257..287
    b.w.bits(20, 7);
    b.length_symbol(0);  // the one distance length
    // 'A' is code 0, 256 is code 1 (one bit each).
    b.w.code(0, 1);
    b.w.code(0, 1);
    b.w.code(1, 1);
    return b.w.bytes;
  };
  ASSERT_TRUE(inflate_to(literals_only(), 2, out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "AA");

  // A set with one code of length 1 builds; three of length 1 do not.
  DeflateHuffman t;
  std::vector<u8> one(10, 0);
  one[3] = 1;
  EXPECT_TRUE(build_huffman(one, t));
  std::vector<u8> three = {1, 1, 1};
  EXPECT_FALSE(build_huffman(three, t));
  EXPECT_FALSE(build_huffman(std::vector<u8>(5, 0), t));
  EXPECT_FALSE(build_huffman({}, t));
  EXPECT_FALSE(build_huffman({16}, t));
  // The incomplete set fails only when its unused code is met.
  const u8 unused = 0x01;  // bit 1: the code that has no symbol
  DeflateBits bits = {&unused, &unused + 1, 0, 0};
  u16 sym;
  EXPECT_FALSE(decode_symbol(bits, t = DeflateHuffman{}, sym));
  ASSERT_TRUE(build_huffman(one, t));
  bits = {&unused, &unused + 1, 0, 0};
  EXPECT_FALSE(decode_symbol(bits, t, sym));
  const u8 used = 0x00;
  bits = {&used, &used + 1, 0, 0};
  ASSERT_TRUE(decode_symbol(bits, t, sym));
  EXPECT_EQ(sym, 3);
}

TEST(ModDeflate, ALengthSymbolWithoutDistanceCodesFails) {
  // Literals 'A' and a length symbol 257, no distance codes.
  Dynamic b;
  b.header(1, 0, {0, 2, 17, 18});
  b.length_symbol(18);
  b.w.bits(54, 7);     // 65 zeros
  b.length_symbol(2);  // 'A'
  b.length_symbol(18);
  b.w.bits(127, 7);
  b.length_symbol(18);
  b.w.bits(41, 7);     // up to 255
  b.length_symbol(2);  // 256
  b.length_symbol(2);  // 257
  b.length_symbol(0);  // the distance length
  // Codes: 'A' 00, 256 01, 257 10.
  b.w.code(0, 2);
  b.w.code(2, 2);
  b.w.code(1, 2);
  std::vector<u8> out;
  EXPECT_FALSE(inflate_to(b.w.bytes, 4, out));
}
