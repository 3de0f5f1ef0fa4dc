// The small helpers every layer shares: trimming, UTF-8 lead bytes, hex text
// and FNV-1a.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/fnv1a.h"
#include "base/hex.h"
#include "base/text.h"

namespace {

TEST(TextHelpers, TrimTakesAsciiWhiteSpaceOnly) {
  struct Case {
    const char *in, *out;
  };
  for (const Case &c :
       {Case{"", ""}, Case{"   ", ""}, Case{" a b ", "a b"}, Case{"\t\r\n\v\fx\r\n", "x"},
        Case{"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"}}) {
    EXPECT_EQ(text_trimmed(c.in), c.out) << c.in;
    char buf[32];
    strcpy(buf, c.in);
    text_trim_in_place(buf);
    EXPECT_STREQ(buf, c.out);
  }
}

TEST(TextHelpers, Utf8LeadLength) {
  struct Case {
    u8 lead;
    int length;
  };
  for (const Case &c :
       {Case{0x00, 1}, Case{0x7F, 1}, Case{0x80, 0}, Case{0xBF, 0}, Case{0xC2, 2}, Case{0xDF, 2},
        Case{0xE0, 3}, Case{0xEF, 3}, Case{0xF0, 4}, Case{0xF7, 4}, Case{0xF8, 0}, Case{0xFF, 0}})
    EXPECT_EQ(utf8_lead_length(c.lead), c.length) << int(c.lead);
}

TEST(TextHelpers, HexBothWays) {
  const u8 bytes[3] = {0x00, 0xAB, 0x7F};
  char text[7];
  hex_lower(bytes, 3, text);
  EXPECT_STREQ(text, "00ab7f");
  u8 out[3] = {1, 2, 3};
  ASSERT_TRUE(hex_decode("00AB7f", out, 3));
  EXPECT_EQ(memcmp(out, bytes, 3), 0);
  // Wrong length or a stray character: refused, the output left as it was.
  for (const char *bad : {"00ab7", "00ab7f0", "00ag7f", "", static_cast<const char *>(nullptr)}) {
    u8 keep[3] = {9, 9, 9};
    EXPECT_FALSE(hex_decode(bad, keep, 3)) << (bad ? bad : "(null)");
    EXPECT_EQ(keep[0], 9);
  }
}

TEST(TextHelpers, Fnv1aKnownValues) {
  EXPECT_EQ(fnv1a32("", 0), 0x811C9DC5u);
  EXPECT_EQ(fnv1a32("a", 1), 0xE40C292Cu);
  EXPECT_EQ(fnv1a64("a", 1), 0xAF63DC4C8601EC8Cull);
  // In pieces, the running value carries over.
  EXPECT_EQ(fnv1a32("b", 1, fnv1a32("a", 1)), fnv1a32("ab", 2));
}

}  // namespace
