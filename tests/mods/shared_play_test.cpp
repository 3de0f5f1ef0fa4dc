// Shared play: the mod set text, the check and adoption codes, plan rows,
// exempted and unapproved cosmetics with the allowlist, the end of a session
// and the missing-files query.
#include <gtest/gtest.h>

#include <cstring>

#include "mods/mod_archive.h"
#include "mods/mod_provider_types.h"
#include "tests/mods/mods_fixture.h"

using namespace Korvane;
using namespace mods_test;

namespace {

// The body is empty: the skin manifests need a function registered under "twk.skin", and these
// tests look at selections and texts, not at what a plugin does.
void skin_plugin() {}

// The call returns the full length of the text even when the buffer cuts it short, so the length
// check also shows that 4096 bytes were enough.
std::string set_text() {
  char buf[4096];
  i32 n = snes_mod_runtime_effective_set_c(buf, sizeof buf);
  EXPECT_EQ(n, i32(strlen(buf)));
  return buf;
}

// Code and message come back as one pair so that a single comparison covers both. The message is
// read as a C string whatever the code, so the call must terminate it even for code 0, where the
// tests expect it empty.
std::pair<u32, std::string> check(const char *host) {
  char msg[128];
  u32 r = snes_mod_runtime_check_set_c(host, msg, sizeof msg);
  return {r, msg};
}

std::pair<i32, std::string> adopt(const char *host) {
  char msg[128];
  i32 r = snes_mod_runtime_adopt_set_c(host, msg, sizeof msg);
  return {r, msg};
}

// The returned length is dropped here, so a list that did not fit in 1023 characters would show up
// as a cut text in the caller's comparison.
std::string text_of(i32 (*fn)(char *, u32)) {
  char buf[1024];
  fn(buf, sizeof buf);
  return buf;
}

class SharedPlayTest : public ::testing::Test {
 protected:
  // The skins claim presentation_only, and a claim is refused unless the plugin is registered as a
  // presentation one. Without the registration both skins would count as simulation and the
  // allowlist could not leave look.pkg out of the set.
  void SetUp() override {
    ASSERT_EQ(snes_mod_register_presentation_plugin("twk.skin", skin_plugin), 1);
    // Option b is declared before a, so the id order seen in the set texts cannot come from the
    // manifest.
    const std::string speed =
        feature("speed", true) +
        "[[option]]\nfeature = \"speed\"\nid = \"b\"\nlabel = \"B\"\ntype = \"choice\"\n"
        "default = \"1\"\n[[option.choice]]\nvalue = \"1\"\nlabel = \"One\"\n"
        "[[option.choice]]\nvalue = \"2\"\nlabel = \"Two\"\n"
        "[[option]]\nfeature = \"speed\"\nid = \"a\"\nlabel = \"A\"\ntype = \"integer\"\nmin = 0\n"
        "max = 10\ndefault = 0\n";
    // Version 1.0 alone has the feature "extra". With both versions installed the tests start on
    // 2.0, so adopting a set that names 1.0 has to change the selected version as well as the
    // features.
    install(root_.path(), "sim.pkg", "1.0", manifest("sim.pkg", "1.0", speed + feature("extra")));
    install(root_.path(), "sim.pkg", "2.0", manifest("sim.pkg", "2.0", speed));
    const std::string skin = feature("skin", true, "presentation_only = true\n") +
                             "[[plugin]]\nfeature = \"skin\"\nid = \"twk.skin\"\n";
    install(root_.path(), "look.pkg", "1.0", manifest("look.pkg", "1.0", skin));
    install(root_.path(), "other.look", "1.0", manifest("other.look", "1.0", skin));
    ASSERT_TRUE(mod_runtime_initialize(root_.path(), kGame, kRomSha, nullptr));
    p_ = snes_mod_runtime_launcher_provider_c();
    capture_stderr([] { snes_mod_runtime_set_cosmetic_allow_c("look.pkg@1.0"); });
  }
  ScratchDir root_;
  VezodoLauncherCModProvider *p_ = nullptr;
};

}  // namespace

TEST_F(SharedPlayTest, SetTextsAndCosmetics) {
  // Options in id order (a before b), stored value or default; the
  // allowlisted cosmetic is left out, the other is treated as simulation.
  p_->feature_set_option(nullptr, "sim.pkg", "speed", "b", "2");
  std::string err;
  std::string set;
  err = capture_stderr([&] { set = set_text(); });
  EXPECT_EQ(set, "other.look@1.0/skin\nsim.pkg@2.0/speed a=0 b=2\n");
  EXPECT_EQ(text_of(snes_mod_runtime_unapproved_cosmetics_c), "other.look@1.0/skin\n");
  std::string digest;
  // An exempted line ends in the digest of the installed package, so the expected text is built
  // from the same digest function instead of a fixed string.
  ASSERT_TRUE(package_digest(state(), "look.pkg", "1.0", digest));
  EXPECT_EQ(text_of(snes_mod_runtime_exempted_packages_c), "look.pkg@1.0#" + digest + "\n");
  SnesModPlanRow rows[4];
  // Three packages are on, but look.pkg is exempted and gets no row.
  ASSERT_EQ(snes_mod_runtime_plan_rows_c(rows, 4), 2);
  EXPECT_STREQ(rows[0].package_id, "other.look");
  EXPECT_STREQ(rows[1].package_id, "sim.pkg");
  EXPECT_STREQ(rows[1].version, "2.0");
  EXPECT_STREQ(rows[1].name, "sim.pkg package");
  EXPECT_STREQ(rows[1].features, "speed");
  // With room for one row the answer is 1, not the two that exist. The set text call further down
  // behaves differently and reports the full length of a text it had to cut.
  EXPECT_EQ(snes_mod_runtime_plan_rows_c(rows, 1), 1);

  // Allowlist entries with digests: upper case matches; a wrong digest is
  // passed over and a later entry without one still allows.
  std::string other;
  ASSERT_TRUE(package_digest(state(), "other.look", "1.0", other));
  // The cast keeps toupper defined: a plain char may be negative, which is outside the range the
  // function accepts.
  for (char &c : other) c = char(toupper((unsigned char)c));
  capture_stderr([&] {
    snes_mod_runtime_set_cosmetic_allow_c((" other.look@1.0 # " + other + " ;").c_str());
  });
  // Setting the allowlist replaces the former one. look.pkg is no longer allowed and enters the
  // set, while other.look leaves it, so blanks around the parts and an empty last entry do no
  // harm.
  EXPECT_EQ(set_text(), "look.pkg@1.0/skin\nsim.pkg@2.0/speed a=0 b=2\n");
  capture_stderr([&] {
    snes_mod_runtime_set_cosmetic_allow_c(
        ("look.pkg@1.0#" + std::string(64, '0') + ";look.pkg@1.0").c_str());
  });
  EXPECT_EQ(set_text(), "other.look@1.0/skin\nsim.pkg@2.0/speed a=0 b=2\n");

  // Everything off: the empty set.
  p_->enable(nullptr, "sim.pkg", 0);
  p_->enable(nullptr, "other.look", 0);
  // look.pkg is still on, yet an allowlisted cosmetic does not count, so the set is empty.
  EXPECT_EQ(set_text(), "(none)\n");
  // Four bytes hold three characters and the terminator. The return value stays 7, the length of
  // "(none)" with its line break, which tells a caller that the text was cut.
  char small[4];
  EXPECT_EQ(snes_mod_runtime_effective_set_c(small, sizeof small), 7);
  EXPECT_STREQ(small, "(no");
}

// The codes seen here are 0 for equal sets, 1 for a package that is not installed, 2 for a version
// that is not installed and 3 for any other difference. The message names the first obstacle
// found.
TEST_F(SharedPlayTest, CheckCodes) {
  p_->enable(nullptr, "other.look", 0);
  const std::string local = set_text();
  ASSERT_EQ(local, "sim.pkg@2.0/speed a=0 b=1\n");
  EXPECT_EQ(check(local.c_str()), std::make_pair(0u, std::string()));
  EXPECT_EQ(check(nullptr), std::make_pair(3u, std::string("no set supplied")));
  EXPECT_EQ(check("(none)\n"),
            std::make_pair(3u, std::string("your selection differs; match the host's")));
  EXPECT_EQ(check("missing@1/f\n"), std::make_pair(1u, std::string("missing mod: missing")));
  EXPECT_EQ(check("sim.pkg@9.9/speed\n"),
            std::make_pair(2u, std::string("sim.pkg needs version 9.9")));
  // Version 1.0 is installed though 2.0 is selected, so the check gets past the version and stops
  // at the feature. The next two cases get further, to an unknown option and then to a value
  // outside b's choices 1 and 2.
  EXPECT_EQ(check("sim.pkg@1.0/nope\n"),
            std::make_pair(3u, std::string("sim.pkg has no feature nope")));
  EXPECT_EQ(check("sim.pkg@1.0/speed zz=1\n"),
            std::make_pair(3u, std::string("sim.pkg has no option zz")));
  EXPECT_EQ(check("garbage\nsim.pkg@1.0/speed b=3 loose\n"),
            std::make_pair(3u, std::string("b=3 not available here")));
  p_->enable(nullptr, "sim.pkg", 0);
  // The same host text gave code 3 above. Now the local set is empty as well, since the
  // allowlisted skin is not part of it.
  EXPECT_EQ(check("(none)\n"), std::make_pair(0u, std::string()));
}

TEST_F(SharedPlayTest, AdoptThenEndRestoresMemoryAndFile) {
  p_->enable(nullptr, "other.look", 0);  // both skins claim one plugin
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << snes_mod_runtime_last_error_c();
  // The commit has just written the player's choices to the file. This copy is what the file must
  // still equal during the session and after it.
  const std::string own = read_file_text(root_ / "state.toml");
  ASSERT_EQ(snes_mod_runtime_begin_temporary_c(), 1);
  // A version that is not installed changes nothing, through the adoption too.
  EXPECT_EQ(adopt("sim.pkg@9.9/speed\n"),
            std::make_pair(2, std::string("sim.pkg needs version 9.9")));
  EXPECT_EQ(state().selections.at("sim.pkg").version, "2.0");
  // The host plays 1.0 with speed b=2 and its extra feature, and no skins.
  ASSERT_EQ(adopt("sim.pkg@1.0/speed a=3 b=2\nsim.pkg@1.0/extra\n"),
            std::make_pair(0, std::string()));
  EXPECT_EQ(state().selections.at("sim.pkg").version, "1.0");
  // "speed" stands before "extra", the order in which the manifest declares them, not alphabetical
  // order.
  EXPECT_EQ(set_text(), "sim.pkg@1.0/speed a=3 b=2\nsim.pkg@1.0/extra\n");
  // The allowlisted skin stays on; in a session the file keeps the player's
  // own choices.
  EXPECT_EQ(text_of(snes_mod_runtime_exempted_packages_c).rfind("look.pkg@1.0#", 0), 0u);
  EXPECT_EQ(read_file_text(root_ / "state.toml"), own);
  // A choice value that is not one of the choices fails after enabling.
  EXPECT_EQ(adopt("sim.pkg@1.0/speed b=9\n"), std::make_pair(3, std::string("could not set b=9")));
  // The failed adoption just before may have left the session half changed, so this also shows
  // that the end goes back to the choices held before the session began.
  snes_mod_runtime_end_temporary_c();
  EXPECT_EQ(state().selections.at("sim.pkg").version, "2.0");
  // The end leaves the allowlist empty instead of bringing back the entry from SetUp. It has to be
  // set again before the next set text, or look.pkg would appear in it.
  EXPECT_EQ(state().cosmetic_allowlist, "");
  capture_stderr([] { snes_mod_runtime_set_cosmetic_allow_c("look.pkg@1.0"); });
  EXPECT_EQ(set_text(), "sim.pkg@2.0/speed a=0 b=1\n");
  EXPECT_EQ(read_file_text(root_ / "state.toml"), own);
}

TEST(SharedPlayLargeSets, ALocalSetTooLargeToCompare) {
  ScratchDir s;
  // The set text carries option values, so this default alone makes the local text longer than
  // 4100 characters. The host text stays short, which leaves the local side as the cause of code
  // 4.
  const std::string value(4100, 'v');
  install(s.path(), "big", "1",
          manifest("big", "1",
                   feature("f", true) +
                       "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\n"
                       "type = \"choice\"\ndefault = \"" +
                       value +
                       "\"\n[[option.choice]]\n"
                       "value = \"" +
                       value + "\"\nlabel = \"Long\"\n"));
  ASSERT_TRUE(mod_runtime_initialize(s.path(), kGame, kRomSha, nullptr));
  EXPECT_EQ(check("(none)\n"),
            std::make_pair(4u, std::string("local mod set too large to compare")));
  EXPECT_EQ(adopt("(none)\n"),
            std::make_pair(4, std::string("local mod set too large to compare")));
}

TEST(SharedPlayMissingFiles, FeaturesWithMissingRequiredFiles) {
  ScratchDir s;
  // The lambda is called on the spot and yields one resource for the feature "first". Leaving out
  // the "required" key makes a resource required, which the expected answers below rely on.
  const std::string res = [](const char *f, const char *id, bool required) {
    return std::string("[[resource]]\nfeature = \"") + f + "\"\nid = \"" + id +
           "\"\nlabel = \"L\"\n" + (required ? "" : "required = false\n");
  }("first", "r", true);
  install(s.path(), "pkg", "1",
          manifest("pkg", "1",
                   feature("first") + feature("second") + feature("third") + res +
                       "[[resource]]\nfeature = \"second\"\nid = \"r\"\nlabel = \"L\"\n"
                       "[[resource]]\nfeature = \"third\"\nid = \"opt\"\nlabel = \"L\"\n"
                       "required = false\n"));
  ASSERT_TRUE(mod_runtime_initialize(s.path(), kGame, kRomSha, nullptr));
  char buf[64];
  // The return value counts features, not characters. "third" is not among them because its one
  // resource is optional.
  EXPECT_EQ(snes_mod_runtime_missing_files_c("pkg", buf, sizeof buf), 2);
  EXPECT_STREQ(buf, "first,second");
  // Six bytes hold "first" and the terminator but not the comma and "second". The count stays 2,
  // so a caller can tell that the list is incomplete.
  char fits_one[6];
  EXPECT_EQ(snes_mod_runtime_missing_files_c("pkg", fits_one, sizeof fits_one), 2);
  EXPECT_STREQ(fits_one, "first");
  EXPECT_EQ(snes_mod_runtime_missing_files_c("nope", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  write_file(s / "file.bin", "x");
  snes_mod_runtime_launcher_provider_c()->feature_resource_set_path(nullptr, "pkg", "first", "r",
                                                                    (s / "file.bin").c_str());
  EXPECT_EQ(snes_mod_runtime_missing_files_c("pkg", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "second");
  // A catalog that is not initialised (its state file could not be read
  // after the packages were found) answers nothing.
  fs::create_directory(s / "state.toml");
  ASSERT_FALSE(mod_runtime_initialize(s.path(), kGame, kRomSha, nullptr));
  // The package is still found, so the answer 0 comes from the failed initialisation and not from
  // an unknown id as in the "nope" case.
  ASSERT_TRUE(selected_package(state(), "pkg"));
  EXPECT_EQ(snes_mod_runtime_missing_files_c("pkg", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
}
