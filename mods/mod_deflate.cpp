// The package DEFLATE decoder (RFC 1951): raw streams of ZIP method 8 into an
// exact expected length. Its own rules: incomplete code sets are accepted
// (a code in the unused part fails only when met), up to 288 literal/length
// and 32 distance code lengths are read, a block of literals may have no
// distance codes, and codes are decoded bit by bit. zlib's raw inflate would
// refuse packages this one takes (it stops at 286 literal/length lengths and
// wants complete code sets beyond a single code), so the decoder stays our own.
#include "base/bytes.h"
#include "mods/mod_archive.h"

namespace Korvane {

namespace {

// Decoding runs block by block: a three-bit header picks stored bytes, the fixed Huffman tables or
// tables read from the stream, and symbols then become literals or copies of earlier output. All
// blocks share one bit reader and one output vector, which is also the history that copies reach
// back into, across block borders too. Room is checked against the expected size before bytes are
// added. A failed step ends the whole decode and may leave partial output behind.
const u8 kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
// Indexed by symbol minus 257; the extra bits are added to the base. Symbol 266 is index 9: base
// 13 and one extra bit, so length 13 or 14.
const u16 kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const u8 kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by distance symbol in the same way: symbol 4 has base 5 and one extra bit, so distance 5
// or 6. The largest reach is 24577 + 8191 = 32768.
const u16 kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                               33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const u8 kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A byte is loaded only when no bit is left, so the cursor is never more than the current byte
// ahead. stored_block depends on this when it drops the held bits and reads on from the cursor.
bool take_bit(DeflateBits &b, u32 &bit) {
  if (b.count == 0) {
    if (b.cursor >= b.end) return false;
    b.bits = *b.cursor++;
    b.count = 8;
  }
  bit = u32(b.bits & 1);
  b.bits >>= 1;
  b.count--;
  return true;
}

// n bits, least significant first.
bool take_bits(DeflateBits &b, u32 n, u32 &value) {
  // With n = 0 nothing is read and the value is 0, as symbols without extra bits need. Bits 1, 0,
  // 1 in reading order give 5.
  value = 0;
  for (u32 i = 0; i < n; i++) {
    u32 bit;
    if (!take_bit(b, bit)) return false;
    value |= bit << i;
  }
  return true;
}

bool stored_block(DeflateBits &b, size_t expected, std::vector<u8> &out) {
  b.bits = 0;  // the rest of the current byte
  b.count = 0;
  if (b.end - b.cursor < 4) return false;
  const u32 len = get_le16(b.cursor);
  const u32 nlen = get_le16(b.cursor + 2);
  b.cursor += 4;
  // The second field must be the complement of the first: length 0x0005 goes with 0xFFFA. A length
  // of 0 is valid and adds nothing.
  if (nlen != (~len & 0xFFFF) || out.size() + len > expected || u32(b.end - b.cursor) < len)
    return false;
  out.insert(out.end(), b.cursor, b.cursor + len);
  b.cursor += len;
  return true;
}

bool dynamic_tables(DeflateBits &b, DeflateHuffman &lit, DeflateHuffman &dist, bool &has_dist) {
  u32 hlit, hdist, hclen;
  if (!take_bits(b, 5, hlit) || !take_bits(b, 5, hdist) || !take_bits(b, 4, hclen)) return false;
  std::vector<u8> code_lengths(19, 0);
  // At most 15 + 4 = 19 lengths arrive, in kOrder's order; those not sent stay 0, meaning unused.
  for (u32 i = 0; i < hclen + 4; i++) {
    u32 v;
    if (!take_bits(b, 3, v)) return false;
    code_lengths[kOrder[i]] = u8(v);
  }
  DeflateHuffman lengths_table;
  if (!build_huffman(code_lengths, lengths_table)) return false;
  // Literal/length and distance lengths form one run of 258 to 320 entries, so a repeat may cross
  // from one set into the other. They are split only after the run is full.
  const u32 total = hlit + 257 + hdist + 1;
  std::vector<u8> lengths;
  lengths.reserve(total);
  while (lengths.size() < total) {
    u16 sym;
    if (!decode_symbol(b, lengths_table, sym)) return false;
    if (sym < 16) {
      lengths.push_back(u8(sym));
      continue;
    }
    u32 extra, repeat;
    u8 value = 0;
    // Symbol 16 repeats the previous length 3 to 6 times and so needs one before it; 17 writes 3
    // to 10 zeros and 18 writes 11 to 138.
    if (sym == 16) {
      if (lengths.empty() || !take_bits(b, 2, extra)) return false;
      value = lengths.back();
      repeat = 3 + extra;
    } else if (sym == 17) {
      if (!take_bits(b, 3, extra)) return false;
      repeat = 3 + extra;
    } else {
      if (!take_bits(b, 7, extra)) return false;
      repeat = 11 + extra;
    }
    // A repeat must end within the run, or the distance set would grow past its declared size.
    if (lengths.size() + repeat > total) return false;
    lengths.insert(lengths.end(), repeat, value);
  }
  std::vector<u8> lit_lengths(lengths.begin(), lengths.begin() + hlit + 257);
  std::vector<u8> dist_lengths(lengths.begin() + hlit + 257, lengths.end());
  if (!build_huffman(lit_lengths, lit)) return false;
  // build_huffman refuses an all-zero set, so a block without distance codes is flagged instead.
  // coded_block then gets a null table and fails at the first length symbol.
  has_dist = false;
  for (u8 l : dist_lengths) has_dist |= l != 0;
  return !has_dist || build_huffman(dist_lengths, dist);
}

bool coded_block(DeflateBits &b, const DeflateHuffman &lit, const DeflateHuffman *dist,
                 size_t expected, std::vector<u8> &out) {
  for (;;) {
    u16 sym;
    if (!decode_symbol(b, lit, sym)) return false;
    if (sym < 256) {
      if (out.size() >= expected) return false;
      out.push_back(u8(sym));
      continue;
    }
    if (sym == 256) return true;
    // Symbols 286 and 287 can have codes but no entry in the length tables; distance symbols 30
    // and 31 are refused below for the same reason.
    if (sym > 285 || !dist) return false;
    u32 extra;
    if (!take_bits(b, kLengthExtra[sym - 257], extra)) return false;
    const size_t length = kLengthBase[sym - 257] + extra;
    u16 dsym;
    if (!decode_symbol(b, *dist, dsym) || dsym > 29) return false;
    if (!take_bits(b, kDistanceExtra[dsym], extra)) return false;
    const size_t distance = kDistanceBase[dsym] + extra;
    // A copy may not start before the output's first byte. The subtraction cannot wrap, because
    // the output never exceeds the expected size.
    if (distance > out.size() || length > expected - out.size()) return false;
    // Byte by byte: an overlapping copy repeats the recent bytes.
    for (size_t i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
  }
}

}  // namespace

// Lengths {2, 1, 0, 2} give one code of length 1 and two of length 2, with symbols ordered 1, 0,
// 3: code 0 is symbol 1, 10 is symbol 0 and 11 is symbol 3.
bool build_huffman(const std::vector<u8> &lengths, DeflateHuffman &table) {
  table = DeflateHuffman{};
  for (u8 l : lengths) {
    if (l > 15) return false;
    table.count[l]++;
  }
  if (table.count[0] == lengths.size()) return false;
  int left = 1;
  for (int len = 1; len <= 15; len++) {
    // Codes still free at this length: each one left over splits in two at the next. Three codes
    // of length 1 give 2 - 3 = -1 and are refused.
    left = left * 2 - table.count[len];
    if (left < 0) return false;  // over-subscribed
  }
  u16 offsets[16] = {};
  for (int len = 1; len < 15; len++) offsets[len + 1] = u16(offsets[len] + table.count[len]);
  table.symbols.assign(lengths.size() - table.count[0], 0);
  for (size_t sym = 0; sym < lengths.size(); sym++)
    if (lengths[sym]) table.symbols[offsets[lengths[sym]]++] = u16(sym);
  return true;
}

// Tracks the first code of the current length and where its symbols start. In the example at
// build_huffman, bits 1, 1 miss at length 1, then code 3 minus first 2 plus index 1 selects entry
// 2, symbol 3. A miss means code is at least first + count, so the next subtraction cannot wrap.
bool decode_symbol(DeflateBits &bits, const DeflateHuffman &table, u16 &symbol) {
  u32 code = 0, first = 0, index = 0;
  for (int len = 1; len <= 15; len++) {
    u32 bit;
    if (!take_bit(bits, bit)) return false;
    code |= bit;
    const u32 count = table.count[len];
    if (code - first < count) {
      const u32 at = index + (code - first);
      if (at >= table.symbols.size()) return false;
      symbol = table.symbols[at];
      return true;
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return false;
}

bool inflate_deflate(const u8 *data, size_t size, size_t expected, std::vector<u8> &out) {
  out.clear();
  out.reserve(expected);
  DeflateBits b = {data, data + size, 0, 0};
  static const DeflateHuffman *fixed_lit = [] {
    std::vector<u8> l(288);
    for (int i = 0; i < 288; i++) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    static DeflateHuffman t;
    build_huffman(l, t);
    return &t;
  }();
  // Thirty-two codes of five bits fill the code space completely, so each five-bit pattern decodes
  // to a symbol.
  static const DeflateHuffman *fixed_dist = [] {
    static DeflateHuffman t;
    build_huffman(std::vector<u8>(32, 5), t);
    return &t;
  }();
  for (;;) {
    u32 final_block, type;
    if (!take_bits(b, 1, final_block) || !take_bits(b, 2, type)) return false;
    if (type == 0) {
      if (!stored_block(b, expected, out)) return false;
    } else if (type == 1) {
      if (!coded_block(b, *fixed_lit, fixed_dist, expected, out)) return false;
    } else if (type == 2) {
      DeflateHuffman lit, dist;
      bool has_dist;
      if (!dynamic_tables(b, lit, dist, has_dist) ||
          !coded_block(b, lit, has_dist ? &dist : nullptr, expected, out))
        return false;
    } else {
      return false;
    }
    // Ending early is a failure too: output shorter than expected is refused even when the stream
    // itself decoded.
    if (final_block) return out.size() == expected;
  }
}

}  // namespace Korvane
