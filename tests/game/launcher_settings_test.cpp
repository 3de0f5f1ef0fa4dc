#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/rom_identity.h"
#include "base/settings_file.h"
#include "base/sha256.h"
#include "game/game_host.h"
#include "game/launcher_settings.h"
#include "launcher/launcher_ng_capi.h"
#include "tests/support/game_rom.h"
#include "tests/support/refused_settings_files.h"
#include "tests/support/rom_builder.h"
#include "tests/support/scratch_dir.h"

namespace {

class LauncherSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TwkLauncherSettingsResetForTest();
    settings_file_forget_refusals_for_test();
    std::vector<u8> rom = build_game_rom();
    FILE *f = fopen("rom.sfc", "wb");
    fwrite(rom.data(), 1, rom.size(), f);
    fclose(f);
    u8 d[32];
    sha256_compute(rom.data(), rom.size(), d);
    char hex[65];
    hex_lower(d, 32, hex);
    digest_ = hex;
  }
  void TearDown() override {
    TwkLauncherSettingsResetForTest();
    settings_file_forget_refusals_for_test();
  }
  ScratchCwd dir_;
  std::string digest_;
  u8 widescreen_ = 0;
};

TEST_F(LauncherSettingsTest, AspectFileReading) {
  write_text("twk-widescreen.cfg", "21:9\r\n");
  EXPECT_EQ(TwkWidescreenAspect(), 2);
  write_text("twk-widescreen.cfg", "16:9\n");
  EXPECT_EQ(TwkWidescreenAspect(), 2);  // read once per process
  TwkLauncherSettingsResetForTest();
  EXPECT_EQ(TwkWidescreenAspect(), 1);
  TwkLauncherSettingsResetForTest();
  write_text("twk-widescreen.cfg", "wide\n");
  EXPECT_EQ(TwkWidescreenAspect(), 0);
}

TEST_F(LauncherSettingsTest, Rows) {
  widescreen_ = 1;
  VezodoLauncherCModProvider *p = TwkLauncherSettings(&widescreen_, digest_.c_str());
  EXPECT_EQ(p->package_count(p->user_data), 1);
  EXPECT_EQ(p->install, nullptr);
  EXPECT_EQ(p->version_count, nullptr);
  VezodoLauncherCModPackage pkg;
  ASSERT_EQ(p->package_get(p->user_data, 0, &pkg), 1);
  EXPECT_STREQ(pkg.id, "twk.presentation");
  EXPECT_STREQ(pkg.version, "1.0.0");
  EXPECT_EQ(pkg.enabled, 1);
  EXPECT_EQ(p->package_get(p->user_data, 1, &pkg), 0);
  VezodoLauncherCModFeature feat;
  ASSERT_EQ(p->feature_get(p->user_data, 0, &feat), 1);
  EXPECT_STREQ(feat.id, "widescreen");
  EXPECT_STREQ(feat.name, "Widescreen");
  EXPECT_STREQ(feat.group, "Display");
  EXPECT_EQ(feat.option_count, 1);
  EXPECT_EQ(feat.stage, 1);
  VezodoLauncherCModOption opt;
  ASSERT_EQ(p->feature_option_get(p->user_data, "twk.presentation", "widescreen", 0, &opt), 1);
  EXPECT_STREQ(opt.id, "aspect");
  EXPECT_STREQ(opt.value, "auto");
  EXPECT_EQ(opt.type, VEZODO_MOD_OPTION_CHOICE);
  EXPECT_EQ(opt.choice_count, 4);
  EXPECT_EQ(p->feature_option_get(p->user_data, "other", "widescreen", 0, &opt), 0);
  VezodoLauncherCModChoice choice;
  ASSERT_EQ(
      p->feature_choice_get(p->user_data, "twk.presentation", "widescreen", "aspect", 0, &choice),
      1);
  EXPECT_STREQ(choice.value, "auto");
  EXPECT_STREQ(choice.label, "Automatic");
  EXPECT_EQ(
      p->feature_choice_get(p->user_data, "twk.presentation", "widescreen", "aspect", 4, &choice),
      0);
}

TEST_F(LauncherSettingsTest, EnablingWithoutAspectChangeTouchesOnlyTheConfig) {
  VezodoLauncherCModProvider *p = TwkLauncherSettings(&widescreen_, digest_.c_str());
  EXPECT_EQ(p->feature_set_option(p->user_data, "twk.presentation", "widescreen", "aspect", "4:3"),
            0);
  ASSERT_EQ(p->feature_enable(p->user_data, "twk.presentation", "widescreen", 1), 1);
  ASSERT_EQ(p->commit(p->user_data, "rom.sfc"), 1);
  EXPECT_EQ(widescreen_, 1);
  EXPECT_FALSE(file_exists("twk-widescreen.cfg"));
  EXPECT_EQ(p->error(p->user_data), nullptr);
}

TEST_F(LauncherSettingsTest, AspectChangeWritesTheFile) {
  VezodoLauncherCModProvider *p = TwkLauncherSettings(&widescreen_, digest_.c_str());
  ASSERT_EQ(p->feature_set_option(p->user_data, "twk.presentation", "widescreen", "aspect", "32:9"),
            1);
  ASSERT_EQ(p->commit(p->user_data, "rom.sfc"), 1);
  EXPECT_EQ(read_text("twk-widescreen.cfg"), "32:9\n");
  EXPECT_EQ(TwkWidescreenAspect(), 3);
}

// A copy of the game that fails its check (here with a copier header) and a
// file that is no ROM change nothing and say why; another ROM plays as a
// plain ROM with the game's settings left alone, and is never refused.
TEST_F(LauncherSettingsTest, OnlyTheGamesImageTakesTheSettings) {
  std::vector<u8> headered = build_game_rom();
  headered.insert(headered.begin(), 512, u8(0));
  write_text("headered.smc", std::string(headered.begin(), headered.end()));
  write_text("text.sfc", "not a cartridge\n");
  RomBuilder plain(RomMap::LoRom, 0x40000);
  const std::vector<u8> plain_image = plain.build();
  write_text("plain.sfc", std::string(plain_image.begin(), plain_image.end()));
  struct Case {
    const char *file;
    i32 result;
    const char *error;
  } cases[] = {
      {"headered.smc", 0, "512-byte copier header"},
      {"text.sfc", 0, "This is not a SNES ROM"},
      {"plain.sfc", 1, nullptr},
  };
  for (const Case &c : cases) {
    for (const char *digest : {digest_.c_str(), ""}) {
      TwkLauncherSettingsResetForTest();
      widescreen_ = 0;
      VezodoLauncherCModProvider *p = TwkLauncherSettings(&widescreen_, digest);
      p->feature_enable(p->user_data, "twk.presentation", "widescreen", 1);
      p->feature_set_option(p->user_data, "twk.presentation", "widescreen", "aspect", "16:9");
      testing::internal::CaptureStderr();
      EXPECT_EQ(p->commit(p->user_data, c.file), c.result) << c.file;
      const std::string err = testing::internal::GetCapturedStderr();
      if (c.error) {
        const std::string reason = p->error(p->user_data);
        EXPECT_NE(reason.find(c.error), std::string::npos) << reason;
        // A refusal the player must act on stays on the terminal as well.
        EXPECT_EQ(err, "Launcher feature settings were not applied: " + reason + "\n");
      } else {
        EXPECT_EQ(p->error(p->user_data), nullptr);
        EXPECT_EQ(err, "") << c.file;
      }
      EXPECT_EQ(widescreen_, 0) << c.file;
      EXPECT_FALSE(file_exists("twk-widescreen.cfg")) << c.file;
    }
  }
}

// Without a digest in the build, the game's image takes the settings: the
// compiled program recognises it.
TEST_F(LauncherSettingsTest, WithoutADigestTheGameStillTakesTheSettings) {
  VezodoLauncherCModProvider *p = TwkLauncherSettings(&widescreen_, "");
  ASSERT_EQ(p->feature_enable(p->user_data, "twk.presentation", "widescreen", 1), 1);
  ASSERT_EQ(p->commit(p->user_data, "rom.sfc"), 1) << p->error(p->user_data);
  EXPECT_EQ(widescreen_, 1);
}

TEST_F(LauncherSettingsTest, UnwritableFileKeepsEverything) {
  std::filesystem::create_directory("twk-widescreen.cfg");
  VezodoLauncherCModProvider *p = TwkLauncherSettings(&widescreen_, digest_.c_str());
  p->feature_enable(p->user_data, "twk.presentation", "widescreen", 1);
  p->feature_set_option(p->user_data, "twk.presentation", "widescreen", "aspect", "21:9");
  testing::internal::CaptureStderr();
  EXPECT_EQ(p->commit(p->user_data, "rom.sfc"), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(p->error(p->user_data), "Could not save widescreen settings.");
  EXPECT_NE(err.find("Launcher feature settings were not applied: Could not save widescreen "
                     "settings.\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(widescreen_, 0);
  EXPECT_EQ(TwkWidescreenAspect(), 0);
}

// The aspect file that cannot be read (a folder), is over 1 MiB or is not
// UTF-8 is named with the reason and reads as Automatic; an aspect the player
// picks is then not saved and the file stays as it was. A good file keeps the
// player's lines after the aspect.
TEST_F(LauncherSettingsTest, TheAspectFileIsReadAndWrittenAsASettingsFile) {
  for (const RefusedSettingsFile &f : refused_settings_files("21:9\n")) {
    SCOPED_TRACE(f.kind);
    TwkLauncherSettingsResetForTest();
    settings_file_forget_refusals_for_test();
    f.place("twk-widescreen.cfg");
    testing::internal::CaptureStderr();
    EXPECT_EQ(TwkWidescreenAspect(), 0);
    VezodoLauncherCModProvider *p = TwkLauncherSettings(&widescreen_, digest_.c_str());
    p->feature_set_option(p->user_data, "twk.presentation", "widescreen", "aspect", "32:9");
    EXPECT_EQ(p->commit(p->user_data, "rom.sfc"), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("twk-widescreen.cfg cannot be read (" + f.reason +
                       "); the view aspect is automatic and the file is left as it is\n"),
              std::string::npos)
        << err;
    EXPECT_STREQ(p->error(p->user_data), "Could not save widescreen settings.");
    EXPECT_TRUE(f.intact("twk-widescreen.cfg"));
    EXPECT_EQ(TwkWidescreenAspect(), 0);
  }

  TwkLauncherSettingsResetForTest();
  std::filesystem::remove_all("twk-widescreen.cfg");
  write_text("twk-widescreen.cfg", "21:9\r\n# the wide monitor\n\n# caf\xC3\xA9\n");
  VezodoLauncherCModProvider *p = TwkLauncherSettings(&widescreen_, digest_.c_str());
  EXPECT_EQ(TwkWidescreenAspect(), 2);
  p->feature_set_option(p->user_data, "twk.presentation", "widescreen", "aspect", "32:9");
  ASSERT_EQ(p->commit(p->user_data, "rom.sfc"), 1) << p->error(p->user_data);
  EXPECT_EQ(read_text("twk-widescreen.cfg"), "32:9\n# the wide monitor\n\n# caf\xC3\xA9\n");
}

TEST_F(LauncherSettingsTest, ConfigureLauncher) {
  VezodoLauncherCDescriptor desc = {};
  desc.offers_run_ahead = 1;
  TwkConfigureLauncher(&desc, 1);
  EXPECT_EQ(desc.renderer_offered, 1);
  EXPECT_EQ(desc.offers_run_ahead, 0);
  EXPECT_EQ(desc.media_locked, 0);
  desc.in_game = 1;
  TwkConfigureLauncher(&desc, 0);
  EXPECT_EQ(desc.renderer_offered, 0);
  EXPECT_EQ(desc.media_locked, 1);
  EXPECT_EQ(desc.in_game_audio_only, 1);
}

}  // namespace
