// The patch appliers under both IPS rule sets and the BPS bounds: crafted
// patches, one table per format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/crc32.h"
#include "base/rom_patch.h"
#include "tests/support/bps_writer.h"

namespace {

// Runs crafted patches through patch_apply_ips and patch_apply_bps and checks the status, the
// output and the size limits. For IPS, each table row goes through ips() twice, once per rule set,
// and comes back as a status with a copied image. For BPS, patches are assembled from raw action
// numbers or byte by byte, then applied to one ten-byte source. In both paths the test frees the
// output buffer after every call.
std::vector<u8> bytes(const std::string &s) {
  return std::vector<u8>(s.begin(), s.end());
}

struct Applied {
  PatchStatus status;
  std::string image;
};

// On success the image is copied out before the buffer is freed; on failure it stays empty, so
// failing table rows expect "".
Applied ips(const std::string &source, const std::string &patch, bool strict, size_t limit) {
  PatchOutput out;
  std::vector<u8> src = bytes(source), p = bytes(patch);
  PatchStatus st = patch_apply_ips(src.data(), src.size(), p.data(), p.size(), limit,
                                   IpsRules{.strict = strict}, &out);
  Applied a{st, {}};
  if (st == PatchStatus::kOk) {
    EXPECT_NE(out.data, nullptr);
    a.image.assign((const char *)out.data, out.size);
  } else {
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.size, 0u);
  }
  free(out.data);
  return a;
}

// The explicit length keeps the NUL bytes that begin most record offsets; a plain C string would
// stop at the first one.
std::string s(const char *text, size_t n) {
  return std::string(text, n);
}

struct IpsCase {
  const char *name;
  std::string source, patch;
  // Largest output size accepted, in bytes; a source already longer than this is refused too.
  size_t limit;
  PatchStatus lenient, strict;
  std::string lenient_image, strict_image;  // for kOk
};

// The two rule sets agree on records and bounds and differ only in how a
// patch may end and in empty runs.
TEST(RomPatch, IpsUnderBothRuleSets) {
  const std::string src = "abcdefgh";
  // Three offset bytes, two size bytes, then the data, high byte first. A size of 0 makes a run
  // instead: a two-byte count and the byte to repeat.
  const std::string rec = s("\0\0\x01\0\x01Y", 6);  // "Y" at 1
  const PatchStatus ok = PatchStatus::kOk, bad = PatchStatus::kInvalid,
                    big = PatchStatus::kTooLarge;
  // The limit bounds where a record ends: offset 15 plus 1 byte gives 16 and passes at limit 16,
  // while offset 16 ends at 17 and is too large. Three bytes after the end marker are a new length
  // under the strict rules, so "aYcdefgh" becomes "aYc"; the lenient rules ignore them. An empty
  // run at offset 10 still grows the 8-byte source to 10 in the lenient case.
  IpsCase cases[] = {
      {"EmptyPatch", src, "PATCHEOF", 64, ok, ok, src, src},
      {"RecordAndRun", src, "PATCH" + rec + s("\0\0\x05\0\0\0\x02Z", 8) + "EOF", 64, ok, ok,
       "aYcdeZZh", "aYcdeZZh"},
      {"GrowsWithZeroGap", src, "PATCH" + s("\0\0\x0a\0\x01Q", 6) + "EOF", 64, ok, ok,
       s("abcdefgh\0\0Q", 11), s("abcdefgh\0\0Q", 11)},
      {"NoEndMarker", src, "PATCH" + rec, 64, ok, bad, "aYcdefgh", ""},
      {"StrayBytesNoEndMarker", src, "PATCH" + rec + "zz", 64, ok, bad, "aYcdefgh", ""},
      {"Truncation", src, "PATCH" + rec + "EOF" + s("\0\0\x03", 3), 64, ok, ok, "aYcdefgh", "aYc"},
      {"TruncationNeverGrows", src, "PATCHEOF" + s("\0\0\x20", 3), 64, ok, ok, src, src},
      {"OneByteAfterEnd", src, "PATCHEOF!", 64, ok, bad, src, ""},
      {"FourBytesAfterEnd", src, "PATCHEOF1234", 64, ok, bad, src, ""},
      {"EmptyRun", src, "PATCH" + s("\0\0\x0a\0\0\0\0Z", 8) + "EOF", 64, ok, bad,
       s("abcdefgh\0\0", 10), ""},
      {"OffsetSpellingEofEnds", src, "PATCHEOF" + rec, 64, ok, bad, src, ""},
      {"DataCut", src, "PATCH" + s("\0\0\x01\0\x05YY", 7), 64, bad, bad, "", ""},
      {"RunCut", src, "PATCH" + s("\0\0\x01\0\0\0", 6), 64, bad, bad, "", ""},
      {"RecordHeaderCut", src, "PATCH" + s("\0\0\x01\0", 4), 64, bad, bad, "", ""},
      {"RecordEndAtTheLimit", src, "PATCH" + s("\0\0\x0f\0\x01Q", 6) + "EOF", 16, ok, ok,
       s("abcdefgh\0\0\0\0\0\0\0Q", 16), s("abcdefgh\0\0\0\0\0\0\0Q", 16)},
      {"RecordEndAboveTheLimit", src, "PATCH" + s("\0\0\x10\0\x01Q", 6) + "EOF", 16, big, big, "",
       ""},
      {"SourceAboveTheLimit", src, "PATCHEOF", 7, big, big, "", ""},
      {"Ips32", src, "IPS32" + s("\0\0\0\x02\0\x01X", 7) + "EEOF", 64, ok, ok, "abXdefgh",
       "abXdefgh"},
      {"Ips32FarRecord", src, "IPS32" + s("\xff\xff\xff\xf0\0\x01Z", 7) + "EEOF", 1 << 20, big, big,
       "", ""},
      {"ShortHeader", src, "PATC", 64, bad, bad, "", ""},
      {"UnknownHeader", src, "HELLO WORLD", 64, bad, bad, "", ""},
      {"EmptySource", "", "PATCH" + s("\0\0\x01\0\x01Y", 6) + "EOF", 64, ok, ok, s("\0Y", 2),
       s("\0Y", 2)},
  };
  for (const IpsCase &c : cases) {
    Applied lenient = ips(c.source, c.patch, false, c.limit);
    EXPECT_EQ(lenient.status, c.lenient) << c.name;
    EXPECT_EQ(lenient.image, c.lenient_image) << c.name;
    Applied strict = ips(c.source, c.patch, true, c.limit);
    EXPECT_EQ(strict.status, c.strict) << c.name;
    EXPECT_EQ(strict.image, c.strict_image) << c.name;
  }
}

// An action number is (length - 1) << 2 | command, so 9 << 2 | 0 reads ten bytes from the source.
// Copy commands take a second number, the cursor move shifted left by one with the sign in the low
// bit.
std::vector<u8> actions(std::initializer_list<u64> numbers) {
  std::vector<u8> out;
  for (u64 n : numbers) append_bps_number(&out, n);
  return out;
}

struct BpsCase {
  const char *name;
  std::vector<u8> patch;
  size_t limit;
  PatchStatus status;
};

TEST(RomPatch, BpsStatusesAndBounds) {
  const std::vector<u8> src = bytes("0123456789");
  const std::vector<u8> same = bps_patch(src, src, actions({9 << 2 | 0}), 10);
  std::vector<u8> flipped = same;
  // The bit changes after the checksums were written, so the patch no longer matches its own CRC.
  flipped[6] ^= 1;
  // The actions still produce the ten source bytes, but the stored target checksum is that of "x".
  std::vector<u8> other_target = bps_patch(src, bytes("x"), actions({9 << 2 | 0}), 10);
  // Copy 1 from offset 2, then move the source cursor by +(2^62 - 1): a
  // cursor far past the source, with no wrap back into it.
  const u64 far = (u64(1) << 62) - 1;
  std::vector<u8> far_move =
      bps_patch(src, src, actions({0 << 2 | 2, 2 << 1, 0 << 2 | 2, far << 1, 7 << 2 | 0}), 10);
  // Ten-byte number: nine bytes without an end bit.
  std::vector<u8> long_number = bytes("BPS1");
  for (int i = 0; i < 9; i++) long_number.push_back(0);
  // The high bit marks a number's last byte, so this one ends only at its tenth.
  long_number.push_back(0x80);
  append_le32(&long_number, crc32_compute(src.data(), src.size()));
  append_le32(&long_number, 0);
  // Computed before the append, so it covers all bytes but itself; with a valid patch checksum,
  // the overlong number is left as the reason for refusal.
  append_le32(&long_number, crc32_compute(long_number.data(), long_number.size()));
  BpsCase cases[] = {
      {"Copy", same, 64, PatchStatus::kOk},
      {"TargetAtTheLimit", same, 10, PatchStatus::kOk},
      {"TargetAboveTheLimit", same, 9, PatchStatus::kTooLarge},
      {"PatchCrc", flipped, 64, PatchStatus::kInvalid},
      {"TargetCrc", other_target, 64, PatchStatus::kBadResult},
      {"WrongSourceSize", bps_patch(bytes("012345678"), src, actions({9 << 2 | 0}), 10), 64,
       PatchStatus::kWrongSource},
      {"CursorFarPastTheSource", far_move, 64, PatchStatus::kInvalid},
      {"TargetCopyAtTheWritePosition", bps_patch(src, src, actions({0 << 2 | 3, 0}), 10), 64,
       PatchStatus::kInvalid},
      {"ActionsShortOfTheTarget", bps_patch(src, src, actions({4 << 2 | 0}), 10), 64,
       PatchStatus::kInvalid},
      {"TenByteNumber", long_number, 64, PatchStatus::kInvalid},
  };
  for (const BpsCase &c : cases) {
    PatchOutput out;
    // A value no patch here declares, so the check for 10 shows that the call wrote it.
    size_t declared = 12345;
    PatchStatus st = patch_apply_bps(src.data(), src.size(), c.patch.data(), c.patch.size(),
                                     c.limit, &out, &declared);
    EXPECT_EQ(st, c.status) << c.name;
    if (st == PatchStatus::kOk) {
      // Every row expected to succeed rebuilds the source itself.
      EXPECT_EQ(std::vector<u8>(out.data, out.data + out.size), src) << c.name;
      EXPECT_EQ(declared, 10u) << c.name;
    } else {
      EXPECT_EQ(out.data, nullptr) << c.name;
    }
    free(out.data);
  }
}

}  // namespace
