#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"
#include "host/ruk_config.h"
#include "tests/support/capture_output.h"
#include "tests/support/refused_settings_files.h"
#include "tests/support/permissions_bind.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string fixture(const std::string &name) {
  return std::string(TWK_TESTS_SRC) + "/fixtures/" + name;
}

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { ConfigResetForTest(); }
  void TearDown() override { ConfigResetForTest(); }
  ScratchCwd dir_;
};

TEST_F(ConfigTest, DefaultsWithoutAnyFile) {
  std::string err = capture_stderr([] { ParseConfigFile(nullptr); });
  EXPECT_EQ(err, "Warning: Unable to read config file config.ini\n");
  const Config &c = g_config;
  EXPECT_EQ(c.AudioFreq, 32040);
  EXPECT_EQ(c.AudioSamples, 512);
  EXPECT_EQ(c.AudioChannels, 2);
  EXPECT_EQ(c.Volume, 100);
  EXPECT_EQ(c.EnableAudio, 1);
  EXPECT_EQ(c.VSync, 1);
  EXPECT_EQ(c.RewindDepth, 60);
  EXPECT_EQ(c.RewindInterval, 6);
  EXPECT_EQ(c.CoverageCapture, -1);
  EXPECT_EQ(c.EnableGamepad[0], 1);
  EXPECT_EQ(c.EnableGamepad[1], 1);
  EXPECT_EQ(c.EnableGamepad[2], 0);
  EXPECT_EQ(c.SourceP[0], 1);
  EXPECT_EQ(c.SourceP[1], 0);
  EXPECT_EQ(c.GamepadDeadzone, 3277);
  EXPECT_EQ(c.WindowScale, 0);
  EXPECT_EQ(c.NewRenderer, 0);
  EXPECT_EQ(c.NoSpriteLimits, 0);
  EXPECT_EQ(c.Shader, nullptr);
  EXPECT_FALSE(ConfigHasPlayerSource(0));
}

TEST_F(ConfigTest, EveryOptionRuleFromAFixture) {
  std::filesystem::copy_file(fixture("config_options.ini"), "config.ini");
  std::string err = capture_stderr([] { ParseConfigFile(nullptr); });
  EXPECT_EQ(err, "");  // Volume 250 is brought to 100 silently
  const Config &c = g_config;
  EXPECT_EQ(c.Autosave, 1);
  EXPECT_EQ(c.DisableFrameDelay, 1);
  EXPECT_EQ(c.SkipLauncher, 1);
  EXPECT_EQ(c.RunAhead, 2);  // [Video] comes later and wins
  EXPECT_EQ(c.WindowWidth, 640);
  EXPECT_EQ(c.WindowHeight, 480);
  EXPECT_EQ(c.Fullscreen, 1);
  EXPECT_EQ(c.WindowScale, 4);
  EXPECT_EQ(c.IgnoreAspectRatio, 1);
  EXPECT_EQ(c.DisplayAspect, 1);
  EXPECT_EQ(c.OutputMethod, 2);
  EXPECT_EQ(c.LinearFiltering, 0);  // [Video] LinearFilter
  EXPECT_EQ(c.VSync, 0);            // [Video] Vsync
  EXPECT_STREQ(c.Renderer, "opengles2");
  ASSERT_NE(c.Shader, nullptr);
  EXPECT_STREQ(c.Shader, "shaders/crt.glslp");
  EXPECT_EQ(c.FrameBlend, 1);
  EXPECT_EQ(c.EnableAudio, 0);
  EXPECT_EQ(c.Volume, 100);
  EXPECT_EQ(c.AudioFreq, 48000);
  EXPECT_EQ(c.AudioChannels, 1);
  EXPECT_EQ(c.AudioSamples, 1024);
  EXPECT_EQ(c.SourceP[0], 2);
  EXPECT_EQ(c.SourceP[1], 1);
  EXPECT_TRUE(ConfigHasPlayerSource(0));
  EXPECT_TRUE(ConfigHasPlayerSource(1));
  EXPECT_FALSE(ConfigHasPlayerSource(2));
  EXPECT_FALSE(ConfigHasPlayerSource(8));
  EXPECT_STREQ(c.RewindGesture, "Select+R3");
  EXPECT_STREQ(c.LauncherGesture, "Back+Guide");
  EXPECT_STREQ(c.PlayerName, "Wick");
  EXPECT_EQ(c.RewindEnabled, 1);
  EXPECT_EQ(c.RewindDepth, 120);
  EXPECT_EQ(c.RewindInterval, 3);
  EXPECT_EQ(c.ExposeCoverageMod, 1);
  EXPECT_EQ(c.CoverageCapture, 0);
  EXPECT_EQ(c.EnableGamepad[0], 0);
  EXPECT_EQ(c.EnableGamepad[2], 1);
  EXPECT_EQ(c.GamepadDeadzone, 5000);
  EXPECT_FALSE(ConfigDeadzoneMigrated());
}

TEST_F(ConfigTest, ReaderMessagesFromAFixture) {
  std::filesystem::copy_file(fixture("config_errors.ini"), "config.ini");
  std::string err = capture_stderr([] { ParseConfigFile(nullptr); });
  EXPECT_EQ(err,
            "config.ini:1: Expecting [section]\n"
            "config.ini:3: Expecting 'key=value'\n"
            "config.ini:4: Can't parse 'VSync'\n"
            "config.ini:6: Can't parse 'Anything'\n"
            "config.ini:8: Can't parse 'VSync'\n"
            "config.ini:9: Can't parse 'DisplayAspect'\n"
            "config.ini:10: Invalid .ini section [ Graphics ]\n"
            "config.ini:13: Can't parse 'SourceP3'\n"
            "config.ini:15: Can't parse 'CoverageCapture'\n");
  EXPECT_EQ(g_config.VSync, 1);
  EXPECT_EQ(g_config.Widescreen, 0);
  EXPECT_EQ(g_config.SourceP[2], 0);
  EXPECT_EQ(g_config.CoverageCapture, -1);
}

TEST_F(ConfigTest, ValueRulesTable) {
  struct Case {
    int section;
    const char *key;
    const char *value;
    bool accepted;
  } cases[] = {
      {kSectionGraphics, "vsync", "2", true},
      {kSectionGraphics, "WindowSize", "Auto", true},
      {kSectionGraphics, "DisplayAspect", "CRT", true},
      {kSectionGraphics, "Bogus", "1", false},
      {kSectionGraphics, "Widescreen", "", false},
      {kSectionSound, "Volume", "-5", true},
      {kSectionSound, "Other", "1", false},
      {kSectionGeneral, "Other", "1", false},
      {kSectionFeatures, "Anything", "1", false},
      {kSectionNetplay, "Other", "x", false},
      {kSectionController, "SourceP9", "7", true},
      {kSectionController, "SourceP1", "3", false},
      {kSectionControllerProfile, "Anything", "x", true},
      {kSectionVideo, "Whatever", "x", true},
      {kSectionRewind, "Whatever", "x", true},
      {kSectionDiagnostics, "Other", "1", false},
      {kSectionGamepadMap, "EnableGamepad9", "1", false},
      {kSectionGamepadMap, "EnableGamepad12", "1", false},
      {kSectionKeyMap, "NotACommand", "F1", false},
  };
  for (const Case &c : cases) {
    std::string value = c.value;
    EXPECT_EQ(HandleIniConfig(c.section, c.key, value.data()), c.accepted)
        << c.section << " " << c.key << "=" << c.value;
  }
  EXPECT_EQ(g_config.VSync, 2);
  EXPECT_EQ(g_config.Volume, 0);
  EXPECT_EQ(g_config.DisplayAspect, 0);
}

TEST_F(ConfigTest, WindowSizeSplitsAtLowercaseX) {
  std::string v1 = "640x480";
  HandleIniConfig(kSectionGraphics, "WindowSize", v1.data());
  EXPECT_EQ(g_config.WindowWidth, 640);
  EXPECT_EQ(g_config.WindowHeight, 480);
  // Only a lowercase x separates: with an uppercase X the text is one
  // number, the width, and the height stays.
  std::string v2 = "800X600";
  EXPECT_TRUE(HandleIniConfig(kSectionGraphics, "WindowSize", v2.data()));
  EXPECT_EQ(g_config.WindowWidth, 800);
  EXPECT_EQ(g_config.WindowHeight, 480);
}

TEST_F(ConfigTest, LocalOverlayChangesOnlyItsKeys) {
  write_text("config.ini", "[Sound]\nVolume = 80\nAudioFreq = 44100\n[Graphics]\nWidescreen = 1\n");
  write_text("config.local.ini", "[Sound]\nVolume = 30\n");
  ParseConfigFile(nullptr);
  EXPECT_EQ(g_config.Volume, 30);
  EXPECT_EQ(g_config.AudioFreq, 44100);
  EXPECT_EQ(g_config.Widescreen, 1);
}

TEST_F(ConfigTest, ShaderEmptyClearsAndHashCuts) {
  write_text("config.ini", "[Graphics]\nShader = a#b\n");
  ParseConfigFile(nullptr);
  EXPECT_STREQ(g_config.Shader, "a");
  ConfigResetForTest();
  write_text("config.ini", "[Graphics]\nShader = x.glsl\nShader =\n");
  ParseConfigFile(nullptr);
  EXPECT_EQ(g_config.Shader, nullptr);
}

TEST_F(ConfigTest, IncludesAreRelativeToTheIncludingFile) {
  std::filesystem::copy(fixture("includes"), "includes", std::filesystem::copy_options::recursive);
  std::string err = capture_stderr([] { ParseConfigFile("includes/main.ini"); });
  EXPECT_EQ(err, "Warning: Unable to read includes/missing.ini\n");
  EXPECT_EQ(g_config.Widescreen, 1);
  EXPECT_EQ(g_config.RewindDepth, 99);
  // After the include the including file is back in its own [Sound] section.
  EXPECT_EQ(g_config.Volume, 20);
}

TEST_F(ConfigTest, IncludeChainStopsAtDepthEleven) {
  for (int i = 0; i <= 13; i++) {
    std::string text = "[Rewind]\nDepth = " + std::to_string(i) + "\n!include c" +
                       std::to_string(i + 1) + ".ini\n";
    write_text("c" + std::to_string(i) + ".ini", text);
  }
  std::string err = capture_stderr([] { ParseConfigFile("c0.ini"); });
  EXPECT_EQ(err, "c11.ini:3: !include c12.ini is past the include depth limit of 11; skipped\n");
  EXPECT_EQ(g_config.RewindDepth, 11);
}

// The reader's and the writer's lines, word for word: a file that is there
// but cannot be read (no permission, a folder, too large) is one
// that cannot be read, for the main file and an include alike, and is never
// written over; an include past the depth limit says so; a file's control
// bytes (0x01, DEL) reach the terminal escaped.
TEST_F(ConfigTest, TheReadersAndWritersLines) {
  const std::string lines = "[Sound]\nVolume = 30\n";
  std::vector<RefusedSettingsFile> refused = refused_settings_files(lines);
  refused.push_back({"without permission", lines, ""});
  const auto place = [](const RefusedSettingsFile &r, const char *path) {
    r.place(path);
    if (r.reason.empty()) chmod(path, 0);
  };
  const PermissionsBind bind;  // root too
  for (const RefusedSettingsFile &r : refused) {
    if (r.reason.rfind("not UTF-8", 0) == 0) continue;  // the game's files are any bytes
    SCOPED_TRACE(r.kind);
    ConfigResetForTest();
    place(r, "config.ini");
    EXPECT_EQ(capture_stderr([] { ParseConfigFile(nullptr); }),
              "Warning: Unable to read config file config.ini\n");
    EXPECT_FALSE(ParseOneConfigFile("config.ini", 0));
    EXPECT_EQ(g_config.Volume, 100);
    EXPECT_EQ(capture_stderr([] { WriteConfigFile(nullptr); }),
              "Warning: unable to write config file config.ini\n");
    chmod("config.ini", 0644);
    EXPECT_TRUE(r.intact("config.ini"));
    ConfigResetForTest();
    write_text("main.ini", "!include inc.ini\n[Sound]\nAudioFreq = 44100\n");
    place(r, "inc.ini");
    EXPECT_EQ(capture_stderr([] { ParseConfigFile("main.ini"); }),
              "Warning: Unable to read inc.ini\n");
    EXPECT_EQ(g_config.Volume, 100);
    EXPECT_EQ(g_config.AudioFreq, 44100);
    chmod("inc.ini", 0644);
    std::filesystem::remove_all("config.ini");
    std::filesystem::remove_all("inc.ini");
  }
  const struct {
    const char *file;
    const char *err;
  } kCases[] = {
      {"!include gone.ini\n", "Warning: Unable to read gone.ini\n"},
      {"[Sound]\nVol\x01ume = 3\n", "config.ini:2: Can't parse 'Vol\\u0001ume'\n"},
      {"[Gra\x7Fphics]\n", "config.ini:1: Invalid .ini section [Gra\\u007fphics]\n"},
      {"[KeyMap]\nPause = F\x7F\n", "Unknown key: 'F\\u007f'\n"},
      {"[GamepadMap]\nControls = A\x01\n", "Unknown gamepad button: 'A\\u0001'\n"},
      // Only control bytes are escaped: quotes, backslashes and bytes that
      // are no UTF-8 reach the terminal as the file holds them.
      {"[KeyMap]\nPause = \"F\\\xE9\n", "Unknown key: '\"F\\\xE9'\n"},
      {"!include \"a\x01.ini\"\n", "Warning: Unable to read a\\u0001.ini\n"},
  };
  for (const auto &c : kCases) {
    ConfigResetForTest();
    write_text("config.ini", c.file);
    EXPECT_EQ(capture_stderr([] { ParseConfigFile(nullptr); }), c.err) << c.file;
  }
}

// The reader's lines are built whole however long what they quote: a
// configuration file's long path keeps its name and line number, a long key
// name or gamepad button its closing quote.
TEST_F(ConfigTest, LinesQuotingAFileOrItsTextAreWhole) {
  const std::string folder = folder_of_length(std::filesystem::current_path().string(), 1100);
  const std::string path = folder + "/config.ini";
  write_text(path, "Volume = 3\n");
  EXPECT_EQ(capture_stderr([&] { ParseConfigFile(path.c_str()); }),
            path + ":1: Expecting [section]\n");
  const std::string key(400, 'Q'), button(1100, 'B');
  ConfigResetForTest();
  write_text("config.ini",
             "[KeyMap]\nPause = " + key + "\n[GamepadMap]\nControls = " + button + "\n");
  EXPECT_EQ(capture_stderr([] { ParseConfigFile(nullptr); }),
            "Unknown key: '" + key + "'\nUnknown gamepad button: '" + button + "'\n");
}

TEST_F(ConfigTest, DeadzoneMigration) {
  write_text("config.ini", "[GamepadMap]\nGamepadDeadzone = 10000\n");
  ParseConfigFile(nullptr);
  EXPECT_EQ(g_config.GamepadDeadzone, 3277);
  EXPECT_TRUE(ConfigDeadzoneMigrated());
}

TEST_F(ConfigTest, PadSeatsClamp) {
  ConfigSetPadSeats(1);
  EXPECT_EQ(ConfigPadSeats(), 2);
  ConfigSetPadSeats(12);
  EXPECT_EQ(ConfigPadSeats(), 8);
  ConfigSetPadSeats(5);
  EXPECT_EQ(ConfigPadSeats(), 5);
}

TEST_F(ConfigTest, BuiltInDefaultTextLengths) {
  EXPECT_EQ(strlen(kDefaultConfigIniContent), 1983u);
  EXPECT_EQ(std::string(kDefaultConfigIniContent).find("SaveStateMenu = F11"), 1164u);
  char buf[2112];
  ConfigStateMenuDefaultText(buf, sizeof buf);
  std::string text = buf;
  EXPECT_EQ(text.substr(0, 1164), std::string(kDefaultConfigIniContent, 1164));
  EXPECT_EQ(
      text.find(
          "SaveStateMenu = F7\nRewind = F8\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\nSave = "),
      1164u);
  EXPECT_EQ(text.find("F11,"), text.find("F11,F12,F9"));
  // The built-in text parses without a message.
  write_text("config.ini", kDefaultConfigIniContent);
  std::string err = capture_stderr([] { ParseConfigFile(nullptr); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(g_config.NoSpriteLimits, 1);
  EXPECT_EQ(g_config.AudioFreq, 32000);
}

// A file without keys, or with nothing but garbage in it, runs with the
// record's defaults, which are not all the generated file's values: the
// sprite limit and the reference picture renderer are on, the window scale
// is 0 (scale 2) and the device rate 32,040 Hz.
TEST_F(ConfigTest, EmptyOrGarbageFileGivesTheRecordsDefaults) {
  for (const char *text : {"", "garbage\n\x01\x02 ???\n[nothing]\nx=y\n"}) {
    ConfigResetForTest();
    write_text("config.ini", text);
    capture_stderr([] { ParseConfigFile(nullptr); });
    const Config &c = g_config;
    EXPECT_EQ(c.WindowScale, 0) << text;
    EXPECT_EQ(c.NewRenderer, 0) << text;
    EXPECT_EQ(c.NoSpriteLimits, 0) << text;
    EXPECT_EQ(c.AudioFreq, 32040) << text;
    EXPECT_EQ(c.AudioSamples, 512) << text;
    EXPECT_EQ(c.AudioChannels, 2) << text;
    EXPECT_EQ(c.Volume, 100) << text;
    EXPECT_EQ(c.EnableAudio, 1) << text;
    EXPECT_EQ(c.WindowWidth, 0) << text;
    EXPECT_EQ(c.Fullscreen, 0) << text;
  }
}

// A number is read as far as it goes (no digits read as 0) and stored with
// its field's width; only Volume is brought into its range. What the window
// and the audio cannot take is replaced where they open, not here. Each
// unknown key name is one line of its own.
TEST_F(ConfigTest, BadValuesAreTakenAsTheyStand) {
  write_text("config.ini",
             "# a comment\n"
             "[Graphics]\n"
             "WindowScale = three\n"
             "Fullscreen = 3\n"
             "  # indented comment\n"
             "WindowSize = 99999x480\n"
             "WindowSize = 12ax9\n"
             "[Sound]\n"
             "AudioFreq = 8000\n"
             "AudioSamples = 1000\n"
             "AudioChannels = 6\n"
             "Volume = 5%\n"
             "[General]\n"
             "RunAhead = -3\n"
             "[Rewind]\n"
             "Depth = 0\n"
             "Interval = -2\n"
             "[GamepadMap]\n"
             "GamepadDeadzone = 40000\n"
             "[KeyMap]\n"
             "Load = F1, Nope, F3, Gone\n");
  std::string err = capture_stderr([] { ParseConfigFile(nullptr); });
  EXPECT_EQ(err, "Unknown key: 'Nope'\nUnknown key: 'Gone'\n");
  const Config &c = g_config;
  EXPECT_EQ(c.WindowScale, 0);
  EXPECT_EQ(c.Fullscreen, 3);
  EXPECT_EQ(c.WindowWidth, 12);
  EXPECT_EQ(c.WindowHeight, 9);
  EXPECT_EQ(c.AudioFreq, 8000);
  EXPECT_EQ(c.AudioSamples, 1000);
  EXPECT_EQ(c.AudioChannels, 6);
  EXPECT_EQ(c.Volume, 5);
  EXPECT_EQ(c.RunAhead, -3);
  EXPECT_EQ(c.RewindDepth, 0);
  EXPECT_EQ(c.RewindInterval, -2);
  EXPECT_EQ(c.GamepadDeadzone, 40000);

  // Field widths: a u8 and a u16 keep the low bits; Volume stays in 0..100.
  std::string scale = "300", freq = "96000", low = "-5", high = "250";
  ASSERT_TRUE(HandleIniConfig(kSectionGraphics, "WindowScale", scale.data()));
  ASSERT_TRUE(HandleIniConfig(kSectionSound, "AudioFreq", freq.data()));
  EXPECT_EQ(c.WindowScale, 44);
  EXPECT_EQ(c.AudioFreq, 30464);
  ASSERT_TRUE(HandleIniConfig(kSectionSound, "Volume", low.data()));
  EXPECT_EQ(c.Volume, 0);
  ASSERT_TRUE(HandleIniConfig(kSectionSound, "Volume", high.data()));
  EXPECT_EQ(c.Volume, 100);
}

// ';' is a character like any other: a line that starts with it is read as
// every other line (before a header, without '=', as a key).
TEST_F(ConfigTest, ASemicolonStartsNoComment) {
  write_text("config.ini",
             "; a note before any section\n"
             "[Sound]\n"
             "; Volume = 7\n"
             "Volume = 40 ; loud\n"
             "  ; just words\n"
             "[Controller]\n"
             "; SourceP1 = 2\n");
  const std::string err = capture_stderr([] { ParseConfigFile(nullptr); });
  EXPECT_EQ(err,
            "config.ini:1: Expecting [section]\n"
            "config.ini:3: Can't parse '; Volume'\n"
            "config.ini:5: Expecting 'key=value'\n");
  EXPECT_EQ(g_config.Volume, 40);
  EXPECT_EQ(g_config.SourceP[0], 1);
}

// Blanks are spaces and tabs: a line, a key and a value lose them (and a
// line its carriage returns at its end), and no other white space, so a
// "\v" or "\f" stays part of the header, key or value it stands in.
TEST_F(ConfigTest, OnlySpacesAndTabsAreBlanks) {
  const struct {
    const char *file, *err, *name;
    int volume;
  } kCases[] = {
      {"\t[Sound] \t\r\n \tVolume\t=\t30 \t\r\n[Netplay]\nPlayerName = \tAnn \t\n", "", "Ann", 30},
      {"\f[Sound]\nVolume = 30\n",
       "config.ini:1: Expecting [section]\nconfig.ini:2: Expecting [section]\n", "", 100},
      {"[Sound]\v\nVolume = 30\n", "config.ini:1: Invalid .ini section [Sound]\\u000b\n", "", 100},
      {"[Sound]\n\vVolume = 30\n", "config.ini:2: Can't parse '\\u000bVolume'\n", "", 100},
      {"[Sound]\nVolume\f = 30\n", "config.ini:2: Can't parse 'Volume\\u000c'\n", "", 100},
      {"[Sound]\n\v\nVolume = 30\n", "config.ini:2: Expecting 'key=value'\n", "", 30},
      {"[Netplay]\nPlayerName =\fAnn\v\n", "", "\fAnn\v", 100},
      {"[Netplay]\nPlayerName = Ann\f # note\n", "", "Ann\f", 100},
      {"[Graphics]\nWidescreen = 1\v\n", "config.ini:2: Can't parse 'Widescreen'\n", "", 100},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(terminal_escaped(c.file));
    ConfigResetForTest();
    write_text("config.ini", c.file);
    EXPECT_EQ(capture_stderr([] { ParseConfigFile(nullptr); }), c.err);
    EXPECT_STREQ(g_config.PlayerName, c.name);
    EXPECT_EQ(g_config.Volume, c.volume);
  }
}

// A file that includes itself, or two that include each other, are read
// again down to the include depth limit, whose line is said once there; many
// includes of itself stop at the 64 files a read takes; a NUL byte ends its
// line's text; a file too large for settings is not read.
TEST_F(ConfigTest, IncludeLoopsNulBytesAndHugeFiles) {
  write_text("config.ini", "[Rewind]\nDepth = 7\n!include config.ini\nInterval = 3\n");
  std::string err = capture_stderr([] { ParseConfigFile(nullptr); });
  EXPECT_EQ(err,
            "config.ini:3: !include config.ini is past the include depth limit of 11; skipped\n");
  EXPECT_EQ(g_config.RewindDepth, 7);
  EXPECT_EQ(g_config.RewindInterval, 3);

  ConfigResetForTest();
  std::string self = "[Rewind]\nDepth = 7\n";
  for (int i = 0; i < 6; i++) self += "!include config.ini\n";
  write_text("config.ini", self);
  err = capture_stderr([] { ParseConfigFile(nullptr); });
  EXPECT_NE(err.find("config.ini:8: !include config.ini is past the include depth limit of 11; "
                     "skipped\n"),
            std::string::npos);
  EXPECT_NE(err.find("config.ini:8: more than 64 files included; config.ini skipped\n"),
            std::string::npos);
  EXPECT_EQ(g_config.RewindDepth, 7);

  ConfigResetForTest();
  write_text("a.ini", "[Rewind]\nDepth = 1\n!include b.ini\nInterval = 9\n");
  write_text("b.ini", "[Sound]\nVolume = 33\n!include a.ini\n");
  err = capture_stderr([] { ParseConfigFile("a.ini"); });
  EXPECT_EQ(err, "b.ini:3: !include a.ini is past the include depth limit of 11; skipped\n");
  EXPECT_EQ(g_config.Volume, 33);
  EXPECT_EQ(g_config.RewindInterval, 9);

  ConfigResetForTest();
  const char kNul[] =
      "[Sound]\nVolume = 40\0 = 10\nVol\0ume = 10\nAudioFreq = 44100\n\0[Graphics]\n"
      "WindowScale = 5\n";
  write_text("config.ini", std::string(kNul, sizeof kNul - 1));
  err = capture_stderr([] { ParseConfigFile(nullptr); });
  EXPECT_EQ(err, "config.ini:3: Expecting 'key=value'\nconfig.ini:6: Can't parse 'WindowScale'\n");
  EXPECT_EQ(g_config.Volume, 40);
  EXPECT_EQ(g_config.AudioFreq, 44100);
  EXPECT_EQ(g_config.WindowScale, 0);

  ConfigResetForTest();
  write_text("config.ini", "[Sound]\nVolume = 10\n" + std::string(2 << 20, '#'));
  err = capture_stderr([] { ParseConfigFile(nullptr); });
  EXPECT_EQ(err, "Warning: Unable to read config file config.ini\n");
  EXPECT_EQ(g_config.Volume, 100);
}

// Distinct files that each include the next twice cannot make the read grow
// without bound: at most 64 files are read.
TEST_F(ConfigTest, IncludeFanOutIsBounded) {
  for (int i = 0; i < 12; i++) {
    const std::string next = "f" + std::to_string(i + 1) + ".ini";
    write_text("f" + std::to_string(i) + ".ini",
               "[Sound]\n!include " + next + "\n!include " + next + "\n");
  }
  write_text("f12.ini", "[Sound]\nVolume = 12\n");
  std::string err = capture_stderr([] { ParseConfigFile("f0.ini"); });
  EXPECT_NE(err.find("more than 64 files included"), std::string::npos);
  EXPECT_LT(std::count(err.begin(), err.end(), '\n'), 200);
}

}  // namespace
