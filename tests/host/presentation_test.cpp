// The presentation step and the frozen overlays through a renderer that draws
// into memory: the widescreen margin handed to the picture unit, the whole
// factors overlays are drawn at, the display kept off the save-state
// browser, the paused picture, and the browser's key events.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "base/host_services.h"
#include "features/snes_osd.h"
#include "features/snes_overlay_draw.h"
#include "features/snes_savestate_menu.h"
#include "host/desktop.h"
#include "host/game_host.h"
#include "host/host_desktop.h"
#include "host/host_features.h"
#include "host/platform.h"
#include "host/renderer.h"
#include "host/ruk_config.h"
#include "host/screenshot.h"
#include "ppu/ppu.h"
#include "tests/support/capture_output.h"
#include "tests/support/scratch_dir.h"

namespace {

// A renderer whose output has a chosen size and whose target is memory.
struct MemoryRenderer {
  static inline int out_w, out_h;
  static inline std::vector<u32> px;
  static inline int w, h, begins;
  static inline FitRect shown;  // where the window shows the last picture
  static void output_size(int *ow, int *oh) { *ow = out_w, *oh = out_h; }
  static void begin(int bw, int bh, u32 **pixels, int *pitch) {
    w = bw, h = bh, begins++;
    px.assign(size_t(bw) * bh, 0xDEADBEEFu);
    *pixels = px.data();
    *pitch = bw * 4;
  }
  static void end() { shown = host_present_rect(w, h, out_w, out_h); }
  static u32 at(int x, int y) { return px[size_t(y) * w + x]; }
};

class PresentationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RendererFuncs memory = {};
    memory.GetOutputSize = MemoryRenderer::output_size;
    memory.BeginDraw = MemoryRenderer::begin;
    memory.EndDraw = MemoryRenderer::end;
    saved_funcs_ = host_set_renderer(memory);
    MemoryRenderer::begins = 0;
    saved_game_ = host_set_game(nullptr);
    g_snes_width = 256, g_snes_height = 224;
    snes_savestate_menu_reset_for_test();
    snes_osd_reset_for_test();
    g_paused = g_pause_dimmed = 0;
  }
  void TearDown() override {
    snes_savestate_menu_reset_for_test();
    snes_osd_reset_for_test();
    host_set_renderer(saved_funcs_);
    host_set_game(saved_game_);
    g_snes_width = 256, g_snes_height = 224;
  }
  static void output(int w, int h) { MemoryRenderer::out_w = w, MemoryRenderer::out_h = h; }
  // The panel image sits in the target pixel for pixel at (x, y), scaled by f.
  static void expect_panel_at(const u32 *img, int iw, int ih, int x, int y, int f) {
    int wrong = 0;
    for (int v = 0; v < ih * f && wrong < 5; v++)
      for (int u = 0; u < iw * f && wrong < 5; u++)
        if (MemoryRenderer::at(x + u, y + v) != img[(v / f) * iw + u / f]) {
          ADD_FAILURE() << "panel pixel (" << u / f << ", " << v / f << ") differs";
          wrong++;
        }
  }
  RendererFuncs saved_funcs_;
  const GameHost *saved_game_;
  ScratchCwd dir_;
};

// The margin of a widescreen frame reaches the picture unit whole: an 800
// pixel frame has 272 columns per side.
TEST_F(PresentationTest, WidescreenMarginReachesThePictureUnitWhole) {
  GameHost game = {};
  game.display_name = "Wide";
  game.widescreen = 1;
  game.frame_height = 224;
  Ppu *saved_ppu = g_ppu;
  g_ppu = ppu_init();
  host_set_game(&game);
  const struct {
    int width, margin;
  } cases[] = {{256, 0}, {342, 43}, {398, 71}, {512, 128}, {800, 272}};
  for (const auto &c : cases) {
    game.frame_width = c.width;
    PreparePpuFrame();
    EXPECT_EQ(g_ws_extra, c.margin) << c.width;
    EXPECT_EQ(g_ppu->extra_space, c.margin) << c.width;
    EXPECT_EQ(g_ppu->extra_left, c.margin) << c.width;
  }
  ppu_free(g_ppu);
  g_ppu = saved_ppu;
}

TEST(OverlayLayout, WholeFactors) {
  const struct {
    int fw, fh, ow, oh, scale;
  } scales[] = {
      {256, 224, 320, 240, 1},    // window scale 1
      {256, 224, 640, 480, 2},    // window scale 2
      {256, 224, 960, 720, 3},    // window scale 3
      {256, 224, 1920, 1080, 4},  // fullscreen: at most 4
      {256, 224, 200, 150, 1},    // smaller than the frame
      {256, 224, 0, 0, 2},        // output size unknown
      {800, 240, 960, 720, 1},    // widescreen frame
  };
  for (const auto &c : scales)
    EXPECT_EQ(host_overlay_scale(c.fw, c.fh, c.ow, c.oh), c.scale) << c.ow << "x" << c.oh;
  const struct {
    int tw, th, pw, ph;
    bool bottom;
    HostRect want;
  } places[] = {
      {512, 448, 512, 448, false, {0, 0, 512, 448}},
      {768, 672, 512, 448, false, {128, 112, 512, 448}},
      {1024, 896, 512, 448, false, {0, 0, 1024, 896}},
      {256, 224, 256, 224, false, {0, 0, 256, 224}},
      {768, 672, 512, 176, true, {128, 496, 512, 176}},
      {256, 224, 256, 112, true, {0, 112, 256, 112}},
  };
  for (const auto &c : places) {
    const HostRect r = host_overlay_place(c.tw, c.th, c.pw, c.ph, c.bottom);
    EXPECT_EQ(r.x, c.want.x) << c.tw << " " << c.pw;
    EXPECT_EQ(r.y, c.want.y) << c.tw << " " << c.pw;
    EXPECT_EQ(r.w, c.want.w) << c.tw << " " << c.pw;
    EXPECT_EQ(r.h, c.want.h) << c.tw << " " << c.pw;
  }
}

// The browser is drawn into a picture as large as the window shows the game,
// which the window shows pixel for pixel: at window scale 1, in a narrow or a
// flat window the compact panel at 1:1, at scale 2 and 3 the full panel,
// centred. Its text is never scaled by a fraction.
TEST_F(PresentationTest, BrowserTextIsDrawnAtWholeFactors) {
  ConfigResetForTest();
  ASSERT_EQ(snes_savestate_menu_poll_open(0x804), 1);
  struct Case {
    int ow, oh;
    FitRect picture;
    int iw, ih, x, y;
  } cases[] = {
      {320, 240, {0, 0, 320, 240}, 256, 224, 32, 8},
      {640, 480, {0, 0, 640, 480}, 512, 448, 64, 16},
      {960, 720, {0, 0, 960, 720}, 512, 448, 224, 136},
      {300, 400, {0, 87, 300, 225}, 256, 224, 22, 0},
      {500, 300, {50, 0, 400, 300}, 256, 224, 72, 38},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.ow) + "x" + std::to_string(c.oh));
    output(c.ow, c.oh);
    PresentFrozenWithOverlay();
    ASSERT_EQ(MemoryRenderer::w, c.picture.w);
    ASSERT_EQ(MemoryRenderer::h, c.picture.h);
    EXPECT_EQ(MemoryRenderer::shown.x, c.picture.x);
    EXPECT_EQ(MemoryRenderer::shown.y, c.picture.y);
    EXPECT_EQ(MemoryRenderer::shown.w, c.picture.w);  // pixel for pixel
    EXPECT_EQ(MemoryRenderer::shown.h, c.picture.h);
    const u32 *img;
    int iw, ih;
    ASSERT_EQ(snes_savestate_menu_overlay_image_fit(c.picture.w, c.picture.h, &img, &iw, &ih), 1);
    ASSERT_EQ(iw, c.iw);
    ASSERT_EQ(ih, c.ih);
    expect_panel_at(img, iw, ih, c.x, c.y, 1);
  }
  // Once the frozen picture is shown, a picture of its size is fitted again.
  EXPECT_EQ(host_present_rect(400, 300, 500, 300).w, 467);
}

// The frame-rate line and a toast stay off the browser: its title and its
// "01-03 / 13" line are whole while both are shown.
TEST_F(PresentationTest, DisplayNeverCoversTheBrowser) {
  snes_osd_set_fps_visible(1);
  snes_osd_push_slot_saved(1);
  ASSERT_EQ(snes_savestate_menu_poll_open(0x804), 1);
  for (const int ow : {320, 640}) {
    output(ow, ow * 3 / 4);
    PresentFrozenWithOverlay();
    const u32 *img;
    int iw, ih;
    ASSERT_EQ(
        snes_savestate_menu_overlay_image_fit(MemoryRenderer::w, MemoryRenderer::h, &img, &iw, &ih),
        1);
    const HostRect at = host_overlay_place(MemoryRenderer::w, MemoryRenderer::h, iw, ih, false);
    ASSERT_EQ(at.w, iw) << ow;
    expect_panel_at(img, iw, ih, at.x, at.y, 1);
  }
  // Without the browser the display is drawn as before.
  snes_savestate_menu_close();
  output(640, 480);
  snes_osd_push_slot_saved(1);
  PresentFrozenWithOverlay();
  EXPECT_EQ(MemoryRenderer::at(5, 5), 0xFF202020u);
}

// A paused game is shown with a banner naming the key that starts it, and
// what the display shows while paused (F: the frame rate) is drawn with it.
TEST_F(PresentationTest, PausedPictureNamesTheKeyAndShowsTheDisplay) {
  ConfigResetForTest();
  write_text("config.ini", "[General]\n");
  capture_stderr([] { ParseConfigFile(nullptr); });
  char key[48];
  ASSERT_TRUE(ConfigKeyNameForCmd(kCmdPause, key, sizeof key));
  EXPECT_STREQ(key, "Shift+P");
  g_paused = 1;
  output(320, 240);
  PresentPaused();
  ASSERT_EQ(MemoryRenderer::w, 320);  // as large as the window shows it
  ASSERT_EQ(MemoryRenderer::shown.w, 320);
  const HostRect banner = host_overlay_place(320, 240, 240, 36, false);
  ASSERT_EQ(banner.w, 240);
  EXPECT_EQ(MemoryRenderer::at(banner.x, banner.y), 0xFFFFD24Du);  // its frame
  int text = 0;  // the letters of "PAUSED" and "SHIFT+P TO PLAY"
  for (int y = banner.y + 2; y < banner.y + banner.h - 2; y++)
    for (int x = banner.x + 2; x < banner.x + banner.w - 2; x++)
      text += MemoryRenderer::at(x, y) == 0xFFFFD24Du || MemoryRenderer::at(x, y) == 0xFFE2E5EBu;
  EXPECT_GT(text, 150);
  EXPECT_NE(MemoryRenderer::at(2, 2), 0xFF202020u);
  snes_osd_toggle_fps();
  PresentPaused();
  EXPECT_EQ(MemoryRenderer::at(2, 2), 0xFF202020u);  // the frame-rate box, halved
  ConfigResetForTest();
}

// Either pause key resumes the game; the banner names the one it was paused
// with, as the player bound it.
TEST_F(PresentationTest, PauseBannerNamesTheKeyThatPaused) {
  const struct {
    const char *config, *key;
    u32 mod;
    const char *line;
  } cases[] = {
      {"[General]\n", "p", 0, "P TO PLAY"},
      {"[General]\n", "p", KMOD_LSHIFT, "SHIFT+P TO PLAY"},
      {"[KeyMap]\nPauseDimmed = Ctrl+q\n", "q", KMOD_LCTRL, "CTRL+Q TO PLAY"},
      {"[KeyMap]\nPause = Home\n", "Home", 0, "HOME TO PLAY"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    ConfigResetForTest();
    write_text("config.ini", c.config);
    capture_stderr([] { ParseConfigFile(nullptr); });
    const i32 code = platform_key_from_name(c.key);
    ASSERT_NE(code, 0);
    const u32 scancode = u32(platform_scancode_from_name(c.key));
    auto press = [&] {
      capture_stderr([&] {  // the run report's "paused" and "resumed"
        host_key_event(code, scancode, c.mod, true, false);
        host_key_event(code, scancode, c.mod, false, false);
      });
    };
    press();
    ASSERT_EQ(g_paused, 1);
    char line[64];
    host_pause_banner_text(line, sizeof line);
    EXPECT_STREQ(line, c.line);
    press();  // the same key resumes
    EXPECT_EQ(g_paused, 0);
  }
  ConfigResetForTest();
}

// A volume key pressed while paused shows its bar beside the banner at every
// window size: the bar's level is drawn and the banner is left as it was.
TEST_F(PresentationTest, VolumeBarShowsBesideThePauseBanner) {
  ConfigResetForTest();
  g_paused = 1;
  const struct {
    int ow, oh;
  } outputs[] = {{256, 224}, {320, 240}, {640, 480}, {960, 720}, {1280, 960}, {1920, 1080}};
  for (const auto &o : outputs) {
    SCOPED_TRACE(std::to_string(o.ow) + "x" + std::to_string(o.oh));
    snes_osd_reset_for_test();
    output(o.ow, o.oh);
    PresentPaused();
    const std::vector<u32> before = MemoryRenderer::px;
    snes_osd_note_volume(95);
    PresentPaused();
    const int w = MemoryRenderer::w, h = MemoryRenderer::h;
    ASSERT_EQ(MemoryRenderer::px.size(), before.size());
    // The bar, 72 x 160 (halved below 512 columns), 4 columns from the right
    // edge and centred in height: its white level at 95%.
    const int d = w >= 512 ? 1 : 2;
    const int bw = 72 / d, bh = 160 / d, bx = w - bw - 4 / d, by = (h - bh) / 2;
    EXPECT_EQ(MemoryRenderer::at(bx + 36 / d, by + 70 / d), 0xFFFFFFFFu);
    // Nothing but the bar changed: the banner is whole.
    int outside = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        outside += (x < bx || x >= bx + bw || y < by || y >= by + bh) &&
                   MemoryRenderer::at(x, y) != before[size_t(y) * w + x];
    EXPECT_EQ(outside, 0);
  }
}

// While paused the picture is presented again after a key or window event,
// a change of the output size, and while the display shows something.
TEST(PausedView, PresentedAgainWhenSomethingChanged) {
  HostPausedView v = {};
  EXPECT_TRUE(host_paused_present_due(&v, 640, 480, false));  // the first paused pass
  EXPECT_FALSE(host_paused_present_due(&v, 640, 480, false));
  EXPECT_TRUE(host_paused_present_due(&v, 960, 720, false));  // Ctrl+Up
  EXPECT_FALSE(host_paused_present_due(&v, 960, 720, false));
  v.event = true;
  EXPECT_TRUE(host_paused_present_due(&v, 960, 720, false));
  EXPECT_TRUE(host_paused_present_due(&v, 960, 720, true));  // a toast or the frame rate
  v.shown = false;                                           // unpaused and paused again
  EXPECT_TRUE(host_paused_present_due(&v, 960, 720, false));
}

SDL_Event key_event(Uint32 type, const char *name) {
  SDL_Event e = {};
  e.type = type;
  e.key.keysym.sym = platform_key_from_name(name);
  e.key.keysym.mod = 0;
  return e;
}

// A press and its release that arrive within one pump of the browser's loop
// both reach it: Down moves the selection, X (the pad's A) loads.
TEST_F(PresentationTest, BrowserSeesTapsShorterThanAPump) {
  ConfigResetForTest();
  write_text("config.ini", "[General]\n");
  capture_stderr([] { ParseConfigFile(nullptr); });
  g_input_state = 0;
  ASSERT_EQ(snes_savestate_menu_poll_open(0x804), 1);
  snes_savestate_menu_poll_nav(0, 1000);
  EXPECT_TRUE(host_browser_event(key_event(SDL_KEYDOWN, "Down"), 1000));
  EXPECT_TRUE(host_browser_event(key_event(SDL_KEYUP, "Down"), 1001));
  snes_savestate_menu_poll_nav(0, 1008);  // the pump after both events
  EXPECT_EQ(snes_savestate_menu_selected(), 1);
  host_browser_event(key_event(SDL_KEYDOWN, "Down"), 1010);
  host_browser_event(key_event(SDL_KEYUP, "Down"), 1011);
  EXPECT_EQ(snes_savestate_menu_selected(), 2);
  host_browser_event(key_event(SDL_KEYDOWN, "x"), 1020);  // load: slot 03 is empty
  host_browser_event(key_event(SDL_KEYUP, "x"), 1021);
  EXPECT_STREQ(snes_savestate_menu_status(), "SLOT 03 IS EMPTY");
  EXPECT_EQ(g_input_state, 0u);
  ConfigResetForTest();
}

// The browser reads player 1's pad bits; when it closes, every pad bit
// still held, player 2's included, is withheld from the game until released.
TEST_F(PresentationTest, ClosingTheBrowserWithholdsEveryHeldPadBit) {
  ConfigResetForTest();
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
  output(512, 448);
  const u32 kP1A = 0x100, kP2Right = 0x080u << 12;
  g_input_state = kP1A | kP2Right;
  g_overlay_release_mask = 0;
  SDL_Event escape = key_event(SDL_KEYDOWN, "Escape");
  ASSERT_EQ(SDL_PushEvent(&escape), 1);
  g_savestate_menu_hotkey = 1;
  bool running = true;
  const char *reason = nullptr;
  capture_stderr([&] { EXPECT_TRUE(host_features_overlays(0, &running, &reason)); });
  EXPECT_TRUE(running);
  EXPECT_EQ(snes_savestate_menu_is_open(), 0);
  EXPECT_EQ(g_overlay_release_mask, kP1A | kP2Right);
  g_input_state = 0;
  g_overlay_release_mask = 0;
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
  ConfigResetForTest();
}

// Down pressed once moves the browser's selection once, however long a
// normal press lasts and whether or not the system repeats the key while it is
// held; held on, it repeats after 350 ms and then every 90 ms. The key events
// and the pumps (every 8 ms) go through the browser loop's own steps.
TEST_F(PresentationTest, BrowserMovesOncePerPressOfDown) {
  ConfigResetForTest();
  write_text("config.ini", "[General]\n");
  capture_stderr([] { ParseConfigFile(nullptr); });
  struct Case {
    const char *what;
    u32 release;      // ms after the press
    u32 repeat_from;  // the system's repeats from then on, every 30 ms (0: none)
    int moves;
  } cases[] = {
      {"instant", 1, 0, 1},
      {"held 120 ms", 120, 0, 1},
      {"held 250 ms", 250, 0, 1},
      {"120 ms, repeated", 120, 100, 1},
      {"250 ms, repeated", 250, 120, 1},
      {"held 600 ms", 600, 0, 4},
      {"600 ms, repeated", 600, 120, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_input_state = 0;
    snes_savestate_menu_reset_for_test();
    ASSERT_EQ(snes_savestate_menu_poll_open(0x804), 1);
    const u32 t0 = 1000;
    host_browser_pump(t0 - 8);
    SDL_Event e = key_event(SDL_KEYDOWN, "Down");
    for (u32 t = t0; t <= t0 + c.release + 16; t++) {
      if (t == t0) host_browser_event(e, t);
      e.key.repeat = 1;
      if (c.repeat_from && t < t0 + c.release && t >= t0 + c.repeat_from &&
          (t - t0 - c.repeat_from) % 30 == 0)
        host_browser_event(e, t);
      if (t == t0 + c.release) host_browser_event(key_event(SDL_KEYUP, "Down"), t);
      if ((t - t0) % 8 == 0) host_browser_pump(t);
    }
    EXPECT_EQ(snes_savestate_menu_selected(), c.moves);
  }
  EXPECT_EQ(g_input_state, 0u);
  ConfigResetForTest();
}

}  // namespace

// Pictures of one second get the second's name, then _2, _3, ...: a press never
// replaces a picture, not even one the player left there by hand.
TEST(Screenshots, PicturesOfOneSecondAreCountedAndNeverReplaced) {
  ScratchCwd dir;
  const u8 px[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const std::string bmp = host_screenshot_bmp(px, 2, 2);
  ASSERT_EQ(bmp.size(), 54u + sizeof px);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(bmp.substr(54), std::string((const char *)px, sizeof px));
  tm t = {};
  t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 15, t.tm_hour = 23, t.tm_min = 5, t.tm_sec = 9;
  write_text("screenshot_20261215_230509_3.bmp", "the player's own");
  const char *kNames[] = {"screenshot_20261215_230509.bmp", "screenshot_20261215_230509_2.bmp",
                          "screenshot_20261215_230509_4.bmp"};
  for (const char *name : kNames) {
    std::string path, why;
    ASSERT_TRUE(host_publish_screenshot(".", t, bmp, &path, &why)) << why;
    EXPECT_EQ(path, std::string("./") + name);
    EXPECT_EQ(read_text(name), bmp);
  }
  EXPECT_EQ(read_text("screenshot_20261215_230509_3.bmp"), "the player's own");
  std::string path, why;
  EXPECT_FALSE(host_publish_screenshot("no-such-folder", t, bmp, &path, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(host_screenshot_bmp(px, 0, 2), "");
}

// Without a local time a picture is named for year 1900, month 1, day 0; a
// picture that cannot be written says so in the renderer's words.
TEST(Screenshots, NamesWithoutALocalTimeAndAFileThatCannotBeWritten) {
  ScratchCwd dir;
  const tm t = host_screenshot_time(std::numeric_limits<time_t>::max());
  const u8 px[4] = {1, 2, 3, 4};
  const std::string bmp = host_screenshot_bmp(px, 1, 1);
  std::string path, why;
  ASSERT_TRUE(host_publish_screenshot(".", t, bmp, &path, &why)) << why;
  EXPECT_EQ(path, "./screenshot_19000100_000000.bmp");

  write_text("screenshots", "a file where the folder would be");
  const std::string err = capture_stderr([&] { EXPECT_FALSE(host_save_screenshot(px, 1, 1)); });
  EXPECT_EQ(err.rfind("Screenshot: couldn't open 'screenshots/screenshot_", 0), 0u) << err;
  EXPECT_EQ(err.size() - err.rfind(".bmp' for writing\n"), strlen(".bmp' for writing\n")) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}
