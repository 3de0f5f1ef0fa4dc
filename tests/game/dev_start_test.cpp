#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/dev_start.h"

namespace {

struct Argv {
  std::vector<std::string> store;
  std::vector<char *> ptrs;
  int argc;
  explicit Argv(std::vector<std::string> args) : store(std::move(args)) {
    for (std::string &s : store) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
    argc = int(store.size());
  }
};

int parse(std::vector<std::string> args, std::string *err = nullptr) {
  Argv a(std::move(args));
  testing::internal::CaptureStderr();
  int r = TwkDevParseArgs(&a.argc, a.ptrs.data());
  std::string e = testing::internal::GetCapturedStderr();
  if (err) *err = e;
  return r;
}

TEST(DevStart, ValidSelections) {
  struct Case {
    std::vector<std::string> args;
    TwkDevSelection want;
  } cases[] = {
      {{"g", "--dev-hole", "normal:3:5"}, {2, 4, 20, 1, 0, 0, 0}},
      {{"g", "--dev-hole", "extra:1:1"}, {8, 0, 64, 1, 0, 0, 1}},
      {{"g", "--dev-hole", "multi:2:3"}, {17, 2, 138, 1, 0, 1, 0}},
      {{"g", "--dev-hole", "multi-extra:4:8"}, {27, 7, 223, 1, 0, 1, 1}},
      {{"g", "--dev-hole", "demo:4"}, {9, 5, 77, 1, 0, 0, 1}},
      {{"g", "--dev-hole", "demo:2"}, {5, 2, 42, 1, 0, 0, 0}},
      {{"g", "--dev-hole", "map:255"}, {31, 0, 255, 1, 1, 0, 0}},
      {{"g", "--dev-two-player", "--dev-hole", "map:12"}, {16, 0, 12, 1, 1, 1, 0}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(parse(c.args), 0) << c.args.back();
    const TwkDevSelection *s = TwkDevGetSelection();
    EXPECT_EQ(s->course_code, c.want.course_code) << c.args.back();
    EXPECT_EQ(s->hole_index, c.want.hole_index) << c.args.back();
    EXPECT_EQ(s->map_slot, c.want.map_slot) << c.args.back();
    EXPECT_EQ(s->selected, 1u);
    EXPECT_EQ(s->raw_map, c.want.raw_map) << c.args.back();
    EXPECT_EQ(s->two_players, c.want.two_players) << c.args.back();
    EXPECT_EQ(s->extra, c.want.extra) << c.args.back();
    EXPECT_TRUE(TwkDevPending());
  }
}

TEST(DevStart, InvalidSelections) {
  const std::vector<std::vector<std::string>> cases = {
      {"g", "--dev-hole", "map:300"},
      {"g", "--dev-hole", "normal:9:1"},
      {"g", "--dev-hole", "normal:0:1"},
      {"g", "--dev-hole", "normal:1:1x"},
      {"g", "--dev-hole", "demo:0"},
      {"g", "--dev-hole", "demo:5"},
      {"g", "--dev-hole", "multi:5:1"},
      {"g", "--dev-hole", "normal:1:9"},
      {"g", "--dev-hole", "norm:1:1"},
      {"g", "--dev-hole", "map:"},
      {"g", "--dev-hole", "map:-1"},
      {"g", "--dev-hole", "map:0256"},
      {"g", "--dev-hole"},
      {"g", "--dev-hole", "map:1", "--dev-hole", "map:2"},
      {"g", "--dev-two-player"},
      {"g", "--dev-two-player", "--dev-hole", "normal:1:1"},
      {"g", "--dev-two-player", "--dev-two-player", "--dev-hole", "map:1"},
  };
  for (const auto &args : cases) {
    std::string err;
    EXPECT_EQ(parse(args, &err), -1) << args.back();
    EXPECT_EQ(err, "Invalid developer hole selection. Use --dev-hole-list for syntax.\n");
  }
}

TEST(DevStart, HelpAndArgumentOrder) {
  Argv a({"g", "--dev-hole", "map:1", "--rom", "x.sfc"});
  ASSERT_EQ(TwkDevParseArgs(&a.argc, a.ptrs.data()), 0);
  ASSERT_EQ(a.argc, 3);
  EXPECT_STREQ(a.ptrs[0], "g");
  EXPECT_STREQ(a.ptrs[1], "--rom");
  EXPECT_STREQ(a.ptrs[2], "x.sfc");
  EXPECT_EQ(a.ptrs[3], nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(parse({"g", "--rom", "--dev-hole-list"}), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(kTwkDevHelp) + "\n");
}

TEST(DevStart, PendingFollowsResetAndLoad) {
  ASSERT_EQ(parse({"g", "--dev-hole", "demo:1"}), 0);
  TwkDevStateLoaded();
  EXPECT_FALSE(TwkDevPending());
  TwkDevReset();
  EXPECT_TRUE(TwkDevPending());
  ASSERT_EQ(parse({"g"}), 0);
  EXPECT_FALSE(TwkDevPending());
  TwkDevReset();
  EXPECT_FALSE(TwkDevPending());
  int argc = 0;
  char *argv[] = {nullptr};
  EXPECT_EQ(TwkDevParseArgs(&argc, argv), 0);  // an empty vector is left alone
}

}  // namespace
