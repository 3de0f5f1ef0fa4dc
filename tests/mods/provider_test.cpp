// The launcher table over a catalog: package, version, feature, option,
// choice, diagnostic and resource rows, and the edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/tier2_capture.h"
#include "mods/mod_catalog.h"
#include "mods/mod_provider_types.h"
#include "tests/mods/mods_fixture.h"

using namespace Korvane;
using namespace mods_test;

namespace {

// Drives the launcher's C table of function pointers against real mod trees in scratch folders.
// Rows are read by count and index into structs the caller owns, edits name their target by id,
// and a result is then read back through a new row, the table's error text, state() or the disk.
// The fixture registers a plugin, copies the catalog, initializes the runtime and takes the table,
// in that order; the tests without it install packages from manifest text first. The runtime is
// one object behind state(), so each test initializes it on its own folder.
void shared_plugin() {}

// Gives each test a freshly copied catalog and a runtime loaded from it, so edits and removals in
// one test do not reach the next one's files.
class ProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The plugin must be known before the catalog is used: plug.a and plug.b both claim this id,
    // and the tests expect the conflict between them, not a complaint about a plugin the program
    // lacks. The function's body is empty because only its registration counts here.
    snes_mod_register_activation_plugin("twk.test.plugin", shared_plugin);
    copy_tree(fixtures() / "catalog", scratch_.path());
    capture_stderr([&] {
      // An ASSERT inside the lambda leaves only the lambda, so the null check on the table below
      // still runs. Either fatal failure keeps gtest from entering the test body.
      ASSERT_EQ(
          snes_mod_runtime_initialize_c(scratch_.path().c_str(), kGame.c_str(), kRomSha.c_str()),
          1);
    });
    p_ = snes_mod_runtime_launcher_provider_c();
    ASSERT_NE(p_, nullptr);
  }
  // Lists the ids in the order the table gives them, which is itself under test. Each id is copied
  // into a string because the row is reused storage, gone after the pass.
  std::vector<std::string> package_ids() {
    std::vector<std::string> out;
    for (i32 i = 0; i < p_->package_count(nullptr); i++) {
      VezodoLauncherCModPackage row;
      EXPECT_EQ(p_->package_get(nullptr, i, &row), 1);
      out.push_back(row.id);
    }
    return out;
  }
  // Finds a package by walking the rows, since the table looks packages up by index only. With no
  // match it records a failure without stopping the test and returns the last row read, or a
  // zeroed one when the table is empty.
  VezodoLauncherCModPackage package(const std::string &id) {
    VezodoLauncherCModPackage row = {};
    for (i32 i = 0; i < p_->package_count(nullptr); i++) {
      p_->package_get(nullptr, i, &row);
      if (id == row.id) return row;
    }
    ADD_FAILURE() << id;
    return row;
  }
  // Both ids are compared because a feature id is unique only within its package. A miss is
  // handled as in package(): a recorded failure and the last row read.
  VezodoLauncherCModFeature feature_row(const std::string &pkg, const std::string &id) {
    VezodoLauncherCModFeature row = {};
    for (i32 i = 0; i < p_->feature_count(nullptr); i++) {
      p_->feature_get(nullptr, i, &row);
      if (pkg == row.package_id && id == row.id) return row;
    }
    ADD_FAILURE() << pkg << "/" << id;
    return row;
  }
  // A copy of the fixture tree, so that the removal tests delete folders here and leave the shared
  // fixtures as they are.
  ScratchDir scratch_;
  // Belongs to the runtime; the tests never free it.
  VezodoLauncherCModProvider *p_ = nullptr;
};

}  // namespace

TEST_F(ProviderTest, TableShape) {
  EXPECT_EQ(p_->user_data, nullptr);
  EXPECT_STREQ(p_->archive_extension, ".snesmod");
  EXPECT_STREQ(p_->archive_description, "Korvane mod package (.snesmod)");
  // A null entry marks a call this table does not offer, so a caller has to test these pointers
  // before using them.
  EXPECT_EQ(p_->clear_for_match, nullptr);
  EXPECT_EQ(p_->prepare, nullptr);
  EXPECT_EQ(p_->revision, nullptr);
  EXPECT_EQ(p_->set_quick_mod, nullptr);
  EXPECT_EQ(p_->conceal_flagged, 0);
  EXPECT_EQ(p_->async_prepare, 0);
  // Dropping the runtime's state makes the C getter answer null, while the C++ getter still
  // returns the same table. The C getter therefore depends on a loaded catalog and the table's
  // address does not.
  state() = Runtime{};
  EXPECT_EQ(snes_mod_runtime_launcher_provider_c(), nullptr);
  EXPECT_EQ(mod_runtime_launcher_provider(), p_);
}

TEST_F(ProviderTest, PackageRows) {
  // The engine package stays out while capture is neither exposed nor on;
  // a.b would come before a_b and ab (byte order).
  EXPECT_EQ(package_ids(),
            (std::vector<std::string>{"hud.tweaks", "missing.plugin", "music.pack", "needs.rom",
                                      "other.game", "plug.a", "plug.b"}));
  VezodoLauncherCModPackage hud = package("hud.tweaks");
  EXPECT_STREQ(hud.version, "1.10.0");
  EXPECT_STREQ(hud.name, "HUD tweaks");
  EXPECT_STREQ(hud.author, "Fixture");
  EXPECT_EQ(hud.enabled, 1);
  // The package's count adds up its features' options: one from clock and two from colors make 3.
  EXPECT_EQ(hud.option_count, 3);
  EXPECT_EQ(hud.removable, 1);
  EXPECT_EQ(hud.needs_attention, 0);
  EXPECT_STREQ(hud.status, "Enabled");
  // The required soundtrack folder has not been chosen yet, so the status asks for attention
  // instead of saying that the package is enabled.
  EXPECT_STREQ(package("music.pack").status, "Needs attention");
  EXPECT_EQ(package("plug.a").needs_attention, 1);
  // The package status follows its features: with clock switched off the same package counts as
  // merely installed.
  ASSERT_EQ(p_->feature_enable(nullptr, "hud.tweaks", "clock", 0), 1);
  EXPECT_STREQ(package("hud.tweaks").status, "Installed");

  VezodoLauncherCModPackage row;
  // The pattern makes a write visible: if a refused call touched the start of the row, the first
  // byte of the id would no longer be 0x5A. Both ends are tried, an index past the last row and a
  // negative one.
  memset(&row, 0x5A, sizeof row);
  EXPECT_EQ(p_->package_get(nullptr, 99, &row), 0);
  EXPECT_EQ(p_->package_get(nullptr, -1, &row), 0);
  EXPECT_EQ(row.id[0], 0x5A);  // untouched
  VezodoLauncherCModOption opt;
  VezodoLauncherCModChoice choice;
  // Options belong to features, so the package-level calls are present in the table but refuse
  // every request made here, and the edit leaves a text telling the caller where to go.
  EXPECT_EQ(p_->option_get(nullptr, "hud.tweaks", 0, &opt), 0);
  EXPECT_EQ(p_->choice_get(nullptr, "hud.tweaks", "x", 0, &choice), 0);
  EXPECT_EQ(p_->set_option(nullptr, "hud.tweaks", "x", "1"), 0);
  EXPECT_STREQ(p_->error(nullptr), "Package-level options are not used; edit the feature.");

  tier2_capture_configure(true, -1, -1);
  // With capture on, the engine's package joins the list in its sorted place: 'h' < 'k' < 'm' puts
  // it between hud.tweaks and missing.plugin, at index 1.
  EXPECT_EQ(package_ids().at(1), "korvane.diagnostics.coverage");
  // Capture has its own setting, so it is switched off again by hand; the package list expected
  // above holds only while it is off.
  tier2_capture_configure(false, -1, -1);
}

TEST_F(ProviderTest, VersionRows) {
  EXPECT_EQ(p_->version_count(nullptr, "hud.tweaks"), 2);
  // An unknown package and a null id both count zero versions, so a caller can loop over the
  // result without a separate check.
  EXPECT_EQ(p_->version_count(nullptr, "nope"), 0);
  EXPECT_EQ(p_->version_count(nullptr, nullptr), 0);
  VezodoLauncherCModVersion v0, v1;
  ASSERT_EQ(p_->version_get(nullptr, "hud.tweaks", 0, &v0), 1);
  ASSERT_EQ(p_->version_get(nullptr, "hud.tweaks", 1, &v1), 1);
  // The refused call is handed v1 on purpose: the checks of v1 further down also show that a
  // failure left the row as it was.
  EXPECT_EQ(p_->version_get(nullptr, "hud.tweaks", 2, &v1), 0);
  // Versions are ordered as text. "1.0.0" and "1.10.0" first differ at the third character, where
  // '0' is less than '1', so 1.0.0 has index 0.
  EXPECT_STREQ(v0.version, "1.0.0");
  EXPECT_EQ(v0.selected, 0);
  EXPECT_EQ(v0.removable, 1);
  EXPECT_STREQ(v1.version, "1.10.0");
  EXPECT_EQ(v1.selected, 1);
  EXPECT_EQ(v1.removable, 0);  // its clock feature is on
  // A refused selection leaves its reason in error(), and the next successful edit empties that
  // text again. The package row then reports the newly selected version.
  EXPECT_EQ(p_->select(nullptr, "hud.tweaks", "9.9"), 0);
  EXPECT_STREQ(p_->error(nullptr), "Unknown package version.");
  ASSERT_EQ(p_->select(nullptr, "hud.tweaks", "1.0.0"), 1);
  EXPECT_STREQ(p_->error(nullptr), "");
  EXPECT_STREQ(package("hud.tweaks").version, "1.0.0");
}

TEST_F(ProviderTest, FeatureRowsAndStatuses) {
  // Every feature of every version in use, the engine's included.
  EXPECT_EQ(p_->feature_count(nullptr), 9);
  VezodoLauncherCModFeature clock = feature_row("hud.tweaks", "clock");
  EXPECT_STREQ(clock.package_version, "1.10.0");
  EXPECT_STREQ(clock.package_name, "HUD tweaks");
  EXPECT_STREQ(clock.name, "Clock");
  EXPECT_STREQ(clock.description, "Shows the time.");
  EXPECT_STREQ(clock.group, "Display");
  EXPECT_STREQ(clock.author, "Fixture");
  EXPECT_EQ(clock.enabled, 1);
  EXPECT_EQ(clock.option_count, 1);
  EXPECT_STREQ(clock.status, "Enabled");
  EXPECT_STREQ(feature_row("hud.tweaks", "colors").status, "Disabled");
  EXPECT_STREQ(feature_row("music.pack", "msu").status, "Needs attention");
  VezodoLauncherCModFeature capture = feature_row("korvane.diagnostics.coverage", "capture");
  EXPECT_EQ(capture.concealable, 1);
  EXPECT_STREQ(capture.group, "Developer");
  // The source shown in brackets is asked for and not written out, because it depends on what last
  // decided the capture setting. Once the feature has been switched on and off again the text is
  // fixed: "mod", then "default".
  EXPECT_EQ(std::string(capture.status),
            std::string("Disabled (") + tier2_capture_setting_source() + ")");
  ASSERT_EQ(p_->feature_enable(nullptr, "korvane.diagnostics.coverage", "capture", 1), 1);
  // A row is a snapshot taken at the call, so it has to be fetched again after an edit. The new
  // status shows that enabling the feature started capture at once, without a commit.
  capture = feature_row("korvane.diagnostics.coverage", "capture");
  EXPECT_STREQ(capture.status, "Capturing (mod)");
  ASSERT_EQ(p_->feature_enable(nullptr, "korvane.diagnostics.coverage", "capture", 0), 1);
  EXPECT_STREQ(feature_row("korvane.diagnostics.coverage", "capture").status, "Disabled (default)");
}

TEST_F(ProviderTest, OptionsChoicesAndSettingThem) {
  VezodoLauncherCModOption o;
  ASSERT_EQ(p_->feature_option_get(nullptr, "hud.tweaks", "colors", 1, &o), 1);
  EXPECT_STREQ(o.id, "level");
  EXPECT_STREQ(o.value, "4");
  EXPECT_STREQ(o.default_value, "4");
  EXPECT_EQ(o.type, VEZODO_MOD_OPTION_INTEGER);
  EXPECT_EQ(o.min, 0);
  EXPECT_EQ(o.max, 10);
  EXPECT_EQ(o.step, 2);
  EXPECT_EQ(p_->feature_option_get(nullptr, "hud.tweaks", "colors", 2, &o), 0);
  EXPECT_EQ(p_->feature_option_get(nullptr, "hud.tweaks", "nope", 0, &o), 0);
  // 7 lies between 0 and 10 but is refused for the step: from 0 in steps of 2 the values are 0, 2,
  // 4, 6, 8 and 10. The error text is worded as a range error all the same. 6 is on a step and is
  // accepted.
  EXPECT_EQ(p_->feature_set_option(nullptr, "hud.tweaks", "colors", "level", "7"), 0);
  EXPECT_STREQ(p_->error(nullptr), "Level is outside its allowed range");
  ASSERT_EQ(p_->feature_set_option(nullptr, "hud.tweaks", "colors", "level", "6"), 1);
  ASSERT_EQ(p_->feature_option_get(nullptr, "hud.tweaks", "colors", 1, &o), 1);
  EXPECT_STREQ(o.value, "6");
  char value[8];
  // The exported query must agree with the launcher's row right after the edit. "6" and its
  // terminator need two of the eight bytes.
  ASSERT_EQ(snes_mod_runtime_feature_option_value_c("hud.tweaks", "colors", "level", value, 8), 1);
  EXPECT_STREQ(value, "6");

  ASSERT_EQ(p_->feature_option_get(nullptr, "hud.tweaks", "colors", 0, &o), 1);
  EXPECT_EQ(o.type, VEZODO_MOD_OPTION_CHOICE);
  EXPECT_EQ(o.choice_count, 2);
  VezodoLauncherCModChoice c;
  ASSERT_EQ(p_->feature_choice_get(nullptr, "hud.tweaks", "colors", "theme", 1, &c), 1);
  EXPECT_STREQ(c.value, "light");
  EXPECT_STREQ(c.label, "Light");
  EXPECT_EQ(p_->feature_choice_get(nullptr, "hud.tweaks", "colors", "theme", 2, &c), 0);
  // theme belongs to colors, so asking for it through clock finds nothing, even with a valid
  // choice index.
  EXPECT_EQ(p_->feature_choice_get(nullptr, "hud.tweaks", "clock", "theme", 0, &c), 0);
  // A choice is set by its value, compared with regard to case: "light" is the value, while
  // "Light" is only the label shown to the player.
  EXPECT_EQ(p_->feature_set_option(nullptr, "hud.tweaks", "colors", "theme", "Light"), 0);
  EXPECT_STREQ(p_->error(nullptr), "Theme has an unknown choice");
}

TEST_F(ProviderTest, DiagnosticsAndRivals) {
  EXPECT_EQ(p_->diagnostic_count(nullptr, "plug.a", "a"), 1);
  VezodoLauncherCModDiagnostic d;
  // A conflict is reported from the side of the feature asked about, so the ids in the row are
  // those of the other party, plug.b and its feature b.
  ASSERT_EQ(p_->diagnostic_get(nullptr, "plug.a", "a", 0, &d), 1);
  EXPECT_EQ(d.severity, 2);
  EXPECT_STREQ(d.key, "plugin:twk.test.plugin");
  EXPECT_STREQ(d.message, "Two enabled features claim the same trusted plugin.");
  EXPECT_STREQ(d.package_id, "plug.b");
  EXPECT_STREQ(d.feature_id, "b");
  EXPECT_EQ(p_->diagnostic_get(nullptr, "plug.a", "a", 1, &d), 0);
  // The diagnostic belongs to the feature, so an empty feature id does not gather it up for the
  // whole package.
  EXPECT_EQ(p_->diagnostic_count(nullptr, "plug.a", ""), 0);
  // Switching a on switches its rival b off; switching b on again turns a off.
  ASSERT_EQ(p_->feature_enable(nullptr, "plug.a", "a", 1), 1);
  EXPECT_EQ(feature_row("plug.b", "b").enabled, 0);
  EXPECT_EQ(p_->diagnostic_count(nullptr, "plug.a", "a"), 0);
  // Enabling at package level switches on the package's feature and settles the conflict the same
  // way as enabling the feature itself: the rival loses its claim.
  ASSERT_EQ(p_->enable(nullptr, "plug.b", 1), 1);
  EXPECT_EQ(feature_row("plug.a", "a").enabled, 0);
  EXPECT_EQ(feature_row("plug.b", "b").enabled, 1);
  ASSERT_EQ(p_->enable(nullptr, "hud.tweaks", 0), 1);
  // Switching the package off is recorded in the feature's selection as an explicit choice, which
  // keeps it distinct from a feature that is off merely by default.
  EXPECT_TRUE(state().selections.at("hud.tweaks").features.at("clock").is_explicit);
  EXPECT_EQ(p_->enable(nullptr, "nope", 1), 0);
  EXPECT_EQ(p_->feature_enable(nullptr, "hud.tweaks", "nope", 1), 0);
}

TEST_F(ProviderTest, ResourcesAndSharedKeys) {
  EXPECT_EQ(p_->feature_resource_count(nullptr, "music.pack", "msu"), 1);
  VezodoLauncherCModResource r;
  ASSERT_EQ(p_->feature_resource_get(nullptr, "music.pack", "msu", 0, &r), 1);
  EXPECT_STREQ(r.id, "pack");
  EXPECT_STREQ(r.label, "Soundtrack folder");
  EXPECT_STREQ(r.path, "");
  EXPECT_STREQ(r.status, "Required: select a folder");
  EXPECT_STREQ(r.format, "folder");
  EXPECT_EQ(r.required, 1);
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(p_->feature_resource_get(nullptr, "music.pack", "msu", 1, &r), 0);
  // The folder is made before its path is chosen because the row's status looks at the disk. The
  // setter itself accepts a path that leads nowhere, as the tests with made-up paths show.
  fs::create_directories(scratch_ / "pack");
  const std::string folder = (scratch_ / "pack").string();
  ASSERT_EQ(p_->feature_resource_set_path(nullptr, "music.pack", "msu", "pack", folder.c_str()), 1);
  ASSERT_EQ(p_->feature_resource_get(nullptr, "music.pack", "msu", 0, &r), 1);
  EXPECT_EQ(std::string(r.path), folder);
  EXPECT_STREQ(r.status, "Selected");
  EXPECT_EQ(r.ok, 1);
  // Choosing an existing folder also clears the feature's diagnostic, since the missing required
  // resource was its only problem.
  EXPECT_EQ(p_->diagnostic_count(nullptr, "music.pack", "msu"), 0);
  EXPECT_EQ(p_->feature_resource_set_path(nullptr, "music.pack", "msu", "nope", "x"), 0);
}

TEST(ModProviderShared, AKeyChosenOnceServesEveryPackage) {
  ScratchDir s;
  // Both packages declare the same shared_key, which is what links their otherwise separate
  // resources to one path.
  const std::string res =
      "[[resource]]\nfeature = \"f\"\nid = \"rom\"\nlabel = \"ROM\"\n"
      "shared_key = \"donor\"\n";
  install(s.path(), "one", "1", manifest("one", "1", feature("f") + res));
  install(s.path(), "two", "1", manifest("two", "1", feature("f") + res));
  ASSERT_TRUE(mod_runtime_initialize(s.path(), kGame, kRomSha, nullptr));
  // A path stored only in the second package's selection is found, cached
  // under the key, and answers for the first.
  state().selections["two"].features["f"].resources["rom"] = "/roms/donor.sfc";
  char path[32];
  ASSERT_EQ(snes_mod_runtime_resource_path_c("one", "f", "rom", path, sizeof path), 1);
  EXPECT_STREQ(path, "/roms/donor.sfc");
  EXPECT_EQ(state().shared_resources.at("donor"), "/roms/donor.sfc");
  VezodoLauncherCModProvider *p = snes_mod_runtime_launcher_provider_c();
  // Choosing through package one replaces the path held under the key. Package two then reports
  // the new path, although its own selection was given the older one above.
  ASSERT_EQ(p->feature_resource_set_path(nullptr, "one", "f", "rom", "/roms/other.sfc"), 1);
  VezodoLauncherCModResource r;
  ASSERT_EQ(p->feature_resource_get(nullptr, "two", "f", 0, &r), 1);
  EXPECT_STREQ(r.path, "/roms/other.sfc");
  // Capacity: the path and its terminator must fit.
  EXPECT_EQ(snes_mod_runtime_resource_path_c("one", "f", "rom", path, 15), 0);
  EXPECT_STREQ(path, "");
  // "/roms/other.sfc" has 15 characters, so 16 bytes is the smallest buffer that works; with 15
  // the call fails and leaves an empty string.
  EXPECT_EQ(snes_mod_runtime_resource_path_c("one", "f", "rom", path, 16), 1);
}

TEST_F(ProviderTest, RemovingVersions) {
  // Version 1.10.0 is in use and its clock feature is on, so it has to stay; the idle 1.0.0 can be
  // removed further down.
  EXPECT_EQ(p_->remove(nullptr, "hud.tweaks", "1.10.0"), 0);
  EXPECT_STREQ(p_->error(nullptr), "Disable this package's features before removing it.");
  // The id and the version become folder names below packages/. "..", "../x" and "a/b" would point
  // at some other folder, so they are refused before anything is deleted.
  EXPECT_EQ(p_->remove(nullptr, "hud.tweaks", ".."), 0);
  EXPECT_STREQ(p_->error(nullptr), "Cannot remove package version.");
  EXPECT_EQ(p_->remove(nullptr, "../x", "1"), 0);
  EXPECT_EQ(p_->remove(nullptr, "hud.tweaks", "a/b"), 0);
  EXPECT_EQ(p_->remove(nullptr, "hud.tweaks", "7.7"), 0);
  EXPECT_EQ(p_->remove(nullptr, "korvane.diagnostics.coverage", "1.0.0"), 0);
  ASSERT_EQ(p_->remove(nullptr, "hud.tweaks", "1.0.0"), 1);
  EXPECT_FALSE(fs::exists(scratch_ / "packages/hud.tweaks/1.0.0"));
  // The catalog in memory follows the deletion without being initialized again: two versions
  // become one.
  EXPECT_EQ(p_->version_count(nullptr, "hud.tweaks"), 1);
  // A folder the catalog does not know is removed too.
  fs::create_directories(scratch_ / "packages/unknown.pkg/3");
  ASSERT_EQ(p_->remove(nullptr, "unknown.pkg", "3"), 1);
  EXPECT_FALSE(fs::exists(scratch_ / "packages/unknown.pkg/3"));
}

// This table lists no load failures: a package the scan refuses makes the
// whole catalog unavailable.
TEST_F(ProviderTest, NoLoadFailureSlots) {
  EXPECT_EQ(p_->load_failure_count, nullptr);
  EXPECT_EQ(p_->load_failure_get, nullptr);
}

// No text is cut to its row's field: cut, it would name another package,
// version, feature, option, choice or file (removing the package listed
// under a cut id would delete the folder of the package whose id it is). A
// row whose id, version, choice value or option value in force does not fit
// is not given; a version, path or default value that is only shown is left
// out.
TEST(ModProviderRows, TextsTooLongForTheirFieldsAreNeverCut) {
  ScratchDir s;
  // Each pair lies on both sides of a field's limit, where the terminator takes one byte: 95
  // characters fit an id and 96 do not, 31 fit a version, 127 fit a choice value. v33 begins with
  // v31 and is longer, so it sorts after it.
  const std::string id95(95, 'p'), id96(96, 'p'), v31(31, '9'), v33 = v31 + ".1";
  const std::string f95(95, 'f'), f96(96, 'f'), r95(95, 'r'), r96(96, 'r');
  const std::string choice127(127, 'c'), choice130(130, 'c');
  auto option = [&](const std::string &id, const std::string &rest) {
    return "[[option]]\nfeature = \"" + f95 + "\"\nid = \"" + id + "\"\nlabel = \"" + id + "\"\n" +
           rest + "\n";
  };
  auto resource = [&](const std::string &id) {
    return "[[resource]]\nfeature = \"" + f95 + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           "\"\n\n";
  };
  // The order here fixes the indexes used below: option 0 has the fitting id, 1 the overlong id, 2
  // is pick and 3 is wide. The two choice options differ only in their default, which fits in pick
  // and is too long in wide.
  const std::string parts =
      feature(f95) + feature(f96) +
      option(std::string(95, 'o'), "type = \"boolean\"\ndefault = false\n") +
      option(std::string(96, 'o'), "type = \"boolean\"\ndefault = false\n") +
      option("pick", "type = \"choice\"\ndefault = \"" + choice127 + "\"\n\n[[option.choice]]\n" +
                         "value = \"" + choice127 + "\"\nlabel = \"Fits\"\n\n[[option.choice]]\n" +
                         "value = \"" + choice130 + "\"\nlabel = \"Too long\"\n") +
      option("wide", "type = \"choice\"\ndefault = \"" + choice130 + "\"\n\n[[option.choice]]\n" +
                         "value = \"" + choice127 + "\"\nlabel = \"Fits\"\n\n[[option.choice]]\n" +
                         "value = \"" + choice130 + "\"\nlabel = \"Too long\"\n") +
      resource(r95) + resource(r96);
  install(s.path(), id95, "1", manifest(id95, "1", feature("f")));
  install(s.path(), id96, "1", manifest(id96, "1", feature("f")));
  install(s.path(), "ver", v31, manifest("ver", v31, feature("f")));
  install(s.path(), "ver", v33, manifest("ver", v33, feature("f")));  // in use: the greater text
  install(s.path(), "parts", "1", manifest("parts", "1", parts));
  ASSERT_TRUE(mod_runtime_initialize(s.path(), kGame, kRomSha, nullptr));
  VezodoLauncherCModProvider *p = snes_mod_runtime_launcher_provider_c();
  ASSERT_NE(p, nullptr);

  std::vector<std::string> packages;
  for (i32 i = 0; i < p->package_count(nullptr); i++) {
    VezodoLauncherCModPackage row;
    memset(&row, 0x5A, sizeof row);
    // A refused row does not end the list; the loop goes on to the next index. The package with
    // the 96-character id and ver, whose version in use is too long, drop out this way.
    if (p->package_get(nullptr, i, &row))
      packages.push_back(row.id);
    else
      EXPECT_EQ(row.id[0], 0x5A);  // untouched
  }
  EXPECT_EQ(packages, (std::vector<std::string>{"parts", id95}));

  EXPECT_EQ(p->version_count(nullptr, "ver"), 2);
  VezodoLauncherCModVersion v;
  ASSERT_EQ(p->version_get(nullptr, "ver", 0, &v), 1);
  EXPECT_EQ(std::string(v.version), v31);
  // The version still counts although its row is refused, so the indexes of the other rows do not
  // shift.
  EXPECT_EQ(p->version_get(nullptr, "ver", 1, &v), 0);

  // Rows as "package/feature@version".
  std::vector<std::string> features;
  for (i32 i = 0; i < p->feature_count(nullptr); i++) {
    VezodoLauncherCModFeature row;
    if (p->feature_get(nullptr, i, &row) &&
        std::string(row.package_id) != "korvane.diagnostics.coverage")
      features.push_back(std::string(row.package_id) + "/" + row.id + "@" + row.package_version);
  }
  // The same overlong version is treated differently here: a feature row only shows it, so the row
  // is given with an empty version. An overlong package or feature id still withholds the row.
  EXPECT_EQ(features, (std::vector<std::string>{"parts/" + f95 + "@1", id95 + "/f@1", "ver/f@"}));

  VezodoLauncherCModOption o;
  ASSERT_EQ(p->feature_option_get(nullptr, "parts", f95.c_str(), 0, &o), 1);
  EXPECT_EQ(std::string(o.id), std::string(95, 'o'));
  EXPECT_EQ(p->feature_option_get(nullptr, "parts", f95.c_str(), 1, &o), 0);
  ASSERT_EQ(p->feature_option_get(nullptr, "parts", f95.c_str(), 2, &o), 1);
  EXPECT_STREQ(o.id, "pick");
  VezodoLauncherCModChoice c;
  ASSERT_EQ(p->feature_choice_get(nullptr, "parts", f95.c_str(), "pick", 0, &c), 1);
  EXPECT_EQ(std::string(c.value), choice127);
  EXPECT_EQ(p->feature_choice_get(nullptr, "parts", f95.c_str(), "pick", 1, &c), 0);
  // Nor is an option whose value in force does not fit: cut, it would show
  // another choice as the one chosen. A default that does not fit is left out.
  ASSERT_EQ(p->feature_set_option(nullptr, "parts", f95.c_str(), "pick", choice130.c_str()), 1);
  // The edit is accepted because the long text is a declared choice; only the row has a limit. So
  // pick, readable at index 2 a moment ago, is now withheld.
  EXPECT_EQ(p->feature_option_get(nullptr, "parts", f95.c_str(), 2, &o), 0);
  EXPECT_EQ(p->feature_option_get(nullptr, "parts", f95.c_str(), 3, &o), 0);  // its default
  ASSERT_EQ(p->feature_set_option(nullptr, "parts", f95.c_str(), "wide", choice127.c_str()), 1);
  ASSERT_EQ(p->feature_option_get(nullptr, "parts", f95.c_str(), 3, &o), 1);
  EXPECT_STREQ(o.id, "wide");
  EXPECT_EQ(std::string(o.value), choice127);
  EXPECT_STREQ(o.default_value, "");

  VezodoLauncherCModResource r;
  ASSERT_EQ(p->feature_resource_get(nullptr, "parts", f95.c_str(), 0, &r), 1);
  EXPECT_EQ(std::string(r.id), r95);
  EXPECT_EQ(p->feature_resource_get(nullptr, "parts", f95.c_str(), 1, &r), 0);
  // The path field holds 1024 bytes: 1023 characters and a terminator fit, 1024 characters do not.
  // In the second round the row is still given, with its id and an empty path.
  for (const size_t length : {1023, 1024}) {
    SCOPED_TRACE(length);
    const std::string path = "/" + std::string(length - 1, 'x');
    ASSERT_EQ(
        p->feature_resource_set_path(nullptr, "parts", f95.c_str(), r95.c_str(), path.c_str()), 1);
    // Cleared so that text from the round before cannot pass for this round's path or id.
    memset(&r, 0, sizeof r);
    ASSERT_EQ(p->feature_resource_get(nullptr, "parts", f95.c_str(), 0, &r), 1);
    EXPECT_EQ(std::string(r.path), length < 1024 ? path : "");
    EXPECT_EQ(std::string(r.id), r95);
  }
}

// The other party of a conflict is only shown, but cut it would name another
// package's feature: it is left out whole when it does not fit, never cut.
TEST(ModProviderRows, DiagnosticsNeverShowACutName) {
  snes_mod_register_activation_plugin("twk.test.plugin", shared_plugin);
  const std::string id95(95, 'p'), id96(96, 'p'), f96(96, 'f');
  // The party fields hold what the row should show. Both are empty as soon as one of the two ids
  // is too long, even though the other would fit.
  struct Case {
    std::string package, feature, party_package, party_feature;
  } cases[] = {
      {id95, "b", id95, "b"},
      {id96, "b", "", ""},
      {"other", f96, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.package + "/" + c.feature);
    // Builds a feature that is on from the start and claims the plugin, so that installing two
    // such packages is enough for a conflict.
    auto claim = [](const std::string &f) {
      return feature(f, true) + "[[plugin]]\nfeature = \"" + f + "\"\nid = \"twk.test.plugin\"\n";
    };
    // A new folder for each case keeps the rival of the previous one out, so exactly one
    // diagnostic is expected.
    ScratchDir s;
    install(s.path(), "mine", "1", manifest("mine", "1", claim("a")));
    install(s.path(), c.package, "1", manifest(c.package, "1", claim(c.feature)));
    ASSERT_TRUE(mod_runtime_initialize(s.path(), kGame, kRomSha, nullptr));
    VezodoLauncherCModProvider *p = snes_mod_runtime_launcher_provider_c();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->diagnostic_count(nullptr, "mine", "a"), 1);
    VezodoLauncherCModDiagnostic d;
    ASSERT_EQ(p->diagnostic_get(nullptr, "mine", "a", 0, &d), 1);
    // The conflict itself is still reported with its key when the other party's names are left
    // out.
    EXPECT_STREQ(d.key, "plugin:twk.test.plugin");
    EXPECT_EQ(std::string(d.package_id), c.party_package);
    EXPECT_EQ(std::string(d.feature_id), c.party_feature);
  }
}
