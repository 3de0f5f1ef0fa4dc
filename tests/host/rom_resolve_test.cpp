#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "base/crc32.h"
#include "base/picked_path.h"
#include "base/rom_identity.h"
#include "base/sha256.h"
#include "host/host_paths.h"
#include "host/platform.h"
#include "host/rom_resolve.h"
#include "tests/support/argv.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_run.h"
#include "tests/support/env_guard.h"
#include "tests/support/permissions_bind.h"
#include "tests/support/scratch_dir.h"

namespace {

std::deque<std::string> s_picks;  // "" = cancel
int s_pick_calls;
std::vector<std::string> s_boxes;

bool scripted_picker(char *out, size_t size) {
  s_pick_calls++;
  if (s_picks.empty() || s_picks.front().empty()) return false;
  snprintf(out, size, "%s", s_picks.front().c_str());
  s_picks.pop_front();
  return true;
}

void record_box(PlatformMessageKind, const char *title, const char *text) {
  s_boxes.push_back(std::string(title) + "|" + text);
}

std::string sha_hex(const std::string &data) {
  u8 d[32];
  sha256_compute(data.data(), data.size(), d);
  char hex[65];
  hex_lower(d, 32, hex);
  return hex;
}

// The identity check of a program in the scratch folder: boxes are recorded,
// and good.sfc is the dump the request expects.
class IdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    korvane_set_exe_path_for_test((dir_.path() + "/game").c_str());
    platform_set_message_box_hook(record_box);
    s_boxes.clear();
    good_ = std::string(4096, 'G');
    write_text("good.sfc", good_);
    expected_ = sha_hex(good_);
    req_ = {expected_.c_str(), nullptr, 0, "Test Game", "Use the right dump."};
  }
  void TearDown() override {
    korvane_set_exe_path_for_test(nullptr);
    platform_set_message_box_hook(nullptr);
  }
  bool resolve(std::vector<std::string> args, std::string *err = nullptr,
               std::string *out_text = nullptr) {
    Argv argv(std::move(args));
    bool ok = false;
    std::string o;
    std::string e = capture_stderr([&] {
      o = capture_stdout([&] {
        ok = korvane_launcher_resolve_rom_identity(argv.argc, argv.ptrs.data(), out_, sizeof out_,
                                                   &req_);
      });
    });
    if (err) *err = e;
    if (out_text) *out_text = o;
    return ok;
  }
  ScratchCwd dir_;
  std::string good_, expected_;
  RomIdentityRequest req_;
  char out_[1024];
};

// The identity check with a scripted picker; bad.sfc is a dump it refuses.
class RomResolveTest : public IdentityTest {
 protected:
  void SetUp() override {
    IdentityTest::SetUp();
    korvane_set_rom_picker(scripted_picker);
    s_picks.clear();
    s_pick_calls = 0;
    write_text("bad.sfc", std::string(4096, 'B'));
  }
  void TearDown() override {
    korvane_set_rom_picker(nullptr);
    IdentityTest::TearDown();
  }
};

TEST_F(RomResolveTest, CommandLineArchiveRunsWithWarning) {
  write_text("packed.zip", std::string("PK\x03\x04", 4) + std::string(100, 'z'));
  std::string err, out;
  ASSERT_TRUE(resolve({"game", "-x", "packed.zip"}, &err, &out));
  EXPECT_EQ(std::string(out_), dir_.file("packed.zip"));
  EXPECT_NE(err.find("[Launcher] Archive, not a ROM: '" + dir_.file("packed.zip") +
                     "'\n[Launcher] This is a ZIP archive"),
            std::string::npos);
  EXPECT_NE(err.find("[Launcher] Warning: continuing anyway with an unverified ROM\n"),
            std::string::npos);
  EXPECT_TRUE(s_boxes.empty());
  EXPECT_EQ(out, "[Launcher] ROM: " + dir_.file("packed.zip") + "\n");
  // Resolving remembers nothing: the host does once the ROM has started.
  EXPECT_FALSE(file_exists("rom.cfg"));
  EXPECT_EQ(s_pick_calls, 0);
}

TEST_F(RomResolveTest, MissingCommandLineRomIsReportedAndPassedOn) {
  write_text("rom.cfg", dir_.file("good.sfc") + "\n");
  std::string err;
  ASSERT_TRUE(resolve({"game", "gone.sfc"}, &err));
  EXPECT_EQ(read_text("rom.cfg"), dir_.file("good.sfc") + "\n");  // the cache keeps its ROM
  EXPECT_NE(err.find("[Launcher] ROM unreadable: '" + dir_.file("gone.sfc") +
                     "'\n[Launcher] This file could not be read."),
            std::string::npos);
  EXPECT_NE(err.find("[Launcher] Warning: continuing anyway with an unverified ROM\n"),
            std::string::npos)
      << err;
  EXPECT_TRUE(s_boxes.empty());
}

// Where no box can show (an unattended run; a display nobody answers and no
// zenity), a refusal is said by its lines alone, once; a refused remembered
// ROM adds no line of its own.
TEST_F(RomResolveTest, WithoutABoxARefusalIsSaidOnce) {
  platform_set_message_box_hook(nullptr);
  std::filesystem::create_directory("empty");
  for (const bool boxes : {false, true}) {
    SCOPED_TRACE(boxes ? "no box could show" : "unattended");
    EnvGuard env;
    if (boxes) {
      env.set("DISPLAY", ":4093");
      env.set("WAYLAND_DISPLAY", nullptr);
      env.set("PATH", dir_.file("empty").c_str());
    }
    platform_set_message_boxes(boxes);
    write_text("rom.cfg", dir_.file("bad.sfc") + "\n");
    s_picks = {dir_.file("bad.sfc"), ""};
    std::string err;
    EXPECT_FALSE(resolve({"game"}, &err));
    platform_set_message_boxes(true);
    const std::string says = "This file does not match any known dump";
    size_t count = 0;
    for (size_t at = err.find(says); at != std::string::npos; at = err.find(says, at + 1)) count++;
    EXPECT_EQ(count, 2u) << err;  // the remembered file and the pick
    EXPECT_EQ(err.find("Please select the correct ROM file."), std::string::npos) << err;
    EXPECT_EQ(err.find("remembered in rom.cfg"), std::string::npos) << err;
    EXPECT_NE(err.find("[Launcher] No ROM selected - exiting.\n"), std::string::npos) << err;
  }
}

TEST_F(RomResolveTest, CachedRomWithCrLfIsUsed) {
  write_text("rom.cfg", dir_.file("good.sfc") + "\r\n");
  ASSERT_TRUE(resolve({"game"}));
  EXPECT_EQ(std::string(out_), dir_.file("good.sfc"));
  EXPECT_EQ(read_text("rom.cfg"), dir_.file("good.sfc") + "\r\n");  // read, not rewritten
  EXPECT_EQ(s_pick_calls, 0);
}

// A remembered path that no longer names a file to read (deleted, or a
// folder, which opens but holds no bytes) is refused without a box.
TEST_F(RomResolveTest, DeletedCacheGoesStraightToTheDialog) {
  std::filesystem::create_directory("folder.sfc");
  for (const char *name : {"deleted.sfc", "folder.sfc"}) {
    SCOPED_TRACE(name);
    write_text("rom.cfg", dir_.file(name) + "\n");
    s_picks = {dir_.file("good.sfc")};
    s_pick_calls = 0;
    std::string err;
    ASSERT_TRUE(resolve({"game"}, &err));
    EXPECT_TRUE(s_boxes.empty());
    EXPECT_NE(err.find("[Launcher] ROM unreadable: '" + dir_.file(name) + "'"), std::string::npos)
        << err;
    EXPECT_EQ(std::string(out_), dir_.file("good.sfc"));
    EXPECT_EQ(s_pick_calls, 1);
  }
}

TEST_F(RomResolveTest, RefusedPickThenCancel) {
  s_picks = {dir_.file("bad.sfc"), ""};
  std::string err;
  EXPECT_FALSE(resolve({"game", "--rom-like-option"}, &err));
  EXPECT_STREQ(out_, "");
  EXPECT_EQ(s_pick_calls, 2);
  ASSERT_EQ(s_boxes.size(), 1u);
  EXPECT_EQ(s_boxes[0].rfind("ROM not recognized|", 0), 0u);
  const std::string tail = "Use the right dump.\n\nPlease select the correct ROM file.";
  EXPECT_EQ(s_boxes[0].substr(s_boxes[0].size() - tail.size()), tail);
  EXPECT_NE(err.find("[Launcher] No ROM selected - exiting.\n"), std::string::npos);
  EXPECT_FALSE(file_exists("rom.cfg"));
}

TEST_F(RomResolveTest, NoExpectationAcceptsAnyPick) {
  req_.expected_sha256 = nullptr;
  s_picks = {dir_.file("bad.sfc")};
  ASSERT_TRUE(resolve({"game"}));
  EXPECT_EQ(std::string(out_), dir_.file("bad.sfc"));
}

TEST_F(RomResolveTest, CacheReadWrite) {
  char buf[16];
  EXPECT_FALSE(korvane_rom_cache_read(buf, sizeof buf));
  EXPECT_FALSE(korvane_rom_cache_write(""));
  ASSERT_TRUE(korvane_rom_cache_write("/x/rom.sfc"));
  ASSERT_TRUE(korvane_rom_cache_read(buf, sizeof buf));
  EXPECT_STREQ(buf, "/x/rom.sfc");
  char small[5];
  EXPECT_FALSE(korvane_rom_cache_read(small, sizeof small));  // not cut to "/x/r"
  EXPECT_STREQ(small, "");
  korvane_rom_cache_forget();
  EXPECT_FALSE(korvane_rom_cache_read(buf, sizeof buf));
  EXPECT_FALSE(file_exists("rom.cfg"));
}

// A rom.cfg too large to be the program's (a file the player put there) is
// not read, and remembering a ROM never writes over it; a cache that cannot
// be read or written is ignored without a word.
TEST_F(RomResolveTest, ARomCfgItCouldNotReadIsKept) {
  const std::string mine = "/x/mine.sfc\n" + std::string(2 << 20, 'x');
  write_text("rom.cfg", mine);
  char buf[64];
  std::string err = capture_stderr([&] { EXPECT_FALSE(korvane_rom_cache_read(buf, sizeof buf)); });
  EXPECT_EQ(err, "");
  err = capture_stderr([] { EXPECT_FALSE(korvane_rom_cache_write("/x/rom.sfc")); });
  EXPECT_EQ(err, "");
  EXPECT_TRUE(read_text("rom.cfg") == mine);
}

// rom.cfg lives beside the program whatever the working folder is (that
// of a --config run, a folder the program did not anchor to), and in the
// working folder only when the program's folder is unknown.
TEST_F(RomResolveTest, RomCfgLivesBesideTheProgram) {
  std::filesystem::create_directories("program");
  std::filesystem::create_directories("elsewhere");
  write_text("elsewhere/rom.cfg", dir_.file("bad.sfc") + "\n");
  write_text("program/rom.cfg", dir_.file("good.sfc") + "\n");
  korvane_set_exe_path_for_test(dir_.file("program/game").c_str());
  ASSERT_EQ(chdir("elsewhere"), 0);
  char buf[1024];
  EXPECT_EQ(korvane_rom_cache_path(), dir_.file("program/rom.cfg"));
  ASSERT_TRUE(korvane_rom_cache_read(buf, sizeof buf));
  EXPECT_EQ(std::string(buf), dir_.file("good.sfc"));
  ASSERT_TRUE(korvane_rom_cache_write(dir_.file("picked.sfc").c_str()));
  EXPECT_EQ(read_text(dir_.file("program/rom.cfg")), dir_.file("picked.sfc") + "\n");
  EXPECT_EQ(read_text("rom.cfg"), dir_.file("bad.sfc") + "\n");
  korvane_rom_cache_forget();
  EXPECT_FALSE(file_exists(dir_.file("program/rom.cfg")));
  EXPECT_TRUE(file_exists("rom.cfg"));
  // No folder known for the program: the working folder's.
  korvane_set_exe_path_for_test("game");
  EXPECT_EQ(korvane_rom_cache_path(), dir_.file("elsewhere/rom.cfg"));
  ASSERT_TRUE(korvane_rom_cache_read(buf, sizeof buf));
  EXPECT_EQ(std::string(buf), dir_.file("bad.sfc"));
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
}

// However long the program's folder's path is, rom.cfg is the one beside
// the program, never the working folder's.
TEST_F(RomResolveTest, RomCfgLivesBesideAProgramInADeepFolder) {
  const std::string program = folder_of_length(dir_.file("program"), 1200);
  std::filesystem::create_directories("elsewhere");
  write_text("elsewhere/rom.cfg", dir_.file("bad.sfc") + "\n");
  write_text(program + "/rom.cfg", dir_.file("good.sfc") + "\n");
  korvane_set_exe_path_for_test((program + "/game").c_str());
  ASSERT_EQ(chdir("elsewhere"), 0);
  EXPECT_EQ(korvane_rom_cache_path(), program + "/rom.cfg");
  char buf[1024];
  ASSERT_TRUE(korvane_rom_cache_read(buf, sizeof buf));
  EXPECT_EQ(std::string(buf), dir_.file("good.sfc"));
  ASSERT_TRUE(korvane_rom_cache_write(dir_.file("picked.sfc").c_str()));
  EXPECT_EQ(read_text(program + "/rom.cfg"), dir_.file("picked.sfc") + "\n");
  EXPECT_EQ(read_text("rom.cfg"), dir_.file("bad.sfc") + "\n");
  korvane_rom_cache_forget();
  EXPECT_FALSE(file_exists(program + "/rom.cfg"));
  EXPECT_TRUE(file_exists("rom.cfg"));
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
}

// A remembered path longer than the reader's buffer is not taken, never cut.
TEST_F(RomResolveTest, ARememberedPathLongerThanTheBufferIsNotTaken) {
  const std::string long_path = "/" + std::string(1100, 'x') + ".sfc";
  write_text("rom.cfg", long_path + "\n");
  char buf[1024] = "x";
  EXPECT_FALSE(korvane_rom_cache_read(buf, sizeof buf));
  EXPECT_STREQ(buf, "");
  char small[16] = "x";
  write_text("rom.cfg", dir_.file("good.sfc") + "\r\n");
  EXPECT_FALSE(korvane_rom_cache_read(small, sizeof small));
  EXPECT_STREQ(small, "");
  ASSERT_TRUE(korvane_rom_cache_read(buf, sizeof buf));
  EXPECT_EQ(std::string(buf), dir_.file("good.sfc"));
}

// A command-line ROM whose path the output cannot hold whole is refused
// whole, with the line a picker says of such a path, by every resolver: cut,
// it would name another file. A path that fits exactly is taken.
TEST_F(RomResolveTest, ACommandLinePathLongerThanTheBufferIsRefusedWhole) {
  const std::string fits = folder_of_length(dir_.file("a"), 1023 - 9) + "/good.sfc";
  const std::string over = folder_of_length(dir_.file("b"), 1024 - 9) + "/good.sfc";
  for (const std::string &rom : {fits, over}) write_text(rom, good_);
  const struct {
    const char *resolver;
    bool (*resolve)(int, char **, char *, size_t, const RomIdentityRequest *);
  } kResolvers[] = {
      {"identity", korvane_launcher_resolve_rom_identity},
      {"digest list",
       [](int argc, char **argv, char *out, size_t size, const RomIdentityRequest *) {
         static const u8 none[1][32] = {};
         return korvane_launcher_resolve_rom_sha256_multi(argc, argv, out, size, none, 1);
       }},
  };
  for (const auto &r : kResolvers) {
    for (const std::string &rom : {fits, over}) {
      SCOPED_TRACE(std::string(r.resolver) + " " + std::to_string(rom.size()));
      std::vector<std::string> args = {"game", rom};
      std::vector<char *> argv = {args[0].data(), args[1].data(), nullptr};
      bool ok = false;
      strcpy(out_, "x");
      const std::string err = capture_stderr([&] {
        capture_stdout([&] { ok = r.resolve(2, argv.data(), out_, sizeof out_, &req_); });
      });
      EXPECT_EQ(ok, rom == fits);
      EXPECT_EQ(std::string(out_), rom == fits ? rom : "");
      const std::string line =
          "[Launcher] \"" + rom + "\" is refused. " + picked_path_refusal(rom, 1023) + "\n";
      EXPECT_EQ(err.find(line) != std::string::npos, rom == over) << err;
    }
  }
  EXPECT_EQ(s_pick_calls, 0);
}

// The image checks open a regular file only, without waiting: a pipe is a
// file that cannot be opened, never one that holds the check (a stuck child
// ends by its alarm).
TEST_F(RomResolveTest, AnImageCheckNeverWaitsOnAPipe) {
  ASSERT_EQ(mkfifo("pipe.sfc", 0600), 0);
  EXPECT_TRUE(in_child([] {
    RomImage img;
    bool refused = false;
    const std::string err = capture_stderr([&] {
      refused = !rom_image_load("pipe.sfc", &img) && !korvane_rom_verify_crc32("pipe.sfc", 1);
    });
    return refused &&
           err == "[Launcher] Cannot open 'pipe.sfc'\n[Launcher] Cannot open 'pipe.sfc'\n";
  }));
}

TEST_F(RomResolveTest, OfferedImageChecks) {
  u32 crc = crc32_compute(good_.data(), good_.size());
  EXPECT_TRUE(korvane_rom_verify_crc32("good.sfc", crc));
  EXPECT_TRUE(korvane_rom_verify_crc32("missing.sfc", 0));
  std::string out = capture_stdout([&] { EXPECT_FALSE(korvane_rom_verify_crc32("bad.sfc", crc)); });
  ASSERT_EQ(s_boxes.size(), 1u);
  char want[16];
  snprintf(want, sizeof want, "%08X", crc);
  EXPECT_EQ(s_boxes[0].rfind(std::string("Wrong ROM|ROM CRC32 mismatch.\n\nExpected: ") + want, 0),
            0u);
  u8 digest[32];
  sha256_compute(good_.data(), good_.size(), digest);
  EXPECT_TRUE(korvane_rom_verify_sha256("good.sfc", digest));
  u8 list[2][32] = {};
  memcpy(list[1], digest, 32);
  EXPECT_EQ(korvane_rom_match_sha256("good.sfc", list, 2), 1);
  out = capture_stdout([&] { EXPECT_EQ(korvane_rom_match_sha256("bad.sfc", list, 1), -1); });
  EXPECT_EQ(out.rfind("[Launcher] ROM SHA-256 ", 0), 0u);
  // A copier header is skipped by the image loader.
  write_text("headered.smc", std::string(512, 0) + good_);
  EXPECT_TRUE(korvane_rom_verify_crc32("headered.smc", crc));
}

TEST_F(RomResolveTest, OfferedDigestListResolverLoadsAnyway) {
  u8 list[1][32] = {};
  s_picks = {dir_.file("nope.sfc"), dir_.file("bad.sfc")};
  std::vector<std::string> args = {"game"};
  char *argv[] = {args[0].data(), nullptr};
  std::string err = capture_stderr([&] {
    capture_stdout([&] {
      EXPECT_TRUE(korvane_launcher_resolve_rom_sha256_multi(1, argv, out_, sizeof out_, list, 1));
    });
  });
  EXPECT_NE(err.find("is not readable - pick again."), std::string::npos);
  EXPECT_NE(err.find("is not a recognized ROM for this build - loading anyway"), std::string::npos);
  EXPECT_EQ(std::string(out_), dir_.file("bad.sfc"));
}

}  // namespace

namespace {

// Runs the real dialog code against a stand-in zenity found through PATH.
class PickerTest : public IdentityTest {
 protected:
  void SetUp() override {
    IdentityTest::SetUp();
    std::filesystem::create_directory("bin");
    env_.set("PATH", dir_.file("bin"));
  }
  EnvGuard env_;
  void fake_zenity(const std::string &body) {
    write_text("bin/zenity", "#!/bin/sh\n" + body);
    std::filesystem::permissions("bin/zenity", std::filesystem::perms::owner_all);
  }
  // The stand-in answers the lines of "answers" in turn, one per call; an
  // empty line (or none left) cancels. Shell built-ins only: PATH is bin.
  void zenity_answering_in_turn() {
    fake_zenity(
        "n=0; [ -f calls ] && read n < calls; n=$((n+1)); echo $n > calls; i=0\n"
        "while IFS= read -r a; do i=$((i+1)); [ $i = $n ] || continue\n"
        "  [ -n \"$a\" ] || exit 1; printf '%s\\n' \"$a\"; exit 0; done < answers\n"
        "exit 1\n");
  }
  std::string old_path_;
};

TEST_F(PickerTest, MissingZenityCountsAsCancel) {
  char out[256] = "x";
  EXPECT_FALSE(korvane_pick_rom_file(out, sizeof out));
  EXPECT_STREQ(out, "");
}

TEST_F(PickerTest, ArgumentsArePassedWithoutAShell) {
  write_text("chosen rom.sfc", "rom");
  fake_zenity("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + dir_.file("args.txt") +
              "'\necho '" + dir_.file("chosen rom.sfc") + "'\n");
  char out[256];
  ASSERT_TRUE(korvane_pick_rom_file(out, sizeof out));
  EXPECT_EQ(std::string(out), dir_.file("chosen rom.sfc"));
  EXPECT_EQ(read_text("args.txt"),
            "--file-selection\n--title=Select SNES ROM\n"
            "--file-filter=SNES ROMs (*.sfc;*.smc) | *.sfc *.smc\n"
            "--file-filter=All Files (*.*) | *\n");
}

// A picked path that cannot be the ROM is refused with a line naming it and
// the dialog opens again; only a cancel ends the picking.
TEST_F(PickerTest, ARefusedPickOpensTheDialogAgain) {
  zenity_answering_in_turn();
  const std::string rom = dir_.file("rom.sfc");
  write_text(rom, "rom");
  std::filesystem::create_directory("folder");
  std::filesystem::create_symlink(dir_.file("gone.sfc"), "dangling.sfc");
  std::filesystem::create_symlink(dir_.file("loop-b.sfc"), "loop-a.sfc");
  std::filesystem::create_symlink(dir_.file("loop-a.sfc"), "loop-b.sfc");
  ASSERT_EQ(mkfifo("pipe.sfc", 0600), 0);
  const std::string long_name = dir_.file(std::string(40, 'l') + ".sfc");
  write_text(long_name, "rom");
  const size_t fits = rom.size() + 8;  // the ROM's path fits, the long one does not
  struct Case {
    const char *name;
    std::string first;
    std::string why;  // the line after the quoted path
  };
  std::vector<Case> cases = {
      {"vanished", dir_.file("missing.sfc"), ": it does not exist; pick another file."},
      {"dangling link", dir_.file("dangling.sfc"), ": it does not exist; pick another file."},
      {"folder", dir_.file("folder"), ": it is a folder, not a file; pick another file."},
      {"FIFO", dir_.file("pipe.sfc"), ": it is not a regular file; pick another file."},
      {"link loop", dir_.file("loop-a.sfc"),
       ": it cannot be read: Too many levels of symbolic links; pick another file."},
      // The rule for every picked path, the launcher's pickers' too.
      {"too long", long_name,
       ". The path picked is " + std::to_string(long_name.size()) +
           " bytes long, longer than the program keeps (" + std::to_string(fits - 1) +
           " bytes). Move it to a shorter path and pick it again."},
  };
  for (const Case &c : cases) {
    for (bool then_cancel : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (then_cancel ? ", then cancel" : ", then a ROM"));
      std::filesystem::remove("calls");
      write_text("answers", c.first + "\n" + (then_cancel ? "" : rom) + "\n");
      std::vector<char> out(fits, 'x');
      bool picked = false;
      const std::string err =
          capture_stderr([&] { picked = korvane_pick_rom_file(out.data(), out.size()); });
      EXPECT_EQ(read_text("calls"), "2\n");
      EXPECT_EQ(picked, !then_cancel);
      EXPECT_EQ(std::string(out.data()), then_cancel ? "" : rom);
      EXPECT_EQ(err, "File dialog: \"" + c.first + "\" is refused" + c.why + "\n");
    }
  }
  // A cancel at once ends the picking at once.
  std::filesystem::remove("calls");
  write_text("answers", "\n");
  char out[64] = "x";
  EXPECT_FALSE(korvane_pick_rom_file(out, sizeof out));
  EXPECT_STREQ(out, "");
  EXPECT_EQ(read_text("calls"), "1\n");
}

// A regular file that cannot be read is the dialog's answer: the identity
// check refuses it with the lines it has for a remembered one (no box: the
// file does not open), and the dialog opens again.
TEST_F(PickerTest, AnUnreadableFileIsRefusedByTheIdentityCheck) {
  zenity_answering_in_turn();
  write_text("locked.sfc", good_);
  std::filesystem::permissions("locked.sfc", std::filesystem::perms::none);
  write_text("answers", dir_.file("locked.sfc") + "\n" + dir_.file("good.sfc") + "\n");
  bool ok = false;
  std::string err;
  {
    const PermissionsBind bind;  // root too
    ok = resolve({"game"}, &err);
  }
  EXPECT_TRUE(ok);
  EXPECT_EQ(std::string(out_), dir_.file("good.sfc"));
  EXPECT_EQ(read_text("calls"), "2\n");
  EXPECT_EQ(err.find("File dialog:"), std::string::npos) << err;
  EXPECT_NE(err.find("[Launcher] ROM unreadable: '" + dir_.file("locked.sfc") +
                     "'\n[Launcher] This file could not be read."),
            std::string::npos)
      << err;
  EXPECT_TRUE(s_boxes.empty());
}

}  // namespace
