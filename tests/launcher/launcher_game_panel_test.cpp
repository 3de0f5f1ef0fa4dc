// The game panel: its layout rules as tables (picture height, save name
// fitting, memory-card cells, disc verdict rows), the BIOS and disc-slot
// pick requests, the desktop dialog's failure reaching the built-in browser,
// and the panel itself drawn by Dear ImGui without a window (where its
// controls land, what replaces what).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/picked_path.h"
#include "base/text.h"

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_theme.h"
#include "launcher_ui/launcher_game_panel.h"
#include "launcher_ui/launcher_netplay_entry.h"
#include "launcher_ui/launcher_kit.h"
#include "launcher_ui/launcher_screens.h"
#include "launcher_ui/launcher_screens_logic.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/launcher/stand_in_dialog.h"
#include "tests/support/capture_output.h"
#include "tests/support/env_guard.h"
#include "tests/support/permissions_bind.h"
#include "tests/launcher/headless_imgui.h"
#include "tests/launcher/save_cells_check.h"

namespace {

// ---- Picture height ----

TEST(GamePanelArt, ReserveAndHeight) {
  struct Case {
    GameArtInputs in;
    float visible, want_reserve, want_art;
  };
  GameArtInputs cart, save, disc3, busy;
  save.battery_save = save.password = true;
  disc3.disc = true;
  disc3.disc_count = 3;
  busy.bios_missing = busy.msu1_offer = busy.picker_fallback = true;
  busy.status_h = 20, busy.note_h = 40, busy.spacing_y = 8;
  const Case cases[] = {
      {cart, 600, 198, 354},          // 600 - 48 - 198
      {cart, 2000, 198, 368},         // a tall window caps the picture
      {cart, 48 + 198 + 95, 198, 0},  // 95 left: no picture at all
      {cart, 48 + 198 + 96, 198, 96}, {save, 700, 198 + 192, 700 - 48 - 390},
      {disc3, 900, 372 + 62, 368},    {busy, 900, 198 + 110 + 198 + 84 + 28 + 80, 900 - 48 - 698},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.visible);
    EXPECT_FLOAT_EQ(game_panel_reserve(c.in), c.want_reserve);
    EXPECT_FLOAT_EQ(game_panel_art_height(c.in, c.visible, 24), c.want_art);
  }
  // The disc layout has no verification note of its own.
  GameArtInputs disc_note = disc3;
  disc_note.note_h = 50;
  EXPECT_FLOAT_EQ(game_panel_reserve(disc_note), 434);
}

// ---- Save name ----

float ten_per_byte(const char *text, void *) {
  return 10.0f * float(strlen(text));
}

TEST(GamePanelSaveRow, NameShortenedFromTheRight) {
  const std::string ellipsis = "\xE2\x80\xA6";  // three bytes: 30 units here
  struct Case {
    const char *name;
    float room;
    std::string want;
  } cases[] = {
      {"game.srm", 200, "game.srm"},
      {"game.srm", 75, "game" + ellipsis},  // 4 + 3 bytes = 70 units
      {"game.srm", 0, "game.srm"},          // no room given: unchanged
      {"game.srm", 20, ellipsis},           // nothing fits with the ellipsis
      {"\xC3\xA9t\xC3\xA9.srm", 50, "\xC3\xA9" + ellipsis},
      {"\xC3\xA9t\xC3\xA9.srm", 40, ellipsis},  // never half a character
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name + std::string(" ") + std::to_string(c.room));
    char out[128];
    save_name_fit(c.name, c.room, ten_per_byte, nullptr, out, sizeof out);
    EXPECT_EQ(out, c.want);
  }
  // A 60-character name in a narrow room ends in the ellipsis and fits.
  std::string longname(60, 'x');
  char out[128];
  save_name_fit(longname.c_str(), 150, ten_per_byte, nullptr, out, sizeof out);
  EXPECT_LE(ten_per_byte(out, nullptr), 150);
  EXPECT_EQ(std::string(out).substr(strlen(out) - 3), ellipsis);
}

// ---- Memory cards ----

TEST(GamePanelMemcards, CellsAndBlocks) {
  struct Case {
    int cells;
    float avail;
    int want_cols;
    float want_w;
  } cases[] = {
      {2, 616, 2, 300}, {2, 615, 1, 300}, {2, 250, 1, 250}, {3, 2000, 3, 300}, {1, 900, 1, 300},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.avail);
    int cols = memcard_columns(c.cells, c.avail, 16);
    EXPECT_EQ(cols, c.want_cols);
    EXPECT_FLOAT_EQ(memcard_cell_width(cols, c.avail), c.want_w);
  }
  EXPECT_EQ(memcard_used_count(0x7FFF), 15);
  EXPECT_EQ(memcard_used_count(0xFFFF), 15);  // bit 15 is not a block
  EXPECT_EQ(memcard_used_count(0x0005), 2);
  EXPECT_EQ(memcard_used_count(0), 0);
}

// ---- Disc verdict rows ----

TEST(GamePanelVerdict, RowsByState) {
  ModelBox m;
  const std::string dash = "\xE2\x80\x94";
  VerdictRow rows[5];
  // Nothing selected: four dashes, no marks, no track row.
  ASSERT_EQ(disc_verdict_rows(m, rows), 4);
  for (const VerdictRow &r : rows) {
    if (&r == rows + 4) break;
    EXPECT_EQ(r.value, dash) << r.label;
    EXPECT_FALSE(r.mark) << r.label;
  }
  m->rom_selected = 1;
  snprintf(m->disc_serial, sizeof m->disc_serial, "SLUS-00001");
  m->disc_header_ok = 0;
  m->disc_sbi_state = 1;
  ASSERT_EQ(disc_verdict_rows(m, rows), 4);
  EXPECT_STREQ(rows[0].value, "SLUS-00001");
  EXPECT_TRUE(rows[0].mark && rows[0].ok);
  EXPECT_EQ(rows[1].value, dash);  // no region: a cross
  EXPECT_TRUE(rows[1].mark && !rows[1].ok);
  EXPECT_STREQ(rows[2].value, "Mismatch");
  EXPECT_FALSE(rows[2].ok);
  EXPECT_STREQ(rows[3].value, "Missing");
  EXPECT_TRUE(rows[3].mark && !rows[3].ok);
  m->disc_sbi_state = 0;
  disc_verdict_rows(m, rows);
  EXPECT_STREQ(rows[3].value, "N/A");
  EXPECT_FALSE(rows[3].mark);
  // Tracks only with netplay: a count, a dash with a note, or no row.
  m->netplay_enabled = 1;
  EXPECT_EQ(disc_verdict_rows(m, rows), 4);
  snprintf(m->disc_message, sizeof m->disc_message, "track 2 missing");
  ASSERT_EQ(disc_verdict_rows(m, rows), 5);
  EXPECT_EQ(rows[4].value, dash);
  m->disc_track_count = 3;
  m->disc_tracks_ok = 1;
  ASSERT_EQ(disc_verdict_rows(m, rows), 5);
  EXPECT_STREQ(rows[4].value, "3");
  EXPECT_TRUE(rows[4].ok);
}

// ---- Pick requests ----

std::string s_title, s_patterns;
int s_result;
bool fake_available() {
  return true;
}
int fake_pick(const char *title, const char *const *patterns, int count, const char *, char *buf,
              size_t size) {
  s_title = title ? title : "(null)";
  s_patterns.clear();
  for (int i = 0; i < count; i++) s_patterns += std::string(patterns[i]) + " ";
  snprintf(buf, size, "%s", "/chosen/file");
  return s_result;
}
int fake_folder(const char *, const char *, char *buf, size_t size) {
  snprintf(buf, size, "/chosen");
  return s_result;
}
const LauncherNativePicker kFake = {fake_available, fake_pick, fake_pick, fake_folder};

struct GamePanelPicks : ::testing::Test {
  void SetUp() override {
    launcher_set_native_picker(&kFake);
    g_native_picker_failed = false;
    g_picker = BuiltinPickerState();
  }
  void TearDown() override {
    launcher_set_native_picker(nullptr);
    g_picker = BuiltinPickerState();
    g_native_picker_failed = false;
  }
};

// The desktop dialog answers every request it can run; a game file is asked
// for with its own patterns only, as are the disc and BIOS pickers.
TEST_F(GamePanelPicks, TheDesktopDialogTakesEveryRequestWithItsPatternsOnly) {
  ModelBox m;
  const char *pats[] = {"*.sfc", "*.smc"};
  s_title.clear();
  s_result = 0;
  request_rom_picker(m, "Select ROM", pats, 2, "SNES ROM", false);
  EXPECT_EQ(s_title, "Select ROM");
  EXPECT_EQ(s_patterns, "*.sfc *.smc ");
  EXPECT_FALSE(g_picker.open);
  request_disc_slot_picker(m, 1, "Select Disc 2", pats, 1, "Disc image", false);
  EXPECT_EQ(s_patterns, "*.sfc ");
}

TEST_F(GamePanelPicks, BiosRequestPatternsDescriptionAndStart) {
  PickRequest plain = bios_pick_request(nullptr, nullptr, false);
  EXPECT_EQ(plain.title, "Select BIOS file");
  EXPECT_EQ(plain.patterns, (std::vector<std::string>{"*.bin", "*.rom"}));
  EXPECT_EQ(plain.description, "BIOS image (.bin .rom)");
  EXPECT_TRUE(plain.start.empty());

  ModelBox m;
  const char *list[] = {"*.bin", nullptr, "*.img"};
  m->desc.bios_list = list;
  m->desc.bios_count = 3;
  snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "/bios/scph.bin");
  PickRequest own = bios_pick_request(m, "", true);
  EXPECT_EQ(own.title, "Select BIOS file");
  EXPECT_EQ(own.patterns, (std::vector<std::string>{"*.bin", "*.img"}));
  EXPECT_EQ(own.description, "BIOS image");  // the host named none
  EXPECT_EQ(own.start, "/bios/scph.bin");
  EXPECT_TRUE(own.embedded);
  m->desc.bios_picker_extra = "Console BIOS (.bin .img)";
  EXPECT_EQ(bios_pick_request(m, "Pick", false).description, "Console BIOS (.bin .img)");
  EXPECT_EQ(bios_pick_request(m, "Pick", false).title, "Pick");
}

TEST_F(GamePanelPicks, GameFilterPrefersTheHostsPatterns) {
  ModelBox m;
  EXPECT_EQ(rom_filter(m).count, 0);  // no profile, no host patterns
  static const char *const profile_patterns[] = {"*.sfc", "*.smc"};
  LauncherSystemProfile profile = {};
  profile.file_patterns = profile_patterns;
  profile.file_pattern_count = 2;
  profile.picker_description = "SNES ROM";
  m->system_profile = &profile;
  EXPECT_EQ(rom_filter(m).patterns, profile_patterns);
  EXPECT_STREQ(rom_filter(m).description, "SNES ROM");
  static const char *const host_patterns[] = {"*.sfc"};
  m->desc.rom_patterns = host_patterns;
  m->desc.rom_pattern_count = 1;
  m->desc.rom_pattern_desc = "Tumblewick ROM";
  const RomFilter f = rom_filter(m);
  EXPECT_EQ(f.patterns, host_patterns);
  EXPECT_EQ(f.count, 1);
  EXPECT_STREQ(f.description, "Tumblewick ROM");
  m->desc.rom_pattern_count = 0;  // an empty host list leaves the profile's
  EXPECT_EQ(rom_filter(m).patterns, profile_patterns);
}

// The lobby room's game picker asks like the dashboard's: the host's
// patterns first, else the console profile's, titled with the media noun.
TEST_F(GamePanelPicks, LobbyGamePickerPrefersTheHostsPatterns) {
  ModelBox m;
  static const char *const profile_patterns[] = {"*.sfc", "*.smc"};
  LauncherSystemProfile profile = {};
  profile.file_patterns = profile_patterns;
  profile.file_pattern_count = 2;
  m->system_profile = &profile;
  static const char *const host_patterns[] = {"*.twk"};
  m->desc.rom_patterns = host_patterns;
  m->desc.rom_pattern_count = 1;
  s_result = 0;
  lobby_pick_game_rom(m);
  EXPECT_EQ(s_title, "Select ROM");
  EXPECT_EQ(s_patterns, "*.twk ");
  m->desc.rom_pattern_count = 0;
  snprintf(m->media_noun, sizeof m->media_noun, "Cartridge");
  lobby_pick_game_rom(m);
  EXPECT_EQ(s_title, "Select Cartridge");
  EXPECT_EQ(s_patterns, "*.sfc *.smc ");
}

TEST_F(GamePanelPicks, CancelledBiosAndDiscPicksChangeNothing) {
  ModelBox m;
  snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "/bios/old.bin");
  s_result = 0;
  request_bios_picker(m, nullptr, false);
  EXPECT_EQ(s_title, "Select BIOS file");
  EXPECT_EQ(s_patterns, "*.bin *.rom ");
  EXPECT_STREQ(m->settings.bios_path, "/bios/old.bin");
  const char *pats[] = {"*.cue"};
  request_disc_slot_picker(m, 1, "Select Disc 2", pats, 1, "Disc image", false);
  EXPECT_EQ(s_title, "Select Disc 2");
  EXPECT_EQ(s_patterns, "*.cue ");
  EXPECT_FALSE(g_picker.open);
  // A dialog that cannot run hands the same request to the built-in browser.
  s_result = -1;
  request_disc_slot_picker(m, 1, "Select Disc 2", pats, 1, "Disc image", false);
  EXPECT_TRUE(g_native_picker_failed);
  EXPECT_TRUE(g_picker.open);
  EXPECT_STREQ(g_picker.title, "Select Disc 2");
}

// The real desktop dialog: a dialog program that cannot run, or that fails,
// is reported as a failure (not as a cancel), so the built-in browser opens.

// The answer of the dialog run beside the window (-2: it did not start).
int pick_beside_the_window(const char *const *pats, int count, char *buf, size_t size) {
  LauncherDialogRequest r = {0, "t", nullptr, pats, count, nullptr};
  if (!launcher_dialog_start(&r)) return -2;
  EXPECT_TRUE(launcher_dialog_running());
  int rc;
  while ((rc = launcher_dialog_poll(buf, size)) == 2)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(launcher_dialog_running());
  return rc;
}

TEST(GamePanelDesktopDialog, FailureReachesTheBuiltInBrowser) {
  ScratchCwd dir;
  struct Case {
    const char *script;  // null: no such program
    int want;
  } cases[] = {
      {"#!/bin/sh\necho /picked/game.sfc\n", 1},
      {"#!/bin/sh\nexit 1\n", 0},     // the player cancelled
      {"#!/bin/sh\nexit 255\n", -1},  // the dialog broke (no display, ...)
      {"#!/bin/sh\nkill -9 $$\n", -1},
      {nullptr, -1},
  };
  int n = 0;
  for (const Case &c : cases) {
    std::string program = dir.file("dialog" + std::to_string(n++));
    SCOPED_TRACE(c.script ? c.script : "(missing)");
    if (c.script) {
      write_text(program, c.script);
      ASSERT_EQ(system(("chmod +x '" + program + "'").c_str()), 0);
    }
    launcher_set_picker_program_for_test(program.c_str());
    char buf[512];
    const char *pats[] = {"*.sfc"};
    EXPECT_EQ(launcher_try_pick_file("t", pats, 1, nullptr, buf, sizeof buf), c.want);
    if (c.want == 1) {
      EXPECT_STREQ(buf, "/picked/game.sfc");
    }
    // The same answers from the dialog that runs beside the window.
    EXPECT_EQ(pick_beside_the_window(pats, 1, buf, sizeof buf), c.script ? c.want : -2);
    if (c.want == 1) {
      EXPECT_STREQ(buf, "/picked/game.sfc");
    }
  }
  // Through the dispatcher: the failure is remembered and the browser opens.
  write_text(dir.file("broken"), "#!/bin/sh\nexit 255\n");
  ASSERT_EQ(system(("chmod +x '" + dir.file("broken") + "'").c_str()), 0);
  launcher_set_picker_program_for_test(dir.file("broken").c_str());
  g_native_picker_failed = false;
  g_picker = BuiltinPickerState();
  ui_pick_file(nullptr, "Pick", {"*.sfc"}, nullptr, [](const char *) {});
  EXPECT_TRUE(g_native_picker_failed);
  EXPECT_TRUE(g_picker.open);
  launcher_set_picker_program_for_test(nullptr);
  g_picker = BuiltinPickerState();
  g_native_picker_failed = false;
}

// A path longer than the launcher keeps is refused, by the dialog that
// blocks and the one beside the window alike: cut, it would name another
// file. The refusal is the window's to show; nothing is printed.
TEST(GamePanelDesktopDialog, APathLongerThanTheLauncherKeepsIsRefusedNotCut) {
  ScratchCwd dir;
  const std::string program = dir.file("dialog");
  const std::string path = "/picked/" + std::string(600, 'a') + ".sfc";
  write_text(program, "#!/bin/sh\necho '" + path + "'\n");
  ASSERT_EQ(system(("chmod +x '" + program + "'").c_str()), 0);
  launcher_set_picker_program_for_test(program.c_str());
  // No filter: the cut name would pass any.
  char buf[512];
  for (bool beside : {false, true}) {
    SCOPED_TRACE(beside);
    int rc = -3;
    const std::string err = capture_stderr([&] {
      rc = beside ? pick_beside_the_window(nullptr, 0, buf, sizeof buf)
                  : launcher_try_pick_file("t", nullptr, 0, nullptr, buf, sizeof buf);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(buf, "");
    const std::string why =
        "The path picked is 612 bytes long, longer than the program keeps (511 bytes).";
    EXPECT_EQ(err, "");
    EXPECT_EQ(std::string(launcher_dialog_refusal()).rfind(why, 0), 0u);
  }
  // One that fits is taken whole.
  char wide[1024];
  EXPECT_EQ(launcher_try_pick_file("t", nullptr, 0, nullptr, wide, sizeof wide), 1);
  EXPECT_EQ(wide, path);
  EXPECT_STREQ(launcher_dialog_refusal(), "");
  launcher_set_picker_program_for_test(nullptr);
}

// The real dialogs, with a stand-in zenity found on
// PATH (bin/zenity in a scratch folder); it leaves "dialog-ran" behind.
struct StandInZenity : ::testing::Test {
  void SetUp() override {
    std::filesystem::create_directories(dir_.file("bin"));
    const char *path = getenv("PATH");
    env_.set("PATH", (dir_.file("bin") + ":" + (path ? path : "/usr/bin:/bin")).c_str());
    launcher_set_picker_program_for_test(nullptr);
    launcher_set_native_picker(nullptr);
    g_native_picker_failed = false;
    g_picker = BuiltinPickerState();
  }
  void TearDown() override {
    g_picker = BuiltinPickerState();
    g_native_picker_failed = false;
  }
  // The dialog prints `answer` as its one line.
  void answer(const std::string &answer) {
    write_text(dir_.file("bin/zenity"), "#!/bin/sh\n: > '" + dir_.file("dialog-ran") +
                                            "'\nprintf '%s\\n' '" + answer + "'\n");
    std::filesystem::permissions(dir_.file("bin/zenity"), std::filesystem::perms::owner_all);
    std::filesystem::remove(dir_.file("dialog-ran"));
  }
  bool dialog_ran() { return std::filesystem::exists(dir_.file("dialog-ran")); }
  ScratchCwd dir_;
  EnvGuard env_;
};

// A request of a kind no dialog has is a dialog that failed: zenity never
// starts, the failure is remembered and the built-in browser takes the
// request (as a file to open).
TEST_F(StandInZenity, AnUnknownKindNeverStartsTheDialog) {
  answer(dir_.file("game.sfc"));
  ASSERT_TRUE(launcher_native_file_picker_available());
  for (int kind : {3, 7, -1}) {
    SCOPED_TRACE(kind);
    g_native_picker_failed = false;
    g_picker = BuiltinPickerState();
    std::string seen = "(none)";
    PickRequest r;
    r.kind = kind;
    r.title = "Pick";
    r.on_pick = [&seen](const char *p) { seen = p ? p : "(cancel)"; };
    ui_pick(nullptr, std::move(r));
    EXPECT_FALSE(dialog_ran());
    EXPECT_EQ(seen, "(none)");
    EXPECT_TRUE(g_native_picker_failed);
    EXPECT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Pick");
    EXPECT_EQ(g_picker.kind, 0);
    EXPECT_STREQ(builtin_picker_accept_label(), "Use selected file");
  }
  // The same stand-in answers a request it can take.
  g_native_picker_failed = false;
  g_picker = BuiltinPickerState();
  std::string seen = "(none)";
  ui_pick_file(nullptr, "Pick", {}, nullptr, [&seen](const char *p) { seen = p ? p : "(cancel)"; });
  EXPECT_TRUE(dialog_ran());
  EXPECT_EQ(seen, dir_.file("game.sfc"));
  EXPECT_FALSE(g_native_picker_failed);
  EXPECT_FALSE(g_picker.open);
}

// A path the dialog's answer cannot be taken as (a line break in its name,
// or longer than the launcher keeps) changes nothing in the model and is not
// printed: the model's status line says why, where the game panel and the
// settings page show it; the next pick takes the line away again.
TEST_F(StandInZenity, ARefusedPickSaysSoOnTheStatusLine) {
  ModelBox m;
  write_bytes(dir_.file("game.sfc"), synthetic_rom(3, 1 << 17));
  write_bytes(dir_.file("bad\nname.sfc"), synthetic_rom(3, 1 << 17));
  launcher_model_set_rom(m, dir_.file("game.sfc").c_str());
  snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "/bios/old.bin");
  const std::string deep = "/" + std::string(300, 'd') + "/" + std::string(300, 'e') + "/scph.bin";
  const struct {
    const char *what;
    std::string answer;
    bool bios;
    std::string why;
  } kCases[] = {
      {"line break", dir_.file("bad\nname.sfc"), false,
       picked_path_refusal(dir_.file("bad\nname.sfc"), kLauncherPickedPathMax)},
      {"too long", deep, true, picked_path_refusal(deep, kLauncherPickedPathMax)},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.why.empty());
    answer(c.answer);
    const std::string err = capture_stderr([&] {
      if (c.bios)
        request_bios_picker(m, nullptr, false);
      else
        request_rom_picker(m, "Select ROM", nullptr, 0, nullptr, false);
    });
    EXPECT_TRUE(dialog_ran());
    EXPECT_EQ(std::string(m->status_text), c.why);
    EXPECT_EQ(err.find("File dialog"), std::string::npos) << err;
    EXPECT_EQ(std::string(m->rom_path), dir_.file("game.sfc"));
    EXPECT_STREQ(m->settings.bios_path, "/bios/old.bin");
    EXPECT_FALSE(g_picker.open);
    EXPECT_FALSE(g_native_picker_failed);
  }
  // Picking again: the refusal goes; a cancel leaves the line empty.
  write_text(dir_.file("bin/zenity"), "#!/bin/sh\nexit 1\n");
  request_rom_picker(m, "Select ROM", nullptr, 0, nullptr, false);
  EXPECT_STREQ(m->status_text, "");
  EXPECT_EQ(std::string(m->rom_path), dir_.file("game.sfc"));
}

// A game file picked that cannot be read as a file (a link to nothing, a
// FIFO, a folder, a file without read permission) shows as unreadable in the
// window, with its reason; nothing of it is printed.
TEST_F(StandInZenity, AnUnreadablePickIsSaidInTheWindowOnly) {
  const PermissionsBind bind;  // root too
  ModelBox m;
  write_bytes(dir_.file("game.sfc"), synthetic_rom(3, 1 << 17));
  write_bytes(dir_.file("locked.sfc"), synthetic_rom(3, 1 << 17));
  std::filesystem::permissions(dir_.file("locked.sfc"), std::filesystem::perms::none);
  std::filesystem::create_symlink(dir_.file("gone.sfc"), dir_.file("dangling.sfc"));
  ASSERT_EQ(mkfifo(dir_.file("pipe.sfc").c_str(), 0600), 0);
  std::filesystem::create_directories(dir_.file("folder.sfc"));
  const struct {
    const char *file;
    bool said;
  } kCases[] = {
      {"dangling.sfc", true}, {"pipe.sfc", true},  {"folder.sfc", true},
      {"locked.sfc", true},   {"game.sfc", false},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.file);
    answer(dir_.file(c.file));
    const std::string err =
        capture_stderr([&] { request_rom_picker(m, "Select ROM", nullptr, 0, nullptr, false); });
    ASSERT_TRUE(dialog_ran());
    EXPECT_EQ(std::string(m->rom_path), dir_.file(c.file));
    EXPECT_EQ(m->rom_verdict == LM_VERDICT_UNREADABLE, c.said);
    EXPECT_EQ(err.find("File dialog:"), std::string::npos) << err;
  }
}

// Browse For ROM asks the dialog for the same filter the game program's own
// ROM dialog uses, and the dialog's complaints (GTK, dconf) stay out of the
// terminal.
TEST(GamePanelDesktopDialog, SnesFilterMatchesTheGameProgramsAndStderrIsQuiet) {
  ScratchCwd dir;
  stand_in_file_dialog(dir, "echo 'dconf-WARNING: cannot open' >&2\necho /picked/game.sfc\n");
  const LauncherSystemProfile &p = kSystemProfileSnes;
  char buf[512];
  const std::string err = capture_stderr([&] {
    EXPECT_EQ(launcher_try_pick_file("Browse For ROM", p.file_patterns, p.file_pattern_count,
                                     p.picker_description, buf, sizeof buf),
              1);
  });
  launcher_set_picker_program_for_test(nullptr);
  EXPECT_EQ(err, "");
  EXPECT_EQ(read_text(dir.file("args.txt")),
            "--file-selection\n--title=Browse For ROM\n"
            "--file-filter=SNES ROM (.sfc .smc .fig .swc) | *.sfc *.smc *.fig *.swc\n");
}

// A game file request hands the desktop dialog its own filter and nothing
// else.
TEST(GamePanelDesktopDialog, GameFileRequestsCarryOnlyTheirPatterns) {
  ScratchCwd dir;
  stand_in_file_dialog(dir, "echo /picked/game.sfc\n");
  const LauncherSystemProfile &p = kSystemProfileSnes;
  std::string picked = "(none)";
  PickRequest r = rom_pick_request(nullptr, "Select ROM", p.file_patterns, p.file_pattern_count,
                                   p.picker_description, false);
  r.on_pick = [&picked](const char *path) { picked = path ? path : "(cancelled)"; };
  ui_pick(nullptr, std::move(r));
  EXPECT_EQ(picked, "/picked/game.sfc");
  EXPECT_EQ(read_text(dir.file("args.txt")),
            "--file-selection\n--title=Select ROM\n"
            "--file-filter=SNES ROM (.sfc .smc .fig .swc) | *.sfc *.smc *.fig *.swc\n");
  launcher_set_picker_program_for_test(nullptr);
}

// ---- The panel drawn without a window ----

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  bool found = false;
};

class GamePanelDrawn : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_imgui_context(ImVec2(1100, 900));
    launcher_theme_for_console("snes", &theme_);
    g_th = &theme_;
    apply_style(&theme_);
    launcher_set_native_picker(&kFake);
    g_native_picker_failed = false;
    launcher_debug_record_items_for_test();
    // A picture that is never uploaded: the panel only lays it out.
    g_tex.boxart = {1, 200, 280};
    write_bytes(dir_.file("game.sfc"), synthetic_rom(3, 1 << 17));
    m_->system_profile = &kSystemProfileSnes;
    m_->offers_save = 1;
    snprintf(m_->save_path, sizeof m_->save_path, "%s", dir_.file("game.srm").c_str());
    launcher_model_set_rom(m_, dir_.file("game.sfc").c_str());
  }
  void TearDown() override {
    g_tex = LauncherScreenTextures();
    launcher_set_native_picker(nullptr);
    launcher_set_picker_program_for_test(nullptr);
    launcher_debug_reset_for_test();
    g_th = nullptr;
    ImGui::DestroyContext();
  }
  // Draws the panel for a few frames (it measures itself) in a window.
  void draw(float visible_h, float width = 400, int frames = 3) {
    for (int f = 0; f < frames; f++) {
      launcher_debug_record_items_for_test();
      ImGui::NewFrame();
      panel_in_window(visible_h, width);
      ImGui::Render();
    }
  }
  // The panel filling a column `width` x `visible_h` as the dashboard's
  // left column holds it, in a window the size of the display, inside one
  // frame.
  void panel_in_window(float visible_h, float width = 400) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##root", nullptr, ImGuiWindowFlags_NoDecoration);
    top_ = ImGui::GetCursorScreenPos().y;
    left_ = ImGui::GetCursorScreenPos().x;
    g_game_visible_h = visible_h;
    ImGui::BeginChild("column", ImVec2(width, visible_h));
    draw_game_panel(m_, true);
    ImGui::EndChild();
    ImGui::End();
  }
  Rect item(const char *name) {
    Rect r;
    r.found = launcher_debug_item_for_test(name, &r.x, &r.y, &r.w, &r.h);
    return r;
  }
  LauncherTheme theme_ = {};
  ScratchCwd dir_;
  ModelBox m_;
  float top_ = 0, left_ = 0;
};

// The panel is the bordered child window "game" filling its column. The
// picture gets the column's height less the window margins and the reserve
// for the rows under it, at most 368, and goes below 96; nothing measured
// on an earlier frame changes it.
TEST_F(GamePanelDrawn, PanelIsTheChildGameAndThePictureTakesWhatTheReserveLeaves) {
  write_text(dir_.file("game.srm"), "sram");
  const float pad = ImGui::GetStyle().WindowPadding.y;
  ASSERT_FLOAT_EQ(pad, metric(3));
  struct Case {
    float visible;
    bool busy;  // no desktop dialog, a verification note, a status line, the MSU-1 offer
  } cases[] = {{820, false}, {600, false}, {480, false}, {380, false}, {1100, true}, {900, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.visible << (c.busy ? " busy" : ""));
    if (c.busy) {
      launcher_set_native_picker(nullptr);
      launcher_set_picker_program_for_test(dir_.file("no-such-dialog").c_str());
      m_->rom_verdict = LM_VERDICT_UNRECOGNIZED;
      snprintf(m_->rom_detail, sizeof m_->rom_detail,
               "This file matches no known dump: it may be another revision or region, a hack, "
               "a translation or a bad dump. The game needs the ROM it was built from.");
      snprintf(m_->status_text, sizeof m_->status_text, "The last pick could not be read.");
      m_->msu1_offer_pending = 1;
    }
    launcher_debug_record_items_for_test();
    draw(c.visible);
    const ImGuiWindow *game = headless_imgui_drawn_child("game");
    ASSERT_TRUE(game);
    EXPECT_GT(game->WindowBorderSize, 0);
    EXPECT_FLOAT_EQ(game->Size.x, 400);
    EXPECT_FLOAT_EQ(game->Size.y, c.visible);
    EXPECT_FALSE(headless_imgui_drawn_child("rows"));
    float reserve = 198 + 96;  // the cartridge layout with a battery save
    if (c.busy) {
      const float w = game->ContentRegionRect.GetWidth();
      reserve += 198 + 84 + ImGui::CalcTextSize(m_->status_text, nullptr, false, w).y +
                 ImGui::GetStyle().ItemSpacing.y +
                 ImGui::CalcTextSize(m_->rom_detail, nullptr, false, w).y + 40;
    }
    const float art = std::min(368.0f, c.visible - 2 * pad - reserve);
    const Rect cover = item("boxart");
    ASSERT_EQ(cover.found, art >= 96);
    if (cover.found) {
      EXPECT_NEAR(cover.h, art, 0.01);
    } else {
      // No picture: the headline opens the panel.
      EXPECT_NEAR(item("headline").y, game->Pos.y + pad, 1);
    }
  }
}

// On a 1024x600 screen the launcher opens at 992x568, where the dashboard's
// body is 340 units tall. With every row the panel can show (no desktop
// dialog, a long verification note, a status line, the MSU-1 offer) the
// panel still ends at the column's foot, so the page itself has nothing to scroll for it, and
// the wheel over the panel brings the Save row into the column.
TEST_F(GamePanelDrawn, RowsScrollInsideTheColumnDownToTheSaveRow) {
  launcher_set_native_picker(nullptr);
  launcher_set_picker_program_for_test(dir_.file("no-such-dialog").c_str());
  m_->rom_verdict = LM_VERDICT_UNRECOGNIZED;
  snprintf(m_->rom_detail, sizeof m_->rom_detail,
           "This file matches no known dump: it may be another revision or region, a hack, a "
           "translation or a bad dump. The game needs the ROM it was built from.");
  snprintf(m_->status_text, sizeof m_->status_text, "The last pick could not be read.");
  m_->msu1_offer_pending = 1;
  const float visible = 340;
  // The window is the body: it scrolls when its content is taller.
  ImGuiIO &io = ImGui::GetIO();
  io.DisplaySize = ImVec2(992, visible + 2 * ImGui::GetStyle().WindowPadding.y);
  io.MousePos = ImVec2(-1, -1);
  draw(visible, 400, 4);
  const float body_top = top_, body_bottom = top_ + visible;
  Rect clear = item("save_clear");
  ASSERT_TRUE(clear.found);
  ASSERT_GT(clear.y + clear.h, body_bottom) << "the rows fit: nothing to scroll";
  auto page_scroll = [] {
    ImGuiWindow *root = ImGui::FindWindowByName("##root");
    return root ? root->ScrollMax.y : -1;
  };
  EXPECT_EQ(page_scroll(), 0);
  // The wheel over the panel's rows, a few notches.
  io.MousePos = ImVec2(left_ + 200, top_ + 120);
  for (int i = 0; i < 8; i++) {
    io.MouseWheel = -1;
    draw(visible, 400, 1);
  }
  io.MouseWheel = 0;
  draw(visible, 400, 2);
  clear = item("save_clear");
  ASSERT_TRUE(clear.found);
  EXPECT_GE(clear.y, body_top);
  EXPECT_LE(clear.y + clear.h, body_bottom);
  EXPECT_EQ(page_scroll(), 0);
}

// The table has the Region row whenever the model has a region, then the
// File row with the file's whole name ("(none)" without a file), and nothing
// more.
TEST_F(GamePanelDrawn, TableIsRegionThenFile) {
  const std::string long_name(60, 'n');
  write_bytes(dir_.file(long_name + ".sfc"), synthetic_rom(3, 1 << 17));
  const struct {
    const char *region, *rom, *file;
    int verdict;
  } kCases[] = {{"(USA)", "", "(none)", LM_VERDICT_NONE},
                {"(USA)", "game.sfc", "game.sfc", LM_VERDICT_VERIFIED},
                {"(USA)", "game.sfc", "game.sfc", LM_VERDICT_PLAIN},
                {"(USA)", "game.sfc", "game.sfc", LM_VERDICT_NOT_ROM},
                {"", "game.sfc", "game.sfc", LM_VERDICT_UNRECOGNIZED}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.verdict);
    launcher_model_set_rom(m_, c.rom[0] ? dir_.file(c.rom).c_str() : "");
    snprintf(m_->region_label, sizeof m_->region_label, "%s", c.region);
    m_->rom_verdict = c.verdict;
    launcher_debug_record_items_for_test();
    draw(900);
    EXPECT_EQ(item("region").found, c.region[0] != 0);
    const DrawnText text = headless_imgui_drawn_text();
    EXPECT_TRUE(text.has(std::string("File") + c.file));
    EXPECT_FALSE(text.has("Size"));
    EXPECT_FALSE(text.has("GAME"));
  }
  launcher_model_set_rom(m_, dir_.file(long_name + ".sfc").c_str());
  draw(900, 340);
  EXPECT_TRUE(headless_imgui_drawn_text().has("File" + long_name.substr(0, 10)));
}

// The headline has the tick and the theme's "ok" colour for a verified file
// only; a file that plays unverified (a plain ROM) reads in the warning
// colour like every other verdict.
TEST_F(GamePanelDrawn, HeadlineIsOkOnlyForAVerifiedFile) {
  auto colour = [](const LauncherColor &c) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a));
  };
  const struct {
    int verdict;
    const char *headline;
    bool ok;
  } kCases[] = {{LM_VERDICT_VERIFIED, "ROM verified", true},
                {LM_VERDICT_PLAIN, "Plays as a plain ROM", false},
                {LM_VERDICT_UNVERIFIED, "ROM not verified", false},
                {LM_VERDICT_WRONG, "Wrong ROM", false}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.headline);
    m_->rom_verdict = c.verdict;
    ASSERT_TRUE(launcher_model_rom_playable(m_) || c.verdict != LM_VERDICT_PLAIN);
    draw(900);
    EXPECT_EQ(headless_imgui_drawn_text().colour_of(c.headline),
              colour(c.ok ? theme_.ok : theme_.warn));
  }
}

// The picker's message is muted, the status line a warning whatever it
// says, and a running game's panel names the disc rule and keeps the
// picker's reserve under the picture.
TEST_F(GamePanelDrawn, PickerMessageStatusAndLockedText) {
  auto colour = [](const LauncherColor &c) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a));
  };
  launcher_set_native_picker(nullptr);
  launcher_set_picker_program_for_test(dir_.file("no-such-dialog").c_str());
  snprintf(m_->status_text, sizeof m_->status_text, "Save imported.");
  draw(900);
  DrawnText text = headless_imgui_drawn_text();
  EXPECT_EQ(text.colour_of("No desktop file picker (zenity/kdialog) found."),
            colour(theme_.text_dim));
  EXPECT_EQ(text.colour_of("Save imported."), colour(theme_.warn));
  m_->status_text[0] = 0;
  m_->media_locked = 1;
  draw(700);
  EXPECT_TRUE(headless_imgui_drawn_text().has(
      "This disc was chosen before the game started. To change it, quit and start again."));
  const Rect cover = item("boxart");
  ASSERT_TRUE(cover.found);
  EXPECT_FLOAT_EQ(cover.h, 700 - 48 - 198 - 96 - 84);
}

TEST_F(GamePanelDrawn, LockedFallbackOfferAndSaveRow) {
  draw(900);
  EXPECT_TRUE(item("pick").found);
  EXPECT_FALSE(item("pick_builtin").found);  // the desktop dialog works
  EXPECT_FALSE(item("msu1_patch").found);
  // No save file yet: the name reads "no save yet" (Clear is disabled).
  EXPECT_TRUE(item("save_name").found);
  // Without a desktop dialog the built-in browser is offered under Browse.
  launcher_set_native_picker(nullptr);
  launcher_set_picker_program_for_test(dir_.file("no-such-dialog").c_str());
  draw(900);
  Rect pick = item("pick"), builtin = item("pick_builtin");
  ASSERT_TRUE(builtin.found);
  EXPECT_GT(builtin.y, pick.y + pick.h);
  // The MSU-1 offer: both buttons inside the panel's width.
  m_->msu1_offer_pending = 1;
  draw(900);
  Rect patch = item("msu1_patch"), skip = item("msu1_skip");
  ASSERT_TRUE(patch.found && skip.found);
  EXPECT_GT(skip.y, patch.y);
  EXPECT_LE(patch.x + patch.w, left_ + 400);
  // Over a running game the browse buttons go.
  m_->media_locked = 1;
  launcher_debug_record_items_for_test();
  draw(900);
  EXPECT_FALSE(item("pick").found);
  EXPECT_FALSE(item("pick_builtin").found);
}

// The save row's text, the placeholder or the file's name, ends before Import
// in a narrow panel as in a wide one.
TEST_F(GamePanelDrawn, SaveRowTextEndsBeforeImportAtEveryWidth) {
  for (bool present : {false, true}) {
    if (present) write_text(dir_.file("game.srm"), "sram");
    // The file's name is shortened to its room; "no save yet" is shown whole.
    for (float width : present ? std::vector<float>{400, 340} : std::vector<float>{400}) {
      SCOPED_TRACE(testing::Message() << "save " << present << " width " << width);
      draw(900, width);
      Rect name = item("save_name"), import = item("save_import");
      ASSERT_TRUE(name.found && import.found);
      EXPECT_LE(name.x + name.w, import.x);
    }
  }
}

// The enlarged cover: its picture is the first stop for keys and pads (a
// button like any other), Close the next; nothing gives Close the focus.
TEST_F(GamePanelDrawn, TheEnlargedPictureIsTheFirstStop) {
  m_->system_profile = &kSystemProfilePsx;
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui::GetIO().KeyMap[ImGuiKey_Space] = ' ';
  auto frame = [&] {
    launcher_debug_record_items_for_test();
    ImGui::NewFrame();
    panel_in_window(900);
    ImGui::Render();
  };
  for (int f = 0; f < 3; f++) frame();
  const Rect cover = item("cover");
  ASSERT_TRUE(cover.found);
  headless_imgui_click(ImVec2(cover.x + cover.w / 2, cover.y + cover.h / 2), frame);
  for (int f = 0; f < 2; f++) frame();
  ImGuiWindow *popup = ImGui::FindWindowByName("Cover gallery");
  ASSERT_TRUE(popup && popup->Active);
  EXPECT_EQ(GImGui->NavWindow, popup);
  EXPECT_EQ(GImGui->NavId, popup->GetID("##large_cover"));
  EXPECT_NE(GImGui->NavId, popup->GetID(t("Close")));
  ImGui::GetIO().ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
}

TEST_F(GamePanelDrawn, DiscLayoutAndMemoryCards) {
  // Filling the room, one row of cells or several, with or without the
  // Quick Mods cell: the rows share the height, each cell whole inside the
  // window with its card's buttons, and the last row ends at the foot.
  m_->system_profile = &kSystemProfilePsx;
  struct Case {
    float width, height;
    int quick;
    int rows;
  } cases[] = {{700, 900, 0, 1}, {400, 900, 0, 2}, {700, 900, 1, 2},
               {400, 900, 1, 3}, {700, 300, 0, 1}, {700, 600, 1, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " quick " << c.quick);
    m_->desc.quick_mods_in_saves = c.quick;
    m_->desc.mod_provider = &kOneQuickMod;
    ImGui::GetIO().DisplaySize = ImVec2(1100, c.height);
    const ImGuiWindow *root = nullptr;
    for (int f = 0; f < 3; f++) {
      launcher_debug_record_items_for_test();
      headless_imgui_frame([&] {
        g_save_fill_h = true;
        panel_save_draw(m_, c.width);
        root = ImGui::GetCurrentWindow();
      });
    }
    EXPECT_FALSE(g_save_fill_h);  // cleared by the panel
    ASSERT_TRUE(root);
    expect_save_cells_usable(root->ContentRegionRect, 2 + c.quick, 2);
    const ImGuiWindow *last =
        headless_imgui_drawn_child(("mcc" + std::to_string(1 + c.quick)).c_str());
    ASSERT_TRUE(last);
    // Each row's height is a whole unit.
    EXPECT_NEAR(last->Rect().Max.y, root->ContentRegionRect.Max.y, float(c.rows));
    const float first_h = headless_imgui_drawn_child("mcc0")->Size.y;
    EXPECT_NEAR(first_h * float(c.rows) + metric(1) * float(c.rows - 1),
                c.height - 2 * ImGui::GetStyle().WindowPadding.y, float(c.rows));
  }
  m_->desc.quick_mods_in_saves = 0;
  m_->desc.mod_provider = nullptr;
  ImGui::GetIO().DisplaySize = ImVec2(1100, 900);
  draw(900);
  EXPECT_TRUE(item("verdict").found);
  EXPECT_FALSE(item("headline").found);
  // Two memory cards side by side when 616 units fit, else one above the
  // other, g apart.
  for (float width : {700.0f, 400.0f}) {
    SCOPED_TRACE(width);
    launcher_debug_record_items_for_test();
    for (int f = 0; f < 2; f++) headless_imgui_frame([&] { panel_save_draw(m_, width); });
    Rect a = item("memcard_browse1"), b = item("memcard_browse2");
    ASSERT_TRUE(a.found && b.found);
    const ImGuiWindow *first = headless_imgui_drawn_child("mcc0"),
                      *second = headless_imgui_drawn_child("mcc1");
    ASSERT_TRUE(first && second);
    if (width > 650) {
      EXPECT_FLOAT_EQ(a.y, b.y);
      EXPECT_FLOAT_EQ(second->Pos.x, first->Pos.x + 300 + metric(1));
    } else {
      EXPECT_GT(b.y, a.y + a.h);
      EXPECT_FLOAT_EQ(second->Pos.y, first->Pos.y + first->Size.y + metric(1));
    }
  }
}

// Each memory card is the bordered child "mcp%d" in the transparent
// container "mcc%d" of the cell's width, standing in the column itself (no
// bordered "save" panel, no "SAVES" label: those are the battery save's);
// the Quick Mods cell is the last, 250 tall. The cards never scroll, nor
// take the wheel: as tall as their content, or filling the column. Keys and
// pads enter each cell and card with a press.
TEST_F(GamePanelDrawn, MemoryCardCellsAreChildWindows) {
  m_->system_profile = &kSystemProfilePsx;
  m_->desc.quick_mods_in_saves = 1;
  for (bool fill : {false, true}) {
    SCOPED_TRACE(fill);
    const ImGuiWindow *column = nullptr;
    for (int f = 0; f < 3; f++) {
      g_save_fill_h = fill;
      headless_imgui_frame([&] {
        panel_save_draw(m_, 1000);
        column = ImGui::GetCurrentWindow();
      });
      g_save_fill_h = false;
    }
    EXPECT_FALSE(headless_imgui_drawn_child("save"));
    EXPECT_FALSE(headless_imgui_drawn_text().has("SAVES"));
    for (int i = 0; i < 3; i++) {
      SCOPED_TRACE(i);
      const std::string cell = "mcc" + std::to_string(i), card = "mcp" + std::to_string(i);
      const ImGuiWindow *container = headless_imgui_drawn_child(cell.c_str());
      const ImGuiWindow *inner = headless_imgui_drawn_child(card.c_str());
      ASSERT_TRUE(container && inner);
      EXPECT_EQ(container->ParentWindow, column);
      EXPECT_EQ(inner->ParentWindow, container);
      EXPECT_EQ((container->Flags | inner->Flags) & ImGuiWindowFlags_NavFlattened, 0);
      EXPECT_FLOAT_EQ(container->Size.x, 300);
      EXPECT_FLOAT_EQ(container->WindowBorderSize, 0);
      EXPECT_GT(inner->WindowBorderSize, 0);
      const bool quick = i == 2;
      if (quick && !fill) {
        EXPECT_FLOAT_EQ(container->Size.y, 250);
      }
      if (!quick) {
        EXPECT_NEAR(inner->Size.y, container->Size.y, 1);
        const ImGuiWindowFlags still =
            ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
        EXPECT_EQ(inner->Flags & still, still);
      }
    }
  }
  m_->desc.quick_mods_in_saves = 0;
  // The battery save: the bordered panel "save" with its label.
  m_->system_profile = &kSystemProfileSnes;
  for (int f = 0; f < 3; f++) headless_imgui_frame([&] { panel_save_draw(m_, 1000); });
  const ImGuiWindow *panel = headless_imgui_drawn_child("save");
  ASSERT_TRUE(panel);
  EXPECT_GT(panel->WindowBorderSize, 0);
  EXPECT_TRUE(headless_imgui_drawn_text().has("SAVES"));
}

}  // namespace

namespace {

// Clicks a named control drawn by draw(): a frame to find it, a frame with
// the button down over it and a frame with it released.
template <typename Fn>
bool click(Fn draw, const char *name) {
  auto frame = [&](bool down, ImVec2 at) {
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = at;
    io.MouseDown[0] = down;
    launcher_debug_record_items_for_test();
    ImGui::NewFrame();
    draw();
    ImGui::Render();
  };
  frame(false, ImVec2(-1, -1));
  frame(false, ImVec2(-1, -1));
  float x, y, w, h;
  if (!launcher_debug_item_for_test(name, &x, &y, &w, &h)) return false;
  ImVec2 c(x + w / 2, y + h / 2);
  frame(false, c);
  frame(true, c);
  frame(false, c);
  frame(false, ImVec2(-1, -1));
  return true;
}

TEST_F(GamePanelDrawn, BiosConfirmationUseOpenBiosAndClose) {
  SidecarCleanup sidecars;
  m_->desc.uses_bios = 1;
  snprintf(m_->settings.bios_path, sizeof m_->settings.bios_path, "/bios/old.bin");
  snprintf(m_->bios_candidate_path, sizeof m_->bios_candidate_path, "/bios/new.bin");
  m_->bios_confirm_open = 1;
  auto draw = [&] { draw_bios_and_build_modals(m_); };
  // Without a rebuild or disc-prepare hook the main button stays disabled:
  // pressing it changes nothing.
  ASSERT_TRUE(click(draw, "bios_main"));
  EXPECT_EQ(m_->bios_confirm_open, 1);
  EXPECT_STREQ(m_->settings.bios_path, "/bios/old.bin");
  // "Use OpenBIOS" leaves no BIOS chosen and closes the modal.
  ASSERT_TRUE(click(draw, "bios_openbios"));
  EXPECT_EQ(m_->bios_confirm_open, 0);
  EXPECT_STREQ(m_->settings.bios_path, "");
  launcher_debug_record_items_for_test();
  ImGui::NewFrame();
  draw();
  ImGui::Render();
  float x, y, w, h;
  EXPECT_FALSE(launcher_debug_item_for_test("bios_openbios", &x, &y, &w, &h));
}

// Host jobs that succeed at once.
i32 job_done(const char *input, char *result, i32 size, char *, i32, VezodoLauncherCProgressFn,
             void *) {
  snprintf(result, size_t(size), "%s", input);
  return 1;
}
i32 bios_prepared(const char *, char *, i32, VezodoLauncherCProgressFn, void *) {
  return 1;
}

// Every button of the BIOS-not-ready, FMV-playback and FMV-timing modals
// closes its modal and does its own work: the host job it names, the
// OpenBIOS choice, or nothing at all.
TEST_F(GamePanelDrawn, BuildModalsEachButton) {
  SidecarCleanup sidecars;
  struct Case {
    const char *name;
    i32 LauncherModel::*flag;
    const char *button;
    const char *job_title;  // null: no job starts
    const char *bios_after;
  } cases[] = {
      {"BIOS not ready: prepare", &LauncherModel::bios_play_prompt_open, "bios_main",
       "Prepare this BIOS", "/bios/retail.bin"},
      {"BIOS not ready: OpenBIOS", &LauncherModel::bios_play_prompt_open, "bios_openbios", nullptr,
       ""},
      {"BIOS not ready: cancel", &LauncherModel::bios_play_prompt_open, "bios_cancel", nullptr,
       "/bios/retail.bin"},
      {"FMV playback: start", &LauncherModel::confirm_playback_optimize, "pgo_start",
       "Optimize FMV Playback", "/bios/retail.bin"},
      {"FMV playback: cancel", &LauncherModel::confirm_playback_optimize, "pgo_cancel", nullptr,
       "/bios/retail.bin"},
      {"FMV timing: rebuild", &LauncherModel::confirm_movie_timing, "fmv_timing_accept",
       "Apply FMV Timing Opt", "/bios/retail.bin"},
      {"FMV timing: cancel", &LauncherModel::confirm_movie_timing, "fmv_timing_cancel", nullptr,
       "/bios/retail.bin"},
  };
  auto draw = [&] { draw_bios_and_build_modals(m_); };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    m_->desc.setup_mode = m_->desc.uses_bios = 1;
    m_->desc.bios_prepare = bios_prepared;
    m_->desc.pgo_job = m_->desc.fmv_timing_job = job_done;
    snprintf(m_->settings.bios_path, sizeof m_->settings.bios_path, "/bios/retail.bin");
    m_->job_title[0] = 0;
    m_->*c.flag = 1;
    ASSERT_TRUE(click(draw, c.button));
    EXPECT_EQ(m_->*c.flag, 0);
    EXPECT_EQ(m_->job_running != 0, c.job_title != nullptr);
    EXPECT_STREQ(m_->job_title, c.job_title ? c.job_title : "");
    launcher_model_finish_jobs(m_);
    EXPECT_STREQ(m_->settings.bios_path, c.bios_after);
    // The modal is gone from the next frame on.
    launcher_debug_record_items_for_test();
    ImGui::NewFrame();
    draw();
    ImGui::Render();
    float x, y, w, h;
    EXPECT_FALSE(launcher_debug_item_for_test(c.button, &x, &y, &w, &h));
  }
}

// The BIOS and FMV confirmations keep the gaps they name, Dear ImGui's item
// spacing included: 8 under the text, 6 before the last line, 12 before the
// buttons (12 after the selection when there is no status line).
TEST_F(GamePanelDrawn, ConfirmationGaps) {
  const struct {
    const char *name;
    i32 LauncherModel::*flag;
    const char *first, *second, *third, *button;
  } cases[] = {
      {"Switch BIOS", &LauncherModel::bios_confirm_open, "bios_text", "bios_selected",
       "bios_status", "bios_main"},
      {"BIOS not ready", &LauncherModel::bios_play_prompt_open, "bios_text", "bios_selected",
       "bios_status", "bios_main"},
      {"FMV playback", &LauncherModel::confirm_playback_optimize, "fmv_text", "fmv_expect",
       "fmv_peers", "pgo_start"},
      {"FMV timing", &LauncherModel::confirm_movie_timing, "fmv_text", "fmv_expect", "fmv_peers",
       "fmv_timing_accept"},
  };
  for (bool status : {true, false})
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (status ? " with status" : ""));
      snprintf(m_->bios_status_text, sizeof m_->bios_status_text, "%s",
               status ? "BIOS check failed: wrong size." : "");
      m_->*c.flag = 1;
      for (int f = 0; f < 3; f++) {
        launcher_debug_record_items_for_test();
        ImGui::NewFrame();
        draw_bios_and_build_modals(m_);
        ImGui::Render();
      }
      const Rect first = item(c.first), second = item(c.second), third = item(c.third),
                 button = item(c.button);
      ASSERT_TRUE(first.found && second.found && button.found);
      m_->*c.flag = 0;  // closes in the next frames
      for (int f = 0; f < 2; f++) {
        ImGui::NewFrame();
        draw_bios_and_build_modals(m_);
        ImGui::Render();
      }
      EXPECT_NEAR(second.y - (first.y + first.h), 8, 0.5f);
      if (!third.found) {
        EXPECT_FALSE(status);
        EXPECT_NEAR(button.y - (second.y + second.h), 12, 0.5f);
        continue;
      }
      EXPECT_NEAR(third.y - (second.y + second.h), 6, 0.5f);
      EXPECT_NEAR(button.y - (third.y + third.h), 12, 0.5f);
    }
  m_->bios_status_text[0] = 0;
}

TEST_F(GamePanelDrawn, MsuOfferAnswered) {
  m_->msu1_offer_pending = 1;
  auto draw = [&] { panel_in_window(880); };
  ASSERT_TRUE(click(draw, "msu1_skip"));
  EXPECT_EQ(m_->msu1_offer_pending, 0);
  EXPECT_EQ(m_->msu1_offer_answered, 1);
}

// The Save row reads "no save yet" while there is no save file (also while
// no file that plays names one) and the save file's own name when there is
// one, wherever under the save folder it lies; Import always asks for a file.
TEST_F(GamePanelDrawn, SaveRowNamesTheFileAndImportAlwaysAsks) {
  auto draw = [&] { panel_in_window(880); };
  const std::string folder = dir_.file("rom-1a2b3c4d");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  write_text(folder + "/save.srm", "sram");
  m_->desc.save_root = dir_.path().c_str();
  const struct {
    std::string save;
    const char *shown;
  } kCases[] = {{"", "no save yet"},
                {dir_.file("game.srm"), "no save yet"},
                {folder + "/save.srm", "save.srm"}};
  s_result = 0;
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.save);
    snprintf(m_->save_path, sizeof m_->save_path, "%s", c.save.c_str());
    s_title.clear();
    ASSERT_TRUE(click(draw, "save_import"));
    EXPECT_EQ(s_title, "Import SRAM save");
    const DrawnText text = headless_imgui_drawn_text();
    EXPECT_TRUE(text.has(std::string("Save") + c.shown));
    EXPECT_FALSE(text.has("rom-1a2b3c4d"));
    EXPECT_FALSE(text.has("pick a ROM"));
  }
  m_->desc.save_root = nullptr;
}

// "Copy details" puts the file's report on the clipboard and sets no status.
TEST_F(GamePanelDrawn, CopyDetailsCopiesWithoutAStatus) {
  m_->rom_verdict = LM_VERDICT_NOT_ROM;
  m_->rom_route = VEZODO_ROM_ROUTE_NOT_ROM;
  snprintf(m_->rom_detail, sizeof m_->rom_detail, "This is not a SNES ROM (24 bytes).");
  m_->status_text[0] = 0;
  auto draw = [&] { panel_in_window(880); };
  ASSERT_TRUE(click(draw, "copy_details"));
  const char *clip = ImGui::GetClipboardText();
  ASSERT_NE(clip, nullptr);
  EXPECT_NE(std::string(clip).find("game.sfc"), std::string::npos) << clip;
  EXPECT_STREQ(m_->status_text, "");
}

// A save file that opens is a save, an empty one too: Clear acts on it.
// The save row opens only a regular file (a link to one included), without
// waiting: a folder, a pipe or a link to nothing there is no save, shown as
// "no save yet" with Clear disabled, and a pipe never holds the frame.
TEST_F(GamePanelDrawn, TheSaveRowOpensOnlyARegularFile) {
  write_text(dir_.file("real.srm"), "sram");
  ASSERT_EQ(mkdir(dir_.file("folder.srm").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir_.file("pipe.srm").c_str(), 0600), 0);
  ASSERT_EQ(symlink(dir_.file("real.srm").c_str(), dir_.file("link.srm").c_str()), 0);
  ASSERT_EQ(symlink(dir_.file("none.srm").c_str(), dir_.file("dangling.srm").c_str()), 0);
  const struct {
    const char *name;
    bool save;
  } kCases[] = {{"real.srm", true},
                {"link.srm", true},
                {"folder.srm", false},
                {"pipe.srm", false},
                {"dangling.srm", false}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    snprintf(m_->save_path, sizeof m_->save_path, "%s", dir_.file(c.name).c_str());
    auto drawn = std::async(std::launch::async, [&] { draw(900); });
    bool waited = false;
    // A row that waits on the pipe is let go by a writer, so the test ends.
    while (drawn.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      waited = true;
      const int fd = open(dir_.file("pipe.srm").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
    }
    EXPECT_FALSE(waited);
    const DrawnText text = headless_imgui_drawn_text();
    EXPECT_EQ(text.has("no save yet"), !c.save);
    EXPECT_EQ(text.has(c.name), c.save);
    // Disabled, Clear is drawn fainter than Import.
    EXPECT_EQ(text.colour_of("Clear") == text.colour_of("Import"), c.save);
  }
}

TEST_F(GamePanelDrawn, AnEmptySaveFileIsASave) {
  write_text(dir_.file("game.srm"), "");
  draw(900);
  EXPECT_FALSE(headless_imgui_drawn_text().has("no save yet"));
  auto draw_panel = [&] { panel_in_window(880); };
  ASSERT_TRUE(click(draw_panel, "save_clear"));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("game.srm")));
}

}  // namespace
