// The reading rule of the player's settings files and the guard that keeps a
// refused file from being written over.
#include "base/settings_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_replace.h"
#include "tests/support/permissions_bind.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override { settings_file_forget_refusals_for_test(); }
  void TearDown() override { settings_file_forget_refusals_for_test(); }
  std::string file(const char *name) { return dir_.file(name); }
  ScratchDir dir_{"settings_file"};
};

// What each kind of file reads as, and whether a writer may then replace it.
TEST_F(SettingsFile, ReadVerdictsAndReasons) {
  write_text(file("small.ini"), "[General]\nRunAhead = 3\n");
  write_text(file("limit.ini"), std::string(kSettingsFileMaxBytes, '#'));
  write_text(file("large.ini"), std::string(kSettingsFileMaxBytes + 1, '#'));
  fs::create_directory(file("folder.ini"));
  ASSERT_EQ(mkfifo(file("pipe.ini").c_str(), 0600), 0);
  // Any bytes are read: UTF-8 (a byte order mark, an accent), the same in
  // Latin-1, and UTF-16 as an editor saves it.
  const std::string latin1 = "# mine\n# caf\xE9\nlogical_width=900\n";
  write_text(file("utf8.ini"), "\xEF\xBB\xBF# caf\xC3\xA9\nlogical_width=900\n");
  write_text(file("latin1.ini"), latin1);
  write_text(file("utf16.ini"), std::string("\xFF\xFE#\0 \0m\0", 8));
  const struct {
    const char *name;
    SettingsRead result;
    const char *reason;
    size_t length;
    bool writable;
  } kCases[] = {
      {"small.ini", SettingsRead::kRead, "", 23, true},
      {"limit.ini", SettingsRead::kRead, "", kSettingsFileMaxBytes, true},
      {"missing.ini", SettingsRead::kMissing, "", 0, true},
      {"large.ini", SettingsRead::kRefused, "1048577 bytes is too large for a settings file", 0,
       false},
      {"folder.ini", SettingsRead::kRefused, "not a regular file", 0, false},
      {"pipe.ini", SettingsRead::kRefused, "not a regular file", 0, false},
      {"utf8.ini", SettingsRead::kRead, "", 29, true},
      {"latin1.ini", SettingsRead::kRead, "", latin1.size(), true},
      {"utf16.ini", SettingsRead::kRead, "", 8, true},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    std::string text = "old", why;
    EXPECT_EQ(settings_file_read(file(c.name).c_str(), &text, &why), c.result);
    EXPECT_EQ(why, c.reason);
    EXPECT_EQ(text.size(), c.length);
    std::string refusal;
    EXPECT_EQ(settings_file_writable(file(c.name).c_str(), &refusal), c.writable);
    if (!c.writable) {
      EXPECT_EQ(refusal,
                std::string("it could not be read (") + c.reason + "), so it is left unchanged");
    }
  }
}

// A refused file is never written, and keeps its bytes; once the player has
// replaced it with one that reads, writing works again.
TEST_F(SettingsFile, ARefusedFileIsNeverWrittenWhileItIsTheSameFile) {
  const std::string path = file("config.ini");
  const std::string big = "[Graphics]\nOutputMethod = OpenGL\n" + std::string(1 << 21, ';');
  write_text(path, big);
  std::string text, why;
  ASSERT_EQ(settings_file_read(path.c_str(), &text, &why), SettingsRead::kRefused);
  EXPECT_FALSE(settings_file_write(path.c_str(), "[Graphics]\nOutputMethod = SDL\n", &why));
  EXPECT_EQ(why,
            "it could not be read (2097185 bytes is too large for a settings file), so it "
            "is left unchanged");
  EXPECT_EQ(read_text(path), big);

  write_text(path, "[Graphics]\nOutputMethod = OpenGL\n");
  EXPECT_TRUE(settings_file_write(path.c_str(), "[Graphics]\nOutputMethod = SDL\n", &why)) << why;
  EXPECT_EQ(read_text(path), "[Graphics]\nOutputMethod = SDL\n");

  // A file of any bytes, one no read has seen, is written.
  const std::string size_file = file("launcher-window.ini");
  write_text(size_file, "# f\xFCr mich\n");
  EXPECT_TRUE(settings_file_write(size_file.c_str(), "logical_width=900\n", &why)) << why;
  EXPECT_EQ(read_text(size_file), "logical_width=900\n");
}

// A file judged once is not read again before each write while its stamp
// (inode, size, modification time) holds; any change to it is judged afresh.
TEST_F(SettingsFile, AnUnchangedFileIsJudgedFromItsStampWithoutReading) {
  const std::string good = file("config.ini"), bad = file("large.ini"), other = file("keys.ini");
  write_text(good, "[General]\nRunAhead = 3\n");
  const std::string big(kSettingsFileMaxBytes + 1, '#');
  write_text(bad, big);
  write_text(other, "[KeyMap]\n");
  std::string text, why;
  ASSERT_EQ(settings_file_read(good.c_str(), &text, &why), SettingsRead::kRead);
  ASSERT_EQ(settings_file_read(bad.c_str(), &text, &why), SettingsRead::kRefused);
  EXPECT_EQ(settings_file_opens_for_test(), 2u);

  for (int i = 0; i < 3; i++) {
    EXPECT_TRUE(settings_file_writable(good.c_str(), &why));
    EXPECT_FALSE(settings_file_writable(bad.c_str(), &why));
    EXPECT_EQ(why,
              "it could not be read (1048577 bytes is too large for a settings file), so it "
              "is left unchanged");
  }
  EXPECT_EQ(settings_file_opens_for_test(), 2u);

  // A file no read has judged is read once, then known by its stamp.
  EXPECT_TRUE(settings_file_writable(other.c_str(), &why));
  EXPECT_TRUE(settings_file_writable(other.c_str(), &why));
  EXPECT_EQ(settings_file_opens_for_test(), 3u);

  // The program's own writes are trusted without a read.
  EXPECT_TRUE(settings_file_write(good.c_str(), "[General]\nRunAhead = 4\n", &why)) << why;
  EXPECT_TRUE(settings_file_write(good.c_str(), "[General]\nRunAhead = 2\n", &why)) << why;
  EXPECT_EQ(settings_file_opens_for_test(), 3u);

  // The player's edit of the same size, in place: a new modification time.
  write_text(good, "[General]\nRunAhead = 1\n");
  fs::last_write_time(good, fs::last_write_time(good) + std::chrono::seconds(5));
  EXPECT_TRUE(settings_file_writable(good.c_str(), &why));
  EXPECT_EQ(settings_file_opens_for_test(), 4u);

  // The refused file mended in place: judged afresh, once.
  write_text(bad, "[General]\n");
  EXPECT_TRUE(settings_file_writable(bad.c_str(), &why)) << why;
  EXPECT_TRUE(settings_file_writable(bad.c_str(), &why)) << why;
  EXPECT_EQ(settings_file_opens_for_test(), 5u);
}

// A file that keeps a path as its one line (rom.cfg): a path is written with
// its line end and reads back as it was, a tab or an escape included; one
// with a line feed, or a carriage return at its end, would read back as
// another path, so it is refused and the file left as it was.
TEST_F(SettingsFile, AOneLineFileRefusesOnlyLineBreaks) {
  const std::string path = file("rom.cfg");
  std::string why;
  for (const char *kept : {"/roms/Tumblewick (E) \xc3\xa9.sfc", "/roms/a\tb.sfc",
                           "/roms/\x1b[1mbold.sfc", "/roms/\x7f", "/roms/a\rb.sfc"}) {
    SCOPED_TRACE(kept);
    ASSERT_TRUE(settings_file_write_line(path.c_str(), kept, &why)) << why;
    std::string text;
    ASSERT_EQ(settings_file_read(path.c_str(), &text), SettingsRead::kRead);
    EXPECT_EQ(text, std::string(kept) + "\n");
  }
  for (const char *refused : {"/roms/a\nb.sfc", "/roms/a.sfc\r", "/roms/a.sfc\n"}) {
    SCOPED_TRACE(refused);
    why.clear();
    EXPECT_FALSE(settings_file_write_line(path.c_str(), refused, &why));
    EXPECT_EQ(why, "its path holds a line break");
    EXPECT_EQ(read_text(path), "/roms/a\rb.sfc\n");
  }
}

// Where the file cannot be replaced by rename it is written where it stands,
// as a plain truncating write would be: a link to a missing file is a
// missing file, created where it points (the link stays); a file in a folder
// that takes no new file is truncated and written in place. Nothing else is
// written in place: a file kept with a backup, a pipe, a folder, a link into
// a folder that is not there.
TEST_F(SettingsFile, TheFileIsWrittenWhereTheRenameCannotBeMade) {
  fs::create_directory(file("elsewhere"));
  fs::create_symlink(file("elsewhere/real.ini"), file("linked.ini"));
  fs::create_symlink(file("gone/real.ini"), file("nowhere.ini"));
  ASSERT_EQ(mkfifo(file("pipe.ini").c_str(), 0600), 0);
  std::string text, why;
  EXPECT_EQ(settings_file_read(file("linked.ini").c_str(), &text, &why), SettingsRead::kMissing);
  EXPECT_TRUE(settings_file_write(file("linked.ini").c_str(), "[S]\nk = 1\n", &why)) << why;
  EXPECT_TRUE(fs::is_symlink(file("linked.ini")));
  EXPECT_EQ(read_text(file("elsewhere/real.ini")), "[S]\nk = 1\n");
  EXPECT_FALSE(settings_file_write(file("nowhere.ini").c_str(), "x\n", &why));
  EXPECT_FALSE(fs::exists(file("gone")));
  EXPECT_FALSE(settings_file_publish(file("pipe.ini").c_str(), "x\n", 2, &why));
  EXPECT_TRUE(fs::is_fifo(file("pipe.ini")));

  const std::string locked = file("locked");
  fs::create_directory(locked);
  write_text(locked + "/keys.ini", "# mine\n[S]\nk = 1\n");
  fs::permissions(locked, fs::perms(0555));
  {
    const PermissionsBind bind;  // root too
    const std::string keys = locked + "/keys.ini";
    EXPECT_TRUE(settings_file_write(keys.c_str(), "# mine\n[S]\nk = 2\n", &why)) << why;
    EXPECT_FALSE(settings_file_publish(keys.c_str(), "lost\n", 5, &why, RTL_REPLACE_KEEP_BACKUP));
    EXPECT_FALSE(settings_file_write((locked + "/new.ini").c_str(), "x\n", &why));
  }
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(read_text(locked + "/keys.ini"), "# mine\n[S]\nk = 2\n");
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(locked)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"keys.ini"});
}

// Another owner's file that anyone may write, in a shared folder with the
// sticky bit: the rename over it is refused, a plain write is not, so it is
// written in place (never where its backup is to be kept).
TEST_F(SettingsFile, AFileTheRenameIsRefusedOverIsWrittenInPlace) {
  const std::string shared = file("shared");
  if (!plant_others_file_in_sticky_folder(shared, "keys.ini", "[S]\nk = 1\n"))
    GTEST_SKIP() << "only root hands a file to another user";
  const std::string keys = shared + "/keys.ini";
  std::string why;
  {
    const PermissionsBind bind(true);  // the sticky bit binds root too
    EXPECT_TRUE(settings_file_write(keys.c_str(), "[S]\nk = 2\n", &why)) << why;
    EXPECT_FALSE(settings_file_publish(keys.c_str(), "lost\n", 5, &why, RTL_REPLACE_KEEP_BACKUP));
  }
  EXPECT_EQ(read_text(keys), "[S]\nk = 2\n");
  EXPECT_EQ(temporaries_in(shared), std::vector<std::string>{});
}

}  // namespace
