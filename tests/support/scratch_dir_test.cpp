// The shared scratch folder: unique, under the temporary folder, and gone
// with everything in it (even a folder a test made read-only) afterwards.
#include "tests/support/env_guard.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/capture_output.h"

namespace {

namespace fs = std::filesystem;

// Points TMPDIR at a folder for the test's life.
class TmpdirOverride {
 public:
  explicit TmpdirOverride(const std::string &dir) : env_("TMPDIR", dir.c_str()) {}

 private:
  EnvGuard env_;
};

TEST(ScratchDir, UniqueFoldersUnderTheTemporaryFolderAreRemovedWithTheirContents) {
  const ScratchDir outer("outer");
  // The temporary folder is looked up anew for each ScratchDir, so those made from here on land in
  // outer, which was itself made before the switch. Being declared later, tmp is destroyed before
  // outer.
  const TmpdirOverride tmp(outer.path());
  std::string first, second;
  {
    // The same tag twice: only the six characters mkdtemp fills in can tell the names apart.
    const ScratchDir a("unit"), b("unit");
    first = a.path(), second = b.path();
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).parent_path(), fs::path(outer.path()));
    EXPECT_EQ(fs::path(first).filename().string().rfind("twk_unit_", 0), 0u) << first;
    EXPECT_TRUE(fs::is_directory(first));
    EXPECT_EQ(a.file("x.txt"), first + "/x.txt");
    EXPECT_EQ((a / "x.txt").string(), first + "/x.txt");
    // Nested content, and a folder without the right to write or enter it.
    fs::create_directories(a.file("deep/er"));
    write_text(a.file("deep/er/f.txt"), "data");
    fs::create_directories(a.file("locked"));
    write_text(a.file("locked/g.txt"), "data");
    // With mode 0 the folder can't be listed, so the destructor has to give the rights back on
    // reaching this entry, before its iterator steps inside.
    ASSERT_EQ(chmod(a.file("locked").c_str(), 0), 0);
    // This comes last because making entries in the folder needs its write right, as does removing
    // them later.
    ASSERT_EQ(chmod(a.path().c_str(), S_IRUSR | S_IXUSR), 0);
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_TRUE(fs::is_empty(outer.path()));
}

TEST(ScratchDir, InAGivenFolder) {
  const ScratchDir base("base");
  std::string path;
  {
    // A base that isn't empty is used as it stands, without asking for the temporary folder.
    const ScratchDir inside("inner", base.path());
    path = inside.path();
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(base.path()));
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(ScratchCwd, IsTheWorkingDirectoryWhileItLives) {
  const fs::path before = fs::current_path();
  std::string path;
  {
    const ScratchCwd dir("cwd");
    path = dir.path();
    EXPECT_EQ(fs::current_path(), fs::path(path));
    // The relative name resolves against the working directory, so finding the file through dir
    // proves where it points.
    write_text("here.txt", "x");
    EXPECT_TRUE(file_exists(dir.file("here.txt")));
  }
  // The ScratchCwd destructor body runs before its base's, so the old directory is back before the
  // folder is removed.
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_FALSE(fs::exists(path));
}

TEST(CaptureOutput, CatchesEachStreamAndLeavesNothingBehind) {
  const ScratchDir outer("outer");
  const TmpdirOverride tmp(outer.path());
  EXPECT_EQ(capture_stderr([] { fprintf(stderr, "to the error stream %d\n", 1); }),
            "to the error stream 1\n");
  EXPECT_EQ(capture_stdout([] { printf("to the output stream\n"); }), "to the output stream\n");
  // Silence must give an empty string, not text left from the earlier capture.
  EXPECT_EQ(capture_stderr([] {}), "");
  EXPECT_TRUE(fs::is_empty(outer.path()));
}

}  // namespace
