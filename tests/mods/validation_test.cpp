// The resource check's status texts, the digest memo, the option check, the
// presentation claim and the plugin rival rule.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "base/rom_identity.h"
#include "base/sha256.h"
#include "mods/mod_catalog.h"
#include "mods/mod_plugins.h"
#include "tests/mods/mods_fixture.h"

using namespace Korvane;
using namespace mods_test;

namespace {

// Each byte gives two lower-case digits, high half first, so 0xA5 becomes "a5" and the 32-byte
// digest a text of 64 characters.
std::string sha_hex(const std::string &bytes) {
  u8 d[32];
  sha256_compute(bytes.data(), bytes.size(), d);
  static const char k[] = "0123456789abcdef";
  std::string s;
  for (u8 b : d) s += {k[b >> 4], k[b & 15]};
  return s;
}

// The resource has no format, size or digest, so each test adds just the one condition it wants to
// see fail or pass.
Resource file_resource(bool required = true) {
  Resource r;
  r.id = "r";
  r.label = "R";
  r.required = required;
  return r;
}

// The status starts as "unset", so a check that returned without writing a text would fail the
// comparison instead of passing with an empty string.
std::string status_of(const Resource &r, const std::string &path, bool *ok = nullptr) {
  std::string status = "unset";
  bool result = validate_resource_file(r, path, &status);
  if (ok) *ok = result;
  return status;
}

// Two separate functions are needed because the registry compares function addresses: a second
// registration of an id is refused when it brings another function.
void presentation_plugin() {}
void simulation_plugin() {}

}  // namespace

TEST(ModResourceCheck, StatusTexts) {
  ScratchDir s;
  write_file(s / "twelve.bin", "123456789012");
  fs::create_directories(s / "folder");
  Resource file = file_resource();
  Resource optional = file_resource(false);
  Resource folder = file_resource();
  folder.format = "directory";
  Resource sized = file_resource();
  // The file has 12 bytes, so an expected size of 13 misses by one.
  sized.size = 13;
  Resource sha1 = file_resource();
  // This value is not compared with the file here. A resource with nothing but a SHA-1 is
  // accepted, and its status says that the identity is settled at launch.
  sha1.normalized_sha1 = std::string(40, '1');
  struct Case {
    const char *name;
    Resource resource;
    std::string path;
    bool ok;
    std::string status;
  } cases[] = {
      {"required folder, none chosen", folder, "", false, "Required: select a folder"},
      {"required file, none chosen", file, "", false, "Required: select a file"},
      {"optional, none chosen", optional, "", true, "Not selected"},
      {"folder resource given a file", folder, (s / "twelve.bin").string(), false,
       "Folder not found"},
      {"file resource given a folder", file, (s / "folder").string(), false, "File not found"},
      {"missing file", file, (s / "nope").string(), false, "File not found"},
      {"wrong size", sized, (s / "twelve.bin").string(), false, "File size does not match"},
      {"plain file", file, (s / "twelve.bin").string(), true, "Selected"},
      {"folder", folder, (s / "folder").string(), true, "Selected"},
      {"sha1 only", sha1, (s / "twelve.bin").string(), true,
       "Selected; identity verified at launch"},
  };
  for (const Case &c : cases) {
    bool ok;
    EXPECT_EQ(status_of(c.resource, c.path, &ok), c.status) << c.name;
    EXPECT_EQ(ok, c.ok) << c.name;
  }
  std::string untouched = "kept";
  // The status pointer may be null; the result is then all the caller gets.
  EXPECT_TRUE(validate_resource_file(file, (s / "twelve.bin").string(), nullptr));
}

TEST(ModResourceCheck, RomDigestsSizesMemoAndMessages) {
  ScratchDir s;
  const std::string rom(4096, 'R');
  const fs::path path = s / "rom.sfc";
  write_file(path, rom);
  Resource r = file_resource();
  // The expected digest is that of the whole file: 4096 bytes carry no extra header, so nothing is
  // dropped before hashing.
  r.normalized_sha256 = sha_hex(rom);
  EXPECT_EQ(status_of(r, path.string()), "ROM verified");

  // The memo keeps the digest while size and write time stay: the same bytes
  // count changed under a restored time still verifies, a new time does not.
  struct stat before;
  // The times must be read before the file is overwritten, because the write sets a new
  // modification time.
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  write_file(path, std::string(4096, 'X'));
  // The first entry is the access time and the second the modification time, the order utimensat
  // takes them in.
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(status_of(r, path.string()), "ROM verified");
  // Only the time moves, by five seconds; the file already holds the X bytes. The check now has to
  // hash it again and finds the mismatch the memo had hidden.
  times[1].tv_sec += 5;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  bool ok = true;
  const std::string wrong = status_of(r, path.string(), &ok);
  EXPECT_FALSE(ok);
  // The message is the identity check's own for the expected digest.
  char expected[256] = {};
  // The expected text is taken from the identity check itself, so the test does not depend on its
  // wording. The null arguments leave out results that are not needed here.
  snes_rom_identity_check_file(path.c_str(), nullptr, 0, r.normalized_sha256.c_str(), nullptr,
                               nullptr, nullptr, expected, sizeof expected);
  EXPECT_EQ(wrong, expected);
  EXPECT_FALSE(wrong.empty());

  // 1,536 bytes: the identity check strips a 512-byte header and finds the
  // expected dump, the runtime's digest (32 KiB rule) does not: the fallback.
  const std::string body(1024, 'B');
  // The length drops from 4096 to 1536 bytes, so the remembered digest no longer applies. The
  // digest set next covers the 1024-byte body alone and matches only if the first 512 bytes are
  // left out.
  write_file(path, std::string(512, 'H') + body);
  r.normalized_sha256 = sha_hex(body);
  EXPECT_EQ(status_of(r, path.string()), "Wrong ROM: select the original supported version");

  const fs::path big = s / "big.sfc";
  write_file(big, "");
  // 67108864 bytes are 64 MiB, the largest size accepted. The content is not the expected ROM, so
  // the test asks just that the status is not the size text; one byte more must give that text.
  fs::resize_file(big, 67108864);
  r.normalized_sha256 = std::string(64, '0');
  EXPECT_NE(status_of(r, big.string()), "ROM size is invalid");
  fs::resize_file(big, 67108865);
  EXPECT_EQ(status_of(r, big.string()), "ROM size is invalid");
}

TEST(ModOptionCheck, Table) {
  Option integer;
  integer.label = "Level";
  integer.type = OPTION_INTEGER;
  // With a minimum of 0, a maximum of 10 and a step of 5 the accepted values are 0, 5 and 10. 7
  // falls between two steps, and 11 and -5 fall outside the range, yet all of them get the same
  // message.
  integer.min = 0;
  integer.max = 10;
  integer.step = 5;
  // No type is set, so this case also relies on a new Option being a boolean one.
  Option boolean;
  boolean.label = "Flag";
  Option choice;
  choice.label = "Mode";
  choice.type = OPTION_CHOICE;
  choice.choices = {{"fast", "Fast"}, {"slow", "Slow"}};
  // A step of zero refuses even 0, which lies inside the range, so such an option accepts nothing
  // the table tries and no division by the step can go wrong.
  Option stepless = integer;
  stepless.step = 0;
  Option odd = integer;
  odd.type = 7;  // any other code checks as an integer
  struct Case {
    const Option *option;
    std::string value;
    std::string error;  // empty: accepted
  } cases[] = {
      {&integer, "5", ""},
      {&integer, "10", ""},
      {&integer, "0", ""},
      {&integer, "7", "Level is outside its allowed range"},
      {&integer, "11", "Level is outside its allowed range"},
      {&integer, "-5", "Level is outside its allowed range"},
      {&integer, "5.0", "Level is outside its allowed range"},
      {&stepless, "0", "Level is outside its allowed range"},
      {&odd, "10", ""},
      {&boolean, "true", ""},
      {&boolean, "True", "Flag must be true or false"},
      {&boolean, "1", "Flag must be true or false"},
      {&choice, "slow", ""},
      {&choice, "Slow", "Mode has an unknown choice"},
  };
  for (const Case &c : cases) {
    // The text starts empty for each case and must stay empty when the value is accepted.
    std::string error;
    EXPECT_EQ(validate_option_value(*c.option, c.value, &error), c.error.empty()) << c.value;
    EXPECT_EQ(error, c.error) << c.value;
  }
}

TEST(ModClaims, PresentationOnlyNeedsPresentationPluginsAndNoFiles) {
  // The two registrations differ in kind: the first marks its plugin as presentation, the second
  // does not. That difference alone decides the verdict on "look" and "sim".
  ASSERT_EQ(snes_mod_register_presentation_plugin("twk.look", presentation_plugin), 1);
  ASSERT_EQ(snes_mod_register_activation_plugin("twk.sim", simulation_plugin), 1);
  ScratchDir s;
  const std::string claim = "presentation_only = true\n";
  install(
      s.path(), "look", "1",
      manifest("look", "1",
               feature("f", false, claim) + "[[plugin]]\nfeature = \"f\"\nid = \"twk.look\"\n"));
  // Folders without files do not count as shipped files, so the claim of "look" still holds with
  // these two in place.
  fs::create_directories(s / "packages/look/1/empty/subfolder");
  install(s.path(), "sim", "1",
          manifest("sim", "1",
                   feature("f", false, claim) + "[[plugin]]\nfeature = \"f\"\nid = \"twk.sim\"\n"));
  install(s.path(), "plain", "1", manifest("plain", "1", feature("f")));
  ASSERT_TRUE(mod_runtime_initialize(s.path(), kGame, kRomSha, nullptr));
  Runtime &rt = state();
  // The package is looked up on each call, so the lambda stays usable after the second
  // initialisation below. It judges the first feature and returns what was printed along with the
  // verdict.
  auto judge = [&](const std::string &id) {
    const Package &p = *selected_package(rt, id);
    bool result = false;
    std::string err = capture_stderr([&] { result = claim_admissible(rt, p, p.features[0]); });
    return std::make_pair(result, err);
  };
  EXPECT_EQ(judge("look"), std::make_pair(true, std::string()));
  // A feature that makes no claim is turned down without a message; the texts are for claims that
  // are refused.
  EXPECT_EQ(judge("plain"), std::make_pair(false, std::string()));
  EXPECT_EQ(judge("sim"),
            std::make_pair(false, std::string("mods: sim/f claims presentation_only, but this "
                                              "build does not classify plugin 'twk.sim' as "
                                              "presentation -- the claim is refused and the "
                                              "feature is treated as simulation-affecting\n")));
  // Any other file anywhere below counts from the next initialisation on.
  write_file(s / "packages/look/1/empty/subfolder/data.bin", "x");
  // The files were looked at during initialisation, so the new one goes unnoticed until the
  // runtime is initialised again.
  EXPECT_TRUE(judge("look").first);
  ASSERT_TRUE(mod_runtime_initialize(s.path(), kGame, kRomSha, nullptr));
  // The second round shows that the message is repeated with each verdict and not printed once per
  // package.
  for (int i = 0; i < 2; i++)
    EXPECT_EQ(judge("look"),
              std::make_pair(false, std::string("mods: look claims presentation_only but ships "
                                                "files beyond its manifest -- the claim is "
                                                "refused\n")));
  // A presentation registration with another function is refused; the flag
  // of the first stays.
  EXPECT_EQ(snes_mod_register_presentation_plugin("twk.sim", presentation_plugin), 0);
  EXPECT_FALSE(registered_plugins().at("twk.sim").presentation);
  // The same function is accepted, and the registration raises the flag of the existing entry. An
  // activation plugin can thus become a presentation one later, but not by way of another
  // function.
  EXPECT_EQ(snes_mod_register_presentation_plugin("twk.sim", simulation_plugin), 1);
  EXPECT_TRUE(registered_plugins().at("twk.sim").presentation);
}

TEST(ModRivals, EnablingAFeatureSwitchesOffEnabledRivalsOnly) {
  ASSERT_EQ(snes_mod_register_activation_plugin("twk.rival", simulation_plugin), 1);
  ScratchDir s;
  const std::string names = "[[plugin]]\nfeature = \"f\"\nid = \"twk.rival\"\n";
  // All but "d" name the same plugin. "b" and "d" are on by default while "a" and "c" are off, so
  // "b" is the one enabled rival of "a".
  install(s.path(), "a", "1", manifest("a", "1", feature("f") + names));
  install(s.path(), "b", "1", manifest("b", "1", feature("f", true) + names));
  install(s.path(), "c", "1", manifest("c", "1", feature("f", false) + names));
  install(s.path(), "d", "1",
          manifest("d", "1", feature("f", true) + "[[plugin]]\nfeature = \"f\"\nid = \"other\"\n"));
  ASSERT_TRUE(mod_runtime_initialize(s.path(), kGame, kRomSha, nullptr));
  Runtime &rt = state();
  const Package &a = *selected_package(rt, "a");
  deselect_plugin_rivals(rt, a, a.features[0]);
  const FeatureSelection &b = rt.selections.at("b").features.at("f");
  // "b" was on by default and not by choice. Switching it off is recorded as an explicit choice,
  // so the default cannot turn it on again.
  EXPECT_FALSE(b.enabled);
  EXPECT_TRUE(b.is_explicit);
  const FeatureSelection &c = rt.selections.at("c").features.at("f");
  EXPECT_FALSE(c.is_explicit);  // a disabled rival is left as it was
  EXPECT_FALSE(rt.selections.at("a").features.at("f").is_explicit);  // the feature itself too
  // The count comes first because at() throws for a missing key, and "d" may have no entry for the
  // feature at all.
  EXPECT_FALSE(rt.selections.at("d").features.count("f") &&
               rt.selections.at("d").features.at("f").is_explicit);
}
