#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/picked_path.h"
#include "base/sha256.h"
#include "core/game_info.h"
#include "host/host_args.h"
#include "host/host_launcher.h"
#include "host/host_main.h"
#include "host/host_paths.h"
#include "host/platform.h"
#include "host/rom_resolve.h"
#include "host/host_report.h"
#include "launcher/launcher_ng_capi.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_run.h"
#include "tests/support/env_guard.h"
#include "tests/support/root_folder.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/terminal_text.h"

namespace {

const RtlGameInfo kInfo = {.name = "test"};

std::string sha_hex(const std::string &data) {
  u8 d[32];
  sha256_compute(data.data(), data.size(), d);
  char hex[65];
  hex_lower(d, 32, hex);
  return hex;
}

bool cancel_picker(char *, size_t) {
  return false;
}
void no_box(PlatformMessageKind, const char *, const char *) {}

std::string s_expected;
const char *accept_all(const char *) {
  return nullptr;
}
const char *refuse_all(const char *) {
  return "not this one";
}

GameHost make_host() {
  GameHost h = {};
  h.display_name = "Test Game";
  h.game_info = &kInfo;
  h.region = "USA";
  h.default_config = "[Sound]\nVolume = 40\n";
  return h;
}

class DesktopMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    korvane_set_exe_path_for_test((dir_.path() + "/game").c_str());
    korvane_set_rom_picker(cancel_picker);
    platform_set_message_box_hook(no_box);
    good_ = std::string(2048, 'G');
    write_text("good.sfc", good_);
    s_expected = sha_hex(good_);
  }
  void TearDown() override {
    korvane_set_exe_path_for_test(nullptr);
    korvane_set_rom_picker(nullptr);
    platform_set_message_box_hook(nullptr);
  }
  // Runs the desktop main in a child process and exits with its result.
  static void run(const GameHost *host, std::vector<std::string> args) {
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    exit(korvane_desktop_main(host, int(args.size()), argv.data()));
  }
  ScratchCwd dir_;
  std::string good_;
};

TEST_F(DesktopMainTest, BadDescriptorEndsWithTwo) {
  GameHost h = make_host();
  h.game_info = nullptr;
  std::string err = capture_stderr([&] { EXPECT_EQ(korvane_desktop_main(&h, 0, nullptr), 2); });
  EXPECT_EQ(err, "korvane_desktop_main: descriptor needs display_name and game_info\n");
  EXPECT_EQ(korvane_desktop_main(nullptr, 0, nullptr), 2);
}

// A run that only prints its usage prints it on the error stream, and leaves
// its run report as every run does.
TEST_F(DesktopMainTest, UsageRunsSayItOnTheErrorStreamAndLeaveTheirReport) {
  const std::string usage = std::string("usage: game [options] [<rom>]\n\n") + kHostArgsOptionText;
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;  // what the error stream says after the report's breadcrumb
  } kCases[] = {
      {{"game", "--help", "--launcher", "--no-launcher"},
       0,
       usage + "\n"
               "  TWK_PLAIN_ROMS=1  (testing) play other SNES ROMs too, as plain ROMs\n"
               "             (interpreter only, mods off, saves of their own).\n"},
      {{"game", "-x"}, 2, "unknown option: -x\n\n" + usage},
  };
  for (const auto &c : kCases) {
    std::filesystem::remove("last_run_report.json");
    GameHost h = make_host();
    EXPECT_EXIT(
        {
          if (!freopen("out.txt", "w", stdout) || !freopen("err.txt", "w", stderr)) exit(99);
          run(&h, c.args);
        },
        ::testing::ExitedWithCode(c.code), "")
        << c.args[1];
    EXPECT_EQ(read_text("out.txt"), "") << c.args[1];
    const std::string err = read_text("err.txt");
    EXPECT_EQ(err.substr(err.find('\n') + 1), c.err) << c.args[1];
    ASSERT_TRUE(file_exists("last_run_report.json")) << c.args[1];
    EXPECT_EQ(nlohmann::json::parse(read_text("last_run_report.json"))["reason"], "atexit");
  }
}

TEST_F(DesktopMainTest, CommandLineErrorsExitTwo) {
  GameHost h = make_host();
  EXPECT_EXIT(run(&h, {"game", "-x"}), ::testing::ExitedWithCode(2), "unknown option: -x");
  EXPECT_EXIT(run(&h, {"game", "--config"}), ::testing::ExitedWithCode(2),
              "--config requires a path");
}

TEST_F(DesktopMainTest, NoRomEndsWithUsageAndOwnershipLine) {
  GameHost h = make_host();
  h.rom_sha256 = s_expected.c_str();
  h.rom_crc32 = "01234567";
  EXPECT_EXIT(run(&h, {"game"}), ::testing::ExitedWithCode(1),
              "No ROM selected - exiting.(.|\n)*usage: game(.|\n)*You must legally own a copy of "
              "Test Game.");
  // The configuration was generated from the descriptor's text and read.
  EXPECT_EQ(read_text("config.ini"), "[Sound]\nVolume = 40\n");
  auto report = nlohmann::json::parse(read_text("last_run_report.json"));
  EXPECT_EQ(report["reason"], "atexit");
  EXPECT_EQ(report["build"]["game"], "Test Game");
  EXPECT_EQ(report["build"]["version"], "dev");
}

TEST_F(DesktopMainTest, UnverifiedCommandLineRomRunsWithWarning) {
  EnvGuard env;
  GameHost h = make_host();
  h.rom_sha256 = "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff";
  h.rom_crc32 = "01234567";
  h.validate_rom = accept_all;
  write_text("other.sfc", std::string(2048, 'O'));
  // The desktop starts without a display and refuses the image as a machine.
  env.set("SDL_VIDEODRIVER", "dummy");
  env.set("SDL_AUDIODRIVER", "dummy");
  EXPECT_EXIT(run(&h, {"game", "--no-launcher", "other.sfc"}), ::testing::ExitedWithCode(1),
              "ROM not recognized(.|\n)*Warning: continuing anyway with an unverified "
              "ROM(.|\n)*rom resolved: .*other.sfc(.|\n)*unable to load rom");
  env.unset("SDL_VIDEODRIVER");
  env.unset("SDL_AUDIODRIVER");
  // Only a ROM that the machine started from is remembered.
  EXPECT_FALSE(file_exists("rom.cfg"));
}

// The picks of the dialog, in order ("" cancels).
std::vector<std::string> s_picks;
bool list_picker(char *out, size_t size) {
  if (s_picks.empty() || s_picks.front().empty()) return false;
  snprintf(out, size, "%s", s_picks.front().c_str());
  s_picks.erase(s_picks.begin());
  return true;
}
const char *refuse_bad(const char *path) {
  return strstr(path, "bad") ? "not a ROM at all" : nullptr;
}

// A ROM the game refuses ends the run with its one line, whether it was
// picked, named or remembered: no box, no second dialog. A remembered one is
// remembered no longer.
TEST_F(DesktopMainTest, ARefusedRomEndsTheRun) {
  GameHost h = make_host();
  h.validate_rom = refuse_bad;
  write_text("bad.sfc", "x");
  korvane_set_rom_picker(list_picker);
  platform_set_message_box_hook([](PlatformMessageKind, const char *title, const char *) {
    fprintf(stderr, "box: %s\n", title);
  });
  const struct {
    const char *how;
    std::vector<std::string> args;
    bool remembered;
  } kCases[] = {
      {"picked", {"game", "--no-launcher"}, false},
      {"named", {"game", "--no-launcher", "bad.sfc"}, false},
      {"remembered", {"game", "--no-launcher"}, true},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.how);
    s_picks = c.remembered ? std::vector<std::string>{}
                           : std::vector<std::string>{dir_.file("bad.sfc"), dir_.file("good.sfc")};
    if (c.remembered) write_text("rom.cfg", dir_.file("bad.sfc") + "\n");
    EXPECT_EXIT(
        {
          if (!freopen("err.txt", "w", stderr)) exit(99);
          run(&h, c.args);
        },
        ::testing::ExitedWithCode(1), "");
    const std::string err = read_text("err.txt");
    EXPECT_NE(err.find("ROM refused: not a ROM at all\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("box:"), std::string::npos) << err;
    EXPECT_EQ(err.find("good.sfc"), std::string::npos) << err;
    EXPECT_FALSE(file_exists("rom.cfg"));
  }
}

// The pad gestures are read with the configuration: their lines follow the
// configuration's and come before the ROM is looked for, also on a run that
// ends there.
TEST_F(DesktopMainTest, TheGestureLinesComeWithTheConfiguration) {
  write_text("config.ini", "[Controller]\nRewindGesture = Start\nLauncherGesture = none\n");
  GameHost h = make_host();
  h.ingame_launcher = 1;
  h.validate_rom = refuse_all;
  EXPECT_EXIT(run(&h, {"game", "good.sfc"}), ::testing::ExitedWithCode(1),
              "config parsed: [^\n]*\n"
              "\\[rewind\\] \"start\" is not a usable gesture; using Select\\+R3\n"
              "\\[launcher\\] pad gesture disabled \\(\\[Controller\\] LauncherGesture = none\\)\n"
              "(.|\n)*rom resolved: [^\n]*\nROM refused: not this one\n");
}

// Without a program folder to anchor to, config.ini is looked for in the
// working folder and two of its parents, the root folder among them.
TEST_F(DesktopMainTest, TheSearchForConfigIniReachesTheRootFolder) {
  write_text("config.ini", "[Sound]\nVolume = 30\n");
  std::filesystem::create_directories("a/b");
  korvane_set_exe_path_for_test("");  // no program folder
  GameHost h = make_host();
  EXPECT_EXIT(
      {
        if (!enter_root_folder(dir_.path()) || chdir("/a/b") != 0) exit(99);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        run(&h, {"game", "--no-launcher"});
      },
      ::testing::ExitedWithCode(1), "Found config.ini in /\n");
  EXPECT_FALSE(file_exists("a/b/config.ini"));
  EXPECT_EQ(read_text("config.ini"), "[Sound]\nVolume = 30\n");
}

// The working folder is taken whole however long it is: config.ini in the
// parent of a working folder past 1,023 characters is found there.
TEST_F(DesktopMainTest, TheSearchForConfigIniTakesALongWorkingFolderWhole) {
  const std::string parent = folder_of_length(dir_.file("p"), 1100);
  write_text(parent + "/config.ini", "[Sound]\nVolume = 30\n");
  std::filesystem::create_directory(parent + "/work");
  korvane_set_exe_path_for_test("");  // no program folder
  GameHost h = make_host();
  EXPECT_EXIT(
      {
        if (chdir((parent + "/work").c_str()) != 0) exit(99);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        run(&h, {"game", "--no-launcher"});
      },
      ::testing::ExitedWithCode(1), "Found config.ini in " + parent + "\n");
  EXPECT_FALSE(file_exists(parent + "/work/config.ini"));
}

// A program whose folder's path is longer than 1,100 bytes keeps its files
// there: start-up anchors to it, makes config.ini beside the program on the
// first start and reads that one on the next, and the mods catalog is the
// one beside it. Without a folder known for the program, a config.ini that
// cannot be made in the working folder is made in the folder the program was
// started by, however long.
TEST_F(DesktopMainTest, AProgramInADeepFolderKeepsItsFilesThere) {
  const std::string program = folder_of_length(dir_.file("program"), 1200);
  std::filesystem::create_directory("work");
  // No config.ini can be made in the working folder: the link leads into no
  // folder.
  std::filesystem::create_symlink("gone/config.ini", "work/config.ini");
  const std::string anchored = "[Launcher] Config/saves anchored to '" + program + "/'.\n";
  const struct {
    const char *how;
    std::string exe, config_before;
    std::vector<std::string> says;
    std::string config_after;
  } kCases[] = {
      {"first start",
       program + "/game",
       "",
       {anchored, "[config.ini] Generated config.ini in the anchored directory\n"},
       "[Sound]\nVolume = 40\n"},
      {"config.ini there",
       program + "/game",
       "[Sound]\nVolume = 40\nVSync\n",
       {anchored, "config.ini:3: Expecting 'key=value'"},
       "[Sound]\nVolume = 40\nVSync\n"},
      {"no folder known for the program",
       "",
       "",
       {"[config.ini] Generated " + program + "/config.ini\n"},
       "[Sound]\nVolume = 40\n"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.how);
    std::filesystem::remove(program + "/config.ini");
    if (!c.config_before.empty()) write_text(program + "/config.ini", c.config_before);
    korvane_set_exe_path_for_test(c.exe.c_str());
    GameHost h = make_host();
    EXPECT_EXIT(
        {
          if (!freopen(dir_.file("err.txt").c_str(), "w", stderr) || chdir("work") != 0) exit(99);
          dup2(STDERR_FILENO, STDOUT_FILENO);
          run(&h, {program + "/game", "--no-launcher"});
        },
        ::testing::ExitedWithCode(1), "");
    const std::string err = read_text(dir_.file("err.txt"));
    for (const std::string &line : c.says) EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(read_text(program + "/config.ini"), c.config_after);
    EXPECT_FALSE(file_exists(dir_.file("gone/config.ini")));
  }

  korvane_set_exe_path_for_test((program + "/game").c_str());
  std::filesystem::create_directories(program + "/mods/preloaded");
  const std::string sha(64, 'a');
  EXPECT_TRUE(in_child([&] {
    GameHost h = make_host();
    h.mods_game_id = "test";
    h.rom_sha256 = sha.c_str();
    host_start_mods(&h, false);
    return g_mods_ready && std::string(g_mod_state_path) == program + "/mods/preloaded/state.toml";
  }));
}

TEST_F(DesktopMainTest, ValidatorRefusalEndsWithOne) {
  GameHost h = make_host();
  h.validate_rom = refuse_all;
  EXPECT_EXIT(run(&h, {"game", "good.sfc"}), ::testing::ExitedWithCode(1),
              "ROM refused: not this one");
}

TEST_F(DesktopMainTest, ExistingUnreadableConfigIsNeverReplaced) {
  std::filesystem::create_directory("config.ini");
  GameHost h = make_host();
  EXPECT_FALSE(host_generate_config(&h));
  EXPECT_TRUE(std::filesystem::is_directory("config.ini"));
  std::filesystem::remove("config.ini");
  EXPECT_TRUE(host_generate_config(&h));
  EXPECT_FALSE(host_generate_config(&h));  // never over an existing file
  EXPECT_EQ(read_text("config.ini"), "[Sound]\nVolume = 40\n");
}

// A config.ini to generate where a link at the name points to nothing yet
// is created where it points, as a plain create would: the link stays. A
// file that exists, through a link too, is never written over.
TEST_F(DesktopMainTest, ANewConfigIniIsCreatedWhereALinkPoints) {
  std::filesystem::create_directory("real");
  std::filesystem::create_symlink("real/config.ini", "config.ini");
  GameHost h = make_host();
  EXPECT_TRUE(host_generate_config(&h));
  EXPECT_TRUE(std::filesystem::is_symlink("config.ini"));
  EXPECT_EQ(read_text("real/config.ini"), "[Sound]\nVolume = 40\n");
  write_text("real/config.ini", "[Sound]\nVolume = 7\n");
  EXPECT_FALSE(host_generate_config(&h));
  EXPECT_EQ(read_text("real/config.ini"), "[Sound]\nVolume = 7\n");
}

// config.ini is looked for in the program's folder, or in the working
// folder and its parents: a pipe at any of those names is no file to read
// and never holds the start (a stuck run ends by its alarm), and is left as
// it is. The run then goes on to ask for a ROM.
TEST_F(DesktopMainTest, APipeNamedConfigIniNeverHoldsTheStart) {
  std::filesystem::create_directories("program/work");
  ASSERT_EQ(mkfifo("program/config.ini", 0600), 0);
  const struct {
    const char *how;
    std::string exe, cwd;
  } kCases[] = {
      {"in the program's folder", dir_.file("program/game"), "program"},
      {"in a parent of the working folder", "", "program/work"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.how);
    korvane_set_exe_path_for_test(c.exe.c_str());
    GameHost h = make_host();
    EXPECT_EXIT(
        {
          alarm(10);
          if (chdir(c.cwd.c_str()) != 0) exit(99);
          run(&h, {"game", "--no-launcher"});
        },
        ::testing::ExitedWithCode(1), "No ROM selected");
    struct stat st;
    ASSERT_EQ(lstat("program/config.ini", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

// A ROM named by a path longer than the program keeps (1,023 bytes) is
// refused whole, with the line a picker says of such a path, on every way
// it would be taken (resolved on the command line, or run straight with
// SkipLauncher): cut, it would name another file, and nothing names or runs
// a cut one.
TEST_F(DesktopMainTest, ARomPathTooLongToKeepIsRefusedWhole) {
  const std::string rom = folder_of_length(dir_.file("long"), 1100) + "/good.sfc";
  write_text(rom, good_);
  const std::string line =
      "[Launcher] \"" + rom + "\" is refused. " + picked_path_refusal(rom, 1023) + "\n";
  const struct {
    const char *how;
    std::vector<std::string> args;
    bool skip_launcher;
  } kCases[] = {
      {"command line", {"game", "--no-launcher", rom}, false},
      {"straight from SkipLauncher", {"game", rom}, true},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.how);
    write_text("config.ini", c.skip_launcher ? "[General]\nSkipLauncher = 1\n" : "");
    GameHost h = make_host();
    h.launcher_with_rom_arg = 1;
    h.validate_rom = refuse_all;
    EXPECT_EXIT(
        {
          if (!freopen("err.txt", "w", stderr)) exit(99);
          run(&h, c.args);
        },
        ::testing::ExitedWithCode(1), "");
    const std::string err = read_text("err.txt");
    EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find("rom resolved"), std::string::npos) << err;
    EXPECT_EQ(err.find("ROM refused"), std::string::npos) << err;
  }
}

// Every line of the start that prints a file's or a player's text (a path,
// a switch's value, a refusal or a mods error naming a file) escapes its
// control bytes; the wording is the same.
TEST_F(DesktopMainTest, StartLinesEscapeControlBytes) {
  const std::string odd =
      "o\x01"
      "d";  // a folder name with a control byte
  const std::string shown = "o\\u0001d";
  static const char *s_refusal;
  s_refusal = "not\x07 this";
  const std::string sha(64, 'a');
  const struct {
    const char *how;
    std::function<void(GameHost *)> prepare;  // in the child, before the run
    std::vector<std::string> args;
    std::string says;
  } kCases[] = {
      {"the debug port's value",
       [](GameHost *h) {
         setenv("KORVANE_DEBUG_PORT", "7\x1b[2J", 1);
         setenv("SDL_VIDEODRIVER", "dummy", 1);
         setenv("SDL_AUDIODRIVER", "dummy", 1);
         h->validate_rom = accept_all;
       },
       {"game", "--no-launcher", "good.sfc"},
       "[main] Ignoring invalid KORVANE_DEBUG_PORT='7\\u001b[2J'\n"},
      {"the frame-dump folder",
       [](GameHost *) {},
       {"game", "--framedump", odd + "/x/y"},
       "framedump: cannot write to '" + dir_.file(shown + "/x/y") + "': "},
      {"the game's refusal",
       [](GameHost *h) { h->validate_rom = [](const char *) { return s_refusal; }; },
       {"game", "--no-launcher", "good.sfc"},
       "ROM refused: not\\u0007 this\n"},
      {"the folder config.ini was found in",
       [&](GameHost *) {
         korvane_set_exe_path_for_test("");
         std::filesystem::create_directories(odd + "/work");
         write_text(odd + "/config.ini", "");
         if (chdir((odd + "/work").c_str()) != 0) exit(99);
       },
       {"game", "--no-launcher"},
       "Found config.ini in " + dir_.file(shown) + "\n"},
      {"config.ini generated beside the program",
       [&](GameHost *) {
         korvane_set_exe_path_for_test("");
         std::filesystem::create_directories(odd + "/work");
         // No config.ini can be made here: the link leads into no folder.
         std::filesystem::create_symlink("gone/config.ini", odd + "/work/config.ini");
         if (chdir((odd + "/work").c_str()) != 0) exit(99);
       },
       {dir_.file(odd + "/game"), "--no-launcher"},
       "[config.ini] Generated " + dir_.file(shown + "/config.ini") + "\n"},
      {"the mods runtime's error",
       [&](GameHost *h) {
         korvane_set_exe_path_for_test(dir_.file(odd + "/game").c_str());
         std::filesystem::create_directories(odd + "/mods/preloaded");
         // Past the 256 MiB a selection file may hold (a sparse file).
         write_text(odd + "/mods/preloaded/state.toml", "");
         std::filesystem::resize_file(odd + "/mods/preloaded/state.toml", (256u << 20) + 1);
         h->mods_game_id = "test";
         h->rom_sha256 = sha.c_str();
       },
       {"game", "--no-launcher"},
       "mods: unavailable: mod state is too large: " +
           dir_.file(shown + "/mods/preloaded/state.toml") + "\n"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.how);
    std::filesystem::remove("config.ini");  // an earlier case's
    GameHost h = make_host();
    EXPECT_EXIT(
        {
          if (!freopen(dir_.file("err.txt").c_str(), "w", stderr)) exit(99);
          dup2(STDERR_FILENO, STDOUT_FILENO);
          c.prepare(&h);
          run(&h, c.args);
        },
        ::testing::ExitedWithCode(1), "");
    const std::string err = read_text(dir_.file("err.txt"));
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_FALSE(raw_control(err)) << err;
    std::filesystem::remove_all(odd);
  }
}

// What the program takes from a descriptor that gives only its name and
// game: the clock and frame of the run, the seats of the configuration, the
// launcher's players, the report's version and the aspect choice's title;
// an empty text takes the default as a null one does.
TEST_F(DesktopMainTest, DescriptorDefaults) {
  static const char *const kAspects[] = {"4:3", "16:9"};
  struct Case {
    i32 pad_seats;
    const char *version, *aspect_title;
    i32 seats, players;
    const char *says_version, *says_aspect;
  } cases[] = {
      {0, nullptr, nullptr, 2, 1, "dev", "Aspect ratio"},
      {1, "", "", 2, 1, "dev", "Aspect ratio"},
      {12, "1.2", "Shape", 8, 12, "1.2", "Shape"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pad_seats);
    static GameHost h;
    h = {};
    h.display_name = "Solo";
    h.game_info = &kInfo;
    h.pad_seats = c.pad_seats;
    h.version = c.version;
    h.aspect_title = c.aspect_title;
    h.aspect_labels = kAspects;
    h.aspect_count = 2;
    HostGameSettings s;
    host_game_settings(&h, &s);
    EXPECT_DOUBLE_EQ(s.simulation_hz, 60.098811862);
    EXPECT_EQ(s.frame_width, 256);
    EXPECT_EQ(s.frame_height, 224);
    EXPECT_STREQ(s.window_title, "Solo (Vezodoiled)");
    EXPECT_STREQ(s.launcher_title, "Solo \u2014 Launcher");
    EXPECT_EQ(s.pad_seats, c.seats);
    EXPECT_STREQ(s.version, c.says_version);
    EXPECT_STREQ(s.rom_hint, kHostDefaultRomHint);
    host_set_game(&h);
    VezodoLauncherCSettings settings;
    VezodoLauncherCDescriptor desc;
    BuildLauncherModel(&settings, &desc, "config.ini", 0);
    host_set_game(nullptr);
    EXPECT_EQ(desc.max_players, c.players);
    ASSERT_NE(desc.aspect_title, nullptr);
    EXPECT_STREQ(desc.aspect_title, c.says_aspect);
  }
}

TEST_F(DesktopMainTest, LauncherCoversLiveInTheConfigurationFolder) {
  static GameHost h = make_host();
  host_set_game(&h);
  VezodoLauncherCSettings settings;
  VezodoLauncherCDescriptor desc;
  // The working folder's, with the configuration file there or elsewhere
  // (--config leaves the player's files in the working folder).
  std::filesystem::create_directories(dir_.file("player"));
  for (const std::string &config : {dir_.file("player/config.ini"), std::string("config.ini")}) {
    BuildLauncherModel(&settings, &desc, config.c_str(), 0);
    ASSERT_NE(desc.artwork_dir, nullptr);
    EXPECT_EQ(std::string(desc.artwork_dir), std::filesystem::current_path().string() + "/artwork")
        << config;
  }
  // The host's own box art is none (the launcher's picture stands); the
  // MSU-1 switch carries the host's help text.
  EXPECT_EQ(desc.boxart_path, nullptr);
  ASSERT_NE(desc.msu1_help, nullptr);
  EXPECT_NE(std::string(desc.msu1_help).find(".msu"), std::string::npos);
  host_set_game(nullptr);
}

TEST_F(DesktopMainTest, CatalogGetsOneRowForAnUnknownDigest) {
  // The catalog keeps the host's pointers, which here are this test's
  // strings: it is left empty again for the tests that come after.
  struct CatalogGuard {
    ~CatalogGuard() {
      GameHost none = {};
      host_build_rom_catalog(&none);
    }
  } guard;
  GameHost h = make_host();
  std::string sha(64, 'a');
  h.rom_sha256 = sha.c_str();
  h.rom_crc32 = "DEADBEEF";
  std::string other(64, 'b');
  SnesRomRevision known[] = {{"Proto", other.c_str(), nullptr, nullptr, nullptr}};
  h.known_dumps = known;
  h.known_dump_count = 1;
  host_build_rom_catalog(&h);
  ASSERT_EQ(g_rom_catalog_count, 2);
  EXPECT_STREQ(g_rom_catalog[1].label, "Test Game (USA)");
  EXPECT_STREQ(g_rom_catalog[1].crc32, "DEADBEEF");
  std::string upper(64, 'A');
  h.rom_sha256 = upper.c_str();
  known[0].sha256 = sha.c_str();
  host_build_rom_catalog(&h);
  EXPECT_EQ(g_rom_catalog_count, 1);
  host_decode_expected_identity(&h);
  EXPECT_EQ(g_rom_identity_ok, 1);
  EXPECT_EQ(g_rom_crc32, 0xDEADBEEFu);
  h.rom_crc32 = "DEADBEE";
  host_decode_expected_identity(&h);
  EXPECT_EQ(g_rom_identity_ok, 0);
}

bool s_load_result;
int s_loads;
bool fake_loader(const char *) {
  s_loads++;
  return s_load_result;
}

TEST_F(DesktopMainTest, ResumeStateIsDeletedOnlyAfterALoad) {
  // The counter and the loader are the process's: each run starts them anew.
  s_loads = 0;
  struct LoaderGuard {
    HostSnapshotLoader before = host_set_snapshot_loader(nullptr);
    ~LoaderGuard() { host_set_snapshot_loader(before); }
  } guard;
  write_text("resume.sav", "state");
  capture_stderr([] { EXPECT_FALSE(host_resume_state("resume.sav")); });  // no loader yet
  EXPECT_TRUE(file_exists("resume.sav"));
  host_set_snapshot_loader(fake_loader);
  s_load_result = false;
  std::string err = capture_stderr([] { EXPECT_FALSE(host_resume_state("resume.sav")); });
  EXPECT_NE(err.find("resume state FAILED to load (kept): resume.sav"), std::string::npos);
  EXPECT_TRUE(file_exists("resume.sav"));
  s_load_result = true;
  capture_stderr([] { EXPECT_TRUE(host_resume_state("resume.sav")); });
  EXPECT_FALSE(file_exists("resume.sav"));
  EXPECT_EQ(s_loads, 2);
}

TEST_F(DesktopMainTest, ChildNamesCannotLeaveTheirDirectory) {
  char out[64];
  EXPECT_TRUE(host_child_path("dumps", "frame1", ".bin", out, sizeof out));
  EXPECT_STREQ(out, "dumps/frame1.bin");
  for (const char *bad : {"", ".", "..", "../x", "a/b", "/etc/passwd", "a\\b"})
    EXPECT_FALSE(host_child_path("dumps", bad, ".bin", out, sizeof out)) << bad;
  EXPECT_FALSE(host_child_path("dumps", std::string(80, 'n').c_str(), "", out, sizeof out));
}

TEST_F(DesktopMainTest, HostGetenvPrefixes) {
  EnvGuard env;
  static GameHost h = make_host();
  h.env_prefix = "TWKT";
  host_set_game(&h);
  env.set("KORVANE_PROBE_X", "");
  env.set("TWKT_PROBE_X", "game");
  EXPECT_STREQ(HostGetenv("PROBE_X"), "game");
  env.set("KORVANE_PROBE_X", "host");
  EXPECT_STREQ(HostGetenv("PROBE_X"), "host");
  env.unset("KORVANE_PROBE_X");
  env.unset("TWKT_PROBE_X");
  EXPECT_EQ(HostGetenv("PROBE_X"), nullptr);
  host_set_game(nullptr);
}

}  // namespace

namespace {

TEST_F(DesktopMainTest, LauncherDecisionTable) {
  write_text("rom.cfg", dir_.file("good.sfc") + "\n");
  const char *good = "good.sfc";
  const char *gone = "gone.sfc";
  struct Case {
    HostLauncherInputs in;
    HostRomRoute want;
    const char *direct;
  } cases[] = {
      {{.script_or_framedump = true, .launcher = true}, HOST_ROM_COMMAND_LINE, nullptr},
      {{.paused = true, .launcher = true}, HOST_ROM_COMMAND_LINE, nullptr},
      {{.dummy_video = true}, HOST_ROM_COMMAND_LINE, nullptr},
      {{.no_launcher = true, .skip_launcher = true}, HOST_ROM_COMMAND_LINE, nullptr},
      {{.env_no_launcher = true}, HOST_ROM_COMMAND_LINE, nullptr},
      {{.launcher = true, .cli_rom = good, .skip_launcher = true},
       HOST_ROM_LAUNCHER_WINDOW,
       nullptr},
      {{.cli_rom = good, .launcher_with_rom_arg = false}, HOST_ROM_COMMAND_LINE, nullptr},
      {{.cli_rom = good, .launcher_with_rom_arg = true}, HOST_ROM_LAUNCHER_WINDOW, nullptr},
      {{.cli_rom = good, .launcher_with_rom_arg = true, .skip_launcher = true},
       HOST_ROM_DIRECT,
       "good.sfc"},
      {{.cli_rom = gone, .launcher_with_rom_arg = true, .skip_launcher = true},
       HOST_ROM_LAUNCHER_WINDOW,
       nullptr},
      {{}, HOST_ROM_LAUNCHER_WINDOW, nullptr},
      {{.skip_launcher = true}, HOST_ROM_DIRECT, nullptr},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    char direct[1024] = "";
    EXPECT_EQ(host_launcher_decision(&cases[i].in, direct, sizeof direct), cases[i].want) << i;
    if (cases[i].want == HOST_ROM_DIRECT) {
      EXPECT_EQ(std::string(direct), cases[i].direct ? cases[i].direct : dir_.file("good.sfc"))
          << i;
    }
  }
  // A cached ROM that no longer exists opens the launcher window.
  write_text("rom.cfg", dir_.file("deleted.sfc") + "\n");
  HostLauncherInputs skip = {.skip_launcher = true};
  char direct[1024];
  EXPECT_EQ(host_launcher_decision(&skip, direct, sizeof direct), HOST_ROM_LAUNCHER_WINDOW);
  // A ROM the buffer cannot hold whole is not taken straight (cut, it would
  // name another file): the launcher window opens, and nothing is copied.
  const std::string deep = folder_of_length(dir_.file("deep"), 1100) + "/good.sfc";
  write_text(deep, good_);
  write_text("rom.cfg", dir_.file("good.sfc") + "\n");
  const struct {
    HostLauncherInputs in;
    size_t size;
  } kTooLong[] = {
      {{.cli_rom = deep.c_str(), .launcher_with_rom_arg = true, .skip_launcher = true}, 1024},
      {{.skip_launcher = true}, dir_.file("good.sfc").size()},
  };
  for (const auto &c : kTooLong) {
    char kept[1024] = "";
    EXPECT_EQ(host_launcher_decision(&c.in, kept, c.size), HOST_ROM_LAUNCHER_WINDOW) << c.size;
    EXPECT_STREQ(kept, "") << c.size;
  }
}

}  // namespace
