// The presentation step and the frozen overlays through a renderer that draws
// into memory: the widescreen margin handed to the picture unit, the whole
// factors overlays are drawn at, the display kept off the save-state
// browser, the paused picture, and the browser's key events.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/host_services.h"
#include "base/text.h"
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
#include "tests/support/child_run.h"
#include "tests/support/scratch_dir.h"

void host_frozen_frame(const u32 **pixels, i32 *w, i32 *h);  // presentation.cpp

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
    g_paused = 0;
  }
  void TearDown() override {
    snes_savestate_menu_reset_for_test();
    snes_osd_reset_for_test();
    host_set_renderer(saved_funcs_);
    host_set_game(saved_game_);
    g_snes_width = 256, g_snes_height = 224;
  }
  static void output(int w, int h) { MemoryRenderer::out_w = w, MemoryRenderer::out_h = h; }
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

// The frozen overlay is drawn at twice the frame whatever the window: the
// browser's 512 x 448 panel fitted and centred in it, the display over the
// whole picture at divisor 1, and the renderer shows it as any picture.
TEST_F(PresentationTest, FrozenOverlayIsTwiceTheFrameWithThePanelFitted) {
  ConfigResetForTest();
  const u32 *frozen;
  i32 fw, fh;
  host_frozen_frame(&frozen, &fw, &fh);
  const int W = fw > 0 ? fw : g_snes_width, H = fh > 0 ? fh : g_snes_height;
  ASSERT_EQ(snes_savestate_menu_poll_open(0x804), 1);
  snes_osd_set_fps_visible(1);
  for (const auto &o : {std::pair{320, 240}, {640, 480}, {1280, 960}, {300, 400}}) {
    SCOPED_TRACE(std::to_string(o.first) + "x" + std::to_string(o.second));
    output(o.first, o.second);
    PresentFrozenWithOverlay();
    ASSERT_EQ(MemoryRenderer::w, 2 * W);
    ASSERT_EQ(MemoryRenderer::h, 2 * H);
    const FitRect fit = host_present_rect(2 * W, 2 * H, o.first, o.second);
    EXPECT_EQ(MemoryRenderer::shown.w, fit.w);
    EXPECT_EQ(MemoryRenderer::shown.h, fit.h);
    const u32 *img;
    int iw, ih;
    ASSERT_EQ(snes_savestate_menu_overlay_image(&img, &iw, &ih), 1);
    ASSERT_EQ(iw, 512);
    ASSERT_EQ(ih, 448);
    if (W == 256 && H == 224) {  // the panel fills the picture; the box is over its corner
      int wrong = 0;
      for (int y = 32; y < 448; y++)
        for (int x = 0; x < 512; x++) wrong += MemoryRenderer::at(x, y) != img[y * 512 + x];
      EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(MemoryRenderer::at(5, 5), 0xFF202020u);  // the frame-rate box, whole size
  }
  snes_osd_set_fps_visible(0);
  ConfigResetForTest();
}

// An overlay dump that cannot be written says so with the path escaped,
// also where the reason names its folder. In a child: a dump is tried once
// per process.
TEST_F(PresentationTest, AFailedOverlayDumpSaysSoEscaped) {
  output(640, 480);
  ASSERT_EQ(snes_savestate_menu_poll_open(0x804), 1);
  EXPECT_TRUE(in_child([] {
    setenv("KORVANE_OVERLAY_DUMP", "gone\x01/panel.ppm", 1);
    const std::string err = capture_stderr([] { PresentFrozenWithOverlay(); });
    const bool ok = err ==
                    "[overlay_dump] gone\\u0001/panel.ppm: cannot create a temporary file in "
                    "gone\\u0001: No such file or directory\n";
    if (!ok) fprintf(stderr, "%s", terminal_escaped(err).c_str());
    return ok;
  }));
}

// The present log's names are built whole: from a folder of 1,090
// characters every present gets its own picture and the log its own name,
// and nothing is written under a cut name. In a child: the settings are read
// once per process.
TEST_F(PresentationTest, PresentLogNamesAreBuiltWhole) {
  const std::string folder = folder_of_length(dir_.path() + "/shots", 1090);
  output(256, 224);
  EXPECT_TRUE(in_child([&] {
    setenv("KORVANE_SCREENSHOT_DIR", folder.c_str(), 1);
    unsetenv("KORVANE_PRESENT_LOG");
    for (u32 f = 1; f <= 2; f++) {
      g_present_frame = f;
      DrawPpuFrameWithPerf();
    }
    return true;
  }));
  std::vector<std::string> written;
  for (const auto &e : std::filesystem::recursive_directory_iterator(dir_.path() + "/shots"))
    if (!e.is_directory()) written.push_back(e.path().filename().string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written,
            (std::vector<std::string>{"present_000000.ppm", "present_000001.ppm", "presents.csv"}));
  EXPECT_EQ(read_text(folder + "/presents.csv").rfind("present,frame,alpha,crc32,luma\n0,1,", 0),
            0u);
}

// PauseDimmed without the SDL renderer draws nothing: the loop presents no
// picture while paused, and no banner is drawn for either pause key.
TEST_F(PresentationTest, PausingDrawsNothingWithoutTheSdlRenderer) {
  for (int cmd : {kCmdPause, kCmdPauseDimmed}) {
    MemoryRenderer::begins = 0;
    capture_stderr([&] { HandleCommand(cmd, true); });
    EXPECT_EQ(g_paused, 1);
    EXPECT_EQ(MemoryRenderer::begins, 0);
    capture_stderr([&] { HandleCommand(cmd, true); });
    EXPECT_EQ(g_paused, 0);
  }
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
