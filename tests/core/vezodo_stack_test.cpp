// The shadow call stack and the resolution of non-local returns.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/cpu_state.h"
#include "core/machine_switches.h"
#include "core/vezodo_stack.h"
#include "tests/support/capture_output.h"
#include "tests/support/env_guard.h"

namespace {

// The shadow stack is process-wide state, so it is emptied before and after each test; a frame
// left behind would shift the depths and skips the next test expects.
class VezodoStackTest : public ::testing::Test {
 protected:
  void SetUp() override { vezodo_stack_frame_reset(); }
  void TearDown() override { vezodo_stack_frame_reset(); }
  // Pushes a compiled frame with the given entry S and return-frame size.
  static void push(const char *name, u16 s, u8 frame) {
    // S and the frame size must be in g_cpu before the push, because VezodoStackPush is handed
    // only the name.
    g_cpu.S = s;
    g_cpu.host_return_valid = frame;
    VezodoStackPush(name);
  }
};

TEST_F(VezodoStackTest, AncestorSkipCountsTheFramesToUnwind) {
  struct Case {
    u16 entry[5];    // entry S of frames 0-4 (4 is the top)
    int tail_frame;  // frame entered by a tail call, or -1
    u16 popped_s;
    int expected;
  };
  // Frames are numbered from the bottom, so S 0x01F0 belongs to frame 1 and the top, frame 4, is 4
  // - 1 = 3 away. In the second row frame 3 was entered by a tail call and is not counted, leaving
  // 2. No frame entered at 0x0123, hence -1.
  const Case cases[] = {
      {{0x01F8, 0x01F0, 0x01E0, 0x01D0, 0x01C0}, -1, 0x01F0, 3},
      {{0x01F8, 0x01F0, 0x01E0, 0x01D0, 0x01C0}, 3, 0x01F0, 2},
      {{0x01F8, 0x01F0, 0x01E0, 0x01D0, 0x01C0}, -1, 0x01D0, 1},
      {{0x01F8, 0x01F0, 0x01E0, 0x01D0, 0x01C0}, -1, 0x0123, -1},
  };
  for (const Case &c : cases) {
    vezodo_stack_frame_reset();
    for (int i = 0; i < 5; i++) {
      push("f", c.entry[i], 3);
      if (i == c.tail_frame) {
        // Runs while frame i is still the top, so the tail-call mark lands on that frame and not
        // on a later one.
        cpu_tailcall_inherit_return_context(0x1000, 3);
        u16 e;
        u8 f;
        ASSERT_EQ(cpu_take_tailcall_return_context(&e, &f), 1);
      }
    }
    EXPECT_EQ(cpu_resolve_ancestor_skip(c.popped_s), c.expected) << std::hex << c.popped_s;
  }
}

TEST_F(VezodoStackTest, OneFrameOrInterpreterFramesNeverResolve) {
  push("only", 0x01F0, 2);
  // The S matches the only frame, but that frame is the top and has no ancestor to unwind to.
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x01F0), -1);
  g_cpu.S = 0x01E0;
  VezodoStackPushInterpreter("interp@$008000");
  push("top", 0x01D0, 2);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x01E0), -1);
}

TEST_F(VezodoStackTest, PostReturnSkipMatchesEntryPlusFrameSize) {
  push("a", 0x01F0, 3);
  push("b", 0x01E0, 2);
  push("c", 0x01D0, 2);
  // Here the match is on S after the return: frame a gives 0x01F0 + 3 = 0x01F3, two below the top.
  // The bare entry S 0x01F0 equals none of 0x01F3, 0x01E2 and 0x01D2.
  EXPECT_EQ(cpu_resolve_post_return_skip(0x01F3), 2);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x01F0), -1);
}

TEST_F(VezodoStackTest, PopAtDepthZeroDoesNothing) {
  EXPECT_STREQ(VezodoStackPop(), "(none)");
  EXPECT_EQ(vezodo_stack_depth(), 0);
}

// Pushes past the 64-frame cap are counted, so their pops remove nothing.
TEST_F(VezodoStackTest, PopsOfDroppedPushesLeaveTheStoredFramesAlone) {
  for (int i = 0; i < 64; i++) push("deep", (u16)(0x1000 + i), 2);
  g_cpu_entry_s[63] = 0x103F;
  for (int i = 0; i < 3; i++) {
    push("dropped", 0x0800, 2);
    // The depth stays at 64, so this write hits slot 63, which belongs to the last stored frame;
    // its 0x103F must be back after the pops.
    g_cpu_entry_s[vezodo_stack_depth() - 1] = 0x0800;  // what a compiled prologue does
  }
  EXPECT_EQ(vezodo_stack_depth(), 64);
  for (int i = 0; i < 3; i++) VezodoStackPop();
  EXPECT_EQ(vezodo_stack_depth(), 64);
  EXPECT_EQ(g_cpu_entry_s[63], 0x103F);
  // The frames below still resolve: frame 62 is the direct caller of 63.
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x103E), 1);
  VezodoStackPop();
  EXPECT_EQ(vezodo_stack_depth(), 63);
}

TEST_F(VezodoStackTest, AbandonRestoresTheCallersStack) {
  CpuState cpu = g_cpu;
  cpu.S = 0x0100;
  EXPECT_EQ(cpu_unresolved_abandon_balanced(&cpu, 0x808000, 0x01F0, 3), 0);
  EXPECT_EQ(cpu.S, 0x01F3);
  // The total also counts earlier calls, so only the difference is compared.
  u64 before = cpu_unresolved_abandon_total();
  for (u32 i = 0; i < 300; i++) cpu_unresolved_abandon_balanced(&cpu, 0x900000 + i, 0x01F0, 2);
  EXPECT_EQ(cpu_unresolved_abandon_total() - before, 300u);
  EXPECT_EQ(cpu.S, 0x01F2);
}

// KORVANE_STACK_CAP_ABORT counts when it is present, empty text included.
TEST_F(VezodoStackTest, AStackCapAbortSwitchSetToEmptyTextAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        setenv("KORVANE_STACK_CAP_ABORT", "", 1);
        vezodo_stack_switches_reload();
        for (int i = 0; i <= VEZODO_STACK_CAP; i++)
          push(i == VEZODO_STACK_CAP ? "over" : "f", 0x01F0, 3);
      },
      "\\[recomp-stack-cap\\] next=over depth=64");
}

// Every fragment of KORVANE_TRAP_ANCESTOR is looked for, however many.
TEST_F(VezodoStackTest, TheAncestorTrapTakesEveryFragment) {
  std::string fragments;
  for (int i = 0; i < 20; i++) fragments += "frag" + std::to_string(100 + i) + ",";
  EnvGuard env(
      {{"KORVANE_TRAP_ANCESTOR", fragments.c_str()}, {"KORVANE_TRAP_ANCESTOR_FRAMES", nullptr}});
  vezodo_stack_switches_reload();
  push("caller", 0x01F0, 3);
  // Only the last of the 20 fragments, frag119, occurs in this name, so a shortened list would
  // print nothing.
  push("x_frag119_y", 0x01E0, 3);
  const std::string err = capture_stderr([] { EXPECT_EQ(cpu_resolve_ancestor_skip(0x01F0), 1); });
  env.set("KORVANE_TRAP_ANCESTOR", nullptr);
  // Reloading after the unset keeps the trap from staying active in later tests.
  vezodo_stack_switches_reload();
  EXPECT_NE(err.find("ret_s=$01F0 top=2 -> skip=1\n"), std::string::npos) << err;
}

}  // namespace
