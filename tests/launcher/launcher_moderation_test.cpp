// The ignore and block list and its file: round trips, the hand-edited
// forms the reader accepts, the joined blocked list, and what happens to a
// file the reader cannot fully use (kept, never replaced, and nothing said).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_moderation.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_run.h"
#include "tests/support/permissions_bind.h"
#include "tests/support/scratch_dir.h"

namespace {

const std::string kHeaderStart = "# Players you have chosen not to hear from, or not to meet.\n";

class Moderation : public ::testing::Test {
 protected:
  void SetUp() override { vezodo_moderation_load(dir_.path().c_str()); }
  std::string file() const { return read_text(dir_.file("moderation.ini")); }
  std::string body() const { return file().substr(561); }
  void reload_with(const std::string &text) {
    write_text(dir_.file("moderation.ini"), text);
    vezodo_moderation_load(dir_.path().c_str());
  }
  std::string entry(int i) {
    char id[40], label[64];
    int level = -1;
    if (!vezodo_moderation_get(i, id, sizeof id, label, sizeof label, &level)) return "none";
    return std::string(id) + "|" + label + "|" + std::to_string(level);
  }
  ScratchCwd dir_;
};

TEST_F(Moderation, FirstChangeCreatesTheFileWithTheHeaderAndOneSection) {
  EXPECT_EQ(vezodo_moderation_count(), 0);
  EXPECT_FALSE(file_exists(dir_.file("moderation.ini")));
  vezodo_moderation_set("acc-1", "Alice", 1);
  std::string text = file();
  ASSERT_GE(text.size(), 561u);
  EXPECT_EQ(text.substr(0, kHeaderStart.size()), kHeaderStart);
  const std::string last = "# Written by the launcher; safe to edit by hand while it is closed.\n";
  EXPECT_EQ(text.substr(561 - last.size(), last.size()), last);
  EXPECT_EQ(text[560], '\n');
  EXPECT_EQ(body(), "\n[ignored]\nacc-1 = Alice\n");
}

TEST_F(Moderation, IgnoreThenBlockKeepsOneEntryUnderBlockedOnly) {
  vezodo_moderation_set("acc-1", "Alice", 1);
  vezodo_moderation_set("acc-1", "", 2);
  EXPECT_EQ(vezodo_moderation_count(), 1);
  EXPECT_EQ(entry(0), "acc-1|Alice|2");
  EXPECT_EQ(body(), "\n[blocked]\nacc-1 = Alice\n");
  EXPECT_EQ(vezodo_moderation_is_ignored("acc-1"), 1);
  EXPECT_EQ(vezodo_moderation_is_blocked("acc-1"), 1);
  vezodo_moderation_set("acc-1", "Alicia", 1);
  EXPECT_EQ(entry(0), "acc-1|Alicia|1");
  EXPECT_EQ(vezodo_moderation_is_blocked("acc-1"), 0);
}

TEST_F(Moderation, RoundTripThroughTheFile) {
  vezodo_moderation_set("a", "One", 1);
  vezodo_moderation_set("b", "", 2);
  vezodo_moderation_set("c", "Three", 2);
  vezodo_moderation_set("d", "Four", 1);
  EXPECT_EQ(body(), "\n[ignored]\na = One\nd = Four\n\n[blocked]\nb = \nc = Three\n");
  vezodo_moderation_load(dir_.path().c_str());
  ASSERT_EQ(vezodo_moderation_count(), 4);
  // Sections are read in file order: the ignored ones first.
  EXPECT_EQ(entry(0), "a|One|1");
  EXPECT_EQ(entry(1), "d|Four|1");
  EXPECT_EQ(entry(2), "b||2");
  EXPECT_EQ(entry(3), "c|Three|2");
  EXPECT_EQ(entry(4), "none");
  EXPECT_EQ(entry(-1), "none");
}

TEST_F(Moderation, RemovingMovesTheLastEntryIntoThePlace) {
  vezodo_moderation_set("a", "A", 1);
  vezodo_moderation_set("b", "B", 1);
  vezodo_moderation_set("c", "C", 1);
  vezodo_moderation_set("a", nullptr, 0);
  ASSERT_EQ(vezodo_moderation_count(), 2);
  EXPECT_EQ(entry(0), "c|C|1");
  EXPECT_EQ(entry(1), "b|B|1");
  vezodo_moderation_set("b", nullptr, 0);
  vezodo_moderation_set("c", nullptr, 0);
  EXPECT_EQ(body(), "");
}

TEST_F(Moderation, UnknownIdsAndEmptyIdsChangeNothing) {
  vezodo_moderation_set("", "x", 1);
  vezodo_moderation_set(nullptr, "x", 1);
  EXPECT_FALSE(file_exists(dir_.file("moderation.ini")));
  vezodo_moderation_set("a", "A", 1);
  write_text(dir_.file("moderation.ini"), "marker");
  vezodo_moderation_set("zz", "Z", 0);  // not listed: the file stays as it is
  EXPECT_EQ(file(), "marker");
  EXPECT_EQ(vezodo_moderation_level(""), 0);
  EXPECT_EQ(vezodo_moderation_level(nullptr), 0);
  EXPECT_EQ(vezodo_moderation_level("zz"), 0);
}

TEST_F(Moderation, HandEditedFileIsReadAsTheFormatSays) {
  testing::internal::CaptureStderr();
  reload_with(
      "stray = before any section\n"
      "[ignored]\n"
      "   spaced   =   Label with spaces   \t\r\n"
      "bare\n"
      "; a comment\n"
      "# another\n"
      "\n"
      "[Ignored]\n"
      "hidden = under a header in the wrong case\n"
      "[blocked]\n"
      "blk=B\n"
      "blk = duplicate stays second\n" +
      std::string(40, 'x') + " = too long\n" + std::string(39, 'y') + " = just fits\n");
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(vezodo_moderation_count(), 5);
  EXPECT_EQ(entry(0), "spaced|Label with spaces|1");
  EXPECT_EQ(entry(1), "bare||1");
  EXPECT_EQ(entry(2), "blk|B|2");
  EXPECT_EQ(entry(3), "blk|duplicate stays second|2");
  EXPECT_EQ(entry(4), std::string(39, 'y') + "|just fits|2");
  EXPECT_EQ(vezodo_moderation_level("hidden"), 0);
  EXPECT_EQ(err, "");
}

TEST_F(Moderation, LongIdsAreCutWhenSetAndLabelsWhenRead) {
  std::string long_id(45, 'k');
  vezodo_moderation_set(long_id.c_str(), std::string(80, 'L').c_str(), 2);
  EXPECT_EQ(entry(0), std::string(39, 'k') + "|" + std::string(63, 'L') + "|2");
  reload_with("[ignored]\nid = " + std::string(70, 'n') + "\n");
  EXPECT_EQ(entry(0), "id|" + std::string(63, 'n') + "|1");
}

// An id that would break its line in the file (as far as the entry keeps
// it) is refused, as a pad profile's name is: read back, its lines would be
// entries the player never made. Nothing changes.
TEST_F(Moderation, AnIdThatBreaksItsLineIsRefused) {
  vezodo_moderation_set("acc-1", "Alice", 1);
  const std::string before = file();
  const struct {
    std::string id, label;
    int level;
  } cases[] = {
      {"acc-2\n[blocked]\nfriend-1", "Bob", 2},
      {std::string(38, 'a') + "\rb", "Bob", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.id + "|" + c.label);
    vezodo_moderation_set(c.id.c_str(), c.label.c_str(), c.level);
    EXPECT_EQ(vezodo_moderation_count(), 1);
    EXPECT_EQ(entry(0), "acc-1|Alice|1");
    EXPECT_EQ(file(), before);
  }
  vezodo_moderation_load(dir_.path().c_str());
  EXPECT_EQ(vezodo_moderation_count(), 1);
  EXPECT_EQ(vezodo_moderation_is_blocked("friend-1"), 0);
}

// A label only makes the file readable: one that would break its line (as
// far as the entry keeps it) is taken as no label, so the account is still
// ignored, blocked or taken off the list (the player menu passes the name it
// shows). A kept entry keeps its label; a new one is written without.
TEST_F(Moderation, ALabelThatBreaksItsLineIsNoLabel) {
  const struct {
    std::string id, label;
    int level;
    std::vector<std::string> entries;
    std::string body;
  } cases[] = {
      {"acc-1", "Alicia\r", 2, {"acc-1|Alice|2"}, "\n[blocked]\nacc-1 = Alice\n"},
      {"acc-1", "Alicia\r", 0, {}, ""},
      {"acc-2",
       "Bob\n[blocked]\nfriend-1",
       1,
       {"acc-1|Alice|1", "acc-2||1"},
       "\n[ignored]\nacc-1 = Alice\nacc-2 = \n"},
      {"acc-2",
       std::string(62, 'B') + "\rb",
       2,
       {"acc-1|Alice|1", "acc-2||2"},
       "\n[ignored]\nacc-1 = Alice\n\n[blocked]\nacc-2 = \n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.id + "|" + c.label + "|" + std::to_string(c.level));
    reload_with("[ignored]\nacc-1 = Alice\n");
    vezodo_moderation_set(c.id.c_str(), c.label.c_str(), c.level);
    std::vector<std::string> entries;
    for (int i = 0; i < vezodo_moderation_count(); i++) entries.push_back(entry(i));
    EXPECT_EQ(entries, c.entries);
    ASSERT_GE(file().size(), 561u);  // saved
    EXPECT_EQ(body(), c.body);
    vezodo_moderation_load(dir_.path().c_str());
    EXPECT_EQ(vezodo_moderation_count(), int(c.entries.size()));
    EXPECT_EQ(vezodo_moderation_is_blocked("friend-1"), 0);
  }
}

TEST_F(Moderation, BlockedListJoinsWholeIds) {
  vezodo_moderation_set("a", "", 2);
  vezodo_moderation_set("ig", "", 1);
  vezodo_moderation_set("bb", "", 2);
  struct Case {
    size_t size;
    const char *text;
  } cases[] = {{64, "a;bb"}, {5, "a;bb"}, {4, "a"}, {2, "a"}, {1, ""}};
  for (const Case &c : cases) {
    char out[64];
    memset(out, '#', sizeof out);
    EXPECT_EQ(vezodo_moderation_blocked_list(out, c.size), 4) << c.size;
    EXPECT_STREQ(out, c.text) << c.size;
  }
  EXPECT_EQ(vezodo_moderation_blocked_list(nullptr, 0), 4);
}

TEST_F(Moderation, AFullListRefusesNewAccountsWithoutRewriting) {
  for (int i = 0; i < kVezodoModerationMax; i++)
    vezodo_moderation_set(("id" + std::to_string(i)).c_str(), "", 1);
  EXPECT_EQ(vezodo_moderation_count(), 512);
  std::string before = file();
  write_text(dir_.file("moderation.ini"), "marker");
  vezodo_moderation_set("one-more", "", 2);
  EXPECT_EQ(vezodo_moderation_count(), 512);
  EXPECT_EQ(vezodo_moderation_level("one-more"), 0);
  EXPECT_EQ(file(), "marker");
  write_text(dir_.file("moderation.ini"), before);
  vezodo_moderation_load(dir_.path().c_str());
  EXPECT_EQ(vezodo_moderation_count(), 512);
}

TEST_F(Moderation, AnUnwritableFolderKeepsChangesInMemory) {
  vezodo_moderation_load((dir_.path() + "/missing/folder").c_str());
  std::string err = capture_stderr([] {
    vezodo_moderation_set("a", "A", 1);
    EXPECT_EQ(vezodo_moderation_save(), -1);
  });
  EXPECT_EQ(vezodo_moderation_level("a"), 1);
  EXPECT_EQ(err, "");
}

TEST_F(Moderation, ADamagedFileIsKeptBesideTheNewOne) {
  std::string damaged = std::string("[blocked]\nkeep = Me\n\x01\x02garbage-without-section\n") +
                        "[weird]\nlost = unless kept\n";
  // The garbage line is an entry of [blocked] (any text is an id); the
  // [weird] section's line is what the reader cannot use.
  testing::internal::CaptureStderr();
  reload_with(damaged);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "");
  EXPECT_EQ(vezodo_moderation_level("keep"), 2);
  vezodo_moderation_set("new", "N", 1);
  EXPECT_EQ(read_text(dir_.file("moderation.ini.bak")), damaged);
  EXPECT_NE(body().find("new = N"), std::string::npos);
  // Once kept, later saves replace only the list file.
  write_text(dir_.file("moderation.ini.bak"), "kept");
  vezodo_moderation_set("new2", "", 1);
  EXPECT_EQ(read_text(dir_.file("moderation.ini.bak")), "kept");
}

TEST_F(Moderation, AFileThatCannotBeReadIsNeverReplaced) {
  // A folder in the file's place opens but does not read.
  std::filesystem::create_directory(dir_.file("moderation.ini"));
  write_text(dir_.file("moderation.ini/inside"), "kept");
  testing::internal::CaptureStderr();
  vezodo_moderation_load(dir_.path().c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "");
  vezodo_moderation_set("a", "A", 1);
  EXPECT_EQ(vezodo_moderation_level("a"), 1);
  EXPECT_EQ(vezodo_moderation_save(), -1);
  EXPECT_EQ(read_text(dir_.file("moderation.ini/inside")), "kept");
}

// Only a regular file is read: a pipe or a link to a device at the name is
// never waited on (the launcher would hang before its first frame), and is
// never replaced.
TEST_F(Moderation, APipeOrADeviceIsNeverWaitedOnNorReplaced) {
  ASSERT_EQ(mkfifo(dir_.file("moderation.ini").c_str(), 0600), 0);
  ScratchDir other("moderation_device");
  std::filesystem::create_symlink("/dev/zero", other.file("moderation.ini"));
  for (const std::string &folder : {dir_.path(), other.path()}) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(in_child([&] {
      vezodo_moderation_load(folder.c_str());
      vezodo_moderation_set("a", "A", 1);
      return vezodo_moderation_count() == 1 && vezodo_moderation_save() == -1;
    }));
  }
  EXPECT_TRUE(std::filesystem::is_fifo(dir_.file("moderation.ini")));
  EXPECT_EQ(std::filesystem::read_symlink(other.file("moderation.ini")), "/dev/zero");
}

// The file's name is the folder's whole path and "moderation.ini", however
// long the folder: a cut name would be another file.
TEST_F(Moderation, ALongFolderKeepsTheWholeName) {
  const std::string folder = folder_of_length(dir_.path(), 1015);
  ASSERT_EQ(folder.size(), 1015u);
  vezodo_moderation_load(folder.c_str());
  vezodo_moderation_set("acc-1", "Alice", 1);
  EXPECT_NE(read_text(folder + "/moderation.ini").find("acc-1 = Alice\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder + "/moderat"));
  vezodo_moderation_load(folder.c_str());
  EXPECT_EQ(vezodo_moderation_level("acc-1"), 1);
}

// A change is saved where the list cannot be replaced by rename: at a link
// to a missing file, the file is made where the link points; in a folder
// that takes no new file, the file is written in place, unless lines the
// list could not take are waiting to be kept in its backup first.
TEST_F(Moderation, ChangesAreSavedWhereTheFileCannotBeReplaced) {
  std::filesystem::create_directory(dir_.file("elsewhere"));
  std::filesystem::create_symlink("elsewhere/list.ini", dir_.file("moderation.ini"));
  vezodo_moderation_load(dir_.path().c_str());
  vezodo_moderation_set("acc-1", "Alice", 2);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.file("moderation.ini")));
  EXPECT_NE(read_text(dir_.file("elsewhere/list.ini")).find("[blocked]\nacc-1 = Alice\n"),
            std::string::npos);

  for (const char *name : {"locked", "damaged"}) {
    const std::string folder = dir_.file(name);
    std::filesystem::create_directory(folder);
    write_text(folder + "/moderation.ini",
               std::string("[ignored]\nacc-1 = A\n") + (strcmp(name, "damaged") ? "" : "[x]\ny\n"));
    std::filesystem::permissions(folder, std::filesystem::perms(0555));
  }
  {
    const PermissionsBind bind;  // root too
    vezodo_moderation_load(dir_.file("locked").c_str());
    vezodo_moderation_set("acc-2", "Bob", 2);
    EXPECT_EQ(vezodo_moderation_level("acc-1"), 1);
    vezodo_moderation_load(dir_.file("damaged").c_str());
    vezodo_moderation_set("acc-2", "Bob", 2);
    EXPECT_EQ(vezodo_moderation_save(), -1);
  }
  for (const char *name : {"locked", "damaged"})
    std::filesystem::permissions(dir_.file(name), std::filesystem::perms::owner_all);
  const std::string locked = read_text(dir_.file("locked/moderation.ini"));
  EXPECT_EQ(locked.rfind(kHeaderStart, 0), 0u) << locked;
  EXPECT_NE(locked.find("[ignored]\nacc-1 = A\n\n[blocked]\nacc-2 = Bob\n"), std::string::npos)
      << locked;
  EXPECT_EQ(read_text(dir_.file("damaged/moderation.ini")), "[ignored]\nacc-1 = A\n[x]\ny\n");
}

// Lines are read in pieces of at most 511 bytes: the rest of a longer line
// is a line of its own. Only blanks and line ends are trimmed.
TEST_F(Moderation, LongLinesArriveInPiecesAndOnlyBlanksAreTrimmed) {
  const std::string first = "acc-1 = " + std::string(503, 'L');
  std::string err = capture_stderr([&] {
    reload_with("[ignored]\n" + first + "tail = T\r\n" + "\vform = feed\f \t\r\n" +
                "[blocked] \t\n" + "\t b = B\n");
  });
  EXPECT_EQ(err, "");
  ASSERT_EQ(vezodo_moderation_count(), 4);
  EXPECT_EQ(entry(0), "acc-1|" + std::string(63, 'L') + "|1");
  EXPECT_EQ(entry(1), "tail|T|1");
  EXPECT_EQ(entry(2), "\vform|feed\f|1");
  EXPECT_EQ(entry(3), "b|B|2");
}

}  // namespace
