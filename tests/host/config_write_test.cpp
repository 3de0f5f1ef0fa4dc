#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "host/ruk_config.h"
#include "tests/support/capture_output.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string fixture(const std::string &name) {
  return std::string(TWK_TESTS_SRC) + "/fixtures/" + name;
}

class ConfigWriteTest : public ::testing::Test {
 protected:
  void SetUp() override { ConfigResetForTest(); }
  void TearDown() override { ConfigResetForTest(); }
  std::string rewrite(const std::string &before) {
    size_t n = 0;
    char *text = ConfigBuildWriteBack(before.data(), before.size(), &n);
    std::string out(text, n);
    free(text);
    return out;
  }
  ScratchCwd dir_;
};

TEST_F(ConfigWriteTest, GoldenRewriteOfAFixture) {
  std::filesystem::copy_file(fixture("writeback_before.ini"), "config.ini");
  ParseConfigFile(nullptr);
  g_config.Volume = 35;
  g_config.WindowScale = 0;
  g_config.Renderer[0] = 0;
  static char shader[] = "shaders/new.glslp";
  g_config.Shader = shader;
  WriteConfigFile(nullptr);
  EXPECT_EQ(read_text("config.ini"), read_text(fixture("writeback_after.ini")));
}

// The rows a file's last section lacks end that section, above the blank
// line that opens the first section the writer adds, with or without a
// line feed after the file's last line.
TEST_F(ConfigWriteTest, TheLastSectionsRowsComeBeforeTheAddedSections) {
  const std::string before = read_text(fixture("writeback_tail_before.ini"));
  ASSERT_EQ(before.back(), '\n');
  write_text("config.ini", before);
  ParseConfigFile(nullptr);
  WriteConfigFile(nullptr);
  const std::string after = read_text(fixture("writeback_tail_after.ini"));
  EXPECT_EQ(read_text("config.ini"), after);
  EXPECT_EQ(rewrite(before.substr(0, before.size() - 1)), after);
  // Written again, the file stays as it is.
  EXPECT_EQ(rewrite(after), after);
}

// A '[' line without ']' is no section to the game's reader: the writer
// leaves the lines under it alone and adds the section where the game reads
// it, so the player's value is not replaced by one the game never reads.
TEST_F(ConfigWriteTest, AnUnclosedHeaderOpensNoSection) {
  write_text("config.ini", "[Graphics\nWindowScale = 5\n[Sound]\nVolume = 60\n");
  std::string err = capture_stderr([] { ParseConfigFile(nullptr); });
  EXPECT_EQ(err, "config.ini:1: Invalid .ini section [Graphics\n");
  EXPECT_EQ(g_config.WindowScale, 0);  // the default: 5 is not read
  g_config.WindowScale = 4;            // the player's change while playing
  WriteConfigFile(nullptr);
  const std::string out = read_text("config.ini");
  EXPECT_EQ(out.rfind("[Graphics\nWindowScale = 5\n[Sound]\nVolume = 60\nEnableAudio = 1\n", 0), 0u)
      << out;
  EXPECT_NE(out.find("\n\n[Graphics]\nWindowScale = 4\n"), std::string::npos) << out;
  ConfigResetForTest();
  capture_stderr([] { ParseConfigFile(nullptr); });
  EXPECT_EQ(g_config.WindowScale, 4);
  EXPECT_EQ(g_config.Volume, 60);
}

// A key the player commented out above its live line: the live line takes
// the value, so the next start reads what was saved; with no live line the
// commented one comes back to life.
TEST_F(ConfigWriteTest, ACommentedOutKeyNeverHidesTheSavedValue) {
  static const struct {
    const char *before, *after;
  } kCases[] = {
      {"[Sound]\n#Volume = 50\nVolume = 60\n", "[Sound]\n#Volume = 50\nVolume = 100\n"},
      {"[Sound]\nVolume = 60\n# Volume = 50\n", "[Sound]\nVolume = 100\n# Volume = 50\n"},
      {"[Sound]\n#Volume = 50\nEnableAudio = 1\n", "[Sound]\nVolume = 100\nEnableAudio = 1\n"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.before);
    EXPECT_NE(rewrite(c.before).find(c.after), std::string::npos) << rewrite(c.before);
  }
}

// Where the file sets a key more than once, the change goes to the line the
// game reads at the next start: the last live one, in whichever section of
// that name it stands, under a header the game takes as one.
TEST_F(ConfigWriteTest, TheChangeGoesToTheLineTheGameReads) {
  static const struct {
    const char *what, *before;
  } kCases[] = {
      {"twice in one section", "[Sound]\nVolume = 50\nVolume = 60\n"},
      {"in two sections",
       "[Sound]\nVolume = 50\n[Graphics]\nWindowScale = 2\n[Sound]\nVolume = 60\n"},
      {"a header the game refuses", "[Sound]\nVolume = 60\n[Sound] old\nVolume = 30\n"},
      {"a key the game refuses", "[Sound]\nVolume = 60\n; Volume = 30\n"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    ConfigResetForTest();
    write_text("config.ini", c.before);
    capture_stderr([] { ParseConfigFile(nullptr); });
    ASSERT_EQ(g_config.Volume, 60);
    g_config.Volume = 65;  // the player's change
    WriteConfigFile(nullptr);
    ConfigResetForTest();
    capture_stderr([] { ParseConfigFile(nullptr); });
    EXPECT_EQ(g_config.Volume, 65) << read_text("config.ini");
  }
}

TEST_F(ConfigWriteTest, RewriteKeepsUnknownLinesAndAddsMissingSections) {
  std::string out = rewrite("[Graphics]\nFoo = 1\n[Sound]\nVolume = 5 # loud\nVolume = 6\n");
  EXPECT_NE(out.find("[Graphics]\nFoo = 1\n"), std::string::npos);
  // Missing [Graphics] keys are added at the end of that section, before the next header.
  EXPECT_NE(out.find("Renderer = auto\n[Sound]\n"), std::string::npos);
  // The second Volume line, the one the game reads, is rewritten; the first
  // is kept with its comment.
  EXPECT_NE(out.find("Volume = 5 # loud\nVolume = 100\n"), std::string::npos);
  // Sections the file lacks come at the end in table order, without [Rewind] or [KeyMap].
  EXPECT_NE(out.find("\n\n[GamepadMap]\nEnableGamepad1 = true\nEnableGamepad2 = "
                     "true\nGamepadDeadzone = 3277\n"),
            std::string::npos);
  EXPECT_EQ(out.find("[Rewind]"), std::string::npos);
  EXPECT_EQ(out.find("[KeyMap]"), std::string::npos);
  EXPECT_EQ(out.find("EnableGamepad3"), std::string::npos);
}

// Lines the writer does not set come back whole, however long, NUL bytes
// and all: a write-back never cuts a player's line.
TEST_F(ConfigWriteTest, LinesItDoesNotSetComeBackWhole) {
  const std::string notes = "Notes = " + std::string(3000, 'x') + std::string("\0tail", 5);
  std::string out = rewrite("[Launcher]\n" + notes + "\n");
  EXPECT_EQ(out.rfind("[Launcher]\n" + notes + "\n", 0), 0u);
}

// The shader's path is written whole, however long: cut, it would name
// another file at the next start.
TEST_F(ConfigWriteTest, TheShaderPathIsWrittenWhole) {
  for (const size_t length : {599, 600, 3000}) {
    SCOPED_TRACE(length);
    ConfigResetForTest();
    const std::string path = "/shaders/" + std::string(length - 15, 's') + ".glslp";
    ASSERT_EQ(path.size(), length);
    write_text("config.ini", "[Graphics]\nShader = " + path + "\n");
    ParseConfigFile(nullptr);
    ASSERT_STREQ(g_config.Shader, path.c_str());
    WriteConfigFile(nullptr);
    EXPECT_NE(read_text("config.ini").find("\nShader = " + path + "\n"), std::string::npos);
    ConfigResetForTest();
    ParseConfigFile(nullptr);
    EXPECT_STREQ(g_config.Shader, path.c_str());
  }
}

TEST_F(ConfigWriteTest, RewindRowsOnlyWithRewindKeys) {
  ConfigEnableRewindKeys();
  ParseConfigFile(nullptr);
  std::string out = rewrite("[General]\nAutosave = 0\n");
  const std::string tail = "\n[Rewind]\nEnabled = 0\nDepth = 60\nInterval = 6\n";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST_F(ConfigWriteTest, SeatsAboveTheCountStayUntouched) {
  ParseConfigFile(nullptr);
  std::string out = rewrite("[GamepadMap]\nEnableGamepad5 = yes please\n");
  EXPECT_NE(out.find("EnableGamepad5 = yes please\n"), std::string::npos);
  ConfigSetPadSeats(5);
  out = rewrite("[GamepadMap]\nEnableGamepad5 = yes please\n");
  EXPECT_NE(out.find("EnableGamepad5 = false\n"), std::string::npos);
}

TEST_F(ConfigWriteTest, CarriageReturnsAreDropped) {
  ParseConfigFile(nullptr);
  std::string out = rewrite(read_text(fixture("writeback_crlf.ini")));
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_EQ(out.rfind("[General]\nSkipLauncher = 0\n", 0), 0u);
}

TEST_F(ConfigWriteTest, VolumeMigrationRewritesKeyMapOnce) {
  write_text("config.ini", "[KeyMap]\nVolumeUp = Shift+=\nVolumeDown = Shift+-\nPause = p\n");
  ParseConfigFile(nullptr);
  ASSERT_TRUE(ConfigKeyMapMigrated());
  WriteConfigFile(nullptr);
  std::string out = read_text("config.ini");
  EXPECT_EQ(out.rfind("[KeyMap]\nVolumeUp = Keypad +\nVolumeDown = Keypad -\nPause = p\n", 0), 0u);
  // Read back: the migration does not repeat.
  ConfigResetForTest();
  ParseConfigFile(nullptr);
  EXPECT_FALSE(ConfigKeyMapMigrated());
}

TEST_F(ConfigWriteTest, DeadzoneMigrationWritesNewValue) {
  write_text("config.ini", "[GamepadMap]\nGamepadDeadzone = 10000\n");
  ParseConfigFile(nullptr);
  ASSERT_TRUE(ConfigDeadzoneMigrated());
  WriteConfigFile(nullptr);
  EXPECT_NE(read_text("config.ini").find("GamepadDeadzone = 3277\n"), std::string::npos);
}

TEST_F(ConfigWriteTest, NoTemporaryFileIsLeftAndModeIsKept) {
  write_text("config.ini", "[Sound]\nVolume = 1\n");
  chmod("config.ini", 0640);
  ParseConfigFile(nullptr);
  WriteConfigFile(nullptr);
  int files = 0;
  for (auto &e : std::filesystem::directory_iterator(".")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
  struct stat st;
  ASSERT_EQ(stat("config.ini", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ConfigWriteTest, UnreadableConfigIsLeftAlone) {
  // A directory named config.ini opens but cannot be read as a file.
  std::filesystem::create_directory("config.ini");
  std::string err = capture_stderr([] { WriteConfigFile(nullptr); });
  EXPECT_EQ(err, "Warning: unable to write config file config.ini\n");
  EXPECT_TRUE(std::filesystem::is_directory("config.ini"));
}

// A config.ini the reader refused (too large) leaves the record at the
// defaults: writing it back would replace the player's values and drop the
// rest, so the file keeps every byte; the writer says so, and why.
TEST_F(ConfigWriteTest, ARefusedConfigIsNeverWrittenBack) {
  const std::string before = "[Graphics]\nOutputMethod = OpenGL\n[General]\nRunAhead = 3\n" +
                             std::string((1 << 20) + 1, '#') + "\n";
  write_text("config.ini", before);
  std::string err = capture_stderr([] { ParseConfigFile(nullptr); });
  EXPECT_EQ(err, "Warning: Unable to read config file config.ini\n");
  EXPECT_EQ(g_config.OutputMethod, 0);
  std::string why;
  err = capture_stderr([&] { EXPECT_FALSE(WriteConfigFile(nullptr, &why)); });
  EXPECT_EQ(why,
            "it could not be read (1048634 bytes is too large for a settings file), so it "
            "is left unchanged");
  EXPECT_EQ(err, "Warning: unable to write config file config.ini\n");
  EXPECT_TRUE(read_text("config.ini") == before);
}

TEST_F(ConfigWriteTest, MissingFileIsCreatedWithGeneratedSections) {
  ParseConfigFile(nullptr);
  WriteConfigFile("fresh.ini");
  std::string out = read_text("fresh.ini");
  // The default scale 0 is written as the scale it means.
  EXPECT_EQ(out.rfind("\n[Graphics]\nWindowScale = 2\n", 0), 0u);
}

// A config.ini its owner made read-only is not rewritten, not even for a
// migration; a link to a config file keeps pointing at it.
TEST_F(ConfigWriteTest, ReadOnlyConfigIsNotRewrittenAndLinksStay) {
  const std::string before = "[KeyMap]\nVolumeUp = Shift+=\n";
  write_text("config.ini", before);
  chmod("config.ini", 0444);
  capture_stderr([] { ParseConfigFile(nullptr); });
  ASSERT_TRUE(ConfigKeyMapMigrated());
  std::string err = capture_stderr([] { WriteConfigFile(nullptr); });
  EXPECT_EQ(err, "Warning: unable to write config file config.ini\n");
  EXPECT_EQ(read_text("config.ini"), before);

  chmod("config.ini", 0644);
  std::filesystem::create_directory("real");
  std::filesystem::rename("config.ini", "real/config.ini");
  std::filesystem::create_symlink("real/config.ini", "config.ini");
  WriteConfigFile(nullptr);
  EXPECT_TRUE(std::filesystem::is_symlink("config.ini"));
  EXPECT_NE(read_text("real/config.ini").find("VolumeUp = Keypad +"), std::string::npos);
}

}  // namespace
