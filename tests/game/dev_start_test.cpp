/*
 * Checks the developer start options from the command line down to the work RAM they set.
 * TwkDevParseArgs leaves its result in state shared by the whole process, so the tests parse their
 * own arguments first and then read the selection or the pending flag. The hook tests go on to run
 * a small synthetic image for a few frames and compare memory and the error stream with what was
 * selected.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/interp_bridge.h"
#include "core/snes.h"
#include "game/dev_start.h"
#include "game/game_rtl.h"
#include "core/headless_machine.h"
#include "tests/support/argv.h"
#include "tests/support/rom_builder.h"

namespace {

// Captures the error stream itself, and googletest allows one stderr capture at a time, so a
// caller must start its own capture after this returns. The arguments are taken by value, which
// leaves the caller's vector usable in failure messages.
int parse(std::vector<std::string> args, std::string *err = nullptr) {
  Argv a(std::move(args));
  testing::internal::CaptureStderr();
  int r = TwkDevParseArgs(&a.argc, a.ptrs.data());
  std::string e = testing::internal::GetCapturedStderr();
  if (err) *err = e;
  return r;
}

TEST(DevStart, ValidSelections) {
  // Course and hole count from 1 in the text and from 0 in the selection. The course kinds start
  // at codes 0, 8, 16 and 24, and the slot is code * 8 + hole: multi:2:3 gives code 16 + 1 = 17,
  // hole 2, slot 17 * 8 + 2 = 138. A map: number is the slot itself, with hole index 0.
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
  // The refused numbers lie just outside the ranges, such as hole 9 or demo 5. map:0256 would be
  // 174 if read as octal and would then fit.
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
  // The option and its value are cut out of the vector in place: argc falls from 5 to 3, the rest
  // keep their order, and the closing null pointer moves up with them.
  Argv a({"g", "--dev-hole", "map:1", "--rom", "x.sfc"});
  ASSERT_EQ(TwkDevParseArgs(&a.argc, a.ptrs.data()), 0);
  ASSERT_EQ(a.argc, 3);
  EXPECT_STREQ(a.ptrs[0], "g");
  EXPECT_STREQ(a.ptrs[1], "--rom");
  EXPECT_STREQ(a.ptrs[2], "x.sfc");
  EXPECT_EQ(a.ptrs[3], nullptr);
  testing::internal::CaptureStdout();
  // The list option counts even where it could be taken for the value of --rom.
  EXPECT_EQ(parse({"g", "--rom", "--dev-hole-list"}), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(kTwkDevHelp) + "\n");
}

TEST(DevStart, PendingFollowsResetAndLoad) {
  ASSERT_EQ(parse({"g", "--dev-hole", "demo:1"}), 0);
  // Loading a state cancels the pending start but keeps the selection, so the reset below arms it
  // again.
  TwkDevStateLoaded();
  EXPECT_FALSE(TwkDevPending());
  TwkDevReset();
  EXPECT_TRUE(TwkDevPending());
  // Parsing without the option drops the earlier selection, so a reset then has nothing to arm.
  ASSERT_EQ(parse({"g"}), 0);
  EXPECT_FALSE(TwkDevPending());
  TwkDevReset();
  EXPECT_FALSE(TwkDevPending());
  int argc = 0;
  char *argv[] = {nullptr};
  EXPECT_EQ(TwkDevParseArgs(&argc, argv), 0);  // an empty vector is left alone
}

// --- the start hooks, on a synthetic image with code at the hook sites ----------

// Reset: native mode, 8-bit registers, JML $80:F0FF. $80:F0FF stores $EE at
// $0100 (skipped by the hook's redirect to $80:F1DB), $F1DB-$F1DE are NOPs,
// $80:F1DF stores $DD at $0101 (skipped: the hook goes on at $80:F256),
// $80:F256 jumps to $80:C168, which stores $CC at $0102 after its hook, then
// spins.
std::vector<u8> start_hook_image() {
  RomBuilder b(RomMap::LoRom, 0x8000);
  // SEP #$30 makes the accumulator 8 bits wide; with 16 bits, each LDA below would swallow the STA
  // opcode after it as part of its operand.
  b.bytes(0x008000, {0x78, 0x18, 0xFB, 0xE2, 0x30, 0x5C, 0xFF, 0xF0, 0x80});
  // The closing 80 FE branches to itself, so without the hooks the program stays here and never
  // reaches the later blocks.
  b.bytes(0x80F0FF, {0xA9, 0xEE, 0x8D, 0x00, 0x01, 0x80, 0xFE});
  b.bytes(0x80F1DB, {0xEA, 0xEA, 0xEA, 0xEA});
  b.bytes(0x80F1DF, {0xA9, 0xDD, 0x8D, 0x01, 0x01, 0x80, 0xFE});
  b.bytes(0x80F256, {0x4C, 0x68, 0xC1});
  b.bytes(0x80C168, {0xA9, 0xCC, 0x8D, 0x02, 0x01, 0x80, 0xFE});
  return b.build();
}

u16 wram_word(u32 offset) {
  // Low byte first, as the 65C816 stores words; offset + 1 must also lie inside g_ram.
  return u16(g_ram[offset] | g_ram[offset + 1] << 8);
}

// The game's hook table on the interpreter alone: the image is not the game's,
// so none of its compiled routines may run.
void run_game_frames(const std::vector<u8> &image, int frames) {
  headless_machine_prepare();
  RtlRegisterGame(&kGameInfo);
  // A failed ASSERT returns from this helper only, and the calling test still goes on to its own
  // checks.
  ASSERT_NE(SnesInit(image.data(), i32(image.size())), nullptr);
  for (int i = 0; i < frames; i++) RtlRunFrame(0);
}

TEST(DevStartHooks, WriteTheSelectionAndSkipTheMenus) {
  ASSERT_EQ(parse({"g", "--dev-two-player", "--dev-hole", "map:12"}), 0);
  testing::internal::CaptureStderr();
  // The temporary image lives until this call returns, so it outlasts the frames that run from it.
  run_game_frames(start_hook_image(), 3);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Developer start: map 12, two players, hole 1\n"), std::string::npos) << err;
  EXPECT_EQ(wram_word(0x17FF), 1);  // two players
  EXPECT_EQ(wram_word(0xEAB9), 0);  // not extra
  // The course code is stored plain and doubled, and the hole index likewise in the next two
  // words.
  EXPECT_EQ(wram_word(0x6A5A), 16);
  EXPECT_EQ(wram_word(0x6A5C), 32);
  EXPECT_EQ(wram_word(0x6A5E), 0);
  EXPECT_EQ(wram_word(0x6A60), 0);
  // The slot is stored times one, two and three.
  EXPECT_EQ(wram_word(0xABB2), 12);
  EXPECT_EQ(wram_word(0xABB4), 24);
  EXPECT_EQ(wram_word(0xABB6), 36);
  EXPECT_EQ(g_ram[0x0100], 0);     // redirected past
  EXPECT_EQ(g_ram[0x0101], 0);     // redirected past
  EXPECT_EQ(g_ram[0x0102], 0xCC);  // runs after its hook
  EXPECT_FALSE(TwkDevPending());
}

TEST(DevStartHooks, CourseSelectionsLeaveTheMapSlotToTheGame) {
  ASSERT_EQ(parse({"g", "--dev-hole", "extra:3:5"}), 0);
  testing::internal::CaptureStderr();
  run_game_frames(start_hook_image(), 3);
  const std::string err = testing::internal::GetCapturedStderr();
  // extra:3:5 is code 8 + 2 = 10 and hole index 4, so the slot is 10 * 8 + 4 = 84. The message
  // counts the hole from 1 again.
  EXPECT_NE(err.find("Developer start: map 84, one player, hole 5\n"), std::string::npos) << err;
  EXPECT_EQ(wram_word(0x17FF), 0);
  EXPECT_EQ(wram_word(0xEAB9), 1);
  EXPECT_EQ(wram_word(0x6A5A), 10);
  EXPECT_EQ(wram_word(0x6A5C), 20);
  EXPECT_EQ(wram_word(0x6A5E), 4);
  EXPECT_EQ(wram_word(0x6A60), 8);
  EXPECT_EQ(wram_word(0xABB2), 0);  // a course kind writes no map slot
}

TEST(DevStartHooks, WithoutASelectionTheGameRunsItsOwnCode) {
  // Clears any selection left by a test that ran earlier in the same process.
  ASSERT_EQ(parse({"g"}), 0);
  run_game_frames(start_hook_image(), 2);
  EXPECT_EQ(g_ram[0x0100], 0xEE);  // no hook: the code at $80:F0FF ran
  EXPECT_EQ(wram_word(0x17FF), 0);
}

void other_hook(CpuState *, u32) {}

TEST(DevStartHooksDeathTest, ARefusedRegistrationAborts) {
  ASSERT_EQ(parse({"g", "--dev-hole", "normal:1:1"}), 0);
  // The statement runs in a child process, so neither the 256 hooks registered at $8000 to $80FF
  // nor the abort reaches the other tests.
  EXPECT_DEATH(
      {
        for (u32 i = 0; i < 256; i++) interp_bridge_add_pre_opcode_hook(0x8000 + i, other_hook);
        TwkDevInitialize();
      },
      "Unable to register developer hole start\n");
}

}  // namespace
