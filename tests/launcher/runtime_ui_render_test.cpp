// The in-game menu's software renderer: exact golden frames, the layout's
// scale, scrolling, the status count-down and the font's character rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "launcher_ui/vezodo_runtime_ui.h"
#include "tests/launcher/runtime_ui_host.h"
#include "tests/launcher/runtime_ui_scenes.h"

namespace {

using Ui = std::unique_ptr<VezodoRuntimeUi, void (*)(VezodoRuntimeUi *)>;

TEST(RuntimeUiRender, ScenesMatchTheGoldenFrames) {
  std::vector<RuntimeUiScene> scenes = runtime_ui_render_scenes();
  ASSERT_EQ(scenes.size(), 6u);
  for (const RuntimeUiScene &scene : scenes) {
    SCOPED_TRACE(scene.name);
    std::string path = std::string(TWK_RUNTIME_UI_GOLDEN) + "/" + scene.name + ".png";
    int w = 0, h = 0, n = 0;
    unsigned char *png = stbi_load(path.c_str(), &w, &h, &n, 3);
    ASSERT_NE(png, nullptr) << path << " (write it with runtime_ui_golden --write)";
    std::unique_ptr<unsigned char, void (*)(void *)> hold(png, stbi_image_free);
    ASSERT_EQ(w, scene.width);
    ASSERT_EQ(h, scene.height);
    int differing = 0, first = -1;
    for (int i = 0; i < w * h; i++) {
      u32 want = 0xFF000000u | (u32)png[i * 3] << 16 | (u32)png[i * 3 + 1] << 8 | png[i * 3 + 2];
      if (scene.pixels[i] != want) {
        if (first < 0) first = i;
        differing++;
      }
    }
    EXPECT_EQ(differing, 0) << "first at x " << first % w << " y " << first / w
                            << "; rewrite the goldens with runtime_ui_golden --write only for an "
                               "intended change";
  }
}

TEST(RuntimeUiRender, DoubleHeightDrawsTheSameLayoutDoubled) {
  std::vector<RuntimeUiScene> scenes = runtime_ui_render_scenes();
  const RuntimeUiScene *small = nullptr, *large = nullptr;
  for (const RuntimeUiScene &s : scenes) {
    if (s.name == "display_page_256x224") small = &s;
    if (s.name == "display_page_512x448") large = &s;
  }
  ASSERT_TRUE(small && large);
  int differing = 0;
  for (int y = 0; y < 448; y++)
    for (int x = 0; x < 512; x++)
      differing +=
          large->pixels[(size_t)y * 512 + x] != small->pixels[(size_t)(y / 2) * 256 + x / 2];
  EXPECT_EQ(differing, 0);
}

struct Frame {
  int width, height;
  std::vector<u32> pixels;
  Frame(int w, int h, u32 fill) : width(w), height(h), pixels((size_t)w * h, fill) {}
  u32 at(int x, int y) const { return pixels[(size_t)y * width + x]; }
  void render(VezodoRuntimeUi *ui) {
    vezodo_runtime_ui_render_argb8888(ui, pixels.data(), width, height, width * 4);
  }
};

VezodoRuntimeUiItem toggle(const char *key, const char *label) {
  VezodoRuntimeUiItem it = {};
  it.key = key;
  it.path = "S";
  it.label = label;
  it.kind = VEZODO_RUNTIME_UI_TOGGLE;
  it.max = 1;
  return it;
}

TEST(RuntimeUiRender, PanelBackdropAndScrolling) {
  RuntimeUiTestHost host;
  std::vector<VezodoRuntimeUiItem> items(30, toggle("k", "Row"));
  VezodoRuntimeUiDesc d = host.desc(items.data(), items.size());
  Ui ui(vezodo_runtime_ui_create(&d), vezodo_runtime_ui_destroy);
  vezodo_runtime_ui_open_section(ui.get(), "S");
  ui->row = 25;

  Frame f(256, 224, 0xFF808080u);
  f.render(ui.get());
  // Backdrop: black at alpha 130 over grey 0x80: (0x80 * 125) / 255 = 62.
  EXPECT_EQ(f.at(2, 2), 0xFF3E3E3Eu);
  // The panel's accent outline spans x 6..249, y 6..217.
  EXPECT_EQ(f.at(6, 100), 0xFF9A5CFFu);
  EXPECT_EQ(f.at(249, 100), 0xFF9A5CFFu);
  EXPECT_EQ(f.at(5, 100), 0xFF3E3E3Eu);
  EXPECT_EQ(f.at(100, 217), 0xFF9A5CFFu);
  // Ten rows fit; row 25 is the tenth shown (rows 16 to 25), its bar from
  // y 38 + 9 * 15 - 3 = 170, 15 high.
  EXPECT_EQ(f.at(11, 170), 0xFF242F46u);
  EXPECT_EQ(f.at(11, 184), 0xFF242F46u);
  EXPECT_NE(f.at(11, 169), 0xFF242F46u);
  EXPECT_NE(f.at(11, 185), 0xFF242F46u);

  // Zero dim and opacity leave the picture's colours as they were outside
  // the drawn marks; every pixel the backdrop and the panel cover is still
  // written opaque.
  vezodo_runtime_ui_set_backdrop(ui.get(), 0.0f, 0.0f);
  Frame clear(256, 224, 0x00808080u);
  clear.render(ui.get());
  EXPECT_EQ(clear.at(2, 2), 0xFF808080u);
  EXPECT_EQ(clear.at(100, 100), 0xFF808080u);

  // Bad frames are refused without writing.
  Frame bad(256, 224, 0xFF808080u);
  vezodo_runtime_ui_render_argb8888(ui.get(), bad.pixels.data(), 256, 224, 256 * 4 - 4);
  vezodo_runtime_ui_render_argb8888(ui.get(), bad.pixels.data(), 0, 224, 256 * 4);
  EXPECT_EQ(bad.at(2, 2), 0xFF808080u);
}

TEST(RuntimeUiRender, StatusShowsForItsFrameCount) {
  RuntimeUiTestHost host;
  VezodoRuntimeUiItem it = toggle("t", "Toggle");
  host.values["t"] = 0;
  VezodoRuntimeUiDesc d = host.desc(&it, 1);
  Ui ui(vezodo_runtime_ui_create(&d), vezodo_runtime_ui_destroy);
  vezodo_runtime_ui_open_section(ui.get(), "S");
  vezodo_runtime_ui_handle_input(ui.get(), VEZODO_RUNTIME_UI_EVENT_RIGHT, true, false);
  ASSERT_STREQ(ui->status_text, "Saved");
  // The status sits right-aligned at y 224 - 18 = 206, accent coloured.
  auto status_drawn = [](const Frame &f) {
    for (int y = 206; y < 213; y++)
      for (int x = 200; x < 242; x++)
        if (f.at(x, y) == 0xFF9A5CFFu) return true;
    return false;
  };
  for (int frame = 1; frame <= 91; frame++) {
    Frame f(256, 224, 0xFF000000u);
    f.render(ui.get());
    ASSERT_EQ(status_drawn(f), frame <= 90) << frame;
  }
}

// The footer's hint is longer than a 224-line panel is wide: it stops
// before the first glyph that would pass the panel's text edge (px + pw - 8),
// as every text does, inside a word or not.
TEST(RuntimeUiRender, FooterHintStopsAtTheTextEdge) {
  RuntimeUiTestHost host;
  VezodoRuntimeUiItem it = toggle("t", "Toggle");
  VezodoRuntimeUiDesc d = host.desc(&it, 1);
  Ui ui(vezodo_runtime_ui_create(&d), vezodo_runtime_ui_destroy);
  vezodo_runtime_ui_open(ui.get());
  Frame f(256, 224, 0xFF000000u);
  f.render(ui.get());
  // "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT" from x 14 at y 193:
  // 38 glyphs fit before 242, the last three "ENT" from x 224.
  auto hint_pixels = [&](int x0, int x1) {
    int n = 0;
    for (int y = 193; y < 200; y++)
      for (int x = x0; x < x1; x++) n += f.at(x, y) == 0xFF8690A8u;
    return n;
  };
  EXPECT_GT(hint_pixels(14, 20), 0) << "U";
  EXPECT_GT(hint_pixels(224, 242), 0) << "ENT";
  EXPECT_EQ(hint_pixels(242, 250), 0);
}

// Two labels that must draw the same pixels.
TEST(RuntimeUiRender, FontFoldsCaseSkipsHighBytesAndFallsBack) {
  struct Case {
    const char *label, *same_as;
  };
  const Case cases[] = {
      {"abc xyz", "ABC XYZ"},
      {"X\xC3\xA9Y", "XY"},     // bytes of 128 and above take no room
      {"{|}~`", "\"\"\"\"\""},  // the fallback glyph (the same as the quote's)
      {"A\tB", "A\"B"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    RuntimeUiTestHost host;
    VezodoRuntimeUiItem a = toggle("t", c.label), b = toggle("t", c.same_as);
    VezodoRuntimeUiDesc da = host.desc(&a, 1), db = host.desc(&b, 1);
    Ui ua(vezodo_runtime_ui_create(&da), vezodo_runtime_ui_destroy);
    Ui ub(vezodo_runtime_ui_create(&db), vezodo_runtime_ui_destroy);
    vezodo_runtime_ui_open_section(ua.get(), "S");
    vezodo_runtime_ui_open_section(ub.get(), "S");
    Frame fa(256, 224, 0xFF000000u), fb(256, 224, 0xFF000000u);
    fa.render(ua.get());
    fb.render(ub.get());
    EXPECT_EQ(fa.pixels, fb.pixels);
  }
}

}  // namespace
