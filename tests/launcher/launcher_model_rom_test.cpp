// Choosing the game file: digests with and without a copier header, the
// verdict rules, the report, and the ROM sidecar written on launch.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "launcher/launcher_model.h"
#include "launcher/launcher_model_internal.h"
#include "launcher/launcher_util.h"
#include "host/host_paths.h"
#include "host/rom_resolve.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

class RomSelection : public ::testing::Test {
 protected:
  void SetUp() override { remove_exe_dir_sidecars(); }
  void TearDown() override { remove_exe_dir_sidecars(); }
  ScratchCwd dir_;
  std::vector<u8> rom_ = synthetic_rom(1);
  SnesDescriptor desc_;
  ModelBox m_;

  void init(const char *rom = nullptr) { launcher_model_init(m_, nullptr, &desc_.d, rom); }
  std::string headline() {
    char buf[96];
    launcher_model_rom_headline(m_, buf, sizeof buf);
    return buf;
  }
  // The file a fresh start selects, with `handed` handed in and rom.cfg and
  // disc.cfg naming the given paths (empty: no such file, nothing handed).
  std::string start_selects(const std::string &handed, const std::string &rom_cfg,
                            const std::string &disc_cfg) {
    remove("rom.cfg");
    remove("disc.cfg");
    remove_exe_dir_sidecars();
    if (!rom_cfg.empty()) write_text("rom.cfg", rom_cfg + "\n");
    if (!disc_cfg.empty()) write_text("disc.cfg", disc_cfg + "\n");
    ModelBox m;
    launcher_model_init(m, nullptr, &desc_.d, handed.empty() ? nullptr : handed.c_str());
    EXPECT_EQ(bool(m->rom_selected), m->rom_path[0] != 0);
    return m->rom_path;
  }
};

TEST_F(RomSelection, HeaderedCopyGivesTheSameDigestsAndVerdict) {
  write_bytes("game.sfc", rom_);
  write_bytes("game.smc", with_copier_header(rom_));
  desc_.expect_sha256(rom_);
  init();
  launcher_model_set_rom(m_, "game.sfc");
  std::string sha256 = m_->rom_sha256_hex, sha1 = m_->rom_sha1_hex, crc = m_->rom_crc32_hex;
  EXPECT_EQ(sha256, sha256_hex(rom_));
  EXPECT_EQ(sha1, sha1_hex(rom_));
  EXPECT_EQ(m_->rom_verdict, LM_VERDICT_VERIFIED);
  EXPECT_STREQ(m_->rom_size_text, "1.00 MB (8 Mbit)");
  launcher_model_set_rom(m_, "game.smc");
  EXPECT_EQ(m_->rom_sha256_hex, sha256);
  EXPECT_EQ(m_->rom_sha1_hex, sha1);
  EXPECT_EQ(m_->rom_crc32_hex, crc);
  EXPECT_EQ(m_->rom_verdict, LM_VERDICT_VERIFIED);
  EXPECT_EQ(headline(), "ROM verified");
  EXPECT_STREQ(m_->rom_display_name, "game.smc");
}

TEST_F(RomSelection, NesHeaderRuleWinsOverTheCopierRule) {
  std::vector<u8> nes(528, 0x11);
  memcpy(nes.data(), "NES\x1a", 4);
  write_bytes("a.nes", nes);
  std::vector<u8> tiny(nes.begin(), nes.begin() + 16);
  write_bytes("b.nes", tiny);
  init();
  launcher_model_set_rom(m_, "a.nes");
  EXPECT_EQ(m_->rom_sha256_hex, sha256_hex(std::vector<u8>(nes.begin() + 16, nes.end())));
  launcher_model_set_rom(m_, "b.nes");
  EXPECT_EQ(m_->rom_sha256_hex, sha256_hex(tiny));  // exactly 16 bytes: hashed whole
}

struct VerdictCase {
  const char *name;
  int file;  // 0 the expected image, 1 another image, 2 zip, 3 7z, 4 rar, 5 gzip, 6 empty, 7 none
  bool expect_sha;
  int dump;  // -1 none, else a known dump of the file (0 not expected, 1 expected)
  int verdict;
  const char *headline;
  const char *detail_start;
};

class Verdicts : public RomSelection, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(Verdicts, Rule) {
  const VerdictCase &c = GetParam();
  std::vector<u8> other = synthetic_rom(2);
  std::vector<u8> file;
  switch (c.file) {
    case 0:
      file = rom_;
      break;
    case 1:
      file = other;
      break;
    case 2:
      file = {'P', 'K', 3, 4, 0, 0, 0, 0};
      break;
    case 3:
      file = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
      break;
    case 4:
      file = {'R', 'a', 'r', '!', 0x1A, 0x07, 0, 0};
      break;
    case 5:
      file = {0x1F, 0x8B, 8, 0};
      break;
    case 6:
      break;
  }
  if (c.file != 7) write_bytes("pick.bin", file);
  if (c.expect_sha) desc_.expect_sha256(rom_);
  std::string sha = c.file == 1 ? sha256_hex(other) : sha256_hex(rom_);
  if (c.dump >= 0) {
    desc_.dumps.push_back(
        {"Rev B (Europe)", sha.c_str(), nullptr, nullptr, c.dump, "Europe's dump runs at 50 Hz."});
    desc_.set_dumps();
  }
  desc_.d.rom_hint = "Any copy of the right dump works.";
  init();
  launcher_model_set_rom(m_, "pick.bin");
  EXPECT_EQ(m_->rom_verdict, c.verdict);
  EXPECT_EQ(headline(), c.headline);
  EXPECT_EQ(std::string(m_->rom_detail).substr(0, strlen(c.detail_start)), c.detail_start)
      << m_->rom_detail;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Verdicts,
    ::testing::Values(
        VerdictCase{"DigestsAgree", 0, true, -1, LM_VERDICT_VERIFIED, "ROM verified", ""},
        VerdictCase{"ExpectedKnownDump", 1, false, 1, LM_VERDICT_VERIFIED, "ROM verified", ""},
        VerdictCase{"WrongDumpWhenDeclared", 1, true, 0, LM_VERDICT_WRONG, "Wrong ROM",
                    "This is Rev B (Europe). Test Game needs the ROM it was built from (SHA-256 "},
        VerdictCase{"KnownDumpNothingDeclared", 1, false, 0, LM_VERDICT_UNVERIFIED,
                    "ROM not verified", ""},
        VerdictCase{"Zip", 2, true, -1, LM_VERDICT_ARCHIVE, "Archive, not a ROM",
                    "This is a ZIP archive, not a ROM. Extract it first, then select the ROM file "
                    "that was inside."},
        VerdictCase{"SevenZip", 3, true, -1, LM_VERDICT_ARCHIVE, "Archive, not a ROM",
                    "This is a 7-Zip archive"},
        VerdictCase{"Rar", 4, true, -1, LM_VERDICT_ARCHIVE, "Archive, not a ROM",
                    "This is a RAR archive"},
        VerdictCase{"Gzip", 5, true, -1, LM_VERDICT_ARCHIVE, "Archive, not a ROM",
                    "This is a gzip archive"},
        VerdictCase{"UnknownDump", 1, true, -1, LM_VERDICT_UNRECOGNIZED, "ROM not recognized",
                    "This file matches no known dump: it may be another revision or region, a "
                    "hack, a translation or a bad dump. Test Game needs the ROM it was built from "
                    "(SHA-256 "},
        VerdictCase{"NothingDeclared", 1, false, -1, LM_VERDICT_UNVERIFIED, "ROM not verified", ""},
        VerdictCase{"Empty", 6, true, -1, LM_VERDICT_UNREADABLE, "ROM unreadable",
                    "This file is empty."},
        VerdictCase{"Missing", 7, true, -1, LM_VERDICT_UNREADABLE, "ROM unreadable",
                    "This file could not be opened. It may have been moved or deleted."}),
    [](const auto &info) { return std::string(info.param.name); });

// The last chosen file that failed its check is remembered by name; a file
// that verifies, or has nothing to check it against, clears it.
TEST_F(RomSelection, TheLastFileThatFailedIsNamed) {
  write_bytes("game.sfc", rom_);
  write_bytes("other.sfc", synthetic_rom(2));
  write_bytes("pack.zip", {'P', 'K', 3, 4, 0, 0, 0, 0});
  const struct {
    const char *file;
    bool fingerprint;
    int rejected;
    const char *name;
  } steps[] = {
      {"game.sfc", true, 0, ""},
      {"other.sfc", true, 1, "other.sfc"},
      {"pack.zip", true, 1, "pack.zip"},
      {"missing.sfc", true, 1, "missing.sfc"},
      {"game.sfc", true, 0, ""},
      {"other.sfc", false, 0, ""},
      {"", true, 0, ""},
  };
  for (const auto &c : steps) {
    SCOPED_TRACE(c.file);
    desc_ = SnesDescriptor();
    if (c.fingerprint) desc_.expect_sha256(rom_);
    init();
    launcher_model_set_rom(m_, c.file);
    EXPECT_EQ(m_->rom_rejected, c.rejected);
    EXPECT_STREQ(m_->rom_rejected_name, c.name);
  }
}

// A name that is no file to read: a pipe or a device is never opened (the
// pipe would wait for a writer) and reads as a file that does not open, like
// a missing one; a folder says so.
TEST_F(RomSelection, ANameThatIsNoFileIsUnreadable) {
  ASSERT_EQ(mkfifo("pipe.sfc", 0600), 0);
  std::filesystem::create_directory("folder.sfc");
  const std::string kNotOpened =
      "This file could not be opened. It may have been moved or deleted.";
  const struct {
    const char *file;
    std::string detail;
  } kCases[] = {
      {"pipe.sfc", kNotOpened},
      {"/dev/null", kNotOpened},
      {"missing.sfc", kNotOpened},
      {"folder.sfc", "This is a folder, not a file."},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.file);
    desc_ = SnesDescriptor();
    desc_.expect_sha256(rom_);
    init();
    launcher_model_set_rom(m_, c.file);
    EXPECT_EQ(m_->rom_verdict, LM_VERDICT_UNREADABLE);
    EXPECT_EQ(std::string(m_->rom_detail), c.detail);
    EXPECT_EQ(headline(), "ROM unreadable");
    EXPECT_FALSE(launcher_model_can_launch(m_));
  }
}

TEST_F(RomSelection, WrongSizeAndTheHostsDescription) {
  std::vector<u8> short_rom(rom_.begin(), rom_.begin() + 700000);
  write_bytes("cut.sfc", short_rom);
  desc_.expect_sha256(rom_);
  desc_.d.describe_rom = [](void *, const u8 *, size_t size, char *text, size_t n) -> i32 {
    snprintf(text, n, "A %zu-byte image.", size);
    return 1;
  };
  init();
  launcher_model_set_rom(m_, "cut.sfc");
  EXPECT_EQ(m_->rom_verdict, LM_VERDICT_UNRECOGNIZED);
  EXPECT_EQ(std::string(m_->rom_detail)
                .rfind("This file matches no known dump. A 700000-byte "
                       "image. Test Game needs the ROM it was built from",
                       0),
            0u)
      << m_->rom_detail;
  EXPECT_FALSE(launcher_model_can_launch(m_));
}

TEST_F(RomSelection, ReportAndLaunchGate) {
  write_bytes("game.sfc", rom_);
  desc_.expect_sha256(rom_);
  init("game.sfc");
  char report[2048];
  int n = launcher_model_rom_report(m_, report, sizeof report);
  std::string text(report, size_t(n));
  EXPECT_EQ(text.rfind("Test Game: ROM verified\nFile: game.sfc\nSHA-256: " + sha256_hex(rom_) +
                           "\nSHA-1: " + sha1_hex(rom_) + "\nCRC32: ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("Required: the ROM it was built from (SHA-256 " + sha256_hex(rom_) + ")\n"),
            std::string::npos);
  EXPECT_EQ(launcher_model_rom_report(m_, report, 0), 0);
  EXPECT_TRUE(launcher_model_can_launch(m_));
  launcher_model_set_rom(m_, "");
  EXPECT_EQ(headline(), "No ROM loaded");
  EXPECT_STREQ(m_->rom_size_text, "--");
  EXPECT_FALSE(launcher_model_can_launch(m_));
}

// The size line: megabytes to two places and whole megabits, rounded down.
TEST_F(RomSelection, SizeLineOfSmallAndLargeRoms) {
  const struct {
    size_t bytes;
    const char *text;
  } cases[] = {{1, "0.00 MB (0 Mbit)"},
               {24, "0.00 MB (0 Mbit)"},
               {32768, "0.03 MB (0 Mbit)"},
               {65536, "0.06 MB (0 Mbit)"},
               {131072, "0.12 MB (1 Mbit)"},
               {1048576, "1.00 MB (8 Mbit)"},
               {3 * 1048576 + 512, "3.00 MB (24 Mbit)"}};
  init();
  for (const auto &c : cases) {
    write_bytes("small.sfc", std::vector<u8>(c.bytes, 0x55));
    launcher_model_set_rom(m_, "small.sfc");
    EXPECT_STREQ(m_->rom_size_text, c.text) << c.bytes;
  }
}

TEST_F(RomSelection, SidecarNamesTheVerifiedFileAndSkipsAWrongOne) {
  write_bytes("game.sfc", rom_);
  write_bytes("other.sfc", synthetic_rom(9));
  desc_.expect_sha256(rom_);
  init("other.sfc");
  launcher_model_commit(m_, nullptr);
  EXPECT_FALSE(file_exists("rom.cfg"));  // not verified: nothing written
  launcher_model_set_rom(m_, "game.sfc");
  launcher_model_commit(m_, nullptr);
  EXPECT_EQ(read_text("rom.cfg"), dir_.file("game.sfc") + "\n");
  // The next run finds it; a CR LF line ending is read too.
  write_text("rom.cfg", dir_.file("game.sfc") + "\r\n");
  ModelBox again;
  launcher_model_init(again, nullptr, &desc_.d, nullptr);
  EXPECT_STREQ(again->rom_path, dir_.file("game.sfc").c_str());
  // A sidecar that names a deleted file is passed over for "disc.cfg".
  remove_exe_dir_sidecars();
  write_text("rom.cfg", dir_.file("gone.sfc") + "\n");
  write_text("disc.cfg", dir_.file("other.sfc") + "\n");
  ModelBox third;
  launcher_model_init(third, nullptr, &desc_.d, nullptr);
  EXPECT_STREQ(third->rom_path, dir_.file("other.sfc").c_str());
  // So is a pipe at the name, without waiting for a writer.
  std::filesystem::remove("rom.cfg");
  ASSERT_EQ(mkfifo("rom.cfg", 0600), 0);
  ModelBox fourth;
  auto started = std::async(std::launch::async,
                            [&] { launcher_model_init(fourth, nullptr, &desc_.d, nullptr); });
  // The limit only decides the failure: a start that passes the pipe over
  // returns at once.
  const bool returned = started.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // A reader left waiting is let go: a writer that opens and closes gives it
  // the end of the file.
  while (started.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    const int fd = open("rom.cfg", O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  }
  EXPECT_TRUE(returned);
  EXPECT_STREQ(fourth->rom_path, dir_.file("other.sfc").c_str());
}

// A verified file whose name holds a line break (the built-in browser lists
// any name) can play, but rom.cfg keeps the ROM it remembered, without a
// word: its one line cannot hold that path.
TEST_F(RomSelection, APathWithALineBreakIsNotRemembered) {
  write_bytes("game.sfc", rom_);
  write_bytes("two\nlines.sfc", rom_);
  desc_.expect_sha256(rom_);
  init("game.sfc");
  launcher_model_commit(m_, nullptr);
  ASSERT_EQ(read_text("rom.cfg"), dir_.file("game.sfc") + "\n");
  launcher_model_set_rom(m_, "two\nlines.sfc");
  EXPECT_TRUE(launcher_model_can_launch(m_));
  // The host's rom.cfg is the one beside the program: here, this folder's.
  korvane_set_exe_path_for_test(dir_.file("game").c_str());
  struct ExePathBack {
    ~ExePathBack() { korvane_set_exe_path_for_test(nullptr); }
  } exe_path_back;
  std::string err = capture_stderr([&] { launcher_model_commit(m_, nullptr); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(read_text("rom.cfg"), dir_.file("game.sfc") + "\n");
  // The game's own cache ignores a path it cannot keep without a word.
  write_bytes("three\nlines.sfc", rom_);
  err = capture_stderr(
      [&] { EXPECT_FALSE(korvane_rom_cache_write(dir_.file("three\nlines.sfc").c_str())); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(read_text("rom.cfg"), dir_.file("game.sfc") + "\n");
  // A tab or an escape breaks no line: such a path is remembered and read
  // back as it is, by the launcher and by the game.
  write_bytes("tab\tand \x1b.sfc", rom_);
  launcher_model_set_rom(m_, "tab\tand \x1b.sfc");
  launcher_model_commit(m_, nullptr);
  EXPECT_EQ(read_text("rom.cfg"), dir_.file("tab\tand \x1b.sfc") + "\n");
  char cached[1024];
  ASSERT_TRUE(korvane_rom_cache_read(cached, sizeof cached));
  EXPECT_EQ(std::string(cached), dir_.file("tab\tand \x1b.sfc"));
  char found[1024];
  ASSERT_TRUE(lm_try_cached_rom_name("rom.cfg", found, sizeof found));
  EXPECT_EQ(std::string(found), dir_.file("tab\tand \x1b.sfc"));
}

// The sidecar files beside a program whose folder's path is longer than
// 1,100 bytes are found and written there: rom.cfg read at the start and
// written on launch, and rom.cfg, disc.cfg and bios.cfg after a media change
// (an empty value removes its file).
TEST_F(RomSelection, SidecarsBesideAProgramInADeepFolder) {
  const std::string kept = lm_sidecar_dir();
  ASSERT_FALSE(kept.empty());
  struct SidecarDirBack {
    const char *dir;
    ~SidecarDirBack() { lm_set_sidecar_dir_for_test(dir); }
  } back{kept.c_str()};
  const std::string program = folder_of_length(dir_.file("program"), 1200);
  lm_set_sidecar_dir_for_test(program.c_str());
  write_bytes("game.sfc", rom_);
  write_bytes("picked.sfc", rom_);
  desc_.expect_sha256(rom_);
  write_text(program + "/rom.cfg", dir_.file("game.sfc") + "\n");
  init();
  EXPECT_STREQ(m_->rom_path, dir_.file("game.sfc").c_str());
  launcher_model_set_rom(m_, dir_.file("picked.sfc").c_str());
  remove("rom.cfg");
  launcher_model_commit(m_, nullptr);
  EXPECT_EQ(read_text(program + "/rom.cfg"), dir_.file("picked.sfc") + "\n");
  remove((program + "/rom.cfg").c_str());
  write_text(program + "/bios.cfg", dir_.file("old.bin") + "\n");
  lm_persist_setup_sidecars(m_);
  EXPECT_EQ(read_text(program + "/rom.cfg"), dir_.file("picked.sfc") + "\n");
  EXPECT_EQ(read_text(program + "/disc.cfg"), dir_.file("picked.sfc") + "\n");
  EXPECT_FALSE(file_exists(program + "/bios.cfg"));
}

// The host names its rom.cfg with the program's folder: a name longer than
// 1,023 characters is kept whole, and that file is read and written, not
// the working folder's.
TEST_F(RomSelection, TheHostsRomCfgInADeepFolderIsKeptWhole) {
  const std::string folder = folder_of_length(dir_.file("program"), 1200);
  for (const char *name : {"game.sfc", "other.sfc", "picked.sfc"}) write_bytes(name, rom_);
  desc_.expect_sha256(rom_);
  const std::string cache = folder + "/rom.cfg";
  write_text(cache, dir_.file("game.sfc") + "\n");
  write_text("rom.cfg", dir_.file("other.sfc") + "\n");
  desc_.d.rom_cache_name = cache.c_str();
  init();
  EXPECT_STREQ(m_->rom_path, dir_.file("game.sfc").c_str());
  launcher_model_set_rom(m_, "picked.sfc");
  launcher_model_commit(m_, nullptr);
  EXPECT_EQ(read_text(cache), dir_.file("picked.sfc") + "\n");
  EXPECT_EQ(read_text("rom.cfg"), dir_.file("other.sfc") + "\n");
}

TEST_F(RomSelection, MediaLockOnlyReidentifiesTheSameFile) {
  write_bytes("game.sfc", rom_);
  write_bytes("other.sfc", synthetic_rom(3));
  desc_.expect_sha256(rom_);
  desc_.d.media_locked = 1;
  init("game.sfc");
  ASSERT_TRUE(m_->media_locked);
  launcher_model_set_rom(m_, "other.sfc");
  launcher_model_set_rom(m_, nullptr);
  EXPECT_STREQ(m_->rom_path, "game.sfc");
  EXPECT_EQ(m_->rom_verdict, LM_VERDICT_VERIFIED);
}

// The host's word on how it will play a file: a stub that answers by the
// file's name, as the game program answers by its bytes.
i32 judge_by_name(void *, const char *path, char *reason, size_t size) {
  std::string p = path;
  struct Answer {
    const char *suffix;
    i32 route;
    const char *reason;
  } answers[] = {
      {"game.sfc", VEZODO_ROM_ROUTE_GAME, "It plays with its game layer."},
      {"plain.sfc", VEZODO_ROM_ROUTE_PLAIN, "It plays as a plain SNES ROM."},
      {"patched.sfc", VEZODO_ROM_ROUTE_REFUSED, "It has been patched."},
      {"headered.smc", VEZODO_ROM_ROUTE_REFUSED, "It has a copier header."},
      {"text.sfc", VEZODO_ROM_ROUTE_NOT_ROM, "This is not a SNES ROM."},
  };
  for (const Answer &a : answers)
    if (p.size() >= strlen(a.suffix) &&
        p.compare(p.size() - strlen(a.suffix), std::string::npos, a.suffix) == 0) {
      snprintf(reason, size, "%s", a.reason);
      return a.route;
    }
  return VEZODO_ROM_ROUTE_DEFAULT;
}

// With and without digests, the host's route decides what PLAY may start and
// what rom.cfg remembers. The verdict line is the launcher's own unless the
// host plays the file, or refuses one the digests alone would take (a copy
// with a copier header) or could not judge (no digests): then the file is not
// recognised, for the host's reason.
TEST_F(RomSelection, TheHostsRouteDecidesVerdictPlayAndMemory) {
  write_bytes("game.sfc", rom_);
  write_bytes("plain.sfc", synthetic_rom(4));
  write_bytes("patched.sfc", synthetic_rom(5));
  std::vector<u8> headered(512, 0);
  headered.insert(headered.end(), rom_.begin(), rom_.end());
  write_bytes("headered.smc", headered);
  write_text("text.sfc", "not a cartridge\n");
  std::vector<u8> noise(70000);
  for (size_t i = 0; i < noise.size(); i++) noise[i] = u8(i * 7919 >> 3);
  write_bytes("noise.bin", noise);
  std::filesystem::create_directory("folder.sfc");
  struct Case {
    const char *file;
    int verdict;
    const char *headline;
    bool playable;
    const char *detail;          // the explanation begins so; "" for none
    const char *detail_digests;  // the same with digests, when it differs
  } cases[] = {
      {"game.sfc", LM_VERDICT_VERIFIED, "ROM verified", true, "", nullptr},
      {"plain.sfc", LM_VERDICT_PLAIN, "Plays as a plain ROM", true, "It plays as a plain", nullptr},
      {"patched.sfc", LM_VERDICT_UNRECOGNIZED, "ROM not recognized", false, "It has been patched.",
       "This file matches no known dump"},
      {"headered.smc", LM_VERDICT_UNRECOGNIZED, "ROM not recognized", false,
       "It has a copier header.", nullptr},
      {"text.sfc", LM_VERDICT_NOT_ROM, "Not a ROM", false, "This is not a SNES ROM.", nullptr},
      {"folder.sfc", LM_VERDICT_UNREADABLE, "ROM unreadable", false, "This is a folder", nullptr},
  };
  for (bool digests : {false, true}) {
    desc_ = SnesDescriptor();
    if (digests) desc_.expect_sha256(rom_);
    desc_.d.judge_rom = judge_by_name;
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.file) + (digests ? " with digests" : ""));
      remove("rom.cfg");
      remove_exe_dir_sidecars();
      ModelBox m;
      launcher_model_init(m, nullptr, &desc_.d, c.file);
      EXPECT_EQ(m->rom_verdict, c.verdict);
      char buf[96];
      launcher_model_rom_headline(m, buf, sizeof buf);
      EXPECT_EQ(std::string(buf), c.headline);
      EXPECT_EQ(launcher_model_can_launch(m), c.playable);
      EXPECT_EQ(launcher_model_rom_playable(m), c.playable);
      const std::string detail = digests && c.detail_digests ? c.detail_digests : c.detail;
      EXPECT_EQ(std::string(m->rom_detail).rfind(detail, 0), 0u) << m->rom_detail;
      if (detail.empty()) {
        EXPECT_STREQ(m->rom_detail, "");
      }
      launcher_model_commit(m, nullptr);
      EXPECT_EQ(file_exists("rom.cfg"), c.playable);
    }
  }
  // Without the host's word (another console's host), a folder is still no
  // game file and random bytes are never remembered while a digest is known.
  desc_ = SnesDescriptor();
  init("folder.sfc");
  EXPECT_EQ(m_->rom_verdict, LM_VERDICT_UNREADABLE);
  EXPECT_STREQ(m_->rom_detail, "This is a folder, not a file.");
  EXPECT_FALSE(launcher_model_can_launch(m_));
  desc_.expect_sha256(rom_);
  remove("rom.cfg");
  ModelBox noisy;
  launcher_model_init(noisy, nullptr, &desc_.d, "noise.bin");
  EXPECT_EQ(noisy->rom_verdict, LM_VERDICT_UNRECOGNIZED);
  EXPECT_FALSE(launcher_model_can_launch(noisy));
  launcher_model_commit(noisy, nullptr);
  EXPECT_FALSE(file_exists("rom.cfg"));
}

// A ROM path handed in that does not open gives way to the one rom.cfg
// remembers, then to disc.cfg's; only when none gives a file is it selected
// as it is, and the verdict says it is missing. With the media lock it is
// taken as it is.
TEST_F(RomSelection, AHandedRomThatDoesNotOpenGivesWayToTheRememberedOne) {
  write_bytes("game.sfc", rom_);
  write_bytes("disc.sfc", synthetic_rom(6));
  std::filesystem::create_directory("folder.sfc");
  const std::string game = dir_.file("game.sfc"), disc = dir_.file("disc.sfc");
  struct Case {
    std::string handed, rom_cfg, disc_cfg;  // empty: no rom.cfg, no disc.cfg
    std::string selected;
  } cases[] = {
      {"missing.sfc", game, "", game},
      {"folder.sfc", game, "", game},
      {"missing.sfc", dir_.file("gone.sfc"), disc, disc},
      {"missing.sfc", "", "", "missing.sfc"},
      {"disc.sfc", game, "", "disc.sfc"},  // a handed file that opens stays
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.handed + " / " + (c.rom_cfg.empty() ? "-" : c.rom_cfg));
    EXPECT_EQ(start_selects(c.handed, c.rom_cfg, c.disc_cfg), c.selected);
  }
  remove("rom.cfg");
  remove("disc.cfg");
  init("missing.sfc");
  EXPECT_STREQ(m_->rom_path, "missing.sfc");
  EXPECT_EQ(m_->rom_verdict, LM_VERDICT_UNREADABLE);
  EXPECT_NE(std::string(m_->rom_detail).find("could not be opened"), std::string::npos);
  EXPECT_FALSE(launcher_model_can_launch(m_));
  write_text("rom.cfg", dir_.file("game.sfc") + "\n");
  desc_.d.media_locked = 1;
  ModelBox locked;
  launcher_model_init(locked, nullptr, &desc_.d, "missing.sfc");
  EXPECT_STREQ(locked->rom_path, "missing.sfc");
}

// A remembered or handed path longer than the selection keeps (511
// characters) is never cut, which would name another file: it is not taken.
// So is a rom.cfg line longer than its reader keeps (1,023 characters).
TEST_F(RomSelection, APathLongerThanTheSelectionKeepsIsNotTaken) {
  auto deep_file = [&](size_t at_least) {
    std::string folder = dir_.path();
    while (folder.size() + 10 < at_least) folder += "/" + std::string(100, 'd');
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/game.sfc";
    write_bytes(path, rom_);
    return path;
  };
  const std::string long_path = deep_file(600), longer_path = deep_file(1100);
  ASSERT_GT(long_path.size(), 511u);
  ASSERT_GT(longer_path.size(), 1023u);
  write_bytes("game.sfc", rom_);
  struct Case {
    const char *name;
    std::string handed, rom_cfg, disc_cfg, selected;
  } cases[] = {
      {"remembered", "", long_path, "", ""},
      {"remembered, over the line reader", "", longer_path, "", ""},
      {"remembered, then disc.cfg", "", long_path, dir_.file("game.sfc"), dir_.file("game.sfc")},
      {"handed", long_path, "", "", ""},
      {"handed, then rom.cfg", long_path, dir_.file("game.sfc"), "", dir_.file("game.sfc")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(start_selects(c.handed, c.rom_cfg, c.disc_cfg), c.selected);
  }
}

// Paths the host hands over are never cut into another file's name: the
// host's rom.cfg in a deep folder is the file the choice is remembered in,
// and a locked ROM path longer than the selection keeps selects nothing, so
// that the launcher hands the host's own path back unchanged.
TEST_F(RomSelection, TheHostsLongPathsAreKeptWholeOrNotTaken) {
  write_bytes("game.sfc", rom_);
  desc_.expect_sha256(rom_);
  // A folder of 509 bytes: a name cut to 511 would be "<folder>/r".
  std::string folder = dir_.path();
  while (folder.size() + 101 < 509) folder += "/" + std::string(100, 'f');
  folder += "/" + std::string(509 - folder.size() - 1, 'g');
  ASSERT_EQ(folder.size(), 509u);
  std::filesystem::create_directories(folder);
  const std::string cache = folder + "/rom.cfg";
  desc_.d.rom_cache_name = cache.c_str();
  init("game.sfc");
  ASSERT_EQ(m_->rom_verdict, LM_VERDICT_VERIFIED);
  launcher_model_commit(m_, nullptr);
  EXPECT_EQ(read_text(cache), dir_.file("game.sfc") + "\n");
  EXPECT_FALSE(file_exists(folder + "/r"));

  const std::string locked = folder + "/" + std::string(56, 'l') + ".sfc";
  ASSERT_GT(locked.size(), 511u);
  desc_.d.media_locked = 1;
  init(locked.c_str());
  EXPECT_STREQ(launcher_model_effective_rom_path(m_), "");
  EXPECT_FALSE(m_->rom_selected);
}

}  // namespace
