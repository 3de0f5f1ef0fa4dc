// Coverage capture: where the setting comes from, the capture paths, the
// records of hand-overs and interpreted gaps, the work-RAM routines and
// instruction costs, and the manifest and journal they are written to (key
// order and format checked against a golden pair of a small synthetic run).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <stdio_ext.h>
#include <unistd.h>

#include "base/hex.h"
#include "base/sha256.h"
#include "core/cart.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/headless_machine.h"
#include "core/interp_bridge.h"
#include "core/interp_tier.h"
#include "core/snes.h"
#include "core/tier2_capture.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_run.h"
#include "tests/support/env_guard.h"
#include "tests/support/permissions_bind.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/rom_builder.h"
#include "tests/support/terminal_text.h"

namespace {

using ordered = nlohmann::ordered_json;

// The tests drive the capture module from outside: they set environment variables and the
// configure call, load a small ROM into the headless machine or feed the recording functions
// directly, then read the manifest and journal back as JSON. Capture state, g_cpu and g_snes are
// process-wide, so the fixture clears the variables below and resets the module around a test. The
// usual order is folder variable, configure, load or set identity, run, write the manifest, flush
// the journal and only then read it. Objects are parsed with ordered_json, so key order counts as
// part of the format.
const char *const kCoverageEnv[] = {"KORVANE_TIER2",         "KORVANE_TIER2_CAPTURE",
                                    "KORVANE_TIER2_JOURNAL", "KORVANE_TIER2_MANIFEST",
                                    "KORVANE_TIER2_VERBOSE", "KORVANE_COVERAGE_DIR",
                                    "LOCALAPPDATA"};

// Resets the module on both sides of a test because its settings and tables outlive a test body
// when several tests share one process.
class CoverageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A variable exported in the developer's shell would otherwise win over the default and config
    // rows and change the paths the tests compare.
    for (const char *v : kCoverageEnv) env_.unset(v);
    tier2_capture_reset_for_test();
  }
  // The guards declared inside a test body are already destroyed here, while env_ still exists, so
  // the reset happens with these variables back in the cleared state.
  void TearDown() override { tier2_capture_reset_for_test(); }
  EnvGuard env_;
};

// A final newline adds no empty element and an empty text gives an empty vector, so the size of
// the result is the number of journal records.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Returns the keys in the order they stand in the text, because ordered_json keeps insertion
// order. The plain json type would sort them and hide a changed order.
std::vector<std::string> keys(const ordered &o) {
  std::vector<std::string> k;
  for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
  return k;
}

// Compared as a whole vector, so a key that is added, dropped or moved fails the tests. Such a
// change also needs new golden files.
const std::vector<std::string> kManifestKeys = {"schema",
                                                "capture_id",
                                                "rom_title",
                                                "sequence",
                                                "identity",
                                                "total_tier_hits",
                                                "distinct_sites",
                                                "overflowed_tuples",
                                                "journal_write_failures",
                                                "discoveries",
                                                "ram_routines_overflow",
                                                "ram_routines",
                                                "dropped_cost_samples",
                                                "costs",
                                                "checkpoint_complete"};
const std::vector<std::string> kIdentityKeys = {
    "rom_sha256", "module_id", "program_digest", "build_digest", "generation_digest", "mapper"};
// The same row layout is checked in two places: the manifest's discoveries and the "row" member of
// a journal line.
const std::vector<std::string> kRowKeys = {
    "site_pc24",       "target_pc24",   "entry_mx",       "emulation",    "site_kind",
    "fallback_reason", "observed_hits", "completed_hits", "yielded_hits", "pending_hits",
    "bail_hits",       "sequence",      "first_frame",    "last_frame"};
const std::vector<std::string> kRoutineKeys = {
    "entry_pc24", "likely_len", "terminated",       "hash", "hits", "first_frame", "first_caller",
    "entry_mx",   "emulation",  "nondeterministic", "bytes"};
const std::vector<std::string> kCostKeys = {"record_kind",
                                            "site_pc24",
                                            "processor",
                                            "target_pc24",
                                            "entry_mx",
                                            "emulation",
                                            "interpreted_instructions",
                                            "guest_cycles"};

// One row of inputs and the expected result. A null text leaves the variable unset, which differs
// from an empty one; for config and launch, -1 means no choice, 0 off and 1 on.
struct SettingCase {
  const char *capture, *tier2, *journal;
  int config, launch;
  bool selection, game_default;
  bool on;
  const char *source;
};

// The rows fix the order: launch beats the environment switch, which beats config, which beats a
// mod's selection, which beats the game's default. KORVANE_TIER2 decides where the capture switch
// is empty. A journal path turns capture on by itself, but "0" is no path, and a valid "0" in the
// capture switch still turns it off. A word that is no boolean drops out, so {"enabled", config 1}
// ends as "config".
TEST_F(CoverageTest, SettingAndItsSourceFollowTheirPrecedence) {
  EnvGuard env;
  const SettingCase cases[] = {
      {nullptr, nullptr, nullptr, -1, -1, false, false, false, "default"},
      {nullptr, nullptr, nullptr, -1, -1, false, true, true, "default"},
      {nullptr, nullptr, nullptr, -1, -1, true, false, true, "mod"},
      {nullptr, nullptr, nullptr, 0, -1, true, true, false, "config"},
      {nullptr, nullptr, nullptr, 1, -1, false, false, true, "config"},
      {"On", nullptr, nullptr, 0, -1, false, false, true, "environment"},
      {"On", nullptr, nullptr, -1, 0, false, false, false, "launch"},
      {nullptr, "off", nullptr, 1, -1, false, false, false, "environment"},
      {"", "YES", nullptr, -1, -1, false, false, true, "environment"},
      {nullptr, nullptr, "j.jsonl", -1, -1, false, false, true, "journal environment"},
      {nullptr, nullptr, "0", -1, -1, false, false, false, "default"},
      {"0", nullptr, "j.jsonl", -1, -1, false, false, false, "environment"},
      {"enabled", nullptr, "j.jsonl", -1, -1, false, false, true, "journal environment"},
      {"enabled", nullptr, nullptr, 1, -1, false, false, true, "config"},
      {"far-too-long", nullptr, nullptr, -1, 1, false, false, true, "launch"},
  };
  for (const SettingCase &c : cases) {
    SCOPED_TRACE(std::string(c.capture ? c.capture : "-") + "/" + (c.tier2 ? c.tier2 : "-") + "/" +
                 (c.journal ? c.journal : "-"));
    // Without the reset, the selection or default of one row could still be in force in the next.
    tier2_capture_reset_for_test();
    env.set("KORVANE_TIER2_CAPTURE", c.capture);
    env.set("KORVANE_TIER2", c.tier2);
    env.set("KORVANE_TIER2_JOURNAL", c.journal);
    // The default and the selection are handed over before configure, so that the evaluation sees
    // them. Standard error is captured because a rejected override is reported during these calls.
    const std::string err = capture_stderr([&] {
      tier2_capture_set_default_enabled(c.game_default);
      tier2_capture_set_selection(c.selection);
      tier2_capture_configure(true, c.config, c.launch);
    });
    EXPECT_EQ(tier2_capture_enabled(), c.on);
    EXPECT_STREQ(tier2_capture_setting_source(), c.source);
    // Configure gets true as its first argument in each row, and exposure is expected even where
    // capture itself ends up off.
    EXPECT_TRUE(tier2_capture_exposed());
    // Only the message for the word "enabled" is looked for, and it must be absent from the other
    // rows. The far-too-long row therefore checks the chosen source but not its own message.
    const bool invalid = c.capture && std::string(c.capture) == "enabled";
    EXPECT_EQ(
        err.find("[coverage] invalid boolean 'enabled'; override ignored\n") != std::string::npos,
        invalid)
        << err;
  }
}

// Under LOCALAPPDATA, or the working folder when it is unset or empty
// (whatever other data folders the user has).
TEST_F(CoverageTest, PathsComeFromTheSanitizedTitle) {
  EnvGuard env;
  // Two of the cases give paths that begin with "./", so the working folder has to be a scratch
  // one or the test would leave folders where it was started.
  ScratchCwd dir;
  env.set("XDG_DATA_HOME", dir.file("xdg").c_str());
  env.set("HOME", dir.file("home").c_str());
  const std::string app = dir.file("app");
  std::filesystem::create_directory(app);  // only the capture folders are made
  struct Case {
    const char *local_app_data;
    std::string folder;
  } cases[] = {
      {app.c_str(), app + "/korvane-coverage/My_Game_"},
      {nullptr, "./korvane-coverage/My_Game_"},
      {"", "./korvane-coverage/My_Game_"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.local_app_data ? c.local_app_data : "(unset)");
    // Each case expects the same _s1 ending and its own announcement line, so each has to start
    // from a reset module.
    tier2_capture_reset_for_test();
    env.set("LOCALAPPDATA", c.local_app_data);
    tier2_capture_configure(false, -1, 1);
    std::string manifest, journal;
    // Both paths are asked for within one capture, and the text must be exactly one line: the
    // second request announces nothing more.
    const std::string err = capture_stderr([&] {
      manifest = tier2_capture_manifest_path("My Game!");
      journal = tier2_capture_journal_path("My Game!");
    });
    // The folder is escaped first, since its dots would match any character; in the replacement,
    // $& is the matched character and the backslash before it is literal. "My Game!" becomes
    // My_Game_, with the space and the exclamation mark each turned into an underscore. One more
    // underscore separates it from the digits, hence the double one in My_Game__. The process id
    // and s1 complete the name.
    const std::regex name(
        std::regex_replace(c.folder, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
        "/My_Game__[0-9]+_p" + std::to_string(getpid()) + "_s1\\.json");
    EXPECT_TRUE(std::regex_match(manifest, name)) << manifest;
    // The journal differs from the manifest by one letter, .json against .jsonl, so the two files
    // of a run stand side by side.
    EXPECT_EQ(journal, manifest + "l");
    // Nothing has been written yet: asking for the path is enough to create the folder.
    EXPECT_TRUE(std::filesystem::is_directory(c.folder));
    EXPECT_EQ(err, "[coverage] enabled (launch); export: " + manifest + "\n");
  }
  // Both variables point at folders that do not exist, so their absence now shows that neither was
  // used as a base.
  EXPECT_FALSE(std::filesystem::exists(dir.file("xdg")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("home")));
}

TEST_F(CoverageTest, AnUnusableFolderIsOneLineAndTheRunGoesOn) {
  EnvGuard env;
  ScratchCwd dir;
  write_text(dir.file("file"), "x");
  // The parent of the wanted folder is a regular file, so the folder cannot be made whatever
  // rights the user has, root included.
  env.set("KORVANE_COVERAGE_DIR", dir.file("file/coverage").c_str());
  tier2_capture_configure(false, -1, 1);
  RomBuilder b(RomMap::LoRom, 0x8000);
  // Two different call targets give two separate records, which is the count of 2 expected at the
  // end.
  b.bytes(0x008000, {0x20, 0x10, 0x80, 0x20, 0x20, 0x80, 0x60});  // JSR $8010; JSR $8020; RTS
  b.bytes(0x008010, {0x60});
  b.bytes(0x008020, {0x60});
  std::string error;
  ASSERT_TRUE(headless_machine_load(b.build(), &error)) << error;
  g_cpu.S = 0x01F0;
  // The comparison below is with the full text, so two recorded calls must still give one
  // complaint, and the run must still return 1.
  const std::string err = capture_stderr([] { EXPECT_EQ(interp_bridge_run(&g_cpu, 0x8000), 1u); });
  EXPECT_EQ(err, "[coverage] cannot create capture directory/path\n");
  EXPECT_TRUE(tier2_capture_journal_failed());
  EXPECT_STREQ(tier2_capture_manifest_path(rtl_game_title()), "");
  int count = 0;
  interp_tier2_stats(&count, nullptr, nullptr);
  EXPECT_EQ(count, 2);  // still recorded in memory
}

// The identity's ROM digest is that of the image as loaded, not of the
// mirrored power-of-two buffer the cartridge runs from.
TEST_F(CoverageTest, TheRomDigestCoversTheImageAsLoaded) {
  EnvGuard env;
  ScratchCwd dir;
  env.set("KORVANE_COVERAGE_DIR", dir.path().c_str());
  tier2_capture_configure(false, -1, 1);
  // 0x18000 bytes is 96 KiB, which is no power of two, so the cartridge buffer grows to 0x20000
  // and differs from the image.
  RomBuilder b(RomMap::LoRom, 0x18000);
  b.bytes(0x008000, {0x60});
  const std::vector<u8> image = b.build();
  ASSERT_EQ(image.size(), 0x18000u);
  std::string error;
  // The test sets no identity itself, so the digest it later finds in the manifest has to come
  // from this load.
  ASSERT_TRUE(headless_machine_load(image, &error)) << error;
  // This is what gives the test its meaning: with a buffer as large as the image, both digests
  // would be equal and the final comparison would prove nothing.
  ASSERT_EQ(g_snes->cart->rom_size, 0x20000u);
  u8 digest[32];
  char hex[65];
  sha256_compute(image.data(), image.size(), digest);
  hex_lower(digest, 32, hex);
  const std::string path = dir.file("m.json");
  capture_stderr([&] { EXPECT_TRUE(Tier2CoverageWriteManifest(path.c_str(), "t")); });
  const ordered doc = ordered::parse(read_text(path));
  EXPECT_EQ(doc["identity"]["rom_sha256"], hex);
}

// Only the capture folder and the title's folder in it are made: a missing
// parent is a folder that cannot be created.
TEST_F(CoverageTest, OnlyTheTwoCaptureFoldersAreMade) {
  EnvGuard env;
  ScratchCwd dir;
  env.set("KORVANE_COVERAGE_DIR", dir.file("missing/coverage").c_str());
  tier2_capture_configure(false, -1, 1);
  std::string manifest;
  const std::string err = capture_stderr([&] { manifest = tier2_capture_manifest_path("T"); });
  EXPECT_EQ(err, "[coverage] cannot create capture directory/path\n");
  EXPECT_EQ(manifest, "");
  // Looks at the parent, not at the capture folder, so a half-made path would be noticed too.
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

// An override that is no boolean is reported at every evaluation.
TEST_F(CoverageTest, AnInvalidOverrideIsReportedEachTime) {
  EnvGuard env;
  env.set("KORVANE_TIER2_CAPTURE", "maybe");
  // The config value goes from 1 to 0 between the calls. Capture being off at the end shows that
  // the bad override left the decision to config both times.
  const std::string err = capture_stderr([] {
    tier2_capture_configure(true, 1, -1);
    tier2_capture_configure(true, 0, -1);
  });
  EXPECT_EQ(err,
            "[coverage] invalid boolean 'maybe'; override ignored\n"
            "[coverage] invalid boolean 'maybe'; override ignored\n");
  EXPECT_FALSE(tier2_capture_enabled());
}

// A coverage path or a switch's value with a control byte in it is printed
// with the byte escaped, on every line that names it.
TEST_F(CoverageTest, PathsAndValuesArePrintedWithControlBytesEscaped) {
  EnvGuard env;
  ScratchCwd dir;
  const std::string folder = dir.path() + "/c\x01";  // shown as "c\u0001"
  const std::string shown = dir.path() + "/c\\u0001";
  std::filesystem::create_directory(folder);
  // A folder that stands at the manifest's name lets the temporary file be written but not moved
  // into place, which is the "not published" case.
  std::filesystem::create_directory(folder + "/f\x02.json");
  // A name of 237 bytes, whose archive copy's name is too long to be made.
  const std::string tail = std::string(230, 'm') + ".json";
  // The 237 bytes fit the 255 that Linux file systems commonly allow for a name, so this file can
  // exist while its longer archive name cannot.
  write_text(folder + "/m\x03" + tail, "{}");
  // The line is searched for as a part of the output. Two cases give only the start of a path,
  // because a generated name goes on with parts that differ from run to run.
  struct Case {
    const char *what;
    std::function<void()> run;
    std::string line;
  } cases[] = {
      {"an invalid override",
       [&] {
         env.set("KORVANE_TIER2_CAPTURE", "o\x1bn");
         tier2_capture_configure(false, -1, -1);
       },
       "[coverage] invalid boolean 'o\\u001bn'; override ignored\n"},
      {"the export",
       [&] {
         env.set("KORVANE_COVERAGE_DIR", folder.c_str());
         tier2_capture_configure(false, -1, 1);
         tier2_capture_manifest_path("T");
       },
       "[coverage] enabled (launch); export: " + shown + "/T/T_"},
      {"a checkpoint not made",
       [&] {
         tier2_capture_configure(false, -1, 1);
         Tier2CoverageWriteManifest((folder + "/gone/m.json").c_str(), "t");
       },
       "[coverage] cannot write checkpoint: " + shown + "/gone/m.json\n"},
      {"a checkpoint not published",
       [&] {
         tier2_capture_configure(false, -1, 1);
         Tier2CoverageWriteManifest((folder + "/f\x02.json").c_str(), "t");
       },
       "[coverage] checkpoint failed; previous export retained: " + shown + "/f\\u0002.json\n"},
      {"the journal",
       [&] {
         env.set("KORVANE_COVERAGE_DIR", folder.c_str());
         env.set("KORVANE_TIER2_JOURNAL", (folder + "/gone/j.jsonl").c_str());
         tier2_capture_configure(false, -1, 1);
         tier2_capture_journal("T");
       },
       "[coverage] cannot open journal: " + shown + "/gone/j.jsonl\n"},
      {"the verbose manifest line",
       [&] {
         env.set("KORVANE_COVERAGE_DIR", folder.c_str());
         env.set("KORVANE_TIER2_VERBOSE", "1");
         tier2_capture_configure(false, -1, 1);
         tier2_capture_set_identity("ab", "main", "", "lorom");
         Tier2CoverageWriteDefaultManifest("T");
       },
       "[tier2] per-run coverage manifest: " + shown + "/T/T_"},
      {"an archive not made",
       [&] {
         // This variable fixes the manifest's name, so the case meets the file written above
         // instead of a freshly generated name.
         env.set("KORVANE_TIER2_MANIFEST", (folder + "/m\x03" + tail).c_str());
         tier2_capture_configure(false, -1, 1);
         tier2_capture_set_identity("ab", "main", "", "lorom");
         tier2_capture_manifest_path("T");
         tier2_capture_set_identity("cd", "main", "", "lorom");
       },
       "[coverage] could not archive prior checkpoint: " + shown + "/m\\u0003" + tail + "\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The cases set variables and do not clear them. Left in place, the invalid override of the
    // first case would be reported again in the later ones.
    for (const char *v : kCoverageEnv) env.unset(v);
    tier2_capture_reset_for_test();
    const std::string err = capture_stderr(c.run);
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    // Checks the whole output, not just the expected line, so an unescaped byte in another message
    // fails as well.
    EXPECT_FALSE(raw_control(err)) << err;
  }
}

// The synthetic run of the golden files: $8000 copies a three-byte routine
// into work RAM, calls an uncompiled routine, calls the copy, and jumps
// indirectly to a final RTS.
std::vector<u8> golden_rom() {
  // The code relies on an 8-bit accumulator, since a 16-bit LDA # would swallow the next opcode as
  // part of its operand. The three stores leave A9 42 6B at $7E2000, which is LDA #$42; RTL, the
  // return that matches the JSL. With a direct page of zero, the last stores put 00 82 at $0010,
  // so the indirect jump goes to $8200.
  RomBuilder b(RomMap::LoRom, 0x8000);
  b.bytes(0x008000, {
                        0xA9, 0xA9, 0x8F, 0x00, 0x20, 0x7E,  // LDA #$A9; STA $7E2000
                        0xA9, 0x42, 0x8F, 0x01, 0x20, 0x7E,  // LDA #$42; STA $7E2001
                        0xA9, 0x6B, 0x8F, 0x02, 0x20, 0x7E,  // LDA #$6B; STA $7E2002
                        0x20, 0x00, 0x81,                    // JSR $8100
                        0x22, 0x00, 0x20, 0x7E,              // JSL $7E2000
                        0xA9, 0x00, 0x85, 0x10,              // LDA #$00; STA $10
                        0xA9, 0x82, 0x85, 0x11,              // LDA #$82; STA $11
                        0x6C, 0x10, 0x00,                    // JMP ($0010)
                    });
  b.bytes(0x008100, {0xEA, 0x60});  // NOP; RTS
  b.bytes(0x008200, {0x60});        // RTS: ends the run
  return b.build();
}

// Replaces the two values that change from run to run or from one test binary to the next. The
// digest pattern wants exactly 64 lowercase hex digits, so a malformed digest is left standing and
// fails the golden comparison.
std::string normalized(std::string text) {
  text = std::regex_replace(text, std::regex("\"capture_id\":\"[^\"]*\""),
                            "\"capture_id\":\"CAPTURE\"");
  text = std::regex_replace(text, std::regex("\"build_digest\":\"[0-9a-f]{64}\""),
                            "\"build_digest\":\"EXECUTABLE\"");
  return text;
}

TEST_F(CoverageTest, SyntheticRunWritesTheGoldenManifestAndJournal) {
  EnvGuard env;
  ScratchCwd dir;
  env.set("KORVANE_COVERAGE_DIR", dir.path().c_str());
  tier2_capture_configure(false, -1, 1);
  std::string error;
  ASSERT_TRUE(headless_machine_load(golden_rom(), &error)) << error;
  // The registers are set after the load and give the state golden_rom needs: native mode with
  // 8-bit accumulator and index registers.
  g_cpu.emulation = 0;
  g_cpu.m_flag = g_cpu.x_flag = 1;
  g_cpu.S = 0x01F0;
  // An ASSERT inside a lambda leaves only the lambda, so a failed run is reported here and the
  // rest of the test still goes on.
  capture_stderr([] { ASSERT_EQ(interp_bridge_run(&g_cpu, 0x008000), 1u); });
  const std::string manifest = tier2_capture_manifest_path(rtl_game_title());
  ASSERT_TRUE(Tier2CoverageWriteManifest(manifest.c_str(), rtl_game_title()));
  // The journal is buffered, so without the flush its last lines could still be in memory when the
  // file is read.
  tier2_capture_flush();
  const std::string m = read_text(manifest);
  const std::string j = read_text(tier2_capture_journal_path(rtl_game_title()));
  const std::string fixtures = std::string(TWK_TESTS_CORE_DIR) + "/fixtures/";
  // The variable only has to exist, so even the value "0" rewrites the files. The comparisons
  // below then read back what was just written, which means new golden files have to be checked by
  // eye in the diff.
  if (getenv("TWK_UPDATE_GOLDEN")) {
    write_text(fixtures + "coverage_manifest.golden.json", normalized(m));
    write_text(fixtures + "coverage_journal.golden.jsonl", normalized(j));
  }
  EXPECT_EQ(normalized(m), read_text(fixtures + "coverage_manifest.golden.json"));
  EXPECT_EQ(normalized(j), read_text(fixtures + "coverage_journal.golden.jsonl"));
  // The temporary file was moved over the manifest.
  EXPECT_FALSE(file_exists(manifest + ".tmp"));
  // And both parse, with the members in their order.
  const ordered doc = ordered::parse(m);
  EXPECT_EQ(keys(doc), kManifestKeys);
  EXPECT_EQ(keys(doc["identity"]), kIdentityKeys);
  EXPECT_EQ(doc["identity"]["build_digest"].get<std::string>().size(), 64u);
  // The three rows are the JSR to $8100, the JSL to $7E2000 and the indirect jump to $8200.
  ASSERT_EQ(doc["discoveries"].size(), 3u);
  for (const ordered &row : doc["discoveries"]) EXPECT_EQ(keys(row), kRowKeys);
  ASSERT_EQ(doc["ram_routines"].size(), 1u);
  EXPECT_EQ(keys(doc["ram_routines"][0]), kRoutineKeys);
  // Six hex digits are the three bytes that the run stored in work RAM. Only this start is
  // compared here, since the recorded bytes may go on past the routine.
  EXPECT_EQ(doc["ram_routines"][0]["bytes"].get<std::string>().substr(0, 6), "A9426B");
  for (const ordered &cost : doc["costs"]) EXPECT_EQ(keys(cost), kCostKeys);
  for (const std::string &l : lines_of(j)) {
    const ordered line = ordered::parse(l);
    EXPECT_EQ(line["schema"], "korvane tier2 discovery v2");
    EXPECT_EQ(keys(line["row"]), kRowKeys);
  }
}

// The journal is written through a 64 KiB buffer of its own, not the
// 4 KiB one stdio would choose.
TEST_F(CoverageTest, TheJournalIsBufferedIn64KiB) {
  ScratchCwd dir;
  env_.set("KORVANE_COVERAGE_DIR", dir.path().c_str());
  tier2_capture_configure(false, -1, 1);
  FILE *journal = tier2_capture_journal("T");
  ASSERT_NE(journal, nullptr);
  // The size is read from the stream itself through a glibc call, so the test needs no large write
  // to see when the buffer spills.
  EXPECT_EQ(__fbufsize(journal), 65536u);
  // A line-buffered stream would be written out at each newline, which would make the large buffer
  // pointless.
  EXPECT_EQ(__flbf(journal), 0);
}

// Dispatches the same body three times. The journal gets one line before the outcome is known and
// one after it, then nothing more, while the record in memory goes on counting.
TEST_F(CoverageTest, AHandOverIsJournalledAtItsFirstDispatchAndFirstOutcomeOnly) {
  EnvGuard env;
  ScratchCwd dir;
  env.set("KORVANE_COVERAGE_DIR", dir.path().c_str());
  tier2_capture_configure(false, -1, 1);
  RomBuilder b(RomMap::LoRom, 0x8000);
  b.bytes(0x008100, {0xEA, 0x60});  // NOP; RTS
  std::string error;
  ASSERT_TRUE(headless_machine_load(b.build(), &error)) << error;
  g_cpu.emulation = 0;
  g_cpu.S = 0x01F0;
  const std::string journal = tier2_capture_journal_path(rtl_game_title());
  std::vector<size_t> counts;
  for (int i = 0; i < 3; i++) {
    // The RTS at the end of the body pulls two bytes, so the pointer has to be put back to the
    // 0x01F0 that the dispatch is told to expect.
    g_cpu.S = 0x01F0;
    capture_stderr([] {
      // A compiled function on the interpret-only list hands its body over.
      EXPECT_EQ(interp_tier_dispatch_balanced(&g_cpu, 0x008100, 0x008100, 0x01F0, 2, 0), 0);
    });
    tier2_capture_flush();
    counts.push_back(lines_of(read_text(journal)).size());
  }
  EXPECT_EQ(counts, (std::vector<size_t>{2, 2, 2}));
  const std::vector<std::string> l = lines_of(read_text(journal));
  // The two lines are snapshots of one record: the first has the hit pending, the second has moved
  // it to completed.
  const ordered first = ordered::parse(l[0])["row"], second = ordered::parse(l[1])["row"];
  EXPECT_EQ(first["site_kind"], "indirect_dispatch");
  EXPECT_EQ(first["pending_hits"], 1);
  EXPECT_EQ(first["completed_hits"], 0);
  EXPECT_EQ(first["fallback_reason"], "missing_entry");
  EXPECT_EQ(second["pending_hits"], 0);
  EXPECT_EQ(second["completed_hits"], 1);
  u64 completed = 0, bail = 0;
  int records = 0;
  interp_tier2_stats(&records, &completed, &bail);
  EXPECT_EQ(records, 1);
  // Three here against two journal lines: repeated hits are found in the totals, not in the
  // journal.
  EXPECT_EQ(completed, 3u);
  EXPECT_EQ(bail, 0u);
  EXPECT_EQ(interp_tier_hit_count(), 3u);
}

TEST_F(CoverageTest, TablesOverflowIntoTheirCounters) {
  EnvGuard env;
  ScratchCwd dir;
  env.set("KORVANE_COVERAGE_DIR", dir.path().c_str());
  tier2_capture_configure(false, -1, 1);
  // Fills the table to its last place with sites $8000 to $17FFF. Site $C00000 lies outside that
  // range, so it needs a place of its own and gets -1.
  for (u32 i = 0; i < 65536; i++) ASSERT_GE(tier2_discover(0x8000 + i, i, 0, 0, false), 0) << i;
  EXPECT_EQ(tier2_discover(0xC00000, 1, 0, 0, false), -1);
  // 33 addresses whose probes start at the same slot: the last finds none free.
  for (u32 k = 0; k < 32; k++) EXPECT_TRUE(tier2_capture_instruction(0x1234 + (k << 17), 0, 0, 2));
  EXPECT_TRUE(tier2_capture_instruction(0x1234, 0, 0, 2));  // the same address counts again
  // With k = 32 the address is $401234, the 33rd that shares a first slot. The repeat of $1234
  // just before shows that a full probe run still finds an address it already holds.
  EXPECT_FALSE(tier2_capture_instruction(0x1234 + (32u << 17), 0, 0, 2));
  EXPECT_EQ(tier2_capture_dropped_costs(), 1u);
  // Comes after the drop counter has been checked, because the new identity clears it along with
  // the costs. The discoveries and their overflow count stay, as the manifest shows.
  tier2_capture_set_identity("ab", "main", "", "lorom");
  const std::string path = dir.file("m.json");
  capture_stderr([&] { EXPECT_TRUE(Tier2CoverageWriteManifest(path.c_str(), "t")); });
  const ordered doc = ordered::parse(read_text(path));
  EXPECT_EQ(doc["overflowed_tuples"], 1);
  EXPECT_EQ(doc["distinct_sites"], 65536);
  // A new identity drops the cost table.
  EXPECT_EQ(doc["dropped_cost_samples"], 0);
  EXPECT_EQ(doc["costs"].size(), 0u);
}

// A manifest that cannot be written says which step failed, and the previous
// complete one stays: the temporary file not made (no folder, or a name of
// 1,100 characters or more), or the new file not written or not published.
TEST_F(CoverageTest, AFailedCheckpointSaysWhichStepFailedAndKeepsThePreviousManifest) {
  EnvGuard env;
  ScratchCwd dir;
  env.set("KORVANE_COVERAGE_DIR", dir.path().c_str());
  tier2_capture_configure(false, -1, 1);
  tier2_capture_set_identity("ab", "main", "", "lorom");
  // dir/./././.../m.json: the same file under a name of the given length.
  const auto long_name = [&](size_t length) {
    // Pads with "./" pairs until 6 or 7 characters remain, then fills up with one or two m and
    // ".json". From a start of 21 characters and a length of 1096, the loop stops at 1089 and two
    // m complete the name. The length must leave room for the start plus 6, or the unsigned
    // subtraction wraps.
    std::string p = dir.path() + "/";
    while (p.size() + 2 + 6 <= length) p += "./";
    p += std::string(length - p.size() - 5, 'm') + ".json";
    return p;
  };
  const std::string cannot_write = "[coverage] cannot write checkpoint: ";
  const std::string failed = "[coverage] checkpoint failed; previous export retained: ";
  struct Case {
    const char *what;
    std::string path;
    // A reference to one of the strings declared around the table, which have to outlive the
    // cases. An empty one doubles as the sign of success.
    const std::string &line;  // empty: written
  };
  const std::string written;
  std::filesystem::create_directory(dir.file("folder.json"));
  // The suffix .tmp adds four characters: 1096 gives a temporary name of 1,100 and is refused,
  // while 1095 gives 1,099 and passes.
  const Case cases[] = {
      {"no folder", dir.file("missing/m.json"), cannot_write},
      {"a temporary name of 1,100 characters", long_name(1096), cannot_write},
      {"a temporary name of 1,099 characters", long_name(1095), written},
      {"a folder at the name", dir.file("folder.json"), failed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    bool ok = false;
    err = capture_stderr([&] { ok = Tier2CoverageWriteManifest(c.path.c_str(), "t"); });
    EXPECT_EQ(ok, c.line.empty());
    EXPECT_EQ(err, c.line.empty() ? "" : c.line + c.path + "\n");
  }
  // The bytes do not all go in (a file-size limit of 64 KiB in a child
  // process): the previous manifest stays as it was.
  for (u32 i = 0; i < 4096; i++) ASSERT_GE(tier2_discover(0x8000 + i, i, 0, 0, false), 0);
  const std::string path = dir.file("m.json");
  // This text is no JSON, so the last check can tell the untouched file from a partly written
  // manifest.
  write_text(path, "previous");
  const std::string err_file = dir.file("err.txt");
  // 64 KiB shared among the 4,096 sites just recorded leaves 16 bytes a row, less than a row's key
  // names alone, so the write must hit the limit. The child keeps that limit away from the rest of
  // the test process.
  EXPECT_TRUE(in_child(
      [&] {
        // Redirecting inside the child sends its messages to a file the parent can read afterwards
        // and leaves the parent's own stream alone.
        if (!freopen(err_file.c_str(), "w", stderr)) return false;
        const bool ok = Tier2CoverageWriteManifest(path.c_str(), "t");
        fflush(stderr);
        // The child reports success when the manifest was refused, which is what in_child is
        // expected to hand back as true.
        return !ok;
      },
      65536));
  EXPECT_EQ(read_text(err_file), failed + path + "\n");
  EXPECT_EQ(read_text(path), "previous");
}

// Where no rename can give the manifest its name, it is written as a plain
// write would write it: a name that is a link to nothing gets its file
// where the link points, and another owner's manifest that anyone may
// write, in a shared folder with the sticky bit (as root only), is written
// where it stands. Each checkpoint succeeds and leaves no temporary file.
TEST_F(CoverageTest, AManifestIsWrittenWhereNoRenameCanBeMade) {
  ScratchCwd dir;
  env_.set("KORVANE_COVERAGE_DIR", dir.path().c_str());
  tier2_capture_configure(false, -1, 1);
  tier2_capture_set_identity("ab", "main", "", "lorom");
  std::filesystem::create_directory(dir.file("elsewhere"));
  // The target is relative to the folder that holds the link, so it names elsewhere/m.json beside
  // it. That folder exists but the file does not.
  std::filesystem::create_symlink("elsewhere/m.json", dir.file("link.json"));
  // False when the other owner's file could not be set up, and then only the link case runs.
  const bool shared = plant_others_file_in_sticky_folder(dir.file("shared"), "m.json", "old");
  struct Case {
    const char *what;
    std::string path, file;  // the manifest's name, and where it lands
  };
  std::vector<Case> cases = {
      {"a link to nothing", dir.file("link.json"), dir.file("elsewhere/m.json")}};
  if (shared)
    cases.push_back(
        {"another owner's manifest", dir.file("shared/m.json"), dir.file("shared/m.json")});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    bool ok = false;
    std::string err;
    {
      // Kept in a block of its own so that the changed permissions cover the write alone and not
      // the reading back below.
      const PermissionsBind bind(true);  // the sticky bit binds root too
      err = capture_stderr([&] { ok = Tier2CoverageWriteManifest(c.path.c_str(), "t"); });
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(err, "");
    const std::string text = read_text(c.file);
    // Accept comes first because parse throws on broken text; this way a bad manifest is a failed
    // check that prints its content.
    EXPECT_TRUE(ordered::accept(text) && ordered::parse(text)["checkpoint_complete"] == true)
        << text;
    // Looks in the folder where the file lands, which for the link is elsewhere and not the folder
    // that holds the link.
    EXPECT_EQ(temporaries_in(std::filesystem::path(c.file).parent_path()),
              std::vector<std::string>{});
  }
  // Moving a file onto the link's name would have replaced the link itself, so its survival shows
  // that the write went through it.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.json")));
}

// A title or a module name in another encoding than UTF-8 still gives a
// manifest and a journal that read as JSON.
TEST_F(CoverageTest, TextsThatAreNotUtf8StillGiveValidJson) {
  EnvGuard env;
  ScratchCwd dir;
  env.set("KORVANE_COVERAGE_DIR", dir.path().c_str());
  env.set("KORVANE_TIER2_JOURNAL", dir.file("j.jsonl").c_str());
  tier2_capture_configure(false, -1, 1);
  tier2_capture_set_identity("ab", "m\xFF", "", "lorom");
  const std::string path = dir.file("m.json");
  capture_stderr([&] {
    EXPECT_TRUE(Tier2CoverageWriteManifest(path.c_str(), "caf\xE9"));
    tier2_capture_append_discovery("caf\xE9", 0x8000, 0x9000, "M1X1", "goto_gap", 4, 7);
    // Closing pushes the buffered line out to the file before it is read below.
    tier2_capture_close();
  });
  const ordered doc = ordered::parse(read_text(path));
  // EF BF BD is U+FFFD, the replacement character, in UTF-8. The single E9 byte becomes one of
  // them and the letters before it stay.
  EXPECT_EQ(doc["rom_title"], "caf\xEF\xBF\xBD");
  EXPECT_EQ(doc["identity"]["module_id"], "m\xEF\xBF\xBD");
  const std::vector<std::string> lines = lines_of(read_text(dir.file("j.jsonl")));
  ASSERT_EQ(lines.size(), 1u);
  const ordered row = ordered::parse(lines[0]);
  EXPECT_EQ(row["rom_title"], "caf\xEF\xBF\xBD");
  EXPECT_EQ(row["row"]["target_pc24"], "0x009000");
}

TEST_F(CoverageTest, CapturingATestRomWritesWellFormedFiles) {
  EnvGuard env;
  ScratchCwd dir;
  env.set("KORVANE_COVERAGE_DIR", dir.path().c_str());
  // The test makes no configure call, so the switch has to be picked up from the environment while
  // the machine is loaded and run.
  env.set("KORVANE_TIER2_CAPTURE", "1");
  env.set("KORVANE_TIER2_VERBOSE", "1");
  std::vector<u8> image;
  std::string error;
  const std::string rom = std::string(TWK_TESTDATA_DIR) + "/roms/cpu/gilyon/cputest.sfc";
  ASSERT_TRUE(headless_read_file(rom.c_str(), &image, &error)) << error;
  std::string err = capture_stderr([&] {
    ASSERT_TRUE(headless_machine_load(image, &error)) << error;
    for (int i = 0; i < 30; i++) headless_run_frame(0);
    rtl_write_tier2_coverage_manifest();
  });
  ASSERT_TRUE(tier2_capture_enabled());
  EXPECT_STREQ(tier2_capture_setting_source(), "environment");
  const std::string manifest = tier2_capture_manifest_path(rtl_game_title());
  EXPECT_NE(err.find("[tier2] per-run coverage manifest: " + manifest + "\n"), std::string::npos)
      << err;
  const ordered doc = ordered::parse(read_text(manifest));
  EXPECT_EQ(keys(doc), kManifestKeys);
  EXPECT_EQ(doc["schema"], "korvane tier2 coverage v2");
  EXPECT_EQ(doc["rom_title"], "headless");
  EXPECT_EQ(keys(doc["identity"]), kIdentityKeys);
  EXPECT_EQ(doc["identity"]["mapper"], "lorom");
  EXPECT_EQ(doc["checkpoint_complete"], true);
  ASSERT_GT(doc["discoveries"].size(), 0u);
  for (const ordered &row : doc["discoveries"]) {
    EXPECT_EQ(keys(row), kRowKeys);
    // Only gap kinds may appear in this run, unlike the hand-over test, where the site is an
    // indirect_dispatch.
    EXPECT_TRUE(row["site_kind"] == "call_gap" || row["site_kind"] == "goto_gap") << row;
  }
  // Lower bounds, not exact counts, so that the test does not depend on how many instructions 30
  // frames happen to cover.
  ASSERT_GT(doc["costs"].size(), 100u);
  u64 instructions = 0;
  for (const ordered &cost : doc["costs"]) {
    EXPECT_EQ(keys(cost), kCostKeys);
    instructions += cost["interpreted_instructions"].get<u64>();
  }
  EXPECT_GT(instructions, 10000u);
  // The default manifest is already complete on disk at this point, but the journal lines may
  // still be in the stream's buffer.
  tier2_capture_flush();
  const std::vector<std::string> l = lines_of(read_text(tier2_capture_journal_path("headless")));
  // Gaps give one line where a hand-over gives two, so the number of lines must equal the number
  // of rows in the manifest.
  ASSERT_EQ(l.size(), doc["discoveries"].size());  // each observed once: one line each
  for (const std::string &line : l) {
    const ordered j = ordered::parse(line);
    // A journal line carries the schema, title and identity itself, so it can be read without the
    // manifest beside it.
    EXPECT_EQ(keys(j), (std::vector<std::string>{"schema", "capture_id", "rom_title", "sequence",
                                                 "identity", "row"}));
  }
}

}  // namespace
