// The in-game menu model and its standard pages: sections and folders from
// item paths, navigation, value stepping, two-press confirmation, status.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher_ui/vezodo_runtime_ui.h"
#include "tests/launcher/runtime_ui_host.h"

namespace {

using Ui = std::unique_ptr<VezodoRuntimeUi, void (*)(VezodoRuntimeUi *)>;

// Callers may pass a temporary descriptor. When creation is refused the pointer is null, which the
// tests can check, and the deleter is then not run.
Ui make(const VezodoRuntimeUiDesc &d) {
  return Ui(vezodo_runtime_ui_create(&d), vezodo_runtime_ui_destroy);
}
Ui make_standard(const VezodoRuntimeUiStandardDesc &d) {
  return Ui(vezodo_runtime_ui_create_standard(&d), vezodo_runtime_ui_destroy);
}

// The label repeats the key, and the defaults fit a toggle from 0 to 1. Everything not set here,
// such as the choice tables, stays null or zero, so a test adds those itself.
VezodoRuntimeUiItem item(const char *key, const char *path, i32 kind, i32 min = 0, i32 max = 1,
                         i32 step = 1) {
  VezodoRuntimeUiItem it = {};
  it.key = key;
  it.path = path;
  it.label = key;
  it.kind = kind;
  it.min = min;
  it.max = max;
  it.step = step;
  return it;
}

// Rows of the current page as "name" (items by key) or "name/" (folders).
std::vector<std::string> page(const VezodoRuntimeUi *ui) {
  std::vector<std::string> rows;
  char name[256];
  for (int r = 0; r < vezodo_runtime_ui_page_entry_count(ui); r++) {
    // An item row returns its item. Null marks a folder row, whose name has then been written to
    // the buffer.
    const VezodoRuntimeUiItem *it = vezodo_runtime_ui_page_entry(ui, r, name, sizeof name);
    rows.push_back(it ? std::string(it->key) : std::string(name) + "/");
  }
  return rows;
}

std::vector<std::string> sections(const VezodoRuntimeUi *ui) {
  return std::vector<std::string>(ui->sections, ui->sections + ui->section_count);
}

// Sends a key going down; a release has to be sent through the library call itself.
bool press(VezodoRuntimeUi *ui, int event, bool repeat = false) {
  return vezodo_runtime_ui_handle_input(ui, event, true, repeat);
}

// A path's first part names the section and the rest names nested folders. Paths with an empty
// part ("/Hidden", "Display/", "Display//X") put their item on no page, while an empty or null
// path falls into "Settings".
TEST(RuntimeUi, SectionsAndFoldersComeFromPaths) {
  RuntimeUiTestHost host;
  VezodoRuntimeUiItem items[] = {
      item("a", "Display", VEZODO_RUNTIME_UI_TOGGLE),
      item("hidden", "/Hidden", VEZODO_RUNTIME_UI_TOGGLE),
      item("adv1", "Display/Advanced", VEZODO_RUNTIME_UI_TOGGLE),
      item("b", "Display", VEZODO_RUNTIME_UI_TOGGLE),
      item("hdr", "Display/Advanced/HDR", VEZODO_RUNTIME_UI_TOGGLE),
      item("adv2", "Display/Advanced", VEZODO_RUNTIME_UI_TOGGLE),
      item("trail", "Display/", VEZODO_RUNTIME_UI_TOGGLE),
      item("double", "Display//X", VEZODO_RUNTIME_UI_TOGGLE),
      item("plural", "Displays", VEZODO_RUNTIME_UI_TOGGLE),
      item("none", "", VEZODO_RUNTIME_UI_TOGGLE),
      item("null", nullptr, VEZODO_RUNTIME_UI_TOGGLE),
  };
  Ui ui = make(host.desc(items, std::size(items)));
  ASSERT_TRUE(ui);
  // Sections stand in the order in which the items first name them. "Displays" is a section of its
  // own, although it begins with the name of another.
  EXPECT_EQ(sections(ui.get()), (std::vector<std::string>{"Display", "Displays", "Settings"}));

  vezodo_runtime_ui_enter_section(ui.get(), 0);
  // A folder takes the place of its first item and is listed once: "Advanced" stands between a and
  // b because adv1 does, and adv2 adds no second row.
  EXPECT_EQ(page(ui.get()), (std::vector<std::string>{"a", "Advanced/", "b"}));
  // Only items lying directly in the section count here, not folder rows, so b has index 1
  // although it is on row 2 of the page. An index past the end gives null.
  EXPECT_EQ(vezodo_runtime_ui_section_item_count(ui.get(), 0), 2);
  EXPECT_STREQ(vezodo_runtime_ui_section_item(ui.get(), 0, 1)->key, "b");
  EXPECT_EQ(vezodo_runtime_ui_section_item(ui.get(), 0, 2), nullptr);

  EXPECT_FALSE(vezodo_runtime_ui_enter_folder(ui.get(), 0));  // an item row
  ASSERT_TRUE(vezodo_runtime_ui_enter_folder(ui.get(), 1));
  EXPECT_EQ(page(ui.get()), (std::vector<std::string>{"adv1", "HDR/", "adv2"}));
  ASSERT_TRUE(vezodo_runtime_ui_enter_folder(ui.get(), 1));
  EXPECT_EQ(page(ui.get()), (std::vector<std::string>{"hdr"}));
  char title[256];
  vezodo_runtime_ui_page_title(ui.get(), title, sizeof title);
  EXPECT_STREQ(title, "Display > Advanced > HDR");
  char small[12];
  // "Display" takes 7 bytes and the separator 3, which would leave 2 of the 12, so the title ends
  // after the section name.
  vezodo_runtime_ui_page_title(ui.get(), small, sizeof small);
  EXPECT_STREQ(small, "Display");  // stops before " > " would leave under 4 bytes

  EXPECT_TRUE(vezodo_runtime_ui_leave_folder(ui.get()));
  // Leaving a folder puts the cursor back on that folder's row in the parent page, not on the
  // first row: HDR was row 1 of Advanced, and Advanced is row 1 of Display.
  EXPECT_EQ(ui->row, 1);
  EXPECT_STREQ(ui->folder, "Advanced");
  EXPECT_TRUE(vezodo_runtime_ui_leave_folder(ui.get()));
  EXPECT_EQ(ui->row, 1);
  // At the top of a section there is no folder left to leave. The call reports this and does not
  // go back to the section list.
  EXPECT_FALSE(vezodo_runtime_ui_leave_folder(ui.get()));

  vezodo_runtime_ui_enter_section(ui.get(), 2);
  EXPECT_EQ(page(ui.get()), (std::vector<std::string>{"none", "null"}));
}

// Two limits apply to entering a folder: eight levels, and 191 bytes for the folder path, which
// does not include the section name.
TEST(RuntimeUi, FoldersStopAtEightLevelsAnd191Bytes) {
  RuntimeUiTestHost host;
  std::string deep = "S/1/2/3/4/5/6/7/8/9";
  std::string long_path = "L/" + std::string(100, 'a') + "/" + std::string(90, 'b');
  std::string longer_path = "L/" + std::string(100, 'a') + "/" + std::string(91, 'c');
  VezodoRuntimeUiItem items[] = {
      item("deep", deep.c_str(), VEZODO_RUNTIME_UI_TOGGLE),
      item("fits", long_path.c_str(), VEZODO_RUNTIME_UI_TOGGLE),
      item("too_long", longer_path.c_str(), VEZODO_RUNTIME_UI_TOGGLE),
  };
  Ui ui = make(host.desc(items, std::size(items)));
  vezodo_runtime_ui_open_section(ui.get(), "S");
  // Each of these pages holds a single row, the next folder, so row 0 leads down every time.
  for (int level = 0; level < 8; level++) ASSERT_TRUE(vezodo_runtime_ui_enter_folder(ui.get(), 0));
  EXPECT_STREQ(ui->folder, "1/2/3/4/5/6/7/8");
  EXPECT_FALSE(vezodo_runtime_ui_enter_folder(ui.get(), 0));  // a ninth level
  // Acting on the folder row through the adjusting call must not get past the depth limit either.
  vezodo_runtime_ui_adjust_current(ui.get(), 1, true, false);
  EXPECT_EQ(ui->folder_depth, 8);

  vezodo_runtime_ui_open_section(ui.get(), "L");
  ASSERT_TRUE(vezodo_runtime_ui_enter_folder(ui.get(), 0));
  // A folder whose path is too long to enter is still listed in its parent page; only entering it
  // fails.
  EXPECT_EQ(page(ui.get()),
            (std::vector<std::string>{std::string(90, 'b') + "/", std::string(91, 'c') + "/"}));
  EXPECT_FALSE(vezodo_runtime_ui_enter_folder(ui.get(), 1));  // 100 + 1 + 91 = 192 bytes
  EXPECT_TRUE(vezodo_runtime_ui_enter_folder(ui.get(), 0));   // exactly 191
  EXPECT_EQ(strlen(ui->folder), 191u);
}

// A page is found by its whole path, however long the section name: cut,
// the path would be another page's, which would then lend this page its
// rows, and a change on one of them would change the other page's setting.
TEST(RuntimeUi, LongSectionNamesKeepTheirOwnRows) {
  RuntimeUiTestHost host;
  // The first two names agree in their first 511 bytes, so a path cut to that length would make
  // the 600-byte section look like the 511-byte one.
  const std::string long_section(600, 's'), near_section(511, 's'), section(400, 't');
  const std::string folder = section + "/" + std::string(150, 'f');
  // The same trap with folders: 400 + 1 + 110 is 511 bytes, exactly what would remain of the
  // 551-byte path of "deep" if it were cut there.
  const std::string near_folder = section + "/" + std::string(110, 'f');
  VezodoRuntimeUiItem items[] = {
      item("mine", long_section.c_str(), VEZODO_RUNTIME_UI_TOGGLE),
      item("other", near_section.c_str(), VEZODO_RUNTIME_UI_TOGGLE),
      item("deep", folder.c_str(), VEZODO_RUNTIME_UI_TOGGLE),
      item("near", near_folder.c_str(), VEZODO_RUNTIME_UI_TOGGLE),
  };
  // All toggles start at 0, so the one that reads 1 after a press shows which setting was really
  // written.
  for (const char *key : {"mine", "other", "deep", "near"}) host.values[key] = 0;
  Ui ui = make(host.desc(items, std::size(items)));
  ASSERT_TRUE(ui);
  ASSERT_TRUE(vezodo_runtime_ui_open_section(ui.get(), long_section.c_str()));
  EXPECT_EQ(page(ui.get()), (std::vector<std::string>{"mine"}));
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_ACCEPT);
  EXPECT_EQ(host.values["mine"], 1);
  EXPECT_EQ(host.values["other"], 0);

  // A section of 400 bytes inside a folder of 150: 551 bytes of path.
  ASSERT_TRUE(vezodo_runtime_ui_open_section(ui.get(), section.c_str()));
  ASSERT_TRUE(vezodo_runtime_ui_enter_folder(ui.get(), 0));
  EXPECT_EQ(page(ui.get()), (std::vector<std::string>{"deep"}));
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_ACCEPT);
  EXPECT_EQ(host.values["deep"], 1);
  EXPECT_EQ(host.values["near"], 0);
}

// Follows one menu from closed to open, down into a folder and back out, then opens it again by
// section name. The host's record of open and close notices is checked at the end, so each step
// adds to the expected list.
TEST(RuntimeUi, OpeningClosingAndBackFollowTheMenuLife) {
  RuntimeUiTestHost host;
  VezodoRuntimeUiItem items[] = {item("a", "A/F", VEZODO_RUNTIME_UI_TOGGLE),
                                 item("b", "B", VEZODO_RUNTIME_UI_TOGGLE)};
  Ui ui = make(host.desc(items, std::size(items)));
  EXPECT_FALSE(press(ui.get(), VEZODO_RUNTIME_UI_EVENT_DOWN));  // closed: not taken
  // A held Menu key does not open the menu; only a fresh press does. While closed the menu returns
  // false, which leaves the event to the caller.
  EXPECT_FALSE(press(ui.get(), VEZODO_RUNTIME_UI_EVENT_MENU, true));
  EXPECT_TRUE(press(ui.get(), VEZODO_RUNTIME_UI_EVENT_MENU));
  EXPECT_TRUE(vezodo_runtime_ui_is_open(ui.get()));
  // While the menu is open a release is taken as well, but it moves nothing: the section is still
  // 0 below.
  EXPECT_TRUE(vezodo_runtime_ui_handle_input(ui.get(), VEZODO_RUNTIME_UI_EVENT_DOWN, false, false));
  EXPECT_TRUE(press(ui.get(), 7));  // unknown events are swallowed while open
  EXPECT_EQ(ui->section, 0);

  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_UP);  // wraps to the last section
  EXPECT_EQ(ui->section, 1);
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_DOWN);
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_ACCEPT, true);  // no entering on repeat
  EXPECT_EQ(ui->in_section, 0);
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_ACCEPT);
  EXPECT_EQ(ui->in_section, 1);
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_ACCEPT);  // the folder row
  EXPECT_STREQ(ui->folder, "F");
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_BACK, true);
  EXPECT_STREQ(ui->folder, "F");
  // Each Back undoes one level: first the folder, then the section, then the menu itself. Repeats
  // are ignored, so holding the key does not run through all of them.
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_BACK);
  EXPECT_STREQ(ui->folder, "");
  EXPECT_EQ(ui->in_section, 1);
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_BACK);
  EXPECT_EQ(ui->in_section, 0);
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_BACK);
  EXPECT_FALSE(vezodo_runtime_ui_is_open(ui.get()));

  EXPECT_TRUE(vezodo_runtime_ui_open_section(ui.get(), "B"));
  // An unknown name fails and leaves the menu as it was, inside section B.
  EXPECT_FALSE(vezodo_runtime_ui_open_section(ui.get(), "Missing"));
  EXPECT_EQ(ui->section, 1);
  EXPECT_EQ(ui->in_section, 1);
  // Opening an open menu still returns it to the section list, although the host hears nothing.
  vezodo_runtime_ui_open(ui.get());  // already open: no second notice
  EXPECT_EQ(ui->in_section, 0);
  ui.reset();  // destroying an open menu tells the host it closed
  // In order: opened by Menu, closed by the last Back, opened by section name, closed by the
  // destructor.
  EXPECT_EQ(host.open_changes, (std::vector<int>{1, 0, 1, 0}));
}

// With nav_flags at 1 the cursor passes over disabled rows, both when moving and when a section is
// entered; with 0 it can stop on them. Movement wraps at both ends either way.
TEST(RuntimeUi, UpAndDownWrapAndSkipDisabledRows) {
  struct Case {
    const char *name;
    int nav_flags;
    std::set<std::string> disabled;
    int start;
    int event;
    int first_row;  // after entering the section
    int expected;
  };
  // In "skip wraps", Down from row 2 passes d, wraps, passes a and stops on b, row 1. In "first
  // row skips", Up from row 2 passes b and a and wraps to row 3. With every row disabled the
  // search ends where it began instead of running on.
  const Case cases[] = {
      {"down wraps", 0, {}, 3, VEZODO_RUNTIME_UI_EVENT_DOWN, 0, 0},
      {"up wraps", 0, {}, 0, VEZODO_RUNTIME_UI_EVENT_UP, 0, 3},
      {"disabled not skipped", 0, {"b"}, 0, VEZODO_RUNTIME_UI_EVENT_DOWN, 0, 1},
      {"disabled skipped", 1, {"b"}, 0, VEZODO_RUNTIME_UI_EVENT_DOWN, 0, 2},
      {"skip wraps", 1, {"d", "a"}, 2, VEZODO_RUNTIME_UI_EVENT_DOWN, 1, 1},
      {"first row skips", 1, {"a", "b"}, 2, VEZODO_RUNTIME_UI_EVENT_UP, 2, 3},
      {"all disabled stays", 1, {"a", "b", "c", "d"}, 1, VEZODO_RUNTIME_UI_EVENT_DOWN, 0, 1},
  };
  VezodoRuntimeUiItem items[] = {
      item("a", "S", VEZODO_RUNTIME_UI_TOGGLE), item("b", "S", VEZODO_RUNTIME_UI_TOGGLE),
      item("c", "S", VEZODO_RUNTIME_UI_TOGGLE), item("d", "S", VEZODO_RUNTIME_UI_TOGGLE)};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeUiTestHost host;
    host.disabled = c.disabled;
    VezodoRuntimeUiDesc d = host.desc(items, std::size(items));
    d.nav_flags = c.nav_flags;
    Ui ui = make(d);
    vezodo_runtime_ui_open_section(ui.get(), "S");
    EXPECT_EQ(ui->row, c.first_row);
    // Set directly, so that the move starts from the case's own row and not from the one that
    // entering the section chose.
    ui->row = c.start;
    press(ui.get(), c.event);
    EXPECT_EQ(ui->row, c.expected);
  }
}

// One key press on a one-item menu for each case. It checks the value written, and also that a
// press which changes nothing neither saves nor shows a status.
TEST(RuntimeUi, ValueSteps) {
  static const char *const kLabels[] = {"Ten", "Twenty", "Thirty"};
  static const i32 kValues[] = {10, 20, 30};
  VezodoRuntimeUiItem toggle = item("t", "S", VEZODO_RUNTIME_UI_TOGGLE);
  VezodoRuntimeUiItem integer = item("i", "S", VEZODO_RUNTIME_UI_INTEGER, 0, 100, 10);
  VezodoRuntimeUiItem zero_step = item("z", "S", VEZODO_RUNTIME_UI_INTEGER, -5, 5, 0);
  // This choice writes the numbers from its value table, not the position in it. The ranged choice
  // below has no tables and steps through 3, 4 and 5 themselves.
  VezodoRuntimeUiItem valued = item("v", "S", VEZODO_RUNTIME_UI_CHOICE, 0, 2);
  valued.choice_labels = kLabels;
  valued.choice_values = kValues;
  valued.choice_count = 3;
  VezodoRuntimeUiItem ranged = item("r", "S", VEZODO_RUNTIME_UI_CHOICE, 3, 5);
  // The minimum lies above the maximum, so there is no value to step to.
  VezodoRuntimeUiItem empty = item("e", "S", VEZODO_RUNTIME_UI_CHOICE, 5, 3);
  struct Case {
    const char *name;
    VezodoRuntimeUiItem item;
    int value;
    int event;
    bool repeat;
    int expected;
    bool saved;
  };
  // Integers stop at their limits while choices wrap. An integer at 95 with step 10 would reach
  // 105 and is held at 100. The choice value 15 is not in the table, so it counts as index 0 and
  // Right goes to index 1, which is 20. Toggles flip whichever direction is pressed, but not on a
  // repeat, where an integer does keep stepping.
  const Case cases[] = {
      {"toggle ignores direction", toggle, 1, VEZODO_RUNTIME_UI_EVENT_RIGHT, false, 0, true},
      {"toggle not on repeat", toggle, 1, VEZODO_RUNTIME_UI_EVENT_RIGHT, true, 1, false},
      {"toggle by accept", toggle, 0, VEZODO_RUNTIME_UI_EVENT_ACCEPT, false, 1, true},
      {"integer step", integer, 50, VEZODO_RUNTIME_UI_EVENT_LEFT, true, 40, true},
      {"integer at max", integer, 100, VEZODO_RUNTIME_UI_EVENT_RIGHT, false, 100, false},
      {"integer clamps", integer, 95, VEZODO_RUNTIME_UI_EVENT_RIGHT, false, 100, true},
      {"zero step counts as one", zero_step, 5, VEZODO_RUNTIME_UI_EVENT_LEFT, false, 4, true},
      {"value not in table is index 0", valued, 15, VEZODO_RUNTIME_UI_EVENT_RIGHT, false, 20, true},
      {"values wrap left", valued, 10, VEZODO_RUNTIME_UI_EVENT_LEFT, false, 30, true},
      {"range wraps right", ranged, 5, VEZODO_RUNTIME_UI_EVENT_RIGHT, false, 3, true},
      {"range wraps left", ranged, 3, VEZODO_RUNTIME_UI_EVENT_LEFT, false, 5, true},
      {"far out of range lands inside", ranged, -1000000, VEZODO_RUNTIME_UI_EVENT_RIGHT, false, 3,
       true},
      {"empty range does nothing", empty, 4, VEZODO_RUNTIME_UI_EVENT_RIGHT, false, 4, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeUiTestHost host;
    host.values[c.item.key] = c.value;
    Ui ui = make(host.desc(&c.item, 1));
    vezodo_runtime_ui_open_section(ui.get(), "S");
    press(ui.get(), c.event, c.repeat);
    EXPECT_EQ(host.values[c.item.key], c.expected);
    // A change is saved exactly once. At the maximum the value stays the same, so nothing is
    // saved.
    EXPECT_EQ(host.saved, c.saved ? 1 : 0);
    EXPECT_STREQ(ui->status_text, c.saved ? "Saved" : "");
    EXPECT_EQ(ui->status_frames, c.saved ? 90 : 0);
  }
}

// Success is reported only when the host accepts the change. The same menu is used with failing
// callbacks, then with a disabled row, then normally, so the order of the steps matters.
TEST(RuntimeUi, FailingOrMissingCallbacksChangeNothing) {
  VezodoRuntimeUiItem items[] = {item("i", "S", VEZODO_RUNTIME_UI_INTEGER, 0, 9),
                                 item("act", "S", VEZODO_RUNTIME_UI_ACTION)};
  RuntimeUiTestHost host;
  host.values["i"] = 3;
  // Both keys fail in the host, so neither the step nor the action may count as a save or set a
  // status.
  host.failing = {"i", "act"};
  Ui ui = make(host.desc(items, std::size(items)));
  vezodo_runtime_ui_open_section(ui.get(), "S");
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_RIGHT);
  EXPECT_EQ(host.values["i"], 3);
  // Moves to the action row, where the cursor stays for the presses that follow.
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_DOWN);
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_ACCEPT);
  EXPECT_EQ(host.saved, 0);
  EXPECT_STREQ(ui->status_text, "");

  host.disabled = {"act"};
  // The failures are lifted first, so that only the disabled state can be what stops the next
  // press.
  host.failing.clear();
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_ACCEPT);  // disabled: not run
  EXPECT_TRUE(host.actions.empty());
  // Enabled again, so in the next two presses it is the kind of press that keeps the action from
  // running.
  host.disabled.clear();
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_ACCEPT, true);  // not on repeat
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_RIGHT);         // not without accept
  EXPECT_TRUE(host.actions.empty());
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_ACCEPT);
  EXPECT_EQ(host.actions, (std::vector<std::string>{"act"}));
  EXPECT_STREQ(ui->status_text, "Done");
  EXPECT_EQ(ui->status_frames, 90);

  // Without a value reader the row shows "?" and cannot change.
  VezodoRuntimeUiDesc d = host.desc(items, std::size(items));
  // Only this copy of the descriptor loses its reader; the host still holds 3, so an unwanted
  // write would show.
  d.get_value = nullptr;
  Ui bare = make(d);
  vezodo_runtime_ui_open_section(bare.get(), "S");
  press(bare.get(), VEZODO_RUNTIME_UI_EVENT_RIGHT);
  EXPECT_EQ(host.values["i"], 3);
  VezodoRuntimeUiViewRow row;
  ASSERT_TRUE(vezodo_runtime_ui_view_row(bare.get(), 0, &row));
  EXPECT_STREQ(row.value, "?");
}

// The first accept shows a prompt and the second runs the action, but only while the prompt's
// frame counter is above zero. Running out, another status and closing the menu each cancel the
// request.
TEST(RuntimeUi, TwoPressConfirmationLivesAsLongAsItsPrompt) {
  VezodoRuntimeUiStandardDesc sd = {};
  RuntimeUiTestHost host;
  sd.desc = host.desc(nullptr, 0);
  // The rows follow the standard order, not the order of the flags here: reset is row 0, so one
  // Down reaches quit.
  sd.flags = VEZODO_RUNTIME_UI_STD_QUIT | VEZODO_RUNTIME_UI_STD_RESET;
  Ui ui = make_standard(sd);
  ASSERT_TRUE(ui);
  vezodo_runtime_ui_open_section(ui.get(), "System");
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_DOWN);  // "Quit game"
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_ACCEPT);
  EXPECT_STREQ(ui->status_text, "Press again to quit");
  EXPECT_EQ(ui->status_frames, 180);
  EXPECT_TRUE(host.actions.empty());
  ui->status_frames = 1;  // what 179 rendered frames leave
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_ACCEPT);
  EXPECT_EQ(host.actions, (std::vector<std::string>{"system.quit"}));

  // After the prompt ran out, the second press asks again.
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_ACCEPT);
  // Stands for all the frames of the prompt having been drawn.
  ui->status_frames = 0;
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_ACCEPT);
  EXPECT_EQ(host.actions.size(), 1u);
  EXPECT_STREQ(ui->status_text, "Press again to quit");
  // Another status drops the pending confirmation.
  vezodo_runtime_ui_set_status(ui.get(), "Hello");
  // The earlier request is gone, so this press only asks again. That also leaves a request pending
  // for the close below to drop.
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_ACCEPT);
  EXPECT_EQ(host.actions.size(), 1u);
  // Closing drops it together with the prompt.
  vezodo_runtime_ui_close(ui.get());
  EXPECT_EQ(ui->confirm_pending, nullptr);
  EXPECT_STREQ(ui->status_text, "");

  // The host's own confirmations compare keys; two null keys are equal.
  VezodoRuntimeUiItem a = item(nullptr, "S", VEZODO_RUNTIME_UI_ACTION);
  VezodoRuntimeUiItem b = item(nullptr, "S", VEZODO_RUNTIME_UI_ACTION);
  VezodoRuntimeUiItem c = item("", "S", VEZODO_RUNTIME_UI_ACTION);
  // These items are not in the menu's list, and the menu is closed; confirming works on the key
  // alone. A null prompt gives the default text.
  EXPECT_FALSE(vezodo_runtime_ui_confirm(ui.get(), &a, nullptr));
  EXPECT_STREQ(ui->status_text, "Press again to confirm");
  // A different item, but its key matches the one asked about, so this counts as the second press.
  EXPECT_TRUE(vezodo_runtime_ui_confirm(ui.get(), &b, nullptr));
  // A confirmation is used up once given, so the same key has to ask again.
  EXPECT_FALSE(vezodo_runtime_ui_confirm(ui.get(), &a, "Sure?"));
  EXPECT_TRUE(vezodo_runtime_ui_confirm(ui.get(), &c, nullptr));  // null counts as ""
  EXPECT_FALSE(vezodo_runtime_ui_confirm(ui.get(), nullptr, nullptr));
  // An empty prompt shows nothing but still lasts its 180 frames.
  EXPECT_FALSE(vezodo_runtime_ui_confirm(ui.get(), &a, ""));
  EXPECT_STREQ(ui->status_text, "");
  EXPECT_EQ(ui->status_frames, 180);
  // The request is still pending although no text was shown, because it depends on the frame
  // counter and not on the prompt's text.
  EXPECT_TRUE(vezodo_runtime_ui_confirm(ui.get(), &a, ""));
}

// Accept on a text row starts editing with a copy of the host's text, and committing hands the new
// text back to the host. Long text is cut to the size of the buffer it goes into.
TEST(RuntimeUi, TextItemsEditAndCommit) {
  VezodoRuntimeUiItem items[] = {item("name", "S", VEZODO_RUNTIME_UI_TEXT),
                                 item("other", "S", VEZODO_RUNTIME_UI_TEXT)};
  RuntimeUiTestHost host;
  host.texts["name"] = std::string(200, 'x');
  Ui ui = make(host.desc(items, std::size(items)));
  vezodo_runtime_ui_open_section(ui.get(), "S");
  EXPECT_FALSE(vezodo_runtime_ui_wants_text_input(ui.get()));
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_ACCEPT);
  EXPECT_TRUE(vezodo_runtime_ui_wants_text_input(ui.get()));
  // Of the 200 characters, 127 fit into the edit buffer and 95 into a view row's value, each
  // followed by the closing zero byte.
  EXPECT_EQ(strlen(ui->edit_buffer), 127u);
  VezodoRuntimeUiViewRow row;
  ASSERT_TRUE(vezodo_runtime_ui_view_row(ui.get(), 0, &row));
  EXPECT_EQ(strlen(row.value), 95u);

  EXPECT_TRUE(vezodo_runtime_ui_commit_text(ui.get(), &items[0], "Ada"));
  EXPECT_EQ(host.texts["name"], "Ada");
  EXPECT_STREQ(ui->status_text, "Saved");
  EXPECT_EQ(host.saved, 1);
  host.failing = {"name"};
  // The commit passes on the host's refusal.
  EXPECT_FALSE(vezodo_runtime_ui_commit_text(ui.get(), &items[0], "Bob"));
  EXPECT_FALSE(vezodo_runtime_ui_commit_text(ui.get(), &items[0], nullptr));

  // Filled beforehand, to show that a failed read empties the buffer and does not leave the old
  // contents.
  char text[8] = "junk";
  vezodo_runtime_ui_current_text(ui.get(), &items[1], text, sizeof text);  // get_text fails
  EXPECT_STREQ(text, "");
  vezodo_runtime_ui_close(ui.get());
  // Closing the menu also ends the editing, so it does not go on asking for text input.
  EXPECT_FALSE(ui->editing_text);
}

// How each kind of row turns its value into text. The items are listed in row order, so a row
// number below is also an index into the array.
TEST(RuntimeUi, ViewRowsValueTexts) {
  static const char *const kLabels[] = {"Low", "High"};
  static const i32 kValues[] = {1, 9};
  VezodoRuntimeUiItem items[] = {
      item("tog", "S", VEZODO_RUNTIME_UI_TOGGLE),
      item("int", "S", VEZODO_RUNTIME_UI_INTEGER, -10, 10),
      item("valued", "S", VEZODO_RUNTIME_UI_CHOICE),
      item("valued_missing", "S", VEZODO_RUNTIME_UI_CHOICE),
      item("indexed", "S", VEZODO_RUNTIME_UI_CHOICE, 4, 5),
      item("indexed_low", "S", VEZODO_RUNTIME_UI_CHOICE, 4, 5),
      item("indexed_high", "S", VEZODO_RUNTIME_UI_CHOICE, 4, 5),
      item("act", "S", VEZODO_RUNTIME_UI_ACTION),
      item("unknown", "S", VEZODO_RUNTIME_UI_INTEGER),
      item("off", "S/F", VEZODO_RUNTIME_UI_TOGGLE),
  };
  // With a value table the label is the one beside the matching value: 9 gives "High", and 5
  // matches nothing and gives "?".
  for (int i : {2, 3}) {
    items[i].choice_labels = kLabels;
    items[i].choice_values = kValues;
    items[i].choice_count = 2;
  }
  // Without a value table the label's index is the value less the minimum: 5 - 4 = 1 gives "High",
  // while 3 and 6 give -1 and 2, outside the two labels, and show "?".
  for (int i : {4, 5, 6}) {
    items[i].choice_labels = kLabels;
    items[i].choice_count = 2;
  }
  RuntimeUiTestHost host;
  // "unknown" is left out on purpose, so its row shows "?" as one whose value cannot be read.
  host.values = {{"tog", 1},     {"int", -7},        {"valued", 9},       {"valued_missing", 5},
                 {"indexed", 5}, {"indexed_low", 3}, {"indexed_high", 6}, {"act", 0}};
  host.disabled = {"int"};
  Ui ui = make(host.desc(items, std::size(items)));
  vezodo_runtime_ui_open(ui.get());
  VezodoRuntimeUiViewRow row;
  // Before a section is entered the view rows are the sections themselves. There is one, so row 1
  // does not exist.
  ASSERT_TRUE(vezodo_runtime_ui_view_row(ui.get(), 0, &row));
  EXPECT_STREQ(row.label, "S");
  EXPECT_FALSE(vezodo_runtime_ui_view_row(ui.get(), 1, &row));

  vezodo_runtime_ui_enter_section(ui.get(), 0);
  // The disabled integer still shows its value, an action shows ">" and a folder shows nothing.
  const char *expected[] = {"On", "-7", "High", "?", "High", "?", "?", ">", "?", ""};
  ASSERT_EQ(vezodo_runtime_ui_view_row_count(ui.get()), 10);
  for (int r = 0; r < 10; r++) {
    SCOPED_TRACE(r);
    ASSERT_TRUE(vezodo_runtime_ui_view_row(ui.get(), r, &row));
    EXPECT_STREQ(row.value, expected[r]);
    EXPECT_EQ(row.enabled, r == 1 ? 0 : 1);
  }
  // The record still holds the last row read, the folder, which has a label but no item.
  EXPECT_EQ(row.item, nullptr);
  EXPECT_STREQ(row.label, "F");
}

// Creation refuses a null descriptor and an empty item list, and the calls below accept a null
// menu without touching it, so a host whose menu was not created need not check before each call.
TEST(RuntimeUi, NullRecordsAndBadDescriptorsAreRefused) {
  VezodoRuntimeUiItem one = item("a", "S", VEZODO_RUNTIME_UI_TOGGLE);
  VezodoRuntimeUiDesc d = {};
  EXPECT_EQ(vezodo_runtime_ui_create(nullptr), nullptr);
  EXPECT_EQ(vezodo_runtime_ui_create(&d), nullptr);
  d.items = &one;
  EXPECT_EQ(vezodo_runtime_ui_create(&d), nullptr);  // no items counted

  VezodoRuntimeUi *none = nullptr;
  EXPECT_FALSE(vezodo_runtime_ui_handle_input(none, 0, true, false));
  vezodo_runtime_ui_adjust_current(none, 1, true, false);
  vezodo_runtime_ui_open(none);
  vezodo_runtime_ui_close(none);
  vezodo_runtime_ui_set_status(none, "x");
  vezodo_runtime_ui_set_toast(none, "x", "y");
  vezodo_runtime_ui_render_argb8888(none, nullptr, 0, 0, 0);
  vezodo_runtime_ui_destroy(none);
  EXPECT_EQ(vezodo_runtime_ui_page_entry_count(none), 0);
  EXPECT_FALSE(vezodo_runtime_ui_toast_visible(none));

  // Every path invalid: no sections, and nothing on a page.
  VezodoRuntimeUiItem bad = item("a", "/x", VEZODO_RUNTIME_UI_TOGGLE);
  d.items = &bad;
  d.item_count = 1;
  // An item with an unusable path is no reason to refuse the menu: it is created with no sections.
  Ui ui = make(d);
  ASSERT_TRUE(ui);
  EXPECT_EQ(ui->section_count, 0u);
  vezodo_runtime_ui_open(ui.get());
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_DOWN);
  press(ui.get(), VEZODO_RUNTIME_UI_EVENT_ACCEPT);
  // There is no section to enter, so Accept stays on the empty section list.
  EXPECT_EQ(ui->in_section, 0);
  char title[8] = "junk";
  vezodo_runtime_ui_page_title(ui.get(), title, sizeof title);
  EXPECT_STREQ(title, "");
}

TEST(RuntimeUi, StatusToastAndBackdrop) {
  VezodoRuntimeUiItem one = item("a", "S", VEZODO_RUNTIME_UI_TOGGLE);
  RuntimeUiTestHost host;
  Ui ui = make(host.desc(&one, 1));
  EXPECT_FLOAT_EQ(ui->backdrop_dim, 150.0f / 255.0f);
  EXPECT_FLOAT_EQ(ui->backdrop_opacity, 1.0f);
  // Both values are held within 0 and 1: -1 becomes 0 and 2 becomes 1.
  vezodo_runtime_ui_set_backdrop(ui.get(), -1.0f, 2.0f);
  EXPECT_EQ(ui->backdrop_dim, 0.0f);
  EXPECT_EQ(ui->backdrop_opacity, 1.0f);

  vezodo_runtime_ui_set_status(ui.get(), std::string(60, 's').c_str());
  // The status text is cut to 47 characters. A status set by the host lasts 180 frames, twice as
  // long as "Saved" or "Done".
  EXPECT_EQ(strlen(ui->status_text), 47u);
  EXPECT_EQ(ui->status_frames, 180);
  // A null status clears the counter as well, unlike an empty confirmation prompt, which keeps its
  // 180 frames.
  vezodo_runtime_ui_set_status(ui.get(), nullptr);
  EXPECT_EQ(ui->status_frames, 0);

  EXPECT_FALSE(vezodo_runtime_ui_toast_visible(ui.get()));
  // A body alone is enough to show the toast, cut here from 400 to 319 characters. With both parts
  // empty it is hidden.
  vezodo_runtime_ui_set_toast(ui.get(), nullptr, std::string(400, 'b').c_str());
  EXPECT_TRUE(vezodo_runtime_ui_toast_visible(ui.get()));
  EXPECT_EQ(strlen(ui->toast_body), 319u);
  vezodo_runtime_ui_set_toast(ui.get(), "", nullptr);
  EXPECT_FALSE(vezodo_runtime_ui_toast_visible(ui.get()));
}

// Reads the menu's whole item list in its own order, whatever page is open. Every key must be
// non-null, since each becomes a std::string.
std::vector<std::string> keys_of(const VezodoRuntimeUi *ui) {
  std::vector<std::string> keys;
  for (u64 i = 0; i < ui->desc.item_count; i++) keys.push_back(ui->desc.items[i].key);
  return keys;
}

// Each flag adds its items in a fixed standard order, and the host's extra items follow at the
// end. The index numbers used below depend on that order, so a new standard item shifts those
// after it.
TEST(RuntimeUiStandard, FlagsPickTheItems) {
  RuntimeUiTestHost host;
  VezodoRuntimeUiStandardDesc sd = {};
  sd.desc = host.desc(nullptr, 0);
  EXPECT_EQ(vezodo_runtime_ui_create_standard(nullptr), nullptr);
  // With no flags and no extra items the list would be empty, so no menu is made.
  EXPECT_EQ(make_standard(sd), nullptr);  // nothing asked for
  sd.flags = 1ull << 40;                  // a bit without an item
  EXPECT_EQ(make_standard(sd), nullptr);

  sd.flags = VEZODO_RUNTIME_UI_STD_MENU_BACKDROP;
  Ui backdrop = make_standard(sd);
  ASSERT_TRUE(backdrop);
  EXPECT_EQ(keys_of(backdrop.get()),
            (std::vector<std::string>{"display.menu_dim", "display.menu_opacity"}));
  EXPECT_EQ(sections(backdrop.get()), (std::vector<std::string>{"Display"}));
  EXPECT_STREQ(backdrop->desc.items[0].label, "Game dimming");
  EXPECT_EQ(backdrop->desc.items[1].step, 10);

  VezodoRuntimeUiItem extra[] = {item("controls.rumble", "Controls", VEZODO_RUNTIME_UI_TOGGLE)};
  sd.flags = (1ull << 22) - 1;
  sd.extra_items = extra;
  sd.extra_item_count = 1;
  sd.state_slot_count = -1;
  Ui all = make_standard(sd);
  ASSERT_TRUE(all);
  // The 22 flags give 23 items, because the backdrop flag alone brings two, and the extra item
  // makes 24.
  EXPECT_EQ(all->desc.item_count, 24u);
  EXPECT_EQ(sections(all.get()),
            (std::vector<std::string>{"Display", "Graphics", "Audio", "System", "Controls"}));
  std::vector<std::string> keys = keys_of(all.get());
  // The range covers indexes 14 to 22, the rest of the standard items; index 23 is the extra item.
  EXPECT_EQ(
      std::vector<std::string>(keys.begin() + 14, keys.begin() + 23),
      (std::vector<std::string>{"audio.volume", "system.resume", "system.state_slot",
                                "system.save_state", "system.load_state", "system.pause_in_menu",
                                "system.reset", "system.return_to_launcher", "system.quit"}));
  const VezodoRuntimeUiItem *items = all->desc.items;
  EXPECT_EQ(items[1].max, 8);   // window scale from a missing maximum
  EXPECT_EQ(items[10].max, 8);  // resolution scale
  EXPECT_EQ(items[16].min, 1);
  EXPECT_EQ(items[16].max, 10);  // state slots from -1
  EXPECT_STREQ(items[9].choice_labels[3], "Bicubic");
  // The confirmation texts share their index with the items: 21 returns to the launcher and 22
  // quits. Reset at 20 has null here, so it has no prompt of its own.
  EXPECT_STREQ(all->confirm_texts[21], "Press again for the launcher");
  EXPECT_STREQ(all->confirm_texts[22], "Press again to quit");
  EXPECT_EQ(all->confirm_texts[20], nullptr);
  EXPECT_STREQ(items[2].choice_labels[0], "Native");
  // No view flags are set, so "Native" is the only choice left.
  EXPECT_EQ(items[2].choice_count, 1u);

  // Limits given by the host replace the defaults of 8, 8 and 10 seen above.
  sd.max_window_scale = 4;
  sd.max_resolution_scale = 3;
  sd.state_slot_count = 5;
  Ui sized = make_standard(sd);
  EXPECT_EQ(sized->desc.items[1].max, 4);
  EXPECT_EQ(sized->desc.items[10].max, 3);
  EXPECT_EQ(sized->desc.items[16].max, 5);
}

// "Native" is offered in every case; flag 2 adds the fixed mode with value 1 and flag 4 the
// adaptive mode with value 2. With flag 4 alone the values are 0 and 2, so a value is not the same
// as its position in the list.
TEST(RuntimeUiStandard, ViewModeChoicesFollowTheViewFlags) {
  struct Case {
    u32 view_flags;
    std::vector<std::string> labels;
    std::vector<int> values;
  };
  const Case cases[] = {
      {0, {"Native"}, {0}},
      {2, {"Native", "16:9 fixed"}, {0, 1}},
      {4, {"Native", "Adaptive"}, {0, 2}},
      {6, {"Native", "16:9 fixed", "Adaptive"}, {0, 1, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.view_flags);
    RuntimeUiTestHost host;
    host.values["display.view_mode"] = 0;
    VezodoRuntimeUiStandardDesc sd = {};
    sd.desc = host.desc(nullptr, 0);
    sd.flags = VEZODO_RUNTIME_UI_STD_VIEW_MODE;
    sd.view_flags = c.view_flags;
    Ui ui = make_standard(sd);
    const VezodoRuntimeUiItem &it = ui->desc.items[0];
    ASSERT_EQ(it.choice_count, c.labels.size());
    for (size_t i = 0; i < c.labels.size(); i++) {
      // The expected label is a std::string, so this compares the text and not the pointers.
      EXPECT_EQ(it.choice_labels[i], c.labels[i]);
      EXPECT_EQ(it.choice_values[i], c.values[i]);
    }
    vezodo_runtime_ui_open_section(ui.get(), "Display");
    press(ui.get(), VEZODO_RUNTIME_UI_EVENT_RIGHT);
    // Right moves from index 0 to index 1, or wraps back to 0 when there is one choice: 1 % 1 is
    // 0. With only the adaptive mode added, the host must receive 2.
    EXPECT_EQ(host.values["display.view_mode"], c.values[1 % c.values.size()]);
  }
  // The host's own names for the modes.
  RuntimeUiTestHost host;
  VezodoRuntimeUiStandardDesc sd = {};
  sd.desc = host.desc(nullptr, 0);
  sd.flags = VEZODO_RUNTIME_UI_STD_VIEW_MODE;
  sd.view_flags = 2;
  // The host's labels replace the built-in names at the same positions.
  sd.view_native_label = "4:3";
  sd.view_fixed_label = "Wide";
  Ui ui = make_standard(sd);
  EXPECT_STREQ(ui->desc.items[0].choice_labels[0], "4:3");
  EXPECT_STREQ(ui->desc.items[0].choice_labels[1], "Wide");
}

}  // namespace
