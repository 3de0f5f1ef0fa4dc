// The exported queries and temporary mode, and the commit with its MSU-1
// hand-over through the environment.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/rom_identity.h"
#include "base/sha256.h"
#include "mods/mod_catalog.h"
#include "mods/mod_provider_types.h"
#include "tests/mods/mods_fixture.h"
#include "tests/support/child_run.h"
#include "tests/support/env_guard.h"

using namespace Korvane;
using namespace mods_test;

namespace {

// Exercises the runtime through its exported C calls and the C++ commit behind them. A typical
// test installs packages into a scratch folder, initializes the runtime on it, makes choices
// through the launcher table and then queries or commits. A commit checks the ROM's hash,
// validates the enabled features, saves state.toml and hands the chosen MSU-1 pack over in the
// KORVANE_MSU1 variable, so the hash given at initialization must be that of the ROM file used.
// The runtime state and the environment belong to the whole process, so tests reset or guard what
// they touch.
std::string sha_hex(const std::string &bytes) {
  u8 d[32];
  sha256_compute(bytes.data(), bytes.size(), d);
  static const char k[] = "0123456789abcdef";
  std::string s;
  for (u8 b : d) s += {k[b >> 4], k[b & 15]};
  return s;
}

// There is no "required" line, and the commit tests count on such a resource being required. The
// identity is what marks the folder as the pack to hand over through the environment.
const std::string kMsuResource =
    "[[resource]]\nfeature = \"f\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
    "identity = \"snes.msu1.pack\"\n";

// The bytes mapped into this process: its address space.
size_t mapped_bytes() {
  unsigned long pages = 0;
  if (FILE *f = fopen("/proc/self/statm", "r")) {
    // The first number in statm is the total size in pages, hence the multiplication by the page
    // size below. If the file cannot be opened or read the result is 0.
    if (fscanf(f, "%lu", &pages) != 1) pages = 0;
    fclose(f);
  }
  return pages * size_t(sysconf(_SC_PAGESIZE));
}

// AddressSanitizer maps terabytes of shadow memory: no limit on the address
// space leaves it room to run.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
// Clang answers through __has_feature, which not every compiler knows, so it may be used only
// inside the branch that found it defined. Other compilers announce the sanitizer with the macro
// tested first.
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

// Tells a missing variable apart from one set to an empty string, which the commit tests need.
std::string env_msu() {
  const char *v = getenv("KORVANE_MSU1");
  return v ? v : "(unset)";
}

}  // namespace

TEST(ModQuery, RomCatalogGeneration) {
  // The counter is global and may already have moved, so the test compares with its starting
  // value. Each of the three calls adds one, including those that leave the catalog empty.
  i32 before = g_rom_catalog_generation;
  SnesRomRevision rows[3] = {};
  snes_mod_runtime_set_rom_catalog_c(nullptr, 3);
  EXPECT_EQ(g_rom_catalog_count, 0);
  EXPECT_EQ(g_rom_catalog_generation, before + 1);
  snes_mod_runtime_set_rom_catalog_c(rows, 3);
  // The runtime keeps the caller's pointer and makes no copy, so the rows must outlive their use.
  // Here the last call, with a count of zero, drops the pointer before the local array goes away.
  EXPECT_EQ(g_rom_catalog, rows);
  EXPECT_EQ(g_rom_catalog_count, 3);
  snes_mod_runtime_set_rom_catalog_c(rows, 0);
  EXPECT_EQ(g_rom_catalog, nullptr);
  EXPECT_EQ(g_rom_catalog_generation, before + 3);
}

TEST(ModQuery, CosmeticAllowlist) {
  state() = Runtime{};
  std::string err = capture_stderr([] {
    // Setting the same text twice prints one line, and null empties the list, so three calls give
    // two lines.
    snes_mod_runtime_set_cosmetic_allow_c("a@1;b@2#");
    snes_mod_runtime_set_cosmetic_allow_c("a@1;b@2#");
    snes_mod_runtime_set_cosmetic_allow_c(nullptr);
  });
  EXPECT_EQ(err,
            "mods: cosmetic allowlist = a@1;b@2#\nmods: cosmetic allowlist = (nothing exempt)\n");
  capture_stderr([] { snes_mod_runtime_set_cosmetic_allow_c("0123456789"); });
  char buf[4];
  // The result is the full length, 10, whatever the buffer holds: four bytes take three characters
  // and the terminator. A null buffer of size zero therefore just asks for the length.
  EXPECT_EQ(snes_mod_runtime_get_cosmetic_allow_c(buf, 4), 10u);
  EXPECT_STREQ(buf, "012");
  EXPECT_EQ(snes_mod_runtime_get_cosmetic_allow_c(nullptr, 0), 10u);
}

// A new allowlist is stored together with its line: when memory runs out
// while the line is made, the call fails and the allowlist keeps its
// previous text.
TEST(ModQuery, AnAllowlistWhoseLineCannotBeMadeIsNotStored) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's memory cannot be limited";
  state() = Runtime{};
  capture_stderr([] { snes_mod_runtime_set_cosmetic_allow_c("a@1"); });
  // Each control byte takes six in the line: room for the new text and one
  // copy of it, none for the line.
  const std::string text(32u << 20, '\x01');
  // The limit applies to a whole process, so the attempt runs in a child and cannot starve the
  // tests that follow.
  EXPECT_TRUE(in_child([&] {
    const std::string err = capture_stderr([&] {
      rlimit old = {};
      getrlimit(RLIMIT_AS, &old);
      rlimit room = old;
      // The text is 32 MiB, so the limit leaves 80 MiB above what is mapped now. Two copies take
      // 64 MiB and fit; the line, at six bytes for each character, would need 192 MiB and does
      // not.
      room.rlim_cur = mapped_bytes() + text.size() * 5 / 2;
      // Only the soft limit is lowered. The hard one stays, which lets the process raise the soft
      // limit again right after the call.
      setrlimit(RLIMIT_AS, &room);
      snes_mod_runtime_set_cosmetic_allow_c(text.c_str());
      setrlimit(RLIMIT_AS, &old);
    });
    const std::string error = snes_mod_runtime_last_error_c();
    const u64 kept = snes_mod_runtime_get_cosmetic_allow_c(nullptr, 0);
    // 3 is the length of "a@1", the text set before the child started, so the old allowlist
    // survived. The failure must show up both in the last error and in the output.
    if (kept == 3 && error.rfind("Mods are unavailable: ", 0) == 0 &&
        err.rfind("mods: snes_mod_runtime_set_cosmetic_allow_c failed: ", 0) == 0)
      return true;
    // The parent sees only whether the child succeeded, so the details are printed here.
    fprintf(stderr, "kept %llu bytes; last error '%s'; output '%s'\n", (unsigned long long)kept,
            error.c_str(), err.c_str());
    return false;
  }));
  state() = Runtime{};
}

TEST(ModQuery, InstalledPackagesAndRoots) {
  ScratchDir s;
  install(s.path(), "pkg", "1.9.0", manifest("pkg", "1.9.0", feature("f")));
  install(s.path(), "pkg", "1.10.0",
          manifest("pkg", "1.10.0", feature("f") + feature("only.new", true)));
  install(s.path(), "nameless", "1", manifest("nameless", "1", feature("f")));
  char name[64];
  EXPECT_EQ(snes_mod_runtime_have_package_c("pkg", nullptr, name, sizeof name), -1);  // no catalog
  ASSERT_TRUE(mod_runtime_initialize(s.path(), kGame, kRomSha, nullptr));
  // The answer has three values: 1 when the package, and the version if one is named, is
  // installed; 0 when the package is there without that version; -1 when the package is not known.
  EXPECT_EQ(snes_mod_runtime_have_package_c("pkg", nullptr, name, sizeof name), 1);
  EXPECT_STREQ(name, "pkg package");  // the name of 1.10.0, the lower text
  EXPECT_EQ(snes_mod_runtime_have_package_c("pkg", "2.0", name, sizeof name), 0);
  EXPECT_EQ(snes_mod_runtime_have_package_c("pkg", "1.9.0", nullptr, 0), 1);
  EXPECT_EQ(snes_mod_runtime_have_package_c("nope", nullptr, name, sizeof name), -1);
  EXPECT_STREQ(name, "");

  char root[512];
  ASSERT_EQ(snes_mod_runtime_package_root_c("pkg", nullptr, root, sizeof root), 1);
  // The greatest version is chosen as text: "1.9.0" beats "1.10.0" because '9' is greater than '1'
  // at the third character.
  EXPECT_EQ(std::string(root), (s / "packages/pkg/1.9.0").string());  // in use: greatest text
  ASSERT_EQ(snes_mod_runtime_package_root_c("pkg", "1.10.0", root, sizeof root), 1);
  EXPECT_EQ(std::string(root), (s / "packages/pkg/1.10.0").string());
  EXPECT_EQ(snes_mod_runtime_package_root_c("pkg", "3", root, sizeof root), 0);
  // Four bytes cannot hold the path, so the call fails and leaves an empty string, not the
  // beginning of a path.
  EXPECT_EQ(snes_mod_runtime_package_root_c("pkg", nullptr, root, 4), 0);
  EXPECT_STREQ(root, "");

  SnesModInstalledRow rows[8];
  // The result is the number of rows written, not the number available: with room for one it is 1,
  // although three are installed.
  EXPECT_EQ(snes_mod_runtime_installed_rows_c(rows, 1), 1);
  EXPECT_STREQ(rows[0].id, "nameless");
  ASSERT_EQ(snes_mod_runtime_installed_rows_c(rows, 8), 3);  // the engine's is never listed
  EXPECT_STREQ(rows[1].version, "1.10.0");
  EXPECT_STREQ(rows[2].version, "1.9.0");
  EXPECT_STREQ(rows[2].name, "pkg package");

  // Queries answer about the version in use (1.9.0), which lacks only.new.
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "only.new"), 0);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", nullptr), 0);
  // Changing the version in the selection is enough for the next query. only.new is on by default
  // in 1.10.0, so it now counts as enabled.
  state().selections["pkg"].version = "1.10.0";
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "only.new"), 1);
}

TEST(ModQuery, TemporaryModeRestoresTheFirstSnapshotAndWritesNothing) {
  ScratchDir s;
  install(s.path(), "pkg", "1", manifest("pkg", "1", feature("a", true) + feature("b")));
  state() = Runtime{};
  // Without a catalog there is no selection to set aside, so the session does not start.
  EXPECT_EQ(snes_mod_runtime_begin_temporary_c(), 0);
  ASSERT_TRUE(mod_runtime_initialize(s.path(), kGame, kRomSha, nullptr));
  // A null ROM path skips the ROM check, and the commit writes the player's own choices to the
  // file for comparison.
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1);
  const std::string own = read_file_text(s / "state.toml");
  ASSERT_EQ(snes_mod_runtime_begin_temporary_c(), 1);
  VezodoLauncherCModProvider *p = snes_mod_runtime_launcher_provider_c();
  p->feature_enable(nullptr, "pkg", "a", 0);
  // At this point a is already off. A second snapshot would record that, and the end of the
  // session could not bring a back on.
  ASSERT_EQ(snes_mod_runtime_begin_temporary_c(), 1);  // keeps the first snapshot
  p->feature_enable(nullptr, "pkg", "b", 1);
  // A resource path is the exception to the restore: one chosen during the session is expected to
  // be kept, as the check on "/kept" shows.
  state().selections["pkg"].features["b"].resources["r"] = "/kept";
  // Another player's set reaches the file while the session runs.
  state().temporary_active = false;
  std::string error;
  ASSERT_TRUE(save_state(state(), error));
  // Put back before the session is ended, because ending does nothing when no session is active.
  state().temporary_active = true;
  const std::string during = read_file_text(s / "state.toml");
  // The two texts must differ, or the later check that the file was left alone would prove
  // nothing.
  ASSERT_NE(during, own);
  std::string err = capture_stderr([] { snes_mod_runtime_end_temporary_c(); });
  EXPECT_EQ(err, "");
  const Runtime &rt = state();
  EXPECT_FALSE(rt.temporary_active);
  // The snapshot is emptied once it has been put back, so the next session takes its own.
  EXPECT_TRUE(rt.saved_selections.empty());
  EXPECT_TRUE(rt.selections.at("pkg").features.at("a").enabled);
  EXPECT_FALSE(rt.selections.at("pkg").features.at("b").enabled);
  EXPECT_EQ(rt.selections.at("pkg").features.at("b").resources.at("r"), "/kept");
  EXPECT_TRUE(rt.applied_validation.plugins.empty());
  // The file keeps what was written during the session until the next commit.
  EXPECT_EQ(read_file_text(s / "state.toml"), during);
  snes_mod_runtime_end_temporary_c();  // without a session: nothing
}

TEST(ModCommit, NotInitialisedCommitsNothing) {
  EnvGuard env;
  state() = Runtime{};
  env.set("KORVANE_MSU1", "/player/choice");
  // With nothing loaded the commit succeeds without looking at the ROM path, and it leaves the
  // variable alone. A loaded catalog without a pack removes it instead.
  EXPECT_EQ(snes_mod_runtime_commit_c("/no/such/rom.sfc"), 1);
  EXPECT_EQ(env_msu(), "/player/choice");
}

TEST(ModCommit, RomCheckValidationSaveAndMsuPack) {
  EnvGuard env;
  ScratchDir s;
  const std::string rom(65536, 'G');
  const std::string digest = sha_hex(rom);
  write_file(s / "rom.sfc", rom);
  // A copier header of 512 bytes makes this file 66048 bytes long. Its ROM part is the same, so it
  // must match the digest of the plain file.
  write_file(s / "headered.smc", std::string(512, 'H') + rom);
  write_file(s / "other.sfc", std::string(65536, 'O'));
  install(s.path(), "music", "1",
          manifest("music", "1", feature("f", true) + kMsuResource, digest));
  install(s.path(), "second", "1",
          manifest("second", "1", feature("f", true) + kMsuResource, digest));
  ASSERT_TRUE(mod_runtime_initialize(s.path(), kGame, digest, nullptr));

  std::string error;
  EXPECT_FALSE(mod_runtime_commit(s / "missing.sfc", &error));
  EXPECT_EQ(error, "cannot open " + (s / "missing.sfc").string());
  EXPECT_FALSE(mod_runtime_commit(s / "other.sfc", &error));
  EXPECT_EQ(error, "The selected ROM does not match this mod catalog target.");
  EXPECT_EQ(state().last_error, error);
  // Both packs are required and unset: validation refuses, nothing is saved.
  EXPECT_FALSE(mod_runtime_commit(s / "headered.smc", &error));
  // Getting the validation text and not the one about the wrong ROM shows that the headered file
  // passed the ROM check.
  EXPECT_EQ(error, "Resolve the highlighted mod conflicts before Play.");
  EXPECT_FALSE(fs::exists(s / "state.toml"));
  EXPECT_FALSE(state().validation.ok);

  fs::create_directories(s / "pack1");
  fs::create_directories(s / "pack2");
  VezodoLauncherCModProvider *p = snes_mod_runtime_launcher_provider_c();
  p->feature_resource_set_path(nullptr, "music", "f", "pack", (s / "pack1").c_str());
  p->feature_resource_set_path(nullptr, "second", "f", "pack", (s / "pack2").c_str());
  env.set("KORVANE_MSU1", "/player/choice");
  ASSERT_TRUE(mod_runtime_commit(s / "rom.sfc", &error)) << error;
  EXPECT_EQ(env_msu(), (s / "pack1").string());  // the first package id wins
  EXPECT_TRUE(fs::exists(s / "state.toml"));
  EXPECT_EQ(state().last_error, "");
  // The second pack is still checked.
  fs::remove(s / "pack2");
  // An empty path skips the ROM check just as null does, so only the vanished folder can cause
  // this refusal. Packs that lose the hand-over must still be present.
  EXPECT_FALSE(mod_runtime_commit("", &error));
  EXPECT_EQ(error, "Resolve the highlighted mod conflicts before Play.");
  // Without any pack the variable is removed, whoever set it.
  p->feature_enable(nullptr, "music", "f", 0);
  p->feature_enable(nullptr, "second", "f", 0);
  env.set("KORVANE_MSU1", "/player/choice");
  ASSERT_TRUE(mod_runtime_commit("", &error)) << error;
  EXPECT_EQ(env_msu(), "(unset)");
}

// The commit's refusals carry their own texts: the wrong ROM's, and an
// optional MSU-1 pack's check status (validation passes it over, the commit
// checks every chosen pack). The pack's refusal comes after the save.
TEST(ModCommit, RefusalsKeepTheirTexts) {
  // One commit and its expected outcome: the error text and whether state.toml was written before
  // the refusal.
  struct Case {
    const char *what;
    std::string format;  // the pack's format line
    std::string rom;     // the ROM file given to the commit
    std::string path;    // chosen for the optional pack; "" leaves it unselected
    std::string error;   // "" commits
    bool saved;          // state.toml written
  };
  EnvGuard env;
  ScratchDir s;
  const std::string rom(65536, 'G');
  const std::string digest = sha_hex(rom);
  write_file(s / "rom.sfc", rom);
  write_file(s / "other.sfc", std::string(65536, 'O'));
  write_file(s / "a_file.msu", "MSU1");
  const std::string folder = "format = \"folder\"\n";
  // The first case fails on the ROM, before the save. The two pack cases pass validation and fail
  // afterwards, so their choices are already on disk. An empty format line means that a file is
  // wanted, which is why a folder gives "File not found".
  const Case cases[] = {
      {"another ROM", folder, (s / "other.sfc").string(), "",
       "The selected ROM does not match this mod catalog target.", false},
      {"a pack folder that is gone", folder, (s / "rom.sfc").string(), (s / "gone").string(),
       "Folder not found", true},
      {"a pack file that is a folder", "", (s / "rom.sfc").string(), s.path(), "File not found",
       true},
      {"an optional pack left unselected", folder, (s / "rom.sfc").string(), "", "", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(s / "packages");
    // The saved file would carry the previous case's choices into this one and would also make the
    // check for a written file meaningless.
    fs::remove(s / "state.toml");
    install(s.path(), "music", "1",
            manifest("music", "1",
                     feature("f", true) +
                         "[[resource]]\nfeature = \"f\"\nid = \"pack\"\nlabel = \"Pack\"\n" +
                         c.format + "identity = \"snes.msu1.pack\"\nrequired = false\n",
                     digest));
    ASSERT_TRUE(mod_runtime_initialize(s.path(), kGame, digest, nullptr));
    if (!c.path.empty())
      snes_mod_runtime_launcher_provider_c()->feature_resource_set_path(nullptr, "music", "f",
                                                                        "pack", c.path.c_str());
    env.set("KORVANE_MSU1", "/player/choice");
    EXPECT_EQ(snes_mod_runtime_commit_c(c.rom.c_str()), c.error.empty() ? 1 : 0);
    EXPECT_EQ(snes_mod_runtime_last_error_c(), c.error);
    EXPECT_EQ(fs::exists(s / "state.toml"), c.saved);
  }
}

TEST(ModCommit, WithoutAPackTheVariableIsRemoved) {
  EnvGuard env;
  ScratchDir s;
  install(s.path(), "music", "1", manifest("music", "1", feature("f", true) + kMsuResource));
  ASSERT_TRUE(mod_runtime_initialize(s.path(), kGame, kRomSha, nullptr));
  fs::create_directories(s / "pack");
  VezodoLauncherCModProvider *p = snes_mod_runtime_launcher_provider_c();
  p->feature_resource_set_path(nullptr, "music", "f", "pack", (s / "pack").c_str());
  // Starts with no value from outside, so that the path seen after the commit can only come from
  // the pack.
  env.unset("KORVANE_MSU1");
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1);
  EXPECT_EQ(env_msu(), (s / "pack").string());
  p->feature_enable(nullptr, "music", "f", 0);
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1);
  EXPECT_EQ(env_msu(), "(unset)");
  // A value set from outside, before or between commits, goes the same way.
  for (const char *outside : {"auto", "/player/choice", ""}) {
    SCOPED_TRACE(outside);
    // The empty string is a set variable too, and it must be removed like the others; env_msu()
    // shows the difference.
    env.set("KORVANE_MSU1", outside);
    ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1);
    EXPECT_EQ(env_msu(), "(unset)");
  }
  p->feature_enable(nullptr, "music", "f", 1);
  env.set("KORVANE_MSU1", "auto");
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1);
  // The chosen pack also replaces a value that was set from outside.
  EXPECT_EQ(env_msu(), (s / "pack").string());
}

// A refused start names the package, the file and the reason for each
// problem, not only the step that failed.
TEST(ModCommit, RefusalsNameThePackageTheFileAndTheReason) {
  struct Case {
    const char *what;
    std::string sections;
    std::string path;  // chosen for the pack; "" leaves it unselected
    std::string line;  // the problem report's line
  };
  ScratchDir s;
  const std::string rom(65536, 'G');
  const std::string digest = sha_hex(rom);
  write_file(s / "rom.sfc", rom);
  write_file(s / "a_file.msu", "MSU1");
  fs::create_directories(s / "a_folder");
  // Differs from kMsuResource by having no format line, which makes the resource a file and lets a
  // folder be the wrong kind.
  const std::string file_pack =
      "[[resource]]\nfeature = \"f\"\nid = \"pack\"\nlabel = \"Pack\"\n"
      "identity = \"snes.msu1.pack\"\n";
  const std::string head = "package music 1, feature 'f': ";
  const Case cases[] = {
      {"a missing pack", feature("f", true) + kMsuResource, (s / "gone").string(),
       head + "Pack (resource 'pack'): " + (s / "gone").string() + " does not exist"},
      {"a file where a folder is wanted", feature("f", true) + kMsuResource,
       (s / "a_file.msu").string(),
       head + "Pack (resource 'pack'): " + (s / "a_file.msu").string() +
           " is a file, not a folder"},
      {"a folder where a file is wanted", feature("f", true) + file_pack, (s / "a_folder").string(),
       head + "Pack (resource 'pack'): " + (s / "a_folder").string() + " is a folder, not a file"},
      {"a device", feature("f", true) + kMsuResource, "/dev/zero",
       head + "Pack (resource 'pack'): /dev/zero is not a folder (a device or another special "
              "file)"},
      {"no pack selected", feature("f", true) + kMsuResource, "",
       head + "Pack (resource 'pack'): none is selected"},
      {"an unknown plugin",
       feature("f", true) + "[[plugin]]\nfeature = \"f\"\nid = \"twk.unknown\"\n", "",
       head + "it needs the plugin 'twk.unknown', which this program does not provide"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(s / "packages");
    fs::remove(s / "state.toml");
    install(s.path(), "music", "1", manifest("music", "1", c.sections, digest));
    ASSERT_TRUE(mod_runtime_initialize(s.path(), kGame, digest, nullptr));
    if (!c.path.empty())
      snes_mod_runtime_launcher_provider_c()->feature_resource_set_path(nullptr, "music", "f",
                                                                        "pack", c.path.c_str());
    EXPECT_EQ(snes_mod_runtime_commit_c((s / "rom.sfc").c_str()), 0);
    // The first call, with a null buffer, returns the length without the terminator. The second
    // passes one byte more than the string's size, so the terminator lands on the string's own.
    std::string report(size_t(snes_mod_runtime_problems_c(nullptr, 0)), '\0');
    snes_mod_runtime_problems_c(report.data(), u32(report.size() + 1));
    // The whole report is compared, so a second line for the same problem would fail the test as
    // well.
    EXPECT_EQ(report, c.line + "\n");
  }
  // A package made for another ROM.
  fs::remove_all(s / "packages");
  // The package installs and loads although its hash is not the ROM's; it is the commit that
  // refuses it. The report shortens each hash to its first 12 digits, so 64 times 'b' appears as
  // twelve.
  install(s.path(), "music", "1", manifest("music", "1", feature("f", true), std::string(64, 'b')));
  ASSERT_TRUE(mod_runtime_initialize(s.path(), kGame, digest, nullptr));
  EXPECT_EQ(snes_mod_runtime_commit_c((s / "rom.sfc").c_str()), 0);
  std::string report(size_t(snes_mod_runtime_problems_c(nullptr, 0)), '\0');
  snes_mod_runtime_problems_c(report.data(), u32(report.size() + 1));
  EXPECT_EQ(report, head + "made for another ROM: the package targets " + kGame +
                        " bbbbbbbbbbbb...; this ROM is " + kGame + " " + digest.substr(0, 12) +
                        "...\n");
}
