#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "host/host_paths.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_run.h"
#include "tests/support/permissions_bind.h"
#include "tests/support/scratch_dir.h"

namespace {

struct ExePathOverride {
  explicit ExePathOverride(const std::string &p) { korvane_set_exe_path_for_test(p.c_str()); }
  ~ExePathOverride() { korvane_set_exe_path_for_test(nullptr); }
};

TEST(HostPaths, AbspathRefusesEmptyAndTooLong) {
  char buf[16] = "untouched";
  EXPECT_FALSE(korvane_abspath("", buf, sizeof buf));
  EXPECT_STREQ(buf, "untouched");
  EXPECT_FALSE(korvane_abspath(nullptr, buf, sizeof buf));
  EXPECT_FALSE(korvane_abspath("/a/very/long/path/name", buf, sizeof buf));
  EXPECT_STREQ(buf, "untouched");
  char big[1024];
  ASSERT_TRUE(korvane_abspath("/tmp/x/../y", big, sizeof big));
  EXPECT_STREQ(big, "/tmp/y");
}

TEST(HostPaths, ExeDirPathAndBasename) {
  ExePathOverride o("/opt/game/Tumblewick.EXE");
  char buf[1024];
  ASSERT_TRUE(korvane_exe_dir_path("rom.cfg", buf, sizeof buf));
  EXPECT_STREQ(buf, "/opt/game/rom.cfg");
  ASSERT_TRUE(korvane_exe_basename(buf, sizeof buf));
  EXPECT_STREQ(buf, "Tumblewick");
  char small[8];
  EXPECT_FALSE(korvane_exe_dir_path("rom.cfg", small, sizeof small));
  {
    ExePathOverride only(".exe");
    ASSERT_TRUE(korvane_exe_basename(buf, sizeof buf));
    EXPECT_STREQ(buf, ".exe");
    EXPECT_FALSE(korvane_exe_dir_path("rom.cfg", buf, sizeof buf));  // no directory
  }
}

TEST(HostPaths, RealExecutablePath) {
  char buf[1024];
  ASSERT_TRUE(korvane_exe_path(buf, sizeof buf));
  EXPECT_TRUE(std::filesystem::exists(buf));
}

TEST(HostPaths, AnchorChangesIntoWritableExeDir) {
  ScratchCwd dir;
  std::filesystem::create_directory("bin");
  ExePathOverride o(dir.file("bin/game"));
  std::string err = capture_stderr([] { EXPECT_TRUE(korvane_anchor_to_exe_dir()); });
  EXPECT_EQ(std::filesystem::current_path().string(), dir.file("bin"));
  EXPECT_EQ(err, "[Launcher] Config/saves anchored to '" + dir.file("bin") + "/'.\n");
  EXPECT_FALSE(file_exists(dir.file("bin/.korvane_write_probe")));
}

// The write probe is made afresh: what already stands at its name is never
// followed, emptied or waited on, and is gone afterwards (a probe a crash
// left, a link whose file keeps its bytes, a pipe nobody reads: a stuck
// child ends by its alarm); a folder there leaves the folder unanchored.
TEST(HostPaths, TheWriteProbeFollowsNoLinkAndWaitsOnNoPipe) {
  struct Case {
    const char *what;
    void (*plant)(const std::string &probe);
    bool anchored;
  };
  const Case cases[] = {
      {"a probe left behind", [](const std::string &p) { write_text(p, "old"); }, true},
      {"a link to a file",
       [](const std::string &p) { std::filesystem::create_symlink("../kept.txt", p); }, true},
      {"a pipe", [](const std::string &p) { mkfifo(p.c_str(), 0600); }, true},
      {"a folder", [](const std::string &p) { std::filesystem::create_directory(p); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchCwd dir;
    std::filesystem::create_directory("bin");
    write_text(dir.file("kept.txt"), "kept");
    const std::string probe = dir.file("bin/.korvane_write_probe");
    c.plant(probe);
    ExePathOverride o(dir.file("bin/game"));
    EXPECT_TRUE(in_child([&] {
      bool anchored = false;
      capture_stderr([&] { anchored = korvane_anchor_to_exe_dir(); });
      return anchored == c.anchored &&
             std::filesystem::current_path().string() == (anchored ? dir.file("bin") : dir.path());
    }));
    EXPECT_EQ(read_text(dir.file("kept.txt")), "kept");
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(probe)), !c.anchored);
  }
}

TEST(HostPaths, AnchorDeclinesReadOnlyExeDir) {
  ScratchCwd dir;
  std::filesystem::create_directory("ro");
  std::filesystem::permissions(
      "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const PermissionsBind bind;  // root too
  const std::string ro = dir.file("ro");
  ExePathOverride o(ro + "/game");
  std::string err = capture_stderr([] { EXPECT_FALSE(korvane_anchor_to_exe_dir()); });
  EXPECT_EQ(std::filesystem::current_path().string(), dir.path());
  EXPECT_NE(err.find("is not writable"), std::string::npos);
  EXPECT_FALSE(file_exists(ro + "/.korvane_write_probe"));
}

}  // namespace
