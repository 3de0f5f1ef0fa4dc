// rtl_replace_file: what it publishes, what it refuses, and that nothing left
// at a temporary name is ever followed.
#include "base/file_replace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_run.h"
#include "tests/support/permissions_bind.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> entries(const std::string &folder) {
  std::vector<std::string> out;
  for (const auto &e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> entries(const ScratchDir &dir) {
  return entries(dir.path());
}

bool is_link(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

mode_t mode_of(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// What each kind of thing at the target's name becomes; a refusal is a
// failure to publish (the new file cannot take the name).
TEST(FileReplace, TargetKinds) {
  struct Case {
    const char *what;
    void (*plant)(const ScratchDir &);
    bool written;
    const char *reason;  // part of the refusal's text
  };
  const Case cases[] = {
      {"nothing yet", [](const ScratchDir &) {}, true, ""},
      {"a regular file", [](const ScratchDir &d) { write_text(d.file("t.ini"), "old"); }, true, ""},
      {"a folder", [](const ScratchDir &d) { fs::create_directory(d.file("t.ini")); }, false,
       "folder"},
      {"a dangling link",
       [](const ScratchDir &d) { fs::create_symlink(d.file("gone"), d.file("t.ini")); }, false,
       "missing"},
      {"a link to a device",
       [](const ScratchDir &d) { fs::create_symlink("/dev/null", d.file("t.ini")); }, false,
       "not a regular file"},
      {"a read-only file",
       [](const ScratchDir &d) {
         write_text(d.file("t.ini"), "old");
         chmod(d.file("t.ini").c_str(), 0444);
       },
       false, "read-only"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("replace");
    c.plant(dir);
    const std::vector<std::string> before = entries(dir);
    std::string why;
    RtlReplaceStep step = RtlReplaceStep::kWrite;
    EXPECT_EQ(rtl_replace_file(dir.file("t.ini").c_str(), "new", 3, &why, 0, &step), c.written);
    EXPECT_EQ(step, c.written ? RtlReplaceStep::kNone : RtlReplaceStep::kPublish);
    if (c.written) {
      EXPECT_EQ(read_text(dir.file("t.ini")), "new");
      EXPECT_EQ(entries(dir), std::vector<std::string>{"t.ini"});  // no temporary file left
    } else {
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
      EXPECT_EQ(entries(dir), before);
    }
  }
}

TEST(FileReplace, ALinkKeepsPointingAtItsFileWhichGetsTheBytes) {
  ScratchDir dir("replace");
  fs::create_directory(dir.file("real"));
  write_text(dir.file("real/keybinds.ini"), "old");
  chmod(dir.file("real/keybinds.ini").c_str(), 0640);
  fs::create_symlink("real/keybinds.ini", dir.file("keybinds.ini"));
  ASSERT_TRUE(rtl_replace_file(dir.file("keybinds.ini").c_str(), "new", 3));
  EXPECT_TRUE(is_link(dir.file("keybinds.ini")));
  EXPECT_EQ(read_text(dir.file("real/keybinds.ini")), "new");
  EXPECT_EQ(mode_of(dir.file("real/keybinds.ini")), 0640u);  // the file keeps its mode
  // The temporary file lived beside the real file and is gone.
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"keybinds.ini", "real"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("real")), fs::directory_iterator()), 1);
}

// Links planted where earlier writers put their temporary files (a fixed
// "<name>.tmp") lead nowhere: the file they point at stays as it is.
TEST(FileReplace, LinksAtTemporaryNamesAreNeverFollowed) {
  ScratchDir dir("replace");
  write_text(dir.file("victim"), "precious");
  for (const char *name : {"state.toml.tmp", "state.toml.tmp.XXXXXX", "state.toml.bak.tmp"})
    fs::create_symlink(dir.file("victim"), dir.file(name));
  ASSERT_TRUE(rtl_replace_file(dir.file("state.toml").c_str(), "format_version = 1\n", 19));
  EXPECT_EQ(read_text(dir.file("victim")), "precious");
  EXPECT_EQ(read_text(dir.file("state.toml")), "format_version = 1\n");
  EXPECT_TRUE(is_link(dir.file("state.toml.tmp")));
}

TEST(FileReplace, TemporaryNamesAreFreshAndFitTheFolder) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; i++) {
    const std::string name = rtl_replace_temp_name("/some/folder/save0.sav.thumb");
    EXPECT_EQ(name.rfind("/some/folder/save0.sav.thumb.tmp.", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("/some/folder/save0.sav.thumb.tmp.").size() + 6);
    seen.insert(name);
  }
  EXPECT_GT(seen.size(), 45u);
  // A name at the file system's limit is cut so that the temporary name fits.
  const std::string long_name(NAME_MAX, 'n');
  const std::string tmp = rtl_replace_temp_name("d/" + long_name);
  EXPECT_EQ(tmp.rfind("d/", 0), 0u);
  EXPECT_EQ(tmp.size() - 2, size_t(NAME_MAX));
  ScratchDir dir("replace");
  EXPECT_TRUE(rtl_replace_file(dir.file(long_name).c_str(), "x", 1));
  EXPECT_EQ(read_text(dir.file(long_name)), "x");
}

TEST(FileReplace, BackupAndNewOnly) {
  ScratchDir dir("replace");
  const std::string save = dir.file("save.srm");
  // A backup is made only when there is a previous file.
  ASSERT_TRUE(rtl_replace_file(save.c_str(), "one", 3, nullptr, RTL_REPLACE_KEEP_BACKUP));
  EXPECT_FALSE(file_exists(save + ".bak"));
  ASSERT_TRUE(rtl_replace_file(save.c_str(), "two", 3, nullptr, RTL_REPLACE_KEEP_BACKUP));
  EXPECT_EQ(read_text(save), "two");
  EXPECT_EQ(read_text(save + ".bak"), "one");
  // A link planted at the backup's name is replaced, not followed.
  write_text(dir.file("victim"), "precious");
  fs::remove(save + ".bak");
  fs::create_symlink(dir.file("victim"), save + ".bak");
  ASSERT_TRUE(rtl_replace_file(save.c_str(), "three", 5, nullptr, RTL_REPLACE_KEEP_BACKUP));
  EXPECT_EQ(read_text(dir.file("victim")), "precious");
  EXPECT_EQ(read_text(save + ".bak"), "two");
  EXPECT_FALSE(is_link(save + ".bak"));
  // A folder at the backup's name keeps the previous file from being kept:
  // the backup step, and the save stays as it was.
  fs::remove(save + ".bak");
  fs::create_directories(save + ".bak/inside");
  RtlReplaceStep backup_step = RtlReplaceStep::kNone;
  EXPECT_FALSE(
      rtl_replace_file(save.c_str(), "four", 4, nullptr, RTL_REPLACE_KEEP_BACKUP, &backup_step));
  EXPECT_EQ(backup_step, RtlReplaceStep::kBackup);
  EXPECT_EQ(read_text(save), "three");
  fs::remove_all(save + ".bak");

  // New-only: never replaces a file, a folder or a link, dangling or not.
  std::string why;
  RtlReplaceStep step = RtlReplaceStep::kNone;
  EXPECT_FALSE(rtl_replace_file(save.c_str(), "x", 1, &why, RTL_REPLACE_NEW_ONLY, &step));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(step, RtlReplaceStep::kPublish);
  EXPECT_EQ(read_text(save), "three");
  fs::create_symlink(dir.file("nowhere"), dir.file("dangling.sfc"));
  EXPECT_FALSE(
      rtl_replace_file(dir.file("dangling.sfc").c_str(), "x", 1, &why, RTL_REPLACE_NEW_ONLY));
  EXPECT_FALSE(file_exists(dir.file("nowhere")));
  EXPECT_TRUE(
      rtl_replace_file(dir.file("rom.msu1.sfc").c_str(), "rom", 3, &why, RTL_REPLACE_NEW_ONLY));
  EXPECT_EQ(read_text(dir.file("rom.msu1.sfc")), "rom");
}

TEST(FileReplace, NewFilesGetTheUsualModeAndRefusalsNameTheProblem) {
  ScratchDir dir("replace");
  const mode_t mask = umask(022);
  ASSERT_TRUE(rtl_replace_file(dir.file("new.cfg").c_str(), "", 0));
  EXPECT_EQ(mode_of(dir.file("new.cfg")), 0644u);
  umask(mask);
  std::string why;
  EXPECT_FALSE(rtl_replace_file(dir.file("no/such/folder.cfg").c_str(), "x", 1, &why));
  EXPECT_NE(why.find("cannot create a temporary file in"), std::string::npos) << why;
  EXPECT_FALSE(rtl_replace_file("", "x", 1, &why));
  EXPECT_FALSE(rtl_replace_file(dir.file("x").c_str(), nullptr, 1, &why));
  // Each of these fails before a new file is made: the create step.
  write_text(dir.file("plain"), "a file, not a folder");
  for (const std::string &path : {dir.file("no/such/folder.cfg"), dir.file("plain/x.cfg"),
                                  dir.file("plain/deeper/x.cfg"), std::string()}) {
    SCOPED_TRACE(path);
    RtlReplaceStep step = RtlReplaceStep::kNone;
    EXPECT_FALSE(rtl_replace_file(path.c_str(), "x", 1, &why, 0, &step));
    EXPECT_EQ(step, RtlReplaceStep::kCreate) << why;
  }
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"new.cfg", "plain"}));
}

// A copy reads its source a piece at a time (several pieces here), itself
// included; a source that cannot be read is named and nothing is written.
// Numbered copies of a file compare it piece by piece with those kept.
TEST(FileReplace, CopiesOfFilesAndTheirNumberedCopies) {
  ScratchDir dir("replace");
  const std::string big = dir.file("big.srm"), save = dir.file("save.srm");
  std::string bytes(200000, 'x');
  bytes.back() = 'y';
  write_text(big, bytes);
  write_text(save, "old");
  ASSERT_TRUE(rtl_replace_file_copying(save.c_str(), big.c_str()));
  EXPECT_EQ(read_text(save), bytes);
  ASSERT_TRUE(rtl_replace_file_copying(save.c_str(), save.c_str()));
  EXPECT_EQ(read_text(save), bytes);
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  for (const std::string &from : {dir.file("missing"), dir.file("pipe"), dir.path()}) {
    SCOPED_TRACE(from);
    std::string why;
    RtlReplaceStep step = RtlReplaceStep::kNone;
    EXPECT_FALSE(rtl_replace_file_copying(save.c_str(), from.c_str(), &why, 0, &step));
    EXPECT_EQ(why.rfind(from + " cannot be read (", 0), 0u) << why;
    EXPECT_EQ(step, RtlReplaceStep::kCreate);
    EXPECT_EQ(read_text(save), bytes);
  }

  std::string kept;
  ASSERT_TRUE(rtl_keep_numbered_copy_of(save.c_str(), &kept));
  EXPECT_EQ(kept, save + ".1.bak");
  bytes[100000] = 'z';  // the same size, other bytes: a second copy
  write_text(save, bytes);
  ASSERT_TRUE(rtl_keep_numbered_copy_of(save.c_str(), &kept));
  EXPECT_EQ(kept, save + ".2.bak");
  EXPECT_EQ(read_text(kept), bytes);
  ASSERT_TRUE(rtl_keep_numbered_copy_of(save.c_str(), &kept));  // kept already
  EXPECT_EQ(kept, save + ".2.bak");
  write_text(save, bytes + "!");  // longer than every copy
  ASSERT_TRUE(rtl_keep_numbered_copy_of(save.c_str(), &kept));
  EXPECT_EQ(kept, save + ".3.bak");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"big.srm", "pipe", "save.srm", "save.srm.1.bak",
                                                    "save.srm.2.bak", "save.srm.3.bak"}));
}

// Where no temporary file can be made beside a file, publishing writes it in
// place, a copy a piece at a time too (a file copied onto itself stays as it
// is); a link to nothing gets its file where it points, by rename. What the
// replacement refuses, a file kept with its backup and a name published on
// itself alone are never written in place: each names its step.
TEST(FileReplace, PublishingWritesInPlaceWhereNoReplacementCanBeMade) {
  ScratchDir dir("replace");
  const std::string locked = dir.file("locked"), save = locked + "/save.srm";
  fs::create_directory(locked);
  std::string bytes(200000, 'x');
  bytes.back() = 'y';
  write_text(dir.file("big.srm"), bytes);
  write_text(save, "old");
  write_text(locked + "/kept.srm", "kept");
  ASSERT_EQ(chmod((locked + "/kept.srm").c_str(), 0444), 0);
  fs::create_symlink("elsewhere/made.srm", dir.file("link.srm"));
  fs::create_directory(dir.file("elsewhere"));
  fs::permissions(locked, fs::perms(0555));
  {
    const PermissionsBind bind;  // root too
    RtlReplaceStep step = RtlReplaceStep::kCreate;
    std::string why;
    EXPECT_TRUE(rtl_publish_file_copying(save.c_str(), dir.file("big.srm").c_str(), &why, 0, &step))
        << why;
    EXPECT_EQ(step, RtlReplaceStep::kNone);
    EXPECT_TRUE(rtl_publish_file_copying(save.c_str(), save.c_str(), &why)) << why;
    EXPECT_TRUE(rtl_publish_file(dir.file("link.srm").c_str(), "made", 4, &why)) << why;
    const struct {
      const char *path;
      unsigned flags;
      RtlReplaceStep step;
    } refused[] = {
        {"save.srm", RTL_REPLACE_KEEP_BACKUP, RtlReplaceStep::kCreate},
        {"save.srm", RTL_REPLACE_NEW_ONLY, RtlReplaceStep::kPublish},
        {"save.srm", RTL_REPLACE_AT_NAME, RtlReplaceStep::kCreate},
        {"kept.srm", 0, RtlReplaceStep::kPublish},
        {"new.srm", 0, RtlReplaceStep::kCreate},
    };
    for (const auto &c : refused) {
      SCOPED_TRACE(c.path);
      const std::string path = locked + "/" + c.path;
      EXPECT_FALSE(rtl_publish_file(path.c_str(), "lost", 4, &why, c.flags, &step));
      EXPECT_EQ(step, c.step) << why;
    }
  }
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(read_text(save), bytes);
  EXPECT_EQ(read_text(locked + "/kept.srm"), "kept");
  EXPECT_TRUE(is_link(dir.file("link.srm")));
  EXPECT_EQ(read_text(dir.file("elsewhere/made.srm")), "made");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"big.srm", "elsewhere", "link.srm", "locked"}));
  EXPECT_EQ(entries(locked), (std::vector<std::string>{"kept.srm", "save.srm"}));
  EXPECT_EQ(entries(dir.file("elsewhere")), std::vector<std::string>{"made.srm"});
}

// The bytes do not all go in (a file-size limit in a child process): the
// write step, and nothing is left behind.
TEST(FileReplace, AShortWriteIsTheWriteStep) {
  ScratchDir dir("replace");
  const std::string path = dir.file("big.bin");
  const std::string bytes(8192, 'x');
  EXPECT_TRUE(in_child(
      [&] {
        RtlReplaceStep step = RtlReplaceStep::kNone;
        const bool ok =
            rtl_replace_file(path.c_str(), bytes.data(), bytes.size(), nullptr, 0, &step);
        return !ok && step == RtlReplaceStep::kWrite;
      },
      4096));
  EXPECT_EQ(entries(dir), std::vector<std::string>{});
}

// Opened for writing, a regular file is emptied ("w") or kept ("r+") as
// fopen would; anything else at the name, or where a link there leads, is
// refused without waiting and left as it is.
TEST(FileReplace, WritingOpensRegularFilesOnlyWithoutWaiting) {
  struct Case {
    const char *what;
    void (*plant)(const ScratchDir &);
    const char *mode;
    const char *after;  // the file after "N" is written; null: refused
    int error;          // errno of a refusal
  };
  const auto old_file = [](const ScratchDir &d) { write_text(d.file("out"), "old"); };
  const Case cases[] = {
      {"nothing yet", [](const ScratchDir &) {}, "wb", "N", 0},
      {"a regular file", old_file, "wb", "N", 0},
      {"a regular file, updated", old_file, "r+b", "Nld", 0},
      {"nothing to update", [](const ScratchDir &) {}, "r+b", nullptr, ENOENT},
      {"a link to a file",
       [](const ScratchDir &d) {
         write_text(d.file("real"), "old");
         fs::create_symlink("real", d.file("out"));
       },
       "w", "N", 0},
      {"a pipe", [](const ScratchDir &d) { mkfifo(d.file("out").c_str(), 0600); }, "wb", nullptr,
       EINVAL},
      {"a pipe, updated", [](const ScratchDir &d) { mkfifo(d.file("out").c_str(), 0600); }, "r+b",
       nullptr, EINVAL},
      {"a link to a device",
       [](const ScratchDir &d) { fs::create_symlink("/dev/null", d.file("out")); }, "w+b", nullptr,
       EINVAL},
      {"a folder", [](const ScratchDir &d) { fs::create_directory(d.file("out")); }, "wb", nullptr,
       EISDIR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("open_writing");
    c.plant(dir);
    const std::string path = dir.file("out");
    // A stuck open ends the child by its alarm.
    EXPECT_TRUE(in_child([&] {
      FILE *f = rtl_open_regular_for_writing(path.c_str(), c.mode);
      if (!f) return !c.after && errno == c.error;
      const bool written = fputs("N", f) >= 0;
      return fclose(f) == 0 && written && c.after;
    }));
    if (c.after) {
      EXPECT_EQ(read_text(path), c.after);
    }
  }
  EXPECT_EQ(rtl_open_regular_for_writing("", "wb"), nullptr);
  EXPECT_EQ(rtl_open_regular_for_writing(nullptr, "wb"), nullptr);
}

// A file the program keeps in its own folder is written there or not at
// all: links at the name or on the way that lead elsewhere are refused.
TEST(FileReplace, WithinAFolderNothingOutsideIsWritten) {
  struct Case {
    const char *what;
    void (*plant)(const ScratchDir &root, const ScratchDir &outside);
    const char *written;  // the file that gets the bytes, under root; null: refused
  };
  const Case cases[] = {
      {"a new file", [](const ScratchDir &, const ScratchDir &) {}, "state.toml"},
      {"a link to a file inside",
       [](const ScratchDir &r, const ScratchDir &) {
         fs::create_directory(r.file("kept"));
         write_text(r.file("kept/mine.toml"), "old");
         fs::create_symlink("kept/mine.toml", r.file("state.toml"));
       },
       "kept/mine.toml"},
      {"a link to a file outside",
       [](const ScratchDir &r, const ScratchDir &o) {
         fs::create_symlink(o.file("victim"), r.file("state.toml"));
       },
       nullptr},
      {"a link climbing out by a relative path",
       [](const ScratchDir &r, const ScratchDir &o) {
         fs::create_symlink(fs::relative(o.file("victim"), r.path()), r.file("state.toml"));
       },
       nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir root("within"), outside("outside");
    write_text(outside.file("victim"), "precious");
    c.plant(root, outside);
    std::string why;
    const bool ok = rtl_replace_file_within(root.path().c_str(), root.file("state.toml").c_str(),
                                            "new", 3, &why);
    EXPECT_EQ(ok, c.written != nullptr) << why;
    EXPECT_EQ(read_text(outside.file("victim")), "precious");
    if (c.written) {
      EXPECT_EQ(read_text(root.file(c.written)), "new");
    } else {
      EXPECT_EQ(errno, EACCES);
      EXPECT_NE(why.find("state.toml leads outside " + root.path()), std::string::npos) << why;
      EXPECT_TRUE(is_link(root.file("state.toml")));
    }
  }
  // A folder on the way that leads out is refused as well; the folder given
  // may itself be a link (a catalog moved to another disk).
  ScratchDir root("within"), outside("outside");
  fs::create_directory_symlink(outside.path(), root.file("sub"));
  std::string why;
  EXPECT_FALSE(rtl_replace_file_within(root.path().c_str(), root.file("sub/state.toml").c_str(),
                                       "new", 3, &why));
  EXPECT_FALSE(fs::exists(outside.file("state.toml")));
  EXPECT_TRUE(rtl_replace_file_within(root.file("sub").c_str(), root.file("sub/state.toml").c_str(),
                                      "new", 3, &why))
      << why;
  EXPECT_EQ(read_text(outside.file("state.toml")), "new");
}

// The folders for a file the program keeps in a folder of its own: made
// from that folder down on a fresh install, and never one outside it.
TEST(FileReplace, FoldersForAFileAreMadeInsideTheirFolderOnly) {
  struct Case {
    const char *what;
    void (*plant)(const ScratchDir &dir, const ScratchDir &outside);
    const char *file;  // under dir
    const char *made;  // the folder that exists afterwards, under dir; null: refused
    const char *says;  // in the reason of a refusal
  };
  const Case cases[] = {
      {"a fresh install", [](const ScratchDir &, const ScratchDir &) {}, "saves/rom-1/save.srm",
       "saves/rom-1", nullptr},
      {"folders that exist",
       [](const ScratchDir &d, const ScratchDir &) { fs::create_directories(d.file("saves/a")); },
       "saves/a/save.srm", "saves/a", nullptr},
      {"the file right in the folder", [](const ScratchDir &, const ScratchDir &) {},
       "saves/save.srm", "saves", nullptr},
      {"a file outside the folder", [](const ScratchDir &, const ScratchDir &) {},
       "elsewhere/save.srm", nullptr, "is not inside"},
      {"a path that climbs out", [](const ScratchDir &, const ScratchDir &) {},
       "saves/../elsewhere/save.srm", nullptr, "climbs out of"},
      {"a file where a folder goes",
       [](const ScratchDir &d, const ScratchDir &) { write_text(d.file("saves"), "x"); },
       "saves/a/save.srm", nullptr, "is not a folder"},
      {"a link on the way that leads out",
       [](const ScratchDir &d, const ScratchDir &o) {
         fs::create_directory(d.file("saves"));
         fs::create_directory_symlink(o.path(), d.file("saves/a"));
       },
       "saves/a/b/save.srm", nullptr, "leads outside"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("folders"), outside("outside");
    c.plant(dir, outside);
    std::string why;
    const bool ok = rtl_make_folders_for(dir.file("saves").c_str(), dir.file(c.file).c_str(), &why);
    EXPECT_EQ(ok, c.made != nullptr) << why;
    if (c.made) {
      EXPECT_TRUE(fs::is_directory(dir.file(c.made)));
    } else {
      EXPECT_NE(why.find(c.says), std::string::npos) << why;
      EXPECT_FALSE(fs::exists(dir.file("elsewhere")));
      EXPECT_TRUE(fs::is_empty(outside.path()));
    }
  }
  // The folder itself must sit in one that exists: nothing above it is made.
  ScratchDir dir("folders");
  std::string why;
  EXPECT_FALSE(rtl_make_folders_for(dir.file("gone/saves").c_str(),
                                    dir.file("gone/saves/save.srm").c_str(), &why));
  EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;
  EXPECT_FALSE(fs::exists(dir.file("gone")));
}

// The files a sweep is told of: names and patterns.
const char *const kPublished[] = {"state.toml", "config.ini", "save[0-9].sav", "notes",
                                  "save.srm",   "held.ini",   "linked",        "folder"};
constexpr size_t kPublishedCount = sizeof kPublished / sizeof kPublished[0];

int sweep(const std::string &base, const char *sub = "") {
  return rtl_remove_stale_temps(base.c_str(), sub, kPublished, kPublishedCount);
}

std::string s_sweep_folder;
int s_swept_while_writing = -1;
void sweep_during_write(u64 written, u64 total) {
  if (written == total && s_swept_while_writing < 0) s_swept_while_writing = sweep(s_sweep_folder);
}

// What a write killed half-way leaves of a file the caller publishes is
// removed; what another writer is writing at this moment, and whatever is
// not a temporary file of one of those files, stays.
TEST(FileReplace, StaleTemporaryFilesGoLiveOnesStay) {
  ScratchDir dir("sweep");
  const std::vector<std::string> stale = {"state.toml.tmp.Ab12Cd", "config.ini.tmp.zzzzzz",
                                          "save3.sav.tmp.Q1w2E3"};
  for (const std::string &name : stale) write_text(dir.file(name), "half");
  const std::vector<std::string> kept = {
      ".tmp.abcdef",              // no name before it
      "diary.tmp.backup",         // the shape, for a file nobody said is published
      "keybinds.ini.tmp.AbC123",  // the same
      "notes.tmp.abcde",          // five letters
      "notes.tmp.abc-ef",         // not a letter or digit
      "save.srm.tmp.abcdef.x",    // something after
      "save12.sav.tmp.abcdef",    // outside the pattern
      "held.ini.tmp.HELD01",      // locked by a writer
      "linked.tmp.LINK01",        // a link, never touched
      "folder.tmp.DIR001",        // a folder
  };
  write_text(dir.file("victim"), "precious");
  for (const std::string &name : kept)
    if (name != "linked.tmp.LINK01" && name != "folder.tmp.DIR001") write_text(dir.file(name), "x");
  fs::create_symlink(dir.file("victim"), dir.file("linked.tmp.LINK01"));
  fs::create_directory(dir.file("folder.tmp.DIR001"));
  const int held = open(dir.file("held.ini.tmp.HELD01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  EXPECT_EQ(sweep(dir.path()), int(stale.size()));
  close(held);
  std::vector<std::string> expected = kept;
  expected.push_back("victim");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(dir), expected);
  EXPECT_EQ(read_text(dir.file("victim")), "precious");
  EXPECT_EQ(sweep(dir.file("no-such-folder")), 0);

  // A clean-up while a replacement is under way leaves its file alone, and
  // the replacement is published whole.
  ScratchDir live("sweep-live");
  s_sweep_folder = live.path();
  s_swept_while_writing = -1;
  rtl_set_write_progress_hook(sweep_during_write);
  const bool written = rtl_replace_file(live.file("config.ini").c_str(), "[General]\n", 10);
  rtl_set_write_progress_hook(nullptr);
  EXPECT_TRUE(written);
  EXPECT_EQ(s_swept_while_writing, 0);
  EXPECT_EQ(read_text(live.file("config.ini")), "[General]\n");
  EXPECT_EQ(entries(live), std::vector<std::string>{"config.ini"});
}

// A folder below the base is reached without following a link: a linked
// folder on the way leads elsewhere, and nothing there is removed. The base
// itself is the caller's folder, wherever it leads.
TEST(FileReplace, TheSweepFollowsNoLinkBelowItsBase) {
  ScratchDir root("sweep-root"), outside("sweep-outside");
  fs::create_directories(root.file("saves/real"));
  fs::create_directories(outside.file("deeper"));
  fs::create_directory_symlink(outside.path(), root.file("saves/linked"));
  fs::create_directory_symlink(outside.path(), root.file("mods"));
  for (const std::string &name :
       {root.file("saves/real/save0.sav.tmp.AAAAAA"), outside.file("save0.sav.tmp.BBBBBB"),
        outside.file("deeper/state.toml.tmp.CCCCCC")})
    write_text(name, "half");
  struct Case {
    const char *sub;
    int removed;
  } cases[] = {{"saves/linked", 0},
               {"mods/deeper", 0},
               {"saves/real/../linked", 0},
               {"saves/../mods", 0},
               {"saves//real/", 1}};
  for (const Case &c : cases) EXPECT_EQ(sweep(root.path(), c.sub), c.removed) << c.sub;
  EXPECT_TRUE(fs::exists(outside.file("save0.sav.tmp.BBBBBB")));
  EXPECT_TRUE(fs::exists(outside.file("deeper/state.toml.tmp.CCCCCC")));
  EXPECT_EQ(sweep(root.file("mods"), "deeper"), 1);
}

}  // namespace
