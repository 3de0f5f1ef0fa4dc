// What the game program makes of a ROM: the game's image (by the build's
// digest, or recognised by its compiled routines when the build names none),
// a plain ROM, a copy of the game that fails its check, or no ROM at all.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/headless_machine.h"
#include "game/game_host.h"
#include "game/launcher_settings.h"
#include "game/compiled_program.h"
#include "game/rom_route.h"
#include "launcher/launcher_ng_capi.h"
#include "tests/support/env_guard.h"
#include "tests/support/game_rom.h"
#include "tests/support/rom_builder.h"
#include "tests/support/scratch_dir.h"

#ifndef TWK_EXPECTED_ROM_SHA256
#define TWK_EXPECTED_ROM_SHA256 ""
#endif
#ifndef TWK_EXPECTED_ROM_CRC32
#define TWK_EXPECTED_ROM_CRC32 ""
#endif

namespace {

void write_bytes(const std::string &path, const std::vector<u8> &data) {
  write_text(path, std::string(data.begin(), data.end()));
}

TwkRomVerdict judge(const std::vector<u8> &image, const char *expected = "") {
  return TwkJudgeRomImage(image.data(), image.size(), expected);
}

std::vector<u8> plain_rom(u32 size = 0x40000) {
  RomBuilder b(RomMap::LoRom, size);
  b.fill_pattern();
  return b.build();
}

// The game's image with a change inside the header's checksum (a patch that
// did not fix the checksum).
std::vector<u8> patched(std::vector<u8> image, u32 offset) {
  image[offset] ^= 0x5A;
  return image;
}

// CI configures its test tree with the synthetic image's digests; a tree
// that names any must name exactly these, or the game path there would run
// nothing but plain ROMs.
TEST(RomRoute, ConfiguredDigestsAreTheSyntheticImages) {
  if (!*TWK_EXPECTED_ROM_SHA256) GTEST_SKIP() << "this tree names no expected digests";
  EXPECT_EQ(std::string(TWK_EXPECTED_ROM_SHA256), game_rom_sha256())
      << "set TWK_EXPECTED_ROM_SHA256=" << game_rom_sha256()
      << " and TWK_EXPECTED_ROM_CRC32=" << game_rom_crc32() << " in CMakePresets.json";
  EXPECT_EQ(std::string(TWK_EXPECTED_ROM_CRC32), game_rom_crc32());
}

TEST(RomRoute, TheSyntheticImageHoldsEveryCompiledRoutine) {
  const std::vector<u8> image = build_game_rom();
  u32 total = 0;
  program_v2_source_ranges(&total);
  EXPECT_GT(total, 20u);
  EXPECT_EQ(program_v2_source_matches(image.data(), image.size()), total);
  EXPECT_EQ(image.size(), program_v2_source_rom_size());
}

// Without a digest in the build, the compiled program recognises the game.
TEST(RomRoute, WithoutDigestsTheGameIsRecognisedByItsCompiledRoutines) {
  const std::vector<u8> game = build_game_rom();
  TwkRomVerdict v = judge(game);
  EXPECT_EQ(v.route, TWK_ROM_GAME) << v.reason;
  EXPECT_EQ(std::string(v.sha256), game_rom_sha256());
  EXPECT_EQ(std::string(v.crc32), game_rom_crc32());
  EXPECT_NE(std::string(v.reason).find("Recognised as Tumblewick"), std::string::npos) << v.reason;
  EXPECT_NE(std::string(v.reason).find("game layer"), std::string::npos) << v.reason;

  v = judge(plain_rom());
  EXPECT_EQ(v.route, TWK_ROM_PLAIN) << v.reason;
  EXPECT_NE(std::string(v.reason).find("plain SNES ROM"), std::string::npos) << v.reason;
  EXPECT_EQ(v.warning[0], 0);
}

// A copy of the game that fails its check is refused, with or without a
// digest in the build; the reason tells the kinds apart.
TEST(RomRoute, CopiesOfTheGameThatFailTheirCheckAreRefused) {
  const std::vector<u8> game = build_game_rom();
  const std::string sha = game_rom_sha256();
  std::vector<u8> headered = game;
  headered.insert(headered.begin(), 512, u8(0));
  std::vector<u8> cut(game.begin(), game.begin() + 0x80000);
  std::vector<u8> routine = patched(game, 0x0823);  // $80:8823, a compiled routine
  std::vector<u8> level = patched(game, 0x70000);   // data outside every routine
  struct Case {
    const char *name;
    const std::vector<u8> *image;
    const char *expected;
    const char *says;
  } cases[] = {
      {"headered, no digest", &headered, "", "512-byte copier header"},
      {"headered, digest", &headered, sha.c_str(), "512-byte copier header"},
      {"cut, no digest", &cut, "", "not the 1 MiB"},
      {"routine patched, no digest", &routine, "", "1 of the"},
      {"data patched, no digest", &level, "", "header checksum no longer matches"},
      {"data patched, digest", &level, sha.c_str(), "is not the expected one"},
  };
  for (const Case &c : cases) {
    const TwkRomVerdict v = judge(*c.image, c.expected);
    EXPECT_EQ(v.route, TWK_ROM_REFUSED) << c.name << ": " << v.reason;
    EXPECT_NE(std::string(v.reason).find(c.says), std::string::npos) << c.name << ": " << v.reason;
    EXPECT_NE(std::string(v.reason).find("Tumblewick"), std::string::npos) << v.reason;
  }
}

// With a digest in the build, the digest decides for the game; every other
// ROM still plays, as a plain ROM.
TEST(RomRoute, WithADigestTheDigestDecides) {
  const std::vector<u8> game = build_game_rom();
  const std::string sha = game_rom_sha256();
  std::string upper = sha;
  for (char &c : upper) c = char(toupper(c));
  EXPECT_EQ(judge(game, sha.c_str()).route, TWK_ROM_GAME);
  EXPECT_EQ(judge(game, upper.c_str()).route, TWK_ROM_GAME);
  const TwkRomVerdict v = judge(plain_rom(), sha.c_str());
  EXPECT_EQ(v.route, TWK_ROM_PLAIN) << v.reason;
  // Another digest: the synthetic image looks like the game but is not the
  // dump this build wants.
  const std::string other(64, 'a');
  EXPECT_EQ(judge(game, other.c_str()).route, TWK_ROM_REFUSED);
}

TEST(RomRoute, FilesThatAreNoRomSayWhatIsWrong) {
  ScratchDir dir("route");
  std::filesystem::create_directory(dir.file("folder.sfc"));
  write_text(dir.file("text.sfc"), "This is a text file, not a cartridge.\n");
  std::string noise(100000, 0);
  u32 x = 7;
  for (char &c : noise) c = char((x = x * 1103515245u + 12345u) >> 24);
  write_text(dir.file("random.sfc"), noise);
  write_text(dir.file("empty.sfc"), "");
  write_text(dir.file("zip.sfc"), std::string("PK\x03\x04", 4) + std::string(40000, 'z'));
  struct Case {
    const char *file;
    const char *says;
  } cases[] = {
      {"missing.sfc", "No such file or directory"},
      {"folder.sfc", "is a folder, not a ROM image"},
      {"text.sfc", "This is not a SNES ROM (38 bytes; at least 32768 needed)."},
      {"random.sfc", "This is not a SNES ROM (no internal header"},
      {"empty.sfc", "This file is empty."},
      {"zip.sfc", "This is a ZIP archive, not a ROM."},
  };
  for (const Case &c : cases) {
    const TwkRomVerdict v = TwkJudgeRomFile(dir.file(c.file).c_str(), "");
    EXPECT_EQ(v.route, TWK_ROM_NOT_A_ROM) << c.file << ": " << v.reason;
    EXPECT_NE(std::string(v.reason).find(c.says), std::string::npos) << c.file << ": " << v.reason;
    EXPECT_EQ(v.sha256[0], 0) << c.file;
  }
}

// A truncated plain ROM still plays, with a warning in its reason.
TEST(RomRoute, ATruncatedRomPlaysWithAWarning) {
  const std::vector<u8> full = plain_rom(0x40000);
  const std::vector<u8> cut(full.begin(), full.begin() + 0x10000);
  const TwkRomVerdict v = judge(cut);
  EXPECT_EQ(v.route, TWK_ROM_PLAIN) << v.reason;
  EXPECT_NE(std::string(v.warning).find("looks truncated"), std::string::npos) << v.warning;
  EXPECT_NE(std::string(v.reason).find("Warning: The image is 65536 bytes"), std::string::npos)
      << v.reason;
}

// The launcher's callback answers with the launcher's route numbers; another
// ROM plays plain only when plain ROMs are asked for, and is refused with the
// validator's text otherwise, as a file that is no ROM at all and a copy of
// the game with a copier header are.
TEST(RomRoute, LauncherCallbackUsesTheLaunchersRoutes) {
  EXPECT_EQ(int(TWK_ROM_GAME), int(VEZODO_ROM_ROUTE_GAME));
  EXPECT_EQ(int(TWK_ROM_PLAIN), int(VEZODO_ROM_ROUTE_PLAIN));
  EXPECT_EQ(int(TWK_ROM_REFUSED), int(VEZODO_ROM_ROUTE_REFUSED));
  EXPECT_EQ(int(TWK_ROM_NOT_A_ROM), int(VEZODO_ROM_ROUTE_NOT_ROM));
  ScratchDir dir("route");
  write_bytes(dir.file("plain.sfc"), plain_rom());
  write_text(dir.file("text.sfc"), "not a cartridge\n");
  write_bytes(dir.file("game.sfc"), build_game_rom());
  std::vector<u8> headered = build_game_rom();
  headered.insert(headered.begin(), 512, u8(0));
  write_bytes(dir.file("headered.smc"), headered);
  struct Case {
    const char *file;
    bool plain_roms;
    i32 route;
    const char *says;
  } cases[] = {
      {"game.sfc", false, VEZODO_ROM_ROUTE_GAME, "plays with its game layer"},
      {"plain.sfc", false, VEZODO_ROM_ROUTE_REFUSED, kTwkRomRefusal},
      {"text.sfc", false, VEZODO_ROM_ROUTE_REFUSED, kTwkRomRefusal},
      {"headered.smc", false, VEZODO_ROM_ROUTE_REFUSED, kTwkRomRefusal},
      {"game.sfc", true, VEZODO_ROM_ROUTE_GAME, "plays with its game layer"},
      {"plain.sfc", true, VEZODO_ROM_ROUTE_PLAIN, "plain SNES ROM"},
      {"text.sfc", true, VEZODO_ROM_ROUTE_NOT_ROM, "This is not a SNES ROM"},
      {"headered.smc", true, VEZODO_ROM_ROUTE_REFUSED, "512-byte copier header"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.plain_roms ? " with plain ROMs" : ""));
    EnvGuard env("TWK_PLAIN_ROMS", c.plain_roms ? "1" : nullptr);
    char reason[640];
    EXPECT_EQ(TwkLauncherJudgeRom(nullptr, dir.file(c.file).c_str(), reason, sizeof reason),
              c.route);
    EXPECT_NE(std::string(reason).find(c.says), std::string::npos) << reason;
    char save[512];
    EXPECT_EQ(TwkLauncherBatterySave(nullptr, dir.file(c.file).c_str(), save, sizeof save),
              c.route == VEZODO_ROM_ROUTE_GAME || c.route == VEZODO_ROM_ROUTE_PLAIN ? 1 : 0);
  }
  VezodoLauncherCDescriptor desc = {};
  TwkConfigureLauncher(&desc, 1);
  EXPECT_EQ(desc.judge_rom, &TwkLauncherJudgeRom);
}

// A copy cut short warns whether or not its header's checksum was ever filled
// in (test ROMs often leave it blank); whole images and headers that
// overstate a complete image do not.
TEST(RomRoute, TruncationWarningsFollowTheDeclaredSize) {
  const std::vector<u8> full = plain_rom(0x40000);
  const std::string blank =
      read_text(std::string(TWK_TESTDATA_DIR) + "/roms/cpu/gilyon/cputest.sfc");  // no checksum
  std::vector<u8> overstated = plain_rom(0x10000);
  {
    // Declares 256 KiB; the checksum, moved with the size byte, still holds.
    const int delta = 0x08 - overstated[0x7FD7];
    overstated[0x7FD7] = 0x08;
    const u16 sum = u16((overstated[0x7FDE] | overstated[0x7FDF] << 8) + delta);
    overstated[0x7FDE] = u8(sum), overstated[0x7FDF] = u8(sum >> 8);
    overstated[0x7FDC] = u8(~sum), overstated[0x7FDD] = u8(~sum >> 8);
  }
  struct Case {
    const char *name;
    std::vector<u8> image;
    const char *says;  // null: no warning
  } cases[] = {
      {"whole", full, nullptr},
      {"cut, checksum kept", std::vector<u8>(full.begin(), full.begin() + 0x10000),
       "the image is 65536 bytes but its header declares 256 KiB and its checksum does not "
       "match: it looks truncated"},
      {"cut, blank checksum", std::vector<u8>(blank.begin(), blank.begin() + 0x10000),
       "the image is 65536 bytes but its header declares 256 KiB: it looks truncated"},
      {"blank checksum, whole", std::vector<u8>(blank.begin(), blank.end()), nullptr},
      {"overstated", overstated, nullptr},
  };
  for (const Case &c : cases) {
    const std::string w = headless_image_warning(c.image);
    if (c.says)
      EXPECT_EQ(w, c.says) << c.name;
    else
      EXPECT_EQ(w, "") << c.name;
  }
}

}  // namespace
