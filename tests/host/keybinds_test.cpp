#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "host/keybinds.h"
#include "tests/support/capture_output.h"
#include "tests/support/scratch_dir.h"

namespace {

const char kHeader[] =
    "# SNES Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

const char kDefaultSection[] =
    "a       = X\nb       = Z\nx       = S\ny       = A\nl       = C\nr       = V\n"
    "start   = Return\nselect  = Right Shift\nup      = Up\ndown    = Down\nleft    = Left\n"
    "right   = Right\n\n";

// A missing file is written, and only that is said.
TEST(Keybinds, MissingFileIsWrittenWithDefaults) {
  ScratchCwd dir;
  std::string out = capture_stdout([] { keybinds_init("./game"); });
  EXPECT_EQ(out, "[Keybinds] Wrote ./keybinds.ini\n");
  EXPECT_EQ(strlen(kHeader), 497u);
  EXPECT_EQ(read_text("keybinds.ini"), std::string(kHeader) + "[player1]\n" + kDefaultSection +
                                           "[player2]\n" + kDefaultSection);
}

TEST(Keybinds, ReadingNamesSectionsAndValues) {
  ScratchCwd dir;
  write_text("keybinds.ini",
             "[player1]\n"
             "START = Space\n"
             "a = space\n"
             "b =\n"
             "x = None\n"
             "y = NoSuchKey\n"
             "l = rctrl\n"
             "noequals\n"
             "[Player2]\n"
             "a = Q\n"
             "[player5]\n"
             "a = None\n");
  std::string out;
  std::string err = capture_stderr([&] { out = capture_stdout([] { keybinds_init(nullptr); }); });
  EXPECT_EQ(out, "[Keybinds] Loaded keybinds.ini\n");
  // A name that is no key unbinds its button without a word.
  EXPECT_EQ(err, "");
  EXPECT_EQ(keybinds_get_button(1, 6), 44u);  // start
  EXPECT_EQ(keybinds_get_button(1, 0), 44u);  // a
  EXPECT_EQ(keybinds_get_button(1, 1), 0u);
  EXPECT_EQ(keybinds_get_button(1, 2), 0u);
  EXPECT_EQ(keybinds_get_button(1, 3), 0u);
  EXPECT_EQ(keybinds_get_button(1, 4), 228u);
  EXPECT_EQ(keybinds_get_button(2, 0), 27u);  // "Player2" is not a section name
  EXPECT_EQ(keybinds_get_button(1, 12), 0u);
  EXPECT_STREQ(keybinds_button_name(12), "?");
  // A named player 5 with every button unbound is written back; player 6 is not.
  capture_stdout([] { keybinds_save(); });
  std::string text = read_text("keybinds.ini");
  EXPECT_NE(text.find("[player5]\na       = None\n"), std::string::npos);
  EXPECT_EQ(text.find("[player6]"), std::string::npos);
}

// A line is read whole, however far its setting stands from its start.
TEST(Keybinds, ALongLineIsReadWhole) {
  ScratchCwd dir;
  write_text("keybinds.ini", "[player1]\n" + std::string(300, ' ') + "a = Q\n");
  std::string err = capture_stderr([] { capture_stdout([] { keybinds_init(nullptr); }); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(keybinds_get_button(1, 0), 20u);  // Q
}

// The line is trimmed before a header without ']' is named: blanks after the
// name are no part of it.
TEST(Keybinds, AnUnclosedHeaderIsNamedWithoutItsTrailingBlanks) {
  ScratchCwd dir;
  write_text("keybinds.ini", "[player3   \na = K\n[player1 \t\r\nb = L\n");
  capture_stdout([] { keybinds_init(nullptr); });
  EXPECT_EQ(keybinds_get_button(3, 0), 14u);  // K
  EXPECT_EQ(keybinds_get_button(1, 1), 15u);  // L
}

TEST(Keybinds, PathFollowsTheProgramDirectory) {
  ScratchCwd dir;
  std::filesystem::create_directory("bin");
  capture_stdout([] { keybinds_init("bin/game"); });
  EXPECT_STREQ(keybinds_path(), "bin/keybinds.ini");
  EXPECT_TRUE(file_exists("bin/keybinds.ini"));
  std::string deep(498, 'd');
  std::string program = deep + "/game";
  capture_stdout([&] { keybinds_init(program.c_str()); });
  EXPECT_STREQ(keybinds_path(), "keybinds.ini");
}

TEST(Keybinds, KeyboardStateToPadBits) {
  ScratchCwd dir;
  capture_stdout([] { keybinds_init(nullptr); });
  u8 state[512] = {};
  EXPECT_EQ(keybinds_read_player_runner(nullptr, 1), 0u);
  state[29] = 1;  // Z = b
  state[82] = 1;  // Up
  state[81] = 1;  // Down: opposite directions both held
  EXPECT_EQ(keybinds_read_player_runner(state, 1), (1u << 0) | (1u << 4) | (1u << 5));
  EXPECT_EQ(keybinds_read_player_runner(state, 9), keybinds_read_player_runner(state, 1));
  EXPECT_EQ(keybinds_read_player_runner(state, 3), 0u);  // unbound by default
  EXPECT_EQ(keybinds_read_player(state, 2), (1u << 11) | (1u << 7) | (1u << 6));
  keybinds_set_button(3, 0, 100000);  // out of the state array: never read
  EXPECT_EQ(keybinds_read_player_runner(state, 3), 0u);
  keybinds_reset_player(3);
  EXPECT_EQ(keybinds_get_button(3, 0), 0u);
}

// Resetting players 1 and 2 brings back the keys a fresh file names; the
// other seats start unbound.
TEST(Keybinds, ResetBringsBackTheDefaultRow) {
  ScratchCwd dir;
  capture_stdout([] { keybinds_init(nullptr); });
  const u32 kRow[12] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79};  // X Z S A C V ...
  for (int player : {1, 2, 3}) {
    for (int b = 0; b < keybinds_button_count(); b++) keybinds_set_button(player, b, 100 + b);
    keybinds_reset_player(player);
    for (int b = 0; b < keybinds_button_count(); b++)
      EXPECT_EQ(keybinds_get_button(player, b), player < 3 ? kRow[b] : 0u)
          << "player " << player << " " << keybinds_button_name(b);
  }
}

// A keybinds.ini that exists but cannot be read, or that its owner made
// read-only, is never replaced: reading never writes and says nothing, and
// saving refuses silently.
TEST(Keybinds, UnreadableOrReadOnlyFileIsNeverRewritten) {
  ScratchCwd dir;
  std::filesystem::create_directory("keybinds.ini");  // unreadable as a file, even for root
  std::string out, err;
  err = capture_stderr([&] { out = capture_stdout([] { keybinds_init_at("keybinds.ini"); }); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_TRUE(std::filesystem::is_directory("keybinds.ini"));
  EXPECT_EQ(keybinds_get_button(1, 0), 27u);  // the defaults apply
  std::filesystem::remove("keybinds.ini");

  write_text("keybinds.ini", "[player1]\na = K\n");
  std::filesystem::permissions("keybinds.ini", std::filesystem::perms::owner_read);
  capture_stdout([] { keybinds_init_at("keybinds.ini"); });
  EXPECT_EQ(keybinds_get_button(1, 0), 14u);  // K
  keybinds_set_button(1, 0, 4);
  err = capture_stderr([] { capture_stdout([] { keybinds_save(); }); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(read_text("keybinds.ini"), "[player1]\na = K\n");
}

// The desktop names the file by its full path in the configuration folder,
// so it is found however the program was started.
TEST(Keybinds, InitAtAFullPath) {
  ScratchCwd dir;
  std::filesystem::create_directory("cfg");
  const std::string path = dir.file("cfg/keybinds.ini");
  write_text(path, "[player1]\nb = J\n");
  std::string out = capture_stdout([&] { keybinds_init_at(path.c_str()); });
  EXPECT_EQ(out, "[Keybinds] Loaded " + path + "\n");
  EXPECT_EQ(keybinds_get_button(1, 1), 13u);  // J
}

// The path is kept whole or not at all: a configuration folder whose
// keybinds.ini would not fit the 512 bytes the path is kept in gives
// "keybinds.ini" in the working folder, so the game never reads or writes a
// cut name while the launcher uses the whole one.
TEST(Keybinds, APathTooLongToKeepWholeIsTheWorkingFoldersFile) {
  ScratchCwd dir;
  const std::string fits = folder_of_length(dir.path(), 511 - 13);
  EXPECT_EQ(keybinds_path_in(fits.c_str()), fits + "/keybinds.ini");
  std::string out = capture_stdout([&] { keybinds_init_at((fits + "/keybinds.ini").c_str()); });
  EXPECT_EQ(out, "[Keybinds] Wrote " + fits + "/keybinds.ini\n");
  EXPECT_TRUE(std::filesystem::exists(fits + "/keybinds.ini"));
  for (const size_t length : {size_t(512 - 13), size_t(1010 - 13)}) {
    SCOPED_TRACE(length);
    const std::string folder = folder_of_length(dir.path() + "/long", length);
    EXPECT_EQ(keybinds_path_in(folder.c_str()), "keybinds.ini");
    out = capture_stdout([&] { keybinds_init_at((folder + "/keybinds.ini").c_str()); });
    EXPECT_EQ(out, "[Keybinds] Wrote keybinds.ini\n");
    EXPECT_STREQ(keybinds_path(), "keybinds.ini");
    EXPECT_TRUE(std::filesystem::exists("keybinds.ini"));
    std::filesystem::remove("keybinds.ini");
    // Nothing is written anywhere under the long folder.
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir.path() + "/long"))
      EXPECT_TRUE(e.is_directory()) << e.path();
  }
  EXPECT_EQ(keybinds_path_in(nullptr), "keybinds.ini");
}

}  // namespace
