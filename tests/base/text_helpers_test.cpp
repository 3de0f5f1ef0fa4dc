// The small helpers every layer shares: trimming, UTF-8 sequences, JSON
// string escaping, hex text and FNV-1a.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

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

TEST(TextHelpers, Utf8SequenceLengthTakesWellFormedSequencesOnly) {
  struct Case {
    const char *bytes;
    size_t n, length;
  };
  for (const Case &c : {Case{"a", 1, 1}, Case{"\xC3\xA9", 2, 2}, Case{"\xE2\x82\xAC", 3, 3},
                        Case{"\xF0\x9F\x98\x80", 4, 4}, Case{"\xF4\x8F\xBF\xBF", 4, 4},
                        Case{"\xC3\xA9", 1, 0},          // cut short
                        Case{"\x80", 1, 0},              // stray continuation byte
                        Case{"\xC3(", 2, 0},             // no continuation
                        Case{"\xC0\x80", 2, 0},          // over-long NUL
                        Case{"\xE0\x80\x80", 3, 0},      // over-long
                        Case{"\xED\xA0\x80", 3, 0},      // surrogate
                        Case{"\xF4\x90\x80\x80", 4, 0},  // past U+10FFFF
                        Case{"\xFF", 1, 0}, Case{"", 0, 0}})
    EXPECT_EQ(utf8_sequence_length(reinterpret_cast<const u8 *>(c.bytes), c.n), c.length)
        << c.bytes;
}

// The first byte of a text that is not well-formed UTF-8, wherever it stands.
TEST(TextHelpers, Utf8FirstInvalidFindsTheFirstBadByte) {
  struct Case {
    std::string text;
    size_t at;
  };
  const Case cases[] = {
      {"", std::string_view::npos},
      {std::string("a\0b", 3), std::string_view::npos},
      {"\xEF\xBB\xBFkey = caf\xC3\xA9 \xF0\x9F\x98\x80\n", std::string_view::npos},
      {"# caf\xE9\n", 5},        // Latin-1
      {"\xFF\xFEk\0e\0y\0", 0},  // UTF-16 with its byte order mark
      {"ok\n\xC3\xA9\xC3", 5},   // cut at the end
      {"x\xED\xA0\x80", 1},      // surrogate
  };
  for (const Case &c : cases) EXPECT_EQ(utf8_first_invalid(c.text), c.at) << c.text;
}

// Whatever the bytes, the escaped text is a valid JSON string that reads
// back as the text, with U+FFFD for each byte that was not UTF-8.
TEST(TextHelpers, JsonEscapeAlwaysGivesValidJson) {
  struct Case {
    std::string in, out, reads_as;
  };
  const Case cases[] = {
      {"plain", "plain", "plain"},
      {"a\"b\\c", "a\\\"b\\\\c", "a\"b\\c"},
      {"\t\n\r", "\\t\\n\\r", "\t\n\r"},
      {std::string("\x01\x1f\0x", 4), "\\u0001\\u001f\\u0000x", std::string("\x01\x1f\0x", 4)},
      {"caf\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"x\xFFy", "x\\ufffdy", "x\xEF\xBF\xBDy"},
      {"\xC3", "\\ufffd", "\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case &c : cases) {
    const std::string out = json_escaped(c.in);
    EXPECT_EQ(out, c.out) << c.in;
    EXPECT_EQ(nlohmann::json::parse("\"" + out + "\"").get<std::string>(), c.reads_as) << c.in;
  }
}

// A line of the terminal escapes control bytes only: every other byte,
// quotes, backslashes and bytes that are no UTF-8 included, stays itself.
TEST(TextHelpers, TerminalEscapesControlBytesOnly) {
  const struct {
    std::string in, out;
  } kCases[] = {
      {"plain name.sfc", "plain name.sfc"},
      {"tab\there", "tab\\there"},
      {"line\nbreak\r", "line\\nbreak\\r"},
      {std::string("nul\0.", 5), "nul\\u0000."},
      {"esc\x1b[2J", "esc\\u001b[2J"},
      {"del\x7f", "del\\u007f"},
      {"\"quoted\" and \\back", "\"quoted\" and \\back"},
      {"caf\xe9 \xff\xfe", "caf\xe9 \xff\xfe"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
  };
  for (const auto &c : kCases) EXPECT_EQ(terminal_escaped(c.in), c.out) << c.out;
}

TEST(TextHelpers, WrappedBreaksAtSpacesAndCutsOnlyWordsLongerThanALine) {
  struct Case {
    std::string in;
    size_t columns;
    std::string out;
  };
  const Case cases[] = {
      {"short", 10, "short"},
      {"aaa bbb", 5, "aaa\nbbb"},
      {"aaaaa bbb", 5, "aaaaa\nbbb"},
      {"one two three four", 9, "one two\nthree\nfour"},
      // Breaks already there stay, and start a fresh line.
      {"aaaa\n\nbbbb cc", 6, "aaaa\n\nbbbb\ncc"},
      // A path longer than a line is cut between characters.
      {"/a/very/long/path.sfc", 8, "/a/very/\nlong/pat\nh.sfc"},
      // A UTF-8 character counts once and is never split.
      {"\xC3\xA9\xC3\xA9\xC3\xA9 \xE2\x82\xAC", 4, "\xC3\xA9\xC3\xA9\xC3\xA9\n\xE2\x82\xAC"},
      {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 2, "\xE2\x82\xAC\xE2\x82\xAC\n\xE2\x82\xAC"},
      {"no limit at all", 0, "no limit at all"},
  };
  for (const Case &c : cases) EXPECT_EQ(text_wrapped(c.in, c.columns), c.out) << c.in;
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
