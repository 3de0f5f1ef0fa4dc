// Memory cards, ROM patches and their refusals, the password record, disc
// sets and firmware checks, battery-save import, and the background job slot.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/crc32.h"
#include "base/picked_path.h"
#include "launcher/ips_patch.h"
#include "launcher/launcher_model.h"
#include "launcher/memcard_format.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/bps_writer.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_run.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/permissions_bind.h"
#include "tests/support/scratch_dir.h"

namespace {

// ---- Memory card ----

TEST(Memcard, FormattedImageIsTheDocumentedLayout) {
  std::vector<u8> want(131072, 0xFF);
  std::fill(want.begin(), want.begin() + 64 * 128, 0);
  auto frame = [&](int f) { return &want[size_t(f) * 128]; };
  frame(0)[0] = 'M', frame(0)[1] = 'C', frame(0)[127] = 0x0E;
  for (int f = 1; f <= 15; f++) {
    frame(f)[0] = 0xA0, frame(f)[8] = frame(f)[9] = 0xFF, frame(f)[127] = 0xA0;
  }
  for (int f = 16; f <= 35; f++) {
    for (int i : {0, 1, 2, 3, 8, 9}) frame(f)[i] = 0xFF;
    frame(f)[127] = 0x00;
  }
  memcpy(frame(63), frame(0), 128);
  ScratchCwd dir;
  ASSERT_EQ(pravik_memcard_format_file("card.mcd"), 0);
  EXPECT_TRUE(read_text("card.mcd") == std::string(want.begin(), want.end()));
  write_text("taken.mcd", "mine");
  EXPECT_EQ(pravik_memcard_format_file("taken.mcd"), -1);
  EXPECT_EQ(read_text("taken.mcd"), "mine");
  EXPECT_EQ(pravik_memcard_format_file(""), -1);
  // A link to a missing file is a missing file: the card is made where the
  // link points, and the link stays; a second card there is refused.
  std::filesystem::create_directory("cards");
  std::filesystem::create_symlink("cards/linked.mcd", "link.mcd");
  ASSERT_EQ(pravik_memcard_format_file("link.mcd"), 0);
  EXPECT_TRUE(std::filesystem::is_symlink("link.mcd"));
  EXPECT_TRUE(read_text("cards/linked.mcd") == std::string(want.begin(), want.end()));
  EXPECT_EQ(pravik_memcard_format_file("link.mcd"), -1);
}

// ---- Patches ----

std::vector<u8> bytes(const std::string &s) {
  return std::vector<u8>(s.begin(), s.end());
}

// A BPS patch from actions; the footer's checksums are computed unless
// overridden by the caller afterwards.
std::vector<u8> bps(const std::vector<u8> &src, const std::vector<u8> &target,
                    const std::vector<u8> &actions, u64 target_size_field = ~0ull) {
  return bps_patch(src, target, actions,
                   target_size_field == ~0ull ? target.size() : target_size_field);
}

int apply(const std::vector<u8> &src, const std::vector<u8> &patch, std::vector<u8> *out,
          u64 max = kPatchMaxTarget) {
  u8 *data = nullptr;
  size_t n = 0;
  int ok =
      patch.size() >= 4 && !memcmp(patch.data(), "BPS1", 4)
          ? bps_apply_bounded(src.data(), src.size(), patch.data(), patch.size(), &data, &n, max)
          : ips_apply_bounded(src.data(), src.size(), patch.data(), patch.size(), &data, &n, max);
  if (ok) out->assign(data, data + n);
  free(data);
  return ok;
}

TEST(Patches, IpsRecordsRunsAndGrowth) {
  std::vector<u8> src = bytes("abcdefgh"), out;
  // Write "XY" at 2, a run of three 'Z' at 5, then "Q" at 10 past the end.
  std::string ips = std::string("PATCH") + std::string("\0\0\x02\0\x02XY", 7) +
                    std::string("\0\0\x05\0\0\0\x03Z", 8) + std::string("\0\0\x0a\0\x01Q", 6) +
                    "EOF";
  ASSERT_EQ(apply(src, bytes(ips), &out), 1);
  EXPECT_EQ(std::string(out.begin(), out.end()), std::string("abXYeZZZ\0\0Q", 11));
  // Two stray bytes after the last record and no EOF are accepted.
  std::string stray = std::string("PATCH") + std::string("\0\0\x01\0\x01Y", 6) + "zz";
  ASSERT_EQ(apply(src, bytes(stray), &out), 1);
  EXPECT_EQ(std::string(out.begin(), out.end()), "aYcdefgh");
  EXPECT_EQ(ips_detect_format(bytes("PATCH").data(), 5), PATCH_IPS);
  EXPECT_EQ(ips_detect_format(bytes("IPS32").data(), 5), PATCH_IPS32);
  EXPECT_EQ(ips_detect_format(bytes("BPS1").data(), 4), PATCH_BPS);
  EXPECT_EQ(ips_detect_format(bytes("PAT").data(), 3), PATCH_UNKNOWN);
}

TEST(Patches, BpsCopiesAndOverlappingTargetCopy) {
  std::vector<u8> src = bytes("0123456789"), out;
  std::vector<u8> target = bytes("01234AAAAA89");
  std::vector<u8> actions;
  append_bps_number(&actions, (5 - 1) << 2 | 0);  // source read 5
  append_bps_number(&actions, (1 - 1) << 2 | 1);  // target read 1
  actions.push_back('A');
  append_bps_number(&actions, (4 - 1) << 2 | 3);  // target copy 4 from offset 5 (overlapping)
  append_bps_number(&actions, 5 << 1);
  append_bps_number(&actions, (2 - 1) << 2 | 2);  // source copy 2 from offset 8
  append_bps_number(&actions, 8 << 1);
  std::vector<u8> patch = bps(src, target, actions);
  ASSERT_EQ(apply(src, patch, &out), 1);
  EXPECT_EQ(out, target);
}

struct Refusal {
  const char *name;
  std::vector<u8> src, patch;
};

// Every patch refusal, from crafted patches; none leaves output.
TEST(Patches, Refusals) {
  std::vector<u8> src = bytes("0123456789");
  std::vector<u8> good_actions;
  append_bps_number(&good_actions, (10 - 1) << 2 | 0);
  std::vector<u8> good = bps(src, src, good_actions);
  std::vector<u8> flipped = good;
  flipped[5] ^= 1;
  std::vector<u8> wrong_src = bytes("0123456780");
  std::vector<u8> huge_target;
  append_bps_number(&huge_target, 0);
  std::vector<u8> huge = bps(src, src, huge_target, 1ull << 40);
  std::vector<u8> past_source;
  append_bps_number(&past_source, (11 - 1) << 2 | 0);
  std::vector<u8> too_long_action;
  append_bps_number(&too_long_action, (20 - 1) << 2 | 1);
  std::vector<u8> copy_before_start;
  append_bps_number(&copy_before_start, (1 - 1) << 2 | 2);
  append_bps_number(&copy_before_start, (1 << 1) | 1);  // offset -1
  std::vector<u8> target_copy_ahead;
  append_bps_number(&target_copy_ahead, (1 - 1) << 2 | 3);
  append_bps_number(&target_copy_ahead, 0);  // reads the byte being written
  std::vector<u8> long_number = bytes("BPS1");
  for (int i = 0; i < 11; i++) long_number.push_back(0);
  append_le32(&long_number, crc32_compute(src.data(), src.size()));
  append_le32(&long_number, 0);
  append_le32(&long_number, crc32_compute(long_number.data(), long_number.size()));
  std::string ips32_far = std::string("IPS32") + std::string("\xff\xff\xff\xf0\0\x01Z", 7) + "EEOF";
  std::string ips_cut = std::string("PATCH") + std::string("\0\0\x01\0\x05YY", 7);
  std::string ips_cut_run = std::string("PATCH") + std::string("\0\0\x01\0\0\0", 6);
  Refusal cases[] = {
      {"PatchCrc", src, flipped},
      {"SourceCrc", wrong_src, good},
      {"TargetTooLarge", src, huge},
      {"SourceReadPastTheSource", src, bps(src, src, past_source)},
      {"ActionLongerThanTheTarget", src, bps(src, src, too_long_action)},
      {"SourceCopyBeforeTheStart", src, bps(src, src, copy_before_start)},
      {"TargetCopyAtTheWritePosition", src, bps(src, src, target_copy_ahead)},
      {"NumberLongerThanTenBytes", src, long_number},
      {"Ips32BeyondTheBound", src, bytes(ips32_far)},
      {"IpsDataCut", src, bytes(ips_cut)},
      {"IpsRunCut", src, bytes(ips_cut_run)},
      {"UnknownHeader", src, bytes("HELLO WORLD")},
      {"TooShort", src, bytes("PATC")},
  };
  for (const Refusal &c : cases) {
    std::vector<u8> out;
    EXPECT_EQ(apply(c.src, c.patch, &out, 1 << 20), 0) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
  }
}

class PatchSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    rom_ = synthetic_rom(7, 4096);
    write_bytes("game.SFC", rom_);
    std::filesystem::create_directories("cache");
    desc_.expect_sha256(rom_);
    desc_.d.offers_rom_patch = 1;
    desc_.d.patch_cache_dir = "cache";
    desc_.d.offers_msu1 = 1;
  }
  ScratchCwd dir_;
  std::vector<u8> rom_;
  SnesDescriptor desc_;
  ModelBox m_;
};

TEST_F(PatchSelection, PreparesVerifiesAndCachesUnderItsDigestName) {
  std::string ips = std::string("PATCH") + std::string("\0\0\x02\0\x02XY", 7) + "EOF";
  write_text("fix.ips", ips);
  launcher_model_init(m_, nullptr, &desc_.d, "game.SFC");
  ASSERT_EQ(m_->rom_verdict, LM_VERDICT_VERIFIED);
  launcher_model_set_rom_patch(m_, "fix.ips");
  EXPECT_TRUE(m_->settings.rom_patch_on);
  ASSERT_EQ(launcher_model_prepare_rom_patch(m_), 1) << m_->rom_patch_status;
  std::vector<u8> patched = rom_;
  patched[2] = 'X', patched[3] = 'Y';
  std::string name = "cache/" + sha1_hex(rom_) + "-" + sha1_hex(bytes(ips)) + ".SFC";
  EXPECT_STREQ(m_->prepared_rom_path, name.c_str());
  EXPECT_EQ(read_text(name), std::string(patched.begin(), patched.end()));
  EXPECT_STREQ(launcher_model_effective_rom_path(m_), name.c_str());
  EXPECT_STREQ(m_->rom_patch_status, "Patch prepared and checksum-verified.");
  char crc[16];
  snprintf(crc, sizeof crc, "%08x", crc32_compute(patched.data(), patched.size()));
  EXPECT_STREQ(m_->settings.prepared_crc32, crc);
  // Refusals of the preparation.
  write_text("bad.ips", "NOTAPATCH");
  launcher_model_set_rom_patch(m_, "bad.ips");
  EXPECT_EQ(launcher_model_prepare_rom_patch(m_), 0);
  EXPECT_STREQ(m_->rom_patch_status,
               "Patch rejected: wrong source, invalid data, or checksum failure.");
  EXPECT_STREQ(m_->prepared_rom_path, "");
  launcher_model_set_rom_patch(m_, "missing.ips");
  EXPECT_EQ(launcher_model_prepare_rom_patch(m_), 0);
  EXPECT_STREQ(m_->rom_patch_status, "Could not read the source ROM or patch file.");
  launcher_model_clear_rom_patch(m_);
  launcher_model_toggle_rom_patch(m_);
  EXPECT_STREQ(m_->rom_patch_status, "Select a patch file first.");
}

// A cache that cannot be stored says which step failed in the status line
// (the terminal hears nothing): the file could not be made in the cache
// folder, or it could not take its name there. Either way nothing is left
// behind and no prepared file is named.
TEST_F(PatchSelection, ACacheThatCannotBeStoredNamesTheStepThatFailed) {
  const std::string ips = std::string("PATCH") + std::string("\0\0\x02\0\x02XY", 7) + "EOF";
  write_text("fix.ips", ips);
  write_text("plain-file", "not a folder");
  const std::string name = sha1_hex(rom_) + "-" + sha1_hex(bytes(ips)) + ".SFC";
  std::filesystem::create_directory("cache/" + name);
  launcher_model_init(m_, nullptr, &desc_.d, "game.SFC");
  ASSERT_EQ(m_->rom_verdict, LM_VERDICT_VERIFIED);
  const struct {
    const char *cache_dir, *status;
  } cases[] = {
      {"cache", "Could not publish the patched-ROM cache."},  // a folder at the final name
      {"plain-file", "Could not write the patched-ROM cache."},
      {"plain-file/sub", "Could not write the patched-ROM cache."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.cache_dir);
    snprintf(m_->patch_cache_dir, sizeof m_->patch_cache_dir, "%s", c.cache_dir);
    launcher_model_set_rom_patch(m_, "fix.ips");
    const std::string err =
        capture_stderr([&] { EXPECT_EQ(launcher_model_prepare_rom_patch(m_), 0); });
    EXPECT_EQ(err, "");
    EXPECT_STREQ(m_->rom_patch_status, c.status);
    EXPECT_STREQ(m_->prepared_rom_path, "");
  }
  EXPECT_TRUE(std::filesystem::is_directory("cache/" + name));
  EXPECT_TRUE(std::filesystem::is_empty("cache/" + name));
  std::vector<std::string> left;
  for (const auto &e : std::filesystem::directory_iterator("."))
    left.push_back(e.path().filename().string());
  for (const auto &e : std::filesystem::directory_iterator("cache"))
    left.push_back("cache/" + e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"cache", "cache/" + name, "fix.ips", "game.SFC",
                                            "plain-file"}));
  EXPECT_EQ(read_text("plain-file"), "not a folder");
}

// Whatever stands at the cache file's name is replaced by the new file: a
// link there is never written through, and a read-only file left by an
// earlier run does not keep the game from starting.
TEST_F(PatchSelection, TheCacheNameIsReplacedNotWrittenThrough) {
  const std::string ips = std::string("PATCH") + std::string("\0\0\x02\0\x02XY", 7) + "EOF";
  write_text("fix.ips", ips);
  std::vector<u8> patched = rom_;
  patched[2] = 'X', patched[3] = 'Y';
  const std::string name = "cache/" + sha1_hex(rom_) + "-" + sha1_hex(bytes(ips)) + ".SFC";
  const struct {
    const char *what;
    std::function<void()> place;
  } cases[] = {
      {"a link to a file elsewhere", [&] { std::filesystem::create_symlink("../victim", name); }},
      {"a read-only file",
       [&] {
         write_text(name, "stale");
         std::filesystem::permissions(name, std::filesystem::perms::owner_read);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    write_text("victim", "precious");
    std::filesystem::remove(name);
    c.place();
    launcher_model_init(m_, nullptr, &desc_.d, "game.SFC");
    ASSERT_EQ(m_->rom_verdict, LM_VERDICT_VERIFIED);
    launcher_model_set_rom_patch(m_, "fix.ips");
    ASSERT_EQ(launcher_model_prepare_rom_patch(m_), 1) << m_->rom_patch_status;
    EXPECT_STREQ(m_->prepared_rom_path, name.c_str());
    EXPECT_FALSE(std::filesystem::is_symlink(name));
    EXPECT_EQ(read_text(name), std::string(patched.begin(), patched.end()));
    EXPECT_EQ(read_text("victim"), "precious");
    EXPECT_FALSE(std::filesystem::exists(name + ".tmp"));
  }
}

// A sibling that already holds exactly the MSU-1 patched image is selected
// as it is, with the line of a written one and no status of its own.
TEST_F(PatchSelection, AnMsu1SiblingHoldingThePatchedImageIsSelected) {
  write_text("msu1.ips", std::string("PATCH") + std::string("\0\0\x00\0\x01M", 6) + "EOF");
  desc_.d.msu1_patch_path = "msu1.ips";
  desc_.d.has_expected_crc32 = 1;
  desc_.d.expected_crc32 = crc32_compute(rom_.data(), rom_.size());
  std::vector<u8> patched = rom_;
  patched[0] = 'M';
  write_bytes("game.msu1.SFC", patched);
  launcher_model_init(m_, nullptr, &desc_.d, "game.SFC");
  ASSERT_TRUE(m_->msu1_offer_pending);
  const std::string err = capture_stderr([&] { launcher_model_apply_msu1_patch(m_); });
  EXPECT_EQ(err, "launcher: wrote MSU-1 patched ROM: game.msu1.SFC\n");
  EXPECT_STREQ(m_->rom_path, "game.msu1.SFC");
  EXPECT_FALSE(m_->msu1_offer_pending);
  EXPECT_STREQ(m_->status_text, "");
  EXPECT_EQ(read_text("game.msu1.SFC"), std::string(patched.begin(), patched.end()));
}

// The player's file name reaches the terminal with its control bytes
// escaped.
TEST_F(PatchSelection, Msu1LinesEscapeTheFileName) {
  write_text("msu1.ips", std::string("PATCH") + std::string("\0\0\x00\0\x01M", 6) + "EOF");
  desc_.d.msu1_patch_path = "msu1.ips";
  desc_.d.has_expected_crc32 = 1;
  desc_.d.expected_crc32 = crc32_compute(rom_.data(), rom_.size());
  write_bytes("ga\x1b[2Jme.SFC", rom_);
  launcher_model_init(m_, nullptr, &desc_.d, "ga\x1b[2Jme.SFC");
  ASSERT_TRUE(m_->msu1_offer_pending);
  const std::string err = capture_stderr([&] { launcher_model_apply_msu1_patch(m_); });
  EXPECT_EQ(err, "launcher: wrote MSU-1 patched ROM: ga\\u001b[2Jme.msu1.SFC\n");
  EXPECT_STREQ(m_->rom_path, "ga\x1b[2Jme.msu1.SFC");
}

// The host's MSU-1 patch is written once beside the image and never over a
// file already there; each way it can fail has its line on the error stream
// and leaves the status line empty.
TEST_F(PatchSelection, Msu1SiblingIsNeverOverwritten) {
  std::string ips = std::string("PATCH") + std::string("\0\0\x00\0\x01M", 6) + "EOF";
  write_text("msu1.ips", ips);
  write_text("broken.ips", "PATCH\0\0");
  desc_.d.has_expected_crc32 = 1;
  desc_.d.expected_crc32 = crc32_compute(rom_.data(), rom_.size());
  struct Case {
    const char *what;
    const char *patch;
    bool taken, limited;
    const char *line;
  };
  const Case cases[] = {
      {"a bad patch", "broken.ips", false, false, "launcher: IPS patch failed (broken.ips)\n"},
      {"a name taken", "msu1.ips", true, false, "launcher: cannot write game.msu1.SFC\n"},
      {"a short write", "msu1.ips", false, true, "launcher: short write to game.msu1.SFC\n"},
      {"written", "msu1.ips", false, false, "launcher: wrote MSU-1 patched ROM: game.msu1.SFC\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("game.msu1.SFC");
    if (c.taken) write_text("game.msu1.SFC", "the player's own file");
    desc_.d.msu1_patch_path = c.patch;
    launcher_model_init(m_, nullptr, &desc_.d, "game.SFC");
    ASSERT_TRUE(m_->msu1_offer_pending);
    const std::string err = capture_stderr([&] {
      if (c.limited) {
        FileSizeLimit limit(1024);  // the bytes stop short of the image's 4 KiB
        launcher_model_apply_msu1_patch(m_);
      } else {
        launcher_model_apply_msu1_patch(m_);
      }
    });
    EXPECT_EQ(err, c.line);
    EXPECT_STREQ(m_->status_text, "");  // the line on the error stream is the only word
    const bool written = std::string(c.what) == "written";
    EXPECT_STREQ(m_->rom_path, written ? "game.msu1.SFC" : "game.SFC");
    EXPECT_EQ(m_->msu1_offer_pending, !written);
    if (c.taken) {
      EXPECT_EQ(read_text("game.msu1.SFC"), "the player's own file");
    } else if (written) {
      EXPECT_EQ(read_text("game.msu1.SFC")[0], 'M');
    } else {
      EXPECT_FALSE(std::filesystem::exists("game.msu1.SFC"));
    }
  }
  std::vector<std::string> left;
  for (const auto &e : std::filesystem::directory_iterator("."))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"broken.ips", "cache", "game.SFC", "game.msu1.SFC",
                                            "msu1.ips"}));
}

// Links left at the names the patch writers once used for their temporary
// files ("<name>.tmp") are never written through.
TEST_F(PatchSelection, LinksAtOldTemporaryNamesAreNotFollowed) {
  std::string ips = std::string("PATCH") + std::string("\0\0\x00\0\x01M", 6) + "EOF";
  write_text("msu1.ips", ips);
  write_text("fix.ips", ips);
  desc_.d.msu1_patch_path = "msu1.ips";
  desc_.d.has_expected_crc32 = 1;
  desc_.d.expected_crc32 = crc32_compute(rom_.data(), rom_.size());
  write_text("victim", "precious");
  std::filesystem::create_symlink("victim", "game.msu1.SFC.tmp");
  const std::string cached = "cache/" + sha1_hex(rom_) + "-" + sha1_hex(bytes(ips)) + ".SFC";
  std::filesystem::create_symlink("../victim", cached + ".tmp");
  launcher_model_init(m_, nullptr, &desc_.d, "game.SFC");
  ASSERT_TRUE(m_->msu1_offer_pending);
  launcher_model_apply_msu1_patch(m_);
  EXPECT_STREQ(m_->rom_path, "game.msu1.SFC");
  EXPECT_EQ(read_text("game.msu1.SFC")[0], 'M');
  launcher_model_set_rom(m_, "game.SFC");
  launcher_model_set_rom_patch(m_, "fix.ips");
  ASSERT_EQ(launcher_model_prepare_rom_patch(m_), 1) << m_->rom_patch_status;
  EXPECT_EQ(read_text(cached)[0], 'M');
  EXPECT_EQ(read_text("victim"), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(cached));
}

TEST_F(PatchSelection, PasswordRecord) {
  desc_.d.password_save_path = "pw.sav";
  launcher_model_init(m_, nullptr, &desc_.d, nullptr);
  launcher_model_password_commit(m_, "1234-5678-1234");
  EXPECT_STREQ(m_->password, "1234-5678-1234");
  EXPECT_EQ(read_text("pw.sav").size(), 2048u);
  launcher_model_password_commit(m_, "9234-5678-1234");  // 9 is no digit of the record
  EXPECT_STREQ(m_->password, "1234-5678-1234");
  std::string rec = read_text("pw.sav");
  rec[10] = 3;  // a digit changed without its check byte
  write_text("pw.sav", rec);
  launcher_model_password_reload(m_);
  EXPECT_STREQ(m_->password, "");
}

// The password text file is saved as the settings files are: through a link
// to a missing file it is created where the link points, and in a folder
// that takes no new file the file there is written in place. A pipe at
// either password file's name is never read (nothing would answer).
TEST_F(PatchSelection, PasswordTextIsSavedWhereTheFileCannotBeReplaced) {
  namespace fs = std::filesystem;
  fs::create_directories("elsewhere");
  fs::create_symlink("elsewhere/pw.txt", "pw-link.txt");
  desc_.d.password_text_path = "pw-link.txt";
  launcher_model_init(m_, nullptr, &desc_.d, nullptr);
  launcher_model_password_commit(m_, "1234-5678-1234");
  EXPECT_STREQ(m_->password, "1234-5678-1234");
  EXPECT_TRUE(fs::is_symlink("pw-link.txt"));
  EXPECT_EQ(read_text("elsewhere/pw.txt"), "1234-5678-1234\n");

  fs::create_directories("locked");
  write_text("locked/pw.txt", "8888-8888-8888\n");
  const unsigned long long inode = file_inode("locked/pw.txt");
  fs::permissions("locked", fs::perms(0555));
  desc_.d.password_text_path = "locked/pw.txt";
  {
    const PermissionsBind bind;  // root too
    ModelBox m;
    launcher_model_init(m, nullptr, &desc_.d, nullptr);
    EXPECT_STREQ(m->password, "8888-8888-8888");
    launcher_model_password_commit(m, "2222-3333-4444");
    EXPECT_STREQ(m->password, "2222-3333-4444");
  }
  fs::permissions("locked", fs::perms::owner_all);
  EXPECT_EQ(read_text("locked/pw.txt"), "2222-3333-4444\n");
  EXPECT_EQ(file_inode("locked/pw.txt"), inode);  // written where it stands
  EXPECT_EQ(files_in("locked"), 1u);              // no other file was made

  ASSERT_EQ(mkfifo("pw.fifo", 0600), 0);
  for (const bool record : {false, true}) {
    SCOPED_TRACE(record ? "save file" : "text file");
    desc_.d.password_save_path = record ? "pw.fifo" : nullptr;
    desc_.d.password_text_path = record ? nullptr : "pw.fifo";
    EXPECT_TRUE(in_child([&] {
      ModelBox m;
      launcher_model_init(m, nullptr, &desc_.d, nullptr);
      launcher_model_password_reload(m);
      return m->password[0] == 0;
    }));
  }
}

// A password text file that is there but cannot be read (write-only) is
// never written: it keeps what it held. The record goes into a regular file
// only: through a link to a device (a node of the null device here, whose
// writes inotify reports) nothing is written.
TEST_F(PatchSelection, PasswordFilesThatCannotBeReadAreNeverWritten) {
  write_text("pw.txt", "8888-8888-8888\n");
  chmod("pw.txt", 0200);
  desc_.d.password_text_path = "pw.txt";
  {
    const PermissionsBind bind;  // root too
    ModelBox m;
    launcher_model_init(m, nullptr, &desc_.d, nullptr);
    launcher_model_password_commit(m, "1234-5678-1234");
  }
  chmod("pw.txt", 0600);
  EXPECT_EQ(read_text("pw.txt"), "8888-8888-8888\n");
  desc_.d.password_text_path = nullptr;

  if (mknod("null.dev", S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "no device node can be made here";
  std::filesystem::create_symlink("null.dev", "pw-dev.sav");
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotify_add_watch(watch, "null.dev", IN_MODIFY), 0);
  desc_.d.password_save_path = "pw-dev.sav";
  {
    ModelBox m;
    launcher_model_init(m, nullptr, &desc_.d, nullptr);
    launcher_model_password_commit(m, "1234-5678-1234");
    EXPECT_STREQ(m->password, "");
  }
  char events[4096];
  EXPECT_LT(read(watch, events, sizeof events), 0);  // no write reached the device
  close(watch);
}

// The regular files below `folder`.
std::vector<std::string> files_below(const std::string &folder) {
  std::vector<std::string> out;
  for (const auto &e : std::filesystem::recursive_directory_iterator(folder))
    if (!e.is_directory()) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A host's path too long for the model's 512-byte arrays is left out whole,
// never cut into the name of another file: the password record (and with its
// save file the text file, which would otherwise take the password in its
// place), a lone password text file, the MSU-1 patch (a file at the cut name
// is never read as the patch) and the battery save.
TEST_F(PatchSelection, HostPathsTooLongToHoldAreLeftOutWhole) {
  const std::string deep = folder_of_length(dir_.path() + "/deep", 580);
  const std::string cut_decoy = (deep + "/x").substr(0, 511);
  write_text(cut_decoy, "PATCH");  // where a cut path would lead
  write_text(deep + "/msu1.ips", "PATCH");
  write_text(deep + "/save.srm", "old save");
  write_text("new.srm", "new save");
  const std::vector<std::string> before = files_below(dir_.path() + "/deep");
  const std::string save_pw = deep + "/pw.sav", text_pw = deep + "/pw.txt";
  {
    desc_.d.password_save_path = save_pw.c_str();
    desc_.d.password_text_path = "pw.txt";
    ModelBox m;
    launcher_model_init(m, nullptr, &desc_.d, nullptr);
    EXPECT_STREQ(m->password_save_path, "");
    EXPECT_STREQ(m->password_text_path, "");
    launcher_model_password_commit(m, "1234-5678-1234");
    EXPECT_STREQ(m->password, "");
    EXPECT_FALSE(file_exists("pw.txt"));
  }
  {
    desc_.d.password_save_path = nullptr;
    desc_.d.password_text_path = text_pw.c_str();
    ModelBox m;
    launcher_model_init(m, nullptr, &desc_.d, nullptr);
    launcher_model_password_commit(m, "1234-5678-1234");
    EXPECT_STREQ(m->password, "");
  }
  {
    desc_.d.password_text_path = nullptr;
    const std::string msu1 = deep + "/msu1.ips", save = deep + "/save.srm";
    desc_.d.msu1_patch_path = msu1.c_str();
    desc_.d.has_expected_crc32 = 1;
    desc_.d.expected_crc32 = crc32_compute(rom_.data(), rom_.size());
    desc_.d.save_path = save.c_str();
    ModelBox m;
    launcher_model_init(m, nullptr, &desc_.d, "game.SFC");
    EXPECT_FALSE(m->msu1_offer_pending);
    launcher_model_apply_msu1_patch(m);
    EXPECT_STREQ(m->rom_path, "game.SFC");
    EXPECT_FALSE(m->offers_save);
    EXPECT_FALSE(launcher_model_import_sram(m, "new.srm"));
  }
  EXPECT_EQ(files_below(dir_.path() + "/deep"), before);
  EXPECT_EQ(read_text(deep + "/save.srm"), "old save");
  EXPECT_FALSE(file_exists("game.msu1.SFC"));
}

TEST_F(PatchSelection, BatterySaveImportKeepsTheOldSave) {
  desc_.d.save_path = "saves/save.srm";
  std::filesystem::create_directories("saves");
  write_text("saves/save.srm", "old save");
  write_text("new.srm", "new save");
  launcher_model_init(m_, nullptr, &desc_.d, nullptr);
  ASSERT_TRUE(launcher_model_import_sram(m_, "new.srm"));
  EXPECT_EQ(read_text("saves/save.srm"), "new save");
  EXPECT_EQ(read_text("saves/save.srm.1.bak"), "old save");
  // Neither action confirms itself in the status line.
  EXPECT_STREQ(m_->status_text, "");
  // A file that cannot be read changes nothing.
  EXPECT_FALSE(launcher_model_import_sram(m_, "missing.srm"));
  EXPECT_EQ(read_text("saves/save.srm"), "new save");
  EXPECT_EQ(read_text("saves/save.srm.1.bak"), "old save");
  ASSERT_TRUE(launcher_model_clear_sram(m_));
  EXPECT_FALSE(file_exists("saves/save.srm"));
  EXPECT_EQ(read_text("saves/save.srm.2.bak"), "new save");
  EXPECT_STREQ(m_->status_text, "");
  // With no save in place there is nothing to keep.
  ASSERT_TRUE(launcher_model_import_sram(m_, "new.srm"));
  EXPECT_STREQ(m_->status_text, "");
  EXPECT_FALSE(file_exists("saves/save.srm.3.bak"));
  // The bytes already in place are imported like any others (a save
  // already kept byte for byte is not copied again).
  ASSERT_TRUE(launcher_model_import_sram(m_, "new.srm"));
  EXPECT_STREQ(m_->status_text, "");
  EXPECT_EQ(read_text("saves/save.srm"), "new save");
  EXPECT_FALSE(file_exists("saves/save.srm.3.bak"));
}

// Import and Clear copy a save of any size, a piece at a time: one over
// 64 MiB is imported, and kept when it is cleared.
TEST_F(PatchSelection, BatterySavesOfAnySizeAreImportedAndKept) {
  constexpr off_t kSize = (off_t(64) << 20) + 1;
  FILE *big = fopen("big.srm", "wb");  // a hole, then 'Z' as the last byte
  ASSERT_NE(big, nullptr);
  ASSERT_EQ(fseeko(big, kSize - 1, SEEK_SET), 0);
  fputc('Z', big);
  ASSERT_EQ(fclose(big), 0);
  desc_.d.save_path = "saves/save.srm";
  std::filesystem::create_directories("saves");
  write_text("saves/save.srm", "old save");
  launcher_model_init(m_, nullptr, &desc_.d, nullptr);
  ASSERT_TRUE(launcher_model_import_sram(m_, "big.srm")) << m_->status_text;
  EXPECT_STREQ(m_->status_text, "");
  EXPECT_EQ(std::filesystem::file_size("saves/save.srm"), u64(kSize));
  EXPECT_EQ(read_text("saves/save.srm.1.bak"), "old save");
  ASSERT_TRUE(launcher_model_clear_sram(m_)) << m_->status_text;
  EXPECT_FALSE(file_exists("saves/save.srm"));
  EXPECT_EQ(std::filesystem::file_size("saves/save.srm.2.bak"), u64(kSize));
  EXPECT_EQ(read_text("saves/save.srm.2.bak").back(), 'Z');
}

// Import twice, Import then Clear, and the other orders: every save the
// player had is still on disk afterwards, each kept once (twice only where
// the same file was imported over itself: the save in place and its copy).
TEST_F(PatchSelection, BatterySaveActionsNeverLoseASave) {
  struct Case {
    const char *what;
    const char *steps;  // i: import a.srm, j: import b.srm, c: clear
    const char *twice;  // the save found twice on disk, if any
  };
  const Case cases[] = {
      {"import twice", "ij", nullptr},           {"import then clear", "ic", nullptr},
      {"import the same twice", "ii", "save A"}, {"clear then import", "ci", nullptr},
      {"import, clear, import", "icj", nullptr},
  };
  desc_.d.save_path = "saves/save.srm";
  std::filesystem::create_directories("saves");
  write_text("a.srm", "save A");
  write_text("b.srm", "save B");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto &e : std::filesystem::directory_iterator("saves"))
      std::filesystem::remove(e.path());
    write_text("saves/save.srm", "the player's own save");
    launcher_model_init(m_, nullptr, &desc_.d, nullptr);
    std::set<std::string> had = {"the player's own save"};
    for (const char *step = c.steps; *step; step++) {
      if (*step == 'c') {
        EXPECT_TRUE(launcher_model_clear_sram(m_)) << m_->status_text;
      } else {
        EXPECT_TRUE(launcher_model_import_sram(m_, *step == 'i' ? "a.srm" : "b.srm"))
            << m_->status_text;
        had.insert(*step == 'i' ? "save A" : "save B");
      }
    }
    std::multiset<std::string> on_disk;
    for (const auto &e : std::filesystem::directory_iterator("saves"))
      on_disk.insert(read_text(e.path().string()));
    for (const std::string &save : had)
      EXPECT_EQ(on_disk.count(save), c.twice && save == c.twice ? 2u : 1u) << save;
  }
}

// A numbered name that is a link to the same bytes keeps nothing: what a
// link leads to can change. The save is copied under the next free number.
TEST_F(PatchSelection, ALinkIsNoBackupOfTheSave) {
  desc_.d.save_path = "saves/save.srm";
  std::filesystem::create_directories("saves");
  write_text("saves/save.srm", "the player's own save");
  write_text("elsewhere.srm", "the player's own save");
  std::filesystem::create_symlink(dir_.file("elsewhere.srm"), "saves/save.srm.1.bak");
  launcher_model_init(m_, nullptr, &desc_.d, nullptr);
  ASSERT_TRUE(launcher_model_clear_sram(m_)) << m_->status_text;
  EXPECT_FALSE(std::filesystem::is_symlink("saves/save.srm.2.bak"));
  EXPECT_EQ(read_text("saves/save.srm.2.bak"), "the player's own save");
}

// Where no rename can be made the save is imported as a plain write would
// write it: a save that is a link to nothing gets its file where the link
// points (nothing to keep), a save that links into a folder taking no new
// file and another owner's save in a shared folder with the sticky bit
// (only root hands a file to another user) are written where they stand,
// the old save kept beside the save's name first.
TEST_F(PatchSelection, BatterySaveImportWritesWhereNoRenameCanBeMade) {
  write_text("new.srm", "new save");
  std::filesystem::create_directories("saves");
  std::filesystem::create_directories("elsewhere");
  struct Case {
    const char *what;
    const char *save;
    const char *written;  // where the imported save lands
    const char *kept;     // the numbered copy of the old save, if any
    bool sticky;
  };
  const Case cases[] = {
      {"a link to nothing", "saves/save.srm", "elsewhere/made.srm", nullptr, false},
      {"a link into a locked folder", "saves/save.srm", "locked/save.srm", "saves/save.srm.1.bak",
       false},
      {"another owner's save", "shared/save.srm", "shared/save.srm", "shared/save.srm.1.bak", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.sticky) {
      if (!plant_others_file_in_sticky_folder("shared", "save.srm", "old save")) continue;
    } else if (!c.kept) {
      std::filesystem::create_symlink("../elsewhere/made.srm", c.save);
    } else {
      std::filesystem::create_directories("locked");
      write_text("locked/save.srm", "old save");
      std::filesystem::permissions("locked", std::filesystem::perms(0555));
      std::filesystem::create_symlink("../locked/save.srm", c.save);
    }
    desc_.d.save_path = c.save;
    launcher_model_init(m_, nullptr, &desc_.d, nullptr);
    {
      const PermissionsBind bind(c.sticky);  // root too
      EXPECT_TRUE(launcher_model_import_sram(m_, "new.srm")) << m_->status_text;
    }
    EXPECT_STREQ(m_->status_text, "");
    EXPECT_EQ(read_text(c.written), "new save");
    if (c.kept) {
      EXPECT_EQ(read_text(c.kept), "old save");
    }
    EXPECT_EQ(std::filesystem::is_symlink(c.save), !c.sticky);
    EXPECT_EQ(temporaries_in(std::filesystem::path(c.save).parent_path()),
              std::vector<std::string>{});
    if (std::filesystem::exists("locked"))
      std::filesystem::permissions("locked", std::filesystem::perms::owner_all);
    for (const char *gone : {"saves", "locked", "shared", "elsewhere"})
      std::filesystem::remove_all(gone);
    std::filesystem::create_directories("saves");
    std::filesystem::create_directories("elsewhere");
  }
}

// A fresh install has no saves folder before the first run: Import makes the
// folders the save goes into, inside the save root and nowhere else.
TEST_F(PatchSelection, BatterySaveImportMakesItsFoldersInsideTheSaveRootOnly) {
  write_text("new.srm", "new save");
  desc_.d.save_root = "saves";
  struct Case {
    const char *save;
    bool imported;
    const char *status;
  } cases[] = {
      {"saves/save.srm", true, ""},
      {"saves/rom-1a2b3c4d/save.srm", true, ""},
      {"elsewhere/save.srm", false,
       "Could not import the save: elsewhere/save.srm is not inside saves."},
      {"saves/../elsewhere/save.srm", false,
       "Could not import the save: saves/../elsewhere/save.srm climbs out of saves."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.save);
    std::filesystem::remove_all("saves");
    desc_.d.save_path = c.save;
    launcher_model_init(m_, nullptr, &desc_.d, nullptr);
    EXPECT_EQ(launcher_model_import_sram(m_, "new.srm"), c.imported);
    EXPECT_STREQ(m_->status_text, c.status);
    if (c.imported) {
      EXPECT_EQ(read_text(c.save), "new save");
    }
    EXPECT_FALSE(std::filesystem::exists("elsewhere"));
  }
}

// ---- Paths and files the player names ----

// A path longer than the model's array for it is refused whole, never cut
// into another file's name: the old value stays and the status line says
// why; one of 511 characters is kept whole.
TEST_F(PatchSelection, APathTooLongForItsArrayIsRefusedWhole) {
  SidecarCleanup cleanup;
  desc_.d.offers_shader = 1;
  launcher_model_init(m_, nullptr, &desc_.d, "game.SFC");
  const std::string fits(511, 'p'), too_long = std::string(511, 'p') + "q";
  struct Case {
    const char *what;
    std::function<void(const char *)> set;
    std::function<std::string()> value;
  } cases[] = {
      {"game file", [&](const char *p) { launcher_model_set_rom(m_, p); },
       [&] { return std::string(m_->rom_path); }},
      {"ROM patch", [&](const char *p) { launcher_model_set_rom_patch(m_, p); },
       [&] { return std::string(m_->settings.rom_patch_path); }},
      {"memory card", [&](const char *p) { launcher_model_set_memcard_path(m_, 0, p); },
       [&] { return std::string(m_->settings.memcard_path[0]); }},
      {"MSU-1 folder", [&](const char *p) { launcher_model_set_msu1_dir(m_, p); },
       [&] { return std::string(m_->settings.Msu1Dir); }},
      {"HD pack folder", [&](const char *p) { launcher_model_set_hdpack_dir(m_, p); },
       [&] { return std::string(m_->settings.hdpack_dir); }},
      {"shader preset", [&](const char *p) { launcher_model_set_shader_path(m_, p); },
       [&] { return std::string(m_->settings.Shader); }},
      {"firmware", [&](const char *p) { launcher_model_set_bios_path(m_, p); },
       [&] { return std::string(m_->settings.bios_path); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.set("short.bin");
    const std::string before = c.value();
    ASSERT_FALSE(before.empty());
    c.set(too_long.c_str());
    EXPECT_EQ(c.value(), before);
    EXPECT_EQ(std::string(m_->status_text), picked_path_refusal(too_long, 511));
    c.set(fits.c_str());
    EXPECT_EQ(c.value(), fits);
  }
}

// The host's battery save for the chosen file is taken whole or not at all:
// an answer longer than the save path holds shows no save rather than the
// save of the file its first 511 characters name.
TEST_F(PatchSelection, TheSaveOfTheChosenFileIsNamedWholeOrNotAtAll) {
  static std::string s_answer;
  desc_.d.save_path = "saves/save.srm";
  desc_.d.battery_save_path = [](void *, const char *, char *out, size_t size) -> i32 {
    snprintf(out, size, "%s", s_answer.c_str());
    return 1;
  };
  const struct {
    std::string answer, kept;
  } cases[] = {
      {"saves/game.srm", "saves/game.srm"},
      {std::string(511, 's'), std::string(511, 's')},
      {std::string(512, 's'), ""},
      {std::string(600, 's'), ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.answer.size());
    s_answer = c.answer;
    launcher_model_init(m_, nullptr, &desc_.d, "game.SFC");
    EXPECT_EQ(std::string(m_->save_path), c.kept);
  }
}

// A file the player names is opened once, as a regular file only and without
// waiting: a pipe at the game file (in every profile) or at the password's
// files never holds the launcher. Each case runs in a child that an alarm
// ends, so that a wait fails the test rather than hanging it.
TEST(PlayersFiles, APipeIsNeverWaitedOn) {
  ScratchCwd dir;
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  struct Case {
    const char *what;
    std::function<bool()> run;  // in the child: whether the outcome is right
  } cases[] = {
      {"game file of a cartridge",
       [] {
         SnesDescriptor desc;
         ModelBox m;
         launcher_model_init(m, nullptr, &desc.d, "pipe");
         return m->rom_verdict == LM_VERDICT_UNREADABLE && !strcmp(m->rom_size_text, "--");
       }},
      {"game file of a disc",
       [] {
         SnesDescriptor desc;
         desc.d.platform_name = "PLAYSTATION";
         desc.d.disc_count = 1;
         ModelBox m;
         launcher_model_init(m, nullptr, &desc.d, nullptr);
         launcher_model_set_rom(m, "pipe");
         return m->rom_verdict == LM_VERDICT_NONE && !strcmp(m->rom_size_text, "--");
       }},
      {"password record",
       [] {
         SnesDescriptor desc;
         desc.d.password_save_path = "pipe";
         ModelBox m;
         launcher_model_init(m, nullptr, &desc.d, nullptr);
         launcher_model_password_reload(m);
         return m->password[0] == 0;
       }},
      {"password text",
       [] {
         SnesDescriptor desc;
         desc.d.password_text_path = "pipe";
         ModelBox m;
         launcher_model_init(m, nullptr, &desc.d, nullptr);
         launcher_model_password_reload(m);
         return m->password[0] == 0;
       }},
  };
  for (const Case &c : cases) EXPECT_TRUE(in_child(c.run)) << c.what;
}

// ---- Disc sets and firmware ----

// ---- Other consoles' extras ----

i32 inspect_card(const char *path, VezodoLauncherCMemcardInfo *out) {
  if (!strstr(path, ".mcd")) return 0;
  out->formatted = 1;
  out->in_use[0] = out->in_use[14] = 1;
  return 1;
}

i32 inspect_pak(const char *rom, const char *save, VezodoLauncherCTpakInfo *out) {
  snprintf(reinterpret_cast<char *>(out->bytes), sizeof out->bytes, "%s|%s", rom,
           save ? save : "-");
  return 1;
}

TEST(Extras, MultitapAndVisiblePlayersOnlyOnThePsxProfile) {
  for (const char *platform : {"PLAYSTATION", "NINTENDO 64"}) {
    bool psx = !strcmp(platform, "PLAYSTATION");
    VezodoLauncherCDescriptor d = {};
    d.platform_name = platform;
    d.max_players = 4;
    d.pak_ports = 4;
    ModelBox m;
    launcher_model_init(m, nullptr, &d, nullptr);
    EXPECT_EQ(launcher_model_multitap_available(m), psx) << platform;
    EXPECT_EQ(launcher_model_visible_player_count(m), psx ? 2 : 4) << platform;
    EXPECT_EQ(launcher_model_pak_ports(m), psx ? 2 : 4) << platform;
    if (!psx) continue;
    launcher_model_toggle_multitap(m);
    EXPECT_TRUE(launcher_model_multitap_enabled(m));
    EXPECT_EQ(launcher_model_visible_player_count(m), 4);
    EXPECT_EQ(launcher_model_pak_ports(m), 4);
    m->config_player = 3;
    launcher_model_toggle_multitap(m);
    EXPECT_EQ(m->config_player, 1);
    EXPECT_EQ(launcher_model_visible_player_count(m), 2);
  }
  EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);
  EXPECT_EQ(launcher_model_netplay_room_max_players(nullptr, 0), 2);
}

TEST(Extras, MemoryCardsAndTransferPaks) {
  ScratchCwd dir;
  VezodoLauncherCDescriptor d = {};
  d.platform_name = "PLAYSTATION";
  ModelBox plain;
  launcher_model_init(plain, nullptr, &d, nullptr);
  // Without an inspector the placeholder masks show.
  EXPECT_EQ(launcher_model_memcard_blocks_used(plain, 0), 0x25u);
  EXPECT_EQ(launcher_model_memcard_blocks_used(plain, 1), 0x09u);
  launcher_model_new_memcard(plain, 1, "new.mcd");
  EXPECT_TRUE(plain->memcard_new[1]);
  EXPECT_EQ(launcher_model_memcard_blocks_used(plain, 1), 0u);
  EXPECT_EQ(read_text("new.mcd").size(), 131072u);
  // A card onto an existing file changes nothing.
  write_text("taken.mcd", "mine");
  launcher_model_new_memcard(plain, 0, "taken.mcd");
  EXPECT_STREQ(plain->settings.memcard_path[0], "");
  EXPECT_EQ(read_text("taken.mcd"), "mine");
  // A path the slot cannot hold (512 bytes) is refused before a card is
  // made: nothing is written, and the slot keeps its card, not flagged new.
  launcher_model_set_memcard_path(plain, 0, "old.mcd");
  const std::string too_long = folder_of_length(dir.path(), 512 - 4) + "/c.m";
  launcher_model_new_memcard(plain, 0, too_long.c_str());
  EXPECT_FALSE(file_exists(too_long));
  EXPECT_STREQ(plain->settings.memcard_path[0], "old.mcd");
  EXPECT_FALSE(plain->memcard_new[0]);
  EXPECT_NE(std::string(plain->status_text), "");
  plain->settings.memcard_on[0] = 0;
  launcher_model_toggle_memcard(plain, 0);
  EXPECT_EQ(plain->settings.memcard_on[0], 1);
  launcher_model_toggle_memcard(plain, 0);
  EXPECT_EQ(plain->settings.memcard_on[0], 0);

  d.inspect_memcard = inspect_card;
  d.platform_name = "NINTENDO 64";
  d.max_players = 2;
  d.pak_ports = 1;  // the N64 profile ties the pak ports to the players
  d.inspect_tpak = inspect_pak;
  ModelBox m;
  launcher_model_init(m, nullptr, &d, nullptr);
  launcher_model_set_memcard_path(m, 0, "card.mcd");
  EXPECT_TRUE(m->memcard_inspected[0] && m->memcard_valid[0]);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m, 0), 0x4001u);
  launcher_model_set_memcard_path(m, 0, "card.bin");  // the inspector refuses it
  EXPECT_FALSE(m->memcard_inspected[0]);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m, 0), 0u);

  ASSERT_EQ(launcher_model_pak_ports(m), 2);
  launcher_model_set_tpak_rom(m, 5, "x.gb");  // no such port
  launcher_model_set_tpak_rom(m, 1, "pokemon.gb");
  EXPECT_EQ(m->settings.tpak_on[1], 1);
  EXPECT_STREQ(reinterpret_cast<const char *>(m->tpak_info[1].bytes), "pokemon.gb|-");
  launcher_model_set_tpak_save(m, 1, "pokemon.sav");
  EXPECT_STREQ(reinterpret_cast<const char *>(m->tpak_info[1].bytes), "pokemon.gb|pokemon.sav");
  m->settings.tpak_on[1] = 0;  // 0 with a cartridge counts as on
  EXPECT_TRUE(launcher_model_tpak_enabled(m, 1));
  launcher_model_toggle_tpak(m, 1);
  EXPECT_EQ(m->settings.tpak_on[1], -1);
  EXPECT_FALSE(launcher_model_tpak_enabled(m, 1));
  launcher_model_toggle_tpak(m, 1);
  EXPECT_TRUE(launcher_model_tpak_enabled(m, 1));
  launcher_model_clear_tpak(m, 1);
  EXPECT_FALSE(launcher_model_tpak_enabled(m, 1));
  EXPECT_FALSE(m->tpak_inspected[1]);
  EXPECT_EQ(m->tpak_info[1].bytes[0], 0);
}

TEST(Extras, SolarStylusScaleAndPacksOnlyWhenOffered) {
  VezodoLauncherCDescriptor d = {};
  d.platform_name = "GAME BOY";
  ModelBox off;
  launcher_model_init(off, nullptr, &d, nullptr);
  launcher_model_set_solar_zip(off, "12345");
  launcher_model_set_solar_full_sun(off, 5000);
  launcher_model_toggle_virtual_stylus(off);
  launcher_model_toggle_integer_scale(off);
  launcher_model_toggle_hdpack(off);
  EXPECT_STREQ(off->settings.solar_zip, "");
  EXPECT_FALSE(launcher_model_virtual_stylus_available(off));
  EXPECT_EQ(off->settings.integer_scale, 0);
  EXPECT_EQ(off->settings.hdpack, 0);

  d.offers_solar = d.offers_virtual_stylus = d.offers_integer_scale = d.offers_hdpack = 1;
  ModelBox m;
  launcher_model_init(m, nullptr, &d, nullptr);
  launcher_model_set_solar_zip(m, " \t 90210\t ");
  EXPECT_STREQ(m->settings.solar_zip, "90210");
  // Only spaces and tabs are dropped: other white space stays in the value.
  const struct {
    const char *in, *zip, *country;
  } kept[] = {
      {"\v90210\r\n", "\v90210\r\n", "\v90210\r"},
      {" \n1 2\t", "\n1 2", "\n1 2"},
      {"\t\t", "", ""},
  };
  for (const auto &c : kept) {
    launcher_model_set_solar_zip(m, c.in);
    EXPECT_STREQ(m->settings.solar_zip, c.zip) << c.in;
    launcher_model_set_solar_country(m, c.in);
    EXPECT_STREQ(m->settings.solar_country, c.country) << c.in;
  }
  launcher_model_set_solar_zip(m, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_STREQ(m->settings.solar_zip, "ABCDEFGHIJKLMNO");
  launcher_model_set_solar_country(m, "  United States");
  EXPECT_STREQ(m->settings.solar_country, "United ");
  launcher_model_set_solar_zip(m, nullptr);
  EXPECT_STREQ(m->settings.solar_zip, "");
  struct {
    int in, full_sun, step;
  } clamps[] = {{100, 300, 0}, {5000, 1200, 8}, {700, 700, 4}};
  for (auto c : clamps) {
    launcher_model_set_solar_full_sun(m, c.in);
    EXPECT_EQ(m->settings.solar_full_sun, c.full_sun) << c.in;
    launcher_model_set_solar_manual_step(m, c.in == 100 ? -3 : c.in == 5000 ? 9 : 4);
    EXPECT_EQ(m->settings.solar_manual_step, c.step) << c.in;
  }
  launcher_model_set_solar_source(m, 7);
  EXPECT_EQ(m->settings.solar_source, 1);
  m->settings.virtual_stylus = 0;
  EXPECT_TRUE(launcher_model_virtual_stylus_enabled(m));
  launcher_model_toggle_virtual_stylus(m);
  EXPECT_EQ(m->settings.virtual_stylus, -1);
  launcher_model_toggle_virtual_stylus(m);
  EXPECT_EQ(m->settings.virtual_stylus, 1);
  launcher_model_toggle_integer_scale(m);
  launcher_model_toggle_hdpack(m);
  launcher_model_set_hdpack_dir(m, "packs/hd");
  EXPECT_EQ(m->settings.integer_scale, 1);
  EXPECT_EQ(m->settings.hdpack, 1);
  EXPECT_STREQ(m->settings.hdpack_dir, "packs/hd");
  EXPECT_STREQ(launcher_model_audio_device_label(m), "(system default)");
  launcher_model_set_audio_device(m, "USB Audio");
  EXPECT_STREQ(launcher_model_audio_device_label(m), "USB Audio");
}

TEST(Discs, AutofillFindsTheOtherDiscBesideTheFirst) {
  ScratchCwd dir;
  std::filesystem::create_directories("a");
  write_text("a/Game (Disc 1).cue", "1");
  write_text("a/Game (Disc 2).cue", "2");
  write_text("a/Game (Disc 12).cue", "12");
  VezodoLauncherCDisc set[3] = {{1, nullptr, "a/Game (Disc 1).cue"},
                                {2, nullptr, "x/Game (Disc 2).cue"},
                                {0, nullptr, "x/Game (Disc 3).cue"}};
  VezodoLauncherCDescriptor d = {};
  d.platform_name = "PLAYSTATION";
  d.disc_set = set;
  d.disc_count = 3;
  ModelBox m;
  launcher_model_init(m, nullptr, &d, "a/Game (Disc 1).cue");
  EXPECT_EQ(launcher_model_disc_count(m), 3);
  EXPECT_STREQ(launcher_model_disc_label(m, 2), "Disc 3");
  EXPECT_EQ(launcher_model_autofill_sibling_discs(m), 1);
  EXPECT_STREQ(launcher_model_disc_path(m, 1), "a/Game (Disc 2).cue");
  EXPECT_EQ(launcher_model_discs_ready_count(m), 2);
  EXPECT_EQ(launcher_model_autofill_sibling_discs(m), 0);  // disc 2 opens now; disc 3 has no file
  // A file whose stem matches disc 2 selects disc 2.
  launcher_model_set_rom(m, "elsewhere/game (disc 2).CUE");
  EXPECT_EQ(launcher_model_disc_selected(m), 1);
  EXPECT_EQ(m->settings.disc_number, 2);

  // "Disc 12" holds no token of disc 1: a digit follows it. The file it
  // would become for disc 2 exists, and is left alone.
  write_text("a/Game (Disc 22).cue", "22");
  set[0].default_path = "a/Game (Disc 12).cue";
  set[1].default_path = "x/Game (Disc 2).cue";
  ModelBox twelve;
  launcher_model_init(twelve, nullptr, &d, nullptr);
  EXPECT_EQ(launcher_model_autofill_sibling_discs(twelve), 0);
  EXPECT_STREQ(launcher_model_disc_path(twelve, 1), "x/Game (Disc 2).cue");
}

// A resolver that answers an SBI file with an SBI file (itself, or one of a
// ring) sends the selection round again; an SBI file already tried ends it
// and nothing is selected.
TEST(Discs, AnSbiResolverAnsweringWithSbiFilesEnds) {
  ScratchCwd dir;
  write_text("game.cue", "1");
  write_text("a.sbi", "a");
  write_text("b.sbi", "b");
  static int s_calls;
  VezodoLauncherCDescriptor d = {};
  d.platform_name = "PLAYSTATION";
  d.resolve_sbi = [](const char *, const char *sbi, char *out, i32 size, char *, i32) -> i32 {
    s_calls++;
    snprintf(out, size_t(size), "%s", !strcmp(sbi, "a.sbi") ? "b.sbi" : "a.sbi");
    return 1;
  };
  ModelBox m;
  launcher_model_init(m, nullptr, &d, "game.cue");
  s_calls = 0;
  launcher_model_set_rom(m, "a.sbi");
  EXPECT_EQ(s_calls, 2);
  EXPECT_STREQ(m->rom_path, "game.cue");
  d.resolve_sbi = [](const char *, const char *sbi, char *out, i32 size, char *, i32) -> i32 {
    s_calls++;
    snprintf(out, size_t(size), "%s", sbi);
    return 1;
  };
  VezodoLauncherCDisc set[2] = {{1, nullptr, "game.cue"}, {2, nullptr, "x/game2.cue"}};
  d.disc_set = set;
  d.disc_count = 2;
  ModelBox discs;
  launcher_model_init(discs, nullptr, &d, "game.cue");
  s_calls = 0;
  launcher_model_set_disc_path(discs, 0, "a.sbi");
  EXPECT_EQ(s_calls, 2);
  EXPECT_STREQ(discs->rom_path, "game.cue");
}

// The anchor disc's path is used whole however long: tries of over 511
// characters are dropped, and a file at the name a cut anchor would give is
// never taken for the other disc.
TEST(Discs, AutofillUsesTheWholeAnchorPath) {
  ScratchCwd dir;
  const std::string name1 = "/Game (Disc 1).cue", name2 = "/Game (Disc 2).cue";
  for (const size_t length : {size_t(511), size_t(513)}) {
    SCOPED_TRACE(length);
    const std::string folder =
        folder_of_length(dir.path() + "/f" + std::to_string(length), length - name1.size());
    const std::string disc1 = folder + name1, disc2 = folder + name2;
    write_text(disc1, "1");
    write_text(disc2, "2");
    if (disc2.size() > 511) write_text(disc2.substr(0, 511), "cut");  // ".../Game (Disc 2).c"
    VezodoLauncherCDisc set[2] = {{1, nullptr, disc1.c_str()}, {2, nullptr, "x/none.cue"}};
    VezodoLauncherCDescriptor d = {};
    d.platform_name = "PLAYSTATION";
    d.disc_set = set;
    d.disc_count = 2;
    ModelBox m;
    launcher_model_init(m, nullptr, &d, nullptr);
    EXPECT_EQ(launcher_model_autofill_sibling_discs(m), length == 511 ? 1 : 0);
    EXPECT_EQ(std::string(launcher_model_disc_path(m, 1)),
              length == 511 ? disc2 : std::string("x/none.cue"));
  }
}

i32 take_the_game_over(const char *, VezodoLauncherCDiscIdentity *out) {
  out->status = 1;
  out->handed_off = 1;
  return 1;
}

// A host that takes the game over while identifying it closes the launcher
// without a launch and without the settings handed back (result 4).
TEST(Discs, AMediaHandOffLeavesWithoutHandingBack) {
  ScratchCwd dir;
  write_text("game.cue", "1");
  VezodoLauncherCDescriptor d = {};
  d.platform_name = "PLAYSTATION";
  d.identify_media = take_the_game_over;
  ModelBox m;
  launcher_model_init(m, nullptr, &d, "game.cue");
  EXPECT_EQ(m->media_handed_off, 1);
  EXPECT_EQ(m->exit_code, 2);
  EXPECT_EQ(m->leave_without_handback, 1);
}

// The host's identification of a disc: its serial is the media id (empty
// without one, though the model then stands a placeholder serial in), a
// rejected disc is remembered by name, and the host's note says why a disc
// is unfit for netplay.
TEST(Discs, MediaIdNetplayTextAndRejection) {
  ScratchCwd dir;
  write_text("good.cue", "1");
  write_text("bad.cue", "1");
  write_text("lone.cue", "1");
  VezodoLauncherCDescriptor d = {};
  d.platform_name = "PLAYSTATION";
  d.identify_media = [](const char *path, VezodoLauncherCDiscIdentity *out) -> i32 {
    std::string p = path;
    if (p == "lone.cue") return 0;
    bool bad = p == "bad.cue";
    snprintf(out->serial, sizeof out->serial, "%s", bad ? "SLUS-00002" : "SLUS-00001");
    out->status = bad ? 3 : 1;
    if (!bad) snprintf(out->identity, sizeof out->identity, "toc");
    if (bad) snprintf(out->message, sizeof out->message, "Track 2 is missing.");
    return 1;
  };
  const struct {
    const char *file;
    bool netplay;
    const char *media_id, *netplay_text;
    int rejected;
    const char *rejected_name;
  } cases[] = {
      {"good.cue", true, "SLUS-00001", "", 0, ""},
      {"bad.cue", true, "SLUS-00002", "Track 2 is missing.", 1, "bad.cue"},
      {"bad.cue", false, "SLUS-00002", "", 1, "bad.cue"},
      {"lone.cue", true, "", "", 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.netplay ? " netplay" : ""));
    d.offers_netplay = c.netplay;
    ModelBox m;
    launcher_model_init(m, nullptr, &d, c.file);
    EXPECT_STREQ(m->media_id, c.media_id);
    EXPECT_STREQ(m->netplay_disc_text, c.netplay_text);
    EXPECT_EQ(m->rom_rejected, c.rejected);
    EXPECT_STREQ(m->rom_rejected_name, c.rejected_name);
  }
  // The placeholder serial of an unidentified disc is no media id.
  ModelBox m;
  launcher_model_init(m, nullptr, &d, "lone.cue");
  EXPECT_STREQ(m->disc_serial, "SLUS-00000");
  EXPECT_STREQ(m->media_id, "");
}

TEST(Firmware, ChecksAndChoices) {
  ScratchCwd dir;
  SidecarCleanup cleanup;
  write_text("good.bin", "bios");
  write_text("rebuild.bin", "bios");
  VezodoLauncherCDescriptor d = {};
  d.platform_name = "PLAYSTATION";
  d.uses_bios = 1;
  d.check_bios = [](const char *path, VezodoLauncherCBiosCheck *out) -> i32 {
    std::string p = path;
    if (p.find("good") != std::string::npos) out->usable = 1;
    if (p.find("rebuild") != std::string::npos) out->needs_rebuild = 1;
    if (p.find("junk") != std::string::npos) snprintf(out->text, sizeof out->text, "Not a BIOS.");
    return 1;
  };
  ModelBox m;
  launcher_model_init(m, nullptr, &d, nullptr);
  launcher_model_request_bios_path(m, "junk.bin");
  EXPECT_STREQ(m->bios_status_text, "Not a BIOS.");
  EXPECT_TRUE(m->bios_unusable_notice);
  EXPECT_STREQ(m->settings.bios_path, "");
  launcher_model_request_bios_path(m, "good.bin");
  EXPECT_NE(std::string(m->settings.bios_path).find("good.bin"), std::string::npos);
  EXPECT_TRUE(m->bios_ok);
  EXPECT_NE(read_text("bios.cfg").find("good.bin"), std::string::npos);
  // A path with a line break (the built-in browser lists any name) never
  // reaches bios.cfg, which keeps one path a line; nothing is said.
  write_text("good\nlines.bin", "bios");
  const std::string kept = read_text("bios.cfg");
  const std::string err =
      capture_stderr([&] { launcher_model_request_bios_path(m, "good\nlines.bin"); });
  EXPECT_NE(std::string(m->settings.bios_path).find("good\nlines.bin"), std::string::npos);
  EXPECT_EQ(err, "");
  EXPECT_EQ(read_text("bios.cfg"), kept);
  // A tab breaks no line: such a path reaches bios.cfg as it is.
  write_text("good\tone.bin", "bios");
  launcher_model_request_bios_path(m, "good\tone.bin");
  EXPECT_NE(read_text("bios.cfg").find("good\tone.bin\n"), std::string::npos);
  launcher_model_request_bios_path(m, "good.bin");
  launcher_model_request_bios_path(m, "rebuild.bin");
  EXPECT_TRUE(m->bios_confirm_open);
  launcher_model_bios_confirm_accept(m);  // outside setup: rolled back
  EXPECT_NE(std::string(m->settings.bios_path).find("good.bin"), std::string::npos);
  EXPECT_FALSE(m->bios_change_pending);
  launcher_model_request_bios_path(m, "");
  EXPECT_STREQ(m->settings.bios_path, "");
  EXPECT_FALSE(file_exists("bios.cfg"));
}

// ---- Background job slot ----

std::atomic<int> s_job_calls;

i32 fake_prepare(const char *input, char *result, i32 result_size, char *, i32,
                 VezodoLauncherCProgressFn progress, void *job) {
  s_job_calls++;
  progress(job, 0.5f, "Halfway");
  progress(job, -1, "");
  snprintf(result, size_t(result_size), "%s.prepared", input);
  return 1;
}

i32 fake_fail(const char *, char *, i32, char *error, i32 error_size, VezodoLauncherCProgressFn,
              void *) {
  snprintf(error, size_t(error_size), "The disc could not be read.");
  return 0;
}

// Polls until the worker is done, as the frame loop does, within a generous
// bound.
void poll_until_done(LauncherModel *m) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (m->job_running && std::chrono::steady_clock::now() < deadline) {
    launcher_model_poll_prepare_disc(m);
    std::this_thread::yield();
  }
}

TEST(JobSlot, RunsACallbackAndAppliesTheFollowUpOnThePoll) {
  ScratchCwd dir;
  SidecarCleanup cleanup;
  write_text("raw.bin", "raw");
  write_text("raw.bin.prepared", "prepared");
  VezodoLauncherCDescriptor d = {};
  d.platform_name = "SUPER NINTENDO";
  d.setup_mode = 1;
  d.prepare_disc_progress = fake_prepare;
  d.disc_ready_text = "Disc ready for play.";
  ModelBox m;
  launcher_model_init(m, nullptr, &d, nullptr);
  launcher_model_start_prepare_disc(m, "raw.bin");
  ASSERT_TRUE(m->job_running);
  const std::string remembered = read_text("rom.cfg");  // written as the job starts
  EXPECT_FALSE(launcher_model_can_launch(m));
  launcher_model_start_prepare_disc(m, "other.bin");  // one job at a time
  poll_until_done(m);
  ASSERT_FALSE(m->job_running);
  EXPECT_EQ(s_job_calls.load(), 1);
  EXPECT_STREQ(m->rom_path, "raw.bin.prepared");
  // With no firmware change pending, nothing is committed: rom.cfg keeps the
  // file the job started on.
  EXPECT_EQ(read_text("rom.cfg"), remembered);
  EXPECT_STREQ(m->job_detail, "Disc ready for play.");
  EXPECT_TRUE(m->build_done);
  EXPECT_FLOAT_EQ(m->job_fraction, -1);
  // A failure shows the host's text.
  d.prepare_disc_progress = fake_fail;
  ModelBox failing;
  launcher_model_init(failing, nullptr, &d, nullptr);
  launcher_model_start_prepare_disc(failing, "raw.bin");
  // The owner waits for its worker before it goes away.
  launcher_model_finish_jobs(failing);
  EXPECT_FALSE(failing->job_running);
  EXPECT_STREQ(failing->status_text, "The disc could not be read.");
}

// A path the job's record cannot hold is refused whole: no job starts on the
// file its first 511 characters would name, and the status line says why.
TEST(JobSlot, APathTheJobCannotHoldIsRefusedWhole) {
  ScratchCwd dir;
  SidecarCleanup cleanup;
  VezodoLauncherCDescriptor d = {};
  d.platform_name = "SUPER NINTENDO";
  d.setup_mode = 1;
  d.prepare_disc_progress = fake_prepare;
  ModelBox m;
  launcher_model_init(m, nullptr, &d, nullptr);
  const std::string too_long(512, 'r');
  const int calls = s_job_calls.load();
  launcher_model_start_prepare_disc(m, too_long.c_str());
  EXPECT_FALSE(m->job_running);
  launcher_model_finish_jobs(m);
  EXPECT_EQ(s_job_calls.load(), calls);
  EXPECT_EQ(std::string(m->status_text), picked_path_refusal(too_long, 511));
}

// A firmware job that ends well commits a pending change (its sidecar
// files written); with none pending it writes none.
TEST(JobSlot, AFirmwareJobCommitsOnlyAPendingChange) {
  ScratchCwd dir;
  SidecarCleanup cleanup;
  write_text("game.cue", "disc");
  write_text("old.bin", "bios");
  write_text("new.bin", "bios");
  VezodoLauncherCDescriptor d = {};
  d.platform_name = "PLAYSTATION";
  d.setup_mode = 1;
  d.uses_bios = 1;
  d.bios_prepare = [](const char *, char *, i32, VezodoLauncherCProgressFn, void *) -> i32 {
    return 1;
  };
  for (bool pending : {false, true}) {
    SCOPED_TRACE(pending ? "a change pending" : "nothing pending");
    remove_exe_dir_sidecars();
    ModelBox m;
    launcher_model_init(m, nullptr, &d, "game.cue");
    snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s",
             pending ? "new.bin" : "old.bin");
    if (pending) {
      m->bios_change_pending = 1;
      snprintf(m->bios_previous_path, sizeof m->bios_previous_path, "old.bin");
    }
    remove_exe_dir_sidecars();
    launcher_model_begin_bios_prepare(m);
    ASSERT_TRUE(m->job_running);
    poll_until_done(m);
    ASSERT_FALSE(m->job_running);
    EXPECT_STREQ(m->job_detail, "BIOS ready.");
    EXPECT_FALSE(m->bios_change_pending);
    EXPECT_EQ(file_exists("rom.cfg"), pending);
    EXPECT_EQ(file_exists("bios.cfg"), pending);
    if (pending) {
      EXPECT_NE(read_text("bios.cfg").find("new.bin"), std::string::npos);
    }
  }
}

TEST(JobSlot, GatesForModsAndPlay) {
  ScratchCwd dir;
  SidecarCleanup cleanup;
  std::vector<u8> rom = synthetic_rom(3, 4096);
  write_bytes("game.sfc", rom);
  SnesDescriptor cart;
  cart.d.offers_rom_patch = 1;
  ModelBox m;
  launcher_model_init(m, nullptr, &cart.d, nullptr);
  EXPECT_TRUE(launcher_model_can_open_mods(m));  // a cartridge needs no file for mods
  EXPECT_FALSE(launcher_model_can_launch(m));    // but play needs one
  launcher_model_set_rom(m, "game.sfc");
  EXPECT_TRUE(launcher_model_can_launch(m));
  m->settings.rom_patch_on = 1;  // patching switched on without a patch file
  EXPECT_FALSE(launcher_model_can_launch(m));
  m->settings.rom_patch_on = 0;
  m->job_running = 1;
  EXPECT_FALSE(launcher_model_can_launch(m));
  EXPECT_FALSE(launcher_model_can_open_mods(m));
  m->job_running = 0;
  m->media_handed_off = 1;
  EXPECT_FALSE(launcher_model_can_open_mods(m));

  VezodoLauncherCDescriptor disc = {};
  disc.platform_name = "PLAYSTATION";
  ModelBox d;
  launcher_model_init(d, nullptr, &disc, nullptr);
  EXPECT_FALSE(launcher_model_can_open_mods(d));
  d->rom_selected = 1;
  d->disc_status = 2;
  EXPECT_FALSE(launcher_model_can_open_mods(d));
  d->disc_status = 1;
  EXPECT_TRUE(launcher_model_can_open_mods(d));
}

TEST(JobSlot, PulseWrapsAndStartersCheckTheirCallbacks) {
  ScratchCwd dir;
  VezodoLauncherCDescriptor d = {};
  ModelBox m;
  launcher_model_init(m, nullptr, &d, nullptr);
  launcher_model_start_rebuild(m);
  EXPECT_FALSE(m->job_running);  // no callback: nothing starts
  m->job_running = 1;
  m->job_pulse = 0.99f;
  launcher_model_poll_prepare_disc(m);  // not this model's job: only the pulse moves
  EXPECT_FLOAT_EQ(m->job_pulse, 0);
  EXPECT_TRUE(m->job_running);
  m->job_running = 0;
}

}  // namespace
