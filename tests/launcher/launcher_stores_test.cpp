// The other consoles' binding stores against golden files written from their
// formats, their readers' healing and fallbacks, and the facade's dispatch.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "base/settings_file.h"
#include "base/text.h"
#include "launcher/console_binds.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_info.h"
#include "launcher/pad_binds.h"
#include "launcher/keybinds.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/permissions_bind.h"
#include "tests/support/refused_settings_files.h"

namespace {

std::string golden(const char *name) {
  return read_text(std::string(TWK_LAUNCHER_GOLDEN) + "/" + name);
}

// Replaces the first `from` at or after `after` with `to`.
void replace_first(std::string *text, const std::string &from, const std::string &to,
                   size_t after = 0) {
  const size_t at = text->find(from, after);
  ASSERT_NE(at, std::string::npos) << from;
  text->replace(at, from.size(), to);
}

class Stores : public ::testing::Test {
 protected:
  void SetUp() override {
    prv_pad_binds_reset_pool_for_test();
    prv_console_binds_reset_for_test();
    settings_file_forget_refusals_for_test();
  }
  void TearDown() override {
    prv_pad_binds_reset_pool_for_test();
    prv_console_binds_reset_for_test();
    settings_file_forget_refusals_for_test();
  }
  ScratchCwd dir_;
};

TEST_F(Stores, FreshPadFilesAreTheGoldenFiles) {
  prv_psx_pad_binds_init("psx.ini");
  prv_snes_pad_binds_init("snes.ini");
  prv_n64_pad_binds_init("n64.ini");
  EXPECT_EQ(read_text("psx.ini"), golden("psx_input.ini"));
  EXPECT_EQ(read_text("snes.ini"), golden("snes_input.ini"));
  EXPECT_EQ(read_text("n64.ini"), golden("n64_input.ini"));
}

TEST_F(Stores, PadStoreReadsHealsAndKeepsOtherSections) {
  const std::string original =
      "[controller]\nenabled = true\n[mapping]\nUP = DPDOWN\nleft = leftx-, dpleft\n"
      "right = Disabled\n[mapping.03ABC]\ndeadzone = 250\nname = Pad One\n"
      "[gamepads]\n03ABC = Renamed\n";
  write_text("in.ini", original);
  prv_snes_pad_binds_init("in.ini");
  char label[32];
  // up held down's default while down kept it: healed back to dpup.
  prv_snes_pad_binds_label("in.ini", "", 0, label, sizeof label);
  EXPECT_STREQ(label, "dpup");
  prv_snes_pad_binds_label("in.ini", "", 2, label, sizeof label);
  EXPECT_STREQ(label, "leftx-");
  prv_snes_pad_binds_label("in.ini", "", 3, label, sizeof label);
  EXPECT_STREQ(label, "dpright");  // unbound globally: the default shows
  EXPECT_EQ(prv_snes_pad_binds_deadzone("in.ini", "03abc"), 100);
  char name[64];
  prv_snes_pad_binds_name("in.ini", "03abc", name, sizeof name);
  EXPECT_STREQ(name, "Renamed");
  // Reading healed the mapping, so the file is rewritten: the other program's
  // section stays first, the store's sections follow.
  const std::string healed = read_text("in.ini");
  EXPECT_EQ(healed.rfind("[controller]\nenabled = true\n[gamepads]\n03abc = Renamed\n\n"
                         "[mapping]\nup          = dpup\ndown        = dpdown\n"
                         "left        = leftx-\nright       = none\n",
                         0),
            0u)
      << healed;
  EXPECT_NE(healed.find("[mapping.03abc]\ndeadzone    = 100\nname_custom = 0\n"), std::string::npos)
      << healed;
  // A name from a device that would start a line is not taken; "Gamepad"
  // never replaces a name.
  prv_snes_pad_binds_remember("in.ini", "0400", "Bad\nName", 30);
  std::string text = read_text("in.ini");
  EXPECT_EQ(text.rfind("[controller]\nenabled = true\n[gamepads]\n03abc = Renamed\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("up          = dpup\n"), std::string::npos) << text;
  EXPECT_NE(text.find("right       = none\n"), std::string::npos) << text;
  prv_snes_pad_binds_remember("in.ini", "0400", "Gamepad", -1);
  prv_snes_pad_binds_name("in.ini", "0400", name, sizeof name);
  EXPECT_STREQ(name, "");
  char guid[40];
  ASSERT_EQ(prv_snes_pad_binds_known_at("in.ini", 1, guid, sizeof guid, name, sizeof name), 1);
  EXPECT_STREQ(guid, "0400");
  prv_snes_pad_binds_save_profile("in.ini", "12345678abcdef", "Gamepad", 0, -1);
  ASSERT_EQ(prv_snes_pad_binds_known_at("in.ini", 2, guid, sizeof guid, name, sizeof name), 1);
  EXPECT_STREQ(name, "Controller \u202678abcdef");
  prv_snes_pad_binds_set("in.ini", "0400", 6, 2, 1, -1);
  prv_snes_pad_binds_label("in.ini", "0400", 6, label, sizeof label);
  EXPECT_STREQ(label, "lefty-");
  prv_snes_pad_binds_delete("in.ini", "0400");
  EXPECT_EQ(prv_snes_pad_binds_known_count("in.ini"), 2);
}

TEST_F(Stores, PadStoreLimits) {
  for (int i = 0; i < 16; i++)
    prv_n64_pad_binds_remember("p.ini", ("guid" + std::to_string(i)).c_str(), "Pad", 10);
  std::string before = read_text("p.ini");
  prv_n64_pad_binds_remember("p.ini", "guid16", "Pad", 10);
  EXPECT_EQ(read_text("p.ini"), before);
  static const PadBindsSpec extra[2] = {kSnesPadSpec, kSnesPadSpec};
  prv_psx_pad_binds_init("a.ini");
  prv_snes_pad_binds_init("b.ini");
  prv_pad_binds_init(&extra[0], "c.ini");
  std::string log = capture_stderr([] { prv_pad_binds_init(&extra[1], "d.ini"); });
  EXPECT_NE(log.find("[pad_binds] no free store for spec"), std::string::npos) << log;
  char label[32];
  prv_pad_binds_label(&extra[1], "d.ini", nullptr, 0, label, sizeof label);
  EXPECT_STREQ(label, "(unbound)");
  EXPECT_STREQ(prv_snes_pad_binds_legacy_token("DpadUp"), "dpup");
  EXPECT_STREQ(prv_snes_pad_binds_legacy_token("LB"), "leftshoulder");
  EXPECT_STREQ(prv_snes_pad_binds_legacy_token("L2"), "lefttrigger");
  EXPECT_EQ(prv_snes_pad_binds_legacy_token("Lt"), nullptr);
  EXPECT_EQ(prv_snes_pad_binds_index_from_ui(10), 5);
  EXPECT_EQ(prv_snes_pad_binds_index_from_ui(11), 4);
  EXPECT_EQ(prv_snes_pad_binds_index_from_ui(-1), -1);
}

// A PSX file from before the stick inputs (no line begins "ls_" or "rs_")
// is rewritten on load with them; one in the current layout, or one healed
// of nothing, is left as it is (one that cannot be read is never written:
// RefusedFilesAreNeverWritten).
TEST_F(Stores, PsxLegacyFileGainsTheStickInputsOnLoad) {
  write_text("old.ini", "# mine\n[mapping]\nup = dpup\ncross = a\n");
  prv_psx_pad_binds_init("old.ini");
  const std::string text = read_text("old.ini");
  EXPECT_EQ(text.rfind("# mine\n[mapping]\nup        = dpup\n", 0), 0u) << text;
  EXPECT_NE(text.find("ls_up     = lefty-\n"), std::string::npos) << text;
  char label[32];
  prv_psx_pad_binds_label("old.ini", "", 16, label, sizeof label);
  EXPECT_STREQ(label, "lefty-");

  const std::string current = "[mapping]\nup = dpup\n  rs_up = righty-\n";
  write_text("current.ini", current);
  prv_psx_pad_binds_init("current.ini");
  EXPECT_EQ(read_text("current.ini"), current);
  // The N64 store has no probe: a file it reads whole stays.
  write_text("n64.ini", "[mapping]\na = b\n");
  prv_n64_pad_binds_init("n64.ini");
  EXPECT_EQ(read_text("n64.ini"), "[mapping]\na = b\n");
}

TEST_F(Stores, PsxKeyboardBinds) {
  prv_psx_binds_init("kb.ini");
  EXPECT_EQ(read_text("kb.ini"), golden("psx_keybinds.ini"));
  write_text("kb.ini",
             "[player1]\ncross = X, Mouse2\n[player2]\nup = None\ndown = None\n[player6]\n"
             "cross = Q\n");
  prv_psx_binds_init("kb.ini");
  EXPECT_EQ(prv_psx_binds_get_slot("kb.ini", 0, 6, 0), 27);
  EXPECT_EQ(prv_psx_binds_get_slot("kb.ini", 0, 6, 1), 514);
  EXPECT_EQ(prv_psx_binds_get("kb.ini", 1, 0), 0);  // player 2 keeps its unbound up
  prv_psx_binds_set_slot("kb.ini", 0, 6, 1, 27);    // the first key moves to the second slot
  EXPECT_EQ(prv_psx_binds_get_slot("kb.ini", 0, 6, 0), 0);
  // The file is written whole from the tables: every player, every input.
  std::string want = golden("psx_keybinds.ini");
  replace_first(&want, "cross     = X\n", "cross     = None, X\n");
  const size_t p2 = want.find("[player2]\n");
  replace_first(&want, "up        = Up\n", "up        = None\n", p2);
  replace_first(&want, "down      = Down\n", "down      = None\n", p2);
  EXPECT_EQ(read_text("kb.ini"), want);
}

// A keybinds.ini written by hand: read as it stands when a line names a
// face button, l1, r1 or a stick input, then written whole from the tables
// on a change (its comment and other sections go). One that names none of
// those (an older layout of directions and shoulders only) is replaced by
// the defaults at once, without a word; a player whose every key is None
// gets the defaults back.
TEST_F(Stores, PsxKeyboardFileIsWrittenWhole) {
  const std::string mine =
      "# my keys\n[player1]\nup = W\ncross = K\n\n[player2]\nup = None\ndown = None\n"
      "left = None\nright = None\n[mine]\nvolume = 3\n";
  write_text("keybinds.ini", mine);
  VezodoLauncherCDescriptor d = {};
  d.platform_name = "PLAYSTATION";
  ModelBox m;
  launcher_model_init(m, nullptr, &d, nullptr);
  launcher_binds_load(m, nullptr, nullptr);
  EXPECT_EQ(read_text("keybinds.ini"), mine);
  EXPECT_STREQ(m->key_labels[0][0], "W");
  EXPECT_STREQ(m->key_labels[0][6], "K");
  EXPECT_STREQ(m->key_labels[0][7], "Z");  // not in the file: the default
  launcher_binds_set_button(m, 1, 6, 13);  // cross on J
  std::string want = golden("psx_keybinds.ini");
  replace_first(&want, "up        = Up\n", "up        = W\n");
  replace_first(&want, "cross     = X\n", "cross     = J\n");
  const size_t p2 = want.find("[player2]\n");
  for (const char *line :
       {"up        = Up\n", "down      = Down\n", "left      = Left\n", "right     = Right\n"}) {
    const std::string input = std::string(line).substr(0, 10);
    replace_first(&want, line, input + "= None\n", p2);
  }
  EXPECT_EQ(read_text("keybinds.ini"), want);

  struct Case {
    const char *name, *text;
  } const replaced[] = {
      {"Directions and shoulders only",
       "[player1]\nup = W\ndown = S\nl2 = Q\nr2 = E\nl3 = T\nr3 = Y\nstart = P\nselect = O\n"},
      {"Empty", ""},
      {"Another program's keys", "# another program's keys\n[keys]\njump = Space\n"},
  };
  for (const Case &c : replaced) {
    SCOPED_TRACE(c.name);
    prv_console_binds_reset_for_test();
    write_text("keybinds.ini", c.text);
    const std::string log = capture_stderr([&] { launcher_binds_load(m, nullptr, nullptr); });
    EXPECT_EQ(log, "");
    EXPECT_EQ(read_text("keybinds.ini"), golden("psx_keybinds.ini"));
    EXPECT_STREQ(m->key_labels[0][0], "Up");
  }

  // Every key of player 1 None, a counted line for player 2: player 1 reads
  // the defaults again.
  prv_console_binds_reset_for_test();
  std::string none = "[player1]\n";
  for (const char *input :
       {"up",    "down",    "left",    "right",    "triangle", "circle",  "cross",   "square",
        "l1",    "l2",      "r1",      "r2",       "l3",       "r3",      "start",   "select",
        "ls_up", "ls_down", "ls_left", "ls_right", "rs_up",    "rs_down", "rs_left", "rs_right"})
    none += std::string(input) + " = None\n";
  write_text("keybinds.ini", none + "[player2]\ncross = K\n");
  prv_psx_binds_init("keybinds.ini");
  EXPECT_EQ(prv_psx_binds_get("keybinds.ini", 0, 6), 27);
  EXPECT_EQ(prv_psx_binds_get("keybinds.ini", 1, 6), 14);

  // One that cannot be read at all (a folder here) is left alone, even by a change.
  prv_console_binds_reset_for_test();
  std::filesystem::remove("keybinds.ini");
  std::filesystem::create_directory("keybinds.ini");
  launcher_binds_load(m, nullptr, nullptr);
  launcher_binds_set_button(m, 1, 6, 13);
  EXPECT_TRUE(std::filesystem::is_directory("keybinds.ini"));
}

TEST_F(Stores, N64InputConfiguration) {
  prv_n64_binds_init("input.cfg");
  EXPECT_FALSE(file_exists("input.cfg"));  // not created until a change
  prv_n64_binds_set("input.cfg", 0, 0, 0, 1, 20);
  EXPECT_EQ(read_text("input.cfg"), golden("n64_input.cfg"));
  write_text(
      "input.cfg",
      "kb.A.1=key:5\nkb.A.0=key:6\nKB.B.0=key:7\nkb.b.0=key:7\nkb.Z.0 = key:7\nkb.Z.2=key:7\n"
      "pad.C_UP.0=joyaxis-:7\n");
  prv_n64_binds_init("input.cfg");
  int kind = 0, code = 0;
  prv_n64_binds_get("input.cfg", 0, 0, 1, &kind, &code);
  EXPECT_EQ(kind, 0);  // undone by the slot-0 line after it
  prv_n64_binds_get("input.cfg", 0, 1, 0, &kind, &code);
  EXPECT_EQ(code, 29);  // malformed lines skipped: default
  prv_n64_binds_get("input.cfg", 1, 10, 0, &kind, &code);
  char label[32];
  prv_n64_binds_label(kind, code, label, sizeof label);
  EXPECT_STREQ(label, "Axis 7-");
  prv_n64_binds_label(3, 3, label, sizeof label);
  EXPECT_STREQ(label, "R-Stick Down");
}

// Every change writes the whole file from the table: the comment lines, then
// each bound slot in device, input and slot order. Lines of the old file go,
// a slot of kind 0 among them, which reads as its default again.
TEST_F(Stores, N64FileIsWrittenWhole) {
  write_text("input.cfg",
             "# mine\nkb.B.1=key:9\nkb.B.0=key:7\nkb.Z.0=none\nkb.Z.0=key:30\nother=1\n"
             "pad.A.0=button:3\n");
  prv_n64_binds_init("input.cfg");
  prv_n64_binds_set("input.cfg", 0, 0, 0, 1, 20);
  prv_n64_binds_set("input.cfg", 1, 1, 0, 0, -1);
  std::string want = golden("n64_input.cfg");
  replace_first(&want, "kb.B.0=key:29\n", "kb.B.0=key:7\n");
  replace_first(&want, "kb.Z.0=key:225\nkb.Z.1=key:44\n", "kb.Z.0=key:30\n");
  replace_first(&want, "pad.A.0=button:0\n", "pad.A.0=button:3\n");
  replace_first(&want, "pad.B.0=button:1\n", "");
  EXPECT_EQ(read_text("input.cfg"), want);
  prv_n64_binds_init("input.cfg");
  int kind = 0, code = 0;
  prv_n64_binds_get("input.cfg", 1, 1, 0, &kind, &code);
  EXPECT_EQ(kind, 2);  // unbound slot 0 has no line: its default again
  EXPECT_EQ(code, 1);
}

// A negative binding kind names no binding: it is refused, and neither the
// table nor the file changes.
TEST_F(Stores, N64NegativeKindsAreRefused) {
  prv_n64_binds_init("input.cfg");
  prv_n64_binds_set("input.cfg", 0, 0, 0, 1, 20);
  const std::string written = read_text("input.cfg");
  for (int kind : {-1, -5, INT_MIN}) {
    prv_n64_binds_set("input.cfg", 0, 1, 0, kind, 9);
    int got = 0, code = 0;
    prv_n64_binds_get("input.cfg", 0, 1, 0, &got, &code);
    EXPECT_EQ(got, 1) << kind;  // B keeps its default key
    EXPECT_EQ(code, 29) << kind;
    EXPECT_EQ(read_text("input.cfg"), written) << kind;
  }
}

TEST_F(Stores, NesBinds) {
  prv_nes_binds_init("nes.ini");
  EXPECT_EQ(read_text("nes.ini"), golden("nes_keybinds.ini"));
  write_text("nes.ini",
             "[player1]\na = K\n[Player2]\na = Q\n[zapper]\nmouse = Yes\ncrosshair = on\n"
             "[camera]\nlook_up = Up\n");
  prv_nes_binds_init("nes.ini");
  EXPECT_EQ(prv_nes_binds_get("nes.ini", 0, 4), 14);
  EXPECT_EQ(prv_nes_binds_get("nes.ini", 1, 4), 14);  // [Player2] selects nothing
  int mouse = 0, crosshair = 1;
  prv_nes_zapper_get("nes.ini", &mouse, &crosshair);
  EXPECT_EQ(mouse, 1);
  EXPECT_EQ(crosshair, 0);
  // Reading wrote the camera keys the file lacks, after the one it names.
  EXPECT_EQ(read_text("nes.ini"),
            "[player1]\na = K\n[Player2]\na = Q\n[zapper]\nmouse = Yes\ncrosshair = on\n"
            "[camera]\nlook_up = Up\nlook_down = Keypad 2\nlook_left = Keypad 4\n"
            "look_right = Keypad 6\nroll_left = Keypad 7\nroll_right = Keypad 9\n"
            "zoom_in = Keypad +\nzoom_out = Keypad -\nsprite_smaller = Keypad 1\n"
            "sprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n");
  EXPECT_EQ(prv_nes_camera_bind_get("nes.ini", 0), 82);  // Up
  EXPECT_EQ(prv_nes_camera_bind_get("nes.ini", 1), 90);  // Keypad 2
  // A file without [camera] gains the section with all twelve; one that
  // names them all is not written (nor one that cannot be read:
  // RefusedFilesAreNeverWritten).
  write_text("nes.ini", "# mine\n[player1]\na = K\n");
  prv_nes_binds_init("nes.ini");
  EXPECT_EQ(read_text("nes.ini").rfind("# mine\n[player1]\na = K\n\n[camera]\nlook_up = Keypad 8\n"
                                       "look_down = Keypad 2\n",
                                       0),
            0u)
      << read_text("nes.ini");
  const std::string whole = read_text("nes.ini");
  prv_nes_binds_init("nes.ini");
  EXPECT_EQ(read_text("nes.ini"), whole);
  prv_nes_binds_init("nes.ini");
  prv_nes_binds_reset("nes.ini", 2);
  EXPECT_NE(read_text("nes.ini").find("[player3]\nup = None\ndown = None\n"), std::string::npos);
}

TEST_F(Stores, GenesisSectionsKeepTheRuntimesLines) {
  write_text("settings.ini", "[video]\r\nscale = 3\n");
  prv_genesis_binds_set_key("settings.ini", 1, 4, 20);
  EXPECT_EQ(read_text("settings.ini"), golden("genesis_settings.ini"));
  write_text("settings.ini",
             "[input.p1]\npad.Up = axis:1:-\npad.Down = axis:1\npad.Left = none\nkey.X = nope\n");
  prv_genesis_binds_init("settings.ini");
  int kind, code, sign;
  prv_genesis_binds_get_pad("settings.ini", 0, 0, &kind, &code, &sign);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(sign, -1);
  prv_genesis_binds_get_pad("settings.ini", 0, 1, &kind, &code, &sign);
  EXPECT_EQ(sign, 1);
  prv_genesis_binds_get_pad("settings.ini", 0, 2, &kind, &code, &sign);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(prv_genesis_binds_get_key("settings.ini", 0, 8), 0);
  char label[32];
  genesis_pad_label(2, 0, -1, label);
  EXPECT_STREQ(label, "leftx-");
}

// A '[' line without ']' changes no section: the lines below it stay in the
// section above, and a write of the player it seems to name adds the whole
// header.
TEST_F(Stores, GenesisUnclosedHeaderChangesNothing) {
  write_text("settings.ini", "[input.p2]\nkey.A = 5\n[input.p1\nkey.B = 7\n");
  prv_genesis_binds_init("settings.ini");
  EXPECT_EQ(prv_genesis_binds_get_key("settings.ini", 1, 4), 5);
  EXPECT_EQ(prv_genesis_binds_get_key("settings.ini", 1, 5), 7);
  EXPECT_EQ(prv_genesis_binds_get_key("settings.ini", 0, 5), 27);  // player 1's default
  prv_genesis_binds_set_key("settings.ini", 0, 4, 20);
  const std::string text = read_text("settings.ini");
  EXPECT_EQ(text.find("[input.p2]\nkey.A = 5\n[input.p1\nkey.B = 7\n\n[input.p1]\nkey.Up = 82\n"),
            0u)
      << text;
  EXPECT_NE(text.find("\nkey.A = 20\n"), std::string::npos) << text;
}

// A '[' line without ']' ends no section for the writer either: a key set
// below it in the section above is replaced where it stands, so the next
// load reads the change.
TEST_F(Stores, GenesisWriterAndReaderAgreeOnAnUnclosedHeader) {
  write_text("settings.ini", "[input.p1]\nkey.A = 5\n[notes\nkey.B = 7\n\n[video]\nscale = 2\n");
  prv_genesis_binds_init("settings.ini");
  EXPECT_EQ(prv_genesis_binds_get_key("settings.ini", 0, 5), 7);
  prv_genesis_binds_set_key("settings.ini", 0, 5, 20);
  prv_console_binds_reset_for_test();
  EXPECT_EQ(prv_genesis_binds_get_key("settings.ini", 0, 5), 20);
  const std::string text = read_text("settings.ini");
  EXPECT_EQ(text.rfind("[input.p1]\nkey.A = 5\n[notes\nkey.B = 20\nkey.Up = 82\n", 0), 0u) << text;
  EXPECT_NE(text.find("pad.Mode = button:4\n\n[video]\nscale = 2\n"), std::string::npos) << text;
}

// A long comment line is one comment, however long: its tail never reads as
// a setting of its own, whatever buffer a store once read lines through.
TEST_F(Stores, LongCommentLinesStayComments) {
  struct Case {
    const char *name, *file, *head;
    size_t comment;  // characters of the comment line before the tail
    const char *tail;
    std::function<int()> get;
    int tail_value;  // what the tail would set
  };
  const Case cases[] = {
      {"Genesis", "settings.ini", "[input.p1]\n", 511, "key.Up = 9",
       [] { return prv_genesis_binds_get_key("settings.ini", 0, 0); }, 9},
      {"Nes", "nes.ini", "[player1]\n", 255, "a = K",
       [] { return prv_nes_binds_get("nes.ini", 0, 4); }, 14},
      {"Gb", "prefs.ini", "", 255, "keyboard.select.0=key:100",
       [] { return prv_gb_binds_get_slot("prefs.ini", 7, 0); }, 100},
      {"N64", "input.cfg", "", 255, "kb.A.0=key:5",
       [] {
         int kind = 0, code = 0;
         prv_n64_binds_get("input.cfg", 0, 0, 0, &kind, &code);
         return code;
       },
       5},
  };
  for (const Case &c : cases) {
    prv_console_binds_reset_for_test();
    write_text(c.file, std::string(c.head) + "#" + std::string(c.comment - 1, 'x') + c.tail + "\n");
    EXPECT_NE(c.get(), c.tail_value) << c.name;
  }
}

// A store's file that cannot be read (a folder) or is over 1 MiB leaves the
// store's bindings at the defaults without a word, and a change the player
// makes later leaves it as it was.
TEST_F(Stores, RefusedFilesAreNeverWritten) {
  struct Store {
    const char *file;
    std::function<void()> load, change;
  };
  const Store stores[] = {
      {"prefs.ini", [] { prv_gb_binds_init("prefs.ini"); },
       [] { prv_gb_binds_set("prefs.ini", 4, 82); }},
      {"settings.ini", [] { prv_genesis_binds_init("settings.ini"); },
       [] { prv_genesis_binds_set_key("settings.ini", 0, 4, 20); }},
      {"input.cfg", [] { prv_n64_binds_init("input.cfg"); },
       [] { prv_n64_binds_set("input.cfg", 0, 0, 0, 1, 20); }},
      {"input.ini", [] { prv_snes_pad_binds_init("input.ini"); },
       [] { prv_snes_pad_binds_set("input.ini", "03abc", 0, 1, 5, 0); }},
      // Loading may rewrite a file of the older layout, never one unread.
      {"psx_input.ini", [] { prv_psx_pad_binds_init("psx_input.ini"); },
       [] { prv_psx_pad_binds_set("psx_input.ini", "03abc", 0, 1, 5, 0); }},
      {"keybinds.ini", [] { prv_psx_binds_init("keybinds.ini"); },
       [] { prv_psx_binds_set_slot("keybinds.ini", 0, 6, 0, 13); }},
      {"nes.ini", [] { prv_nes_binds_init("nes.ini"); },
       [] { prv_nes_binds_set("nes.ini", 0, 4, 14); }},
  };
  for (const Store &store : stores)
    for (const RefusedSettingsFile &f :
         refused_settings_files("[player1]\nup = W\n[mapping]\nup = dpdown\nkb.A.0=key:6\n")) {
      SCOPED_TRACE(std::string(store.file) + ", " + f.kind);
      prv_pad_binds_reset_pool_for_test();
      prv_console_binds_reset_for_test();
      f.place(store.file);
      std::string out;
      const std::string err = capture_stderr([&] {
        out = capture_stdout([&] {
          store.load();
          store.change();
        });
      });
      EXPECT_EQ(err, "");
      EXPECT_EQ(out, "");
      EXPECT_TRUE(f.intact(store.file));
    }
}

// A store reads its file whatever bytes it holds: a comment in another
// encoding (Latin-1 here) hides no binding, and a change is saved.
TEST_F(Stores, FilesOfAnyBytesAreRead) {
  struct Store {
    const char *file, *text;
    std::function<int()> get;
    int want;
    std::function<void()> change;
    const char *written;
  };
  const Store stores[] = {
      {"prefs.ini", "# caf\xE9\nkeyboard.a.0=key:20\n",
       [] { return prv_gb_binds_get_slot("prefs.ini", 4, 0); }, 20,
       [] { prv_gb_binds_set("prefs.ini", 5, 21); }, "keyboard.b.0=key:21\n"},
      {"settings.ini", "# caf\xE9\n[input.p1]\nkey.A = 20\n",
       [] { return prv_genesis_binds_get_key("settings.ini", 0, 4); }, 20,
       [] { prv_genesis_binds_set_key("settings.ini", 0, 5, 21); }, "key.B = 21\n"},
      {"input.cfg", "# caf\xE9\nkb.A.0=key:20\n",
       [] {
         int kind = 0, code = 0;
         prv_n64_binds_get("input.cfg", 0, 0, 0, &kind, &code);
         return code;
       },
       20, [] { prv_n64_binds_set("input.cfg", 0, 1, 0, 1, 21); }, "kb.B.0=key:21\n"},
      {"keybinds.ini", "# caf\xE9\n[player1]\ncross = Q\n",
       [] { return prv_psx_binds_get("keybinds.ini", 0, 6); }, 20,
       [] { prv_psx_binds_set("keybinds.ini", 0, 7, 26); }, "square    = W\n"},
      {"nes.ini", "# caf\xE9\n[player1]\na = Q\n",
       [] { return prv_nes_binds_get("nes.ini", 0, 4); }, 20,
       [] { prv_nes_binds_set("nes.ini", 0, 5, 26); }, "b = W\n"},
      {"input.ini", "# caf\xE9\n[mapping]\nup = leftx-\n",
       [] {
         char label[32];
         prv_snes_pad_binds_label("input.ini", "", 0, label, sizeof label);
         return std::string(label) == "leftx-" ? 1 : 0;
       },
       1, [] { prv_snes_pad_binds_set("input.ini", "03abc", 0, 1, 5, 0); }, "[mapping.03abc]\n"},
  };
  for (const Store &store : stores) {
    SCOPED_TRACE(store.file);
    prv_pad_binds_reset_pool_for_test();
    prv_console_binds_reset_for_test();
    write_text(store.file, store.text);
    const std::string log = capture_stderr([&] {
      EXPECT_EQ(store.get(), store.want);
      store.change();
    });
    EXPECT_EQ(log, "");
    EXPECT_NE(read_text(store.file).find(store.written), std::string::npos)
        << read_text(store.file);
  }
}

TEST_F(Stores, GbBindsResolveDuplicates) {
  write_text("prefs.ini", "volume=80\n");
  prv_gb_binds_set("prefs.ini", 4, 82);
  EXPECT_EQ(read_text("prefs.ini"), golden("gb_runtime_prefs.ini"));
  prv_console_binds_reset_for_test();
  write_text("prefs.ini",
             "keyboard.down.1=key:100\nkeyboard.select.0=key:100\n"
             "keyboard.start.1=key:40\n");
  prv_gb_binds_init("prefs.ini");
  EXPECT_EQ(prv_gb_binds_get_slot("prefs.ini", 7, 0), 100);
  EXPECT_EQ(prv_gb_binds_get_slot("prefs.ini", 1, 1), 0);
  EXPECT_EQ(prv_gb_binds_get_slot("prefs.ini", 6, 0), 0);
  EXPECT_EQ(prv_gb_binds_get_slot("prefs.ini", 6, 1), 40);
  // Every non-zero code is resolved, also one no key has.
  prv_console_binds_reset_for_test();
  write_text("prefs.ini", "keyboard.up.1=key:600\nkeyboard.b.0=key:600\n");
  prv_gb_binds_init("prefs.ini");
  EXPECT_EQ(prv_gb_binds_get_slot("prefs.ini", 5, 0), 600);
  EXPECT_EQ(prv_gb_binds_get_slot("prefs.ini", 0, 1), 0);
}

// The preferences file is one flat list: an entry is found on whichever line
// sets it, a '[' line above it included, and one the file lacks goes at its
// very end.
TEST_F(Stores, GbPrefsAreOneFlatList) {
  write_text("prefs.ini", "volume=80\n[audio]\n  keyboard.a.0 =key:5\nrate=48000\r\n");
  prv_gb_binds_init("prefs.ini");
  EXPECT_EQ(prv_gb_binds_get_slot("prefs.ini", 4, 0), 5);
  prv_gb_binds_set("prefs.ini", 4, 20);
  prv_console_binds_reset_for_test();
  EXPECT_EQ(prv_gb_binds_get_slot("prefs.ini", 4, 0), 20);
  const std::string text = read_text("prefs.ini");
  EXPECT_EQ(text.rfind("volume=80\n[audio]\nkeyboard.a.0=key:20\nrate=48000\n"
                       "keyboard.up.0=key:82\n",
                       0),
            0u)
      << text;
  EXPECT_EQ(text.substr(text.size() - 26), "keyboard.select.1=key:229\n");
}

TEST_F(Stores, FacadeDispatchForOtherConsoles) {
  struct Case {
    const char *platform;
    int button;
    const char *file;
    const char *expect;
  } cases[] = {
      {"NINTENDO ENTERTAINMENT SYSTEM", 4, "keybinds.ini", "a = Q"},
      {"SEGA GENESIS", 4, "settings.ini", "key.A = 20"},
      {"GAME BOY", 4, "runtime_prefs.ini", "keyboard.a.0=key:20"},
      {"PLAYSTATION", 6, "keybinds.ini", "cross     = Q"},
      {"NINTENDO 64", 0, "input.cfg", "kb.A.0=key:20"},
  };
  for (const Case &c : cases) {
    prv_console_binds_reset_for_test();
    std::filesystem::remove(c.file);
    VezodoLauncherCDescriptor d = {};
    d.platform_name = c.platform;
    ModelBox m;
    launcher_model_init(m, nullptr, &d, nullptr);
    launcher_binds_load(m, nullptr, nullptr);
    launcher_binds_set_button(m, 1, c.button, 20);
    EXPECT_NE(read_text(c.file).find(c.expect), std::string::npos) << c.platform;
    EXPECT_STREQ(m->key_labels[0][c.button], "Q") << c.platform;
    // A mouse button where the file keeps key names: refused; the GB store
    // refuses it itself, without a word on the status line.
    if (!strcmp(c.file, "runtime_prefs.ini") || !strncmp(c.platform, "NINTENDO E", 10)) {
      launcher_binds_set_button(m, 1, c.button, 514);
      EXPECT_STREQ(m->key_labels[0][c.button], "Q") << c.platform;
      EXPECT_EQ(std::string(m->status_text).find("Mouse") != std::string::npos,
                strcmp(c.file, "runtime_prefs.ini") != 0)
          << c.platform << ": " << m->status_text;
    }
  }
}

// Every store saves a change where the file cannot be replaced by rename,
// as its own truncating write would: in a folder that takes no new file, the
// file is written in place; at a link to a missing file, the file is made
// where the link points.
TEST_F(Stores, ChangesAreSavedWhereTheFileCannotBeReplaced) {
  struct Store {
    const char *file, *text;
    std::function<void(const char *)> change;
    const char *written;
  };
  const Store stores[] = {
      {"prefs.ini", "volume=80\n", [](const char *f) { prv_gb_binds_set(f, 5, 21); },
       "keyboard.b.0=key:21\n"},
      {"settings.ini", "[input.p1]\nkey.A = 20\n",
       [](const char *f) { prv_genesis_binds_set_key(f, 0, 5, 21); }, "key.B = 21\n"},
      {"input.cfg", "kb.A.0=key:20\n", [](const char *f) { prv_n64_binds_set(f, 0, 1, 0, 1, 21); },
       "kb.B.0=key:21\n"},
      {"psx.ini", "[player1]\ncross = Q\n", [](const char *f) { prv_psx_binds_set(f, 0, 7, 26); },
       "square    = W\n"},
      {"nes.ini", "[player1]\na = Q\n", [](const char *f) { prv_nes_binds_set(f, 0, 5, 26); },
       "b = W\n"},
      {"input.ini", "[mapping]\nup = leftx-\n",
       [](const char *f) { prv_snes_pad_binds_set(f, "03abc", 0, 1, 5, 0); }, "[mapping.03abc]\n"},
      {"config.ini", "[Sound]\nVolume = 60\n",
       [](const char *f) { launcher_ini_kv_write(f, "Sound", "Volume", "65"); }, "Volume = 65\n"},
      {"keybinds.ini", "[player1]\na = Q\n",
       [](const char *) {
         pravik_keybinds_init(nullptr);
         pravik_keybinds_set_button(1, 0, 26);
         pravik_keybinds_save();
       },
       "a       = W\n"},
  };
  const auto reset = [] {
    prv_pad_binds_reset_pool_for_test();
    prv_console_binds_reset_for_test();
    pravik_keybinds_reset_for_test();
  };
  std::filesystem::create_directory("elsewhere");
  for (const Store &store : stores) {
    SCOPED_TRACE(store.file);
    reset();
    std::filesystem::create_symlink(std::string("elsewhere/") + store.file, store.file);
    capture_stdout([&] { store.change(store.file); });
    EXPECT_TRUE(std::filesystem::is_symlink(store.file));
    const std::string linked = read_text(std::string("elsewhere/") + store.file);
    EXPECT_NE(linked.find(store.written), std::string::npos) << linked;
  }
  std::filesystem::create_directory("locked");
  std::vector<unsigned long long> inodes;
  for (const Store &store : stores) {
    write_text(std::string("locked/") + store.file, store.text);
    inodes.push_back(file_inode(std::string("locked/") + store.file));
  }
  std::filesystem::permissions("locked", std::filesystem::perms(0555));
  {
    const PermissionsBind bind;  // root too
    // The keyboard binds file is the working folder's.
    std::filesystem::current_path("locked");
    for (const Store &store : stores) {
      reset();
      store.change(store.file);
    }
    std::filesystem::current_path(dir_.path());
  }
  std::filesystem::permissions("locked", std::filesystem::perms::owner_all);
  EXPECT_EQ(files_in("locked"), std::size(stores));  // no other file was made
  for (size_t i = 0; i < std::size(stores); i++) {
    SCOPED_TRACE(stores[i].file);
    const std::string text = read_text(std::string("locked/") + stores[i].file);
    EXPECT_NE(text.find(stores[i].written), std::string::npos) << text;
    // The same file, written where it stands.
    EXPECT_EQ(file_inode(std::string("locked/") + stores[i].file), inodes[i]);
  }
  reset();
}

// Where a file sets one entry twice, a change goes to the line the store's
// reader takes (the last, in any section it reads), so the next load shows
// it; a section the reader does not take ([Player1] for the NES store) is
// never written.
TEST_F(Stores, AChangeGoesToTheLineTheReaderTakes) {
  struct Case {
    const char *what, *file, *text;
    std::function<int()> get;
    std::function<void()> change;
    int before, after;
    const char *kept;  // a line that stays
  };
  const auto gb = [] { return prv_gb_binds_get_slot("prefs.ini", 4, 0); };
  const auto genesis = [] { return prv_genesis_binds_get_key("settings.ini", 0, 4); };
  const auto nes = [] { return prv_nes_binds_get("nes.ini", 0, 4); };
  const Case cases[] = {
      {"GB", "prefs.ini", "keyboard.a.0=key:6\nvolume=1\nkeyboard.a.0=key:8\n", gb,
       [] { prv_gb_binds_set("prefs.ini", 4, 10); }, 8, 10, "keyboard.a.0=key:6\n"},
      {"Genesis, one section", "settings.ini", "[input.p1]\nkey.A = 5\nkey.A = 6\n", genesis,
       [] { prv_genesis_binds_set_key("settings.ini", 0, 4, 20); }, 6, 20, "key.A = 5\n"},
      {"Genesis, two sections", "settings.ini",
       "[input.p1]\nkey.A = 5\n[video]\nscale = 2\n[input.p1]\nkey.A = 6\n", genesis,
       [] { prv_genesis_binds_set_key("settings.ini", 0, 4, 20); }, 6, 20, "[video]\nscale = 2\n"},
      {"NES, two sections", "nes.ini", "[player1]\na = K\n[player1]\na = L\n", nes,
       [] { prv_nes_binds_set("nes.ini", 0, 4, 13); }, 15, 13, "[player1]\na = K\n"},
      {"NES, a section named in capitals", "nes.ini", "[Player1]\na = L\n[player1]\na = K\n", nes,
       [] { prv_nes_binds_set("nes.ini", 0, 4, 13); }, 14, 13, "[Player1]\na = L\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    prv_console_binds_reset_for_test();
    write_text(c.file, c.text);
    EXPECT_EQ(c.get(), c.before);
    c.change();
    prv_console_binds_reset_for_test();
    EXPECT_EQ(c.get(), c.after) << read_text(c.file);
    EXPECT_NE(read_text(c.file).find(c.kept), std::string::npos) << read_text(c.file);
  }
}

// Each reader's own rules for its lines: the PSX first key's name as it
// stands before the comma, and a player number by its value; the N64 slot
// and code as the number that starts their text, none past the int range;
// the Genesis lines trimmed of spaces and tabs only; a pad header without
// ']' named without its trailing blanks, and a pad name from the file kept
// byte for byte.
TEST_F(Stores, ReadersTakeTheirLinesAsTheirRulesSay) {
  write_text("kb.ini",
             "[player1]\ncross = X , Mouse2\nsquare = Z,Mouse1\n[player4294967297]\nup = K\n"
             "[player2 extra]\nup = W\n[player05]\nup = E\n");
  prv_psx_binds_init("kb.ini");
  EXPECT_EQ(prv_psx_binds_get_slot("kb.ini", 0, 6, 0), 0);  // "X " names no key
  EXPECT_EQ(prv_psx_binds_get_slot("kb.ini", 0, 6, 1), 514);
  EXPECT_EQ(prv_psx_binds_get_slot("kb.ini", 0, 7, 0), 29);
  EXPECT_EQ(prv_psx_binds_get("kb.ini", 0, 0), 82);  // no player for 4294967297
  EXPECT_EQ(prv_psx_binds_get("kb.ini", 1, 0), 26);
  EXPECT_EQ(prv_psx_binds_get("kb.ini", 4, 0), 8);

  write_text("input.cfg",
             "kb.A.0 =key:9\nkb.B.0=key:5\nkb.B.1 spare=key:8\nkb.Z.4294967296=key:7\n"
             "kb.L.0=key:4294967297\nkb.R.0=key:-4294967295\npad.A.0=button:3 spare\n");
  prv_n64_binds_init("input.cfg");
  int kind = 0, code = 0;
  prv_n64_binds_get("input.cfg", 0, 0, 0, &kind, &code);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(code, 9);
  prv_n64_binds_get("input.cfg", 0, 1, 1, &kind, &code);
  EXPECT_EQ(code, 8);
  prv_n64_binds_get("input.cfg", 0, 2, 0, &kind, &code);
  EXPECT_EQ(code, 225);  // no slot past the int range: the default
  // No code past the int range either (it would wrap to 1): the defaults.
  prv_n64_binds_get("input.cfg", 0, 8, 0, &kind, &code);
  EXPECT_EQ(code, 20);
  prv_n64_binds_get("input.cfg", 0, 9, 0, &kind, &code);
  EXPECT_EQ(code, 8);
  prv_n64_binds_get("input.cfg", 1, 0, 0, &kind, &code);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(code, 3);

  write_text("settings.ini", "[input.p1]\nkey.A = 5\n\f[input.p3]\nkey.B = 7\nkey.C\f = 9\n");
  prv_genesis_binds_init("settings.ini");
  EXPECT_EQ(prv_genesis_binds_get_key("settings.ini", 0, 4), 5);
  EXPECT_EQ(prv_genesis_binds_get_key("settings.ini", 0, 5), 7);  // still player 1's section
  EXPECT_EQ(prv_genesis_binds_get_key("settings.ini", 2, 5), 0);
  EXPECT_EQ(prv_genesis_binds_get_key("settings.ini", 0, 6), 6);  // "key.C\f" is no key

  write_text("input.ini", "[mapping   \na = x\n[gamepads]\n03abc = Pad\tOne\x1b[1m\n");
  prv_snes_pad_binds_init("input.ini");
  char text[64];
  prv_snes_pad_binds_label("input.ini", "", 6, text, sizeof text);
  EXPECT_STREQ(text, "x");
  prv_snes_pad_binds_name("input.ini", "03abc", text, sizeof text);
  EXPECT_STREQ(text, "Pad\tOne\x1b[1m");
  prv_snes_pad_binds_init("input.ini");  // written back and read again as it was
  prv_snes_pad_binds_name("input.ini", "03abc", text, sizeof text);
  EXPECT_STREQ(text, "Pad\tOne\x1b[1m");
}

// The GB runtime's lines lose spaces and tabs at their start and at their
// value's start, and every white-space character at the key's and the
// value's end; a "\v" or "\f" at a start stays, and the entry is another.
// A value is compared whole: "none\0x" is no "none".
TEST_F(Stores, GbLinesLoseSpacesAndTabsBeforeAndWhiteSpaceAfter) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    int code;  // button a's slot 0, 29 by default
  } kCases[] = {
      {"keyboard.a.0=key:5\n", 5},     {" \tkeyboard.a.0 \t= \tkey:5 \t\r\n", 5},
      {"\vkeyboard.a.0=key:5\n", 29},  {"\fkeyboard.a.0=key:5\n", 29},
      {"keyboard.a.0\v\f=key:5\n", 5}, {"keyboard.a.0=\vkey:5\n", 29},
      {"keyboard.a.0= \fkey:5\n", 29}, {"keyboard.a.0=none\v\f\n", 0},
      {"keyboard.a.0=none\0x\n"s, 29},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(terminal_escaped(c.text));
    prv_console_binds_reset_for_test();
    write_text("prefs.ini", c.text);
    EXPECT_EQ(prv_gb_binds_get_slot("prefs.ini", 4, 0), c.code);
  }
  // The writer takes the lines as the reader does: the "\v" line is not the
  // entry, which goes at the end.
  prv_console_binds_reset_for_test();
  write_text("prefs.ini", "\vkeyboard.a.0=key:5\n");
  prv_gb_binds_set("prefs.ini", 4, 20);
  prv_console_binds_reset_for_test();
  EXPECT_EQ(prv_gb_binds_get_slot("prefs.ini", 4, 0), 20);
  const std::string text = read_text("prefs.ini");
  EXPECT_EQ(text.rfind("\vkeyboard.a.0=key:5\nkeyboard.up.0=key:82\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nkeyboard.a.0=key:20\n"), std::string::npos) << text;
}

// The Genesis reader compares section and key names whole, as its writer
// does: "[input.p1\0x]" is no player's section and "key.A\0x" no key, so a
// change the writer puts in [input.p1] is the one read back. The sign of an
// axis is the character after the value's last colon, wherever it stands.
TEST_F(Stores, GenesisNamesAreComparedWhole) {
  using namespace std::string_literals;
  const std::string file =
      "[input.p1]\nkey.A = 5\n[input.p1\0x]\nkey.A = 6\nkey.B = 7\n[input.p1]\nkey.A\0x = 8\n"
      "pad.A\0x = button:9\npad.B = axis:2\0:-\n"s;
  write_text("settings.ini", file);
  prv_genesis_binds_init("settings.ini");
  EXPECT_EQ(prv_genesis_binds_get_key("settings.ini", 0, 4), 5);
  EXPECT_EQ(prv_genesis_binds_get_key("settings.ini", 0, 5), 27);  // player 1's default
  int kind = 0, code = 0, sign = 0;
  prv_genesis_binds_get_pad("settings.ini", 0, 4, &kind, &code, &sign);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(code, 1);  // the default, east
  prv_genesis_binds_get_pad("settings.ini", 0, 5, &kind, &code, &sign);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(sign, -1);
  prv_genesis_binds_set_key("settings.ini", 0, 4, 20);
  prv_console_binds_reset_for_test();
  EXPECT_EQ(prv_genesis_binds_get_key("settings.ini", 0, 4), 20);
  const std::string text = read_text("settings.ini");
  EXPECT_EQ(text.rfind("[input.p1]\nkey.A = 20\nkey.Up = 82\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n[input.p1\0x]\nkey.A = 6\nkey.B = 7\n"s), std::string::npos) << text;
}

// The NES reader too: "[player1\0x]", "a\0x" and "true\0x" are no section,
// key or value of its own, so a change the writer makes is the one read back.
TEST_F(Stores, NesNamesAreComparedWhole) {
  using namespace std::string_literals;
  write_text("nes.ini",
             "[player1]\na = Q\n[player1\0x]\na = W\n[player1]\na\0x = E\n"
             "[zapper]\nmouse = true\0x\ncrosshair\0x = no\n"s);
  prv_nes_binds_init("nes.ini");
  EXPECT_EQ(prv_nes_binds_get("nes.ini", 0, 4), 20);  // Q
  int mouse = 1, crosshair = 0;
  prv_nes_zapper_get("nes.ini", &mouse, &crosshair);
  EXPECT_EQ(mouse, 0);
  EXPECT_EQ(crosshair, 1);                 // the default
  prv_nes_binds_set("nes.ini", 0, 4, 14);  // K
  prv_console_binds_reset_for_test();
  EXPECT_EQ(prv_nes_binds_get("nes.ini", 0, 4), 14);
}

// A number past the int range is no number: its line sets nothing, where a
// wrap would give another key or control ("4294967297" wraps to 1); a text
// that is no number still reads as 0.
TEST_F(Stores, NumbersPastTheIntRangeSetNothing) {
  const auto genesis_pad = [](int button) {
    int kind = 0, code = 0, sign = 0;
    prv_genesis_binds_get_pad("settings.ini", 0, button, &kind, &code, &sign);
    return std::to_string(kind) + ":" + std::to_string(code) + ":" + std::to_string(sign);
  };
  const struct Case {
    const char *what, *file, *text;
    std::function<std::string()> read;
    std::string want;
  } cases[] = {
      {"Genesis key", "settings.ini", "[input.p1]\nkey.A = 4294967297\n",
       [] { return std::to_string(prv_genesis_binds_get_key("settings.ini", 0, 4)); }, "29"},
      {"Genesis key after a key", "settings.ini", "[input.p1]\nkey.A = 5\nkey.A = -4294967295\n",
       [] { return std::to_string(prv_genesis_binds_get_key("settings.ini", 0, 4)); }, "5"},
      {"Genesis key that is no number", "settings.ini", "[input.p1]\nkey.A = x\n",
       [] { return std::to_string(prv_genesis_binds_get_key("settings.ini", 0, 4)); }, "0"},
      {"Genesis pad button", "settings.ini", "[input.p1]\npad.B = button:4294967297\n",
       [&] { return genesis_pad(5); }, "1:0:0"},
      {"Genesis pad axis", "settings.ini", "[input.p1]\npad.X = axis:4294967298:-\n",
       [&] { return genesis_pad(8); }, "1:3:0"},
      {"Genesis pad after a pad", "settings.ini",
       "[input.p1]\npad.X = axis:2:-\npad.X = button:4294967297\n", [&] { return genesis_pad(8); },
       "2:2:-1"},
      {"GB key", "prefs.ini", "keyboard.start.1=key:4294967297\n",
       [] { return std::to_string(prv_gb_binds_get_slot("prefs.ini", 6, 1)); }, "0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    prv_pad_binds_reset_pool_for_test();
    prv_console_binds_reset_for_test();
    write_text(c.file, c.text);
    EXPECT_EQ(c.read(), c.want);
  }
}

// A pad profile's numbers are read whole, however far past the int range:
// the deadzone is held within 0..100, and any number but 0 marks the name
// as the player's, which an automatic rename then leaves alone.
TEST_F(Stores, APadProfilesNumbersAreReadWhole) {
  const struct {
    const char *lines;
    int deadzone, custom;
  } kCases[] = {
      {"deadzone = 42\nname_custom = 1\n", 42, 1},
      {"deadzone = 4294967297\nname_custom = 4294967297\n", 100, 1},
      {"deadzone = -4294967296\nname_custom = -4294967296\n", 0, 1},
      {"deadzone = 99999999999999999999\nname_custom = 99999999999999999999\n", 100, 1},
      {"deadzone = -99999999999999999999\nname_custom = -1\n", 0, 1},
      {"deadzone = 4294967296\nname_custom = 1\nname_custom = 4294967296\n", 100, 1},
      {"deadzone = 30\nname_custom = 1\nname_custom = 0\n", 30, 0},
      {"deadzone = soft\nname_custom = yes\n", 0, 0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.lines);
    prv_pad_binds_reset_pool_for_test();
    write_text("input.ini", std::string("[gamepads]\n03abc = My Pad\n[mapping.03abc]\n") + c.lines);
    EXPECT_EQ(prv_snes_pad_binds_deadzone("input.ini", "03abc"), c.deadzone);
    EXPECT_EQ(prv_snes_pad_binds_name_is_custom("input.ini", "03abc"), c.custom);
    prv_snes_pad_binds_remember("input.ini", "03abc", "Automatic Name", -1);
    char name[64];
    prv_snes_pad_binds_name("input.ini", "03abc", name, sizeof name);
    EXPECT_STREQ(name, c.custom ? "My Pad" : "Automatic Name");
  }
}

// A name a caller gives is kept byte for byte, a tab included; one with a
// line break would make a line of its own and is not taken.
TEST_F(Stores, APadNameWithALineBreakIsNotTaken) {
  char name[64];
  prv_snes_pad_binds_remember("input.ini", "0400", "Bad\nName", 30);
  prv_snes_pad_binds_name("input.ini", "0400", name, sizeof name);
  EXPECT_STREQ(name, "");
  prv_snes_pad_binds_rename("input.ini", "0400", "Tab\tName");
  prv_snes_pad_binds_rename("input.ini", "0400", "Two\nLines");
  prv_snes_pad_binds_save_profile("input.ini", "0400", "Ends\r", 1, -1);
  prv_snes_pad_binds_name("input.ini", "0400", name, sizeof name);
  EXPECT_STREQ(name, "Tab\tName");
  const std::string text = read_text("input.ini");
  EXPECT_NE(text.find("\n0400 = Tab\tName\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Lines"), std::string::npos) << text;
}

TEST_F(Stores, PsxPadSourcesFollowTheConnectedPads) {
  VezodoLauncherCDescriptor d = {};
  d.platform_name = "PLAYSTATION";
  d.max_players = 8;
  ModelBox m;
  launcher_model_init(m, nullptr, &d, nullptr);
  launcher_binds_load(m, nullptr, nullptr);
  m->settings.Source[0] = m->settings.Source[1] = 2;
  LauncherPadInfo row = {3, "Pad", "03000000aaaabbbbccccdddd00000000", 0, 0};
  launcher_binds_sync_psx_pad_sources(m, &row, 1);
  EXPECT_STREQ(m->settings.Guid[0], row.guid);
  EXPECT_STREQ(m->settings.Guid[1], row.guid);  // every pad taken: the first again
  launcher_binds_delete_psx_gamepad(m, 1);
  EXPECT_EQ(m->settings.Source[0], 1);
  EXPECT_EQ(m->settings.Source[1], 1);
  char name[64];
  launcher_model_set_source(m, 0, 2, 0, nullptr, row.guid);
  launcher_binds_save_psx_gamepad(m, 1);
  ASSERT_EQ(launcher_binds_psx_known_at(0, nullptr, 0, name, sizeof name), 1);
  EXPECT_STREQ(name, "Controller \u202600000000");
}

}  // namespace
