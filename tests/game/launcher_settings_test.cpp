#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "base/crc32.h"
#include "base/rom_identity.h"
#include "base/settings_file.h"
#include "base/sha256.h"
#include "game/game_host.h"
#include "game/launcher_settings.h"
#include "game/process_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "tests/support/env_guard.h"
#include "tests/support/game_rom.h"
#include "tests/support/permissions_bind.h"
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

// A copy of the game that fails its check (here with a copier header), a
// file that is no ROM and another ROM change nothing and say why, with the
// validator's one text. With plain ROMs asked for, another ROM plays as a
// plain ROM with the game's settings left alone and is never refused, and the
// refusals say what is wrong with the file.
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
    bool plain_roms;
    i32 result;
    const char *error;
  } cases[] = {
      {"headered.smc", false, 0, kTwkRomRefusal},
      {"text.sfc", false, 0, kTwkRomRefusal},
      {"plain.sfc", false, 0, kTwkRomRefusal},
      {"headered.smc", true, 0, "512-byte copier header"},
      {"text.sfc", true, 0, "This is not a SNES ROM"},
      {"plain.sfc", true, 1, nullptr},
  };
  for (const Case &c : cases) {
    EnvGuard env("TWK_PLAIN_ROMS", c.plain_roms ? "1" : nullptr);
    for (const char *digest : {digest_.c_str(), ""}) {
      SCOPED_TRACE(std::string(c.file) + (c.plain_roms ? " with plain ROMs" : "") +
                   (*digest ? "" : ", no digest"));
      TwkLauncherSettingsResetForTest();
      widescreen_ = 0;
      VezodoLauncherCModProvider *p = TwkLauncherSettings(&widescreen_, digest);
      p->feature_enable(p->user_data, "twk.presentation", "widescreen", 1);
      p->feature_set_option(p->user_data, "twk.presentation", "widescreen", "aspect", "16:9");
      testing::internal::CaptureStderr();
      EXPECT_EQ(p->commit(p->user_data, c.file), c.result);
      const std::string err = testing::internal::GetCapturedStderr();
      if (c.error) {
        const std::string reason = p->error(p->user_data);
        EXPECT_NE(reason.find(c.error), std::string::npos) << reason;
        // A refusal the player must act on stays on the terminal as well.
        EXPECT_EQ(err, "Launcher feature settings were not applied: " + reason + "\n");
      } else {
        EXPECT_EQ(p->error(p->user_data), nullptr);
        EXPECT_EQ(err, "");
      }
      EXPECT_EQ(widescreen_, 0);
      EXPECT_FALSE(file_exists("twk-widescreen.cfg"));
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
  EXPECT_EQ(err,
            "Launcher feature settings were not applied: Could not save widescreen "
            "settings.\n");
  EXPECT_EQ(widescreen_, 0);
  EXPECT_EQ(TwkWidescreenAspect(), 0);
}

// The aspect is the file's first line, whatever else the file holds (other
// lines, bytes of another encoding, a megabyte of them); a commit writes the
// one-line file in its place. A folder or a pipe at the name reads as
// Automatic, is never waited on and stays; the commit fails with the
// provider's text alone.
TEST_F(LauncherSettingsTest, TheAspectFileIsItsFirstLine) {
  struct Case {
    const char *name;
    std::string bytes;  // "": a folder; "fifo": a named pipe
    int aspect;
    bool saved;
  };
  const Case cases[] = {
      {"other lines", "21:9\r\n# the wide monitor\n\n# caf\xC3\xA9\n", 2, true},
      {"Latin-1", "21:9\n# f\xFCr mich\n", 2, true},
      {"oversized", "21:9\n" + std::string(size_t(1) << 20, '#'), 2, true},
      {"folder", "", 0, false},
      {"fifo", "fifo", 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TwkLauncherSettingsResetForTest();
    std::filesystem::remove_all("twk-widescreen.cfg");
    if (c.bytes.empty())
      std::filesystem::create_directory("twk-widescreen.cfg");
    else if (c.bytes == "fifo")
      ASSERT_EQ(mkfifo("twk-widescreen.cfg", 0600), 0);
    else
      write_text("twk-widescreen.cfg", c.bytes);
    testing::internal::CaptureStderr();
    EXPECT_EQ(TwkWidescreenAspect(), c.aspect);
    VezodoLauncherCModProvider *p = TwkLauncherSettings(&widescreen_, digest_.c_str());
    p->feature_set_option(p->user_data, "twk.presentation", "widescreen", "aspect", "32:9");
    EXPECT_EQ(p->commit(p->user_data, "rom.sfc"), c.saved ? 1 : 0);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.saved) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(read_text("twk-widescreen.cfg"), "32:9\n");
      EXPECT_EQ(TwkWidescreenAspect(), 3);
    } else {
      EXPECT_EQ(err,
                "Launcher feature settings were not applied: Could not save widescreen "
                "settings.\n");
      EXPECT_EQ(std::filesystem::is_directory("twk-widescreen.cfg"), c.bytes.empty());
      EXPECT_EQ(std::filesystem::is_fifo("twk-widescreen.cfg"), !c.bytes.empty());
      EXPECT_EQ(TwkWidescreenAspect(), 0);
    }
  }
  std::filesystem::remove_all("twk-widescreen.cfg");
}

// An aspect file that is there but cannot be read (write-only) is never
// written: it keeps what it held, and the commit fails with its text.
TEST_F(LauncherSettingsTest, AnAspectFileThatCannotBeReadIsNeverWritten) {
  write_text("twk-widescreen.cfg", "21:9\n# mine\n");
  chmod("twk-widescreen.cfg", 0200);
  i32 committed = -1;
  {
    const PermissionsBind bind;  // root too
    EXPECT_EQ(TwkWidescreenAspect(), 0);
    VezodoLauncherCModProvider *p = TwkLauncherSettings(&widescreen_, digest_.c_str());
    p->feature_set_option(p->user_data, "twk.presentation", "widescreen", "aspect", "32:9");
    testing::internal::CaptureStderr();
    committed = p->commit(p->user_data, "rom.sfc");
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(p->error(p->user_data), "Could not save widescreen settings.");
  }
  chmod("twk-widescreen.cfg", 0600);
  EXPECT_EQ(committed, 0);
  EXPECT_EQ(read_text("twk-widescreen.cfg"), "21:9\n# mine\n");
  EXPECT_EQ(TwkWidescreenAspect(), 0);
}

// Where the file cannot be replaced by rename it is written as it stands: a
// link that names a missing file is a missing file, created where the link
// points (the link stays); an existing file in a folder where no other file
// can be made is truncated and written in place.
TEST_F(LauncherSettingsTest, TheAspectFileIsWrittenWhereItStands) {
  std::filesystem::create_directory("elsewhere");
  std::filesystem::create_symlink("elsewhere/aspect.cfg", "twk-widescreen.cfg");
  VezodoLauncherCModProvider *p = TwkLauncherSettings(&widescreen_, digest_.c_str());
  p->feature_set_option(p->user_data, "twk.presentation", "widescreen", "aspect", "21:9");
  ASSERT_EQ(p->commit(p->user_data, "rom.sfc"), 1) << p->error(p->user_data);
  EXPECT_TRUE(std::filesystem::is_symlink("twk-widescreen.cfg"));
  EXPECT_EQ(read_text("elsewhere/aspect.cfg"), "21:9\n");
  EXPECT_EQ(TwkWidescreenAspect(), 2);
  std::filesystem::remove("twk-widescreen.cfg");

  const PermissionsBind bind;  // root too
  std::filesystem::create_directory("locked");
  write_text("locked/twk-widescreen.cfg", "16:9\n# mine\n");
  const unsigned long long inode = file_inode("locked/twk-widescreen.cfg");
  ASSERT_NE(inode, 0u);
  std::filesystem::permissions(
      "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path("locked");
  TwkLauncherSettingsResetForTest();
  p = TwkLauncherSettings(&widescreen_, digest_.c_str());
  EXPECT_EQ(TwkWidescreenAspect(), 1);
  p->feature_set_option(p->user_data, "twk.presentation", "widescreen", "aspect", "32:9");
  const i32 committed = p->commit(p->user_data, "../rom.sfc");
  const std::string text = read_text("twk-widescreen.cfg");
  std::filesystem::current_path(here);
  std::filesystem::permissions("locked", std::filesystem::perms::owner_all);
  EXPECT_EQ(committed, 1) << p->error(p->user_data);
  EXPECT_EQ(text, "32:9\n");
  EXPECT_EQ(file_inode("locked/twk-widescreen.cfg"), inode);  // the same file, written in place
  EXPECT_EQ(std::vector<std::string>(1, "twk-widescreen.cfg"), [] {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator("locked"))
      names.push_back(e.path().filename().string());
    return names;
  }());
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

// The dashboard's Save row, on the descriptor the program hands the launcher,
// acts on the battery save of the ROM that PLAY would start, at the path
// that ROM's run uses: the game's save for its image, one of its own for each
// other ROM, none for no ROM or a file that does not play. On a fresh install
// (no saves folder yet) Import makes the folders; Clear removes only the
// chosen ROM's save.
TEST_F(LauncherSettingsTest, TheSaveRowActsOnTheSaveOfTheRomPlayWouldStart) {
  RomBuilder a(RomMap::LoRom, 0x40000), b(RomMap::LoRom, 0x40000);
  a.fill_pattern();
  b.fill_pattern().title("OTHER ROM");
  const std::vector<u8> rom_a = a.build(), rom_b = b.build();
  write_text("a.sfc", std::string(rom_a.begin(), rom_a.end()));
  write_text("b.sfc", std::string(rom_b.begin(), rom_b.end()));
  write_text("text.sfc", "This is a text file, not a cartridge.\n");
  write_text("imported.srm", "imported");
  EnvGuard env("TWK_PLAIN_ROMS", "1");
  // A plain ROM's run names its save folder as it starts.
  auto run_folder = [](const char *rom) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(TwkSelectRom(rom), nullptr) << rom;
    const std::string out = testing::internal::GetCapturedStdout();
    const size_t at = out.find("saves in ");
    return at == std::string::npos ? out : out.substr(at + 9, out.find(')', at) - at - 9);
  };
  const std::string save_a = run_folder("a.sfc") + "/save.srm";
  const std::string save_b = run_folder("b.sfc") + "/save.srm";
  char crc[9];
  snprintf(crc, sizeof crc, "%08x", crc32_compute(rom_a.data(), rom_a.size()));
  EXPECT_EQ(save_a, std::string("saves/rom-") + crc + "/save.srm");
  EXPECT_NE(save_a, save_b);

  VezodoLauncherCDescriptor d = {};
  d.title = kGameHost.display_name;
  d.platform_name = "SUPER NINTENDO";
  d.save_path = kGameHost.sram_path;
  TwkConfigureLauncher(&d, 0);
  LauncherModel *m = new LauncherModel();
  launcher_model_init(m, nullptr, &d, "a.sfc");
  struct Step {
    const char *rom;   // chosen in the launcher; "" for none
    std::string save;  // the save the row acts on; "" for none
    char action;       // i: Import imported.srm, c: Clear
    bool done;
    std::vector<std::string> saves;  // every save file on disk afterwards
  };
  const Step steps[] = {
      {"a.sfc", save_a, 'i', true, {save_a}},
      {"b.sfc", save_b, 'c', false, {save_a}},
      {"rom.sfc", "saves/save.srm", 'i', true, {save_a, "saves/save.srm"}},
      {"text.sfc", "", 'i', false, {save_a, "saves/save.srm"}},
      {"", "", 'c', false, {save_a, "saves/save.srm"}},
      {"a.sfc", save_a, 'c', true, {"saves/save.srm"}},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(std::string(step.rom) + " " + step.action);
    launcher_model_set_rom(m, step.rom);
    EXPECT_EQ(std::string(m->save_path), step.save);
    const bool done = step.action == 'i' ? launcher_model_import_sram(m, "imported.srm")
                                         : launcher_model_clear_sram(m);
    EXPECT_EQ(done, step.done) << m->status_text;
    std::vector<std::string> saves;
    if (std::filesystem::is_directory("saves"))
      for (const auto &e : std::filesystem::recursive_directory_iterator("saves"))
        if (e.path().extension() == ".srm") saves.push_back(e.path().string());
    std::sort(saves.begin(), saves.end());
    EXPECT_EQ(saves, step.saves);
    for (const std::string &save : saves) EXPECT_EQ(read_text(save), "imported") << save;
  }
  // A's cleared save is kept beside it.
  EXPECT_EQ(read_text(save_a + ".1.bak"), "imported");
  launcher_model_finish_jobs(m);
  delete m;
}

// Without plain ROMs the Save row is the game's save, whatever file is
// chosen or none.
TEST_F(LauncherSettingsTest, WithoutPlainRomsTheSaveRowIsTheGamesSave) {
  write_text("text.sfc", "This is a text file, not a cartridge.\n");
  EnvGuard env("TWK_PLAIN_ROMS", nullptr);
  VezodoLauncherCDescriptor d = {};
  d.title = kGameHost.display_name;
  d.platform_name = "SUPER NINTENDO";
  d.save_path = kGameHost.sram_path;
  TwkConfigureLauncher(&d, 0);
  EXPECT_EQ(d.battery_save_path, nullptr);
  LauncherModel *m = new LauncherModel();
  launcher_model_init(m, nullptr, &d, nullptr);
  for (const char *rom : {"", "text.sfc", ""}) {
    SCOPED_TRACE(rom);
    launcher_model_set_rom(m, rom);
    EXPECT_STREQ(m->save_path, kGameHost.sram_path);
  }
  launcher_model_finish_jobs(m);
  delete m;
}

}  // namespace
