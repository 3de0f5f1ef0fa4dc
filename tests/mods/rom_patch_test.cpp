// IPS and BPS: patches from an independent encoder (make_patches.py) give the
// bytes that encoder expects; crafted patches give every status.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/bytes.h"
#include "base/crc32.h"
#include "mods/rom_patch.h"
#include "tests/mods/mods_fixture.h"

using namespace mods_test;

// The out-of-memory case asks for 2 EiB: under AddressSanitizer the failed
// allocation must come back as null, as it does without it.
extern "C" const char *__asan_default_options() {
  // The sanitizer's runtime finds this function by its unmangled name and reads the options at
  // start-up; a build without the sanitizer simply never calls it.
  return "allocator_may_return_null=1";
}

namespace {

// The outcome of one patch run. The bytes stay empty for every status but OK, so a failed case can
// be checked as size 0.
struct Applied {
  int status;
  std::vector<u8> bytes;
};

// Runs one patch and checks the output contract on the way: on success the caller owns a buffer to
// release with free(), on failure both outputs must have been reset. The limit defaults to 16 MiB.
Applied patch_with(const std::vector<u8> &source, const std::vector<u8> &patch,
                   size_t limit = 16 << 20) {
  // Both outputs start with values no failed call may leave behind. Starting from null and 0 would
  // let a failure path that forgets to reset them pass unnoticed.
  u8 *out = (u8 *)1;
  size_t size = 99;
  int status = snes_rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), limit,
                                    &out, &size);
  Applied a{status, {}};
  if (status == SNES_ROM_PATCH_OK) {
    a.bytes.assign(out, out + size);
    free(out);
  } else {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(size, 0u);
  }
  return a;
}

// Encodes a BPS number: seven bits a byte, lowest first, with the top bit set on the last byte
// only. 127 gives FF, 128 gives 00 80 and 4096 gives 00 9F.
std::vector<u8> number(u64 value) {
  std::vector<u8> out;
  for (;;) {
    u8 x = value & 0x7F;
    value >>= 7;
    if (value == 0) {
      out.push_back(0x80 | x);
      return out;
    }
    out.push_back(x);
    // A further byte already implies that the rest is at least 1, so one is taken off and each
    // value has a single encoding. For 4096 the rest after the first byte is 32, stored as 31 (1F,
    // with the end bit 9F).
    value--;
  }
}

// A BPS patch from raw action bytes, with correct checksums unless told.
std::vector<u8> bps(const std::vector<u8> &source, u64 target_size, const std::vector<u8> &actions,
                    u32 target_crc) {
  std::vector<u8> p = {'B', 'P', 'S', '1'};
  // The header's numbers are source size, target size and metadata length; no metadata follows
  // here.
  for (auto part : {number(source.size()), number(target_size), number(0)})
    p.insert(p.end(), part.begin(), part.end());
  // Each action begins with number((length - 1) << 2 | kind). The kinds used in these tests are 0
  // for a source read, 1 for literal bytes and 3 for a target copy.
  p.insert(p.end(), actions.begin(), actions.end());
  append_le32(&p, crc32_compute(source.data(), source.size()));
  append_le32(&p, target_crc);
  // The patch's own checksum covers everything before it, the other two checksums included, so it
  // has to be appended last.
  append_le32(&p, crc32_compute(p.data(), p.size()));
  return p;
}

// The encoder runs once for the whole suite and the tests only read its files from the shared
// folder.
class RomPatchFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    std::string cmd =
        "python3 '" + std::string(TWK_MODS_SOURCE) + "/make_patches.py' '" + dir_->path() + "'";
    ASSERT_EQ(system(cmd.c_str()), 0) << "the patch encoder needs python3";
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::vector<u8> file(const std::string &name) {
    return bytes_of(read_file_text(*dir_ / name));
  }
  static ScratchDir *dir_;
};
ScratchDir *RomPatchFiles::dir_;

}  // namespace

TEST_F(RomPatchFiles, EncodedPatchesGiveTheEncodersBytes) {
  const std::vector<u8> source = file("source.bin");
  ASSERT_EQ(source.size(), 96u * 1024);
  for (const char *name : {"ips_basic", "ips_truncate", "ips_truncate_longer", "ips_empty",
                           "bps_mixed", "bps_shrink"}) {
    const std::vector<u8> patch = file(std::string(name) + ".patch");
    const std::vector<u8> expected = file(std::string(name) + ".expected");
    Applied a = patch_with(source, patch);
    EXPECT_EQ(a.status, SNES_ROM_PATCH_OK) << name;
    // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes instead of dumping both
    // byte vectors.
    EXPECT_TRUE(a.bytes == expected) << name << ": " << a.bytes.size() << " vs " << expected.size();
  }
  // The growth left zeros between the old end and the record.
  const std::vector<u8> grown = file("ips_basic.expected");
  // Four bytes of gap and four from the record. The loop above has already matched this expected
  // file to the real output.
  EXPECT_EQ(grown.size(), source.size() + 8);
  EXPECT_EQ(std::vector<u8>(grown.end() - 8, grown.end() - 4), std::vector<u8>(4, 0));
  // IPS32 (4-byte offsets, "EEOF") is neither of the two formats.
  const std::vector<u8> ips32 = file("ips32.patch");
  EXPECT_EQ(snes_rom_patch_detect(ips32.data(), ips32.size()), 0);
  EXPECT_EQ(patch_with(source, ips32).status, SNES_ROM_PATCH_INVALID);
}

TEST(RomPatch, DetectAndStatusTexts) {
  const u8 bps15[15] = {'B', 'P', 'S', '1'};
  const u8 bps16[16] = {'B', 'P', 'S', '1'};
  const u8 ips8[8] = {'P', 'A', 'T', 'C', 'H', 'E', 'O', 'F'};
  EXPECT_EQ(snes_rom_patch_detect(bps15, 15), 0);
  EXPECT_EQ(snes_rom_patch_detect(bps16, 16), 2);
  EXPECT_EQ(snes_rom_patch_detect(ips8, 8), 1);
  // The shortest IPS patch is 8 bytes, "PATCH" plus "EOF"; at 7 the end mark is cut.
  EXPECT_EQ(snes_rom_patch_detect(ips8, 7), 0);
  EXPECT_EQ(snes_rom_patch_detect(nullptr, 8), 0);
  const char *texts[] = {"ok",
                         "patch is not a valid IPS or BPS file",
                         "patch was made for a different source ROM",
                         "patched result failed its own checksum",
                         "patched result exceeds the size limit",
                         "out of memory",
                         "unknown patch error"};
  // The array index is the status value, so this also pins the numbering; 6 is the first value
  // without a text of its own.
  for (int i = 0; i <= 6; i++) EXPECT_STREQ(snes_rom_patch_status_text(i), texts[i]);
  EXPECT_STREQ(snes_rom_patch_status_text(9), "unknown patch error");
  EXPECT_STREQ(snes_rom_patch_status_text(-1), "unknown patch error");
}

TEST(RomPatch, CraftedIpsStatuses) {
  const std::vector<u8> source(1 << 20, 0x11);
  // Pieces with zero bytes are built with an explicit length, since a plain literal would end at
  // the first zero.
  auto p = [](const std::string &s) { return bytes_of(s); };
  const std::string head = "PATCH";
  // A record is a 3-byte offset, a 2-byte length, both big-endian, then the data; length 0 means a
  // run, with a 2-byte count and one fill byte. In "record data missing" the length 5 swallows
  // "ab" and "EOF", so no end mark is left.
  struct Case {
    const char *name;
    std::vector<u8> patch;
    size_t limit;
    // As numbers: 0 is OK, 1 invalid, 4 too large.
    int status;
    // Offset 0x100004 plus one byte gives 0x100005. Three bytes after EOF are a final size: 00 10
    // 00 is 4096.
    size_t size;
  } cases[] = {
      {"only PATCH EOF", p(head + "EOF"), 16 << 20, 0, 1 << 20},
      {"no EOF", p(head + std::string("\x00\x00\x10\x00\x01Z", 6)), 16 << 20, 1, 0},
      {"one byte after EOF", p(head + "EOF" + "x"), 16 << 20, 1, 0},
      {"two bytes after EOF", p(head + "EOFxy"), 16 << 20, 1, 0},
      {"four bytes after EOF", p(head + "EOFwxyz"), 16 << 20, 1, 0},
      {"truncated record", p(head + std::string("\x00\x00\x10\x00", 4)), 16 << 20, 1, 0},
      {"record data missing",
       p(head +
         std::string("\x00\x00\x10\x00\x05"
                     "ab",
                     7) +
         "EOF"),
       16 << 20, 1, 0},
      {"empty run", p(head + std::string("\x00\x00\x10\x00\x00\x00\x00\x07", 8) + "EOF"), 16 << 20,
       1, 0},
      {"record beyond the end grows", p(head + std::string("\x10\x00\x04\x00\x01Q", 6) + "EOF"),
       16 << 20, 0, 0x100005},
      {"record beyond the limit", p(head + std::string("\x1F\xFF\xFF\x00\x02QQ", 7) + "EOF"),
       2 << 20, 4, 0},
      {"run beyond the limit", p(head + std::string("\xFF\x00\x00\x00\x00\xFF\xFF\x01", 8) + "EOF"),
       2 << 20, 4, 0},
      {"truncation to 4 KiB",
       p(head + std::string("\x00\x00\x10\x00\x01Z", 6) + "EOF" + std::string("\x00\x10\x00", 3)),
       16 << 20, 0, 4096},
  };
  for (const Case &c : cases) {
    Applied a = patch_with(source, c.patch, c.limit);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.bytes.size(), c.size) << c.name;
  }
  // The source alone is over the limit, so even a patch without records is refused.
  const std::vector<u8> big(2 << 20, 0);
  EXPECT_EQ(patch_with(big, p(head + "EOF"), 1 << 20).status, SNES_ROM_PATCH_TOO_LARGE);
  Applied grown = patch_with(source, p(head + std::string("\x10\x00\x04\x00\x01Q", 6) + "EOF"));
  // The source ends at 0x100000; this is the last byte of the gap before the record.
  EXPECT_EQ(grown.bytes[0x100003], 0);
  EXPECT_EQ(grown.bytes[0x100004], 'Q');
}

TEST(RomPatch, CraftedBpsStatuses) {
  std::vector<u8> source(4096);
  for (size_t i = 0; i < source.size(); i++) source[i] = u8(i * 31);
  // Copy the source whole (one source read of 4,096 bytes).
  const std::vector<u8> read_all = number((4096 - 1) << 2 | 0);
  // A whole copy gives the source back, so one checksum serves for source and target.
  const u32 same = crc32_compute(source.data(), source.size());
  EXPECT_EQ(patch_with(source, bps(source, 4096, read_all, same)).status, SNES_ROM_PATCH_OK);

  std::vector<u8> flipped = bps(source, 4096, read_all, same);
  // Byte 6 follows the magic and the two-byte source size, so it is the first byte of the target
  // size, which would now read 4097.
  flipped[6] ^= 1;
  EXPECT_EQ(patch_with(source, flipped).status, SNES_ROM_PATCH_INVALID);  // its own CRC fails first
  std::vector<u8> other = source;
  // The size stays the same, so only the source checksum can tell the two apart.
  other[0] ^= 0xFF;
  EXPECT_EQ(patch_with(other, bps(source, 4096, read_all, same)).status,
            SNES_ROM_PATCH_WRONG_SOURCE);
  // bps() computes the patch checksum over the altered target checksum, so the patch itself is
  // intact and only the result check can fail.
  EXPECT_EQ(patch_with(source, bps(source, 4096, read_all, same ^ 1)).status,
            SNES_ROM_PATCH_BAD_RESULT);
  // The 4,096-byte read overruns a target of 4,095 and leaves one of 4,097 a byte short.
  EXPECT_EQ(patch_with(source, bps(source, 4095, read_all, same)).status, SNES_ROM_PATCH_INVALID);
  EXPECT_EQ(patch_with(source, bps(source, 4097, read_all, same)).status, SNES_ROM_PATCH_INVALID);
  // A claimed target of 1 TiB is refused before any allocation.
  EXPECT_EQ(patch_with(source, bps(source, u64(1) << 40, {}, 0), 16 << 20).status,
            SNES_ROM_PATCH_TOO_LARGE);
  // A target that fits a huge limit but not in memory.
  EXPECT_EQ(patch_with(source, bps(source, u64(1) << 61, {}, 0), size_t(1) << 62).status,
            SNES_ROM_PATCH_NO_MEMORY);
  // A target past 2^63 under an unbounded limit: growing the work buffer by
  // doubling must stop before its capacity wraps to 0 (it looped for ever).
  EXPECT_EQ(patch_with(source, bps(source, (u64(1) << 63) + 1, {}, 0), SIZE_MAX).status,
            SNES_ROM_PATCH_NO_MEMORY);
  std::vector<u8> truncated = bps(source, 4096, read_all, same);
  // With one byte gone, the last four bytes are no longer the stored patch checksum.
  truncated.resize(truncated.size() - 1);
  EXPECT_EQ(patch_with(source, truncated).status, SNES_ROM_PATCH_INVALID);

  // Target copy: one byte literal 'A', then a copy that starts one behind
  // the output and repeats it 8 times; a copy from the output position itself
  // is invalid.
  std::vector<u8> tgt = number((1 - 1) << 2 | 1);
  tgt.push_back('A');
  // The offset's lowest bit is its sign and the rest its size: 0 stays at 0, 2 moves to 1, 3 moves
  // to -1.
  auto repeat = [&](u64 back) {
    std::vector<u8> a = tgt;
    for (u8 b : number((8 - 1) << 2 | 3)) a.push_back(b);
    for (u8 b : number(back)) a.push_back(b);  // signed offset from target-relative 0
    return a;
  };
  // One literal and eight copied bytes. The copy reads bytes it has just written, so it must go
  // byte by byte, not as a block move.
  const std::vector<u8> nine(9, 'A');
  Applied ok = patch_with(source, bps(source, 9, repeat(0), crc32_compute(nine.data(), 9)));
  EXPECT_EQ(ok.status, SNES_ROM_PATCH_OK);
  EXPECT_TRUE(ok.bytes == nine);
  EXPECT_EQ(patch_with(source, bps(source, 9, repeat(2), crc32_compute(nine.data(), 9))).status,
            SNES_ROM_PATCH_INVALID);  // cursor at 1, which is the output position
  EXPECT_EQ(patch_with(source, bps(source, 9, repeat(3), crc32_compute(nine.data(), 9))).status,
            SNES_ROM_PATCH_INVALID);  // a move below 0
}

TEST(RomPatch, BadArguments) {
  const u8 src[4] = {1, 2, 3, 4};
  const u8 patch[8] = {'P', 'A', 'T', 'C', 'H', 'E', 'O', 'F'};
  u8 *out = nullptr;
  // Starts non-zero so that the check for 0 below proves a refused call resets it.
  size_t size = 5;
  EXPECT_EQ(snes_rom_patch_apply(src, 4, patch, 8, 100, &out, nullptr), SNES_ROM_PATCH_INVALID);
  EXPECT_EQ(snes_rom_patch_apply(nullptr, 4, patch, 8, 100, &out, &size), SNES_ROM_PATCH_INVALID);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(snes_rom_patch_apply(src, 4, patch, 8, 0, &out, &size), SNES_ROM_PATCH_INVALID);
  EXPECT_EQ(snes_rom_patch_apply(src, 4, patch, 7, 100, &out, &size), SNES_ROM_PATCH_INVALID);
  EXPECT_EQ(snes_rom_patch_apply(src, 4, patch, 8, 100, nullptr, &size), SNES_ROM_PATCH_INVALID);
  // Long enough for an IPS patch, so it is the missing magic that gets it refused.
  const u8 junk[8] = {'J', 'U', 'N', 'K', 0, 0, 0, 0};
  EXPECT_EQ(snes_rom_patch_apply(src, 4, junk, 8, 100, &out, &size), SNES_ROM_PATCH_INVALID);
}
