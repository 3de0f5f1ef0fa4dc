// Replays every parser fuzz target on its seed corpus and on damaged copies of
// the seeds, in every build: the targets keep building and the parsers keep
// surviving what the fuzzer found before (the fuzzer itself needs clang).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/post_mortem.h"
#include "host/ruk_config.h"
#include "tests/fuzz/parser_fuzz_targets.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<u8> read_all(const fs::path &path) {
  std::vector<u8> out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return out;
  u8 buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

std::vector<std::vector<u8>> seeds_of(const char *name) {
  std::vector<std::vector<u8>> seeds;
  const fs::path corpus = fs::path(TWK_FUZZ_CORPUS_DIR) / name;
  if (fs::is_directory(corpus))
    for (const auto &e : fs::directory_iterator(corpus))
      if (e.is_regular_file()) seeds.push_back(read_all(e.path()));
  const ScratchDir dir("parser_seeds");
  if (twk_parser_fuzz_write_seeds(name, dir.path()))
    for (const auto &e : fs::directory_iterator(dir.path())) seeds.push_back(read_all(e.path()));
  return seeds;
}

// Texts a mutation may splice in: numbers at the ends of their range, NUL
// bytes, and the lines that make the formats include or repeat themselves.
const std::string kSplices[] = {"2147483647",
                                "-2147483648",
                                "99999999999999999999",
                                std::string(1, '\0'),
                                "\n!include config.ini\n",
                                "\n#include \"fuzz.glsl\"\n",
                                "\n@@@\n",
                                "\nshaders = 20\n",
                                "\n[player1]\nA = ",
                                "\nwait 2147483647\n",
                                "\r\n",
                                "1e300"};

class ParserFuzzReplay : public ::testing::TestWithParam<int> {};

TEST_P(ParserFuzzReplay, SeedsAndDamagedCopiesAreSurvived) {
  const ParserFuzzTarget &t = kParserFuzzTargets[GetParam()];
  const std::vector<std::vector<u8>> seeds = seeds_of(t.name);
  ASSERT_FALSE(seeds.empty()) << "no seeds for " << t.name;
  t.one(nullptr, 0);
  u32 x = 2024u + u32(GetParam());
  auto next = [&x] { return x = x * 1103515245u + 12345u; };
  for (const std::vector<u8> &seed : seeds) {
    t.one(seed.data(), seed.size());
    for (int i = 0; i < 60; i++) {
      std::vector<u8> b = seed;
      const size_t at = b.empty() ? 0 : (next() >> 4) % b.size();
      switch (next() % 4) {
        case 0:
          if (!b.empty()) b[at] ^= u8(1 + (next() & 0x7F));
          break;
        case 1:
          b.resize(at);
          break;
        case 2: {
          const std::string &splice = kSplices[next() % (sizeof kSplices / sizeof kSplices[0])];
          b.insert(b.begin() + long(at), splice.begin(), splice.end());
          break;
        }
        default:
          b.insert(b.begin() + long(at), b.begin(), b.begin() + long(at));
          break;
      }
      t.one(b.data(), b.size());
    }
  }
}

// A file that includes itself with [GamepadMap] lines fills the table of pad
// bindings: the reader takes the fatal path, and the config target takes that
// exit as the input's outcome and returns, leaving Die as it found it.
TEST(ParserFuzzFatalExit, ConfigTargetReturnsFromTheReadersExit) {
  const std::vector<u8> cycle =
      read_all(fs::path(TWK_FUZZ_CORPUS_DIR) / "config" / "seed-gamepad-include-cycle.ini");
  ASSERT_FALSE(cycle.empty());
  static std::string s_message;
  struct Stopped {};
  {
    const ScratchCwd here("parser_fatal");
    write_text("config.ini", std::string(cycle.begin(), cycle.end()));
    struct Hook {
      PostMortemDieHook previous = post_mortem_set_die_hook_for_test([](const char *message) {
        s_message = message;
        throw Stopped();
      });
      ~Hook() { post_mortem_set_die_hook_for_test(previous); }
    } hook;
    EXPECT_THROW(ParseConfigFile(nullptr), Stopped);
    ConfigResetForTest();
  }
  EXPECT_EQ(s_message, "Too many joypad keys");
  twk_parser_fuzz_target("config")->one(cycle.data(), cycle.size());
  EXPECT_EQ(post_mortem_set_die_hook_for_test(nullptr), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Targets, ParserFuzzReplay, ::testing::Range(0, kParserFuzzTargetCount),
                         [](const auto &info) {
                           return std::string(kParserFuzzTargets[info.param].name);
                         });

}  // namespace
