#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/rom_identity.h"
#include "base/sha256.h"
#include "core/headless_machine.h"
#include "game/dev_start.h"
#include "game/game_host.h"
#include "game/game_rtl.h"
#include "game/launcher_settings.h"
#include "game/process_entry.h"
#include "host/host_main.h"
#include "host/platform.h"
#include "host/ruk_config.h"
#include "launcher/launcher_ng_capi.h"
#include "tests/support/env_guard.h"
#include "tests/support/game_rom.h"
#include "tests/support/rom_builder.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/terminal_text.h"

namespace {

void write_bytes(const std::string &path, const std::vector<u8> &data) {
  FILE *f = fopen(path.c_str(), "wb");
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}

TEST(GameHost, DescriptorValues) {
  const GameHost &h = kGameHost;
  EXPECT_STREQ(h.display_name, "Tumblewick");
  EXPECT_STREQ(h.window_title, "Tumblewick");
  EXPECT_EQ(h.launcher_title, nullptr);
  EXPECT_STREQ(h.region, "USA");
  EXPECT_STREQ(h.rom_filename, "Tumblewick (USA).sfc");
  EXPECT_STREQ(h.version, "v0.1.0");
  EXPECT_STREQ(h.sram_path, "saves/save.srm");
  EXPECT_EQ(h.game_info, &kGameInfo);
  EXPECT_EQ(h.pad_seats, 2);
  EXPECT_EQ(h.launcher_caps_a, 1);
  EXPECT_EQ(h.widescreen, 1);
  EXPECT_EQ(h.offer_display_aspect, 1);
  EXPECT_EQ(h.ingame_launcher, 1);
  EXPECT_EQ(h.launcher_with_rom_arg, 1);
  EXPECT_EQ(h.validate_rom, &ValidateRomPath);
  EXPECT_EQ(h.prepare_frame, &PrepareWideFrame);
  EXPECT_NE(h.launcher_provider, nullptr);
  EXPECT_NE(h.configure_launcher, nullptr);
  EXPECT_EQ(h.known_dumps, nullptr);
  EXPECT_STREQ(h.rom_hint,
               "Use the unmodified headerless 1 MiB USA image; copier headers are not accepted.");
  EXPECT_STREQ(kGameInfo.name, "tumblewick");
  EXPECT_STREQ(kGameInfo.save_prefix, "save");
  EXPECT_STREQ(kGameInfo.snapshot_identity(), "orbly-spc-d4-phase-v1");
}

TEST(GameHost, GeneratedConfigIsTheGamesText) {
  EXPECT_EQ(strlen(kTwkDefaultConfig), 896u);
  ScratchCwd dir;
  ASSERT_TRUE(host_generate_config(&kGameHost));
  EXPECT_EQ(read_text("config.ini"), kTwkDefaultConfig);
  EXPECT_EQ(std::filesystem::file_size("config.ini"), 896u);
}

TEST(GameHost, GeneratedConfigParsesCleanly) {
  ScratchCwd dir;
  write_text("config.ini", kTwkDefaultConfig);
  ConfigResetForTest();
  ConfigUseInGameLauncherDefaults();
  testing::internal::CaptureStderr();
  ParseConfigFile(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_config.AudioFreq, 32000);
  EXPECT_EQ(g_config.WindowScale, 3);
  EXPECT_EQ(g_config.SourceP[0], 1);
  EXPECT_TRUE(ConfigHasPlayerSource(1));
  EXPECT_EQ(FindCmdForSdlKey(platform_key_from_name("F11"), 0), 77);
  EXPECT_EQ(FindCmdForSdlKey(platform_key_from_name("Up"), 0x0040), 70);  // Ctrl+Up
  EXPECT_EQ(FindCmdForSdlKey(platform_key_from_name("l"), 0x0040), 80);   // in-game launcher
  EXPECT_EQ(FindCmdForGamepadButton(11, 1u << 11), 1);
  EXPECT_EQ(FindCmdForGamepadButton(17 + 4, 1u << 4), 17);  // seat 2 Back = Select
  ConfigResetForTest();
}

// The descriptor's own validator takes the game's image only: exactly its
// 1 MiB, with its digest. Everything else gets the one refusal text, a FIFO
// without waiting for a writer.
TEST(GameHost, RomValidator) {
  ScratchCwd dir;
  EXPECT_STREQ(kTwkRomRefusal,
               "The ROM must be the unmodified headerless 1 MiB Tumblewick USA image. The file is "
               "unavailable, or its size or SHA-256 does not match.");
  const std::vector<u8> rom = build_game_rom();
  write_bytes("rom.sfc", rom);
  std::vector<u8> headered = rom;
  headered.insert(headered.begin(), 512, u8(0));
  write_bytes("headered.smc", headered);
  write_bytes("short.sfc", std::vector<u8>(rom.begin(), rom.end() - 1024));
  std::vector<u8> longer = rom;
  longer.push_back(0);
  write_bytes("longer.sfc", longer);
  RomBuilder plain(RomMap::LoRom, 0x40000);
  write_bytes("plain.sfc", plain.build());
  std::filesystem::create_directory("folder.sfc");
  ASSERT_EQ(mkfifo("fifo.sfc", 0600), 0);
  EXPECT_EQ(ValidateRomPath("rom.sfc"), nullptr);
  const std::string sha = game_rom_sha256();
  std::string upper = sha;
  for (char &c : upper) c = char(toupper((unsigned char)c));
  EXPECT_EQ(TwkValidateRomPath("rom.sfc", sha.c_str()), nullptr);
  struct Case {
    const char *path;
    const char *expected;
  } refused[] = {{"headered.smc", sha.c_str()},
                 {"short.sfc", sha.c_str()},
                 {"longer.sfc", sha.c_str()},
                 {"plain.sfc", sha.c_str()},
                 {"missing.sfc", sha.c_str()},
                 {"", sha.c_str()},
                 {nullptr, sha.c_str()},
                 {"folder.sfc", sha.c_str()},
                 {"fifo.sfc", sha.c_str()},
                 {"rom.sfc", upper.c_str()},
                 {"rom.sfc", ""},
                 {"rom.sfc", nullptr}};
  for (const Case &c : refused) {
    SCOPED_TRACE(c.path ? c.path : "(null)");
    EXPECT_EQ(TwkValidateRomPath(c.path, c.expected), kTwkRomRefusal);
    if (c.expected == sha.c_str()) {
      EXPECT_EQ(ValidateRomPath(c.path), kTwkRomRefusal);
    }
  }
}

TEST(GameHost, WideFrameWidthTable) {
  struct Case {
    bool wide;
    i32 override, aspect;
    u8 display;
    i32 w, h, want;
  } cases[] = {
      {true, -1, 1, 0, 640, 480, 342},           // 16:9 on 4:3 pixels
      {true, -1, 0, 1, 1920, 1080, 398},         // window aspect, 8:7
      {true, -1, 3, 2, 640, 480, 800},           // 32:9 on 1:1: clamped
      {true, -1, 0, 0, 300, 400, 256},           // narrower than 4:3
      {true, -1, 0, 0, 640, 0, 256},             // no height: 4:3
      {true, 40, 3, 0, 1920, 1080, 336},         // forced margin
      {false, 40, 3, 0, 1920, 1080, 256},        // widescreen off
      {true, -1, 2, 9, 640, 480, 256 + 2 * 96},  // 21:9, display aspect above 2 counts as 4:3
  };
  for (const Case &c : cases)
    EXPECT_EQ(TwkWideFrameWidth(c.wide, c.override, c.aspect, c.display, c.w, c.h), c.want)
        << c.w << "x" << c.h << " aspect " << c.aspect;
}

TEST(GameHost, TimingDefaultsKeepUserValues) {
  EnvGuard env;
  const char *names[] = {"KORVANE_APU_BEAM_ELAPSED", "KORVANE_APU_HANDOFF",
                         "KORVANE_APU_ABSOLUTE_PREANCHOR", "KORVANE_LLE_BOUNCE"};
  for (const char *n : names) env.unset(n);
  env.set("KORVANE_LLE_BOUNCE", "0");
  env.set("KORVANE_APU_HANDOFF", "");
  TwkApplyTimingDefaults();
  EXPECT_STREQ(getenv("KORVANE_LLE_BOUNCE"), "0");
  EXPECT_STREQ(getenv("KORVANE_APU_HANDOFF"), "");
  EXPECT_STREQ(getenv("KORVANE_APU_BEAM_ELAPSED"), "1");
  EXPECT_STREQ(getenv("KORVANE_APU_ABSOLUTE_PREANCHOR"), "1");
  for (const char *n : names) env.unset(n);
}

// Runs a copy of the built executable placed in the scratch directory, so that
// its configuration and caches stay there; its exit status.
int run_exe(const std::vector<std::string> &args, std::string *err_out) {
  if (!std::filesystem::exists("tumblewick"))
    std::filesystem::copy_file(TWK_TUMBLEWICK_EXE, "tumblewick");
  std::string exe = std::filesystem::absolute("tumblewick").string();
  std::string err_file = "stderr.txt";
  pid_t pid = fork();
  if (pid == 0) {
    FILE *e = freopen(err_file.c_str(), "w", stderr);
    (void)e;
    FILE *o = freopen("stdout.txt", "w", stdout);
    (void)o;
    std::vector<char *> argv;
    argv.push_back((char *)exe.c_str());
    for (const std::string &a : args) argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (err_out) *err_out = read_text(err_file);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(GameHost, ExecutableExitCodes) {
  ScratchCwd dir;
  std::string err;
  EXPECT_EQ(run_exe({"--dev-hole-list"}, &err), 0);
  EXPECT_EQ(read_text("stdout.txt"), std::string(kTwkDevHelp) + "\n");
  EXPECT_EQ(run_exe({"--dev-hole", "normal:9:1"}, &err), 2);
  EXPECT_EQ(err, "Invalid developer hole selection. Use --dev-hole-list for syntax.\n");
  // Developer options never reach the host's parser, which would refuse them.
  EXPECT_EQ(run_exe({"--dev-hole", "map:3", "--help"}, &err), 0);
  // Asked-for help goes to the error stream as every usage does: the
  // options and how other ROMs are played, nothing more.
  EXPECT_EQ(read_text("stdout.txt"), "");
  const std::string help = err.substr(err.find('\n') + 1);  // after the report's first line
  EXPECT_EQ(help.rfind("usage: ", 0), 0u) << help;
  for (const char *option : {"--no-launcher", "--config", "--script", "--framedump",
                             "--resume-state", "TWK_PLAIN_ROMS=1"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  for (const char *absent : {"README.md", "--dev-hole"})
    EXPECT_EQ(help.find(absent), std::string::npos) << absent;
  EXPECT_EQ(run_exe({"--bogus"}, &err), 2);
  EXPECT_NE(err.find("unknown option: --bogus"), std::string::npos);
}

// Every file that is not the game's image is refused with the validator's
// one text, before a window opens, and is never remembered in rom.cfg; a
// FIFO is refused without waiting for a writer. With plain ROMs asked for,
// the refusal says what is wrong with the file instead.
TEST(GameHost, ExecutableRefusesFilesThatAreNoRomAndSaysWhy) {
  ScratchCwd dir;
  const std::string rom = std::string(TWK_TESTDATA_DIR) + "/roms/ppu/peterlemon/WaveHDMA.sfc";
  const std::string image = read_text(rom);
  std::filesystem::create_directory("folder.sfc");
  ASSERT_EQ(mkfifo("fifo.sfc", 0600), 0);
  write_text("empty.sfc", "");
  write_text("one.sfc", "x");
  write_text("text.sfc", "This is a text file, not a cartridge.\n");
  std::string noise(100000, 0);
  u32 x = 7;
  for (char &c : noise) c = char((x = x * 1103515245u + 12345u) >> 24);
  write_text("random.sfc", noise);
  write_text("cut.sfc", image.substr(0, 20000));
  write_text("game.zip", "PK\x03\x04" + noise);
  write_text("small.gz", "\x1F\x8B\x08");
  {
    std::ofstream big("big.sfc", std::ios::binary);
    big.seekp((20 << 20) - 1);
    big.put(0);
  }
  struct Case {
    const char *file;
    std::string says;  // with TWK_PLAIN_ROMS=1
  } cases[] = {
      {"missing.sfc", "missing.sfc': No such file or directory"},
      {"folder.sfc", "folder.sfc' is a folder, not a ROM image"},
      {"fifo.sfc", "fifo.sfc' is not a regular file"},
      {"empty.sfc", "empty.sfc': the file is empty"},
      {"one.sfc", "one.sfc': not a ROM image (1 bytes; at least 32768 needed)"},
      {"text.sfc", "text.sfc': not a ROM image (38 bytes; at least 32768 needed)"},
      {"random.sfc", "random.sfc': not a ROM image (no internal header"},
      {"cut.sfc", "cut.sfc': not a ROM image (20000 bytes; at least 32768 needed)"},
      {"big.sfc", "big.sfc' is 20971520 bytes, larger than any SNES cartridge"},
      {"game.zip", "game.zip': Archive, not a ROM (ZIP). Extract it first"},
      {"small.gz", "small.gz': Archive, not a ROM (gzip)"},
  };
  for (const bool plain_roms : {false, true}) {
    EnvGuard env("TWK_PLAIN_ROMS", plain_roms ? "1" : nullptr);
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.file) + (plain_roms ? " with plain ROMs" : ""));
      std::string err;
      EXPECT_EQ(run_exe({"--no-launcher", c.file}, &err), 1);
      const std::string says =
          plain_roms ? "ROM refused: " : std::string("ROM refused: ") + kTwkRomRefusal + "\n";
      EXPECT_NE(err.find(says), std::string::npos) << err;
      if (plain_roms) {
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
      }
      EXPECT_FALSE(std::filesystem::exists("rom.cfg"));
    }
  }
  EXPECT_EQ(read_text("config.ini"), kTwkDefaultConfig);  // generated beside the program
  auto report = read_text("last_run_report.json");
  EXPECT_NE(report.find("\"reason\": \"atexit\""), std::string::npos);
}

TEST(GameHost, OtherRomsRunPlainOnlyWhenAskedForAndNonRomsAreRefused) {
  ScratchCwd dir;
  EnvGuard env("TWK_PLAIN_ROMS", nullptr);
  const std::string rom =
      std::string(TWK_TESTDATA_DIR) + "/roms/ppu/peterlemon/WaveHDMA.sfc";  // not the game
  write_text("text.sfc", std::string(40000, 'x'));
  auto refusal = [](const char *path) {
    const char *r = TwkSelectRom(path);
    return std::string(r ? r : "");
  };
  // Without the variable every one of them gets the validator's text.
  for (const char *path : {rom.c_str(), "missing.sfc", "text.sfc", (const char *)nullptr})
    EXPECT_EQ(refusal(path), kTwkRomRefusal) << (path ? path : "(null)");
  env.set("TWK_PLAIN_ROMS", "1");
  EXPECT_NE(refusal("missing.sfc").find("cannot open 'missing.sfc'"), std::string::npos);
  EXPECT_NE(refusal("text.sfc").find("no internal header"), std::string::npos);
  EXPECT_NE(refusal(nullptr).find("cannot open"), std::string::npos);
  testing::internal::CaptureStdout();
  EXPECT_EQ(TwkSelectRom(rom.c_str()), nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[main] Not the Tumblewick image: running it as a plain SNES ROM"),
            std::string::npos)
      << out;
  const GameHost *h = TwkProcessHost();
  ASSERT_NE(h->game_info, nullptr);
  EXPECT_NE(h->game_info, &kGameInfo);
  EXPECT_EQ(h->game_info->run_one_frame, kHeadlessGameInfo.run_one_frame);
  EXPECT_EQ(h->game_info->draw_ppu_frame, kHeadlessGameInfo.draw_ppu_frame);
  EXPECT_EQ(h->game_info->save_extra, &GameSaveExtra);  // snapshots as snes-headless writes them
  EXPECT_NE(h->rom_loaded, nullptr);
  EXPECT_EQ(h->prepare_frame, nullptr);
  EXPECT_EQ(h->widescreen, 0);
  // The window names the ROM by its header's title; without a readable one,
  // by its file name.
  EXPECT_STREQ(h->window_title, "Tumblewick - WAVE HDMA");
  std::string blank = read_text(rom);
  for (size_t at : {size_t(0x7FC0), size_t(0xFFC0)})
    if (at + 21 <= blank.size()) blank.replace(at, 21, std::string(21, ' '));
  write_text("no title.sfc", blank);
  testing::internal::CaptureStdout();
  const char *refused = TwkSelectRom("no title.sfc");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(refused, nullptr);
  EXPECT_STREQ(h->window_title, "Tumblewick - no title.sfc");
  EXPECT_EQ(kGameHost.game_info, &kGameInfo);  // the game's own descriptor stays as it is
}

// A refusal names the file whole, however long its path: cut, it would name
// another file (or lose the reason after it).
TEST(GameHost, ARefusalNamesALongPathWhole) {
  ScratchCwd dir;
  EnvGuard env("TWK_PLAIN_ROMS", "1");
  const std::string deep = folder_of_length(dir.path(), 1300);
  write_text(deep + "/text.sfc", std::string(40000, 'x'));
  write_text(deep + "/game.zip", "PK\x03\x04" + std::string(40000, 'z'));
  const struct {
    std::string path, refusal;
  } cases[] = {
      {deep + "/missing.sfc", "cannot open '" + deep + "/missing.sfc': No such file or directory"},
      {deep + "/text.sfc", "'" + deep +
                               "/text.sfc': not a ROM image (no internal header with a map mode "
                               "and a reset vector)"},
      {deep + "/game.zip", "'" + deep +
                               "/game.zip': Archive, not a ROM (ZIP). Extract it first, then "
                               "choose the .sfc or .smc file that was inside."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path.substr(deep.size()));
    const char *refusal = TwkSelectRom(c.path.c_str());
    EXPECT_EQ(std::string(refusal ? refusal : ""), c.refusal);
  }
}

TEST(GameHost, ExecutableRunsATestRomWithItsOwnSaveFolder) {
  EnvGuard env;
  ScratchCwd dir;
  const std::string rom = std::string(TWK_TESTDATA_DIR) + "/roms/ppu/peterlemon/WaveHDMA.sfc";
  write_text("config.ini", "[Sound]\nEnableAudio = 0\n");
  env.set("SDL_VIDEODRIVER", "dummy");
  env.set("KORVANE_RUN_FRAMES", "3");
  env.set("TWK_PLAIN_ROMS", "1");
  std::string err;
  EXPECT_EQ(run_exe({"--no-launcher", rom}, &err), 0) << err;
  env.unset("SDL_VIDEODRIVER");
  env.unset("KORVANE_RUN_FRAMES");
  EXPECT_NE(err.find("exit: RUN_FRAMES reached after 3 frames"), std::string::npos) << err;
  std::string out = read_text("stdout.txt");
  EXPECT_NE(out.find("running it as a plain SNES ROM (interpreter only, no game hooks; saves in "
                     "saves/rom-9e9aee21)"),
            std::string::npos)
      << out;
}

// A config.ini that names no graphics key runs with the record's defaults:
// the reference picture renderer and window scale 0, which opens the window
// at scale 2 (640 x 480 for the game's frame).
TEST(GameHost, WithoutGraphicsKeysTheWindowOpensAtScaleTwo) {
  ScratchCwd dir;
  write_text("config.ini", "[Sound]\nEnableAudio = 0\n");
  write_bytes("game.sfc", build_game_rom());
  EnvGuard env({{"SDL_VIDEODRIVER", "dummy"}, {"KORVANE_RUN_FRAMES", "2"}});
  std::string err;
  ASSERT_EQ(run_exe({"--no-launcher", "game.sfc"}, &err), 0) << err;
  const std::string report = read_text("last_run_report.json");
  EXPECT_NE(report.find("config parsed: output=0 new_renderer=0 scale=0 "), std::string::npos)
      << report;
  EXPECT_NE(report.find("window created: 640x480 "), std::string::npos) << report;
}

// The key-map dump comes right after the configuration is read, so a run
// that ends at its ROM still gives it; the frame limit and the first traced
// frame are decimal ("010" is ten).
TEST(GameHost, KeyMapDumpFirstAndDecimalFrameSwitches) {
  ScratchCwd dir;
  write_text("config.ini", "[Sound]\nEnableAudio = 0\n");
  write_text("notes.txt", "not a ROM\n");
  write_bytes("game.sfc", build_game_rom());
  EnvGuard env({{"SDL_VIDEODRIVER", "dummy"}, {"KORVANE_KEYMAP_DUMP", "1"}});
  std::string err;
  ASSERT_EQ(run_exe({"--no-launcher", "notes.txt"}, &err), 1) << err;
  EXPECT_NE(err.find("[keymap] VolumeUp = Keypad +\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[keymap] OpenLauncher = Ctrl+L\n"), std::string::npos) << err;

  EnvGuard frames({{"KORVANE_KEYMAP_DUMP", nullptr},
                   {"KORVANE_RUN_FRAMES", "010"},
                   {"KORVANE_STATE_TRACE", "trace.csv"},
                   {"KORVANE_STATE_TRACE_START_FRAME", "010"}});
  ASSERT_EQ(run_exe({"--no-launcher", "game.sfc"}, &err), 0) << err;
  const std::string report = read_text("last_run_report.json");
  EXPECT_NE(report.find("exit: RUN_FRAMES reached after 10 frames"), std::string::npos) << report;
  EXPECT_EQ(read_text("trace.csv").rfind("10,", 0), 0u) << read_text("trace.csv");
  EXPECT_EQ(err.find("[keymap]"), std::string::npos) << err;
}

// Sound that cannot start ends start-up with exit code 1 and its line on the
// standard output, before the game runs; the settings stay as they were.
TEST(GameHost, SoundThatCannotStartEndsStartUp) {
  ScratchCwd dir;
  const std::string ini = "[Sound]\nEnableAudio = 1\nVolume = 100\n";
  write_text("config.ini", ini);
  const std::vector<u8> rom = build_game_rom();
  write_bytes("game.sfc", rom);
  EnvGuard env({{"SDL_VIDEODRIVER", "dummy"},
                {"SDL_AUDIODRIVER", "no-such-driver"},
                {"KORVANE_VOLUME_DEMO", "2"},
                {"KORVANE_RUN_FRAMES", "5"}});
  std::string err;
  EXPECT_EQ(run_exe({"--no-launcher", "game.sfc"}, &err), 1) << err;
  const std::string out = read_text("stdout.txt");
  EXPECT_NE(out.find("Failed to init SDL: "), std::string::npos) << out << err;
  EXPECT_EQ(read_text("config.ini"), ini);
}

// The game's image named on the command line runs with its game layer and
// the mods runtime, whether the build names its digest or recognises it by
// its compiled routines. Another ROM ends the run with the validator's text,
// unless plain ROMs are asked for: then it runs plain with the mods off,
// never refused by the mods runtime.
TEST(GameHost, TheGamesImageRunsWithItsLayerAndOtherRomsOnlyWhenAskedFor) {
  ScratchCwd dir;
  write_text("config.ini", "[Sound]\nEnableAudio = 0\n");
  write_bytes("game.sfc", build_game_rom());
  RomBuilder plain(RomMap::LoRom, 0x40000);
  write_bytes("plain.sfc", plain.build());
  // The checks read the echoed breadcrumbs and the run report's notes.
  EnvGuard env(
      {{"SDL_VIDEODRIVER", "dummy"}, {"KORVANE_RUN_FRAMES", "3"}, {"TWK_PLAIN_ROMS", nullptr}});
  std::string err;
  ASSERT_EQ(run_exe({"--no-launcher", "game.sfc"}, &err), 0) << err;
  // Why the image plays is noted in the report; the terminal has no such line.
  EXPECT_EQ(err.find("plays with its game layer"), std::string::npos) << err;
  const std::string report = read_text("last_run_report.json");
  EXPECT_NE(report.find("plays with its game layer"), std::string::npos) << report;
  EXPECT_NE(report.find("mods: ready for tumblewick-usa"), std::string::npos) << report;
  EXPECT_NE(report.find("mods: plan committed"), std::string::npos) << report;
  EXPECT_EQ(err.find("mods: unavailable"), std::string::npos) << err;
  ASSERT_EQ(run_exe({"--no-launcher", "plain.sfc"}, &err), 1) << err;
  EXPECT_NE(err.find(std::string("ROM refused: ") + kTwkRomRefusal + "\n"), std::string::npos)
      << err;
  EXPECT_EQ(read_text("stdout.txt").find("plain SNES ROM"), std::string::npos);
  env.set("TWK_PLAIN_ROMS", "1");
  ASSERT_EQ(run_exe({"--no-launcher", "plain.sfc"}, &err), 0) << err;
  EXPECT_NE(read_text("stdout.txt").find("running it as a plain SNES ROM"), std::string::npos);
  EXPECT_EQ(err.find("plan rejected"), std::string::npos) << err;
  EXPECT_EQ(read_text("last_run_report.json").find("mods: plan committed"), std::string::npos);
}

}  // namespace

namespace {

// Every line of the game layer that names a file or a path the player gave
// prints its control bytes escaped: the game's logs, the sprite log, a plain
// ROM's warning and a refused ROM in the launcher's settings; and SDL's
// errors, which quote the drivers and the sound file the player's
// environment asks for.
TEST(GameHost, FilesAndPlayersTextIsEscaped) {
  EnvGuard env;
  ScratchCwd dir;
  write_text("config.ini", "[Sound]\nEnableAudio = 0\n");
  write_bytes("game.sfc", build_game_rom());
  std::string plain =
      read_text(std::string(TWK_TESTDATA_DIR) + "/roms/ppu/peterlemon/WaveHDMA.sfc");
  write_text("t\x01.sfc", plain + std::string(100, '\0'));  // not whole KiB: a warning
  write_text("sound.ini", "[Sound]\nEnableAudio = 1\n");
  struct Case {
    const char *what;
    std::function<std::string()> run;  // the error stream (and the output of a run)
    std::vector<std::string> lines;
  } cases[] = {
      {"the logs",
       [&] {
         EnvGuard logs({{"SDL_VIDEODRIVER", "dummy"},
                        {"KORVANE_RUN_FRAMES", "1"},
                        {"TWK_APU_STATE_LOG", "gone\x02/a.log"},
                        {"TWK_FRAME_LOG", "gone\x02/f.log"},
                        {"TWK_BOUNCE_LOG", "gone\x02/b.log"},
                        {"TWK_SPRITE_LOG", "gone\x02/s.log"}});
         std::string err;
         EXPECT_EQ(run_exe({"--no-launcher", "game.sfc"}, &err), 0) << err;
         return err;
       },
       {"Unable to open sprite log: gone\\u0002/s.log\n",
        "Unable to open APU state log: gone\\u0002/a.log\n",
        "Unable to open frame log: gone\\u0002/f.log\n",
        "Unable to open bounce log: gone\\u0002/b.log\n"}},
      {"a plain ROM's warning",
       [&] {
         EnvGuard plain_roms("TWK_PLAIN_ROMS", "1");
         testing::internal::CaptureStdout();
         testing::internal::CaptureStderr();
         EXPECT_EQ(TwkSelectRom("t\x01.sfc"), nullptr);
         testing::internal::GetCapturedStdout();
         return testing::internal::GetCapturedStderr();
       },
       {"[main] Warning: 't\\u0001.sfc': the image is "}},
      {"a ROM the launcher's settings refuse",
       [&] {
         EnvGuard plain_roms("TWK_PLAIN_ROMS", "1");
         TwkLauncherSettingsResetForTest();
         u8 widescreen = 0;
         VezodoLauncherCModProvider *p = TwkLauncherSettings(&widescreen, "");
         testing::internal::CaptureStderr();
         EXPECT_EQ(p->commit(p->user_data, "gone\x03.sfc"), 0);
         return testing::internal::GetCapturedStderr();
       },
       {"Launcher feature settings were not applied: ", "'gone\\u0003.sfc'"}},
      {"a video driver, in the launcher and the game",
       [&] {
         EnvGuard driver("SDL_VIDEODRIVER", "no\x1b]0;pwned\x07");
         std::string err;
         EXPECT_EQ(run_exe({"--launcher", "game.sfc"}, &err), 1) << err;
         return err + read_text("stdout.txt");
       },
       {"[launcher] SDL_Init failed: no\\u001b]0;pwned\\u0007 not available\n",
        "Failed to init SDL: no\\u001b]0;pwned\\u0007 not available\n"}},
      {"a sound driver",
       [&] {
         EnvGuard drivers({{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "au\x1b[2J"}});
         std::string err;
         EXPECT_EQ(run_exe({"--no-launcher", "--config", "sound.ini", "game.sfc"}, &err), 1) << err;
         return err + read_text("stdout.txt");
       },
       {"Failed to init SDL: Audio target 'au\\u001b[2J' not available\n"}},
      {"the sound file",
       [&] {
         EnvGuard drivers({{"SDL_VIDEODRIVER", "dummy"},
                           {"SDL_AUDIODRIVER", "disk"},
                           {"SDL_DISKAUDIOFILE", "gone\x01/a.raw"}});
         std::string err;
         EXPECT_EQ(run_exe({"--no-launcher", "--config", "sound.ini", "game.sfc"}, &err), 1) << err;
         return err + read_text("stdout.txt");
       },
       {"Failed to open audio device: Couldn't open gone\\u0001/a.raw\n"}},
  };
  for (const Case &c : cases) {
    const std::string err = c.run();
    for (const std::string &line : c.lines)
      EXPECT_NE(err.find(line), std::string::npos) << c.what << ": " << err;
    EXPECT_FALSE(raw_control(err)) << c.what << ": " << err;
  }
}

}  // namespace
