// "state.toml": the writer's exact layout, the round trip, the tolerant
// reader, temporary mode, and a writer killed half-way.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "mods/mod_catalog.h"
#include "tests/mods/mods_fixture.h"
#include "tests/support/file_size_limit.h"

using namespace Korvane;
using namespace mods_test;

namespace {

// A fresh runtime whose root is the scratch folder, no catalog.
Runtime &fresh(const ScratchDir &s) {
  Runtime &rt = state();
  rt = Runtime{};
  rt.root = s.path();
  return rt;
}

std::string saved(Runtime &rt) {
  std::string error;
  EXPECT_TRUE(save_state(rt, error)) << error;
  return read_file_text(rt.root / "state.toml");
}

// The names in the folder that start with "state.toml.tmp".
std::vector<std::string> temporaries(const ScratchDir &s) {
  std::vector<std::string> out;
  for (const auto &e : fs::directory_iterator(s.path()))
    if (e.path().filename().string().rfind("state.toml.tmp", 0) == 0)
      out.push_back(e.path().filename().string());
  return out;
}

// A file outside the catalog holding "precious", and a link to it at `at`;
// the file's path.
fs::path plant_link_to_victim(const ScratchDir &outside, const fs::path &at) {
  const fs::path victim = outside / "victim.txt";
  write_file(victim, "precious");
  fs::create_symlink(victim, at);
  return victim;
}

}  // namespace

TEST(ModSelections, EmptySelectionsWriteOneLine) {
  ScratchDir s;
  EXPECT_EQ(saved(fresh(s)), "format_version = 1\n");
  EXPECT_TRUE(temporaries(s).empty());
}

TEST(ModSelections, WriterLayout) {
  ScratchDir s;
  Runtime &rt = fresh(s);
  rt.shared_resources["rom.key"] = "C:\\Games\\rom.sfc";
  rt.selections["b.pkg"].version = "";
  FeatureSelection &f = rt.selections["a.pkg"].features["f"];
  rt.selections["a.pkg"].version = "1.0";
  f.enabled = true;
  f.values["z"] = "say \"hi\" # not a comment";
  f.values["a"] = "1";
  f.resources["r1"] = "/roms/x.sfc";
  f.resources["r0"] = "";
  rt.selections["a.pkg"].features["g"].enabled = false;
  EXPECT_EQ(saved(rt),
            "format_version = 1\n"
            "\n[[shared_resource]]\nid = \"rom.key\"\npath = \"C:\\\\Games\\\\rom.sfc\"\n"
            "\n[[package]]\nid = \"a.pkg\"\nversion = \"1.0\"\n"
            "\n[[package]]\nid = \"b.pkg\"\nversion = \"\"\n"
            "\n[[feature]]\npackage_id = \"a.pkg\"\nid = \"f\"\nenabled = true\n"
            "\n[feature.values]\na = \"1\"\nz = \"say \\\"hi\\\" # not a comment\"\n"
            "\n[[resource]]\npackage_id = \"a.pkg\"\nfeature_id = \"f\"\nid = \"r1\"\n"
            "path = \"/roms/x.sfc\"\n"
            "\n[[feature]]\npackage_id = \"a.pkg\"\nid = \"g\"\nenabled = false\n");
}

TEST(ModSelections, RoundTripRestoresEverythingAsExplicitChoices) {
  ScratchDir s;
  Runtime &rt = fresh(s);
  rt.shared_resources["k"] = "a path\twith\ttabs\nand\rbreaks";
  PackageSelection &p = rt.selections["pkg"];
  p.version = "2.0";
  p.features["f"].enabled = true;  // followed the default: not explicit
  p.features["f"].values["opt"] = "C:\\x#y\"z";
  p.features["f"].resources["r"] = "/r";
  p.features["f"].resources["empty"] = "";
  const std::string text = saved(rt);
  Runtime copy;
  read_state_text(copy, text);
  EXPECT_EQ(copy.shared_resources, rt.shared_resources);
  ASSERT_EQ(copy.selections.count("pkg"), 1u);
  const FeatureSelection &f = copy.selections.at("pkg").features.at("f");
  EXPECT_EQ(copy.selections.at("pkg").version, "2.0");
  EXPECT_TRUE(f.enabled);
  EXPECT_TRUE(f.is_explicit);
  EXPECT_EQ(f.values.at("opt"), "C:\\x#y\"z");
  EXPECT_EQ(f.resources.size(), 1u);  // the empty path was not written
  EXPECT_EQ(f.resources.at("r"), "/r");
}

TEST(ModSelections, ReaderIgnoresWhatItDoesNotUnderstand) {
  ScratchDir s;
  // The version in use of pkg declares resource "rom" in its second feature.
  install(s.path(), "pkg", "1.0",
          manifest("pkg", "1.0",
                   feature("first") + feature("second") +
                       "[[resource]]\nfeature = \"second\"\nid = \"rom\"\nlabel = \"ROM\"\n"));
  ASSERT_TRUE(mod_runtime_initialize(s.path(), kGame, kRomSha, nullptr));
  Runtime &rt = state();
  rt.selections.clear();
  read_state_text(rt,
                  "format_version = 99\r\n"
                  "ignored = \"top level\"\n"
                  "[feature.values]\norphan = \"x\"\n"
                  "[[unknown]]\nsomething = \"y\"\n"
                  "[[package]]\r\nid = \"pkg\"\r\nversion = 1.0\n"  // bare version: ignored
                  "color = \"red\"\n"
                  "\n[[resource]]\npackage_id = \"pkg\"\nid = \"rom\"\npath = \"/roms/donor.sfc\"\n"
                  "[[feature]]\npackage_id = \"pkg\"\nid = \"first\"\nenabled = yes\n"
                  "[[feature]]\npackage_id = \"gone\"\nid = \"old\"\nenabled = true\n"
                  "[feature.values]\nlevel = \"3\"\nbad = 3\n"
                  "a line without an equals sign\n");
  ASSERT_EQ(rt.selections.count("pkg"), 1u);
  const PackageSelection &pkg = rt.selections.at("pkg");
  EXPECT_EQ(pkg.version, "");
  EXPECT_EQ(pkg.features.at("second").resources.at("rom"), "/roms/donor.sfc");
  EXPECT_FALSE(pkg.features.at("first").is_explicit);
  // A package that is not installed stays and is written back.
  const FeatureSelection &old = rt.selections.at("gone").features.at("old");
  EXPECT_TRUE(old.enabled && old.is_explicit);
  EXPECT_EQ(old.values.size(), 1u);
  EXPECT_EQ(old.values.at("level"), "3");
  EXPECT_EQ(rt.selections.size(), 2u);
  std::string error;
  ASSERT_TRUE(save_state(rt, error));
  EXPECT_NE(read_file_text(s / "state.toml").find("package_id = \"gone\""), std::string::npos);
}

TEST(ModSelections, TemporaryModeStoresTheSavedChoicesWithNewFiles) {
  ScratchDir s;
  Runtime &rt = fresh(s);
  rt.selections["p"].version = "1";
  rt.selections["p"].features["mine"].enabled = true;
  rt.selections["p"].features["mine"].is_explicit = true;
  rt.saved_selections = rt.selections;
  rt.temporary_active = true;
  rt.selections["p"].features["mine"].enabled = false;             // adopted: not stored
  rt.selections["p"].features["mine"].values["x"] = "adopted";     // not stored
  rt.selections["p"].features["mine"].resources["r"] = "/chosen";  // stored
  rt.selections["q"].features["new"].resources["r"] = "/other";    // stored, entry created
  Runtime copy;
  read_state_text(copy, saved(rt));
  const FeatureSelection &mine = copy.selections.at("p").features.at("mine");
  EXPECT_TRUE(mine.enabled);
  EXPECT_TRUE(mine.values.empty());
  EXPECT_EQ(mine.resources.at("r"), "/chosen");
  EXPECT_EQ(copy.selections.at("q").version, "");
  EXPECT_FALSE(copy.selections.at("q").features.at("new").enabled);
  EXPECT_EQ(copy.selections.at("q").features.at("new").resources.at("r"), "/other");
}

// The three steps that can fail have their three messages; each leaves the
// previous file as it was. A write that did not finish leaves its temporary
// file behind, and so does a rename onto a folder that cannot be removed.
TEST(ModSelections, EachFailedStepHasItsMessageAndLeavesThePreviousFile) {
  struct Case {
    const char *what;
    void (*plant)(const ScratchDir &s);
    const char *root;  // the catalog's folder under the scratch folder; null: itself
    bool full_disk;    // the bytes do not all go in (a file-size limit)
    const char *error;
    bool temp_left;
  } cases[] = {
      {"no folder can hold the temporary file",
       [](const ScratchDir &s) { write_file(s / "plain", "a file, not a folder"); }, "plain/mods",
       false, "cannot write mod state", false},
      {"a folder at the temporary file's name",
       [](const ScratchDir &s) { fs::create_directories(s / "state.toml.tmp" / "inside"); },
       nullptr, false, "cannot write mod state", true},
      {"the disk is full", [](const ScratchDir &) {}, nullptr, true,
       "cannot finish writing mod state", true},
      {"a folder with files named state.toml",
       [](const ScratchDir &s) {
         fs::remove(s / "state.toml");
         fs::create_directories(s / "state.toml" / "inside");
       },
       nullptr, false, "cannot publish mod state: Is a directory", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir s;
    Runtime &rt = fresh(s);
    saved(rt);
    c.plant(s);
    if (c.root) rt.root = s / c.root;
    rt.selections["x"].version = std::string(100000, 'v');
    std::string error;
    if (c.full_disk) {
      // In a child, whose file-size limit is below the new file's size.
      fflush(nullptr);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        FileSizeLimit limit(65536);
        const bool ok = save_state(rt, error);
        write_file(s / "error.txt", error);
        _exit(ok ? 1 : 0);
      }
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      error = read_file_text(s / "error.txt");
      fs::remove(s / "error.txt");
    } else {
      EXPECT_FALSE(save_state(rt, error));
    }
    EXPECT_EQ(error, c.error);
    if (fs::is_regular_file(s / "state.toml"))
      EXPECT_EQ(read_file_text(s / "state.toml"), "format_version = 1\n");
    else
      EXPECT_TRUE(fs::is_directory(s / "state.toml" / "inside"));
    EXPECT_EQ(temporaries(s).size(), c.temp_left ? 1u : 0u);
  }
}

// The new file takes the name whatever stands there: a read-only file, an
// empty folder, a link (replaced itself, the file it points at untouched),
// a link that leads nowhere. A link at the temporary file's name is never
// written through.
TEST(ModSelections, TheNewFileReplacesWhateverStandsAtTheName) {
  struct Case {
    const char *what;
    void (*plant)(const ScratchDir &s, const ScratchDir &outside);
  } cases[] = {
      {"a read-only state.toml",
       [](const ScratchDir &s, const ScratchDir &) {
         write_file(s / "state.toml", "old");
         fs::permissions(s / "state.toml", fs::perms::owner_read | fs::perms::group_read);
       }},
      {"an empty folder",
       [](const ScratchDir &s, const ScratchDir &) { fs::create_directory(s / "state.toml"); }},
      {"a link out of the catalog",
       [](const ScratchDir &s, const ScratchDir &outside) {
         plant_link_to_victim(outside, s / "state.toml");
       }},
      {"a link that leads nowhere",
       [](const ScratchDir &s, const ScratchDir &outside) {
         fs::create_symlink(outside / "missing", s / "state.toml");
       }},
      {"a link at the temporary file's name",
       [](const ScratchDir &s, const ScratchDir &outside) {
         plant_link_to_victim(outside, s / "state.toml.tmp");
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir s, outside;
    Runtime &rt = fresh(s);
    c.plant(s, outside);
    rt.selections["x"].version = "1";
    EXPECT_EQ(saved(rt), "format_version = 1\n\n[[package]]\nid = \"x\"\nversion = \"1\"\n");
    EXPECT_FALSE(fs::is_symlink(s / "state.toml"));
    if (fs::exists(outside / "victim.txt")) {
      EXPECT_EQ(read_file_text(outside / "victim.txt"), "precious");
    }
    EXPECT_FALSE(fs::exists(outside / "missing"));
    EXPECT_TRUE(temporaries(s).empty());
  }
}

// A writer killed at any moment leaves one of the whole files it wrote.
TEST(ModSelections, WriterKilledHalfWayLeavesAWholeFile) {
  ScratchDir s;
  Runtime &rt = fresh(s);
  Selections a, b;
  for (int i = 0; i < 2000; i++) {
    a["pkg" + std::to_string(i)].version = std::string(40, 'a');
    b["pkg" + std::to_string(i)].version = std::string(40, 'b');
  }
  rt.selections = a;
  const std::string text_a = saved(rt);
  rt.selections = b;
  const std::string text_b = saved(rt);
  for (int round = 0; round < 5; round++) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string error;
      for (;;) {
        state().selections = a;
        save_state(state(), error);
        state().selections = b;
        save_state(state(), error);
      }
    }
    // The writer's own temporary file shows that it is at work.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (temporaries(s).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const std::string text = read_file_text(s / "state.toml");
    EXPECT_TRUE(text == text_a || text == text_b) << "round " << round << ": " << text.size();
  }
}
