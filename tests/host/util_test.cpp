/*
 * Feeds small literal inputs to the host helpers for text, files, growing arrays, packed blobs and
 * patches, and compares exact results. The text helpers cut their input in place, so those tests
 * hand over writable arrays, and a cursor carries the position from one call to the next. Blobs
 * are written out byte by byte, so the expected pointers can be counted by hand. Patches are built
 * by make_patch and then applied, first intact and then with a wrong source, a flipped bit and a
 * short length. Buffers returned by the helpers are released with free.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/crc32.h"
#include "host/util.h"
#include "tests/support/bps_writer.h"
#include "tests/support/scratch_dir.h"

namespace {

TEST(Util, NextDelimYieldsTokensAndEmptyItems) {
  char text[] = "a, b,,c";
  char *cursor = text;
  // The blank after a comma is dropped, but the nothing between two commas comes back as an empty
  // string, not null. Only null ends the loop, so empty items do not stop it early.
  std::vector<std::string> tokens;
  while (char *t = NextDelim(&cursor, ',')) tokens.push_back(t);
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(cursor, nullptr);
}

TEST(Util, NextLineStripCommentsCutsCommentAndBlanks) {
  // The blanks before the # go with the comment, and the last line needs no newline to be
  // returned.
  char text[] = "  key = value # note\r\nnext";
  char *cursor = text;
  EXPECT_STREQ(NextLineStripComments(&cursor), "key = value");
  EXPECT_STREQ(NextLineStripComments(&cursor), "next");
  EXPECT_EQ(NextLineStripComments(&cursor), nullptr);
}

TEST(Util, NextPossiblyQuotedString) {
  char text[] = "  \"my file.ini\"  rest";
  char *cursor = text;
  EXPECT_STREQ(NextPossiblyQuotedString(&cursor), "my file.ini");
  EXPECT_STREQ(NextPossiblyQuotedString(&cursor), "rest");
  // At the end this helper gives an empty string where the two above give null, so a loop over it
  // must test the first character.
  EXPECT_STREQ(NextPossiblyQuotedString(&cursor), "");
  char open[] = "\"unterminated name";
  cursor = open;
  EXPECT_STREQ(NextPossiblyQuotedString(&cursor), "unterminated name");
}

TEST(Util, SplitKeyValue) {
  // Blanks around the = go from both sides, but those after the value stay: "30 " keeps its last
  // space.
  char line[] = "Volume \t=  30 ";
  char *value = SplitKeyValue(line);
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(line, "Volume");
  EXPECT_STREQ(value, "30 ");
  char none[] = "no equals";
  EXPECT_EQ(SplitKeyValue(none), nullptr);
}

TEST(Util, Comparisons) {
  EXPECT_TRUE(StringEqualsNoCase("KeyMap", "keymap"));
  EXPECT_FALSE(StringEqualsNoCase("KeyMap", "keymaps"));
  EXPECT_STREQ(StringStartsWithNoCase("Shift+F1", "shift+"), "F1");
  EXPECT_STREQ(StringStartsWithNoCase("abc", ""), "abc");
  EXPECT_EQ(StringStartsWithNoCase("ab", "abc"), nullptr);
  // Unlike the two comparisons above, SkipPrefix minds the case, so "!Include" does not match.
  EXPECT_STREQ(SkipPrefix("!include x", "!include "), "x");
  EXPECT_EQ(SkipPrefix("!Include x", "!include "), nullptr);
}

TEST(Util, ReplaceFilenameWithNewPath) {
  char *a = ReplaceFilenameWithNewPath("dir/sub/config.ini", "extra.ini");
  EXPECT_STREQ(a, "dir/sub/extra.ini");
  char *b = ReplaceFilenameWithNewPath("config.ini", "extra.ini");
  EXPECT_STREQ(b, "extra.ini");
  // A backslash ends the directory part just as a slash does.
  char *c = ReplaceFilenameWithNewPath("C:\\games\\config.ini", "x.ini");
  EXPECT_STREQ(c, "C:\\games\\x.ini");
  free(a);
  free(b);
  free(c);
}

TEST(Util, ParseBoolTable) {
  struct Case {
    const char *text;
    int accepted;
    bool value;
  } cases[] = {{"TRUE", 1, true}, {"Off", 1, false}, {"yes", 1, true}, {"0", 1, false},
               {"on", 1, true},   {"2", 0, false},   {"", 0, false},   {"yes ", 0, false}};
  for (const Case &c : cases) {
    // Starting from the opposite of the table's value shows whether out was written: an accepted
    // word must flip it, and a refused one must leave it alone.
    bool out = !c.value;
    bool before = out;
    EXPECT_EQ(ParseBool(c.text, &out), c.accepted) << c.text;
    EXPECT_EQ(out, c.accepted ? c.value : before) << c.text;
  }
  // With no output pointer the result is the value itself, so "off" and "maybe" both give 0 and
  // cannot be told apart.
  EXPECT_EQ(ParseBool("yes", nullptr), 1);
  EXPECT_EQ(ParseBool("off", nullptr), 0);
  EXPECT_EQ(ParseBool("maybe", nullptr), 0);
}

TEST(Util, ReadWholeFileTerminatesAndReportsLength) {
  ScratchCwd dir;
  // The explicit length keeps the zero byte inside the data. The file's length is 4, and data[4]
  // is the terminator added behind it.
  write_text("f.bin", std::string("ab\0c", 4));
  size_t n = 0;
  u8 *data = ReadWholeFile("f.bin", &n);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(data[4], 0);
  free(data);
  EXPECT_EQ(ReadWholeFile("missing.bin", &n), nullptr);
  EXPECT_EQ(ReadWholeFile(dir.path().c_str(), &n), nullptr);  // a directory is not a file
}

TEST(Util, ByteArrayGrowth) {
  ByteArray arr = {};
  ByteArray_AppendData(&arr, "abc", 3);
  EXPECT_EQ(arr.size, 3u);
  EXPECT_EQ(arr.capacity, 8u);  // 0 + 0 + 8
  // Nine bytes no longer fit in 8, so the array grows to the old capacity plus half of it plus 8.
  ByteArray_AppendData(&arr, "defghi", 6);
  EXPECT_EQ(arr.capacity, 20u);  // 8 + 4 + 8
  EXPECT_EQ(memcmp(arr.data, "abcdefghi", 9), 0);
  ByteArray_Destroy(&arr);
  EXPECT_EQ(arr.data, nullptr);
}

TEST(Util, FindAddrInMemblk) {
  // Two ranges: $008000 -> offset 20, $018000 -> offset 24.
  std::vector<u8> blob = {2, 0, 0x00, 0x80, 0x00, 0x00, 0x80, 0x01, 20,  0,   0,   24,  0,
                          0, 0, 0,    0,    0,    0,    0,    'a',  'b', 'c', 'd', 'e', 'f'};
  // After a two-byte count come the three-byte start addresses, then the three-byte offsets, low
  // byte first. $018001 is 1 past the second start, so it lands at 24 + 1 = 25; $018002 gives 26,
  // the blob's size, and is refused.
  MemBlk b = {blob.data(), blob.size()};
  EXPECT_EQ(FindAddrInMemblk(b, 0x007FFF), nullptr);
  EXPECT_EQ(FindAddrInMemblk(b, 0x008001), blob.data() + 21);
  EXPECT_EQ(FindAddrInMemblk(b, 0x018001), blob.data() + 25);
  EXPECT_EQ(FindAddrInMemblk(b, 0x018002), nullptr);  // past the blob
  // Ten bytes end inside the first offset, so the tables themselves are incomplete.
  MemBlk short_blob = {blob.data(), 10};
  EXPECT_EQ(FindAddrInMemblk(short_blob, 0x008000), nullptr);
}

TEST(Util, FindIndexInMemblk) {
  // 16-bit offsets, N = 2: elements "ab", "cde", "f".
  std::vector<u8> blob = {2, 0, 5, 0, 'a', 'b', 'c', 'd', 'e', 'f', 0x02, 0x80};
  // The offsets 2 and 5 say where the second and third elements begin, counted from 'a'. The first
  // begins at 0 and the last ends at the two-byte trailer, so N offsets make N + 1 elements.
  MemBlk b = {blob.data(), blob.size()};
  MemBlk e0 = FindIndexInMemblk(b, 0), e1 = FindIndexInMemblk(b, 1), e2 = FindIndexInMemblk(b, 2);
  EXPECT_EQ(std::string((const char *)e0.ptr, e0.size), "ab");
  EXPECT_EQ(std::string((const char *)e1.ptr, e1.size), "cde");
  EXPECT_EQ(std::string((const char *)e2.ptr, e2.size), "f");
  EXPECT_EQ(FindIndexInMemblk(b, 3).ptr, nullptr);
  // An offset that points past the data region gives an empty slice.
  std::vector<u8> bad = {9, 0, 'a', 0x01, 0x80};
  EXPECT_EQ(FindIndexInMemblk({bad.data(), bad.size()}, 0).size, 0u);
  // One byte cannot hold the two-byte trailer.
  EXPECT_EQ(FindIndexInMemblk({bad.data(), 1}, 0).ptr, nullptr);
}

// Needs src and dst to agree in their first two bytes and dst to have at least three; a shorter
// one would wrap the unsigned length below.
std::vector<u8> make_patch(const std::vector<u8> &src, const std::vector<u8> &dst) {
  // SourceRead 2 bytes, TargetRead the rest.
  std::vector<u8> actions;
  // A BPS action holds its length less one above two bits of action code: two bytes of SourceRead
  // give 4, and four bytes of TargetRead give 3 << 2 | 1 = 13.
  append_bps_number(&actions, (2 - 1) << 2 | 0);
  append_bps_number(&actions, u64(dst.size() - 2 - 1) << 2 | 1);
  actions.insert(actions.end(), dst.begin() + 2, dst.end());
  return bps_patch(src, dst, actions, dst.size());
}

TEST(Util, ApplyBpsRoundTripAndRefusals) {
  std::vector<u8> src = {'h', 'e', 'l', 'l', 'o'};
  std::vector<u8> dst = {'h', 'e', 'y', '!', '!', '!'};
  std::vector<u8> patch = make_patch(src, dst);
  size_t n = 0;
  u8 *out = ApplyBps(src.data(), src.size(), patch.data(), patch.size(), &n);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::vector<u8>(out, out + n), dst);
  free(out);
  // Same length but another first byte: only the source checksum in the patch can tell this from
  // the right input.
  std::vector<u8> other = {'j', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(ApplyBps(other.data(), other.size(), patch.data(), patch.size(), &n), nullptr);
  std::vector<u8> damaged = patch;
  damaged[10] ^= 1;
  EXPECT_EQ(ApplyBps(src.data(), src.size(), damaged.data(), damaged.size(), &n), nullptr);
  // Eight bytes are fewer than the three four-byte checksums that end a BPS patch.
  EXPECT_EQ(ApplyBps(src.data(), src.size(), patch.data(), 8, &n), nullptr);
}

}  // namespace
