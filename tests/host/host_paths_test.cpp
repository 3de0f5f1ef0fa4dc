#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// A program whose folder's path is longer than 1,100 bytes has that folder,
// whole: its path, its name, the files joined to its folder, the absolute
// form of a name there and the anchoring. A caller's buffer too small for
// the whole path gets nothing, never a cut path.
TEST(HostPaths, AProgramInADeepFolderKeepsItsFolderWhole) {
  ScratchCwd dir;
  const std::string deep = folder_of_length(dir.file("deep"), 1200);
  ExePathOverride o(deep + "/game");
  std::vector<char> buf(4096);
  ASSERT_TRUE(korvane_exe_path(buf.data(), buf.size()));
  EXPECT_EQ(std::string(buf.data()), deep + "/game");
  ASSERT_TRUE(korvane_exe_basename(buf.data(), buf.size()));
  EXPECT_STREQ(buf.data(), "game");
  ASSERT_TRUE(korvane_exe_dir_path("rom.cfg", buf.data(), buf.size()));
  EXPECT_EQ(std::string(buf.data()), deep + "/rom.cfg");
  char small[1024] = "untouched";
  EXPECT_FALSE(korvane_exe_path(small, sizeof small));
  EXPECT_FALSE(korvane_exe_dir_path("rom.cfg", small, sizeof small));
  EXPECT_STREQ(small, "untouched");

  std::string err = capture_stderr([] { EXPECT_TRUE(korvane_anchor_to_exe_dir()); });
  EXPECT_EQ(korvane_working_folder(), deep);
  EXPECT_EQ(err, "[Launcher] Config/saves anchored to '" + deep + "/'.\n");
  EXPECT_FALSE(file_exists(deep + "/.korvane_write_probe"));
  ASSERT_TRUE(korvane_abspath("saves/../config.ini", buf.data(), buf.size()));
  EXPECT_EQ(std::string(buf.data()), deep + "/config.ini");
  EXPECT_FALSE(korvane_abspath("config.ini", small, sizeof small));
  EXPECT_STREQ(small, "untouched");
}

// The program's own path from the system is taken whole too: a copy of a
// program in a folder deeper than 1,100 bytes keeps its files there.
TEST(HostPaths, AProgramRunFromADeepFolderAnchorsThere) {
  ScratchCwd dir;
  const std::string deep = folder_of_length(dir.file("deep"), 1200);
  std::filesystem::copy_file(TWK_HOST_PATHS_PROBE, deep + "/probe");
  ASSERT_EQ(system(("'" + deep + "/probe' > out.txt 2> err.txt").c_str()), 0)
      << read_text("out.txt") << read_text("err.txt");
  EXPECT_EQ(read_text("out.txt"), deep + "/config.ini\n" + deep + "\n");
  EXPECT_EQ(read_text("err.txt"), "[Launcher] Config/saves anchored to '" + deep + "/'.\n");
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

// The write probe is made under a fresh name each time: what stands at the
// probe's old fixed name is never followed, emptied, waited on or removed
// (a probe an older run left, a link whose file keeps its bytes, a pipe
// nobody reads: a stuck child ends by its alarm, a folder, another user's
// probe in a shared folder with the sticky bit, which could not be removed),
// and the probe leaves nothing of its own.
TEST(HostPaths, TheWriteProbeFollowsNoLinkAndWaitsOnNoPipe) {
  enum Kind { kFile, kLink, kPipe, kFolder, kOthersFile };
  const struct {
    const char *what;
    Kind kind;
  } cases[] = {
      {"a probe left behind", kFile},
      {"a link to a file", kLink},
      {"a pipe", kPipe},
      {"a folder", kFolder},
      {"another user's probe in a shared folder", kOthersFile},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchCwd dir;
    write_text(dir.file("kept.txt"), "kept");
    const std::string probe = dir.file("bin/.korvane_write_probe");
    const bool shared = c.kind == kOthersFile;
    if (shared) {
      if (!plant_others_file_in_sticky_folder(dir.file("bin"), ".korvane_write_probe", "old"))
        continue;  // only root hands a file to another user
    } else {
      std::filesystem::create_directory("bin");
    }
    if (c.kind == kFile) write_text(probe, "old");
    if (c.kind == kLink) std::filesystem::create_symlink("../kept.txt", probe);
    if (c.kind == kPipe) {
      ASSERT_EQ(mkfifo(probe.c_str(), 0600), 0);
    }
    if (c.kind == kFolder) std::filesystem::create_directory(probe);
    const auto status = std::filesystem::symlink_status(probe);
    ExePathOverride o(dir.file("bin/game"));
    EXPECT_TRUE(in_child([&] {
      // In the shared folder the sticky bit binds root too.
      const PermissionsBind bind(shared);
      bool anchored = false;
      capture_stderr([&] { anchored = korvane_anchor_to_exe_dir(); });
      return anchored && std::filesystem::current_path().string() == dir.file("bin");
    }));
    EXPECT_EQ(read_text(dir.file("kept.txt")), "kept");
    EXPECT_EQ(std::filesystem::symlink_status(probe).type(), status.type());
    if (c.kind == kFile || shared) {
      EXPECT_EQ(read_text(probe), "old");
    }
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir.file("bin")))
      names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{".korvane_write_probe"});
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
