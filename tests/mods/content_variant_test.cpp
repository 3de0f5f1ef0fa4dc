// The content-variant registry: registration, clearing, save roots, the
// last-selection file, the checks of declared variants published by the mods
// runtime, and the switch.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "base/settings_file.h"
#include "base/sha256.h"
#include "core/game_info.h"
#include "core/generic_frame_driver.h"
#include "core/program_module.h"
#include "core/save_files.h"
#include "mods/content_variant.h"
#include "mods/mod_catalog.h"
#include "mods/mod_provider_types.h"
#include "mods/mod_runtime.h"
#include "tests/mods/mods_fixture.h"
#include "tests/support/permissions_bind.h"

using namespace Korvane;
using namespace mods_test;

namespace {

// Gives the 64 lowercase digits in which the manifests below write their digests, so a digest can
// be computed from the test's own image instead of being typed in.
std::string sha_hex(const std::vector<u8> &bytes) {
  u8 d[32];
  sha256_compute(bytes.data(), bytes.size(), d);
  static const char k[] = "0123456789abcdef";
  std::string s;
  for (u8 b : d) s += {k[b >> 4], k[b & 15]};
  return s;
}

// The same size and seed give the same bytes, so an image can be rebuilt instead of kept. The
// shift makes 256-byte pages differ: with seed 3, byte 0 is 3 and byte 256 is 4.
std::vector<u8> image_of(size_t size, u8 seed) {
  std::vector<u8> v(size);
  for (size_t i = 0; i < size; i++) v[i] = u8(i * 13 + seed + (i >> 8));
  return v;
}

// Counts the calls of the start hook in kBoundInfo. It lives as long as the process, so a test
// sets it to zero before it counts.
int s_variant_starts;
void count_start() {
  s_variant_starts++;
}
void run_nothing() {}
// The registry hands back the very pointer it was given, and tests compare by address, so the
// table has static storage and outlives each binding.
const RtlGameInfo kBoundInfo = {
    .name = "bound", .run_one_frame = run_nothing, .on_variant_start = count_start};

// The patched image a declared variant builds: the donor with "VARIANT" at 16.
std::vector<u8> donor() {
  return image_of(65536, 7);
}
// Changes bytes 16 to 22 of the donor and keeps its length. Its digest serves twice, as the
// module's ROM digest and as the patch's declared target, so the two have to agree.
std::vector<u8> patched() {
  std::vector<u8> v = donor();
  memcpy(v.data() + 16, "VARIANT", 7);
  return v;
}
// One IPS record between "PATCH" and "EOF": a three-byte offset 00 00 10 (16), a two-byte length
// 00 07, then the seven letters, which start at index 10 of the file.
std::vector<u8> ips_patch() {
  std::string p = "PATCH";
  // The length 5 is given because the record header begins with zero bytes, at which a plain C
  // string would end.
  p += std::string("\x00\x00\x10\x00\x07", 5) + "VARIANT" + "EOF";
  return bytes_of(p);
}

const SnesProgramModule *variant_module() {
  // Static, because the module table gives back this same pointer as the active module. The digest
  // is computed once, on the first call.
  static SnesProgramModule m = [] {
    SnesProgramModule mod = {};
    mod.id = "twk.test.variant";
    std::vector<u8> img = patched();
    mod.rom_size = u32(img.size());
    sha256_compute(img.data(), img.size(), mod.rom_sha256);
    return mod;
  }();
  // Registers once per process, however many tests ask for the module, and keeps the result so
  // that a failed registration shows in each test that uses it.
  static bool registered = snes_program_module_register(&m) != 0;
  EXPECT_TRUE(registered);
  return &m;
}

// The variant registry, the runtime state and the save root belong to the whole process, so each
// test starts by resetting them and points the save root into its own scratch folder.
class VariantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    variant_module();
    snes_variant_reset_registry();
    state() = Runtime{};
    RtlSetSaveRoot((scratch_ / "saves").c_str());
  }
  // Takes the save root away from the scratch folder, so later tests do not save under a folder of
  // this one.
  void TearDown() override {
    snes_variant_reset_registry();
    RtlSetSaveRoot(nullptr);
  }
  ScratchDir scratch_;
};

}  // namespace

TEST_F(VariantTest, RegistryLimitsAndCollisions) {
  std::string err = capture_stderr([] {
    // The registry holds 32, so b0 to b31 go in and b32 is dropped with a message.
    for (int i = 0; i < 33; i++)
      snes_variant_register_builtin(("b" + std::to_string(i)).c_str(), nullptr, nullptr, nullptr, i,
                                    0, 0, 0);
    // The registry is full at this point, yet the message is about the duplicate: for a builtin,
    // the id is compared before the room is checked.
    EXPECT_EQ(snes_variant_register_builtin("b0", "again", nullptr, nullptr, 0, 0, 0, 0), nullptr);
  });
  EXPECT_EQ(err,
            "[variant] registry full (32); 'b32' dropped\n[variant] duplicate builtin id 'b0'\n");
  EXPECT_EQ(snes_variant_count(), 32u);
  // A full registry is told first, whatever the namespace.
  SnesVariant late = {};
  strcpy(late.id, "late");
  strcpy(late.save_namespace, "..");
  err = capture_stderr([&] { EXPECT_EQ(snes_variant_register_declared(&late), nullptr); });
  EXPECT_EQ(err, "[variant] registry full (32); 'late' dropped\n");
  // Null texts get defaults: the display name falls back to the id, the module to "main" and the
  // group to "default". A builtin is ready at once, and the first one is active before any
  // prepare.
  SnesVariant *b0 = snes_variant_at(0);
  EXPECT_STREQ(b0->display_name, "b0");
  EXPECT_STREQ(b0->module, "main");
  EXPECT_STREQ(b0->selector_group, "default");
  EXPECT_EQ(b0->builtin, 1);
  EXPECT_EQ(b0->ready, 1);
  EXPECT_EQ(snes_variant_active(), b0);
  EXPECT_EQ(snes_variant_register_builtin("", nullptr, nullptr, nullptr, 0, 0, 0, 0), nullptr);

  // An id is kept to 63 characters, and stays unique as kept.
  snes_variant_reset_registry();
  // Of 70 characters 63 are kept, so the id with an extra "x" at the end is the same id once kept.
  // The messages still show the text as it was passed in.
  const std::string long_id(70, 'L');
  err = capture_stderr([&] {
    EXPECT_NE(snes_variant_register_builtin(long_id.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, 0),
              nullptr);
    EXPECT_EQ(snes_variant_register_builtin(long_id.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, 0),
              nullptr);
    EXPECT_EQ(snes_variant_register_builtin((long_id + "x").c_str(), nullptr, nullptr, nullptr, 0,
                                            0, 0, 0),
              nullptr);
  });
  EXPECT_EQ(err, "[variant] duplicate builtin id '" + long_id +
                     "'\n[variant] duplicate builtin id '" + long_id + "x'\n");
  EXPECT_EQ(snes_variant_count(), 1u);
  EXPECT_EQ(std::string(snes_variant_at(0)->id), std::string(63, 'L'));

  snes_variant_reset_registry();
  snes_variant_register_builtin("stock", nullptr, nullptr, nullptr, 0, 0, 0, 0);
  SnesVariant pub = {};
  strcpy(pub.id, "stock");
  err = capture_stderr([&] { EXPECT_EQ(snes_variant_register_declared(&pub), nullptr); });
  EXPECT_EQ(err,
            "[variant] package variant 'stock' collides with the title's builtin variant; "
            "ignored\n");
  // The collision is told first, whatever the namespace.
  strcpy(pub.save_namespace, "..");
  err = capture_stderr([&] { EXPECT_EQ(snes_variant_register_declared(&pub), nullptr); });
  EXPECT_EQ(err,
            "[variant] package variant 'stock' collides with the title's builtin variant; "
            "ignored\n");
  // An empty namespace is allowed and falls back to the id, so the variant "hard" saves under
  // "hard".
  pub.save_namespace[0] = 0;
  strcpy(pub.id, "hard");
  strcpy(pub.display_name, "Hard");
  // Twelve is more than a variant can hold; the count is brought down to 8 instead of the variant
  // being refused.
  pub.boot_poke_count = 12;
  SnesVariant *first = snes_variant_register_declared(&pub);
  ASSERT_NE(first, nullptr);
  // A declared variant is not ready when registered, unlike a builtin: its ROM, patch and module
  // still have to be checked.
  EXPECT_STREQ(first->status, "not yet checked");
  EXPECT_EQ(first->ready, 0);
  EXPECT_EQ(first->boot_poke_count, 8u);
  EXPECT_STREQ(first->save_namespace, "hard");
  strcpy(pub.display_name, "Harder");
  // Declaring an id again overwrites the entry at the same address, so pointers to it stay good
  // and the count stays at 2.
  EXPECT_EQ(snes_variant_register_declared(&pub), first);  // replaced in place
  EXPECT_STREQ(first->display_name, "Harder");
  EXPECT_EQ(snes_variant_count(), 2u);
  strcpy(pub.id, "escape");
  // The namespace becomes a folder name under "variants", so a separator or a dot name would lead
  // somewhere else. A refused variant is dropped whole; it does not fall back to its id.
  strcpy(pub.save_namespace, "../../elsewhere");
  err = capture_stderr([&] { EXPECT_EQ(snes_variant_register_declared(&pub), nullptr); });
  EXPECT_EQ(err, "[variant] package variant 'escape' has an unusable save namespace; ignored\n");
  for (const char *ns : {"..", ".", "a\\b"}) {
    strcpy(pub.save_namespace, ns);
    capture_stderr([&] { EXPECT_EQ(snes_variant_register_declared(&pub), nullptr) << ns; });
  }
  // A space is an ordinary character in a folder name and is kept as written.
  strcpy(pub.save_namespace, "Hard Mode");
  SnesVariant *spaced = snes_variant_register_declared(&pub);
  ASSERT_NE(spaced, nullptr);
  char root[128];
  snes_variant_save_root(spaced, 2, "saves", root, sizeof root);
  EXPECT_STREQ(root, "saves/variants/Hard Mode/p2");
}

// Every mods line that prints a name or a message from a package, a file or
// the player escapes its control bytes; the words around it stay.
TEST_F(VariantTest, LinesEscapeTheControlBytesOfWhatTheyName) {
  const std::vector<u8> rom = image_of(2048, 3);
  // Takes all 32 places, so the next registration meets a full registry.
  auto fill = [] {
    for (int i = 0; i < 32; i++)
      snes_variant_register_builtin(("b" + std::to_string(i)).c_str(), nullptr, nullptr, nullptr, i,
                                    0, 0, 0);
  };
  auto declared = [](const char *id, const char *ns) {
    SnesVariant pub = {};
    snprintf(pub.id, sizeof pub.id, "%s", id);
    snprintf(pub.save_namespace, sizeof pub.save_namespace, "%s", ns);
    snes_variant_register_declared(&pub);
  };
  // Copied before the cases run, because the prepare in one of them moves the save root. The copy
  // restores the root for each case and builds the expected path.
  const std::string saves = RtlSaveRoot();
  struct Case {
    const char *what;
    std::function<void()> run;
    std::string line;
  } cases[] = {
      {"duplicate builtin",
       [] {
         snes_variant_register_builtin("x\x01", nullptr, nullptr, nullptr, 0, 0, 0, 0);
         // The first registration is silent; the second one prints the line.
         snes_variant_register_builtin("x\x01", nullptr, nullptr, nullptr, 0, 0, 0, 0);
       },
       "[variant] duplicate builtin id 'x\\u0001'\n"},
      {"builtin past the limit",
       [&] {
         fill();
         snes_variant_register_builtin("f\x02", nullptr, nullptr, nullptr, 0, 0, 0, 0);
       },
       "[variant] registry full (32); 'f\\u0002' dropped\n"},
      {"declared past the limit",
       [&] {
         fill();
         declared("g\x07", "");
       },
       "[variant] registry full (32); 'g\\u0007' dropped\n"},
      {"collision",
       [&] {
         snes_variant_register_builtin("c\x03", nullptr, nullptr, nullptr, 0, 0, 0, 0);
         declared("c\x03", "");
       },
       "[variant] package variant 'c\\u0003' collides with the title's builtin variant; "
       "ignored\n"},
      {"unusable namespace", [&] { declared("n\x04", ".."); },
       "[variant] package variant 'n\\u0004' has an unusable save namespace; ignored\n"},
      {"variant started",
       [&] {
         snes_variant_register_builtin("stock", nullptr, nullptr, nullptr, 0, 0, 0, 0);
         snes_variant_register_builtin("a\x05", nullptr, "twk.test.variant", nullptr, 1, 0, 0, 0);
         u8 *img = nullptr;
         size_t size = 0;
         int owned = 0;
         char error[64];
         EXPECT_EQ(snes_variant_prepare("a\x05", 2, rom.data(), rom.size(), &img, &size, &owned,
                                        error, sizeof error),
                   1)
             << error;
         // The selected module is not part of the registry, so the reset before the next case
         // would not undo it.
         snes_program_module_select(nullptr);
       },
       "[variant] active 'a\\u0005' (module twk.test.variant) profile 2 saves=" + saves +
           "/variants/a\\u0005/p2\n"},
      {"an entry's failure", [] { mod_boundary_exception("entry", "cannot open /x\x06y"); },
       "mods: entry failed: cannot open /x\\u0006y\n"},
      {"cosmetic allowlist",
       [] {
         // The text is split in two because a hex escape takes every hex digit that follows:
         // "\x0eb" in one piece would be read as a single escape.
         snes_mod_runtime_set_cosmetic_allow_c(
             "a\x0e"
             "b");
       },
       "mods: cosmetic allowlist = a\\u000eb\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    snes_variant_reset_registry();
    RtlSetSaveRoot(saves.c_str());
    // The whole capture is compared, so a case also fails if it prints anything besides its line.
    EXPECT_EQ(capture_stderr(c.run), c.line);
  }
  // The allowlist outlasts this test unless it is emptied. Setting it prints a line, which is
  // swallowed here.
  capture_stderr([] { snes_mod_runtime_set_cosmetic_allow_c(""); });
  state() = Runtime{};
}

TEST_F(VariantTest, ClearingKeepsBuiltinsInOrder) {
  // Declared and builtin variants are registered in turn, giving the order decl1, x, decl2, y.
  // Clearing then has to close gaps both before and between the builtins.
  SnesVariant pub = {};
  strcpy(pub.id, "decl1");
  snes_variant_register_declared(&pub);
  snes_variant_register_builtin("x", nullptr, nullptr, nullptr, 0, 0, 0, 0);
  strcpy(pub.id, "decl2");
  snes_variant_register_declared(&pub);
  snes_variant_register_builtin("y", nullptr, nullptr, nullptr, 0, 0, 0, 0);
  // decl1 stands first in the registry but is passed over: without a prepare, the active variant
  // is a builtin.
  EXPECT_EQ(snes_variant_active(), snes_variant_find("x"));  // the first builtin
  SnesVariant *y = snes_variant_find("y");
  u8 *img;
  size_t size;
  int owned;
  const std::vector<u8> rom = image_of(1024, 1);
  capture_stderr([&] {
    // A caller that wants no message may pass a null error buffer with size 0.
    ASSERT_EQ(snes_variant_prepare("y", 1, rom.data(), rom.size(), &img, &size, &owned, nullptr, 0),
              1);
  });
  EXPECT_EQ(snes_variant_active(), y);
  snes_variant_clear_declared();
  EXPECT_EQ(snes_variant_count(), 2u);
  EXPECT_STREQ(snes_variant_at(0)->id, "x");
  EXPECT_STREQ(snes_variant_at(1)->id, "y");
  // Compared by id and not with the earlier pointer, because y has moved from index 3 to index 1.
  EXPECT_STREQ(snes_variant_active()->id, "y");  // a builtin active variant stays
}

TEST_F(VariantTest, SaveRootsAndLastSelection) {
  SnesVariant *b = snes_variant_register_builtin("main", nullptr, nullptr, nullptr, 0, 0, 0, 0);
  SnesVariant pub = {};
  strcpy(pub.id, "hard");
  strcpy(pub.save_namespace, "hard-mode");
  SnesVariant *d = snes_variant_register_declared(&pub);
  char root[128];
  struct Case {
    const SnesVariant *v;
    int profile;
    const char *base;
    const char *root;
  } cases[] = {{b, 1, "saves", "saves"},
               {b, 0, nullptr, "saves"},
               {b, 2, "saves", "saves/variants/main/p2"},
               {d, 2, "saves", "saves/variants/hard-mode/p2"},
               {d, 0, "base", "base/variants/hard-mode/p1"},
               {d, 7, "", "saves/variants/hard-mode/p3"},
               {nullptr, 2, "base", "base"}};
  for (const Case &c : cases) {
    int n = snes_variant_save_root(c.v, c.profile, c.base, root, sizeof root);
    EXPECT_STREQ(root, c.root);
    EXPECT_EQ(n, int(strlen(c.root)));
  }
  // The return value is the length of the whole path, 27 characters, even when the buffer holds
  // only 8 bytes. A caller can tell a cut path by comparing the two.
  EXPECT_EQ(snes_variant_save_root(d, 2, "saves", root, 8), 27);

  const std::string base = (scratch_ / "b").string();
  char id[16] = "x";
  int profile = 0;
  // With no file there is no last selection, which is reported as 0.
  EXPECT_EQ(snes_variant_load_last_selection(base.c_str(), id, sizeof id, &profile), 0);
  ASSERT_EQ(snes_variant_store_last_selection(base.c_str(), d, 2), 1);
  EXPECT_EQ(read_file_text(scratch_ / "b/variants/last-selection.txt"), "hard\n2\n");
  EXPECT_EQ(snes_variant_load_last_selection(base.c_str(), id, sizeof id, &profile), 1);
  EXPECT_STREQ(id, "hard");
  EXPECT_EQ(profile, 2);
  // The carriage return is not part of the id, and profile 5 lies outside 1 to 3, so 1 is used.
  write_file(scratch_ / "b/variants/last-selection.txt", "alt\r\n5\n");
  EXPECT_EQ(snes_variant_load_last_selection(base.c_str(), id, sizeof id, &profile), 0);
  EXPECT_STREQ(id, "alt");  // filled, but no such variant
  EXPECT_EQ(profile, 1);
  // An empty first line names no variant, so nothing is selected even though the profile line is
  // good.
  write_file(scratch_ / "b/variants/last-selection.txt", "\n2\n");
  EXPECT_EQ(snes_variant_load_last_selection(base.c_str(), id, sizeof id, &profile), 0);
  // The profile is the second line's, read whole however long it or the
  // first is (leading zeros are only a longer way to write it); one past the
  // int range is no profile.
  const struct {
    // 4294967298 is 2^32 + 2 and -4294967294 is -2^32 + 2: both would turn into a valid 2 if cut
    // to 32 bits, but must give 1. The last text has an empty second line, and the 3 on the third
    // line must not be taken for it.
    std::string text;
    int profile;
  } profiles[] = {
      {"hard\n3\n", 3},
      {std::string(127, 'a') + "\n3\n", 3},
      {std::string(128, 'a') + "\n3\n", 3},
      {std::string(300, 'a') + "\r\n3\n", 3},
      {"hard\n4294967298\n", 1},
      {"hard\n99999999999999999999\n", 1},
      {"hard\n-4294967294\n", 1},
      {"hard\n" + std::string(63, '0') + "3\n", 3},
      {"hard\n" + std::string(70, '0') + "2", 2},
      {"hard\n" + std::string(300, '0') + "3\r\n", 3},
      {"hard\n-" + std::string(70, '0') + "2\n", 1},
      {"hard\n" + std::string(70, '0') + "4294967298\n", 1},
      {"hard\n\n3\n", 1},
  };
  for (const auto &c : profiles) {
    SCOPED_TRACE(c.text.substr(0, 20));
    write_file(scratch_ / "b/variants/last-selection.txt", c.text);
    // Zero is not a valid profile, so the loader has to set a value for each text. Its result is
    // ignored, as most of these ids name no registered variant.
    profile = 0;
    snes_variant_load_last_selection(base.c_str(), id, sizeof id, &profile);
    EXPECT_EQ(profile, c.profile);
  }
  char long_id[200];
  // The buffer could take 199 characters, so the cut to 127 is the loader's own limit and not the
  // caller's.
  write_file(scratch_ / "b/variants/last-selection.txt", std::string(300, 'a') + "\n2\n");
  snes_variant_load_last_selection(base.c_str(), long_id, sizeof long_id, &profile);
  EXPECT_EQ(std::string(long_id), std::string(127, 'a'));
  // An id buffer too short for the id takes none of it: a cut id would name
  // another variant.
  write_file(scratch_ / "b/variants/last-selection.txt", "hard\n2\n");
  char short_id[5];
  // "hard" needs five bytes with its terminator. With 4 the buffer is emptied and the result is 0,
  // but the profile is still read.
  for (const size_t size : {4, 5}) {
    SCOPED_TRACE(size);
    strcpy(short_id, "x");
    profile = 0;
    EXPECT_EQ(snes_variant_load_last_selection(base.c_str(), short_id, size, &profile), size == 5);
    EXPECT_STREQ(short_id, size == 5 ? "hard" : "");
    EXPECT_EQ(profile, 2);
  }
}

// A last-selection file the program could not read is not its to replace:
// what it held stays.
TEST_F(VariantTest, AnUnreadableLastSelectionIsLeftAsItIs) {
  SnesVariant *alt = snes_variant_register_builtin("alt", nullptr, nullptr, nullptr, 0, 0, 0, 0);
  const std::string base = (scratch_ / "b").string();
  const std::string file = base + "/variants/last-selection.txt";
  // A large file its reader takes is the player's selection: replaced.
  write_file(file, "alt\n2\n" + std::string(kSettingsFileMaxBytes, '#'));
  EXPECT_EQ(snes_variant_store_last_selection(base.c_str(), alt, 3), 1);
  EXPECT_EQ(read_file_text(file), "alt\n3\n");

  write_file(file, "mine\n1\n");
  // Without any permission the store cannot read what is there. It has to return 0 and leave the
  // file untouched, even though the folder itself would allow a new file to take its place.
  fs::permissions(file, fs::perms::none);
  {
    const PermissionsBind bind;  // root too
    EXPECT_EQ(snes_variant_store_last_selection(base.c_str(), alt, 3), 0);
  }
  // The test needs its own read permission back to see what the file holds.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_file_text(file), "mine\n1\n");
}

// A path that does not fit is never cut into the name of another file, and a
// pipe at the file's name is not read.
TEST_F(VariantTest, LastSelectionPathsAreTakenWholeAndOnlyFromAFile) {
  SnesVariant *alt = snes_variant_register_builtin("alt", nullptr, nullptr, nullptr, 0, 0, 0, 0);
  const std::string tail = "/variants/last-selection.txt";
  // Folders of 100 characters up to a base whose file path is 1,024 long.
  std::string base = scratch_.path();
  // The tail is 28 characters, so the base has to be 996 long. Folders of 100 characters come
  // first and one of the remaining length follows, as a single name of that size would be too long
  // for usual file systems.
  const size_t want = 1024 - tail.size();
  while (base.size() + 101 < want) base += "/" + std::string(100, 'd');
  base += "/" + std::string(want - base.size() - 1, 'e');
  ASSERT_EQ((base + tail).size(), 1024u);
  // The name cut to 1,023 characters holds a selection.
  fs::create_directories(base + "/variants");
  // The decoy lacks the last letter of the name, so it is the file that a path cut to 1,023
  // characters would open. A loader that cuts would find "alt" and return 1.
  write_file(base + tail.substr(0, tail.size() - 1), "alt\n2\n");
  char id[16] = "";
  int profile = 0;
  EXPECT_EQ(snes_variant_load_last_selection(base.c_str(), id, sizeof id, &profile), 0);
  EXPECT_STREQ(id, "");
  EXPECT_EQ(snes_variant_store_last_selection(base.c_str(), alt, 2), 0);
  // The refused store must leave nothing under the full name.
  EXPECT_FALSE(fs::exists(base + tail));
  // One character less fits whole.
  const std::string fits = base.substr(0, base.size() - 1);
  // This base does not exist yet: the store makes its folders, writes, and the load then finds the
  // same file through the same 1,023-character path.
  ASSERT_EQ(snes_variant_store_last_selection(fits.c_str(), alt, 3), 1);
  EXPECT_EQ(read_file_text(fits + tail), "alt\n3\n");
  EXPECT_EQ(snes_variant_load_last_selection(fits.c_str(), id, sizeof id, &profile), 1);
  EXPECT_EQ(profile, 3);
  // A base whose "variants" folder would be cut makes no folder at all.
  const std::string deeper = base + "/" + std::string(1020 - base.size(), 'f');
  EXPECT_EQ(snes_variant_store_last_selection(deeper.c_str(), alt, 1), 0);
  EXPECT_FALSE(fs::exists(deeper));

  // A pipe holding a selection, with a writer so that nothing would wait.
  const std::string pipe_base = (scratch_ / "pipe").string();
  fs::create_directories(pipe_base + "/variants");
  ASSERT_EQ(mkfifo((pipe_base + tail).c_str(), 0600), 0);
  // Opened for both reading and writing, so the open does not wait for a second end and the pipe
  // has room for the selection. The descriptor stays open until the load is over, as closing it
  // would discard the data.
  const int fd = open((pipe_base + tail).c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "alt\n2\n", 6), 6);
  // The earlier load left "alt" in the buffer, which is also what the pipe holds, so it is emptied
  // to show that nothing was read.
  strcpy(id, "");
  EXPECT_EQ(snes_variant_load_last_selection(pipe_base.c_str(), id, sizeof id, &profile), 0);
  EXPECT_STREQ(id, "");
  close(fd);
}

// The selection is saved as the settings files are: through a link to a
// missing file it is created where the link points, and in a folder that
// takes no new file the file there is written in place.
TEST_F(VariantTest, LastSelectionIsSavedWhereTheFileCannotBeReplaced) {
  SnesVariant *alt = snes_variant_register_builtin("alt", nullptr, nullptr, nullptr, 0, 0, 0, 0);
  const std::string linked = (scratch_ / "linked").string();
  fs::create_directories(linked + "/variants");
  // A relative link is resolved from the folder that holds it, so the target is chosen.txt
  // directly under "linked". It does not exist until the store creates it.
  fs::create_symlink("../chosen.txt", linked + "/variants/last-selection.txt");
  EXPECT_EQ(snes_variant_store_last_selection(linked.c_str(), alt, 2), 1);
  EXPECT_TRUE(fs::is_symlink(linked + "/variants/last-selection.txt"));
  EXPECT_EQ(read_file_text(linked + "/chosen.txt"), "alt\n2\n");

  const std::string locked = (scratch_ / "locked").string();
  fs::create_directories(locked + "/variants");
  write_file(locked + "/variants/last-selection.txt", "old\n1\n");
  // Replacing a file by renaming another over it would give a new inode, so an equal number
  // afterwards proves the old file was written in place.
  const unsigned long long inode = file_inode(locked + "/variants/last-selection.txt");
  // Without write permission on the folder no file can be created or renamed in it, but the file
  // already there can still be written.
  fs::permissions(locked + "/variants", fs::perms(0555));
  {
    const PermissionsBind bind;  // root too
    EXPECT_EQ(snes_variant_store_last_selection(locked.c_str(), alt, 3), 1);
  }
  // Write permission is restored so that the folder's contents can be deleted when the scratch
  // folder is cleaned up.
  fs::permissions(locked + "/variants", fs::perms::owner_all);
  EXPECT_EQ(read_file_text(locked + "/variants/last-selection.txt"), "alt\n3\n");
  // The same file, written where it stands.
  EXPECT_EQ(file_inode(locked + "/variants/last-selection.txt"), inode);
  EXPECT_EQ(files_in(locked + "/variants"), 1u);  // no other file was made
}

// The save base is the root in force when a prepare first passes its checks:
// a prepare that fails fixes nothing.
TEST_F(VariantTest, AFailedPrepareDoesNotFixTheSaveBase) {
  snes_variant_register_builtin("stock", nullptr, nullptr, nullptr, 0, 0, 0, 0);
  snes_variant_register_builtin("alt", nullptr, nullptr, nullptr, 1, 0, 0, 0);
  u8 *img = nullptr;
  size_t size = 0;
  int owned = 0;
  char error[64];
  // The null ROM makes this prepare fail. The save root is then moved, and the next prepare has to
  // build its path from the new root, which it would not do if the failed one had already stored
  // the old root.
  EXPECT_EQ(snes_variant_prepare("alt", 2, nullptr, 0, &img, &size, &owned, error, sizeof error),
            0);
  EXPECT_STREQ(error, "no launched ROM");
  const std::string later = (scratch_ / "later").string();
  RtlSetSaveRoot(later.c_str());
  const std::vector<u8> rom = image_of(1024, 3);
  capture_stderr([&] {
    ASSERT_EQ(snes_variant_prepare("alt", 2, rom.data(), rom.size(), &img, &size, &owned, error,
                                   sizeof error),
              1);
  });
  EXPECT_EQ(std::string(RtlSaveRoot()), later + "/variants/alt/p2");
  // The last selection lies directly under the base and not in the variant's own folder, so it can
  // be read before a variant is chosen.
  EXPECT_EQ(read_file_text(later + "/variants/last-selection.txt"), "alt\n2\n");
  snes_program_module_select(nullptr);
}

// A module bound again takes the new table, also with a name longer than
// the 63 characters kept of it: the binding is found by the name as kept.
TEST_F(VariantTest, AModuleBoundAgainTakesTheNewTable) {
  static const RtlGameInfo kFirstInfo = {.name = "first", .run_one_frame = run_nothing};
  // 63 characters are kept whole, and 64 and 70 are cut to the same 63. Comparing the full name
  // with the kept one would match only the first length.
  for (const size_t length : {63, 64, 70}) {
    SCOPED_TRACE(length);
    snes_variant_reset_registry();
    const std::string module(length, 'm');
    SnesVariant *v =
        snes_variant_register_builtin("v", nullptr, module.c_str(), nullptr, 0, 0, 0, 0);
    ASSERT_NE(v, nullptr);
    snes_variant_bind_game_info(module.c_str(), &kFirstInfo);
    EXPECT_EQ(snes_variant_game_info_for(v), &kFirstInfo);
    // The second binding has to replace the first. If it were added behind it, the lookup would
    // still find the old table.
    snes_variant_bind_game_info(module.c_str(), &kBoundInfo);
    EXPECT_EQ(snes_variant_game_info_for(v), &kBoundInfo);
  }
}

TEST_F(VariantTest, BuiltinSwitch) {
  snes_variant_register_builtin("stock", "Stock Game", nullptr, nullptr, 0, 0, 0, 0);
  SnesVariant *alt =
      snes_variant_register_builtin("alt", "Alternative", "twk.test.variant", nullptr, 1, 0, 0, 0);
  snes_variant_bind_game_info("twk.test.variant", &kBoundInfo);
  u8 *img = nullptr;
  size_t size = 0;
  // Starts at 9, a value prepare does not use, so the 0 checked below must have been written by
  // it.
  int owned = 9;
  char error[64];
  const std::string saves = RtlSaveRoot();
  // The three refusals show the order of the checks: with the same null ROM, a null output pointer
  // and an unknown id are each reported before the ROM is. Active variant and save root stay as
  // they were.
  EXPECT_EQ(snes_variant_prepare("alt", 2, nullptr, 0, &img, &size, &owned, error, sizeof error),
            0);
  EXPECT_STREQ(error, "no launched ROM");
  EXPECT_STREQ(snes_variant_active()->id, "stock");
  EXPECT_EQ(std::string(RtlSaveRoot()), saves);
  EXPECT_EQ(snes_variant_prepare("nope", 2, nullptr, 0, &img, &size, &owned, error, sizeof error),
            0);
  EXPECT_STREQ(error, "unknown variant");
  EXPECT_EQ(snes_variant_prepare("alt", 2, nullptr, 0, nullptr, &size, &owned, error, sizeof error),
            0);
  EXPECT_STREQ(error, "invalid variant request");

  const std::vector<u8> rom = image_of(2048, 3);
  // Set to zero because earlier tests in the same process may have run the hook.
  s_variant_starts = 0;
  std::string err = capture_stderr([&] {
    ASSERT_EQ(snes_variant_prepare("alt", 2, rom.data(), rom.size(), &img, &size, &owned, error,
                                   sizeof error),
              1);
  });
  // A builtin runs on the launched ROM itself: the caller gets its own pointer back with owned 0
  // and must not free it. The image is 2,048 bytes while the module declares 65,536, and prepare
  // accepts it.
  EXPECT_EQ(img, rom.data());
  EXPECT_EQ(owned, 0);
  EXPECT_EQ(snes_variant_active(), alt);
  EXPECT_EQ(snes_variant_active_profile(), 2);
  // A successful switch calls the start hook of the bound table once, makes that table the current
  // one and selects the module.
  EXPECT_EQ(s_variant_starts, 1);
  EXPECT_EQ(g_rtl_game_info, &kBoundInfo);
  EXPECT_EQ(snes_program_module_active(), variant_module());
  const std::string root = saves + "/variants/alt/p2";
  EXPECT_EQ(std::string(RtlSaveRoot()), root);
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_EQ(err, "[variant] active 'alt' (module twk.test.variant) profile 2 saves=" + root + "\n");
  EXPECT_EQ(read_file_text(saves + "/variants/last-selection.txt"), "alt\n2\n");
  // The generic driver's table serves a module with no binding.
  const RtlGameInfo *generic = snes_variant_game_info_for(snes_variant_find("stock"));
  EXPECT_EQ(generic->run_one_frame, snes_generic_frame_driver_run_frame);
  EXPECT_STREQ(generic->save_prefix, "save");
  EXPECT_STREQ(generic->name, "stock");  // the variant's id, not its display name
  // The module selection is process-wide, so it is undone for the tests that follow.
  snes_program_module_select(nullptr);
}

TEST_F(VariantTest, DeclaredVariantsAreCheckedThenSwitchedTo) {
  const fs::path root = scratch_ / "mods";
  const std::vector<u8> d = donor();
  // The digests are taken from the test's own images, so the donor, the patch and the patched
  // image fit together. "nomodule" names a module that is not registered and has no source ROM, so
  // the module is all that can stop it once it is enabled.
  const std::string body =
      feature("f") +
      "[[external_rom]]\nfeature = \"f\"\nid = \"donor\"\nlabel = \"Donor\"\nsha256 = \"" +
      sha_hex(d) +
      "\"\n[[patch]]\nfeature = \"f\"\nid = \"p\"\nfile = \"data/v.ips\"\ntarget_sha256 = \"" +
      sha_hex(patched()) +
      "\"\n[[variant]]\nfeature = \"f\"\nid = \"hack\"\nmodule = \"twk.test.variant\"\n"
      "source_rom = \"donor\"\npatch = \"p\"\nboot_pokes = \"0x7E0010=5\"\nboot_entry = 0x8000\n"
      "selector_group = \"hacks\"\n"
      "[[variant]]\nfeature = \"f\"\nid = \"nomodule\"\nmodule = \"not.built\"\n";
  const fs::path dir = install(root, "hack", "1", manifest("hack", "1", body));
  capture_stderr([&] { ASSERT_TRUE(mod_runtime_initialize(root, kGame, kRomSha, nullptr)); });
  // Initialising the runtime publishes both variants, although neither could start yet.
  ASSERT_EQ(snes_variant_count(), 2u);
  SnesVariant *v = snes_variant_find("hack");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->package_id, "hack");
  EXPECT_STREQ(v->selector_group, "hacks");
  EXPECT_EQ(v->has_source_sha256, 1u);
  EXPECT_EQ(v->has_target_sha256, 1u);
  // The path is published although the patch file has not been written yet; its absence is found
  // only by a later check.
  EXPECT_EQ(std::string(v->patch_path), (dir / "data/v.ips").string());
  EXPECT_EQ(v->boot_poke_count, 1u);
  EXPECT_EQ(v->boot_pokes[0].address, 0x7E0010u);

  // Looks the variant up again on each call, so no pointer is kept across the changes made in
  // between. Gives "ready" or the reason left in status.
  auto check = [&](const char *id) {
    SnesVariant *x = snes_variant_find(id);
    int ready = check_declared(x, nullptr, 0, nullptr, nullptr);
    return ready ? std::string("ready") : std::string(x->status);
  };
  EXPECT_EQ(check("nomodule"), "enable it in Mods");  // even though its module is missing
  VezodoLauncherCModProvider *p = snes_mod_runtime_launcher_provider_c();
  // From here each step removes one obstacle and the next check names the following one, which
  // pins the order: feature, module, ROM path, ROM file, ROM digest, patch file, patch format,
  // patched digest.
  ASSERT_EQ(p->feature_enable(nullptr, "hack", "f", 1), 1);
  EXPECT_EQ(check("nomodule"), "module 'not.built' is not part of this build");
  EXPECT_EQ(check("hack"), "select the required ROM in Mods");
  const std::string donor_path = (scratch_ / "donor.smc").string();
  p->feature_resource_set_path(nullptr, "hack", "f", "donor", donor_path.c_str());
  EXPECT_EQ(check("hack"), "ROM file not found");
  std::vector<u8> wrong = d;
  // One flipped bit keeps the size right, so only the digest can tell this ROM from the donor.
  wrong[5] ^= 1;
  write_file(donor_path, std::string(wrong.begin(), wrong.end()));
  EXPECT_EQ(check("hack"), "ROM does not match the required image");
  // A donor with a 512-byte copier header is taken without it.
  write_file(donor_path, std::string(512, 'H') + std::string(d.begin(), d.end()));
  EXPECT_EQ(check("hack"), "patch file missing");
  // The signature alone, without a record or the closing "EOF", is not accepted as a patch.
  write_file(dir / "data/v.ips", "PATCH");
  EXPECT_EQ(check("hack"), "patch is not a valid IPS or BPS file");
  std::vector<u8> other = ips_patch();
  // Index 10 is the first data byte of the record, so the patch stays well formed but writes
  // "XARIANT". Only the digest of the result can catch it.
  other[10] = 'X';
  write_file(dir / "data/v.ips", std::string(other.begin(), other.end()));
  EXPECT_EQ(check("hack"), "patched ROM does not match its declared digest");
  const std::vector<u8> good = ips_patch();
  write_file(dir / "data/v.ips", std::string(good.begin(), good.end()));
  EXPECT_EQ(check("hack"), "ready");

  // Checks the declared variants and stores the result in their ready flags, which are read back
  // here through the registry.
  snes_variant_refresh(nullptr, 0);
  EXPECT_EQ(snes_variant_find("hack")->ready, 1);
  EXPECT_EQ(snes_variant_find("nomodule")->ready, 0);
  u8 *img = nullptr;
  size_t size = 0;
  int owned = 0;
  char error[160];
  const std::string saves = RtlSaveRoot();
  EXPECT_EQ(
      snes_variant_prepare("nomodule", 1, nullptr, 0, &img, &size, &owned, error, sizeof error), 0);
  EXPECT_STREQ(error, "module 'not.built' is not part of this build");
  EXPECT_EQ(std::string(RtlSaveRoot()), saves);
  capture_stderr([&] {
    // No launched ROM is needed here, unlike for a builtin, because the image is built from the
    // donor file the player chose.
    ASSERT_EQ(snes_variant_prepare("hack", 1, nullptr, 0, &img, &size, &owned, error, sizeof error),
              1);
  });
  // The patched image is a new buffer that now belongs to the caller, who releases it with free.
  EXPECT_EQ(owned, 1);
  EXPECT_TRUE(std::vector<u8>(img, img + size) == patched());
  free(img);
  EXPECT_EQ(std::string(RtlSaveRoot()), saves + "/variants/hack/p1");
  // The switch also installs the boot settings the variant declared: its one poke and its entry
  // 0x8000.
  const SnesBootPolicy *policy = snes_generic_frame_driver_boot_policy();
  EXPECT_EQ(policy->poke_count, 1u);
  EXPECT_EQ(policy->entry, 0x8000u);
  snes_program_module_select(nullptr);
}

TEST(VariantPublish, OnlyTheVersionInUsePublishesAndDigestsDecodeWhole) {
  snes_variant_reset_registry();
  Runtime &rt = state();
  rt = Runtime{};
  // Builds a package in memory, so publishing can be tested without a tree on disk. The variant's
  // source_rom matches the resource's id, which is how it gets its digest.
  auto make = [](const std::string &version, bool with_variant, const std::string &sha) {
    Package p;
    p.id = "pkg";
    p.version = version;
    p.features.push_back(Feature{"f", "F"});
    Resource r;
    r.feature = "f";
    r.id = "rom";
    r.sha256 = sha;
    p.resources.push_back(r);
    if (with_variant) {
      VariantDecl v;
      v.feature = "f";
      v.id = "v" + version;
      v.display_name = v.id;
      v.module = "m";
      v.save_namespace = v.id;
      v.source_rom = "rom";
      p.variants.push_back(v);
    }
    return p;
  };
  // 18 + 2 + 44 gives the right length of 64, but characters 18 and 19 are not hex. They encode
  // byte 9, the tenth.
  std::string bad_tenth = std::string(18, 'a') + "zz" + std::string(44, 'a');
  rt.packages["pkg"]["1"] = make("1", true, std::string(64, 'a'));
  rt.packages["pkg"]["2"] = make("2", false, "");
  publish_variants(rt);
  EXPECT_EQ(snes_variant_count(), 0u);  // 2 is in use and declares none
  // With nothing selected the greatest version, 2, was in use. Pinning version 1 brings its
  // variant in.
  rt.selections["pkg"].version = "1";
  publish_variants(rt);
  ASSERT_EQ(snes_variant_count(), 1u);
  EXPECT_EQ(snes_variant_at(0)->has_source_sha256, 1u);
  rt.packages["pkg"]["1"].resources[0].sha256 = bad_tenth;
  // Publishing again replaces what was there, so index 0 is still the variant of this package.
  publish_variants(rt);
  const SnesVariant *v = snes_variant_at(0);
  EXPECT_EQ(v->has_source_sha256, 0u);
  // Decoding stops at the first bad pair: the nine bytes before it are filled in and byte 9 stays
  // 0. Readers have to go by has_source_sha256 and not by the bytes.
  EXPECT_EQ(v->source_sha256[8], 0xAA);
  EXPECT_EQ(v->source_sha256[9], 0);
  rt.packages["pkg"]["1"].resources[0].sha256 = std::string(63, 'a');
  publish_variants(rt);
  EXPECT_EQ(snes_variant_at(0)->has_source_sha256, 0u);

  // The legacy patch's path is taken whole: 1,023 bytes fit, a longer path is
  // never cut into the name of another file and its variant is not published.
  Package &pkg = rt.packages["pkg"]["1"];
  // The variant names its patch by id, which the LegacyPatch entry below has to match within the
  // same feature.
  pkg.variants[0].patch = "p";
  pkg.directory = "/d";
  pkg.patches.push_back(LegacyPatch{"f", "p", "", ""});
  for (size_t len : {size_t(1023), size_t(1024), size_t(1030)}) {
    // "/d/" takes three characters and ".ips" four, so for a path of 1,023 the name gets 1,016
    // letters.
    pkg.patches[0].file = std::string(len - 3 - 4, 'x') + ".ips";
    publish_variants(rt);
    if (len < 1024) {
      ASSERT_EQ(snes_variant_count(), 1u);
      EXPECT_EQ(std::string(snes_variant_at(0)->patch_path), "/d/" + pkg.patches[0].file);
    } else {
      EXPECT_EQ(snes_variant_count(), 0u) << len;
    }
  }
  snes_variant_reset_registry();
}

// The names a variant is looked up by (its package, its feature, its save
// folder, ...) are taken whole: 63 bytes fit, a longer one is never cut into
// another name and the variant is not published.
TEST(VariantPublish, NamesAreTakenWholeOrTheVariantIsNotPublished) {
  snes_variant_reset_registry();
  Runtime &rt = state();
  rt = Runtime{};
  const struct {
    const char *what;
    // Each row sets one of these two member pointers and leaves the other null, which tells the
    // loop whether the long name goes into the package or into the variant.
    std::string Package::*in_package;
    std::string VariantDecl::*in_decl;
    // The published fields are arrays of 64, which leaves 63 bytes for the name and one for the
    // terminator.
    char (SnesVariant::*published)[64];
  } names[] = {
      {"package id", &Package::id, nullptr, &SnesVariant::package_id},
      {"variant id", nullptr, &VariantDecl::id, &SnesVariant::id},
      {"feature", nullptr, &VariantDecl::feature, &SnesVariant::feature_id},
      {"module", nullptr, &VariantDecl::module, &SnesVariant::module},
      {"selector group", nullptr, &VariantDecl::selector_group, &SnesVariant::selector_group},
      {"save namespace", nullptr, &VariantDecl::save_namespace, &SnesVariant::save_namespace},
      {"source ROM", nullptr, &VariantDecl::source_rom, &SnesVariant::source_rom},
  };
  for (const auto &name : names) {
    for (size_t len : {size_t(63), size_t(64), size_t(70)}) {
      SCOPED_TRACE(std::string(name.what) + " of " + std::to_string(len) + " bytes");
      // Built anew for each length with short names everywhere else, so the name under test is the
      // only one that can stop publication.
      Package p;
      p.id = "pkg";
      p.version = "1";
      VariantDecl v;
      v.id = "v";
      v.feature = "f";
      v.module = "m";
      if (name.in_package)
        p.*name.in_package = std::string(len, 'p');
      else
        v.*name.in_decl = std::string(len, 'n');
      p.variants.push_back(v);
      // The package id is itself one of the names tested, so the map key changes between passes
      // and an older entry would remain and be published too.
      rt.packages.clear();
      rt.selections.clear();
      rt.packages[p.id]["1"] = p;
      rt.selections[p.id].version = "1";
      capture_stderr([&] { publish_variants(rt); });
      if (len < 64) {
        ASSERT_EQ(snes_variant_count(), 1u);
        // The length is compared as well as the count, so a name that was shortened but still
        // published would fail.
        EXPECT_EQ(strlen(snes_variant_at(0)->*name.published), len);
      } else {
        EXPECT_EQ(snes_variant_count(), 0u);
      }
    }
  }
  rt = Runtime{};
  snes_variant_reset_registry();
}
