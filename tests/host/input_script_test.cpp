#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "host/desktop.h"
#include "host/input_script.h"
#include "tests/support/scratch_dir.h"

namespace {

class InputScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_script_clear();
    memset(g_ram, 0, WRAM_SIZE);
    g_turbo = 0;
    g_input_state = 0;
  }
  void TearDown() override { host_script_clear(); }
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

TEST_F(InputScriptTest, NegativeWaitAndBadLinesKeepTheWait) {
  // wait 5 - 2 = 3 stays through the bad until line for the press.
  load("wait 5\nwait -2\nuntil 7E0100 == 01\npress start\n");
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
  load("poke 10 ABCD\npokefor 20 01 0\npoke 1FFFF 0102\npoke 30 ABC\nforcepoke 40 55\n");
  EXPECT_EQ(g_script_count, 3);  // the odd and the overlong pokes are skipped
  ticks(6);
  EXPECT_EQ(g_ram[0x10], 0xAB);
  EXPECT_EQ(g_ram[0x11], 0xCD);
  EXPECT_EQ(g_ram[0x20], 0x01);
  EXPECT_EQ(g_script_force_poke_count, 1);
  g_ram[0x40] = 0;
  TickScript();  // forced pokes apply on every call
  EXPECT_EQ(g_ram[0x40], 0x55);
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

TEST_F(InputScriptTest, TurboCommandsAndWholeWords) {
  testing::internal::CaptureStderr();
  load("pressed a\nquits\nturbo on\npress a 2\nturbo off\n");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("script: unknown command 'pressed'"), std::string::npos);
  EXPECT_NE(err.find("script: unknown command 'quits'"), std::string::npos);
  EXPECT_EQ(TickScript(), 0x100u);
  EXPECT_EQ(g_turbo, 1);
  ticks(2);  // the second A, then the call that only advances
  EXPECT_EQ(g_turbo, 1);
  TickScript();
  EXPECT_EQ(g_turbo, 0);
}

TEST_F(InputScriptTest, MalformedTurboFailsTheRun) {
  testing::internal::CaptureStderr();
  load("turbo fast\npress a\n");
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(g_script_quit);
  EXPECT_TRUE(g_script_failed);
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
