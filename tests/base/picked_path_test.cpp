// The one rule for a picked path, whichever picker picked it: what fits the
// caller's buffer and breaks no line is taken (a tab or an escape included);
// anything else is refused with a line that says why and what to do.
#include "base/picked_path.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/capture_output.h"

namespace {

TEST(PickedPath, FitsAndBreaksNoLine) {
  const std::string kTooLong =
      "The path picked is 512 bytes long, longer than the program keeps (511 bytes). Move it to "
      "a shorter path and pick it again.";
  const std::string kBreak =
      "The path picked holds a line break, which the program's files cannot keep. Rename it (or "
      "the folder holding it) and pick it again.";
  const std::string dir = "/home/p/roms/";
  const struct {
    const char *what;
    std::string path;
    std::string want;  // how the line begins; empty: taken
  } kCases[] = {
      {"511 bytes fit", dir + std::string(511 - dir.size(), 'a'), ""},
      {"512 bytes do not", dir + std::string(512 - dir.size(), 'a'), kTooLong},
      {"line break", dir + "bad\nname.sfc", kBreak},
      {"carriage return at the end", dir + "bad.sfc\r", kBreak},
      {"in a folder's name", "/home/p/two\nlines/game.sfc", kBreak},
      // Any other byte reads back from a one-line file as it was written.
      {"carriage return inside", dir + "bad\rname.sfc", ""},
      {"tab", dir + "a\tb.sfc", ""},
      {"escape", dir + "\x1b[2J.sfc", ""},
      {"another low byte", dir + "a\x01.sfc", ""},
      {"delete", dir + "a\x7f.sfc", ""},
      {"plain UTF-8", dir + "Tumblewick (E) \xC3\xA9 \xE2\x98\x83 \xF0\x9F\x8E\xAE.sfc", ""},
      {"spaces and quotes", dir + "It's \"the\" game [!].sfc", ""},
      // Too long and a line break: the length is said first (the path is cut
      // nowhere either way).
      {"both", dir + "x\n" + std::string(600, 'a'), "The path picked is 615 bytes long"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string got = picked_path_refusal(c.path, 511);
    EXPECT_EQ(got.empty(), c.want.empty()) << got;
    EXPECT_EQ(got.substr(0, c.want.size()), c.want);
  }
  // The limit is the caller's.
  EXPECT_EQ(picked_path_refusal("/a/b.sfc", 8), "");
  EXPECT_NE(picked_path_refusal("/a/b.sfc", 7), "");
}

// On the error stream the refusal names the path, escaped, in one line.
TEST(PickedPath, TheRefusalIsSaidOnceWithThePath) {
  const std::string path = "/roms/bad\nname.sfc";
  const std::string why = picked_path_refusal(path, 511);
  const std::string err = capture_stderr([&] { picked_path_say_refusal(path, why); });
  EXPECT_EQ(err, "File dialog: \"/roms/bad\\nname.sfc\" is refused. " + why + "\n");
}

}  // namespace
