#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "host/desktop.h"
#include "host/input_script.h"
#include "tests/support/env_guard.h"
#include "tests/support/scratch_dir.h"

namespace {

class InputScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_script_clear();
    memset(g_ram, 0, WRAM_SIZE);
    g_turbo = 0;
    g_input_state = 0;
    saveload_ = host_set_saveload(nullptr);
  }
  void TearDown() override {
    host_script_clear();
    host_set_saveload(saveload_);
  }
  void load(const std::string &text) {
    write_text(dir_.file("s.txt"), text);
    LoadInputScript(dir_.file("s.txt").c_str());
  }
  std::vector<u32> ticks(int n) {
    std::vector<u32> out;
    for (int i = 0; i < n; i++) out.push_back(TickScript());
    return out;
  }
  ScratchCwd dir_;
  bool (*saveload_)(int, int) = nullptr;
};

TEST_F(InputScriptTest, PressFramesThenAdvanceCall) {
  load("press a 3\npress b\n");
  EXPECT_EQ(ticks(6), (std::vector<u32>{0x100, 0x100, 0x100, 0, 0x001, 0}));
  EXPECT_EQ(g_script_controllers, 1u);
}

TEST_F(InputScriptTest, WaitThenQuitEndsOnThirdCall) {
  load("wait 2\nquit\n");
  EXPECT_EQ(ticks(2), (std::vector<u32>{0, 0}));
  EXPECT_FALSE(g_script_quit);
  TickScript();
  EXPECT_TRUE(g_script_quit);
  EXPECT_FALSE(g_script_failed);
}

TEST_F(InputScriptTest, NegativeWaitSubtracts) {
  load("wait 5\nwait -2\npress start\n");
  EXPECT_EQ(g_script_count, 1);
  EXPECT_EQ(ticks(4), (std::vector<u32>{0, 0, 0, 0x008}));
}

TEST_F(InputScriptTest, UntilTimesOutOnTheEleventhCall) {
  load("until 100 == 7 10\npress a\n");
  for (int i = 0; i < 10; i++) {
    TickScript();
    ASSERT_FALSE(g_script_quit) << i;
  }
  testing::internal::CaptureStderr();
  TickScript();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("until 00100 timed out after 10 frames"), std::string::npos) << err;
  EXPECT_TRUE(g_script_quit);
  EXPECT_TRUE(g_script_failed);
}

TEST_F(InputScriptTest, UntilThatHoldsStartsTheNextEntryInTheSameCall) {
  g_ram[0x1FFFE] = 0x34;
  g_ram[0x1FFFF] = 0x12;
  load("until16 1FFFE == 1234\npress x\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(TickScript(), 0x200u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ok after 0 frames"), std::string::npos);
}

TEST_F(InputScriptTest, PlayerTwoAndSeparators) {
  EXPECT_EQ(ParseButtonMask("p2:start+a"), (0x008u << 12) | 0x100u);
  EXPECT_EQ(ParseButtonMask("up,left|b"), 0x051u);
  EXPECT_EQ(ParseButtonMask("a+"), 0x100u);  // one trailing separator
  EXPECT_EQ(ParseButtonMask("a++b"), 0u);    // empty part
  testing::internal::CaptureStderr();
  EXPECT_EQ(ParseButtonMask("jump"), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "script: unknown button 'jump'\n");
}

TEST_F(InputScriptTest, PokesAndForcedPokes) {
  load(
      "poke 10 ABCD\npokefor 20 01 0\npoke 1C000 AA BB\npokefor 30 11 22 2\nforcepoke 40 55 "
      "66\n");
  EXPECT_EQ(g_script_count, 5);
  ticks(12);
  EXPECT_EQ(g_ram[0x10], 0xAB);
  EXPECT_EQ(g_ram[0x11], 0xCD);
  EXPECT_EQ(g_ram[0x20], 0x01);
  // Bytes split over several words are all written.
  EXPECT_EQ(g_ram[0x1C000], 0xAA);
  EXPECT_EQ(g_ram[0x1C001], 0xBB);
  EXPECT_EQ(g_ram[0x30], 0x11);
  EXPECT_EQ(g_ram[0x31], 0x22);
  EXPECT_EQ(g_script_force_poke_count, 1);
  g_ram[0x40] = g_ram[0x41] = 0;
  TickScript();  // forced pokes apply on every call
  EXPECT_EQ(g_ram[0x40], 0x55);
  EXPECT_EQ(g_ram[0x41], 0x66);
}

TEST_F(InputScriptTest, HexBytes) {
  u32 len = 0;
  u8 *b = ParseHexBytes(0x1FFFE, "A0b1", &len);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(b[0], 0xA0);
  EXPECT_EQ(b[1], 0xB1);
  free(b);
  EXPECT_EQ(ParseHexBytes(0x1FFFF, "A0B1", &len), nullptr);
  EXPECT_EQ(ParseHexBytes(0, "A", &len), nullptr);
  EXPECT_EQ(ParseHexBytes(0, "G0", &len), nullptr);
}

TEST_F(InputScriptTest, TurboCommands) {
  load("turbo on\npress a 2\nturbo off\n");
  EXPECT_EQ(TickScript(), 0x100u);
  EXPECT_EQ(g_turbo, 1);
  ticks(2);  // the second A, then the call that only advances
  EXPECT_EQ(g_turbo, 1);
  TickScript();
  EXPECT_EQ(g_turbo, 0);
}

// Every malformed line is refused with its file and line number, and the
// script as a whole with it: nothing of it runs.
TEST_F(InputScriptTest, MalformedLinesRefuseTheScript) {
  const struct {
    const char *line, *says;
  } cases[] = {
      {"poke 1C010 ZZ", "'ZZ' is not hex bytes"},
      {"poke 1C020", "too few words; the form is 'poke ADDR BYTES'"},
      {"poke 30 ABC", "'ABC' is not hex bytes"},
      {"poke 1FFFF 0102", "2 bytes at 1FFFF pass the end of work RAM"},
      {"poke 20000 01", "'20000' is not a work-RAM address"},
      {"poke 10 # AA", "too few words"},
      {"pokefor 1C030 11", "too few words; the form is 'pokefor ADDR BYTES N'"},
      {"pokefor 10 11 -1", "'-1' is not a number of frames"},
      {"forcepoke 40", "too few words"},
      {"dump", "too few words; the form is 'dump NAME'"},
      {"dump a/b", "'a/b' is not a plain file name"},
      {"dump a b", "too many words"},
      {"savestate 99", "'99' is not a save slot (0 to 15)"},
      {"savestate 16", "'16' is not a save slot"},
      {"loadstate -1", "'-1' is not a save slot"},
      {"loadstate 1x", "'1x' is not a save slot"},
      {"frobnicate 3", "unknown command 'frobnicate'"},
      {"pressed a", "unknown command 'pressed'"},
      {"quits", "unknown command 'quits'"},
      {"press jump", "unknown button 'jump'"},
      {"press a++b", "an empty button name in 'a++b'"},
      {"press", "too few words"},
      {"press a 2 3", "too many words"},
      {"press a -2", "'-2' is not a number of frames"},
      {"turbo fast", "expected 'turbo on' or 'turbo off'"},
      {"renderer on", "expected 'renderer toggle'"},
      {"until 100 = 1", "'=' is not == or !="},
      {"until 7E0100 == 01", "'7E0100' is not a work-RAM address"},
      {"until 100 == 1FF", "'1FF' is not a hex byte"},
      {"until16 1FFFF == 0", "'1FFFF' is not a work-RAM address (hex, 0 to 1FFFE)"},
      {"until 100 == 1 soon", "'soon' is not a number of frames"},
      {"wait", "too few words"},
      {"wait x", "'x' is not a number of frames"},
      {"quit now", "too many words; the form is 'quit'"},
      {"reset 1", "too many words"},
  };
  for (const auto &c : cases) {
    testing::internal::CaptureStderr();
    write_text(dir_.file("s.txt"), std::string("wait 1\n") + c.line + "\npress a\n");
    EXPECT_FALSE(LoadInputScript(dir_.file("s.txt").c_str())) << c.line;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(dir_.file("s.txt") + ":2: " + c.says), std::string::npos) << c.line << "\n"
                                                                                 << err;
    EXPECT_NE(err.find("(" + std::string(c.line) + ")"), std::string::npos) << err;
    EXPECT_NE(err.find("refused: 1 bad line; nothing was run"), std::string::npos) << err;
    EXPECT_EQ(g_script_count, 0) << c.line;
    EXPECT_EQ(TickScript(), 0u);
  }
}

// A dump's name is refused only when the set would not go by it inside its
// folder: a NUL byte would end it early; other control bytes stay in it.
TEST_F(InputScriptTest, ADumpNameWithANulByteIsRefused) {
  testing::internal::CaptureStderr();
  write_text(dir_.file("s.txt"), std::string("dump a\0b\n", 9));
  EXPECT_FALSE(LoadInputScript(dir_.file("s.txt").c_str()));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_script_count, 0);
  load("dump a\x01b\n");
  ASSERT_EQ(g_script_count, 1);
  EXPECT_STREQ(g_script_entries[0].name, "a\x01b");
}

TEST_F(InputScriptTest, EveryBadLineIsNamedAndALongLineIsNotSplit) {
  testing::internal::CaptureStderr();
  load("press jump\nquit\n\n   # a comment\nfrobnicate\npress " + std::string(300, 'a') +
       "\nquit\n");
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string f = dir_.file("s.txt");
  EXPECT_NE(err.find(f + ":1: unknown button 'jump'"), std::string::npos) << err;
  EXPECT_NE(err.find(f + ":5: unknown command 'frobnicate'"), std::string::npos) << err;
  EXPECT_NE(err.find(f + ":6: the line is longer than 255 characters"), std::string::npos) << err;
  EXPECT_EQ(err.find(f + ":7:"), std::string::npos) << err;  // the tail is not a line of its own
  EXPECT_NE(err.find("refused: 3 bad lines"), std::string::npos) << err;
  EXPECT_EQ(g_script_count, 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(LoadInputScript(dir_.file("missing.txt").c_str()));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("script: cannot open"), std::string::npos);
}

TEST_F(InputScriptTest, SlotsAreTakenAsWritten) {
  load("savestate\nsavestate 15\nloadstate 3\n");
  ASSERT_EQ(g_script_count, 3);
  EXPECT_EQ(g_script_entries[0].slot, 0);
  EXPECT_EQ(g_script_entries[1].slot, 15);
  EXPECT_EQ(g_script_entries[2].slot, 3);
}

bool s_saveload_result;
bool fake_saveload(int, int) {
  return s_saveload_result;
}

// A command that fails at run time fails the run (exit code 3) and says
// which line it was.
TEST_F(InputScriptTest, AFailedSaveOrDumpFailsTheRun) {
  host_set_saveload(fake_saveload);
  s_saveload_result = true;
  load("wait 1\nsavestate 3\npress a\n");
  ticks(3);
  EXPECT_FALSE(g_script_failed);
  s_saveload_result = false;
  load("wait 1\nsavestate 3\npress a\n");
  testing::internal::CaptureStderr();
  ticks(2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("script: line 2: savestate 3 failed"),
            std::string::npos);
  EXPECT_TRUE(g_script_failed);
  EXPECT_TRUE(g_script_quit);
  EXPECT_STREQ(host_script_failure(), "line 2: savestate 3 failed");

  // A dump into a folder that does not exist.
  EnvGuard dump_dir("KORVANE_DUMP_DIR", dir_.file("no/such/folder").c_str());
  load("dump here\npress a\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(TickScript(), 0u);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("script: line 1: dump 'here' could not be written completely into"),
            std::string::npos)
      << err;
  EXPECT_TRUE(g_script_failed);
  EXPECT_TRUE(g_script_quit);
}

// Numbers beyond 32 bits, and sums of them, stay at the ends of the range
// instead of wrapping round (which the sanitizer build stops on).
TEST_F(InputScriptTest, HugeNumbersStayInRange) {
  load(
      "wait 2147483647\nwait 2147483647\npress a\nwait -2147483648\nwait -99999999999\n"
      "press b 99999999999\nuntil 0 == 5A 99999999999\npokefor 10 AB 99999999999\n");
  ASSERT_EQ(g_script_count, 4);
  EXPECT_EQ(g_script_entries[0].wait, INT32_MAX);
  EXPECT_EQ(g_script_entries[1].wait, INT32_MIN);
  EXPECT_EQ(g_script_entries[1].frames, INT32_MAX);
  EXPECT_EQ(g_script_entries[2].timeout, INT32_MAX);
  EXPECT_EQ(g_script_entries[3].frames, INT32_MAX);
  EXPECT_EQ(g_script_counter, INT32_MAX);
  EXPECT_EQ(ticks(3), (std::vector<u32>{0, 0, 0}));
}

TEST_F(InputScriptTest, ZeroFramePressOnlyAdvances) {
  load("press a 0\npress b\n");
  EXPECT_EQ(ticks(2), (std::vector<u32>{0, 0x001}));
}

}  // namespace
