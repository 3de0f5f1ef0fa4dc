// Execution policy resolution and guarded byte patches (status codes, group
// suspension, and a patch over a loaded cartridge's ROM bytes).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cart.h"
#include "core/execution_mode.h"
#include "core/guarded_patch.h"
#include "tests/core/machine_fixture.h"
#include "tests/support/capture_output.h"
#include "tests/support/env_guard.h"

using namespace twk_test;

namespace {

// --- execution policy ----------------------------------------------------------

TEST(ExecutionPolicy, ResolutionTable) {
  // A null mode_env or floor_env stands for a variable that is not set. The values are passed
  // straight to korvane_execution_resolve, so this test does not touch the process environment.
  struct Case {
    int build_default;
    const char *mode_env;
    const char *floor_env;
    int mode;
    const char *source;
  };
  // The rows pin the order of precedence: KORVANE_FORCE_FLOOR beats KORVANE_EXECUTION_MODE, which
  // beats the build default. With mode "on" and floor "1" the result is OFF and the source names
  // the floor variable. A floor of "0" counts as not asked for, while "yes" counts as asked. Mode
  // words match in either case, "HLE" and "lle" being accepted for ON and OFF, and an unknown word
  // such as "sometimes" leaves the build default in force.
  const Case cases[] = {
      {KORVANE_EXECUTION_ON, nullptr, nullptr, KORVANE_EXECUTION_ON, "build default"},
      {KORVANE_EXECUTION_ON, "", nullptr, KORVANE_EXECUTION_ON, "build default"},
      {KORVANE_EXECUTION_OFF, "HLE", nullptr, KORVANE_EXECUTION_ON, "KORVANE_EXECUTION_MODE"},
      {KORVANE_EXECUTION_ON, "lle", nullptr, KORVANE_EXECUTION_OFF, "KORVANE_EXECUTION_MODE"},
      {KORVANE_EXECUTION_OFF, "Verify", nullptr, KORVANE_EXECUTION_VERIFY,
       "KORVANE_EXECUTION_MODE"},
      {KORVANE_EXECUTION_OFF, "FORCE", nullptr, KORVANE_EXECUTION_FORCE, "KORVANE_EXECUTION_MODE"},
      {KORVANE_EXECUTION_OFF, "auto", nullptr, KORVANE_EXECUTION_AUTO, "KORVANE_EXECUTION_MODE"},
      {KORVANE_EXECUTION_AUTO, "sometimes", nullptr, KORVANE_EXECUTION_AUTO, "build default"},
      {KORVANE_EXECUTION_ON, "on", "1", KORVANE_EXECUTION_OFF, "KORVANE_FORCE_FLOOR"},
      {KORVANE_EXECUTION_ON, nullptr, "yes", KORVANE_EXECUTION_OFF, "KORVANE_FORCE_FLOOR"},
      {KORVANE_EXECUTION_ON, nullptr, "0", KORVANE_EXECUTION_ON, "build default"},
      {KORVANE_EXECUTION_ON, nullptr, "", KORVANE_EXECUTION_ON, "build default"},
  };
  for (const Case &c : cases) {
    KorvaneExecutionResolution r =
        korvane_execution_resolve(c.build_default, c.mode_env, c.floor_env);
    EXPECT_EQ(r.mode, c.mode) << (c.mode_env ? c.mode_env : "(unset)") << " / "
                              << (c.floor_env ? c.floor_env : "(unset)");
    EXPECT_STREQ(r.source, c.source);
  }
}

// A value that names no mode is printed as the player set it, its control
// bytes escaped.
TEST(ExecutionPolicy, AnUnknownModeIsNamedWithItsControlBytesEscaped) {
  // The n after \x07 is not a hex digit, so the escape ends there and the value is four bytes: o,
  // 0x07, n and a newline. The message must show the last as a backslash and an n, which keeps the
  // report on one line.
  const std::string err =
      capture_stderr([] { korvane_execution_resolve(KORVANE_EXECUTION_ON, "o\x07n\n", nullptr); });
  EXPECT_EQ(err,
            "[execution_mode] ignoring KORVANE_EXECUTION_MODE='o\\u0007n\\n' (expected "
            "off|on|force|verify|auto)\n");
}

// The modes are given as plain numbers, so renumbering the constants or changing what a mode
// permits shows up here.
TEST(ExecutionPolicy, ModeQuestionsAndNames) {
  struct Case {
    int mode;
    const char *name;
    bool optimized, floor, fallback_fails;
  };
  // Verify is the one row that both allows optimized code and publishes the floor, and force is
  // the one where a fallback is a failure. Mode 9 lies outside the known range: its name comes out
  // as "off", yet it answers the three questions as "on" does.
  const Case cases[] = {
      {0, "off", false, true, false},  {1, "on", true, false, false},
      {2, "force", true, false, true}, {3, "verify", true, true, false},
      {4, "auto", true, false, false}, {9, "off", true, false, false},
  };
  for (const Case &c : cases) {
    EXPECT_STREQ(korvane_execution_mode_name(c.mode), c.name);
    EXPECT_EQ(korvane_execution_optimized_allowed(c.mode), c.optimized) << c.mode;
    EXPECT_EQ(korvane_execution_publishes_floor(c.mode), c.floor) << c.mode;
    EXPECT_EQ(korvane_execution_fallback_is_failure(c.mode), c.fallback_fails) << c.mode;
  }
}

// The resolved mode is kept for the life of the process, so this test needs to make the first call
// of korvane_execution_mode: an earlier call that resolved to something else would fail it. The
// counters are also shared, so they are compared with a reading taken beforehand and not with
// fixed totals.
TEST(ExecutionPolicy, ResolvedOnceAndCounters) {
  EnvGuard env;
  // Both variables must be gone before the mode is first resolved. Otherwise a value set in the
  // shell running the tests would win over the VERIFY default passed below.
  env.unset("KORVANE_EXECUTION_MODE");
  env.unset("KORVANE_FORCE_FLOOR");
  u32 before = korvane_execution_optimization_count();
  korvane_execution_register_optimization(nullptr);
  korvane_execution_register_optimization("");
  EXPECT_EQ(korvane_execution_optimization_count(), before);
  // Repeats of one name are not merged: each call adds one to the count.
  for (int i = 0; i < 40; i++) korvane_execution_register_optimization("memset_fast");
  EXPECT_EQ(korvane_execution_optimization_count(), before + 40);  // counted past 32

  int mode = korvane_execution_mode(KORVANE_EXECUTION_VERIFY);
  EXPECT_EQ(mode, KORVANE_EXECUTION_VERIFY);
  // The second call passes OFF but gets the kept VERIFY, so a later caller's default has no
  // effect.
  EXPECT_EQ(korvane_execution_mode(KORVANE_EXECUTION_OFF), KORVANE_EXECUTION_VERIFY);

  u32 fb = korvane_execution_fallback_count();
  // Unlike registration, a fallback with a null name is still counted, hence the rise of 2.
  korvane_execution_note_fallback(nullptr);
  korvane_execution_note_fallback("memset_fast");
  EXPECT_EQ(korvane_execution_fallback_count(), fb + 2);
}

// --- guarded patches -------------------------------------------------------------

struct PatchBytes {
  // The target starts equal to expected, so a first apply passes its check. Every patched byte
  // differs from the original, so target[0] alone tells the state: 1 is original, 9 is patched.
  u8 target[4] = {1, 2, 3, 4};
  const u8 expected[4] = {1, 2, 3, 4};
  const u8 patched[4] = {9, 8, 7, 6};
};

// Reverting comes first because it restores the bytes and resets the suspension depth while the
// patches are still registered. The loop then keeps removing slot 0, since unregistering moves the
// last patch into the freed slot and a rising index would skip it. Registered patches and their
// bytes must still exist at this point.
void clear_registry() {
  guarded_patch_revert_all();
  while (guarded_patch_registered_count()) guarded_patch_unregister(guarded_patch_registered_at(0));
}

// Empties the registry when it leaves scope: declared after the patches and
// their bytes, it runs before they are gone, so the registry never holds a
// patch that no longer exists.
struct RegistryCleared {
  // This also runs when a failed ASSERT leaves the test body early.
  ~RegistryCleared() { clear_registry(); }
};

// The registry and the suspension depth are shared by all tests, so both are reset on either side
// of each one. TearDown runs after the locals of the test body are destroyed, so a test that
// registers local patches also needs a RegistryCleared.
class GuardedPatchTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_registry(); }
  void TearDown() override { clear_registry(); }
};

TEST_F(GuardedPatchTest, StatusNames) {
  // The index is the status code, and the other tests compare against these bare numbers: 5 is
  // "invalid" and 6 is "registry-full".
  const char *names[] = {
      "ok",      "already-applied", "not-applied", "expected-mismatch", "patch-mismatch",
      "invalid", "registry-full"};
  for (u32 s = 0; s < 7; s++) EXPECT_STREQ(guarded_patch_status_name(s), names[s]);
  EXPECT_STREQ(guarded_patch_status_name(7), "unknown");
  EXPECT_STREQ(guarded_patch_status_name(0xFFFFFFFF), "unknown");
}

TEST_F(GuardedPatchTest, InitChecks) {
  PatchBytes b;
  GuardedPatch p;
  EXPECT_EQ(guarded_patch_init(nullptr, "x", b.target, 4, b.expected, b.patched), 5u);
  struct Case {
    void *target;
    u64 len;
    const void *expected, *patched;
    u32 status;
  };
  u8 big[300] = {};
  // The accepted length runs from 1 to 256: 0 and 257 give 5, while 256 gives 0. Using one buffer
  // for target, expected and patched is accepted too.
  const Case cases[] = {
      {b.target, 4, b.expected, b.patched, 0},
      {nullptr, 4, b.expected, b.patched, 5},
      {b.target, 0, b.expected, b.patched, 5},
      {big, 257, big, big, 5},
      {big, 256, big, big, 0},
      {b.target, 4, nullptr, b.patched, 5},
      {b.target, 4, b.expected, nullptr, 5},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(guarded_patch_init(&p, nullptr, c.target, c.len, c.expected, c.patched), c.status)
        << c.len;
    // The record carries the status even when init rejects the arguments.
    EXPECT_EQ(p.status, c.status);
    if (c.status == 0) {
      EXPECT_STREQ(p.name, "guarded_patch");
    }
  }
  // An invalid record is left as it is by every operation.
  GuardedPatch bad;
  guarded_patch_init(&bad, "bad", nullptr, 4, b.expected, b.patched);
  // 77 is not one of the codes 0 to 6, so a write to the status by one of the calls below would
  // show.
  bad.status = 77;
  EXPECT_EQ(guarded_patch_apply(&bad), 5u);
  EXPECT_EQ(guarded_patch_revert(&bad), 5u);
  EXPECT_EQ(guarded_patch_verify(&bad), 5u);
  EXPECT_EQ(guarded_patch_register(&bad), 5u);
  EXPECT_EQ(guarded_patch_apply(nullptr), 5u);
  EXPECT_EQ(bad.status, 77u);
}

// One row per status code, each reached by a short sequence of operations.
TEST_F(GuardedPatchTest, EveryStatusFromItsSequence) {
  // SCRIBBLE stands for other code changing the target behind the patch's back; it is the one step
  // that calls no guarded_patch function.
  enum Op { APPLY, REVERT, VERIFY, SUSPEND, RESUME, SCRIBBLE, REGISTER };
  struct Case {
    const char *name;
    std::vector<Op> ops;
    u32 status;  // of the last operation
    // applied stays 1 while a patch is suspended, although the target then holds the original
    // bytes; the two flags must be read together.
    u32 applied, suspended, apply_count, mismatch_count;
    u8 first_byte;  // target[0] afterwards
  };
  // Mismatches are handled differently by direction. Reverting or suspending a changed patch
  // reports 4 but still writes the originals back, so 0xEE becomes 1. Applying or resuming over
  // changed bytes reports 3 and leaves 0xEE alone, and resume also clears both flags. A second
  // apply returns 1 without raising apply_count, but an apply during suspension puts the patch
  // back in and raises it to 2.
  const Case cases[] = {
      {"apply", {APPLY}, 0, 1, 0, 1, 0, 9},
      {"apply twice", {APPLY, APPLY}, 1, 1, 0, 1, 0, 9},
      {"revert unapplied", {REVERT}, 2, 0, 0, 0, 0, 1},
      {"apply over changed bytes", {SCRIBBLE, APPLY}, 3, 0, 0, 0, 1, 0xEE},
      {"verify changed patch", {APPLY, SCRIBBLE, VERIFY}, 4, 1, 0, 1, 1, 0xEE},
      {"revert changed patch", {APPLY, SCRIBBLE, REVERT}, 4, 0, 0, 1, 1, 1},
      {"verify unapplied", {VERIFY}, 0, 0, 0, 0, 0, 1},
      {"verify unapplied changed", {SCRIBBLE, VERIFY}, 3, 0, 0, 0, 1, 0xEE},
      {"apply revert", {APPLY, REVERT}, 0, 0, 0, 1, 0, 1},
      {"suspend", {REGISTER, APPLY, SUSPEND}, 0, 1, 1, 1, 0, 1},
      {"verify suspended", {REGISTER, APPLY, SUSPEND, VERIFY}, 0, 1, 1, 1, 0, 1},
      {"revert suspended", {REGISTER, APPLY, SUSPEND, REVERT}, 2, 1, 1, 1, 0, 1},
      {"suspend resume", {REGISTER, APPLY, SUSPEND, RESUME}, 0, 1, 0, 1, 0, 9},
      {"suspend changed patch", {REGISTER, APPLY, SCRIBBLE, SUSPEND}, 4, 1, 1, 1, 1, 1},
      {"resume over changed bytes",
       {REGISTER, APPLY, SUSPEND, SCRIBBLE, RESUME},
       3,
       0,
       0,
       1,
       1,
       0xEE},
      {"apply while suspended", {REGISTER, APPLY, SUSPEND, APPLY}, 0, 1, 0, 2, 0, 9},
  };
  for (const Case &c : cases) {
    clear_registry();
    PatchBytes b;
    GuardedPatch p;
    RegistryCleared cleared;
    ASSERT_EQ(guarded_patch_init(&p, c.name, b.target, 4, b.expected, b.patched), 0u);
    u32 last = 0;
    for (Op op : c.ops) {
      switch (op) {
        case APPLY:
          last = guarded_patch_apply(&p);
          break;
        case REVERT:
          last = guarded_patch_revert(&p);
          break;
        case VERIFY:
          last = guarded_patch_verify(&p);
          break;
        case SUSPEND:
          guarded_patch_suspend_all();
          // The call covers the whole registry, so this patch's own outcome is read from its
          // record.
          last = p.status;
          break;
        case RESUME:
          guarded_patch_resume_all();
          last = p.status;
          break;
        case SCRIBBLE:
          // 0xEE matches neither the original 1 nor the patched 9, so both checks fail on it.
          b.target[0] = 0xEE;
          break;
        case REGISTER:
          last = guarded_patch_register(&p);
          break;
      }
    }
    EXPECT_EQ(last, c.status) << c.name;
    EXPECT_EQ(p.status, c.status) << c.name;
    EXPECT_EQ(p.applied, c.applied) << c.name;
    EXPECT_EQ(p.suspended, c.suspended) << c.name;
    EXPECT_EQ(p.apply_count, c.apply_count) << c.name;
    EXPECT_EQ(p.mismatch_count, c.mismatch_count) << c.name;
    EXPECT_EQ(b.target[0], c.first_byte) << c.name;
  }
}

TEST_F(GuardedPatchTest, RegistryLimitAndUnregister) {
  // Static storage keeps these alive until TearDown empties the registry, so no RegistryCleared is
  // needed. There is one more than the 64 slots.
  static PatchBytes bytes[65];
  static GuardedPatch patches[65];
  for (int i = 0; i < 65; i++)
    guarded_patch_init(&patches[i], "p", bytes[i].target, 4, bytes[i].expected, bytes[i].patched);
  for (int i = 0; i < 64; i++) ASSERT_EQ(guarded_patch_register(&patches[i]), 0u);
  EXPECT_EQ(guarded_patch_register(&patches[3]), 0u);  // already there
  EXPECT_EQ(guarded_patch_registered_count(), 64u);
  EXPECT_EQ(guarded_patch_register(&patches[64]), 6u);
  EXPECT_EQ(patches[64].status, 6u);
  EXPECT_EQ(guarded_patch_registered_at(64), nullptr);
  // The last registered patch takes the freed slot.
  EXPECT_EQ(guarded_patch_unregister(&patches[5]), 0u);
  EXPECT_EQ(guarded_patch_registered_at(5), &patches[63]);
  EXPECT_EQ(guarded_patch_registered_count(), 63u);
  // The patch is no longer registered, so removing it again is invalid.
  EXPECT_EQ(guarded_patch_unregister(&patches[5]), 5u);
  // The earlier refusal does not stick: the patch with status 6 is accepted once a slot is free.
  EXPECT_EQ(guarded_patch_register(&patches[64]), 0u);
}

TEST_F(GuardedPatchTest, NestedSuspensionActsOnlyAtTheOuterLevel) {
  PatchBytes b;
  GuardedPatch p;
  RegistryCleared cleared;
  guarded_patch_init(&p, "nest", b.target, 4, b.expected, b.patched);
  guarded_patch_register(&p);
  guarded_patch_apply(&p);
  guarded_patch_suspend_all();
  guarded_patch_suspend_all();
  EXPECT_EQ(guarded_patch_suspension_depth(), 2u);
  guarded_patch_resume_all();
  // One of two suspensions is still open, so the originals stay in place.
  EXPECT_EQ(p.suspended, 1u);
  EXPECT_EQ(b.target[0], 1);
  guarded_patch_resume_all();
  EXPECT_EQ(p.suspended, 0u);
  EXPECT_EQ(b.target[0], 9);
  guarded_patch_resume_all();  // at depth 0: nothing
  EXPECT_EQ(guarded_patch_suspension_depth(), 0u);
  // Revert all clears every patch and the depth.
  guarded_patch_suspend_all();
  // A single revert of a suspended patch returns 2 and leaves its flags set; this call clears
  // them.
  EXPECT_EQ(guarded_patch_revert_all(), 0u);
  EXPECT_EQ(p.applied, 0u);
  EXPECT_EQ(p.suspended, 0u);
  EXPECT_EQ(guarded_patch_suspension_depth(), 0u);
  EXPECT_EQ(memcmp(b.target, b.expected, 4), 0);
}

// Patches over a loaded cartridge's ROM: whatever the sequence, once every
// patch is out the ROM holds exactly its original bytes.
TEST_F(GuardedPatchTest, RomBytesComeBackExactly) {
  // The image is 128 KiB, four LoROM banks of 32 KiB, so both $80:8000 and $81:9000 fall inside
  // it.
  std::vector<u8> image =
      RomBuilder(RomMap::LoRom, 0x20000).fill_pattern().bytes(0x808000, {0xA9, 0x12, 0x60}).build();
  Snes *snes = make_machine(image);
  ASSERT_NE(snes, nullptr);
  Cart *cart = snes->cart;
  // A copy taken before any patch is applied, as the reference for both whole-ROM comparisons.
  const std::vector<u8> original(cart->rom, cart->rom + cart->rom_size);
  u8 *code = cart_getRomPtr(cart, 0x80, 0x8000);
  ASSERT_NE(code, nullptr);

  const u8 expected_a[3] = {0xA9, 0x12, 0x60};
  const u8 patched_a[3] = {0xA9, 0x34, 0x60};
  u8 *data = cart_getRomPtr(cart, 0x81, 0x9000);
  u8 expected_b[16], patched_b[16];
  memcpy(expected_b, data, 16);
  // Inverting makes each patched byte differ from the original whatever the fill pattern holds:
  // 0x12 would become 0xED.
  for (int i = 0; i < 16; i++) patched_b[i] = u8(~expected_b[i]);
  GuardedPatch a, b;
  RegistryCleared cleared;
  ASSERT_EQ(guarded_patch_init(&a, "lda", code, 3, expected_a, patched_a), 0u);
  ASSERT_EQ(guarded_patch_init(&b, "table", data, 16, expected_b, patched_b), 0u);
  guarded_patch_register(&a);
  guarded_patch_register(&b);
  EXPECT_EQ(guarded_patch_apply(&a), 0u);
  EXPECT_EQ(guarded_patch_apply(&b), 0u);
  EXPECT_EQ(code[1], 0x34);
  EXPECT_EQ(guarded_patch_suspend_all(), 0u);
  // Comparing the whole ROM, not just the 19 patched bytes, also catches a write outside the two
  // ranges.
  EXPECT_EQ(memcmp(cart->rom, original.data(), original.size()), 0);
  EXPECT_EQ(guarded_patch_resume_all(), 0u);
  EXPECT_EQ(guarded_patch_verify(&a), 0u);
  EXPECT_EQ(guarded_patch_verify(&b), 0u);
  EXPECT_EQ(guarded_patch_revert(&a), 0u);
  // Only b is still applied here; a, already reverted, does not turn the result into an error.
  EXPECT_EQ(guarded_patch_revert_all(), 0u);
  EXPECT_EQ(memcmp(cart->rom, original.data(), original.size()), 0);
}

}  // namespace
