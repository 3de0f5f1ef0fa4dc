// "manifest.toml": every refusal message from a table of small manifests, and
// the values and defaults of the accepted ones.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mods/mod_catalog.h"
#include "tests/mods/mods_fixture.h"

using namespace Korvane;
using namespace mods_test;

namespace {

// An empty result stands for acceptance, and any other result is the parser's own message. Each
// call parses into a fresh Package, so nothing carries over between cases. That Package is copied
// to `out` even after a refusal, so a caller must check the result before relying on its contents.
std::string read_error(const std::string &text, Package *out = nullptr) {
  Package pkg;
  std::string error;
  bool ok = read_manifest_text(text, "manifest.toml", pkg, &error);
  if (out) *out = pkg;
  return ok ? "" : error;
}

// The section leaves out `type` and ends in a newline, so a case can append further keys to the
// same option. It belongs to feature "f", which has to be declared earlier in the text. The label
// matters too: messages about an option's value start with it, as in "Speed must be true or
// false".
const std::string kOpt = "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"Speed\"\n";

// `error` is the whole expected message, compared exactly, so the line numbers inside it count.
// `name` is only printed when a comparison fails.
struct Refusal {
  const char *name;
  std::string text;
  std::string error;
};

// Refusals of the file's form: missing fields, keys, values and sections.
std::vector<Refusal> syntax_refusals() {
  const std::string f = feature("f");
  const std::string head = manifest("p", "1.0", "");
  return {
      {"empty file", "", "manifest is missing required package fields"},
      {"comments only", "# nothing\n\n   # more\n", "manifest is missing required package fields"},
      {"no feature", manifest("p", "1.0", ""), "manifest is missing required package fields"},
      {"no version",
       "format_version = 1\nid = \"p\"\nname = \"P\"\n[[target]]\ngame_id = \"g\"\n"
       "rom_sha256 = \"" +
           kRomSha + "\"\n" + f,
       "manifest is missing required package fields"},
      {"upper-case id", manifest("P", "1.0", f), "manifest is missing required package fields"},
      {"format version 2", "format_version = 2\n",
       "invalid or unsupported manifest field "
       "'format_version' on line 1"},
      {"byte order mark before a key",
       "\xEF\xBB\xBF"
       "format_version = 1\n",
       "invalid or unsupported manifest field '\xEF\xBB\xBF"
       "format_version' on line 1"},
      {"byte order mark before a header", "\xEF\xBB\xBF[[target]]\n", "invalid manifest line 1"},
      {"other resolver", "resolver = \"scripted\"\n",
       "invalid or unsupported manifest field 'resolver' on line 1"},
      {"bare text value", "\n\nname = Bare\n",
       "invalid or unsupported manifest field 'name' on line 3"},
      {"key in other case", "Name = \"x\"\n",
       "invalid or unsupported manifest field 'Name' on line 1"},
      {"single-bracket table", "[package]\n", "invalid manifest line 1"},
      {"line without equals", "\n# c\njust words\n", "invalid manifest line 3"},
      {"unknown section", "[[script]]\n", "unsupported manifest section [[script]]"},
      {"choice before option", "[[option.choice]]\n", "option.choice appears before option"},
      {"float value", head + "[[option]]\nmin = 1.5\n",
       "invalid or unsupported manifest field 'min' on line 12"},
      {"array value", "description = [\"a\"]\n",
       "invalid or unsupported manifest field 'description' on line 1"},
      {"zero size", head + "[[resource]]\nsize = 0\n",
       "invalid or unsupported manifest field 'size' on line 12"},
  };
}

// Refusals of targets, features, plugins and options.
std::vector<Refusal> feature_refusals() {
  const std::string f = feature("f");
  return {
      {"bad target digest", manifest("p", "1.0", f, std::string(64, 'A')),
       "manifest has an invalid target"},
      {"duplicate feature", manifest("p", "1.0", f + f),
       "manifest has an invalid or duplicate feature"},
      {"plugin of a later feature",
       manifest("p", "1.0", "[[plugin]]\nfeature = \"f\"\nid = \"x\"\n" + f),
       "plugin has an invalid feature or id"},
      {"plugin with a bad id",
       manifest("p", "1.0", f + "[[plugin]]\nfeature = \"f\"\nid = \"X\"\n"),
       "plugin has an invalid feature or id"},
      {"option of no feature",
       manifest("p", "1.0",
                f + "[[option]]\nfeature = \"g\"\nid = \"o\"\n"
                    "label = \"L\"\n"),
       "manifest has an invalid option"},
      {"boolean default refused", manifest("p", "1.0", f + kOpt + "default = \"yes\"\n"),
       "Speed must be true or false"},
      {"integer out of range",
       manifest("p", "1.0",
                f + kOpt +
                    "type = \"integer\"\nmin = 0\n"
                    "max = 10\nstep = 5\ndefault = 7\n"),
       "Speed is outside its allowed range"},
      {"unknown choice",
       manifest("p", "1.0",
                f + kOpt +
                    "type = \"choice\"\ndefault = \"c\"\n"
                    "[[option.choice]]\nvalue = \"a\"\n"
                    "label = \"A\"\n"),
       "Speed has an unknown choice"},
      {"choice without choices", manifest("p", "1.0", f + kOpt + "type = \"choice\"\n"),
       "choice option has no valid choices"},
      {"unknown option type", manifest("p", "1.0", f + kOpt + "type = \"text\"\n"),
       "invalid or unsupported manifest field 'type' on line 19"},
  };
}

// Refusals of resources, patches and variants.
std::vector<Refusal> resource_refusals() {
  const std::string f = feature("f");
  // The `boot_pokes`, `selector_wram` and `boot_entry` cases give no feature, id or module, yet
  // the field itself is named, because values are checked as their line is read. The numbers sit
  // just past the edge: 0x20000 is the first offset beyond 128 KiB and 0x1000000 the first value
  // that needs 25 bits. Variant ids must be unique in the whole package, not just within a
  // feature, so "v" under "f" and "v" under "g" collide.
  return {
      {"bad shared key",
       manifest("p", "1.0",
                f + "[[resource]]\nfeature = \"f\"\nid = \"r\"\n"
                    "label = \"R\"\nshared_key = \"Key\"\n"),
       "manifest has an invalid shared resource key or sha256"},
      {"resource without label",
       manifest("p", "1.0", f + "[[resource]]\nfeature = \"f\"\nid = \"r\"\n"),
       "manifest has an invalid resource"},
      {"bad resource sha1",
       manifest("p", "1.0",
                f + "[[resource]]\nfeature = \"f\"\nid = \"r\"\n"
                    "label = \"R\"\nnormalized_sha1 = \"abc\"\n"),
       "manifest has an invalid resource sha1"},
      {"bad resource sha256",
       manifest("p", "1.0",
                f + "[[resource]]\nfeature = \"f\"\nid = \"r\"\n"
                    "label = \"R\"\nsha256 = \"abc\"\n"),
       "manifest has an invalid resource sha256"},
      {"patch climbing out",
       manifest("p", "1.0",
                f + "[[patch]]\nfeature = \"f\"\nid = \"x\"\n"
                    "file = \"../x.ips\"\n"),
       "manifest has an invalid patch"},
      {"patch with a drive",
       manifest("p", "1.0",
                f + "[[patch]]\nfeature = \"f\"\nid = \"x\"\n"
                    "file = \"C:x.ips\"\n"),
       "manifest has an invalid patch"},
      {"bad patch digest",
       manifest("p", "1.0",
                f + "[[patch]]\nfeature = \"f\"\nid = \"x\"\n"
                    "file = \"x.ips\"\ntarget_sha256 = \"ab\"\n"),
       "manifest has an invalid patch target_sha256"},
      {"variant without module",
       manifest("p", "1.0", f + "[[variant]]\nfeature = \"f\"\nid = \"v\"\n"),
       "manifest has an invalid or duplicate variant"},
      {"variant ids repeat across features",
       manifest("p", "1.0",
                f + feature("g") +
                    "[[variant]]\nfeature = \"f\"\nid = \"v\"\n"
                    "module = \"m\"\n[[variant]]\nfeature = \"g\"\n"
                    "id = \"v\"\nmodule = \"m\"\n"),
       "manifest has an invalid or duplicate variant"},
      {"save namespace climbing out",
       manifest("p", "1.0",
                f + "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\n"
                    "save_namespace = \"../../home\"\n"),
       "manifest has an invalid or duplicate variant"},
      {"variant source rom undeclared",
       manifest("p", "1.0",
                f + "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\n"
                    "source_rom = \"rom\"\n"),
       "variant 'v' names a source_rom that is not an external_rom of its feature"},
      {"variant patch undeclared",
       manifest("p", "1.0",
                f + "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\n"
                    "patch = \"x\"\n"),
       "variant 'v' names a patch that is not declared by its feature"},
      {"nine boot pokes",
       manifest("p", "1.0",
                f + "[[variant]]\nboot_pokes = \"1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8,9=9\"\n"),
       "invalid or unsupported manifest field 'boot_pokes' on line 16"},
      {"boot poke without equals",
       manifest("p", "1.0", f + "[[variant]]\nboot_pokes = \"1=1,2\"\n"),
       "invalid or unsupported manifest field 'boot_pokes' on line 16"},
      {"selector byte beyond work RAM",
       manifest("p", "1.0", f + "[[variant]]\nselector_wram = \"0x20000=1\"\n"),
       "invalid or unsupported manifest field 'selector_wram' on line 16"},
      {"boot entry beyond 24 bits",
       manifest("p", "1.0", f + "[[variant]]\nboot_entry = 0x1000000\n"),
       "invalid or unsupported manifest field 'boot_entry' on line 16"},
  };
}

}  // namespace

TEST(ModManifest, RefusalsCarryTheirMessages) {
  std::vector<Refusal> cases = syntax_refusals();
  for (auto more : {feature_refusals(), resource_refusals()})
    cases.insert(cases.end(), more.begin(), more.end());
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every case
  // that differs, by name.
  for (const Refusal &c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.name;
}

TEST(ModManifest, AcceptedValuesAndDefaults) {
  const std::string text =
      manifest("p", "1.0",
               "resolver = \"declarative\"\n"  // a package key under [[target]] is refused...
               "",
               kRomSha);
  EXPECT_EQ(read_error(text), "invalid or unsupported manifest field 'resolver' on line 11");

  Package pkg;
  // The text mixes forms that must be accepted: a '#' inside quotes, comments after values, a
  // repeated key, negative integers, and a poke list with stray spaces and a trailing comma.
  // Optional keys are left out on purpose in some sections, since the checks below read their
  // defaults.
  const std::string good =
      "format_version = 1\nid = \"p\"  # trailing comment\nversion = \"1.0\"\nname = \"a # b\"\n"
      "resolver = \"declarative\"\nsave_compatibility = \"any\"\nlicense = \"MIT\"\n"
      "name = \"Later # wins\" # comment\n"
      "[[target]]\ngame_id = \"g\"\nrom_sha256 = \"" +
      kRomSha + "\"\n" + feature("f") +
      feature("g", true, "presentation_only = true\ngroup = \"Looks\"\n") +
      "[[plugin]]\nfeature = \"f\"\nid = \"q\"\n[[plugin]]\nfeature = \"f\"\nid = \"p2\"\n"
      "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = -4\n"
      "max = 4\nstep = 2\ndefault = -2\n"
      "[[option]]\nfeature = \"f\"\nid = \"b\"\nlabel = \"B\"\ndefault = true\n"
      "[[option]]\nfeature = \"g\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\n"
      "default = \"x\"\n[[option.choice]]\nvalue = \"x\"\nlabel = \"X\"\n"
      "[[external_rom]]\nfeature = \"f\"\nid = \"rom\"\nlabel = \"ROM\"\nformat = \"n64\"\n"
      "[[resource]]\nfeature = \"f\"\nid = \"dir\"\nlabel = \"Dir\"\nformat = \"folder\"\n"
      "required = false\n"
      "[[resource]]\nfeature = \"g\"\nid = \"file\"\nlabel = \"File\"\nsize = 12\n"
      "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"main\"\nsource_rom = \"rom\"\n"
      "boot_pokes = \"0x7E0000=1, 0x7E0001 = 0xFF ,\"\nselector_wram = \"0x1FFFF=0xFF\"\n"
      "boot_entry = \"0x808000\"\nselector_order = -3\n";
  // ASSERT, because the checks below index into vectors that a refused manifest may have left
  // short.
  ASSERT_EQ(read_error(good, &pkg), "");
  EXPECT_EQ(pkg.format_version, 1);
  // The later of the two `name` lines wins. Its quoted '#' stays in the value, while the comment
  // after the closing quote is dropped.
  EXPECT_EQ(pkg.name, "Later # wins");
  EXPECT_EQ(pkg.license, "MIT");
  ASSERT_EQ(pkg.features.size(), 2u);
  EXPECT_EQ(pkg.features[0].group, "General");
  // Plugins keep the order of the file; sorting them would put "p2" before "q".
  EXPECT_EQ(pkg.features[0].plugins, (std::vector<std::string>{"q", "p2"}));
  EXPECT_TRUE(pkg.features[1].default_enabled);
  EXPECT_TRUE(pkg.features[1].presentation_only);
  EXPECT_EQ(pkg.features[1].group, "Looks");
  ASSERT_EQ(pkg.options.size(), 3u);
  // Defaults are kept as text whatever the option's type, so the integer -2 is compared as "-2"
  // and the boolean below as "true". The value is valid because it is one step of 2 above the
  // minimum of -4.
  EXPECT_EQ(pkg.options[0].default_value, "-2");
  EXPECT_EQ(pkg.options[0].min, -4);
  EXPECT_EQ(pkg.options[1].default_value, "true");
  // This option has no `type` line, so boolean is the default type.
  EXPECT_EQ(pkg.options[1].type, OPTION_BOOLEAN);
  EXPECT_EQ(pkg.options[2].choices.size(), 1u);
  // `[[external_rom]]` and `[[resource]]` sections end up in one list in file order, with the ROM
  // at index 0.
  ASSERT_EQ(pkg.resources.size(), 3u);
  EXPECT_EQ(pkg.resources[0].file_patterns, "*.z64,*.v64,*.n64");
  EXPECT_EQ(pkg.resources[0].file_description, "Nintendo 64 ROM");
  // Neither this section nor the last resource sets `required`; a declared file is needed unless
  // the manifest says otherwise, as the folder does.
  EXPECT_TRUE(pkg.resources[0].required);
  EXPECT_EQ(pkg.resources[1].file_patterns, "");  // a folder keeps empty patterns
  EXPECT_FALSE(pkg.resources[1].required);
  // With no `format` given, the pattern matches any file and a general description is filled in.
  EXPECT_EQ(pkg.resources[2].file_patterns, "*");
  EXPECT_EQ(pkg.resources[2].file_description, "Owner resource");
  EXPECT_EQ(pkg.resources[2].size, 12);
  ASSERT_EQ(pkg.variants.size(), 1u);
  const VariantDecl &v = pkg.variants[0];
  // The variant gives neither a display name nor a save namespace, so both fall back to its id.
  EXPECT_EQ(v.display_name, "v");
  EXPECT_EQ(v.save_namespace, "v");
  // The trailing comma does not add a third, empty poke, and the spaces around the second pair are
  // trimmed.
  ASSERT_EQ(v.boot_pokes.size(), 2u);
  EXPECT_EQ(v.boot_pokes[1].address, 0x7E0001u);
  EXPECT_EQ(v.boot_pokes[1].value, 0xFF);
  EXPECT_TRUE(v.has_selector_wram);
  // 0x1FFFF is the last offset within 128 KiB, one below the 0x20000 refused in the table above.
  EXPECT_EQ(v.selector_wram_address, 0x1FFFFu);
  EXPECT_EQ(v.selector_wram_value, 0xFF);
  EXPECT_EQ(v.boot_entry, 0x808000u);
  EXPECT_EQ(v.selector_order, -3);
}

// A save namespace is any name that stays in its folder.
TEST(ModManifest, SaveNamespacesStayInTheirFolder) {
  // Only the exact names "." and ".." are barred, not dots as such, so "v.2" and ".hidden" pass.
  // The backslash case reaches the manifest as two backslashes, which is how a TOML basic string
  // writes one.
  struct Case {
    const char *ns;
    bool ok;
  } cases[] = {{"Hard Mode", true},   {"v.2", true},  {".hidden", true}, {"\u00e9t\u00e9", true},
               {".", false},          {"..", false},  {"a/b", false},    {"a\\\\b", false},
               {"../../home", false}, {"/abs", false}};
  for (const Case &c : cases) {
    Package pkg;
    const std::string text =
        manifest("p", "1.0",
                 feature("f") +
                     "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\n"
                     "save_namespace = \"" +
                     c.ns + "\"\n");
    // The id, feature and module are valid and there is just one variant, so the namespace alone
    // decides the result, even though the message is shared with other variant errors.
    EXPECT_EQ(read_error(text, &pkg), c.ok ? "" : "manifest has an invalid or duplicate variant")
        << c.ns;
  }
}

TEST(ModManifest, LegacyPatchIsAcceptedWithOneDeprecationLine) {
  // The check on the result sits inside the captured call: the notice goes to stderr while the
  // returned error stays empty, so acceptance and warning are tested together.
  std::string err = capture_stderr([] {
    EXPECT_EQ(read_error(manifest("old", "1.0",
                                  feature("f") + "[[patch]]\nfeature = \"f\"\nid = \"x\"\n"
                                                 "file = \"data/x.bps\"\n")),
              "");
  });
  // The whole captured text is compared, so a second notice or any other output on stderr would
  // fail the test.
  EXPECT_EQ(err,
            "korvane: package 'old': [[patch]] patched-ROM recompilation is deprecated; "
            "reimplement ROM-hack behavior as stock-ROM mods. Legacy manifest accepted for "
            "compatibility.\n");
}

TEST(ModManifest, FileThatCannotBeOpenedIsNamed) {
  Package pkg;
  std::string error;
  EXPECT_FALSE(read_manifest("/nonexistent/manifest.toml", pkg, &error));
  EXPECT_EQ(error, "cannot open manifest: /nonexistent/manifest.toml");
}

// Only a regular file of at most kManifestLimit bytes is read: a larger one
// (here sparse, 768 MiB, as costly as a real one to read) is refused from its
// size, and a pipe or a device under the name is refused without waiting.
TEST(ModManifest, OversizedAndSpecialFilesAreRefusedBeforeReading) {
  ScratchDir dir("manifest");
  const std::string big = dir.file("manifest.toml");
  // The content starts out as a valid manifest, so the size is the only reason left for the
  // refusals that follow.
  write_file(big, manifest("p", "1.0", feature("f")));
  Package pkg;
  std::string error;
  // One byte over the limit is the smallest size that must be refused. `truncate` extends the file
  // with zeros without writing that data.
  ASSERT_EQ(truncate(big.c_str(), off_t(kManifestLimit) + 1), 0);
  EXPECT_FALSE(read_manifest(big, pkg, &error));
  ASSERT_EQ(error, "manifest is too large: " + big);
  ASSERT_EQ(truncate(big.c_str(), off_t(768) << 20), 0);
  EXPECT_FALSE(read_manifest(big, pkg, &error));
  EXPECT_EQ(error, "manifest is too large: " + big);
  const std::string pipe = dir.file("pipe.toml");
  // Nothing ever opens this pipe for writing, so a plain blocking open for reading would hang the
  // test here.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(read_manifest(pipe, pkg, &error));
  EXPECT_EQ(error, "cannot open manifest: " + pipe);
  // The device never reaches an end of file and reports no useful size, so a size check alone
  // would not stop the read. It gets the same message as a path that cannot be opened.
  EXPECT_FALSE(read_manifest("/dev/zero", pkg, &error));
  EXPECT_EQ(error, "cannot open manifest: /dev/zero");
}

// A manifest of many features, options, plugins, resources and variants:
// every reference is found (the last features are named first), and a
// reference to a feature that does not exist is still refused.
TEST(ModManifest, ManyFeaturesAndOptionsAreAllFound) {
  constexpr int kCount = 3000;
  std::string sections;
  for (int i = 0; i < kCount; i++) sections += feature("f" + std::to_string(i));
  for (int i = 0; i < kCount; i++) {
    // The features are named in reverse: entry 0 belongs to "f2999" and entry 2999 to "f0". Within
    // one pass the option, plugin, resource, patch and variant share a feature, which the
    // variant's `source_rom` and `patch` need in order to resolve.
    const std::string f = "f" + std::to_string(kCount - 1 - i);
    sections += "[[option]]\nfeature = \"" + f + "\"\nid = \"o" + std::to_string(i) +
                "\"\nlabel = \"Option\"\n[[plugin]]\nfeature = \"" + f + "\"\nid = \"plug" +
                std::to_string(i) + "\"\n[[resource]]\nfeature = \"" + f + "\"\nid = \"r" +
                std::to_string(i) + "\"\nlabel = \"File\"\n[[patch]]\nfeature = \"" + f +
                "\"\nid = \"p" + std::to_string(i) +
                "\"\nfile = \"x.bps\"\n[[variant]]\nfeature = \"" + f + "\"\nid = \"v" +
                std::to_string(i) + "\"\nmodule = \"m\"\nsource_rom = \"r" + std::to_string(i) +
                "\"\npatch = \"p" + std::to_string(i) + "\"\n";
  }
  Package pkg;
  std::string error;
  // The patches set off the deprecation notice, so stderr is captured just to keep it out of the
  // test output. The error leaves the lambda through the reference capture.
  capture_stderr([&] { error = read_error(manifest("big", "1.0", sections), &pkg); });
  ASSERT_EQ(error, "");
  ASSERT_EQ(pkg.features.size(), size_t(kCount));
  ASSERT_EQ(pkg.options.size(), size_t(kCount));
  // The last feature, "f2999", was named by entry 0 and so holds "plug0"; the first one holds
  // "plug2999".
  EXPECT_EQ(pkg.features.back().plugins, std::vector<std::string>{"plug0"});
  EXPECT_EQ(pkg.features.front().plugins,
            std::vector<std::string>{"plug" + std::to_string(kCount - 1)});
  EXPECT_EQ(pkg.variants.back().display_name, "v" + std::to_string(kCount - 1));
  // Each case adds one bad reference to the full set of sections. In the last one the patch "p0"
  // does exist, but it was declared under "f2999" while the variant belongs to "f0", so finding
  // the id somewhere in the package is not enough.
  const Refusal cases[] = {
      {"an option of no feature",
       manifest("big", "1.0",
                sections + "[[option]]\nfeature = \"nope\"\nid = \"x\"\nlabel = \"X\"\n"),
       "manifest has an invalid option"},
      {"a plugin of no feature",
       manifest("big", "1.0", sections + "[[plugin]]\nfeature = \"nope\"\nid = \"x\"\n"),
       "plugin has an invalid feature or id"},
      {"a variant's patch of another feature",
       manifest("big", "1.0",
                sections +
                    "[[variant]]\nfeature = \"f0\"\nid = \"w\"\nmodule = \"m\"\npatch = \"p0\"\n"),
       "variant 'w' names a patch that is not declared by its feature"},
  };
  for (const Refusal &c : cases)
    capture_stderr([&] { EXPECT_EQ(read_error(c.text), c.error) << c.name; });
}
