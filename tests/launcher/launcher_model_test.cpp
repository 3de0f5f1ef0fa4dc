// Building the model from the descriptor, the settings view operations and
// the player input settings with their capture state machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launcher/launcher_mod_visibility.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

// The tests edit a host descriptor or stored settings, build the launcher model from them and
// check what the model made of them; others run a model operation and read the settings it
// changed. GoogleTest builds a new fixture for each test, so every test starts from its own
// descriptor, zeroed settings and model. The mod listing tests at the end use no model: they call
// the listing functions with a fake provider that logs each switch it is asked for.
class ModelTest : public ::testing::Test {
 protected:
  ScratchCwd dir_;
  SnesDescriptor desc_;
  VezodoLauncherCSettings settings_ = {};
  ModelBox m_;
  // Tests call this again after changing desc_ or settings_, so one test can compare the model
  // built before an edit with the one built after it.
  void init() { launcher_model_init(m_, &settings_, &desc_.d, nullptr); }
};

TEST_F(ModelTest, EmptyDescriptorAndNoDescriptor) {
  VezodoLauncherCDescriptor zero = {};
  // Null settings and an all-zero descriptor must both be accepted: the model fills in a title, a
  // medium, a profile and two players by itself.
  launcher_model_init(m_, nullptr, &zero, nullptr);
  EXPECT_STREQ(m_->title, "Unknown Game");
  EXPECT_STREQ(m_->media_noun, "ROM");
  EXPECT_EQ(m_->system_profile, &kSystemProfileSnes);
  EXPECT_EQ(m_->player_count, 2);
  EXPECT_FALSE(m_->desc.offers_rewind || m_->desc.offers_shader || m_->desc.offers_vsync);
  ModelBox none;
  // With no descriptor at all the same fallbacks apply, so the title and profile can be read
  // without checking what the host passed.
  launcher_model_init(none, nullptr, nullptr, nullptr);
  EXPECT_STREQ(none->title, "Unknown Game");
  EXPECT_EQ(none->system_profile, &kSystemProfileSnes);
}

TEST_F(ModelTest, HostPicturesAndNotesFromTheDescriptor) {
  init();
  EXPECT_STREQ(m_->boxart_path, "");
  EXPECT_STREQ(m_->artwork_dir, "");
  EXPECT_EQ(m_->desc.identity_note, nullptr);
  EXPECT_EQ(m_->desc.msu1_help, nullptr);
  desc_.d.boxart_path = "/srv/covers/box.png";
  desc_.d.artwork_dir = "/home/p/artwork";
  desc_.d.identity_note = "Shown to other players.";
  desc_.d.msu1_help = "Pick the folder with the .msu file.";
  init();
  EXPECT_STREQ(m_->boxart_path, "/srv/covers/box.png");
  EXPECT_STREQ(m_->artwork_dir, "/home/p/artwork");
  EXPECT_STREQ(m_->desc.identity_note, "Shown to other players.");
  EXPECT_STREQ(m_->desc.msu1_help, "Pick the folder with the .msu file.");
  // A path that does not fit is left out, never cut into another path: the
  // launcher's own pictures and folder are used instead.
  std::string long_path = "/" + std::string(sizeof m_->boxart_path, 'a');
  // The string holds one character more than sizeof boxart_path, before its terminator, so it
  // cannot fit. It serves artwork_dir too, which relies on that array being no larger than
  // boxart_path.
  desc_.d.boxart_path = long_path.c_str();
  desc_.d.artwork_dir = long_path.c_str();
  init();
  EXPECT_STREQ(m_->boxart_path, "");
  EXPECT_STREQ(m_->artwork_dir, "");
}

// The host's wordings and the switches only the screens read, copied from
// the descriptor's members that carry them; empty and off without them.
TEST_F(ModelTest, HostWordingsAndScreenSwitches) {
  init();
  EXPECT_STREQ(m_->msu1_offer_text, "");
  EXPECT_STREQ(m_->password_caption, "");
  EXPECT_STREQ(m_->password_name, "");
  EXPECT_EQ(m_->aspect_experimental, 0);
  EXPECT_EQ(m_->pak_panel_separate, 0);
  desc_.d.screen_text_a = "Add the MSU-1 soundtrack to a copy?";
  desc_.d.screen_text_b = "Level code";
  desc_.d.screen_text_c = "Code";
  // Values above 1 tell a settled switch from a copied one: 5 comes out as aspect_experimental 1,
  // and the 2 on the next line as pak_panel_separate 1.
  desc_.d.reserved_offer = 5;
  desc_.d.offers_controller_option = 2;
  init();
  EXPECT_STREQ(m_->msu1_offer_text, "Add the MSU-1 soundtrack to a copy?");
  EXPECT_STREQ(m_->password_caption, "Level code");
  EXPECT_STREQ(m_->password_name, "Code");
  EXPECT_EQ(m_->aspect_experimental, 1);
  EXPECT_EQ(m_->pak_panel_separate, 1);
}

// The tests only compare this function's address, to see whether the model kept or cleared a job
// pointer; they never run it.
i32 job_stub(const char *, char *, i32, char *, i32, VezodoLauncherCProgressFn, void *) {
  return 1;
}

// The screens read the host's values from the model's own record of the
// descriptor: what init does not settle arrives as the host gave it, so a
// field the host gains needs no model edit to reach them.
TEST_F(ModelTest, TheModelHoldsTheDescriptorsRecord) {
  // The second disc has an empty path, and the settled table below expects disc_count to drop from
  // 2 to 1.
  static const VezodoLauncherCDisc discs[] = {{1, "Disc 1", "d1.cue"}, {2, "Disc 2", ""}};
  static const char *const rooms[] = {"Room A"};
  VezodoLauncherCDescriptor &d = desc_.d;
  d.window_icon = "icon.png";
  d.rom_hint = "Pick the cartridge dump.";
  // Odd values on purpose: 3 here and 6 for view_mode_kind must come back unchanged, which shows
  // that init does not squeeze them to 0 or 1.
  d.job_switch = 3;
  d.view_mode_kind = 6;
  d.pgo_job = job_stub;
  d.rebuild_job = job_stub;
  d.offers_msu1 = 7;
  d.offers_skip_fmv = 2;
  d.language_count = 3;  // without a list
  d.pak_ports = 9;
  d.assist_limit = 5000;
  // A maximum of 1 comes out as 2, the same as the settled assist_min, so the range never ends up
  // with its maximum below its minimum.
  d.assist_max = 1;
  d.disc_set = discs;
  d.disc_count = 2;
  d.netplay_room_list = rooms;  // without netplay
  d.netplay_room_count = 1;
  init();
  const VezodoLauncherCDescriptor &r = m_->desc;
  EXPECT_STREQ(r.window_icon, "icon.png");
  EXPECT_STREQ(r.rom_hint, "Pick the cartridge dump.");
  EXPECT_EQ(r.job_switch, 3);
  EXPECT_EQ(r.view_mode_kind, 6);
  // This job is kept although setup mode is off, while rebuild_job, given the same stub, is
  // cleared in the table below.
  EXPECT_EQ(r.pgo_job, &job_stub);
  EXPECT_STREQ(r.title, "Test Game");
  // Settled once: switches 0 or 1, counts clamped or dropped with their list,
  // setup-only jobs cleared outside setup mode.
  struct Settled {
    const char *field;
    // Counts and switches are stored as they are and pointers as 0 or 1 for "not null", so one
    // integer table can check both kinds of field.
    long long value, expected;
  } settled[] = {
      {"offers_msu1", r.offers_msu1, 1},
      {"offers_skip_fmv", r.offers_skip_fmv, 1},
      {"language_count", r.language_count, 0},
      {"pak_ports", r.pak_ports, 4},
      {"assist_limit", r.assist_limit, 1},
      {"assist_min", r.assist_min, 2},
      {"assist_max", r.assist_max, 2},
      {"disc_count", r.disc_count, 1},
      {"netplay_room_list", r.netplay_room_list != nullptr, 0},
      {"netplay_room_count", r.netplay_room_count, 0},
      {"rebuild_job", r.rebuild_job != nullptr, 0},
  };
  for (const Settled &c : settled) EXPECT_EQ(c.value, c.expected) << c.field;
  // The descriptor still holds rebuild_job, since init cleared it only in the model's record. With
  // setup_mode 5, settled to 1, the next init lets the job through.
  d.setup_mode = 5;
  init();
  EXPECT_EQ(m_->desc.setup_mode, 1);
  EXPECT_EQ(m_->desc.rebuild_job, &job_stub);
}

TEST_F(ModelTest, ProfileChoice) {
  // psx_offers becomes renderer_offered, and it outranks the name: "SNES" gives the SNES profile
  // without it and the PSX profile with it. "Mega Drive" has no match of its own here and gets the
  // SNES profile.
  struct Case {
    const char *name;
    bool psx_offers;
    const LauncherSystemProfile *profile;
  } cases[] = {
      {"Super Nintendo", false, &kSystemProfileSnes},
      {"SNES", false, &kSystemProfileSnes},
      {"SNES", true, &kSystemProfilePsx},
      {"Genesis", false, &kSystemProfileGenesis},
      {"Mega Drive", false, &kSystemProfileSnes},
      {"game boy color", false, &kSystemProfileGbc},
      {"famicom", false, &kSystemProfileNes},
      {"NINTENDO 64", false, &kSystemProfileN64},
  };
  for (const Case &c : cases) {
    // A new descriptor for each case keeps renderer_offered from one row out of the next.
    VezodoLauncherCDescriptor d = {};
    d.platform_name = c.name;
    d.renderer_offered = c.psx_offers;
    EXPECT_EQ(launcher_profile_for_platform(c.name, &d), c.profile) << c.name;
  }
}

TEST_F(ModelTest, PlayerCountsAndNormalisedSettings) {
  struct Case {
    // With this fixture's descriptor 0, 4 and 12 all give two players, and 1 stays 1.
    int max_players, expected;
  } cases[] = {{0, 2}, {12, 2}, {1, 1}, {4, 2}};
  for (const Case &c : cases) {
    desc_.d.max_players = c.max_players;
    init();
    EXPECT_EQ(m_->player_count, c.expected) << c.max_players;
  }
  desc_.d.max_players = 2;
  desc_.d.offers_display_controls = 1;
  // Stored values that are not among the offered steps are replaced on init: 20 becomes 15, a
  // depth of 120 becomes 50 and a width of 1000 becomes 960. An interval of 30 is a step, so the
  // second init keeps it.
  settings_.RewindInterval = 20;
  settings_.RewindDepth = 120;
  settings_.window_width = 1000;
  init();
  EXPECT_EQ(m_->settings.RewindInterval, 15);
  EXPECT_EQ(m_->settings.RewindDepth, 50);
  EXPECT_EQ(m_->settings.window_width, 960);
  settings_.RewindInterval = 30;
  init();
  EXPECT_EQ(m_->settings.RewindInterval, 30);
}

TEST_F(ModelTest, CycleTables) {
  init();
  struct Case {
    LauncherCycleOp cycle;
    // A pointer to member names the setting that the cycle function changes, so one loop can serve
    // settings of different names.
    int VezodoLauncherCSettings::*field;
    // The lists pair by position: from[i] is stored, one cycle step runs, and to[i] must result.
    // The last input of most rows is an unlisted value. Width 7 goes to 1280 just as 960 does,
    // while antialiasing 3 goes to 0. A frequency of 32040 wraps to 32000, so 22050 leads into the
    // cycle but is not reached from its end.
    std::vector<int> from, to;
  } cases[] = {
      {launcher_model_cycle_freq,
       &VezodoLauncherCSettings::AudioFreq,
       {22050, 32000, 44100, 48000, 32040},
       {32000, 44100, 48000, 32040, 32000}},
      {launcher_model_cycle_scale,
       &VezodoLauncherCSettings::WindowScale,
       {0, 5, 6, -1},
       {1, 6, 1, 1}},
      {launcher_model_cycle_aa,
       &VezodoLauncherCSettings::antialiasing,
       {0, 2, 4, 8, 3},
       {2, 4, 8, 0, 0}},
      {launcher_model_cycle_window_size,
       &VezodoLauncherCSettings::window_width,
       {960, 1280, 1600, 1920, 7},
       {1280, 1600, 1920, 960, 1280}},
      {launcher_model_cycle_supersampling,
       &VezodoLauncherCSettings::supersampling,
       {0, 1, 3, 4, 9},
       {2, 2, 4, 1, 1}},
      {launcher_model_cycle_interp_fps,
       &VezodoLauncherCSettings::interp_fps,
       {0, 165, 240, 7},
       {90, 240, 0, 90}},
  };
  for (const Case &c : cases)
    for (size_t i = 0; i < c.from.size(); i++) {
      // Each step starts from a freshly stored value, so a wrong result in one pair does not carry
      // into the next.
      m_->settings.*c.field = c.from[i];
      c.cycle(m_);
      EXPECT_EQ(m_->settings.*c.field, c.to[i]) << "from " << c.from[i];
    }
}

TEST_F(ModelTest, LabelsAndDeadzones) {
  init();
  m_->settings.window_width = 1280;
  m_->settings.DisplayAspect = 2;
  // The label works out the height from the width and the aspect: 1280 with aspect 2 reads 548.
  // Below, a stored width of 0 is shown as 960, which with aspect 1 (16:9) gives 540.
  EXPECT_STREQ(launcher_model_window_size_label(m_), "1280 \u00d7 548");
  m_->settings.window_width = 0;
  m_->settings.DisplayAspect = 1;
  EXPECT_STREQ(launcher_model_window_size_label(m_), "960 \u00d7 540");
  struct {
    // 48 stops at the top value 50 and does not step past it, 50 wraps to 0, and a negative -3
    // goes to 5.
    int from, to;
  } dz[] = {{48, 50}, {50, 0}, {-3, 5}};
  for (auto c : dz) {
    m_->settings.Deadzone[0] = c.from;
    launcher_model_cycle_deadzone_pct(m_);
    EXPECT_EQ(m_->settings.Deadzone[0], c.to);
    // Only slot 0 was set by the test, so this shows that the cycle writes the same deadzone to
    // both players.
    EXPECT_EQ(m_->settings.Deadzone[1], c.to);
  }
  m_->settings.antialiasing = 4;
  std::vector<std::string> labels;
  // The listing walks the cycle once, starting at the current value: from 4 it reports 4x, 8x, Off
  // and 2x, then stops on coming round. The lambda captures nothing, as a plain function pointer
  // requires, and reaches the vector through the user argument.
  int n = launcher_model_each_cycle_label(
      m_, launcher_model_cycle_aa, launcher_model_aa_label,
      [](const char *label, void *user) { ((std::vector<std::string> *)user)->push_back(label); },
      &labels);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(labels, (std::vector<std::string>{"4x", "8x", "Off", "2x"}));
  // The same step function that changes the setting drives the walk, so the value must be back at
  // 4 afterwards; otherwise merely drawing a list of choices would alter the setting.
  EXPECT_EQ(m_->settings.antialiasing, 4);
}

// The texture filter's label, normalised value and toggle with the host's
// lists: labels without values still name the filter by the first label.
TEST_F(ModelTest, TextureFilterLists) {
  static const char *const labels[] = {"Point", "Linear", "Aniso"};
  static const i32 values[] = {3, 7, 9};
  struct Case {
    const char *what;
    const char *const *labels;
    const i32 *values;
    int count, stored;
    const char *label;
    // With values {3, 7, 9}, a stored 7 is kept and toggles to 9, and 9 wraps to 3. A stored 4 is
    // not listed, so it normalises to the first value, 3, and toggling also gives 3, not 7.
    // Without usable values the setting is just 0 or 1, and a stored 5 counts as 1.
    int normalized, toggled;
  };
  const Case cases[] = {
      {"no list, 0", nullptr, nullptr, 0, 0, "Nearest", 0, 1},
      {"no list, 5", nullptr, nullptr, 0, 5, "Bilinear", 1, 0},
      {"listed", labels, values, 3, 7, "Linear", 7, 9},
      {"last listed wraps", labels, values, 3, 9, "Aniso", 9, 3},
      {"not listed", labels, values, 3, 4, "Point", 3, 3},
      {"labels without values", labels, nullptr, 3, 1, "Point", 1, 0},
      {"a count of 0", labels, values, 0, 7, "Bilinear", 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The model's own lists (building it keeps labels only with values).
    init();
    m_->desc.texture_filter_labels = c.labels;
    m_->desc.texture_filters = c.values;
    m_->desc.texture_filter_count = c.count;
    m_->settings.texture_filter = c.stored;
    EXPECT_STREQ(launcher_model_texture_filter_label(m_), c.label);
    EXPECT_EQ(launcher_model_normalize_texture_filter(m_, c.stored), c.normalized);
    EXPECT_EQ(launcher_model_toggle_texture_filter(m_), c.toggled);
  }
}

TEST_F(ModelTest, ViewsTellTheNetplayServiceOncePerVisit) {
  // Static, because the lambda below becomes a plain function pointer and cannot capture a local
  // variable.
  static std::vector<std::pair<int, int>> calls;
  // The static vector outlives the test body, so a repeated run in the same process would
  // otherwise start with old calls.
  calls.clear();
  VezodoLauncherCNetplayCallbacks np = {};
  desc_.d.offers_netplay = 1;
  desc_.d.netplay = &np;
  desc_.d.netplay_activity = [](i32 active, i32 view) { calls.push_back({active, view}); };
  init();
  // 10 and -1 are outside the range of views: the view stays 0, and the call list checked below
  // shows that neither was reported.
  launcher_model_set_view(m_, 10);
  launcher_model_set_view(m_, -1);
  EXPECT_EQ(m_->view, 0);
  // Views 7, 8 and 1 belong to one visit, so only the entry is reported, as {1, 7}. Going to view
  // 0 ends the visit and reports {0, 0}.
  launcher_model_set_view(m_, 7);
  launcher_model_set_view(m_, 8);
  launcher_model_set_view(m_, 1);
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 7}}));
  launcher_model_set_view(m_, 0);
  EXPECT_EQ(calls.back(), std::make_pair(0, 0));
}

TEST_F(ModelTest, RestoreDefaultsAndViewMode) {
  VezodoLauncherCSettings defaults = {};
  // The host's defaults are off the steps as well. Restoring must settle them like stored
  // settings: 20 to 15, 600 to 50 and a RunAhead of 9 to 4.
  defaults.RewindInterval = 20;
  defaults.RewindDepth = 600;
  defaults.RunAhead = 9;
  desc_.d.defaults = &defaults;
  desc_.d.aspect_flags = 2;
  desc_.d.offers_adaptive_view = 1;
  init();
  // The request only opens the confirmation. The restore call below applies the defaults and
  // closes it.
  launcher_model_request_restore_defaults(m_);
  EXPECT_TRUE(m_->restore_defaults_confirm);
  launcher_model_restore_defaults(m_);
  EXPECT_EQ(m_->settings.RewindInterval, 15);
  EXPECT_EQ(m_->settings.RewindDepth, 50);
  EXPECT_EQ(m_->settings.RunAhead, 4);
  EXPECT_FALSE(m_->restore_defaults_confirm);
  m_->settings.DisplayAspect = 0;
  m_->settings.adaptive_view = 0;
  // With this descriptor the cycle has three stops: aspect 0, aspect 1, then Adaptive, and back to
  // aspect 0 with adaptive_view cleared. Two settings carry one choice, so both must be reset at
  // the wrap.
  launcher_model_cycle_view_mode(m_);
  EXPECT_EQ(m_->settings.DisplayAspect, 1);
  launcher_model_cycle_view_mode(m_);
  EXPECT_STREQ(launcher_model_view_mode_label(m_), "Adaptive");
  launcher_model_cycle_view_mode(m_);
  EXPECT_EQ(m_->settings.DisplayAspect, 0);
  EXPECT_EQ(m_->settings.adaptive_view, 0);
}

TEST_F(ModelTest, ShaderForcesTheSecondRenderer) {
  const char *ids[] = {"sdl"};
  desc_.d.offers_shader = 1;
  desc_.d.renderer_offered = 1;
  desc_.d.renderer_ids = ids;
  desc_.d.renderer_count = 1;
  init();
  // Choosing a shader path changes three renderer settings in the same call: the output method,
  // the renderer index and the renderer name, which is emptied.
  launcher_model_set_shader_path(m_, "crt.glslp");
  EXPECT_EQ(m_->settings.OutputMethod, 2);
  EXPECT_EQ(m_->settings.renderer_index, 1);
  EXPECT_STREQ(m_->settings.Renderer, "");
}

TEST_F(ModelTest, SourcesAndPadModes) {
  desc_.d.offers_pad_modes = 1;
  desc_.d.offers_multitap_analog = 1;
  init();
  m_->settings.Source[0] = 2;
  // The step is (source + 1) % 3, so 2 gives 0. From -2 it gives -1, then 0, so a negative source
  // climbs back into range by itself.
  EXPECT_EQ(launcher_model_cycle_player_src(m_, 0), 0);
  m_->settings.Source[0] = -2;  // the remainder keeps the sign of a negative source
  EXPECT_EQ(launcher_model_cycle_player_src(m_, 0), -1);
  EXPECT_EQ(launcher_model_cycle_player_src(m_, 0), 0);
  EXPECT_EQ(launcher_model_cycle_player_src(m_, 0), 1);
  // Changing the source also picks a pad mode: arriving at the keyboard (1) sets mode 2, and
  // arriving at a gamepad (2) sets mode 1.
  EXPECT_EQ(m_->settings.pad_mode[0], 2);
  EXPECT_EQ(launcher_model_cycle_player_src(m_, 0), 2);
  EXPECT_EQ(m_->settings.pad_mode[0], 1);
  // Source 3 is stored as 2, but the test for keeping the pad uses the value passed in, so the
  // GUID stays empty.
  launcher_model_set_source(m_, 1, 3, 7, "Pad", "abc");
  EXPECT_EQ(m_->settings.Source[1], 2);
  EXPECT_STREQ(m_->settings.Guid[1], "");  // only exactly 2 keeps a pad
  launcher_model_set_source(m_, 1, 2, 7, nullptr, "0300");
  EXPECT_STREQ(m_->pad_name[1], "Gamepad");
  // The index is stored one higher than it was passed, 7 as 8, so code that reads pad_index must
  // take one off.
  EXPECT_EQ(m_->settings.pad_index[1], 8);
  EXPECT_STREQ(launcher_model_player_src_label(m_, 1), "0300");
  m_->settings.Source[0] = 1;
  launcher_model_set_pad_mode(m_, 0, 1);  // a keyboard player takes only the D-pad mode
  EXPECT_EQ(m_->settings.pad_mode[0], 1);
  launcher_model_set_pad_mode(m_, 0, 2);
  EXPECT_EQ(m_->settings.pad_mode[0], 2);
  m_->settings.Source[1] = 2;
  // For a gamepad player the mode is clamped to 1 or 2: 7 becomes 2 and -4 becomes 1.
  launcher_model_set_pad_mode(m_, 1, 7);
  EXPECT_EQ(m_->settings.pad_mode[1], 2);
  launcher_model_set_pad_mode(m_, 1, -4);
  EXPECT_EQ(m_->settings.pad_mode[1], 1);
}

TEST_F(ModelTest, CaptureStateMachine) {
  desc_.d.host_keeps_bindings = 1;
  desc_.d.assist_count = 3;
  desc_.d.assist_chord_button = 2;
  init();
  EXPECT_EQ(launcher_model_begin_capture(m_, 12), 12);  // refused: 12 buttons
  EXPECT_FALSE(m_->capture_active);
  EXPECT_EQ(launcher_model_begin_capture(m_, 3), 1);
  // 40 is no valid button, so the running capture keeps its target, button 3, and only changes
  // from waiting for a key to waiting for a pad button.
  launcher_model_begin_pad_capture(m_, 40);
  EXPECT_TRUE(m_->capture_pad);
  EXPECT_EQ(m_->capture_index, 3);
  launcher_model_set_captured_key(m_, 20);  // a pad capture takes no key
  EXPECT_EQ(m_->settings.key_binds[0][0][3], 0);
  launcher_model_set_captured_pad(m_, 5);
  // The first index of key_binds separates the devices: 0 holds keys and 1 holds pad buttons. The
  // refused key above left its entry at 0.
  EXPECT_EQ(m_->settings.key_binds[1][0][3], 5);
  launcher_model_begin_hk_capture(m_, 4);
  EXPECT_FALSE(m_->capture_active);
  EXPECT_TRUE(m_->hk_capture_active);
  // Starting a camera capture ends the hotkey capture, so that one key press cannot be taken for
  // both.
  launcher_model_begin_camera_capture(m_, 2);
  EXPECT_FALSE(m_->hk_capture_active);
  launcher_model_cancel_camera_capture(m_);
  launcher_model_cancel_capture(m_);
  // Button 2 is returned as 3, one higher, which leaves 0 free for a button out of range such as
  // 40. With 1 as the second argument the same button gives 1004, so the two forms cannot be
  // confused.
  EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m_, 0, 2), 3);
  EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m_, 1, 2), 1004);
  EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m_, 0, 40), 0);
  // An assist capture ends a hotkey capture and leaves a camera capture running.
  launcher_model_begin_hk_capture(m_, 4);
  launcher_model_begin_assist_capture(m_, 1, 0);
  EXPECT_FALSE(m_->hk_capture_active);
  launcher_model_begin_camera_capture(m_, 2);
  launcher_model_begin_assist_capture(m_, 1, 0);
  EXPECT_TRUE(m_->camera_capture_active);
  EXPECT_TRUE(m_->capture_active);
  EXPECT_TRUE(m_->capture_assist);
  // With capture_assist set, the key goes into assist_keys at the index given to the begin call,
  // here 1, although a camera capture is active too.
  launcher_model_set_captured_key(m_, 44);
  EXPECT_EQ(m_->settings.assist_keys[1], 44);
  launcher_model_cancel_camera_capture(m_);
  m_->settings.SkipLauncher = 1;
  // Switching the skip off takes effect at once, with no confirmation opened.
  launcher_model_request_skip_toggle(m_);
  EXPECT_EQ(m_->settings.SkipLauncher, 0);
  EXPECT_FALSE(m_->skip_confirm_open);
  // This code has no text of its own, so a caller must be ready for a null result.
  EXPECT_EQ(launcher_model_relay_error_text("host_slot_fixed", 0), nullptr);
}

TEST_F(ModelTest, ThemesByConsole) {
  LauncherTheme t;
  struct {
    // A null id and "pce" give the same checked values as "snes". "psx" shares the background red
    // of "snes" and differs in the scanlines flag, so both columns are needed to tell the themes
    // apart.
    const char *id;
    float bg_r;
    int flag;
  } cases[] = {{nullptr, 0.039f, 1},   {"snes", 0.039f, 1}, {"psx", 0.039f, 0},
               {"GBA", 0.047f, 0},     {"gbc", 0.055f, 0},  {"gb", 0.043f, 0},
               {"genesis", 0.035f, 1}, {"n64", 0.075f, 0},  {"nds", 0.035f, 0},
               {"nes", 0.051f, 1},     {"pce", 0.039f, 1}};
  for (auto c : cases) {
    launcher_theme_for_console(c.id, &t);
    EXPECT_FLOAT_EQ(t.bg.r, c.bg_r) << (c.id ? c.id : "null");
    EXPECT_EQ(t.scanlines, c.flag) << (c.id ? c.id : "null");
    EXPECT_FLOAT_EQ(t.focus_thickness, 2.5f);
  }
}

// ---- Mod listing under a fake provider ----

struct FakeMods {
  struct Row {
    const char *package, *id;
    int enabled, concealable;
  };
  // The position in this vector is the feature index the provider is asked for, so it also sets
  // the order in which "disable all" switches.
  std::vector<Row> rows;
  // Holds only the switches that succeeded, while calls also records refused attempts.
  std::vector<std::string> switched_off;
  std::vector<std::string> calls;  // "off pkg/id" and "on pkg/id", in order
  std::string unreadable;          // id whose row cannot be read
  std::string refused;             // id whose switching off is refused
  const char *error = nullptr;     // the provider's error text
};

i32 fake_feature_count(void *user) {
  return i32(static_cast<FakeMods *>(user)->rows.size());
}

// Returns 0 and leaves the row untouched for an index out of range or the row marked unreadable,
// and 1 once the row is filled.
i32 fake_feature_get(void *user, i32 i, VezodoLauncherCModFeature *row) {
  auto *mods = static_cast<FakeMods *>(user);
  if (i < 0 || size_t(i) >= mods->rows.size()) return 0;
  const FakeMods::Row &r = mods->rows[size_t(i)];
  // Matched by id alone, without the package, so a test that uses this needs ids that differ
  // across packages.
  if (mods->unreadable == r.id) return 0;
  snprintf(row->package_id, sizeof row->package_id, "%s", r.package);
  snprintf(row->id, sizeof row->id, "%s", r.id);
  row->enabled = r.enabled;
  row->concealable = r.concealable;
  return 1;
}

// Records the switch but does not change enabled in the table, so each later pass over the same
// fake sees the same starting state.
i32 fake_feature_enable(void *user, const char *package, const char *id, i32 on) {
  auto *mods = static_cast<FakeMods *>(user);
  const std::string name = std::string(package) + "/" + id;
  // Logged before the refusal check, so a refused attempt still shows up in the expected call
  // order.
  mods->calls.push_back((on ? "on " : "off ") + name);
  if (!on && mods->refused == id) return 0;
  if (!on) mods->switched_off.push_back(name);
  if (on) mods->error = "the last switch on";  // a later call may replace the text
  return 1;
}

const char *fake_error(void *user) {
  return static_cast<FakeMods *>(user)->error;
}

TEST(ModListing, ConcealedFeaturesAndPackagesFromATable) {
  FakeMods mods;
  mods.rows = {{"core", "coverage", 0, 1},    // concealable, off
               {"core", "trace", 1, 1},       // concealable, on
               {"hud", "bigger", 1, 0},       // plain, on
               {"hud", "coverage", 0, 1},     // concealable beside a plain one
               {"music", "remaster", 0, 0}};  // plain, off
  VezodoLauncherCModProvider p = {};
  p.user_data = &mods;
  p.feature_count = fake_feature_count;
  p.feature_get = fake_feature_get;
  p.feature_enable = fake_feature_enable;
  for (int conceal : {0, 1}) {
    p.conceal_flagged = conceal;
    std::string listed;
    for (int i = 0; i < fake_feature_count(&mods); i++) {
      VezodoLauncherCModFeature row = {};
      fake_feature_get(&mods, i, &row);
      listed += launcher_mod_feature_listed(&p, &row) ? "1" : "0";
    }
    // Unconcealed: a concealable feature shows only while it is on, so the
    // player can always switch off what is active.
    EXPECT_EQ(listed, conceal ? "00101" : "01101") << conceal;
    EXPECT_EQ(launcher_mod_listed_feature_count(&p), conceal ? 2 : 3);
    // A package goes when it has features and none is listed: core holds only concealable ones.
    // hud stays through its plain feature, and a package without features, or a null name, counts
    // as listed.
    EXPECT_EQ(launcher_mod_package_listed(&p, "core"), conceal ? 0 : 1);
    EXPECT_EQ(launcher_mod_package_listed(&p, "hud"), 1);
    EXPECT_EQ(launcher_mod_package_listed(&p, "no-features"), 1);
    EXPECT_EQ(launcher_mod_package_listed(&p, nullptr), 1);
    // The fake is shared by both rounds, so the first round's entries must go before the second is
    // checked.
    mods.switched_off.clear();
    int switched = -1;
    EXPECT_EQ(launcher_mod_disable_all(&p, nullptr, &switched), LAUNCHER_MOD_DISABLE_ALL_DONE);
    // Only rows that are both listed and on are switched: hud/bigger when concealing, and
    // core/trace as well when not. music/remaster is listed but already off.
    EXPECT_EQ(switched, conceal ? 1 : 2);
    std::vector<std::string> want = {"hud/bigger"};
    if (!conceal) want.insert(want.begin(), "core/trace");
    EXPECT_EQ(mods.switched_off, want);
  }
  VezodoLauncherCModFeature concealable = {};
  concealable.concealable = 1;
  // Without a provider nothing is concealed, yet the next check finds the same feature not listed,
  // because it is concealable and off. The two functions are not opposites.
  EXPECT_EQ(launcher_mod_feature_concealed(nullptr, &concealable), 0);
  EXPECT_EQ(launcher_mod_feature_listed(nullptr, &concealable), 0);
  EXPECT_EQ(launcher_mod_feature_listed(&p, nullptr), 0);
  EXPECT_EQ(launcher_mod_listed_feature_count(nullptr), 0);
}

// "Disable all" is all or nothing: every row is read before any switch, and a
// refused switch puts back on, newest first, what the pass switched off.
TEST(ModListing, DisableAllIsAllOrNothing) {
  constexpr LauncherModDisableAll DONE = LAUNCHER_MOD_DISABLE_ALL_DONE,
                                  UNREADABLE = LAUNCHER_MOD_DISABLE_ALL_UNREADABLE,
                                  REFUSED = LAUNCHER_MOD_DISABLE_ALL_REFUSED;
  // The ids differ even between packages, because the fake picks its unreadable and refused rows
  // by id alone.
  const std::vector<FakeMods::Row> rows = {{"p", "a", 1, 0},   // on
                                           {"p", "b", 0, 0},   // off
                                           {"p", "c", 1, 1},   // on, concealable
                                           {"q", "d", 1, 0},   // on
                                           {"q", "e", 1, 0}};  // on
  struct Case {
    const char *what;
    int conceal;
    const char *unreadable, *refused, *error;
    LauncherModDisableAll want;
    // If "e" is refused, "a" and "d" are already off, so the pass switches "d" and then "a" back
    // on. "e" itself gets no "on", since it never went off.
    const char *calls;  // the provider's switches, in order
    // Filled only for a refused switch: the unreadable case has the provider text "no row" and
    // still expects an empty string.
    const char *refusal;
    // Counts what the pass leaves switched off, so it is 0 after a refusal even though some
    // switches succeeded before being undone.
    int switched;
  } cases[] = {
      {"success", 1, "", "", nullptr, DONE, "off p/a,off q/d,off q/e", "", 3},
      {"unconcealed", 0, "", "", nullptr, DONE, "off p/a,off p/c,off q/d,off q/e", "", 4},
      // A row that cannot be read, even the last or an off one, stops the
      // pass untouched.
      {"unreadable", 1, "e", "", "no row", UNREADABLE, "", "", 0},
      {"unreadable off row", 1, "b", "", nullptr, UNREADABLE, "", "", 0},
      // The text is the one at the refusal, not the one after switching back.
      {"refused", 1, "", "e", "locked", REFUSED, "off p/a,off q/d,off q/e,on q/d,on p/a", "locked",
       0},
      {"refused, no text", 1, "", "d", nullptr, REFUSED, "off p/a,off q/d,on p/a", "", 0},
      {"refused first", 1, "", "a", "", REFUSED, "off p/a", "", 0},
      // A concealed feature is never switched, so it cannot be refused.
      {"concealed", 1, "", "c", "x", DONE, "off p/a,off q/d,off q/e", "", 3},
  };
  for (const Case &c : cases) {
    FakeMods mods;
    mods.rows = rows;
    mods.unreadable = c.unreadable;
    mods.refused = c.refused;
    mods.error = c.error;
    VezodoLauncherCModProvider p = {};
    p.user_data = &mods;
    p.feature_count = fake_feature_count;
    p.feature_get = fake_feature_get;
    p.feature_enable = fake_feature_enable;
    p.error = fake_error;
    p.conceal_flagged = c.conceal;
    // The stale text and the -1 show that both outputs are written in every outcome, not only on
    // success or refusal.
    std::string refusal = "stale";
    int switched = -1;
    EXPECT_EQ(launcher_mod_disable_all(&p, &refusal, &switched), c.want) << c.what;
    std::string calls;
    for (const std::string &call : mods.calls) calls += (calls.empty() ? "" : ",") + call;
    EXPECT_EQ(calls, c.calls) << c.what;
    EXPECT_EQ(refusal, c.refusal) << c.what;
    EXPECT_EQ(switched, c.switched) << c.what;
  }
  // Without the three slots there is nothing to do.
  FakeMods none;
  VezodoLauncherCModProvider p = {};
  p.user_data = &none;
  p.feature_count = fake_feature_count;
  p.feature_get = fake_feature_get;
  // The text and count arguments may be left out. feature_enable is still null here, and that
  // alone makes the result UNAVAILABLE, as a null provider does.
  EXPECT_EQ(launcher_mod_disable_all(&p), LAUNCHER_MOD_DISABLE_ALL_UNAVAILABLE);
  EXPECT_EQ(launcher_mod_disable_all(nullptr), LAUNCHER_MOD_DISABLE_ALL_UNAVAILABLE);
  // No features at all is a success.
  p.feature_enable = fake_feature_enable;
  EXPECT_EQ(launcher_mod_disable_all(&p), LAUNCHER_MOD_DISABLE_ALL_DONE);
}

}  // namespace
