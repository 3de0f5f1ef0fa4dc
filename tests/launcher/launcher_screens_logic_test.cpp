// The launcher screens' rules without a window: theme table, asset paths,
// left elision, picture fitting, the panel registry, PLAY's refusals, the
// hotkey list, shader presets, cover artwork, pick requests with a fake
// desktop dialog, the built-in browser and folder URLs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "base/picked_path.h"
#include "base/text.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_theme.h"
#include "launcher_ui/launcher_fonts.h"
#include "launcher_ui/launcher_screens_logic.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_run.h"
#include "tests/support/env_guard.h"

namespace fs = std::filesystem;

namespace {

// ---- Theme ----

TEST(LauncherTheme, PalettesByNameAndSharedMetrics) {
  struct Case {
    const char *name;
    float accent_r, accent_g, accent_b;
    int scanlines;
  } cases[] = {
      {"psx", 0.18f, 0.49f, 1.0f, 0},        {"Psx", 0.18f, 0.49f, 1.0f, 0},
      {nullptr, 0.604f, 0.361f, 1.0f, 1},    {"snes", 0.604f, 0.361f, 1.0f, 1},
      {"vb", 0.604f, 0.361f, 1.0f, 1},       {"gbx", 0.545f, 0.675f, 0.059f, 0},
      {"ne", 0.604f, 0.361f, 1.0f, 1},       {"nes", 0.898f, 0.196f, 0.153f, 1},
      {"n64", 0.878f, 0.227f, 0.184f, 0},    {"gba", 0.463f, 0.427f, 0.945f, 0},
      {"genesis", 0.09f, 0.635f, 0.902f, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    LauncherTheme th;
    launcher_theme_by_name(c.name, &th);
    EXPECT_FLOAT_EQ(th.accent.r, c.accent_r);
    EXPECT_FLOAT_EQ(th.accent.g, c.accent_g);
    EXPECT_FLOAT_EQ(th.accent.b, c.accent_b);
    EXPECT_EQ(th.scanlines != 0, c.scanlines != 0);
    // Shared by every palette: the state colours and the 11 metrics.
    EXPECT_FLOAT_EQ(th.ok.g, 0.89f);
    EXPECT_FLOAT_EQ(th.warn.r, 0.961f);
    EXPECT_FLOAT_EQ(th.focus.b, 0.902f);
    EXPECT_FLOAT_EQ(th.scanline.a, 0.18f);
    const float want[11] = {4, 8, 16, 24, 6, 14, 44, 18, 34, 13, 2.5f};
    const float *got = &th.gap_xs;
    for (int i = 0; i < 11; i++) EXPECT_FLOAT_EQ(got[i], want[i]) << i;
  }
}

// The body leaves 92 units for the footer and keeps at least 80, also in a
// window whose content is below 172 units high.
TEST(LauncherBody, LeavesTheFooterItsRoom) {
  const struct {
    float available, want;
  } cases[] = {{600, 508}, {603, 511}, {172, 80}, {171, 80}, {100, 80}, {0, 80}};
  for (const auto &c : cases) EXPECT_EQ(launcher_body_height(c.available), c.want) << c.available;
}

TEST(LauncherAsset, PathsBesideTheProgram) {
  struct Case {
    const char *dir, *path, *want;
  } cases[] = {
      {"/opt/twk/", "assets/img/a.tga", "/opt/twk/assets/img/a.tga"},
      {"/opt/twk", "assets/img/a.tga", "/opt/twk/assets/img/a.tga"},
      {"/opt/twk/", "/abs/a.tga", "/abs/a.tga"},
      {"/opt/twk/", "C:\\Games\\a.tga", "C:/Games/a.tga"},
      {"C:\\Games\\Twk\\", "assets\\x.ttf", "C:/Games/Twk/assets/x.ttf"},
      {"/opt/twk/", "", "/opt/twk/"},
      {"", "assets/a", "assets/a"},
  };
  for (const Case &c : cases) EXPECT_EQ(launcher_asset_path(c.dir, c.path), c.want) << c.path;
}

// A program whose folder's path is longer than 1,024 bytes finds its files
// beside it, not in the folder it was started from.
TEST(LauncherAsset, FoundBesideAProgramInADeepFolder) {
  ScratchDir dir("deep_assets");
  const std::string deep = folder_of_length(dir.path(), 1200);
  std::filesystem::create_directories(deep + "/assets/img");
  write_text(deep + "/assets/img/flags.png", "flags");
  std::filesystem::copy_file(TWK_ASSET_PROBE, deep + "/asset_probe");
  const std::string out = dir.file("out.txt");
  ASSERT_EQ(system(("cd '" + dir.path() + "' && '" + deep +
                    "/asset_probe' assets/img/flags.png > '" + out + "'")
                       .c_str()),
            0);
  EXPECT_EQ(read_text(out), deep + "/assets/img/flags.png\n");
}

// ---- Fitting ----

TEST(LauncherFit, ElideLeftKeepsTheEnd) {
  // One unit per byte, the ellipsis (3 bytes) counting 1.
  auto measure = [](const char *t) {
    float w = 0;
    for (const char *p = t; *p; p++)
      if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) w += 1;
    return w;
  };
  char out[64];
  elide_left_measured("abcdef", 6, measure, out, sizeof out);
  EXPECT_STREQ(out, "abcdef");
  elide_left_measured("abcdef", 3, measure, out, sizeof out);
  EXPECT_STREQ(out,
               "\xE2\x80\xA6"
               "ef");
  elide_left_measured("abcdef", 0.5f, measure, out, sizeof out);
  EXPECT_STREQ(out, "\xE2\x80\xA6");
  // A multi-byte character is dropped whole, never cut.
  elide_left_measured("\xC3\xA9t\xC3\xA9.sfc", 6, measure, out, sizeof out);
  EXPECT_STREQ(out,
               "\xE2\x80\xA6"
               "\xC3\xA9.sfc");
}

TEST(LauncherFit, ImageFitGrowsAndShrinks) {
  struct Case {
    int tw, th;
    float w, h, want_w, want_h;
    bool drawn;
  } cases[] = {
      {100, 50, 300, 300, 300, 150, true},
      {400, 800, 100, 100, 50, 100, true},
      {0, 50, 100, 100, 0, 0, false},
      {10, 10, 0, 100, 0, 0, false},
  };
  for (const Case &c : cases) {
    float w, h;
    EXPECT_EQ(image_fit_size(c.tw, c.th, c.w, c.h, &w, &h), c.drawn);
    EXPECT_FLOAT_EQ(w, c.want_w);
    EXPECT_FLOAT_EQ(h, c.want_h);
  }
}

// ---- Model fixtures ----

struct ModelFixture : ::testing::Test {
  void SetUp() override {
    settings_.WindowScale = 2;
    settings_.AudioFreq = 44100;
    settings_.Volume = 80;
    d_.title = "Game";
    d_.platform_name = "SUPER NINTENDO";
    d_.media_noun = "";
    m_ = new LauncherModel();
    launcher_model_init(m_, &settings_, &d_, nullptr);
  }
  void TearDown() override {
    launcher_model_finish_jobs(m_);
    delete m_;
  }
  VezodoLauncherCSettings settings_ = {};
  VezodoLauncherCDescriptor d_ = {};
  LauncherModel *m_ = nullptr;
};

using LauncherPanels = ModelFixture;

TEST_F(LauncherPanels, RegistryLookupsAndComposition) {
  const LauncherPanelRow *all = launcher_panels_all();
  int rows = 0;
  while (all[rows].id) rows++;
  EXPECT_EQ(rows, 12);
  const LauncherPanelRow *video = launcher_panel_find("video");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->page, 1);
  EXPECT_EQ(video->column, 0);
  EXPECT_EQ(launcher_panel_find("nope"), nullptr);
  EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
  EXPECT_EQ(launcher_panel_available(launcher_panel_find("game"), m_), 1);
  EXPECT_EQ(launcher_panel_available(nullptr, m_), 0);
  // The SNES profile: dashboard game + controller, settings video, audio,
  // hotkeys; no save panel (the save row lives in the game panel).
  const LauncherSystemProfile *p = m_->system_profile;
  ASSERT_NE(p, nullptr);
  EXPECT_NE(find_composed(p->dashboard_panels, p->dashboard_panel_count, "game", m_), nullptr);
  EXPECT_NE(find_composed(p->dashboard_panels, p->dashboard_panel_count, "controller", m_),
            nullptr);
  EXPECT_EQ(find_composed(p->dashboard_panels, p->dashboard_panel_count, "save", m_), nullptr);
  // A list that lacks the id gives null although the registry has it.
  EXPECT_EQ(find_composed(p->dashboard_panels, p->dashboard_panel_count, "video", m_), nullptr);
  for (const char *id : {"video", "audio", "hotkeys"})
    EXPECT_NE(find_composed(p->settings_panels, p->settings_panel_count, id, m_), nullptr) << id;
  EXPECT_EQ(find_composed(p->settings_panels, p->settings_panel_count, "system", m_), nullptr);
  EXPECT_EQ(find_composed(nullptr, 0, "game", m_), nullptr);
}

// Why PLAY is refused, rule by rule; past the first rules a file with a
// verification note is explained by its headline and note (an empty reason).
TEST_F(LauncherPanels, PlayRefusalsInOrder) {
  ScratchCwd dir;
  std::vector<u8> rom = synthetic_rom(3);
  write_bytes(dir.file("g.sfc"), rom);
  write_bytes(dir.file("other.sfc"), synthetic_rom(4));
  u8 digest[1][32];
  sha256_compute(rom.data(), rom.size(), digest[0]);
  const struct {
    const char *what, *file;
    bool fingerprint, job, patch;
    const char *why;
  } kCases[] = {
      {"no file", "", false, false, false, "Select a valid ROM first"},
      {"playable", "g.sfc", false, false, false, ""},
      {"missing", "missing.sfc", false, false, false, "Select a valid ROM first"},
      {"unrecognised: headline and note", "other.sfc", true, false, false, ""},
      {"a setup job runs", "other.sfc", true, true, false,
       "Wait for the current setup job to finish"},
      {"patch without a file, no note", "g.sfc", true, false, true, "Select a valid ROM first"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    m_->expected_sha256 = c.fingerprint ? digest : nullptr;
    m_->expected_sha256_count = c.fingerprint ? 1 : 0;
    m_->desc.offers_rom_patch = c.patch;
    m_->settings.rom_patch_on = c.patch;
    launcher_model_set_rom(m_, *c.file ? dir.file(c.file).c_str() : "");
    m_->job_running = c.job;
    EXPECT_EQ(launcher_play_refusal(m_), c.why);
    EXPECT_EQ(launcher_model_can_launch(m_), !strcmp(c.file, "g.sfc") && !c.patch);
    m_->job_running = 0;
  }
}

TEST_F(LauncherPanels, HotkeysShownByTheProfileMask) {
  std::vector<int> shown = launcher_hotkeys_shown(m_);
  EXPECT_EQ(shown.size(), 13u);
  m_->desc.offers_in_game_launcher = 1;
  shown = launcher_hotkeys_shown(m_);
  EXPECT_EQ(shown.size(), 14u);
  EXPECT_EQ(shown.back(), 16);
  EXPECT_EQ(hotkey_columns(200), 1);
  EXPECT_EQ(hotkey_columns(600), 2);
  EXPECT_EQ(hotkey_columns(2000), 3);
  EXPECT_FALSE(settings_two_columns(700));
  EXPECT_TRUE(settings_two_columns(1050));
}

// ---- Shader presets ----

TEST(LauncherShaders, ScanNamesHiddenEntriesAndOrder) {
  ScratchCwd dir;
  std::string root = dir.file("assets/shaders");
  for (const char *f : {"crt-royale/crt_royale_fast.glslp", "_lib/common.glsl", ".cache/x.glsl",
                        "Preset.GLSL", "notes.txt", "b.glsl", "a.glsl", "crt/_hidden.glsl"}) {
    fs::create_directories(fs::path(root + "/" + f).parent_path());
    write_text(root + "/" + f, "void main(){}");
  }
  std::vector<ShaderPresetEntry> list = scan_shader_presets(root);
  std::vector<std::string> names;
  for (const auto &e : list) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "Crt Royale Crt Royale Fast", "Preset"}));
  EXPECT_EQ(list[2].path, root + "/crt-royale/crt_royale_fast.glslp");
  EXPECT_TRUE(scan_shader_presets(dir.file("none")).empty());
  // A stored path relative to the program's folder names the same preset.
  EXPECT_TRUE(shader_path_matches(list[0].path, "assets/shaders/a.glsl", dir.path().c_str()));
  EXPECT_TRUE(shader_path_matches(list[0].path, list[0].path.c_str(), "/nowhere"));
  EXPECT_FALSE(shader_path_matches(list[0].path, "assets/shaders/b.glsl", dir.path().c_str()));
  EXPECT_FALSE(shader_path_matches(list[0].path, "", dir.path().c_str()));
  EXPECT_EQ(shader_value_for(list[2], root, true),
            "assets/shaders/crt-royale/crt_royale_fast.glslp");
}

// A preset reached through a link is kept by its target's type and named,
// listed and stored by the link's own path, wherever the target lies.
TEST(LauncherShaders, ALinkIsNamedByItsOwnPath) {
  ScratchCwd dir;
  const std::string root = dir.file("assets/shaders");
  fs::create_directories(root + "/_lib");
  fs::create_directories(dir.file("elsewhere"));
  write_text(dir.file("elsewhere/real_one.glsl"), "void main(){}");
  write_text(root + "/_lib/common.glsl", "void main(){}");
  fs::create_symlink(dir.file("elsewhere/real_one.glsl"), root + "/far-link.glsl");
  fs::create_symlink("_lib/common.glsl", root + "/near_link.glsl");
  fs::create_symlink(dir.file("elsewhere"), root + "/folder.glsl");  // a folder: no preset
  std::vector<ShaderPresetEntry> list = scan_shader_presets(root);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Far Link");
  EXPECT_EQ(list[0].path, root + "/far-link.glsl");
  EXPECT_EQ(list[1].name, "Near Link");
  EXPECT_EQ(list[1].path, root + "/near_link.glsl");
  EXPECT_EQ(shader_value_for(list[0], root, true), "assets/shaders/far-link.glsl");
  EXPECT_EQ(shader_value_for(list[1], root, false), "assets/shaders/near_link.glsl");
}

// ---- Cover artwork ----

TEST(LauncherArtwork, NamesRankingScanAndBudget) {
  for (const char *bad : {"", ".hidden", "a/b", "a\\b", "x y",
                          "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})
    EXPECT_FALSE(launcher_artwork::valid_name(bad)) << bad;
  EXPECT_TRUE(launcher_artwork::valid_name("SLUS-00594.v1_a"));
  EXPECT_EQ(launcher_artwork::rank("/x/front_disc.png"), 0);
  EXPECT_EQ(launcher_artwork::rank("/x/Back.PNG"), 1);
  EXPECT_EQ(launcher_artwork::rank("/x/disc.tga"), 2);
  EXPECT_EQ(launcher_artwork::rank("/x/extra.jpeg"), 3);
  EXPECT_EQ(launcher_artwork::rank("/back/"), 3);

  ScratchCwd dir;
  std::string g = dir.file("art/game");
  fs::create_directories(g);
  for (const char *f :
       {"Back.PNG", "front.jpg", "disc.tga", "extra.jpeg", "b.png", "a.png", "notes.txt"})
    write_text(g + "/" + f, "x");
  fs::create_symlink(g + "/a.png", g + "/link.png");
  fs::create_directories(g + "/folder.png");
  // The gallery's file cap is 32 MiB, below the picture decoder's: a picture
  // of the cap itself is listed; one byte more, or 40 MiB, is not.
  const struct {
    const char *name;
    u64 size;
  } sized[] = {{"back40.png", 40u << 20}, {"cap.png", 32u << 20}, {"huge.png", (32u << 20) + 1}};
  for (const auto &c : sized) {
    write_text(g + "/" + c.name, "");
    ASSERT_EQ(truncate((g + "/" + c.name).c_str(), off_t(c.size)), 0);
  }
  std::vector<std::string> files = launcher_artwork::scan(dir.file("art"), "game");
  std::vector<std::string> names;
  for (const auto &f : files) names.push_back(fs::path(f).filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"front.jpg", "Back.PNG", "disc.tga", "a.png", "b.png",
                                             "cap.png", "extra.jpeg"}));
  EXPECT_TRUE(launcher_artwork::scan(dir.file("art"), "../art").empty());
  EXPECT_TRUE(launcher_artwork::scan(dir.file("nothing"), "game").empty());
}

// The gallery's loader, given pictures by name ("WxH", "broken"): what the
// budget was when each was asked for, and which were freed.
struct FakePictures {
  static inline std::vector<u64> asked;
  static inline std::vector<u32> freed;
  static inline bool refuse_over = false;  // refuse a picture over the budget from its header
  static inline u32 next_name = 1;
  static void load(LauncherTexture *out, const char *path, u64 max_pixels) {
    asked.push_back(max_pixels);
    *out = {};
    int w = 0, h = 0;
    if (sscanf(path, "%dx%d", &w, &h) != 2) return;
    if (refuse_over && u64(w) * u64(h) > max_pixels) return;
    *out = {next_name++, w, h};
  }
  static void release(LauncherTexture *t) {
    freed.push_back(t->name);
    t->name = 0;
  }
};

// Two 6000 x 4000 pictures, then a small one: the first is kept (24 M
// pixels), the second would pass the 33,554,432-pixel budget and is freed (or
// refused from its header), and the third still fits. A picture that does
// not load takes nothing; a full budget reads no more files.
TEST(LauncherArtwork, TheGalleryKeepsWhatTheBudgetTakes) {
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse);
    FakePictures::asked.clear();
    FakePictures::freed.clear();
    FakePictures::refuse_over = refuse;
    FakePictures::next_name = 1;
    const std::vector<LauncherTexture> kept = launcher_artwork::load(
        {"6000x4000", "broken", "6000x4000", "100x100"}, FakePictures::load, FakePictures::release);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].width, 6000);
    EXPECT_EQ(kept[1].width, 100);
    const u64 left = launcher_artwork::kMaxPixels - 24000000;
    EXPECT_EQ(FakePictures::asked,
              (std::vector<u64>{launcher_artwork::kMaxPixels, left, left, left}));
    EXPECT_EQ(FakePictures::freed, refuse ? std::vector<u32>{} : std::vector<u32>{2});
  }
  // 4096 x 4096 twice is the whole budget: the next file is not read.
  FakePictures::asked.clear();
  FakePictures::refuse_over = false;
  const std::vector<LauncherTexture> full = launcher_artwork::load(
      {"4096x4096", "4096x4096", "1x1"}, FakePictures::load, FakePictures::release);
  EXPECT_EQ(full.size(), 2u);
  EXPECT_EQ(FakePictures::asked.size(), 2u);
}

// ---- Pick requests ----

int s_fake_result;
std::string s_fake_title, s_fake_patterns;
bool fake_available() {
  return true;
}
int fake_pick_file(const char *title, const char *const *patterns, int count, const char *,
                   char *buf, size_t size) {
  s_fake_title = title ? title : "(null)";
  s_fake_patterns.clear();
  for (int i = 0; i < count; i++) s_fake_patterns += std::string(patterns[i]) + " ";
  snprintf(buf, size, "%s", "/chosen/game.sfc");
  return s_fake_result;
}
int fake_pick_folder(const char *, const char *, char *buf, size_t size) {
  snprintf(buf, size, "/chosen");
  return s_fake_result;
}
const LauncherNativePicker kFake = {fake_available, fake_pick_file, fake_pick_file,
                                    fake_pick_folder};

struct PickRequests : ::testing::Test {
  void SetUp() override {
    launcher_set_native_picker(&kFake);
    g_native_picker_failed = false;
    g_picker = BuiltinPickerState();
    env_.unset("VEZODO_DISC_HINT");
  }
  EnvGuard env_;
  void TearDown() override {
    launcher_set_native_picker(nullptr);
    g_picker = BuiltinPickerState();
  }
};

// The built-in browser lists only the files a request's patterns match, a
// game file's too.
TEST_F(PickRequests, BuiltInBrowserListsOnlyTheRequestsFiles) {
  const char *pats[] = {"*.sfc", "*.smc"};
  open_builtin_picker(nullptr, rom_pick_request(nullptr, "T", pats, 2, "SNES ROM", false));
  EXPECT_TRUE(builtin_picker_matches("/r/game.SFC"));
  EXPECT_FALSE(builtin_picker_matches("/r/game.bin"));
  EXPECT_FALSE(builtin_picker_matches("/r/game.zip"));
  PickRequest patch;
  patch.patterns = {"*.ips"};
  open_builtin_picker(nullptr, std::move(patch));
  EXPECT_FALSE(builtin_picker_matches("/r/game.bin"));
}

// The header names the game, or for a file played as a plain ROM that ROM's
// own title and region from its header (its file name when it has none).
TEST(HeaderName, APlainRomIsNamedByItsOwnHeader) {
  ScratchCwd dir;
  std::string image(0x10000, '\0');
  image.replace(0x7FC0, 21, "OTHER GAME           ");
  image[0x7FC0 + 0x15] = 0x20;
  image[0x7FC0 + 0x19] = 0;  // Japan
  image[0x7FC0 + 0x1C] = image[0x7FC0 + 0x1D] = char(0xFF);
  write_text(dir.file("other.sfc"), image);
  write_text(dir.file("blank.sfc"), std::string(0x10000, '\0'));
  ModelBox m;
  snprintf(m->title, sizeof m->title, "Test Game");
  snprintf(m->region_label, sizeof m->region_label, "(USA)");
  m->rom_selected = 1;
  struct Case {
    const char *file;
    int verdict;
    const char *title, *region;
  } cases[] = {
      {"other.sfc", LM_VERDICT_VERIFIED, "Test Game", "(USA)"},
      {"other.sfc", LM_VERDICT_PLAIN, "OTHER GAME", "(Japan)"},
      {"blank.sfc", LM_VERDICT_PLAIN, "blank.sfc", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.verdict));
    snprintf(m->rom_path, sizeof m->rom_path, "%s", dir.file(c.file).c_str());
    snprintf(m->rom_display_name, sizeof m->rom_display_name, "%s", c.file);
    m->rom_verdict = c.verdict;
    EXPECT_EQ(launcher_rom_plays_plain(m), c.verdict == LM_VERDICT_PLAIN);
    const LauncherHeaderName n = launcher_header_name(m);
    EXPECT_EQ(n.title, c.title);
    EXPECT_EQ(n.region, c.region);
  }
}

// The header reads a plain ROM's own name from a regular file only, opened
// without waiting: a pipe at the path is named by its file name and never
// holds the frame (run in a child that an alarm ends, so a wait fails).
TEST(HeaderName, APipeAtThePathIsNotWaitedOn) {
  ScratchCwd dir;
  ASSERT_EQ(mkfifo(dir.file("pipe.sfc").c_str(), 0600), 0);
  ModelBox m;
  snprintf(m->title, sizeof m->title, "Test Game");
  m->rom_selected = 1;
  m->rom_verdict = LM_VERDICT_PLAIN;
  snprintf(m->rom_path, sizeof m->rom_path, "%s", dir.file("pipe.sfc").c_str());
  snprintf(m->rom_display_name, sizeof m->rom_display_name, "pipe.sfc");
  EXPECT_TRUE(in_child([&] {
    const LauncherHeaderName n = launcher_header_name(m);
    return n.title == "pipe.sfc" && n.region.empty();
  }));
}

TEST_F(PickRequests, RomRequestTitlePatternsAndStart) {
  EnvGuard env;
  const char *pats[] = {"*.sfc", nullptr, "*.smc"};
  PickRequest r = rom_pick_request(nullptr, "", pats, 3, nullptr, false);
  EXPECT_EQ(r.title, "Select game file");
  EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.sfc", "*.smc"}));
  EXPECT_TRUE(r.start.empty());
  EXPECT_TRUE(rom_pick_request(nullptr, "T", pats, 0, nullptr, false).patterns.empty());
  ScratchCwd dir;
  write_text(dir.file("hint.sfc"), "x");
  env.set("VEZODO_DISC_HINT", dir.file("hint.sfc").c_str());
  EXPECT_EQ(rom_pick_request(nullptr, "T", pats, 3, nullptr, false).start, dir.file("hint.sfc"));
  env.set("VEZODO_DISC_HINT", dir.path().c_str());  // a folder is ignored
  EXPECT_TRUE(rom_pick_request(nullptr, "T", pats, 3, nullptr, false).start.empty());
  env.unset("VEZODO_DISC_HINT");
}

TEST_F(PickRequests, NativeAnswerCancelAndFallback) {
  struct Case {
    int kind, result;
    const char *want;  // what on_pick saw
    bool builtin;
  } cases[] = {
      {0, 1, "/chosen/game.sfc", false}, {0, 0, "(cancel)", false}, {2, 1, "/chosen", false},
      {0, -1, "(none)", true},           {7, 1, "(none)", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind * 10 + c.result);
    g_native_picker_failed = false;
    g_picker = BuiltinPickerState();
    s_fake_result = c.result;
    std::string seen = "(none)";
    PickRequest r;
    r.kind = c.kind;
    r.patterns = {"*.sfc"};
    r.on_pick = [&](const char *p) { seen = p ? p : "(cancel)"; };
    ui_pick(nullptr, std::move(r));
    EXPECT_EQ(seen, c.want);
    EXPECT_EQ(g_picker.open, c.builtin);
    EXPECT_EQ(g_native_picker_failed, c.builtin);
  }
}

// ---- Built-in browser ----

struct BuiltinBrowser : PickRequests {
  void open(int kind, std::vector<std::string> patterns, const std::string &start = "") {
    PickRequest r;
    r.kind = kind;
    r.patterns = std::move(patterns);
    r.start = start;
    r.description = kind == 0 && !r.patterns.empty() ? "SNES ROM" : "";
    r.on_pick = [this](const char *p) { answer_ = p ? p : "(cancel)"; };
    open_builtin_picker(nullptr, std::move(r));
  }
  std::string answer_ = "(none)";
  ScratchCwd dir_;
};

TEST_F(BuiltinBrowser, FilterAndSort) {
  for (const char *f : {"a.SFC", "a.sfc.bak", "Zelda.sfc", "apple.sfc", "notes.txt"})
    write_text(dir_.file(f), "x");
  fs::create_directories(dir_.file("b"));
  open(0, {"*.sfc", "*.smc"}, dir_.path());
  std::vector<PickerEntry> list = builtin_picker_list();
  std::vector<std::string> names;
  for (const auto &e : list) names.push_back(fs::path(e.path).filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a.SFC", "apple.sfc", "Zelda.sfc"}));
  g_picker.patterns = {"*.*"};
  EXPECT_EQ(builtin_picker_list().size(), 6u);
  // Folder mode lists folders only.
  open(2, {}, dir_.path());
  EXPECT_EQ(builtin_picker_list().size(), 1u);
  // A missing folder says so and lists nothing.
  safe_copy(g_picker.folder, sizeof g_picker.folder, dir_.file("gone").c_str());
  EXPECT_TRUE(builtin_picker_list().empty());
  EXPECT_STREQ(g_picker.message, "Unable to open this folder.");
  builtin_picker_check_folder();
  EXPECT_STREQ(g_picker.message, "That folder does not exist or cannot be opened.");
}

// The File field is taken as typed: a relative name is a file of the
// working folder (here dir_), not of the folder shown; a clicked row gives
// the full path.
TEST_F(BuiltinBrowser, StartAtAFileAndTypedNamesAreTakenAsTyped) {
  fs::create_directories(dir_.file("roms"));
  write_text(dir_.file("roms/game.sfc"), "x");
  write_text(dir_.file("top.sfc"), "x");
  open(0, {"*.sfc"}, dir_.file("roms/game.sfc"));
  EXPECT_EQ(std::string(g_picker.folder), dir_.file("roms"));
  EXPECT_EQ(std::string(g_picker.name), dir_.file("roms/game.sfc"));
  // A bare name that exists only in the folder shown is refused.
  safe_copy(g_picker.name, sizeof g_picker.name, "game.sfc");
  EXPECT_FALSE(builtin_picker_accept());
  EXPECT_STREQ(g_picker.message, "Select an existing file matching: SNES ROM");
  EXPECT_EQ(answer_, "(none)");
  EXPECT_TRUE(g_picker.open);
  // One of the working folder is taken, as typed.
  safe_copy(g_picker.name, sizeof g_picker.name, "top.sfc");
  ASSERT_TRUE(builtin_picker_accept());
  EXPECT_EQ(answer_, "top.sfc");
  EXPECT_FALSE(g_picker.open);
  // The full path a click puts there.
  open(0, {"*.sfc"}, dir_.file("roms"));
  safe_copy(g_picker.name, sizeof g_picker.name, dir_.file("roms/game.sfc").c_str());
  ASSERT_TRUE(builtin_picker_accept());
  EXPECT_EQ(answer_, dir_.file("roms/game.sfc"));
  // A name of the wrong type is refused with the description.
  write_text(dir_.file("notes.txt"), "x");
  open(0, {"*.sfc"}, dir_.path());
  safe_copy(g_picker.name, sizeof g_picker.name, "notes.txt");
  EXPECT_FALSE(builtin_picker_accept());
  EXPECT_STREQ(g_picker.message, "Select an existing file matching: SNES ROM");
  // Folder mode keeps the name empty.
  open(2, {}, dir_.file("roms/game.sfc"));
  EXPECT_STREQ(g_picker.name, "");
  ASSERT_TRUE(builtin_picker_accept());
  EXPECT_EQ(answer_, dir_.file("roms"));
}

// A start that names neither a regular file nor a folder (a device, a
// missing path) is passed over for the next choice: the selected game's
// folder, else HOME; never the working folder while those exist.
TEST_F(BuiltinBrowser, AStartThatIsNoFileOrFolderIsPassedOver) {
  fs::create_directories(dir_.file("home"));
  fs::create_directories(dir_.file("roms"));
  write_text(dir_.file("roms/game.sfc"), "x");
  env_.set("HOME", dir_.file("home"));
  env_.unset("VEZODO_APPIMAGE_PATH");
  ModelBox m;
  for (bool selected : {false, true}) {
    SCOPED_TRACE(selected);
    safe_copy(m->rom_path, sizeof m->rom_path, selected ? dir_.file("roms/game.sfc").c_str() : "");
    for (const char *start : {"/dev/null", "/no/such/file.sfc"}) {
      SCOPED_TRACE(start);
      PickRequest r;
      r.start = start;
      open_builtin_picker(m, std::move(r));
      EXPECT_EQ(std::string(g_picker.folder), dir_.file(selected ? "roms" : "home"));
      EXPECT_EQ(std::string(g_picker.name), selected ? dir_.file("roms/game.sfc") : "");
    }
  }
}

// A folder or a file's name the browser's fields cannot hold is never cut
// into another's: a start that long is passed over for the working folder,
// and going there (a row, Home) or choosing it leaves the fields as they
// were, with the reason.
TEST_F(BuiltinBrowser, FoldersAndNamesAreShownWholeOrNotAtAll) {
  const std::string deep = folder_of_length(dir_.path(), 1100);
  const std::string file = deep + "/game.sfc";
  write_text(file, "x");
  const std::string here = fs::current_path().string();
  for (const std::string &start : {file, deep}) {
    SCOPED_TRACE(start.size());
    open(0, {"*.sfc"}, start);
    EXPECT_EQ(std::string(g_picker.folder), here);
    EXPECT_STREQ(g_picker.name, "");
  }
  struct Case {
    const char *what;
    std::function<void()> run;
    std::string refused;
  } cases[] = {
      {"a folder row", [&] { EXPECT_FALSE(builtin_picker_enter(deep)); }, deep},
      {"a file row", [&] { EXPECT_FALSE(builtin_picker_choose(file)); }, file},
      {"Home",
       [&] {
         env_.set("HOME", deep);
         builtin_picker_home();
       },
       deep},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    open(0, {"*.sfc"}, dir_.path());
    safe_copy(g_picker.name, sizeof g_picker.name, "typed.sfc");
    c.run();
    EXPECT_EQ(std::string(g_picker.folder), dir_.path());
    EXPECT_STREQ(g_picker.name, "typed.sfc");
    EXPECT_EQ(std::string(g_picker.message), picked_path_refusal(c.refused, 1023));
  }
}

TEST_F(BuiltinBrowser, SaveAsksOnceBeforeReplacing) {
  write_text(dir_.file("old.srm"), "x");
  open(1, {}, dir_.path());
  EXPECT_FALSE(builtin_picker_accept());
  EXPECT_STREQ(g_picker.message, "Type a file name to save as.");
  safe_copy(g_picker.name, sizeof g_picker.name, "new.srm");
  ASSERT_TRUE(builtin_picker_accept());
  EXPECT_EQ(answer_, dir_.file("new.srm"));
  open(1, {}, dir_.path());
  safe_copy(g_picker.name, sizeof g_picker.name, "old.srm");
  EXPECT_FALSE(builtin_picker_accept());
  EXPECT_STREQ(builtin_picker_accept_label(), "Overwrite");
  EXPECT_STREQ(g_picker.message, "That file already exists. Press Overwrite to replace it.");
  ASSERT_TRUE(builtin_picker_accept());
  EXPECT_EQ(answer_, dir_.file("old.srm"));
  // Into a folder that does not exist.
  open(1, {}, dir_.path());
  safe_copy(g_picker.name, sizeof g_picker.name, "nope/x.srm");
  EXPECT_FALSE(builtin_picker_accept());
  EXPECT_STREQ(g_picker.message, "That folder does not exist.");
  // Cancel answers null and closes.
  builtin_picker_finish(nullptr);
  EXPECT_EQ(answer_, "(cancel)");
  EXPECT_FALSE(g_picker.open);
}

// A list row is the file name as it is, a control character in it too (no
// escaped form). The list holds, sorts and compares the bytes themselves: a
// line break sorts before "!". The pick of a name with a line break is
// still refused; one with a tab is taken.
TEST_F(BuiltinBrowser, RowsShowTheNamesAsTheyAre) {
  for (const char *f : {"bad\nname.sfc", "bad!name.sfc", "tab\tname.sfc", "say \"hi\".sfc"})
    write_text(dir_.file(f), "x");
  fs::create_directories(
      dir_.file("odd\x01"
                "dir"));
  open(0, {"*.sfc"}, dir_.path());
  const std::vector<PickerEntry> list = builtin_picker_list();
  std::vector<std::string> paths, labels;
  for (const PickerEntry &e : list) {
    paths.push_back(e.path);
    labels.push_back(builtin_picker_entry_label(e));
  }
  EXPECT_EQ(paths,
            (std::vector<std::string>{dir_.file("odd\x01"
                                                "dir"),
                                      dir_.file("bad\nname.sfc"), dir_.file("bad!name.sfc"),
                                      dir_.file("say \"hi\".sfc"), dir_.file("tab\tname.sfc")}));
  EXPECT_EQ(labels, (std::vector<std::string>{"[Folder] odd\x01"
                                              "dir",
                                              "bad\nname.sfc", "bad!name.sfc", "say \"hi\".sfc",
                                              "tab\tname.sfc"}));
  safe_copy(g_picker.name, sizeof g_picker.name, paths[1].c_str());
  capture_stderr([] { EXPECT_FALSE(builtin_picker_accept()); });
  EXPECT_EQ(answer_, "(none)");
  safe_copy(g_picker.name, sizeof g_picker.name, paths[4].c_str());
  EXPECT_TRUE(builtin_picker_accept());
  EXPECT_EQ(answer_, dir_.file("tab\tname.sfc"));
}

// The browser refuses what the desktop dialogs refuse, by the same rule and
// with the same line, said once: a name with a line break, and a path longer
// than the launcher keeps (deep folders). Nothing reaches the request's
// callback (the model's game file, BIOS or folder); the browser stays open
// with the reason, and the player picks again or cancels.
TEST_F(BuiltinBrowser, RefusesWhatTheDialogsRefuse) {
  write_text(dir_.file("bad\nname.sfc"), "x");
  write_text(dir_.file("good.sfc"), "x");
  const std::string deep = folder_of_length(dir_.path(), 560);
  write_text(deep + "/game.sfc", "x");
  write_text(deep + "/scph.bin", "x");
  const std::string bad = dir_.file("bad\nname.sfc"), long_file = deep + "/game.sfc";
  ASSERT_GT(long_file.size(), kLauncherPickedPathMax);
  // The player clicks a row (its full path becomes the name), then the main
  // button.
  const struct {
    const char *what;
    int kind;
    std::string start, name;
    std::string refused;  // the path the rule refuses
  } kCases[] = {
      {"open: a line break", 0, dir_.path(), bad, bad},
      {"open: deep folders", 0, long_file, long_file, long_file},
      {"save into deep folders", 1, deep, "new.srm", deep + "/new.srm"},
      {"folder: deep folders", 2, deep, "", deep},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    open(c.kind, c.kind == 0 ? std::vector<std::string>{"*.sfc"} : std::vector<std::string>{},
         c.start);
    if (c.kind != 2) safe_copy(g_picker.name, sizeof g_picker.name, c.name.c_str());
    answer_ = "(none)";
    bool took = true;
    const std::string err = capture_stderr([&] { took = builtin_picker_accept(); });
    const std::string why = picked_path_refusal(c.refused, kLauncherPickedPathMax);
    ASSERT_FALSE(why.empty());
    EXPECT_FALSE(took);
    EXPECT_EQ(answer_, "(none)");
    EXPECT_TRUE(g_picker.open);
    EXPECT_EQ(std::string(g_picker.message), why);
    EXPECT_EQ(err, "");  // the browser says it, not the terminal
    // The button still reads as before (no overwrite asked for).
    EXPECT_STREQ(builtin_picker_accept_label(), c.kind == 2   ? "Use this folder"
                                                : c.kind == 1 ? "Save here"
                                                              : "Use selected file");
  }
  // The listing still shows the file; the player picks another one.
  open(0, {"*.sfc"}, dir_.path());
  std::vector<std::string> names;
  for (const PickerEntry &e : builtin_picker_list()) names.push_back(e.path);
  EXPECT_NE(std::find(names.begin(), names.end(), bad), names.end());
  safe_copy(g_picker.name, sizeof g_picker.name, bad.c_str());
  capture_stderr([] { EXPECT_FALSE(builtin_picker_accept()); });
  safe_copy(g_picker.name, sizeof g_picker.name, dir_.file("good.sfc").c_str());
  ASSERT_TRUE(builtin_picker_accept());
  EXPECT_EQ(answer_, dir_.file("good.sfc"));
  // Or cancels.
  open(0, {"*.sfc"}, long_file);
  capture_stderr([] { EXPECT_FALSE(builtin_picker_accept()); });
  builtin_picker_finish(nullptr);
  EXPECT_EQ(answer_, "(cancel)");

  // Through the requests that store the answer in the model: a dialog that
  // cannot run hands the request to the browser, and the refused path never
  // reaches the model's game file or BIOS.
  ModelBox m;
  snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "/bios/old.bin");
  const int result = s_fake_result;
  s_fake_result = -1;
  request_rom_picker(m, "Select ROM", nullptr, 0, nullptr, false);
  ASSERT_TRUE(g_picker.open);
  safe_copy(g_picker.name, sizeof g_picker.name, bad.c_str());
  capture_stderr([] { EXPECT_FALSE(builtin_picker_accept()); });
  EXPECT_FALSE(m->rom_selected);
  EXPECT_STREQ(m->rom_path, "");
  request_bios_picker(m, nullptr, false);
  ASSERT_TRUE(g_picker.open);
  safe_copy(g_picker.folder, sizeof g_picker.folder, deep.c_str());
  safe_copy(g_picker.name, sizeof g_picker.name, (deep + "/scph.bin").c_str());
  capture_stderr([] { EXPECT_FALSE(builtin_picker_accept()); });
  EXPECT_STREQ(m->settings.bios_path, "/bios/old.bin");
  EXPECT_TRUE(g_picker.open);
  s_fake_result = result;
}

TEST_F(BuiltinBrowser, UpHomeAndFolderUrls) {
  EnvGuard env;
  open(2, {}, dir_.path());
  builtin_picker_up();
  EXPECT_EQ(std::string(g_picker.folder), fs::path(dir_.path()).parent_path().string());
  safe_copy(g_picker.folder, sizeof g_picker.folder, "/");
  builtin_picker_up();
  EXPECT_STREQ(g_picker.folder, "/");
  env.set("HOME", dir_.path().c_str());
  builtin_picker_home();
  EXPECT_EQ(std::string(g_picker.folder), dir_.path());

  EXPECT_EQ(launcher_directory_path_url("C:\\Games\\My Game"), "file:///C:/Games/My%20Game");
  EXPECT_EQ(launcher_directory_path_url("\\\\server\\share"), "file://server/share");
  EXPECT_EQ(launcher_directory_path_url("/home/a b"), "file:///home/a%20b");
  // The lexically normal form comes first: a backslash is no separator here,
  // so "..\\" inside a name is not a step up.
  EXPECT_EQ(launcher_directory_path_url("/games/a\\..\\b"), "file:///games/a/../b");
  EXPECT_EQ(launcher_directory_path_url("/games/a/../b/./c"), "file:///games/b/c");
  std::string url, error;
  EXPECT_FALSE(launcher_directory_url("", &url, &error));
  EXPECT_EQ(error, "No folder selected.");
  write_text(dir_.file("f"), "x");
  EXPECT_FALSE(launcher_directory_url(dir_.file("f").c_str(), &url, &error));
  EXPECT_EQ(error, "The selected folder does not exist.");
  EXPECT_FALSE(launcher_directory_url(dir_.file("missing").c_str(), &url, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(url.empty());
  EXPECT_TRUE(launcher_directory_url(dir_.path().c_str(), &url, &error));
  EXPECT_EQ(url, "file://" + dir_.path());
}

TEST(LauncherLinks, OnlyWebLinksOpen) {
  for (const char *ok : {"https://example.org/mod", "http://example.org", "HTTPS://x.y/a?b=c"})
    EXPECT_TRUE(launcher_url_openable(ok)) << ok;
  for (const char *bad : std::initializer_list<const char *>{
           "file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "https://", "ftp://x",
           "https://a b", "", nullptr})
    EXPECT_FALSE(launcher_url_openable(bad)) << (bad ? bad : "(null)");
}

// ---- Pictures the frame loop loads ----

TEST(LauncherPictures, HostBoxArtProfilePadsAndBrandMark) {
  std::string img = asset("assets/img/");
  ModelBox m;
  // No profile: the launcher's own box art, "pad.tga" and the brand mark.
  LauncherPictureFiles f = launcher_picture_files(m);
  EXPECT_EQ(f.boxart, img + "boxart.tga");
  EXPECT_EQ(f.pad, img + "pad.tga");
  EXPECT_EQ(f.pad_analog, "");
  EXPECT_EQ(f.pad_digital, "");
  EXPECT_EQ(f.brand, img + "brand_mark.tga");
  EXPECT_EQ(f.wordmark, "");
  // The host's box art is used as it names it (an absolute path stays).
  snprintf(m->boxart_path, sizeof m->boxart_path, "/srv/covers/game.png");
  m->system_profile = &kSystemProfilePsx;
  f = launcher_picture_files(m);
  EXPECT_EQ(f.boxart, "/srv/covers/game.png");
  EXPECT_EQ(f.pad_analog, img + "pad_analog.tga");
  EXPECT_EQ(f.pad_digital, img + "pad_digital.tga");
  EXPECT_EQ(f.brand, img + "brand_psx.tga");
  // A relative one is beside the program, like the launcher's own pictures.
  snprintf(m->boxart_path, sizeof m->boxart_path, "covers/game.png");
  EXPECT_EQ(launcher_picture_files(m).boxart, asset("covers/game.png"));
  // An empty brand name loads no brand picture; a null one the default.
  LauncherSystemProfile plain = kSystemProfileSnes;
  plain.brand_image = "";
  plain.wordmark_image = "word.tga";
  m->system_profile = &plain;
  f = launcher_picture_files(m);
  EXPECT_EQ(f.brand, "");
  EXPECT_EQ(f.wordmark, img + "word.tga");
  plain.brand_image = nullptr;
  plain.pad_image = nullptr;
  f = launcher_picture_files(m);
  EXPECT_EQ(f.brand, img + "brand_mark.tga");
  EXPECT_EQ(f.pad, img + "pad.tga");
}

// The cart and transfer pak pictures come with pak ports, whatever the host
// says about transfer paks.
TEST(LauncherPictures, PakPicturesFollowThePakPorts) {
  struct Case {
    int pak_ports;
    bool offers_tpak, paks;
  } cases[] = {{0, false, false}, {0, true, false}, {2, false, true}, {2, true, true}};
  for (const Case &c : cases) {
    ModelBox m;
    m->desc.pak_ports = c.pak_ports;
    m->desc.offers_tpak = c.offers_tpak;
    SCOPED_TRACE(c.pak_ports);
    EXPECT_EQ(launcher_picture_files(m).paks, c.paks) << c.offers_tpak;
  }
}

TEST(LauncherPictures, PadPictureAlphaFromTheTgaHeader) {
  ScratchCwd dir;
  auto tga = [&](const char *name, size_t bytes, int depth) {
    std::string data(bytes, '\0');
    if (bytes > 16) data[16] = char(depth);
    write_text(dir.file(name), data);
    return dir.file(name);
  };
  struct Case {
    std::string path;
    bool alpha;
  } cases[] = {
      {tga("rgba.tga", 18 + 4, 32), true}, {tga("rgb.tga", 18 + 3, 24), false},
      {tga("short.tga", 17, 32), false},   {tga("header.tga", 18, 32), true},
      {dir.file("missing.tga"), false},    {"", false},
  };
  // A pipe under the picture's name is refused, not waited on.
  ASSERT_EQ(mkfifo(dir.file("pipe.tga").c_str(), 0600), 0);
  fs::create_directory(dir.file("folder.tga"));
  for (const Case &c : cases) EXPECT_EQ(launcher_tga_has_alpha(c.path.c_str()), c.alpha) << c.path;
  EXPECT_FALSE(launcher_tga_has_alpha(dir.file("pipe.tga").c_str()));
  EXPECT_FALSE(launcher_tga_has_alpha(dir.file("folder.tga").c_str()));
  EXPECT_FALSE(launcher_tga_has_alpha(nullptr));
}

TEST(LauncherDisplay, LogicalSizeOrNothingForAMinimisedWindow) {
  struct Case {
    float ratio;
    int w, h;
    bool minimised;
    bool apply;
    float width, height, scale;
  } cases[] = {
      // The system scales the window: the back end's own values stand.
      {1.0f, 1100, 880, false, false, 0, 0, 1},
      {1.0f, 1100, 880, true, false, 0, 0, 1},
      // Scale 2 without system scaling: logical units, framebuffer at 2.
      {2.0f, 550, 440, false, true, 550, 440, 2},
      // Minimised: nothing to draw into.
      {2.0f, 550, 440, true, true, 0, 0, 2},
      // No logical size yet.
      {2.0f, 0, 440, false, false, 0, 0, 1},
  };
  for (const Case &c : cases) {
    LauncherDisplayOverride o = launcher_display_override(c.ratio, c.w, c.h, 2.0f, c.minimised);
    EXPECT_EQ(o.apply, c.apply);
    if (!c.apply) continue;
    EXPECT_FLOAT_EQ(o.width, c.width);
    EXPECT_FLOAT_EQ(o.height, c.height);
    EXPECT_FLOAT_EQ(o.framebuffer_scale, c.scale);
  }
}

// The polled pointer, in window pixels, reaches the controls in logical
// units: a click at window pixel (200, 100) on a scale-2 display without
// system scaling lands at (100, 50).
TEST(LauncherDisplay, PointerInLogicalUnits) {
  struct Case {
    const char *name;
    float ratio;
    const char *driver;
    bool focused;
    int gx, gy, wx, wy;
    bool apply;
    float x, y;
  } cases[] = {
      {"scale 2 at the origin", 2.0f, "x11", true, 200, 100, 0, 0, true, 100, 50},
      {"scale 2, window moved", 2.0f, "x11", true, 500, 300, 300, 200, true, 100, 50},
      {"scale 1.5", 1.5f, "windows", true, 150, 75, 0, 0, true, 100, 50},
      {"cocoa", 2.0f, "cocoa", true, 200, 100, 0, 0, true, 100, 50},
      {"left of the window", 2.0f, "x11", true, 90, 100, 100, 0, true, -5, 50},
      {"system scales the window", 1.0f, "x11", true, 200, 100, 0, 0, false, 0, 0},
      {"driver without a global pointer", 2.0f, "wayland", true, 200, 100, 0, 0, false, 0, 0},
      {"offscreen driver", 2.0f, "offscreen", true, 200, 100, 0, 0, false, 0, 0},
      {"no driver", 2.0f, nullptr, true, 200, 100, 0, 0, false, 0, 0},
      {"no focus", 2.0f, "x11", false, 200, 100, 0, 0, false, 0, 0},
      {"no ratio yet", 0.0f, "x11", true, 200, 100, 0, 0, false, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LauncherLogicalPointer p =
        launcher_logical_pointer(c.ratio, c.driver, c.focused, c.gx, c.gy, c.wx, c.wy);
    EXPECT_EQ(p.apply, c.apply);
    if (!c.apply) continue;
    EXPECT_FLOAT_EQ(p.x, c.x);
    EXPECT_FLOAT_EQ(p.y, c.y);
  }
}

TEST(LauncherDashboard, LayoutByWidthSavePanelAndPlayers) {
  struct Case {
    float width, avail_h;
    bool save;
    int players;
    float save_h;
    bool narrow, fill, scrolling;
    float players_h;
  } cases[] = {
      {800, 600, false, 2, 300, true, false, false, 0},
      {819, 600, true, 4, 300, true, false, false, 0},
      {1100, 600, false, 2, 300, false, true, false, 0},
      {1100, 600, false, 4, 300, false, true, false, 0},
      {1100, 600, true, 2, 300, false, false, false, 0},
      // Three or more players with saves: the cards scroll above 300 units.
      {1100, 650, true, 3, 300, false, false, true, 650 - 300 - 16},
      {1100, 650, true, 8, 420, false, false, true, 650 - 420 - 16},
      {1100, 300, true, 3, 300, false, false, true, 100},
      {1100, 60, true, 3, 300, false, false, true, 100},
  };
  for (const Case &c : cases) {
    DashboardLayout d =
        launcher_dashboard_layout(c.width, c.avail_h, c.save, c.players, 16, c.save_h);
    EXPECT_EQ(d.narrow, c.narrow) << c.width;
    EXPECT_EQ(d.game_fill, c.fill) << c.width;
    EXPECT_EQ(d.scrolling_players, c.scrolling) << c.players;
    EXPECT_FLOAT_EQ(d.players_h, c.players_h) << c.avail_h;
  }
}

TEST(LauncherArtwork, HostFolderElseBesideTheProgram) {
  ModelBox m;
  EXPECT_EQ(launcher_artwork_dir(m), asset("artwork"));
  snprintf(m->artwork_dir, sizeof m->artwork_dir, "/home/p/covers");
  EXPECT_EQ(launcher_artwork_dir(m), "/home/p/covers");
}

// The gallery's folder is named by the disc's media id, never by the file.
TEST(LauncherArtwork, FolderNamedByTheMediaId) {
  ModelBox m;
  m->rom_selected = 1;
  snprintf(m->rom_path, sizeof m->rom_path, "/games/game.cue");
  EXPECT_EQ(launcher_artwork_key(m), "");
  snprintf(m->media_id, sizeof m->media_id, "SLUS-00001");
  EXPECT_EQ(launcher_artwork_key(m), "SLUS-00001");
}

TEST(LauncherFonts, FirstReadableCandidate) {
  ScratchCwd dir;
  write_text(dir.file("b.ttf"), "x");
  std::string a = dir.file("a.ttf"), b = dir.file("b.ttf");
  const char *cands[] = {a.c_str(), nullptr, "", b.c_str()};
  EXPECT_EQ(launcher_first_readable(cands, 4), b);
  EXPECT_EQ(launcher_first_readable(cands, 1), "");
}

}  // namespace
