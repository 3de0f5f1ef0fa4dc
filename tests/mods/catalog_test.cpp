// Initialisation and the catalog scan over the fixture tree, the validation
// findings of its packages, and the file routines.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/sha256.h"
#include "mods/mod_catalog.h"
#include "mods/mod_plugins.h"
#include "tests/mods/mods_fixture.h"

using namespace Korvane;
using namespace mods_test;

namespace {

// The body is empty because the tests compare only the address. Both plug.a and plug.b claim the
// id it is registered under, and the validation test expects this pointer back in the list of
// plugins.
void shared_plugin() {}

struct Expected {
  std::string scope_package, scope_feature, package, feature, key, message;
};

class CatalogTest : public ::testing::Test {
 protected:
  // The plugin is registered before any test initialises the runtime, so the validation done there
  // can find "twk.test.plugin", while "ghost" stays unknown. The fixture tree is copied because
  // tests add packages and state files under the root.
  void SetUp() override {
    snes_mod_register_activation_plugin("twk.test.plugin", shared_plugin);
    copy_tree(fixtures() / "catalog", scratch_.path());
  }
  // The result travels out through a captured variable, since capture_stderr itself returns the
  // printed text. That text is kept in stderr_, so a test can check afterwards that the runtime
  // printed nothing.
  bool init(std::string *error = nullptr) {
    bool ok = false;
    stderr_ = capture_stderr(
        [&] { ok = mod_runtime_initialize(scratch_.path(), kGame, kRomSha, error); });
    return ok;
  }
  ScratchDir scratch_;
  std::string stderr_;
};

// Reads exactly 32 bytes and gives 64 lowercase digits, the high half of each byte first: 0xA7
// becomes "a7". A shorter buffer would be read past its end.
std::string hex(const u8 *d) {
  static const char k[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 32; i++) s += {k[d[i] >> 4], k[d[i] & 15]};
  return s;
}

}  // namespace

TEST_F(CatalogTest, TheTreeLoadsInByteOrderWithTheEnginePackage) {
  ASSERT_TRUE(init());
  Runtime &rt = state();
  EXPECT_TRUE(rt.initialized);
  EXPECT_EQ(stderr_, "");
  std::vector<std::string> ids;
  for (const auto &entry : rt.packages) ids.push_back(entry.first);
  // A version folder without a manifest and a plain file are passed over.
  EXPECT_EQ(
      ids, (std::vector<std::string>{"hud.tweaks", "korvane.diagnostics.coverage", "missing.plugin",
                                     "music.pack", "needs.rom", "other.game", "plug.a", "plug.b"}));
  // Versions order as texts: 1.10.0 before 1.9.0 would be, and the greatest
  // text is the one in use.
  const auto &hud = rt.packages.at("hud.tweaks");
  // The third character decides between 1.0.0 and 1.10.0: '0' sorts before '1', so 1.0.0 comes
  // first and 1.10.0 is the one selected.
  EXPECT_EQ(hud.begin()->first, "1.0.0");
  EXPECT_EQ(selected_package(rt, "hud.tweaks")->version, "1.10.0");
  // The engine's package stands in the same map as the packages of the tree, marked engine_owned,
  // and its target carries the ROM digest that was passed to initialisation.
  const Package &engine = rt.packages.at(kEnginePackageId).at("1.0.0");
  EXPECT_TRUE(engine.engine_owned);
  EXPECT_EQ(engine.features.at(0).name, "Coverage Capture");
  EXPECT_EQ(engine.targets.at(0).rom_sha256, kRomSha);
}

// One package the scan refuses makes the whole catalog unavailable, with its
// message; nothing is printed by the runtime (the host says it), and the
// catalog keeps no engine package.
TEST_F(CatalogTest, OneBadPackageMakesTheCatalogUnavailable) {
  // The wrong.folder message holds the full path of the manifest, so its expected text has to be
  // built from this run's scratch folder.
  const std::string root = scratch_.path();
  const struct {
    const char *package;
    std::string message;
  } cases[] = {
      {"broken.manifest", "invalid manifest line 3"},
      {"korvane.diagnostics.coverage",
       "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."},
      {"wrong.folder", "package directory does not match manifest: " + root +
                           "/packages/wrong.folder/1.0/manifest.toml"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.package);
    // One refused package at a time joins the otherwise good tree. It is removed again at the end
    // of the pass, so the next case meets only its own problem and the last init can succeed.
    copy_tree(fixtures() / "broken" / "packages" / c.package, scratch_ / "packages" / c.package);
    std::string error;
    EXPECT_FALSE(init(&error));
    EXPECT_EQ(error, c.message);
    const Runtime &rt = state();
    // The message goes both to the caller's string and to last_error, so a caller that passed no
    // string can still ask for it.
    EXPECT_EQ(rt.last_error, c.message);
    EXPECT_FALSE(rt.initialized);
    EXPECT_EQ(rt.packages.count(kEnginePackageId), 0u);
    EXPECT_EQ(stderr_, "");
    EXPECT_EQ(snes_mod_runtime_launcher_provider_c(), nullptr);
    fs::remove_all(scratch_ / "packages" / c.package);
  }
  // With the last refused package gone the same root loads again, so a failed initialisation
  // leaves nothing behind that blocks a later one.
  ASSERT_TRUE(init());
}

TEST_F(CatalogTest, ValidationFindsEveryProblemOfEnabledFeatures) {
  ASSERT_TRUE(init());
  const Validation &v = state().validation;
  EXPECT_FALSE(v.ok);
  const std::string twice = "Two enabled features claim the same trusted plugin.";
  // The order counts, as the results are compared by index. A plugin conflict gives two findings
  // with the scope and the other package swapped, here plug.b's before plug.a's, so either feature
  // can show whom it clashes with.
  const Expected expected[] = {
      {"missing.plugin", "m", "", "", "plugin:ghost",
       "The executable does not provide this trusted plugin."},
      {"music.pack", "msu", "", "", "resource:pack", "Required: select a folder"},
      {"needs.rom", "r", "", "", "resource:rom", "Required: select a file"},
      {"other.game", "o", "", "", "target:twk-test",
       "This feature does not support the selected stock ROM."},
      {"plug.b", "b", "plug.a", "a", "plugin:twk.test.plugin", twice},
      {"plug.a", "a", "plug.b", "b", "plugin:twk.test.plugin", twice},
  };
  // A fatal check, because the loop below indexes the diagnostics by the expected count and would
  // run past the end of a shorter list.
  ASSERT_EQ(v.diagnostics.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); i++) {
    const Diagnostic &d = v.diagnostics[i];
    const Expected &e = expected[i];
    // The six fields are joined into one text, so a mismatch prints the whole finding instead of a
    // single field.
    EXPECT_EQ(d.scope_package_id + "/" + d.scope_feature_id + " " + d.package_id + "/" +
                  d.feature_id + " " + d.key + " " + d.message,
              e.scope_package + "/" + e.scope_feature + " " + e.package + "/" + e.feature + " " +
                  e.key + " " + e.message)
        << i;
  }
  // Two features claim the plugin, yet it is listed once, for plug.a. The unknown "ghost" does not
  // get an entry.
  ASSERT_EQ(v.plugins.size(), 1u);
  EXPECT_EQ(v.plugins[0].id, "twk.test.plugin");
  EXPECT_EQ(v.plugins[0].package_id, "plug.a");
  EXPECT_EQ(v.plugins[0].activate, &shared_plugin);
  // Asking filled in the selections: versions pinned, defaults not explicit.
  const PackageSelection &hud = state().selections.at("hud.tweaks");
  EXPECT_EQ(hud.version, "1.10.0");
  EXPECT_TRUE(hud.features.at("clock").enabled);
  EXPECT_FALSE(hud.features.at("clock").is_explicit);
}

TEST_F(CatalogTest, DisabledFeaturesRaiseNothing) {
  // The file must be in place before init, which reads it. Turning off plug.b alone ends the
  // conflict: plug.a is then the only claimant, which is why one plugin is still listed below.
  write_file(scratch_ / "state.toml",
             "format_version = 1\n"
             "[[feature]]\npackage_id = \"missing.plugin\"\nid = \"m\"\nenabled = false\n"
             "[[feature]]\npackage_id = \"music.pack\"\nid = \"msu\"\nenabled = false\n"
             "[[feature]]\npackage_id = \"needs.rom\"\nid = \"r\"\nenabled = false\n"
             "[[feature]]\npackage_id = \"other.game\"\nid = \"o\"\nenabled = false\n"
             "[[feature]]\npackage_id = \"plug.b\"\nid = \"b\"\nenabled = false\n");
  ASSERT_TRUE(init());
  EXPECT_TRUE(state().validation.ok);
  EXPECT_TRUE(state().validation.diagnostics.empty());
  ASSERT_EQ(state().validation.plugins.size(), 1u);
}

TEST_F(CatalogTest, InitialisationRefusals) {
  std::string error;
  // The digest must be 64 lowercase hex digits: 64 capitals are refused, and so are 63 lowercase
  // ones. An empty game id gives the same message.
  EXPECT_FALSE(mod_runtime_initialize(scratch_.path(), kGame, std::string(64, 'A'), &error));
  EXPECT_EQ(error, "invalid SNES mod target identity");
  EXPECT_FALSE(mod_runtime_initialize(scratch_.path(), kGame, std::string(63, 'a'), &error));
  EXPECT_FALSE(mod_runtime_initialize(scratch_.path(), "", kRomSha, &error));
  EXPECT_EQ(state().last_error, "invalid SNES mod target identity");
  EXPECT_FALSE(state().initialized);

  write_file(scratch_ / "plain-file", "x");
  // The root is a plain file here, so no folder can be made under it. Only the start of the
  // message is compared.
  EXPECT_FALSE(mod_runtime_initialize(scratch_ / "plain-file", kGame, kRomSha, &error));
  EXPECT_EQ(error.rfind("cannot create mods directory: ", 0), 0u) << error;

  // A folder at the state file's name is an error, unlike an absent state file, with which the
  // other tests initialise normally.
  fs::create_directories(scratch_ / "state.toml");
  EXPECT_FALSE(init(&error));
  EXPECT_EQ(error, "cannot read mod state");
  EXPECT_EQ(std::string(snes_mod_runtime_last_error_c()), "cannot read mod state");
}

// A selections file over the bound is refused from its size, before any of
// it is read or parsed (here sparse: the old parse of one took seconds), and
// the message names the file.
TEST_F(CatalogTest, OversizedStateFileIsRefusedFromItsSize) {
  const fs::path file = scratch_ / "state.toml";
  write_file(file, "format_version = 1\n");
  // One byte over the limit is enough. The valid first line stays in place, so the refusal can
  // come only from the size.
  fs::resize_file(file, kStateLimit + 1);
  std::string error;
  EXPECT_FALSE(init(&error));
  EXPECT_EQ(error, "mod state is too large: " + file.string());
  EXPECT_EQ(std::string(snes_mod_runtime_last_error_c()), error);
  EXPECT_FALSE(state().initialized);
  // 768 MiB, or 805,306,368 bytes, gets the same message as one byte too many.
  fs::resize_file(file, u64(768) << 20);
  EXPECT_FALSE(init(&error));
  EXPECT_EQ(error, "mod state is too large: " + file.string());
}

// A selections file larger than a few KiB, but within the bound of every
// file the catalog reads, is read: the program can have written it.
TEST_F(CatalogTest, ALargeStateFileWithinTheBoundIsRead) {
  const fs::path file = scratch_ / "state.toml";
  std::string text = "format_version = 1\n";
  // Each comment line is 1,003 bytes, and they are added until the text passes 17 MiB (17,825,792
  // bytes). Comments keep the file valid whatever its length.
  const std::string comment = "# " + std::string(1000, 'x') + "\n";
  while (text.size() <= (u64(17) << 20)) text += comment;
  write_file(file, text);
  std::string error;
  EXPECT_TRUE(init(&error)) << error;
  EXPECT_TRUE(state().initialized);
}

TEST(ModCatalog, FreshRootGetsPackagesFolderAndOnlyTheEnginePackage) {
  ScratchDir a, b;
  install(a.path(), "only.in.a", "1", manifest("only.in.a", "1", feature("f")));
  ASSERT_EQ(snes_mod_runtime_initialize_c(a.path().c_str(), kGame.c_str(), kRomSha.c_str()), 1);
  EXPECT_EQ(state().packages.count("only.in.a"), 1u);
  // The second root does not exist yet, so initialisation has to create it along with its packages
  // folder. It also has to drop what the first root loaded, as the runtime state is shared by the
  // whole process.
  ASSERT_EQ(snes_mod_runtime_initialize_c((b / "deeper").c_str(), kGame.c_str(), kRomSha.c_str()),
            1);
  EXPECT_TRUE(fs::is_directory(b / "deeper" / "packages"));
  ASSERT_EQ(state().packages.size(), 1u);
  EXPECT_EQ(state().packages.begin()->first, kEnginePackageId);
  EXPECT_EQ(state().selections.count("only.in.a"), 0u);
}

TEST(ModFiles, ReadFileLimitAndMessages) {
  ScratchDir s;
  std::vector<u8> bytes;
  std::string error;
  const fs::path big = s / "big.bin";
  write_file(big, "");
  // 268,435,456 bytes is 256 MiB, the largest size accepted; one byte more is refused below.
  // Resizing sets the length without the test having to write the content.
  fs::resize_file(big, 268435456);
  EXPECT_TRUE(read_file(big, bytes, &error)) << error;
  EXPECT_EQ(bytes.size(), 268435456u);
  bytes = {};
  fs::resize_file(big, 268435457);
  EXPECT_FALSE(read_file(big, bytes, &error));
  EXPECT_EQ(error, "archive is too large");
  EXPECT_FALSE(read_file(s / "missing", bytes, &error));
  EXPECT_EQ(error, "cannot open " + (s / "missing").string());
  // A folder gets the same message as an absent file, while an empty file is a success with no
  // bytes.
  EXPECT_FALSE(read_file(s.path(), bytes, &error));
  EXPECT_EQ(error, "cannot open " + s.path());
  write_file(s / "empty", "");
  EXPECT_TRUE(read_file(s / "empty", bytes, &error));
  EXPECT_TRUE(bytes.empty());
}

TEST(ModFiles, RomDigestSkipsACopierHeader) {
  ScratchDir s;
  std::string image(1048576, '\0');
  // The term i * 7 repeats every 256 bytes, so i >> 9 is added to make neighbouring 512-byte
  // blocks differ: byte 0 is 0 and byte 512 is 1. Skipping a block too many or too few then
  // changes the data.
  for (size_t i = 0; i < image.size(); i++) image[i] = char(i * 7 + (i >> 9));
  u8 d[32];
  sha256_compute(image.data(), image.size(), d);
  const std::string plain = hex(d);
  // The digest of no data is what a file of 512 bytes must give: it is taken as all header, with
  // nothing left to hash.
  sha256_compute("", 0, d);
  const std::string empty = hex(d);
  struct Case {
    std::string bytes, digest;
  } cases[] = {
      {image, plain},
      {std::string(512, 'H') + image, plain},
      {std::string(512, 'H'), empty},
  };
  for (const Case &c : cases) {
    write_file(s / "rom.sfc", c.bytes);
    std::string digest, error;
    ASSERT_TRUE(sha256_file(s / "rom.sfc", digest, &error)) << error;
    // The size is printed on failure to tell the cases apart: 1,048,576, 1,049,088 or 512 bytes.
    EXPECT_EQ(digest, c.digest) << c.bytes.size();
  }
}
