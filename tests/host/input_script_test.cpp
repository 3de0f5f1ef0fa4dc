#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "host/desktop.h"
#include "host/input_script.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_run.h"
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
  load("poke 10 ABCD\npokefor 20 01 0\npoke 1C000 AABB\npokefor 30 1122 2\nforcepoke 40 5566\n");
  EXPECT_EQ(g_script_count, 5);
  ticks(12);
  EXPECT_EQ(g_ram[0x10], 0xAB);
  EXPECT_EQ(g_ram[0x11], 0xCD);
  EXPECT_EQ(g_ram[0x20], 0x01);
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

// A script is opened as a regular file only, without waiting: a pipe named
// as the script is refused with the line a missing one gets, and never holds
// the run (a stuck child ends by its alarm).
TEST_F(InputScriptTest, APipeNamedAsTheScriptIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo("pipe.txt", 0600), 0);
  EXPECT_TRUE(in_child([] {
    bool loaded = true;
    const std::string err = capture_stderr([&] { loaded = LoadInputScript("pipe.txt"); });
    return !loaded && err == "script: cannot open 'pipe.txt'\n";
  }));
}

// A malformed line is said in the reader's words, and the script as a
// whole is refused with it: nothing of it runs, and nothing more is said.
TEST_F(InputScriptTest, MalformedLinesRefuseTheScript) {
  const struct {
    const char *line, *says;
  } cases[] = {
      {"poke 1C010 ZZ", "script: bad poke line: poke 1C010 ZZ"},
      {"poke 1C020", "script: bad poke line: poke 1C020"},
      {"poke 30 ABC", "script: bad poke line: poke 30 ABC"},
      {"poke 1FFFF 0102", "script: bad poke line: poke 1FFFF 0102"},
      {"poke 20000 01", "script: bad poke line: poke 20000 01"},
      {"poke 10 # AA", "script: bad poke line: poke 10 # AA"},
      {"poke 1C000 AA BB", "script: bad poke line: poke 1C000 AA BB"},
      {"pokefor 1C030 11", "script: bad pokefor line: pokefor 1C030 11"},
      {"pokefor 10 11 -1", "script: bad pokefor line: pokefor 10 11 -1"},
      {"pokefor 10 11 22 2", "script: bad pokefor line: pokefor 10 11 22 2"},
      {"forcepoke 40", "script: bad forcepoke line: forcepoke 40"},
      {"forcepoke 40 55 66", "script: bad forcepoke line: forcepoke 40 55 66"},
      {"dump", "script: bad dump line: dump"},
      {"dump a/b", "script: bad dump line: dump a/b"},
      {"dump a b", "script: bad dump line: dump a b"},
      {"savestate 99", "script: bad savestate line: savestate 99"},
      {"loadstate -1", "script: bad loadstate line: loadstate -1"},
      {"loadstate 1x", "script: bad loadstate line: loadstate 1x"},
      {"frobnicate 3", "script: unknown command 'frobnicate'"},
      {"pressed a", "script: unknown command 'pressed'"},
      {"quits", "script: unknown command 'quits'"},
      {"press jump", "script: unknown button 'jump'"},
      {"press a+jump+b", "script: unknown button 'jump'"},
      {"press a++b", "script: bad press line: press a++b"},
      {"press", "script: bad press line: press"},
      {"press a 2 3", "script: bad press line: press a 2 3"},
      {"press a -2", "script: bad press line: press a -2"},
      {"turbo fast", "script: expected 'turbo on' or 'turbo off': turbo fast"},
      {"turbo", "script: expected 'turbo on' or 'turbo off': turbo"},
      {"renderer on", "script: expected 'renderer toggle': renderer on"},
      {"until 100 = 1", "script: bad until line: until 100 = 1"},
      {"until 7E0100 == 01", "script: bad until line: until 7E0100 == 01"},
      {"until 100 == 1FF", "script: bad until line: until 100 == 1FF"},
      {"until16 1FFFF == 0", "script: bad until16 line: until16 1FFFF == 0"},
      {"until 100 == 1 soon", "script: bad until line: until 100 == 1 soon"},
      {"until 100 ==", "script: bad until line: until 100 =="},
      {"wait", "script: bad wait line: wait"},
      {"wait x", "script: bad wait line: wait x"},
      {"quit now", "script: bad quit line: quit now"},
      {"reset 1", "script: bad reset line: reset 1"},
  };
  for (const auto &c : cases) {
    testing::internal::CaptureStderr();
    write_text(dir_.file("s.txt"), std::string("wait 1\n") + c.line + "\npress a\n");
    EXPECT_FALSE(LoadInputScript(dir_.file("s.txt").c_str())) << c.line;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.says) + "\n") << c.line;
    EXPECT_EQ(g_script_count, 0) << c.line;
    EXPECT_EQ(TickScript(), 0u);
  }
}

// A dump's name is refused only when the set would not go by it inside its
// folder: a NUL byte would end it early; other control bytes, "..", and "\\"
// stay in it.
TEST_F(InputScriptTest, ADumpNameWithANulByteIsRefused) {
  testing::internal::CaptureStderr();
  write_text(dir_.file("s.txt"), std::string("dump a\0b\n", 9));
  EXPECT_FALSE(LoadInputScript(dir_.file("s.txt").c_str()));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_script_count, 0);
  load("dump a\x01b\ndump ..\ndump x\\y\n");
  ASSERT_EQ(g_script_count, 3);
  EXPECT_STREQ(g_script_entries[0].name, "a\x01b");
  EXPECT_STREQ(g_script_entries[1].name, "..");  // the set "...wram.bin" and so on
  EXPECT_STREQ(g_script_entries[2].name, "x\\y");
}

// Every bad line is said, one line each; a line longer than the reader takes
// is refused whole (its tail is no line of its own); a file that does not
// open is said without a reason of the system's.
TEST_F(InputScriptTest, EveryBadLineIsSaidAndALongLineIsNotSplit) {
  testing::internal::CaptureStderr();
  load("press jump\nquit\n\n   # a comment\nfrobnicate\npress " + std::string(300, 'a') +
       "\nquit\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "script: unknown button 'jump'\nscript: unknown command 'frobnicate'\n"
            "script: bad press line: press " +
                std::string(250, 'a') + "\n");
  EXPECT_EQ(g_script_count, 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(LoadInputScript(dir_.file("missing.txt").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "script: cannot open '" + dir_.file("missing.txt") + "'\n");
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

// A command that fails at run time fails the run (exit code 3); its line
// and reason go into the run's exit reason, not onto the terminal.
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
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(g_script_failed);
  EXPECT_TRUE(g_script_quit);
  EXPECT_STREQ(host_script_failure(), "line 2: savestate 3 failed");

  // A dump into a folder that does not exist.
  EnvGuard dump_dir("KORVANE_DUMP_DIR", dir_.file("no/such/folder").c_str());
  load("dump here\npress a\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(TickScript(), 0u);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(" dump here partial\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("script: "), std::string::npos) << err;
  EXPECT_NE(std::string(host_script_failure()).find("line 1: dump 'here' could not be written"),
            std::string::npos)
      << host_script_failure();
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
