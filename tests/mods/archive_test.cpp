// Package archives: the name rule and small utilities, archives made by
// Python's zipfile and by Info-ZIP installed and removed, every refusal with
// its message and nothing left behind, blob installs, and the deterministic
// archive with its digest.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/bytes.h"
#include "base/sha256.h"
#include "mods/mod_archive.h"
#include "mods/mod_provider_types.h"
#include "tests/mods/mods_fixture.h"

using namespace Korvane;
using namespace mods_test;

namespace {

// The digest comes out in lower case, as hex32() writes it, ready to compare with the digests the
// runtime returns.
std::string sha_hex(const std::vector<u8> &bytes) {
  u8 d[32];
  sha256_compute(bytes.data(), bytes.size(), d);
  return hex32(d);
}

// Gives the command's exit code, or -1 when the shell did not exit normally, so that 0 means
// success alone.
int sh(const std::string &cmd) {
  int rc = system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Nothing an install leaves in the root when it fails: no staging folders,
// no incoming files, no moved-aside versions.
std::vector<std::string> leftovers(const fs::path &root) {
  std::vector<std::string> out;
  std::error_code ec;
  // With an error code the iterator of an unreadable or missing root comes out empty instead of
  // throwing. Only the root's own entries are looked at, not those in its subfolders.
  for (const auto &e : fs::directory_iterator(root, ec)) {
    const std::string name = e.path().filename().string();
    // rfind(prefix, 0) can match at index 0 only, which makes it a test for how the name starts.
    if (name.rfind(".staging-", 0) == 0 || name.rfind(".incoming-", 0) == 0 ||
        name.rfind(".replaced-", 0) == 0)
      out.push_back(name);
  }
  return out;
}

// The archives are made once for the whole suite and only read by its tests, while each test gets
// a scratch root of its own. The runtime behind state() and the provider is shared by the process,
// so SetUp() initialises it anew on that root before the provider is used.
class ArchiveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    archives_ = new ScratchDir;
    const std::string pkg = (fixtures() / "archive/pkg").string();
    std::string cmd = "python3 '" + std::string(TWK_MODS_SOURCE) + "/make_archives.py' '" + pkg +
                      "' '" + archives_->path() + "'";
    ASSERT_EQ(sh(cmd), 0) << "the archive maker needs python3";
    // Info-ZIP, stored and deflated, from inside the package folder.
    for (const char *level : {"-0", "-9"})
      ASSERT_EQ(sh("cd '" + pkg + "' && zip -q -r -X " + level + " '" +
                   (*archives_ / (std::string("infozip") + level + ".snesmod")).string() + "' ."),
                0)
          << "the archive tests need Info-ZIP zip";
  }
  static void TearDownTestSuite() { delete archives_; }
  void SetUp() override {
    ASSERT_TRUE(mod_runtime_initialize(root_.path(), kGame, kRomSha, nullptr));
    p_ = snes_mod_runtime_launcher_provider_c();
  }
  static fs::path archive(const std::string &name) { return *archives_ / name; }
  // Packages lie under packages/<id>/<version>; the ID and version are those of the fixture's
  // manifest, which the blob test reads back as "twk.archived" and "2.1".
  fs::path installed() const { return root_ / "packages/twk.archived/2.1"; }
  // Compares the five files of the fixture package byte for byte. It does not notice an extra
  // file, so a test that cares about one has to look for it by name.
  void expect_package_files() {
    for (const char *name :
         {"manifest.toml", "data/level1.bin", "readme.txt", "sub/x.txt", "sub.txt"})
      EXPECT_EQ(read_file_text(installed() / name),
                read_file_text(fixtures() / "archive/pkg" / name))
          << name;
  }
  static ScratchDir *archives_;
  ScratchDir root_;
  VezodoLauncherCModProvider *p_ = nullptr;
};
ScratchDir *ArchiveTest::archives_;

}  // namespace

// Names are judged by where they lead once "." and ".." are worked out, with a backslash counting
// as a slash. So "a/../b" comes to b and passes, while "a/../../x" climbs above the start and
// fails. A name that ends in a slash or in a dot component is refused, and so are an empty name
// and one over 512 bytes.
TEST(ModArchiveNames, SafeNameRule) {
  // The names are std::string and not C strings so that "a\0b" can be given with its length of 3;
  // a C string would end at the zero byte and test plain "a".
  struct Case {
    std::string name;
    bool safe;
  } cases[] = {
      {"manifest.toml", true},
      {"data/level1.bin", true},
      {"a/./b", true},
      {"a/../b", true},
      {"a\\b", true},
      {"../x", false},
      {"/x", false},
      {"\\x", false},
      {"C:x", false},
      {"a/../../x", false},
      {"a/./", false},
      {"data/./", false},
      {"data/b/../", false},
      {"x/.", false},
      {"a/b/..", false},
      {"a\\.", false},
      {"./a", true},
      {"a//b", true},
      {"a\\..\\b", true},
      {"a/", false},
      {"a/..", false},
      {".", false},
      {"", false},
      {std::string(512, 'a'), true},
      {std::string(513, 'a'), false},
      {std::string("a\0b", 3), false},
      {"caf\xc3\xa9", true},
  };
  for (const Case &c : cases) EXPECT_EQ(safe_archive_name(c.name), c.safe) << c.name;
  // A name that is not UTF-8 cannot be made a path: an error, not a refusal.
  EXPECT_THROW(safe_archive_name("bad\xff"), fs::filesystem_error);
  // 0xC3 opens a two-byte character and the name ends before the second byte. 0xFF, in the line
  // above, occurs nowhere in UTF-8.
  EXPECT_THROW(safe_archive_name("sub/\xc3"), fs::filesystem_error);
}

TEST(ModArchiveNames, HexAppendersAndSymbolDecoder) {
  // The first byte is 0xAB and the other 31 are zero, so the text is "ab" and then 62 zeros, 64
  // digits in all.
  u8 bytes[32] = {0xAB};
  EXPECT_EQ(hex32(bytes), "ab" + std::string(62, '0'));
  std::vector<u8> out;
  // 258 is 0x0102, written low byte first as 2, 1, 0, 0. The 16-bit zero adds two more bytes
  // behind it, which shows that both calls append.
  append_le32(&out, 258);
  append_le16(&out, 0);
  EXPECT_EQ(out, (std::vector<u8>{2, 1, 0, 0, 0, 0}));

  // Two codes of one bit each: code 0 stands for the first symbol in the list, 65, and code 1 for
  // the second, 66.
  DeflateHuffman table = {};
  table.count[1] = 2;
  table.symbols = {65, 66};
  const u8 zero = 0x00, one = 0x01;
  // Each reader gets one byte, by a pointer to it and one past it. DEFLATE takes the lowest bit
  // first, so 0x00 yields code 0 and 0x01 yields code 1.
  DeflateBits b0 = {&zero, &zero + 1, 0, 0}, b1 = {&one, &one + 1, 0, 0};
  u16 sym = 0;
  ASSERT_TRUE(decode_symbol(b0, table, sym));
  EXPECT_EQ(sym, 65);
  ASSERT_TRUE(decode_symbol(b1, table, sym));
  EXPECT_EQ(sym, 66);
  // Start and end are the same, so there is no bit to read. The call must fail and leave the 7 in
  // sym as it was.
  DeflateBits empty = {&zero, &zero, 0, 0};
  sym = 7;
  EXPECT_FALSE(decode_symbol(empty, table, sym));
  EXPECT_EQ(sym, 7);
  table.count[1] = 2;
  table.symbols = {65};  // the counts promise more than the list holds
  // The bit 1 is a valid code by the counts but points at a second symbol that the list lacks, so
  // decoding must fail and not read past the list.
  DeflateBits b2 = {&one, &one + 1, 0, 0};
  EXPECT_FALSE(decode_symbol(b2, table, sym));

  // A buffer of one byte has room for the terminator alone: the x is replaced by 0 and nothing of
  // the text is written.
  char buf[1] = {'x'};
  write_text(buf, 1, "text");
  EXPECT_EQ(buf[0], 0);
}

// Seven archives hold the same package in different ZIP forms. Each is installed, compared with
// the fixture and removed again within its turn, since a file install refuses a version that is
// already there.
TEST_F(ArchiveTest, ArchivesFromZipfileAndInfoZipInstallAndRemove) {
  for (const char *name : {"python-stored.snesmod", "python-deflated.snesmod", "infozip-0.snesmod",
                           "infozip-9.snesmod", "backslash-names.snesmod", "long-comment.snesmod",
                           "descriptors.snesmod"}) {
    ASSERT_EQ(p_->install(nullptr, archive(name).c_str()), 1) << name << ": " << p_->error(nullptr);
    EXPECT_STREQ(p_->error(nullptr), "");
    expect_package_files();
    EXPECT_EQ(state().selections.at("twk.archived").version, "2.1");
    EXPECT_EQ(p_->version_count(nullptr, "twk.archived"), 1);
    EXPECT_TRUE(leftovers(root_.path()).empty());
    ASSERT_EQ(p_->remove(nullptr, "twk.archived", "2.1"), 1) << name << ": " << p_->error(nullptr);
    EXPECT_FALSE(fs::exists(installed()));
  }
  // Removing a version takes its own folder away and leaves the package's folder standing, even
  // with no version left in it.
  EXPECT_TRUE(fs::is_directory(root_ / "packages/twk.archived"));
  // The second install of one version is refused and the first stays.
  ASSERT_EQ(p_->install(nullptr, archive("infozip-9.snesmod").c_str()), 1);
  EXPECT_EQ(p_->install(nullptr, archive("python-stored.snesmod").c_str()), 0);
  EXPECT_STREQ(p_->error(nullptr), "twk.archived 2.1 is already installed");
  expect_package_files();
  EXPECT_TRUE(leftovers(root_.path()).empty());
  // 4,096 entries are read.
  fs::remove_all(installed());
  // This archive carries the same ID and version, which is why the installed folder had to be
  // deleted before it could go in.
  ASSERT_EQ(p_->install(nullptr, archive("most.snesmod").c_str()), 1) << p_->error(nullptr);
  EXPECT_TRUE(fs::exists(installed() / "f/4094"));
}

// Each refusal is checked for its whole message, and after each one the version installed at the
// start is compared again, so a failed install that touched its files would show up at the archive
// that caused it.
TEST_F(ArchiveTest, RefusalsLeaveNothingBehind) {
  // A version installed before keeps its files through every refusal.
  ASSERT_EQ(p_->install(nullptr, archive("python-stored.snesmod").c_str()), 1);
  struct Case {
    const char *archive;
    std::string message;
  } cases[] = {
      {"climbs-out.snesmod", "unsafe ZIP path: ../evil.txt"},
      {"climbs-out-later.snesmod", "unsafe ZIP path: a/../../evil.txt"},
      {"absolute.snesmod", "unsafe ZIP path: /etc/evil"},
      {"leading-backslash.snesmod", "unsafe ZIP path: /evil.txt"},
      {"drive-letter.snesmod", "unsafe ZIP path: C:evil.txt"},
      {"encrypted.snesmod", "encrypted ZIP entries are not supported"},
      {"bzip2.snesmod", "ZIP compression method is not supported"},
      {"bad-crc.snesmod", "ZIP entry checksum failed: manifest.toml"},
      {"truncated.snesmod", "ZIP central directory is invalid"},
      {"long-name.snesmod", "ZIP entry name is truncated"},
      {"too-many.snesmod", "ZIP central directory is invalid"},
      {"too-large.snesmod", "expanded archive exceeds the size limit"},
      {"no-manifest.snesmod", "archive has no root manifest.toml"},
      {"manifest-folder.snesmod", "archive has no root manifest.toml"},
      {"nested-manifest.snesmod", "archive has no root manifest.toml"},
      // The later of two manifests is the one read.
      {"duplicate-manifest.snesmod", "manifest is missing required package fields"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(p_->install(nullptr, archive(c.archive).c_str()), 0) << c.archive;
    EXPECT_EQ(std::string(p_->error(nullptr)), c.message) << c.archive;
    EXPECT_TRUE(leftovers(root_.path()).empty()) << c.archive;
    expect_package_files();
    // This is the folder above the root, where "../evil.txt" would land if it were resolved from
    // the root.
    EXPECT_FALSE(fs::exists(fs::path(root_.path()).parent_path() / "evil.txt"));
  }
  // The same bytes install under the other extension, so the file name alone causes this refusal.
  const fs::path plain = root_ / "package.zip";
  fs::copy_file(archive("python-stored.snesmod"), plain);
  EXPECT_EQ(p_->install(nullptr, plain.c_str()), 0);
  EXPECT_STREQ(p_->error(nullptr), "SNES mod archives must use the .snesmod extension");
  // Two bytes are too few for a ZIP end record, which takes at least 22, and give "not a ZIP
  // archive". The 100 bytes further down are long enough but hold no end record, and so get a
  // different message.
  write_file(root_ / "short.snesmod", "PK");
  EXPECT_EQ(p_->install(nullptr, (root_ / "short.snesmod").c_str()), 0);
  EXPECT_STREQ(p_->error(nullptr), "not a ZIP archive");
  write_file(root_ / "noend.snesmod", std::string(100, 'x'));
  EXPECT_EQ(p_->install(nullptr, (root_ / "noend.snesmod").c_str()), 0);
  EXPECT_STREQ(p_->error(nullptr), "ZIP end record is missing");
  EXPECT_EQ(p_->install(nullptr, (root_ / "none.snesmod").c_str()), 0);
  EXPECT_EQ(std::string(p_->error(nullptr)), "cannot open " + (root_ / "none.snesmod").string());
}

// Entries are files and folders whatever else the archive says of them: an
// entry a Unix tool marked as a link holds the link's text, and a name given
// twice holds the later entry's bytes.
TEST_F(ArchiveTest, LinksAndRepeatedNamesExtractAsPlainFiles) {
  ASSERT_EQ(p_->install(nullptr, archive("symlink.snesmod").c_str()), 1) << p_->error(nullptr);
  // symlink_status() looks at the entry itself. Plain is_regular_file() on the path would follow a
  // link and could pass for one.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(installed() / "link")));
  EXPECT_EQ(read_file_text(installed() / "link"), "/etc/passwd");
  ASSERT_EQ(p_->remove(nullptr, "twk.archived", "2.1"), 1) << p_->error(nullptr);
  ASSERT_EQ(p_->install(nullptr, archive("repeated-name.snesmod").c_str()), 1)
      << p_->error(nullptr);
  EXPECT_EQ(read_file_text(installed() / "readme.txt"), "second");
  EXPECT_EQ(read_file_text(installed() / "sub/x.txt"),
            read_file_text(fixtures() / "archive/pkg/sub/x.txt"));
  EXPECT_TRUE(leftovers(root_.path()).empty());
}

// The expanded size may reach 256 MiB exactly: the readme's declared size
// is raised until the total is the limit, then one more.
TEST_F(ArchiveTest, ExpandedSizeLimitIsInclusive) {
  // The archive is patched in memory and only its entry list is read. Nothing is extracted, so a
  // declared size can be tried without that many bytes behind it.
  std::vector<u8> bytes = bytes_of(read_file_text(archive("python-stored.snesmod")));
  std::vector<ArchiveEntry> entries;
  std::string error;
  ASSERT_TRUE(read_archive_entries(bytes, entries, error)) << error;
  // Adds up what the other entries declare, so that the readme can be given just the rest of the
  // limit.
  u64 others = 0;
  for (const ArchiveEntry &e : entries)
    if (e.name != "readme.txt") others += e.uncompressed_size;
  const std::string key = "readme.txt";
  size_t at = 0;
  // A central directory header starts with "PK", 1, 2 and has 46 fixed bytes before its name. Both
  // must match, since the name alone also stands in the entry's local header.
  for (size_t i = 0; i + 46 < bytes.size(); i++) {
    if (bytes[i] == 'P' && bytes[i + 1] == 'K' && bytes[i + 2] == 1 && bytes[i + 3] == 2 &&
        std::string((const char *)&bytes[i + 46], key.size()) == key)
      at = i;
  }
  // 0 means not found: a central header cannot be at the start of this archive, where the first
  // local header lies.
  ASSERT_NE(at, 0u);
  // The uncompressed size lies 24 bytes into the central header, four bytes with the lowest first.
  auto set_size = [&](u32 v) {
    for (int k = 0; k < 4; k++) bytes[at + 24 + k] = u8(v >> (8 * k));
  };
  // 268435456 is 256 * 1024 * 1024. If the others took 1,000 bytes, the readme would declare
  // 268434456 and the total would be the limit exactly; the second call goes one byte over.
  set_size(u32(268435456 - others));
  EXPECT_TRUE(read_archive_entries(bytes, entries, error)) << error;
  set_size(u32(268435456 - others + 1));
  EXPECT_FALSE(read_archive_entries(bytes, entries, error));
  EXPECT_EQ(error, "expanded archive exceeds the size limit");
}

TEST_F(ArchiveTest, ABadManifestOrVersionIsRefusedAfterExtraction) {
  ScratchDir pkg;
  // The ZIP itself is sound and only its manifest is at fault, so the refusal comes once the files
  // are already staged, and the staging folder has to be cleared away again.
  write_file(pkg / "manifest.toml", manifest("twk.bad", "../escape", feature("f")));
  const fs::path zip = root_ / "bad.snesmod";
  ASSERT_EQ(sh("cd '" + pkg.path() + "' && zip -q -r '" + zip.string() + "' ."), 0);
  EXPECT_EQ(p_->install(nullptr, zip.c_str()), 0);
  EXPECT_STREQ(p_->error(nullptr), "unsafe package version: ../escape");
  write_file(pkg / "manifest.toml", "not a manifest\n");
  // zip adds to an archive that exists, so the old file is deleted to make the second one hold the
  // new package alone.
  fs::remove(zip);
  ASSERT_EQ(sh("cd '" + pkg.path() + "' && zip -q -r '" + zip.string() + "' ."), 0);
  EXPECT_EQ(p_->install(nullptr, zip.c_str()), 0);
  EXPECT_STREQ(p_->error(nullptr), "invalid manifest line 1");
  EXPECT_TRUE(leftovers(root_.path()).empty());
  EXPECT_FALSE(fs::exists(fs::path(root_.path()).parent_path() / "escape"));
}

// A version that is not UTF-8, or a destination that cannot even be looked
// at (a version too long for the system, beside an installed one), fails the
// whole install through the entry's exception report, as a name that is not
// UTF-8 does; nothing is left in the root.
TEST_F(ArchiveTest, AVersionThatCannotNameAFolderFailsTheWholeInstall) {
  ScratchDir pkg;
  const fs::path zip = root_ / "odd.snesmod";
  // Packs and installs twk.odd with the given version. It leaves the result to the caller, as one
  // call is meant to succeed and two to fail.
  auto install = [&](const std::string &version) {
    write_file(pkg / "manifest.toml", manifest("twk.odd", version, feature("f")));
    fs::remove(zip);
    EXPECT_EQ(sh("cd '" + pkg.path() + "' && zip -q -r '" + zip.string() + "' ."), 0);
    return p_->install(nullptr, zip.c_str());
  };
  // Version 1 goes in first so that packages/twk.odd exists. Under a missing folder the lookup of
  // an overlong name would just find nothing and raise no error.
  ASSERT_EQ(install("1"), 1) << p_->error(nullptr);
  // The first version holds a byte that is not UTF-8. The second has 300 characters, more than the
  // 255 bytes Linux file systems commonly allow in one name.
  for (const std::string &version : {std::string("1.\xFF"), std::string(300, 'v')}) {
    SCOPED_TRACE(version.substr(0, 8));
    // The exception is reported twice: a line on stderr that names the entry, and the provider's
    // own error text with a different opening.
    const std::string err = capture_stderr([&] { EXPECT_EQ(install(version), 0); });
    EXPECT_EQ(err.rfind("mods: provider_install failed: ", 0), 0u) << err;
    EXPECT_EQ(std::string(p_->error(nullptr)).rfind("Mods are unavailable: ", 0), 0u)
        << p_->error(nullptr);
    EXPECT_TRUE(leftovers(root_.path()).empty());
    // One folder may be left here, that of version 1, so neither failed install has put anything
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "packages" / "twk.odd"),
                            fs::directory_iterator()),
              1);
  }
}

TEST_F(ArchiveTest, BlobInstallChecksTheDigestAndReplaces) {
  const std::string bytes = read_file_text(archive("infozip-9.snesmod"));
  const std::vector<u8> blob = bytes_of(bytes);
  std::string upper = sha_hex(blob);
  // sha_hex() gives lower case, so installing with this digest shows that letter case does not
  // matter in the comparison.
  for (char &c : upper) c = char(toupper((unsigned char)c));
  char id[32], version[8], error[160];
  // Empty data is passed as a null pointer with length 0. The three buffers are shared by the
  // calls, so each check reads what the latest call wrote.
  auto install = [&](const std::vector<u8> &data, const char *digest) {
    return snes_mod_runtime_install_blob_c(data.empty() ? nullptr : data.data(), u32(data.size()),
                                           digest, id, sizeof id, version, sizeof version, error,
                                           sizeof error);
  };
  EXPECT_EQ(install({}, upper.c_str()), 0);
  EXPECT_STREQ(error, "nothing was received");
  EXPECT_EQ(install(blob, ""), 0);
  EXPECT_STREQ(error, "refusing to install without a digest to check against");
  // A leading space is enough for a mismatch: the digest is compared as given and not trimmed.
  EXPECT_EQ(install(blob, (" " + upper).c_str()), 0);
  EXPECT_STREQ(error,
               "the package that arrived is not the one the host sent (digest mismatch); nothing "
               "was installed");
  ASSERT_EQ(install(blob, upper.c_str()), 1) << error;
  EXPECT_STREQ(id, "twk.archived");
  EXPECT_STREQ(version, "2.1");
  EXPECT_STREQ(error, "");
  expect_package_files();
  // The second blob install replaces the first, leaving nothing aside.
  write_file(installed() / "stale.txt", "from before");
  ASSERT_EQ(install(blob, upper.c_str()), 1) << error;
  // The stale file was put into the installed folder by hand. Its absence shows that the folder is
  // replaced whole, where writing over the old files would have kept it.
  EXPECT_FALSE(fs::exists(installed() / "stale.txt"));
  expect_package_files();
  EXPECT_TRUE(leftovers(root_.path()).empty());
  // The digest given for the junk is its true one, so it gets past the digest check and the
  // refusal comes from the ZIP reader.
  const std::vector<u8> junk = bytes_of("PK" + std::string(40, 'x'));
  EXPECT_EQ(install(junk, sha_hex(junk).c_str()), 0);
  EXPECT_STREQ(error, "ZIP end record is missing");
  EXPECT_TRUE(leftovers(root_.path()).empty());
  // Switches the shared runtime off directly, which is why it comes last in this test; the next
  // SetUp() initialises it again.
  state().initialized = false;
  EXPECT_EQ(install(blob, upper.c_str()), 0);
  EXPECT_STREQ(error, "mod runtime is not initialized");
}

// A name that is not UTF-8 fails the install through each entry's own
// error report, and nothing is extracted or left behind.
TEST_F(ArchiveTest, ANameThatIsNotUtf8FailsTheWholeInstall) {
  ASSERT_EQ(p_->install(nullptr, archive("python-stored.snesmod").c_str()), 1);
  // The expected reason is taken from an exception built the same way, so the test does not depend
  // on how the standard library or the system words it.
  const std::string why =
      fs::filesystem_error("cannot convert character sequence",
                           std::make_error_code(std::errc::illegal_byte_sequence))
          .what();
  std::string err = capture_stderr(
      [&] { EXPECT_EQ(p_->install(nullptr, archive("not-utf8.snesmod").c_str()), 0); });
  EXPECT_EQ(err, "mods: provider_install failed: " + why + "\n");
  EXPECT_EQ(std::string(p_->error(nullptr)), "Mods are unavailable: " + why);

  const std::vector<u8> blob = bytes_of(read_file_text(archive("not-utf8.snesmod")));
  // Filled with "x" so that the empty string found afterwards shows the call cleared it. For this
  // entry the reason goes to stderr only, unlike the provider's install.
  char error[160] = "x";
  err = capture_stderr([&] {
    EXPECT_EQ(snes_mod_runtime_install_blob_c(blob.data(), u32(blob.size()), sha_hex(blob).c_str(),
                                              nullptr, 0, nullptr, 0, error, sizeof error),
              0);
  });
  EXPECT_EQ(err, "mods: snes_mod_runtime_install_blob_c failed: " + why + "\n");
  EXPECT_STREQ(error, "");
  EXPECT_TRUE(leftovers(root_.path()).empty());
  expect_package_files();
}

// A replacing install removes the old version first; when that cannot be
// done it stops with the reason, and nothing is left aside. An immutable
// file stops the removal even for the superuser.
TEST_F(ArchiveTest, AReplaceThatCannotRemoveTheOldVersionFails) {
  ASSERT_EQ(p_->install(nullptr, archive("python-stored.snesmod").c_str()), 1);
  const fs::path locked = installed() / "locked.txt";
  write_file(locked, "old");
  // The descriptor is opened before the flag is set and kept open, as the same one is needed later
  // to clear it.
  const int fd = open(locked.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  // Reads the flags, adds the immutable one and writes them back, stopping at the first call that
  // fails. It takes the right privilege and a file system that knows the flag; without them the
  // test is skipped.
  const bool immutable = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (!immutable) {
    close(fd);
    GTEST_SKIP() << "cannot make a file immutable here";
  }
  const std::vector<u8> blob = bytes_of(read_file_text(archive("python-stored.snesmod")));
  char error[160];
  // The result is kept and checked only after the flag is cleared. A check that left the test
  // early would leave a file that the scratch folder could not delete.
  const i32 result =
      snes_mod_runtime_install_blob_c(blob.data(), u32(blob.size()), sha_hex(blob).c_str(), nullptr,
                                      0, nullptr, 0, error, sizeof error);
  flags &= ~FS_IMMUTABLE_FL;
  ioctl(fd, FS_IOC_SETFLAGS, &flags);
  close(fd);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(std::string(error), "cannot replace the installed package: Operation not permitted");
  EXPECT_EQ(read_file_text(locked), "old");
  EXPECT_TRUE(leftovers(root_.path()).empty());
}

// A replacing install whose new version cannot take the name has already
// removed the old one. The rename fails across file systems: the package's
// folder links to one in shared memory.
TEST_F(ArchiveTest, AReplaceThatCannotPublishHasRemovedTheOldVersion) {
  struct stat tmp_st, shm_st;
  // Two paths are on different file systems when their device numbers differ. If they share one,
  // the rename would succeed and there would be nothing to test.
  if (stat(root_.path().c_str(), &tmp_st) != 0 || stat("/dev/shm", &shm_st) != 0 ||
      tmp_st.st_dev == shm_st.st_dev)
    GTEST_SKIP() << "needs /dev/shm on another file system";
  const ScratchDir shm("mods", "/dev/shm");
  const fs::path elsewhere = shm.path();
  fs::create_directories(root_ / "packages");
  // With this link the version's folder really lies in shared memory while the new files are
  // staged under the root, so the final rename has to cross file systems.
  fs::create_directory_symlink(elsewhere, root_ / "packages/twk.archived");
  write_file(elsewhere / "2.1/manifest.toml",
             read_file_text(fixtures() / "archive/pkg/manifest.toml"));
  write_file(elsewhere / "2.1/old.txt", "old");
  const std::vector<u8> blob = bytes_of(read_file_text(archive("python-stored.snesmod")));
  char error[160];
  EXPECT_EQ(snes_mod_runtime_install_blob_c(blob.data(), u32(blob.size()), sha_hex(blob).c_str(),
                                            nullptr, 0, nullptr, 0, error, sizeof error),
            0);
  EXPECT_EQ(std::string(error), "cannot publish installed package: Invalid cross-device link");
  // The old version could be deleted where it lay, and only then did the rename fail, so neither
  // the old nor the new one is there afterwards.
  EXPECT_FALSE(fs::exists(elsewhere / "2.1"));
  EXPECT_TRUE(leftovers(root_.path()).empty());
}

TEST(ModPackageZip, DeterministicArchiveAndDigest) {
  // Two copies of one package are made to differ in what must not count: one gets an empty folder,
  // the other a changed file time and mode. The archives still have to be the same byte for byte.
  ScratchDir a, b;
  copy_tree(fixtures() / "archive/pkg", a.path());
  copy_tree(fixtures() / "archive/pkg", b.path());
  fs::create_directories(a / "empty/folder");
  write_file(a / "zero.bin", "");
  write_file(b / "zero.bin", "");
  std::vector<u8> first, second;
  std::string error;
  ASSERT_TRUE(zip_store_tree(a.path(), first, &error)) << error;
  ASSERT_EQ(sh("touch -d '2001-02-03 04:05:06' '" + (b / "readme.txt").string() + "'"), 0);
  chmod((b / "sub.txt").c_str(), 0600);
  ASSERT_TRUE(zip_store_tree(b.path(), second, &error)) << error;
  EXPECT_TRUE(first == second);  // an empty folder leaves no trace, times and modes neither
  // The order: component by component in UTF-16 units, so sub/x before sub.txt.
  const std::string text(first.begin(), first.end());
  // "sub" is compared with "sub.txt" as a component and is the shorter, so it comes first.
  // Comparing whole paths would turn this round, because "." (0x2E) sorts before "/" (0x2F).
  EXPECT_LT(text.find("sub/x.txt"), text.find("sub.txt"));
  EXPECT_LT(text.find("data/level1.bin"), text.find("manifest.toml"));
  // Written into the folder only after it was packed, so the archive does not contain itself.
  // unzip and sha256sum then check the bytes independently of the code under test.
  const fs::path zip = a / "out.snesmod";
  write_file(zip, text);
  EXPECT_EQ(sh("unzip -tq '" + zip.string() + "' > /dev/null"), 0);
  std::string sum;
  {
    FILE *p = popen(("sha256sum '" + zip.string() + "'").c_str(), "r");
    char line[128] = {};
    ASSERT_TRUE(fgets(line, sizeof line, p));
    pclose(p);
    // sha256sum prints 64 hex digits and then the file name, so only the first 64 characters are
    // kept.
    sum = std::string(line, 64);
  }
  EXPECT_EQ(sha_hex(first), sum);
  std::vector<ArchiveEntry> entries;
  ASSERT_TRUE(read_archive_entries(first, entries, error)) << error;
  // Five files from the fixture and zero.bin; the empty folder adds no entry. The CRC-32 of no
  // bytes is 0, as checked below.
  EXPECT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries.back().name, "zero.bin");
  EXPECT_EQ(entries.back().crc, 0u);
  EXPECT_EQ(entries.back().uncompressed_size, 0u);

  ScratchDir c;
  write_file(c / "B", "upper");
  write_file(c / "a", "lower");
  std::vector<u8> cased;
  ASSERT_TRUE(zip_store_tree(c.path(), cased, &error));
  const std::string ct(cased.begin(), cased.end());
  // A local header has 30 fixed bytes, so the character at 30 is the first of the first name. "B"
  // is 0x42 and "a" is 0x61; an order that ignored case would put "a" first.
  EXPECT_EQ(ct.substr(30, 1), "B");  // code-unit order, not folded
  ScratchDir d;
  fs::create_directories(d / "only/empty");
  std::vector<u8> none;
  EXPECT_FALSE(zip_store_tree(d.path(), none, &error));
  EXPECT_EQ(error, "package directory is empty");
}

TEST(ModPackageZip, FileCountLimitAndLinks) {
  ScratchDir s;
  // f0 to f4095 are 4,096 files, the most that is accepted. Adding f4096 makes 4,097 and the call
  // fails.
  for (int i = 0; i < 4096; i++) write_file(s / ("f" + std::to_string(i)), "");
  std::vector<u8> out;
  std::string error;
  EXPECT_TRUE(zip_store_tree(s.path(), out, &error)) << error;
  write_file(s / "f4096", "");
  out.clear();
  EXPECT_FALSE(zip_store_tree(s.path(), out, &error));
  EXPECT_EQ(error, "package has too many files");

  ScratchDir t, outside;
  write_file(t / "manifest.toml", "m");
  write_file(t / "data/real.bin", "inside");
  write_file(outside / "secret.txt", "secret");
  // The target is relative to the link and stays inside the package, so the link is accepted and
  // packed under its own name.
  fs::create_symlink("data/real.bin", t / "alias.bin");
  out.clear();
  ASSERT_TRUE(zip_store_tree(t.path(), out, &error)) << error;
  const std::string packed(out.begin(), out.end());
  EXPECT_NE(packed.find("alias.bin"), std::string::npos);
  fs::create_symlink(outside / "secret.txt", t / "leak.txt");
  out.clear();
  EXPECT_FALSE(zip_store_tree(t.path(), out, &error));
  EXPECT_EQ(error, "package file links outside the package: leak.txt");
  // The refused link is taken away first, or the next call would fail on it before showing how a
  // linked folder is treated.
  fs::remove(t / "leak.txt");
  fs::create_directory_symlink(outside.path(), t / "linked-dir");  // not followed
  out.clear();
  ASSERT_TRUE(zip_store_tree(t.path(), out, &error)) << error;
  // The outside file has "secret" in both its name and its text, so this one search would find
  // either of them in the archive.
  EXPECT_EQ(std::string(out.begin(), out.end()).find("secret"), std::string::npos);
}

TEST_F(ArchiveTest, DigestsExportAndReinstall) {
  ASSERT_EQ(p_->install(nullptr, archive("python-deflated.snesmod").c_str()), 1);
  // A digest takes 64 digits and a terminator, 65 bytes. The other buffer is one byte short on
  // purpose, and the calls given it must fail.
  char digest[65], small[64];
  ASSERT_EQ(snes_mod_runtime_package_digest_c("twk.archived", nullptr, digest, sizeof digest), 1);
  EXPECT_EQ(snes_mod_runtime_package_digest_c("twk.archived", "2.1", small, sizeof small), 0);
  // An empty version is accepted, as the null one above is, and so is having no buffer at all: the
  // call then only says whether there is a digest.
  EXPECT_EQ(snes_mod_runtime_package_digest_c("twk.archived", "", nullptr, 0), 1);
  u8 *blob = nullptr;
  u32 length = 0;
  char exported[65], error[128];
  EXPECT_EQ(snes_mod_runtime_export_package_c("twk.archived", "2.1", &blob, &length, small,
                                              sizeof small, error, sizeof error),
            0);
  EXPECT_STREQ(error, "digest buffer too small");
  // A known package without the version asked for and an ID that is not installed get different
  // messages; the next call shows the second.
  EXPECT_EQ(snes_mod_runtime_export_package_c("twk.archived", "9", &blob, &length, nullptr, 0,
                                              error, sizeof error),
            0);
  EXPECT_STREQ(error, "twk.archived is not installed at version 9");
  EXPECT_EQ(snes_mod_runtime_export_package_c("nope", "9", &blob, &length, nullptr, 0, error,
                                              sizeof error),
            0);
  EXPECT_STREQ(error, "not installed: nope");
  ASSERT_EQ(snes_mod_runtime_export_package_c("twk.archived", "2.1", &blob, &length, exported,
                                              sizeof exported, error, sizeof error),
            1)
      << error;
  EXPECT_STREQ(exported, digest);
  // The bytes are copied first because the exported block is the caller's to give back, through
  // the runtime's own free function, and is gone after that.
  const std::vector<u8> bytes(blob, blob + length);
  snes_mod_runtime_free_blob_c(blob);
  // The package digest is the SHA-256 of the exported archive. The package came from a deflated
  // ZIP, so the digest belongs to the repacked form and not to the file that was installed.
  EXPECT_EQ(sha_hex(bytes), digest);
  // The exported blob installs on another machine and digests the same.
  ScratchDir other;
  // Initialising again points the shared runtime at an empty root, which plays the second machine.
  // The digest from the first is what the blob is checked against there.
  ASSERT_TRUE(mod_runtime_initialize(other.path(), kGame, kRomSha, nullptr));
  ASSERT_EQ(snes_mod_runtime_install_blob_c(bytes.data(), length, digest, nullptr, 0, nullptr, 0,
                                            error, sizeof error),
            1)
      << error;
  char again[65];
  ASSERT_EQ(snes_mod_runtime_package_digest_c("twk.archived", "2.1", again, sizeof again), 1);
  EXPECT_STREQ(again, digest);
  // A failed attempt keeps failing for the catalog's life.
  EXPECT_EQ(snes_mod_runtime_package_digest_c("later.pkg", "1", again, sizeof again), 0);
  // This install is the fixture's helper, which puts the package under the root without going
  // through the provider. The digest was asked for just before, when the package was not there
  // yet, and that failure is what the next checks are about.
  install(other.path(), "later.pkg", "1", manifest("later.pkg", "1", feature("f")));
  std::string scan_error;
  ASSERT_TRUE(scan(state(), scan_error));
  EXPECT_EQ(snes_mod_runtime_package_digest_c("later.pkg", "1", again, sizeof again), 0);
  // The scan alone did not help: the digest still failed with the package in place. Initialising
  // again on the same root starts afresh, and the same question now succeeds.
  ASSERT_TRUE(mod_runtime_initialize(other.path(), kGame, kRomSha, nullptr));
  EXPECT_EQ(snes_mod_runtime_package_digest_c("later.pkg", "1", again, sizeof again), 1);
}
