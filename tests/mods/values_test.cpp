// The identifier rule and the value readers of the runtime's TOML subset.
#include <gtest/gtest.h>

#include "mods/mod_catalog.h"

using namespace Korvane;

// A valid id has 1 to 96 characters out of lower-case letters, digits, dot, hyphen and underscore,
// with no dot at either end. The last case shows that bytes beyond ASCII are refused.
TEST(ModValues, IdentifierRule) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"a", true},
      {std::string(96, 'a'), true},
      {"a.b", true},
      {"a-b_c.9", true},
      {std::string(97, 'a'), false},
      {"", false},
      {".a", false},
      {"a.", false},
      {"A", false},
      {"a b", false},
      {"a/b", false},
      {"caf\xc3\xa9", false},
  };
  for (const Case &c : cases) EXPECT_EQ(valid_id(c.text), c.valid) << c.text;
}

TEST(ModValues, QuotedStrings) {
  struct Case {
    std::string value;
    bool ok;
    std::string out;
  } cases[] = {
      {"\"\"", true, ""},
      {"  \"hi there\"  ", true, "hi there"},
      {"\"a\"b\"", true, "a\"b"},  // an unescaped inner quote is taken literally
      {"\"\\\"\\\\\\n\\r\\t\"", true, "\"\\\n\r\t"},
      {"\"", false, ""},
      {"\"\\u0041\"", false, ""},
      {"\"ends\\\"", false, ""},
      {"'single'", false, ""},
      {"bare", false, ""},
  };
  // The output is compared on success alone, so its content after a failure is left open. In the
  // case that ends in a backslash and a quote, that quote is escaped and the string has no closing
  // one.
  for (const Case &c : cases) {
    std::string out = "unchanged";
    EXPECT_EQ(parse_string(c.value, out), c.ok) << c.value;
    if (c.ok) EXPECT_EQ(out, c.out) << c.value;
  }
}

TEST(ModValues, IntegersBooleansAndAddresses) {
  struct IntCase {
    std::string value;
    bool ok;
    i64 out;
  } ints[] = {{" 42 ", true, 42},  {"-7", true, -7},
              {"+7", true, 7},     {"0x10", false, 0},
              {"12abc", false, 0}, {"9223372036854775808", false, 0},
              {"", false, 0},      {"9223372036854775807", true, INT64_MAX}};
  // Unlike the string reader, this one must leave the output as it was on failure, hence the 99.
  // The largest accepted value is 9223372036854775807; one more overflows and is refused instead
  // of being clamped.
  for (const IntCase &c : ints) {
    i64 out = 99;
    EXPECT_EQ(parse_int(c.value, out), c.ok) << c.value;
    EXPECT_EQ(out, c.ok ? c.out : 99) << c.value;
  }
  bool b = false;
  EXPECT_TRUE(parse_bool("true", b));
  EXPECT_TRUE(b);
  // The flag is true at this point, so reading "false" has to change it.
  EXPECT_TRUE(parse_bool("  false ", b));
  EXPECT_FALSE(b);
  for (const char *bad : {"True", "1", "\"true\"", ""}) EXPECT_FALSE(parse_bool(bad, b)) << bad;

  struct HexCase {
    std::string value;
    bool ok;
    u32 out;
  } hex[] = {{"0x1F", true, 31},   {"16", true, 16},
             {"010", true, 8},     {"\"0x7E\"", true, 0x7E},
             {"\" 5 \"", true, 5}, {"0x100000000", false, 0},
             {"", false, 0},       {"0x", false, 0},
             {"'5'", false, 0},    {"0xFFFFFFFF", true, 0xFFFFFFFF}};
  // The prefix picks the base as in C: "0x1F" is 31, "010" is octal 8 and "16" is decimal. Double
  // quotes around the number are allowed, single ones are not, and a value above 32 bits is
  // refused.
  for (const HexCase &c : hex) {
    u32 out = 77;
    EXPECT_EQ(parse_hex_u32(c.value, out), c.ok) << c.value;
    EXPECT_EQ(out, c.ok ? c.out : 77u) << c.value;
  }
}

TEST(ModValues, QuoteTomlRoundTripsEveryByte) {
  std::string all;
  // The counter is an int because a char could not reach 256. Byte 0 is left out of the text.
  for (int c = 1; c < 256; c++) all += char(c);
  std::string back;
  ASSERT_TRUE(parse_string(quote_toml(all), back));
  EXPECT_EQ(back, all);
  EXPECT_EQ(quote_toml("C:\\x\t\"#"), "\"C:\\\\x\\t\\\"#\"");
}

TEST(ModValues, CommentsStopOnlyOutsideStrings) {
  EXPECT_EQ(strip_comment("a = \"x # y\" # z"), "a = \"x # y\" ");
  // The escaped quote does not close the string, so the first # is still inside it and the second
  // one starts the comment. The blank before the cut stays.
  EXPECT_EQ(strip_comment("a = \"q\\\"# still\" # cut"), "a = \"q\\\"# still\" ");
  EXPECT_EQ(strip_comment("# all"), "");
}
