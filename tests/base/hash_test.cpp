/*
 * Checks the SHA-256, SHA-1 and CRC-32 routines against results obtained some other way: fixed
 * digests, the system's command-line tools and a slow CRC written out in the test. Digests are
 * turned into lower-case hex text before comparison, so a failure prints in the form the tools
 * use. The CRC tests use both the one-call function and the running update, which must agree
 * wherever the data is split.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/sha1.h"
#include "base/sha256.h"
#include "tests/support/scratch_dir.h"

namespace {

// N is deduced from the array, so a 20-byte and a 32-byte digest each print at full length; a
// plain pointer would not compile here.
template <size_t N>
std::string hex(const u8 (&d)[N]) {
  std::string s;
  // Two hex digits and the terminating NUL.
  char b[3];
  for (u8 v : d) {
    snprintf(b, sizeof b, "%02x", v);
    s += b;
  }
  return s;
}

std::string sha256_hex(const std::string &m) {
  u8 d[32];
  sha256_compute(m.data(), m.size(), d);
  return hex(d);
}

std::string sha1_hex(const std::string &m) {
  u8 d[20];
  snes_sha1_compute(m.data(), m.size(), d);
  return hex(d);
}

struct DigestCase {
  std::string message;
  const char *sha256;
  const char *sha1;
};

TEST(Hash, PublishedVectors) {
  const DigestCase cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "a9993e364706816aba3e25717850c26c9cd0d89d"},
      // 56 bytes: the length no longer fits the first padding block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(sha256_hex(c.message), c.sha256) << '"' << c.message << '"';
    EXPECT_EQ(sha1_hex(c.message), c.sha1) << '"' << c.message << '"';
  }
  // 1000000 bytes are exactly 15625 blocks of 64, so the padding falls in a block of its own.
  std::string million(1000000, 'a');
  EXPECT_EQ(sha256_hex(million),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(sha1_hex(million), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// Lengths around the padding boundary agree with the system's sha256sum/sha1sum.
TEST(Hash, PaddingBoundariesMatchCoreutils) {
  // Padding adds at least 9 bytes, a marker and an 8-byte length: 55 + 9 fills one 64-byte block
  // and 56 spills into a second, as 119 and 120 do one block later.
  for (size_t n : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u}) {
    std::string m;
    for (size_t i = 0; i < n; i++) m += (char)('A' + (i * 7) % 26);
    for (const char *tool : {"sha256sum", "sha1sum"}) {
      const ScratchDir dir("hash");
      const std::string file = dir.file("hash.txt");
      write_text(file, m);
      const char *path = file.c_str();
      std::string cmd = std::string(tool) + " " + path;
      FILE *p = popen(cmd.c_str(), "r");
      ASSERT_NE(p, nullptr);
      char line[200] = {};
      ASSERT_NE(fgets(line, sizeof line, p), nullptr);
      pclose(p);
      remove(path);
      // The tools print the digest, then spaces and the file name; only the text before the first
      // space is compared.
      std::string expect(line, strcspn(line, " "));
      std::string got = std::string(tool) == "sha256sum" ? sha256_hex(m) : sha1_hex(m);
      EXPECT_EQ(got, expect) << tool << " length " << n;
    }
  }
}

TEST(Hash, Crc32KnownValuesAndChaining) {
  EXPECT_EQ(crc32_compute("", 0), 0u);
  EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32_compute("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);

  std::vector<u8> buf(1000);
  for (size_t i = 0; i < buf.size(); i++) buf[i] = (u8)(i * 31 + 7);
  u32 whole = crc32_compute(buf.data(), buf.size());
  for (size_t split : {0u, 1u, 7u, 8u, 9u, 500u, 999u, 1000u}) {
    // The update takes and returns the raw register, so the caller supplies the all-ones start and
    // the final inversion. Splits 0 and 1000 leave one half empty.
    u32 r = crc32_update(0xFFFFFFFFu, buf.data(), split);
    r = crc32_update(r, buf.data() + split, buf.size() - split);
    EXPECT_EQ(~r, whole) << "split at " << split;
  }
}

// The CRC takes other paths for short tails, unaligned starts and long runs;
// every one must agree with the bit-at-a-time definition.
TEST(Hash, Crc32AgreesWithBitwiseDefinitionAtEveryLengthAndAlignment) {
  auto bitwise = [](const u8 *p, size_t n) {
    u32 c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
      c ^= p[i];
      for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
  };
  // The 64 spare bytes keep the longest run, 400000 bytes at offset 64, inside the buffer.
  std::vector<u8> buf(400000 + 64);
  u32 x = 12345;
  // The u32 product wraps by design; bits 16 to 23 are taken because the low bits of such a
  // generator repeat quickly.
  for (u8 &b : buf) b = u8((x = x * 1103515245u + 12345u) >> 16);
  for (size_t offset = 0; offset < 16; offset++)
    for (size_t len = 0; len <= 600; len++)
      ASSERT_EQ(crc32_compute(buf.data() + offset, len), bitwise(buf.data() + offset, len))
          << "offset " << offset << " length " << len;
  for (size_t len : {4095u, 4096u, 65537u, 373943u, 400000u})
    for (size_t offset : {0u, 3u, 64u})
      EXPECT_EQ(crc32_compute(buf.data() + offset, len), bitwise(buf.data() + offset, len))
          << "offset " << offset << " length " << len;
}

}  // namespace
