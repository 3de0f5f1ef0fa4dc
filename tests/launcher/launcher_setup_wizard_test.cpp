// The first-run setup wizard: its rules as tables (console kind, warning
// status, the two-line status fit that never splits a character, the
// progress fallbacks, the finish button's refusals) and the wizard drawn by
// Dear ImGui without a window, driven by clicks, with a fake host whose setup
// job the test itself finishes. What a page says is read back from the drawn
// glyphs (with their colours).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_theme.h"
#include "launcher/launcher_util.h"
#include "launcher_ui/launcher_game_panel.h"
#include "launcher_ui/launcher_kit.h"
#include "launcher_ui/launcher_screens.h"
#include "launcher_ui/launcher_screens_logic.h"
#include "launcher_ui/launcher_setup_wizard.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/launcher/headless_imgui.h"

namespace {

// Plain cases call the wizard's rule functions directly with literals or a ModelBox. The drawn
// cases share one fixture: init() builds the model from desc_, frame() feeds the mouse to Dear
// ImGui, draws the wizard and keeps the glyphs in text_, and click() aims at rectangles recorded
// during those frames. Host callbacks and the native picker are bare function pointers, so they
// exchange data with a case through the file-level s_ variables, which SetUp resets. A job in
// held_job stays there until s_release is set, by finish_job() in the middle of a case or by
// TearDown at its end.
const std::string kEllipsis = "\xE2\x80\xA6";

// ---- Rules ----

TEST(SetupRules, ConsoleKindFromPlatformName) {
  // Kind 1 covers PlayStation names, 2 Game Boy Advance, 3 Super Nintendo, and 0 means no match,
  // which includes an empty or null name. Matching ignores case and looks inside the name, so "My
  // PS1 build" gives 1.
  struct Case {
    const char *name;
    int kind;
  } cases[] = {
      {"Sony PlayStation", 1},
      {"PLAYSTATION", 1},
      {"psx", 1},
      {"My PS1 build", 1},
      {"Game Boy Advance", 2},
      {"gba", 2},
      {"SUPER NINTENDO", 3},
      {"snes", 3},
      {"Super Nintendo (SNES)", 3},
      {"Nintendo 64", 0},
      {"", 0},
      {nullptr, 0},
      {"PSX and GBA", 1},  // PlayStation is tested first
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(setup_console_kind(c.name), c.kind);
  }
  // Empty and null texts contain nothing. "SNE" below is one letter short of "SNES", so a scan
  // that ran out of text and accepted the matched part would be caught.
  EXPECT_FALSE(setup_plat_contains_ci("", "snes"));
  EXPECT_FALSE(setup_plat_contains_ci(nullptr, "snes"));
  EXPECT_TRUE(setup_plat_contains_ci("xSnEsx", "SNES"));
  EXPECT_FALSE(setup_plat_contains_ci("SNE", "SNES"));
  // Only ASCII letters fold: other bytes compare as they are.
  EXPECT_TRUE(lps_streq_ci(".BIN", ".bin"));
  // Null is not treated as an empty string here: the two compare as different.
  EXPECT_FALSE(lps_streq_ci(nullptr, ""));
  EXPECT_FALSE(lps_streq_ci(".bi", ".bin"));
  // These are É and é in UTF-8, whose last bytes 0x89 and 0xA9 differ only by 0x20, the same bit
  // that separates ASCII cases. Folding with that bit on bytes outside A to Z would wrongly make
  // them equal.
  EXPECT_FALSE(lps_streq_ci("\xC3\x89", "\xC3\xA9"));
}

TEST(SetupRules, WarningStatusAndTrackImages) {
  // The marker words may stand at the start or in the middle of the status, and their case
  // matters: "DO NOT" and "Do not" both count, while "warning" in lower case does not.
  EXPECT_TRUE(setup_status_is_warning("WARNING: keep the pad plugged in"));
  EXPECT_TRUE(setup_status_is_warning("Building, DO NOT unplug"));
  EXPECT_TRUE(setup_status_is_warning("Linking. Do not close the launcher"));
  EXPECT_FALSE(setup_status_is_warning("warning: lower case does not count"));
  EXPECT_FALSE(setup_status_is_warning("Copying files"));
  EXPECT_FALSE(setup_status_is_warning(nullptr));
  // The extension comes back spelled as in the path, so the page can quote ".BIN" to the user. A
  // .cue gives an empty answer because it is not a track image.
  EXPECT_EQ(setup_track_image_extension("/d/GAME (Track 1).BIN"), ".BIN");
  EXPECT_EQ(setup_track_image_extension("/d/game.img"), ".img");
  EXPECT_EQ(setup_track_image_extension("/d/game.cue"), "");
  // The dot belongs to a directory here, so the search has to stay within the last path component.
  EXPECT_EQ(setup_track_image_extension("/d.bin/game"), "");
  EXPECT_EQ(setup_track_image_extension(""), "");
}

// Ten characters (code points) a line, ten units a line.
float lines_of_ten(const char *s) {
  // UTF-8 continuation bytes have the form 10xxxxxx; skipping them counts each character once, so
  // the two bytes of é add one.
  int chars = 0;
  for (const char *p = s; *p; p++) chars += (u8(*p) & 0xC0) != 0x80;
  // Lines round up: 20 characters give (20 + 9) / 10 = 2 lines and 20 units, 21 give 3 lines and
  // 30. Empty text still takes one line.
  return 10.0f * float(chars == 0 ? 1 : (chars + 9) / 10);
}
// Ten bytes a line: a cut that only counts bytes would split characters.
float bytes_of_ten(const char *s) {
  // Thirty é are 60 bytes, so this measure sees six lines where lines_of_ten sees three, and the
  // cut has to fall much earlier.
  size_t n = strlen(s);
  return 10.0f * float(n == 0 ? 1 : (n + 9) / 10);
}

// Checks structure only: a lead byte with the right number of continuation bytes after it. That is
// enough to notice a character cut in half.
bool valid_utf8(const std::string &s) {
  for (size_t i = 0; i < s.size();) {
    u8 c = u8(s[i]);
    // The lead byte's high bits give the length: 0xE2 >> 4 is 14, so three bytes. A stray
    // continuation byte matches no pattern and gives 0, which is refused below.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence that would run past the end is refused, which also keeps the inner loop inside
    // the string.
    if (!n || i + n > s.size()) return false;
    for (size_t k = 1; k < n; k++)
      if ((u8(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST(SetupRules, StatusFitsTwoLinesWithoutSplittingACharacter) {
  const float box = 21;  // two lines plus one unit
  EXPECT_EQ(setup_status_fit("Copying", box, lines_of_ten), "Copying");
  // Exactly twenty characters fill two lines, 20 units in a box of 21, so the text stays whole and
  // gets no ellipsis.
  EXPECT_EQ(setup_status_fit(std::string(20, 'a').c_str(), box, lines_of_ten),
            std::string(20, 'a'));
  // Twenty-five letters would need 30 units. The ellipsis counts as a character too, so 19 letters
  // plus it make the 20 that fit.
  EXPECT_EQ(setup_status_fit(std::string(25, 'a').c_str(), box, lines_of_ten),
            std::string(19, 'a') + kEllipsis);
  std::string accents;
  for (int i = 0; i < 30; i++) accents += "\xC3\xA9";
  std::string mixed;
  // One-, three- and four-byte characters in turn, so byte cuts can land at different depths
  // inside a character.
  for (int i = 0; i < 12; i++) mixed += "a\xE2\x82\xAC\xF0\x9F\x98\x80";
  for (const std::string &text : {accents, mixed}) {
    for (SetupMeasure measure : {SetupMeasure(lines_of_ten), SetupMeasure(bytes_of_ten)}) {
      std::string out = setup_status_fit(text.c_str(), box, measure);
      // The ellipsis is three bytes long; without this stop a shorter result would make the
      // unsigned subtraction below wrap around.
      ASSERT_GE(out.size(), kEllipsis.size());
      std::string prefix = out.substr(0, out.size() - kEllipsis.size());
      EXPECT_EQ(out.substr(prefix.size()), kEllipsis);
      EXPECT_TRUE(valid_utf8(out)) << out;
      EXPECT_LE(measure(out.c_str()), box);
      // What stands before the ellipsis has to be an unchanged beginning of the original text.
      EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0);
      // The longest: one more character would not fit.
      size_t next = prefix.size() + 1;
      while (next < text.size() && (u8(text[next]) & 0xC0) == 0x80) next++;
      // Example with accents and bytes_of_ten: eight é and the ellipsis are 16 + 3 = 19 bytes, two
      // lines. A ninth é makes 21 bytes, three lines and 30 units, over the box of 21.
      EXPECT_GT(measure((text.substr(0, next) + kEllipsis).c_str()), box);
    }
  }
  // Nineteen é of two bytes each, 38 bytes in all, with the ellipsis as the twentieth character.
  EXPECT_EQ(setup_status_fit(accents.c_str(), box, lines_of_ten),
            accents.substr(0, 2 * 19) + kEllipsis);
  // Three characters a line: the longest prefix that fits ends after a
  // three-byte character, past a cut that falls inside one.
  std::string euros;
  // The literal is split after \xAC because a hex escape swallows the hex digits that follow it,
  // and the letter a is one.
  for (int i = 0; i < 10; i++)
    euros +=
        "a\xE2\x82\xAC"
        "a";
  auto lines_of_three = [](const char *s) {
    int chars = 0;
    for (const char *p = s; *p; p++) chars += (u8(*p) & 0xC0) != 0x80;
    return 10.0f * float(chars == 0 ? 1 : (chars + 2) / 3);
  };
  // Two lines of three hold six characters: five from the text and the ellipsis. A seventh would
  // give (7 + 2) / 3 = 3 lines, 30 units.
  EXPECT_EQ(setup_status_fit(euros.c_str(), box, lines_of_three),
            "a\xE2\x82\xAC"
            "aa\xE2\x82\xAC" +
                kEllipsis);
  // Nothing fits: the ellipsis alone.
  EXPECT_EQ(setup_status_fit("abc", 5, lines_of_ten), kEllipsis);
  // The status buffer holds 259 bytes, cut on a character boundary.
  std::string long_accents;
  for (int i = 0; i < 200; i++) long_accents += "\xC3\xA9";
  // A measure of zero always fits the box, which leaves the buffer's length as the only thing that
  // can shorten the text.
  auto unlimited = [](const char *) { return 0.0f; };
  // The 400 bytes are cut at 259, an odd number that would leave half an é, so the result drops
  // back to 129 whole characters, 258 bytes. Plain ASCII below uses the full 259.
  EXPECT_EQ(setup_status_fit(long_accents.c_str(), box, unlimited).size(), 258u);
  EXPECT_EQ(setup_status_fit(std::string(400, 'x').c_str(), box, unlimited).size(), 259u);
}

TEST(SetupRules, ProgressFallbacks) {
  ModelBox m;
  // The heading has three sources in rising priority: this fixed word, the host's prepare label,
  // and the title of the running job, each of which is added in turn below.
  EXPECT_STREQ(setup_progress_heading(m), "Setup");
  EXPECT_STREQ(setup_progress_status(m), "Working\xE2\x80\xA6");
  m->desc.prepare_button_label = "Convert dump\xE2\x80\xA6";
  EXPECT_STREQ(setup_progress_heading(m), "Convert dump\xE2\x80\xA6");
  snprintf(m->job_title, sizeof m->job_title, "Installing build tools");
  snprintf(m->job_detail, sizeof m->job_detail, "Unpacking");
  EXPECT_STREQ(setup_progress_heading(m), "Installing build tools");
  EXPECT_STREQ(setup_progress_status(m), "Unpacking");
  m->job_fraction = 0.5f;
  // Both values are set at once to show that a fraction reported by the job wins over the pulse.
  m->job_pulse = 0.3f;
  EXPECT_FLOAT_EQ(setup_progress_fraction(m), 0.5f);
  // A negative fraction means the job has reported no progress, so the bar follows job_pulse
  // instead.
  m->job_fraction = -1;
  EXPECT_FLOAT_EQ(setup_progress_fraction(m), 0.3f);
}

TEST(SetupRules, FinishRefusalsInOrder) {
  // The refusals are checked in a fixed order and only the first unmet one is returned. Each step
  // below clears the refusal just seen so that the next one comes up; reordering the rule changes
  // what the user is told first.
  ModelBox m;
  snprintf(m->media_noun, sizeof m->media_noun, "Disc");
  EXPECT_EQ(setup_finish_refusal(m), "Select a Disc first");
  m->rom_selected = 1;
  snprintf(m->rom_path, sizeof m->rom_path, "/g/game.cue");
  m->job_running = 1;
  EXPECT_EQ(setup_finish_refusal(m), "Wait for the current job to finish");
  m->job_running = 0;
  // The BIOS checks come into play once the host says that it uses a BIOS.
  m->desc.uses_bios = 1;
  m->bios_needs_rebuild = 1;
  EXPECT_EQ(setup_finish_refusal(m),
            "Generate & rebuild with this BIOS first, or switch to OpenBIOS");
  // With setup mode on and a bios_prepare callback present, the same unmet condition is worded as
  // a preparation, not a rebuild.
  m->desc.setup_mode = 1;
  m->desc.bios_prepare = [](const char *, char *, i32, VezodoLauncherCProgressFn, void *) {
    return 1;
  };
  EXPECT_EQ(setup_finish_refusal(m), "Prepare this BIOS first, or switch to OpenBIOS");
  // No rebuild is pending any more, but bios_ok is still 0, which is a refusal of its own.
  m->bios_needs_rebuild = 0;
  EXPECT_EQ(setup_finish_refusal(m), "BIOS check required");
  m->bios_ok = 1;
  // The track layout refusal appears with netplay offered and the PlayStation profile chosen,
  // while disc_tracks_ok is still 0.
  m->desc.offers_netplay = 1;
  m->system_profile = &kSystemProfilePsx;
  EXPECT_EQ(setup_finish_refusal(m), "Disc mount / track layout not accepted");
  m->disc_tracks_ok = 1;
  // An empty string is the rule's way of saying that setup may finish.
  EXPECT_EQ(setup_finish_refusal(m), "");
}

// ---- A fake host with a job the test finishes ----

std::atomic<bool> s_release{false};
// Atomic because held_job adds to it on the job's thread while the test goes on drawing frames. A
// count still at 0 after a click shows that the host's job was not started.
std::atomic<int> s_job_calls{0};
const char *s_job_result = "";

// Holds the job until s_release is set, so a case can look at the progress modal for as long as it
// needs. The wait is bounded at 60000 sleeps of a millisecond, about a minute or more, so a
// forgotten release cannot hang the run for ever; it reports success either way.
i32 held_job(const char *input, char *result, i32 result_size, char *, i32,
             VezodoLauncherCProgressFn, void *) {
  s_job_calls++;
  for (int i = 0; i < 60000 && !s_release.load(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The input path itself is the result unless s_job_result holds text; snprintf cuts it to the
  // buffer size the caller gives.
  snprintf(result, size_t(result_size), "%s", *s_job_result ? s_job_result : input);
  return 1;
}

i32 toolchain_there() {
  return 1;
}
// Two differing versions lead the wizard to its update page, which prints both. The array
// parameters are really pointers, so the size 64 has to be written out; sizeof would give a
// pointer's size.
i32 toolchain_newer(char current[64], char wanted[64]) {
  snprintf(current, 64, "v1.2");
  snprintf(wanted, 64, "v1.3");
  return 1;
}

// Native dialogs that answer with a fixed path.
std::string s_pick_answer;
std::string s_pick_title;
bool answer_available() {
  return true;
}
// Plays the user's part in a file dialog. The title is recorded even when no answer is set, in
// which case 0 is returned and buf is left alone, like a cancelled dialog.
int answer_pick(const char *title, const char *const *, int, const char *, char *buf, size_t size) {
  s_pick_title = title ? title : "";
  if (s_pick_answer.empty()) return 0;
  snprintf(buf, size, "%s", s_pick_answer.c_str());
  return 1;
}
int answer_folder(const char *, const char *, char *, size_t) {
  return 0;
}
const LauncherNativePicker kAnswer = {answer_available, answer_pick, answer_pick, answer_folder};

// A control's place in the last recorded frame. The numbers mean something only when found is
// true; otherwise they stay 0.
struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  bool found = false;
};

// Draws the wizard headless, one frame at a time. Several launcher globals point at or depend on
// the fixture, so what SetUp installs TearDown has to take away again before the next case.
class SetupWizardDrawn : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_imgui_context(ImVec2(1100, 900));
    launcher_theme_for_console("snes", &theme_);
    // The drawing code reads the theme through this global, which points into the fixture, so
    // TearDown clears it before theme_ is destroyed.
    g_th = &theme_;
    launcher_set_native_picker(&kAnswer);
    g_native_picker_failed = false;
    g_picker = BuiltinPickerState();
    s_release = false;
    s_job_calls = 0;
    s_job_result = "";
    s_pick_answer.clear();
    s_pick_title.clear();
    desc_.d.setup_mode = 1;
    desc_.d.title = "Probe Game";
  }
  void TearDown() override {
    // The release comes first: a job still inside held_job would otherwise go on until its sleep
    // count runs out.
    s_release = true;
    launcher_model_finish_jobs(m_);
    launcher_set_native_picker(nullptr);
    launcher_debug_reset_for_test();
    g_picker = BuiltinPickerState();
    g_th = nullptr;
    ImGui::DestroyContext();
  }
  // Uses desc_ as it stands, so the host's fields have to be filled in beforehand. Some cases call
  // it again after changing desc_ to start over on the same model.
  void init(const char *rom = nullptr) { launcher_model_init(m_, nullptr, &desc_.d, rom); }
  // One frame of the router's window with the wizard in it.
  void frame(ImVec2 mouse = ImVec2(-1, -1), bool down = false) {
    ImGuiIO &io = ImGui::GetIO();
    // The default position lies outside the window, so a plain frame() hovers and presses nothing.
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    // Recording is switched on before drawing so that item() can find the rectangles of this very
    // frame.
    launcher_debug_record_items_for_test();
    headless_imgui_frame([&] { draw_setup_wizard_modal(m_, &theme_); }, "##launcher");
    // A snapshot: a change made to the model afterwards is not seen in text_ until another frame
    // has run.
    text_ = headless_imgui_drawn_text();
  }
  void frames(int n) {
    for (int i = 0; i < n; i++) frame();
  }
  Rect item(const char *name) {
    Rect r;
    r.found = launcher_debug_item_for_test(name, &r.x, &r.y, &r.w, &r.h);
    return r;
  }
  bool drawn(const char *name) { return item(name).found; }
  // Finds a control, presses and releases it; false when it is not drawn.
  bool click(const char *name) {
    // Dear ImGui sizes popups from what they held in an earlier frame, so the layout is given two
    // frames to settle before the rectangle is read.
    frames(2);
    Rect r = item(name);
    if (!r.found) return false;
    ImVec2 c(r.x + r.w / 2, r.y + r.h / 2);
    // Hover, press and release take a frame each because a Dear ImGui button normally fires on
    // release over the item it was pressed on. The last frame moves the mouse away and draws what
    // the click changed.
    frame(c);
    frame(c, true);
    frame(c);
    frame();
    // True means that the control was drawn and pressed, not that the wizard accepted it; refused
    // buttons return true as well, and the cases then check the model.
    return true;
  }
  // Packs the theme colour the way Dear ImGui does for its vertices, so it can be compared exactly
  // with a drawn glyph's colour.
  ImU32 colour(const LauncherColor &c) { return ImGui::ColorConvertFloat4ToU32(col(c)); }
  // Runs frames until the job the test released has been taken over.
  void finish_job() {
    s_release = true;
    // Frames have to keep running because the wizard's side of the handover happens there. The
    // limit of 20000 turns makes a stuck job a failure, not an endless loop.
    for (int i = 0; i < 20000 && m_->job_running; i++) {
      frame();
      if (m_->job_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A fatal assertion in a helper leaves only the helper; the calling case carries on after it.
    ASSERT_FALSE(m_->job_running);
  }

  LauncherTheme theme_ = {};
  SidecarCleanup sidecars_;
  ScratchCwd dir_;
  SnesDescriptor desc_;
  // Declared after desc_, so it is destroyed first; init() hands the model the address of desc_.d.
  ModelBox m_;
  DrawnText text_;
};

TEST_F(SetupWizardDrawn, NothingDrawnUnlessSetupIsPendingOrAJobRuns) {
  write_bytes(dir_.file("game.sfc"), synthetic_rom(1, 1 << 17));
  init(dir_.file("game.sfc").c_str());
  ASSERT_EQ(m_->setup_open, 0);  // a readable game and nothing else asked
  frames(3);
  EXPECT_FALSE(drawn("setup_quit"));
  EXPECT_FALSE(text_.has("First-run setup"));
  // Without the host's offer nothing shows even when asked for.
  desc_.d.setup_mode = 0;
  init();
  // Forcing the flag by hand, with no game given, is the strongest request there is, and
  // setup_mode 0 still keeps the wizard away.
  m_->setup_open = 1;
  frames(3);
  EXPECT_FALSE(drawn("setup_quit"));
  m_->setup_open = 0;
  launcher_model_request_setup(m_);  // the refused PLAY's click
  EXPECT_EQ(m_->setup_open, 0);
  // With it, a refused PLAY's click brings the wizard (back).
  desc_.d.setup_mode = 1;
  // The offer alone does not open the wizard while the game is readable; it takes the request
  // below.
  init(dir_.file("game.sfc").c_str());
  frames(2);
  EXPECT_FALSE(drawn("setup_quit"));
  launcher_model_request_setup(m_);
  frames(2);
  EXPECT_TRUE(drawn("setup_quit"));
  EXPECT_TRUE(text_.has("First-run setup"));
}

// Dear ImGui keeps one popup per level: the wizard and a confirmation
// raised over it (here "Switch BIOS?", drawn after it as the router does)
// would each reopen itself over the other every frame, and neither would
// ever show. The wizard waits while the confirmation is up, then returns.
TEST_F(SetupWizardDrawn, WaitsWhileAConfirmationIsUp) {
  write_bytes(dir_.file("game.sfc"), synthetic_rom(1, 1 << 17));
  init(dir_.file("game.sfc").c_str());
  launcher_model_request_setup(m_);
  frames(2);
  ASSERT_TRUE(drawn("setup_quit"));
  m_->bios_confirm_open = 1;
  // Draws both modals in one window, wizard first, because the conflict depends on both being
  // submitted in the same frame. The fixture's frame() draws the wizard alone.
  auto router = [&] {
    launcher_debug_record_items_for_test();
    headless_imgui_frame(
        [&] {
          draw_setup_wizard_modal(m_, &theme_);
          draw_bios_and_build_modals(m_);
        },
        "##launcher");
  };
  for (int i = 0; i < 4; i++) router();
  ImGuiWindow *bios = ImGui::FindWindowByName("Switch BIOS?");
  ASSERT_NE(bios, nullptr);
  EXPECT_TRUE(bios->Active);
  EXPECT_FALSE(bios->Hidden);
  // A popup that is reopened in each frame would count as appearing again every time, so this
  // shows that it has settled.
  EXPECT_FALSE(bios->Appearing);
  // A single entry means that the wizard is not sitting underneath: it has given up its popup
  // level entirely.
  ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
  EXPECT_EQ(GImGui->OpenPopupStack[0].Window, bios);
  EXPECT_FALSE(drawn("setup_quit"));
  m_->bios_confirm_open = 0;
  for (int i = 0; i < 4; i++) router();
  EXPECT_TRUE(drawn("setup_quit"));
}

TEST_F(SetupWizardDrawn, ToolchainUpdateThenSkipShowsTheMediaPage) {
  desc_.d.offers_toolchain = 1;
  desc_.d.toolchain_installed = toolchain_there;
  desc_.d.toolchain_versions = toolchain_newer;
  desc_.d.ensure_toolchain = [](i32, const char *, char *, i32, VezodoLauncherCProgressFn, void *) {
    return 1;
  };
  init();
  ASSERT_EQ(m_->setup_open, 1);
  frames(3);
  EXPECT_TRUE(text_.has("Toolchain update"));
  EXPECT_TRUE(text_.has("Probe Game found a newer portable cmake/clang pack."));
  EXPECT_TRUE(text_.has("Installed: v1.2   Latest: v1.3"));
  EXPECT_EQ(text_.colour_of("Installed: v1.2"), colour(theme_.warn));
  EXPECT_TRUE(text_.has("Update"));
  EXPECT_TRUE(drawn("setup_tc_next"));
  EXPECT_TRUE(drawn("setup_tc_skip"));
  // No address given by the host: no link at all.
  EXPECT_FALSE(drawn("setup_tc_project"));
  Rect next = item("setup_tc_next"), skip = item("setup_tc_skip"), quit = item("setup_quit");
  // The three buttons share one row, so their top edges are equal.
  EXPECT_FLOAT_EQ(next.y, skip.y);
  EXPECT_FLOAT_EQ(skip.y, quit.y);
  ASSERT_TRUE(click("setup_tc_skip"));
  EXPECT_EQ(m_->toolchain_update_skipped, 1);
  EXPECT_EQ(m_->setup_step, 1);
  frames(2);
  EXPECT_TRUE(text_.has("Setup required"));
  EXPECT_TRUE(text_.has("Probe Game needs a playable Super Nintendo ROM before you can launch."));
  EXPECT_TRUE(text_.has("Select your Super Nintendo ROM (.sfc / .smc)."));
  EXPECT_TRUE(text_.has("Keeping current toolchain"));
  EXPECT_FALSE(drawn("setup_tc_next"));
  // Back returns to the build tools, the skip forgotten.
  ASSERT_TRUE(click("setup_back"));
  EXPECT_EQ(m_->setup_step, 0);
  EXPECT_EQ(m_->toolchain_update_skipped, 0);
  // Back empties the job's status line too, so nothing about the skipped update lingers on the
  // build tools page.
  EXPECT_EQ(m_->job_detail[0], 0);
  frames(1);
  EXPECT_TRUE(drawn("setup_tc_skip"));
}

TEST_F(SetupWizardDrawn, DownloadCheckboxTogglesTheArchiveSection) {
  desc_.d.offers_toolchain = 1;
  desc_.d.ensure_toolchain = [](i32, const char *, char *, i32, VezodoLauncherCProgressFn, void *) {
    return 1;
  };
  desc_.d.toolchain_repo_name = "brevant-toolchains";
  desc_.d.toolchain_project_url = "https://example.org/brevant-toolchains";
  desc_.d.toolchain_releases_url = "https://example.org/brevant-toolchains/releases";
  init();
  frames(2);
  EXPECT_TRUE(text_.has("Build tools"));
  EXPECT_TRUE(text_.has("Download latest portable toolchain"));
  EXPECT_TRUE(drawn("setup_tc_project"));
  EXPECT_FALSE(text_.has("Toolchain zip"));
  // The box starts ticked, so this first click turns downloading off and brings up the archive
  // section.
  ASSERT_TRUE(click("setup_tc_download"));
  EXPECT_EQ(m_->toolchain_auto_download, 0);
  EXPECT_TRUE(text_.has("Toolchain zip"));
  EXPECT_TRUE(text_.has("Select a cmake-clang-v1-*.zip from brevant-toolchains releases."));
  EXPECT_TRUE(text_.has("Open brevant-toolchains releases"));
  EXPECT_TRUE(text_.has("(none selected)"));
  EXPECT_EQ(text_.colour_of("Needed"), colour(theme_.warn));
  // Neither download nor archive: Next is refused.
  EXPECT_FALSE(launcher_model_can_advance_toolchain(m_));
  ASSERT_TRUE(click("setup_tc_next"));
  EXPECT_EQ(s_job_calls, 0);
  EXPECT_EQ(m_->job_running, 0);
  // An archive chosen through the dialog: "OK", and the error line goes.
  snprintf(m_->status_text, sizeof m_->status_text, "Toolchain install failed.");
  // No file of this name is written: choosing the path is enough for "OK" and for Next to be
  // allowed.
  s_pick_answer = dir_.file("cmake-clang-v1-linux.zip");
  ASSERT_TRUE(click("setup_tc_browse"));
  EXPECT_EQ(s_pick_title, "Select cmake-clang-v1 toolchain zip");
  EXPECT_EQ(std::string(m_->toolchain_zip_path), s_pick_answer);
  EXPECT_EQ(m_->status_text[0], 0);
  frame();
  EXPECT_FALSE(text_.has("Needed"));
  EXPECT_EQ(text_.colour_of("OK"), colour(theme_.ok));
  EXPECT_TRUE(launcher_model_can_advance_toolchain(m_));
  // Ticking the box again hides the section and clears the error line.
  snprintf(m_->status_text, sizeof m_->status_text, "Toolchain install failed.");
  frame();
  EXPECT_EQ(text_.colour_of("Toolchain install failed."), colour(theme_.warn));
  ASSERT_TRUE(click("setup_tc_download"));
  EXPECT_EQ(m_->toolchain_auto_download, 1);
  EXPECT_EQ(m_->status_text[0], 0);
  EXPECT_FALSE(text_.has("Toolchain zip"));
}

TEST_F(SetupWizardDrawn, QuitEndsTheLauncherOnEveryPage) {
  struct Case {
    const char *name;
    void (*set)(SnesDescriptor &);
  } cases[] = {
      {"build tools", [](SnesDescriptor &d) { d.d.offers_toolchain = 1; }},
      {"toolchain update",
       [](SnesDescriptor &d) {
         d.d.offers_toolchain = 1;
         d.d.toolchain_installed = toolchain_there;
         d.d.toolchain_versions = toolchain_newer;
       }},
      {"media page", [](SnesDescriptor &) {}},
      {"media page, preparation required",
       [](SnesDescriptor &d) {
         d.d.setup_needs_build = 1;
         d.d.prepare_disc_progress = held_job;
       }},
      {"disc set",
       [](SnesDescriptor &d) {
         // Static because the lambda has returned by the time init() reads the descriptor, which
         // holds only a pointer to the array.
         static const VezodoLauncherCDisc discs[] = {{1, nullptr, "/nowhere/A (Disc 1).cue"},
                                                     {2, nullptr, "/nowhere/A (Disc 2).cue"}};
         d.d.platform_name = "PlayStation";
         d.d.disc_set = discs;
         d.d.disc_count = 2;
         d.d.uses_bios = 1;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh descriptor keeps one page's fields from leaking into the next. It also wipes the
    // setup_mode that SetUp had set, hence the next line.
    desc_ = SnesDescriptor();
    desc_.d.setup_mode = 1;
    c.set(desc_);
    init();
    ASSERT_EQ(m_->setup_open, 1);
    ASSERT_TRUE(click("setup_quit"));
    EXPECT_EQ(m_->exit_code, 2);
  }
}

TEST_F(SetupWizardDrawn, PrepareHandsOverToTheProgressModalInTheSameFrame) {
  write_bytes(dir_.file("dump.bin"), synthetic_rom(2, 1 << 16));
  desc_.d.prepare_disc_progress = held_job;
  desc_.d.setup_needs_build = 1;
  desc_.d.prepare_uses_selection = 1;
  desc_.d.prepare_title = "Convert your dump";
  desc_.d.prepare_button_label = "Convert\xE2\x80\xA6";
  s_job_result = "";
  init();
  frames(2);
  EXPECT_TRUE(text_.has("2. Convert your dump"));
  // Nothing selected yet: the button is refused and says why.
  ASSERT_TRUE(click("setup_prepare"));
  EXPECT_EQ(s_job_calls, 0);
  launcher_model_set_rom(m_, dir_.file("dump.bin").c_str());
  frames(2);
  Rect prep = item("setup_prepare");
  ASSERT_TRUE(prep.found);
  ImVec2 c(prep.x + prep.w / 2, prep.y + prep.h / 2);
  // The steps of click() are written out because click() draws one more frame after the release,
  // and the release frame itself is what is checked here.
  frame(c);
  frame(c, true);
  frame(c);  // released: the job starts and the progress modal shows at once
  EXPECT_EQ(m_->job_running, 1);
  EXPECT_TRUE(drawn("setup_progress_status"));
  EXPECT_FALSE(drawn("setup_quit"));
  frames(2);
  EXPECT_TRUE(text_.has("Setup progress"));
  EXPECT_TRUE(text_.has("Convert\xE2\x80\xA6"));  // the host's label as the heading
  EXPECT_TRUE(
      text_.has("Please wait \xE2\x80\x94 Probe Game is working. Do not close this window."));
  EXPECT_TRUE(text_.has("Preparing disc image"));
  // The status 14 under the note, the bar 8 under the status's two-line
  // box; the heading is one line however long.
  {
    Rect note = item("setup_progress_note"), line = item("setup_progress_status"),
         bar = item("setup_progress_bar");
    ASSERT_TRUE(note.found && line.found && bar.found);
    EXPECT_NEAR(line.y - (note.y + note.h), 14, 0.5f);
    // The status box keeps a height of two lines plus one unit, with 8 more before the bar. With a
    // font size of 13 that would be 26 + 1 + 8 = 35, whether the status fills one line or two.
    EXPECT_NEAR(bar.y - line.y, 2 * ImGui::GetFontSize() + 1 + 8, 0.5f);
    snprintf(m_->job_title, sizeof m_->job_title, "%s",
             "Converting the chosen disc image into the one this build of the game can start");
    frame();
    Rect heading = item("setup_progress_heading");
    ASSERT_TRUE(heading.found);
    EXPECT_FLOAT_EQ(heading.h, ImGui::GetFontSize());
    // A width above 400 at one line's height shows that the long title was really drawn unwrapped.
    EXPECT_GT(heading.w, 400);
    m_->job_title[0] = 0;
  }
  // The status a job reports, a warning and too long for two lines.
  std::string status =
      "WARNING: do not unplug anything while the converter writes the new image "
      "next to the game; this can take several minutes on slow disks and the "
      "window may look idle for a while";
  snprintf(m_->job_detail, sizeof m_->job_detail, "%s", status.c_str());
  frame();
  EXPECT_TRUE(text_.has("WARNING: do not unplug"));
  // The full text must not be found, since the status is shortened to fit its two lines.
  EXPECT_FALSE(text_.has(status));
  EXPECT_EQ(text_.colour_of("WARNING"), colour(theme_.warn));
  // The bar's place under a two-line status is kept here and compared below with its place under a
  // short one.
  Rect bar = item("setup_progress_bar"), line = item("setup_progress_status");
  ASSERT_TRUE(bar.found && line.found);
  EXPECT_GE(bar.w, 400);
  EXPECT_FLOAT_EQ(bar.h, 14);
  // Empty status: "Working…" in the accent colour.
  m_->job_detail[0] = 0;
  frame();
  EXPECT_EQ(text_.colour_of("Working\xE2\x80\xA6"), colour(theme_.accent));
  // The bar line stays where it was whatever the status's height.
  EXPECT_FLOAT_EQ(item("setup_progress_bar").y, bar.y);
  // The job ends: prepare_required and a finished build close setup at
  // once, without a finish button.
  finish_job();
  frames(2);
  EXPECT_EQ(m_->build_done, 1);
  EXPECT_EQ(m_->setup_open, 0);
  EXPECT_FALSE(drawn("setup_quit"));
  EXPECT_FALSE(drawn("setup_progress_status"));
}

TEST_F(SetupWizardDrawn, PreparationRequiredWaitsForARestartToHappen) {
  write_bytes(dir_.file("game.sfc"), synthetic_rom(4, 1 << 17));
  desc_.d.prepare_disc_progress = held_job;
  desc_.d.setup_needs_build = 1;
  // The game is readable, so it is this request that opens setup.
  desc_.d.setup_requested = 1;
  init(dir_.file("game.sfc").c_str());
  // The state after a finished build is written in by hand, so held_job does not run in this case.
  m_->build_done = 1;
  m_->exit_code = 3;
  frames(3);
  EXPECT_EQ(m_->setup_open, 1);  // restarting: setup stays
  EXPECT_FALSE(drawn("setup_finish"));
  // With no exit code pending, the finished build is enough to close setup without a click.
  m_->exit_code = 0;
  frames(2);
  EXPECT_EQ(m_->setup_open, 0);
}

TEST_F(SetupWizardDrawn, SweepBarMovesWhileTheJobReportsNothing) {
  desc_.d.prepare_disc_progress = held_job;
  init();
  launcher_model_start_prepare_disc(m_, dir_.file("raw.iso").c_str());
  ASSERT_EQ(m_->job_running, 1);
  frame();
  // The pulse moves 0.02 in each drawn frame, so it advances with the drawing and not with the
  // job.
  EXPECT_NEAR(m_->job_pulse, 0.02f, 1e-6);
  EXPECT_LT(m_->job_fraction, 0);
  float last = m_->job_pulse;
  bool wrapped = false;
  // From 0.02 it takes 49 more steps of 0.02 to reach 1, so 60 frames are sure to contain the jump
  // back to the start.
  for (int i = 0; i < 60; i++) {
    frame();
    if (m_->job_pulse < last) wrapped = true;
    last = m_->job_pulse;
    EXPECT_LE(m_->job_pulse, 1.0f);
  }
  EXPECT_TRUE(wrapped);
  EXPECT_FLOAT_EQ(setup_progress_fraction(m_), m_->job_pulse);
  finish_job();
}

TEST_F(SetupWizardDrawn, PlayStationTrackImageWarning) {
  desc_.d.platform_name = "PlayStation";
  desc_.d.media_noun = "Disc";
  desc_.d.uses_bios = 1;
  desc_.d.disc_dump_tool_url = "https://example.org/redumper";
  write_bytes(dir_.file("GAME (Track 1).BIN"), synthetic_rom(5, 4096));
  write_bytes(dir_.file("game.cue"), synthetic_rom(6, 64));
  init();
  frames(2);
  EXPECT_TRUE(text_.has("Probe Game needs a Disc to launch. You must legally own the dumps."));
  EXPECT_TRUE(text_.has("1. PlayStation BIOS (optional)"));
  EXPECT_TRUE(text_.has("OpenBIOS"));
  EXPECT_TRUE(text_.has("2. Disc image"));
  EXPECT_TRUE(text_.has("with redumper (https://example.org/redumper)."));
  EXPECT_TRUE(drawn("setup_redumper"));
  // OpenBIOS already in use: the switch back is refused.
  ASSERT_TRUE(click("setup_openbios"));
  EXPECT_EQ(m_->settings.bios_path[0], 0);
  launcher_model_set_rom(m_, dir_.file("GAME (Track 1).BIN").c_str());
  frames(2);
  EXPECT_TRUE(text_.has("You picked a track image (.BIN)."));
  EXPECT_EQ(text_.colour_of("You picked a track image"), colour(theme_.warn));
  // The warning follows the current selection: choosing the .cue instead of the track image makes
  // it go.
  launcher_model_set_rom(m_, dir_.file("game.cue").c_str());
  frames(2);
  EXPECT_FALSE(text_.has("You picked a track image"));
}

TEST_F(SetupWizardDrawn, ThreeDiscSetLocatesTheOthers) {
  std::string d1 = dir_.file("Game (Disc 1).cue"), d2 = dir_.file("Game (Disc 2).cue"),
              d3 = dir_.file("Game (Disc 3).cue");
  // The host's paths lead nowhere, so no disc counts as located at first; their file names still
  // serve as the suggestions shown on the page.
  const VezodoLauncherCDisc discs[] = {{1, nullptr, "/nowhere/Game (Disc 1).cue"},
                                       {2, nullptr, "/nowhere/Game (Disc 2).cue"},
                                       {3, nullptr, "/nowhere/Game (Disc 3).cue"}};
  desc_.d.platform_name = "PlayStation";
  desc_.d.media_noun = "Disc";
  desc_.d.disc_set = discs;
  desc_.d.disc_count = 3;
  for (const std::string &p : {d1, d2, d3}) write_text(p, "FILE");
  init();
  ASSERT_EQ(launcher_model_disc_count(m_), 3);
  // The index counts from 0, so this locates disc 1 and leaves two to be found beside it.
  launcher_model_set_disc_path(m_, 0, d1.c_str());
  frames(2);
  EXPECT_TRUE(text_.has("1. Disc images (3)"));
  EXPECT_TRUE(text_.has("1 of 3 located"));
  EXPECT_EQ(text_.colour_of("1 of 3 located"), colour(theme_.warn));
  EXPECT_TRUE(text_.has("Game (Disc 2).cue"));  // the suggested name, for the others
  EXPECT_TRUE(drawn("setup_disc_browse2"));
  ASSERT_TRUE(click("setup_find_discs"));
  EXPECT_STREQ(m_->job_detail, "Located 2 more disc image(s).");
  frames(1);
  EXPECT_TRUE(text_.has("3 of 3 located"));
  EXPECT_EQ(text_.colour_of("3 of 3 located"), colour(theme_.ok));
  // All located: the button is refused.
  m_->job_detail[0] = 0;
  // The status was emptied just before, so a search that ran after all would show itself by
  // writing its message there.
  ASSERT_TRUE(click("setup_find_discs"));
  EXPECT_EQ(m_->job_detail[0], 0);
}

TEST_F(SetupWizardDrawn, ContinueFinishesSetup) {
  write_bytes(dir_.file("game.sfc"), synthetic_rom(7, 1 << 17));
  init();
  frames(2);
  EXPECT_EQ(text_.colour_of("Needed"), colour(theme_.warn));
  ASSERT_TRUE(click("setup_finish"));  // nothing selected: refused
  EXPECT_EQ(m_->setup_open, 1);
  // The answer is set only now, after the refused finish, and the wizard's own browse button then
  // carries it into rom_path through the picker.
  s_pick_answer = dir_.file("game.sfc");
  ASSERT_TRUE(click("setup_browse_game"));
  EXPECT_EQ(s_pick_title, "Select ROM");
  EXPECT_EQ(std::string(m_->rom_path), s_pick_answer);
  frames(1);
  EXPECT_EQ(text_.colour_of("OK"), colour(theme_.ok));
  // This host asks for no preparation, so the finish button closes setup by itself without any
  // job.
  ASSERT_TRUE(click("setup_finish"));
  EXPECT_EQ(m_->setup_open, 0);
  frames(2);
  EXPECT_FALSE(drawn("setup_quit"));
}

}  // namespace
