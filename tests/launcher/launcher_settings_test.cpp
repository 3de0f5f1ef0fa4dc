// The settings page drawn headless (an ImGui context without a window):
// which rows each host offer set shows and in what order, the control-width
// formula, the one/two column switch, the hotkey table by profile mask and
// width, and the panel availability predicates.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_theme.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_kit.h"
#include "launcher_ui/launcher_screens.h"
#include "launcher_ui/launcher_screens_logic.h"
#include "launcher_ui/launcher_settings_panels.h"
#include "tests/launcher/headless_imgui.h"
#include "tests/launcher/sidecars_in_scratch.h"

namespace {

using Rows = std::vector<std::string>;

struct SettingsPage : ::testing::Test {
  void SetUp() override {
    ctx_ = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DeltaTime = 1.0f / 60;
    unsigned char *px;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    launcher_theme_for_console("snes", &theme_);
    g_th = &theme_;
    settings_.WindowScale = 2;
    settings_.AudioFreq = 44100;
    settings_.Volume = 80;
    settings_.VSync = 1;
    d_.title = "Game";
    d_.platform_name = "SUPER NINTENDO";
    d_.media_noun = "ROM";
    m_ = new LauncherModel();
    settings_set_row_log(&rows_);
  }
  void TearDown() override {
    settings_set_row_log(nullptr);
    launcher_model_finish_jobs(m_);
    delete m_;
    g_th = nullptr;
    ImGui::DestroyContext(ctx_);
  }
  void init() { launcher_model_init(m_, &settings_, &d_, nullptr); }

  // One frame of a window whose content region is width wide; the log keeps
  // only this frame's rows.
  void frame(float width, const std::function<void()> &body) {
    ImGuiIO &io = ImGui::GetIO();
    float pad = ImGui::GetStyle().WindowPadding.x;
    io.DisplaySize = ImVec2(width + 2 * pad + 100, 4000);
    rows_.clear();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width + 2 * pad, 4000));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
    ImGui::Render();
  }
  Rows video_rows(float width = 600) {
    frame(width, [&] { panel_video_draw(m_); });
    return rows_;
  }
  Rows audio_rows() {
    frame(600, [&] { panel_audio_draw(m_); });
    return rows_;
  }
  // Whether a tooltip shows once the pointer (moved last, as a player's
  // mouse) has rested `frames` frames on the named item of the panel that
  // draw() draws; the pointer starts away from it.
  bool tooltip_after(const char *item, int frames, const std::function<void()> &draw) {
    SDL_Event motion = {};
    motion.type = SDL_MOUSEMOTION;
    launcher_imgui_note_hover_source(&motion);
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = ImVec2(-100, -100);
    launcher_debug_record_items_for_test();
    frame(600, draw);
    frame(600, draw);
    float x, y, w, h;
    bool drawn = launcher_debug_item_for_test(item, &x, &y, &w, &h);
    EXPECT_TRUE(drawn) << item;
    io.MousePos = ImVec2(x + w / 2, y + h / 2);
    for (int i = 0; i < frames; i++) frame(600, draw);
    const bool shown = headless_imgui_shown_tooltip();
    io.MousePos = ImVec2(-100, -100);
    launcher_debug_reset_for_test();
    launcher_imgui_note_hover_source(nullptr);
    return drawn && shown;
  }

  ImGuiContext *ctx_ = nullptr;
  LauncherTheme theme_;
  VezodoLauncherCSettings settings_ = {};
  VezodoLauncherCDescriptor d_ = {};
  LauncherModel *m_ = nullptr;
  Rows rows_;
};

// VSync: the compact layout's checkbox row ("##vsync", ticked unless VSync
// is Off; a click toggles On and Off, so Adaptive turns Off), the full
// layout's three-value drop-down.
TEST_F(SettingsPage, VSyncCheckboxInTheCompactLayoutDropDownInTheFull) {
  static const char *renderers[] = {"SDL", "OpenGL"};
  struct Rect {
    float x, y, w, h;
  };
  auto draw_at = [&](ImVec2 at, bool down) {
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = at;
    io.MouseDown[0] = down;
    launcher_debug_record_items_for_test();
    video_rows();
  };
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full" : "compact");
    d_ = {};
    d_.title = "Game";
    d_.platform_name = "SUPER NINTENDO";
    d_.offers_vsync = 1;
    if (full) {
      d_.renderer_offered = 1;
      d_.renderer_labels = renderers;
      d_.renderer_count = 2;
    }
    init();
    m_->settings.VSync = 3;
    draw_at(ImVec2(-1, -1), false);
    Rect r = {};
    EXPECT_EQ(launcher_debug_item_for_test("vsync_mode", &r.x, &r.y, &r.w, &r.h), full);
    EXPECT_EQ(launcher_debug_item_for_test("vsync", &r.x, &r.y, &r.w, &r.h), !full);
    EXPECT_EQ(std::count(rows_.begin(), rows_.end(), "VSync"), 1);
    EXPECT_EQ(m_->settings.VSync, 3);
    if (full) {
      launcher_debug_reset_for_test();
      continue;
    }
    // The tick shows every value but Off: only the check mark differs.
    int drawn[4] = {};
    for (int v : {1, 2, 3}) {
      m_->settings.VSync = v;
      draw_at(ImVec2(-1, -1), false);
      drawn[v] = ImGui::GetDrawData()->TotalVtxCount;
    }
    EXPECT_EQ(drawn[1], drawn[3]);
    EXPECT_GT(drawn[1], drawn[2]);
    // A click toggles: Adaptive to Off, Off to On.
    ImVec2 c(r.x + r.w / 2, r.y + r.h / 2);
    for (int want : {2, 1}) {
      m_->settings.VSync = want == 2 ? 3 : 2;
      draw_at(c, false);
      draw_at(c, true);
      draw_at(c, false);
      EXPECT_EQ(m_->settings.VSync, want);
    }
    launcher_debug_reset_for_test();
  }
}

// An experimental aspect row carries its tag after the button: the button
// moves left by the tag's width, so the tag too ends at the panel's edge.
TEST_F(SettingsPage, ExperimentalAspectRowMakesRoomForItsTag) {
  static const char *aspects[] = {"4:3", "8:7", "1:1"};
  d_.aspect_list = aspects;
  d_.aspect_count = 3;
  float x[2] = {};
  for (int experimental : {0, 1}) {
    init();
    m_->aspect_experimental = experimental;
    launcher_debug_record_items_for_test();
    video_rows();
    float y, w, h;
    ASSERT_TRUE(launcher_debug_item_for_test("aspect", &x[experimental], &y, &w, &h));
  }
  launcher_debug_reset_for_test();
  EXPECT_NEAR(x[0] - x[1], ImGui::CalcTextSize("EXPERIMENTAL").x + 8, 0.5f);
}

// Delayed tooltips wait for the normal hover delay (0.5 s: 31 frames at
// 60 per second) on the item they belong to.
constexpr int kBrief = 3, kRested = 40;

// The aspect help belongs to the row's last item: the button, or the
// EXPERIMENTAL tag (plain text) when it is shown.
TEST_F(SettingsPage, AspectHelpShowsAfterTheDelayOverTheRowsLastItem) {
  static const char *aspects[] = {"4:3", "8:7", "1:1"};
  d_.aspect_list = aspects;
  d_.aspect_count = 3;
  d_.aspect_help = "4:3 recreates a traditional TV.";
  for (int experimental : {0, 1}) {
    SCOPED_TRACE(experimental);
    init();
    m_->aspect_experimental = experimental;
    const char *last = experimental ? "aspect_tag" : "aspect";
    auto draw = [&] { panel_video_draw(m_); };
    EXPECT_FALSE(tooltip_after(last, kBrief, draw));
    EXPECT_TRUE(tooltip_after(last, kRested, draw));
  }
}

// The compact HD pack row and the MSU-1 row show their folder with a
// Browse button and no tooltip; the full layout's HD pack name (no Browse)
// shows the whole folder on hover.
TEST_F(SettingsPage, FolderTooltipOnlyWhereTheNameStandsAlone) {
  struct Case {
    const char *name;
    bool full, audio;
    const char *item;
    bool tooltip;
  } cases[] = {
      {"compact HD pack", false, false, "hdpack_dir", false},
      {"MSU-1", false, true, "msu1_dir", false},
      {"full HD pack", true, false, "hdpack_dir", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    d_.offers_hdpack = d_.offers_msu1 = 1;
    d_.offers_rewind = c.full;
    init();
    snprintf(m_->settings.hdpack_dir, sizeof m_->settings.hdpack_dir, "%s", "D:/packs/hires");
    snprintf(m_->settings.Msu1Dir, sizeof m_->settings.Msu1Dir, "%s", "D:/music/msu");
    auto draw = [&] { c.audio ? panel_audio_draw(m_) : panel_video_draw(m_); };
    EXPECT_EQ(tooltip_after(c.item, kRested, draw), c.tooltip);
  }
}

// The rewind depth and interval buttons explain themselves after the delay
// and only while they can be pressed.
TEST_F(SettingsPage, RewindButtonTooltipsAreDelayedAndNotShownWhileDisabled) {
  d_.offers_rewind = 1;
  for (int enabled : {0, 1}) {
    SCOPED_TRACE(enabled);
    init();
    m_->settings.RewindEnabled = enabled;
    auto draw = [&] { panel_video_draw(m_); };
    for (const char *item : {"rewind_depth", "rewind_interval"}) {
      SCOPED_TRACE(item);
      EXPECT_FALSE(tooltip_after(item, kBrief, draw));
      EXPECT_EQ(tooltip_after(item, kRested, draw), enabled != 0);
    }
  }
}

// "Present thread" and "Smooth motion" show their tooltips while disabled
// too, after the same delay as when enabled.
TEST_F(SettingsPage, RenderPipelineTooltipsAreDelayedAlsoWhileDisabled) {
  d_.offers_render_pipeline = 1;
  for (int render_thread : {0, 1}) {
    SCOPED_TRACE(render_thread);
    init();
    m_->settings.renderer_index = 1;
    m_->settings.render_pipeline[0] = render_thread;
    ASSERT_FALSE(settings_video_full_layout(m_));
    auto draw = [&] { panel_video_draw(m_); };
    for (const char *item : {"present_thread", "frame_generation"}) {
      SCOPED_TRACE(item);
      EXPECT_FALSE(tooltip_after(item, kBrief, draw));
      EXPECT_TRUE(tooltip_after(item, kRested, draw));
    }
  }
}

TEST_F(SettingsPage, DisplayRowsPerOfferSet) {
  static const char *renderers[] = {"SDL", "SDL software", "OpenGL"};
  static const char *aspects[] = {"4:3", "8:7", "1:1"};
  struct Case {
    const char *name;
    std::function<void(VezodoLauncherCDescriptor &)> offers;
    bool full;
    Rows want;
  } cases[] = {
      {"nothing offered: compact",
       [](VezodoLauncherCDescriptor &) {},
       false,
       {"Window scale", "Fullscreen", "Linear filtering"}},
      // Frame blending, run-ahead, VSync and a shader keep the compact
      // layout and its order.
      {"compact with common rows",
       [](VezodoLauncherCDescriptor &d) {
         d.offers_frame_blend = d.offers_run_ahead = d.offers_vsync = d.offers_shader = 1;
       },
       false,
       {"Window scale", "Fullscreen", "Linear filtering", "Frame blending", "Run-ahead", "VSync",
        "Shader"}},
      {"compact with every compact-only row",
       [](VezodoLauncherCDescriptor &d) {
         d.offers_integer_scale = d.offers_hdpack = d.offers_affine_filter = 1;
         d.aspect_list = aspects;
         d.aspect_count = 3;
       },
       false,
       {"Window scale", "Fullscreen", "Aspect ratio", "Integer scaling", "Linear filtering",
        "Affine background smoothing", "HD texture pack"}},
      // The desktop program's own offers: a renderer list selects the full
      // layout.
      {"desktop host: full",
       [](VezodoLauncherCDescriptor &d) {
         d.renderer_offered = 1;
         d.renderer_labels = renderers;
         d.renderer_count = 3;
         d.aspect_list = aspects;
         d.aspect_count = 3;
         d.aspect_title = "Display aspect";
         d.offers_frame_blend = d.offers_run_ahead = d.offers_vsync = d.offers_shader = 1;
         d.offers_rewind = 1;
       },
       true,
       {"Window scale", "Renderer", "Fullscreen", "Display aspect", "Linear filtering",
        "Frame blending", "Shader", "VSync", "Rewind", "Rewind buffer", "Rewind interval",
        "Run-ahead"}},
      // Skipping movies alone is enough for the full layout.
      {"skip movies: full",
       [](VezodoLauncherCDescriptor &d) { d.offers_skip_fmv = 1; },
       true,
       {"Window scale", "Fullscreen", "Linear filtering", "Skip FMVs"}},
      {"skip movies between VSync and Rewind",
       [](VezodoLauncherCDescriptor &d) {
         d.offers_vsync = d.offers_skip_fmv = d.offers_rewind = d.offers_run_ahead = 1;
       },
       true,
       {"Window scale", "Fullscreen", "Linear filtering", "VSync", "Skip FMVs", "Rewind",
        "Rewind buffer", "Rewind interval", "Run-ahead"}},
      {"full with integer scale and HD textures",
       [](VezodoLauncherCDescriptor &d) {
         d.offers_rewind = d.offers_integer_scale = d.offers_hdpack = 1;
       },
       true,
       {"Window scale", "Integer scaling", "Fullscreen", "Linear filtering", "Rewind",
        "Rewind buffer", "Rewind interval", "HD textures"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    d_ = {};
    d_.title = "Game";
    d_.platform_name = "SUPER NINTENDO";
    c.offers(d_);
    init();
    EXPECT_EQ(video_rows(), c.want);
    EXPECT_EQ(settings_video_full_layout(m_), c.full);
  }
}

// The "Skip FMVs" checkbox shows the setting, sits between the VSync and
// Rewind controls, and a click flips the setting; offered alone it makes the
// display panel tall (it grows with its rows instead of a fixed height).
TEST_F(SettingsPage, SkipFmvRowShowsAndTogglesTheSetting) {
  d_.offers_skip_fmv = 1;
  init();
  EXPECT_TRUE(settings_video_tall(m_));
  m_->desc.offers_vsync = m_->desc.offers_rewind = 1;
  auto draw = [&] {
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(700, 1000);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    panel_video_draw(m_);
    ImGui::End();
    ImGui::Render();
  };
  struct Rect {
    float x, y, w, h;
  };
  auto item = [](const char *name) {
    Rect r = {};
    EXPECT_TRUE(launcher_debug_item_for_test(name, &r.x, &r.y, &r.w, &r.h)) << name;
    return r;
  };
  // The frame's press and release at a point; returns the checkbox's rect.
  auto frame_at = [&](ImVec2 at, bool down) {
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = at;
    io.MouseDown[0] = down;
    launcher_debug_record_items_for_test();
    draw();
    return item("skipfmv");
  };
  int unticked_vertices = 1 << 30;
  for (int on : {0, 1}) {
    SCOPED_TRACE(on);
    m_->settings.skip_fmv = on;
    Rect box = frame_at(ImVec2(-1, -1), false);
    Rect vsync = item("vsync_mode"), rewind = item("rewind_enabled");
    EXPECT_GT(box.y, vsync.y + vsync.h - 1);
    EXPECT_LT(box.y + box.h, rewind.y + 1);
    // The tick follows the setting: the only difference between the two
    // frames' drawing is the check mark.
    EXPECT_EQ(ImGui::GetDrawData()->TotalVtxCount > unticked_vertices, on == 1);
    if (!on) unticked_vertices = ImGui::GetDrawData()->TotalVtxCount;
    // A click on it flips the setting.
    ImVec2 c(box.x + box.w / 2, box.y + box.h / 2);
    frame_at(c, false);
    frame_at(c, true);
    frame_at(c, false);
    EXPECT_EQ(m_->settings.skip_fmv, on ? 0 : 1);
  }
  launcher_debug_reset_for_test();
}

// An enabled mod feature that forces VSync off replaces the VSync control
// with a disabled "Off" and the feature's title, in either layout.
TEST_F(SettingsPage, VsyncForcedOffByAModFeature) {
  static VezodoLauncherCModProvider provider = {};
  provider.feature_count = [](void *) { return i32(1); };
  provider.feature_get = [](void *, i32, VezodoLauncherCModFeature *row) {
    snprintf(row->name, sizeof row->name, "Uncapped frames");
    row->enabled = row->forces_vsync_off = 1;
    return i32(1);
  };
  d_.offers_vsync = 1;
  init();
  frame(600, [&] { EXPECT_FALSE(draw_vsync_overridden_row(m_)); });
  m_->desc.mod_provider = &provider;
  EXPECT_EQ(video_rows(), (Rows{"Window scale", "Fullscreen", "Linear filtering", "VSync"}));
  frame(600, [&] { EXPECT_TRUE(draw_vsync_overridden_row(m_)); });
  m_->desc.offers_rewind = 1;  // the full layout
  EXPECT_EQ(video_rows().back(), "Rewind interval");
  EXPECT_EQ(std::count(rows_.begin(), rows_.end(), "VSync"), 1);
  // The stored choice stays for when the feature is turned off.
  EXPECT_EQ(m_->settings.VSync, 1);
}

TEST_F(SettingsPage, WindowScaleIsBroughtIntoRangeWhenDrawn) {
  for (auto [stored, want] : {std::pair{0, 1}, {-3, 1}, {9, 6}, {4, 4}}) {
    settings_.WindowScale = stored;
    init();
    video_rows();
    EXPECT_EQ(m_->settings.WindowScale, want) << stored;
  }
}

TEST_F(SettingsPage, AudioRowsPerOfferSet) {
  static const char *devices[] = {"Speakers", "HDMI"};
  static const char *languages[] = {"en", "ja"};
  init();
  EXPECT_EQ(audio_rows(), (Rows{"Sample rate", "Volume"}));
  EXPECT_FALSE(settings_audio_tall(m_));
  d_.audio_devices = devices;
  d_.audio_device_count = 2;
  d_.languages = languages;
  d_.language_count = 2;
  d_.offers_audio_option = d_.offers_msu1 = 1;
  init();
  EXPECT_EQ(audio_rows(), (Rows{"Sample rate", "Volume", "Output device", "High-quality SPU",
                                "Enable MSU-1 music", "Language"}));
  EXPECT_TRUE(settings_audio_tall(m_));
  // Consoles with a fixed output rate show no rate row.
  m_->system_profile = &kSystemProfilePsx;
  EXPECT_EQ(audio_rows().front(), "Volume");
}

// The host may take the "Linear filtering" row away in either layout; a
// scaling-filter or texture-filter row stands in its place whatever the flag.
TEST_F(SettingsPage, HostHidesTheLinearFilteringRow) {
  static const int filters[] = {0, 1};
  static const char *filter_labels[] = {"Nearest", "Bilinear"};
  struct Case {
    const char *name;
    std::function<void(VezodoLauncherCDescriptor &)> offers;
    const char *filter_row;  // the filter row shown without the flag
    bool hidden_by_flag;
  } cases[] = {
      {"compact", [](VezodoLauncherCDescriptor &) {}, "Linear filtering", true},
      {"full", [](VezodoLauncherCDescriptor &d) { d.offers_rewind = 1; }, "Linear filtering", true},
      {"scaling filter", [](VezodoLauncherCDescriptor &d) { d.offers_scaling_filter = 1; },
       "Scaling filter", false},
      {"texture filter",
       [](VezodoLauncherCDescriptor &d) {
         d.offers_texture_filter = 1;
         d.texture_filters = filters;
         d.texture_filter_labels = filter_labels;
         d.texture_filter_count = 2;
       },
       "Texture filtering", false},
  };
  for (const Case &c : cases) {
    for (int hide : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (hide ? " hidden" : " shown"));
      d_ = {};
      d_.title = "Game";
      d_.platform_name = "SUPER NINTENDO";
      c.offers(d_);
      d_.hide_linear_filter = hide;
      init();
      Rows rows = video_rows();
      bool want = !(hide && c.hidden_by_flag);
      EXPECT_EQ(std::count(rows.begin(), rows.end(), c.filter_row), want ? 1 : 0);
      EXPECT_EQ(std::count(rows.begin(), rows.end(), "Window scale"), 1);
    }
  }
}

// "Sample rate" shows unless the host hides it or the console profile fixes
// the rate; the profile's own field decides, not its name.
TEST_F(SettingsPage, SampleRateRowByHostFlagAndProfileRate) {
  LauncherSystemProfile snes_fixed = kSystemProfileSnes;
  snes_fixed.fixed_sample_rate = 32000;
  LauncherSystemProfile psx_free = kSystemProfilePsx;
  psx_free.fixed_sample_rate = 0;
  struct Case {
    const char *name;
    const LauncherSystemProfile *profile;
    int hide;
    bool shown;
  } cases[] = {
      {"snes", &kSystemProfileSnes, 0, true},
      {"snes, host hides it", &kSystemProfileSnes, 1, false},
      {"psx fixes its rate", &kSystemProfilePsx, 0, false},
      {"nds fixes its rate", &kSystemProfileNds, 0, false},
      {"nes fixes its rate", &kSystemProfileNes, 0, false},
      {"gba", &kSystemProfileGba, 0, true},
      {"a profile with a fixed rate", &snes_fixed, 0, false},
      {"a psx profile without one", &psx_free, 0, true},
      {"a psx profile without one, host hides it", &psx_free, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    d_.hide_sample_rate = c.hide;
    init();
    m_->system_profile = c.profile;
    Rows want = c.shown ? Rows{"Sample rate", "Volume"} : Rows{"Volume"};
    EXPECT_EQ(audio_rows(), want);
  }
}

TEST_F(SettingsPage, ControlWidthFormula) {
  init();
  frame(600, [&] {
    const ImGuiStyle &st = ImGui::GetStyle();
    float label = ImGui::CalcTextSize("Renderer").x;
    float room = ImGui::GetContentRegionAvail().x - label - metric(2);
    // Short content: the 150 floor.
    EXPECT_FLOAT_EQ(settings_fit_w("Renderer", 10, false), 150);
    // Medium content: text, padding and a combo's arrow.
    EXPECT_FLOAT_EQ(settings_fit_w("Renderer", 200, true),
                    200 + 2 * st.FramePadding.x + ImGui::GetFrameHeight());
    EXPECT_FLOAT_EQ(settings_fit_w("Renderer", 200, false), 200 + 2 * st.FramePadding.x);
    // Too wide for the room beside the label: the room.
    EXPECT_FLOAT_EQ(settings_fit_w("Renderer", 2000, true), room);
  });
  // A region too narrow for even 150 beside the label keeps 150.
  frame(180, [&] { EXPECT_FLOAT_EQ(settings_fit_w("Renderer", 2000, true), 150); });
}

TEST_F(SettingsPage, CycleButtonWidthIgnoresTheCurrentValue) {
  init();
  frame(600, [&] {
    float widest = 0;
    std::vector<float> widths;
    for (int i = 0; i < 4; i++) {
      widths.push_back(settings_cycle_w(m_, "Sample rate", launcher_model_cycle_freq,
                                        launcher_model_freq_label));
      widest = std::max(widest, ImGui::CalcTextSize(launcher_model_freq_label(m_)).x);
      launcher_model_cycle_freq(m_);
    }
    for (float w : widths) EXPECT_FLOAT_EQ(w, widths[0]);
    EXPECT_GE(widths[0], widest);
  });
  // Measuring steps a copy: the setting itself stays.
  EXPECT_EQ(m_->settings.AudioFreq, 44100);
}

TEST_F(SettingsPage, OneOrTwoColumns) {
  init();
  float need = 0, gap = 0;
  frame(600, [&] {
    gap = metric(2);
    need = ImGui::CalcTextSize("Affine background smoothing").x + 150 + 3 * gap;
  });
  float edge = 2 * need + gap;
  frame(600, [&] {
    EXPECT_TRUE(settings_page_two_columns(edge));
    EXPECT_FALSE(settings_page_two_columns(edge - 1));
  });
  m_->system_profile = &kSystemProfileSnes;
  // Panels take their measured height from the frame before.
  for (int i = 0; i < 2; i++) frame(edge + 20, [&] { draw_settings(m_); });
  EXPECT_TRUE(g_settings_two_col);
  for (int i = 0; i < 2; i++) frame(edge - 20, [&] { draw_settings(m_); });
  EXPECT_FALSE(g_settings_two_col);
  // Either way the page shows display, audio, then the hotkeys.
  ASSERT_FALSE(rows_.empty());
  EXPECT_EQ(rows_.front(), "Window scale");
  EXPECT_NE(std::find(rows_.begin(), rows_.end(), "Volume"), rows_.end());
  EXPECT_EQ(rows_.back(), "Save states menu");
}

// The page's child windows: the active child named id (Dear ImGui names a
// child "parent/id_XXXXXXXX"), or null.
const ImGuiWindow *child_window(const char *id) {
  const size_t len = strlen(id);
  for (const ImGuiWindow *w : GImGui->Windows) {
    const char *slash = strrchr(w->Name, '/');
    if (w->Active && slash && strlen(slash + 1) == len + 9 && !strncmp(slash + 1, id, len) &&
        slash[1 + len] == '_')
      return w;
  }
  return nullptr;
}

// The columns are borderless children with a transparent background, 240
// high side by side when their panels have no optional rows, else as tall as
// their content; each panel is a bordered child inside its column, filling a
// fixed column without scrolling; the hotkeys panel spans the page under
// both. Narrow, the columns stack at full width and grow with their panels.
TEST_F(SettingsPage, ColumnsAndPanelsAreChildWindows) {
  init();
  m_->system_profile = &kSystemProfileSnes;
  float gap = 0, need = 0;
  frame(600, [&] {
    gap = metric(2);
    need = ImGui::CalcTextSize("Affine background smoothing").x + 150 + 3 * gap;
  });
  const ImGuiWindowFlags scrolls = ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NavFlattened;
  for (const bool two : {true, false}) {
    SCOPED_TRACE(two ? "two columns" : "one column");
    const float width = two ? 2 * need + gap + 20 : 2 * need + gap - 20;
    float colw = two ? (width - gap) * 0.5f : width;
    ImGui::GetStyle().Colors[ImGuiCol_ChildBg] = ImVec4(0.1f, 0.1f, 0.1f, 1.0f);
    ImVec4 child_bg;
    for (int i = 0; i < 3; i++)
      frame(width, [&] {
        draw_settings(m_);
        child_bg = ImGui::GetStyleColorVec4(ImGuiCol_ChildBg);
      });
    const ImGuiWindow *page = ImGui::FindWindowByName("page");
    const ImGuiWindow *l = child_window("set_l"), *r = child_window("set_r");
    const ImGuiWindow *disp = child_window("disp"), *audio = child_window("audio");
    const ImGuiWindow *hot = child_window("hotkeys");
    ASSERT_TRUE(l && r && disp && audio && hot);
    EXPECT_EQ(l->ParentWindow, page);
    EXPECT_EQ(r->ParentWindow, page);
    EXPECT_EQ(disp->ParentWindow, l);
    EXPECT_EQ(audio->ParentWindow, r);
    EXPECT_EQ(hot->ParentWindow, page);
    // The columns draw no background of their own (their clear colour is
    // pushed only around them); the panels draw the page's.
    EXPECT_EQ(child_bg.w, 1.0f);
    EXPECT_EQ(l->DrawList->VtxBuffer.Size, 0);
    EXPECT_EQ(r->DrawList->VtxBuffer.Size, 0);
    for (const ImGuiWindow *column : {l, r}) {
      EXPECT_FLOAT_EQ(column->WindowBorderSize, 0.0f);
      EXPECT_FLOAT_EQ(column->Size.x, colw);
    }
    for (const ImGuiWindow *panel : {disp, audio, hot}) {
      EXPECT_GT(panel->WindowBorderSize, 0.0f);
      EXPECT_EQ(panel->Flags & ImGuiWindowFlags_NavFlattened, 0);
    }
    EXPECT_EQ(l->Flags & scrolls, two ? 0 : scrolls & ~ImGuiWindowFlags_NavFlattened);
    EXPECT_FLOAT_EQ(disp->Size.x, colw);
    EXPECT_FLOAT_EQ(hot->Size.x, width);
    if (two) {
      EXPECT_FLOAT_EQ(l->Size.y, 240);
      EXPECT_FLOAT_EQ(r->Size.y, 240);
      EXPECT_FLOAT_EQ(disp->Size.y, 240);
      EXPECT_FLOAT_EQ(audio->Size.y, 240);
      EXPECT_FLOAT_EQ(r->Pos.x, l->Pos.x + colw + gap);
      EXPECT_FLOAT_EQ(r->Pos.y, l->Pos.y);
    } else {
      // As tall as the panel it holds, the panel as tall as its rows.
      EXPECT_FLOAT_EQ(l->Size.y, disp->Size.y);
      EXPECT_FLOAT_EQ(r->Size.y, audio->Size.y);
      EXPECT_LT(audio->Size.y, 240);
      EXPECT_FLOAT_EQ(r->Pos.x, l->Pos.x);
      EXPECT_FLOAT_EQ(r->Pos.y, l->Pos.y + l->Size.y + gap);
    }
    EXPECT_GT(hot->Pos.y, std::max(l->Pos.y + l->Size.y, r->Pos.y + r->Size.y));
    EXPECT_EQ(child_window("set_r_hotkeys"), nullptr);
  }

  // psx: the right column's further panels stack under audio, each in its
  // own column child holding the panel's child.
  m_->system_profile = &kSystemProfilePsx;
  m_->player_count = 4;
  m_->desc.uses_bios = 1;
  for (int i = 0; i < 3; i++) frame(1300, [&] { draw_settings(m_); });
  const ImGuiWindow *r = child_window("set_r");
  float bottom = r->Pos.y + r->Size.y;
  for (const char *id : {"input", "system", "hotkeys"}) {
    SCOPED_TRACE(id);
    char column_id[48];
    snprintf(column_id, sizeof column_id, "set_r_%s", id);
    const ImGuiWindow *column = child_window(column_id), *panel = child_window(id);
    ASSERT_TRUE(column && panel);
    EXPECT_EQ(panel->ParentWindow, column);
    EXPECT_FLOAT_EQ(column->Pos.x, r->Pos.x);
    EXPECT_FLOAT_EQ(column->Size.x, r->Size.x);
    EXPECT_FLOAT_EQ(column->Pos.y, bottom + gap);
    EXPECT_FLOAT_EQ(column->Size.y, panel->Size.y);
    EXPECT_GT(panel->WindowBorderSize, 0.0f);
    bottom = column->Pos.y + column->Size.y;
  }
}

// Keys reach the fixed columns from the hotkeys panel below them also when
// the page is scrolled past them (wholly out of view, their items skipped):
// Up stops on a column, which comes back into view.
TEST_F(SettingsPage, KeysReachTheFixedColumnsScrolledOutOfView) {
  init();
  m_->system_profile = &kSystemProfileSnes;
  constexpr int kUpKey = 1, kSpaceKey = 2;
  ImGuiIO &io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.KeyMap[ImGuiKey_UpArrow] = kUpKey;
  io.KeyMap[ImGuiKey_Space] = kSpaceKey;  // keyboard navigation needs it mapped
  io.DisplaySize = ImVec2(1000, 1000);
  bool focus_hotkeys = false;
  float scroll = -1;
  // The page 900 units wide and 150 high (scrolled to `scroll` when that is
  // not negative): two columns of 240 and the hotkeys under them.
  auto draw = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900 + 2 * ImGui::GetStyle().WindowPadding.x, 150));
    if (scroll >= 0) ImGui::SetNextWindowScroll(ImVec2(0, scroll));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    draw_settings(m_);
    if (focus_hotkeys) launcher_imgui_focus_last_item();
    focus_hotkeys = false;
    ImGui::End();
    ImGui::Render();
  };
  for (int i = 0; i < 3; i++) draw();
  focus_hotkeys = true;
  scroll = 1e6f;
  for (int i = 0; i < 3; i++) draw();
  scroll = -1;
  const ImGuiWindow *l = child_window("set_l"), *r = child_window("set_r");
  const ImGuiWindow *hot = child_window("hotkeys");
  ASSERT_TRUE(l && r && hot);
  ASSERT_EQ(l->Size.y, 240.0f);
  ASSERT_TRUE(l->SkipItems && r->SkipItems);
  ASSERT_EQ(GImGui->NavId, hot->ChildId);
  headless_imgui_press_key(kUpKey, false, draw);
  for (int i = 0; i < 3; i++) draw();
  const ImGuiID at = GImGui->NavId;
  EXPECT_TRUE(at == l->ChildId || at == r->ChildId);
  // Back in view: drawn again, its top inside the page.
  EXPECT_FALSE(l->SkipItems);
  EXPECT_GE(l->Pos.y, ImGui::FindWindowByName("page")->Pos.y);
}

// The shader combo is max(120, the room its three buttons leave) wide, and
// the buttons stay on its line in every width.
TEST_F(SettingsPage, ShaderRowKeepsItsButtonsOnItsLine) {
  d_.offers_shader = 1;
  init();
  m_->system_profile = &kSystemProfileSnes;
  for (float width : {900.0f, 300.0f}) {
    SCOPED_TRACE(width);
    launcher_debug_record_items_for_test();
    for (int i = 0; i < 2; i++) frame(width, [&] { draw_settings(m_); });
    float cx, cy, cw, ch, bx, by, bw, bh, x, y, w, h;
    ASSERT_TRUE(launcher_debug_item_for_test("shader_preset", &cx, &cy, &cw, &ch));
    ASSERT_TRUE(launcher_debug_item_for_test("shader_browse", &bx, &by, &bw, &bh));
    ASSERT_TRUE(launcher_debug_item_for_test("shader_clear", &x, &y, &w, &h));
    EXPECT_GE(cw, 120.0f);
    EXPECT_GT(bx, cx + cw);
    EXPECT_NEAR(by, cy, 0.5f);
    EXPECT_NEAR(y, by, 0.5f);
    if (width < 400) {
      EXPECT_EQ(cw, 120.0f);
    }
  }
  launcher_debug_reset_for_test();
}

// The MSU-1 row's Browse and the compact HD pack row's stand at their
// panel's right edge on the switch's line, also in a page too narrow for
// the switch, the folder and the button side by side (the button then
// covers the end of the folder); in the launcher's usual width too.
TEST_F(SettingsPage, FolderRowsBrowseStandsAtThePanelsRightEdge) {
  d_.offers_msu1 = d_.offers_hdpack = 1;
  init();
  m_->system_profile = &kSystemProfileSnes;
  const struct {
    const char *panel, *toggle, *browse;
  } rows[] = {{"audio", "msu1", "msu1_browse"}, {"disp", "hdpack", "hdpack_browse"}};
  for (float width : {260.0f, 300.0f, 780.0f}) {
    SCOPED_TRACE(width);
    launcher_debug_record_items_for_test();
    for (int i = 0; i < 3; i++) frame(width, [&] { draw_settings(m_); });
    for (const auto &row : rows) {
      SCOPED_TRACE(row.browse);
      const ImGuiWindow *panel = child_window(row.panel);
      ASSERT_NE(panel, nullptr);
      float x, y, w, h, tx, ty, tw, th;
      ASSERT_TRUE(launcher_debug_item_for_test(row.browse, &x, &y, &w, &h));
      ASSERT_TRUE(launcher_debug_item_for_test(row.toggle, &tx, &ty, &tw, &th));
      EXPECT_EQ(w, 78.0f);
      EXPECT_NEAR(x + w, panel->ContentRegionRect.Max.x, 0.5f);
      EXPECT_LE(x + w, panel->ClipRect.Max.x);
      EXPECT_GT(x, tx + tw);
      EXPECT_NEAR(y, ty, 6.0f);
    }
  }
  launcher_debug_reset_for_test();
}

// Preset files in the folder the launcher scans beside this test program
// (assets/shaders), removed with the folders they needed when it goes. The
// test program runs in several processes at once (a case each, and all of
// them in one): the folder is held for the object's life, so that no other
// process lists these presets in its own.
struct PresetsBesideTheProgram {
  std::vector<std::string> made;  // in making order
  int held = -1;
  explicit PresetsBesideTheProgram(std::initializer_list<const char *> names) {
    const std::string root = asset("assets/shaders");
    const std::string assets = root.substr(0, root.rfind('/'));
    const std::string lock = assets.substr(0, assets.rfind('/')) + "/.presets_beside.lock";
    held = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (held >= 0) flock(held, LOCK_EX);
    for (const std::string &dir : {assets, root})
      if (std::filesystem::create_directory(dir)) made.push_back(dir);
    for (const char *name : names) {
      made.push_back(root + "/" + name);
      write_text(made.back(), "void main(){}");
    }
  }
  ~PresetsBesideTheProgram() {
    for (auto it = made.rbegin(); it != made.rend(); ++it) std::filesystem::remove(*it);
    if (held >= 0) close(held);  // lets the next one in
  }
};

// Each preset is an item of its own: of two presets of one name (crt.glsl
// and crt.glslp) either can be chosen, and a preset named "None" is not the
// list's own "None".
TEST_F(SettingsPage, EveryPresetCanBeChosenWhateverItsName) {
  PresetsBesideTheProgram presets({"crt.glsl", "crt.glslp", "none.glsl"});
  d_.offers_shader = 1;
  init();
  auto draw = [&] { frame(600, [&] { panel_video_draw(m_); }); };
  ImGuiIO &io = ImGui::GetIO();
  io.MousePos = ImVec2(-100, -100);
  launcher_debug_record_items_for_test();
  draw();
  draw();
  // Opens the list and clicks the n-th line reading `name` in it.
  auto choose = [&](const char *name, int n) {
    float x, y, w, h;
    ASSERT_TRUE(launcher_debug_item_for_test("shader_preset", &x, &y, &w, &h));
    headless_imgui_click(ImVec2(x + w / 2, y + h / 2), draw);
    draw();
    const DrawnText text = headless_imgui_drawn_text();
    std::vector<ImVec2> lines;
    for (int at = text.find(name); at >= 0; at = text.find(name, at + 1))
      if (text.at[size_t(at)].y > y + h) lines.push_back(text.at[size_t(at)]);
    ASSERT_LT(size_t(n), lines.size()) << text.chars;
    headless_imgui_click(ImVec2(lines[size_t(n)].x + 2, lines[size_t(n)].y + 4), draw);
    io.MousePos = ImVec2(-100, -100);
    draw();
  };
  choose("Crt", 0);
  const std::string first = m_->settings.Shader;
  choose("Crt", 1);
  const std::string second = m_->settings.Shader;
  EXPECT_EQ(std::set<std::string>({first, second}),
            std::set<std::string>({"assets/shaders/crt.glsl", "assets/shaders/crt.glslp"}));
  choose("None", 1);
  EXPECT_STREQ(m_->settings.Shader, "assets/shaders/none.glsl");
  choose("None", 0);
  EXPECT_STREQ(m_->settings.Shader, "");
  launcher_debug_reset_for_test();
}

// The disabled, selected "Custom" line stands for a stored path that no
// preset matches; a matched preset that is itself named "Custom" is listed
// once.
TEST_F(SettingsPage, CustomLineOnlyWhenNoPresetMatches) {
  PresetsBesideTheProgram presets({"custom.glsl", "plain.glsl"});
  d_.offers_shader = 1;
  init();
  const struct {
    const char *stored;
    int custom_lines;
  } cases[] = {{"assets/shaders/custom.glsl", 1},
               {"assets/shaders/plain.glsl", 1},
               {"/nowhere/else.glsl", 2},
               {"", 1}};
  auto draw = [&] { frame(600, [&] { panel_video_draw(m_); }); };
  ImGuiIO &io = ImGui::GetIO();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stored);
    snprintf(m_->settings.Shader, sizeof m_->settings.Shader, "%s", c.stored);
    io.MousePos = ImVec2(-100, -100);
    launcher_debug_record_items_for_test();
    draw();
    draw();
    float x, y, w, h;
    ASSERT_TRUE(launcher_debug_item_for_test("shader_preset", &x, &y, &w, &h));
    headless_imgui_click(ImVec2(x + w / 2, y + h / 2), draw);
    draw();
    const DrawnText text = headless_imgui_drawn_text();
    int lines = 0;
    for (int at = text.find("Custom"); at >= 0; at = text.find("Custom", at + 1))
      if (text.at[size_t(at)].y > y + h) lines++;
    EXPECT_EQ(lines, c.custom_lines) << text.chars;
    EXPECT_GE(text.find("Plain"), 0) << text.chars;
    headless_imgui_click(ImVec2(x + w / 2, y + h / 2), draw);  // the list closed again
  }
  launcher_debug_reset_for_test();
}

TEST_F(SettingsPage, HotkeysByMaskAndColumnsByWidth) {
  init();
  m_->system_profile = &kSystemProfileSnes;
  struct Case {
    float width;
    bool launcher_hotkey;
    size_t count;
    int columns;
  } cases[] = {
      {500, false, 13, 1}, {559, false, 13, 1}, {560, false, 13, 2},
      {839, true, 14, 2},  {840, true, 14, 3},  {2000, false, 13, 3},
  };
  // The widths are the room inside the panel's padding.
  const float pad = 2 * ImGui::GetStyle().WindowPadding.x;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    m_->desc.offers_in_game_launcher = c.launcher_hotkey;
    frame(c.width + pad, [&] { panel_hotkeys_draw(m_); });
    EXPECT_EQ(rows_.size(), c.count);
    EXPECT_EQ(g_settings_hotkey_columns, c.columns);
    EXPECT_EQ(rows_.front(), "Fullscreen");
    EXPECT_EQ(std::count(rows_.begin(), rows_.end(), "Open launcher"), c.launcher_hotkey ? 1 : 0);
    // Solar keys are not SNES hotkeys.
    EXPECT_EQ(std::count(rows_.begin(), rows_.end(), "Solar level up"), 0);
  }
}

// A binding holding "#" reads whole on its button: "Ctrl+#" is not cut to
// "Ctrl+", and a "##" inside a name is drawn too.
TEST_F(SettingsPage, HotkeyButtonsShowTheirBindingWhole) {
  init();
  m_->system_profile = &kSystemProfileSnes;
  snprintf(m_->hotkey_labels[0], sizeof m_->hotkey_labels[0], "Ctrl+#");
  snprintf(m_->hotkey_labels[1], sizeof m_->hotkey_labels[1], "Keypad ##");
  snprintf(m_->hotkey_labels[2], sizeof m_->hotkey_labels[2], "#");
  // The panel takes its height from the frame before.
  for (int f = 0; f < 2; f++) frame(1000, [&] { panel_hotkeys_draw(m_); });
  const DrawnText text = headless_imgui_drawn_text();
  EXPECT_TRUE(text.has("FullscreenCtrl+#Reset")) << text.chars;
  EXPECT_TRUE(text.has("ResetKeypad##Pause#")) << text.chars;
}

// A refused key's note appears under the capture's button. With that button
// at the foot of the page's visible part (a 1000-unit window: three hotkey
// columns, the Save states menu in the last row) the note would start under
// the page's edge: the page scrolls to show the whole note.
TEST_F(SettingsPage, HotkeyCaptureNoteIsScrolledIntoView) {
  init();
  m_->system_profile = &kSystemProfileSnes;
  m_->desc.offers_in_game_launcher = 0;
  const float width = 952;  // the body of a 1000-unit window
  float body_h = 4000;
  ImVec2 body_min, body_max;
  auto page = [&](int frames) {
    for (int f = 0; f < frames; f++)
      frame(width, [&] {
        ImGui::BeginChild("body", ImVec2(0, body_h));
        draw_settings(m_);
        body_min = ImGui::GetWindowPos();
        body_max = ImVec2(body_min.x + ImGui::GetWindowWidth(), body_min.y + body_h);
        ImGui::EndChild();
      });
  };
  launcher_debug_record_items_for_test();
  page(2);
  float x, y, w, h, nx, ny, nw, nh;
  ASSERT_TRUE(launcher_debug_item_for_test("hk15", &x, &y, &w, &h));
  // The page shows everything down to that button's row.
  body_h = y + h - body_min.y + 2;
  page(2);
  launcher_model_begin_hk_capture(m_, 15);
  launcher_model_set_capture_note(m_, "X plays A for Player 1. Press another key, or Esc.");
  page(3);
  ASSERT_TRUE(launcher_debug_item_for_test("hk_note", &nx, &ny, &nw, &nh));
  EXPECT_GE(ny, body_min.y);
  EXPECT_LE(ny + nh, body_max.y + 1);
  launcher_debug_reset_for_test();
}

// The hotkey table holds the hotkeys alone: no cells for the game's slot
// keys, which no capture button edits.
// While a capture waits, its button takes the accent as its colour; hovered
// it shows the usual hovered colour, and its text keeps the text colour.
TEST_F(SettingsPage, HotkeyCaptureButtonTakesOnlyTheAccentColour) {
  theme_.on_accent = {0.1f, 0.2f, 0.3f, 1.0f};  // unlike the style's text colour
  init();
  m_->system_profile = &kSystemProfileSnes;
  launcher_model_begin_hk_capture(m_, 2);
  auto draw = [&] { panel_hotkeys_draw(m_); };
  ImRect button;
  // Whether the last frame drew that colour inside the capture's button.
  auto drawn = [&](ImU32 colour) {
    const ImDrawData *dd = ImGui::GetDrawData();
    for (int l = 0; l < dd->CmdListsCount; l++)
      for (const ImDrawVert &v : dd->CmdLists[l]->VtxBuffer)
        if (v.col == colour && button.Contains(v.pos)) return true;
    return false;
  };
  launcher_debug_record_items_for_test();
  ImGuiIO &io = ImGui::GetIO();
  io.MousePos = ImVec2(-100, -100);
  for (int i = 0; i < 2; i++) frame(900, draw);
  float x, y, w, h;
  ASSERT_TRUE(launcher_debug_item_for_test("hk2", &x, &y, &w, &h));
  button = ImRect(x, y, x + w, y + h);
  const ImU32 accent = col32(g_th->accent), on_accent = col32(g_th->on_accent);
  const ImU32 hovered = ImGui::GetColorU32(ImGuiCol_ButtonHovered);
  const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
  EXPECT_TRUE(drawn(accent));
  EXPECT_TRUE(drawn(text));
  EXPECT_FALSE(drawn(on_accent));
  io.MousePos = button.GetCenter();
  for (int i = 0; i < 2; i++) frame(900, draw);
  EXPECT_FALSE(drawn(accent));
  EXPECT_TRUE(drawn(hovered));
  EXPECT_FALSE(drawn(on_accent));
  io.MousePos = ImVec2(-100, -100);
  launcher_debug_reset_for_test();
}

TEST_F(SettingsPage, HotkeyTableHasNoSlotKeyCells) {
  init();
  const LauncherSystemProfile *profiles[] = {&kSystemProfileSnes, &kSystemProfilePsx, nullptr};
  for (const LauncherSystemProfile *profile : profiles) {
    SCOPED_TRACE(profile ? profile->id : "(none)");
    m_->system_profile = profile;
    launcher_debug_record_items_for_test();
    frame(500, [&] { panel_hotkeys_draw(m_); });
    float x, y, w, h;
    ASSERT_TRUE(launcher_debug_item_for_test("hk0", &x, &y, &w, &h));
    EXPECT_FALSE(launcher_debug_item_for_test("hk_slot_load", &x, &y, &w, &h));
    EXPECT_FALSE(launcher_debug_item_for_test("hk_slot_save", &x, &y, &w, &h));
  }
  launcher_debug_reset_for_test();
}

// The BIOS row's Browse asks through the BIOS request, with the host's
// patterns.
std::string s_bios_patterns;
bool bios_picker_available() {
  return true;
}
int bios_pick(const char *, const char *const *patterns, int count, const char *, char *, size_t) {
  s_bios_patterns.clear();
  for (int i = 0; i < count; i++) s_bios_patterns += std::string(patterns[i]) + " ";
  return 0;
}
int bios_folder(const char *, const char *, char *, size_t) {
  return 0;
}

TEST_F(SettingsPage, BiosBrowseAsksWithTheHostsPatterns) {
  static const char *const kBiosList[] = {"*.bin", "*.img"};
  d_.bios_list = kBiosList;
  d_.bios_count = 2;
  init();
  m_->system_profile = &kSystemProfilePsx;
  m_->desc.uses_bios = 1;
  const LauncherNativePicker picker = {bios_picker_available, bios_pick, bios_pick, bios_folder,
                                       nullptr};
  launcher_set_native_picker(&picker);
  launcher_debug_record_items_for_test();
  for (int i = 0; i < 2; i++) frame(1300, [&] { draw_settings(m_); });
  float x, y, w, h;
  ASSERT_TRUE(launcher_debug_item_for_test("bios_browse", &x, &y, &w, &h));
  ImGuiIO &io = ImGui::GetIO();
  io.MousePos = ImVec2(x + w / 2, y + h / 2);
  frame(1300, [&] { draw_settings(m_); });
  io.MouseDown[0] = true;
  frame(1300, [&] { draw_settings(m_); });
  io.MouseDown[0] = false;
  frame(1300, [&] { draw_settings(m_); });
  launcher_set_native_picker(nullptr);
  launcher_debug_reset_for_test();
  EXPECT_EQ(s_bios_patterns, "*.bin *.img ");
}

TEST_F(SettingsPage, PsxStacksInputSystemAndHotkeysInTheRightColumn) {
  init();
  m_->system_profile = &kSystemProfilePsx;
  m_->player_count = 4;
  m_->desc.uses_bios = 1;
  for (int i = 0; i < 2; i++) frame(1300, [&] { draw_settings(m_); });
  auto at = [&](const char *label) {
    return std::find(rows_.begin(), rows_.end(), label) - rows_.begin();
  };
  ASSERT_LT(size_t(at("Multitap")), rows_.size());
  ASSERT_LT(size_t(at("BIOS")), rows_.size());
  EXPECT_LT(at("Volume"), at("Multitap"));
  EXPECT_LT(at("Multitap"), at("BIOS"));
  // psx: 8 hotkeys (mask 0x2C391), after the system panel.
  size_t first_hotkey = size_t(at("Fast-forward"));
  EXPECT_GT(first_hotkey, size_t(at("BIOS")));
  EXPECT_EQ(std::count(rows_.begin(), rows_.end(), "Fast-forward toggle"), 1);
}

// The note and the shader presets' stored form follow the host's platform
// name, in any case; a host with no or another name (whose console profile
// falls back to the SNES one) gets neither.
TEST_F(SettingsPage, InGameNoteByTheHostsPlatformName) {
  struct Case {
    const char *platform;
    bool snes;
  } cases[] = {{"SUPER NINTENDO", true}, {"Super Nintendo", true}, {"", false}, {"ARCADE", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.platform);
    d_.platform_name = c.platform;
    d_.in_game = 1;
    init();
    ASSERT_EQ(m_->system_profile, &kSystemProfileSnes);
    EXPECT_EQ(settings_snes_platform(m_), c.snes);
    launcher_debug_record_items_for_test();
    frame(800, [&] { draw_settings(m_); });
    float x, y, w, h;
    EXPECT_EQ(launcher_debug_item_for_test("ingame_note", &x, &y, &w, &h), c.snes);
  }
  launcher_debug_reset_for_test();
}

// Over a running SNES game the page says when changes are saved (with Play,
// as the note reads on every page); the page on the desktop does not.
TEST_F(SettingsPage, InGameNote) {
  for (const bool in_game : {false, true}) {
    SCOPED_TRACE(in_game ? "in game" : "desktop");
    d_.in_game = in_game;
    init();
    launcher_debug_record_items_for_test();
    float words = 0;
    frame(800, [&] {
      draw_settings(m_);
      words = ImGui::CalcTextSize("Changes are saved when you press Play or close the launcher.").x;
    });
    float x, y, w, h;
    EXPECT_EQ(launcher_debug_item_for_test("ingame_note", &x, &y, &w, &h), in_game);
    if (in_game) {
      EXPECT_NEAR(w, words, 0.5f);
    }
    // One line of disabled text, also where the window is narrower.
    if (!in_game) continue;
    float line = 0;
    frame(240, [&] {
      draw_settings(m_);
      line = ImGui::GetTextLineHeight();
    });
    ASSERT_TRUE(launcher_debug_item_for_test("ingame_note", &x, &y, &w, &h));
    EXPECT_FLOAT_EQ(h, line);
    EXPECT_NEAR(w, words, 0.5f);
  }
  launcher_debug_reset_for_test();
}

TEST_F(SettingsPage, ProfileWithoutAudioDrawsRightPanelsInline) {
  init();
  // A profile listing only the solar panel besides video.
  static const LauncherPanel list[] = {{"video", 1}, {"solar", 1}};
  LauncherSystemProfile p = kSystemProfileGba;
  p.settings_panels = list;
  p.settings_panel_count = 2;
  m_->system_profile = &p;
  m_->desc.offers_solar = 1;
  frame(1300, [&] { draw_settings(m_); });
  EXPECT_NE(std::find(rows_.begin(), rows_.end(), "Light source"), rows_.end());
  EXPECT_EQ(std::find(rows_.begin(), rows_.end(), "Volume"), rows_.end());
}

TEST(SettingsHelp, TextsByUntranslatedLabel) {
  struct Case {
    const char *label;
    const char *starts;
  } cases[] = {
      {"Volume", "Adjust output volume"},
      {"Sample rate", "Choose the host audio"},
      {"VSync", "Synchronize presentation"},
      {"Language", "Select the launcher interface"},
      {"FMV filtering", "Choose how original"},
      {"Window scale", nullptr},
      {"volume", nullptr},
      {nullptr, nullptr},
  };
  for (const Case &c : cases) {
    const char *h = settings_help_text(c.label);
    if (!c.starts) {
      EXPECT_EQ(h, nullptr) << (c.label ? c.label : "(null)");
    } else {
      ASSERT_NE(h, nullptr) << c.label;
      EXPECT_EQ(std::string(h).rfind(c.starts, 0), 0u) << h;
    }
  }
}

TEST(SettingsHdPack, FolderNameKeepsATrailingSeparator) {
  struct Case {
    const char *dir, *want;
  } cases[] = {
      {"D:/packs/hires", "hires"},
      {"D:/packs/hires/", "hires/"},
      {"C:\\packs\\hd", "hd"},
      {"hires", "hires"},
      {"", ""},
      {nullptr, ""},
      {"/", "/"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(hd_pack_folder_name(c.dir), c.want) << (c.dir ? c.dir : "(null)");
}

TEST(SettingsPredicates, AvailabilityTable) {
  VezodoLauncherCSettings s = {};
  VezodoLauncherCDescriptor d = {};
  d.platform_name = "SUPER NINTENDO";
  LauncherModel *m = new LauncherModel();
  launcher_model_init(m, &s, &d, nullptr);
  struct Case {
    const char *name;
    const LauncherSystemProfile *profile;
    std::function<void(LauncherModel *)> set;
    bool save, input, system, solar, identity, tpak;
  } cases[] = {
      {"snes, nothing offered", &kSystemProfileSnes, [](LauncherModel *) {}, false, false, false,
       false, false, false},
      {"no profile", nullptr, [](LauncherModel *) {}, false, false, false, false, false, false},
      {"snes with a battery save", &kSystemProfileSnes,
       [](LauncherModel *x) {
         x->offers_save = 1;
         snprintf(x->save_path, sizeof x->save_path, "game.srm");
       },
       true, false, false, false, false, false},
      {"psx: save always, multitap with 3+ players, BIOS", &kSystemProfilePsx,
       [](LauncherModel *x) {
         x->player_count = 3;
         x->desc.uses_bios = 1;
       },
       true, true, true, false, false, false},
      {"psx, built-in BIOS, two players", &kSystemProfilePsx,
       [](LauncherModel *x) {
         x->player_count = 2;
         x->desc.uses_bios = 1;
         x->bios_built_in = 1;
       },
       true, false, false, false, false, false},
      {"gba solar", &kSystemProfileGba, [](LauncherModel *x) { x->desc.offers_solar = 1; }, false,
       false, false, true, false, false},
      {"nds stylus and identity", &kSystemProfileNds,
       [](LauncherModel *x) { x->desc.offers_virtual_stylus = x->desc.offers_identity = 1; }, false,
       true, false, false, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    launcher_model_init(m, &s, &d, nullptr);
    m->system_profile = c.profile;
    c.set(m);
    EXPECT_EQ(avail_save(m), c.save);
    EXPECT_EQ(avail_input(m), c.input);
    EXPECT_EQ(avail_system(m), c.system);
    EXPECT_EQ(avail_solar(m), c.solar);
    EXPECT_EQ(avail_identity(m), c.identity);
    EXPECT_EQ(avail_tpak(m), c.tpak);
  }
  launcher_model_finish_jobs(m);
  delete m;
}

}  // namespace
