// Save files: roots and slot names, the battery save with its backup, legacy
// migration, and writes interrupted by a killed process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/output_file.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/game_info.h"
#include "core/headless_machine.h"
#include "core/save_files.h"
#include "core/snapshot.h"
#include "core/snes.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_run.h"
#include "tests/support/permissions_bind.h"
#include "tests/support/rom_builder.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string read_file(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

void write_file(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Whether a temporary file of a replacement of `target` is left in its folder.
bool temporary_left(const std::string &target) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
  const std::string prefix = target.substr(slash + 1) + ".tmp";
  for (const auto &e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
  return false;
}

// Runs each test in a fresh scratch directory as the working directory.
class SaveFilesTest : public ::testing::Test {
 protected:
  ScratchCwd scratch_{"saves"};
  const std::string dir = scratch_.path();
  void SetUp() override {
    RtlSetSaveRoot(nullptr);
    RtlSetQuickSaveRoot(nullptr);
  }
  void TearDown() override {
    RtlSetSaveRoot(nullptr);
    RtlSetQuickSaveRoot(nullptr);
  }
};

TEST_F(SaveFilesTest, SaveRootRules) {
  struct Case {
    const char *in;
    std::string out;
  };
  const Case cases[] = {
      {nullptr, "saves"}, {"", "saves"},        {"saves/", "saves"},
      {"/", "/"},         {"a\\b\\\\", "a\\b"}, {"saves/alt//", "saves/alt"},
      {"x", "x"},
  };
  for (const Case &c : cases) {
    RtlSetSaveRoot(c.in);
    EXPECT_EQ(RtlSaveRoot(), c.out) << (c.in ? c.in : "(null)");
  }
  // A root is kept whole up to 95 characters (after its trailing separators
  // go) or refused whole, the root staying as it was: cut, it would name
  // another folder. The quick slot's root follows the same rule.
  const struct {
    std::string in;
    bool kept;
    std::string out;
  } kLengths[] = {
      {std::string(95, 'r'), true, std::string(95, 'r')},
      {std::string(95, 'r') + "//", true, std::string(95, 'r')},
      {std::string(96, 'r'), false, ""},
      {std::string(200, 'r'), false, ""},
  };
  for (const auto &c : kLengths) {
    SCOPED_TRACE(c.in.size());
    RtlSetSaveRoot("before");
    RtlSetQuickSaveRoot("quick");
    EXPECT_EQ(RtlSetSaveRoot(c.in.c_str()), c.kept);
    EXPECT_EQ(RtlSaveRoot(), c.kept ? c.out : "before");
    EXPECT_EQ(RtlSetQuickSaveRoot(c.in.c_str()), c.kept);
    RtlRegisterGame(nullptr);
    char slot[256];
    RtlSaveSlotPath(RTL_QUICK_SLOT, slot, sizeof slot);
    EXPECT_EQ(std::string(slot), (c.kept ? c.out : "quick") + "/quick.sav");
  }
}

TEST_F(SaveFilesTest, SlotNames) {
  // Static: a registered hook table must outlive the test.
  static RtlGameInfo prefix{}, named{}, neither{};
  prefix.name = "tumblewick";
  prefix.save_prefix = "save";
  prefix.run_one_frame = [] {};
  named.name = "game";
  named.run_one_frame = [] {};
  neither.run_one_frame = [] {};
  struct Case {
    const RtlGameInfo *info;
    const char *quick_root;
    i32 slot;
    const char *path;
  };
  const Case cases[] = {
      {&prefix, nullptr, 0, "saves/save0.sav"},     {&prefix, nullptr, 12, "saves/savequick.sav"},
      {&prefix, "q", 12, "q/savequick.sav"},        {&prefix, "q", 3, "saves/save3.sav"},
      {&named, nullptr, 5, "saves/game_save5.sav"}, {&named, nullptr, 12, "saves/game_quick.sav"},
      {&neither, nullptr, 7, "saves/save7.sav"},    {&neither, nullptr, 12, "saves/quick.sav"},
  };
  for (const Case &c : cases) {
    RtlRegisterGame(c.info);
    RtlSetQuickSaveRoot(c.quick_root);
    char buf[128];
    RtlSaveSlotPath(c.slot, buf, sizeof buf);
    EXPECT_STREQ(buf, c.path);
  }
  char small[8];
  RtlRegisterGame(&prefix);
  RtlSetQuickSaveRoot(nullptr);
  EXPECT_EQ(RtlSaveSlotPath(1, small, sizeof small), 15);
  EXPECT_STREQ(small, "saves/s");
}

TEST_F(SaveFilesTest, EnsureSaveDirCreatesParents) {
  RtlSetSaveRoot("saves/alt");
  EXPECT_EQ(RtlEnsureSaveDir(), 0);
  EXPECT_TRUE(exists("saves/alt"));
  EXPECT_EQ(RtlEnsureSaveDir(), -1);  // existed
  RtlSetQuickSaveRoot("saves/alt");
  EXPECT_EQ(RtlEnsureSaveDir(), 0);  // same as the save root
  RtlSetQuickSaveRoot("quick");
  EXPECT_EQ(RtlEnsureSaveDir(), 0);
  EXPECT_TRUE(exists("quick"));
}

TEST_F(SaveFilesTest, CrashSafeWriteKeepsBackup) {
  ASSERT_EQ(mkdir("saves", 0777), 0);
  const std::string target = "saves/save.srm";
  const std::string a(1000, 'a'), b(2000, 'b');
  ASSERT_TRUE(RtlWriteSramImage(target.c_str(), reinterpret_cast<const u8 *>(a.data()), a.size()));
  EXPECT_EQ(read_file(target), a);
  EXPECT_FALSE(exists(target + ".bak"));
  ASSERT_TRUE(RtlWriteSramImage(target.c_str(), reinterpret_cast<const u8 *>(b.data()), b.size()));
  EXPECT_EQ(read_file(target), b);
  EXPECT_EQ(read_file(target + ".bak"), a);
  EXPECT_FALSE(temporary_left(target));
  // Refusals.
  EXPECT_FALSE(RtlWriteSramImage(nullptr, reinterpret_cast<const u8 *>(a.data()), 1));
  EXPECT_FALSE(RtlWriteSramImage("", reinterpret_cast<const u8 *>(a.data()), 1));
  EXPECT_FALSE(RtlWriteSramImage(target.c_str(), nullptr, 1));
}

// A write that fails says which step failed, one line naming the temporary
// file, the backup or the save; the previous save stays whole and no
// temporary file is left.
TEST_F(SaveFilesTest, CrashSafeWriteFailuresNameTheirStep) {
  ASSERT_EQ(mkdir("saves", 0777), 0);
  const std::string bytes(8192, 'n');
  struct Case {
    const char *what;
    const char *path;
    void (*plant)();
    bool size_limit;  // 4 KiB: the bytes do not all go in
    const char *line;
  };
  const Case cases[] = {
      {"a folder that does not exist", "nodir/save.srm", [] {}, false,
       "Unable to write nodir/save.srm.tmp\n"},
      {"a short write", "saves/save.srm", [] { write_file("saves/save.srm", "old"); }, true,
       "Unable to write saves/save.srm.tmp\n"},
      {"a folder at the backup's name", "saves/save.srm",
       [] {
         write_file("saves/save.srm", "old");
         ASSERT_EQ(mkdir("saves/save.srm.bak", 0777), 0);
         write_file("saves/save.srm.bak/keep", "x");
       },
       false, "Unable to rotate saves/save.srm to saves/save.srm.bak\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    const std::string before = read_file(c.path);
    EXPECT_TRUE(in_child(
        [&] {
          bool written = true;
          const std::string err = capture_stderr([&] {
            written =
                RtlWriteSramImage(c.path, reinterpret_cast<const u8 *>(bytes.data()), bytes.size());
          });
          if (err != c.line) fprintf(stderr, "printed: %s", err.c_str());
          return !written && err == c.line;
        },
        c.size_limit ? 4096 : 0));
    EXPECT_EQ(read_file(c.path), before);
    EXPECT_FALSE(exists("nodir"));
    EXPECT_FALSE(temporary_left("saves/save.srm"));
    std::filesystem::remove_all("saves");
    ASSERT_EQ(mkdir("saves", 0777), 0);
  }
}

class BatterySaveTest : public SaveFilesTest {
 protected:
  void SetUp() override {
    SaveFilesTest::SetUp();
    RomBuilder b(RomMap::LoRom, 0x8000);
    b.chipset(0x02).ram_size(3);  // 8 KiB
    std::string error;
    ASSERT_TRUE(headless_machine_load(b.build(), &error)) << error;
    ASSERT_EQ(g_sram_size, 8192u);
    // A start without a battery save: forgets what an earlier case's start
    // found (a save kept from being written, a save set aside).
    RtlReadSram();
  }
};

// Links left at the names earlier writers used for their temporary files
// ("<name>.tmp") point at a file outside the save folder: saving the battery
// save and a snapshot slot leaves that file alone and publishes real files.
TEST_F(BatterySaveTest, LinksAtOldTemporaryNamesAreNotFollowed) {
  ASSERT_EQ(mkdir("saves", 0777), 0);
  write_file("victim", "precious");
  char slot[128];
  RtlSaveSlotPath(1, slot, sizeof slot);
  for (const std::string &name : {std::string("saves/save.srm.tmp"), std::string(slot) + ".tmp"})
    ASSERT_EQ(symlink((dir + "/victim").c_str(), name.c_str()), 0) << name;
  memset(g_sram, 0x5A, g_sram_size);
  ASSERT_TRUE(RtlWriteSram());
  RtlRunFrame(0);
  RtlSaveLoad(1, 1);
  EXPECT_EQ(read_file("victim"), "precious");
  struct stat st;
  ASSERT_EQ(lstat("saves/save.srm", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(u64(st.st_size), u64(g_sram_size));
  ASSERT_EQ(lstat(slot, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_TRUE(RtlLoadSnapshot(slot)) << RtlSnapshotLastError();
}

TEST_F(BatterySaveTest, ShortFileKeepsTheRestAndReports) {
  memset(g_sram, 0x77, g_sram_size);
  ASSERT_EQ(mkdir("saves", 0777), 0);
  write_file("saves/save.srm", std::string(100, '\x11'));
  testing::internal::CaptureStderr();
  RtlReadSram();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error reading saves/save.srm"),
            std::string::npos);
  EXPECT_EQ(g_sram[0], 0x11);
  EXPECT_EQ(g_sram[99], 0x11);
  EXPECT_EQ(g_sram[100], 0x77);
}

// A battery save of another size than the cartridge RAM is kept under the
// first free numbered name before anything replaces it, and the backup an
// earlier run left stays: the exit's write does not move the odd save over
// it. Each start says why the save was set aside.
TEST_F(BatterySaveTest, ASaveOfAnotherSizeIsKeptUnderANumberedName) {
  ASSERT_EQ(mkdir("saves", 0777), 0);
  const std::string big(1u << 20, '\x33');  // far larger than the cartridge's 8 KiB
  struct Case {
    const char *what;
    std::string save;
    std::vector<std::string> earlier_copies;  // save.srm.1.bak, .2.bak ...
    const char *kept_as;
    std::string lines;
  };
  const Case cases[] = {
      {"short",
       std::string(100, '\x11'),
       {},
       "saves/save.srm.1.bak",
       "Error reading saves/save.srm\n"
       "[saves] saves/save.srm is 100 bytes, not the cartridge RAM's 8192; a copy is kept as "
       "saves/save.srm.1.bak\n"},
      {"far larger, a copy of another save there",
       big,
       {"other"},
       "saves/save.srm.2.bak",
       "[saves] saves/save.srm is 1048576 bytes, not the cartridge RAM's 8192; a copy is kept as "
       "saves/save.srm.2.bak\n"},
      {"kept already",
       big,
       {"other", big},
       "saves/save.srm.2.bak",
       "[saves] saves/save.srm is 1048576 bytes, not the cartridge RAM's 8192; a copy is kept as "
       "saves/save.srm.2.bak\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write_file("saves/save.srm", c.save);
    write_file("saves/save.srm.bak", "older");
    for (size_t i = 0; i < c.earlier_copies.size(); i++)
      write_file("saves/save.srm." + std::to_string(i + 1) + ".bak", c.earlier_copies[i]);
    memset(g_sram, 0x77, g_sram_size);
    testing::internal::CaptureStderr();
    RtlReadSram();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.lines);
    EXPECT_EQ(g_sram[0], u8(c.save[0]));
    EXPECT_EQ(g_sram[g_sram_size - 1], c.save.size() < g_sram_size ? 0x77 : u8(c.save[0]));
    EXPECT_EQ(read_file(c.kept_as), c.save);
    ASSERT_TRUE(RtlWriteSram());
    EXPECT_EQ(read_file("saves/save.srm.bak"), "older");
    ASSERT_TRUE(RtlWriteSram());  // later writes rotate the backup as usual
    EXPECT_EQ(read_file("saves/save.srm"), std::string(g_sram, g_sram + g_sram_size));
    EXPECT_EQ(read_file("saves/save.srm.bak"), std::string(g_sram, g_sram + g_sram_size));
    EXPECT_EQ(read_file(c.kept_as), c.save);
    for (size_t i = 0; i < c.earlier_copies.size(); i++)
      EXPECT_EQ(read_file("saves/save.srm." + std::to_string(i + 1) + ".bak"), c.earlier_copies[i]);
    EXPECT_FALSE(exists("saves/save.srm." + std::to_string(c.earlier_copies.size() + 2) + ".bak"));
    std::filesystem::remove_all("saves");
    ASSERT_EQ(mkdir("saves", 0777), 0);
  }

  // A save that cannot be kept is not written over this run.
  struct Unkept {
    const char *what;
    void (*plant)();
    const char *reason;
  };
  const Unkept unkept[] = {
      {"every numbered name taken",
       [] {
         write_file("saves/save.srm", "odd");
         for (int n = 1; n <= 99; n++)
           write_file("saves/save.srm." + std::to_string(n) + ".bak", "other");
       },
       "all 99 numbered copies are taken"},
      {"larger than 64 MiB", [] { ASSERT_EQ(truncate("saves/save.srm", (64 << 20) + 1), 0); },
       "it is larger than 64 MiB"},
  };
  for (const Unkept &c : unkept) {
    SCOPED_TRACE(c.what);
    write_file("saves/save.srm", "odd");
    c.plant();
    const auto size = std::filesystem::file_size("saves/save.srm");
    testing::internal::CaptureStderr();
    RtlReadSram();
    EXPECT_FALSE(RtlWriteSram());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(size < g_sram_size ? "Error reading saves/save.srm\n" : "") +
                  "Cannot keep a copy of saves/save.srm (" + c.reason +
                  "); it is kept as it is and not written this run\n"
                  "Not writing the battery save: saves/save.srm could not be read at start\n");
    EXPECT_EQ(std::filesystem::file_size("saves/save.srm"), size);
    if (size < g_sram_size) {
      EXPECT_EQ(read_file("saves/save.srm"), "odd");
    }
    EXPECT_FALSE(exists("saves/save.srm.bak"));
  }
}

TEST_F(BatterySaveTest, WriteThenReadAndLegacyMigration) {
  for (u32 i = 0; i < g_sram_size; i++) g_sram[i] = u8(i * 7);
  ASSERT_TRUE(RtlWriteSram());
  const std::vector<u8> image(g_sram, g_sram + g_sram_size);
  memset(g_sram, 0, g_sram_size);
  RtlReadSram();
  EXPECT_EQ(std::vector<u8>(g_sram, g_sram + g_sram_size), image);

  // Legacy "saves/<name>.srm" moves to "saves/save.srm" when that is missing.
  ASSERT_EQ(remove("saves/save.srm"), 0);
  write_file("saves/headless.srm", std::string(8192, '\x42'));
  testing::internal::CaptureStderr();
  RtlReadSram();
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[saves] migrated legacy saves/headless.srm -> saves/save.srm"),
            std::string::npos);
  EXPECT_EQ(g_sram[5], 0x42);
  EXPECT_TRUE(exists("saves/headless.srm"));
  // An existing battery save is never replaced by the legacy file.
  write_file("saves/headless.srm", std::string(8192, '\x43'));
  RtlReadSram();
  EXPECT_EQ(g_sram[5], 0x42);
  // A legacy file is copied whole whatever its size.
  ASSERT_EQ(remove("saves/save.srm"), 0);
  const std::string big((17u << 20) + 3, '\x44');
  write_file("saves/headless.srm", big);
  testing::internal::CaptureStderr();
  RtlReadSram();
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[saves] migrated legacy saves/headless.srm -> saves/save.srm\n"),
            std::string::npos);
  EXPECT_EQ(read_file("saves/save.srm"), big);
}

// A battery save that is a link to nothing is missing: the legacy save is
// migrated where the link points, read, and written back at exit (never the
// empty cartridge RAM in its place).
TEST_F(BatterySaveTest, LegacySaveMigratesThroughALinkToNothing) {
  ASSERT_EQ(mkdir("saves", 0777), 0);
  ASSERT_EQ(mkdir("elsewhere", 0777), 0);
  ASSERT_EQ(symlink("../elsewhere/save.srm", "saves/save.srm"), 0);
  const std::string legacy(8192, '\x42');
  write_file("saves/headless.srm", legacy);
  memset(g_sram, 0, g_sram_size);
  const std::string err = capture_stderr([] { RtlReadSram(); });
  EXPECT_EQ(err, "[saves] migrated legacy saves/headless.srm -> saves/save.srm\n");
  EXPECT_EQ(g_sram[5], 0x42);
  EXPECT_EQ(read_file("elsewhere/save.srm"), legacy);
  EXPECT_FALSE(temporary_left("elsewhere/save.srm"));
  EXPECT_TRUE(RtlWriteSram());
  EXPECT_EQ(read_file("saves/save.srm"), legacy);
}

// A battery save that exists but cannot be read stays as it is: it is not
// overwritten with the (empty) cartridge RAM at exit, nor is its backup.
TEST_F(BatterySaveTest, UnreadableSaveIsNeverOverwritten) {
  ASSERT_EQ(mkdir("saves", 0777), 0);
  ASSERT_EQ(mkdir("saves/save.srm", 0777), 0);  // unreadable as a file, even for root
  testing::internal::CaptureStderr();
  RtlReadSram();
  EXPECT_FALSE(RtlWriteSram());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Cannot read saves/save.srm"), std::string::npos) << err;
  EXPECT_NE(err.find("Not writing the battery save"), std::string::npos) << err;
  struct stat st;
  ASSERT_EQ(stat("saves/save.srm", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(exists("saves/save.srm.bak"));
  ASSERT_EQ(rmdir("saves/save.srm"), 0);
  {
    const PermissionsBind bind;  // root too
    write_file("saves/save.srm", std::string(8192, '\x21'));
    ASSERT_EQ(chmod("saves/save.srm", 0), 0);
    testing::internal::CaptureStderr();
    RtlReadSram();
    EXPECT_FALSE(RtlWriteSram());
    // Only a save its player may not read gives these lines.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot read saves/save.srm (Permission denied); it is kept as it is and not "
              "written this run\n"
              "Not writing the battery save: saves/save.srm could not be read at start\n");
    EXPECT_FALSE(exists("saves/save.srm.bak"));
    ASSERT_EQ(chmod("saves/save.srm", 0644), 0);
    EXPECT_EQ(read_file("saves/save.srm"), std::string(8192, '\x21'));
  }
  // A later run that can read it writes again.
  write_file("saves/save.srm", std::string(8192, '\x22'));
  RtlReadSram();
  EXPECT_TRUE(RtlWriteSram());
}

// A pipe (or any file that is not a regular one) under a save's name is
// refused at once with a line, and left as it is: the battery save, the
// legacy battery save the migration looks for, and a snapshot to load.
TEST_F(BatterySaveTest, SpecialFilesUnderSaveNamesAreRefusedWithoutWaiting) {
  ASSERT_EQ(mkdir("saves", 0777), 0);
  struct Case {
    const char *what;
    const char *fifo;
    bool (*run)(std::string *err);
    const char *line;
  };
  const Case cases[] = {
      {"battery save", "saves/save.srm",
       [](std::string *err) {
         testing::internal::CaptureStderr();
         RtlReadSram();
         const bool written = RtlWriteSram();
         *err = testing::internal::GetCapturedStderr();
         return !written;
       },
       "Cannot read saves/save.srm (not a regular file); it is kept as it is and not written "
       "this run\nNot writing the battery save: saves/save.srm could not be read at start\n"},
      {"legacy battery save", "saves/headless.srm",
       [](std::string *err) {
         testing::internal::CaptureStderr();
         RtlReadSram();
         *err = testing::internal::GetCapturedStderr();
         return !exists("saves/save.srm");
       },
       "[saves] not migrating saves/headless.srm to saves/save.srm: not a regular file\n"},
      {"snapshot", "saves/save1.sav",
       [](std::string *err) {
         const bool loaded = RtlLoadSnapshot("saves/save1.sav");
         *err = std::string(RtlSnapshotLastError()) + "\n";
         return !loaded;
       },
       "saves/save1.sav is not a regular file\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(mkfifo(c.fifo, 0644), 0);
    EXPECT_TRUE(in_child([&] {
      std::string err;
      const bool refused = c.run(&err);
      if (err != c.line) fprintf(stderr, "printed: %s", err.c_str());
      return refused && err == c.line;
    }));
    struct stat st;
    ASSERT_EQ(lstat(c.fifo, &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(unlink(c.fifo), 0);
  }
}

// A slot that cannot be written says why on the standard output, and nothing
// on the error stream: no file could be made at the name ("Failed fopen for
// save"), or the bytes did not all go in ("Save write error", a file-size
// limit of 64 KiB in a child process). A game with a snapshot identity
// writes its enveloped form without either line. The slot's previous file
// stays.
TEST_F(BatterySaveTest, SlotWriteFailuresSayWhichStepFailed) {
  ASSERT_EQ(mkdir("saves", 0777), 0);
  ASSERT_EQ(mkdir("saves/folder.sav", 0777), 0);
  write_file("saves/save1.sav", "previous");
  struct Case {
    const char *path;
    bool size_limit;
    bool identity;
    const char *line;
  };
  const Case cases[] = {
      {"saves/folder.sav", false, false, "Failed fopen for save: saves/folder.sav\n"},
      {"missing/save1.sav", false, false, "Failed fopen for save: missing/save1.sav\n"},
      {"saves/save1.sav", true, false, "Save write error: saves/save1.sav\n"},
      {"saves/folder.sav", false, true, ""},
      {"missing/save1.sav", false, true, ""},
      {"saves/save1.sav", true, true, ""},
  };
  static RtlGameInfo with_identity;
  with_identity = *g_rtl_game_info;
  with_identity.snapshot_identity = [] { return "TEST IDENTITY"; };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.identity ? " with an identity" : ""));
    EXPECT_TRUE(in_child(
        [&] {
          if (c.identity) RtlRegisterGame(&with_identity);
          bool saved = true;
          std::string out;
          const std::string err = capture_stderr(
              [&] { out = capture_stdout([&] { saved = RtlSaveSnapshot(c.path); }); });
          if (out != c.line || !err.empty())
            fprintf(stderr, "printed: %s%s", out.c_str(), err.c_str());
          return !saved && out == c.line && err.empty();
        },
        c.size_limit ? 65536 : 0));
  }
  EXPECT_EQ(read_file("saves/save1.sav"), "previous");
  EXPECT_FALSE(temporary_left("saves/save1.sav"));
}

// A backup without its save is what a write that failed half-way leaves: it
// is the player's save, read at start and published again at exit.
TEST_F(BatterySaveTest, LoneBackupIsReadAndKept) {
  ASSERT_EQ(mkdir("saves", 0777), 0);
  write_file("saves/save.srm.bak", std::string(8192, '\x55'));
  memset(g_sram, 0, g_sram_size);
  testing::internal::CaptureStderr();
  RtlReadSram();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no line of its own
  EXPECT_EQ(g_sram[0], 0x55);
  EXPECT_EQ(g_sram[8191], 0x55);
  g_sram[0] = 0x56;
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_EQ(read_file("saves/save.srm"), "\x56" + std::string(8191, '\x55'));
  EXPECT_EQ(read_file("saves/save.srm.bak"), std::string(8192, '\x55'));
}

// The battery save is published on its own name, whatever stands there: a
// read-only file or a link (to a file outside the folder, or to nothing)
// becomes save.srm.bak, and save.srm is a regular file with the cartridge
// RAM. The file a link names is never written or created.
TEST_F(BatterySaveTest, TheSaveTakesItsOwnNameAndKeepsWhatStoodThereAsTheBackup) {
  const std::string old_bytes(8192, '\x31');
  struct Case {
    const char *what;
    void (*plant)(const std::string &old_bytes);
    bool bak_is_link;
  };
  const Case cases[] = {
      {"a read-only save",
       [](const std::string &old_bytes) {
         write_file("saves/save.srm", old_bytes);
         ASSERT_EQ(chmod("saves/save.srm", 0444), 0);
       },
       false},
      {"a link to a file outside the folder",
       [](const std::string &old_bytes) {
         write_file("outside.srm", old_bytes);
         ASSERT_EQ(symlink("../outside.srm", "saves/save.srm"), 0);
       },
       true},
      {"a link to nothing",
       [](const std::string &) { ASSERT_EQ(symlink("../missing.srm", "saves/save.srm"), 0); },
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(mkdir("saves", 0777), 0);
    c.plant(old_bytes);
    memset(g_sram, 0, g_sram_size);
    RtlReadSram();
    g_sram[0] = 0x99;
    const std::string err = capture_stderr([] { EXPECT_TRUE(RtlWriteSram()); });
    EXPECT_EQ(err, "");
    struct stat st;
    ASSERT_EQ(lstat("saves/save.srm", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(st.st_mode & S_IWUSR);  // a new file, as a create makes it
    std::string want(g_sram, g_sram + g_sram_size);
    EXPECT_EQ(read_file("saves/save.srm"), want);
    ASSERT_EQ(lstat("saves/save.srm.bak", &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), c.bak_is_link);
    if (!c.bak_is_link) {
      EXPECT_EQ(read_file("saves/save.srm.bak"), old_bytes);
    }
    if (exists("outside.srm")) {
      EXPECT_EQ(read_file("outside.srm"), old_bytes);
    }
    EXPECT_FALSE(exists("missing.srm"));
    EXPECT_FALSE(exists("outside.srm.bak"));
    EXPECT_FALSE(temporary_left("saves/save.srm"));
    std::filesystem::remove_all("saves");
    std::filesystem::remove("outside.srm");
  }
  // The crash-safe write moves a folder at the name aside as the backup too.
  ASSERT_EQ(mkdir("saves", 0777), 0);
  ASSERT_EQ(mkdir("saves/save.srm", 0777), 0);
  write_file("saves/save.srm/keep", "x");
  EXPECT_TRUE(RtlWriteSramImage("saves/save.srm", reinterpret_cast<const u8 *>(old_bytes.data()),
                                old_bytes.size()));
  EXPECT_EQ(read_file("saves/save.srm"), old_bytes);
  EXPECT_EQ(read_file("saves/save.srm.bak/keep"), "x");
}

// A slot whose name is a link to nothing yet gets its snapshot where the
// link points, as opening the name for writing makes the file; the link
// stays and loads it.
TEST_F(BatterySaveTest, ASlotLinkedToNothingIsCreatedWhereItPoints) {
  ASSERT_EQ(mkdir("saves", 0777), 0);
  ASSERT_EQ(mkdir("elsewhere", 0777), 0);
  char slot[128];
  RtlSaveSlotPath(3, slot, sizeof slot);
  ASSERT_EQ(symlink("../elsewhere/three.sav", slot), 0);
  RtlRunFrame(0);
  std::string out;
  const std::string err =
      capture_stderr([&] { out = capture_stdout([] { EXPECT_TRUE(RtlSaveLoad(1, 3)); }); });
  EXPECT_EQ(err.find("Failed"), std::string::npos) << err;
  EXPECT_EQ(out, std::string("*** Saving slot 3: ") + slot + "\n");
  struct stat st;
  ASSERT_EQ(lstat(slot, &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat("elsewhere/three.sav", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_FALSE(temporary_left("elsewhere/three.sav"));
  EXPECT_TRUE(RtlLoadSnapshot(slot)) << RtlSnapshotLastError();
}

// A slot file where no rename can be made is written where it stands, as
// opening it for writing writes it: in a folder that takes no new file, and
// another owner's writable file in a shared folder with the sticky bit
// (only root can hand a file to another user). It loads back.
TEST_F(BatterySaveTest, ASlotWhereNoRenameCanBeMadeIsWrittenInPlace) {
  const struct {
    const char *root;
    bool sticky;
  } cases[] = {{"locked", false}, {"shared", true}};
  RtlRunFrame(0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.root);
    RtlSetSaveRoot(c.root);
    char slot[128];
    RtlSaveSlotPath(3, slot, sizeof slot);
    if (c.sticky) {
      if (!plant_others_file_in_sticky_folder(c.root, "save3.sav", "previous")) continue;
    } else {
      ASSERT_EQ(mkdir(c.root, 0777), 0);
      write_file(slot, "previous");
      ASSERT_EQ(chmod(c.root, 0555), 0);
    }
    std::string out;
    std::string err;
    {
      const PermissionsBind bind(c.sticky);  // root too
      err = capture_stderr([&] { out = capture_stdout([] { EXPECT_TRUE(RtlSaveLoad(1, 3)); }); });
    }
    if (!c.sticky) {
      ASSERT_EQ(chmod(c.root, 0777), 0);
    }
    EXPECT_EQ(err.find("Failed"), std::string::npos) << err;
    EXPECT_EQ(out, std::string("*** Saving slot 3: ") + slot + "\n");
    EXPECT_NE(read_file(slot), "previous");
    EXPECT_FALSE(temporary_left(slot));
    EXPECT_TRUE(RtlLoadSnapshot(slot)) << RtlSnapshotLastError();
  }
}

// The reason a snapshot was refused names its file whole, however long.
TEST_F(BatterySaveTest, ASnapshotsRefusalNamesTheWholePath) {
  const std::string path = "missing/" + std::string(600, 's') + ".sav";
  EXPECT_FALSE(RtlLoadSnapshot(path.c_str()));
  EXPECT_EQ(std::string(RtlSnapshotLastError()), "cannot open " + path);
}

// The slot lines and the breadcrumbs' echo escape control bytes in the
// names they print: none reaches the terminal.
TEST_F(BatterySaveTest, SlotLinesEscapeControlBytes) {
  RtlSetSaveRoot("sa\x1b[2Jves");
  char slot[128];
  RtlSaveSlotPath(3, slot, sizeof slot);
  std::string shown = slot;
  shown.replace(shown.find('\x1b'), 1, "\\u001b");
  std::string out;
  const std::string err =
      capture_stderr([&] { out = capture_stdout([] { EXPECT_FALSE(RtlSaveLoad(0, 3)); }); });
  EXPECT_EQ(out, "*** Loading slot 3: " + shown + "\n");
  EXPECT_EQ(err,
            "[breadcrumb] savestate load: " + shown + "\nFailed to load state: " + shown + "\n");
}

// A slot's name and the legacy battery save's are used whole however long
// the game's name makes them: cut, each would be another file's.
TEST_F(BatterySaveTest, LongNamesOfSlotsAndLegacySavesAreUsedWhole) {
  static const std::string s_name(120, 'n');
  static RtlGameInfo s_long{};
  s_long = *g_rtl_game_info;
  s_long.name = s_name.c_str();
  s_long.save_prefix = nullptr;
  RtlRegisterGame(&s_long);
  const std::string slot = "saves/" + s_name + "_save3.sav";
  std::string out;
  const std::string err =
      capture_stderr([&] { out = capture_stdout([] { EXPECT_FALSE(RtlSaveLoad(0, 3)); }); });
  EXPECT_EQ(out, "*** Loading slot 3: " + slot + "\n");
  EXPECT_EQ(err, "[breadcrumb] savestate load: " + slot + "\nFailed to load state: " + slot + "\n");
  ASSERT_TRUE(exists("saves"));  // made by the load
  write_file("saves/" + s_name + ".srm", std::string(8192, '\x42'));
  capture_stderr([] { RtlReadSram(); });
  EXPECT_EQ(g_sram[5], 0x42);
  EXPECT_EQ(read_file("saves/save.srm"), std::string(8192, '\x42'));
}

// A write that fails names its file and the reason, whose names are escaped
// as well.
TEST_F(SaveFilesTest, AFailedWritesReasonHasItsControlBytesEscaped) {
  const std::string bytes = "new";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(rtl_write_file_replacing(
      "gone\x01/x.sav", reinterpret_cast<const u8 *>(bytes.data()), bytes.size(), false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Not writing gone\\u0001/x.sav: cannot create a temporary file in gone\\u0001: No "
            "such file or directory\n");
}

// Outputs replace only regular files: a link keeps pointing at its file,
// which gets the bytes; a device node, a folder and a read-only file stay.
TEST_F(SaveFilesTest, OutputsGoOnlyToRegularFiles) {
  const std::string bytes = "new";
  auto write = [&](const char *path) {
    return rtl_write_file_replacing(path, reinterpret_cast<const u8 *>(bytes.data()), bytes.size(),
                                    false);
  };
  write_file("real.sav", "old");
  ASSERT_EQ(symlink("real.sav", "link.sav"), 0);
  ASSERT_TRUE(write("link.sav"));
  char target[64] = {};
  ASSERT_GT(readlink("link.sav", target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "real.sav");
  EXPECT_EQ(read_file("real.sav"), "new");

  ASSERT_EQ(mkfifo("fifo.sav", 0644), 0);
  ASSERT_EQ(mkdir("dir.sav", 0755), 0);
  write_file("ro.sav", "keep");
  ASSERT_EQ(chmod("ro.sav", 0444), 0);
  ASSERT_EQ(symlink("missing.sav", "dangling.sav"), 0);
  struct Case {
    const char *path, *reason;
  } cases[] = {{"fifo.sav", "it is not a regular file"},
               {"dir.sav", "it is a folder"},
               {"ro.sav", "it is read-only"},
               {"dangling.sav", "symbolic link to a missing file"}};
  for (const Case &c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(write(c.path)) << c.path;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string("Not writing ") + c.path + ": "), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
  }
  struct stat st;
  ASSERT_EQ(lstat("fifo.sav", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat("dangling.sav", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file("ro.sav"), "keep");
  EXPECT_FALSE(exists("missing.sav"));
  // Outputs of the tools: checked before a run, written with the reason of a failure.
  std::string why;
  EXPECT_FALSE(rtl_output_writable("nodir/out.bin", &why));
  EXPECT_EQ(why, "its folder nodir does not exist");
  EXPECT_FALSE(rtl_output_writable("fifo.sav", &why));
  EXPECT_TRUE(rtl_output_writable("new.bin", &why));
  EXPECT_FALSE(rtl_write_output("nodir/out.bin", "x", 1, &why));
  EXPECT_EQ(why, strerror(ENOENT));
  EXPECT_TRUE(rtl_write_output("link.sav", "via link", 8, &why));
  EXPECT_EQ(read_file("real.sav"), "via link");
}

// Where opening a dangling link for writing would make the file: the end of
// the chain of links, each relative one read from its own folder; nothing
// for a link to a file, a plain name, a missing name or a loop.
TEST_F(SaveFilesTest, WhereADanglingLinkPoints) {
  ASSERT_EQ(mkdir("sub", 0777), 0);
  write_file("real", "x");
  ASSERT_EQ(symlink("sub/b", "a"), 0);
  ASSERT_EQ(symlink("c", "sub/b"), 0);  // sub/c
  ASSERT_EQ(symlink((dir + "/abs").c_str(), "to_abs"), 0);
  ASSERT_EQ(symlink("real", "to_real"), 0);
  ASSERT_EQ(symlink("loop2", "loop1"), 0);
  ASSERT_EQ(symlink("loop1", "loop2"), 0);
  const struct {
    const char *path, *destination;  // null: not a dangling link
  } cases[] = {{"a", "sub/c"},    {"sub/b", "sub/c"},   {"to_real", nullptr},
               {"real", nullptr}, {"missing", nullptr}, {"loop1", nullptr}};
  for (const auto &c : cases) {
    std::string at;
    EXPECT_EQ(rtl_dangling_link_destination(c.path, &at), c.destination != nullptr) << c.path;
    EXPECT_EQ(at, c.destination ? c.destination : "") << c.path;
  }
  std::string at;
  EXPECT_TRUE(rtl_dangling_link_destination("to_abs", &at));
  EXPECT_EQ(at, dir + "/abs");
}

// A writer killed half-way leaves either the old or the new file whole.
void kill_self_midway(u64 written, u64 total) {
  if (written < total) raise(SIGKILL);
}

void expect_killed(pid_t pid) {
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST_F(BatterySaveTest, KilledWriterLeavesOldOrNewIntact) {
  ASSERT_EQ(mkdir("saves", 0777), 0);
  const std::string old_bytes(300000, 'o');
  const std::string new_bytes(300000, 'n');
  ASSERT_TRUE(rtl_write_file_replacing(
      "saves/file.bin", reinterpret_cast<const u8 *>(old_bytes.data()), old_bytes.size(), true));
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rtl_set_write_progress_hook(kill_self_midway);
    rtl_write_file_replacing("saves/file.bin", reinterpret_cast<const u8 *>(new_bytes.data()),
                             new_bytes.size(), true);
    _exit(0);
  }
  expect_killed(pid);
  const std::string now = read_file("saves/file.bin");
  EXPECT_TRUE(now == old_bytes || now == new_bytes);
  EXPECT_EQ(now, old_bytes);  // killed before the rename
  // The next write succeeds; the killed writer's temporary file had a name
  // of its own, so nothing it left is reused.
  ASSERT_TRUE(rtl_write_file_replacing(
      "saves/file.bin", reinterpret_cast<const u8 *>(new_bytes.data()), new_bytes.size(), true));
  EXPECT_EQ(read_file("saves/file.bin"), new_bytes);
  EXPECT_EQ(read_file("saves/file.bin.bak"), old_bytes);
}

// Killed at each step of the replacement: while writing the temporary file,
// after it is complete, and after the backup is made but before the new file
// is published. The target is always there, holding the old or the new bytes.
int s_kill_at_call = 0;
void kill_at_call(u64, u64) {
  if (--s_kill_at_call == 0) raise(SIGKILL);
}

TEST_F(BatterySaveTest, KilledAtEveryStepTheTargetStaysWhole) {
  ASSERT_EQ(mkdir("saves", 0777), 0);
  const std::string old_bytes(200000, 'o');
  const std::string new_bytes(200000, 'n');
  // 200,000 bytes are written in 4 chunks, then the call before publishing.
  for (int call = 1; call <= 5; call++) {
    ASSERT_TRUE(rtl_write_file_replacing(
        "saves/save.srm", reinterpret_cast<const u8 *>(old_bytes.data()), old_bytes.size(), true));
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      s_kill_at_call = call;
      rtl_set_write_progress_hook(kill_at_call);
      rtl_write_file_replacing("saves/save.srm", reinterpret_cast<const u8 *>(new_bytes.data()),
                               new_bytes.size(), true);
      _exit(0);
    }
    expect_killed(pid);
    EXPECT_EQ(read_file("saves/save.srm"), old_bytes) << "killed at call " << call;
    if (call == 5) {
      EXPECT_EQ(read_file("saves/save.srm.bak"), old_bytes);
    }
    // The next write completes and keeps the previous save as the backup.
    ASSERT_TRUE(rtl_write_file_replacing(
        "saves/save.srm", reinterpret_cast<const u8 *>(new_bytes.data()), new_bytes.size(), true));
    EXPECT_EQ(read_file("saves/save.srm"), new_bytes);
    EXPECT_EQ(read_file("saves/save.srm.bak"), old_bytes);
  }
}

TEST_F(BatterySaveTest, KilledSnapshotSaveKeepsTheSlot) {
  RtlRunFrame(0);
  RtlSaveLoad(1, 0);
  const std::string slot = "saves/headless_save0.sav";
  const std::string before = read_file(slot);
  ASSERT_GT(before.size(), 297683u);
  for (int i = 0; i < 3; i++) RtlRunFrame(0);
  g_ram[0x100] ^= 0xFF;  // the next snapshot differs
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rtl_set_write_progress_hook(kill_self_midway);
    RtlSaveSnapshot(slot.c_str());
    _exit(0);
  }
  expect_killed(pid);
  EXPECT_EQ(read_file(slot), before);
  // The slot still loads.
  EXPECT_TRUE(RtlLoadSnapshot(slot.c_str())) << RtlSnapshotLastError();
}

}  // namespace
